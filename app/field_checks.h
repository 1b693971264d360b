#pragma once
// One check per kind of field a person types a number or a choice into,
// used by every form (the counter, the client record, the settings and
// their sub-forms): the same kind refuses the same things with the same
// words, in the screen's language.
//
// A check never mends a value: a text that does not fit is refused whole,
// with the reason, and nothing is stored (never cut to the field, never
// read as another number). An empty text fits every kind; a field that
// must not be empty says so where it is stored.
//
// Two ways to put a check on a form:
//   GuardField: on an open table's field, so that every value written to
//     it (a bound control left, or code) is checked; a refused value raises
//     ui::InputRefused with the reason, the bound control keeps the focus
//     with the typed text, and the row keeps its value.
//   GuardEdit: on a plain edit, checked when the edit is left; the reason
//     is shown and the focus stays in the edit.

#include <cstdint>
#include <string>

namespace kdb {
class TDataSet;
}
namespace ui {
class CustomEdit;
}

namespace app {

enum class FieldKind {
  Integer,       // a whole number within [min, max]
  Money,         // an amount within [min, max], at most two decimals
  Percent,       // a percentage within [min, max] ("7" is 7 %)
  Month,         // 1 to 12
  Day,           // 1 to 31
  YesNo,         // the choice "S" (Si) or "N" (No)
  ClientNumber,  // digits only, 1 to `digits` of them
};

struct FieldCheck {
  FieldKind kind = FieldKind::Integer;
  std::string caption;  // the field's name as the screen shows it
  double min = 0, max = 0;
  int digits = 0;  // ClientNumber: the most digits the shop's numbers have
};

FieldCheck IntegerField(std::string caption, std::int64_t min, std::int64_t max);
FieldCheck MoneyField(std::string caption, double min, double max);
FieldCheck PercentField(std::string caption, double min, double max);
FieldCheck MonthField(std::string caption);
FieldCheck DayField(std::string caption);
FieldCheck YesNoField(std::string caption);
FieldCheck ClientNumberField(std::string caption, int digits);

// Empty when `typed` fits the check (blanks around it are ignored); the
// reason otherwise, ready to show.
std::string Refusal(const FieldCheck& check, const std::string& typed);

// The reason a field that must be filled says when it is empty
// ("Cantidad: falta; escriba un número entero, de 1 a 10000.").
std::string Missing(const FieldCheck& check);

// The number a fitting text holds ("7,5" reads as 7.5); 0 for an empty text.
double NumberTyped(const std::string& typed);

// How many digits the shop's client numbers have, by the system row's
// AreaCode: 7, 8, 9 or 10 as set; 99 is the seven-digit and 98 the
// eight-digit choice of the settings; anything else seven.
int ClientNumberDigits(int areaCode);

// A tax rate is stored as a fraction (0.07 is 7 %), which stored tickets,
// the save and the reports all read; the settings box shows and takes it as
// a percentage. A rate is 0 % to 100 %.
FieldCheck TaxRateField(std::string caption);
double TaxRateShown(double storedFraction);    // 0.07 -> 7
double TaxRateStored(double typedPercent);     // 7 -> 0.07
// The text the settings box shows for a stored rate ("7", "11.5", "0").
std::string TaxRateText(double storedFraction);

// Checks every value written to `field` of the open `table` until the table
// closes (opening makes its fields anew: a form guards after it opens).
// Setting the guard again replaces it.
void GuardField(kdb::TDataSet& table, const std::string& field, FieldCheck check);

// Checks `edit` whenever it is left: a text that does not fit shows the
// reason and keeps the focus there.
void GuardEdit(ui::CustomEdit& edit, FieldCheck check);

}  // namespace app
