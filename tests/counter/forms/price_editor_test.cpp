// The price-menu editor's tools over a small data folder kept inside a
// folder of the test's own (price tables live beside the data folder):
// departments with their taxes, the line grid's department list, the
// buttons that change a whole menu, the printed price list, the starch
// options, and making and switching price tables. Driven through the
// editor's controls.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "app/enter_price.h"
#include "app/main_window.h"
#include "counter/pads.h"
#include "platform/devices/spooler.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/app/forms/form_pictures.h"
#include "tests/app/support/shop_data.h"
#include "tests/counter/forms/controllers.h"
#include "tests/support/kdb_test_support.h"

namespace {

namespace fs = std::filesystem;
using apptest::Row;
using apptest::Rows;

Row PriceMenuLine(int menu, int pos, const std::string& desc, const std::string& price, const std::string& icon = "5",
         const std::string& upch = "0") {
  return {{"Num", std::to_string(menu)}, {"MenuPosition", std::to_string(pos)}, {"Description", desc},
          {"Price", price},          {"UpchMenu", upch},                    {"Class", "3"},
          {"AddDay", icon},          {"BasePrice", "0"}};
}

// A shop folder /tmp/kalvo-editor-XXXXXX/datos holding the data folder, so
// price tables made beside it stay inside the test's own folder.
struct Shop {
  static std::string MakeRoot() {
    std::string pattern = (fs::temp_directory_path() / "kalvo-editor-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    fs::create_directory(fs::path(pattern) / "datos");
    return pattern;
  }
  Shop() {
    Rows depts, taxes;
    for (int n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) {
      depts.push_back({{"Num", std::to_string(n)}, {"Name", n == 11 ? "Total" : "Dept" + std::to_string(n)},
                       {"Pieces", std::to_string(10 * n)}});
      if (n != 4) taxes.push_back({{"Num", std::to_string(n)}, {"Tax1", "True"}, {"Tax2", n == 2 ? "True" : "False"}});
    }
    const std::map<std::string, Rows> rows = {
        {"system", {{{"Name", "Tintoreria"}, {"Inv_Text9", "abcdefghijklmnopqrstxyz"}, {"Inv_Text6", "."}}}},
        {"Oper", {{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}}}},
        {"PriceT", {{{"Num", "1"}, {"Title", "Camisas"}}, {{"Num", "3"}, {"Title", "Pantalones"}},
                    {{"Num", "50"}, {"Title", "Almidon"}}, {{"Num", "60"}, {"Title", "Extras"}}}},
        {"PriceL", {PriceMenuLine(1, 1, "Camisa", "3.5", "5", "50"), PriceMenuLine(1, 2, "Blusa", "4"), PriceMenuLine(1, 3, "", "9"),
                    PriceMenuLine(3, 1, "Jeans", "6"), PriceMenuLine(50, 1, "Sin almidon", "0", "7"),
                    PriceMenuLine(50, 2, "Almidon liviano", "0.25", "8"), PriceMenuLine(50, 3, "Almidon fuerte", "0.5", "9"),
                    PriceMenuLine(60, 1, "Botones", "2", "12")}},
        {"Department", depts},
        {"PriceDTax", taxes},
        {"Clasif", {}},
        {"Balance", {{{"Description", "Libra"}}}}};
    for (const char* name : {"inv", "invl", "pat", "hist", "histl", "system", "day", "PriceT", "PriceL", "ReportFile",
                             "pcProduc", "LotNum", "RouteDeliv", "Birthday", "trans", "Attend", "EmailCli", "Oper",
                             "Department", "Loyalty", "countpc", "PriceDTax", "Clasif", "Balance"}) {
      const auto it = rows.find(name);
      data.With(name, it == rows.end() ? Rows{} : it->second);
    }
  }
  ~Shop() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::string root = MakeRoot();
  std::string folder = root + "/datos";
  apptest::ShopData data{folder};
};

int PriceRowOf(ui::DBGrid& g, const std::string& text, int column = 0) {
  for (int r = 0; r < g.RowCount(); ++r)
    if (g.CellText(r, column) == text) return r;
  return -1;
}

// Every row of a table as field -> text, keyed by the first field given.
std::map<int, std::map<std::string, std::string>> RowsOf(kdb::TKDBTable& t, const std::string& key,
                                                          const std::vector<std::string>& fields) {
  std::map<int, std::map<std::string, std::string>> out;
  for (t.First(); !t.Eof(); t.Next())
    for (const auto& f : fields) out[t.FieldByName(key).AsInteger()][f] = t.FieldByName(f).AsString();
  t.Close();
  return out;
}

class Editor : public ::testing::Test {
 protected:
  void SetUp() override { countertest::OwnControllers::AddPads(); }
  app::TEnterPriceF& Open(bool withWindow = false) {
    if (withWindow) {
      pos = &ui::App().CreateForm<app::TPosF>();
      pos->Show();
    }
    e = &ui::App().CreateForm<app::TEnterPriceF>(pos);
    e->Show();
    return *e;
  }
  void TearDown() override {
    ui::App().FreeForms();
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const auto& t : h.dialogs.Texts()) out.push_back(t);
    return out;
  }
  countertest::OwnControllers controllers;
  ui::ScopedHeadless h;
  Shop shop;
  app::TPosF* pos = nullptr;
  app::TEnterPriceF* e = nullptr;
};

// The department grid shows the departments that have tax flags; edits go
// to both tables at once, a new row is added to both, and the department 0
// row is gone. The lists built from the departments leave out 11.
TEST_F(Editor, DepartmentsAndTheirTaxesWriteThroughAndFeedTheLists) {
  Open();
  ui::DBGrid& g = e->wwDBGrid4;
  EXPECT_EQ(PriceRowOf(g, "4"), -1) << "a department without tax flags is not in the joined list";
  EXPECT_EQ(PriceRowOf(g, "0"), -1);
  ASSERT_NE(PriceRowOf(g, "2"), -1);
  EXPECT_EQ(g.CellText(PriceRowOf(g, "2"), 1), "Dept2");
  EXPECT_EQ(g.CellCheckState(PriceRowOf(g, "2"), 4), 1);
  EXPECT_EQ(g.CellCheckState(PriceRowOf(g, "3"), 4), 0);
  // Rename department 3, raise its pieces and tick its second tax.
  g.UserClickCell(PriceRowOf(g, "3"), 1);
  g.UserEditCell("Camisas");
  g.UserClickCell(g.Row(), 2);
  g.UserEditCell("75");
  g.PostEditor();
  g.UserClickCell(g.Row(), 4);  // a click on a check box cell ticks it
  e->PressKey(ui::vk::Down);
  // A new department 13.
  g.UserClickCell(g.RowCount() - 1, 0);
  e->PressKey(ui::vk::Down);
  g.UserEditCell("13");
  g.UserClickCell(g.Row(), 1);
  g.UserEditCell("Alfombras");
  g.UserClickCell(g.Row(), 2);
  g.UserEditCell("5");
  e->PressKey(ui::vk::Up);
  e->wwDBGrid1.SetFocus();  // leaving the grid rebuilds the lists

  auto depts = RowsOf(shop.data.Open("Department"), "Num", {"Name", "Pieces"});
  EXPECT_EQ(depts.count(0), 0u) << "department 0 is deleted on showing";
  EXPECT_EQ(depts[3]["Name"], "Camisas");
  EXPECT_EQ(depts[3]["Pieces"], "75");
  EXPECT_EQ(depts[13]["Name"], "Alfombras");
  auto taxes = RowsOf(shop.data.Open("PriceDTax"), "Num", {"Tax1", "Tax2"});
  EXPECT_EQ(taxes[3]["Tax2"], "True");
  EXPECT_EQ(taxes[13]["Tax1"], "False");
  EXPECT_EQ(taxes.size(), 13u) << "one tax row added, none doubled";

  // The line grid's department list: names in number order storing the
  // place (11 counted, never offered); the chooser: 1 to 15 but 11.
  std::vector<std::string> items;
  for (int i = 0; i < e->CBClass.Items.Count(); ++i) items.push_back(e->CBClass.Items[i]);
  ASSERT_EQ(items.size(), 12u);
  EXPECT_EQ(items[0], "Dept1\t1");
  EXPECT_EQ(items[2], "Camisas\t3");
  EXPECT_EQ(items[10], "Dept12\t12");
  EXPECT_EQ(items[11], "Alfombras\t13");
  std::vector<int> chooser = e->CBDeptNums;
  EXPECT_EQ(chooser, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13}));
  // The line grid shows the department by name.
  e->wwDBGrid2.UserClickCell(PriceRowOf(e->wwDBGrid2, "1"), 0);
  EXPECT_EQ(e->wwDBGrid1.CellText(0, 9), "Camisas");
}

// Base price = price and one department for every line of the menu; other
// menus keep theirs. Clearing the up-charge pictures asks, then clears
// only menus above 25.
TEST_F(Editor, MenuWideButtons) {
  Open();
  e->wwDBGrid2.UserClickCell(PriceRowOf(e->wwDBGrid2, "1"), 0);
  // The up-charge over a base price is shown beside it.
  e->wwDBGrid1.UserClickCell(0, 3);
  e->wwDBGrid1.UserEditCell("3");
  e->PressKey(ui::vk::Down);
  EXPECT_EQ(e->wwDBGrid1.CellText(0, 4), "0.5");
  EXPECT_EQ(e->wwDBGrid1.CellText(1, 4), "0") << "no base price, no up-charge";
  e->BtnBasePrc.UserClick();
  EXPECT_EQ(e->wwDBGrid1.CellText(0, 4), "0") << "no up-charge once the base is the price";
  e->CBDept.UserSelect(int(std::find(e->CBDeptNums.begin(), e->CBDeptNums.end(), 12) - e->CBDeptNums.begin()));
  e->BtnSetDept.UserClick();
  h.dialogs.Answer(ui::mrNo);
  e->BtnBorraGraf.UserClick();
  {
    kdb::TKDBTable& l = shop.data.Open("PriceL");
    ASSERT_TRUE(l.Locate("Description", kdb::TKDBVariant::String("Sin almidon"), 0));
    EXPECT_EQ(l.FieldByName("AddDay").AsString(), "7") << "No leaves the pictures";
    l.Close();
  }
  h.dialogs.Answer(ui::mrYes);
  e->BtnBorraGraf.UserClick();
  kdb::TKDBTable& l = shop.data.Open("PriceL");
  for (l.First(); !l.Eof(); l.Next()) {
    const int menu = l.FieldByName("Num").AsInteger();
    const std::string what = l.FieldByName("Description").AsString();
    EXPECT_EQ(l.FieldByName("BasePrice").AsFloat(), menu == 1 ? l.FieldByName("Price").AsFloat() : 0.0) << what;
    EXPECT_EQ(l.FieldByName("Class").AsInteger(), menu == 1 ? 12 : 3) << what;
    EXPECT_EQ(l.FieldByName("AddDay").AsInteger(), menu > 25 ? -1 : 5) << what;
  }
  l.Close();
}

// "Duplicar Archivo": a menu copied onto another number. Replacing a menu
// that has lines asks first; the copy is whole or nothing, also onto the
// last menu from the one before it.
TEST_F(Editor, DuplicatingAMenuAsksBeforeReplacingAndCopiesWhole) {
  h.dialogs.AcknowledgeMessages();
  Open();
  auto lines = [&] {
    std::map<int, std::vector<std::string>> out;
    kdb::TKDBTable& l = shop.data.Open("PriceL");
    l.SetIndexFieldNames("Num;MenuPosition");
    for (l.First(); !l.Eof(); l.Next())
      out[l.FieldByName("Num").AsInteger()].push_back(l.FieldByName("MenuPosition").AsString() + " " +
                                                      l.FieldByName("Description").AsString() + " " +
                                                      l.FieldByName("Price").AsString());
    l.Close();
    return out;
  };
  auto titles = [&] {
    std::map<int, std::string> out;
    std::size_t rows = 0;
    kdb::TKDBTable& t = shop.data.Open("PriceT");
    for (t.First(); !t.Eof(); t.Next(), ++rows) out[t.FieldByName("Num").AsInteger()] = t.FieldByName("Title").AsString();
    t.Close();
    EXPECT_EQ(rows, out.size()) << "one menu row per number";
    return out;
  };
  auto duplicate = [&](const std::string& from, const std::string& to) {
    e->wwDBGrid2.UserClickCell(PriceRowOf(e->wwDBGrid2, from), 0);
    h.driver.OnModal("TDuplicarf", [to](ui::Form& d) {
      d.Type(to);
      d.PressKey(ui::vk::Return);
    });
    e->Button1.UserClick();
  };
  const auto before = lines();
  const auto titlesBefore = titles();
  const std::vector<std::string> starch = before.at(50);
  ASSERT_EQ(starch.size(), 3u);

  // Onto menu 60, the last, from 50, the one before it: No keeps menu 60.
  const std::size_t asked = Messages().size();
  h.dialogs.Answer(ui::mrNo);
  duplicate("50", "60");
  ASSERT_EQ(Messages().size(), asked + 1);
  EXPECT_NE(Messages().back().find("60"), std::string::npos) << Messages().back();
  EXPECT_EQ(lines(), before);
  EXPECT_EQ(titles(), titlesBefore);

  // Yes: its lines become copies of menu 50's, its title 50's.
  h.dialogs.Answer(ui::mrYes);
  duplicate("50", "60");
  EXPECT_EQ(Messages().size(), asked + 2);
  auto after = lines();
  EXPECT_EQ(after[60], starch);
  EXPECT_EQ(after[50], starch);
  EXPECT_EQ(after[1], before.at(1));
  EXPECT_EQ(titles()[60], "Almidon");

  // Onto a number without a menu: nothing to lose, no question.
  duplicate("3", "7");
  EXPECT_EQ(Messages().size(), asked + 2) << Messages().back();
  EXPECT_EQ(lines()[7], before.at(3));
  EXPECT_EQ(titles()[7], "Pantalones");

  // Menu 60's row held by another editor: the copy fails whole, its lines
  // stay as they were.
  const auto held = lines();
  kdb::TKDBTable& other = shop.data.Open("PriceT");
  ASSERT_TRUE(other.Locate("Num", kdb::TKDBVariant::Integer(60), 0));
  other.Edit();
  h.dialogs.Answer(ui::mrYes);
  try {
    duplicate("1", "60");
  } catch (const std::exception&) {
    // What the operator is told is the application's error box.
  }
  other.Cancel();
  other.Close();
  EXPECT_EQ(lines(), held);
  EXPECT_EQ(titles()[60], "Almidon");
}

// Another editor, a process of its own: "FOLDER" first, then "hold TABLE
// FIELDS VALUES" (fields and values joined by ";") keeps that row in edit,
// its record lock taken, until "release".
void RunPriceHolder() {
  std::string folder;
  std::getline(std::cin, folder);
  apptest::ShopData data(folder);
  std::cout << "ready" << std::endl;
  kdb::TKDBTable* held = nullptr;
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream cmd(line);
    std::string verb, table, fields, values;
    cmd >> verb >> table >> fields >> values;
    std::string answer = "ok";
    try {
      if (verb == "hold") {
        held = &data.Open(table);
        std::vector<kdb::TKDBVariant> key;
        std::istringstream v(values);
        for (std::string one; std::getline(v, one, ';');) key.push_back(kdb::TKDBVariant::Integer(std::stoi(one)));
        if (!held->Locate(fields, key, 0)) throw std::runtime_error("no such row");
        held->Edit();
      } else if (verb == "release" && held) {
        held->Cancel();
        held->Close();
        held = nullptr;
      }
    } catch (const std::exception& e) {
      answer = std::string("error ") + e.what();
    }
    std::cout << answer << std::endl;
  }
}

class PriceHolderEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    RunPriceHolder();
    std::cout.flush();
    ::_exit(0);
  }
};

struct PriceHolderDispatch {
  PriceHolderDispatch() {
    if (kdbtest::StartedAs("--price-holder")) ::testing::AddGlobalTestEnvironment(new PriceHolderEnvironment);
  }
} priceHolderDispatch;

// A change of a whole menu, or of a department's two rows, with one of its
// rows held by another workstation: nothing of it is written.
TEST_F(Editor, MenuWideChangesAreWrittenWholeOrNotAtAll) {
  h.dialogs.AcknowledgeMessages();
  Open();
  auto snapshot = [&] {
    std::vector<std::string> out;
    for (const char* table : {"PriceT", "PriceL", "Department", "PriceDTax"}) {
      kdb::TKDBTable& t = shop.data.Open(table);
      for (t.First(); !t.Eof(); t.Next()) {
        std::string row = table;
        for (int i = 0; i < t.FieldCount(); ++i) row += "|" + t.Fields()[i]->AsString();
        out.push_back(row);
      }
      t.Close();
    }
    return out;
  };
  kdbtest::ScriptedChild other("--price-holder");
  kdbtest::WaitReady(other, shop.folder);
  struct Case {
    const char* what;
    const char* held;  // the row the other workstation holds: the last one the change reaches
    std::function<void()> act;
  } cases[] = {
      {"Borra Archivo", "hold PriceL Num;MenuPosition 1;3",
       [&] {
         e->wwDBGrid2.UserClickCell(PriceRowOf(e->wwDBGrid2, "1"), 0);
         h.dialogs.Answer(ui::mrYes);
         e->Button2.UserClick();
       }},
      {"Set Base Prc= Prc", "hold PriceL Num;MenuPosition 50;3",
       [&] {
         e->wwDBGrid2.UserClickCell(PriceRowOf(e->wwDBGrid2, "50"), 0);
         e->BtnBasePrc.UserClick();
       }},
      {"department", "hold PriceDTax Num 3",
       [&] {
         ui::DBGrid& g = e->wwDBGrid4;
         g.UserClickCell(PriceRowOf(g, "3"), 1);
         g.UserEditCell("Camisas");
         g.UserClickCell(g.Row(), 4);
         e->PressKey(ui::vk::Down);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = snapshot();
    ASSERT_EQ(other.Command(c.held), "ok");
    try {
      c.act();
    } catch (const std::exception&) {
      // What the operator is told is the application's error box.
    }
    ASSERT_EQ(other.Command("release"), "ok");
    EXPECT_EQ(snapshot(), before);
  }
}

// The price list: every named line of every menu with its menu's title;
// "Solo los precios?" chooses the short or the full list.
TEST_F(Editor, PrintedPriceListShortAndFull) {
  Open();
  std::vector<std::string> pdfs;
  rpt::SetPrinterSubmit([&](const std::string&, const std::string& bytes, const std::string&, int) {
    pdfs.push_back(bytes);
  });
  rpt::ClearRecordedJobs();
  for (int answer : {ui::mrYes, ui::mrNo}) {
    h.dialogs.Answer(answer);
    e->BtnImprime.UserClick();
  }
  rpt::SetPrinterSubmit({});
  ASSERT_EQ(rpt::RecordedJobs().size(), 2u);
  ASSERT_EQ(pdfs.size(), 2u);
  EXPECT_EQ(pdfs[0].substr(0, 5), "%PDF-");
  const std::string shortText = rpt::RecordedJobs()[0].AllText();
  const std::string fullText = rpt::RecordedJobs()[1].AllText();
  for (const std::string& t : {shortText, fullText}) {
    for (const char* s : {"Camisa", "Blusa", "Jeans", "Pantalones", "Almidon fuerte", "Botones", "Extras"})
      EXPECT_NE(t.find(s), std::string::npos) << s;
    EXPECT_EQ(t.find("9.00"), std::string::npos) << "the line without a description is left out";
  }
  EXPECT_EQ(shortText.find("P.Base"), std::string::npos);
  EXPECT_NE(fullText.find("P.Base"), std::string::npos);
  EXPECT_NE(fullText.find("M.Adic"), std::string::npos);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Solo los precios?", "Solo los precios?"}));

  // No printer: told in the screen's words, not the spooler's.
  rpt::SetPrinterSubmit([](const std::string&, const std::string&, const std::string&, int) {
    throw devices::SpoolError(devices::SpoolError::QueueMissing, "The print spooler at \"localhost\" cannot be reached.");
  });
  h.dialogs.Answer(ui::mrYes).Answer(ui::mrOk);
  e->BtnImprime.UserClick();
  rpt::SetPrinterSubmit({});
  EXPECT_EQ(Messages().back(),
            "No se imprimio la lista de precios en la impresora predeterminada: la impresora no existe o no responde.");
}

// A line on up-charge menu 50 gives the counter its starch options.
TEST_F(Editor, StarchOptionsFromUpchargeMenu50) {
  Open(true);
  e->wwDBGrid2.UserClickCell(PriceRowOf(e->wwDBGrid2, "1"), 0);
  e->wwDBGrid1.UserClickCell(0, 1);
  EXPECT_EQ(pos->NAlmV, "Sin almidon");
  EXPECT_EQ(pos->LAlmV, "Almidon liviano");
  EXPECT_DOUBLE_EQ(pos->LAmnt, 0.25);
  EXPECT_EQ(pos->XAlmV, "Almidon fuerte");
  EXPECT_DOUBLE_EQ(pos->xAmnt, 0.5);
}

// A price table made beside the data folder with a copy of the lines, and
// the editor switched to it: its lines change, the data folder's stay. A
// name that is not a plain name makes nothing anywhere.
TEST_F(Editor, PriceTablesAreMadeAndSwitchedBesideTheDataFolder) {
  h.dialogs.AcknowledgeMessages();
  Open();
  auto price = [&](const std::string& folder) {
    kdb::TKDBTable t(&shop.data.Module());
    t.SetSessionName(shop.data.Database().SessionName());
    t.SetDatabaseName(folder);
    t.SetTableName("PriceL");
    t.Open();
    std::string p;
    for (t.First(); !t.Eof(); t.Next())
      if (t.FieldByName("Description").AsString() == "Blusa") p = t.FieldByName("Price").AsString();
    t.Close();
    return p;
  };
  const std::string made = shop.root + "/H1";
  e->BtnNewPT.UserClick();
  EXPECT_TRUE(e->EdNewPT.Visible());
  e->EdNewPT.SetFocus();
  e->Type("H1");
  e->BtnNewPT.UserClick();
  ASSERT_TRUE(fs::is_directory(made)) << e->DataFolder() << " | " << ::testing::PrintToString(Messages());
  EXPECT_FALSE(e->EdNewPT.Visible());
  EXPECT_EQ(price(made), "4");
  // Names a client's record cannot hold (its price table is 3 letters or
  // digits), or that would leave the shop's folder: refused, nothing made.
  e->BtnNewPT.UserClick();
  for (const char* bad : {"../fuera", "a/b", "..", "hotel1", "a_b"}) {
    e->EdNewPT.SetFocus();
    e->Type("\b\b\b\b\b\b\b\b" + std::string(bad));
    e->BtnNewPT.UserClick();
  }
  EXPECT_FALSE(fs::exists(fs::path(shop.root).parent_path() / "fuera"));
  EXPECT_FALSE(fs::exists(fs::path(shop.root) / "a"));
  EXPECT_FALSE(fs::exists(fs::path(shop.root) / "hotel1"));
  EXPECT_FALSE(fs::exists(fs::path(shop.root) / "a_b"));
  // Another shop's data folder beside this one (it has a system row) is no
  // price table: not offered, and not emptied by a price table of its name.
  const std::string other = shop.root + "/otr";
  fs::create_directory(other);
  for (const auto& f : fs::directory_iterator(shop.folder)) {
    std::string n = f.path().filename().string();
    for (char& c : n) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (n.rfind("pricel.", 0) == 0 || n.rfind("system.", 0) == 0) fs::copy_file(f.path(), other + "/" + f.path().filename().string());
  }
  const auto otherSize = fs::file_size(fs::directory_iterator(other)->path());
  e->EdNewPT.Text = std::string("otr");
  e->BtnNewPT.UserClick();
  EXPECT_EQ(fs::file_size(fs::directory_iterator(other)->path()), otherSize);
  // The list offers the price tables, not the data folder itself.
  e->BtnChangePT.UserClick();
  ASSERT_TRUE(e->CBPriceTables.Visible());
  ASSERT_EQ(e->CBPriceTables.Items.Count(), 1);
  EXPECT_EQ(e->CBPriceTables.Items[0], "H1");
  EXPECT_EQ(e->LabWorkDir.Caption(), shop.root);
  e->CBPriceTables.UserSelect(0);
  EXPECT_EQ(e->LinesFolder(), made);
  EXPECT_EQ(e->EdPriceFolder.Text(), "H1");
  // An edit on the price table's lines: a hotel's own price.
  e->wwDBGrid2.UserClickCell(PriceRowOf(e->wwDBGrid2, "1"), 0);
  e->wwDBGrid1.UserClickCell(PriceRowOf(e->wwDBGrid1, "Blusa", 1), 2);
  e->wwDBGrid1.UserEditCell("4.75");
  e->PressKey(ui::vk::Down);
  // A missing one by name.
  e->CBPriceTables.Text = std::string("nohay");
  e->BtnChangePT.UserClick();
  EXPECT_EQ(e->LinesFolder(), made);
  const std::vector<std::string> texts = Messages();
  const std::string badName =
      "El nombre de la tabla de precios debe ser de 1 a 3 letras o numeros, como lo guarda la ficha del cliente.";
  EXPECT_EQ(std::count(texts.begin(), texts.end(), badName), 5) << ::testing::PrintToString(texts);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Cannot create price directory"), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Price table dont exist"), 1);
  EXPECT_EQ(price(made), "4.75");
  EXPECT_EQ(price(shop.folder), "4");

  // "New Price Table" over the one that is there: asked first. "No" leaves
  // the hotel's prices; "Yes" puts the shop's in their place, and the
  // editor goes on showing that table. Enter in the name asks the same.
  const std::string asked = "La tabla de precios \"H1\" ya existe. ¿Desea reemplazar sus precios con los de la tienda?";
  struct Case {
    const char* how;  // "button" or "enter"
    int answer;
    const char* after;
  } cases[] = {{"button", ui::mrNo, "4.75"}, {"enter", ui::mrNo, "4.75"}, {"button", ui::mrYes, "4"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.how) + (c.answer == ui::mrYes ? " yes" : " no"));
    const std::size_t before = h.dialogs.Shown().size();
    if (!e->EdNewPT.Visible()) e->BtnNewPT.UserClick();
    e->EdNewPT.SetFocus();
    e->Type("\b\b\b\b\b\b\b\bH1");
    h.dialogs.Answer(c.answer);
    if (std::string(c.how) == "enter")
      e->Type("\r");
    else
      e->BtnNewPT.UserClick();
    ASSERT_EQ(h.dialogs.Shown().size(), before + 1) << ::testing::PrintToString(Messages());
    EXPECT_EQ(h.dialogs.Shown().back().text, asked);
    EXPECT_EQ(price(made), c.after);
    EXPECT_EQ(e->LinesFolder(), made);
  }
  EXPECT_EQ(price(shop.folder), "4");
  e->Close();
}

// Every line is a button: a new line left without a position is refused
// and said, never stored where no button shows it; a new up-charge line
// takes the next position after its menu's lines, past a gap the menu has.
TEST_F(Editor, ALineWithoutAPositionIsRefusedAndAnUpchargeLineTakesTheNextFreeOne) {
  kdb::TKDBTable& lines = shop.data.Open("PriceL");
  lines.Append();
  for (const auto& [f, v] : PriceMenuLine(50, 5, "Hebilla", "1")) lines.FieldByName(f).SetAsString(v);
  lines.Post();
  lines.Close();
  h.dialogs.AcknowledgeMessages();
  Open();
  e->wwDBGrid2.UserClickCell(PriceRowOf(e->wwDBGrid2, "1"), 0);
  e->wwDBGrid1.UserClickCell(PriceRowOf(e->wwDBGrid1, "Camisa", 1), 1);
  ASSERT_EQ(e->LabUpchNum.Caption(), "50");
  // An up-charge line added below the panel's last one.
  ui::DBGrid& up = e->wwDBGrid3;
  up.UserClickCell(up.RowCount() - 1, 0);
  e->PressKey(ui::vk::Down);
  up.UserEditCell("Reforzar");
  up.UserClickCell(up.Row(), 1);
  up.UserEditCell("1.5");
  e->PressKey(ui::vk::Up);
  // A line of the menu typed with no position.
  ui::DBGrid& g = e->wwDBGrid1;
  g.UserClickCell(g.RowCount() - 1, 1);
  e->PressKey(ui::vk::Down);
  g.UserClickCell(g.Row(), 1);
  g.UserEditCell("Sin boton");
  g.UserClickCell(g.Row(), 2);
  g.UserEditCell("3");
  e->PressKey(ui::vk::Up);
  EXPECT_EQ(PriceRowOf(g, "Sin boton", 1), -1);
  e->Close();
  EXPECT_EQ(Messages(),
            std::vector<std::string>{"La posicion de la linea debe ser un boton del 1 al 36: la linea no se guardo."});
  std::map<std::string, std::string> where;
  kdb::TKDBTable& after = shop.data.Open("PriceL");
  for (after.First(); !after.Eof(); after.Next())
    where[after.FieldByName("Description").AsString()] =
        after.FieldByName("Num").AsString() + "/" + after.FieldByName("MenuPosition").AsString();
  after.Close();
  EXPECT_EQ(where["Reforzar"], "50/6");
  EXPECT_EQ(where["Hebilla"], "50/5");
  EXPECT_EQ(where.count("Sin boton"), 0u);
}

// Prices and pieces typed in the line grid are checked as every form
// checks an amount and a whole number: a refused value is said with the
// column's name and never stored; a discount's negative price is taken.
TEST_F(Editor, PricesAndPiecesThatDoNotFitAreRefusedInTheGrid) {
  h.dialogs.AcknowledgeMessages();
  Open();
  e->wwDBGrid2.UserClickCell(PriceRowOf(e->wwDBGrid2, "1"), 0);
  ui::DBGrid& g = e->wwDBGrid1;
  const int row = PriceRowOf(g, "Camisa", 1);
  ASSERT_GE(row, 0);
  auto column = [&](const std::string& field) {
    for (int c = 0; c < g.ColumnCount(); ++c)
      if (g.Column(c).FieldName == field) return c;
    ADD_FAILURE() << field;
    return 0;
  };
  struct Case {
    const char* field;
    const char* typed;
    const char* said;  // the start of the reason; "" when taken
  } cases[] = {{"Price", "2.505", "Precio: \"2.505\" no cabe aquí"},
               {"Price", "10000", "Precio: \"10000\" no cabe aquí"},
               {"Pieces", "-1", "Piezas: \"-1\" no cabe aquí"},
               {"Price", "-1.50", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.typed);
    const std::size_t before = h.dialogs.Texts().size();
    g.UserClickCell(row, column(c.field));
    try {
      g.UserEditCell(c.typed);
      e->PressKey(ui::vk::Up);
    } catch (const std::exception& ex) {
      ui::ShowMessage(ex.what());  // what the program's exception handler shows
    }
    if (*c.said) {
      ASSERT_GT(h.dialogs.Texts().size(), before);
      EXPECT_EQ(h.dialogs.Texts().back().rfind(c.said, 0), 0u) << h.dialogs.Texts().back();
      g.UserEditCell(c.field == std::string("Pieces") ? "1" : "2.50");  // mended
      e->PressKey(ui::vk::Up);
    } else {
      EXPECT_EQ(h.dialogs.Texts().size(), before) << h.dialogs.Texts().back();
    }
  }
  e->Close();
  kdb::TKDBTable& after = shop.data.Open("PriceL");
  ASSERT_TRUE(after.Locate("Num;MenuPosition", {kdb::TKDBVariant::Integer(1), kdb::TKDBVariant::Integer(1)}, {}));
  EXPECT_EQ(after.FieldByName("Price").AsString(), "-1.5");
  EXPECT_EQ(after.FieldByName("Pieces").AsString(), "1");
  after.Close();
}

// A line's up-charge menu is chosen among the menus above 49; the panel
// shows that menu's number and title, and the title can be changed there.
// "Ver Menu" in price-change mode hands the menu to the counter and closes.
TEST_F(Editor, UpchargeMenuListTitleAndVerMenu) {
  Open(true);
  e->wwDBGrid2.UserClickCell(PriceRowOf(e->wwDBGrid2, "1"), 0);
  e->wwDBGrid1.UserClickCell(0, 7);
  std::vector<std::string> items;
  for (int i = 0; i < e->CBUpchMenu.Items.Count(); ++i) items.push_back(e->CBUpchMenu.Items[i]);
  EXPECT_EQ(items, (std::vector<std::string>{"50  Almidon\t50", "60  Extras\t60"}));
  EXPECT_EQ(e->wwDBGrid1.CellText(0, 7), "50  Almidon");
  EXPECT_EQ(e->LabUpchNum.Caption(), "50");
  EXPECT_EQ(e->EdUpchTitle.Text(), "Almidon");
  // Line 2 moves to up-charge menu 60, chosen by its text.
  e->wwDBGrid1.UserClickCell(1, 7);
  e->wwDBGrid1.UserEditCell("60  Extras");
  e->PressKey(ui::vk::Up);
  e->wwDBGrid1.UserClickCell(1, 1);
  EXPECT_EQ(e->LabUpchNum.Caption(), "60");
  EXPECT_EQ(e->wwDBGrid3.CellText(0, 0), "Botones");
  // Its picture is always an icon.
  h.driver.OnModal("TIconsF", [](ui::Form& p) { p.Find<ui::SpeedButton>("Icon44")->UserClick(); });
  e->SBUpchIcon.UserClick();
  EXPECT_EQ(e->wwDBGrid3.CellText(0, 2), "44");
  e->EdUpchTitle.UserClick();
  e->EdUpchTitle.SelectAll();
  e->Type("Extras 2");
  e->wwDBGrid1.UserClickCell(0, 1);
  EXPECT_EQ(e->LabUpchNum.Caption(), "50");
  // The operators' button: nothing below a manager; a manager is asked
  // for their password again.
  int asked = 0;
  h.driver.OnModal("TOperPasswf", [&](ui::Form& f) {
    ++asked;
    f.ModalResult = ui::mrCancel;
  });
  pos->OperRank = 4;
  e->SBOper.UserClick();
  EXPECT_EQ(asked, 0);
  pos->OperRank = 5;
  e->SBOper.UserClick();
  EXPECT_EQ(asked, 1);
  // Ver Menu in price-change mode.
  pos->CambioaMenudePreciios1.Checked = true;
  e->BtnVerMenu.UserClick();
  EXPECT_EQ(pos->upchmenu, 50);
  EXPECT_FALSE(e->Visible());
  auto titles = RowsOf(shop.data.Open("PriceT"), "Num", {"Title"});
  EXPECT_EQ(titles[60]["Title"], "Extras 2");
  kdb::TKDBTable& l = shop.data.Open("PriceL");
  ASSERT_TRUE(l.Locate("Description", kdb::TKDBVariant::String("Blusa"), 0));
  EXPECT_EQ(l.FieldByName("UpchMenu").AsInteger(), 60);
  l.Close();
}

// The editor with its new tools, for a person to look at.
TEST(EditorPicture, DepartmentsFoldersAndButtons) {
  countertest::OwnControllers controllers;
  countertest::OwnControllers::AddPads();
  ui::ScopedHeadless h;
  Shop shop;
  apptest::QtPictures pictures{"kalvo-editor-"};
  auto& pos = ui::App().CreateForm<app::TPosF>();
  pos.Show();
  auto& editor = ui::App().CreateForm<app::TEnterPriceF>(&pos);
  editor.Show();
  editor.BtnCodigos.Click();
  editor.BtnChangePT.Click();
  editor.wwDBGrid1.UserClickCell(0, 1);
  std::cout << "picture: " << pictures.Picture(editor, "price_editor_tools.png", editor.Width(), editor.Height())
            << "\n";
}

}  // namespace
