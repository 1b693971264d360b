// Choosing a client's tickets to collect, opened from the invoice-number
// field (Down) and driven through its grid and buttons: the marks it opens
// with, the totals they give, the half prepayment, the handover of one
// ticket or several, and the low-rank rule.

#include <gtest/gtest.h>

#include "payments/choose_form.h"
#include "payments/end_of_day.h"

#include <filesystem>
#include <fstream>

#include "app/form_registry.h"
#include "platform/devices/spooler.h"
#include "platform/qt/qt_bridge.h"
#include "tests/payments/support/pdf_text.h"
#include "tests/platform/devices/support/private_cupsd.h"
#include "tests/support/kdb_test_support.h"
#include "payments/cobro1_form.h"
#include "tests/payments/support/money_check.h"
#include "tests/payments/support/payment_shop.h"

namespace {

using payments::TChooseF;

paytest::Ticket T(int num, const char* total, const char* tax1, const char* date = "2026-01-02") {
  paytest::Ticket t = paytest::MakeTicket(num, total, tax1);
  t.Date = date;
  return t;
}

class Choose : public paytest::CounterTest {
 protected:
  void OpenWith(std::vector<paytest::Ticket> tickets, int rank = 5, const char* flags = nullptr) {
    paytest::Shop shop = paytest::ShopOf(std::move(tickets));
    if (flags)
      for (auto& [k, v] : shop.system)
        if (k == "Inv_Text9") v = flags;
    Open(shop, "AA", rank);
    // The client on the ticket in hand, as the client field leaves it.
    pos->wwDBECliNum.SetFocus();
    pos->Type("5551234");
    pos->wwDBEInvNum.SetFocus();
  }
  // Down in the empty invoice field opens the chooser; `script` drives it.
  void Show(std::function<void(TChooseF&)> script) {
    h.driver.OnModal("TChooseF", [script](ui::Form& f) { script(dynamic_cast<TChooseF&>(f)); });
    pos->PressKey(ui::vk::Down);
  }
  static std::vector<std::string> Marks(TChooseF& f) {
    std::vector<std::string> out;
    kdb::TKDBTable& l = *f.wwTblinvbyP;
    for (l.First(); !l.Eof(); l.Next())
      out.push_back(l.FieldByName("Num").AsString() + (l.FieldByName("Post").AsBoolean() ? " pickup" : "") +
                    (l.FieldByName("Tailor").AsBoolean() ? " pay" : ""));
    l.First();
    return out;
  }
};

TEST_F(Choose, EveryTicketIsMarkedExceptTodaysAndTheTotalsFollow) {
  OpenWith({T(1, "10.00", "0.70"), T(2, "20.00", "1.40"), T(3, "5.00", "0.35", "2026-01-05")});
  Show([&](TChooseF& f) {
    EXPECT_EQ(Marks(f), (std::vector<std::string>{"1 pickup pay", "2 pickup pay", "3"}));
    EXPECT_EQ(f.Label11.Caption(), "32.10");
    EXPECT_EQ(f.Label10.Caption(), "32.10");
    EXPECT_EQ(f.Label8.Caption(), "0.00");
    EXPECT_FALSE(f.CheckBox2.Visible());
    // Ticket 2 paid now, picked up later: it moves to the prepayment.
    f.wwDBGSelect.UserClickCell(1, 0);
    f.wwDBGSelect.UserEditCell("False");
    f.wwDBGSelect.UserClickCell(0, 3);  // the row change posts
    EXPECT_EQ(f.Label8.Caption(), "21.40");
    EXPECT_EQ(f.Label10.Caption(), "10.70");
    EXPECT_TRUE(f.CheckBox2.Visible());
    f.CheckBox2.UserClick();
    EXPECT_EQ(f.Label11.Caption(), "21.40") << "10.70 + 21.40 / 2";
    // Another ticket chosen in the list takes the half back.
    f.wwDBGSelect.UserClickCell(2, 3);
    EXPECT_FALSE(f.CheckBox2.Checked());
    EXPECT_EQ(f.Label11.Caption(), "32.10");
    f.BitBtn1.UserClick();
  });
  EXPECT_TRUE(pos->wwDBEOperator.Focused());
}

// "Pickup" and "Pay" are tick boxes: a click on one turns it over, and so
// does the space bar on the cell in hand; the row change keeps the marks.
TEST_F(Choose, AClickOrTheSpaceBarTurnsAMarkOver) {
  OpenWith({T(1, "10.00", "0.70"), T(2, "20.00", "1.40")});
  Show([&](TChooseF& f) {
    EXPECT_EQ(f.wwDBGSelect.CellCheckState(1, 0), 1);
    f.wwDBGSelect.UserClickCell(1, 0);  // ticket 2 stays in the shop
    EXPECT_EQ(f.wwDBGSelect.CellCheckState(1, 0), 0);
    f.wwDBGSelect.UserClickCell(0, 1);  // ticket 1 unpaid ...
    EXPECT_EQ(f.wwDBGSelect.CellCheckState(0, 1), 0);
    f.Type(" ");  // ... and paid again
    EXPECT_EQ(f.wwDBGSelect.CellCheckState(0, 1), 1);
    f.wwDBGSelect.UserClickCell(1, 4);  // the row change posts
    EXPECT_EQ(Marks(f), (std::vector<std::string>{"1 pickup pay", "2 pay"}));
    EXPECT_EQ(f.Label8.Caption(), "21.40");
    EXPECT_EQ(f.Label10.Caption(), "10.70");
    f.BitBtn1.UserClick();
  });
}

TEST_F(Choose, OneTicketGoesBackToTheInvoiceField) {
  OpenWith({T(7, "10.00", "0.70")});
  Show([&](TChooseF& f) {
    f.wwDBGSelect.UserClickCell(0, 0);
    f.wwDBGSelect.UserEditCell("False");  // paid, not picked up
    f.Cobra.UserClick();
  });
  EXPECT_EQ(pos->justone, "1");
  EXPECT_EQ(pos->justone2, "P");
  EXPECT_EQ(pos->justonenopay, "");
  EXPECT_EQ(pos->wwDBEInvNum.Text(), "7");
  EXPECT_TRUE(pos->wwDBEInvNum.Focused());
}

// One ticket chosen goes to its own payment form: paid in advance (the
// deposit form, the balance proposed) or picked up on credit (nothing
// proposed). Either way the journal row's taxes are the ones the day row
// counts, and the ticket, the client's balance and the day row agree.
TEST_F(Choose, OneTicketPaidInAdvanceOrTakenOnCreditAddsUp) {
  struct Case {
    const char* what;
    int column;            // the mark turned off: 0 picked up, 1 paid
    const char* proposed;  // the paid cell as the form opens
    const char* owed;      // the client's balance after
    bool open;             // the ticket stays open
  } cases[] = {{"paid in advance", 0, "10.70", "0", true}, {"taken on credit", 1, "0.00", "10.7", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    OpenWith({T(7, "10.00", "0.70")});
    const moneycheck::MoneyBaseline before = moneycheck::TakeMoneyBaseline(*owned);
    Show([&](TChooseF& f) {
      f.wwDBGSelect.UserClickCell(0, c.column);
      f.wwDBGSelect.UserEditCell("False");
      f.Cobra.UserClick();
    });
    h.dialogs.AcknowledgeMessages();
    if (c.open) h.dialogs.AnswerText("");  // no comment line
    bool shown = false;
    h.driver.OnModal("Tcobro1F", [&](ui::Form& form) {
      auto& f = dynamic_cast<payments::Tcobro1F&>(form);
      shown = true;
      EXPECT_EQ(f.ENpaid.Text(), c.proposed);
      EXPECT_EQ(f.BitBtnPrepago.Visible(), c.open);
      f.PressKey(ui::vk::Tab);
      f.wwDBCBPayM.UserSelect(payments::kCash);
      (c.open ? f.BitBtnPrepago : f.BitBtn1).UserClick();
    });
    ASSERT_TRUE(pos->wwDBEInvNum.Focused());
    pos->PressKey(ui::vk::Tab);
    EXPECT_TRUE(shown);
    const auto row = paytest::RowOf(*owned, "trans", "InvNum", 7, {"Tax1", "Type"});
    EXPECT_EQ(row.count("Tax1") ? row.at("Tax1") : "", "0.7");
    EXPECT_EQ(paytest::RowOf(*owned, "pat", "Num", 5551234, {"Balance"})["Balance"], c.owed);
    EXPECT_EQ(!paytest::RowOf(*owned, "inv", "Num", 7, {"Num"}).empty(), c.open);
    moneycheck::ExpectMoneyAddsUp(*owned, before);
    ui::App().FreeForms();
  }
}

TEST_F(Choose, SeveralTicketsListTheOnesPaid) {
  OpenWith({T(1, "10.00", "0"), T(2, "20.00", "0"), T(3, "30.00", "0")});
  h.driver.OnModal("TCobroTodasF", [](ui::Form& f) { f.ModalResult = ui::mrCancel; });
  std::string list;
  Show([&](TChooseF& f) {
    f.wwDBGSelect.UserClickCell(1, 1);
    f.wwDBGSelect.UserEditCell("False");
    f.wwDBGSelect.UserClickCell(1, 0);
    f.wwDBGSelect.UserEditCell("False");
    f.Cobra.UserClick();
    list = f.InvNumList;
  });
  EXPECT_EQ(list, ", 1, 3");
  EXPECT_EQ(pos->totalchrg, 40.0);
  EXPECT_EQ(pos->prepaidCheck, "");
}

TEST_F(Choose, ALowRankOperatorCannotHandOutUnpaidGarments) {
  std::string flags(35, '.');
  flags[26] = 'r';
  OpenWith({T(1, "10.00", "0"), T(2, "20.00", "0")}, 3, flags.c_str());
  Show([&](TChooseF& f) {
    f.wwDBGSelect.UserClickCell(0, 1);
    f.wwDBGSelect.UserEditCell("False");  // not paid ...
    f.wwDBGSelect.UserClickCell(1, 4);    // ... and the row posts
    EXPECT_EQ(Marks(f), (std::vector<std::string>{"1", "2 pickup pay"}));
    f.BitBtn1.UserClick();
  });
}

TEST_F(Choose, TheSystemRowIsNeverTouched) {
  paytest::Shop shop;
  shop.tickets = {T(1, "10.00", "0")};
  Open(shop);
  kdb::TKDBTable& sys = data.Open("system");
  apptest::ShopData::Append(sys, {{"Name", "Otra"}, {"Today", "2026-01-01"}});
  sys.Close();
  pos->wwDBECliNum.SetFocus();
  pos->Type("5551234");
  pos->wwDBEInvNum.SetFocus();
  Show([](TChooseF& f) { f.BitBtn1.UserClick(); });
  EXPECT_EQ(paytest::CountRows(data, "system"), 2);
}

// Slots hidden by flag 9: shown in the cell's own colour until "&Ver #
// Conveyor", which writes one audit row per ticket not taken in today, once
// per showing; today's tickets are painted white on red; "Imprime #
// Conveyor" prints the sorted slots on the invoice printer.
TEST_F(Choose, HiddenSlotsAreRevealedWithAuditRowsAndPrinted) {
  devtest::PrivateCupsd cupsd;
  devtest::RawPrinterListener receipts;
  ASSERT_TRUE(cupsd.AddRawQueue("Recibos", receipts.Port()));
  devices::SetSpooler(std::make_unique<devices::CupsSpooler>(cupsd.Socket()));
  app::TVariablesStore settings;
  settings.InvoicePrinter = "Recibos";
  paytest::Ticket a = T(1, "10.00", "0.70"), b = T(2, "20.00", "1.40"), c = T(3, "5.00", "0.35", "2026-01-05");
  a.Conv = "B0002";
  b.Conv = "A0001";
  c.Conv = "C0003";
  OpenWith({a, b, c}, 5, "........9................");
  pos->VariablesF = &settings;
  data.With("ConvVw");
  Show([&](TChooseF& f) {
    ASSERT_TRUE(f.SpeedButton2.Visible());
    const ui::CellColors hidden = f.wwDBGSelect.CellColorsAt(0, 6);
    EXPECT_EQ(hidden.Font, ui::clWhite) << "the slot is hidden, white on white";
    const ui::CellColors today = f.wwDBGSelect.CellColorsAt(2, 2);
    EXPECT_EQ(today.Font, ui::clWhite);
    EXPECT_EQ(today.Background, ui::clRed);
    EXPECT_EQ(f.wwDBGSelect.CellColorsAt(0, 2).Background, ui::clWindow);
    ui::qt::SaveFormImage(f, [] {
      const auto folder = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "pictures";
      std::filesystem::create_directories(folder);
      return (folder / "chooser.png").string();
    }());
    f.SpeedButton2.UserClick();
    EXPECT_EQ(paytest::CountRows(data, "ConvVw"), 2) << "tickets 1 and 2, not today's";
    EXPECT_NE(f.wwDBGSelect.CellColorsAt(0, 6).Font, f.wwDBGSelect.CellColorsAt(0, 6).Background);
    f.SpeedButton2.UserClick();
    f.SpeedButton1.UserClick();
    EXPECT_EQ(paytest::CountRows(data, "ConvVw"), 2) << "once per showing";
    f.BitBtn1.UserClick();
  });
  EXPECT_EQ(pos->showconv, "a");
  EXPECT_EQ(paytest::RowOf(data, "ConvVw", "Pat", 5551234, {"Oper"})["Oper"], "AA");
  const auto jobs = receipts.WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  kdbtest::TempDir dir;
  std::ofstream(dir.File("conv.pdf"), std::ios::binary) << jobs[0];
  const std::string text = paytest::PdfText(dir.File("conv.pdf"));
  const auto first = text.find("A0001 2"), second = text.find("B0002 1");
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second) << "sorted by slot";
  devices::SetSpooler(nullptr);
}

// The menu's keys, "Calc Tax" over the tickets marked "Cobrar?", and a
// click on a ticket number opening its history.
TEST_F(Choose, TheMenuKeysCalcTaxAndTheTicketsHistory) {
  std::string opened;
  // The stand-in for the history form is this test's only: the registry
  // outlives the test, and a later test of the binary must find the
  // program's own registration (or none), never this one.
  struct StandIn {
    ~StandIn() { app::Forms().Unregister("THistInvF"); }
  } standIn;
  app::Forms().Register("THistInvF", [&opened](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    opened = c.args.count("Num") ? c.args.at("Num") : "";
    auto f = std::make_unique<ui::Form>("THistInvF", "HistInvF");
    return f;
  });
  // The stand-in is this test's own: later tests of the process must not
  // meet it (nor its reference to `opened`).
  struct Unregister {
    ~Unregister() { app::Forms().Unregister("THistInvF"); }
  } unregister;
  h.driver.OnModal("THistInvF", [](ui::Form& f) { f.ModalResult = ui::mrOk; });
  paytest::Ticket b = T(2, "20.00", "1.40");
  b.Deposit = "5";
  OpenWith({T(1, "10.00", "0.70"), b, T(3, "5.00", "0.35")});
  Show([&](TChooseF& f) {
    f.PressKey(ui::vk::F8);
    EXPECT_TRUE(f.MarcaToda.Focused());
    f.PressKey(ui::vk::F12);
    EXPECT_TRUE(f.BitBtn1.Focused());
    f.PressKey(ui::vk::F10);
    EXPECT_TRUE(f.Cobra.Focused());
    // The marks are counted and summed as they are ticked and cleared.
    for (int row : {0, 1, 2}) {
      f.wwDBGSelect.UserClickCell(row, 8);
      f.wwDBGSelect.UserEditCell("Yes");
    }
    f.wwDBGSelect.UserClickCell(0, 3);
    EXPECT_EQ(f.chargeCount, 3);
    EXPECT_EQ(payments::AmountText(f.totalchrg), "30.00");
    f.wwDBGSelect.UserClickCell(2, 8);
    f.wwDBGSelect.UserEditCell("No");
    f.wwDBGSelect.UserClickCell(2, 3);
    EXPECT_EQ(f.chargeCount, 2);
    EXPECT_EQ(payments::AmountText(f.totalchrg), "25.00");
    f.PressKey(ui::vk::F3);
    EXPECT_EQ(f.EdTax.Text(), "0.70") << "ticket 2 has a deposit: its taxes are not charged again";
    EXPECT_EQ(f.EdTaxTotal.Text(), "25.70") << "10.00 + 20.00 - 5.00 + 0.70";
    f.wwDBGSelect.UserClickCell(1, 2);
    EXPECT_EQ(opened, "2");
    f.BitBtn1.UserClick();
  });
  // Cancel left no ticket marked to be charged.
  kdb::TKDBTable& inv = data.Open("inv");
  for (inv.First(); !inv.Eof(); inv.Next())
    EXPECT_NE(inv.FieldByName("Selected").AsString(), "Yes") << inv.FieldByName("Num").AsString();
}

// While the chooser is open the window's ticket table stands on one of the
// client's stored tickets; the operator box still shows the operator signed
// in, not that ticket's, the second showing too.
TEST_F(Choose, TheOperatorBoxShowsTheOneSignedInWhileChoosing) {
  paytest::Ticket a = T(1, "10.00", "0.70"), b = T(2, "20.00", "1.40");
  a.Oper = b.Oper = "JM";
  OpenWith({a, b});
  for (int showing = 1; showing <= 2; ++showing) {
    SCOPED_TRACE(showing);
    Show([&](TChooseF& f) {
      EXPECT_EQ(pos->wwDBEOperator.Text(), "AA");
      f.wwDBGSelect.UserClickCell(1, 3);
      EXPECT_EQ(pos->wwDBEOperator.Text(), "AA");
      f.BitBtn1.UserClick();
    });
    EXPECT_NE(pos->wwDBEOperator.Text(), "JM");
    EXPECT_TRUE(pos->wwDBEOperator.Focused());
    pos->wwDBEInvNum.SetFocus();
  }
}

}  // namespace
