// The cursor's filter operations: each runs inside the cursor's read bracket
// and leaves the cursor's count and position following the new view.

#include "engine/cursor/kdb_cursor.h"
#include "engine/cursor/kdb_cursor_read.h"
#include "engine/cursor/kdb_sql_services.h"

namespace kdb {

namespace {

using ReadOperation = TKDBCursorReadOperation;

}  // namespace

int32_t TKDBCursor::AddFilter(const std::string& filterExpr, bool caseInsensitive, bool noPartialMatch) {
  ReadOperation read(*this);
  return Filters().AddFilter(&filterExpr, nullptr, nullptr, caseInsensitive, noPartialMatch, this);
}

int32_t TKDBCursor::AddFilter(const std::function<bool(const uint8_t* recordBuffer)>& handler) {
  ReadOperation read(*this);
  return Filters().AddFilter(nullptr, nullptr, handler, false, false, this);
}

void TKDBCursor::FollowFilterChange(const std::function<void()>& change) {
  ReadOperation read(*this);
  TKDBCursorFilters& f = Filters();
  // The change refreshes the filters itself: no refresh from a detected
  // change may start inside it.
  FRangeFilterUpdating = true;
  try {
    change();
  } catch (...) {
    FRangeFilterUpdating = false;
    throw;
  }
  FRangeFilterUpdating = false;
  FFiltersInEffect = f.FFiltersInEffect;
  CalcRangeSequenceNumbers();
  FFilterRecordCount = FFiltersInEffect ? f.FFilterRecordCount : 0;
  RepositionCurrentRecord();
}

void TKDBCursor::ActivateFilter(int32_t handle) {
  FollowFilterChange([&] { Filters().ActivateFilter(handle); });
}

void TKDBCursor::DeactivateFilter(int32_t handle) {
  FollowFilterChange([&] { Filters().DeactivateFilter(handle); });
}

void TKDBCursor::DropFilter(int32_t handle) {
  FollowFilterChange([&] { Filters().DropFilter(handle); });
}

uint8_t TKDBCursor::FilterOptimizeLevel() { return Filters().GetFilterOptimizeLevel(); }

double TKDBCursor::FilterExecutionTime() { return Filters().FilterExecutionTime; }

}  // namespace kdb
