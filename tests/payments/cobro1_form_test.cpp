// The payment form driven through its controls from the counter's pick-up:
// the amounts it opens with, the discount, the paid and handed-over cells,
// the quick tenders and coins, the three postings with the drawer and the
// receipt (a private CUPS scheduler printing to loopback), the refusals,
// and a picture of the form during a payment.

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <QClipboard>
#include <QGuiApplication>

#include "payments/cobro1_form.h"
#include "platform/ui/db_controls2.h"
#include "platform/devices/spooler.h"
#include "platform/qt/qt_bridge.h"
#include "platform/ui/clipboard.h"
#include "counter/counter_payments.h"
#include "tests/payments/support/money_check.h"
#include "tests/payments/support/payment_shop.h"
#include "tests/payments/support/pdf_text.h"
#include "tests/payments/support/screen_keys.h"
#include "tests/support/kdb_test_support.h"
#include "tests/support/picture_path.h"
#include "tests/platform/devices/support/private_cupsd.h"

namespace {

using kdb::Currency;
using paytest::RowOf;
using payments::Tcobro1F;

Currency M(const char* t) { return payments::ParseMoney(t); }
using MoneyCellOf = payments::MoneyCell Tcobro1F::*;

class PaymentForm : public paytest::CounterTest {
 protected:
  void Open(const paytest::Shop& shop, const std::string& oper = "AA", int rank = 5) {
    CounterTest::Open(shop, oper, rank);
  }
  // Types the number and leaves the field; `script` runs on the payment form.
  void Pickup(int num, std::function<void(Tcobro1F&)> script) {
    h.driver.OnModal("Tcobro1F", [script](ui::Form& f) { script(dynamic_cast<Tcobro1F&>(f)); });
    paytest::TypeTicketNumber(*pos, num);
  }
};

paytest::Shop TicketOf(const char* total, const char* tax1, const char* deposit = "0", const char* balance = "0") {
  paytest::Ticket t = paytest::MakeTicket(1001, total, tax1, deposit);
  t.Toti = 3;
  return paytest::ShopOf({t}, balance);
}

TEST_F(PaymentForm, ACashPaymentWithChangeDeliversTheTicket) {
  Open(TicketOf("20.00", "2.15"));
  h.dialogs.Answer(ui::mrOk);  // "Enter to continue"
  Pickup(1001, [](Tcobro1F& f) {
    EXPECT_EQ(f.ENTotal.Text(), "22.15");
    EXPECT_EQ(f.ENBalance.Text(), "22.15");
    EXPECT_EQ(f.ENpaid.Text(), "22.15");
    EXPECT_TRUE(f.ENpaid.Focused());
    f.PressKey(ui::vk::Return);  // to the pay method, whose list opens
    EXPECT_TRUE(f.wwDBCBPayM.Focused());
    EXPECT_TRUE(f.wwDBCBPayM.DroppedDown()) << "Enter alone would leave the clerk on a closed list";
    f.wwDBCBPayM.UserSelect(payments::kCash);
    EXPECT_TRUE(f.wwDBEdit1.Focused()) << "cash goes on to the amount handed over";
    f.Type("30");
    f.BitBtn1.SetFocus();
    EXPECT_EQ(f.ENChangeDue.Text(), "7.85");
    f.BitBtn1.UserClick();
  });
  EXPECT_EQ(pos->Label18.Caption(), "30.00");
  EXPECT_EQ(pos->Label19.Caption(), "7.85");
  EXPECT_TRUE(RowOf(data, "inv", "Num", 1001, {"Num"}).empty());
  auto trans = RowOf(data, "trans", "InvNum", 1001, {"Pay", "Cash", "Credit"});
  EXPECT_EQ(trans["Pay"], "22.15");
  EXPECT_EQ(trans["Cash"], "22.15");
  EXPECT_EQ(trans["Credit"], "0");
  EXPECT_EQ(RowOf(data, "hist", "Num", 1001, {"DateP"})["DateP"].substr(0, 10), "2026-01-05");
  EXPECT_TRUE(pos->wwDBEOperator.Focused());
  EXPECT_EQ(pos->wwTBLInv->State(), kdb::dsInsert) << "a blank ticket for the next client";
  EXPECT_EQ(pos->wwDBEInvNum.Text(), "");
}

// Less cash handed over than paid is refused before anything is posted.
TEST_F(PaymentForm, CashHandedOverBelowThePaymentIsAskedAgain) {
  Open(TicketOf("20.00", "2.15"));
  h.dialogs.AcknowledgeMessages();
  Pickup(1001, [&](Tcobro1F& f) {
    f.PressKey(ui::vk::Tab);
    f.wwDBCBPayM.UserSelect(payments::kCash);
    ui::UserReplaceText(f.wwDBEdit1, "20");
    f.BitBtn1.UserClick();
    EXPECT_TRUE(f.wwDBEdit1.Focused()) << "back to the amount handed over";
    EXPECT_TRUE(RowOf(data, "trans", "InvNum", 1001, {"Pay"}).empty()) << "nothing posted";
    ui::UserReplaceText(f.wwDBEdit1, "25");
    f.BitBtn1.UserClick();
  });
  ASSERT_FALSE(h.dialogs.Texts().empty());
  EXPECT_EQ(h.dialogs.Texts()[0], "El efectivo entregado es menor que el pago. Entre la cantidad entregada.");
  EXPECT_EQ(RowOf(data, "trans", "InvNum", 1001, {"Pay"})["Pay"], "22.15");
  EXPECT_EQ(pos->Label19.Caption(), "2.85");
}

// The pay-method pictures choose their method: cash goes on to the amount
// handed over; a cheque or a card to the posting button. Without flag b and
// a sales-tax service the shop's own terminal took the card: no card
// dialog, the card recorded as entered.
TEST_F(PaymentForm, ThePayMethodPicturesChooseTheirMethod) {
  struct Case {
    const char* picture;
    int method;
    const char* cash, *card;
  } cases[] = {{"Image7", payments::kCash, "22.15", "0"},
               {"Image10", payments::kCheck, "0", "22.15"},
               {"Image8", payments::kVisa, "0", "22.15"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    Fresh();
    Open(TicketOf("20.00", "2.15"));
    h.dialogs.AcknowledgeMessages();
    Pickup(1001, [&](Tcobro1F& f) {
      f.PressKey(ui::vk::Tab);
      auto* picture = dynamic_cast<ui::SpeedButton*>(f.FindComponent(c.picture));
      ASSERT_NE(picture, nullptr);
      picture->UserClick();
      EXPECT_EQ(f.wwDBCBPayM.ItemIndex(), c.method);
      if (c.method == payments::kCash) {
        EXPECT_TRUE(f.wwDBEdit1.Focused());
        EXPECT_FALSE(f.Panel1.Visible());
      } else {
        EXPECT_TRUE(f.BitBtn1.Focused());
        EXPECT_FALSE(f.SBEdit8.Visible());
      }
      f.BitBtn1.UserClick();
    });
    for (const std::string& shown : h.driver.ModalLog())
      EXPECT_NE(shown, "TCC_CpF") << "no card dialog where the shop's terminal takes cards";
    const auto trans = RowOf(*owned, "trans", "InvNum", 1001, {"Cash", "Card"});
    EXPECT_EQ(trans.at("Cash"), c.cash);
    EXPECT_EQ(trans.at("Card"), c.card);
  }
}

TEST_F(PaymentForm, TheAmountsItOpensWith) {
  // total, tax, deposit, client balance, due today (10% setting) -> total
  // shown, balance, paid, discount, change, subtotal.
  struct Case {
    const char* name;
    const char* total;
    const char* tax;
    const char* deposit;
    const char* balance;
    bool dueToday;
    const char* shownTotal;
    const char* shownBalance;
    const char* paid;
    const char* discount;
    const char* change;
    const char* subTotal;
  } cases[] = {
      {"plain", "20.00", "2.15", "0", "0", false, "22.15", "22.15", "22.15", "0.00", "", "20.00"},
      {"credit above the balance", "20.00", "2.15", "0", "-30", false, "22.15", "22.15", "0.00", "0.00", "", "20.00"},
      {"credit below the balance", "20.00", "2.15", "0", "-10", false, "22.15", "22.15", "12.15", "0.00", "", "20.00"},
      {"with a deposit", "20.00", "2.15", "5", "0", false, "17.15", "17.15", "17.15", "0.00", "", "15.00"},
      {"due today: 10% of 23.45 is 2.35", "23.45", "0", "0", "0", true, "23.45", "21.10", "21.10", "2.35", "", "23.45"},
      // A refund owes the client: its subtotal and balance are below 0
      // like its total, and the paid cell hands that out.
      {"refund", "-10.00", "-0.70", "0", "0", false, "-10.70", "-10.70", "-10.70", "0.00", "-10.70", "-10.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    apptest::ShopData& folder = Fresh();
    paytest::Shop shop = TicketOf(c.total, c.tax, c.deposit, c.balance);
    if (c.dueToday) shop.tickets[0].Ddate = "2026-01-05";
    shop.Make(folder);
    app::TVariablesStore settings;
    settings.LabelDiscByDD = "10";
    app::TPosF& w = paytest::OpenCounter();
    w.VariablesF = &settings;
    h.driver.OnModal("Tcobro1F", [&](ui::Form& form) {
      auto& f = dynamic_cast<Tcobro1F&>(form);
      EXPECT_EQ(f.ENTotal.Text(), c.shownTotal);
      EXPECT_EQ(f.ENBalance.Text(), c.shownBalance);
      EXPECT_EQ(f.ENpaid.Text(), c.paid);
      EXPECT_EQ(f.ENDiscount.Text(), c.discount);
      EXPECT_EQ(f.ENChangeDue.Text(), c.change);
      EXPECT_EQ(f.Edit4.Text(), c.subTotal);
      if (c.dueToday) {
        EXPECT_EQ(f.wwDBLookupCombo1.Text(), "99");
      }
      f.BitBtn4.UserClick();
    });
    paytest::TypeTicketNumber(w, 1001);
    EXPECT_EQ(w.justone, "C");
    ui::App().FreeForms();
  }
}

TEST_F(PaymentForm, QuickTendersForTheAmountPaid) {
  struct Case {
    const char* paid;
    const char* exact;
    const char* whole;
    const char* five;
    const char* ten;
  } cases[] = {{"7.25", "7.25", "8", "10", "20"}, {"9", "9", "9", "15", "20"}, {"44", "44", "44", "50", "60"},
               {"20", "20", "20", "25", "30"}, {"0.5", "0.5", "1", "5", "10"}};
  for (const Case& c : cases) {
    const payments::QuickTenders q = payments::QuickTendersFor(M(c.paid));
    EXPECT_EQ(q.Exact, M(c.exact)) << c.paid;
    EXPECT_EQ(q.Whole, M(c.whole)) << c.paid;
    EXPECT_EQ(q.Five, M(c.five)) << c.paid;
    EXPECT_EQ(q.Ten, M(c.ten)) << c.paid;
  }
  EXPECT_EQ(payments::DueDateDiscount(10, M("23.45")), M("2.35"));
  EXPECT_EQ(payments::DueDateDiscount(10, M("23.00")), M("2.30"));
}

TEST_F(PaymentForm, CoinsAndBillsBuildTheAmountHandedOver) {
  Open(TicketOf("20.00", "0"));
  Pickup(1001, [](Tcobro1F& f) {
    f.wwDBEdit1.SetFocus();
    EXPECT_EQ(f.wwDBEdit1.Text(), "20.00");
    f.SB25.UserClick();
    EXPECT_EQ(f.wwDBEdit1.Text(), "20.25") << "the first coin replaces the cents";
    f.SBten.UserClick();
    EXPECT_EQ(f.wwDBEdit1.Text(), "20.35");
    f.ENpaid.SetFocus();
    f.wwDBEdit1.SetFocus();
    EXPECT_EQ(f.wwDBEdit1.Text(), "20.00");
    f.SBfive.UserClick();
    EXPECT_EQ(f.wwDBEdit1.Text(), "20.05");
    // Bills: the first clears the cell, the next add.
    f.ENpaid.SetFocus();
    f.wwDBEdit1.SetFocus();
    f.Bill20.UserClick();
    f.Bill20.UserClick();
    EXPECT_EQ(f.wwDBEdit1.Text(), "40.00");
    EXPECT_EQ(f.ENChangeDue.Text(), "20.00");
    // A coin away from the handed-over cell does nothing.
    f.ENpaid.SetFocus();
    f.SB25.UserClick();
    EXPECT_EQ(f.ENpaid.Text(), "20.00");
    f.BitBtn4.UserClick();
  });
  EXPECT_EQ(paytest::CountRows(data, "trans"), 0);
  EXPECT_EQ(RowOf(data, "inv", "Num", 1001, {"Num"})["Num"], "1001") << "a cancel leaves the ticket open";
}

TEST_F(PaymentForm, MoreThanTheBalanceIsRefusedAndTheRestStaysOnAccount) {
  Open(TicketOf("20.00", "0"));
  h.dialogs.Answer(ui::mrOk);  // the warning
  h.dialogs.Answer(ui::mrOk);  // "Enter to continue"
  Pickup(1001, [](Tcobro1F& f) {
    f.Type("25");
    f.PressKey(ui::vk::Tab);
    EXPECT_TRUE(f.ENpaid.Focused()) << "back to the paid cell";
    f.ENpaid.Text = "";
    f.Type("12");
    f.PressKey(ui::vk::Tab);
    EXPECT_TRUE(f.wwDBCBPayM.Focused());
    f.BitBtn1.UserClick();
  });
  EXPECT_NE(h.dialogs.Texts()[0].find("Favor de entrar la cantidad a guardarse como pagada."), std::string::npos);
  EXPECT_EQ(RowOf(data, "trans", "InvNum", 1001, {"Credit"})["Credit"], "8");
  EXPECT_EQ(RowOf(data, "pat", "Num", 5551234, {"Balance"})["Balance"], "8");
}

// A click on the post button right after typing more than the balance: the
// click leaves the paid cell, whose warning comes up and takes the click,
// as on the screen; nothing is posted until the amount is corrected.
TEST_F(PaymentForm, TheWarningOfTheCellLeftTakesTheClickOnThePostButton) {
  Open(TicketOf("20.00", "0"));
  h.dialogs.Answer(ui::mrOk);  // the warning
  h.dialogs.Answer(ui::mrOk);  // "Enter to continue"
  Pickup(1001, [](Tcobro1F& f) {
    f.Type("25");
    f.BitBtn1.UserClick();
    EXPECT_TRUE(f.ENpaid.Focused()) << "back to the paid cell";
    EXPECT_EQ(f.ModalResult(), ui::mrNone) << "the click went past the warning";
    f.ENpaid.Text = "";
    f.Type("12");
    f.BitBtn1.UserClick();
  });
  EXPECT_NE(h.dialogs.Texts()[0].find("Favor de entrar la cantidad a guardarse como pagada."), std::string::npos);
  EXPECT_EQ(RowOf(data, "trans", "InvNum", 1001, {"Credit"})["Credit"], "8");
  EXPECT_EQ(RowOf(data, "pat", "Num", 5551234, {"Balance"})["Balance"], "8");
}

// Every way a ticket's money is taken at its own payment form, on a shop
// whose ticket was saved with its history copy: paid in full, paid in
// part, left on credit (paid 0), a deposit, a deposit and then the
// pick-up, a deposit taken from the client's credit. After each, the
// journal, the ticket, the client's balance and the day row agree, and
// the taxes are recorded once, where the day row counts them.
TEST_F(PaymentForm, EveryWayATicketIsPaidAddsUp) {
  struct Case {
    const char* what;
    const char* clientBalance;
    std::vector<std::pair<bool, const char*>> payments;  // (a deposit, amount), in order
    const char* owed;      // the client's balance after
    const char* dayTax1;   // the day row's Tax1 after
    bool open;             // the ticket is still open
    const char* deposit;   // its deposit, when open
  } cases[] = {
      {"paid in full", "0", {{false, "21.40"}}, "0", "1.4", false, ""},
      {"paid in part", "0", {{false, "12"}}, "9.4", "1.4", false, ""},
      {"left on credit", "0", {{false, "0"}}, "21.4", "1.4", false, ""},
      {"a deposit", "0", {{true, "10"}}, "0", "1.4", true, "10"},
      {"a second deposit", "0", {{true, "10"}, {true, "5"}}, "0", "1.4", true, "15"},
      {"a deposit, then the pick-up", "0", {{true, "10"}, {false, "11.40"}}, "0", "1.4", false, ""},
      {"a deposit, then the pick-up on credit", "0", {{true, "10"}, {false, "0"}}, "11.4", "1.4", false, ""},
      {"a deposit from the client's credit", "-30", {{true, "5"}}, "-13.6", "1.4", true, "21.4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    apptest::ShopData& folder = Fresh();
    TicketOf("20.00", "1.40", "0", c.clientBalance).Make(folder);
    app::TPosF& w = paytest::OpenCounter();
    auto& pay = *paytest::ControllerOf<counter::TCounterPayments>(w);
    const moneycheck::MoneyBaseline before = moneycheck::TakeMoneyBaseline(folder);
    h.dialogs.AcknowledgeMessages();
    for (const auto& [deposit, amount] : c.payments) {
      const std::string typed = amount;
      const bool useCredit = std::string(c.clientBalance) != "0";
      if (deposit && useCredit) h.dialogs.Answer(ui::mrYes);  // "Usar Balace del Cliente?"
      if (deposit) h.dialogs.AnswerText("");                  // no comment line
      h.driver.OnModal("Tcobro1F", [&, deposit = deposit](ui::Form& form) {
        auto& f = dynamic_cast<Tcobro1F&>(form);
        ui::UserReplaceText(f.ENpaid, typed);
        f.PressKey(ui::vk::Tab);
        f.wwDBCBPayM.UserSelect(payments::kCash);
        (deposit ? f.BitBtnPrepago : f.BitBtn1).UserClick();
        EXPECT_NE(f.ModalResult(), 0) << "posted";
      });
      if (deposit) {
        w.wwDBEInvNum.SetFocus();
        w.Type("1001");
        pay.SBPagoAd.UserClick();
      } else {
        paytest::TypeTicketNumber(w, 1001);
      }
      moneycheck::ExpectMoneyAddsUp(folder, before);
    }
    EXPECT_EQ(RowOf(folder, "pat", "Num", 5551234, {"Balance"})["Balance"], c.owed);
    kdb::TKDBTable& d = folder.Open("day");
    d.First();
    EXPECT_EQ(d.FieldByName("Tax1").AsString(), c.dayTax1);
    d.Close();
    const auto ticket = RowOf(folder, "inv", "Num", 1001, {"Deposit"});
    EXPECT_EQ(!ticket.empty(), c.open);
    if (c.open) EXPECT_EQ(ticket.at("Deposit"), c.deposit);
    ui::App().FreeForms();
  }
}

// The client's credit taken as the discount (the small button by the
// discount) is spent there once: the amount paid is the rest of the
// ticket, and the client's balance no longer holds that credit. A credit of
// 10.00 on a ticket of 22.15: 12.15 to pay, the balance back to 0.
TEST_F(PaymentForm, TheCreditTakenAsTheDiscountIsSpentOnce) {
  Open(TicketOf("20.00", "2.15", "0", "-10"));
  const moneycheck::MoneyBaseline before = moneycheck::TakeMoneyBaseline(data);
  h.dialogs.AcknowledgeMessages();
  Pickup(1001, [](Tcobro1F& f) {
    EXPECT_EQ(f.ENpaid.Text(), "12.15") << "the credit pays first";
    f.SpeedButton10.UserClick();
    EXPECT_TRUE(f.ENDiscount.Focused());
    EXPECT_EQ(f.ENDiscount.Text(), "10.00");
    f.PressKey(ui::vk::Tab);
    EXPECT_EQ(f.ENpaid.Text(), "12.15") << "the credit, now the discount, does not pay a second time";
    f.ENpaid.SetFocus();
    f.PressKey(ui::vk::Tab);
    f.wwDBCBPayM.UserSelect(payments::kCash);
    f.BitBtn1.UserClick();
  });
  const auto row = RowOf(data, "trans", "InvNum", 1001, {"Pay", "Disc", "Credit"});
  EXPECT_EQ(row.at("Pay"), "12.15");
  EXPECT_EQ(row.at("Disc"), "10");
  EXPECT_EQ(RowOf(data, "pat", "Num", 5551234, {"Balance"})["Balance"], "0") << "the credit is spent";
  moneycheck::ExpectMoneyAddsUp(data, before);
}

TEST_F(PaymentForm, APrepaymentBelowTheTaxesIsRefusedZeroIsTaken) {
  // (amount typed, refused)
  for (const auto& [amount, refused] : std::vector<std::pair<std::string, bool>>{{"1", true}, {"0", false}}) {
    SCOPED_TRACE(amount);
    apptest::ShopData& folder = Fresh();
    paytest::Shop shop = TicketOf("20.00", "2.50");
    shop.Make(folder);
    app::TPosF& w = paytest::OpenCounter();
    // The refusal comes before the comment box, which only a deposit
    // taken asks for.
    if (!refused) h.dialogs.AnswerText("");  // no comment line
    h.dialogs.Answer(ui::mrOk);  // the refusal, or "Enter to continue"
    if (refused) h.dialogs.Answer(ui::mrOk);  // the refusal said again
    h.driver.OnModal("Tcobro1F", [&](ui::Form& form) {
      auto& f = dynamic_cast<Tcobro1F&>(form);
      f.SpeedButton5.UserClick();
      EXPECT_TRUE(f.BitBtnPrepago.Visible());
      EXPECT_FALSE(f.BitBtn1.Visible());
      f.ENpaid.Text = amount;
      f.BitBtnPrepago.UserClick();
      if (refused) {
        EXPECT_EQ(f.ModalResult(), 0) << "the form stays open";
        f.BitBtnPrepago.UserClick();  // inert now, and says why again
        EXPECT_EQ(f.ModalResult(), 0);
        f.BitBtn4.UserClick();
      }
    });
    paytest::TypeTicketNumber(w, 1001);
    if (refused) {
      const std::vector<std::string> texts = h.dialogs.Texts();
      ASSERT_GE(texts.size(), 2u);
      for (size_t i = texts.size() - 2; i < texts.size(); ++i)
        EXPECT_EQ(texts[i], "No Puede pagar menos que el total de Tax. Escoja Cancel para continuar sin pagar");
      EXPECT_EQ(paytest::CountRows(folder, "trans"), 0);
    } else {
      EXPECT_EQ(RowOf(folder, "trans", "InvNum", 1001, {"Type"})["Type"], "PP");
      EXPECT_EQ(w.PrepaidAmnt, 0.0);
    }
    ui::App().FreeForms();
  }
}

TEST_F(PaymentForm, VoidNeedsRankFiveAndNoDeposit) {
  struct Case {
    int rank;
    const char* deposit;
    bool buttonShown;
    bool voided;
    int answer;  // to "Anular la factura 1001?" (0: not asked)
  } cases[] = {{5, "0", true, true, ui::mrYes},
               {5, "0", true, false, ui::mrNo},
               {5, "5", true, false, 0},
               {4, "0", false, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rank) + " " + std::to_string(c.answer));
    apptest::ShopData& folder = Fresh();
    TicketOf("20.00", "1.40", c.deposit).Make(folder);
    app::TPosF& w = paytest::OpenCounter("AA", c.rank);
    if (c.answer) h.dialogs.Answer(c.answer);
    if (c.buttonShown && !c.answer) h.dialogs.Answer(ui::mrOk);  // the refusal
    h.driver.OnModal("Tcobro1F", [&](ui::Form& form) {
      auto& f = dynamic_cast<Tcobro1F&>(form);
      EXPECT_EQ(f.SBVoid.Visible(), c.buttonShown);
      f.SBVoid.Click();  // even a hidden button asks for the rank again
      if (!c.voided) f.BitBtn4.UserClick();
    });
    paytest::TypeTicketNumber(w, 1001);
    EXPECT_EQ(w.VoidF, c.voided ? "V" : "");
    EXPECT_EQ(RowOf(folder, "inv", "Num", 1001, {"Num"}).empty(), c.voided);
    EXPECT_EQ(RowOf(folder, "trans", "InvNum", 1001, {"Type"})["Type"], c.voided ? "V" : "");
    if (c.buttonShown && !c.answer) {
      EXPECT_EQ(h.dialogs.Texts().back(), "Deposit >0 void prepayment first");
    }
    if (c.answer) {
      EXPECT_EQ(h.dialogs.Texts().back(), "Anular la factura 1001?");
    }
    ui::App().FreeForms();
  }
}

// The menu's keys move the focus: F9 to the amount handed over, F8 to the
// amount paid, F10 to the posting button that is visible.
TEST_F(PaymentForm, TheMenuKeysMoveToTheCells) {
  Open(TicketOf("20.00", "2.15"));
  int copies = 0;
  pos->SpeedButton33.OnClick = [&copies](ui::Component*) { ++copies; };  // no second program in a test
  Pickup(1001, [&](Tcobro1F& f) {
    f.SpeedButton33.UserClick();  // the window's own "Abre Nuevo Kalvo"
    f.SpeedButton7.UserClick();   // no action
    ASSERT_EQ(f.MainMenu1.Items().size(), 4u);
    f.PressKey(ui::vk::F9);
    EXPECT_TRUE(f.wwDBEdit1.Focused());
    f.PressKey(ui::vk::F8);
    EXPECT_TRUE(f.ENpaid.Focused());
    f.PressKey(ui::vk::F10);
    EXPECT_TRUE(f.BitBtn1.Focused());
    f.SpeedButton5.UserClick();  // prepayment mode
    f.PressKey(ui::vk::F8);
    f.PressKey(ui::vk::F10);
    EXPECT_TRUE(f.BitBtnPrepago.Focused());
    f.PressKey(ui::vk::F12);  // no action
    EXPECT_TRUE(f.BitBtnPrepago.Focused());
    f.BitBtn4.UserClick();
  });
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(paytest::CountRows(data, "trans"), 0);
}

// Flag 9 hides the slot until "Ver # Conv", which leaves an audit row that
// stays when the payment is then posted; without the flag the slot shows
// and the button is hidden.
TEST_F(PaymentForm, AHiddenSlotIsRevealedWithAnAuditRow) {
  for (bool hidden : {true, false}) {
    SCOPED_TRACE(hidden);
    apptest::ShopData& folder = Fresh();
    paytest::Shop shop = TicketOf("20.00", "2.15");
    shop.tickets[0].Conv = "00123";
    if (hidden)
      for (auto& [k, v] : shop.system)
        if (k == "Inv_Text9") v = "........9................";
    shop.Make(folder);
    folder.With("ConvVw");
    app::TPosF& w = paytest::OpenCounter();
    h.dialogs.Answer(ui::mrOk);  // "Enter to continue"
    h.driver.OnModal("Tcobro1F", [&](ui::Form& form) {
      auto& f = dynamic_cast<Tcobro1F&>(form);
      EXPECT_EQ(f.wwDBEdit2.Text(), "00123");
      EXPECT_EQ(f.SBShowCnv.Visible(), hidden);
      if (hidden) {
        EXPECT_EQ(f.wwDBEdit2.Font.Color(), ui::clWhite) << "written in the colour of the edit";
        f.SBShowCnv.UserClick();
      }
      EXPECT_EQ(f.wwDBEdit2.Font.Color(), ui::clBlack);
      f.BitBtn1.UserClick();
    });
    paytest::TypeTicketNumber(w, 1001);
    EXPECT_EQ(paytest::CountRows(folder, "trans"), 1);
    EXPECT_EQ(paytest::CountRows(folder, "ConvVw"), hidden ? 1 : 0);
    if (hidden)
      EXPECT_EQ(RowOf(folder, "ConvVw", "Pat", 5551234, {"Oper", "Pat"}),
                (std::map<std::string, std::string>{{"Oper", "AA"}, {"Pat", "5551234"}}));
    ui::App().FreeForms();
  }
}

// "Token Trj Cred" shows for a client whose card the gateway keeps
// (statement "T") and chooses the card-present tender.
TEST_F(PaymentForm, TheTokenButtonIsForTokenClientsAndChoosesTheCard) {
  for (const char* statement : {"T", ""}) {
    SCOPED_TRACE(statement);
    apptest::ShopData& folder = Fresh();
    paytest::ShopOf({paytest::MakeTicket(1001, "20.00", "2.15")}, "0", statement).Make(folder);
    app::TPosF& w = paytest::OpenCounter();
    // Without flag b and a sales-tax service no card dialog opens: an
    // unscripted one would be left open and fail the test.
    h.driver.OnModal("Tcobro1F", [&](ui::Form& form) {
      auto& f = dynamic_cast<Tcobro1F&>(form);
      EXPECT_EQ(f.SBToken.Visible(), *statement == 'T');
      if (f.SBToken.Visible()) {
        f.SBToken.UserClick();
        EXPECT_EQ(f.wwDBCBPayM.ItemIndex(), payments::kCardPresent1);
      }
      f.BitBtn4.UserClick();
    });
    paytest::TypeTicketNumber(w, 1001);
    EXPECT_EQ(paytest::CountRows(folder, "trans"), 0);
    ui::App().FreeForms();
  }
}

// The touch keyboard types into the focused cell; the small button beside
// the paid cell puts its amount on the clipboard; the picture button shows
// its picture.
TEST_F(PaymentForm, TouchKeysClipboardAndPictureButtons) {
  Open(TicketOf("20.00", "2.15"));
  Pickup(1001, [](Tcobro1F& f) {
    ASSERT_TRUE(f.ENpaid.Focused());
    for (char32_t k : {U'1', U'2', U'.', U'5', U'0'}) f.Keyboard1.KeyOf(k)->UserClick();
    EXPECT_EQ(f.ENpaid.Text(), "12.50") << "the keys replaced the selected amount";
    f.Keyboard1.KeyOf('\b')->UserClick();
    EXPECT_EQ(f.ENpaid.Text(), "12.5");
    EXPECT_TRUE(f.ENpaid.Focused()) << "a key never takes the focus";
    ui::TheClipboard().SetText("nothing yet");
    f.SpeedButton3.UserClick();
    EXPECT_EQ(ui::TheClipboard().Text(), "12.5");
    // Through the Qt bridge the same button reaches the desktop's clipboard.
    auto kept = ui::SetClipboard(ui::qt::MakeClipboard());
    QGuiApplication::clipboard()->setText("nothing yet");
    f.SpeedButton3.UserClick();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "12.5");
    ui::SetClipboard(std::move(kept));
    EXPECT_FALSE(f.Image16.Visible());
    f.SpeedButton11.UserClick();
    EXPECT_TRUE(f.Image16.Visible());
    f.BitBtn4.UserClick();
  });
}

// On the screen, a cell entered by its key (F8, F9), by a click or by the
// form itself holds its amount selected, so that what is typed replaces
// it: 30 typed after F9 is 30 handed over, never "22.1530".
TEST_F(PaymentForm, TypingOnScreenReplacesTheAmountOfACellEntered) {
  ui::qt::EnsureApplication();
  Open(TicketOf("20.00", "2.15"));
  h.dialogs.Answer(ui::mrOk);  // "Enter to continue"
  Pickup(1001, [&](Tcobro1F& f) {
    ui::qt::WindowOf(f);
    f.PressKey(ui::vk::F9);
    ASSERT_TRUE(f.wwDBEdit1.Focused());
    paytest::TypeOnScreen(f.wwDBEdit1, "30");
    EXPECT_EQ(f.wwDBEdit1.Text(), "30");
    f.PressKey(ui::vk::F8);
    paytest::TypeOnScreen(f.ENpaid, "12");
    EXPECT_EQ(f.ENpaid.Text(), "12");
    f.PressKey(ui::vk::F9);
    paytest::TypeOnScreen(f.wwDBEdit1, "20");
    f.PressKey(ui::vk::F10);
    ASSERT_TRUE(f.BitBtn1.Focused());
    EXPECT_EQ(f.ENChangeDue.Text(), "8.00");
    f.BitBtn1.UserClick();
  });
  const auto trans = RowOf(data, "trans", "InvNum", 1001, {"Pay", "Credit"});
  EXPECT_EQ(trans.at("Pay"), "12");
  EXPECT_EQ(trans.at("Credit"), "10.15");
  EXPECT_EQ(pos->Label19.Caption(), "8.00") << "the change handed back";
}

// Each amount cell takes what its picture allows, typed on the screen:
// digits and at most two decimals; a minus leads the paid amount (a
// return) and the discount (a credit), never the amount handed over. Each
// key refused is said ("1a2" never silently becomes 12).
TEST_F(PaymentForm, TheAmountCellsTakeOnlyWhatTheirPicturesAllow) {
  ui::qt::EnsureApplication();
  Open(TicketOf("20.00", "2.15"));
  h.dialogs.AcknowledgeMessages();
  Pickup(1001, [&](Tcobro1F& f) {
    ui::qt::WindowOf(f);
    struct Case {
      MoneyCellOf cell;
      const char* typed;
      const char* kept;
    } cases[] = {{&Tcobro1F::ENpaid, "12.345", "12.34"},  {&Tcobro1F::ENpaid, "-5", "-5"},
                 {&Tcobro1F::ENpaid, "1a2.5x", "12.5"},   {&Tcobro1F::ENpaid, "3-", "3"}, {&Tcobro1F::ENpaid, "--5", "-5"},
                 {&Tcobro1F::ENDiscount, "-3.5.1", "-3.51"}, {&Tcobro1F::ENDiscount, "--2", "-2"},
                 {&Tcobro1F::wwDBEdit1, "-20.999", "20.99"}, {&Tcobro1F::wwDBEdit1, "7..5", "7.5"}};
    for (const Case& c : cases) {
      payments::MoneyCell& cell = f.*c.cell;
      SCOPED_TRACE(cell.Name() + " " + c.typed);
      cell.SetFocus();
      cell.SelectAll();
      const size_t said = h.dialogs.Texts().size();
      paytest::TypeOnScreen(cell, c.typed);
      EXPECT_EQ(cell.Text(), c.kept);
      EXPECT_EQ(h.dialogs.Texts().size() - said, std::string(c.typed).size() - std::string(c.kept).size())
          << "one word for each key refused";
    }
    // A pasted text that could never be an amount is refused whole.
    f.wwDBEdit1.Text = "4";
    EXPECT_FALSE(f.wwDBEdit1.UserSetText("4,5"));
    EXPECT_EQ(f.wwDBEdit1.Text(), "4");
    f.BitBtn4.UserClick();
  });
  EXPECT_EQ(paytest::CountRows(data, "trans"), 0);
}

// Shops that give out lots of tags: the form's caption is the ticket's tag
// colour and lot, and the tag count follows the deposit question whatever
// its answer, so a ticket saved without a deposit still gets its tags.
TEST_F(PaymentForm, LotShopsSeeTheLotAndCountTagsAfterTheDepositQuestion) {
  paytest::Shop shop = TicketOf("20.00", "2.15");
  shop.system.push_back({"TagSubrutine", "P"});
  shop.extra["Tag"] = {{{"InvNum", "1001"}, {"TagNum", "4"}, {"Color", "R"}, {"LotNum", "4"}}};
  Open(shop);
  h.dialogs.AcknowledgeMessages();
  int counted = 0;
  h.driver.OnModal("TLot4F", [&](ui::Form& f) {
    ++counted;
    f.ModalResult = ui::mrCancel;
  });
  pos->justone2 = "P";  // a deposit asked for
  Pickup(1001, [](Tcobro1F& f) {
    EXPECT_EQ(f.Caption(), "R-4");
    EXPECT_TRUE(f.BitBtnPrepago.Visible());
    f.BitBtn4.UserClick();
  });
  EXPECT_EQ(counted, 1) << "the tag count after a cancelled deposit";
  EXPECT_TRUE(RowOf(data, "trans", "InvNum", 1001, {"Pay"}).empty());
}

class PaymentDevices : public PaymentForm {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cupsd.AddRawQueue("Caja", drawer.Port()));
    ASSERT_TRUE(cupsd.AddRawQueue("Recibos", receipts.Port()));
    devices::SetSpooler(std::make_unique<devices::CupsSpooler>(cupsd.Socket()));
    settings.CashDrawerPrinter = "Caja";
    settings.InvoicePrinter = "Recibos";
    settings.WSIDLab = "1";
  }
  void TearDown() override {
    devices::SetSpooler(nullptr);
    PaymentForm::TearDown();
  }
  devtest::PrivateCupsd cupsd;
  devtest::RawPrinterListener drawer, receipts;
  app::TVariablesStore settings;
};

TEST_F(PaymentDevices, TheDrawerOpensAndTheReceiptPrintsAfterThePayment) {
  paytest::Shop shop = TicketOf("20.00", "2.15");
  shop.system.push_back({"CashDrawer", "1"});
  for (auto& [k, v] : shop.system)
    if (k == "CashDrawer") v = "1";
  Open(shop);
  pos->VariablesF = &settings;
  h.dialogs.Answer(ui::mrOk);
  const std::string picture = kalvotest::PicturePath("payment_form.png");
  Pickup(1001, [&](Tcobro1F& f) {
    f.RadioGroup2.UserSelect(1);  // print a receipt
    f.PressKey(ui::vk::Tab);
    f.wwDBCBPayM.UserSelect(payments::kCash);
    f.Type("40");
    f.BitBtn1.SetFocus();
    ui::qt::SaveFormImage(f, picture);
    f.BitBtn1.UserClick();
  });
  EXPECT_TRUE(std::filesystem::exists(picture));
  ASSERT_EQ(drawer.WaitForJobs(1).size(), 1u);
  EXPECT_EQ(drawer.Jobs()[0].size(), 5u) << "one drawer kick";
  ASSERT_EQ(receipts.WaitForJobs(1).size(), 1u);
  // The receipt's layout, with the date and the client.
  kdbtest::TempDir dir;
  std::ofstream(dir.File("receipt.pdf"), std::ios::binary) << receipts.Jobs()[0];
  const std::string receipt = paytest::PdfText(dir.File("receipt.pdf"));
  for (const char* text : {"Recibo", "Tintoreria Sol", "Fecha 05/01/2026", "Num Fac 1001", "Cliente 5551234",
                           "Pagado 22.15", "Entregado 40.00", "Cambio 17.85", "Empleado AA"})
    EXPECT_NE(receipt.find(text), std::string::npos) << text << " in\n" << receipt;
  // One slip: the change on the same page as the rest (each page ends in a
  // form feed). Kept under the build folder to be looked at.
  EXPECT_EQ(std::count(receipt.begin(), receipt.end(), '\f'), 1) << receipt;
  std::ofstream(kalvotest::PicturePath("payment_receipt.pdf"), std::ios::binary) << receipts.Jobs()[0];
}

// A receipt printer that is gone: the payment stays written and the
// operator is told, in the screen's language, which printer and why.
TEST_F(PaymentDevices, AReceiptOnAPrinterThatIsGoneIsToldAndThePaymentStands) {
  Open(TicketOf("20.00", "2.15"));
  settings.InvoicePrinter = "Muerta";
  pos->VariablesF = &settings;
  h.dialogs.AcknowledgeMessages();
  Pickup(1001, [&](Tcobro1F& f) {
    f.RadioGroup2.UserSelect(1);
    f.PressKey(ui::vk::F10);
    f.BitBtn1.UserClick();
  });
  EXPECT_EQ(RowOf(data, "trans", "InvNum", 1001, {"Pay"})["Pay"], "22.15");
  const std::vector<std::string>& told = h.dialogs.Texts();
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told[0],
            "No se imprimio el recibo del pago de la factura 1001 en la impresora \"Muerta\": la impresora no existe "
            "o no responde. El pago quedo registrado.");
}

TEST_F(PaymentDevices, NoDrawerForACentOrCodeN) {
  struct Case {
    const char* code;
    const char* total;
  } cases[] = {{"N", "20.00"}, {"1", "0.01"}};
  for (const Case& c : cases) {
    apptest::ShopData& folder = Fresh();
    paytest::Shop shop = TicketOf(c.total, "0");
    for (auto& [k, v] : shop.system)
      if (k == "CashDrawer") v = c.code;
    shop.Make(folder);
    app::TPosF& w = paytest::OpenCounter();
    w.VariablesF = &settings;
    h.dialogs.Answer(ui::mrOk);
    h.driver.OnModal("Tcobro1F", [](ui::Form& form) { dynamic_cast<Tcobro1F&>(form).BitBtn1.UserClick(); });
    paytest::TypeTicketNumber(w, 1001);
    EXPECT_EQ(paytest::CountRows(folder, "trans"), 1);
    ui::App().FreeForms();
  }
  usleep(500000);
  EXPECT_TRUE(drawer.Jobs().empty());
}

// "Imprime #Conv": the ticket's number and slot on the invoice printer.
TEST_F(PaymentDevices, TheSlotLabelPrintsOnTheInvoicePrinter) {
  paytest::Shop shop = TicketOf("20.00", "2.15");
  shop.tickets[0].Conv = "00123";
  Open(shop);
  pos->VariablesF = &settings;
  Pickup(1001, [&](Tcobro1F& f) {
    f.SpeedButton4.UserClick();
    f.BitBtn4.UserClick();
  });
  const std::vector<std::string> jobs = receipts.WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  kdbtest::TempDir dir;
  const std::string pdf = dir.File("label.pdf");
  std::ofstream(pdf, std::ios::binary) << jobs[0];
  const std::string text = paytest::PdfText(pdf);
  EXPECT_NE(text.find("1001"), std::string::npos) << text;
  EXPECT_NE(text.find("00123"), std::string::npos) << text;
}

}  // namespace
