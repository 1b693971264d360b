// Saving a ticket through the main window's "&Guardar F10" button on a data
// folder built from the catalogue: the invoice, day, history, journal and
// promised-pieces rows field by field after a save and a re-save, the save
// dialog's "No" and the discount question, the piece limit, a day row held
// by another workstation (a real process), a save killed before each of its
// disk writes, and two workstations saving at once.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/form_registry.h"
#include "app/main_window.h"
#include "app/raw_printing.h"
#include "platform/report/template.h"
#include "app/schema.h"
#include "counter/save_ticket.h"
#include "engine/storage/kdb_file.h"
#include "payments/save_dialog.h"
#include "platform/ui/application.h"
#include "platform/ui/localizer.h"
#include "platform/ui/testing.h"
#include "tests/app/support/shop_data.h"
#include "tests/counter/forms/controllers.h"
#include "tests/counter/forms/save_test_rows.h"
#include "tests/support/kdb_test_support.h"

namespace {

using savetest::RowsOf;

using apptest::Row;
using apptest::Rows;

constexpr double kSaveToday = 46027;  // 2026-01-05, the headless clock's day

// A line as the pads leave it in invl.
struct L {
  int numi;
  std::string chrg, extLUpch;
  int menu, dist, pieces;
  std::string desc = "Camisa";
};

void MakeSaveShop(apptest::ShopData& data, std::map<std::string, Rows> rows = {}) {
  if (!rows.count("system"))
    rows["system"] = {{{"Name", "Tintoreria"}, {"TagSubrutine", "P"}, {"Tax1", "0.07"}, {"Tax2", "0"},
                       {"Inv_Text9", "."}, {"Inv_Text6", "."}}};
  if (!rows.count("pat"))
    rows["pat"] = {{{"Num", "7871234"}, {"Num2", "0"}, {"LastNames", "Rivera"}, {"Telephone", "787-1234"},
                    {"Rute", "R2"}, {"Passports", "0"}}};
  if (!rows.count("Oper")) rows["Oper"] = {{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}}};
  if (!rows.count("Shift")) rows["Shift"] = {{{"Number", "3"}}};
  for (const char* name : {"inv", "invl", "pat", "hist", "histl", "system", "day", "PriceT", "PriceL", "ReportFile",
                           "pcProduc", "LotNum", "RouteDeliv", "Birthday", "trans", "Attend", "EmailCli", "Oper",
                           "Department", "Loyalty", "countpc", "Shift", "RouteCl", "PriceDTax"}) {
    const app::TableSpec& t = app::TableOf(name);
    auto it = rows.find(t.name);
    data.With(t.name, it == rows.end() ? Rows{} : it->second);
  }
}

void SaveInstall() { counter::TSaveTicket::Install(); }

ui::DateTime DayAt(double day) {
  return ui::DateTime(std::chrono::days(std::int64_t(day - 25569.0)));
}

// A new ticket in hand, as sign-in, the client field, the number button and
// the pads leave it: the ticket row inserted with its number, its lines
// posted, the due date picked, the save button enabled.
void NewTicketInHand(app::TPosF& pos, int num, const std::vector<L>& lines, double due = kSaveToday + 2) {
  pos.OperatorHolder_ = "AA";
  pos.wwDBEOperator.Text = "AA";
  pos.wwTBLPat->First();
  pos.wwDBECliNum.Text = pos.wwTBLPat->FieldByName("Num").AsString();
  kdb::TKDBTable& inv = *pos.wwTBLInv;
  if (inv.State() != kdb::dsInsert) {
    if (inv.State() != kdb::dsBrowse) inv.Cancel();
    inv.Append();
  }
  inv.FieldByName("Num").SetAsInteger(num);
  inv.FieldByName("PatName").SetAsString("Rivera");
  kdb::TKDBTable& invl = *pos.wwTblInvL;
  for (const L& l : lines) {
    invl.Append();
    invl.FieldByName("Num").SetAsInteger(num);
    invl.FieldByName("Numi").SetAsInteger(l.numi);
    invl.FieldByName("Desc").SetAsString(l.desc);
    invl.FieldByName("Chrg").SetAsString(l.chrg);
    invl.FieldByName("Ext").SetAsString(l.chrg);
    invl.FieldByName("ExtLUpch").SetAsString(l.extLUpch);
    invl.FieldByName("MenuNum").SetAsInteger(l.menu);
    invl.FieldByName("Dist").SetAsInteger(l.dist);
    invl.FieldByName("Totpc1").SetAsInteger(l.pieces);
    invl.Post();
  }
  pos.wwDbdatet.DateTime = DayAt(due);
  pos.Button2.Enabled = true;
}

// The shop's usual ticket: 3 shirts (department 2), a suit of 2 pieces
// (department 0) and a pair of trousers charged 12.00 against 10.00.
std::vector<L> UsualLines() {
  return {{3, "2.50", "2.50", 1, 2, 1}, {1, "10.00", "10.00", 3, 0, 2}, {2, "12.00", "10.00", 3, 3, 1}};
}

std::map<std::string, std::string> DayRow(apptest::ShopData& data, double day) {
  kdb::TKDBTable& t = data.Open("day");
  std::map<std::string, std::string> row;
  for (t.First(); !t.Eof(); t.Next())
    if (std::floor(t.FieldByName("Date").AsDateTime()) == day)
      for (int i = 0; i < t.FieldCount(); ++i) row[t.Fields()[i]->FieldName()] = t.Fields()[i]->AsString();
  t.Close();
  return row;
}

std::map<std::string, std::string> PromisedOn(apptest::ShopData& data, double day) {
  kdb::TKDBTable& t = data.Open("countpc");
  std::map<std::string, std::string> row;
  for (t.First(); !t.Eof(); t.Next())
    if (std::floor(t.FieldByName("DDate").AsDateTime()) == day)
      for (int i = 1; i <= 10; ++i) row["Pices" + std::to_string(i)] = t.FieldByName("Pices" + std::to_string(i)).AsString();
  t.Close();
  return row;
}

class SaveTicket : public ::testing::Test {
 protected:
  void SetUp() override { SaveInstall(); }
  app::TPosF& Open() {
    pos = &ui::App().CreateForm<app::TPosF>();
    pos->Show();
    return *pos;
  }
  // The save dialog answered with one of its buttons.
  void AnswerSave(ui::BitBtn payments::TSaveInvF::*button) {
    h.driver.OnModal("TSaveInvF", [button](ui::Form& f) { (static_cast<payments::TSaveInvF&>(f).*button).UserClick(); });
  }
  void TearDown() override {
    ui::App().FreeForms();
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  countertest::OwnControllers controllers;
  ui::ScopedHeadless h;
  app::TPosF* pos = nullptr;
};

TEST_F(SaveTicket, ASaveWritesTheInvoiceDayHistoryAndPromisedPiecesAndOpensTheNextTicket) {
  apptest::ShopData data;
  MakeSaveShop(data);
  Open();
  NewTicketInHand(*pos, 1001, UsualLines());
  AnswerSave(&payments::TSaveInvF::BitBtn4);  // "OK sin Tags"
  int tagsResult = 0;
  std::vector<std::string> printed;
  pos->SavePrinting.PrintReceipt = [&] { printed.push_back("receipt " + pos->lastinv); };
  pos->SavePrinting.PrintTags = [&](int r) { tagsResult = r; };
  pos->Button2.UserClick();

  EXPECT_EQ(pos->Label19.Caption(), "ll");
  EXPECT_EQ(tagsResult, payments::kSaveWithoutTags);
  EXPECT_EQ(printed, std::vector<std::string>{"receipt 1001"});
  EXPECT_EQ(pos->wwTBLInv->State(), kdb::dsInsert) << "a fresh blank ticket";
  EXPECT_TRUE(pos->wwDBEOperator.Focused());
  EXPECT_EQ(pos->wwDBECliNum.Text(), "");
  EXPECT_EQ(pos->Button2.Caption(), "&Guardar F10");
  EXPECT_EQ(pos->Button2.Hint(), "Termina e imprime la factura.");
  ASSERT_NE(pos->Find<ui::Label>("LastClient"), nullptr);
  EXPECT_EQ(pos->Find<ui::Label>("LastClient")->Caption(), "7871234") << "the client of the ticket saved";
  EXPECT_EQ(pos->NumInvHolder, 0);
  ui::App().FreeForms();

  auto inv = RowsOf(data, "inv");
  ASSERT_EQ(inv.size(), 1u);
  // 3 x 2.50 + 10.00 + 2 x 12.00 = 41.50; tax 7 % of the lines not marked
  // taxable = 2.905 -> 2.91.
  const std::map<std::string, std::string> expected = {
      {"Num", "1001"},     {"Pat", "7871234"}, {"Pat2", "0"},      {"Oper", "AA"},   {"Wsid", "1"},
      {"Shift", "3"},      {"Total", "41.5"},  {"Tax1", "2.91"},   {"Tax2", "0"},    {"TailoDollar", "41.5"},
      {"Toti", "7"},       {"Route", "R2"},    {"Date", "2026-01-05"}, {"Ddate", "2026-01-07"}, {"Color", "0"},
      {"Post", "False"}};
  for (const auto& [field, value] : expected) EXPECT_EQ(inv[0][field], value) << field;

  // The history holds the same row (the column that changes its name aside).
  auto hist = RowsOf(data, "hist");
  ASSERT_EQ(hist.size(), 1u);
  for (const auto& [field, value] : inv[0])
    if (field != "TailoDollar") {
      EXPECT_EQ(hist[0][field], value) << field;
    }
  EXPECT_EQ(hist[0]["TailorDollar"], inv[0]["TailoDollar"]);
  auto invl = RowsOf(data, "invl"), histl = RowsOf(data, "histl");
  ASSERT_EQ(histl.size(), invl.size());
  for (size_t i = 0; i < invl.size(); ++i)
    for (const char* f : {"Num", "Numi", "Desc", "Chrg", "ExtLUpch", "MenuNum", "Dist", "Totpc1"})
      EXPECT_EQ(histl[i][f], invl[i][f]) << f << " of line " << i;

  auto day = DayRow(data, kSaveToday);
  const std::map<std::string, std::string> dayExpected = {{"TotSale", "41.5"}, {"ItemQty", "7"}, {"Cliin", "1"},
                                                          {"Wsid1", "1"},      {"LineUpch", "4"}, {"LineDownc", "0"},
                                                          {"CupDisc", "0"},    {"ChgInv", "0"}};
  for (const auto& [field, value] : dayExpected) EXPECT_EQ(day[field], value) << field;
  auto promised = PromisedOn(data, kSaveToday + 2);
  EXPECT_EQ(promised["Pices1"], "2");
  EXPECT_EQ(promised["Pices2"], "3");
  EXPECT_EQ(promised["Pices3"], "2");
  EXPECT_TRUE(RowsOf(data, "trans").empty()) << "a new ticket writes no journal row";
}

// A ticket that reaches the save without a due time (it never passed the
// due day: a pre-printed number, a save from the client field) is saved
// with the shop's usual one; a time chosen is kept.
TEST_F(SaveTicket, ATicketWithoutADueTimeIsSavedWithTheShopsUsualOne) {
  for (const char* chosen : {"", "10:00:00"}) {
    SCOPED_TRACE(*chosen ? "a time chosen" : "no time chosen");
    apptest::ShopData data;
    MakeSaveShop(data, {{"system", {{{"TagSubrutine", "P"}, {"Tax1", "0.07"}, {"DueHour", "17:00:00"}}}}});
    Open();
    NewTicketInHand(*pos, 1001, UsualLines());
    if (*chosen) pos->wwTBLInv->FieldByName("Timeout").SetAsString(chosen);
    AnswerSave(&payments::TSaveInvF::BitBtn1);
    pos->Button2.UserClick();
    ui::App().FreeForms();
    auto inv = RowsOf(data, "inv"), hist = RowsOf(data, "hist");
    ASSERT_EQ(inv.size(), 1u);
    const std::string expected = *chosen ? "10:00" : "17:00";
    EXPECT_EQ(inv[0]["Timeout"].substr(0, 5), expected);
    EXPECT_EQ(inv[0]["Ddate"], "2026-01-07");
    ASSERT_EQ(hist.size(), 1u);
    EXPECT_EQ(hist[0]["Timeout"], inv[0]["Timeout"]);
  }
}

// Printing runs after the commit: a receipt or tag stage that fails is told
// (printer and reason) and the ticket stays saved, the counter ready for
// the next one.
TEST_F(SaveTicket, APrintingStageThatFailsIsToldAndTheTicketStaysSaved) {
  apptest::ShopData data;
  MakeSaveShop(data);
  Open();
  app::TVariablesStore settings;
  settings.InvoicePrinter = "Recibos";
  settings.TagPrinter = "Etiquetas";
  pos->VariablesF = &settings;
  NewTicketInHand(*pos, 1001, UsualLines());
  AnswerSave(&payments::TSaveInvF::BitBtn4);
  pos->SavePrinting.PrintReceipt = [] { throw rpt::ReportError("Report template \"Inv40TMT\" not found"); };
  pos->SavePrinting.PrintTags = [](int) { throw app::ERAWPrintErrorPrinterName("The printer is not available."); };
  h.dialogs.AcknowledgeMessages();
  pos->Button2.UserClick();
  EXPECT_EQ(h.dialogs.Texts(),
            (std::vector<std::string>{
                "No se imprimio el recibo de la factura 1001 en la impresora \"Recibos\": falta el formato "
                "\"Inv40TMT\" en la tabla de formatos. La factura quedo guardada.",
                "No se imprimieron las etiquetas de la factura 1001 en la impresora \"Etiquetas\": la impresora no "
                "existe o no responde. La factura quedo guardada."}));
  EXPECT_EQ(pos->Label19.Caption(), "ll");
  EXPECT_TRUE(pos->wwDBEOperator.Focused());
  pos->VariablesF = nullptr;
  ui::App().FreeForms();
  ASSERT_EQ(RowsOf(data, "inv").size(), 1u);
  EXPECT_EQ(RowsOf(data, "inv")[0]["Total"], "41.5");
  EXPECT_EQ(RowsOf(data, "hist").size(), 1u);
}

TEST_F(SaveTicket, ReSavingAChangedTicketMovesItsAmountsAndPromisedPiecesInsteadOfAddingThemAgain) {
  apptest::ShopData data;
  MakeSaveShop(data);
  Open();
  NewTicketInHand(*pos, 1001, UsualLines(), kSaveToday + 2);
  AnswerSave(&payments::TSaveInvF::BitBtn4);
  pos->Button2.UserClick();
  ASSERT_EQ(pos->Label19.Caption(), "ll");

  // The next morning the ticket is recalled and changed: one more shirt
  // and the due date moved a day later.
  h.clock.Set(ui::MakeDateTime(2026, 1, 6, 10, 0));
  kdb::TKDBTable& inv = *pos->wwTBLInv;
  inv.Cancel();
  ASSERT_TRUE(inv.Locate("Num", {kdb::TKDBVariant::Integer(1001)}, 0));
  inv.Edit();
  pos->ChangeInv = "A";
  pos->wwTblInvL->Append();
  pos->wwTblInvL->FieldByName("Num").SetAsInteger(1001);
  pos->wwTblInvL->FieldByName("Numi").SetAsInteger(1);
  pos->wwTblInvL->FieldByName("Chrg").SetAsString("2.50");
  pos->wwTblInvL->FieldByName("ExtLUpch").SetAsString("2.50");
  pos->wwTblInvL->FieldByName("MenuNum").SetAsInteger(1);
  pos->wwTblInvL->FieldByName("Dist").SetAsInteger(2);
  pos->wwTblInvL->FieldByName("Totpc1").SetAsInteger(1);
  pos->wwTblInvL->Post();
  pos->wwDBECliNum.Text = "7871234";
  pos->wwDbdatet.DateTime = DayAt(kSaveToday + 3);
  AnswerSave(&payments::TSaveInvF::BitBtn4);
  pos->Button2.UserClick();
  ASSERT_EQ(pos->Label19.Caption(), "ll");
  ui::App().FreeForms();

  auto invRows = RowsOf(data, "inv");
  ASSERT_EQ(invRows.size(), 1u);
  EXPECT_EQ(invRows[0]["Total"], "44");
  EXPECT_EQ(invRows[0]["Color"], "1") << "one change";
  EXPECT_EQ(invRows[0]["Date"], "2026-01-05") << "a changed ticket keeps its day";
  auto yesterday = DayRow(data, kSaveToday);
  EXPECT_EQ(yesterday["TotSale"], "44") << "the ticket's day holds its new amount once";
  EXPECT_EQ(yesterday["ItemQty"], "8");
  EXPECT_EQ(yesterday["Cliin"], "1");
  EXPECT_EQ(yesterday["LineUpch"], "4");
  EXPECT_EQ(yesterday["ChgInv"], "0");
  auto today = DayRow(data, kSaveToday + 1);
  EXPECT_EQ(today["ChgInv"], "1");
  EXPECT_EQ(today["TotSale"], "0");
  EXPECT_EQ(today["Cliin"], "0");
  auto oldDue = PromisedOn(data, kSaveToday + 2), newDue = PromisedOn(data, kSaveToday + 3);
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(oldDue["Pices" + std::to_string(i)], "0") << "moved off the old due date";
  EXPECT_EQ(newDue["Pices1"], "2");
  EXPECT_EQ(newDue["Pices2"], "4");
  EXPECT_EQ(newDue["Pices3"], "2");
  EXPECT_EQ(RowsOf(data, "hist").size(), 1u);
  EXPECT_EQ(RowsOf(data, "histl").size(), 4u) << "one copy of each line";
  auto trans = RowsOf(data, "trans");
  ASSERT_EQ(trans.size(), 1u);
  const std::map<std::string, std::string> journal = {{"InvNum", "1001"}, {"Pat", "7871234"}, {"Date", "2026-01-06"},
                                                      {"Oper", "AA"},     {"Type", "C"},       {"Route", "R2"},
                                                      {"Shift", "3"},     {"Wsid", "1"}};
  for (const auto& [field, value] : journal) EXPECT_EQ(trans[0][field], value) << field;
}

TEST_F(SaveTicket, NoInTheSaveDialogLeavesTheTicketAsItWasAndTheDiscountIsAskedAgain) {
  apptest::ShopData data;
  Rows pat = {{{"Num", "7871234"}, {"Num2", "0"}, {"LastNames", "Rivera"}, {"DiscountPerc", "10"}}};
  MakeSaveShop(data, {{"pat", pat}});
  Open();
  NewTicketInHand(*pos, 1001, {{1, "12.34", "12.34", 1, 2, 1}});
  h.driver.OnModal("TDiscDlgF", [](ui::Form& f) { static_cast<payments::TDiscDlgF&>(f).OKBtn.UserClick(); });
  AnswerSave(&payments::TSaveInvF::BitBtn2);  // "No"
  pos->Button2.UserClick();
  EXPECT_TRUE(pos->wwDBGrid1.Focused());
  EXPECT_EQ(pos->wwTBLInv->State(), kdb::dsInsert) << "the ticket is still in hand";
  EXPECT_EQ(RowsOf(data, "invl").size(), 1u) << "no discount line was left behind";

  h.driver.OnModal("TDiscDlgF", [](ui::Form& f) { static_cast<payments::TDiscDlgF&>(f).OKBtn.UserClick(); });
  AnswerSave(&payments::TSaveInvF::BitBtn4);
  pos->Button2.UserClick();
  ui::App().FreeForms();
  auto lines = RowsOf(data, "invl");
  ASSERT_EQ(lines.size(), 2u) << "one discount line";
  EXPECT_EQ(lines[1]["Desc"], "Discount");
  EXPECT_EQ(lines[1]["Chrg"], "-1.25");
  EXPECT_EQ(lines[1]["Dist"], "99");
  EXPECT_EQ(lines[1]["MenuNum"], "11");
  EXPECT_EQ(RowsOf(data, "inv")[0]["Total"], "11.09");
  EXPECT_EQ(DayRow(data, kSaveToday)["CupDisc"], "-1.25");
}

TEST_F(SaveTicket, TaxesByCategoryShowTheTotalInTheSaveDialogAndAreSaved) {
  apptest::ShopData data;
  std::string flags(35, '.');
  flags[34] = 'C';
  MakeSaveShop(data, {{"system", {{{"TagSubrutine", "P"}, {"Tax1", "0.07"}, {"Tax2", "0.01"}, {"Inv_Text9", flags}}}},
                  {"PriceDTax", {{{"Num", "2"}, {"Tax1", "True"}, {"Tax2", "False"}},
                                 {{"Num", "3"}, {"Tax1", "True"}, {"Tax2", "True"}}}}});
  Open();
  NewTicketInHand(*pos, 1001, UsualLines());
  std::string shown;
  h.driver.OnModal("TSaveInvF", [&](ui::Form& f) {
    auto& d = static_cast<payments::TSaveInvF&>(f);
    shown = d.LabTotal.Caption();
    d.BitBtn4.UserClick();
  });
  pos->Button2.UserClick();
  // Departments 2 (7.50) and 3 (24.00) are taxed, 0 (10.00) is not:
  // 31.50 + 7 % of 31.50 (2.21) + 1 % of 24.00 (0.24).
  EXPECT_EQ(shown, "$33.95");
  ui::App().FreeForms();
  auto inv = RowsOf(data, "inv");
  EXPECT_EQ(inv[0]["Tax1"], "2.21");
  EXPECT_EQ(inv[0]["Tax2"], "0.24");
  EXPECT_EQ(inv[0]["Total"], "41.5");
}

TEST_F(SaveTicket, ThePieceLimitStopsTheSaveBeforeAnythingIsWritten) {
  struct Case {
    std::string limit;
    int pieces;
    bool saved;
    bool english = false;
  } cases[] = {{"0", 500, true}, {"20", 20, true}, {"20", 21, false}, {"20", 21, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit + " / " + std::to_string(c.pieces) + (c.english ? " English" : ""));
    ui::App().localizer().SwitchToExt(c.english ? ui::Localizer::kEnglish : ui::Localizer::kNative);
    apptest::ShopData data;
    MakeSaveShop(data, {{"system", {{{"TagSubrutine", "P"}, {"NumTitleLett", c.limit}}}}});
    Open();
    NewTicketInHand(*pos, 1001, {{c.pieces, "1.00", "1.00", 1, 2, 1}});
    if (c.saved) AnswerSave(&payments::TSaveInvF::BitBtn4);
    else h.dialogs.Answer(ui::mrOk);
    pos->Button2.UserClick();
    if (!c.saved) {
      EXPECT_EQ(h.dialogs.Texts().back(), c.english ? "More than 20 pieces. Too many pieces please delete some items"
                                                    : "Mas de 20 piezas. Demasiadas piezas: borre algunos articulos");
    }
    ui::App().localizer().SwitchToExt(ui::Localizer::kNative);
    ui::App().FreeForms();
    EXPECT_EQ(RowsOf(data, "inv").size(), c.saved ? 1u : 0u);
    EXPECT_EQ(RowsOf(data, "day").size(), c.saved ? 1u : 0u);
  }
}

// The payment helper's forms, as small scripted doubles: the test's script
// does what the cashier would and writes what the form would.
class ScriptedForm : public ui::Form {
 public:
  explicit ScriptedForm(const std::string& cls) : ui::Form(cls, cls.substr(1)) {}
};
struct PaymentDoubles {
  PaymentDoubles() {
    for (const char* cls : {"Tcobro1F", "TChooseF"})
      app::Forms().Register(cls, [cls](const app::FormContext&) -> std::unique_ptr<ui::Form> {
        return std::make_unique<ScriptedForm>(cls);
      });
  }
  ~PaymentDoubles() {
    app::Forms().Unregister("Tcobro1F");
    app::Forms().Unregister("TChooseF");
  }
};

TEST_F(SaveTicket, APrepaymentTakesItsDiscountOnTheNewTotalAndMirrorsTheDepositInTheHistory) {
  struct Case {
    std::string name, keybOpen;
    int prepaidQty;
    bool paid;
    std::string form, total, deposit;
  } cases[] = {
      {"paid", "", 1000, true, "Tcobro1F", "37.35", "20"},
      {"cancelled in the payment form", "", 1000, false, "Tcobro1F", "37.35", "0"},
      {"many open tickets: the selection form", "P", 1001, true, "TChooseF", "37.35", "20"},
      {"1000 open tickets still pay here", "P", 1000, true, "Tcobro1F", "37.35", "20"},
  };
  PaymentDoubles doubles;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    apptest::ShopData data;
    MakeSaveShop(data, {{"system", {{{"TagSubrutine", "P"}, {"FlSearchHist", "10"}, {"CashDrKeybOpen", c.keybOpen}}}}});
    Open();
    NewTicketInHand(*pos, 1001, UsualLines());
    pos->PrepaidQty = c.prepaidQty;
    AnswerSave(&payments::TSaveInvF::BitBtn3);  // "&Pago Adelanta"
    std::string seenTicket;
    h.driver.OnModal(c.form, [&, paid = c.paid](ui::Form& f) {
      seenTicket = RowsOf(data, "inv").empty() ? "" : RowsOf(data, "inv")[0]["Num"];
      if (paid) {
        // As the posting does: the deposit on the ticket, with its copy.
        kdb::TKDBTable& inv = *pos->wwTBLInv;
        inv.Refresh();
        ASSERT_TRUE(inv.Locate("Num", {kdb::TKDBVariant::Integer(1001)}, 0));
        inv.Edit();
        inv.FieldByName("Deposit").SetAsString("20");
        inv.Post();
        pos->PrepaidAmnt = 20;
      } else {
        pos->PrepaidAmnt = 55;  // what an earlier ticket's deposit left
      }
      f.ModalResult = paid ? ui::mrYes : ui::mrCancel;
    });
    pos->Button2.UserClick();
    EXPECT_EQ(seenTicket, "1001") << "the ticket is saved before it is paid";
    EXPECT_EQ(pos->Label19.Caption(), "ll");
    ui::App().FreeForms();
    auto inv = RowsOf(data, "inv"), hist = RowsOf(data, "hist");
    ASSERT_EQ(inv.size(), 1u);
    EXPECT_EQ(inv[0]["Total"], c.total) << "41.50 less 10 % of 41.50";
    EXPECT_EQ(inv[0]["Deposit"], c.deposit);
    ASSERT_EQ(hist.size(), 1u);
    EXPECT_EQ(hist[0]["Deposit"], c.deposit);
    EXPECT_EQ(hist[0]["Total"], c.total);
    auto lines = RowsOf(data, "invl");
    ASSERT_EQ(lines.size(), 4u);
    const std::map<std::string, std::string> prep = {{"Desc", "Prep Discount"}, {"Chrg", "-4.15"}, {"Ext", "-4.15"},
                                                     {"ExtLUpch", "-4.15"},     {"Dist", "77"},    {"MenuNum", "11"},
                                                     {"MenuOpt", "35"},         {"UpchMenu", "0"}, {"Taxable", "False"}};
    for (const auto& [field, value] : prep) EXPECT_EQ(lines[3][field], value) << field;
    EXPECT_EQ(DayRow(data, kSaveToday)["TotSale"], c.total);
  }
}

TEST_F(SaveTicket, ARefundPaidOutAtTheSaveLivesOnClosedInTheHistoryOnly) {
  PaymentDoubles doubles;
  for (bool paidOut : {true, false}) {
    SCOPED_TRACE(paidOut ? "paid out" : "left open");
    apptest::ShopData data;
    MakeSaveShop(data);
    Open();
    // The mark an earlier ticket's payment left counts for nothing here.
    pos->borraXtotN = "F";
    NewTicketInHand(*pos, 1001, {{1, "-12.00", "-12.00", 1, 2, 1}});
    AnswerSave(&payments::TSaveInvF::BitBtn3);
    h.driver.OnModal("Tcobro1F", [&](ui::Form& f) {
      if (paidOut) pos->borraXtotN = "F";
      f.ModalResult = ui::mrOk;
    });
    pos->Button2.UserClick();
    ui::App().FreeForms();
    EXPECT_EQ(RowsOf(data, "inv").size(), paidOut ? 0u : 1u);
    EXPECT_EQ(RowsOf(data, "invl").size(), paidOut ? 0u : 1u);
    auto hist = RowsOf(data, "hist");
    ASSERT_EQ(hist.size(), 1u);
    EXPECT_EQ(hist[0]["DateP"], paidOut ? "2026-01-05" : "");
    EXPECT_EQ(RowsOf(data, "histl").size(), 1u);
  }
  // Saved without the payment form, a refund stays open whatever mark an
  // earlier payment left.
  apptest::ShopData data;
  MakeSaveShop(data);
  Open();
  pos->borraXtotN = "F";
  NewTicketInHand(*pos, 1001, {{1, "-12.00", "-12.00", 1, 2, 1}});
  AnswerSave(&payments::TSaveInvF::BitBtn4);
  pos->Button2.UserClick();
  ui::App().FreeForms();
  EXPECT_EQ(RowsOf(data, "inv").size(), 1u);
  EXPECT_EQ(RowsOf(data, "hist")[0]["DateP"], "");
}

// ---- other workstations: this test binary run with a role ----

int gWrites = 0, gKillAt = 0;
void CountWrite(const std::string&) {
  if (++gWrites == gKillAt) ::kill(::getpid(), SIGKILL);
}

// Commands, one per line, each answered with one line:
//   ticket <num>     a ticket of the usual lines in hand
//   arm <k>          die right before the k-th disk write from now (0: never)
//   save             F10 with "OK sin Tags"; "ok <writes> <marker>"
//   many <from> <n>  n tickets numbered from <from>, each saved
//   hold / release   the day row of today in edit (its record lock held)
//   done             the workstation ends
void SaveRunWorkstation(const std::string& folder) {
  ui::ScopedHeadless h;
  h.dialogs.AcknowledgeMessages();
  apptest::ShopData data(folder);
  SaveInstall();
  auto& pos = ui::App().CreateForm<app::TPosF>();
  pos.Show();
  std::cout << "ready" << std::endl;
  kdb::TKDBTable* held = nullptr;
  auto save = [&] {
    h.driver.OnModal("TSaveInvF", [](ui::Form& f) { static_cast<payments::TSaveInvF&>(f).BitBtn4.UserClick(); });
    pos.Button2.UserClick();
  };
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream cmd(line);
    std::string verb, answer = "ok";
    cmd >> verb;
    if (verb == "done") break;
    try {
      if (verb == "ticket") {
        int num = 0;
        cmd >> num;
        NewTicketInHand(pos, num, UsualLines());
      } else if (verb == "arm") {
        cmd >> gKillAt;
        gWrites = 0;
        kdb::SetDiskWriteHook(CountWrite);
      } else if (verb == "save") {
        const size_t shown = h.dialogs.Texts().size();
        save();
        answer += " " + std::to_string(gWrites) + " " + pos.Label19.Caption();
        // What the save told the operator, when it stopped on its own.
        for (size_t i = shown; i < h.dialogs.Texts().size(); ++i) answer += " | " + h.dialogs.Texts()[i];
      } else if (verb == "many") {
        int from = 0, n = 0;
        cmd >> from >> n;
        int saved = 0;
        for (int i = 0; i < n; ++i) {
          NewTicketInHand(pos, from + i, UsualLines());
          save();
          saved += pos.Label19.Caption() == "ll";
        }
        answer += " " + std::to_string(saved);
      } else if (verb == "hold") {
        held = &data.Open("day");
        held->First();
        held->Edit();
      } else if (verb == "release") {
        held->Cancel();
        held->Close();
      }
    } catch (const std::exception& e) {
      answer = std::string("error ") + e.what();
    }
    std::cout << answer << std::endl;
  }
  ui::App().FreeForms();
}

class SaveWorkstationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string folder;
    std::getline(std::cin, folder);
    SaveRunWorkstation(folder);
    std::cout.flush();
    ::_exit(0);
  }
};

// One workstation after another, each a copy of this process made before
// it opens anything: for every data folder read, a workstation runs on it
// as above until it ends ("done", answered "done" once it is gone) or dies
// (answered "broken", as a workstation of its own that dies is). The
// program starts once for a whole series of killed saves, while every save
// still runs in a process of its own that opens the folder only after the
// death before it.
class SaveWorkstationSeriesEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    for (std::string folder; std::getline(std::cin, folder);) {
      std::cout.flush();
      const pid_t pid = ::fork();
      if (pid == 0) {
        SaveRunWorkstation(folder);
        std::cout.flush();
        ::_exit(0);
      }
      int status = 0;
      while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
      const bool ended = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
      std::cout << (ended ? "done" : "broken") << std::endl;
    }
    std::cout.flush();
    ::_exit(0);
  }
};

struct SaveWorkstationDispatch {
  SaveWorkstationDispatch() {
    if (kdbtest::StartedAs("--save-workstation")) ::testing::AddGlobalTestEnvironment(new SaveWorkstationEnvironment);
    if (kdbtest::StartedAs("--save-workstation-series"))
      ::testing::AddGlobalTestEnvironment(new SaveWorkstationSeriesEnvironment);
  }
} saveWorkstationDispatch;

using kdbtest::WaitReady;

// The folder's saved tickets agree with its day row and promised pieces:
// every ticket is whole (row, history row, history lines) or absent.
void ExpectWholeTicketsAndExactTotals(apptest::ShopData& data, size_t linesPerTicket, int* savedCount = nullptr) {
  auto inv = RowsOf(data, "inv"), hist = RowsOf(data, "hist"), histl = RowsOf(data, "histl");
  EXPECT_EQ(inv.size(), hist.size());
  EXPECT_EQ(histl.size(), hist.size() * linesPerTicket);
  double sum = 0;
  for (auto& r : inv) sum += std::stod(r["Total"]);
  auto day = DayRow(data, kSaveToday);
  EXPECT_DOUBLE_EQ(day.empty() ? 0 : std::stod(day["TotSale"]), sum);
  EXPECT_EQ(day.empty() ? 0 : std::stoi(day["Cliin"]), int(inv.size()));
  auto promised = PromisedOn(data, kSaveToday + 2);
  EXPECT_EQ(promised.empty() ? 0 : std::stoi(promised["Pices2"]), 3 * int(inv.size()));
  if (savedCount) *savedCount = int(inv.size());
}

TEST(SaveTicketWorkstations, ADayRowHeldByAnotherWorkstationFailsTheSaveWholeAfterTheLockWaits) {
  apptest::ShopData data;
  MakeSaveShop(data, {{"day", {{{"Date", "2026-01-05"}}}}});
  kdbtest::ScriptedChild other("--save-workstation");
  WaitReady(other, data.Folder());
  ASSERT_EQ(other.Command("hold"), "ok");
  {
    ui::ScopedHeadless h;
    countertest::OwnControllers controllers;
    SaveInstall();
    auto& pos = ui::App().CreateForm<app::TPosF>();
    pos.Show();
    NewTicketInHand(pos, 1001, UsualLines());
    h.driver.OnModal("TSaveInvF", [](ui::Form& f) { static_cast<payments::TSaveInvF&>(f).BitBtn4.UserClick(); });
    h.dialogs.Answer(ui::mrOk);
    const auto start = std::chrono::steady_clock::now();
    pos.Button2.UserClick();
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(h.dialogs.Texts().empty());
    EXPECT_NE(h.dialogs.Texts().back().find("La factura no se guardo"), std::string::npos) << h.dialogs.Texts().back();
    EXPECT_GE(waited, std::chrono::milliseconds(500)) << "the lock was waited for, not given up at once";
    EXPECT_EQ(pos.Label19.Caption(), "cc") << "the marker tells the step";
    EXPECT_EQ(pos.wwTBLInv->State(), kdb::dsInsert) << "the ticket is still in hand";
    EXPECT_EQ(pos.wwTBLInv->FieldByName("Num").AsInteger(), 1001);
    for (const char* t : {"inv", "hist", "histl", "countpc"}) EXPECT_TRUE(RowsOf(data, t).empty()) << t;

    // Once the other workstation lets go, the same ticket saves.
    ASSERT_EQ(other.Command("release"), "ok");
    h.driver.OnModal("TSaveInvF", [](ui::Form& f) { static_cast<payments::TSaveInvF&>(f).BitBtn4.UserClick(); });
    pos.Button2.UserClick();
    EXPECT_EQ(pos.Label19.Caption(), "ll");
    ui::App().FreeForms();
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  ExpectWholeTicketsAndExactTotals(data, 3);
  EXPECT_EQ(RowsOf(data, "inv").size(), 1u);
}

TEST(SaveTicketWorkstations, ASaveKilledBeforeAnyOfItsWritesLeavesTheWholeTicketOrNone) {
  apptest::ShopData data;
  MakeSaveShop(data);
  // The writes of a save as every killed one will run it: in a fresh
  // process, on a day row and promised pieces an earlier save made. Each
  // workstation is a new process of the series (see above).
  kdbtest::ScriptedChild w("--save-workstation-series");
  int writes = 0;
  for (int first : {998, 999}) {
    WaitReady(w, data.Folder());
    ASSERT_EQ(w.Command("ticket " + std::to_string(first)), "ok");
    ASSERT_EQ(w.Command("arm 0"), "ok");
    std::istringstream answer(w.Command("save"));
    std::string ok, marker;
    answer >> ok >> writes >> marker;
    ASSERT_EQ(ok, "ok");
    ASSERT_EQ(marker, "ll");
    ASSERT_EQ(w.Command("done"), "done");
  }
  ASSERT_GT(writes, 3);
  int expected = 2, nothingSaved = 0;
  for (int k = 1; k <= writes; ++k) {
    SCOPED_TRACE("killed before write " + std::to_string(k) + " of " + std::to_string(writes));
    WaitReady(w, data.Folder());
    ASSERT_EQ(w.Command("ticket " + std::to_string(1000 + k)), "ok");
    ASSERT_EQ(w.Command("arm " + std::to_string(k)), "ok");
    const std::string answer = w.Command("save");
    EXPECT_EQ(answer, "broken") << "the workstation dies before that write";
    int saved = 0;
    ExpectWholeTicketsAndExactTotals(data, 3, &saved);
    EXPECT_TRUE(saved == expected || saved == expected + 1) << saved << " " << answer;
    nothingSaved += saved == expected;
    expected = saved;
    if (HasFatalFailure() || testing::Test::HasFailure()) break;
  }
  EXPECT_GT(nothingSaved, 0) << "some deaths come before the commit and leave nothing";
}

TEST(SaveTicketWorkstations, TwoWorkstationsSavingAtOnceKeepTheDayRowExact) {
  apptest::ShopData data;
  MakeSaveShop(data);
  kdbtest::ScriptedChild a("--save-workstation"), b("--save-workstation");
  WaitReady(a, data.Folder());
  WaitReady(b, data.Folder());
  const int n = 15;
  a.Send("many 2000 " + std::to_string(n));
  b.Send("many 3000 " + std::to_string(n));
  EXPECT_EQ(a.Receive(), "ok " + std::to_string(n));
  EXPECT_EQ(b.Receive(), "ok " + std::to_string(n));
  int saved = 0;
  ExpectWholeTicketsAndExactTotals(data, 3, &saved);
  EXPECT_EQ(saved, 2 * n);
  EXPECT_EQ(DayRow(data, kSaveToday)["TotSale"], "1245") << "30 tickets of 41.50";
}

}  // namespace
