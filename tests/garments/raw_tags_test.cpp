// Garment tags in the tag printer's own bytes: the two lines of a tag and
// the jobs a whole ticket sends for every layout, checked byte for byte at
// a loopback "printer" behind a private CUPS scheduler's raw queue.

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/raw_printing.h"
#include "garments/raw_tags.h"
#include "platform/devices/spooler.h"
#include "tests/platform/devices/support/private_cupsd.h"

namespace {

constexpr double kFriday12June2026 = 46185;
constexpr double kSunday14June2026 = 46187;

TEST(RawTagLines, NumberAndDetailLines) {
  struct Case {
    const char* number;
    bool layoutC;
    const char* line;
  } cases[] = {
      {"555", false, " 555     555"},       {"555", true, "555    555"},
      {"123456", true, "123456  123456"},   {"99999", true, "99999    99999"},
      {"12345678", false, " 1234567 1234567"}, {"1234567", false, " 1234567 1234567"},
  };
  for (const Case& c : cases) EXPECT_EQ(garments::TagNumberLine(c.number, c.layoutC), c.line) << c.number;

  EXPECT_EQ(garments::TagDetailLine(3, kFriday12June2026, "7001", "RIVERA ANA"), "3  Vi  12 7001 RIVERA ANA");
  EXPECT_EQ(garments::DueDayText(kSunday14June2026), "Do 14");
  EXPECT_EQ(garments::DueDayText(kFriday12June2026 + 0.75), "Vi 12");  // the time of day does not count
  EXPECT_EQ(garments::DueDayText(46023), "Ju 1");                     // 1 January 2026
}

// The bytes a job must carry, from the printers' command tables: the
// six-byte header replaces the six blanks before the line; the line is
// padded with 22 blanks and "."; a column past its end is a zero byte.
std::string Hex(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += char(b);
  return s;
}
std::string Cols(const std::string& text, size_t from, size_t to) {
  std::string t = text + "                      .";
  std::string out;
  for (size_t i = from; i <= to; ++i) out += i < t.size() ? t[i] : '\0';
  return out;
}
std::string Expected(const garments::RawTagStep& s) {
  const std::string& t = s.Text;
  if (!s.Star) {
    if (s.Mode == "1") return Hex({0x00, 0x1B, 0x40, 0x1B, 0x50, 0x0D}) + Cols(t, 6, 36) + Hex({0x0D, 0x0A});
    if (s.Mode == "EP") return Hex({0x1B, 0x40, 0x0D, 0x1B, 0x32, 0x12}) + Cols(t, 6, 36) + Hex({0x0A, 0x0A});
    if (s.Mode == "2") return Hex({0x1B, 0x40, 0x00, 0x1B, 0x21, 0x30}) + Cols(t, 6, 22) + Hex({0x0A});
    if (s.Mode == "cut") return Hex({0x1B, 0x40, 0x00, 0x1D, 0x56, 0x00});
  } else {
    if (s.Mode == "1") return Hex({0x00, 0x1B, 0x40, 0x1B, 0x50, 0x0D}) + Cols(t, 6, 37);
    if (s.Mode == "2") return Hex({0x0E, 0, 0, 0, 0, 0}) + Cols(t, 6, 19) + std::string(18, '\0');
    if (s.Mode == "CRcut") return Hex({0x00, 0x1B, 0x64, 0x01, 0x00, 0x00});
    if (s.Mode == "Rev") return Hex({0x1B, 0x64, 0x02, 0x32, 0x00, 0x00});
  }
  ADD_FAILURE() << "no table for mode " << s.Mode;
  return {};
}

class RawTagPrinting : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cupsd.AddRawQueue("Tags", tags.Port()));
    devices::SetSpooler(std::make_unique<devices::CupsSpooler>(cupsd.Socket()));
    settings.TagPrinter = "Tags";
  }
  void TearDown() override { devices::SetSpooler(nullptr); }

  // Sends the jobs and checks what arrived: one spooler job for the whole
  // run, carrying every tag's and block's bytes one after another.
  void SendAndCheck(const std::vector<garments::RawTagJob>& jobs) {
    garments::SendRawTags(settings, jobs);
    const auto arrived = tags.WaitForJobs(sent + 1);
    ASSERT_EQ(arrived.size(), sent + 1);
    std::string bytes;
    for (const auto& job : jobs)
      for (const auto& step : job) bytes += Expected(step);
    EXPECT_EQ(arrived[sent], bytes);
    usleep(200000);
    EXPECT_EQ(tags.Jobs().size(), sent + 1) << "one job for the whole run";
    sent += 1;
  }

  devtest::PrivateCupsd cupsd;
  devtest::RawPrinterListener tags;
  app::TVariablesStore settings;
  size_t sent = 0;
  garments::RawTagTicket ticket{"555", 3, kFriday12June2026, "7001", "RIVERA ANA"};
};

std::vector<std::string> Modes(const std::vector<garments::RawTagStep>& steps) {
  std::vector<std::string> m;
  for (const auto& s : steps) m.push_back((s.Star ? "ST:" : "") + s.Mode);
  return m;
}
std::vector<std::string> Modes(const std::vector<garments::RawTagJob>& jobs) {
  std::vector<std::string> m;
  for (const auto& j : jobs) {
    for (const auto& s : Modes(j)) m.push_back(s);
    m.push_back("|");
  }
  return m;
}

TEST_F(RawTagPrinting, TwoNumberLayoutPrintsEachTagThenABlankTag) {
  const auto jobs = garments::RawTagJobs(ticket, 3, "C", false);
  const auto steps = garments::RawTagSequence(ticket, 3, "C", false);
  ASSERT_EQ(steps.size(), 20u);  // three tags of five pieces, and the blank tag
  EXPECT_EQ(steps[0].Text, "      555    555");
  EXPECT_EQ(steps[1].Text, "      3  Vi  12 7001 RIVERA ANA");
  // One spooler job per tag: nothing can land between the lines of a tag.
  EXPECT_EQ(Modes(jobs), (std::vector<std::string>{"2", "1", "1", "1", "cut", "|", "2", "1", "1", "1", "cut", "|",
                                                     "2", "1", "1", "1", "cut", "|", "2", "1", "1", "1", "cut", "|"}));
  SendAndCheck(jobs);
  // The number line at the printer: double size, 17 columns, closed by a line feed.
  EXPECT_EQ(tags.Jobs()[0].substr(0, 24), std::string("\x1b@\0\x1b!0", 6) + "555    555       \n");
}

TEST_F(RawTagPrinting, OtherLayoutsWithAndWithoutTheStarCutLine) {
  auto jobs = garments::RawTagJobs(ticket, 2, "R", false);
  EXPECT_EQ(Modes(jobs), (std::vector<std::string>{"2", "EP", "1", "cut", "|", "2", "EP", "1", "cut", "|"}));
  EXPECT_EQ(jobs[0][0].Text, "       555     555");
  SendAndCheck(jobs);

  // The cut fed once before the tags goes out with the first tag.
  jobs = garments::RawTagJobs(ticket, 1, "J", true);
  EXPECT_EQ(Modes(jobs), (std::vector<std::string>{"ST:CRcut", "2", "EP", "1", "cut", "|"}));
  SendAndCheck(jobs);
}

TEST_F(RawTagPrinting, StarPrinterSequencesForBothFlagStates) {
  auto jobs = garments::RawTagJobs(ticket, 2, "5", false);
  EXPECT_EQ(Modes(jobs),
            (std::vector<std::string>{"ST:CRcut", "ST:2", "ST:1", "|", "ST:CRcut", "ST:2", "ST:1", "|", "ST:CRcut",
                                      "ST:2", "ST:1", "ST:CRcut", "ST:Rev", "ST:2", "ST:1", "|"}));
  SendAndCheck(jobs);

  jobs = garments::RawTagJobs(ticket, 1, "5", true);
  EXPECT_EQ(Modes(jobs),
            (std::vector<std::string>{"ST:CRcut", "ST:2", "ST:CRcut", "ST:1", "ST:1", "|", "ST:CRcut", "ST:2", "ST:2",
                                      "ST:2", "ST:1", "ST:CRcut", "ST:2", "ST:Rev", "ST:2", "ST:1", "|"}));
  SendAndCheck(jobs);
}

TEST_F(RawTagPrinting, NoTagsStillSendTheBlocksAround) {
  EXPECT_EQ(Modes(garments::RawTagJobs(ticket, 0, "C", false)),
            (std::vector<std::string>{"2", "1", "1", "1", "cut", "|"}));
  EXPECT_TRUE(garments::RawTagJobs(ticket, 0, "R", false).empty());
  EXPECT_EQ(Modes(garments::RawTagJobs(ticket, -1, "R", true)), (std::vector<std::string>{"ST:CRcut", "|"}));
  SendAndCheck(garments::RawTagJobs(ticket, 0, "5", false));
}

TEST_F(RawTagPrinting, LongDetailLineIsCutAtThePrintersWidth) {
  garments::RawTagTicket t = ticket;
  t.Name = "MONTENEGRO DE LA FUENTE MARIA";
  SendAndCheck(garments::RawTagJobs(t, 1, "R", false));
  // The EP line, after the 24 bytes of the number line, carries 31 columns
  // of the detail line: "3  Vi  12 7001 MONTENEGRO DE LA" (cut at 31).
  EXPECT_EQ(tags.Jobs()[0].substr(24 + 6, 31), "3  Vi  12 7001 MONTENEGRO DE LA");
}

TEST_F(RawTagPrinting, AMissingPrinterStopsAtTheFirstLine) {
  settings.TagPrinter = "NoSuchQueue";
  try {
    garments::SendRawTags(settings, garments::RawTagJobs(ticket, 2, "C", false));
    FAIL() << "no error";
  } catch (const app::ERAWPrintErrorPrinterName& e) {
    EXPECT_STREQ(e.what(), "The printer \"NoSuchQueue\" is not available.");
  }
  EXPECT_TRUE(tags.Jobs().empty());
}

}  // namespace
