// The card-not-present batch against an HTTPS stub on loopback (a
// certificate made for the run) that answers each stored card as the test
// says: one approval, one refusal, one HTTP error. The bodies are checked
// byte for byte (values form-encoded), only the approved ticket is paid and
// moved to the history, the run stops at the error, a client marked "*" and
// a second ticket of the same client are passed over, the receipts show the
// card's last four digits and no file holds a token. Also: what the list
// holds and how it is filtered, the rank gate. (Replies and the posting
// without a screen: core/card_not_present_core_test.cpp.)

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "payments/card_not_present.h"
#include "payments/card_not_present_form.h"
#include "payments/end_of_day.h"
#include "platform/devices/spooler.h"
#include "platform/qt/qt_bridge.h"
#include "tests/payments/support/payment_shop.h"
#include "tests/payments/support/pdf_text.h"
#include "tests/platform/devices/support/private_cupsd.h"
#include "tests/payments/support/gateway_stub.h"
#include "tests/payments/support/money_check.h"
#include "tests/support/kdb_test_support.h"
#include "tests/support/picture_path.h"

namespace {

namespace fs = std::filesystem;
using payments::TCCnotPF;

const std::string kCnpFs(1, char(28));

// The gateway stub answering each POST by the stored card it names: the
// reply written for segment "tok-<token>", else the general one.
const char* ByToken() {
  static const std::string script = [] {
    std::string s = cardtest::kGatewayStubScript;
    const std::string choice = "        name = 'reply-' + first";
    const size_t at = s.find(choice);
    if (at == std::string::npos) throw std::logic_error("the gateway stub chooses its replies otherwise");
    s.insert(at,
             "        import urllib.parse\n"
             "        first = 'tok-' + urllib.parse.parse_qs(body.decode()).get('dc_transaction_id', [''])[0]\n");
    return s;
  }();
  return script.c_str();
}

std::string Reply(const std::string& code, const std::string& extra = "") {
  return "dc_transaction_id=G-778" + kCnpFs + "dc_approval_code=AP55" + kCnpFs + "dc_response_code=" + code + kCnpFs +
         "dc_response_message=" + (code == "00" ? "APPROVAL" : "DECLINED") + kCnpFs + "dc_posture=capture" + extra;
}

paytest::Ticket OpenTicket(int num, int pat, const char* total, const char* tax1, const char* deposit = "0",
                     const char* ddate = "2026-01-05") {
  paytest::Ticket t;
  t.Num = num;
  t.Pat = pat;
  t.Total = total;
  t.Tax1 = tax1;
  t.Deposit = deposit;
  t.Ddate = ddate;
  return t;
}

class CardNotPresent : public paytest::CounterTest {
 protected:
  void SetUp() override {
    std::ofstream(ini_) << "[CardGateway]\np=" << stub.Url() << "\nCaFile=" << stub.CaFile() << "\n";
    settings.KalvoIni = ini_;
    settings.WSIDLab = settings.WSIDLab2 = "1";
    settings.InvoicePrinter = "Recibos";
    settings.LabelMinDisc = "0";
    ASSERT_TRUE(cupsd.AddRawQueue("Recibos", receipts.Port()));
    devices::SetSpooler(std::make_unique<devices::CupsSpooler>(cupsd.Socket()));
  }
  void TearDown() override {
    devices::SetSpooler(nullptr);
    CounterTest::TearDown();
    // No file of the data folder holds a stored token or the gateway's key.
    for (const auto& e : fs::recursive_directory_iterator(owned->Folder())) {
      if (!e.is_regular_file() || e.path().filename().string().rfind("patcc", 0) == 0 ||
          e.path().filename().string().rfind("PatCC", 0) == 0 || e.path().filename().string().rfind("ccmrchnt", 0) == 0 ||
          e.path().filename().string().rfind("CCMrchnt", 0) == 0)
        continue;
      std::ifstream f(e.path(), std::ios::binary);
      std::stringstream ss;
      ss << f.rdbuf();
      for (const char* secret : {"TOK-A&x=1", "TOK-B", "s3cr&t"})
        EXPECT_EQ(ss.str().find(secret), std::string::npos) << e.path() << " holds " << secret;
    }
  }
  // Client D (first in the list) is marked "*"; A owes two tickets; B and
  // C one each. A ticket paid in full and one due tomorrow are not listed.
  void OpenShop(int rank = 5) {
    paytest::Shop shop;
    for (int n : {5551000, 5551001, 5551002, 5551003, 5551009}) {
      paytest::Client c;
      c.Num = n;
      shop.clients.push_back(c);
    }
    shop.tickets = {OpenTicket(1000, 5551000, "10", "0.70"),     OpenTicket(1001, 5551001, "20", "1.40", "1.40"),
                    OpenTicket(1002, 5551001, "8", "0.56"),      OpenTicket(1003, 5551002, "12", "0.84"),
                    OpenTicket(1004, 5551003, "15", "1.05"),     OpenTicket(1005, 5551009, "10", "0.70", "10.70"),
                    OpenTicket(1006, 5551009, "10", "0.70", "0", "2026-01-06")};
    shop.tickets[1].Route = "12";
    shop.tickets[1].Conv = "A-14";
    shop.tickets[3].Route = "12";
    shop.Make(*owned);
    owned->With("CCMrchnt", {{{"LoginId", "login1"}, {"Athorization Code", "s3cr&t"}}});
    owned->With("PatCC", {Card(5551000, "TOK*D", "1111"), Card(5551001, "TOK-A&x=1", "4444"),
                          Card(5551002, "TOK-B", "2222"), Card(5551003, "TOK-C", "3333"),
                          Card(5551009, "TOK-E", "9999")});
    pos = &paytest::OpenCounter("AA", rank);
    pos->VariablesF = &settings;
  }
  static apptest::Row Card(int num, const char* token, const char* last4) {
    return {{"Num", std::to_string(num)}, {"Num2", "0"}, {"CardNum", token}, {"CardNum2", last4},
            {"ExpMonth", "12"}, {"ExpYear", "2027"}};
  }
  void Show(const std::function<void(TCCnotPF&)>& act, const std::string& route = "") {
    h.driver.OnModal("TCCnotPF", [&](ui::Form& f) {
      act(dynamic_cast<TCCnotPF&>(f));
      dynamic_cast<TCCnotPF&>(f).BitBtn1.UserClick();
    });
    app::ShowForm("TCCnotPF", "Procesa Targeta Credito", app::FormContext{pos, {}}, [&](ui::Form& f) {
      if (!route.empty()) f.Find<ui::Edit>("wwDBEdit1")->Text = route;
    });
  }
  std::vector<int> Listed(TCCnotPF& f) {
    std::vector<int> nums;
    for (f.QCC().First(); !f.QCC().Eof(); f.QCC().Next()) nums.push_back(f.QCC().FieldByName("Num").AsInteger());
    return nums;
  }

  cardtest::GatewayStub stub{ByToken()};
  kdbtest::TempDir work_;
  std::string ini_ = work_.File("Kalvo.ini");
  app::TVariablesStore settings;
  devtest::PrivateCupsd cupsd;
  devtest::RawPrinterListener receipts;
};

TEST_F(CardNotPresent, BatchPaysOnlyTheApprovedTicketAndStopsAtTheHttpError) {
  OpenShop();
  const moneycheck::MoneyBaseline start = moneycheck::TakeMoneyBaseline(*owned);
  stub.Reply(200, Reply("00", kCnpFs + "dc_card_brand=VSA"), 0, "tok-TOK-A&x=1");
  stub.Reply(200, Reply("05"), 0, "tok-TOK-B");
  stub.Reply(500, "Internal Server Error");  // TOK-C's, and any other's
  h.dialogs.Answer(ui::mrYes);  // the confirmation
  h.dialogs.Answer(ui::mrOk);   // the error
  Show([&](TCCnotPF& f) {
    EXPECT_EQ(Listed(f), (std::vector<int>{1000, 1001, 1002, 1003, 1004}));
    f.SpeedButton7.UserClick();
    EXPECT_EQ(f.Charged, 1);
    EXPECT_EQ(f.Label3.Caption(), "Denegado");
  });
  EXPECT_EQ(h.dialogs.Texts().back(), "El procesador de tarjetas contesto con un error (HTTP 500).")
      << "a Spanish screen speaks Spanish";

  const auto requests = stub.Requests();
  ASSERT_EQ(requests.size(), 3u) << "the '*' client and A's second ticket are passed over";
  const char* bodies[] = {
      "dc_transaction_id=TOK-A%26x%3D1&dc_logon=login1&dc_password=s3cr%26t&dc_transaction_amount=20.00"
      "&dc_transaction_type=AUTHORIZATION_CAPTURE&dc_version=1.2",
      "dc_transaction_id=TOK-B&dc_logon=login1&dc_password=s3cr%26t&dc_transaction_amount=12.84"
      "&dc_transaction_type=AUTHORIZATION_CAPTURE&dc_version=1.2",
      "dc_transaction_id=TOK-C&dc_logon=login1&dc_password=s3cr%26t&dc_transaction_amount=16.05"
      "&dc_transaction_type=AUTHORIZATION_CAPTURE&dc_version=1.2"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[i].Path, "/quick_link");
    EXPECT_EQ(requests[i].ContentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[i].Body, bodies[i]);
  }

  // Only ticket 1001 was paid: one journal row, the ticket and its lines
  // gone, its history row delivered now.
  kdb::TKDBTable& trans = data.Open("trans");
  ASSERT_EQ(trans.RecordCount(), 1);
  trans.First();
  EXPECT_EQ(trans.FieldByName("InvNum").AsInteger(), 1001);
  EXPECT_EQ(trans.FieldByName("Pay").AsString(), "20");
  EXPECT_EQ(trans.FieldByName("Card").AsString(), "20");
  EXPECT_EQ(trans.FieldByName("CardType").AsInteger(), 4);
  EXPECT_EQ(trans.FieldByName("Type").AsString(), "");
  // Its deposit took the taxes into the books already.
  EXPECT_EQ(trans.FieldByName("Tax1").AsString(), "0");
  EXPECT_EQ(trans.FieldByName("Oper").AsString(), "AA");
  EXPECT_EQ(trans.FieldByName("Pat").AsInteger(), 5551001);
  trans.Close();
  EXPECT_TRUE(paytest::RowOf(data, "inv", "Num", 1001, {"Num"}).empty());
  for (int open : {1000, 1002, 1003, 1004}) EXPECT_FALSE(paytest::RowOf(data, "inv", "Num", open, {"Num"}).empty());
  kdb::TKDBTable& invl = data.Open("invl");
  for (invl.First(); !invl.Eof(); invl.Next()) EXPECT_NE(invl.FieldByName("Num").AsInteger(), 1001);
  invl.Close();
  const auto hist = paytest::RowOf(data, "hist", "Num", 1001, {"DateP", "Total"});
  EXPECT_FALSE(hist.at("DateP").empty());
  EXPECT_TRUE(paytest::RowOf(data, "hist", "Num", 1003, {"DateP"}).at("DateP").empty());
  kdb::TKDBTable& d = data.Open("day");
  ASSERT_TRUE(d.Locate("Date", kdb::TKDBVariant::DateTime(app::TodayNumber()), 0));
  EXPECT_EQ(d.FieldByName("TotDollarIn").AsString(), "20");
  EXPECT_TRUE(d.FieldByName("PayToBal").IsNull() || d.FieldByName("PayToBal").AsCurrency() == kdb::Currency());
  EXPECT_EQ(d.FieldByName("CreditCard").AsString(), "20");
  EXPECT_EQ(d.FieldByName("Tax1").AsString(), "0");
  // The day's close finds the row as the charge left it.
  const payments::DayFigures again = payments::RecalculateDay(data.Database(), app::TodayNumber());
  EXPECT_EQ(again.Cobrado, d.FieldByName("TotDollarIn").AsCurrency());
  EXPECT_EQ(again.PagoABal, kdb::Currency());
  d.Close();
  const auto client = paytest::RowOf(data, "pat", "Num", 5551001, {"DollarToDate", "ActivityCount"});
  EXPECT_EQ(client.at("DollarToDate"), "20");
  EXPECT_EQ(client.at("ActivityCount"), "1");

  // Two receipts, the card shown by its last four digits only.
  const auto jobs = receipts.WaitForJobs(2);
  ASSERT_EQ(jobs.size(), 2u);
  for (const std::string& j : jobs) {
    EXPECT_NE(j.find("ACCT#: ****4444"), std::string::npos) << j;
    EXPECT_NE(j.find("AUTH: AP55"), std::string::npos) << j;
    EXPECT_NE(j.find("20.00"), std::string::npos) << j;
    EXPECT_EQ(j.find("TOK"), std::string::npos) << j;
  }
  EXPECT_NE(jobs[0].find("Client Copy"), std::string::npos);
  // The approved charge only, and it adds up: journal, ticket, client, day.
  moneycheck::ExpectMoneyAddsUp(*owned, start);
}

TEST_F(CardNotPresent, ATicketPaidMeanwhileAndAClientGoneAreNotCharged) {
  OpenShop();
  stub.Reply(200, Reply("00"));
  h.dialogs.Answer(ui::mrYes);
  Show([&](TCCnotPF& f) {
    // Another workstation takes ticket 1003's payment and client C leaves
    // the files after the list was read.
    kdb::TKDBTable& inv = data.Open("inv");
    ASSERT_TRUE(inv.Locate("Num", kdb::TKDBVariant::Integer(1003), 0));
    inv.Edit();
    inv.FieldByName("Deposit").SetAsString("12.84");
    inv.Post();
    inv.Close();
    kdb::TKDBTable& pat = data.Open("pat");
    ASSERT_TRUE(pat.Locate("Num", kdb::TKDBVariant::Integer(5551003), 0));
    pat.Delete();
    pat.Close();
    EXPECT_EQ(Listed(f), (std::vector<int>{1000, 1001, 1002, 1003, 1004}));
    f.SpeedButton7.UserClick();
    EXPECT_EQ(f.Charged, 1);
  });
  const auto requests = stub.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].Body.find("TOK-A"), std::string::npos);
  EXPECT_EQ(paytest::CountRows(data, "trans"), 1);
  receipts.WaitForJobs(2);
}

TEST_F(CardNotPresent, BelowRankFourOrUnconfirmedNothingIsSent) {
  OpenShop(3);
  h.dialogs.Answer(ui::mrOk);
  Show([&](TCCnotPF& f) { f.SpeedButton7.UserClick(); });
  EXPECT_EQ(h.dialogs.Texts().back(), "Solo un operador de nivel 4 o mas puede cobrar a las tarjetas en archivo");
  h.dialogs.Answer(ui::mrOk);
  Show([&](TCCnotPF& f) { f.SpeedButton6.UserClick(); });
  EXPECT_EQ(h.dialogs.Texts().back(), "Solo un operador de nivel 4 o mas puede ver las tarjetas");
  pos->OperRank = 5;
  h.dialogs.Answer(ui::mrNo);
  Show([&](TCCnotPF& f) { f.SpeedButton7.UserClick(); });
  EXPECT_TRUE(stub.Requests().empty());
  EXPECT_EQ(paytest::CountRows(data, "trans"), 0);
}

// "Token Info.": the stored cards' record view shows each card by its last
// four digits only; a new token typed there, and a "*" mark, are what the
// next run sends to the gateway or passes over. A card number is refused
// and cancelling changes asks first.
// "Token2" holds the card's last four digits as the gateway gave them: it
// shows, it is never typed, and a second field holding anything else (an
// older row's security code) never shows. A row the operator left as it
// came is dropped on closing without a question; a changed one asks.
TEST_F(CardNotPresent, TheCardViewShowsTheLastDigitsReadOnlyAndAsksOnlyForAChangedRow) {
  OpenShop();
  {
    kdb::TKDBTable& t = owned->Open("PatCC");
    apptest::ShopData::Append(t, Card(5551004, "TOK-F", "123"));
    t.Close();
  }
  auto open = [&](std::int64_t num, const std::function<void(payments::TCardInfoF&)>& act) {
    h.driver.OnModal("TCardInfoF", [&](ui::Form& form) { act(dynamic_cast<payments::TCardInfoF&>(form)); });
    app::ShowForm("TCardInfoF", "Credit Card Info",
                  app::FormContext{pos, {{"Num", std::to_string(num)}, {"Num2", "0"}, {"Insert", "1"}}});
  };
  const int cards = paytest::CountRows(*owned, "PatCC");
  open(5551002, [&](payments::TCardInfoF& v) {
    EXPECT_EQ(v.EdCardNum2.Text(), "2222");
    EXPECT_TRUE(v.EdCardNum2.ReadOnly());
    ui::UserReplaceText(v.EdCardNum2, "9999");
    EXPECT_EQ(v.EdCardNum2.Text(), "2222") << "the last digits are not typed";
    EXPECT_EQ(v.Cards().FieldByName("CardNum2").AsString(), "2222");
    // The stored code of an older row never shows.
    ui::UserReplaceText(v.EdSearch, "5551004");
    v.PressKey(ui::vk::Return);
    EXPECT_EQ(v.EdNum.Text(), "5551004");
    EXPECT_EQ(v.EdCardNum2.Text(), "");
    // A new row left untouched: closed without a question, nothing kept.
    v.Nav.UserPress(ui::nbInsert);
    v.BitBtn1.UserClick();
  });
  EXPECT_TRUE(h.dialogs.Texts().empty()) << h.dialogs.Texts().front();
  EXPECT_EQ(paytest::CountRows(*owned, "PatCC"), cards);
  // A client with no card starts on a new row of their own: left as it
  // came, it goes without a question too.
  open(5551777, [&](payments::TCardInfoF& v) {
    EXPECT_EQ(v.Cards().State(), kdb::dsInsert);
    v.BitBtn1.UserClick();
  });
  EXPECT_TRUE(h.dialogs.Texts().empty());
  EXPECT_EQ(paytest::CountRows(*owned, "PatCC"), cards);
  // Typed in, it asks; Yes keeps it.
  open(5551777, [&](payments::TCardInfoF& v) {
    ui::UserReplaceText(v.EdFirstName, "ANA");
    h.dialogs.Answer(ui::mrYes);
    v.BitBtn1.UserClick();
  });
  ASSERT_EQ(h.dialogs.Texts().size(), 1u);
  EXPECT_EQ(h.dialogs.Texts()[0], "Save changes?");
  EXPECT_EQ(paytest::CountRows(*owned, "PatCC"), cards + 1);
}

TEST_F(CardNotPresent, TokenInfoChangesWhatTheBatchSendsWithoutShowingTheToken) {
  OpenShop();
  stub.Reply(200, Reply("05"), 0, "tok-TOK-A&x=1");
  stub.Reply(200, Reply("00"), 0, "tok-NEW&tok=9");
  stub.Reply(500, "Internal Server Error");  // any other token
  auto texts = [](ui::Form& v) {
    std::string all;
    for (ui::Component* c : v.Components())
      if (auto* e = dynamic_cast<ui::CustomEdit*>(c)) all += e->Text() + "|";
    return all;
  };
  h.driver.OnModal("TCardInfoF", [&](ui::Form& form) {
    auto& v = dynamic_cast<payments::TCardInfoF&>(form);
    EXPECT_EQ(v.Caption(), "Credit Card Info");
    EXPECT_EQ(v.EdNum.Text(), "5551002") << "the listed client's card";
    EXPECT_EQ(v.EdToken.Text(), "****2222");
    EXPECT_EQ(texts(v).find("TOK"), std::string::npos) << texts(v);
    ui::qt::SaveFormImage(v, kalvotest::PicturePath("card_info_form.png"));

    ui::UserReplaceText(v.EdToken, "NEW&tok=9");
    EXPECT_EQ(v.Cards().State(), kdb::dsEdit);
    v.Nav.UserPress(ui::nbPost);
    EXPECT_EQ(v.Cards().FieldByName("CardNum").AsString(), "NEW&tok=9");
    EXPECT_EQ(v.EdToken.Text(), "****2222") << "the new token is not shown either";

    // A card number typed as a token is refused when the box is left.
    h.dialogs.Answer(ui::mrOk);
    ui::UserReplaceText(v.EdToken, "4111 1111 1111 1111");
    ui::UserReplaceText(v.EdChrg1, "1");
    EXPECT_EQ(h.dialogs.Texts().back(), "Nunca se guarda un numero de tarjeta: entre el token del procesador.");
    EXPECT_EQ(v.EdToken.Text(), "****2222");
    // Cancelling asks first: No keeps the change, Yes drops it.
    h.dialogs.Answer(ui::mrNo);
    EXPECT_THROW(v.Nav.UserPress(ui::nbCancel), std::runtime_error);
    EXPECT_EQ(v.Cards().State(), kdb::dsEdit);
    h.dialogs.Answer(ui::mrYes);
    v.Nav.UserPress(ui::nbCancel);
    EXPECT_EQ(v.Cards().State(), kdb::dsBrowse);
    EXPECT_EQ(v.Cards().FieldByName("CardNum").AsString(), "NEW&tok=9");

    // Client C's card, found by number, is marked not to be charged.
    ui::UserReplaceText(v.EdSearch, "5551003");
    v.PressKey(ui::vk::Return);
    EXPECT_EQ(v.EdNum.Text(), "5551003");
    ui::UserReplaceText(v.EdToken, "*");
    v.Nav.UserPress(ui::nbPost);
    EXPECT_EQ(v.Cards().FieldByName("CardNum").AsString(), "*TOK-C");
    EXPECT_EQ(v.EdToken.Text(), "* ****3333");
    EXPECT_EQ(texts(v).find("TOK"), std::string::npos) << texts(v);
    v.BitBtn1.UserClick();
  });
  Show([&](TCCnotPF& f) {
    f.wwDBGrid1.UserClickCell(3, 1);  // ticket 1003, client B
    f.SpeedButton6.UserClick();
    h.dialogs.Answer(ui::mrYes);  // the run's confirmation
    f.SpeedButton7.UserClick();
    EXPECT_EQ(f.Charged, 1);
  });
  const auto requests = stub.Requests();
  ASSERT_EQ(requests.size(), 2u) << "client C, marked in the view, is passed over";
  EXPECT_EQ(requests[1].Body,
            "dc_transaction_id=NEW%26tok%3D9&dc_logon=login1&dc_password=s3cr%26t&dc_transaction_amount=12.84"
            "&dc_transaction_type=AUTHORIZATION_CAPTURE&dc_version=1.2");
  EXPECT_EQ(paytest::RowOf(data, "trans", "InvNum", 1003, {"Pay"}).at("Pay"), "12.84");
  EXPECT_EQ(paytest::CountRows(data, "trans"), 1);
  for (const std::string& j : receipts.WaitForJobs(2)) {
    EXPECT_NE(j.find("ACCT#: ****2222"), std::string::npos) << j;
    EXPECT_EQ(j.find("NEW"), std::string::npos) << j;
  }
}

TEST_F(CardNotPresent, RouteAndFinishedFiltersNarrowTheList) {
  OpenShop();
  Show(
      [&](TCCnotPF& f) {
        EXPECT_EQ(f.wwDBEdit1.Text(), "12");
        EXPECT_EQ(f.QCC().Filter(), "");
        EXPECT_EQ(f.wwDBGrid1.CellText(1, 8), "4444") << "the card shows by its last four digits";
        f.CheckBox1.UserClick();
        EXPECT_EQ(f.QCC().Filter(), "route ='12'");
        EXPECT_EQ(Listed(f), (std::vector<int>{1001, 1003}));
        f.CheckBox2.UserClick();
        EXPECT_EQ(f.QCC().Filter(), "route ='12'and conv <> ''");
        EXPECT_EQ(Listed(f), (std::vector<int>{1001}));
        f.CheckBox1.UserClick();
        EXPECT_EQ(f.QCC().Filter(), "conv <> ''");
        EXPECT_EQ(Listed(f), (std::vector<int>{1001}));
        // A typed quote stays inside the compared text.
        f.wwDBEdit1.Text = std::string("1'2");
        f.CheckBox1.UserClick();
        EXPECT_EQ(f.QCC().Filter(), "route ='1''2'and conv <> ''");
        EXPECT_TRUE(Listed(f).empty());
        // Typing in the route box clears "Solo Ruta".
        f.wwDBEdit1.Text = std::string("12");
        EXPECT_FALSE(f.CheckBox1.Checked());
        // The list report: the rows shown, each card by its last four digits.
        f.ListFile = work_.File("list.pdf");
        f.SpeedButton8.UserClick();
      },
      "12");
  const std::string text = paytest::PdfText(work_.File("list.pdf"));
  for (const char* s : {"Clients with * on token number won't be billed", "Tintoreria Sol", "Inv Num", "1001",
                        "****4444", "A-14"})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
  EXPECT_EQ(text.find("1003"), std::string::npos) << "not finished: filtered out\n" << text;
  EXPECT_EQ(text.find("TOK"), std::string::npos) << text;
}

}  // namespace
