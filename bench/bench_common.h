/*
 * Times a phase from the making of a Stopwatch to each Read, and runs SQL through a Db handle or a
 * prepared Stmt. SQLite errors in Ask, in preparing and in Step become std::runtime_error. A Stmt
 * borrows the connection, so it must be destroyed before its Db: sqlite3_close refuses while
 * statements remain.
 */
#pragma once
// What the benchmarks share: wall and processor time of a phase, medians
// and spreads over runs, and a thin hold on SQLite's C interface.

#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_stats.h"

namespace bench {

// Counts all threads of the process, so over a phase it can exceed wall time; 2 s and 500000000 ns
// give 2.5.
inline double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Time {
  double wall = 0, cpu = 0;
};

class Stopwatch {
 public:
  Stopwatch() : wall_(std::chrono::steady_clock::now()), cpu_(CpuSeconds()) {}
  // Doesn't stop or restart the watch: a later reading includes the earlier one.
  Time Read() const {
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count(), CpuSeconds() - cpu_};
  }

 private:
  std::chrono::steady_clock::time_point wall_;
  double cpu_;
};


struct Db {
  sqlite3* h = nullptr;
  Db() = default;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db() { sqlite3_close(h); }
  void Exec(const std::string& sql) { Ask(sql); }
  // The first column of the first row a statement answers, as text.
  std::string Ask(const std::string& sql) {
    std::string answer;
    auto first = [](void* out, int n, char** values, char**) {
      // Keeps the first value neither NULL nor empty; returning 0 lets the remaining rows run. No
      // rows leave the answer empty.
      if (n > 0 && values[0] && static_cast<std::string*>(out)->empty()) *static_cast<std::string*>(out) = values[0];
      return 0;
    };
    char* err = nullptr;
    if (sqlite3_exec(h, sql.c_str(), first, &answer, &err) != SQLITE_OK) {
      // Copied first, because the message is SQLite's memory and is freed before the throw.
      std::string m = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error("sqlite: " + m + " in " + sql);
    }
    return answer;
  }
};

struct Stmt {
  sqlite3_stmt* s = nullptr;
  Stmt(Db& db, const char* sql) {
    if (sqlite3_prepare_v2(db.h, sql, -1, &s, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite prepare: ") + sqlite3_errmsg(db.h));
  }
  ~Stmt() { sqlite3_finalize(s); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  // Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the bytes, so v may go away before
  // Step.
  void Text(int i, const std::string& v) { sqlite3_bind_text(s, i, v.data(), int(v.size()), SQLITE_TRANSIENT); }
  void Int(int i, int32_t v) { sqlite3_bind_int(s, i, v); }
  int Step() {
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
      throw std::runtime_error(std::string("sqlite step: ") + sqlite3_errmsg(sqlite3_db_handle(s)));
    return rc;
  }
  // Ready for the next binding.
  void Reset() {
    sqlite3_reset(s);
    // sqlite3_reset alone keeps the old values; clearing makes an unbound parameter NULL.
    sqlite3_clear_bindings(s);
  }
};

}  // namespace bench
