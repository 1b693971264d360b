#pragma once
// The shop's way of writing a day on screens and papers: day first,
// "dd/mm/yyyy". Every form, list, receipt and printed report writes a day
// through here, so a counter, a report and a time-clock list never disagree.
// What tables and export files hold keeps its own form; this is only what
// people read.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

// The layout format of a shop day, as a literal so a layout written as text
// can take it in place.
#define KALVO_SHOP_DATE_FORMAT "dd/mm/yyyy"

namespace app {

// `day` in the engine's numbers (days since 1899-12-30; a time of day is
// dropped).
inline std::string ShopDateText(double day) {
  const std::chrono::year_month_day d{
      std::chrono::sys_days(std::chrono::days(std::int64_t(std::floor(day)) - 25569))};
  char text[16];
  std::snprintf(text, sizeof text, "%02u/%02u/%04d", unsigned(d.day()), unsigned(d.month()), int(d.year()));
  return text;
}

// The format a layout's date field takes for the same, and with the time.
inline constexpr const char* kShopDateFormat = KALVO_SHOP_DATE_FORMAT;
inline constexpr const char* kShopDateTimeFormat = KALVO_SHOP_DATE_FORMAT " hh:nn";

}  // namespace app
