#pragma once
// A small shop database for SQL statement tests, made through the engine:
//   cust  (ID integer, Name string 20, City string 20): primary key ID,
//         secondary index ByCity; rows (1 Adams Oslo) (2 Baker Rome)
//         (3 Clark NULL) (4 Dunn Oslo).
//   plain the same rows without any index but the automatic one.
//   ord   (OID integer, CustID integer, Amount integer): index ByCust;
//         rows (10 1 100) (11 1 50) (12 2 70) (13 NULL 5) (14 9 30).
// Statements are made through StatementFactory() as the query component
// makes them; result rows come back as text ("NULL" for a blank field).

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/kdb_cursor.h"
#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/data/kdb_statement_handle.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/lib/kdb_numbers.h"
#include "engine/sql/kdb_sql_install.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_data_types.h"
#include "engine/storage/kdb_keys.h"
#include "tests/support/kdb_test_support.h"

namespace kdbtest {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

inline Rows RowsOf(kdb::TKDBCursor& c);

struct SqlShop {
  TempDir dir, privateDir;
  kdb::TKDBEngineManager engine;
  std::unique_ptr<kdb::TKDBSessionManager> session;
  kdb::TKDBDatabaseManager* db = nullptr;
  std::vector<std::unique_ptr<kdb::TKDBStatementHandle>> statements;

  SqlShop() {
    kdb::InstallSQLServices();
    engine.Initialize("kdb.lck");
    engine.ReadLockTimeout = engine.WriteLockTimeout = engine.TransLockTimeout = 0;
    session = std::make_unique<kdb::TKDBSessionManager>(engine);
    session->SetPrivateDirectory(privateDir.Path());
    db = session->OpenDatabase("shop", dir.Path(), false);
    MakeTable("cust", {{"ID", kdb::kdbInteger, 0}, {"Name", kdb::kdbString, 20}, {"City", kdb::kdbString, 20}},
              /*primaryField=*/1, /*secondaryField=*/3, "ByCity");
    MakeTable("plain", {{"ID", kdb::kdbInteger, 0}, {"Name", kdb::kdbString, 20}, {"City", kdb::kdbString, 20}}, 0,
              0, "");
    MakeTable("ord", {{"OID", kdb::kdbInteger, 0}, {"CustID", kdb::kdbInteger, 0}, {"Amount", kdb::kdbInteger, 0}},
              0, 2, "ByCust");
    for (const char* t : {"cust", "plain"}) {
      Insert(t, {"1", "Adams", "Oslo"});
      Insert(t, {"2", "Baker", "Rome"});
      Insert(t, {"3", "Clark", std::nullopt});
      Insert(t, {"4", "Dunn", "Oslo"});
    }
    Insert("ord", {"10", "1", "100"});
    Insert("ord", {"11", "1", "50"});
    Insert("ord", {"12", "2", "70"});
    Insert("ord", {"13", std::nullopt, "5"});
    Insert("ord", {"14", "9", "30"});
  }
  ~SqlShop() {
    statements.clear();
    session.reset();
  }

  struct Field {
    const char* name;
    uint8_t type;
    uint16_t length;
  };
  // The fields laid out as a table takes them.
  static std::vector<kdb::TKDBFieldDefinition> FieldsOf(const std::vector<Field>& spec) {
    std::vector<kdb::TKDBFieldDefinition> fields(spec.size());
    for (size_t i = 0; i < spec.size(); ++i) {
      fields[i].FieldName = spec[i].name;
      fields[i].DataType = spec[i].type;
      fields[i].Length = spec[i].length;
    }
    kdb::LayOutFieldDefinitions(fields);
    return fields;
  }
  void MakeTable(const char* name, std::vector<Field> spec, uint16_t primaryField, uint16_t secondaryField,
                 const char* secondaryName) {
    std::vector<kdb::TKDBFieldDefinition> fields = FieldsOf(spec);
    auto defs = kdb::DefaultIndexDefinitions();
    uint8_t count = 0;
    if (primaryField) {
      kdb::TKDBIndexDefinition& d = defs[0];
      d = kdb::TKDBIndexDefinition{};
      d.KeyFieldCount = 1;
      d.KeyFields[0] = primaryField;
      d.KeyUnique = true;
      d.KeySize = uint16_t(kdb::GetFieldKeySize(fields[primaryField - 1]) + 1);
    }
    if (secondaryField) {
      kdb::TKDBIndexDefinition& d = defs[1];
      d.IndexName = secondaryName;
      d.KeyFieldCount = 1;
      d.KeyFields[0] = secondaryField;
      d.KeyUnique = false;
      d.KeySize = uint16_t(kdb::GetFieldKeySize(fields[secondaryField - 1]) + 1 + kdb::kRecordIDSuffixSize);
      count = 1;
    }
    auto* tm = db->CreateTable(name, 0, 1, 0, false, "", "", 4096, 512, -1, fields, count, defs, false, false, false);
    db->CloseTable(tm, true, false, false, false);
  }

  // Appends a row given as texts (integers and strings only).
  void Insert(const char* table, const std::vector<std::optional<std::string>>& values) {
    kdb::TKDBCursor c(*db);
    c.SetTableName(table);
    c.OpenCursor();
    std::vector<uint8_t> rec(c.RecordSize());
    c.InitRecord(rec.data());
    for (size_t i = 0; i < values.size(); ++i) {
      if (!values[i]) continue;
      const uint16_t field = uint16_t(i + 1);
      if (c.GetFieldDefinition(field)->DataType == kdb::kdbInteger) {
        uint8_t b[4];
        kdb::PutLEInt32(b, std::stoi(*values[i]));
        c.PutField(field, rec.data(), b);
      } else {
        c.PutField(field, rec.data(), reinterpret_cast<const uint8_t*>(values[i]->c_str()));
      }
    }
    c.AppendRecord(rec.data());
    c.CloseCursor();
  }

  kdb::TKDBStatementHandle& Prepare(const std::string& sql, bool live = false, int32_t maxRows = -1) {
    statements.push_back(kdb::StatementFactory()(*db));
    kdb::TKDBStatementHandle& s = *statements.back();
    s.SetWantLiveResult(live);
    s.SetMaxNumOfRows(maxRows);
    s.PrepareStatement(sql, 1, 1);
    return s;
  }

  // Runs a prepared statement; the result cursor, or null.
  kdb::TKDBCursor* Execute(kdb::TKDBStatementHandle& s, std::string* plan = nullptr) {
    kdb::TKDBCursor* result = nullptr;
    const std::string text = s.ExecuteStatement(result, 0, nullptr, nullptr, plan != nullptr);
    if (plan) *plan = text;
    return result;
  }

  Rows Select(const std::string& sql, bool live = false) { return RowsOf(*Execute(Prepare(sql, live))); }
};

// A field's value as text: integers, large integers and strings; "NULL"
// when blank.
inline std::string FieldText(kdb::TKDBCursor& c, uint16_t field, const uint8_t* rec) {
  std::vector<uint8_t> buf(1024, 0);
  bool blank = true;
  c.GetField(field, rec, buf.data(), blank);
  if (blank) return "NULL";
  const kdb::TKDBFieldDefinition& d = *c.GetFieldDefinition(field);
  switch (d.DataType) {
    case kdb::kdbInteger: return std::to_string(kdb::GetLEInt32(buf.data()));
    case kdb::kdbLargeInt: return std::to_string(int64_t(kdb::GetLE64(buf.data())));
    case kdb::kdbString: return std::string(reinterpret_cast<const char*>(buf.data()));
    case kdb::kdbBoolean: return buf[0] | buf[1] ? "TRUE" : "FALSE";
    case kdb::kdbFloat: {
      double v;
      std::memcpy(&v, buf.data(), sizeof v);
      return kdb::FloatToSQLText(v);
    }
    default: return "?";
  }
}

// The rows a cursor shows, in its order.
inline Rows RowsOf(kdb::TKDBCursor& c) {
  Rows rows;
  std::vector<uint8_t> rec(c.RecordSize());
  c.SetToBegin();
  while (c.GetNextRecord(rec.data()) == 0) {
    Row row;
    // Hidden columns (the parts of aggregate expressions) are not shown.
    for (uint16_t f = 1; f <= c.FieldCount(); ++f)
      if (!c.GetFieldDefinition(f)->Hidden) row.push_back(FieldText(c, f, rec.data()));
    rows.push_back(row);
  }
  c.SetToBegin();
  return rows;
}

inline std::vector<std::string> ColumnNames(kdb::TKDBCursor& c) {
  std::vector<std::string> names;
  for (uint16_t f = 1; f <= c.FieldCount(); ++f) names.push_back(c.GetFieldDefinition(f)->FieldName);
  return names;
}

}  // namespace kdbtest
