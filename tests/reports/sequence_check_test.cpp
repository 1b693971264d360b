// The journal's sequence check over journals built from the catalogue:
// record numbers are handed out in the order rows are written, so a row
// written with a later date than rows written after it comes out of
// sequence in the key order (date, record number).

#include <gtest/gtest.h>

#include "platform/ui/testing.h"
#include "reports/sequence_check.h"
#include "tests/app/support/shop_data.h"
#include "tests/reports/filter_script.h"
#include "tests/reports/history_spy.h"

namespace {

apptest::Row Entry(const char* date, int inv, const char* type = "P") {
  return {{"Date", date}, {"InvNum", std::to_string(inv)}, {"Pay", "1.00"}, {"Type", type}};
}

class SequenceCheck : public ::testing::Test {
 protected:
  void Open(const apptest::Rows& rows) {
    data.With("trans", rows);
    form = std::make_unique<reports::TTrasRecnumF>(reports::ReportDb{data.Table("trans").SessionName(), "vovovovav"});
    form->Show();
  }
  void TearDown() override {
    form.reset();
    EXPECT_TRUE(h.Problems().empty());
  }
  ui::ScopedHeadless h{ui::MakeDateTime(2026, 12, 15, 9, 0)};
  apptest::ShopData data;
  std::unique_ptr<reports::TTrasRecnumF> form;
};

TEST_F(SequenceCheck, RowsInSequenceGiveNoMessage) {
  Open({Entry("2026-12-10", 70), Entry("2026-12-11", 71), Entry("2026-12-12", 72)});
  form->SpeedButton2.UserClick();
  EXPECT_EQ(form->Label4.Caption(), "");
  EXPECT_EQ(form->missRN, 4);
}

TEST_F(SequenceCheck, ARowWrittenEarlierButDatedLaterIsReported) {
  // Record numbers 1, 2, 3 written with the dates 10th, 12th, 11th: in key
  // order 1, 3, 2.
  Open({Entry("2026-12-10", 70), Entry("2026-12-12", 71), Entry("2026-12-11", 72)});
  h.dialogs.Answer(ui::mrOk);
  form->SpeedButton2.UserClick();
  ASSERT_EQ(h.dialogs.Texts().size(), 1u);
  EXPECT_EQ(h.dialogs.Texts()[0], "Record Num 2 Date of Record Not in sequense");
  EXPECT_EQ(form->Label4.Caption(), "3- 2-71  ");
}

TEST_F(SequenceCheck, AGapIsNotFollowed) {
  // Key order 1, 4, 3, 2: the counter passes 2, 3, 4, so 3 is in sequence
  // and only 2 is reported.
  Open({Entry("2026-12-08", 70), Entry("2026-12-14", 71), Entry("2026-12-10", 72), Entry("2026-12-09", 73)});
  h.dialogs.Answer(ui::mrOk);
  form->SpeedButton2.UserClick();
  EXPECT_EQ(h.dialogs.Texts().size(), 1u);
  EXPECT_EQ(form->Label4.Caption(), "4- 2-71  ");
}

TEST_F(SequenceCheck, HighestNumberPerDayLeavesChangedAndReinstatedOut) {
  Open({Entry("2026-12-10", 70), Entry("2026-12-10", 71), Entry("2026-12-10", 72, "C"), Entry("2026-12-11", 73),
        Entry("2026-12-11", 74, "R")});
  ASSERT_EQ(form->wwDBGrid1.RowCount(), 2);
  EXPECT_EQ(form->wwDBGrid1.RowTexts(0)[1], "2");
  EXPECT_EQ(form->wwDBGrid1.RowTexts(1)[1], "4");
  EXPECT_EQ(form->Series1.Count(), 2);
  // Each day's point at its own date, on an axis named in dates.
  EXPECT_TRUE(form->DBChart1.DateAxis());
  EXPECT_DOUBLE_EQ(form->Series1.Points()[1].X - form->Series1.Points()[0].X, 1.0);
  EXPECT_DOUBLE_EQ(form->Series1.Points()[0].X, 46366);  // 2026-12-10
  // An empty range: no rows, no message.
  form->wwDBDateTF.SetFocus();
  form->PressKey(ui::vk::F4);
  form->wwDBDateTF.UserSetDateTime(ui::MakeDateTime(2026, 12, 13));
  form->PressKey(ui::vk::F4);
  form->SpeedButton2.UserClick();
  EXPECT_EQ(form->Label4.Caption(), "");
  EXPECT_EQ(form->wwDBGrid1.RowCount(), 0);
}

TEST_F(SequenceCheck, FindTransFiltersTheJournalRowsByRecordNumber) {
  Open({Entry("2026-12-10", 70), Entry("2026-12-11", 71), Entry("2026-12-12", 72)});
  std::string offered;
  reptest::FillFilter(h.driver, "RecNum", ">=", "2", 0, &offered);
  form->SpeedButton3.UserClick();
  EXPECT_EQ(offered, "RecNum");
  std::vector<std::string> invs;
  for (form->TblTrans->First(); !form->TblTrans->Eof(); form->TblTrans->Next())
    invs.push_back(form->TblTrans->FieldByName("InvNum").AsString());
  EXPECT_EQ(invs, (std::vector<std::string>{"71", "72"}));
}

TEST_F(SequenceCheck, TheFindButtonAndARowClickOpenTheRowsTicketHistory) {
  reptest::HistorySpy spy;
  Open({Entry("2026-12-10", 70), Entry("2026-12-11", 71), Entry("2026-12-12", 72)});
  form->Pos = spy.pos;
  form->wwDBGrid2.UserClickCell(1, 0);
  form->SBNext.UserClick();
  form->SBfindMinv.UserClick();
  EXPECT_EQ(spy.opened, (std::vector<std::string>{"71", "72"}));
}

}  // namespace
