/*
 * Fills, checks, numbers and hashes table records held as raw bytes. A field's slot starts at its
 * Offset with one flag byte, zero for blank, followed by the stored value. Defaults and limits are
 * kept as text: TextToFieldValue turns a default into stored bytes, and CheckFieldBound weighs
 * stored bytes against a limit through the same text helpers. Definitions, counters and field
 * writes go through FHost. The identifier methods run in two passes, one to issue a number and
 * one, with increment set, to move the host's counter. FCalculatingFields, shared by the two
 * expression methods, keeps a field read from starting another calculation.
 */
#include "engine/cursor/kdb_record_buffer.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_datetime.h"
#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_numbers.h"
#include "engine/lib/kdb_os.h"
#include "engine/lib/kdb_strings.h"
#include "engine/cursor/kdb_sql_services.h"
#include "engine/storage/kdb_data_convert.h"

namespace kdb {

namespace {

// The reserved words of default and limit texts match in any letter case.
bool IsWord(const std::string& text, const char* word) {
  // The word has to be given in capitals, since only the text is folded, and only its ASCII
  // letters. Nothing is trimmed, so a text with a blank in front is no match.
  const size_t n = std::strlen(word);
  if (text.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

std::string StringFromText(const std::string& text) {
  return IsWord(text, "CURRENT_GUID") ? NewGUIDText() : text;
}

int32_t StoredDateFromText(const std::string& text) {
  // The clock is read on each call: a default of CURRENT_DATE gives the day the record is
  // initialised, a limit the day of the check.
  return DateTimeToStoredDate(IsWord(text, "CURRENT_DATE") ? Now() : SQLTextToDate(text));
}

int32_t StoredTimeFromText(const std::string& text) {
  return DateTimeToStoredTime(IsWord(text, "CURRENT_TIME") ? Now() : SQLTextToTime(text));
}

// "CURRENT_TIME" is the time now on the zero day (1899-12-30).
double StoredTimestampFromText(const std::string& text) {
  if (IsWord(text, "CURRENT_TIMESTAMP")) return DateTimeToStoredTimestamp(Now());
  // The date alone stands for the start of today, so as a minimum it accepts any moment of the
  // current day.
  if (IsWord(text, "CURRENT_DATE")) return DateTimeToStoredTimestamp(DateOf(Now()));
  if (IsWord(text, "CURRENT_TIME")) return DateTimeToStoredTimestamp(TimeOf(Now()));
  return DateTimeToStoredTimestamp(SQLTextToDateTime(text));
}

template <typename T>
int Compare(T a, T b) {
  // Comparing instead of subtracting keeps far-apart integers from overflowing.
  return a < b ? -1 : (b < a ? 1 : 0);
}

// The text of a string field's value: up to its zero, never past the field.
std::string FieldText(const uint8_t* data, size_t dataSize) {
  // A text that fills the field has no zero behind it; strnlen then stops at dataSize.
  const char* p = reinterpret_cast<const char*>(data);
  return std::string(p, strnlen(p, dataSize));
}

}  // namespace

// Returns false, with value untouched, for types that have no text form. Otherwise value holds the
// bytes that go behind the slot's flag byte, without the flag itself.
bool TextToFieldValue(const TKDBFieldDefinition& field, const std::string& text,
                      std::vector<uint8_t>& value) {
  // Every stored form gets at least its natural size, whatever DataSize says.
  auto sized = [&](size_t natural) {
    // The callers hand on only a pointer, without a length, so the buffer must cover the whole
    // field. Assigning also clears what an earlier field left: "abc" for a DataSize of 21 gives
    // three letters and 18 zeros.
    value.assign(std::max<size_t>(natural, field.DataSize), 0);
    return value.data();
  };
  switch (field.DataType) {
    case kdbString: {
      const std::string s = StringFromText(text);
      // The extra byte keeps the closing zero even when the text is longer than the field; the
      // text is not cut here.
      std::memcpy(sized(s.size() + 1), s.data(), s.size());
      return true;
    }
    case kdbDate: {
      const int32_t v = StoredDateFromText(text);
      PutLEInt32(sized(4), v);
      return true;
    }
    case kdbBoolean: {
      const bool v = SQLTextToBoolean(text);
      PutLE16(sized(2), v ? 1 : 0);
      return true;
    }
    case kdbSmallInt:
    case kdbInteger:
    case kdbWord: {
      // The integer cut to the field's bytes, as the field stores it.
      const int32_t v = TextToInt(text);
      uint8_t* p = sized(field.DataType == kdbInteger ? 4 : 2);
      if (field.DataType == kdbInteger)
        PutLEInt32(p, v);
      else
        PutLE16(p, uint16_t(v));
      return true;
    }
    case kdbFloat: {
      const double v = SQLTextToFloat(text);
      PutLEDouble(sized(8), v);
      return true;
    }
    case kdbBCD: {
      // The amount is scaled to the field's own decimals, then laid out as precision byte, sign
      // and places byte, and fraction, the order CheckFieldBound reads back.
      const TBcd b = CurrencyToBCD(field.DataDecimals, SQLTextToCurrency(text));
      uint8_t* p = sized(kBCDDataSize);
      p[0] = b.Precision;
      p[1] = b.SignSpecialPlaces;
      std::memcpy(p + 2, b.Fraction, sizeof b.Fraction);
      return true;
    }
    case kdbTime: {
      const int32_t v = StoredTimeFromText(text);
      PutLEInt32(sized(4), v);
      return true;
    }
    case kdbTimeStamp: {
      const double v = StoredTimestampFromText(text);
      PutLEDouble(sized(8), v);
      return true;
    }
    case kdbLargeInt: {
      const int64_t v = TextToInt64(text);
      PutLEInt64(sized(8), v);
      return true;
    }
    default:
      return false;  // BLOB, bytes and varbytes take no value from a text
  }
}

// ---- defaults ----------------------------------------------------------------

void TKDBRecordBuffers::ClearRecord(uint8_t* recordBuffer) const {
  std::memset(recordBuffer, 0, size_t(FHost.RecordSize()));
}

void TKDBRecordBuffers::InitRecord(uint8_t* recordBuffer) {
  // Zeroing makes each flag byte 0, so fields that get no default below start out blank.
  ClearRecord(recordBuffer);
  if (!FHost.HasDefaultValues()) return;
  std::vector<uint8_t> value;
  const int count = FHost.PhysicalFieldCount();
  for (int pos = 1; pos <= count; ++pos) {
    const TKDBFieldDefinition* field = FHost.PhysicalFieldDefinition(pos);
    // The loop runs over positions, while the write below goes by FieldNum; the two need not be
    // equal.
    if (!field || field->Default.empty() || field->DataType == kdbBlob) continue;
    if (TextToFieldValue(*field, field->Default, value))
      FHost.PutPhysicalFieldValue(field->FieldNum, recordBuffer, value.data());
  }
}

// ---- validity ----------------------------------------------------------------

void TKDBRecordBuffers::CheckRecordValidity(const uint8_t* recordBuffer) {
  const int count = FHost.PhysicalFieldCount();
  for (int pos = 1; pos <= count; ++pos) {
    const TKDBFieldDefinition* field = FHost.PhysicalFieldDefinition(pos);
    if (!field || (!field->Required && field->Minimum.empty() && field->Maximum.empty())) continue;
    const uint8_t* slot = recordBuffer + field->Offset;
    const bool blank = slot[0] == 0;
    auto raise = [&](uint16_t code) {
      RaiseEngineError(code, {.DatabaseName = FHost.ProperDatabaseName(),
                              .TableName = FHost.ProperTableName(),
                              .FieldName = field->FieldName});
    };
    // Coming before the limits, this reports a blank required string as missing even if the empty
    // text would also fall below its minimum.
    if (field->Required && blank) raise(kErrRequiredField);
    if (blank && field->DataType != kdbString) continue;  // blank values have no limits
    // A string is compared by its text; a blank one as the empty text.
    std::string text;
    const uint8_t* value = slot + 1;
    if (field->DataType == kdbString) {
      // A blank string stays in the limit checks as "", so a minimum of "A" refuses it even when
      // the field is not required.
      if (!blank) text = FieldText(value, field->DataSize);
      // The copy in text guarantees the closing zero that the string comparison relies on, and it
      // outlives both checks below.
      value = reinterpret_cast<const uint8_t*>(text.c_str());
    }
    if (!field->Minimum.empty() &&
        !CheckFieldBound(field->Minimum, kdbBoundMinimum, field->DataType, value))
      raise(kErrMinValue);
    if (!field->Maximum.empty() &&
        !CheckFieldBound(field->Maximum, kdbBoundMaximum, field->DataType, value))
      raise(kErrMaxValue);
  }
}

// Expects value behind the flag byte, in stored form; a string must be zero-terminated. Both
// limits are inclusive: 5 against a minimum of 5 gives order 0 and passes.
bool TKDBRecordBuffers::CheckFieldBound(const std::string& boundText, int kind, uint8_t dataType,
                                        const uint8_t* value) const {
  int order;  // the value against the bound
  switch (dataType) {
    case kdbString: {
      const std::string bound = StringFromText(boundText);
      order = LocaleCompareStr(FHost.LocaleID(), reinterpret_cast<const char*>(value),
                               bound.c_str(), false);
      break;
    }
    case kdbDate:
      order = Compare(GetLEInt32(value), StoredDateFromText(boundText));
      break;
    case kdbBoolean:
      // Bounds order TRUE before FALSE, as the tables' limits have always
      // been checked: a minimum of FALSE refuses TRUE and a maximum of TRUE
      // refuses FALSE; a minimum of TRUE or a maximum of FALSE refuses
      // nothing.
      order = Compare(GetLE16(value) == 0, !SQLTextToBoolean(boundText));
      break;
    case kdbSmallInt:
      // The limit keeps its full 32 bits, so a maximum of 40000 lets every stored value pass. The
      // explicit type is needed because the two arguments differ in width.
      order = Compare<int32_t>(GetLEInt16(value), TextToInt(boundText));
      break;
    case kdbInteger:
      order = Compare(GetLEInt32(value), TextToInt(boundText));
      break;
    case kdbWord:
      // The value is read unsigned, so 65535 ranks above 1. The cast gives the limit the same
      // 16-bit cut as a stored default and both arguments one type.
      order = Compare(GetLE16(value), uint16_t(TextToInt(boundText)));
      break;
    case kdbFloat:
      order = Compare(GetLEDouble(value), SQLTextToFloat(boundText));
      break;
    case kdbBCD: {
      // Rebuilt byte by byte from the stored layout, then compared as currency amounts, so
      // differing precision or places in the stored form do not matter.
      TBcd b;
      b.Precision = value[0];
      b.SignSpecialPlaces = value[1];
      std::memcpy(b.Fraction, value + 2, sizeof b.Fraction);
      order = Compare(BCDToCurrency(b), SQLTextToCurrency(boundText));
      break;
    }
    case kdbTime:
      order = Compare(GetLEInt32(value), StoredTimeFromText(boundText));
      break;
    case kdbTimeStamp:
      order = Compare(GetLEDouble(value), StoredTimestampFromText(boundText));
      break;
    case kdbLargeInt:
      order = Compare(GetLEInt64(value), TextToInt64(boundText));
      break;
    default:
      return true;  // no limits for this type
  }
  if (kind == kdbBoundMinimum) return order >= 0;
  if (kind == kdbBoundMaximum) return order <= 0;
  return true;
}

// ---- identifiers ---------------------------------------------------------------

void TKDBRecordBuffers::SetRecordID(uint8_t* recordBuffer, bool increment) {
  if (!increment) {
    if (!FHost.SuppressRecordIDs()) PutRecordID(recordBuffer, NextIdentifier(FHost.LastRecordID()));
    return;
  }
  // A counter at the top issued 1 next: the written ID takes its place.
  const int32_t id = GetRecordID(recordBuffer);
  const int32_t last = FHost.LastRecordID();
  // The counter normally only rises: with last 10, an ID of 7 changes nothing and 12 makes it 12.
  // At INT32_MAX no ID could be greater, so a different one, such as 1, is accepted.
  if (last == INT32_MAX ? id != last : id > last) FHost.SetLastRecordID(id);
}

// The same two passes as SetRecordID, applied to the auto-increment fields and their own counter.
void TKDBRecordBuffers::SetAutoIncFields(uint8_t* recordBuffer, bool increment) {
  const int count = FHost.PhysicalFieldCount();
  for (int pos = 1; pos <= count; ++pos) {
    const TKDBFieldDefinition* field = FHost.PhysicalFieldDefinition(pos);
    if (!field || field->DataType != kdbInteger || field->SubType != kdbSubAutoInc) continue;
    const uint8_t* slot = recordBuffer + field->Offset;
    if (!increment) {
      if (slot[0] != 0) continue;  // a value given by the caller stays
      uint8_t value[4];
      // The counter is read but not moved; that waits for the increment pass, which reads the
      // number back from the slot.
      PutLEInt32(value, NextIdentifier(FHost.LastAutoIncID()));
      FHost.PutPhysicalFieldValue(field->FieldNum, recordBuffer, value);
      continue;
    }
    const int32_t value = GetLEInt32(slot + 1);
    const int32_t last = FHost.LastAutoIncID();
    if (last == INT32_MAX ? value != last : value > last) FHost.SetLastAutoIncID(value);
    // Read back from the host, so the session gets the counter as it stands after the test above,
    // which may be higher than this record's value.
    FHost.SetSessionLastAutoInc(FHost.LastAutoIncID());
  }
}

// ---- hash ------------------------------------------------------------------------

TMD5Digest TKDBRecordBuffers::CalcRecordHash(const uint8_t* recordBuffer) {
  const int size = FHost.PhysicalRecordSize();
  // A record no longer than its header gives length 0 instead of a negative number turned into a
  // huge size_t.
  const size_t length = size > kRecordHeaderSize ? size_t(size - kRecordHeaderSize) : 0;
  // Without BLOB fields, and outside result sets, the bytes behind the header are hashed in one
  // piece, with no copy.
  if (FHost.BlobFieldCount() == 0 && !FHost.ResultSet())
    return CalcBufferDigest(recordBuffer + kRecordHeaderSize, length);
  return CalcFieldsHash(recordBuffer);
}

TMD5Digest TKDBRecordBuffers::CalcFieldsHash(const uint8_t* recordBuffer) {
  const int size = FHost.PhysicalRecordSize();
  // The length is that of the whole record, as in CalcRecordHash: skipped fields are not cut out
  // but count as zeros in the copy.
  const size_t length = size > kRecordHeaderSize ? size_t(size - kRecordHeaderSize) : 0;
  // Only the fields whose bytes say what the record holds: a BLOB field's
  // bytes change with every rewrite of its chain, and hidden fields are not
  // the user's data.
  FHashRecord.assign(size_t(std::max(size, kRecordHeaderSize)), 0);
  const int count = FHost.PhysicalFieldCount();
  for (int pos = 1; pos <= count; ++pos) {
    const TKDBFieldDefinition* field = FHost.PhysicalFieldDefinition(pos);
    if (!field || field->DataType == kdbBlob || field->Hidden) continue;
    // The extra 1 is the flag byte, so blank and zero hash differently: offset 30 with DataSize 4
    // covers bytes 30 to 34. The end is held to the buffer in case a definition reaches past the
    // record.
    const size_t end = std::min<size_t>(size_t(field->Offset) + field->DataSize + 1, FHashRecord.size());
    if (field->Offset < end)
      std::memcpy(&FHashRecord[field->Offset], recordBuffer + field->Offset, end - field->Offset);
  }
  return CalcBufferDigest(FHashRecord.data() + kRecordHeaderSize, length);
}

// ---- computed fields ------------------------------------------------------------

void TKDBRecordBuffers::CalcExpressionFields(uint8_t* recordBuffer) {
  // The flag is set while SupplyExpressionFieldValue reads a field; if that read leads back here,
  // returning at once breaks the circle.
  if (!FHost.HasExpressionFields() || FCalculatingFields) return;
  const TKDBFieldValueCallback fieldValue = [this, recordBuffer](uint16_t fieldNumber, std::vector<uint8_t>& value) {
    return SupplyExpressionFieldValue(recordBuffer, fieldNumber, value);
  };
  const int32_t localeID = FHost.LocaleID();
  std::vector<uint8_t> value;
  const int count = FHost.FieldCount();
  for (int pos = 1; pos <= count; ++pos) {
    const TKDBFieldDefinition* field = FHost.FieldDefinition(pos);
    // Computed fields are found in the host's own field list, whereas the values they ask for are
    // looked up among the physical fields.
    if (!field || !field->ExpressionField || !field->ExpressionTokens) continue;
    const TKDBExpressionResult result = EvaluateFieldExpression(
        *static_cast<TKDBExprToken*>(field->ExpressionTokens), recordBuffer, localeID, fieldValue);
    if (result.IsNull) {
      FHost.PutExpressionFieldValue(field->FieldNum, recordBuffer, nullptr);
      continue;
    }
    // The result in a buffer the field's write may read whole: the field's
    // size (a string zero-padded) and room for a conversion.
    const size_t resultSize = size_t(std::max(result.DataSize, 0));
    // At least one zero follows the result's last byte, and the conversion below can work in place
    // even when its output is longer than its input.
    value.assign(std::max<size_t>({resultSize + 1, field->DataSize, size_t(kConvertBufferSize)}), 0);
    if (resultSize) std::memcpy(value.data(), result.Data, resultSize);
    // Equal types need no conversion, and a BLOB on either side is passed on as it is.
    if (result.DataType != field->DataType && result.DataType != kdbBlob && field->DataType != kdbBlob) {
      ConvertDataValue(result.DataType, result.DataSize, result.DataDecimals, value.data(), field->DataDecimals,
                       field->DataSize, field->DataType);
      // A converted text may fill the field, so its last byte is forced to zero: with DataSize 21
      // that is index 20.
      if (field->DataType == kdbString && field->DataSize > 0)
        value[std::min<size_t>(field->DataSize - 1, value.size() - 1)] = 0;
    }
    FHost.PutExpressionFieldValue(field->FieldNum, recordBuffer, value.data());
  }
}

// Hands a field's stored bytes to the expression evaluator and returns false for blank. A blank
// field other than a BLOB still fills value, so the answer, not the size of value, tells whether
// there is one.
bool TKDBRecordBuffers::SupplyExpressionFieldValue(uint8_t* recordBuffer, uint16_t fieldNumber,
                                                   std::vector<uint8_t>& value) {
  value.clear();
  if (FCalculatingFields) return false;
  struct Guard {
    bool& flag;
    explicit Guard(bool& f) : flag(f) { flag = true; }
    // Clearing the flag in a destructor also covers an unknown field number or a failed BLOB read
    // that throws; a flag left set would switch off all later calculation.
    ~Guard() { flag = false; }
  } guard(FCalculatingFields);

  // The record header's pseudo fields are never blank.
  if (fieldNumber == kRecordIDFieldNum || fieldNumber == kRecordHashFieldNum) {
    const bool isID = fieldNumber == kRecordIDFieldNum;
    // The header keeps the record ID in bytes 5 to 8 and the hash in bytes 9 to 24.
    value.assign(recordBuffer + (isID ? 5 : 9), recordBuffer + (isID ? 9 : 25));
    return true;
  }
  const TKDBFieldDefinition& field = FieldByNumber(fieldNumber, true);
  const uint8_t* slot = recordBuffer + field.Offset;
  const bool blank = slot[0] == 0;
  const uint8_t* data = slot + 1;
  switch (field.DataType) {
    case kdbBlob:
      if (!blank) value = FHost.ReadBlobValue(field.FieldNum, recordBuffer);
      // A memo is text: its value ends with a zero, even when blank.
      if (field.SubType == kdbSubMemo) value.push_back(0);
      break;
    case kdbString: {
      const std::string text = FieldText(data, field.DataSize);
      value.assign(text.begin(), text.end());
      value.push_back(0);
      break;
    }
    default:
      value.assign(data, data + field.DataSize);
      break;
  }
  return !blank;
}

// ---- BLOB fields ------------------------------------------------------------------

const TKDBFieldDefinition& TKDBRecordBuffers::FieldByNumber(uint16_t fieldNum,
                                                            bool usePhysicalFields) const {
  // One lookup serves both lists; position and count must come from the same one, so both follow
  // usePhysicalFields.
  auto at = [&](int pos) {
    return usePhysicalFields ? FHost.PhysicalFieldDefinition(pos) : FHost.FieldDefinition(pos);
  };
  const int count = usePhysicalFields ? FHost.PhysicalFieldCount() : FHost.FieldCount();
  // Numbers are positions in a table's own list; search only when not.
  if (fieldNum >= 1 && fieldNum <= count) {
    // The number is compared even on this short way, as a list may hold another field, or none, at
    // that position.
    if (const TKDBFieldDefinition* field = at(fieldNum); field && field->FieldNum == fieldNum)
      return *field;
  }
  for (int pos = 1; pos <= count; ++pos) {
    if (const TKDBFieldDefinition* field = at(pos); field && field->FieldNum == fieldNum)
      return *field;
  }
  RaiseEngineError(kErrInvalidField, {.DatabaseName = FHost.ProperDatabaseName(),
                                      .TableName = FHost.ProperTableName(),
                                      .FieldName = std::to_string(fieldNum)});
}

int32_t TKDBRecordBuffers::GetBlobSignature(uint16_t fieldNum, const uint8_t* recordBuffer,
                                            bool usePhysicalFields) const {
  // The signature lies behind the flag byte and the first four data bytes, hence 5. The flag is
  // not looked at, so whether the field is blank is for the caller to test.
  return GetLEInt32(recordBuffer + FieldByNumber(fieldNum, usePhysicalFields).Offset + 5);
}

void TKDBRecordBuffers::PutBlobSignature(uint16_t fieldNum, uint8_t* recordBuffer,
                                         int32_t blobSignature, bool usePhysicalFields) const {
  PutLEInt32(recordBuffer + FieldByNumber(fieldNum, usePhysicalFields).Offset + 5, blobSignature);
}

void TKDBRecordBuffers::ResetBlobNull(uint16_t fieldNum, uint8_t* recordBuffer,
                                      bool usePhysicalFields) const {
  // Marks the field as not blank; the data bytes behind the flag stay as they are and have to be
  // set separately.
  recordBuffer[FieldByNumber(fieldNum, usePhysicalFields).Offset] = 1;
}

}  // namespace kdb
