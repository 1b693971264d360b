/*
 * Builds a populated table in a temporary folder and keeps an in-memory model beside it, so that
 * tests can compare what a cursor returns with what was stored. The base struct creates and closes
 * the table; the derived one then opens it exclusively and appends the rows. Appending and
 * deleting update the slot, both indexes and the record count in separate steps, and these must
 * stay in step with each other and with the model.
 */
#pragma once
// A table "orders" with the automatic primary index (by record ID) and a
// non-unique index "ByName", filled slot by slot through the cursor's record
// and key operations; rows remembers what was written, for model checks.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cursor_test_util.h"
#include "engine/lib/kdb_errors.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_keys.h"
#include "engine/cursor/kdb_record_buffer.h"
#include "engine/cursor/kdb_sql_services.h"

namespace kdbtest {

struct Row {
  int32_t recNo = 0, id = 0;
  std::string name;
  int32_t amount = 0;
  bool live = true;
};

// The engine, session and database with the table created (before the
// cursor member is built).
struct NavTableFiles {
  // Members are destroyed in reverse order: the session goes before the engine it was built on,
  // and the folder goes last. db is a plain pointer obtained from the session.
  TempDir dir;
  kdb::TKDBEngineManager engine;
  std::unique_ptr<kdb::TKDBSessionManager> session;
  kdb::TKDBDatabaseManager* db = nullptr;
  explicit NavTableFiles(int32_t pageSize, bool nameDescending = false) {
    engine.Initialize("kdb.lck");
    engine.ReadLockTimeout = engine.WriteLockTimeout = engine.TransLockTimeout = 0;
    session = std::make_unique<kdb::TKDBSessionManager>(engine);
    db = session->OpenDatabase("shop", dir.Path(), false);
    kdb::TKDBIndexDefinitions indexes = kdb::DefaultIndexDefinitions();
    kdb::TKDBIndexDefinition& byName = indexes[1];
    byName.IndexName = "ByName";
    byName.KeyFieldCount = 1;
    byName.KeyFields[0] = 1;
    byName.KeyUnique = false;
    byName.KeyDescendingFields[0] = nameDescending;
    byName.KeySize = uint16_t(kdb::GetFieldKeySize(1, OrderFields()[0].DataSize) + 1 + 4);
    auto* tm = db->CreateTable("orders", 0, 1, 2, false, "", "Orders", pageSize, 512, -1, OrderFields(), 1,
                               indexes, false, false, false);
    db->CloseTable(tm, true, false, false, false);
  }
};

struct NavTable : NavTableFiles {
  kdb::TKDBCursor cursor{*db};
  kdb::TKDBCursor* cursorRef = &cursor;
  std::vector<Row> rows;  // by record number - 1

  static std::string NameOf(int i) {
    // Repeating names so the name index holds runs of equal keys.
    static const char* names[] = {"Adams", "Baker", "Clark", "Dunn", "Evans", "Fox", "Gray", "Hill"};
    // 7 and 8 share no factor, so any eight consecutive values of i give all eight names; i = 0,
    // 1, 2 give Adams, Hill, Gray.
    return names[(i * 7) % 8];
  }

  // IDs are distinct only up to 1009 rows, since the formula repeats after that. Index 1 gets ID
  // 38 and index 28 gets 1036 % 1009 + 1 = 28, so a later slot can sort first.
  NavTable(int count, int32_t pageSize, bool nameDescending = false)
      : NavTableFiles(pageSize, nameDescending) {
    cursor.SetTableName("orders");
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    // IDs in a shuffled order so that index order differs from slot order.
    for (int i = 0; i < count; ++i) Append(int32_t((i * 37) % 1009 + 1), NameOf(i), i * 11 % 97);
    cursor.SetIndexPos(0);
    cursor.RefreshRangeAndFilters();
  }
  ~NavTable() { cursor.CloseCursor(); }

  uint16_t AmountOffset() const { return OrderFields()[1].Offset; }

  void FillRow(uint8_t* rec, const Row& r) const {
    // Clearing first gives the unused tail of a short name a fixed value, so the checksum and keys
    // depend on the row alone. A name longer than the field is cut.
    std::memset(rec, 0, cursorRef->RecordSize());
    std::memcpy(rec + 5, &r.id, 4);
    const auto defs = OrderFields();
    rec[defs[0].Offset] = 1;
    std::memcpy(rec + defs[0].Offset + 1, r.name.data(), std::min<size_t>(r.name.size(), defs[0].DataSize));
    rec[defs[1].Offset] = 1;
    std::memcpy(rec + defs[1].Offset + 1, &r.amount, 4);
  }

  void Append(int32_t id, const std::string& name, int32_t amount) {
    kdb::TKDBCursor& c = *cursorRef;
    kdb::TKDBRecord* record = nullptr;
    c.AllocateRecord(record);
    Row r{record->Number(), id, name, amount, true};
    FillRow(record->Buffer(), r);
    record->SetStatus(0);
    // Readers check each record against its checksum.
    record->SetHash(c.RecordBuffers().CalcRecordHash(record->Buffer()));
    // The keys are computed from this copy because the record has been handed back by the time the
    // indexes are updated.
    std::vector<uint8_t> copy(record->Buffer(), record->Buffer() + c.RecordSize());
    c.PutRecord(record);
    ForEachIndex([&] {
      kdb::TKDBKeyBuffer key{};
      c.GetKeyValues(copy.data(), key.data());
      c.AddKey(key.data(), r.recNo);
    });
    c.TableManager()->DataFile().IncRecordCount();
    // Lookup by record number works only while each append receives number rows.size() + 1.
    rows.push_back(r);
  }

  void Delete(int32_t recNo) {
    kdb::TKDBCursor& c = *cursorRef;
    // The keys to remove are derived from the stored contents, so these are read before the slot
    // is freed.
    std::vector<uint8_t> copy(c.RecordSize());
    c.ReadRecord(recNo, false, true, copy.data(), 0);
    ForEachIndex([&] {
      kdb::TKDBKeyBuffer key{};
      c.GetKeyValues(copy.data(), key.data());
      c.DeleteIndexKey(key.data());
    });
    kdb::TKDBRecord* record = nullptr;
    c.GetRecord(recNo, false, false, record, 0);
    c.AddFreeRecord(record);
    c.PutRecord(record);
    auto& df = c.TableManager()->DataFile();
    df.SetRecordCount(df.RecordCount() - 1);
    rows[size_t(recNo - 1)].live = false;
  }

  // Returns null for a deleted row. recNo must lie between 1 and rows.size(), and a later Append
  // can invalidate the pointer.
  const Row* RowAt(int32_t recNo) const {
    const Row& r = rows[size_t(recNo - 1)];
    return r.live ? &r : nullptr;
  }

 private:
  template <class F>
  void ForEachIndex(F f) {
    // The key calls take no index argument and work on the active index, so it is switched around
    // each call and put back afterwards.
    kdb::TKDBCursor& c = *cursorRef;
    const uint8_t saved = c.IndexPos();
    for (uint8_t p : {uint8_t(0), uint8_t(1)}) {
      c.SetActiveIndex(p);
      f();
    }
    c.SetActiveIndex(saved);
  }
};

}  // namespace kdbtest
