/*
 * Runs statements on the shop's tables and checks the wording of the execution plan that comes
 * back with them. PlanOf prepares and executes a statement and returns the plan text; Lines gives
 * its physical lines, for checks on layout and width, and Unwrapped undoes the wrapping so that
 * long phrases can be searched whole. One test pins the head and tail of a plan exactly, while the
 * others look for phrases that must or must not occur. The statements really run, so the row
 * counts in the plans depend on the shop's data.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "tests/engine/sql/sql_shop.h"

namespace kdbtest {
namespace {

// Splits at CR LF and drops the separators. Text after the last separator is a line of its own,
// even when empty: "a\r\n" gives "a" and "", and an empty text gives one empty line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return lines;
    start = end + 2;
  }
}

// The plan with its wrapped lines joined again (a line broken after a blank
// keeps the blank).
std::string Unwrapped(const std::string& plan) {
  std::string out;
  for (const std::string& line : Lines(plan)) {
    out += line;
    // A line ending in a blank runs on into the next, so "is " and "OPTIMIZED" become "is
    // OPTIMIZED\n". Other lines end in a bare "\n", which is why the expected phrases below use
    // "\n" and not CR LF.
    if (line.empty() || line.back() != ' ') out += "\n";
  }
  return out;
}

std::string PlanOf(SqlShop& shop, const std::string& sql, bool live = false) {
  std::string plan;
  // The plan is filled in by the execution, not by Prepare, so the statement takes effect here, a
  // DELETE included.
  shop.Execute(shop.Prepare(sql, live), &plan);
  return plan;
}

TEST(SelectPlan, CannedSelectWithAnIndexedEquality) {
  SqlShop shop;
  // The blanks after the statement are deliberate: the head expected below shows the SQL without
  // them.
  const std::string plan = PlanOf(shop, "SELECT Name FROM cust WHERE City = 'Oslo'  ");
  const std::vector<std::string> lines = Lines(plan);
  // Width is checked on the raw lines, since Unwrapped would join them into longer ones.
  for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
  const std::vector<std::string> head(lines.begin(), lines.begin() + 13);
  EXPECT_EQ(head, (std::vector<std::string>{std::string(80, '='), "SQL statement (Executed with 4.47 Build 1)",
                                            std::string(80, '='), "", "SELECT Name FROM cust WHERE City = 'Oslo'", "",
                                            "Tables Involved", "---------------", "",
                                            "cust (cust) table opened shared, has 4 rows", "", "Result Set Generation",
                                            "---------------------"}));
  const std::string text = Unwrapped(plan);
  EXPECT_NE(text.find("Result set will be canned\nResult set will consist of one or more rows\n"), std::string::npos);
  EXPECT_NE(text.find("WHERE Clause Execution (Optimized Only)\n---------------------------------------\n"),
            std::string::npos);
  // The cost figure is left out of the comparison: this phrase stops just before it, and the next
  // search starts from here to find the text that follows it.
  const size_t verdict = text.find("The expression:\n\nCity = 'Oslo'\n\nis OPTIMIZED, covers 2 rows or index keys, costs ");
  ASSERT_NE(verdict, std::string::npos) << text;
  EXPECT_NE(text.find(" bytes, and will be applied to the cust table (cust) before any joins\n", verdict),
            std::string::npos);
  // No join: no join sections.
  EXPECT_EQ(text.find("Join Ordering"), std::string::npos);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], std::string(80, '='));
  // Only the start of the line is compared, because the time after it differs from run to run.
  EXPECT_EQ(lines[lines.size() - 2].rfind(">>>>> 2 rows affected in ", 0), 0u) << lines[lines.size() - 2];
  EXPECT_EQ(lines.back(), std::string(80, '='));
}

TEST(SelectPlan, LiveResultsJoinsAndScanConditions) {
  SqlShop shop;
  struct Case {
    const char* sql;
    bool live;
    std::vector<const char*> contains;
    std::vector<const char*> absent;
  };
  // The counts follow from the shop's rows. The RIGHT OUTER JOIN gives 5 because each of the five
  // orders is kept, matched or not, and its plan names ord as the driver of a LEFT OUTER JOIN. For
  // c.ID + o.OID > 12 the joined pairs give 1 + 10 = 11, 1 + 11 = 12 and 2 + 12 = 14, so 1 row
  // remains.
  const Case cases[] = {
      {"SELECT * FROM cust WHERE ID > 2",
       true,
       {"Result set will be live\nResult set will consist of one or more rows\nResult set will be ordered by the "
        "primary index for the table cust\n",
        "WHERE Clause Execution (Optimized and Un-Optimized)\n", ">>>>> 2 rows affected in "},
       {"WHERE Clause Execution (Optimized Only)"}},
      {"SELECT c.Name FROM cust c RIGHT OUTER JOIN ord o ON c.ID = o.CustID",
       false,
       {"The driver table is the ord table (o)\n\nThe ord table (o) is joined to the cust table (c) with the LEFT OUTER "
        "JOIN expression:\n\nc.ID = o.CustID\n",
        "Join Execution\n--------------\n\nCosts ARE NOT being taken into account when executing this join\n",
        "The expression:\n\nc.ID = o.CustID\n\nis OPTIMIZED as an index seek on the primary index of the cust table "
        "(c) for each row of the tables joined before it\n",
        ">>>>> 5 rows affected in "},
       {}},
      // A text key is checked on each row the seek finds; NOJOINOPTIMIZE
      // keeps the filter built for each driving row.
      {"SELECT d.Name FROM cust c JOIN cust d ON d.City = c.City",
       false,
       {"The expression:\n\nd.City = c.City\n\nis OPTIMIZED as an index seek on the ByCity index of the cust table "
        "(d) for each row of the tables joined before it, the expression being checked on each row found\n"},
       {}},
      {"SELECT c.Name FROM ord o JOIN cust c ON c.ID = o.CustID NOJOINOPTIMIZE",
       false,
       {"The expression:\n\nc.ID = o.CustID\n\nis OPTIMIZED\n"},
       {"index seek"}},
      {"SELECT c.Name FROM cust c, ord o WHERE o.CustID = c.ID AND c.ID + o.OID > 12 NOJOINOPTIMIZE",
       false,
       {"The cust table (c) is joined to the ord table (o) with the INNER JOIN expression:\n\no.CustID = c.ID\n",
        "The joins have not been attempted to be optimized due to the inclusion of the NOJOINOPTIMIZE clause\n",
        "Scan Expression Execution\n-------------------------\n\nThe expression:\n\nc.ID + o.OID > 12\n\nis UN-OPTIMIZED "
        "and will be applied to each candidate row in the result set as the result set is generated\n",
        ">>>>> 1 rows affected in "},
       {"Optimizer will attempt to re-order the joins"}},
      {"SELECT c.Name FROM cust c LEFT OUTER JOIN ord o ON c.ID = o.CustID WHERE o.Amount > 60",
       false,
       {"The expression:\n\no.Amount > 60\n\nwill be applied to each candidate row in the result set as the result set "
        "is generated due to the ord table (o) being the target of an OUTER join\n"},
       {}},
      // The joins are read in the order written: the plan claims no search
      // for a better one.
      {"SELECT c.Name FROM ord o JOIN cust c ON c.ID = o.CustID",
       false,
       {"Join Ordering\n-------------\n\nThe driver table is the ord table (o)\n\nThe ord table (o) is joined to the "
        "cust table (c) with the INNER JOIN expression:\n\nc.ID = o.CustID\n\nThe joins will be executed in their "
        "declared order\n"},
       {"Optimizer will attempt to re-order the joins", "optimal order"}},
      {"SELECT Name FROM plain WHERE Name = 'Baker'",
       false,
       {"The expression:\n\nName = 'Baker'\n\nis UN-OPTIMIZED and will be applied to each candidate row in the plain "
        "table (plain) as the result set is generated\n"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const std::string text = Unwrapped(PlanOf(shop, c.sql, c.live));
    // Each phrase is searched from the start of the plan, so the order of separate phrases is not
    // checked; text that must be adjacent has to stand in one phrase.
    for (const char* part : c.contains) EXPECT_NE(text.find(part), std::string::npos) << part << "\n---\n" << text;
    for (const char* part : c.absent) EXPECT_EQ(text.find(part), std::string::npos) << part;
  }
}


// A DELETE over joined tables: the tables, the WHERE placement and the join
// order, but no result set and no join execution section of a SELECT.
TEST(SelectPlan, JoinedDelete) {
  SqlShop shop;
  const std::string text =
      Unwrapped(PlanOf(shop, "DELETE FROM cust JOIN ord o ON o.CustID = cust.ID WHERE o.Amount > 60"));
  // The first phrase runs from the table list straight into the WHERE heading, which proves that
  // no section stands between them.
  const char* contains[] = {
      "Tables Involved\n---------------\n\ncust (cust) table opened shared, has 4 rows\nord (o) table opened shared, "
      "has 5 rows\n\nWHERE Clause Execution",
      "Join Ordering\n-------------\n\nThe driver table is the cust table (cust)\n\nThe cust table (cust) is joined to "
      "the ord table (o) with the INNER JOIN expression:\n\no.CustID = cust.ID\n\nThe joins will be executed in their "
      "declared order\n",
      "o.Amount > 60\n\n",
      ">>>>> 2 rows affected in "};
  for (const char* part : contains) EXPECT_NE(text.find(part), std::string::npos) << part << "\n---\n" << text;
  for (const char* part : {"Result Set Generation", "Join Execution"})
    EXPECT_EQ(text.find(part), std::string::npos) << part;
  // Orders 10 and 12, with amounts 100 and 70, pass the WHERE and belong to customers 1 and 2.
  // Those two are gone, which agrees with the 2 rows in the plan.
  EXPECT_EQ(shop.Select("SELECT ID FROM cust"), (Rows{{"3"}, {"4"}}));
}

}  // namespace
}  // namespace kdbtest
