#pragma once
// The engine's datasets: the generic dataset layer bound to one engine
// cursor (TKDBDataSet), with filters, find, locate and lookup done by the
// cursor, key buffers and ranges for the table component, and the
// one-record dataset (TKDBRecordDataSet behind TKDBRecord) that engine
// events hand to the program.
//
// Record buffer of TKDBDataSet (offsets fixed when the cursor opens):
//   0                  FRecordSize  engine record image (the cursor's layout)
//   FRecordSize        calc size    calculated and lookup fields: per field a
//                                   flag byte (1 = value) and its value
//   FRecInfoOfs        4            Int32 record number when read (0 new)
//   FRecInfoOfs + 4    1            bookmark flag
//   FRecInfoOfs + 5    3            not used
//   FBookmarkOfs       up to the longest key: the cursor's bookmark
// Key buffer (six of them: 0 lookup key, 1/2 range start/end being set,
// 3/4 range start/end in effect, 5 copy restored by Cancel):
//   0 Modified flag, 1..3 not used, 4 Int32 count of leading key fields,
//   8 a record image carrying the key field values.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/kdb_cursor.h"
#include "engine/cursor/kdb_sql_services.h"
#include "engine/dataset/kdb_dataset_layer.h"

namespace kdb {

// What an exception inside an event the engine calls back (a filter
// handler) turns into: the application's exception handler. The default
// writes the message to standard error; filtering goes on either way.
using TApplicationExceptionHandler = std::function<void(const std::exception& e)>;
TApplicationExceptionHandler& ApplicationExceptionHandler();

class TKDBBaseDataSet : public TDataSet {
 public:
  using TDataSet::TDataSet;
  std::string ClassName() const override { return "TKDBBaseDataSet"; }
  // The engine cursor while open.
  TKDBCursor* Handle() const { return FHandle; }

 protected:
  // The buffer field access uses in the current state; false when none.
  virtual bool GetStateBuffer(std::uint8_t*& buffer) = 0;
  // One field definition from an engine field definition (hidden ones and
  // types the layer has no field for are left out).
  void AddFieldFromDefinition(const TKDBFieldDefinition& definition);

  // Every change of cursor goes through here: the new one's records may be
  // laid out otherwise.
  void SetHandle(TKDBCursor* cursor) {
    FHandle = cursor;
    FieldLayoutChanged();
  }

  TKDBCursor* FHandle = nullptr;  // the engine cursor while open
  std::vector<TKDBCursor*> FReadWindows;  // the cursor of each read window open
};

namespace dataset {
class TKDBRecord;
}

// Cached updates: what failed (the order of the engine's operation types)
// and what the error handler answers.
enum TUpdateType : std::uint8_t { utInsert = 0, utUpdate, utDelete };
enum TUpdateAction : std::uint8_t { uaFail = 0, uaAbort, uaSkip, uaRetry, uaApplied };

class TKDBDataSet : public TKDBBaseDataSet {
 public:
  explicit TKDBDataSet(TComponent* owner = nullptr);
  ~TKDBDataSet() override;
  std::string ClassName() const override { return "TKDBDataSet"; }

  // ---- records ----
  int RecordCount() const override;
  int RecNo() const override;
  void SetRecNo(int value) override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) const override;
  // Writes the table's buffers when it is open exclusively outside a
  // transaction; always asks the operating system to commit its files.
  void FlushBuffers();
  // The current record's image as the cursor has it now.
  bool GetCurrentRecord(std::uint8_t* buffer);
  std::int32_t RecordID() const;
  void SetRecordID(std::int32_t value);
  std::string RecordHash() const;  // 32 upper-case hex characters
  bool CopyOnAppend() const { return FCopyOnAppend; }
  void SetCopyOnAppend(bool v) { FCopyOnAppend = v; }
  // Read-ahead record counts; values not above 0 are ignored.
  int RemoteReadSize() const { return FRemoteReadSize; }
  void SetRemoteReadSize(int value);
  int LocalReadSize() const { return FLocalReadSize; }
  void SetLocalReadSize(int value);
  std::uint16_t KeySize() const { return FKeySize; }
  int IndexFieldCount() const { return FIndexFieldCount; }
  bool IsIndexField(const TField& field) const;

  void Post() override;
  void Cancel() override;

  // ---- filters, find, locate ----
  void SetFilter(const std::string& value) override;
  void SetFilterOptions(TFilterOptions value) override;
  void SetFiltered(bool value) override;
  void SetOnFilterRecord(const TFilterRecordEvent& value) override;
  int FilterRecordCount() const;
  TKDBFilterOptimizeLevel FilterOptimizeLevel() const;
  double FilterExecutionTime() const { return FFilterExecutionTime; }
  bool Locate(const std::string& keyFields, const std::vector<TKDBVariant>& keyValues,
              TLocateOptions options) override;
  using TDataSet::Locate;
  TKDBVariant Lookup(const std::string& keyFields, const std::vector<TKDBVariant>& keyValues,
                     const std::string& resultFields) override;
  using TDataSet::Lookup;

  // ---- cached updates ----
  // The dataset shows and edits a private copy of the records it shows
  // (filters and range set aside meanwhile) until the changes are applied
  // to the table in one step or dropped. Closing drops them too.
  void BeginCachedUpdates();
  // Every change of the copy goes to the table; a change that fails goes to
  // OnCachedUpdateError (without one its error is raised, the changes before
  // it staying applied). Caching ends in every case.
  void ApplyCachedUpdates();
  void CancelCachedUpdates();
  bool CachingUpdates() const { return FCachingUpdates; }
  // The failing record (its values can be corrected for a retry), the
  // error, and what failed; Action starts as uaFail.
  using TCachedUpdateErrorEvent = std::function<void(TKDBDataSet& sender, dataset::TKDBRecord& currentRecord,
                                                     const std::exception& e, TUpdateType updateType,
                                                     TUpdateAction& action)>;
  TCachedUpdateErrorEvent OnCachedUpdateError;

  // ---- what fields ask ----
  bool GetFieldData(const TField& field, std::uint8_t* dest) override;
  const std::uint8_t* FieldDataInPlace(const TField& field, bool& isNull, std::size_t& bytes) override;
  int FieldPlace(const TField& field) const override;
  void SetFieldData(TField& field, const std::uint8_t* source) override;
  std::string GetBlobData(const TField& field) override;
  void SetBlobData(TField& field, const std::string& data, bool isNull) override;
  void SetStateFieldValue(TDataSetState state, TField& field, const TKDBVariant& value) override;

 protected:
  // The table and query components supply the cursor (open, positioned on
  // its order); none fails the open with "Error creating table handle".
  virtual TKDBCursor* CreateEngineCursor() { return nullptr; }
  // Closes and frees the cursor, unless it is a query's result set.
  virtual void DestroyEngineCursor();
  // The table applies its master-detail range here.
  virtual void ApplyInitialRange() {}

  // ---- key buffers and ranges (the table component's keys, ranges and
  //      master-detail link) ----
  enum TKeyIndex { kiLookup = 0, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave };
  std::uint8_t* KeyBuffer(TKeyIndex which) { return FKeyBuffers[which].data(); }
  // Starts editing a key buffer (state dsSetKey): its fields are written
  // through the field objects; Post keeps it, Cancel restores it.
  void SetKeyBuffer(TKeyIndex which, bool clear);
  void ClearKeyBuffer(TKeyIndex which);
  // The key buffer being edited in dsSetKey (none otherwise).
  std::uint8_t* EditedKeyBuffer() const { return FKeyBuffer; }
  void CopyKeyBuffer(TKeyIndex from, TKeyIndex to) { FKeyBuffers[to] = FKeyBuffers[from]; }
  // Fills key buffer `which` afresh in a passing dsSetKey state: fill(i)
  // writes key field i through its field object; the key then holds
  // fieldCount leading fields and counts as set.
  void FillKey(TKeyIndex which, int fieldCount, const std::function<void(int)>& fill);
  // The record a cursor search just read into the spare buffer (the
  // cursor standing on it) becomes the active record without reading it
  // again.
  void ShowFoundRecord();
  std::uint8_t* FoundRecordBuffer() const { return TempBuffer(); }
  // The field number of key field i of the active index.
  std::uint16_t IndexFieldNo(int i) const { return FIndexFieldMap.at(size_t(i)); }
  // Applies the range set in buffers 1 and 2 (nothing when they equal the
  // range in effect); removes the range in effect.
  bool ApplyKeyRange();
  bool DropKeyRange();
  // Makes another index active (by name; empty: the primary index) and
  // shows the same record in the new order.
  void SwitchToIndex(const std::string& indexName);
  void GetIndexInfo();
  // Filters for a find only (also while not Filtered).
  void SetFindMode(bool value);
  // Cached updates set the filters and the range aside while they run and
  // bring them back afterwards (the table also its master link).
  virtual void SuspendFiltersAndRange();
  virtual void DropFiltersAndRange();
  virtual void RestoreFiltersAndRange();

  // ---- the dataset layer's operations ----
  // Final: every field read asks it, and its callers here take it inline.
  bool GetStateBuffer(std::uint8_t*& buffer) final;
  std::uint8_t* AllocRecordBuffer() override;
  void FreeRecordBuffer(std::uint8_t*& buffer) override;
  int GetRecordSize() const override { return FRecBufSize; }
  TGetResult GetRecord(std::uint8_t* buffer, TGetMode mode, bool doCheck) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FHandle != nullptr; }

 public:
  // A read bracket of the cursor's table over the window.
  void BeginReadWindow() override;
  void EndReadWindow() override;

 protected:
  void InternalInitFieldDefs() override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalSetToRecord(std::uint8_t* buffer) override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  TBookmarkFlag GetBookmarkFlag(const std::uint8_t* buffer) const override;
  void SetBookmarkFlag(std::uint8_t* buffer, TBookmarkFlag value) final;
  TBookmark GetBookmarkData(const std::uint8_t* buffer) const override;
  void InternalInitRecord(std::uint8_t* buffer) override;
  void InitRecord(std::uint8_t* buffer) override;
  void ClearCalcFields(std::uint8_t* buffer) override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalAddRecord(std::uint8_t* buffer, bool append) override;
  void InternalRefresh() override;
  bool GetCanModify() const override { return FCanModify; }
  void DoOnNewRecord() override;
  void DoBeforeDelete() override;
  bool FindRecord(bool restart, bool goForward) override;
  void OpenCursor() override;
  void CloseCursor() override;

 private:
  std::int32_t RecordNumberOf(const std::uint8_t* buffer) const;
  // Record number, bookmark and calculated fields of a record just read.
  void FinishRecord(std::uint8_t* buffer);
  void SetRecordNumber(std::uint8_t* buffer, std::int32_t value) const;
  bool LocateInCursor(const std::string& keyFields, const std::vector<TKDBVariant>& keyValues,
                      TLocateOptions options);
  // Puts the cursor's record in the active buffer; false (nothing changed)
  // when the cursor has none.
  bool ShowCursorRecord();
  // Filter handles.
  std::int32_t MakeExpressionFilter(const std::string& text, TFilterOptions options);
  std::int32_t MakeCallbackFilter();
  void SwapFilter(std::int32_t& handle, std::int32_t newHandle);
  void ChangeFilterText(const std::string& text, TFilterOptions options);
  void ActivateFilters();
  void DeactivateFilters();
  bool FilterCallback(const std::uint8_t* record);
  // The table's cursor reports a change that failed while applying.
  void CachedUpdateError(std::int32_t recordNumber, std::uint8_t* recordBuffer, std::uint8_t* oldRecordBuffer,
                         const std::exception& e, std::uint8_t operationType, bool retrying,
                         std::uint8_t& response);
  // Caching ends: the dataset's own cursor again, filters and range back.
  void EndCaching();

  bool FInternalFiltered = false;     // filters switched on for a find
  std::int32_t FExprFilter = 0;       // cursor filter of the Filter text
  std::int32_t FFuncFilter = 0;       // cursor filter of OnFilterRecord
  std::uint8_t* FFilterBuffer = nullptr;  // the record a filter or locate looks at
  double FFilterExecutionTime = 0;
  std::vector<std::uint16_t> FIndexFieldMap;  // key fields of the active index
  bool FCaseInsIndex = false;
  bool FCanModify = false;
  std::uint16_t FKeySize = 0;
  int FIndexFieldCount = 0;
  std::vector<std::uint8_t> FOldRecordBuffer;  // the record before the edit or delete
  std::array<std::vector<std::uint8_t>, 6> FKeyBuffers;
  std::uint8_t* FKeyBuffer = nullptr;  // the key buffer edited in dsSetKey
  std::uint16_t FRecordSize = 0;
  std::uint16_t FRecInfoOfs = 0, FBookmarkOfs = 0;
  int FRecBufSize = 0;
  bool FCopyOnAppend = false;
  int FRemoteReadSize = 1, FLocalReadSize = 1;
  // Filter state set aside while cached updates run.
  bool FSaveFiltered = false, FSaveInternalFiltered = false;
  std::string FSaveFilterText;
  TFilterOptions FSaveFilterOptions = 0;
  std::int32_t FSaveExprFilter = 0, FSaveFuncFilter = 0;
  double FSaveFilterExecutionTime = 0;
  std::array<std::vector<std::uint8_t>, 6> FSaveKeyBuffers;  // the key buffers meanwhile
  bool FCachingUpdates = false;
  TKDBCursor* FCachedHandle = nullptr;  // the dataset's own cursor while caching
};

// ---------------------------------------------------------------------------
// The one-record dataset over an engine record buffer the cursor owns.

class TKDBRecordDataSet : public TKDBBaseDataSet {
 public:
  TKDBRecordDataSet() = default;
  ~TKDBRecordDataSet() override;
  std::string ClassName() const override { return "TKDBRecordDataSet"; }

  int RecordCount() const override { return 1; }
  int RecNo() const override { return FRecordNumber; }
  std::int32_t RecordID() const;
  std::string RecordHash() const;

  bool GetFieldData(const TField& field, std::uint8_t* dest) override;
  void SetFieldData(TField& field, const std::uint8_t* source) override;
  std::string GetBlobData(const TField& field) override;
  void SetBlobData(TField& field, const std::string& data, bool isNull) override;
  void SetStateFieldValue(TDataSetState state, TField& field, const TKDBVariant& value) override;

 protected:
  bool GetStateBuffer(std::uint8_t*& buffer) override;
  std::uint8_t* AllocRecordBuffer() override { return FRecordBuffer; }
  void FreeRecordBuffer(std::uint8_t*& buffer) override { buffer = nullptr; }
  int GetRecordSize() const override;
  TGetResult GetRecord(std::uint8_t* buffer, TGetMode mode, bool doCheck) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FHandle != nullptr; }
  void InternalInitFieldDefs() override;
  void InternalFirst() override {}
  void InternalLast() override {}
  void InternalSetToRecord(std::uint8_t*) override {}
  void InternalGotoBookmark(const TBookmark&) override {}
  TBookmarkFlag GetBookmarkFlag(const std::uint8_t*) const override { return bfCurrent; }
  void SetBookmarkFlag(std::uint8_t*, TBookmarkFlag) override {}
  TBookmark GetBookmarkData(const std::uint8_t*) const override { return {}; }
  void InternalInitRecord(std::uint8_t*) override {}
  void InternalPost() override {}
  void InternalDelete() override {}
  void InternalAddRecord(std::uint8_t*, bool) override {}

 private:
  friend class dataset::TKDBRecord;
  bool FPhysicalFields = false;   // the table's field numbers (triggers)
  int FPosition = 0;              // 0 before the record, 1 on it, 2 after it
  std::int32_t FRecordNumber = 0;
  std::uint8_t* FRecordBuffer = nullptr;     // the record shown and changed
  std::uint8_t* FOldRecordBuffer = nullptr;  // the record before the change
};

// The record an engine event hands to the program. It lives in a namespace
// of its own because the storage layer's record slot has the same name.
namespace dataset {
class TKDBRecord {
 public:
  TKDBRecord();
  ~TKDBRecord();
  TKDBRecord(const TKDBRecord&) = delete;
  TKDBRecord& operator=(const TKDBRecord&) = delete;

  int FieldCount() const { return FRecordDataSet->FieldCount(); }
  TFields& Fields() { return FRecordDataSet->Fields(); }
  bool Modified() const { return FRecordDataSet->Modified(); }
  int RecNo() const { return FRecordDataSet->RecNo(); }
  std::int32_t RecordID() const { return FRecordDataSet->RecordID(); }
  std::string RecordHash() const { return FRecordDataSet->RecordHash(); }
  std::uint16_t RecordSize() const;
  TKDBVariant GetFieldValue(const std::string& fieldName) const;
  void SetFieldValue(const std::string& fieldName, const TKDBVariant& value);
  TField& FieldByName(const std::string& fieldName) const { return FRecordDataSet->FieldByName(fieldName); }
  TField* FindField(const std::string& fieldName) const { return FRecordDataSet->FindField(fieldName); }
  std::vector<std::string> GetFieldNames() const;
  TKDBRecordDataSet& DataSet() { return *FRecordDataSet; }

  // The engine side: binds the record (an open record dataset is
  // refreshed, a closed one opened), and brackets an edit of it.
  static void BindRecord(TKDBRecord& record, TKDBCursor* cursor, std::int32_t recordNumber,
                         std::uint8_t* recordBuffer, std::uint8_t* oldRecordBuffer, bool physicalFields);
  static void BeginRecordEdit(TKDBRecord& record);
  static void EndRecordEdit(TKDBRecord& record);
  static bool RecordIsEditing(const TKDBRecord& record);

 private:
  std::unique_ptr<TKDBRecordDataSet> FRecordDataSet;
};
}  // namespace dataset

}  // namespace kdb
