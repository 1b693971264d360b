// Record changes through the cursor: appends, updates and deletes keep every
// index in step with the records, unique keys hold, failed changes leave the
// table as it was so that a retry runs once, and two processes editing the
// same record neither lose nor double a change.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "blob_census_util.h"
#include "cursor_test_util.h"
#include "engine/lib/kdb_errors.h"
#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_keys.h"
#include "engine/cursor/kdb_record_buffer.h"

using namespace kdb;

namespace {

// "tickets": Name (string 10, unique index "ByName"), Amount (required
// integer, index "ByAmount" that is not unique), and the automatic primary
// index on the record ID.
std::vector<TKDBFieldDefinition> TicketFields() {
  auto defs = kdbtest::OrderFields();
  defs[1].Required = true;
  return defs;
}

void CreateTickets(TKDBDatabaseManager& db) { kdbtest::CreateTickets(db, TicketFields()); }

std::vector<uint8_t> Ticket(TKDBCursor& c, const std::string& name, int32_t amount) {
  std::vector<uint8_t> rec(c.RecordSize());
  c.InitRecord(rec.data());
  c.PutField(1, rec.data(), reinterpret_cast<const uint8_t*>(name.c_str()));
  uint8_t value[4];
  PutLEInt32(value, amount);
  c.PutField(2, rec.data(), value);
  return rec;
}

std::string NameOf(TKDBCursor& c, const uint8_t* rec) {
  char name[16] = {};
  bool blank = false;
  c.GetField(1, rec, reinterpret_cast<uint8_t*>(name), blank);
  return blank ? std::string() : std::string(name);
}

int32_t AmountOf(TKDBCursor& c, const uint8_t* rec) {
  uint8_t value[4] = {};
  bool blank = false;
  c.GetField(2, rec, value, blank);
  return GetLEInt32(value);
}

// The live records by number: name and amount.
std::map<int32_t, std::pair<std::string, int32_t>> LiveRecords(TKDBCursor& c) {
  std::map<int32_t, std::pair<std::string, int32_t>> live;
  std::vector<uint8_t> rec(c.RecordSize());
  c.TryReadLockTable();  // sees what other processes wrote
  for (int32_t n = 1; n <= c.PhysicalRecordsUsed(); ++n) {
    EXPECT_TRUE(c.ReadRecord(n, false, true, rec.data()));
    if (GetRecordStatus(rec.data()) == kdbRecordLive)
      live[n] = {NameOf(c, rec.data()), AmountOf(c, rec.data())};
  }
  c.ReadUnlockTable();
  return live;
}

// Every index holds exactly one key per live record, pointing at it.
void ExpectIndexesConsistent(TKDBCursor& c) {
  const uint8_t saved = c.IndexPos();
  std::vector<uint8_t> rec(c.RecordSize());
  c.TryReadLockTable();
  int32_t liveCount = 0;
  for (uint8_t pos = 0; pos <= 2; ++pos) {
    c.SetActiveIndex(pos);
    liveCount = 0;
    for (int32_t n = 1; n <= c.PhysicalRecordsUsed(); ++n) {
      ASSERT_TRUE(c.ReadRecord(n, false, true, rec.data()));
      if (GetRecordStatus(rec.data()) != kdbRecordLive) continue;
      ++liveCount;
      TKDBKeyBuffer key{};
      GetKeyValues(c.KeyLayout(), rec.data(), key.data());
      EXPECT_TRUE(c.VerifyIndexKey(key.data(), n)) << "index " << int(pos) << " record " << n;
    }
    if (liveCount > 0)
      EXPECT_TRUE(c.VerifyIndexPage(c.GetRootPageNumber(), nullptr, liveCount))
          << "index " << int(pos);
    else
      EXPECT_EQ(c.GetRootPageNumber(), 0) << "index " << int(pos);
  }
  c.ReadUnlockTable();
  EXPECT_EQ(c.TotalRecordCount(), liveCount);
  c.SetActiveIndex(saved);
}

struct TicketShop {
  kdbtest::Shop shop;
  TKDBCursor cursor{*shop.db};
  explicit TicketShop(bool exclusive = false) {
    CreateTickets(*shop.db);
    cursor.SetTableName("tickets");
    cursor.SetExclusive(exclusive);
    cursor.OpenCursor();
  }
  void Append(const std::string& name, int32_t amount) {
    auto rec = Ticket(cursor, name, amount);
    cursor.AppendRecord(rec.data());
  }
  void Modify(int32_t n, const std::string& name, int32_t amount) {
    cursor.LoadRecordForEdit(n, true);
    auto rec = Ticket(cursor, name, amount);
    std::memcpy(rec.data(), cursor.CurrentRecordBuffer(), kRecordHeaderSize);
    cursor.ModifyRecord(rec.data());
  }
  void Delete(int32_t n) {
    cursor.LoadRecordForEdit(n, false);
    std::vector<uint8_t> rec(cursor.CurrentRecordBuffer(),
                             cursor.CurrentRecordBuffer() + cursor.RecordSize());
    cursor.DeleteRecord(rec.data());
  }
};

class CursorChanges : public ::testing::TestWithParam<bool> {};

TEST_P(CursorChanges, AppendModifyDeleteKeepEveryIndexConsistent) {
  const bool exclusive = GetParam();
  std::map<int32_t, std::pair<std::string, int32_t>> model;
  {
    TicketShop t(exclusive);
    for (int i = 1; i <= 60; ++i) {
      const std::string name = "N" + std::to_string(100 + i);
      t.Append(name, i % 7);
      model[i] = {name, i % 7};
    }
    ExpectIndexesConsistent(t.cursor);
    for (int i = 2; i <= 60; i += 3) {
      const std::string name = "M" + std::to_string(100 + i);
      t.Modify(i, name, i % 5 + 10);
      model[i] = {name, i % 5 + 10};
    }
    t.Modify(1, "N101", 99);  // no key of ByName changes
    model[1].second = 99;
    ExpectIndexesConsistent(t.cursor);
    for (int i = 5; i <= 60; i += 4) {
      t.Delete(i);
      model.erase(i);
    }
    ExpectIndexesConsistent(t.cursor);
    // Freed slots are taken again by new records.
    t.Append("Z1", 1);
    t.Append("Z2", 2);
    model[57] = {"Z1", 1};
    model[53] = {"Z2", 2};
    EXPECT_EQ(LiveRecords(t.cursor), model);
    ExpectIndexesConsistent(t.cursor);
    t.cursor.CloseCursor();
    // Everything reached the files.
    t.cursor.OpenCursor();
    EXPECT_EQ(LiveRecords(t.cursor), model);
    ExpectIndexesConsistent(t.cursor);
  }
}

INSTANTIATE_TEST_SUITE_P(SharedAndExclusive, CursorChanges, ::testing::Bool());

TEST(CursorChange, RecordIDsAndHashesAreGivenOnAppend) {
  TicketShop t;
  t.Append("A", 1);
  t.Append("B", 2);
  const auto* rec = t.cursor.CurrentRecordBuffer();
  EXPECT_EQ(GetRecordID(rec), 2);
  const TMD5Digest stored = GetRecordHash(rec), computed = t.cursor.RecordBuffers().CalcRecordHash(rec);
  EXPECT_EQ(std::memcmp(&stored, &computed, sizeof stored), 0);
  EXPECT_EQ(t.cursor.CurRecordNumber(), 2);
}

// A change that fails before or in the middle of its writes leaves count,
// keys and records as they were; the error event's retry then runs once.
TEST(CursorChange, DuplicateKeyAndValidityFailuresLeaveTheTableAsItWas) {
  TicketShop t;
  t.Append("Alpha", 1);
  t.Append("Beta", 2);
  const auto before = LiveRecords(t.cursor);

  auto dup = Ticket(t.cursor, "Alpha", 3);
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { t.cursor.AppendRecord(dup.data()); }), kErrKeyViolation);
  auto blankAmount = Ticket(t.cursor, "Gamma", 3);
  t.cursor.PutField(2, blankAmount.data(), nullptr);
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { t.cursor.AppendRecord(blankAmount.data()); }), 9732);
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { t.Modify(2, "Alpha", 5); }), kErrKeyViolation);
  t.cursor.CancelRecord();
  EXPECT_EQ(LiveRecords(t.cursor), before);
  ExpectIndexesConsistent(t.cursor);

  // Retry after 9729: the event mends the caller's buffer and asks again.
  int beforeTriggers = 0, errors = 0;
  t.shop.engine.OnTrigger = [&](uint8_t type, auto*, auto*, auto*, int32_t, uint8_t*, uint8_t*) {
    if (type == kTriggerBeforeInsert) ++beforeTriggers;
  };
  t.shop.engine.OnError = [&](uint8_t type, auto*, auto*, TKDBCursor* c, int32_t recordNumber,
                              uint8_t* buffer, const std::exception&, uint8_t& response) {
    EXPECT_EQ(type, kErrorTypeInsert);
    EXPECT_EQ(recordNumber, -1);
    ++errors;
    c->PutField(1, buffer, reinterpret_cast<const uint8_t*>("Delta"));
    response = kErrorResponseRetry;
  };
  t.cursor.AppendRecord(dup.data());
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(beforeTriggers, 2);
  auto after = LiveRecords(t.cursor);
  EXPECT_EQ(after.size(), 3u);
  EXPECT_EQ(after[3], (std::pair<std::string, int32_t>{"Delta", 3}));
  EXPECT_EQ(GetRecordID(t.cursor.CurrentRecordBuffer()), 3);  // the failed try took no ID
  ExpectIndexesConsistent(t.cursor);
}

// A key missing from one index makes the change fail after it has already
// rewritten the record and other indexes; all of that must be undone.
TEST(CursorChange, FailureInTheMiddleOfAChangeIsUndoneAndARetryRunsOnce) {
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    TicketShop t(exclusive);
    for (int i = 1; i <= 5; ++i) t.Append("T" + std::to_string(i), i);
    const auto before = LiveRecords(t.cursor);
    // Take record 3's key out of ByAmount, as a damaged index would have it.
    std::vector<uint8_t> rec(t.cursor.RecordSize());
    ASSERT_TRUE(t.cursor.ReadRecord(3, false, true, rec.data()));
    TKDBKeyBuffer amountKey{};
    auto dropKey = [&](TKDBCursor& c) {
      c.WriteLockTable();
      c.SetActiveIndex(2);
      amountKey.fill(0);
      GetKeyValues(c.KeyLayout(), rec.data(), amountKey.data());
      c.DeleteIndexKey(amountKey.data());
      c.FlushBuffers(true, false, true, true, false);
      c.WriteUnlockTable();
    };
    auto restoreKey = [&](TKDBCursor& c) {
      c.WriteLockTable();
      c.SetActiveIndex(2);
      c.InsertIndexKey(amountKey.data(), 3);
      c.FlushBuffers(true, false, true, true, false);
      c.WriteUnlockTable();
    };

    // Update: ByName and the record change first, then ByAmount fails.
    dropKey(t.cursor);
    EXPECT_EQ(kdbtest::EngineCodeOf([&] { t.Modify(3, "Changed", 30); }), kErrIndexCorrupt);
    t.cursor.CancelRecord();
    EXPECT_EQ(LiveRecords(t.cursor), before);
    TKDBKeyBuffer oldName{};
    t.cursor.SetActiveIndex(1);
    GetKeyValues(t.cursor.KeyLayout(), rec.data(), oldName.data());
    EXPECT_TRUE(t.cursor.VerifyIndexKey(oldName.data(), 3));

    // Delete: the primary and ByName keys go first, then ByAmount fails;
    // the event repairs the index and asks again, and the delete runs once.
    int errors = 0;
    t.shop.engine.OnError = [&](uint8_t type, auto*, auto*, TKDBCursor* c, int32_t recordNumber,
                                uint8_t*, const std::exception&, uint8_t& response) {
      EXPECT_EQ(type, kErrorTypeDelete);
      EXPECT_EQ(recordNumber, 3);
      EXPECT_EQ(c->TotalRecordCount(), 5);
      ++errors;
      restoreKey(*c);
      response = kErrorResponseRetry;
    };
    t.Delete(3);
    t.shop.engine.OnError = nullptr;
    EXPECT_EQ(errors, 1);
    auto expected = before;
    expected.erase(3);
    EXPECT_EQ(LiveRecords(t.cursor), expected);
    ExpectIndexesConsistent(t.cursor);
  }
}

TEST(CursorChange, FieldWritesTrimCaseAndNormalise) {
  TicketShop t;
  auto rec = Ticket(t.cursor, "Ab  ", 1);
  EXPECT_EQ(NameOf(t.cursor, rec.data()), "Ab");
  t.cursor.PutField(1, rec.data(), reinterpret_cast<const uint8_t*>("    "));
  bool blank = false;
  t.cursor.GetField(1, rec.data(), nullptr, blank);
  EXPECT_TRUE(blank);
  t.cursor.PutField(1, rec.data(), reinterpret_cast<const uint8_t*>("ABCDEFGHIJKLMNOP"));
  EXPECT_EQ(NameOf(t.cursor, rec.data()), "ABCDEFGHIJ");  // at most the field's length
  t.cursor.PutField(2, rec.data(), nullptr);
  t.cursor.GetField(2, rec.data(), nullptr, blank);
  EXPECT_TRUE(blank);
  for (uint16_t bad : {uint16_t(0), uint16_t(3)})
    EXPECT_EQ(kdbtest::EngineCodeOf([&] { t.cursor.GetField(bad, rec.data(), nullptr, blank); }),
              kErrInvalidField);
}

TEST(CursorChange, ReadOnlyCursorRefusesChanges) {
  kdbtest::Shop shop;
  CreateTickets(*shop.db);
  TKDBCursor c{*shop.db};
  c.SetTableName("tickets");
  c.SetReadOnly(true);
  c.OpenCursor();
  auto rec = Ticket(c, "A", 1);
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { c.AppendRecord(rec.data()); }), kErrAccessDenied);
  EXPECT_EQ(c.TotalRecordCount(), 0);
}

// After a change the cursor stands where the caller expects it: on the new
// or changed record, and after a delete on the record that followed.
TEST(CursorChange, ChangesLeaveTheCursorOnTheirRecordInIndexOrder) {
  TicketShop t;
  t.cursor.SetIndexName("ByName");
  for (const char* name : {"Delta", "Alpha", "Charlie"}) t.Append(name, 1);
  std::vector<uint8_t> rec(t.cursor.RecordSize());
  ASSERT_EQ(t.cursor.GetCurrentRecord(rec.data()), 0);
  EXPECT_EQ(NameOf(t.cursor, rec.data()), "Charlie");
  EXPECT_EQ(t.cursor.RecordNumber(), 2);  // Alpha, Charlie, Delta

  t.Delete(3);  // Charlie
  ASSERT_EQ(t.cursor.GetCurrentRecord(rec.data()), 0);
  EXPECT_EQ(NameOf(t.cursor, rec.data()), "Delta");

  t.Modify(2, "Bravo", 1);  // Alpha becomes Bravo
  ASSERT_EQ(t.cursor.GetCurrentRecord(rec.data()), 0);
  EXPECT_EQ(NameOf(t.cursor, rec.data()), "Bravo");

  // The edit as a dataset runs it: the current record read with its lock,
  // changed and posted; the lock ends with the post.
  ASSERT_EQ(t.cursor.GetCurrentRecord(rec.data(), true), 0);
  EXPECT_TRUE(t.cursor.RecordIsLocked());
  t.cursor.PutField(1, rec.data(), reinterpret_cast<const uint8_t*>("Bravo2"));
  t.cursor.ModifyRecord(rec.data());
  EXPECT_FALSE(t.cursor.RecordIsLocked());
  ASSERT_EQ(t.cursor.GetCurrentRecord(rec.data()), 0);
  EXPECT_EQ(NameOf(t.cursor, rec.data()), "Bravo2");
  EXPECT_EQ(LiveRecords(t.cursor).size(), 2u);
  t.Modify(2, "Bravo", 1);

  // This cursor follows another one to the record it stands on.
  TKDBCursor other{*t.shop.db};
  other.SetTableName("tickets");
  other.OpenCursor();
  other.SetIndexName("ByName");
  other.SetToBegin();
  ASSERT_EQ(other.GetNextRecord(rec.data()), 0);
  EXPECT_EQ(NameOf(other, rec.data()), "Bravo");
  ASSERT_EQ(other.GetNextRecord(rec.data()), 0);  // Delta
  t.cursor.SetToCursor(other);
  ASSERT_EQ(t.cursor.GetCurrentRecord(rec.data()), 0);
  EXPECT_EQ(NameOf(t.cursor, rec.data()), "Delta");
  t.Delete(1);  // Delta goes; the other cursor can no longer follow there
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { t.cursor.SetToCursor(other); }), kErrRecordNotFound);
}

// The words of an indexed text field follow its record through the changes.
TEST(CursorChange, FullTextWordsFollowTheirRecord) {
  kdbtest::Shop shop;
  auto defs = DefaultIndexDefinitions();
  defs[31].KeyFieldCount = 1;
  defs[31].KeyFields[0] = 1;
  auto* tm = shop.db->CreateTable("words", 0, 1, 0, false, "", "", 4096, 512, -1,
                                  kdbtest::OrderFields(), 0, defs, false, false, false);
  shop.db->CloseTable(tm, true, false, false, false);
  TKDBCursor c{*shop.db};
  c.SetTableName("words");
  c.OpenCursor();
  auto append = [&](const std::string& name) {
    auto rec = Ticket(c, name, 1);
    c.AppendRecord(rec.data());
  };
  append("red cap");
  append("blue cap");
  // (every name stays within the field's 10 characters)
  auto has = [&](const std::string& word, int32_t recordID, int32_t) {
    TKDBKeyBuffer key{};
    key[0] = 1;
    WordToKey(1, key.data() + 1);
    std::memcpy(key.data() + 3, word.data(), word.size());
    IntegerToKey(recordID, key.data() + 64);
    c.SetActiveIndex(kTextIndexPos);
    const bool found = c.FindIndexKey(key.data());
    c.SetActiveIndex(0);
    return found;
  };
  EXPECT_TRUE(has("RED", 1, 1));
  EXPECT_TRUE(has("CAP", 1, 1));
  EXPECT_TRUE(has("CAP", 2, 2));

  c.LoadRecordForEdit(1, true);
  auto rec = Ticket(c, "green cap", 1);
  std::memcpy(rec.data(), c.CurrentRecordBuffer(), kRecordHeaderSize);
  c.ModifyRecord(rec.data());
  EXPECT_FALSE(has("RED", 1, 1));
  EXPECT_TRUE(has("GREEN", 1, 1));
  EXPECT_TRUE(has("CAP", 1, 1));
  EXPECT_TRUE(has("CAP", 2, 2));
  EXPECT_TRUE(has("BLUE", 2, 2));

  c.LoadRecordForEdit(2, false);
  std::vector<uint8_t> gone(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize());
  c.DeleteRecord(gone.data());
  EXPECT_FALSE(has("BLUE", 2, 2));
  EXPECT_FALSE(has("CAP", 2, 2));
  EXPECT_TRUE(has("CAP", 1, 1));
}

TEST(CursorChange, AutoIncrementValuesAndStaleDeletes) {
  kdbtest::Shop shop;
  auto fields = kdbtest::OrderFields();
  fields[1].SubType = kdbSubAutoInc;
  auto* tm = shop.db->CreateTable("counted", 0, 1, 0, false, "", "", 4096, 512, -1, fields, 0,
                                  DefaultIndexDefinitions(), false, false, false);
  shop.db->CloseTable(tm, true, false, false, false);
  TKDBCursor c{*shop.db};
  c.SetTableName("counted");
  c.OpenCursor();
  auto append = [&](const char* name, const uint8_t* amount, bool skipAutoInc) {
    std::vector<uint8_t> rec(c.RecordSize());
    c.InitRecord(rec.data());
    c.PutField(1, rec.data(), reinterpret_cast<const uint8_t*>(name));
    c.PutField(2, rec.data(), amount);
    c.AppendRecord(rec.data(), true, true, false, skipAutoInc);
    return AmountOf(c, c.CurrentRecordBuffer());
  };
  const int32_t base = c.LastAutoIncID();
  EXPECT_EQ(append("a", nullptr, false), base + 1);
  EXPECT_EQ(append("b", nullptr, false), base + 2);
  uint8_t fifty[4];
  PutLEInt32(fifty, 50);
  EXPECT_EQ(append("c", fifty, true), 50);  // kept, and the counter follows it
  EXPECT_EQ(c.LastAutoIncID(), 50);
  EXPECT_EQ(append("d", nullptr, false), 51);

  // A delete with a copy older than the stored record: 8708, nothing
  // deleted, and the record is left unlocked.
  c.LoadRecordForEdit(1, false);
  std::vector<uint8_t> stale(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize());
  c.LoadRecordForEdit(1, true);
  std::vector<uint8_t> rec(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize());
  c.PutField(1, rec.data(), reinterpret_cast<const uint8_t*>("a2"));
  c.ModifyRecord(rec.data());
  c.LoadRecordForEdit(1, false);
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { c.DeleteRecord(stale.data()); }), kErrRecordChanged);
  EXPECT_FALSE(c.RecordIsLocked());
  EXPECT_EQ(c.TotalRecordCount(), 4);
}

// ---- BLOBs written with their record ----

std::vector<uint8_t> ChangePattern(size_t n, int seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t((i * 13 + size_t(seed) * 5 + i / 300) & 0xFF);
  return v;
}

std::vector<uint8_t> BlobOf(TKDBCursor& c, int32_t recordNum) {
  c.LoadRecordForEdit(recordNum, false);
  std::vector<uint8_t> rec(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize());
  auto& blobs = c.Blobs();
  const int32_t size = blobs.OpenBlob(2, rec.data(), kdbBlobRead, false, false);
  std::vector<uint8_t> value(static_cast<size_t>(size));
  if (size > 0) {
    EXPECT_EQ(blobs.GetBlob(2, rec.data(), 0, value.data(), size, false), size);
  }
  blobs.FreeBlob(2, rec.data(), false, false);
  c.CancelRecord();
  return value;
}

// "notes": Name (string 10) and Notes (a BLOB) in 512-byte blocks (494
// data bytes each), opened on the given cursor.
struct NotesTable {
  kdbtest::Shop shop;
  TKDBCursor c{*shop.db};
  explicit NotesTable(bool exclusive = false) {
    auto fields = kdbtest::OrderFields();
    fields[1].FieldName = "Notes";
    fields[1].DataType = kdbBlob;
    SetFieldDataSize(fields[1]);
    auto* tm = shop.db->CreateTable("notes", 0, 1, 0, false, "", "", 4096, 512, -1, fields, 0,
                                    DefaultIndexDefinitions(), false, false, false);
    shop.db->CloseTable(tm, true, false, false, false);
    c.SetTableName("notes");
    c.SetExclusive(exclusive);
    c.OpenCursor();
  }
  // A new record; an empty value leaves its BLOB unopened (null). Answers
  // the record's number.
  int32_t Append(const std::string& name, const std::vector<uint8_t>& value) {
    std::vector<uint8_t> rec(c.RecordSize());
    c.InitRecord(rec.data());
    c.PutField(1, rec.data(), reinterpret_cast<const uint8_t*>(name.c_str()));
    if (!value.empty()) {
      c.Blobs().OpenBlob(2, rec.data(), kdbBlobReadWrite, false, false);
      c.Blobs().PutBlob(2, rec.data(), 0, value.data(), int32_t(value.size()), false);
    }
    c.AppendRecord(rec.data());
    if (!value.empty()) c.Blobs().FreeBlob(2, rec.data(), false, false);  // as a dataset ends it
    return c.CurRecordNumber();
  }
  void Delete(int32_t n) {
    c.LoadRecordForEdit(n, false);
    std::vector<uint8_t> gone(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize());
    c.DeleteRecord(gone.data());
  }
};

TEST(CursorChange, BlobsAreWrittenWithTheirRecordAndKeptWithItsSlot) {
  NotesTable t;
  TKDBCursor& c = t.c;
  const auto first = ChangePattern(5000, 1), second = ChangePattern(700, 2), third = ChangePattern(90, 3);
  t.Append("One", first);
  t.Append("Two", second);
  EXPECT_EQ(c.Blobs().OpenBlobCount(), 0);
  c.CloseCursor();
  c.OpenCursor();
  EXPECT_EQ(BlobOf(c, 1), first);
  EXPECT_EQ(BlobOf(c, 2), second);

  // A new value replaces the old one; the other record keeps its own.
  c.LoadRecordForEdit(1, true);
  std::vector<uint8_t> rec(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize());
  c.Blobs().OpenBlob(2, rec.data(), kdbBlobReadWrite, false, false);
  c.Blobs().PutBlob(2, rec.data(), 0, third.data(), int32_t(third.size()), false);
  c.Blobs().TruncateBlob(2, rec.data(), int32_t(third.size()), false);
  c.ModifyRecord(rec.data());
  c.Blobs().FreeBlob(2, rec.data(), false, false);
  c.CloseCursor();
  c.OpenCursor();
  EXPECT_EQ(BlobOf(c, 1), third);
  EXPECT_EQ(BlobOf(c, 2), second);

  // A deleted record's chain stays, emptied, with its slot for the record
  // that takes the slot next.
  EXPECT_EQ(c.Blobs().OpenBlobCount(), 0);
  t.Delete(2);
  EXPECT_EQ(c.TotalRecordCount(), 1);
  EXPECT_EQ(BlobOf(c, 1), third);
  const auto census = kdbtest::TakeBlobCensus(c);
  EXPECT_TRUE(census.Faults.empty()) << census.Text();
  EXPECT_EQ(census.Deleted, 2) << census.Text();  // 700 bytes took two blocks
}

// Rounds of deleting a record and appending one (values of up to the same
// size, some null) reuse the chains of the freed slots: the BLOB file does
// not grow, every block stays in a live record's chain or on the free list,
// and every value reads back.
TEST(CursorChange, DeleteAndAppendRoundsReuseTheFreedSlotsBlobBlocks) {
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    NotesTable t(exclusive);
    std::map<int32_t, std::vector<uint8_t>> model;
    for (int i = 1; i <= 4; ++i) model[t.Append("R" + std::to_string(i), ChangePattern(5000, i))] = ChangePattern(5000, i);
    const int64_t size = t.c.BlobFileSize();
    ASSERT_GT(size, 4 * 10 * 512);  // 11 blocks per value

    const size_t sizes[] = {5000, 1200, 0, 4999, 3000};
    for (int round = 0; round < 25; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      auto victim = model.begin();
      std::advance(victim, (round * 3) % model.size());
      const int32_t n = victim->first;
      t.Delete(n);
      model.erase(victim);
      const auto value = ChangePattern(sizes[round % 5], 10 + round);
      ASSERT_EQ(t.Append("S" + std::to_string(round), value), n);  // the freed slot
      model[n] = value;
      EXPECT_EQ(t.c.BlobFileSize(), size);
      const auto census = kdbtest::TakeBlobCensus(t.c);
      EXPECT_TRUE(census.Faults.empty()) << census.Text();
      EXPECT_EQ(census.Live + census.Free, census.Blocks) << census.Text();
    }
    t.c.CloseCursor();
    EXPECT_EQ(int64_t(std::filesystem::file_size(t.shop.dir.File("notes.blb"))), size);
    t.c.OpenCursor();
    for (const auto& [n, value] : model) EXPECT_EQ(BlobOf(t.c, n), value) << "record " << n;
  }
}

// The triggers get the record as it was (the old record buffer); a trigger
// that opens its BLOB there and leaves it open does not keep it past the
// change, whether the change stands or fails afterwards.
TEST(CursorChange, BlobsLeftOpenOnTheOldRecordEndWithTheChange) {
  struct Case {
    const char* name;
    bool remove;      // a delete, else an update
    bool afterFails;  // the after-trigger raises
  };
  const Case cases[] = {{"update", false, false}, {"failed update", false, true},
                        {"delete", true, false},  {"failed delete", true, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    NotesTable t;
    const auto value = ChangePattern(1500, 4);
    t.Append("Old", value);
    std::vector<uint8_t> seen;
    t.shop.engine.OnTrigger = [&](uint8_t type, auto*, auto*, TKDBCursor* c, int32_t, uint8_t*,
                                  uint8_t* oldRecord) {
      if (type == kTriggerBeforeUpdate || type == kTriggerBeforeDelete) {
        const int32_t size = c->Blobs().OpenBlob(2, oldRecord, kdbBlobRead, false, false);
        seen.resize(size_t(size));
        c->Blobs().GetBlob(2, oldRecord, 0, seen.data(), size, false);
      }
      if ((type == kTriggerAfterUpdate || type == kTriggerAfterDelete) && k.afterFails)
        throw std::runtime_error("refused by the trigger");
    };
    t.c.LoadRecordForEdit(1, !k.remove);
    std::vector<uint8_t> rec(t.c.CurrentRecordBuffer(), t.c.CurrentRecordBuffer() + t.c.RecordSize());
    auto change = [&] {
      if (k.remove) {
        t.c.DeleteRecord(rec.data());
      } else {
        t.c.PutField(1, rec.data(), reinterpret_cast<const uint8_t*>("New"));
        t.c.ModifyRecord(rec.data());
      }
    };
    if (k.afterFails)
      EXPECT_THROW(change(), std::runtime_error);
    else
      change();
    EXPECT_EQ(seen, value);
    EXPECT_EQ(t.c.Blobs().OpenBlobCount(), 0);
  }
}

// ---- two processes on one record ----

// The other workstation: this binary again, with a session and a shared
// cursor on "tickets" in the given folder. One command per line:
//   protocol optimistic|pessimistic   edit <n> <lock 0|1>   post <name>
//   cancel
// each answered "ok" or "fail <code>".
void RunEditor(const std::string& folder) {
  TKDBEngineManager engine;
  engine.Initialize("kdb.lck");
  engine.ReadLockTimeout = 0;
  engine.WriteLockTimeout = 0;
  engine.TransLockTimeout = 0;
  auto session = std::make_unique<TKDBSessionManager>(engine);
  session->SetLockRetries(2);
  session->SetLockWait(10);
  auto* db = session->OpenDatabase("shop", folder, false);
  auto c = std::make_unique<TKDBCursor>(*db);
  c->SetTableName("tickets");
  c->OpenCursor();
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream cmd(line);
    std::string verb;
    cmd >> verb;
    int code = kdbtest::EngineCodeOf([&] {
      if (verb == "protocol") {
        std::string p;
        cmd >> p;
        session->SetLockProtocol(p == "optimistic" ? lpOptimistic : lpPessimistic);
      } else if (verb == "edit") {
        int32_t n;
        int lock;
        cmd >> n >> lock;
        c->LoadRecordForEdit(n, lock != 0);
      } else if (verb == "post") {
        std::string name;
        cmd >> name;
        std::vector<uint8_t> rec(c->CurrentRecordBuffer(), c->CurrentRecordBuffer() + c->RecordSize());
        c->PutField(1, rec.data(), reinterpret_cast<const uint8_t*>(name.c_str()));
        c->ModifyRecord(rec.data());
      } else if (verb == "cancel") {
        c->CancelRecord();
      }
    });
    std::cout << (code ? "fail " + std::to_string(code) : std::string("ok")) << std::endl;
  }
  c.reset();
  session.reset();
}

struct EditorDispatch {
  EditorDispatch() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    const std::string flag("--kdb-cursor-editor\0", 20);
    const auto at = all.find(flag);
    if (at == std::string::npos) return;
    const std::string folder = all.substr(at + flag.size()).c_str();
    RunEditor(folder);
    std::cout.flush();
    ::_exit(0);
  }
} editorDispatch;

// The other workstation: this binary again, editing the folder's table.
class Editor : public kdbtest::ScriptedChild {
 public:
  explicit Editor(const std::string& folder) : ScriptedChild("--kdb-cursor-editor", folder) {}
};

TEST(CursorChange, TwoProcessesEditingOneRecordLoseAndDoubleNothing) {
  TicketShop t;
  t.Append("Alpha", 1);
  t.Append("Other", 2);
  Editor other(t.shop.dir.Path());

  // This session holds record 1 from the start of its edit.
  t.cursor.LoadRecordForEdit(1, true);
  EXPECT_EQ(other.Command("edit 1 1"), "fail 10258");
  EXPECT_EQ(other.Command("protocol optimistic"), "ok");
  EXPECT_EQ(other.Command("edit 1 0"), "ok");
  EXPECT_EQ(other.Command("post Beta"), "fail 10258");

  auto rec = Ticket(t.cursor, "Gamma", 1);
  std::memcpy(rec.data(), t.cursor.CurrentRecordBuffer(), kRecordHeaderSize);
  t.cursor.ModifyRecord(rec.data());
  EXPECT_FALSE(t.cursor.RecordIsLocked());

  // The other's copy is stale now.
  EXPECT_EQ(other.Command("post Beta"), "fail 8708");
  EXPECT_EQ(other.Command("cancel"), "ok");
  auto live = LiveRecords(t.cursor);
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(live[1].first, "Gamma");

  // Read afresh, its change goes through and is seen here.
  EXPECT_EQ(other.Command("edit 1 0"), "ok");
  EXPECT_EQ(other.Command("post Delta"), "ok");
  live = LiveRecords(t.cursor);
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(live[1].first, "Delta");
  EXPECT_EQ(live[2].first, "Other");
  ExpectIndexesConsistent(t.cursor);
}

}  // namespace
