// The AR statement and AR payment forms, the route visit schedule and the
// clients-by-date table, on the counter's window over a data folder built
// from the catalogue and driven through their controls.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/form_registry.h"
#include "app/main_window.h"
#include "customers/ar_statement_form.h"
#include "customers/register_accounts.h"
#include "customers/schedules_form.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/app/support/shop_data.h"
#include "tests/customers/customers_support.h"

namespace {

using apptest::Row;
using apptest::Rows;

// Drives the account, payment, route and clients-by-date forms of the customers code against a
// throwaway data folder. A test gives Open its table rows, which builds the folder and the counter
// window, then registers a handler for a modal form and shows that form; the handler plays the
// operator's part while the form is up. Results are read back as grid text, recorded print jobs or
// stored rows. Open comes before any use of pos, and a handler before the call that shows its
// form.
class ArSchedule : public ::testing::Test {
 protected:
  ArSchedule() : h(ui::MakeDateTime(2026, 2, 10, 9, 0)) {}
  // Takes the rows by value because it fills them in: the system row is replaced whatever the test
  // passed, and a test naming neither ARLi nor RouteCl gets both as empty tables.
  void Open(std::map<std::string, Rows> rows) {
    rows["system"] = {{{"Name", "Tintoreria Sol"}, {"Add1", "Calle 1"}, {"Inv_Text6", "."}}};
    for (const char* t : {"ARLi", "RouteCl"})
      if (!rows.count(t)) rows[t] = {};
    data.With("ARLi", rows["ARLi"]);
    customers::RegisterAccountForms();  // before the window, which takes the binders
    pos = &custtest::OpenCounter(data, rows);
  }
  // Forms are freed first, so a problem raised while they close is still reported. Each one fails
  // the test even when its own expectations held.
  void TearDown() override {
    ui::App().FreeForms();
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  // Gives the cells as displayed, top row first, so comparisons check order as well as content; a
  // grid without rows gives an empty vector.
  static std::vector<std::string> GridColumn(ui::DBGrid& g, int column) {
    std::vector<std::string> out;
    for (int r = 0; r < g.RowCount(); ++r) out.push_back(g.CellText(r, column));
    return out;
  }
  // Declared before data, so it is built first and destroyed last: the data folder goes away while
  // the headless setup still stands.
  ui::ScopedHeadless h;
  apptest::ShopData data;
  app::TPosF* pos = nullptr;
};

Row Arli(const char* client, const char* inv, const char* total, const char* toti) {
  return {{"Client", client}, {"InvNum", inv}, {"Date", "2026-01-20"}, {"Total", total}, {"Toti", toti},
          {"Dept", "G"}};
}

TEST_F(ArSchedule, StatementsListEachClientsLinesAndSumEveryInvoiceOnce) {
  // Invoice 601 has two lines that add up to its 50, 602 has none, and 603 belongs to the other
  // client.
  Open({{"ARLi", {Arli("300", "601", "50", "3"), Arli("300", "602", "30", "2"), Arli("400", "603", "12.5", "1")}},
        {"hist",
         {{{"Num", "601"}, {"PatName", "HOTEL SOL"}, {"Pat", "300"}},
          {{"Num", "602"}, {"PatName", "HOTEL SOL"}, {"Pat", "300"}},
          {{"Num", "603"}, {"PatName", "CASINO MAR"}, {"Pat", "400"}}}},
        {"histl",
         {{{"Num", "601"}, {"Numi", "2"}, {"Desc", "Sabana"}, {"Ext", "20"}},
          {{"Num", "601"}, {"Numi", "3"}, {"Desc", "Toalla"}, {"Ext", "30"}},
          {{"Num", "603"}, {"Numi", "1"}, {"Desc", "Mantel"}, {"Ext", "12.5"}}}}});
  std::vector<std::string> printed;
  rpt::SetPrinterSubmit([&](const std::string&, const std::string& pdf, const std::string&, int) {
    printed.push_back(pdf);
  });
  rpt::ClearRecordedJobs();
  auto form = ui::CreateForm<customers::TARstatF>(*pos);
  h.driver.OnModal("TARstatF", [&](ui::Form&) {
    EXPECT_FALSE(form->EdClient.Visible());
    form->RGClients.UserSelect(1);
    EXPECT_TRUE(form->EdClient.Visible());
    EXPECT_EQ(GridColumn(form->GridClients, 1), (std::vector<std::string>{"HOTEL SOL", "CASINO MAR"}));
    // The first client and its first invoice are current without a click, so the invoice and line
    // grids are already filled for 300 and 601.
    EXPECT_EQ(GridColumn(form->GridArli, 0), (std::vector<std::string>{"601", "602"}));
    EXPECT_EQ(GridColumn(form->GridLines, 1), (std::vector<std::string>{"Sabana", "Toalla"}));
    form->GridArli.UserClickCell(1, 0);  // an invoice without lines
    EXPECT_EQ(form->GridLines.RowCount(), 0);
    form->GridClients.UserClickCell(1, 0);
    EXPECT_EQ(GridColumn(form->GridArli, 0), std::vector<std::string>{"603"});
    EXPECT_EQ(GridColumn(form->GridLines, 1), std::vector<std::string>{"Mantel"});
    // The client grid stands on 400 here, yet the text checked below must also hold HOTEL SOL: the
    // print covers both clients, not just the current one.
    form->BtnCreate.UserClick();
    form->BitBtn1.UserClick();
  });
  form->ShowModal();
  // The callback holds a reference to the local vector, so it is removed before that vector goes
  // out of scope.
  rpt::SetPrinterSubmit({});
  ASSERT_EQ(printed.size(), 1u);
  ASSERT_FALSE(rpt::RecordedJobs().empty());
  const std::string text = rpt::RecordedJobs().back().AllText();
  // Client 300: 50 + 30 (not 50 once per line), 3 + 2 pieces; client 400: 12.50.
  for (const char* s : {"HOTEL SOL", "CASINO MAR", "Sabana", "Toalla", "Mantel", "602", "$80.00", "$12.50", "50.00"})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
  // 130 is what client 300 would come to if 601 were added once for each of its lines: 50 + 50 +
  // 30.
  EXPECT_EQ(text.find("$130.00"), std::string::npos) << text;
}

// With no account line to list, "Create Statement" prints nothing and says
// so; the second press the same.
TEST_F(ArSchedule, AStatementWithNothingToListIsSaidNotPrinted) {
  // The invoice is in hist only; Open leaves ARLi empty, so history alone must not produce a
  // statement.
  Open({{"hist", {{{"Num", "601"}, {"PatName", "HOTEL SOL"}, {"Pat", "300"}}}}});
  int printed = 0;
  rpt::SetPrinterSubmit([&](const std::string&, const std::string&, const std::string&, int) { ++printed; });
  rpt::ClearRecordedJobs();
  h.dialogs.AcknowledgeMessages();
  auto form = ui::CreateForm<customers::TARstatF>(*pos);
  h.driver.OnModal("TARstatF", [&](ui::Form&) {
    form->BtnCreate.UserClick();
    form->BtnCreate.UserClick();
    form->BitBtn1.UserClick();
  });
  form->ShowModal();
  rpt::SetPrinterSubmit({});
  EXPECT_EQ(printed, 0);
  EXPECT_TRUE(rpt::RecordedJobs().empty());
  // Compares the whole list, so a third message would fail as surely as a missing one.
  EXPECT_EQ(h.dialogs.Texts(), std::vector<std::string>(2, "No hay cuentas por cobrar que listar: no se imprimio nada."));
}

// Blanks around the number are dropped, ten digits pass and eleven do not. Text such as "3 or 1"
// must give no filter, since placed after "NumCliente = " it would read as part of the condition.
TEST(ArClientFilter, OnlyAWholeNumberFiltersTheInvoices) {
  const std::pair<const char*, const char*> cases[] = {
      {"300", "NumCliente = 300"}, {" 42 ", "NumCliente = 42"}, {"", ""},
      {"3 or 1", ""},              {"7875551234", "NumCliente = 7875551234"},
      {"12345678901", ""},         {"-5", ""}};
  for (const auto& [typed, filter] : cases) EXPECT_EQ(customers::ArClientFilter(typed), filter) << typed;
}

TEST_F(ArSchedule, ArPaymentListsTheTypedClientsInvoicesOnly) {
  auto inv = [](const char* n, const char* client) {
    return Row{{"NumFact", n}, {"NumCliente", client}, {"Nombre Cliente", "X"}, {"Total", "10"}};
  };
  Open({{"Arinv", {inv("41", "300"), inv("42", "400"), inv("43", "300")}}});
  auto form = ui::CreateForm<customers::TARPmntF>(*pos);
  h.driver.OnModal("TARPmntF", [&](ui::Form& f) {
    form->EdCliente.UserClick();
    // The tab leaves the field, and the list is checked only after that.
    f.Type("300\t");
    EXPECT_EQ(GridColumn(form->wwDBGrid1, 0), (std::vector<std::string>{"41", "43"}));
    form->EdCliente.UserClick();
    form->EdCliente.Text = std::string();
    f.Type("3 or 1\t");
    // An entry that yields no filter shows no invoice at all, rather than all three.
    EXPECT_EQ(form->wwDBGrid1.RowCount(), 0);
    form->BitBtn1.UserClick();
  });
  form->ShowModal();
}

TEST_F(ArSchedule, ScheduleShowsTheTicketClientsStopsAndKeepsWhatIsTicked) {
  auto stop = [](const char* route, const char* n, const char* n2) {
    return Row{{"Num", route}, {"ClientNum", n}, {"ClientNum2", n2}, {"ClientName", "ANA"}, {"Monday", "F"},
               {"Tuesday", "T"}};
  };
  // Only stops 1 and 4 match client 12 with second number 0; stop 2 is the same number's second
  // account and stop 3 another client.
  Open({{"RouteCl", {stop("1", "12", "0"), stop("2", "12", "1"), stop("3", "13", "0"), stop("4", "12", "0")}}});
  int shown = 0;
  h.driver.OnModal("TScheduleRF", [&](ui::Form& f) {
    ++shown;
    auto& form = static_cast<customers::TScheduleRF&>(f);
    EXPECT_EQ(GridColumn(form.wwDBGrid1, 0), (std::vector<std::string>{"1", "4"}));
    EXPECT_EQ(form.wwDBGrid1.CellCheckState(0, 2), 0);  // Monday
    EXPECT_EQ(form.wwDBGrid1.CellCheckState(0, 3), 1);  // Tuesday
    form.wwDBGrid1.UserClickCell(0, 2);  // a click ticks the box
    EXPECT_EQ(form.wwDBGrid1.CellCheckState(0, 2), 1);
    form.wwDBGrid1.UserClickCell(0, 10);
    form.wwDBGrid1.UserEditCell("Tocar timbre");
    form.BitBtn1.UserClick();
  });
  // No client on the ticket: nothing opens.
  pos->ForzarVisitaRuta.Click();
  // The handler above is already registered, so a form opened by mistake would have raised the
  // count.
  EXPECT_EQ(shown, 0);
  pos->wwTBLInv->Append();
  pos->wwTBLInv->FieldByName("Pat").SetAsInteger(12);
  pos->wwTBLInv->FieldByName("PatName").SetAsString("ANA");
  pos->wwDBECliNum.Text = std::string("12");
  pos->ForzarVisitaRuta.Click();
  // The ticket was never posted; it only has to be in entry while the schedule opens, and
  // cancelling drops it.
  pos->wwTBLInv->Cancel();
  EXPECT_EQ(shown, 1);
  // A client numbered by a ten-digit telephone finds his stops as well.
  {
    kdb::TKDBTable& stops = data.Open("RouteCl");
    apptest::ShopData::Append(stops, stop("5", "7875551234", "0"));
    stops.Close();
  }
  h.driver.OnModal("TScheduleRF", [&](ui::Form& f) {
    ++shown;
    auto& form = static_cast<customers::TScheduleRF&>(f);
    EXPECT_EQ(GridColumn(form.wwDBGrid1, 0), (std::vector<std::string>{"5"}));
    form.BitBtn1.UserClick();
  });
  pos->wwTBLInv->Append();
  pos->wwTBLInv->FieldByName("PatName").SetAsString("RITA");
  // 7875551234 is above 2147483647, the largest 32-bit integer, so the number goes in through the
  // box and not through SetAsInteger as 12 did.
  pos->wwDBECliNum.Text = std::string("7875551234");
  pos->ForzarVisitaRuta.Click();
  pos->wwTBLInv->Cancel();
  EXPECT_EQ(shown, 2);
  kdb::TKDBTable& t = data.Open("RouteCl");
  ASSERT_TRUE(t.Locate("Num", kdb::TKDBVariant::Integer(1), 0));
  EXPECT_EQ(t.FieldByName("Monday").AsString(), "T");
  EXPECT_EQ(t.FieldByName("Comments").AsString(), "Tocar timbre");
  // Stop 2 shares client number 12 but was not listed, so its Monday must be untouched by the tick
  // on stop 1.
  ASSERT_TRUE(t.Locate("Num", kdb::TKDBVariant::Integer(2), 0));
  EXPECT_EQ(t.FieldByName("Monday").AsString(), "F");
  t.Close();
}

TEST_F(ArSchedule, ClientsByDateStartEmptyEachShowAndHoldEachDaysClientsOnce) {
  auto h1 = [](const char* n, const char* date, const char* pat, const char* pat2) {
    return Row{{"Num", n}, {"Date", date}, {"Pat", pat}, {"Pat2", pat2}};
  };
  // Tickets 1 and 2 collapse into one row, 3 differs by second number, 4 by day, and 5 falls
  // outside February: three rows remain.
  Open({{"hist",
         {h1("1", "2026-02-01", "12", "0"), h1("2", "2026-02-01", "12", "0"), h1("3", "2026-02-01", "12", "1"),
          h1("4", "2026-02-02", "12", "0"), h1("5", "2026-03-01", "13", "0")}}});
  customers::TCliByDateF form(*pos);
  form.FormShow(&form);
  // Day numbers count from 1899-12-30, so the 28th is 46054 + 27 = 46081.
  const double feb1 = 46054, feb28 = 46081;  // 2026-02-01 and 2026-02-28
  form.Fill(feb1, feb28);
  std::vector<std::string> rows;
  kdb::TKDBTable& t = form.CliByDate();
  for (t.First(); !t.Eof(); t.Next())
    rows.push_back(t.FieldByName("Date").AsString() + "/" + t.FieldByName("Pat").AsString() + "/" +
                   t.FieldByName("Pat2").AsString());
  EXPECT_EQ(rows.size(), 3u);
  form.FormShow(&form);
  // The same table reference is read again after the second show, which must have cleared the
  // three rows instead of keeping them.
  EXPECT_TRUE(t.IsEmpty());
}

}  // namespace
