/*
 * Converts text between UTF-8 and the engine's single-byte code page in both directions, and
 * checks that text the code page cannot hold is refused by a false result or an exception.
 */
#include "engine/dataset/kdb_text.h"

#include <gtest/gtest.h>

namespace kdb {
namespace {

TEST(EngineText, RoundTripsEveryCharacterOfTheCodePage) {
  std::string all;
  // Zero is left out; the other 255 byte values must survive the round trip.
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  std::string utf8 = FromEngineText(all);
  EXPECT_EQ(ToEngineText(utf8), all);
  EXPECT_EQ(FromEngineText(ToEngineText("Peña €5")), "Peña €5");
  // The literal is split because a hex escape would otherwise swallow the following 'a' or '5' as
  // further digits.
  EXPECT_EQ(ToEngineText("Peña €5"), std::string("Pe\xF1" "a \x80" "5"));
}

TEST(EngineText, RefusesWhatTheCodePageCannotHold) {
  struct Case {
    const char* utf8;
    const char* messagePart;
  } cases[] = {
      {"Ciudad \xC5\x81\xC3\xB3" "dz", "'\xC5\x81' (U+0141)"},          // Polish L with stroke
      {"ok \xF0\x9F\x98\x80", "(U+1F600)"},                              // emoji
      {"\xE2\x82\xAC \xD0\x96", "(U+0416)"},                             // euro is fine, Cyrillic is not
      {"bad \xC3", "not valid UTF-8 at byte 5"},                          // cut sequence
      {"\xC0\xAF", "not valid UTF-8 at byte 1"},                          // overlong
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    std::string out;
    EXPECT_FALSE(TryToEngineText(c.utf8, out));
    try {
      ToEngineText(c.utf8);
      ADD_FAILURE() << "accepted";
    } catch (const EKDBTextError& e) {
      EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace kdb
