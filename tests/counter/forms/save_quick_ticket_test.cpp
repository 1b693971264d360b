// The quick ticket through the main window's "Factura\r\nRapida" button on
// a data folder built from the catalogue: the due-date proposal, the save in
// one step without the save dialog and what it writes (invoice, history,
// day row), the auto-close for a pre-printed number, Cancel handing nothing
// over, the far-date colours and the quick-ticket report.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/schema.h"
#include "counter/invoice_numbering.h"
#include "counter/quick_ticket.h"
#include "counter/save_ticket.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/app/support/shop_data.h"
#include "tests/counter/forms/controllers.h"
#include "tests/counter/forms/save_test_rows.h"

namespace {

using savetest::RowsOf;

using apptest::Rows;

constexpr double kToday = 46027;  // Monday 2026-01-05

// SysINum starts at 5000, so the first ticket numbered here is 5001. The tables in the loop exist
// but are empty.
void MakeShop(apptest::ShopData& data, const std::string& dueDays = "0", Rows inv = {}) {
  data.With("system", {{{"Name", "Tintoreria"}, {"TagSubrutine", "P"}, {"DueDays", dueDays}, {"DueHour", "17:00:00"},
                        {"InvoiceLetter", "7"}}})
      .With("pat", {{{"Num", "7871234"}, {"LastNames", "Rivera"}}})
      .With("Oper", {{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}}})
      .With("SysINum", {{{"InvNum", "5000"}}})
      .With("inv", inv);
  for (const char* name : {"invl", "hist", "histl", "day", "PriceT", "PriceL", "ReportFile", "pcProduc", "LotNum",
                           "RouteDeliv", "Birthday", "trans", "Attend", "EmailCli", "Department", "Loyalty", "countpc",
                           "Shift", "RouteCl", "SysNum", "InvNumF6"})
    data.With(app::TableOf(name).name);
}

// The one-step save needs all three: a number for the ticket, the save itself and the quick form
// that starts them.
void InstallQuick() {
  counter::TInvoiceNumbering::Install();
  counter::TSaveTicket::Install();
  counter::TQuickTicket::Install();
}

counter::TQuickTicket& QuickOf(app::TPosF& pos) {
  for (const auto& c : pos.Controllers)
    if (auto* q = dynamic_cast<counter::TQuickTicket*>(c.get())) return *q;
  throw std::runtime_error("no quick ticket");
}

TEST(QuickTicketDates, TheProposalSkipsSundayAndAnExistingDateIsKept) {
  const double thu = 45456;  // Thursday 2024-06-13
  // A current of 0 means no date yet. Three days from Thursday is Sunday the 16th, so the proposal
  // is Monday, thu + 4; 0 and 1 due days both give Friday. A current date of thu + 6 stays, but
  // one on Sunday, thu + 3, still moves to Monday.
  struct Case {
    int dueDays;
    double current, expected;
  } cases[] = {{3, 0, thu + 4},      {0, 0, thu + 1},         {1, 0, thu + 1}, {2, 0, thu + 2},
               {0, thu + 6, thu + 6}, {0, thu + 3, thu + 4}};
  for (const Case& c : cases)
    EXPECT_EQ(counter::QuickDueDate(thu, c.dueDays, c.current), c.expected) << c.dueDays << " " << c.current;
}

// ShopData lives in the test body, not here, so it ends before TearDown runs; tests that read rows
// back call FreeForms themselves first, so the window is gone by then.
class QuickTicket : public ::testing::Test {
 protected:
  void SetUp() override { InstallQuick(); }
  // Puts the window where sign-in and the client field would leave it. The data argument is not
  // read; it makes a test build its shop before the window is created.
  app::TPosF& Open(apptest::ShopData& data) {
    (void)data;
    pos = &ui::App().CreateForm<app::TPosF>();
    pos->Show();
    pos->OperatorHolder_ = "AA";
    pos->wwDBEOperator.Text = "AA";
    pos->wwTBLPat->First();
    // Showing the window may already have begun a blank ticket; a second Append would start
    // another.
    if (pos->wwTBLInv->State() != kdb::dsInsert) pos->wwTBLInv->Append();
    pos->wwDBECliNum.Text = "7871234";
    pos->EdPatName.Text = "Rivera";
    return *pos;
  }
  void TearDown() override {
    ui::App().FreeForms();
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  countertest::OwnControllers controllers;
  ui::ScopedHeadless h;
  app::TPosF* pos = nullptr;
};

TEST_F(QuickTicket, OkSavesTheTicketInOneStepWithItsPiecesAndDueDate) {
  apptest::ShopData data;
  MakeShop(data, "3");
  Open(data);
  // The handler plays the cashier while the form is modal, so it is set before the click that
  // opens the form.
  h.driver.OnModal("TFastTF", [](ui::Form& f) {
    auto& q = static_cast<counter::TFastTF&>(f);
    EXPECT_TRUE(q.wwDBEdit1.Focused());
    q.Type("12x345");  // digits only, four at most
    EXPECT_EQ(q.wwDBEdit1.Text(), "1234");
    q.wwDBEdit1.Text = "12";
    q.wwDBComboBox1.SetFocus();
    q.wwDBComboBox1.UserSelect(10);  // 17:00
    q.BitBtn1.UserClick();
  });
  pos->SpeedButton40.UserClick();
  // A save that went through leaves ll here; a cancelled quick ticket leaves the caption empty.
  EXPECT_EQ(pos->Label19.Caption(), "ll");
  EXPECT_EQ(pos->FastTicket2, "") << "the next ticket is an ordinary one";
  EXPECT_EQ(pos->MRFastTicket, "");
  ui::App().FreeForms();
  for (const char* table : {"inv", "hist"}) {
    auto rows = RowsOf(data, table);
    ASSERT_EQ(rows.size(), 1u) << table;
    EXPECT_EQ(rows[0]["Num"], "5001") << table;
    EXPECT_EQ(rows[0]["Conv"], "FAST") << table;
    EXPECT_EQ(rows[0]["Toti"], "12") << table;
    EXPECT_EQ(rows[0]["Ddate"], "2026-01-08") << "Monday + 3";
    EXPECT_EQ(rows[0]["Date"], "2026-01-05");
    EXPECT_EQ(rows[0]["Timeout"], "17:00");
    EXPECT_EQ(rows[0]["PatName"], "Rivera");
  }
  // No day row existed before, so the save creates it, but these four figures stay at zero.
  auto day = RowsOf(data, "day");
  ASSERT_EQ(day.size(), 1u);
  EXPECT_EQ(day[0]["TotSale"], "0");
  EXPECT_EQ(day[0]["ItemQty"], "0") << "a quick ticket counts no pieces and no client";
  EXPECT_EQ(day[0]["Cliin"], "0");
  EXPECT_EQ(day[0]["Wsid1"], "0");
}

TEST_F(QuickTicket, APrePrintedNumberClosesTheFormWithItsPieces) {
  // A number of 12 or 98 is taken as the piece count itself and the form closes unaided. With 150
  // or no number the form stays open, and OK without typed pieces hands over "a", which differs
  // from the empty text a cancel leaves.
  struct Case {
    std::string number;
    bool closesAtOnce;
    std::string pieces;
  } cases[] = {{"12", true, "12"}, {"98", true, "98"}, {"150", false, "a"}, {"", false, "a"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    apptest::ShopData data;
    MakeShop(data);
    Open(data);
    pos->wwDBEInvNum.Text = c.number;
    auto& fast = QuickOf(*pos).FastTF();
    if (!c.closesAtOnce) h.driver.OnModal("TFastTF", [](ui::Form& f) { static_cast<counter::TFastTF&>(f).BitBtn1.UserClick(); });
    // Shown directly instead of through SpeedButton40, because the button goes on to save, and
    // after a save FastTicket2 is empty again.
    const int r = fast.ShowModal();
    EXPECT_EQ(r, ui::mrOk);
    EXPECT_EQ(pos->FastTicket2, c.pieces);
    ui::App().FreeForms();
  }
}

TEST_F(QuickTicket, CancelHandsNothingOverAndLeavesTheTicketRowAsItWas) {
  apptest::ShopData data;
  MakeShop(data);
  Open(data);
  pos->wwTBLInv->FieldByName("Conv").SetAsString("");
  // Differs from the Rivera that Open put in EdPatName, so a cancelled form that still wrote the
  // name into the row would be caught.
  pos->wwTBLInv->FieldByName("PatName").SetAsString("Rivera Perez");
  h.driver.OnModal("TFastTF", [](ui::Form& f) {
    auto& q = static_cast<counter::TFastTF&>(f);
    q.Type("5");
    q.BitBtn2.UserClick();
  });
  pos->SpeedButton40.UserClick();
  EXPECT_EQ(pos->FastTicket2, "");
  EXPECT_EQ(pos->wwTBLInv->FieldByName("Conv").AsString(), "");
  EXPECT_EQ(pos->wwTBLInv->FieldByName("PatName").AsString(), "Rivera Perez");
  EXPECT_TRUE(pos->wwTBLInv->FieldByName("Ddate").IsNull());
  EXPECT_EQ(pos->Label19.Caption(), "") << "nothing saved";
  ui::App().FreeForms();
  EXPECT_TRUE(RowsOf(data, "inv").empty());

  // Without a client number the button does nothing.
  apptest::ShopData data2;
  MakeShop(data2);
  Open(data2);
  pos->wwDBECliNum.Text = "";
  pos->SpeedButton40.UserClick();
  // The log belongs to h and runs across both windows, so a size of one below proves the second
  // click opened no form.
  EXPECT_TRUE(h.driver.ModalLog().empty() || h.driver.ModalLog().back() == "TFastTF");
  EXPECT_EQ(h.driver.ModalLog().size(), 1u) << "only the cancelled showing";
}

// A client still being entered (its row not stored yet) gets no quick
// ticket: the ticket would name a client that is not there.
TEST_F(QuickTicket, AClientStillBeingEnteredIsToldAndNothingIsSaved) {
  apptest::ShopData data;
  MakeShop(data);
  Open(data);
  // The row is appended but not posted, so 7879999 names no stored client when the button is
  // clicked.
  pos->wwTBLPat->Append();
  pos->wwTBLPat->FieldByName("FirstName").SetAsString("LUIS");
  pos->wwDBECliNum.Text = "7879999";
  h.dialogs.AcknowledgeMessages();
  const std::size_t before = h.dialogs.Texts().size();
  pos->SpeedButton40.UserClick();
  EXPECT_TRUE(h.driver.ModalLog().empty()) << "no quick-ticket form";
  ASSERT_EQ(h.dialogs.Texts().size(), before + 1);
  EXPECT_EQ(h.dialogs.Texts().back(), "Termine de entrar el cliente antes de la factura rapida.");
  EXPECT_EQ(pos->wwTBLPat->State(), kdb::dsInsert) << "the client's entry goes on";
  ui::App().FreeForms();
  EXPECT_TRUE(RowsOf(data, "inv").empty());
}

TEST_F(QuickTicket, ADueDateMoreThanAWeekAheadTurnsTheFormRed) {
  // Today is Monday the 5th: 7 days gives the 12th and keeps sky blue, 8 gives the 13th and turns
  // red, so a week exactly is still within the limit.
  for (int ahead : {7, 8}) {
    SCOPED_TRACE(ahead);
    apptest::ShopData data;
    MakeShop(data);
    Open(data);
    ui::Color form{}, window{};
    h.driver.OnModal("TFastTF", [&](ui::Form& f) {
      auto& q = static_cast<counter::TFastTF&>(f);
      q.wwDbdatet.SetFocus();
      q.wwDbdatet.UserSetDateTime(ui::MakeDateTime(2026, 1, 5 + ahead));
      // Focus leaves the date field before the colours are read, as it would when the cashier
      // moves on.
      q.wwDBComboBox1.SetFocus();
      form = q.Color();
      window = pos->Color();
      q.BitBtn2.UserClick();
    });
    pos->SpeedButton40.UserClick();
    EXPECT_EQ(form, ahead == 8 ? ui::clRed : ui::clSkyBlue);
    if (ahead == 8) {
      EXPECT_EQ(window, ui::clSkyBlue);
    }
    ui::App().FreeForms();
  }
}

TEST_F(QuickTicket, TheFieldInHandShowsYellowAndADayPickedMovesOnToTheDueTime) {
  apptest::ShopData data;
  MakeShop(data);
  Open(data);
  h.driver.OnModal("TFastTF", [&](ui::Form& f) {
    auto& q = static_cast<counter::TFastTF&>(f);
    EXPECT_EQ(q.wwDBEdit1.Color(), ui::clYellow) << "the pieces, in hand at the showing";
    q.wwDbdatet.UserClick();
    EXPECT_EQ(q.wwDBEdit1.Color(), ui::clWindow);
    EXPECT_EQ(q.wwDbdatet.Color(), ui::clYellow);
    EXPECT_EQ(q.wwDbdatet.Font.Color(), ui::clRed);
    // The picker's own calendar: dropped with F4, a day picked, closed.
    q.PressKey(ui::vk::F4);
    ASSERT_TRUE(q.wwDbdatet.DroppedDown());
    q.wwDbdatet.UserSetDateTime(ui::MakeDateTime(2026, 1, 9));
    // The second F4 closes the calendar; the focus is checked after that, not after the pick
    // alone.
    q.PressKey(ui::vk::F4);
    EXPECT_TRUE(q.wwDBComboBox1.Focused()) << "the due time follows the day";
    EXPECT_EQ(q.wwDbdatet.Color(), ui::clWindow);
    EXPECT_EQ(q.wwDBComboBox1.Color(), ui::clYellow);
    q.wwDBComboBox1.UserSelect(7);  // 15:00
    q.wwDBEdit1.UserClick();
    EXPECT_EQ(q.wwDBComboBox1.Color(), ui::clWindow);
    q.Type("3");
    q.BitBtn1.UserClick();
  });
  pos->SpeedButton40.UserClick();
  EXPECT_EQ(pos->Label19.Caption(), "ll");
  ui::App().FreeForms();
  auto inv = RowsOf(data, "inv");
  ASSERT_EQ(inv.size(), 1u);
  // With no due days the proposal would be Tuesday the 6th, so the 9th shows the picked day was
  // kept.
  EXPECT_EQ(inv[0]["Ddate"], "2026-01-09");
  EXPECT_EQ(inv[0]["Timeout"], "15:00");
  EXPECT_EQ(inv[0]["Toti"], "3");
}

TEST_F(QuickTicket, TheReportListsTheQuickTicketsOfTheDayOrOfTwoYears) {
  apptest::ShopData data;
  // The rows probe the filter and the order: 12 stands before 11 to test the sorting, 13 is due in
  // March and belongs only to the long list, 14 is due more than two years ahead, and 15 is not
  // marked FAST.
  MakeShop(data, "0",
           {{{"Num", "12"}, {"Conv", "FAST"}, {"Ddate", "2026-01-06"}, {"Toti", "4"}},
            {{"Num", "11"}, {"Conv", "FAST"}, {"Ddate", "2026-01-06"}, {"Toti", "3"}},
            {{"Num", "13"}, {"Conv", "FAST"}, {"Ddate", "2026-03-01"}, {"Toti", "5"}},
            {{"Num", "14"}, {"Conv", "FAST"}, {"Ddate", "2028-03-01"}, {"Toti", "9"}},
            {{"Num", "15"}, {"Conv", ""}, {"Ddate", "2026-01-06"}, {"Toti", "7"}}});
  Open(data);
  auto& fast = QuickOf(*pos).FastTF();
  struct Case {
    bool all;
    int day;
    std::vector<std::string> nums;
  } cases[] = {{false, 6, {"11", "12"}}, {false, 7, {}}, {true, 6, {"11", "12", "13"}}};
  for (const Case& c : cases) {
    // Jobs pile up across cases, so they are cleared to let the count of one below hold. An empty
    // list still yields a job.
    rpt::ClearRecordedJobs();
    fast.wwDbdatet.DateTime = ui::MakeDateTime(2026, 1, c.day);
    fast.CheckBox1.Checked = c.all;
    fast.SpeedButton2.Click();
    ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
    const rpt::RecordedJob& job = rpt::RecordedJobs()[0];
    EXPECT_EQ(job.Device, "Screen");
    const std::string text = job.AllText();
    EXPECT_NE(text.find("Ticket Rapidos"), std::string::npos);
    std::vector<std::string> nums;
    // A number counts only when it fills a line of its own; a bare 11 or 12 could also turn up
    // inside a date or time.
    for (const std::string n : {"11", "12", "13", "14", "15"})
      if (text.find("\n" + n + "\n") != std::string::npos) nums.push_back(n);
    EXPECT_EQ(nums, c.nums) << text;
    // Days as the shop writes them: the due dates and the time of printing.
    if (!c.nums.empty()) EXPECT_NE(text.find("06/01/2026"), std::string::npos) << text;
    // The month-first form of the same date must not appear.
    EXPECT_EQ(text.find("1/6/"), std::string::npos) << text;
    // 11 and 12 share a due date, so their order shows the number deciding: 12 was stored first
    // but prints second.
    if (c.nums.size() == 2) {
      EXPECT_LT(text.find("\n11\n"), text.find("\n12\n")) << "by due date, then number";
    }
  }
}

}  // namespace
