#pragma once
// Progress of a long cursor operation (import, export, streams, verify,
// repair, upgrade) in whole percents: a percent is reported once it reached
// the last one reported plus the session's progress step, and 100 at the
// end unless it was the last one sent.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "engine/cursor/kdb_cursor.h"

namespace kdb {

class TKDBCursorProgress {
 public:
  // Plain progress (the cursor's OnProgress), at least one percent a step.
  explicit TKDBCursorProgress(TKDBCursor& cursor)
      : FCursor(cursor), FStep(std::max(1, cursor.GetProgressPercent())) {}
  // Stepped progress of one step text (OnSteppedProgress), the session's
  // step as it is.
  TKDBCursorProgress(TKDBCursor& cursor, std::string step)
      : FCursor(cursor), FStepText(std::move(step)), FStepped(true), FStep(cursor.GetProgressPercent()) {}

  void At(int64_t done, int64_t total) {
    if (total <= 0) return;
    const int32_t percent = int32_t(std::min<int64_t>(100, done * 100 / total));
    if (percent >= FLast + FStep) Send(percent);
  }
  // A stepped step announces itself at 0.
  void Start() { Send(0); }
  void Finish() {
    if (FLast != 100) Send(100);
  }

 private:
  void Send(int32_t percent) {
    if (FStepped)
      FCursor.DoSteppedProgress(FStepText, percent);
    else
      FCursor.DoProgress(percent);
    FLast = percent;
  }

  TKDBCursor& FCursor;
  std::string FStepText;
  bool FStepped = false;
  int32_t FStep;
  int32_t FLast = 0;
};

}  // namespace kdb
