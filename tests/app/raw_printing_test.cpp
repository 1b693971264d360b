// Drawer kicks and raw tag pieces, checked byte for byte as a printer on
// loopback receives them from a private CUPS scheduler.

#include "app/raw_printing.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/devices/spooler.h"
#include "tests/app/support/fake_system.h"
#include "tests/app/support/shop_data.h"
#include "tests/platform/devices/support/private_cupsd.h"

using namespace std::string_literals;

namespace {

// The loop variable is unsigned so that a byte such as 0xFA shifts to 15 and indexes 'F'; a signed
// char could turn negative and index before the table. An empty string gives an empty result.
std::string Hex(const std::string& bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// The code under test takes no spooler argument, so the fixture installs one through SetSpooler.
// TearDown replaces it while cupsd, whose socket it was built on, still exists.
class RawPrintingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cupsd.AddRawQueue("Drawer", drawer.Port()));
    ASSERT_TRUE(cupsd.AddRawQueue("Tags", tags.Port()));
    devices::SetSpooler(std::make_unique<devices::CupsSpooler>(cupsd.Socket()));
  }
  void TearDown() override { devices::SetSpooler(nullptr); }
  // The next job on a listener, waited for (one job at a time keeps order).
  std::string NextJob(devtest::RawPrinterListener& l) {
    // A count starts at 0 in the map, so the first call waits for one job and returns jobs[0], the
    // second waits for two and returns jobs[1]. Call it once per job sent, or later checks compare
    // the wrong job.
    auto jobs = l.WaitForJobs(++seen[&l]);
    // Callers pass the result through Hex, so a missing job shows up as 28 6E 6F 20 6A 6F 62 29
    // and fails the comparison instead of reading past the end.
    return jobs.size() >= seen[&l] ? jobs[seen[&l] - 1] : "(no job)";
  }
  devtest::PrivateCupsd cupsd;
  devtest::RawPrinterListener drawer, tags;
  apptest::FakeSystem sys;
  std::map<devtest::RawPrinterListener*, size_t> seen;
};

// A non-empty variable wins over the row, even when its value is not a known one: "PX" over row
// "C" gives 1B 70 30 37 79, the same bytes as an empty row. An empty variable counts as unset, so
// row "P" decides. The same letter can differ by source: "S" ends in 32 FA from the environment
// and in 22 55 from the row, where "s" is yet another code.
TEST_F(RawPrintingTest, DrawerKickFollowsTheEnvironmentThenTheSystemRow) {
  struct Case {
    const char* env;  // nullptr: unset
    const char* row;
    const char* bytes;
  } cases[] = {
      {nullptr, "C", "1B 70 00 32 FA"}, {"P", "C", "07 70 00 00 00"},  {"S", "C", "1B 70 00 32 FA"},
      {"1", "T", "1B 70 30 37 79"},     {nullptr, "T", "1B 7A 31 07 F0"}, {nullptr, "s", "1B 70 01 19 F0"},
      {nullptr, "S", "1B 70 00 22 55"}, {"PX", "C", "1B 70 30 37 79"},  {nullptr, "3", "07 70 00 00 00"},
      {"", "P", "07 70 00 00 00"},      {nullptr, "", "1B 70 30 37 79"},
  };
  for (const Case& c : cases) {
    // Cleared each time, or the variable of one case would override the row of the next.
    sys.env.clear();
    if (c.env) sys.env["cashdrw"] = c.env;
    EXPECT_TRUE(app::PopCashDrawer("Drawer", app::DrawerSource{sys, c.row, nullptr}));
    EXPECT_EQ(Hex(NextJob(drawer)), c.bytes) << "cashdrw=" << (c.env ? c.env : "(unset)") << " row=" << c.row;
  }
  // The upper-case name is found too: the bytes are those of "P", not the 1B 70 00 32 FA of row
  // "C".
  sys.env = {{"CASHDRW", "P"}};
  app::PopCashDrawer("Drawer", app::DrawerSource{sys, "C", nullptr});
  EXPECT_EQ(Hex(NextJob(drawer)), "07 70 00 00 00");
  EXPECT_TRUE(tags.Jobs().empty());
}

TEST_F(RawPrintingTest, ShopCodeSendsEscapeAndTheFirstCharacterOfEachField) {
  apptest::ShopData data;
  // chr(25) and chr(250) ("ú" in the code page) typed as Alt+number.
  data.With("CashDrwCode", {{{"CashdrwName", "Mine"}, {"Str1", "p"}, {"Str2", "0"}, {"Str3", "\x19"},
                             {"Str4", "\xc3\xba"}}});
  auto& table = data.Table("CashDrwCode");
  app::PopCashDrawer("Drawer", app::DrawerSource{sys, "2", &table});
  // 1B, then "p" = 70, "0" = 30, 19 as typed, and "ú", stored as the two bytes C3 BA but sent as
  // the single byte FA.
  EXPECT_EQ(Hex(NextJob(drawer)), "1B 70 30 19 FA");
  table.Edit();
  table.FieldByName("Str3").SetAsString("");
  table.Post();
  app::PopCashDrawer("Drawer", app::DrawerSource{sys, "2", &table});
  // An empty field still fills its place with 00, so the command stays five bytes long and FA
  // keeps its position.
  EXPECT_EQ(Hex(NextJob(drawer)), "1B 70 30 00 FA");
}

TEST_F(RawPrintingTest, PrinterErrorsNameThePrinterAndSendNothing) {
  try {
    app::PopCashDrawer("NOPE", app::DrawerSource{sys, "C", nullptr});
    FAIL() << "no error for a printer that is not there";
  } catch (const app::ERAWPrintErrorPrinterName& e) {
    EXPECT_STREQ(e.what(), "The printer \"NOPE\" is not available.");
  }
  try {
    // This has to run before SetDefault below, while the scheduler has no default printer.
    app::PopCashDrawer("", app::DrawerSource{sys, "C", nullptr});
    FAIL() << "no error without a default printer";
  } catch (const app::ERAWPrintErrorPrinterName& e) {
    EXPECT_STREQ(e.what(), "No default printer found.");
  }
  app::TVariablesStore settings;
  settings.TagPrinter = "Gone";
  // "Tags" is a working queue, yet the call throws: the configured tag printer is used, with no
  // fallback to the printer named in the call.
  EXPECT_THROW(app::PrintRawTag(settings, "Tags", "ABCDEF1234567890", "1"), app::ERAWPrintErrorPrinterName);
  // An empty name takes the default printer.
  ASSERT_TRUE(cupsd.SetDefault("Drawer"));
  EXPECT_EQ(app::DefaultPrinterName(), "Drawer");
  app::PopCashDrawer("", app::DrawerSource{sys, "C", nullptr});
  EXPECT_EQ(Hex(NextJob(drawer)), "1B 70 00 32 FA");
  // The single job is the kick just read, which shows that the refused calls above left nothing on
  // the queue.
  EXPECT_EQ(drawer.Jobs().size(), 1u);
  EXPECT_TRUE(tags.Jobs().empty());
}

TEST_F(RawPrintingTest, AJobThatFailsOnTheDeviceIsAPrintError) {
  // A printer port that takes no byte (the full device refuses every write).
  devices::SetSpooler(std::make_unique<devices::DeviceSpooler>("/dev/full"));
  try {
    app::PopCashDrawer("lpt", app::DrawerSource{sys, "C", nullptr});
    FAIL();
  } catch (const app::ERAWPrintErrorPrinterName&) {
    // This handler stands ahead of the one for ERAWPrintError, so a failed write reported as a
    // missing printer cannot pass as the general error.
    FAIL() << "a failed write is not a missing printer";
  } catch (const app::ERAWPrintError& e) {
    EXPECT_STREQ(e.what(), "Error printing the document \"Epson Cash Drawer POP\".");
  }
  app::TVariablesStore settings;
  settings.TagPrinter = "lpt";
  try {
    app::PrintRawTag(settings, "", "ABCDEF1234567890", "cut");
    FAIL();
  } catch (const app::ERAWPrintError& e) {
    EXPECT_STREQ(e.what(), "Error printing the document \"Tag print error\".");
  }
}

TEST_F(RawPrintingTest, TagPiecesGoToTheTagPrinterWhateverPrinterIsNamed) {
  app::TVariablesStore settings;
  settings.TagPrinter = "Tags";
  // Modes "1" and "EP" print 31 columns from the seventh character on: ten digits and 21 blanks.
  // Mode "2" prints 17: "Camisa ñ" is eight characters and gets nine blanks. The cut modes ignore
  // the text. The s suffix keeps the zero bytes inside the literals, and "\x1b" "2" is split
  // because \x1b2 would be read as one escape.
  struct Case {
    const char* text;
    const char* mode;
    std::string bytes;
  } cases[] = {
      // The first six characters never print; the line is padded with blanks.
      {"ABCDEF1234567890", "1",
       Hex("\x00\x1b@\x1bP\r"s + "1234567890" + std::string(21, ' ') + "\r\n")},
      {"ABCDEF1234567890", "EP", Hex("\x1b@\r\x1b" "2\x12"s + "1234567890" + std::string(21, ' ') + "\n\n")},
      {"      555    555", "2", Hex("\x1b@\x00\x1b!0"s + "555    555       " + "\n")},
      // Text in the printer's code page: "ñ" is one byte F1.
      {"      Camisa ñ", "2", Hex("\x1b@\x00\x1b!0"s + "Camisa \xf1         " + "\n")},
      {"whatever", "cut", "1B 40 00 1D 56 00"},
      {" . ", "CRcut", "1D 56 01 31 00 00"},
      {".", "cutT", "1B 40 00 00 1B 69"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(app::PrintRawTag(settings, "Drawer", c.text, c.mode));
    EXPECT_EQ(Hex(NextJob(tags)), c.bytes) << "mode " << c.mode;
  }
  // A mode without bytes spools an empty job: nothing reaches the printer.
  EXPECT_TRUE(app::PrintRawTag(settings, "", "ABCDEF1234567890", "2e"));
  // This job acts as a marker: if the empty job had reached the listener, NextJob would return
  // that one instead of the cut.
  EXPECT_TRUE(app::PrintRawTag(settings, "", "x", "cut"));
  EXPECT_EQ(Hex(NextJob(tags)), "1B 40 00 1D 56 00");
  EXPECT_TRUE(drawer.Jobs().empty());
}

// These functions only build strings, so no fixture or scheduler is needed.
TEST(TagBytes, StarLayoutsAndShortTexts) {
  using namespace std::string_literals;
  // A text shorter than the columns a mode reads gives zero bytes there.
  EXPECT_EQ(app::TagBytes("2", "ABCDEF12"), "\x1b@\x00\x1b!0"s + "12" + std::string(15, '\0') + "\n");
  EXPECT_EQ(app::TagBytes("2e", "ABCDEF12345"), "");
  // Forty characters follow the six dropped ones, but 32 are sent and no line end is added.
  EXPECT_EQ(app::TagBytesST("1", "ABCDEF" + std::string(40, 'x')), "\x00\x1b@\x1bP\r"s + std::string(32, 'x'));
  // Only 14 characters are taken although 40 are there, so the 18 zero bytes belong to this layout
  // and are not a sign of short text.
  EXPECT_EQ(app::TagBytesST("2", "ABCDEF" + std::string(40, 'x')),
            "\x0e\x00\x00\x00\x00\x00"s + std::string(14, 'x') + std::string(18, '\0'));
  EXPECT_EQ(app::TagBytesST("cut", ""), "\x00\x1b\x64\x01\x00\x0d"s);
  EXPECT_EQ(app::TagBytesST("CRcut", ""), "\x00\x1b\x64\x01\x00\x00"s);
  EXPECT_EQ(app::TagBytesST("Rev", ""), "\x1b\x64\x02\x32\x00\x00"s);
  // "€" becomes 80 and "ñ" F1, as in Windows-1252. The cut-off sequence E2 82 at the end gives one
  // "?" for both bytes.
  EXPECT_EQ(app::AnsiText("a€ñ\xe2\x82"), "a\x80\xf1?");
}

}  // namespace
