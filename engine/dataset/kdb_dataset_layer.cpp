// The generic dataset layer: states, the active record, fields and their
// conversions, data sources, data links and the dataset events.

#include "engine/dataset/kdb_dataset_layer.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <cmath>
#include <cstring>

#include "engine/dataset/kdb_text.h"
#include "engine/lib/kdb_datetime.h"
#include "engine/storage/kdb_data_types.h"

namespace kdb {

namespace {

// Sizes are compared first because std::equal takes its length from a alone. The casts to unsigned
// char matter: toupper is undefined for negative char values.
bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// Splits at semicolons, trims outer blanks and drops empty pieces: " Name ;Zip Code;;" gives
// "Name" and "Zip Code".
std::vector<std::string> SplitNames(const std::string& names) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    size_t b = cur.find_first_not_of(' '), e = cur.find_last_not_of(' ');
    if (b != std::string::npos) out.push_back(cur.substr(b, e - b + 1));
    cur.clear();
  };
  for (char c : names) {
    if (c == ';') flush();
    else cur += c;
  }
  // The last name has no semicolon after it, so it is flushed here.
  flush();
  return out;
}

// Replaces the first %s and no other. A pattern without one comes back unchanged, and a %s inside
// the argument is left as text.
std::string Format1(const std::string& pattern, const std::string& arg) {
  std::string out = pattern;
  size_t p = out.find("%s");
  if (p != std::string::npos) out.replace(p, 2, arg);
  return out;
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. The result of llround is unspecified
// outside 64 bits, so an arbitrary double needs a range check before it comes here.
std::int64_t RoundHalfAway(double d) { return static_cast<std::int64_t>(std::llround(d)); }

// A value that the field's type cannot hold is refused, never wrapped, cut or
// stored as infinity or not-a-number: the same refusal the SQL layer gives a
// value that does not fit its column.
[[noreturn]] void RangeError(const TField& f, const std::string& value, const std::string& lo,
                             const std::string& hi) {
  throw EConvertError(value + " is not a valid value for field '" + f.DisplayName() + "'. The allowed range is " +
                      lo + " to " + hi);
}

// Checks against the limits of the field's type: 40000 is refused for ftSmallint but passes for
// ftWord. Types without a case, ftLargeint among them, accept the whole 64 bits.
void CheckIntegerRange(const TField& f, std::int64_t v) {
  std::int64_t lo = INT64_MIN, hi = INT64_MAX;
  switch (f.DataType()) {
    case ftSmallint: lo = INT16_MIN; hi = INT16_MAX; break;
    case ftWord: lo = 0; hi = UINT16_MAX; break;
    case ftInteger: case ftAutoInc: lo = INT32_MIN; hi = INT32_MAX; break;
    default: return;
  }
  if (v < lo || v > hi) RangeError(f, std::to_string(v), std::to_string(lo), std::to_string(hi));
}

// A float that is a number at all and, for the integral types, one whose
// rounded value fits 64 bits (the narrower types are checked after rounding).
void CheckFloat(const TField& f, double v) {
  if (!std::isfinite(v)) RangeError(f, FloatToText(v), FloatToText(-1.7976931348623157e308), FloatToText(1.7976931348623157e308));
  const bool integral = f.DataType() == ftSmallint || f.DataType() == ftWord || f.DataType() == ftInteger ||
                        f.DataType() == ftAutoInc || f.DataType() == ftLargeint || f.DataType() == ftBoolean;
  // The upper bound is 2^63 as a double and is excluded, since INT64_MAX itself has no exact
  // double. Without this test the later rounding could leave the 64-bit range.
  if (integral && !(v >= -9.2233720368547758e18 && v < 9.2233720368547758e18))
    RangeError(f, FloatToText(v), std::to_string(INT64_MIN), std::to_string(INT64_MAX));
}

// Replaces the currency overflow by the field's own range message. RangeError does not return, so
// the catch needs no value.
Currency CurrencyForField(const TField& f, double v) {
  try {
    return Currency::FromDouble(v);
  } catch (const ECurrencyOverflow&) {
    RangeError(f, FloatToText(v), "-922337203685477.5808", "922337203685477.5807");
  }
}

// A MONEY value is a double: within the currency range it reads as currency
// (four decimals), beyond it as the float it is.
bool FitsCurrency(double v) { return std::isfinite(v) && std::fabs(v) < 922337203685477.0; }

}  // namespace

// Does not return: both paths throw, the first with the component's name in front of the message.
void DatabaseError(const std::string& message, const TComponent* component) {
  if (component != nullptr && !component->Name().empty())
    throw EDatabaseError(component->Name() + ": " + message);
  throw EDatabaseError(message);
}

bool IsBlobFieldType(TFieldType t) {
  return t == ftBlob || t == ftMemo || t == ftGraphic || t == ftFmtMemo || t == ftTypedBinary ||
         t == ftParadoxOle || t == ftDBaseOle || t == ftOraBlob || t == ftOraClob;
}

bool IsStringFieldType(TFieldType t) {
  return t == ftString || t == ftFixedChar || t == ftWideString || t == ftGuid;
}

// Gives the bytes a value takes in a buffer. Text has one byte beyond its characters: size 20
// makes 21 for ftString and 41 for ftWideString. Blob types count 8 bytes whatever their size, and
// an unknown type gives 0.
int FieldDataSize(TFieldType type, int size) {
  switch (type) {
    case ftString: case ftFixedChar: case ftGuid: return size + 1;
    case ftWideString: return 2 * size + 1;
    case ftSmallint: case ftWord: case ftBoolean: return 2;
    case ftInteger: case ftAutoInc: case ftDate: case ftTime: return 4;
    case ftFloat: case ftCurrency: case ftDateTime: case ftLargeint: return 8;
    case ftBCD: return kBCDDataSize;
    case ftBytes: case ftVarBytes: return size;
    default: return IsBlobFieldType(type) ? 8 : 0;
  }
}

// ---------------------------------------------------------------------------
// TField

TField::TField(TDataSet* dataSet, const std::string& fieldName, TFieldType dataType, int size,
               TFieldKind kind)
    : TComponent(dataSet), dataSet_(dataSet), dataType_(dataType), dataSize_(FieldDataSize(dataType, size)),
      blob_(IsBlobFieldType(dataType)), fieldName_(fieldName), size_(size), kind_(kind) {
  // The name is checked before the field joins the list, so a refused duplicate leaves no pointer
  // to a half-built field behind. FindField ignores case, so "ID" and "id" are duplicates.
  if (dataSet_ != nullptr) {
    if (dataSet_->FindField(fieldName) != nullptr)
      DatabaseError(Format1("Duplicate field name '%s'", fieldName), dataSet_);
    dataSet_->fields_.Add(this);
  }
}

TField::~TField() {
  SetDestroying();
  // Ends the free notification before the field goes, so the lookup dataset does not keep a
  // pointer to it.
  SetLookupDataSet(nullptr);
  if (dataSet_ != nullptr) dataSet_->fields_.Remove(this);
}

int TField::Index() const { return dataSet_ ? dataSet_->Fields().IndexOf(this) : -1; }

// Registers for the lookup dataset's removal, which Notification answers by clearing the pointer.
// The old registration is dropped before the new one is made.
void TField::SetLookupDataSet(TDataSet* v) {
  if (v == lookupDataSet_) return;
  if (lookupDataSet_ != nullptr) RemoveFreeNotification(lookupDataSet_);
  lookupDataSet_ = v;
  if (v != nullptr) FreeNotification(v);
}

void TField::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == lookupDataSet_) lookupDataSet_ = nullptr;
}

// Returns false for a null value. A null dest asks just that question and copies nothing, which is
// how IsNull uses it.
bool TField::GetData(std::uint8_t* dest) const {
  // While OnValidate runs, the field reads as the proposed value instead of the stored one. A null
  // buffer then stands for a proposed null.
  if (validating_) {
    if (validateBuffer_ == nullptr) return false;
    if (dest != nullptr) std::memcpy(dest, validateBuffer_, size_t(DataSize()));
    return true;
  }
  if (dataSet_ == nullptr) return false;
  return dataSet_->GetFieldData(*this, dest);
}

// Inline in the reads that ask them: a scan's every field value passes here.
// True where the value's place in a browsed record is known: `value` is then
// where it lies, or null for a null value. No copy buffer is needed.
__attribute__((always_inline)) inline bool TField::BrowsedValue(const std::uint8_t*& value) const {
  if (validating_ || dataSet_ == nullptr) return false;
  const TDataSet& ds = *dataSet_;
  // The shortcut holds for plain browsing. SetTempState changes state_ for old values, new values
  // and calculation, which sends those reads through GetFieldData instead.
  if (ds.state_ != dsBrowse) return false;
  // The place is looked up once for each layout number. Any new number from FieldLayoutChanged
  // makes the remembered place stale.
  if (placeLayout_ != ds.fieldLayout_) {
    place_ = ds.FieldPlace(*this);
    placeLayout_ = ds.fieldLayout_;
  }
  // A negative place means that the position is unknown; the caller then goes on to UnplacedValue.
  if (place_ < 0) return false;
  // With no record at hand the question still counts as answered: the value is null, and no
  // further read is tried.
  if (!ds.recordInBuffer_) {
    value = nullptr;
    return true;
  }
  // The byte at the place is a flag, zero for null, and the value follows it. With a place of 10,
  // the flag is byte 10 and the value starts at byte 11.
  const std::uint8_t* p = ds.activeBuffer_ + place_;
  value = p[0] == 0 ? nullptr : p + 1;
  return true;
}

// The value where BrowsedValue does not know its place.
const std::uint8_t* TField::UnplacedValue(TValueBuffer& copy) const {
  // During validation the record must not be read in place, as it does not supply the proposed
  // value; GetData below does.
  if (!validating_ && dataSet_ != nullptr) {
    bool isNull = false;
    std::size_t bytes = 0;
    // Read in place only where that is all a copy would hold.
    const std::uint8_t* p = dataSet_->FieldDataInPlace(*this, isNull, bytes);
    if (p != nullptr && bytes >= size_t(DataSize())) return isNull ? nullptr : p;
  }
  // Callers hand in an unzeroed buffer, so the cost of clearing it falls on this slower path
  // alone.
  copy.Zero();
  return GetData(copy.data()) ? copy.data() : nullptr;
}

// The pointer returned leads either into the dataset's record or into copy. Use it before the
// record moves and while copy still exists.
__attribute__((always_inline)) inline const std::uint8_t* TField::StoredValue(TValueBuffer& copy) const {
  const std::uint8_t* value = nullptr;
  return BrowsedValue(value) ? value : UnplacedValue(copy);
}

// A null source stores a null value; Clear relies on this.
void TField::SetData(const std::uint8_t* source) {
  if (dataSet_ == nullptr) DatabaseError(Format1("Field '%s' has no dataset", DisplayName()));
  dataSet_->SetFieldData(*this, source);
}

// Lets OnValidate see the proposed value through the ordinary reads of the field. An exception
// from the handler goes on to the caller.
void TField::Validate(const std::uint8_t* buffer) {
  if (!OnValidate) return;
  // Restoring in a destructor covers a throwing handler too. The former values are put back rather
  // than cleared, so a nested validation returns the outer one to its own buffer.
  struct TRestore {
    TField& f;
    bool was;
    const std::uint8_t* buffer;
    ~TRestore() {
      f.validating_ = was;
      f.validateBuffer_ = buffer;
    }
  } restore{*this, validating_, validateBuffer_};
  validating_ = true;
  validateBuffer_ = buffer;
  OnValidate(*this);
}

void TField::Change() {
  if (OnChange) OnChange(*this);
}

void TField::FocusControl() {
  // The field travels as an integer in the event's info; TDataLink::DataEvent casts it back to a
  // pointer.
  if (dataSet_ != nullptr) dataSet_->DataEvent(deFocusControl, reinterpret_cast<std::intptr_t>(this));
}

bool TField::IsNull() const { return !GetData(nullptr); }

void TField::Clear() {
  if (IsBlob()) {
    SetBlobNull();
    return;
  }
  SetData(nullptr);
}

void TField::SetBlobNull() { dataSet_->SetBlobData(*this, std::string(), true); }

// A null value reads as an empty string, so a caller that must tell the two apart has to ask
// IsNull.
std::string TField::AsString() const {
  if (IsBlob()) {
    if (IsNull()) return {};
    std::string raw = dataSet_->GetBlobData(*this);
    // Memo types are converted from the engine's text form; other blobs are returned byte for
    // byte.
    return dataType_ == ftMemo || dataType_ == ftFmtMemo ? FromEngineText(raw) : raw;
  }
  const std::uint8_t* p = nullptr;
  // Asked before a buffer is made, so a browsed value needs no copy.
  if (BrowsedValue(p)) return p == nullptr ? std::string() : StoredText(p);
  auto buf = UnzeroedBuffer();
  p = UnplacedValue(buf);
  return p == nullptr ? std::string() : StoredText(p);
}

std::string TField::StoredText(const std::uint8_t* p) const {
  switch (dataType_) {
    case ftString: case ftFixedChar: case ftGuid: case ftWideString: {
      const char* text = reinterpret_cast<const char*>(p);
      // The length is bounded by the field's data size, so text that fills its space without a
      // terminator is not read past its end.
      return FromEngineText(std::string_view(text, strnlen(text, size_t(DataSize()))));
    }
    case ftSmallint: return std::to_string(GetLEInt16(p));
    case ftWord: return std::to_string(GetLE16(p));
    case ftInteger: case ftAutoInc: return std::to_string(GetLEInt32(p));
    case ftLargeint: return std::to_string(GetLEInt64(p));
    case ftBoolean: return GetLE16(p) != 0 ? "True" : "False";
    case ftFloat: return FloatToText(GetLEDouble(p));
    case ftCurrency: {
      const double v = GetLEDouble(p);
      return FitsCurrency(v) ? CurrencyToText(Currency::FromDouble(v)) : FloatToText(v);
    }
    case ftBCD: {
      TBcd b;
      // Copied into a local because a value inside a record need not be aligned for TBcd.
      std::memcpy(&b, p, sizeof b);
      return CurrencyToText(BCDToCurrency(b));
    }
    // A time is a time even at midnight, and a date reads as its day even
    // when arithmetic moved it beyond the years 1 to 9999.
    case ftDate: return DayNumberToSQLText(GetLEInt32(p));
    case ftTime: return TimeToSQLText(EngineTimeToDateTime(GetLEInt32(p)), true);
    // The stored double counts milliseconds. Floor keeps the remainder from going negative: -1
    // gives day -1 with 86399999 ms left, while 176400000 gives day 2 with 3600000 ms, one hour.
    case ftDateTime: {
      const double ms = GetLEDouble(p);
      const double day = std::floor(ms / 86400000.0);  // the stored day number
      if (day >= 1 && day <= 3652059) return FormatEngineDateTimeText(EngineTimeStampToDateTime(ms));
      // Infinity and not-a-number cannot be cast to a whole day below, so these and extremely
      // distant days are shown as the bare number.
      if (!std::isfinite(day) || std::fabs(day) > 9e15) return FloatToText(ms);
      const double rest = ms - day * 86400000.0;
      // The time is added where it is not zero, so midnight on such a day reads as the day alone.
      return DayNumberToSQLText(std::int64_t(day)) +
             (rest != 0 ? " " + TimeToSQLText(EngineTimeToDateTime(std::int32_t(rest)), true) : std::string());
    }
    case ftBytes: case ftVarBytes: return std::string(reinterpret_cast<const char*>(p), size_t(DataSize()));
    default: return {};
  }
}

// Text is parsed according to the field's type and handed to the matching setter, which does the
// range checks and the storing.
void TField::SetAsString(const std::string& value) {
  if (IsBlob()) {
    dataSet_->SetBlobData(*this, dataType_ == ftMemo || dataType_ == ftFmtMemo ? ToEngineText(value) : value,
                          false);
    return;
  }
  if (IsStringFieldType(dataType_)) {
    std::string engine = ToEngineText(value);
    // The cut comes after the conversion, so size_ limits the bytes of engine text, not those of
    // the string passed in.
    if (engine.size() > size_t(size_)) engine.resize(size_t(size_));
    auto buf = Buffer();
    std::memcpy(buf.data(), engine.data(), engine.size());
    SetData(buf.data());
    return;
  }
  // For types other than text and blobs, an empty string means null. A text field has returned
  // above and stores the empty string as a value.
  if (value.empty()) {
    Clear();
    return;
  }
  switch (dataType_) {
    case ftSmallint: case ftWord: case ftInteger: case ftAutoInc: case ftLargeint:
      SetAsLargeInt(TextToInt64(value));
      return;
    case ftFloat: SetAsFloat(TextToFloat(value)); return;
    case ftCurrency: case ftBCD: SetAsCurrency(TextToCurrency(value)); return;
    case ftBoolean: SetAsBoolean(SQLTextToBoolean(value)); return;
    case ftDate: case ftTime: case ftDateTime: {
      double d = 0;
      if (!ParseEngineDateTimeText(value, d)) throw EConvertError("'" + value + "' is not a valid date and time");
      SetAsDateTime(d);
      return;
    }
    case ftBytes: case ftVarBytes: {
      auto buf = Buffer();
      // A longer value is cut to the field's size and a shorter one fills just the front of the
      // buffer.
      std::memcpy(buf.data(), value.data(), std::min(value.size(), size_t(DataSize())));
      SetData(buf.data());
      return;
    }
    default: DatabaseError(Format1("Field '%s' is of an unsupported type", DisplayName()), dataSet_);
  }
}

// Null reads as 0. Fractions are rounded half away from zero, so a stored 2.5 reads as 3, and text
// is parsed.
std::int64_t TField::AsLargeInt() const {
  if (IsBlob()) return IsNull() ? 0 : TextToInt64(AsString());
  auto buf = UnzeroedBuffer();
  const std::uint8_t* p = StoredValue(buf);
  if (p == nullptr) return 0;
  switch (dataType_) {
    case ftSmallint: return GetLEInt16(p);
    case ftWord: case ftBoolean: return GetLE16(p);
    case ftInteger: case ftAutoInc: case ftDate: case ftTime: return GetLEInt32(p);
    case ftLargeint: return GetLEInt64(p);
    case ftFloat: case ftCurrency: {
      const double d = GetLEDouble(p);
      // The double is checked before rounding, as a value beyond 64 bits has no defined result
      // there. The negated test also catches not-a-number.
      if (!(d >= -9.2233720368547758e18 && d < 9.2233720368547758e18))
        RangeError(*this, FloatToText(d), std::to_string(INT64_MIN), std::to_string(INT64_MAX));
      return RoundHalfAway(d);
    }
    case ftBCD: return RoundHalfAway(AsCurrency().ToDouble());
    case ftDateTime: return RoundHalfAway(AsDateTime());
    default: return TextToInt64(AsString());
  }
}

std::int32_t TField::AsInteger() const {
  // A value of 32 bits or fewer is read where it lies, with no widening and
  // range check on the way.
  switch (dataType_) {
    case ftSmallint: case ftWord: case ftBoolean: case ftInteger: case ftAutoInc: case ftDate: case ftTime: {
      // One reader serves both sources below. The sign matters: ftWord is read unsigned, so 65535
      // stays 65535 and does not become -1.
      const auto of = [this](const std::uint8_t* p) -> std::int32_t {
        if (p == nullptr) return 0;
        if (dataType_ == ftSmallint) return GetLEInt16(p);
        if (dataType_ == ftWord || dataType_ == ftBoolean) return GetLE16(p);
        return GetLEInt32(p);
      };
      const std::uint8_t* p = nullptr;
      if (BrowsedValue(p)) return of(p);
      auto buf = UnzeroedBuffer();
      return of(UnplacedValue(buf));
    }
    default: break;
  }
  const std::int64_t v = AsLargeInt();
  // The remaining types come through 64 bits and are refused if they do not fit 32, so the cast
  // below loses nothing.
  if (v < INT32_MIN || v > INT32_MAX) RangeError(*this, std::to_string(v), std::to_string(INT32_MIN), std::to_string(INT32_MAX));
  return static_cast<std::int32_t>(v);
}

// Null and blob fields give 0 without an error. For types that go on to another getter, the buffer
// here has merely answered the null question.
double TField::AsFloat() const {
  auto buf = Buffer();
  if (IsBlob() || !GetData(buf.data())) return 0;
  const std::uint8_t* p = buf.data();
  switch (dataType_) {
    case ftFloat: case ftCurrency: return GetLEDouble(p);
    case ftBCD: return AsCurrency().ToDouble();
    case ftDate: case ftTime: case ftDateTime: return AsDateTime();
    case ftString: case ftFixedChar: case ftGuid: case ftWideString: return TextToFloat(AsString());
    default: return double(AsLargeInt());
  }
}

Currency TField::AsCurrency() const {
  auto buf = Buffer();
  if (IsBlob() || !GetData(buf.data())) return Currency();
  const std::uint8_t* p = buf.data();
  switch (dataType_) {
    // A double outside the currency range raises the field's range error here, whereas Value hands
    // out an ftCurrency value of that kind as a double.
    case ftFloat: case ftCurrency: return CurrencyForField(*this, GetLEDouble(p));
    case ftBCD: {
      TBcd b;
      std::memcpy(&b, p, sizeof b);
      return BCDToCurrency(b);
    }
    case ftString: case ftFixedChar: case ftGuid: case ftWideString: return TextToCurrency(AsString());
    default: return Currency::FromInt(AsLargeInt());
  }
}

double TField::AsDateTime() const {
  auto buf = Buffer();
  if (IsBlob() || !GetData(buf.data())) return 0;
  const std::uint8_t* p = buf.data();
  switch (dataType_) {
    case ftDate: return EngineDateToDateTime(GetLEInt32(p));
    case ftTime: return EngineTimeToDateTime(GetLEInt32(p));
    case ftDateTime: return EngineTimeStampToDateTime(GetLEDouble(p));
    // A number in a float field is taken to be a date-time value already and is passed on
    // unconverted.
    case ftFloat: case ftCurrency: return GetLEDouble(p);
    case ftString: case ftFixedChar: case ftGuid: case ftWideString: {
      double d = 0;
      const std::string s = AsString();
      if (!ParseEngineDateTimeText(s, d)) throw EConvertError("'" + s + "' is not a valid date and time");
      return d;
    }
    default: return double(AsLargeInt());
  }
}

bool TField::AsBoolean() const {
  auto buf = Buffer();
  if (IsBlob() || !GetData(buf.data())) return false;
  switch (dataType_) {
    case ftBoolean: return GetLE16(buf.data()) != 0;
    case ftString: case ftFixedChar: case ftGuid: case ftWideString: return SQLTextToBoolean(AsString());
    // Compared as a float because AsLargeInt rounds: 0.25 is true here but would round to 0 and
    // read as false.
    case ftFloat: case ftCurrency: return AsFloat() != 0;
    default: return AsLargeInt() != 0;
  }
}

// Most numeric setters end here for the integral types, so this is where the range of the field's
// type is enforced.
void TField::SetAsLargeInt(std::int64_t v) {
  // This must precede the narrowing casts below, which would otherwise wrap: 65536 would become 0
  // in an ftWord field.
  CheckIntegerRange(*this, v);
  auto buf = Buffer();
  std::uint8_t* p = buf.data();
  switch (dataType_) {
    case ftSmallint: PutLEInt16(p, std::int16_t(v)); break;
    case ftWord: PutLE16(p, std::uint16_t(v)); break;
    case ftBoolean: PutLE16(p, v != 0 ? 1 : 0); break;
    case ftInteger: case ftAutoInc: PutLEInt32(p, std::int32_t(v)); break;
    case ftLargeint: PutLEInt64(p, v); break;
    case ftFloat: case ftCurrency: PutLEDouble(p, double(v)); break;
    // Cases that hand the value to another setter return at once, since that setter stores it.
    // Cases that break have filled the buffer for the SetData below.
    case ftBCD: SetAsCurrency(Currency::FromInt(v)); return;
    case ftDate: case ftTime: case ftDateTime: SetAsDateTime(double(v)); return;
    default: SetAsString(std::to_string(v)); return;
  }
  SetData(p);
}

void TField::SetAsInteger(std::int32_t value) { SetAsLargeInt(value); }

void TField::SetAsFloat(double v) {
  // Text fields skip the check because any double has a text form for them.
  if (!IsStringFieldType(dataType_)) CheckFloat(*this, v);
  auto buf = Buffer();
  std::uint8_t* p = buf.data();
  switch (dataType_) {
    case ftFloat: PutLEDouble(p, v); break;
    // Within the currency range the value passes through Currency, so the stored double has been
    // brought to four decimals; a larger one is stored as it came.
    case ftCurrency: PutLEDouble(p, FitsCurrency(v) ? Currency::FromDouble(v).ToDouble() : v); break;
    case ftBCD: SetAsCurrency(CurrencyForField(*this, v)); return;
    case ftDate: case ftTime: case ftDateTime: SetAsDateTime(v); return;
    case ftString: case ftFixedChar: case ftGuid: case ftWideString: SetAsString(FloatToText(v)); return;
    // Rounding comes first and the type's limits after it: 32767.6 becomes 32768, which
    // SetAsLargeInt refuses for ftSmallint.
    default: SetAsLargeInt(RoundHalfAway(v)); return;
  }
  SetData(p);
}

void TField::SetAsCurrency(Currency v) {
  auto buf = Buffer();
  std::uint8_t* p = buf.data();
  switch (dataType_) {
    case ftFloat: case ftCurrency: PutLEDouble(p, v.ToDouble()); break;
    case ftBCD: {
      TBcd b = CurrencyToBCD(4, v);
      std::memcpy(p, &b, sizeof b);
      break;
    }
    case ftString: case ftFixedChar: case ftGuid: case ftWideString: SetAsString(CurrencyToText(v)); return;
    default: SetAsLargeInt(RoundHalfAway(v.ToDouble())); return;
  }
  SetData(p);
}

void TField::SetAsDateTime(double v) {
  // Unlike SetAsFloat, this checks text fields as well, so infinity and not-a-number are refused
  // before any date is formed.
  CheckFloat(*this, v);
  auto buf = Buffer();
  std::uint8_t* p = buf.data();
  switch (dataType_) {
    case ftDate: PutLEInt32(p, DateTimeToEngineDate(v)); break;
    case ftTime: PutLEInt32(p, DateTimeToEngineTime(v)); break;
    case ftDateTime: PutLEDouble(p, DateTimeToEngineTimeStamp(v)); break;
    case ftString: case ftFixedChar: case ftGuid: case ftWideString:
      SetAsString(FormatEngineDateTimeText(v));
      return;
    // SetAsFloat sends the three date types back to this method, but they have cases above, so the
    // two cannot call each other without end.
    default: SetAsFloat(v); return;
  }
  SetData(p);
}

void TField::SetAsBoolean(bool v) {
  if (IsStringFieldType(dataType_)) {
    SetAsString(v ? "True" : "False");
    return;
  }
  // Goes through the integer setter, which stores 1 or 0 for ftBoolean and the same numbers in
  // numeric fields.
  SetAsLargeInt(v ? 1 : 0);
}

TKDBVariant TField::Value() const {
  if (IsNull()) return TKDBVariant::Null();
  switch (dataType_) {
    case ftSmallint: return TKDBVariant::SmallInt(std::int16_t(AsInteger()));
    case ftWord: return TKDBVariant::Word(std::uint16_t(AsInteger()));
    case ftInteger: case ftAutoInc: return TKDBVariant::Integer(AsInteger());
    case ftLargeint: return TKDBVariant::Int64(AsLargeInt());
    case ftBoolean: return TKDBVariant::Boolean(AsBoolean());
    case ftFloat: return TKDBVariant::Double(AsFloat());
    case ftCurrency:
      // The variant's kind depends on the value: an amount beyond the currency range comes out as
      // a double, since AsCurrency would throw for it.
      if (!FitsCurrency(AsFloat())) return TKDBVariant::Double(AsFloat());
      return TKDBVariant::CurrencyUnits(AsCurrency().Raw());
    case ftBCD: return TKDBVariant::CurrencyUnits(AsCurrency().Raw());
    case ftDate: case ftTime: case ftDateTime: return TKDBVariant::DateTime(AsDateTime());
    // These types carry raw bytes. Memo fields fall to the default and give a string, converted by
    // AsString.
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftTypedBinary:
      return TKDBVariant::Bytes(AsString());
    default: return TKDBVariant::String(AsString());
  }
}

// An empty or null variant clears the field. Otherwise the field's type picks the setter and the
// variant converts itself to what that setter takes.
void TField::SetValue(const TKDBVariant& value) {
  if (value.IsEmptyOrNull()) {
    Clear();
    return;
  }
  switch (dataType_) {
    case ftSmallint: case ftWord: case ftInteger: case ftAutoInc: case ftLargeint:
      // The variant's kind decides the route: text is parsed, floating kinds are rounded with
      // range checks by SetAsFloat, and the rest go in as 64-bit integers.
      if (value.kind() == TKDBVariant::vkString) SetAsString(value.ToString());
      else if (value.kind() == TKDBVariant::vkSingle || value.kind() == TKDBVariant::vkDouble ||
               value.kind() == TKDBVariant::vkDateTime)
        SetAsFloat(value.ToDouble());
      else SetAsLargeInt(value.ToInt64());
      return;
    case ftFloat: SetAsFloat(value.ToDouble()); return;
    case ftCurrency: case ftBCD: SetAsCurrency(Currency::FromRaw(value.ToCurrencyUnits())); return;
    case ftBoolean: SetAsBoolean(value.ToBoolean()); return;
    case ftDate: case ftTime: case ftDateTime: SetAsDateTime(value.ToDateTime()); return;
    default: SetAsString(value.ToString()); return;
  }
}

// The dataset takes on the given state for the length of the read, and the field's ordinary
// getters then deliver the old or new value.
TKDBVariant TField::ValueInState(TDataSetState state) const {
  return dataSet_->GetStateFieldValue(state, *this);
}

TKDBVariant TField::OldValue() const { return ValueInState(dsOldValue); }
TKDBVariant TField::NewValue() const { return ValueInState(dsNewValue); }
void TField::SetNewValue(const TKDBVariant& value) { dataSet_->SetStateFieldValue(dsNewValue, *this, value); }

// Copies by way of a variant, so the two fields may differ in type as long as the value converts.
// Null is carried over as null.
void TField::Assign(const TField& source) {
  if (source.IsNull()) Clear();
  else SetValue(source.Value());
}

// ---------------------------------------------------------------------------
// TFields

TField* TFields::FindField(const std::string& name) const {
  // Searches in list order and ignores case, so the cost grows with the number of fields. The
  // result is null when no name matches.
  for (TField* f : list_)
    if (SameText(f->FieldName(), name)) return f;
  return nullptr;
}

int TFields::IndexOf(const TField* field) const {
  auto it = std::find(list_.begin(), list_.end(), field);
  return it == list_.end() ? -1 : int(it - list_.begin());
}

// Erasing the tail that std::remove leaves also covers a field that is not in the list: then
// nothing is erased.
void TFields::Remove(TField* field) { list_.erase(std::remove(list_.begin(), list_.end(), field), list_.end()); }

// ---------------------------------------------------------------------------
// TDataSource

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
  SetDestroying();
  // Works on a copy because each call takes its link out of links_. SetDestroying has come first,
  // so OnStateChange stays silent during the teardown.
  for (TDataLink* link : std::vector<TDataLink*>(links_)) link->SetDataSource(nullptr);
  SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* value) {
  if (value == dataSet_) return;
  if (value != nullptr) {
    // Tested before anything changes, so a refused dataset leaves the present connection as it
    // was. A loop exists when a link's own dataset is the new one or one of its masters.
    for (TDataLink* link : links_)
      if (TDataSet* owner = link->OwnerDataSet(); owner != nullptr && (owner == value || value->IsLinkedTo(owner)))
        DatabaseError("Circular data links are not allowed", this);
  }
  // The two list calls also set dataSet_, so NotifyState below already sees the new dataset.
  if (dataSet_ != nullptr) dataSet_->RemoveDataSource(this);
  if (value != nullptr) value->AddDataSource(this);
  NotifyState();
}

void TDataSource::SetEnabled(bool value) {
  enabled_ = value;
  NotifyState();
}

void TDataSource::Edit() {
  // Acts in browse state alone; during an edit, an insert or a closed dataset the call does
  // nothing.
  if (autoEdit_ && dataSet_ != nullptr && state_ == dsBrowse) dataSet_->Edit();
}

// Climbs from this source's dataset to its master source, and so on, until the dataset is met or
// the chain ends. The guard stops the climb after 1000 steps, so a closed loop cannot hang it.
bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const {
  const TDataSource* source = this;
  for (int guard = 0; source != nullptr && guard < 1000; ++guard) {
    const TDataSet* ds = source->DataSet();
    if (ds == nullptr) return false;
    if (ds == dataSet) return true;
    source = ds->MasterDataSource();
  }
  return false;
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
}

void TDataSource::AddDataLink(TDataLink* link) {
  links_.push_back(link);
  // The link must know its source before UpdateState, which works out the active and editing flags
  // from it.
  link->dataSource_ = this;
  link->UpdateState();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
  link->dataSource_ = nullptr;
  link->UpdateState();
}

// The membership test runs just before each call and compares pointers without following them, so
// a link destroyed by an earlier listener is skipped, not called.
void TDataSource::NotifyDataLinks(TDataEvent event, std::intptr_t info) {
  // A link may leave (or a detail close) while hearing the event.
  for (TDataLink* link : std::vector<TDataLink*>(links_))
    if (std::find(links_.begin(), links_.end(), link) != links_.end()) link->DataEvent(event, info);
}

void TDataSource::DataEvent(TDataEvent event, std::intptr_t info) {
  // Handled ahead of the inactive test, because this is the event that brings the source out of
  // the inactive state.
  if (event == deUpdateState) {
    NotifyState();
    return;
  }
  if (state_ == dsInactive) return;
  NotifyDataLinks(event, info);
  switch (event) {
    case deFieldChange: case deRecordChange:
      // For a field change info holds the field; 0 means the whole record, and the handler gets a
      // null field.
      if (OnDataChange) OnDataChange(*this, reinterpret_cast<TField*>(info));
      break;
    case deDataSetChange: case deDataSetScroll: case deLayoutChange:
      if (OnDataChange) OnDataChange(*this, nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default: break;
  }
}

void TDataSource::NotifyState() {
  TDataSetState value = dsInactive;
  if (dataSet_ != nullptr && enabled_) value = dataSet_->State();
  // A dataset that is still opening counts as inactive, so links do not read it before its buffers
  // and first record are there.
  if (value == dsOpening) value = dsInactive;
  if (value == state_) return;
  const TDataSetState previous = state_;
  // Stored before anyone is told, since the links read State() while they handle the event.
  state_ = value;
  NotifyDataLinks(deUpdateState, 0);
  if (!Destroying() && OnStateChange) OnStateChange(*this);
  // Sent after the state event, which has made the links active; an inactive link would ignore a
  // layout change.
  if (previous == dsInactive) NotifyDataLinks(deLayoutChange, 0);
}

// ---------------------------------------------------------------------------
// TDataLink

TDataLink::~TDataLink() {
  if (dataSource_ != nullptr) dataSource_->RemoveDataLink(this);
}

void TDataLink::SetDataSource(TDataSource* value) {
  if (value == dataSource_) return;
  // Checked before the old source is left, so a refused source leaves the link where it was.
  if (value != nullptr && OwnerDataSet() != nullptr && value->IsLinkedTo(OwnerDataSet()))
    DatabaseError("Circular data links are not allowed");
  if (dataSource_ != nullptr) dataSource_->RemoveDataLink(this);
  if (value != nullptr) value->AddDataLink(this);
}

TDataSet* TDataLink::DataSet() const { return dataSource_ ? dataSource_->DataSet() : nullptr; }

void TDataLink::SetReadOnly(bool v) {
  readOnly_ = v;
  UpdateState();
}

// Asks the source to start an edit and reports whether this link is now editing. The flag is set
// on the way, when the dataset's state change reaches UpdateState.
bool TDataLink::Edit() {
  if (!readOnly_ && dataSource_ != nullptr) dataSource_->Edit();
  return editing_;
}

void TDataLink::UpdateRecord() {
  // While set, DataEvent does not pass on record changes, so the fields written by UpdateData do
  // not make the link reload itself halfway. It is cleared after a failure too.
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    updating_ = false;
    throw;
  }
  updating_ = false;
}

void TDataLink::UpdateState() {
  SetActive(dataSource_ != nullptr && dataSource_->State() != dsInactive);
  TDataSet* ds = DataSet();
  // Editing takes all of these: a source in an edit, insert or key-setting state, a link that is
  // not read-only, and a dataset that can be modified.
  SetEditing(dataSource_ != nullptr && (dataSource_->State() == dsEdit || dataSource_->State() == dsInsert ||
                                        dataSource_->State() == dsSetKey) &&
             !readOnly_ && ds != nullptr && ds->CanModify());
}

void TDataLink::SetActive(bool value) {
  // The virtual hook runs on a real change only, so repeated state events do not trigger it again.
  if (active_ == value) return;
  active_ = value;
  ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
  if (editing_ == value) return;
  editing_ = value;
  EditingChanged();
}

void TDataLink::DataEvent(TDataEvent event, std::intptr_t info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  // An inactive link hears nothing beyond the state event handled above.
  if (!active_) return;
  switch (event) {
    case deFieldChange: case deRecordChange:
      if (!updating_) RecordChanged(reinterpret_cast<TField*>(info));
      break;
    case deDataSetChange: DataSetChanged(); break;
    // Here info is a number, the signed count of records moved, as MoveBy sends it.
    case deDataSetScroll: DataSetScrolled(int(info)); break;
    case deLayoutChange: LayoutChanged(); break;
    case deUpdateRecord: UpdateRecord(); break;
    case deCheckBrowseMode: CheckBrowseMode(); break;
    case deFocusControl: FocusControl(reinterpret_cast<TField*>(info)); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// TMasterDataLink

void TMasterDataLink::SetFieldNames(const std::string& value) {
  fieldNames_ = value;
  // Run by hand to resolve the new names against the master and bring the detail into line with
  // them.
  ActiveChanged();
}

// Rebuilds the list of master fields and then tells the detail. A name the master does not have
// raises an error in GetFieldList.
void TMasterDataLink::ActiveChanged() {
  fields_.clear();
  if (Active() && DataSet() != nullptr) fields_ = DataSet()->GetFieldList(fieldNames_);
  // The list is renewed even when the detail is closed or being destroyed, but no event is fired
  // for such a detail.
  if (detail_ == nullptr || !detail_->Active() || detail_->Destroying()) return;
  if (Active() && !fields_.empty()) {
    if (OnMasterChange) OnMasterChange();
  } else if (OnMasterDisable) {
    OnMasterDisable();
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (detail_ != nullptr && detail_->Active()) detail_->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* field) {
  // While the master is setting a search key, its field values are not those of a record, so the
  // detail must not follow them.
  if (DataSource() == nullptr || DataSource()->State() == dsSetKey) return;
  if (detail_ == nullptr || !detail_->Active() || fields_.empty()) return;
  // A null field stands for the whole record and always counts; a single field counts if it is one
  // of the linking fields.
  if (field == nullptr || std::find(fields_.begin(), fields_.end(), field) != fields_.end())
    if (OnMasterChange) OnMasterChange();
}

// ---------------------------------------------------------------------------
// TDataSet

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}

TDataSet::~TDataSet() {
  // Derived datasets close themselves; the fields must go while the list
  // they sit in still exists.
  SetDestroying();
  for (TDataSource* s : std::vector<TDataSource*>(dataSources_)) s->SetDataSet(nullptr);
  DestroyComponents();
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError("Cannot perform this operation on a closed dataset", this);
}

void TDataSet::CheckInactive() const {
  // Looks at state_ itself, so a dataset in the middle of opening is refused as well.
  if (state_ != dsInactive) DatabaseError("Cannot perform this operation on an open dataset", this);
}

TField* TDataSet::FindField(const std::string& name) const { return fields_.FindField(name); }

TField& TDataSet::FieldByName(const std::string& name) const {
  TField* f = FindField(name);
  if (f == nullptr) DatabaseError(Format1("Field '%s' not found", name), this);
  return *f;
}

// Keeps the order of the names and throws at the first unknown one, so the list has a valid field
// for each name.
std::vector<TField*> TDataSet::GetFieldList(const std::string& names) const {
  std::vector<TField*> out;
  for (const std::string& n : SplitNames(names)) out.push_back(&FieldByName(n));
  return out;
}

TField* TDataSet::AddField(const std::string& name, TFieldType type, int size, TFieldKind kind) {
  CheckInactive();
  return new TField(this, name, type, size, kind);  // owned by this dataset
}

TKDBVariant TDataSet::FieldValues(const std::string& name) const { return FieldByName(name).Value(); }
void TDataSet::SetFieldValues(const std::string& name, const TKDBVariant& value) {
  FieldByName(name).SetValue(value);
}

void TDataSet::SetActive(bool value) {
  if (value == Active()) return;
  if (value) {
    Fire(BeforeOpen);
    // Set without an event, so no listener is told until the open has succeeded.
    state_ = dsOpening;
    try {
      OpenCursor();
      AllocateBuffers();
    } catch (...) {
      state_ = dsInactive;
      try {
        // Gives back what a partly finished open has taken. A second error is swallowed in favour
        // of the one that stopped the open.
        CloseCursor();
      } catch (...) {
      }
      throw;
    }
    // The listeners learn of the browse state before the first record is fetched; the
    // deDataSetChange after the fetch has them read it.
    SetState(dsBrowse);
    FetchFirst(true);
    DataEvent(deDataSetChange);
    Fire(AfterOpen);
    if (recordInBuffer_) DoAfterScroll();
  } else {
    if (!Destroying()) DoBeforeClose();
    // The state changes before the buffers are freed, so links turn inactive while the record they
    // may still touch exists.
    SetState(dsInactive);
    CloseCursor();
    if (!Destroying()) Fire(AfterClose);
  }
}

void TDataSet::DoBeforeClose() {
  Fire(BeforeClose);
  // Closing discards a pending edit or insert rather than posting it.
  if (state_ == dsEdit || state_ == dsInsert || state_ == dsSetKey) Cancel();
}

void TDataSet::OpenCursor() {
  bool hasData = false;
  for (TField* f : fields_)
    if (f->FieldKind() == fkData) hasData = true;
  // True when no data field has been defined beforehand; calculated and lookup fields alone do not
  // count. It has to be known before InternalOpen runs.
  defaultFields_ = !hasData;
  InternalOpen();
}

// Also used after an open that failed, so it must cope with buffers that were never allocated;
// FreeBuffers skips null ones.
void TDataSet::CloseCursor() {
  FreeBuffers();
  InternalClose();
}

void TDataSet::CreateFields() {
  for (const TFieldDefInfo& d : fieldDefs_) {
    TField* f = new TField(this, d.Name, d.DataType, d.Size, fkData);
    f->SetFieldNo(d.FieldNo);
    f->SetRequired(d.Required);
  }
}

void TDataSet::DestroyFields() {
  // Collected first, because each field removes itself from fields_ as it is deleted and would
  // upset a loop over that list.
  std::vector<TField*> data;
  for (TField* f : fields_)
    if (f->FieldKind() == fkData) data.push_back(f);
  for (TField* f : data) delete f;
}

void TDataSet::FieldLayoutChanged() {
  // Never repeats, so a field never takes another layout's answer for this
  // one's, whichever dataset it asked.
  static std::atomic<std::uint64_t> layouts{0};
  fieldLayout_ = ++layouts;
}

// Ties each data field to its definition by name, ignoring case, and lays the calculated fields
// out one after another in a space of their own.
void TDataSet::BindFields() {
  calcFieldsSize_ = 0;
  for (TField* f : fields_) {
    if (f->FieldKind() == fkData) {
      auto it = std::find_if(fieldDefs_.begin(), fieldDefs_.end(),
                             [&](const TFieldDefInfo& d) { return SameText(d.Name, f->FieldName()); });
      if (it == fieldDefs_.end()) DatabaseError(Format1("Field '%s' not found", f->DisplayName()), this);
      // The text types may stand in for one another; for all other types the field must match its
      // definition exactly.
      if (it->DataType != f->DataType() && !(IsStringFieldType(it->DataType) && IsStringFieldType(f->DataType())))
        DatabaseError("Type mismatch for field '" + f->DisplayName() + "'", this);
      f->SetFieldNo(it->FieldNo);
    } else if (f->Calculated() || f->FieldKind() == fkInternalCalc) {
      // Calculated fields get negative numbers from their index, so index 0 gives -1 and index 2
      // gives -3.
      f->SetFieldNo(-(f->Index() + 1));
      f->SetOffset(calcFieldsSize_);
      // Each field takes one byte beyond its data. An ftInteger followed by an ftString of size 10
      // gets offsets 0 and 5, and the total is 5 + 12 = 17.
      calcFieldsSize_ += f->DataSize() + 1;
    }
  }
}

void TDataSet::AllocateBuffers() {
  activeBuffer_ = AllocRecordBuffer();
  insertSaveBuffer_ = AllocRecordBuffer();
  calcBuffer_ = AllocRecordBuffer();
  tempBuffer_ = AllocRecordBuffer();
  recordInBuffer_ = false;
  cursorOnActive_ = false;
}

void TDataSet::FreeBuffers() {
  for (std::uint8_t** b : {&activeBuffer_, &insertSaveBuffer_, &calcBuffer_, &tempBuffer_})
    if (*b != nullptr) FreeRecordBuffer(*b);
  recordInBuffer_ = false;
}

void TDataSet::SetState(TDataSetState value) {
  if (state_ == value) return;
  state_ = value;
  // Every change of state clears the modified mark, so an edit starts out unmodified.
  modified_ = false;
  DataEvent(deUpdateState);
}

// Changes the state without an event and without touching modified_. Each call needs a
// RestoreState on every way out, exceptions included.
void TDataSet::SetTempState(TDataSetState value, TDataSetState& saved) {
  saved = state_;
  state_ = value;
}

void TDataSet::RestoreState(TDataSetState saved) { state_ = saved; }

void TDataSet::TellDataEvent(TDataEvent event, std::intptr_t info) {
  if (event == deFieldChange) {
    TField* field = reinterpret_cast<TField*>(info);
    // Only stored kinds mark the record as modified; writing a calculated or lookup field does
    // not.
    if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) modified_ = true;
    // Recalculation is skipped while one is running, since fields written by OnCalcFields report
    // changes too and would start it again.
    if (state_ != dsSetKey && calcFieldsSize_ > 0 && AutoCalcFields && !inCalcFields_ && activeBuffer_)
      GetCalcFields(activeBuffer_);
    field->Change();
  }
  // With controls disabled, events are dropped. A layout change alone is remembered, and
  // EnableControls sends it in place of the plain data change.
  if (disableCount_ == 0) {
    if (!dataSources_.empty()) NotifyDataSources(event, info);
  } else if (event == deLayoutChange) {
    pendingEvent_ = deLayoutChange;
  }
}

void TDataSet::NotifyDataSources(TDataEvent event, std::intptr_t info) {
  // A copy of the list, as a source may leave it when told.
  for (TDataSource* s : std::vector<TDataSource*>(dataSources_)) s->DataEvent(event, info);
}

void TDataSet::DisableControls() {
  // Calls nest, and the outermost one notes the state and sets the event to be sent at the end.
  if (disableCount_ == 0) {
    disableState_ = state_;
    pendingEvent_ = deDataSetChange;
  }
  ++disableCount_;
}

void TDataSet::EnableControls() {
  // A call without a matching DisableControls is ignored, so the count cannot go below zero.
  if (disableCount_ == 0) return;
  if (--disableCount_ > 0) return;
  if (disableState_ != state_) DataEvent(deUpdateState);
  // Sent if the dataset was open both when the controls were disabled and now; an open or close in
  // between is covered by the state event above.
  if (disableState_ != dsInactive && state_ != dsInactive) DataEvent(pendingEvent_);
}

void TDataSet::AddDataSource(TDataSource* source) {
  dataSources_.push_back(source);
  source->dataSet_ = this;
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), source), dataSources_.end());
  source->dataSet_ = nullptr;
}

bool TDataSet::IsLinkedTo(const TDataSet* other) const {
  const TDataSource* m = MasterDataSource();
  return m != nullptr && m->IsLinkedTo(other);
}

// ---- navigation ----

void TDataSet::FetchFirst(bool forward) {
  // InternalFirst leaves the cursor ahead of the first record, so gmNext reads that one; the other
  // end mirrors this with gmPrior.
  if (forward) InternalFirst();
  else InternalLast();
  const TGetResult r = GetRecord(activeBuffer_, forward ? gmNext : gmPrior, true);
  recordInBuffer_ = r == grOK;
  cursorOnActive_ = recordInBuffer_;
  if (forward) {
    // The mark of the end asked for is set in any case. In an empty dataset both marks end up
    // true.
    bof_ = true;
    eof_ = !recordInBuffer_;
  } else {
    eof_ = true;
    bof_ = !recordInBuffer_;
  }
}

void TDataSet::SetCursorToActive() {
  InternalSetToRecord(activeBuffer_);
  cursorOnActive_ = true;
}

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  FetchFirst(true);
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  FetchFirst(false);
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

// Moves one record and returns false, with the active record unchanged, when there is none in that
// direction.
bool TDataSet::FetchStep(bool forward) {
  if (!recordInBuffer_) return false;
  SyncCursor();
  // Read into the spare buffer so that a failed read cannot damage the active record. On success
  // the two pointers are swapped and nothing is copied.
  const TGetResult r = GetRecord(tempBuffer_, forward ? gmNext : gmPrior, true);
  if (r != grOK) {
    // The cursor stands past the end now; the active record stays shown.
    cursorOnActive_ = false;
    return false;
  }
  std::swap(activeBuffer_, tempBuffer_);
  cursorOnActive_ = true;
  return true;
}

// Returns the signed number of records really moved. A distance of 5 with three records ahead
// returns 3 and sets eof_; a distance of exactly 3 returns 3 and leaves eof_ false, as no step
// failed.
int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int moved = 0;
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = eof_ = false;
    DoBeforeScroll();
    // A move over several records reads them as one window.
    std::optional<TDataSetReadWindow> window;
    if (distance > 1 || distance < -1) window.emplace(*this);
    while (distance > 0) {
      if (!FetchStep(true)) {
        eof_ = true;
        break;
      }
      --distance;
      ++moved;
    }
    while (distance < 0) {
      if (!FetchStep(false)) {
        bof_ = true;
        break;
      }
      ++distance;
      --moved;
    }
    // The window is closed before listeners and handlers run, as they may use the dataset
    // themselves. If a step throws, the optional closes it.
    window.reset();
    if (moved != 0) DataEvent(deDataSetScroll, moved);
    DoAfterScroll();
  }
  return moved;
}

void TDataSet::Next() { MoveBy(1); }
void TDataSet::Prior() { MoveBy(-1); }

// The base class has no count or position to offer and answers -1.
int TDataSet::RecordCount() const { return -1; }
int TDataSet::RecNo() const { return -1; }
void TDataSet::SetRecNo(int value) { (void)value; }

// Fills the active buffer from the cursor's place. Unless exact is asked for, a record that is
// gone is replaced by the next one, or by the one before when there is no next.
void TDataSet::ResyncFromCursor(bool exact) {
  TGetResult r = GetRecord(activeBuffer_, gmCurrent, false);
  if (r != grOK && !exact) {
    r = GetRecord(activeBuffer_, gmNext, false);
    if (r != grOK) r = GetRecord(activeBuffer_, gmPrior, false);
  }
  recordInBuffer_ = r == grOK;
  cursorOnActive_ = recordInBuffer_;
  // Both marks are cleared when a record was found, even if it is the first or last; they are set
  // together when there is none.
  bof_ = eof_ = !recordInBuffer_;
}

// Reads into the spare buffer first, so a failure leaves the active record as it is.
bool TDataSet::FetchCurrentIntoActive() {
  if (GetRecord(tempBuffer_, gmCurrent, false) != grOK) return false;
  ActivateTempBuffer();
  return true;
}

void TDataSet::ActivateTempBuffer() {
  std::swap(activeBuffer_, tempBuffer_);
  recordInBuffer_ = true;
  cursorOnActive_ = true;
  bof_ = eof_ = false;
}

void TDataSet::Resync() {
  CheckActive();
  SyncCursor();
  ResyncFromCursor();
  DataEvent(deDataSetChange);
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  Fire(BeforeRefresh);
  SyncCursor();
  InternalRefresh();
  ResyncFromCursor();
  DataEvent(deDataSetChange);
  Fire(AfterRefresh);
}

// ---- bookmarks ----

TBookmark TDataSet::GetBookmark() const {
  // Gives an empty bookmark when there is no stored record to mark, for instance for a record
  // being inserted, which InitRecord flags as bfInserted.
  if (!Active() || !recordInBuffer_ || GetBookmarkFlag(activeBuffer_) != bfCurrent) return {};
  return GetBookmarkData(activeBuffer_);
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  // An empty bookmark, as GetBookmark returns without a record, is ignored before any event is
  // fired.
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  FetchCurrentIntoActive();
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark& bookmark) {
  (void)bookmark;
  return false;
}

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
  (void)a;
  (void)b;
  return 0;
}

// ---- changes ----

void TDataSet::CheckCanModify() const {
  if (!GetCanModify()) DatabaseError("Cannot modify a read-only dataset", this);
}

// Runs the operation until it succeeds or is given up. The error handler picks: daFail rethrows
// the error, daAbort throws EAbort, and any other action goes round again, so the operation must
// be repeatable.
void TDataSet::CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& errorEvent) {
  for (;;) {
    try {
      operation();
      return;
    } catch (EDatabaseError& e) {
      if (!errorEvent) throw;
      TDataAction action = daFail;
      errorEvent(*this, e, action);
      if (action == daFail) throw;
      if (action == daAbort) throw EAbort();
    }
  }
}

void TDataSet::InitRecord(std::uint8_t* buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::DoOnNewRecord() { Fire(OnNewRecord); }

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  CheckActive();
  if (!recordInBuffer_) {
    // An empty dataset has nothing to edit: the edit becomes an insert.
    Insert();
    return;
  }
  // Comes after the test for edit and insert, so a pending change of this dataset is not posted by
  // a second call of Edit.
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeEdit);
  CheckOperation(
      [this] {
        // Positioning is part of the operation, so a retry moves the cursor to the active record
        // again before it asks for the edit.
        SyncCursor();
        InternalEdit();
      },
      OnEditError);
  GetCalcFields(activeBuffer_);
  SetState(dsEdit);
  DataEvent(deRecordChange);
  Fire(AfterEdit);
}

void TDataSet::BeginInsertAppend(bool append) {
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeInsert);
  DoBeforeScroll();
  // The record shown is saved before the buffer is initialised for the new one. RestoreInsertSave
  // brings it back on Cancel or when OnNewRecord fails.
  std::memmove(insertSaveBuffer_, activeBuffer_, size_t(GetRecordSize()));
  savedRecordInBuffer_ = recordInBuffer_;
  savedCursorOnActive_ = cursorOnActive_;
  InitRecord(activeBuffer_);
  recordInBuffer_ = true;
  // The new record has no place in the table yet, so the cursor cannot be standing on it.
  cursorOnActive_ = false;
  if (append) {
    bof_ = false;
    eof_ = true;
  }
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // The old record goes back before the state changes, so listeners told of the browse state do
    // not see the half-made one.
    RestoreInsertSave();
    SetState(dsBrowse);
    DataEvent(deDataSetChange);
    throw;
  }
  // Values set by OnNewRecord do not count as changes, so LeaveForBrowse cancels an insert the
  // user never touched instead of posting it.
  modified_ = false;
  DataEvent(deDataSetChange);
  Fire(AfterInsert);
  DoAfterScroll();
}

void TDataSet::RestoreInsertSave() {
  std::memmove(activeBuffer_, insertSaveBuffer_, size_t(GetRecordSize()));
  recordInBuffer_ = savedRecordInBuffer_;
  // Marked as not in place whatever was saved, so the cursor is moved to the restored record
  // before it is used.
  cursorOnActive_ = false;
  bof_ = eof_ = !recordInBuffer_ ? true : false;
}

void TDataSet::Insert() {
  CheckActive();
  BeginInsertAppend(false);
}

void TDataSet::Append() {
  CheckActive();
  BeginInsertAppend(true);
}

void TDataSet::InternalPost() { CheckRequiredFields(); }

void TDataSet::CheckRequiredFields() {
  for (TField* f : fields_) {
    // Stops at the first empty required field. Read-only fields are passed over, since the user
    // could not fill them.
    if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->IsNull()) {
      // The focus moves before the throw, so the user ends up at the field the message names.
      f->FocusControl();
      DatabaseError(Format1("Field '%s' must have a value", f->DisplayName()), this);
    }
  }
}

void TDataSet::UpdateRecord() {
  if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey)
    DatabaseError("Dataset is not in edit or insert mode", this);
  // Asks the links to write what their controls hold into the fields; each write then reports a
  // field change.
  DataEvent(deUpdateRecord);
}

// Posts the pending edit or insert. If BeforePost or the operation throws, the state is still edit
// or insert, so the user can correct the record and post again.
void TDataSet::Post() {
  // Must come first: it brings in text still waiting in the controls, and it raises the error when
  // there is no edit.
  UpdateRecord();
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  Fire(BeforePost);
  CheckOperation([this] { InternalPost(); }, OnPostError);
  SetState(dsBrowse);
  ResyncFromCursor();
  DataEvent(deDataSetChange);
  Fire(AfterPost);
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  Fire(BeforeCancel);
  // Noted before InternalCancel, because the restoring below depends on it.
  const bool wasInsert = state_ == dsInsert;
  InternalCancel();
  if (wasInsert) RestoreInsertSave();
  SetState(dsBrowse);
  // With no record to return to, as after an insert into an empty dataset, there is no position to
  // read again.
  if (recordInBuffer_) {
    SyncCursor();
    ResyncFromCursor();
  }
  DataEvent(deDataSetChange);
  Fire(AfterCancel);
}

void TDataSet::DoBeforeDelete() { Fire(BeforeDelete); }

void TDataSet::Delete() {
  CheckActive();
  // A record being inserted is not stored yet, so deleting it amounts to cancelling.
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (!recordInBuffer_) DatabaseError("Cannot perform this operation on an empty dataset", this);
  CheckCanModify();
  DataEvent(deCheckBrowseMode);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation(
      [this] {
        // As in Edit, the positioning is repeated with each retry, so the delete acts on the
        // active record.
        SyncCursor();
        InternalDelete();
      },
      OnDeleteError);
  SetState(dsBrowse);
  cursorOnActive_ = true;  // the cursor stands where the record was
  ResyncFromCursor();
  DataEvent(deDataSetChange);
  Fire(AfterDelete);
  DoAfterScroll();
}

// Ends a pending edit so that another operation can start: a changed record is posted, an
// unchanged one cancelled. An error from Post goes to the caller and stops that operation.
void TDataSet::LeaveForBrowse() {
  CheckActive();
  DataEvent(deCheckBrowseMode);
  switch (state_) {
    case dsEdit: case dsInsert:
      // Has to run before modified_ is tested, since text still in a control marks the record as
      // modified only when it is written to its field.
      UpdateRecord();
      if (modified_) Post();
      else Cancel();
      break;
    case dsSetKey: Post(); break;
    default: break;
  }
}

void TDataSet::ClearFields() {
  if (state_ != dsEdit && state_ != dsInsert) DatabaseError("Dataset is not in edit or insert mode", this);
  // Resets the values in the active buffer alone; the edit or insert itself goes on.
  InternalInitRecord(activeBuffer_);
  ClearCalcFields(activeBuffer_);
  DataEvent(deDataSetChange);
}

// ---- calculated fields ----

void TDataSet::RunCalcFields(std::uint8_t* buffer) {
  TDataSetState saved;
  // Reads and writes of calculated fields need to know which buffer is being worked on, as it need
  // not be the active one.
  calcBufferInUse_ = buffer;
  // Besides marking the phase, this keeps BrowsedValue from answering out of the active buffer.
  // State and flag are put back after an exception too.
  SetTempState(dsCalcFields, saved);
  inCalcFields_ = true;
  try {
    CalculateFields(buffer);
  } catch (...) {
    inCalcFields_ = false;
    RestoreState(saved);
    throw;
  }
  inCalcFields_ = false;
  RestoreState(saved);
}

void TDataSet::CalculateFields(std::uint8_t* buffer) {
  // Cleared first, so a lookup that is skipped below leaves its field null rather than with the
  // previous record's value.
  ClearCalcFields(buffer);
  for (TField* f : fields_) {
    if (f->FieldKind() != fkLookup || f->LookupDataSet() == nullptr || !f->LookupDataSet()->Active()) continue;
    std::vector<TKDBVariant> keys;
    bool anyNull = false;
    for (TField* k : GetFieldList(f->KeyFields)) {
      keys.push_back(k->Value());
      anyNull = anyNull || keys.back().IsNull();
    }
    // A key with any null part is not looked up, nor is an empty key list.
    if (anyNull || keys.empty()) continue;
    f->SetValue(f->LookupDataSet()->Lookup(f->LookupKeyFields, keys, f->LookupResultField));
  }
  // Fired after the lookups, so the handler can use their results.
  Fire(OnCalcFields);
}

// Reads through the ordinary getters under a borrowed state and gives the state back even when a
// conversion throws.
TKDBVariant TDataSet::GetStateFieldValue(TDataSetState state, const TField& field) {
  TDataSetState saved;
  SetTempState(state, saved);
  try {
    TKDBVariant v = field.Value();
    RestoreState(saved);
    return v;
  } catch (...) {
    RestoreState(saved);
    throw;
  }
}

void TDataSet::SetStateFieldValue(TDataSetState state, TField& field, const TKDBVariant& value) {
  TDataSetState saved;
  SetTempState(state, saved);
  try {
    // The state is restored after a refused value as well; otherwise the dataset would be stuck in
    // the borrowed one.
    field.SetValue(value);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
}

// ---- find, locate and handlers ----

bool TDataSet::Locate(const std::string& keyFields, const std::vector<TKDBVariant>& keyValues,
                      TLocateOptions options) {
  (void)keyFields;
  (void)keyValues;
  (void)options;
  // The base class cannot search and reports that nothing was found.
  return false;
}

TKDBVariant TDataSet::Lookup(const std::string& keyFields, const std::vector<TKDBVariant>& keyValues,
                             const std::string& resultFields) {
  (void)keyFields;
  (void)keyValues;
  (void)resultFields;
  return TKDBVariant::Null();
}

bool TDataSet::FindRecord(bool restart, bool goForward) {
  (void)restart;
  (void)goForward;
  return false;
}

// Rethrows the exception being handled, so it must be called from within a catch block; elsewhere
// a bare throw ends the program.
void TDataSet::InternalHandleException() { throw; }

// ---------------------------------------------------------------------------
// Parameters and fields.

void AssignParamFromField(TKDBParam& param, const TField& field) {
  if (field.IsNull()) {
    // A null still gives the parameter its type. ftAutoInc becomes ftInteger, the same type its
    // values get below.
    param.SetDataType(field.DataType() == ftAutoInc ? ftInteger : field.DataType());
    param.Clear();
    return;
  }
  switch (field.DataType()) {
    case ftSmallint: param.SetAsSmallInt(std::int16_t(field.AsInteger())); break;
    case ftWord: param.SetAsWord(std::uint16_t(field.AsInteger())); break;
    case ftInteger: case ftAutoInc: param.SetAsInteger(field.AsInteger()); break;
    case ftLargeint: param.SetAsLargeInt(field.AsLargeInt()); break;
    case ftBoolean: param.SetAsBoolean(field.AsBoolean()); break;
    case ftFloat: param.SetAsFloat(field.AsFloat()); break;
    case ftCurrency: param.SetAsCurrency(field.AsCurrency().ToDouble()); break;
    case ftBCD: param.SetAsBCD(field.AsCurrency().ToDouble()); break;
    case ftDate: param.SetAsDate(field.AsDateTime()); break;
    case ftTime: param.SetAsTime(field.AsDateTime()); break;
    case ftDateTime: param.SetAsDateTime(field.AsDateTime()); break;
    case ftMemo: case ftFmtMemo: param.SetAsMemo(field.AsString()); break;
    case ftBlob: case ftGraphic: case ftTypedBinary: param.SetAsBlob(field.AsString()); break;
    default: param.SetAsString(field.AsString()); break;
  }
}

void AssignFieldFromParam(TField& field, const TKDBParam& param) {
  if (param.IsNull()) field.Clear();
  else field.SetValue(param.Value());
}

// Matches by name, ignoring case. A parameter with no field of its name keeps the value it had.
void AssignParamsFromFields(TKDBParams& params, const TDataSet& dataSet) {
  for (int i = 0; i < params.Count(); ++i)
    if (TField* f = dataSet.FindField(params[i].Name())) AssignParamFromField(params[i], *f);
}

}  // namespace kdb
