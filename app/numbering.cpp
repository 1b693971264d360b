/*
 * Hands out ticket and client numbers from counter tables whose first row keeps the last number
 * used. An advance puts that row in edit, or appends one when the table is empty, and posts it
 * before the number is returned. The client functions share helpers that refresh before the edit
 * and flush after the post; the F6 counter works on the cursor as it stands.
 */
#include "app/numbering.h"

#include <algorithm>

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
  // The row is already in edit or insert here, so Cancel must end that state before the throw. A
  // stored 32766 still gives 32767; a stored 32767 raises.
  if (current >= kF6Limit) {
    invNumF6.Cancel();
    throw EF6CounterFull();
  }
  num.SetAsInteger(current + 1);
  invNumF6.Post();
  return current + 1;
}

namespace {

// The first row of the counter table in edit, made when the table is empty;
// the cursor is refreshed first, so the row read is the one on disk.
void EditCounterRow(kdb::TKDBTable& t) {
  if (!t.Active()) t.Open();
  if (t.State() != kdb::dsBrowse) t.Cancel();
  t.Refresh();
  t.First();
  if (t.Eof()) t.Append();
  else t.Edit();
}

void PostCounterRow(kdb::TKDBTable& t) {
  try {
    t.Post();
  } catch (...) {
    t.Cancel();
    throw;
  }
  t.FlushBuffers();
}

}  // namespace

std::int64_t AdvanceClientCounter(kdb::TKDBTable& sysNum, std::int64_t lowest) {
  EditCounterRow(sysNum);
  kdb::TField& num = sysNum.FieldByName("ClientNum");
  // A stored 41 with `lowest` 100 gives 100; a stored 250 gives 251.
  const std::int64_t next = std::max(num.AsLargeInt() + 1, lowest);
  num.SetAsLargeInt(next);
  PostCounterRow(sysNum);
  return next;
}

void SetClientCounter(kdb::TKDBTable& sysNum, std::int64_t value) {
  EditCounterRow(sysNum);
  sysNum.FieldByName("ClientNum").SetAsLargeInt(value);
  PostCounterRow(sysNum);
}

std::int64_t ClientCounter(kdb::TKDBTable& sysNum) {
  if (!sysNum.Active()) sysNum.Open();
  if (sysNum.State() == kdb::dsBrowse) sysNum.Refresh();
  sysNum.First();
  return sysNum.Eof() ? 0 : sysNum.FieldByName("ClientNum").AsLargeInt();
}

}  // namespace app
