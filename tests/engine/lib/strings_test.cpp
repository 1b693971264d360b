// Text routines: LIKE and mask matching, quoting, identifiers, SQL words,
// counted and zero-terminated string functions, counters and helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_strings.h"

namespace kdb {
namespace {

// One row of the LIKE table. Locale 0 compares the bytes as they are, and an escape of 0 means
// that the pattern has no escape character.
struct LikeCase {
  int32_t locale;
  const char* text;
  const char* pattern;
  char escape;
  bool match;
};

// A pattern has to use up the whole text: "%b%c" fails on "aXbXcX" because an X is left after the
// last c. A percent sign may stand for nothing, but an underscore needs a character, so "ab%_"
// fails on "ab".
TEST(LikeMatch, PercentUnderscoreEscapeAndTrailingPatterns) {
  // Literals such as "pe\xF1" "a" are split because a hex escape takes in every hex digit that
  // follows, and the a would become part of it. Locale decides what counts as an accent: F1
  // matches a plain n under 1033 but is a letter of its own under 3082.
  const LikeCase cases[] = {
      {0, "abc", "a%", 0, true},
      {0, "abc", "%c", 0, true},
      {0, "abc", "%b%", 0, true},
      {0, "abc", "a_c", 0, true},
      {0, "abc", "%", 0, true},
      {0, "abc", "ab", 0, false},
      {0, "ab", "abc", 0, false},
      {0, "aXbXc", "%b%c", 0, true},
      {0, "aXbXcX", "%b%c", 0, false},
      {0, "50%", "50\\%", '\\', true},
      {0, "500", "50\\%", '\\', false},
      {0, "a_b", "a\\_b", '\\', true},
      {0, "axb", "a\\_b", '\\', false},
      {0, "", "%", 0, true},
      {0, "", "_", 0, false},
      {0, "", "", 0, true},
      {0, "a", "", 0, false},
      {0, "abc", "%%", 0, true},
      {0, "", "%%", 0, true},
      {0, "ab", "ab%%", 0, true},
      {0, "ab", "a%b%%", 0, true},
      {0, "ab", "ab%_", 0, false},
      {0, "ab", "ab\\%", '\\', false},
      {0, "abc", "a%%c", 0, true},
      {0, "abc", "___", 0, true},
      {0, "abc", "____", 0, false},
      {0, "abc", "%bc%", 0, true},
      {0, "mississippi", "%iss%ppi", 0, true},
      {0, "mississippi", "%iss%pi%x", 0, false},
      {0, "abcabd", "%abd", 0, true},
      {0, "abc", "ABC", 0, false},
      {0, "ab", "ab%", 0, true},
      {0, "ab", "ab_", 0, false},
      {0, "abc ", "abc", 0, false},
      // Under a locale accents are ignored but case is not.
      {1033, "caf\xE9", "cafe", 0, true},
      {1033, "cafe", "CAFE", 0, false},
      {1033, "Jos\xE9 P\xE9rez", "jos%", 0, false},
      {1033, "Jos\xE9 P\xE9rez", "Jose%Perez", 0, true},
      {1033, "pe\xF1" "a", "pena", 0, true},
      {3082, "pe\xF1" "a", "pena", 0, false},
      {3082, "pe\xF1" "a", "pe\xF1%", 0, true},
      {3082, "PE\xD1" "A", "pe\xF1" "a", 0, false},
      {0, "caf\xE9", "cafe", 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LikeMatch(c.locale, c.text, c.pattern, c.escape), c.match)
        << c.locale << " '" << c.text << "' LIKE '" << c.pattern << "'";
  }
}

// In file mode only the star is a wildcard and "?" stands for itself, so "a?c" doesn't match
// "abc". In SQL mode "%" and "_" take over and the star becomes an ordinary character.
TEST(WildcardMatch, FileMasksAndSqlMode) {
  struct Case {
    const char* name;
    const char* mask;
    bool sql;
    bool caseSensitive;
    const char* escape;
    bool match;
  };
  // An empty name matches "*" but not "**". In the last row no b ends the text, so a matcher that
  // tried every way of sharing the letters among the stars would run for a very long time.
  const Case cases[] = {
      {"Customer.dat", "*.DAT", false, false, "", true},
      {"Customer.dat", "*.DAT", false, true, "", false},
      {"", "*", false, false, "", true},
      {"", "**", false, false, "", false},
      {"abc", "**", false, false, "", true},
      {"a?c", "a?c", false, false, "", true},
      {"abc", "a?c", false, false, "", false},
      {"abc", "a_c", false, false, "", false},
      {"abc", "a_c", true, false, "", true},
      {"abc", "a%", true, false, "", true},
      {"abc", "a*", true, false, "", false},
      {"a*c", "a\\*c", false, false, "\\", true},
      {"abc", "a\\*c", false, false, "\\", false},
      {"Trans.dat", "t*.d?t", false, false, "", false},
      {"\xC9XITO.dat", "\xE9xito.*", false, false, "", true},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "*a*a*a*a*a*a*a*a*a*a*a*a*b", false, true, "",
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WildcardMatch(c.name, c.mask, c.sql, c.caseSensitive, c.escape), c.match)
        << "'" << c.name << "' ~ '" << c.mask << "'";
  }
}

// Quotes are doubled, and control characters leave the quoted part to be joined on as # and their
// code. When the text starts with one, an empty literal goes first, so "\tx" becomes ''+#9+'x' and
// the expression still begins with a string.
TEST(Quoting, QuoteSqlStringBuildsLiterals) {
  const std::pair<std::string, std::string> cases[] = {
      {"O'Brien", "'O''Brien'"},
      {"a\r\nb", "'a'+#13+#10+'b'"},
      {"\tx", "''+#9+'x'"},
      {"", "''"},
      {"x\t", "'x'+#9"},
      {"'", "''''"},
      {"\t'", "''+#9+''''"},
  };
  for (const auto& [text, literal] : cases) EXPECT_EQ(QuoteSQLString(text), literal) << literal;
}

TEST(Quoting, UnquoteUndoublesOnlyTheChosenQuotes) {
  EXPECT_EQ(UnquoteString('"', "a\"\"b"), "a\"b");
  EXPECT_EQ(UnquoteString('"', "a''b"), "a''b");
  // Four quotes are two pairs and give two quotes. The result isn't scanned again, or only one
  // would be left.
  EXPECT_EQ(UnquoteString('"', "\"\"\"\""), "\"\"");
  EXPECT_EQ(UnquoteString('\'', "it''s \"\""), "it's \"\"");
  // With a quote character that is neither kind, doubled single and double quotes are both
  // reduced.
  EXPECT_EQ(UnquoteString('`', "a''b\"\"c"), "a'b\"c");
  EXPECT_EQ(UnquoteString('\'', "'x'"), "'x'");  // enclosing quotes stay
  EXPECT_EQ(UnquoteString('\'', "'''"), "''");    // scanned from the end
  // A quoted literal round trip: strip the enclosing quotes, then undouble.
  for (std::string s : {"O'Brien", "''", "plain", "a'b'c''"}) {
    // UnquoteString leaves the enclosing quotes alone, so they are cut off first. The text of two
    // quotes is quoted as six, cut to four and reduced to two again.
    const std::string q = QuoteSQLString(s);
    EXPECT_EQ(UnquoteString('\'', q.substr(1, q.size() - 2)), s);
  }
}

TEST(Identifiers, CharacterClasses) {
  // The counter is an int because a char couldn't reach 256 and, where it is signed, would be
  // negative above 127, which would spoil the range tests below.
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
                       (c >= 128 && c <= 254);
    EXPECT_EQ(IsIdentifierStartChar(ch), start) << c;
    EXPECT_EQ(IsIdentifierChar(ch), start || (c >= '0' && c <= '9')) << c;
    EXPECT_EQ(IsIdentifierSymbolChar(ch), c == '!' || c == '$' || c == '@') << c;
    // In ASCII these are * + , - . / then : ; < = > and finally the backslash and the backtick.
    // Quotes and parentheses are not among them.
    const bool space = (c >= 42 && c <= 47) || (c >= 58 && c <= 62) || c == 92 || c == 96;
    EXPECT_EQ(IsSpacePunctuation(ch), space) << c;
  }
  // The last code, 255, is left out although the others from 128 up may start an identifier.
  EXPECT_FALSE(IsIdentifierStartChar('\xFF'));
  EXPECT_TRUE(IsIdentifierStartChar('\xF1'));
}

TEST(CharSets, StringAndStoredBytesRoundTrip) {
  // A appears twice but counts once, so the set holds five characters. The text form lists them in
  // ascending order of their codes. The literal is split so that the A isn't read as part of the
  // hex escape.
  const TKDBCharSet set = StringToCharSet("zA\x01\xFF" "AZ");
  EXPECT_TRUE(set.test('z'));
  EXPECT_FALSE(set.test('y'));
  EXPECT_EQ(set.count(), 5u);
  EXPECT_EQ(CharSetToString(set), "\x01" "AZz\xFF");
  EXPECT_EQ(StringToCharSet(CharSetToString(set)), set);
  // Character 0 is dropped from the text form, so only sets without it survive the round trip
  // through text.
  TKDBCharSet zero;
  zero.set(0);
  EXPECT_EQ(CharSetToString(zero), "");

  // Character c is bit c modulo 8 of byte c / 8. For example, "z" is 122, which is bit 2 of byte
  // 15.
  const auto bytes = CharSetToBytes(set);
  EXPECT_EQ(bytes[8], 0x02);   // 'A' 65: bit 1 of byte 8
  EXPECT_EQ(bytes[11], 0x04);  // 'Z' 90: bit 2 of byte 11
  EXPECT_EQ(bytes[0], 0x02);  // character 1 is bit 1 of byte 0
  EXPECT_EQ(bytes[31], 0x80);  // character 255 is bit 7 of byte 31
  EXPECT_EQ(CharSetFromBytes(bytes.data()), set);
}

TEST(SqlWords, PlanWordsAndColumnTypes) {
  EXPECT_EQ(OptimizeLevelToStr(1), "PARTIALLY-OPTIMIZED");
  EXPECT_EQ(JoinTypeToStr(2), "LEFT OUTER JOIN");
  EXPECT_EQ(MergeTypeToStr(4), "INTERSECT ALL");
  EXPECT_EQ(MergeTypeToStr(0), "");
  struct Case {
    int type, sub, size, scale;
    const char* text;
  };
  // For character types the stored size includes a terminator, so 31 gives CHAR(30) and 21 gives
  // WIDECHAR(20), while BYTES and VARBYTES show the size unchanged. The subtype chooses between
  // words of one type, and type 13 gives an empty text.
  const Case cases[] = {
      {1, 31, 31, 0, "CHAR(30)"}, {1, 0, 31, 0, "VARCHAR(30)"}, {1, 32, 21, 0, "WIDECHAR(20)"},
      {1, 50, 39, 0, "GUID"},     {2, 0, 4, 0, "DATE"},         {3, 22, 10, 0, "MEMO"},
      {3, 26, 10, 0, "GRAPHIC"},  {3, 0, 10, 0, "BLOB"},        {4, 0, 2, 0, "BOOLEAN"},
      {5, 0, 2, 0, "SMALLINT"},   {6, 29, 4, 0, "AUTOINC"},     {6, 0, 4, 0, "INTEGER"},
      {7, 21, 8, 0, "MONEY"},     {7, 0, 8, 0, "FLOAT"},        {8, 0, 34, 2, "DECIMAL(0,2)"},
      {9, 0, 16, 0, "BYTES(16)"}, {10, 0, 4, 0, "TIME"},        {11, 0, 8, 0, "TIMESTAMP"},
      {12, 0, 2, 0, "WORD"},      {15, 0, 40, 0, "VARBYTES(40)"}, {18, 0, 8, 0, "LARGEINT"},
      {13, 0, 8, 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FieldTypeToSQLStr(c.type, c.sub, c.size, c.scale), c.text);
}

TEST(CountedText, ClippingAndTokens) {
  // Positions count from 1. A start of 0 gives the same as 1, a count past the end is clipped, and
  // a start past the end gives an empty text.
  EXPECT_EQ(CopySubString("abcdef", 2, 3), "bcd");
  EXPECT_EQ(CopySubString("abc", 3, 10), "c");
  EXPECT_EQ(CopySubString("abc", 5, 1), "");
  EXPECT_EQ(CopySubString("abc", 0, 2), "ab");
  EXPECT_EQ(LeftChars("abc", 5), "abc");
  EXPECT_EQ(RightChars("abc", 2), "bc");
  EXPECT_EQ(RightChars("abc", 9), "abc");
  EXPECT_EQ(RepeatString("ab", 3), "ababab");
  EXPECT_EQ(RepeatString("ab", -1), "");
  EXPECT_EQ(PadLeft("7", 3, '0'), "007");
  // A text already longer than the width is returned whole, not cut.
  EXPECT_EQ(PadLeft("1234", 3, '0'), "1234");
  // The result is the position of the last match counted from 1, which leaves 0 free to mean not
  // found.
  EXPECT_EQ(LastPos("ab", "abcab"), 4u);
  EXPECT_EQ(LastPos("x", "abc"), 0u);
  EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc\r"), "abc");
  EXPECT_EQ(TrimText(" \t name\r\n "), "name");

  std::string s = "a,b";
  std::string token;
  // Each call takes the token off the front of s along with its separator. Without a separator the
  // whole rest is the token and s ends up empty.
  NextToken(s, ",", token);
  EXPECT_EQ(token, "a");
  EXPECT_EQ(s, "b");
  NextToken(s, ",", token);
  EXPECT_EQ(token, "b");
  EXPECT_EQ(s, "");

  std::vector<std::string> list = {"old"};
  // The list is replaced. Two separators in a row keep an empty entry between them, but a
  // separator at the very end adds none.
  SplitStringToList("a,,b,", ",", list);
  EXPECT_EQ(list, (std::vector<std::string>{"a", "", "b"}));
  SplitStringToList("", ",", list);
  EXPECT_TRUE(list.empty());
}

TEST(ZeroTerminated, SqlStringOperators) {
  char buf[64];
  std::strcpy(buf, "xxabcxx");
  // Trimming changes the buffer itself, so the next call starts from "abcxx" and not from the full
  // text.
  EXPECT_STREQ(StrTrimLeading(buf, 'x'), "abcxx");
  EXPECT_STREQ(StrTrimTrailing(buf, 'x'), "abc");
  std::strcpy(buf, "  a b  ");
  EXPECT_STREQ(StrTrimChar(buf, ' '), "a b");
  std::strcpy(buf, "xxxx");
  EXPECT_STREQ(StrTrimChar(buf, 'x'), "");

  char out[64];
  // A count beyond the length gives an empty text from the right but the whole text from the left.
  // RightChars differs here and returns the whole text.
  EXPECT_STREQ(StrRight("abc", 5, out), "");
  EXPECT_STREQ(StrLeft("abc", 5, out), "abc");
  EXPECT_STREQ(StrRight("abc", 2, out), "bc");
  EXPECT_STREQ(StrLeft("abc", 0, out), "");
  EXPECT_STREQ(StrRepeat("ab", 3, out), "ababab");
  // A count of 0 still gives one copy, unlike RepeatString, where a count of -1 gives an empty
  // text.
  EXPECT_STREQ(StrRepeat("ab", 0, out), "ab");

  EXPECT_EQ(StrPosition("b", "abcb"), 2u);
  EXPECT_EQ(StrPosition("", "abc"), 0u);
  EXPECT_EQ(StrPosition("z", "abc"), 0u);
  // Matches don't overlap: "aaaa" holds "aa" at positions 1 and 3, and "aaa" holds it once.
  EXPECT_EQ(StrOccurrences("aa", "aaaa"), 2u);
  EXPECT_EQ(StrOccurrences("aa", "aaa"), 1u);
  EXPECT_EQ(StrOccurrences("", "aaa"), 0u);

  // Three of the six letters each grow from one character to three, so 6 + 3 * 2 = 12. The buffer
  // for StrReplaceAll needs one byte more for the terminator.
  EXPECT_EQ(StrReplacedLength("a", "xyz", "banana"), 12u);
  EXPECT_STREQ(StrReplaceAll("a", "xyz", "banana", out), "bxyznxyznxyz");
  EXPECT_STREQ(StrReplaceAll("an", "", "banana", out), "ba");
  EXPECT_EQ(StrReplacedLength("an", "", "banana"), 2u);
  EXPECT_STREQ(StrReplaceAll("a", "a", "banana", out), "banana");
  // An empty search text matches nowhere, so the text is copied unchanged.
  EXPECT_STREQ(StrReplaceAll("", "q", "banana", out), "banana");
  std::strcpy(buf, "aaaa");
  EXPECT_STREQ(StrReplaceAll("aa", "b", buf, buf), "bb");  // in place
}

TEST(Counters, NextIdentifierWrapsToOne) {
  // The largest 32-bit value is followed by 1, so the sequence never overflows into negative
  // numbers.
  EXPECT_EQ(NextIdentifier(2147483647), 1);
  EXPECT_EQ(NextIdentifier(0), 1);
  EXPECT_EQ(NextIdentifier(-5), -4);
  // An exact multiple stays as it is, and zero counts as one.
  EXPECT_EQ(RoundUpToMultiple(512, 512), 512);
  EXPECT_EQ(RoundUpToMultiple(513, 512), 1024);
  EXPECT_EQ(RoundUpToMultiple(0, 8), 0);
}

// The routine only XORs the bytes with values derived from the two seeds, so a second run with the
// same seeds cancels the first. At 300 bytes the buffer is long enough for both running values to
// pass through all 256 and start again.
TEST(Scramble, SameSeedsRestoreTheBuffer) {
  unsigned char buf[300];
  for (int i = 0; i < 300; ++i) buf[i] = static_cast<unsigned char>(i * 7);
  unsigned char copy[300];
  std::memcpy(copy, buf, sizeof buf);
  ScrambleBuffer(buf, sizeof buf, 0xFE, 0x03);
  // First byte: XOR with 0x03 (down) and 0xFE (up); second with 0x02 and 0xFF;
  // third with 0x01 and 0x00 (both wrap modulo 256).
  EXPECT_EQ(buf[0], copy[0] ^ 0x03 ^ 0xFE);
  EXPECT_EQ(buf[1], copy[1] ^ 0x02 ^ 0xFF);
  EXPECT_EQ(buf[2], copy[2] ^ 0x01 ^ 0x00);
  // After five steps 0x03 has gone down to 0xFE and 0xFE has gone up to 0x03, so byte 5 meets the
  // same pair as byte 0 with the roles exchanged.
  EXPECT_EQ(buf[5], copy[5] ^ 0xFE ^ 0x03);
  // Without this check a routine that did nothing would pass the comparison below.
  EXPECT_NE(std::memcmp(buf, copy, sizeof buf), 0);
  ScrambleBuffer(buf, sizeof buf, 0xFE, 0x03);
  EXPECT_EQ(std::memcmp(buf, copy, sizeof buf), 0);
}

TEST(Buffers, ResizeKeepsBytesAndZeroFills) {
  std::unique_ptr<uint8_t[]> buf;
  int64_t size = 0;
  // The buffer and its size are passed by reference and change together, so the caller has to keep
  // them as a pair.
  ResizeBuffer(4, buf, size, false);
  ASSERT_EQ(size, 4);
  std::memcpy(buf.get(), "abcd", 4);
  ResizeBuffer(8, buf, size, false);
  ASSERT_EQ(size, 8);
  EXPECT_EQ(std::memcmp(buf.get(), "abcd\0\0\0\0", 8), 0);
  // With the last argument false, a smaller request leaves the buffer at 8 bytes. Only true makes
  // it shrink.
  ResizeBuffer(2, buf, size, false);
  EXPECT_EQ(size, 8);
  ResizeBuffer(2, buf, size, true);
  EXPECT_EQ(size, 2);
  EXPECT_EQ(std::memcmp(buf.get(), "ab", 2), 0);
  // A size of zero releases the buffer even when the last argument is false.
  ResizeBuffer(0, buf, size, false);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(buf, nullptr);
}

TEST(KeyCompression, PrefixAndTrailingZerosAreCappedAt254) {
  std::vector<uint8_t> a(300, 7), b(300, 7);
  // All 300 bytes agree, but the result stops at 254. Otherwise it ends at the first difference or
  // at the given length, whichever comes first.
  EXPECT_EQ(CommonPrefixLength(a.data(), b.data(), 300), 254u);
  b[10] = 8;
  EXPECT_EQ(CommonPrefixLength(a.data(), b.data(), 300), 10u);
  EXPECT_EQ(CommonPrefixLength(a.data(), b.data(), 5), 5u);
  std::vector<uint8_t> z(300, 0);
  z[0] = 1;
  // The pointer is to the last byte and counting runs backwards. Here 299 zeros are capped at 254.
  // From z[3] over four bytes the count stops at z[0], giving 3.
  EXPECT_EQ(TrailingZeroCount(&z[299], 300), 254u);
  EXPECT_EQ(TrailingZeroCount(&z[3], 4), 3u);
  EXPECT_EQ(TrailingZeroCount(&z[3], 2), 2u);
  ZeroFillBytes(a.data(), 3);
  EXPECT_EQ(a[2], 0);
  EXPECT_EQ(a[3], 7);
}

TEST(StopWords, TwentyTwoDefaults) {
  const auto words = DefaultTextStopWords();
  // This ends the test on a wrong count, because front and back may not be called on an empty
  // list.
  ASSERT_EQ(words.size(), 22u);
  EXPECT_STREQ(words.front(), "A");
  EXPECT_STREQ(words.back(), "WILL");
}

}  // namespace
}  // namespace kdb
