/*
 * Cuts a zero-terminated text into tokens and reports syntax errors by line and column. NextToken
 * moves the read position and leaves the token's kind and bounds in members, from which the other
 * methods take its text, compare it or word an error, so their answers hold until the next call.
 * The text is not copied and must stay in memory while it is parsed. Line numbers advance only
 * when the caller calls IncLine.
 */
#include "engine/cursor/kdb_import_parser.h"

#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_strings.h"

namespace kdb {

void TKDBImportParser::SetExpression(const char* expressionBuffer, int32_t firstLine) {
  FExpression = FPtr = FTokenPtr = FStringPtr = FLinePtr = expressionBuffer;
  FToken = kTokenEnd;
  FCurLine = firstLine;
}

void TKDBImportParser::SkipBlanks() {
  while (*FPtr == ' ') ++FPtr;
}

char TKDBImportParser::NextToken() {
  SkipBlanks();
  FTokenPtr = FPtr;
  const char c = *FPtr;
  if (c == '\'' || c == '"') {
    const char* p = FPtr + 1;
    for (;;) {
      if (*p == 0 || *p == '\r' || *p == '\n') {
        // The value runs into the end of its line: the read position stays
        // in front of what ended it.
        FPtr = p - 1;
        FToken = c == '\'' ? kTokenSingle : kTokenDouble;
        ExpectedTokenError(c);
      }
      if (*p == c) {
        // Looking one character ahead is within the text, because p stands on a quote and at worst
        // the closing zero follows.
        if (p[1] == c) {
          p += 2;
          continue;
        }
        break;
      }
      ++p;
    }
    FPtr = p + 1;
    FStringPtr = FPtr;
    FToken = c == '\'' ? kTokenSingle : kTokenDouble;
    return FToken;
  }
  if (c == 0) {
    // The read position stays on the zero, so further calls give kTokenEnd again.
    FToken = kTokenEnd;
    return FToken;
  }
  if (c == '\n' || c == '\r' || c == FieldDelimiter) {
    ++FPtr;
    // A carriage return and line feed pair comes out as two tokens.
    FToken = c;
    return FToken;
  }
  while (!EndsValue(*FPtr)) ++FPtr;
  FToken = kTokenValue;
  return FToken;
}

std::string TKDBImportParser::TokenAsString() const {
  if (FToken == kTokenSingle || FToken == kTokenDouble) {
    const char quote = FToken == kTokenSingle ? '\'' : '"';
    // FStringPtr stands one past the closing quote, so the length leaves out both quotes: 'ab'
    // spans 4 characters and gives 2.
    return UnquoteString(quote, std::string_view(FTokenPtr + 1, size_t(FStringPtr - FTokenPtr - 2)));
  }
  return UnquoteString(0, std::string_view(FTokenPtr, size_t(FPtr - FTokenPtr)));
}

std::string TKDBImportParser::TokenLiteralString() const {
  return std::string(FTokenPtr, size_t(FPtr - FTokenPtr));
}

// A quoted value does not match here, which keeps the bare word NULL apart from the text 'NULL'.
bool TKDBImportParser::CheckTokenSymbol(const std::string& value) const {
  return FToken == kTokenValue && CompareNamesNoCase(TokenAsString(), value) == 0;
}

bool TKDBImportParser::CheckTokenString(const std::string& value) const {
  return (FToken == kTokenSingle || FToken == kTokenDouble) &&
         CompareNamesNoCase(TokenAsString(), value) == 0;
}

// Call it after reading the token that ends the line: FPtr then stands on the new line's first
// character, which becomes column 1.
void TKDBImportParser::IncLine() {
  ++FCurLine;
  FLinePtr = FPtr;
}

void TKDBImportParser::Raise(const std::string& message) const {
  RaiseEngineError(ErrorCode, {.DatabaseName = ErrorDBName,
                               .TableName = ErrorTableName,
                               .Message = message,
                               .Line = FCurLine,
                               .Column = CurColumn()});
}

void TKDBImportParser::ExpectedTokenError(char expectedToken) const {
  const char c = *FTokenPtr;
  if (c == 0 || c == '\n' || c == '\r')
    Raise("Missing " + std::string(1, expectedToken) + " in " + ErrorContext);
  Raise("Expected " + std::string(1, expectedToken) + " but instead found " + TokenLiteralString() +
        " in " + ErrorContext);
}

void TKDBImportParser::ExpectedExpressionError(const std::string& expectedExpression) const {
  if (*FTokenPtr != 0)
    Raise("Expected " + expectedExpression + " but instead found " + TokenLiteralString() + " in " +
          ErrorContext);
  Raise("Missing " + expectedExpression + " in " + ErrorContext);
}

void TKDBImportParser::InvalidExpressionError() const {
  Raise("Invalid expression " + TokenLiteralString() + " found " + " in " + ErrorContext);
}

void TKDBImportParser::InvalidError(const std::string& invalidMessage) const {
  Raise(invalidMessage + " in " + ErrorContext);
}

}  // namespace kdb
