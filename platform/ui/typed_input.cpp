/*
 * Turns what an operator typed into a field's value, or into a refusal worded in the current
 * language. StoreTyped() leads the way: empty text clears the field, a day-first date is rewritten
 * for date fields, RefusalFor() checks text length and integer range, and only then is the field
 * given the text. Errors the field raises over numbers, dates and times are replaced by
 * InputRefused. RefusalFor() returns its reason as text, empty when there is none, so it can also
 * be asked without storing anything.
 */
#include "platform/ui/typed_input.h"

#include <charconv>
#include <cstdio>
#include <cstdint>
#include <exception>
#include <limits>

#include "engine/dataset/kdb_dataset_layer.h"
#include "platform/cfg/trim.h"
#include "platform/ui/application.h"
#include "platform/ui/localizer.h"
#include "platform/ui/types.h"

namespace ui {

namespace {

bool English() { return App().localizer().English(); }

bool IsIntegerType(kdb::TFieldType t) {
  return t == kdb::ftSmallint || t == kdb::ftInteger || t == kdb::ftWord || t == kdb::ftAutoInc ||
         t == kdb::ftLargeint;
}

// Integer and autoincrement fields share the default, 32 bits signed.
void RangeOf(kdb::TFieldType t, std::int64_t& lo, std::int64_t& hi) {
  switch (t) {
    case kdb::ftSmallint: lo = std::numeric_limits<std::int16_t>::min(); hi = std::numeric_limits<std::int16_t>::max(); return;
    case kdb::ftWord: lo = 0; hi = std::numeric_limits<std::uint16_t>::max(); return;
    case kdb::ftLargeint: lo = std::numeric_limits<std::int64_t>::min(); hi = std::numeric_limits<std::int64_t>::max(); return;
    default: lo = std::numeric_limits<std::int32_t>::min(); hi = std::numeric_limits<std::int32_t>::max(); return;
  }
}

std::string NotWholeNumber(const std::string& text) {
  return English() ? "'" + text + "' is not a valid whole number." : "'" + text + "' no es un número entero válido.";
}

std::string OutOfRange(const std::string& text, std::int64_t lo, std::int64_t hi) {
  const std::string range = std::to_string(lo) + (English() ? " to " : " a ") + std::to_string(hi);
  return English() ? text + " is out of range: this field holds " + range + "."
                   : text + " está fuera de rango: este campo admite de " + range + ".";
}

}  // namespace

std::string TooLongMessage(std::size_t length, std::size_t limit) {
  return English() ? "The text has " + std::to_string(length) + " characters; this field holds " +
                         std::to_string(limit) + ". Nothing was kept."
                   : "El texto tiene " + std::to_string(length) + " caracteres; este campo admite " +
                         std::to_string(limit) + ". No se ha guardado nada.";
}

std::string FullFieldMessage(std::size_t limit) {
  return English() ? "This field holds " + std::to_string(limit) + " characters: the character typed was not taken."
                   : "Este campo admite " + std::to_string(limit) + " caracteres: el caracter tecleado no se ha tomado.";
}

// Zero means no limit: the field is not a string or has no declared size.
std::size_t FieldTextLimit(const kdb::TField& field) {
  return kdb::IsStringFieldType(field.DataType()) && field.Size() > 0 ? std::size_t(field.Size()) : 0;
}

std::string RefusalFor(const kdb::TField& field, const std::string& text) {
  if (text.empty()) return {};
  if (const std::size_t limit = FieldTextLimit(field); limit > 0) {
    // Utf8Length() is used because size() counts bytes, and an accented letter takes more than one
    // in UTF-8.
    const std::size_t length = Utf8Length(text);
    return length > limit ? TooLongMessage(length, limit) : std::string();
  }
  if (!IsIntegerType(field.DataType())) return {};
  const std::string t = cfg::Trim(text);
  std::int64_t v = 0;
  // from_chars takes a minus sign but no plus, so a leading plus is stepped over. A lone "+" is
  // left in place and refused as no number.
  const char* first = t.data() + (t.size() > 1 && t[0] == '+' ? 1 : 0);
  const auto [end, ec] = std::from_chars(first, t.data() + t.size(), v);
  // Parsing must reach the end of the text: "12a" stops at the letter and is refused.
  if (t.empty() || end != t.data() + t.size()) return NotWholeNumber(text);
  std::int64_t lo = 0, hi = 0;
  RangeOf(field.DataType(), lo, hi);
  // On overflow from_chars leaves v at 0, which would pass the range test, so ec is looked at
  // first. 40000 in a smallint field fails on the range itself, -32768 to 32767.
  if (ec == std::errc::result_out_of_range || v < lo || v > hi) return OutOfRange(t, lo, hi);
  if (ec != std::errc()) return NotWholeNumber(text);
  return {};
}

std::string DayFirstToStored(const std::string& typed) {
  int d = 0, m = 0, y = 0, used = 0;
  // %n stores how many characters were read and is not counted in the result, hence 3. Text of
  // another shape, such as 2024-03-05, goes back as typed.
  if (std::sscanf(typed.c_str(), " %d/%d/%d%n", &d, &m, &y, &used) != 3) return typed;
  const std::string digits = typed.substr(0, std::size_t(used));
  // In "5/3/24" only two characters follow the last slash, so no century is guessed.
  if (digits.size() - digits.rfind('/') - 1 != 4) return typed;  // the year in four digits
  if (m < 1 || m > 12 || d < 1 || d > 31 || y < 1) return typed;
  char day[16];
  std::snprintf(day, sizeof day, "%04d-%02d-%02d", y, m, d);
  // The rest keeps its leading blank, so "5/3/2024 10:30" becomes "2024-03-05 10:30"; blanks at
  // the end are dropped.
  std::string rest = typed.substr(std::size_t(used));
  while (!rest.empty() && rest.back() == ' ') rest.pop_back();
  return rest.empty() ? std::string(day) : day + rest;
}

void StoreTyped(kdb::TField& field, const std::string& typed) {
  if (typed.empty()) {
    field.Clear();
    return;
  }
  const kdb::TFieldType type = field.DataType();
  const std::string text = type == kdb::ftDate || type == kdb::ftDateTime ? DayFirstToStored(typed) : typed;
  if (std::string why = RefusalFor(field, text); !why.empty()) throw InputRefused(why);
  try {
    field.SetAsString(text);
  } catch (const InputRefused&) {
    throw;  // the field's own check, already in the operator's words
  } catch (const std::exception&) {
    // The engine names the conversion in its own words; the screen says it
    // in the operator's.
    switch (field.DataType()) {
      case kdb::ftFloat: case kdb::ftCurrency: case kdb::ftBCD:
        throw InputRefused(English() ? "'" + text + "' is not a valid number." : "'" + text + "' no es un número válido.");
      case kdb::ftDate: case kdb::ftTime: case kdb::ftDateTime:
        throw InputRefused(English() ? "'" + text + "' is not a valid date or time."
                                     : "'" + text + "' no es una fecha u hora válida.");
      // Fields of other types let the engine's own exception through unchanged.
      default: throw;
    }
  }
}

}  // namespace ui
