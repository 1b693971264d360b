#pragma once
// The shop's way of writing a day on screens and papers: day first,
// "dd/mm/yyyy", as the counter's date fields show it.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace counter {

// `day` in the engine's numbers (days since 1899-12-30; a time of day is
// dropped).
inline std::string ShopDateText(double day) {
  const std::chrono::year_month_day d{
      std::chrono::sys_days(std::chrono::days(std::int64_t(std::floor(day)) - 25569))};
  char text[16];
  std::snprintf(text, sizeof text, "%02u/%02u/%04d", unsigned(d.day()), unsigned(d.month()), int(d.year()));
  return text;
}

// The format a layout's date field takes for the same.
inline constexpr const char* kShopDateFormat = "dd/mm/yyyy";

}  // namespace counter
