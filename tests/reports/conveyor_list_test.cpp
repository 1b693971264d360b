// The conveyor list over the fixture year's active and delivered tickets:
// only slots of active tickets, by slot or by ticket number, the filter
// dialog on either order and the print following it, the rank it needs,
// and a row opening its ticket.

#include <gtest/gtest.h>

#include <algorithm>

#include "reports/conveyor_list.h"
#include "tests/reports/analysis_support.h"
#include "tests/reports/analysis_year.h"
#include "tests/reports/filter_script.h"
#include "tests/reports/history_spy.h"

namespace {

using namespace reportstest;
using reports::TConvRF;

// Fills the Conv table with slots of both active and delivered tickets but keeps only the active
// ones in want, so a list that shows delivered tickets fails.
class ConveyorList : public ::testing::Test {
 protected:
  void SetUp() override {
    year.WriteTo(data);
    apptest::Rows slotRows;
    // Every slotted ticket, active or delivered: the delivered ones' rows stay.
    auto add = [&](const std::vector<Ticket>& t, const std::vector<TicketMore>& m, bool active) {
      // t and m are parallel lists, so the index joins a ticket with its slot and client name.
      for (std::size_t i = 0; i < t.size(); ++i)
        if (!m[i].Conv.empty()) {
          // The slot's key joins slot and ticket number: slot "12" of ticket 5001 is written as
          // "12-5001".
          slotRows.push_back({{"Num", m[i].Conv + "-" + std::to_string(t[i].Num)}, {"InvNum", std::to_string(t[i].Num)},
                           {"Date", DateText(t[i].Date)}});
          if (active) want.push_back({m[i].Conv + "-" + std::to_string(t[i].Num), t[i].Num, m[i].PatName});
        }
    };
    add(year.Year.Inv, year.InvMore, true);
    add(year.Year.Hist, year.HistMore, false);
    data.With("Conv", slotRows);
    rpt::InstallPreview();
    rpt::ClearRecordedJobs();
  }
  void TearDown() override {
    form.reset();
    EXPECT_TRUE(h.Problems().empty());
  }
  void Open(app::TPosF* pos = nullptr) {
    // pos is what a row's ticket opens in; tests that click no row leave it null.
    form = std::make_unique<TConvRF>(reports::ReportDb{data.Table("inv").SessionName(), "vovovovav"}, pos,
                                     [this] { return rank; });
    form->Show();
  }
  struct Slot {
    std::string Num;
    int Ticket;
    std::string Name;
  };
  ui::ScopedHeadless h{ui::MakeDateTime(2026, 12, 31, 9, 0)};
  AnalysisYear year{19};
  apptest::ShopData data;
  std::vector<Slot> want;
  int rank = 4;
  std::unique_ptr<TConvRF> form;
};

TEST_F(ConveyorList, OnlyActiveTicketsBySlotOrByTicket) {
  Open();
  // Comparing orders means little on a handful of rows.
  ASSERT_GT(want.size(), 5u);
  // Slots sort as text, so "10-..." comes before "9-...", while the tickets below sort as numbers.
  std::sort(want.begin(), want.end(), [](const Slot& a, const Slot& b) { return a.Num < b.Num; });
  std::vector<std::string> slotRows, tickets;
  for (const Slot& s : want) slotRows.push_back(s.Num);
  EXPECT_EQ(Texts(*form->Shown(), "num"), slotRows);
  form->InvOrder.UserClick();
  std::sort(want.begin(), want.end(), [](const Slot& a, const Slot& b) { return a.Ticket < b.Ticket; });
  for (const Slot& s : want) tickets.push_back(std::to_string(s.Ticket));
  EXPECT_EQ(Texts(*form->Shown(), "invnum"), tickets);
}

TEST_F(ConveyorList, TheFilterWorksOnTheShownOrderAndThePrintFollowsIt) {
  Open();
  form->InvOrder.UserClick();
  // The answers are prepared before the click that opens the filter dialog. The apostrophe in the
  // value also tests that a quote does not break the condition.
  reptest::FillFilter(h.driver, "PatName", "Empieza con", "O'N");
  form->MasEspecifico.UserClick();
  std::vector<std::string> tickets;
  std::vector<int> sorted;
  // rfind with position 0 can match only at the start, which makes it a test for "begins with".
  for (const Slot& s : want)
    if (s.Name.rfind("O'N", 0) == 0) sorted.push_back(s.Ticket);
  std::sort(sorted.begin(), sorted.end());
  for (int t : sorted) tickets.push_back(std::to_string(t));
  // With no matching client, an empty list would pass the comparison below.
  ASSERT_FALSE(tickets.empty());
  EXPECT_EQ(Texts(*form->Shown(), "invnum"), tickets);
  const std::string pdf = SaveNextPreviewAsPdf(h, "conveyor");
  form->Imprime.UserClick();
  const std::string text = PdfTextOf(pdf);
  for (const char* s : {"Conveyor Report", "InvNum", "ClientName"}) EXPECT_NE(text.find(s), std::string::npos) << s;
  for (const std::string& t : tickets) EXPECT_NE(text.find(t), std::string::npos) << t;
  for (const Slot& s : want) {
    if (s.Name.rfind("O'N", 0) != 0) {
      // The spaces on both sides keep a ticket number from being found inside a longer one.
      EXPECT_EQ(text.find(" " + std::to_string(s.Ticket) + " "), std::string::npos);
    }
  }
}

TEST_F(ConveyorList, BelowRankFourTheSlotsStayHidden) {
  rank = 3;
  // Opening the form already shows the refusal, so the answer must be ready before Open().
  h.dialogs.Answer(ui::mrOk);
  Open();
  EXPECT_EQ(h.dialogs.Texts().back(), "Operator not allowed");
  EXPECT_EQ(form->Shown(), nullptr);
  EXPECT_FALSE(form->QConv->Active());
}

TEST_F(ConveyorList, ARowOpensItsTicketAndTheTitlesButtonRenamesTheColumns) {
  reptest::HistorySpy spy;
  Open(spy.pos);
  // The row counts from 0: row 2 is the third, which First() and MoveBy(2) reach in the data set.
  form->wwDBGrid1.UserClickCell(2, 1);
  ASSERT_EQ(spy.opened.size(), 1u);
  form->Shown()->First();
  form->Shown()->MoveBy(2);
  EXPECT_EQ(spy.opened[0], form->Shown()->FieldByName("invnum").AsString());
  form->Titles.UserClick();
  EXPECT_EQ(form->wwDBGrid1.Column(3).Title, "Client");
}

}  // namespace
