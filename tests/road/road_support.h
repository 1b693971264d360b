#pragma once
// What the road tests share: the controllers installed once as the program
// installs them, and the rows of a table read back as field -> text.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/schema.h"
#include "counter/receipt_templates.h"
#include "shop/counter_controllers.h"
#include "platform/ui/testing.h"
#include "tests/app/support/shop_data.h"

namespace roadtest {

using Fields = std::map<std::string, std::string>;

// Makes each of `tables` in the data folder from the catalogue, with the
// rows given for it (by its catalogue name or the name it is listed by),
// and stores the shipped receipt layouts, as a shop's folder holds them.
inline void MakeShopTables(apptest::ShopData& data, const std::vector<const char*>& tables,
                           const std::map<std::string, apptest::Rows>& rows) {
  for (const char* name : tables) {
    const app::TableSpec& t = app::TableOf(name);
    auto it = rows.find(t.name);
    if (it == rows.end()) it = rows.find(name);
    data.With(t.name, it == rows.end() ? apptest::Rows{} : it->second);
  }
  kdb::TKDBTable& reports = data.Open("ReportFile");
  counter::StoreShippedTemplates(reports);
  reports.Close();
}

// A small shop: one operator of rank 5, one price menu with a shirt at 3.25,
// three clients (GARCIA and LOPEZ of seven digits, NIEVES of ten), the
// departments, the number series and ten shifts; `areaCode` is the system
// row's client-number setting.
inline std::map<std::string, apptest::Rows> SmallShop(const std::string& areaCode) {
  std::map<std::string, apptest::Rows> rows;
  rows["system"] = {{{"Name", "Tintoreria Sol"}, {"InvoiceLetter", "7"}, {"CashDrawer", "N"}, {"InvoiceForm", "T"},
                     {"TagSubrutine", "P"}, {"Tax1", "0.07"}, {"Tax2", "0"}, {"DueDays", "1"},
                     {"DueHour", "17:00:00"}, {"Inv_Text9", "."}, {"Inv_Text6", "."}, {"AreaCode", areaCode}}};
  rows["Oper"] = {{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}}};
  rows["PriceT"] = {{{"Num", "1"}, {"Title", "Camisas"}}};
  rows["PriceL"] = {{{"Num", "1"}, {"MenuPosition", "1"}, {"Description", "Camisa"}, {"Price", "3.25"},
                     {"Pieces", "1"}, {"Pieces2", "0"}, {"Class", "1"}, {"DificultyRate", "1"},
                     {"BasePrice", "3.25"}, {"Taxable", "No"}}};
  auto client = [](const char* num, const char* last) {
    return apptest::Row{{"Num", num},       {"Num2", "0"},         {"LastNames", last}, {"FirstName", "ANA"},
                        {"Balance", "0"},   {"DollarToDate", "0"}, {"ActivityCount", "0"}, {"DiscountPerc", "0"}};
  };
  rows["pat"] = {client("5551234", "GARCIA"), client("5559999", "LOPEZ"), client("7875551234", "NIEVES")};
  rows["Department"] = {{{"Num", "1"}, {"Name", "Lavado"}, {"Pieces", "10"}},
                        {{"Num", "11"}, {"Name", "Total"}, {"Pieces", "100"}}};
  rows["SysINum"] = {{{"InvNum", "1000"}}};
  rows["SysNum"] = {{{"ClientNum", "7000"}}};
  rows["InvNumF6"] = {{{"Num", "500"}}};
  for (int i = 1; i <= 10; ++i) rows["Shift"].push_back({{"Number", std::to_string(i == 1 ? 3 : i)}});
  return rows;
}

inline void InstallAsTheProgramDoes() {
  static bool done = false;
  if (!done) app::InstallCounterControllers();
  done = true;
}

// Every row of `table`, in the table's order.
inline std::vector<Fields> RowsOf(apptest::ShopData& data, const std::string& table) {
  kdb::TKDBTable& t = data.Open(table);
  std::vector<Fields> out;
  for (t.First(); !t.Eof(); t.Next()) {
    Fields r;
    for (int i = 0; i < t.FieldCount(); ++i) r[t.Fields()[i]->FieldName()] = t.Fields()[i]->AsString();
    out.push_back(r);
  }
  t.Close();
  return out;
}

// The one row whose `field` reads `value` (a failure when not exactly one).
inline Fields Only(const std::vector<Fields>& rows, const std::string& field, const std::string& value) {
  Fields found;
  int n = 0;
  for (const Fields& r : rows)
    if (r.at(field) == value) found = r, ++n;
  EXPECT_EQ(n, 1) << field << " = " << value;
  return found;
}

// The manager signs in at the operator field: the code, the password when
// nobody is signed in yet, Enter; the clock moves on past the key repeat.
inline void SignInAtCounter(app::TPosF& pos, ui::ScopedHeadless& h) {
  pos.wwDBEOperator.UserClick();
  pos.Type("AA");
  if (pos.OperatorHolder_.empty()) h.driver.OnModal("TOperPasswf", [](ui::Form& d) { d.Type("X\r"); });
  pos.Type("\r");
  h.clock.Advance(std::chrono::milliseconds(200));
}

}  // namespace roadtest
