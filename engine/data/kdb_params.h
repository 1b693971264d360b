#pragma once
// Query parameters: the named values an SQL statement refers to with markers
// such as :CustNo, the variant that holds them, the scan that replaces the
// markers by "?", and the engine form the statement manager reads.
//
// Engine form of the parameters of one statement (PackParams):
//   one 768-byte definition per parameter, zero but for
//     +0   FieldNum      uint16  position in the collection, from 1
//     +2   FieldName     length byte + at most 60 characters
//     +164 DataType      uint8   engine data type
//     +165 SubType       uint8   engine subtype
//     +169 DataSize      uint16  bytes of the value
//     +171 DataDecimals  uint8   4 for BCD
//     +172 Offset        uint16  start of the parameter in the buffer
//   one buffer: per parameter at Offset a null byte (1 = value, 0 = NULL) and
//   DataSize value bytes, zero where nothing is written; at most 65,535 bytes.
//   BLOB values (engine type 3, long strings too) are an Int32 length and a
//   uint32 index into the BLOB reference list that comes with the buffer
//   (a pointer does not fit in 32 bits here).
// All numbers little-endian.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "engine/lib/kdb_errors.h"

namespace kdb {

// The class library's field types (ordinals fixed: they travel in streams).
enum TFieldType : std::uint8_t {
  ftUnknown = 0, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD,
  ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo,
  ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString, ftLargeint, ftADT,
  ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob, ftVariant, ftInterface, ftIDispatch, ftGuid
};

// A failed conversion of a variant from one kind to another.
class EVariantError : public Exception {
 public:
  using Exception::Exception;
};

// A value of any of the kinds parameters hold. Dates are day counts from
// 1899-12-30 (fraction = time of day); currency is a count of 1/10,000.
class TKDBVariant {
 public:
  enum Kind : std::uint8_t {
    vkEmpty, vkNull, vkSmallInt, vkInteger, vkShortInt, vkByte, vkWord, vkLongWord, vkInt64,
    vkSingle, vkDouble, vkCurrency, vkDateTime, vkBoolean, vkString, vkByteArray
  };

  TKDBVariant() = default;
  static TKDBVariant Null() { return TKDBVariant(vkNull); }
  static TKDBVariant SmallInt(std::int16_t v) { return FromInt(vkSmallInt, v); }
  static TKDBVariant Integer(std::int32_t v) { return FromInt(vkInteger, v); }
  static TKDBVariant Byte(std::uint8_t v) { return FromInt(vkByte, v); }
  static TKDBVariant Word(std::uint16_t v) { return FromInt(vkWord, v); }
  static TKDBVariant LongWord(std::uint32_t v) { return FromInt(vkLongWord, v); }
  static TKDBVariant Int64(std::int64_t v) { return FromInt(vkInt64, v); }
  static TKDBVariant Double(double v);
  static TKDBVariant Single(float v);
  static TKDBVariant CurrencyUnits(std::int64_t units);  // value * 10,000
  static TKDBVariant DateTime(double v);
  static TKDBVariant Boolean(bool v) { return FromInt(vkBoolean, v ? 1 : 0); }
  static TKDBVariant String(std::string v);
  static TKDBVariant Bytes(std::string v);  // a byte array

  Kind kind() const { return kind_; }
  bool IsEmpty() const { return kind_ == vkEmpty; }
  bool IsNull() const { return kind_ == vkNull; }
  bool IsEmptyOrNull() const { return kind_ == vkEmpty || kind_ == vkNull; }

  // Conversions; an empty value gives the zero value, null and values that do
  // not convert raise EVariantError.
  std::int64_t ToInt64() const;
  double ToDouble() const;
  std::int64_t ToCurrencyUnits() const;
  double ToDateTime() const;
  bool ToBoolean() const;
  std::string ToString() const;  // booleans "True"/"False"

  // Same kind and equal value (both empty also counts).
  bool operator==(const TKDBVariant& other) const;

 private:
  explicit TKDBVariant(Kind k) : kind_(k) {}
  static TKDBVariant FromInt(Kind k, std::int64_t v) {
    TKDBVariant r(k);
    r.int_ = v;
    return r;
  }
  [[noreturn]] void CastError(const char* to) const;

  Kind kind_ = vkEmpty;
  std::int64_t int_ = 0;   // integer kinds, booleans, currency units
  double float_ = 0;       // float kinds and date-times
  std::string text_;       // strings and byte arrays
};

class TKDBParams;

// One parameter. Parameters of the same name share one value: Value and
// DataType are read and written on the first parameter of that name.
class TKDBParam {
 public:
  explicit TKDBParam(TKDBParams* collection = nullptr) : collection_(collection) {}

  const std::string& Name() const { return FName; }
  void SetName(const std::string& name);
  TFieldType DataType() const;
  void SetDataType(TFieldType type);  // clears the value
  bool Bound() const { return FBound; }
  void SetBound(bool bound) { FBound = bound; }

  const TKDBVariant& Value() const;
  void SetValue(const TKDBVariant& value);
  void Clear();
  bool IsNull() const;

  // The first parameter of the same name in the collection (itself when first).
  TKDBParam* ParamRef();
  const TKDBParam* ParamRef() const;

  // Typed setters: the data type goes into this parameter, the value through ParamRef.
  void SetAsBoolean(bool v);
  void SetAsInteger(std::int32_t v);
  void SetAsSmallInt(std::int16_t v);
  void SetAsWord(std::uint16_t v);
  void SetAsLargeInt(std::int64_t v);
  void SetAsFloat(double v);
  void SetAsCurrency(double v);
  void SetAsBCD(double v);
  void SetAsDate(double v);
  void SetAsTime(double v);
  void SetAsDateTime(double v);
  void SetAsString(const std::string& v);
  void SetAsMemo(const std::string& v);
  void SetAsBlob(const std::string& v);
  // Typed getters: a null parameter gives 0, false, 0.0 or the empty text.
  bool AsBoolean() const;
  std::int32_t AsInteger() const;
  std::int16_t AsSmallInt() const { return static_cast<std::int16_t>(AsInteger()); }
  std::uint16_t AsWord() const { return static_cast<std::uint16_t>(AsInteger()); }
  std::int64_t AsLargeInt() const;
  double AsFloat() const;
  double AsCurrency() const;
  double AsBCD() const { return AsCurrency(); }
  double AsDate() const;
  double AsTime() const { return AsDate(); }
  double AsDateTime() const { return AsDate(); }
  std::string AsString() const;
  std::string AsMemo() const { return AsString(); }
  std::string AsBlob() const { return AsString(); }
  std::string Text() const { return AsString(); }
  void SetText(const std::string& v);  // keeps the data type

  // The value in engine form (see the header comment).
  std::uint8_t GetEngineDataType() const;
  std::uint8_t GetEngineSubType() const;
  std::uint16_t GetEngineDataSize() const;
  // Writes the value in engine form (GetEngineDataSize bytes) and answers
  // whether there is one; a BLOB value is copied into blobRefs and referenced
  // by its index there.
  bool GetData(std::uint8_t* buffer, std::vector<std::string>* blobRefs) const;
  // Reads a value in engine form of this parameter's data type back.
  void SetData(const std::uint8_t* buffer, std::size_t size);

  void LoadFromStream(std::istream& stream, TFieldType blobType);
  void LoadFromFile(const std::string& fileName, TFieldType blobType);
  void SaveToStream(std::ostream& stream) const;
  void SaveToFile(const std::string& fileName) const;

  void Assign(const TKDBParam& source);
  bool IsEqual(const TKDBParam& other) const;
  std::string GetDisplayName() const;

 private:
  friend class TKDBParams;
  bool IsLongString() const;
  [[noreturn]] void TypeError(const char* what) const;
  void CheckPackable() const;

  TKDBParams* collection_;
  TKDBVariant FData;
  bool FNull = true;
  std::string FName;
  TFieldType FDataType = ftUnknown;
  bool FBound = false;
};

// One 768-byte parameter definition record.
using TKDBParamDefinition = std::array<std::uint8_t, 768>;

// The engine form of a parameter collection.
struct TKDBPackedParams {
  std::vector<TKDBParamDefinition> Definitions;
  std::vector<std::string> BlobRefs;  // BLOB values, referenced by index from the buffer
  std::vector<std::uint8_t> Buffer;
  std::size_t BlobCount() const { return BlobRefs.size(); }
};

// The parameters of one statement, owned by a query or another component.
class TKDBParams {
 public:
  explicit TKDBParams(std::string ownerName = {}) : ownerName_(std::move(ownerName)) {}
  TKDBParams(const TKDBParams&) = delete;
  TKDBParams& operator=(const TKDBParams&) = delete;

  const std::string& OwnerName() const { return ownerName_; }
  void SetOwnerName(std::string name) { ownerName_ = std::move(name); }

  int Count() const { return static_cast<int>(items_.size()); }
  TKDBParam& operator[](int index) { return *items_.at(static_cast<std::size_t>(index)); }
  const TKDBParam& operator[](int index) const { return *items_.at(static_cast<std::size_t>(index)); }
  TKDBParam& Add();
  void Delete(int index);
  void Clear() { items_.clear(); }

  TKDBParam* FindParam(const std::string& name);
  const TKDBParam* FindParam(const std::string& name) const;
  // Raises "Parameter '%s' not found" (owner's name and ": " in front).
  TKDBParam& ParamByName(const std::string& name);
  TKDBParam& CreateParam(TFieldType dataType, const std::string& name);
  void AssignValues(const TKDBParams& source);
  void Assign(const TKDBParams& source);
  bool IsEqual(const TKDBParams& other) const;
  // Names separated by ";" read or write several values in order.
  std::vector<TKDBVariant> GetParamValues(const std::string& names);
  void SetParamValues(const std::string& names, const std::vector<TKDBVariant>& values);

  // Scans the statement that starts at pos and returns it with every marker
  // replaced by "?"; with createParams the collection is rebuilt from the markers.
  std::string ParseSQL(const std::string& text, std::size_t& pos, bool createParams,
                       int& lastColumn, int& lastLine, int& column, int& line);

  // Builds the engine form; raises for parameters without an engine type and
  // for a buffer beyond 65,535 bytes.
  TKDBPackedParams PackParams() const;
  // Clears the collection and rebuilds it from an engine form.
  void UnpackParams(int count, const TKDBParamDefinition* definitions, const std::uint8_t* buffer,
                    const std::vector<std::string>* blobRefs = nullptr);

  // Reads the binary "Data" property of older component streams.
  void ReadBinaryData(const std::uint8_t* data, std::size_t size);

  // Raises the class library's database error with the owner's name in front.
  [[noreturn]] void Error(const std::string& message) const;

 private:
  std::string ownerName_;
  std::vector<std::unique_ptr<TKDBParam>> items_;
};

// Maps an SQL type name (case-insensitive) to a field type; ftUnknown otherwise.
TFieldType SQLTypeNameToFieldType(const std::string& name);

// The engine data type and subtype of a field type (0 when it has none), for
// parameters and custom function declarations alike.
std::uint8_t FieldTypeToEngineType(TFieldType type);
std::uint8_t FieldTypeToEngineSubType(TFieldType type);
// The field type of an engine data type and subtype.
TFieldType EngineTypeToFieldType(std::uint8_t dataType, std::uint8_t subType);

// Engine forms of values (dates are day counts from 1899-12-30):
//   date       Int32 day number, 0001-01-01 = 1
//   time       Int32 milliseconds of the day
//   timestamp  double milliseconds since 0001-01-01
//   BCD        34 bytes, precision 32, scale 4
std::int32_t DateTimeToEngineDate(double dateTime);
std::int32_t DateTimeToEngineTime(double dateTime);
double DateTimeToEngineTimeStamp(double dateTime);
double EngineDateToDateTime(std::int32_t days);
double EngineTimeToDateTime(std::int32_t milliseconds);
double EngineTimeStampToDateTime(double milliseconds);
void CurrencyUnitsToEngineBCD(std::int64_t units, std::uint8_t* out);
std::int64_t EngineBCDToCurrencyUnits(const std::uint8_t* bcd);
// The engine's locale-free date-time text ("yyyy-mm-dd hh:nn:ss").
bool ParseEngineDateTimeText(const std::string& text, double& dateTime);
std::string FormatEngineDateTimeText(double dateTime);

// Field definition record access shared by the packing code.
namespace paramdef {
inline constexpr std::size_t kFieldNum = 0;
inline constexpr std::size_t kFieldName = 2;
inline constexpr std::size_t kDataType = 164;
inline constexpr std::size_t kSubType = 165;
inline constexpr std::size_t kDataSize = 169;
inline constexpr std::size_t kDataDecimals = 171;
inline constexpr std::size_t kOffset = 172;
inline constexpr std::size_t kMaxNameLength = 60;
}  // namespace paramdef

}  // namespace kdb
