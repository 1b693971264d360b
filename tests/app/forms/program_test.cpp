// The program itself, started offscreen on a fresh starter data folder: it
// asks for a first operator (the question is cancelled by the picture
// mode), shows its main window and saves a picture of it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The single quotes keep the shell from splitting or expanding a path with blanks in it; the text
// must hold no single quote itself, which would end the quoting early.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Program, OpensItsMainWindowOnAStarterFolder) {
  std::string pattern = (fs::temp_directory_path() / "kalvo-run-XXXXXX").string();
  // mkdtemp writes the real name over the six X's in place, so the pattern must be a writable
  // string and dir can be taken from it only afterwards.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  fs::create_directories(dir / "cwd");
  const std::string program = KALVO_PROGRAM;
  ASSERT_EQ(std::system((Quoted(program) + " --make-data-folder " + Quoted((dir / "data").string()) + " > /dev/null").c_str()),
            0);
  const fs::path picture = dir / "main_window.png";
  // The run starts in its own empty folder, and its data, share and config paths all point below
  // dir.
  const std::string run = "cd " + Quoted((dir / "cwd").string()) + " && KALVO_DATA=" + Quoted((dir / "data").string()) +
                          " QT_QPA_PLATFORM=offscreen XDG_DATA_HOME=" + Quoted((dir / "share").string()) +
                          " XDG_CONFIG_HOME=" + Quoted((dir / "config").string()) +
                          " KALVO_MAIN_WINDOW_PICTURE=" + Quoted(picture.string()) + " " + Quoted(program) + " > " +
                          Quoted((dir / "out.txt").string()) + " 2> " + Quoted((dir / "err.txt").string());
  const int rc = std::system(run.c_str());
  const std::string err = ReadAll(dir / "err.txt");
  EXPECT_EQ(rc, 0) << err;
  EXPECT_NE(err.find("Cancelled: Operador principal"), std::string::npos) << "the first start asks for an operator\n"
                                                                         << err;
  QImage img(QString::fromStdString(picture.string()));
  // A file that is missing or unreadable gives a null image, not an exception, so the test stops
  // here before it measures size and colours.
  ASSERT_FALSE(img.isNull()) << err << ReadAll(dir / "out.txt");
  EXPECT_GE(img.width(), 1024);
  std::set<QRgb> colours;
  for (int y = 0; y < img.height(); y += 3)
    for (int x = 0; x < img.width(); x += 3) colours.insert(img.pixel(x, y));
  EXPECT_GT(colours.size(), 10u) << "not a blank picture";
  // The copy has to come before the folder is removed; the folder named by the variable must
  // already exist, since copy_file makes none.
  if (const char* keep = std::getenv("KALVO_KEEP_FORM_PNG")) fs::copy_file(picture, fs::path(keep) / "program_main_window.png", fs::copy_options::overwrite_existing);
  std::error_code ec;
  // With the error code passed, a folder that cannot be removed does not fail the test.
  fs::remove_all(dir, ec);
}

}  // namespace
