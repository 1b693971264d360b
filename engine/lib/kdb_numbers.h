#pragma once
// Numbers and booleans as text, rounding, and the decimal record.
//
// Two families of conversions:
//  - the engine's own text forms ("SQL text"), independent of regional
//    settings: "." as decimal separator, booleans True/False. They stand in
//    SQL literals, filters, field-definition defaults and parameters.
//  - the platform forms, which use the system decimal separator of
//    SystemFormatSettings(); text import and export build on them.
//
// Text-to-value routines raise EConvertError with the whole text given in
// the message; they change nothing else.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/lib/kdb_currency.h"

namespace kdb {

// A text that does not convert to the value asked for. Distinct from engine
// errors: callers that must report an engine error catch it and translate.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws EConvertError saying "'s' is not a valid `what`".
[[noreturn]] void RaiseConvert(const char* what, std::string_view s);

// The process's regional settings ("system" settings) used by the platform
// conversions and by date-time formatting. Changed only at start-up (and by
// tests); the engine's own text forms never read them except to swap the
// decimal separator.
struct FormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "M/d/yyyy";
  std::string LongDateFormat = "dddd, MMMM d, yyyy";
  std::string ShortTimeFormat = "h:mm AMPM";
  std::string LongTimeFormat = "h:mm:ss AMPM";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::string ShortMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string LongMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};
  std::string ShortDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};  // Sunday first
  std::string LongDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
};

FormatSettings& SystemFormatSettings();

// The engine form of a boolean: the 16-bit 1 or 0.
constexpr std::uint16_t NormalizeBoolean(std::uint16_t value) { return value != 0 ? 1 : 0; }

// --- Engine text forms -----------------------------------------------------

std::string BooleanToSQLText(bool b);                 // "True" / "False"
bool SQLTextToBoolean(std::string_view s);            // TRUE/FALSE any case; "'%s' is not a valid boolean"
std::string FloatToSQLText(double x);                 // general form, up to 15 digits, "."
double SQLTextToFloat(std::string_view s);            // "'%s' is not a valid floating point value"
std::string CurrencyToSQLText(Currency value);        // at most 4 decimals, no trailing zeros, "."
Currency SQLTextToCurrency(std::string_view s);       // rounded to 4 decimals; same error as floats

// --- Platform forms (system decimal separator) ------------------------------

std::string IntToText(std::int32_t n);
std::string Int64ToText(std::int64_t n);
// Optional leading blanks and sign, then decimal digits.
// "'%s' is not a valid integer value".
std::int32_t TextToInt(std::string_view s);
std::int64_t TextToInt64(std::string_view s);
bool TryTextToInt(std::string_view s, std::int32_t& out);
bool TryTextToInt64(std::string_view s, std::int64_t& out);

// The general float form: up to 15 significant digits, no thousands
// separators, scientific ("1.5E20", "1E-5") only outside 1E-4 <= |x| < 1E15.
std::string FloatToText(double x);
double TextToFloat(std::string_view s);      // blanks around, sign, digits, separator, exponent
std::string CurrencyToText(Currency value);
Currency TextToCurrency(std::string_view s);  // exact, rounded half away to 4 decimals

// --- Validity of texts (field-definition defaults, bounds) ------------------

bool IsValidInteger(std::string_view s);
bool IsValidLargeInt(std::string_view s);
bool IsValidWord(std::string_view s);       // 0 .. 65,535
bool IsValidSmallInt(std::string_view s);   // -32,768 .. 32,767
bool IsValidBooleanText(std::string_view s);
bool IsValidFloat(std::string_view s);
bool IsValidCurrency(std::string_view s);

// --- Rounding ---------------------------------------------------------------
// Halves go away from zero; truncation goes toward zero. Decimals above the
// limit count as the limit (20 for floats, 4 for currency), below 0 as 0.

double RoundFloat(int decimals, double x);
double TruncateFloat(int decimals, double x);
Currency RoundCurrency(int decimals, Currency value);
Currency TruncateCurrency(int decimals, Currency value);

// --- Decimal record ---------------------------------------------------------

// Precision 32 with Scale places (0..32); a value with more decimals than
// Scale is rounded half away from zero. Raises EConvertError when Scale is
// above 32 or the integer digits do not fit.
TBcd CurrencyToBCD(int scale, Currency value);
// Rounded half away from zero to 4 decimals; precision 0 gives 0. Raises
// EConvertError for a malformed record or a value beyond the currency range.
Currency BCDToCurrency(const TBcd& b);
// Older table formats kept amounts as a 64-bit integer whose last decimal
// digit is the number of decimals of the digits before it: -2502 is -2.5.
Currency ScaledDigitsToCurrency(std::int64_t n);

// --- Import and export of numbers --------------------------------------------
// Buffer holds a zero-terminated text (import) or a stored value (export) and
// is BufferSize bytes long. DataType 7 is a float (double, 8 bytes), 8 a
// DECIMAL (the 34-byte record); other types are left alone and give true.
// Import replaces the text by the stored value; a text that does not convert
// stores 0 and gives false. Export replaces the value by its text with
// DecimalChar as separator; a value that cannot be written (or whose text does
// not fit the buffer) gives the empty text and false.
bool ParseImportNumber(char* buffer, std::size_t bufferSize, std::uint8_t dataType, int scale,
                       char decimalChar);
bool FormatExportNumber(char* buffer, std::size_t bufferSize, std::uint8_t dataType, char decimalChar);

}  // namespace kdb
