// The BLOB file of a table as its table manager keeps it: created with the
// table, values that survive a close and reopen, a rollback that drops the
// blocks of a transaction, and another session that notices new blocks
// through the data header's stamp.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/lib/kdb_errors.h"
#include "engine/cursor/kdb_blob_buffer.h"
#include "lock_file_child.h"

namespace {

using kdb::TKDBBlock;
using kdb::TKDBTableManager;
using kdbtest::DataDir;
using kdbtest::TestEngine;

constexpr uint16_t kPicture = 2;

std::vector<kdb::TKDBFieldDefinition> NameAndPicture() {
  std::vector<kdb::TKDBFieldDefinition> defs(2);
  defs[0].FieldName = "Name";
  defs[0].DataType = 1;
  defs[0].Length = 10;
  defs[1].FieldName = "Picture";
  defs[1].DataType = kdb::kdbBlob;
  kdb::LayOutFieldDefinitions(defs);
  return defs;
}

// The cursor's side of the BLOB calls, kept as small as a test allows:
// blocks through the table manager, record images from its data file.
class TableBlobHost : public kdb::TKDBBlobHost {
 public:
  explicit TableBlobHost(TKDBTableManager& tm) : FTable(tm) {}
  std::string BlobTableName() const override { return FTable.TableName(); }
  kdb::TKDBBlobFile& BlobFile() override { return FTable.BlobFile(); }
  bool GetBlock(int32_t blockNum, bool readAhead, TKDBBlock*& block, int) override {
    return FTable.GetBlock(nullptr, blockNum, readAhead, 1, block);
  }
  void PutBlock(TKDBBlock* block) override { FTable.PutBlock(block); }
  void StartRead() override { FTable.ReadLockTable(); }
  void ReadUnlockTable() override { FTable.ReadUnlockTable(); }
  void ReadLockTable() override { FTable.ReadLockTable(); }
  void ReadRecord(int32_t recordNum, uint8_t* recordBuffer) override {
    kdb::TKDBRecord* r = nullptr;
    if (!FTable.GetRecord(nullptr, recordNum, false, 0, r)) std::abort();
    std::copy(r->Buffer(), r->Buffer() + FTable.RecordSize(), recordBuffer);
    FTable.PutRecord(r);
  }
  int RecordSize() const override { return FTable.RecordSize(); }
  const kdb::TKDBFieldDefinition* FieldDefinition(uint16_t fieldNum, bool) const override {
    return FTable.FieldDefinitionByNumber(fieldNum);
  }
  std::vector<const kdb::TKDBFieldDefinition*> FieldDefinitions(bool) const override {
    std::vector<const kdb::TKDBFieldDefinition*> list;
    for (int pos = 1; pos <= FTable.FieldCount(); ++pos)
      list.push_back(FTable.DataFile().GetFieldDefinitionByPos(pos));
    return list;
  }
  int32_t GetNextBlobSignature() override { return FTable.DataFile().GetNextBlobSignature(); }
  const kdb::TKDBEngineHooks& Hooks() const override { return FTable.EngineManager(); }

 private:
  TKDBTableManager& FTable;
};

std::vector<uint8_t> Pattern(size_t n, int seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t((i * 31 + size_t(seed) * 7 + i / 500) & 0xFF);
  return v;
}

struct BlobTable {
  DataDir dir;
  TestEngine e;
  kdb::TKDBDatabaseManager* db = nullptr;
  BlobTable() {
    db = e.session->OpenDatabase("shop", dir.Path(), false);
    auto* tm = db->CreateTable("pics", 0, 1, 0, false, "", "", 4096, 512, -1, NameAndPicture(), 0,
                               kdb::DefaultIndexDefinitions(), false, false, false);
    db->CloseTable(tm, true, false, false, false);
  }
  TKDBTableManager* Open() {
    return db->OpenTable("pics", "", false, false, false, false, false, true);
  }
  void Close(TKDBTableManager* tm) { db->CloseTable(tm, false, false, false, false); }
};

// Appends a record holding `value` in its BLOB field, as a cursor's insert
// would: the blocks and the record written under the table write lock and
// flushed through (or kept for the commit inside a transaction).
int32_t AppendBlob(TKDBTableManager& tm, const std::vector<uint8_t>& value) {
  TableBlobHost host(tm);
  kdb::TKDBCursorBlobs blobs(host);
  tm.WriteLockTable();
  auto& data = tm.DataFile();
  const int32_t number = data.IOBlocksUsed() + 1;
  std::vector<uint8_t> image(size_t(tm.RecordSize()), 0);
  kdb::PutLEInt32(&image[1], number);
  kdb::PutLEInt32(&image[5], data.GetNextRecordID());
  blobs.OpenBlob(kPicture, image.data(), kdb::kdbBlobReadWrite, true, false);
  blobs.PutBlob(kPicture, image.data(), 0, value.data(), int32_t(value.size()), true);
  blobs.UpdateBlobSignatures(image.data(), true);
  blobs.WriteBlobBuffers();
  blobs.UpdateBlobBlocks(image.data(), false, true);
  blobs.FreeAllBlobs(true);
  kdb::TKDBRecord* record = nullptr;
  if (!tm.GetRecord(nullptr, number, false, 0, record)) std::abort();
  std::copy(image.begin() + 9, image.end(), record->Buffer() + 9);
  record->SetStatus(kdb::kdbRecordLive);
  record->SetID(kdb::GetLEInt32(&image[5]));
  record->SetIsDirty(true);
  tm.PutRecord(record);
  data.IncRecordCount();
  tm.FlushBuffers(false, true, false, false, false);
  tm.WriteUnlockTable();
  return number;
}

std::vector<uint8_t> LoadBlob(TKDBTableManager& tm, int32_t number) {
  TableBlobHost host(tm);
  kdb::TKDBCursorBlobs blobs(host);
  std::vector<uint8_t> image(size_t(tm.RecordSize()));
  tm.ReadLockTable();
  host.ReadRecord(number, image.data());
  const int32_t size = blobs.OpenBlob(kPicture, image.data(), kdb::kdbBlobRead, true, false);
  std::vector<uint8_t> out(static_cast<size_t>(size));
  EXPECT_EQ(blobs.GetBlob(kPicture, image.data(), 0, out.data(), size, true), size);
  blobs.FreeAllBlobs(true);
  tm.ReadUnlockTable();
  return out;
}

TEST(TableBlob, TableWithBlobFieldsGetsItsBlobFileAndTheValuesSurviveReopen) {
  BlobTable t;
  EXPECT_EQ(kdbtest::ReadWholeFile(t.dir.File("pics.blb")).size(), size_t(kdb::kBlobHeaderSize));
  // A table without BLOB fields has none.
  kdbtest::CreateTestTable(*t.db, "plain");
  EXPECT_TRUE(kdbtest::ReadWholeFile(t.dir.File("plain.blb")).empty());

  auto* tm = t.Open();
  ASSERT_TRUE(tm->BlobFile().IsOpen());
  EXPECT_EQ(tm->BlobFile().BlobBlockSize(), 512);
  const struct {
    size_t size;
  } cases[] = {{0}, {494}, {495}, {5000}};
  std::vector<int32_t> numbers;
  for (size_t i = 0; i < std::size(cases); ++i)
    numbers.push_back(AppendBlob(*tm, Pattern(cases[i].size, int(i))));
  t.Close(tm);
  // The last close frees the table manager and closes its three files.
  EXPECT_EQ(t.db->FindTableManager("pics"), nullptr);
  for (const char* ext : {".dat", ".idx", ".blb"}) {
    int pos;
    EXPECT_FALSE(t.e.engine.FileRegistry().FindFile(t.db->Directory() + "pics" + ext, false, pos))
        << ext;
  }
  // 0 + 1 + 2 + 11 blocks of 494 data bytes, each 512 bytes on disk.
  EXPECT_EQ(kdbtest::ReadWholeFile(t.dir.File("pics.blb")).size(), size_t(512 + 14 * 512));

  tm = t.Open();
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(LoadBlob(*tm, numbers[i]), Pattern(cases[i].size, int(i))) << cases[i].size;
  t.Close(tm);

  // Renamed and deleted with the table.
  t.db->RenameTable("pics", t.db, "photos", false);
  EXPECT_TRUE(kdbtest::ReadWholeFile(t.dir.File("pics.blb")).empty());
  EXPECT_EQ(kdbtest::ReadWholeFile(t.dir.File("photos.blb")).size(), size_t(512 + 14 * 512));
  t.db->DeleteTable("photos");
  EXPECT_TRUE(kdbtest::ReadWholeFile(t.dir.File("photos.blb")).empty());
}

TEST(TableBlob, RollbackDropsTheBlocksOfTheTransaction) {
  BlobTable t;
  auto* tm = t.Open();
  const int32_t kept = AppendBlob(*tm, Pattern(1000, 1));
  const auto onDisk = kdbtest::ReadWholeFile(t.dir.File("pics.blb"));
  const int32_t blocks = tm->BlobFile().NextEndingBlock();

  t.db->StartTransaction(false, {});
  AppendBlob(*tm, Pattern(3000, 2));
  EXPECT_GT(tm->BlobFile().NextEndingBlock(), blocks);
  EXPECT_EQ(kdbtest::ReadWholeFile(t.dir.File("pics.blb")), onDisk);  // nothing written yet
  t.db->RollbackTransaction();

  EXPECT_EQ(tm->BlobFile().NextEndingBlock(), blocks);
  EXPECT_EQ(kdbtest::ReadWholeFile(t.dir.File("pics.blb")), onDisk);
  EXPECT_EQ(LoadBlob(*tm, kept), Pattern(1000, 1));

  // The same work committed reaches the file.
  t.db->StartTransaction(false, {});
  const int32_t added = AppendBlob(*tm, Pattern(3000, 3));
  t.db->CommitTransaction(false, true);
  EXPECT_GT(kdbtest::ReadWholeFile(t.dir.File("pics.blb")).size(), onDisk.size());
  t.Close(tm);
  tm = t.Open();
  EXPECT_EQ(LoadBlob(*tm, added), Pattern(3000, 3));
  t.Close(tm);
}

TEST(TableBlob, AnotherSessionNoticesNewBlocksThroughTheStamps) {
  BlobTable t;
  auto* tm = t.Open();
  auto other = std::make_unique<kdb::TKDBSessionManager>(t.e.engine);
  auto* db2 = other->OpenDatabase("shop", t.dir.Path(), false);
  auto* tm2 = db2->OpenTable("pics", "", false, false, false, false, false, true);
  ASSERT_NE(tm, tm2);
  const int32_t dataStamp = tm2->LastDataUpdateStamp();
  const int32_t blobStamp = tm2->LastBlobUpdateStamp();

  // Only BLOB blocks change here: the flush still moves the data header.
  const int32_t number = AppendBlob(*tm, Pattern(2000, 5));
  EXPECT_GT(tm->LastBlobUpdateStamp(), blobStamp);

  EXPECT_TRUE(tm2->ReadLockTable());  // changed by the other session
  tm2->ReadUnlockTable();
  EXPECT_GT(tm2->LastDataUpdateStamp(), dataStamp);
  EXPECT_EQ(tm2->LastBlobUpdateStamp(), tm->LastBlobUpdateStamp());
  EXPECT_EQ(tm2->BlobFile().NextEndingBlock(), tm->BlobFile().NextEndingBlock());
  EXPECT_EQ(LoadBlob(*tm2, number), Pattern(2000, 5));
  EXPECT_FALSE(tm2->ReadLockTable());  // nothing new since
  tm2->ReadUnlockTable();

  db2->CloseTable(tm2, false, false, false, false);
  t.Close(tm);
}

// The files of the folder, by name.
std::vector<std::string> FolderFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TableBlob, DeleteRemovesEveryFileThatExistsOrNothing) {
  {
    // A lost index file is no reason to keep the rest of the table.
    BlobTable t;
    auto* tm = t.Open();
    AppendBlob(*tm, Pattern(1000, 1));
    t.Close(tm);
    ASSERT_EQ(std::remove(t.dir.File("pics.idx").c_str()), 0);
    EXPECT_EQ(kdbtest::EngineCodeOf([&] { t.db->DeleteTable("pics"); }), 0);
    EXPECT_EQ(FolderFiles(t.dir.Path()), std::vector<std::string>{"kdb.lck"});
  }
  {
    // A file that cannot go (held open here) keeps every file in place.
    BlobTable t;
    auto* tm = t.Open();
    AppendBlob(*tm, Pattern(1000, 2));
    t.Close(tm);
    const auto before = FolderFiles(t.dir.Path());
    std::vector<std::vector<uint8_t>> bytes;
    for (const char* ext : {".dat", ".idx", ".blb"})
      bytes.push_back(kdbtest::ReadWholeFile(t.dir.File(std::string("pics") + ext)));
    kdb::TKDBEngineFile holder(t.e.engine.FileRegistry());
    holder.SetFileName(t.db->Directory() + "pics.blb");
    holder.OpenFile();
    EXPECT_EQ(kdbtest::EngineCodeOf([&] { t.db->DeleteTable("pics"); }), kdb::kErrAccessDenied);
    holder.CloseFile();
    EXPECT_EQ(FolderFiles(t.dir.Path()), before);
    int i = 0;
    for (const char* ext : {".dat", ".idx", ".blb"})
      EXPECT_EQ(kdbtest::ReadWholeFile(t.dir.File(std::string("pics") + ext)), bytes[size_t(i++)])
          << ext;
    tm = t.Open();
    EXPECT_EQ(tm->RecordCount(), 1);
    t.Close(tm);
    t.db->DeleteTable("pics");
    EXPECT_EQ(FolderFiles(t.dir.Path()), std::vector<std::string>{"kdb.lck"});
  }
}

// An open that finds the index file lost makes a new one to rebuild into;
// when the open then fails (the BLOB file is lost too), that new index file
// goes with it: left behind, it would pass for the table's index with none
// of its definitions or keys.
TEST(TableBlob, AnOpenThatFailsLeavesNoIndexFileItMade) {
  BlobTable t;
  auto* tm = t.Open();
  AppendBlob(*tm, Pattern(1000, 3));
  t.Close(tm);
  ASSERT_EQ(std::remove(t.dir.File("pics.idx").c_str()), 0);
  ASSERT_EQ(std::remove(t.dir.File("pics.blb").c_str()), 0);
  EXPECT_NE(kdbtest::EngineCodeOf([&] { t.Open(); }), 0);
  EXPECT_EQ(FolderFiles(t.dir.Path()), (std::vector<std::string>{"kdb.lck", "pics.dat"}));
}

}  // namespace
