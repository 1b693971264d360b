#pragma once
// The "F6" ticket series: InvNumF6.Num, a 16-bit counter of the last number
// handed out.

#include <cstdint>
#include <stdexcept>

#include "engine/dataset/kdb_table.h"

namespace app {

inline constexpr int kF6Limit = 32767;

// Raised when the series is used up; its text is the message shown.
class EF6CounterFull : public std::runtime_error {
 public:
  EF6CounterFull();
};

// Advances the counter of the open InvNumF6 table (its first row, made when
// the table is empty) and returns the new number. At 32767 nothing is
// written and EF6CounterFull is raised: the column cannot hold the next
// number, and wrapping would hand out numbers already in use.
int AdvanceF6Counter(kdb::TKDBTable& invNumF6);

// The client counter, SysNum.ClientNum: the last client number handed out.
// Both calls work on the first row of the open SysNum table (made when the
// table is empty), take the row's lock only for the write, post and flush
// at once: the row is never left locked or in edit, so another workstation
// numbering a client never meets it held, and a value written is on disk
// before the call returns.
//
// Advances the counter and returns the new number, never below `lowest`.
std::int64_t AdvanceClientCounter(kdb::TKDBTable& sysNum, std::int64_t lowest);
// Sets the counter to `value` (a manager's change in the settings).
void SetClientCounter(kdb::TKDBTable& sysNum, std::int64_t value);
// The counter as stored now (another workstation's last write included).
std::int64_t ClientCounter(kdb::TKDBTable& sysNum);

}  // namespace app
