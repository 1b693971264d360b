// Backup files of a database: the round trip of several tables, a backup
// that fails without harming the previous one, a restore that fails without
// harming the tables, and backups whose stored names lead elsewhere.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/lib/kdb_md5.h"
#include "engine/storage/kdb_data_types.h"
#include "engine/storage/kdb_file_registry.h"
#include "tests/engine/cursor/cursor_test_util.h"

using namespace kdb;
namespace fs = std::filesystem;
using Files = std::map<std::string, std::vector<uint8_t>>;

namespace {

struct BackupTest : ::testing::Test {
  kdbtest::Shop shop;        // the data folder with "orders"
  kdbtest::TempDir backups;  // backup files live apart from the tables
  std::vector<std::string> log;

  BackupTest() {
    shop.db->OnLog = [this](const std::string& m) { log.push_back(m); };
  }

  // A table of a code, a name and (withBlob) a memo; count records.
  void MakeTable(const std::string& name, bool withBlob, int count) {
    TKDBCursor::TKDBFieldDefinitionList fields(withBlob ? 3 : 2);
    fields[0].FieldName = "Code";
    fields[0].DataType = kdbInteger;
    fields[1].FieldName = "Name";
    fields[1].DataType = kdbString;
    fields[1].Length = 20;
    if (withBlob) {
      fields[2].FieldName = "Notes";
      fields[2].DataType = kdbBlob;
      fields[2].SubType = kdbSubMemo;
    }
    for (size_t i = 0; i < fields.size(); ++i) fields[i].FieldNum = uint16_t(i + 1);
    TKDBCursor::TKDBIndexDefinitionSlots indexes{};
    TKDBCursor c(*shop.db);
    c.SetTableName(name);
    c.SetExclusive(true);
    c.CreateTable(0, 1, 0, false, "", name, 4096, 512, 0, nullptr, {}, {}, false, fields, 0,
                  indexes, true);
    c.CloseCursor();
    AddRecords(name, count);
  }

  // With `enough`, a shared cursor (every append reaches the file) that
  // stops once it answers true.
  void AddRecords(const std::string& name, int count, int first = 1,
                  const std::function<bool()>& enough = {}) {
    TKDBCursor c(*shop.db);
    c.SetTableName(name);
    c.SetExclusive(!enough);
    c.OpenCursor();
    std::vector<uint8_t> rec(c.RecordSize() + 8);
    for (int32_t code = first; code < first + count; ++code) {
      c.InitRecord(rec.data());
      c.PutField(1, rec.data(), reinterpret_cast<const uint8_t*>(&code));
      const std::string text = name + std::to_string(code);
      c.PutField(2, rec.data(), reinterpret_cast<const uint8_t*>(text.c_str()));
      if (c.FieldCount() > 2) {
        const std::string notes(size_t(code) * 301, char('a' + code % 26));
        c.Blobs().OpenBlob(3, rec.data(), kdbBlobReadWrite, false, false);
        c.Blobs().PutBlob(3, rec.data(), 0, reinterpret_cast<const uint8_t*>(notes.data()),
                          int32_t(notes.size()), false);
      }
      c.AppendRecord(rec.data());
      if (c.FieldCount() > 2) c.Blobs().FreeBlob(3, rec.data(), false, false);
      if (enough && enough()) break;
    }
    c.CloseCursor();
  }

  // Every file of the data folder but the lock file, by name.
  Files Snapshot() const {
    Files files;
    for (const auto& e : fs::directory_iterator(shop.dir.Path()))
      if (e.path().extension() != ".lck")
        files[e.path().filename().string()] = kdbtest::ReadWholeFile(e.path().string());
    return files;
  }

  std::string BackupFile(const std::string& name) const { return backups.File(name); }
  std::vector<std::string> BackupFolder() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(backups.Path()))
      names.push_back(e.path().filename().string());
    return names;
  }
};

// Appends records until the data file's size is an exact multiple of the
// copy chunk, so that its copy ends with a full chunk.
void GrowToChunkMultiple(BackupTest& t, const std::string& name) {
  const std::string path = t.shop.dir.File(name + ".dat");
  t.AddRecords(name, 20000, 1000, [&] { return fs::file_size(path) % 65536 == 0; });
  ASSERT_EQ(fs::file_size(path) % 65536, 0u) << "no exact multiple reached";
}

class BackupRoundTrip : public BackupTest, public ::testing::WithParamInterface<int> {};

TEST_P(BackupRoundTrip, RestoresEveryTableByteForByte) {
  const int compression = GetParam();
  MakeTable("clients", true, 40);
  MakeTable("items", false, 0);
  MakeTable("stock", false, 1);
  GrowToChunkMultiple(*this, "stock");
  AddRecords("orders", 0);
  const Files before = Snapshot();
  ASSERT_EQ(before.at("stock.dat").size() % 65536, 0u);

  const std::string name = BackupFile("shop.kbk");
  ASSERT_TRUE(shop.db->Backup(name, "Tuesday", uint8_t(compression),
                              {"clients", "items", "stock.dat", "orders"}))
      << (log.empty() ? "" : log.back());
  EXPECT_EQ(BackupFolder(), std::vector<std::string>{"shop.kbk"});  // no work file left

  std::string description;
  double when = 0;
  std::vector<std::string> tables;
  ASSERT_TRUE(shop.db->BackupInfo(name, description, when, tables));
  EXPECT_EQ(description, "Tuesday");
  EXPECT_EQ(tables, (std::vector<std::string>{"clients", "items", "stock", "orders"}));
  EXPECT_GT(when, 0);

  // The first copy follows its size: raw bytes, or the compressed-copy marker.
  const auto backup = kdbtest::ReadWholeFile(name);
  const auto& data = before.at("clients.dat");
  const std::string entry = "\x0b" "clients.dat";
  auto at = std::search(backup.begin() + 24, backup.end(), entry.begin(), entry.end());
  ASSERT_NE(at, backup.end());
  const size_t copy = size_t(at - backup.begin()) + entry.size() + 4 + 8;
  EXPECT_EQ(GetLEInt64(&backup[copy - 8]), int64_t(data.size()));
  if (compression == 0)
    EXPECT_TRUE(std::equal(data.begin(), data.end(), backup.begin() + std::ptrdiff_t(copy)));
  else
    EXPECT_EQ(std::memcmp(&backup[copy], CompressedCopyMarker(), 16), 0);

  // Change every table (one of them goes altogether), then restore.
  AddRecords("clients", 5, 100);
  AddRecords("stock", 3, 9000);
  AddRecords("orders", 0);
  fs::remove(shop.dir.File("items.dat"));
  fs::remove(shop.dir.File("items.idx"));
  ASSERT_FALSE(Snapshot() == before);
  ASSERT_TRUE(shop.db->Restore(name, {"clients", "items", "stock", "orders"}))
      << (log.empty() ? "" : log.back());
  EXPECT_TRUE(Snapshot() == before);
}

INSTANTIATE_TEST_SUITE_P(Compression, BackupRoundTrip, ::testing::Values(0, 6));

TEST_F(BackupTest, AFailedBackupLeavesThePreviousBackupOfThatName) {
  MakeTable("clients", true, 10);
  const std::string name = BackupFile("shop.kbk");
  ASSERT_TRUE(shop.db->Backup(name, "good", 0, {"clients", "orders"}));
  const auto good = kdbtest::ReadWholeFile(name);

  // The second table does not exist: the backup fails after writing the first.
  log.clear();
  EXPECT_FALSE(shop.db->Backup(name, "bad", 0, {"clients", "missing"}));
  EXPECT_TRUE(kdbtest::ReadWholeFile(name) == good);
  EXPECT_EQ(BackupFolder(), std::vector<std::string>{"shop.kbk"});
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().rfind("Error during backup of database ", 0), 0u) << log.back();
}

TEST_F(BackupTest, ARestoreThatFailsPartWayLeavesTheTablesAsTheyWere) {
  MakeTable("clients", true, 30);
  const std::string name = BackupFile("shop.kbk");
  ASSERT_TRUE(shop.db->Backup(name, "", 0, {"orders", "clients"}));
  // The backup loses its end: the BLOB copy of the last table is short.
  auto bytes = kdbtest::ReadWholeFile(name);
  bytes.resize(bytes.size() - 100);
  kdbtest::WriteWholeFile(name, bytes);

  AddRecords("orders", 0);
  AddRecords("clients", 4, 200);
  const Files before = Snapshot();
  log.clear();
  EXPECT_FALSE(shop.db->Restore(name, {"orders", "clients"}));
  EXPECT_TRUE(Snapshot() == before);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().rfind("Error during restore of database ", 0), 0u) << log.back();
}

// A backup made by hand: one table entry with the given file names.
std::vector<uint8_t> CraftedBackup(TKDBEngineManager& engine, const std::string& listed,
                                   const std::vector<std::string>& files) {
  std::vector<uint8_t> b(16);
  DigestToBytes(engine.SignatureDigest(), b.data());
  auto int64 = [&](int64_t v) {
    uint8_t x[8];
    PutLEInt64(x, v);
    b.insert(b.end(), x, x + 8);
  };
  auto text = [&](const std::string& s) {
    b.push_back(uint8_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
  };
  int64(44700);
  int64(0);
  text("crafted");
  b.insert(b.end(), {1, 0, 0, 0});
  text(listed);
  for (size_t i = 0; i < files.size(); ++i) {
    text(files[i]);
    if (i == 0) b.insert(b.end(), {uint8_t(files.size() > 2 ? 1 : 0), 0, 0, 0});
    int64(4);
    b.insert(b.end(), {'e', 'v', 'i', 'l'});
  }
  return b;
}

TEST_F(BackupTest, StoredNamesOutsideTheTableAreRefusedAndNothingIsWritten) {
  struct Case {
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {{"evil.dat", "../evil.idx"}},
      {{"evil.dat", "..\\evil.idx"}},
      {{"evil.dat", "evil.idx", "../../evil.blb"}},
      {{"evil.dat", "orders.idx"}},           // another table's file
      {{"evil.dat", "evil.dat"}},             // the wrong extension
      {{"evil.dat", "evil.idx", "/tmp/evil.blb"}},
      {{"evil.dat", "sub:evil.idx"}},
  };
  // The folder above the data folder is shared: what counts is that no file
  // of these names appears there.
  const fs::path outside = fs::path(shop.dir.Path()).parent_path();
  ASSERT_FALSE(fs::exists(outside / "evil.idx") || fs::exists(outside / "evil.blb") ||
               fs::exists(outside / "evil.dat"));
  const Files before = Snapshot();
  for (const auto& c : cases) {
    const std::string name = BackupFile("crafted.kbk");
    kdbtest::WriteWholeFile(name, CraftedBackup(shop.engine, "evil", c.files));
    log.clear();
    EXPECT_FALSE(shop.db->Restore(name, {"evil"})) << c.files.back();
    EXPECT_TRUE(Snapshot() == before) << c.files.back();
    EXPECT_FALSE(fs::exists(outside / "evil.idx"));
    EXPECT_FALSE(fs::exists(outside / "evil.blb"));
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("12036"), std::string::npos) << log.back();
  }
  // A data file name with a path never matches a listed table: passed over.
  const std::string name = BackupFile("crafted.kbk");
  kdbtest::WriteWholeFile(name, CraftedBackup(shop.engine, "evil", {"../evil.dat", "evil.idx"}));
  EXPECT_TRUE(shop.db->Restore(name, {"evil", "../evil"}));
  EXPECT_TRUE(Snapshot() == before);
  EXPECT_FALSE(fs::exists(outside / "evil.dat"));
}

TEST_F(BackupTest, AFileWithoutTheSignatureIsNoBackup) {
  const std::string name = BackupFile("zero.kbk");
  kdbtest::WriteWholeFile(name, std::vector<uint8_t>(64, 0));
  std::string description = "kept";
  double when = 0;
  std::vector<std::string> tables{"x"};
  EXPECT_FALSE(shop.db->BackupInfo(name, description, when, tables));
  EXPECT_TRUE(tables.empty());
  EXPECT_FALSE(shop.db->Restore(name, {"orders"}));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().rfind("Error during restore of database ", 0), 0u);
  EXPECT_NE(log.back().find("12036"), std::string::npos) << log.back();
}

TEST_F(BackupTest, ARestoreOfTablesTheBackupLacksWritesNothing) {
  const std::string name = BackupFile("shop.kbk");
  ASSERT_TRUE(shop.db->Backup(name, "", 6, {"orders"}));
  AddRecords("orders", 0);
  const Files before = Snapshot();
  fs::remove(shop.dir.File("orders.dat"));
  fs::remove(shop.dir.File("orders.idx"));
  const Files without = Snapshot();
  EXPECT_TRUE(shop.db->Restore(name, {"clients"}));
  EXPECT_TRUE(Snapshot() == without);
  EXPECT_TRUE(shop.db->Restore(name, {"ORDERS"}));
  EXPECT_TRUE(Snapshot() == before);
}

}  // namespace
