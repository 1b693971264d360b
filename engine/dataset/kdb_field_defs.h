#pragma once
// Field and index definitions of a table component, independent of any open
// cursor, and their exact conversion to and from the engine's field and
// index definition records. Names and texts are UTF-8 here and engine text
// in the records.

#include <cstdint>
#include <string>

#include "engine/data/kdb_params.h"  // TFieldType
#include "engine/dataset/kdb_classes.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_index_file.h"

namespace kdb {

// Field types past ftGuid, none of which has an engine type.
inline constexpr TFieldType ftTimeStamp = static_cast<TFieldType>(36);
inline constexpr TFieldType ftSingle = static_cast<TFieldType>(51);

// Sets stored as one byte, bit n for the member of value n.
enum TFieldAttribute : std::uint8_t { faHiddenCol = 0, faReadonly, faRequired, faLink, faUnNamed, faFixed };
enum TIndexOption : std::uint8_t {
  ixPrimary = 0, ixUnique, ixDescending, ixCaseInsensitive, ixExpression, ixNonMaintained
};
using TFieldAttributes = std::uint8_t;
using TIndexOptions = std::uint8_t;
constexpr std::uint8_t SetOf(std::uint8_t member) { return static_cast<std::uint8_t>(1u << member); }
constexpr bool InSet(std::uint8_t set, std::uint8_t member) { return (set & SetOf(member)) != 0; }

enum TFieldCharCase : std::uint8_t { fcNoChange = 0, fcLowerCase, fcUpperCase };
// icNone, icDuplicateByte, icTrailingByte, icFull: the engine's own.
using TIndexCompression = TKDBIndexCompression;

// An index definition of the dataset layer (what a dataset reports of its
// indexes): no compression, no key statistics.
struct TIndexDefInfo {
  std::string Name;
  std::string Fields;
  std::string DescFields;
  TIndexOptions Options = 0;
};

// The size a field of the type gets when its type is set.
int DefaultFieldSize(TFieldType dataType);
// Raises "Invalid field size" when `size` (taken as 16-bit unsigned) is
// outside the range of the type.
void CheckFieldSize(TFieldType dataType, int size);

class TKDBFieldDefs;
class TKDBIndexDefs;
class TField;
struct TFieldDefInfo;

class TKDBFieldDef : public TNamedItem {
 public:
  explicit TKDBFieldDef(TCollection* collection = nullptr) : TNamedItem(collection) {}
  // Checks the size first, then stores every value directly.
  TKDBFieldDef(TKDBFieldDefs* owner, const std::string& name, TFieldType dataType, int size, bool required,
               const std::string& defaultValue, const std::string& minValue, const std::string& maxValue,
               const std::string& description, TFieldCharCase charCase, std::uint8_t compression,
               int fieldNo);
  std::string ClassName() const override { return "TKDBFieldDef"; }

  int FieldNo() const { return fieldNo_; }
  void SetFieldNo(int value) { fieldNo_ = value; }
  int Size() const { return size_; }
  void SetSize(int value);
  TFieldType DataType() const { return dataType_; }
  void SetDataType(TFieldType value);
  TFieldAttributes Attributes() const { return attributes_; }
  void SetAttributes(TFieldAttributes value);
  bool Required() const { return InSet(attributes_, faRequired); }
  void SetRequired(bool value);
  const std::string& DefaultValue() const { return defaultValue_; }
  void SetDefaultValue(const std::string& v) { SetText(defaultValue_, v); }
  const std::string& MinValue() const { return minValue_; }
  void SetMinValue(const std::string& v) { SetText(minValue_, v); }
  const std::string& MaxValue() const { return maxValue_; }
  void SetMaxValue(const std::string& v) { SetText(maxValue_, v); }
  const std::string& Description() const { return description_; }
  void SetDescription(const std::string& v) { SetText(description_, v); }
  TFieldCharCase CharCase() const { return charCase_; }
  void SetCharCase(TFieldCharCase v);
  std::uint8_t Compression() const { return compression_; }
  void SetCompression(std::uint8_t v);

  // Copies another definition: the type before the size, so the size survives.
  void Assign(const TKDBFieldDef& source);
  // Copies number, name, type, size and the required flag into a field
  // definition of the dataset layer.
  void AssignTo(TFieldDefInfo& dest) const;
  // The class of field the owning dataset makes for DataType ("TIntegerField",
  // "TMemoField", ...); empty for a type without one, and when the item is in
  // no definition list.
  std::string FieldClass() const;
  // A new field of the owning dataset (which owns and lists it) for this
  // definition: named fieldName, or the definition's name when that is
  // empty; its size, type, required and read-only flags from here.
  // "Field '%s' is of an unknown type" for a type without a field class.
  TField* CreateField(const std::string& fieldName = {}) const;

 private:
  void SetText(std::string& field, const std::string& value);

  int fieldNo_ = 0;
  int size_ = 0;
  TFieldType dataType_ = ftUnknown;
  TFieldAttributes attributes_ = 0;
  std::string defaultValue_, minValue_, maxValue_, description_;
  TFieldCharCase charCase_ = fcNoChange;
  std::uint8_t compression_ = 0;
};

class TKDBFieldDefs : public TDefCollection {
 public:
  explicit TKDBFieldDefs(TDefCollectionHost* dataSet) : TDefCollection(dataSet) {}
  std::string ClassName() const override { return "TKDBFieldDefs"; }

  TKDBFieldDef* AddFieldDef() { return static_cast<TKDBFieldDef*>(TCollection::Add()); }
  TKDBFieldDef* InsertFieldDef(int insertPos) { return static_cast<TKDBFieldDef*>(TCollection::Insert(insertPos)); }
  // "Field name missing" for an empty name; a failing setter leaves the list
  // as it was.
  TKDBFieldDef* Add(const std::string& name, TFieldType dataType, int size = 0, bool required = false,
                    const std::string& defaultValue = {}, const std::string& minValue = {},
                    const std::string& maxValue = {}, const std::string& description = {},
                    TFieldCharCase charCase = fcNoChange, std::uint8_t compression = 0);
  TKDBFieldDef* Add(int fieldNo, const std::string& name, TFieldType dataType, int size = 0,
                    bool required = false, const std::string& defaultValue = {},
                    const std::string& minValue = {}, const std::string& maxValue = {},
                    const std::string& description = {}, TFieldCharCase charCase = fcNoChange,
                    std::uint8_t compression = 0);
  TKDBFieldDef* Insert(int insertPos, int fieldNo, const std::string& name, TFieldType dataType, int size = 0,
                       bool required = false, const std::string& defaultValue = {},
                       const std::string& minValue = {}, const std::string& maxValue = {},
                       const std::string& description = {}, TFieldCharCase charCase = fcNoChange,
                       std::uint8_t compression = 0);
  // "Field '%s' not found".
  TKDBFieldDef* Find(const std::string& name) const;
  TKDBFieldDef* FieldDefs(int index) const { return static_cast<TKDBFieldDef*>(Items(index)); }

 protected:
  std::unique_ptr<TCollectionItem> NewItem() override { return std::make_unique<TKDBFieldDef>(); }
  std::string ItemNameKind() const override { return "Field"; }
};

class TKDBIndexDef : public TNamedItem {
 public:
  explicit TKDBIndexDef(TCollection* collection = nullptr) : TNamedItem(collection) {}
  TKDBIndexDef(TKDBIndexDefs* owner, const std::string& name, const std::string& fields, TIndexOptions options,
               const std::string& descFields, TIndexCompression compression, bool noKeyStatistics);
  std::string ClassName() const override { return "TKDBIndexDef"; }
  std::string DisplayName() const override;

  // Empty for an expression index.
  std::string Fields() const;
  void SetFields(const std::string& value);
  const std::string& FieldExpression() const { return fieldExpression_; }
  const std::string& DescFields() const { return descFields_; }
  void SetDescFields(const std::string& value);
  TIndexOptions Options() const { return options_; }
  void SetOptions(TIndexOptions value);
  TIndexCompression Compression() const { return compression_; }
  void SetCompression(TIndexCompression value);
  bool NoKeyStatistics() const { return noKeyStatistics_; }
  void SetNoKeyStatistics(bool value);

  void Assign(const TKDBIndexDef& source);
  // Copies name, fields, descending fields and options into an index
  // definition of the dataset layer.
  void AssignTo(TIndexDefInfo& dest) const;

 private:
  std::string fieldExpression_;
  std::string descFields_;
  TIndexOptions options_ = 0;
  TIndexCompression compression_ = icNone;
  bool noKeyStatistics_ = false;
};

class TKDBIndexDefs : public TDefCollection {
 public:
  explicit TKDBIndexDefs(TDefCollectionHost* dataSet) : TDefCollection(dataSet) {}
  std::string ClassName() const override { return "TKDBIndexDefs"; }

  TKDBIndexDef* AddIndexDef() { return static_cast<TKDBIndexDef*>(TCollection::Add()); }
  // "Duplicate index name '%s'".
  TKDBIndexDef* Add(const std::string& name, const std::string& fields, TIndexOptions options,
                    const std::string& descFields = {}, TIndexCompression compression = icNone,
                    bool noKeyStatistics = false);
  // "Index '%s' not found".
  TKDBIndexDef* Find(const std::string& name) const;
  // "No index for fields '%s'".
  TKDBIndexDef* FindIndexForFields(const std::string& fields);
  // The index over exactly these fields, else the first that starts with
  // them; nullptr when none. Expression indexes never match.
  TKDBIndexDef* GetIndexForFields(const std::string& fields, bool caseInsensitive);
  TKDBIndexDef* IndexDefs(int index) const { return static_cast<TKDBIndexDef*>(Items(index)); }

 protected:
  std::unique_ptr<TCollectionItem> NewItem() override { return std::make_unique<TKDBIndexDef>(); }
  std::string ItemNameKind() const override { return "Index"; }
};

// ---- Conversions to and from the engine's definition records ----

// A field definition as the engine's record: every field not named here 0.
TKDBFieldDefinition PackFieldDefinition(const TKDBFieldDef& def);
// Fills `def` (its FieldNo, Name, type, size and texts) from an engine record.
void UnpackFieldDefinition(const TKDBFieldDefinition& record, TKDBFieldDef& def);
// An index definition as the engine's record; key field names resolve
// through `fieldDefs` ("Field '%s' not found"), "RecordID" and "RecordHash"
// to their pseudo field numbers.
TKDBIndexDefinition PackIndexDefinition(const std::string& name, const std::string& fields,
                                        TIndexOptions options, const std::string& descFields,
                                        TIndexCompression compression, bool noKeyStatistics,
                                        const TKDBFieldDefs& fieldDefs);
// The values of the record at `position` (0 is the primary index) into `def`.
void UnpackIndexDefinition(const TKDBIndexDefinition& record, int position, const TKDBFieldDefs& fieldDefs,
                           TKDBIndexDef& def);

}  // namespace kdb
