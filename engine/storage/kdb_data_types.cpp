/*
 * Answers by type code how many bytes a value takes and whether a text can serve as a field's
 * default, minimum or maximum. The two size functions part ways on strings, BLOBs and bytes: one
 * has no length to go on, the other sizes the record slot. No state is kept.
 */
#include "engine/storage/kdb_data_types.h"

#include "engine/lib/kdb_datetime.h"
#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_numbers.h"

namespace kdb {

int GetDataTypeSize(int dataType, int subType) {
  switch (dataType) {
    case kdbString:
      if (subType == kdbSubWideChar) return 256;
      if (subType == kdbSubGUID) return 39;
      // Room for the longest text, 512 characters, and its zero byte.
      return 513;
    case kdbBlob:
    case kdbBytes:
    case kdbVarBytes: return 513;
    case kdbDate:
    case kdbInteger:
    case kdbTime: return 4;
    case kdbBoolean:
    case kdbSmallInt:
    case kdbWord: return 2;
    case kdbFloat:
    case kdbTimeStamp:
    case kdbLargeInt: return 8;
    case kdbBCD: return kBCDDataSize;
    default: return 0;
  }
}

int FieldDataSizeFor(int dataType, int subType, int length) {
  switch (dataType) {
    // Wide characters take two bytes each but the terminator just one: Length 10 gives 21 bytes,
    // against 11 for other strings.
    case kdbString: return subType == kdbSubWideChar ? 2 * length + 1 : length + 1;
    case kdbDate:
    case kdbInteger:
    case kdbTime: return 4;
    // The slot holds a BLOB's first block and signature, 4 + 4 bytes, whatever the declared
    // length.
    case kdbBlob:
    case kdbFloat:
    case kdbTimeStamp:
    case kdbLargeInt: return 8;
    case kdbBoolean:
    case kdbSmallInt:
    case kdbWord: return 2;
    case kdbBCD: return kBCDDataSize;
    default: return length;  // bytes, varbytes and types without a rule
  }
}

namespace {

bool Is(const std::string& text, const char* word) {
  return CompareNamesNoCase(text, word) == 0;
}

}  // namespace

bool IsValidFieldValue(const std::string& text, int dataType) {
  if (text.empty()) return true;
  switch (dataType) {
    case kdbString:
    case kdbBytes:
    case kdbVarBytes: return true;
    // Just the empty text, accepted above, passes for a BLOB.
    case kdbBlob: return false;
    case kdbDate: return Is(text, "CURRENT_DATE") || IsValidSQLDate(text);
    case kdbTime: return Is(text, "CURRENT_TIME") || IsValidSQLTime(text);
    case kdbTimeStamp:
      // A date or a time alone also passes for a timestamp.
      return Is(text, "CURRENT_TIMESTAMP") || Is(text, "CURRENT_DATE") ||
             Is(text, "CURRENT_TIME") || IsValidSQLDate(text) || IsValidSQLDateTime(text) ||
             IsValidSQLTime(text);
    case kdbBoolean: return IsValidBooleanText(text);
    case kdbSmallInt: return IsValidSmallInt(text);
    case kdbInteger: return IsValidInteger(text);
    case kdbWord: return IsValidWord(text);
    case kdbLargeInt: return IsValidLargeInt(text);
    case kdbFloat: return IsValidFloat(text);
    case kdbBCD: return IsValidCurrency(text);
    default: return true;
  }
}

}  // namespace kdb
