// Optimisation and copy of tables, and the swap that puts a rebuilt table
// in place of the old one.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cursor_test_util.h"
#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_locale.h"
#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_data_types.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/cursor/kdb_record_buffer.h"
#include "engine/lib/kdb_strings.h"
#include "engine/sql/kdb_expr_parser.h"
#include "engine/sql/kdb_expr_verifier.h"
#include "engine/sql/kdb_sql_install.h"

using namespace kdb;
using kdbtest::EngineCodeOf;
namespace fs = std::filesystem;

namespace {

using Fields = TKDBCursor::TKDBFieldDefinitionList;
using Indexes = TKDBCursor::TKDBIndexDefinitionSlots;

// One record of the "clients" table: code, name and a memo of notes.
struct Client {
  int32_t code;
  std::string name;
  std::string notes;
  // Compares code, name and notes together, so one EXPECT_EQ on two vectors checks the records,
  // their order and their memo contents at once.
  bool operator==(const Client&) const = default;
};

// The numbers in FieldNum start at 1 and follow the position in the list. ClientIndexes, PutField
// and GetField refer to columns by these numbers: 1 is Code, 2 is Name, 3 is Notes.
Fields ClientFields() {
  Fields f(3);
  f[0].FieldName = "Code";
  f[0].DataType = kdbInteger;
  f[1].FieldName = "Name";
  f[1].DataType = kdbString;
  f[1].Length = 30;
  f[2].FieldName = "Notes";
  f[2].DataType = kdbBlob;
  f[2].SubType = kdbSubMemo;
  for (size_t i = 0; i < f.size(); ++i) f[i].FieldNum = uint16_t(i + 1);
  return f;
}

// Slot 0 holds the primary index, here unique on Code, and slot 1 the secondary index on Name. The
// braces zero the other slots, which leaves them unused. The index count passed to CreateTable
// covers secondary indexes, so it is 1 and not 2.
Indexes ClientIndexes() {
  Indexes x{};
  x[0].KeyFields[0] = 1;
  x[0].KeyUnique = true;
  x[1].IndexName = "ByName";
  x[1].KeyFields[0] = 2;
  return x;
}

// Gives a test its own shop database and a separate private folder. Optimisation builds its work
// table in that folder, which lets the tests look there for leftovers without mixing them with the
// shop's own files.
struct CopyTest : ::testing::Test {
  kdbtest::Shop shop;
  kdbtest::TempDir privateDir;

  CopyTest() { shop.session->SetPrivateDirectory(privateDir.Path()); }

  // Returns a cursor that is set up but still closed. The default is exclusive because CreateTable
  // and OptimizeTable refuse a shared cursor; tests that merely read pass false.
  std::unique_ptr<TKDBCursor> Cursor(TKDBDatabaseManager& db, const std::string& name,
                                     bool exclusive = true) {
    auto c = std::make_unique<TKDBCursor>(db);
    c->SetTableName(name);
    c->SetExclusive(exclusive);
    return c;
  }

  // Creates "clients" with the given codes (name "Name<code>" reversed in
  // order to the codes, notes of code * 7 bytes) and deletes those in drop.
  void MakeClients(TKDBDatabaseManager& db, const std::vector<int32_t>& codes,
                   const std::vector<int32_t>& drop = {}) {
    auto c = Cursor(db, "clients");
    Fields fields = ClientFields();
    Indexes indexes = ClientIndexes();
    // The final true leaves the cursor open after creation, and the lines below depend on that:
    // they take the record size from it and append through it.
    c->CreateTable(0, 2, 5, false, "", "Clients", 4096, 512, 0, nullptr, {}, {}, false, fields, 1,
                   indexes, true);
    std::vector<uint8_t> rec(c->RecordSize() + 8);
    for (int32_t code : codes) {
      c->InitRecord(rec.data());
      c->PutField(1, rec.data(), reinterpret_cast<const uint8_t*>(&code));
      const std::string name = NameOf(code);
      c->PutField(2, rec.data(), reinterpret_cast<const uint8_t*>(name.c_str()));
      const std::string notes = NotesOf(code);
      // The memo is opened for writing before PutBlob and freed after AppendRecord, so its
      // contents are still buffered when the record is stored.
      c->Blobs().OpenBlob(3, rec.data(), kdbBlobReadWrite, false, false);
      c->Blobs().PutBlob(3, rec.data(), 0, reinterpret_cast<const uint8_t*>(notes.data()),
                         int32_t(notes.size()), false);
      c->AppendRecord(rec.data());
      c->Blobs().FreeBlob(3, rec.data(), false, false);
    }
    for (int32_t code : drop) {
      // Looks the record up through the primary index with just Code filled in. Find gets the same
      // buffer for the key and for the result, so after a hit rec holds the stored record that
      // DeleteRecord then removes.
      c->SetIndexPos(0);
      c->InitRecord(rec.data());
      c->PutField(1, rec.data(), reinterpret_cast<const uint8_t*>(&code));
      ASSERT_TRUE(c->Find(false, rec.data(), 0, false, 0, rec.data()));
      c->DeleteRecord(rec.data());
    }
    c->CloseCursor();
  }

  // Counts down as the code goes up: code 1 gives "Name99999" and code 60 gives "Name99940". For
  // codes from 1 to 90000 the number has five digits, so sorting by text is sorting by code in
  // reverse, which lets a test tell ByName order from primary order.
  static std::string NameOf(int32_t code) {
    return "Name" + std::to_string(100000 - code);
  }
  // Length and letter both depend on the code, so a memo attached to the wrong record shows up:
  // code 3 gives 21 times 'd', code 60 gives 420 times 'i'. The code must not be negative, as it
  // is cast to an unsigned length.
  static std::string NotesOf(int32_t code) { return std::string(size_t(code) * 7, char('a' + code % 26)); }

  // Every record of an open cursor in its current order.
  static std::vector<Client> Records(TKDBCursor& c) {
    std::vector<Client> out;
    std::vector<uint8_t> rec(c.RecordSize() + 8);
    c.SetToBegin();
    while (c.GetNextRecord(rec.data()) == 0) {
      Client r{};
      bool blank = true;
      std::vector<uint8_t> value(64, 0);
      c.GetField(1, rec.data(), value.data(), blank);
      std::memcpy(&r.code, value.data(), 4);
      c.GetField(2, rec.data(), value.data(), blank);
      r.name = reinterpret_cast<const char*>(value.data());
      // OpenBlob returns the length of the memo. A zero or negative length becomes an empty string
      // and GetBlob is skipped. The BLOB is freed before rec is filled with the next record.
      const int32_t size = c.Blobs().OpenBlob(3, rec.data(), kdbBlobRead, false, false);
      std::string notes(size_t(std::max(size, 0)), '\0');
      if (size > 0)
        c.Blobs().GetBlob(3, rec.data(), 0, reinterpret_cast<uint8_t*>(notes.data()), size, false);
      c.Blobs().FreeBlob(3, rec.data(), false, false);
      r.notes = notes;
      out.push_back(r);
    }
    return out;
  }

  static std::vector<Client> Expected(const std::vector<int32_t>& codes) {
    std::vector<Client> out;
    for (int32_t code : codes) out.push_back({code, NameOf(code), NotesOf(code)});
    return out;
  }

  bool InFolder(const std::string& file) const { return fs::exists(shop.dir.File(file)); }
  // Lock files with the extension .lck may stay behind; anything else counts as a leftover of a
  // work table.
  bool TempFolderEmpty() const {
    for (const auto& e : fs::directory_iterator(privateDir.Path()))
      if (e.path().extension() != ".lck") return false;
    return true;
  }
};

std::vector<int32_t> Range(int32_t from, int32_t to) {
  std::vector<int32_t> v;
  for (int32_t i = from; i <= to; ++i) v.push_back(i);
  return v;
}

// ---- optimisation ----

TEST_F(CopyTest, OptimiseReclaimsDeletedSpaceKeepsEveryRecordAndFollowsTheIndex) {
  std::vector<int32_t> dropped;
  for (int32_t code = 3; code <= 60; code += 3) dropped.push_back(code);
  MakeClients(*shop.db, Range(1, 60), dropped);
  std::vector<int32_t> kept;
  for (int32_t code = 60; code >= 1; --code)
    if (code % 3 != 0) kept.push_back(code);  // name order is descending code order

  int32_t recordIDBefore = 0;
  {
    auto c = Cursor(*shop.db, "clients", false);
    c->OpenCursor();
    // Deleted records still occupy their place in the file, so the count is 60 although 40 records
    // are live.
    EXPECT_EQ(c->PhysicalRecordsUsed(), 60);
    recordIDBefore = c->TableManager() ? 0 : 0;
    c->CloseCursor();
  }
  auto c = Cursor(*shop.db, "clients");
  std::vector<int32_t> progress;
  c->OnProgress = [&](int32_t p) { progress.push_back(p); };
  // The index name is matched without regard to case, and the records are rewritten in its order.
  // The second argument says whether to drop the backups, so false keeps them. The result is the
  // number of records carried over, 40 here.
  EXPECT_EQ(c->OptimizeTable("byname", false), int32_t(kept.size()));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  (void)recordIDBefore;

  // The old files stay as backups; the work table left nothing behind.
  for (const char* f : {"clients.dbk", "clients.ibk", "clients.bbk"}) EXPECT_TRUE(InFolder(f)) << f;
  EXPECT_TRUE(TempFolderEmpty());

  auto r = Cursor(*shop.db, "clients", false);
  r->OpenCursor();
  EXPECT_EQ(r->TotalRecordCount(), int32_t(kept.size()));
  EXPECT_EQ(r->PhysicalRecordsUsed(), int32_t(kept.size()));
  EXPECT_EQ(r->Description(), "Clients");
  EXPECT_EQ(r->UserMajorVersion(), 2);
  EXPECT_EQ(r->UserMinorVersion(), 5);
  // Stored in name order, and every index still finds them.
  r->SetIndexPos(kRecordNumberOrder);
  EXPECT_EQ(Records(*r), Expected(kept));
  r->SetIndexPos(0);
  std::vector<int32_t> ascending(kept.rbegin(), kept.rend());
  EXPECT_EQ(Records(*r), Expected(ascending));
  r->SetIndexName("ByName");
  EXPECT_EQ(Records(*r), Expected(kept));
}

// Three records are added and then deleted, so the table is empty while its counters have moved
// on. Optimising must carry those counters over; if they started again, new records would get IDs
// that were already used.
TEST_F(CopyTest, OptimiseKeepsRecordIDsAndCountersAndAnEmptyTableStaysEmpty) {
  MakeClients(*shop.db, {5, 6, 7}, {5, 6, 7});
  int32_t lastID = 0, lastAutoInc = 0;
  {
    auto c = Cursor(*shop.db, "clients");
    c->OpenCursor();
    lastAutoInc = c->LastAutoIncID();
    lastID = c->GetTableSettings().LastRecordID;
    c->CloseCursor();
  }
  EXPECT_EQ(lastID, 3);
  auto c = Cursor(*shop.db, "clients");
  EXPECT_EQ(c->OptimizeTable("", true), 0);
  for (const char* f : {"clients.dbk", "clients.ibk", "clients.bbk"}) EXPECT_FALSE(InFolder(f)) << f;
  c->OpenCursor();
  EXPECT_EQ(c->TotalRecordCount(), 0);
  EXPECT_EQ(c->PhysicalRecordsUsed(), 0);
  EXPECT_EQ(c->FieldCount(), 3);
  EXPECT_EQ(c->IndexCount(), 1);
  EXPECT_EQ(c->LastAutoIncID(), lastAutoInc);
  EXPECT_EQ(c->GetTableSettings().LastRecordID, lastID);
}

TEST_F(CopyTest, OptimiseKeepsEachRecordsIDAndHash) {
  MakeClients(*shop.db, Range(1, 10), {2, 4});
  // Opens the table anew on each call and maps a code to its record ID and hash, so the snapshots
  // before and after can be compared although the physical order has changed.
  auto idsByCode = [&] {
    std::map<int32_t, std::pair<int32_t, TMD5Digest>> m;
    auto c = Cursor(*shop.db, "clients", false);
    c->OpenCursor();
    c->SetIndexPos(0);
    std::vector<uint8_t> rec(c->RecordSize() + 8);
    c->SetToBegin();
    while (c->GetNextRecord(rec.data()) == 0) {
      int32_t code = 0;
      bool blank = true;
      c->GetField(1, rec.data(), reinterpret_cast<uint8_t*>(&code), blank);
      m[code] = {GetRecordID(rec.data()), GetRecordHash(rec.data())};
    }
    return m;
  };
  const auto before = idsByCode();
  // Rewriting by name puts the highest code first, so code 10 moves to the front of the file. It
  // must still carry the ID it got when it was appended, not one that matches its new place.
  Cursor(*shop.db, "clients")->OptimizeTable("ByName", true);
  const auto after = idsByCode();
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [code, idHash] : before) {
    EXPECT_EQ(after.at(code).first, idHash.first) << code;
    EXPECT_EQ(std::memcmp(&after.at(code).second, &idHash.second, sizeof idHash.second), 0) << code;
  }
}

TEST_F(CopyTest, OptimiseRefusesWhatItCannotDo) {
  MakeClients(*shop.db, {1});
  // Three refusals in turn: a shared cursor, a cursor that is already open, and an index name the
  // table does not have. After them the private folder must be free of work files.
  EXPECT_EQ(EngineCodeOf([&] { Cursor(*shop.db, "clients", false)->OptimizeTable("", true); }),
            kErrNeedExclusive);
  auto open = Cursor(*shop.db, "clients");
  open->OpenCursor();
  EXPECT_EQ(EngineCodeOf([&] { open->OptimizeTable("", true); }), kErrTableInUse);
  open->CloseCursor();
  EXPECT_EQ(EngineCodeOf([&] { Cursor(*shop.db, "clients")->OptimizeTable("NoSuchIndex", true); }),
            kErrInvalidIndexName);
  EXPECT_TRUE(TempFolderEmpty());
}

// A work table that cannot take the table's place must never leave the table
// existing only as set-aside files: the old files come back.
TEST_F(CopyTest, AFailedSwapPutsTheOldFilesBack) {
  MakeClients(*shop.db, Range(1, 20), {1, 2});
  for (bool keepBackup : {true, false}) {
    SCOPED_TRACE(keepBackup);
    auto c = Cursor(*shop.db, "clients");
    TKDBDatabaseManager* temp = nullptr;
    // Declared outside the callback so that the second open of the work table lasts until
    // OptimizeTable has tried the swap and failed.
    std::unique_ptr<TKDBCursor> holder;
    c->OnSwapWorkTable = [&](TKDBCursor& work) {
      // Another open of the work table keeps its files from moving.
      temp = shop.session->OpenDatabase("", work.DatabaseManager()->Directory(), false);
      holder = std::make_unique<TKDBCursor>(*temp);
      holder->SetTableName(work.TableName());
      holder->OpenCursor();
    };
    // The argument is the reverse of keepBackup, because true drops the backups. Both settings are
    // tried, as the old files must come back either way, and the error still reaches the caller.
    EXPECT_EQ(EngineCodeOf([&] { c->OptimizeTable("", !keepBackup); }), kErrAccessDenied);
    holder.reset();
    shop.session->CloseDatabase(temp);
    for (const char* f : {"clients.dbk", "clients.ibk", "clients.bbk"}) EXPECT_FALSE(InFolder(f)) << f;
    auto r = Cursor(*shop.db, "clients", false);
    r->OpenCursor();
    r->SetIndexPos(0);
    // The 18 live records and the 20 occupied places show that this is the old table and not the
    // rebuilt one. The second pass of the loop also depends on the table being whole here.
    EXPECT_EQ(Records(*r), Expected(Range(3, 20)));
    EXPECT_EQ(r->PhysicalRecordsUsed(), 20);  // the old, unoptimised table
    r->CloseCursor();
  }
  std::string stray;
  for (const auto& e : fs::directory_iterator(shop.dir.Path()))
    if (e.path().stem() != "clients" && e.path().stem() != "orders" && e.path().extension() != ".lck")
      stray += e.path().filename().string() + " ";
  EXPECT_EQ(stray, "");
}

// The private folder for work tables may sit on another file system than the
// data (a memory-backed temporary folder): the swap then copies.
TEST_F(CopyTest, OptimiseWorksWithTheWorkTableOnAnotherDevice) {
  // The memory-backed folder, or the build folder when the data itself is
  // in memory (the suite's temporary folder may be there).
  struct stat data {};
  ASSERT_EQ(::stat(shop.dir.Path().c_str(), &data), 0);
  fs::path other;
  for (const fs::path& place : {fs::path("/dev/shm"), fs::current_path()}) {
    struct stat st {};
    // A folder qualifies when its device number differs from that of the data folder, which makes
    // a plain rename between the two impossible, and when this process may write there.
    if (::stat(place.c_str(), &st) == 0 && st.st_dev != data.st_dev && ::access(place.c_str(), W_OK) == 0) {
      other = place;
      break;
    }
  }
  if (other.empty()) GTEST_SKIP() << "no second file system for the private folder";
  const fs::path work = other / ("kdb-copy-test-" + std::to_string(::getpid()));
  fs::create_directories(work);
  shop.session->SetPrivateDirectory(work.string() + "/");
  MakeClients(*shop.db, Range(1, 30), {10, 20});
  EXPECT_EQ(Cursor(*shop.db, "clients")->OptimizeTable("ByName", false), 28);
  auto r = Cursor(*shop.db, "clients", false);
  r->OpenCursor();
  EXPECT_EQ(r->PhysicalRecordsUsed(), 28);
  r->SetIndexPos(0);
  std::vector<int32_t> kept;
  for (int32_t code : Range(1, 30))
    if (code != 10 && code != 20) kept.push_back(code);
  EXPECT_EQ(Records(*r), Expected(kept));
  r->CloseCursor();
  EXPECT_TRUE(fs::is_empty(work) || std::all_of(fs::directory_iterator(work), fs::directory_iterator(),
                                                [](const auto& e) { return e.path().extension() == ".lck"; }));
  fs::remove_all(work);
}

TEST_F(CopyTest, OptimiseOfATableInMemory) {
  TKDBDatabaseManager* mem = shop.session->OpenDatabase("Memory", "", false);
  MakeClients(*mem, Range(1, 12), {4, 5, 6});
  EXPECT_EQ(Cursor(*mem, "clients")->OptimizeTable("", true), 9);
  auto r = Cursor(*mem, "clients", false);
  r->OpenCursor();
  EXPECT_EQ(r->PhysicalRecordsUsed(), 9);
  r->SetIndexPos(0);
  EXPECT_EQ(Records(*r), Expected({1, 2, 3, 7, 8, 9, 10, 11, 12}));
  r->CloseCursor();
  shop.session->CloseDatabase(mem);
}

// ---- copy ----

TEST_F(CopyTest, CopyMakesAnIdenticalTableInAnotherFolderAndInMemory) {
  MakeClients(*shop.db, Range(1, 25), {7});
  kdbtest::TempDir other;
  std::vector<int32_t> kept;
  for (int32_t code : Range(1, 25))
    if (code != 7) kept.push_back(code);
  // The same checks run against a folder and against the in-memory database, which is reached by
  // the name "Memory" in place of a path.
  for (const std::string& target : {other.Path(), std::string("Memory")}) {
    SCOPED_TRACE(target);
    auto c = Cursor(*shop.db, "clients", false);
    c->OpenCursor();
    c->SetIndexName("ByName");
    std::vector<int32_t> progress;
    c->OnProgress = [&](int32_t p) { progress.push_back(p); };
    c->CopyTable(target, "copied", true, true, true);
    EXPECT_TRUE(c->IsOpen());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    const auto settings = c->GetTableSettings();
    c->CloseCursor();

    TKDBDatabaseManager* db = target == "Memory" ? shop.session->OpenDatabase("Memory", "", false)
                                                 : shop.session->OpenDatabase("", target, false);
    {
      auto r = Cursor(*db, "copied", false);
      r->OpenCursor();
      EXPECT_EQ(r->FieldCount(), 3);
      EXPECT_EQ(r->IndexCount(), 1);
      EXPECT_EQ(r->Description(), "Clients");
      EXPECT_EQ(r->GetTableSettings().LastRecordID, settings.LastRecordID);
      EXPECT_EQ(r->LastAutoIncID(), settings.LastAutoIncID);
      r->SetIndexPos(0);
      EXPECT_EQ(Records(*r), Expected(kept));
      r->SetIndexName("ByName");
      EXPECT_EQ(Records(*r), Expected(std::vector<int32_t>(kept.rbegin(), kept.rend())));
      r->CloseCursor();
    }
    shop.session->CloseDatabase(db);
  }
  EXPECT_TRUE(fs::exists(fs::path(other.Path()) / "copied.dat"));
  EXPECT_TRUE(fs::exists(fs::path(other.Path()) / "copied.blb"));
}

TEST_F(CopyTest, CopyWithoutIndexesOrDataAndWithinARange) {
  MakeClients(*shop.db, Range(1, 10));
  auto c = Cursor(*shop.db, "clients", false);
  c->OpenCursor();
  // An empty target folder means the cursor's own database. The third argument decides whether the
  // indexes come along and the last one whether the records do, as the tables bare and empty show
  // below.
  c->CopyTable("", "bare", false, true, true);
  c->CopyTable("", "empty", true, true, false);
  // Only the records of the cursor's range travel.
  c->SetIndexPos(0);
  std::vector<uint8_t> low(c->RecordSize() + 8), high(c->RecordSize() + 8);
  // Both key records are initialised before Code is set, and the 1 after each in SetRange says
  // that one key field counts. The range includes both ends, so codes 3, 4 and 5 are copied.
  c->InitRecord(low.data());
  c->InitRecord(high.data());
  const int32_t from = 3, to = 5;
  c->PutField(1, low.data(), reinterpret_cast<const uint8_t*>(&from));
  c->PutField(1, high.data(), reinterpret_cast<const uint8_t*>(&to));
  c->SetRange(false, low.data(), 1, high.data(), 1);
  c->CopyTable("", "some", true, true, true);
  c->CloseCursor();

  auto bare = Cursor(*shop.db, "bare", false);
  bare->OpenCursor();
  EXPECT_EQ(bare->IndexCount(), 0);
  // Without a primary index to copy, the new table gets an automatic one. IndexCount stays 0
  // because it counts secondary indexes.
  EXPECT_TRUE(bare->AutoPrimaryIndex());
  EXPECT_EQ(bare->TotalRecordCount(), 10);
  bare->CloseCursor();

  auto empty = Cursor(*shop.db, "empty", false);
  EXPECT_FALSE(empty->IsOpen());
  empty->OpenCursor();
  EXPECT_EQ(empty->TotalRecordCount(), 0);
  EXPECT_EQ(empty->IndexCount(), 1);
  empty->CloseCursor();

  auto some = Cursor(*shop.db, "some", false);
  some->OpenCursor();
  some->SetIndexPos(0);
  EXPECT_EQ(Records(*some), Expected({3, 4, 5}));
}

// A result cursor's computed column arrives as a stored column with its
// values; a hidden column stays behind.
TEST_F(CopyTest, CopyStoresComputedColumnsAndLeavesHiddenOnesOut) {
  MakeClients(*shop.db, Range(1, 4));
  auto c = Cursor(*shop.db, "clients", false);
  c->SetResultSet(true);
  c->OpenCursor();
  Fields fields;
  for (int n = 1; n <= 3; ++n) fields.push_back(*c->FieldDefinition(n));
  fields[1].Hidden = true;  // Name
  TKDBFieldDefinition twice;
  twice.FieldName = "Twice";
  twice.DataType = kdbInteger;
  twice.FieldNum = 4;
  twice.ExpressionField = true;
  SetFieldDataSize(twice);
  TKDBExprParser parser;
  parser.FErrorCode = kErrSQLParse;
  parser.SetExpression("Code * 2");
  parser.NextToken();
  TKDBExprTokenPtr tree = parser.ParseExpression1(ParseOpt(pmAllowExtPredicates));
  TKDBExprVerifier verifier;
  verifier.ErrorCode = kErrSQLParse;
  // Resolves the names in the expression. Code is bound to field 1 as a four-byte integer, and
  // returning false rejects a name other than that.
  verifier.OnVerifyField = [&](TKDBExprToken& t) {
    if (!SameNameNoCase(t.FFieldName, "Code")) return false;
    t.FDataType = kdbInteger;
    t.SetDataSize(4);
    t.FFieldNumber = 1;
    return true;
  };
  verifier.VerifyExpression(*tree, false, true, false);
  // The definition gets a bare pointer and tree keeps the ownership, so tree must stay alive until
  // the copy has evaluated the expression.
  twice.ExpressionTokens = tree.get();
  InstallSQLServices();  // computed fields evaluate through the SQL layer
  fields.push_back(twice);
  c->SetFieldMapping(fields);
  c->CopyTable("", "computed", true, true, true);
  c->CloseCursor();

  auto r = Cursor(*shop.db, "computed", false);
  r->OpenCursor();
  // Four mapped columns minus the hidden Name leave three, and the columns behind it move up:
  // Notes from 3 to 2 and Twice from 4 to 3.
  ASSERT_EQ(r->FieldCount(), 3);
  EXPECT_EQ(r->FieldDefinition(2)->FieldName, "Notes");
  EXPECT_EQ(r->FieldDefinition(3)->FieldName, "Twice");
  EXPECT_FALSE(r->FieldDefinition(3)->ExpressionField);
  EXPECT_EQ(r->IndexCount(), 0);  // the name index had no column to stand on
  r->SetIndexPos(0);
  std::vector<uint8_t> rec(r->RecordSize() + 8);
  // Walks the copy by rising code and compares with a counter, so a missing or extra record is
  // noticed too: after codes 1 to 4 the counter must stand at 5.
  int32_t expected = 1;
  r->SetToBegin();
  while (r->GetNextRecord(rec.data()) == 0) {
    int32_t code = 0, doubled = 0;
    bool blank = true;
    r->GetField(1, rec.data(), reinterpret_cast<uint8_t*>(&code), blank);
    r->GetField(3, rec.data(), reinterpret_cast<uint8_t*>(&doubled), blank);
    EXPECT_EQ(code, expected);
    EXPECT_EQ(doubled, 2 * expected);
    ++expected;
  }
  EXPECT_EQ(expected, 5);
}

TEST_F(CopyTest, CopyOntoItselfIsRefusedAndLeavesTheTable) {
  MakeClients(*shop.db, Range(1, 5));
  auto c = Cursor(*shop.db, "clients", false);
  c->OpenCursor();
  EXPECT_NE(EngineCodeOf([&] { c->CopyTable("", "clients", true, true, true); }), 0);
  c->SetIndexPos(0);
  EXPECT_EQ(Records(*c), Expected(Range(1, 5)));
}

}  // namespace
