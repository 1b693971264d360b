/*
 * Checks how field and index definitions behave in memory and how they turn into engine records
 * and back. The list tests add definitions to a fresh list and read back sizes, options, lookups
 * and error texts. The record tests pack a definition into a record, compare the raw numbers, then
 * unpack it into a second, empty list, so that nothing can survive except through the record.
 * Index records hold field numbers rather than names, so packing and unpacking them also needs the
 * field definitions.
 */
#include "engine/dataset/kdb_field_defs.h"

#include <gtest/gtest.h>

#include "tests/support/kdb_test_support.h"

#include "engine/dataset/kdb_text.h"
#include "engine/lib/kdb_errors.h"

namespace kdb {
namespace {

using kdbtest::ErrorOf;

// The cases share one list and their order matters: "name" is refused only because "Name" went in
// first, which also shows that names are compared without regard to case.
TEST(FieldDefs, SizeRulesAndMessages) {
  TKDBFieldDefs defs(nullptr);
  struct Case {
    const char* name;
    TFieldType type;
    int size;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"Name", ftString, 0, nullptr},       // size 0 skips the check in Add
      {"Big", ftString, 513, "Invalid field size"},
      {"Max", ftVarBytes, 512, nullptr},
      {"Amount", ftBCD, 0, nullptr},
      {"Scale", ftBCD, 33, "Invalid field size"},
      {"Qty", ftInteger, 4, "Invalid field size"},
      {"Neg", ftString, -1, "Invalid field size"},  // taken as 65535
      {"", ftInteger, 0, "Field name missing"},
      {"name", ftInteger, 0, "Duplicate name 'name' in TKDBFieldDefs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case, since every accepted case makes the shared list longer.
    const int before = defs.Count();
    std::string err = ErrorOf([&] { defs.Add(c.name, c.type, c.size); });
    if (c.error == nullptr) {
      EXPECT_EQ(err, "no error");
      EXPECT_EQ(defs.Count(), before + 1);
    } else {
      EXPECT_EQ(err, c.error);
      EXPECT_EQ(defs.Count(), before);  // a failed Add leaves the list as it was
    }
  }
  // The size stays 0 as given to Add; the default of 20 that SetDataType gives a string is not
  // filled in here.
  EXPECT_EQ(defs.Find("NAME")->Size(), 0);
  EXPECT_EQ(ErrorOf([&] { defs.Find("Nope"); }), "Field 'Nope' not found");
  // The constructor called directly has no exemption for size 0: the string definition that Add
  // let through above is refused here.
  EXPECT_EQ(ErrorOf([&] { TKDBFieldDef(&defs, "X", ftString, 0, false, "", "", "", "", fcNoChange, 0, 0); }),
            "Invalid field size");
}

TEST(FieldDefs, TypeResetsSizeAndAssignKeepsTheSourceSize) {
  TKDBFieldDefs defs(nullptr);
  TKDBFieldDef* a = defs.Add("A", ftString, 50, true, "'x'", "", "", "Client name", fcUpperCase, 0);
  // Setting the type resets the size even when the type is unchanged: the 50 given to Add becomes
  // 20. A caller must therefore set the type first and the size after it.
  a->SetDataType(ftString);
  EXPECT_EQ(a->Size(), 20);
  a->SetSize(50);
  TKDBFieldDefs other(nullptr);
  TKDBFieldDef* b = other.AddFieldDef();
  // Assign has to bring the size over as well as the type. If the type's reset had the last word,
  // b would end with 20 instead of 50.
  b->Assign(*a);
  EXPECT_EQ(b->Name(), "A");
  EXPECT_EQ(b->Size(), 50);
  EXPECT_TRUE(b->Required());
  EXPECT_EQ(b->Description(), "Client name");
  EXPECT_EQ(b->CharCase(), fcUpperCase);
}

TEST(IndexDefs, DescendingRulesAndDisplayName) {
  TKDBIndexDefs defs(nullptr);
  TKDBIndexDef* ix = defs.Add("ByNum", "Num;Name", 0);
  // The option alone, with no descending fields named, makes the whole key descend, so DescFields
  // becomes the full field list.
  ix->SetOptions(SetOf(ixDescending));
  EXPECT_EQ(ix->DescFields(), "Num;Name");
  // The link does not run backwards: emptying the list leaves the descending option set.
  ix->SetDescFields("");
  EXPECT_TRUE(InSet(ix->Options(), ixDescending));
  // Here the list drives the option: naming a descending field in Add turns on ixDescending beside
  // the ixUnique that was passed.
  TKDBIndexDef* byDesc = defs.Add("ByName", "Name", SetOf(ixUnique), "Name");
  EXPECT_EQ(byDesc->Options(), SetOf(ixUnique) | SetOf(ixDescending));
  TKDBIndexDef* primary = defs.Add("", "Num", SetOf(ixPrimary));
  EXPECT_EQ(primary->DisplayName(), "<Primary>");
  EXPECT_EQ(ErrorOf([&] { defs.Add("BYNUM", "Num", 0); }), "Duplicate index name 'BYNUM'");
  EXPECT_EQ(ErrorOf([&] { defs.Find("x"); }), "Index 'x' not found");
  // With ixExpression the second argument is an expression, not a field list, so it lands in
  // FieldExpression and Fields stays empty.
  TKDBIndexDef* expr = defs.Add("Expr", "UPPER(Name)", SetOf(ixExpression));
  EXPECT_EQ(expr->Fields(), "");
  EXPECT_EQ(expr->FieldExpression(), "UPPER(Name)");
}

TEST(IndexDefs, IndexForFieldsPrefersExactThenPrefix) {
  TKDBIndexDefs defs(nullptr);
  defs.Add("Both", "Num;Num2", 0);
  // "num" matches the leading field of "Num;Num2", ignoring case in the field name.
  EXPECT_EQ(defs.GetIndexForFields("num", false)->Name(), "Both");
  // A prefix counts in whole fields: "Nu" begins the text "Num;Num2" but names none of its fields.
  EXPECT_EQ(defs.GetIndexForFields("Nu", false), nullptr);
  EXPECT_EQ(defs.GetIndexForFields("Num", true), nullptr);  // not case-insensitive
  defs.Add("One", "Num", SetOf(ixCaseInsensitive));
  // The exact match wins although "Both" was added earlier. Passing false does not rule out a
  // case-insensitive index; passing true demands one.
  EXPECT_EQ(defs.GetIndexForFields("Num", false)->Name(), "One");
  EXPECT_EQ(defs.GetIndexForFields("Num", true)->Name(), "One");
  // Where GetIndexForFields answers nullptr, FindIndexForFields raises an error.
  EXPECT_EQ(ErrorOf([&] { defs.FindIndexForFields("Nu"); }), "No index for fields 'Nu'");
}

// The trip is not lossless: ftWideString returns as ftString, ftFmtMemo as ftMemo, and ftCursor as
// ftUnknown although it packs to a type number of its own.
TEST(DefinitionRecords, FieldTypesBothWays) {
  struct Case {
    TFieldType type;
    int size;
    int engineType, sub, length, decimals;
    TFieldType back;  // what the record unpacks as
    int backSize;
  } cases[] = {
      {ftString, 30, 1, 0, 30, 0, ftString, 30},
      {ftWideString, 30, 1, 0, 30, 0, ftString, 30},
      {ftFixedChar, 5, 1, 31, 5, 0, ftFixedChar, 5},
      {ftGuid, 38, 1, 50, 38, 0, ftGuid, 38},
      {ftDate, 0, 2, 0, 0, 0, ftDate, 0},
      {ftBlob, 0, 3, 0, 0, 0, ftBlob, 0},
      {ftMemo, 0, 3, 22, 0, 0, ftMemo, 0},
      {ftFmtMemo, 0, 3, 22, 0, 0, ftMemo, 0},
      {ftGraphic, 0, 3, 26, 0, 0, ftGraphic, 0},
      {ftBoolean, 0, 4, 0, 0, 0, ftBoolean, 0},
      {ftSmallint, 0, 5, 0, 0, 0, ftSmallint, 0},
      {ftInteger, 0, 6, 0, 0, 0, ftInteger, 0},
      {ftAutoInc, 0, 6, 29, 0, 0, ftAutoInc, 0},
      {ftFloat, 0, 7, 0, 0, 0, ftFloat, 0},
      {ftCurrency, 0, 7, 21, 0, 0, ftCurrency, 0},
      {ftBCD, 4, 8, 0, 0, 4, ftBCD, 4},
      {ftBytes, 16, 9, 0, 16, 0, ftBytes, 16},
      {ftTime, 0, 10, 0, 0, 0, ftTime, 0},
      {ftDateTime, 0, 11, 0, 0, 0, ftDateTime, 0},
      {ftWord, 0, 12, 0, 0, 0, ftWord, 0},
      {ftVarBytes, 16, 15, 0, 16, 0, ftVarBytes, 16},
      {ftLargeint, 0, 18, 0, 0, 0, ftLargeint, 0},
      {ftCursor, 0, 17, 0, 0, 0, ftUnknown, 0},
      {ftArray, 0, 21, 0, 0, 0, ftArray, 0},
      {ftVariant, 0, 0, 0, 0, 0, ftUnknown, 0},
      {ftTimeStamp, 0, 0, 0, 0, 0, ftUnknown, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    TKDBFieldDefs defs(nullptr);
    TKDBFieldDef* def = defs.AddFieldDef();
    def->SetName("F");
    // The type goes before the size because setting it resets the size; in the other order the
    // string case would pack 20 instead of 30.
    def->SetDataType(c.type);
    def->SetSize(c.size);
    def->SetFieldNo(3);
    const TKDBFieldDefinition r = PackFieldDefinition(*def);
    EXPECT_EQ(r.FieldNum, 3);
    EXPECT_EQ(r.DataType, c.engineType);
    EXPECT_EQ(r.SubType, c.sub);
    EXPECT_EQ(r.Length, c.length);
    EXPECT_EQ(r.Decimals, c.decimals);
    EXPECT_EQ(r.DataSize, 0);
    EXPECT_EQ(r.Offset, 0);
    TKDBFieldDefs other(nullptr);
    TKDBFieldDef* back = other.AddFieldDef();
    UnpackFieldDefinition(r, *back);
    EXPECT_EQ(back->Name(), "F");
    EXPECT_EQ(back->FieldNo(), 3);
    EXPECT_EQ(back->DataType(), c.back);
    EXPECT_EQ(back->Size(), c.backSize);
  }
}

// These records are filled by hand because their type and subtype pairs do not occur among the
// packed results of the test above. The subtype can outweigh the base type: 50 gives ftGuid on
// type 9 here just as it does on type 1 there.
TEST(DefinitionRecords, EngineRecordsOnlyTheEngineWrites) {
  struct Case {
    int type, sub, length;
    TFieldType back;
    int backSize;
  } cases[] = {
      {1, 32, 40, ftString, 40},   // wide strings come back as strings
      {3, 24, 0, ftMemo, 0},
      {3, 33, 0, ftMemo, 0},
      {3, 7, 0, ftBlob, 0},
      {9, 50, 38, ftGuid, 38},
      {15, 31, 8, ftFixedChar, 8},
      {13, 0, 0, ftInteger, 0},
      {19, 0, 0, ftLargeint, 0},
      {14, 0, 0, ftUnknown, 0},
      {16, 0, 0, ftUnknown, 0},
      {24, 0, 0, ftUnknown, 0},
  };
  for (const Case& c : cases) {
    // Joins both numbers into one label for a failure: type 9 with subtype 50 shows as 950.
    SCOPED_TRACE(c.type * 100 + c.sub);
    TKDBFieldDefinition r;
    r.FieldNum = 1;
    r.FieldName = "F";
    r.DataType = static_cast<std::uint8_t>(c.type);
    r.SubType = static_cast<std::uint8_t>(c.sub);
    r.Length = static_cast<std::uint16_t>(c.length);
    TKDBFieldDefs defs(nullptr);
    TKDBFieldDef* def = defs.AddFieldDef();
    UnpackFieldDefinition(r, *def);
    EXPECT_EQ(def->DataType(), c.back);
    EXPECT_EQ(def->Size(), c.backSize);
  }
}

TEST(DefinitionRecords, TextsConvertAndAreCutToTheRecordsRoom) {
  TKDBFieldDefs defs(nullptr);
  // Name and description are longer than the record's room: 70 characters are cut to 60 and 120 to
  // 100, without an error.
  TKDBFieldDef* def = defs.Add(std::string(70, 'n') + "", ftString, 10, true, "'Peña'", "", "",
                               std::string(120, 'd'), fcUpperCase, 6);
  const TKDBFieldDefinition r = PackFieldDefinition(*def);
  EXPECT_EQ(r.FieldName.size(), 60u);
  EXPECT_EQ(r.Description.size(), 100u);
  // The two UTF-8 bytes of "ñ" become the single byte F1. The literal is split because the "a"
  // after it is a hex digit and would otherwise be read as part of the escape.
  EXPECT_EQ(r.Default, "'Pe\xF1" "a'");
  EXPECT_TRUE(r.Required);
  EXPECT_EQ(r.CharCase, fcUpperCase);
  EXPECT_EQ(r.Compression, 6);
  TKDBFieldDefs other(nullptr);
  TKDBFieldDef* back = other.AddFieldDef();
  UnpackFieldDefinition(r, *back);
  EXPECT_EQ(back->DefaultValue(), "'Peña'");
  EXPECT_TRUE(back->Required());
  // A name the code page cannot hold is refused, not changed.
  def->SetName("Nombre\xE2\x9C\x93");
  // The same definition packed without error before its name changed, so the refusal comes from
  // the name alone.
  EXPECT_THROW(PackFieldDefinition(*def), EKDBTextError);
}

TEST(DefinitionRecords, IndexesBothWays) {
  TKDBFieldDefs fields(nullptr);
  // The explicit numbers 1 to 3 are what the key fields of the packed records refer to.
  fields.Add(1, "Num", ftInteger);
  fields.Add(2, "Name", ftString, 20);
  fields.Add(3, "Date", ftDate);
  struct Case {
    const char* fields;
    const char* descFields;
    TIndexOptions options;
    std::vector<std::uint16_t> keyFields;
    std::vector<bool> descending;
    const char* backFields;
    const char* backDesc;
  } cases[] = {
      {"Num", "", SetOf(ixUnique), {1}, {false}, "Num", ""},
      {"name; DATE", "Date", SetOf(ixDescending) | SetOf(ixCaseInsensitive), {2, 3}, {false, true},
       "Name;Date", "Date"},
      {"RecordID", "", 0, {0xFFFF}, {false}, "RecordID", ""},
      {"recordhash;Num", "", 0, {0xFFFE, 1}, {false, false}, "RecordHash;Num", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    // For "name; DATE" the blank is skipped and case ignored, giving key fields 2 and 3; the
    // descending list "Date" marks only the second. RecordID and RecordHash are not in the field
    // list and get the reserved numbers 0xFFFF and 0xFFFE.
    const TKDBIndexDefinition r =
        PackIndexDefinition("Ix", c.fields, c.options, c.descFields, icDuplicateByte, true, fields);
    EXPECT_EQ(r.IndexName, "Ix");
    // Stops the test on a wrong count, before the loop compares key slots one by one.
    ASSERT_EQ(r.KeyFieldCount, c.keyFields.size());
    for (size_t k = 0; k < c.keyFields.size(); ++k) {
      EXPECT_EQ(r.KeyFields[k], c.keyFields[k]);
      EXPECT_EQ(r.KeyDescendingFields[k], c.descending[k]);
    }
    EXPECT_EQ(r.KeyUnique, InSet(c.options, ixUnique));
    EXPECT_EQ(r.KeyDescending, InSet(c.options, ixDescending));
    EXPECT_EQ(r.KeyCaseInsensitive, InSet(c.options, ixCaseInsensitive));
    EXPECT_EQ(r.KeyCompressionType, icDuplicateByte);
    EXPECT_TRUE(r.NoKeyStatistics);
    EXPECT_EQ(r.KeySize, 0);
    // Being primary is not stored in the record: it follows from the position, so the same record
    // gains ixPrimary at 0 and not at 3.
    for (int position : {0, 3}) {
      TKDBIndexDefs defs(nullptr);
      TKDBIndexDef* def = defs.AddIndexDef();
      UnpackIndexDefinition(r, position, fields, *def);
      EXPECT_EQ(def->Name(), "Ix");
      // Names come back in the spelling of the field definitions, not as the caller typed them:
      // "name; DATE" returns as "Name;Date".
      EXPECT_EQ(def->Fields(), c.backFields);
      EXPECT_EQ(def->DescFields(), c.backDesc);
      EXPECT_EQ(def->Options(), c.options | (position == 0 ? SetOf(ixPrimary) : 0));
      EXPECT_EQ(def->Compression(), icDuplicateByte);
      EXPECT_TRUE(def->NoKeyStatistics());
    }
  }
  EXPECT_EQ(ErrorOf([&] { PackIndexDefinition("Ix", "Num;Nope", 0, "", icNone, false, fields); }),
            "Field 'Nope' not found");
  std::string many;
  for (int i = 0; i < 130; ++i) many += "Num;";
  // A key list of 130 entries is cut to 128 without an error, and repeats of one field each count.
  EXPECT_EQ(PackIndexDefinition("Ix", many, 0, "", icNone, false, fields).KeyFieldCount, 128);
  // A key field number past the field definitions contributes nothing.
  TKDBIndexDefinition r;
  r.IndexName = "Odd";
  r.KeyFieldCount = 2;
  // No definition has number 9, while 2 is "Name". The skipped key must not leave a stray ";" in
  // front of the result.
  r.KeyFields[0] = 9;
  r.KeyFields[1] = 2;
  TKDBIndexDefs defs(nullptr);
  TKDBIndexDef* def = defs.AddIndexDef();
  UnpackIndexDefinition(r, 1, fields, *def);
  EXPECT_EQ(def->Fields(), "Name");
}

}  // namespace
}  // namespace kdb
