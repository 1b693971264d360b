// The helpers every subsystem shares: flag strings, money to cents and
// blanks trimmed.

#include <gtest/gtest.h>

#include <string>

#include "app/shared.h"
#include "app/trim.h"

namespace {

// Only blanks go, and only at the ends: a padded field reads as its text,
// a tab or an inner blank stays. The white-space trimming of settings
// lines and typed filter values takes tabs and line ends too.
TEST(Trimming, BlanksGoFromTheEndsOnly) {
  struct Case {
    const char* text;
    const char* both;
    const char* right;
    const char* space;
  } cases[] = {
      {"", "", "", ""},
      {"   ", "", "", ""},
      {"abc", "abc", "abc", "abc"},
      {"  a b  ", "a b", "  a b", "a b"},
      {"\tx ", "\tx", "\tx", "x"},
      {"GARCIA          ", "GARCIA", "GARCIA", "GARCIA"},
      {" WSId=2\r\n", "WSId=2\r\n", " WSId=2\r\n", "WSId=2"},
      {"\r\n\t\f\v", "\r\n\t\f\v", "\r\n\t\f\v", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::Trim(c.text), c.both) << "[" << c.text << "]";
    EXPECT_EQ(app::TrimRight(c.text), c.right) << "[" << c.text << "]";
    EXPECT_EQ(cfg::TrimSpace(c.text), c.space) << "[" << c.text << "]";
  }
}

TEST(FlagStrings, EachPositionHasItsOwnCharacter) {
  const std::string all = "123456789abcdefghijklmnopqrstxyzABC";
  ASSERT_EQ(all.size(), size_t(app::kFlagCount));
  for (int p = 1; p <= app::kFlagCount; ++p) EXPECT_EQ(app::FlagChar(p), all[size_t(p) - 1]) << p;
  EXPECT_THROW(app::FlagChar(0), std::out_of_range);
  EXPECT_THROW(app::FlagChar(36), std::out_of_range);
}

TEST(FlagStrings, AFlagIsOnOnlyWhenItsPositionHoldsItsOwnCharacter) {
  struct Case {
    const char* flags;
    int position;
    bool on;
  } cases[] = {
      {"", 1, false},                               // an empty string has every flag off
      {"1", 1, true},          {"1", 2, false},     // beyond the end: off
      {"....5", 5, true},      {"....6", 5, false}, // another flag's character is not this flag
      {"....5", 0, false},     {"....5", -3, false},
      {"abcdefghijklmnopqrstxyzzzzzzz", 1, false},  // the default text: position 1 holds "a"
      {"abcdefghijklmnopqrstxyzzzzzzz", 29, false},
      {"123456789abcdefghijklmnopqrstxyzABC", 30, true},
      {"123456789abcdefghijklmnopqrstxyzABC", 35, true},
      {".............................X", 30, false},  // "x" is lower case
      {"........9", 9, true},  {"........9a", 10, true},
  };
  for (const Case& c : cases) EXPECT_EQ(app::FlagOn(c.flags, c.position), c.on) << c.flags << " @" << c.position;
}

TEST(FlagStrings, SettingAFlagPadsTheTextAndTouchesOnlyItsPosition) {
  EXPECT_EQ(app::WithFlag("", 5, true), "....5" + std::string(30, '.'));
  const std::string text = "1.3";
  const std::string on = app::WithFlag(text, 30, true);
  EXPECT_EQ(on.size(), 35u);
  EXPECT_EQ(on.substr(0, 3), "1.3");
  EXPECT_TRUE(app::FlagOn(on, 30));
  const std::string off = app::WithFlag(on, 1, false);
  EXPECT_FALSE(app::FlagOn(off, 1));
  EXPECT_TRUE(app::FlagOn(off, 3));
  EXPECT_TRUE(app::FlagOn(off, 30));
  EXPECT_EQ(app::WithFlag(std::string(40, 'q'), 2, true).size(), 40u) << "a longer text keeps its tail";
}

TEST(Money, AmountsRoundToCentsHalfAwayFromZero) {
  struct Case {
    std::int64_t raw;       // value x 10,000
    std::int64_t expected;  // value x 10,000
  } cases[] = {
      {12345, 12300}, {12350, 12400}, {12349, 12300}, {-12350, -12400}, {-12349, -12300}, {50, 100}, {49, 0},
      {0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(app::RoundCents(kdb::Currency::FromRaw(c.raw)).Raw(), c.expected) << c.raw;
}

TEST(Money, FloatingValuesRoundAsTheirDecimalSpellingReads) {
  struct Case {
    double value;
    const char* cents;
  } cases[] = {
      {2.675, "2.68"},  // 2.67499999... in binary
      {1.005, "1.01"},  {0.125, "0.13"},  {-2.675, "-2.68"}, {2.674999, "2.67"}, {19.99, "19.99"},
      {3.0, "3"},       {0.0, "0"},       {1e-9, "0"},       {1234567.895, "1234567.9"},
      {0.1 + 0.2, "0.3"},  // 0.30000000000000004
  };
  for (const Case& c : cases) EXPECT_EQ(app::CentsOf(c.value).ToString(), c.cents) << c.value;
  EXPECT_THROW(app::CentsOf(1.0 / 0.0), kdb::ECurrencyOverflow);
  EXPECT_THROW(app::CentsOf(1e300), kdb::ECurrencyOverflow);
}

}  // namespace
