/*
 * Converts between TDateTime values, their stored integer and double forms, and text. Reading a
 * value goes through Split, which rounds it to whole milliseconds and yields a day number and a
 * time of day. The parsers go the other way: they end in TryEncodeDate and TryEncodeTime, and
 * ComposeDateTime joins the two halves. Bad text is reported through RaiseConvert, and the
 * validity tests and buffer routines catch EConvertError and answer false. The replaceable clock
 * sits behind a mutex and also decides the century of two-digit years on import.
 */
#include "engine/lib/kdb_datetime.h"
#include "engine/lib/kdb_stored_bytes.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>

namespace kdb {

using stored::AsciiUpper;
using stored::BufferText;
using stored::LoadDouble;
using stored::StoreDouble;

namespace {

constexpr std::uint8_t kTypeDate = 2;
constexpr std::uint8_t kTypeTime = 10;
constexpr std::uint8_t kTypeTimestamp = 11;

// The last day TryEncodeDate accepts. The export checks depend on it agreeing with the year limit
// of 9999 there.
constexpr std::int32_t kMaxDayNumber = 3652059;  // 9999-12-31

constexpr const char* kDateWhat = "date";
constexpr const char* kTimeWhat = "time";
constexpr const char* kDateTimeWhat = "date and time";

std::string UpperCase(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = AsciiUpper(c);
  return u;
}

// Strips blanks only; tabs and other white space stay and are left to the number parser.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The width counts digits without the sign, and longer numbers are not cut: Pad(-5, 2) is "-05"
// and Pad(123, 2) is "123".
std::string Pad(long value, int width) {
  std::string s = std::to_string(value < 0 ? -value : value);
  if (int(s.size()) < width) s.insert(0, std::size_t(width - int(s.size())), '0');
  return value < 0 ? "-" + s : s;
}

// Days from 0001-01-01 (day 1), proleptic Gregorian calendar.
std::int64_t DayNumberFromCivil(int y, int m, int d) {
  // Days of the year before each month, second row for leap years. Column 0 is a filler so that
  // the month indexes directly; m must be 1..12, as nothing checks it here.
  static const int kBefore[2][13] = {{0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
                                     {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};
  const std::int64_t y1 = y - 1;
  // 2024-03-01 gives 2023 * 365 + 505 - 20 + 5 for the full years before it, then 60 + 1, together
  // 738946.
  return y1 * 365 + y1 / 4 - y1 / 100 + y1 / 400 + kBefore[IsLeapYear(y) ? 1 : 0][m] + d;
}

void CivilFromDayNumber(std::int64_t n, int& y, int& m, int& d) {
  // Shift to days since 0000-03-01, then split into 400-year eras.
  const std::int64_t z = n + 305;  // 0001-01-01 (day 1) is 306 days after 0000-03-01
  // Subtracting 146096 first turns truncation into rounding down, so z = -1 falls in era -1 and
  // doe stays within 0..146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // The corrections take out leap days already passed. Without them the last day of an era would
  // reach year 400: for doe 146096 the sum is 146096 - 100 + 4 - 1 = 145999, and a 365th of that
  // is 399.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March, whose lengths follow a pattern of 153 days per five months. Day
  // number 1 has doy 306, so mp is 1532 / 153 = 10, d is 306 - 306 + 1 = 1, m is 1, and January
  // moves the year up from 0 to 1.
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = int(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

// The value as whole milliseconds: day number and milliseconds of the day.
// Non-finite values count as 0.
void Split(TDateTime value, std::int64_t& dayNumber, std::int32_t& msecs) {
  // The bound keeps the product below within 64 bits: 1e10 days are about 8.64e17 milliseconds.
  // Values beyond it count as 0 too.
  if (!std::isfinite(value) || std::fabs(value) > 1e10) value = 0;
  // Rounding comes before the split, so a time within half a millisecond of midnight carries into
  // the next day instead of giving 24:00: 0.999999999 becomes 86400000 ms, one day and 0 ms.
  const std::int64_t total = std::llround(value * kMSecsPerDay);
  dayNumber = kDateDelta + total / kMSecsPerDay;
  // The time of day is the distance from the whole day whatever the sign. For -1.25 the total is
  // -108000000, giving kDateDelta - 1 and 21600000 ms, which is 06:00; ComposeDateTime builds
  // values by the same rule.
  msecs = std::int32_t((total < 0 ? -total : total) % kMSecsPerDay);
}

// A function-local static is built on first use, so the clock can be set or read even while other
// globals are still being initialised. ClockSlot relies on the same and must be touched only with
// this mutex held.
std::mutex& ClockMutex() {
  static std::mutex m;
  return m;
}

std::function<TDateTime()>& ClockSlot() {
  static std::function<TDateTime()> clock;
  return clock;
}

TDateTime SystemNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  // std::tm stops at whole seconds, so the milliseconds come from the epoch count. The remainder
  // is negative for a system clock set before 1970 and is then taken as 0 below.
  const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  // localtime_r may report second 60 for a leap second. EncodeTime would throw on it, so it is
  // held at 59.
  return ComposeDateTime(EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                         EncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec < 60 ? tm.tm_sec : 59, ms < 0 ? 0 : ms));
}

// hours:minutes[:seconds[.milliseconds]] with an optional AM or PM, the
// separator and the AM/PM words given; raises the time error with `whole`.
TDateTime ParseTimeText(std::string_view s, char separator, std::string_view am, std::string_view pm,
                        std::string_view whole, const char* what) {
  std::string text(s);
  // Upper-casing works character by character and keeps the length, so a position found in upper
  // is valid in text.
  const std::string upper = UpperCase(s);
  bool twelve = false, afternoon = false;
  std::size_t pos;
  // The AM word is tried first and PM only when it is not found. An empty word is skipped, since
  // find would report it at position 0 of every text.
  if (!am.empty() && (pos = upper.find(UpperCase(am))) != std::string::npos) {
    text.erase(pos, am.size());
    twelve = true;
  } else if (!pm.empty() && (pos = upper.find(UpperCase(pm))) != std::string::npos) {
    text.erase(pos, pm.size());
    twelve = afternoon = true;
  }
  const std::string_view t = Trim(text);
  const std::size_t c1 = t.find(separator);
  // Hours and minutes are both required; a bare number is no time.
  if (c1 == std::string_view::npos) RaiseConvert(what, whole);
  std::string_view hours = t.substr(0, c1), minutes = t.substr(c1 + 1), seconds, msecs;
  bool has_seconds = false, has_msecs = false;
  if (const std::size_t c2 = minutes.find(separator); c2 != std::string_view::npos) {
    has_seconds = true;
    seconds = minutes.substr(c2 + 1);
    minutes = minutes.substr(0, c2);
    if (const std::size_t dot = seconds.find('.'); dot != std::string_view::npos) {
      has_msecs = true;
      msecs = seconds.substr(dot + 1);
      seconds = seconds.substr(0, dot);
    }
  }
  // a separator promises the part after it
  std::int32_t h, n, sec = 0, ms = 0;
  // Milliseconds are read as a plain count, not as a decimal fraction: "10:20:30.5" is 5 ms, the
  // way TimeToSQLText writes it.
  if (!TryTextToInt(hours, h) || !TryTextToInt(minutes, n) || (has_seconds && !TryTextToInt(seconds, sec)) ||
      (has_msecs && !TryTextToInt(msecs, ms)))
    RaiseConvert(what, whole);
  // 12 AM is hour 0 and 12 PM stays 12; other PM hours gain 12, so "1:05 PM" is 13:05. "13:05 PM"
  // becomes hour 25, which TryEncodeTime refuses.
  if (twelve) {
    if (!afternoon && h == 12)
      h = 0;
    else if (afternoon && h != 12)
      h += 12;
  }
  TDateTime v;
  if (!TryEncodeTime(h, n, sec, ms, v)) RaiseConvert(what, whole);
  return v;
}

// year-month-day, each a decimal integer.
bool TrySQLDate(std::string_view s, TDateTime& out) {
  const std::size_t d1 = s.find('-');
  if (d1 == std::string_view::npos) return false;
  const std::size_t d2 = s.find('-', d1 + 1);
  if (d2 == std::string_view::npos) return false;
  std::int32_t y, m, d;
  // The && chain stops at the first part that fails, and out is written only when TryEncodeDate
  // accepts the date.
  return TryTextToInt(s.substr(0, d1), y) && TryTextToInt(s.substr(d1 + 1, d2 - d1 - 1), m) &&
         TryTextToInt(s.substr(d2 + 1), d) && TryEncodeDate(y, m, d, out);
}

// Writes the least significant byte first whatever the machine's own order. LoadInt32 is its
// inverse, and the two must change together.
void StoreInt32(char* p, std::int32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = char(std::uint32_t(v) >> (8 * i));
}

std::int32_t LoadInt32(const char* p) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t(std::uint8_t(p[i])) << (8 * i);
  return std::int32_t(v);
}

// Writes the stored form of Value for a date, time or timestamp field.
void StoreDateTime(char* buffer, std::uint8_t dataType, TDateTime value) {
  if (dataType == kTypeDate)
    StoreInt32(buffer, DateTimeToStoredDate(value));
  else if (dataType == kTypeTime)
    StoreInt32(buffer, DateTimeToStoredTime(value));
  else
    StoreDouble(buffer, DateTimeToStoredTimestamp(value));
}

bool IsDateTimeType(std::uint8_t t) { return t == kTypeDate || t == kTypeTime || t == kTypeTimestamp; }

// Answers 4 for a type that is no date or time as well, so callers test IsDateTimeType first.
std::size_t StoredSize(std::uint8_t t) { return t == kTypeTimestamp ? 8 : 4; }

// --- Formatting ------------------------------------------------------------------

bool StartsWithNoCase(std::string_view s, std::size_t at, std::string_view word) {
  // Requires at <= s.size(), as the subtraction is unsigned and would wrap. Comparing the
  // remaining length this way keeps s[at + i] in range.
  if (s.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (AsciiUpper(s[at + i]) != AsciiUpper(word[i])) return false;
  return true;
}

// Whether the format (from `at` on, quoted text skipped) asks for 12-hour hours.
bool UsesTwelveHour(std::string_view f, std::size_t at) {
  // The scan starts at the hour token, so a marker counts only when it comes after the hours. An
  // unclosed quote makes the rest literal text, hence false.
  for (std::size_t i = at; i < f.size(); ++i) {
    if (f[i] == '"' || f[i] == '\'') {
      const std::size_t close = f.find(f[i], i + 1);
      if (close == std::string_view::npos) return false;
      i = close;
    } else if (StartsWithNoCase(f, i, "AM/PM") || StartsWithNoCase(f, i, "A/P") || StartsWithNoCase(f, i, "AMPM")) {
      return true;
    }
  }
  return false;
}

// depth counts formats nested through the regional settings. Those formats may themselves hold c,
// t or ddddd, so expansion stops at depth 2; without the limit a format that names itself would
// recurse without end.
void AppendFormatted(std::string& out, std::string_view f, TDateTime value, int depth) {
  const FormatSettings& fs = SystemFormatSettings();
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, sec = 0, msec = 0;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, sec, msec);
  char last = 0;  // the last formatting letter, for "m" as minutes after "h"
  std::size_t i = 0;
  while (i < f.size()) {
    const char raw = f[i];
    char token = AsciiUpper(raw);
    std::size_t count = 1;
    while (i + count < f.size() && AsciiUpper(f[i + count]) == token && token >= 'A' && token <= 'Z') ++count;
    if (token >= 'A' && token <= 'Z') {
      // Separators and quoted text leave last alone, so the mm in "hh:mm" prints minutes while the
      // mm in "yyyy-mm" prints the month.
      if (token == 'M' && last == 'H') token = 'N';
      last = token;
    }
    switch (token) {
      case '"':
      case '\'': {
        // An unclosed quote takes the rest of the format as literal text. The continue is needed
        // because i has already moved past the closing quote.
        const std::size_t close = f.find(raw, i + 1);
        const std::size_t end = close == std::string_view::npos ? f.size() : close;
        out.append(f.substr(i + 1, end - i - 1));
        i = close == std::string_view::npos ? f.size() : close + 1;
        continue;
      }
      case 'D': {
        // The name arrays start at Sunday, while IsoDayOfWeek answers 7 for it; the remainder maps
        // 7 to 0 and leaves Monday to Saturday at 1 to 6.
        const int dow = IsoDayOfWeek(value) % 7;  // Sunday 0
        if (count <= 2)
          out += Pad(day, int(count));
        else if (count == 3)
          out += fs.ShortDayNames[dow];
        else if (count == 4)
          out += fs.LongDayNames[dow];
        else if (depth < 2)
          AppendFormatted(out, count == 5 ? fs.ShortDateFormat : fs.LongDateFormat, value, depth + 1);
        break;
      }
      // A value before year 1 decodes to month 0. The range test keeps that from indexing the name
      // arrays at -1.
      case 'M':
        if (count <= 2)
          out += Pad(month, int(count));
        else if (month >= 1 && month <= 12)
          out += count == 3 ? fs.ShortMonthNames[month - 1] : fs.LongMonthNames[month - 1];
        break;
      case 'N':
        out += Pad(minute, count >= 2 ? 2 : 1);
        break;
      case 'Y':
        // One or two letters give the last two digits, three or more the full year: 2005 prints as
        // "05" or "2005".
        out += count <= 2 ? Pad(year % 100, 2) : Pad(year, 4);
        break;
      case 'H': {
        int h = hour;
        // The hour depends on a marker that comes later in the format. Hours 0 and 12 both print
        // as 12, hour 15 as 3.
        if (UsesTwelveHour(f, i)) {
          h = hour % 12;
          if (h == 0) h = 12;
        }
        out += Pad(h, count >= 2 ? 2 : 1);
        break;
      }
      case 'S':
        out += Pad(sec, count >= 2 ? 2 : 1);
        break;
      case 'Z':
        out += Pad(msec, count >= 2 ? 3 : 1);
        break;
      case 'T':
        if (depth < 2) AppendFormatted(out, count == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, value, depth + 1);
        break;
      case 'C':
        if (depth < 2) {
          AppendFormatted(out, fs.ShortDateFormat, value, depth + 1);
          // At exactly midnight the time is left out and only the date is printed.
          if (hour || minute || sec || msec) {
            out += ' ';
            AppendFormatted(out, fs.LongTimeFormat, value, depth + 1);
          }
        }
        break;
      case 'A':
        // "AMPM" prints the words from the settings, while the two forms with a slash copy letters
        // from the format itself. Each branch advances i by the length of its marker, so the
        // common step at the end of the loop is skipped.
        if (StartsWithNoCase(f, i, "AMPM")) {
          out += hour < 12 ? fs.TimeAMString : fs.TimePMString;
          i += 4;
        } else if (StartsWithNoCase(f, i, "AM/PM")) {
          // the letters keep the case the format wrote them in
          const std::string_view w = f.substr(hour < 12 ? i : i + 3, 2);
          out.append(w);
          i += 5;
        } else if (StartsWithNoCase(f, i, "A/P")) {
          out += f[hour < 12 ? i : i + 2];
          i += 3;
        } else {
          out.append(f.substr(i, count));
          i += count;
        }
        continue;
      case '/':
        out += fs.DateSeparator;
        break;
      case ':':
        out += fs.TimeSeparator;
        break;
      default:
        out.append(f.substr(i, count));
        break;
    }
    i += count;
  }
}

}  // namespace

// --- Calendar ------------------------------------------------------------------------

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static const int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  // The day is tested last because DaysInMonth answers 0 for a bad month. On false, out is left as
  // it was.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  out = TDateTime(DayNumberFromCivil(year, month, day) - kDateDelta);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime v;
  if (!TryEncodeDate(year, month, day, v)) throw EConvertError("Invalid argument to date encode");
  return v;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999) return false;
  // The largest sum, for 23:59:59.999, is 86399999, so the int arithmetic cannot overflow and the
  // result stays below 1.
  out = TDateTime(((hour * 60 + min) * 60 + sec) * 1000 + msec) / kMSecsPerDay;
  return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime v;
  if (!TryEncodeTime(hour, min, sec, msec, v)) throw EConvertError("Invalid argument to time encode");
  return v;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
  // For dates below zero the time is subtracted, since Split reads the fraction as a distance from
  // the whole day: date -1 and time 0.25 give -1.25, which decodes to 06:00 on day -1. Adding
  // would give -0.75 and so the wrong day.
  const TDateTime t = std::fabs(time);
  return date < 0 ? date - t : date + t;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  std::int64_t n;
  std::int32_t ms;
  Split(value, n, ms);
  // Days before 0001-01-01 have no calendar form here; all three parts become 0, and callers such
  // as DayOfYearNumber test for that.
  if (n < 1) {
    year = month = day = 0;
    return;
  }
  CivilFromDayNumber(n, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) {
  std::int64_t n;
  std::int32_t ms;
  Split(value, n, ms);
  hour = ms / 3600000;
  min = ms / 60000 % 60;
  sec = ms / 1000 % 60;
  msec = ms % 1000;
}

// Going through the stored form rounds to the millisecond first, so DateOf and TimeOf agree with
// DecodeDate and DecodeTime on values just short of midnight.
TDateTime DateOf(TDateTime value) { return StoredDateToDateTime(DateTimeToStoredDate(value)); }
TDateTime TimeOf(TDateTime value) { return StoredTimeToDateTime(DateTimeToStoredTime(value)); }

// --- Stored forms ----------------------------------------------------------------------

std::int32_t DateTimeToStoredDate(TDateTime value) {
  std::int64_t n;
  std::int32_t ms;
  Split(value, n, ms);
  return std::int32_t(n);
}

// kDateDelta is the day number of TDateTime 0, so that stored day comes back as 0 and earlier days
// come back negative.
TDateTime StoredDateToDateTime(std::int32_t dayNumber) { return TDateTime(dayNumber) - kDateDelta; }

std::int32_t DateTimeToStoredTime(TDateTime value) {
  std::int64_t n;
  std::int32_t ms;
  Split(value, n, ms);
  return ms;
}

TDateTime StoredTimeToDateTime(std::int32_t msecs) { return TDateTime(msecs) / kMSecsPerDay; }

double DateTimeToStoredTimestamp(TDateTime value) {
  std::int64_t n;
  std::int32_t ms;
  Split(value, n, ms);
  // Milliseconds counted from day number 0. Dates up to year 9999 stay near 3.2e14, well under
  // 2^53, so the double holds them exactly.
  return double(n * kMSecsPerDay + ms);
}

TDateTime StoredTimestampToDateTime(double timestamp) {
  if (!std::isfinite(timestamp)) return 0;
  const std::int64_t t = std::llround(timestamp);
  const std::int64_t n = t / kMSecsPerDay, ms = t % kMSecsPerDay;
  // The date part is negative for days before kDateDelta, so the halves go through
  // ComposeDateTime: 06:00 on day kDateDelta - 1 comes back as -1.25.
  return ComposeDateTime(TDateTime(n - kDateDelta), TDateTime(ms < 0 ? -ms : ms) / kMSecsPerDay);
}

// --- Clock -----------------------------------------------------------------------------

TDateTime Now() {
  std::function<TDateTime()> clock;
  {
    // The clock is copied under the lock and called after its release. A clock that itself calls
    // Now or SetClock would otherwise block on the mutex, which is not recursive.
    std::lock_guard<std::mutex> lock(ClockMutex());
    clock = ClockSlot();
  }
  return clock ? clock() : SystemNow();
}

int CurrentYear() {
  int y, m, d;
  DecodeDate(Now(), y, m, d);
  return y;
}

void SetClock(std::function<TDateTime()> clock) {
  std::lock_guard<std::mutex> lock(ClockMutex());
  // Storing an empty function brings the system clock back, as Now tests the copy before calling
  // it.
  ClockSlot() = std::move(clock);
}

// --- Engine text forms -------------------------------------------------------------------

std::string DateToSQLText(TDateTime date) {
  int y, m, d;
  DecodeDate(date, y, m, d);
  // A value before year 1 decodes to zeros and gives "0000-00-00"; DayNumberToSQLText writes such
  // days out.
  return Pad(y, 4) + "-" + Pad(m, 2) + "-" + Pad(d, 2);
}

std::string TimeToSQLText(TDateTime time, bool use24Hour) {
  int h, n, s, ms;
  DecodeTime(time, h, n, s, ms);
  bool afternoon = false;
  if (!use24Hour) {
    // Hour 0 becomes 12 AM, hour 12 becomes 0 and then 12 PM, and hour 15 becomes 3 PM, the
    // reverse of the mapping in ParseTimeText.
    if (h >= 12) {
      afternoon = true;
      h -= 12;
    }
    if (h == 0) h = 12;
  }
  std::string t = Pad(h, 2) + ":" + Pad(n, 2);
  if (s != 0) {
    t += ":" + Pad(s, 2);
    // Written without leading zeros, since ParseTimeText reads this part as a count: 50 ms is
    // ".50" and 5 ms is ".5".
    if (ms != 0) t += "." + std::to_string(ms);
  }
  if (!use24Hour) t += afternoon ? " PM" : " AM";
  return t;
}

// Takes the same steps as CivilFromDayNumber but keeps the year in 64 bits and writes years
// outside 1..9999 as well. Day 0 gives z 305, mp 9 and so "0000-12-31".
std::string DayNumberToSQLText(std::int64_t day) {
  // Days counted from 0000-03-01, so that a leap day ends each cycle.
  const std::int64_t z = day + 305;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = int(doy - (153 * mp + 2) / 5 + 1);
  const int m = int(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  // The sign goes in front of the padded digits, so year -5 reads "-0005"; years above 9999 take
  // as many digits as they need.
  const std::string year = y < 0 ? "-" + Pad(int(-y), 4) : (y > 9999 ? std::to_string(y) : Pad(int(y), 4));
  return year + "-" + Pad(m, 2) + "-" + Pad(d, 2);
}

std::string DateTimeToSQLText(TDateTime value, bool use24Hour) {
  return DateToSQLText(value) + " " + TimeToSQLText(value, use24Hour);
}

TDateTime SQLTextToDate(std::string_view s) {
  TDateTime v;
  if (!TrySQLDate(s, v)) RaiseConvert(kDateWhat, s);
  return v;
}

TDateTime SQLTextToTime(std::string_view s) { return ParseTimeText(s, ':', "AM", "PM", s, kTimeWhat); }

TDateTime SQLTextToDateTime(std::string_view s) {
  try {
    // The first blank decides: with one, both halves are required. Without one, a colon means a
    // time alone, whose date part is then TDateTime 0, and anything else must be a date.
    const std::size_t blank = s.find(' ');
    if (blank != std::string_view::npos)
      return ComposeDateTime(SQLTextToDate(s.substr(0, blank)), SQLTextToTime(s.substr(blank + 1)));
    if (s.find(':') != std::string_view::npos) return SQLTextToTime(s);
    return SQLTextToDate(s);
  } catch (const EConvertError&) {
    // The inner error would name only the half that failed; raising again reports the whole text
    // as a date and time.
    RaiseConvert(kDateTimeWhat, s);
  }
}

namespace {
// Runs a parser for its outcome alone. Only EConvertError counts as invalid text; other
// exceptions, such as one for lack of memory, pass through to the caller.
template <typename F>
bool Converts(F f) {
  try {
    f();
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}
}  // namespace

bool IsValidSQLDate(std::string_view s) { return Converts([&] { SQLTextToDate(s); }); }
bool IsValidSQLTime(std::string_view s) { return Converts([&] { SQLTextToTime(s); }); }
bool IsValidSQLDateTime(std::string_view s) { return Converts([&] { SQLTextToDateTime(s); }); }

// --- Regional forms ----------------------------------------------------------------------

TDateTime TextToDate(std::string_view s) {
  const FormatSettings& fs = SystemFormatSettings();
  // A "/" in the format stands for the regional separator, while ParseImportDate takes separators
  // literally. It is replaced in a copy so that the text is split at the character actually used.
  std::string format = fs.ShortDateFormat;
  for (char& c : format)
    if (c == '/') c = fs.DateSeparator;
  return ParseImportDate(s, format);
}

TDateTime TextToTime(std::string_view s) {
  const FormatSettings& fs = SystemFormatSettings();
  return ParseTimeText(s, fs.TimeSeparator, fs.TimeAMString, fs.TimePMString, s, kTimeWhat);
}

TDateTime TextToDateTime(std::string_view s) {
  try {
    // Outer blanks are removed first, as a leading one would otherwise be taken for the gap
    // between date and time.
    const std::string_view t = Trim(s);
    const std::size_t blank = t.find(' ');
    if (blank != std::string_view::npos)
      return ComposeDateTime(TextToDate(t.substr(0, blank)), TextToTime(t.substr(blank + 1)));
    if (t.find(SystemFormatSettings().TimeSeparator) != std::string_view::npos) return TextToTime(t);
    return TextToDate(t);
  } catch (const EConvertError&) {
    RaiseConvert(kDateTimeWhat, s);
  }
}

bool IsValidDateText(std::string_view s) { return Converts([&] { TextToDate(s); }); }
bool IsValidTimeText(std::string_view s) { return Converts([&] { TextToTime(s); }); }
bool IsValidDateTimeText(std::string_view s) { return Converts([&] { TextToDateTime(s); }); }

// --- Stored forms from and to text ------------------------------------------------------

bool ParseDateTimeLiteral(char* buffer, std::size_t bufferSize, std::uint8_t dataType) {
  // Other field types need no conversion: the buffer is left alone and the answer is true.
  if (!IsDateTimeType(dataType)) return true;
  if (bufferSize < StoredSize(dataType)) return false;
  // The buffer holds the text on entry and the stored form on return, so the text is copied out
  // before StoreDateTime writes over the same bytes.
  const std::string text(BufferText(buffer, bufferSize));
  TDateTime v = 0;
  bool ok = true;
  try {
    v = dataType == kTypeDate ? SQLTextToDate(text) : dataType == kTypeTime ? SQLTextToTime(text) : SQLTextToDateTime(text);
  } catch (const EConvertError&) {
    v = 0;
    ok = false;
  }
  // This runs after a failed parse too: the buffer then holds the stored form of TDateTime 0
  // rather than the old text, and only the false answer tells the two apart.
  StoreDateTime(buffer, dataType, v);
  return ok;
}

TDateTime ParseImportDate(std::string_view s, std::string_view dateFormat) {
  // field order and separator from the format
  char order[3] = {};
  int fields = 0;
  char separator = 0;
  char prev = 0;
  for (const char raw : dateFormat) {
    const char c = AsciiUpper(raw);
    if (c == ' ') continue;
    if (c == 'D' || c == 'M' || c == 'Y') {
      // A run of one letter counts once, so "MM/DD/YYYY" gives the order M, D, Y. Further runs
      // after the third are ignored.
      if (c != prev && fields < 3) order[fields++] = c;
      prev = c;
    } else {
      if (!separator) separator = raw;
      prev = 0;
    }
  }
  std::string_view rest = s;
  std::int32_t year = 0, month = 0, day = 0;
  bool ok = true, two_digit_year = false;
  for (int k = 0; k < 3 && ok; ++k) {
    std::string_view field;
    // When no separator is left, the field takes all the remaining text and later fields come out
    // empty.
    const std::size_t at = separator ? rest.find(separator) : std::string_view::npos;
    if (at == std::string_view::npos) {
      field = rest;
      rest = {};
    } else {
      field = rest.substr(0, at);
      rest = rest.substr(at + 1);
    }
    // Parts beyond the fields of the format are skipped unread. A field the format does not name
    // keeps 0, which TryEncodeDate refuses.
    if (k >= fields) continue;
    std::int32_t v;
    if (!TryTextToInt(field, v)) {
      ok = false;
      break;
    }
    if (order[k] == 'D') day = v;
    if (order[k] == 'M') month = v;
    if (order[k] == 'Y') {
      year = v;
      // The length of the text decides, not the value: "24" is given a century, while "0024" stays
      // year 24.
      two_digit_year = field.size() <= 2;
    }
  }
  if (ok && two_digit_year) {
    // the 100 years that end 49 years after this one
    const int base = CurrentYear() - 50;
    // With 2024 as the current year, base is 1974: "80" becomes 1980 and stays, while "30" becomes
    // 1930, lies below base and moves to 2030.
    year += base / 100 * 100;
    if (year < base) year += 100;
  }
  TDateTime v;
  // Out-of-range parts such as month 13 raise the same error as text that is no number, both
  // quoting the whole input.
  if (!ok || !TryEncodeDate(year, month, day, v)) RaiseConvert(kDateWhat, s);
  return v;
}

TDateTime ParseImportTime(std::string_view s, std::string_view timeFormat) {
  char order[4] = {};
  int fields = 0;
  char separator = 0;
  char prev = 0;
  bool twelve = false;
  for (std::size_t i = 0; i < timeFormat.size(); ++i) {
    const char raw = timeFormat[i];
    const char c = AsciiUpper(raw);
    if (c == ' ') continue;
    // AM or PM in the format only switches on the 12-hour reading. It must be caught before the
    // field letters, or its M would be taken for minutes.
    if ((c == 'A' || c == 'P') && i + 1 < timeFormat.size() && AsciiUpper(timeFormat[i + 1]) == 'M') {
      twelve = true;
      ++i;  // the M of AM or PM is no field
      prev = 0;
      continue;
    }
    if (c == 'H' || c == 'M' || c == 'S' || c == 'Z') {
      if (c != prev && fields < 4) order[fields++] = c;
      prev = c;
    } else {
      if (!separator) separator = raw;
      prev = 0;
    }
  }
  std::string_view rest = s;
  std::int32_t hour = 0, minute = 0, sec = 0, msec = 0;
  bool afternoon = false, morning = false, ok = true;
  for (int k = 0; k < 4 && ok; ++k) {
    std::string_view field;
    std::size_t at = separator ? rest.find(separator) : std::string_view::npos;
    // The point is tried only once the main separator is used up. "10:20:30.250" splits at the
    // colons into 10 and 20, then at the point into 30 and 250.
    if (at == std::string_view::npos) at = rest.find('.');
    if (at == std::string_view::npos) {
      field = rest;
      rest = {};
    } else {
      field = rest.substr(0, at);
      rest = rest.substr(at + 1);
    }
    if (k >= fields) continue;
    std::string text(field);
    // The marker is looked for in each field read, since it may follow any of them: "05 PM" leaves
    // "05" once the marker and the blank are removed.
    if (twelve) {
      const std::string upper = UpperCase(text);
      std::size_t pos;
      if ((pos = upper.find("AM")) != std::string::npos) {
        text.erase(pos, 2);
        morning = true;
      } else if ((pos = upper.find("PM")) != std::string::npos) {
        text.erase(pos, 2);
        afternoon = true;
      }
      text = std::string(Trim(text));
    }
    std::int32_t v;
    if (!TryTextToInt(text, v)) {
      ok = false;
      break;
    }
    switch (order[k]) {
      case 'H': hour = v; break;
      case 'M': minute = v; break;
      case 'S': sec = v; break;
      default: msec = v; break;
    }
  }
  if (ok && twelve) {
    // Applied after the loop because the marker usually comes after the hour: 12 AM becomes 0 and
    // 3 PM becomes 15. Without a marker the hour is taken as written.
    if (morning && hour == 12)
      hour = 0;
    else if (afternoon && hour != 12)
      hour += 12;
  }
  TDateTime v;
  if (!ok || !TryEncodeTime(hour, minute, sec, msec, v)) RaiseConvert(kTimeWhat, s);
  return v;
}

TDateTime ParseImportTimestamp(std::string_view s, std::string_view dateFormat, std::string_view timeFormat) {
  const std::size_t blank = s.find(' ');
  // Without a blank, substr takes the whole text as the date and time stays empty, so the test
  // below raises the error. Both parts and both formats are required.
  const std::string_view date = s.substr(0, blank);
  const std::string_view time = blank == std::string_view::npos ? std::string_view() : s.substr(blank + 1);
  if (date.empty() || time.empty() || dateFormat.empty() || timeFormat.empty()) RaiseConvert(kDateTimeWhat, s);
  return ComposeDateTime(ParseImportDate(date, dateFormat), ParseImportTime(time, timeFormat));
}

bool ParseImportDateTime(char* buffer, std::size_t bufferSize, std::uint8_t dataType, std::string_view dateFormat,
                         std::string_view timeFormat) {
  if (!IsDateTimeType(dataType)) return true;
  if (bufferSize < StoredSize(dataType)) return false;
  const std::string text(BufferText(buffer, bufferSize));
  TDateTime v = 0;
  bool ok = true;
  try {
    // Follows the same contract as ParseDateTimeLiteral: text in, stored form out in one buffer,
    // with the form of TDateTime 0 stored when parsing fails.
    v = dataType == kTypeDate   ? ParseImportDate(text, dateFormat)
        : dataType == kTypeTime ? ParseImportTime(text, timeFormat)
                                : ParseImportTimestamp(text, dateFormat, timeFormat);
  } catch (const EConvertError&) {
    v = 0;
    ok = false;
  }
  StoreDateTime(buffer, dataType, v);
  return ok;
}

bool FormatExportDateTime(char* buffer, std::size_t bufferSize, std::uint8_t dataType, std::string_view dateFormat,
                          std::string_view timeFormat) {
  if (!IsDateTimeType(dataType)) return true;
  std::string text;
  // A buffer too small for the stored form is never read; it goes straight to the failure path at
  // the end.
  bool ok = bufferSize >= StoredSize(dataType);
  if (ok) {
    if (dataType == kTypeDate) {
      const std::int32_t n = LoadInt32(buffer);
      // Limits the day to 0001-01-01 through 9999-12-31, so a stored 0 or a damaged value fails
      // instead of printing a date of zeros.
      ok = n >= 1 && n <= kMaxDayNumber;
      if (ok) text = FormatDateTime(dateFormat, StoredDateToDateTime(n));
    } else if (dataType == kTypeTime) {
      const std::int32_t ms = LoadInt32(buffer);
      ok = ms >= 0 && ms < kMSecsPerDay;
      if (ok) text = FormatDateTime(timeFormat, StoredTimeToDateTime(ms));
    } else {
      const double ts = LoadDouble(buffer);
      // A timestamp counts from day number 0, so the first valid one is a whole day, the start of
      // day 1. The upper bound is the start of the day after 9999-12-31 and is excluded.
      ok = std::isfinite(ts) && ts >= double(kMSecsPerDay) && ts < double(kMaxDayNumber + 1) * kMSecsPerDay;
      if (ok) {
        const TDateTime v = StoredTimestampToDateTime(ts);
        text = FormatDateTime(dateFormat, v) + " " + FormatDateTime(timeFormat, v);
      }
    }
  }
  // The text was built in a string of its own because buffer was its source. It must fit with its
  // closing zero byte; it is never cut short.
  if (ok && text.size() + 1 <= bufferSize) {
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
  }
  // On failure the stored bytes are replaced by an empty text, so the caller does not read binary
  // data as characters.
  if (bufferSize) buffer[0] = 0;
  return false;
}

std::string FormatDateTime(std::string_view format, TDateTime value) {
  std::string out;
  AppendFormatted(out, format, value, 0);
  return out;
}

// --- Date parts ----------------------------------------------------------------------------

int IsoDayOfWeek(TDateTime d) {
  const std::int64_t n = DateTimeToStoredDate(d);  // day 1 (0001-01-01) was a Monday
  // The second remainder keeps the result within 0..6 for days before day 1: day 0 gives -1, then
  // 6, then 7 for Sunday.
  return int(((n - 1) % 7 + 7) % 7) + 1;
}

int DayOfYearNumber(TDateTime d) {
  int y, m, day;
  DecodeDate(d, y, m, day);
  // Years before 1 have no day number, so the answer is 0; real days run from 1 to 366.
  if (y < 1) return 0;
  return int(DateTimeToStoredDate(d) - DayNumberFromCivil(y, 1, 1) + 1);
}

TDateTime IsoWeekOneStart(int year) {
  // 4 January always lies in ISO week one, so stepping back to its Monday gives the start of that
  // week. For 2020 it was a Saturday (6), which leads back to 2019-12-30.
  const std::int64_t jan4 = DayNumberFromCivil(year, 1, 4);
  const int dow = int(((jan4 - 1) % 7 + 7) % 7) + 1;
  return TDateTime(jan4 - (dow - 1) - kDateDelta);
}

int IsoWeekNumber(TDateTime d) {
  int y, m, day;
  DecodeDate(d, y, m, day);
  const TDateTime date = DateOf(d);
  // The first days of January may belong to the last week of the year before, and the last days of
  // December to week one of the next, so three starting Mondays are compared.
  const TDateTime s0 = IsoWeekOneStart(y - 1), s1 = IsoWeekOneStart(y), s2 = IsoWeekOneStart(y + 1);
  const TDateTime start = date >= s2 ? s2 : date >= s1 ? s1 : s0;
  // Both are whole days, thanks to DateOf, so the difference is exact. For 2021-01-01 the start is
  // 2019-12-30, e is 369 and the week is 375 / 7 = 53.
  const std::int64_t e = std::int64_t(date - start) + 1;
  return int((e + 6) / 7);
}

namespace {
// 365 days of 86400000 ms. Durations know no calendar, so leap years are not considered.
constexpr std::int64_t kMSecsPerYear = 31536000000LL;
}

// Each of these answers one part of a duration, the remainder after the larger units. 90061001 ms
// splits into 0 years, 1 day, 1 hour, 1 minute, 1 second and 1 ms. Negative input gives parts that
// are negative or zero.
std::int64_t YearsFromMSecs(std::int64_t n) { return n / kMSecsPerYear; }
std::int64_t DaysFromMSecs(std::int64_t n) { return n % kMSecsPerYear / kMSecsPerDay; }
std::int64_t HoursFromMSecs(std::int64_t n) { return n % kMSecsPerYear % kMSecsPerDay / 3600000; }
// Years and days are whole multiples of an hour, so the remainder can be taken from n directly.
std::int64_t MinsFromMSecs(std::int64_t n) { return n % 3600000 / 60000; }
std::int64_t SecsFromMSecs(std::int64_t n) { return n % 60000 / 1000; }
std::int64_t MSecsFromMSecs(std::int64_t n) { return n % 1000; }

}  // namespace kdb
