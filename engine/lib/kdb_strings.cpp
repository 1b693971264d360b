/*
 * Does the engine's byte-wise text work: it packs character sets, turns type and plan numbers into
 * words, cuts, joins and quotes strings, matches patterns and handles a few raw buffer jobs. The
 * zero-terminated routines write into memory the caller has sized, so StrReplacedLength is the
 * measure to take before StrReplaceAll, and both find the same occurrences. SplitStringToList
 * drives NextToken until the text is used up. The two matchers differ in method: LikeMatch loops
 * with one restart point and compares through a locale, while WildcardMatch recurses over a table
 * of results already found.
 */
#include "engine/lib/kdb_strings.h"

#include <algorithm>
#include <cstring>

#include "engine/lib/kdb_locale.h"

namespace kdb {

namespace {

// Plain char may be signed, so code 233 could read as -23; range tests and bit indexes need the
// value 0..255.
inline uint8_t U8(char c) { return static_cast<uint8_t>(c); }

// A negative count must become 0 before the conversion, since -1 as size_t is the largest value
// and would select the whole text.
size_t Clip(long N) { return N < 0 ? 0 : static_cast<size_t>(N); }

}  // namespace

// ---- Character sets and classes ----------------------------------------------

std::array<uint8_t, 32> CharSetToBytes(const TKDBCharSet& Set) {
  std::array<uint8_t, 32> bytes{};
  // The upper five bits of the code choose the byte and the lower three the bit: "A" (65) lands in
  // byte 8, bit 1.
  for (unsigned c = 0; c < 256; ++c)
    if (Set.test(c)) bytes[c >> 3] = static_cast<uint8_t>(bytes[c >> 3] | (1u << (c & 7)));
  return bytes;
}

TKDBCharSet CharSetFromBytes(const uint8_t* Bytes) {
  TKDBCharSet set;
  for (unsigned c = 0; c < 256; ++c)
    if ((Bytes[c >> 3] >> (c & 7)) & 1) set.set(c);
  return set;
}

std::string CharSetToString(const TKDBCharSet& Set) {
  std::string r;
  // Skipping code 0 keeps the result usable as a zero-terminated text, but a set holding code 0
  // does not survive the trip through StringToCharSet.
  for (unsigned c = 1; c < 256; ++c)
    if (Set.test(c)) r.push_back(static_cast<char>(c));
  return r;
}

TKDBCharSet StringToCharSet(std::string_view S) {
  TKDBCharSet set;
  for (char c : S) set.set(U8(c));
  return set;
}

bool IsIdentifierStartChar(char C) {
  const uint8_t c = U8(C);
  return (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 128 && c <= 254);
}

bool IsDigitChar(char C) { return C >= '0' && C <= '9'; }

bool IsIdentifierChar(char C) { return IsIdentifierStartChar(C) || IsDigitChar(C); }

bool IsIdentifierSymbolChar(char C) { return C == '!' || C == '$' || C == '@'; }

bool IsSpacePunctuation(char C) {
  const uint8_t c = U8(C);
  return (c >= 42 && c <= 47) || (c >= 58 && c <= 62) || c == 92 || c == 96;
}

namespace {
constexpr const char* kStopWords[22] = {"A",    "AN",   "AND",  "BE",   "FOR",   "HOW",
                                        "IN",   "IS",   "IT",   "OF",   "ON",    "OR",
                                        "THAT", "THE",  "THIS", "TO",   "WAS",   "WHAT",
                                        "WHEN", "WHICH", "WHY", "WILL"};
}  // namespace

std::span<const char* const> DefaultTextStopWords() { return kStopWords; }

// ---- Words of plans and table definitions -------------------------------------

std::string OptimizeLevelToStr(int Level) {
  switch (Level) {
    case 0: return "UN-OPTIMIZED";
    case 1: return "PARTIALLY-OPTIMIZED";
    case 2: return "OPTIMIZED";
    default: return "";
  }
}

std::string JoinTypeToStr(int JoinType) {
  switch (JoinType) {
    case 0: return "CARTESIAN JOIN";
    case 1: return "INNER JOIN";
    case 2: return "LEFT OUTER JOIN";
    default: return "";
  }
}

std::string MergeTypeToStr(int MergeType) {
  static constexpr const char* kWords[] = {"",          "UNION",  "UNION ALL", "INTERSECT",
                                           "INTERSECT ALL", "EXCEPT", "EXCEPT ALL"};
  // The range test guards the array index; a number outside 0..6 gives the same empty text as 0.
  return MergeType >= 0 && MergeType <= 6 ? kWords[MergeType] : "";
}

std::string FieldTypeToSQLStr(int DataType, int SubType, int Size, int Scale) {
  // Size counts the terminator, so a stored size of 21 prints as 20. Only the character types use
  // this text; BYTES and VARBYTES print Size unreduced.
  const std::string chars = std::to_string(Size - 1);
  switch (DataType) {
    case 1:
      if (SubType == 31) return "CHAR(" + chars + ")";
      if (SubType == 32) return "WIDECHAR(" + chars + ")";
      if (SubType == 50) return "GUID";
      return "VARCHAR(" + chars + ")";
    case 2: return "DATE";
    case 3:
      if (SubType == 22) return "MEMO";
      if (SubType == 26) return "GRAPHIC";
      return "BLOB";
    case 4: return "BOOLEAN";
    case 5: return "SMALLINT";
    case 6: return SubType == 29 ? "AUTOINC" : "INTEGER";
    case 7: return SubType == 21 ? "MONEY" : "FLOAT";
    case 8: return "DECIMAL(0," + std::to_string(Scale) + ")";
    case 9: return "BYTES(" + std::to_string(Size) + ")";
    case 10: return "TIME";
    case 11: return "TIMESTAMP";
    case 12: return "WORD";
    case 15: return "VARBYTES(" + std::to_string(Size) + ")";
    case 18: return "LARGEINT";
    default: return "";
  }
}

// ---- Counted texts ----------------------------------------------------------------

std::string TrimText(std::string_view S) {
  // For a text of blanks only, b runs up to e, the second loop stops at once because of its e > b
  // test, and the result is empty.
  size_t b = 0;
  size_t e = S.size();
  while (b < e && U8(S[b]) <= ' ') ++b;
  while (e > b && U8(S[e - 1]) <= ' ') --e;
  return std::string(S.substr(b, e - b));
}

std::string CopySubString(std::string_view S, long From, long Count) {
  // Moving From up to 1 does not shorten Count: From -2 with Count 3 still gives the first three
  // characters.
  if (From < 1) From = 1;
  const size_t start = static_cast<size_t>(From - 1);
  // The start is tested first because substr throws when it lies beyond the end of the text; a
  // Count that is too large is simply cut off.
  if (start >= S.size() || Count <= 0) return "";
  return std::string(S.substr(start, Clip(Count)));
}

std::string LeftChars(std::string_view S, long N) { return std::string(S.substr(0, Clip(N))); }

std::string RightChars(std::string_view S, long N) {
  const size_t n = Clip(N);
  // Without this test S.size() - n would wrap below zero for an N longer than the text; such an N
  // returns the whole text, unlike StrRight.
  return n >= S.size() ? std::string(S) : std::string(S.substr(S.size() - n));
}

std::string RepeatString(std::string_view S, long N) {
  std::string r;
  if (N <= 0) return r;
  r.reserve(S.size() * Clip(N));
  for (long i = 0; i < N; ++i) r.append(S);
  return r;
}

std::string PadLeft(std::string_view S, long Length, char Fill) {
  const size_t len = Clip(Length);
  // A text already long enough is returned whole, never cut to Length.
  if (S.size() >= len) return std::string(S);
  return std::string(len - S.size(), Fill) + std::string(S);
}

size_t LastPos(std::string_view Sub, std::string_view S) {
  if (Sub.empty() || Sub.size() > S.size()) return 0;
  const size_t p = S.rfind(Sub);
  return p == std::string_view::npos ? 0 : p + 1;
}

void NextToken(std::string& S, std::string_view Separator, std::string& Token) {
  // find would report an empty separator at position 0 and nothing would be erased, so
  // SplitStringToList would loop forever. Treating it as absent hands over the whole text at once.
  const size_t p = Separator.empty() ? std::string::npos : S.find(Separator);
  if (p == std::string::npos) {
    Token = std::move(S);
    S.clear();
    return;
  }
  Token = S.substr(0, p);
  S.erase(0, p + Separator.size());
}

// S is taken by value because NextToken eats it from the front. "a,,b," gives "a", "" and "b":
// after "b" nothing is left, so the last comma adds no item.
void SplitStringToList(std::string S, std::string_view Separator, std::vector<std::string>& List) {
  List.clear();
  std::string token;
  while (!S.empty()) {
    NextToken(S, Separator, token);
    List.push_back(token);
  }
}

std::string RemoveLineBreaks(std::string_view S) {
  std::string r;
  r.reserve(S.size());
  for (char c : S)
    if (c != '\r' && c != '\n') r.push_back(c);
  return r;
}

std::string QuoteSQLString(std::string_view S) {
  std::string r = "'";
  // Tells whether the output currently stands within an open quote, so that quotes are opened and
  // closed only where plain text and control codes meet. CR LF alone becomes ''+#13+#10, with no
  // closing quote at the end.
  bool inside = true;
  for (char c : S) {
    if (U8(c) < 32) {
      if (inside) r.push_back('\'');
      r += "+#";
      r += std::to_string(U8(c));
      inside = false;
      continue;
    }
    if (!inside) r += "+'";
    if (c == '\'')
      r += "''";
    else
      r.push_back(c);
    inside = true;
  }
  if (inside) r.push_back('\'');
  return r;
}

std::string UnquoteString(char QuoteChar, std::string_view S) {
  auto isQuote = [QuoteChar](char c) {
    if (QuoteChar == '"') return c == '"';
    if (QuoteChar == '\'') return c == '\'';
    return c == '"' || c == '\'';
  };
  std::string r(S);
  // Scan from the end; a pair of equal quote characters loses one of them
  // and the scan moves past the pair.
  size_t i = r.size();
  while (i >= 2) {
    const char c = r[i - 1];
    if (isQuote(c) && r[i - 2] == c) {
      r.erase(i - 1, 1);
      // The erased character was at i - 1, so i - 2 is still a valid end for the rest. Stepping
      // over the kept quote stops it from pairing again: four quotes become two, and three also
      // become two.
      i -= 2;
    } else {
      i -= 1;
    }
  }
  return r;
}

// ---- Zero-terminated texts ------------------------------------------------------------

char* StrTrimLeading(char* S, char C) {
  // The test for the terminator comes first so that the scan also stops when C is 0.
  size_t n = 0;
  while (S[n] != 0 && S[n] == C) ++n;
  // Source and target overlap, which memmove allows and memcpy does not; the + 1 carries the
  // terminator along.
  if (n > 0) std::memmove(S, S + n, std::strlen(S + n) + 1);
  return S;
}

char* StrTrimTrailing(char* S, char C) {
  size_t len = std::strlen(S);
  while (len > 0 && S[len - 1] == C) --len;
  S[len] = 0;
  return S;
}

char* StrTrimChar(char* S, char C) { return StrTrimTrailing(StrTrimLeading(S, C), C); }

char* StrLeft(const char* S, long N, char* Dest) {
  // strnlen looks at no more than N bytes, so S needs no terminator within that range. Dest needs
  // room for the copied bytes plus one.
  const size_t n = strnlen(S, Clip(N));
  std::memmove(Dest, S, n);
  Dest[n] = 0;
  return Dest;
}

char* StrRight(const char* S, long N, char* Dest) {
  const size_t len = std::strlen(S);
  const size_t n = Clip(N);
  if (len < n) {
    Dest[0] = 0;
    return Dest;
  }
  std::memmove(Dest, S + (len - n), n);
  Dest[n] = 0;
  return Dest;
}

char* StrRepeat(const char* S, long N, char* Dest) {
  // Measured before any copying: when Dest is S, the second copy overwrites the terminator of S.
  const size_t len = std::strlen(S);
  const long times = N <= 1 ? 1 : N;
  // Dest may start at S itself: every copy reads the first len bytes,
  // which the copies never change.
  char* p = Dest;
  for (long i = 0; i < times; ++i, p += len) std::memmove(p, S, len);
  *p = 0;
  return Dest;
}

size_t StrPosition(const char* Sub, const char* S) {
  // strstr finds an empty text at the start of S, which would be reported as position 1 instead of
  // 0.
  if (*Sub == 0) return 0;
  const char* p = std::strstr(S, Sub);
  return p ? static_cast<size_t>(p - S) + 1 : 0;
}

size_t StrOccurrences(const char* Sub, const char* S) {
  const size_t subLen = std::strlen(Sub);
  if (subLen == 0) return 0;
  size_t count = 0;
  // Each search resumes behind the last hit, so "aa" occurs twice in "aaaa" and once in "aaa". An
  // empty Sub would never advance, hence the early return.
  for (const char* p = std::strstr(S, Sub); p; p = std::strstr(p + subLen, Sub)) ++count;
  return count;
}

size_t StrReplacedLength(const char* Find, const char* Replace, const char* S) {
  const size_t len = std::strlen(S);
  const size_t findLen = std::strlen(Find);
  if (findLen == 0 || std::strcmp(Find, Replace) == 0) return len;
  const size_t n = StrOccurrences(Find, S);
  // The terminator is not counted, so a buffer needs one byte more. Replacing "-" by "--" in
  // "a-b-c" gives 5 + 2 * 2 - 2 * 1 = 7.
  return len + n * std::strlen(Replace) - n * findLen;
}

char* StrReplaceAll(const char* Find, const char* Replace, const char* S, char* Dest) {
  const size_t findLen = std::strlen(Find);
  if (findLen == 0 || std::strcmp(Find, Replace) == 0) {
    // Nothing changes in this case, but Dest must still receive the text; memmove copes with Dest
    // being S.
    std::memmove(Dest, S, std::strlen(S) + 1);
    return Dest;
  }
  // Build in a copy: Dest may be the buffer that holds S.
  std::string r;
  const size_t replaceLen = std::strlen(Replace);
  const char* from = S;
  for (const char* p = std::strstr(from, Find); p; p = std::strstr(from, Find)) {
    r.append(from, static_cast<size_t>(p - from));
    r.append(Replace, replaceLen);
    // The search goes on in S and never in the replacement, so replacing "a" by "aa" comes to an
    // end.
    from = p + findLen;
  }
  r.append(from);
  std::memcpy(Dest, r.c_str(), r.size() + 1);
  return Dest;
}

// ---- Pattern matching ---------------------------------------------------------------

// Single-pass LIKE with one remembered "%": when a later comparison fails
// the match restarts one text character further after the latest "%".
// Remembering only the latest "%" is enough because "%" matches any run.
// The engine's code page has no double-byte characters, so one byte is one
// character throughout.
bool LikeMatch(int32_t LocaleID, std::string_view Text, std::string_view Pattern, char Escape) {
  size_t t = 0;
  size_t p = 0;
  bool haveStar = false;
  size_t starP = 0;  // pattern position of the remembered "%"
  size_t starT = 0;  // text position at which it was met
  for (;;) {
    // A final "%" accepts whatever is left, the empty rest included, so the remaining text need
    // not be walked.
    if (Pattern.size() - p == 1 && Pattern[p] == '%') return true;
    if (t >= Text.size()) {
      // The empty rest of a text matches a rest of pattern made of "%"
      // only: "ab" LIKE 'ab%%' and '' LIKE '%%' hold as in SQL.
      size_t rest = p;
      while (rest < Pattern.size() && Pattern[rest] == '%' && Escape != '%') ++rest;
      if (rest >= Pattern.size()) return true;
      if (!haveStar) return false;
      p = starP;
      t = starT + 1;
      // Clearing the flag guarantees an end. If starT + 1 is already past the text, the "%" is not
      // read again, and a flag still set would repeat this same restart forever.
      haveStar = false;
      continue;
    }
    bool literal = false;
    // The escape is stepped over within the same round, so the character behind it skips the "%"
    // and "_" tests and goes straight to the comparison.
    if (p < Pattern.size() && Escape != 0 && Pattern[p] == Escape) {
      ++p;
      literal = true;
    }
    if (p < Pattern.size() && !literal && Pattern[p] == '%') {
      haveStar = true;
      starP = p;
      starT = t;
      ++p;
      continue;
    }
    if (p < Pattern.size() && !literal && Pattern[p] == '_') {
      ++p;
      ++t;
      continue;
    }
    if (p < Pattern.size() && CompareCharsInLocale(LocaleID, Text[t], Pattern[p]) == 0) {
      ++p;
      ++t;
      continue;
    }
    // Reached on a mismatch and also when the pattern is used up with text left. "abab" LIKE '%ab'
    // arrives here after the first "ab", restarts at text position 1, and succeeds when the second
    // "ab" ends the text.
    if (!haveStar) return false;
    p = starP;
    t = starT + 1;
    // With p back on the "%", the next round records it again with the new text position, so each
    // restart moves one character on.
    haveStar = false;
  }
}

namespace {

// Matches one name against one mask. It keeps views, not copies, so the name, mask and escape
// texts must outlive the object.
class WildcardMatcher {
 public:
  WildcardMatcher(std::string_view name, std::string_view mask, bool sqlMode, bool caseSensitive,
                  std::string_view escape)
      : name_(name),
        mask_(mask),
        escape_(escape),
        any_(sqlMode ? '%' : '*'),
        sqlMode_(sqlMode),
        caseSensitive_(caseSensitive),
        memo_((name.size() + 1) * (mask.size() + 1), kUnknown) {}

  bool Match(size_t i, size_t j) {
    // Both positions may equal their text's length, so a row has one column more than the mask and
    // there is one row more than the name. The reference stays valid through the recursion because
    // memo_ is never resized after construction.
    int8_t& m = memo_[i * (mask_.size() + 1) + j];
    if (m == kUnknown) m = Compute(i, j) ? 1 : 0;
    return m == 1;
  }

 private:
  static constexpr int8_t kUnknown = -1;

  bool Same(char a, char b) const {
    return a == b || (!caseSensitive_ && UpperChar(a) == UpperChar(b));
  }

  // The rules in order; recursion is memoised so that masks with many "*"
  // stay linear in name length times mask length.
  bool Compute(size_t i, size_t j) {
    const std::string_view mask = mask_.substr(j);
    // Tested before the end of the name, so that "ab*" also matches "ab".
    if (mask.size() == 1 && mask[0] == any_) return true;
    // From here on name_[i] may be read, because the end of the name has been dealt with.
    if (i == name_.size()) return mask.empty();
    // Comes before the wildcard tests so that an escaped "*" is compared as itself. The size test
    // ensures a character follows; an escape at the very end of the mask is treated as ordinary
    // text.
    if (!escape_.empty() && mask.size() > escape_.size() && mask.substr(0, escape_.size()) == escape_)
      return Same(mask[escape_.size()], name_[i]) && Match(i + 1, j + escape_.size() + 1);
    if (mask.empty()) return false;
    // The wildcard either stands for nothing and the mask moves on, or takes one character and
    // stays in place for more.
    if (mask[0] == any_) return Match(i, j + 1) || Match(i + 1, j);
    if (sqlMode_ && mask[0] == '_') return Match(i + 1, j + 1);
    return Same(mask[0], name_[i]) && Match(i + 1, j + 1);
  }

  std::string_view name_;
  std::string_view mask_;
  std::string_view escape_;
  char any_;
  bool sqlMode_;
  bool caseSensitive_;
  std::vector<int8_t> memo_;  // per (name position, mask position): -1, 0, 1
};

}  // namespace

bool WildcardMatch(std::string_view Name, std::string_view Mask, bool SQLMode, bool CaseSensitive,
                   std::string_view Escape) {
  // The result table takes (name length + 1) * (mask length + 1) bytes for each call.
  WildcardMatcher m(Name, Mask, SQLMode, CaseSensitive, Escape);
  return m.Match(0, 0);
}

// ---- Counter, scrambling and small helpers ------------------------------------------

void ScrambleBuffer(void* Buffer, size_t Length, uint8_t UpSeed, uint8_t DownSeed) {
  auto* p = static_cast<uint8_t*>(Buffer);
  uint8_t up = UpSeed;
  uint8_t down = DownSeed;
  // The key bytes depend on the distance from Buffer, so a block must be restored from the same
  // start it was scrambled from. Both keys wrap modulo 256: a DownSeed of 0 is followed by 255.
  for (size_t i = 0; i < Length; ++i) {
    p[i] = static_cast<uint8_t>(p[i] ^ down ^ up);
    --down;
    ++up;
  }
}

void ResizeBuffer(int64_t NewSize, std::unique_ptr<uint8_t[]>& Buffer, int64_t& Size, bool Shrink) {
  if (NewSize <= 0) {
    Buffer.reset();
    Size = 0;
    return;
  }
  // A null Buffer always gets a block, whatever Size says. With Size 100 and NewSize 40, a call
  // without Shrink leaves both the block and Size 100 alone.
  if (Buffer && (NewSize == Size || (NewSize < Size && !Shrink))) return;
  // The new block is made before the old one is released, so if allocation throws, Buffer and Size
  // are unchanged. Afterwards, pointers into the old block are invalid.
  auto block = std::make_unique<uint8_t[]>(static_cast<size_t>(NewSize));  // zero-filled
  if (Buffer && Size > 0)
    std::memcpy(block.get(), Buffer.get(), static_cast<size_t>(std::min(Size, NewSize)));
  Buffer = std::move(block);
  Size = NewSize;
}

size_t CommonPrefixLength(const void* A, const void* B, size_t N) {
  const auto* a = static_cast<const uint8_t*>(A);
  const auto* b = static_cast<const uint8_t*>(B);
  // The cap keeps the count within one byte; longer equal runs are reported as 254.
  const size_t limit = std::min<size_t>(N, 254);
  size_t n = 0;
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

size_t TrailingZeroCount(const void* P, size_t N) {
  const auto* p = static_cast<const uint8_t*>(P);
  // N also keeps the backward scan from running past the first byte of the key. For the bytes 7,
  // 0, 0 with P at the last one, the count is 2.
  const size_t limit = std::min<size_t>(N, 254);
  size_t n = 0;
  while (n < limit && *(p - n) == 0) ++n;
  return n;
}

// Writes forward, opposite to the direction TrailingZeroCount reads, so P is the first byte to
// clear and not the last byte of the key.
void ZeroFillBytes(void* P, size_t N) { std::memset(P, 0, N); }

}  // namespace kdb
