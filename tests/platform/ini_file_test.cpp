// INI files: Windows format, reading with defaults, writing one key while
// keeping the rest of the file byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "platform/cfg/ini_file.h"

namespace fs = std::filesystem;

namespace {

// Gives a test its own directory, named after the process and the test, so runs side by side do
// not share files. path_ names a file that does not exist until Write or an IniFile makes it.
class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ini_test_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    path_ = (dir_ / "Kalvo.ini").string();
  }
  void TearDown() override {
    fs::remove_all(dir_);
  }
  // Binary mode keeps the line ends as given, and the temporary stream is closed at the end of the
  // statement, so the bytes are written out before an IniFile opens the path.
  void Write(const std::string& bytes) {
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  std::string Read() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_;
  std::string path_;
};

const char* kSample =
    "; settings of the counter\r\n"
    "[Lang]\r\n"
    "Lang=ENU\r\n"
    "\r\n"
    "[MyDirs]\r\n"
    "  DataDir = c:\\kalvo\\derova\\  \r\n"
    "Quoted=\" padded \"\r\n"
    "\r\n"
    "[Printers]\r\n"
    "Tags=Zebra\r\n"
    "TagType=7\r\n"
    "Flag=yes\r\n"
    "Tags=second copy is never read\r\n"
    "[WSID]\r\n"
    "WSId=3\r\n";

TEST_F(IniFileTest, ReadsWithoutRegardToCaseAndFallsBackToDefaults) {
  Write(kSample);
  cfg::IniFile ini(path_);
  struct Case {
    const char* section;
    const char* key;
    const char* want;
  } cases[] = {
      {"Lang", "Lang", "ENU"},
      {"LANG", "lang", "ENU"},
      {"mydirs", "DATADIR", "c:\\kalvo\\derova\\"},
      {"MyDirs", "Quoted", " padded "},
      {"Printers", "Tags", "Zebra"},
      {"Printers", "Missing", "def"},
      {"Nowhere", "Tags", "def"},
      {"Lang", "DataDir", "def"},  // keys belong to their own section
  };
  // The sample holds the cases: blanks around DataDir and its value are trimmed, quotes keep the
  // blanks inside and are dropped, and of the two Tags lines the first one counts.
  for (auto& c : cases) EXPECT_EQ(ini.ReadString(c.section, c.key, "def"), c.want) << c.section << "/" << c.key;
  EXPECT_EQ(ini.ReadInteger("Printers", "TagType", 0), 7);
  EXPECT_EQ(ini.ReadInteger("Printers", "Flag", 5), 5) << "not a number: the default";
  EXPECT_EQ(ini.ReadInteger("WSID", "WSID", 1), 3);
  EXPECT_TRUE(ini.ReadBool("Printers", "TagType", false));
  EXPECT_TRUE(ini.SectionExists("printers"));
  EXPECT_FALSE(ini.ValueExists("Printers", "Invoice"));
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Lang", "MyDirs", "Printers", "WSID"}));
  EXPECT_EQ(ini.ReadSection("Printers"), (std::vector<std::string>{"Tags", "TagType", "Flag", "Tags"}));
}

TEST_F(IniFileTest, MissingFileReadsAsEmptyAndWritingCreatesIt) {
  cfg::IniFile ini(path_);
  EXPECT_EQ(ini.ReadString("Lang", "Lang", ""), "");
  ini.WriteString("Lang", "Lang", "ENU");
  ini.WriteString("Printers", "Invoice", "Epson");
  EXPECT_EQ(Read(), "[Lang]\r\nLang=ENU\r\n[Printers]\r\nInvoice=Epson\r\n");
}

TEST_F(IniFileTest, WritingAKeyKeepsTheRestOfTheFile) {
  Write(kSample);
  cfg::IniFile ini(path_);
  // The lookup ignores case, and the line keeps the key's own spelling: Lang, not LANG.
  ini.WriteString("LANG", "LANG", "");  // existing key: only its line changes
  std::string want = kSample;
  want.replace(want.find("Lang=ENU"), 8, "Lang=");
  EXPECT_EQ(Read(), want);
  ini.WriteString("MyDirs", "Private", "c:\\klvprvdir");  // new key: end of its section
  // The + 2 steps over the line end of the Quoted line, so the new line is expected right after it
  // and before the blank line that closes the section.
  want.insert(want.find("\r\n\r\n[Printers]") + 2, "Private=c:\\klvprvdir\r\n");
  EXPECT_EQ(Read(), want);
  EXPECT_EQ(cfg::IniFile(path_).ReadString("mydirs", "private", ""), "c:\\klvprvdir");
  ini.DeleteKey("Printers", "Flag");
  ini.EraseSection("WSID");
  cfg::IniFile again(path_);
  EXPECT_FALSE(again.ValueExists("Printers", "Flag"));
  EXPECT_FALSE(again.SectionExists("WSID"));
  EXPECT_EQ(again.ReadString("Printers", "TagType", ""), "7");
}

TEST_F(IniFileTest, KeepsLfLineEndsAndTheCodePageOfOldFiles) {
  // The literals are split because a hex escape takes in as many hex digits as follow, and the a
  // after ED or F1 is one.
  Write("[Empresa]\nNombre=Lavander\xED" "a Espa\xF1" "a\n");  // Windows code page
  cfg::IniFile ini(path_);
  EXPECT_EQ(ini.ReadString("Empresa", "Nombre", ""), "Lavandería España");
  ini.WriteString("Empresa", "Ciudad", "Río Piedras");
  // The added line takes the file's bare LF, and the accented i goes out as the single byte ED of
  // the code page.
  EXPECT_EQ(Read(), "[Empresa]\nNombre=Lavander\xED" "a Espa\xF1" "a\nCiudad=R\xED" "o Piedras\n");
  EXPECT_THROW(ini.WriteString("Empresa", "Ciudad", "東京"), std::runtime_error);
  EXPECT_EQ(cfg::IniFile(path_).ReadString("Empresa", "Ciudad", ""), "Río Piedras")
      << "a refused write leaves the file as it was";
}

TEST_F(IniFileTest, RefusesValuesThatWouldBreakTheFormat) {
  cfg::IniFile ini(path_);
  // A line break would end the value early, an = would cut the key short and a ] would close the
  // section name.
  EXPECT_THROW(ini.WriteString("A", "k", "two\r\nlines"), std::runtime_error);
  EXPECT_THROW(ini.WriteString("A", "k=v", "x"), std::runtime_error);
  EXPECT_THROW(ini.WriteString("A]", "k", "x"), std::runtime_error);
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(IniFileTest, FailedWriteReportsAndKeepsTheOldFile) {
  Write(kSample);
  cfg::IniFile ini(path_);
  // A directory already holds the name the write uses for its temporary file. The failure must
  // leave the old file whole and the value in memory unchanged; TearDown removes the directory
  // with the rest.
  fs::create_directory(path_ + ".tmp");  // the temporary file cannot be made
  EXPECT_THROW(ini.WriteString("Lang", "Lang", "x"), std::runtime_error);
  EXPECT_EQ(Read(), kSample);
  EXPECT_EQ(ini.ReadString("Lang", "Lang", ""), "ENU") << "memory agrees with the file";
}

}  // namespace
