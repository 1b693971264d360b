// The card side of the balance payment, against the real card dialog and
// gateway code talking to an HTTPS stub on loopback (a certificate made for
// the run): a swipe starting in the paid field is charged once and posted
// as the card charged; a reply that only looks approved ("FAILED") is no
// approval; the batch charges each listed balance as it stands at the
// charge, skips one paid meanwhile and one whose card is gone, writes the
// amounts in fixed notation and prints receipts with the amount charged.
// No file of the data or working folder holds card data afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/form_helpers.h"
#include "counter/counter_payments.h"
#include "payments/card_dialog.h"
#include "payments/choose_form.h"
#include "payments/cobro_bal_form.h"
#include "payments/cobro_bal_shared.h"
#include "payments/cobro_todas_form.h"
#include "platform/devices/spooler.h"
#include "platform/report/report.h"
#include "tests/payments/support/gateway_stub.h"
#include "tests/payments/support/money_check.h"
#include "tests/payments/support/payment_shop.h"
#include "tests/platform/devices/support/private_cupsd.h"

namespace {

namespace fs = std::filesystem;
using paytest::RowOf;
using payments::TCC_CpF;
using payments::TcobroBalf;

// The ASCII file separator, which stands between the fields of the gateway's reply.
const std::string kFs(1, char(28));
// Both tracks are kept without the reader's marks. The tests add "?;" and "?" when typing, and
// they decide where the leading "%" lands: in the paid field, which opens the dialog, or in the
// dialog itself.
const std::string kTrack1 = "B5555555555554444^RIVERA/ANA^2512101000000000000";
const std::string kTrack2 = "5555555555554444=25121010000012345678";

// An approving reply in which only the transaction id varies. The approval code AP55 is fixed
// because the first test looks for it on the printed slips.
std::string Approval(const std::string& id) {
  return "dc_transaction_id=" + id + kFs + "dc_approval_code=AP55" + kFs + "dc_response_code=00" + kFs +
         "dc_response_message=APPROVAL" + kFs + "dc_posture=capture";
}

// Joins the counter to an HTTPS gateway stub and a private print server. SetUp wires the settings;
// each test then fills the shop, either with OpenShop or by hand, queues its replies and dialog
// scripts, and only then starts the payment, because the payment runs its modal forms to the end
// within one call.
class BalanceCards : public paytest::CounterTest {
 protected:
  void SetUp() override {
    // The working folder becomes a temporary one, so that a file written to a relative path lands
    // where TearDown looks for card data.
    old_ = fs::current_path();
    fs::current_path(work_.Path());
    // The gateway's address is filed under the invoice letter: "p" here, which is also OpenShop's
    // default. CaFile lets the client accept the certificate made for this run.
    std::ofstream(ini_) << "[CardGateway]\np=" << stub.Url() << "\nCaFile=" << stub.CaFile() << "\n";
    settings.KalvoIni = ini_;
    settings.WSIDLab = settings.WSIDLab2 = "1";
    settings.InvoicePrinter = "Recibos";
    // A raw queue hands the job on unconverted, so the tests can search the received bytes for the
    // receipt's text.
    ASSERT_TRUE(cupsd.AddRawQueue("Recibos", receipts.Port()));
    devices::SetSpooler(std::make_unique<devices::CupsSpooler>(cupsd.Socket()));
  }
  void TearDown() override {
    // The spooler talks to the socket of cupsd, a member that is destroyed after TearDown, so it
    // is taken out first.
    devices::SetSpooler(nullptr);
    // The base teardown goes before the scan, so files it writes are scanned as well. It must
    // leave `owned` and its folder in place, since the loop below still reads them.
    CounterTest::TearDown();
    for (const std::string& folder : {owned->Folder(), work_.Path()})
      for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        std::ifstream f(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        // The number is part of both tracks, so the first search already finds a whole copy of
        // either; the other two show in the failure which track was kept.
        for (const std::string& secret : {std::string("5555555555554444"), kTrack1, kTrack2})
          EXPECT_EQ(ss.str().find(secret), std::string::npos) << e.path() << " holds card data";
      }
    // Leaves the temporary folder before work_ is destroyed along with the fixture.
    fs::current_path(old_);
  }
  // Clients owing money, with a stored card each; receipts off by default
  // (flag 7) so that the printer receives card receipts only.
  void OpenShop(std::vector<std::tuple<std::int64_t, const char*, const char*>> clients, int rank = 5,
                const char* flags = "......7..................", const char* letter = "p") {
    // Starts from the default shop and changes two of its system rows; the binding is by
    // reference, so the assignments reach the shop itself.
    paytest::Shop shop;
    for (auto& [k, v] : shop.system) {
      if (k == "InvoiceLetter") v = letter;
      if (k == "Inv_Text9") v = flags;
    }
    apptest::Rows cards;
    for (auto [num, balance, token] : clients) {
      paytest::Client c;
      c.Num = num;
      c.Balance = balance;
      shop.clients.push_back(c);
      // An empty token means a client without a stored card: no row is added to PatCC for that
      // client.
      if (*token)
        cards.push_back({{"Num", std::to_string(num)}, {"Num2", "0"}, {"CardNum", token}, {"CardNum2", "4444"},
                         {"ExpMonth", "12"}, {"ExpYear", "2027"}});
    }
    // The tables are filled before the counter is opened, so the main window starts on the
    // finished data.
    shop.Make(*owned);
    owned->With("CCMrchnt", {{{"LoginId", "login1"}, {"Athorization Code", "s3cr&t"}}});
    owned->With("PatCC", cards);
    pos = &paytest::OpenCounter("AA", rank);
    // The window gets a pointer to the fixture's own settings, so a test can still change one,
    // such as InvoicePrinter or LabPrintS, after the counter is open.
    pos->VariablesF = &settings;
  }
  // Puts the client table on `num`, registers the script and calls the payment handler directly,
  // which returns once the form has closed. The script therefore has to end the form itself:
  // BitBtn1 posts the payment and BitBtn4 leaves without posting.
  void PayBalance(std::int64_t num, std::function<void(TcobroBalf&)> script) {
    app::OpenIfClosed(*pos->wwTBLPat);
    // The key is 64 bits wide because a ten-digit client number does not fit in 32.
    ASSERT_TRUE(pos->wwTBLPat->Locate("Num", kdb::TKDBVariant::Int64(num), 0));
    h.driver.OnModal("TcobroBalf", [script](ui::Form& f) { script(dynamic_cast<TcobroBalf&>(f)); });
    paytest::ControllerOf<counter::TCounterPayments>(*pos)->SBPagoBClick(nullptr);
  }
  // Changes a balance straight in the table, as a payment at another counter would, without the
  // open form being told. The `int` is wide enough for the seven-digit clients that use it.
  void SetBalance(int num, const char* balance) {
    kdb::TKDBTable& pat = owned->Open("pat");
    ASSERT_TRUE(pat.Locate("Num", kdb::TKDBVariant::Integer(num), 0));
    pat.Edit();
    pat.FieldByName("Balance").SetAsString(balance);
    pat.Post();
    pat.Close();
  }

  cardtest::GatewayStub stub;
  kdbtest::TempDir work_;
  fs::path old_;
  // Built from work_, so it must stay declared after it: members are initialised in the order of
  // their declaration.
  std::string ini_ = work_.File("Kalvo.ini");
  app::TVariablesStore settings;
  devtest::PrivateCupsd cupsd;
  devtest::RawPrinterListener receipts;
};

// The "%" that opens a swipe, typed in the paid field after "20", opens the card dialog for 20.00.
// The approval marks the form as approved, and BitBtn1 then posts without charging again.
TEST_F(BalanceCards, ASwipeInThePaidFieldIsChargedOnceAndPostedAsTheCardCharged) {
  OpenShop({{5551234, "50", "TOK-1"}});
  stub.Reply(200, Approval("T77"));
  int dialogs = 0;
  h.driver.OnModal("TCC_CpF", [&](ui::Form& form) {
    auto& d = dynamic_cast<TCC_CpF&>(form);
    ++dialogs;
    EXPECT_EQ(d.EditAmnt.Text(), "20.00");
    EXPECT_FALSE(d.CheckToken.Checked()) << "a swipe never charges the stored card";
    // The reader's first character landed in the paid field; the rest
    // reaches the dialog.
    d.Type(kTrack1 + "?;" + kTrack2 + "?\r");
    // The swipe already ended with Enter, and the button is clicked on top of it; the single
    // request counted below shows that the two together make one charge.
    d.SpeedButton1.UserClick();
  });
  // Queued beforehand, because the message comes up inside PayBalance, when the test can no longer
  // step in.
  h.dialogs.Answer(ui::mrOk);  // "Enter to continue"
  PayBalance(5551234, [&](TcobroBalf& f) {
    f.PressKey(ui::vk::Tab);
    ASSERT_TRUE(f.ENPaid.Focused());
    f.Type("20%");
    EXPECT_EQ(dialogs, 1) << "the dialog is shown once";
    EXPECT_EQ(f.aprobado, "si");
    EXPECT_EQ(f.wwDBCBPayM.ItemIndex(), payments::kMasterCard) << "the card the reader gave";
    EXPECT_TRUE(f.ENPaid.Focused());
    f.BitBtn1.UserClick();
  });
  EXPECT_EQ(dialogs, 1);
  ASSERT_EQ(stub.Requests().size(), 1u);
  // The closing "&" pins the end of the field, so a longer number beginning with 20.00 would not
  // match.
  EXPECT_NE(stub.Requests()[0].Body.find("dc_transaction_amount=20.00&"), std::string::npos) << stub.Requests()[0].Body;
  // A balance payment belongs to no ticket and is filed under the fixed number 99999999; CardType
  // "3" is what the card read by the swipe gives.
  EXPECT_EQ(RowOf(*owned, "trans", "Pat", 5551234, {"InvNum", "Pay", "Card", "CardType", "Type"}),
            (std::map<std::string, std::string>{
                {"InvNum", "99999999"}, {"Pay", "20"}, {"Card", "20"}, {"CardType", "3"}, {"Type", "Ba"}}));
  EXPECT_EQ(RowOf(*owned, "pat", "Num", 5551234, {"Balance"})["Balance"], "30");
  // Jobs reach the listener through the print server, after the posting has returned, so the test
  // waits for them.
  const auto jobs = receipts.WaitForJobs(2);
  ASSERT_EQ(jobs.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_NE(jobs[i].find("Total Charges: 20.00"), std::string::npos) << jobs[i];
    EXPECT_NE(jobs[i].find("ACCT#: 4444"), std::string::npos) << jobs[i];
    EXPECT_NE(jobs[i].find("AUTH: AP55"), std::string::npos) << jobs[i];
    // Of the two slips only the first is the client's: the comparison requires "Client Copy" on
    // job 0 and forbids it on job 1.
    EXPECT_EQ(jobs[i].find("Client Copy") != std::string::npos, i == 0) << jobs[i];
  }
}

// Asks for 20.00 and gets 15.00. The authorised amount must replace the requested one everywhere:
// in the dialog, the paid field, the transaction, the client's balance and both slips.
TEST_F(BalanceCards, WithPartialAuthorisationTheReceiptShowsTheAmountAuthorised) {
  // Opening the stream empties the file SetUp wrote, so only the address under "m" is left,
  // matching the letter handed to OpenShop below.
  std::ofstream(ini_) << "[CardGateway]\nm=" << stub.Url() << "\nNamespace=urn:test-gateway\nCaFile=" << stub.CaFile()
                      << "\n";
  OpenShop({{5551234, "50", "TOK-1"}}, 5, "......7..................", "m");
  owned->With("CCLog");
  // The result is an XML document escaped as text inside the SOAP envelope, so it has to be
  // unescaped before it can be parsed. Its status says Approved, and only the Authorize field
  // reveals that 15.00 was granted.
  stub.Reply(200,
             "<soap:Envelope><soap:Body><CreditTransactionResult>&lt;RStream&gt;&lt;CmdResponse&gt;&lt;CmdStatus&gt;"
             "Approved&lt;/CmdStatus&gt;&lt;/CmdResponse&gt;&lt;TranResponse&gt;&lt;AuthCode&gt;000123&lt;/AuthCode&gt;"
             "&lt;RefNo&gt;0457&lt;/RefNo&gt;&lt;Amount&gt;&lt;Authorize&gt;15.00&lt;/Authorize&gt;&lt;/Amount&gt;"
             "&lt;/TranResponse&gt;&lt;/RStream&gt;</CreditTransactionResult></soap:Body></soap:Envelope>");
  h.driver.OnModal("TCC_CpF", [&](ui::Form& form) {
    auto& d = dynamic_cast<TCC_CpF&>(form);
    EXPECT_TRUE(d.CBPreauth.Checked());
    d.Type(kTrack1 + "?;" + kTrack2 + "?\r");
    d.SpeedButton1.UserClick();
    EXPECT_EQ(d.Label3.Caption(), "15.00");
  });
  // The client starts out owing 50 with no ticket behind it, so the money check at the end needs
  // the state before the payment to compare with.
  const moneycheck::MoneyBaseline owed = moneycheck::TakeMoneyBaseline(*owned);
  h.dialogs.AcknowledgeMessages();
  PayBalance(5551234, [&](TcobroBalf& f) {
    f.PressKey(ui::vk::Tab);
    f.Type("20%");
    EXPECT_EQ(f.aprobado, "si");
    // Only 15.00 was charged: that is what the payment posts.
    EXPECT_EQ(f.ENPaid.Text(), "15.00");
    f.BitBtn1.UserClick();
  });
  // Only the 15.00 authorised is paid by the card, and the operator is told.
  bool told = false;
  // Other messages are shown as well, so the notice is searched for among all the texts rather
  // than expected at a fixed place.
  for (const std::string& t : h.dialogs.Texts())
    if (t.find("Autorizacion parcial") != std::string::npos) told = true;
  EXPECT_TRUE(told);
  EXPECT_EQ(paytest::RowOf(*owned, "trans", "InvNum", payments::kBalanceInvNum, {"Pay"})["Pay"], "15");
  const auto jobs = receipts.WaitForJobs(2);
  ASSERT_EQ(jobs.size(), 2u);
  for (const std::string& job : jobs) {
    EXPECT_NE(job.find("Total Charges: 15.00"), std::string::npos) << job;
    EXPECT_EQ(job.find("20.00"), std::string::npos) << job;
  }
  EXPECT_EQ(paytest::RowOf(*owned, "trans", "Pat", 5551234, {"Pay", "Card"}),
            (std::map<std::string, std::string>{{"Pay", "15"}, {"Card", "15"}}));
  // 50 owed less the 15 authorised leaves 35; subtracting the 20 asked for would leave 30.
  EXPECT_EQ(paytest::RowOf(*owned, "pat", "Num", 5551234, {"Balance"}).at("Balance"), "35");
  moneycheck::ExpectMoneyAddsUp(*owned, owed);
}

// Both bodies have "A" as their second character, so a check of that position alone would take
// them for approvals. The second case also arrives with status 500.
TEST_F(BalanceCards, AReplyThatOnlyLooksApprovedIsNoApproval) {
  // "FAILED" has "A" for its second character.
  struct Case {
    int status;
    const char* body;
  } cases[] = {{200, "FAILED"}, {500, "AAA server error"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Each case gets a shop of its own; the forms of the previous one were freed at the end of its
    // turn.
    Fresh();
    OpenShop({{5551234, "50", "TOK-1"}});
    stub.Reply(c.status, c.body);
    h.driver.OnModal("TCC_CpF", [&](ui::Form& form) {
      auto& d = dynamic_cast<TCC_CpF&>(form);
      d.Type(kTrack1 + "?;" + kTrack2 + "?\r");
      d.SpeedButton1.UserClick();
      EXPECT_EQ(d.ModalResult(), 0) << "the refusal keeps the dialog open";
      // A refusal does not close the dialog, so the script has to leave it or the modal call would
      // not return.
      d.BitBtn1.UserClick();
    });
    PayBalance(5551234, [&](TcobroBalf& f) {
      f.PressKey(ui::vk::Tab);
      f.Type("20%");
      EXPECT_NE(f.aprobado, "si");
      EXPECT_TRUE(f.BitBtn1.Focused());
      f.BitBtn4.UserClick();
    });
    EXPECT_EQ(paytest::CountRows(*owned, "trans"), 0);
    ui::App().FreeForms();
  }
  // A job that must not come cannot be waited for, so a late one is given 0.3 seconds to show up
  // before the list is checked.
  usleep(300000);
  EXPECT_TRUE(receipts.Jobs().empty()) << "no card receipt for a refusal";
}

// Of five clients, one owes nothing and is not listed. Of the four listed, one loses its card and
// one pays elsewhere before the charge, which leaves 5550001 with 12.00 and 5550004 with 12345.60.
TEST_F(BalanceCards, TheBatchChargesEachBalanceAsItStandsOnceWithItsOwnReceipts) {
  OpenShop({{5550001, "12", "TOK-A"},
            {5550002, "7.25", "TOK-B"},
            {5550003, "25.50", "TOK-C"},
            {5550004, "12345.60", "TOK-D"},
            {5550005, "0", "TOK-E"}});
  stub.Reply(200, Approval("T1"));
  PayBalance(5550001, [&](TcobroBalf& f) {
    f.SpeedButton5.UserClick();
    ASSERT_EQ(f.Group().size(), 4u) << "a client owing nothing is not listed";
    // Meanwhile: 5550002's stored card is removed, 5550003 pays at another
    // counter.
    kdb::TKDBTable& cc = owned->Open("PatCC");
    ASSERT_TRUE(cc.Locate("Num", kdb::TKDBVariant::Integer(5550002), 0));
    cc.Delete();
    cc.Close();
    // The open list was read when this client still owed 25.50; only a fresh look at the balance
    // at the moment of the charge can skip it.
    SetBalance(5550003, "0");
    h.dialogs.Answer(ui::mrYes);  // charge them all?
    h.dialogs.AcknowledgeMessages();
    f.SBCobroTodos.UserClick();
    // 5550002 still owes 7.25 but no longer has a card, and the other three now stand at zero.
    EXPECT_TRUE(f.Group().empty()) << "the list opens again: nobody with a card on file owes now";
    f.BitBtn4.UserClick();
  });
  const auto requests = stub.Requests();
  ASSERT_EQ(requests.size(), 2u) << "the paid balance and the missing card are never sent";
  EXPECT_NE(requests[0].Body.find("dc_transaction_amount=12.00&"), std::string::npos) << requests[0].Body;
  EXPECT_NE(requests[0].Body.find("dc_transaction_id=TOK-A&"), std::string::npos) << requests[0].Body;
  // The amount goes out with two decimals and no thousands separator or exponent, even for five
  // digits before the point.
  EXPECT_NE(requests[1].Body.find("dc_transaction_amount=12345.60&"), std::string::npos) << requests[1].Body;
  EXPECT_NE(requests[1].Body.find("dc_transaction_id=TOK-D&"), std::string::npos) << "each client's own card";
  kdb::TKDBTable& trans = owned->Open("trans");
  std::vector<std::string> rows;
  for (trans.First(); !trans.Eof(); trans.Next())
    rows.push_back(trans.FieldByName("InvNum").AsString() + " " + trans.FieldByName("Pat").AsString() + " " +
                   trans.FieldByName("Pay").AsString() + " " + trans.FieldByName("Card").AsString() + " " +
                   trans.FieldByName("Type").AsString());
  trans.Close();
  // The batch files its rows under 999989, not under the 99999999 of a balance paid singly, and in
  // the order of the charges.
  EXPECT_EQ(rows, (std::vector<std::string>{"999989 5550001 12 12 Ba", "999989 5550004 12345.6 12345.6 Ba"}));
  EXPECT_EQ(RowOf(*owned, "pat", "Num", 5550001, {"Balance"})["Balance"], "0");
  EXPECT_EQ(RowOf(*owned, "pat", "Num", 5550002, {"Balance"})["Balance"], "7.25");
  EXPECT_EQ(RowOf(*owned, "pat", "Num", 5550004, {"Balance", "DollarToDate"}),
            (std::map<std::string, std::string>{{"Balance", "0"}, {"DollarToDate", "12345.6"}}));
  kdb::TKDBTable& day = owned->Open("day");
  day.First();
  // The day's total takes both charges: 12 + 12345.60 = 12357.60.
  EXPECT_EQ(day.FieldByName("PayToBal").AsString(), "12357.6");
  day.Close();
  // Two slips for each of the two charges, the client's copy first: jobs 0 and 1 are for 12.00,
  // jobs 2 and 3 for 12345.60.
  const auto jobs = receipts.WaitForJobs(4);
  ASSERT_EQ(jobs.size(), 4u);
  EXPECT_NE(jobs[0].find("Total Charges: 12.00"), std::string::npos) << jobs[0];
  EXPECT_NE(jobs[1].find("Total Charges: 12.00"), std::string::npos) << jobs[1];
  EXPECT_NE(jobs[2].find("Total Charges: 12345.60"), std::string::npos) << jobs[2];
  EXPECT_NE(jobs[2].find("Client Copy"), std::string::npos) << jobs[2];
  EXPECT_EQ(jobs[3].find("Client Copy"), std::string::npos) << jobs[3];
}

// Client numbers are telephones with their area code: a ten-digit client's
// stored card is listed, charged for that client's balance and posted to
// that client, never to a number cut to 32 bits.
TEST_F(BalanceCards, TheBatchChargesATenDigitClientsOwnCard) {
  // Cut to 32 unsigned bits, 7875551234 would become 3580583938, a different client, so each step
  // from the list to the posting has to carry 64 bits.
  const std::int64_t client = 7875551234;
  OpenShop({{client, "20", "TOK-TEN"}});
  stub.Reply(200, Approval("T9"));
  PayBalance(client, [&](TcobroBalf& f) {
    f.SpeedButton5.UserClick();
    ASSERT_EQ(f.Group().size(), 1u);
    EXPECT_EQ(f.Group()[0].num, client);
    h.dialogs.Answer(ui::mrYes);  // charge them all?
    h.dialogs.AcknowledgeMessages();
    f.SBCobroTodos.UserClick();
    f.BitBtn4.UserClick();
  });
  const auto requests = stub.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].Body.find("dc_transaction_id=TOK-TEN&"), std::string::npos) << requests[0].Body;
  EXPECT_NE(requests[0].Body.find("dc_transaction_amount=20.00&"), std::string::npos) << requests[0].Body;
  kdb::TKDBTable& trans = owned->Open("trans");
  ASSERT_EQ(trans.RecordCount(), 1);
  trans.First();
  // Read back as a 64-bit value, since a narrower read could hide or cause the very cut this test
  // looks for.
  EXPECT_EQ(trans.FieldByName("Pat").AsLargeInt(), client);
  EXPECT_EQ(trans.FieldByName("Card").AsString(), "20");
  trans.Close();
  kdb::TKDBTable& pat = owned->Open("pat");
  ASSERT_TRUE(pat.Locate("Num", kdb::TKDBVariant::Int64(client), 0));
  EXPECT_EQ(pat.FieldByName("Balance").AsString(), "0");
  pat.Close();
}

// With "b" in the flags, clicking a card picture opens the card dialog before anything is posted,
// and the approval moves the focus to BitBtn1 for the posting.
TEST_F(BalanceCards, WithFlagBTheCardPicturesChargeTheCardFirst) {
  OpenShop({{5551234, "50", "TOK-1"}}, 5, "......7...b..............");
  stub.Reply(200, Approval("T5"));
  int dialogs = 0;
  h.driver.OnModal("TCC_CpF", [&](ui::Form& form) {
    auto& d = dynamic_cast<TCC_CpF&>(form);
    ++dialogs;
    EXPECT_EQ(d.EditAmnt.Text(), "35.00");
    // The picture opened the dialog, not a swipe in the paid field, so here the dialog receives
    // the leading "%" too.
    d.Type("%" + kTrack1 + "?;" + kTrack2 + "?\r");
    d.SpeedButton1.UserClick();
  });
  h.dialogs.Answer(ui::mrOk);  // "Enter to continue"
  PayBalance(5551234, [&](TcobroBalf& f) {
    f.PressKey(ui::vk::Tab);
    f.Type("35");
    ASSERT_TRUE(f.Panel1.Visible());
    f.Image8.UserClick();  // the Visa picture
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(f.aprobado, "si");
    EXPECT_TRUE(f.BitBtn1.Focused());
    f.BitBtn1.UserClick();
  });
  // CardType "4" follows the picture clicked, although the swiped track is the same one that gave
  // "3" in the first test.
  EXPECT_EQ(RowOf(*owned, "trans", "Pat", 5551234, {"Card", "CardType"}),
            (std::map<std::string, std::string>{{"Card", "35"}, {"CardType", "4"}}));
  EXPECT_EQ(receipts.WaitForJobs(2).size(), 2u);
}

// At rank 3 the button that opens the list is hidden and clicking it opens nothing, so the
// charge-all button runs into a closed dataset and no request leaves the shop.
TEST_F(BalanceCards, TheBatchNeedsRankFour) {
  OpenShop({{5550001, "12", "TOK-A"}}, 3);
  PayBalance(5550001, [&](TcobroBalf& f) {
    EXPECT_FALSE(f.SpeedButton5.Visible());
    f.SpeedButton5.UserClick();
    // Queued for the error message the next click brings up.
    h.dialogs.Answer(ui::mrOk);
    f.SBCobroTodos.UserClick();
    EXPECT_EQ(h.dialogs.Texts().back(), "Cannot perform this operation on a closed dataset");
    f.BitBtn4.UserClick();
  });
  EXPECT_TRUE(stub.Requests().empty());
}

// Two marked tickets, 30.00 and 20.00, are charged as one amount of 50.00 but posted as one row
// per ticket. The shop is built by hand because OpenShop makes clients with balances, not tickets.
TEST_F(BalanceCards, MarkedTicketsArePaidByASwipeInTheHandedOverCell) {
  paytest::Shop shop = paytest::ShopOf({paytest::MakeTicket(1, "30.00", "0"), paytest::MakeTicket(2, "20.00", "0")});
  for (auto& [k, v] : shop.system)
    if (k == "InvoiceLetter") v = "p";
  shop.Make(*owned);
  owned->With("CCMrchnt", {{{"LoginId", "login1"}, {"Athorization Code", "s3cr&t"}}});
  // Left without rows: no client has a stored card, so only the swipe can pay.
  owned->With("PatCC");
  pos = &paytest::OpenCounter();
  pos->VariablesF = &settings;
  pos->wwDBECliNum.SetFocus();
  pos->Type("5551234");
  // Moving the focus away finishes the entry of the client number and puts the cursor in the field
  // where the Down key below opens the choice of tickets.
  pos->wwDBEInvNum.SetFocus();
  stub.Reply(200, Approval("T88"));
  int dialogs = 0;
  h.driver.OnModal("TCC_CpF", [&](ui::Form& form) {
    auto& d = dynamic_cast<TCC_CpF&>(form);
    ++dialogs;
    EXPECT_EQ(d.EditAmnt.Text(), "50.00");
    d.Type(kTrack1 + "?;" + kTrack2 + "?\r");
    d.SpeedButton1.UserClick();
  });
  h.dialogs.Answer(ui::mrOk);  // "Enter to continue"
  h.driver.OnModal("TCobroTodasF", [&](ui::Form& form) {
    auto& f = dynamic_cast<payments::TCobroTodasF&>(form);
    // Picking a payment method hands the focus to the wwDBEdit1 cell; the "%" typed there starts
    // the swipe.
    f.wwDBCBPayM.UserSelect(payments::kCash);
    ASSERT_TRUE(f.wwDBEdit1.Focused());
    f.Type("%");
    EXPECT_EQ(f.aprobado, "si");
    // The method picked by hand was cash; the approved swipe replaces it with the card that was
    // read.
    EXPECT_EQ(f.wwDBCBPayM.ItemIndex(), payments::kMasterCard);
    EXPECT_TRUE(f.BitBtn1.Focused()) << "approved: on to the posting";
    f.BitBtn1.UserClick();
  });
  // Scripts are found by the form's name, so this one may be registered last although its form
  // opens first and leads to the payment form.
  h.driver.OnModal("TChooseF", [](ui::Form& f) { dynamic_cast<payments::TChooseF&>(f).Cobra.UserClick(); });
  // This one key press runs the whole chain, from choosing and charging to posting, and returns
  // when the forms are closed; everything below looks at the result.
  pos->PressKey(ui::vk::Down);
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(RowOf(*owned, "trans", "InvNum", 1, {"Pay", "Card", "CardType"}),
            (std::map<std::string, std::string>{{"Pay", "30"}, {"Card", "30"}, {"CardType", "3"}}));
  EXPECT_EQ(RowOf(*owned, "trans", "InvNum", 2, {"Pay", "Card", "CardType"}),
            (std::map<std::string, std::string>{{"Pay", "20"}, {"Card", "20"}, {"CardType", "3"}}));
  // Tickets paid in full leave the table of open tickets.
  EXPECT_EQ(paytest::CountRows(*owned, "inv"), 0);
  const auto jobs = receipts.WaitForJobs(2);
  ASSERT_EQ(jobs.size(), 2u);
  // The slips show the single charge of 50.00, not the amounts of the two tickets.
  EXPECT_NE(jobs[0].find("Total Charges: 50.00"), std::string::npos) << jobs[0];
  EXPECT_NE(jobs[0].find("Client Copy"), std::string::npos) << jobs[0];
}

// The gateway approves 30.00 of the 50.00 the chosen tickets owe: the
// payment posts the 30.00 charged and the rest stays on the client's
// balance, never 50.00 to the card.
TEST_F(BalanceCards, ChosenTicketsApprovedInPartPostWhatTheCardWasCharged) {
  // Replaces the file from SetUp: this test runs on gateway "m", whose reply can carry an
  // authorised amount lower than the one requested.
  std::ofstream(ini_) << "[CardGateway]\nm=" << stub.Url() << "\nNamespace=urn:test-gateway\nCaFile=" << stub.CaFile()
                      << "\n";
  paytest::Shop shop = paytest::ShopOf({paytest::MakeTicket(1, "30.00", "0"), paytest::MakeTicket(2, "20.00", "0")});
  for (auto& [k, v] : shop.system)
    if (k == "InvoiceLetter") v = "m";
  shop.Make(*owned);
  owned->With("CCMrchnt", {{{"LoginId", "login1"}, {"Athorization Code", "s3cr&t"}}});
  owned->With("PatCC").With("CCLog");
  pos = &paytest::OpenCounter();
  pos->VariablesF = &settings;
  pos->wwDBECliNum.SetFocus();
  pos->Type("5551234");
  pos->wwDBEInvNum.SetFocus();
  stub.Reply(200,
             "<soap:Envelope><soap:Body><CreditTransactionResult>&lt;RStream&gt;&lt;CmdResponse&gt;&lt;CmdStatus&gt;"
             "Approved&lt;/CmdStatus&gt;&lt;/CmdResponse&gt;&lt;TranResponse&gt;&lt;AuthCode&gt;000123&lt;/AuthCode&gt;"
             "&lt;RefNo&gt;0457&lt;/RefNo&gt;&lt;Amount&gt;&lt;Authorize&gt;30.00&lt;/Authorize&gt;&lt;/Amount&gt;"
             "&lt;/TranResponse&gt;&lt;/RStream&gt;</CreditTransactionResult></soap:Body></soap:Envelope>");
  h.driver.OnModal("TCC_CpF", [&](ui::Form& form) {
    auto& d = dynamic_cast<TCC_CpF&>(form);
    EXPECT_EQ(d.EditAmnt.Text(), "50.00");
    d.Type(kTrack1 + "?;" + kTrack2 + "?\r");
    d.SpeedButton1.UserClick();
  });
  h.dialogs.AcknowledgeMessages();
  h.driver.OnModal("TCobroTodasF", [&](ui::Form& form) {
    auto& f = dynamic_cast<payments::TCobroTodasF&>(form);
    f.wwDBCBPayM.UserSelect(payments::kCash);
    ASSERT_TRUE(f.wwDBEdit1.Focused());
    f.Type("%");
    EXPECT_EQ(f.aprobado, "si");
    // The field held 50.00 when the dialog opened; it now shows the amount the card granted, and
    // that is what BitBtn1 posts.
    EXPECT_EQ(f.ENPaid.Text(), "30.00");
    f.BitBtn1.UserClick();
  });
  h.driver.OnModal("TChooseF", [](ui::Form& f) { dynamic_cast<payments::TChooseF&>(f).Cobra.UserClick(); });
  pos->PressKey(ui::vk::Down);
  bool told = false;
  for (const std::string& t : h.dialogs.Texts()) told |= t.find("cubre 30.00 de 50.00") != std::string::npos;
  EXPECT_TRUE(told);
  // The card amounts are added up over the rows, so the test fixes the total of 30 without
  // depending on how it is shared between the two tickets.
  kdb::Currency card;
  kdb::TKDBTable& t = owned->Open("trans");
  for (t.First(); !t.Eof(); t.Next()) card += t.FieldByName("Card").AsCurrency();
  t.Close();
  EXPECT_EQ(card, kdb::Currency::FromDouble(30));
  // 50 due less the 30 charged: the remaining 20 becomes the client's balance.
  EXPECT_EQ(RowOf(*owned, "pat", "Num", 5551234, {"Balance"}).at("Balance"), "20");
  moneycheck::ExpectMoneyAddsUp(*owned);
}

}  // namespace

namespace {

// The same text goes out three times: to the screen, to the printer, and to a printer that does
// not exist. Only the setting changes between the calls, and the open counter sees each change
// through its pointer.
TEST_F(BalanceCards, TheLotteryReceiptGoesToTheScreenWithSettingSElseToThePrinter) {
  OpenShop({{5551234, "50", "TOK-1"}});
  const std::string text = "Tienda\r\nIVULOTO\r\nAB-123\r\n";
  // The list of recorded jobs is shared, so jobs left by earlier work are dropped before counting.
  rpt::ClearRecordedJobs();
  settings.LabPrintS = "S";
  payments::HandOutLotteryReceipt(*pos, text);
  ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
  EXPECT_EQ(rpt::RecordedJobs()[0].Device, "Screen");
  EXPECT_NE(rpt::RecordedJobs()[0].AllText().find("AB-123"), std::string::npos) << rpt::RecordedJobs()[0].AllText();
  usleep(300000);
  EXPECT_TRUE(receipts.Jobs().empty()) << "nothing printed";

  settings.LabPrintS = "P";
  payments::HandOutLotteryReceipt(*pos, text);
  const auto jobs = receipts.WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_NE(jobs[0].find("AB-123"), std::string::npos) << jobs[0];
  // Still the one job from the screen: the printed receipt does not pass through the recorded
  // reports.
  EXPECT_EQ(rpt::RecordedJobs().size(), 1u);

  // A printer the print server does not have: told, as the other receipts'
  // failures are, and the payment stands.
  settings.InvoicePrinter = "Muerta";
  h.dialogs.Answer(ui::mrOk);
  payments::HandOutLotteryReceipt(*pos, text);
  // Asserted before the checks below, because calling back() on an empty list is undefined.
  ASSERT_FALSE(h.dialogs.Texts().empty());
  EXPECT_NE(h.dialogs.Texts().back().find("No se imprimio el recibo del IVU LOTO"), std::string::npos)
      << h.dialogs.Texts().back();
  EXPECT_NE(h.dialogs.Texts().back().find("Muerta"), std::string::npos) << h.dialogs.Texts().back();
  EXPECT_NE(h.dialogs.Texts().back().find("El pago quedo registrado."), std::string::npos) << h.dialogs.Texts().back();
}

}  // namespace

namespace {

// Chosen tickets of client 5551234 on gateway "p", the client's number
// typed; `pay` drives the payment form.
class ChosenByCard : public BalanceCards {
 protected:
  // `card`: the card dialog is expected (and answered with a swipe).
  void Choose(std::vector<paytest::Ticket> tickets, bool card, std::function<void(payments::TCobroTodasF&)> pay) {
    paytest::Shop shop = paytest::ShopOf(std::move(tickets));
    for (auto& [k, v] : shop.system)
      if (k == "InvoiceLetter") v = "p";
    shop.Make(*owned);
    owned->With("CCMrchnt", {{{"LoginId", "login1"}, {"Athorization Code", "s3cr&t"}}});
    owned->With("PatCC");
    pos = &paytest::OpenCounter();
    pos->VariablesF = &settings;
    pos->wwDBECliNum.SetFocus();
    pos->Type("5551234");
    pos->wwDBEInvNum.SetFocus();
    // Without `card` no script is registered for the dialog, so `dialogs` stays at zero and the
    // test can state that no swipe was asked for.
    if (card)
      h.driver.OnModal("TCC_CpF", [&](ui::Form& form) {
        auto& d = dynamic_cast<TCC_CpF&>(form);
        ++dialogs;
        d.Type(kTrack1 + "?;" + kTrack2 + "?\r");
        d.SpeedButton1.UserClick();
      });
    h.driver.OnModal("TCobroTodasF", [pay](ui::Form& form) { pay(dynamic_cast<payments::TCobroTodasF&>(form)); });
    h.driver.OnModal("TChooseF", [](ui::Form& f) { dynamic_cast<payments::TChooseF&>(f).Cobra.UserClick(); });
    pos->PressKey(ui::vk::Down);
  }
  int dialogs = 0;
};

// A refund among the tickets is a negative payment: the card is charged the
// 37.80 the form shows and the posting takes it, ticket by ticket.
TEST_F(ChosenByCard, ASetHoldingARefundIsChargedAndPostedAsShown) {
  // The two amounts of each ticket are added: 21.40 + 27.10 - 10.70 = 37.80, charged as one sum.
  stub.Reply(200, Approval("T21"));
  h.dialogs.AcknowledgeMessages();
  Choose({paytest::MakeTicket(1, "20.00", "1.40"), paytest::MakeTicket(2, "25.00", "2.10"),
          paytest::MakeTicket(3, "-10.00", "-0.70")},
         true, [](payments::TCobroTodasF& f) {
           EXPECT_EQ(f.ENPaid.Text(), "37.80");
           f.wwDBCBPayM.UserSelect(payments::kCash);
           ASSERT_TRUE(f.wwDBEdit1.Focused());
           f.Type("%");
           EXPECT_EQ(f.aprobado, "si");
           f.BitBtn1.UserClick();
           EXPECT_EQ(f.ModalResult(), ui::mrOk);
           // A refused posting leaves the form open; closing it here lets the test end with a
           // failed check instead of staying in the modal form.
           if (f.ModalResult() != ui::mrOk) f.BitBtn4.UserClick();
         });
  EXPECT_EQ(dialogs, 1);
  ASSERT_EQ(stub.Requests().size(), 1u);
  EXPECT_NE(stub.Requests()[0].Body.find("dc_transaction_amount=37.80&"), std::string::npos) << stub.Requests()[0].Body;
  for (const std::string& t : h.dialogs.Texts()) EXPECT_EQ(t.find("NO quedo registrado"), std::string::npos) << t;
  // The refund keeps its sign in the posting, both in Pay and in Card, so the three rows add up to
  // the 37.80 charged and no Credit is needed to even them out.
  const std::pair<int, const char*> rows[] = {{1, "21.4"}, {2, "27.1"}, {3, "-10.7"}};
  for (auto [num, pay] : rows)
    EXPECT_EQ(RowOf(*owned, "trans", "InvNum", num, {"Pay", "Card", "Credit", "CardType"}),
              (std::map<std::string, std::string>{{"Pay", pay}, {"Card", pay}, {"Credit", "0"}, {"CardType", "3"}}))
        << num;
  EXPECT_EQ(RowOf(*owned, "pat", "Num", 5551234, {"Balance", "DollarToDate"}),
            (std::map<std::string, std::string>{{"Balance", "0"}, {"DollarToDate", "37.8"}}));
  EXPECT_EQ(paytest::CountRows(*owned, "inv"), 0);
  moneycheck::ExpectMoneyAddsUp(*owned);
  // The slips carry the day and the time of the charge.
  const auto jobs = receipts.WaitForJobs(2);
  ASSERT_EQ(jobs.size(), 2u);
  for (const std::string& j : jobs) EXPECT_NE(j.find("05/01/2026 09:00"), std::string::npos) << j;
}

// The slips print at the approval, before the posting: a printer that is
// gone is told without claiming the payment is written; posted after, the
// payment stands.
TEST_F(ChosenByCard, ASlipNotPrintedAtTheApprovalSaysThePaymentIsNotWrittenYet) {
  // The print server has no queue of this name, so each slip fails to print while the charge
  // itself succeeds.
  settings.InvoicePrinter = "Muerta";
  stub.Reply(200, Approval("T23"));
  h.dialogs.AcknowledgeMessages();
  std::vector<std::string> toldAtApproval;
  Choose({paytest::MakeTicket(1, "30.00", "0"), paytest::MakeTicket(2, "20.00", "0")}, true,
         [&](payments::TCobroTodasF& f) {
    f.wwDBCBPayM.UserSelect(payments::kCash);
    f.Type("%");
    EXPECT_EQ(f.aprobado, "si");
    // Copied between the approval and the posting, so messages shown later by BitBtn1 cannot mix
    // with those under test. The empty transaction table on the next line confirms that nothing is
    // posted yet.
    toldAtApproval = h.dialogs.Texts();
    EXPECT_EQ(paytest::CountRows(*owned, "trans"), 0);
    f.BitBtn1.UserClick();
  });
  bool told = false;
  for (const std::string& t : toldAtApproval) {
    // The wording that a payment is already registered would be untrue at this moment, so it must
    // not appear in any of these messages.
    EXPECT_EQ(t.find("quedo registrado"), std::string::npos) << t;
    told |= t.find("aprobado; el pago aun no esta registrado") != std::string::npos;
  }
  EXPECT_TRUE(told);
  EXPECT_EQ(RowOf(*owned, "trans", "InvNum", 1, {"Card"})["Card"], "30");
}

// A ticket of the set delivered at another workstation while the form was
// open: the posting would refuse the 50.00 shown, so the gateway never
// hears of it; the form stays for the amount to be corrected.
TEST_F(ChosenByCard, AnAmountThePostingWouldRefuseIsNeverSentToTheGateway) {
  // The stub is ready to approve, so a request sent in spite of the check would succeed and show
  // up in the counts below.
  stub.Reply(200, Approval("T22"));
  h.dialogs.AcknowledgeMessages();
  Choose({paytest::MakeTicket(1, "30.00", "0"), paytest::MakeTicket(2, "20.00", "0")}, false,
         [&](payments::TCobroTodasF& f) {
           {
             // Ticket 2 goes while the form still shows 50.00, leaving 30.00 that can be posted.
             // The table is closed again before the form continues.
             kdb::TKDBTable& inv = owned->Open("inv");
             ASSERT_TRUE(inv.Locate("Num", kdb::TKDBVariant::Integer(2), 0));
             inv.Delete();
             inv.Close();
           }
           f.wwDBCBPayM.UserSelect(payments::kCash);
           f.Type("%");
           // The "%" meets the check before the card dialog is opened: nothing is approved and the
           // focus returns to the amount.
           EXPECT_NE(f.aprobado, "si");
           EXPECT_TRUE(f.ENPaid.Focused());
           f.wwDBCBPayM.SetFocus();
           // The second way to a card charge, picking the card from the list and posting, has to
           // run into the same check.
           f.wwDBCBPayM.UserSelect(payments::kVisa);
           f.BitBtn1.UserClick();  // and at the posting, by the list's card
           EXPECT_EQ(f.ModalResult(), 0);
           f.BitBtn4.UserClick();
         });
  EXPECT_EQ(dialogs, 0);
  EXPECT_TRUE(stub.Requests().empty());
  EXPECT_EQ(paytest::CountRows(*owned, "trans"), 0);
  bool told = false;
  // The message names both sums: 50 as shown on the form and 30 as the tickets now stand.
  for (const std::string& t : h.dialogs.Texts()) told |= t.find("(50 / 30)") != std::string::npos;
  EXPECT_TRUE(told);
}

}  // namespace
