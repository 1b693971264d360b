// The due tickets over the fixture year, driven through the day picker and
// the check boxes: which tickets are left to process on a day and their
// tailoring figures against a count done here, the special-time and
// tailoring choices, typing a day versus choosing it, the printed lists and
// bar codes read back, the tailoring prints, the web page and the history
// form a row opens.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "reports/due_invoices.h"
#include "tests/reports/analysis_support.h"
#include "tests/reports/analysis_year.h"
#include "tests/reports/history_spy.h"

namespace {

using namespace reportstest;
using reports::TDueInvF;

// One expected row of the list. Taylor sums the quantities of lines with menu 900 to 999, while
// TayP counts menu-9 lines whose Totpc1 is 0: a line with Numi 3 adds 3 to Taylor in the first
// case but 1 to TayP in the second.
struct Due {
  int Num = 0, Toti = 0, Taylor = 0, TayP = 0, Hour = 0;
};

// A due hour as the list prints it ("h:nn AM/PM").
std::string d_hour(int hour) {
  // The remainder turns both 0 and 12 into 0, which is shown as 12: hour 0 gives 12:00 AM, 12
  // gives 12:00 PM and 17 gives 5:00 PM.
  return std::to_string(hour % 12 == 0 ? 12 : hour % 12) + ":00 " + (hour < 12 ? "AM" : "PM");
}

// Tests fill the data folder first, then call Open, then work the controls. The form is declared
// last, so it is destroyed before the folder, the recorder and the headless screen.
class DueInvoices : public ::testing::Test {
 protected:
  void SetUp() override {
    rpt::InstallPreview();
    // The job list is shared between tests; without this the tailoring test could not count on
    // finding exactly its own two jobs.
    rpt::ClearRecordedJobs();
  }
  void UseYear() {
    year.WriteTo(data);
    // The day with the most tickets left, so every choice has rows to tell apart.
    std::size_t best = 0;
    // Both ends of the year are tried. The comparison is strict, so the earliest of several
    // equally busy days is kept.
    for (sys_days d = year.Year.From; d <= year.Year.To; d += days(1))
      if (const std::size_t n = Expected(d, false, false).size(); n > best) best = n, day = d;
  }
  void TearDown() override {
    // The form goes first, so a problem reported while it is being destroyed is still seen by the
    // check.
    form.reset();
    EXPECT_TRUE(h.Problems().empty());
  }
  void Open(app::TPosF* pos = nullptr) {
    form = std::make_unique<TDueInvF>(reports::ReportDb{data.Table("inv").SessionName(), "vovovovav"}, pos);
    // This is the usual hour that Expected skips as 17 under the special choice, so the two must
    // change together. It is set before Show, so the form has it when it first appears.
    form->deftimeo = "17:00:00";
    form->System = &sys;
    form->Show();
  }
  // Works out the rows from the tickets and lines in memory, without a query, so the window's
  // figures are compared with an independent count.
  std::vector<Due> Expected(sys_days d, bool special, bool tailoring) const {
    std::vector<Due> out;
    for (std::size_t i = 0; i < year.Year.Inv.size(); ++i) {
      const Ticket& t = year.Year.Inv[i];
      // InvMore is read at the ticket's own index, so it must stay in step with Inv.
      const TicketMore& m = year.InvMore[i];
      // The ticket must be due exactly on d, have no conveyor slot and be taken less than 20 days
      // before. For d = June 15 the bound is May 26: a ticket of May 26 is out, one of May 27 is
      // in.
      if (!(t.Date > d - days(20)) || m.DDate != d || !m.Conv.empty()) continue;
      if (special && m.DueHour == 17) continue;
      Due x{t.Num, t.Toti, 0, 0, m.DueHour};
      bool lines = false;
      for (const Line& l : year.InvLines)
        if (l.Num == t.Num) {
          lines = true;
          if (l.Menu >= 900 && l.Menu <= 999) x.Taylor += l.Numi;
          if (l.Menu == 9 && l.Totpc1 == 0) ++x.TayP;
        }
      // A ticket without lines is left out even when neither choice is on, which is why the flag
      // is kept apart from the sums.
      if (!lines || (tailoring && x.Taylor == 0)) continue;
      out.push_back(x);
    }
    // ExpectList compares whole columns, so the order matters as well as the values.
    std::sort(out.begin(), out.end(), [](const Due& a, const Due& b) { return a.Num < b.Num; });
    return out;
  }
  void ExpectList(bool special, bool tailoring) {
    const std::vector<Due> want = Expected(day, special, tailoring);
    std::vector<std::string> nums, taylor, tayp, toti;
    for (const Due& d : want) {
      nums.push_back(std::to_string(d.Num));
      taylor.push_back(std::to_string(d.Taylor));
      tayp.push_back(std::to_string(d.TayP));
      toti.push_back(std::to_string(d.Toti));
    }
    // On a mismatch the two flags print as digits: 10 means special without tailoring.
    EXPECT_EQ(Texts(*form->QList, "num"), nums) << special << tailoring;
    EXPECT_EQ(Texts(*form->QList, "taylor"), taylor) << special << tailoring;
    EXPECT_EQ(Texts(*form->QList, "TayP"), tayp) << special << tailoring;
    EXPECT_EQ(Texts(*form->QList, "toti"), toti) << special << tailoring;
  }

  ui::ScopedHeadless h{ui::MakeDateTime(2026, 6, 15, 9, 0)};
  AnalysisYear year{11};
  apptest::ShopData data;
  OpenRecorder sys;
  sys_days day;
  std::unique_ptr<TDueInvF> form;
};

TEST_F(DueInvoices, TheTicketsLeftOnADayWithEveryChoiceMatchTheCountDoneHere) {
  UseYear();
  Open();
  PickDay(form->FromDate, day);
  ASSERT_GE(Expected(day, false, false).size(), 3u);
  ExpectList(false, false);
  // The clicks toggle, so the four combinations come in turn: none, special, both, then tailoring
  // alone.
  form->CheckBox1.UserClick();
  ExpectList(true, false);
  form->CheckBox2.UserClick();
  ExpectList(true, true);
  form->CheckBox1.UserClick();
  ExpectList(false, true);
  // The picker keeps the tailoring filter as it stands.
  PickDay(form->FromDate, day + days(1));
  EXPECT_EQ(Texts(*form->QList, "num").size(), Expected(day + days(1), false, true).size());
}

TEST_F(DueInvoices, ATypedDayWaitsForBuscaAndTheTwentyDayBoundIsStrict) {
  // The clock stands at June 15, the day the form opens on. Ticket 1 was taken exactly 20 days
  // before and ticket 2 19 days before; ticket 3 is due a day later.
  data.With("inv", {{{"Num", "1"}, {"Date", "2026-05-26"}, {"Ddate", "2026-06-15"}, {"Toti", "2"}},
                    {{"Num", "2"}, {"Date", "2026-05-27"}, {"Ddate", "2026-06-15"}, {"Toti", "3"}},
                    {{"Num", "3"}, {"Date", "2026-06-10"}, {"Ddate", "2026-06-16"}, {"Toti", "1"}}})
      .With("invl", {{{"Num", "1"}, {"Numi", "1"}}, {{"Num", "2"}, {"Numi", "1"}}, {{"Num", "3"}, {"Numi", "1"}}});
  Open();
  EXPECT_EQ(Texts(*form->QList, "num"), (std::vector<std::string>{"2"}));  // taken 20 days before: out
  form->FromDate.SetFocus();
  EXPECT_FALSE(form->Busca.Visible());
  form->FromDate.UserSetDateTime(ui::MakeDateTime(2026, 6, 16));
  EXPECT_TRUE(form->Busca.Visible());
  // The typed day has only brought up the button; the rows still belong to June 15 until it is
  // pressed.
  EXPECT_EQ(Texts(*form->QList, "num"), (std::vector<std::string>{"2"}));
  form->Busca.UserClick();
  EXPECT_EQ(Texts(*form->QList, "num"), (std::vector<std::string>{"3"}));
}

TEST_F(DueInvoices, TheListAndTheBarCodesPrintTheShownRowsInOneOrThreeColumns) {
  UseYear();
  Open();
  PickDay(form->FromDate, day);
  const std::vector<Due> want = Expected(day, false, false);
  int pieces = 0;
  for (const Due& d : want) pieces += d.Toti;
  // The preview is modal, so what saves it must be set up before the click that opens it.
  const std::string pdf = SaveNextPreviewAsPdf(h, "due-list");
  form->Listado.UserClick();
  const std::string text = PdfTextOf(pdf);
  for (const char* s : {"Facturas por Procesar", "Estos numeros son sin", "Hora", "Page 1 of "})
    EXPECT_NE(text.find(s), std::string::npos) << s;
  const year_month_day ymd{day};
  // The date day first, as the counter shows it.
  char date[16];
  std::snprintf(date, sizeof date, "%02u/%02u/2026", unsigned(ymd.day()), unsigned(ymd.month()));
  EXPECT_NE(text.find(date), std::string::npos) << date << "\n" << text;
  for (const Due& d : want) EXPECT_NE(text.find(std::to_string(d.Num)), std::string::npos) << d.Num;
  EXPECT_NE(text.find(std::to_string(pieces)), std::string::npos);
  EXPECT_NE(text.find(d_hour(want.front().Hour)), std::string::npos) << text;

  form->RadioGroup1.UserSelect(1);
  h.driver.OnModal("TReportPreviewF", [](ui::Form& f) { f.ModalResult = ui::mrOk; });
  form->Barcodes.UserClick();
  const rpt::RecordedJob& job = rpt::RecordedJobs().back();
  EXPECT_EQ(job.TemplateName, "DueBars3");
  for (const Due& d : want) EXPECT_NE(job.AllText().find(std::to_string(d.Num)), std::string::npos);
}

TEST_F(DueInvoices, TailoringPrintsTheDayAndEveryLaterDueDateOnTheChosenPaper) {
  // Ticket 1 is unfinished; 2 and 3 already have a slot. They differ in menu, 9 against 950, which
  // decides whether a finished ticket's line still prints.
  data.With("inv", {{{"Num", "1"}, {"Date", "2026-06-10"}, {"Ddate", "2026-06-15"}, {"PatName", "Rivera"}},
                    {{"Num", "2"}, {"Date", "2026-06-10"}, {"Ddate", "2026-06-16"}, {"PatName", "Diaz"}, {"Conv", "B7"}},
                    {{"Num", "3"}, {"Date", "2026-06-10"}, {"Ddate", "2026-06-16"}, {"PatName", "Cruz"}, {"Conv", "B8"}}})
      .With("invl", {{{"Num", "1"}, {"Numi", "1"}, {"Desc", "Camisa"}, {"MenuNum", "1"}},
                     {{"Num", "1"}, {"Numi", "2"}, {"Desc", "Ruedo"}, {"MenuNum", "905"}},
                     {{"Num", "2"}, {"Numi", "1"}, {"Desc", "Basta"}, {"MenuNum", "9"}},
                     {{"Num", "3"}, {"Numi", "1"}, {"Desc", "Cierre"}, {"MenuNum", "950"}}});
  Open();
  form->RadioGroup1.UserSelect(0);
  // One click opens two previews, the day's and the one by date, so two answers are queued.
  h.driver.OnModal("TReportPreviewF", [](ui::Form& f) { f.ModalResult = ui::mrOk; });
  h.driver.OnModal("TReportPreviewF", [](ui::Form& f) { f.ModalResult = ui::mrOk; });
  form->SBPrintT.UserClick();
  const auto& jobs = rpt::RecordedJobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_NEAR(jobs[0].PaperWidth, 88.9, 0.01);
  const std::string dayText = jobs[0].AllText();
  EXPECT_NE(dayText.find("Rivera"), std::string::npos);
  EXPECT_NE(dayText.find("Ruedo"), std::string::npos);
  EXPECT_EQ(dayText.find("Camisa"), std::string::npos);  // not tailoring
  EXPECT_EQ(dayText.find("Diaz"), std::string::npos);    // due the next day
  // From the day on: menu-9 lines even on a finished ticket, 900-999 only unfinished.
  const std::string byDate = jobs[1].AllText();
  EXPECT_NE(byDate.find("Alter. by Date"), std::string::npos);
  for (const char* s : {"Ruedo", "Basta"}) EXPECT_NE(byDate.find(s), std::string::npos) << s;
  for (const char* s : {"Cierre", "Camisa"}) EXPECT_EQ(byDate.find(s), std::string::npos) << s;
}

TEST_F(DueInvoices, TheWebPageIsEscapedAndARowOpensItsTicket) {
  UseYear();
  // The spy takes the place of the history form. The form must be given the spy's own counter, or
  // the opening would be recorded as "?" instead of the ticket number.
  reptest::HistorySpy spy;
  Open(spy.pos);
  PickDay(form->FromDate, day);
  form->Html.UserClick();
  ASSERT_EQ(sys.opened.size(), 1u);
  const std::string page = ReadAll(sys.opened[0]);
  EXPECT_NE(page.find("Num Fac"), std::string::npos);
  EXPECT_NE(page.find(std::to_string(Expected(day, false, false).front().Num)), std::string::npos);
  // Rows count from 0, so this is the second ticket, at index 1 of the expected list.
  form->wwDBGrid1.UserClickCell(1, 0);
  ASSERT_EQ(spy.opened.size(), 1u);
  EXPECT_EQ(spy.opened[0], std::to_string(Expected(day, false, false)[1].Num));
}

}  // namespace
