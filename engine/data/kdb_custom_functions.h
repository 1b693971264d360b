#pragma once
// Custom SQL functions: the declarations the program may make on the engine
// component (name, result type, parameter types in order) and the definitions
// the engine manager keeps for the SQL parser (TKDBFunctionDefinition, whose
// limits are those of its packed record).
//
// Packed definition record, 260 bytes:
//   0    FunctionName      length byte + up to 128 characters
//   129  ResultType        engine data type of the result
//   130  ResultSubType     engine subtype of the result
//   131  ParamCount        at most 64
//   132  ParamDefinitions  64 pairs (engine type, engine subtype), zero after the last

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/kdb_params.h"

namespace kdb {

// A registered custom SQL function as the parser, verifier and evaluator see it.
struct TKDBFunctionDefinition {
  std::string FunctionName;          // up to 128 characters
  uint8_t ResultType = 0;
  uint8_t ResultSubType = 0;
  std::vector<uint8_t> ParamTypes;   // data type per parameter, in order
  std::vector<uint8_t> ParamSubTypes;
  int ParamCount() const { return int(ParamTypes.size()); }
};

inline constexpr std::size_t kMaxFunctionParams = 64;
inline constexpr std::size_t kMaxFunctionDefinitions = 1023;
inline constexpr std::size_t kMaxFunctionNameLength = 128;

// The definition record of one declaration in its packed 260-byte form.
using TKDBFunctionDefinitionBytes = std::array<std::uint8_t, 260>;
TKDBFunctionDefinitionBytes PackFunctionDefinition(const TKDBFunctionDefinition& definition);
TKDBFunctionDefinition UnpackFunctionDefinition(const TKDBFunctionDefinitionBytes& bytes);

class TKDBFunctions;
class TKDBFunction;

// The check that the engine is inactive; the engine component installs it. It
// raises "Cannot perform this operation when the engine is active".
using TKDBInactiveCheck = std::function<void()>;

// One positional parameter of a declaration.
class TKDBFunctionParam {
 public:
  explicit TKDBFunctionParam(const TKDBInactiveCheck* check) : check_(check) {}
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType type);
  void Assign(const TKDBFunctionParam& source);
  std::string GetDisplayName() const;

 private:
  friend class TKDBFunctionParams;
  const TKDBInactiveCheck* check_;
  TFieldType FDataType = ftUnknown;
};

class TKDBFunctionParams {
 public:
  explicit TKDBFunctionParams(const TKDBInactiveCheck* check) : check_(check) {}
  TKDBFunctionParams(const TKDBFunctionParams&) = delete;
  TKDBFunctionParams& operator=(const TKDBFunctionParams&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  TKDBFunctionParam& operator[](int index) { return *items_.at(static_cast<std::size_t>(index)); }
  const TKDBFunctionParam& operator[](int index) const { return *items_.at(static_cast<std::size_t>(index)); }
  TKDBFunctionParam& CreateFunctionParam(TFieldType dataType);
  void Assign(const TKDBFunctionParams& source);
  bool IsEqual(const TKDBFunctionParams& other) const;
  void Delete(int index) { items_.erase(items_.begin() + index); }  // no engine check
  void Clear() { items_.clear(); }

 private:
  const TKDBInactiveCheck* check_;
  std::vector<std::unique_ptr<TKDBFunctionParam>> items_;
};

// One declaration. Name and ResultType are shared by functions of the same
// name: they are read and written on the first of them.
class TKDBFunction {
 public:
  TKDBFunction(TKDBFunctions* collection, const TKDBInactiveCheck* check);

  const std::string& Name() const { return FunctionRef()->FName; }
  void SetName(const std::string& name);
  TFieldType ResultType() const { return FunctionRef()->FResultType; }
  void SetResultType(TFieldType type);
  TKDBFunctionParams& Params() { return FFunctionParams; }
  const TKDBFunctionParams& Params() const { return FFunctionParams; }
  void SetParams(const TKDBFunctionParams& params);
  void Assign(const TKDBFunction& source);
  std::string GetDisplayName() const;

  TKDBFunction* FunctionRef();
  const TKDBFunction* FunctionRef() const;

 private:
  friend class TKDBFunctions;
  TKDBFunctions* collection_;
  const TKDBInactiveCheck* check_;
  std::string FName;
  TFieldType FResultType = ftUnknown;
  TKDBFunctionParams FFunctionParams;
};

class TKDBFunctions {
 public:
  explicit TKDBFunctions(std::string ownerName = {}) : ownerName_(std::move(ownerName)) {}
  TKDBFunctions(const TKDBFunctions&) = delete;
  TKDBFunctions& operator=(const TKDBFunctions&) = delete;

  // Installed by the engine component; without it every change is allowed.
  void SetInactiveCheck(TKDBInactiveCheck check) { check_ = std::move(check); }

  int Count() const { return static_cast<int>(items_.size()); }
  TKDBFunction& operator[](int index) { return *items_.at(static_cast<std::size_t>(index)); }
  const TKDBFunction& operator[](int index) const { return *items_.at(static_cast<std::size_t>(index)); }
  TKDBFunction& CreateFunction(TFieldType resultType, const std::string& functionName);
  TKDBFunction* FindFunction(const std::string& name);
  const TKDBFunction* FindFunction(const std::string& name) const;
  // Raises "Function '%s' not found" (owner's name in front).
  TKDBFunction& FunctionByName(const std::string& name);
  bool IsEqual(const TKDBFunctions& other) const;
  void Assign(const TKDBFunctions& source);
  void Delete(int index) { items_.erase(items_.begin() + index); }  // no engine check
  void Clear() { items_.clear(); }

  // One definition per function in collection order; names are cut to 128
  // characters, more than 64 parameters or 1,023 functions are refused.
  std::vector<TKDBFunctionDefinition> BuildFunctionDefinitions() const;

 private:
  void Check() const {
    if (check_) check_();
  }

  std::string ownerName_;
  TKDBInactiveCheck check_;
  std::vector<std::unique_ptr<TKDBFunction>> items_;
};

}  // namespace kdb
