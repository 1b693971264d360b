#pragma once
// Rules every subsystem of the shop shares: the flag strings of the system
// row, the rounding of money to cents, and the client key.

#include <compare>
#include <cstdint>
#include <string>

#include "engine/dataset/kdb_dataset_layer.h"  // kdb::Currency

namespace app {

// ---- flag strings ----
// Inv_Text9 (and Inv_Text6, Inv_Text1, the marks inside Add2 and Add3) hold
// one flag per position: position n holds the flag's own character when the
// flag is on, "." when it is off. The characters are "1".."9" for 1 to 9,
// "a".."t" for 10 to 29, then "x", "y", "z", "A", "B", "C" for 30 to 35.
inline constexpr int kFlagCount = 35;

// The character of flag `position` (1..35); throws std::out_of_range outside.
char FlagChar(int position);
// On when the text holds the flag's own character at its position; a
// position beyond the end of the text (or outside 1..35) is off.
bool FlagOn(const std::string& flags, int position);
// The text with the flag set or cleared: padded with "." to 35 positions
// first, so a short or empty text gains the positions it lacks.
std::string WithFlag(const std::string& flags, int position, bool on);

// ---- money ----
// Amounts the program rounds are rounded to cents, half away from zero.
kdb::Currency RoundCents(kdb::Currency amount);
// A floating value (a price of the price menus, a weight times a rate) as
// money rounded to cents. The value is taken at its shortest decimal
// spelling, so 2.675 (held in binary as 2.67499999...) rounds to 2.68, as
// the operator who typed it expects.
kdb::Currency CentsOf(double value);

// ---- client key ----
// A client is the pair (Num, Num2): the client number (as a rule the
// telephone number) and a sub-number, 0 for the first client of that number.
// Tickets carry it as (Pat, Pat2).
struct ClientKey {
  std::int64_t Num = 0;  // the telephone with its area code: ten digits do not fit 32 bits
  std::int32_t Num2 = 0;
  friend constexpr auto operator<=>(const ClientKey&, const ClientKey&) = default;
};
inline constexpr const char* kClientKeyFields = "Num;Num2";        // pat, EmailCli, Birthday, PatCC
inline constexpr const char* kTicketClientFields = "Pat;Pat2";     // inv, hist, trans, ConvVw

// Positions `table` on the client's row by its key fields (kClientKeyFields
// or kTicketClientFields); false when there is none.
bool LocateClient(kdb::TDataSet& table, const ClientKey& key, const char* keyFields = kClientKeyFields);
// The key of the current row.
ClientKey ClientKeyOf(const kdb::TDataSet& table, const char* keyFields = kClientKeyFields);

}  // namespace app
