#pragma once
// Dates, times and timestamps: the date-time value, the stored forms of the
// DATE, TIME and TIMESTAMP fields, the engine's own text forms, import and
// export with caller formats, and date parts for the SQL date functions.
//
// Date-time value (TDateTime): a double counting days since 1899-12-30, the
// fraction being the time of day. Before 1899-12-30 the value is negative,
// its integer part still the day and the fraction (taken as positive) the
// time: -1.25 is 1899-12-29 06:00.
//
// Stored forms (little-endian in record buffers):
//   DATE      Int32 day number, 0001-01-01 = 1 (1899-12-30 = 693,594)
//   TIME      Int32 milliseconds since midnight
//   TIMESTAMP double, day number x 86,400,000 + milliseconds of the day
//
// Text-to-value routines raise EConvertError ("'%s' is not a valid date" and
// its siblings, %s being the whole text given).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/lib/kdb_numbers.h"

namespace kdb {

using TDateTime = double;

inline constexpr std::int32_t kDateDelta = 693594;        // day number of 1899-12-30
inline constexpr std::int32_t kMSecsPerDay = 86400000;

// --- Calendar ----------------------------------------------------------------

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);  // 0 for a month outside 1..12
// Years 1..9999; the Encode forms raise EConvertError.
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
// Day plus time of day, honouring the sign convention for days before 1899-12-30.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);
// Values are first rounded to the millisecond.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
TDateTime DateOf(TDateTime value);  // the day alone
TDateTime TimeOf(TDateTime value);  // the time of day alone

// --- Stored forms -------------------------------------------------------------

std::int32_t DateTimeToStoredDate(TDateTime value);
TDateTime StoredDateToDateTime(std::int32_t dayNumber);
std::int32_t DateTimeToStoredTime(TDateTime value);
TDateTime StoredTimeToDateTime(std::int32_t msecs);
double DateTimeToStoredTimestamp(TDateTime value);
TDateTime StoredTimestampToDateTime(double timestamp);

// --- Clock ----------------------------------------------------------------------

// Local date and time now. Tests replace the clock with SetClock and put the
// system clock back with SetClock(nullptr). Not for use while other threads
// read the clock.
TDateTime Now();
int CurrentYear();
void SetClock(std::function<TDateTime()> clock);

// --- Engine text forms ------------------------------------------------------------

std::string DateToSQLText(TDateTime date);                     // 2024-03-05, year padded to 4
std::string TimeToSQLText(TDateTime time, bool use24Hour);      // 13:05, 01:05 PM, 10:00:05.5
std::string DateTimeToSQLText(TDateTime value, bool use24Hour);
// A stored day number (0001-01-01 = 1) as a date of the proleptic calendar,
// any day number: years beyond 9999 take more digits, years before 1 count
// down through 0000 and go negative (day 0 is 0000-12-31), so a date moved
// past either end still reads as the day it is.
std::string DayNumberToSQLText(std::int64_t day);
TDateTime SQLTextToDate(std::string_view s);       // "'%s' is not a valid date"
TDateTime SQLTextToTime(std::string_view s);       // "'%s' is not a valid time"
TDateTime SQLTextToDateTime(std::string_view s);   // "'%s' is not a valid date and time"

bool IsValidSQLDate(std::string_view s);
bool IsValidSQLTime(std::string_view s);
bool IsValidSQLDateTime(std::string_view s);

// Regional forms (SystemFormatSettings: short date format, time separator,
// AM/PM strings).
TDateTime TextToDate(std::string_view s);
TDateTime TextToTime(std::string_view s);
TDateTime TextToDateTime(std::string_view s);
bool IsValidDateText(std::string_view s);
bool IsValidTimeText(std::string_view s);
bool IsValidDateTimeText(std::string_view s);

// --- Stored forms from and to text -----------------------------------------------
// Buffer holds a zero-terminated text of at most BufferSize bytes (at least 8).
// DataType 2 date, 10 time, 11 timestamp; other types leave the buffer and
// give true. A text that does not parse stores the form of the date-time
// value 0 (day 693,594, time 0) and gives false; nothing is raised.

bool ParseDateTimeLiteral(char* buffer, std::size_t bufferSize, std::uint8_t dataType);

// Import with caller formats. DateFormat: the letters D, M, Y in field order
// and one separator ("dd/mm/yy", "yyyy-mm-dd"); a year of at most two
// characters falls in the 100 years ending 49 years after the current year.
// TimeFormat: H, M, S, Z in field order, one separator, optional AM/PM.
TDateTime ParseImportDate(std::string_view s, std::string_view dateFormat);
TDateTime ParseImportTime(std::string_view s, std::string_view timeFormat);
TDateTime ParseImportTimestamp(std::string_view s, std::string_view dateFormat, std::string_view timeFormat);
bool ParseImportDateTime(char* buffer, std::size_t bufferSize, std::uint8_t dataType,
                         std::string_view dateFormat, std::string_view timeFormat);

// Export: the stored value in Buffer becomes its text (date with DateFormat,
// time with TimeFormat, timestamp with both joined by a blank), written with
// FormatDateTime. A value out of range or a text that does not fit gives the
// empty text and false.
bool FormatExportDateTime(char* buffer, std::size_t bufferSize, std::uint8_t dataType,
                          std::string_view dateFormat, std::string_view timeFormat);

// The platform's formatting letters (any case): d dd ddd dddd ddddd dddddd,
// m mm mmm mmmm (minutes right after h or hh), yy yyyy, h hh, n nn, s ss,
// z zzz, c, t, tt, am/pm, a/p, ampm (12-hour hours when present), "/" and ":"
// as the system separators, and text in single or double quotes as it is.
std::string FormatDateTime(std::string_view format, TDateTime value);

// --- Date parts ---------------------------------------------------------------------

int IsoDayOfWeek(TDateTime d);               // Monday 1 .. Sunday 7
int DayOfYearNumber(TDateTime d);            // 1 for 1 January
TDateTime IsoWeekOneStart(int year);         // the Monday of the week holding 4 January
int IsoWeekNumber(TDateTime d);

// Parts of a 64-bit millisecond interval, each after the larger units:
// years of 365 days, days, hours, minutes, seconds, milliseconds.
std::int64_t YearsFromMSecs(std::int64_t n);
std::int64_t DaysFromMSecs(std::int64_t n);
std::int64_t HoursFromMSecs(std::int64_t n);
std::int64_t MinsFromMSecs(std::int64_t n);
std::int64_t SecsFromMSecs(std::int64_t n);
std::int64_t MSecsFromMSecs(std::int64_t n);

}  // namespace kdb
