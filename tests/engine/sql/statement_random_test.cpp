// Random INSERT, UPDATE and DELETE statements against a plain model of the
// table: rows affected and contents must agree after every statement, with
// conditions answered through indexes, by reading records, and in and out
// of transactions.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>

#include "tests/engine/sql/statement_shop.h"
#include "tests/support/kdb_test_seed.h"

namespace kdb {
namespace {

struct ModelRow {
  int32_t a = 0;
  std::optional<std::string> s;
};
using Model = std::map<int32_t, ModelRow>;

std::vector<std::string> ModelRows(const Model& m) {
  std::vector<std::string> rows;
  for (const auto& [k, r] : m) rows.push_back(std::to_string(k) + "|" + std::to_string(r.a) + "|" + r.s.value_or("NULL"));
  return rows;
}

// The table's rows ordered by k (the primary key), as the model lists them.
std::vector<std::string> TableRows(kdbtest::StatementShop& shop) {
  std::vector<std::string> rows = shop.Rows("t");
  std::sort(rows.begin(), rows.end(), [](const std::string& x, const std::string& y) {
    return std::stoi(x.substr(0, x.find('|'))) < std::stoi(y.substr(0, y.find('|')));
  });
  return rows;
}

TEST(StatementRandom, ChangesAgreeWithAModel) {
  kdbtest::TestSeed seed(20261214);
  std::mt19937 rng(seed);
  kdbtest::StatementShop shop;
  shop.Run("CREATE TABLE t (k INTEGER, a INTEGER NOT NULL, s VARCHAR(8), PRIMARY KEY (k))");
  shop.Run("CREATE INDEX ByA ON t (a)");
  Model model;
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  const char* words[] = {"red", "blue", "green", "grey"};
  int32_t nextKey = 1;
  bool inTransaction = false;
  Model saved;  // the model when the open transaction started

  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    std::string sql;
    int32_t expected = 0;
    const int op = pick(10);
    if (op < 4 || model.size() < 3) {
      const int32_t k = nextKey++;
      ModelRow r;
      r.a = pick(50);
      if (pick(4)) r.s = words[pick(4)];
      sql = "INSERT INTO t (k, a, s) VALUES (" + std::to_string(k) + ", " + std::to_string(r.a) + ", " +
            (r.s ? "'" + *r.s + "'" : std::string("NULL")) + ")";
      model[k] = r;
      expected = 1;
    } else if (op < 7 && pick(3) == 0) {
      // CASE and NULL literals in SET and WHERE: a row without a word moves
      // up and gets one, a row with a word moves down; "s = NULL" holds for
      // a NULL word only (NULL equals NULL in this engine).
      const int32_t lo = pick(50), hi = lo + pick(15), d = pick(4) + 1;
      const bool onlyBlank = pick(2) == 0;
      sql = "UPDATE t SET a = CASE WHEN s IS NULL THEN a + " + std::to_string(d) + " ELSE a - " + std::to_string(d) +
            " END, s = CASE s WHEN NULL THEN 'n' ELSE s END WHERE a BETWEEN " + std::to_string(lo) + " AND " +
            std::to_string(hi) + (onlyBlank ? " AND s = NULL" : "");
      for (auto& [k, r] : model) {
        if (r.a < lo || r.a > hi || (onlyBlank && r.s)) continue;
        if (r.s) {
          r.a -= d;
        } else {
          r.a += d;
          r.s = "n";
        }
        ++expected;
      }
    } else if (op < 7) {
      const int32_t lo = pick(50), hi = lo + pick(15), d = pick(7) - 3;
      const bool byWord = pick(3) == 0;
      const std::string word = words[pick(4)];
      sql = "UPDATE t SET a = a + " + std::to_string(d) + ", s = 'u' + s WHERE " +
            (byWord ? "s = '" + word + "'" : "a BETWEEN " + std::to_string(lo) + " AND " + std::to_string(hi));
      for (auto& [k, r] : model) {
        const bool hit = byWord ? r.s == word : (r.a >= lo && r.a <= hi);
        if (!hit) continue;
        r.a += d;
        r.s = ("u" + r.s.value_or("")).substr(0, 8);  // text + NULL keeps the text
        ++expected;
      }
    } else if (op < 9) {
      const int32_t below = pick(20);
      const bool byKey = pick(2) == 0;
      sql = byKey ? "DELETE FROM t WHERE k < " + std::to_string(nextKey - 1 - pick(10)) + " AND a < " +
                        std::to_string(below + 10)
                  : "DELETE FROM t WHERE a < " + std::to_string(below);
      const int32_t keyBelow = byKey ? std::stoi(sql.substr(sql.find("k < ") + 4)) : 0;
      for (auto it = model.begin(); it != model.end();) {
        const bool hit = byKey ? (it->first < keyBelow && it->second.a < below + 10) : it->second.a < below;
        if (hit) {
          it = model.erase(it);
          ++expected;
        } else {
          ++it;
        }
      }
    } else if (!inTransaction) {
      sql = "START TRANSACTION";
      saved = model;
      inTransaction = true;
    } else {
      const bool commit = pick(2) == 0;
      sql = commit ? "COMMIT" : "ROLLBACK";
      if (!commit) model = saved;
      inTransaction = false;
    }
    if (pick(5) == 0 && sql.rfind("UPDATE", 0) == 0) sql += " COMMIT INTERVAL " + std::to_string(pick(4));
    SCOPED_TRACE(sql);
    int32_t rows = -1;
    ASSERT_EQ(kdbtest::EngineCodeOf([&] { rows = shop.Run(sql); }), 0);
    if (sql.rfind("INSERT", 0) == 0 || sql.rfind("UPDATE", 0) == 0 || sql.rfind("DELETE", 0) == 0) {
      EXPECT_EQ(rows, expected);
    }
    if (step % 10 == 0 || HasFailure()) {
      ASSERT_EQ(TableRows(shop), ModelRows(model));
    }
  }
  if (inTransaction) shop.Run("COMMIT");
  EXPECT_EQ(TableRows(shop), ModelRows(model));
}

}  // namespace
}  // namespace kdb

namespace kdb {
namespace {

// Memos written, set to NULL, shortened and deleted, with repairs in
// between (a repair rebuilds the BLOB file's free list): every memo must
// read back as the model holds it after every step, and every verification
// must find the table sound. Small blocks make every memo a long chain.
TEST(StatementRandom, MemosSurviveRepairsBetweenChanges) {
  kdbtest::TestSeed seed(20261215);
  std::mt19937 rng(seed);
  kdbtest::StatementShop shop;
  shop.Run("CREATE TABLE m (id INTEGER, t MEMO, PRIMARY KEY (id) BLOB BLOCK SIZE 64)");
  std::map<int32_t, std::optional<std::string>> model;
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  auto memo = [&]() -> std::optional<std::string> {
    if (pick(4) == 0) return std::nullopt;
    return std::string(size_t(1 + pick(700)), char('a' + pick(26)));
  };
  auto literal = [](const std::optional<std::string>& v) {
    return v ? "REPEAT('" + v->substr(0, 1) + "' FOR " + std::to_string(v->size()) + ")" : std::string("NULL");
  };
  auto sound = [&](bool repair) {
    kdb::TKDBExprParser parser;
    kdb::TKDBExprVerifier verifier;
    kdb::TKDBQueryManager query(parser, verifier);
    query.ParseStatement(repair ? "REPAIR TABLE m" : "VERIFY TABLE m", 1, 1, shop.db->ProperDatabaseName(), nullptr);
    kdb::PrepareOtherStatement(query, *shop.db);
    kdb::ExecuteOtherStatement(query, *shop.db);
    return query.FTableSound;
  };
  int32_t nextId = 1;
  for (int step = 0; step < 160; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const int op = pick(10);
    if (op < 3 || model.size() < 3) {
      const auto v = memo();
      shop.Run("INSERT INTO m VALUES (" + std::to_string(nextId) + ", " + literal(v) + ")");
      model[nextId++] = v;
    } else if (op < 7) {
      auto it = std::next(model.begin(), pick(int(model.size())));
      const auto v = pick(3) == 0 ? std::nullopt : memo();
      shop.Run("UPDATE m SET t = " + literal(v) + " WHERE id = " + std::to_string(it->first));
      it->second = v;
    } else if (op < 8) {
      auto it = std::next(model.begin(), pick(int(model.size())));
      shop.Run("DELETE FROM m WHERE id = " + std::to_string(it->first));
      model.erase(it);
    } else {
      // A repair of a sound table finds nothing and leaves it sound.
      EXPECT_TRUE(sound(true));
    }
    std::vector<std::string> expected;
    for (const auto& [id, v] : model) expected.push_back(std::to_string(id) + "|" + v.value_or("NULL"));
    std::vector<std::string> rows = shop.Rows("m");
    std::sort(rows.begin(), rows.end(), [](const std::string& x, const std::string& y) {
      return std::stoi(x.substr(0, x.find('|'))) < std::stoi(y.substr(0, y.find('|')));
    });
    ASSERT_EQ(rows, expected);
    if (step % 10 == 9) ASSERT_TRUE(sound(false));
  }
}

}  // namespace
}  // namespace kdb
