#pragma once
// Locales of the engine: locale ids, comparison and case mapping of 8-bit
// text in the engine's code page (CP1252), the sorted string list that
// compares under a locale, and the conversion between the code page and
// UTF-8 for the few places that meet the outside world.
//
// Every comparison here runs on frozen tables compiled into the engine
// (kdb_locale_tables.cpp), never on a system collation: the order of keys
// stored in index files must not change when a library is updated, and
// index keys and expressions must compare alike.
//
// Locale id 0 is the engine's own "ANSI Standard" order: plain byte order.
// Every other id compares by "string sort" (punctuation sorts as ordinary
// characters) with accents ignored; see the rules beside the tables.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kdb {

// ---- Locale ids -------------------------------------------------------------
// A locale id is a 32-bit operating-system locale identifier: bits 0-15 the
// language id (bits 0-9 the primary language, 10-15 the sub-language), bits
// 16-19 the sort id.

constexpr int32_t MakeLocaleID(uint32_t LanguageID, uint32_t SortID) {
  return static_cast<int32_t>((SortID << 16) | (LanguageID & 0xFFFFu));
}
constexpr int32_t MakeLanguageID(uint32_t Primary, uint32_t Sub) {
  return static_cast<int32_t>(((Sub << 10) & 0x3FFFFu) | (Primary & 0xFFu));
}
constexpr int PrimaryLanguageOf(int32_t ID) { return ID & 0x3FF; }
constexpr int SubLanguageOf(int32_t ID) { return (ID >> 10) & 0x3F; }

inline constexpr int32_t kAnsiStandardLocale = 0;
inline constexpr int32_t kLocaleEnglishUSA = 1033;
inline constexpr int32_t kLocaleSpanishTraditional = 1034;
inline constexpr int32_t kLocaleSpanishModern = 3082;
inline constexpr int32_t kLocaleSpanishMexico = 2058;
inline constexpr int32_t kLocaleSpanishPuertoRico = 20490;

// What the "operating system" tells about one installed locale: its name,
// three-letter abbreviation and default format settings. The engine ships a
// fixed list (InstalledLocales) instead of asking the system, so that the
// set of locales a table can name is the same on every workstation.
struct TKDBInstalledLocale {
  int32_t ID;
  const char* Name;        // CP1252, e.g. "English (USA)"
  const char* ShortName;   // e.g. "ENU"
  // Default format settings of the locale (user overrides never apply).
  const char* CurrencyString;
  int CurrencyFormat;      // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  int NegCurrFormat;       // the system's negative currency format number
  char ThousandSeparator;
  char DecimalSeparator;
  int CurrencyDecimals;
  char DateSeparator;
  const char* ShortDateFormat;
  const char* LongDateFormat;
  char TimeSeparator;
  const char* TimeAMString;
  const char* TimePMString;
  bool LeadingZeroHours;   // hours written "hh" rather than "h"
  bool TwentyFourHours;    // no AM/PM suffix
  std::array<const char*, 12> ShortMonthNames;  // January first
  std::array<const char*, 12> LongMonthNames;
  std::array<const char*, 7> ShortDayNames;     // Sunday first
  std::array<const char*, 7> LongDayNames;
};

// The installed locales, not counting "ANSI Standard" (id 0), in no
// particular order.
std::span<const TKDBInstalledLocale> InstalledLocales();
// The entry of an installed locale, or nullptr.
const TKDBInstalledLocale* FindInstalledLocale(int32_t ID);
// True when the locale is in the installed list (id 0 is not: it is the
// engine's own order, not a system locale).
bool IsLocaleInstalled(int32_t ID);

// ---- Comparison and case mapping -------------------------------------------
// Results are -1, 0 or 1.

// Compares two zero-terminated texts under a locale. Length 0 compares the
// whole texts; otherwise only the first min(length of each text, Length)
// characters of each. Under a locale accents are ignored and, unless
// CaseInsensitive, case decides only between texts that are otherwise equal
// (lower case first). Without a locale: plain unsigned byte order, after
// upper-casing both when CaseInsensitive.
int LocaleCompareStr(int32_t LocaleID, const char* S1, const char* S2,
                     bool CaseInsensitive, size_t Length = 0);
// A key of a text (up to its first zero) under a locale: two texts compare
// equal with LocaleCompareStr (whole texts, case counting) exactly when
// their keys are equal, so that texts can be looked up in a hash set.
std::string LocaleEqualityKey(int32_t LocaleID, std::string_view S);
// The same key written over key (whose room is reused: no allocation a text).
void LocaleEqualityKeyTo(int32_t LocaleID, std::string_view S, std::string& key);
inline int LocaleCompareStr(int32_t LocaleID, const std::string& S1,
                            const std::string& S2, bool CaseInsensitive,
                            size_t Length = 0) {
  return LocaleCompareStr(LocaleID, S1.c_str(), S2.c_str(), CaseInsensitive,
                          Length);
}

// Order of two single characters: under a locale by the locale's order with
// accents ignored but case significant; without a locale by byte value.
int CompareCharsInLocale(int32_t LocaleID, char C1, char C2);

// Case mapping in place of a zero-terminated text or a string. The engine's
// code page has one casing for every supported locale, so the locale only
// chooses between "linguistic" and "default" casing, which agree here.
void LocaleUpperCase(int32_t LocaleID, char* S);
void LocaleLowerCase(int32_t LocaleID, char* S);
void LocaleUpperCase(int32_t LocaleID, std::string& S);
void LocaleLowerCase(int32_t LocaleID, std::string& S);

// The default casing of one character / a copy of a text.
char UpperChar(char C);
char LowerChar(char C);
std::string UpperCaseText(std::string_view S);
std::string LowerCaseText(std::string_view S);

// Compares Count bytes as unsigned values; the first difference decides.
// A missing (null) left buffer compares greater (a missing right one less).
// Descending negates a non-zero result.
int CompareBytes(const void* A, const void* B, uint16_t Count, bool Descending);

// Case-insensitive comparison of table, field, index, database and file
// names and extensions. Two names compare equal exactly when they are equal
// after upper-casing; otherwise they order alphabetically (accents count).
int CompareNamesNoCase(std::string_view A, std::string_view B);

// The 256 characters in the locale's order: entries 0-31 are the control
// characters 0-31 in code order; entry 32 + k is the character of code
// 32..255 that sorts k-th (case counts, accents only break ties). So entry
// 0 is the lowest and entry 255 the highest character. Id 0 gives the
// identity map.
std::array<uint8_t, 256> BuildLocaleCharMap(int32_t LocaleID);

// ---- Code page conversion -----------------------------------------------------
// Every CP1252 byte has a Unicode character (the five bytes the code page
// leaves undefined map to the C1 controls of the same number), so text
// converts to UTF-8 and back without loss.
std::string Cp1252ToUtf8(std::string_view S);
// False (Out unspecified) when S is not valid UTF-8 or holds a character
// that the code page cannot hold.
bool Utf8ToCp1252(std::string_view S, std::string& Out);

// ---- Sorted string list under a locale ----------------------------------------
// A list of strings, each with a value (an occurrence count, an id, or a
// pointer the caller casts), kept sorted case-insensitively under its
// locale. Created sorted with duplicates ignored: adding a string that is
// already present returns the index of the existing entry.
class TKDBLocaleStringList {
 public:
  explicit TKDBLocaleStringList(int32_t LocaleID = 0) : FLocaleID(LocaleID) {}
  virtual ~TKDBLocaleStringList() = default;
  TKDBLocaleStringList(const TKDBLocaleStringList&) = default;
  TKDBLocaleStringList& operator=(const TKDBLocaleStringList&) = default;

  int32_t LocaleID() const { return FLocaleID; }
  // Changes later comparisons only; the list is not re-sorted.
  void SetLocaleID(int32_t ID) { FLocaleID = ID; }

  // While Sorted, Add inserts at the sorted place and ignores duplicates;
  // unsorted, Add appends. Turning Sorted on sorts the list.
  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);

  size_t Count() const { return FItems.size(); }
  bool Empty() const { return FItems.empty(); }
  const std::string& Strings(size_t Index) const { return FItems.at(Index).Text; }
  intptr_t Objects(size_t Index) const { return FItems.at(Index).Object; }
  void SetObject(size_t Index, intptr_t Object) { FItems.at(Index).Object = Object; }

  // Returns the index of the (new or existing) entry.
  size_t Add(const std::string& S, intptr_t Object = 0);
  void Delete(size_t Index);
  void Clear() { FItems.clear(); }
  void Reserve(size_t Capacity) { FItems.reserve(Capacity); }
  // Index of the entry equal to S (case-insensitively), or -1.
  long IndexOf(const std::string& S) const;

  // Orders the items with LocaleCompareStr (case-insensitive, whole texts).
  void Sort();
  // Binary search; when found Index is the first occurrence, otherwise the
  // position where S would be inserted.
  bool Find(const std::string& S, size_t& Index) const;
  // The same search over the items from Index (entry) to the end,
  // comparing only the first PartialLength characters.
  bool FindPartial(const std::string& S, size_t& Index, size_t PartialLength) const;
  // The same search, except that an item ending in "*" compares on its
  // characters before the "*" only (THE* matches THE and THESE).
  bool FindUsingPartials(const std::string& S, size_t& Index) const;

 private:
  struct Item {
    std::string Text;
    intptr_t Object;
  };
  template <class Compare>
  bool Search(size_t Low, const Compare& Cmp, size_t& Index) const;

  int32_t FLocaleID;            // locale of every comparison
  bool FSorted = true;          // kept in order, duplicates ignored
  std::vector<Item> FItems;     // the entries
};

// True when both lists have the same count and the items at each index
// compare equal case-insensitively under the locale.
bool LocaleStringListsEqual(int32_t LocaleID, const TKDBLocaleStringList& A,
                            const TKDBLocaleStringList& B);

}  // namespace kdb
