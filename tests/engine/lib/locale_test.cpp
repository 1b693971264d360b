// Locale comparison, case mapping, character maps, code page conversion and
// the locale string list. Texts are CP1252 bytes written as escapes:
// \xE1 á, \xE9 é, \xED í, \xF3 ó, \xFA ú, \xFC ü, \xF1 ñ and \xC1 Á, \xC9 É,
// \xCD Í, \xD3 Ó, \xDA Ú, \xDC Ü, \xD1 Ñ.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_strings.h"

namespace kdb {
namespace {

const int32_t kLocales[] = {kLocaleEnglishUSA, kLocaleSpanishTraditional, kLocaleSpanishModern,
                            kLocaleSpanishMexico, kLocaleSpanishPuertoRico};

struct AccentPair {
  const char* plain;
  const char* accented;
  const char* upperAccented;
};
const AccentPair kAccents[] = {
    {"a", "\xE1", "\xC1"}, {"e", "\xE9", "\xC9"}, {"i", "\xED", "\xCD"},
    {"o", "\xF3", "\xD3"}, {"u", "\xFA", "\xDA"}, {"u", "\xFC", "\xDC"},
};

TEST(LocaleCompare, AccentsAreIgnoredButCaseIsNotInEveryLocale) {
  for (int32_t id : kLocales) {
    SCOPED_TRACE(id);
    for (const auto& a : kAccents) {
      SCOPED_TRACE(a.accented);
      EXPECT_EQ(LocaleCompareStr(id, a.plain, a.accented, false), 0);
      EXPECT_EQ(LocaleCompareStr(id, a.plain, a.upperAccented, true), 0);
      // Case-sensitive: lower case sorts before its capital, accent or not.
      EXPECT_EQ(LocaleCompareStr(id, a.accented, a.upperAccented, false), -1);
      EXPECT_EQ(LocaleCompareStr(id, a.upperAccented, a.plain, false), 1);
      EXPECT_EQ(CompareCharsInLocale(id, a.plain[0], a.accented[0]), 0);
      EXPECT_NE(CompareCharsInLocale(id, a.plain[0], a.upperAccented[0]), 0);
    }
  }
}

TEST(LocaleCompare, CaseDecidesOnlyAfterTheLetters) {
  // "Ab" against "aC": the letters differ at b/c, so case does not matter.
  EXPECT_EQ(LocaleCompareStr(kLocaleEnglishUSA, "Ab", "aC", false), -1);
  EXPECT_EQ(LocaleCompareStr(kLocaleEnglishUSA, "ab", "Ab", false), -1);
  EXPECT_EQ(LocaleCompareStr(kLocaleEnglishUSA, "ab", "Ab", true), 0);
  EXPECT_EQ(LocaleCompareStr(kLocaleEnglishUSA, "abc", "ab", true), 1);
}

TEST(LocaleCompare, EnyeIsALetterAfterNInSpanishOnly) {
  // English: ñ is n with a tilde, equal when accents are ignored.
  EXPECT_EQ(LocaleCompareStr(kLocaleEnglishUSA, "pe\xF1" "a", "pena", false), 0);
  EXPECT_EQ(LocaleCompareStr(kLocaleEnglishUSA, "pe\xF1" "a", "peoa", false), -1);
  for (int32_t id : {kLocaleSpanishTraditional, kLocaleSpanishModern, kLocaleSpanishMexico}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(LocaleCompareStr(id, "pena", "pe\xF1" "a", false), -1);
    EXPECT_EQ(LocaleCompareStr(id, "pe\xF1" "a", "peoa", false), -1);
    EXPECT_EQ(LocaleCompareStr(id, "pe\xF1" "a", "penz", false), 1);
    EXPECT_EQ(LocaleCompareStr(id, "PE\xD1" "A", "pe\xF1" "a", true), 0);
    EXPECT_EQ(LocaleCompareStr(id, "pe\xF1" "a", "PE\xD1" "A", false), -1);
    EXPECT_NE(CompareCharsInLocale(id, 'n', '\xF1'), 0);
  }
}

TEST(LocaleCompare, SpanishWordsSortInDictionaryOrder) {
  std::vector<std::string> words = {"\xF1" "u", "nube", "Oca", "\xE1rbol", "zapato", "Arbol",
                                    "ni\xF1" "o", "nino", "ca\xF1\xF3n", "canon", "cantar"};
  std::sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) {
    return LocaleCompareStr(kLocaleSpanishModern, a, b, false) < 0;
  });
  const std::vector<std::string> expected = {"\xE1rbol", "Arbol", "canon", "cantar",
                                             "ca\xF1\xF3n", "nino", "ni\xF1" "o", "nube",
                                             "\xF1" "u", "Oca", "zapato"};
  EXPECT_EQ(words, expected);
}

TEST(LocaleCompare, PunctuationSortsAsCharactersBeforeDigitsAndLetters) {
  // String sort: a hyphen is not ignored.
  EXPECT_NE(LocaleCompareStr(kLocaleEnglishUSA, "co-op", "coop", false), 0);
  EXPECT_EQ(LocaleCompareStr(kLocaleEnglishUSA, "a-", "a1", false), -1);
  EXPECT_EQ(LocaleCompareStr(kLocaleEnglishUSA, "a9", "aa", false), -1);
  EXPECT_EQ(LocaleCompareStr(kLocaleEnglishUSA, "a b", "a\xA0" "b", false), 0);
}

TEST(LocaleCompare, LengthLimitsEachText) {
  EXPECT_EQ(LocaleCompareStr(kLocaleEnglishUSA, "abX", "ABY", true, 2), 0);
  EXPECT_EQ(LocaleCompareStr(kLocaleEnglishUSA, "ab", "abc", true, 3), -1);
  EXPECT_EQ(LocaleCompareStr(kLocaleEnglishUSA, "abc", "abd", false, 2), 0);
}

TEST(LocaleCompare, AnsiStandardIsByteOrder) {
  EXPECT_EQ(LocaleCompareStr(0, "abc", "ABD", true), -1);
  EXPECT_EQ(LocaleCompareStr(0, "abc", "ABC", true), 0);
  EXPECT_EQ(LocaleCompareStr(0, "abX", "ABY", true, 2), 0);
  EXPECT_EQ(LocaleCompareStr(0, "a", "B", false), 1);  // 'a' 97 > 'B' 66
  EXPECT_EQ(LocaleCompareStr(0, "e", "\xE9", false), -1);
  EXPECT_EQ(LocaleCompareStr(0, "\xE9", "\xC9", true), 0);
  EXPECT_EQ(LocaleCompareStr(0, "ab", "abc", false), -1);
  EXPECT_EQ(CompareCharsInLocale(0, 'e', '\xE9'), -1);
}

TEST(LocaleCompare, CaseInsensitiveEqualsComparingUpperCasedCopies) {
  // Case-insensitive index keys are stored upper-cased and compared
  // case-sensitively; both ways must agree for every pair of characters.
  for (int32_t id : {0, 1033, 3082}) {
    for (int a = 1; a < 256; ++a) {
      for (int b = 1; b < 256; ++b) {
        const char sa[2] = {static_cast<char>(a), 0};
        const char sb[2] = {static_cast<char>(b), 0};
        std::string ua = sa, ub = sb;
        LocaleUpperCase(id, ua);
        LocaleUpperCase(id, ub);
        ASSERT_EQ(LocaleCompareStr(id, sa, sb, true) == 0,
                  LocaleCompareStr(id, ua, ub, false) == 0)
            << id << " " << a << " " << b;
      }
    }
  }
}

TEST(CaseMapping, AccentedLettersMapBothWays) {
  struct Case {
    const char* lower;
    const char* upper;
  };
  const Case cases[] = {{"\xE1\xE9\xED\xF3\xFA\xFC\xF1", "\xC1\xC9\xCD\xD3\xDA\xDC\xD1"},
                        {"\x9A\x9C\x9E\xFF", "\x8A\x8C\x8E\x9F"},
                        {"stra\xDF" "e", "STRA\xDF" "E"}};
  for (int32_t id : {0, 1033, 1034, 3082}) {
    for (const auto& c : cases) {
      std::string s = c.lower;
      LocaleUpperCase(id, s);
      EXPECT_EQ(s, c.upper);
      LocaleLowerCase(id, s);
      if (std::string(c.lower).find('\xDF') == std::string::npos) {
        EXPECT_EQ(s, c.lower);
      }
    }
  }
  char buf[] = "Pe\xF1" "a \xB5\xAA\xBA\xD7\xF7";
  LocaleUpperCase(1033, buf);
  EXPECT_STREQ(buf, "PE\xD1" "A \xB5\xAA\xBA\xD7\xF7");  // µ ª º × ÷ have no capital
}

TEST(CharMap, AnsiIsIdentityAndLocalesPutTheLettersLast) {
  const auto ansi = BuildLocaleCharMap(0);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(ansi[i], i);
  for (int32_t id : {1033, 1034, 3082}) {
    const auto map = BuildLocaleCharMap(id);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(map[i], i);
    std::vector<int> seen(256, 0);
    for (int i = 0; i < 256; ++i) seen[map[i]]++;
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; }));
    // The highest entry sorts at or above every character, case-sensitively,
    // so a key filled with it ends every range.
    for (int c = 1; c < 256; ++c)
      EXPECT_LE(CompareCharsInLocale(id, static_cast<char>(c), static_cast<char>(map[255])), 0);
    const auto pos = [&](uint8_t c) { return std::find(map.begin(), map.end(), c) - map.begin(); };
    EXPECT_LT(pos(' '), pos('0'));
    EXPECT_LT(pos('9'), pos('a'));
    EXPECT_LT(pos('a'), pos('A'));
    EXPECT_LT(pos('z'), pos(0xFE));
    if (PrimaryLanguageOf(id) == 10) {
      EXPECT_LT(pos('N'), pos(0xF1));
      EXPECT_LT(pos(0xD1), pos('o'));
    }
  }
}

TEST(CompareBytes, UnsignedFirstDifferenceAndMissingBuffers) {
  const unsigned char a[] = {1, 200, 3};
  const unsigned char b[] = {1, 100, 9};
  EXPECT_EQ(CompareBytes(a, b, 3, false), 1);
  EXPECT_EQ(CompareBytes(a, b, 3, true), -1);
  EXPECT_EQ(CompareBytes(a, b, 1, false), 0);
  EXPECT_EQ(CompareBytes(nullptr, b, 3, false), 1);
  EXPECT_EQ(CompareBytes(a, a, 0, true), 0);
}

TEST(CompareNames, EqualOnlyWhenEqualIgnoringCase) {
  EXPECT_EQ(CompareNamesNoCase("Trans.DAT", "trans.dat"), 0);
  EXPECT_EQ(CompareNamesNoCase("Caf\xC9", "caf\xE9"), 0);
  EXPECT_NE(CompareNamesNoCase("cafe", "caf\xE9"), 0);
  EXPECT_EQ(CompareNamesNoCase("pat", "PriceT"), -1);
  EXPECT_EQ(CompareNamesNoCase("PriceT", "pat"), 1);
  EXPECT_EQ(CompareNamesNoCase("inv", "invl"), -1);
}

TEST(Locales, InstalledListServesTheEngineLocaleList) {
  EXPECT_TRUE(IsLocaleInstalled(1033));
  EXPECT_TRUE(IsLocaleInstalled(3082));
  EXPECT_TRUE(IsLocaleInstalled(1034));
  EXPECT_FALSE(IsLocaleInstalled(0));
  EXPECT_FALSE(IsLocaleInstalled(1031));
  ASSERT_NE(FindInstalledLocale(1033), nullptr);
  EXPECT_STREQ(FindInstalledLocale(1033)->Name, "English (USA)");
  EXPECT_STREQ(FindInstalledLocale(1033)->ShortName, "ENU");
  for (const auto& l : InstalledLocales()) {
    EXPECT_NE(l.Name[0], 0);
    EXPECT_EQ(std::string(l.ShortName).size(), 3u);
  }
  EXPECT_EQ(MakeLanguageID(0x0A, 3), 3082);
  EXPECT_EQ(MakeLocaleID(MakeLanguageID(7, 1), 1), 66567);
  EXPECT_EQ(PrimaryLanguageOf(3082), 10);
  EXPECT_EQ(SubLanguageOf(3082), 3);
}

TEST(CodePage, RoundTripsEveryByteThroughUtf8) {
  std::string all;
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  std::string back;
  ASSERT_TRUE(Utf8ToCp1252(Cp1252ToUtf8(all), back));
  EXPECT_EQ(back, all);
  EXPECT_EQ(Cp1252ToUtf8("\x80\xF1"), "\xE2\x82\xAC\xC3\xB1");  // € ñ
  EXPECT_FALSE(Utf8ToCp1252("\xE4\xB8\xAD", back));             // a CJK character
  EXPECT_FALSE(Utf8ToCp1252("\xC3", back));                     // cut sequence
  EXPECT_FALSE(Utf8ToCp1252("\xC0\xAF", back));                 // overlong "/"
}

TEST(CodePage, ConvertsAccentsAmidAsciiRunsOfEveryLength) {
  // Plain runs go over in words of eight: an accented letter (two bytes) or
  // a euro sign (three) before, inside, across or after such a word must
  // come out as converting byte by byte gives, in a short text (converted
  // on the stack) and a long one alike.
  for (size_t length = 0; length <= 80; ++length) {
    for (size_t at = 0; at <= length; ++at) {
      for (const char high : {'\xF1', '\x80'}) {
        std::string text;
        for (size_t i = 0; i < length; ++i) text.push_back(char('a' + i % 26));
        if (at < length) text[at] = high;
        if (length > 9 && at + 9 < length) text[at + 9] = '\xE9';
        std::string expected;
        for (const char c : text) expected += Cp1252ToUtf8(std::string(1, c));
        EXPECT_EQ(Cp1252ToUtf8(text), expected) << "length " << length << ", at " << at;
      }
    }
  }
}

TEST(LocaleStringList, FindsCaseInsensitivelyAndWithPartials) {
  TKDBLocaleStringList list(kLocaleEnglishUSA);
  list.Add("WHICH");
  list.Add("THE*");
  EXPECT_EQ(list.Add("which"), 1u);  // duplicate ignored
  ASSERT_EQ(list.Count(), 2u);
  size_t index = 99;
  EXPECT_TRUE(list.Find("which", index));
  EXPECT_EQ(index, 1u);
  EXPECT_TRUE(list.FindUsingPartials("THESE", index));
  EXPECT_EQ(index, 0u);
  EXPECT_TRUE(list.FindUsingPartials("THE", index));
  EXPECT_FALSE(list.FindUsingPartials("TH", index));
  EXPECT_FALSE(list.Find("THESE", index));
  EXPECT_EQ(index, 1u);  // insertion point
}

TEST(LocaleStringList, KeepsSortedUnderItsLocaleAndFindsPartials) {
  TKDBLocaleStringList list(kLocaleSpanishModern);
  for (const char* w : {"oso", "\xF1" "u", "nube", "Nada", "abeja"}) list.Add(w, 7);
  std::vector<std::string> got;
  for (size_t i = 0; i < list.Count(); ++i) got.push_back(list.Strings(i));
  EXPECT_EQ(got, (std::vector<std::string>{"abeja", "Nada", "nube", "\xF1" "u", "oso"}));
  EXPECT_EQ(list.Objects(0), 7);
  size_t index = 0;
  EXPECT_TRUE(list.FindPartial("NUx", index, 2));
  EXPECT_EQ(index, 2u);
  index = 3;
  EXPECT_FALSE(list.FindPartial("NUx", index, 2));
  EXPECT_EQ(index, 3u);

  TKDBLocaleStringList same(kLocaleSpanishModern);
  for (const char* w : {"OSO", "\xD1U", "NUBE", "nada", "ABEJA"}) same.Add(w);
  EXPECT_TRUE(LocaleStringListsEqual(kLocaleSpanishModern, list, same));
  same.Delete(0);
  EXPECT_FALSE(LocaleStringListsEqual(kLocaleSpanishModern, list, same));
}

}  // namespace
}  // namespace kdb

namespace kdb {
namespace {

// Every text that LIKE 'prefix%' accepts compares equal to the prefix over
// the prefix's length, and sorts inside the range that the character map
// gives for the prefix, so index ranges and LIKE select the same rows.
TEST(LocaleCompare, PrefixMatchesAgreeWithPrefixComparisonAndMapRanges) {
  const std::string alphabet = "aAeE\xE9\xC9nN\xF1\xD1oO\xDF" "cChHlL-1 ";
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  auto randomText = [&](size_t maxLen) {
    std::string s;
    const size_t len = next() % (maxLen + 1);
    for (size_t i = 0; i < len; ++i) s.push_back(alphabet[next() % alphabet.size()]);
    return s;
  };
  for (int32_t id : {1033, 1034, 3082}) {
    const auto map = BuildLocaleCharMap(id);
    for (int i = 0; i < 3000; ++i) {
      std::string prefix = randomText(3);
      if (prefix.empty()) prefix = "n";  // Length 0 would mean the whole texts
      const std::string text = prefix.size() < 2 ? randomText(5) : prefix + randomText(3);
      const std::string low = prefix;
      const std::string high = prefix + std::string(8, static_cast<char>(map[255]));
      const bool like = LikeMatch(id, text, prefix + "%");
      EXPECT_EQ(like, LocaleCompareStr(id, text, prefix, false, prefix.size()) == 0 &&
                          text.size() >= prefix.size())
          << id << " '" << text << "' '" << prefix << "'";
      if (like && text.size() <= prefix.size() + 8) {
        EXPECT_LE(LocaleCompareStr(id, low, text, false), 0) << text;
        EXPECT_GE(LocaleCompareStr(id, high, text, false), 0) << text;
      }
    }
  }
}

}  // namespace
}  // namespace kdb

namespace kdb {
namespace {

// The equality key stands for the comparison: two texts have the same key
// exactly when they compare equal, in every locale and in byte order.
TEST(LocaleCompare, EqualityKeysAgreeWithTheComparison) {
  const std::vector<std::string> texts = {"", "a", "A", "\xE1", "\xC1", "n", "\xF1", "\xD1", "ab", "aB",
                                          "a\xE9", "ae", "G\xF3mez", "Gomez", "GOMEZ", "g\xF3mez", "a ", " a",
                                          "Mu\xF1oz", "Munoz", "1", "-", "u", "\xFC", "\xFA"};
  std::vector<int32_t> locales(std::begin(kLocales), std::end(kLocales));
  locales.push_back(0);
  for (int32_t locale : locales) {
    for (const auto& a : texts)
      for (const auto& b : texts) {
        SCOPED_TRACE(std::to_string(locale) + ": '" + a + "' and '" + b + "'");
        EXPECT_EQ(LocaleCompareStr(locale, a, b, false) == 0,
                  LocaleEqualityKey(locale, a) == LocaleEqualityKey(locale, b));
      }
  }
}

}  // namespace
}  // namespace kdb
