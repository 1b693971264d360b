#include "app/numbering.h"

namespace app {

EF6CounterFull::EF6CounterFull()
    : std::runtime_error("La serie F6 llegó a 32767, su último número: no se pueden numerar más tickets F6.") {}

int AdvanceF6Counter(kdb::TKDBTable& invNumF6) {
  invNumF6.First();
  if (invNumF6.Eof()) {
    invNumF6.Append();
  } else {
    invNumF6.Edit();
  }
  kdb::TField& num = invNumF6.FieldByName("Num");
  const int current = num.AsInteger();
  if (current >= kF6Limit) {
    invNumF6.Cancel();
    throw EF6CounterFull();
  }
  num.SetAsInteger(current + 1);
  invNumF6.Post();
  return current + 1;
}

}  // namespace app
