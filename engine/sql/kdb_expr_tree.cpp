/*
 * Turns an expression tree into the tree that is run against records, and holds the helpers that
 * inspect, rearrange and print such trees. BuildExecutionTree walks the source through
 * ExecutionTreeBuilder: nodes that reference a column are copied, while column-free operands are
 * evaluated once by EvaluateConstantFor, which uses ConvertClamped to bring the result into the
 * type of the column side. On the way, text comparisons with a trailing wildcard become partial
 * comparisons. The source tree is left unchanged, since folding works on clones.
 */
#include "engine/sql/kdb_expr_tree.h"

#include <cmath>
#include <cstring>

#include "engine/lib/kdb_strings.h"
#include "engine/storage/kdb_data_values.h"
#include "engine/sql/kdb_expr_verifier.h"

namespace kdb {

namespace {

bool IsComparisonOp(TKDBExprOperator op) {
  return op == eoEQ || op == eoNE || op == eoGT || op == eoLT || op == eoGE || op == eoLE;
}

// Holds the same eight operators as the table in AggregateOperator; an operator added to one
// belongs in the other, or the name would resolve without the tree checks treating it as an
// aggregate.
bool IsAggregateOp(TKDBExprOperator op) {
  return op == eoSUM || op == eoRUNSUM || op == eoCOUNT || op == eoMIN || op == eoMAX || op == eoAVG ||
         op == eoSTDDEV || op == eoLIST;
}

template <class Pred>
bool AnyNode(const TKDBExprToken* t, const Pred& pred) {
  // Stops at the first match, node before children. The parameter expression is not visited, so a
  // constant does not count as referencing a column because of one named there.
  if (!t) return false;
  if (pred(*t)) return true;
  if (AnyNode(t->FLeftExpToken.get(), pred) || AnyNode(t->FRightExpToken.get(), pred)) return true;
  for (auto& a : t->FArgumentExpTokens)
    if (AnyNode(a.get(), pred)) return true;
  return false;
}

// A copy of one node's attributes (no children), keeping its position.
TKDBExprTokenPtr CopyNode(const TKDBExprToken& t) {
  auto n = std::make_unique<TKDBExprToken>();
  n->Copy(t);
  // The copied link would point into the source tree; Adopt sets the right parent once the node
  // has its place.
  n->FUpperExpToken = nullptr;
  n->FLine = t.FLine;
  n->FColumn = t.FColumn;
  n->FFunctionDefinition = t.FFunctionDefinition;
  n->FParamExpToken = CloneExprTokenTree(t.FParamExpToken.get());
  return n;
}

TKDBExprTokenPtr TrueConstant() {
  auto c = std::make_unique<TKDBExprToken>();
  c->FTokenType = etCONST;
  c->FTokenLiteral = "TRUE";
  // A Boolean is stored as a 16-bit number, hence size 2; the type must be set before Data() is
  // written.
  c->SetType(kDataBoolean, 0, 2);
  PutI16(c->Data(), 1);
  return c;
}

// UPPER(x) against UPPER(y) or LOWER against LOWER, with a single column as
// the left function's argument: the comparison may ignore case.
bool MatchingCaseFunctions(const TKDBExprToken* left, const TKDBExprToken* right) {
  // The two sides are held to different rules: the left must wrap a column, the right may wrap
  // anything. UPPER(Name) with UPPER('x') passes, UPPER(Name) with LOWER('x') does not.
  return left && right && TKDBExprVerifier::IsCaseFunctionOfColumn(*left) &&
         TKDBExprVerifier::IsCaseFunction(*right) && left->FTokenOperator == right->FTokenOperator;
}

// The literal prefix of a prefix pattern: the trailing wildcard run removed
// and escape characters dropped (the character after one stays as it is).
std::string PatternPrefix(const std::string& p, char wildcard, char escape) {
  // With '%' and escape '\', the pattern 50\%% loses only its last '%', because the one before it
  // is escaped; the loop below then drops the escape and returns "50%".
  size_t end = p.size();
  while (end > 0 && p[end - 1] == wildcard && !(escape && end >= 2 && p[end - 2] == escape)) --end;
  std::string out;
  for (size_t i = 0; i < end; ++i) {
    // An escape in the last position has nothing to protect and is kept as an ordinary character.
    if (escape && p[i] == escape && i + 1 < end) {
      out += p[++i];
      continue;
    }
    out += p[i];
  }
  return out;
}

// Carries the settings of one build through the recursion. Build returns a new node that owns its
// children, and Adopt points those children back at it.
class ExecutionTreeBuilder {
 public:
  ExecutionTreeBuilder(int32_t locale, bool ci, bool noPartial, const TKDBEvaluateFieldEvent& onField)
      : locale_(locale), ci_(ci), noPartial_(noPartial), onField_(onField) {}

  TKDBExprTokenPtr Build(const TKDBExprToken& t);

 private:
  // Copied when it references a column, else folded against the column side.
  TKDBExprTokenPtr CopyOrFold(const TKDBExprToken& t, const TKDBExprToken& columnSide) {
    if (ReferencesColumn(&t)) return Build(t);
    return Fold(t, columnSide);
  }
  TKDBExprTokenPtr Fold(const TKDBExprToken& t, const TKDBExprToken& columnSide) {
    // Folding evaluates a scratch copy, so that the source tree stays as it was.
    auto scratch = CloneExprTokenTree(&t);
    // No record is passed: callers fold only what ReferencesColumn has found free of columns.
    return EvaluateConstantFor(columnSide, *scratch, nullptr, locale_, onField_);
  }
  // Gives a condition with the same outcome for every row: TRUE = TRUE when equal is set, and TRUE
  // <> TRUE, which never holds, when it is not. The second form serves <> '*' and NOT LIKE '%'.
  TKDBExprTokenPtr AlwaysTrue(const TKDBExprToken& t, bool equal) {
    auto n = std::make_unique<TKDBExprToken>();
    n->FTokenType = etBINARY;
    n->FTokenOperator = equal ? eoEQ : eoNE;
    n->FTokenLiteral = equal ? "=" : "<>";
    n->SetType(kDataBoolean, 0, 2);
    n->FLine = t.FLine;
    n->FColumn = t.FColumn;
    n->FLeftExpToken = TrueConstant();
    n->FRightExpToken = TrueConstant();
    return n;
  }
  // Must run after the children are in their final parent, because a link set earlier would name
  // the previous owner.
  static void Adopt(TKDBExprToken& parent) {
    if (parent.FLeftExpToken) parent.FLeftExpToken->FUpperExpToken = &parent;
    if (parent.FRightExpToken) parent.FRightExpToken->FUpperExpToken = &parent;
    for (auto& a : parent.FArgumentExpTokens)
      if (a) a->FUpperExpToken = &parent;
  }

  int32_t locale_;
  bool ci_;
  bool noPartial_;
  // Held by reference, so the event must outlive the builder; BuildExecutionTree uses the builder
  // only within its own call.
  const TKDBEvaluateFieldEvent& onField_;
};

// Folding happens at the highest column-free operand: in Qty + 2 * 3 the right side is folded as a
// whole, giving Qty + 6. A comparison, function or list node is itself rebuilt here, and folds
// only when a parent asks for it through CopyOrFold.
TKDBExprTokenPtr ExecutionTreeBuilder::Build(const TKDBExprToken& t) {
  switch (t.FTokenType) {
    case etUNARY: {
      // A column-free operand makes the whole unary node a constant of its own type.
      if (!ReferencesColumn(t.FLeftExpToken.get())) return Fold(t, t);
      auto n = CopyNode(t);
      n->FLeftExpToken = Build(*t.FLeftExpToken);
      Adopt(*n);
      return n;
    }
    case etBINARY: case etCOMPARE: {
      auto n = CopyNode(t);
      const TKDBExprToken& l = *t.FLeftExpToken;
      const TKDBExprToken& r = *t.FRightExpToken;
      if (!IsComparisonOp(t.FTokenOperator)) {
        // Logic and arithmetic have no column side to dictate a type, so each operand folds in its
        // own.
        n->FLeftExpToken = CopyOrFold(l, l);
        n->FRightExpToken = CopyOrFold(r, r);
        Adopt(*n);
        return n;
      }
      // Judged on the source operands, because folding turns UPPER('x') into a plain constant that
      // no longer shows the function.
      const bool caseFunctions = MatchingCaseFunctions(&l, &r);
      n->FLeftExpToken = Build(l);
      // The right side takes the type of the left one, so the comparison is expected to have its
      // column on the left. Text constants are the exception and stay text.
      n->FRightExpToken = CopyOrFold(r, l);
      Adopt(*n);
      const TKDBExprToken& right = *n->FRightExpToken;
      if ((t.FTokenOperator == eoEQ || t.FTokenOperator == eoNE) && right.FTokenType == etCONST &&
          right.FDataType == kDataString && !right.FIsNull) {
        // A trailing "*" in a text constant compared by = or <> is a partial
        // match: the characters before the run of trailing "*" are compared
        // with the same number of leading characters of the column ('Sm*'
        // takes every text starting with "Sm", '*' alone takes every row).
        // A "*" anywhere else, or any "*" when partial matching is switched
        // off, is an ordinary character. Every filter and SQL condition
        // follows this one rule.
        const std::string value = right.StringValue();
        const bool starPattern = IsPrefixPattern(value, '*', 0);
        const bool ci = ci_ || caseFunctions;
        if (ci || starPattern) {
          // This kind is also used when the star is an ordinary character because partial matching
          // is off; the partial length of 0 then compares the full text.
          n->FTokenType = etCOMPARE;
          n->FCaseInsensitive = ci;
          n->FPartialLength = 0;
          if (starPattern && !noPartial_) {
            const std::string prefix = PatternPrefix(value, '*', 0);
            // A pattern made only of stars has no characters to compare, and a partial length of 0
            // would mean the whole text, so a fixed condition replaces the node.
            if (prefix.empty()) return AlwaysTrue(t, t.FTokenOperator == eoEQ);
            n->FRightExpToken->SetStringValue(prefix);
            n->FRightExpToken->SetDataSize(int32_t(prefix.size()) + 1);
            // For 'Sm*' the constant is now "Sm" with data size 3 and partial length 2; the length
            // counts bytes of the prefix without the closing zero.
            n->FPartialLength = int32_t(prefix.size());
          }
        }
      } else if (caseFunctions) {
        // Covers ordering operators and right sides that are not text constants; the node keeps
        // its kind and only gains the flag.
        n->FCaseInsensitive = true;
      }
      return n;
    }
    case etEXTBINARY: {
      auto n = CopyNode(t);
      const TKDBExprOperator op = t.FTokenOperator;
      // Argument 0 is the tested value and has to be present; the others are list members, bounds,
      // or a pattern with an optional escape.
      const TKDBExprToken& a0 = *t.GetArgumentExpToken(0);
      if (op == eoSUBIN || op == eoNOTSUBIN) {
        // Sub-query forms are only rebuilt, without folding, and empty entries keep their
        // position.
        for (auto& a : t.FArgumentExpTokens) n->AddArgument(a ? Build(*a) : nullptr);
        Adopt(*n);
        return n;
      }
      bool caseFunctions = t.ArgumentCount() > 1;
      // For LIKE only the pattern at index 1 takes part in the case check; the escape at index 2
      // is no compared value.
      const size_t compared = (op == eoLIKE || op == eoNOTLIKE) ? 2 : t.ArgumentCount();
      // A single argument without the matching function clears the flag: UPPER(Name) IN
      // (UPPER('a'), 'B') stays case-sensitive.
      for (size_t i = 1; i < compared; ++i) caseFunctions = caseFunctions && MatchingCaseFunctions(&a0, t.GetArgumentExpToken(i));
      n->FCaseInsensitive = caseFunctions || t.FCaseInsensitive;
      n->AddArgument(op == eoLIKE || op == eoNOTLIKE ? CopyOrFold(a0, a0) : Build(a0));
      for (size_t i = 1; i < t.ArgumentCount(); ++i) {
        const TKDBExprToken& ai = *t.GetArgumentExpToken(i);
        // The escape folds in its own type, while list members, bounds and patterns are converted
        // to the type of the tested value.
        if ((op == eoLIKE || op == eoNOTLIKE) && i == 2)
          n->AddArgument(CopyOrFold(ai, ai));
        else
          n->AddArgument(CopyOrFold(ai, a0));
      }
      Adopt(*n);
      if (op == eoLIKE || op == eoNOTLIKE) {
        // Read from the new node, so a pattern composed of constants has already been folded into
        // one text.
        const TKDBExprToken& pattern = *n->GetArgumentExpToken(1);
        char escape = 0;
        if (const TKDBExprToken* e = n->GetArgumentExpToken(2)) {
          if (e->FTokenType != etCONST) return n;  // an escape known only per row: stays a LIKE
          // A NULL or empty escape means there is none; of a longer one only the first byte
          // counts.
          const std::string es = e->FIsNull ? std::string() : e->StringValue();
          if (!es.empty()) escape = es[0];
        }
        if (pattern.FTokenType == etCONST && pattern.FDataType == kDataString && !pattern.FIsNull) {
          const std::string p = pattern.StringValue();
          // Any '_' keeps the LIKE, even an escaped one, since a prefix comparison has no
          // single-character wildcard. The setting that switches off partial matching for '*' is
          // not consulted here.
          if (IsPrefixPattern(p, '%', escape) && p.find('_') == std::string::npos) {
            // LIKE 'prefix%' becomes a partial comparison of the prefix.
            const std::string prefix = PatternPrefix(p, '%', escape);
            if (prefix.empty()) return AlwaysTrue(t, op == eoLIKE);
            auto cmp = CopyNode(t);
            cmp->FTokenType = etCOMPARE;
            // LIKE 'Sm%' becomes an equality on "Sm" with partial length 2, NOT LIKE the matching
            // inequality. The literals are not rewritten, so ExpressionText still shows the LIKE
            // wording.
            cmp->FTokenOperator = op == eoLIKE ? eoEQ : eoNE;
            cmp->FCaseInsensitive = n->FCaseInsensitive;
            cmp->FLeftExpToken = std::move(n->FArgumentExpTokens[0]);
            cmp->FRightExpToken = std::move(n->FArgumentExpTokens[1]);
            cmp->FRightExpToken->SetStringValue(prefix);
            cmp->FRightExpToken->SetDataSize(int32_t(prefix.size()) + 1);
            cmp->FPartialLength = int32_t(prefix.size());
            cmp->FArgumentExpTokens.clear();
            // The moved operands still point up to n, which is freed on return, so they must be
            // linked to cmp.
            Adopt(*cmp);
            return cmp;
          }
        }
      }
      return n;
    }
    case etFIELD: case etCONST:
      return CopyNode(t);
    case etFUNC: {
      auto n = CopyNode(t);
      // The two lists of a CASE are not values of their own: they are kept
      // as lists, and only their members fold.
      const bool lists = t.FTokenOperator == eoCASE;
      for (auto& a : t.FArgumentExpTokens)
        n->AddArgument(!a ? nullptr : lists ? Build(*a) : CopyOrFold(*a, *a));
      Adopt(*n);
      return n;
    }
    default:
      return nullptr;
  }
}

// Only ever sets the flag and never clears it, so a loss noted earlier by TruncatedValue survives
// a value that is in range here.
int64_t Clamp(int64_t v, int64_t lo, int64_t hi, bool& clamped) {
  if (v < lo) {
    clamped = true;
    return lo;
  }
  if (v > hi) {
    clamped = true;
    return hi;
  }
  return v;
}

// A number as a 64-bit integer, Float and BCD truncated toward zero.
bool TruncatedValue(uint8_t type, const uint8_t* v, int64_t& out, bool& clamped) {
  switch (type) {
    case kDataBoolean: out = GetI16(v) != 0; return true;
    case kDataSmallInt: out = GetI16(v); return true;
    case kDataWord: out = GetU16(v); return true;
    case kDataInteger: out = GetI32(v); return true;
    case kDataLargeInt: out = GetI64(v); return true;
    case kDataFloat: {
      // Dropping a fraction is not reported as a loss: 3.7 gives 3 and -3.7 gives -3, with clamped
      // untouched.
      const double d = std::trunc(GetF64(v));
      // The bound is 2^63, the first double too large for the type. Converting an out-of-range
      // double is undefined in C++, so both ends and NaN are caught first; NaN ends up as the
      // minimum.
      if (d >= 9.2233720368547758e18) {
        out = INT64_MAX;
        clamped = true;
      } else if (d < -9.2233720368547758e18 || std::isnan(d)) {
        out = INT64_MIN;
        clamped = true;
      } else {
        out = int64_t(d);
      }
      return true;
    }
    // The currency value counts ten-thousandths, and integer division truncates: -37000 gives -3.
    case kDataBCD: out = BcdToCurrency(v) / 10000; return true;
    default: return false;
  }
}

}  // namespace

// Writes a value of one type in the stored form of another. The target is zeroed first, so a pair
// of types without a conversion leaves zero and clamped false. The target must have room for its
// type's size, or kBCDSize for BCD.
void ConvertClamped(uint8_t fromType, const uint8_t* from, uint8_t toType, bool& clamped, uint8_t* to,
                    uint8_t toDecimals) {
  clamped = false;
  const int size = toType == kDataBCD ? kBCDSize : std::max(FixedDataSize(toType), 1);
  std::memset(to, 0, size_t(size));
  const bool fromInt = fromType == kDataSmallInt || fromType == kDataInteger || fromType == kDataWord ||
                       fromType == kDataLargeInt;
  int64_t v = 0;
  switch (toType) {
    case kDataDate:
      // Timestamps count milliseconds and dates count days. Floor keeps negative times on the
      // right day: -1 ms falls on day -1, where truncation would give day 0.
      if (fromType == kDataTimestamp) PutI32(to, int64_t(std::floor(std::round(GetF64(from)) / 86400000.0)));
      return;
    case kDataTimestamp:
      if (fromType == kDataDate) PutF64(to, double(GetI32(from)) * 86400000.0);
      return;
    case kDataBoolean:
      if (fromInt && TruncatedValue(fromType, from, v, clamped)) PutI16(to, v != 0);
      return;
    case kDataSmallInt:
      if ((fromInt || fromType == kDataBoolean || fromType == kDataFloat || fromType == kDataBCD) &&
          TruncatedValue(fromType, from, v, clamped))
        PutI16(to, int32_t(Clamp(v, -32768, 32767, clamped)));
      return;
    case kDataWord:
      if ((fromInt || fromType == kDataBoolean || fromType == kDataFloat || fromType == kDataBCD) &&
          TruncatedValue(fromType, from, v, clamped))
        PutI16(to, int32_t(Clamp(v, 0, 65535, clamped)));
      return;
    case kDataInteger:
      if ((fromInt || fromType == kDataBoolean || fromType == kDataFloat || fromType == kDataBCD) &&
          TruncatedValue(fromType, from, v, clamped))
        PutI32(to, Clamp(v, INT32_MIN, INT32_MAX, clamped));
      return;
    case kDataLargeInt:
      // No further limit is needed, as TruncatedValue already delivers a value within 64 bits.
      if ((fromInt || fromType == kDataBoolean || fromType == kDataFloat || fromType == kDataBCD) &&
          TruncatedValue(fromType, from, v, clamped))
        PutI64(to, v);
      return;
    case kDataFloat:
      if (fromInt && TruncatedValue(fromType, from, v, clamped))
        PutF64(to, double(v));
      else if (fromType == kDataBCD)
        PutF64(to, double(BcdToCurrency(from)) / 10000.0);
      return;
    case kDataBCD:
      if (fromInt && TruncatedValue(fromType, from, v, clamped)) {
        // Limited before the multiplication, which could otherwise overflow: the largest whole
        // number accepted is 922337203685477.
        CurrencyToBcd(Clamp(v, INT64_MIN / 10000, INT64_MAX / 10000, clamped) * 10000, toDecimals, to);
      } else if (fromType == kDataFloat) {
        // Rounds to four decimals instead of truncating: 1.23456 becomes 12346 ten-thousandths.
        const double scaled = std::nearbyint(GetF64(from) * 10000.0);
        const double lim = 9.2233720368547758e18;
        // Written as a negated range test so that NaN, which fails every comparison, also lands in
        // the clamped branch.
        if (!(scaled > -lim && scaled < lim)) {
          clamped = true;
          CurrencyToBcd(scaled > 0 ? INT64_MAX : INT64_MIN, toDecimals, to);
        } else {
          CurrencyToBcd(int64_t(scaled), toDecimals, to);
        }
      }
      return;
    default:
      return;
  }
}

// Evaluates expr in place and returns a separate constant node, so expr is altered and a caller
// that needs it unchanged passes a clone, as Fold does.
TKDBExprTokenPtr EvaluateConstantFor(const TKDBExprToken& columnSide, TKDBExprToken& expr, const uint8_t* record,
                                     int32_t localeID, const TKDBEvaluateFieldEvent& onField) {
  EvaluateExpression(expr, record, localeID, onField);
  auto c = std::make_unique<TKDBExprToken>();
  c->FTokenType = etCONST;
  c->FTokenLiteral = ExpressionText(&expr);
  c->FLine = expr.FLine;
  c->FColumn = expr.FColumn;
  c->FSourceObject = expr.FSourceObject;
  c->CopyValue(expr);
  // Cleared because the flag copied from expr is not about this conversion; only the clamping
  // below may set it.
  c->FInvalidValue = false;
  const uint8_t target = columnSide.FDataType;
  // A text compared with a number or date column is returned unconverted, and so is every result
  // when the column side is unknown, text or BLOB.
  if (expr.FDataType == kDataString || target == kDataUnknown || target == kDataString || target == kDataBlob)
    return c;  // texts keep their own type
  if (expr.FDataType != target && !expr.FIsNull) {
    uint8_t out[kBCDSize] = {};
    bool clamped = false;
    // An Integer 70000 against a SmallInt column gives 32767 with FInvalidValue set, which records
    // that the constant no longer equals what was written.
    ConvertClamped(expr.FDataType, expr.Data(), target, clamped, out, columnSide.FDataDecimals);
    c->SetType(target, columnSide.FSubType, columnSide.FDataSize, columnSide.FDataDecimals);
    c->ClearValue();
    // Copies no more than the scratch array holds, and no more than the column's data size.
    std::memcpy(c->Data(), out, size_t(std::min(c->FDataSize, kBCDSize)));
    c->FInvalidValue = clamped;
    return c;
  }
  c->SetType(target, columnSide.FSubType, columnSide.FDataSize, columnSide.FDataDecimals);
  // A NULL takes the column's type and size with zeroed bytes; its null flag came over with
  // CopyValue.
  if (expr.FIsNull) c->ClearValue();
  return c;
}

TKDBExprTokenPtr BuildExecutionTree(const TKDBExprToken& tree, int32_t localeID, bool caseInsensitive,
                                    bool noPartialCompare, const TKDBEvaluateFieldEvent& onField) {
  return ExecutionTreeBuilder(localeID, caseInsensitive, noPartialCompare, onField).Build(tree);
}

// True when the wildcard occurs only as a run at the end, or when the text is nothing but
// wildcards: 'Sm*' and '**' pass, 'a*b*' and an empty text do not.
bool IsPrefixPattern(const std::string& p, char wildcard, char escape) {
  if (p.empty()) return false;
  if (p.find_first_not_of(wildcard) == std::string::npos) return true;
  if (p[0] == wildcard) return false;
  size_t run = p.size();
  while (run > 0 && p[run - 1] == wildcard) --run;
  if (run == p.size()) return false;  // no wildcard at the end
  // With '%' and escape '\', 50\% is refused because its only '%' is escaped, whereas 50\%%
  // passes: the first '%' joins the literal part and the second remains as wildcard.
  if (escape && p[run - 1] == escape) {
    ++run;  // the run's first wildcard is escaped
    if (run >= p.size()) return false;
  }
  for (size_t i = 0; i < run; ++i)
    if (p[i] == wildcard && !(escape && i > 0 && p[i - 1] == escape)) return false;
  return true;
}

bool ReferencesColumn(const TKDBExprToken* t) {
  return AnyNode(t, [](const TKDBExprToken& n) { return n.FTokenType == etFIELD; });
}
bool ContainsConstant(const TKDBExprToken* t) {
  return AnyNode(t, [](const TKDBExprToken& n) { return n.FTokenType == etCONST; });
}
bool ContainsNot(const TKDBExprToken* t) {
  return AnyNode(t, [](const TKDBExprToken& n) { return n.FTokenType == etUNARY && n.FTokenOperator == eoNOT; });
}
bool ConditionHolds(const TKDBExprToken& t) {
  // NULL does not hold. The two-byte Boolean is true when either byte is non-zero, and the size
  // checks come first so that those bytes exist.
  return !t.FIsNull && t.FDataSize > 0 && t.ValueBufferSize() >= 2 && (t.Data()[0] | t.Data()[1]) != 0;
}

bool ContainsAggregate(const TKDBExprToken* t) {
  return AnyNode(t, [](const TKDBExprToken& n) { return n.FTokenType == etFUNC && IsAggregateOp(n.FTokenOperator); });
}
bool ContainsTextSearch(const TKDBExprToken* t) {
  return AnyNode(t, [](const TKDBExprToken& n) { return TKDBExprVerifier::IsTextSearchFunction(n); });
}

bool ReferencesColumnOutsideAggregate(const TKDBExprToken* t) {
  if (!t) return false;
  // An aggregate hides the columns in its arguments: SUM(Qty) gives false, while SUM(Qty) + Price
  // gives true because of Price.
  if (t->FTokenType == etFUNC && IsAggregateOp(t->FTokenOperator)) return false;
  if (t->FTokenType == etFIELD) return true;
  if (ReferencesColumnOutsideAggregate(t->FLeftExpToken.get()) ||
      ReferencesColumnOutsideAggregate(t->FRightExpToken.get()))
    return true;
  for (auto& a : t->FArgumentExpTokens)
    if (ReferencesColumnOutsideAggregate(a.get())) return true;
  return false;
}

// Searches the left operand, then the right, then the arguments. The result still belongs to the
// tree.
TKDBExprToken* FirstColumnToken(TKDBExprToken* t) {
  if (!t) return nullptr;
  if (t->FTokenType == etFIELD) return t;
  if (auto* f = FirstColumnToken(t->FLeftExpToken.get())) return f;
  if (auto* f = FirstColumnToken(t->FRightExpToken.get())) return f;
  for (auto& a : t->FArgumentExpTokens)
    if (auto* f = FirstColumnToken(a.get())) return f;
  return nullptr;
}

TKDBExprOperator MirrorOperator(TKDBExprOperator op) {
  switch (op) {
    case eoGT: return eoLT;
    case eoLT: return eoGT;
    case eoGE: return eoLE;
    case eoLE: return eoGE;
    // Symmetric operators such as = and <> read the same from both sides.
    default: return op;
  }
}

void SwapOperands(TKDBExprToken& t) { std::swap(t.FLeftExpToken, t.FRightExpToken); }

// Keeps the meaning while exchanging sides: 5 < Qty becomes Qty > 5. The literal changes with the
// operator because ExpressionText prints the literal.
void MirrorComparison(TKDBExprToken& t) {
  SwapOperands(t);
  const TKDBExprOperator mirrored = MirrorOperator(t.FTokenOperator);
  if (mirrored != t.FTokenOperator) {
    t.FTokenOperator = mirrored;
    t.FTokenLiteral = mirrored == eoGT ? ">" : mirrored == eoLT ? "<" : mirrored == eoGE ? ">=" : "<=";
  }
}

void ExchangeSubtrees(TKDBExprTokenPtr& a, TKDBExprTokenPtr& b) {
  // The upper link belongs to the place, not the subtree, so both are saved before the swap and
  // given to whichever tree arrives. An empty place has no link to pass on and supplies null.
  TKDBExprToken* upperA = a ? a->FUpperExpToken : nullptr;
  TKDBExprToken* upperB = b ? b->FUpperExpToken : nullptr;
  std::swap(a, b);
  if (a) a->FUpperExpToken = upperA;
  if (b) b->FUpperExpToken = upperB;
}

// Takes ownership of the condition and grows the chain to the left: joining A, B and C gives (A
// AND B) AND C. An absent condition changes nothing, and the first one becomes the list without an
// AND node.
void AndJoin(TKDBExprTokenPtr& list, TKDBExprTokenPtr condition) {
  if (!condition) return;
  if (!list) {
    list = std::move(condition);
    return;
  }
  auto n = std::make_unique<TKDBExprToken>();
  n->FTokenType = etBINARY;
  n->FTokenOperator = eoAND;
  n->FTokenLiteral = "AND";
  n->SetType(kDataBoolean, 0, 2);
  // The position and the upper links are set while both pointers still hold their nodes; the moves
  // below empty them.
  n->FLine = condition->FLine;
  n->FColumn = condition->FColumn;
  list->FUpperExpToken = n.get();
  condition->FUpperExpToken = n.get();
  n->FLeftExpToken = std::move(list);
  n->FRightExpToken = std::move(condition);
  list = std::move(n);
}

// Rebuilds text from the literals and operators by recursion. Operands get no parentheses, so the
// grouping of (a + b) * c is not visible in the result.
std::string ExpressionText(const TKDBExprToken* t) {
  if (!t) return std::string();
  switch (t->FTokenType) {
    case etUNARY:
      if (t->FTokenOperator == eoMINUS || t->FTokenOperator == eoPLUS) return t->FTokenLiteral;
      return t->FTokenLiteral + " " + ExpressionText(t->FLeftExpToken.get());
    case etBINARY: case etCOMPARE:
      return ExpressionText(t->FLeftExpToken.get()) + " " + t->FTokenLiteral + " " +
             ExpressionText(t->FRightExpToken.get());
    case etEXTBINARY: {
      std::string s = ExpressionText(t->GetArgumentExpToken(0)) + " " + t->FTokenLiteral;
      const TKDBExprOperator op = t->FTokenOperator;
      if (op == eoIN || op == eoNOTIN) {
        s += " (";
        for (size_t i = 1; i < t->ArgumentCount(); ++i)
          s += (i > 1 ? " , " : "") + ExpressionText(t->GetArgumentExpToken(i));
        return s + ")";
      }
      if (op == eoBETWEEN || op == eoNOTBETWEEN)
        return s + " " + ExpressionText(t->GetArgumentExpToken(1)) + " AND " +
               ExpressionText(t->GetArgumentExpToken(2));
      for (size_t i = 1; i < t->ArgumentCount(); ++i) s += " " + ExpressionText(t->GetArgumentExpToken(i));
      return s;
    }
    case etFUNC: {
      std::string s = t->FTokenLiteral + "(";
      const TKDBExprOperator op = t->FTokenOperator;
      if (op == eoTRIMLEADING || op == eoTRIMTRAILING || op == eoTRIMBOTH) {
        s += op == eoTRIMLEADING ? "LEADING" : op == eoTRIMTRAILING ? "TRAILING" : "BOTH";
        s += " " + ExpressionText(t->GetArgumentExpToken(0)) + "," + ExpressionText(t->GetArgumentExpToken(1));
      } else if (op == eoCAST) {
        // The target type is not an argument; it is spelled out from the node's own type, subtype,
        // size and scale.
        s += ExpressionText(t->GetArgumentExpToken(0)) + "," +
             FieldTypeToSQLStr(t->FDataType, t->FSubType, t->FDataSize, t->FDataDecimals);
      } else if (op >= eoEXTRACTYEAR && op <= eoEXTRACTMSECOND) {
        // Indexed by the distance from eoEXTRACTYEAR, so the order of these names must follow the
        // order of the operators.
        static const char* parts[] = {"YEAR", "MONTH", "WEEK", "DAY", "DAYOFWEEK", "DAYOFYEAR",
                                      "HOUR", "MINUTE", "SECOND", "MSECOND"};
        s += std::string(parts[op - eoEXTRACTYEAR]) + "," + ExpressionText(t->GetArgumentExpToken(0));
      } else {
        for (size_t i = 0; i < t->ArgumentCount(); ++i)
          s += (i ? "," : "") + ExpressionText(t->GetArgumentExpToken(i));
      }
      return s + ")";
    }
    default:
      return t->FTokenLiteral;
  }
}

// Looks the name up without regard to case; a name that is no aggregate gives eoNOTDEFINED.
TKDBExprOperator AggregateOperator(const std::string& name) {
  static const std::pair<const char*, TKDBExprOperator> names[] = {
      {"SUM", eoSUM}, {"RUNSUM", eoRUNSUM}, {"AVG", eoAVG},     {"STDDEV", eoSTDDEV},
      {"MIN", eoMIN}, {"MAX", eoMAX},       {"COUNT", eoCOUNT}, {"LIST", eoLIST}};
  for (auto& n : names)
    if (SameNameNoCase(name, n.first)) return n.second;
  return eoNOTDEFINED;
}

}  // namespace kdb
