#include "engine/lib/kdb_locale.h"

#include <array>

#include <algorithm>
#include <cstring>

#include "engine/lib/kdb_locale_tables.h"

namespace kdb {

namespace lt = locale_tables;

namespace {

constexpr int32_t kPrimarySpanish = 0x0A;

// The collation of a locale id; nullptr for byte order (id 0).
const lt::Collation* CollationOf(int32_t LocaleID) {
  if (LocaleID == 0) return nullptr;
  if (PrimaryLanguageOf(LocaleID) == kPrimarySpanish) return &lt::kSpanishCollation;
  return &lt::kGeneralCollation;
}

inline uint8_t U8(char c) { return static_cast<uint8_t>(c); }

inline int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

size_t LimitedLength(const char* S, size_t Length) {
  return Length == 0 ? std::strlen(S) : strnlen(S, Length);
}

// Multi-level comparison of two counted texts under a collation.
int CollateCompare(const lt::Collation& col, const char* A, size_t LenA, const char* B,
                   size_t LenB, bool CaseInsensitive) {
  const size_t n = std::min(LenA, LenB);
  for (size_t i = 0; i < n; ++i) {
    const uint16_t pa = col.Primary[U8(A[i])];
    const uint16_t pb = col.Primary[U8(B[i])];
    if (pa != pb) return pa < pb ? -1 : 1;
  }
  if (LenA != LenB) return LenA < LenB ? -1 : 1;
  if (CaseInsensitive) return 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t ta = col.Tertiary[U8(A[i])];
    const uint8_t tb = col.Tertiary[U8(B[i])];
    if (ta != tb) return ta < tb ? -1 : 1;
  }
  return 0;
}

// Byte order of two zero-terminated texts over at most Limit bytes (no
// limit when Limit is 0), after mapping each byte through Map. Stops at a
// terminator the two texts share, so it never reads past either text.
int MappedByteCompare(const char* A, const char* B, size_t Limit, const uint8_t* Map) {
  for (size_t i = 0; Limit == 0 || i < Limit; ++i) {
    uint8_t a = U8(A[i]);
    uint8_t b = U8(B[i]);
    if (Map) {
      a = Map[a];
      b = Map[b];
    }
    if (a != b) return a < b ? -1 : 1;
    if (a == 0) return 0;
  }
  return 0;
}

}  // namespace

// ---- Locale list ---------------------------------------------------------------

namespace {

constexpr std::array<const char*, 12> kEnglishShortMonths = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 12> kEnglishLongMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<const char*, 7> kEnglishShortDays = {"Sun", "Mon", "Tue", "Wed",
                                                          "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 7> kEnglishLongDays = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Spanish names in CP1252 (\xE9 é, \xE1 á).
constexpr std::array<const char*, 12> kSpanishShortMonths = {
    "ene", "feb", "mar", "abr", "may", "jun", "jul", "ago", "sep", "oct", "nov", "dic"};
constexpr std::array<const char*, 12> kSpanishLongMonths = {
    "enero", "febrero", "marzo",      "abril",   "mayo",      "junio",
    "julio", "agosto",  "septiembre", "octubre", "noviembre", "diciembre"};
constexpr std::array<const char*, 7> kSpanishShortDays = {"dom", "lun", "mar", "mi\xE9",
                                                          "jue", "vie", "s\xE1" "b"};
constexpr std::array<const char*, 7> kSpanishLongDays = {
    "domingo", "lunes", "martes", "mi\xE9rcoles", "jueves", "viernes", "s\xE1" "bado"};

constexpr const char* kSpanishLongDate = "dddd, dd' de 'MMMM' de 'yyyy";

const TKDBInstalledLocale kInstalledLocales[] = {
    {kLocaleEnglishUSA, "English (USA)", "ENU", "$", 0, 0, ',', '.', 2, '/', "M/d/yyyy",
     "dddd, MMMM dd, yyyy", ':', "AM", "PM", false, false, kEnglishShortMonths,
     kEnglishLongMonths, kEnglishShortDays, kEnglishLongDays},
    {kLocaleSpanishTraditional, "Spanish (Traditional Sort)", "ESP", "\x80", 3, 8, '.', ',', 2,
     '/', "dd/MM/yyyy", kSpanishLongDate, ':', "", "", false, true, kSpanishShortMonths,
     kSpanishLongMonths, kSpanishShortDays, kSpanishLongDays},
    {kLocaleSpanishModern, "Spanish (Modern Sort)", "ESN", "\x80", 3, 8, '.', ',', 2, '/',
     "dd/MM/yyyy", kSpanishLongDate, ':', "", "", false, true, kSpanishShortMonths,
     kSpanishLongMonths, kSpanishShortDays, kSpanishLongDays},
    {kLocaleSpanishMexico, "Spanish (Mexico)", "ESM", "$", 0, 1, ',', '.', 2, '/',
     "dd/MM/yyyy", kSpanishLongDate, ':', "a.m.", "p.m.", true, false, kSpanishShortMonths,
     kSpanishLongMonths, kSpanishShortDays, kSpanishLongDays},
    {kLocaleSpanishPuertoRico, "Spanish (Puerto Rico)", "ESU", "$", 2, 14, ',', '.', 2, '/',
     "dd/MM/yyyy", kSpanishLongDate, ':', "a.m.", "p.m.", true, false, kSpanishShortMonths,
     kSpanishLongMonths, kSpanishShortDays, kSpanishLongDays},
};

}  // namespace

std::span<const TKDBInstalledLocale> InstalledLocales() { return kInstalledLocales; }

const TKDBInstalledLocale* FindInstalledLocale(int32_t ID) {
  for (const auto& l : kInstalledLocales)
    if (l.ID == ID) return &l;
  return nullptr;
}

bool IsLocaleInstalled(int32_t ID) { return FindInstalledLocale(ID) != nullptr; }

// ---- Comparison and case mapping ---------------------------------------------

int LocaleCompareStr(int32_t LocaleID, const char* S1, const char* S2, bool CaseInsensitive,
                     size_t Length) {
  if (const lt::Collation* col = CollationOf(LocaleID)) {
    return CollateCompare(*col, S1, LimitedLength(S1, Length), S2, LimitedLength(S2, Length),
                          CaseInsensitive);
  }
  return MappedByteCompare(S1, S2, Length, CaseInsensitive ? lt::kUpperCase.data() : nullptr);
}

namespace {

// Each character's class under a collation: two characters are equal under
// it exactly when they have the same primary and tertiary weight, that is
// the same class. 256 characters make at most 256 classes, so a key holds
// one byte a character (a third of the weights themselves: the keys of a
// large IN set are that much quicker to hash and hold).
std::array<uint8_t, 256> EqualityClassesOf(const lt::Collation& col) {
  std::array<uint8_t, 256> classes{};
  std::array<uint32_t, 256> weights{};
  size_t count = 0;
  for (size_t c = 0; c < 256; ++c) {
    const uint32_t w = uint32_t(col.Primary[c]) << 8 | col.Tertiary[c];
    size_t k = 0;
    while (k < count && weights[k] != w) ++k;
    if (k == count) weights[count++] = w;
    classes[c] = uint8_t(k);
  }
  return classes;
}

}  // namespace

std::string LocaleEqualityKey(int32_t LocaleID, std::string_view S) {
  std::string key;
  LocaleEqualityKeyTo(LocaleID, S, key);
  return key;
}

void LocaleEqualityKeyTo(int32_t LocaleID, std::string_view S, std::string& key) {
  S = S.substr(0, S.find('\0'));
  const lt::Collation* col = CollationOf(LocaleID);
  if (col == nullptr) {
    key.assign(S);
    return;
  }
  static const std::array<uint8_t, 256> general = EqualityClassesOf(lt::kGeneralCollation);
  static const std::array<uint8_t, 256> spanish = EqualityClassesOf(lt::kSpanishCollation);
  // Equal under the collation: the same length, and each character of the
  // same class.
  key.resize(S.size());
  if (col == &lt::kGeneralCollation || col == &lt::kSpanishCollation) {
    const std::array<uint8_t, 256>& classes = col == &lt::kSpanishCollation ? spanish : general;
    for (size_t i = 0; i < S.size(); ++i) key[i] = char(classes[U8(S[i])]);
    return;
  }
  const std::array<uint8_t, 256> classes = EqualityClassesOf(*col);
  for (size_t i = 0; i < S.size(); ++i) key[i] = char(classes[U8(S[i])]);
}

int CompareCharsInLocale(int32_t LocaleID, char C1, char C2) {
  if (const lt::Collation* col = CollationOf(LocaleID))
    return CollateCompare(*col, &C1, 1, &C2, 1, false);
  return U8(C1) == U8(C2) ? 0 : (U8(C1) < U8(C2) ? -1 : 1);
}

char UpperChar(char C) { return static_cast<char>(lt::kUpperCase[U8(C)]); }
char LowerChar(char C) { return static_cast<char>(lt::kLowerCase[U8(C)]); }

std::string UpperCaseText(std::string_view S) {
  std::string r(S);
  for (char& c : r) c = UpperChar(c);
  return r;
}

std::string LowerCaseText(std::string_view S) {
  std::string r(S);
  for (char& c : r) c = LowerChar(c);
  return r;
}

void LocaleUpperCase(int32_t, char* S) {
  for (; *S; ++S) *S = UpperChar(*S);
}
void LocaleLowerCase(int32_t, char* S) {
  for (; *S; ++S) *S = LowerChar(*S);
}
void LocaleUpperCase(int32_t, std::string& S) {
  for (char& c : S) c = UpperChar(c);
}
void LocaleLowerCase(int32_t, std::string& S) {
  for (char& c : S) c = LowerChar(c);
}

int CompareBytes(const void* A, const void* B, uint16_t Count, bool Descending) {
  int r;
  if (A == nullptr)
    r = 1;
  else if (B == nullptr)
    r = -1;
  else
    r = Sign(Count == 0 ? 0 : std::memcmp(A, B, Count));
  return Descending ? -r : r;
}

int CompareNamesNoCase(std::string_view A, std::string_view B) {
  const lt::Collation& col = lt::kGeneralCollation;
  const size_t n = std::min(A.size(), B.size());
  for (size_t i = 0; i < n; ++i) {
    const uint16_t pa = col.Primary[U8(A[i])];
    const uint16_t pb = col.Primary[U8(B[i])];
    if (pa != pb) return pa < pb ? -1 : 1;
  }
  if (A.size() != B.size()) return A.size() < B.size() ? -1 : 1;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t sa = col.Secondary[U8(A[i])];
    const uint8_t sb = col.Secondary[U8(B[i])];
    if (sa != sb) return sa < sb ? -1 : 1;
  }
  for (size_t i = 0; i < n; ++i) {
    const uint8_t ua = lt::kUpperCase[U8(A[i])];
    const uint8_t ub = lt::kUpperCase[U8(B[i])];
    if (ua != ub) return ua < ub ? -1 : 1;
  }
  return 0;
}

namespace {

// Case-sensitive string sort of single characters; accent, then code, only
// break ties so that the map is fully determined.
std::array<uint8_t, 256> SortedCharMap(const lt::Collation* col) {
  std::array<uint8_t, 256> map{};
  for (unsigned c = 0; c < 256; ++c) map[c] = static_cast<uint8_t>(c);
  if (!col) return map;
  std::sort(map.begin() + 32, map.end(), [col](uint8_t a, uint8_t b) {
    if (col->Primary[a] != col->Primary[b]) return col->Primary[a] < col->Primary[b];
    if (col->Tertiary[a] != col->Tertiary[b]) return col->Tertiary[a] < col->Tertiary[b];
    if (col->Secondary[a] != col->Secondary[b]) return col->Secondary[a] < col->Secondary[b];
    return a < b;
  });
  return map;
}

}  // namespace

// Searches on partial keys ask for the map on every call: the maps of the
// collations are sorted once.
std::array<uint8_t, 256> BuildLocaleCharMap(int32_t LocaleID) {
  const lt::Collation* col = CollationOf(LocaleID);
  if (col == nullptr) {
    static const std::array<uint8_t, 256> plain = SortedCharMap(nullptr);
    return plain;
  }
  if (col == &lt::kSpanishCollation) {
    static const std::array<uint8_t, 256> spanish = SortedCharMap(&lt::kSpanishCollation);
    return spanish;
  }
  if (col == &lt::kGeneralCollation) {
    static const std::array<uint8_t, 256> general = SortedCharMap(&lt::kGeneralCollation);
    return general;
  }
  return SortedCharMap(col);
}

// ---- Code page conversion ------------------------------------------------------

std::string Cp1252ToUtf8(std::string_view S) {
  // Each byte's UTF-8 sequence (at most three bytes), worked out once.
  struct Sequence {
    char Bytes[3];
    uint8_t Length;
  };
  static const std::array<Sequence, 256> kSequences = [] {
    std::array<Sequence, 256> table{};
    for (int b = 0; b < 256; ++b) {
      const uint32_t u = lt::kCp1252ToUnicode[b];
      Sequence& q = table[size_t(b)];
      if (u < 0x80) {
        q = {{static_cast<char>(u)}, 1};
      } else if (u < 0x800) {
        q = {{static_cast<char>(0xC0 | (u >> 6)), static_cast<char>(0x80 | (u & 0x3F))}, 2};
      } else {
        q = {{static_cast<char>(0xE0 | (u >> 12)), static_cast<char>(0x80 | ((u >> 6) & 0x3F)),
              static_cast<char>(0x80 | (u & 0x3F))},
             3};
      }
    }
    return table;
  }();
  // Eight bytes at a time: a word with no byte of 0x80 or over is plain
  // ASCII, which UTF-8 holds as it stands. Most text is such runs.
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  const char* in = S.data();
  const size_t size = S.size();
  // Converts into o, room for three bytes each and eight more; the bytes
  // written.
  const auto convert = [&](char* o) {
    size_t n = 0, i = 0;
    while (i < size) {
      if (i + 8 <= size) {
        uint64_t w;
        std::memcpy(&w, in + i, 8);
        const uint64_t high = w & kHigh;
        std::memcpy(o + n, &w, 8);
        if (high == 0) {
          i += 8;
          n += 8;
          continue;
        }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // The plain bytes ahead of the first high one are in place already
        // (the rest of the word is written over): past them at once. There
        // is room, as eight bytes in are at least eight bytes out.
        const size_t plain = size_t(__builtin_ctzll(high)) / 8;
        i += plain;
        n += plain;
#endif
      }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      else if (size >= 8) {
        // Fewer than eight bytes left: they are the high end of the word
        // that ends with the text, brought down; plain, they go over at
        // once (o has room for eight bytes more than the text needs).
        uint64_t w;
        std::memcpy(&w, in + size - 8, 8);
        w >>= 8 * (8 - (size - i));
        if ((w & kHigh) == 0) {
          std::memcpy(o + n, &w, 8);
          return n + (size - i);
        }
      }
#endif
      const Sequence& q = kSequences[U8(in[i++])];
      o[n] = q.Bytes[0];
      if (q.Length > 1) o[n + 1] = q.Bytes[1];
      if (q.Length > 2) o[n + 2] = q.Bytes[2];
      n += q.Length;
    }
    return n;
  };
  // A short text (a field's value, mostly) converts into room on the
  // stack and is copied out once: no pass to count its high bytes first,
  // no string zeroed and cut.
  constexpr size_t kShortText = 64;
  if (size <= kShortText) {
    char room[3 * kShortText + 8];
    return std::string(room, convert(room));
  }
  // A byte of 0x80 or over takes two or three bytes: room for three each.
  size_t high = 0, i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t w;
    std::memcpy(&w, in + i, 8);
    high += (((w & kHigh) >> 7) * 0x0101010101010101ull) >> 56;
  }
  for (; i < size; ++i) high += U8(in[i]) >> 7;
  if (high == 0) return std::string(S);
  std::string out(size + 2 * high + 8, '\0');
  out.resize(convert(out.data()));
  return out;
}

bool Utf8ToCp1252(std::string_view S, std::string& Out) {
  Out.clear();
  Out.reserve(S.size());
  size_t i = 0;
  while (i < S.size()) {
    const uint8_t b0 = U8(S[i]);
    uint32_t u;
    size_t len;
    if (b0 < 0x80) {
      u = b0;
      len = 1;
    } else if ((b0 & 0xE0) == 0xC0) {
      u = b0 & 0x1F;
      len = 2;
    } else if ((b0 & 0xF0) == 0xE0) {
      u = b0 & 0x0F;
      len = 3;
    } else {
      return false;  // 4-byte sequences are outside the code page anyway
    }
    if (i + len > S.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      const uint8_t b = U8(S[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      u = (u << 6) | (b & 0x3F);
    }
    // Refuse overlong forms.
    if ((len == 2 && u < 0x80) || (len == 3 && u < 0x800)) return false;
    i += len;
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
      Out.push_back(static_cast<char>(u));
      continue;
    }
    int found = -1;
    for (unsigned c = 0x80; c < 0xA0; ++c) {
      if (lt::kCp1252ToUnicode[c] == u) {
        found = static_cast<int>(c);
        break;
      }
    }
    if (found < 0) return false;
    Out.push_back(static_cast<char>(found));
  }
  return true;
}

// ---- TKDBLocaleStringList -------------------------------------------------------

void TKDBLocaleStringList::SetSorted(bool Value) {
  if (Value && !FSorted) {
    FSorted = true;
    Sort();
  } else {
    FSorted = Value;
  }
}

size_t TKDBLocaleStringList::Add(const std::string& S, intptr_t Object) {
  if (!FSorted) {
    FItems.push_back({S, Object});
    return FItems.size() - 1;
  }
  size_t index;
  if (Find(S, index)) return index;
  FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(index), Item{S, Object});
  return index;
}

void TKDBLocaleStringList::Delete(size_t Index) {
  if (Index < FItems.size()) FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(Index));
}

long TKDBLocaleStringList::IndexOf(const std::string& S) const {
  if (FSorted) {
    size_t index;
    return Find(S, index) ? static_cast<long>(index) : -1;
  }
  for (size_t i = 0; i < FItems.size(); ++i)
    if (LocaleCompareStr(FLocaleID, FItems[i].Text, S, true) == 0) return static_cast<long>(i);
  return -1;
}

void TKDBLocaleStringList::Sort() {
  const int32_t id = FLocaleID;
  std::stable_sort(FItems.begin(), FItems.end(), [id](const Item& a, const Item& b) {
    return LocaleCompareStr(id, a.Text, b.Text, true) < 0;
  });
}

template <class Compare>
bool TKDBLocaleStringList::Search(size_t Low, const Compare& Cmp, size_t& Index) const {
  // Lower-bound binary search: on exit Low is the first item not below S.
  bool found = false;
  size_t high = FItems.size();
  while (Low < high) {
    const size_t mid = Low + (high - Low) / 2;
    const int c = Cmp(FItems[mid].Text);
    if (c < 0) {
      Low = mid + 1;
    } else {
      if (c == 0) found = true;
      high = mid;
    }
  }
  Index = Low;
  return found;
}

bool TKDBLocaleStringList::Find(const std::string& S, size_t& Index) const {
  return Search(
      0, [&](const std::string& item) { return LocaleCompareStr(FLocaleID, item, S, true); },
      Index);
}

bool TKDBLocaleStringList::FindPartial(const std::string& S, size_t& Index,
                                       size_t PartialLength) const {
  return Search(
      std::min(Index, FItems.size()),
      [&](const std::string& item) {
        return LocaleCompareStr(FLocaleID, item, S, true, PartialLength);
      },
      Index);
}

bool TKDBLocaleStringList::FindUsingPartials(const std::string& S, size_t& Index) const {
  return Search(
      0,
      [&](const std::string& item) {
        if (!item.empty() && item.back() == '*') {
          const size_t prefix = item.size() - 1;
          if (prefix == 0) return 0;  // "*" alone matches every text
          return LocaleCompareStr(FLocaleID, item.c_str(), S.c_str(), true, prefix);
        }
        return LocaleCompareStr(FLocaleID, item, S, true);
      },
      Index);
}

bool LocaleStringListsEqual(int32_t LocaleID, const TKDBLocaleStringList& A,
                            const TKDBLocaleStringList& B) {
  if (A.Count() != B.Count()) return false;
  for (size_t i = 0; i < A.Count(); ++i)
    if (LocaleCompareStr(LocaleID, A.Strings(i), B.Strings(i), true) != 0) return false;
  return true;
}

}  // namespace kdb
