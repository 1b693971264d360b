// The rules of the shop that a wrong layout would break, through the real
// engine on data folders built from the catalogue: the client key, lookups
// by name, journal rows, the day row's defaults, conveyor slots and the
// "F6" ticket counter.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/numbering.h"
#include "app/schema.h"
#include "app/shared.h"
#include "engine/lib/kdb_errors.h"
#include "tests/app/support/shop_data.h"

namespace {

using apptest::ShopData;
using kdb::TKDBVariant;

// Returns 0 when f ends without an engine error. Other exception types pass through and fail the
// test, so they are not mistaken for an engine code.
int EngineCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const kdb::EKDBEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

// The key is the pair Num and Num2: the telephone may repeat as long as the sub-account differs.
// The same rule is checked on four tables, each in its own fresh ShopData.
TEST(ClientKey, OnePairIsOneClientInEveryClientTableAndSubAccountsCoexist) {
  for (const char* table : {"pat", "EmailCli", "Birthday", "PatCC"}) {
    SCOPED_TRACE(table);
    ShopData data;
    data.With(table, {{{"Num", "5551234"}, {"Num2", "0"}}, {{"Num", "5551234"}, {"Num2", "1"}}});
    kdb::TKDBTable& t = data.Open(table);
    EXPECT_EQ(t.RecordCount(), 2) << "two clients share one telephone";
    EXPECT_EQ(EngineCode([&] { ShopData::Append(t, {{"Num", "5551234"}, {"Num2", "1"}}); }),
              kdb::kErrKeyViolation);
    // The refused row must leave no trace, so the count is still 2.
    EXPECT_EQ(t.RecordCount(), 2);
    // LocateClient moves the table to the row it finds, and ClientKeyOf reads the current row, so
    // the order matters and a miss has to stop the test here.
    ASSERT_TRUE(app::LocateClient(t, {5551234, 1}));
    EXPECT_EQ(app::ClientKeyOf(t), (app::ClientKey{5551234, 1}));
    // A telephone that exists with another sub-account is not a match; the lookup does not settle
    // for the nearest row.
    EXPECT_FALSE(app::LocateClient(t, {5551234, 2}));
  }
}

TEST(ClientKey, TicketsOfTwoSubAccountsOfOneTelephoneAreFoundApart) {
  ShopData data;
  data.With("inv", {{{"Num", "1"}, {"Pat", "5551234"}, {"Pat2", "0"}},
                    {{"Num", "2"}, {"Pat", "5551234"}, {"Pat2", "1"}},
                    {{"Num", "3"}, {"Pat", "5551234"}, {"Pat2", "1"}}});
  kdb::TKDBTable& inv = data.Open("inv");
  // The range values below are matched against the columns of the active index, so the index is
  // chosen first.
  inv.SetIndexName("Patk");
  // Equal lower and upper bounds keep exactly one pair: tickets 2 and 3 stay, ticket 1 with
  // sub-account 0 falls outside.
  inv.SetRange({TKDBVariant::Integer(5551234), TKDBVariant::Integer(1)},
               {TKDBVariant::Integer(5551234), TKDBVariant::Integer(1)});
  std::vector<int> nums;
  for (inv.First(); !inv.Eof(); inv.Next()) nums.push_back(inv.FieldByName("Num").AsInteger());
  EXPECT_EQ(nums, (std::vector<int>{2, 3}));
  // Ticket 1 lies outside the range, so the range is lifted before it is looked up.
  inv.CancelRange();
  // In a ticket row Num is the ticket's own number and the client is in Pat and Pat2, so the field
  // names have to be passed along.
  ASSERT_TRUE(app::LocateClient(inv, {5551234, 0}, app::kTicketClientFields));
  EXPECT_EQ(inv.FieldByName("Num").AsInteger(), 1);
  EXPECT_EQ(app::ClientKeyOf(inv, app::kTicketClientFields), (app::ClientKey{5551234, 0}));
}

TEST(ClientSearch, TheNameIndexFindsALastNameWhateverItsCase) {
  ShopData data;
  data.With("pat", {{{"Num", "1"}, {"LastNames", "Rivera"}, {"FirstName", "Ana"}},
                    {{"Num", "2"}, {"LastNames", "ROSADO"}, {"FirstName", "Luis"}},
                    {{"Num", "3"}, {"LastNames", "rivera"}, {"FirstName", "Carlos"}}});
  kdb::TKDBTable& pat = data.Open("pat");
  pat.SetIndexName("LastNK");
  ASSERT_TRUE(pat.FindKey({TKDBVariant::String("RIVERA"), TKDBVariant::String("ana")}));
  EXPECT_EQ(pat.FieldByName("Num").AsInteger(), 1);
  // Two clients share this last name; the first name, also matched without regard to case, picks
  // row 3 over row 1.
  ASSERT_TRUE(pat.FindKey({TKDBVariant::String("rivera"), TKDBVariant::String("CARLOS")}));
  EXPECT_EQ(pat.FieldByName("Num").AsInteger(), 3);
  ASSERT_TRUE(pat.FindKey({TKDBVariant::String("rosado"), TKDBVariant::String("luis")}));
  EXPECT_EQ(pat.FieldByName("Num").AsInteger(), 2);
  // In name order, the two "rivera" clients sit together whatever their case.
  std::vector<int> order;
  for (pat.First(); !pat.Eof(); pat.Next()) order.push_back(pat.FieldByName("Num").AsInteger());
  // Ana comes before Carlos within "rivera", then Rosado. Plain byte order would give 2, 1, 3,
  // because "RO" sorts before "Ri" and capitals before small letters.
  EXPECT_EQ(order, (std::vector<int>{1, 3, 2}));
}

TEST(Journal, RowsOfOneTicketOnOneDayCoexistAndABalancePaymentReadsBackAsBa) {
  ShopData data;
  data.With("trans");
  kdb::TKDBTable& trans = data.Open("trans");
  ShopData::Append(trans, {{"Date", "2026-01-05"}, {"InvNum", "1001"}, {"Pay", "5"}, {"Type", "PP"}});
  ShopData::Append(trans, {{"Date", "2026-01-05"}, {"InvNum", "1001"}, {"Pay", "7.5"}});
  // The column keeps two characters, so "Bal" is read back as "Ba" below. Code that looks for
  // balance payments in the journal has to compare with "Ba".
  ShopData::Append(trans, {{"Date", "2026-01-05"}, {"InvNum", "0"}, {"Pay", "20"}, {"Type", "Bal"}});
  // Stops here on a wrong count, since recnums[0] and recnums[1] are indexed further down.
  ASSERT_EQ(trans.RecordCount(), 3);
  std::vector<int> recnums;
  std::vector<std::string> types;
  for (trans.First(); !trans.Eof(); trans.Next()) {
    recnums.push_back(trans.FieldByName("RecNum").AsInteger());
    types.push_back(trans.FieldByName("Type").AsString());
    EXPECT_EQ(trans.FieldByName("Oper").AsString(), "0") << "the operator defaults to \"0\"";
  }
  // The first two rows share date and ticket and were given no RecNum, yet they get different
  // numbers, which is what lets them coexist.
  EXPECT_NE(recnums[0], recnums[1]);
  EXPECT_EQ(types, (std::vector<std::string>{"PP", "", "Ba"}));
}

TEST(DayRow, ANewDayRowHoldsZeroInEveryColumnButItsDate) {
  ShopData data;
  data.With("day", {{{"Date", "2026-01-05"}}});
  kdb::TKDBTable& day = data.Open("day");
  ASSERT_EQ(day.RecordCount(), 1);
  // Starts at 1 because column 0 is the date, the one value given; it is checked after the loop.
  for (int i = 1; i < day.FieldCount(); ++i) {
    const kdb::TField& f = *day.Fields()[i];
    // Null is checked apart from the text, so a failure tells an empty column from one with a
    // wrong default.
    EXPECT_FALSE(f.IsNull()) << f.FieldName();
    EXPECT_EQ(f.AsString(), "0") << f.FieldName();
  }
  EXPECT_EQ(day.FieldByName("Date").AsString(), "2026-01-05");
  EXPECT_EQ(EngineCode([&] { ShopData::Append(day, {{"Date", "2026-01-05"}}); }), kdb::kErrKeyViolation)
      << "one row per business date";
}

// A column of the same name can start differently in each table: UpchMenu is 15 in invl, null in
// histl and 50 in PriceL, and Ext is null in invl but 0 in histl. A default must not be carried
// over from one table to another.
TEST(NewRows, ColumnsWithADefaultStartAtItAndOthersStartEmpty) {
  struct Case {
    const char* table;
    const char* field;
    const char* value;  // "" = null
  } cases[] = {
      {"inv", "Pat2", "0"},      {"inv", "Wsid", "0"},        {"inv", "Total", "0"},    {"inv", "Post", ""},
      {"hist", "Wsid", ""},      {"hist", "Total", "0"},      {"invl", "DifRate", "1"}, {"invl", "UpchMenu", "15"},
      {"invl", "Ext", ""},       {"histl", "UpchMenu", ""},   {"histl", "Ext", "0"},    {"pat", "Multiple", "False"},
      {"pat", "CredLimit", "0"}, {"pat", "Balance", ""},      {"pat2", "Balance", "0"}, {"PriceL", "UpchMenu", "50"},
      {"PriceL", "DificultyRate", "1"}, {"Tag", "TagNum", "0"},
  };
  ShopData data;
  // One row per table with no value given, so what is read back comes from the table's defaults
  // alone.
  for (const char* t : {"inv", "hist", "invl", "histl", "pat", "pat2", "PriceL", "Tag"}) data.With(t, {{}});
  for (const Case& c : cases) {
    kdb::TKDBTable& t = data.Open(c.table);
    t.First();
    const kdb::TField& f = t.FieldByName(c.field);
    EXPECT_EQ(f.IsNull(), std::string(c.value).empty()) << c.table << "." << c.field;
    EXPECT_EQ(f.AsString(), c.value) << c.table << "." << c.field;
    // Closed because the next case often opens the same table again, as the four inv cases in a
    // row do.
    t.Close();
  }
}

TEST(Conveyor, ASlotHoldsOneTicketAtATimeAndTakesTenCharacterCodes) {
  ShopData data;
  data.With("Conv", {{{"Num", "A0001"}, {"InvNum", "1001"}}, {{"Num", "RACK-00042"}, {"InvNum", "1002"}}});
  kdb::TKDBTable& conv = data.Open("Conv");
  // The slot code alone is the key: A0001 already holds ticket 1001, so a different ticket number
  // does not make the row acceptable.
  EXPECT_EQ(EngineCode([&] { ShopData::Append(conv, {{"Num", "A0001"}, {"InvNum", "1003"}}); }),
            kdb::kErrKeyViolation);
  // "RACK-00042" is exactly ten characters; a narrower column would have cut it and the full code
  // would not be found.
  ASSERT_TRUE(conv.Locate("Num", TKDBVariant::String("RACK-00042"), 0));
  EXPECT_EQ(conv.FieldByName("InvNum").AsInteger(), 1002);
}

TEST(MailAccount, APasswordOfTwentyCharactersIsKeptWhole) {
  ShopData data;
  data.With("EmailConf", {{{"Host", "smtp.example.com"}, {"Password", "12345678901234567890"}}});
  kdb::TKDBTable& conf = data.Open("EmailConf");
  // A column that is too short cuts text, as the journal's "Bal" becomes "Ba", so the whole value
  // is compared.
  EXPECT_EQ(conf.FieldByName("Password").AsString(), "12345678901234567890");
}

TEST(F6Series, NumbersAdvanceOneByOneUpToTheLastTheColumnHolds) {
  ShopData data;
  // Two steps below 32767, the largest signed 16-bit value, so both the last good numbers and the
  // refusal are reached in three calls.
  data.With("InvNumF6", {{{"Alf", "F"}, {"Num", "32765"}}});
  kdb::TKDBTable& f6 = data.Open("InvNumF6");
  // The call returns the number after the step, not the stored one: 32765 gives 32766.
  EXPECT_EQ(app::AdvanceF6Counter(f6), 32766);
  EXPECT_EQ(app::AdvanceF6Counter(f6), 32767);
  try {
    app::AdvanceF6Counter(f6);
    FAIL() << "a number past 32767 was handed out";
  } catch (const app::EF6CounterFull& e) {
    EXPECT_NE(std::string(e.what()).find("32767"), std::string::npos) << e.what();
  }
  f6.First();
  EXPECT_EQ(f6.FieldByName("Num").AsInteger(), 32767) << "the counter neither wrapped nor moved";
  // The refusal must not leave the row in edit state; the table is back to browsing and can be
  // used again.
  EXPECT_EQ(f6.State(), kdb::dsBrowse);
  EXPECT_THROW(app::AdvanceF6Counter(f6), app::EF6CounterFull) << "and it stays refused";
}

TEST(F6Series, AnEmptyCounterTableStartsAtOne) {
  ShopData data;
  data.With("InvNumF6");
  kdb::TKDBTable& f6 = data.Open("InvNumF6");
  EXPECT_EQ(app::AdvanceF6Counter(f6), 1);
  EXPECT_EQ(app::AdvanceF6Counter(f6), 2);
  // The first call adds the missing row and the second advances that same row, so the table still
  // has one row after two numbers.
  EXPECT_EQ(f6.RecordCount(), 1);
}

}  // namespace
