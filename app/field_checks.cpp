/*
 * Checks what a person types into a field and words the refusal in the screen's language. The
 * small builders fill a FieldCheck with kind, caption, bounds or digit count; Refusal reads it and
 * returns an empty string when the text is acceptable, otherwise the message to show. GuardEdit
 * and GuardField run that check when an edit is left and when a dataset field is validated. Blank
 * text passes Refusal, so a required field needs Missing from its caller. Tax rates are stored as
 * fractions and typed as percents, with rounding in both directions.
 */
#include "app/field_checks.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/operator_words.h"
#include "engine/dataset/kdb_dataset_layer.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/form.h"
#include "platform/ui/typed_input.h"

namespace app {

namespace {

// Strips only spaces and tabs; text made of nothing else comes back empty, which Refusal treats as
// blank.
std::string Trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// False for empty text, so PlainNumber tests for an empty half before calling this.
bool AllDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A plain decimal number: an optional sign, digits, and one decimal point
// ("." or, when there is no point, a single ","); no exponent, no
// thousands, no text around it. `decimals` tells how many follow the point.
bool PlainNumber(std::string t, double& value, int& decimals) {
  // A lone comma becomes the decimal point, so "12,50" reads as 12.50 and "1,500" as 1.5 with
  // three decimals. In "1,500.25" the comma stays and the digit test rejects it.
  if (t.find('.') == std::string::npos && std::count(t.begin(), t.end(), ',') == 1) std::replace(t.begin(), t.end(), ',', '.');
  std::size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
  const std::size_t point = t.find('.', i);
  const std::string whole = t.substr(i, point == std::string::npos ? std::string::npos : point - i);
  const std::string part = point == std::string::npos ? std::string() : t.substr(point + 1);
  // One half may be missing: "5." and ".5" pass, while a bare sign or point does not. This also
  // stops empty text before t[0] is read below.
  if (whole.empty() && part.empty()) return false;
  if ((!whole.empty() && !AllDigits(whole)) || (!part.empty() && !AllDigits(part))) return false;
  if (point != std::string::npos && part.empty() && whole.empty()) return false;
  // std::from_chars takes a leading minus but not a plus.
  if (t[0] == '+') t.erase(0, 1);
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // Too many digits for a double gives an error code here, so the number is refused rather than
  // clipped.
  if (ec != std::errc() || end != t.data() + t.size()) return false;
  decimals = int(part.size());
  return true;
}

// Four decimals with the trailing zeros cut: 12.5 gives "12.5000", then "12.5"; 100 gives
// "100.0000", then "100." and "100". The point stops the loop, so zeros of the whole part survive.
std::string Shown(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

std::string Range(double lo, double hi) {
  return InScreenLanguage("de " + Shown(lo) + " a " + Shown(hi), "from " + Shown(lo) + " to " + Shown(hi));
}

}  // namespace

// The bounds are inclusive and kept as double, which holds whole numbers exactly up to 2^53.
FieldCheck IntegerField(std::string caption, std::int64_t min, std::int64_t max) {
  return {FieldKind::Integer, std::move(caption), double(min), double(max), 0};
}
FieldCheck MoneyField(std::string caption, double min, double max) {
  return {FieldKind::Money, std::move(caption), min, max, 0};
}
FieldCheck PercentField(std::string caption, double min, double max) {
  return {FieldKind::Percent, std::move(caption), min, max, 0};
}
FieldCheck MonthField(std::string caption) { return {FieldKind::Month, std::move(caption), 1, 12, 0}; }
FieldCheck DayField(std::string caption) { return {FieldKind::Day, std::move(caption), 1, 31, 0}; }
// The zero bounds here and in ClientNumberField are placeholders; neither Refusal nor Wanted reads
// them for these kinds.
FieldCheck YesNoField(std::string caption) { return {FieldKind::YesNo, std::move(caption), 0, 0, 0}; }
FieldCheck ClientNumberField(std::string caption, int digits) {
  return {FieldKind::ClientNumber, std::move(caption), 0, 0, digits};
}

namespace {

// What a field of the kind asks for, from "escriba"/"type" on.
std::string Wanted(const FieldCheck& c) {
  switch (c.kind) {
    case FieldKind::Integer:
    case FieldKind::Month:
    case FieldKind::Day: {
      const std::string what = c.kind == FieldKind::Month ? InScreenLanguage("el mes", "the month")
                               : c.kind == FieldKind::Day ? InScreenLanguage("el día", "the day")
                                                          : InScreenLanguage("un número entero", "a whole number");
      // Left empty for Integer because `what` already says it: "type a whole number, from 1 to
      // 50." against "type the month, a whole number from 1 to 12."
      const std::string whole = c.kind == FieldKind::Integer ? "" : InScreenLanguage("un número entero ", "a whole number ");
      return InScreenLanguage("escriba ", "type ") + what + ", " + whole + Range(c.min, c.max) + ".";
    }
    case FieldKind::Money:
      return InScreenLanguage("escriba una cantidad " + Range(c.min, c.max) + ", con dos decimales a lo más (12.50).",
                              "type an amount " + Range(c.min, c.max) + ", with two decimals at most (12.50).");
    case FieldKind::Percent:
      return InScreenLanguage("escriba un porcentaje " + Range(c.min, c.max) + " (7 es 7 %).",
                              "type a percentage " + Range(c.min, c.max) + " (7 is 7 %).");
    case FieldKind::YesNo:
      return InScreenLanguage("escoja Si o No.", "choose Si (yes) or No.");
    case FieldKind::ClientNumber:
      return InScreenLanguage("escriba solo dígitos, hasta " + std::to_string(c.digits) + ".",
                              "type digits only, up to " + std::to_string(c.digits) + ".");
  }
  return {};
}

std::string Named(const FieldCheck& c) { return c.caption.empty() ? std::string() : c.caption + ": "; }

}  // namespace

// Empty result means accepted. PlainNumber comes first in each numeric condition because it fills
// `v` and `decimals` for the comparisons after it.
std::string Refusal(const FieldCheck& c, const std::string& typed) {
  const std::string t = Trimmed(typed);
  if (t.empty()) return {};
  const std::string name = Named(c);
  const std::string doesNotFit = InScreenLanguage("\"" + t + "\" no cabe aquí: ", "\"" + t + "\" does not fit here: ");
  double v = 0;
  int decimals = 0;
  switch (c.kind) {
    case FieldKind::Integer:
    case FieldKind::Month:
    case FieldKind::Day: {
      // Any point or comma refuses the text, even when the value is whole, as in "5.0".
      const bool whole = PlainNumber(t, v, decimals) && t.find_first_of(".,") == std::string::npos;
      if (whole && v >= c.min && v <= c.max) return {};
      return name + doesNotFit + Wanted(c);
    }
    case FieldKind::Money:
      // Counts the decimals typed, not their value: "12.50" passes and "12.500" is refused. That
      // also refuses "1,500", which reads as 1.5 with three decimals.
      if (PlainNumber(t, v, decimals) && decimals <= 2 && v >= c.min && v <= c.max) return {};
      return name + doesNotFit + Wanted(c);
    case FieldKind::Percent:
      if (PlainNumber(t, v, decimals) && v >= c.min && v <= c.max) return {};
      return name + doesNotFit + Wanted(c);
    case FieldKind::YesNo: {
      std::string u = t;
      for (char& ch : u) ch = char(std::toupper(static_cast<unsigned char>(ch)));
      // Only the single letter S or N passes, in either case.
      if (u == "S" || u == "N") return {};
      return name + doesNotFit + Wanted(c);
    }
    case FieldKind::ClientNumber:
      if (!AllDigits(t))
        return name + InScreenLanguage("\"" + t + "\" no es un número de cliente: solo dígitos, hasta " +
                                           std::to_string(c.digits) + ".",
                                       "\"" + t + "\" is not a client number: digits only, up to " +
                                           std::to_string(c.digits) + ".");
      // Leading zeros count towards the length, since the text is measured and not its value.
      if (int(t.size()) > c.digits)
        return name + InScreenLanguage(
                          "el número " + t + " tiene " + std::to_string(t.size()) +
                              " dígitos y los números de cliente de este negocio tienen hasta " +
                              std::to_string(c.digits) +
                              " (\"Numeros digitos en #Cliente\" en la informacion de la compania).",
                          "the number " + t + " has " + std::to_string(t.size()) +
                              " digits and this shop's client numbers have up to " + std::to_string(c.digits) +
                              " (\"Numeros digitos en #Cliente\" in the company information).");
      return {};
  }
  return {};
}

std::string Missing(const FieldCheck& c) {
  return Named(c) + InScreenLanguage("falta; ", "missing; ") + Wanted(c);
}

// Gives 0 for blank or unreadable text as well as for a typed zero, and applies no bounds, so run
// Refusal first where the difference matters.
double NumberTyped(const std::string& typed) {
  double v = 0;
  int decimals = 0;
  return PlainNumber(Trimmed(typed), v, decimals) ? v : 0;
}

// Codes 7 to 10 are themselves the digit count; 98 means 8, and anything else falls back to 7.
int ClientNumberDigits(int areaCode) {
  switch (areaCode) {
    case 7: case 8: case 9: case 10: return areaCode;
    case 98: return 8;
    default: return 7;
  }
}

FieldCheck TaxRateField(std::string caption) { return PercentField(std::move(caption), 0, 100); }

// Four decimals of a percent are enough for any rate a shop is given, and
// keep 7 from reading back as 7.000000000000001.
double TaxRateShown(double storedFraction) { return std::round(storedFraction * 100 * 1e4) / 1e4; }
// Keeps six decimals of the percent, eight of the fraction: 8.25 becomes 8250000, then 0.0825.
double TaxRateStored(double typedPercent) { return std::round(typedPercent * 1e6) / 1e8; }
std::string TaxRateText(double storedFraction) { return Shown(TaxRateShown(storedFraction)); }

// Call it once the table is open: with an inactive table or an unknown field it silently does
// nothing. It replaces any OnValidate already set, and the handler keeps its own copy of `check`.
void GuardField(kdb::TDataSet& table, const std::string& field, FieldCheck check) {
  kdb::TField* f = table.Active() ? table.FindField(field) : nullptr;
  if (!f) return;
  f->OnValidate = [check](kdb::TField& sender) {
    // The field reads the value being written while it is validated.
    if (sender.IsNull()) return;
    const std::string why = Refusal(check, sender.AsString());
    // Refusal is reported by throwing out of the validation handler.
    if (!why.empty()) throw ui::InputRefused(why);
  };
}

// Wraps the OnExit handler present at this moment, so set the form's own handler first; assigning
// it later would drop the check. After a refusal the focus goes back to the edit and the earlier
// handler does not run, so it sees only accepted or blank text.
void GuardEdit(ui::CustomEdit& edit, FieldCheck check) {
  auto before = edit.OnExit;
  ui::CustomEdit* e = &edit;
  edit.OnExit = [before, check, e](ui::Component* s) {
    if (const std::string why = Refusal(check, e->Text()); !why.empty()) {
      ui::ShowMessage(why);
      e->FocusIfCan();
      return;
    }
    if (before) before(s);
  };
}

}  // namespace app
