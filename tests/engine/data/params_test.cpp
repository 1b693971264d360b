/*
 * Checks four things: SQL text is scanned for colon parameters, parameter values convert between
 * types, typed parameters are packed into binary records and read back, and custom function
 * declarations are validated and packed. Scanning fills a list of parameters, values are set on
 * them by index or name, and packing turns the list into definition records, one value buffer and
 * a list of blob texts. Unpacking needs all three parts, taken from the same packing call. Many
 * checks compare exact byte offsets, so a change to a record layout shows up here as well as in
 * the round trips.
 */
#include "engine/data/kdb_custom_functions.h"
#include "engine/data/kdb_params.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace kdb {
namespace {

// Position, line and column are in-out, so calling again with the same variables continues at the
// next statement. The two "last" values are dropped. Mind the order of the final arguments:
// ParseSQL takes column before line.
std::string Parse(TKDBParams& params, const std::string& text, std::size_t& pos, int& line, int& column) {
  int lastColumn = 0, lastLine = 0;
  return params.ParseSQL(text, pos, true, lastColumn, lastLine, column, line);
}

// Starts at the beginning of the text and discards the end position, so whatever follows a first
// semicolon is not scanned.
std::string Parse(TKDBParams& params, const std::string& text) {
  std::size_t pos = 0;
  int line = 1, column = 1;
  return Parse(params, text, pos, line, column);
}

TEST(ParamScan, MarkersBecomeQuestionMarksOutsideLiteralsAndComments) {
  struct Case {
    const char* sql;
    const char* out;
    std::vector<std::string> names;
  };
  // Each row covers a way to misread a colon: inside quotes, brackets or comments it is plain
  // text, and a doubled quote keeps the literal open. A "::" cast disappears together with its
  // marker, so ":p::INTEGER" becomes a single "?". A repeated name yields one list entry per
  // marker, in text order, because the question marks are matched by position.
  const Case cases[] = {
      {"SELECT * FROM t WHERE a = :x AND b = 'x:y' -- :z", "SELECT * FROM t WHERE a = ? AND b = 'x:y' -- :z", {"x"}},
      {"UPDATE t SET n = :\"my p\" WHERE m = :[my p]", "UPDATE t SET n = ? WHERE m = ?", {"my p", "my p"}},
      {"SELECT :p::INTEGER, [a:b], \"q:\"\"r\" /* :c */", "SELECT ?, [a:b], \"q:\"\"r\" /* :c */", {"p"}},
      {"INSERT INTO t VALUES(:a,:a,:b$1)", "INSERT INTO t VALUES(?,?,?)", {"a", "a", "b$1"}},
      {"SELECT 'it''s :no'", "SELECT 'it''s :no'", {}},
  };
  for (const Case& c : cases) {
    TKDBParams params;
    EXPECT_EQ(Parse(params, c.sql), c.out);
    std::vector<std::string> names;
    for (int i = 0; i < params.Count(); ++i) names.push_back(params[i].Name());
    EXPECT_EQ(names, c.names) << c.sql;
  }
  // The cast removed from the SQL is not lost: its type name sets the parameter's data type.
  // Without a cast the type stays ftUnknown until a value or a type is assigned.
  TKDBParams typed;
  Parse(typed, "SELECT :p::INTEGER, :q::money, :r");
  EXPECT_EQ(typed[0].DataType(), ftInteger);
  EXPECT_EQ(typed[1].DataType(), ftCurrency);
  EXPECT_EQ(typed[2].DataType(), ftUnknown);
}

TEST(ParamScan, StatementsEndAtSemicolonsWithLinesAndColumnsCounted) {
  TKDBParams params;
  const std::string text = "SELECT :a;\r\n-- note\nUPDATE t\r\nSET x = :b;  ";
  std::size_t pos = 0;
  int line = 1, column = 1;
  EXPECT_EQ(Parse(params, text, pos, line, column), "SELECT ?;\r\n-- note\n");
  EXPECT_EQ(line, 3);
  EXPECT_EQ(column, 1);
  EXPECT_EQ(params.Count(), 1);
  EXPECT_EQ(text.substr(pos, 6), "UPDATE");
  EXPECT_EQ(Parse(params, text, pos, line, column), "UPDATE t\r\nSET x = ?;  ");
  EXPECT_EQ(line, 4);
  EXPECT_EQ(pos, text.size());
  // Columns count the source, not the rewritten text: "SET x = :b;  " has 13 characters, so the
  // position after it is column 14, although the output is one character shorter.
  EXPECT_EQ(column, 14);
  // Still one entry after two scans: each scan replaces the list, so "a" is gone and index 0 is
  // now "b".
  ASSERT_EQ(params.Count(), 1);
  EXPECT_EQ(params[0].Name(), "b");

  // Statements side by side on one line: each starts after the one before.
  const std::string oneLine = "UPDATE a; UPDATE b; UPDATE c;";
  pos = 0;
  line = column = 1;
  // "UPDATE a; " is 10 characters long, so the next statement starts at column 11 and the third at
  // 21. The last has no trailing blank, and its 9 characters end the scan at column 30.
  for (int expectedColumn : {11, 21, 30}) {
    Parse(params, oneLine, pos, line, column);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(column, expectedColumn);
  }
}

TEST(ParamScan, SQLTypeNamesMapWithoutRegardToCase) {
  // Unrecognised and empty names give ftUnknown instead of an error, so a caller has to check for
  // that value itself.
  const std::pair<const char*, TFieldType> cases[] = {
      {"money", ftCurrency}, {"bit", ftBoolean},  {"varbinary", ftVarBytes}, {"xyz", ftUnknown},
      {"Int", ftInteger},    {"NUMERIC", ftBCD},  {"timestamp", ftDateTime}, {"memo", ftMemo},
      {"char", ftFixedChar}, {"", ftUnknown},
  };
  for (auto [name, type] : cases) EXPECT_EQ(SQLTypeNameToFieldType(name), type) << name;
}

TEST(Params, LookupIgnoresCaseAndReportsTheOwner) {
  TKDBParams params("Q1");
  params.CreateParam(ftInteger, "CustNo");
  // Comparing addresses proves that the lookup hands out the list's own element, not a copy, so
  // changes made through the reference stay in the list.
  EXPECT_EQ(&params.ParamByName("custno"), &params[0]);
  EXPECT_EQ(params.FindParam("zz"), nullptr);
  try {
    params.ParamByName("zz");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Q1: Parameter 'zz' not found");
  }
  TKDBParams anonymous;
  // The inner handler checks the text and then rethrows, so the outer macro can still confirm the
  // exception type. A list without an owner name leaves out the "Q1: " prefix.
  EXPECT_THROW(
      {
        try {
          anonymous.ParamByName("k");
        } catch (const EDatabaseError& e) {
          EXPECT_STREQ(e.what(), "Parameter 'k' not found");
          throw;
        }
      },
      EDatabaseError);
}

TEST(Params, SameNamedParametersShareOneValue) {
  TKDBParams params;
  Parse(params, "SELECT * FROM t WHERE a = :a OR b = :A");
  ASSERT_EQ(params.Count(), 2);
  // Written through the second entry and read through the first: names that differ only in case
  // are one parameter, and later duplicates refer to the first.
  params[1].SetAsInteger(12);
  EXPECT_EQ(params[0].AsInteger(), 12);
  EXPECT_EQ(params[1].ParamRef(), &params[0]);
  const TKDBPackedParams packed = params.PackParams();
  // Sharing a value does not save space: each marker has its own slot of one leading byte plus a
  // 4-byte integer, so two slots make 10 bytes and must be identical.
  ASSERT_EQ(packed.Buffer.size(), 10u);
  EXPECT_EQ(std::memcmp(packed.Buffer.data(), packed.Buffer.data() + 5, 5), 0);
  EXPECT_EQ(packed.Buffer[1], 12);
}

TEST(Params, ValuesConvertOnRead) {
  TKDBParams params;
  TKDBParam& p = params.CreateParam(ftUnknown, "p");
  // A parameter without a value reads as zero, empty text or false instead of throwing, so IsNull
  // is the way to tell null from a real zero.
  EXPECT_TRUE(p.IsNull());
  EXPECT_EQ(p.AsInteger(), 0);
  EXPECT_EQ(p.AsString(), "");
  EXPECT_FALSE(p.AsBoolean());

  p.SetAsBoolean(true);
  EXPECT_EQ(p.AsString(), "True");
  p.SetAsString("42");
  EXPECT_EQ(p.AsInteger(), 42);
  EXPECT_DOUBLE_EQ(p.AsFloat(), 42.0);
  p.SetAsString("2.5");
  EXPECT_DOUBLE_EQ(p.AsFloat(), 2.5);
  // The text is the short form "0.1", not the long run of digits that the nearest binary fraction
  // would give.
  p.SetAsFloat(0.1);
  EXPECT_EQ(p.AsString(), "0.1");
  p.SetAsCurrency(12.345);
  EXPECT_EQ(p.AsString(), "12.345");
  p.SetAsString("false");
  EXPECT_FALSE(p.AsBoolean());
  // Text that is no number throws on a numeric read; it does not fall back to 0 as null does.
  p.SetAsString("abc");
  EXPECT_THROW(p.AsInteger(), EVariantError);
}

TEST(Params, ValueAndDataTypeRules) {
  TKDBParams params;
  TKDBParam& p = params.CreateParam(ftUnknown, "p");
  p.SetValue(TKDBVariant::Int64(1));
  EXPECT_EQ(p.DataType(), ftLargeint);
  EXPECT_TRUE(p.Bound());

  // Assigning null keeps the type already found and still counts as binding, so Bound means "was
  // assigned", not "has a value".
  p.SetValue(TKDBVariant::Null());
  EXPECT_EQ(p.DataType(), ftLargeint);
  EXPECT_TRUE(p.IsNull());
  EXPECT_TRUE(p.Bound());

  p.SetAsInteger(5);
  // Changing the type discards the 5 held so far, so code that needs both must set the type first
  // and the value second.
  p.SetDataType(ftString);
  EXPECT_TRUE(p.IsNull());
  EXPECT_EQ(p.DataType(), ftString);

  TKDBParam& q = params.CreateParam(ftUnknown, "q");
  const std::pair<TKDBVariant, TFieldType> fromValue[] = {
      {TKDBVariant::SmallInt(1), ftSmallint}, {TKDBVariant::Byte(1), ftSmallint},
      {TKDBVariant::Integer(1), ftInteger},   {TKDBVariant::Double(1), ftFloat},
      {TKDBVariant::CurrencyUnits(1), ftBCD}, {TKDBVariant::DateTime(1), ftDateTime},
      {TKDBVariant::String("s"), ftString},   {TKDBVariant::Boolean(true), ftBoolean},
      {TKDBVariant::Word(1), ftWord},
  };
  for (const auto& [value, type] : fromValue) {
    // Back to ftUnknown before each value, so that the type is derived afresh from the value and
    // not carried over from the previous row. Byte has no field type of its own here and widens to
    // ftSmallint.
    q.SetDataType(ftUnknown);
    q.SetValue(value);
    EXPECT_EQ(q.DataType(), type);
  }
}

TEST(Params, RescanKeepsValuesOfSurvivingNames) {
  TKDBParams params;
  Parse(params, "SELECT :keep, :drop");
  params.ParamByName("keep").SetAsInteger(3);
  params.ParamByName("drop").SetAsInteger(4);
  TKDBParams fresh;
  Parse(fresh, "SELECT :KEEP, :new");
  // Values are matched by name without regard to case. Only names present in the receiving list
  // are filled: "new" stays null and "drop" is not added.
  fresh.AssignValues(params);
  EXPECT_EQ(fresh.ParamByName("keep").AsInteger(), 3);
  EXPECT_TRUE(fresh.ParamByName("new").IsNull());
  EXPECT_EQ(fresh.FindParam("drop"), nullptr);
}

// Reads a low-byte-first 16-bit number, independent of the host's byte order and alignment. Two
// bytes must be readable at the pointer.
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

TEST(ParamPacking, EngineFormOfIntegersStringsAndBlanks) {
  TKDBParams params;
  params.CreateParam(ftUnknown, "p1").SetAsInteger(7);
  params.CreateParam(ftUnknown, "p2").SetAsString("ab");
  params.CreateParam(ftUnknown, "p3").SetAsString("   ");
  const TKDBPackedParams packed = params.PackParams();
  ASSERT_EQ(packed.Definitions.size(), 3u);
  const std::uint8_t expectedTypes[] = {6, 1, 1};
  // Text sizes include a terminating zero: "ab" takes 3 bytes and three blanks take 4.
  const std::uint16_t expectedSizes[] = {4, 3, 4};
  // A slot is one leading byte plus the value's size, so the offsets run 0, 0+1+4 = 5 and 5+1+3 =
  // 9.
  const std::uint16_t expectedOffsets[] = {0, 5, 9};
  for (int i = 0; i < 3; ++i) {
    const TKDBParamDefinition& d = packed.Definitions[static_cast<std::size_t>(i)];
    // Parameter numbers in the records start at 1, while the list index starts at 0. The name
    // follows its length byte.
    EXPECT_EQ(U16(&d[0]), i + 1);
    EXPECT_EQ(d[2], 2);
    EXPECT_EQ(d[3], 'p');
    EXPECT_EQ(d[164], expectedTypes[i]);
    EXPECT_EQ(U16(&d[169]), expectedSizes[i]);
    EXPECT_EQ(U16(&d[172]), expectedOffsets[i]);
  }
  // The leading byte is 1 for a value and 0 for null. Text of blanks only is packed as null, yet
  // keeps its full zero-filled slot, which gives 9+1+4 = 14 bytes in total.
  const std::vector<std::uint8_t> buffer = {1, 7, 0, 0, 0, 1, 'a', 'b', 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(packed.Buffer, buffer);
  EXPECT_EQ(packed.BlobCount(), 0u);

  TKDBParams back;
  back.UnpackParams(3, packed.Definitions.data(), packed.Buffer.data(), &packed.BlobRefs);
  EXPECT_EQ(back[0].DataType(), ftInteger);
  EXPECT_EQ(back[0].AsInteger(), 7);
  EXPECT_EQ(back[1].AsString(), "ab");
  EXPECT_TRUE(back[2].IsNull());
}

TEST(ParamPacking, LongStringsTravelAsMemoBlobs) {
  TKDBParams params;
  const std::string text(600, 'x');
  params.CreateParam(ftUnknown, "big").SetAsString(text);
  params.CreateParam(ftUnknown, "n").SetAsLargeInt(-2);
  params.CreateParam(ftUnknown, "b").SetAsBoolean(true);
  params.CreateParam(ftAutoInc, "id").SetValue(TKDBVariant::Integer(41));
  params.CreateParam(ftFixedChar, "code").SetAsString("A ");
  // The type is fixed before the value is assigned again, since changing a type clears the value.
  // Assigning a string then leaves ftFixedChar in place.
  params[4].SetDataType(ftFixedChar);
  params[4].SetValue(TKDBVariant::String("A "));
  const TKDBPackedParams packed = params.PackParams();
  EXPECT_EQ(packed.Definitions[0][164], 3);
  EXPECT_EQ(packed.Definitions[0][165], 22);
  // The slot has a fixed 8 bytes however long the text is; the text itself goes to BlobRefs, which
  // is why unpacking needs that list too.
  EXPECT_EQ(U16(&packed.Definitions[0][169]), 8);
  ASSERT_EQ(packed.BlobCount(), 1u);
  EXPECT_EQ(packed.BlobRefs[0], text);
  // The text length sits right after the leading byte, low byte first: 600 is 88 + 2 * 256.
  EXPECT_EQ(packed.Buffer[1] | (packed.Buffer[2] << 8), 600);

  TKDBParams back;
  back.UnpackParams(5, packed.Definitions.data(), packed.Buffer.data(), &packed.BlobRefs);
  EXPECT_EQ(back[3].DataType(), ftInteger) << "an auto-increment value comes back as an integer";
  EXPECT_EQ(back[3].AsInteger(), 41);
  EXPECT_EQ(back[4].DataType(), ftFixedChar);
  EXPECT_EQ(back[4].AsString(), "A ") << "fixed-length strings keep their blanks";
  // The round trip changes the type: a long string set as text returns as ftMemo, with its content
  // intact.
  EXPECT_EQ(back[0].DataType(), ftMemo);
  EXPECT_EQ(back[0].AsString(), text);
  EXPECT_EQ(back[1].DataType(), ftLargeint);
  EXPECT_EQ(back[1].AsLargeInt(), -2);
  EXPECT_TRUE(back[2].AsBoolean());
}

TEST(ParamPacking, UntypedAndUnsupportedParametersAreRefused) {
  TKDBParams params("Q2");
  params.CreateParam(ftUnknown, "x");
  try {
    params.PackParams();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Q2: Field 'x' is of an unknown type");
  }
  TKDBParams cursor;
  cursor.CreateParam(ftCursor, "c").SetValue(TKDBVariant::Integer(1));
  // With ftADT the type is known but has no packed form, so packing must refuse it too, not just
  // ftUnknown.
  cursor[0].SetDataType(ftADT);
  EXPECT_THROW(cursor.PackParams(), EDatabaseError);
  // More than 65,535 bytes cannot be described by the 16-bit offsets.
  TKDBParams big;
  // 500 characters still travel inside the buffer, not as a blob. Each slot takes 1 + 501 bytes,
  // so 200 of them need 100,400.
  for (int i = 0; i < 200; ++i) big.CreateParam(ftUnknown, "p" + std::to_string(i)).SetAsString(std::string(500, 'y'));
  EXPECT_THROW(big.PackParams(), EDatabaseError);
}

TEST(ParamPacking, OldBinaryDataPropertyIsRead) {
  // The data opens with a 4-byte count, low byte first, here 2. Each entry then has a 4-byte name
  // length, the name, a type byte and the rest.
  std::vector<std::uint8_t> data = {2, 0, 0, 0};
  auto addName = [&](const std::string& n) {
    data.push_back(static_cast<std::uint8_t>(n.size()));
    data.insert(data.end(), {0, 0, 0});
    data.insert(data.end(), n.begin(), n.end());
  };
  addName("a");
  data.push_back(ftInteger);
  data.insert(data.end(), {4, 0, 0, 0, 9, 0, 0, 0, 0, 1});
  addName("b");
  data.push_back(ftUnknown);
  // An untyped entry has no value bytes, just the two closing bytes: 1, 0 for this null one,
  // against 0, 1 for the bound value 9 above.
  data.insert(data.end(), {1, 0});
  TKDBParams params;
  params.ReadBinaryData(data.data(), data.size());
  ASSERT_EQ(params.Count(), 2);
  EXPECT_EQ(params[0].AsInteger(), 9);
  EXPECT_TRUE(params[0].Bound());
  EXPECT_TRUE(params[1].IsNull());
  // Cutting three bytes removes the type byte and both closing bytes of "b", so the data ends
  // right after a name. The reader must throw there instead of reading past the end.
  EXPECT_THROW(params.ReadBinaryData(data.data(), data.size() - 3), EDatabaseError);
}

// Custom SQL function declarations.

TEST(FunctionDeclarations, DefinitionRecordsCarryEngineTypes) {
  TKDBFunctions functions;
  TKDBFunction& f = functions.CreateFunction(ftMemo, "Notes");
  f.Params().CreateFunctionParam(ftCurrency);
  f.Params().CreateFunctionParam(ftString);
  const std::vector<TKDBFunctionDefinition> defs = functions.BuildFunctionDefinitions();
  ASSERT_EQ(defs.size(), 1u);
  // The record starts with the name length and the name. The result type is the pair at 129 and
  // 130, the parameter count is at 131, and one pair per parameter follows from 132. The codes
  // match those of packed parameters: 3 and 22 for a memo, 7 and 21 for currency.
  const TKDBFunctionDefinitionBytes bytes = PackFunctionDefinition(defs[0]);
  EXPECT_EQ(bytes[0], 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[1]), 5), "Notes");
  EXPECT_EQ(bytes[129], 3);
  EXPECT_EQ(bytes[130], 22);
  EXPECT_EQ(bytes[131], 2);
  EXPECT_EQ(bytes[132], 7);
  EXPECT_EQ(bytes[133], 21);
  EXPECT_EQ(bytes[134], 1);
  EXPECT_EQ(bytes[136], 0);
  const TKDBFunctionDefinition back = UnpackFunctionDefinition(bytes);
  EXPECT_EQ(back.FunctionName, "Notes");
  // Unpacking keeps just the first code of each parameter pair, so the 21 that accompanies
  // currency is not in this list.
  EXPECT_EQ(back.ParamTypes, (std::vector<std::uint8_t>{7, 1}));

  // An unknown result type is accepted on creation and refused only when the definitions are
  // built, so it can still be set in between.
  functions.CreateFunction(ftUnknown, "F");
  try {
    functions.BuildFunctionDefinitions();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "No function result type for function 'F'");
  }
  // The result type is made valid first, so the next failure can come only from the ftVariant
  // parameter.
  functions[1].SetResultType(ftInteger);
  functions[1].Params().CreateFunctionParam(ftVariant);
  EXPECT_THROW(functions.BuildFunctionDefinitions(), EDatabaseError);
}

TEST(FunctionDeclarations, ChangesNeedAnInactiveEngine) {
  TKDBFunctions functions("Engine");
  bool active = false;
  // The lambda captures the flag by reference, so flipping it later changes the outcome of the
  // check without installing it again.
  functions.SetInactiveCheck([&] {
    if (active) throw EDatabaseError("Cannot perform this operation when the engine is active");
  });
  TKDBFunction& f = functions.CreateFunction(ftInteger, "DaysBetween");
  active = true;
  // The check runs before anything is added: the count stays at 1 after the exception.
  EXPECT_THROW(functions.CreateFunction(ftInteger, "Other"), EDatabaseError);
  EXPECT_EQ(functions.Count(), 1);
  f.SetResultType(ftInteger);  // unchanged: no check
  EXPECT_THROW(f.SetResultType(ftFloat), EDatabaseError);
  EXPECT_THROW(f.Params().CreateFunctionParam(ftDate), EDatabaseError);
  active = false;
  functions.CreateFunction(ftInteger, "Other");
  EXPECT_EQ(functions.Count(), 2);

  // The reference taken before "Other" was added still denotes the same object, so growing the
  // list must not move existing functions.
  EXPECT_EQ(functions.FindFunction("daysbetween"), &f);
  try {
    functions.FunctionByName("missing");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Engine: Function 'missing' not found");
  }
}

TEST(FunctionDeclarations, SameNamedFunctionsShareTheFirstOnesResultType) {
  TKDBFunctions functions;
  functions.CreateFunction(ftFloat, "Twice");
  TKDBFunction& second = functions.CreateFunction(ftInteger, "TWICE");
  // The ftInteger requested for "TWICE" is overridden: names match without regard to case and the
  // first declaration's ftFloat wins.
  EXPECT_EQ(second.ResultType(), ftFloat);
}

}  // namespace
}  // namespace kdb

namespace kdb {
namespace {

TEST(ParamPacking, DatesTimesAndDecimalsUseTheEngineForms) {
  TKDBParams params;
  // Days are counted from 1899-12-30, and the fraction is the time of day, so 0.25 is 06:00.
  const double march1 = 45352.0;  // 2024-03-01
  params.CreateParam(ftUnknown, "d").SetAsDate(march1);
  params.CreateParam(ftUnknown, "t").SetAsTime(0.5);
  params.CreateParam(ftUnknown, "ts").SetAsDateTime(march1 + 0.25);
  params.CreateParam(ftUnknown, "m").SetAsBCD(12.5);
  params.CreateParam(ftUnknown, "c").SetAsCurrency(-3.25);
  const TKDBPackedParams packed = params.PackParams();
  const std::uint8_t* b = packed.Buffer.data();
  auto i32 = [](const std::uint8_t* p) { return static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (p[3] << 24)); };
  // The packed form counts from year 1 instead, which adds 693594 days: 45352 + 693594 = 738946.
  EXPECT_EQ(i32(b + 1), 738946);     // day number, 0001-01-01 = 1
  // The date slot takes 1 + 4 bytes, so the time value starts at 5 + 1 = 6. Half a day is
  // 43,200,000 milliseconds.
  EXPECT_EQ(i32(b + 6), 43200000);   // milliseconds of the day
  // BCD and currency get different type codes, which is what lets unpacking restore ftBCD and
  // ftCurrency separately.
  EXPECT_EQ(packed.Definitions[3][164], 8);
  EXPECT_EQ(packed.Definitions[3][171], 4);
  EXPECT_EQ(packed.Definitions[4][164], 7);
  EXPECT_EQ(packed.Definitions[4][165], 21);

  TKDBParams back;
  back.UnpackParams(5, packed.Definitions.data(), packed.Buffer.data(), &packed.BlobRefs);
  EXPECT_EQ(back[0].DataType(), ftDate);
  EXPECT_DOUBLE_EQ(back[0].AsDate(), march1);
  EXPECT_EQ(back[1].DataType(), ftTime);
  EXPECT_DOUBLE_EQ(back[1].AsTime(), 0.5);
  EXPECT_DOUBLE_EQ(back[2].AsDateTime(), march1 + 0.25);
  EXPECT_EQ(back[3].DataType(), ftBCD);
  EXPECT_DOUBLE_EQ(back[3].AsBCD(), 12.5);
  EXPECT_EQ(back[4].DataType(), ftCurrency);
  EXPECT_DOUBLE_EQ(back[4].AsCurrency(), -3.25);
}

TEST(Params, DateTextsConvertBothWays) {
  TKDBParams params;
  TKDBParam& p = params.CreateParam(ftUnknown, "p");
  p.SetAsString("2024-03-01");
  EXPECT_DOUBLE_EQ(p.AsDate(), 45352.0);
  p.SetAsDate(45352.0);
  EXPECT_EQ(p.AsString(), "2024-03-01");
  p.SetAsString("not a date");
  EXPECT_THROW(p.AsDate(), EVariantError);
}

}  // namespace
}  // namespace kdb


namespace kdb {
namespace {

TEST(Params, BlobValuesLoadFromAndSaveToFiles) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kdb_params_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string source = (dir / "in.bin").string();
  // The explicit length 5 is needed because the embedded zero would otherwise end the string after
  // "a". Together with the 0xFF byte it shows that contents are handled as raw bytes, not as text.
  const std::string bytes("a\0b\xFFz", 5);
  // The temporary stream closes at the end of this statement, so the bytes are on disk before
  // LoadFromFile opens the file.
  std::ofstream(source, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

  TKDBParams params;
  TKDBParam& p = params.CreateParam(ftUnknown, "pic");
  p.LoadFromFile(source, ftGraphic);
  EXPECT_EQ(p.DataType(), ftGraphic);
  EXPECT_EQ(p.AsString(), bytes);
  const std::string copy = (dir / "out.bin").string();
  p.SaveToFile(copy);
  std::ifstream in(copy, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), bytes);
  EXPECT_THROW(p.LoadFromFile((dir / "missing.bin").string(), ftBlob), EDatabaseError);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kdb
