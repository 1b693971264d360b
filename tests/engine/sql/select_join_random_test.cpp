/*
 * Checks the engine's joins against rows worked out in memory. Each round fills two random row
 * sets, stores both in an indexed and an unindexed pair of tables, and builds the expected rows
 * with a double loop. The same queries then run on both pairs, and the sorted results must agree,
 * so row order is not tested but duplicates are.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

#include "tests/engine/sql/sql_shop.h"
#include "tests/support/kdb_test_seed.h"

namespace kdbtest {
namespace {

using Value = std::optional<int32_t>;
struct Pair {
  Value key, value;
};

std::string Text(Value v) { return v ? std::to_string(*v) : "NULL"; }

// The engine's equality: NULL equals NULL and nothing else.
bool Equal(Value a, Value b) { return a == b; }

Rows Sorted(Rows r) {
  std::sort(r.begin(), r.end());
  return r;
}

// Joins over random tables with NULL keys give the rows of a plain nested
// loop, whether the joined tables have an index on the key or not.
TEST(SelectJoins, RandomTablesMatchANestedLoop) {
  TestSeed seed(20261214);
  std::mt19937 rng(seed.Value());
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    SqlShop shop;
    for (const char* name : {"ia", "ib"})
      shop.MakeTable(name, {{"K", kdb::kdbInteger, 0}, {"V", kdb::kdbInteger, 0}}, 0, 1, "ByK");
    for (const char* name : {"pa", "pb"})
      shop.MakeTable(name, {{"K", kdb::kdbInteger, 0}, {"V", kdb::kdbInteger, 0}}, 0, 0, "");
    auto randomValue = [&](int range) -> Value {
      if (rng() % 6 == 0) return std::nullopt;
      return int32_t(rng() % unsigned(range));
    };
    // Up to 11 rows a side, so empty tables occur too; keys come from 0 to 4 or NULL, which makes
    // repeated keys common.
    std::vector<Pair> a(rng() % 12), b(rng() % 12);
    for (auto* rows : {&a, &b})
      for (Pair& p : *rows) p = {randomValue(5), randomValue(100)};
    auto opt = [](Value v) -> std::optional<std::string> { return v ? std::optional(std::to_string(*v)) : std::nullopt; };
    for (const Pair& p : a)
      for (const char* t : {"ia", "pa"}) shop.Insert(t, {opt(p.key), opt(p.value)});
    for (const Pair& p : b)
      for (const char* t : {"ib", "pb"}) shop.Insert(t, {opt(p.key), opt(p.value)});

    Rows inner, left, filtered, anti;
    for (const Pair& x : a) {
      bool matched = false;
      for (const Pair& y : b)
        if (Equal(x.key, y.key)) {
          matched = true;
          inner.push_back({Text(x.value), Text(y.value)});
          left.push_back({Text(x.value), Text(y.value)});
          // A NULL value satisfies neither comparison, so both values must be present before they
          // are compared.
          if (y.value && *y.value > 40 && x.value && *x.value < 60) filtered.push_back({Text(x.value), Text(y.value)});
          // A pair matched on NULL keys also passes the IS NULL test when y.V is NULL: x {NULL, 7}
          // with y {NULL, NULL} gives "7", just as an unmatched x would.
          if (!y.value && !y.key) anti.push_back({Text(x.value)});
        }
      if (!matched) {
        left.push_back({Text(x.value), "NULL"});
        anti.push_back({Text(x.value)});
      }
    }
    struct Query {
      const char* sql;
      const Rows& expected;
    };
    const Query queries[] = {
        {"SELECT x.V, y.V FROM %a x JOIN %b y ON x.K = y.K", inner},
        {"SELECT x.V, y.V FROM %a x, %b y WHERE y.K = x.K", inner},
        {"SELECT x.V, y.V FROM %a x LEFT OUTER JOIN %b y ON x.K = y.K", left},
        {"SELECT y.V, x.V FROM %b y RIGHT OUTER JOIN %a x ON x.K = y.K", left},
        {"SELECT x.V, y.V FROM %a x JOIN %b y ON x.K = y.K WHERE y.V > 40 AND x.V < 60", filtered},
        {"SELECT x.V FROM %a x LEFT OUTER JOIN %b y ON x.K = y.K WHERE y.V IS NULL AND y.K IS NULL", anti},
    };
    for (const Query& q : queries) {
      for (const char* prefix : {"i", "p"}) {
        std::string sql = q.sql;
        for (const char* name : {"%a", "%b"}) {
          const size_t at = sql.find(name);
          // Turns "%a" into "ia" or "pa"; each query holds each placeholder once, so one
          // replacement is enough.
          sql.replace(at, 2, std::string(prefix) + name[1]);
        }
        SCOPED_TRACE(sql);
        Rows got = shop.Select(sql);
        // The RIGHT OUTER JOIN query selects its columns the other way round; swapping them lets
        // it share the expected rows of the LEFT one.
        if (std::string(q.sql).find("y.V, x.V") != std::string::npos)
          for (Row& r : got) std::swap(r[0], r[1]);
        EXPECT_EQ(Sorted(got), Sorted(q.expected));
      }
    }
  }
}

}  // namespace
}  // namespace kdbtest
