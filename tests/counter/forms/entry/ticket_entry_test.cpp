// Ticket entry at the counter, driven through the main window's controls
// over a shop's data folder built from the catalogue (price menus, clients,
// operators, promised pieces): signing in and out, cancelling, the due date
// with the shop's capacity, the line grid with its footers and price lock,
// item presses with repeats, starch, discounts and coupons, the stocking
// fee, the starch texts and the automatic coupon; a picture of a ticket.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "app/main_window.h"
#include "app/operators.h"
#include "app/settings.h"
#include "counter/invoice_numbering.h"
#include "counter/ticket_entry.h"
#include "counter/upcharge_pads.h"
#include "counter/zoom_form.h"
#include "customers/client_finder.h"
#include "customers/client_panel.h"
#include "platform/qt/qt_bridge.h"
#include "platform/ui/application.h"
#include "platform/ui/localizer.h"
#include "platform/ui/db_controls2.h"
#include "platform/ui/testing.h"
#include "tests/app/forms/form_pictures.h"
#include "tests/app/support/fake_system.h"
#include "tests/app/support/quick_hashes.h"
#include "tests/app/support/shop_data.h"

namespace {

using apptest::Rows;

// The engine's day number of a date.
double Day(int y, int m, int d) {
  const auto days = std::chrono::sys_days(std::chrono::year(y) / std::chrono::month(unsigned(m)) /
                                          std::chrono::day(unsigned(d)));
  return double(days.time_since_epoch().count()) + 25569.0;
}

Rows Menus() {
  return {{{"Num", "1"}, {"Title", "Camisas"}},  {{"Num", "3"}, {"Title", "Pantalones"}},
          {{"Num", "9"}, {"Title", "Satreria"}}, {{"Num", "11"}, {"Title", "Descuentos"}},
          {{"Num", "12"}, {"Title", "Cargos"}},  {{"Num", "50"}, {"Title", "Almidon"}}};
}

Rows Lines() {
  auto line = [](const char* num, const char* pos, const char* desc, const char* price, const char* pieces,
                 const char* cls, const char* extra = "") {
    apptest::Row r = {{"Num", num},       {"MenuPosition", pos}, {"Description", desc}, {"Price", price},
                      {"Pieces", pieces}, {"Pieces2", "0"},      {"Class", cls},        {"DificultyRate", "1"},
                      {"BasePrice", price}, {"Taxable", "Yes"}};
    if (*extra) r.push_back({"UpchMenu", extra});
    return r;
  };
  return {line("1", "1", "Camisa", "2.50", "1", "2"),
          line("1", "2", "Camisa alm,,", "2.50", "1", "2"),
          line("1", "3", "Blusa_seda", "4.00", "1", "2"),
          line("1", "4", "Traje 2pz...", "9.75", "2", "1"),
          line("3", "5", "Pantalon", "3.00", "1", "3"),
          line("11", "1", "Desc 10%", "10", "0", "0"),
          line("12", "36", "Cargo almacenaje", "5.00", "0", "0"),
          line("50", "1", " Sin almidon", "0", "0", "0"),
          line("50", "2", " Almidon ligero", "0.25", "0", "0"),
          line("50", "3", " Almidon fuerte", "0.50", "0", "0"),
          {{"Num", "11"}, {"MenuPosition", "36"}, {"Description", "Cupon 5"}, {"Price", "5"}, {"Pieces", "30"},
           {"Pieces2", "7"}, {"BasePrice", "150"}, {"UpchMenu", "60"}}};
}

struct Shop {
  explicit Shop(std::map<std::string, Rows> rows = {}) {
    auto def = [&](const char* t, Rows r) {
      if (!rows.count(t)) rows[t] = std::move(r);
    };
    def("system", {{{"Name", "Tintoreria"}, {"InvoiceLetter", "7"}, {"Inv_Text9", "abcdefghijklmnopqrstxyzzzzzzz"},
                    {"Inv_Text6", "."}, {"DueDays", "1"}, {"DueHour", "17:00:00"}, {"Tax1", "0.07"},
                    {"Tax2", "0"}}});
    // Passwords as an older data folder kept them: in clear.
    def("Oper", {{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}},
                 {{"Code", "BB"}, {"Password", "BEE"}, {"Number", "3"}},
                 {{"Code", "CC"}, {"Password", "SEA"}, {"Number", "4"}}});
    def("PriceT", Menus());
    def("PriceL", Lines());
    def("pat", {{{"Num", "5551234"}, {"LastNames", "GARCIA"}, {"FirstName", "ANA"}},
                {{"Num", "5559876"}, {"LastNames", "RIVERA"}, {"FirstName", "LUIS"}, {"StarchCode", "L"}}});
    def("Department", {{{"Num", "1"}, {"Name", "Lavado"}, {"Pieces", "10"}},
                       {{"Num", "2"}, {"Name", "Camisas"}, {"Pieces", "10"}},
                       {{"Num", "11"}, {"Name", "Total"}, {"Pieces", "100"}}});
    def("SysINum", {{{"InvNum", "1000"}}});
    def("SysNum", {{{"ClientNum", "7000"}}});
    def("InvNumF6", {{{"Num", "500"}}});
    for (const char* name : {"inv", "invl", "pat", "hist", "histl", "system", "day", "PriceT", "PriceL", "ReportFile",
                             "pcProduc", "LotNum", "RouteDeliv", "Birthday", "trans", "Attend", "EmailCli", "Oper",
                             "Department", "Loyalty", "countpc", "SysINum", "SysNum", "InvNumF6", "ConvVw"}) {
      const app::TableSpec& t = app::TableOf(name);
      auto it = rows.find(t.name);
      if (it == rows.end()) it = rows.find(name);
      data.With(t.name, it == rows.end() ? Rows{} : it->second);
    }
  }
  int Count(const std::string& table) {
    kdb::TKDBTable& t = data.Open(table);
    const int n = t.RecordCount();
    t.Close();
    return n;
  }
  // A field of row `row` (0-based, table order).
  std::string Field(const std::string& table, const std::string& field, int row = 0) {
    kdb::TKDBTable& t = data.Open(table);
    t.First();
    for (int i = 0; i < row && !t.Eof(); ++i) t.Next();
    const std::string v = t.Eof() ? "<none>" : t.FieldByName(field).AsString();
    t.Close();
    return v;
  }
  // The data folder "datos" inside a folder of the test's own, so that the
  // price tables beside it stay the test's.
  struct Root {
    Root() {
      std::string pattern = (std::filesystem::temp_directory_path() / "kalvo-entry-XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
      path = pattern;
      std::filesystem::create_directory(path + "/datos");
    }
    ~Root() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
    std::string path;
  } root;
  apptest::ShopData data{root.path + "/datos"};
};

void InstallOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  customers::BindToCounter();
  counter::TInvoiceNumbering::Install();
  counter::TTicketEntry::Install();
}

class Entry : public ::testing::Test {
 protected:
  // Monday 2026-01-05, 09:00 unless told.
  void Open(std::map<std::string, Rows> rows = {}, ui::DateTime now = ui::MakeDateTime(2026, 1, 5, 9, 0)) {
    pos = nullptr;
    shop.reset();
    shop = std::make_unique<Shop>(rows);
    InstallOnce();
    h.clock.Set(now);
    h.dialogs.AcknowledgeMessages();
    pos = &ui::App().CreateForm<app::TPosF>();
    pos->DataFolder = shop->data.Folder();
    // A counter workstation; another one hosts the data (and is the one
    // asked for the week's backups).
    settings = std::make_unique<app::TVariablesStore>();
    settings->KalvoIni = shop->data.Folder() + "/Kalvo.ini";
    std::ofstream(settings->KalvoIni, std::ios::trunc) << "[MyDirs]\r\nHostsDataFolder=No\r\n";
    pos->VariablesF = settings.get();
    pos->Show();
    for (const auto& c : pos->Controllers) {
      if (auto* e = dynamic_cast<counter::TTicketEntry*>(c.get())) entry = e;
      if (auto* p = dynamic_cast<counter::TPads*>(c.get())) pads = p;
    }
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(pads, nullptr);
  }
  void TearDown() override {
    ui::App().FreeForms();
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  // The operator's code typed and the field left; the password dialog, when
  // it comes, gets `password` and Enter ("" cancels it).
  void SignIn(const std::string& code, const std::string& password, bool expectDialog = true) {
    if (!pos->wwDBEOperator.Focused()) pos->wwDBEOperator.UserClick();
    pos->Type(code);
    passwordShown = false;
    if (expectDialog)
      h.driver.OnModal("TOperPasswf", [this, password](ui::Form& d) {
        passwordShown = true;
        if (password.empty()) static_cast<app::TOperPasswf&>(d).CancelBtn.UserClick();
        else d.Type(password + "\r");
      });
    pos->Type("\r");
  }
  void Client(const std::string& number) {
    pos->wwDBECliNum.UserClick();
    pos->Type(number + "\r");
  }
  // A signed-in operator, a client, an "F5" number, the due date proposed
  // and the first due time chosen: the line grid has the focus.
  void TicketUpToLines(const std::string& client = "5551234") {
    SignIn("AA", "X");
    Client(client);
    pos->wwDBEInvNum.UserClick();
    NumberDateAndTime();
  }
  // From the ticket-number field: an "F5" number, the due date proposed and
  // the first due time chosen; the line grid has the focus.
  void NumberDateAndTime() {
    pos->SpeedButton24.UserClick();
    ASSERT_TRUE(pos->wwDbdatet.Focused()) << Focus();
    pos->Type("\r");
    ASSERT_TRUE(pos->wwDBComboBox2.Focused()) << Focus();
    pos->wwDBComboBox2.UserSelect(2);
    ASSERT_TRUE(pos->wwDBGrid1.Focused()) << Focus();
  }
  // Signed in, a client and a number: the due-date picker has the focus.
  void TicketUpToDate(const std::string& client = "5551234") {
    SignIn("AA", "X");
    Client(client);
    pos->wwDBEInvNum.UserClick();
    pos->SpeedButton24.UserClick();
  }
  double DayOfPicker() {
    return double(std::chrono::floor<std::chrono::days>(pos->wwDbdatet.DateTime()).time_since_epoch().count()) +
           25569.0;
  }
  double TicketDue() { return pos->wwTBLInv->FieldByName("Ddate").AsDateTime(); }
  std::string LastDialog() { return h.dialogs.Texts().empty() ? "<none>" : h.dialogs.Texts().back(); }
  std::string Focus() { return pos->ActiveControl() ? pos->ActiveControl()->Name() : "<none>"; }
  ui::SpeedButton& MB(int n) { return *pads->Categories.MB[std::size_t(n - 1)]; }
  std::vector<std::string> LineRows(const std::string& fields = "Numi;Desc;Chrg") {
    std::vector<std::string> out;
    kdb::TKDBTable& t = shop->data.Open("invl");
    for (t.First(); !t.Eof(); t.Next()) {
      std::string row;
      for (kdb::TField* f : t.GetFieldList(fields)) row += (row.empty() ? "" : "|") + f->AsString();
      out.push_back(row);
    }
    t.Close();
    return out;
  }

  // A price table "VIP" beside the data folder: the shop's price lines
  // with the first item at 3.10 instead of 2.50.
  void VipPrices() {
    PriceFolder("VIP", {"pricel"}, 1, 1, [](kdb::TKDBTable& line) { line.FieldByName("Price").SetAsFloat(3.10); });
  }
  // A price table `name` beside the data folder, where the price editor
  // makes them, with copies of the shop's price tables named by `stems`
  // (lower case), the line at (menu, position) changed by `change`.
  void PriceFolder(const std::string& name, std::initializer_list<const char*> stems, int menu, int position,
                   const std::function<void(kdb::TKDBTable&)>& change) {
    namespace fs = std::filesystem;
    const fs::path data = shop->data.Folder();
    const fs::path table = data.parent_path() / name;
    fs::create_directories(table);
    for (const auto& f : fs::directory_iterator(data)) {
      std::string stem = f.path().stem().string();
      for (char& ch : stem) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      for (const char* wanted : stems)
        if (f.is_regular_file() && stem == wanted) fs::copy_file(f.path(), table / f.path().filename());
    }
    kdb::TKDBTable lines(nullptr);
    lines.SetSessionName(shop->data.Table("PriceL").SessionName());
    lines.SetDatabaseName(table.string());
    lines.SetTableName("PriceL");
    lines.Open();
    ASSERT_TRUE(
        lines.Locate("Num;MenuPosition", {kdb::TKDBVariant::Integer(menu), kdb::TKDBVariant::Integer(position)}, 0));
    lines.Edit();
    change(lines);
    lines.Post();
    lines.Close();
  }

  apptest::QuickPasswordHashes quickHashes;  // sign-ins are checked here, not the hash
  ui::ScopedHeadless h;
  std::unique_ptr<Shop> shop;
  std::unique_ptr<app::TVariablesStore> settings;  // the workstation's settings
  app::TPosF* pos = nullptr;
  counter::TTicketEntry* entry = nullptr;
  counter::TPads* pads = nullptr;
  bool passwordShown = false;
};


// Sign-in through the operator field (and its buttons, which type into it):
// each case starts on a fresh window with AA signed in or nobody.
TEST_F(Entry, SignInByCodeAndPasswordAndEveryWayItFails) {
  struct Case {
    const char* name;
    const char* before;  // signed in first ("" nobody)
    const char* options;  // the system row's PasswordOptions
    const char* code;
    const char* password;  // typed in the dialog; "" cancels it
    bool dialog;
    int rank;
    const char* holder;
    const char* focus;
  } cases[] = {
      {"good password", "", "", "AA", "X", true, 5, "AA", "wwDBECliNum"},
      {"lower case typed", "", "", "bb", "bee", true, 3, "BB", "wwDBECliNum"},
      {"wrong password", "", "", "BB", "BEE2", true, 0, "", "wwDBEOperator"},
      {"unknown code", "", "", "ZZ", "ZZZ", true, 0, "", "wwDBEOperator"},
      {"dialog cancelled", "", "", "BB", "", true, 0, "", "wwDBEOperator"},
      {"a failed change signs the first out", "AA", "", "BB", "NO", true, 0, "", "wwDBEOperator"},
      {"same code again: no dialog", "AA", "", "AA", "", false, 5, "AA", "wwDBECliNum"},
      {"no passwords: the code's own rank", "AA", "N", "BB", "", false, 3, "BB", "wwDBECliNum"},
      {"no passwords: unknown code inherits nothing", "AA", "N", "QQ", "", false, 0, "", "wwDBEOperator"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open({{"system", {{{"Name", "T"}, {"InvoiceLetter", "7"}, {"PasswordOptions", c.options}}}}});
    if (*c.before) {
      pos->wwDBEOperator.UserClick();
      pos->Type(c.before);
      if (std::string(c.options) != "N")
        h.driver.OnModal("TOperPasswf", [](ui::Form& d) { d.Type("X\r"); });
      pos->Type("\r");
      ASSERT_EQ(pos->OperatorHolder_, c.before);
      pos->wwDBEOperator.UserClick();
      pos->wwDBEOperator.Text = std::string();
    }
    const auto modals = h.driver.ModalLog().size();
    SignIn(c.code, c.password, c.dialog);
    EXPECT_EQ(h.driver.ModalLog().size() - modals, c.dialog ? 1u : 0u);
    EXPECT_EQ(pos->OperRank, c.rank);
    EXPECT_EQ(pos->OperatorHolder_, c.holder);
    EXPECT_EQ(pos->Label8.Caption(), std::to_string(c.rank));
    EXPECT_EQ(Focus(), c.focus);
    EXPECT_TRUE(h.dialogs.Texts().empty()) << "a failed sign-in shows no message";
    // The operator buttons' panel hides once signed in.
    if (c.rank > 0) {
      EXPECT_FALSE(pos->PanelOper.Visible());
    }
    TearDown();
  }
}

TEST_F(Entry, ClearPasswordIsReplacedByItsHashAtSignIn) {
  Open();
  EXPECT_EQ(shop->Field("Oper", "Password", 1), "BEE");
  h.driver.OnModal("TOperPasswf", [](ui::Form& d) { static_cast<app::TOperPasswf&>(d).CancelBtn.UserClick(); });
  pos->TBOperb[1]->UserClick();  // "BB": the button types its code and moves on
  EXPECT_EQ(pos->OperatorHolder_, "");
  EXPECT_EQ(Focus(), "wwDBEOperator");
  EXPECT_EQ(shop->Field("Oper", "Password", 1), "BEE");
  h.driver.OnModal("TOperPasswf", [](ui::Form& d) { d.Type("BEE\r"); });
  pos->TBOperb[1]->UserClick();
  EXPECT_EQ(pos->OperatorHolder_, "BB");
  const std::string stored = shop->Field("Oper", "Password", 1);
  EXPECT_TRUE(app::IsPasswordHash(stored)) << stored;
  EXPECT_EQ(stored.find("BEE"), std::string::npos);
}

TEST_F(Entry, LogOutAndFailuresLeaveNoRankForTheNextTicket) {
  Open();
  SignIn("AA", "X");
  ASSERT_EQ(pos->OperRank, 5);
  // End in the operator field signs out on the spot.
  pos->wwDBEOperator.UserClick();
  pos->PressKey(ui::vk::End);
  EXPECT_EQ(pos->OperRank, 0);
  EXPECT_EQ(pos->OperatorHolder_, "");
  // The next ticket does not bring the rank back from the label or the store.
  pos->Button3.UserClick();
  pos->wwDBEOperator.UserClick();
  EXPECT_EQ(pos->OperRank, 0);
  EXPECT_EQ(pos->Label8.Caption(), "0");
  // Nor does the shell's change-operator button.
  SignIn("AA", "X");
  pos->SBChangeOper.Click();
  EXPECT_EQ(pos->OperRank, 0);
  EXPECT_EQ(Focus(), "wwDBEOperator");
}

TEST_F(Entry, OneOperatorAtTheCounterGoesStraightToTheClient) {
  Open({{"system", {{{"Name", "T"}, {"InvoiceLetter", "7"}, {"RepeateOperator", "R"}}}}});
  SignIn("AA", "X");
  ASSERT_EQ(Focus(), "wwDBECliNum");
  EXPECT_TRUE(pos->SBChangeOper.Visible());
  pos->Button3.UserClick();  // cancel from the client field: no question
  EXPECT_TRUE(h.dialogs.Texts().empty());
  EXPECT_EQ(Focus(), "wwDBECliNum") << "signed in again without a dialog";
  EXPECT_EQ(pos->wwDBEOperator.Text(), "AA");
  EXPECT_EQ(pos->OperRank, 5);
  pos->SBChangeOper.Click();  // log-out: the next ticket stops at the operator
  EXPECT_EQ(Focus(), "wwDBEOperator");
  EXPECT_EQ(pos->OperRank, 0);
}

// Entering the client number brings the promised pieces to the front,
// unless one operator stays signed in.
TEST_F(Entry, NumberFieldShowsThePiecesPageUnlessOneOperatorStays) {
  for (const char* repeat : {"", "R"}) {
    Open({{"system", {{{"Name", "T"}, {"InvoiceLetter", "7"}, {"RepeateOperator", repeat}}}}});
    SignIn("AA", "X");
    pads->Upcharges.PageControl1->UserSelectPage(*pads->Upcharges.TabSheet4);
    if (pos->wwDBECliNum.Focused()) pos->wwDBEInvNum.UserClick();
    pos->wwDBECliNum.UserClick();
    EXPECT_EQ(pads->Upcharges.PageControl1->ActivePage(),
              *repeat ? pads->Upcharges.TabSheet4 : static_cast<ui::TabSheet*>(entry->TabSheet3.get()))
        << "RepeateOperator=" << repeat;
    ui::App().FreeForms();
  }
}

TEST_F(Entry, MenuTimerOpensTheMenusOnceAfterANewTicket) {
  Open();
  pos->Listados1.Enabled = false;
  pos->Guarda1.Enabled = true;
  pos->Button3.UserClick();
  h.clock.Advance(std::chrono::milliseconds(100));
  EXPECT_TRUE(pos->Listados1.Enabled());
  EXPECT_TRUE(pos->PagoAdelantado1.Enabled());
  EXPECT_FALSE(pos->Guarda1.Enabled());
  EXPECT_FALSE(pos->TimerEnterOper.Enabled());
  pos->Listados1.Enabled = false;
  h.clock.Advance(std::chrono::milliseconds(300));
  EXPECT_FALSE(pos->Listados1.Enabled()) << "one tick only";
}

TEST_F(Entry, CancelAsksFromTheLinesAndDropsTheLinesOfAnUnsavedTicket) {
  Open();
  TicketUpToLines();
  pos->TMButtons[0]->UserClick();
  MB(1).UserClick();
  MB(3).UserClick();
  ASSERT_EQ(LineRows().size(), 2u);
  h.dialogs.Answer(ui::mrNo);
  pos->Button3.UserClick();
  EXPECT_EQ(LastDialog(), "Cancelar la Factura?");
  EXPECT_EQ(LineRows().size(), 2u) << "No keeps the ticket";
  // F4 with a ticket open deletes the current line (the last one added).
  MB(4).UserClick();
  pos->BorraLinea1.Click();
  EXPECT_EQ(LineRows(), (std::vector<std::string>{"1|Ca Camisa|2.5", "1|Ca Blusa_seda|4"}));
  EXPECT_TRUE(pos->wwDBGrid1.Focused());
  // A revised ticket cannot be cancelled.
  pos->ChangeInv = "A";
  pos->Button3.UserClick();
  EXPECT_EQ(LastDialog(),
            "Factura revisada no se puede cancelar. Altere manualmente las modificaciones y guarde la factura.");
  EXPECT_EQ(LineRows().size(), 2u);
  pos->ChangeInv.clear();
  pos->wwDBGrid1.UserClick();
  h.dialogs.Answer(ui::mrYes);
  pos->Button3.UserClick();
  EXPECT_TRUE(LineRows().empty()) << "a ticket never saved takes its lines with it";
  EXPECT_EQ(Focus(), "wwDBEOperator");
  EXPECT_EQ(pos->wwDSInvL->DataSet(), pos->wwtblinvlm) << "the grid shows no lines";
  EXPECT_FALSE(pos->wwDBGrid1.Enabled());
}


// The data folder's connection lost (the database closed under the
// window): a double click on the cancel button connects again and the
// counter takes the next ticket.
TEST_F(Entry, DoubleClickOnCancelConnectsAgain) {
  Open();
  SignIn("AA", "X");
  Client("5551234");
  kdb::TKDBDatabase* db = pos->wwTBLInv->Database();
  ASSERT_NE(db, nullptr);
  db->Close();
  ASSERT_FALSE(pos->wwTBLInv->Active());
  ASSERT_FALSE(pos->wwTBLPat->Active());
  h.dialogs.AcknowledgeMessages();
  pos->Button3.UserDblClick();
  EXPECT_TRUE(db->Connected());
  for (kdb::TKDBTable* t : {pos->wwTBLInv, pos->wwTblInvL, pos->wwTblInvbyCL, pos->TblPriceL})
    EXPECT_TRUE(t->Active()) << t->Name();
  EXPECT_TRUE(pos->wwDBEOperator.Focused()) << Focus();
  SignIn("AA", "X", false);
  Client("5559876");
  EXPECT_EQ(pos->wwTBLInv->FieldByName("PatName").AsString(), "RIVERA, LUIS");
}

// The lines' cell colours, the fields around the lines that lead on to the
// ticket number, and what a failed write of the ticket or the day says.
TEST_F(Entry, LineColoursTheNameFieldAndFailedWrites) {
  Open({{"inv", {{{"Num", "1001"}, {"Pat", "5559876"}}}}, {"day", {{{"Date", "2026-01-05"}}}}});
  SignIn("AA", "X");
  Client("5551234");
  pos->EdPatName.UserClick();
  pos->PressKey(ui::vk::Return);
  EXPECT_EQ(Focus(), "wwDBEInvNum") << "Enter in the ticket's name";
  NumberDateAndTime();
  pos->TMButtons[0]->UserClick();
  MB(1).UserClick();
  MB(4).UserClick();
  int desc = -1, num = -1;
  for (int c = 0; c < pos->wwDBGrid1.ColumnCount(); ++c) {
    if (pos->wwDBGrid1.Column(c).FieldName == "Desc") desc = c;
    if (pos->wwDBGrid1.Column(c).FieldName == "Num") num = c;
  }
  ASSERT_GE(desc, 0);
  ASSERT_GE(num, 0);
  std::vector<std::string> titles;
  for (int c = 0; c < pos->wwDBGrid1.ColumnCount(); ++c) titles.push_back(pos->wwDBGrid1.Column(c).Title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Cnt", "Descripcion", "Precio", "Total", "PP", "PA", "Num", "DCWA"}));
  EXPECT_EQ(pos->wwDBGrid1.TitleColor, ui::clYellow);
  EXPECT_EQ(pos->wwDBGrid1.FooterColor, ui::clRed);
  EXPECT_EQ(pos->wwDBGrid1.AlternatingRowColor, ui::clMoneyGreen);
  pos->wwDBGrid1.UserClickCell(0, desc);
  pos->wwDBGrid1.UserEditCell("--Mancha de vino");
  pos->wwDBGrid1.PostEditor();
  pos->wwDBGrid1.UserClickCell(1, desc);
  EXPECT_EQ(pos->wwDBGrid1.CellColorsAt(0, desc).Font, ui::clRed) << pos->wwDBGrid1.CellText(0, desc);
  EXPECT_NE(pos->wwDBGrid1.CellColorsAt(1, desc).Font, ui::clRed) << pos->wwDBGrid1.CellText(1, desc);
  EXPECT_EQ(pos->wwDBGrid1.CellColorsAt(1, num).Background, ui::clRed);
  EXPECT_NE(pos->wwDBGrid1.CellColorsAt(1, desc).Background, ui::clRed);

  // A ticket number already taken, a day already written: the write fails
  // and says which file.
  struct Case {
    kdb::TKDBTable* table;
    const char* field;
    const char* value;
    const char* said;
  } cases[] = {{pos->wwTBLInv, "Num", "1001", "Error en el archivo wwTblinv"},
               {pos->wwTblDay, "Date", "2026-01-05", "ERROR EN EL ARCHIVO: Day.dat"}};
  for (const Case& c : cases) {
    kdb::TKDBTable& t = *c.table;
    if (!t.Active()) t.Open();
    t.Cancel();
    t.Append();
    t.FieldByName(c.field).SetAsString(c.value);
    EXPECT_ANY_THROW(t.Post()) << c.said;
    EXPECT_EQ(LastDialog(), c.said);
    t.Cancel();
  }
}

// "Memo" under "Cobrar Fact.": a note pad of its own size; what is typed
// there goes nowhere.
TEST_F(Entry, MemoIsANotePadThatKeepsNothing) {
  Open();
  SignIn("AA", "X");
  Client("5551234");
  const std::string name = pos->wwTBLInv->FieldByName("PatName").AsString();
  bool shown = false;
  h.driver.OnModal("TMemoDialogForm", [&](ui::Form& d) {
    shown = true;
    EXPECT_EQ(d.Width(), 561);
    EXPECT_EQ(d.Height(), 396);
    static_cast<ui::MemoDialogForm&>(d).Memo1.UserClick();
    d.Type("llamar a la Sra. Garcia");
    static_cast<ui::MemoDialogForm&>(d).OKBtn.UserClick();
  });
  pos->Memo1.Click();
  EXPECT_TRUE(shown);
  EXPECT_EQ(pos->wwTBLInv->FieldByName("PatName").AsString(), name);
  EXPECT_TRUE(pos->wwDBECliNum.Enabled());
}

// The promised-pieces window from its "&ZOOM" button: the grid of due dates
// under the departments' names, a day chosen in the calendar, and the
// pressing work alone (price menus 13 to 15 of tickets taken in the last
// fifteen days and due today or later).
TEST_F(Entry, ZoomWindowCalendarGridAndPressingAlone) {
  auto ticket = [](const char* num, const char* date, const char* due, const char* conv = "") {
    return apptest::Row{{"Num", num}, {"Date", date}, {"Ddate", due}, {"Conv", conv}};
  };
  auto line = [](const char* num, const char* menu, const char* dist, const char* n) {
    return apptest::Row{{"Num", num}, {"MenuNum", menu}, {"Dist", dist}, {"Numi", n}, {"Totpc1", "1"},
                        {"DifRate", "1"}};
  };
  Open({{"inv",
         {ticket("901", "2026-01-05", "2026-01-06", "A1"), ticket("902", "2026-01-04", "2026-01-07"),
          ticket("903", "2026-01-05", "2026-01-04"), ticket("904", "2025-12-01", "2026-01-06")}},
        {"invl",
         {line("901", "13", "2", "3"), line("901", "16", "2", "5"), line("902", "14", "1", "2"),
          line("903", "13", "2", "4"), line("904", "15", "2", "7")}}});
  SignIn("AA", "X");
  if (!entry->SpeedButton3->Showing()) pads->Upcharges.PageControl1->ActivePage = entry->TabSheet3.get();
  auto day = [](int y, int m, int d) { return ui::MakeDateTime(y, m, d, 0, 0); };
  auto total = [](const ui::ChartSeries& s) {
    double t = 0;
    for (const auto& p : s.Points()) t += p.Y;
    return t;
  };
  bool shown = false;
  h.driver.OnModal("TZoomGF", [&](ui::Form& f) {
    shown = true;
    auto& z = static_cast<counter::TZoomGF&>(f);
    EXPECT_EQ(z.DBGrid1.TitleText(1), "Lavado");
    EXPECT_EQ(z.DBGrid1.TitleText(2), "Camisas");
    EXPECT_TRUE(z.DBChart1.Showing());
    EXPECT_FALSE(z.DBChart3.Showing());
    // A day with promised pieces; then one without: nothing moves.
    z.wwDBMonthCalendar1.UserSetDateTime(day(2026, 1, 7));
    EXPECT_EQ(z.countpc->FieldByName("DDate").AsDateTime(), Day(2026, 1, 7));
    EXPECT_EQ(total(z.Series2), 2);
    z.wwDBMonthCalendar1.UserSetDateTime(day(2026, 1, 20));
    EXPECT_EQ(z.countpc->FieldByName("DDate").AsDateTime(), Day(2026, 1, 7));
    EXPECT_EQ(total(z.Series2), 2);
    z.wwDBMonthCalendar1.UserSetDateTime(day(2026, 1, 6));
    EXPECT_EQ(total(z.Series2), 8) << "every menu on the 6th";
    // The day split by department in a pie named by the departments; the
    // promised days' bars named by their dates, not by their places.
    EXPECT_EQ(z.Series2.Kind(), ui::SeriesKind::Pie);
    ASSERT_EQ(z.Series2.Count(), 10);
    EXPECT_EQ(z.Series2.Point(0).Label, "Lavado");
    EXPECT_EQ(z.Series2.Point(1).Label, "Camisas");
    bool namedByDate = false;
    for (const auto& p : z.Series1.Points())
      if (p.X == Day(2026, 1, 7)) namedByDate = p.Label == "07/01";
    EXPECT_TRUE(namedByDate);

    z.RadioGroup1.UserSelect(1);
    EXPECT_FALSE(z.DBChart1.Showing());
    EXPECT_TRUE(z.DBChart3.Showing());
    std::vector<std::string> rows;
    kdb::TKDBTable& po = *z.countpcpo;
    for (po.First(); !po.Eof(); po.Next())
      rows.push_back(po.FieldByName("DDate").AsString() + " " + po.FieldByName("Pices1").AsString() + " " +
                     po.FieldByName("Pices2").AsString() + " " + po.FieldByName("Totalpc").AsString());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].substr(rows[0].find(' ')), " 0 3 3") << rows[0];
    EXPECT_EQ(rows[1].substr(rows[1].find(' ')), " 2 0 0") << rows[1];
    z.wwDBMonthCalendar1.UserSetDateTime(day(2026, 1, 7));
    EXPECT_EQ(total(z.Series2), 2) << "pressing only on the 7th";
    z.wwDBMonthCalendar1.UserSetDateTime(day(2026, 1, 6));
    EXPECT_EQ(total(z.Series2), 3) << "pressing only on the 6th";
    z.RadioGroup1.UserSelect(0);
    EXPECT_TRUE(z.DBChart1.Showing());
    EXPECT_FALSE(z.DBChart3.Showing());
    z.BitBtn1.UserClick();
  });
  entry->SpeedButton3->UserClick();
  EXPECT_TRUE(shown);
}

TEST_F(Entry, TheProposedDueDateIsDueDaysAheadAndNeverASunday) {
  struct Case {
    ui::DateTime now;
    const char* dueDays;
    double due;
  } cases[] = {
      {ui::MakeDateTime(2024, 6, 15, 10, 0), "1", Day(2024, 6, 17)},  // Saturday: Monday, not Sunday
      {ui::MakeDateTime(2024, 6, 12, 10, 0), "7", Day(2024, 6, 19)},  // a week: the same weekday
      {ui::MakeDateTime(2024, 6, 14, 10, 0), "3", Day(2024, 6, 17)},  // Friday + 3: Monday
      {ui::MakeDateTime(2024, 6, 14, 10, 0), "2", Day(2024, 6, 17)},  // Friday + 2 is a Sunday: Monday
      {ui::MakeDateTime(2026, 1, 5, 10, 0), "0", Day(2026, 1, 6)},    // none set: tomorrow
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dueDays);
    Open({{"system", {{{"Name", "T"}, {"InvoiceLetter", "7"}, {"DueDays", c.dueDays}, {"DueHour", "17:00:00"}}}}},
         c.now);
    TicketUpToDate();
    ASSERT_TRUE(pos->wwDbdatet.Focused()) << Focus();
    EXPECT_EQ(TicketDue(), c.due);
    EXPECT_EQ(pos->wwDbdatet.Color(), ui::clYellow);
    // The picker proposes that day; its date is what the ticket keeps.
    EXPECT_EQ(DayOfPicker(), c.due);
    pos->Type("\r");
    EXPECT_EQ(Focus(), "wwDBComboBox2");
    EXPECT_EQ(TicketDue(), DayOfPicker());
    TearDown();
  }
}

TEST_F(Entry, CapacityOfTheDueDayTurnsTheGridRedAndShowsThePiecesPerDepartment) {
  // Open tickets promised for the days after today, counted when the
  // window shows; the ticket entered is proposed for tomorrow.
  auto ticket = [](const char* num, const char* due) {
    return apptest::Row{{"Num", num}, {"Date", "2026-01-05"}, {"Ddate", due}};
  };
  auto pieces = [](const char* num, const char* dist, const char* n) {
    return apptest::Row{{"Num", num}, {"Dist", dist}, {"Numi", n}, {"Totpc1", "1"}, {"DifRate", "1"}};
  };
  const Rows shopCapacity = {{{"Num", "1"}, {"Pieces", "10"}}, {{"Num", "2"}, {"Pieces", "10"}},
                             {{"Num", "11"}, {"Pieces", "15"}}};
  struct Case {
    const char* name;
    Rows inv, invl;
    bool full;
  } cases[] = {
      {"no promised pieces", {}, {}, false},
      {"department exactly at capacity", {ticket("900", "2026-01-06")}, {pieces("900", "2", "10")}, false},
      {"one piece more", {ticket("900", "2026-01-06")}, {pieces("900", "2", "11")}, true},
      {"a department without capacity", {ticket("900", "2026-01-06")}, {pieces("900", "3", "1")}, true},
      {"the whole shop over", {ticket("900", "2026-01-06")}, {pieces("900", "1", "9"), pieces("900", "2", "9")}, true},
      {"the whole shop within", {ticket("900", "2026-01-06")}, {pieces("900", "1", "9"), pieces("900", "2", "6")}, false},
      {"another day full", {ticket("900", "2026-01-07")}, {pieces("900", "2", "50")}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open({{"inv", c.inv}, {"invl", c.invl}, {"Department", shopCapacity}});
    std::vector<double> zoomPieces;
    std::string zoomCaption;
    if (c.full)
      h.driver.OnModal("TZoomGF", [&](ui::Form& f) {
        auto& z = static_cast<counter::TZoomGF&>(f);
        for (const auto& p : z.Series2.Points()) zoomPieces.push_back(p.Y);
        zoomCaption = z.Label1.Caption();
        z.BitBtn1.UserClick();
      });
    TicketUpToDate();
    pos->Type("\r");
    EXPECT_EQ(entry->GridColor(), c.full ? counter::kDayFull : counter::kDayFits);
    EXPECT_EQ(entry->GridCells[1][0]->Color(), c.full ? counter::kDayFull : counter::kDayFits);
    EXPECT_EQ(!zoomPieces.empty(), c.full);
    if (c.full) {
      ASSERT_EQ(zoomPieces.size(), 10u);
      double total = 0;
      for (double v : zoomPieces) total += v;
      EXPECT_EQ(total, std::string(c.name) == "the whole shop over" ? 18 : std::string(c.name) == "one piece more" ? 11 : 1);
      EXPECT_NE(zoomCaption.find("piezas"), std::string::npos) << zoomCaption;
    }
    EXPECT_EQ(Focus(), "wwDBComboBox2") << "a full day warns, it never refuses";
    TearDown();
  }
}

TEST_F(Entry, DueDateFarAheadWarnsAndAPastDateIsRefused) {
  struct Case {
    int daysAhead;
    const char* message;
    bool grid;  // the due time then opens the lines
  } cases[] = {
      {7, "", true},
      {8, "ADVERTENCIA Fecha PROMETIDA tiene MAS de 7 DIAS desde la fecha de HOY.", true},
      {-1, "Fecha anterior a fecha del dia. Corrija la fecha", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.daysAhead);
    Open();
    TicketUpToDate();
    const ui::DateTime day = ui::MakeDateTime(2026, 1, 5) + std::chrono::days(c.daysAhead);
    if (c.daysAhead >= 0) pos->wwDbdatet.UserSetDateTime(day);
    else {
      // A date the ticket already had, below what the picker offers.
      pos->wwDbdatet.MinDate = ui::DateTime{};
      pos->wwDbdatet.DateTime = day;
    }
    pos->Type("\r");
    EXPECT_EQ(h.dialogs.Texts().empty() ? "" : LastDialog(), std::string(c.message));
    if (c.daysAhead > 7) {
      EXPECT_EQ(pos->wwDbdatet.Color(), ui::clRed);
    }
    if (c.grid) {
      ASSERT_EQ(Focus(), "wwDBComboBox2");
      // Keys pick no time: the list is for pointing.
      const int before = pos->wwDBComboBox2.ItemIndex();
      pos->PressKey(ui::vk::Down);
      pos->Type("1");
      EXPECT_EQ(pos->wwDBComboBox2.ItemIndex(), before);
      EXPECT_EQ(Focus(), "wwDBComboBox2");
      pos->wwDBComboBox2.UserSelect(3);
      EXPECT_EQ(Focus(), "wwDBGrid1");
      EXPECT_EQ(pos->fromwhereflag2, "Box2");
      EXPECT_EQ(pos->wwDBComboBox2.Items[3], "11:00:00");
      EXPECT_NEAR(pos->wwTBLInv->FieldByName("Timeout").AsDateTime(), 11.0 / 24, 1e-6);
      // The box goes on showing the time chosen, read back from the ticket.
      EXPECT_EQ(pos->wwDBComboBox2.Text(), "11:00:00");
      EXPECT_EQ(pos->wwDBComboBox2.ItemIndex(), 3);
    } else {
      EXPECT_EQ(Focus(), "wwDbdatet");
      EXPECT_FALSE(pos->wwDBGrid1.Enabled());
    }
    TearDown();
  }
}

TEST_F(Entry, RebuildCountsTheOpenTicketsPerDueDateAndFillsTheCapacityGrid) {
  Rows inv = {
      {{"Num", "2001"}, {"Date", "2026-01-04"}, {"Ddate", "2026-01-06"}},
      {{"Num", "2002"}, {"Date", "2026-01-05"}, {"Ddate", "2026-01-05"}, {"Conv", "A12"}},
      {{"Num", "2003"}, {"Date", "2025-12-01"}, {"Ddate", "2026-01-06"}},  // taken too long ago
      {{"Num", "2004"}, {"Date", "2026-01-02"}, {"Ddate", "2026-01-03"}},  // due before today
      {{"Num", "2005"}, {"Date", "2026-01-05"}, {"Ddate", "2026-01-25"}},  // beyond the window
      {{"Num", "2006"}, {"Date", "2026-01-05"}, {"Ddate", "2026-01-05"}, {"Conv", "B"}},
  };
  auto line = [](const char* num, const char* dist, const char* numi, const char* pcs, const char* rate) {
    return apptest::Row{{"Num", num}, {"Dist", dist}, {"Numi", numi}, {"Totpc1", pcs}, {"DifRate", rate}};
  };
  Rows invl = {line("2001", "0", "2", "1", "1"), line("2001", "2", "3", "1", "2"), line("2002", "2", "1", "2", "1"),
               line("2003", "2", "9", "1", "1"), line("2004", "2", "4", "1", "1"), line("2005", "2", "4", "1", "1"),
               line("2006", "3", "3", "1", "1")};
  Open({{"inv", inv}, {"invl", invl}, {"countpc", {{{"DDate", "2025-12-30"}, {"Pices1", "40"}}}}});
  pos->SpeedButton1.UserClick();
  EXPECT_TRUE(h.dialogs.Texts().empty()) << LastDialog();
  ASSERT_EQ(shop->Count("countpc"), 2);
  struct Want {
    double day;
    int p1, p2, p3, conveyor;
  } want[] = {{Day(2026, 1, 5), 0, 2, 3, 2}, {Day(2026, 1, 6), 2, 6, 0, 0}};
  for (int i = 0; i < 2; ++i) {
    kdb::TKDBTable& c = shop->data.Open("countpc");
    c.First();
    for (int k = 0; k < i; ++k) c.Next();
    EXPECT_EQ(c.FieldByName("DDate").AsDateTime(), want[i].day);
    EXPECT_EQ(c.FieldByName("Pices1").AsInteger(), want[i].p1) << i;
    EXPECT_EQ(c.FieldByName("Pices2").AsInteger(), want[i].p2) << i;
    EXPECT_EQ(c.FieldByName("Pices3").AsInteger(), want[i].p3) << i;
    EXPECT_EQ(c.FieldByName("Totalpc").AsInteger(), want[i].conveyor) << i;
    c.Close();
  }
  // Today: five pieces promised, two on the conveyor.
  EXPECT_EQ(pos->SBOverDue.Caption(), "3");
  // Column k: the k-th due date's fields, down the rows; the rest empty.
  EXPECT_EQ(pos->StringGrid1[1][2], "2");
  EXPECT_EQ(pos->StringGrid1[1][3], "3");
  EXPECT_EQ(pos->StringGrid1[1][11], "5");
  EXPECT_EQ(pos->StringGrid1[2][1], "2");
  EXPECT_EQ(pos->StringGrid1[2][2], "6");
  EXPECT_EQ(pos->StringGrid1[2][11], "8");
  for (int r = 0; r < 13; ++r) EXPECT_EQ(pos->StringGrid1[3][std::size_t(r)], "") << r;
  EXPECT_EQ(entry->GridCells[2][2]->Caption(), "6") << "the grid on screen shows the cells";
  EXPECT_EQ(Focus(), "wwDBEOperator") << "a fresh ticket over the new counts";
}

// Item presses on a ticket, as a script of presses: "1".."4" an item
// button of menu 1, "c" a quick colour, "q4" a quantity typed first.
TEST_F(Entry, ItemPressesRepeatsQuantitiesAndMarkers) {
  struct Case {
    const char* name;
    std::vector<std::string> presses;
    std::vector<std::string> lines;  // Numi|Desc|Chrg
    std::string badge;
    ui::Color badgeColor;
  } cases[] = {
      {"same item three times", {"1", "1", "1"}, {"3|Ca Camisa|2.5"}, "3", ui::clLime},
      {"a colour in between", {"1", "c", "1"}, {"1|Ca Camisa Azul|2.5", "1|Ca Camisa|2.5"}, "1", ui::clCream},
      // The badge shows the line as the press found it (an empty line: 1).
      {"quantity typed first", {"q4", "3"}, {"4|Ca Blusa_seda|4"}, "1", ui::clBtnFace},
      {"two items", {"1", "4", "4"}, {"1|Ca Camisa|2.5", "2|Ca Traje 2pz...|9.75"}, "2", ui::clAqua},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    TicketUpToLines();
    pos->TMButtons[0]->UserClick();
    for (const std::string& p : c.presses) {
      if (p == "c") pads->Upcharges.Quick[0]->UserClick();
      else if (p[0] == 'q') {
        entry->wwDBENumi->UserClick();
        pos->Type(p.substr(1));
      } else MB(std::stoi(p)).UserClick();
    }
    EXPECT_EQ(LineRows(), c.lines);
    EXPECT_EQ(pads->Categories.CntrLab->Caption(), c.badge);
    EXPECT_EQ(pads->Categories.CntrLab->Color(), c.badgeColor);
    EXPECT_EQ(Focus(), "wwDBGrid1");
    TearDown();
  }
}

TEST_F(Entry, MarkersStarchAndPercentageDiscounts) {
  Open();
  TicketUpToLines("5559876");  // this client wants light starch
  EXPECT_EQ(pos->LAlmV, " Almidon ligero") << "the starch texts come from menu 50";
  pos->TMButtons[0]->UserClick();
  MB(2).UserClick();
  MB(2).UserClick();
  MB(3).UserClick();
  MB(4).UserClick();
  // The starch is in the charge, and the line's total is what it charges.
  EXPECT_EQ(LineRows("Numi;Desc;Chrg;Ext"),
            (std::vector<std::string>{"2|Ca Camisa alm Almidon ligero|2.75|5.5", "1|Ca Blusa_seda|4|4",
                                      "1|Ca Traje 2pz...|9.75|9.75"}));
  EXPECT_EQ(pads->State.WarningFlag, "a");
  EXPECT_EQ(pads->State.PromoFlag, "b");
  // 10% of the ticket as it stands: 2 x 2.75 + 4 + 9.75 = 19.25 -> -1.93
  // (1.925 rounds away from zero).
  pos->TMButtons[5]->UserClick();  // menu 11
  MB(1).UserClick();
  EXPECT_EQ(LineRows().back(), "1|De Desc 10%|-1.93");
  EXPECT_EQ(pos->wwDBGrid1.FooterText(3), "17.32");
  EXPECT_EQ(pos->wwDBGrid1.FooterText(1), "5    0");
}

TEST_F(Entry, CouponCodesTypedInTheQuantityBox) {
  struct Case {
    const char* code;  // "" cancels the box
    std::vector<std::string> lines;
    const char* message;  // why a code adds nothing
  } cases[] = {
      {"010320260105", {"1|Ca Blusa_seda|4"}, ""},  // valid through today
      {"010320260104", {}, "Cupon 010320260104 vencido."},
      {"1039", {"1|Ca Blusa_seda|4"}, ""},  // never expires
      {"01032026010", {}, "Cupon 01032026010 no valido."},  // eleven characters
      {"03052026x105", {}, "Cupon 03052026x105 no valido."},  // a garbled date names no coupon
      {"", {"1|Ca Camisa|2.5"}, ""},  // no code: a plain press of the first button
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Open();
    TicketUpToLines();
    pos->TMButtons[0]->UserClick();
    if (*c.code) h.dialogs.AnswerText(c.code);
    else h.dialogs.Cancel();
    entry->wwDBENumi->UserClick();
    const std::size_t before = h.dialogs.Shown().size();
    pos->Type("*");
    ASSERT_GT(h.dialogs.Shown().size(), before);
    EXPECT_EQ(h.dialogs.Shown()[before].caption, "Cupon");
    const std::string said = h.dialogs.Shown().size() > before + 1 ? h.dialogs.Shown().back().text : "";
    EXPECT_EQ(said, c.message);
    EXPECT_EQ(LineRows(), c.lines);
    EXPECT_EQ(entry->State.CuponCode, "");
    TearDown();
  }
}

TEST_F(Entry, ColourRequiredBeforeTheNextItem) {
  std::string flags = "abcdefghijklmnopqrstxyzzzzzzz";
  flags[25] = 'q';
  Open({{"system", {{{"Name", "T"}, {"InvoiceLetter", "7"}, {"Inv_Text9", flags}}}}});
  TicketUpToLines();
  pos->TMButtons[0]->UserClick();
  MB(1).UserClick();
  MB(3).UserClick();
  EXPECT_EQ(LastDialog(), "*******************Escoja Colores**********************'");
  MB(1).UserClick();  // the same item still counts
  EXPECT_EQ(LineRows(), (std::vector<std::string>{"2|Ca Camisa|2.5"}));
  pads->Upcharges.Quick[1]->UserClick();
  MB(3).UserClick();
  EXPECT_EQ(LineRows().size(), 2u);
}

TEST_F(Entry, FooterWarningsComeOncePerChangeAndTheFlagHoldsTheFooter) {
  Open({{"system", {{{"Name", "T"}, {"InvoiceLetter", "7"}, {"NumTitleLett", "2"}, {"TagSubrutine", "L"}}}}});
  TicketUpToLines();
  pos->TMButtons[0]->UserClick();
  MB(1).UserClick();
  MB(3).UserClick();
  EXPECT_TRUE(h.dialogs.Texts().empty()) << "two pieces are within the limit";
  MB(4).UserClick();  // a suit: two pieces more
  for (int i = 0; i < 3; ++i) pos->wwDBGrid1.Invalidate();
  const auto texts = h.dialogs.Texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Mas de 2 piezas. Demasiadas piezas: borre algunos articulos"), 1);
  EXPECT_EQ(pos->wwDBGrid1.FooterText(1), "4    0");
  EXPECT_EQ(pos->wwDBGrid1.FooterText(3), "16.25");
  // "D": the footer keeps what it shows; "1": one more calculation.
  pos->FooterCalcFlag = "D";
  MB(1).UserClick();
  pos->wwDBGrid1.Invalidate();
  EXPECT_EQ(pos->wwDBGrid1.FooterText(3), "16.25");
  pos->FooterCalcFlag = "1";
  pos->wwDBGrid1.Invalidate();
  EXPECT_EQ(pos->wwDBGrid1.FooterText(3), "18.75");
  EXPECT_EQ(pos->FooterCalcFlag, "D");
}

TEST_F(Entry, PriceLockByRankAndPermanentTagNumbers) {
  std::string flags = "abcdefghijklmnopqrstxyzzzzzzz";
  flags[7] = '8';
  struct Case {
    const char* op;
    const char* password;
    const char* typed;
    const char* kept;
    bool refused;
  } cases[] = {
      {"BB", "BEE", "2.00", "2.5", true},  {"BB", "BEE", "3.00", "3", false},
      {"CC", "SEA", "2.00", "2", false},   {"AA", "X", "1.00", "1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.typed);
    Open({{"system", {{{"Name", "T"}, {"InvoiceLetter", "7"}, {"Inv_Text9", flags}}}}});
    SignIn(c.op, c.password);
    Client("5551234");
    pos->wwDBEInvNum.UserClick();
    pos->SpeedButton24.UserClick();
    pos->Type("\r");
    pos->wwDBComboBox2.UserSelect(2);
    pos->TMButtons[0]->UserClick();
    MB(1).UserClick();
    pos->wwDBGrid1.UserClickCell(0, 2);
    pos->wwDBGrid1.UserEditCell(c.typed);
    std::string refusal;
    try {
      pos->PressKey(ui::vk::Down);
    } catch (const std::runtime_error& e) {
      refusal = e.what();
    }
    EXPECT_EQ(LineRows(), (std::vector<std::string>{std::string("1|Ca Camisa|") + c.kept}));
    EXPECT_EQ(refusal.find("nivel de operador") != std::string::npos, c.refused) << refusal;
    if (c.refused) {
      EXPECT_EQ(pos->wwTblInvL->State(), kdb::dsEdit) << "the edit stays pending";
    }
    TearDown();
  }
  // A number above 10000 typed as the quantity is a permanent tag.
  Open({{"pcProduc", {{{"Num", "10001"}, {"Desc", "Saco perm"}, {"Dep", "4"}, {"Menu", "3"}, {"Opt", "2"},
                       {"Dif", "1"}, {"Price", "7"}, {"PricePO", "5"}}}}});
  TicketUpToLines();
  for (const std::string typed : {"10001", "10002", "10000"}) {
    if (typed == "10002") h.dialogs.Answer(ui::mrYes);
    if (typed == "10000") h.dialogs.Answer(ui::mrYes);  // "Cantidad 10000: es correcta?"
    pos->wwDBGrid1.UserEditCell(typed);
    pos->Type("\r");
  }
  // 10002 is no tag: said, and refused as a quantity the receipt cannot hold.
  EXPECT_EQ(LineRows("Numi;Desc;Chrg;Dist;UpchMenu"),
            (std::vector<std::string>{"1|Saco perm|7|4|10001", "10000|||0|15"}));
  const auto texts = h.dialogs.Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "No Barcode"), texts.end());
}

// Quantities and prices the grid and the receipt cannot hold, typed in the
// quantity box or on a line of the operator's own, are refused and said;
// nothing of them is stored and no other quantity is put in their place.
TEST_F(Entry, QuantitiesAndPricesThatDoNotFitAreRefusedAndSaid) {
  // The words of the quantity's and the price's kinds of field, as every
  // form says them.
  auto quantity = [](const std::string& typed) {
    return "Cantidad: \"" + typed + "\" no cabe aquí: escriba un número entero, de 1 a 10000.";
  };
  auto price = [](const std::string& typed) {
    return "Precio: \"" + typed + "\" no cabe aquí: escriba una cantidad de 0 a 9999.99, con dos decimales a lo más "
           "(12.50).";
  };
  const std::string noQuantity = "Cantidad: falta; escriba un número entero, de 1 a 10000.";
  const std::string total =
      "El total de la factura no puede pasar de 999999.99: no cabe en el recibo. Revise la cantidad y el precio.";
  struct Case {
    const char* what;
    // "q<text>" quantity box, "m<n>" item button, "<col>=<text>" a cell, "\r",
    // "y" the next question answered Yes
    std::vector<std::string> steps;
    std::vector<std::string> lines;  // Numi|Desc|Chrg
    std::string message;             // the last message, "" for none
  } cases[] = {
      {"letters in the quantity box", {"qabc", "m1"}, {}, quantity("abc")},
      {"a negative quantity in the box", {"q-3", "m1"}, {}, quantity("-3")},
      {"a quantity that would make a ticket of 400 millions", {"q99999999", "m1"}, {}, quantity("99999999")},
      {"a quantity that fits", {"q4", "m1"}, {"4|Ca Camisa|2.5"}, ""},
      {"a negative quantity in the line's cell", {"0=-3", "m1"}, {}, quantity("-3")},
      {"a hand line with a negative price", {"0=1", "1=Arreglo", "2=-5.00", "\r"}, {}, price("-5")},
      {"a hand line with a price and no quantity", {"1=Arreglo", "2=5.00", "\r"}, {}, noQuantity},
      {"a hand line that fits", {"0=3", "1=Arreglo", "2=5.00", "\r"}, {"3|Arreglo|5"}, ""},
      {"a price wider than its column", {"0=1", "1=Arreglo", "2=10000", "\r"}, {}, price("10000")},
      {"a price with part of a cent", {"0=1", "1=Arreglo", "2=3.257", "\r"}, {}, price("3.257")},
      // (a quantity above a hundred is asked about first: Yes)
      {"a ticket total wider than the receipt's", {"0=9999", "1=Arreglo", "2=9999.99", "y", "\r"}, {}, total},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open();
    TicketUpToLines();
    pos->TMButtons[0]->UserClick();
    const std::size_t before = h.dialogs.Texts().size();
    for (const std::string& step : c.steps) try {
      if (step == "y") {
        h.dialogs.Answer(ui::mrYes);
      } else if (step == "\r") {
        if (!pos->wwDBGrid1.Focused()) pos->wwDBGrid1.SetFocus();
        pos->Type("\r");
      } else if (step[0] == 'q') {
        entry->wwDBENumi->UserClick();
        pos->Type(step.substr(1));
      } else if (step[0] == 'm') {
        MB(std::stoi(step.substr(1))).UserClick();
      } else {
        pos->wwDBGrid1.UserClickCell(0, step[0] - '0');
        pos->wwDBGrid1.UserEditCell(step.substr(2));
      }
    } catch (const std::exception& e) {
      ui::ShowMessage(e.what());  // what the program's exception handler shows
    }
    EXPECT_EQ(LineRows(), c.lines);
    const auto texts = h.dialogs.Texts();
    const std::string last = texts.size() > before ? texts.back() : std::string();
    EXPECT_EQ(last, c.message);
    EXPECT_TRUE(entry->wwDBENumi->Text().empty()) << "nothing half-typed is kept in the box";
    TearDown();
  }
}

// With the screen in English the line's refusals are said in English, with
// the same words as every form's field of their kinds.
TEST_F(Entry, TheLinesRefusalsSpeakTheScreensLanguage) {
  Open();
  ui::App().localizer().SwitchToExt("ENU");
  TicketUpToLines();
  const std::size_t before = h.dialogs.Texts().size();
  for (const auto& [col, text] : std::vector<std::pair<int, std::string>>{{0, "1"}, {1, "Repair"}, {2, "-5"}}) {
    pos->wwDBGrid1.UserClickCell(0, col);
    pos->wwDBGrid1.UserEditCell(text);
  }
  pos->Type("\r");
  ASSERT_GT(h.dialogs.Texts().size(), before);
  EXPECT_EQ(h.dialogs.Texts().back(),
            "Price: \"-5\" does not fit here: type an amount from 0 to 9999.99, with two decimals at most (12.50).");
  EXPECT_TRUE(LineRows().empty()) << "the refused line is stored nowhere";
}

TEST_F(Entry, StockingFeeOnTicketsLeftUncollected) {
  auto ticket = [](const char* num, const char* due, const char* cat, const char* deposit = "0") {
    return apptest::Row{{"Num", num},   {"Date", "2025-09-01"}, {"Ddate", due},         {"Total", "20"},
                        {"Tax1", "1.40"}, {"Tax2", "0"},        {"Deposit", deposit}, {"Cat", cat},
                        {"TailoDollar", "3"}};
  };
  struct Case {
    const char* name;
    const char* startDays;  // the fee row's BasePrice
    const char* taxable;
    Rows inv;
    // per ticket: Cat, Total, Tax1, TailoDollar afterwards
    std::vector<std::string> after;
    int feeLines;
  } cases[] = {
      // Each ticket's Cat as the run before left it: the fee comes with
      // every whole 30 days past due, one period at a time.
      {"every thirty days",
       "0",
       "Yes",
       {ticket("3001", "2025-12-07", ""), ticket("3002", "2025-12-06", ""), ticket("3003", "2025-11-07", "2"),
        ticket("3004", "2025-11-06", "2"), ticket("3005", "2025-10-07", "3"), ticket("3006", "2025-09-07", "4"),
        ticket("3007", "2025-08-08", "5"), ticket("3008", "2025-11-26", "", "21.40")},
       // 29 days: nothing; 30: the first; 59: nothing more; 60, 90, 120,
       // 150: one more each; paid: never.
       {"|20|1.4|3", "2|25|1.4|3", "2|20|1.4|3", "3|25|1.4|3", "4|25|1.4|3", "5|25|1.4|3", "6|25|1.4|3",
        "|20|1.4|3"},
       5},
      {"a later start and a taxed fee",
       "45",
       "No",
       {ticket("3006", "2025-11-26", ""), ticket("3007", "2025-11-16", "")},
       {"|20|1.4|3", "2|25|1.75|8"},  // the taxed amount grows by the fee, its 3 kept
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows lines = Lines();
    for (auto& l : lines)
      if (l[0].second == "12")
        l = {{"Num", "12"}, {"MenuPosition", "36"}, {"Description", "Almacenaje"}, {"Price", "5"},
             {"BasePrice", c.startDays}, {"Taxable", c.taxable}};
    Open({{"inv", c.inv}, {"PriceL", lines}});
    const std::string overDue = pos->SBOverDue.Caption();
    pos->SBLCharge.Click();
    pos->SBLCharge.Click();  // the same period charges nothing twice
    EXPECT_EQ(pos->SBOverDue.Caption(), overDue) << "the button keeps the pieces still to process";
    for (std::size_t i = 0; i < c.after.size(); ++i)
      EXPECT_EQ(shop->Field("inv", "Cat", int(i)) + "|" + shop->Field("inv", "Total", int(i)) + "|" +
                    shop->Field("inv", "Tax1", int(i)) + "|" + shop->Field("inv", "TailoDollar", int(i)),
                c.after[i])
          << i;
    std::vector<std::string> fees;
    for (const std::string& r : LineRows("Numi;Desc;Chrg;Dist"))
      if (r.ends_with("|97")) fees.push_back(r);
    EXPECT_EQ(int(fees.size()), c.feeLines);
    if (!fees.empty()) {
      EXPECT_EQ(fees[0], "1|Almacenaje|5|97");
    }
    TearDown();
  }
}

TEST_F(Entry, AutomaticCouponStarchTextsAndTheClaimsText) {
  struct Case {
    ui::DateTime now;
    const char* onOff;
    const char* barcode;
    const char* expire;
    std::vector<std::string> thresholds;
  } cases[] = {
      {ui::MakeDateTime(2024, 12, 1, 9, 0), "Valido en tienda", "*113620241231", "31/12/2024", {"7", "150", "60"}},
      {ui::MakeDateTime(2024, 2, 1, 9, 0), "", "*113620240302", "02/03/2024", {"7", "150", "60"}},
      {ui::MakeDateTime(2024, 12, 1, 9, 0), "NO", "*113620241231", "", {"9999999", "99999999", "99999999"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.barcode);
    Open({{"system", {{{"Name", "T"}, {"InvoiceLetter", "7"}, {"Inv_Text5", c.onOff}}}}}, c.now);
    EXPECT_EQ(entry->State.CuponBarCode, c.barcode);
    EXPECT_EQ(entry->State.CuponExpire, c.expire);
    EXPECT_EQ(entry->State.CuponAmt.ToString(), "5");
    EXPECT_EQ((std::vector<std::string>{pos->CuponTriger, pos->CuponTriger2, pos->CuponTriger3}), c.thresholds);
    EXPECT_EQ(entry->State.CuponText, std::string(c.onOff) == "NO" ? "" : c.onOff);
    TearDown();
  }
  // Without its reserved line the coupon says so and keeps what it had;
  // a missing starch line leaves its text, never another line's.
  Rows lines;
  for (const auto& l : Lines())
    if (!(l[0].second == "11" && l[1].second == "36") && !(l[0].second == "50" && l[1].second == "3"))
      lines.push_back(l);
  Open({{"PriceL", lines}});
  EXPECT_EQ(LastDialog(), "ERROR CUPON");
  EXPECT_EQ(pos->CuponTriger, "");
  EXPECT_EQ(pos->NAlmV, " Sin almidon");
  EXPECT_EQ(pos->LAmnt, 0.25);
  EXPECT_EQ(pos->XAlmV, "");
  EXPECT_EQ(pos->xAmnt, 0);
  // The claims text from "warning.txt" in the working folder, never the
  // program's folder.
  apptest::FakeSystem machine;
  pos->System = &machine;
  pos->ProgramFolder = machine.ProgramFolder();
  std::ofstream(machine.ProgramFolder() + "/warning.txt") << "Del programa";
  pos->SBLoadWarning.Click();
  EXPECT_EQ(pads->State.WarningText, "");
  std::ofstream(machine.CurrentFolder() + "/warning.txt") << "Normas: 30 dias";
  pos->SBLoadWarning.Click();
  EXPECT_EQ(pads->State.WarningText, "Normas: 30 dias");
  pos->System = nullptr;
}

// A client's price table is a plain name beside the data folder, where the
// editor makes it: its prices are charged. One that is not there, or a name
// that is not plain, charges the shop's prices and says so once a ticket.
TEST_F(Entry, ClientPriceTableBesideTheDataFolderAndAMissingOneSaid) {
  Open({{"pat", {{{"Num", "5551234"}, {"LastNames", "HOTEL"}, {"FirstName", "VIP"}, {"PTable", "VIP"}},
                 {{"Num", "5559876"}, {"LastNames", "OTRO"}, {"FirstName", "X"}, {"PTable", ".."}},
                 {{"Num", "5550000"}, {"LastNames", "NUEVO"}, {"FirstName", "Y"}, {"PTable", "ZZ"}}}}});
  VipPrices();
  // A folder of that name inside the data folder is not where price tables live.
  std::filesystem::create_directories(std::filesystem::path(shop->data.Folder()) / "ZZ");
  struct Case {
    const char* client;
    const char* line;
    ui::Color grid;
    const char* said;
  } cases[] = {
      {"5551234", "2|Ca Camisa|3.1", ui::clSkyBlue, ""},
      {"5559876", "2|Ca Camisa|2.5", ui::clWindow,
       "No se encontro la tabla de precios \"..\" del cliente: se cobran los precios de la tienda."},
      {"5550000", "2|Ca Camisa|2.5", ui::clWindow,
       "No se encontro la tabla de precios \"ZZ\" del cliente: se cobran los precios de la tienda."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client);
    const std::size_t before = h.dialogs.Texts().size();
    TicketUpToLines(c.client);
    EXPECT_EQ(pos->wwDBGrid1.Color(), c.grid);
    pos->TMButtons[0]->UserClick();
    MB(1).UserClick();
    MB(1).UserClick();
    EXPECT_EQ(LineRows().back(), c.line);
    const std::vector<std::string> all = h.dialogs.Texts();
    const std::vector<std::string> said(all.begin() + long(before), all.end());
    EXPECT_EQ(said, *c.said ? std::vector<std::string>{c.said} : std::vector<std::string>{}) << "once a ticket";
    h.dialogs.Answer(ui::mrYes);
    pos->Button3.UserClick();
    pos->PressKey(ui::vk::End);  // signed out: the next ticket asks again
  }
}

// A price table typed for the ticket (Ctrl+P in the client-number field):
// only an operator of rank 4 or above is asked, only a plain name is kept,
// the lines take their prices from it, and the next ticket is back on the
// shop's prices.
TEST_F(Entry, TypedPriceTableNeedsRankFourAndAPlainName) {
  struct Case {
    const char* op;
    const char* password;
    const char* typed;  // nullptr: no input box is shown
    const char* message;
    const char* line;
  } cases[] = {
      {"BB", "BEE", nullptr, "Cambio de tabla de precios: solo operador nivel 4 o mas", "1|Ca Camisa|2.5"},
      {"AA", "X", "../VIP", "Tabla de precios no valida", "1|Ca Camisa|2.5"},
      {"AA", "X", "VIP/..", "Tabla de precios no valida", "1|Ca Camisa|2.5"},
      {"CC", "SEA", "VIP", "<none>", "1|Ca Camisa|3.1"},
      {"AA", "X", "VIP", "<none>", "1|Ca Camisa|3.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + (c.typed ? c.typed : "-"));
    Open();
    VipPrices();
    SignIn(c.op, c.password);
    const std::size_t before = h.dialogs.Shown().size();
    if (c.typed) h.dialogs.AnswerText(c.typed);
    pos->wwDBECliNum.UserClick();
    pos->PressKey(ui::KeyCode('P'), ui::ssCtrl);
    pos->Type("5551234\r");
    pos->wwDBEInvNum.UserClick();
    bool asked = false;
    std::string said = "<none>";
    const auto& shown = h.dialogs.Shown();
    for (std::size_t i = before; i < shown.size(); ++i) {
      if (shown[i].caption == "Change Price") asked = true;
      else said = shown[i].text;
    }
    EXPECT_EQ(asked, c.typed != nullptr);
    EXPECT_EQ(said, c.message);
    NumberDateAndTime();
    pos->TMButtons[0]->UserClick();
    MB(1).UserClick();
    EXPECT_EQ(LineRows().back(), c.line);
    if (std::string(c.line) == "1|Ca Camisa|3.1") {
      // The next ticket starts on the shop's prices again.
      h.dialogs.Answer(ui::mrYes);
      pos->Button3.UserClick();
      EXPECT_EQ(pos->PriceTable, "");
    }
  }
}

// The counter with a ticket of several lines, its footers and the capacity
// grid of the next days; nothing on the window overlaps another thing.
// A new client's birthday typed out of range: the month (1-12) or the day
// (1-31) is said, emptied, and the keyboard stays in the field that was
// refused, however it was left (the second digit moving on by itself, Tab,
// a click on another field); what is then typed goes into that field.
TEST_F(Entry, ABirthdayPartOutOfRangeIsSaidAndKeepsTheKeyboard) {
  struct Case {
    const char* what;
    bool day;            // the day field, else the month
    const char* typed;   // into the field
    const char* leave;   // "" the second digit moves on, "\t" Tab, "click" a click on the telephone
    const char* said;    // how the reason starts; the field's check says the rest
  } cases[] = {
      {"month 13 by its second digit", false, "13", "", "Cumpleaños, mes: "},
      {"month 99 by its second digit", false, "99", "", "Cumpleaños, mes: "},
      {"month 0 by Tab", false, "0", "\t", "Cumpleaños, mes: "},
      {"month 0 by a click on the telephone", false, "0", "click", "Cumpleaños, mes: "},
      {"day 32 by its second digit", true, "32", "", "Cumpleaños, día: "},
      {"day 0 by Tab", true, "0", "\t", "Cumpleaños, día: "},
      {"day 0 by a click on the telephone", true, "0", "click", "Cumpleaños, día: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open();
    customers::TClientPanel* panel = customers::PanelOf(*pos);
    ASSERT_NE(panel, nullptr);
    SignIn("AA", "X");
    h.dialogs.Answer(ui::mrYes);  // "Cliente no existe desea crearlo?"
    Client("5552468");
    ASSERT_TRUE(panel->wwDBENombre.Focused()) << Focus();
    pos->Type("EVA\rLOPEZ\r");
    ui::DBEdit& field = c.day ? panel->wwDBedit4 : panel->wwDBEdit7;
    if (c.day) {
      panel->wwDBEdit7.UserClick();
      pos->Type("07");
      ASSERT_TRUE(panel->wwDBedit4.Focused()) << Focus();
    } else {
      field.UserClick();
    }
    const size_t before = h.dialogs.Texts().size();
    pos->Type(c.typed);
    if (std::string(c.leave) == "click") {
      if (field.Focused()) panel->wwDBEdit5.UserClick();
    } else if (*c.leave) {
      pos->Type(c.leave);
    }
    ASSERT_EQ(h.dialogs.Texts().size(), before + 1) << LastDialog();
    EXPECT_EQ(h.dialogs.Texts().back(), std::string(c.said) + "\"" + c.typed + "\" no cabe aquí: escriba " +
                                            (c.day ? "el día" : "el mes") + ", un número entero de 1 a " +
                                            (c.day ? "31." : "12."));
    EXPECT_TRUE(field.Focused()) << "the keyboard went to " << Focus();
    EXPECT_EQ(field.Text(), "");
    // The next keys land in the refused field, and a good value moves on;
    // after the day the new client is kept with the birthday as typed again.
    if (c.day)
      h.driver.OnModal("TNewClientCF", [](ui::Form& f) { static_cast<customers::TNewClientCF&>(f).BtnSi.UserClick(); });
    pos->Type(c.day ? "15" : "11");
    EXPECT_FALSE(field.Focused()) << "two good digits move on";
    EXPECT_EQ(h.dialogs.Texts().size(), before + 1) << LastDialog();
    if (c.day) {
      ui::App().FreeForms();
      EXPECT_EQ(shop->Field("Birthday", "BMonth") + "/" + shop->Field("Birthday", "BDay"), "7/15");
    } else {
      EXPECT_EQ(pos->TblBirthday->FieldByName("BMonth").AsInteger(), 11);
      ui::App().FreeForms();
    }
  }
}

// A hotel client's up-charges come from the hotel's price table (a plain
// name beside the data folder); without one, with a name that is not plain
// or a folder that is not there, from the shop's own.
TEST_F(Entry, AHotelClientsUpchargePadComesFromTheHotelsPriceFolder) {
  Open();
  PriceFolder("H01", {"pricel", "pricet"}, 50, 1, [](kdb::TKDBTable& line) {
    line.FieldByName("Description").SetAsString("Hotel planch");
    line.FieldByName("Price").SetAsFloat(0.75);
  });
  struct Case {
    const char* hotel;
    const char* first;
    int cents;
  } cases[] = {{"H01", "Hotel", 75}, {"", " Sin", 0}, {"../H01", " Sin", 0}, {"H02", " Sin", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hotel);
    TicketUpToLines();
    pos->HotelPL = c.hotel;
    pos->TMButtons[0]->UserClick();
    MB(1).UserClick();  // a shirt: its up-charges are menu 50
    const ui::SpeedButton& up1 = *pads->Upcharges.UP[0];
    EXPECT_EQ(up1.Caption().substr(0, std::string(c.first).size()), c.first) << up1.Caption();
    EXPECT_EQ(up1.Tag(), c.cents);
    h.dialogs.Answer(ui::mrYes);
    pos->Button3.UserClick();
    pos->PressKey(ui::vk::End);
  }
}

TEST_F(Entry, PictureOfATicketAndTheCapacityGrid) {
  auto ticket = [](const char* num, const char* due) {
    return apptest::Row{{"Num", num}, {"Date", "2026-01-05"}, {"Ddate", due}};
  };
  auto pieces = [](const char* num, const char* dist, const char* n) {
    return apptest::Row{{"Num", num}, {"Dist", dist}, {"Numi", n}, {"Totpc1", "1"}, {"DifRate", "1"}};
  };
  Open({{"inv", {ticket("901", "2026-01-05"), ticket("902", "2026-01-06"), ticket("903", "2026-01-07")}},
        {"invl", {pieces("901", "1", "4"), pieces("901", "2", "3"), pieces("902", "2", "12"), pieces("903", "1", "6")}}});
  h.driver.OnModal("TZoomGF", [](ui::Form& f) { f.ModalResult = ui::mrOk; });
  TicketUpToLines("5559876");
  pos->TMButtons[0]->UserClick();
  for (int b : {1, 1, 2, 3, 4}) MB(b).UserClick();
  pads->Upcharges.PageControl1->UserSelectPage(*entry->TabSheet3);
  apptest::QtPictures pictures("kalvo_entry_");
  pos->Show();
  EXPECT_EQ(pos->StringGrid1[2][2], "12");
  EXPECT_EQ(entry->GridColor(), counter::kDayFull) << "twelve shirts tomorrow: more than the shop takes";
  // Nothing showing overlaps anything else showing beside it on the window.
  std::vector<ui::Control*> parts = {&pos->PanelTop, &pos->PanelCat, &pos->wwDBGrid1, entry->wwDBENumi,
                                     entry->SBAddLine, &pos->PanelChart, &pos->PanelButtons, &pos->PanelShell,
                                     &pos->Panel6, &pos->SBCajaReg, &pos->ALScrollingText1,
                                     pads->Upcharges.PageControl1};
  for (const char* name : {"PanelCli", "LabLastPay", "DBELastPay", "LabCredLim", "wwDBEdit2", "SBAvgPick"})
    if (auto* c = pos->Find<ui::Control>(name)) parts.push_back(c);
  for (std::size_t i = 0; i < parts.size(); ++i)
    for (std::size_t j = i + 1; j < parts.size(); ++j) {
      const ui::Control& a = *parts[i];
      const ui::Control& b = *parts[j];
      if (a.ParentControl() != b.ParentControl()) continue;
      const bool apart = a.Left() + a.Width() <= b.Left() || b.Left() + b.Width() <= a.Left() ||
                         a.Top() + a.Height() <= b.Top() || b.Top() + b.Height() <= a.Top();
      EXPECT_TRUE(apart) << a.Name() << " overlaps " << b.Name();
    }
  const std::string path = pictures.Picture(*pos, "counter_ticket.png", 1024, 759);
  if (const char* docs = std::getenv("KALVO_DOCS_PNG")) std::filesystem::copy_file(path, docs, std::filesystem::copy_options::overwrite_existing);
}
}  // namespace
