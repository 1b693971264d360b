// The engine's datasets over one engine cursor.

#include "engine/dataset/kdb_dataset.h"

#include <algorithm>
#include <cstring>
#include <iostream>

#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/cursor/kdb_record_buffer.h"
#include "engine/cursor/kdb_sql_services.h"
#include "engine/dataset/kdb_text.h"
#include "engine/lib/kdb_md5.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_index_file.h"

namespace kdb {

namespace {

constexpr std::size_t kMaxLocateFields = 128;
// Bytes in front of the record image in a key buffer: byte 0 becomes 1 once the key has been given
// a value, and bytes 4 to 7 hold the number of key fields as a 32-bit integer.
constexpr std::size_t kKeyHeader = 8;
constexpr std::size_t kBookmarkRoom = kMaxKeyBufferSize;  // the longest bookmark of any index

// Replaces the first %s only and does not scan the inserted text again; a pattern without %s comes
// back unchanged.
std::string DatasetFormat1(const std::string& pattern, const std::string& arg) {
  std::string out = pattern;
  size_t p = out.find("%s");
  if (p != std::string::npos) out.replace(p, 2, arg);
  return out;
}

TFieldType FieldTypeOf(const TKDBFieldDefinition& d) {
  TFieldType t = EngineTypeToFieldType(d.DataType, d.SubType);
  if (t == ftString && d.SubType == kdbSubFixedChar) t = ftFixedChar;
  return t;
}

// The size means different things by type: the length for strings and byte fields, the number of
// decimals for BCD, and 0 for the others.
int FieldSizeOf(const TKDBFieldDefinition& d, TFieldType t) {
  if (IsStringFieldType(t) || t == ftBytes || t == ftVarBytes) return d.Length;
  if (t == ftBCD) return d.Decimals;
  return 0;
}

}  // namespace

// The handler is a static created on the first call. It is returned by reference, so a program
// replaces it by assignment; an empty one is allowed, as FilterCallback tests it before the call.
TApplicationExceptionHandler& ApplicationExceptionHandler() {
  static TApplicationExceptionHandler handler = [](const std::exception& e) {
    std::cerr << e.what() << std::endl;
  };
  return handler;
}

// ---------------------------------------------------------------------------
// TKDBBaseDataSet

void TKDBBaseDataSet::AddFieldFromDefinition(const TKDBFieldDefinition& d) {
  // Hidden fields and fields of an unknown type get no definition, so a position in fieldDefs_ can
  // differ from the engine's field number. Code that talks to the cursor has to use FieldNo.
  if (d.Hidden) return;
  const TFieldType type = FieldTypeOf(d);
  if (type == ftUnknown) return;
  TFieldDefInfo info;
  info.Name = FromEngineText(d.FieldName);
  info.DataType = type;
  info.Size = FieldSizeOf(d, type);
  info.Required = d.Required && type != ftAutoInc;
  info.FieldNo = d.FieldNum;
  fieldDefs_.push_back(info);
}

// ---------------------------------------------------------------------------
// TKDBDataSet

TKDBDataSet::TKDBDataSet(TComponent* owner) : TKDBBaseDataSet(owner) {}

TKDBDataSet::~TKDBDataSet() {
  // Set before Close so that InternalCancel, if the close reaches it, swallows its errors. Close
  // has to run here, because in a base destructor virtual calls no longer reach this class's
  // overrides; an exception must not leave a destructor.
  SetDestroying();
  try {
    Close();
  } catch (...) {
  }
}

void TKDBDataSet::OpenCursor() {
  SetHandle(CreateEngineCursor());
  // InternalOpen returns without a word when there is no handle, so a missing cursor has to be
  // refused here, before the base class goes on with the open.
  if (FHandle == nullptr) DatabaseError("Error creating table handle", this);
  TDataSet::OpenCursor();
}

void TKDBDataSet::CloseCursor() {
  // Changes not applied are dropped; the copy goes with the table's cursor.
  if (FCachingUpdates) EndCaching();
  // The base class closes while the handle is still set, so overrides called on the way still find
  // a cursor. The cursor is destroyed and the handle cleared after that.
  TDataSet::CloseCursor();
  if (FHandle != nullptr) {
    DestroyEngineCursor();
    SetHandle(nullptr);
  }
}

void TKDBDataSet::DestroyEngineCursor() {
  // A result set cursor is not deleted here; CloseCursor still drops the pointer to it.
  if (FHandle != nullptr && !FHandle->ResultSet()) delete FHandle;
}

void TKDBDataSet::InternalInitFieldDefs() {
  fieldDefs_.clear();
  for (int i = 1; i <= FHandle->FieldCount(); ++i) AddFieldFromDefinition(*FHandle->FieldDefinition(i));
}

void TKDBDataSet::InternalOpen() {
  if (FHandle == nullptr) return;
  FRecordSize = FHandle->RecordSize();
  FCanModify = !FHandle->ReadOnly();
  InternalInitFieldDefs();
  GetIndexInfo();
  if (DefaultFields()) CreateFields();
  BindFields();
  // A record buffer holds the record image, the calculated fields, 8 bytes of record info and the
  // bookmark, in this order. With a 100-byte record and 20 bytes of calculated fields the info
  // starts at 120, the bookmark at 128, and the buffer is 128 + kBookmarkRoom bytes long.
  FRecInfoOfs = std::uint16_t(FRecordSize + CalcFieldsSize());
  FBookmarkOfs = std::uint16_t(FRecInfoOfs + 8);
  FRecBufSize = FBookmarkOfs + int(kBookmarkRoom);
  FOldRecordBuffer.assign(size_t(FRecBufSize), 0);
  // The key buffers need their size before the loop below clears them: ClearKeyBuffer blanks the
  // record image only in a buffer that has room for the header and a whole record.
  for (auto& k : FKeyBuffers) k.assign(FRecordSize + kKeyHeader, 0);
  for (int i = 0; i < 6; ++i) ClearKeyBuffer(TKeyIndex(i));
  FHandle->SetReadAheadRecords(FLocalReadSize);
  // Range and filters go in before SetToBegin, so that the first record read already obeys them.
  ApplyInitialRange();
  if (Filtered()) ActivateFilters();
  FHandle->SetToBegin();
}

void TKDBDataSet::InternalClose() {
  // The cursor drops its filters when it closes.
  FExprFilter = FFuncFilter = 0;
  FInternalFiltered = false;
  FOldRecordBuffer.clear();
  for (auto& k : FKeyBuffers) k.clear();
  // FKeyBuffer points into one of the buffers just emptied, so it has to be reset together with
  // them.
  FKeyBuffer = nullptr;
  if (DefaultFields()) DestroyFields();
  FIndexFieldCount = 0;
  FIndexFieldMap.clear();
  FKeySize = 0;
  FCanModify = false;
  FCaseInsIndex = false;
}

void TKDBDataSet::GetIndexInfo() {
  // Everything is reset first, so the early return below leaves a consistent "no index" state:
  // IsIndexField then answers false for each field, while SetFieldData takes the empty map to mean
  // that any stored field may go into a key.
  FIndexFieldMap.clear();
  FIndexFieldCount = 0;
  FKeySize = 0;
  FCaseInsIndex = false;
  if (FHandle == nullptr || FHandle->ResultSet() || FHandle->IsPhysicalNavigation() ||
      FHandle->IndexFile() == nullptr)
    return;
  const TKDBIndexDefinition& d = FHandle->IndexFile()->GetIndexDefinition(FHandle->IndexPos());
  FCaseInsIndex = d.KeyCaseInsensitive;
  FIndexFieldCount = d.KeyFieldCount;
  for (int i = 0; i < d.KeyFieldCount; ++i) FIndexFieldMap.push_back(d.KeyFields[size_t(i)]);
  FKeySize = d.KeySize;
}

// The trailing parentheses zero the buffer, so flags, record number and bookmark start out as 0.
std::uint8_t* TKDBDataSet::AllocRecordBuffer() { return new std::uint8_t[size_t(FRecBufSize)](); }

void TKDBDataSet::FreeRecordBuffer(std::uint8_t*& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

std::int32_t TKDBDataSet::RecordNumberOf(const std::uint8_t* buffer) const {
  // The record number fills the first four bytes of the info area. RecNo reads it from there, so
  // it belongs to the buffer and not to where the cursor stands now.
  return GetLEInt32(buffer + FRecInfoOfs);
}

void TKDBDataSet::SetRecordNumber(std::uint8_t* buffer, std::int32_t value) const {
  PutLEInt32(buffer + FRecInfoOfs, value);
}

void TKDBDataSet::BeginReadWindow() {
  if (FHandle != nullptr) FHandle->BeginReadBracket();
  // A null handle is pushed too, so that each EndReadWindow finds the entry of its own
  // BeginReadWindow and nested windows stay paired.
  FReadWindows.push_back(FHandle);
}

void TKDBDataSet::EndReadWindow() {
  if (FReadWindows.empty()) return;
  TKDBCursor* cursor = FReadWindows.back();
  FReadWindows.pop_back();
  // A cursor closed inside the window gave its table's bracket up with it.
  if (cursor != nullptr && cursor == FHandle) cursor->EndReadBracket();
}

TGetResult TKDBDataSet::GetRecord(std::uint8_t* buffer, TGetMode mode, bool doCheck) {
  if (FHandle == nullptr) return grError;
  std::uint16_t code = 0;
  // The engine reports failure in two ways, by exception and by return code. With doCheck both end
  // in an error raised to the caller, without it both become grError.
  try {
    switch (mode) {
      case gmCurrent: code = FHandle->GetCurrentRecord(buffer, false); break;
      case gmNext: code = FHandle->GetNextRecord(buffer); break;
      case gmPrior: code = FHandle->GetPriorRecord(buffer); break;
    }
  } catch (const EKDBEngineError&) {
    if (doCheck) throw;
    return grError;
  }
  switch (code) {
    case 0:
      FinishRecord(buffer);
      return grOK;
    // At either end only the record number is stored in the buffer; bookmark, flag and calculated
    // fields are filled in by FinishRecord for a real record alone.
    case kErrBOF: SetRecordNumber(buffer, FHandle->RecordNumber()); return grBOF;
    case kErrEOF: SetRecordNumber(buffer, FHandle->RecordNumber()); return grEOF;
    default:
      if (doCheck) FHandle->CheckError(code);
      return grError;
  }
}

void TKDBDataSet::FinishRecord(std::uint8_t* buffer) {
  SetBookmarkFlag(buffer, bfCurrent);
  std::int32_t recordNumber = 0;
  const bool fits = FHandle->RecordNumberAndBookmark(recordNumber, buffer + FBookmarkOfs, kBookmarkRoom);
  SetRecordNumber(buffer, recordNumber);
  // Comes after the record number is stored, because RecNo reads the number from the calculation
  // buffer while the state is dsCalcFields.
  GetCalcFields(buffer);
  if (!fits) {
    const std::vector<std::uint8_t> bm = FHandle->GetBookmark();
    std::memcpy(buffer + FBookmarkOfs, bm.data(), kBookmarkRoom);
  }
}

void TKDBDataSet::ShowFoundRecord() {
  // Expects TempBuffer to hold the image of the record the cursor stands on. It adds number,
  // bookmark and calculated fields and makes that buffer the active one, without a second read of
  // the record.
  FinishRecord(TempBuffer());
  ActivateTempBuffer();
}

void TKDBDataSet::InternalFirst() { FHandle->SetToBegin(); }
void TKDBDataSet::InternalLast() { FHandle->SetToEnd(); }

void TKDBDataSet::InternalSetToRecord(std::uint8_t* buffer) { FHandle->SetToBookmark(buffer + FBookmarkOfs, false); }

void TKDBDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  // The copy is padded with zeros to the cursor's bookmark size, so that the engine cannot read
  // past the end of a shorter one: 10 bytes under a size of 16 get 6 zero bytes. A longer bookmark
  // is not cut.
  TBookmark bm = bookmark;
  bm.resize(std::max<size_t>(bm.size(), FHandle->BookmarkSize()), 0);
  FHandle->SetToBookmark(bm.data(), false);
}

TBookmarkFlag TKDBDataSet::GetBookmarkFlag(const std::uint8_t* buffer) const {
  // The flag is the byte right after the four-byte record number in the info area.
  return TBookmarkFlag(buffer[FRecInfoOfs + 4]);
}

void TKDBDataSet::SetBookmarkFlag(std::uint8_t* buffer, TBookmarkFlag value) { buffer[FRecInfoOfs + 4] = value; }

TBookmark TKDBDataSet::GetBookmarkData(const std::uint8_t* buffer) const {
  return TBookmark(buffer + FBookmarkOfs, buffer + FBookmarkOfs + FHandle->BookmarkSize());
}

int TKDBDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
  // Two empty bookmarks are equal, and an empty one sorts after any other. The engine can also
  // answer 2, which is reported as 0, so callers see that case as equal.
  if (a.empty() && b.empty()) return 0;
  if (a.empty()) return 1;
  if (b.empty()) return -1;
  if (FHandle == nullptr) return 0;
  const int r = FHandle->CompareBookmarks(a.data(), b.data());
  return r == 2 ? 0 : r;
}

bool TKDBDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (FHandle == nullptr || bookmark.empty()) return false;
  // The test really moves the cursor. CursorPosChanged therefore marks cursor and active record as
  // out of step, whether or not the bookmark is found.
  CursorPosChanged();
  TBookmark bm = bookmark;
  bm.resize(std::max<size_t>(bm.size(), FHandle->BookmarkSize()), 0);
  return FHandle->SetToBookmark(bm.data(), false);
}

void TKDBDataSet::InternalInitRecord(std::uint8_t* buffer) { FHandle->InitRecord(buffer); }

void TKDBDataSet::InitRecord(std::uint8_t* buffer) {
  TDataSet::InitRecord(buffer);
  // A new record has no place in the table yet, so RecNo answers 0 for it.
  SetRecordNumber(buffer, 0);
}

void TKDBDataSet::ClearCalcFields(std::uint8_t* buffer) {
  // A calculated field begins with a flag byte where 0 means null, so zeroing the area makes all
  // of them null.
  std::memset(buffer + FRecordSize, 0, size_t(CalcFieldsSize()));
}

bool TKDBDataSet::GetStateBuffer(std::uint8_t*& buffer) {
  // The state decides which buffer field reads and writes go to. FillKey, FilterCallback and
  // LocateInCursor rely on this: they switch the state, set FKeyBuffer or FFilterBuffer, and
  // ordinary field access then works on their record instead of the active one.
  switch (State()) {
    // Skips the header, so that field offsets count from the record image as they do in the other
    // buffers.
    case dsSetKey: buffer = FKeyBuffer ? FKeyBuffer + kKeyHeader : nullptr; break;
    case dsCalcFields: buffer = CalcBuffer(); break;
    case dsFilter: buffer = FFilterBuffer; break;
    case dsOldValue: buffer = FOldRecordBuffer.empty() ? nullptr : FOldRecordBuffer.data(); break;
    case dsCurValue: case dsBlockRead: case dsInternalCalc: case dsOpening: buffer = nullptr; break;
    case dsEdit: case dsInsert: case dsNewValue: buffer = ActiveBuffer(); break;
    // An empty dataset gives no buffer when browsing, so its fields read as null. The edit and
    // insert states above do not ask IsEmpty, as a first record can be inserted into an empty
    // dataset.
    default: buffer = IsEmpty() ? nullptr : ActiveBuffer(); break;
  }
  return buffer != nullptr;
}

bool TKDBDataSet::GetFieldData(const TField& field, std::uint8_t* dest) {
  std::uint8_t* buffer = nullptr;
  if (FHandle == nullptr || !GetStateBuffer(buffer)) return false;
  if (field.FieldNo() > 0) {
    // A null dest asks only whether the field has a value. The engine call still gets somewhere to
    // write, hence the scratch buffer. The answer is true for a value and false for null.
    bool blank = true;
    if (dest != nullptr) {
      FHandle->GetField(std::uint16_t(field.FieldNo()), buffer, dest, blank);
    } else {
      std::vector<std::uint8_t> scratch(size_t(field.DataSize()) + 1);
      FHandle->GetField(std::uint16_t(field.FieldNo()), buffer, scratch.data(), blank);
    }
    return !blank;
  }
  // Calculated and lookup fields live behind the record image; a filter's
  // candidate record or a key buffer has no such area.
  switch (State()) {
    case dsBrowse: case dsEdit: case dsInsert: case dsCalcFields: case dsBlockRead: break;
    default: return false;
  }
  // One flag byte, then the value: 0 in the flag means null, and the value starts at p + 1.
  const std::uint8_t* p = buffer + FRecordSize + field.Offset();
  if (p[0] == 0) return false;
  if (dest != nullptr) std::memcpy(dest, p + 1, size_t(field.DataSize()));
  return true;
}

const std::uint8_t* TKDBDataSet::FieldDataInPlace(const TField& field, bool& isNull, std::size_t& bytes) {
  std::uint8_t* buffer = nullptr;
  // GetStateBuffer is final here: a direct call, no lookup in the table of
  // virtual functions for every field read of a scan.
  if (FHandle == nullptr || field.FieldNo() <= 0 || !GetStateBuffer(buffer)) return nullptr;
  // The pointer leads into the record buffer itself, so it holds only as long as that buffer is
  // neither refilled nor replaced. A calculated field has been turned away above with nullptr.
  return FHandle->FieldValueAt(std::uint16_t(field.FieldNo()), buffer, isNull, bytes);
}

int TKDBDataSet::FieldPlace(const TField& field) const {
  // As FieldDataInPlace finds it on a browsed record: the cursor's field,
  // its flag byte and, right after, every byte a copy would hold.
  if (FHandle == nullptr || field.FieldNo() <= 0 || field.FieldNo() > FHandle->FieldCount()) return -1;
  const TKDBFieldDefinition& def = *FHandle->GetFieldDefinition(std::uint16_t(field.FieldNo()));
  // Answers -1 for fields whose value does not lie in the record image as it would be copied, so
  // the caller has to read them another way.
  if (IsPseudoField(def.FieldNum) || def.DataType == kdbBlob) return -1;
  // If the stored value were shorter than the field's data size, say 2 bytes against 4, a copy
  // from this place would take in bytes of the next field.
  if (def.DataSize < field.DataSize()) return -1;
  return int(def.Offset);
}

void TKDBDataSet::SetFieldData(TField& field, const std::uint8_t* source) {
  const TDataSetState state = State();
  // The range test depends on the order of the TDataSetState values: a state placed between dsEdit
  // and dsNewValue becomes writable through this line.
  if (!((state >= dsEdit && state <= dsNewValue) || state == dsInternalCalc))
    DatabaseError("Dataset is not in edit or insert mode", this);
  if (state == dsSetKey) {
    // In key entry only fields of the current index are accepted. Without index information the
    // map is empty and any stored field passes; calculated fields are refused in either case.
    const bool inIndex =
        field.FieldNo() > 0 && (FIndexFieldMap.empty() || std::find(FIndexFieldMap.begin(), FIndexFieldMap.end(),
                                                                    std::uint16_t(field.FieldNo())) !=
                                                              FIndexFieldMap.end());
    if (field.FieldNo() < 0 || (field.FieldNo() == 0) || !inIndex)
      DatabaseError(DatasetFormat1("Field '%s' is not in the current index", field.DisplayName()), this);
  }
  std::uint8_t* buffer = nullptr;
  if (!GetStateBuffer(buffer)) DatabaseError("Dataset is not in edit or insert mode", this);
  if (field.FieldNo() <= 0) {
    // Same layout as GetFieldData reads: flag byte, then value. A null also zeroes the value
    // bytes, so nothing of the former value stays behind.
    std::uint8_t* p = buffer + FRecordSize + field.Offset();
    p[0] = source != nullptr ? 1 : 0;
    if (source != nullptr) std::memcpy(p + 1, source, size_t(field.DataSize()));
    else std::memset(p + 1, 0, size_t(field.DataSize()));
  } else {
    // While fields are being calculated only calculated ones may be written, which the branch
    // above has dealt with; a stored field ends here.
    if (state == dsCalcFields) DatabaseError("Dataset is not in edit or insert mode", this);
    // Key entry and filter states write to a work buffer and not to the table's record, so
    // read-only fields may be set there as search values.
    if (field.ReadOnly() && state != dsSetKey && state != dsFilter)
      DatabaseError(DatasetFormat1("Field '%s' cannot be modified", field.DisplayName()), this);
    field.Validate(source);
    if (field.FieldKind() != fkInternalCalc)
      FHandle->PutField(std::uint16_t(field.FieldNo()), buffer, source, false, false);
    if (state == dsSetKey) {
      FKeyBuffer[0] = 1;
      const auto it = std::find(FIndexFieldMap.begin(), FIndexFieldMap.end(), std::uint16_t(field.FieldNo()));
      // The count reaches up to the last index field set, not the number of fields set. In an
      // index on A, B, C, setting B gives 2; setting A afterwards gives 1 and the stored 2 stays.
      const std::int32_t count = it == FIndexFieldMap.end() ? 0 : std::int32_t(it - FIndexFieldMap.begin()) + 1;
      if (count > GetLEInt32(FKeyBuffer + 4)) PutLEInt32(FKeyBuffer + 4, count);
    }
  }
  // Values written for a calculation, a filter or locate record, or a new value do not announce a
  // field change.
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(&field));
}

void TKDBDataSet::SetStateFieldValue(TDataSetState state, TField& field, const TKDBVariant& value) {
  if (state == dsOldValue) DatabaseError(DatasetFormat1("Field '%s' cannot be modified", field.DisplayName()), this);
  TDataSet::SetStateFieldValue(state, field, value);
}

std::string TKDBDataSet::GetBlobData(const TField& field) {
  std::uint8_t* buffer = nullptr;
  if (FHandle == nullptr || field.FieldNo() <= 0 || !GetStateBuffer(buffer)) return {};
  auto& blobs = FHandle->Blobs();
  const std::uint16_t n = std::uint16_t(field.FieldNo());
  std::string out;
  // Opened for reading and released again on both paths below, because an exception in GetBlob
  // would otherwise leave the BLOB open on this record buffer.
  const std::int32_t size = blobs.OpenBlob(n, buffer, kdbBlobRead, false, false);
  try {
    if (size > 0) {
      out.resize(size_t(size));
      blobs.GetBlob(n, buffer, 0, reinterpret_cast<std::uint8_t*>(out.data()), size, false);
    }
  } catch (...) {
    blobs.FreeBlob(n, buffer, false, false);
    throw;
  }
  blobs.FreeBlob(n, buffer, false, false);
  return out;
}

void TKDBDataSet::SetBlobData(TField& field, const std::string& data, bool isNull) {
  const TDataSetState state = State();
  if (state != dsEdit && state != dsInsert) DatabaseError("Dataset is not in edit or insert mode", this);
  if (field.ReadOnly()) DatabaseError(DatasetFormat1("Field '%s' cannot be modified", field.DisplayName()), this);
  std::uint8_t* buffer = ActiveBuffer();
  const std::uint16_t n = std::uint16_t(field.FieldNo());
  auto& blobs = FHandle->Blobs();
  // The open buffer stays with the record: the post writes it back.
  blobs.OpenBlob(n, buffer, kdbBlobReadWrite, false, false);
  // Cut to length 0 before writing, so that a shorter value does not keep the tail of a longer old
  // one.
  blobs.TruncateBlob(n, buffer, 0, false);
  if (!data.empty())
    blobs.PutBlob(n, buffer, 0, reinterpret_cast<const std::uint8_t*>(data.data()), std::int32_t(data.size()), false);
  // Empty and null differ: both leave a BLOB of length 0, but null also clears the field's flag
  // byte in the record image.
  if (isNull) buffer[FHandle->FieldDefinition(n)->Offset] = 0;
  DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(&field));
}

bool TKDBDataSet::IsIndexField(const TField& field) const {
  return field.FieldNo() > 0 &&
         std::find(FIndexFieldMap.begin(), FIndexFieldMap.end(), std::uint16_t(field.FieldNo())) != FIndexFieldMap.end();
}

// ---- editing ----

void TKDBDataSet::InternalEdit() {
  // Read into the spare buffer: a refused lock must not spoil the record
  // the dataset shows.
  std::uint8_t* scratch = TempBuffer();
  std::memcpy(scratch, ActiveBuffer(), size_t(FRecBufSize));
  std::uint16_t code = 0;
  try {
    code = FHandle->GetCurrentRecord(scratch, true);
  } catch (const EKDBEngineError& e) {
    // Another workstation changed the record since it was read: the
    // dataset shows it as it is now, so that the edit, tried again, starts
    // from what is stored (kept stale, every retry would fail the same way).
    // A deleted record stays as shown: there is nothing to edit any more.
    if (e.ErrorCode() == kErrRecordChanged && FHandle->GetCurrentRecord(scratch, false) == 0 &&
        GetRecordStatus(scratch) != 1) {
      FinishRecord(scratch);
      ActivateTempBuffer();
      DataEvent(deRecordChange);
    }
    throw;
  }
  if (code != 0) FHandle->CheckError(code);
  // Only the record image is copied back, so the bookmark, record number and calculated fields of
  // the active buffer stay as they are. The old values are taken after this, so they match the
  // record as it was read with the lock and not the image shown before.
  std::memcpy(ActiveBuffer(), scratch, FRecordSize);
  std::memcpy(FOldRecordBuffer.data(), ActiveBuffer(), FRecordSize);
}

void TKDBDataSet::InternalPost() {
  TDataSet::InternalPost();
  if (State() == dsEdit) FHandle->ModifyRecord(ActiveBuffer(), true, true, false);
  else InternalAddRecord(ActiveBuffer(), true);
  // The values are written: the record's open BLOB buffers go. Left open,
  // the next record written would take their chains for its own.
  if (FHandle->BlobFieldCount() > 0) FHandle->Blobs().FreeRecordBlobBuffers(ActiveBuffer(), false);
}

void TKDBDataSet::InternalAddRecord(std::uint8_t* buffer, bool append) {
  (void)append;
  // The append argument has no effect: inserting and appending both end in AppendRecord.
  FHandle->AppendRecord(buffer, true, true, false, false, false);
}

void TKDBDataSet::InternalCancel() {
  try {
    // InternalDelete calls this method too, outside dsEdit, where there is no edited record to
    // give up; the BLOB buffers are released in either case.
    if (State() == dsEdit) FHandle->CancelRecord();
    FHandle->Blobs().CancelAllBlobs(ActiveBuffer());
    // Values changed and given up are dropped with their buffers too.
    if (FHandle->BlobFieldCount() > 0) FHandle->Blobs().FreeRecordBlobBuffers(ActiveBuffer(), false);
  } catch (...) {
    // While the dataset is being destroyed an error here is dropped, so that the close can go on
    // to release the cursor.
    if (!Destroying()) throw;
  }
}

void TKDBDataSet::DoBeforeDelete() {
  // Saved before the base class runs, so that a handler it calls can read the old values of the
  // record about to go.
  std::memcpy(FOldRecordBuffer.data(), ActiveBuffer(), FRecordSize);
  TDataSet::DoBeforeDelete();
}

void TKDBDataSet::InternalDelete() {
  InternalCancel();
  FHandle->DeleteRecord(ActiveBuffer(), true);
}

void TKDBDataSet::InternalRefresh() {
  if (FCachingUpdates) {
    // The refresh has to come first, so that the cached updates are populated from the refreshed
    // cursor.
    FCachedHandle->Refresh();
    FCachedHandle->PopulateCachedUpdates();
    return;
  }
  FHandle->Refresh();
}

void TKDBDataSet::DoOnNewRecord() {
  std::uint8_t* buffer = nullptr;
  if (FCopyOnAppend && HadRecordBeforeInsert() && GetStateBuffer(buffer)) {
    // The record active before the insert is in InsertSaveBuffer. The cursor goes back to it by
    // its bookmark, so that the engine clones that record into the new one; if the clone fails,
    // the new record is initialised as an ordinary one.
    InternalSetToRecord(InsertSaveBuffer());
    CursorPosChanged();
    if (FHandle->CloneCurrentRecord(buffer) == 0) std::memcpy(FOldRecordBuffer.data(), buffer, FRecordSize);
    else FHandle->InitRecord(buffer);
  } else {
    FHandle->ClearRecord(FOldRecordBuffer.data());
  }
  TDataSet::DoOnNewRecord();
}

void TKDBDataSet::Post() {
  // Ends key entry only: nothing is written to the table, and the key buffer keeps the values
  // entered.
  if (State() == dsSetKey) {
    DataEvent(deCheckBrowseMode);
    SetState(dsBrowse);
    DataEvent(deDataSetChange);
    return;
  }
  TDataSet::Post();
}

void TKDBDataSet::Cancel() {
  if (State() == dsSetKey) {
    // Puts back the copy that SetKeyBuffer stored in kiSave when key entry began. The key buffers
    // all have the same size, so the whole buffer is restored, header included.
    std::memcpy(FKeyBuffer, KeyBuffer(kiSave), FKeyBuffers[kiSave].size());
    SetState(dsBrowse);
    DataEvent(deDataSetChange);
    return;
  }
  TDataSet::Cancel();
}

// ---- records ----

int TKDBDataSet::RecordCount() const {
  CheckActive();
  return FHandle ? FHandle->RecordCount() : 0;
}

int TKDBDataSet::RecNo() const {
  CheckActive();
  // During calculation the record meant is the one being calculated, which need not be the active
  // one. RecordID, SetRecordID and RecordHash choose their buffer the same way.
  const std::uint8_t* b = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  return b ? RecordNumberOf(b) : 0;
}

void TKDBDataSet::SetRecNo(int value) {
  CheckBrowseMode();
  // Asking for the number already shown moves nothing and fires no scroll events.
  if (value == RecNo()) return;
  DoBeforeScroll();
  FHandle->SetToRecordNumber(value);
  CursorPosChanged();
  // When the record at the new position cannot be fetched, the dataset is rebuilt from wherever
  // the cursor stands.
  if (!FetchCurrentIntoActive()) ResyncFromCursor();
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

void TKDBDataSet::FlushBuffers() {
  CheckActive();
  if (FHandle->Exclusive() && !FHandle->InTransaction()) FHandle->FlushBuffers(true, false, false, false, false);
  FHandle->FlushOSBuffers();
}

bool TKDBDataSet::GetCurrentRecord(std::uint8_t* buffer) {
  // A record still being inserted has no stored counterpart, and its flag is not bfCurrent, so the
  // answer is false.
  if (FHandle == nullptr || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
  // Searches and bookmark tests can leave the cursor on another record than the one shown, so it
  // is brought back before the read.
  SyncCursor();
  return FHandle->GetCurrentRecord(buffer, false) == 0;
}

std::int32_t TKDBDataSet::RecordID() const {
  CheckActive();
  const std::uint8_t* b = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  return kdb::GetRecordID(b);
}

void TKDBDataSet::SetRecordID(std::int32_t value) {
  CheckActive();
  kdb::PutRecordID(State() == dsCalcFields ? CalcBuffer() : ActiveBuffer(), value);
}

std::string TKDBDataSet::RecordHash() const {
  CheckActive();
  const std::uint8_t* b = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  return DigestToHexString(kdb::GetRecordHash(b));
}

void TKDBDataSet::SetRemoteReadSize(int value) {
  if (value <= 0 || value == FRemoteReadSize) return;
  FRemoteReadSize = value;
}

void TKDBDataSet::SetLocalReadSize(int value) {
  // Zero and negative sizes are ignored without an error. A new size reaches an open cursor at
  // once; on a closed dataset it waits for InternalOpen to pass it on.
  if (value <= 0 || value == FLocalReadSize) return;
  if (Active() && FHandle == nullptr) return;
  FLocalReadSize = value;
  if (FHandle != nullptr) FHandle->SetReadAheadRecords(value);
}

// ---- key buffers and ranges ----

void TKDBDataSet::ClearKeyBuffer(TKeyIndex which) {
  auto& k = FKeyBuffers[which];
  // Zeroing resets the header too, so the key counts as not given and its field count is 0.
  // ClearRecord then turns the image into the engine's blank record.
  std::fill(k.begin(), k.end(), 0);
  if (FHandle != nullptr && k.size() >= kKeyHeader + FRecordSize) FHandle->ClearRecord(k.data() + kKeyHeader);
}

void TKDBDataSet::SetKeyBuffer(TKeyIndex which, bool clear) {
  CheckBrowseMode();
  FKeyBuffer = KeyBuffer(which);
  // The copy for Cancel must be taken before the buffer is cleared. Without clear the earlier key
  // stays and can be changed field by field.
  std::memcpy(KeyBuffer(kiSave), FKeyBuffer, FKeyBuffers[which].size());
  if (clear) ClearKeyBuffer(which);
  SetState(dsSetKey);
  DataEvent(deDataSetChange);
}

void TKDBDataSet::FillKey(TKeyIndex which, int fieldCount, const std::function<void(int)>& fill) {
  // Calls fill for each key field while the state is dsSetKey, so that plain field assignments
  // inside fill land in the chosen key buffer. State and FKeyBuffer are put back on success and on
  // failure, so a key entry in progress is not disturbed.
  std::uint8_t* previous = FKeyBuffer;
  FKeyBuffer = KeyBuffer(which);
  ClearKeyBuffer(which);
  TDataSetState saved;
  SetTempState(dsSetKey, saved);
  try {
    for (int i = 0; i < fieldCount; ++i) fill(i);
  } catch (...) {
    RestoreState(saved);
    FKeyBuffer = previous;
    throw;
  }
  RestoreState(saved);
  // Replaces the count SetFieldData derived from index positions: with fieldCount 2 the key has
  // two fields even if fill set only the first.
  PutLEInt32(FKeyBuffer + 4, fieldCount);
  FKeyBuffer[0] = 1;
  FKeyBuffer = previous;
}

bool TKDBDataSet::ApplyKeyRange() {
  if (FHandle == nullptr) return false;
  // The kiCur buffers hold the bounds now in effect. If both bounds are unchanged nothing is done,
  // and false tells the caller that the cursor has not moved.
  if (FKeyBuffers[kiRangeStart] == FKeyBuffers[kiCurRangeStart] &&
      FKeyBuffers[kiRangeEnd] == FKeyBuffers[kiCurRangeEnd])
    return false;
  TKDBKeyBuffer startKey{}, endKey{};
  const std::uint8_t* start = KeyBuffer(kiRangeStart);
  const std::uint8_t* end = KeyBuffer(kiRangeEnd);
  // A bound whose first byte is 0 was never filled in; it is passed as a null key, which leaves
  // that end of the range open.
  const bool hasStart = start[0] != 0, hasEnd = end[0] != 0;
  if (hasStart) FHandle->GetKeyValues(start + kKeyHeader, startKey.data());
  if (hasEnd) FHandle->GetKeyValues(end + kKeyHeader, endKey.data());
  FHandle->SetRange(true, hasStart ? startKey.data() : nullptr, GetLEInt32(start + 4),
                    hasEnd ? endKey.data() : nullptr, GetLEInt32(end + 4));
  // Recorded only after SetRange has succeeded, so that a call that threw is not taken for a range
  // in effect the next time.
  FKeyBuffers[kiCurRangeStart] = FKeyBuffers[kiRangeStart];
  FKeyBuffers[kiCurRangeEnd] = FKeyBuffers[kiRangeEnd];
  CursorPosChanged();
  return true;
}

bool TKDBDataSet::DropKeyRange() {
  if (FHandle == nullptr || !FHandle->RangeInEffect()) return false;
  FHandle->ResetRange();
  // The kiCur copies have to go as well: left in place, setting the same range again would compare
  // equal in ApplyKeyRange and be skipped.
  for (TKeyIndex k : {kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd}) ClearKeyBuffer(k);
  CursorPosChanged();
  return true;
}

void TKDBDataSet::SwitchToIndex(const std::string& indexName) {
  CheckBrowseMode();
  // The cursor is put on the shown record first, so that the switch can keep that record current.
  // If it cannot be fetched under the new index, the dataset starts again at the first record.
  SyncCursor();
  if (indexName.empty()) FHandle->SetIndexPos(0);
  else FHandle->SetIndexName(ToEngineText(indexName));
  // The key field map must follow the index at once, because IsIndexField and key entry read it.
  GetIndexInfo();
  CursorPosChanged();
  if (!FetchCurrentIntoActive()) {
    InternalFirst();
    ResyncFromCursor();
  }
  DataEvent(deDataSetChange);
}

// ---- filters ----

std::int32_t TKDBDataSet::MakeExpressionFilter(const std::string& text, TFilterOptions options) {
  const std::string engineText = ToEngineText(text);
  return FHandle->Filters().AddFilter(&engineText, nullptr, nullptr, (options & foCaseInsensitive) != 0,
                                      (options & foNoPartialCompare) != 0, FHandle);
}

std::int32_t TKDBDataSet::MakeCallbackFilter() {
  // The lambda holds this dataset's pointer, so the filter must not outlive the dataset; the
  // destructor closes the cursor and the filter goes with it.
  return FHandle->Filters().AddFilter(
      nullptr, nullptr, [this](const std::uint8_t* record) { return FilterCallback(record); }, false, false,
      FHandle);
}

void TKDBDataSet::SwapFilter(std::int32_t& handle, std::int32_t newHandle) {
  TKDBCursorFilters& filters = FHandle->Filters();
  // With filtering off, the new filter is only stored, not activated. The old one is dropped
  // before the new one becomes active, so the two never restrict the records together. A handle of
  // 0 means no filter, and the refresh afterwards makes the cursor take up the change.
  if (Filtered() || FInternalFiltered) {
    CursorPosChanged();
    if (handle != 0) filters.DropFilter(handle);
    handle = newHandle;
    if (newHandle != 0) filters.ActivateFilter(newHandle);
  } else {
    if (handle != 0) filters.DropFilter(handle);
    handle = newHandle;
  }
  FHandle->RefreshRangeAndFilters();
  FFilterExecutionTime += filters.FilterExecutionTime;
}

bool TKDBDataSet::FilterCallback(const std::uint8_t* record) {
  TDataSetState saved;
  SetTempState(dsFilter, saved);
  // Kept and put back because the engine can run this callback while LocateInCursor has its own
  // work record in FFilterBuffer.
  std::uint8_t* previous = FFilterBuffer;
  FFilterBuffer = const_cast<std::uint8_t*>(record);
  // Without a handler the record is accepted. If the handler throws a standard exception, it is
  // reported and the scan goes on with whatever accept held by then: true, unless the handler had
  // already cleared it.
  bool accept = true;
  try {
    if (OnFilterRecord()) OnFilterRecord()(*this, accept);
  } catch (const std::exception& e) {
    if (ApplicationExceptionHandler()) ApplicationExceptionHandler()(e);
  }
  FFilterBuffer = previous;
  RestoreState(saved);
  return accept;
}

void TKDBDataSet::ChangeFilterText(const std::string& text, TFilterOptions options) {
  const bool live = Active() && Filtered();
  if (live) {
    CheckBrowseMode();
    if (text != Filter() || options != FilterOptions()) {
      // The new filter is made before anything else changes. If the engine refuses the text with
      // an exception, the old filter stays active and the Filter property keeps its old text. When
      // not live, the text is stored and first meets the engine in ActivateFilters.
      const std::int32_t h = text.empty() ? 0 : MakeExpressionFilter(text, options);
      FFilterExecutionTime = 0;
      SwapFilter(FExprFilter, h);
    }
  }
  TDataSet::SetFilter(text);
  TDataSet::SetFilterOptions(options);
  if (live) First();
}

void TKDBDataSet::SetFilter(const std::string& value) { ChangeFilterText(value, FilterOptions()); }
void TKDBDataSet::SetFilterOptions(TFilterOptions value) { ChangeFilterText(Filter(), value); }

void TKDBDataSet::ActivateFilters() {
  FFilterExecutionTime = 0;
  if (FHandle == nullptr) return;
  SwapFilter(FExprFilter, Filter().empty() ? 0 : MakeExpressionFilter(Filter(), FilterOptions()));
  SwapFilter(FFuncFilter, OnFilterRecord() ? MakeCallbackFilter() : 0);
}

void TKDBDataSet::DeactivateFilters() {
  if (FHandle == nullptr) return;
  // The filters are switched off but not dropped: their handles stay, and the next SwapFilter
  // drops them when it puts new ones in.
  if (FFuncFilter != 0) FHandle->Filters().DeactivateFilter(FFuncFilter);
  if (FExprFilter != 0) FHandle->Filters().DeactivateFilter(FExprFilter);
  FHandle->RefreshRangeAndFilters();
  CursorPosChanged();
}

void TKDBDataSet::SetFiltered(bool value) {
  if (!Active()) {
    TDataSet::SetFiltered(value);
    return;
  }
  CheckBrowseMode();
  if (value != Filtered()) {
    // Must come before ActivateFilters, because SwapFilter asks Filtered() whether to activate the
    // filter it is given.
    TDataSet::SetFiltered(value);
    if (value) {
      try {
        ActivateFilters();
      } catch (...) {
        // If the second filter fails, the first may already be active. The property goes back to
        // false and both are switched off, so that flag and cursor agree again.
        TDataSet::SetFiltered(false);
        DeactivateFilters();
        throw;
      }
    } else {
      DeactivateFilters();
    }
  }
  First();
}

void TKDBDataSet::SetOnFilterRecord(const TFilterRecordEvent& value) {
  if (!Active() || !Filtered()) {
    TDataSet::SetOnFilterRecord(value);
    return;
  }
  CheckBrowseMode();
  // Stored before the filter is built, because FilterCallback reads the handler from the property
  // for each record and not from the filter.
  TDataSet::SetOnFilterRecord(value);
  FFilterExecutionTime = 0;
  SwapFilter(FFuncFilter, value ? MakeCallbackFilter() : 0);
  First();
}

void TKDBDataSet::SetFindMode(bool value) {
  if (!Active()) return;
  CheckBrowseMode();
  if (value == FInternalFiltered) return;
  // Set before ActivateFilters for the same reason as in SetFiltered: SwapFilter activates when
  // this flag or Filtered() is true. It lets a search use the filters while the user sees all
  // records.
  FInternalFiltered = value;
  if (value) ActivateFilters();
  else DeactivateFilters();
}

int TKDBDataSet::FilterRecordCount() const {
  CheckActive();
  return FHandle ? FHandle->RecordCount() : 0;
}

TKDBFilterOptimizeLevel TKDBDataSet::FilterOptimizeLevel() const {
  CheckActive();
  return FHandle ? FHandle->Filters().GetFilterOptimizeLevel() : kFilterOptNone;
}

bool TKDBDataSet::ShowCursorRecord() { return FetchCurrentIntoActive(); }

bool TKDBDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  found_ = false;
  SyncCursor();
  CursorPosChanged();
  // When filtering is off, the filters are turned on for this one search and off again on each way
  // out. The cursor then still stands on the match, and ShowCursorRecord reads it without the
  // filters.
  const bool switched = !Filtered();
  std::uint16_t code = kErrEOF;
  try {
    if (switched) SetFindMode(true);
    if (goForward) {
      if (restart) FHandle->SetToBegin();
      else InternalSetToRecord(ActiveBuffer());
      code = FHandle->GetNextRecord(nullptr);
    } else {
      if (restart) FHandle->SetToEnd();
      else InternalSetToRecord(ActiveBuffer());
      code = FHandle->GetPriorRecord(nullptr);
    }
  } catch (...) {
    if (switched) SetFindMode(false);
    throw;
  }
  if (switched) SetFindMode(false);
  if (code == 0) found_ = ShowCursorRecord();
  if (found_) {
    DataEvent(deDataSetChange);
    DoAfterScroll();
  }
  return found_;
}

bool TKDBDataSet::LocateInCursor(const std::string& keyFields, const std::vector<TKDBVariant>& keyValues,
                                 TLocateOptions options) {
  CheckBrowseMode();
  CursorPosChanged();
  const std::vector<TField*> fields = GetFieldList(keyFields);
  if (fields.empty()) DatabaseError("No fields specified for locate", this);
  if (fields.size() > kMaxLocateFields) DatabaseError("Too many fields for locate", this);
  // This one buffer first takes the search values and then the record found, since it is passed to
  // the engine as both. Lookup and ShowCursorRecord follow on from there.
  std::uint8_t* work = TempBuffer();
  TDataSetState saved;
  // In dsFilter state field assignments go to FFilterBuffer, read-only fields may be set and no
  // field change is announced, so the active record is untouched.
  SetTempState(dsFilter, saved);
  const bool partial = (options & loPartialKey) != 0;
  FHandle->SetSuppressFieldTrimming(partial);
  FFilterBuffer = work;
  bool found = false;
  try {
    FHandle->ClearRecord(work);
    for (size_t i = 0; i < fields.size(); ++i) {
      TField* f = fields[i];
      if (f->IsBlob()) DatabaseError(DatasetFormat1("Blob field '%s' not allowed in locate or lookup", f->FieldName()), this);
      // Fields without a value are searched as null: "A;B" with one value looks for records where
      // B is null.
      const TKDBVariant v = i < keyValues.size() ? keyValues[i] : TKDBVariant::Null();
      if (v.IsEmptyOrNull()) f->SetData(nullptr);
      else f->SetValue(v);
    }
    // 0 asks for whole values. A partial match applies to the last field alone, if it is a string
    // with a value, and the length counts bytes in the engine's code page: "Smi" gives 3.
    std::uint16_t partialLength = 0;
    if (partial && (fields.back()->DataType() == ftString || fields.back()->DataType() == ftFixedChar) &&
        fields.size() <= keyValues.size() &&
        !keyValues[fields.size() - 1].IsEmptyOrNull())
      partialLength = std::uint16_t(ToEngineText(keyValues[fields.size() - 1].ToString()).size());
    std::vector<std::uint16_t> numbers(kMaxLocateFields, 0);
    for (size_t i = 0; i < fields.size(); ++i) {
      const TKDBFieldDefinition* d = FHandle->GetPhysicalFieldDefinitionForFieldName(ToEngineText(fields[i]->FieldName()));
      if (d == nullptr) DatabaseError(DatasetFormat1("Field '%s' not found", fields[i]->FieldName()), this);
      // The engine's own field number is looked up by name, as the number a field has in the
      // cursor's view can differ from it.
      numbers[i] = d->FieldNum;
    }
    found = FHandle->Locate(std::uint16_t(fields.size()), numbers.data(), work, (options & loCaseInsensitive) != 0,
                            partialLength, work);
  } catch (...) {
    FHandle->SetSuppressFieldTrimming(false);
    FFilterBuffer = nullptr;
    RestoreState(saved);
    throw;
  }
  FHandle->SetSuppressFieldTrimming(false);
  FFilterBuffer = nullptr;
  RestoreState(saved);
  return found;
}

bool TKDBDataSet::Locate(const std::string& keyFields, const std::vector<TKDBVariant>& keyValues,
                         TLocateOptions options) {
  DoBeforeScroll();
  // When nothing matches, the shown record stays and no after-scroll event follows, although the
  // before-scroll event has already fired.
  if (!LocateInCursor(keyFields, keyValues, options)) return false;
  ShowCursorRecord();  // a record gone meanwhile (8709) answers false
  const bool result = !IsEmpty() && GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
  DataEvent(deDataSetChange);
  DoAfterScroll();
  return result;
}

TKDBVariant TKDBDataSet::Lookup(const std::string& keyFields, const std::vector<TKDBVariant>& keyValues,
                                const std::string& resultFields) {
  TKDBVariant result = TKDBVariant::Null();
  if (!LocateInCursor(keyFields, keyValues, 0)) return result;
  std::uint8_t* work = TempBuffer();
  // Calculated before the read, so that resultFields may name a calculated field. The found record
  // is read in dsCalcFields state from the work buffer, so the dataset goes on showing its own
  // record.
  GetCalcFields(work);
  SetCalcBufferInUse(work);
  TDataSetState saved;
  SetTempState(dsCalcFields, saved);
  try {
    result = FieldByName(resultFields).Value();
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  return result;
}

// ---------------------------------------------------------------------------
// TKDBRecordDataSet

TKDBRecordDataSet::~TKDBRecordDataSet() {
  // As in TKDBDataSet, the close has to happen while this class's overrides can still be reached.
  SetDestroying();
  try {
    Close();
  } catch (...) {
  }
}

int TKDBRecordDataSet::GetRecordSize() const { return FHandle ? FHandle->RecordSize() : 0; }

bool TKDBRecordDataSet::GetStateBuffer(std::uint8_t*& buffer) {
  // The dataset shows a single record held in buffers that BindRecord supplies; it neither
  // allocates nor frees them here. Every state but dsOldValue works on the current buffer.
  buffer = State() == dsOldValue ? FOldRecordBuffer : FRecordBuffer;
  return buffer != nullptr;
}

TGetResult TKDBRecordDataSet::GetRecord(std::uint8_t* buffer, TGetMode mode, bool doCheck) {
  (void)buffer;
  (void)doCheck;
  if (FHandle == nullptr) return grError;
  switch (mode) {
    // FPosition stands in for a cursor: 0 is before the record, 1 on it, 2 after it. After an open
    // it is 0, so gmNext gives 1 and grOK, a second gmNext 2 and grEOF, and gmPrior then leads
    // back to 1. The ends are held at 0 and 2, so repeated steps do not drift away.
    case gmCurrent: return FPosition == 1 ? grOK : (FPosition < 1 ? grBOF : grEOF);
    case gmNext: ++FPosition; return FPosition < 2 ? grOK : (FPosition = 2, grEOF);
    case gmPrior: --FPosition; return FPosition < 1 ? (FPosition = 0, grBOF) : grOK;
  }
  return grError;
}

void TKDBRecordDataSet::InternalInitFieldDefs() {
  fieldDefs_.clear();
  // FPhysicalFields selects one numbering for the whole dataset; field reads and writes have to
  // use the same one, or a field number would address another field.
  if (FPhysicalFields) {
    for (int i = 1; i <= FHandle->PhysicalFieldCount(); ++i)
      AddFieldFromDefinition(*FHandle->GetPhysicalFieldDefinition(std::uint16_t(i)));
  } else {
    for (int i = 1; i <= FHandle->FieldCount(); ++i) AddFieldFromDefinition(*FHandle->FieldDefinition(i));
  }
}

void TKDBRecordDataSet::InternalOpen() {
  if (FHandle == nullptr) return;
  InternalInitFieldDefs();
  if (DefaultFields()) CreateFields();
  BindFields();
  FPosition = 0;
}

void TKDBRecordDataSet::InternalClose() {
  if (DefaultFields()) DestroyFields();
}

bool TKDBRecordDataSet::GetFieldData(const TField& field, std::uint8_t* dest) {
  std::uint8_t* buffer = nullptr;
  if (FHandle == nullptr || field.FieldNo() <= 0 || !GetStateBuffer(buffer)) return false;
  bool blank = true;
  std::vector<std::uint8_t> scratch;
  if (dest == nullptr) {
    scratch.resize(size_t(field.DataSize()) + 1);
    dest = scratch.data();
  }
  if (FPhysicalFields) FHandle->GetPhysicalField(std::uint16_t(field.FieldNo()), buffer, dest, blank);
  else FHandle->GetField(std::uint16_t(field.FieldNo()), buffer, dest, blank);
  return !blank;
}

void TKDBRecordDataSet::SetFieldData(TField& field, const std::uint8_t* source) {
  const TDataSetState state = State();
  // Unlike TKDBDataSet, a write in any other state is ignored without an error.
  if (state != dsEdit && state != dsInsert && state != dsSetKey) return;
  std::uint8_t* buffer = nullptr;
  if (field.FieldNo() > 0 && FHandle != nullptr && GetStateBuffer(buffer)) {
    if (FPhysicalFields) FHandle->PutPhysicalField(std::uint16_t(field.FieldNo()), buffer, source, false);
    else FHandle->PutField(std::uint16_t(field.FieldNo()), buffer, source, false, false);
  }
  DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(&field));
}

void TKDBRecordDataSet::SetStateFieldValue(TDataSetState state, TField& field, const TKDBVariant& value) {
  if (state == dsOldValue) return;
  TDataSet::SetStateFieldValue(state, field, value);
}

std::string TKDBRecordDataSet::GetBlobData(const TField& field) {
  std::uint8_t* buffer = nullptr;
  if (FHandle == nullptr || field.FieldNo() <= 0 || !GetStateBuffer(buffer)) return {};
  auto& blobs = FHandle->Blobs();
  const std::uint16_t n = std::uint16_t(field.FieldNo());
  std::string out;
  const std::int32_t size = blobs.OpenBlob(n, buffer, kdbBlobRead, FPhysicalFields, false);
  if (size > 0) {
    out.resize(size_t(size));
    blobs.GetBlob(n, buffer, 0, reinterpret_cast<std::uint8_t*>(out.data()), size, FPhysicalFields);
  }
  blobs.FreeBlob(n, buffer, FPhysicalFields, false);
  return out;
}

void TKDBRecordDataSet::SetBlobData(TField& field, const std::string& data, bool isNull) {
  (void)isNull;
  const TDataSetState state = State();
  if (state != dsEdit && state != dsInsert) return;
  const std::uint16_t n = std::uint16_t(field.FieldNo());
  auto& blobs = FHandle->Blobs();
  blobs.OpenBlob(n, FRecordBuffer, kdbBlobReadWrite, FPhysicalFields, false);
  blobs.TruncateBlob(n, FRecordBuffer, 0, FPhysicalFields);
  if (!data.empty())
    blobs.PutBlob(n, FRecordBuffer, 0, reinterpret_cast<const std::uint8_t*>(data.data()),
                  std::int32_t(data.size()), FPhysicalFields);
  DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(&field));
}

// Answers 0 as long as no record has been bound.
std::int32_t TKDBRecordDataSet::RecordID() const { return FRecordBuffer ? kdb::GetRecordID(FRecordBuffer) : 0; }

std::string TKDBRecordDataSet::RecordHash() const {
  return FRecordBuffer ? DigestToHexString(kdb::GetRecordHash(FRecordBuffer)) : std::string();
}

// ---------------------------------------------------------------------------
// TKDBRecord

namespace dataset {

TKDBRecord::TKDBRecord() : FRecordDataSet(std::make_unique<TKDBRecordDataSet>()) {}
TKDBRecord::~TKDBRecord() = default;

std::uint16_t TKDBRecord::RecordSize() const {
  return FRecordDataSet->Handle() ? FRecordDataSet->Handle()->RecordSize() : 0;
}

TKDBVariant TKDBRecord::GetFieldValue(const std::string& fieldName) const {
  return FRecordDataSet->FieldByName(fieldName).Value();
}

void TKDBRecord::SetFieldValue(const std::string& fieldName, const TKDBVariant& value) {
  FRecordDataSet->FieldByName(fieldName).SetValue(value);
}

std::vector<std::string> TKDBRecord::GetFieldNames() const {
  std::vector<std::string> names;
  for (TField* f : FRecordDataSet->Fields()) names.push_back(f->FieldName());
  return names;
}

void TKDBRecord::BindRecord(TKDBRecord& record, TKDBCursor* cursor, std::int32_t recordNumber,
                            std::uint8_t* recordBuffer, std::uint8_t* oldRecordBuffer, bool physicalFields) {
  TKDBRecordDataSet& ds = *record.FRecordDataSet;
  // The field list was built from the cursor and the physical setting, so a change of either needs
  // a close and a new open. For another record of the same cursor only the buffers are exchanged
  // and the dataset refreshed, which keeps the fields. The buffers stay the caller's and must live
  // as long as the record is used.
  const bool reopen = ds.Active() && (ds.FHandle != cursor || ds.FPhysicalFields != physicalFields);
  if (reopen) ds.Close();
  ds.SetHandle(cursor);
  ds.FPhysicalFields = physicalFields;
  ds.FRecordNumber = recordNumber;
  ds.FRecordBuffer = recordBuffer;
  ds.FOldRecordBuffer = oldRecordBuffer;
  if (ds.Active()) {
    ds.Refresh();
  } else {
    ds.Open();
  }
}

void TKDBRecord::BeginRecordEdit(TKDBRecord& record) { record.FRecordDataSet->Edit(); }

void TKDBRecord::EndRecordEdit(TKDBRecord& record) {
  TKDBRecordDataSet& ds = *record.FRecordDataSet;
  // Does nothing unless an edit is open, so it can be called after each use of the record.
  // Unchanged values are cancelled rather than posted.
  if (ds.State() != dsEdit) return;
  if (ds.Modified()) ds.Post();
  else ds.Cancel();
}

bool TKDBRecord::RecordIsEditing(const TKDBRecord& record) { return record.FRecordDataSet->State() == dsEdit; }

}  // namespace dataset

}  // namespace kdb
