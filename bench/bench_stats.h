#pragma once
// Medians and spreads of a benchmark's runs (no other dependency, for the
// benchmarks that do not link SQLite).

#include <algorithm>
#include <cstddef>
#include <vector>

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

}  // namespace bench
