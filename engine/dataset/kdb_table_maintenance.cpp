// The table component's maintenance calls: create and alter from the
// definitions, index maintenance, delete, empty, rename, copy, optimise,
// verify and repair, delimited text, streams.

#include <algorithm>
#include <exception>
#include <memory>

#include "engine/cursor/kdb_cursor.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/dataset/kdb_table.h"

#include "engine/dataset/kdb_data_transfer.h"
#include "engine/dataset/kdb_text.h"
#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_paths.h"
#include "engine/storage/kdb_index_file.h"

namespace kdb {

namespace {

// Carries out table-wide operations by handing them to an engine cursor, then brings the dataset
// back in line with the result. An open table lends its own cursor where the operation allows
// that; otherwise a temporary or local cursor is used and freed at the end of the call. The usual
// order is a database use, the cursor, the event callbacks, the engine call, and last the refresh
// of definitions, index state or shown records. Cleanup rests on scope: locals are destroyed in
// reverse order, so callbacks are cleared before a temporary cursor goes, and the cursor goes
// before the database use ends.
constexpr std::uint16_t kErrTooManyIndexes = 9487;
// Secondary indexes fill the definition slots from 1 upwards, slot 0 being the primary's, so a
// full list ends at slot 30.
constexpr int kMaxSecondaryIndexCount = 30;

// The cursor of one call: the table's own, or a temporary one freed at the
// end also when the call fails.
struct TCallCursor {
  // Lets a call create the holder first and have IndexChangeCursor write its owned member
  // directly.
  TCallCursor() = default;
  // A cursor other than the table's own is the call's to free.
  TCallCursor(TKDBCursor* c, const TKDBCursor* own) : cursor(c), owned(c != own) {}
  // A copy would delete the same cursor a second time.
  TCallCursor(const TCallCursor&) = delete;
  TCallCursor& operator=(const TCallCursor&) = delete;
  TKDBCursor* cursor = nullptr;
  bool owned = false;
  // A failing close is swallowed because an exception leaving this destructor would end the
  // program; the delete still follows. The cursor is null when its creation threw after owned had
  // been set.
  ~TCallCursor() {
    if (owned && cursor != nullptr) {
      try {
        if (cursor->IsOpen()) cursor->CloseCursor();
      } catch (...) {
      }
      delete cursor;
    }
  }
};

// The cursor's events, cleared again whatever happens.
struct TEventWiring {
  TKDBCursor& cursor;
  // The object must be declared after whatever holds the cursor, so that it is destroyed while the
  // cursor still exists. A callback added to WireEvents or WireCheckEvents has to be cleared here
  // too, or it stays on the table's own cursor after the call.
  ~TEventWiring() {
    cursor.OnProgress = nullptr;
    cursor.OnDataLost = nullptr;
    cursor.OnSteppedProgress = nullptr;
    cursor.OnLog = nullptr;
  }
};

}  // namespace

// An unset event leaves the cursor's callback untouched. The progress handler is captured as a
// copy, so a handler may reassign the table's event while the call runs. The references cont and
// stop go straight through, which is how the handler's answers get back to the engine.
void TKDBTable::WireEvents(TKDBCursor& cursor, const TProgressEvent& progress, bool dataLost) {
  if (progress) cursor.OnProgress = [this, progress](std::int32_t p) { progress(*this, std::uint16_t(p)); };
  if (dataLost && OnDataLost)
    cursor.OnDataLost = [this](std::uint8_t cause, const std::string& info, bool& cont, bool& stop) {
      OnDataLost(*this, cause, FromEngineText(info), cont, stop);
    };
}

void TKDBTable::WireCheckEvents(TKDBCursor& cursor, const TSteppedProgressEvent& progress, const TLogEvent& log) {
  if (progress)
    cursor.OnSteppedProgress = [this, progress](const std::string& step, std::int32_t p) {
      progress(*this, FromEngineText(step), std::uint16_t(p));
    };
  if (log) cursor.OnLog = [this, log](const std::string& message) { log(*this, FromEngineText(message)); };
}

void TKDBTable::UnwireEvents(TKDBCursor& cursor) {
  cursor.OnProgress = nullptr;
  cursor.OnDataLost = nullptr;
  cursor.OnSteppedProgress = nullptr;
  cursor.OnLog = nullptr;
}

// Turns FFieldDefs and FIndexDefs into the arrays the engine takes. It also changes the lists
// themselves: field numbers are written back, and a primary index that stood further down is moved
// to the front of FIndexDefs.
void TKDBTable::PackDefinitions(bool renumberAll, TKDBCursor::TKDBFieldDefinitionList& fields,
                                std::uint8_t& indexCount, TKDBCursor::TKDBIndexDefinitionSlots& indexes,
                                const std::string& textIndexFields) {
  // Field numbers: in creation 1..n in list order; in alteration new fields
  // (0) follow the highest number present, so existing data is carried over.
  int highest = 0;
  // The whole list is scanned before any number is given out. With a running maximum, the list 0,
  // 1 would give its new field number 1, which the second field already has.
  for (int i = 0; i < FFieldDefs.Count(); ++i) highest = std::max(highest, FFieldDefs.FieldDefs(i)->FieldNo());
  fields.clear();
  for (int i = 0; i < FFieldDefs.Count(); ++i) {
    TKDBFieldDef* d = FFieldDefs.FieldDefs(i);
    // Numbers 3, 0, 1, 0 become 1, 2, 3, 4 in creation, and 3, 4, 1, 5 in alteration, where
    // highest starts at 3.
    if (renumberAll) d->SetFieldNo(i + 1);
    else if (d->FieldNo() == 0) d->SetFieldNo(++highest);
    fields.push_back(PackFieldDefinition(*d));
  }

  // At most one primary index, put first; the others keep their order.
  struct TIndexValues {
    std::string name, fields, descFields;
    TIndexOptions options;
    TIndexCompression compression;
    bool noKeyStatistics;
  };
  // Holds values rather than pointers, because FIndexDefs may be cleared below and refilled from
  // this list.
  std::vector<TIndexValues> list;
  for (int i = 0; i < FIndexDefs.Count(); ++i) {
    const TKDBIndexDef* d = FIndexDefs.IndexDefs(i);
    list.push_back({d->Name(), d->Fields(), d->DescFields(), d->Options(), d->Compression(), d->NoKeyStatistics()});
  }
  bool moved = false;
  // Starts at 1, since a primary index already in front needs no move; an empty list skips the
  // loop.
  for (size_t i = 1; i < list.size(); ++i) {
    if (!InSet(list[i].options, ixPrimary)) continue;
    // This catches a second primary index in any position, as the first one found is at the front
    // by then. FIndexDefs has not been touched yet at this point.
    if (InSet(list[0].options, ixPrimary)) DatabaseError("Only one primary index allowed per table", this);
    // Rotates only the elements up to i: A, B, P, C with P primary at i = 2 becomes P, A, B, C.
    std::rotate(list.begin(), list.begin() + std::ptrdiff_t(i), list.begin() + std::ptrdiff_t(i) + 1);
    moved = true;
  }
  if (moved) {
    // The flag marks the rebuild as the table's own change to the list. It is lowered on both ways
    // out, so a failing Add does not leave it raised.
    FAddingTableDef = true;
    try {
      FIndexDefs.Clear();
      for (const TIndexValues& v : list)
        FIndexDefs.Add(v.name, v.fields, v.options, v.descFields, v.compression, v.noKeyStatistics);
    } catch (...) {
      FAddingTableDef = false;
      throw;
    }
    FAddingTableDef = false;
  }
  // After the loop only the first entry can be primary, so testing that one is enough. P, A, B
  // counts 2 secondary indexes, and so does A, B.
  const bool hasPrimary = !list.empty() && InSet(list[0].options, ixPrimary);
  const int secondary = int(list.size()) - (hasPrimary ? 1 : 0);
  // Checked before any slot is filled: 30 secondary indexes pass, 31 end in the engine's error,
  // raised through a cursor that bears the table's name.
  if (secondary > kMaxSecondaryIndexCount) {
    TKDBCursor probe(RequireDBHandle());
    probe.SetTableName(ToEngineText(FTableName));
    probe.CheckError(kErrTooManyIndexes);
  }
  indexes = DefaultIndexDefinitions();
  // Without a primary index slot 0 is blanked instead of keeping the default definition, and the
  // list starts one slot later: P, A, B goes to slots 0, 1, 2, while A, B goes to slots 1 and 2.
  if (!hasPrimary) indexes[0] = TKDBIndexDefinition{};
  size_t slot = hasPrimary ? 0 : 1;
  for (const TIndexValues& v : list)
    indexes[slot++] = PackIndexDefinition(v.name, v.fields, v.options, v.descFields, v.compression,
                                          v.noKeyStatistics, FFieldDefs);
  // The full-text index has the last slot to itself and is not part of indexCount. Without text
  // fields that slot keeps its default.
  if (!textIndexFields.empty())
    indexes[kIndexDefinitionCount - 1] =
        PackIndexDefinition("Sys Text", textIndexFields, 0, std::string(), icFull, true, FFieldDefs);
  // The cast loses nothing, as the check above limits the count to 30.
  indexCount = std::uint8_t(secondary);
}

void TKDBTable::CreateTable(std::int32_t newLocaleID, std::uint16_t newUserMajorVersion,
                            std::uint16_t newUserMinorVersion, bool newEncrypted, const std::string& newPassword,
                            const std::string& newDescription, std::int32_t newIndexPageSize,
                            std::int32_t newBlobBlockSize, std::int32_t newLastAutoIncValue,
                            const std::string& newTextIndexFields) {
  CheckInactive();
  // Must run before PackDefinitions, which reads FFieldDefs. Fields of a kind other than fkData
  // are left out, and the definitions added here stay in the list after the call.
  if (FFieldDefs.Count() == 0) {
    // A component with persistent fields creates its table from them.
    for (TField* f : Fields())
      if (f->FieldKind() == fkData) FFieldDefs.Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
  }
  // Comes before RequireDBHandle, since a cursor needs the database attached, and is declared
  // before the cursor so that it outlives it.
  TDatabaseUse use(*this, dbfTableFacts);
  TKDBCursor c(RequireDBHandle());
  c.SetTableName(ToEngineText(FTableName));
  c.SetReadOnly(false);
  c.SetExclusive(true);
  TKDBCursor::TKDBFieldDefinitionList fields;
  TKDBCursor::TKDBIndexDefinitionSlots indexes;
  std::uint8_t indexCount = 0;
  PackDefinitions(true, fields, indexCount, indexes, newTextIndexFields);
  c.CreateTable(newLocaleID, newUserMajorVersion, newUserMinorVersion, newEncrypted, ToEngineText(newPassword),
                ToEngineText(newDescription), newIndexPageSize, newBlobBlockSize, newLastAutoIncValue, nullptr,
                TKDBCursor::TCharSet(), TKDBCursor::TCharSet(), false, fields, indexCount, indexes, false);
}

void TKDBTable::AlterTable(std::int32_t newLocaleID, std::uint16_t newUserMajorVersion,
                           std::uint16_t newUserMinorVersion, bool newEncrypted, const std::string& newPassword,
                           const std::string& newDescription, std::int32_t newIndexPageSize,
                           std::int32_t newBlobBlockSize, std::int32_t newLastAutoIncValue,
                           const std::string& newTextIndexFields, bool suppressBackups) {
  CheckInactive();
  TDatabaseUse use(*this, dbfTableFacts);
  TKDBCursor c(RequireDBHandle());
  c.SetTableName(ToEngineText(FTableName));
  c.SetExclusive(true);
  TKDBCursor::TKDBFieldDefinitionList fields;
  TKDBCursor::TKDBIndexDefinitionSlots indexes;
  std::uint8_t indexCount = 0;
  // False keeps existing field numbers, by which the engine matches old data to the new layout.
  PackDefinitions(false, fields, indexCount, indexes, newTextIndexFields);
  WireEvents(c, OnAlterProgress, true);
  TEventWiring wiring{c};
  c.AlterTable(newLocaleID, newUserMajorVersion, newUserMinorVersion, newEncrypted, ToEngineText(newPassword),
               ToEngineText(newDescription), newIndexPageSize, newBlobBlockSize, newLastAutoIncValue, nullptr,
               TKDBCursor::TCharSet(), TKDBCursor::TCharSet(), suppressBackups, bool(OnAlterProgress),
               bool(OnDataLost), fields, indexCount, indexes);
  // Reached only when the alteration succeeded. Both lists are marked out of date, so their next
  // update reads them from the altered table.
  FFieldDefs.SetUpdated(false);
  FIndexDefs.SetUpdated(false);
}

TKDBCursor* TKDBTable::IndexChangeCursor(bool& owned) {
  // Set before the temporary cursor is made. If that fails, the caller is left with owned true and
  // a null cursor, which TCallCursor skips.
  owned = !Active();
  if (owned) return CreateTempCursor(true, true);
  CheckBrowseMode();
  CursorPosChanged();
  return FHandle;
}

void TKDBTable::AddIndex(const std::string& name, const std::string& fields, TIndexOptions options,
                         const std::string& descFields, TIndexCompression compression, bool noKeyStatistics) {
  TDatabaseUse use(*this, dbfIndexDefs);
  // The field definitions have to be current, because the index definition is packed against them.
  FFieldDefs.Update();
  // A descending index without a list of its own is descending in all its fields: "Name;City" with
  // empty descFields gives "Name;City", whereas descFields "City" leaves Name ascending.
  const std::string desc = InSet(options, ixDescending) && descFields.empty() ? fields : descFields;
  // Packed before the cursor is taken, so a definition that cannot be packed fails before an edit
  // is ended or a temporary cursor opened.
  TKDBIndexDefinition d = PackIndexDefinition(name, fields, options, desc, compression, noKeyStatistics, FFieldDefs);
  TCallCursor call;
  call.cursor = IndexChangeCursor(call.owned);
  WireEvents(*call.cursor, OnIndexProgress, true);
  TEventWiring wiring{*call.cursor};
  if (InSet(options, ixPrimary)) call.cursor->AddPrimaryIndex(d, false, bool(OnIndexProgress), bool(OnDataLost));
  else call.cursor->AddSecondaryIndex(d, false, bool(OnIndexProgress), bool(OnDataLost));
  FIndexDefs.SetUpdated(false);
  // Only an open table has index information and shown records to renew; for a closed one the
  // temporary cursor did all the work.
  if (Active()) {
    GetIndexInfo();
    Resync();
  }
}

void TKDBTable::DeleteIndex(const std::string& name) {
  TDatabaseUse use(*this, dbfIndexDefs);
  TCallCursor call;
  call.cursor = IndexChangeCursor(call.owned);
  call.cursor->DeleteIndex(ToEngineText(name));
  FIndexDefs.SetUpdated(false);
  // True only for an open table, since a temporary cursor is never FHandle.
  if (call.cursor == FHandle) {
    // The index the table was ordered by is gone: primary order.
    if (CompareNamesNoCase(ToEngineText(FIndexName), ToEngineText(name)) == 0) {
      FIndexName.clear();
      FFieldsIndex = false;
      SwitchToIndex(std::string());
    } else {
      // The table keeps its order here, but what it knows of its indexes is read again before the
      // records are.
      GetIndexInfo();
      Resync();
    }
  }
}

void TKDBTable::DeleteAllIndexes() {
  TDatabaseUse use(*this, dbfIndexDefs);
  TCallCursor call;
  call.cursor = IndexChangeCursor(call.owned);
  call.cursor->DeleteAllIndexes();
  FIndexDefs.SetUpdated(false);
  if (call.cursor == FHandle) {
    // The two members go together: while FFieldsIndex is set, FIndexName holds a field list
    // instead of an index name. Resetting one alone would change what the other means.
    FIndexName.clear();
    FFieldsIndex = false;
    SwitchToIndex(std::string());
  }
}

void TKDBTable::DeleteTable() {
  CheckInactive();
  TDatabaseUse use(*this, dbfTableFacts);
  // The cursor is made but not opened, so unlike with TCallCursor there is nothing to close and a
  // plain unique_ptr is enough.
  std::unique_ptr<TKDBCursor> c(CreateTempCursor(false, true));
  c->DeleteTable();
}

void TKDBTable::EmptyTable() {
  TDatabaseUse use(*this, dbfTableFacts);
  if (Active()) {
    // Any edit is ended before the records go. Afterwards the dataset takes its state from the
    // emptied cursor first, and only then are listeners told to redraw.
    CheckBrowseMode();
    CursorPosChanged();
    FHandle->EmptyTable();
    ResyncFromCursor();
    DataEvent(deDataSetChange);
    return;
  }
  TCallCursor call;
  call.cursor = CreateTempCursor(true, true);
  call.owned = true;
  call.cursor->EmptyTable();
}

void TKDBTable::RenameTable(const std::string& newTableName) {
  CheckInactive();
  TDatabaseUse use(*this, dbfTableFacts);
  std::unique_ptr<TKDBCursor> c(CreateTempCursor(false, true));
  c->RenameTable(ToEngineText(newTableName));
  // The name as the engine keeps it: the file name without the extension.
  TKDBCursor renamed(RequireDBHandle());
  renamed.SetTableName(ToEngineText(newTableName));
  // Assigned only after the engine has renamed the table, so a failure leaves the component on the
  // old name. SetTableName is not used because it would also move a folder in the name into
  // DatabaseName.
  FTableName = FromEngineText(renamed.TableName());
  FFieldDefs.SetUpdated(false);
  FIndexDefs.SetUpdated(false);
}

void TKDBTable::CopyTable(const std::string& newDatabaseName, const std::string& newTableName, bool copyData) {
  TDatabaseUse use(*this, dbfTableFacts);
  // The engine takes a folder (or the in-memory database); an alias stands
  // for its database component's folder.
  std::string destination = NormalizePathSeparators(newDatabaseName);
  // Only a plain name is looked up as an alias. A folder, the in-memory name and the empty text,
  // which means this database, go to the engine as they are, as does a name no database component
  // answers to.
  if (!destination.empty() && !IsMemoryDatabaseName(destination) && !IsPathName(destination)) {
    if (TKDBDatabase* db = DBSession()->FindDatabase(destination)) {
      // An alias of an in-memory database is replaced by that database's name, since a folder
      // would lead the copy to disk.
      if (IsMemoryDatabaseName(db->DatabaseName())) destination = db->DatabaseName();
      else destination = db->Directory();
    }
  }
  TCallCursor call;
  if (Active()) {
    CheckBrowseMode();
    call.cursor = FHandle;
  } else {
    // Shared access is enough, as the source is only read.
    call.cursor = CreateTempCursor(true, false);
    call.owned = true;
  }
  WireEvents(*call.cursor, OnCopyProgress, false);
  TEventWiring wiring{*call.cursor};
  call.cursor->CopyTable(ToEngineText(destination), ToEngineText(newTableName), true, bool(OnCopyProgress),
                         copyData);
  // The copy ran through the table's own cursor, so its position can no longer be relied on.
  if (Active()) CursorPosChanged();
}

void TKDBTable::OptimizeTable(const std::string& optimizeIndexName, bool suppressBackups) {
  CheckInactive();
  TDatabaseUse use(*this, dbfTableFacts);
  std::unique_ptr<TKDBCursor> c(CreateTempCursor(false, true));
  WireEvents(*c, OnOptimizeProgress, false);
  TEventWiring wiring{*c};
  c->OptimizeTable(ToEngineText(optimizeIndexName), suppressBackups, bool(OnOptimizeProgress));
}

bool TKDBTable::CheckTable(bool verifyOnly, bool forceIndexRebuild) {
  CheckInactive();
  TDatabaseUse use(*this, dbfTableFacts);
  std::unique_ptr<TKDBCursor> c(CreateTempCursor(false, true));
  // Bound by reference to the event members, so the flags passed to the engine below agree with
  // what was wired.
  const TSteppedProgressEvent& progress = verifyOnly ? OnVerifyProgress : OnRepairProgress;
  const TLogEvent& log = verifyOnly ? OnVerifyLog : OnRepairLog;
  WireCheckEvents(*c, progress, log);
  TEventWiring wiring{*c};
  // Verification and repair are the same engine call, told apart by verifyOnly. A forced rebuild
  // is masked out when only verifying, which must not change the table.
  return c->RepairTable(verifyOnly, false, bool(progress), bool(log), !verifyOnly && forceIndexRebuild, false);
}

bool TKDBTable::VerifyTable() { return CheckTable(true, false); }

bool TKDBTable::RepairTable(bool forceIndexRebuild) { return CheckTable(false, forceIndexRebuild); }

void TKDBTable::UpgradeTable() {
  CheckInactive();
  TDatabaseUse use(*this, dbfTableFacts);
  std::unique_ptr<TKDBCursor> c(CreateTempCursor(false, true));
  WireCheckEvents(*c, OnUpgradeProgress, OnUpgradeLog);
  TEventWiring wiring{*c};
  c->UpgradeTable(bool(OnUpgradeProgress), bool(OnUpgradeLog));
}

// After a call through the table's own cursor, whether it failed or not:
// the cursor goes back to the active record, and when records may have
// been added the dataset re-reads what it shows.
// A failure of this step never hides the call's own.
struct TKDBTable::TFollowCursor {
  TKDBTable& table;
  bool reread;
  // A count rather than a yes or no, so this also works when the call is made during another
  // exception's unwinding: 1 here and 1 at the end is a normal exit, 2 at the end means the call
  // itself failed.
  int failing = std::uncaught_exceptions();
  // Destructors are noexcept by default; without this, an error from the follow-up after a
  // successful call would end the program instead of reaching the caller.
  ~TFollowCursor() noexcept(false) {
    // Covers calls on a closed table, which worked on a temporary cursor and left nothing to
    // follow.
    if (!table.Active()) return;
    auto follow = [this] {
      if (reread) table.Resync();
      else table.SyncCursor();
    };
    if (std::uncaught_exceptions() == failing) {
      follow();
      return;
    }
    // A second exception leaving the destructor during unwinding would terminate the program.
    try {
      follow();
    } catch (...) {
    }
  }
};

TKDBCursor* TKDBTable::DataTransferCursor() {
  if (!Active()) return CreateTempCursor(true, false);
  CheckBrowseMode();
  CursorPosChanged();
  return FHandle;
}

std::int32_t TKDBTable::ImportTable(const std::string& fileToImport, char delimiter, bool readHeaders,
                                    const std::vector<std::string>& fieldsToImport, const std::string& dateFormat,
                                    const std::string& timeFormat, char decSeparator) {
  TDatabaseUse use(*this, dbfTableFacts);
  // The holder is declared before the follow-up object, so the dataset is synchronised first and a
  // temporary cursor is freed after that, even if the follow-up throws.
  TCallCursor call{DataTransferCursor(), FHandle};
  // Records added before a failure stay, and are shown too.
  TFollowCursor follow{*this, true};
  return ImportIntoCursor(*call.cursor, fileToImport, delimiter, readHeaders, fieldsToImport, dateFormat, timeFormat,
                          decSeparator, Progress(OnImportProgress));
}

std::int32_t TKDBTable::ExportTable(const std::string& exportToFile, char delimiter, bool writeHeaders,
                                    const std::vector<std::string>& fieldsToExport, const std::string& dateFormat,
                                    const std::string& timeFormat, char decSeparator) {
  TDatabaseUse use(*this, dbfTableFacts);
  TCallCursor call{DataTransferCursor(), FHandle};
  // Exporting adds no records, so putting the cursor back is enough and the shown records are not
  // read again.
  TFollowCursor follow{*this, false};
  return ExportFromCursor(*call.cursor, exportToFile, delimiter, writeHeaders, fieldsToExport, dateFormat, timeFormat,
                          decSeparator, Progress(OnExportProgress));
}

void TKDBTable::SaveToStream(std::vector<std::uint8_t>& destStream) {
  TDatabaseUse use(*this, dbfTableFacts);
  TCallCursor call{DataTransferCursor(), FHandle};
  TFollowCursor follow{*this, false};
  // Assigned only once the whole image has been built, so a failure leaves the old contents of
  // destStream in place.
  destStream = SaveCursorToStream(*call.cursor, Progress(OnSaveToStreamProgress));
}

void TKDBTable::LoadFromStream(const std::vector<std::uint8_t>& sourceStream) {
  TDatabaseUse use(*this, dbfTableFacts);
  TCallCursor call{DataTransferCursor(), FHandle};
  // Records loaded before a failure are shown as well, hence the re-read.
  TFollowCursor follow{*this, true};
  LoadCursorFromStream(*call.cursor, sourceStream, Progress(OnLoadFromStreamProgress));
}

TTransferProgress TKDBTable::Progress(const TProgressEvent& event) {
  // Returns an empty function for an unset event, so the receiver can test it. A wrapper around an
  // unset event would look set and throw std::bad_function_call when called.
  if (!event) return {};
  return [this, event](std::int32_t p) { event(*this, std::uint16_t(p)); };
}

}  // namespace kdb
