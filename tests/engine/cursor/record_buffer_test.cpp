/*
 * Checks how TKDBRecordBuffers fills, validates, numbers and hashes a record buffer and computes
 * expression fields in it. FakeCursor plays the host: it holds the field layout, the counters and
 * the BLOB texts in memory, and the buffers object under test reads and changes them through the
 * host interface. A test builds the fields, takes a record of the cursor's size, sets values at
 * the fields' offsets, makes the call and then looks at the raw bytes and the cursor's counters. A
 * field takes one null-flag byte followed by its data, and most byte arithmetic below rests on
 * that. Computed fields have to be added before a record is created, because they lengthen it.
 */
#include "engine/cursor/kdb_record_buffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <stdexcept>

#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_datetime.h"
#include "engine/lib/kdb_numbers.h"
#include "engine/lib/kdb_strings.h"
#include "engine/sql/kdb_expr_parser.h"
#include "engine/sql/kdb_sql_install.h"
#include "engine/sql/kdb_expr_verifier.h"
#include "tests/engine/storage/fake_table.h"

namespace kdb {
namespace {

using kdbtest::LaidOut;

// The definition has no place in a record yet. FakeCursor passes physical fields through LaidOut
// before it reads their offsets, and AddComputed sets number, size and offset itself.
TKDBFieldDefinition Def(const std::string& name, uint8_t type, uint16_t length = 0,
                        uint8_t subType = 0) {
  return kdbtest::Field(0, name, type, length, 0, subType);
}

// A cursor on table "T" as the record-buffer logic sees it: the physical
// fields, optional computed fields after them, counters, and field writes
// that behave like the cursor's (strings trimmed, empty text blank).
class FakeCursor : public TKDBRecordBufferHost {
 public:
  // The sizes come from the laid-out fields, so the offsets must be final before the loop runs.
  // cursorFields starts as a copy of the physical fields, and computed ones are later appended to
  // that copy alone.
  explicit FakeCursor(std::vector<TKDBFieldDefinition> physical) : fields(LaidOut(std::move(physical))) {
    int end = kRecordHeaderSize;
    for (const auto& f : fields) {
      // One flag byte plus the data. The value is overwritten rather than summed, so the last
      // field decides where the record ends, which needs the fields in offset order.
      end = f.Offset + f.DataSize + 1;
      if (!f.Default.empty()) hasDefaults = true;
      if (f.DataType == kdbBlob) ++blobFields;
    }
    // Rounded up to 8: an integer that starts right behind a 25-byte header ends at 25 + 4 + 1 =
    // 30, which makes a record of 32 bytes.
    physicalSize = int(RoundUpToMultiple(end, 8));
    recordSize = physicalSize;
    cursorFields = fields;
  }

  // A computed field after the physical record (as a result cursor maps it).
  void AddComputed(TKDBFieldDefinition def, TKDBExprToken* tokens) {
    InstallSQLServices();  // computed fields evaluate through the SQL layer
    // Field numbers start at 1 and go on after the existing fields, so this must be read before
    // the push_back: behind three physical fields the first computed one gets number 4.
    def.FieldNum = uint16_t(cursorFields.size() + 1);
    SetFieldDataSize(def);
    // The present end of the record, padding included. physicalSize stays as it was, so the
    // computed area lies wholly behind the physical record.
    def.Offset = uint16_t(recordSize);
    def.ExpressionField = true;
    // The token tree still belongs to the caller and must live as long as the fields may be
    // evaluated.
    def.ExpressionTokens = tokens;
    // Records made by NewRecord before this point are too short for the new field.
    recordSize += def.DataSize + 1;
    cursorFields.push_back(def);
    hasExpressions = true;
    // Adding a computed field also turns the cursor into a result set, which changes the fields
    // that the record hash takes in.
    resultSet = true;
  }

  // Finds a field by its exact name among physical and computed ones. The reference points into
  // cursorFields, so a later AddComputed may leave it dangling.
  TKDBFieldDefinition& Field(const std::string& name) {
    for (auto& f : cursorFields)
      if (f.FieldName == name) return f;
    throw std::logic_error("no field " + name);
  }
  // All zero bytes mean that every flag is 0, so each field is blank, and the record ID is 0.
  std::vector<uint8_t> NewRecord() const { return std::vector<uint8_t>(size_t(recordSize), 0); }

  int PhysicalFieldCount() const override { return int(fields.size()); }
  // Positions count from 1. Position 0 or one past the last field gives nullptr rather than an
  // exception.
  const TKDBFieldDefinition* PhysicalFieldDefinition(int position) const override {
    return position >= 1 && position <= int(fields.size()) ? &fields[size_t(position - 1)] : nullptr;
  }
  int PhysicalRecordSize() const override { return physicalSize; }
  int BlobFieldCount() const override { return blobFields; }
  std::string ProperTableName() const override { return "T"; }
  int FieldCount() const override { return int(cursorFields.size()); }
  // Goes by the same positions as the physical lookup but reaches the computed fields too: with
  // two physical fields and one computed, position 3 is found here and is nullptr there.
  const TKDBFieldDefinition* FieldDefinition(int position) const override {
    return position >= 1 && position <= int(cursorFields.size()) ? &cursorFields[size_t(position - 1)]
                                                                 : nullptr;
  }
  int RecordSize() const override { return recordSize; }
  int32_t LocaleID() const override { return 0; }
  bool HasDefaultValues() const override { return hasDefaults; }
  bool HasExpressionFields() const override { return hasExpressions; }
  bool SuppressRecordIDs() const override { return suppressIDs; }
  bool ResultSet() const override { return resultSet; }
  int32_t LastRecordID() const override { return lastRecordID; }
  void SetLastRecordID(int32_t v) override { lastRecordID = v; }
  int32_t LastAutoIncID() const override { return lastAutoInc; }
  void SetLastAutoIncID(int32_t v) override { lastAutoInc = v; }
  void SetSessionLastAutoInc(int32_t v) override { sessionLastAutoInc = v; }

  // Counts the write, so that a test can show that no default was written. Number 0 or one beyond
  // the fields makes at() throw.
  void PutPhysicalFieldValue(uint16_t fieldNum, uint8_t* record, const uint8_t* value) override {
    ++physicalPuts;
    Put(fields.at(size_t(fieldNum - 1)), record, value);
  }
  // Looks the number up among the cursor's fields, since computed fields are missing from the
  // physical list. These writes are not counted.
  void PutExpressionFieldValue(uint16_t fieldNum, uint8_t* record, const uint8_t* value) override {
    Put(cursorFields.at(size_t(fieldNum - 1)), record, value);
  }
  // The count goes up before the hook runs, so a read that the hook breaks off by throwing is
  // counted as well. A field without an entry in blobs reads as no bytes.
  std::vector<uint8_t> ReadBlobValue(uint16_t fieldNum, uint8_t* record) override {
    ++blobReads;
    if (onBlobRead) onBlobRead(record);
    const std::string& s = blobs[fieldNum];
    return std::vector<uint8_t>(s.begin(), s.end());
  }

  // Writes one field, flag and data together. A null value blanks the field and also wipes its old
  // bytes, which matters because the hash and the tests look at the data bytes of blank fields
  // too.
  static void Put(const TKDBFieldDefinition& f, uint8_t* record, const uint8_t* value) {
    uint8_t* slot = record + f.Offset;
    if (!value) {
      slot[0] = 0;
      std::memset(slot + 1, 0, f.DataSize);
      return;
    }
    if (f.DataType == kdbString) {
      // A string's DataSize includes its closing zero, so a field of length 10 has 11 bytes and
      // takes at most 10 characters. Longer text is cut.
      std::string s(reinterpret_cast<const char*>(value),
                    strnlen(reinterpret_cast<const char*>(value), size_t(f.DataSize - 1)));
      // Trailing blanks are dropped unless the field is fixed-length: "ab  " is stored as "ab".
      if (f.SubType != kdbSubFixedChar)
        while (!s.empty() && s.back() == ' ') s.pop_back();
      // Clearing first removes what is left of a longer old value and supplies the closing zero,
      // as the text is at least one byte shorter than the slot.
      std::memset(slot + 1, 0, f.DataSize);
      std::memcpy(slot + 1, s.data(), s.size());
      // Empty text counts as no value, so a string of nothing but blanks in an ordinary string
      // field ends up blank.
      slot[0] = s.empty() ? 0 : 1;
      return;
    }
    // For the other types the value must point to at least DataSize bytes, already in stored form.
    std::memcpy(slot + 1, value, f.DataSize);
    slot[0] = 1;
  }

  // fields holds the table's own fields, cursorFields the same ones followed by the computed ones.
  // They are separate copies: a change made through Field() does not reach fields.
  std::vector<TKDBFieldDefinition> fields, cursorFields;
  int physicalSize = 0, recordSize = 0, blobFields = 0;
  bool hasDefaults = false, hasExpressions = false, suppressIDs = false, resultSet = false;
  // The session value starts at -1, so a test can tell "never set" from an ID that was stored.
  int32_t lastRecordID = 0, lastAutoInc = 0, sessionLastAutoInc = -1;
  int physicalPuts = 0, blobReads = 0;
  std::map<uint16_t, std::string> blobs;
  // Called with the record at the start of a BLOB read. Tests use it to call back into the buffers
  // object or to throw in the middle of a calculation.
  std::function<void(uint8_t*)> onBlobRead;
};

// Field values written straight into a record, as a dataset would.
void SetInt32(FakeCursor& c, std::vector<uint8_t>& r, const std::string& name, int32_t v) {
  const auto& f = c.Field(name);
  // Without the flag the field would still count as blank, whatever its data bytes say.
  r[f.Offset] = 1;
  PutLEInt32(&r[f.Offset + 1u], v);
}
// Copies bytes that are already in stored form. The size is not compared with the field's, so n
// has to match its DataSize.
void SetBytes(FakeCursor& c, std::vector<uint8_t>& r, const std::string& name, const void* v, size_t n) {
  const auto& f = c.Field(name);
  r[f.Offset] = 1;
  std::memcpy(&r[f.Offset + 1u], v, n);
}
// Goes through Put, so the text is trimmed and cut as the cursor would do it, and "" makes the
// field blank.
void SetText(FakeCursor& c, std::vector<uint8_t>& r, const std::string& name, const std::string& s) {
  FakeCursor::Put(c.Field(name), r.data(), reinterpret_cast<const uint8_t*>(s.c_str()));
}
// Reads up to the closing zero and does not look at the flag. A blank field reads as "" because
// its data bytes are zero.
std::string TextOf(FakeCursor& c, const std::vector<uint8_t>& r, const std::string& name) {
  const auto& f = c.Field(name);
  return std::string(reinterpret_cast<const char*>(&r[f.Offset + 1u]));
}

// The clock stands still at 2024-03-05 13:45:30.250 for the test's length.
class FixedClock {
 public:
  FixedClock() { SetClock([] { return kNow; }); }
  // Done in the destructor so that the fixed clock also goes when a failed ASSERT or FAIL leaves
  // the test early.
  ~FixedClock() { SetClock(nullptr); }
  static inline const TDateTime kNow = EncodeDate(2024, 3, 5) + EncodeTime(13, 45, 30, 250);
};

// The LE helpers give a value's stored bytes, low byte first: LE32(7) is 7, 0, 0, 0. They serve
// both as expected contents and as input to SetBytes.
std::vector<uint8_t> LE32(int32_t v) {
  std::vector<uint8_t> b(4);
  PutLEInt32(b.data(), v);
  return b;
}
// Signed 16-bit values are cast by the caller: -5 becomes 65531 and is stored as the bytes FB FF.
std::vector<uint8_t> LE16(uint16_t v) {
  std::vector<uint8_t> b(2);
  PutLE16(b.data(), v);
  return b;
}
std::vector<uint8_t> LE64(int64_t v) {
  std::vector<uint8_t> b(8);
  PutLEInt64(b.data(), v);
  return b;
}
std::vector<uint8_t> LEDouble(double v) {
  std::vector<uint8_t> b(8);
  PutLEDouble(b.data(), v);
  return b;
}

// ---- defaults ------------------------------------------------------------------

TEST(RecordBufferDefaults, TableWithoutDefaultsGivesAllZeroBuffer) {
  FakeCursor cursor({Def("Code", kdbString, 10), Def("N", kdbInteger), Def("Memo", kdbBlob, 0, kdbSubMemo)});
  TKDBRecordBuffers buffers(cursor);
  // The filler makes leftovers visible: InitRecord has to overwrite header, fields and padding,
  // not just set the flags.
  std::vector<uint8_t> record(size_t(cursor.RecordSize()), 0xCC);
  buffers.InitRecord(record.data());
  EXPECT_EQ(record, std::vector<uint8_t>(record.size(), 0));
  EXPECT_EQ(cursor.physicalPuts, 0);
}

TEST(RecordBufferDefaults, EveryTypeTakesItsDefaultText) {
  FixedClock clock;
  // A stored date is a whole number of days on a scale where 2000-01-01 is day 730120, as the date
  // text case expects.
  const int32_t today = DateTimeToStoredDate(FixedClock::kNow);
  // 13:45:30.250 as milliseconds since midnight: 49530 seconds and 250 ms make 49530250.
  const int32_t nowMs = (13 * 3600 + 45 * 60 + 30) * 1000 + 250;
  // A timestamp is a double holding the day number times this, plus the milliseconds of the day.
  // 2000-01-01 12:00 is therefore 730120 * 86400000 + 43200000 = 63082411200000.
  const double dayMs = 86400000.0;
  // A stored decimal has 34 bytes: precision, then sign and places, then 32 bytes of digits.
  std::vector<uint8_t> bcd(34);
  {
    // Currency counts in ten-thousandths, so the raw value 123400 is 12.34, the same number as the
    // decimal case's default text.
    TBcd b = CurrencyToBCD(2, Currency::FromRaw(123400));
    bcd[0] = b.Precision;
    bcd[1] = b.SignSpecialPlaces;
    std::memcpy(&bcd[2], b.Fraction, 32);
  }
  struct Case {
    const char* what;
    uint8_t type, subType;
    uint16_t length;
    uint8_t decimals;
    const char* text;
    // The data bytes without the flag. For strings they run over the full DataSize with closing
    // zero and zero fill, hence 11 bytes for a length of 10.
    std::vector<uint8_t> expected;
  } cases[] = {
      {"string", kdbString, 0, 10, 0, "abc", {'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 0}},
      {"string trimmed by the field write", kdbString, 0, 5, 0, "ab  ", {'a', 'b', 0, 0, 0, 0}},
      {"date in lower case", kdbDate, 0, 0, 0, "current_date", LE32(today)},
      {"date text", kdbDate, 0, 0, 0, "2000-01-01", LE32(730120)},
      {"boolean", kdbBoolean, 0, 0, 0, "true", LE16(1)},
      {"boolean false", kdbBoolean, 0, 0, 0, "FALSE", LE16(0)},
      {"smallint", kdbSmallInt, 0, 0, 0, "-5", LE16(uint16_t(-5))},
      {"integer", kdbInteger, 0, 0, 0, "70000", LE32(70000)},
      {"auto-increment", kdbInteger, kdbSubAutoInc, 0, 0, "7", LE32(7)},
      {"word", kdbWord, 0, 0, 0, "65535", LE16(65535)},
      {"float", kdbFloat, 0, 0, 0, "1.5", LEDouble(1.5)},
      {"money", kdbFloat, kdbSubMoney, 0, 0, "-0.25", LEDouble(-0.25)},
      {"decimal", kdbBCD, 0, 0, 2, "12.34", bcd},
      {"time now", kdbTime, 0, 0, 0, "CURRENT_TIME", LE32(nowMs)},
      {"time text", kdbTime, 0, 0, 0, "08:30", LE32(8 * 3600000 + 30 * 60000)},
      {"timestamp now", kdbTimeStamp, 0, 0, 0, "Current_Timestamp", LEDouble(today * dayMs + nowMs)},
      {"timestamp today", kdbTimeStamp, 0, 0, 0, "CURRENT_DATE", LEDouble(today * dayMs)},
      {"timestamp time now", kdbTimeStamp, 0, 0, 0, "current_time", LEDouble(kDateDelta * dayMs + nowMs)},
      {"timestamp text", kdbTimeStamp, 0, 0, 0, "2000-01-01 12:00", LEDouble(63082411200000.0)},
      {"largeint", kdbLargeInt, 0, 0, 0, "5000000000", LE64(5000000000LL)},
  };
  // Each case gets its own cursor and record, so nothing carries over. The expectations don't stop
  // the loop, and the trace names the case that failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TKDBFieldDefinition def = Def("F", c.type, c.length, c.subType);
    def.Decimals = def.DataDecimals = c.decimals;
    def.Default = c.text;
    // The integer in front moves F away from the start of the field area, so a default written at
    // a wrong offset shows up, and it doubles as the field without a default.
    FakeCursor cursor({Def("Before", kdbInteger), def});
    TKDBRecordBuffers buffers(cursor);
    std::vector<uint8_t> record(size_t(cursor.RecordSize()), 0xCC);
    buffers.InitRecord(record.data());
    const auto& f = cursor.Field("F");
    EXPECT_EQ(record[f.Offset], 1);
    // Skips the flag byte and compares exactly DataSize bytes.
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + f.Offset + 1, record.begin() + f.Offset + 1 + f.DataSize),
              c.expected);
    EXPECT_EQ(record[cursor.Field("Before").Offset], 0);  // no default: blank
    // The header started as filler too, so an ID of 0 shows that InitRecord clears it and leaves
    // the numbering to SetRecordID.
    EXPECT_EQ(GetRecordID(record.data()), 0);
  }
}

TEST(RecordBufferDefaults, BlobAndBytesFieldsIgnoreDefaultTexts) {
  TKDBFieldDefinition blob = Def("B", kdbBlob, 0, kdbSubMemo), bytes = Def("Y", kdbBytes, 4);
  blob.Default = "text";
  bytes.Default = "abcd";
  // The cursor reports default values here, so the blank record must come from the field types and
  // not from an absence of defaults.
  FakeCursor cursor({blob, bytes});
  TKDBRecordBuffers buffers(cursor);
  auto record = cursor.NewRecord();
  buffers.InitRecord(record.data());
  EXPECT_EQ(record, cursor.NewRecord());
}

TEST(RecordBufferDefaults, CurrentGuidGivesNewBracedGuidPerRecord) {
  // A GUID in braces has 32 digits, 4 hyphens and 2 braces, which fills the 38 characters exactly.
  TKDBFieldDefinition def = Def("Id", kdbString, 38);
  def.Default = "CURRENT_GUID";
  FakeCursor cursor({def});
  TKDBRecordBuffers buffers(cursor);
  auto a = cursor.NewRecord(), b = cursor.NewRecord();
  buffers.InitRecord(a.data());
  buffers.InitRecord(b.data());
  const std::string ga = TextOf(cursor, a, "Id"), gb = TextOf(cursor, b, "Id");
  EXPECT_EQ(ga.size(), 38u);
  EXPECT_EQ(ga.front(), '{');
  EXPECT_EQ(ga.back(), '}');
  // The default is worked out anew at each InitRecord. A value kept from the first call would give
  // both records the same key.
  EXPECT_NE(ga, gb);
}

TEST(RecordBufferDefaults, DefaultThatDoesNotParseRaisesConversionError) {
  TKDBFieldDefinition def = Def("D", kdbDate);
  def.Default = "2024-13-45";
  FakeCursor cursor({def});
  TKDBRecordBuffers buffers(cursor);
  auto record = cursor.NewRecord();
  try {
    // The bad text is met here and not when the buffers object is built, which happens outside the
    // try block. The message quotes the text, so the test catches the error rather than just
    // checking its type.
    buffers.InitRecord(record.data());
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'2024-13-45' is not a valid date");
  }
}

// ---- validity ------------------------------------------------------------------

class ValidityTest : public ::testing::Test {
 protected:
  // One field for each kind of rule: required string and BLOB, text minimum, and limits on
  // numbers, times and booleans. The order matters, since the first failing field is the one
  // reported.
  static std::vector<TKDBFieldDefinition> Table() {
    TKDBFieldDefinition code = Def("Code", kdbString, 10), name = Def("Name", kdbString, 10),
                        small = Def("Small", kdbSmallInt), big = Def("Big", kdbLargeInt),
                        t = Def("T", kdbTime), flag = Def("Flag", kdbBoolean), memo = Def("Memo", kdbBlob);
    code.Required = true;
    name.Minimum = "b";
    small.Minimum = "-5";
    // Beyond 32 bits, so the comparison has to work on the full 64-bit value.
    big.Maximum = "5000000000";
    t.Minimum = "08:00";
    t.Maximum = "17:00";
    flag.Minimum = "FALSE";  // refuses TRUE: booleans order TRUE first
    memo.Required = true;
    return {code, name, small, big, t, flag, memo};
  }

  // Builds a record that passes, with several values right on a limit: Small at -5, Big at
  // 5000000000 and T at 08:00, which is 28800000 ms. Tests then break one rule at a time. The
  // members are set up in declaration order, which this needs: the buffers object takes the
  // cursor, and the record takes the cursor's size.
  ValidityTest() : cursor(Table()), buffers(cursor), record(cursor.NewRecord()) {
    SetText(cursor, record, "Code", "A1");
    SetText(cursor, record, "Name", "bob");
    uint8_t small[2];
    PutLEInt16(small, -5);
    SetBytes(cursor, record, "Small", small, 2);
    uint8_t big[8];
    PutLEInt64(big, 5000000000LL);
    SetBytes(cursor, record, "Big", big, 8);
    SetInt32(cursor, record, "T", 8 * 3600000);
    SetBytes(cursor, record, "Flag", LE16(0).data(), 2);
    SetBytes(cursor, record, "Memo", LE64(0).data(), 8);  // a value, no blocks yet
  }

  // "" when the record passes, else the error's code and message.
  std::string Check() {
    // The copy shows that a check leaves the buffer alone, whether it passes or raises. Exceptions
    // of other types are not caught and fail the test.
    const auto before = record;
    std::string result;
    try {
      buffers.CheckRecordValidity(record.data());
    } catch (const EKDBEngineError& e) {
      result = e.what();
    }
    EXPECT_EQ(record, before) << "the check changed the buffer";
    return result;
  }

 public:
  // Public because the change functions in the case table get at them through a plain
  // ValidityTest&, and a derived test class may not use protected members of its base that way.
  FakeCursor cursor;
  TKDBRecordBuffers buffers;
  std::vector<uint8_t> record;
};

// With values sitting on their limits, this also shows that minimum and maximum are themselves
// allowed.
TEST_F(ValidityTest, RecordWithinEveryLimitPasses) { EXPECT_EQ(Check(), ""); }

TEST_F(ValidityTest, FirstFailingFieldRaisesWithItsNameAndTable) {
  // The three texts differ in their error number as well as their wording, so a limit reported as
  // the wrong kind fails the comparison.
  const std::string required = "KDB Engine Error # 9732 A value must be provided for the field ";
  const std::string below = "KDB Engine Error # 9730 The value for the field ";
  const std::string above = "KDB Engine Error # 9731 The value for the field ";
  struct Case {
    const char* what;
    std::function<void(ValidityTest&)> change;
    std::string error;
  } cases[] = {
      {"required blank", [](ValidityTest& t) { SetText(t.cursor, t.record, "Code", ""); },
       required + "'Code' in the table 'T'"},
      {"required BLOB blank", [](ValidityTest& t) { t.record[t.cursor.Field("Memo").Offset] = 0; },
       required + "'Memo' in the table 'T'"},
      {"blank string below a text minimum", [](ValidityTest& t) { SetText(t.cursor, t.record, "Name", ""); },
       below + "'Name' in the table 'T' is below the minimum allowable value"},
      {"string below", [](ValidityTest& t) { SetText(t.cursor, t.record, "Name", "a"); },
       below + "'Name' in the table 'T' is below the minimum allowable value"},
      {"smallint -6",
       [](ValidityTest& t) {
         uint8_t v[2];
         // One below the minimum of -5, which itself passes in the untouched record.
         PutLEInt16(v, -6);
         SetBytes(t.cursor, t.record, "Small", v, 2);
       },
       below + "'Small' in the table 'T' is below the minimum allowable value"},
      {"largeint above",
       [](ValidityTest& t) { SetBytes(t.cursor, t.record, "Big", LE64(5000000001LL).data(), 8); },
       above + "'Big' in the table 'T' is above the maximum allowable value"},
      {"time 07:59:59", [](ValidityTest& t) { SetInt32(t.cursor, t.record, "T", 8 * 3600000 - 1000); },
       below + "'T' in the table 'T' is below the minimum allowable value"},
      {"time 17:00:01", [](ValidityTest& t) { SetInt32(t.cursor, t.record, "T", 17 * 3600000 + 1000); },
       above + "'T' in the table 'T' is above the maximum allowable value"},
      {"boolean TRUE below a minimum of FALSE",
       [](ValidityTest& t) { SetBytes(t.cursor, t.record, "Flag", LE16(1).data(), 2); },
       below + "'Flag' in the table 'T' is below the minimum allowable value"},
      {"two failures: the first field in order raises",
       [](ValidityTest& t) {
         // Name comes before Big in the table, so checking stops at Name and the value above Big's
         // maximum is not reported.
         SetText(t.cursor, t.record, "Name", "a");
         SetBytes(t.cursor, t.record, "Big", LE64(6000000000LL).data(), 8);
       },
       below + "'Name' in the table 'T' is below the minimum allowable value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the passing record. Without putting it back, an earlier failure would
    // hide the later ones.
    auto saved = record;
    c.change(*this);
    EXPECT_EQ(Check(), c.error);
    record = saved;
  }
}

TEST_F(ValidityTest, BlankNonStringValuesHaveNoLimits) {
  for (const char* name : {"Small", "Big", "T", "Flag"}) {
    SCOPED_TRACE(name);
    auto saved = record;
    const auto& f = cursor.Field(name);
    // T is the telling case: its zeroed data would read as midnight, below the minimum of 08:00,
    // so it passes just because the flag says blank. A blank string, by contrast, is compared as
    // empty text and can fall below its minimum.
    std::memset(&record[f.Offset], 0, f.DataSize + 1u);
    EXPECT_EQ(Check(), "");
    record = saved;
  }
}

TEST_F(ValidityTest, ErrorCarriesFieldAndTableNames) {
  SetText(cursor, record, "Code", "");
  try {
    buffers.CheckRecordValidity(record.data());
    FAIL() << "no error";
  } catch (const EKDBEngineError& e) {
    // The error holds code, field and table as separate values beside the message that the other
    // tests compare.
    EXPECT_EQ(e.ErrorCode(), kErrRequiredField);
    EXPECT_EQ(e.ErrorFieldName(), "Code");
    EXPECT_EQ(e.ErrorTableName(), "T");
  }
}

TEST(RecordBufferBounds, EachTypeComparesInItsOwnOrder) {
  FixedClock clock;
  // The bound check gets type, limit text and value directly, so this field does no more than give
  // the cursor a layout.
  FakeCursor cursor({Def("X", kdbInteger)});
  TKDBRecordBuffers buffers(cursor);
  std::vector<uint8_t> bcd(34);
  // The decimal value is 10.5: equal to the limit "10.5" and just above "10.49", so digits behind
  // the point have to be compared as numbers.
  TBcd b = CurrencyToBCD(2, SQLTextToCurrency("10.5"));
  bcd[0] = b.Precision;
  bcd[1] = b.SignSpecialPlaces;
  std::memcpy(&bcd[2], b.Fraction, 32);
  const int32_t today = DateTimeToStoredDate(FixedClock::kNow);
  const std::string abc = "abc";
  struct Case {
    const char* what;
    uint8_t type;
    const char* bound;
    int kind;
    // Stored bytes without a flag, since blank values are dealt with before a limit is looked at.
    std::vector<uint8_t> value;
    bool passes;
  } cases[] = {
      {"string equal to minimum", kdbString, "abc", kdbBoundMinimum, {'a', 'b', 'c', 0}, true},
      {"string below minimum", kdbString, "abd", kdbBoundMinimum, {'a', 'b', 'c', 0}, false},
      {"string compare is case-sensitive", kdbString, "abc", kdbBoundMaximum, {'A', 'B', 'C', 0}, true},
      {"integer maximum", kdbInteger, "100", kdbBoundMaximum, LE32(101), false},
      {"integer negative minimum", kdbInteger, "-100", kdbBoundMinimum, LE32(-100), true},
      {"word is unsigned", kdbWord, "100", kdbBoundMaximum, LE16(65535), false},
      {"word minimum", kdbWord, "100", kdbBoundMinimum, LE16(100), true},
      {"float", kdbFloat, "1.5", kdbBoundMaximum, LEDouble(1.51), false},
      {"decimal equal", kdbBCD, "10.5", kdbBoundMaximum, bcd, true},
      {"decimal above", kdbBCD, "10.49", kdbBoundMaximum, bcd, false},
      {"date against CURRENT_DATE", kdbDate, "CURRENT_DATE", kdbBoundMinimum, LE32(today - 1), false},
      {"date on the day", kdbDate, "current_date", kdbBoundMinimum, LE32(today), true},
      {"timestamp", kdbTimeStamp, "2000-01-01 12:00", kdbBoundMaximum, LEDouble(63082411200001.0), false},
      // Booleans order TRUE before FALSE.
      {"boolean minimum FALSE refuses TRUE", kdbBoolean, "FALSE", kdbBoundMinimum, LE16(1), false},
      {"boolean minimum FALSE takes FALSE", kdbBoolean, "FALSE", kdbBoundMinimum, LE16(0), true},
      {"boolean minimum TRUE takes FALSE", kdbBoolean, "TRUE", kdbBoundMinimum, LE16(0), true},
      {"boolean minimum TRUE takes TRUE", kdbBoolean, "TRUE", kdbBoundMinimum, LE16(1), true},
      {"boolean maximum TRUE refuses FALSE", kdbBoolean, "TRUE", kdbBoundMaximum, LE16(0), false},
      {"boolean maximum TRUE takes TRUE", kdbBoolean, "TRUE", kdbBoundMaximum, LE16(1), true},
      {"boolean maximum FALSE takes TRUE", kdbBoolean, "FALSE", kdbBoundMaximum, LE16(1), true},
      {"boolean maximum FALSE takes FALSE", kdbBoolean, "FALSE", kdbBoundMaximum, LE16(0), true},
      {"boolean stored as any non-zero is TRUE", kdbBoolean, "FALSE", kdbBoundMinimum, LE16(7), false},
      {"bytes have no limits", kdbBytes, "zzz", kdbBoundMaximum, {0xFF, 0xFF, 0xFF}, true},
  };
  // Some values are picked to expose a wrong order: the word 65535 would be -1 if read as signed
  // and would slip under the maximum of 100, and any non-zero boolean counts as TRUE, so 7 is
  // refused by a minimum of FALSE just as 1 is.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(buffers.CheckFieldBound(c.bound, c.kind, c.type, c.value.data()), c.passes);
  }
}

// ---- identifiers -----------------------------------------------------------------

TEST(RecordBufferIdentifiers, RecordIDIsIssuedBeforeAndCountedAfterTheWrite) {
  FakeCursor cursor({Def("N", kdbInteger)});
  TKDBRecordBuffers buffers(cursor);
  auto record = cursor.NewRecord();
  cursor.lastRecordID = 41;
  // The second argument splits the work in two steps. With false the next ID goes into the record,
  // and with true the cursor's counter is brought up to the ID found there. A write that fails in
  // between therefore uses up no ID.
  buffers.SetRecordID(record.data(), false);
  EXPECT_EQ(GetRecordID(record.data()), 42);
  EXPECT_EQ(cursor.lastRecordID, 41);  // not yet written
  buffers.SetRecordID(record.data(), true);
  EXPECT_EQ(cursor.lastRecordID, 42);
  PutRecordID(record.data(), 7);  // a lower ID never lowers the counter
  buffers.SetRecordID(record.data(), true);
  EXPECT_EQ(cursor.lastRecordID, 42);
}

TEST(RecordBufferIdentifiers, RecordIDWrapsFromLargestIntegerToOne) {
  FakeCursor cursor({Def("N", kdbInteger)});
  TKDBRecordBuffers buffers(cursor);
  auto record = cursor.NewRecord();
  // Adding 1 would overflow, so numbering starts again at 1 and passes over 0, the ID of a fresh
  // record.
  cursor.lastRecordID = INT32_MAX;
  buffers.SetRecordID(record.data(), false);
  EXPECT_EQ(GetRecordID(record.data()), 1);
  // The one case here where the counter goes down: an ID of 1 following the largest integer is
  // taken as the wrap and not as a lower ID.
  buffers.SetRecordID(record.data(), true);
  EXPECT_EQ(cursor.lastRecordID, 1);
}

TEST(RecordBufferIdentifiers, SuppressedRecordIDsKeepTheGivenIDButRaiseTheCounter) {
  FakeCursor cursor({Def("N", kdbInteger)});
  // With IDs suppressed the record arrives with its own ID, and the first step must not replace it
  // with 11.
  cursor.suppressIDs = true;
  TKDBRecordBuffers buffers(cursor);
  auto record = cursor.NewRecord();
  cursor.lastRecordID = 10;
  PutRecordID(record.data(), 77);
  buffers.SetRecordID(record.data(), false);
  EXPECT_EQ(GetRecordID(record.data()), 77);
  buffers.SetRecordID(record.data(), true);
  // The second step still counts, so IDs issued later start above 77.
  EXPECT_EQ(cursor.lastRecordID, 77);
}

TEST(RecordBufferIdentifiers, BlankAutoIncGetsNextValueAndGivenValueStays) {
  FakeCursor cursor({Def("Name", kdbString, 5), Def("Id", kdbInteger, 0, kdbSubAutoInc)});
  TKDBRecordBuffers buffers(cursor);
  const auto& id = cursor.Field("Id");
  auto record = cursor.NewRecord();
  cursor.lastAutoInc = 5;
  // The blank flag is what asks for a value. As with record IDs, false fills the record and true
  // moves the counters.
  buffers.SetAutoIncFields(record.data(), false);
  EXPECT_EQ(record[id.Offset], 1);
  EXPECT_EQ(GetLEInt32(&record[id.Offset + 1u]), 6);
  EXPECT_EQ(cursor.lastAutoInc, 5);
  buffers.SetAutoIncFields(record.data(), true);
  EXPECT_EQ(cursor.lastAutoInc, 6);
  // The session's value follows the table's counter once the record is counted, for given values
  // as well as issued ones.
  EXPECT_EQ(cursor.sessionLastAutoInc, 6);

  auto given = cursor.NewRecord();
  SetInt32(cursor, given, "Id", 100);
  buffers.SetAutoIncFields(given.data(), false);
  EXPECT_EQ(GetLEInt32(&given[id.Offset + 1u]), 100);
  buffers.SetAutoIncFields(given.data(), true);
  EXPECT_EQ(cursor.lastAutoInc, 100);
  EXPECT_EQ(cursor.sessionLastAutoInc, 100);

  SetInt32(cursor, given, "Id", 50);  // a lower value leaves the counter
  buffers.SetAutoIncFields(given.data(), true);
  EXPECT_EQ(cursor.lastAutoInc, 100);
  EXPECT_EQ(cursor.sessionLastAutoInc, 100);
}

TEST(RecordBufferIdentifiers, AutoIncWrapsFromLargestIntegerToOne) {
  FakeCursor cursor({Def("Id", kdbInteger, 0, kdbSubAutoInc)});
  TKDBRecordBuffers buffers(cursor);
  auto record = cursor.NewRecord();
  // The same wrap as for record IDs: 1 is issued after the largest integer and is then accepted as
  // the new counter.
  cursor.lastAutoInc = INT32_MAX;
  buffers.SetAutoIncFields(record.data(), false);
  EXPECT_EQ(GetLEInt32(&record[cursor.Field("Id").Offset + 1u]), 1);
  buffers.SetAutoIncFields(record.data(), true);
  EXPECT_EQ(cursor.lastAutoInc, 1);
  EXPECT_EQ(cursor.sessionLastAutoInc, 1);
}

TEST(RecordBufferIdentifiers, TableWithoutAutoIncLeavesSessionValue) {
  FakeCursor cursor({Def("N", kdbInteger)});
  TKDBRecordBuffers buffers(cursor);
  auto record = cursor.NewRecord();
  buffers.SetAutoIncFields(record.data(), false);
  buffers.SetAutoIncFields(record.data(), true);
  EXPECT_EQ(record, cursor.NewRecord());
  // Still the starting value, so a table without an auto-increment field does not disturb what an
  // earlier insert left in the session.
  EXPECT_EQ(cursor.sessionLastAutoInc, -1);
}

// ---- hash --------------------------------------------------------------------------

TEST(RecordBufferHash, PlainTableDigestsTheWholeFieldArea) {
  TKDBFieldDefinition hidden = Def("H", kdbInteger);
  // On a table without BLOBs, hidden fields do count, because the field area is digested as one
  // block.
  hidden.Hidden = true;
  FakeCursor cursor({Def("Code", kdbString, 10), Def("N", kdbInteger), hidden});
  TKDBRecordBuffers buffers(cursor);
  auto record = cursor.NewRecord();
  SetText(cursor, record, "Code", "abc");
  SetInt32(cursor, record, "N", 5);
  const TMD5Digest hash = buffers.CalcRecordHash(record.data());
  // The header takes 25 bytes: 1 for status, 4 for number, 4 for ID and 16 for the hash. The
  // digest runs from there to the end of the record, padding included.
  EXPECT_TRUE(DigestsEqual(hash, CalcBufferDigest(record.data() + 25, record.size() - 25)));
  EXPECT_TRUE(DigestsEqual(hash, buffers.CalcRecordHash(record.data())));

  // The header (status, number, ID, stored hash) takes no part.
  auto header = record;
  PutRecordStatus(header.data(), 3);
  PutRecordNo(header.data(), 9);
  PutRecordID(header.data(), 12);
  // The hash can be stored in the very record it was taken from without making that record's hash
  // out of date.
  PutRecordHash(header.data(), hash);
  EXPECT_TRUE(DigestsEqual(hash, buffers.CalcRecordHash(header.data())));

  // Every byte of every field does, hidden ones included.
  for (size_t i = 25; i < size_t(cursor.PhysicalRecordSize()); ++i) {
    auto changed = record;
    // A single flipped bit must change the digest. The loop goes to the physical record size, so
    // it covers flags and padding as well as data.
    changed[i] ^= 0x01;
    EXPECT_FALSE(DigestsEqual(hash, buffers.CalcRecordHash(changed.data()))) << "byte " << i;
  }
}

TEST(RecordBufferHash, BlobTableLeavesOutBlobAndHiddenFields) {
  TKDBFieldDefinition hidden = Def("H", kdbInteger);
  hidden.Hidden = true;
  // The fields left out sit between Code and N, so the digest cannot be one run of bytes and has
  // to go on behind them.
  FakeCursor cursor({Def("Code", kdbString, 10), Def("Memo", kdbBlob, 0, kdbSubMemo), hidden, Def("N", kdbInteger)});
  TKDBRecordBuffers buffers(cursor);
  auto record = cursor.NewRecord();
  SetText(cursor, record, "Code", "abc");
  // A BLOB field stores two 32-bit numbers, low half first: here block 3 and then signature 7.
  SetBytes(cursor, record, "Memo", LE64(0x0000000700000003LL).data(), 8);
  SetInt32(cursor, record, "H", 1);
  SetInt32(cursor, record, "N", 2);
  const TMD5Digest hash = buffers.CalcRecordHash(record.data());

  auto blob = record;  // another block, signature and null flag
  SetBytes(cursor, blob, "Memo", LE64(0x0000000900000004LL).data(), 8);
  blob[cursor.Field("Memo").Offset] = 0;
  EXPECT_TRUE(DigestsEqual(hash, buffers.CalcRecordHash(blob.data())));
  auto hiddenChange = record;
  SetInt32(cursor, hiddenChange, "H", 99);
  EXPECT_TRUE(DigestsEqual(hash, buffers.CalcRecordHash(hiddenChange.data())));

  for (const char* name : {"Code", "N"}) {
    SCOPED_TRACE(name);
    const auto& f = cursor.Field(name);
    // Runs through offset + DataSize inclusive, which is the flag byte and then each data byte.
    for (size_t i = f.Offset; i <= size_t(f.Offset + f.DataSize); ++i) {
      auto changed = record;
      changed[i] ^= 0x80;
      EXPECT_FALSE(DigestsEqual(hash, buffers.CalcRecordHash(changed.data()))) << "byte " << i;
    }
  }
}

TEST(RecordBufferHash, ResultCursorLeavesOutHiddenFieldsAndComputedArea) {
  TKDBFieldDefinition hidden = Def("H", kdbInteger);
  hidden.Hidden = true;
  FakeCursor cursor({Def("N", kdbInteger), hidden});
  // No expression is needed because nothing is calculated here. Adding the field is what makes
  // this a result cursor, and therefore the hidden field is left out although the table has no
  // BLOB.
  cursor.AddComputed(Def("C", kdbInteger), nullptr);
  TKDBRecordBuffers buffers(cursor);
  auto record = cursor.NewRecord();
  SetInt32(cursor, record, "N", 2);
  const TMD5Digest hash = buffers.CalcRecordHash(record.data());
  auto changed = record;
  SetInt32(cursor, changed, "H", 5);
  SetInt32(cursor, changed, "C", 5);
  EXPECT_TRUE(DigestsEqual(hash, buffers.CalcRecordHash(changed.data())));
  // Made on the copy whose H and C already differ, so the new hash can be put down to N alone.
  SetInt32(cursor, changed, "N", 3);
  EXPECT_FALSE(DigestsEqual(hash, buffers.CalcRecordHash(changed.data())));
}

// ---- computed fields ----------------------------------------------------------------

// A verified expression over the cursor's physical fields.
TKDBExprTokenPtr Compile(FakeCursor& cursor, const std::string& text) {
  // Takes the text through parsing and verification, as the evaluator needs a tree whose field
  // tokens carry type, size and number. The caller owns the result and has to keep it while a
  // cursor points to it.
  TKDBExprParser parser;
  parser.FErrorCode = kErrSQLParse;
  parser.SetExpression(text);
  // Reads the first token, so that the parser has something to start from.
  parser.NextToken();
  auto tree = parser.ParseExpression1(ParseOpt(pmAllowExtPredicates));
  TKDBExprVerifier verifier;
  verifier.ErrorCode = kErrSQLParse;
  // Resolves a field name, ignoring case, against the physical fields, so a computed field cannot
  // refer to another computed one. Returning false tells the verifier that the name is unknown. It
  // has to be in place before VerifyExpression is called.
  verifier.OnVerifyField = [&](TKDBExprToken& t) {
    for (const auto& f : cursor.fields)
      if (SameNameNoCase(f.FieldName, t.FFieldName)) {
        t.FDataType = f.DataType;
        t.FSubType = f.SubType;
        // A BLOB's eight stored bytes are a reference and not its content, so no size is given for
        // it.
        t.SetDataSize(f.DataType == kdbBlob ? 0 : f.DataSize);
        // Ties the token to the record's field: M has number 3, the same key under which the
        // fixture puts its text into blobs.
        t.FFieldNumber = f.FieldNum;
        return true;
      }
    return false;
  };
  verifier.VerifyExpression(*tree, false, true, false);
  return tree;
}

class ComputedFieldsTest : public ::testing::Test {
 protected:
  ComputedFieldsTest() : cursor({Def("A", kdbInteger), Def("Name", kdbString, 10), Def("M", kdbBlob, 0, kdbSubMemo)}) {
    // The three expressions cover a number, a string taken from the record and a memo whose text
    // has to be fetched through the host.
    doubled = Compile(cursor, "A * 2");
    upper = Compile(cursor, "UPPER(Name)");
    memo = Compile(cursor, "UPPER(M)");
    cursor.AddComputed(Def("Doubled", kdbInteger), doubled.get());
    cursor.AddComputed(Def("Upper", kdbString, 10), upper.get());
    cursor.AddComputed(Def("MemoText", kdbString, 20), memo.get());
    cursor.blobs[3] = "hello memo";
  }

  // Declared before the cursor, so the trees are destroyed after it and the pointers in its field
  // definitions stay good for its whole life.
  TKDBExprTokenPtr doubled, upper, memo;
  FakeCursor cursor;
};

TEST_F(ComputedFieldsTest, ValuesAreComputedIntoTheBuffer) {
  TKDBRecordBuffers buffers(cursor);
  auto record = cursor.NewRecord();
  SetInt32(cursor, record, "A", 21);
  SetText(cursor, record, "Name", "smith");
  // Marks the memo as filled. The text itself comes from the cursor's blobs and does not depend on
  // the numbers stored here.
  SetBytes(cursor, record, "M", LE64(0x0000000200000001LL).data(), 8);
  buffers.CalcExpressionFields(record.data());
  EXPECT_EQ(record[cursor.Field("Doubled").Offset], 1);
  EXPECT_EQ(GetLEInt32(&record[cursor.Field("Doubled").Offset + 1u]), 42);
  EXPECT_EQ(TextOf(cursor, record, "Upper"), "SMITH");
  EXPECT_EQ(TextOf(cursor, record, "MemoText"), "HELLO MEMO");
  EXPECT_EQ(cursor.blobReads, 1);
  // The flag that blocks nested calls must be down again once the calculation has ended.
  EXPECT_FALSE(buffers.CalculatingFields());
}

TEST(RecordBufferComputed, ResultIsConvertedToTheFieldsType) {
  FakeCursor cursor({Def("A", kdbInteger), Def("Name", kdbString, 10)});
  // The expression gives the integer 42, but the field is a float, so the buffer has to hold the
  // double 42.0 and not the integer's bytes.
  auto asFloat = Compile(cursor, "A * 2");
  auto shortText = Compile(cursor, "Name");
  cursor.AddComputed(Def("F", kdbFloat), asFloat.get());
  // Three characters of room for an eight-character result.
  cursor.AddComputed(Def("S", kdbString, 3), shortText.get());
  TKDBRecordBuffers buffers(cursor);
  auto record = cursor.NewRecord();
  SetInt32(cursor, record, "A", 21);
  SetText(cursor, record, "Name", "abcdefgh");
  buffers.CalcExpressionFields(record.data());
  EXPECT_EQ(GetLEDouble(&record[cursor.Field("F").Offset + 1u]), 42.0);
  EXPECT_EQ(TextOf(cursor, record, "S"), "abc");  // cut to the field
}

TEST_F(ComputedFieldsTest, NullResultsLeaveFieldsBlank) {
  TKDBRecordBuffers buffers(cursor);
  auto record = cursor.NewRecord();
  SetInt32(cursor, record, "Doubled", 7);  // stale values from an earlier record
  SetText(cursor, record, "Upper", "OLD");
  // A, Name and M are blank, so the expressions give null, and the values set above have to be
  // replaced by blanks.
  buffers.CalcExpressionFields(record.data());
  EXPECT_EQ(record[cursor.Field("Doubled").Offset], 0);
  // The data bytes are wiped along with the flag, so no old number is left behind it.
  EXPECT_EQ(GetLEInt32(&record[cursor.Field("Doubled").Offset + 1u]), 0);
  EXPECT_EQ(record[cursor.Field("Upper").Offset], 0);
  EXPECT_EQ(cursor.blobReads, 0);  // a blank memo is never opened
}

TEST_F(ComputedFieldsTest, NothingWithoutComputedFields) {
  // The computed fields are still defined. The cursor's answer to HasExpressionFields is enough to
  // skip the calculation.
  cursor.hasExpressions = false;
  TKDBRecordBuffers buffers(cursor);
  auto record = cursor.NewRecord();
  SetInt32(cursor, record, "A", 21);
  buffers.CalcExpressionFields(record.data());
  EXPECT_EQ(record[cursor.Field("Doubled").Offset], 0);
}

TEST_F(ComputedFieldsTest, FieldValuesAsTheEvaluatorReadsThem) {
  TKDBRecordBuffers buffers(cursor);
  auto record = cursor.NewRecord();
  PutRecordID(record.data(), 31);
  SetText(cursor, record, "Name", "ab");
  std::vector<uint8_t> value;
  auto text = [&] { return std::string(value.begin(), value.end()); };
  struct Case {
    const char* what;
    uint16_t field;
    // The size supplied is that of the value, not of the field: "ab" takes 3 bytes with its zero,
    // though the field has room for 11.
    int32_t size;
    std::string bytes;
    // The opposite of the return value. Null still comes with bytes here: zeros for the integer
    // and an empty text for the memo.
    bool isNull;
  } cases[] = {
      {"string with its zero", 2, 3, std::string("ab\0", 3), false},
      {"blank memo is the empty text", 3, 1, std::string("\0", 1), true},
      {"blank integer", 1, 4, std::string(4, '\0'), true},
      {"record ID", kRecordIDFieldNum, 4, std::string("\x1F\0\0\0", 4), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Nine bytes are more than any case expects, so both the length and the old contents have to
    // be replaced.
    value.assign(9, 0xEE);
    EXPECT_EQ(!buffers.SupplyExpressionFieldValue(record.data(), c.field, value), c.isNull);
    EXPECT_EQ(int32_t(value.size()), c.size);
    EXPECT_EQ(text(), c.bytes);
  }

  // A blank BLOB that is not a memo has no bytes; a filled memo ends with 0.
  FakeCursor graphic({Def("G", kdbBlob, 0, kdbSubGraphic), Def("M", kdbBlob, 0, kdbSubMemo)});
  graphic.blobs[2] = "xyz";
  TKDBRecordBuffers graphicBuffers(graphic);
  auto g = graphic.NewRecord();
  // Any reference will do, since the set flag is what makes the memo count as filled and sends the
  // read to blobs.
  SetBytes(graphic, g, "M", LE64(1).data(), 8);
  EXPECT_FALSE(graphicBuffers.SupplyExpressionFieldValue(g.data(), 1, value));
  EXPECT_EQ(value.size(), 0u);
  EXPECT_TRUE(graphicBuffers.SupplyExpressionFieldValue(g.data(), 2, value));
  EXPECT_EQ(text(), std::string("xyz\0", 4));
}

TEST_F(ComputedFieldsTest, NestedCallsWhileSupplyingAreIgnoredAndTheGuardClearsOnError) {
  TKDBRecordBuffers buffers(cursor);
  auto record = cursor.NewRecord();
  // The memo must be filled, or its BLOB would not be read and the hook would not run.
  SetBytes(cursor, record, "M", LE64(1).data(), 8);
  SetInt32(cursor, record, "A", 4);
  int nested = 0;
  cursor.onBlobRead = [&](uint8_t* r) {
    ++nested;
    EXPECT_TRUE(buffers.CalculatingFields());
    buffers.CalcExpressionFields(r);  // ignored: no second evaluation
    // Starts with two bytes, so finding it empty shows that the refused call clears the vector.
    std::vector<uint8_t> value{1, 2};
    EXPECT_FALSE(buffers.SupplyExpressionFieldValue(r, 1, value));  // ignored
    EXPECT_TRUE(value.empty());
  };
  buffers.CalcExpressionFields(record.data());
  // A nested calculation that was not ignored would read the memo again and call the hook once
  // more.
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(GetLEInt32(&record[cursor.Field("Doubled").Offset + 1u]), 8);

  cursor.onBlobRead = [](uint8_t*) { throw std::runtime_error("disk gone"); };
  EXPECT_THROW(buffers.CalcExpressionFields(record.data()), std::runtime_error);
  // An exception must lower the guard too. Were it left up, the calculation below would be ignored
  // and Doubled could not become 10.
  EXPECT_FALSE(buffers.CalculatingFields());
  cursor.onBlobRead = nullptr;
  SetInt32(cursor, record, "A", 5);
  buffers.CalcExpressionFields(record.data());
  EXPECT_EQ(GetLEInt32(&record[cursor.Field("Doubled").Offset + 1u]), 10);
}

// ---- header and BLOB accessors ---------------------------------------------------------

TEST(RecordBufferAccessors, HeaderFieldsSitAtTheirOffsets) {
  std::vector<uint8_t> record(32, 0);
  PutRecordStatus(record.data(), 1);
  // Four different bytes show both place and order: the low byte 04 is at offset 1 and the high
  // byte 01 at offset 4.
  PutRecordNo(record.data(), 0x01020304);
  PutRecordID(record.data(), 0x0A0B0C0D);
  TMD5Digest hash = CalcStringDigest("x");
  PutRecordHash(record.data(), hash);
  EXPECT_EQ(record[0], 1);
  EXPECT_EQ(record[1], 0x04);
  EXPECT_EQ(record[4], 0x01);
  EXPECT_EQ(record[5], 0x0D);
  EXPECT_EQ(record[8], 0x0A);
  uint8_t bytes[16];
  DigestToBytes(hash, bytes);
  // The hash fills bytes 9 to 24, right behind the ID in bytes 5 to 8.
  EXPECT_EQ(std::memcmp(&record[9], bytes, 16), 0);
  EXPECT_EQ(GetRecordStatus(record.data()), 1);
  EXPECT_EQ(GetRecordNo(record.data()), 0x01020304);
  EXPECT_EQ(GetRecordID(record.data()), 0x0A0B0C0D);
  EXPECT_TRUE(DigestsEqual(GetRecordHash(record.data()), hash));
  // The first byte of the field area is untouched, so the hash write stopped at the header's end.
  EXPECT_EQ(record[25], 0);
}

TEST(RecordBufferAccessors, BlobSignatureAndNullFlag) {
  FakeCursor cursor({Def("N", kdbInteger), Def("B", kdbBlob)});
  // Gives the cursor a field number 3 that the table lacks, which the error case at the end relies
  // on.
  cursor.AddComputed(Def("C", kdbInteger), nullptr);
  TKDBRecordBuffers buffers(cursor);
  auto record = cursor.NewRecord();
  const auto& b = cursor.Field("B");
  buffers.PutBlobSignature(2, record.data(), 0x11223344, true);
  // The signature is the second half of the stored reference: one flag byte and four bytes of
  // block number come before it.
  EXPECT_EQ(GetLEInt32(&record[b.Offset + 5u]), 0x11223344);
  EXPECT_EQ(GetLEInt32(&record[b.Offset + 1u]), 0);  // the block number is left alone
  // The last argument picks the list in which the number is looked up: true for the table's
  // fields, false for the cursor's. Field 2 is the same in both, so what was written through one
  // is read through the other.
  EXPECT_EQ(buffers.GetBlobSignature(2, record.data(), false), 0x11223344);
  // Storing a signature does not mark the BLOB as filled; that takes the separate call below.
  EXPECT_EQ(record[b.Offset], 0);
  buffers.ResetBlobNull(2, record.data(), true);
  EXPECT_EQ(record[b.Offset], 1);

  try {
    // Number 3 is the computed field, so looking it up among the table's two fields finds nothing,
    // and the error names the number and the table.
    buffers.GetBlobSignature(3, record.data(), true);  // a cursor field, not a table field
    FAIL() << "no error";
  } catch (const EKDBEngineError& e) {
    EXPECT_STREQ(e.what(), "KDB Engine Error # 9985 Invalid field number or name '3' specified for the table 'T'");
  }
}

}  // namespace
}  // namespace kdb
