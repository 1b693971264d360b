// The up- and down-charge views and the client totals over the fixture
// year, driven through the pickers and the view choice: every view's rows
// against sums done here (a line of quantity 0 in none), today's tickets on
// opening, the print gate and the printed headings read back, and the
// client totals by main client number with their escaped web page.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "reports/charge_analysis.h"
#include "tests/reports/analysis_support.h"
#include "tests/reports/analysis_year.h"

namespace {

using namespace reportstest;
using reports::TClientOrdersF;
using reports::TUpchDownF;

// Money is in cents. Base adds up unit prices without the quantity, unlike Invoiced and Diff.
struct Sums {
  long long Qty = 0, Invoiced = 0, Base = 0, Diff = 0;
};

// The tests change the pickers and the view of an open form and compare its queries with sums over
// the same generated year, held in memory.
class ChargeAnalysis : public ::testing::Test {
 protected:
  void SetUp() override {
    year.WriteTo(data);
    rpt::InstallPreview();
  }
  void TearDown() override {
    // Both forms are closed before the problems are read, so a problem raised while closing is
    // caught too.
    form.reset();
    orders.reset();
    EXPECT_TRUE(h.Problems().empty());
  }
  void Open() {
    form = std::make_unique<TUpchDownF>(reports::ReportDb{data.Table("hist").SessionName(), "vovovovav"},
                                        [this] { return rank; });
    form->Show();
  }
  // Lines of the range charged above (up) or below their base price.
  std::vector<const Line*> Charged(bool up, sys_days from, sys_days to) const {
    // The pointers lead into year.HistLines and stay good as long as that list is not changed.
    std::vector<const Line*> out;
    for (const Line& l : year.HistLines) {
      const Ticket& t = year.HistTicket(l.Num);
      // Both ends of the range count. A quantity below 1 is left out whatever its price.
      if (t.Date < from || t.Date > to || l.Numi < 1) continue;
      // A line charged exactly its base price is in neither list.
      if (up ? l.Chrg > l.ExtLUpch : l.Chrg < l.ExtLUpch) out.push_back(&l);
    }
    return out;
  }
  // Rounds instead of cutting off, because a decimal amount is seldom exact as a double: 0.29 *
  // 100 is slightly under 29 and would become 28.
  static long long Cents(kdb::TDataSet& ds, const char* f) { return std::llround(ds.FieldByName(f).AsFloat() * 100); }

  ui::ScopedHeadless h{ui::MakeDateTime(2026, 12, 31, 9, 0)};
  AnalysisYear year{13};
  apptest::ShopData data;
  OpenRecorder sys;
  int rank = 4;
  std::unique_ptr<TUpchDownF> form;
  std::unique_ptr<TClientOrdersF> orders;
};

TEST_F(ChargeAnalysis, EveryViewMatchesTheLinesChargedAboveOrBelowTheirBase) {
  Open();
  const sys_days from = sys_days{2026y / April / 1}, to = sys_days{2026y / August / 31};
  PickDay(form->DateF, from);
  PickDay(form->DateT, to);
  // Even views show up-charges and odd ones down-charges. Views 0 and 1 list single lines, 2 and 3
  // sum by description, 4 and 5 sum by operator.
  for (int view = 0; view < 6; ++view) {
    form->RadioGroup1.UserSelect(view);
    kdb::TDataSet& q = *form->Q[view];
    const auto lines = Charged(view % 2 == 0, from, to);
    if (view < 2) {
      // A multiset, since one ticket may hold two identical lines and both must be shown.
      std::multiset<std::tuple<int, std::string, int, long long, long long>> want, shown;
      for (const Line* l : lines)
        want.insert({l->Num, l->Desc, l->Numi, l->Chrg * l->Numi, (l->Chrg - l->ExtLUpch) * l->Numi});
      int last = 0;
      for (q.First(); !q.Eof(); q.Next()) {
        // The multisets ignore order, so the order is checked here; equal numbers are allowed
        // because a ticket can have several lines.
        EXPECT_GE(q.FieldByName("num").AsInteger(), last);  // in ticket order
        last = q.FieldByName("num").AsInteger();
        shown.insert({last, q.FieldByName("desc").AsString(), q.FieldByName("numi").AsInteger(), Cents(q, "Invoiced"),
                      Cents(q, "Amount")});
      }
      EXPECT_EQ(shown, want) << view;
      EXPECT_TRUE(form->wwDBGrid1.Visible());
      continue;
    }
    std::map<std::string, Sums> want;
    for (const Line* l : lines) {
      Sums& s = want[view < 4 ? l->Desc : year.HistTicket(l->Num).Oper];
      s.Qty += l->Numi;
      s.Invoiced += l->Chrg * l->Numi;
      // The unit price counts once per line: lines of 2 and 3 pieces, both with a base of 500,
      // give Base 1000 and Qty 5.
      s.Base += l->ExtLUpch;
      s.Diff += (l->Chrg - l->ExtLUpch) * l->Numi;
    }
    std::map<std::string, Sums> shown;
    std::vector<std::string> order;
    for (q.First(); !q.Eof(); q.Next()) {
      const std::string key = q.FieldByName(view < 4 ? "desc" : "oper").AsString();
      order.push_back(key);
      // The difference column is called Upcharges in the down-charge views as well, where its
      // values are negative.
      shown[key] = {q.FieldByName("Qty").AsInteger(), Cents(q, "Invoiced"), Cents(q, "Base"), Cents(q, "Upcharges")};
    }
    // With equal sizes, checking each wanted key is enough: an unexpected key means that a wanted
    // one is missing, and that one then reads as zeros.
    ASSERT_EQ(shown.size(), want.size()) << view;
    for (const auto& [k, s] : want) {
      EXPECT_EQ(shown[k].Qty, s.Qty) << view << k;
      EXPECT_EQ(shown[k].Invoiced, s.Invoiced) << view << k;
      EXPECT_EQ(shown[k].Base, s.Base) << view << k;
      EXPECT_EQ(shown[k].Diff, s.Diff) << view << k;
      // Checks the expected sums themselves: each line in a group differs in the same direction
      // and has at least one piece, so the sign must follow the view.
      EXPECT_EQ(s.Diff > 0, view % 2 == 0) << view << k;
    }
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << view;
    EXPECT_TRUE((view < 4 ? form->wwDBGrid2 : form->wwDBGrid3).Visible());
    EXPECT_FALSE(form->wwDBGrid1.Visible());
  }
}

TEST_F(ChargeAnalysis, OpensOnTodaysUpChargesAndAQuantityOfZeroIsNeverCharged) {
  const sys_days today = sys_days{2026y / December / 31};
  Open();
  EXPECT_EQ(form->View(), 0);
  EXPECT_EQ(Texts(*form->Q[0], "num").size(), Charged(true, today, today).size());
  // Reaches five days past both ends, so no ticket of the year is left out by the pickers.
  PickDay(form->DateF, year.Year.From - days(5));
  PickDay(form->DateT, year.Year.To + days(5));
  std::set<int> zeroTickets;
  for (const Line& l : year.HistLines)
    if (l.Numi == 0 && l.Chrg != l.ExtLUpch) zeroTickets.insert(l.Num);
  // Without a line of quantity 0 whose price differs from its base, the loop below would prove
  // nothing.
  ASSERT_FALSE(zeroTickets.empty());
  for (int view : {0, 1}) {
    form->RadioGroup1.UserSelect(view);
    for (form->Q[view]->First(); !form->Q[view]->Eof(); form->Q[view]->Next())
      EXPECT_GE(form->Q[view]->FieldByName("numi").AsInteger(), 1);
  }
}

TEST_F(ChargeAnalysis, PrintsFromRankFourWithTheUpChargeHeadingsInEveryView) {
  Open();
  const sys_days from = sys_days{2026y / January / 1}, to = sys_days{2026y / December / 31};
  PickDay(form->DateF, from);
  PickDay(form->DateT, to);
  // View 5 holds the down-charges by operator, yet the headings expected below are those of the
  // up-charges.
  form->RadioGroup1.UserSelect(5);
  rank = 3;
  form->SBPrint.UserClick();  // nothing: no preview shows
  rank = 4;
  // Has to be set up before the click, since it acts on the next preview to open; the file is read
  // only afterwards.
  const std::string pdf = SaveNextPreviewAsPdf(h, "upch");
  form->SBPrint.UserClick();
  const std::string text = PdfTextOf(pdf);
  for (const char* s : {"Cargos Adicionales Por Operador", "Oper", "Veces", "Facturado", "Cargos Adici."})
    EXPECT_NE(text.find(s), std::string::npos) << s;
  long long diff = 0;
  for (const Line* l : Charged(false, from, to)) diff += (l->Chrg - l->ExtLUpch) * l->Numi;
  char sum[32];
  // diff is negative here, so the minus is written by hand and the digits come from -diff: -123456
  // gives "-1234.56".
  std::snprintf(sum, sizeof sum, "-%lld.%02lld", -diff / 100, -diff % 100);
  std::string grouped = sum;
  // Puts in commas from right to left, so earlier positions stay valid: "-1234567.89" becomes
  // "-1234,567.89" and then "-1,234,567.89". Stopping at i > 1 keeps a comma from following the
  // minus, as in "-123.45".
  for (int i = int(grouped.find('.')) - 3; i > 1; i -= 3) grouped.insert(std::size_t(i), ",");
  EXPECT_NE(text.find(grouped), std::string::npos) << grouped << "\n" << text;
}

TEST_F(ChargeAnalysis, ClientTotalsByMainNumberBiggestFirstAndTheirEscapedPage) {
  orders = std::make_unique<TClientOrdersF>(reports::ReportDb{data.Table("hist").SessionName(), "vovovovav"});
  // Set before the page is asked for, so that opening it is recorded in sys.opened.
  orders->System = &sys;
  orders->Show();
  // The form's opening period: 125 days back, from 28 August, both ends included.
  const sys_days from = sys_days{2026y / December / 31} - days(125), to = sys_days{2026y / December / 31};
  struct Client {
    long long Inv = 0, Pieces = 0, Total = 0;
    // Tickets of one main number may carry different names. The list shows a single one, and any
    // of them is accepted.
    std::set<std::string> Names;
  };
  std::map<int, Client> want;
  for (std::size_t i = 0; i < year.Year.Hist.size(); ++i) {
    const Ticket& t = year.Year.Hist[i];
    if (t.Date < from || t.Date > to) continue;
    // Hist and HistMore run in parallel: the same index is the same ticket.
    Client& c = want[year.HistMore[i].Pat];
    ++c.Inv;
    c.Pieces += t.Toti;
    c.Total += t.Total;
    c.Names.insert(year.HistMore[i].PatName);
  }
  kdb::TDataSet& q = *orders->Query1;
  std::size_t rows = 0;
  // Higher than any total, so the first row passes; equal totals may follow each other.
  double last = 1e18;
  bool escaped = false;
  for (q.First(); !q.Eof(); q.Next(), ++rows) {
    // at() throws for a client that should not be listed, where operator[] would quietly add an
    // empty one.
    const Client& c = want.at(q.FieldByName("Client_Num").AsInteger());
    EXPECT_EQ(q.FieldByName("NumOfInv").AsInteger(), c.Inv);
    EXPECT_EQ(q.FieldByName("NumOfPieces").AsInteger(), c.Pieces);
    EXPECT_EQ(Cents(q, "Total"), c.Total);
    EXPECT_TRUE(c.Names.count(q.FieldByName("Client").AsString()));
    EXPECT_LE(q.FieldByName("Total").AsFloat(), last);
    last = q.FieldByName("Total").AsFloat();
    escaped = escaped || q.FieldByName("Client").AsString() == "Cruz <b>";
  }
  EXPECT_EQ(rows, want.size());
  orders->Html.UserClick();
  ASSERT_EQ(sys.opened.size(), 1u);
  const std::string page = ReadAll(sys.opened[0]);
  EXPECT_NE(page.find("Num Cliente"), std::string::npos);
  EXPECT_EQ(page.find("Cruz <b>"), std::string::npos);
  // The escaped name must be in the page exactly when the list shows that client, so the check
  // also holds if another name was chosen for the number.
  EXPECT_EQ(page.find("Cruz &lt;b&gt;") != std::string::npos, escaped);
}

}  // namespace
