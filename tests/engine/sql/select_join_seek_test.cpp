#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

#include "tests/engine/sql/sql_shop.h"
#include "tests/support/kdb_test_seed.h"

namespace kdbtest {
namespace {

Rows SortedSeekRows(Rows r) {
  std::sort(r.begin(), r.end());
  return r;
}

struct Index {
  const char* name;  // empty: the primary index
  std::vector<uint16_t> fields;
  bool caseInsensitive;
};

// A table with the given indexes (the first may be the primary one).
void MakeIndexedTable(SqlShop& shop, const char* name, const std::vector<SqlShop::Field>& spec,
                      const std::vector<Index>& indexes) {
  std::vector<kdb::TKDBFieldDefinition> fields = SqlShop::FieldsOf(spec);
  auto defs = kdb::DefaultIndexDefinitions();
  uint8_t count = 0;
  for (const Index& index : indexes) {
    const bool primary = index.name[0] == 0;
    kdb::TKDBIndexDefinition& d = primary ? defs[0] : defs[++count];
    d = kdb::TKDBIndexDefinition{};
    d.IndexName = index.name;
    d.KeyFieldCount = uint8_t(index.fields.size());
    d.KeyCaseInsensitive = index.caseInsensitive;
    d.KeyUnique = primary;
    uint16_t size = 0;
    for (size_t k = 0; k < index.fields.size(); ++k) {
      d.KeyFields[k] = index.fields[k];
      size = uint16_t(size + kdb::GetFieldKeySize(fields[index.fields[k] - 1]) + 1);
    }
    d.KeySize = uint16_t(size + (primary ? 0 : kdb::kRecordIDSuffixSize));
  }
  auto* tm = shop.db->CreateTable(name, 0, 1, 0, false, "", "", 4096, 512, -1, fields, count, defs, false, false,
                                  false);
  shop.db->CloseTable(tm, true, false, false, false);
}

// Joins read through an index seek give the rows of the same joins read
// through a filter built for every driving row (NOJOINOPTIMIZE), over
// random tables with NULLs, duplicate keys, and text keys differing in
// case and accents, under case-sensitive and case-blind indexes.
TEST(SelectJoinSeek, MatchesTheFilteredJoinOverRandomTables) {
  TestSeed seed(20261215);
  std::mt19937 rng(seed.Value());
  // CP1252 texts: the same word in several cases and with and without
  // accents, so that case-blind keys and the collation meet equal-looking
  // values.
  const std::vector<std::string> words = {"munoz", "MUNOZ", "Mu\xF1oz", "MU\xD1OZ", "perez", "P\xE9rez",
                                          "PEREZ", "abc",   "ABC",       "Abc",       "a",     "ab"};
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    SqlShop shop;
    const std::vector<SqlShop::Field> spec = {
        {"K", kdb::kdbInteger, 0}, {"T", kdb::kdbString, 10}, {"U", kdb::kdbString, 10}, {"V", kdb::kdbInteger, 0}};
    MakeIndexedTable(shop, "da", spec, {});
    MakeIndexedTable(shop, "sb", spec,
                     {{"ByK", {1}, false}, {"ByT", {2}, false}, {"ByU", {3}, true}, {"ByKT", {1, 2}, false}});
    MakeIndexedTable(shop, "sc", spec, {{"", {4}, false}, {"ByTU", {2, 3}, true}});
    auto value = [&](int range) -> std::optional<std::string> {
      if (rng() % 7 == 0) return std::nullopt;
      return std::to_string(rng() % unsigned(range));
    };
    auto word = [&]() -> std::optional<std::string> {
      if (rng() % 8 == 0) return std::nullopt;
      return words[rng() % words.size()];
    };
    int unique = 0;
    for (const char* table : {"da", "sb", "sc"}) {
      const int rows = int(rng() % 25);
      for (int r = 0; r < rows; ++r) {
        // sc's primary key V must be unique.
        auto v = std::string(table) == "sc" ? std::optional(std::to_string(unique++)) : value(100);
        shop.Insert(table, {value(6), word(), word(), v});
      }
    }
    const char* const queries[] = {
        "SELECT x.V, y.V FROM da x JOIN sb y ON x.K = y.K",
        "SELECT x.V, y.V FROM da x JOIN sb y ON y.T = x.T",
        "SELECT x.V, y.V FROM da x JOIN sb y ON x.U = y.U",
        "SELECT x.V, y.V FROM da x JOIN sb y ON x.K = y.K AND x.T = y.T AND y.V > 30",
        "SELECT x.V, y.V FROM da x LEFT OUTER JOIN sb y ON x.K = y.K AND y.V < 60",
        "SELECT x.V, y.V FROM da x LEFT OUTER JOIN sb y ON x.T = y.U",
        "SELECT x.V, y.V FROM sb y RIGHT OUTER JOIN da x ON y.K = x.K",
        "SELECT x.V, y.V FROM da x, sb y WHERE y.K = x.K AND y.T = x.U",
        "SELECT x.V, y.V FROM da x, sb y WHERE y.K = x.K AND y.V > x.V",
        "SELECT x.V, y.V, z.V FROM da x JOIN sb y ON y.K = x.K LEFT OUTER JOIN sc z ON z.T = y.T AND z.U = x.U",
        "SELECT x.V, z.V FROM da x JOIN sc z ON z.V = x.V",
        "SELECT x.V, z.V FROM da x LEFT OUTER JOIN sc z ON z.T = x.T WHERE z.V IS NULL",
        "SELECT x.K, SUM(y.V), COUNT(*) FROM da x JOIN sb y ON y.K = x.K GROUP BY x.K",
        "SELECT x.V FROM da x JOIN sb y ON y.K = x.K WHERE y.T = 'abc'",
    };
    for (const char* sql : queries) {
      SCOPED_TRACE(sql);
      const Rows seek = shop.Select(sql);
      const Rows filtered = shop.Select(std::string(sql) + " NOJOINOPTIMIZE");
      EXPECT_EQ(SortedSeekRows(seek), SortedSeekRows(filtered));
    }
    // A joined UPDATE reads its joins the same way: each combination
    // writes (and counts) once.
    for (const char* sql : {"UPDATE da SET V = V FROM da JOIN sb y ON y.K = da.K AND y.T = da.T",
                            "UPDATE da SET V = V FROM da JOIN sb y ON y.U = da.U WHERE y.V < 50"}) {
      SCOPED_TRACE(sql);
      kdb::TKDBStatementHandle& seek = shop.Prepare(sql);
      shop.Execute(seek);
      kdb::TKDBStatementHandle& filtered = shop.Prepare(std::string(sql) + " NOJOINOPTIMIZE");
      shop.Execute(filtered);
      EXPECT_EQ(seek.RowsAffected, filtered.RowsAffected);
    }
  }
}

}  // namespace
}  // namespace kdbtest
