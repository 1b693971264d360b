// Cached updates of the engine's datasets: the dataset switches to a private
// copy of its records (made by its cursor), and back.

#include <cstring>
#include <memory>

#include "engine/dataset/kdb_dataset.h"

namespace kdb {

// Puts the private copy in the place of the table's cursor while FCachedHandle keeps the table's
// cursor for the way back. A call while caching is already on changes nothing.
void TKDBDataSet::BeginCachedUpdates() {
  CheckActive();
  if (FCachingUpdates) return;
  FCachedHandle = FHandle;
  try {
    SetHandle(FCachedHandle->GetCachedUpdatesCursor());
    FCachingUpdates = true;
    SuspendFiltersAndRange();
    // The active record was read through the table's cursor, so its position is void for the copy
    // and the record has to be read again.
    CursorPosChanged();
    Resync();
  } catch (...) {
    SetHandle(FCachedHandle);
    FCachedHandle = nullptr;
    FCachingUpdates = false;
    throw;
  }
}

// Writes the copy's changes to the table's cursor and then leaves cached mode through
// CancelCachedUpdates, after a failure as well as after success.
void TKDBDataSet::ApplyCachedUpdates() {
  if (!FCachingUpdates) return;
  CheckBrowseMode();
  TKDBCursor* table = FCachedHandle;
  // The callback captures this dataset but sits on the table's cursor, so both ways out of the
  // apply clear it again.
  if (OnCachedUpdateError)
    table->OnCacheError = [this](std::int32_t recordNumber, std::uint16_t, std::uint8_t* recordBuffer,
                                 std::uint8_t* oldRecordBuffer, const std::exception& e,
                                 std::uint8_t operationType, bool retrying, std::uint8_t& response) {
      CachedUpdateError(recordNumber, recordBuffer, oldRecordBuffer, e, operationType, retrying, response);
    };
  try {
    FHandle->ApplyCachedUpdatesToCursor(*table, true);
  } catch (...) {
    table->OnCacheError = nullptr;
    try {
      // An error raised while leaving cached mode is swallowed here, so that the caller receives
      // the one that stopped the apply.
      CancelCachedUpdates();
    } catch (...) {
    }
    throw;
  }
  table->OnCacheError = nullptr;
  CancelCachedUpdates();
}

void TKDBDataSet::CancelCachedUpdates() {
  if (!FCachingUpdates) return;
  if (State() == dsEdit || State() == dsInsert || State() == dsSetKey) Cancel();
  // This must come before EndCaching: FHandle is still the copy, and the saved filters restored
  // later would otherwise be the ones dropped.
  DropFiltersAndRange();
  EndCaching();
  FHandle->Refresh();
  CursorPosChanged();
  Resync();
}

// The handle goes back first, because RestoreFiltersAndRange may apply a key range and that has to
// reach the table's cursor.
void TKDBDataSet::EndCaching() {
  SetHandle(FCachedHandle);
  FCachedHandle = nullptr;
  FCachingUpdates = false;
  RestoreFiltersAndRange();
}

void TKDBDataSet::SuspendFiltersAndRange() {
  FSaveFiltered = Filtered();
  FSaveInternalFiltered = FInternalFiltered;
  FSaveFilterText = Filter();
  FSaveFilterOptions = FilterOptions();
  FSaveExprFilter = FExprFilter;
  FSaveFuncFilter = FFuncFilter;
  FSaveFilterExecutionTime = FFilterExecutionTime;
  FExprFilter = FFuncFilter = 0;
  FFilterExecutionTime = 0;
  FInternalFiltered = false;
  // Stored directly: the filters stay with the table's cursor, the copy
  // starts without any.
  TDataSet::SetFiltered(false);
  TDataSet::SetFilter(std::string());
  TDataSet::SetFilterOptions(0);
  // All six key buffers are set aside and cleared, so no search key or range of the table carries
  // over to the copy.
  for (int i = 0; i < 6; ++i) {
    FSaveKeyBuffers[size_t(i)] = FKeyBuffers[size_t(i)];
    ClearKeyBuffer(TKeyIndex(i));
  }
}

void TKDBDataSet::DropFiltersAndRange() {
  // The filter handler stays: it belongs to the dataset, and the filters
  // set aside call it again once they are back.
  SetFiltered(false);
  SetFindMode(false);
  SetFilter(std::string());
  SetFilterOptions(0);
  DropKeyRange();
}

void TKDBDataSet::RestoreFiltersAndRange() {
  FExprFilter = FSaveExprFilter;
  FFuncFilter = FSaveFuncFilter;
  FInternalFiltered = FSaveInternalFiltered;
  FFilterExecutionTime = FSaveFilterExecutionTime;
  TDataSet::SetFilter(FSaveFilterText);
  TDataSet::SetFilterOptions(FSaveFilterOptions);
  TDataSet::SetFiltered(FSaveFiltered);
  // A saved buffer is taken back where its size still equals the current one; otherwise the
  // current buffer stays.
  for (size_t i = 0; i < 6; ++i)
    if (FSaveKeyBuffers[i].size() == FKeyBuffers[i].size()) FKeyBuffers[i] = FSaveKeyBuffers[i];
  // The range in effect counts as not applied, so that applying the saved
  // range puts it on the table's cursor again.
  ClearKeyBuffer(kiCurRangeStart);
  ClearKeyBuffer(kiCurRangeEnd);
  if (Active() && FHandle != nullptr && (KeyBuffer(kiRangeStart)[0] != 0 || KeyBuffer(kiRangeEnd)[0] != 0))
    ApplyKeyRange();
}

// Turns an apply error into a call of OnCachedUpdateError and the handler's action into the
// response number for the cursor.
void TKDBDataSet::CachedUpdateError(std::int32_t recordNumber, std::uint8_t* recordBuffer,
                                    std::uint8_t* oldRecordBuffer, const std::exception& e,
                                    std::uint8_t operationType, bool retrying, std::uint8_t& response) {
  // The default equals the answer for uaFail, and it stands when no handler is set.
  response = 0;
  if (!OnCachedUpdateError || FCachedHandle == nullptr) return;
  TKDBCursor& table = *FCachedHandle;
  // The record object is kept in the table's cursor and reused from error to error. The holder is
  // untyped, hence the deleter that casts back before deleting.
  std::shared_ptr<void>& holder = table.CacheCallbackRecordObject();
  if (!holder)
    holder = std::shared_ptr<void>(new dataset::TKDBRecord(),
                                   [](void* p) { delete static_cast<dataset::TKDBRecord*>(p); });
  dataset::TKDBRecord& record = *static_cast<dataset::TKDBRecord*>(holder.get());
  // On a retry the record is neither bound nor put into edit again, so the handler meets it as its
  // previous call left it.
  if (!retrying) {
    if (dataset::TKDBRecord::RecordIsEditing(record)) dataset::TKDBRecord::EndRecordEdit(record);
    dataset::TKDBRecord::BindRecord(record, &table, recordNumber, recordBuffer, oldRecordBuffer, false);
    dataset::TKDBRecord::BeginRecordEdit(record);
  }
  TUpdateAction action = uaFail;
  OnCachedUpdateError(*this, record, e, TUpdateType(operationType), action);
  switch (action) {
    case uaFail: response = 0; break;
    case uaAbort: response = 1; break;
    case uaRetry: response = 2; break;
    case uaSkip: case uaApplied: response = 3; break;
    default: response = 0; break;
  }
}

}  // namespace kdb
