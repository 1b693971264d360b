#pragma once
// A data folder with "orders" (Num integer unique, Name string(20) with a
// case-insensitive index, Amount money, Day date, Paid boolean, Notes memo)
// and "lines" (OrderNo integer with index ByOrder, Item string(20), Qty
// integer), and a dataset opened on a table the way the table component
// opens it: a cursor of the database, an optional index, an optional master.

#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/kdb_cursor.h"
#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/dataset/kdb_dataset.h"
#include "engine/sql/kdb_sql_install.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_keys.h"
#include "tests/support/storage_test_util.h"

namespace kdbtest {

inline kdb::TKDBFieldDefinition DsField(const std::string& name, uint8_t type, uint8_t sub = 0,
                                        uint16_t length = 0) {
  kdb::TKDBFieldDefinition d;
  d.FieldName = name;
  d.DataType = type;
  d.SubType = sub;
  d.Length = length;
  return d;
}

inline void DsIndex(kdb::TKDBIndexDefinition& d, const std::string& name,
                    const std::vector<kdb::TKDBFieldDefinition>& fields, uint16_t field, bool unique,
                    bool caseInsensitive = false) {
  d.IndexName = name;
  d.KeyUnique = unique;
  d.KeyCaseInsensitive = caseInsensitive;
  d.KeyFieldCount = 1;
  d.KeyFields[0] = field;
  d.KeySize = uint16_t(kdb::GetFieldKeySize(fields[field - 1]) + 1 + (unique ? 0 : kdb::kRecordIDSuffixSize));
}

struct DataFolder {
  TempDir dir;
  kdb::TKDBEngineManager engine;
  std::unique_ptr<kdb::TKDBSessionManager> session;
  kdb::TKDBDatabaseManager* db = nullptr;

  DataFolder() {
    kdb::InstallSQLServices();  // as the engine component does: filter texts run
    engine.Initialize("kdb.lck");
    session = NewSession();
    db = session->OpenDatabase("shop", dir.Path(), false);
    {
      std::vector<kdb::TKDBFieldDefinition> f = {
          DsField("Num", 6),           DsField("Name", 1, 0, 20), DsField("Amount", 7, 21),
          DsField("Day", 2),           DsField("Paid", 4),        DsField("Notes", 3, 22)};
      f[0].Required = true;
      kdb::LayOutFieldDefinitions(f);
      auto defs = kdb::DefaultIndexDefinitions();
      DsIndex(defs[1], "ByNum", f, 1, true);
      DsIndex(defs[2], "ByName", f, 2, false, true);
      auto* tm = db->CreateTable("orders", 0, 1, 0, false, "", "", 4096, 512, -1, f, 2, defs, false, false, false);
      db->CloseTable(tm, true, false, false, false);
    }
    {
      std::vector<kdb::TKDBFieldDefinition> f = {DsField("OrderNo", 6), DsField("Item", 1, 0, 20), DsField("Qty", 6)};
      kdb::LayOutFieldDefinitions(f);
      auto defs = kdb::DefaultIndexDefinitions();
      DsIndex(defs[1], "ByOrder", f, 1, false);
      auto* tm = db->CreateTable("lines", 0, 1, 0, false, "", "", 4096, 512, -1, f, 1, defs, false, false, false);
      db->CloseTable(tm, true, false, false, false);
    }
  }
  ~DataFolder() { session.reset(); }
  std::unique_ptr<kdb::TKDBSessionManager> NewSession() {
    auto s = std::make_unique<kdb::TKDBSessionManager>(engine);
    s->SetLockRetries(2);
    s->SetLockWait(5);
    return s;
  }
};

// A dataset on one table of a database, as the table component will open it.
class TableDataSet : public kdb::TKDBDataSet {
 public:
  TableDataSet(kdb::TKDBDatabaseManager& db, std::string table, std::string indexName = {})
      : db_(db), table_(std::move(table)), indexName_(std::move(indexName)), link_(this) {
    link_.OnMasterChange = [this] { FollowMaster(); };
    link_.OnMasterDisable = [this] {
      if (DropKeyRange()) First();
    };
  }
  ~TableDataSet() override {
    SetDestroying();
    Close();
  }
  bool failCursor = false;

  // Master and detail: the detail's index fields follow masterFields.
  void SetMaster(kdb::TDataSource* source, const std::string& masterFields) {
    link_.SetDataSource(source);
    link_.SetFieldNames(masterFields);
  }
  kdb::TDataSource* MasterDataSource() const override { return link_.DataSource(); }
  // Opens and, under a master, shows the master's rows.
  void OpenDetail() {
    Open();
    if (link_.Active() && !link_.Fields().empty()) FollowMaster();
  }
  void UseIndex(const std::string& name) { SwitchToIndex(name); }
  // SetRange over the first key field, both ends included.
  void SetRangeOn(const std::string& field, const kdb::TKDBVariant& low, const kdb::TKDBVariant& high) {
    SetKeyBuffer(kiRangeStart, true);
    FieldByName(field).SetValue(low);
    Post();
    SetKeyBuffer(kiRangeEnd, true);
    FieldByName(field).SetValue(high);
    Post();
    ApplyKeyRange();
    First();
  }
  void EditKeyOnly() { SetKeyBuffer(kiLookup, true); }

 protected:
  kdb::TKDBCursor* CreateEngineCursor() override {
    if (failCursor) return nullptr;
    auto c = std::make_unique<kdb::TKDBCursor>(db_);
    c->SetTableName(table_);
    c->OpenCursor();
    if (!indexName_.empty()) c->SetIndexName(indexName_);
    return c.release();
  }

 private:
  void FillLinkRange() {
    const auto& masters = link_.Fields();
    for (TKeyIndex k : {kiRangeStart, kiRangeEnd}) {
      SetKeyBuffer(k, true);
      for (size_t i = 0; i < masters.size() && i < size_t(IndexFieldCount()); ++i)
        FieldByName(KeyFieldName(i)).SetValue(masters[i]->Value());
      Post();
    }
    ApplyKeyRange();
  }
  std::string KeyFieldName(size_t i) const {
    // The index's key fields are the first fields of the tables used here.
    return Fields()[int(i)]->FieldName();
  }
  void FollowMaster() {
    FillLinkRange();
    First();
  }

  kdb::TKDBDatabaseManager& db_;
  std::string table_, indexName_;
  kdb::TMasterDataLink link_;
};

}  // namespace kdbtest
