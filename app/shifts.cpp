#include "app/shifts.h"

#include <cstdlib>
#include <memory>

namespace app {

int WorkstationNumberOf(const std::string& wsidLab) {
  const int n = std::atoi(wsidLab.c_str());
  return n <= 0 ? 1 : n;
}

int ShiftRowOf(int workstation) {
  int n = workstation <= 0 ? 1 : workstation;
  if (n > 10) n %= 10;
  return n == 0 ? 1 : n;
}

bool LocateWorkstationShift(kdb::TKDBTable& shift, bool perWorkstation, int workstation) {
  shift.First();
  if (!perWorkstation) return !shift.Eof();
  return shift.Locate("RecNum", kdb::TKDBVariant::Integer(ShiftRowOf(workstation)), 0);
}

int WorkstationShift(kdb::TKDBDatabase& db, bool perWorkstation, int workstation) {
  // A table of its own, opened now: another workstation's shift change is
  // seen at once, and the caller's cursors stay where they are.
  kdb::TKDBTable shift(nullptr);
  shift.SetSessionName(db.SessionName());
  shift.SetDatabaseName(db.DatabaseName());
  shift.SetTableName("Shift");
  shift.Open();
  return LocateWorkstationShift(shift, perWorkstation, workstation) ? shift.FieldByName("Number").AsInteger() : 0;
}

}  // namespace app
