/*
 * Turns SQL text with named markers into engine statements with positional "?" parameters, and
 * carries the parameter values across. ParseSQL scans one statement at a time and can build the
 * parameter list as it goes; callers then set values, which are held as tagged variants and
 * converted on reading. PackParams writes the list as fixed definitions, one flat byte buffer and
 * a list of long texts, while UnpackParams and ReadBinaryData rebuild a list from bytes.
 * Parameters with the same name share the value of the first one in the list, so most accessors
 * resolve that parameter before touching data.
 */
#include "engine/data/kdb_params.h"

#include "engine/lib/kdb_currency.h"
#include "engine/lib/kdb_datetime.h"
#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_numbers.h"
#include "engine/lib/kdb_strings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <istream>
#include <iterator>
#include <limits>
#include <ostream>
#include <sstream>


namespace kdb {

namespace {

// Parameter names compare without regard to case, as every engine name does.
bool SameName(const std::string& a, const std::string& b) { return CompareNamesNoCase(a, b) == 0; }

bool IsIdentChar(unsigned char c) { return IsIdentifierChar(static_cast<char>(c)); }
bool IsIdentSymbolChar(unsigned char c) { return IsIdentifierSymbolChar(static_cast<char>(c)); }

// Writes the low byte first by shifting, so the result does not depend on the byte order of the
// machine. The 32-bit and 64-bit helpers follow the same rule: 0x0102 is stored as 02 01.
void PutU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
std::uint16_t ParamGetU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t GetU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void PutU64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Reads from the highest byte down, so that the byte at p[0] ends up lowest, mirroring PutU64.
std::uint64_t GetU64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
// The double travels as its raw 64 bits. They are moved with memcpy because reading a double
// through an integer pointer would break the aliasing rules.
void PutDouble(std::uint8_t* p, double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, 8);
  PutU64(p, bits);
}
double GetDouble(const std::uint8_t* p) {
  std::uint64_t bits = GetU64(p);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

constexpr std::size_t kMaxParamString = 512;  // longer texts travel as memo BLOBs
// The highest offset a 16-bit field can hold. It limits the whole buffer in PackParams and also
// caps the size of a single byte-array value.
constexpr std::size_t kMaxPackedBuffer = 65535;

// The kind's numeric value is the index, so the table must keep the order and the length of the
// Kind enumeration.
const char* KindName(TKDBVariant::Kind k) {
  static const char* const names[] = {"Empty",  "Null",   "SmallInt", "Integer", "ShortInt", "Byte",
                                      "Word",   "LongWord", "Int64",  "Single",  "Double",   "Currency",
                                      "Date",   "Boolean", "String",  "Array Byte"};
  return names[k];
}

// Accepts a whole decimal integer with optional blanks around it and leaves out untouched on
// failure. " 42 " gives 42, while "42x", "4.2" and a text of blanks are refused.
bool ParseInt64(const std::string& s, std::int64_t& out) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  if (b == e) return false;
  std::string t = s.substr(b, e - b);
  char* end = nullptr;
  // strtoll sets errno on overflow but does not reset it on success, so a stale value would make a
  // good number look bad.
  errno = 0;
  long long v = std::strtoll(t.c_str(), &end, 10);
  if (errno || *end) return false;
  out = v;
  return true;
}

bool ParseDouble(const std::string& s, double& out) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  if (b == e) return false;
  std::string t = s.substr(b, e - b);
  std::istringstream in(t);
  // The classic locale fixes "." as the decimal separator and rules out digit grouping, whatever
  // global locale the program has set.
  in.imbue(std::locale::classic());
  double v;
  in >> v;
  // Reaching the end of the text proves that all of it was used: "1.5x" reads 1.5 but stops before
  // the "x" and is refused.
  if (in.fail() || !in.eof()) return false;
  out = v;
  return true;
}

// General float text: at most 15 significant digits, "." as separator.
std::string FloatText(double d) { return FloatToSQLText(d); }

std::string CurrencyText(std::int64_t units) { return Currency::FromRaw(units).ToString(); }

std::int64_t RoundToInt64(double d) {
  // Variant conversion of a float to an integer rounds half to even.
  double r = std::nearbyint(d);
  // The upper bound is exclusive because the literal rounds to 2^63, one more than the largest
  // int64. Writing the test as a negated range also catches NaN, for which both comparisons are
  // false.
  if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18)) throw EVariantError("Invalid variant operation");
  return static_cast<std::int64_t>(r);
}

}  // namespace

// ---------------------------------------------------------------------------
// TKDBVariant

TKDBVariant TKDBVariant::Double(double v) {
  TKDBVariant r(vkDouble);
  r.float_ = v;
  return r;
}
TKDBVariant TKDBVariant::Single(float v) {
  TKDBVariant r(vkSingle);
  r.float_ = v;
  return r;
}
// The integer counts ten-thousandths: 15000 units stand for 1.5.
TKDBVariant TKDBVariant::CurrencyUnits(std::int64_t units) { return FromInt(vkCurrency, units); }
TKDBVariant TKDBVariant::DateTime(double v) {
  TKDBVariant r(vkDateTime);
  r.float_ = v;
  return r;
}
TKDBVariant TKDBVariant::String(std::string v) {
  TKDBVariant r(vkString);
  r.text_ = std::move(v);
  return r;
}
// Shares text_ with strings; only the kind tells raw bytes from text. The length comes from the
// string object, so zero bytes inside are kept.
TKDBVariant TKDBVariant::Bytes(std::string v) {
  TKDBVariant r(vkByteArray);
  r.text_ = std::move(v);
  return r;
}

// Throws on every call. The conversion methods rely on this, since their failing branches return
// nothing after it.
void TKDBVariant::CastError(const char* to) const {
  throw EVariantError(std::string("Could not convert variant of type (") + KindName(kind_) +
                      ") into type (" + to + ")");
}

// Empty converts to 0, but Null and byte arrays land in the default branch and throw. Fractions
// round half to even, so 25000 currency units, which is 2.5, give 2.
std::int64_t TKDBVariant::ToInt64() const {
  switch (kind_) {
    case vkEmpty: return 0;
    case vkSmallInt: case vkInteger: case vkShortInt: case vkByte: case vkWord: case vkLongWord:
    case vkInt64:
      return int_;
    // True is -1 here, as in COM variants, although ToBoolean accepts any value other than zero as
    // true.
    case vkBoolean: return int_ ? -1 : 0;
    case vkCurrency: return RoundToInt64(static_cast<double>(int_) / 10000.0);
    case vkSingle: case vkDouble: case vkDateTime: return RoundToInt64(float_);
    case vkString: {
      std::int64_t v;
      // The integer reading comes first because a double holds whole numbers exactly only up to
      // 2^53; a large int64 text would lose its last digits. Text such as "2.5" falls through to
      // the float reading and is rounded.
      if (ParseInt64(text_, v)) return v;
      double d;
      if (ParseDouble(text_, d)) return RoundToInt64(d);
      CastError("Int64");
    }
    default: CastError("Int64");
  }
}

double TKDBVariant::ToDouble() const {
  switch (kind_) {
    case vkEmpty: return 0;
    case vkSmallInt: case vkInteger: case vkShortInt: case vkByte: case vkWord: case vkLongWord:
    case vkInt64:
      return static_cast<double>(int_);
    case vkBoolean: return int_ ? -1.0 : 0.0;
    case vkCurrency: return static_cast<double>(int_) / 10000.0;
    case vkSingle: case vkDouble: case vkDateTime: return float_;
    case vkString: {
      double d;
      if (ParseDouble(text_, d)) return d;
      CastError("Double");
    }
    default: CastError("Double");
  }
}

// A currency value is returned as stored, without a detour through double. Other values are scaled
// and rounded half away from zero: 1.23456 becomes 12345.6 and then 12346 units.
std::int64_t TKDBVariant::ToCurrencyUnits() const {
  if (kind_ == vkCurrency) return int_;
  if (kind_ == vkString) {
    double d;
    if (!ParseDouble(text_, d)) CastError("Currency");
    return static_cast<std::int64_t>(std::llround(d * 10000.0));
  }
  return static_cast<std::int64_t>(std::llround(ToDouble() * 10000.0));
}

// Text must pass ParseEngineDateTimeText; there is no fallback that reads it as a plain number.
// Other kinds give their numeric value as the date-time.
double TKDBVariant::ToDateTime() const {
  if (kind_ == vkString) {
    double d;
    if (ParseEngineDateTimeText(text_, d)) return d;
    CastError("Date");
  }
  return ToDouble();
}

bool TKDBVariant::ToBoolean() const {
  switch (kind_) {
    case vkEmpty: return false;
    case vkString: {
      // The words are tried before numbers and in any case, so "TRUE" and "2" are both true, "0"
      // is false, and "yes" throws.
      if (SameName(text_, "True")) return true;
      if (SameName(text_, "False")) return false;
      double d;
      if (ParseDouble(text_, d)) return d != 0;
      CastError("Boolean");
    }
    // Named explicitly because the default branch would otherwise read int_, which means nothing
    // for these two kinds.
    case vkNull: case vkByteArray: CastError("Boolean");
    case vkSingle: case vkDouble: case vkDateTime: return float_ != 0;
    default: return int_ != 0;
  }
}

// Null throws while Empty gives an empty text, so callers that may hold Null have to test for it
// first, as TKDBParam::AsString does. A byte array comes back as its raw bytes.
std::string TKDBVariant::ToString() const {
  switch (kind_) {
    case vkEmpty: return {};
    case vkNull: CastError("String");
    case vkBoolean: return int_ ? "True" : "False";
    case vkCurrency: return CurrencyText(int_);
    case vkSingle: case vkDouble: return FloatText(float_);
    case vkDateTime: return FormatEngineDateTimeText(float_);
    case vkString: case vkByteArray: return text_;
    default: return std::to_string(int_);
  }
}

// Kinds must match before values are compared, so an Integer 1 and a Double 1.0 differ. Two Nulls
// are equal here, unlike in SQL.
bool TKDBVariant::operator==(const TKDBVariant& other) const {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case vkEmpty: case vkNull: return true;
    case vkSingle: case vkDouble: case vkDateTime: return float_ == other.float_;
    case vkString: case vkByteArray: return text_ == other.text_;
    default: return int_ == other.int_;
  }
}

// ---------------------------------------------------------------------------
// TKDBParam

TKDBParam* TKDBParam::ParamRef() {
  // A marker that occurs twice in a statement yields two parameters, and both read and write the
  // data of the first. The lookup runs on each call, so renaming or deleting a parameter can
  // change where a value is found. A parameter without a name or a collection stands for itself.
  if (collection_ && !FName.empty())
    if (TKDBParam* first = collection_->FindParam(FName)) return first;
  return this;
}
const TKDBParam* TKDBParam::ParamRef() const { return const_cast<TKDBParam*>(this)->ParamRef(); }

void TKDBParam::SetName(const std::string& name) { FName = name; }

TFieldType TKDBParam::DataType() const { return ParamRef()->FDataType; }

// Changing the type drops the value, even when the new type equals the old one. The bound flag
// stays as it was.
void TKDBParam::SetDataType(TFieldType type) {
  TKDBParam* ref = ParamRef();
  ref->FDataType = type;
  ref->FData = TKDBVariant();
  ref->FNull = true;
}

const TKDBVariant& TKDBParam::Value() const { return ParamRef()->FData; }

void TKDBParam::SetValue(const TKDBVariant& value) {
  TKDBParam* ref = ParamRef();
  // An Empty value unbinds the parameter, whereas an explicit Null leaves it bound and null.
  ref->FBound = !value.IsEmpty();
  ref->FNull = value.IsEmptyOrNull();
  // The type is derived from the value only while it is unknown; after that, later values keep the
  // declared type and are converted on reading. Null and byte arrays say too little to choose one,
  // so the type then stays unknown.
  if (ref->FDataType == ftUnknown) {
    switch (value.kind()) {
      case TKDBVariant::vkSmallInt: case TKDBVariant::vkShortInt: case TKDBVariant::vkByte:
        ref->FDataType = ftSmallint; break;
      case TKDBVariant::vkInteger: case TKDBVariant::vkLongWord: ref->FDataType = ftInteger; break;
      case TKDBVariant::vkSingle: case TKDBVariant::vkDouble: ref->FDataType = ftFloat; break;
      case TKDBVariant::vkCurrency: ref->FDataType = ftBCD; break;
      case TKDBVariant::vkDateTime: ref->FDataType = ftDateTime; break;
      case TKDBVariant::vkString: ref->FDataType = ftString; break;
      case TKDBVariant::vkBoolean: ref->FDataType = ftBoolean; break;
      case TKDBVariant::vkWord: ref->FDataType = ftWord; break;
      case TKDBVariant::vkInt64: ref->FDataType = ftLargeint; break;
      default: break;
    }
  }
  ref->FData = value;
}

// Keeps both the type and the bound flag. ReadBinaryData depends on that when it restores a
// parameter that is null but bound.
void TKDBParam::Clear() {
  TKDBParam* ref = ParamRef();
  ref->FData = TKDBVariant();
  ref->FNull = true;
}

bool TKDBParam::IsNull() const {
  const TKDBParam* ref = ParamRef();
  return ref->FNull || ref->FData.IsEmptyOrNull();
}

// These setters fix the type before they store the value, so that SetValue does not derive one
// from the variant. A small integer, for instance, is held as an Integer variant and would
// otherwise turn the parameter into ftInteger.
void TKDBParam::SetAsBoolean(bool v) { FDataType = ftBoolean; SetValue(TKDBVariant::Boolean(v)); }
void TKDBParam::SetAsInteger(std::int32_t v) { FDataType = ftInteger; SetValue(TKDBVariant::Integer(v)); }
void TKDBParam::SetAsSmallInt(std::int16_t v) { FDataType = ftSmallint; SetValue(TKDBVariant::Integer(v)); }
void TKDBParam::SetAsWord(std::uint16_t v) { FDataType = ftWord; SetValue(TKDBVariant::Integer(v)); }
void TKDBParam::SetAsLargeInt(std::int64_t v) { FDataType = ftLargeint; SetValue(TKDBVariant::Int64(v)); }
void TKDBParam::SetAsFloat(double v) { FDataType = ftFloat; SetValue(TKDBVariant::Double(v)); }
void TKDBParam::SetAsCurrency(double v) {
  FDataType = ftCurrency;
  // Rounds to four decimals, half away from zero: 2.5 is stored as 25000 units.
  SetValue(TKDBVariant::CurrencyUnits(std::llround(v * 10000.0)));
}
void TKDBParam::SetAsBCD(double v) {
  FDataType = ftBCD;
  SetValue(TKDBVariant::CurrencyUnits(std::llround(v * 10000.0)));
}
void TKDBParam::SetAsDate(double v) { FDataType = ftDate; SetValue(TKDBVariant::DateTime(v)); }
void TKDBParam::SetAsTime(double v) { FDataType = ftTime; SetValue(TKDBVariant::DateTime(v)); }
void TKDBParam::SetAsDateTime(double v) { FDataType = ftDateTime; SetValue(TKDBVariant::DateTime(v)); }
void TKDBParam::SetAsString(const std::string& v) { FDataType = ftString; SetValue(TKDBVariant::String(v)); }
void TKDBParam::SetAsMemo(const std::string& v) { FDataType = ftMemo; SetValue(TKDBVariant::String(v)); }
void TKDBParam::SetAsBlob(const std::string& v) { FDataType = ftBlob; SetValue(TKDBVariant::String(v)); }
// Leaves a known type alone, so a text given to an ftInteger parameter stays text until AsInteger
// converts it. Only a parameter of unknown type becomes ftString.
void TKDBParam::SetText(const std::string& v) { SetValue(TKDBVariant::String(v)); }

// The null test comes first in all these readers because converting a Null variant throws. A null
// parameter therefore reads as false, zero or an empty text.
bool TKDBParam::AsBoolean() const { return IsNull() ? false : Value().ToBoolean(); }
std::int32_t TKDBParam::AsInteger() const {
  return IsNull() ? 0 : static_cast<std::int32_t>(Value().ToInt64());
}
std::int64_t TKDBParam::AsLargeInt() const { return IsNull() ? 0 : Value().ToInt64(); }
double TKDBParam::AsFloat() const { return IsNull() ? 0.0 : Value().ToDouble(); }
double TKDBParam::AsCurrency() const {
  return IsNull() ? 0.0 : static_cast<double>(Value().ToCurrencyUnits()) / 10000.0;
}
// Returns the full date-time value, so GetData also uses it for times and timestamps.
double TKDBParam::AsDate() const { return IsNull() ? 0.0 : Value().ToDateTime(); }
std::string TKDBParam::AsString() const { return IsNull() ? std::string() : Value().ToString(); }

namespace {
// Parameters carry plain values only: no cursors, objects, arrays or references.
bool IsParamValueType(TFieldType t) { return t != ftCursor && !(t >= ftADT && t <= ftIDispatch) && t <= ftGuid; }
}  // namespace

// The length decides along with the type: 512 characters still travel inline, 513 make the value a
// memo. The engine type, subtype and size all follow this test and have to agree with each other.
bool TKDBParam::IsLongString() const {
  const TFieldType t = DataType();
  return (t == ftString || t == ftFixedChar || t == ftWideString) && AsString().size() > kMaxParamString;
}

// Depends on the current value and not only on the declared type, so the same parameter can pack
// as type 1 once and as type 3 the next time. Zero means there is no engine form.
std::uint8_t TKDBParam::GetEngineDataType() const {
  if (IsLongString()) return 3;
  return IsParamValueType(DataType()) ? FieldTypeToEngineType(DataType()) : 0;
}

std::uint8_t TKDBParam::GetEngineSubType() const {
  if (IsLongString()) return 22;
  return FieldTypeToEngineSubType(DataType());
}

// The number of bytes PackParams reserves for the value, without the null byte in front. GetData
// must not write more than this.
std::uint16_t TKDBParam::GetEngineDataSize() const {
  switch (GetEngineDataType()) {
    // One byte more than the text, for the terminating zero. "abc" takes 4 bytes, and a null
    // string still takes 1.
    case 1: return static_cast<std::uint16_t>(AsString().size() + 1);
    case 2: case 6: case 10: return 4;
    case 4: case 5: case 12: return 2;
    // For type 3 these 8 bytes are a length and an index, four bytes each; the text itself is kept
    // outside the buffer.
    case 3: case 7: case 11: case 18: return 8;
    case 8: return 34;
    case 9: case 15: return static_cast<std::uint16_t>(std::min<std::size_t>(AsString().size(), kMaxPackedBuffer));
    default: return 0;
  }
}

// Goes through the collection when there is one, so that the message is prefixed with the owner's
// name. It throws on either path.
void TKDBParam::TypeError(const char* what) const {
  if (collection_) collection_->Error("Field '" + FName + "' is of " + what);
  throw EDatabaseError("Field '" + FName + "' is of " + what);
}

void TKDBParam::CheckPackable() const {
  const TFieldType t = DataType();
  if (t == ftUnknown) TypeError("an unknown type");
  if (!IsParamValueType(t) || FieldTypeToEngineType(t) == 0) TypeError("an unsupported type");
}

// Writes the value at v and returns whether there is one; false becomes the null mark. The target
// must have GetEngineDataSize() bytes and be zeroed beforehand, because strings are written
// without their terminator.
bool TKDBParam::GetData(std::uint8_t* v, std::vector<std::string>* blobRefs) const {
  if (IsNull()) return false;
  const std::uint8_t type = GetEngineDataType();
  switch (type) {
    // Only subtype 0 is trimmed, so fixed-length strings and GUIDs keep their blanks: "ab  " is
    // sent as "ab", and a text of blanks alone as NULL. The reserved size still counts the
    // untrimmed length, and the rest stays zero.
    case 1: {
      std::string s = AsString();
      // Variable-length strings lose their trailing blanks; an empty result is NULL.
      if (GetEngineSubType() == 0)
        while (!s.empty() && s.back() == ' ') s.pop_back();
      std::memcpy(v, s.data(), s.size());
      return !s.empty();
    }
    case 3: {
      const std::string s = AsString();
      PutU32(v, static_cast<std::uint32_t>(s.size()));
      // The index is the list size before the text is appended, which is the position the text
      // will have. The first long value gets 0, the second 1.
      PutU32(v + 4, blobRefs ? static_cast<std::uint32_t>(blobRefs->size()) : 0);
      if (blobRefs) blobRefs->push_back(s);
      return true;
    }
    case 4: PutU16(v, NormalizeBoolean(AsBoolean() ? 1 : 0)); return true;
    case 5: case 12: PutU16(v, static_cast<std::uint16_t>(AsInteger())); return true;
    case 6: PutU32(v, static_cast<std::uint32_t>(AsInteger())); return true;
    // Currency is read through AsCurrency, which limits it to four decimals; a plain float goes
    // out unrounded.
    case 7: PutDouble(v, DataType() == ftCurrency ? AsCurrency() : AsFloat()); return true;
    case 8: CurrencyUnitsToEngineBCD(Value().ToCurrencyUnits(), v); return true;
    case 2: PutU32(v, static_cast<std::uint32_t>(DateTimeToEngineDate(AsDate()))); return true;
    case 10: PutU32(v, static_cast<std::uint32_t>(DateTimeToEngineTime(AsDate()))); return true;
    case 11: PutDouble(v, DateTimeToEngineTimeStamp(AsDate())); return true;
    case 18: PutU64(v, static_cast<std::uint64_t>(AsLargeInt())); return true;
    case 9: case 15: {
      const std::string s = AsString();
      std::memcpy(v, s.data(), std::min<std::size_t>(s.size(), GetEngineDataSize()));
      return true;
    }
    default: return false;
  }
}

// The declared type decides how many bytes are read, so p must cover the full width of that type;
// size only limits the text forms. Texts end at the first zero byte or at size, whichever comes
// first. UnpackParams and ReadBinaryData store blobs and byte arrays themselves, without this
// method.
void TKDBParam::SetData(const std::uint8_t* p, std::size_t size) {
  switch (DataType()) {
    case ftSmallint: SetAsSmallInt(static_cast<std::int16_t>(ParamGetU16(p))); break;
    case ftWord: SetAsWord(ParamGetU16(p)); break;
    case ftBoolean: SetAsBoolean(ParamGetU16(p) != 0); break;
    case ftInteger: case ftAutoInc: SetAsInteger(static_cast<std::int32_t>(GetU32(p))); break;
    case ftFloat: SetAsFloat(GetDouble(p)); break;
    case ftCurrency: SetAsCurrency(GetDouble(p)); break;
    // Dividing by 10000 only undoes the scaling that SetAsBCD applies again: 12345 units pass as
    // 1.2345 and are stored as 12345.
    case ftBCD: SetAsBCD(static_cast<double>(EngineBCDToCurrencyUnits(p)) / 10000.0); break;
    case ftDate: SetAsDate(EngineDateToDateTime(static_cast<std::int32_t>(GetU32(p)))); break;
    case ftTime: SetAsTime(EngineTimeToDateTime(static_cast<std::int32_t>(GetU32(p)))); break;
    case ftDateTime: SetAsDateTime(EngineTimeStampToDateTime(GetDouble(p))); break;
    case ftLargeint: SetAsLargeInt(static_cast<std::int64_t>(GetU64(p))); break;
    case ftBytes: case ftVarBytes: break;  // left as they are
    case ftMemo: case ftFmtMemo:
      SetAsMemo(std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), size)));
      break;
    case ftBlob: case ftGraphic: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: {
      // SetAsBlob overwrites the type with ftBlob, so the actual one is remembered here and put
      // back afterwards.
      const TFieldType t = DataType();
      SetAsBlob(std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), size)));
      FDataType = t;
      break;
    }
    default:
      SetAsString(std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), size)));
      break;
  }
}

void TKDBParam::LoadFromStream(std::istream& stream, TFieldType blobType) {
  // Rewinds first, so the content is taken from the start whatever the current read position.
  stream.seekg(0);
  std::string data((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  FDataType = blobType;
  SetValue(TKDBVariant::String(std::move(data)));
}

void TKDBParam::LoadFromFile(const std::string& fileName, TFieldType blobType) {
  // Binary mode keeps line ends and other bytes as they are on platforms that translate text
  // files.
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw EDatabaseError("Cannot open file \"" + fileName + "\"");
  LoadFromStream(in, blobType);
}

void TKDBParam::SaveToStream(std::ostream& stream) const {
  const std::string s = AsString();
  stream.write(s.data(), static_cast<std::streamsize>(s.size()));
}

void TKDBParam::SaveToFile(const std::string& fileName) const {
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  if (!out) throw EDatabaseError("Cannot create file \"" + fileName + "\"");
  SaveToStream(out);
  // Writing is buffered, so an error such as a full disk may only show when flushing. Left to the
  // destructor, it would go unnoticed.
  if (!out.flush()) throw EDatabaseError("Cannot write file \"" + fileName + "\"");
}

void TKDBParam::Assign(const TKDBParam& source) {
  if (&source == this) return;
  // The order matters. SetDataType comes first because it clears the value, the bound flag follows
  // the value because SetValue changes it, and the name comes last because the earlier calls use
  // the current name to find the parameter that holds the data.
  SetDataType(source.DataType());
  if (source.IsNull()) Clear();
  else SetValue(source.Value());
  FBound = source.Bound();
  FName = source.Name();
}

bool TKDBParam::IsEqual(const TKDBParam& other) const {
  // Names are compared with regard to case here, unlike in FindParam, so "ID" and "id" make two
  // parameters unequal.
  return Value() == other.Value() && FName == other.FName && DataType() == other.DataType() &&
         IsNull() == other.IsNull() && FBound == other.FBound;
}

std::string TKDBParam::GetDisplayName() const { return FName.empty() ? "TKDBParam" : FName; }

// ---------------------------------------------------------------------------
// TKDBParams

TKDBParam& TKDBParams::Add() {
  // Each parameter is allocated on its own, so references handed out stay valid while the list
  // grows. The pointer to this list lets a parameter find others with its name.
  items_.push_back(std::make_unique<TKDBParam>(this));
  return *items_.back();
}

// The index counts from 0 and must lie within the list. Deleting the first of several parameters
// with the same name makes the next one the holder of their value, with whatever data it has
// itself.
void TKDBParams::Delete(int index) { items_.erase(items_.begin() + index); }

// Returns the first match in list order. ParamRef depends on this to give all parameters of one
// name the same holder.
TKDBParam* TKDBParams::FindParam(const std::string& name) {
  for (auto& p : items_)
    if (SameName(p->FName, name)) return p.get();
  return nullptr;
}
const TKDBParam* TKDBParams::FindParam(const std::string& name) const {
  return const_cast<TKDBParams*>(this)->FindParam(name);
}

// Throws on every call; ParamByName dereferences its pointer after the check only because of that.
void TKDBParams::Error(const std::string& message) const {
  throw EDatabaseError(ownerName_.empty() ? message : ownerName_ + ": " + message);
}

TKDBParam& TKDBParams::ParamByName(const std::string& name) {
  TKDBParam* p = FindParam(name);
  if (!p) Error("Parameter '" + name + "' not found");
  return *p;
}

TKDBParam& TKDBParams::CreateParam(TFieldType dataType, const std::string& name) {
  TKDBParam& p = Add();
  // The fields are set directly because SetDataType would resolve the name first and wipe the
  // value of an earlier parameter that has the same name.
  p.FName = name;
  p.FDataType = dataType;
  return p;
}

void TKDBParams::AssignValues(const TKDBParams& source) {
  for (const auto& s : source.items_)
    if (TKDBParam* p = FindParam(s->FName)) p->Assign(*s);
}

void TKDBParams::Assign(const TKDBParams& source) {
  // Without this test, clearing the list would destroy the source as well.
  if (&source == this) return;
  items_.clear();
  for (const auto& s : source.items_) {
    // Copies the stored fields one for one and not through the accessors, which would lead a
    // repeated name to the first parameter's data.
    TKDBParam& p = Add();
    p.FName = s->FName;
    p.FDataType = s->FDataType;
    p.FData = s->FData;
    p.FNull = s->FNull;
    p.FBound = s->FBound;
  }
}

bool TKDBParams::IsEqual(const TKDBParams& other) const {
  if (items_.size() != other.items_.size()) return false;
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (!items_[i]->IsEqual(*other.items_[i])) return false;
  return true;
}

namespace {
std::vector<std::string> SplitNames(const std::string& names) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t semi = names.find(';', start);
    std::string n = names.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
    while (!n.empty() && n.front() == ' ') n.erase(n.begin());
    while (!n.empty() && n.back() == ' ') n.pop_back();
    // An empty name between two semicolons is kept so that later names still line up with their
    // values, while an empty tail is dropped. "a; b;" gives "a" and "b"; "a;;b" gives "a", an
    // empty name and "b".
    if (!n.empty() || semi != std::string::npos) out.push_back(n);
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return out;
}
}  // namespace

std::vector<TKDBVariant> TKDBParams::GetParamValues(const std::string& names) {
  std::vector<TKDBVariant> values;
  for (const std::string& n : SplitNames(names)) values.push_back(ParamByName(n).Value());
  return values;
}

void TKDBParams::SetParamValues(const std::string& names, const std::vector<TKDBVariant>& values) {
  const std::vector<std::string> list = SplitNames(names);
  // Values match names by position. Names beyond the end of the values get an Empty variant, which
  // unbinds them, and surplus values are ignored. An unknown name throws after the earlier ones
  // have been set.
  for (std::size_t i = 0; i < list.size(); ++i)
    ParamByName(list[i]).SetValue(i < values.size() ? values[i] : TKDBVariant());
}

// ---------------------------------------------------------------------------
// The statement scan

std::string TKDBParams::ParseSQL(const std::string& text, std::size_t& pos, bool createParams,
                                 int& lastColumn, int& lastLine, int& column, int& line) {
  // Scans one statement from pos and returns its text with each marker replaced by "?"; pos, line
  // and column then point at the next statement, and lastLine and lastColumn at this one. From "a
  // = :x::integer; b" it returns "a = ?; " and stops at "b". Without createParams the text is
  // converted just the same, but the existing list and its values stay untouched.
  if (createParams) Clear();
  lastLine = line;
  lastColumn = column;
  const std::size_t n = text.size();
  std::size_t i = pos;
  const std::size_t statementStart = pos;
  std::size_t lineStart = statementStart;
  std::string out;

  // Copies one character, counting line breaks (CR, LF or CR LF is one line).
  auto copyChar = [&]() {
    const char c = text[i];
    out += c;
    ++i;
    if (c == '\r') {
      // The line feed is consumed together with the carriage return, or a CR LF pair would count
      // as two lines.
      if (i < n && text[i] == '\n') {
        out += '\n';
        ++i;
      }
      ++line;
      lineStart = i;
    } else if (c == '\n') {
      ++line;
      lineStart = i;
    }
  };
  // Copies blanks and comments. After a statement's ";" a comment that is
  // never closed is left for the next statement: it belongs to none before
  // it, and that one is not blamed for it.
  auto copyBlanksAndComments = [&](bool afterEnd) {
    for (;;) {
      // Every character below 33 counts as blank, control characters included. The line break that
      // ends a "--" comment is picked up here on the next pass.
      if (i < n && static_cast<unsigned char>(text[i]) < 33) {
        copyChar();
      } else if (i + 1 < n && text[i] == '-' && text[i + 1] == '-') {
        while (i < n && text[i] != '\r' && text[i] != '\n') copyChar();
      } else if (i + 1 < n && text[i] == '/' && text[i + 1] == '*') {
        if (afterEnd && text.find("*/", i + 2) == std::string::npos) return;
        copyChar();
        copyChar();
        while (i < n && !(text[i] == '*' && i + 1 < n && text[i + 1] == '/')) copyChar();
        if (i < n) {
          copyChar();
          copyChar();
        }
      } else {
        return;
      }
    }
  };

  while (true) {
    copyBlanksAndComments(false);
    if (i >= n) break;
    const char c = text[i];
    // Inside quotes, colons, semicolons and comment marks are plain text. The closing quote must
    // be the same character that opened the literal, so "it's" is one literal.
    if (c == '\'' || c == '"') {
      copyChar();
      while (i < n) {
        if (text[i] == c) {
          // A doubled quote stands for one quote inside the literal, so both are copied and the
          // scan stays inside it.
          if (i + 1 < n && text[i + 1] == c) {
            copyChar();
            copyChar();
            continue;
          }
          copyChar();
          break;
        }
        copyChar();
      }
    } else if (c == '[') {
      while (i < n && text[i] != ']') copyChar();
      if (i < n) copyChar();
    } else if (c == ':') {
      // The colon and the name are skipped in the source and not copied; the name may be plain, in
      // double quotes with "" for a quote, or in brackets.
      ++i;
      std::string name;
      if (i < n && text[i] == '"') {
        ++i;
        while (i < n) {
          if (text[i] == '"') {
            if (i + 1 < n && text[i + 1] == '"') {
              name += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          name += text[i++];
        }
      } else if (i < n && text[i] == '[') {
        ++i;
        while (i < n && text[i] != ']') name += text[i++];
        if (i < n) ++i;
      } else {
        while (i < n && (IsIdentChar(static_cast<unsigned char>(text[i])) ||
                         IsIdentSymbolChar(static_cast<unsigned char>(text[i]))))
          name += text[i++];
      }
      std::string typeName;
      // A type may follow the name, as in ":qty::integer". With no type, or one that is not in the
      // table, the parameter starts as ftUnknown and takes its type from the first value that
      // implies one.
      if (i + 1 < n && text[i] == ':' && text[i + 1] == ':') {
        i += 2;
        while (i < n && IsIdentChar(static_cast<unsigned char>(text[i]))) typeName += text[i++];
      }
      // A repeated name gets a parameter of its own for each occurrence, because the engine
      // matches parameters to the "?" marks by position. ParamRef then makes them share one value.
      if (createParams && !name.empty()) CreateParam(SQLTypeNameToFieldType(typeName), name);
      out += '?';
    } else if (c == ';') {
      copyChar();
      // Blanks and comments after the semicolon still belong to this statement, so the next scan
      // starts at the first character that matters.
      copyBlanksAndComments(true);
      break;
    } else {
      copyChar();
    }
  }
  // Positions are measured in the source text and not in the output, which differs in length once
  // markers have been replaced.
  pos = i;
  // Without a line break the next statement starts on the line this one
  // started on, after its characters.
  column = lineStart == statementStart ? lastColumn + static_cast<int>(pos - statementStart)
                                       : static_cast<int>(pos - lineStart) + 1;
  return out;
}

TFieldType SQLTypeNameToFieldType(const std::string& name) {
  struct Entry {
    const char* name;
    TFieldType type;
  };
  static const Entry kTypes[] = {
      {"SMALLINT", ftSmallint}, {"WORD", ftWord},           {"INTEGER", ftInteger},
      {"INT", ftInteger},       {"LARGEINT", ftLargeint},   {"AUTOINC", ftAutoInc},
      {"DECIMAL", ftBCD},       {"NUMERIC", ftBCD},         {"FLOAT", ftFloat},
      {"MONEY", ftCurrency},    {"CHARACTER", ftFixedChar}, {"CHAR", ftFixedChar},
      {"VARCHAR", ftString},    {"WIDECHAR", ftWideString}, {"GUID", ftGuid},
      {"BYTES", ftBytes},       {"BINARY", ftBytes},        {"VARBYTES", ftVarBytes},
      {"VARBINARY", ftVarBytes}, {"DATE", ftDate},          {"TIME", ftTime},
      {"TIMESTAMP", ftDateTime}, {"BOOLEAN", ftBoolean},    {"BOOL", ftBoolean},
      {"BIT", ftBoolean},       {"LONGVARBINARY", ftBlob},  {"BLOB", ftBlob},
      {"LONGVARCHAR", ftMemo},  {"MEMO", ftMemo},           {"GRAPHIC", ftGraphic},
  };
  // The comparison ignores case. Several SQL names share one field type, so the original name
  // cannot be recovered from the result.
  for (const Entry& e : kTypes)
    if (SameName(name, e.name)) return e.type;
  return ftUnknown;
}

// Returns 0 for types that have no engine form, which CheckPackable turns into an error. Cursors
// and object types do have codes here, but IsParamValueType keeps them out of parameters.
std::uint8_t FieldTypeToEngineType(TFieldType type) {
  switch (type) {
    case ftString: case ftFixedChar: case ftGuid: case ftWideString: return 1;
    case ftSmallint: return 5;
    case ftInteger: case ftAutoInc: return 6;
    case ftWord: return 12;
    case ftBoolean: return 4;
    case ftFloat: case ftCurrency: return 7;
    case ftBCD: return 8;
    case ftDate: return 2;
    case ftTime: return 10;
    case ftDateTime: return 11;
    case ftBytes: return 9;
    case ftVarBytes: return 15;
    case ftLargeint: return 18;
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: case ftParadoxOle: case ftDBaseOle:
    case ftTypedBinary: case ftOraBlob: case ftOraClob:
      return 3;
    case ftCursor: return 17;
    case ftADT: return 20;
    case ftArray: return 21;
    case ftReference: return 22;
    case ftDataSet: return 23;
    default: return 0;
  }
}

// Tells apart field types that share an engine type: floats and currency are both type 7, and only
// subtype 21 marks the currency.
std::uint8_t FieldTypeToEngineSubType(TFieldType type) {
  switch (type) {
    case ftFixedChar: return 31;
    case ftGuid: return 50;
    case ftAutoInc: return 29;
    case ftCurrency: return 21;
    case ftMemo: case ftFmtMemo: return 22;
    case ftGraphic: return 26;
    default: return 0;
  }
}

// Not an exact inverse of the two functions above. A wide string packs as type 1 with subtype 0
// and comes back as ftString, and formatted memos come back as ftMemo.
TFieldType EngineTypeToFieldType(std::uint8_t dataType, std::uint8_t subType) {
  switch (dataType) {
    case 1: return subType == 31 ? ftFixedChar : subType == 50 ? ftGuid : ftString;
    case 2: return ftDate;
    case 3:
      if (subType == 22 || subType == 24 || subType == 33) return ftMemo;
      if (subType == 26) return ftGraphic;
      return ftBlob;
    case 4: return ftBoolean;
    case 5: return ftSmallint;
    case 6: return subType == 29 ? ftAutoInc : ftInteger;
    case 7: return subType == 21 ? ftCurrency : ftFloat;
    case 8: return ftBCD;
    case 9: return ftBytes;
    case 10: return ftTime;
    case 11: return ftDateTime;
    case 12: return ftWord;
    case 15: return ftVarBytes;
    case 18: return ftLargeint;
    default: return ftUnknown;
  }
}

// ---------------------------------------------------------------------------
// Engine form

TKDBPackedParams TKDBParams::PackParams() const {
  // Works in two passes: the first checks the types and adds up the sizes, the second fills the
  // definitions and the buffer. In the buffer a null byte precedes each value. An integer followed
  // by the string "abc" takes 1+4 and 1+4 bytes, 10 in total, with offsets 0 and 5.
  TKDBPackedParams packed;
  std::size_t total = 0;
  for (const auto& p : items_) {
    p->CheckPackable();
    total += static_cast<std::size_t>(p->GetEngineDataSize()) + 1;
  }
  // The offsets and the total are 16-bit in the engine form.
  if (total > kMaxPackedBuffer) Error("The parameters of the statement exceed 65,535 bytes");
  // The zero fill is needed, not just tidy: it supplies the string terminators and the content of
  // null values, neither of which GetData writes.
  packed.Buffer.assign(total, 0);
  packed.Definitions.resize(items_.size());

  std::size_t offset = 0;
  for (std::size_t index = 0; index < items_.size(); ++index) {
    const TKDBParam& p = *items_[index];
    TKDBParamDefinition& def = packed.Definitions[index];
    def.fill(0);
    const std::uint8_t type = p.GetEngineDataType();
    const std::uint8_t subType = p.GetEngineSubType();
    const std::uint16_t size = p.GetEngineDataSize();
    PutU16(&def[paramdef::kFieldNum], static_cast<std::uint16_t>(index + 1));
    // The name is stored as a length byte and characters, without a terminator. Longer names are
    // cut to fit the field and come back shortened from UnpackParams.
    const std::string name = p.Name().substr(0, paramdef::kMaxNameLength);
    def[paramdef::kFieldName] = static_cast<std::uint8_t>(name.size());
    std::memcpy(&def[paramdef::kFieldName + 1], name.data(), name.size());
    def[paramdef::kDataType] = type;
    def[paramdef::kSubType] = subType;
    PutU16(&def[paramdef::kDataSize], size);
    // Matches the scale of currency units, which have four decimals.
    if (type == 8) def[paramdef::kDataDecimals] = 4;
    PutU16(&def[paramdef::kOffset], static_cast<std::uint16_t>(offset));

    std::uint8_t* nullByte = &packed.Buffer[offset];
    std::uint8_t* v = nullByte + 1;
    *nullByte = p.GetData(v, &packed.BlobRefs) ? 1 : 0;
    // A null value still takes its full size, so the offsets agree with the total from the first
    // pass.
    offset += static_cast<std::size_t>(size) + 1;
  }
  return packed;
}

void TKDBParams::UnpackParams(int count, const TKDBParamDefinition* definitions, const std::uint8_t* buffer,
                              const std::vector<std::string>* blobRefs) {
  Clear();
  for (int i = 0; i < count; ++i) {
    const TKDBParamDefinition& def = definitions[i];
    // Limits the length byte to the width of the name field, so a larger number cannot read past
    // it.
    const std::uint8_t nameLength = std::min<std::uint8_t>(def[paramdef::kFieldName], paramdef::kMaxNameLength);
    const std::string name(reinterpret_cast<const char*>(&def[paramdef::kFieldName + 1]), nameLength);
    const std::uint8_t type = def[paramdef::kDataType];
    const TFieldType fieldType = EngineTypeToFieldType(type, def[paramdef::kSubType]);
    const std::uint16_t size = ParamGetU16(&def[paramdef::kDataSize]);
    const std::uint8_t* at = buffer + ParamGetU16(&def[paramdef::kOffset]);
    TKDBParam& p = CreateParam(fieldType, name);
    // A zero byte means NULL here, whereas ReadBinaryData uses a nonzero flag for it.
    if (at[0] == 0) {
      p.Clear();
      continue;
    }
    const std::uint8_t* v = at + 1;
    switch (type) {
      case 3: {
        const std::uint32_t length = GetU32(v);
        const std::uint32_t ref = GetU32(v + 4);
        std::string value;
        // An index outside the list, or no list at all, gives an empty text instead of an error. A
        // string that was packed as a memo because of its length arrives here and comes back as
        // ftMemo.
        if (blobRefs && ref < blobRefs->size()) value = (*blobRefs)[ref].substr(0, length);
        p.SetValue(TKDBVariant::String(value));
        break;
      }
      case 9: case 15:
        p.SetValue(TKDBVariant::Bytes(std::string(reinterpret_cast<const char*>(v), size)));
        break;
      default:
        p.SetData(v, size);
        // The setters inside SetData put in types of their own, for example ftString for a GUID,
        // so the type from the definition is restored. Autoincrement values become plain integers.
        p.FDataType = fieldType == ftAutoInc ? ftInteger : fieldType;
        break;
    }
  }
}

void TKDBParams::ReadBinaryData(const std::uint8_t* data, std::size_t size) {
  Clear();
  std::size_t at = 0;
  auto need = [&](std::size_t n) {
    // Comparing what is left with n avoids the wrap-around that at + n could suffer with a huge
    // length. Each read below is preceded by such a check.
    if (size - at < n || at > size) Error("Invalid parameter data");
  };
  need(4);
  // The data starts with a 4-byte count. Each parameter then has a 4-byte name length, the name
  // and a type byte; unless the type is unknown, a 4-byte value size and the value follow, and two
  // flag bytes close the entry. A count of zero or less leaves the list empty.
  const std::int32_t count = static_cast<std::int32_t>(GetU32(data + at));
  at += 4;
  for (std::int32_t i = 0; i < count; ++i) {
    need(4);
    const std::uint32_t nameLength = GetU32(data + at);
    at += 4;
    need(nameLength);
    const std::string name(reinterpret_cast<const char*>(data + at), nameLength);
    at += nameLength;
    need(1);
    const TFieldType type = static_cast<TFieldType>(data[at++]);
    TKDBParam& p = CreateParam(type, name);
    if (type != ftUnknown) {
      need(4);
      const std::uint32_t valueSize = GetU32(data + at);
      at += 4;
      need(valueSize);
      const std::uint8_t* v = data + at;
      at += valueSize;
      if (type >= ftBlob && type <= ftTypedBinary) {
        p.SetValue(TKDBVariant::String(std::string(reinterpret_cast<const char*>(v), valueSize)));
        p.FDataType = type;
      } else if (type == ftBytes || type == ftVarBytes) {
        p.SetValue(TKDBVariant::Bytes(std::string(reinterpret_cast<const char*>(v), valueSize)));
      } else if (valueSize > 0) {
        std::vector<std::uint8_t> copy(v, v + valueSize);
        // SetData reads the full width of the type whatever the stored size, and BCD with 34 bytes
        // is the widest. The zero padding keeps a shorter value from being read past its end: 2
        // bytes grow to 35.
        copy.resize(std::max<std::size_t>(valueSize, 34) + 1, 0);
        p.SetData(copy.data(), valueSize);
        p.FDataType = type;
      }
    }
    need(2);
    // The flags follow the value and have to be applied after it, since SetValue changes both
    // states. Clear leaves the bound flag alone, so the stored one goes in last.
    if (data[at++] != 0) p.Clear();
    p.FBound = data[at++] != 0;
  }
}

// ---------------------------------------------------------------------------
// Engine forms of dates, times and BCD values.

std::int32_t DateTimeToEngineDate(double dateTime) { return DateTimeToStoredDate(dateTime); }
std::int32_t DateTimeToEngineTime(double dateTime) { return DateTimeToStoredTime(dateTime); }
double DateTimeToEngineTimeStamp(double dateTime) { return DateTimeToStoredTimestamp(dateTime); }
double EngineDateToDateTime(std::int32_t days) { return StoredDateToDateTime(days); }
double EngineTimeToDateTime(std::int32_t milliseconds) { return StoredTimeToDateTime(milliseconds); }
double EngineTimeStampToDateTime(double milliseconds) { return StoredTimestampToDateTime(milliseconds); }

void CurrencyUnitsToEngineBCD(std::int64_t units, std::uint8_t* out) {
  const TBcd bcd = CurrencyToBCD(4, Currency::FromRaw(units));
  // The structure is copied byte for byte, so out must have room for a whole TBcd;
  // GetEngineDataSize reserves 34 bytes for it.
  std::memcpy(out, &bcd, sizeof bcd);
}

std::int64_t EngineBCDToCurrencyUnits(const std::uint8_t* bytes) {
  TBcd bcd;
  // Copied into a local first because the value can lie at any offset in the packed buffer and
  // need not be aligned for a TBcd.
  std::memcpy(&bcd, bytes, sizeof bcd);
  return BCDToCurrency(bcd).Raw();
}

bool ParseEngineDateTimeText(const std::string& text, double& dateTime) {
  // Tries the full date and time first, then a date, then a time. When none fits, the result is
  // false and dateTime is left unchanged.
  if (IsValidSQLDateTime(text)) {
    dateTime = SQLTextToDateTime(text);
    return true;
  }
  if (IsValidSQLDate(text)) {
    dateTime = SQLTextToDate(text);
    return true;
  }
  if (IsValidSQLTime(text)) {
    dateTime = SQLTextToTime(text);
    return true;
  }
  return false;
}

std::string FormatEngineDateTimeText(double dateTime) {
  // A whole number has no time of day, so only the date is written: 45000.0 gives a date, 45000.5
  // a date with noon. A timestamp at exactly midnight therefore also appears without its time.
  if (dateTime == static_cast<double>(static_cast<std::int64_t>(dateTime))) return DateToSQLText(dateTime);
  return DateTimeToSQLText(dateTime, true);
}

}  // namespace kdb
