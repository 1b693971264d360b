// Shared vocabulary of the expression language: node kinds, operators and
// parse modifiers. The data type codes and the little-endian value helpers
// every expression unit reads and writes values with are the storage layer's
// (kdb_data_values.h).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/data/kdb_custom_functions.h"  // TKDBFunctionDefinition
#include "engine/storage/kdb_data_types.h"
#include "engine/storage/kdb_data_values.h"

namespace kdb {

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

}  // namespace kdb
