#include "engine/dataset/kdb_field_defs.h"

#include <memory>

#include "engine/dataset/kdb_dataset_layer.h"
#include "engine/dataset/kdb_text.h"
#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_locale.h"
#include "engine/storage/kdb_data_types.h"

namespace kdb {

namespace {

[[noreturn]] void FieldDefsFail(const std::string& message) { throw EDatabaseError(message); }

bool SameNoCase(const std::string& a, const std::string& b) { return CompareNamesNoCase(a, b) == 0; }

// The field-list splitting of key field texts: names separated by ";",
// blanks around a name dropped, empty names skipped.
std::vector<std::string> SplitFieldNames(const std::string& fields) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= fields.size()) {
    size_t end = fields.find(';', start);
    if (end == std::string::npos) end = fields.size();
    std::string name = fields.substr(start, end - start);
    const size_t first = name.find_first_not_of(' ');
    const size_t last = name.find_last_not_of(' ');
    name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
    if (!name.empty()) names.push_back(name);
    start = end + 1;
  }
  return names;
}

// Engine text cut to `n` characters (the record's counted-string capacity).
std::string EngineTextCut(const std::string& utf8, size_t n) {
  std::string text = ToEngineText(utf8);
  if (text.size() > n) text.resize(n);
  return text;
}

struct EngineType {
  std::uint8_t type;
  std::uint8_t sub;
};

EngineType EngineTypeOf(TFieldType t) {
  switch (t) {
    case ftString: case ftWideString: return {kdbString, 0};
    case ftFixedChar: return {kdbString, kdbSubFixedChar};
    case ftGuid: return {kdbString, kdbSubGUID};
    case ftDate: return {kdbDate, 0};
    case ftBlob: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftOraBlob: case ftOraClob:
      return {kdbBlob, 0};
    case ftMemo: case ftFmtMemo: return {kdbBlob, kdbSubMemo};
    case ftGraphic: return {kdbBlob, kdbSubGraphic};
    case ftBoolean: return {kdbBoolean, 0};
    case ftSmallint: return {kdbSmallInt, 0};
    case ftInteger: return {kdbInteger, 0};
    case ftAutoInc: return {kdbInteger, kdbSubAutoInc};
    case ftFloat: return {kdbFloat, 0};
    case ftCurrency: return {kdbFloat, kdbSubMoney};
    case ftBCD: return {kdbBCD, 0};
    case ftBytes: return {kdbBytes, 0};
    case ftTime: return {kdbTime, 0};
    case ftDateTime: return {kdbTimeStamp, 0};
    case ftWord: return {kdbWord, 0};
    case ftVarBytes: return {kdbVarBytes, 0};
    case ftCursor: return {17, 0};
    case ftLargeint: return {kdbLargeInt, 0};
    case ftADT: return {20, 0};
    case ftArray: return {21, 0};
    case ftReference: return {22, 0};
    case ftDataSet: return {23, 0};
    default: return {0, 0};
  }
}

// The string-like subtypes shared by types 1, 9 and 15.
TFieldType StringLike(std::uint8_t sub, TFieldType plain) {
  if (sub == kdbSubFixedChar) return ftFixedChar;
  if (sub == kdbSubGUID) return ftGuid;
  return plain;
}

}  // namespace

int DefaultFieldSize(TFieldType dataType) {
  switch (dataType) {
    case ftString: case ftFixedChar: case ftWideString: return 20;
    case ftBCD: return 4;
    case ftBytes: case ftVarBytes: return 16;
    case ftArray: return 10;
    case ftGuid: return 38;
    default: return 0;
  }
}

void CheckFieldSize(TFieldType dataType, int size) {
  const auto s = static_cast<std::uint16_t>(size);
  bool ok;
  switch (dataType) {
    case ftString: case ftFixedChar: case ftWideString: case ftGuid: case ftBytes: case ftVarBytes:
      ok = s >= 1 && s <= 512;
      break;
    case ftBCD: ok = s <= 32; break;
    default: ok = s == 0; break;
  }
  if (!ok) FieldDefsFail("Invalid field size");
}

// ---------------------------------------------------------------------------
// TKDBFieldDef

TKDBFieldDef::TKDBFieldDef(TKDBFieldDefs* owner, const std::string& name, TFieldType dataType, int size,
                           bool required, const std::string& defaultValue, const std::string& minValue,
                           const std::string& maxValue, const std::string& description,
                           TFieldCharCase charCase, std::uint8_t compression, int fieldNo)
    : TNamedItem(nullptr) {
  CheckFieldSize(dataType, size);  // before the item joins the list
  SetNameDirect(name);
  dataType_ = dataType;
  size_ = size;
  attributes_ = required ? SetOf(faRequired) : 0;
  defaultValue_ = defaultValue;
  minValue_ = minValue;
  maxValue_ = maxValue;
  description_ = description;
  charCase_ = charCase;
  compression_ = compression;
  fieldNo_ = fieldNo;
  SetCollection(owner);
}

void TKDBFieldDef::SetDataType(TFieldType value) {
  dataType_ = value;
  size_ = DefaultFieldSize(value);
  Changed(false);
}

void TKDBFieldDef::SetSize(int value) {
  size_ = value;
  Changed(false);
  if (dataType_ != ftUnknown && value != 0) CheckFieldSize(dataType_, value);
}

void TKDBFieldDef::SetAttributes(TFieldAttributes value) {
  attributes_ = value;
  Changed(false);
}

void TKDBFieldDef::SetRequired(bool value) {
  SetAttributes(value ? static_cast<TFieldAttributes>(attributes_ | SetOf(faRequired))
                      : static_cast<TFieldAttributes>(attributes_ & ~SetOf(faRequired)));
}

void TKDBFieldDef::SetCharCase(TFieldCharCase v) {
  charCase_ = v;
  Changed(false);
}

void TKDBFieldDef::SetCompression(std::uint8_t v) {
  compression_ = v;
  Changed(false);
}

void TKDBFieldDef::SetText(std::string& field, const std::string& value) {
  field = value;
  Changed(false);
}

void TKDBFieldDef::AssignTo(TFieldDefInfo& dest) const {
  dest.FieldNo = fieldNo_;
  dest.Name = Name();
  dest.DataType = dataType_;
  dest.Size = size_;
  dest.Required = Required();
}

std::string TKDBFieldDef::FieldClass() const {
  if (dynamic_cast<const TKDBFieldDefs*>(Collection()) == nullptr) return {};
  switch (dataType_) {
    case ftString: case ftFixedChar: return "TStringField";
    case ftWideString: return "TWideStringField";
    case ftGuid: return "TGuidField";
    case ftSmallint: return "TSmallintField";
    case ftInteger: return "TIntegerField";
    case ftWord: return "TWordField";
    case ftAutoInc: return "TAutoIncField";
    case ftLargeint: return "TLargeintField";
    case ftBoolean: return "TBooleanField";
    case ftFloat: return "TFloatField";
    case ftCurrency: return "TCurrencyField";
    case ftBCD: return "TBCDField";
    case ftDate: return "TDateField";
    case ftTime: return "TTimeField";
    case ftDateTime: return "TDateTimeField";
    case ftBytes: return "TBytesField";
    case ftVarBytes: return "TVarBytesField";
    case ftBlob: case ftTypedBinary: return "TBlobField";
    case ftMemo: case ftFmtMemo: return "TMemoField";
    case ftGraphic: return "TGraphicField";
    default: return {};
  }
}

TField* TKDBFieldDef::CreateField(const std::string& fieldName) const {
  if (FieldClass().empty()) throw EDatabaseError("Field '" + Name() + "' is of an unknown type");
  const auto* list = static_cast<const TKDBFieldDefs*>(Collection());
  auto* dataSet = dynamic_cast<TDataSet*>(list->DataSet());
  // A step that fails frees the new field (and takes it off the dataset's list).
  std::unique_ptr<TField> field(
      std::make_unique<TField>(dataSet, fieldName.empty() ? Name() : fieldName, dataType_, size_, fkData));
  field->SetRequired(Required());
  field->SetReadOnly(InSet(attributes_, faReadonly));
  return field.release();
}

void TKDBFieldDef::Assign(const TKDBFieldDef& source) {
  if (&source == this) return;
  TCollection* list = Collection();
  if (list != nullptr) list->BeginUpdate();
  try {
    fieldNo_ = source.fieldNo_;
    SetName(source.Name());
    SetDataType(source.dataType_);
    SetSize(source.size_);
    SetAttributes(source.attributes_);
    defaultValue_ = source.defaultValue_;
    minValue_ = source.minValue_;
    maxValue_ = source.maxValue_;
    description_ = source.description_;
    charCase_ = source.charCase_;
    compression_ = source.compression_;
    Changed(false);
  } catch (...) {
    if (list != nullptr) list->EndUpdate();
    throw;
  }
  if (list != nullptr) list->EndUpdate();
}

// ---------------------------------------------------------------------------
// TKDBFieldDefs

TKDBFieldDef* TKDBFieldDefs::Add(const std::string& name, TFieldType dataType, int size, bool required,
                                 const std::string& defaultValue, const std::string& minValue,
                                 const std::string& maxValue, const std::string& description,
                                 TFieldCharCase charCase, std::uint8_t compression) {
  return Insert(Count(), 0, name, dataType, size, required, defaultValue, minValue, maxValue, description,
                charCase, compression);
}

TKDBFieldDef* TKDBFieldDefs::Add(int fieldNo, const std::string& name, TFieldType dataType, int size,
                                 bool required, const std::string& defaultValue, const std::string& minValue,
                                 const std::string& maxValue, const std::string& description,
                                 TFieldCharCase charCase, std::uint8_t compression) {
  return Insert(Count(), fieldNo, name, dataType, size, required, defaultValue, minValue, maxValue,
                description, charCase, compression);
}

TKDBFieldDef* TKDBFieldDefs::Insert(int insertPos, int fieldNo, const std::string& name, TFieldType dataType,
                                    int size, bool required, const std::string& defaultValue,
                                    const std::string& minValue, const std::string& maxValue,
                                    const std::string& description, TFieldCharCase charCase,
                                    std::uint8_t compression) {
  if (name.empty()) FieldDefsFail("Field name missing");
  BeginUpdate();
  TKDBFieldDef* def = nullptr;
  try {
    def = static_cast<TKDBFieldDef*>(TCollection::Add());
    if (insertPos < Count() - 1) def->SetIndex(insertPos);
    def->SetFieldNo(fieldNo);
    def->SetName(name);
    def->SetDataType(dataType);
    def->SetSize(size);
    def->SetRequired(required);
    def->SetDefaultValue(defaultValue);
    def->SetMinValue(minValue);
    def->SetMaxValue(maxValue);
    def->SetDescription(description);
    def->SetCharCase(charCase);
    def->SetCompression(compression);
  } catch (...) {
    delete def;
    EndUpdate();
    throw;
  }
  EndUpdate();
  return def;
}

TKDBFieldDef* TKDBFieldDefs::Find(const std::string& name) const {
  auto* def = static_cast<TKDBFieldDef*>(TDefCollection::Find(name));
  if (def == nullptr) FieldDefsFail("Field '" + name + "' not found");
  return def;
}

// ---------------------------------------------------------------------------
// TKDBIndexDef

TKDBIndexDef::TKDBIndexDef(TKDBIndexDefs* owner, const std::string& name, const std::string& fields,
                           TIndexOptions options, const std::string& descFields,
                           TIndexCompression compression, bool noKeyStatistics)
    : TNamedItem(nullptr) {
  SetNameDirect(name);
  fieldExpression_ = fields;
  options_ = options;
  descFields_ = descFields;
  compression_ = compression;
  noKeyStatistics_ = noKeyStatistics;
  SetCollection(owner);
}

std::string TKDBIndexDef::DisplayName() const {
  if (Name().empty() && InSet(options_, ixPrimary)) return "<Primary>";
  return Name();
}

std::string TKDBIndexDef::Fields() const {
  return InSet(options_, ixExpression) ? std::string() : fieldExpression_;
}

void TKDBIndexDef::SetFields(const std::string& value) {
  if (value == fieldExpression_ && !InSet(options_, ixExpression)) return;
  options_ = static_cast<TIndexOptions>(options_ & ~SetOf(ixExpression));
  fieldExpression_ = value;
  Changed(false);
}

void TKDBIndexDef::SetDescFields(const std::string& value) {
  if (value == descFields_) return;
  if (!value.empty()) options_ = static_cast<TIndexOptions>(options_ | SetOf(ixDescending));
  descFields_ = value;
  Changed(false);
}

void TKDBIndexDef::SetOptions(TIndexOptions value) {
  if (value == options_) return;
  options_ = value;
  if (InSet(value, ixDescending) && descFields_.empty()) descFields_ = Fields();
  Changed(false);
}

void TKDBIndexDef::SetCompression(TIndexCompression value) {
  if (value == compression_) return;
  compression_ = value;
  Changed(false);
}

void TKDBIndexDef::SetNoKeyStatistics(bool value) {
  if (value == noKeyStatistics_) return;
  noKeyStatistics_ = value;
  Changed(false);
}

void TKDBIndexDef::AssignTo(TIndexDefInfo& dest) const {
  dest.Name = Name();
  dest.Fields = Fields();
  dest.DescFields = descFields_;
  dest.Options = options_;
}

void TKDBIndexDef::Assign(const TKDBIndexDef& source) {
  if (&source == this) return;
  TCollection* list = Collection();
  if (list != nullptr) list->BeginUpdate();
  try {
    SetName(source.Name());
    SetFields(source.Fields());
    SetDescFields(source.descFields_);
    SetOptions(source.options_);
    SetCompression(source.compression_);
    SetNoKeyStatistics(source.noKeyStatistics_);
  } catch (...) {
    if (list != nullptr) list->EndUpdate();
    throw;
  }
  if (list != nullptr) list->EndUpdate();
}

// ---------------------------------------------------------------------------
// TKDBIndexDefs

TKDBIndexDef* TKDBIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options,
                                 const std::string& descFields, TIndexCompression compression,
                                 bool noKeyStatistics) {
  if (TDefCollection::Find(name) != nullptr) FieldDefsFail("Duplicate index name '" + name + "'");
  BeginUpdate();
  TKDBIndexDef* def = nullptr;
  try {
    def = static_cast<TKDBIndexDef*>(TCollection::Add());
    def->SetName(name);
    def->SetFields(fields);
    def->SetDescFields(descFields);
    // The descending flag that a non-empty DescFields brought stays.
    def->SetOptions(static_cast<TIndexOptions>(options | (def->Options() & SetOf(ixDescending))));
    def->SetCompression(compression);
    def->SetNoKeyStatistics(noKeyStatistics);
  } catch (...) {
    delete def;
    EndUpdate();
    throw;
  }
  EndUpdate();
  return def;
}

TKDBIndexDef* TKDBIndexDefs::Find(const std::string& name) const {
  auto* def = static_cast<TKDBIndexDef*>(TDefCollection::Find(name));
  if (def == nullptr) FieldDefsFail("Index '" + name + "' not found");
  return def;
}

TKDBIndexDef* TKDBIndexDefs::FindIndexForFields(const std::string& fields) {
  TKDBIndexDef* def = GetIndexForFields(fields, false);
  if (def == nullptr) FieldDefsFail("No index for fields '" + fields + "'");
  return def;
}

TKDBIndexDef* TKDBIndexDefs::GetIndexForFields(const std::string& fields, bool caseInsensitive) {
  Update();
  auto eligible = [&](const TKDBIndexDef* def) {
    if (InSet(def->Options(), ixExpression)) return false;
    return !caseInsensitive || InSet(def->Options(), ixCaseInsensitive);
  };
  for (int i = 0; i < Count(); ++i) {
    TKDBIndexDef* def = IndexDefs(i);
    if (eligible(def) && SameNoCase(def->Fields(), fields)) return def;
  }
  for (int i = 0; i < Count(); ++i) {
    TKDBIndexDef* def = IndexDefs(i);
    if (!eligible(def)) continue;
    const std::string& own = def->FieldExpression();
    if (own.size() < fields.size() || !SameNoCase(own.substr(0, fields.size()), fields)) continue;
    if (own.size() == fields.size() || own[fields.size()] == ';') return def;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Conversions

TKDBFieldDefinition PackFieldDefinition(const TKDBFieldDef& def) {
  TKDBFieldDefinition r;
  const TFieldType t = def.DataType();
  r.FieldNum = static_cast<std::uint16_t>(def.FieldNo());
  r.FieldName = EngineTextCut(def.Name(), 60);
  const EngineType et = EngineTypeOf(t);
  r.DataType = et.type;
  r.SubType = et.sub;
  switch (t) {
    case ftString: case ftBytes: case ftVarBytes: case ftFixedChar: case ftWideString:
      r.Length = static_cast<std::uint16_t>(def.Size());
      break;
    case ftGuid: r.Length = 38; break;
    default: r.Length = 0; break;
  }
  r.Decimals = t == ftBCD ? static_cast<std::uint8_t>(def.Size()) : 0;
  r.Required = def.Required();
  r.CharCase = def.CharCase();
  r.Minimum = EngineTextCut(def.MinValue(), 100);
  r.Maximum = EngineTextCut(def.MaxValue(), 100);
  r.Default = EngineTextCut(def.DefaultValue(), 100);
  r.Description = EngineTextCut(def.Description(), 100);
  r.Compression = def.Compression();
  return r;
}

void UnpackFieldDefinition(const TKDBFieldDefinition& r, TKDBFieldDef& def) {
  TFieldType t = ftUnknown;
  int size = 0;
  switch (r.DataType) {
    case kdbString: t = StringLike(r.SubType, ftString); size = r.Length; break;
    case kdbDate: t = ftDate; break;
    case kdbBlob:
      t = (r.SubType == 22 || r.SubType == 24 || r.SubType == 33) ? ftMemo
          : r.SubType == kdbSubGraphic                            ? ftGraphic
                                                                  : ftBlob;
      break;
    case kdbBoolean: t = ftBoolean; break;
    case kdbSmallInt: t = ftSmallint; break;
    case kdbInteger: t = r.SubType == kdbSubAutoInc ? ftAutoInc : ftInteger; break;
    case kdbFloat: t = r.SubType == kdbSubMoney ? ftCurrency : ftFloat; break;
    case kdbBCD: t = ftBCD; size = r.Decimals; break;
    case kdbBytes: t = StringLike(r.SubType, ftBytes); size = r.Length; break;
    case kdbTime: t = ftTime; break;
    case kdbTimeStamp: t = ftDateTime; break;
    case kdbWord: t = ftWord; break;
    case 13: t = ftInteger; break;
    case kdbVarBytes: t = StringLike(r.SubType, ftVarBytes); size = r.Length; break;
    case 18: case 19: t = ftLargeint; break;
    case 20: t = ftADT; break;
    case 21: t = ftArray; break;
    case 22: t = ftReference; break;
    case 23: t = ftDataSet; break;
    default: t = ftUnknown; break;
  }
  TCollection* list = def.Collection();
  if (list != nullptr) list->BeginUpdate();
  try {
    def.SetFieldNo(r.FieldNum);
    def.SetName(FromEngineText(r.FieldName));
    def.SetDataType(t);
    def.SetSize(size);
    def.SetRequired(r.Required);
    def.SetCharCase(static_cast<TFieldCharCase>(r.CharCase));
    def.SetCompression(r.Compression);
    def.SetDefaultValue(FromEngineText(r.Default));
    def.SetMinValue(FromEngineText(r.Minimum));
    def.SetMaxValue(FromEngineText(r.Maximum));
    def.SetDescription(FromEngineText(r.Description));
  } catch (...) {
    if (list != nullptr) list->EndUpdate();
    throw;
  }
  if (list != nullptr) list->EndUpdate();
}

namespace {

std::uint16_t KeyFieldNumber(const std::string& name, const TKDBFieldDefs& fieldDefs) {
  if (SameNoCase(name, "RecordID")) return kRecordIDFieldNum;
  if (SameNoCase(name, "RecordHash")) return kRecordHashFieldNum;
  return static_cast<std::uint16_t>(fieldDefs.Find(name)->FieldNo());
}

}  // namespace

TKDBIndexDefinition PackIndexDefinition(const std::string& name, const std::string& fields,
                                        TIndexOptions options, const std::string& descFields,
                                        TIndexCompression compression, bool noKeyStatistics,
                                        const TKDBFieldDefs& fieldDefs) {
  TKDBIndexDefinition r;
  r.IndexName = EngineTextCut(name, 60);
  r.KeyDescending = InSet(options, ixDescending);
  r.KeyCaseInsensitive = InSet(options, ixCaseInsensitive);
  r.KeyUnique = InSet(options, ixUnique);
  for (const std::string& field : SplitFieldNames(fields)) {
    if (r.KeyFieldCount >= kMaxKeyFields) break;
    r.KeyFields[r.KeyFieldCount] = KeyFieldNumber(field, fieldDefs);
    ++r.KeyFieldCount;
  }
  for (const std::string& field : SplitFieldNames(descFields)) {
    const std::uint16_t number = KeyFieldNumber(field, fieldDefs);
    for (size_t k = 0; k < r.KeyFieldCount; ++k)
      if (r.KeyFields[k] == number) r.KeyDescendingFields[k] = true;
  }
  r.KeyCompressionType = compression;
  r.NoKeyStatistics = noKeyStatistics;
  return r;
}

void UnpackIndexDefinition(const TKDBIndexDefinition& r, int position, const TKDBFieldDefs& fieldDefs,
                           TKDBIndexDef& def) {
  TIndexOptions options = 0;
  if (position == 0) options |= SetOf(ixPrimary);
  if (r.KeyDescending) options |= SetOf(ixDescending);
  if (r.KeyCaseInsensitive) options |= SetOf(ixCaseInsensitive);
  if (r.KeyUnique) options |= SetOf(ixUnique);
  std::string fields, descFields;
  auto append = [](std::string& list, const std::string& name) {
    if (!list.empty()) list += ';';
    list += name;
  };
  for (size_t k = 0; k < r.KeyFieldCount && k < kMaxKeyFields; ++k) {
    const std::uint16_t n = r.KeyFields[k];
    std::string name;
    if (n == kRecordIDFieldNum)
      name = "RecordID";
    else if (n == kRecordHashFieldNum)
      name = "RecordHash";
    else if (n >= 1 && n <= fieldDefs.Count())
      name = fieldDefs.FieldDefs(n - 1)->Name();
    else
      continue;  // a number past the field definitions contributes nothing
    append(fields, name);
    if (r.KeyDescendingFields[k]) append(descFields, name);
  }
  TCollection* list = def.Collection();
  if (list != nullptr) list->BeginUpdate();
  try {
    def.SetName(FromEngineText(r.IndexName));
    def.SetFields(fields);
    def.SetDescFields(descFields);
    // Set the options last and whole: the DescFields setter may have added
    // a descending flag the record does not carry.
    def.SetOptions(options);
    def.SetCompression(static_cast<TIndexCompression>(r.KeyCompressionType));
    def.SetNoKeyStatistics(r.NoKeyStatistics);
  } catch (...) {
    if (list != nullptr) list->EndUpdate();
    throw;
  }
  if (list != nullptr) list->EndUpdate();
}

}  // namespace kdb
