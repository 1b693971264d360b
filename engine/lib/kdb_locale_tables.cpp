// Frozen character tables of the engine's code page, CP1252.
//
// These tables decide the order of string keys stored in index files of
// tables that carry a locale. They are compiled into the engine and must
// never change in a way that reorders existing keys: a change here means
// every such index has to be rebuilt.
//
// Collation rules (all locales except 0, which is plain byte order):
//
//  * Every byte is one collation element with three weights:
//      primary   - what the character is: a letter (its base letter),
//                  a digit, a symbol or a control character;
//      secondary - its accent (acute, grave, circumflex, diaeresis, ...);
//      tertiary  - its case: 0 lower case or caseless, 1 upper case.
//  * Comparison ("string sort, non-spacing marks ignored"): the primary
//    weights of the two texts decide first, position by position, a text
//    that is a prefix of the other sorting first; only when every primary
//    weight is equal, and the comparison is case-sensitive, the tertiary
//    weights decide the same way (so "a" < "A" < "b"). Secondary weights
//    are never compared: "e" equals "é", "u" equals "ü". They only order
//    equal characters inside the character map.
//  * Primary groups, lowest first:
//      1. control characters 0-31, then 127 and the five bytes the code
//         page leaves undefined (81, 8D, 8F, 90, 9D hex), in code order;
//      2. symbols and punctuation, in code order (string sort: they are
//         ordinary characters, never ignored); the no-break space (A0)
//         counts as a blank;
//      3. digits 0-9; the superscripts ¹ ² ³ count as their digits;
//      4. letters a b c d e f g h i j k l m n o p q r s t u v w x y z, with
//         the ligatures æ, œ and ß and the hooked ƒ as letters of their
//         own right after a, o, s and f, then þ and µ after z. Accented
//         letters take the primary weight of their base letter: à á â ã
//         ä å are "a", ç is "c", ð is "d", è é ê ë are "e", ì í î ï are
//         "i", ñ is "n", ò ó ô õ ö ø are "o", š is "s", ù ú û ü are "u",
//         ý ÿ are "y", ž is "z"; capitals likewise. A character without
//         the other case in the code page never shares a primary weight
//         with a cased letter (so ß, µ and ƒ are letters of their own and
//         the ordinal marks ª º are symbols): otherwise comparing
//         upper-cased copies could disagree with a case-insensitive
//         comparison of the originals.
//  * Spanish locales (primary language 10, every sort): ñ and Ñ are a
//    letter of their own between n and o. The traditional sort's ch and ll
//    are NOT treated as letters: one byte is always one element, so that
//    every text beginning with a prefix sorts between the prefix followed
//    by the lowest and by the highest character. Index ranges on a prefix
//    and LIKE 'prefix%' therefore select the same rows in every locale.
//  * Case mapping is the same for every locale: the 26 ASCII letters, the
//    accented letters C0-DE <-> E0-FE (except × and ÷), Š š, Œ œ, Ž ž and
//    Ÿ ÿ. ß, µ, ª, º and ƒ have no other case in the code page and stay.
//    Upper- and lower-casing never change a primary weight, so comparing
//    upper-cased copies case-sensitively agrees with comparing the
//    originals case-insensitively.

#include "engine/lib/kdb_locale_tables.h"

namespace kdb::locale_tables {
namespace {

enum Kind : uint8_t { kControl, kSymbol, kDigit, kLetter };

enum Accent : uint8_t {
  kNone = 0,
  kAcute,
  kGrave,
  kCircumflex,
  kDiaeresis,
  kTilde,
  kRing,
  kCedilla,
  kStroke,
  kCaron,
  kHook,
  kSuperscript,
  kNoBreak,
};

struct CharInfo {
  Kind kind;
  uint8_t base;    // letters: the lower-case base letter; digits: '0'..'9'
  uint8_t accent;  // Accent
  uint8_t upper;   // 1 for a capital letter
};

constexpr CharInfo Ctl() { return {kControl, 0, kNone, 0}; }
constexpr CharInfo Sym() { return {kSymbol, 0, kNone, 0}; }
constexpr CharInfo Lo(uint8_t base, uint8_t accent = kNone) { return {kLetter, base, accent, 0}; }
constexpr CharInfo Up(uint8_t base, uint8_t accent = kNone) { return {kLetter, base, accent, 1}; }
constexpr CharInfo Dig(uint8_t digit, uint8_t accent = kNone) { return {kDigit, digit, accent, 0}; }

// Bases of the letters beyond a..z, named by their lower-case byte.
constexpr uint8_t kAE = 0xE6;     // æ
constexpr uint8_t kOE = 0x9C;     // œ
constexpr uint8_t kSharpS = 0xDF; // ß
constexpr uint8_t kThorn = 0xFE;  // þ
constexpr uint8_t kMicro = 0xB5;  // µ
constexpr uint8_t kHookF = 0x83;  // ƒ

// Bytes 80-FF, one row per byte.
constexpr CharInfo kHighHalf[128] = {
    Sym(),                 // 80 €
    Ctl(),                 // 81 (undefined)
    Sym(),                 // 82 ‚
    Lo(kHookF),            // 83 ƒ
    Sym(),                 // 84 „
    Sym(),                 // 85 …
    Sym(),                 // 86 †
    Sym(),                 // 87 ‡
    Sym(),                 // 88 ˆ
    Sym(),                 // 89 ‰
    Up('s', kCaron),       // 8A Š
    Sym(),                 // 8B ‹
    Up(kOE),               // 8C Œ
    Ctl(),                 // 8D (undefined)
    Up('z', kCaron),       // 8E Ž
    Ctl(),                 // 8F (undefined)
    Ctl(),                 // 90 (undefined)
    Sym(),                 // 91 ‘
    Sym(),                 // 92 ’
    Sym(),                 // 93 “
    Sym(),                 // 94 ”
    Sym(),                 // 95 •
    Sym(),                 // 96 –
    Sym(),                 // 97 —
    Sym(),                 // 98 ˜
    Sym(),                 // 99 ™
    Lo('s', kCaron),       // 9A š
    Sym(),                 // 9B ›
    Lo(kOE),               // 9C œ
    Ctl(),                 // 9D (undefined)
    Lo('z', kCaron),       // 9E ž
    Up('y', kDiaeresis),   // 9F Ÿ
    Sym(),                 // A0 no-break space (weighted as the blank below)
    Sym(),                 // A1 ¡
    Sym(),                 // A2 ¢
    Sym(),                 // A3 £
    Sym(),                 // A4 ¤
    Sym(),                 // A5 ¥
    Sym(),                 // A6 ¦
    Sym(),                 // A7 §
    Sym(),                 // A8 ¨
    Sym(),                 // A9 ©
    Sym(),                 // AA ª
    Sym(),                 // AB «
    Sym(),                 // AC ¬
    Sym(),                 // AD soft hyphen
    Sym(),                 // AE ®
    Sym(),                 // AF ¯
    Sym(),                 // B0 °
    Sym(),                 // B1 ±
    Dig('2', kSuperscript),// B2 ²
    Dig('3', kSuperscript),// B3 ³
    Sym(),                 // B4 ´
    Lo(kMicro),            // B5 µ
    Sym(),                 // B6 ¶
    Sym(),                 // B7 ·
    Sym(),                 // B8 ¸
    Dig('1', kSuperscript),// B9 ¹
    Sym(),                 // BA º
    Sym(),                 // BB »
    Sym(),                 // BC ¼
    Sym(),                 // BD ½
    Sym(),                 // BE ¾
    Sym(),                 // BF ¿
    Up('a', kGrave),       // C0 À
    Up('a', kAcute),       // C1 Á
    Up('a', kCircumflex),  // C2 Â
    Up('a', kTilde),       // C3 Ã
    Up('a', kDiaeresis),   // C4 Ä
    Up('a', kRing),        // C5 Å
    Up(kAE),               // C6 Æ
    Up('c', kCedilla),     // C7 Ç
    Up('e', kGrave),       // C8 È
    Up('e', kAcute),       // C9 É
    Up('e', kCircumflex),  // CA Ê
    Up('e', kDiaeresis),   // CB Ë
    Up('i', kGrave),       // CC Ì
    Up('i', kAcute),       // CD Í
    Up('i', kCircumflex),  // CE Î
    Up('i', kDiaeresis),   // CF Ï
    Up('d', kStroke),      // D0 Ð
    Up('n', kTilde),       // D1 Ñ
    Up('o', kGrave),       // D2 Ò
    Up('o', kAcute),       // D3 Ó
    Up('o', kCircumflex),  // D4 Ô
    Up('o', kTilde),       // D5 Õ
    Up('o', kDiaeresis),   // D6 Ö
    Sym(),                 // D7 ×
    Up('o', kStroke),      // D8 Ø
    Up('u', kGrave),       // D9 Ù
    Up('u', kAcute),       // DA Ú
    Up('u', kCircumflex),  // DB Û
    Up('u', kDiaeresis),   // DC Ü
    Up('y', kAcute),       // DD Ý
    Up(kThorn),            // DE Þ
    Lo(kSharpS),           // DF ß
    Lo('a', kGrave),       // E0 à
    Lo('a', kAcute),       // E1 á
    Lo('a', kCircumflex),  // E2 â
    Lo('a', kTilde),       // E3 ã
    Lo('a', kDiaeresis),   // E4 ä
    Lo('a', kRing),        // E5 å
    Lo(kAE),               // E6 æ
    Lo('c', kCedilla),     // E7 ç
    Lo('e', kGrave),       // E8 è
    Lo('e', kAcute),       // E9 é
    Lo('e', kCircumflex),  // EA ê
    Lo('e', kDiaeresis),   // EB ë
    Lo('i', kGrave),       // EC ì
    Lo('i', kAcute),       // ED í
    Lo('i', kCircumflex),  // EE î
    Lo('i', kDiaeresis),   // EF ï
    Lo('d', kStroke),      // F0 ð
    Lo('n', kTilde),       // F1 ñ
    Lo('o', kGrave),       // F2 ò
    Lo('o', kAcute),       // F3 ó
    Lo('o', kCircumflex),  // F4 ô
    Lo('o', kTilde),       // F5 õ
    Lo('o', kDiaeresis),   // F6 ö
    Sym(),                 // F7 ÷
    Lo('o', kStroke),      // F8 ø
    Lo('u', kGrave),       // F9 ù
    Lo('u', kAcute),       // FA ú
    Lo('u', kCircumflex),  // FB û
    Lo('u', kDiaeresis),   // FC ü
    Lo('y', kAcute),       // FD ý
    Lo(kThorn),            // FE þ
    Lo('y', kDiaeresis),   // FF ÿ
};

constexpr CharInfo InfoOf(unsigned c) {
  if (c < 0x20 || c == 0x7F) return Ctl();
  if (c >= 0x80) return kHighHalf[c - 0x80];
  if (c >= '0' && c <= '9') return Dig(static_cast<uint8_t>(c));
  if (c >= 'a' && c <= 'z') return Lo(static_cast<uint8_t>(c));
  if (c >= 'A' && c <= 'Z') return Up(static_cast<uint8_t>(c - 'A' + 'a'));
  return Sym();
}

// Letter order. The Spanish order adds ñ (written here as its byte F1)
// after n.
constexpr uint8_t kGeneralLetters[] = {
    'a', kAE, 'b', 'c', 'd', 'e', 'f', kHookF, 'g', 'h', 'i', 'j', 'k', 'l',
    'm', 'n', 'o', kOE, 'p', 'q', 'r', 's', kSharpS, 't', 'u', 'v', 'w', 'x', 'y',
    'z', kThorn, kMicro};
constexpr uint8_t kSpanishLetters[] = {
    'a', kAE, 'b', 'c', 'd', 'e', 'f', kHookF, 'g', 'h', 'i', 'j', 'k', 'l',
    'm', 'n', 0xF1, 'o', kOE, 'p', 'q', 'r', 's', kSharpS, 't', 'u', 'v', 'w', 'x',
    'y', 'z', kThorn, kMicro};

constexpr uint16_t kControlBase = 0x0001;
constexpr uint16_t kSymbolBase = 0x0100;
constexpr uint16_t kDigitBase = 0x0200;
constexpr uint16_t kLetterBase = 0x0300;

template <std::size_t N>
constexpr uint16_t LetterWeight(const uint8_t (&letters)[N], uint8_t base) {
  for (std::size_t i = 0; i < N; ++i)
    if (letters[i] == base) return static_cast<uint16_t>(kLetterBase + i);
  return 0;  // unreachable for a letter of the table
}

template <std::size_t N>
constexpr Collation MakeCollation(const uint8_t (&letters)[N], bool spanish) {
  Collation col{};
  uint16_t controlRank = 0;
  uint16_t symbolRank = 0;
  for (unsigned c = 0; c < 256; ++c) {
    const CharInfo info = InfoOf(c);
    uint16_t primary = 0;
    uint8_t secondary = info.accent;
    switch (info.kind) {
      case kControl:
        primary = static_cast<uint16_t>(kControlBase + controlRank++);
        break;
      case kSymbol:
        if (c == 0xA0) {
          primary = col.Primary[0x20];
          secondary = kNoBreak;
        } else {
          primary = static_cast<uint16_t>(kSymbolBase + symbolRank++);
        }
        break;
      case kDigit:
        primary = static_cast<uint16_t>(kDigitBase + (info.base - '0'));
        break;
      case kLetter: {
        uint8_t base = info.base;
        if (spanish && base == 'n' && info.accent == kTilde) {
          base = 0xF1;
          secondary = kNone;
        }
        primary = LetterWeight(letters, base);
        break;
      }
    }
    col.Primary[c] = primary;
    col.Secondary[c] = secondary;
    col.Tertiary[c] = info.upper;
  }
  return col;
}

constexpr std::array<uint8_t, 256> MakeUpper() {
  std::array<uint8_t, 256> t{};
  for (unsigned c = 0; c < 256; ++c) t[c] = static_cast<uint8_t>(c);
  for (unsigned c = 'a'; c <= 'z'; ++c) t[c] = static_cast<uint8_t>(c - 32);
  for (unsigned c = 0xE0; c <= 0xFE; ++c)
    if (c != 0xF7) t[c] = static_cast<uint8_t>(c - 32);
  t[0x9A] = 0x8A;  // š Š
  t[0x9C] = 0x8C;  // œ Œ
  t[0x9E] = 0x8E;  // ž Ž
  t[0xFF] = 0x9F;  // ÿ Ÿ
  return t;
}

constexpr std::array<uint8_t, 256> MakeLower() {
  std::array<uint8_t, 256> t{};
  for (unsigned c = 0; c < 256; ++c) t[c] = static_cast<uint8_t>(c);
  for (unsigned c = 'A'; c <= 'Z'; ++c) t[c] = static_cast<uint8_t>(c + 32);
  for (unsigned c = 0xC0; c <= 0xDE; ++c)
    if (c != 0xD7) t[c] = static_cast<uint8_t>(c + 32);
  t[0x8A] = 0x9A;
  t[0x8C] = 0x9C;
  t[0x8E] = 0x9E;
  t[0x9F] = 0xFF;
  return t;
}

constexpr std::array<uint16_t, 256> MakeCp1252ToUnicode() {
  constexpr uint16_t high[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::array<uint16_t, 256> t{};
  for (unsigned c = 0; c < 256; ++c) t[c] = static_cast<uint16_t>(c);
  for (unsigned c = 0; c < 32; ++c) t[0x80 + c] = high[c];
  return t;
}

// Compile-time checks of the rules stated above.
constexpr bool CaseKeepsPrimary(const Collation& col, const std::array<uint8_t, 256>& up,
                                const std::array<uint8_t, 256>& lo) {
  for (unsigned c = 0; c < 256; ++c)
    if (col.Primary[up[c]] != col.Primary[c] || col.Primary[lo[c]] != col.Primary[c])
      return false;
  return true;
}

constexpr bool EveryByteWeighted(const Collation& col) {
  for (unsigned c = 0; c < 256; ++c)
    if (col.Primary[c] == 0) return false;
  return true;
}

}  // namespace

constexpr Collation kGeneralCollationValue = MakeCollation(kGeneralLetters, false);
constexpr Collation kSpanishCollationValue = MakeCollation(kSpanishLetters, true);
constexpr std::array<uint8_t, 256> kUpperCaseValue = MakeUpper();
constexpr std::array<uint8_t, 256> kLowerCaseValue = MakeLower();

static_assert(EveryByteWeighted(kGeneralCollationValue));
static_assert(EveryByteWeighted(kSpanishCollationValue));
static_assert(CaseKeepsPrimary(kGeneralCollationValue, kUpperCaseValue, kLowerCaseValue));
static_assert(CaseKeepsPrimary(kSpanishCollationValue, kUpperCaseValue, kLowerCaseValue));
static_assert(kGeneralCollationValue.Primary[0xF1] == kGeneralCollationValue.Primary['n']);
static_assert(kSpanishCollationValue.Primary[0xF1] > kSpanishCollationValue.Primary['n']);
static_assert(kSpanishCollationValue.Primary[0xF1] < kSpanishCollationValue.Primary['o']);
static_assert(kGeneralCollationValue.Primary[0xA0] == kGeneralCollationValue.Primary[' ']);

const Collation kGeneralCollation = kGeneralCollationValue;
const Collation kSpanishCollation = kSpanishCollationValue;
const std::array<uint8_t, 256> kUpperCase = kUpperCaseValue;
const std::array<uint8_t, 256> kLowerCase = kLowerCaseValue;
const std::array<uint16_t, 256> kCp1252ToUnicode = MakeCp1252ToUnicode();

}  // namespace kdb::locale_tables
