/*
 * Manages the nodes of an expression tree: the typed value buffer inside a node, copying and
 * comparing single nodes, and deep copies and comparisons of whole trees. The value setters go
 * through SetDataSize, which sizes FValue before it records FDataSize, so code that writes through
 * Data() must set the type or size first. CloneExprTokenTree and SameExprTokenTree recurse over
 * the children and leave the work on a single node to Copy and Compare.
 */
#include "engine/sql/kdb_expr_token.h"

#include <algorithm>

#include "engine/lib/kdb_bitmap.h"
#include "engine/storage/kdb_data_values.h"

namespace kdb {

namespace {
constexpr int32_t kMinValueBuffer = 1024;
}

bool SameNameNoCase(const std::string& a, const std::string& b) {
  // Equal lengths let the loop index both strings with one counter.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Unsigned bytes keep values above 127 out of the letter ranges, so they have to match
    // exactly; 'a' (97) becomes 'A' (65).
    unsigned char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

TKDBExprToken::TKDBExprToken() : FValue(kMinValueBuffer, 0) {}

TKDBExprToken::~TKDBExprToken() {
  // Deep trees are freed iteratively on the long side chains so that a huge
  // generated expression cannot exhaust the stack.
  std::vector<TKDBExprTokenPtr> pending;
  auto take = [&](TKDBExprToken& t) {
    if (t.FLeftExpToken) pending.push_back(std::move(t.FLeftExpToken));
    if (t.FRightExpToken) pending.push_back(std::move(t.FRightExpToken));
    if (t.FParamExpToken) pending.push_back(std::move(t.FParamExpToken));
    for (auto& a : t.FArgumentExpTokens)
      if (a) pending.push_back(std::move(a));
  };
  take(*this);
  while (!pending.empty()) {
    TKDBExprTokenPtr n = std::move(pending.back());
    pending.pop_back();
    // Once its children are moved out, n is destroyed at the end of this pass with nothing left to
    // free, so destructors nest only one level deep.
    take(*n);
  }
}

void TKDBExprToken::SizeValueBuffer(int32_t size) {
  if (size <= 0) {
    FValue.clear();
    FValue.shrink_to_fit();
  } else if (size <= kMinValueBuffer) {
    // Also cuts a larger buffer back: going from 5000 bytes to size 10 leaves 1024, and only those
    // first 1024 bytes survive.
    FValue.resize(kMinValueBuffer, 0);
    FValue.shrink_to_fit();
  } else if (size_t(size) > FValue.size()) {
    FValue.resize(size_t(size), 0);
  }
}

void TKDBExprToken::SetDataSize(int32_t size) {
  // An unchanged size still allocates when the buffer is gone, so a positive data size has storage
  // behind it after this call.
  if (size == FDataSize && !(size > 0 && FValue.empty())) return;
  SizeValueBuffer(size);
  FDataSize = size;
}

void TKDBExprToken::SetType(uint8_t dataType, uint8_t subType, int32_t size, uint8_t decimals) {
  FDataType = dataType;
  FSubType = subType;
  SetDataSize(size);
  FDataDecimals = decimals;
}

void TKDBExprToken::Copy(const TKDBExprToken& o) {
  FTokenLiteral = o.FTokenLiteral;
  FTokenType = o.FTokenType;
  FTokenOperator = o.FTokenOperator;
  FOptimizeLevel = o.FOptimizeLevel;
  FOptimizeCount = o.FOptimizeCount;
  FOptimizeCost = o.FOptimizeCost;
  FLevel = o.FLevel;
  FFieldName = o.FFieldName;
  FFieldNumber = o.FFieldNumber;
  FSourceAlias = o.FSourceAlias;
  FDataSource = o.FDataSource;
  FSourceObject = o.FSourceObject;
  FIsParameter = o.FIsParameter;
  FValue = o.FValue;
  FIsNull = o.FIsNull;
  FInvalidValue = o.FInvalidValue;
  FPartialLength = o.FPartialLength;
  FCaseInsensitive = o.FCaseInsensitive;
  FDescending = o.FDescending;
  FDataType = o.FDataType;
  FSubType = o.FSubType;
  FDataSize = o.FDataSize;
  FDataDecimals = o.FDataDecimals;
  // This still names the source node's parent; whoever places the copy in another tree has to
  // reset it, as CloneExprTokenTree does for children.
  FUpperExpToken = o.FUpperExpToken;
}

void TKDBExprToken::CopyValue(const TKDBExprToken& o) {
  // The whole buffer is taken over, so FDataSize can be assigned directly below without sizing
  // anything.
  FValue = o.FValue;
  FIsNull = o.FIsNull;
  FInvalidValue = o.FInvalidValue;
  FDataType = o.FDataType;
  FSubType = o.FSubType;
  FDataSize = o.FDataSize;
  FDataDecimals = o.FDataDecimals;
}

bool TKDBExprToken::Compare(const TKDBExprToken& o) const {
  if (FTokenType != o.FTokenType || FTokenOperator != o.FTokenOperator) return false;
  if (!SameNameNoCase(FFieldName, o.FFieldName) || !SameNameNoCase(FSourceAlias, o.FSourceAlias)) return false;
  if (FPartialLength != o.FPartialLength || FCaseInsensitive != o.FCaseInsensitive ||
      FDescending != o.FDescending || FDataType != o.FDataType || FSubType != o.FSubType ||
      FDataSize != o.FDataSize || FDataDecimals != o.FDataDecimals)
    return false;
  if (FTokenType == etCONST) {
    if (FIsNull != o.FIsNull) return false;
    // The sizes were found equal above, so one length serves both nodes; a buffer shorter than its
    // data size counts as different.
    size_t n = size_t(std::max(FDataSize, 0));
    if (n > FValue.size() || n > o.FValue.size()) return false;
    if (std::memcmp(FValue.data(), o.FValue.data(), n) != 0) return false;
  }
  return true;
}

// Chooses the comparison by this node's type and does not look at FIsNull, so callers deal with
// NULL themselves. Text sizes include the closing zero: "Sm" has size 3 and equals only a buffer
// of size 3.
bool TKDBExprToken::CompareValue(const uint8_t* buf, int32_t bufSize) const {
  const uint8_t* v = FValue.data();
  switch (FDataType) {
    case kDataString: case kDataBlob:
    case kDataTime: case kDataBytes: case kDataVarBytes:
      return bufSize == FDataSize && std::memcmp(v, buf, size_t(std::max(bufSize, 0))) == 0;
    case kDataDate: case kDataInteger: return GetI32(v) == GetI32(buf);
    // Compares truth, not bits: 1 and -1 are equal.
    case kDataBoolean: return (GetI16(v) != 0) == (GetI16(buf) != 0);
    // Equality depends only on the 16 bits, so the signed and unsigned types share one reading.
    case kDataSmallInt: case kDataWord: return GetU16(v) == GetU16(buf);
    case kDataFloat: case kDataTimestamp: return GetF64(v) == GetF64(buf);
    case kDataBCD: return BcdToCurrency(v) == BcdToCurrency(buf);
    case kDataLargeInt: return GetI64(v) == GetI64(buf);
    default: return false;
  }
}

void TKDBExprToken::FreeBitmap() { FBitmap.reset(); }

bool TKDBExprToken::CheckBitmap() {
  if (FBitmap) return false;
  FBitmap = std::make_unique<TKDBSparseBitmap>();
  return true;
}

TKDBExprToken* TKDBExprToken::GetArgumentExpToken(size_t index) const {
  return index < FArgumentExpTokens.size() ? FArgumentExpTokens[index].get() : nullptr;
}

void TKDBExprToken::SetArgumentExpToken(size_t index, std::unique_ptr<TKDBExprToken> value) {
  // Filling a later position first leaves empty entries before it: index 2 on an empty list gives
  // three entries, two of them empty.
  if (FArgumentExpTokens.size() < index + 1) FArgumentExpTokens.resize(index + 1);
  FArgumentExpTokens[index] = std::move(value);
}

// FDataSize counts the closing zero, hence the minus one: size 513 is 512 characters and stays a
// string, 514 becomes a BLOB. The subtype and size methods below repeat this test and must agree
// with it.
uint8_t TKDBExprToken::GetFieldDataType() const {
  return (FDataType == kDataString && FDataSize - 1 > kMaxStringFieldSize) ? uint8_t(kDataBlob) : FDataType;
}
uint8_t TKDBExprToken::GetFieldSubType() const {
  return (FDataType == kDataString && FDataSize - 1 > kMaxStringFieldSize) ? uint8_t(kSubMemo) : FSubType;
}
int32_t TKDBExprToken::GetFieldDataSize() const {
  if ((FDataType == kDataString && FDataSize - 1 > kMaxStringFieldSize) || FDataType == kDataBlob) return 8;
  return FDataSize;
}

void TKDBExprToken::ClearValue() {
  if (FDataSize > 0) {
    // The buffer can be shorter than FDataSize because both are public fields; it has to grow
    // before the fill. The null flag stays as it was.
    if (FValue.size() < size_t(FDataSize)) SizeValueBuffer(FDataSize);
    std::fill(FValue.begin(), FValue.begin() + FDataSize, 0);
  }
}

std::string TKDBExprToken::StringValue() const {
  size_t n = std::min(FValue.size(), size_t(std::max(FDataSize, 0)));
  // Only a BLOB that is not a memo may hold zero bytes as data, so it is returned at full length.
  if (FDataType == kDataBlob && FSubType != kSubMemo)
    return std::string(reinterpret_cast<const char*>(FValue.data()), n);
  size_t len = 0;
  while (len < n && FValue[len] != 0) ++len;
  return std::string(reinterpret_cast<const char*>(FValue.data()), len);
}

void TKDBExprToken::SetStringValue(const std::string& s) {
  // The size is at least 1 even for an empty text, so there is room for the closing zero.
  // FDataType is not changed.
  SetDataSize(int32_t(s.size()) + 1);
  std::memcpy(FValue.data(), s.data(), s.size());
  FValue[s.size()] = 0;
  FIsNull = s.empty();
}

void TKDBExprToken::SetBytesValue(const std::string& s) {
  SetDataSize(int32_t(s.size()));
  // With no bytes the buffer may have been freed by SetDataSize. Unlike an empty text, an empty
  // byte value is not NULL.
  if (!s.empty()) std::memcpy(FValue.data(), s.data(), s.size());
  FIsNull = false;
}

TKDBExprTokenPtr CloneExprTokenTree(const TKDBExprToken* t) {
  if (!t) return nullptr;
  auto n = std::make_unique<TKDBExprToken>();
  // Copy brings along the source's upper link. Children that pointed to t are turned to n below;
  // the clone's root keeps the source root's link, and the bitmap is not cloned.
  n->Copy(*t);
  n->FLine = t->FLine;
  n->FColumn = t->FColumn;
  n->FFunctionDefinition = t->FFunctionDefinition;
  n->FLeftExpToken = CloneExprTokenTree(t->FLeftExpToken.get());
  n->FRightExpToken = CloneExprTokenTree(t->FRightExpToken.get());
  n->FParamExpToken = CloneExprTokenTree(t->FParamExpToken.get());
  n->FArgumentExpTokens.reserve(t->FArgumentExpTokens.size());
  for (auto& a : t->FArgumentExpTokens) n->FArgumentExpTokens.push_back(CloneExprTokenTree(a.get()));
  // Upper links inside the clone point to the clone's own nodes.
  if (n->FLeftExpToken && n->FLeftExpToken->FUpperExpToken == t) n->FLeftExpToken->FUpperExpToken = n.get();
  if (n->FRightExpToken && n->FRightExpToken->FUpperExpToken == t) n->FRightExpToken->FUpperExpToken = n.get();
  for (auto& a : n->FArgumentExpTokens)
    if (a && a->FUpperExpToken == t) a->FUpperExpToken = n.get();
  return n;
}

bool SameExprTokenTree(const TKDBExprToken* a, const TKDBExprToken* b) {
  if (!a || !b) return a == b;
  if (!SameExprTokenTree(a->FLeftExpToken.get(), b->FLeftExpToken.get())) return false;
  if (!SameExprTokenTree(a->FRightExpToken.get(), b->FRightExpToken.get())) return false;
  // Checked before the loop, which uses one index for both lists.
  if (a->FArgumentExpTokens.size() != b->FArgumentExpTokens.size()) return false;
  for (size_t i = 0; i < a->FArgumentExpTokens.size(); ++i)
    if (!SameExprTokenTree(a->FArgumentExpTokens[i].get(), b->FArgumentExpTokens[i].get())) return false;
  return a->Compare(*b);
}

}  // namespace kdb
