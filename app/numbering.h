#pragma once
// The "F6" ticket series: InvNumF6.Num, a 16-bit counter of the last number
// handed out.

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

}  // namespace app
