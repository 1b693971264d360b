// Account clients over a data folder built from the catalogue: statement
// balances of a client with charges, payments, prepaid credits and
// discounts against sums worked out by hand; the pending-balance rule; AR
// invoice numbers taken by two workstations (real processes) at once; and
// an AR posting that keeps the billed tickets in the history and, when it
// fails part-way, leaves every table as it was.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <sstream>

#include "app/schema.h"
#include "customers/accounts.h"
#include "engine/dataset/kdb_query.h"
#include "tests/app/support/shop_data.h"
#include "tests/payments/support/money_check.h"
#include "tests/support/kdb_test_support.h"

namespace {

using apptest::Rows;
using customers::Currency;

double Day(int y, int m, int d) {
  // Day numbers as the engine keeps dates (days since 1899-12-30).
  auto days = [](int yy, int mm, int dd) {
    yy -= mm <= 2;
    const int era = (yy >= 0 ? yy : yy - 399) / 400;
    const int yoe = yy - era * 400;
    const int doy = (153 * (mm + (mm > 2 ? -3 : 9)) + 2) / 5 + dd - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
  };
  return days(y, m, d) - days(1899, 12, 30);
}

Currency Money(const char* text) { return Currency::FromDouble(std::stod(text)); }

Rows Journal(const std::string& client = "100") {
  auto row = [&](const char* date, const char* inv, const char* credit, const char* pay, const char* disc,
                 const char* tax1, const char* type) {
    return apptest::Row{{"Date", date}, {"InvNum", inv}, {"Credit", credit}, {"Pay", pay}, {"Disc", disc},
                        {"Tax1", tax1}, {"Type", type}, {"Pat", client}, {"Pat2", "0"}};
  };
  return {
      row("2025-12-20", "1", "50", "0", "0", "0", ""),     // before the period
      row("2026-01-05", "2", "60", "10", "0", "4", ""),    // charge; its Pay is no payment
      row("2026-01-10", "0", "0", "30", "0", "0", "Ba"),   // payment on the balance
      row("2026-01-12", "3", "-15", "0", "0", "0", "PP"),  // credit taken from the balance
      row("2026-01-15", "4", "20", "0", "5", "0", ""),     // charge with a discount given at the counter
      row("2026-01-20", "5", "1", "0", "0", "0", ""),      // a charge of 1.00 is a charge
      row("2026-01-22", "6", "4", "0", "0", "4", ""),      // as is one the size of its tax
      row("2026-01-25", "4", "-20", "0", "-5", "0", "R"),  // the charge of ticket 4 taken back
      row("2026-01-26", "4", "20", "0", "5", "0", ""),     // and charged again
      row("2026-02-03", "7", "40", "0", "3", "0", ""),     // after the period
      row("2026-02-04", "7", "-40", "0", "-3", "0", "R"),  // taken back after the period
      row("2026-02-05", "0", "0", "25", "0", "0", "Ba"),
      row("2026-02-06", "8", "0", "0", "2", "0", ""),      // neither charge nor payment
      row("2026-02-20", "9", "100", "0", "0", "0", ""),    // after today
      {{"Date", "2026-01-15"}, {"InvNum", "10"}, {"Credit", "70"}, {"Pat", client}, {"Pat2", "1"}},  // a family member
  };
}

// The same for a client whose number is a ten-digit telephone.
class StatementClients : public ::testing::TestWithParam<std::int64_t> {};
INSTANTIATE_TEST_SUITE_P(Numbers, StatementClients, ::testing::Values(100, 7875551234LL));

TEST_P(StatementClients, BalancesFollowTheJournalOfThePeriodAndAfter) {
  const std::int64_t client = GetParam();
  apptest::ShopData data;
  data.With("trans", Journal(std::to_string(client)));
  for (int run = 0; run < 2; ++run) {  // a second run over the same period gives the same
    customers::FillStatementWork(data.Database(), Day(2026, 1, 1), Day(2026, 1, 31), Day(2026, 2, 10));
    const customers::StatementSums s = customers::StatementOf(data.Database(), client, 0, Money("140"));
    // C = 60 + 20 + 1 + 4 - 20 + 20 (the reversal nets its charge);
    // CB = -15 (the prepayment spent 15 of credit: the balance rose by
    // it); D = 0 (a discount at the counter never reached the balance);
    // P = 30; C2 = 40 - 40; D2 = 0; P2 = 25.
    EXPECT_EQ(s.Charges, Money("85")) << run;
    EXPECT_EQ(s.FromBalance, Money("-15")) << run;
    EXPECT_EQ(s.Discounts, Money("0")) << run;
    EXPECT_EQ(s.Paid, Money("30")) << run;
    EXPECT_EQ(s.LaterCharges, Money("0")) << run;
    EXPECT_EQ(s.LaterDiscounts, Money("0")) << run;
    EXPECT_EQ(s.LaterPaid, Money("25")) << run;
    // E = 140 - 0 + 25 = 165; opening = 165 - 85 - 15 + 30 = 95.
    EXPECT_EQ(s.End, Money("165")) << run;
    EXPECT_EQ(s.Opening, Money("95")) << run;
  }
  const customers::StatementSums member = customers::StatementOf(data.Database(), client, 1, Money("70"));
  EXPECT_EQ(member.Charges, Money("70"));
  EXPECT_EQ(member.Opening, Money("0"));
  // No rows in the period or after it: both balances are the balance.
  const customers::StatementSums none = customers::StatementOf(data.Database(), 200, 0, Money("12.5"));
  EXPECT_EQ(none.Opening, Money("12.5"));
  EXPECT_EQ(none.End, Money("12.5"));
}

// The work tables are the run's own: made in its in-memory database, never
// in the shared data folder, also on a fresh folder.
TEST(Statements, WorkTablesAreTheRunsOwn) {
  apptest::ShopData data;
  data.With("trans", Journal());
  customers::FillStatementWork(data.Database(), Day(2026, 1, 1), Day(2026, 1, 31), Day(2026, 2, 10));
  EXPECT_FALSE(data.Table("TraSt").Exists());
  EXPECT_FALSE(data.Table("TraSt2").Exists());
  EXPECT_EQ(data.Open("TraSt", app::Store::Memory).RecordCount(), 9);
  EXPECT_EQ(data.Open("TraSt2", app::Store::Memory).RecordCount(), 3);
}

// ---- two workstations printing statements at once ----

// A workstation's statement run, over and over: its own period, the sums
// of client 100 answered each time.
void RunStatementPrinter() {
  std::cout << "ready" << std::endl;
  std::string folder, line;
  std::getline(std::cin, folder);
  while (std::getline(std::cin, line)) {
    std::istringstream cmd(line);
    std::string verb;
    int count = 0, month = 0;
    cmd >> verb >> count >> month;
    std::string answer = "ok";
    try {
      apptest::ShopData shop(folder);
      kdb::TKDBDatabase& db = shop.Database();
      for (int i = 0; i < count; ++i) {
        const double from = Day(2026, month, 1), to = Day(2026, month, 28), today = Day(2026, month + 1, 1);
        customers::FillStatementWork(db, from, to, today);
        const customers::StatementSums s = customers::StatementOf(db, 100, 0, Money("140"));
        answer += " " + std::to_string(int(s.Charges.ToDouble()));
      }
    } catch (const std::exception& e) {
      answer = std::string("error ") + e.what();
    }
    std::cout << answer << std::endl;
  }
}

class StatementPrinterEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    RunStatementPrinter();
    std::cout.flush();
    ::_exit(0);
  }
};

struct StatementPrinterDispatch {
  StatementPrinterDispatch() {
    if (kdbtest::StartedAs("--kalvo-statements"))
      ::testing::AddGlobalTestEnvironment(new StatementPrinterEnvironment);
  }
} statementPrinterDispatch;

TEST(Statements, TwoWorkstationsPrintingAtOnceKeepTheirOwnRows) {
  apptest::ShopData data;
  data.With("trans", Journal());
  const std::string folder = data.Folder();
  kdbtest::ScriptedChild january("--kalvo-statements"), february("--kalvo-statements");
  kdbtest::WaitReady(january, folder);
  kdbtest::WaitReady(february, folder);
  constexpr int kRuns = 40;
  january.Send("run " + std::to_string(kRuns) + " 1");
  february.Send("run " + std::to_string(kRuns) + " 2");
  const std::string a = january.Receive(), b = february.Receive();
  // January's charges are 60 + 20 + 1 + 4 - 20 + 20; February's 40 - 40 + 100.
  const std::vector<int> jan = kdbtest::NumbersOf(a), feb = kdbtest::NumbersOf(b);
  ASSERT_EQ(jan.size(), size_t(kRuns)) << a;
  ASSERT_EQ(feb.size(), size_t(kRuns)) << b;
  EXPECT_EQ(std::count(jan.begin(), jan.end(), 85), kRuns) << a;
  EXPECT_EQ(std::count(feb.begin(), feb.end(), 100), kRuns) << b;
}

TEST(Statements, PendingBalanceRoundsHalfToEven) {
  const std::pair<const char*, bool> cases[] = {{"0.40", false}, {"0.50", false}, {"0.60", true}, {"1.50", true},
                                                 {"2.50", true},  {"-0.50", false}, {"-0.51", true}, {"0", false}};
  for (const auto& [balance, pending] : cases) EXPECT_EQ(customers::PendingBalance(Money(balance)), pending) << balance;
}

TEST(Statements, AddressNeedsTheAtFromTheFourthCharacter) {
  const std::pair<const char*, const char*> cases[] = {
      {"ab@c.d", ""}, {"abc@d.e", "abc@d.e"}, {"  abc@d.e ", "abc@d.e"}, {"abcd", ""}, {"", ""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(customers::StatementAddress(in), out) << in;
}

TEST(ArBilling, FiltersWriteDatesWithoutZerosAndQuoteCodes) {
  EXPECT_EQ(customers::ArDateFilter("", 2024, 3, 5), "InvDate <='2024-3-5'");
  EXPECT_EQ(customers::ArDateFilter(customers::ArDepartmentFilter("G"), 2024, 3, 5),
            "Department ='G'and InvDate <='2024-3-5'");
  EXPECT_EQ(customers::ArDepartmentFilter("'"), "Department =''''");
  EXPECT_EQ(customers::ArDepartmentFilter(""), "");
}

// ---- two workstations taking AR numbers ----

void RunNumberTaker() {
  std::cout << "ready" << std::endl;
  std::string line;
  std::string folder;
  std::getline(std::cin, folder);
  while (std::getline(std::cin, line)) {
    std::istringstream cmd(line);
    std::string verb;
    int count = 0;
    cmd >> verb >> count;
    std::string answer = "ok";
    try {
      kdb::TKDBTable arnum(nullptr);
      arnum.SetDatabaseName(folder);
      arnum.SetTableName("ARnum");
      arnum.Open();
      for (int i = 0; i < count; ++i) answer += " " + std::to_string(customers::TakeArInvoiceNumber(arnum));
      arnum.Close();
    } catch (const std::exception& e) {
      answer = std::string("error ") + e.what();
    }
    std::cout << answer << std::endl;
  }
  kdb::FinalizeDefaultComponents();
}

class NumberTakerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    RunNumberTaker();
    std::cout.flush();
    ::_exit(0);
  }
};

struct NumberTakerDispatch {
  NumberTakerDispatch() {
    if (kdbtest::StartedAs("--kalvo-arnum")) ::testing::AddGlobalTestEnvironment(new NumberTakerEnvironment);
  }
} numberTakerDispatch;

TEST(ArBilling, TwoWorkstationsNeverGetTheSameNumber) {
  std::string folder;
  {
    apptest::ShopData data;
    data.With("ARnum", {{{"Invnum", "40"}}});
    folder = data.Folder();
    kdbtest::ScriptedChild one("--kalvo-arnum"), two("--kalvo-arnum");
    kdbtest::WaitReady(one, folder);
    kdbtest::WaitReady(two, folder);
    constexpr int kEach = 60;
    one.Send("take " + std::to_string(kEach));
    two.Send("take " + std::to_string(kEach));
    const std::string a = one.Receive(), b = two.Receive();
    std::vector<int> numbers = kdbtest::NumbersOf(a), others = kdbtest::NumbersOf(b);
    ASSERT_EQ(numbers.size(), size_t(kEach)) << a;
    ASSERT_EQ(others.size(), size_t(kEach)) << b;
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    numbers.insert(numbers.end(), others.begin(), others.end());
    const std::set<int> distinct(numbers.begin(), numbers.end());
    EXPECT_EQ(distinct.size(), numbers.size()) << "a number was issued twice";
    EXPECT_EQ(*distinct.begin(), 41);
    EXPECT_EQ(*distinct.rbegin(), 40 + 2 * kEach);
    kdb::TKDBTable& arnum = data.Open("ARnum");
    arnum.Refresh();
    arnum.First();
    EXPECT_EQ(arnum.FieldByName("Invnum").AsInteger(), 40 + 2 * kEach);
    EXPECT_EQ(arnum.RecordCount(), 1);
  }
}

TEST(ArBilling, EmptyCounterStartsAtOne) {
  apptest::ShopData data;
  data.With("ARnum");
  kdb::TKDBTable& arnum = data.Open("ARnum");
  EXPECT_EQ(customers::TakeArInvoiceNumber(arnum), 1);
  EXPECT_EQ(customers::TakeArInvoiceNumber(arnum), 2);
  EXPECT_EQ(arnum.RecordCount(), 1);
}

// ---- posting ----

class Posting : public ::testing::Test {
 protected:
  void SetUp() override {
    auto inv = [](const char* n) { return apptest::Row{{"Num", n}, {"Pat", "300"}, {"Total", "50"}}; };
    auto line = [](const char* n, const char* desc) { return apptest::Row{{"Num", n}, {"Desc", desc}}; };
    auto ar = [](const char* n) { return apptest::Row{{"ARClient", "300"}, {"InvNum", n}, {"Select", "Yes"}}; };
    data.With("inv", {inv("501"), inv("502"), inv("503")})
        .With("invl", {line("501", "Camisa"), line("501", "Pantalon"), line("502", "Saco"), line("503", "Falda")})
        .With("ArInvNum", {ar("501"), ar("502"), ar("503")})
        .With("ARmde", {{{"NumFact", "7"}, {"NumCliente", "300"}, {"Total", "100"}}})
        .With("Arinv")
        .With("ARnum", {{{"Invnum", "6"}}})
        .With("pat", {{{"Num", "300"}, {"Balance", "10"}}})
        .With("trans")
        .With("day");
  }
  static customers::ArPostingAt At() { return {46050, 0.5, 2, 3}; }
  std::vector<std::string> Column(const char* table, const char* field) {
    kdb::TKDBTable& t = data.Open(table);
    std::vector<std::string> out;
    for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName(field).AsString());
    t.Close();
    std::sort(out.begin(), out.end());
    return out;
  }
  // The table's rows become `rows`.
  void Replace(const char* table, const apptest::Rows& rows) {
    kdb::TKDBTable& t = data.Open(table);
    for (t.First(); !t.Eof();) t.Delete();
    for (const apptest::Row& r : rows) apptest::ShopData::Append(t, r);
    t.Close();
  }
  using V = std::vector<std::string>;
  apptest::ShopData data;
};

// Tickets the counter saved already have their history row and lines: the
// billing replaces that copy with the ticket as it stands, never a second
// row; a ticket without one gets its copy. The AR number goes with it.
TEST_F(Posting, BilledTicketsReplaceTheirHistoryCopyOrGetOne) {
  data.With("hist", {{{"Num", "501"}, {"Pat", "300"}, {"Total", "45"}}})
      .With("histl", {{{"Num", "501"}, {"Desc", "Camisa"}}, {{"Num", "501"}, {"Desc", "Pantalon"}}});
  EXPECT_EQ(customers::PostArInvoice(data.Database(), 7, {501, 502}, At()), 2);
  EXPECT_EQ(Column("Arinv", "NumFact"), V{"7"});
  EXPECT_EQ(Column("ARnum", "Invnum"), V{"7"});
  EXPECT_EQ(Column("ARmde", "NumFact"), V{});
  EXPECT_EQ(Column("inv", "Num"), V{"503"});
  EXPECT_EQ(Column("invl", "Desc"), V{"Falda"});
  EXPECT_EQ(Column("hist", "Num"), (V{"501", "502"}));
  EXPECT_EQ(Column("hist", "Total"), (V{"50", "50"})) << "the ticket as billed, not the old copy";
  EXPECT_EQ(Column("histl", "Desc"), (V{"Camisa", "Pantalon", "Saco"}));
  EXPECT_EQ(Column("ArInvNum", "InvNum"), V{"503"});
  // Billed, they left the counter on the billing day.
  kdb::TKDBTable& hist = data.Open("hist");
  for (hist.First(); !hist.Eof(); hist.Next())
    EXPECT_EQ(hist.FieldByName("DateP").AsDateTime(), At().Today) << hist.FieldByName("Num").AsString();
  hist.Close();
}

// An invoice with no tickets is no invoice: nothing is posted, and its
// number stays for the next one.
TEST_F(Posting, NothingMarkedBillsNothing) {
  data.With("hist").With("histl");
  EXPECT_THROW(customers::PostArInvoice(data.Database(), 7, {}, At()), std::runtime_error);
  EXPECT_EQ(Column("inv", "Num"), (V{"501", "502", "503"}));
  EXPECT_EQ(Column("Arinv", "NumFact"), V{});
  EXPECT_EQ(Column("ARnum", "Invnum"), V{"6"});
}

// A ticket is billed once, to its own account: a list holding another
// account's ticket, or one billed already (the same list posted twice),
// posts nothing and names the tickets; the books stay as they were.
TEST_F(Posting, ATicketIsBilledOnceToItsOwnAccount) {
  data.With("hist").With("histl");
  Replace("pat", {{{"Num", "300"}, {"Balance", "10"}}, {{"Num", "400"}, {"Balance", "0"}}});
  Replace("ArInvNum", {{{"ARClient", "300"}, {"InvNum", "501"}}, {{"ARClient", "400"}, {"InvNum", "502"}},
                       {{"ARClient", "300"}, {"InvNum", "503"}}});
  Replace("ARmde", {{{"NumFact", "7"}, {"NumCliente", "400"}}});
  try {
    customers::PostArInvoice(data.Database(), 7, {502, 501}, At());
    ADD_FAILURE() << "300's ticket billed to 400";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("501"), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("502"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Column("inv", "Num"), (V{"501", "502", "503"}));
  EXPECT_EQ(Column("ARnum", "Invnum"), V{"6"});
  EXPECT_EQ(Column("trans", "InvNum"), V{});
  EXPECT_EQ(Column("pat", "Balance"), (V{"0", "10"}));
  // 400's own ticket bills; the same list again finds it billed.
  EXPECT_EQ(customers::PostArInvoice(data.Database(), 7, {502}, At()), 1);
  Replace("ARmde", {{{"NumFact", "8"}, {"NumCliente", "400"}}});
  EXPECT_THROW(customers::PostArInvoice(data.Database(), 8, {502}, At()), std::runtime_error);
  EXPECT_EQ(Column("Arinv", "NumFact"), V{"7"});
  EXPECT_EQ(Column("ARnum", "Invnum"), V{"7"});
  EXPECT_EQ(Column("trans", "InvNum"), V{"502"});
  EXPECT_EQ(Column("pat", "Balance"), (V{"10", "50"}));
}

// The number printed was taken by another workstation before this posting:
// nothing moves, the number counter included.
TEST_F(Posting, APrintedNumberTakenElsewherePostsNothing) {
  data.With("hist").With("histl");
  {
    kdb::TKDBTable& other = data.Open("ARnum");  // another workstation's invoice
    EXPECT_EQ(customers::TakeArInvoiceNumber(other), 7);
    other.Close();
  }
  try {
    customers::PostArInvoice(data.Database(), 7, {501, 502}, At());
    ADD_FAILURE() << "posted under a number already used";
  } catch (const customers::EArNumberTaken& e) {
    EXPECT_EQ(e.Printed, 7);
    EXPECT_EQ(e.Next, 8);
  }
  EXPECT_EQ(Column("ARnum", "Invnum"), V{"7"});
  EXPECT_EQ(Column("inv", "Num"), (V{"501", "502", "503"}));
  EXPECT_EQ(Column("invl", "Desc"), (V{"Camisa", "Falda", "Pantalon", "Saco"}));
  EXPECT_EQ(Column("hist", "Num"), V{});
  EXPECT_EQ(Column("histl", "Desc"), V{});
  EXPECT_EQ(Column("Arinv", "NumFact"), V{});
  EXPECT_EQ(Column("ARmde", "NumFact"), V{"7"});
  EXPECT_EQ(Column("ArInvNum", "InvNum"), (V{"501", "502", "503"}));
  EXPECT_EQ(Column("trans", "InvNum"), V{});
  EXPECT_EQ(Column("pat", "Balance"), V{"10"});
}

// Taxed tickets as the counter saves them (the total before taxes, the
// taxes beside it, what was paid in the deposit, the taxes with it): the
// invoice bills what they owe, taxes included, less the discount; the
// issued invoice, the journal, the ten-digit client's balance and the day
// agree to the cent, the shares of the discount adding up to the invoice's.
TEST_F(Posting, TaxedTicketsBillWhatTheyOweAndTheBooksAgree) {
  auto inv = [](const char* n, const char* total, const char* tax1, const char* tax2, const char* deposit) {
    return apptest::Row{{"Num", n},       {"Pat", "7875551234"}, {"Total", total}, {"Tax1", tax1},
                        {"Tax2", tax2},   {"Deposit", deposit},  {"Toti", "3"}};
  };
  Replace("inv", {inv("601", "120", "7", "0", "0"), inv("602", "100", "7", "0", "0"),
                  inv("603", "80", "5.60", "0.80", "50")});
  data.With("hist").With("histl");
  Replace("ArInvNum", {{{"ARClient", "7875551234"}, {"InvNum", "601"}}, {{"ARClient", "7875551234"}, {"InvNum", "602"}},
                       {{"ARClient", "7875551234"}, {"InvNum", "603"}}});
  Replace("ARmde", {{{"NumFact", "7"}, {"NumCliente", "7875551234"}, {"PorcDesc", "10"}, {"Operador", "AB"}}});
  Replace("pat", {{{"Num", "7875551234"}, {"Balance", "10"}}});
  const moneycheck::MoneyBaseline before = moneycheck::TakeMoneyBaseline(data);  // 10.00 owed, a deposit of 50.00
  EXPECT_EQ(customers::ArTicketOwes(Money("80"), Money("5.60"), Money("0.80"), Money("50")), Money("36.40"));
  EXPECT_EQ(customers::PostArInvoice(data.Database(), 7, {601, 602, 603}, At()), 3);
  // 127 + 107 + 36.40 = 270.40; 10 % of it is 27.04; the net is 243.36.
  kdb::TKDBTable& arinv = data.Open("Arinv");
  ASSERT_EQ(arinv.RecordCount(), 1);
  arinv.First();
  EXPECT_EQ(arinv.FieldByName("Total").AsCurrency(), Money("270.40"));
  EXPECT_EQ(arinv.FieldByName("Discount").AsCurrency(), Money("27.04"));
  EXPECT_EQ(arinv.FieldByName("Tax1").AsCurrency(), Money("19.60"));
  EXPECT_EQ(arinv.FieldByName("Tax2").AsCurrency(), Money("0.80"));
  EXPECT_EQ(arinv.FieldByName("NumCliente").AsLargeInt(), 7875551234LL);
  arinv.Close();
  Currency charged, tax1;
  int rows = 0;
  kdb::TKDBTable& trans = data.Open("trans");
  for (trans.First(); !trans.Eof(); trans.Next(), ++rows) {
    EXPECT_EQ(trans.FieldByName("Type").AsString(), "A");
    EXPECT_EQ(trans.FieldByName("Pat").AsLargeInt(), 7875551234LL);
    EXPECT_EQ(trans.FieldByName("Oper").AsString(), "AB");
    EXPECT_EQ(trans.FieldByName("Shift").AsInteger(), 3);
    EXPECT_EQ(trans.FieldByName("Date").AsDateTime(), 46050.0);
    charged += trans.FieldByName("Credit").AsCurrency();
    tax1 += trans.FieldByName("Tax1").AsCurrency();
    // The deposit of 603 took its taxes into the journal already.
    if (trans.FieldByName("InvNum").AsInteger() == 603) {
      EXPECT_EQ(trans.FieldByName("Tax1").AsCurrency(), Currency());
    }
  }
  trans.Close();
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(charged, Money("243.36"));
  EXPECT_EQ(tax1, Money("14"));
  kdb::TKDBTable& pat = data.Open("pat");
  pat.First();
  EXPECT_EQ(pat.FieldByName("Balance").AsCurrency(), Money("253.36"));
  pat.Close();
  kdb::TKDBTable& day = data.Open("day");
  ASSERT_EQ(day.RecordCount(), 1);
  day.First();
  EXPECT_EQ(day.FieldByName("Date").AsDateTime(), 46050.0);
  EXPECT_EQ(day.FieldByName("Credit").AsCurrency(), charged);
  EXPECT_EQ(day.FieldByName("Tax1").AsCurrency(), tax1);
  EXPECT_EQ(day.FieldByName("Cntrout").AsInteger(), 9);
  EXPECT_EQ(day.FieldByName("CliOut").AsInteger(), 3);
  day.Close();
  EXPECT_EQ(Column("inv", "Num"), V{});
  EXPECT_EQ(Column("hist", "Num"), (V{"601", "602", "603"}));
  moneycheck::ExpectMoneyAddsUp(data, before);
}

// An invoice for a number that is no client has no balance to carry it:
// nothing is billed and nothing moves.
TEST_F(Posting, AnInvoiceForNoClientBillsNothing) {
  data.With("hist").With("histl");
  Replace("ARmde", {{{"NumFact", "7"}, {"NumCliente", "999"}}});
  EXPECT_THROW(customers::PostArInvoice(data.Database(), 7, {501}, At()), std::runtime_error);
  EXPECT_EQ(Column("inv", "Num"), (V{"501", "502", "503"}));
  EXPECT_EQ(Column("ARnum", "Invnum"), V{"6"});
  EXPECT_EQ(Column("trans", "InvNum"), V{});
  EXPECT_EQ(Column("Arinv", "NumFact"), V{});
}

}  // namespace
