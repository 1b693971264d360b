// Paying a client's marked tickets at once: the chooser hands the marks and
// amounts to the payment form, which is driven through its controls; the
// journal rows ticket by ticket, the deposits, the client's balance, the
// day row and the tickets left open are checked.

#include <gtest/gtest.h>

#include "payments/card_dialog.h"
#include "payments/choose_form.h"
#include "payments/cobro_todas_form.h"
#include "platform/devices/spooler.h"
#include "platform/qt/qt_bridge.h"
#include "tests/payments/support/money_check.h"
#include "tests/payments/support/payment_shop.h"
#include "tests/payments/support/screen_keys.h"
#include "tests/platform/devices/support/private_cupsd.h"

namespace {

using paytest::RowOf;
using payments::TChooseF;
using payments::TCobroTodasF;

paytest::Ticket T(int num, const char* total, const char* tax1) {
  paytest::Ticket t = paytest::MakeTicket(num, total, tax1);
  t.Toti = 2;
  t.Route = "R1";
  return t;
}

class MarkedTickets : public paytest::CounterTest {
 protected:
  void OpenWith(std::vector<paytest::Ticket> tickets, const char* balance = "0") {
    Open(paytest::ShopOf(std::move(tickets), balance));
    PrintersTakeEverything();  // a prepaid ticket asks for the receipt
    pos->VariablesF = &settings;
    settings.WSIDLab = "2";
    pos->wwDBECliNum.SetFocus();
    pos->Type("5551234");
    pos->wwDBEInvNum.SetFocus();
  }
  // The chooser opens (Down in the empty ticket field); `choose` sets the
  // marks, then "Cobra" hands over to the payment form run by `pay`.
  void Collect(std::function<void(TChooseF&)> choose, std::function<void(TCobroTodasF&)> pay) {
    h.driver.OnModal("TCobroTodasF", [pay](ui::Form& f) { pay(dynamic_cast<TCobroTodasF&>(f)); });
    h.driver.OnModal("TChooseF", [choose](ui::Form& f) {
      auto& c = dynamic_cast<TChooseF&>(f);
      choose(c);
      c.Cobra.UserClick();
    });
    pos->PressKey(ui::vk::Down);
  }
  std::map<std::string, std::string> Journal(int invNum) {
    return RowOf(data, "trans", "InvNum", invNum, {"Pay", "Credit", "Cash", "Card", "CardType", "Type", "Tax1", "Pat"});
  }
  std::map<std::string, std::string> Day(const std::vector<std::string>& fields) {
    kdb::TKDBTable& d = data.Open("day");
    std::map<std::string, std::string> out;
    for (d.First(); !d.Eof(); d.Next())
      if (d.FieldByName("Date").AsString() == "2026-01-05")
        for (const auto& f : fields) out[f] = d.FieldByName(f).AsString();
    d.Close();
    return out;
  }
  app::TVariablesStore settings;
};

// On the screen, the amount handed over typed into its cell replaces the
// amount selected on entering it, so the change shown is the real change.
TEST_F(MarkedTickets, TypingOnScreenReplacesTheAmountHandedOver) {
  ui::qt::EnsureApplication();
  OpenWith({T(1, "30.00", "0"), T(2, "20.00", "0")});
  h.dialogs.Answer(ui::mrOk);  // "Enter to continue"
  Collect([](TChooseF&) {},
          [](TCobroTodasF& f) {
            ui::qt::WindowOf(f);
            f.wwDBCBPayM.UserSelect(payments::kCash);
            ASSERT_TRUE(f.wwDBEdit1.Focused());
            paytest::TypeOnScreen(f.wwDBEdit1, "60");
            EXPECT_EQ(f.wwDBEdit1.Text(), "60");
            f.BitBtn1.SetFocus();
            EXPECT_EQ(f.ENChangeDue.Text(), "10.00");
            f.BitBtn1.UserClick();
          });
  EXPECT_EQ(pos->Label18.Caption(), "60.00");
  EXPECT_EQ(pos->Label19.Caption(), "10.00");
}

TEST_F(MarkedTickets, TwoTicketsPaidInCashWithChangeAreDelivered) {
  OpenWith({T(1, "30.00", "0"), T(2, "20.00", "0")});
  h.dialogs.Answer(ui::mrOk);  // "Enter to continue"
  Collect([](TChooseF&) {},
          [](TCobroTodasF& f) {
            EXPECT_EQ(f.ENTotal.Text(), "50.00");
            EXPECT_EQ(f.ENPaid.Text(), "50.00");
            ASSERT_TRUE(f.wwDBCBPayM.Focused());
            f.wwDBCBPayM.UserSelect(payments::kCash);
            ASSERT_TRUE(f.wwDBEdit1.Focused()) << "cash goes on to the amount handed over";
            EXPECT_EQ(f.SBEdit9.Caption(), "50");
            EXPECT_EQ(f.SBEdit5.Caption(), "55");
            f.Type("60");
            f.BitBtn1.SetFocus();
            EXPECT_EQ(f.ENChangeDue.Text(), "10.00");
            f.BitBtn1.UserClick();
            EXPECT_EQ(f.invList, ", 1, 2");
          });
  EXPECT_EQ(pos->Label18.Caption(), "60.00");
  EXPECT_EQ(pos->Label19.Caption(), "10.00");
  EXPECT_EQ(Journal(1), (std::map<std::string, std::string>{{"Pay", "30"}, {"Credit", "0"}, {"Cash", "30"}, {"Card", "0"},
                                                           {"CardType", "0"}, {"Type", ""}, {"Tax1", "0"}, {"Pat", "5551234"}}));
  EXPECT_EQ(Journal(2)["Pay"], "20");
  EXPECT_EQ(paytest::CountRows(data, "inv"), 0);
  EXPECT_EQ(paytest::CountRows(data, "invl"), 0);
  EXPECT_EQ(Day({"TotDollarIn", "Cash", "CliOut", "Cntrout"}),
            (std::map<std::string, std::string>{{"TotDollarIn", "50"}, {"Cash", "50"}, {"CliOut", "2"}, {"Cntrout", "4"}}));
  EXPECT_EQ(RowOf(data, "hist", "Num", 2, {"DateP"})["DateP"].substr(0, 10), "2026-01-05");
  EXPECT_EQ(pos->NumCLHolder, "5551234");
}

// The receipt asked for on a printer the print server does not have: the
// operator is told which printer and why, and the tickets stay paid.
TEST_F(MarkedTickets, AReceiptOnAPrinterThatIsGoneIsToldAndThePaymentStands) {
  devtest::PrivateCupsd cupsd;  // no queue at all
  OpenWith({T(1, "30.00", "0"), T(2, "20.00", "0")});
  devices::SetSpooler(std::make_unique<devices::CupsSpooler>(cupsd.Socket()));
  settings.InvoicePrinter = "Muerta";
  h.dialogs.AcknowledgeMessages();
  Collect([](TChooseF&) {},
          [](TCobroTodasF& f) {
            f.RadioGroup2.UserSelect(1);  // print a receipt
            f.wwDBCBPayM.SetFocus();
            f.wwDBCBPayM.UserSelect(payments::kCash);
            f.Type("50");
            f.BitBtn1.SetFocus();
            f.BitBtn1.UserClick();
          });
  devices::SetSpooler(nullptr);
  EXPECT_EQ(Journal(1)["Pay"], "30");
  EXPECT_EQ(Journal(2)["Pay"], "20");
  EXPECT_EQ(paytest::CountRows(data, "inv"), 0);
  const std::vector<std::string>& told = h.dialogs.Texts();
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told[0],
            "No se imprimio el recibo del pago en la impresora \"Muerta\": la impresora no existe o no responde. "
            "El pago quedo registrado.");
  moneycheck::ExpectMoneyAddsUp(data);
}

// With the tax service configured, a cash payment goes through the card
// dialog for its lottery number; closed without one, every journal row
// of the payment is also kept in the unsent copy.
TEST_F(MarkedTickets, WithoutALotteryNumberEachJournalRowIsKeptUnsent) {
  OpenWith({T(1, "30.00", "0"), T(2, "20.00", "0")});
  settings.LabHttp = "https://127.0.0.1:9/ivu";
  h.dialogs.Answer(ui::mrOk);  // the service did not answer
  h.dialogs.Answer(ui::mrOk);  // "Enter to continue"
  Collect([](TChooseF&) {},
          [](TCobroTodasF& f) {
            f.wwDBCBPayM.UserSelect(payments::kCash);
            f.wwDBEdit1.SetFocus();
            f.Type("50");
            f.BitBtn1.SetFocus();
            f.BitBtn1.UserClick();
          });
  // The tax service is asked once the payment is written, not through the
  // card dialog before; it did not answer, so both rows stay unsent.
  for (const std::string& shown : h.driver.ModalLog()) EXPECT_NE(shown, "TCC_CpF");
  EXPECT_EQ(paytest::CountRows(data, "trans"), 2);
  EXPECT_EQ(paytest::CountRows(data, "TransNI"), 2);
  EXPECT_EQ(RowOf(data, "TransNI", "InvNum", 2, {"Pay"})["Pay"], "20");
}

TEST_F(MarkedTickets, APartPaymentByCardLeavesTheRestOnTheBalance) {
  OpenWith({T(1, "30.00", "0"), T(2, "20.00", "0")}, "5");
  h.dialogs.Answer(ui::mrOk);
  Collect([](TChooseF&) {},
          [](TCobroTodasF& f) {
            f.ENPaid.SetFocus();
            f.Type("40");
            f.PressKey(ui::vk::Tab);
            ASSERT_TRUE(f.wwDBCBPayM.Focused());
            f.wwDBCBPayM.UserSelect(payments::kVisa);
            f.BitBtn1.UserClick();
          });
  EXPECT_EQ(Journal(1), (std::map<std::string, std::string>{{"Pay", "30"}, {"Credit", "0"}, {"Cash", "0"}, {"Card", "30"},
                                                           {"CardType", "4"}, {"Type", ""}, {"Tax1", "0"}, {"Pat", "5551234"}}));
  EXPECT_EQ(Journal(2), (std::map<std::string, std::string>{{"Pay", "10"}, {"Credit", "10"}, {"Cash", "0"}, {"Card", "10"},
                                                           {"CardType", "4"}, {"Type", ""}, {"Tax1", "0"}, {"Pat", "5551234"}}));
  EXPECT_EQ(RowOf(data, "pat", "Num", 5551234, {"Balance", "DollarToDate"}),
            (std::map<std::string, std::string>{{"Balance", "15"}, {"DollarToDate", "40"}}));
  EXPECT_EQ(Day({"TotDollarIn", "CreditCard", "Credit"}),
            (std::map<std::string, std::string>{{"TotDollarIn", "40"}, {"CreditCard", "40"}, {"Credit", "10"}}));
}

TEST_F(MarkedTickets, APaymentAboveTheTotalIsSentBackToThePaidCell) {
  OpenWith({T(1, "30.00", "0"), T(2, "20.00", "0")});
  Collect([](TChooseF&) {},
          [](TCobroTodasF& f) {
            f.ENPaid.SetFocus();
            f.Type("70");
            f.BitBtn1.UserClick();
            EXPECT_TRUE(f.Label2.Visible());
            EXPECT_TRUE(f.ENPaid.Focused());
            EXPECT_EQ(f.ENPaid.Text(), "50.00") << "the paid cell starts again from the total";
            EXPECT_EQ(f.ModalResult(), 0);
            f.BitBtn4.UserClick();
          });
  EXPECT_EQ(paytest::CountRows(data, "trans"), 0);
  EXPECT_EQ(paytest::CountRows(data, "inv"), 2);
}

TEST_F(MarkedTickets, APrepaidTicketStaysWithItsDepositAndACreditTicketOwesItsBalance) {
  // Ticket 1 picked up and paid, 2 paid now and left, 3 picked up on credit.
  OpenWith({T(1, "10.00", "0.70"), T(2, "20.00", "1.40"), T(3, "5.00", "0.35")});
  const moneycheck::MoneyBaseline before = moneycheck::TakeMoneyBaseline(data);
  h.dialogs.Answer(ui::mrOk);
  Collect(
      [](TChooseF& c) {
        c.wwDBGSelect.UserClickCell(1, 0);
        c.wwDBGSelect.UserEditCell("False");  // 2: not picked up
        c.wwDBGSelect.UserClickCell(2, 1);
        c.wwDBGSelect.UserEditCell("False");  // 3: not paid
        c.wwDBGSelect.UserClickCell(0, 4);    // the row change posts
      },
      [](TCobroTodasF& f) {
        EXPECT_EQ(f.ENPaid.Text(), "32.10");
        EXPECT_TRUE(f.SBPrepperc.Visible());
        f.wwDBCBPayM.UserSelect(payments::kCash);
        f.BitBtn1.UserClick();
      });
  EXPECT_EQ(Journal(1), (std::map<std::string, std::string>{{"Pay", "10.7"}, {"Credit", "0"}, {"Cash", "10.7"}, {"Card", "0"},
                                                           {"CardType", "0"}, {"Type", ""}, {"Tax1", "0.7"}, {"Pat", "5551234"}}));
  EXPECT_EQ(Journal(2), (std::map<std::string, std::string>{{"Pay", "21.4"}, {"Credit", "0"}, {"Cash", "21.4"}, {"Card", "0"},
                                                           {"CardType", "0"}, {"Type", "PP"}, {"Tax1", "1.4"}, {"Pat", "5551234"}}));
  // The ticket picked up on credit leaves with its taxes recorded.
  EXPECT_EQ(Journal(3), (std::map<std::string, std::string>{{"Pay", "0"}, {"Credit", "5.35"}, {"Cash", "0"}, {"Card", "0"},
                                                           {"CardType", "0"}, {"Type", ""}, {"Tax1", "0.35"}, {"Pat", "5551234"}}));
  EXPECT_EQ(RowOf(data, "inv", "Num", 2, {"Deposit"})["Deposit"], "21.4");
  EXPECT_TRUE(RowOf(data, "inv", "Num", 1, {"Num"}).empty());
  EXPECT_TRUE(RowOf(data, "inv", "Num", 3, {"Num"}).empty());
  EXPECT_EQ(Day({"TotDollarIn", "Prepaid", "Cash", "Credit", "Tax1", "CliOut"}),
            (std::map<std::string, std::string>{{"TotDollarIn", "10.7"}, {"Prepaid", "21.4"}, {"Cash", "32.1"},
                                                {"Credit", "5.35"}, {"Tax1", "2.45"}, {"CliOut", "2"}}));
  moneycheck::ExpectMoneyAddsUp(data, before);
}

TEST_F(MarkedTickets, EachTenderButtonBooksTheTenderItsCaptionNames) {
  struct Case {
    const char* caption;
    const char* cardType;
    const char* bucket;
  } cases[] = {{"Cash", "0", "Cash"},        {"Check", "1", "Cash"},       {"Debit", "5", "ATM"},
               {"AMX", "2", "CreditCard"},   {"MC", "3", "CreditCard"},    {"Visa", "4", "CreditCard"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    Fresh();
    OpenWith({T(1, "30.00", "0"), T(2, "20.00", "0")});
    h.dialogs.Answer(ui::mrOk);  // "Enter to continue"
    Collect([](TChooseF&) {},
            [&](TCobroTodasF& f) {
              ui::SpeedButton* button = nullptr;
              for (ui::SpeedButton* b : {&f.SBdollar, &f.SBChk, &f.SBamx, &f.SBmc, &f.SBVisa, &f.SBdebit})
                if (b->Caption() == c.caption) button = b;
              ASSERT_NE(button, nullptr);
              ASSERT_TRUE(f.Panel1.Visible());
              button->UserClick();
              f.BitBtn1.UserClick();
            });
    EXPECT_EQ(RowOf(*owned, "trans", "InvNum", 1, {"CardType"})["CardType"], c.cardType);
    kdb::TKDBTable& d = owned->Open("day");
    std::string booked;
    for (d.First(); !d.Eof(); d.Next())
      if (d.FieldByName("Date").AsString() == "2026-01-05")
        for (const char* f : {"Cash", "ATM", "CreditCard"})
          if (d.FieldByName(f).AsString() == "50") booked += f;
    d.Close();
    EXPECT_EQ(booked, c.bucket);
  }
}

TEST_F(MarkedTickets, AShortfallEqualToTheTaxStaysAsCreditInTheJournal) {
  // Ticket 2 is short of exactly its tax.
  OpenWith({T(1, "20.00", "0"), T(2, "10.00", "0.70")});
  h.dialogs.Answer(ui::mrOk);
  Collect([](TChooseF&) {},
          [](TCobroTodasF& f) {
            f.ENPaid.SetFocus();
            f.Type("30");
            f.PressKey(ui::vk::Tab);
            f.wwDBCBPayM.UserSelect(payments::kCash);
            f.BitBtn1.UserClick();
          });
  EXPECT_EQ(Journal(1)["Credit"], "0");
  EXPECT_EQ(Journal(2)["Credit"], "0.7");
  EXPECT_EQ(RowOf(data, "pat", "Num", 5551234, {"Balance"})["Balance"], "0.7");
  EXPECT_EQ(Day({"Credit"})["Credit"], "0.7");
}

// A client whose number is a telephone with its area code (ten digits, past
// 32 bits): the chooser sums the client's tickets and the payment proposes
// what they owe. Paid as proposed, every ticket leaves paid with nothing on
// credit; paid in part, the rest goes on that client's balance. The
// journal, the balance and the day agree either way.
class TenDigitClient : public MarkedTickets {
 protected:
  static constexpr std::int64_t kClient = 7875551234LL;
  void PayChosen(const char* typed) {
    std::vector<paytest::Ticket> tickets{T(1, "30.00", "2.10"), T(2, "20.00", "1.40")};
    for (auto& t : tickets) t.Pat = kClient;
    paytest::Shop shop = paytest::ShopOf(tickets);
    shop.clients[0].Num = kClient;
    shop.system.push_back({"AreaCode", "10"});
    Open(shop);
    PrintersTakeEverything();  // a part payment asks for the receipt
    pos->VariablesF = &settings;
    settings.WSIDLab = "2";
    pos->wwDBECliNum.SetFocus();
    pos->Type("7875551234");
    pos->wwDBEInvNum.SetFocus();
    ASSERT_EQ(pos->wwTBLInv->FieldByName("Pat").AsLargeInt(), kClient);
    h.dialogs.Answer(ui::mrOk);  // "Enter to continue"
    const std::string amount = typed;
    Collect(
        [&](TChooseF& f) {
          chosenTotal = f.Label11.Caption();
          chosenBalance = f.wwDBGSelect.ColumnByName("Balance")->FooterValue;
        },
        [&](TCobroTodasF& f) {
          proposed = f.ENPaid.Text();
          total = f.ENTotal.Text();
          if (amount != proposed) {
            f.ENPaid.SetFocus();
            f.Type(amount);
            f.PressKey(ui::vk::Tab);
          }
          f.wwDBCBPayM.UserSelect(payments::kCash);
          f.BitBtn1.SetFocus();
          f.BitBtn1.UserClick();
        });
    moneycheck::ExpectMoneyAddsUp(data);
    kdb::TKDBTable& t = data.Open("trans");
    for (t.First(); !t.Eof(); t.Next(), ++journalRows) {
      EXPECT_EQ(t.FieldByName("Pat").AsLargeInt(), kClient);
      paid += t.FieldByName("Pay").AsCurrency();  // what was paid, its taxes in it
      credit += t.FieldByName("Credit").AsCurrency();
    }
    t.Close();
    kdb::TKDBTable& p = data.Open("pat");
    EXPECT_TRUE(p.Locate("Num", kdb::TKDBVariant::Int64(kClient), 0));
    balance = p.FieldByName("Balance").AsCurrency();
    p.Close();
  }
  static kdb::Currency Money(double v) { return kdb::Currency::FromDouble(v); }
  std::string chosenTotal, chosenBalance, proposed, total;
  kdb::Currency paid, credit, balance;
  int journalRows = 0;
};

TEST_F(TenDigitClient, TicketsPaidAsProposedLeaveNothingOnCredit) {
  PayChosen("53.50");
  EXPECT_EQ(chosenTotal, "53.50");
  EXPECT_EQ(chosenBalance, "53.50");
  EXPECT_EQ(total, "53.50");
  EXPECT_EQ(proposed, "53.50");
  EXPECT_EQ(paytest::CountRows(data, "inv"), 0);
  EXPECT_EQ(journalRows, 2);
  EXPECT_EQ(paid, Money(53.50));
  EXPECT_EQ(credit, kdb::Currency());
  EXPECT_EQ(balance, kdb::Currency());
  EXPECT_EQ(Day({"Credit", "TotDollarIn", "CliOut"}),
            (std::map<std::string, std::string>{{"Credit", "0"}, {"TotDollarIn", "53.5"}, {"CliOut", "2"}}));
}

TEST_F(TenDigitClient, APartPaymentLeavesTheRestOnThatClientsBalance) {
  PayChosen("40");
  EXPECT_EQ(proposed, "53.50");
  EXPECT_EQ(paytest::CountRows(data, "inv"), 0);
  EXPECT_EQ(paid, Money(40));
  EXPECT_EQ(credit, Money(13.50));
  EXPECT_EQ(balance, credit) << "the balance carries what the journal put on credit";
  EXPECT_EQ(Day({"Credit"})["Credit"], "13.5");
}

}  // namespace

namespace {

// A refund ticket marked with sales counts as a negative payment: the set
// is paid as the form shows it, whatever order the tickets come in, and
// with nothing paid the refund is netted on the balance once asked.
TEST_F(MarkedTickets, ASetHoldingARefundIsPaidAsTheFormShowsIt) {
  // The refund comes last: the sales before it would take the whole
  // payment and leave it nothing to give back.
  OpenWith({T(1, "20.00", "1.40"), T(2, "25.00", "2.10"), T(3, "-10.00", "-0.70")});
  h.dialogs.AcknowledgeMessages();
  Collect([](TChooseF&) {},
          [](TCobroTodasF& f) {
            EXPECT_EQ(f.ENTotal.Text(), "37.80");
            EXPECT_EQ(f.ENPaid.Text(), "37.80");
            f.wwDBCBPayM.UserSelect(payments::kCash);
            f.Type("40");
            f.BitBtn1.SetFocus();
            f.BitBtn1.UserClick();
            EXPECT_EQ(f.ModalResult(), ui::mrOk);
            if (f.ModalResult() != ui::mrOk) f.BitBtn4.UserClick();
          });
  for (const std::string& t : h.dialogs.Texts()) EXPECT_EQ(t.find("MAYOR"), std::string::npos) << t;
  EXPECT_EQ(Journal(1)["Pay"], "21.4");
  EXPECT_EQ(Journal(2)["Pay"], "27.1");
  EXPECT_EQ(Journal(3), (std::map<std::string, std::string>{{"Pay", "-10.7"}, {"Credit", "0"}, {"Cash", "-10.7"},
                                                           {"Card", "0"}, {"CardType", "0"}, {"Type", ""},
                                                           {"Tax1", "-0.7"}, {"Pat", "5551234"}}));
  EXPECT_EQ(RowOf(data, "pat", "Num", 5551234, {"Balance", "DollarToDate"}),
            (std::map<std::string, std::string>{{"Balance", "0"}, {"DollarToDate", "37.8"}}));
  EXPECT_EQ(Day({"TotDollarIn", "Cash", "Credit", "CliOut"}),
            (std::map<std::string, std::string>{{"TotDollarIn", "37.8"}, {"Cash", "37.8"}, {"Credit", "0"}, {"CliOut", "3"}}));
  EXPECT_EQ(pos->Label19.Caption(), "2.20");
  EXPECT_EQ(paytest::CountRows(data, "inv"), 0);
  moneycheck::ExpectMoneyAddsUp(data);
}

// Nothing paid on a sale of 21.40 and a refund of 10.70: asked first,
// since the refund is not handed out but netted on the balance.
class RefundOnAccount : public MarkedTickets {
 protected:
  int PayNothing(int answer) {
    OpenWith({T(1, "20.00", "1.40"), T(2, "-10.00", "-0.70")});
    h.dialogs.Answer(answer);
    if (answer == ui::mrYes) h.dialogs.Answer(ui::mrOk);  // "Enter to continue"
    Collect([](TChooseF&) {},
            [answer](TCobroTodasF& f) {
              EXPECT_EQ(f.ENTotal.Text(), "10.70");
              f.ENPaid.SetFocus();
              f.Type("0");
              f.BitBtn1.SetFocus();
              f.BitBtn1.UserClick();
              if (answer == ui::mrNo) {
                EXPECT_TRUE(f.ENPaid.Focused());
                f.BitBtn4.UserClick();
              }
            });
    int asked = 0;
    for (const std::string& t : h.dialogs.Texts()) asked += t.find("devolucion de 10.70") != std::string::npos;
    return asked;
  }
};

TEST_F(RefundOnAccount, NoLeavesEverythingAsItWas) {
  EXPECT_EQ(PayNothing(ui::mrNo), 1);
  EXPECT_EQ(paytest::CountRows(data, "trans"), 0);
  EXPECT_EQ(paytest::CountRows(data, "inv"), 2);
  EXPECT_EQ(RowOf(data, "pat", "Num", 5551234, {"Balance"})["Balance"], "0");
}

TEST_F(RefundOnAccount, YesLeavesTheNetOwedOnTheBalance) {
  EXPECT_EQ(PayNothing(ui::mrYes), 1);
  EXPECT_EQ(Journal(1)["Credit"], "21.4");
  EXPECT_EQ(Journal(2), (std::map<std::string, std::string>{{"Pay", "0"}, {"Credit", "-10.7"}, {"Cash", "0"},
                                                           {"Card", "0"}, {"CardType", "0"}, {"Type", ""},
                                                           {"Tax1", "-0.7"}, {"Pat", "5551234"}}));
  EXPECT_EQ(RowOf(data, "pat", "Num", 5551234, {"Balance"})["Balance"], "10.7");
  EXPECT_EQ(Day({"TotDollarIn", "Credit"}), (std::map<std::string, std::string>{{"TotDollarIn", "0"}, {"Credit", "10.7"}}));
  EXPECT_EQ(paytest::CountRows(data, "inv"), 0);
  moneycheck::ExpectMoneyAddsUp(data);
}

// The amount handed over is a money cell too: a comma or a letter is
// refused with a word as it is typed, and the change is worked out from
// the amount that stands.
TEST_F(MarkedTickets, TheAmountHandedOverTakesOnlyAnAmount) {
  OpenWith({T(1, "30.00", "0"), T(2, "20.00", "0")});
  h.dialogs.AcknowledgeMessages();
  Collect([](TChooseF&) {},
          [this](TCobroTodasF& f) {
            f.wwDBCBPayM.UserSelect(payments::kCash);
            ASSERT_TRUE(f.wwDBEdit1.Focused());
            const size_t said = h.dialogs.Texts().size();
            f.Type("6,0e1");
            EXPECT_EQ(h.dialogs.Texts().size(), said + 2) << "one word for each key refused";
            EXPECT_EQ(f.wwDBEdit1.Text(), "601");
            f.wwDBEdit1.SelectAll();
            f.Type("60");
            f.BitBtn1.SetFocus();
            EXPECT_EQ(f.ENChangeDue.Text(), "10.00");
            f.BitBtn1.UserClick();
          });
  EXPECT_EQ(pos->Label18.Caption(), "60.00");
  EXPECT_EQ(Journal(1)["Cash"], "30");
}

}  // namespace
