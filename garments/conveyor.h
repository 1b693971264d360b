#pragma once
// Conveyor slots: which slot each finished ticket hangs on. A slot is a
// row of Conv (Num = the slot text, InvNum = the ticket) and the ticket's
// Conv text in inv and, when the ticket is also in the history, in hist.
// Every change runs in one engine transaction over those tables.
//
// The spoken numbers: which characters of a ticket or slot are announced
// and the pause after each.

#include <string>
#include <vector>

#include "engine/dataset/kdb_session_component.h"
#include "engine/dataset/kdb_table.h"

namespace garments {

extern const std::vector<std::string> kConveyorTables;

// The slot text: the typed slot padded on the left with zeros to five
// characters (a slot of five or more stays as typed); a rack letter 'A'..'E'
// (0: none) replaces the first character.
std::string SlotText(const std::string& typed, char rack);

// What is announced for a ticket or slot text: a text beginning with "0"
// as its whole-number value (00012: 12; not a number: as typed); only the
// last characters when `onlyLast` (4 from 6 characters on, 3 for 5, 2 for
// 4, 1 for 3 or fewer: counted from 1).
std::string SpokenCharacters(const std::string& text, bool onlyLast);
// The pause after a character's recording, in milliseconds.
int PauseAfter(char c);

// The ticket's Conv text after one more slot: joined with ", " to what it
// holds when `join` and it is not empty, else the slot alone. The column
// holds 32 characters: the oldest slots give way to the newest rather than
// the newest being cut.
std::string JoinedConv(const std::string& held, const std::string& slot, bool join);

struct SlotAssignment {
  int InvNum = 0;
  std::string Slot;        // the slot text
  std::string Oper;
  bool JoinWithHeld = false;  // this ticket was the one saved last
  bool TakeOver = false;      // rewrite the slot's row when it has one
  double Today = 0, TimeOfDay = 0;
  // The operator chose to replace the open ticket hanging in the slot: the
  // replacement is logged (ConvOverw) with `Now` and this ticket's number.
  bool LogReplaced = false;
  double Now = 0;
};
struct SlotResult {
  bool TicketFound = false;
  bool RowWritten = false;  // false: the slot already had a row, left as it was
  std::string Conv;         // the ticket's Conv text now
};
SlotResult AssignSlot(kdb::TKDBDatabase& db, const SlotAssignment& a);

// "Solo marcar como completada": ",," appended to the ticket's Conv, or
// the rack letter (not 0) in its place. False: the ticket is not open.
bool MarkCompleted(kdb::TKDBDatabase& db, int invNum, char rack);

// Who holds a slot: its row's ticket, and whether that ticket is open.
struct SlotHolder {
  bool Taken = false;
  int InvNum = 0;
  bool Open = false;
  std::string PatName;
};
SlotHolder HolderOf(kdb::TKDBDatabase& db, const std::string& slot);

// Deletes the slot rows older than 183 days whose ticket is not open.
int PurgeOldSlots(kdb::TKDBDatabase& db, double today);

// A slot table of the old layout (only Num, InvNum and Date) cannot take a
// slot's time and operator. Its rows are carried into "Conv2", made in the
// present layout when missing, each slot once; true when the layout was
// old (the form then says how to put Conv2 in its place).
bool CarryOverOldSlots(kdb::TKDBDatabase& db);

// Clears the log of replaced slots but for its last row, which an audit
// still needs. Answers the rows deleted.
int ClearReplacedSlotLog(kdb::TKDBDatabase& db);

}  // namespace garments

namespace garments {

// The slot labels' texts from `from` to `to` (none when `to` is smaller):
// each number left-padded with zeros to four digits; only multiples of 10
// when `tens`.
std::vector<std::string> SlotLabelNumbers(int from, int to, bool tens);

// Splits an open ticket into one pcProduc row per garment: each line gives
// Numi x (Totpc1 + Totpc2) rows. Answers the rows written; 0 with
// `onFile` set when the ticket already has rows (nothing written), 0 when
// the ticket is not open.
int SplitIntoPieces(kdb::TKDBDatabase& db, int invNum, bool& onFile);

// The pieces' bulk price change: every piece matching `filter` (all when
// empty) has its regular price (Price) or its pressing price (PricePO) set
// to `amount`, multiplied by it or increased by it. Answers the pieces
// changed; all or none.
enum class PriceChange { Replace, Multiply, Add };
int ChangePiecePrices(kdb::TKDBDatabase& db, const std::string& filter, PriceChange how, bool pressingPrice,
                      kdb::Currency amount);

}  // namespace garments
