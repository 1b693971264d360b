#pragma once
// The generic dataset layer: datasets with states and a record buffer, field
// objects with typed accessors, calculated and lookup fields, data sources
// and data links with their notifications, master and detail through a data
// source, and the dataset events. A concrete dataset (the engine's datasets)
// supplies records, buffers, bookmarks and field values through the
// overridable operations in the protected part of TDataSet.
//
// Buffers. The layer keeps one active record buffer (the current record, or
// the record being edited or inserted), a copy of it taken when an insert
// starts (Cancel puts it back), a calculation buffer and a spare buffer for
// fetches, so that a fetch that fails never spoils the current record. Field
// values travel between the dataset and its fields in the engine's stored
// forms (kdb_data_types.h); text leaves and enters a field as UTF-8.
//
// Notifications. Every change a control may show reaches the data links of
// the dataset's data sources: deRecordChange (a field of the current record
// changed, with that field, or the whole record), deDataSetChange (the
// current record and everything around it changed: open, first, last,
// insert, post, cancel, delete, refresh), deDataSetScroll (Next, Prior,
// MoveBy, Locate), deUpdateState (the state changed), deUpdateRecord (post
// your edits now), deCheckBrowseMode, deLayoutChange, dePropertyChange.
// Between DisableControls and the matching EnableControls no notification is
// sent; EnableControls then sends one deDataSetChange (and deUpdateState
// when the state moved meanwhile).

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/kdb_params.h"
#include "engine/dataset/kdb_classes.h"
#include "engine/lib/kdb_currency.h"
#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_numbers.h"  // EConvertError: a text that is no value of the type

namespace kdb {

class TDataSet;
class TDataSource;
class TDataLink;
class TField;

// The dataset layer's database error, with the component's name in front
// ("Orders: Field 'x' not found") when it has one.
[[noreturn]] void DatabaseError(const std::string& message, const TComponent* component = nullptr);

enum TDataSetState : std::uint8_t {
  dsInactive = 0, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue,
  dsOldValue, dsCurValue, dsBlockRead, dsInternalCalc, dsOpening
};

enum TFieldKind : std::uint8_t { fkData = 0, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

enum TDataEvent : std::uint8_t {
  deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange, deUpdateRecord,
  deUpdateState, deCheckBrowseMode, dePropertyChange, deFieldListChange, deFocusControl
};

enum TGetMode : std::uint8_t { gmCurrent = 0, gmNext, gmPrior };
enum TGetResult : std::uint8_t { grOK = 0, grBOF, grEOF, grError };
enum TBookmarkFlag : std::uint8_t { bfCurrent = 0, bfBOF, bfEOF, bfInserted };
// What an error handler answers: raise the error, end quietly, or try again.
enum TDataAction : std::uint8_t { daFail = 0, daAbort, daRetry };

enum TLocateOption : std::uint8_t { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = std::uint8_t;  // a set of TLocateOption
enum TFilterOption : std::uint8_t { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TFilterOptions = std::uint8_t;  // a set of TFilterOption

using TBookmark = std::vector<std::uint8_t>;  // empty: none

// The field type of the layer and the engine's stored form of its values.
bool IsBlobFieldType(TFieldType type);
bool IsStringFieldType(TFieldType type);
// Bytes a value of the type takes in a record buffer (size: declared length).
int FieldDataSize(TFieldType type, int size);

// ---------------------------------------------------------------------------
// Fields.

class TField : public TComponent {
 public:
  using TFieldNotifyEvent = std::function<void(TField& sender)>;

  // A field of dataSet (which owns it and lists it) of the given type.
  TField(TDataSet* dataSet, const std::string& fieldName, TFieldType dataType, int size = 0,
         TFieldKind kind = fkData);
  ~TField() override;
  std::string ClassName() const override { return "TField"; }

  TDataSet* DataSet() const { return dataSet_; }
  const std::string& FieldName() const { return fieldName_; }
  TFieldType DataType() const { return dataType_; }
  int Size() const { return size_; }
  // Bytes of the value in a record buffer.
  int DataSize() const { return dataSize_; }
  // The field's number in the dataset's record (1..); 0 or below for
  // calculated and lookup fields.
  int FieldNo() const { return fieldNo_; }
  void SetFieldNo(int value) {
    fieldNo_ = value;
    placeLayout_ = 0;
    place_ = -1;
  }
  TFieldKind FieldKind() const { return kind_; }
  bool Calculated() const { return kind_ == fkCalculated || kind_ == fkLookup; }
  bool Lookup() const { return kind_ == fkLookup; }
  bool IsBlob() const { return blob_; }
  // Position in the calculated-fields area (calculated and lookup fields).
  int Offset() const { return offset_; }
  void SetOffset(int value) { offset_ = value; }
  int Index() const;

  bool Required() const { return required_; }
  void SetRequired(bool v) { required_ = v; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v) { readOnly_ = v; }
  bool Visible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v; }
  // The label controls show; the field name when none is set.
  std::string DisplayLabel() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
  void SetDisplayLabel(const std::string& v) { displayLabel_ = v; }
  std::string DisplayName() const { return DisplayLabel(); }
  const std::string& Origin() const { return origin_; }
  void SetOrigin(const std::string& v) { origin_ = v; }

  // Lookup fields: the value of LookupResultField of the record of
  // LookupDataSet whose LookupKeyFields equal this dataset's KeyFields.
  TDataSet* LookupDataSet() const { return lookupDataSet_; }
  void SetLookupDataSet(TDataSet* v);
  std::string LookupKeyFields, LookupResultField, KeyFields;

  // ---- values of the current record (the state's buffer) ----
  bool IsNull() const;
  void Clear();
  std::string AsString() const;  // UTF-8; "" for null
  void SetAsString(const std::string& value);
  std::int32_t AsInteger() const;  // 0 for null
  void SetAsInteger(std::int32_t value);
  std::int64_t AsLargeInt() const;
  void SetAsLargeInt(std::int64_t value);
  double AsFloat() const;
  void SetAsFloat(double value);
  Currency AsCurrency() const;
  void SetAsCurrency(Currency value);
  // Days from 1899-12-30, the fraction the time of day.
  double AsDateTime() const;
  void SetAsDateTime(double value);
  bool AsBoolean() const;
  void SetAsBoolean(bool value);
  TKDBVariant Value() const;  // Null for null
  void SetValue(const TKDBVariant& value);
  // The value before the edit (dsOldValue) and, during an edit, the value
  // being edited.
  TKDBVariant OldValue() const;
  TKDBVariant NewValue() const;
  void SetNewValue(const TKDBVariant& value);
  // Copies value and null-ness from another field.
  void Assign(const TField& source);

  // The value in its stored form; false for null. dest may be null.
  bool GetData(std::uint8_t* dest) const;
  // Writes a stored value (null: clears), checking the state and running
  // OnValidate, then OnChange.
  void SetData(const std::uint8_t* source);

  // Validation (may raise to refuse a value) and change events.
  TFieldNotifyEvent OnValidate, OnChange;
  // Called by the dataset when the value changed.
  void Change();
  void Validate(const std::uint8_t* buffer);
  void FocusControl();

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  // A zeroed buffer for the field's value and a terminator: on the stack
  // for the values most fields hold, so reading a number or a short text
  // allocates nothing.  Made unzeroed for StoredValue, which zeroes it only
  // when it copies into it (most reads take the value where it lies).
  class TValueBuffer {
   public:
    explicit TValueBuffer(size_t size, bool zeroed = true) : FSize(size) {
      if (size > FSmall.size())
        FLarge.resize(size);
      else if (zeroed)
        Zero();
    }
    std::uint8_t* data() { return FLarge.empty() ? FSmall.data() : FLarge.data(); }
    void Zero() { std::fill_n(data(), FSize, std::uint8_t(0)); }

   private:
    size_t FSize;
    std::array<std::uint8_t, 64> FSmall;
    std::vector<std::uint8_t> FLarge;
  };
  TValueBuffer Buffer() const { return TValueBuffer(size_t(DataSize()) + 1); }
  TValueBuffer UnzeroedBuffer() const { return TValueBuffer(size_t(DataSize()) + 1, false); }
  // The stored bytes of the value (DataSize() of them, a text ending at its
  // zero within them): where they lie when the dataset hands them out so,
  // else copied into `copy` (an UnzeroedBuffer, zeroed here first). Null
  // for a null value.
  const std::uint8_t* StoredValue(TValueBuffer& copy) const;
  // True where the value lies in a browsed record at a known place: `value`
  // is then that place, or null for a null value.
  bool BrowsedValue(const std::uint8_t*& value) const;
  // StoredValue where BrowsedValue does not know the place.
  const std::uint8_t* UnplacedValue(TValueBuffer& copy) const;
  // AsString of a stored value that is not null (no BLOB).
  std::string StoredText(const std::uint8_t* p) const;
  TKDBVariant ValueInState(TDataSetState state) const;
  void SetBlobNull();

  // What every read of a value asks first lies together, in one line of
  // the processor's cache.
  TDataSet* dataSet_;                // the owner that lists the field
  TFieldType dataType_;
  // While OnValidate runs the field reads the value being assigned (its
  // stored form; null for a clear), not the one in the record.
  bool validating_ = false;
  // Where the value lies in a browsed record (TDataSet::FieldPlace) and the
  // layout that answer holds for.
  mutable int place_ = -1;
  mutable std::uint64_t placeLayout_ = 0;
  // Of the type and length, which never change: asked on every read.
  int dataSize_ = 0;                 // FieldDataSize(dataType_, size_)
  bool blob_ = false;                // IsBlobFieldType(dataType_)
  int fieldNo_ = 0;                  // 1.. for data fields
  const std::uint8_t* validateBuffer_ = nullptr;
  std::string fieldName_;
  int size_ = 0;                     // declared length (strings, bytes)
  TFieldKind kind_ = fkData;
  int offset_ = 0;                   // in the calculated-fields area
  bool required_ = false, readOnly_ = false, visible_ = true;
  std::string displayLabel_, origin_;
  TDataSet* lookupDataSet_ = nullptr;  // not owned; cleared when it goes
};

// The dataset's field list.
class TFields {
 public:
  int Count() const { return int(list_.size()); }
  TField* operator[](int index) const { return list_.at(size_t(index)); }
  TField* Fields(int index) const { return list_.at(size_t(index)); }
  TField* FindField(const std::string& name) const;  // case-insensitive
  int IndexOf(const TField* field) const;
  void Add(TField* field) { list_.push_back(field); }
  void Remove(TField* field);
  void Clear() { list_.clear(); }
  auto begin() const { return list_.begin(); }
  auto end() const { return list_.end(); }

 private:
  std::vector<TField*> list_;  // not owned (the dataset owns its fields)
};

// A field definition of the dataset (what the default fields are made from).
struct TFieldDefInfo {
  std::string Name;
  TFieldType DataType = ftUnknown;
  int Size = 0;
  bool Required = false;
  int FieldNo = 0;
};

// ---------------------------------------------------------------------------
// Data sources and data links.

class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* owner = nullptr);
  ~TDataSource() override;
  std::string ClassName() const override { return "TDataSource"; }

  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* value);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  bool AutoEdit() const { return autoEdit_; }
  void SetAutoEdit(bool v) { autoEdit_ = v; }
  // The dataset's state; dsInactive without one or while disabled.
  TDataSetState State() const { return state_; }
  // Puts the dataset in edit mode when AutoEdit allows it.
  void Edit();
  bool IsLinkedTo(const TDataSet* dataSet) const;

  std::function<void(TDataSource& sender)> OnStateChange;
  std::function<void(TDataSource& sender, TField* field)> OnDataChange;
  std::function<void(TDataSource& sender)> OnUpdateData;

  int DataLinkCount() const { return int(links_.size()); }

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void AddDataLink(TDataLink* link);
  void RemoveDataLink(TDataLink* link);
  void NotifyDataLinks(TDataEvent event, std::intptr_t info);
  void DataEvent(TDataEvent event, std::intptr_t info);
  void NotifyState();

  TDataSet* dataSet_ = nullptr;       // not owned
  std::vector<TDataLink*> links_;     // not owned; each link removes itself
  bool enabled_ = true, autoEdit_ = true;
  TDataSetState state_ = dsInactive;
};

// What a control (or a detail dataset) holds to follow a data source.
class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TDataSource* value);
  TDataSet* DataSet() const;
  // The data source has an open dataset.
  bool Active() const { return active_; }
  bool Editing() const { return editing_; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v);
  // Puts the dataset in edit mode (through the data source's AutoEdit);
  // answers whether the link is editing afterwards.
  bool Edit();
  // Asks the control to write its pending value (deUpdateRecord).
  void UpdateRecord();

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int distance) { (void)distance; DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void FocusControl(TField* field) { (void)field; }
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* field) { (void)field; }
  virtual void UpdateData() {}
  // The dataset this link's owner is (a detail dataset): a link to it would
  // be circular.
  virtual TDataSet* OwnerDataSet() const { return nullptr; }

 private:
  friend class TDataSource;
  void DataEvent(TDataEvent event, std::intptr_t info);
  void UpdateState();
  void SetActive(bool value);
  void SetEditing(bool value);

  TDataSource* dataSource_ = nullptr;  // not owned; clears this link when it goes
  bool active_ = false, editing_ = false, readOnly_ = false, updating_ = false;
};

// A data link whose callbacks are plain functions: what tests and simple
// controls use to hear every notification.
class TFunctionDataLink : public TDataLink {
 public:
  std::function<void()> OnActiveChanged, OnDataSetChanged, OnEditingChanged, OnUpdateData,
      OnLayoutChanged, OnCheckBrowseMode;
  std::function<void(TField*)> OnRecordChanged;
  std::function<void(int)> OnDataSetScrolled;

 protected:
  void ActiveChanged() override { if (OnActiveChanged) OnActiveChanged(); }
  void CheckBrowseMode() override { if (OnCheckBrowseMode) OnCheckBrowseMode(); }
  void DataSetChanged() override { if (OnDataSetChanged) OnDataSetChanged(); }
  void DataSetScrolled(int d) override { if (OnDataSetScrolled) OnDataSetScrolled(d); }
  void EditingChanged() override { if (OnEditingChanged) OnEditingChanged(); }
  void LayoutChanged() override { if (OnLayoutChanged) OnLayoutChanged(); }
  void RecordChanged(TField* f) override { if (OnRecordChanged) OnRecordChanged(f); }
  void UpdateData() override { if (OnUpdateData) OnUpdateData(); }
};

// The link of a detail dataset to its master: calls OnMasterChange when the
// master opens, moves or changes one of the linked fields, and
// OnMasterDisable when the master closes.
class TMasterDataLink : public TDataLink {
 public:
  explicit TMasterDataLink(TDataSet* detail) : detail_(detail) {}
  // ";"-separated names of the master's fields.
  const std::string& FieldNames() const { return fieldNames_; }
  void SetFieldNames(const std::string& value);
  // The master's fields named by FieldNames (empty while inactive).
  const std::vector<TField*>& Fields() const { return fields_; }
  std::function<void()> OnMasterChange, OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* field) override;
  TDataSet* OwnerDataSet() const override { return detail_; }

 private:
  TDataSet* detail_;
  std::string fieldNames_;
  std::vector<TField*> fields_;
};

// ---------------------------------------------------------------------------
// The dataset.

class TDataSet : public TComponent {
 public:
  using TDataSetNotifyEvent = std::function<void(TDataSet& dataSet)>;
  using TDataSetErrorEvent = std::function<void(TDataSet& dataSet, EDatabaseError& e, TDataAction& action)>;
  using TFilterRecordEvent = std::function<void(TDataSet& dataSet, bool& accept)>;

  explicit TDataSet(TComponent* owner = nullptr);
  ~TDataSet() override;
  std::string ClassName() const override { return "TDataSet"; }

  // ---- open and close ----
  bool Active() const { return state_ != dsInactive && state_ != dsOpening; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return state_; }
  // "Cannot perform this operation on a closed dataset" when closed.
  void CheckActive() const;
  void CheckInactive() const;  // "... on an open dataset"

  // ---- fields ----
  TFields& Fields() { return fields_; }
  const TFields& Fields() const { return fields_; }
  int FieldCount() const { return fields_.Count(); }
  TField* FindField(const std::string& name) const;
  TField& FieldByName(const std::string& name) const;  // "Field '%s' not found"
  // The fields named in a ";"-list, in order.
  std::vector<TField*> GetFieldList(const std::string& names) const;
  const std::vector<TFieldDefInfo>& FieldDefList() const { return fieldDefs_; }
  // Persistent fields: fields made before the open (calculated and lookup
  // fields among them) stay; without data fields among them the layer adds
  // one field per field definition on open and frees them on close.
  TField* AddField(const std::string& name, TFieldType type, int size = 0, TFieldKind kind = fkData);
  bool DefaultFields() const { return defaultFields_; }
  TKDBVariant FieldValues(const std::string& names) const;
  void SetFieldValues(const std::string& name, const TKDBVariant& value);

  // ---- navigation ----
  void First();
  void Last();
  void Next();
  void Prior();
  int MoveBy(int distance);  // answers the distance moved
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return !recordInBuffer_; }
  virtual int RecordCount() const;
  virtual int RecNo() const;
  virtual void SetRecNo(int value);
  void Refresh();
  void Resync();

  // ---- bookmarks ----
  TBookmark GetBookmark() const;
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark);
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b) const;

  // ---- changes ----
  void Edit();
  void Insert();
  void Append();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  // Posts or cancels an edit (and a key's setting) before a move.
  void CheckBrowseMode() {
    if (state_ == dsBrowse) DataEvent(deCheckBrowseMode);
    else LeaveForBrowse();
  }
  void UpdateRecord();
  bool Modified() const { return modified_; }
  bool CanModify() const { return GetCanModify(); }
  void ClearFields();

  // ---- find and locate ----
  virtual bool Locate(const std::string& keyFields, const std::vector<TKDBVariant>& keyValues,
                      TLocateOptions options);
  bool Locate(const std::string& keyFields, const TKDBVariant& keyValue, TLocateOptions options) {
    return Locate(keyFields, std::vector<TKDBVariant>{keyValue}, options);
  }
  // The value of resultFields (one field) of the first record whose key
  // fields equal the values; Null when there is none. The position stays.
  virtual TKDBVariant Lookup(const std::string& keyFields, const std::vector<TKDBVariant>& keyValues,
                             const std::string& resultFields);
  TKDBVariant Lookup(const std::string& keyFields, const TKDBVariant& keyValue,
                     const std::string& resultFields) {
    return Lookup(keyFields, std::vector<TKDBVariant>{keyValue}, resultFields);
  }
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool Found() const { return found_; }

  // ---- filters (the concrete dataset applies them) ----
  const std::string& Filter() const { return filterText_; }
  virtual void SetFilter(const std::string& value) { filterText_ = value; }
  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool value) { filtered_ = value; }
  TFilterOptions FilterOptions() const { return filterOptions_; }
  virtual void SetFilterOptions(TFilterOptions value) { filterOptions_ = value; }
  const TFilterRecordEvent& OnFilterRecord() const { return onFilterRecord_; }
  virtual void SetOnFilterRecord(const TFilterRecordEvent& value) { onFilterRecord_ = value; }

  // The data source this dataset follows (a detail's master), if any.
  virtual TDataSource* MasterDataSource() const { return nullptr; }
  // This dataset follows `other` through its chain of masters.
  bool IsLinkedTo(const TDataSet* other) const;

  // ---- controls ----
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ > 0; }
  bool AutoCalcFields = true;

  // ---- events ----
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert,
      BeforeEdit, AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete,
      AfterDelete, BeforeScroll, AfterScroll, OnNewRecord, OnCalcFields, BeforeRefresh, AfterRefresh;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

  // ---- what fields ask of their dataset ----
  // Reads a field of the state's buffer in its stored form; false for null.
  virtual bool GetFieldData(const TField& field, std::uint8_t* dest) = 0;
  // The same bytes where they lie in the state's buffer, valid until the
  // dataset moves or changes, and how many GetFieldData would copy; null
  // where the dataset does not hand them out so (the field then copies).
  virtual const std::uint8_t* FieldDataInPlace(const TField& field, bool& isNull, std::size_t& bytes) {
    (void)field; (void)isNull; (void)bytes;
    return nullptr;
  }
  // Where a data field's value lies in a browsed record: the offset of its
  // flag byte (zero: null), the value right after it, at least DataSize()
  // bytes of it; -1 where reads go through FieldDataInPlace or GetFieldData.
  // Fields ask once per layout (see FieldLayoutChanged) and whenever their
  // number changes, and then read a scan's every record with no call.
  virtual int FieldPlace(const TField& field) const {
    (void)field;
    return -1;
  }
  // Writes a field into the state's buffer (null: clears it).
  virtual void SetFieldData(TField& field, const std::uint8_t* source) = 0;
  // BLOB fields: the whole value of the state's buffer, and writing it
  // (isNull: the field becomes blank).
  virtual std::string GetBlobData(const TField& field) { (void)field; return {}; }
  virtual void SetBlobData(TField& field, const std::string& data, bool isNull) {
    (void)field; (void)data; (void)isNull;
  }
  // A field's value in dsOldValue, dsNewValue or dsCurValue.
  TKDBVariant GetStateFieldValue(TDataSetState state, const TField& field);
  virtual void SetStateFieldValue(TDataSetState state, TField& field, const TKDBVariant& value);
  // Field-change notification (a field's value changed).
  void DataEvent(TDataEvent event, std::intptr_t info = 0) {
    // None to tell (a dataset no control shows, every move of a scan): no
    // call.
    if (event != deFieldChange && disableCount_ == 0 && dataSources_.empty()) return;
    TellDataEvent(event, info);
  }
  // The calculated-fields area size.
  int CalcFieldsSize() const { return calcFieldsSize_; }

  // A window of rows read together (a grid's page, a chart's series, a
  // loop over the records): the store may keep what it needs to read them
  // (a table's read lock) from the first to the last.  Windows nest; the
  // caller keeps them short (no waiting for a person inside).
  // TDataSetReadWindow opens one for a scope.
  virtual void BeginReadWindow() {}
  virtual void EndReadWindow() {}

 protected:
  // ---- the overridable operations ----
  virtual std::uint8_t* AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(std::uint8_t*& buffer) = 0;
  virtual int GetRecordSize() const = 0;
  virtual TGetResult GetRecord(std::uint8_t* buffer, TGetMode mode, bool doCheck) = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalSetToRecord(std::uint8_t* buffer) = 0;
  virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(const std::uint8_t* buffer) const = 0;
  virtual void SetBookmarkFlag(std::uint8_t* buffer, TBookmarkFlag value) = 0;
  virtual TBookmark GetBookmarkData(const std::uint8_t* buffer) const = 0;
  virtual void InternalInitRecord(std::uint8_t* buffer) = 0;
  virtual void InternalEdit() {}
  virtual void InternalPost();  // the required-field check
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  virtual void InternalAddRecord(std::uint8_t* buffer, bool append) = 0;
  virtual void InternalRefresh() {}
  virtual void InternalHandleException();
  virtual void InitRecord(std::uint8_t* buffer);
  virtual void ClearCalcFields(std::uint8_t* buffer) { (void)buffer; }
  virtual bool GetCanModify() const { return true; }
  virtual void DoOnNewRecord();
  virtual void DoBeforeClose();
  virtual bool FindRecord(bool restart, bool goForward);
  virtual void OpenCursor();
  virtual void CloseCursor();
  virtual void DoBeforeDelete();
  // Default fields from the field definitions, and their end.
  virtual void CreateFields();
  virtual void DestroyFields();
  // Gives data fields their numbers from the field definitions and the
  // calculated and lookup fields their place in the calculated-fields area
  // ("Field '%s' not found" for a persistent field the table lacks).
  void BindFields();

  // ---- helpers for the concrete dataset ----
  // The records' layout may differ from now on (another cursor): fields
  // forget where their values lay.
  void FieldLayoutChanged();
  void SetState(TDataSetState value);
  std::uint8_t* ActiveBuffer() const { return activeBuffer_; }
  // The buffer whose calculated fields are being computed (dsCalcFields).
  std::uint8_t* CalcBuffer() const { return calcBufferInUse_; }
  std::uint8_t* TempBuffer() const { return tempBuffer_; }
  // The active buffer holds a record (the dataset is not empty).
  bool HasRecord() const { return recordInBuffer_; }
  void SetTempState(TDataSetState value, TDataSetState& saved);
  void RestoreState(TDataSetState saved);
  void GetCalcFields(std::uint8_t* buffer) {
    if (calcFieldsSize_ != 0) RunCalcFields(buffer);
  }
  void CalculateFields(std::uint8_t* buffer);
  void CheckRequiredFields();
  void CheckCanModify() const;
  // Runs an operation under an error event (retry, abort, fail).
  void CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& errorEvent);
  // The cursor was moved away from the active record: the next fetch
  // puts it back first.
  void CursorPosChanged() { cursorOnActive_ = false; }
  // Puts the cursor back on the active record where a move left it.
  void SyncCursor() {
    if (!cursorOnActive_ && recordInBuffer_) SetCursorToActive();
  }
  void SetCursorToActive();
  // The record that was current when the insert under way began.
  std::uint8_t* InsertSaveBuffer() const { return insertSaveBuffer_; }
  bool HadRecordBeforeInsert() const { return savedRecordInBuffer_; }
  // Shows the cursor's current record: false (nothing changed) when the
  // cursor has none.
  bool FetchCurrentIntoActive();
  // The spare buffer, filled by the concrete dataset with the record the
  // cursor stands on, becomes the active record.
  void ActivateTempBuffer();
  void SetCalcBufferInUse(std::uint8_t* buffer) { calcBufferInUse_ = buffer; }
  // Re-reads the active record from the cursor position (after a post, a
  // delete, a locate or a find): the record itself, or the next, or the prior.
  void ResyncFromCursor(bool exact = false);
  void DoBeforeScroll() { Fire(BeforeScroll); }
  void DoAfterScroll() { Fire(AfterScroll); }
  std::vector<TFieldDefInfo> fieldDefs_;  // filled by InternalInitFieldDefs
  bool found_ = false;
  bool modified_ = false;

 private:
  friend class TDataSource;
  friend class TField;
  void DoInternalOpen();
  void DoInternalClose();
  void AllocateBuffers();
  void FreeBuffers();
  void SetBofEof(bool bof, bool eof) { bof_ = bof; eof_ = eof; }
  void Fire(const TDataSetNotifyEvent& event) { if (event) event(*this); }
  void TellDataEvent(TDataEvent event, std::intptr_t info);
  void LeaveForBrowse();
  void RunCalcFields(std::uint8_t* buffer);
  // Tells each data source of an event (DataEvent, when there are any).
  void NotifyDataSources(TDataEvent event, std::intptr_t info);
  void FetchFirst(bool forward);
  void BeginInsertAppend(bool append);
  bool FetchStep(bool forward);
  void RestoreInsertSave();
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);

  // What a field's read asks lies together.
  TDataSetState state_ = dsInactive;
  bool recordInBuffer_ = false;               // the active buffer holds a record
  std::uint64_t fieldLayout_ = 0;  // unique to each layout (FieldLayoutChanged)
  std::uint8_t* activeBuffer_ = nullptr;      // current / edited record
  TFields fields_;
  bool defaultFields_ = false;
  int calcFieldsSize_ = 0;
  std::uint8_t* insertSaveBuffer_ = nullptr;  // the record current when an insert began
  std::uint8_t* calcBuffer_ = nullptr;        // the buffer of dsCalcFields
  std::uint8_t* tempBuffer_ = nullptr;        // spare fetch buffer
  bool savedRecordInBuffer_ = false;          // ... held one when the insert began
  bool savedCursorOnActive_ = false;
  bool cursorOnActive_ = false;               // the cursor stands on the active record
  std::uint8_t* calcBufferInUse_ = nullptr;   // the buffer of the running calculation
  bool bof_ = true, eof_ = true;
  std::string filterText_;
  bool filtered_ = false;
  TFilterOptions filterOptions_ = 0;
  TFilterRecordEvent onFilterRecord_;
  std::vector<TDataSource*> dataSources_;     // not owned; each removes itself
  int disableCount_ = 0;
  TDataSetState disableState_ = dsInactive;
  TDataEvent pendingEvent_ = deDataSetChange;  // sent by EnableControls
  bool inCalcFields_ = false;
};

class TDataSetReadWindow {
 public:
  explicit TDataSetReadWindow(TDataSet& dataSet) : dataSet_(dataSet) { dataSet_.BeginReadWindow(); }
  ~TDataSetReadWindow() {
    try {
      dataSet_.EndReadWindow();
    } catch (...) {
    }
  }
  TDataSetReadWindow(const TDataSetReadWindow&) = delete;
  TDataSetReadWindow& operator=(const TDataSetReadWindow&) = delete;

 private:
  TDataSet& dataSet_;
};

// Parameters to and from fields.
void AssignParamFromField(TKDBParam& param, const TField& field);
void AssignFieldFromParam(TField& field, const TKDBParam& param);
// Each parameter that names a field of the dataset takes its value.
void AssignParamsFromFields(TKDBParams& params, const TDataSet& dataSet);

}  // namespace kdb
