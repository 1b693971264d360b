// A data folder and a shown main window for the shell's tests: the tables
// the window, its shell, the menu panel and the settings form open, and an
// operator signed in at a chosen rank.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "app/form_registry.h"
#include "app/main_shell.h"
#include "app/main_window.h"
#include "app/schema.h"
#include "app/settings.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/app/support/fake_system.h"
#include "tests/app/support/shop_data.h"

namespace shelltest {

using apptest::Rows;

struct ShellFolder {
  explicit ShellFolder(std::map<std::string, Rows> rows = {}, std::set<std::string> missing = {}) {
    if (!rows.count("system")) rows["system"] = {{{"Name", "Tintoreria"}, {"Inv_Text9", "."}, {"Inv_Text6", "."}}};
    if (!rows.count("Oper")) rows["Oper"] = {{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}}};
    if (!rows.count("Shift")) {
      Rows shifts;
      for (int i = 1; i <= 10; ++i) shifts.push_back({{"Number", "1"}});
      rows["Shift"] = shifts;
    }
    for (const char* one : {"SysNum", "SysINum", "InvNumF6"})
      if (!rows.count(one)) rows[one] = {{}};
    for (const char* name : {"inv", "invl", "pat", "hist", "histl", "system", "day", "PriceT", "PriceL", "ReportFile",
                             "pcProduc", "LotNum", "RouteDeliv", "Birthday", "trans", "Attend", "EmailCli", "Oper",
                             "Department", "Loyalty", "countpc", "Shift", "Discount", "SysNum", "SysINum",
                             "InvNumF6"}) {
      const app::TableSpec& t = app::TableOf(name);
      if (missing.count(t.name)) continue;
      auto it = rows.find(t.name);
      data.With(t.name, it == rows.end() ? Rows{} : it->second);
    }
  }
  std::string Field(const std::string& table, const std::string& field, int row = 1) {
    kdb::TKDBTable& t = data.Open(table);
    t.SetRecNo(row);
    std::string v = t.FieldByName(field).AsString();
    t.Close();
    return v;
  }
  int Count(const std::string& table) {
    kdb::TKDBTable& t = data.Open(table);
    const int n = t.RecordCount();
    t.Close();
    return n;
  }
  apptest::ShopData data;
};

// The shift dialog as its contract gives it: the new number in MaskEdit1,
// OK, Cancel and "Turno =1" (Yes).
class StandInShiftDlg : public ui::Form {
 public:
  StandInShiftDlg() : ui::Form("TShiftDlgF", "ShiftDlgF") {
    SetBounds(100, 100, 300, 160);
    MaskEdit1.SetBounds(10, 10, 100, 24);
    OKBtn.SetBounds(10, 60, 70, 30);
    OKBtn.ModalResult = ui::mrOk;
    CancelBtn.SetBounds(90, 60, 70, 30);
    CancelBtn.ModalResult = ui::mrCancel;
    Turno1.SetBounds(170, 60, 100, 30);
    Turno1.ModalResult = ui::mrYes;
  }
  ui::MaskEdit MaskEdit1{this, "MaskEdit1"};
  ui::Button OKBtn{this, "OKBtn", "OK"};
  ui::Button CancelBtn{this, "CancelBtn", "Cancel"};
  ui::Button Turno1{this, "Turno1", "Turno =1"};
};

// Registers a form for one test.
struct Registered {
  Registered(std::string cls, app::FormMaker maker) : cls_(std::move(cls)) {
    app::Forms().Register(cls_, std::move(maker));
  }
  ~Registered() { app::Forms().Unregister(cls_); }
  std::string cls_;
};

class ShellTest : public ::testing::Test {
 protected:
  ShellTest() { h.dialogs.AcknowledgeMessages(); }
  app::TPosF& Open() {
    pos = &ui::App().CreateForm<app::TPosF>();
    pos->VariablesF = &store;
    pos->System = &sys;
    pos->DataFolder = sys.root;
    pos->Show();
    return *pos;
  }
  // An operator of this rank signed in (0: nobody).
  void SignIn(int rank, const std::string& code = "AA") {
    pos->OperRank = rank;
    pos->OperatorHolder_ = rank > 0 ? code : "";
  }
  // The dialog texts shown since `from`.
  std::vector<std::string> TextsSince(std::size_t from) const {
    const auto all = h.dialogs.Texts();
    return std::vector<std::string>(all.begin() + long(std::min(from, all.size())), all.end());
  }
  void TearDown() override {
    ui::App().FreeForms();
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  ui::ScopedHeadless h;
  apptest::FakeSystem sys;
  app::TVariablesStore store;
  app::TPosF* pos = nullptr;
};

}  // namespace shelltest
