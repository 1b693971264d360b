// A small record fake for expression tests: typed fields by name, each with a
// stored value or NULL, answering the verifier's and evaluator's column calls.
#pragma once

#include <string>
#include <vector>

#include "engine/sql/kdb_expr_parser.h"
#include "engine/sql/kdb_expr_verifier.h"

namespace kdb::test {

struct FakeField {
  std::string name;
  uint8_t type;
  uint8_t subType;
  int32_t size;
  uint8_t decimals = 0;
  std::vector<uint8_t> value{};  // stored form; empty = NULL
};

class FakeRecord {
 public:
  void Add(const std::string& name, uint8_t type, int32_t size, uint8_t sub = 0, uint8_t decimals = 0) {
    fields.push_back({name, type, sub, size, decimals, {}});
  }
  // Returns a pointer into the fields vector, so a later Add may reallocate and leave it dangling.
  // The setters and Fetch need a name that was already added; Verify is the one that turns an
  // unknown name into false.
  FakeField* Find(const std::string& name) {
    for (auto& f : fields)
      if (SameNameNoCase(f.name, name)) return &f;
    return nullptr;
  }
  void SetNull(const std::string& name) { Find(name)->value.clear(); }
  void SetString(const std::string& name, const std::string& s) {
    FakeField* f = Find(name);
    f->value.assign(size_t(f->size), 0);
    // At most size - 1 bytes go over the zero fill, so a terminator remains: a field of size 21
    // holds up to 20 characters.
    std::memcpy(f->value.data(), s.data(), std::min(s.size(), size_t(f->size - 1)));
  }
  void SetInt(const std::string& name, int64_t v) {
    FakeField* f = Find(name);
    f->value.assign(size_t(f->size), 0);
    // The declared size picks the stored width; sizes other than 2 and 4 take an 8-byte write and
    // so must be at least 8.
    if (f->size == 2) PutI16(f->value.data(), int32_t(v));
    else if (f->size == 4) PutI32(f->value.data(), v);
    else PutI64(f->value.data(), v);
  }
  void SetFloat(const std::string& name, double v) {
    FakeField* f = Find(name);
    f->value.assign(8, 0);
    PutF64(f->value.data(), v);
  }
  void SetBytes(const std::string& name, const std::vector<uint8_t>& v) { Find(name)->value = v; }

  bool Verify(TKDBExprToken& t) {
    FakeField* f = Find(t.FFieldName);
    if (!f) return false;
    t.FDataType = f->type;
    t.FSubType = f->subType;
    t.SetDataSize(f->size);
    t.FDataDecimals = f->decimals;
    // Numbers count from 1 in the order of Add, so the first field gets 0 + 1 = 1.
    t.FFieldNumber = uint16_t(f - fields.data() + 1);
    return true;
  }

  // Reads a column's value into its token, zero-filled when NULL.
  void Fetch(TKDBExprToken& t) {
    FakeField* f = Find(t.FFieldName);
    ++fetches;
    // A blob's token is sized from the stored value before the copy: 5 stored bytes in a field
    // declared as 8 give size 5.
    if (f->type == kDataBlob && !f->value.empty()) t.SetDataSize(int32_t(f->value.size()));
    t.ClearValue();
    t.FIsNull = f->value.empty();
    if (!t.FIsNull) std::memcpy(t.Data(), f->value.data(), std::min(f->value.size(), size_t(t.FDataSize)));
  }

  std::vector<FakeField> fields;
  int fetches = 0;
};

}  // namespace kdb::test
