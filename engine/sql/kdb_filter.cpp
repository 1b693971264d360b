/*
 * Turns filter text into a verified expression tree, rates which parts of it indexes can answer,
 * and evaluates it over a cursor into a bitmap of record numbers. CompileFilterExpression builds
 * the tree; OptimizeFilterExpression writes a level, and on request a count and cost, into its
 * tokens and puts the better side of an AND first. BuildFilterRecords then follows those levels,
 * taking indexed leaves from key ranges and reading records for the rest, so the levels must be
 * set beforehand. Single records go through EvaluateFilterRecord or a prepared quick test.
 * Evaluation writes values into the tree's own tokens, so a tree serves one evaluation at a time.
 */
#include "engine/sql/kdb_filter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "engine/cursor/kdb_cursor.h"
#include "engine/cursor/kdb_record_buffer.h"
#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/data/kdb_params.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/lib/kdb_errors.h"
#include "engine/sql/kdb_expr_error.h"
#include "engine/sql/kdb_expr_parser.h"
#include "engine/sql/kdb_expr_tree.h"
#include "engine/sql/kdb_expr_verifier.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_data_values.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_keys.h"

namespace kdb {

namespace {

// Handed to both the parser and the verifier, so that errors from either stage name the same
// context.
constexpr const char* kFilterContext = "filter expression";

// Null when the cursor has no database manager; callers then do without custom functions, the
// random hook and the engine's read lock count.
TKDBEngineManager* EngineOf(TKDBCursor& cursor) {
  TKDBDatabaseManager* db = cursor.DatabaseManager();
  return db ? &db->EngineManager() : nullptr;
}

// A NULL or empty result counts as false, so a record whose condition comes out NULL is rejected;
// any nonzero 16-bit value counts as true.
bool FilterTruth(const TKDBExprToken& t) { return !t.FIsNull && t.FDataSize > 0 && GetI16(t.Data()) != 0; }

// ---- the custom function's parameter record ----

void PutU16(uint8_t* p, uint16_t v) {
  // Low byte first whatever the host's byte order: 0x1234 is stored as 34 12.
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// Packs the arguments into one buffer, each as a presence byte followed by its value, with one
// definition per argument that holds its offset. Arguments of 4 and 11 bytes thus take 5 + 12 = 17
// bytes and lie at offsets 0 and 5. A NULL result comes back as nullopt.
std::optional<std::vector<uint8_t>> CallCustomFunction(TKDBEngineManager& engine, TKDBExprToken& fn) {
  const std::vector<TKDBCustomFunctionArgument> args = CustomFunctionArguments(fn);
  std::vector<TKDBParamDefinition> defs(args.size());
  size_t total = 0;
  // Must follow the same size rule as the loop below, or the offsets there would run past the
  // buffer. A negative size counts as 0.
  for (const auto& a : args) total += size_t(a.DataType == kdbBlob ? 8 : std::max(a.Size, 0)) + 1;
  // At least one byte, so that a call without arguments still has a buffer to point at. The zero
  // fill also pads values shorter than their declared size.
  std::vector<uint8_t> buffer(std::max<size_t>(total, 1), 0);
  size_t offset = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const TKDBCustomFunctionArgument& a = args[i];
    TKDBParamDefinition& d = defs[i];
    d.fill(0);
    // Parameters are numbered from 1, while the vector counts from 0.
    PutU16(&d[paramdef::kFieldNum], uint16_t(i + 1));
    const size_t nameLength = std::min(a.Name.size(), paramdef::kMaxNameLength);
    // The name is stored as a length byte followed by its characters, cut at kMaxNameLength.
    d[paramdef::kFieldName] = uint8_t(nameLength);
    std::memcpy(&d[paramdef::kFieldName + 1], a.Name.data(), nameLength);
    d[paramdef::kDataType] = a.DataType;
    d[paramdef::kSubType] = a.SubType;
    const size_t size = size_t(a.DataType == kdbBlob ? 8 : std::max(a.Size, 0));
    PutU16(&d[paramdef::kDataSize], uint16_t(size));
    d[paramdef::kDataDecimals] = a.Decimals;
    PutU16(&d[paramdef::kOffset], uint16_t(offset));
    // The flag has the opposite sense of IsNull: 1 means that a value is present.
    buffer[offset] = a.IsNull ? 0 : 1;
    // A BLOB travels as its length; its bytes are not reachable through the
    // record (the handler sees an empty value).
    if (a.DataType == kdbBlob) {
      const uint32_t length = uint32_t(a.Value.size());
      // Fills the first four of the eight bytes, low byte first; the rest stay zero. A length of
      // 300 is written as 2C 01 00 00.
      for (int b = 0; b < 4; ++b) buffer[offset + 1 + size_t(b)] = uint8_t(length >> (8 * b));
    } else if (!a.IsNull) {
      // Bounded by both sizes: a long value is cut to its slot, and a short one is not read past
      // its end.
      std::memcpy(&buffer[offset + 1], a.Value.data(), std::min(size, a.Value.size()));
    }
    offset += size + 1;
  }
  std::string name = fn.FFunctionDefinition ? fn.FFunctionDefinition->FunctionName : fn.FTokenLiteral;
  // The engine is asked for the upper-cased name. The cast matters because toupper is undefined
  // for negative char values.
  for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
  const TKDBFunctionResult result =
      engine.CustomFunction(name, uint16_t(args.size()), defs.data(), buffer.data(), fn.FDataType, fn.FSubType);
  if (result.IsNull()) return std::nullopt;
  // Copies no more than the buffer holds, even when Size claims more.
  return std::vector<uint8_t>(result.Buffer.begin(),
                              result.Buffer.begin() + std::min<size_t>(result.Size, result.Buffer.size()));
}

// ---- node shapes ----

bool IsColumn(const TKDBExprToken* t) { return t && t->FTokenType == etFIELD && t->FFieldNumber != 0; }
// A parameter is an etCONST token as well but does not count here, so a predicate against one is
// left to the record test.
bool IsConstant(const TKDBExprToken* t) { return t && t->FTokenType == etCONST && !t->FIsParameter; }
bool IsCaseColumn(const TKDBExprToken* t) {
  return t && TKDBExprVerifier::IsCaseFunctionOfColumn(*t) && IsColumn(t->GetArgumentExpToken(0));
}
// Relies on the order of the enumeration: the comparison operators must lie together from eoEQ to
// eoLE, and an operator inserted between them would be taken for a comparison.
bool FilterIsComparison(TKDBExprOperator op) { return op >= eoEQ && op <= eoLE; }

// What an index-answered leaf looks like: the column, the case setting of
// the index it needs, the operator and its constants.
struct Leaf {
  // Points into the expression tree, as the constants do; a Leaf owns no tokens and must not
  // outlive the tree.
  const TKDBExprToken* Column = nullptr;
  bool CaseInsensitive = false;
  TKDBExprOperator Op = eoNOTDEFINED;
  // Number of leading characters to compare; 0 compares the whole value.
  int32_t PartialLength = 0;
  // One entry for a comparison, low and high for BETWEEN, and one per listed value for IN and NOT
  // IN.
  std::vector<const TKDBExprToken*> Constants;
  bool TextSearch = false;  // the full-text index; Constants[0] the search text
};

// The column side of a comparison node: a column (case setting of the node)
// or, in a case-insensitive node, UPPER/LOWER of a column. LOWER orders
// otherwise than the upper-cased keys, so it serves equality only.
const TKDBExprToken* ColumnSide(const TKDBExprToken& node, const TKDBExprToken* side, TKDBExprOperator op,
                                bool& caseInsensitive) {
  if (IsColumn(side)) {
    caseInsensitive = node.FCaseInsensitive;
    return side;
  }
  if (node.FCaseInsensitive && IsCaseColumn(side)) {
    const bool equality = op == eoEQ || op == eoNE || op == eoIN || op == eoNOTIN;
    // In ASCII '_' (95) lies above 'Z' (90) but below 'a' (97), so a letter and '_' change places
    // between lower-cased and upper-cased order. A range over the keys would then pick the wrong
    // records, whereas equality does not depend on order.
    if (side->FTokenOperator == eoLOWER && !equality) return nullptr;
    caseInsensitive = true;
    return side->GetArgumentExpToken(0);
  }
  return nullptr;
}

// Recognises the node shapes an index might answer. The column has to stand on the left and
// constants on the right, which is why CompileFilterExpression mirrors a top comparison written
// the other way round. After false the leaf may be partly filled and must not be used.
bool MatchLeaf(const TKDBExprToken& t, Leaf& leaf) {
  leaf = Leaf{};
  if ((t.FTokenType == etBINARY || t.FTokenType == etCOMPARE) && FilterIsComparison(t.FTokenOperator)) {
    const TKDBExprToken* left = t.FLeftExpToken.get();
    const TKDBExprToken* right = t.FRightExpToken.get();
    if (!IsConstant(right)) return false;
    // TEXTSEARCH(...) standing alone as a condition: = TRUE.
    if (left && TKDBExprVerifier::IsTextSearchFunction(*left)) {
      // Comparing the function with FALSE or NULL, or by another operator, is left to the record
      // test.
      if (t.FTokenOperator != eoEQ || right->FIsNull || right->FDataType != kDataBoolean || !FilterTruth(*right))
        return false;
      const TKDBExprToken* words = left->GetArgumentExpToken(0);
      const TKDBExprToken* column = left->GetArgumentExpToken(1);
      if (!IsConstant(words) || words->FIsNull || !IsColumn(column)) return false;
      leaf.TextSearch = true;
      leaf.Column = column;
      leaf.Op = eoEQ;
      leaf.Constants = {words};
      return true;
    }
    leaf.Column = ColumnSide(t, left, t.FTokenOperator, leaf.CaseInsensitive);
    if (!leaf.Column) return false;
    leaf.Op = t.FTokenOperator;
    // Only a comparison node has a partial length that counts; a plain binary node compares whole
    // values.
    leaf.PartialLength = t.FTokenType == etCOMPARE ? t.FPartialLength : 0;
    leaf.Constants = {right};
    return true;
  }
  if (t.FTokenType == etEXTBINARY &&
      (t.FTokenOperator == eoIN || t.FTokenOperator == eoNOTIN || t.FTokenOperator == eoBETWEEN ||
       t.FTokenOperator == eoNOTBETWEEN)) {
    // Argument 0 is the tested side, so two arguments are the least that include a constant.
    if (t.ArgumentCount() < 2) return false;
    leaf.Column = ColumnSide(t, t.GetArgumentExpToken(0), t.FTokenOperator, leaf.CaseInsensitive);
    if (!leaf.Column) return false;
    for (size_t i = 1; i < t.ArgumentCount(); ++i) {
      const TKDBExprToken* c = t.GetArgumentExpToken(i);
      // One list member that is not a plain constant sends the whole predicate to the record test.
      if (!IsConstant(c)) return false;
      leaf.Constants.push_back(c);
    }
    if ((t.FTokenOperator == eoBETWEEN || t.FTokenOperator == eoNOTBETWEEN) && leaf.Constants.size() != 2)
      return false;
    leaf.Op = t.FTokenOperator;
    return true;
  }
  return false;
}

// ---- key bounds of one predicate ----

struct Range {
  // These vectors own the bytes that Low.Key and High.Key point at. Moving a Range keeps the
  // pointers valid, since the vectors hand over their storage; a copy would still point into the
  // source's vectors and has to be pointed anew.
  std::vector<uint8_t> LowKey, HighKey;
  // A null Key leaves that end of the range open.
  TKDBCursor::TKDBKeyBound Low, High;
  bool SkipNulls = false;
};

// Translates a predicate into key bounds on whichever index is active when Build is called, using
// its first key field only. SelectIndex therefore has to run first, and the index must not change
// before the ranges are scanned.
class RangeBuilder {
 public:
  explicit RangeBuilder(TKDBCursor& cursor) : c_(cursor) {}

  // The ranges that select column op constant on the active index, or false
  // when this predicate is not one an index may answer (the records are then
  // tested one by one). complement: the selection is every live record
  // outside the ranges.
  bool Build(TKDBExprOperator op, int32_t partialLength, const TKDBExprToken& constant, std::vector<Range>& ranges,
             bool& complement) {
    complement = false;
    const TKDBKeyLayout& layout = c_.KeyLayout();
    if (layout.Fields.empty()) return false;
    const TKDBKeyField& field = layout.Fields.front();
    const bool isString = field.DataType == kdbString;
    const uint16_t fieldBytes = GetFieldKeySize(field.DataType, field.DataSize);
    // Zero-filled, so the leading flag byte already says NULL; it becomes 1 below when there is a
    // value.
    std::vector<uint8_t> v(layout.KeySize, 0);
    if (constant.FIsNull) {
      // Only IS NULL and IS NOT NULL: every other comparison with NULL has its
      // own rules, left to the record test.
      if (op != eoEQ && op != eoNE) return false;
      Range r;
      r.LowKey = v;
      // Both bounds are one byte long and hold the flag 0, so the range covers every key whose
      // first field is NULL, whatever follows. IS NOT NULL uses the same range and sets
      // complement.
      r.Low = {nullptr, 1, true};
      r.HighKey = v;
      r.High = {nullptr, 1, true};
      r.Low.Key = r.LowKey.data();
      r.High.Key = r.HighKey.data();
      ranges.push_back(std::move(r));
      complement = op == eoNE;
      return true;
    }
    // The constant's bytes are turned into a key as if they were the field's own, so the types
    // have to be identical. An Integer constant against a SmallInt field, for example, is left to
    // the record test.
    if (constant.FInvalidValue || constant.FDataType != field.DataType) return false;
    if (isString) {
      // A field size of 11 admits texts of up to 10 bytes here; a longer constant cannot be put in
      // the key whole and is tested record by record.
      if (constant.StringValue().size() >= field.DataSize) return false;
      // A prefix longer than the constant would take bytes the constant does not have into the
      // comparison.
      if (partialLength > 0 && size_t(partialLength) > constant.StringValue().size()) return false;
    } else if (constant.FDataSize < int32_t(field.DataSize)) {
      return false;
    }
    v[0] = 1;
    FieldValueToKey(field.DataType, field.DataSize, constant.Data(), v.data(), 0, layout.KeyCaseInsensitive,
                    c_.LocaleID());
    // The flag byte plus either the prefix or the whole field. With a partial length of 3 the
    // bound is 4 bytes long and so takes in every key beginning with those three characters.
    const uint16_t length = uint16_t(1 + (partialLength > 0 ? uint16_t(partialLength) : fieldBytes));
    // Here the key pointer only marks whether the end is open or closed; the lasting pointer is
    // set after the switch.
    auto bound = [&](bool open, bool inclusive) {
      return TKDBCursor::TKDBKeyBound{open ? nullptr : v.data(), length, inclusive};
    };
    Range r;
    r.LowKey = v;
    r.HighKey = v;
    switch (op) {
      case eoEQ:
      case eoNE:
        r.Low = bound(false, true);
        r.High = bound(false, true);
        complement = op == eoNE;
        break;
      case eoGT: case eoGE: case eoLT: case eoLE: {
        TKDBExprOperator o = op;
        // In a descending index larger values come first, so x > 5 selects the keys before 5 and
        // the bound moves to the other end of the range.
        if (field.Descending) o = MirrorOperator(o);
        const bool inclusive = o == eoGE || o == eoLE;
        if (o == eoGT || o == eoGE) {
          r.Low = bound(false, inclusive);
          r.High = bound(true, true);
        } else {
          r.Low = bound(true, true);
          r.High = bound(false, inclusive);
        }
        // NULLs compare as no value for numbers, and as the empty text,
        // below every text, for strings.
        r.SkipNulls = !isString || op == eoGT || op == eoGE;
        break;
      }
      default:
        return false;
    }
    // The bounds still point at v, which ends with this call. They are moved to the range's own
    // copies, and open ends stay null.
    r.Low.Key = r.Low.Key ? r.LowKey.data() : nullptr;
    r.High.Key = r.High.Key ? r.HighKey.data() : nullptr;
    ranges.push_back(std::move(r));
    return true;
  }

  // Joins "at least low" and "at most high" into one closed range. The caller turns it into NOT
  // BETWEEN by taking the complement.
  bool BuildBetween(const TKDBExprToken& low, const TKDBExprToken& high, std::vector<Range>& ranges) {
    std::vector<Range> a, b;
    bool ca = false, cb = false;
    if (low.FIsNull || high.FIsNull) return false;
    if (!Build(eoGE, 0, low, a, ca) || !Build(eoLE, 0, high, b, cb)) return false;
    // The intersection of the two one-sided ranges.
    Range r;
    // For BETWEEN 3 AND 7 an ascending index is read from 3 to 7. A descending one holds 7 before
    // 3, so the range starts at the high constant's bound and ends at the low one's.
    const bool descending = c_.KeyLayout().Fields.front().Descending;
    Range& from = descending ? b[0] : a[0];
    Range& to = descending ? a[0] : b[0];
    r.LowKey = from.LowKey;
    r.HighKey = to.HighKey;
    r.Low = from.Low;
    r.High = to.High;
    // The copied bounds still point into a and b, which end with this call.
    r.Low.Key = r.LowKey.data();
    r.High.Key = r.HighKey.data();
    // Texts get the flag from the low side alone, since "at most high" by itself would keep NULLs.
    r.SkipNulls = a[0].SkipNulls || b[0].SkipNulls;
    ranges.push_back(std::move(r));
    return true;
  }

 private:
  TKDBCursor& c_;
};

// ---- levels and costs ----

int64_t FullScanCost(TKDBCursor& c) { return int64_t(c.PhysicalRecordSize()) * c.PhysicalRecordsUsed(); }

// Selects the leaf's index; false when there is none.
bool SelectIndex(TKDBCursor& c, const Leaf& leaf) {
  // Leaves the chosen index active on the cursor, so callers create a TKDBIndexRestore before
  // calling it.
  if (leaf.TextSearch) {
    if (!c.InTextIndex(leaf.Column->FFieldNumber)) return false;
    if (c.IndexPos() != kTextIndexPos) c.SetActiveIndex(kTextIndexPos);
    return true;
  }
  return c.ChangeToIndexForFields(leaf.Column->FFieldNumber, leaf.CaseInsensitive, false);
}

// The ranges of a leaf on the active index (one entry per IN value).
bool LeafRanges(TKDBCursor& c, const Leaf& leaf, std::vector<std::vector<Range>>& perValue,
                std::vector<bool>& complements) {
  // Fills perValue and complements in step, so that entry i of one belongs to entry i of the
  // other. After false they may hold the entries of earlier values and have to be dropped.
  RangeBuilder rb(c);
  if (leaf.Op == eoBETWEEN || leaf.Op == eoNOTBETWEEN) {
    std::vector<Range> r;
    if (!rb.BuildBetween(*leaf.Constants[0], *leaf.Constants[1], r)) return false;
    perValue.push_back(std::move(r));
    // BuildBetween gives the inside of the interval for both operators, so the negation is
    // recorded here.
    complements.push_back(leaf.Op == eoNOTBETWEEN);
    return true;
  }
  // x IN (1, 2) becomes two equality ranges to be united. x NOT IN (1, 2) becomes the same two
  // ranges, each marked as complement, to be intersected.
  const TKDBExprOperator op = leaf.Op == eoIN ? eoEQ : leaf.Op == eoNOTIN ? eoNE : leaf.Op;
  for (const TKDBExprToken* k : leaf.Constants) {
    std::vector<Range> r;
    bool complement = false;
    if (!rb.Build(op, leaf.PartialLength, *k, r, complement)) return false;
    perValue.push_back(std::move(r));
    complements.push_back(complement);
  }
  return true;
}

// An estimate in bytes, comparable with FullScanCost: the key bytes plus 40 percent, or 30 percent
// for a compressed index. 100 keys of 20 bytes cost 2000 + 800 = 2800, or 2600 when compressed.
int64_t IndexCost(TKDBCursor& c, int64_t count) {
  int64_t cost = count * c.KeySize();
  const bool compressed = c.IndexFile() &&
                          c.IndexFile()->GetIndexDefinition(c.IndexPos()).KeyCompressionType != icNone;
  return cost + (compressed ? cost * 3 / 10 : cost * 4 / 10);
}

// Goes through the same three steps as Evaluator::IndexLeaf: match, select index, build ranges.
// Keep the two in line; if this one promises an index that the other cannot use, evaluation falls
// back to a scan and the estimate is off.
TKDBOptimizeLevel LeafLevel(TKDBCursor& c, TKDBExprToken& t, bool costs) {
  Leaf leaf;
  if (!MatchLeaf(t, leaf)) return olNone;
  TKDBCursor::TKDBIndexRestore keep(c);
  if (!SelectIndex(c, leaf)) return olNone;
  if (leaf.TextSearch) {
    if (costs) {
      t.FOptimizeCount = c.GetTextSearchOptimizationCount(leaf.Column->FFieldNumber, leaf.Constants[0]->StringValue());
      t.FOptimizeCost = IndexCost(c, t.FOptimizeCount);
    }
    return olFull;
  }
  std::vector<std::vector<Range>> perValue;
  std::vector<bool> complements;
  if (!LeafRanges(c, leaf, perValue, complements)) return olNone;
  // A prefix that must not match leaves its records to be read: partial.
  const bool partialNE = leaf.Op == eoNE && leaf.PartialLength > 0;
  if (costs) {
    const int32_t slots = c.PhysicalRecordsUsed();
    int64_t count = 0;
    for (size_t i = 0; i < perValue.size(); ++i) {
      int64_t n = 0;
      for (const Range& r : perValue[i]) n += c.CountKeysInRange(r.Low, r.High, r.SkipNulls);
      // The range counted the records to leave out: with 1000 records and 30 in the range, 970
      // remain. The floor at 0 keeps the estimate from going negative.
      if (complements[i]) n = std::max<int64_t>(0, c.TotalRecordCount() - n);
      if (leaf.Op == eoBETWEEN || leaf.Op == eoNOTBETWEEN) n = std::min<int64_t>(n, slots);
      count += n;
    }
    // Each value's complement is nearly the whole table, so their sum is averaged. Three values
    // with 10 matches each among 1000 records give 3 * 990 / 3 = 990.
    if (leaf.Op == eoNOTIN && !perValue.empty()) count /= int64_t(perValue.size());
    // Only the stored count is clipped to 32 bits; the cost below is worked out from the full
    // number.
    t.FOptimizeCount = int32_t(std::min<int64_t>(count, INT32_MAX));
    t.FOptimizeCost = IndexCost(c, count);
    if (partialNE) t.FOptimizeCost += int64_t(c.PhysicalRecordSize()) * count;
  }
  return partialNE ? olPartial : olFull;
}

// Rates a subtree from the leaves up and stores the result in its tokens, where Evaluator and
// RewriteExpression read it. Counts and costs are written only when costs is true, so without it
// they must not be relied on.
TKDBOptimizeLevel Level(TKDBCursor& c, TKDBExprToken& t, bool costs) {
  const int32_t slots = c.PhysicalRecordsUsed();
  if (!ReferencesColumn(&t)) {
    // A condition without columns, such as 1 = 1, is evaluated once for the whole table. It is
    // rated as a unit and its children are not visited.
    t.FOptimizeLevel = olFull;
    if (costs) {
      t.FOptimizeCount = slots;
      t.FOptimizeCost = FullScanCost(c);
    }
    return olFull;
  }
  // Starts from the figures of a full scan, which stand wherever no index is found below.
  t.FOptimizeLevel = olNone;
  if (costs) {
    t.FOptimizeCount = slots;
    t.FOptimizeCost = FullScanCost(c);
  }
  TKDBOptimizeLevel level = olNone;
  if (t.FTokenType == etBINARY && (t.FTokenOperator == eoAND || t.FTokenOperator == eoOR)) {
    TKDBExprToken& l = *t.FLeftExpToken;
    TKDBExprToken& r = *t.FRightExpToken;
    // The returned levels are not needed here, because both are read back from the tokens; demote
    // may change them first.
    Level(c, l, costs);
    Level(c, r, costs);
    if (t.FTokenOperator == eoAND) {
      if (costs) {
        const int64_t recordSize = c.PhysicalRecordSize();
        // Marks a side as not worth its index, so that Evaluator tests it on the other side's
        // candidates by reading their records.
        auto demote = [&](TKDBExprToken& node, int32_t count) {
          node.FOptimizeLevel = olNone;
          node.FOptimizeCount = count;
          node.FOptimizeCost = recordSize * count;
        };
        // Covers two sides without an index, which both carry the cost of a full scan. One pass
        // tests both, so the cost is taken once and not added up.
        if (l.FOptimizeCost == r.FOptimizeCost) {
          t.FOptimizeCount = std::min(l.FOptimizeCount, r.FOptimizeCount);
          t.FOptimizeCost = l.FOptimizeCost;
          level = EvaluateAndOptimizeLevels(l.FOptimizeLevel, r.FOptimizeLevel);
          t.FOptimizeLevel = level;
          return level;
        }
        // Reading the cheaper side's candidates may cost less than the other
        // side's index: it is then tested on those candidates.
        if (l.FOptimizeCost < r.FOptimizeCost && recordSize * l.FOptimizeCount < r.FOptimizeCost)
          demote(r, l.FOptimizeCount);
        else if (l.FOptimizeCost > r.FOptimizeCost && recordSize * r.FOptimizeCount < l.FOptimizeCost)
          demote(l, r.FOptimizeCount);
        t.FOptimizeCount = std::min(l.FOptimizeCount, r.FOptimizeCount);
        t.FOptimizeCost = l.FOptimizeCost + r.FOptimizeCost;
      }
      level = EvaluateAndOptimizeLevels(l.FOptimizeLevel, r.FOptimizeLevel);
    } else {
      level = EvaluateOrOptimizeLevels(l.FOptimizeLevel, r.FOptimizeLevel);
      // An OR with one unindexed side has to read the records anyway, so it keeps the full scan
      // figures set above.
      if (costs && level != olNone) {
        t.FOptimizeCount = int32_t(std::min<int64_t>(int64_t(l.FOptimizeCount) + r.FOptimizeCount, INT32_MAX));
        t.FOptimizeCost = l.FOptimizeCost + r.FOptimizeCost;
      }
    }
  } else if (t.FTokenType == etUNARY && t.FTokenOperator == eoNOT && t.FLeftExpToken) {
    const TKDBOptimizeLevel inner = Level(c, *t.FLeftExpToken, costs);
    // Negation is rated partial at best, even over a fully indexed operand. Its count is the
    // operand's own, not the complement, and the cost of reading that many records is added.
    level = inner == olNone ? olNone : olPartial;
    if (costs) {
      t.FOptimizeCount = t.FLeftExpToken->FOptimizeCount;
      t.FOptimizeCost = t.FLeftExpToken->FOptimizeCost + int64_t(c.PhysicalRecordSize()) * t.FOptimizeCount;
    }
  } else {
    const int32_t count = t.FOptimizeCount;
    const int64_t cost = t.FOptimizeCost;
    level = LeafLevel(c, t, costs);
    if (level == olNone && costs) {
      t.FOptimizeCount = count;
      t.FOptimizeCost = cost;
    }
  }
  t.FOptimizeLevel = level;
  return level;
}

// ---- a record test on the record's bytes ----

// The common filters (comparisons, BETWEEN and IN of columns and
// constants, joined by AND, OR and NOT) decided with the evaluator's own
// comparison, each column's value taken straight from the record's bytes
// into its token, as the cursor's field source would give it.  Anything
// else (functions, arithmetic, LIKE, BLOBs, the record's pseudo fields) is
// left to the whole evaluation.
class FilterRecordTest {
 public:
  // False when the tree holds anything the test does not decide.
  bool Prepare(TKDBCursor& cursor, TKDBExprToken& tree) {
    // Starts afresh, so the object can be prepared again for another tree. It keeps pointers to
    // the cursor and to tokens of the tree, and both must outlive it.
    cursor_ = &cursor;
    locale_ = cursor.LocaleID();
    // The smaller of the two record sizes limits what may be read; ReadableField refuses any field
    // that reaches beyond it.
    recordSize_ = std::min<size_t>(size_t(cursor.RecordSize()), size_t(std::max(cursor.PhysicalRecordSize(), 0)));
    nodes_.clear();
    columns_.clear();
    floats_.clear();
    // The root is added before its operands, so it lies at index 0. After -1 the node list may be
    // half built, and Passes must not be called.
    return Build(tree) >= 0;
  }

  bool Passes(const uint8_t* record) {
    // All columns are filled before any node is tested, even those that a short-circuited AND or
    // OR will not look at. Columns used only by direct nodes are not in the list.
    for (Column& c : columns_) Fill(c, record);
    // One comparison of a column with a constant, the usual filter, is
    // decided here without the walk over the nodes.
    const Node& root = nodes_.front();
    return root.How != kNotDirect ? TestDirect(root, record) : Test(0, record);
  }

 private:
  enum TestKind : uint8_t { kCompare, kBetween, kNotBetween, kIn, kNotIn, kAnd, kOr, kNot };
  enum Direct : uint8_t { kNotDirect, kAsInteger, kAsFloat, kAsDay };
  struct Node {
    TestKind Kind = kCompare;
    TKDBExprOperator Op = eoEQ;
    bool CaseInsensitive = false;
    int32_t PartialLength = 0;
    // Points at tokens of the tree, or at the converted constants held in floats_.
    std::vector<const TKDBExprToken*> Values;  // operands in order
    // Indexes and not pointers, because nodes_ may move its elements as it grows during Build.
    std::vector<int> Children;                 // AND, OR, NOT
    // A number or date column against a constant, read as a number
    // straight from the record (Values then unused).
    Direct How = kNotDirect;
    uint8_t ColumnType = 0;
    // Position of the field's flag byte in the record; the value starts one byte later.
    uint16_t Offset = 0;
    bool ConstantFirst = false;  // the constant is the left operand
    int64_t Integer = 0;
    double Float = 0;
  };
  struct Column {
    TKDBExprToken* Token;
    uint16_t Offset;
    uint16_t Size;
    bool Text;
  };

  // The node's index, or -1.
  int Build(TKDBExprToken& t) {
    Node n;
    if (t.FTokenType == etBINARY && (t.FTokenOperator == eoAND || t.FTokenOperator == eoOR)) {
      n.Kind = t.FTokenOperator == eoAND ? kAnd : kOr;
      return Children(n, {t.FLeftExpToken.get(), t.FRightExpToken.get()});
    }
    if (t.FTokenType == etUNARY && t.FTokenOperator == eoNOT) {
      n.Kind = kNot;
      return Children(n, {t.FLeftExpToken.get()});
    }
    if ((t.FTokenType == etBINARY || t.FTokenType == etCOMPARE) && FilterIsComparison(t.FTokenOperator)) {
      n.Op = t.FTokenOperator;
      // Tried before Operand, so that a column compared this way is not registered for filling on
      // each record.
      if (MakeDirect(n, t.FLeftExpToken.get(), t.FRightExpToken.get())) return Add(std::move(n));
      if (!Operand(t.FLeftExpToken.get()) || !Operand(t.FRightExpToken.get())) return -1;
      // A comparison node honours its case and partial length for texts;
      // a plain binary one compares whole texts as they are.
      const uint8_t leftType = t.FLeftExpToken->FDataType;
      if (t.FTokenType == etCOMPARE && (leftType == kDataString || leftType == kDataBlob)) {
        n.CaseInsensitive = t.FCaseInsensitive;
        n.PartialLength = t.FPartialLength;
      }
      n.Values = {t.FLeftExpToken.get(), t.FRightExpToken.get()};
      // Replaces the pointer in this node only; the constant in the tree keeps its type. Both
      // directions are tried, because the column may stand on either side.
      AsFloatBeside(n.Values[0], n.Values[1]);
      AsFloatBeside(n.Values[1], n.Values[0]);
      return Add(std::move(n));
    }
    if (t.FTokenType == etEXTBINARY && t.ArgumentCount() >= 2 &&
        (t.FTokenOperator == eoBETWEEN || t.FTokenOperator == eoNOTBETWEEN || t.FTokenOperator == eoIN ||
         t.FTokenOperator == eoNOTIN)) {
      const bool between = t.FTokenOperator == eoBETWEEN || t.FTokenOperator == eoNOTBETWEEN;
      // BETWEEN needs the tested value, the low bound and the high bound.
      if (between && t.ArgumentCount() < 3) return -1;
      for (size_t i = 0; i < (between ? 3 : t.ArgumentCount()); ++i) {
        TKDBExprToken* a = t.GetArgumentExpToken(i);
        if (!Operand(a)) return -1;
        n.Values.push_back(a);
      }
      for (size_t i = 1; i < n.Values.size(); ++i) AsFloatBeside(n.Values[i], n.Values[0]);
      n.Kind = t.FTokenOperator == eoBETWEEN      ? kBetween
               : t.FTokenOperator == eoNOTBETWEEN ? kNotBetween
               : t.FTokenOperator == eoIN         ? kIn
                                                  : kNotIn;
      n.CaseInsensitive = t.FCaseInsensitive;
      return Add(std::move(n));
    }
    return -1;
  }

  int Children(Node& n, std::initializer_list<TKDBExprToken*> operands) {
    // Adds the parent before its operands, which gives the root index 0. The node is looked up by
    // index after each Build, since a reference into nodes_ could dangle once the vector has
    // grown.
    const int at = Add(std::move(n));
    for (TKDBExprToken* o : operands) {
      const int child = o ? Build(*o) : -1;
      if (child < 0) return -1;
      nodes_[size_t(at)].Children.push_back(child);
    }
    return at;
  }

  int Add(Node n) {
    nodes_.push_back(std::move(n));
    return int(nodes_.size()) - 1;
  }

  // A number constant compared with a Float column is compared as a float
  // (its value turned once, as each comparison would turn it): the
  // constant is replaced by a Float constant of that value.
  void AsFloatBeside(const TKDBExprToken*& constant, const TKDBExprToken* other) {
    if (constant->FTokenType != etCONST || constant->FIsNull || constant->FDataType == kDataFloat ||
        other->FTokenType != etFIELD || other->FDataType != kDataFloat)
      return;
    const uint8_t type = constant->FDataType;
    if (type != kDataSmallInt && type != kDataInteger && type != kDataWord && type != kDataLargeInt &&
        type != kDataBCD)
      return;
    auto f = std::make_unique<TKDBExprToken>();
    f->FTokenType = etCONST;
    f->SetType(kDataFloat, 0, 8, 0);
    f->FIsNull = false;
    PutF64(f->Data(), NumericValueAsFloat(type, constant->Data()));
    constant = f.get();
    // Held by unique_ptr, so the token stays at its address when floats_ grows and the node's
    // pointer remains good.
    floats_.push_back(std::move(f));
  }

  // The field of a column token the test can read from the record, or null.
  const TKDBFieldDefinition* ReadableField(const TKDBExprToken* t) const {
    // Unbound columns and pseudo fields have no bytes of their own in the record.
    if (!t || t->FTokenType != etFIELD || t->FFieldNumber == 0 || IsPseudoField(t->FFieldNumber)) return nullptr;
    const TKDBFieldDefinition* field = nullptr;
    // Positions count from 1 and are not taken to equal field numbers, so the field is searched
    // for by its number.
    for (int pos = 1; pos <= cursor_->PhysicalFieldCount() && !field; ++pos) {
      const TKDBFieldDefinition* f = cursor_->GetPhysicalFieldDefinitionByPos(pos);
      if (f && f->FieldNum == t->FFieldNumber) field = f;
    }
    if (!field || field->DataType == kdbBlob || field->DataType != t->FDataType) return nullptr;
    // The flag byte and the value must both lie inside the record: offset 10 with size 4 needs 15
    // bytes.
    if (size_t(field->Offset) + 1 + size_t(field->DataSize) > recordSize_) return nullptr;
    return field;
  }

  static bool IsWhole(uint8_t type) {
    return type == kDataSmallInt || type == kDataInteger || type == kDataWord || type == kDataLargeInt;
  }

  // Whole numbers against whole numbers compare as such, a Float on either
  // side makes both floats, and two dates compare as day numbers: the
  // evaluator's own rules for these types, where a NULL column equals
  // nothing but is unequal to the constant.
  bool MakeDirect(Node& n, const TKDBExprToken* left, const TKDBExprToken* right) {
    const bool constantFirst = left && left->FTokenType == etCONST;
    const TKDBExprToken* column = constantFirst ? right : left;
    const TKDBExprToken* constant = constantFirst ? left : right;
    // The constant is read once, here. A parameter is left to the general comparison, which looks
    // at its token on every test, and a NULL constant follows rules that TestDirect does not
    // cover.
    if (!constant || constant->FTokenType != etCONST || constant->FIsParameter || constant->FIsNull) return false;
    const TKDBFieldDefinition* f = ReadableField(column);
    if (!f) return false;
    const uint8_t ct = f->DataType, kt = constant->FDataType;
    // Makes sure the token holds as many bytes as the reads below take: 8 for Float and LargeInt,
    // 4 for Integer and Date, 2 for the smaller types.
    if (constant->FDataSize < (kt == kDataFloat || kt == kDataLargeInt ? 8 : kt == kDataInteger || kt == kDataDate ? 4 : 2))
      return false;
    if (IsWhole(ct) && IsWhole(kt)) {
      n.How = kAsInteger;
      n.Integer = IntegerOf(kt, constant->Data());
    } else if ((ct == kDataFloat && (IsWhole(kt) || kt == kDataFloat || kt == kDataBCD)) ||
               (IsWhole(ct) && kt == kDataFloat)) {
      if (kt == kDataBCD && constant->FDataSize < 34) return false;
      n.How = kAsFloat;
      n.Float = NumericValueAsFloat(kt, constant->Data());
    } else if (ct == kDataDate && kt == kDataDate) {
      n.How = kAsDay;
      n.Integer = GetI32(constant->Data());
    } else {
      return false;
    }
    n.ColumnType = ct;
    n.Offset = f->Offset;
    n.ConstantFirst = constantFirst;
    return true;
  }

  // Widens every whole type to 64 bits, so that mixed types compare by value: the bytes FF FF are
  // -1 as SmallInt but 65535 as Word.
  static int64_t IntegerOf(uint8_t type, const uint8_t* v) {
    switch (type) {
      case kDataSmallInt: return GetI16(v);
      case kDataWord: return GetU16(v);
      case kDataInteger: return GetI32(v);
      default: return GetI64(v);
    }
  }

  static bool TestDirect(const Node& n, const uint8_t* record) {
    const uint8_t* slot = record + n.Offset;
    if (slot[0] == 0) return n.Op == eoNE;  // a NULL column against a value
    const auto sign = [](auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); };
    int cmp = 0;
    switch (n.How) {
      case kAsInteger: cmp = sign(IntegerOf(n.ColumnType, slot + 1), n.Integer); break;
      case kAsFloat:
        cmp = sign(n.ColumnType == kDataFloat ? GetF64(slot + 1) : double(IntegerOf(n.ColumnType, slot + 1)), n.Float);
        break;
      case kAsDay: cmp = sign(int64_t(GetI32(slot + 1)), n.Integer); break;
      case kNotDirect: break;
    }
    // cmp is the column against the constant, so it is negated when the constant stands first. For
    // 5 < x with x = 7, cmp is 1; negated it is -1, which is 5 against 7, and "less than" holds.
    return ComparisonHolds(n.Op, n.ConstantFirst ? -cmp : cmp);
  }

  // A constant (its value as it stands at each test) or a column of the
  // record that the test can read from its bytes.
  bool Operand(TKDBExprToken* t) {
    if (!t) return false;
    if (t->FTokenType == etCONST) return true;
    const TKDBFieldDefinition* field = ReadableField(t);
    if (!field) return false;
    const TKDBFieldDefinition& f = *field;
    // A token already registered is not added twice, which would only fill it twice.
    for (const Column& c : columns_)
      if (c.Token == t) return true;
    const bool text = f.DataType == kdbString;
    if (!t->FDataSource) t->FDataSource = cursor_;
    t->FInvalidValue = false;
    // Fixed-size values get their room once, here, so that Fill can copy without resizing. Texts
    // are sized anew for each record.
    if (!text) t->SetDataSize(int32_t(f.DataSize));
    columns_.push_back({t, f.Offset, f.DataSize, text});
    return true;
  }

  // What the cursor's field source puts in the token: the text up to its
  // zero with one zero after it, any other type's bytes as stored, and the
  // blank flag as the null flag.
  static void Fill(Column& c, const uint8_t* record) {
    const uint8_t* slot = record + c.Offset;
    TKDBExprToken& t = *c.Token;
    t.FIsNull = slot[0] == 0;
    if (c.Text) {
      // Bounded by the field size, so a text that fills its field without a closing zero is not
      // read beyond it.
      const size_t n = strnlen(reinterpret_cast<const char*>(slot + 1), c.Size);
      // Room for the closing zero: "abc" gives a data size of 4.
      t.SetDataSize(int32_t(n) + 1);
      std::memcpy(t.Data(), slot + 1, n);
      t.Data()[n] = 0;
    } else {
      // The usual sizes as single moves.
      switch (c.Size) {
        case 2: std::memcpy(t.Data(), slot + 1, 2); break;
        case 4: std::memcpy(t.Data(), slot + 1, 4); break;
        case 8: std::memcpy(t.Data(), slot + 1, 8); break;
        default: std::memcpy(t.Data(), slot + 1, c.Size); break;
      }
    }
  }

  bool Test(int at, const uint8_t* record) const {
    const Node& n = nodes_[size_t(at)];
    // Direct nodes deeper in the tree also read the record themselves, which is why the record is
    // passed down.
    if (n.How != kNotDirect) return TestDirect(n, record);
    const auto compare = [&](TKDBExprOperator op, size_t left, size_t right) {
      return CompareExprValues(op, *n.Values[left], *n.Values[right], locale_, n.CaseInsensitive, n.PartialLength);
    };
    switch (n.Kind) {
      case kAnd: return Test(n.Children[0], record) && Test(n.Children[1], record);
      case kOr: return Test(n.Children[0], record) || Test(n.Children[1], record);
      case kNot: return !Test(n.Children[0], record);
      case kCompare: return compare(n.Op, 0, 1);
      case kBetween:
      case kNotBetween: {
        // The outcome has two values only: a record for which either comparison is false counts as
        // outside and passes NOT BETWEEN.
        const bool in = compare(eoGE, 0, 1) && compare(eoLE, 0, 2);
        return n.Kind == kBetween ? in : !in;
      }
      case kIn:
      case kNotIn: {
        bool found = false;
        // Values[0] is the tested operand; the list starts at 1, and the search stops at the first
        // match.
        for (size_t i = 1; i < n.Values.size() && !found; ++i) found = compare(eoEQ, 0, i);
        return n.Kind == kIn ? found : !found;
      }
    }
    return false;
  }

  TKDBCursor* cursor_ = nullptr;
  int32_t locale_ = 0;
  size_t recordSize_ = 0;
  std::vector<Node> nodes_;
  std::vector<Column> columns_;
  std::vector<std::unique_ptr<TKDBExprToken>> floats_;  // see AsFloatBeside
};

// ---- evaluation into record sets ----

class Evaluator {
 public:
  Evaluator(TKDBCursor& cursor)
      : c_(cursor), onField_(CursorFieldValues(cursor)), hooks_(CursorEvaluateHooks(cursor)),
        slots_(cursor.PhysicalRecordsUsed()) {
    // At least 1, because Scan divides by it. Without an engine the default of 100 stays.
    if (TKDBEngineManager* engine = EngineOf(cursor)) maxReadLockCount_ = std::max<int>(1, engine->MaxReadLockCount);
  }

  // The records among candidates (or every slot) that pass t.
  void Eval(TKDBExprToken& t, const TKDBBitmap* candidates, TKDBBitmap& out) {
    Size(out);
    // With no column involved, one evaluation without a record decides for all: the result is
    // every live candidate or none.
    if (!ReferencesColumn(&t)) {
      EvaluateExpression(t, nullptr, c_.LocaleID(), onField_, &hooks_);
      out.ClearBits();
      if (FilterTruth(t)) {
        out.Assign(Live());
        Size(out);
        if (candidates) out.AndBits(*candidates);
      }
      return;
    }
    if (t.FOptimizeLevel == olNone) return Scan(t, candidates, out);
    if (t.FTokenType == etBINARY && t.FTokenOperator == eoAND) {
      TKDBBitmap left;
      // The right side sees only what the left side let through, which is the reason
      // RewriteExpression moves the better side to the left.
      Eval(*t.FLeftExpToken, candidates, left);
      Eval(*t.FRightExpToken, &left, out);
      return;
    }
    if (t.FTokenType == etBINARY && t.FTokenOperator == eoOR) {
      TKDBBitmap right;
      Eval(*t.FLeftExpToken, candidates, out);
      Eval(*t.FRightExpToken, candidates, right);
      out.OrBits(right);
      return;
    }
    if (t.FTokenType == etUNARY && t.FTokenOperator == eoNOT) {
      TKDBBitmap inner;
      // The operand is evaluated over the whole table. Its complement also contains slots that
      // hold no live record, so it is applied to the live records before the candidates narrow it.
      Eval(*t.FLeftExpToken, nullptr, inner);
      inner.NotBits();
      out.Assign(Live());
      Size(out);
      out.AndBits(inner);
      if (candidates) out.AndBits(*candidates);
      return;
    }
    // The level is an expectation only. When the index turns out not to be usable, Scan sets out
    // anew, so bits left by the attempt do no harm.
    if (!IndexLeaf(t, out)) return Scan(t, candidates, out);
    if (candidates) out.AndBits(*candidates);
  }

 private:
  void Size(TKDBBitmap& b) const {
    b.SetBitCount(slots_);
  }

  // Every live record: the keys of the primary index.
  const TKDBBitmap& Live() {
    // Built on first use and kept as long as the evaluator, since NOT, <>, NOT IN and column-free
    // conditions may all ask for it.
    if (!live_) {
      live_ = std::make_unique<TKDBBitmap>();
      Size(*live_);
      live_->ClearBits();
      TKDBCursor::TKDBIndexRestore keep(c_);
      if (c_.IndexPos() != 0) c_.SetActiveIndex(0);
      c_.ScanKeyRange({}, {}, false, *live_);
      Size(*live_);
    }
    return *live_;
  }

  bool IndexLeaf(TKDBExprToken& t, TKDBBitmap& out) {
    Leaf leaf;
    if (!MatchLeaf(t, leaf)) return false;
    TKDBCursor::TKDBIndexRestore keep(c_);
    if (!SelectIndex(c_, leaf)) return false;
    out.ClearBits();
    if (leaf.TextSearch) {
      c_.BuildTextSearchBitmap(leaf.Column->FFieldNumber, leaf.Constants[0]->StringValue(), out);
      Size(out);
      return true;
    }
    std::vector<std::vector<Range>> perValue;
    std::vector<bool> complements;
    if (!LeafRanges(c_, leaf, perValue, complements)) return false;
    // NOT IN starts from all live records and is narrowed value by value; the other operators
    // start empty and gather matches.
    const bool all = leaf.Op == eoNOTIN;  // NOT IN: outside every value
    if (all) {
      out.Assign(Live());
      Size(out);
    }
    for (size_t i = 0; i < perValue.size(); ++i) {
      // Each value gets a bitmap of its own because the complement applies per value, before the
      // results are combined.
      TKDBBitmap one;
      Size(one);
      one.ClearBits();
      for (const Range& r : perValue[i]) c_.ScanKeyRange(r.Low, r.High, r.SkipNulls, one);
      Size(one);
      if (complements[i]) {
        // For x <> 5 with live slots 1, 2 and 4, slot 3 free and 5 in slot 2, the range gives 2
        // and its complement 1, 3, 4; the live records cut that to 1 and 4.
        one.NotBits();
        one.AndBits(Live());
      }
      if (all) out.AndBits(one);
      else out.OrBits(one);
    }
    return true;
  }

  // Reads and tests the records; the table read lock is let go between
  // batches so that writers get in during a long scan.
  void Scan(TKDBExprToken& t, const TKDBBitmap* candidates, TKDBBitmap& out) {
    // out is both the work list and the result: it starts with every slot to test, and failing
    // records are struck from it.
    if (candidates) {
      out.Assign(*candidates);
    } else {
      out.SetBits();
    }
    Size(out);
    const int32_t toTest = candidates ? out.TotalBitsSet() : slots_;
    // Splits the scan into about maxReadLockCount_ batches: 1000 records at 100 locks make batches
    // of 10. Below that number each record is its own batch.
    const int32_t step = std::max(1, toTest / maxReadLockCount_);
    FilterRecordTest quick;
    const bool useQuick = quick.Prepare(c_, t);
    TKDBBitmap unwritten;
    const bool unwrittenKnown = c_.UnwrittenRecordNumbers(unwritten, toTest);
    std::vector<uint8_t> buffer(c_.RecordSize());
    int32_t n = 0;
    bool more = out.NextBitSet(n);
    while (more) {
      // Taken outside the try block, so that a failure to get the lock does not lead to releasing
      // it.
      c_.TryReadLockTable();
      try {
        for (int32_t done = 0; more && done < step; ++done) {
          // Tested where it lies in the mapping when it can be; else a miss
          // loads the run of candidates ahead (out loses only the records
          // behind the pass), not one record.
          const uint8_t* record = c_.MappedPassRecord(n, out, unwrittenKnown ? &unwritten : nullptr);
          if (record == nullptr) {
            c_.ReadRecordAhead(n, out, buffer.data());
            record = buffer.data();
          }
          // Without candidates out began with every slot, so the status test is what removes those
          // without a live record. It comes first, so their bytes are not evaluated.
          if (GetRecordStatus(record) != 0 || !(useQuick ? quick.Passes(record) : Passes(t, record)))
            out.ClearBit(n);
          // Has to move past n: a record that passed keeps its bit and would otherwise be tested
          // again without end.
          more = out.NextBitSet(n);
        }
      } catch (...) {
        // The mapped pass is ended before the lock is released, here as on the normal path.
        c_.EndMappedPass();
        c_.ReadUnlockTable();
        throw;
      }
      c_.EndMappedPass();
      // Without strict change detection this lets the table go until the
      // next batch; with it, the operation's own read lock stays.
      c_.ReadUnlockTable();
    }
  }

  bool Passes(TKDBExprToken& t, const uint8_t* record) {
    try {
      EvaluateExpression(t, record, c_.LocaleID(), onField_, &hooks_);
    } catch (const EKDBEngineError& e) {
      // Changed or deleted by another session while it was read (its BLOB).
      if (e.ErrorCode() == kErrRecordChanged) return false;
      // Any other error ends the filter; Scan releases the table lock on the way out.
      throw;
    }
    return FilterTruth(t);
  }

  TKDBCursor& c_;
  TKDBEvaluateFieldEvent onField_;
  TKDBEvaluateHooks hooks_;
  int32_t slots_;
  // Upper guide for the number of lock periods in one scan, used to work out the batch size.
  int maxReadLockCount_ = 100;
  std::unique_ptr<TKDBBitmap> live_;
};

}  // namespace

// ---- compiling ----

TKDBExprTokenPtr CompileFilterExpression(TKDBCursor& cursor, const std::string& filterExpr, bool caseInsensitive,
                                         bool noPartialMatch) {
  const std::string table = cursor.ProperTableName();
  const std::string database = cursor.ProperDatabaseName();
  TKDBEngineManager* engine = EngineOf(cursor);
  // Parsing, verifying, the boolean check, mirroring and building the execution tree depend on one
  // another in this order: the verifier writes the types that the later steps read.
  TKDBExprParser parser(&cursor);
  parser.FErrorCode = kErrFilter;
  parser.FErrorDBName = database;
  parser.FErrorTableName = table;
  parser.FErrorContext = kFilterContext;
  parser.FObjectContext = &cursor;
  if (engine)
    parser.OnFindFunction = [engine](const std::string& name) { return engine->GetFunctionDefinitionByName(name); };
  parser.SetExpression(filterExpr, 1, 1);
  // Loads the first token, which ParseExpression1 expects to find current.
  parser.NextToken();
  TKDBExprTokenPtr tree = parser.ParseExpression1(ParseOpt(pmAllowExtPredicates));

  TKDBExprVerifier verifier(&cursor);
  verifier.ErrorCode = kErrFilter;
  verifier.ErrorDBName = database;
  verifier.ErrorTableName = table;
  verifier.ErrorContext = kFilterContext;
  verifier.OnVerifyField = [&cursor](TKDBExprToken& t) { return BindToCursorField(cursor, t); };
  // The first flag turns a bare boolean column into a comparison with TRUE, a shape that MatchLeaf
  // can give to an index. The second allows unknown types, and the last leaves parameters as they
  // are.
  verifier.VerifyExpression(*tree, true, true, false);
  if (tree->FDataType != kDataBoolean)
    RaiseExprError(kErrFilter, database, table, "filter expression must be a boolean expression", 0, 0);

  // A constant on the left of the top comparison goes to the right.
  TKDBExprToken* top = tree.get();
  while (top->FTokenType == etUNARY && top->FLeftExpToken) top = top->FLeftExpToken.get();
  // "5 < x" becomes "x > 5", the order MatchLeaf needs. The loop above looks only through leading
  // unary nodes such as NOT, so this step does not touch comparisons below an AND or OR.
  if ((top->FTokenType == etBINARY || top->FTokenType == etCOMPARE) && FilterIsComparison(top->FTokenOperator) &&
      !ReferencesColumn(top->FLeftExpToken.get()) && ReferencesColumn(top->FRightExpToken.get()))
    MirrorComparison(*top);

  return BuildExecutionTree(*tree, cursor.LocaleID(), caseInsensitive, noPartialMatch, CursorFieldValues(cursor));
}

// ---- evaluation context ----

TKDBEvaluateFieldEvent CursorFieldValues(TKDBCursor& cursor) {
  // The cursor is held by reference and must outlive the returned function. Copies of the function
  // share one value buffer, which saves an allocation per field but means they must not run at the
  // same time.
  return [&cursor, value = std::make_shared<std::vector<uint8_t>>()](const uint8_t* record, TKDBExprToken& token) {
    // Evaluation without a record, as used for column-free conditions, sees each column as NULL.
    if (!record) {
      token.FIsNull = true;
      return;
    }
    if (!token.FDataSource) token.FDataSource = &cursor;
    const bool present = cursor.RecordBuffers().SupplyExpressionFieldValue(const_cast<uint8_t*>(record),
                                                                           token.FFieldNumber, *value);
    // The token is resized before its data pointer is taken, as the copy needs room for the whole
    // value.
    token.SetDataSize(int32_t(value->size()));
    if (!value->empty()) std::memcpy(token.Data(), value->data(), value->size());
    token.FIsNull = !present;
  };
}

TKDBEvaluateHooks CursorEvaluateHooks(TKDBCursor& cursor) {
  TKDBEvaluateHooks hooks;
  hooks.OnTextSearch = [&cursor](const std::string& words, TKDBExprToken& column, bool occurs) -> int64_t {
    if (column.FFieldNumber == 0) return 0;
    const char* text = reinterpret_cast<const char*>(column.Data());
    // A NULL column is searched as an empty text; otherwise the text ends at its zero or at the
    // data size, whichever comes first.
    const size_t length = column.FIsNull ? 0 : strnlen(text, size_t(std::max(column.FDataSize, 0)));
    // With occurs the number of occurrences is returned, otherwise 1 or 0 for found or not.
    return occurs ? cursor.TextOccurs(column.FFieldNumber, words, text, length)
                  : (cursor.TextSearch(column.FFieldNumber, words, text, length) ? 1 : 0);
  };
  // Without an engine these two hooks stay unset, while text search still works through the
  // cursor.
  if (TKDBEngineManager* engine = EngineOf(cursor)) {
    hooks.OnCustomFunction = [engine](TKDBExprToken& fn) { return CallCustomFunction(*engine, fn); };
    hooks.OnRandom = [engine](uint32_t range) { return engine->Random(range); };
  }
  return hooks;
}

std::function<bool(const uint8_t* recordBuffer)> PrepareFilterRecordTest(TKDBCursor& cursor, TKDBExprToken& tree) {
  // Shared, because std::function needs a copyable target and the test owns unique_ptrs. Copies
  // therefore use the same state.
  auto test = std::make_shared<FilterRecordTest>();
  // An empty function tells the caller that the tree needs the full evaluation of
  // EvaluateFilterRecord. A returned one refers to the cursor and the tree, which must stay alive.
  if (!test->Prepare(cursor, tree)) return {};
  return [test](const uint8_t* recordBuffer) { return test->Passes(recordBuffer); };
}

bool EvaluateFilterRecord(TKDBCursor& cursor, TKDBExprToken& tree, const uint8_t* recordBuffer) {
  // Hooks and field source are built on every call, which the prepared test avoids. The record's
  // status is not looked at, and an error raised when the record has changed goes on to the
  // caller.
  const TKDBEvaluateHooks hooks = CursorEvaluateHooks(cursor);
  EvaluateExpression(tree, recordBuffer, cursor.LocaleID(), CursorFieldValues(cursor), &hooks);
  return FilterTruth(tree);
}

// ---- the optimiser ----

TKDBOptimizeLevel EvaluateAndOptimizeLevels(TKDBOptimizeLevel left, TKDBOptimizeLevel right) {
  if (left == olFull && right == olFull) return olFull;
  if (left == olNone && right == olNone) return olNone;
  // One indexed side is enough to narrow an AND, so full with none gives partial.
  return olPartial;
}

TKDBOptimizeLevel EvaluateOrOptimizeLevels(TKDBOptimizeLevel left, TKDBOptimizeLevel right) {
  // One unindexed side spoils an OR, since its matches can lie in any record.
  if (left == olNone || right == olNone) return olNone;
  if (left == olFull && right == olFull) return olFull;
  return olPartial;
}

TKDBOptimizeLevel GetExpressionOptimizeLevel(TKDBCursor& cursor, TKDBExprToken& tree, bool costs) {
  TKDBCursor::TKDBIndexRestore keep(cursor);
  return Level(cursor, tree, costs);
}

const TKDBExprToken& CompareCosts(const TKDBExprToken& left, const TKDBExprToken& right, bool useCosts) {
  // Returns one of its two arguments, so callers can tell the winner by address. On a tie the left
  // side wins, which keeps the existing order.
  if (useCosts && left.FOptimizeCost != right.FOptimizeCost) {
    // A cheaper right side without an index does not displace an indexed left side.
    const bool rightBetter = right.FOptimizeCost < left.FOptimizeCost &&
                             (right.FOptimizeLevel != olNone || left.FOptimizeLevel == olNone);
    return rightBetter ? right : left;
  }
  if ((left.FOptimizeLevel == olNone && right.FOptimizeLevel != olNone) ||
      (left.FOptimizeLevel == olPartial && right.FOptimizeLevel == olFull))
    return right;
  return left;
}

bool RewriteExpression(TKDBExprToken& tree, bool useCosts) {
  // Reads the levels and costs that GetExpressionOptimizeLevel stored, so that has to run first.
  // Works from the bottom up through AND and OR; operands of NOT and of other nodes keep their
  // order.
  if (tree.FTokenType != etBINARY || tree.FTokenOperator != eoAND) {
    bool changed = false;
    if (tree.FTokenType == etBINARY && tree.FTokenOperator == eoOR) {
      changed = RewriteExpression(*tree.FLeftExpToken, useCosts);
      // The call stands before the || so that the right side is rewritten even when the left one
      // already changed.
      changed = RewriteExpression(*tree.FRightExpToken, useCosts) || changed;
    }
    return changed;
  }
  bool changed = RewriteExpression(*tree.FLeftExpToken, useCosts);
  changed = RewriteExpression(*tree.FRightExpToken, useCosts) || changed;
  // The better side first: the other is then tested on its records only.
  if (&CompareCosts(*tree.FLeftExpToken, *tree.FRightExpToken, useCosts) == tree.FRightExpToken.get()) {
    std::swap(tree.FLeftExpToken, tree.FRightExpToken);
    changed = true;
  }
  return changed;
}

TKDBOptimizeLevel OptimizeFilterExpression(TKDBCursor& cursor, TKDBExprToken& tree, bool costs, bool* rewritten) {
  TKDBOptimizeLevel level = GetExpressionOptimizeLevel(cursor, tree, costs);
  const bool changed = RewriteExpression(tree, costs);
  // The first ratings steered the swaps; they are worked out again so that the tokens and the
  // returned level describe the new order.
  if (changed) level = GetExpressionOptimizeLevel(cursor, tree, costs);
  if (rewritten) *rewritten = changed;
  return level;
}

void BuildFilterRecords(TKDBCursor& cursor, TKDBExprToken& tree, const TKDBBitmap& candidates,
                        TKDBBitmap& records) {
  TKDBCursor::TKDBIndexRestore keep(cursor);
  Evaluator evaluator(cursor);
  // Replaces whatever records held. The two bitmaps must be distinct, because the output is
  // resized and cleared before the candidates are applied.
  evaluator.Eval(tree, &candidates, records);
  // The evaluator fixed its slot count at the start, and a scan gives up the lock between batches,
  // so the table may have changed size since.
  records.SetBitCount(cursor.PhysicalRecordsUsed());
}

}  // namespace kdb
