// Shared vocabulary of the expression language: engine data type codes as the
// expression nodes carry them, node kinds, operators, parse modifiers and the
// little-endian value helpers every expression unit reads and writes values with.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/kdb_data_types.h"

namespace kdb {

// Engine data types and subtypes, under the names the expression units use;
// the values are the storage layer's own.
enum : uint8_t {
  kDataUnknown = 0,               // NULL literal, untyped parameter
  kDataString = kdbString,        // zero-terminated bytes, size counts the zero
  kDataDate = kdbDate,            // int32 day number, 1 Jan 0001 = 1
  kDataBlob = kdbBlob,            // BLOB (in expressions: the bytes themselves)
  kDataBoolean = kdbBoolean,      // int16, 0 or 1
  kDataSmallInt = kdbSmallInt,    // int16
  kDataInteger = kdbInteger,      // int32
  kDataFloat = kdbFloat,          // double
  kDataBCD = kdbBCD,              // 34-byte BCD record
  kDataBytes = kdbBytes,          // raw bytes
  kDataTime = kdbTime,            // int32 milliseconds since midnight
  kDataTimestamp = kdbTimeStamp,  // double: day * 86400000 + ms of day
  kDataWord = kdbWord,            // uint16
  kDataVarBytes = kdbVarBytes,    // raw bytes
  kDataLargeInt = kdbLargeInt,    // int64
};

enum : uint8_t {
  kSubNone = kdbSubNone,
  kSubMoney = kdbSubMoney,        // Float
  kSubMemo = kdbSubMemo,          // BLOB
  kSubGraphic = kdbSubGraphic,    // BLOB
  kSubAutoInc = kdbSubAutoInc,    // Integer
  kSubChar = kdbSubFixedChar,     // String, fixed length
  kSubWideChar = kdbSubWideChar,  // String
  kSubGuid = kdbSubGUID,          // String
};

// Day number of 30 December 1899 (the zero date-time).
constexpr int32_t kZeroDateDay = 693594;
// Longest value text the conversions produce, with its terminating zero.
constexpr int kConvertBufferSize = 513;
constexpr int kMaxStringFieldSize = 512;
constexpr int kBCDSize = 34;

enum TKDBExprTokenType : uint8_t {
  etNULL = 0, etUNARY, etBINARY, etCOMPARE, etEXTBINARY, etFIELD, etCONST, etTUPLE, etFUNC
};

enum TKDBExprOperator : uint8_t {
  eoNOTDEFINED, eoISBLANK, eoNOTBLANK, eoEQ, eoNE, eoGT, eoLT, eoGE, eoLE, eoNOT, eoAND, eoOR,
  eoTUPLE, eoFIELD, eoCONST, eoMINUS, eoPLUS, eoADD, eoSUB, eoMUL, eoDIV, eoSUM, eoRUNSUM,
  eoCOUNT, eoMIN, eoMAX, eoAVG, eoSTDDEV, eoLIKE, eoIN, eoSUBIN, eoUPPER, eoLOWER, eoBETWEEN,
  eoNOTBETWEEN, eoNOTLIKE, eoNOTIN, eoNOTSUBIN, eoSUBSTRING, eoREPLACE, eoPOS, eoOCCURS,
  eoTRIMLEADING, eoTRIMTRAILING, eoTRIMBOTH, eoLENGTH, eoLEFT, eoRIGHT, eoREPEAT, eoCONCAT,
  eoCAST, eoEXTRACTYEAR, eoEXTRACTMONTH, eoEXTRACTWEEK, eoEXTRACTDAY, eoEXTRACTDAYOFWEEK,
  eoEXTRACTDAYOFYEAR, eoEXTRACTHOUR, eoEXTRACTMINUTE, eoEXTRACTSECOND, eoEXTRACTMSECOND,
  eoMSECSYEARS, eoMSECSDAYS, eoMSECSHOURS, eoMSECSMINS, eoMSECSSECS, eoMSECSMSECS, eoIF,
  eoCOALESCE, eoIFNULL, eoABS, eoROUND, eoMOD, eoACOS, eoASIN, eoATAN, eoATAN2, eoCEILING,
  eoCOS, eoCOT, eoDEGREES, eoEXP, eoFLOOR, eoLOG, eoLOG10, eoPI, eoPOWER, eoRADIANS, eoRAND,
  eoSIGN, eoSIN, eoSQRT, eoTAN, eoTRUNCATE, eoTEXTSEARCH, eoTEXTOCCURS, eoLASTAUTOINC,
  eoIDENTCURRENT, eoCUSTOMFUNC, eoCURDATE, eoCURTIME, eoCURTIMESTAMP, eoCURGUID, eoSUBEXISTS,
  eoNOTSUBEXISTS, eoNULLIF, eoCASE, eoCASEOPTION, eoCASERESULT, eoLIST
};
static_assert(eoLIST == 109, "the operator list has 110 values");

enum TKDBOptimizeLevel : uint8_t { olNone = 0, olPartial = 1, olFull = 2 };

// Parse modifiers; a TKDBParseOptions value holds bit n for modifier n.
enum TKDBParseModifiers : uint8_t {
  pmAllowAggregates = 0, pmAllowAllFields, pmAllowExtPredicates, pmAllowParameters,
  pmAllowSubSelects, pmAllowTableQualifier
};
using TKDBParseOptions = uint8_t;
constexpr TKDBParseOptions ParseOpt(TKDBParseModifiers m) { return TKDBParseOptions(1u << m); }
constexpr bool HasOpt(TKDBParseOptions o, TKDBParseModifiers m) { return (o >> m) & 1u; }
constexpr TKDBParseOptions WithOpt(TKDBParseOptions o, TKDBParseModifiers m) { return TKDBParseOptions(o | ParseOpt(m)); }
constexpr TKDBParseOptions WithoutOpt(TKDBParseOptions o, TKDBParseModifiers m) { return TKDBParseOptions(o & ~ParseOpt(m)); }

// A registered custom SQL function as the parser, verifier and evaluator see it.
struct TKDBFunctionDefinition {
  std::string FunctionName;          // up to 128 characters
  uint8_t ResultType = 0;
  uint8_t ResultSubType = 0;
  std::vector<uint8_t> ParamTypes;   // data type per parameter, in order
  std::vector<uint8_t> ParamSubTypes;
  int ParamCount() const { return int(ParamTypes.size()); }
};

// Size a value of a type takes when no length is declared.
inline int DefaultDataTypeSize(uint8_t dataType, uint8_t subType) { return GetDataTypeSize(dataType, subType); }

// Little-endian access to stored values.
inline int16_t GetI16(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }
inline uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline int32_t GetI32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}
inline int64_t GetI64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return int64_t(v);
}
inline double GetF64(const uint8_t* p) {
  uint64_t v = uint64_t(GetI64(p));
  double d;
  std::memcpy(&d, &v, 8);
  return d;
}
inline void PutI16(uint8_t* p, int32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void PutI32(uint8_t* p, int64_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(uint64_t(v) >> (8 * i)); }
inline void PutI64(uint8_t* p, int64_t v) { for (int i = 0; i < 8; ++i) p[i] = uint8_t(uint64_t(v) >> (8 * i)); }
inline void PutF64(uint8_t* p, double d) {
  uint64_t v;
  std::memcpy(&v, &d, 8);
  PutI64(p, int64_t(v));
}

}  // namespace kdb
