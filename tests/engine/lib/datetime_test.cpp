/*
 * Pins the conversions between calendar values, SQL text, regional text, import and export
 * formats, and the binary forms kept in records. Expected values are built with DT and compared
 * exactly, while refused input goes through ExpectConvertError, which checks the full message.
 * Stored forms are compared as plain numbers: a day number, milliseconds of the day, or day number
 * times 86400000 plus those milliseconds. Two pieces of state are shared between tests, the clock
 * behind two-digit years and the system format settings, so a test that changes one has to put it
 * back before it ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/lib/kdb_datetime.h"

namespace {

using kdb::EConvertError;
using kdb::EncodeDate;
using kdb::EncodeTime;
using kdb::TDateTime;

// Parts left out give midnight. The day and the time are encoded separately and joined by
// ComposeDateTime instead of being added here, because dates before 1899-12-30 need the two kept
// apart.
TDateTime DT(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return kdb::ComposeDateTime(EncodeDate(y, mo, d), EncodeTime(h, mi, s, ms));
}

// Expects `f` to raise EConvertError with exactly `message`.
template <typename F>
void ExpectConvertError(F f, const std::string& message) {
  // Only EConvertError is caught. An exception of another type leaves this helper and fails the
  // calling test, so a wrong error type can't pass for the expected one.
  try {
    f();
    // Reached when f returns normally. Without it, a conversion that accepts bad text would pass
    // unnoticed.
    ADD_FAILURE() << "no error, expected: " << message;
  } catch (const EConvertError& e) {
    // The whole text is compared, so the quoted input and the kind of value named in the message
    // both count as behaviour callers can see.
    EXPECT_EQ(std::string(e.what()), message);
  }
}

// Fixes the clock for the two-digit-year window and puts it back afterwards.
class FixedClock {
 public:
  explicit FixedClock(TDateTime now) {
    // Captures by value, since the function is called long after the constructor's parameter is
    // gone. The clock stands still: repeated calls give the same moment.
    kdb::SetClock([now] { return now; });
  }
  // Goes back to the system clock, not to a clock set earlier, so two of these objects must not be
  // nested. Running in the destructor restores the clock even when an ASSERT or an exception
  // leaves the test early.
  ~FixedClock() { kdb::SetClock(nullptr); }
};

// --- Calendar and stored forms ----------------------------------------------------

TEST(DateTimeStoredForms, DayNumbersCountFromTheFirstOfJanuaryOfYearOne) {
  struct Case {
    int y, m, d;
    // Day 1 is 0001-01-01, and 1899-12-30 is day 693594. That second number returns further down
    // as the stored form of a date that could not be read.
    std::int32_t day_number;
  } cases[] = {
      {1, 1, 1, 1}, {1899, 12, 30, 693594}, {2000, 1, 1, 730120}, {1970, 1, 1, 719163},
      {2000, 2, 29, 730179}, {9999, 12, 31, 3652059}, {1600, 3, 1, 584083},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.day_number);
    const TDateTime v = EncodeDate(c.y, c.m, c.d);
    EXPECT_EQ(kdb::DateTimeToStoredDate(v), c.day_number);
    EXPECT_EQ(kdb::StoredDateToDateTime(c.day_number), v);
    int y, m, d;
    kdb::DecodeDate(v, y, m, d);
    // Packs the three parts into one number, 2000-02-29 becoming 20000229, so that a single check
    // covers them and a failure prints a readable date.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
  }
}

// Four hundred years are one full cycle of the Gregorian leap rule. This range holds 1900, which
// is no leap year, and 2000, which is one, and it crosses 1899-12-30, where the sign of the day
// count changes.
TEST(DateTimeStoredForms, EveryDayOfFourHundredYearsDecodesToWhatEncodedIt) {
  for (int y = 1800; y < 2200; ++y)
    for (int m = 1; m <= 12; ++m)
      for (int d = 1; d <= kdb::DaysInMonth(y, m); ++d) {
        int yy, mm, dd;
        kdb::DecodeDate(EncodeDate(y, m, d), yy, mm, dd);
        // ASSERT stops at the first wrong day; a broken calendar rule would otherwise report
        // thousands of failures.
        ASSERT_EQ(yy * 10000 + mm * 100 + dd, y * 10000 + m * 100 + d);
      }
}

TEST(DateTimeStoredForms, TimestampsAreDayNumberTimesMillisecondsPerDayPlusTime) {
  EXPECT_EQ(kdb::DateTimeToStoredTimestamp(DT(1, 1, 1)), 86400000.0);
  // Traced: day 730120 times 86400000 is 63082368000000, and noon adds 43200000. Day numbers start
  // at 1, so even the first midnight of year one is 86400000 and not 0.
  EXPECT_EQ(kdb::DateTimeToStoredTimestamp(DT(2000, 1, 1, 12)), 63082411200000.0);
  EXPECT_EQ(kdb::DateTimeToStoredTime(EncodeTime(23, 59, 59, 999)), 86399999);
  // before 1899-12-30 the day and the time stay apart
  const TDateTime early = DT(1800, 1, 1, 6);
  int h, mi, s, ms;
  // Six in the morning must come back as 6, not 18. Treating a negative value as one plain number
  // would count the time backwards from the day.
  kdb::DecodeTime(early, h, mi, s, ms);
  EXPECT_EQ(h, 6);
  EXPECT_EQ(kdb::DateToSQLText(early), "1800-01-01");
  // The values lie on both sides of 1899-12-30 and at both ends of the range. The largest
  // timestamp is about 3.2e14, well below 2^53, so a double holds each whole millisecond and exact
  // comparison is right.
  for (TDateTime v : {early, DT(2024, 3, 5, 10, 15, 20, 5), DT(1, 1, 1, 0, 0, 0, 1), DT(9999, 12, 31, 23, 59, 59, 999)}) {
    const double ts = kdb::DateTimeToStoredTimestamp(v);
    EXPECT_EQ(kdb::DateTimeToStoredTimestamp(kdb::StoredTimestampToDateTime(ts)), ts);
  }
}

TEST(DateTimeCalendar, LeapYearsAndInvalidDaysAreRefused) {
  TDateTime v;
  EXPECT_TRUE(kdb::TryEncodeDate(2024, 2, 29, v));
  EXPECT_TRUE(kdb::TryEncodeDate(2000, 2, 29, v));
  // 1900 divides by 100 but not by 400, so it has no 29 February, unlike 2000 above.
  EXPECT_FALSE(kdb::TryEncodeDate(1900, 2, 29, v));
  EXPECT_FALSE(kdb::TryEncodeDate(2023, 2, 29, v));
  EXPECT_FALSE(kdb::TryEncodeDate(2024, 4, 31, v));
  // Years run from 1 to 9999; the values just outside on both sides are refused.
  EXPECT_FALSE(kdb::TryEncodeDate(0, 1, 1, v));
  EXPECT_FALSE(kdb::TryEncodeDate(10000, 1, 1, v));
  EXPECT_FALSE(kdb::TryEncodeTime(24, 0, 0, 0, v));
  EXPECT_FALSE(kdb::TryEncodeTime(0, 0, 0, 1000, v));
  // The Try form reports failure by its result, while EncodeDate raises, with one fixed message
  // that doesn't name the bad part.
  ExpectConvertError([] { EncodeDate(2024, 13, 1); }, "Invalid argument to date encode");
}

// --- Engine text forms ---------------------------------------------------------------

TEST(DateTimeSQLText, DatesAreWrittenYearMonthDayWithThePaddedYear) {
  EXPECT_EQ(kdb::DateToSQLText(DT(2024, 3, 5)), "2024-03-05");
  EXPECT_EQ(kdb::DateToSQLText(DT(99, 2, 1)), "0099-02-01");
  EXPECT_EQ(kdb::DateToSQLText(DT(1, 1, 1)), "0001-01-01");
  EXPECT_EQ(kdb::DateToSQLText(DT(9999, 12, 31, 23, 59, 59, 999)), "9999-12-31");
}

// The digits after the point are a count of milliseconds and not a decimal fraction: 5 ms is
// written ".5" and 250 ms ".250". They follow the seconds, so when the seconds are 0 both are
// dropped and 10:00:00.500 becomes "10:00".
TEST(DateTimeSQLText, TimesDropZeroSecondsAndWriteMillisecondsUnpadded) {
  struct Case {
    TDateTime time;
    bool use24;
    const char* text;
  } cases[] = {
      {EncodeTime(13, 5, 0, 0), false, "01:05 PM"},
      {EncodeTime(13, 5, 0, 0), true, "13:05"},
      {EncodeTime(0, 30, 7, 250), true, "00:30:07.250"},
      {EncodeTime(10, 0, 5, 5), true, "10:00:05.5"},
      {EncodeTime(10, 0, 0, 500), true, "10:00"},
      {EncodeTime(0, 10, 0, 0), false, "12:10 AM"},
      {EncodeTime(12, 0, 0, 0), false, "12:00 PM"},
      {EncodeTime(11, 59, 59, 0), false, "11:59:59 AM"},
      {EncodeTime(23, 59, 59, 999), true, "23:59:59.999"},
  };
  for (const auto& c : cases) EXPECT_EQ(kdb::TimeToSQLText(c.time, c.use24), c.text);
  EXPECT_EQ(kdb::DateTimeToSQLText(DT(2024, 3, 5, 13, 5), true), "2024-03-05 13:05");
}

// Reading mirrors the writer: ".5" means 5 ms. 12 AM is hour 0 and 12 PM stays 12. The mark may
// stand before or after the time and in either case, and blanks around the text are ignored.
TEST(DateTimeSQLText, TimesAreReadWithOptionalSecondsMillisecondsAndAmPm) {
  struct Case {
    const char* text;
    int h, m, s, ms;
  } cases[] = {
      {"12:30 AM", 0, 30, 0, 0}, {"12:30 PM", 12, 30, 0, 0}, {"1:30 pm", 13, 30, 0, 0},
      {"10:15:20.5", 10, 15, 20, 5}, {"00:30:07.250", 0, 30, 7, 250}, {"  9:05  ", 9, 5, 0, 0},
      {"11:59:59 AM", 11, 59, 59, 0}, {"23:59:59.999", 23, 59, 59, 999}, {"PM 3:00", 15, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Compares milliseconds of the day. For "10:15:20.5" that is ((10 * 60 + 15) * 60 + 20) * 1000
    // + 5 = 36920005.
    EXPECT_EQ(kdb::DateTimeToStoredTime(kdb::SQLTextToTime(c.text)), ((c.h * 60 + c.m) * 60 + c.s) * 1000 + c.ms);
  }
}

TEST(DateTimeSQLText, TimesThatAreNotTimesRaiseTheTimeError) {
  // Covers a missing separator, parts one past their limit, parts left empty after a separator,
  // milliseconds without seconds, and an hour above 12 combined with PM. The error quotes the
  // input unchanged, even when it is empty.
  for (const char* bad : {"1030", "24:00", "10:60", "10:15:60", "10:15:20.1000", "13:00 PM", "", "ab:cd", "10:", "10:15:",
                          "10:15:20.", "10:15.5", "-1:30", "10:15 XM"})
    ExpectConvertError([&] { kdb::SQLTextToTime(bad); }, std::string("'") + bad + "' is not a valid time");
}

TEST(DateTimeSQLText, DatesAreReadYearMonthDayAndMustExist) {
  EXPECT_EQ(kdb::SQLTextToDate("2024-03-05"), DT(2024, 3, 5));
  EXPECT_EQ(kdb::SQLTextToDate("2024-2-29"), DT(2024, 2, 29));
  EXPECT_EQ(kdb::SQLTextToDate("0001-01-01"), DT(1, 1, 1));
  EXPECT_EQ(kdb::SQLTextToDate("9999-12-31"), DT(9999, 12, 31));
  // Dates are stricter than times: a trailing blank is refused here, though times accept one. The
  // month and day may have a single digit, but the separator must be "-".
  for (const char* bad : {"2023-02-29", "1900-02-29", "2024-04-31", "2024-00-10", "2024-13-01", "0000-01-01",
                          "10000-01-01", "20240305", "2024-03", "2024/03/05", "2024-03-05 ", ""})
    ExpectConvertError([&] { kdb::SQLTextToDate(bad); }, std::string("'") + bad + "' is not a valid date");
}

TEST(DateTimeSQLText, DateTimesTakeDateAndTimeOrEitherAlone) {
  EXPECT_EQ(kdb::SQLTextToDateTime("2024-03-05 10:15"), DT(2024, 3, 5, 10, 15));
  EXPECT_EQ(kdb::SQLTextToDateTime("2024-03-05 01:05:30.25 PM"), DT(2024, 3, 5, 13, 5, 30, 25));
  EXPECT_EQ(kdb::SQLTextToDateTime("10:15"), EncodeTime(10, 15, 0, 0));  // on 1899-12-30
  EXPECT_EQ(kdb::SQLTextToDateTime("2024-03-05"), DT(2024, 3, 5));
  EXPECT_EQ(kdb::SQLTextToDateTime("1800-01-01 06:00"), DT(1800, 1, 1, 6));
  // A lone time is accepted without an AM or PM mark but refused with one, although SQLTextToTime
  // reads "10:15 AM". A bad part makes the error name the whole text as a date and time, not just
  // that part.
  for (const char* bad : {"2024-13-01", "2024-03-05 25:00", "2024-02-30 10:00", "10:15 AM", "now"})
    ExpectConvertError([&] { kdb::SQLTextToDateTime(bad); }, std::string("'") + bad + "' is not a valid date and time");
}

TEST(DateTimeSQLText, TextWrittenReadsBackToTheSameValue) {
  // The samples with milliseconds also have nonzero seconds, because the writer drops milliseconds
  // after zero seconds and such a value could not come back whole.
  for (TDateTime v : {DT(1, 1, 1), DT(2024, 2, 29, 0, 0, 1, 1), DT(9999, 12, 31, 23, 59, 59, 999),
                      DT(1899, 12, 29, 12, 0, 30), DT(2026, 12, 14, 7, 8, 9, 10)})
    for (bool use24 : {true, false}) {
      const std::string text = kdb::DateTimeToSQLText(v, use24);
      SCOPED_TRACE(text);
      EXPECT_EQ(kdb::DateTimeToStoredTimestamp(kdb::SQLTextToDateTime(text)), kdb::DateTimeToStoredTimestamp(v));
    }
}

TEST(DateTimeSQLText, ValidityChecksFollowTheConversions) {
  EXPECT_TRUE(kdb::IsValidSQLDate("2024-02-29"));
  EXPECT_FALSE(kdb::IsValidSQLDate("2023-02-29"));
  EXPECT_TRUE(kdb::IsValidSQLTime("08:00"));
  EXPECT_FALSE(kdb::IsValidSQLTime("0800"));
  EXPECT_TRUE(kdb::IsValidSQLDateTime("2024-02-29 08:00:00.5"));
  EXPECT_FALSE(kdb::IsValidSQLDateTime("2024-02-29T08:00"));
}

TEST(DateTimeRegionalText, TheShortDateFormatAndTimeSeparatorOfTheSystemAreUsed) {
  kdb::FormatSettings& fs = kdb::SystemFormatSettings();
  // fs refers to the live settings that the conversions read, so this has to be a copy; a second
  // reference would change along with fs and leave nothing to restore.
  const kdb::FormatSettings saved = fs;
  EXPECT_TRUE(kdb::IsValidDateText("3/5/2024"));
  // The default format puts the month first, so this is 5 March. After the switch to "dd/MM/yyyy"
  // the same day is written with the 5 in front.
  EXPECT_EQ(kdb::TextToDate("3/5/2024"), DT(2024, 3, 5));
  EXPECT_FALSE(kdb::IsValidDateText("2024-03-05"));
  EXPECT_TRUE(kdb::IsValidTimeText("1:30:15 PM"));
  EXPECT_EQ(kdb::TextToDateTime("3/5/2024 1:30 PM"), DT(2024, 3, 5, 13, 30));
  fs.ShortDateFormat = "dd/MM/yyyy";
  // The format still contains "/", yet the text parsed next uses ".". The slash in a format stands
  // for DateSeparator, whatever that is set to.
  fs.DateSeparator = '.';
  fs.TimeSeparator = '.';
  EXPECT_EQ(kdb::TextToDate("05.03.2024"), DT(2024, 3, 5));
  EXPECT_TRUE(kdb::IsValidTimeText("13.30"));
  EXPECT_FALSE(kdb::IsValidDateTimeText("05.03.2024 25.00"));
  // Later tests expect the default settings, for example the "c" format giving "3/5/2024 9:07:03
  // AM".
  fs = saved;
}

// --- Stored forms from text ---------------------------------------------------------------

TEST(DateTimeLiterals, TextInTheBufferBecomesTheStoredFormOrTheFormOfZero) {
  char buf[513];
  // memcpy reads the number without assuming that a char buffer is aligned for it, or breaking the
  // aliasing rules.
  auto load32 = [&] { std::int32_t v; std::memcpy(&v, buf, 4); return v; };
  auto load64 = [&] { double v; std::memcpy(&v, buf, 8); return v; };

  std::strcpy(buf, "2000-01-01");
  // The conversion works in place: the text is the input, and the binary value overwrites it from
  // the first byte. Type 2 leaves a 32-bit day number, 10 leaves 32-bit milliseconds and 11 a
  // double.
  EXPECT_TRUE(kdb::ParseDateTimeLiteral(buf, sizeof buf, 2));
  EXPECT_EQ(load32(), 730120);
  std::strcpy(buf, "12:00:00.001");
  EXPECT_TRUE(kdb::ParseDateTimeLiteral(buf, sizeof buf, 10));
  EXPECT_EQ(load32(), 43200001);
  std::strcpy(buf, "2000-01-01 12:00");
  EXPECT_TRUE(kdb::ParseDateTimeLiteral(buf, sizeof buf, 11));
  EXPECT_EQ(load64(), 63082411200000.0);

  // A failed conversion still writes a value, so the buffer never keeps half-read text. It is the
  // stored form of 1899-12-30 at midnight: 693594 for a date, 0 for a time, and their combination
  // for a timestamp.
  std::strcpy(buf, "2000-02-30");
  EXPECT_FALSE(kdb::ParseDateTimeLiteral(buf, sizeof buf, 2));
  EXPECT_EQ(load32(), 693594);
  std::strcpy(buf, "noon");
  EXPECT_FALSE(kdb::ParseDateTimeLiteral(buf, sizeof buf, 10));
  EXPECT_EQ(load32(), 0);
  std::strcpy(buf, "x");
  EXPECT_FALSE(kdb::ParseDateTimeLiteral(buf, sizeof buf, 11));
  // The factor is written as a double because the product, about 5.99e13, would overflow int
  // arithmetic.
  EXPECT_EQ(load64(), 693594.0 * 86400000);

  std::strcpy(buf, "not touched");
  // For this type there is nothing to convert, so the call succeeds and leaves the text as it was.
  EXPECT_TRUE(kdb::ParseDateTimeLiteral(buf, sizeof buf, 6));
  EXPECT_STREQ(buf, "not touched");
}

// --- Import and export with caller formats -----------------------------------------------

TEST(DateTimeImport, TwoDigitYearsFallInTheWindowEndingFortyNineYearsAhead) {
  // With the year fixed at 2026 the window ends at 2026 + 49 = 2075 and starts at 1976. So 75
  // reads as 2075 and 76 as 1976; without a fixed clock these answers would change every year.
  const FixedClock clock(DT(2026, 6, 1));
  struct Case {
    const char* text;
    const char* format;
    int y, m, d;
  } cases[] = {
      {"05/03/24", "dd/mm/yy", 2024, 3, 5},   {"05/03/80", "dd/mm/yy", 1980, 3, 5},
      {"05/03/75", "dd/mm/yy", 2075, 3, 5},   {"05/03/76", "dd/mm/yy", 1976, 3, 5},
      {"05/03/00", "dd/mm/yy", 2000, 3, 5},   {"2024-03-05", "yyyy-mm-dd", 2024, 3, 5},
      {"3.5.2024", "m.d.yyyy", 2024, 3, 5},   {"29/02/2024", "DD/MM/YYYY", 2024, 2, 29},
      {"0001-01-01", "yyyy-mm-dd", 1, 1, 1}, {"9999-12-31", "yyyy-mm-dd", 9999, 12, 31},
      {"5/3/24", "d / m / y", 2024, 3, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(kdb::ParseImportDate(c.text, c.format), DT(c.y, c.m, c.d));
  }
}

TEST(DateTimeImport, TheWindowMovesWithTheCurrentYear) {
  // From 2070 the window is 2020 to 2119, which moves the break to between 19 and 20.
  const FixedClock clock(DT(2070, 1, 1));
  EXPECT_EQ(kdb::ParseImportDate("05/03/75", "dd/mm/yy"), DT(2075, 3, 5));
  EXPECT_EQ(kdb::ParseImportDate("05/03/19", "dd/mm/yy"), DT(2119, 3, 5));
  EXPECT_EQ(kdb::ParseImportDate("05/03/20", "dd/mm/yy"), DT(2020, 3, 5));
}

TEST(DateTimeImport, DatesThatDoNotFitTheFormatRaiseTheDateError) {
  const FixedClock clock(DT(2026, 6, 1));
  struct Case {
    const char* text;
    const char* format;
  } cases[] = {{"20240305", "yyyymmdd"}, {"2024-03-05", "yyyymmdd"}, {"29/02/2023", "dd/mm/yyyy"},
               {"31/04/2024", "dd/mm/yyyy"}, {"05-03-24", "dd/mm/yy"}, {"", "dd/mm/yy"}, {"05/03", "dd/mm/yy"}};
  for (const auto& c : cases)
    ExpectConvertError([&] { kdb::ParseImportDate(c.text, c.format); },
                       std::string("'") + c.text + "' is not a valid date");
}

TEST(DateTimeImport, TimesFollowTheFieldOrderAndTwelveHourMarks) {
  struct Case {
    const char* text;
    const char* format;
    int h, m, s, ms;
  } cases[] = {
      {"1:30 PM", "hh:mm AM/PM", 13, 30, 0, 0}, {"12:05 am", "hh:mm am/pm", 0, 5, 0, 0},
      {"12:05 PM", "hh:mm AMPM", 12, 5, 0, 0},  {"13:45:10", "hh:mm:ss", 13, 45, 10, 0},
      {"13:45:10.250", "hh:mm:ss.zzz", 13, 45, 10, 250}, {"13:45:10.250", "hh:mm:ss:zzz", 13, 45, 10, 250},
      {"13.45", "hh.mm", 13, 45, 0, 0}, {"1:30", "hh:mm AM/PM", 1, 30, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(kdb::DateTimeToStoredTime(kdb::ParseImportTime(c.text, c.format)),
              ((c.h * 60 + c.m) * 60 + c.s) * 1000 + c.ms);
  }
  for (const char* bad : {"25:00", "1:30 PM", "13:3x"})
    ExpectConvertError([&] { kdb::ParseImportTime(bad, "hh:mm"); }, std::string("'") + bad + "' is not a valid time");
}

TEST(DateTimeImport, TimestampsNeedBothPartsAndBothFormats) {
  const FixedClock clock(DT(2026, 6, 1));
  EXPECT_EQ(kdb::ParseImportTimestamp("05/03/24 1:30 PM", "dd/mm/yy", "hh:mm AM/PM"), DT(2024, 3, 5, 13, 30));
  ExpectConvertError([] { kdb::ParseImportTimestamp("05/03/24", "dd/mm/yy", "hh:mm"); },
                     "'05/03/24' is not a valid date and time");
  ExpectConvertError([] { kdb::ParseImportTimestamp("05/03/24 10:00", "dd/mm/yy", ""); },
                     "'05/03/24 10:00' is not a valid date and time");
  // Checks just the error type. Read day first, "05/13/24" has month 13.
  EXPECT_THROW(kdb::ParseImportTimestamp("05/13/24 10:00", "dd/mm/yy", "hh:mm"), EConvertError);
}

TEST(DateTimeImport, BuffersGetTheStoredFormOrZeroWithFalse) {
  const FixedClock clock(DT(2026, 6, 1));
  char buf[513];
  std::strcpy(buf, "01/01/00 12:00");
  EXPECT_TRUE(kdb::ParseImportDateTime(buf, sizeof buf, 11, "dd/mm/yy", "hh:mm"));
  double ts;
  std::memcpy(&ts, buf, 8);
  EXPECT_EQ(ts, 63082411200000.0);
  // The time format is passed but plays no part for a date. The failure value is the same 693594
  // that ParseDateTimeLiteral leaves.
  std::strcpy(buf, "31/02/24");
  EXPECT_FALSE(kdb::ParseImportDateTime(buf, sizeof buf, 2, "dd/mm/yy", "hh:mm"));
  std::int32_t day;
  std::memcpy(&day, buf, 4);
  EXPECT_EQ(day, 693594);
}

TEST(DateTimeExport, StoredValuesAreWrittenWithTheFormattingLetters) {
  char buf[64];
  // The buffer is input and output at once: each export replaces the stored value by text, so a
  // value has to be put in again before the next call.
  auto put32 = [&](std::int32_t v) { std::memcpy(buf, &v, 4); };
  put32(730120 + 64);  // 2000-03-05
  EXPECT_TRUE(kdb::FormatExportDateTime(buf, sizeof buf, 2, "dd/mm/yyyy", "hh:nn"));
  EXPECT_STREQ(buf, "05/03/2000");
  // 13:05:07.008 as milliseconds, 47107008. The am/pm in the format turns hour 13 into 01, and its
  // lower case carries over to the output.
  put32(13 * 3600000 + 5 * 60000 + 7 * 1000 + 8);
  EXPECT_TRUE(kdb::FormatExportDateTime(buf, sizeof buf, 10, "", "hh:mm:ss.zzz am/pm"));
  EXPECT_STREQ(buf, "01:05:07.008 pm");
  const double ts = 63082411200000.0;
  std::memcpy(buf, &ts, 8);
  EXPECT_TRUE(kdb::FormatExportDateTime(buf, sizeof buf, 11, "yyyy-mm-dd", "h:nn AMPM"));
  EXPECT_STREQ(buf, "2000-01-01 12:00 PM");

  put32(0);  // no day 0
  EXPECT_FALSE(kdb::FormatExportDateTime(buf, sizeof buf, 2, "dd/mm/yyyy", ""));
  EXPECT_STREQ(buf, "");
  put32(730120);
  // The text would be "Saturday 1 January 2000", 23 characters and a terminator, against a size of
  // 8. The result is an empty string, not a shortened date.
  EXPECT_FALSE(kdb::FormatExportDateTime(buf, 8, 2, "dddd d mmmm yyyy", ""));  // does not fit
  EXPECT_STREQ(buf, "");
}

TEST(DateTimeExport, FormatDateTimeKnowsNamesQuotesAndSeparators) {
  const TDateTime v = DT(2024, 3, 5, 9, 7, 3, 45);
  struct Case {
    const char* format;
    // "m" and "mm" depend on their place: after an hour they are minutes, otherwise the month.
    // Quoted text is copied without its quotes.
    const char* text;
  } cases[] = {
      {"dddd, mmmm d, yyyy", "Tuesday, March 5, 2024"}, {"ddd mmm yy", "Tue Mar 24"},
      {"h:m:s.z", "9:7:3.45"}, {"hh:mm", "09:07"}, {"'at' hh \"h\"", "at 09 h"},
      {"c", "3/5/2024 9:07:03 AM"}, {"yyyy/mm/dd", "2024/03/05"}, {"h a/p", "9 a"}, {"t", "9:07 AM"},
  };
  for (const auto& c : cases) EXPECT_EQ(kdb::FormatDateTime(c.format, v), c.text) << c.format;
}

// --- Date parts --------------------------------------------------------------------------

TEST(DateParts, IsoWeeksBelongToTheYearOfTheirThursday) {
  struct Case {
    int y, m, d, week, dow;
  } cases[] = {
      {2021, 1, 1, 53, 5}, {2021, 1, 4, 1, 1}, {2024, 12, 31, 1, 2}, {2024, 12, 29, 52, 7},
      {2020, 12, 31, 53, 4}, {2026, 1, 1, 1, 4}, {2027, 1, 3, 53, 7}, {1, 1, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
    // The hour is there to show that the time of day doesn't move the week.
    EXPECT_EQ(kdb::IsoWeekNumber(DT(c.y, c.m, c.d, 15)), c.week);
    EXPECT_EQ(kdb::IsoDayOfWeek(DT(c.y, c.m, c.d)), c.dow);
  }
  EXPECT_EQ(kdb::IsoWeekOneStart(2021), DT(2021, 1, 4));
  // Week one can start in the year before: the Monday of the week holding 2 January 2020, a
  // Thursday, is 30 December 2019.
  EXPECT_EQ(kdb::IsoWeekOneStart(2020), DT(2019, 12, 30));
  EXPECT_EQ(kdb::DayOfYearNumber(DT(2024, 1, 1)), 1);
  EXPECT_EQ(kdb::DayOfYearNumber(DT(2024, 12, 31)), 366);
  EXPECT_EQ(kdb::DayOfYearNumber(DT(2023, 12, 31, 23)), 365);
}

TEST(DateParts, MillisecondIntervalsSplitIntoYearsDaysAndSmallerUnits) {
  // A year here is a flat 365 days, 365 * 86400000 ms, with no leap days. Each function returns
  // what is left after the larger units are taken out, so the days of exactly one year are 0.
  EXPECT_EQ(kdb::YearsFromMSecs(31536000000LL), 1);
  EXPECT_EQ(kdb::DaysFromMSecs(31536000000LL), 0);
  // One of each unit below the year: 86400000 + 3600000 + 60000 + 1000 + 1.
  const std::int64_t n = 90061001;
  EXPECT_EQ(kdb::YearsFromMSecs(n), 0);
  EXPECT_EQ(kdb::DaysFromMSecs(n), 1);
  EXPECT_EQ(kdb::HoursFromMSecs(n), 1);
  EXPECT_EQ(kdb::MinsFromMSecs(n), 1);
  EXPECT_EQ(kdb::SecsFromMSecs(n), 1);
  EXPECT_EQ(kdb::MSecsFromMSecs(n), 1);
  // Every unit below the year is at its highest value, so one more millisecond would carry through
  // to 4 years. The LL suffixes keep the large products out of int.
  const std::int64_t big = 3 * 31536000000LL + 364 * 86400000LL + 23 * 3600000LL + 59 * 60000 + 59 * 1000 + 999;
  EXPECT_EQ(kdb::YearsFromMSecs(big), 3);
  EXPECT_EQ(kdb::DaysFromMSecs(big), 364);
  EXPECT_EQ(kdb::HoursFromMSecs(big), 23);
  EXPECT_EQ(kdb::MSecsFromMSecs(big), 999);
}

TEST(DateTimeClock, TheInjectedClockIsUsedAndTheSystemClockComesBack) {
  {
    // The inner block ends the clock's life before the checks below, which need the system clock
    // back.
    const FixedClock clock(DT(2031, 7, 4, 8));
    EXPECT_EQ(kdb::CurrentYear(), 2031);
    EXPECT_EQ(kdb::Now(), DT(2031, 7, 4, 8));
  }
  EXPECT_GE(kdb::CurrentYear(), 2024);
  EXPECT_NE(kdb::CurrentYear(), 2031);
}

}  // namespace
