// The client rules over a real data folder: masks and area codes by the
// shop's number format, the telephone search with names that hold quotes,
// the first-name filter, price folder names, and renumbering a client in
// every table at once, also when it fails part-way.

#include <gtest/gtest.h>

#include <chrono>

#include <stdexcept>

#include <algorithm>
#include <map>

#include "app/schema.h"
#include "app/schema_scripts.h"
#include "app/shared.h"
#include "customers/client_rules.h"
#include "tests/app/support/shop_data.h"

namespace {

using apptest::Rows;

// The number field's mask follows the shop's number format; a format the
// settings do not know keeps seven digits.
TEST(ClientNumber, MaskByTheShopsNumberFormat) {
  // Masks are compared with each other and not with literal text: 10 and 99 share one, 42 falls
  // back to the mask of 7, and 7 and 8 must differ.
  EXPECT_EQ(customers::NumberMask(10), customers::NumberMask(99));
  EXPECT_EQ(customers::NumberMask(42), customers::NumberMask(7));
  EXPECT_NE(customers::NumberMask(7), customers::NumberMask(8));
}

// The whole text must be digits: a leading space, a trailing letter or a decimal point refuses it
// instead of reading the part that fits. NumberOf turns each refusal into 0, so its result alone
// cannot tell "0" from a bad text; WholeNumber can.
TEST(ClientNumber, OnlyWholeNumbersAreNumbers) {
  struct Case {
    const char* text;
    bool whole;
    int value;
  } cases[] = {{"5551234", true, 5551234}, {"0", true, 0},  {"", false, 0},       {"12a", false, 0},
               {" 12", false, 0},          {"1.5", false, 0}, {"99999999999", false, 0}};
  for (const Case& c : cases) {
    // The type of this variable sets the range: 99999999999 is all digits but does not fit an int,
    // so it is refused. The 64-bit form is tested next.
    int v = 0;
    EXPECT_EQ(customers::WholeNumber(c.text, v), c.whole) << c.text;
    EXPECT_EQ(customers::NumberOf(c.text), c.value) << c.text;
  }
}

// A client number is the telephone with its area code: 64-bit.
TEST(ClientNumber, TenDigitNumbersAreWholeNumbers) {
  // 7875551234 is beyond 2147483647, the largest 32-bit value, so this variable has to be 64-bit.
  std::int64_t v = 0;
  EXPECT_TRUE(customers::WholeNumber("7875551234", v));
  EXPECT_EQ(v, 7875551234LL);
  EXPECT_FALSE(customers::WholeNumber("99999999999999999999", v)) << "past 64 bits";
  EXPECT_FALSE(customers::WholeNumber("787555123a", v));
}

// A new client's telephone holds every digit of the number the shop's
// setting allows: a ten-digit number carries its own area code.
TEST(ClientNumber, ANewClientsTelephoneKeepsEveryDigit) {
  // The last four digits are split off and the prefix goes in front: 5551234 with 787- gives
  // 787-555-1234. Ten digits ignore the prefix, since they start with their own area code, and
  // nine digits drop it as well, giving 55512-3456. Three digits are too few to split and give
  // 787-123. With none set, no dashes are added: 787 and 5551234 simply join.
  struct Case {
    const char* number;
    const char* prefix;
    bool none;
    const char* telephone;
  } cases[] = {{"5551234", "787-", false, "787-555-1234"}, {"5551234", "000-", false, "000-555-1234"},
               {"5551234", "787", true, "7875551234"},     {"7875551234", "000-", false, "787-555-1234"},
               {"7875551234", "939-", false, "787-555-1234"}, {"7875551234", "000-", true, "7875551234"},
               {"55512345", "787-", false, "787-5551-2345"}, {"555123456", "787-", false, "55512-3456"},
               {"123", "787-", false, "787-123"}};
  for (const Case& c : cases)
    EXPECT_EQ(customers::NewClientTelephone(c.number, c.prefix, c.none), c.telephone) << c.number << " " << c.prefix;
}

// A folder made before client numbers were 64-bit: its client columns are
// 32-bit integers holding rows. The start's upgrade widens every one in
// place; every row is kept as it was, and a ten-digit client then fits.
TEST(ClientNumber, AnOlderFolderIsWidenedKeepingEveryRow) {
  apptest::ShopData data;
  const std::vector<std::string> tables = {"pat", "inv", "hist", "trans", "RouteCl", "EmailCli", "ArInvNum"};
  for (const std::string& name : tables) {
    // The tables are built from today's layout with each 64-bit field turned back to 32 bits, so a
    // column added to the layout later is covered here without further work.
    app::TableSpec old = app::TableOf(name);
    for (app::FieldSpec& f : old.fields)
      if (f.type == kdb::ftLargeint) f.type = kdb::ftInteger;
    app::CreateTableFrom(old, data.Table(name));
  }
  // Opens, appends and closes in one go, so no table is left open when the widening starts.
  auto put = [&](const std::string& table, const apptest::Rows& rows) {
    kdb::TKDBTable& t = data.Open(table);
    for (const auto& r : rows) apptest::ShopData::Append(t, r);
    t.Close();
  };
  // The third number, 2147483647, is the largest a 32-bit column holds and would show a sign or
  // overflow mistake in the conversion. The first two rows share a number and differ only by Num2.
  put("pat", {{{"Num", "5551234"}, {"Num2", "0"}, {"LastNames", "RIVERA"}, {"Balance", "12.5"}},
              {{"Num", "5551234"}, {"Num2", "1"}, {"LastNames", "RIVERA"}, {"FirstName", "LUZ"}},
              {{"Num", "2147483647"}, {"Num2", "0"}, {"LastNames", "MAXIMO"}}});
  put("inv", {{{"Num", "1001"}, {"Pat", "5551234"}, {"WhoP", "500"}, {"Total", "20"}, {"PatName", "RIVERA"}}});
  put("hist", {{{"Num", "900"}, {"Pat", "5551234"}, {"Total", "7"}}});
  put("trans", {{{"InvNum", "1001"}, {"Pat", "5551234"}, {"Credit", "20"}}});
  put("RouteCl", {{{"ClientNum", "5551234"}, {"ClientNum2", "0"}, {"Num", "4"}, {"ClientName", "RIVERA"}}});
  put("EmailCli", {{{"Num", "5551234"}, {"Num2", "0"}, {"Email", "luz@example.com"}}});
  put("ArInvNum", {{{"ARClient", "5551234"}, {"InvNum", "1001"}}});
  // Reads each field as text under its name, so the change of column type does not show but a
  // changed, missing or reordered row does.
  auto rowsOf = [&](const std::string& table) {
    std::vector<std::map<std::string, std::string>> out;
    kdb::TKDBTable& t = data.Open(table);
    for (t.First(); !t.Eof(); t.Next()) {
      std::map<std::string, std::string> r;
      for (int i = 0; i < t.FieldCount(); ++i) r[t.Fields()[i]->FieldName()] = t.Fields()[i]->AsString();
      out.push_back(r);
    }
    t.Close();
    return out;
  };
  // The snapshot has to be taken before the widening; afterwards there is nothing left to compare
  // with.
  std::map<std::string, std::vector<std::map<std::string, std::string>>> before;
  for (const std::string& name : tables) before[name] = rowsOf(name);

  auto db = app::QuerySqlDatabase(*data.Database().Session(), "vovovovav");
  // Tells the upgrade what type a column has now. A table or field that does not exist gives
  // ftUnknown instead of an error, and the table is closed again before returning.
  auto typeIn = [&](const std::string& table, const std::string& field) {
    kdb::TKDBTable& t = data.Table(table);
    if (!t.Exists()) return kdb::ftUnknown;
    t.Open();
    const kdb::TField* f = t.FindField(field);
    const kdb::TFieldType type = f ? f->DataType() : kdb::ftUnknown;
    t.Close();
    return type;
  };
  const std::vector<std::string> widened = app::WidenClientNumbers(*db, typeIn);
  // The result names the changed columns as table.column. hist.WhoP is expected although no row
  // above fills it: the column's type decides, not its contents.
  for (const char* col : {"pat.Num", "inv.Pat", "inv.WhoP", "hist.Pat", "hist.WhoP", "trans.Pat", "RouteCl.ClientNum",
                          "EmailCli.Num", "ArInvNum.ARClient"})
    EXPECT_NE(std::find(widened.begin(), widened.end(), col), widened.end()) << col;
  EXPECT_EQ(typeIn("pat", "Num"), kdb::ftLargeint);
  EXPECT_EQ(typeIn("inv", "Pat"), kdb::ftLargeint);
  for (const std::string& name : tables) EXPECT_EQ(rowsOf(name), before[name]) << name << ": a row changed or was lost";
  // A second pass must find nothing to do, which makes the upgrade repeatable on the same folder.
  EXPECT_TRUE(app::WidenClientNumbers(*db, typeIn).empty()) << "a widened folder is left alone";

  // Now a ten-digit client and its ticket fit, and are found by number.
  put("pat", {{{"Num", "7875551234"}, {"Num2", "0"}, {"LastNames", "ORTIZ"}}});
  // The ticket is stored without a second client number and is still found below by a key whose
  // second part is 0.
  put("inv", {{{"Num", "1002"}, {"Pat", "7875551234"}, {"PatName", "ORTIZ"}}});
  kdb::TKDBTable& pat = data.Open("pat");
  EXPECT_TRUE(app::LocateClient(pat, app::ClientKey{7875551234LL, 0}));
  EXPECT_EQ(pat.FieldByName("LastNames").AsString(), "ORTIZ");
  pat.Close();
  kdb::TKDBTable& inv = data.Open("inv");
  // Tickets keep the client under other field names than the client table does, so the field list
  // must be passed here, while the search in pat uses the default.
  EXPECT_TRUE(app::LocateClient(inv, app::ClientKey{7875551234LL, 0}, app::kTicketClientFields));
  EXPECT_EQ(app::ClientKeyOf(inv, app::kTicketClientFields).Num, 7875551234LL);
  inv.Close();
}

// One to three letters or digits pass. Dots, slashes and backslashes are refused because they
// could lead out of the price folder, and ABCD is refused for its length alone.
TEST(ClientNumber, PriceFolderIsAPlainShortName) {
  for (const char* good : {"A", "12", "b7Z"}) EXPECT_TRUE(customers::IsPlainPriceFolder(good)) << good;
  for (const char* bad : {"", "..", "/..", "\\..", "a/b", "ABCD", "a b", "."})
    EXPECT_FALSE(customers::IsPlainPriceFolder(bad)) << bad;
}

// A small shop in which client 5551234 has two rows in pat and is referred to from each other
// table seeded here. The renumbering tests count those references, so a row added in SetUp changes
// their expected numbers. The other clients are there for the searches: a quote in O'BRIEN,
// accents in MUÑOZ, and 9876 placed once in a telephone and once in a message.
class ClientData : public ::testing::Test {
 protected:
  void SetUp() override {
    data.With("pat", {{{"Num", "5551234"}, {"LastNames", "GARCIA"}, {"FirstName", "ANA"}, {"Telephone", "787-555-1234"}},
                      {{"Num", "5551234"}, {"Num2", "1"}, {"LastNames", "GARCIA"}, {"FirstName", "LUIS"}},
                      {{"Num", "5559876"}, {"LastNames", "O'BRIEN"}, {"FirstName", "SEAN"}, {"Telephone", "555-9876"}},
                      {{"Num", "5550001"}, {"LastNames", "GASPAR"}, {"FirstName", "JOSE"}, {"Message1", "tel 9876 casa"}},
                      {{"Num", "5557777"}, {"LastNames", "MUÑOZ"}, {"FirstName", "JOSÉ"}, {"Telephone", "555-7777"}}})
        .With("inv", {{{"Num", "101"}, {"Pat", "5551234"}, {"Pat2", "0"}}, {{"Num", "102"}, {"Pat", "5551234"}, {"Pat2", "1"}},
                      {{"Num", "103"}, {"Pat", "5559876"}, {"WhoP", "5551234"}}})  // paid for by the company 5551234
        .With("hist", {{{"Num", "90"}, {"Pat", "5551234"}, {"WhoP", "5551234"}}})
        .With("trans", {{{"InvNum", "90"}, {"Pat", "5551234"}}})
        .With("EmailCli", {{{"Num", "5551234"}, {"Email", "ana@example.org"}, {"Flag1", "7875551234@sms.example"}}})
        .With("Birthday", {{{"Num", "5551234"}, {"Num2", "0"}, {"BMonth", "3"}, {"BDay", "9"}}})
        .With("pcProduc", {{{"Num", "7001"}, {"Cli", "5551234"}, {"Cli2", "1"}}});
  }
  // Rows of table whose field holds value.
  int Count(const std::string& table, const std::string& field, int value) {
    // Counts by walking the whole table as 32-bit integers, enough for the seven-digit numbers
    // used here. The table is closed again, so a count can be taken between two renumberings.
    kdb::TKDBTable& t = data.Open(table);
    int n = 0;
    for (t.First(); !t.Eof(); t.Next())
      if (t.FieldByName(field).AsInteger() == value) ++n;
    t.Close();
    return n;
  }
  std::vector<std::string> Search(const std::string& last, const std::string& first, const std::string& digits) {
    // A new query belongs to no database, so it is tied to the test folder's session and database
    // before the search sets its text and runs it.
    kdb::TKDBQuery q(&data.Module());
    q.SetSessionName(data.Database().SessionName());
    q.SetDatabaseName(data.Database().DatabaseName());
    customers::RunTelephoneSearch(q, last, first, digits);
    std::vector<std::string> found;
    // The search leaves the query open on its result, in last-name order as the expected lists
    // show; closing it is the caller's part.
    for (q.First(); !q.Eof(); q.Next()) found.push_back(q.FieldByName("lastnames").AsString());
    q.Close();
    return found;
  }
  apptest::ShopData data;
};

TEST_F(ClientData, TelephoneSearchFindsTelephoneOrMessageAndTakesQuotes) {
  // GASPAR is found through "tel 9876 casa" in the message, O'BRIEN through the telephone
  // 555-9876.
  EXPECT_EQ(Search("", "", "9876"), (std::vector<std::string>{"GASPAR", "O'BRIEN"}));
  // The spaces around the digits are dropped. GARCIA appears once because only ANA's row holds a
  // telephone.
  EXPECT_EQ(Search("", "", " 1234 "), (std::vector<std::string>{"GARCIA"}));
  // The digits 98 alone would match GASPAR as well; the last name narrows the result to one, with
  // its quote taken as text.
  EXPECT_EQ(Search("O'B", "", "98"), (std::vector<std::string>{"O'BRIEN"}));
  EXPECT_EQ(Search("", "", "777"), (std::vector<std::string>{"MUÑOZ"}));
  // The whole text is looked for as digits and matches nobody. If it became part of the condition,
  // every client would be listed.
  EXPECT_EQ(Search("", "", "' or 1=1 or '"), std::vector<std::string>{});
}

TEST_F(ClientData, LastNameRangeAndFirstNameFilterWithAQuote) {
  kdb::TKDBTable& t = data.Table("pat");
  // LastNames has to lead the index, because the ranges below give a bound for that field only.
  t.SetIndexFieldNames("LastNames;FirstName");
  t.Open();
  auto names = [&] {
    std::vector<std::string> v;
    for (t.First(); !t.Eof(); t.Next()) v.push_back(t.FieldByName("LastNames").AsString() + "/" + t.FieldByName("FirstName").AsString());
    return v;
  };
  // The upper bound has to cover each name beginning with GAR and stop before the next prefix:
  // GARCIA is in, GASPAR is out.
  t.SetRange({kdb::TKDBVariant::String("GAR")}, {kdb::TKDBVariant::String(customers::LastNameRangeEnd("GAR"))});
  EXPECT_EQ(names(), (std::vector<std::string>{"GARCIA/ANA", "GARCIA/LUIS"}));
  // Ñ takes more than one byte in UTF-8, so the end of the range must be right for such a letter
  // too.
  t.SetRange({kdb::TKDBVariant::String("MUÑ")}, {kdb::TKDBVariant::String(customers::LastNameRangeEnd("MUÑ"))});
  EXPECT_EQ(names(), (std::vector<std::string>{"MUÑOZ/JOSÉ"}));
  // Without this the filters below would only see the rows inside the MUÑ range, and O'BRIEN would
  // not be found.
  t.CancelRange();
  t.SetFilter("LastNames = " + customers::QuotedFilterText("O'BRIEN"));
  // Filtering stays on from here, so the later SetFilter calls take effect by themselves.
  t.SetFiltered(true);
  EXPECT_EQ(names(), (std::vector<std::string>{"O'BRIEN/SEAN"}));
  // Matches the start of the first name, which finds both JOSE and JOSÉ.
  t.SetFilter(customers::FirstNameFilter("JO"));
  EXPECT_EQ(names(), (std::vector<std::string>{"GASPAR/JOSE", "MUÑOZ/JOSÉ"}));
  // No first name starts with O', so an empty list is right; the point is that the quote neither
  // raises an error nor matches other rows.
  t.SetFilter(customers::FirstNameFilter("O'"));
  EXPECT_EQ(names(), std::vector<std::string>{});
  t.Close();
}

TEST_F(ClientData, RenumberingMovesTheClientInEveryTable) {
  // The telephone given here goes to the main row only, the one with Num2 0. LUIS, under the same
  // number with Num2 1, has none and must still have none at the end.
  customers::RenumberClient(data.Database(), 5551234, 5554321, "787-5554321");
  struct Where {
    const char* table;
    const char* field;
    // How many rows must carry the new number afterwards. The single hist row is counted under
    // both Pat and WhoP, since the client is its owner and its payer.
    int moved;
  } where[] = {{"pat", "Num", 2}, {"inv", "Pat", 2}, {"hist", "Pat", 1}, {"trans", "Pat", 1},
               {"EmailCli", "Num", 1}, {"Birthday", "Num", 1}, {"pcProduc", "Cli", 1},
               {"inv", "WhoP", 1}, {"hist", "WhoP", 1}};
  // Both sides are checked: no row left under the old number, and exactly the expected count under
  // the new one, so a lost or doubled row fails as well.
  for (const Where& w : where) {
    EXPECT_EQ(Count(w.table, w.field, 5551234), 0) << w.table;
    EXPECT_EQ(Count(w.table, w.field, 5554321), w.moved) << w.table;
  }
  // Ticket 103 belongs to 5559876 but is paid for by 5551234: its WhoP moves with the renumbering
  // and its Pat does not.
  EXPECT_EQ(Count("inv", "Pat", 5559876), 1);  // another client's ticket stays
  kdb::TKDBTable& pat = data.Open("pat");
  ASSERT_TRUE(pat.Locate("Num;Num2", {kdb::TKDBVariant::Integer(5554321), kdb::TKDBVariant::Integer(0)}, 0));
  EXPECT_EQ(pat.FieldByName("Telephone").AsString(), "787-5554321");
  ASSERT_TRUE(pat.Locate("Num;Num2", {kdb::TKDBVariant::Integer(5554321), kdb::TKDBVariant::Integer(1)}, 0));
  EXPECT_EQ(pat.FieldByName("Telephone").AsString(), "");
  pat.Close();
}

// The callback is given a table's name during the move, and throwing from it stands for a failure
// at that point. The exception must reach the caller with the changes to earlier tables undone.
// All rounds use the same data, so each one also depends on the round before having restored it.
TEST_F(ClientData, RenumberingThatFailsPartWayMovesNothing) {
  for (const char* failAfter : {"pat", "inv", "hist", "EmailCli", "pcProduc"}) {
    EXPECT_THROW(customers::RenumberClient(data.Database(), 5551234, 5554321, "",
                                           [&](const std::string& table) {
                                             if (table == failAfter) throw std::runtime_error("disk full");
                                           }),
                 std::runtime_error)
        << failAfter;
    EXPECT_EQ(Count("pat", "Num", 5551234), 2) << failAfter;
    EXPECT_EQ(Count("inv", "Pat", 5551234), 2) << failAfter;
    EXPECT_EQ(Count("hist", "Pat", 5551234), 1) << failAfter;
    EXPECT_EQ(Count("EmailCli", "Num", 5551234), 1) << failAfter;
    EXPECT_EQ(Count("pcProduc", "Cli", 5551234), 1) << failAfter;
    // Looks for the new number too: the old rows could be intact while copies were left behind.
    EXPECT_EQ(Count("inv", "Pat", 5554321), 0) << failAfter;
    // A transaction left open would hold up the next round and any later work on this database.
    EXPECT_FALSE(data.Database().InTransaction());
  }
}

// Each refusal has its own message, compared word for word, so rewording one means changing it
// here. 5559876 is O'BRIEN's number, 1112222 is nobody's, and 5 falls under the lower limit.
TEST_F(ClientData, RenumberingRefusesANumberInUseTheSameNumberOrNoClient) {
  struct Case {
    int from, to;
    const char* why;
  } cases[] = {{5551234, 5559876, "El numero nuevo ya es de otro cliente"},
               {5551234, 5551234, "El numero nuevo es el mismo"},
               {1112222, 5554321, "Cliente no existe"},
               {5551234, 5, "USE bigger number than 10."}};
  for (const Case& c : cases) {
    try {
      customers::RenumberClient(data.Database(), c.from, c.to);
      // Reached only when nothing was thrown; it reports the case and lets the loop go on to the
      // next.
      ADD_FAILURE() << c.from << " to " << c.to << " was allowed";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.why);
    }
    // A refused renumbering must leave the client's two tickets where they were.
    EXPECT_EQ(Count("inv", "Pat", 5551234), 2);
  }
}

}  // namespace

namespace {

TEST(ClientText, ZipAndAddressLinesFromOneText) {
  const std::string longLine(40, 'x');
  // The first slash ends the zip. With a single slash the rest is the second address line, not the
  // first: "00901/Solo segunda" leaves addr1 empty. With two or more, the text between the first
  // two is addr1 and everything after is addr2, slashes included, so a/b/c gives a and b/c. The
  // zip is cut to 20 characters and each line to 30; ñ counts as one, leaving room for 29 x.
  const struct {
    std::string text;
    bool chain;
    customers::ZipAddress want;
  } cases[] = {
      {"00901/Calle 1/Apto 2", true, {"00901", "Calle 1", "Apto 2", true, true}},
      {"00901/12 Main St/Apt 3", false, {"00901", "12 Main St", "Apt 3", true, true}},
      {"00901", false, {"00901", "", "", false, false}},
      {"00901/Solo segunda", true, {"00901", "", "Solo segunda", false, true}},
      // The panel keeps a text that starts with "/" as the zip; the question splits it.
      {"/Calle 1", true, {"/Calle 1", "", "", false, false}},
      {"/Calle 1", false, {"", "", "Calle 1", false, true}},
      // Each part cut to its field, by characters.
      {"123456789012345678901234/" + longLine + "/ñ" + longLine, true,
       {"12345678901234567890", std::string(30, 'x'), "ñ" + std::string(29, 'x'), true, true}},
      {"00901/a/b/c", false, {"00901", "a", "b/c", true, true}},
  };
  for (const auto& c : cases) {
    const customers::ZipAddress a = customers::SplitZipAddress(c.text, c.chain);
    EXPECT_EQ(a.zip, c.want.zip) << c.text;
    EXPECT_EQ(a.addr1, c.want.addr1) << c.text;
    EXPECT_EQ(a.addr2, c.want.addr2) << c.text;
    // The flags are checked apart from the texts, because an empty line does not say whether that
    // part was present.
    EXPECT_EQ(a.hasAddr1, c.want.hasAddr1) << c.text;
    EXPECT_EQ(a.hasAddr2, c.want.hasAddr2) << c.text;
  }
}

TEST(ClientText, RouteDaysDebtAndThePickupMessage) {
  // Days run from Monday. A day marked T adds its two letters and a space, and anything else,
  // empty or N included, adds one star: one T and six others give "Lu " and six stars. An empty
  // list counts as seven unmarked days.
  EXPECT_EQ(customers::RouteDaysText({"T", "F", "", "N", "F", "F", "F"}), "Lu ******");
  EXPECT_EQ(customers::RouteDaysText({"T", "T", "T", "T", "T", "T", "T"}), "Lu Ma Mi Ju Vi Sa Do ");
  EXPECT_EQ(customers::RouteDaysText({}), "*******");
  // Amounts very close to zero count as settled on either side: 0.0005 shows nothing, 0.002 is
  // already a debt, and a negative balance is shown as credit.
  const std::pair<double, std::string> debts[] = {{0.0005, ""},
                                                  {-0.0005, ""},
                                                  {0.002, "Deuda. Click aqui para pagos"},
                                                  {-5, "Credito a favor del cliente"}};
  for (const auto& [balance, text] : debts) EXPECT_EQ(customers::DebtText(balance), text) << balance;

  // An open ticket's due day and what is left to pay on it.
  auto day = [](int y, unsigned m, unsigned d) {
    // Turns a calendar date into a whole count of days in which 1970-01-01 is 25569; the time of
    // day is passed separately as a fraction.
    return double(std::chrono::sys_days{std::chrono::year{y} / m / d}.time_since_epoch().count()) + 25569.0;
  };
  // 14 * 60 + 5 minutes over 1440 is 14:05, shown as 14:5 because the minutes are not padded. The
  // fraction must round to the minute and not be cut, as 845 / 1440 has no exact binary value.
  EXPECT_EQ(customers::DueDayText(day(2025, 11, 3), (14 * 60 + 5) / 1440.0), "Lu 3   14:5");
  EXPECT_EQ(customers::DueDayText(day(2026, 1, 4), 9 / 24.0), "Do 4   9:0");
  EXPECT_EQ(customers::DueDayText(day(2026, 1, 31), 0), "Sa 31   0:0");
  EXPECT_DOUBLE_EQ(customers::OpenBalance(20, 5, 1.5, 0.5), 17);
  EXPECT_DOUBLE_EQ(customers::OpenBalance(20, 25, 1, 0), 0);

  const customers::LastTicket t{"10234", "25.50", "10.00", "1/7/2026", "3", "A12"};
  // A message needs an address of at least ten characters and a second flag other than N: nine
  // digits are refused, ten are accepted, and an empty second flag counts as consent.
  const struct {
    std::string flag1, flag2;
    bool sent;
  } cases[] = {{"7875551234@sms.example", "Y", true}, {"7875551234@sms.example", "", true},
               {"7875551234@sms.example", "N", false}, {"@", "", false}, {"123456789", "", false},
               {"1234567890", "", true}};
  for (const auto& c : cases) {
    const auto m = customers::PickupMessage(c.flag1, c.flag2, t);
    // An ASSERT and not an EXPECT: a wrong answer ends the test here, before the message is read.
    ASSERT_EQ(m.has_value(), c.sent) << c.flag1 << "/" << c.flag2;
    // Refused cases hold no message, so the checks below must not dereference it.
    if (!m) continue;
    EXPECT_EQ(m->to, c.flag1);
    EXPECT_EQ(m->subject, "InvNum 10234");
    EXPECT_EQ(m->body, "Total 25.50 plus tax Paid 10.00 Ready by 1/7/2026 Items 3 A12");
  }
}

}  // namespace
