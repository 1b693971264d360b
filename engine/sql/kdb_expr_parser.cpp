/*
 * Turns the text of an SQL expression into a tree of TKDBExprToken nodes by recursive descent.
 * NextToken classifies the text at FPtr as one current token, and the grammar methods decide on
 * that token, consume what they use and leave the next one current for their caller.
 * ParseExpression1 to ParseExpression8 run from the loosest binding (OR) to the tightest
 * (constants, names, parentheses), and a parenthesis leads from the last back to the first. Node
 * text and position come from the token last marked by MarkSaveToken, so the mark must be set
 * before NewNode. A caller sets the text with SetExpression and reads the first token with
 * NextToken before parsing. The options passed down decide which constructs are accepted, and
 * errors are raised with the line and column.
 */
#include "engine/sql/kdb_expr_parser.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "engine/sql/kdb_expr_error.h"

namespace kdb {

namespace {

bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Bytes 128 to 254 count as letters, so names may hold national characters; byte 255 does not.
bool IsIdentStart(unsigned char c) { return IsLetter(c) || c == '_' || (c >= 128 && c <= 254); }
// Digits and "!", "$", "@" may follow in a name but not start it.
bool IsIdentChar(unsigned char c) {
  return IsIdentStart(c) || IsDigit(c) || c == '!' || c == '$' || c == '@';
}
// The end of the text reads as a zero byte, so it counts as a line end too: a "--" comment and an
// unclosed quote both stop there.
bool IsLineEnd(char c) { return c == '\0' || c == '\n' || c == '\r'; }

// Folds a to z and leaves bytes from 128 up alone, which is enough because the keys of both name
// tables are plain upper-case letters, digits and underscores.
std::string Upper(const std::string& s) {
  std::string r = s;
  for (auto& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return r;
}

// Strips spaces but not tabs; a text of spaces alone becomes empty.
std::string TrimBlanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

// How a built-in name is written after the name.
enum class Form {
  // Here e5 is what ParseExpression5 reads, so such an argument holds a comparison, AND or OR only
  // inside parentheses. "FOR/," means that either the keyword or a comma separates the arguments.
  Aggregate,     // "(" e5 ")", LIST may add "," e5
  One,           // "(" e5 ")"
  TwoFor,        // "(" e5 FOR/, e5 ")"
  TwoWith,       // "(" e5 WITH/, e5 ")"
  TwoIn,         // "(" e5 IN/, e5 ")"
  TwoTo,         // "(" e5 TO/, e5 ")"
  TwoComma,      // "(" e5 "," e5 ")"
  Substring, Replace, Cast, Trim, TrimBlank, Extract, RoundLike, Rand, OptionalParens,
  If, NullIf, Coalesce, TextSearch, OneE8, Case, True, False, Null
};

// One row of the built-in table. For TRIM and EXTRACT the operator is a placeholder that
// ParseBuiltIn replaces by the one for the keyword it reads.
struct BuiltIn {
  TKDBExprOperator op;
  Form form;
  // With 0, as for SUM, ABS or COALESCE, ParseBuiltIn leaves the node's type unset.
  uint8_t type;   // type set here (0 = none)
  // 0 beside a type keeps the size the node already has.
  int32_t size;
};

// Built once at the first call and shared afterwards. Keys must be upper case because the lookup
// folds the name first. An unquoted name found here is taken as the built-in, so a column called
// LEFT has to be written "LEFT" or [LEFT].
const std::unordered_map<std::string, BuiltIn>& BuiltIns() {
  static const std::unordered_map<std::string, BuiltIn> table = {
      {"SUM", {eoSUM, Form::Aggregate, 0, 0}},         {"RUNSUM", {eoRUNSUM, Form::Aggregate, 0, 0}},
      {"AVG", {eoAVG, Form::Aggregate, 0, 0}},         {"STDDEV", {eoSTDDEV, Form::Aggregate, 0, 0}},
      {"MIN", {eoMIN, Form::Aggregate, 0, 0}},         {"MAX", {eoMAX, Form::Aggregate, 0, 0}},
      {"COUNT", {eoCOUNT, Form::Aggregate, 0, 0}},     {"LIST", {eoLIST, Form::Aggregate, 0, 0}},
      {"LOWER", {eoLOWER, Form::One, kDataString, 0}}, {"LCASE", {eoLOWER, Form::One, kDataString, 0}},
      {"UPPER", {eoUPPER, Form::One, kDataString, 0}}, {"UCASE", {eoUPPER, Form::One, kDataString, 0}},
      {"LEFT", {eoLEFT, Form::TwoFor, kDataString, 0}}, {"RIGHT", {eoRIGHT, Form::TwoFor, kDataString, 0}},
      {"REPEAT", {eoREPEAT, Form::TwoFor, kDataString, 0}},
      {"CONCAT", {eoCONCAT, Form::TwoWith, kDataString, 0}},
      {"LENGTH", {eoLENGTH, Form::One, kDataInteger, 4}},
      {"SUBSTRING", {eoSUBSTRING, Form::Substring, kDataString, 0}},
      {"REPLACE", {eoREPLACE, Form::Replace, kDataString, 0}},
      {"POS", {eoPOS, Form::TwoIn, kDataInteger, 4}},  {"POSITION", {eoPOS, Form::TwoIn, kDataInteger, 4}},
      {"OCCURS", {eoOCCURS, Form::TwoIn, kDataInteger, 4}},
      {"CAST", {eoCAST, Form::Cast, 0, 0}},
      {"TRIM", {eoTRIMBOTH, Form::Trim, kDataString, 0}},
      {"LTRIM", {eoTRIMLEADING, Form::TrimBlank, kDataString, 0}},
      {"RTRIM", {eoTRIMTRAILING, Form::TrimBlank, kDataString, 0}},
      {"ALLTRIM", {eoTRIMBOTH, Form::TrimBlank, kDataString, 0}},
      {"EXTRACT", {eoEXTRACTYEAR, Form::Extract, kDataInteger, 4}},
      {"YEARSFROMMSECS", {eoMSECSYEARS, Form::One, kDataInteger, 4}},
      {"DAYSFROMMSECS", {eoMSECSDAYS, Form::One, kDataInteger, 4}},
      {"HOURSFROMMSECS", {eoMSECSHOURS, Form::One, kDataInteger, 4}},
      {"MINSFROMMSECS", {eoMSECSMINS, Form::One, kDataInteger, 4}},
      {"SECSFROMMSECS", {eoMSECSSECS, Form::One, kDataInteger, 4}},
      {"MSECSFROMMSECS", {eoMSECSMSECS, Form::One, kDataInteger, 4}},
      {"ABS", {eoABS, Form::One, 0, 0}},
      {"ROUND", {eoROUND, Form::RoundLike, 0, 0}},
      {"MOD", {eoMOD, Form::TwoComma, 0, 0}},
      {"ACOS", {eoACOS, Form::One, kDataFloat, 8}},    {"ASIN", {eoASIN, Form::One, kDataFloat, 8}},
      {"ATAN", {eoATAN, Form::One, kDataFloat, 8}},    {"COS", {eoCOS, Form::One, kDataFloat, 8}},
      {"COT", {eoCOT, Form::One, kDataFloat, 8}},      {"DEGREES", {eoDEGREES, Form::One, kDataFloat, 8}},
      {"EXP", {eoEXP, Form::One, kDataFloat, 8}},      {"LOG", {eoLOG, Form::One, kDataFloat, 8}},
      {"LOG10", {eoLOG10, Form::One, kDataFloat, 8}},  {"RADIANS", {eoRADIANS, Form::One, kDataFloat, 8}},
      {"SIN", {eoSIN, Form::One, kDataFloat, 8}},      {"SQRT", {eoSQRT, Form::One, kDataFloat, 8}},
      {"TAN", {eoTAN, Form::One, kDataFloat, 8}},
      {"ATAN2", {eoATAN2, Form::TwoComma, kDataFloat, 8}},
      {"CEILING", {eoCEILING, Form::One, kDataLargeInt, 8}}, {"CEIL", {eoCEILING, Form::One, kDataLargeInt, 8}},
      {"FLOOR", {eoFLOOR, Form::One, kDataLargeInt, 8}},
      {"SIGN", {eoSIGN, Form::One, kDataInteger, 4}},
      {"PI", {eoPI, Form::OptionalParens, kDataFloat, 8}},
      {"POWER", {eoPOWER, Form::TwoTo, kDataFloat, 8}},
      {"RAND", {eoRAND, Form::Rand, kDataFloat, 8}},
      {"TRUNCATE", {eoTRUNCATE, Form::RoundLike, 0, 0}}, {"TRUNC", {eoTRUNCATE, Form::RoundLike, 0, 0}},
      {"IF", {eoIF, Form::If, 0, 0}},                  {"IFNULL", {eoIFNULL, Form::If, 0, 0}},
      {"NULLIF", {eoNULLIF, Form::NullIf, 0, 0}},
      {"CASE", {eoCASE, Form::Case, 0, 0}},
      {"COALESCE", {eoCOALESCE, Form::Coalesce, 0, 0}},
      {"TEXTSEARCH", {eoTEXTSEARCH, Form::TextSearch, kDataBoolean, 2}},
      {"TEXTOCCURS", {eoTEXTOCCURS, Form::TextSearch, kDataWord, 2}},
      {"LASTAUTOINC", {eoLASTAUTOINC, Form::OneE8, kDataInteger, 4}},
      {"IDENT_CURRENT", {eoIDENTCURRENT, Form::OneE8, kDataInteger, 4}},
      {"CURRENT_DATE", {eoCURDATE, Form::OptionalParens, kDataDate, 4}},
      {"CURRENT_TIME", {eoCURTIME, Form::OptionalParens, kDataTime, 4}},
      {"CURRENT_TIMESTAMP", {eoCURTIMESTAMP, Form::OptionalParens, kDataTimestamp, 8}},
      {"CURRENT_GUID", {eoCURGUID, Form::OptionalParens, kDataString, 39}},
      {"TRUE", {eoNOTDEFINED, Form::True, kDataBoolean, 2}},
      {"FALSE", {eoNOTDEFINED, Form::False, kDataBoolean, 2}},
      {"NULL", {eoNOTDEFINED, Form::Null, 0, 0}},
  };
  return table;
}

// What a type name in CAST stands for; names that share a storage type, such as CHAR and VARCHAR,
// differ in the sub type.
struct DataTypeName {
  uint8_t type, subType;
  // None reads no parentheses, Required demands one value as in VARCHAR(20), and Optional reads
  // either nothing or two values as in DECIMAL(10,2).
  enum Size { None, Optional, Required } size;
};

// Keys are upper case, as ParseDataTypeExpression folds the name before it looks it up.
const std::unordered_map<std::string, DataTypeName>& DataTypeNames() {
  static const std::unordered_map<std::string, DataTypeName> table = {
      {"SMALLINT", {kDataSmallInt, 0, DataTypeName::None}},
      {"WORD", {kDataWord, 0, DataTypeName::None}},
      {"INTEGER", {kDataInteger, 0, DataTypeName::None}},
      {"INT", {kDataInteger, 0, DataTypeName::None}},
      {"LARGEINT", {kDataLargeInt, 0, DataTypeName::None}},
      {"AUTOINC", {kDataInteger, kSubAutoInc, DataTypeName::None}},
      {"DECIMAL", {kDataBCD, 0, DataTypeName::Optional}},
      {"NUMERIC", {kDataBCD, 0, DataTypeName::Optional}},
      {"FLOAT", {kDataFloat, 0, DataTypeName::Optional}},
      {"MONEY", {kDataFloat, kSubMoney, DataTypeName::None}},
      {"CHARACTER", {kDataString, kSubChar, DataTypeName::Required}},
      {"CHAR", {kDataString, kSubChar, DataTypeName::Required}},
      {"VARCHAR", {kDataString, 0, DataTypeName::Required}},
      {"WIDECHAR", {kDataString, kSubWideChar, DataTypeName::Required}},
      {"GUID", {kDataString, kSubGuid, DataTypeName::None}},
      {"BYTES", {kDataBytes, 0, DataTypeName::Required}},
      {"BINARY", {kDataBytes, 0, DataTypeName::Required}},
      {"VARBYTES", {kDataVarBytes, 0, DataTypeName::Required}},
      {"VARBINARY", {kDataVarBytes, 0, DataTypeName::Required}},
      {"DATE", {kDataDate, 0, DataTypeName::None}},
      {"TIME", {kDataTime, 0, DataTypeName::None}},
      {"TIMESTAMP", {kDataTimestamp, 0, DataTypeName::None}},
      {"BOOLEAN", {kDataBoolean, 0, DataTypeName::None}},
      {"BOOL", {kDataBoolean, 0, DataTypeName::None}},
      {"BIT", {kDataBoolean, 0, DataTypeName::None}},
      {"BLOB", {kDataBlob, 0, DataTypeName::None}},
      {"LONGVARBINARY", {kDataBlob, 0, DataTypeName::None}},
      {"LONGVARCHAR", {kDataBlob, kSubMemo, DataTypeName::None}},
      {"MEMO", {kDataBlob, kSubMemo, DataTypeName::None}},
      {"GRAPHIC", {kDataBlob, kSubGraphic, DataTypeName::None}},
  };
  return table;
}

}  // namespace

// ---------------------------------------------------------------- scanning

void TKDBExprParser::SetExpression(const std::string& text, int32_t lineOffset, int32_t columnOffset) {
  // The text is a zero-terminated copy: an embedded zero byte ends it.
  size_t z = text.find('\0');
  FExpression = z == std::string::npos ? text : text.substr(0, z);
  FPtr = FTokenPtr = FSaveTokenPtr = FStringPtr = FStatementPtr = FExpressionPtr = FLastPtr = 0;
  FLinePtr = FSaveLinePtr = 0;
  // 0 is also the code for the end of the text, so a parse started before the first NextToken
  // would see an empty expression.
  FToken = 0;
  // Positions are counted from the caller's offsets, so an expression cut out of a longer
  // statement can report its place in that statement.
  FCurLine = FCurSaveTokenLine = lineOffset;
  FColumnOffset = columnOffset;
}

// Steps over one character, taking "\r\n" as a single step so that it counts as one line and not
// two.
void TKDBExprParser::LineStep() {
  char c = At(FPtr);
  if (c == '\r' && At(FPtr + 1) == '\n')
    FPtr += 2;
  else
    FPtr += 1;
  if (c == '\r' || c == '\n') {
    ++FCurLine;
    // The caller's column offset holds for the first line alone; later lines start at column 1.
    FColumnOffset = 1;
    FLinePtr = FPtr;
  }
}

// Reads the next token and returns its code: 0 end, 1 plain name, 2 [name], 3 '...', 4 "...", 5
// #number, 6 whole number, 7 number with a point or exponent, otherwise the character itself.
// Characters 1 to 32 are skipped as blanks, so codes 1 to 7 cannot clash with a character.
uint8_t TKDBExprParser::NextToken() {
  // Keeps the end of the previous token, before any blanks or comments, so that text cut up to
  // FLastPtr leaves out the token about to be read.
  FLastPtr = FPtr;
  for (;;) {
    unsigned char c = static_cast<unsigned char>(At(FPtr));
    if (c >= 1 && c <= 32) {
      LineStep();
    } else if (c == '-' && At(FPtr + 1) == '-') {
      while (!IsLineEnd(At(FPtr))) ++FPtr;
    } else if (c == '/' && At(FPtr + 1) == '*') {
      // A comment never closed is reported where it opens.
      const size_t open = FPtr, openLinePtr = FLinePtr;
      // LineStep changes all of these while it looks for the end of the comment, so they are kept
      // for the error position.
      const int32_t openLine = FCurLine, openColumnOffset = FColumnOffset;
      FPtr += 2;
      for (;;) {
        char d = At(FPtr);
        if (d == '\0') {
          FTokenPtr = open;
          FLinePtr = openLinePtr;
          FCurLine = openLine;
          FColumnOffset = openColumnOffset;
          ExpectedTokenError('/');
        }
        if (d == '*' && At(FPtr + 1) == '/') {
          FPtr += 2;
          break;
        }
        // LineStep rather than a plain increment, so that line breaks inside the comment keep the
        // line count right.
        LineStep();
      }
    } else {
      break;
    }
  }
  FTokenPtr = FPtr;
  unsigned char c = static_cast<unsigned char>(At(FPtr));
  if (IsIdentStart(c)) {
    while (IsIdentChar(static_cast<unsigned char>(At(FPtr)))) ++FPtr;
    FToken = 1;
  } else if (c == '#') {
    ++FPtr;
    while (IsDigit(static_cast<unsigned char>(At(FPtr)))) ++FPtr;
    // A "#" without digits still gets this code; ParseExpression8 refuses it when it finds no
    // digits.
    FToken = 5;
  } else if (c == '\'' || c == '"' || c == '[') {
    const char close = c == '[' ? ']' : char(c);
    const uint8_t code = c == '[' ? 2 : c == '\'' ? 3 : 4;
    size_t p = FPtr + 1;
    for (;;) {
      char d = At(p);
      // A quoted text or name cannot run over a line end.
      if (IsLineEnd(d)) {
        // Reported text runs from the opening character up to, not including,
        // the last character before the line end.
        FPtr = p - 1;
        FToken = code;
        ExpectedTokenError(close);
      }
      if (d == close) {
        // A doubled quote stands for one quote inside the token, so 'it''s' is a single token.
        // Brackets have no such rule: the first "]" ends the name.
        if (c != '[' && At(p + 1) == close) {
          p += 2;
          continue;
        }
        ++p;
        break;
      }
      ++p;
    }
    FPtr = p;
    FStringPtr = p;
    FToken = code;
  } else if (IsDigit(c) || (c == '.' && IsDigit(static_cast<unsigned char>(At(FPtr + 1))))) {
    // A number. An "E" or "e" belongs to it only when a digit, or a sign and a
    // digit, follow; so a number written directly before a keyword (1ELSE,
    // 2END) still reads as the number and the keyword.
    bool seenPoint = c == '.';
    // 6 holds digits alone; a point or an exponent changes the code to 7, which makes ParseNumber
    // go straight to floating point.
    FToken = seenPoint ? 7 : 6;
    ++FPtr;
    for (;;) {
      unsigned char d = static_cast<unsigned char>(At(FPtr));
      if (IsDigit(d)) {
        ++FPtr;
      } else if (d == '.') {
        // A number that starts with a digit does take a second point, so 1.2.3 is one token, which
        // ParseNumber then refuses as a whole.
        if (seenPoint && FToken == 7 && c == '.') break;  // ".5." ends at the second point
        seenPoint = true;
        FToken = 7;
        ++FPtr;
      } else if (d == 'E' || d == 'e') {
        unsigned char n1 = static_cast<unsigned char>(At(FPtr + 1));
        unsigned char n2 = static_cast<unsigned char>(At(FPtr + 2));
        if (IsDigit(n1)) {
          // Moves to the first exponent digit, or past "E" to it when a sign stands between; the
          // loop then takes the digits.
          FPtr += 1;
        } else if ((n1 == '+' || n1 == '-') && IsDigit(n2)) {
          FPtr += 2;
        } else {
          break;
        }
        // An exponent makes the number a Float even when its value is whole, as in 1E5.
        FToken = 7;
      } else {
        break;
      }
    }
  } else if (c == 0) {
    // FPtr stays where it is, so further calls at the end keep returning 0.
    FToken = 0;
  } else {
    // Operators come one character at a time; ParseExpression4 joins "<" and "=", and
    // ParseExpression5 joins "|" and "|".
    ++FPtr;
    FToken = c;
  }
  return FToken;
}

// The token as written, quotes included.
std::string TKDBExprParser::TokenLiteralString() const {
  return FPtr > FTokenPtr ? FExpression.substr(FTokenPtr, FPtr - FTokenPtr) : std::string();
}

// Runs from the marked token to the end of the current one, so it grows as tokens are read after
// the mark: marked at NOT and read on to IN, it gives "NOT IN".
std::string TKDBExprParser::SaveTokenLiteralString() const {
  return FPtr > FSaveTokenPtr ? FExpression.substr(FSaveTokenPtr, FPtr - FSaveTokenPtr) : std::string();
}

// The token's value: the surrounding quotes or brackets are removed and doubled quotes folded, so
// 'it''s' gives it's. Inside '...' a doubled double quote is kept as two characters.
std::string TKDBExprParser::TokenAsString() const {
  std::string raw = TokenLiteralString();
  if ((FToken == 2 || FToken == 3 || FToken == 4) && raw.size() >= 2) raw = raw.substr(1, raw.size() - 2);
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    out += raw[i];
    bool dq = FToken != 3 && raw[i] == '"';
    bool sq = raw[i] == '\'';
    if ((dq || sq) && i + 1 < raw.size() && raw[i + 1] == raw[i]) ++i;
  }
  return out;
}

// Matches a keyword regardless of case, but an unquoted one only: "OR" in double quotes is a name
// and does not act as the operator.
bool TKDBExprParser::CheckTokenSymbol(const char* value) const {
  return FToken == 1 && SameNameNoCase(TokenAsString(), value);
}

bool TKDBExprParser::CheckTokenString(const char* value) const {
  return FToken == 3 && SameNameNoCase(TokenAsString(), value);
}

void TKDBExprParser::ErrorIfNotToken(uint8_t value) {
  if (!CheckToken(value)) ExpectedTokenError(char(value));
}

void TKDBExprParser::ErrorIfNotSymbol(const char* value) {
  if (!CheckTokenSymbol(value)) ExpectedExpressionError(value, false);
}

// Consumes the token only when it matches, so a caller can test for an optional sign and carry on
// with the same token otherwise.
bool TKDBExprParser::SkipToken(uint8_t value) {
  if (!CheckToken(value)) return false;
  NextToken();
  return true;
}

void TKDBExprParser::ErrorIfNotSkipToken(uint8_t value) {
  ErrorIfNotToken(value);
  NextToken();
}

// Remembers where the current token starts. Later nodes and "saved" errors take their text and
// position from here, so it must run while that token is still current, before NextToken or a
// nested parse moves on.
void TKDBExprParser::MarkSaveToken() {
  FSaveTokenPtr = FTokenPtr;
  FCurSaveTokenLine = FCurLine;
  FSaveLinePtr = FLinePtr;
}

// Ends at FLastPtr, so the token already read ahead is not part of the text.
std::string TKDBExprParser::StatementAsString() const {
  return FLastPtr > FStatementPtr ? FExpression.substr(FStatementPtr, FLastPtr - FStatementPtr) : std::string();
}

// Also stops before the token read ahead. Line breaks are taken out with nothing put in their
// place.
std::string TKDBExprParser::ExpressionAsString() const {
  std::string s = FLastPtr > FExpressionPtr ? FExpression.substr(FExpressionPtr, FLastPtr - FExpressionPtr) : std::string();
  std::string out;
  for (char c : s)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

// Makes a node with the text and position of the marked token and the object context now in force.
// The text reaches to the end of the current token, so the moment of the call decides how much of
// a multi-word operator it holds.
TKDBExprTokenPtr TKDBExprParser::GetNewExpToken() {
  auto t = std::make_unique<TKDBExprToken>();
  t->FTokenLiteral = SaveTokenLiteralString();
  t->FLine = FCurSaveTokenLine;
  t->FColumn = CurSaveTokenColumn();
  t->FSourceObject = FObjectContext;
  return t;
}

void TKDBExprParser::ExpectedTokenError(char expected) {
  std::string what(1, expected);
  std::string msg;
  // At a line end there is no found text to quote, so the message says what is missing instead.
  if (IsLineEnd(At(FTokenPtr)))
    msg = "Missing " + what + " in " + FErrorContext;
  else
    msg = "Expected " + what + " but instead found " + TokenLiteralString() + " in " + FErrorContext;
  RaiseExprError(FErrorCode, FErrorDBName, FErrorTableName, msg, FCurLine, CurColumn());
}

// With saved set, both the quoted text and the position come from the marked token; otherwise from
// the current one.
void TKDBExprParser::ExpectedExpressionError(const std::string& expected, bool saved) {
  std::string msg;
  if (FToken == 0)
    msg = "Missing " + expected + " in " + FErrorContext;
  else
    msg = "Expected " + expected + " but instead found " + (saved ? SaveTokenLiteralString() : TokenLiteralString()) +
          " in " + FErrorContext;
  RaiseExprError(FErrorCode, FErrorDBName, FErrorTableName, msg, saved ? FCurSaveTokenLine : FCurLine,
                 saved ? CurSaveTokenColumn() : CurColumn());
}

// Reports a construct that is well formed but not accepted here, such as one the options exclude
// or one beyond a size limit.
void TKDBExprParser::InvalidExpressionError(bool saved) {
  std::string text = saved ? SaveTokenLiteralString() : TokenLiteralString();
  std::string msg = "Invalid expression " + text + " found " + " in " + FErrorContext;
  RaiseExprError(FErrorCode, FErrorDBName, FErrorTableName, msg, saved ? FCurSaveTokenLine : FCurLine,
                 saved ? CurSaveTokenColumn() : CurColumn());
}

// ---------------------------------------------------------------- grammar

TKDBExprTokenPtr TKDBExprParser::NewNode(TKDBExprTokenType type, TKDBExprOperator op) {
  auto t = GetNewExpToken();
  t->FTokenType = type;
  t->FTokenOperator = op;
  return t;
}

// A chain such as a + b + c builds a tree one level deeper per operator, without raising the
// nesting depth counted in ParseExpression8. It needs its own limit because walking the tree, or
// freeing its nested owning pointers, recurses once per level.
void TKDBExprParser::CheckChain(int length) {
  if (length > kMaxChain) InvalidExpressionError(true);
}

// "*" for all columns may stand alone but not be an operand. This guards the left side; the right
// side is covered by parsing it without pmAllowAllFields.
void TKDBExprParser::CheckStarOperand(const TKDBExprToken& left) {
  if (left.FTokenType == etFIELD && left.FFieldName == "*") {
    MarkSaveToken();
    InvalidExpressionError(true);
  }
}

static void MakeBoolean(TKDBExprToken& t) { t.SetType(kDataBoolean, 0, 2); }

// Parses OR, the loosest operator, grouping to the left: a OR b OR c becomes (a OR b) OR c.
TKDBExprTokenPtr TKDBExprParser::ParseExpression1(TKDBParseOptions o) {
  int chain = 0;
  auto left = ParseExpression2(o);
  while (CheckTokenSymbol("OR")) {
    CheckStarOperand(*left);
    // The mark and NewNode must come before the right side is parsed, because the nested calls
    // move the mark.
    MarkSaveToken();
    CheckChain(++chain);
    auto node = NewNode(etBINARY, eoOR);
    MakeBoolean(*node);
    NextToken();
    node->FRightExpToken = ParseExpression2(WithoutOpt(o, pmAllowAllFields));
    node->FLeftExpToken = std::move(left);
    left = std::move(node);
  }
  return left;
}

// Same loop one level down, which is why AND binds tighter: a OR b AND c becomes a OR (b AND c).
TKDBExprTokenPtr TKDBExprParser::ParseExpression2(TKDBParseOptions o) {
  int chain = 0;
  auto left = ParseExpression3(o);
  while (CheckTokenSymbol("AND")) {
    CheckStarOperand(*left);
    MarkSaveToken();
    CheckChain(++chain);
    auto node = NewNode(etBINARY, eoAND);
    MakeBoolean(*node);
    NextToken();
    node->FRightExpToken = ParseExpression3(WithoutOpt(o, pmAllowAllFields));
    node->FLeftExpToken = std::move(left);
    left = std::move(node);
  }
  return left;
}

// NOT covers one whole comparison and no more: NOT a = b is NOT (a = b), while NOT a AND b is (NOT
// a) AND b.
TKDBExprTokenPtr TKDBExprParser::ParseExpression3(TKDBParseOptions o) {
  if (CheckTokenSymbol("NOT")) {
    MarkSaveToken();
    auto node = NewNode(etUNARY, eoNOT);
    MakeBoolean(*node);
    NextToken();
    node->FLeftExpToken = ParseExpression4(WithoutOpt(o, pmAllowAllFields));
    return node;
  }
  return ParseExpression4(o);
}

// Parses at most one comparison or predicate. Its operands come from ParseExpression5, so a
// comparison inside a comparison needs parentheses; in a = b = c the second "=" is left to the
// caller.
TKDBExprTokenPtr TKDBExprParser::ParseExpression4(TKDBParseOptions o) {
  auto left = ParseExpression5(o);
  const TKDBParseOptions sub = WithoutOpt(o, pmAllowAllFields);
  auto binary = [&](TKDBExprTokenPtr node) {
    CheckStarOperand(*left);
    MakeBoolean(*node);
    // The node owns the left side before the right side is parsed, so a raise in there frees both.
    node->FLeftExpToken = std::move(left);
    node->FRightExpToken = ParseExpression5(sub);
    return node;
  };
  if (CheckToken('=')) {
    MarkSaveToken();
    auto node = NewNode(etBINARY, eoEQ);
    NextToken();
    return binary(std::move(node));
  }
  if (CheckToken('<') || CheckToken('>')) {
    const bool less = CheckToken('<');
    MarkSaveToken();
    auto node = NewNode(etBINARY, less ? eoLT : eoGT);
    NextToken();
    // Accepts "<>" and "><" alike as not equal, beside "<=" and ">=".
    if (CheckToken(less ? '>' : '<') || CheckToken('=')) {
      node->FTokenOperator = CheckToken('=') ? (less ? eoLE : eoGE) : eoNE;
      // NewNode saw only the first character, so the text is taken again to cover both.
      node->FTokenLiteral = SaveTokenLiteralString();
      NextToken();
    }
    return binary(std::move(node));
  }
  bool isNot = false;
  // NOT after an operand can only open NOT BETWEEN, NOT LIKE or NOT IN. The mark stays on NOT, so
  // the node's text and position include it.
  if (CheckTokenSymbol("NOT")) {
    MarkSaveToken();
    NextToken();
    if (!CheckTokenSymbol("BETWEEN") && !CheckTokenSymbol("LIKE") && !CheckTokenSymbol("IN"))
      ExpectedExpressionError("expression", false);
    isNot = true;
  } else if (CheckTokenSymbol("BETWEEN") || CheckTokenSymbol("LIKE") || CheckTokenSymbol("IN") ||
             CheckTokenSymbol("IS")) {
    MarkSaveToken();
  } else {
    // Without a predicate the operand goes back unchanged, which lets a lone "*" through to the
    // caller.
    return left;
  }
  CheckStarOperand(*left);
  if (CheckTokenSymbol("IS")) {
    NextToken();
    // IS NULL becomes "=" against a NULL constant and IS NOT NULL becomes "<>". This works because
    // the evaluation treats NULL = NULL as TRUE.
    TKDBExprOperator op = eoEQ;
    if (CheckTokenSymbol("NOT")) {
      NextToken();
      if (!CheckTokenSymbol("NULL")) ExpectedExpressionError("NULL", false);
      op = eoNE;
    } else if (!CheckTokenSymbol("NULL")) {
      ExpectedExpressionError("NULL or NOT", false);
    }
    // Checked after the words are read, so the error quotes the predicate as a whole, for instance
    // "IS NOT NULL".
    if (!HasOpt(o, pmAllowExtPredicates)) InvalidExpressionError(true);
    auto node = NewNode(etBINARY, op);
    MakeBoolean(*node);
    auto nullConst = std::make_unique<TKDBExprToken>();
    nullConst->FTokenType = etCONST;
    nullConst->FIsNull = true;
    // The word NULL is still the current token, so its own position goes to the constant.
    nullConst->FLine = FCurLine;
    nullConst->FColumn = CurColumn();
    nullConst->FSourceObject = FObjectContext;
    node->FLeftExpToken = std::move(left);
    node->FRightExpToken = std::move(nullConst);
    NextToken();
    return node;
  }
  const bool between = CheckTokenSymbol("BETWEEN"), like = CheckTokenSymbol("LIKE");
  if (!HasOpt(o, pmAllowExtPredicates)) InvalidExpressionError(true);
  TKDBExprOperator op = between ? (isNot ? eoNOTBETWEEN : eoBETWEEN)
                        : like  ? (isNot ? eoNOTLIKE : eoLIKE)
                                : (isNot ? eoNOTIN : eoIN);
  auto node = NewNode(etEXTBINARY, op);
  MakeBoolean(*node);
  NextToken();
  // The tested value is argument 0; bounds, pattern or list items follow from argument 1.
  node->AddArgument(std::move(left));
  if (between) {
    // ParseExpression5 stops at AND, which keeps the first AND for BETWEEN: in x BETWEEN 1 AND 5
    // AND y = 2 the second one is left to ParseExpression2.
    node->AddArgument(ParseExpression5(sub));
    if (!CheckTokenSymbol("AND")) ExpectedExpressionError("AND", false);
    NextToken();
    node->AddArgument(ParseExpression5(sub));
  } else if (like) {
    node->AddArgument(ParseExpression5(sub));
    // Argument 2 exists only when ESCAPE is written, so its presence tells the two forms apart.
    if (CheckTokenSymbol("ESCAPE")) {
      NextToken();
      node->AddArgument(ParseExpression8(sub));
    }
  } else {
    ErrorIfNotSkipToken('(');
    if (CheckTokenSymbol("SELECT")) {
      MarkSaveToken();
      // A sub-select needs both the option and a hook to parse it; lacking either, it is refused
      // at the word SELECT.
      if (!HasOpt(o, pmAllowSubSelects) || !OnParseSubSelect) InvalidExpressionError(true);
      node->FTokenOperator = isNot ? eoNOTSUBIN : eoSUBIN;
      // The hook switches the object context to the sub-query; it is put
      // back on every path, a failed sub-select included.
      struct ContextGuard {
        void*& slot;
        void* saved;
        ~ContextGuard() { slot = saved; }
      } guard{FObjectContext, FObjectContext};
      const size_t selectStart = FTokenPtr;
      // The hook starts with SELECT as the current token and must stop with the closing ")"
      // current, since that is checked below.
      auto sub = OnParseSubSelect(*this);
      // FLastPtr is the end of the last token before ")", so the text kept is the sub-select
      // without its parentheses.
      if (sub) sub->FTokenLiteral = FLastPtr > selectStart ? FExpression.substr(selectStart, FLastPtr - selectStart) : "";
      node->AddArgument(std::move(sub));
    } else {
      // The list needs at least one item: "IN ()" fails here, as ")" does not start an expression.
      node->AddArgument(ParseExpression5(sub));
      while (SkipToken(',')) node->AddArgument(ParseExpression5(sub));
    }
    ErrorIfNotSkipToken(')');
  }
  return node;
}

// Parses "+", "-" and "||", grouping to the left: 10 - 4 - 3 is (10 - 4) - 3.
TKDBExprTokenPtr TKDBExprParser::ParseExpression5(TKDBParseOptions o) {
  int chain = 0;
  auto left = ParseExpression6(o);
  for (;;) {
    TKDBExprOperator op;
    if (CheckToken('+'))
      op = eoADD;
    else if (CheckToken('-'))
      op = eoSUB;
    else if (CheckToken('|'))
      op = eoADD;
    else
      break;
    CheckStarOperand(*left);
    MarkSaveToken();
    CheckChain(++chain);
    // "||" arrives as two tokens and a single "|" is an error. Text joining uses the same operator
    // as addition, and NewNode comes afterwards so that the text reads "||".
    if (CheckToken('|')) {
      NextToken();
      if (!CheckToken('|')) ExpectedTokenError('|');
    }
    auto node = NewNode(etBINARY, op);
    // The result starts with the left operand's type, which must be copied before left is moved
    // into the node. A column from ParseName carries no type yet, so there is little to copy from
    // one.
    node->SetType(left->FDataType, left->FSubType, left->FDataSize, left->FDataDecimals);
    NextToken();
    node->FRightExpToken = ParseExpression6(WithoutOpt(o, pmAllowAllFields));
    node->FLeftExpToken = std::move(left);
    left = std::move(node);
  }
  return left;
}

// Parses "*", "/" and the infix MOD. A "*" seen here follows an operand and therefore multiplies;
// one at the start of an operand reaches ParseExpression8, where it means all columns.
TKDBExprTokenPtr TKDBExprParser::ParseExpression6(TKDBParseOptions o) {
  int chain = 0;
  auto left = ParseExpression7(o);
  for (;;) {
    TKDBExprOperator op;
    if (CheckToken('*'))
      op = eoMUL;
    else if (CheckToken('/'))
      op = eoDIV;
    else if (CheckTokenSymbol("MOD"))
      op = eoMOD;
    else
      break;
    CheckStarOperand(*left);
    MarkSaveToken();
    CheckChain(++chain);
    auto node = NewNode(etBINARY, op);
    node->SetType(left->FDataType, left->FSubType, left->FDataSize, left->FDataDecimals);
    NextToken();
    node->FRightExpToken = ParseExpression7(WithoutOpt(o, pmAllowAllFields));
    node->FLeftExpToken = std::move(left);
    left = std::move(node);
  }
  return left;
}

// Takes one sign, applied to a single ParseExpression8 operand, so -2 * 3 is (-2) * 3 and a second
// sign needs parentheses.
TKDBExprTokenPtr TKDBExprParser::ParseExpression7(TKDBParseOptions o) {
  if (CheckToken('+') || CheckToken('-')) {
    MarkSaveToken();
    auto node = NewNode(etUNARY, CheckToken('+') ? eoPLUS : eoMINUS);
    NextToken();
    auto operand = ParseExpression8(WithoutOpt(o, pmAllowAllFields));
    // The operand's text is appended, so -5 is named "-5" and not just "-".
    node->FTokenLiteral += operand->FTokenLiteral;
    node->SetType(operand->FDataType, operand->FSubType, operand->FDataSize, operand->FDataDecimals);
    node->FLeftExpToken = std::move(operand);
    return node;
  }
  return ParseExpression8(o);
}

// Picks the narrowest type that holds the number: 2147483647 is an Integer, 2147483648 a LargeInt
// and 9223372036854775808 a Float. The sign is parsed separately, so -2147483648 negates a
// LargeInt.
TKDBExprTokenPtr TKDBExprParser::ParseNumber() {
  MarkSaveToken();
  auto node = NewNode(etCONST, eoNOTDEFINED);
  const std::string text = TokenLiteralString();
  const char* b = text.data();
  const char* e = b + text.size();
  if (FToken == 6) {
    int32_t i32;
    int64_t i64;
    if (auto r = std::from_chars(b, e, i32); r.ec == std::errc() && r.ptr == e) {
      node->SetType(kDataInteger, 0, 4);
      PutI32(node->Data(), i32);
      NextToken();
      return node;
    }
    if (auto r = std::from_chars(b, e, i64); r.ec == std::errc() && r.ptr == e) {
      node->SetType(kDataLargeInt, 0, 8);
      PutI64(node->Data(), i64);
      NextToken();
      return node;
    }
  }
  double d;
  auto r = std::from_chars(b, e, d);
  // The whole token must convert: 1.2.3 stops after 1.2 and 1E999 is out of range, so both are
  // refused.
  if (r.ec != std::errc() || r.ptr != e || !std::isfinite(d)) ExpectedExpressionError("numeric expression", false);
  node->SetType(kDataFloat, 0, 8);
  PutF64(node->Data(), d);
  NextToken();
  return node;
}

// Parses one operand: a constant, name, function call, parameter, "*" or an expression in
// parentheses.
TKDBExprTokenPtr TKDBExprParser::ParseExpression8(TKDBParseOptions o) {
  // Every nested expression passes here; a text nested deeper than any real
  // filter or statement is refused before it can exhaust the stack.
  struct DepthGuard {
    int& d;
    explicit DepthGuard(int& depth) : d(depth) { ++d; }
    ~DepthGuard() { --d; }
  } guard(FDepth);
  // Reports the current token, since the marked one may lie far back.
  if (FDepth > kMaxNesting) InvalidExpressionError(false);
  const TKDBParseOptions sub = WithoutOpt(o, pmAllowAllFields);
  switch (FToken) {
    // Double quotes and brackets enclose names; text constants take single quotes.
    case 1: case 2: case 4:
      return ParseName(o);
    case 3: {
      MarkSaveToken();
      auto node = NewNode(etCONST, eoNOTDEFINED);
      node->FDataType = kDataString;
      node->SetStringValue(TokenAsString());
      NextToken();
      return node;
    }
    case 5: {
      MarkSaveToken();
      auto node = NewNode(etCONST, eoNOTDEFINED);
      // The digits after "#" give one character by its code, from 0 to 255: #65 is the text "A".
      const std::string digits = TokenLiteralString().substr(1);
      int code = -1;
      auto r = std::from_chars(digits.data(), digits.data() + digits.size(), code);
      if (digits.empty() || r.ec != std::errc() || code < 0 || code > 255)
        ExpectedExpressionError("character constant", false);
      node->FDataType = kDataString;
      // One byte for the character and one for the closing zero: #65 is stored as 65, 0.
      node->SetDataSize(2);
      node->Data()[0] = uint8_t(code);
      node->Data()[1] = 0;
      NextToken();
      return node;
    }
    case 6: case 7:
      return ParseNumber();
    // Parentheses leave no node of their own; they show only in the shape of the tree. "(*)" is
    // refused because sub lacks pmAllowAllFields.
    case '(': {
      NextToken();
      auto node = ParseExpression1(sub);
      ErrorIfNotSkipToken(')');
      return node;
    }
    case '*': {
      MarkSaveToken();
      if (!HasOpt(o, pmAllowAllFields)) InvalidExpressionError(true);
      auto node = NewNode(etFIELD, eoNOTDEFINED);
      node->FFieldName = "*";
      NextToken();
      return node;
    }
    case '?': {
      MarkSaveToken();
      if (!HasOpt(o, pmAllowParameters)) InvalidExpressionError(true);
      auto node = NewNode(etCONST, eoNOTDEFINED);
      // A parameter is a constant that is NULL until a value is put into it. OnParameter gets a
      // plain pointer while the tree keeps ownership, so the pointer is good only as long as the
      // tree lives.
      node->FIsParameter = true;
      node->FIsNull = true;
      if (OnParameter) OnParameter(node.get());
      NextToken();
      return node;
    }
    default:
      // Also reached at the end of the text, where the message becomes "Missing expression".
      ExpectedExpressionError("expression", false);
  }
}

// Resolves a name in a fixed order: built-in, custom function, column. A quoted or bracketed name
// skips the first two.
TKDBExprTokenPtr TKDBExprParser::ParseName(TKDBParseOptions o) {
  MarkSaveToken();
  if (FToken == 1) {
    bool found = false;
    auto node = ParseBuiltIn(o, found);
    if (found) return node;
    if (OnFindFunction) {
      if (const TKDBFunctionDefinition* def = OnFindFunction(TokenAsString())) return ParseCustomFunction(*def, o);
    }
  }
  auto node = NewNode(etFIELD, eoNOTDEFINED);
  // Blanks just inside the quotes or brackets are dropped, so [ Name ] is the column Name; a plain
  // name cannot contain any.
  node->FFieldName = FToken == 1 ? TokenAsString() : TrimBlanks(TokenAsString());
  NextToken();
  if (CheckToken('.')) {
    if (!HasOpt(o, pmAllowTableQualifier)) {
      MarkSaveToken();  // the error marks the "." itself
      InvalidExpressionError(true);
    }
    // Kept so that the node's text can later run from the qualifier to the end of the column name.
    const size_t nameStart = FSaveTokenPtr;
    NextToken();
    std::string alias = node->FFieldName;
    const std::string& ext = FDataExtension;
    // A quoted table name may carry the data file extension: with ".dat" set, "orders.dat" becomes
    // the alias orders. A name made of the extension alone stays as it is.
    if (!ext.empty() && alias.size() > ext.size() && SameNameNoCase(alias.substr(alias.size() - ext.size()), ext))
      alias.resize(alias.size() - ext.size());
    if (CheckToken('*')) {
      if (!HasOpt(o, pmAllowAllFields)) {
        MarkSaveToken();
        InvalidExpressionError(true);
      }
      node->FFieldName = "*";
    } else if (FToken == 1 || FToken == 2 || FToken == 4) {
      // Any kind of name may follow the point, but not a text in single quotes.
      node->FFieldName = TrimBlanks(TokenAsString());
    } else {
      ExpectedExpressionError("identifier", false);
    }
    node->FSourceAlias = alias;
    // Must come before NextToken, while FPtr is still at the end of the column name.
    node->FTokenLiteral = FExpression.substr(nameStart, FPtr - nameStart);
    NextToken();
  }
  return node;
}

// Lets a keyword and a comma stand for each other, as in LEFT(s FOR 3) and LEFT(s, 3); list is the
// wording for the error.
void TKDBExprParser::SkipSeparator(const char* keyword, const char* list) {
  if (CheckTokenSymbol(keyword) || CheckToken(','))
    NextToken();
  else
    ExpectedExpressionError(list, false);
}

bool TKDBExprParser::OptionalSeparator(const char* keyword) {
  if (CheckTokenSymbol(keyword) || CheckToken(',')) {
    NextToken();
    return true;
  }
  return false;
}

// When the name is not in the table, found is false and no token is consumed, so ParseName can try
// the same token as something else.
TKDBExprTokenPtr TKDBExprParser::ParseBuiltIn(TKDBParseOptions o, bool& found) {
  const auto& table = BuiltIns();
  auto it = table.find(Upper(TokenAsString()));
  if (it == table.end()) {
    found = false;
    return nullptr;
  }
  found = true;
  const BuiltIn& b = it->second;
  const TKDBParseOptions sub = WithoutOpt(o, pmAllowAllFields);
  switch (b.form) {
    case Form::True: case Form::False: {
      auto node = NewNode(etCONST, eoNOTDEFINED);
      node->SetType(kDataBoolean, 0, 2);
      // Booleans are stored in 16 bits as 1 or 0.
      PutI16(node->Data(), b.form == Form::True ? 1 : 0);
      NextToken();
      return node;
    }
    case Form::Null: {
      // NULL carries no data type, only the flag.
      auto node = NewNode(etCONST, eoNOTDEFINED);
      node->FIsNull = true;
      NextToken();
      return node;
    }
    default:
      break;
  }
  auto node = NewNode(etFUNC, b.op);
  if (b.type) node->SetType(b.type, 0, b.size ? b.size : node->FDataSize);
  // Checked while the function name is still current, so the error points at it.
  if (b.form == Form::Aggregate && !HasOpt(o, pmAllowAggregates)) InvalidExpressionError(true);
  NextToken();
  if (b.form == Form::Case) return ParseCase(std::move(node), sub);
  if (b.form == Form::OptionalParens) {
    // CURRENT_DATE and CURRENT_DATE() are equal; once opened, the parentheses must be empty.
    if (SkipToken('(')) ErrorIfNotSkipToken(')');
    return node;
  }
  if (b.form == Form::Rand) {
    // Accepts RAND, RAND(), RAND(100) and RAND(RANGE 100); without a range the node has no
    // argument.
    if (SkipToken('(')) {
      if (CheckTokenSymbol("RANGE")) {
        NextToken();
        node->AddArgument(ParseExpression5(sub));
      } else if (!CheckToken(')')) {
        node->AddArgument(ParseExpression5(sub));
      }
      ErrorIfNotSkipToken(')');
    }
    return node;
  }
  ErrorIfNotSkipToken('(');
  switch (b.form) {
    case Form::Aggregate:
      // COUNT gets the all-columns option back, which sub had removed; COUNT(*) parses while
      // SUM(*) is refused.
      node->AddArgument(ParseExpression5(b.op == eoCOUNT ? WithOpt(sub, pmAllowAllFields) : sub));
      if (b.op == eoLIST && SkipToken(',')) node->AddArgument(ParseExpression5(sub));
      break;
    case Form::One:
      node->AddArgument(ParseExpression5(sub));
      break;
    case Form::OneE8:
      node->AddArgument(ParseExpression8(sub));
      break;
    case Form::TwoFor: case Form::TwoWith: case Form::TwoIn: case Form::TwoTo: {
      const char* kw = b.form == Form::TwoFor ? "FOR" : b.form == Form::TwoWith ? "WITH" : b.form == Form::TwoIn ? "IN" : "TO";
      const char* list = b.form == Form::TwoFor    ? "FOR or ,"
                         : b.form == Form::TwoWith ? "WITH or ,"
                         : b.form == Form::TwoIn   ? "IN or ,"
                                                   : "TO or ,";
      // ParseExpression5 matters for POS(x IN s): a level higher, IN would be taken as the
      // predicate and not as the separator.
      node->AddArgument(ParseExpression5(sub));
      SkipSeparator(kw, list);
      node->AddArgument(ParseExpression5(sub));
      break;
    }
    case Form::TwoComma:
      node->AddArgument(ParseExpression5(sub));
      ErrorIfNotSkipToken(',');
      node->AddArgument(ParseExpression5(sub));
      break;
    case Form::Substring:
      node->AddArgument(ParseExpression5(sub));
      SkipSeparator("FROM", "FROM or ,");
      node->AddArgument(ParseExpression5(sub));
      if (OptionalSeparator("FOR")) node->AddArgument(ParseExpression5(sub));
      break;
    case Form::Replace:
      // Arguments are kept in written order: the text searched for, its replacement, then the text
      // to work on.
      node->AddArgument(ParseExpression5(sub));
      SkipSeparator("WITH", "WITH or ,");
      node->AddArgument(ParseExpression5(sub));
      SkipSeparator("IN", "IN or ,");
      node->AddArgument(ParseExpression5(sub));
      break;
    case Form::Cast:
      // The source is argument 0. The target type goes into the CAST node itself, with size and
      // scale as arguments 1 and 2.
      node->AddArgument(ParseExpression1(sub));
      SkipSeparator("AS", "AS or ,");
      ParseDataTypeExpression(*node, sub, false);
      break;
    case Form::Trim:
      if (CheckTokenSymbol("LEADING"))
        node->FTokenOperator = eoTRIMLEADING;
      else if (CheckTokenSymbol("TRAILING"))
        node->FTokenOperator = eoTRIMTRAILING;
      else if (CheckTokenSymbol("BOTH"))
        node->FTokenOperator = eoTRIMBOTH;
      else
        ExpectedExpressionError("LEADING, TRAILING, or BOTH", false);
      NextToken();
      // The characters to trim are argument 0 and the text is argument 1, the reverse of most
      // other text functions.
      node->AddArgument(ParseExpression8(sub));
      SkipSeparator("FROM", "FROM or ,");
      node->AddArgument(ParseExpression5(sub));
      break;
    case Form::TrimBlank: {
      // LTRIM, RTRIM and ALLTRIM get a blank as argument 0, so LTRIM(s) has the same shape as
      // TRIM(LEADING ' ' FROM s) and needs no evaluation of its own.
      auto blank = std::make_unique<TKDBExprToken>();
      blank->FTokenType = etCONST;
      blank->FTokenLiteral = " ";
      blank->FDataType = kDataString;
      blank->SetStringValue(" ");
      blank->FLine = node->FLine;
      blank->FColumn = node->FColumn;
      blank->FSourceObject = FObjectContext;
      node->AddArgument(std::move(blank));
      node->AddArgument(ParseExpression5(sub));
      break;
    }
    case Form::Extract: {
      static const std::pair<const char*, TKDBExprOperator> parts[] = {
          {"YEAR", eoEXTRACTYEAR},   {"MONTH", eoEXTRACTMONTH},         {"WEEK", eoEXTRACTWEEK},
          {"DAY", eoEXTRACTDAY},     {"DAYOFWEEK", eoEXTRACTDAYOFWEEK}, {"DAYOFYEAR", eoEXTRACTDAYOFYEAR},
          {"HOUR", eoEXTRACTHOUR},   {"MINUTE", eoEXTRACTMINUTE},       {"SECOND", eoEXTRACTSECOND},
          {"MSECOND", eoEXTRACTMSECOND}};
      bool ok = false;
      for (auto& p : parts)
        if (CheckTokenSymbol(p.first)) {
          // Replaces the placeholder from the table, so the part of the date or time is held in
          // the operator and the value is the sole argument.
          node->FTokenOperator = p.second;
          ok = true;
          break;
        }
      if (!ok)
        ExpectedExpressionError("YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND",
                                false);
      NextToken();
      SkipSeparator("FROM", "FROM or ,");
      node->AddArgument(ParseExpression5(sub));
      break;
    }
    case Form::RoundLike:
      node->AddArgument(ParseExpression5(sub));
      // The number of places is optional and read by ParseExpression8, so a signed one needs
      // parentheses: ROUND(x, (-1)).
      if (OptionalSeparator("TO")) node->AddArgument(ParseExpression8(sub));
      break;
    case Form::If: {
      // Inside IF the predicates IS NULL, BETWEEN, LIKE and IN are allowed even where the
      // surrounding expression may not use them; IFNULL follows its surroundings.
      const TKDBParseOptions io = b.op == eoIF ? WithOpt(sub, pmAllowExtPredicates) : sub;
      node->AddArgument(ParseExpression1(io));
      SkipSeparator("THEN", "THEN or ,");
      node->AddArgument(ParseExpression1(io));
      SkipSeparator("ELSE", "ELSE or ,");
      node->AddArgument(ParseExpression1(io));
      break;
    }
    case Form::NullIf:
      node->AddArgument(ParseExpression1(sub));
      ErrorIfNotSkipToken(',');
      node->AddArgument(ParseExpression1(sub));
      break;
    case Form::Coalesce:
      node->AddArgument(ParseExpression1(sub));
      while (SkipToken(',')) node->AddArgument(ParseExpression1(sub));
      break;
    case Form::TextSearch:
      // The search words come first and the column second, in written order.
      node->AddArgument(ParseExpression5(sub));
      SkipSeparator("IN", "IN or ,");
      node->AddArgument(ParseExpression8(sub));
      break;
    default:
      break;
  }
  ErrorIfNotSkipToken(')');
  return node;
}

// Gives CASE two arguments: a list of conditions and a list of results. CASE x WHEN 1 THEN 'a'
// WHEN 2 THEN 'b' END becomes the conditions x = 1 and x = 2 and the results 'a', 'b' and NULL, so
// the results number one more than the conditions.
TKDBExprTokenPtr TKDBExprParser::ParseCase(TKDBExprTokenPtr node, TKDBParseOptions o) {
  auto conditions = std::make_unique<TKDBExprToken>();
  conditions->FTokenType = etFUNC;
  conditions->FTokenOperator = eoCASEOPTION;
  conditions->FLine = node->FLine;
  conditions->FColumn = node->FColumn;
  conditions->FSourceObject = FObjectContext;
  auto results = std::make_unique<TKDBExprToken>();
  results->FTokenType = etFUNC;
  results->FTokenOperator = eoCASERESULT;
  results->FLine = node->FLine;
  results->FColumn = node->FColumn;
  results->FSourceObject = FObjectContext;
  TKDBExprTokenPtr operand;
  // Anything but WHEN directly after CASE is the operand of the short form; at least one WHEN must
  // then follow.
  if (!CheckTokenSymbol("WHEN")) operand = ParseExpression1(o);
  if (!CheckTokenSymbol("WHEN")) ExpectedExpressionError("WHEN", false);
  while (CheckTokenSymbol("WHEN")) {
    NextToken();
    auto value = ParseExpression1(o);
    if (operand) {
      auto eq = std::make_unique<TKDBExprToken>();
      eq->FTokenType = etBINARY;
      eq->FTokenOperator = eoEQ;
      eq->FTokenLiteral = "=";
      eq->SetType(kDataBoolean, 0, 2);
      eq->FLine = value->FLine;
      eq->FColumn = value->FColumn;
      eq->FSourceObject = FObjectContext;
      // A node has a single owner, so each comparison needs its own copy of the operand.
      eq->FLeftExpToken = CloneExprTokenTree(operand.get());
      eq->FRightExpToken = std::move(value);
      value = std::move(eq);
    }
    conditions->AddArgument(std::move(value));
    if (!CheckTokenSymbol("THEN")) ExpectedExpressionError("THEN", false);
    NextToken();
    results->AddArgument(ParseExpression1(o));
  }
  if (CheckTokenSymbol("ELSE")) {
    NextToken();
    results->AddArgument(ParseExpression1(o));
  } else {
    // A missing ELSE is filled with NULL, which keeps the extra last result in place.
    auto null = std::make_unique<TKDBExprToken>();
    null->FTokenType = etCONST;
    null->FTokenLiteral = "NULL";
    null->FIsNull = true;
    null->FLine = FCurLine;
    null->FColumn = CurColumn();
    null->FSourceObject = FObjectContext;
    results->AddArgument(std::move(null));
  }
  if (!CheckTokenSymbol("END")) ExpectedExpressionError("END", false);
  NextToken();
  node->AddArgument(std::move(conditions));
  node->AddArgument(std::move(results));
  return node;
}

// Requires exactly as many arguments as the definition has parameters, and the parentheses even
// when it has none.
TKDBExprTokenPtr TKDBExprParser::ParseCustomFunction(const TKDBFunctionDefinition& def, TKDBParseOptions o) {
  auto node = NewNode(etFUNC, eoCUSTOMFUNC);
  // The node keeps a pointer to the definition, which must therefore outlive the tree.
  node->FFunctionDefinition = &def;
  node->SetType(def.ResultType, def.ResultSubType, DefaultDataTypeSize(def.ResultType, def.ResultSubType));
  NextToken();
  ErrorIfNotSkipToken('(');
  const TKDBParseOptions sub = WithoutOpt(o, pmAllowAllFields);
  for (int i = 0; i < int(def.ParamCount()); ++i) {
    if (i > 0) ErrorIfNotSkipToken(',');
    node->AddArgument(ParseExpression1(sub));
  }
  ErrorIfNotSkipToken(')');
  return node;
}

// Reads a type name, and its size where there is one, into fieldToken. With ignoreMissing, an
// unknown name returns false with nothing consumed or changed.
bool TKDBExprParser::ParseDataTypeExpression(TKDBExprToken& fieldToken, TKDBParseOptions o, bool ignoreMissing) {
  const auto& table = DataTypeNames();
  auto it = FToken == 1 ? table.find(Upper(TokenAsString())) : table.end();
  if (it == table.end()) {
    if (ignoreMissing) return false;
    ExpectedExpressionError("SQL data type", false);
  }
  const DataTypeName& t = it->second;
  fieldToken.FDataType = t.type;
  fieldToken.FSubType = t.subType;
  NextToken();
  // INTEGER IDENTITY gives the same type and sub type as AUTOINC.
  if (t.type == kDataInteger && t.subType == 0 && CheckTokenSymbol("IDENTITY")) {
    fieldToken.FSubType = kSubAutoInc;
    NextToken();
  }
  const TKDBParseOptions sub = WithoutOpt(o, pmAllowAllFields);
  if (t.size == DataTypeName::Required || (t.size == DataTypeName::Optional && CheckToken('('))) {
    ErrorIfNotSkipToken('(');
    // The size stays an expression in argument 1 and is not turned into a number here; argument 0
    // is left for the source of a CAST.
    fieldToken.SetArgumentExpToken(1, ParseExpression8(sub));
    if (t.size == DataTypeName::Optional) {
      // Once opened, both values are needed: DECIMAL and DECIMAL(10,2) pass, DECIMAL(10) stops at
      // the missing comma.
      ErrorIfNotSkipToken(',');
      fieldToken.SetArgumentExpToken(2, ParseExpression8(sub));
    }
    ErrorIfNotSkipToken(')');
  }
  return true;
}

}  // namespace kdb
