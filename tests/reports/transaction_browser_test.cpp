// The transaction browser driven through its controls over a journal built
// from the catalogue: the opening list and the period choice, the terminal
// and exception filters, footers and commands by rank, the receipt on the
// named receipt printer (its PDF read back), and the tax summary's
// estimate of the taxable sales.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/report/report.h"
#include "platform/ui/db_controls2.h"
#include "platform/ui/testing.h"
#include "reports/transaction_browser.h"
#include "tests/app/support/shop_data.h"
#include "tests/reports/filter_script.h"
#include "tests/reports/history_spy.h"

namespace {

using reports::EstimateTaxable;
using reports::TtransVF;

// Drives the browser over five journal rows whose amounts are small enough to add up by hand. Pay
// builds a row with the same two taxes each time, 0.70 and 0.45, and the payment repeated as cash.
// SetUp also replaces the process-wide printer hook with one that keeps the queue name and the
// PDF, so nothing reaches a real printer. Open then shows the form at a given rank, and the tests
// read back its query, footers, recorded jobs or captured PDFs.
apptest::Row Pay(int inv, const char* date, const char* pay, int wsid, const char* type = "", const char* disc = "0") {
  return {{"Date", date}, {"InvNum", std::to_string(inv)}, {"Pay", pay}, {"Tax1", "0.70"}, {"Tax2", "0.45"},
          {"Oper", "AA"}, {"Pat", "5551234"}, {"Time", "10:30:00"}, {"Wsid", std::to_string(wsid)}, {"Shift", "1"},
          {"Type", type}, {"Disc", disc}, {"Cash", pay}};
}

class TransactionBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    // Today's rows are written as 12, 11, 13, so a list in invoice order proves the sorting.
    // Number 11 has a type and 13 a discount, one for each half of the exception filter. Number 9
    // falls earlier in the month and 8 in the month before, which separates the periods.
    data.With("trans", {Pay(12, "2026-12-15", "10.00", 1), Pay(11, "2026-12-15", "20.00", 3, "C"),
                        Pay(13, "2026-12-15", "30.00", 3, "", "2.00"), Pay(9, "2026-12-10", "40.00", 2),
                        Pay(8, "2026-11-01", "50.00", 1)})
        .With("system", {{{"Name", "Sol"}, {"Tax1", "0.07"}, {"Tax2", "0.045"}, {"Inv_Text2", "IVU Estatal/IVU Municipal"}}});
    rpt::ClearRecordedJobs();
    // Kept so that TearDown can put it back. The replacement captures this fixture and must not
    // outlive it.
    saved = rpt::GetPrinterSubmit();
    rpt::SetPrinterSubmit([this](const std::string& queue, const std::string& pdf, const std::string&, int) {
      queues.push_back(queue);
      pdfs.push_back(pdf);
    });
  }
  void Open(int rank, app::TPosF* pos = nullptr) {
    // The form asks for the rank through a callback that reads this member, so it is set before
    // the form is built.
    rank_ = rank;
    form = std::make_unique<TtransVF>(reports::ReportDb{data.Table("trans").SessionName(), "vovovovav"},
                                      [this] { return rank_; }, "recibos");
    form->Pos = pos;
    form->Show();
  }
  // Collects the rows in query order, so the comparisons check the sorting too. The cursor ends
  // past the last row.
  std::vector<std::string> Invoices() {
    std::vector<std::string> v;
    for (form->QTrans->First(); !form->QTrans->Eof(); form->QTrans->Next())
      v.push_back(form->QTrans->FieldByName("InvNum").AsString());
    return v;
  }
  std::string Footer(const char* field) {
    for (int i = 0; i < form->wwDBGrid1.ColumnCount(); ++i)
      if (form->wwDBGrid1.Column(i).FieldName == field) return form->wwDBGrid1.FooterText(i);
    // A missing column gives "?", which cannot be mistaken for the empty footer expected at rank
    // 3.
    return "?";
  }
  void TearDown() override {
    // The form is destroyed while the replacement hook is still in place, and the problems are
    // read after that.
    form.reset();
    rpt::SetPrinterSubmit(saved);
    EXPECT_TRUE(h.Problems().empty());
  }
  ui::ScopedHeadless h{ui::MakeDateTime(2026, 12, 15, 9, 0)};
  apptest::ShopData data;
  int rank_ = 4;
  std::unique_ptr<TtransVF> form;
  rpt::PrinterSubmit saved;
  std::vector<std::string> queues, pdfs;
};

using List = std::vector<std::string>;

TEST_F(TransactionBrowser, OpensOnTodayByInvoiceAndThePeriodChoicePaintsThePickers) {
  Open(4);
  EXPECT_EQ(Invoices(), (List{"11", "12", "13"}));
  EXPECT_EQ(form->wwDBDateTF.Color(), ui::clWhite);
  // The second choice reaches back to invoice 9 of 10 December but not to 8 of 1 November, and
  // yellow marks the pickers as changed.
  form->RadioGroup1.UserSelect(1);
  EXPECT_EQ(Invoices(), (List{"9", "11", "12", "13"}));
  EXPECT_EQ(form->wwDBDateTF.Color(), ui::clYellow);
}

TEST_F(TransactionBrowser, TerminalAndExceptionFilters) {
  Open(4);
  ui::UserReplaceText(form->Edit1, "3");
  EXPECT_EQ(Invoices(), (List{"11", "13"}));
  // Zero stands for all terminals and lifts the filter.
  ui::UserReplaceText(form->Edit1, "0");
  EXPECT_EQ(Invoices(), (List{"11", "12", "13"}));
  ui::UserReplaceText(form->Edit1, "1");
  EXPECT_EQ(Invoices(), (List{"12"}));
  // Just the leading number gets into the filter. With the rest of the text in it, all three rows
  // would pass instead of invoice 12 alone.
  ui::UserReplaceText(form->Edit1, "1 or wsid>0");
  form->SpeedButton2.UserClick();
  EXPECT_EQ(form->QTrans->Filter(), "wsid =1");
  EXPECT_EQ(Invoices(), (List{"12"}));
  // The exception filter replaces the terminal filter rather than joining it, otherwise terminal 1
  // would leave no row here. Invoice 11 passes by its type "C", 13 by its discount of 2.00.
  form->CheckBox1.UserClick();
  EXPECT_EQ(form->QTrans->Filter(), "type >'.' or disc >0.00");
  EXPECT_EQ(Invoices(), (List{"11", "13"}));
  form->BitBtn3.UserClick();
  EXPECT_EQ(Invoices(), (List{"11", "12", "13"}));
}

TEST_F(TransactionBrowser, FootersAndCommandsByRank) {
  Open(4);
  // Today's three rows give 10 + 20 + 30 = 60.00, 3 x 0.70 = 2.10 and 3 x 0.45 = 1.35, which
  // leaves 56.55 under the date.
  EXPECT_EQ(Footer("Pay"), "$60.00");
  EXPECT_EQ(Footer("Tax1"), "$2.10");
  EXPECT_EQ(Footer("Tax2"), "$1.35");
  EXPECT_EQ(Footer("Date"), "$56.55");  // paid less both taxes
  form->SpeedButton1.UserClick();
  form->SpeedButton4.UserClick();
  ASSERT_EQ(rpt::RecordedJobs().size(), 2u);
  EXPECT_NE(rpt::RecordedJobs()[0].AllText().find("December 15, 2026"), std::string::npos);
  EXPECT_NE(rpt::RecordedJobs()[1].AllText().find("Tax Report"), std::string::npos);
  form.reset();
  rpt::ClearRecordedJobs();
  Open(3);
  // The column is still there, as Footer would return "?" otherwise. Only its sum is withheld.
  EXPECT_EQ(Footer("Pay"), "");
  form->SpeedButton1.UserClick();
  form->SpeedButton4.UserClick();
  form->Button1.UserClick();
  EXPECT_TRUE(rpt::RecordedJobs().empty());
  // The receipt and the tax summary print at any rank.
  form->SpeedButton6.UserClick();
  form->SpeedButton3.UserClick();
  EXPECT_EQ(rpt::RecordedJobs().size(), 2u);
}

TEST_F(TransactionBrowser, TheReceiptGoesToTheShopsReceiptPrinter) {
  Open(3);
  // The receipt is printed for the row under the cursor, so the cursor is placed by hand first.
  form->QTrans->First();
  form->QTrans->Next();  // invoice 12
  form->SpeedButton3.UserClick();
  // Stops the test when nothing was submitted, because pdfs[0] is read below.
  ASSERT_EQ(queues, (List{"recibos"}));
  // The process number keeps test runs going on at the same time from sharing a file.
  const auto path = std::filesystem::temp_directory_path() / ("recibo-" + std::to_string(::getpid()) + ".pdf");
  // The unnamed stream closes at the end of this statement, so the whole PDF is on disk before
  // pdftotext opens it.
  std::ofstream(path, std::ios::binary) << pdfs[0];
  // Needs pdftotext on the path. Without it the shell still starts but the text stays empty, and
  // the expectations below fail.
  FILE* p = ::popen(("pdftotext -layout " + path.string() + " - 2>/dev/null").c_str(), "r");
  std::string text;
  char buf[1024];
  while (p && std::fgets(buf, sizeof buf, p)) text += buf;
  if (p) ::pclose(p);
  std::filesystem::remove(path);
  for (const char* s : {"RECIBO", "Num Fac", "12", "Pagado", "10.00", "Empleado", "AA", "5551234"})
    EXPECT_NE(text.find(s), std::string::npos) << s << " in\n" << text;
}

TEST_F(TransactionBrowser, OnlyAClickOnTheInvoiceNumberOpensThatTicketsHistory) {
  reptest::HistorySpy spy;
  Open(4, spy.pos);
  // Fixes which invoice stands in which row: the clicks on rows 1 and 2 must open 12 and 13.
  ASSERT_EQ(Invoices(), (List{"11", "12", "13"}));
  form->wwDBGrid1.UserClickCell(1, 0);  // the date: nothing
  form->wwDBGrid1.UserClickCell(1, 1);
  form->wwDBGrid1.UserClickCell(2, 1);
  form->wwDBGrid1.UserClickCell(0, 3);  // the payment: nothing
  EXPECT_EQ(spy.opened, (List{"12", "13"}));
}

TEST_F(TransactionBrowser, FieldFilterButtonsStartOnTheirFieldAndJoinTheFilterSet) {
  Open(4);
  std::string offered;
  // The script is set before the click because the dialog is modal and runs to its end inside
  // UserClick.
  reptest::FillFilter(h.driver, "InvNum", ">", "11", 0, &offered);
  form->BitBtn5.UserClick();
  EXPECT_EQ(offered, "InvNum");
  EXPECT_EQ(Invoices(), (List{"12", "13"}));
  EXPECT_EQ(Footer("Pay"), "$40.00");
  // The button offers Shift while the script picks Wsid, so the button's field is a starting point
  // and not a restriction.
  reptest::FillFilter(h.driver, "Wsid", "=", "3", 1, &offered);
  form->BitBtn8.UserClick();
  EXPECT_EQ(offered, "Shift");
  // The second condition is joined to the first. Invoice 12 meets InvNum > 11 but was taken at
  // terminal 1, so it drops out.
  EXPECT_EQ(form->QTrans->Filter(), "(InvNum > 11) and (Wsid = 3)");
  EXPECT_EQ(Invoices(), (List{"13"}));
  // A typed value that is no number is refused and the filter stays.
  h.dialogs.AcknowledgeMessages();
  // The refused value leaves the dialog open after OK, and Cancel is what ends it.
  h.driver.OnModal("TFilterDlg", [](ui::Form& f) {
    auto& d = static_cast<ui::TFilterDlg&>(f);
    d.Type("3 or 1=1");
    d.OkButton.UserClick();
    d.CancelButton.UserClick();
  });
  form->BitBtn7.UserClick();
  EXPECT_EQ(Invoices(), (List{"13"}));
}

TEST_F(TransactionBrowser, TaxSummaryEstimatesTheTaxableSales) {
  Open(3);
  form->SpeedButton6.UserClick();
  // 3 x (0.70 + 0.45) = 3.45 of taxes at 0.115.
  EXPECT_EQ(form->ppLabel47, "$30.00");
  EXPECT_EQ(form->ppLabel48, "Estimado   3.45/(0.07 + 0.045)");
  const std::string text = rpt::RecordedJobs().back().AllText();
  EXPECT_NE(text.find("Tax Report Group by Date"), std::string::npos);
  EXPECT_NE(text.find("$30.00"), std::string::npos);
}

TEST(TaxEstimate, CombinedRateSplitRatesAndZero) {
  // One rate for both taxes together: 11.50 / (0.07 + 0.045) = 100.00. The tax prints without its
  // trailing zero in the formula.
  const auto combined = EstimateTaxable(11.50, 7.0, 4.5, 0.07, 0.045, "", "");
  EXPECT_EQ(combined.Estimate, "$100.00");
  EXPECT_EQ(combined.Formula, "Estimado   11.5/(0.07 + 0.045)");
  // Puts the k in the twentieth place, at index 19. The call with it gives one estimate for each
  // tax.
  const std::string flags = std::string(19, 'x') + "k";
  const auto split = EstimateTaxable(12.0, 8.0, 4.0, 0.08, 0.04, "IVU Estatal/IVU Municipal", flags);
  // Each tax is divided by its own rate, 8.0 / 0.08 and 4.0 / 0.04, both 100. The names come from
  // the text around the slash, the second cut to ten characters, and no formula is given.
  EXPECT_EQ(split.Estimate, "IVU Estatal  100  IVU Munici 100");
  EXPECT_EQ(split.Formula, "");
  // With both rates at zero there is nothing to divide by, so the result is marked as not
  // computed.
  const auto zero = EstimateTaxable(5.0, 5.0, 0, 0, 0, "", "");
  EXPECT_FALSE(zero.Computed);
}

}  // namespace
