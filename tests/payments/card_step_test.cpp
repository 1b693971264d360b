// The card step on every form that takes a card, driven through the forms'
// controls against the real card dialog and gateway code talking to an
// HTTPS stub on loopback (gateway and tax service): with option flag b off
// and on, with the sales-tax service configured and not, a card approved,
// declined, approved and then switched to cash, approved and then
// cancelled. Where the dispatch stops (flag b off, no service) the dialog
// never shows and the tender is recorded as entered; where it runs only an
// approved charge posts, and an approval left unused is voided (the "m"
// gateway takes voids) or said (the "p" one does not). The lottery hears of
// a sale only after its posting. Each case ends with the money check.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "counter/counter_payments.h"
#include "payments/card_dialog.h"
#include "payments/choose_form.h"
#include "payments/cobro1_form.h"
#include "payments/cobro_bal_form.h"
#include "payments/cobro_todas_form.h"
#include "tests/payments/support/gateway_stub.h"
#include "tests/payments/support/money_check.h"
#include "tests/payments/support/payment_shop.h"

namespace {

namespace fs = std::filesystem;
using payments::TCC_CpF;
using paytest::RowOf;

const std::string kStepFs(1, char(28));
const std::string kSwipe = "%B4000000000000000006^RIVERA/ANA^2601101000000?;4000000000000000006=2601101000000?\r";

std::string PApproval() {
  return "dc_transaction_id=T1" + kStepFs + "dc_approval_code=AP55" + kStepFs + "dc_response_code=00" + kStepFs +
         "dc_response_message=APPROVAL";
}
std::string PDecline() { return "dc_transaction_id=T9" + kStepFs + "dc_response_code=05" + kStepFs + "dc_response_message=DECLINED"; }
std::string MReply(const std::string& status) {
  return "<soap:Envelope><soap:Body><CreditTransactionResult>&lt;RStream&gt;&lt;CmdResponse&gt;&lt;CmdStatus&gt;" + status +
         "&lt;/CmdStatus&gt;&lt;TextResponse&gt;" + status +
         "&lt;/TextResponse&gt;&lt;/CmdResponse&gt;&lt;TranResponse&gt;&lt;AuthCode&gt;000123&lt;/AuthCode&gt;"
         "&lt;RefNo&gt;0457&lt;/RefNo&gt;&lt;AcqRefData&gt;aEb&lt;/AcqRefData&gt;"
         "&lt;/TranResponse&gt;&lt;/RStream&gt;</CreditTransactionResult></soap:Body></soap:Envelope>";
}
std::string LotteryOk() {
  return "<return><status>SUCCESS</status><ivuLoto><ivuLoto>AB12-CD34</ivuLoto></ivuLoto>"
         "<controlNumber>777</controlNumber><drawNumber>42</drawNumber><drawDate>2026-01-10</drawDate></return>";
}

enum class Where { Ticket, Deposit, Balance, Selected };
enum class Outcome { Approved, Declined, SwitchedToCash, Cancelled };
const char* Name(Where w) {
  switch (w) {
    case Where::Ticket: return "ticket payment";
    case Where::Deposit: return "deposit";
    case Where::Balance: return "balance payment";
    case Where::Selected: return "selected tickets";
  }
  return "";
}
const char* Name(Outcome o) {
  switch (o) {
    case Outcome::Approved: return "approved";
    case Outcome::Declined: return "declined";
    case Outcome::SwitchedToCash: return "approved, then cash";
    case Outcome::Cancelled: return "approved, then cancelled";
  }
  return "";
}

// The four things an operator does on any of the forms.
struct Steps {
  std::function<void()> Card, Cash, Post, Cancel;
  std::function<bool()> Open;
};

class CardStep : public paytest::CounterTest {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(work_.Path());
    std::ofstream(ini_) << "[CardGateway]\np=" << stub.Url() << "\nm=" << stub.Url() << "\ns=" << stub.Url()
                        << "\na=" << stub.Url()
                        << "\nNamespace=urn:test-gateway\nCaFile=" << stub.CaFile()
                        << "\n[IvuLoto]\nNamespace=urn:test-ivu\nCaFile=" << stub.CaFile() << "\n";
    settings.KalvoIni = ini_;
    settings.WSIDLab = settings.WSIDLab2 = "1";
    settings.LabMerchID = "M1";
    settings.LabPassw = "pw";
  }
  void TearDown() override {
    CounterTest::TearDown();
    fs::current_path(old_);
  }
  // Client 5551234 owes 50; tickets 1001 (20.00 and 1.40 tax) and 1002
  // (10.00 and 0.70) are open: the chooser hands two on to the form of
  // selected tickets (one alone goes to the ticket's payment).
  void OpenShop(bool flagB, const std::string& letter) {
    paytest::Shop shop =
        paytest::ShopOf({paytest::MakeTicket(1001, "20.00", "1.40"), paytest::MakeTicket(1002, "10.00", "0.70")}, "50");
    for (auto& [k, v] : shop.system) {
      if (k == "InvoiceLetter") v = letter;
      if (k == "Inv_Text9") v = flagB ? "..........b.............." : ".........................";
    }
    shop.Make(*owned);
    owned->With("CCMrchnt", {{{"LoginId", "login1"}, {"Athorization Code", "key1"}}});
    owned->With("PatCC");
    owned->With("CCLog");
    pos = &paytest::OpenCounter();
    pos->VariablesF = &settings;
    before = moneycheck::TakeMoneyBaseline(*owned);
  }
  // The shop open on gateway `letter`, its HTTPS stub answering the next
  // charge with `reply`, messages acknowledged, and the card dialog, when
  // it comes, given a swiped card and sent.
  void OpenShopForASwipedCard(const std::string& letter, const std::string& reply) {
    OpenShop(true, letter);
    settings.LabHttp = "LabHttp";
    stub.Reply(200, reply);
    h.dialogs.AcknowledgeMessages();
    h.driver.OnModal("TCC_CpF", [](ui::Form& form) {
      auto& d = dynamic_cast<TCC_CpF&>(form);
      d.Type(kSwipe);
      d.SpeedButton1.UserClick();
    });
  }
  // The four steps of the form shown as `where`.
  Steps StepsOf(Where where, ui::Form& form) {
    Steps s;
    if (where == Where::Ticket || where == Where::Deposit) {
      auto& p = dynamic_cast<payments::Tcobro1F&>(form);
      const bool deposit = where == Where::Deposit;
      s.Open = [&p] { return p.ModalResult() == 0; };
      s.Card = [&p, deposit] {
        if (deposit) p.ENpaid.Text = "10";
        p.wwDBCBPayM.SetFocus();
        p.wwDBCBPayM.UserSelect(payments::kVisa);
      };
      s.Cash = [&p] {
        p.wwDBCBPayM.SetFocus();
        p.wwDBCBPayM.UserSelect(payments::kCash);
      };
      s.Post = [this, &p, deposit] {
        if (deposit) h.dialogs.AnswerText("");  // no comment line
        (deposit ? p.BitBtnPrepago : p.BitBtn1).UserClick();
      };
      s.Cancel = [&p] { p.BitBtn4.UserClick(); };
    } else if (where == Where::Balance) {
      auto& f = dynamic_cast<payments::TcobroBalf&>(form);
      s.Open = [&f] { return f.ModalResult() == 0; };
      s.Card = [&f] {
        f.ENPaid.SetFocus();
        f.Type("15");
        f.Image8.UserClick();  // the Visa picture
      };
      s.Cash = [&f] {
        f.wwDBCBPayM.SetFocus();
        f.wwDBCBPayM.UserSelect(payments::kCash);
      };
      s.Post = [&f] { f.BitBtn1.UserClick(); };
      s.Cancel = [&f] { f.BitBtn4.UserClick(); };
    } else {
      auto& f = dynamic_cast<payments::TCobroTodasF&>(form);
      s.Open = [&f] { return f.ModalResult() == 0; };
      s.Card = [&f] {
        f.ENPaid.SetFocus();
        f.Image8.UserClick();  // the Visa picture
      };
      s.Cash = [&f] {
        f.wwDBCBPayM.SetFocus();
        f.wwDBCBPayM.UserSelect(payments::kCash);
      };
      s.Post = [&f] { f.BitBtn1.UserClick(); };
      s.Cancel = [&f] { f.BitBtn4.UserClick(); };
    }
    return s;
  }
  // Shows the form `where` as the counter does and runs `script` on it.
  void Show(Where where, const std::function<void(ui::Form&)>& script) {
    auto& pay = *paytest::ControllerOf<counter::TCounterPayments>(*pos);
    switch (where) {
      case Where::Ticket:
      case Where::Deposit:
        h.driver.OnModal("Tcobro1F", script);
        if (where == Where::Ticket) {
          paytest::TypeTicketNumber(*pos, 1001);
        } else {
          pos->wwDBEInvNum.SetFocus();
          pos->Type("1001");
          pay.SBPagoAd.UserClick();
        }
        break;
      case Where::Balance:
        h.driver.OnModal("TcobroBalf", script);
        app::OpenIfClosed(*pos->wwTBLPat);
        ASSERT_TRUE(pos->wwTBLPat->Locate("Num", kdb::TKDBVariant::Int64(5551234), 0));
        pay.SBPagoBClick(nullptr);
        break;
      case Where::Selected:
        h.driver.OnModal("TCobroTodasF", script);
        h.driver.OnModal("TChooseF", [](ui::Form& f) { dynamic_cast<payments::TChooseF&>(f).Cobra.UserClick(); });
        pos->wwDBECliNum.SetFocus();
        pos->Type("5551234");
        pos->wwDBEInvNum.SetFocus();
        pos->PressKey(ui::vk::Down);
        break;
    }
  }
  // Shows the form `where` and runs `script` with its steps.
  void Run(Where where, const std::function<void(Steps&)>& script) {
    Show(where, [&](ui::Form& f) {
      Steps s = StepsOf(where, f);
      script(s);
    });
  }
  // The stub's requests from the `from`th on: to the tax service, or to
  // the gateway.
  std::vector<cardtest::StubRequest> Requests(bool lottery, size_t from) {
    std::vector<cardtest::StubRequest> out;
    const auto all = stub.Requests();
    for (size_t i = from; i < all.size(); ++i)
      if ((all[i].Path == "/ivu") == lottery) out.push_back(all[i]);
    return out;
  }

  cardtest::GatewayStub stub;
  kdbtest::TempDir work_;
  fs::path old_;
  std::string ini_ = work_.File("Kalvo.ini");
  app::TVariablesStore settings;
  moneycheck::MoneyBaseline before;
};

TEST_F(CardStep, EveryFormTakesACardByOneRule) {
  const Where wheres[] = {Where::Ticket, Where::Deposit, Where::Balance, Where::Selected};
  const Outcome outcomes[] = {Outcome::Approved, Outcome::Declined, Outcome::SwitchedToCash, Outcome::Cancelled};
  struct Setting {
    bool flagB, service;
  } settingsTable[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const Setting& st : settingsTable)
    for (Where where : wheres)
      for (Outcome outcome : outcomes) {
        SCOPED_TRACE(std::string(Name(where)) + ", " + Name(outcome) + ", flag b " + (st.flagB ? "on" : "off") +
                     ", tax service " + (st.service ? "configured" : "not configured"));
        Fresh();
        // The "m" gateway takes voids, the "p" one does not: both are met.
        const std::string letter = st.service ? "p" : "m";
        OpenShop(st.flagB, letter);
        settings.LabHttp = st.service ? stub.Url() + "/ivu" : "LabHttp";
        const bool runs = st.flagB || st.service;
        const bool voids = letter == "m";
        const size_t sent = stub.Requests().size();
        const size_t saidBefore = h.dialogs.Texts().size();
        const bool approve = outcome != Outcome::Declined;
        stub.Reply(200, letter == "m" ? MReply(approve ? "Approved" : "Declined") : (approve ? PApproval() : PDecline()));
        stub.Reply(200, LotteryOk(), 0, "ivu");
        h.dialogs.AcknowledgeMessages();
        // The card dialog shows once for the card chosen, and once more at
        // the posting after a refusal; never where the dispatch stops.
        int dialogs = 0;
        const int showings = !runs ? 0 : outcome == Outcome::Declined ? 2 : 1;
        for (int i = 0; i < showings; ++i)
          h.driver.OnModal("TCC_CpF", [&](ui::Form& form) {
            auto& d = dynamic_cast<TCC_CpF&>(form);
            ++dialogs;
            d.Type(kSwipe);
            d.SpeedButton1.UserClick();
            if (d.ModalResult() == 0) d.BitBtn1.UserClick();  // "Cerrar" after a refusal
          });
        Run(where, [&](Steps& s) {
          s.Card();
          switch (outcome) {
            case Outcome::Approved: s.Post(); break;
            case Outcome::Declined:
              s.Post();
              if (s.Open()) s.Cancel();
              break;
            case Outcome::SwitchedToCash:
              s.Cash();
              s.Post();
              // A charge that could not be voided came back as the tender.
              if (s.Open()) s.Post();
              break;
            case Outcome::Cancelled: s.Cancel(); break;
          }
          EXPECT_FALSE(s.Open());
        });
        const std::vector<std::string> texts = h.dialogs.Texts();
        const std::vector<std::string> said(texts.begin() + long(saidBefore), texts.end());

        // What the journal holds.
        enum { None, ByCard, InCash } expected = None;
        if (!runs) {
          expected = outcome == Outcome::Cancelled ? None : outcome == Outcome::SwitchedToCash ? InCash : ByCard;
        } else {
          switch (outcome) {
            case Outcome::Approved: expected = ByCard; break;
            case Outcome::Declined: expected = None; break;
            case Outcome::SwitchedToCash: expected = voids ? InCash : ByCard; break;
            case Outcome::Cancelled: expected = None; break;
          }
        }
        const char* amount = where == Where::Deposit ? "10" : where == Where::Balance ? "15" : "21.4";
        const int invNum = where == Where::Balance ? payments::kBalanceInvNum : 1001;
        const auto row = RowOf(*owned, "trans", "InvNum", invNum, {"Pay", "Cash", "Card", "CardType"});
        const int rows = where == Where::Selected ? 2 : 1;  // one per ticket paid
        if (expected == None) {
          EXPECT_EQ(paytest::CountRows(*owned, "trans"), 0) << ::testing::PrintToString(said);
        } else {
          EXPECT_EQ(paytest::CountRows(*owned, "trans"), rows) << ::testing::PrintToString(said);
          EXPECT_EQ(row.count("Pay") ? row.at("Pay") : "", amount);
          if (expected == ByCard) {
            EXPECT_EQ(row.count("Card") ? row.at("Card") : "", amount);
            EXPECT_EQ(row.count("CardType") ? row.at("CardType") : "", "4");
          } else {
            EXPECT_EQ(row.count("Cash") ? row.at("Cash") : "", amount);
          }
        }

        // What the gateway and the operator were told.
        const auto charges = Requests(false, sent);
        const size_t asked = charges.size();
        if (!runs) {
          EXPECT_EQ(dialogs, 0) << "the shop's own terminal took the card";
          EXPECT_EQ(asked, 0u);
        } else {
          EXPECT_EQ(dialogs, showings);
          const bool unused = outcome == Outcome::SwitchedToCash || outcome == Outcome::Cancelled;
          bool voidSent = false;
          for (const auto& r : charges)
            if (r.Body.find("VoidSale") != std::string::npos) voidSent = true;
          EXPECT_EQ(voidSent, unused && voids);
          auto saidPart = [&](const std::string& part) {
            for (const std::string& t : said)
              if (t.find(part) != std::string::npos) return true;
            return false;
          };
          if (unused && voids) EXPECT_TRUE(saidPart("Se anulo el cargo")) << ::testing::PrintToString(said);
          if (outcome == Outcome::Cancelled && !voids) EXPECT_TRUE(saidPart("ATENCION")) << ::testing::PrintToString(said);
          if (outcome == Outcome::SwitchedToCash && !voids)
            EXPECT_TRUE(saidPart("no se pudo anular")) << ::testing::PrintToString(said);
          if (outcome == Outcome::Declined) EXPECT_TRUE(saidPart("Tarjeta no aprobada")) << ::testing::PrintToString(said);
        }

        // The tax service hears of a posted sale, after it is written; a
        // payment on balance sells nothing and keeps its unsent copy.
        const bool posted = expected != None;
        const bool lottery = st.service && posted && where != Where::Balance;
        EXPECT_EQ(Requests(true, sent).size(), lottery ? 1u : 0u);
        EXPECT_EQ(paytest::CountRows(*owned, "TransNI"), st.service && posted && !lottery ? rows : 0)
            << "a sale the service took keeps no unsent copy; one it did not hear of does";
        moneycheck::ExpectMoneyAddsUp(*owned, before);
      }
}

}  // namespace

namespace {

// "Cobro  F10" with -5 in the paid cell, by an operator of level 3 with
// flag 7 on: refused with the reason said, the form open, nothing posted;
// corrected, it posts. Cancel stays within reach with the amount there.
TEST_F(CardStep, ANegativePaymentIsRefusedWithItsReason) {
  paytest::Shop shop = paytest::ShopOf({paytest::MakeTicket(1001, "20.00", "1.40")});
  for (auto& [k, v] : shop.system)
    if (k == "Inv_Text9") v = "......7..................";
  shop.Make(*owned);
  pos = &paytest::OpenCounter("AA", 3);
  pos->VariablesF = &settings;
  h.dialogs.AcknowledgeMessages();
  const moneycheck::MoneyBaseline start = moneycheck::TakeMoneyBaseline(*owned);
  h.driver.OnModal("Tcobro1F", [&](ui::Form& form) {
    auto& p = dynamic_cast<payments::Tcobro1F&>(form);
    ASSERT_TRUE(p.ENpaid.Focused());
    p.Type("-5");
    p.BitBtn1.UserClick();
    EXPECT_EQ(p.ModalResult(), 0) << "the form stays open";
    ASSERT_FALSE(h.dialogs.Texts().empty());
    EXPECT_EQ(h.dialogs.Texts(), (std::vector<std::string>{"El pago no puede ser negativo: solo un operador de nivel 4 "
                                                           "o mas puede entregar dinero. Corrija el pago."}))
        << "said once";
    EXPECT_TRUE(p.ENpaid.Focused());
    EXPECT_EQ(paytest::CountRows(*owned, "trans"), 0);
    p.wwDBCBPayM.SetFocus();
    EXPECT_TRUE(p.ENpaid.Focused()) << "the amount is corrected first";
    EXPECT_EQ(h.dialogs.Texts().size(), 2u) << "and said again";
    p.Type("21.40");
    p.BitBtn1.UserClick();
  });
  paytest::TypeTicketNumber(*pos, 1001);
  EXPECT_EQ(RowOf(*owned, "trans", "InvNum", 1001, {"Pay"})["Pay"], "21.4");
  moneycheck::ExpectMoneyAddsUp(*owned, start);

  h.driver.OnModal("Tcobro1F", [&](ui::Form& form) {
    auto& p = dynamic_cast<payments::Tcobro1F&>(form);
    p.Type("-5");
    p.BitBtn4.SetFocus();
    EXPECT_TRUE(p.BitBtn4.Focused()) << "Cancel is always within reach";
    p.BitBtn4.UserClick();
  });
  paytest::Shop again = paytest::ShopOf({paytest::MakeTicket(1002, "10.00", "0.70")});
  kdb::TKDBTable& inv = owned->Open("inv");
  apptest::ShopData::Append(inv, paytest::TicketRow(again.tickets[0]));
  inv.Close();
  kdb::TKDBTable& hist = owned->Open("hist");
  apptest::ShopData::Append(hist, paytest::TicketRow(again.tickets[0]));
  hist.Close();
  paytest::TypeTicketNumber(*pos, 1002);
  EXPECT_EQ(paytest::CountRows(*owned, "trans"), 1);
}

// A posting that fails (the day row held by another workstation) is
// said and sends nothing to the tax service; let go, the same payment
// posts and only then is the sale sent.
TEST_F(CardStep, ThePostingFirstThenTheTaxService) {
  for (Where where : {Where::Ticket, Where::Selected}) {
    SCOPED_TRACE(Name(where));
    Fresh();
    paytest::Shop shop =
        paytest::ShopOf({paytest::MakeTicket(1001, "20.00", "1.40"), paytest::MakeTicket(1002, "10.00", "0.70")}, "50");
    shop.extra["day"] = {{{"Date", "2026-01-05"}}};
    shop.Make(*owned);
    pos = &paytest::OpenCounter();
    pos->VariablesF = &settings;
    settings.LabHttp = stub.Url() + "/ivu";
    stub.Reply(200, LotteryOk(), 0, "ivu");
    const size_t sent = stub.Requests().size();
    const moneycheck::MoneyBaseline start = moneycheck::TakeMoneyBaseline(*owned);
    h.dialogs.AcknowledgeMessages();
    Run(where, [&](Steps& s) {
      s.Cash();
      kdb::TKDBTable& day = owned->Open("day");
      day.First();
      day.Edit();  // another workstation is writing the day's figures
      s.Post();
      EXPECT_TRUE(s.Open()) << "nothing was written: the operator may try again";
      EXPECT_EQ(paytest::CountRows(*owned, "trans"), 0);
      EXPECT_EQ(paytest::CountRows(*owned, "TransNI"), 0);
      EXPECT_TRUE(Requests(true, sent).empty()) << "the tax service heard nothing of a sale not written";
      day.Cancel();
      day.Close();
      s.Post();
      EXPECT_FALSE(s.Open());
    });
    EXPECT_EQ(Requests(true, sent).size(), 1u);
    EXPECT_GE(paytest::CountRows(*owned, "trans"), 1);
    EXPECT_EQ(paytest::CountRows(*owned, "TransNI"), 0) << "sent: no copy kept";
    moneycheck::ExpectMoneyAddsUp(*owned, start);
  }
}

}  // namespace

namespace {

std::string MPartial(const std::string& authorised) {
  return "<soap:Envelope><soap:Body><CreditTransactionResult>&lt;RStream&gt;&lt;CmdResponse&gt;&lt;CmdStatus&gt;"
         "Approved&lt;/CmdStatus&gt;&lt;TextResponse&gt;AP*&lt;/TextResponse&gt;&lt;/CmdResponse&gt;&lt;TranResponse&gt;"
         "&lt;AuthCode&gt;000777&lt;/AuthCode&gt;&lt;RefNo&gt;0458&lt;/RefNo&gt;&lt;AcqRefData&gt;aEb&lt;/AcqRefData&gt;"
         "&lt;Amount&gt;&lt;Purchase&gt;40.00&lt;/Purchase&gt;&lt;Authorize&gt;" +
         authorised + "&lt;/Authorize&gt;&lt;/Amount&gt;&lt;/TranResponse&gt;&lt;/RStream&gt;</CreditTransactionResult>"
                      "</soap:Body></soap:Envelope>";
}

// The "m" gateway authorises 15.00 of a charge asked for more, the dialog
// having allowed a partial authorisation: the form posts 15.00 by card and
// says so, the rest stays owing (a delivered ticket's rest on the client's
// balance, a deposit simply smaller); left unposted, the void names 15.00.
TEST_F(CardStep, APartialAuthorisationPostsWhatWasAuthorised) {
  for (Where where : {Where::Ticket, Where::Deposit, Where::Selected})
    for (bool post : {true, false}) {
      SCOPED_TRACE(std::string(Name(where)) + (post ? ", posted" : ", cancelled"));
      Fresh();
      OpenShop(true, "m");
      settings.LabHttp = "LabHttp";
      const size_t sent = stub.Requests().size();
      const size_t saidBefore = h.dialogs.Texts().size();
      h.dialogs.AcknowledgeMessages();
      stub.Reply(200, where == Where::Deposit ? MPartial("6.00") : MPartial("15.00"));
      h.driver.OnModal("TCC_CpF", [&](ui::Form& form) {
        auto& d = dynamic_cast<TCC_CpF&>(form);
        d.Type(kSwipe);
        // The reader's keys leave partial authorisation off: the clerk
        // allows it again.
        d.CBPreauth.UserClick();
        d.CBPreauth.UserClick();
        ASSERT_TRUE(d.CBPreauth.Checked());
        d.SpeedButton1.UserClick();
      });
      Run(where, [&](Steps& s) {
        s.Card();
        if (post) s.Post();
        else {
          stub.Reply(200, MReply("Approved"));  // the void's answer
          s.Cancel();
        }
        EXPECT_FALSE(s.Open());
      });
      const auto charges = Requests(false, sent);
      ASSERT_FALSE(charges.empty());
      EXPECT_NE(charges[0].Body.find("&lt;PartialAuth&gt;Allow&lt;/PartialAuth&gt;"), std::string::npos)
          << charges[0].Body;
      const std::vector<std::string> texts = h.dialogs.Texts();
      bool told = false;
      for (size_t i = saidBefore; i < texts.size(); ++i)
        if (texts[i].find("Autorizacion parcial") != std::string::npos) told = true;
      EXPECT_TRUE(told) << ::testing::PrintToString(texts);
      const char* authorised = where == Where::Deposit ? "6" : "15";
      if (post) {
        const auto row = RowOf(*owned, "trans", "InvNum", 1001, {"Pay", "Card", "CardType", "Credit"});
        EXPECT_EQ(row.count("Card") ? row.at("Card") : "", authorised);
        EXPECT_EQ(row.count("Pay") ? row.at("Pay") : "", authorised);
        if (where == Where::Ticket) {
          EXPECT_EQ(row.at("Credit"), "6.4") << "21.40 less the 15.00 authorised stays owing";
          EXPECT_EQ(RowOf(*owned, "pat", "Num", 5551234, {"Balance"})["Balance"], "56.4");
        }
        if (where == Where::Deposit) EXPECT_EQ(RowOf(*owned, "inv", "Num", 1001, {"Deposit"})["Deposit"], "6");
        if (where == Where::Selected) {
          // 15.00 of 32.10: the first ticket takes it, the rest is owed.
          EXPECT_EQ(RowOf(*owned, "pat", "Num", 5551234, {"Balance"})["Balance"], "67.1");
        }
      } else {
        EXPECT_EQ(paytest::CountRows(*owned, "trans"), 0);
        ASSERT_EQ(charges.size(), 2u);
        EXPECT_NE(charges[1].Body.find("VoidSale"), std::string::npos);
        const std::string amount = where == Where::Deposit ? "6.00" : "15.00";
        EXPECT_NE(charges[1].Body.find("&gt;" + amount + "&lt;"), std::string::npos)
            << "the void names the amount charged: " << charges[1].Body;
      }
      moneycheck::ExpectMoneyAddsUp(*owned, before);
    }
}

// Of the gateways, only the "m" one takes a void request from the program
// (the others' formats have a sale and nothing else): an approval left
// unused there is never dropped in silence, the operator is told the
// charge stands, why it could not be voided, and what to do.
TEST_F(CardStep, WithoutAVoidRequestTheOperatorIsToldWhyAndWhatToDo) {
  struct Case {
    const char* letter;
    std::string approval;
  } cases[] = {{"p", PApproval()},
               {"s", std::string(1, '\x02') + "A" + std::string(66, '0')},
               {"", "<response><ResponseCode>1</ResponseCode><AuthCode>AP9</AuthCode><TransID>77</TransID></response>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("gateway \"") + c.letter + "\"");
    Fresh();
    OpenShopForASwipedCard(c.letter, c.approval);
    const size_t sent = stub.Requests().size();
    const size_t saidBefore = h.dialogs.Texts().size();
    Run(Where::Ticket, [&](Steps& s) {
      s.Card();
      s.Cancel();
      EXPECT_FALSE(s.Open());
    });
    EXPECT_EQ(Requests(false, sent).size(), 1u) << "no void request is made up for a gateway without one";
    const std::vector<std::string> texts = h.dialogs.Texts();
    std::string said;
    for (size_t i = saidBefore; i < texts.size(); ++i) said += texts[i] + "\n";
    EXPECT_NE(said.find("ATENCION: la tarjeta quedo cobrada"), std::string::npos) << said;
    EXPECT_NE(said.find("no acepta anulaciones desde el programa"), std::string::npos) << said;
    EXPECT_NE(said.find("anule el cargo en el terminal de tarjetas"), std::string::npos) << said;
    EXPECT_EQ(paytest::CountRows(*owned, "trans"), 0);
    moneycheck::ExpectMoneyAddsUp(*owned, before);
  }
}

}  // namespace

namespace {

// The paid cell as the clerk retypes it: focused, its text replaced.
void Retype(ui::CustomEdit& cell, ui::Form& form, const std::string& amount) {
  cell.SetFocus();
  cell.SelectAll();
  form.Type(amount);
}

struct AskedForm {
  ui::CustomEdit* paid = nullptr;
  ui::SpeedButton* visa = nullptr;
  std::function<void()> post;
  std::function<bool()> open;
};

AskedForm FormOf(ui::Form& f) {
  AskedForm a;
  if (auto* t = dynamic_cast<payments::Tcobro1F*>(&f)) {
    a.paid = &t->ENpaid;
    a.visa = &t->Image8;
    a.post = [t] { (t->BitBtnPrepago.Visible() ? t->BitBtnPrepago : t->BitBtn1).UserClick(); };
    a.open = [t] { return t->ModalResult() == 0; };
  } else if (auto* b = dynamic_cast<payments::TcobroBalf*>(&f)) {
    a.paid = &b->ENPaid;
    a.visa = &b->Image8;
    a.post = [b] { b->BitBtn1.UserClick(); };
    a.open = [b] { return b->ModalResult() == 0; };
  } else if (auto* s = dynamic_cast<payments::TCobroTodasF*>(&f)) {
    a.paid = &s->ENPaid;
    a.visa = &s->Image8;
    a.post = [s] { s->BitBtn1.UserClick(); };
    a.open = [s] { return s->ModalResult() == 0; };
  }
  return a;
}

std::string Said(const std::vector<std::string>& texts, size_t from) {
  std::string said;
  for (size_t i = from; i < texts.size(); ++i) said += texts[i] + "\n";
  return said;
}

// 50 typed in the paid cell and the Visa picture pressed at once: the
// picture takes no focus, so the cell is never left and its own check
// never runs. The card step holds the amount to what the form may take
// (the ticket's 21.40, the deposit's 21.40, the client's balance of 50, the
// two selected tickets' 32.10) before anything is asked: no request
// reaches the gateway, the clerk is told and corrects the amount, and the
// card is then charged for what is owed, posted, and the money adds up.
// Both a gateway that takes voids ("m") and one that does not ("p").
TEST_F(CardStep, ACardIsNeverAskedForMoreThanIsOwed) {
  struct Case {
    Where where;
    const char* typed;
    const char* owed;
    const char* posted;  // the journal's Card of ticket 1001 (or of the balance payment)
  } cases[] = {{Where::Ticket, "50", "21.40", "21.4"},
               {Where::Deposit, "50", "21.40", "21.4"},
               {Where::Balance, "60", "50.00", "50"},
               {Where::Selected, "50", "32.10", "21.4"}};
  for (const char* letter : {"m", "p"})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(Name(c.where)) + ", gateway \"" + letter + "\"");
      Fresh();
      OpenShop(true, letter);
      settings.LabHttp = "LabHttp";
      stub.Reply(200, std::string(letter) == "m" ? MReply("Approved") : PApproval());
      const size_t sent = stub.Requests().size();
      h.dialogs.AcknowledgeMessages();
      int dialogs = 0;
      h.driver.OnModal("TCC_CpF", [&](ui::Form& form) {
        auto& d = dynamic_cast<TCC_CpF&>(form);
        ++dialogs;
        d.Type(kSwipe);
        d.SpeedButton1.UserClick();
      });
      auto script = [&](ui::Form& form) {
        AskedForm f = FormOf(form);
        ASSERT_NE(f.paid, nullptr);
        Retype(*f.paid, form, c.typed);
        const size_t saidBefore = h.dialogs.Texts().size();
        f.visa->UserClick();  // the paid cell keeps the focus
        EXPECT_EQ(dialogs, 0) << "no card dialog for more than is owed";
        EXPECT_TRUE(Requests(false, sent).empty()) << "the gateway heard nothing";
        const std::string said = Said(h.dialogs.Texts(), saidBefore);
        EXPECT_NE(said.find("es mayor que lo que se debe (" + std::string(c.owed) + ")"), std::string::npos) << said;
        EXPECT_TRUE(f.paid->Focused()) << "back to the amount";
        EXPECT_TRUE(f.open());
        EXPECT_EQ(paytest::CountRows(*owned, "trans"), 0);
        Retype(*f.paid, form, c.owed);
        f.visa->UserClick();
        EXPECT_EQ(dialogs, 1);
        if (c.where == Where::Deposit) h.dialogs.AnswerText("");  // no comment line
        f.post();
        EXPECT_FALSE(f.open());
      };
      Show(c.where, script);
      const auto charges = Requests(false, sent);
      ASSERT_EQ(charges.size(), 1u) << "one charge, for what is owed";
      EXPECT_NE(charges[0].Body.find(c.owed), std::string::npos) << charges[0].Body;
      const int invNum = c.where == Where::Balance ? payments::kBalanceInvNum : 1001;
      EXPECT_EQ(RowOf(*owned, "trans", "InvNum", invNum, {"Card"})["Card"], c.posted);
      moneycheck::ExpectMoneyAddsUp(*owned, before);
    }
}

}  // namespace

namespace {

// No card is asked for an amount its posting would then refuse, whatever
// the rule: a deposit of 1.00 on a ticket with 1.40 of taxes (it used to
// be charged, then refused, and the charge left standing at Cancel), a
// negative deposit, a balance payment with a negative discount. The HTTPS
// stub hears no charge, the reason is said before anything is asked, no
// journal row is written, and Cancel has no standing charge to tell of.
TEST_F(CardStep, NoCardIsChargedForAnAmountThePostingWouldRefuse) {
  struct Case {
    Where where;
    const char* discount;  // "" none
    const char* typed;
    const char* reason;
  } cases[] = {{Where::Deposit, "", "1", "No Puede pagar menos que el total de Tax"},
               {Where::Deposit, "", "-5", "Un deposito no puede ser negativo"},
               {Where::Balance, "-5", "15", "El descuento no puede ser negativo"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Name(c.where)) + " " + c.typed);
    Fresh();
    OpenShop(true, "m");
    settings.LabHttp = "LabHttp";
    stub.Reply(200, MReply("Approved"));
    const size_t sent = stub.Requests().size();
    h.dialogs.AcknowledgeMessages();
    // No script for the card dialog: were it shown, the test would fail.
    Show(c.where, [&](ui::Form& form) {
      AskedForm f = FormOf(form);
      if (*c.discount) Retype(dynamic_cast<payments::TcobroBalf&>(form).ENDiscount, form, c.discount);
      Retype(*f.paid, form, c.typed);
      const size_t saidBefore = h.dialogs.Texts().size();
      f.visa->UserClick();
      const std::string said = Said(h.dialogs.Texts(), saidBefore);
      EXPECT_TRUE(Requests(false, sent).empty()) << "the gateway heard nothing";
      EXPECT_NE(said.find(c.reason), std::string::npos) << said;
      EXPECT_TRUE(f.paid->Focused()) << "back to the amount";
      EXPECT_EQ(paytest::CountRows(*owned, "trans"), 0);
      const size_t cancelBefore = h.dialogs.Texts().size();
      if (auto* t = dynamic_cast<payments::Tcobro1F*>(&form)) t->BitBtn4.UserClick();
      else dynamic_cast<payments::TcobroBalf&>(form).BitBtn4.UserClick();
      EXPECT_EQ(Said(h.dialogs.Texts(), cancelBefore).find("ATENCION"), std::string::npos);
    });
    EXPECT_TRUE(Requests(false, sent).empty());
    EXPECT_EQ(paytest::CountRows(*owned, "trans"), 0);
    moneycheck::ExpectMoneyAddsUp(*owned, before);
  }
}

// The "p" gateway takes no voids from the program. The card approved for
// what is owed, the clerk then posts a smaller amount: the charge cannot
// be voided, so the payment goes back to the card as charged, and the
// form shows that amount, so that the next "Cobro" posts the money taken
// (it did not: the cell kept the smaller amount and every press tried the
// void again, leaving only Cancel).
TEST_F(CardStep, AChargeThatCannotBeVoidedComesBackToBePosted) {
  struct Case {
    Where where;
    const char* charged;
    const char* posted;  // the journal's Card of ticket 1001 (or of the balance payment)
  } cases[] = {{Where::Ticket, "21.40", "21.4"}, {Where::Balance, "15.00", "15"}, {Where::Selected, "32.10", "21.4"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.where));
    Fresh();
    OpenShopForASwipedCard("p", PApproval());
    const size_t sent = stub.Requests().size();
    Show(c.where, [&](ui::Form& form) {
      AskedForm f = FormOf(form);
      ASSERT_NE(f.paid, nullptr);
      Retype(*f.paid, form, c.charged);
      f.visa->UserClick();
      Retype(*f.paid, form, "10");
      const size_t saidBefore = h.dialogs.Texts().size();
      f.post();
      const std::string said = Said(h.dialogs.Texts(), saidBefore);
      EXPECT_NE(said.find("El pago vuelve a la tarjeta cobrada por " + std::string(c.charged)), std::string::npos) << said;
      ASSERT_TRUE(f.open());
      EXPECT_EQ(payments::ParseMoney(f.paid->Text()), payments::ParseMoney(c.charged)) << "the charge's own amount";
      EXPECT_EQ(paytest::CountRows(*owned, "trans"), 0);
      f.post();  // the way out offered
      EXPECT_FALSE(f.open()) << Said(h.dialogs.Texts(), saidBefore);
    });
    EXPECT_EQ(Requests(false, sent).size(), 1u) << "charged once";
    const int invNum = c.where == Where::Balance ? payments::kBalanceInvNum : 1001;
    EXPECT_EQ(RowOf(*owned, "trans", "InvNum", invNum, {"Card"})["Card"], c.posted);
    moneycheck::ExpectMoneyAddsUp(*owned, before);
  }
}

}  // namespace

namespace {

// 99,999,999 handed over for a ticket of 21.40 (or the balance, or the two
// selected tickets) is no hand-over but a slip of the keys: the posting is
// refused with the reason, in the screen's language, the form stays open,
// nothing is written and the drawer stays shut; a real amount then posts.
TEST_F(CardStep, AnAmountHandedOverNoCounterTakesIsRefused) {
  struct Case {
    Where where;
    bool english;
  } cases[] = {{Where::Ticket, false}, {Where::Ticket, true}, {Where::Balance, false}, {Where::Selected, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Name(c.where)) + (c.english ? ", English screens" : ""));
    Fresh();
    OpenShop(false, "m");
    struct Screens {
      explicit Screens(bool english) {
        if (english) ui::App().localizer().SwitchToExt(ui::Localizer::kEnglish);
      }
      ~Screens() { ui::App().localizer().SwitchToExt(ui::Localizer::kNative); }
    } screens(c.english);
    h.dialogs.AcknowledgeMessages();
    Show(c.where, [&](ui::Form& form) {
      Steps s = StepsOf(c.where, form);
      s.Cash();
      ui::CustomEdit* handed = nullptr;
      if (auto* t = dynamic_cast<payments::Tcobro1F*>(&form)) handed = &t->wwDBEdit1;
      if (auto* b = dynamic_cast<payments::TcobroBalf*>(&form)) {
        b->ENPaid.SetFocus();
        b->Type("15");
        b->wwDBCBPayM.SetFocus();
        b->wwDBCBPayM.UserSelect(payments::kCash);
        handed = &b->wwDBEdit3;
      }
      if (auto* t = dynamic_cast<payments::TCobroTodasF*>(&form)) handed = &t->wwDBEdit1;
      ASSERT_NE(handed, nullptr);
      Retype(*handed, form, "99999999");
      const size_t saidBefore = h.dialogs.Texts().size();
      s.Post();
      const std::string said = Said(h.dialogs.Texts(), saidBefore);
      EXPECT_NE(said.find(c.english ? "The amount handed over (99999999.00) is not possible"
                                    : "La cantidad entregada (99999999.00) no es posible"),
                std::string::npos)
          << said;
      ASSERT_TRUE(s.Open());
      EXPECT_TRUE(handed->Focused()) << "back to the amount handed over";
      EXPECT_EQ(paytest::CountRows(*owned, "trans"), 0);
      EXPECT_EQ(paytest::CountRows(*owned, "day"), 0);
      Retype(*handed, form, "100");
      s.Post();
      EXPECT_FALSE(s.Open());
    });
    EXPECT_GE(paytest::CountRows(*owned, "trans"), 1);
    moneycheck::ExpectMoneyAddsUp(*owned, before);
  }
}

}  // namespace

namespace {

// -5 in the paid cell, "Cobro" pressed: money handed out by an operator who
// may (rank 5) is asked about first, then posts and adds up; a deposit of
// -5 is refused with its own reason (never the taxes'), before the comment
// box, at every press, and the form stays usable.
TEST_F(CardStep, APaymentOfMinusFiveEitherPostsOrSaysWhy) {
  for (Where where : {Where::Ticket, Where::Deposit}) {
    SCOPED_TRACE(Name(where));
    Fresh();
    OpenShop(false, "m");
    h.dialogs.AcknowledgeMessages();
    Show(where, [&](ui::Form& form) {
      AskedForm f = FormOf(form);
      Retype(*f.paid, form, "-5");
      if (where == Where::Deposit) {
        for (int press = 0; press < 2; ++press) {
          SCOPED_TRACE(press == 0 ? "first press" : "second press");
          const size_t saidBefore = h.dialogs.Texts().size();
          f.post();
          const std::string said = Said(h.dialogs.Texts(), saidBefore);
          EXPECT_NE(said.find("Un deposito no puede ser negativo"), std::string::npos) << said;
          EXPECT_EQ(said.find("Tax"), std::string::npos) << said;
          EXPECT_TRUE(f.open());
        }
        EXPECT_EQ(paytest::CountRows(*owned, "trans"), 0);
        dynamic_cast<payments::Tcobro1F&>(form).BitBtn4.UserClick();
      } else {
        h.dialogs.Answer(ui::mrYes);
        f.post();
        EXPECT_EQ(h.dialogs.Texts().at(h.dialogs.Texts().size() - 2), "Entregar 5.00 al cliente?");
        EXPECT_FALSE(f.open());
      }
    });
    if (where == Where::Ticket) {
      const auto row = RowOf(*owned, "trans", "InvNum", 1001, {"Pay", "Credit"});
      EXPECT_EQ(row.count("Pay") ? row.at("Pay") : "", "-5");
      EXPECT_EQ(row.count("Credit") ? row.at("Credit") : "", "26.4");
    }
    moneycheck::ExpectMoneyAddsUp(*owned, before);
  }
}

}  // namespace

namespace {

// The card charged for what is owed ("p": no voids from the program), the
// clerk goes back and types a discount: what is owed would fall below the
// money taken, and the charge could then be neither voided nor posted. The
// discount is refused with the reason and the charge posts.
TEST_F(CardStep, ADiscountAfterTheChargeLeavesItPostable) {
  struct Case {
    Where where;
    const char* charged;
    const char* posted;
  } cases[] = {{Where::Ticket, "21.40", "21.4"}, {Where::Balance, "50.00", "50"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.where));
    Fresh();
    OpenShopForASwipedCard("p", PApproval());
    Show(c.where, [&](ui::Form& form) {
      AskedForm f = FormOf(form);
      Retype(*f.paid, form, c.charged);
      f.visa->UserClick();
      auto* discount = dynamic_cast<ui::CustomEdit*>(form.FindComponent("ENDiscount"));
      ASSERT_NE(discount, nullptr);
      const size_t saidBefore = h.dialogs.Texts().size();
      Retype(*discount, form, "5");
      Retype(*f.paid, form, c.charged);  // leaves the discount
      const std::string said = Said(h.dialogs.Texts(), saidBefore);
      EXPECT_NE(said.find("La tarjeta ya fue cobrada"), std::string::npos) << said;
      EXPECT_EQ(payments::ParseMoney(discount->Text()), kdb::Currency()) << "the discount is not taken";
      f.post();
      EXPECT_FALSE(f.open()) << Said(h.dialogs.Texts(), saidBefore);
    });
    const int invNum = c.where == Where::Balance ? payments::kBalanceInvNum : 1001;
    EXPECT_EQ(RowOf(*owned, "trans", "InvNum", invNum, {"Card"})["Card"], c.posted);
    moneycheck::ExpectMoneyAddsUp(*owned, before);
  }
}

}  // namespace

namespace {

// The selection's halving ("% Calc") lowers the most the form may take:
// with a card already charged for the whole selection ("p": no voids from
// the program) it would leave the charge above it, neither voidable nor
// postable. Refused with the reason; the charge posts.
TEST_F(CardStep, TheSelectionsHalvingLeavesACardChargePostable) {
  OpenShopForASwipedCard("p", PApproval());
  h.driver.OnModal("TCobroTodasF", [&](ui::Form& form) {
    auto& f = dynamic_cast<payments::TCobroTodasF&>(form);
    ASSERT_TRUE(f.SBPrepperc.Visible());
    Retype(f.ENPaid, form, "32.10");
    f.Image8.UserClick();
    const size_t saidBefore = h.dialogs.Texts().size();
    f.SBPrepperc.UserClick();
    const std::string said = Said(h.dialogs.Texts(), saidBefore);
    EXPECT_NE(said.find("La tarjeta ya fue cobrada"), std::string::npos) << said;
    EXPECT_EQ(f.ENPaid.Text(), "32.10");
    f.BitBtn1.UserClick();
    EXPECT_NE(f.ModalResult(), 0) << Said(h.dialogs.Texts(), saidBefore);
  });
  h.driver.OnModal("TChooseF", [](ui::Form& form) {
    auto& f = dynamic_cast<payments::TChooseF&>(form);
    f.wwDBGSelect.UserClickCell(1, 0);  // ticket 1002 paid now, picked up later
    f.wwDBGSelect.UserClickCell(0, 3);  // the row change posts
    f.Cobra.UserClick();
  });
  pos->wwDBECliNum.SetFocus();
  pos->Type("5551234");
  pos->wwDBEInvNum.SetFocus();
  pos->PressKey(ui::vk::Down);
  EXPECT_EQ(stub.Requests().size(), 1u);
  EXPECT_EQ(RowOf(*owned, "trans", "InvNum", 1001, {"Card"})["Card"], "21.4");
  EXPECT_EQ(RowOf(*owned, "inv", "Num", 1002, {"Deposit"})["Deposit"], "10.7");
  moneycheck::ExpectMoneyAddsUp(*owned, before);
}

}  // namespace
