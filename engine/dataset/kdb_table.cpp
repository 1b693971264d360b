// The table component: naming, order, keys, ranges, master and detail,
// facts and locks of one table.

#include "engine/dataset/kdb_table.h"

#include <algorithm>
#include <cstring>

#include "engine/cursor/kdb_cursor.h"
#include "engine/data/kdb_database_manager.h"
#include "engine/dataset/kdb_text.h"
#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_paths.h"
#include "engine/lib/kdb_strings.h"
#include "engine/storage/kdb_index_file.h"

namespace kdb {

namespace {

// Replaces just the first "%s"; a pattern without one comes back unchanged. With "Cannot access
// index field '%s'" and "RecordID" the result is "Cannot access index field 'RecordID'".
std::string Format1(const std::string& pattern, const std::string& arg) {
  std::string out = pattern;
  const size_t p = out.find("%s");
  if (p != std::string::npos) out.replace(p, 2, arg);
  return out;
}

// Bytes of a key buffer that precede the record-shaped field values. The number of key fields in
// use is a little-endian 32-bit integer at offset 4, inside this header.
constexpr std::size_t kKeyHeader = 8;

}  // namespace

// The master link calls back into this table: a master change refills and reapplies the detail
// range, and a disabled link cancels it. Both callbacks capture `this`, so the link must not
// outlive the table; being a member, it doesn't.
TKDBTable::TKDBTable(TComponent* owner)
    : TKDBDBDataSet(owner), FFieldDefs(this), FIndexDefs(this), FMasterLink(this) {
  FMasterLink.OnMasterChange = [this] { FollowMasterRecord(); };
  FMasterLink.OnMasterDisable = [this] { DropMasterRange(); };
}

// An exception leaving a destructor would end the program, so a failing Close is swallowed here.
// The link to the master source is dropped afterwards, while the members its callbacks use still
// exist.
TKDBTable::~TKDBTable() {
  SetDestroying();
  try {
    Close();
  } catch (...) {
  }
  FMasterLink.SetDataSource(nullptr);
}

// ---- naming and opening ----

void TKDBTable::SetTableName(const std::string& value) {
  // While the component is loading, the name is kept exactly as given: no separator change, no
  // split into directory and table, no change event.
  if (Loading()) {
    FTableName = value;
    return;
  }
  const std::string name = NormalizePathSeparators(value);
  if (name == FTableName) return;
  CheckInactive();
  // A path sets both properties. "C:\data\orders" is cut after the last backslash, giving database
  // "C:\data\" and table "orders". The separator stays with the directory part.
  if (IsPathName(name)) {
    const size_t cut = name.find_last_of("\\:");
    SetDatabaseName(name.substr(0, cut + 1));
    FTableName = name.substr(cut + 1);
  } else {
    FTableName = name;
  }
  // Both definition collections describe the table named before, so they are marked stale.
  FFieldDefs.SetUpdated(false);
  FIndexDefs.SetUpdated(false);
  DataEvent(dePropertyChange);
}

// The same table name in another database may have other fields and indexes, so the definitions go
// stale here too.
void TKDBTable::SetDatabaseName(const std::string& value) {
  TKDBDBDataSet::SetDatabaseName(value);
  FFieldDefs.SetUpdated(false);
  FIndexDefs.SetUpdated(false);
}

// Setting the present value is accepted even on an open table. A real change needs a closed one,
// because the engine cursor is given this flag before it opens.
void TKDBTable::SetExclusive(bool value) {
  if (value == FExclusive) return;
  CheckInactive();
  FExclusive = value;
}

// Besides this setter, CreateEngineCursor writes the flag: after opening, it holds what the cursor
// reports, not necessarily what was asked for.
void TKDBTable::SetReadOnly(bool value) {
  if (value == FReadOnly) return;
  CheckInactive();
  FReadOnly = value;
}

// The caller owns the returned cursor and hands it to FreeTempCursor or a smart pointer. The local
// unique_ptr frees it when naming or opening raises. With `open` false the cursor only carries its
// name and modes.
TKDBCursor* TKDBTable::CreateTempCursor(bool open, bool exclusive) {
  auto c = std::make_unique<TKDBCursor>(RequireDBHandle());
  c->SetTableName(ToEngineText(FTableName));
  c->SetExclusive(exclusive);
  c->SetReadOnly(FReadOnly);
  if (open) c->OpenCursor();
  return c.release();
}

// Passing the table's own handle is harmless: it is left alone, so callers can release whichever
// cursor they worked with without asking where it came from. If closing raises, the object is
// still deleted before the exception goes on.
void TKDBTable::FreeTempCursor(TKDBCursor* cursor) {
  if (cursor == nullptr || cursor == FHandle) return;
  try {
    if (cursor->IsOpen()) cursor->CloseCursor();
  } catch (...) {
    delete cursor;
    throw;
  }
  delete cursor;
}

TKDBCursor* TKDBTable::CreateEngineCursor() {
  if (FTableName.empty()) DatabaseError("Missing table name", this);
  // The table may have been restructured since it was last open, so index definitions read earlier
  // are not relied on for choosing the order.
  FIndexDefs.SetUpdated(false);
  std::unique_ptr<TKDBCursor> c(CreateTempCursor(false, FExclusive));
  c->OpenCursor();
  FReadOnly = c->ReadOnly();
  // The index definitions are read through the table's own cursor.
  SetHandle(c.get());
  // Resolving the index reads definitions through FHandle, which is only lent the cursor here; `c`
  // still owns it. That is why the handle is taken back on both the normal and the failing path.
  try {
    const std::string index = ResolveIndexName(FIndexName, FFieldsIndex);
    if (!index.empty()) c->SetIndexName(ToEngineText(index));
  } catch (...) {
    // Without this, FHandle would point at a cursor that the unique_ptr deletes as the exception
    // leaves.
    SetHandle(nullptr);
    throw;
  }
  SetHandle(nullptr);
  return c.release();
}

void TKDBTable::ApplyInitialRange() { ApplyMasterRange(); }

// An open table answers true at once and an empty name answers false, both before the database is
// touched.
bool TKDBTable::Exists() {
  if (Active()) return true;
  if (FTableName.empty()) return false;
  TDatabaseUse use(*this, dbfTableFacts);
  if (Database() == nullptr || Database()->Handle() == nullptr) return false;
  // This cursor is never opened. It serves to turn the component's name into the form the engine
  // uses, which TableName() then returns for the lookup.
  TKDBCursor c(*Database()->Handle());
  c.SetTableName(ToEngineText(FTableName));
  return Database()->Handle()->TableExists(c.TableName(), false, false);
}

std::string TKDBTable::FullTableName() const {
  CheckActive();
  const std::string dir = Database() ? Database()->Directory() : std::string();
  return AddTrailingBackslash(dir) + FTableName;
}

std::int64_t TKDBTable::TableSize() const {
  CheckActive();
  return FHandle ? FHandle->TableSize() : 0;
}

int TKDBTable::PhysicalRecordCount() const {
  CheckActive();
  return FHandle ? FHandle->TotalRecordCount() : 0;
}

// ---- order ----

std::string TKDBTable::ResolveIndexName(const std::string& value, bool fieldList) {
  // An empty value means that no index is named; CreateEngineCursor then leaves the cursor's order
  // as it is. A field list is turned into the name of a matching index, while an index name is
  // only checked and returned as given.
  if (value.empty()) return {};
  TDatabaseUse use(*this, dbfIndexDefs);
  FIndexDefs.Update();
  if (!fieldList) {
    FIndexDefs.Find(value);  // "Index '%s' not found"
    return value;
  }
  return FIndexDefs.FindIndexForFields(value)->Name();
}

// On a closed table the order is only noted and gets resolved at the next open. On an open one the
// properties change after the switch has succeeded, so a failure leaves the old names in place.
void TKDBTable::ChangeOrder(const std::string& value, bool fieldList) {
  if (Active()) {
    CheckBrowseMode();
    if (value != FIndexName || fieldList != FFieldsIndex) {
      // Resolved before anything is changed: an unknown index raises while the present range and
      // order are still intact.
      const std::string index = ResolveIndexName(value, fieldList);
      // The range's key values belong to the fields of the old index, so it has to go before the
      // order switches.
      DropKeyRange();
      SwitchToIndex(index);
      FIndexName = value;
      FFieldsIndex = fieldList;
      ApplyMasterRange();
      // The current record may lie outside the new master range, hence the move to its first
      // record. Without a range the position is kept.
      if (FHandle->RangeInEffect()) First();
    }
  }
  FIndexName = value;
  FFieldsIndex = fieldList;
}

void TKDBTable::GetIndexNames(std::vector<std::string>& list) {
  TDatabaseUse use(*this, dbfIndexDefs);
  FIndexDefs.Update();
  list = FIndexDefs.GetItemNames();
}

// Matches by field number among the dataset's data fields, so an index field for which the dataset
// has no field component raises. For example, an index on fields 2 and 5 fails at index 1 if field
// 5 was left out.
TField& TKDBTable::IndexFields(int index) const {
  if (index < 0 || index >= IndexFieldCount()) DatabaseError("Field index out of range", this);
  const std::uint16_t number = IndexFieldNo(index);
  for (TField* f : Fields())
    if (f->FieldKind() == fkData && f->FieldNo() == number) return *f;
  // From here on the name is only gathered for the error text. The two highest 16-bit numbers
  // stand for the record ID and record hash, which have no ordinary field definition to take a
  // name from.
  std::string name;
  if (number == 0xFFFF) name = "RecordID";
  else if (number == 0xFFFE) name = "RecordHash";
  else if (FHandle != nullptr && number <= FHandle->FieldCount()) name = FromEngineText(FHandle->FieldDefinition(number)->FieldName);
  DatabaseError(Format1("Cannot access index field '%s'", name), this);
}

void TKDBTable::SetIndexFields(int index, const TField& value) { IndexFields(index).Assign(value); }

// ---- definitions ----

void TKDBTable::UpdateDefs(TDefCollection& defs) {
  if (&defs == &FFieldDefs) UpdateFieldDefsFromTable();
  else UpdateIndexDefsFromTable();
}

void TKDBTable::DefsChanged(TDefCollection& defs) {
  (void)defs;
  // Definitions filled in from the table itself must not count as edits. The two flags are raised
  // around those fills, so other changes alone set FStoreDefs.
  if (!FAddingTableDef && !FClearingTableDef) FStoreDefs = true;
}

void TKDBTable::InternalInitFieldDefs() {
  TKDBDataSet::InternalInitFieldDefs();
  UpdateFieldDefsFromTable();
}

void TKDBTable::UpdateFieldDefsFromTable() {
  if (FTableName.empty()) DatabaseError("Missing table name", this);
  TDatabaseUse use(*this, dbfFieldDefs);
  // An open table reads through its own cursor; a closed one gets a temporary, non-exclusive
  // cursor. FreeTempCursor tells the two apart on the way out.
  TKDBCursor* c = FHandle != nullptr ? FHandle : CreateTempCursor(true, false);
  try {
    FClearingTableDef = true;
    FFieldDefs.Clear();
    FClearingTableDef = false;
    FAddingTableDef = true;
    for (int i = 1; i <= c->FieldCount(); ++i) {
      const TKDBFieldDefinition* d = c->FieldDefinition(i);
      // Hidden fields are skipped, so a definition's place in the collection can differ from its
      // field number: with field 2 of 3 hidden, field 3 becomes the second definition.
      if (d == nullptr || d->Hidden) continue;
      UnpackFieldDefinition(*d, *FFieldDefs.AddFieldDef());
    }
    FAddingTableDef = false;
  } catch (...) {
    // A flag left raised would make DefsChanged ignore later edits.
    FClearingTableDef = FAddingTableDef = false;
    FreeTempCursor(c);
    throw;
  }
  FreeTempCursor(c);
  // Reached only after a complete read, so a failed one leaves the definitions marked as stale as
  // they were.
  FFieldDefs.SetUpdated(true);
}

void TKDBTable::UpdateIndexDefsFromTable() {
  TDatabaseUse use(*this, dbfIndexDefs);
  // Field definitions come first, since unpacking an index definition is given them to work with.
  FFieldDefs.Update();
  TKDBCursor* c = FHandle != nullptr ? FHandle : CreateTempCursor(true, false);
  try {
    FAddingTableDef = true;
    FIndexDefs.Clear();
    // Positions run from 0 up to and including IndexCount(), so a count of 2 yields three
    // definitions, 0, 1 and 2. A table without an index file ends up with an empty collection.
    if (c->IndexFile() != nullptr)
      for (int pos = 0; pos <= c->IndexCount(); ++pos)
        UnpackIndexDefinition(c->IndexFile()->GetIndexDefinition(std::uint32_t(pos)), pos, FFieldDefs,
                              *FIndexDefs.AddIndexDef());
    FAddingTableDef = false;
  } catch (...) {
    FAddingTableDef = false;
    FreeTempCursor(c);
    throw;
  }
  FreeTempCursor(c);
}

// ---- keys ----

void TKDBTable::SetKey() { SetKeyBuffer(kiLookup, true); }
void TKDBTable::EditKey() { SetKeyBuffer(kiLookup, false); }

// Guards the direct reads and writes of the key buffer header below: the dataset must be in
// key-editing state and have a buffer being edited.
void TKDBTable::CheckKeyEdit() const {
  if (State() != dsSetKey || EditedKeyBuffer() == nullptr) DatabaseError("Dataset is not in edit or insert mode", this);
}

int TKDBTable::KeyFieldCount() {
  CheckKeyEdit();
  return GetLEInt32(EditedKeyBuffer() + 4);
}

// This count is what GotoKey and GotoNearest later hand to Find, so a smaller value searches on
// the leading key fields only.
void TKDBTable::SetKeyFieldCount(int value) {
  CheckKeyEdit();
  PutLEInt32(EditedKeyBuffer() + 4, value);
}

// Surplus values are ignored and missing ones give a partial key: three values on a two-field
// index fill two fields, one value fills just the first.
void TKDBTable::FillKeyBuffer(TKeyIndex which, const std::vector<TKDBVariant>& values) {
  if (IndexFieldCount() == 0) DatabaseError("No fields defined for the current index", this);
  const int count = std::min<int>(int(values.size()), IndexFieldCount());
  FillKey(which, count, [&](int i) { IndexFields(i).SetValue(values[size_t(i)]); });
}

bool TKDBTable::GotoKey() {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  if (FHandle == nullptr) return false;
  const std::uint8_t* k = KeyBuffer(kiLookup);
  TKDBKeyBuffer key{};
  // The buffer holds values laid out as in a record; this extracts the current index's key from
  // them. On a miss the method returns before the found record is shown, though the before-scroll
  // event has already run.
  FHandle->GetKeyValues(k + kKeyHeader, key.data());
  if (!FHandle->Find(true, key.data(), GetLEInt32(k + 4), false, 0, FoundRecordBuffer())) return false;
  ShowFoundRecord();
  DataEvent(deDataSetChange);
  DoAfterScroll();
  return true;
}

void TKDBTable::GotoNearest() {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  const std::uint8_t* k = KeyBuffer(kiLookup);
  TKDBKeyBuffer key{};
  FHandle->GetKeyValues(k + kKeyHeader, key.data());
  // The fourth argument asks for the nearest position instead of an exact match, so the result is
  // not needed. The record is then fetched from wherever the cursor landed, with a resync when
  // none can be fetched there.
  FHandle->Find(true, key.data(), GetLEInt32(k + 4), true, 0, nullptr);
  if (!FetchCurrentIntoActive()) ResyncFromCursor();
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

bool TKDBTable::FindKey(const std::vector<TKDBVariant>& keyValues) {
  CheckBrowseMode();
  FillKeyBuffer(kiLookup, keyValues);
  return GotoKey();
}

void TKDBTable::FindNearest(const std::vector<TKDBVariant>& keyValues) {
  CheckBrowseMode();
  FillKeyBuffer(kiLookup, keyValues);
  GotoNearest();
}

// ---- ranges ----

void TKDBTable::SetRangeStart() { SetKeyBuffer(kiRangeStart, true); }
void TKDBTable::SetRangeEnd() { SetKeyBuffer(kiRangeEnd, true); }
void TKDBTable::EditRangeStart() { SetKeyBuffer(kiRangeStart, false); }
void TKDBTable::EditRangeEnd() { SetKeyBuffer(kiRangeEnd, false); }

void TKDBTable::ApplyRange() {
  CheckBrowseMode();
  if (ApplyKeyRange()) First();
}

void TKDBTable::CancelRange() {
  CheckBrowseMode();
  // Puts the cursor on the active record first, so that dropping the range keeps the user's place;
  // unlike ApplyRange, there is no jump to the first record.
  SyncCursor();
  if (DropKeyRange()) {
    if (!FetchCurrentIntoActive()) ResyncFromCursor();
    DataEvent(deDataSetChange);
  }
}

void TKDBTable::SetRange(const std::vector<TKDBVariant>& startValues, const std::vector<TKDBVariant>& endValues) {
  CheckBrowseMode();
  FillKeyBuffer(kiRangeStart, startValues);
  FillKeyBuffer(kiRangeEnd, endValues);
  ApplyRange();
}

bool TKDBTable::Ranged() const { return FHandle != nullptr && FHandle->RangeInEffect(); }

// ---- master and detail ----

void TKDBTable::SetMasterSource(TDataSource* value) { FMasterLink.SetDataSource(value); }

// The detail fields come from the index named by IndexName, else by IndexFieldNames, else from the
// primary index. They are all of that index's fields, so the two lists can differ in length, and
// both stay empty without a master or master fields.
void TKDBTable::GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) {
  masterFields.clear();
  detailFields.clear();
  TDataSet* master = FMasterLink.DataSet();
  if (master == nullptr || MasterFields().empty()) return;
  masterFields = master->GetFieldList(MasterFields());
  TDatabaseUse use(*this, dbfIndexDefs);
  FIndexDefs.Update();
  TKDBIndexDef* index = nullptr;
  if (!IndexName().empty()) index = FIndexDefs.Find(IndexName());
  else if (!IndexFieldNames().empty()) index = FIndexDefs.GetIndexForFields(IndexFieldNames(), false);
  if (index == nullptr)
    for (int i = 0; i < FIndexDefs.Count() && index == nullptr; ++i)
      if (InSet(FIndexDefs.IndexDefs(i)->Options(), ixPrimary)) index = FIndexDefs.IndexDefs(i);
  if (index != nullptr) detailFields = GetFieldList(index->Fields());
}

// Equal start and end keys select the details of one master record. With one master field holding
// 42 and an index on two fields, count is 1 and the range spans every record whose first index
// field is 42.
void TKDBTable::FillLinkRange(const std::vector<TField*>& masterFields) {
  const int count = std::min<int>(int(masterFields.size()), IndexFieldCount());
  FillKey(kiRangeStart, count, [&](int i) { IndexFields(i).Assign(*masterFields[size_t(i)]); });
  CopyKeyBuffer(kiRangeStart, kiRangeEnd);
}

// Leaves positioning to the caller, which is why ChangeOrder calls First itself and
// FollowMasterRecord does so for each master change.
void TKDBTable::ApplyMasterRange() {
  if (FMasterLink.Active() && !FMasterLink.Fields().empty()) {
    FillLinkRange(FMasterLink.Fields());
    ApplyKeyRange();
  }
}

void TKDBTable::FollowMasterRecord() {
  CheckBrowseMode();
  FillLinkRange(FMasterLink.Fields());
  ApplyKeyRange();
  First();
}

void TKDBTable::DropMasterRange() { CancelRange(); }

void TKDBTable::SuspendFiltersAndRange() {
  TKDBDBDataSet::SuspendFiltersAndRange();
  // Saved before the setters below empty the link; RestoreFiltersAndRange puts the source back
  // first, then the fields.
  FSaveMasterFields = MasterFields();
  FSaveMasterSource = MasterSource();
  // Touching a link that is not there would cancel the range just saved.
  if (FSaveMasterSource == nullptr && FSaveMasterFields.empty()) return;
  SetMasterFields(std::string());
  SetMasterSource(nullptr);
}

void TKDBTable::RestoreFiltersAndRange() {
  TKDBDBDataSet::RestoreFiltersAndRange();
  TDataSource* source = FSaveMasterSource;
  FSaveMasterSource = nullptr;
  if (source == nullptr && FSaveMasterFields.empty()) return;
  SetMasterSource(source);
  SetMasterFields(FSaveMasterFields);
}

void TKDBTable::DoOnNewRecord() {
  // Link fields are filled before the inherited step, which therefore sees a new detail record
  // already tied to its master. Master fields beyond the index's field count are left out.
  if (FMasterLink.Active() && !FMasterLink.Fields().empty()) {
    const auto& masters = FMasterLink.Fields();
    for (size_t i = 0; i < masters.size() && int(i) < IndexFieldCount(); ++i)
      IndexFields(int(i)).Assign(*masters[i]);
  }
  TKDBDBDataSet::DoOnNewRecord();
}

// ---- position, locks, facts ----

void TKDBTable::GotoCurrent(TKDBTable& table) {
  CheckActive();
  CheckBrowseMode();
  table.CheckBrowseMode();
  // Paths are compared without trailing backslashes, so "C:\data" and "C:\data\" count as one
  // database; letter case is ignored for every kind of name.
  bool sameDatabase;
  if (IsPathName(DatabaseName()) && !IsMemoryDatabaseName(DatabaseName()))
    sameDatabase = CompareNamesNoCase(ToEngineText(RemoveTrailingBackslashes(DatabaseName())),
                                      ToEngineText(RemoveTrailingBackslashes(table.DatabaseName()))) == 0;
  else
    sameDatabase = CompareNamesNoCase(ToEngineText(DatabaseName()), ToEngineText(table.DatabaseName())) == 0;
  // Both table names get the engine's data extension before comparing, so writing it in one name
  // and not in the other makes no difference.
  const std::string ext = DefaultEngine()->Instance().TableDataExtension();
  const bool sameTable = CompareNamesNoCase(ChangeFileExtension(ToEngineText(TableName()), ext, ext),
                                            ChangeFileExtension(ToEngineText(table.TableName()), ext, ext)) == 0;
  if (!sameDatabase || !sameTable) DatabaseError("Source and destination tables are incompatible", this);
  // The other table's cursor may stand away from its active record, so it is synced before its
  // position is copied.
  table.SyncCursor();
  if (FHandle != nullptr && table.FHandle != nullptr) FHandle->SetToCursor(*table.FHandle);
  DoBeforeScroll();
  CursorPosChanged();
  if (!FetchCurrentIntoActive()) ResyncFromCursor(true);
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

bool TKDBTable::RecordIsLocked() {
  CheckActive();
  if (FHandle == nullptr) return false;
  // The engine answers for the record under the cursor, which must first be the active one.
  SyncCursor();
  return FHandle->RecordIsLocked();
}

bool TKDBTable::TableIsLocked() {
  CheckActive();
  return FHandle != nullptr && FHandle->TableIsLocked();
}

void TKDBTable::LockTable() {
  CheckActive();
  FHandle->LockTable();
}

void TKDBTable::UnlockTable() {
  CheckActive();
  FHandle->UnlockTable();
}

// Runs `f` on the open table's cursor or on a temporary one, so facts can be read from a closed
// table as well. `open` matters only for the temporary cursor: false leaves it merely named, true
// opens it for facts taken from the text index. The `auto` return type copies the result, so
// nothing refers to a cursor that is gone.
template <class F>
auto TKDBTable::WithFactsCursor(F f, bool open) {
  TDatabaseUse use(*this, dbfTableFacts);
  if (FHandle != nullptr) return f(*FHandle);
  std::unique_ptr<TKDBCursor> c(CreateTempCursor(open, false));
  // Declared after the unique_ptr and so destroyed before it: the cursor is closed first and
  // deleted second, also when `f` raises.
  struct Closer {
    TKDBCursor& c;
    bool open;
    ~Closer() {
      if (open) c.CloseCursor();
    }
  } closer{*c, open};
  return f(*c);
}

std::string TKDBTable::VersionNum() {
  return WithFactsCursor([](TKDBCursor& c) { return c.VersionNum(); });
}
std::string TKDBTable::Description() {
  return WithFactsCursor([](TKDBCursor& c) { return FromEngineText(c.Description()); });
}
TDateTime TKDBTable::LastUpdated() {
  return WithFactsCursor([](TKDBCursor& c) { return c.LastUpdated(); });
}
int TKDBTable::IndexPageSize() {
  return WithFactsCursor([](TKDBCursor& c) { return int(c.IndexPageSize()); });
}
int TKDBTable::BlobBlockSize() {
  return WithFactsCursor([](TKDBCursor& c) { return int(c.BlobBlockSize()); });
}
int TKDBTable::LastAutoIncValue() {
  return WithFactsCursor([](TKDBCursor& c) { return int(c.LastAutoIncID()); });
}
int TKDBTable::LocaleID() {
  return WithFactsCursor([](TKDBCursor& c) { return int(c.LocaleID()); });
}
std::uint16_t TKDBTable::UserMajorVersion() {
  return WithFactsCursor([](TKDBCursor& c) { return c.UserMajorVersion(); });
}
std::uint16_t TKDBTable::UserMinorVersion() {
  return WithFactsCursor([](TKDBCursor& c) { return c.UserMinorVersion(); });
}

bool TKDBTable::Encrypted() {
  return WithFactsCursor([](TKDBCursor& c) { return c.Encrypted(); });
}
std::string TKDBTable::Password() {
  return WithFactsCursor([](TKDBCursor& c) { return FromEngineText(c.Password()); });
}

std::string TKDBTable::TextIndexFields() {
  return WithFactsCursor(
      [](TKDBCursor& c) {
        // Field names are joined with semicolons, as in "Title;Body"; no index file gives an empty
        // string.
        std::string names;
        if (c.IndexFile() == nullptr) return names;
        const TKDBIndexDefinition d = c.IndexFile()->GetIndexDefinition(kTextIndexPos);
        for (int i = 0; i < d.KeyFieldCount; ++i) {
          const TKDBFieldDefinition* f = c.FieldDefinition(d.KeyFields[size_t(i)]);
          if (f == nullptr) continue;
          if (!names.empty()) names += ';';
          names += FromEngineText(f->FieldName);
        }
        return names;
      },
      true);
}

// The reference is to a member that each call refills, so a caller that wants to keep the words
// must copy them.
const std::vector<std::string>& TKDBTable::TextIndexStopWords() {
  WithFactsCursor(
      [this](TKDBCursor& c) {
        FTempStopWords.clear();
        const TKDBLocaleStringList& words = c.TextStopWords();
        for (size_t i = 0; i < words.Count(); ++i) FTempStopWords.push_back(FromEngineText(words.Strings(i)));
        return 0;
      },
      true);
  return FTempStopWords;
}

std::string TKDBTable::TextIndexSpaceChars() {
  return WithFactsCursor([](TKDBCursor& c) { return FromEngineText(CharSetToString(c.TextSpaceChars())); }, true);
}
std::string TKDBTable::TextIndexIncludeChars() {
  return WithFactsCursor([](TKDBCursor& c) { return FromEngineText(CharSetToString(c.TextIncludeChars())); },
                         true);
}

// A closed table raises here, while an open one without an engine cursor answers false.
bool TKDBTable::LockSemaphore(std::int64_t value) {
  CheckActive();
  return FHandle != nullptr && FHandle->LockSemaphore(value);
}
bool TKDBTable::UnlockSemaphore(std::int64_t value) {
  CheckActive();
  return FHandle != nullptr && FHandle->UnlockSemaphore(value);
}

}  // namespace kdb
