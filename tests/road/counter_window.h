#pragma once
// The counter's main window as the road tests open it: the tables it opens,
// the steps from a signed-in operator to the line grid, and one window with
// every controller the program installs, headless or on screen.

#include <gtest/gtest.h>

#include <QApplication>

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "counter/pads.h"
#include "counter/ticket_entry.h"
#include "platform/qt/qt_bridge.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/app/support/shop_data.h"
#include "tests/road/road_support.h"

namespace roadtest {

// The tables the main window opens, and `more` after them.
inline std::vector<const char*> CounterTables(std::initializer_list<const char*> more = {}) {
  std::vector<const char*> names = {
      "inv",      "invl",     "pat",    "hist",       "histl",    "system", "day",     "PriceT",   "PriceL",
      "ReportFile", "pcProduc", "LotNum", "RouteDeliv", "Birthday", "trans",  "TransNI", "ARLi",     "Attend",
      "EmailCli", "Oper",     "Department", "Loyalty",  "countpc",  "SysINum", "SysNum", "InvNumF6", "Shift",
      "Discount", "Tag",      "ConvVw", "RouteCl",    "PriceDTax", "Balance", "CashDrwCode"};
  names.insert(names.end(), more);
  return names;
}

// A line of a price menu: one piece of class 1 at `price`, untaxed.
inline apptest::Row PriceLine(const char* num, const char* pos, const char* desc, const char* price) {
  return apptest::Row{{"Num", num},         {"MenuPosition", pos}, {"Description", desc}, {"Price", price},
                      {"Pieces", "1"},      {"Pieces2", "0"},      {"Class", "1"},        {"DificultyRate", "1"},
                      {"BasePrice", price}, {"Taxable", "No"}};
}

// The departments (a hundred pieces a day each), the number series and ten
// shifts numbered 1 to 10.
inline void AddSeries(std::map<std::string, apptest::Rows>& rows) {
  rows["Department"] = {{{"Num", "1"}, {"Name", "Lavado"}, {"Pieces", "100"}},
                        {{"Num", "11"}, {"Name", "Total"}, {"Pieces", "100"}}};
  rows["SysINum"] = {{{"InvNum", "1000"}}};
  rows["SysNum"] = {{{"ClientNum", "7000"}}};
  rows["InvNumF6"] = {{{"Num", "500"}}};
  for (int i = 1; i <= 10; ++i) rows["Shift"].push_back({{"Number", std::to_string(i)}});
}

// With an operator signed in: the client typed, a number drawn with F5, the
// proposed due day and its first time: the grid takes the lines.
inline void ClientNumberAndDay(app::TPosF& pos, const std::string& client) {
  pos.wwDBECliNum.SetFocus();
  pos.Type(client + "\r");
  pos.wwDBEInvNum.UserClick();
  pos.SpeedButton24.UserClick();
  pos.Type("\r");
  pos.wwDBComboBox2.UserSelect(2);
}

// One counter: the program's main window with every controller, on a data
// folder made from `rows`. onScreen: the window through the Qt bridge
// (offscreen), for Qt's own key, focus and mouse events.
class CounterWindow {
 public:
  CounterWindow(const std::map<std::string, apptest::Rows>& rows, const std::vector<const char*>& tables,
                bool onScreen)
      : onScreen_(onScreen), data(std::make_unique<apptest::ShopData>()) {
    InstallAsTheProgramDoes();
    if (onScreen) headless_ = ui::App().SetDriver(ui::qt::MakeDriver());
    rpt::ClearRecordedJobs();
    rpt::SetPrinterSubmit([](const std::string&, const std::string&, const std::string&, int) {});
    MakeShopTables(*data, tables, rows);
    h.dialogs.AcknowledgeMessages();
    pos = &ui::App().CreateForm<app::TPosF>();
    pos->DataFolder = data->Folder();
    settings.InvoicePrinter = "Receipts";
    settings.TagPrinter = "Tags";
    pos->VariablesF = &settings;
    pos->Show();
    if (onScreen) {
      QApplication::setActiveWindow(ui::qt::WindowOf(*pos));
      QCoreApplication::processEvents();
    }
    for (const auto& c : pos->Controllers) {
      if (auto* p = dynamic_cast<counter::TPads*>(c.get())) pads = p;
      if (auto* e = dynamic_cast<counter::TTicketEntry*>(c.get())) entry = e;
    }
  }
  ~CounterWindow() {
    ui::App().FreeForms();
    if (headless_) {
      QCoreApplication::processEvents();
      ui::App().SetDriver(std::move(headless_));
    }
    rpt::SetPrinterSubmit({});
  }
  CounterWindow(const CounterWindow&) = delete;
  CounterWindow& operator=(const CounterWindow&) = delete;

  std::string Focus() { return pos->ActiveControl() ? pos->ActiveControl()->Name() : "<none>"; }
  std::vector<std::string> Messages() { return h.dialogs.Texts(); }
  std::string AllMessages() { return ::testing::PrintToString(Messages()); }
  ui::SpeedButton& MB(int n) { return *pads->Categories.MB[std::size_t(n - 1)]; }

  std::vector<Fields> RowsOf(const std::string& table) { return roadtest::RowsOf(*data, table); }
  std::vector<Fields> RowsWith(const std::string& table, const std::string& field, const std::string& value) {
    std::vector<Fields> out;
    for (const Fields& r : RowsOf(table))
      if (r.at(field) == value) out.push_back(r);
    return out;
  }

  bool onScreen_;
  ui::ScopedHeadless h;
  std::unique_ptr<ui::Driver> headless_;  // the headless driver, while the Qt one stands in
  std::unique_ptr<apptest::ShopData> data;
  app::TVariablesStore settings;
  app::TPosF* pos = nullptr;
  counter::TPads* pads = nullptr;
  counter::TTicketEntry* entry = nullptr;
};

}  // namespace roadtest
