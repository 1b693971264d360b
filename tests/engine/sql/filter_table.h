/*
 * Sets up a throwaway database for filter tests and supplies the helpers that fill and read its
 * tables. FilterShop creates and closes both tables in its constructor and leaves them empty, so a
 * test opens them through db and adds its own records. RandomItem draws the values, FillItem
 * writes them into a record buffer, and VisibleIDs lists what a cursor shows. Loading both tables
 * alike lets a test compare the records an indexed filter finds with those found without indexes.
 */
#pragma once
// A table "items" for filter tests: Name (string 20) with a case-sensitive
// and a case-insensitive index, Amount (integer) indexed, Qty (smallint)
// indexed descending, Price (float) not indexed, Notes (string 60) in the
// full-text index. A twin "plain" holds the same records with no index but
// the automatic primary one. Records are written through the cursor's own
// record changes.

#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/kdb_cursor.h"
#include "engine/cursor/kdb_record_buffer.h"
#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/sql/kdb_sql_install.h"
#include "engine/storage/kdb_data_types.h"
#include "engine/storage/kdb_data_values.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_keys.h"
#include "tests/support/storage_test_util.h"

namespace kdbtest {

// A member without a value becomes a NULL field.
struct Item {
  std::optional<std::string> name;
  std::optional<int32_t> amount;
  std::optional<int16_t> qty;
  std::optional<double> price;
  std::optional<std::string> notes;
};

// The order is fixed: the index definitions and FillItem address these fields by number, counted
// from 1. The layout is computed last because it depends on the types and lengths set before.
inline std::vector<kdb::TKDBFieldDefinition> ItemFields() {
  std::vector<kdb::TKDBFieldDefinition> d(5);
  d[0].FieldName = "Name";
  d[0].DataType = kdb::kdbString;
  d[0].Length = 20;
  d[1].FieldName = "Amount";
  d[1].DataType = kdb::kdbInteger;
  d[2].FieldName = "Qty";
  d[2].DataType = kdb::kdbSmallInt;
  d[3].FieldName = "Price";
  d[3].DataType = kdb::kdbFloat;
  d[4].FieldName = "Notes";
  d[4].DataType = kdb::kdbString;
  d[4].Length = 60;
  kdb::LayOutFieldDefinitions(d);
  return d;
}

struct FilterShop {
  // Declared first and so destroyed last, after the session and the engine that use the files in
  // it.
  TempDir dir;
  kdb::TKDBEngineManager engine;
  std::unique_ptr<kdb::TKDBSessionManager> session;
  // Belongs to the session, so it is not deleted here and is invalid once the session ends.
  kdb::TKDBDatabaseManager* db = nullptr;

  explicit FilterShop(int32_t localeID = 0) {
    kdb::InstallSQLServices();
    engine.Initialize("kdb.lck");
    engine.ReadLockTimeout = engine.WriteLockTimeout = engine.TransLockTimeout = 0;
    session = std::make_unique<kdb::TKDBSessionManager>(engine);
    db = session->OpenDatabase("shop", dir.Path(), false);
    const auto fields = ItemFields();
    auto defs = kdb::DefaultIndexDefinitions();
    // field counts from 1, hence the field - 1 below. Slot 0 is left as DefaultIndexDefinitions
    // made it.
    auto secondary = [&](int slot, const char* name, uint16_t field, bool ci, bool desc) {
      kdb::TKDBIndexDefinition& d = defs[size_t(slot)];
      d.IndexName = name;
      d.KeyFieldCount = 1;
      d.KeyFields[0] = field;
      d.KeyUnique = false;
      d.KeyCaseInsensitive = ci;
      d.KeyDescendingFields[0] = desc;
      d.KeySize = uint16_t(kdb::GetFieldKeySize(fields[field - 1]) + 1 + kdb::kRecordIDSuffixSize);
    };
    secondary(1, "ByName", 1, false, false);
    secondary(2, "ByNameCI", 1, true, false);
    secondary(3, "ByAmount", 2, false, false);
    secondary(4, "ByQty", 3, false, true);
    // Slot 31 lists the fields of the full-text index, here Notes. It is not part of the count of
    // 4 passed to CreateTable, which covers slots 1 to 4.
    defs[31].KeyFieldCount = 1;
    defs[31].KeyFields[0] = 5;
    auto* tm = db->CreateTable("items", localeID, 1, 0, false, "", "", 4096, 512, -1, fields, 4, defs, false,
                               false, false);
    db->CloseTable(tm, true, false, false, false);
    tm = db->CreateTable("plain", localeID, 1, 0, false, "", "", 4096, 512, -1, fields, 0,
                         kdb::DefaultIndexDefinitions(), false, false, false);
    db->CloseTable(tm, true, false, false, false);
  }
  ~FilterShop() { session.reset(); }
};

// InitRecord has to come first, since fields without a value are not touched afterwards.
inline void FillItem(kdb::TKDBCursor& c, uint8_t* rec, const Item& it) {
  c.InitRecord(rec);
  if (it.name) c.PutField(1, rec, reinterpret_cast<const uint8_t*>(it.name->c_str()));
  if (it.amount) {
    uint8_t b[4];
    kdb::PutLEInt32(b, *it.amount);
    c.PutField(2, rec, b);
  }
  if (it.qty) {
    // Low byte first, as for Amount: -2 is 0xFFFE and is stored as FE FF.
    uint8_t b[2] = {uint8_t(*it.qty), uint8_t(uint16_t(*it.qty) >> 8)};
    c.PutField(3, rec, b);
  }
  if (it.price) c.PutField(4, rec, reinterpret_cast<const uint8_t*>(&*it.price));
  if (it.notes) c.PutField(5, rec, reinterpret_cast<const uint8_t*>(it.notes->c_str()));
}

// The ID is a little-endian 32-bit number that starts at byte 5 of the record.
inline int32_t RecordIDOf(const uint8_t* rec) { return kdb::GetLEInt32(rec + 5); }

// A random item; every field is NULL now and then.
inline Item RandomItem(std::mt19937& rng) {
  // Several names differ only in case or extend another, as Fox, fox and Foxe do, so
  // case-insensitive and prefix filters give results that differ from exact ones.
  static const char* names[] = {"Adams", "adams", "Baker", "BAKER", "Bailey", "Clark", "Dunn", "Evans",
                                "Fox",   "fox",   "Foxe",  "Gray",  "Hill",   "Mills", "Stone", "Zed"};
  static const char* words[] = {"red", "blue", "green", "the", "cat", "dog", "Bluebell", "a", "RED", "of"};
  auto maybe = [&] { return rng() % 12 != 0; };
  Item it;
  if (maybe()) it.name = names[rng() % 16];
  if (maybe()) it.amount = int32_t(rng() % 1000);
  // Gives -2 to 9. The cast to int comes before the subtraction because the generator's result is
  // unsigned and would wrap below zero.
  if (maybe()) it.qty = int16_t(int(rng() % 12) - 2);
  if (maybe()) it.price = double(rng() % 10000) / 100.0;
  if (maybe()) {
    std::string notes;
    // At most four words of up to 8 characters, each with a separator of up to 2, make 40
    // characters, which fits the 60 of Notes.
    for (unsigned n = rng() % 5; n > 0; --n) notes += std::string(words[rng() % 10]) + (rng() % 2 ? " " : ", ");
    // Drawing no words leaves the field NULL, so Notes is NULL more often than the other fields
    // and never an empty string.
    if (!notes.empty()) it.notes = notes;
  }
  return it;
}

// The RecordIDs of the records a cursor shows, in its order.
inline std::vector<int32_t> VisibleIDs(kdb::TKDBCursor& c) {
  std::vector<int32_t> ids;
  // GetNextRecord fills a whole record, so the buffer needs the cursor's full record size.
  std::vector<uint8_t> rec(c.RecordSize());
  c.SetToBegin();
  while (c.GetNextRecord(rec.data()) == 0) ids.push_back(RecordIDOf(rec.data()));
  return ids;
}

}  // namespace kdbtest
