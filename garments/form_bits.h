#pragma once
// Small steps the garment-tracking forms share.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/form_helpers.h"
#include "app/main_window.h"
#include "app/shop_date.h"
#include "engine/dataset/kdb_query.h"
#include "platform/ui/filter_dialog.h"

namespace garments {

// A table or a query of the shop's data folder, owned by `owner`.
inline kdb::TKDBTable* NewDataTable(kdb::TComponent* owner, const char* name, const char* table) {
  auto* t = new kdb::TKDBTable(owner);
  t->SetName(name);
  t->SetSessionName("KDBSession1_1");
  t->SetDatabaseName("vovovovav");
  t->SetTableName(table);
  return t;
}
// A table of the shop's data folder on `index`, following `master` by
// `fields` (its rows are those of the master's current row).
inline kdb::TKDBTable* NewDetailTable(kdb::TComponent* owner, const char* name, const char* table, const char* index,
                                      kdb::TDataSource* master, const char* fields) {
  kdb::TKDBTable* t = NewDataTable(owner, name, table);
  t->SetIndexName(index);
  t->SetMasterSource(master);
  t->SetMasterFields(fields);
  return t;
}
// A data source on `data`, owned by `owner`.
inline kdb::TDataSource* NewDataSource(kdb::TComponent* owner, kdb::TDataSet* data) {
  auto* ds = new kdb::TDataSource(owner);
  ds->SetDataSet(data);
  return ds;
}
inline kdb::TKDBQuery* NewDataQuery(kdb::TComponent* owner, const char* name, std::vector<std::string> sql) {
  auto* q = new kdb::TKDBQuery(owner);
  q->SetName(name);
  q->SetSessionName("KDBSession1_1");
  q->SetDatabaseName("vovovovav");
  q->SetSQL(std::move(sql));
  return q;
}

// The filter dialog on `data`, starting on `field` and joined to the filter
// already set; the filter it makes is put in place.
inline void AskFilterOn(kdb::TDataSet& data, const std::string& field) {
  if (auto filter = ui::AskFilter(data, field, data.Filtered() ? data.Filter() : std::string())) {
    data.SetFiltered(false);
    data.SetFilter(*filter);
    data.SetFiltered(true);
  }
}

// A field of the system row as text ("" when it cannot be read).
inline std::string SystemField(app::TPosF& pos, const char* field) {
  std::string v;
  app::Guarded([&] {
    kdb::TKDBTable& sys = *pos.wwTblSys;
    app::OpenIfClosed(sys);
    sys.First();
    v = sys.FieldByName(field).AsString();
  });
  return v;
}

// The workstation number of the settings store; 1 when it is not a number.
inline int SettingsWorkstation(const app::TPosF& pos) {
  const int n = pos.VariablesF ? std::atoi(pos.VariablesF->WSIDLab.c_str()) : 0;
  return n == 0 ? 1 : n;
}

// An engine date as the shop writes a day ("" for none).
inline std::string DayText(double date) { return date == 0 ? std::string() : app::ShopDateText(date); }

}  // namespace garments
