// Delimited text: export then import reproduces a table in the caller's
// formats; lines end with CR LF or a lone LF; files larger than the text
// buffer; and the errors of text that does not fit the fields.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cursor_test_util.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/lib/kdb_datetime.h"
#include "engine/lib/kdb_errors.h"
#include "engine/storage/kdb_data_types.h"

using namespace kdb;

namespace {

// These tests round-trip records through text files, with a fixture that gives each test its own
// database and folder. MakePeople creates a table, Put appends Person values to it as raw field
// bytes, and Read collects the records back as Person values for comparison. The text goes between
// ExportTable and ImportTable through files in the fixture's folder, which WriteText and ReadText
// can also reach directly, so a test can check either side alone. Field numbers in Put and Read
// follow the column order set in MakePeople, so the three must change together.
struct ImportExportTest : ::testing::Test {
  kdbtest::Shop shop;

  // "people": code, name, born (date), opens (time), seen (timestamp),
  // price (float), paid (boolean), notes (memo).
  std::unique_ptr<TKDBCursor> MakePeople(const std::string& name) {
    TKDBCursor::TKDBFieldDefinitionList f(8);
    const uint8_t types[] = {kdbInteger, kdbString, kdbDate, kdbTime,
                             kdbTimeStamp, kdbFloat, kdbBoolean, kdbBlob};
    const char* names[] = {"Code", "Name", "Born", "Opens", "Seen", "Price", "Paid", "Notes"};
    for (size_t i = 0; i < f.size(); ++i) {
      // Field numbers start at 1, so names[0], "Code", is field 1 in Put and Read.
      f[i].FieldNum = uint16_t(i + 1);
      f[i].FieldName = names[i];
      f[i].DataType = types[i];
    }
    f[1].Length = 40;
    f[7].SubType = kdbSubMemo;
    TKDBCursor::TKDBIndexDefinitionSlots indexes{};
    auto c = std::make_unique<TKDBCursor>(*shop.db);
    c->SetTableName(name);
    c->SetExclusive(true);
    c->CreateTable(0, 1, 0, false, "", name, 4096, 512, 0, nullptr, {}, {}, false, f, 0, indexes,
                   true);
    return c;
  }

  struct Person {
    int32_t code;
    std::string name;
    int32_t born;    // stored day number
    int32_t opens;   // milliseconds
    double seen;     // stored timestamp
    double price;
    bool paid;
    // Compares the doubles exactly, with no tolerance. The test values allow it: 12.5, -0.25 and
    // 1e6 have exact binary forms, and the timestamps are whole milliseconds.
    bool operator==(const Person&) const = default;
  };

  // Fills a fresh record field by field and appends it. Notes, field 8, is not set, which is why
  // an exported row ends with an empty column.
  static void Put(TKDBCursor& c, const Person& p) {
    std::vector<uint8_t> rec(c.RecordSize() + 8);
    c.InitRecord(rec.data());
    auto put = [&](uint16_t n, const void* v) {
      c.PutField(n, rec.data(), static_cast<const uint8_t*>(v));
    };
    put(1, &p.code);
    put(2, p.name.c_str());
    put(3, &p.born);
    put(4, &p.opens);
    put(5, &p.seen);
    put(6, &p.price);
    // The boolean field travels as two bytes, so the one-byte bool is widened first; passing its
    // own address would let neighbouring bytes into the value.
    const uint16_t paid = p.paid ? 1 : 0;
    put(7, &paid);
    c.AppendRecord(rec.data());
  }

  // Walks from the first record until GetNextRecord returns something other than 0. The blank flag
  // is not looked at, so a blank field and one holding zero or an empty string compare as equal.
  static std::vector<Person> Read(TKDBCursor& c) {
    std::vector<Person> out;
    std::vector<uint8_t> rec(c.RecordSize() + 8), v(600);
    c.SetToBegin();
    while (c.GetNextRecord(rec.data()) == 0) {
      Person p{};
      bool blank = true;
      auto get = [&](uint16_t n) {
        // The buffer is shared by all fields. Clearing it keeps the bytes of the previous field
        // out of a value that is shorter or blank.
        std::fill(v.begin(), v.end(), 0);
        c.GetField(n, rec.data(), v.data(), blank);
        return v.data();
      };
      std::memcpy(&p.code, get(1), 4);
      p.name = reinterpret_cast<const char*>(get(2));
      std::memcpy(&p.born, get(3), 4);
      std::memcpy(&p.opens, get(4), 4);
      std::memcpy(&p.seen, get(5), 8);
      std::memcpy(&p.price, get(6), 8);
      uint16_t paid = 0;
      std::memcpy(&paid, get(7), 2);
      p.paid = paid != 0;
      out.push_back(p);
    }
    return out;
  }

  // The order of the names becomes the order of the columns. The definitions are looked up in the
  // cursor that will run the import or export, so pass that same cursor.
  static TKDBCursor::TKDBFieldPointers Fields(TKDBCursor& c, const std::vector<std::string>& names) {
    TKDBCursor::TKDBFieldPointers list;
    for (const auto& n : names) list.push_back(c.GetFieldDefinitionByName(n));
    return list;
  }

  std::string Path(const std::string& name) const { return shop.dir.File(name); }
  // Binary mode keeps CR and LF exactly as the test wrote them. The temporary stream closes at the
  // end of the statement, so the file is complete before an import opens it.
  void WriteText(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  std::string ReadText(const std::string& name) const {
    const auto bytes = kdbtest::ReadWholeFile(Path(name));
    return std::string(bytes.begin(), bytes.end());
  }
};

const std::vector<std::string> kAll = {"Code", "Name", "Born", "Opens", "Seen", "Price", "Paid", "Notes"};

TEST_F(ImportExportTest, ExportThenImportReproducesTheTableInTheCallersFormats) {
  auto source = MakePeople("people");
  const int32_t day = DateTimeToStoredDate(EncodeDate(1999, 12, 24));
  // Times are milliseconds: 8 * 3600000 + 30 * 60000 is 30600000, or 08:30. Timestamps are days
  // times 86400000 plus milliseconds, so 61000 gives 00:01:01. The floating literal matters, as
  // the product would overflow a 32-bit integer after day 24.
  const std::vector<Person> people = {
      {1, "He said \"hi\"; then left", day, 8 * 3600000 + 30 * 60000, day * 86400000.0 + 61000, 12.5, true},
      {2, "O'Brien", day + 400, 23 * 3600000 + 59 * 60000 + 59000, (day + 1) * 86400000.0, -0.25, false},
      {3, "", 1, 0, 86400000.0, 1e6, true},
  };
  for (const auto& p : people) Put(*source, p);

  EXPECT_EQ(source->ExportTable(Path("people.txt"), ';', Fields(*source, kAll), "dd/mm/yyyy",
                                "hh:mm:ss", ',', true),
            3);
  const std::string text = ReadText("people.txt");
  const std::string header = "Code;Name;Born;Opens;Seen;Price;Paid;Notes\r\n";
  EXPECT_EQ(text.substr(0, header.size()), header);
  // The leading CR LF pins the match to the start of a line. Inner quotes are doubled, the
  // semicolon inside the name does not split it, and 12.5 is written with the caller's decimal
  // comma.
  EXPECT_NE(text.find("\r\n1;\"He said \"\"hi\"\"; then left\";24/12/1999;08:30:00;"
                      "24/12/1999 00:01:01;12,5;True;\r\n"),
            std::string::npos)
      << text;

  // Into a table with the columns in another order, mapped by the header.
  auto target = MakePeople("copy");
  EXPECT_EQ(target->ImportTable(Path("people.txt"), ';', {}, "dd/mm/yyyy", "hh:mm:ss", ',', true), 3);
  EXPECT_EQ(Read(*target), people);

  // Without headers the caller's list decides; here in a shuffled order.
  const std::vector<std::string> shuffled = {"Price", "Name", "Code", "Seen", "Born", "Opens", "Paid"};
  ASSERT_EQ(source->ExportTable(Path("plain.txt"), ',', Fields(*source, shuffled), "yyyy-mm-dd",
                                "hh:mm:ss", '.', false),
            3);
  auto again = MakePeople("again");
  EXPECT_EQ(again->ImportTable(Path("plain.txt"), ',', Fields(*again, shuffled), "yyyy-mm-dd",
                               "hh:mm:ss", '.', false),
            3);
  EXPECT_EQ(Read(*again), people);
}

TEST_F(ImportExportTest, LinesEndWithCarriageReturnAndLineFeedOrALoneLineFeed) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<int32_t> codes;
    std::vector<std::string> names;
  };
  // Empty lines add no record and do not count in the result. Spaces before an unquoted value are
  // dropped while those inside it stay, so "  b b" gives "b b". A doubled quote becomes one even
  // in an unquoted value.
  const Case cases[] = {
      {"CR LF", "1,'a'\r\n2,\"b\"\r\n", {1, 2}, {"a", "b"}},
      {"lone LF", "1,a\n2,b\n", {1, 2}, {"a", "b"}},
      {"mixed", "1,a\r\n2,b\n3,c\r\n", {1, 2, 3}, {"a", "b", "c"}},
      {"no end", "1,a\n2,  b b", {1, 2}, {"a", "b b"}},
      {"empty lines", "\n1,a\n\r\n\n2,b\n", {1, 2}, {"a", "b"}},
      {"quotes", "1,'it''s'\n2,say \"\"x\"\"\n", {1, 2}, {"it's", "say \"x\""}},
      {"empty file", "", {}, {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string table = "t" + std::to_string(++n);
    auto cursor = MakePeople(table);
    WriteText(table + ".txt", c.text);
    EXPECT_EQ(cursor->ImportTable(Path(table + ".txt"), ',', Fields(*cursor, {"Code", "Name"}),
                                  "yyyy-mm-dd", "hh:mm", '.', false),
              int32_t(c.codes.size()))
        << c.what;
    const auto got = Read(*cursor);
    ASSERT_EQ(got.size(), c.codes.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].code, c.codes[i]) << c.what;
      EXPECT_EQ(got[i].name, c.names[i]) << c.what;
    }
  }
}

TEST_F(ImportExportTest, AFileLargerThanTheTextBufferImportsWhole) {
  auto cursor = MakePeople("many");
  std::string text;
  const int lines = 6000;
  // Name lengths run from 0 to 36, within the field's 40, so line ends fall at varying offsets in
  // the text.
  for (int i = 1; i <= lines; ++i)
    text += std::to_string(i) + ",\"" + std::string(size_t(i % 37), 'x') + "\"" +
            (i % 3 == 0 ? "\n" : "\r\n");
  // Guards the premise of the test: the lines add up to 158806 bytes, against the 131072 required
  // here.
  ASSERT_GT(text.size(), 2u * 65536u);
  WriteText("many.txt", text);
  std::vector<int32_t> progress;
  cursor->OnProgress = [&](int32_t p) { progress.push_back(p); };
  EXPECT_EQ(cursor->ImportTable(Path("many.txt"), ',', Fields(*cursor, {"Code", "Name"}), "yyyy-mm-dd",
                                "hh:mm", '.', false),
            lines);
  const auto got = Read(*cursor);
  ASSERT_EQ(got.size(), size_t(lines));
  for (int i = 1; i <= lines; ++i) {
    ASSERT_EQ(got[size_t(i - 1)].code, i);
    ASSERT_EQ(got[size_t(i - 1)].name, std::string(size_t(i % 37), 'x'));
  }
  // Must stop the test when nothing was reported, because back() on an empty vector is undefined.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
}

TEST_F(ImportExportTest, TextThatDoesNotFitTheFieldsIsAnImportError) {
  struct Case {
    std::string text;
    const char* detail;  // part of the message
    int32_t added;       // records before the bad line stay
  };
  // A row is added only once its line end has been accepted, so "1,a" followed by a bare CR adds
  // nothing. In the last case the delimiter after "a" is tolerated with no value behind it, and
  // the import fails only at "d", leaving two records.
  const Case cases[] = {
      {"1,a\n2,b,9\n", "Invalid number of fields in import data", 1},
      {"1,a\r2,b\r\n", "Expected \n but instead found 2", 0},
      {"1,a\r", "Missing \n in import data", 0},
      {"1,\"abc\n", "\"", 0},
      {"x1,a\n", "Invalid expression x1", 0},
      {"1,a,\n2,b\n3,c,d\n", "Invalid number of fields", 2},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string table = "e" + std::to_string(++n);
    auto cursor = MakePeople(table);
    WriteText(table + ".txt", c.text);
    try {
      cursor->ImportTable(Path(table + ".txt"), ',', Fields(*cursor, {"Code", "Name"}),
                          "yyyy-mm-dd", "hh:mm", '.', false);
      // Reached only when the import did not throw.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const EKDBEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), kErrImportError) << c.text;
      EXPECT_NE(std::string(e.what()).find(c.detail), std::string::npos) << "[" << e.what() << "]";
    }
    EXPECT_EQ(Read(*cursor).size(), size_t(c.added)) << c.text;
  }
  // Two delimiters in a row leave the field as a new record has it.
  auto cursor = MakePeople("gaps");
  WriteText("gaps.txt", "5,,2001-02-03\n");
  ASSERT_EQ(cursor->ImportTable(Path("gaps.txt"), ',', Fields(*cursor, {"Code", "Name", "Born"}),
                                "yyyy-mm-dd", "hh:mm", '.', false),
            1);
  const auto got = Read(*cursor);
  EXPECT_EQ(got[0].name, "");
  EXPECT_EQ(got[0].born, DateTimeToStoredDate(EncodeDate(2001, 2, 3)));
}

TEST_F(ImportExportTest, ExportOfAnEmptyTableWritesTheHeaderOnly) {
  auto cursor = MakePeople("none");
  EXPECT_EQ(cursor->ExportTable(Path("none.txt"), '\t', Fields(*cursor, {"Code", "Notes"}), "yyyy-mm-dd",
                                "hh:mm", '.', true),
            0);
  EXPECT_EQ(ReadText("none.txt"), "Code\tNotes\r\n");
  // Export refuses an empty field list even with headers on, whereas import accepts one and takes
  // the columns from the header line.
  EXPECT_EQ(kdbtest::EngineCodeOf([&] {
              cursor->ExportTable(Path("none.txt"), ',', {}, "yyyy-mm-dd", "hh:mm", '.', true);
            }),
            kErrExportError);
}

}  // namespace
