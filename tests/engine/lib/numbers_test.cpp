/*
 * Checks the conversions between text and booleans, floats, integers and currency, along with
 * rounding, currency arithmetic, the packed decimal record and the in-place import and export of
 * numbers. Most tests run a table of inputs with expected results, and refused texts go through
 * one helper that compares the whole error message. Currency values are written as text and read
 * by C, so the expected amounts are exact and not subject to binary fractions. The system decimal
 * separator is state shared by the whole process: tests that need a comma set it through a scoped
 * object, and the others count on it not being a comma.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/lib/kdb_currency.h"
#include "engine/lib/kdb_numbers.h"

namespace {

using kdb::Currency;
using kdb::EConvertError;

// Reads with the point even while a test has set the system separator to a comma, so expected
// values can be written the same way everywhere.
Currency C(const char* text) { return kdb::SQLTextToCurrency(text); }

// Fails when nothing is thrown or when the message differs by a single character. The failures are
// non-fatal, so a loop over bad texts goes on to the next one; an exception of another type is not
// caught here and ends the test.
template <typename F>
void ExpectNumberConvertError(F f, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "no error, expected: " << message;
  } catch (const EConvertError& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

// Sets the system decimal separator for one test and puts it back.
class SystemSeparator {
 public:
  // The old separator is saved in the initializer, before the body overwrites it. The object needs
  // a name where it is used: an unnamed temporary would restore the separator at the end of its
  // own statement.
  explicit SystemSeparator(char c) : saved_(kdb::SystemFormatSettings().DecimalSeparator) {
    kdb::SystemFormatSettings().DecimalSeparator = c;
  }
  // Runs on every way out of the scope, including an exception, so a failing test does not pass
  // its separator on to the next.
  ~SystemSeparator() { kdb::SystemFormatSettings().DecimalSeparator = saved_; }

 private:
  char saved_;
};

// --- Booleans ---------------------------------------------------------------------------

TEST(NumbersBoolean, TextFormsAndTheSixteenBitForm) {
  EXPECT_EQ(kdb::BooleanToSQLText(true), "True");
  EXPECT_EQ(kdb::BooleanToSQLText(false), "False");
  for (const char* t : {"true", "TRUE", "True", "tRuE"}) EXPECT_TRUE(kdb::SQLTextToBoolean(t)) << t;
  EXPECT_FALSE(kdb::SQLTextToBoolean("fAlSe"));
  // The leading blank in " true" is enough to refuse it: boolean texts are not trimmed, unlike the
  // float texts below.
  for (const char* bad : {"yes", "1", " true", ""})
    ExpectNumberConvertError([&] { kdb::SQLTextToBoolean(bad); }, std::string("'") + bad + "' is not a valid boolean");
  EXPECT_TRUE(kdb::IsValidBooleanText("FALSE"));
  EXPECT_FALSE(kdb::IsValidBooleanText("no"));
  EXPECT_EQ(kdb::NormalizeBoolean(0), 0);
  EXPECT_EQ(kdb::NormalizeBoolean(1), 1);
  EXPECT_EQ(kdb::NormalizeBoolean(5), 1);
  EXPECT_EQ(kdb::NormalizeBoolean(0xFFFF), 1);
}

// --- Floats ------------------------------------------------------------------------------

TEST(NumbersFloatText, GeneralFormHasFifteenDigitsAndScientificOnlyAtTheEnds) {
  // Fifteen digits hide binary noise: 0.1 + 0.2 is 0.30000000000000004 as a double but prints as
  // 0.3. The rows also mark where the form changes: 999999999999999 has fifteen digits and stays
  // plain, 1e15 would need sixteen and turns scientific, and 0.0001 stays plain while 0.00001
  // becomes 1E-5.
  struct Case {
    double x;
    const char* text;
  } cases[] = {
      {0, "0"}, {1.5, "1.5"}, {-2.25, "-2.25"}, {100, "100"}, {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"}, {2.0 / 3, "0.666666666666667"}, {1e14, "100000000000000"},
      {999999999999999, "999999999999999"}, {1e15, "1E15"}, {123456789012345678.0, "1.23456789012346E17"},
      {0.0001, "0.0001"}, {0.00012345, "0.00012345"}, {0.00001, "1E-5"}, {-1.5e-7, "-1.5E-7"},
      {1e300, "1E300"}, {12345.678, "12345.678"},
  };
  for (const auto& c : cases) EXPECT_EQ(kdb::FloatToSQLText(c.x), c.text);
}

TEST(NumbersFloatText, EngineFormsUseThePointWhateverTheSystemSeparator) {
  const SystemSeparator comma(',');
  EXPECT_EQ(kdb::FloatToSQLText(1.5), "1.5");
  EXPECT_EQ(kdb::FloatToText(1.5), "1,5");
  EXPECT_EQ(kdb::SQLTextToFloat("1.5"), 1.5);
  EXPECT_EQ(kdb::SQLTextToFloat("1,5"), 1.5);  // the system form reads as well
  EXPECT_EQ(kdb::CurrencyToSQLText(C("1.25")), "1.25");
  EXPECT_EQ(kdb::CurrencyToText(C("1.25")), "1,25");
  EXPECT_EQ(kdb::SQLTextToCurrency("-3.5"), C("-3,5"));
  // TextToFloat takes the system separator alone, so with the comma set "2,5" reads and "2.5" is
  // refused, where SQLTextToFloat took both.
  EXPECT_EQ(kdb::TextToFloat("2,5"), 2.5);
  EXPECT_THROW(kdb::TextToFloat("2.5"), EConvertError);
}

TEST(NumbersFloatText, ReadingAcceptsSignsBlanksAndExponents) {
  // An exponent too small for a double gives zero, as in "1e-400", whereas "1e400" in the list
  // below is an error. The "-0" row compares equal to 0 whatever its sign, so it shows only that
  // the text is accepted.
  struct Case {
    const char* text;
    double x;
  } cases[] = {
      {"1.5", 1.5}, {" -2.25 ", -2.25}, {"+7", 7}, {".5", 0.5}, {"5.", 5}, {"1e3", 1000},
      {"1.5E-7", 1.5e-7}, {"-0", 0}, {"1e-400", 0}, {"0.1", 0.1}, {"123456789012345678", 123456789012345678.0},
  };
  for (const auto& c : cases) EXPECT_EQ(kdb::SQLTextToFloat(c.text), c.x) << c.text;
  // "1,5" is refused here because the system separator is not a comma in this test; with a comma
  // set the same text reads as 1.5.
  for (const char* bad : {"", " ", "abc", "1.2.3", "1e", "1e+", "--1", "1,5", "1 5", "1e400", "0x10", "NAN", "."})
    ExpectNumberConvertError([&] { kdb::SQLTextToFloat(bad); },
                       std::string("'") + bad + "' is not a valid floating point value");
  EXPECT_TRUE(kdb::IsValidFloat("3.25"));
  EXPECT_FALSE(kdb::IsValidFloat("3,25"));
}

TEST(NumbersFloatText, WrittenFloatsReadBackToFifteenDigits) {
  // Rounding to fifteen significant digits changes a value by at most 5 parts in 10^15, so a
  // relative tolerance of 1e-14 leaves room for that and for the reading.
  for (double x : {1.0 / 7, -123.456, 9.87654321e-20, 6.02214076e23, 0.5, 1234567.125})
    EXPECT_NEAR(kdb::SQLTextToFloat(kdb::FloatToSQLText(x)), x, std::fabs(x) * 1e-14) << x;
}

// --- Integers ------------------------------------------------------------------------------

TEST(NumbersIntegers, DecimalTextWithinEachTypesRange) {
  // Leading blanks are skipped, but "12 " in the list below shows that a trailing blank is
  // refused.
  EXPECT_EQ(kdb::TextToInt("  -12"), -12);
  EXPECT_EQ(kdb::TextToInt("+2147483647"), 2147483647);
  EXPECT_EQ(kdb::TextToInt("-2147483648"), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(kdb::TextToInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(kdb::IntToText(-42), "-42");
  EXPECT_EQ(kdb::Int64ToText(9223372036854775807LL), "9223372036854775807");
  for (const char* bad : {"2147483648", "12 ", "1.0", "", "-", "1e3"})
    ExpectNumberConvertError([&] { kdb::TextToInt(bad); }, std::string("'") + bad + "' is not a valid integer value");

  // The rows sit on both sides of the limits: 32767 fits all four types, 32768 is too large for
  // the signed 16-bit one but still a word, 65536 is too large for both, and 9223372036854775808
  // is one past the 64-bit maximum.
  struct Case {
    const char* text;
    bool integer, largeint, smallint, word;
  } cases[] = {
      {"70000", true, true, false, false},      {"-1", true, true, true, false},
      {"65535", true, true, false, true},       {"65536", true, true, false, false},
      {"-32768", true, true, true, false}, {"32767", true, true, true, true},
      {"32768", true, true, false, true},       {"5000000000", false, true, false, false},
      {"9223372036854775808", false, false, false, false}, {"abc", false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(kdb::IsValidInteger(c.text), c.integer);
    EXPECT_EQ(kdb::IsValidLargeInt(c.text), c.largeint);
    EXPECT_EQ(kdb::IsValidSmallInt(c.text), c.smallint);
    EXPECT_EQ(kdb::IsValidWord(c.text), c.word);
  }
}

// --- Rounding -------------------------------------------------------------------------------

TEST(NumbersRounding, FloatsRoundHalvesAwayFromZeroAndTruncateTowardZero) {
  EXPECT_EQ(kdb::RoundFloat(0, 2.5), 3);
  EXPECT_EQ(kdb::RoundFloat(0, -2.5), -3);
  EXPECT_EQ(kdb::RoundFloat(0, 2.4999), 2);
  // 0.25 is exact in binary, so this is a true half and must move away from zero.
  EXPECT_EQ(kdb::RoundFloat(1, 0.25), 0.3);
  EXPECT_EQ(kdb::RoundFloat(1, -0.25), -0.3);
  EXPECT_EQ(kdb::RoundFloat(2, 0), 0);
  EXPECT_EQ(kdb::RoundFloat(25, 1.23), 1.23);  // more than 20 places count as 20
  // 123456.785 has no exact binary form, yet the result must be the very double that the literal
  // 123456.79 gives, as EXPECT_EQ allows no tolerance.
  EXPECT_EQ(kdb::RoundFloat(2, 123456.785), 123456.79);
  // Toward zero means -2.7 here; rounding down would give -2.8.
  EXPECT_EQ(kdb::TruncateFloat(1, -2.79), -2.7);
  EXPECT_EQ(kdb::TruncateFloat(0, 2.79), 2);
  EXPECT_EQ(kdb::TruncateFloat(2, -0.999), -0.99);
}

TEST(NumbersRounding, CurrencyRoundsExactlyOnItsFourDecimals) {
  // Works on whole ten-thousandths, so 2.675 is a true half and rounds to 2.68, although the
  // double nearest to 2.675 lies just below it. Asking for 7 decimals leaves the value unchanged,
  // and -1 behaves like 0: 7.5 gives 8 rounded and 7 truncated.
  struct Case {
    int decimals;
    const char* value;
    const char* rounded;
    const char* truncated;
  } cases[] = {
      {3, "1.2345", "1.235", "1.234"},   {3, "-1.2345", "-1.235", "-1.234"}, {2, "1.2399", "1.24", "1.23"},
      {2, "-1.2399", "-1.24", "-1.23"}, {2, "2.675", "2.68", "2.67"},       {2, "-2.675", "-2.68", "-2.67"},
      {2, "0.005", "0.01", "0"},         {0, "-0.5", "-1", "0"},             {0, "0.4999", "0", "0"},
      {7, "1.2345", "1.2345", "1.2345"}, {-1, "7.5", "8", "7"},              {2, "0", "0", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " to " << c.decimals);
    EXPECT_EQ(kdb::RoundCurrency(c.decimals, C(c.value)), C(c.rounded));
    EXPECT_EQ(kdb::TruncateCurrency(c.decimals, C(c.value)), C(c.truncated));
  }
  EXPECT_EQ(C("2.675").RoundToCents(), C("2.68"));
}

// --- Currency values ---------------------------------------------------------------------------

TEST(CurrencyValue, TextIsExactAndRoundedHalfAwayToFourDecimals) {
  // The raw value counts ten-thousandths, so 1.5 is 15000. "-1.23455" is -12345.5 of them and goes
  // to -12346, while "0.000049999" is just under half of one and gives 0. Long runs of leading or
  // trailing zeros must not count as overflow.
  struct Case {
    const char* text;
    std::int64_t raw;
  } cases[] = {
      {"0", 0}, {"1.5", 15000}, {"-0.0001", -1}, {"1.23456", 12346}, {"-1.23455", -12346},
      {"0.00005", 1}, {"0.000049999", 0}, {"1e3", 10000000}, {"2.5E-3", 25},
      {"922337203685477.5807", 9223372036854775807LL}, {"922337203685477.580700000000", 9223372036854775807LL},
      {"000000000000000000000001.5", 15000}, {"1500e-3", 15000}, {"-922337203685477.5808", std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& c : cases) EXPECT_EQ(kdb::SQLTextToCurrency(c.text).Raw(), c.raw) << c.text;
  // The first text is one ten-thousandth above the 64-bit maximum. Its negative is accepted in the
  // table above, because the signed range reaches one further below zero.
  for (const char* bad : {"922337203685477.5808", "1e20", "abc", "", "1.2.3"})
    ExpectNumberConvertError([&] { kdb::SQLTextToCurrency(bad); },
                       std::string("'") + bad + "' is not a valid floating point value");
  EXPECT_TRUE(kdb::IsValidCurrency("-12.3456"));
  // 1e16 would need a raw value of 1e20, beyond the 64-bit limit of about 9.22e18.
  EXPECT_FALSE(kdb::IsValidCurrency("1e16"));

  // Trailing zeros and a bare point are dropped, so 30000 is written as 3. The minimum is included
  // because its magnitude has no positive 64-bit counterpart, which a plain negation before
  // writing the digits would need.
  struct Out {
    std::int64_t raw;
    const char* text;
  } outs[] = {{0, "0"}, {15000, "1.5"}, {-1, "-0.0001"}, {30000, "3"}, {-12345678, "-1234.5678"},
              {std::numeric_limits<std::int64_t>::min(), "-922337203685477.5808"}};
  for (const auto& o : outs) EXPECT_EQ(kdb::CurrencyToSQLText(Currency::FromRaw(o.raw)), o.text);
}

TEST(CurrencyValue, ArithmeticIsExactRoundsProductsAndRefusesOverflow) {
  EXPECT_EQ(C("0.1") + C("0.2"), C("0.3"));
  EXPECT_EQ(C("10") - C("0.01"), C("9.99"));
  EXPECT_EQ(C("19.99") * 3, C("59.97"));
  EXPECT_EQ(C("2.5") * C("1.5"), C("3.75"));
  EXPECT_EQ(C("0.0001") * C("0.5"), C("0.0001"));   // 0.00005 rounds away from zero
  EXPECT_EQ(C("-0.0001") * C("0.5"), C("-0.0001"));
  EXPECT_EQ(C("1") / 3, C("0.3333"));
  // 20000 / 3 is 6666.67 ten-thousandths, which rounds to 6667; the negative case below mirrors
  // it.
  EXPECT_EQ(C("2") / 3, C("0.6667"));
  EXPECT_EQ(C("-2") / 3, C("-0.6667"));
  EXPECT_EQ(C("10") / C("4"), C("2.5"));
  EXPECT_EQ(Currency::FromDouble(0.1), C("0.1"));
  EXPECT_EQ(Currency::FromDouble(1.2345), C("1.2345"));
  EXPECT_EQ(Currency::FromDouble(-1.03125), C("-1.0313"));  // an exact half of the last place
  EXPECT_EQ(Currency::FromInt(-7), C("-7"));
  EXPECT_LT(C("-1"), C("0.0001"));
  const Currency max = Currency::FromRaw(std::numeric_limits<std::int64_t>::max());
  EXPECT_THROW(max + C("0.0001"), kdb::ECurrencyOverflow);
  // The minimum has no positive counterpart in 64 bits, so negating it must throw instead of
  // wrapping around.
  EXPECT_THROW(-Currency::FromRaw(std::numeric_limits<std::int64_t>::min()), kdb::ECurrencyOverflow);
  EXPECT_THROW(max * 2, kdb::ECurrencyOverflow);
  EXPECT_THROW(Currency::FromDouble(1e20), kdb::ECurrencyOverflow);
  EXPECT_THROW(Currency::FromDouble(std::nan("")), kdb::ECurrencyOverflow);
  // Dividing by zero is reported as std::domain_error and not as an integer division fault.
  EXPECT_THROW(C("1") / 0, std::domain_error);
}

// --- Decimal record ---------------------------------------------------------------------------

TEST(CurrencyBcd, CurrencyIsPackedAsThirtyTwoDigitsWithTheScaleAsPlaces) {
  // Two digits go in each of the 16 bytes, right-aligned. With two places -12.5 becomes the digits
  // 1250, so the last two bytes are 0x12 and 0x50 and the rest are zero; the top bit of the sign
  // byte marks the negative.
  const kdb::TBcd b = kdb::CurrencyToBCD(2, C("-12.5"));
  EXPECT_EQ(b.Precision, 32);
  EXPECT_EQ(b.SignSpecialPlaces, 0x80 | 2);
  for (int i = 0; i < 14; ++i) EXPECT_EQ(b.Fraction[i], 0) << i;
  EXPECT_EQ(b.Fraction[14], 0x12);
  EXPECT_EQ(b.Fraction[15], 0x50);
  EXPECT_EQ(kdb::BCDToCurrency(b), C("-12.5"));
}

TEST(CurrencyBcd, RoundTripsOverScalesAndValues) {
  const char* values[] = {"0", "0.0001", "-0.0001", "1.2345", "-98765.4321", "922337203685477.5807",
                          "-922337203685477.5808", "100"};
  // Four places hold a currency without rounding. At 17 places 15 of the 32 digits remain for the
  // whole part, just enough for 922337203685477, so these are the scales at which every value
  // listed comes back exactly.
  for (int scale = 4; scale <= 17; ++scale)
    for (const char* v : values) {
      SCOPED_TRACE(testing::Message() << v << " scale " << scale);
      EXPECT_EQ(kdb::BCDToCurrency(kdb::CurrencyToBCD(scale, C(v))), C(v));
    }
  // fewer places than the currency has: rounded half away from zero
  EXPECT_EQ(kdb::BCDToCurrency(kdb::CurrencyToBCD(2, C("1.235"))), C("1.24"));
  EXPECT_EQ(kdb::BCDToCurrency(kdb::CurrencyToBCD(2, C("-1.235"))), C("-1.24"));
  EXPECT_EQ(kdb::BCDToCurrency(kdb::CurrencyToBCD(0, C("2.5"))), C("3"));
  EXPECT_EQ(kdb::CurrencyToBCD(2, C("-0.001")).SignSpecialPlaces, 2);  // rounds to zero, no sign
}

TEST(CurrencyBcd, RecordsOfOtherShapesAndBadRecords) {
  kdb::TBcd b;  // precision 0 reads as zero
  EXPECT_EQ(kdb::BCDToCurrency(b), Currency());
  // Digits are read from the first byte on, high half first, and Precision says how many count.
  // Here five digits 12345 with two places give 123.45, and the sixth half-byte is padding.
  b.Precision = 5;
  b.SignSpecialPlaces = 2;
  b.Fraction[0] = 0x12;
  b.Fraction[1] = 0x34;
  b.Fraction[2] = 0x50;
  EXPECT_EQ(kdb::BCDToCurrency(b), C("123.45"));
  b.Precision = 7;  // 12345.67 ... with six places: 1.234567 -> 1.2346
  b.SignSpecialPlaces = 6;
  b.Fraction[2] = 0x56;
  b.Fraction[3] = 0x70;
  EXPECT_EQ(kdb::BCDToCurrency(b), C("1.2346"));
  // The low half of 0x3A is not a decimal digit, so the record is refused.
  b.Fraction[1] = 0x3A;
  EXPECT_THROW(kdb::BCDToCurrency(b), EConvertError);
  EXPECT_THROW(kdb::CurrencyToBCD(20, C("1000000000000")), EConvertError);  // 13 digits, room for 12
  // 33 places exceed the 32 digits of the record. With 32 places, as below, no digit is left for a
  // whole part, which 0.1234 does not need.
  EXPECT_THROW(kdb::CurrencyToBCD(33, C("1")), EConvertError);
  EXPECT_EQ(kdb::BCDToCurrency(kdb::CurrencyToBCD(32, C("0.1234"))), C("0.1234"));
}

TEST(CurrencyBcd, ScaledDigitsOfOlderTablesKeepTheirDecimalsInTheLastDigit) {
  // The last decimal digit is the number of places and the digits before it are the value: -2502
  // is -250 with two places, or -2.5. More than four places are rounded: 55 is 5 with five places,
  // 0.00005, which goes to 0.0001, while 15 is 0.00001 and goes to 0.
  struct Case {
    std::int64_t n;
    const char* value;
  } cases[] = {{-2502, "-2.5"}, {12345, "0.0123"}, {123454, "1.2345"}, {50, "5"}, {0, "0"}, {19, "0"},
               {55, "0.0001"}, {-55, "-0.0001"}, {15, "0"}, {9223372036854775804LL, "92233720368547.758"}};
  for (const auto& c : cases) EXPECT_EQ(kdb::ScaledDigitsToCurrency(c.n), C(c.value)) << c.n;
  // The last digit 0 means no places, leaving 9999999999999999, which is above the currency
  // maximum of about 9.2e14.
  EXPECT_THROW(kdb::ScaledDigitsToCurrency(99999999999999990LL), EConvertError);
}

// --- Import and export of numbers ----------------------------------------------------------------

TEST(NumbersImportExport, TheCallersDecimalCharIsUsedBothWays) {
  char buf[513];
  std::strcpy(buf, "1234,5");
  // The buffer is converted in place: the text goes in and the binary value replaces it. Type 7
  // stores an 8-byte double and type 8 a TBcd, and memcpy reads them back because a char buffer
  // need not be aligned for either.
  EXPECT_TRUE(kdb::ParseImportNumber(buf, sizeof buf, 7, 0, ','));
  double d;
  std::memcpy(&d, buf, 8);
  EXPECT_EQ(d, 1234.5);
  EXPECT_TRUE(kdb::FormatExportNumber(buf, sizeof buf, 7, ','));
  EXPECT_STREQ(buf, "1234,5");

  std::strcpy(buf, "12,345");
  // The 2 is the number of places kept, so 12,345 is stored as 12.35, the half going away from
  // zero.
  EXPECT_TRUE(kdb::ParseImportNumber(buf, sizeof buf, 8, 2, ','));
  kdb::TBcd b;
  std::memcpy(&b, buf, sizeof b);
  EXPECT_EQ(b.Precision, 32);
  EXPECT_EQ(kdb::BCDToCurrency(b), C("12.35"));
  EXPECT_TRUE(kdb::FormatExportNumber(buf, sizeof buf, 8, ','));
  EXPECT_STREQ(buf, "12,35");

  {
    const SystemSeparator comma(',');  // a text in the system form reads too
    std::strcpy(buf, "7.25");
    EXPECT_TRUE(kdb::ParseImportNumber(buf, sizeof buf, 7, 0, '.'));
    std::memcpy(&d, buf, 8);
    EXPECT_EQ(d, 7.25);
    // The point passed by the caller is written even though the system separator is a comma at
    // this moment.
    EXPECT_TRUE(kdb::FormatExportNumber(buf, sizeof buf, 7, '.'));
    EXPECT_STREQ(buf, "7.25");
  }
}

TEST(NumbersImportExport, BadTextsStoreZeroAndOtherTypesAreLeftAlone) {
  char buf[513];
  std::strcpy(buf, "12.5x");
  // The trailing x spoils the whole text: 12.5 is not kept as a partial result, and the buffer
  // holds a zero double afterwards.
  EXPECT_FALSE(kdb::ParseImportNumber(buf, sizeof buf, 7, 0, '.'));
  double d = 1;
  std::memcpy(&d, buf, 8);
  EXPECT_EQ(d, 0);
  std::strcpy(buf, "1e30");
  // 1e30 is a well-formed number but beyond the currency range, so it fails too and leaves a zero
  // record.
  EXPECT_FALSE(kdb::ParseImportNumber(buf, sizeof buf, 8, 2, '.'));
  kdb::TBcd b;
  std::memcpy(&b, buf, sizeof b);
  EXPECT_EQ(kdb::BCDToCurrency(b), Currency());
  std::strcpy(buf, "keep");
  // Type 6 is not converted: both calls report success and the text stays as it was.
  EXPECT_TRUE(kdb::ParseImportNumber(buf, sizeof buf, 6, 0, '.'));
  EXPECT_TRUE(kdb::FormatExportNumber(buf, sizeof buf, 6, '.'));
  EXPECT_STREQ(buf, "keep");
  d = 1.0 / 3;
  std::memcpy(buf, &d, 8);
  // 0.333333333333333 needs 17 characters and the size given is 10. The export then returns false
  // and leaves an empty string, not a number cut short.
  EXPECT_FALSE(kdb::FormatExportNumber(buf, 10, 7, '.'));  // 17 characters do not fit
  EXPECT_STREQ(buf, "");
}

}  // namespace
