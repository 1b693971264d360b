// The lost clients over the fixture year's history, driven through the
// form's boxes: who is listed, with what total and last visit, in which
// order, against a search done here; the start and cut-off bounds; the
// amount box read as a number; the days box and the cut-off picker; the
// labels and the list read back from their PDFs; the escaped web page;
// the address list for the mail form; a client number opening its tickets.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "app/form_registry.h"
#include "platform/ui/db_controls2.h"
#include "reports/lost_clients.h"
#include "tests/reports/analysis_support.h"
#include "tests/reports/analysis_year.h"
#include "tests/reports/history_spy.h"

namespace {

using namespace reportstest;
using reports::TCliBestF;
using Pair = std::pair<int, int>;

// One expected row. Total is in whole cents so that sums stay exact, and Last starts at
// 1970-01-01, so the first ticket's date replaces it.
struct Lost {
  Pair Client;
  long long Total = 0;
  sys_days Last;
};

// Fixture that pairs the form with an independent search: UseYear writes the generated year to the
// tables, and Expected works out the answer from the same year in memory.
class LostClients : public ::testing::Test {
 protected:
  void SetUp() override { rpt::InstallPreview(); }
  void UseYear() {
    year.WriteTo(data);
    apptest::Rows pats, mail;
    std::set<Pair> seen;
    // Tickets repeat their clients, so a client record is written only the first time a pair of
    // numbers is met.
    for (const TicketMore& m : year.HistMore)
      if (seen.insert({m.Pat, m.Pat2}).second) {
        // A short tag built from the last two digits of the first number and the whole second one:
        // 1234 and 0 give "34-0". It marks name, address, zip and e-mail, and the labels test
        // builds it again to find them.
        const std::string n = std::to_string(m.Pat % 100) + "-" + std::to_string(m.Pat2);
        pats.push_back({{"Num", std::to_string(m.Pat)}, {"Num2", std::to_string(m.Pat2)}, {"LastNames", m.PatName},
                        {"FirstName", "Ana" + n}, {"Addr1", "Calle " + n}, {"Addr2", "Ponce"}, {"Id1", "PR"},
                        {"Id2", "007" + n}});
        // Every other client has an e-mail; one of them too short to be one.
        if (m.Pat % 2 == 0)
          mail.push_back({{"Num", std::to_string(m.Pat)}, {"Num2", std::to_string(m.Pat2)},
                          {"Email", m.Pat % 4 == 0 ? "a@b" : "c" + n + "@mail.test"}, {"Flag1", "787" + n + "@sms.test"}});
      }
    data.With("pat", pats).With("EmailCli", mail);
  }
  void TearDown() override {
    form.reset();
    EXPECT_TRUE(h.Problems().empty());
  }
  void Open(app::TPosF* pos = nullptr) {
    // The rank is handed over as a function that reads the member when called, so a test can
    // change it while the form is open.
    form = std::make_unique<TCliBestF>(reports::ReportDb{data.Table("hist").SessionName(), "vovovovav"}, pos,
                                       [this] { return rank; });
    // Files the form would open go to the recorder, where the web page test picks up the path.
    form->System = &sys;
    form->Show();
  }
  // Hist and HistMore run in parallel, one entry per ticket. One pass adds up tickets after the
  // start date and notes who came after the cut-off; the second keeps those who stopped and are
  // above the amount.
  std::vector<Lost> Expected(sys_days from, sys_days cut, double over) const {
    std::map<Pair, Lost> by;
    std::set<int> stillComing;
    for (std::size_t i = 0; i < year.Year.Hist.size(); ++i) {
      const Ticket& t = year.Year.Hist[i];
      const TicketMore& m = year.HistMore[i];
      // Kept by the first number alone, so a recent visit by one second number removes the others
      // too. This is done before the start date is tested, so no ticket is skipped for it.
      if (t.Date > cut) stillComing.insert(m.Pat);
      if (!(t.Date > from)) continue;
      Lost& l = by[{m.Pat, m.Pat2}];
      l.Client = {m.Pat, m.Pat2};
      l.Total += t.Total;
      l.Last = std::max(l.Last, t.Date);
    }
    std::vector<Lost> out;
    // The total is turned from cents to dollars, and the comparison is strict: a client exactly at
    // the amount is left out.
    for (const auto& [c, l] : by)
      if (!stillComing.count(c.first) && double(l.Total) / 100 > over) out.push_back(l);
    std::sort(out.begin(), out.end(), [](const Lost& a, const Lost& b) { return a.Total > b.Total; });
    return out;
  }
  std::vector<std::string> Shown(const char* field) { return Texts(*form->Query1, field); }

  ui::ScopedHeadless h{ui::MakeDateTime(2026, 12, 31, 9, 0)};
  AnalysisYear year{3};
  apptest::ShopData data;
  OpenRecorder sys;
  int rank = 4;
  std::unique_ptr<TCliBestF> form;
};

TEST_F(LostClients, TheClientsWhoStoppedComingAboveTheAmountBiggestFirst) {
  UseYear();
  Open();
  // Ten days back from the headless clock's 31 December gives the cut-off of the 21st checked
  // next.
  ui::UserReplaceText(form->JvValidateEdit1, "10");
  EXPECT_EQ(DateText(sys_days{std::chrono::floor<days>(form->LastDate.DateTime().time_since_epoch())}), "2026-12-21");
  const sys_days from = sys_days{2025y / December / 31}, cut = sys_days{2026y / December / 21};
  const std::vector<Lost> all = Expected(from, cut, 0);
  ASSERT_GE(all.size(), 3u);
  // The list is sorted by total, so the middle entry's total is the limit. That entry itself drops
  // out because the comparison is strict, and the larger ones stay: with seven different totals,
  // three remain.
  const double over = double(all[all.size() / 2].Total) / 100;  // about half of them
  ui::UserReplaceText(form->DBEdit1, std::to_string(over));
  form->Busca.UserClick();
  const std::vector<Lost> want = Expected(from, cut, over);
  std::vector<std::string> pats, totals, lasts;
  for (const Lost& l : want) {
    pats.push_back(std::to_string(l.Client.first) + "/" + std::to_string(l.Client.second));
    totals.push_back(Money(l.Total));
    lasts.push_back(DateText(l.Last));
  }
  std::vector<std::string> shown;
  for (form->Query1->First(); !form->Query1->Eof(); form->Query1->Next()) {
    shown.push_back(form->Query1->FieldByName("pat").AsString() + "/" + form->Query1->FieldByName("pat2").AsString());
    // Formatted to two decimals so that it compares as text with the money strings made from
    // cents.
    char t[32];
    std::snprintf(t, sizeof t, "%.2f", form->Query1->FieldByName("total").AsFloat());
    EXPECT_EQ(t, totals[shown.size() - 1]);
    // Last is a day number in which 25569 is 1 January 1970. Subtracting that gives days since
    // 1970: 46377 becomes 20808, which is 21 December 2026. The cast to int drops any time of day.
    EXPECT_EQ(DateText(sys_days{days(int(form->Query1->FieldByName("Last").AsFloat()) - 25569)}), lasts[shown.size() - 1]);
  }
  EXPECT_EQ(shown, pats);
  EXPECT_EQ(form->LabHint.Caption(), "Pulse en  el numero de cliente para ver historial");
}

TEST_F(LostClients, TheStartDateIsExcludedTheCutOffIncludedAndAnotherSecondNumberCounts) {
  // Client 2 has two second numbers. Its visit of 20 December under number 1 comes after the
  // cut-off, and so takes the 90 under number 0 off the list as well.
  data.With("pat", {{{"Num", "1"}, {"LastNames", "Uno"}},
                    {{"Num", "2"}, {"LastNames", "Dos"}},
                    {{"Num", "2"}, {"Num2", "1"}, {"LastNames", "Dos bis"}},
                    {{"Num", "3"}, {"LastNames", "Tres"}}})
      .With("hist", {{{"Num", "1"}, {"Pat", "1"}, {"Date", "2026-12-01"}, {"Total", "80"}},   // on the cut-off
                     {{"Num", "2"}, {"Pat", "2"}, {"Date", "2026-06-01"}, {"Total", "90"}},
                     {{"Num", "3"}, {"Pat", "2"}, {"Pat2", "1"}, {"Date", "2026-12-20"}, {"Total", "5"}},
                     {{"Num", "4"}, {"Pat", "3"}, {"Date", "2025-12-31"}, {"Total", "99"}},   // on the start
                     {{"Num", "5"}, {"Pat", "3"}, {"Date", "2026-02-01"}, {"Total", "60"}}});
  Open();
  // The form opens with a cut-off of 1 December, so client 1's visit that day still counts as
  // lost. Client 3 keeps 60, because the 99 on the start date is not added.
  form->Busca.UserClick();
  EXPECT_EQ(Shown("pat"), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(Shown("total"), (std::vector<std::string>{"80", "60"}));
  // Zero days: the cut-off is today.
  ui::UserReplaceText(form->JvValidateEdit1, "0");
  EXPECT_EQ(form->LastDate.DateTime(), ui::MakeDateTime(2026, 12, 31));
  // The link works the other way too: picking the 24th sets the days box to 31 - 24 = 7.
  form->LastDate.UserSetDateTime(ui::MakeDateTime(2026, 12, 24));
  EXPECT_EQ(form->JvValidateEdit1.Text(), "7");
}

TEST_F(LostClients, TheBoxesAreReadAsNumbersNeverAsFilterText) {
  data.With("pat", {{{"Num", "1"}, {"LastNames", "Uno"}}})
      .With("hist", {{{"Num", "1"}, {"Pat", "1"}, {"Date", "2026-06-01"}, {"Total", "80"}}});
  Open();
  // An empty amount box: a message, and the search does not run.
  form->DBEdit1.SetFocus();
  // The box is emptied with the keyboard, as a user would do it, so the form's own key and change
  // handling takes part.
  form->DBEdit1.SelectAll();
  form->PressKey(ui::vk::Back);
  ASSERT_EQ(form->DBEdit1.Text(), "");
  // The answer is queued before the click, since the message appears while the click is still
  // being handled.
  h.dialogs.Answer(ui::mrOk);
  form->Busca.UserClick();
  EXPECT_FALSE(form->Query1->Active());
  ASSERT_FALSE(h.dialogs.Texts().empty());
  EXPECT_EQ(h.dialogs.Texts().back(), "'' is not a valid floating point value");
  // A cleared days box: a conversion message, the cut-off stays.
  const ui::DateTime cut = form->LastDate.DateTime();
  h.dialogs.Answer(ui::mrOk);
  form->JvValidateEdit1.SetFocus();
  form->JvValidateEdit1.SelectAll();
  form->PressKey(ui::vk::Back);
  EXPECT_EQ(form->LastDate.DateTime(), cut);
  EXPECT_EQ(h.dialogs.Texts().back(), "'' is not a valid integer value");
}

TEST_F(LostClients, LabelsListWebPageAndAddresses) {
  UseYear();
  Open();
  ui::UserReplaceText(form->JvValidateEdit1, "10");
  ui::UserReplaceText(form->DBEdit1, "0");
  form->Busca.UserClick();
  const std::vector<Lost> want = Expected(sys_days{2025y / December / 31}, sys_days{2026y / December / 21}, 0);
  ASSERT_FALSE(want.empty());
  // The first of the list has the largest total and stands for the rest: its tag is looked for in
  // the labels and its number in the printed list.
  const Lost& top = want.front();
  const std::string n = std::to_string(top.Client.first % 100) + "-" + std::to_string(top.Client.second);

  // Has to be set before the button is pressed, since it acts on the next preview; the list print
  // below arms it again.
  std::string pdf = SaveNextPreviewAsPdf(h, "labels");
  form->Labels.UserClick();
  std::string text = PdfTextOf(pdf);
  EXPECT_NE(text.find("Ana" + n + " "), std::string::npos) << text;
  EXPECT_NE(text.find("Calle " + n), std::string::npos);
  EXPECT_NE(text.find("007" + n), std::string::npos);
  const rpt::RecordedJob& labels = rpt::RecordedJobs().back();
  // Adding 9 before dividing rounds up: 10 clients fill one sheet, 11 need two.
  ASSERT_EQ(labels.Pages.size(), (want.size() + 9) / 10);  // ten labels a sheet

  pdf = SaveNextPreviewAsPdf(h, "lost-list");
  form->SBPrint.UserClick();
  text = PdfTextOf(pdf);
  for (const char* s : {"Clientes que Dejaron de venir", "Apellidos", "Last"}) EXPECT_NE(text.find(s), std::string::npos) << s;
  EXPECT_NE(text.find(std::to_string(top.Client.first)), std::string::npos);

  form->Html.UserClick();
  ASSERT_EQ(sys.opened.size(), 1u);
  const std::string page = ReadAll(sys.opened[0]);
  EXPECT_EQ(page.find("Cruz <b>"), std::string::npos);  // escaped, never raw
  bool cruz = false;
  // The escaped name is demanded only when a listed client bears it, that is, when its two numbers
  // add up to 3 modulo 5, such as 12 and 1.
  for (const Lost& l : want) cruz = cruz || (l.Client.first + l.Client.second) % 5 == 3;
  if (cruz) {
    EXPECT_NE(page.find("Cruz &lt;b&gt;"), std::string::npos);
  }

  form->CollectAddresses(false);
  std::vector<std::string> mails, sms;
  for (const Lost& l : want) {
    // Odd client numbers have no EmailCli record, so they add neither an e-mail nor a text
    // address.
    if (l.Client.first % 2 != 0) continue;
    const std::string m = std::to_string(l.Client.first % 100) + "-" + std::to_string(l.Client.second);
    // Multiples of four carry the too-short e-mail, which must be left out, yet their text address
    // counts: client 4 gives one entry, client 6 gives two.
    if (l.Client.first % 4 != 0) mails.push_back("c" + m + "@mail.test");
    sms.push_back("787" + m + "@sms.test");
  }
  EXPECT_EQ(form->ListBox1.Items(), mails);
  // The second call must replace the list rather than add to it, since the box is compared with
  // the text addresses alone.
  form->CollectAddresses(true);
  EXPECT_EQ(form->ListBox1.Items(), sms);
}

TEST_F(LostClients, AClientNumberOpensItsTicketsFromRankThree) {
  data.With("pat", {{{"Num", "7"}, {"Num2", "2"}, {"LastNames", "Siete"}}})
      .With("hist", {{{"Num", "1"}, {"Pat", "7"}, {"Pat2", "2"}, {"Date", "2026-06-01"}, {"Total", "80"}}});
  reptest::HistorySpy spy;
  std::vector<std::string> opened;
  // Registers a small form under the name the list asks for. It notes the two client numbers it
  // receives and sets its result as soon as it shows, so the click can return.
  app::Forms().Register("TInvByCliF", [&](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    opened.push_back(c.args.at("Patvar") + "/" + c.args.at("PatVar2"));
    auto f = std::make_unique<ui::Form>("TInvByCliF", "InvByCliF");
    f->OnShow = [p = f.get()](ui::Component*) { p->ModalResult = ui::mrOk; };
    return f;
  });
  Open(spy.pos);
  form->Busca.UserClick();
  // Changed after the form is open: the rank is asked for at the click, so 2 refuses and 3 lets
  // the same cell open the tickets.
  rank = 2;
  form->wwDBGrid1.UserClickCell(0, 0);
  EXPECT_TRUE(opened.empty());
  rank = 3;
  form->wwDBGrid1.UserClickCell(0, 2);  // the name column: nothing
  EXPECT_TRUE(opened.empty());
  form->wwDBGrid1.UserClickCell(0, 0);
  // Exactly one entry, with both numbers passed on: the two earlier clicks opened nothing.
  EXPECT_EQ(opened, (std::vector<std::string>{"7/2"}));
  // The registered function refers to a local of this test, so it must leave the shared registry
  // before the test ends.
  app::Forms().Unregister("TInvByCliF");
}

}  // namespace
