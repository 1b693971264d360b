// Table alteration: the way an alteration takes (definitions only, the index
// file rebuilt, or every record rewritten into a work table), the values and
// records it carries over or reports lost, and the state of the table and
// its backups afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cursor_test_util.h"
#include "engine/lib/kdb_errors.h"
#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_data_types.h"
#include "engine/storage/kdb_file_registry.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_keys.h"
#include "engine/cursor/kdb_record_buffer.h"

using namespace kdb;
namespace fs = std::filesystem;

namespace {

using Fields = TKDBCursor::TKDBFieldDefinitionList;
using Indexes = TKDBCursor::TKDBIndexDefinitionSlots;
constexpr const char* kNull = "<null>";

struct Row {
  std::string code;
  std::string qty;  // kNull for blank
  std::string note;
};

struct Loss {
  uint8_t cause;
  std::string context;
  bool operator==(const Loss&) const = default;
};

struct Options {
  bool encrypted = false;
  std::string password;
  bool suppressBackups = false;
  std::string description = "Stock";
};

// The table "stock": Code string(10), Qty integer, Note memo, with the
// secondary index ByQty; work tables go to a private folder of the test.
struct AlterTest : ::testing::Test {
  kdbtest::Shop shop;
  std::string priv = shop.dir.Path() + "/private";
  std::vector<Loss> losses;
  std::vector<int32_t> progress;
  // Decides Continue and StopAsking for each loss (default: go on, ask again).
  std::function<void(const Loss&, bool&, bool&)> answer;

  AlterTest() {
    fs::create_directory(priv);
    shop.session->SetPrivateDirectory(priv);
    Fields f;
    f.push_back(kdbtest::NamedField("Code", kdbString, 0, 10));
    f.push_back(kdbtest::NamedField("Qty", kdbInteger));
    f.push_back(kdbtest::NamedField("Note", kdbBlob, kdbSubMemo));
    for (size_t i = 0; i < f.size(); ++i) f[i].FieldNum = uint16_t(i + 1);
    Indexes x{};
    x[1] = kdbtest::NamedIndex("ByQty", {2});
    auto c = Cursor();
    c->CreateTable(0, 1, 0, false, "", "Stock", 4096, 512, 0, nullptr, {}, {}, false, f, 1, x,
                   false);
  }

  std::unique_ptr<TKDBCursor> Cursor() {
    auto c = std::make_unique<TKDBCursor>(*shop.db);
    c->SetTableName("stock");
    c->SetExclusive(true);
    return c;
  }

  void Append(const std::vector<Row>& rows) {
    auto c = Cursor();
    c->OpenCursor();
    for (const Row& r : rows) {
      std::vector<uint8_t> rec(c->RecordSize());
      c->InitRecord(rec.data());
      c->PutField(1, rec.data(), reinterpret_cast<const uint8_t*>(r.code.c_str()));
      if (r.qty != kNull) {
        uint8_t v[4];
        PutLEInt32(v, std::stoi(r.qty));
        c->PutField(2, rec.data(), v);
      }
      if (!r.note.empty()) {
        c->Blobs().OpenBlob(3, rec.data(), kdbBlobReadWrite, false, false);
        c->Blobs().PutBlob(3, rec.data(), 0, reinterpret_cast<const uint8_t*>(r.note.data()),
                           int32_t(r.note.size()), false);
      }
      c->AppendRecord(rec.data());
      c->Blobs().FreeAllBlobs(true);
    }
    c->CloseCursor();
  }

  // The current definitions, as CreateTable takes them.
  // The table's definitions as they stand, to be changed and altered to.
  struct TableDefinitions {
    Fields f;
    uint8_t n = 0;
    Indexes x{};
  };
  TableDefinitions Current() {
    TableDefinitions d;
    auto c = Cursor();
    c->OpenCursor();
    c->GetTableDefinitions(d.f, d.n, d.x);
    c->CloseCursor();
    return d;
  }

  // Called between the two steps of a rebuild's swap.
  std::function<void(TKDBCursor&)> onSwap;

  // Without a data-lost handler when false.
  bool asking = true;

  void Alter(Fields f, uint8_t n, Indexes x, const Options& o = {}) {
    auto c = Cursor();
    c->OnSwapWorkTable = onSwap;
    c->OnProgress = [&](int32_t p) { progress.push_back(p); };
    if (asking)
      c->OnDataLost = [&](uint8_t cause, const std::string& context, bool& cont, bool& stop) {
        losses.push_back({cause, context});
        if (answer) answer(losses.back(), cont, stop);
      };
    c->AlterTable(0, 1, 0, o.encrypted, o.password, o.description, 4096, 512, -1, nullptr, {}, {},
                  o.suppressBackups, true, true, f, n, x);
    EXPECT_FALSE(c->IsOpen());
  }

  // One field of a record as text.
  static std::string Text(TKDBCursor& c, uint16_t pos, uint8_t* rec) {
    const TKDBFieldDefinition& f = *c.FieldDefinition(pos);
    if (rec[f.Offset] == 0) return kNull;
    const uint8_t* data = rec + f.Offset + 1;
    switch (f.DataType) {
      case kdbString: return reinterpret_cast<const char*>(data);
      case kdbSmallInt: return std::to_string(GetLEInt16(data));
      case kdbInteger: return std::to_string(GetLEInt32(data));
      case kdbBlob: {
        const int32_t size = c.Blobs().OpenBlob(f.FieldNum, rec, kdbBlobRead, true, true);
        std::string s(size_t(size), '\0');
        if (size > 0)
          c.Blobs().GetBlob(f.FieldNum, rec, 0, reinterpret_cast<uint8_t*>(s.data()), size, true);
        c.Blobs().FreeBlob(f.FieldNum, rec, true, true);
        return s;
      }
      default: return "?";
    }
  }

  // Every live record in slot order, each field as text.
  std::vector<std::vector<std::string>> Rows() {
    auto c = Cursor();
    c->OpenCursor();
    std::vector<std::vector<std::string>> rows;
    std::vector<uint8_t> rec(c->RecordSize());
    for (int32_t n = 1; n <= c->PhysicalRecordsUsed(); ++n) {
      EXPECT_TRUE(c->ReadRecord(n, false, true, rec.data()));
      if (GetRecordStatus(rec.data()) != kdbRecordLive) continue;
      std::vector<std::string> row;
      for (uint16_t p = 1; p <= c->FieldCount(); ++p) row.push_back(Text(*c, p, rec.data()));
      rows.push_back(row);
    }
    c->CloseCursor();
    return rows;
  }

  // The values of one field in the order of an index (blank name: primary).
  std::vector<std::string> InOrder(const std::string& indexName, uint16_t field) {
    auto c = Cursor();
    c->OpenCursor();
    c->SetIndexPos(kRecordNumberOrder);
    c->SetIndexName(indexName);
    std::vector<std::string> values;
    std::vector<uint8_t> rec(c->RecordSize());
    c->SetToBegin();
    while (c->GetNextRecord(rec.data()) == 0) values.push_back(Text(*c, field, rec.data()));
    c->CloseCursor();
    return values;
  }

  // Reopened, every index holds exactly one key per live record, pointing at
  // it, its tree verifies, and the record count is the live records'.
  void ExpectSound() {
    auto c = Cursor();
    c->OpenCursor();
    std::vector<uint8_t> rec(c->RecordSize());
    int32_t live = 0;
    for (int pos = 0; pos <= c->IndexCount(); ++pos) {
      c->SetActiveIndex(uint8_t(pos));
      live = 0;
      for (int32_t n = 1; n <= c->PhysicalRecordsUsed(); ++n) {
        ASSERT_TRUE(c->ReadRecord(n, false, true, rec.data()));
        if (GetRecordStatus(rec.data()) != kdbRecordLive) continue;
        ++live;
        TKDBKeyBuffer key{};
        GetKeyValues(c->KeyLayout(), rec.data(), key.data());
        EXPECT_TRUE(c->VerifyIndexKey(key.data(), n)) << "index " << pos << " record " << n;
      }
      if (live > 0)
        EXPECT_TRUE(c->VerifyIndexPage(c->GetRootPageNumber(), nullptr, live)) << "index " << pos;
      else
        EXPECT_EQ(c->GetRootPageNumber(), 0) << "index " << pos;
    }
    EXPECT_EQ(c->TotalRecordCount(), live);
    c->CloseCursor();
  }

  // Whether the full-text index holds a word of a field for a record ID.
  bool HasWord(uint16_t fieldNum, const std::string& word, int32_t recordID) {
    TKDBKeyBuffer key{};
    key[0] = 1;
    WordToKey(fieldNum, key.data() + 1);
    std::memcpy(key.data() + 3, word.data(), word.size());
    IntegerToKey(recordID, key.data() + 64);
    auto c = Cursor();
    c->OpenCursor();
    c->SetActiveIndex(kTextIndexPos);
    const bool found = c->FindIndexKey(key.data());
    c->CloseCursor();
    return found;
  }
  int64_t TextKeys() {
    auto c = Cursor();
    c->OpenCursor();
    int32_t ic = 0, ec = 0;
    int64_t is = 0, es = 0, keys = 0;
    c->GetIndexSpaceStats(kTextIndexPos, ic, is, ec, es, keys);
    c->CloseCursor();
    return keys;
  }

  bool Exists(const std::string& file) const { return fs::exists(shop.dir.Path() + "/" + file); }
  // Table files left in the private folder (its lock file aside).
  size_t WorkFiles() const {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(priv))
      if (e.path().extension() != ".lck") ++n;
    return n;
  }
  // Forgets the traces of earlier alterations.
  void ClearTraces() {
    progress.clear();
    losses.clear();
    for (const char* ext : {".dbk", ".ibk", ".bbk"}) fs::remove(shop.dir.Path() + "/stock" + ext);
  }
  // Which way the last alteration took, by its traces.
  std::string Way() const {
    if (Exists("stock.dbk")) return "records";
    if (Exists("stock.ibk")) return "indexes";
    return progress.empty() ? "definitions" : "?";
  }
};

const std::vector<Row> kThree = {{"A1", "12", "first note"}, {"B2", kNull, ""}, {"C3", "7", "x"}};

// ---- change tests ----

TEST(AlterChangeTest, FieldChangesThatNeedRecordsRewritten) {
  struct Case {
    const char* what;
    std::function<void(TKDBFieldDefinition&)> change;
    bool changed;
  };
  const std::vector<Case> cases = {
      {"name", [](auto& d) { d.FieldName = "Other"; }, false},
      {"description", [](auto& d) { d.Description = "about"; }, false},
      {"default letter case", [](auto& d) { d.Default = "ABC"; }, false},
      {"minimum letter case", [](auto& d) { d.Minimum = "A"; }, false},
      {"default value", [](auto& d) { d.Default = "abd"; }, true},
      {"maximum value", [](auto& d) { d.Maximum = "zz"; }, true},
      {"number", [](auto& d) { d.FieldNum = 9; }, true},
      {"type", [](auto& d) { d.DataType = kdbString; }, true},
      {"size", [](auto& d) { d.DataSize = 8; }, true},
      {"required", [](auto& d) { d.Required = true; }, true},
      {"letter case rule", [](auto& d) { d.CharCase = 2; }, true},
      {"turned auto-increment", [](auto& d) { d.SubType = kdbSubAutoInc; }, true},
      {"other subtype", [](auto& d) { d.SubType = kdbSubMoney; }, false},
  };
  TKDBFieldDefinition base = kdbtest::NamedField("Qty", kdbInteger);
  base.FieldNum = 2;
  base.DataSize = 4;
  base.Default = "abc";
  base.Minimum = "a";
  for (const Case& c : cases) {
    TKDBFieldDefinition next = base;
    c.change(next);
    EXPECT_EQ(TKDBCursor::FieldDefinitionChanged(base, next), c.changed) << c.what;
  }
  // Auto-increment turned plain again keeps the values: no rewrite.
  TKDBFieldDefinition autoInc = base;
  autoInc.SubType = kdbSubAutoInc;
  EXPECT_FALSE(TKDBCursor::FieldDefinitionChanged(autoInc, base));
}

// ---- the way taken ----

TEST_F(AlterTest, NeedsAClosedExclusiveWritableCursor) {
  auto [f, n, x] = Current();
  struct Case {
    const char* what;
    std::function<void(TKDBCursor&)> setUp;
    int code;
  };
  const std::vector<Case> cases = {
      {"open", [](TKDBCursor& c) { c.OpenCursor(); }, kErrTableInUse},
      {"shared", [](TKDBCursor& c) { c.SetExclusive(false); }, kErrNeedExclusive},
      {"read-only", [](TKDBCursor& c) { c.SetReadOnly(true); }, kErrAccessDenied},
  };
  for (const Case& k : cases) {
    auto c = Cursor();
    k.setUp(*c);
    EXPECT_EQ(kdbtest::EngineCodeOf([&] {
                c->AlterTable(0, 1, 0, false, "", "Stock", 4096, 512, -1, nullptr, {}, {}, false,
                              true, true, f, n, x);
              }),
              k.code)
        << k.what;
    if (c->IsOpen()) c->CloseCursor();
  }
}

TEST_F(AlterTest, OwnDefinitionsTouchNoRecordAndMakeNoWorkTable) {
  Append(kThree);
  const auto before = Rows();
  auto [f, n, x] = Current();
  Alter(f, n, x);
  EXPECT_EQ(Way(), "definitions");
  EXPECT_FALSE(Exists("stock.ibk"));
  EXPECT_EQ(WorkFiles(), 0u);
  EXPECT_TRUE(losses.empty());
  EXPECT_EQ(Rows(), before);
  ExpectSound();
}

TEST_F(AlterTest, NamesDescriptionsAndLetterCaseOnlyRewriteDefinitions) {
  Append(kThree);
  const auto before = Rows();
  auto [f, n, x] = Current();
  f[0].FieldName = "Article";
  f[1].Description = "pieces on the shelf";
  x[1].IndexName = "ByPieces";
  Options o;
  o.description = "Stock of the shop";
  Alter(f, n, x, o);
  EXPECT_EQ(Way(), "definitions");
  EXPECT_EQ(Rows(), before);

  // A default that differs only in letter case is no change either.
  {
    auto c = Cursor();
    c->OpenCursor();
    EXPECT_EQ(c->Description(), "Stock of the shop");
    c->CloseCursor();
  }
  {
    auto d = Current();
    f = d.f;
    n = d.n;
    x = d.x;
  }
  f[0].Default = "none";
  Alter(f, n, x);
  EXPECT_EQ(Way(), "records");  // a new default is a change of constraints
  ClearTraces();
  {
    auto d = Current();
    f = d.f;
    n = d.n;
    x = d.x;
  }
  f[0].Default = "NONE";
  Alter(f, n, x);
  EXPECT_EQ(Way(), "definitions");

  auto c = Cursor();
  c->OpenCursor();
  EXPECT_EQ(c->FieldDefinition(1)->FieldName, "Article");
  EXPECT_EQ(c->FieldDefinition(1)->Default, "NONE");
  EXPECT_EQ(c->FieldDefinition(2)->Description, "pieces on the shelf");
  c->SetIndexName("ByPieces");
  c->CloseCursor();
  EXPECT_EQ(InOrder("ByPieces", 1), (std::vector<std::string>{"B2", "C3", "A1"}));
  ExpectSound();
}

TEST_F(AlterTest, NewPasswordRewritesTheRecords) {
  Append(kThree);
  const auto before = Rows();
  auto [f, n, x] = Current();
  Options secret;
  secret.encrypted = true;
  secret.password = "secret";
  Alter(f, n, x, secret);
  EXPECT_EQ(Way(), "records");
  EXPECT_TRUE(Exists("stock.ibk"));
  EXPECT_TRUE(Exists("stock.bbk"));
  EXPECT_EQ(WorkFiles(), 0u);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);

  shop.session->AddPassword("secret");
  {
    auto c = Cursor();
    c->OpenCursor();
    EXPECT_TRUE(c->Encrypted());
    c->CloseCursor();
  }
  EXPECT_EQ(Rows(), before);
  EXPECT_EQ(InOrder("ByQty", 1), (std::vector<std::string>{"B2", "C3", "A1"}));
  ExpectSound();
}

TEST_F(AlterTest, IntegerTurnedAutoIncrementNumbersItsBlankValues) {
  Append({{"A1", kNull, ""}, {"B2", "40", ""}, {"C3", kNull, ""}});
  auto [f, n, x] = Current();
  f[1].SubType = kdbSubAutoInc;
  Alter(f, n, x);
  EXPECT_EQ(Way(), "records");
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][1], "1");
  EXPECT_EQ(rows[1][1], "40");
  EXPECT_EQ(rows[2][1], "41");  // numbering goes on above the values met
  auto c = Cursor();
  c->OpenCursor();
  EXPECT_EQ(c->FieldDefinition(2)->SubType, kdbSubAutoInc);
  EXPECT_EQ(c->LastAutoIncID(), 41);
  c->CloseCursor();
  ExpectSound();
}

// ---- values carried over ----

TEST_F(AlterTest, TypeChangesConvertValuesAndReportWhatDoesNotConvert) {
  Append({{"12", "70000", "n"}, {"x", "-5", ""}, {"7", kNull, ""}});
  auto [f, n, x] = Current();
  f[0].DataType = kdbInteger;  // Code: string to integer
  f[0].Length = 0;
  f[1].DataType = kdbSmallInt;  // Qty: integer to smallint, 70000 does not fit
  x[1] = kdbtest::NamedIndex("ByCode", {1});
  Alter(f, n, x);
  EXPECT_EQ(Way(), "records");
  EXPECT_EQ(losses, (std::vector<Loss>{{TKDBCursor::dlFieldConversion, "Qty"},
                                       {TKDBCursor::dlFieldConversion, "Code"}}));
  const std::vector<std::vector<std::string>> expected = {
      {"12", kNull, "n"}, {kNull, "-5", kNull}, {"7", kNull, kNull}};
  EXPECT_EQ(Rows(), expected);
  EXPECT_EQ(InOrder("ByCode", 1), (std::vector<std::string>{kNull, "7", "12"}));
  ExpectSound();
}

TEST_F(AlterTest, NumbersBecomeTextOnlyWhenTheyFitAndCutStringsAreReported) {
  Append({{"ABCDEFGHIJ", "123", ""}, {"AB", "1234", ""}, {"A", "-12", ""}});
  auto [f, n, x] = Current();
  f[0].Length = 3;              // Code: string(10) to string(3), let go: keeps what fits
  f[1].DataType = kdbString;    // Qty: integer to string(3)
  f[1].Length = 3;
  Alter(f, n, x);
  EXPECT_EQ(losses, (std::vector<Loss>{{TKDBCursor::dlFieldConversion, "Code"},
                                       {TKDBCursor::dlFieldConversion, "Qty"}}));
  const std::vector<std::vector<std::string>> expected = {
      {"ABC", "123", kNull}, {"AB", kNull, kNull}, {"A", "-12", kNull}};
  EXPECT_EQ(Rows(), expected);
  EXPECT_EQ(InOrder("ByQty", 1), (std::vector<std::string>{"AB", "A", "ABC"}));
  ExpectSound();
}

TEST_F(AlterTest, StoppedRebuildLeavesTheTableAndNoWorkTable) {
  Append({{"12", "1", ""}, {"x", "2", ""}, {"7", "3", ""}});
  const auto before = Rows();
  auto [f, n, x] = Current();
  f[0].DataType = kdbInteger;
  f[0].Length = 0;
  answer = [](const Loss&, bool& cont, bool&) { cont = false; };
  Alter(f, n, x);
  EXPECT_EQ(losses.size(), 1u);
  EXPECT_FALSE(Exists("stock.dbk"));
  EXPECT_EQ(WorkFiles(), 0u);
  EXPECT_EQ(Rows(), before);
  auto c = Cursor();
  c->OpenCursor();
  EXPECT_EQ(c->FieldDefinition(1)->DataType, kdbString);
  c->CloseCursor();
  ExpectSound();
}

TEST_F(AlterTest, FailedRebuildPassesTheErrorOnAndRemovesTheWorkTable) {
  Append(kThree);
  const auto before = Rows();
  auto [f, n, x] = Current();
  f.erase(f.begin() + 2);  // drop Note
  answer = [](const Loss&, bool&, bool&) { throw std::runtime_error("handler failed"); };
  EXPECT_THROW(Alter(f, n, x), std::runtime_error);
  EXPECT_EQ(WorkFiles(), 0u);
  EXPECT_FALSE(Exists("stock.dbk"));
  EXPECT_EQ(Rows(), before);
  ExpectSound();
}

TEST_F(AlterTest, FailedSwapKeepsTheTableWholeAndRemovesTheWorkTable) {
  Append(kThree);
  const auto before = Rows();
  auto [f, n, x] = Current();
  f[1].DataType = kdbLargeInt;
  onSwap = [](TKDBCursor&) { throw std::runtime_error("rename failed"); };
  EXPECT_THROW(Alter(f, n, x), std::runtime_error);
  EXPECT_EQ(WorkFiles(), 0u);
  EXPECT_FALSE(Exists("stock.dbk"));
  EXPECT_EQ(Rows(), before);
  auto c = Cursor();
  c->OpenCursor();
  EXPECT_EQ(c->FieldDefinition(2)->DataType, kdbInteger);
  c->CloseCursor();
  ExpectSound();
}

// A record append that fails for a reason other than the new structure's
// checks (here: compressing its memo) ends the rebuild with that error
// rather than leaving the record out of a "successful" alteration.
TEST_F(AlterTest, AppendFailureBeyondTheChecksEndsTheRebuild) {
  Append(kThree);
  const auto before = Rows();
  auto [f, n, x] = Current();
  f[2].Compression = 6;
  shop.engine.OnCompress = [](const uint8_t*, uint32_t, uint8_t, std::vector<uint8_t>&) {
    RaiseEngineError(15001);
  };
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { Alter(f, n, x); }), 15001);
  shop.engine.OnCompress = nullptr;
  EXPECT_TRUE(losses.empty());
  EXPECT_EQ(WorkFiles(), 0u);
  EXPECT_EQ(Rows(), before);
  ExpectSound();
}

TEST_F(AlterTest, AddedAndDroppedFieldsWithStopAsking) {
  Append(kThree);
  auto [f, n, x] = Current();
  // Note goes, a new field Shelf (numbered above the others) comes in front.
  f.erase(f.begin() + 2);
  TKDBFieldDefinition shelf = kdbtest::NamedField("Shelf", kdbString, 0, 4);
  shelf.FieldNum = 10;
  shelf.Default = "S1";
  f.insert(f.begin(), shelf);
  x[1] = kdbtest::NamedIndex("ByQty", {2});
  x[2] = kdbtest::NamedIndex("ByShelfCode", {10, 1});
  int asked = 0;
  answer = [&](const Loss&, bool&, bool& stop) { stop = ++asked == 2; };
  Alter(f, 2, x);
  EXPECT_EQ(losses, (std::vector<Loss>{{TKDBCursor::dlFieldDeletion, "Note"},
                                       {TKDBCursor::dlFieldDeletion, "Note"}}));
  const std::vector<std::vector<std::string>> expected = {
      {"S1", "A1", "12"}, {"S1", "B2", kNull}, {"S1", "C3", "7"}};
  EXPECT_EQ(Rows(), expected);
  auto c = Cursor();
  c->OpenCursor();
  for (uint16_t p = 1; p <= c->FieldCount(); ++p) EXPECT_EQ(c->FieldDefinition(p)->FieldNum, p);
  EXPECT_EQ(c->IndexCount(), 2);
  c->CloseCursor();
  EXPECT_EQ(InOrder("ByQty", 2), (std::vector<std::string>{"B2", "C3", "A1"}));
  EXPECT_EQ(InOrder("ByShelfCode", 2), (std::vector<std::string>{"A1", "B2", "C3"}));
  ExpectSound();
}

TEST_F(AlterTest, MemoIntoShortStringKeepsWhatFitsAndValuesBecomeBlobs) {
  const std::string longNote(1000, 'm');
  Append({{"A1", "12", longNote}, {"B2", "3", "short"}});
  auto [f, n, x] = Current();
  f[2] = kdbtest::NamedField("Note", kdbString, 0, 20);  // memo to string(20)
  f[2].FieldNum = 3;
  f[0] = kdbtest::NamedField("Code", kdbBlob, kdbSubMemo);  // string to memo
  f[0].FieldNum = 1;
  Alter(f, n, x);
  // What the string leaves out of the long memo is reported, then let go.
  EXPECT_EQ(losses, (std::vector<Loss>{{TKDBCursor::dlFieldConversion, "Note"}}));
  const std::vector<std::vector<std::string>> expected = {
      {"A1", "12", std::string(20, 'm')}, {"B2", "3", "short"}};
  EXPECT_EQ(Rows(), expected);
  ExpectSound();
}

// ---- index work ----

TEST_F(AlterTest, AddedAndDroppedIndexesRebuildOnlyTheIndexFile) {
  Append(kThree);
  const auto before = Rows();
  auto [f, n, x] = Current();
  x[2] = kdbtest::NamedIndex("ByCode", {1}, true);
  Alter(f, 2, x);
  EXPECT_EQ(Way(), "indexes");
  EXPECT_EQ(WorkFiles(), 0u);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  EXPECT_EQ(Rows(), before);
  EXPECT_EQ(InOrder("ByCode", 1), (std::vector<std::string>{"A1", "B2", "C3"}));
  ExpectSound();

  ClearTraces();
  {
    auto d = Current();
    f = d.f;
    n = d.n;
    x = d.x;
  }
  x[1] = x[2];  // ByQty goes
  x[2] = TKDBIndexDefinition{};
  Options quiet;
  quiet.suppressBackups = true;
  Alter(f, 1, x, quiet);
  EXPECT_FALSE(Exists("stock.ibk"));
  EXPECT_FALSE(progress.empty());
  auto c = Cursor();
  c->OpenCursor();
  EXPECT_EQ(c->IndexCount(), 1);
  c->CloseCursor();
  EXPECT_EQ(InOrder("ByCode", 1), (std::vector<std::string>{"A1", "B2", "C3"}));
  EXPECT_EQ(Rows(), before);
  ExpectSound();
}

TEST_F(AlterTest, PrimaryKeyOnAFieldReplacesTheRecordIDIndex) {
  Append({{"C3", "1", ""}, {"A1", "2", ""}, {"B2", "3", ""}});
  auto [f, n, x] = Current();
  x[0] = kdbtest::NamedIndex("", {1});
  Alter(f, n, x);
  EXPECT_EQ(Way(), "indexes");
  EXPECT_EQ(InOrder("", 1), (std::vector<std::string>{"A1", "B2", "C3"}));
  ExpectSound();
  // Appending a key that is there already is refused by the new primary key.
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { Append({{"B2", "4", ""}}); }), kErrKeyViolation);
}

struct DuplicateCase {
  const char* what;
  size_t stopAt;     // the event answering Continue False (0: none)
  bool stopAsking;   // the first event also says StopAsking
  std::vector<std::string> codes;  // left, in slot order
  int indexCount;
  size_t events;
};

class AlterDuplicates : public AlterTest, public ::testing::WithParamInterface<DuplicateCase> {};

TEST_P(AlterDuplicates, UniqueIndexOverDuplicates) {
  const DuplicateCase& v = GetParam();
  Append({{"A", "1", "alpha"}, {"B", "2", ""}, {"A", "3", "again"}, {"C", "4", ""},
          {"B", "5", ""}});
  const auto byQtyBefore = InOrder("ByQty", 1);
  auto [f, n, x] = Current();
  x[2] = kdbtest::NamedIndex("Codes", {1}, true);
  answer = [&](const Loss&, bool& cont, bool& stop) {
    cont = losses.size() != v.stopAt;
    stop = v.stopAsking;
  };
  Alter(f, 2, x);
  EXPECT_EQ(losses.size(), v.events) << v.what;
  for (const Loss& l : losses) EXPECT_EQ(l, (Loss{TKDBCursor::dlKeyViolation, "Codes"}));
  std::vector<std::string> codes;
  for (const auto& row : Rows()) codes.push_back(row[0]);
  EXPECT_EQ(codes, v.codes) << v.what;
  auto c = Cursor();
  c->OpenCursor();
  EXPECT_EQ(c->IndexCount(), v.indexCount);
  EXPECT_EQ(c->TotalRecordCount(), int32_t(v.codes.size()));
  c->CloseCursor();
  if (v.stopAt != 0) {
    EXPECT_EQ(InOrder("ByQty", 1), byQtyBefore);
  }
  ExpectSound();
}

INSTANTIATE_TEST_SUITE_P(
    AlterTest, AlterDuplicates,
    ::testing::Values(
        DuplicateCase{"later duplicates leave", 0, false, {"A", "B", "C"}, 2, 2},
        DuplicateCase{"asked once", 0, true, {"A", "B", "C"}, 2, 1},
        DuplicateCase{"stopped at the first", 1, false, {"A", "B", "A", "C", "B"}, 1, 1},
        DuplicateCase{"stopped at the second", 2, false, {"A", "B", "A", "C", "B"}, 1, 2}));

// The table's files, by name, with their bytes.
std::map<std::string, std::vector<uint8_t>> FolderBytes(const std::string& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file() && e.path().extension() != ".lck")
      files[e.path().filename().string()] = kdbtest::ReadWholeFile(e.path().string());
  return files;
}

// Without a data-lost handler to ask, an alteration that would drop a row
// or a value is refused: the error names the first one (its record, its
// value) and every file of the table, its backups included, stays as it
// was.  A field the new definitions leave out is asked for, not lost.
struct RefusedCase {
  const char* what;
  std::function<void(Fields&, uint8_t&, Indexes&)> change;
  int code;
  std::string named;  // what the message names beside the record
  int32_t record;
};

TEST_F(AlterTest, WithoutAHandlerAChangeThatLosesDataIsRefused) {
  const std::vector<RefusedCase> cases = {
      {"primary key over duplicates",
       [](Fields&, uint8_t&, Indexes& x) { x[0] = kdbtest::NamedIndex("", {1}); }, kErrKeyViolation, "", 3},
      {"unique index over duplicates",
       [](Fields&, uint8_t& n, Indexes& x) {
         x[2] = kdbtest::NamedIndex("Codes", {1}, true);
         n = 2;
       },
       kErrKeyViolation, "Codes", 3},
      {"integer narrowed to smallint",
       [](Fields& f, uint8_t&, Indexes&) { f[1].DataType = kdbSmallInt; }, kErrMaxValue, "'70000'", 2},
      {"string narrowed",
       [](Fields& f, uint8_t&, Indexes&) { f[0].Length = 3; }, kErrMaxValue, "'ABCDEFGHIJ'", 4},
      {"memo into a short string",
       [](Fields& f, uint8_t&, Indexes&) {
         f[2] = kdbtest::NamedField("Note", kdbString, 0, 8);
         f[2].FieldNum = 3;
       },
       kErrMaxValue, "'a longer note'", 2},
  };
  Append({{"A", "1", "alpha"}, {"B", "70000", "a longer note"}, {"A", "3", ""}, {"ABCDEFGHIJ", "4", ""}});
  // An earlier alteration's backup, which a refused one may not touch.
  {
    auto [f, n, x] = Current();
    Options o;
    o.description = "Stock 2";
    f[1].Required = true;
    Alter(f, n, x, o);
  }
  asking = false;
  const auto rows = Rows();
  const auto before = FolderBytes(shop.dir.Path());
  for (const RefusedCase& v : cases) {
    SCOPED_TRACE(v.what);
    auto [f, n, x] = Current();
    v.change(f, n, x);
    std::string message;
    const int code = kdbtest::EngineCodeOf([&] {
      try {
        Alter(f, n, x);
      } catch (const std::exception& e) {
        message = e.what();
        throw;
      }
    });
    EXPECT_EQ(code, v.code);
    EXPECT_NE(message.find(v.named), std::string::npos) << message;
    EXPECT_NE(message.find("record # " + std::to_string(v.record)), std::string::npos) << message;
    EXPECT_EQ(Rows(), rows);
    EXPECT_TRUE(FolderBytes(shop.dir.Path()) == before);
    EXPECT_EQ(WorkFiles(), 0u);
  }
  // Dropping a field is what the change asks for.
  auto [f, n, x] = Current();
  f.erase(f.begin() + 2);
  Alter(f, n, x);
  EXPECT_EQ(Rows().size(), rows.size());
  ExpectSound();
}

// Any failure of the index pass that is no lost record puts the index file
// back: the table keeps its indexes and every record.
TEST_F(AlterTest, FailedIndexPassPutsTheIndexFileBack) {
  Append({{"A", "1", ""}, {"B", "2", ""}, {"A", "3", ""}});
  const auto before = Rows();
  auto [f, n, x] = Current();
  x[2] = kdbtest::NamedIndex("Codes", {1}, true);
  answer = [](const Loss&, bool&, bool&) { throw std::runtime_error("handler failed"); };
  EXPECT_THROW(Alter(f, 2, x), std::runtime_error);
  auto c = Cursor();
  c->OpenCursor();
  EXPECT_EQ(c->IndexCount(), 1);
  c->CloseCursor();
  EXPECT_EQ(Rows(), before);
  EXPECT_EQ(InOrder("ByQty", 1), (std::vector<std::string>{"A", "B", "A"}));
  ExpectSound();
}

TEST_F(AlterTest, RebuildWithoutBackupsLeavesOnlyTheTable) {
  Append(kThree);
  const auto before = Rows();
  auto [f, n, x] = Current();
  f[1].Required = true;  // the blank Qty of B2 fails the new rule
  Options quiet;
  quiet.suppressBackups = true;
  Alter(f, n, x, quiet);
  EXPECT_EQ(losses, (std::vector<Loss>{{TKDBCursor::dlValidityCheckFail, "Qty"}}));
  for (const char* ext : {".dbk", ".ibk", ".bbk"}) EXPECT_FALSE(Exists(std::string("stock") + ext));
  EXPECT_EQ(WorkFiles(), 0u);
  EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{before[0], before[2]}));
  ExpectSound();
}

TEST_F(AlterTest, WorkTableInTheTablesOwnFolderLeavesNothingBehind) {
  shop.engine.TempTablesInDatabase = true;
  Append(kThree);
  auto [f, n, x] = Current();
  f[1].DataType = kdbLargeInt;
  Alter(f, n, x);
  EXPECT_EQ(Way(), "records");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(shop.dir.Path()))
    if (e.is_regular_file() && e.path().extension() != ".lck")
      names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"orders.dat", "orders.idx", "stock.bbk", "stock.blb",
                                             "stock.dat", "stock.dbk", "stock.ibk", "stock.idx"}));
  EXPECT_EQ(Rows().size(), 3u);
  ExpectSound();
}

TEST(AlterMemoryTest, TableInMemoryIsRebuiltWithoutBackup) {
  kdbtest::Shop shop;
  TKDBDatabaseManager* mem = shop.session->OpenDatabase("Memory", "", false);
  Fields f;
  f.push_back(kdbtest::NamedField("Code", kdbString, 0, 10));
  f.push_back(kdbtest::NamedField("Qty", kdbInteger));
  for (size_t i = 0; i < f.size(); ++i) f[i].FieldNum = uint16_t(i + 1);
  Indexes x{};
  TKDBCursor c(*mem);
  c.SetTableName("counts");
  c.SetExclusive(true);
  c.CreateTable(0, 0, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false, f, 0, x, true);
  std::vector<uint8_t> rec(c.RecordSize());
  c.InitRecord(rec.data());
  c.PutField(1, rec.data(), reinterpret_cast<const uint8_t*>("K1"));
  uint8_t v[4];
  PutLEInt32(v, 42);
  c.PutField(2, rec.data(), v);
  c.AppendRecord(rec.data());
  c.CloseCursor();

  f[1].DataType = kdbString;
  f[1].Length = 4;
  c.AlterTable(0, 0, 0, false, "", "", 4096, 512, -1, nullptr, {}, {}, false, true, true, f, 0, x);
  for (const char* ext : {".dat", ".dbk", ".ibk"})
    EXPECT_EQ(shop.engine.FileRegistry().FileExists(mem->Directory() + "counts" + ext, true, false),
              std::string(ext) == ".dat")
        << ext;
  c.OpenCursor();
  EXPECT_EQ(c.TotalRecordCount(), 1);
  EXPECT_EQ(c.FieldDefinition(2)->DataType, kdbString);
  ASSERT_TRUE(c.ReadRecord(1, false, true, rec.data()));
  char text[8] = {};
  bool blank = true;
  c.GetField(2, rec.data(), reinterpret_cast<uint8_t*>(text), blank);
  EXPECT_FALSE(blank);
  EXPECT_EQ(std::string(text), "42");
  c.CloseCursor();
}

// A full-text index over a memo: its words follow the records through a
// removal and through a rebuild that renumbers the fields.
TEST_F(AlterTest, FullTextWordsStayInStepWithTheRecords) {
  Append({{"A", "1", "red coat"}, {"A", "2", "blue shirt"}, {"B", "3", "red dress"}});
  auto [f, n, x] = Current();
  x[31] = kdbtest::NamedIndex("", {3});
  x[2] = kdbtest::NamedIndex("Codes", {1}, true);
  Alter(f, 2, x);
  EXPECT_EQ(Rows().size(), 2u);
  ExpectSound();
  EXPECT_TRUE(HasWord(3, "DRESS", 3));
  EXPECT_FALSE(HasWord(3, "SHIRT", 2));  // the removed record's words went
  EXPECT_EQ(TextKeys(), 4);

  // Code goes: the memo becomes field 2 and its words are keyed so.
  {
    auto d = Current();
    f = d.f;
    n = d.n;
    x = d.x;
  }
  f.erase(f.begin());
  x[2] = TKDBIndexDefinition{};
  x[31] = kdbtest::NamedIndex("", {3});
  Alter(f, 1, x);
  {
    auto c = Cursor();
    c->OpenCursor();
    ASSERT_EQ(c->FieldCount(), 2);
    EXPECT_EQ(c->IndexFile()->GetIndexDefinition(kTextIndexPos).KeyFields[0], 2);
    c->CloseCursor();
  }
  EXPECT_TRUE(HasWord(2, "COAT", 1));
  EXPECT_TRUE(HasWord(2, "DRESS", 3));
  EXPECT_EQ(TextKeys(), 4);
}


// Building a unique index on an open table removes the later duplicates
// with every key they had, their full-text words included.
TEST_F(AlterTest, NewUniqueIndexTakesTheRemovedRecordsWordsOut) {
  Append({{"RED", "1", ""}, {"BLUE", "2", ""}, {"RED", "3", ""}});
  auto [f, n, x] = Current();
  x[31] = kdbtest::NamedIndex("", {1});
  Alter(f, n, x);
  ASSERT_EQ(TextKeys(), 3);
  {
    auto c = Cursor();
    c->OpenCursor();
    TKDBIndexDefinition codes = kdbtest::NamedIndex("Codes", {1}, true);
    c->AddSecondaryIndex(codes, false);
    c->CloseCursor();
  }
  EXPECT_EQ(Rows().size(), 2u);
  EXPECT_TRUE(HasWord(1, "RED", 1));
  EXPECT_FALSE(HasWord(1, "RED", 3));
  EXPECT_EQ(TextKeys(), 2);
  ExpectSound();
}

}  // namespace

// An empty memo may be stored as a chain whose total length is 0: the
// full-text index gets no word from it, whether the index is added, the
// table repaired with its indexes rebuilt, or the table verified.
TEST_F(AlterTest, EmptyMemoChainGivesTheFullTextIndexNoWords) {
  Append({{"A", "1", "red coat"}, {"B", "2", "x"}});
  {
    // The second note's only block (block 2) made an empty value.
    const std::string blb = shop.dir.Path() + "/stock.blb";
    auto bytes = kdbtest::ReadWholeFile(blb);
    const size_t block = 512 + 512;
    ASSERT_GE(bytes.size(), block + 18);
    bytes[block + 8] = bytes[block + 9] = 0;
    PutLEInt32(&bytes[block + 14], 0);
    kdbtest::WriteWholeFile(blb, bytes);
  }
  auto [f, n, x] = Current();
  x[31] = kdbtest::NamedIndex("", {3});
  Alter(f, n, x);
  EXPECT_TRUE(HasWord(3, "COAT", 1));
  EXPECT_EQ(TextKeys(), 2);
  auto c = Cursor();
  EXPECT_TRUE(c->RepairTable(false, false, false, false, true, false));
  EXPECT_TRUE(c->RepairTable(true, false, false, false, false, false));
  EXPECT_EQ(TextKeys(), 2);
}
