/*
 * Holds the custom SQL functions a program declares, turns them into checked definitions for the
 * engine, and converts a definition to and from its fixed 260-byte record. A collection owns its
 * functions and each function owns its parameter list. The setters, creators and Assign methods
 * call one shared check before they change anything, reached by pointer from the collection down
 * to the parameters. Declarations may stay incomplete while they are being built up; missing types
 * and excess counts are refused only when BuildFunctionDefinitions runs.
 */
#include "engine/data/kdb_custom_functions.h"

#include <algorithm>
#include <cstring>

#include "engine/lib/kdb_locale.h"

namespace kdb {

namespace {
bool SameText(const std::string& a, const std::string& b) { return CompareNamesNoCase(a, b) == 0; }
}  // namespace

// Writes at fixed offsets into a zeroed array, so unused name characters and parameter pairs stay
// zero. Name and parameter count are cut to their limits without an error: the 64th pair (i = 63)
// lands on bytes 258 and 259, the last of the record.
TKDBFunctionDefinitionBytes PackFunctionDefinition(const TKDBFunctionDefinition& d) {
  TKDBFunctionDefinitionBytes bytes{};
  const std::size_t length = std::min(d.FunctionName.size(), kMaxFunctionNameLength);
  bytes[0] = static_cast<std::uint8_t>(length);
  std::memcpy(&bytes[1], d.FunctionName.data(), length);
  bytes[129] = d.ResultType;
  bytes[130] = d.ResultSubType;
  const std::size_t count = std::min<std::size_t>(d.ParamTypes.size(), kMaxFunctionParams);
  bytes[131] = static_cast<std::uint8_t>(count);
  for (std::size_t i = 0; i < count; ++i) {
    bytes[132 + 2 * i] = d.ParamTypes[i];
    // ParamSubTypes may be shorter than ParamTypes; a missing subtype is stored as 0.
    bytes[133 + 2 * i] = i < d.ParamSubTypes.size() ? d.ParamSubTypes[i] : 0;
  }
  return bytes;
}

// The length and count bytes can hold up to 255, so both are clamped before use. A length byte of
// 200 reads 128 characters and stops just before the result type at 129.
TKDBFunctionDefinition UnpackFunctionDefinition(const TKDBFunctionDefinitionBytes& bytes) {
  TKDBFunctionDefinition d;
  d.FunctionName.assign(reinterpret_cast<const char*>(&bytes[1]), std::min<std::size_t>(bytes[0], kMaxFunctionNameLength));
  d.ResultType = bytes[129];
  d.ResultSubType = bytes[130];
  const std::size_t count = std::min<std::size_t>(bytes[131], kMaxFunctionParams);
  for (std::size_t i = 0; i < count; ++i) {
    d.ParamTypes.push_back(bytes[132 + 2 * i]);
    d.ParamSubTypes.push_back(bytes[133 + 2 * i]);
  }
  return d;
}

// ---------------------------------------------------------------------------

void TKDBFunctionParam::SetDataType(TFieldType type) {
  // Setting the type it already has is no change, so it passes even while the engine is active.
  if (type == FDataType) return;
  if (check_ && *check_) (*check_)();
  FDataType = type;
}

void TKDBFunctionParam::Assign(const TKDBFunctionParam& source) {
  // Both tests are needed: the pointer may be null, and calling an empty std::function throws
  // std::bad_function_call.
  if (check_ && *check_) (*check_)();
  FDataType = source.FDataType;
}

std::string TKDBFunctionParam::GetDisplayName() const { return "TKDBFunctionParam"; }

TKDBFunctionParam& TKDBFunctionParams::CreateFunctionParam(TFieldType dataType) {
  if (check_ && *check_) (*check_)();
  items_.push_back(std::make_unique<TKDBFunctionParam>(check_));
  items_.back()->FDataType = dataType;
  // The list holds pointers, so this reference stays valid when later additions make the vector
  // grow.
  return *items_.back();
}

void TKDBFunctionParams::Assign(const TKDBFunctionParams& source) {
  // Without this return, clearing the list below would also empty the source.
  if (&source == this) return;
  if (check_ && *check_) (*check_)();
  items_.clear();
  for (const auto& p : source.items_) {
    // The copies take this list's check, not the source's, since they now belong to this
    // collection.
    items_.push_back(std::make_unique<TKDBFunctionParam>(check_));
    items_.back()->FDataType = p->DataType();
  }
}

bool TKDBFunctionParams::IsEqual(const TKDBFunctionParams& other) const {
  if (items_.size() != other.items_.size()) return false;
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->DataType() != other.items_[i]->DataType()) return false;
  return true;
}

// ---------------------------------------------------------------------------

TKDBFunction::TKDBFunction(TKDBFunctions* collection, const TKDBInactiveCheck* check)
    : collection_(collection), check_(check), FFunctionParams(check) {}

// Finds the function that holds the shared name and result type: the first in the collection whose
// name matches without regard to case. With "Calc" followed by "CALC", the second resolves to the
// first. An unnamed function, or one outside a collection, stands for itself.
TKDBFunction* TKDBFunction::FunctionRef() {
  if (collection_ && !FName.empty())
    if (TKDBFunction* first = collection_->FindFunction(FName)) return first;
  return this;
}
const TKDBFunction* TKDBFunction::FunctionRef() const { return const_cast<TKDBFunction*>(this)->FunctionRef(); }

void TKDBFunction::SetName(const std::string& name) {
  TKDBFunction* ref = FunctionRef();
  // The comparison is exact, so changing "calc" to "CALC" counts as a change and runs the check.
  if (ref->FName == name) return;
  if (check_ && *check_) (*check_)();
  ref->FName = name;
}

void TKDBFunction::SetResultType(TFieldType type) {
  TKDBFunction* ref = FunctionRef();
  if (ref->FResultType == type) return;
  if (check_ && *check_) (*check_)();
  ref->FResultType = type;
}

void TKDBFunction::SetParams(const TKDBFunctionParams& params) {
  if (check_ && *check_) (*check_)();
  FFunctionParams.Assign(params);
}

void TKDBFunction::Assign(const TKDBFunction& source) {
  if (&source == this) return;
  if (check_ && *check_) (*check_)();
  // Reads the source through its accessors, which resolve to the first function of its name, but
  // writes this object's own fields.
  FResultType = source.ResultType();
  FName = source.Name();
  FFunctionParams.Assign(source.Params());
}

std::string TKDBFunction::GetDisplayName() const { return FName.empty() ? "TKDBFunction" : FName; }

// ---------------------------------------------------------------------------

TKDBFunction& TKDBFunctions::CreateFunction(TFieldType resultType, const std::string& functionName) {
  Check();
  // Passes the address of the collection's check, so a check installed later also governs
  // functions created before it.
  auto function = std::make_unique<TKDBFunction>(this, &check_);
  function->FName = functionName;
  // Written directly because SetResultType would resolve by name to an earlier function and change
  // that one's type instead.
  function->FResultType = resultType;
  items_.push_back(std::move(function));
  return *items_.back();
}

TKDBFunction* TKDBFunctions::FindFunction(const std::string& name) {
  for (auto& f : items_)
    if (SameText(f->FName, name)) return f.get();
  return nullptr;
}
const TKDBFunction* TKDBFunctions::FindFunction(const std::string& name) const {
  return const_cast<TKDBFunctions*>(this)->FindFunction(name);
}

TKDBFunction& TKDBFunctions::FunctionByName(const std::string& name) {
  TKDBFunction* f = FindFunction(name);
  if (!f) {
    const std::string message = "Function '" + name + "' not found";
    // With an owner name the text reads "Owner: Function 'X' not found".
    throw EDatabaseError(ownerName_.empty() ? message : ownerName_ + ": " + message);
  }
  return *f;
}

bool TKDBFunctions::IsEqual(const TKDBFunctions& other) const {
  if (items_.size() != other.items_.size()) return false;
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->Name() != other.items_[i]->Name() ||
        items_[i]->ResultType() != other.items_[i]->ResultType())
      return false;
  return true;
}

void TKDBFunctions::Assign(const TKDBFunctions& source) {
  if (&source == this) return;
  Check();
  items_.clear();
  for (const auto& s : source.items_) {
    auto function = std::make_unique<TKDBFunction>(this, &check_);
    // Copies the stored fields rather than the resolved ones, so each function keeps its own
    // values behind the shared name.
    function->FName = s->FName;
    function->FResultType = s->FResultType;
    function->FFunctionParams.Assign(s->FFunctionParams);
    items_.push_back(std::move(function));
  }
}

std::vector<TKDBFunctionDefinition> TKDBFunctions::BuildFunctionDefinitions() const {
  // The engine keeps at most 1,023 definitions of at most 64 parameters each.
  if (items_.size() > kMaxFunctionDefinitions)
    throw EDatabaseError("Too many custom functions declared (at most 1023)");
  // Sized once up front, so definition i matches function i. A throw further down discards the
  // whole result, and the caller gets no partial list.
  std::vector<TKDBFunctionDefinition> definitions(items_.size());
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const TKDBFunction& f = *items_[i];
    TKDBFunctionDefinition& d = definitions[i];
    d.FunctionName = f.Name().substr(0, kMaxFunctionNameLength);
    const TFieldType resultType = f.ResultType();
    d.ResultType = FieldTypeToEngineType(resultType);
    d.ResultSubType = FieldTypeToEngineSubType(resultType);
    // Engine type 0 means the declared field type has no engine counterpart, so the function is
    // refused here.
    if (d.ResultType == 0) throw EDatabaseError("No function result type for function '" + f.Name() + "'");
    const TKDBFunctionParams& params = f.Params();
    if (static_cast<std::size_t>(params.Count()) > kMaxFunctionParams)
      throw EDatabaseError("Too many parameters for function '" + f.Name() + "' (at most 64)");
    for (int p = 0; p < params.Count(); ++p) {
      const TFieldType type = params[p].DataType();
      const std::uint8_t engineType = FieldTypeToEngineType(type);
      if (engineType == 0)
        throw EDatabaseError("Function parameter data type missing for function '" + f.Name() + "'");
      d.ParamTypes.push_back(engineType);
      // Pushed together with the type, which keeps both lists the same length and matched by
      // index.
      d.ParamSubTypes.push_back(FieldTypeToEngineSubType(type));
    }
  }
  return definitions;
}

}  // namespace kdb
