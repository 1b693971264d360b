#pragma once
// The table component: one table of a database, named by DatabaseName and
// TableName (with or without the data extension), in the order of an index
// (IndexName or IndexFieldNames), opened shared or exclusive, read-only or
// writable, with keyed search, key ranges, a master-detail link, the
// table's facts and locks, its field and index definitions, and the table
// maintenance calls (create, alter, indexes, delete, empty, rename, copy,
// optimise, verify, repair, delimited text and streams).
//
// Keys and ranges are edited through the field objects: SetKey (or
// SetRangeStart / SetRangeEnd) puts the dataset in dsSetKey, field writes
// then go into the key, and Post keeps it (Cancel restores it).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/dataset/kdb_db_dataset.h"
#include "engine/dataset/kdb_field_defs.h"

namespace kdb {

class TKDBTable : public TKDBDBDataSet, public TDefCollectionHost {
 public:
  explicit TKDBTable(TComponent* owner = nullptr);
  ~TKDBTable() override;
  std::string ClassName() const override { return "TKDBTable"; }

  // ---- naming and opening (only while closed) ----
  const std::string& TableName() const { return FTableName; }
  // A value with a folder ("\" or ":" after "/" became "\") sets
  // DatabaseName to the folder (ending in "\") and keeps the file name.
  void SetTableName(const std::string& value);
  void SetDatabaseName(const std::string& value) override;
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool value);
  // After an open: whether the table really is read-only.
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value);
  // True while open; closed, whether the table's files exist.
  bool Exists();
  // The database folder ending in "\" and the table name.
  std::string FullTableName() const;
  std::int64_t TableSize() const;
  int PhysicalRecordCount() const;
  std::string EngineVersion() const { return kEngineVersion; }

  // ---- order ----
  // Empty: the primary index.
  std::string IndexName() const { return FFieldsIndex ? std::string() : FIndexName; }
  void SetIndexName(const std::string& value) { ChangeOrder(value, false); }
  // ";"-separated fields: the index over exactly these fields, else the
  // first whose fields start with them ("No index for fields '%s'").
  std::string IndexFieldNames() const { return FFieldsIndex ? FIndexName : std::string(); }
  void SetIndexFieldNames(const std::string& value) { ChangeOrder(value, !value.empty()); }
  void GetIndexNames(std::vector<std::string>& list);
  // The active index's key fields ("Field index out of range", "Cannot
  // access index field '%s'").
  int IndexFieldCount() const { return TKDBDataSet::IndexFieldCount(); }
  TField& IndexFields(int index) const;
  void SetIndexFields(int index, const TField& value);

  // ---- definitions ----
  TKDBFieldDefs& FieldDefs() { return FFieldDefs; }
  TKDBIndexDefs& IndexDefs() { return FIndexDefs; }
  // The definitions are worth storing with the form (set by a change of
  // either list that the table did not make itself).
  bool StoreDefs() const { return FStoreDefs; }
  void SetStoreDefs(bool value) { FStoreDefs = value; }

  // ---- keys (the lookup key) ----
  void SetKey();
  void EditKey();
  // In dsSetKey: how many leading key fields the key holds.
  int KeyFieldCount();
  void SetKeyFieldCount(int value);
  bool GotoKey();
  void GotoNearest();
  bool FindKey(const std::vector<TKDBVariant>& keyValues);
  void FindNearest(const std::vector<TKDBVariant>& keyValues);

  // ---- ranges ----
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  void ApplyRange();
  void CancelRange();
  void SetRange(const std::vector<TKDBVariant>& startValues, const std::vector<TKDBVariant>& endValues);
  bool Ranged() const;

  // ---- master and detail ----
  TDataSource* MasterSource() const { return FMasterLink.DataSource(); }
  // "Circular data links are not allowed" for a source that follows this table.
  void SetMasterSource(TDataSource* value);
  const std::string& MasterFields() const { return FMasterLink.FieldNames(); }
  void SetMasterFields(const std::string& value) { FMasterLink.SetFieldNames(value); }
  TDataSource* MasterDataSource() const override { return FMasterLink.DataSource(); }
  // The master's fields named by MasterFields and this table's fields of
  // the detail index ("Index '%s' not found").
  void GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields);

  // ---- position, locks, facts ----
  // Stands on the record another open table of the same database and table
  // stands on ("Source and destination tables are incompatible").
  void GotoCurrent(TKDBTable& table);
  // The current record is locked through this table's own handle (this
  // dataset or another one of the same table in this session).
  bool RecordIsLocked();
  bool TableIsLocked();
  void LockTable();
  void UnlockTable();
  std::string VersionNum();
  std::string Description();
  // Date-time of the table's last change (also while closed).
  TDateTime LastUpdated();
  int IndexPageSize();
  int BlobBlockSize();
  int LastAutoIncValue();
  int LocaleID();
  std::uint16_t UserMajorVersion();
  std::uint16_t UserMinorVersion();
  bool Encrypted();
  std::string Password();
  // The full-text index: its fields ("Name;Notes", empty without one), its
  // stop words (the same list object on every call) and its space and
  // include characters, each set as a text of its members in code order.
  std::string TextIndexFields();
  const std::vector<std::string>& TextIndexStopWords();
  std::string TextIndexSpaceChars();
  std::string TextIndexIncludeChars();
  // Numbered semaphores (1 to 1024) of the table, shared by every process
  // of the data folder; false when the number is out of range or another
  // session holds it, and without an open table.
  bool LockSemaphore(std::int64_t value);
  bool UnlockSemaphore(std::int64_t value);

  // ---- maintenance ----
  // From FieldDefs and IndexDefs (at most one primary index, put first;
  // without one the engine makes its own on the record ID). 13060 when the
  // table exists. Only while closed.
  void CreateTable(std::int32_t newLocaleID = 0, std::uint16_t newUserMajorVersion = 1,
                   std::uint16_t newUserMinorVersion = 0, bool newEncrypted = false,
                   const std::string& newPassword = {}, const std::string& newDescription = {},
                   std::int32_t newIndexPageSize = 4096, std::int32_t newBlobBlockSize = 512,
                   std::int32_t newLastAutoIncValue = -1, const std::string& newTextIndexFields = {});
  // The table rebuilt to FieldDefs and IndexDefs; a definition keeps the
  // values of the existing field of its FieldNo (0: a new field). Closed only.
  void AlterTable(std::int32_t newLocaleID = 0, std::uint16_t newUserMajorVersion = 1,
                  std::uint16_t newUserMinorVersion = 0, bool newEncrypted = false,
                  const std::string& newPassword = {}, const std::string& newDescription = {},
                  std::int32_t newIndexPageSize = 4096, std::int32_t newBlobBlockSize = 512,
                  std::int32_t newLastAutoIncValue = -1, const std::string& newTextIndexFields = {},
                  bool suppressBackups = false);
  void AddIndex(const std::string& name, const std::string& fields, TIndexOptions options,
                const std::string& descFields = {}, TIndexCompression compression = icNone,
                bool noKeyStatistics = false);
  void DeleteIndex(const std::string& name);
  void DeleteAllIndexes();
  void DeleteTable();
  // Open: the table's own cursor (exclusive use needed, else 10253); closed:
  // for the length of the call the table is held exclusively.
  void EmptyTable();
  void RenameTable(const std::string& newTableName);
  // Into a database (alias, folder, "Memory", or "" for this one), replacing
  // a table of that name.
  void CopyTable(const std::string& newDatabaseName, const std::string& newTableName, bool copyData = true);
  void OptimizeTable(const std::string& optimizeIndexName = {}, bool suppressBackups = false);

  // Only while closed. Checks headers, records, BLOB chains, indexes and
  // counters; every finding goes to OnVerifyLog. True when there was none.
  bool VerifyTable();
  // Only while closed. As VerifyTable, mending what it finds (OnRepairLog);
  // with forceIndexRebuild every index is rebuilt. True when the table was
  // sound, false when it was damaged and has been repaired.
  bool RepairTable(bool forceIndexRebuild = false);
  // Only while closed. Converts a table of an older file format to the
  // current one, keeping the old files under the upgrade extensions
  // (OnUpgradeProgress, OnUpgradeLog). An encrypted older table is refused.
  void UpgradeTable();
  // Appends one record per line of a delimited text file (CR LF or LF line
  // ends). With readHeaders the first line names the columns; otherwise
  // fieldsToImport names the table field of each column (a name the table
  // lacks drops that column), or, empty, the columns are every field in
  // order. Answers the records added.
  std::int32_t ImportTable(const std::string& fileToImport, char delimiter, bool readHeaders,
                           const std::vector<std::string>& fieldsToImport, const std::string& dateFormat,
                           const std::string& timeFormat, char decSeparator);
  // Writes the records the table shows (every record while closed), one
  // line each. fieldsToExport names stored fields of the table (9985 for
  // any other name); empty: every field in order. Answers the records
  // written.
  std::int32_t ExportTable(const std::string& exportToFile, char delimiter, bool writeHeaders,
                           const std::vector<std::string>& fieldsToExport, const std::string& dateFormat,
                           const std::string& timeFormat, char decSeparator);
  // The records the table shows, as a stream image that replaces the
  // contents of destStream.
  void SaveToStream(std::vector<std::uint8_t>& destStream);
  // Adds the records of a stream image made by SaveToStream (fields matched
  // by name). A damaged image raises 11312.
  void LoadFromStream(const std::vector<std::uint8_t>& sourceStream);

  // Events of the maintenance calls, set on the engine only for the length
  // of the call that reports through them.
  using TProgressEvent = std::function<void(TKDBTable& sender, std::uint16_t percentDone)>;
  using TSteppedProgressEvent =
      std::function<void(TKDBTable& sender, const std::string& step, std::uint16_t percentDone)>;
  using TLogEvent = std::function<void(TKDBTable& sender, const std::string& logMessage)>;
  using TDataLostEvent = std::function<void(TKDBTable& sender, std::uint8_t cause, const std::string& contextInfo,
                                            bool& cont, bool& stopAsking)>;
  TProgressEvent OnIndexProgress, OnCopyProgress, OnOptimizeProgress, OnAlterProgress;
  TProgressEvent OnImportProgress, OnExportProgress, OnLoadFromStreamProgress, OnSaveToStreamProgress;
  TSteppedProgressEvent OnVerifyProgress, OnRepairProgress, OnUpgradeProgress;
  TLogEvent OnVerifyLog, OnRepairLog, OnUpgradeLog;
  TDataLostEvent OnDataLost;

  // ---- definition lists host ----
  void UpdateDefs(TDefCollection& defs) override;
  void DefsChanged(TDefCollection& defs) override;
  std::string DefsHostName() const override { return Name(); }

 protected:
  TKDBCursor* CreateEngineCursor() override;
  void ApplyInitialRange() override;
  bool GetCanModify() const override { return TKDBDataSet::GetCanModify() && !FReadOnly; }
  void InternalInitFieldDefs() override;
  void DoOnNewRecord() override;
  // The master link is set aside with the filters while cached updates run.
  void SuspendFiltersAndRange() override;
  void RestoreFiltersAndRange() override;

 private:
  void ChangeOrder(const std::string& value, bool fieldList);
  std::string ResolveIndexName(const std::string& value, bool fieldList);
  void CheckKeyEdit() const;
  void FillKeyBuffer(TKeyIndex which, const std::vector<TKDBVariant>& values);
  void FillLinkRange(const std::vector<TField*>& masterFields);
  void ApplyMasterRange();
  void FollowMasterRecord();
  void DropMasterRange();
  void UpdateFieldDefsFromTable();
  void UpdateIndexDefsFromTable();
  // A cursor on this table for a call while closed (the database must be
  // attached); freed by FreeTempCursor unless it is the table's own.
  TKDBCursor* CreateTempCursor(bool open, bool exclusive);
  // The cursor an index change works on: the table's own while it is open
  // (out of any edit, its position to be found again), else an exclusive
  // temporary one that the caller owns (owned set).
  TKDBCursor* IndexChangeCursor(bool& owned);
  void FreeTempCursor(TKDBCursor* cursor);
  void WireEvents(TKDBCursor& cursor, const TProgressEvent& progress, bool dataLost);
  void WireCheckEvents(TKDBCursor& cursor, const TSteppedProgressEvent& progress, const TLogEvent& log);
  static void UnwireEvents(TKDBCursor& cursor);
  bool CheckTable(bool verifyOnly, bool forceIndexRebuild);
  // The table's own cursor while open (browse mode ensured, its position
  // given up), else a temporary shared one.
  TKDBCursor* DataTransferCursor();
  // A progress event as the data transfer calls hear it.
  std::function<void(std::int32_t)> Progress(const TProgressEvent& event);
  struct TFollowCursor;
  // The definition arrays of creation and alteration.
  void PackDefinitions(bool renumberAll, TKDBCursor::TKDBFieldDefinitionList& fields, std::uint8_t& indexCount,
                       TKDBCursor::TKDBIndexDefinitionSlots& indexes, const std::string& textIndexFields);
  template <class F>
  auto WithFactsCursor(F f, bool open = false);

  bool FStoreDefs = false;
  bool FAddingTableDef = false;
  bool FClearingTableDef = false;
  TKDBFieldDefs FFieldDefs;
  TKDBIndexDefs FIndexDefs;
  TMasterDataLink FMasterLink;
  TDataSource* FSaveMasterSource = nullptr;  // the master link while caching
  std::string FSaveMasterFields;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FFieldsIndex = false;
  std::string FTableName;
  std::string FIndexName;
  std::vector<std::string> FTempStopWords;  // what TextIndexStopWords answers
};

}  // namespace kdb
