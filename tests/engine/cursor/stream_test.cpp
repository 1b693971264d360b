// Table streams: save and load by field name with conversions, record
// identity kept in the copy mode, and damaged streams refused without a
// read past their end.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cursor_test_util.h"
#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/cursor/kdb_record_buffer.h"
#include "engine/lib/kdb_errors.h"
#include "engine/storage/kdb_data_types.h"

using namespace kdb;

namespace {

struct FieldSpec {
  const char* name;
  uint8_t type;
  uint16_t length;
};

struct StreamRow {
  int32_t code;
  std::string name;
  std::string notes;
  bool operator==(const StreamRow&) const = default;
};

struct StreamTest : ::testing::Test {
  kdbtest::Shop shop;

  std::unique_ptr<TKDBCursor> Make(const std::string& table, const std::vector<FieldSpec>& specs) {
    TKDBCursor::TKDBFieldDefinitionList f(specs.size());
    for (size_t i = 0; i < specs.size(); ++i) {
      f[i].FieldNum = uint16_t(i + 1);
      f[i].FieldName = specs[i].name;
      f[i].DataType = specs[i].type;
      f[i].Length = specs[i].length;
      if (specs[i].type == kdbBlob) f[i].SubType = kdbSubMemo;
    }
    TKDBCursor::TKDBIndexDefinitionSlots indexes{};
    auto c = std::make_unique<TKDBCursor>(*shop.db);
    c->SetTableName(table);
    c->SetExclusive(true);
    c->CreateTable(0, 1, 0, false, "", table, 4096, 512, 0, nullptr, {}, {}, false, f, 0, indexes,
                   true);
    return c;
  }
  std::unique_ptr<TKDBCursor> Source() {
    return Make("src", {{"Code", kdbInteger, 0}, {"Name", kdbString, 40}, {"Notes", kdbBlob, 0}});
  }

  static uint16_t Num(TKDBCursor& c, const char* name) {
    return c.GetFieldDefinitionByName(name)->FieldNum;
  }

  static void Add(TKDBCursor& c, const StreamRow& r) {
    std::vector<uint8_t> rec(c.RecordSize() + 8);
    c.InitRecord(rec.data());
    c.PutField(Num(c, "Code"), rec.data(), reinterpret_cast<const uint8_t*>(&r.code));
    c.PutField(Num(c, "Name"), rec.data(), reinterpret_cast<const uint8_t*>(r.name.c_str()));
    const uint16_t notes = Num(c, "Notes");
    if (!r.notes.empty()) {
      c.Blobs().OpenBlob(notes, rec.data(), kdbBlobReadWrite, false, false);
      c.Blobs().PutBlob(notes, rec.data(), 0, reinterpret_cast<const uint8_t*>(r.notes.data()),
                        int32_t(r.notes.size()), false);
    }
    c.AppendRecord(rec.data());
    if (!r.notes.empty()) c.Blobs().FreeBlob(notes, rec.data(), false, false);
  }

  static std::vector<StreamRow> Rows(TKDBCursor& c, std::vector<int32_t>* ids = nullptr) {
    std::vector<StreamRow> out;
    std::vector<uint8_t> rec(c.RecordSize() + 8), v(600);
    c.SetToBegin();
    while (c.GetNextRecord(rec.data()) == 0) {
      StreamRow r{};
      bool blank = true;
      std::fill(v.begin(), v.end(), 0);
      c.GetField(Num(c, "Code"), rec.data(), v.data(), blank);
      std::memcpy(&r.code, v.data(), 4);
      std::fill(v.begin(), v.end(), 0);
      c.GetField(Num(c, "Name"), rec.data(), v.data(), blank);
      r.name = reinterpret_cast<const char*>(v.data());
      const uint16_t notes = Num(c, "Notes");
      const int32_t size = c.Blobs().OpenBlob(notes, rec.data(), kdbBlobRead, false, false);
      r.notes.assign(size_t(std::max(size, 0)), '\0');
      if (size > 0)
        c.Blobs().GetBlob(notes, rec.data(), 0, reinterpret_cast<uint8_t*>(r.notes.data()), size, false);
      c.Blobs().FreeBlob(notes, rec.data(), false, false);
      if (ids) ids->push_back(GetRecordID(rec.data()));
      out.push_back(r);
    }
    return out;
  }

  // Loads a copy of the first `size` bytes, held in a block of exactly that
  // size, so that a read past its end is one past the allocation.
  static uint16_t LoadCut(TKDBCursor& c, const std::vector<uint8_t>& stream, size_t size,
                          uint8_t mode, std::string* message = nullptr) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size == 0 ? 1 : size]);
    std::memcpy(exact.get(), stream.data(), size);
    try {
      c.LoadFromStream(exact.get(), int64_t(size), mode);
    } catch (const EKDBEngineError& e) {
      if (message) *message = e.what();
      return e.ErrorCode();
    }
    return 0;
  }
};

const std::vector<StreamRow> kRows = {
    {7, "Seven", std::string(70000, 's')}, {3, "Three \"quoted\"", ""}, {11, "", "short"}};

TEST_F(StreamTest, LoadMatchesFieldsByNameAndConvertsTypesAndSizes) {
  auto src = Source();
  for (const auto& r : kRows) Add(*src, r);
  const std::vector<uint8_t> stream = src->SaveToStream(0);

  // Another order, a longer name field and the code held as text.
  auto dst = Make("dst", {{"Notes", kdbBlob, 0}, {"Name", kdbString, 60}, {"Code", kdbInteger, 0}});
  std::vector<int32_t> progress;
  dst->OnProgress = [&](int32_t p) { progress.push_back(p); };
  dst->LoadFromStream(stream.data(), int64_t(stream.size()), 0);
  EXPECT_EQ(Rows(*dst), kRows);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);

  // Text that is a number converts; "12x" does not.
  auto wrong = Make("wrong", {{"Code", kdbString, 10}, {"Name", kdbString, 40}, {"Notes", kdbBlob, 0}});
  std::vector<uint8_t> rec(wrong->RecordSize() + 8);
  for (const char* code : {"42", "12x"}) {
    wrong->InitRecord(rec.data());
    wrong->PutField(1, rec.data(), reinterpret_cast<const uint8_t*>(code));
    wrong->AppendRecord(rec.data());
  }
  const auto wrongStream = wrong->SaveToStream(0);
  auto numbers = Make("numbers", {{"Code", kdbInteger, 0}, {"Name", kdbString, 40}, {"Notes", kdbBlob, 0}});
  std::string message;
  EXPECT_EQ(LoadCut(*numbers, wrongStream, wrongStream.size(), 0, &message), kErrLoadStreamError);
  EXPECT_NE(message.find("Invalid data value in stream data"), std::string::npos) << message;
  EXPECT_EQ(Rows(*numbers), (std::vector<StreamRow>{{42, "", ""}}));  // the record before stays

  auto lacking = Make("lacking", {{"Code", kdbInteger, 0}, {"Name", kdbString, 40}});
  EXPECT_EQ(LoadCut(*lacking, stream, stream.size(), 0), kErrInvalidField);
}

TEST_F(StreamTest, CopyModeKeepsRecordIdentity) {
  auto src = Source();
  for (const auto& r : kRows) Add(*src, r);
  std::vector<int32_t> ids;
  const auto rows = Rows(*src, &ids);
  const auto stream = src->SaveToStream(1);
  auto copy = Make("copy", {{"Code", kdbInteger, 0}, {"Name", kdbString, 40}, {"Notes", kdbBlob, 0}});
  copy->LoadFromStream(stream.data(), int64_t(stream.size()), 1);
  copy->ForceRefresh();  // the copy mode leaves that to its caller
  std::vector<int32_t> copyIds;
  EXPECT_EQ(Rows(*copy, &copyIds), rows);
  EXPECT_EQ(copyIds, ids);
}

TEST_F(StreamTest, EmptyAndShortStreams) {
  auto src = Source();
  const auto empty = src->SaveToStream(0);
  // Digest, version, count, and per field 5 bytes and its name.
  EXPECT_EQ(empty.size(), 16u + 8 + 2 + (5 + 4) + (5 + 4) + (5 + 5));
  EXPECT_EQ(LoadCut(*src, empty, empty.size(), 0), 0);
  EXPECT_EQ(src->RecordCount(), 0);
  std::vector<int32_t> progress;
  src->OnProgress = [&](int32_t p) { progress.push_back(p); };
  src->LoadFromStream(nullptr, 0, 0);
  EXPECT_EQ(progress, std::vector<int32_t>{100});
  std::string message;
  EXPECT_EQ(LoadCut(*src, empty, 10, 0, &message), kErrLoadStreamError);
  EXPECT_NE(message.find("Invalid signature in stream data"), std::string::npos) << message;
}

// Every cut of a stream is refused with 11312 or loads the records before
// the cut; none reads past the end (the sanitizer build would see it).
TEST_F(StreamTest, EveryTruncationIsRefusedWithoutAReadPastTheEnd) {
  auto src = Source();
  for (const auto& r : kRows) Add(*src, r);
  const size_t header = 16 + 8 + 2 + 9 + 9 + 10;  // then the records
  const auto stream = src->SaveToStream(0);
  int refused = 0;
  // One target for every cut: what loads before a cut may pile up there.
  auto dst = Make("cut", {{"Code", kdbInteger, 0}, {"Name", kdbString, 40}, {"Notes", kdbBlob, 0}});
  for (size_t cut = 1; cut < stream.size();
       cut += (cut > header + 200 && cut < stream.size() - 200) ? 997 : 1) {
    const uint16_t code = LoadCut(*dst, stream, cut, 0);
    // A cut between two records is a shorter stream, not a damaged one.
    EXPECT_TRUE(code == 0 || code == kErrLoadStreamError) << "cut at " << cut;
    if (code != 0) ++refused;
  }
  EXPECT_GT(refused, 100);

  // The copy mode's record header (number, ID, hash, status) cut short.
  const auto copy = src->SaveToStream(1);
  for (size_t cut = header + 1; cut < header + 4 + 4 + 16 + 1; cut += 3) {
    auto target = Make("head", {{"Code", kdbInteger, 0}, {"Name", kdbString, 40}, {"Notes", kdbBlob, 0}});
    EXPECT_EQ(LoadCut(*target, copy, cut, 1), kErrLoadStreamError) << cut;
    target->CloseCursor();
    shop.db->DeleteTable("head");
  }
}

TEST_F(StreamTest, AStreamFieldLongerThanTheTablesIsReadAtItsOwnSize) {
  // The stream's name field is 200 bytes; the table's 41.  A record cut
  // inside those 200 bytes is damaged even though 41 bytes remain.
  auto wide = Make("wide", {{"Code", kdbInteger, 0}, {"Name", kdbString, 199}});
  std::vector<uint8_t> rec(wide->RecordSize() + 8);
  wide->InitRecord(rec.data());
  wide->PutField(2, rec.data(), reinterpret_cast<const uint8_t*>("wide name"));
  wide->AppendRecord(rec.data());
  const auto stream = wide->SaveToStream(0);
  auto narrow = Make("narrow", {{"Code", kdbInteger, 0}, {"Name", kdbString, 40}});
  std::string message;
  EXPECT_EQ(LoadCut(*narrow, stream, stream.size() - 100, 0, &message), kErrLoadStreamError);
  EXPECT_NE(message.find("Invalid data value in stream data"), std::string::npos) << message;
  EXPECT_EQ(narrow->RecordCount(), 0);
  EXPECT_EQ(LoadCut(*narrow, stream, stream.size(), 0), 0);
  EXPECT_EQ(narrow->RecordCount(), 1);
}

}  // namespace

// The copy a dataset edits under cached updates, applied back to the table:
// the change, the BLOB that stayed, and a delete of a record another cursor
// changed meanwhile, which the table refuses (8708) and offers to
// CacheError; a retry is marked as one, a skip goes on.
TEST_F(StreamTest, CachedUpdatesApplyTheCopyAndOfferEachFailureToCacheError) {
  Source().reset();
  auto open = [&] {
    auto c = std::make_unique<TKDBCursor>(*shop.db);
    c->SetTableName("src");
    c->OpenCursor();
    return c;
  };
  {
    auto filler = open();
    for (const auto& r : kRows) Add(*filler, r);
  }
  auto own = open();
  auto theirs = open();
  TKDBCursor* copy = own->GetCachedUpdatesCursor();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Rows(*copy), kRows);

  std::vector<uint8_t> rec(copy->RecordSize() + 8);
  auto rename = [&](TKDBCursor& c, int position, const char* name) {
    c.SetToBegin();
    for (int i = 0; i < position; ++i) ASSERT_EQ(c.GetNextRecord(rec.data()), 0);
    ASSERT_EQ(c.GetCurrentRecord(rec.data(), true), 0);
    c.PutField(Num(c, "Name"), rec.data(), reinterpret_cast<const uint8_t*>(name));
    c.ModifyRecord(rec.data(), true, true, false);
  };
  rename(*copy, 3, "Eleven");
  copy->SetToBegin();
  copy->GetNextRecord(rec.data());
  copy->GetNextRecord(rec.data());
  copy->DeleteRecord(rec.data(), true);
  rename(*theirs, 2, "Theirs");

  struct Call {
    int32_t recordNumber;
    uint8_t operation;
    bool retrying;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
  own->OnCacheError = [&](int32_t recordNumber, uint16_t, uint8_t*, uint8_t*, const std::exception& e,
                          uint8_t operation, bool retrying, uint8_t& response) {
    const auto* engineError = dynamic_cast<const EKDBEngineError*>(&e);
    EXPECT_TRUE(engineError && engineError->ErrorCode() == kErrRecordChanged) << e.what();
    calls.push_back({recordNumber, operation, retrying});
    response = retrying ? 3 : 2;
  };
  copy->ApplyCachedUpdatesToCursor(*own);
  EXPECT_EQ(calls, (std::vector<Call>{{2, 2, false}, {2, 2, true}}));
  theirs->ForceRefresh();
  EXPECT_EQ(Rows(*theirs), (std::vector<StreamRow>{{7, "Seven", std::string(70000, 's')},
                                             {3, "Theirs", ""},
                                             {11, "Eleven", "short"}}));
}
