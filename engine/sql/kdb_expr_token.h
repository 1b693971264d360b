// TKDBExprToken: one node of an expression tree (filters, SQL clauses, column
// defaults). A node carries its value in the engine's stored form for its data
// type, its operands and arguments (owned), and what the optimiser learnt about
// the sub-expression below it.
//
// Ownership: a node owns its left and right operands, its argument nodes and its
// parameter expression; freeing the root frees the whole tree. The upper link,
// the data source and the source object are references only.
#pragma once

#include <memory>
#include <string>

#include "engine/lib/kdb_objects.h"
#include <vector>

#include "engine/sql/kdb_expr_types.h"

namespace kdb {

class TKDBCursor;
class TKDBSparseBitmap;

class TKDBExprToken : public TKDBBaseObject {
 public:
  TKDBExprToken();
  ~TKDBExprToken() override;
  TKDBExprToken(const TKDBExprToken&) = delete;
  TKDBExprToken& operator=(const TKDBExprToken&) = delete;

  // Copies every attribute of another node: literal, kinds, optimiser results,
  // field, source, parameter flag, the whole value buffer, flags, type, size
  // and the upper reference. Operands and arguments are not touched (they are
  // owned, never shared); line, column, parameter expression and function
  // definition are not copied.
  void Copy(const TKDBExprToken& other);
  // Copies the value buffer, null and invalid flags, type, subtype, size, scale.
  void CopyValue(const TKDBExprToken& other);
  // Same kind, operator, names (ignoring case), partial length, flags, type,
  // size and scale, and for constants the same null flag and value bytes.
  bool Compare(const TKDBExprToken& other) const;
  // Equality of this node's value with a stored value of this node's type.
  // Time, Bytes and VarBytes compare by their bytes.
  bool CompareValue(const uint8_t* buffer, int32_t bufferDataSize) const;

  // The record bitmap of this sub-expression, kept by the filter machinery.
  void FreeBitmap();
  // Creates an empty bitmap when there is none; true exactly when it had to.
  bool CheckBitmap();

  TKDBExprToken* GetArgumentExpToken(size_t index) const;
  void SetArgumentExpToken(size_t index, std::unique_ptr<TKDBExprToken> value);
  size_t ArgumentCount() const { return FArgumentExpTokens.size(); }
  void AddArgument(std::unique_ptr<TKDBExprToken> value) { FArgumentExpTokens.push_back(std::move(value)); }

  // Value buffer: any non-zero size up to 1024 gives exactly 1024 bytes; a
  // larger size grows it (never shrinks); 0 frees it. New bytes are zero.
  void SizeValueBuffer(int32_t size);
  int32_t ValueBufferSize() const { return int32_t(FValue.size()); }
  // Sets the data size, sizing the buffer as above; the same size does nothing.
  void SetDataSize(int32_t size);
  void SetType(uint8_t dataType, uint8_t subType, int32_t size, uint8_t decimals = 0);

  // Field view of the value, for building records: a string of more than 512
  // characters is presented as a memo BLOB.
  uint8_t GetFieldDataType() const;
  uint8_t GetFieldSubType() const;
  int32_t GetFieldDataSize() const;

  // Value helpers over the stored form.
  uint8_t* Data() { return FValue.data(); }
  const uint8_t* Data() const { return FValue.data(); }
  void ClearValue();                     // zero-fills the data size
  std::string StringValue() const;       // text up to the first zero (String, BLOB)
  void SetStringValue(const std::string& s);  // size = length + 1, empty marks NULL
  void SetBytesValue(const std::string& bytes);  // BLOB/Bytes: size = length

  std::string FTokenLiteral;                 // source text of the node
  TKDBExprTokenType FTokenType = etNULL;
  TKDBExprOperator FTokenOperator = eoNOTDEFINED;
  TKDBOptimizeLevel FOptimizeLevel = olNone;
  int32_t FOptimizeCount = 0;                // estimated records
  int64_t FOptimizeCost = 0;                 // estimated bytes read
  int32_t FLevel = 0;                        // depth inside an AND chain
  std::string FFieldName;                    // column name ("*" for all)
  uint16_t FFieldNumber = 0;                 // physical field number, 0 = unresolved
  std::string FSourceAlias;                  // table name or alias qualifying the column
  TKDBCursor* FDataSource = nullptr;         // supplies column values (reference)
  void* FSourceObject = nullptr;             // sub-query manager or creating context (reference)
  bool FIsParameter = false;
  std::vector<uint8_t> FValue;               // value buffer
  bool FIsNull = false;
  bool FInvalidValue = false;                // a conversion into this type lost the value
  int32_t FPartialLength = 0;                // leading characters compared, 0 = all
  bool FCaseInsensitive = false;
  bool FDescending = false;
  uint8_t FDataType = 0;
  uint8_t FSubType = 0;
  int32_t FDataSize = 0;                     // strings: length + 1
  uint8_t FDataDecimals = 0;
  int32_t FLine = 0;
  int32_t FColumn = 0;
  TKDBExprToken* FUpperExpToken = nullptr;   // parent inside an AND chain (reference)
  std::unique_ptr<TKDBExprToken> FLeftExpToken;
  std::unique_ptr<TKDBExprToken> FRightExpToken;
  std::unique_ptr<TKDBExprToken> FParamExpToken;  // recomputes a correlated constant
  std::vector<std::unique_ptr<TKDBExprToken>> FArgumentExpTokens;  // entries may be empty
  const TKDBFunctionDefinition* FFunctionDefinition = nullptr;  // custom function (reference)
  std::unique_ptr<TKDBSparseBitmap> FBitmap;  // absent until first needed
};

using TKDBExprTokenPtr = std::unique_ptr<TKDBExprToken>;

// Deep copy of a tree (each node by Copy, operands, arguments and parameter
// expression cloned); an absent tree gives none.
TKDBExprTokenPtr CloneExprTokenTree(const TKDBExprToken* tree);
// Frees a tree and clears the reference; an absent tree is ignored.
inline void FreeExprTokenTree(TKDBExprTokenPtr& tree) { tree.reset(); }
// Structural equality: operands, argument counts and arguments pairwise, each
// node by Compare. Two absent trees are equal.
bool SameExprTokenTree(const TKDBExprToken* a, const TKDBExprToken* b);

// Case-insensitive equality of two names (ASCII letters).
bool SameNameNoCase(const std::string& a, const std::string& b);

}  // namespace kdb
