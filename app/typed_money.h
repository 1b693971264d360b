#pragma once
// The one rule every box where money is typed is read by, on every floor:
// digits, at most one point and at most two decimals after it, and a
// leading minus only where the box takes one; blanks around the amount are
// ignored. No thousands comma (the screens write none: "12,50" is no
// 1,250.00), no exponent ("1e5"), no currency sign, no letter, no "inf" or
// "nan". A zero (or nothing typed) only where the box takes one. A text the
// rule refuses is refused with a word, never read as another amount.
//
// The money cell of the payment forms (payments/money_cell.h) takes its
// keys by the same shape.

#include <cstdint>
#include <string>

#include "app/operator_words.h"
#include "engine/dataset/kdb_dataset_layer.h"  // kdb::Currency

namespace app {

// What a money box takes besides a positive amount.
struct MoneyRule {
  bool Minus = false;  // a negative amount (a credit, a lowering)
  bool Zero = false;   // zero, or nothing typed
};
inline constexpr MoneyRule kPositiveMoney{false, false};
inline constexpr MoneyRule kMoneyOrZero{false, true};
inline constexpr MoneyRule kSignedMoney{true, true};

// The text has the shape of an amount, complete or being typed ("12.",
// "-" where a minus is taken): blanks around ignored.
inline bool MoneyTextShape(const std::string& text, bool minus) {
  std::size_t b = text.find_first_not_of(' '), e = text.find_last_not_of(' ');
  if (b == std::string::npos) return true;
  const std::string t = text.substr(b, e - b + 1);
  std::size_t i = 0;
  if (t[0] == '-') {
    if (!minus) return false;
    i = 1;
  }
  int decimals = -1;  // -1: no point yet
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '.') {
      if (decimals >= 0) return false;
      decimals = 0;
    } else if (c >= '0' && c <= '9') {
      if (decimals >= 0 && ++decimals > 2) return false;
    } else {
      return false;
    }
  }
  return true;
}

struct TypedMoney {
  bool Ok = false;
  kdb::Currency Value;  // the amount when Ok
  std::string Why;      // the word said when not, in the screen's language
};

// Reads `text` typed into a money box by the rule `rule`.
inline TypedMoney ReadTypedMoney(const std::string& text, MoneyRule rule) {
  TypedMoney r;
  std::size_t b = text.find_first_not_of(' '), e = text.find_last_not_of(' ');
  const std::string t = b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
  const std::string shown = t.empty() ? InScreenLanguage("vacia", "empty") : "\"" + t + "\"";
  bool digit = false;
  for (char c : t) digit |= c >= '0' && c <= '9';
  if (!t.empty() && (!MoneyTextShape(t, true) || !digit)) {
    r.Why = InScreenLanguage("La cantidad " + shown +
                                 " no es una cantidad: solo numeros, un punto y dos decimales. Corrija la cantidad.",
                             "The amount " + shown +
                                 " is not an amount: digits only, one point and two decimals. Correct the amount.");
    return r;
  }
  if (!t.empty() && t[0] == '-' && !rule.Minus) {
    r.Why = InScreenLanguage("La cantidad " + shown + " no puede ser negativa aqui. Corrija la cantidad.",
                             "The amount " + shown + " cannot be negative here. Correct the amount.");
    return r;
  }
  // Whole units and cents, exactly as typed (no floating point).
  std::int64_t whole = 0, cents = 0;
  int decimals = -1;
  for (char c : t) {
    if (c == '-') continue;
    if (c == '.') {
      decimals = 0;
      continue;
    }
    if (decimals < 0) {
      if (whole > 99999999999LL) {  // far beyond any column that keeps money
        r.Why = InScreenLanguage("La cantidad " + shown + " es demasiado grande. Corrija la cantidad.",
                                 "The amount " + shown + " is too large. Correct the amount.");
        return r;
      }
      whole = whole * 10 + (c - '0');
    } else {
      cents = cents * 10 + (c - '0');
      ++decimals;
    }
  }
  if (decimals == 1) cents *= 10;
  std::int64_t raw = whole * kdb::Currency::kScale + cents * (kdb::Currency::kScale / 100);
  if (!t.empty() && t[0] == '-') raw = -raw;
  if (raw == 0 && !rule.Zero) {
    r.Why = InScreenLanguage("La cantidad no puede ser cero (" + shown + "). Entre la cantidad.",
                             "The amount cannot be zero (" + shown + "). Enter the amount.");
    return r;
  }
  r.Ok = true;
  r.Value = kdb::Currency::FromRaw(raw);
  return r;
}

}  // namespace app
