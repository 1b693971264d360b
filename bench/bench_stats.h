#pragma once
// Medians and spreads of a benchmark's runs and the machine's load (no
// other dependency, for the benchmarks that do not link SQLite).

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace bench {

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// (slowest - fastest) / median, in percent.
inline double Spread(const std::vector<double>& v) {
  const double m = Median(v);
  if (v.size() < 2 || m <= 0) return 0;
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  return 100 * (*hi - *lo) / m;
}

// The load average over 1, 5 and 15 minutes, as /proc/loadavg gives it:
// printed with each run, since on a shared machine it moves the times.
inline std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  if (!(in >> a >> b >> c)) return "unknown";
  return a + " " + b + " " + c;
}

// One run of each side, the sides taking turns at going first by the run's
// number, the disk flushed (sync) before each so that neither pays for the
// other's write-back; the name of the side that went first.
template <class Ours, class Theirs>
const char* TakeTurns(int run, const Ours& ours, const Theirs& theirs) {
  const bool oursFirst = run % 2 == 0;
  ::sync();
  if (oursFirst) ours();
  else theirs();
  ::sync();
  if (oursFirst) theirs();
  else ours();
  return oursFirst ? "ours" : "SQLite";
}

}  // namespace bench
