#pragma once
// Which shift a workstation is on. Every row that carries a shift (tickets,
// their history copies, the journal, the conveyor look-ups, the log) takes
// it from here, so a ticket, its deposit and its pick-up agree.
//
// The Shift table holds one row per workstation numbered 1 to 10 (the data
// module makes ten). A workstation numbered above 10 ("15") keeps its number
// as written on the rows it writes, but its shift lives in the row of the
// number reduced as the settings store reduces it (WSIDLab2: the remainder
// of the division by ten, 0 taken as 1; "15" is row 5, "20" row 1). When the
// system row's PrintInvOnTop is not "Y" the first row is every workstation's.

#include <string>

#include "engine/dataset/kdb_session_component.h"
#include "engine/dataset/kdb_table.h"

namespace app {

class TPosF;

// The integer of a workstation number as the settings store holds it
// (WSIDLab); empty, 0 or not a number: 1.
int WorkstationNumberOf(const std::string& wsidLab);

// The Shift row (RecNum) that holds `workstation`'s shift: 1 to 10.
int ShiftRowOf(int workstation);

// Puts `shift` on the row that holds `workstation`'s shift: its own row
// when shifts are kept per workstation, else the first. False when there
// is no such row.
bool LocateWorkstationShift(kdb::TKDBTable& shift, bool perWorkstation, int workstation);

// The shift `workstation` is on: the Number of its row, read afresh from the
// shared table; 0 when the table has no row for it.
int WorkstationShift(kdb::TKDBDatabase& db, bool perWorkstation, int workstation);

// Whether the system row keeps a shift per workstation (PrintInvOnTop "Y").
bool ShiftsPerWorkstation(TPosF& pos);

// The same for the counter's own workstation: the settings store's number
// (WSIDLab) and the system row's choice; 0 when it cannot be read (the
// failure is logged). Defined with the forms.
int WorkstationShift(TPosF& pos);

}  // namespace app
