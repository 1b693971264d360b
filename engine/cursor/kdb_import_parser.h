#pragma once
// The tokeniser of delimited text being imported: values bare, in single or
// in double quotes (a doubled quote of the enclosing kind inside stands for
// one), the delimiter, carriage return, line feed and the end of the text.
//
// Token kinds: kTokenEnd (a zero character), kTokenValue (bare), kTokenSingle
// and kTokenDouble (quoted), kTokenLineFeed, kTokenReturn, and the
// delimiter's own character code.  Syntax errors raise ErrorCode through the
// engine's errors with the line and column of the token.

#include <cstdint>
#include <string>

namespace kdb {

class TKDBImportParser {
 public:
  static constexpr char kTokenEnd = 0;
  static constexpr char kTokenValue = 1;
  static constexpr char kTokenSingle = 3;
  static constexpr char kTokenDouble = 4;
  static constexpr char kTokenLineFeed = 10;
  static constexpr char kTokenReturn = 13;

  char FieldDelimiter = ',';
  uint16_t ErrorCode = 0;
  std::string ErrorDBName;
  std::string ErrorTableName;
  std::string ErrorContext;

  // Starts at a zero-terminated text; firstLine numbers its first line.
  void SetExpression(const char* expressionBuffer, int32_t firstLine = 1);
  void SkipBlanks();
  char NextToken();
  char Token() const { return FToken; }
  // The value: quotes removed and doubled quotes made single.
  std::string TokenAsString() const;
  // The token's characters as they stand.
  std::string TokenLiteralString() const;
  bool CheckToken(char value) const { return FToken == value; }
  bool CheckTokenSymbol(const std::string& value) const;
  bool CheckTokenString(const std::string& value) const;
  void IncLine();

  const char* TokenPtr() const { return FTokenPtr; }
  // Where reading goes on.
  const char* Ptr() const { return FPtr; }
  int32_t CurLine() const { return FCurLine; }
  int32_t CurColumn() const { return int32_t(FTokenPtr - FLinePtr) + 1; }

  [[noreturn]] void ExpectedTokenError(char expectedToken) const;
  [[noreturn]] void ExpectedExpressionError(const std::string& expectedExpression) const;
  [[noreturn]] void InvalidExpressionError() const;
  [[noreturn]] void InvalidError(const std::string& invalidMessage) const;

 private:
  [[noreturn]] void Raise(const std::string& message) const;
  bool EndsValue(char c) const { return c == 0 || c == '\n' || c == '\r' || c == FieldDelimiter; }

  const char* FExpression = nullptr;
  const char* FPtr = nullptr;
  const char* FTokenPtr = nullptr;
  const char* FStringPtr = nullptr;  // behind the closing quote of a quoted token
  const char* FLinePtr = nullptr;
  char FToken = kTokenEnd;
  int32_t FCurLine = 1;
};

}  // namespace kdb
