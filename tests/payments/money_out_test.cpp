// Money handed out of the drawer, one rule on every payment form, driven
// through the forms' controls: a refund hands out at most what it owes and
// a refund closed with nothing handed out is asked about; a typed minus is
// asked about ("Entregar X al cliente?") before anything moves, and refused
// where flag 7 and the rank refuse it, on the ticket's form and on the form
// of a client's selected tickets alike; the balance form and the deposit
// hand nothing out. A key that is no part of an amount is refused with a
// word; amounts show as money; each tender caption stands over its own
// picture. Each case that moves money ends with the money check.

#include <gtest/gtest.h>

#include "app/form_helpers.h"
#include "counter/counter_payments.h"
#include "payments/choose_form.h"
#include "payments/cobro1_form.h"
#include "payments/cobro_bal_form.h"
#include "payments/cobro_todas_form.h"
#include "tests/payments/support/money_check.h"
#include "tests/payments/support/payment_shop.h"

namespace {

using paytest::RowOf;

std::string SaidSince(const std::vector<std::string>& texts, size_t from) {
  std::string said;
  for (size_t i = from; i < texts.size(); ++i) said += texts[i] + "\n";
  return said;
}

class MoneyHandedOut : public paytest::CounterTest {
 protected:
  // Client 5551234; tickets as given; option flag 7 as asked; the counter
  // open at `rank`.
  void OpenShop(std::vector<paytest::Ticket> tickets, bool flag7, int rank, const char* balance = "0") {
    paytest::Shop shop = paytest::ShopOf(std::move(tickets), balance);
    for (auto& [k, v] : shop.system)
      if (k == "Inv_Text9") v = flag7 ? "......7.................." : ".........................";
    Open(shop, "AA", rank);
    before = moneycheck::TakeMoneyBaseline(*owned);
    h.dialogs.AcknowledgeMessages();
  }
  // Ticket `num` on its payment form; `script` drives it.
  void PayTicket(int num, const std::function<void(payments::Tcobro1F&)>& script) {
    h.driver.OnModal("Tcobro1F", [&](ui::Form& form) { script(dynamic_cast<payments::Tcobro1F&>(form)); });
    paytest::TypeTicketNumber(*pos, num);
  }
  // The paid cell emptied and `text` typed into it, key by key.
  static void Retype(ui::CustomEdit& cell, ui::Form& form, const std::string& text) {
    cell.SetFocus();
    cell.SelectAll();
    form.PressKey(ui::vk::Back);
    form.Type(text);
  }
  moneycheck::MoneyBaseline before;
};

// A refund of 10.00 with 0.70 of tax owes the client 10.70, at rank 1 with
// flag 7 off (the starter shop): 500.00 typed is refused with what the
// refund owes and nothing moves; a positive amount takes nothing in; 10.70
// is asked about and, answered "Si", handed out and booked. Answered "No",
// nothing is booked and the form stays open.
TEST_F(MoneyHandedOut, ARefundHandsOutWhatItOwesAndIsAskedFirst) {
  OpenShop({paytest::MakeTicket(1001, "-10.00", "-0.70")}, false, 1);
  PayTicket(1001, [&](payments::Tcobro1F& f) {
    EXPECT_EQ(f.ENpaid.Text(), "-10.70");
    for (const char* typed : {"-500", "5"}) {
      SCOPED_TRACE(typed);
      Retype(f.ENpaid, f, typed);
      const size_t said = h.dialogs.Texts().size();
      f.BitBtn1.UserClick();
      const std::string text = SaidSince(h.dialogs.Texts(), said);
      EXPECT_NE(text.find("devolucion"), std::string::npos) << text;
      EXPECT_NE(text.find("10.70"), std::string::npos) << text;
      EXPECT_EQ(f.ModalResult(), 0);
      EXPECT_EQ(paytest::CountRows(*owned, "trans"), 0);
    }
    Retype(f.ENpaid, f, "-10.70");
    h.dialogs.Answer(ui::mrNo);
    f.BitBtn1.UserClick();
    EXPECT_EQ(h.dialogs.Texts().back(), "Entregar 10.70 al cliente?");
    EXPECT_EQ(f.ModalResult(), 0) << "not handed out";
    EXPECT_EQ(paytest::CountRows(*owned, "trans"), 0);
    h.dialogs.Answer(ui::mrYes);
    f.BitBtn1.UserClick();
  });
  EXPECT_EQ(RowOf(*owned, "trans", "InvNum", 1001, {"Pay"})["Pay"], "-10.7");
  moneycheck::ExpectMoneyAddsUp(*owned, before);
}

// The same refund closed with nothing in the paid cell: asked first; "No"
// books nothing, "Si" books the refund as the shop always did (Pay 0).
TEST_F(MoneyHandedOut, ARefundClosedWithNothingHandedOutIsAskedAbout) {
  OpenShop({paytest::MakeTicket(1001, "-10.00", "-0.70")}, false, 1);
  PayTicket(1001, [&](payments::Tcobro1F& f) {
    Retype(f.ENpaid, f, "");
    h.dialogs.Answer(ui::mrNo);
    f.BitBtn1.UserClick();
    EXPECT_NE(h.dialogs.Texts().back().find("no se entrega nada"), std::string::npos) << h.dialogs.Texts().back();
    EXPECT_EQ(f.ModalResult(), 0);
    EXPECT_EQ(paytest::CountRows(*owned, "trans"), 0);
    h.dialogs.Answer(ui::mrYes);
    f.BitBtn1.UserClick();
  });
  EXPECT_EQ(RowOf(*owned, "trans", "InvNum", 1001, {"Pay"})["Pay"], "0");
  moneycheck::ExpectMoneyAddsUp(*owned, before);
}

// "-5" typed on a sale: on the ticket's form and on the form of the
// client's two selected tickets, refused at rank 1 with flag 7 on (nothing
// moves), asked about at rank 5 ("No": nothing moves, "Si": posted).
TEST_F(MoneyHandedOut, ATypedMinusIsRefusedOrAskedOnEveryForm) {
  struct Case {
    bool selected;
    int rank;
    bool refused;
  } cases[] = {{false, 1, true}, {false, 5, false}, {true, 1, true}, {true, 5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.selected ? "selected tickets" : "ticket") + ", rank " + std::to_string(c.rank));
    Fresh();
    OpenShop({paytest::MakeTicket(1001, "20.00", "1.40"), paytest::MakeTicket(1002, "10.00", "0.70")}, true, c.rank);
    auto script = [&](ui::Form& form, ui::CustomEdit& paid, ui::Control& post) {
      Retype(paid, form, "-5");
      const size_t said = h.dialogs.Texts().size();
      if (!c.refused) h.dialogs.Answer(ui::mrNo);
      post.UserClick();
      const std::string text = SaidSince(h.dialogs.Texts(), said);
      if (c.refused)
        EXPECT_NE(text.find("solo un operador de nivel 4"), std::string::npos) << text;
      else
        EXPECT_NE(text.find("Entregar 5.00 al cliente?"), std::string::npos) << text;
      EXPECT_EQ(form.ModalResult(), 0);
      EXPECT_EQ(paytest::CountRows(*owned, "trans"), 0) << "nothing moved";
      if (c.refused) {
        form.ModalResult = ui::mrCancel;
        return;
      }
      h.dialogs.Answer(ui::mrYes);
      Retype(paid, form, "-5");
      post.UserClick();
      EXPECT_NE(form.ModalResult(), 0);
    };
    if (!c.selected) {
      PayTicket(1001, [&](payments::Tcobro1F& f) { script(f, f.ENpaid, f.BitBtn1); });
    } else {
      h.driver.OnModal("TCobroTodasF", [&](ui::Form& form) {
        auto& f = dynamic_cast<payments::TCobroTodasF&>(form);
        script(f, f.ENPaid, f.BitBtn1);
      });
      h.driver.OnModal("TChooseF", [](ui::Form& f) { dynamic_cast<payments::TChooseF&>(f).Cobra.UserClick(); });
      pos->wwDBECliNum.SetFocus();
      pos->Type("5551234");
      pos->wwDBEInvNum.SetFocus();
      pos->PressKey(ui::vk::Down);
    }
    EXPECT_EQ(paytest::CountRows(*owned, "trans") > 0, !c.refused);
    moneycheck::ExpectMoneyAddsUp(*owned, before);
  }
}

// A deposit of -5: refused first, with its own reason (not the taxes'),
// before the comment box; the form is not left inert, so the next press
// with a real amount posts the deposit.
TEST_F(MoneyHandedOut, ANegativeDepositIsRefusedFirstAndNoPressIsLost) {
  OpenShop({paytest::MakeTicket(1001, "20.00", "0")}, false, 5);
  auto& pay = *paytest::ControllerOf<counter::TCounterPayments>(*pos);
  h.driver.OnModal("Tcobro1F", [&](ui::Form& form) {
    auto& f = dynamic_cast<payments::Tcobro1F&>(form);
    ASSERT_TRUE(f.BitBtnPrepago.Visible());
    Retype(f.ENpaid, f, "-5");
    const size_t said = h.dialogs.Texts().size();
    f.BitBtnPrepago.UserClick();  // no comment box is asked for: none is scripted
    const std::string text = SaidSince(h.dialogs.Texts(), said);
    EXPECT_NE(text.find("Un deposito no puede ser negativo"), std::string::npos) << text;
    EXPECT_EQ(text.find("Tax"), std::string::npos) << text;
    EXPECT_EQ(f.ModalResult(), 0);
    EXPECT_TRUE(f.ENpaid.Focused());
    Retype(f.ENpaid, f, "8");
    h.dialogs.AnswerText("");  // the comment box, now
    f.BitBtnPrepago.UserClick();
  });
  pos->wwDBEInvNum.SetFocus();
  pos->Type("1001");
  pay.SBPagoAd.UserClick();
  EXPECT_EQ(RowOf(*owned, "trans", "InvNum", 1001, {"Pay", "Type"}),
            (std::map<std::string, std::string>{{"Pay", "8"}, {"Type", "PP"}}));
  moneycheck::ExpectMoneyAddsUp(*owned, before);
}

// The balance form hands nothing out; "4a0" typed in an amount is never 40
// without a word; the amount without taxes shows as money.
TEST_F(MoneyHandedOut, AKeyThatIsNoPartOfAnAmountIsRefusedWithAWord) {
  OpenShop({paytest::MakeTicket(1001, "20.00", "1.40")}, false, 5, "50");
  h.driver.OnModal("TcobroBalf", [&](ui::Form& form) {
    auto& f = dynamic_cast<payments::TcobroBalf&>(form);
    for (const char* typed : {"4a0", "-7"}) {
      SCOPED_TRACE(typed);
      const size_t said = h.dialogs.Texts().size();
      Retype(f.ENPaid, f, typed);
      EXPECT_EQ(h.dialogs.Texts().size(), said + 1) << "one word for the refused key";
      EXPECT_NE(SaidSince(h.dialogs.Texts(), said).find(typed[0] == '-' ? "\"-\"" : "\"a\""), std::string::npos)
          << SaidSince(h.dialogs.Texts(), said);
    }
    Retype(f.ENPaid, f, "7.90");
    f.wwDBCBPayM.SetFocus();
    EXPECT_EQ(f.Edit1.Text(), "7.13") << "7.90 / 1.1075, as money";
    f.BitBtn4.UserClick();
  });
  app::OpenIfClosed(*pos->wwTBLPat);
  ASSERT_TRUE(pos->wwTBLPat->Locate("Num", kdb::TKDBVariant::Int64(5551234), 0));
  paytest::ControllerOf<counter::TCounterPayments>(*pos)->SBPagoBClick(nullptr);
  PayTicket(1001, [&](payments::Tcobro1F& f) {
    f.wwDBCBPayM.SetFocus();
    EXPECT_EQ(f.Edit5.Text(), "19.32") << "21.40 / 1.1075, as money";
    f.BitBtn4.UserClick();
  });
  EXPECT_EQ(paytest::CountRows(*owned, "trans"), 0);
}

// On the form of selected tickets each tender caption stands over the
// picture of its own tender, and books that tender.
TEST_F(MoneyHandedOut, EachTenderCaptionStandsOverItsOwnPicture) {
  OpenShop({paytest::MakeTicket(1001, "20.00", "1.40"), paytest::MakeTicket(1002, "10.00", "0.70")}, false, 5);
  h.driver.OnModal("TCobroTodasF", [&](ui::Form& form) {
    auto& f = dynamic_cast<payments::TCobroTodasF&>(form);
    struct Pair {
      ui::SpeedButton* caption;
      ui::SpeedButton* picture;
      int item;
    } pairs[] = {{&f.SBdollar, &f.Image7, payments::kCash},    {&f.SBdebit, &f.Image12, payments::kDebit},
                 {&f.SBamx, &f.Image9, payments::kAmex},       {&f.SBmc, &f.Image11, payments::kMasterCard},
                 {&f.SBVisa, &f.Image8, payments::kVisa},      {&f.SBChk, &f.Image10, payments::kCheck}};
    for (const Pair& p : pairs) {
      SCOPED_TRACE(p.caption->Caption());
      EXPECT_EQ(p.caption->Left(), p.picture->Left()) << "over " << p.picture->Caption();
      p.caption->UserClick();
      EXPECT_EQ(f.wwDBCBPayM.ItemIndex(), p.item);
    }
    f.BitBtn4.UserClick();
  });
  h.driver.OnModal("TChooseF", [](ui::Form& f) { dynamic_cast<payments::TChooseF&>(f).Cobra.UserClick(); });
  pos->wwDBECliNum.SetFocus();
  pos->Type("5551234");
  pos->wwDBEInvNum.SetFocus();
  pos->PressKey(ui::vk::Down);
}

}  // namespace
