// The card dialog driven through its controls: swipes typed as a reader
// types them (two tracks; 15-, 16- and 19-digit cards; a card with the
// second track only), charged through an HTTPS stub on loopback answering
// as the gateway and the tax service; the stored card and its rank; the
// ticket's payment form charging a card through the dialog, with the
// journal row and the unsent-lottery copy checked; a picture of the
// dialog. After each test no file of the data folder or the working folder
// holds a card number, a track or a verification value.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "payments/card_dialog.h"
#include "payments/card_store.h"
#include "platform/devices/spooler.h"
#include "platform/qt/qt_bridge.h"
#include "platform/ui/more_events.h"
#include "tests/payments/support/gateway_stub.h"
#include "tests/payments/support/payment_shop.h"
#include "tests/platform/devices/support/private_cupsd.h"
#include "tests/support/picture_path.h"

namespace {

namespace fs = std::filesystem;
using payments::TCC_CpF;
using paytest::RowOf;

const std::string kDialogFs(1, char(28));

// The id comes back as the dialog's RefNum, so a test passes its own to prove which reply was
// read. The authorisation code is always AP55.
std::string DialogApproval(const std::string& id = "T123") {
  return "dc_transaction_id=" + id + kDialogFs + "dc_approval_code=AP55" + kDialogFs + "dc_response_code=00" + kDialogFs +
         "dc_response_message=APPROVAL" + kDialogFs + "dc_posture=capture";
}

// The bare return element without a SOAP envelope is enough for the reader. The draw date
// 2026-01-10 is expected back as "Ene/10/26".
std::string LotterySuccess() {
  return "<return><status>SUCCESS</status><ivuLoto><ivuLoto>AB12-CD34</ivuLoto></ivuLoto>"
         "<controlNumber>777</controlNumber><drawNumber>42</drawNumber><drawDate>2026-01-10</drawDate></return>";
}

struct Card {
  const char* name;
  std::string track1;  // as on the stripe, without sentinels ("" none)
  std::string track2;
  std::string last4;
  int kind;
};

// Tests pick cards by index: [1] is the 16-digit card of kind 3 and [2] the 19-digit card of kind
// 4. Changing the order changes the last four digits and the card type they expect.
const Card kCards[] = {
    {"15 digits", "B378282246310005^RIVERA/ANA^2709101000000", "378282246310005=27091010000000000", "0005", 2},
    {"16 digits", "B5555555555554444^RIVERA/ANA^2512101000000000000", "5555555555554444=25121010000012345678", "4444", 3},
    {"19 digits", "B4000000000000000006^RIVERA/ANA^2601101000000", "4000000000000000006=2601101000000", "0006", 4},
    {"second track only", "", "6011000990139424=2803101000000", "9424", 2},
};

// What the reader types for a card.
std::string Swipe(const Card& c) {
  std::string keys;
  // A card with no first track starts directly with ";", so the dialog cannot count on "%" to
  // recognise a swipe.
  if (!c.track1.empty()) keys += "%" + c.track1 + "?";
  keys += ";" + c.track2 + "?\r";
  return keys;
}

// Each test first calls OpenShop, then queues its OnDialog scripts and scripted answers, and only
// then opens the dialog, because that call returns after the dialog has closed. Charges and
// lottery requests go to the one stub.
class CardDialog : public paytest::CounterTest {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(work_.Path());  // the working folder: kept clean of card data
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the program reads it. All four gateway letters lead to the same stub, and tests tell
    // the gateways apart by path and body.
    std::ofstream(ini_) << "[CardGateway]\np=" << stub.Url() << "\ns=" << stub.Url() << "\nm=" << stub.Url()
                        << "\na=" << stub.Url() << "\nNamespace=urn:test-gateway\nCaFile=" << stub.CaFile()
                        << "\n[IvuLoto]\nNamespace=urn:test-ivu\nCaFile=" << stub.CaFile() << "\n";
    settings.KalvoIni = ini_;
    settings.WSIDLab = settings.WSIDLab2 = "1";
  }
  // The data folder and the working folder are searched after the base class has finished, so what
  // is written during shutdown is searched too. The old working folder comes back last, before the
  // member work_ is destroyed.
  void TearDown() override {
    CounterTest::TearDown();
    ExpectNoCardDataIn(owned->Folder());
    ExpectNoCardDataIn(work_.Path());
    fs::current_path(old_);
  }
  void ExpectNoCardDataIn(const std::string& folder) {
    // 8642 is the verification value typed in the manual entry test. With the numbers and tracks
    // of kCards it forms the list of texts that no file may hold, so a test using a new card or
    // value should add it here.
    std::vector<std::string> secrets = {"8642"};
    for (const Card& c : kCards)
      secrets.insert(secrets.end(), {c.track2.substr(0, c.track2.find('=')), c.track2, c.track1});
    secrets.push_back("5555555555554444");
    // Each file found is reported as a failure of its own, and the search goes on, so one run
    // names them all.
    for (const std::string& f : cardtest::FilesHolding(folder, secrets)) ADD_FAILURE() << f;
  }
  // The letter chooses the gateway and so the format that the test's stub reply must have. Ticket
  // 1001 is 20.00 plus 1.40 tax, which is where the 21.40 in the tests comes from.
  paytest::Shop ShopWith(const std::string& letter, const std::string& statement = "") {
    paytest::Shop shop = paytest::ShopOf({paytest::MakeTicket(1001, "20.00", "1.40")}, "0", statement);
    // Only an entry that already exists is changed; the loop adds none.
    for (auto& [k, v] : shop.system)
      if (k == "InvoiceLetter") v = letter;
    shop.extra["CCMrchnt"] = {{{"LoginId", "login1"}, {"Athorization Code", "s3cr&t"}}};
    // The card on file of client 5551234, the same client as in In(). It holds a token where a
    // number could stand, with the last four digits beside it.
    shop.extra["PatCC"] = {{{"Num", "5551234"}, {"Num2", "0"}, {"CardNum", "TOK-77"}, {"CardNum2", "4444"},
                            {"ExpMonth", "12"}, {"ExpYear", "2027"}}};
    return shop;
  }
  // The tables are made before the counter opens on them. The shop has to come from ShopWith,
  // since at() throws when one of the card tables is missing.
  void OpenShop(const paytest::Shop& shop, int rank = 5) {
    shop.Make(*owned);
    owned->With("CCMrchnt", shop.extra.at("CCMrchnt"));
    owned->With("PatCC", shop.extra.at("PatCC"));
    owned->With("CCLog");
    pos = &paytest::OpenCounter("AA", rank);
    // The counter gets a pointer to the fixture's settings, not a copy, so a test can still set
    // LabHttp or the printer after OpenShop.
    pos->VariablesF = &settings;
  }
  // The input of a 21.40 sale for ticket 1001 with nothing set for the lottery. Tests that want
  // the lottery request add the service's address, the subtotal and the taxes.
  payments::CardDialogIn In(const std::string& letter) {
    payments::CardDialogIn in;
    in.CC_Comp = letter;
    in.EditAmnt = "21.4";
    in.InvoiceNoV = "1001";
    in.OperV = "AA";
    in.patnum = 5551234;
    in.PayWV = "CREDIT";
    return in;
  }
  // Queues a script for a card dialog that is still to open. Scripts may capture test locals by
  // reference, since they run while the test is inside the call that opens the dialog. The cast to
  // a reference throws if another form comes up.
  void OnDialog(std::function<void(TCC_CpF&)> script) {
    h.driver.OnModal("TCC_CpF", [script](ui::Form& f) { script(dynamic_cast<TCC_CpF&>(f)); });
  }

  cardtest::GatewayStub stub;
  kdbtest::TempDir work_;
  fs::path old_;
  // Built from work_, so work_ has to be declared above it: members are initialised in the order
  // of their declaration.
  std::string ini_ = work_.File("Kalvo.ini");
  app::TVariablesStore settings;
};

TEST_F(CardDialog, ASwipeIsReadFromTheReadersKeysAndCharged) {
  OpenShop(ShopWith("a"));
  // The four cards run one after another in the same shop, so a value left over from the previous
  // swipe would show in the next pass.
  for (const Card& c : kCards) {
    SCOPED_TRACE(c.name);
    stub.Reply(200, "<response><ResponseCode>1</ResponseCode><AuthCode><![CDATA[ABC123]]></AuthCode>"
                    "<TransID><![CDATA[2149186848]]></TransID></response>");
    OnDialog([&](TCC_CpF& d) {
      // The caller passed "21.4"; the dialog shows two decimals, and x_Amount below is the shown
      // form.
      EXPECT_EQ(d.EditAmnt.Text(), "21.40");
      EXPECT_TRUE(d.Edit1.Focused());
      d.Type(Swipe(c));
      // The sentinels and the final Enter steer the reading and must not end up in the fields. For
      // the card with a second track only, the first field stays empty.
      EXPECT_EQ(d.Edit1.Text(), c.track1.empty() ? "" : c.track1);
      EXPECT_EQ(d.Edit2.Text(), c.track2);
      EXPECT_EQ(d.wwDBEdit2.Text(), c.track2);
      EXPECT_EQ(d.wwDBEdit2.PasswordChar(), "#") << "the track shows masked";
      d.SpeedButton1.UserClick();
    });
    payments::CardDialogIn in = In("a");
    in.CheckToken = true;  // ticked for a card-on-file client; a swipe unticks it
    const payments::CardDialogOut out = payments::RunCardDialog(*pos, in);
    EXPECT_TRUE(out.Approved) << out.Reason;
    EXPECT_EQ(out.AprobadoV, "A");
    EXPECT_EQ(out.AuthCode, "ABC123");
    EXPECT_EQ(out.RefNum, "2149186848");
    EXPECT_EQ(out.ModalResult, ui::mrOk);
    // The last four digits and the card kind are checked only for the cards that have a first
    // track.
    if (!c.track1.empty()) {
      EXPECT_EQ(out.CCNun4, c.last4);
      EXPECT_EQ(out.CcOption, c.kind);
    }
    std::string track2 = c.track2;
    // Encodes the "=" the way the request does. The loop ends because the replacement contains no
    // "=" itself.
    for (size_t at; (at = track2.find('=')) != std::string::npos;) track2.replace(at, 1, "%3D");
    // A body with the track in it also shows that the ticked CheckToken was dropped: a charge by
    // token would have had the "dc_" format and no track.
    EXPECT_EQ(stub.Requests().back().Body,
              "x_Login=login1&x_cpversion=1.0&x_market_type=2&x_Device_type=5&x_Amount=21.40&x_Tran_key=s3cr%26t"
              "&x_response_format=0&x_track2=" +
                  track2);
  }
}

TEST_F(CardDialog, ASecondTrackStartingOnAnotherControlGoesToTheTrackField) {
  OpenShop(ShopWith("a"));
  // The response code alone makes this an approval; the reply has neither an authorisation code
  // nor a transaction id.
  stub.Reply(200, "<response><ResponseCode>1</ResponseCode></response>");
  OnDialog([&](TCC_CpF& d) {
    d.Type("%" + kCards[1].track1 + "?");
    // Moves the focus between the two tracks. The ";" must still lead the keys into the track
    // field, and they must not tick the box that has the focus.
    d.CheckToken.SetFocus();
    ASSERT_TRUE(d.CheckToken.Focused());
    d.Type(";" + kCards[1].track2 + "?\r");
    EXPECT_EQ(d.Edit2.Text(), kCards[1].track2);
    EXPECT_EQ(d.Edit1.Text(), kCards[1].track1);
    EXPECT_FALSE(d.CheckToken.Checked());
    d.SpeedButton1.UserClick();
  });
  EXPECT_TRUE(payments::RunCardDialog(*pos, In("a")).Approved);
  std::string track2 = kCards[1].track2;
  track2.replace(track2.find('='), 1, "%3D");
  // The track is the last pair of the body, so the search also covers its end up to the final
  // digit.
  EXPECT_NE(stub.Requests().at(0).Body.find("&x_track2=" + track2), std::string::npos) << stub.Requests().at(0).Body;
}

TEST_F(CardDialog, ADeniedCardKeepsTheDialogOpenWithTheReason) {
  OpenShop(ShopWith("p"));
  h.dialogs.AcknowledgeMessages();
  stub.Reply(200, "dc_transaction_id=T9" + kDialogFs + "dc_response_code=05" + kDialogFs + "dc_response_message=DECLINED: funds");
  OnDialog([&](TCC_CpF& d) {
    // An empty amount is stopped inside the dialog. The single request counted at the end of the
    // test belongs to the second attempt.
    d.EditAmnt.Text = "";
    d.SpeedButton1.UserClick();
    EXPECT_EQ(d.Label3.Caption(), "Enter Amount");
    EXPECT_TRUE(stub.Requests().empty()) << "nothing sent without an amount";
    d.EditAmnt.Text = "21.40";
    // The focus goes back to the first track field, where the dialog puts it when it opens, before
    // the card is swiped.
    d.Edit1.SetFocus();
    d.Type(Swipe(kCards[1]));
    d.SpeedButton1.UserClick();
    EXPECT_EQ(d.ModalResult(), 0) << "a denial keeps the dialog open";
    EXPECT_EQ(d.Label3.Caption(), "Denegado");
    EXPECT_EQ(d.LabRazDeneg.Caption(), "DECLINED: funds");
    // The hint shows what was sent, the card masked and the key left out.
    const std::string hint = d.LabRazDeneg.Hint();
    // The hint is built for showing and differs from the body sent: first six and last four
    // digits, no name and no key.
    EXPECT_EQ(hint.rfind("dc_track=%B555555******4444^?amount=21.40", 0), 0u) << hint;
    EXPECT_NE(hint.find("amount=21.40&dc_transaction_type=AUTHORIZATION_CAPTURE"), std::string::npos) << hint;
    for (const std::string& secret : {std::string("5555555555554444"), std::string("s3cr"), std::string("RIVERA")})
      EXPECT_EQ(hint.find(secret), std::string::npos) << secret << " in " << hint;
    // The long hint stays up while the mouse rests on the reason.
    EXPECT_EQ(ui::App().HintPause, 15000);
    ui::UserMouseEnter(d.LabRazDeneg);
    EXPECT_EQ(ui::App().HintPause, 30000);
    ui::UserMouseLeave(d.LabRazDeneg);
    EXPECT_EQ(ui::App().HintPause, 2000);
    // The reply, read in full on a double click.
    d.EdtResponse.UserDblClick();
    ASSERT_FALSE(h.dialogs.Texts().empty());
    EXPECT_NE(h.dialogs.Texts().back().find("dc_response_message=DECLINED: funds"), std::string::npos);
    EXPECT_TRUE(d.CB2ndLine.Visible());
    EXPECT_TRUE(d.BitBtn1.Visible());
    d.CB2ndLine.UserClick();
    // The name fields are split from RIVERA/ANA on the first track, and the expiry 2512 of the
    // track is shown month first as 1225.
    EXPECT_EQ(d.EditCC.Text(), "************4444") << "the screen shows the last four only";
    EXPECT_EQ(d.EditLNameP.Text(), "RIVERA");
    EXPECT_EQ(d.EditNameP.Text(), "ANA");
    EXPECT_EQ(d.EditExpP.Text(), "1225Veri");
    d.BitBtn1.UserClick();
  });
  const payments::CardDialogOut out = payments::RunCardDialog(*pos, In("p"));
  EXPECT_FALSE(out.Approved);
  EXPECT_EQ(out.AprobadoV, "N");
  EXPECT_EQ(out.ModalResult, ui::mrCancel);
  // One request in all, so neither the empty amount nor the look at the details sent anything.
  ASSERT_EQ(stub.Requests().size(), 1u);
  EXPECT_EQ(stub.Requests()[0].Path, "/quick_link");
}

TEST_F(CardDialog, AnApprovalSendsTheLotteryRequestAndAFailedOneIsKeptAsNo) {
  OpenShop(ShopWith("p"));
  // Set after OpenShop; the counter sees it because it holds a pointer to these settings.
  settings.LabHttp = stub.Url() + "/ivu";
  struct Case {
    const char* name;
    int status;
    std::string reply;
    const char* ok;
  } cases[] = {{"success", 200, LotterySuccess(), "OK"}, {"FAILED", 200, "FAILED", "NO"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stub.Reply(200, DialogApproval());
    // This reply is for the "ivu" path only, so the gateway's approval and the lottery's answer
    // can be scripted side by side on one stub.
    stub.Reply(c.status, c.reply, 0, "ivu");
    // Only the failing case brings up a message. An answer queued for the successful case would be
    // left over for a later box.
    if (std::string(c.ok) == "NO") h.dialogs.Answer(ui::mrOk);  // "NO IVU LOTO COMMUNICATION"
    OnDialog([&](TCC_CpF& d) {
      EXPECT_TRUE(d.SBIVUrq.Visible());
      d.Type(Swipe(kCards[2]));
      d.SpeedButton1.UserClick();
    });
    payments::CardDialogIn in = In("p");
    in.HttpSitev = settings.LabHttp;
    in.MerchIDV = "M1";
    in.IvuPasswV = "pw";
    in.PosIDv = "1";
    in.wwDBESubTot = "20.00";
    // 20.00 + 0.20 + 1.20 is the total of 21.4 checked below, equal to the amount charged.
    in.wwDBETax1 = "0.20";
    in.wwDBETax2 = "1.20";
    const payments::CardDialogOut out = payments::RunCardDialog(*pos, in);
    // The charge stands whatever the lottery says: Approved stays true and the failure shows only
    // in ivulotoOK and the empty number.
    EXPECT_TRUE(out.Approved);
    EXPECT_EQ(out.ivulotoOK, c.ok);
    EXPECT_EQ(out.totalV, "21.4");
    EXPECT_EQ(out.ivulotoNum, std::string(c.ok) == "OK" ? "AB12-CD34" : "");
    EXPECT_EQ(out.IvulotoDrawDate, std::string(c.ok) == "OK" ? "Ene/10/26" : "");
    // The lottery is asked after the card is approved, so its request is the last one.
    const std::string lottery = stub.Requests().back().Body;
    EXPECT_EQ(stub.Requests().back().Path, "/ivu");
    EXPECT_NE(lottery.find("<stateTax>1.20</stateTax>"), std::string::npos) << "the larger tax is the state's";
    EXPECT_NE(lottery.find("<tenderType>CREDIT</tenderType>"), std::string::npos);
  }
  // One message over both cases: the successful lottery request shows none.
  EXPECT_EQ(h.dialogs.Texts(), (std::vector<std::string>{"NO IVU LOTO COMMUNICATION"}));
}

TEST_F(CardDialog, TheStoredCardNeedsRankFourAndGoesByItsToken) {
  // Rank 5 may charge the stored card and rank 3 may not; the refusal comes before anything is
  // sent. No dialog script is queued, because ChargeStoredCard works from the input and the stored
  // row.
  for (int rank : {5, 3}) {
    SCOPED_TRACE(rank);
    Fresh();
    OpenShop(ShopWith("p", "T"), rank);
    stub.Reply(200, DialogApproval("T555"));
    // The stub lives as long as the fixture and keeps the requests of the first pass, so the
    // counts are relative.
    const size_t before = stub.Requests().size();
    payments::CardDialogIn in = In("p");
    in.CheckToken = true;
    const payments::CardDialogOut out = payments::ChargeStoredCard(*pos, in);
    if (rank == 5) {
      EXPECT_TRUE(out.Approved) << out.Reason;
      EXPECT_EQ(out.RefNum, "T555");
      EXPECT_EQ(out.CCNun4, "4444");
      ASSERT_EQ(stub.Requests().size(), before + 1);
      // Only the token names the card: track, expiry and verification value are empty. The amount
      // goes as the caller wrote it, "21.4", without the two decimals the dialog would give it.
      EXPECT_EQ(stub.Requests().back().Body,
                "dc_track=&dc_logon=login1&dc_password=s3cr%26t&dc_transaction_amount=21.4&dc_expiration_month="
                "&dc_expiration_year=&dc_verification_number=&dc_transaction_id=TOK-77"
                "&dc_transaction_type=AUTHORIZATION_CAPTURE&dc_version=1.2");
    } else {
      EXPECT_FALSE(out.Approved);
      EXPECT_EQ(out.ModalResult, ui::mrCancel);
      EXPECT_EQ(stub.Requests().size(), before) << "nothing sent for a rank below 4";
    }
  }
}

TEST_F(CardDialog, ATypedCardIsChargedWithoutKeepingItsVerificationValue) {
  OpenShop(ShopWith("p"));
  stub.Reply(200, DialogApproval("T7"));
  OnDialog([&](TCC_CpF& d) {
    EXPECT_TRUE(d.SBCardNotP.Visible());
    // Switches to manual entry, which must put the cursor into the number field so that typing can
    // start at once.
    d.SBCardNotP.UserClick();
    EXPECT_TRUE(d.Edit3.Focused());
    d.Type("4111111111111");
    d.Edit3.Text = "5555555555554444";
    d.Edit4.Text = "1227";
    // A verification value that is not all digits is refused in the dialog with nothing sent. The
    // single request counted below is the corrected attempt.
    d.Edit7.Text = "12&4";
    d.SpeedButton1.UserClick();
    EXPECT_EQ(d.LabRazDeneg.Caption(), "Datos de tarjeta no validos");
    // Accepted and sent, but TearDown searches both folders for this value, so writing it to a log
    // or a table fails the test.
    d.Edit7.Text = "8642";
    d.SpeedButton1.UserClick();
  });
  const payments::CardDialogOut out = payments::RunCardDialog(*pos, In("p"));
  EXPECT_TRUE(out.Approved);
  EXPECT_EQ(out.CCNun4, "4444");
  // Kind and last four digits have to come from the typed number here, as there is no track.
  EXPECT_EQ(out.CcOption, 3);
  ASSERT_EQ(stub.Requests().size(), 1u);
  EXPECT_NE(stub.Requests()[0].Body.find("dc_track=5555555555554444&"), std::string::npos);
}

TEST_F(CardDialog, TheTicketsPaymentFormChargesTheCardThroughTheDialog) {
  struct Case {
    const char* name;
    std::string lottery;
    int unsentCopies;
  } cases[] = {{"lottery answered", LotterySuccess(), 0}, {"lottery failed", "FAILED", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case pays ticket 1001 from the start, so the second needs a shop in which it is still
    // unpaid.
    Fresh();
    OpenShop(ShopWith("p"));
    settings.LabHttp = stub.Url() + "/ivu";
    settings.LabMerchID = "M1";
    settings.LabPassw = "pw";
    const size_t sentBefore = stub.Requests().size();
    stub.Reply(200, DialogApproval("T42"));
    stub.Reply(200, c.lottery, 0, "ivu");
    // The service is asked once the payment is written: its failure is said
    // before "Enter to continue".
    h.dialogs.Answer(ui::mrOk);  // the card slip's printer is not there
    // "NO IVU LOTO COMMUNICATION", or the lottery receipt's printer is not
    // there either.
    h.dialogs.Answer(ui::mrOk);
    h.dialogs.Answer(ui::mrOk);  // "Enter to continue"
    // Queued before the payment form's script, because the card dialog opens while that script is
    // running.
    OnDialog([&](TCC_CpF& d) {
      EXPECT_EQ(d.EditAmnt.Text(), "21.40");
      d.Type(Swipe(kCards[2]));
      d.SpeedButton1.UserClick();
    });
    h.driver.OnModal("Tcobro1F", [](ui::Form& f) {
      auto& p = dynamic_cast<payments::Tcobro1F&>(f);
      p.PressKey(ui::vk::Tab);
      // Choosing the card opens the card dialog and returns when it has closed, so the next line
      // already sees the result of the charge.
      p.wwDBCBPayM.UserSelect(payments::kVisa);
      EXPECT_TRUE(p.BitBtn1.Focused()) << "approved: on to the posting";
      p.BitBtn1.UserClick();
    });
    // Everything above only queues scripts and answers. Typing the number opens the payment form
    // and runs them all before it returns.
    paytest::TypeTicketNumber(*pos, 1001);
    auto trans = RowOf(*owned, "trans", "InvNum", 1001, {"Pay", "CardType", "Card"});
    EXPECT_EQ(trans["Pay"], "21.4");
    // 4 is the kind of the 19-digit card that was swiped, so the type comes from the card itself.
    EXPECT_EQ(trans["CardType"], "4");
    EXPECT_EQ(trans["Card"], "21.4");
    EXPECT_EQ(pos->CcTrNum, "T42");
    // A copy of the payment is kept in TransNI only when the lottery did not answer with success,
    // so that it can be told from those already sent.
    EXPECT_EQ(paytest::CountRows(*owned, "TransNI"), c.unsentCopies);
    // The charge first, the lottery after the posting: once each.
    const auto sent = stub.Requests();
    // The order matters: the card is charged before the payment is written, and the lottery is
    // asked about a payment that exists.
    ASSERT_EQ(sent.size(), sentBefore + 2);
    EXPECT_EQ(sent[sentBefore].Path, "/quick_link");
    EXPECT_EQ(sent.back().Path, "/ivu");
  }
}

// An approval the card log cannot keep is said, with its authorisation
// code, and the charge still stands.
TEST_F(CardDialog, AnApprovalTheCardLogCannotKeepIsSaid) {
  OpenShop(ShopWith("m"));
  owned->Open("CCLog").Close();
  // Removes every file of the table, whatever its extension, so that writing the log entry must
  // fail while the rest of the shop still works.
  for (const auto& f : fs::directory_iterator(owned->Folder()))
    if (f.path().stem().string() == "CCLog") fs::remove(f.path());
  stub.Reply(200,
             "<soap:Envelope><soap:Body><CreditTransactionResult>&lt;RStream&gt;&lt;CmdResponse&gt;&lt;CmdStatus&gt;"
             "Approved&lt;/CmdStatus&gt;&lt;/CmdResponse&gt;&lt;TranResponse&gt;&lt;AcctNo&gt;XXX4444&lt;/AcctNo&gt;"
             "&lt;AuthCode&gt;000123&lt;/AuthCode&gt;&lt;RefNo&gt;0457&lt;/RefNo&gt;&lt;Amount&gt;"
             "&lt;Authorize&gt;21.40&lt;/Authorize&gt;&lt;/Amount&gt;&lt;/TranResponse&gt;&lt;/RStream&gt;"
             "</CreditTransactionResult></soap:Body></soap:Envelope>");
  h.dialogs.AcknowledgeMessages();
  OnDialog([&](TCC_CpF& d) {
    d.Type(Swipe(kCards[1]));
    d.SpeedButton1.UserClick();
  });
  const payments::CardDialogOut out = payments::RunCardDialog(*pos, In("m"));
  EXPECT_TRUE(out.Approved);
  ASSERT_FALSE(h.dialogs.Texts().empty());
  // Only the start of the message is compared, because the cause that follows depends on the
  // system. The authorisation code in it is what ties the message to the charge when no log row
  // exists.
  EXPECT_EQ(h.dialogs.Texts().back().rfind("Tarjeta aprobada (000123) pero no se pudo anotar en CCLog: ", 0), 0u)
      << h.dialogs.Texts().back();
}

TEST_F(CardDialog, TheSoapGatewaysApprovalIsLoggedWithTheLastFourDigits) {
  OpenShop(ShopWith("m"));
  // The gateway authorises 20.00 although 21.40 is asked, so a mix-up between the two amounts
  // would show in the label or in the log.
  stub.Reply(200,
             "<soap:Envelope><soap:Body><CreditTransactionResult>&lt;RStream&gt;&lt;CmdResponse&gt;&lt;CmdStatus&gt;"
             "Approved&lt;/CmdStatus&gt;&lt;/CmdResponse&gt;&lt;TranResponse&gt;&lt;AcctNo&gt;XXX4444&lt;/AcctNo&gt;"
             "&lt;CardType&gt;M/C&lt;/CardType&gt;&lt;AuthCode&gt;000123&lt;/AuthCode&gt;&lt;RefNo&gt;0457&lt;/RefNo&gt;"
             "&lt;AcqRefData&gt;aEb&lt;/AcqRefData&gt;&lt;ProcessData&gt;|00|600&lt;/ProcessData&gt;&lt;Amount&gt;"
             "&lt;Authorize&gt;20.00&lt;/Authorize&gt;&lt;/Amount&gt;&lt;/TranResponse&gt;&lt;/RStream&gt;"
             "</CreditTransactionResult></soap:Body></soap:Envelope>");
  OnDialog([&](TCC_CpF& d) {
    // Partial authorisation is on when the dialog opens. The keys of the swipe turn it off, which
    // is why the request below says NOT_Allow.
    EXPECT_TRUE(d.CBPreauth.Checked());
    d.Type(Swipe(kCards[1]));
    d.SpeedButton1.UserClick();
    EXPECT_EQ(d.Label3.Caption(), "20.00") << "the amount authorised";
  });
  const payments::CardDialogOut out = payments::RunCardDialog(*pos, In("m"));
  EXPECT_TRUE(out.Approved);
  EXPECT_EQ(out.AuthCode, "000123");
  EXPECT_EQ(out.RefNum, "0457");
  const std::string body = stub.Requests().at(0).Body;
  EXPECT_NE(body.find("&lt;PartialAuth&gt;NOT_Allow&lt;/PartialAuth&gt;"), std::string::npos)
      << "a key on the form turns partial authorisation off";
  // The log keeps the amount asked (21.4) apart from the amount authorised (20). AcqRefData and
  // ProcessData are kept because a later void has to send them back to the gateway.
  EXPECT_EQ(RowOf(*owned, "CCLog", "InvNum", 1001,
                  {"Amnt", "AmntA", "AuthNum", "RefNum", "Card", "CardType", "AcqRefData", "ProcessData"}),
            (std::map<std::string, std::string>{{"Amnt", "21.4"},
                                                {"AmntA", "20"},
                                                {"AuthNum", "000123"},
                                                {"RefNum", "0457"},
                                                {"Card", "4444"},
                                                {"CardType", "M/C"},
                                                {"AcqRefData", "aEb"},
                                                {"ProcessData", "|00|600"}}));
}

TEST_F(CardDialog, ACashPaymentSendsTheLotteryRequestAsItPosts) {
  OpenShop(ShopWith("p"));
  settings.LabHttp = stub.Url() + "/ivu";
  settings.LabMerchID = "M1";
  settings.LabPassw = "pw";
  // Only the lottery gets a reply, since a cash payment must not reach a card gateway.
  stub.Reply(200, LotterySuccess(), 0, "ivu");
  h.dialogs.Answer(ui::mrOk);  // the lottery receipt's printer is not there
  h.dialogs.Answer(ui::mrOk);  // "Enter to continue"
  h.driver.OnModal("Tcobro1F", [](ui::Form& f) {
    auto& p = dynamic_cast<payments::Tcobro1F&>(f);
    p.PressKey(ui::vk::Tab);
    p.wwDBCBPayM.UserSelect(payments::kCash);
    p.BitBtn1.SetFocus();
    p.BitBtn1.UserClick();
  });
  paytest::TypeTicketNumber(*pos, 1001);
  // The one request is the lottery's; the check is fatal because the body is read by index next.
  ASSERT_EQ(stub.Requests().size(), 1u);
  const std::string body = stub.Requests()[0].Body;
  EXPECT_NE(body.find("<tenderType>CASH</tenderType>"), std::string::npos);
  EXPECT_NE(body.find("<subTotal>20.00</subTotal>"), std::string::npos);
  EXPECT_EQ(RowOf(*owned, "trans", "InvNum", 1001, {"Cash"})["Cash"], "21.4");
  EXPECT_EQ(paytest::CountRows(*owned, "TransNI"), 0) << "sent: no copy kept";
  const auto texts = h.dialogs.Texts();
  // One text for each queued answer. The receipt that could not be printed is reported before
  // "Enter to continue", and the payment stands all the same.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].rfind("No se imprimio el recibo del IVU LOTO", 0), 0u) << texts[0];
}

TEST_F(CardDialog, ACashSaleAsksForItsLotteryNumberFromTheDialog) {
  OpenShop(ShopWith("p"));
  stub.Reply(200, LotterySuccess(), 0, "ivu");
  OnDialog([&](TCC_CpF& d) {
    EXPECT_TRUE(d.Edit10.Visible());
    // With cash, the lottery button alone finishes the dialog: the answer closes it with mrOk.
    d.SBIVUrq.UserClick();  // closes on the service's answer
  });
  payments::CardDialogIn in = In("p");
  in.HttpSitev = stub.Url() + "/ivu";
  in.PayWV = "CASH";
  in.PosIDv = "123";
  in.wwDBESubTot = "10";
  in.wwDBETax1 = "0.7";
  in.wwDBETax2 = "0.3";
  in.CBRefund = true;
  const payments::CardDialogOut out = payments::RunCardDialog(*pos, in);
  // mrOk does not mean that a card was charged. A caller has to look at Approved before it treats
  // the result as a card payment.
  EXPECT_FALSE(out.Approved) << "no card charged";
  EXPECT_EQ(out.ModalResult, ui::mrOk);
  EXPECT_EQ(out.ivulotoOK, "OK");
  EXPECT_EQ(out.ivulotoNum, "Refund");
  // 10 + 0.7 + 0.3, given without decimals it does not need.
  EXPECT_EQ(out.totalV, "11");
  ASSERT_EQ(stub.Requests().size(), 1u);
  const std::string body = stub.Requests()[0].Body;
  for (const char* part : {"<txType>REFUND</txType>", "<terminalId>POS23</terminalId>", "<tenderType>CASH</tenderType>"})
    EXPECT_NE(body.find(part), std::string::npos) << part;
}

TEST_F(CardDialog, Picture) {
  OpenShop(ShopWith("p"));
  settings.LabHttp = stub.Url() + "/ivu";
  const std::string picture = kalvotest::PicturePath("card_dialog.png");
  OnDialog([&](TCC_CpF& d) {
    d.Type(Swipe(kCards[1]));
    ui::qt::SaveFormImage(d, picture);
    // The close button appears by itself only later, as after a denial, so it is made visible here
    // to leave the dialog once the picture is taken.
    d.BitBtn1.Visible = true;
    d.BitBtn1.UserClick();
  });
  payments::CardDialogIn in = In("p");
  in.HttpSitev = settings.LabHttp;
  in.wwDBESubTot = "20.00";
  in.wwDBETax1 = "0.20";
  in.wwDBETax2 = "1.20";
  payments::RunCardDialog(*pos, in);
  // Shows that an image of some size was written; what is on it is not compared.
  EXPECT_GT(fs::file_size(picture), 1000u);
}

// "Cobro  F10" with a card selected posts only on an approval of that
// amount: a card declined when the list was left is asked for again at the
// posting, and a second refusal posts nothing, delivers nothing and opens
// no drawer.
TEST_F(CardDialog, ADeclinedCardIsNeverPostedByCobro) {
  paytest::Shop shop = ShopWith("p");
  // Changes entries the shop already has, before OpenShop writes them to the tables.
  for (auto& [k, v] : shop.system) {
    if (k == "CashDrawer") v = "1";
    if (k == "Inv_Text9") v = "..........b..............";  // cards go through the dialog
  }
  OpenShop(shop);
  h.dialogs.AcknowledgeMessages();
  stub.Reply(200, "dc_transaction_id=T9" + kDialogFs + "dc_response_code=05" + kDialogFs + "dc_response_message=DECLINED");
  int dialogs = 0;
  // Two scripts for two dialogs: one opens when the card is chosen, the other when the posting
  // asks again. The stub declines both times.
  for (int i = 0; i < 2; ++i)
    OnDialog([&](TCC_CpF& d) {
      ++dialogs;
      d.Type(Swipe(kCards[2]));
      d.SpeedButton1.UserClick();
      EXPECT_EQ(d.Label3.Caption(), "Denegado");
      d.BitBtn1.UserClick();  // "Cerrar"
    });
  h.driver.OnModal("Tcobro1F", [&](ui::Form& f) {
    auto& p = dynamic_cast<payments::Tcobro1F&>(f);
    p.PressKey(ui::vk::Tab);
    p.wwDBCBPayM.UserSelect(payments::kVisa);
    EXPECT_TRUE(p.ENpaid.Focused()) << "declined: back to the amount";
    // Posting must not go by the method chosen. With no approval for this amount it opens the card
    // dialog again, and the second refusal leaves the form open.
    p.BitBtn1.UserClick();
    EXPECT_EQ(dialogs, 2) << "the posting asks the card again";
    EXPECT_EQ(p.ModalResult(), 0) << "nothing posted, the form stays";
    EXPECT_EQ(h.dialogs.Texts().back(), "Tarjeta no aprobada: no se cobro. Escoja otro metodo de pago o Cancel");
    // Leaves the form without paying, so that TypeTicketNumber can return and the tables can be
    // read.
    p.BitBtn4.UserClick();
  });
  paytest::TypeTicketNumber(*pos, 1001);
  // Nothing was written anywhere: no payment row, the ticket still in inv, and no payment date in
  // hist.
  EXPECT_EQ(paytest::CountRows(*owned, "trans"), 0);
  EXPECT_EQ(RowOf(*owned, "inv", "Num", 1001, {"Num"})["Num"], "1001") << "the ticket is not delivered";
  EXPECT_TRUE(RowOf(*owned, "hist", "Num", 1001, {"DateP"})["DateP"].empty());
  EXPECT_EQ(pos->Label18.Caption(), "");
}

// A card swiped into "Pago": its first character opens the card dialog,
// which reads the rest; the approved card becomes the tender and is posted
// without being charged again.
TEST_F(CardDialog, ACardSwipedIntoThePaidCellIsChargedOnceAndPosted) {
  OpenShop(ShopWith("p"));
  stub.Reply(200, DialogApproval("T51"));
  h.dialogs.Answer(ui::mrOk);  // the card slip's printer is not there
  h.dialogs.Answer(ui::mrOk);  // "Enter to continue"
  int dialogs = 0;
  OnDialog([&](TCC_CpF& d) {
    ++dialogs;
    // The "%" has already been typed into the paid cell and opened the dialog, so only the keys
    // behind it are left. The dialog has to treat them as the rest of a first track.
    d.Type(Swipe(kCards[2]).substr(1));  // the rest of the reader's keys
    d.SpeedButton1.UserClick();
  });
  h.driver.OnModal("Tcobro1F", [&](ui::Form& f) {
    auto& p = dynamic_cast<payments::Tcobro1F&>(f);
    ASSERT_TRUE(p.ENpaid.Focused());
    // Returns after the card dialog has run and closed, which is why its count can be checked on
    // the next line.
    p.Type("%");
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(p.wwDBCBPayM.ItemIndex(), payments::kVisa) << "the card the reader gave";
    EXPECT_TRUE(p.BitBtn1.Focused());
    p.BitBtn1.UserClick();
  });
  paytest::TypeTicketNumber(*pos, 1001);
  // The posting uses the approval it already has. A second dialog or a second request would mean
  // that the client paid twice.
  EXPECT_EQ(dialogs, 1) << "charged once";
  EXPECT_EQ(RowOf(*owned, "trans", "InvNum", 1001, {"Card", "CardType"}),
            (std::map<std::string, std::string>{{"Card", "21.4"}, {"CardType", "4"}}));
  EXPECT_EQ(stub.Requests().size(), 1u);
}

// A void sends nothing to the tax lottery: it is no sale, and it is
// written with no copy kept for sending.
TEST_F(CardDialog, AVoidIsNeverSentToTheLottery) {
  OpenShop(ShopWith("p"));
  // The lottery is fully set up and ready to answer, so the missing request is due to the void and
  // not to a missing setting.
  settings.LabHttp = stub.Url() + "/ivu";
  settings.LabMerchID = "M1";
  settings.LabPassw = "pw";
  stub.Reply(200, LotterySuccess(), 0, "ivu");
  h.driver.OnModal("Tcobro1F", [this](ui::Form& f) {
    auto& p = dynamic_cast<payments::Tcobro1F&>(f);
    ASSERT_TRUE(p.SBVoid.Visible());
    // The answer has to be queued first, because the click does not return until the confirmation
    // has been answered.
    h.dialogs.Answer(ui::mrYes);  // "Anular la factura 1001?"
    p.SBVoid.UserClick();
  });
  paytest::TypeTicketNumber(*pos, 1001);
  // The void is written as a row of type V, so the sale leaves a trace although nothing is sent.
  EXPECT_EQ(RowOf(*owned, "trans", "InvNum", 1001, {"Type"})["Type"], "V");
  EXPECT_TRUE(stub.Requests().empty()) << "no lottery request for a void";
  EXPECT_EQ(paytest::CountRows(*owned, "TransNI"), 0);
}

// The counter's card sale: after the posting the signature voucher comes
// out twice (the client's copy first) and then the lottery receipt, on the
// invoice printer, read back from a private CUPS queue.
class CounterCardSale : public CardDialog {
 protected:
  void SetUp() override {
    CardDialog::SetUp();
    // The queue passes jobs unchanged to the port where receipts listens. A fatal failure here
    // keeps the test body from running without a printer.
    ASSERT_TRUE(cupsd.AddRawQueue("Recibos", receipts.Port()));
    // The spooler is set for the whole program, so TearDown has to take it out again before cupsd
    // is destroyed.
    devices::SetSpooler(std::make_unique<devices::CupsSpooler>(cupsd.Socket()));
    settings.InvoicePrinter = "Recibos";
  }
  void TearDown() override {
    devices::SetSpooler(nullptr);
    CardDialog::TearDown();
  }
  devtest::PrivateCupsd cupsd;
  devtest::RawPrinterListener receipts;
};

TEST_F(CounterCardSale, PrintsTheVoucherTwiceAndTheLotteryReceiptAfterThePosting) {
  OpenShop(ShopWith("p"));
  settings.LabHttp = stub.Url() + "/ivu";
  settings.LabMerchID = "M1";
  settings.LabPassw = "pw";
  stub.Reply(200, DialogApproval("T42"));
  stub.Reply(200, LotterySuccess(), 0, "ivu");
  // One answer only: with a working printer, the messages about slip and receipt that the other
  // payment tests answer do not come.
  h.dialogs.Answer(ui::mrOk);  // "Enter to continue"
  OnDialog([&](TCC_CpF& d) {
    d.Type(Swipe(kCards[2]));
    d.SpeedButton1.UserClick();
  });
  h.driver.OnModal("Tcobro1F", [&](ui::Form& f) {
    auto& p = dynamic_cast<payments::Tcobro1F&>(f);
    p.PressKey(ui::vk::Tab);
    p.wwDBCBPayM.UserSelect(payments::kVisa);
    EXPECT_TRUE(p.BitBtn1.Focused());
    // Waits 0.3 seconds, so that a job sent too early has time to arrive; without the wait the
    // empty list would prove little.
    usleep(300000);
    EXPECT_TRUE(receipts.Jobs().empty()) << "nothing prints before the posting";
    p.BitBtn1.UserClick();
  });
  paytest::TypeTicketNumber(*pos, 1001);
  EXPECT_EQ(RowOf(*owned, "trans", "InvNum", 1001, {"Card"})["Card"], "21.4");
  // Two vouchers and one lottery receipt. The wait is needed because the jobs reach the listener
  // through the print service, after the form has closed.
  const std::vector<std::string> jobs = receipts.WaitForJobs(3);
  ASSERT_EQ(jobs.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    for (const char* text : {"Tintoreria Sol", "Total Charges: 21.40", "ACCT#: 0006", "AUTH: AP55", "RefNum T42",
                             "I agree to pay total charges per card agreement"})
      EXPECT_NE(jobs[i].find(text), std::string::npos) << text << " in\n" << jobs[i];
    EXPECT_EQ(jobs[i].find("4000000000000000006"), std::string::npos) << "the last four only";
  }
  // The order of the jobs counts: the client's copy is first, and only that one is marked.
  EXPECT_NE(jobs[0].find("Client Copy"), std::string::npos);
  EXPECT_EQ(jobs[1].find("Client Copy"), std::string::npos);
  for (const char* text : {"IVULOTO", "AB12-CD34", "Control 777", "--- PIDE TU RECIBO ---"})
    EXPECT_NE(jobs[2].find(text), std::string::npos) << text << " in\n" << jobs[2];
}

}  // namespace

TEST_F(CardDialog, ALoggedChargeIsVoidedFromTheLogOnlyByRankFourAfterConfirmation) {
  const std::string approved =
      "<soap:Envelope><soap:Body><CreditTransactionResult>&lt;RStream&gt;&lt;CmdResponse&gt;&lt;CmdStatus&gt;"
      "Approved&lt;/CmdStatus&gt;&lt;/CmdResponse&gt;&lt;TranResponse&gt;&lt;AuthCode&gt;VOID01&lt;/AuthCode&gt;"
      "&lt;RefNo&gt;0458&lt;/RefNo&gt;&lt;/TranResponse&gt;&lt;/RStream&gt;</CreditTransactionResult></soap:Body>"
      "</soap:Envelope>";
  // Rank 3 is stopped before any question, rank 5 is asked and says no, and rank 4 confirms. Only
  // the last one may send.
  struct Case {
    int rank;
    int answer;  // to the confirmation; 0: none asked
    bool sent;
  } cases[] = {{3, 0, false}, {5, ui::mrNo, false}, {4, ui::mrYes, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rank);
    Fresh();
    OpenShop(ShopWith("m"), c.rank);
    {
      kdb::TKDBTable& log = owned->Open("CCLog");
      // An earlier charge as the gateway logged it. Its reference, authorisation code and data
      // must come back in the void's request, where the test looks for them.
      apptest::ShopData::Append(log, {{"InvNum", "977"}, {"Amnt", "30"}, {"AuthNum", "000123"}, {"RefNum", "0457"},
                                      {"Card", "4444"}, {"AcqRefData", "aEb"}, {"ProcessData", "|00|600"}});
      log.Close();
    }
    stub.Reply(200, approved);
    if (c.answer) h.dialogs.Answer(c.answer);
    OnDialog([&](TCC_CpF& d) {
      EXPECT_FALSE(d.SBVoidD.Visible());
      // Brings up the list of logged charges and widens the dialog for it. The void button is
      // hidden until then, since it acts on a row of that list.
      d.SBClear.UserClick();
      ASSERT_TRUE(d.wwDBGrid1.Visible());
      EXPECT_EQ(d.Width(), 740);
      // Takes the row into the form: invoice 977 and reference 0457 are filled in, and partial
      // authorisation is switched off.
      d.SBVoidD.UserClick();
      EXPECT_EQ(d.Salev, "VoidSale");
      EXPECT_EQ(d.GroupBox1.Caption(), "VoidSale");
      EXPECT_FALSE(d.CBPreauth.Checked());
      EXPECT_EQ(d.Edit8.Text(), "977");
      EXPECT_EQ(d.Edit9.Text(), "0457");
      d.EditAmnt.Text = "30.00";
      d.Edit1.SetFocus();
      d.Type(Swipe(kCards[1]));
      d.SpeedButton1.UserClick();
      // Even an approved void leaves the dialog open, so the payment form cannot take its result
      // for a payment.
      EXPECT_EQ(d.ModalResult(), 0) << "a void never closes the dialog as a charge";
      if (c.sent) {
        EXPECT_EQ(d.Label3.Caption(), "Aprobado");
      }
      if (c.rank < 4) {
        EXPECT_EQ(d.LabRazDeneg.Caption(), "Nivel insuficiente para VoidSale");
      }
      d.Close();  // the window's own close button
    });
    const payments::CardDialogOut out = payments::RunCardDialog(*pos, In("m"));
    EXPECT_FALSE(out.Approved) << "money sent back is no payment";
    // Counted from the start of the test, not for each case, so the case that sends has to stay
    // the last one.
    ASSERT_EQ(stub.Requests().size(), c.sent ? 1u : 0u);
    if (c.sent) {
      const std::string body = stub.Requests()[0].Body;
      // The last text holds several lines as one string, so they must follow each other directly:
      // the amount first, then the logged data in its fixed order.
      for (const std::string line :
           {"                       &lt;TranCode&gt;VoidSale&lt;/TranCode&gt;\r\n",
            "                       &lt;InvoiceNo&gt;977&lt;/InvoiceNo&gt;\r\n",
            "                       &lt;RefNo&gt;0457&lt;/RefNo&gt;\r\n",
            "                         &lt;Purchase&gt;30.00&lt;/Purchase&gt;\r\n"
            "                       &lt;/Amount&gt;\r\n"
            "                        &lt;TranInfo&gt;\r\n"
            "                         &lt;AuthCode&gt;000123&lt;/AuthCode&gt;\r\n"
            "                         &lt;AcqRefData&gt;aEb&lt;/AcqRefData&gt;\r\n"
            "                         &lt;ProcessData&gt;|00|600&lt;/ProcessData&gt;\r\n"
            "                        &lt;/TranInfo&gt;\r\n"
            "                &lt;/Transaction&gt;\r\n"})
        EXPECT_NE(body.find(line), std::string::npos) << line << "\n" << body;
      EXPECT_EQ(body.find("PartialAuth"), std::string::npos);
      // The charge put in above and the void itself: the original row stays and the void gets its
      // own.
      EXPECT_EQ(paytest::CountRows(*owned, "CCLog"), 2) << "the approved void is logged as the gateway answered";
    }
    // No answer left over means that the confirmation was asked exactly where a case expects it,
    // and not at all for rank 3.
    EXPECT_EQ(h.dialogs.Pending(), 0u);
    // Frees the forms of this case before the next one opens a new counter.
    ui::App().FreeForms();
  }
}

TEST_F(CardDialog, TheManualViewNeverSendsAReturnAsACharge) {
  OpenShop(ShopWith("p"));
  OnDialog([&](TCC_CpF& d) {
    // Two clicks reach level 2, which still hides the manual fields; the clear button then takes
    // the third step.
    d.SpeedButton2.UserClick();
    d.SpeedButton2.UserClick();
    EXPECT_EQ(d.DebugLevel, "2");
    EXPECT_FALSE(d.Edit3.Visible());
    d.SBClear.UserClick();
    EXPECT_EQ(d.DebugLevel, "3");
    ASSERT_TRUE(d.Edit3.Visible()) << "the third step shows the manual fields";
    EXPECT_TRUE(d.GroupBox1.Visible());
    // Switches the dialog from a sale to a return while a typed number is still possible. Sent as
    // it stands, that entry could go out as a charge.
    d.SBReturn.UserClick();
    EXPECT_EQ(d.GroupBox1.Caption(), "Return");
    d.Edit3.SetFocus();
    d.Type("5555555555554444");
    d.Edit4.SetFocus();
    d.Type("1227");
    d.SpeedButton1.UserClick();
    EXPECT_EQ(d.Label3.Caption(), "Denegado");
    // A return is accepted only with a swiped card, and the refusal comes from the dialog itself,
    // before any request.
    EXPECT_EQ(d.LabRazDeneg.Caption(), "Return solo con la tarjeta pasada");
    d.BitBtn1.UserClick();
  });
  const payments::CardDialogOut out = payments::RunCardDialog(*pos, In("p"));
  EXPECT_FALSE(out.Approved);
  EXPECT_TRUE(stub.Requests().empty()) << "nothing was sent";
}

namespace {

// The payment form asks the dialog for 21.40, checked against what is
// owed; the amount box takes typing, so a sale typed over for 500 would
// take money the form never posts. Refused before anything is sent, with
// the reason; the amount asked, or less, is charged.
TEST_F(CardDialog, ASaleIsNeverSentForMoreThanThePaymentAsked) {
  OpenShop(ShopWith("a"));
  stub.Reply(200, "<response><ResponseCode>1</ResponseCode><AuthCode>A1</AuthCode><TransID>7</TransID></response>");
  OnDialog([&](TCC_CpF& d) {
    d.Type(Swipe(kCards[0]));
    d.EditAmnt.SetFocus();
    // Selecting first makes the typed digits replace the 21.40; otherwise they would be added to
    // it.
    d.EditAmnt.SelectAll();
    d.Type("500");
    d.SpeedButton1.UserClick();
    EXPECT_EQ(d.Label3.Caption(), "Denegado");
    // The limit is the amount the caller passed, shown as it was given: 21.4.
    EXPECT_EQ(d.LabRazDeneg.Caption(), "La cantidad es mayor que la del cobro (21.4)");
    EXPECT_TRUE(stub.Requests().empty()) << "nothing was sent";
    d.EditAmnt.SelectAll();
    d.Type("21.40");
    // The card is swiped again after the refusal, and an amount equal to the limit is then
    // accepted.
    d.Type(Swipe(kCards[0]));
    d.SpeedButton1.UserClick();
  });
  const payments::CardDialogOut out = payments::RunCardDialog(*pos, In("a"));
  EXPECT_TRUE(out.Approved) << out.Reason;
  // The one request belongs to the corrected amount.
  ASSERT_EQ(stub.Requests().size(), 1u);
  EXPECT_NE(stub.Requests()[0].Body.find("x_Amount=21.40&"), std::string::npos) << stub.Requests()[0].Body;
}

}  // namespace
