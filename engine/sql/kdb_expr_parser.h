// TKDBExprParser: the one tokeniser and expression parser of the engine,
// shared by the filters and the SQL statement parser.
//
// Lexical half: SetExpression takes a copy of the text; NextToken scans one
// token (code 0 end, 1 identifier, 2 [bracketed], 3 'string', 4 "quoted",
// 5 #digits, 6 integer, 7 decimal, else the punctuation character itself),
// skipping blanks, "--" line comments and "/* */" comments, and counting lines.
// Grammar half: ParseExpression1 builds a token tree with eight precedence
// levels; the parse options say which forms are allowed.
//
// Every error goes through RaiseExprError with FErrorCode, the names and the
// line and column of the offending token; a failed parse leaves nothing allocated.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/lib/kdb_objects.h"

#include "engine/sql/kdb_expr_token.h"

namespace kdb {

class TKDBExprParser : public TKDBBaseObject {
 public:
  explicit TKDBExprParser(void* owner = nullptr) : FOwner(owner) {}
  TKDBExprParser(const TKDBExprParser&) = delete;
  TKDBExprParser& operator=(const TKDBExprParser&) = delete;

  // --- lexical half ---
  void SetExpression(const std::string& text, int32_t lineOffset = 1, int32_t columnOffset = 1);
  uint8_t NextToken();
  uint8_t Token() const { return FToken; }
  std::string TokenLiteralString() const;
  std::string SaveTokenLiteralString() const;
  std::string TokenAsString() const;
  bool TokenIsSymbol() const { return FToken == 1 || FToken == 2 || FToken == 4; }
  bool TokenIsString() const { return FToken == 3; }
  bool CheckToken(uint8_t value) const { return FToken == value; }
  bool CheckTokenSymbol(const char* value) const;
  bool CheckTokenString(const char* value) const;
  void ErrorIfNotToken(uint8_t value);
  void ErrorIfNotSymbol(const char* value);
  bool SkipToken(uint8_t value);
  void ErrorIfNotSkipToken(uint8_t value);
  void MarkStatement() { FStatementPtr = FTokenPtr; }
  void MarkExpression() { FExpressionPtr = FTokenPtr; }
  void MarkSaveToken();
  std::string StatementAsString() const;
  std::string ExpressionAsString() const;
  TKDBExprTokenPtr GetNewExpToken();
  std::string Expression() const { return FExpression; }
  int32_t CurLine() const { return FCurLine; }
  int32_t CurColumn() const { return int32_t(FTokenPtr - FLinePtr) + FColumnOffset; }
  int32_t CurSaveTokenLine() const { return FCurSaveTokenLine; }
  int32_t CurSaveTokenColumn() const { return int32_t(FSaveTokenPtr - FSaveLinePtr) + FColumnOffset; }

  [[noreturn]] void ExpectedTokenError(char expectedToken);
  [[noreturn]] void ExpectedExpressionError(const std::string& expected, bool saved);
  [[noreturn]] void InvalidExpressionError(bool saved);

  // --- grammar half ---
  TKDBExprTokenPtr ParseExpression1(TKDBParseOptions options);
  TKDBExprTokenPtr ParseExpression8(TKDBParseOptions options);
  // Reads a data type name and its size arguments (arguments 1 and 2) into
  // fieldToken; false only with ignoreMissing when no type name is present.
  bool ParseDataTypeExpression(TKDBExprToken& fieldToken, TKDBParseOptions options, bool ignoreMissing);

  // Error settings and context, set by the owner before each parse.
  void* FOwner;
  uint16_t FErrorCode = 0;
  std::string FErrorDBName;
  std::string FErrorTableName;
  std::string FErrorContext;
  void* FObjectContext = nullptr;
  std::string FDataExtension = ".dat";  // dropped from table qualifiers

  // Hooks of the owner: a custom function by name (none when not registered);
  // a "?" parameter, in order of appearance; the sub-select after "IN (" with
  // the current token on SELECT, answering the sub-select node (the parser sets
  // its literal) and leaving the current token on the closing ")".
  std::function<const TKDBFunctionDefinition*(const std::string&)> OnFindFunction;
  std::function<void(TKDBExprToken*)> OnParameter;
  std::function<TKDBExprTokenPtr(TKDBExprParser&)> OnParseSubSelect;

 private:
  char At(size_t p) const { return p < FExpression.size() ? FExpression[p] : '\0'; }
  void LineStep();
  TKDBExprTokenPtr NewNode(TKDBExprTokenType type, TKDBExprOperator op);
  void CheckStarOperand(const TKDBExprToken& left);
  void CheckChain(int length);
  // Limits that keep every recursive walk of a tree within the stack.
  static constexpr int kMaxNesting = 256;   // nested parentheses, functions, operands
  static constexpr int kMaxChain = 4096;    // operators chained at one level
  int FDepth = 0;
  TKDBExprTokenPtr ParseExpression2(TKDBParseOptions o);
  TKDBExprTokenPtr ParseExpression3(TKDBParseOptions o);
  TKDBExprTokenPtr ParseExpression4(TKDBParseOptions o);
  TKDBExprTokenPtr ParseExpression5(TKDBParseOptions o);
  TKDBExprTokenPtr ParseExpression6(TKDBParseOptions o);
  TKDBExprTokenPtr ParseExpression7(TKDBParseOptions o);
  TKDBExprTokenPtr ParseName(TKDBParseOptions o);
  TKDBExprTokenPtr ParseBuiltIn(TKDBParseOptions o, bool& found);
  TKDBExprTokenPtr ParseCase(TKDBExprTokenPtr node, TKDBParseOptions o);
  TKDBExprTokenPtr ParseCustomFunction(const TKDBFunctionDefinition& def, TKDBParseOptions o);
  TKDBExprTokenPtr ParseNumber();
  void SkipSeparator(const char* keyword, const char* list);
  bool OptionalSeparator(const char* keyword);

  std::string FExpression;       // owned copy of the text
  size_t FPtr = 0;               // scan position
  size_t FTokenPtr = 0;          // start of the current token
  size_t FSaveTokenPtr = 0;      // start of the marked token
  uint8_t FToken = 0;            // current token code
  size_t FStringPtr = 0;         // just past a quoted token's closing character
  size_t FStatementPtr = 0;
  size_t FExpressionPtr = 0;
  size_t FLastPtr = 0;           // scan position before the blanks ahead of the current token
  int32_t FCurLine = 1;
  size_t FLinePtr = 0;           // start of the current line
  int32_t FCurSaveTokenLine = 1;
  size_t FSaveLinePtr = 0;
  int32_t FColumnOffset = 1;     // column number of the first character of the current line
};

}  // namespace kdb
