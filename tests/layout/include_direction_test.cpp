// The engine is a stack of folders, each including only folders below it,
// and the program reaches the engine through its components only. This test
// reads every source's includes and names each one that points the wrong way.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/kdb_test_support.h"

namespace {

namespace fs = std::filesystem;

// The engine's folders, bottom to top.
const std::vector<std::string> kEngineLayers = {"lib", "storage", "data", "cursor", "sql", "dataset"};
// The program's folders: above the whole engine, and allowed only its top.
const std::vector<std::string> kProgramFolders = {"app",       "counter",   "garments", "payments",
                                                  "customers", "reports",   "platform"};

int LayerRank(const std::string& layer) {
  for (size_t i = 0; i < kEngineLayers.size(); ++i)
    if (kEngineLayers[i] == layer) return int(i);
  return -1;
}

bool IsSource(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".h" || ext == ".hpp" || ext == ".cpp" || ext == ".cc";
}

// "file:line: what" for every include of the tree at root that breaks the
// direction.
std::vector<std::string> WrongIncludes(const fs::path& root) {
  static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^">]+)[">])");
  std::vector<std::string> wrong;
  auto scan = [&](const fs::path& file, const std::function<std::string(const std::string&, bool)>& judge) {
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch m;
      if (!std::regex_search(line, m, kInclude)) continue;
      const std::string why = judge(m[2].str(), m[1].str() == "<");
      if (!why.empty())
        wrong.push_back(fs::relative(file, root).string() + ":" + std::to_string(number) + ": " + why);
    }
  };
  auto sources = [&](const fs::path& dir) {
    std::vector<fs::path> files;
    if (fs::is_directory(dir))
      for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file() && IsSource(entry.path())) files.push_back(entry.path());
    return files;
  };

  if (fs::is_directory(root / "engine")) {
    for (const auto& entry : fs::directory_iterator(root / "engine")) {
      if (!entry.is_directory()) continue;
      const std::string layer = entry.path().filename().string();
      const int rank = LayerRank(layer);
      for (const fs::path& file : sources(entry.path())) {
        if (rank < 0) {
          wrong.push_back(fs::relative(file, root).string() + ": engine/" + layer + " is not a layer of the engine");
          continue;
        }
        scan(file, [&](const std::string& target, bool angled) -> std::string {
          if (angled) return target.rfind("Q", 0) == 0 ? "the engine never includes Qt" : "";
          if (target.rfind("engine/", 0) != 0) return "the engine includes only engine folders";
          const std::string to = target.substr(7, target.find('/', 7) - 7);
          const int toRank = LayerRank(to);
          if (toRank < 0) return "engine/" + to + " is not a layer of the engine";
          if (toRank > rank) return "engine/" + layer + " reaches up to engine/" + to;
          return "";
        });
      }
    }
  }
  for (const std::string& folder : kProgramFolders) {
    for (const fs::path& file : sources(root / folder)) {
      scan(file, [&](const std::string& target, bool angled) -> std::string {
        if (angled || target.rfind("engine/", 0) != 0) return "";
        if (target.rfind("engine/dataset/", 0) == 0) return "";
        return "the program includes only engine/dataset of the engine";
      });
    }
  }
  return wrong;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(IncludeDirection, EveryIncludeOfTheTreePointsDown) {
  const fs::path root = KDB_SOURCE_DIR;
  ASSERT_TRUE(fs::is_directory(root / "engine" / "lib")) << root;
  const std::vector<std::string> wrong = WrongIncludes(root);
  EXPECT_TRUE(wrong.empty()) << Joined(wrong);
}

TEST(IncludeDirection, PlantedWrongIncludesAreNamed) {
  kdbtest::TempDir dir;
  const fs::path root = dir.Path();
  auto plant = [&](const std::string& path, const std::string& text) {
    fs::create_directories((root / path).parent_path());
    std::ofstream(root / path) << text;
  };
  plant("engine/lib/ok.h", "#include <vector>\n#include \"engine/lib/other.h\"\n");
  plant("engine/data/ok.cpp", "#include \"engine/storage/kdb_file.h\"\n#include \"engine/lib/kdb_errors.h\"\n");
  plant("engine/storage/up.cpp", "#include \"engine/lib/a.h\"\n  #  include \"engine/cursor/kdb_cursor.h\"\n");
  plant("engine/sql/qt.cpp", "#include <QString>\n");
  plant("engine/extra/x.h", "");
  plant("app/form.cpp", "#include \"engine/dataset/kdb_table.h\"\n#include \"engine/data/kdb_session_manager.h\"\n");
  const std::vector<std::string> wrong = WrongIncludes(root);
  EXPECT_EQ(wrong.size(), 4u) << Joined(wrong);
  const std::string text = Joined(wrong);
  EXPECT_NE(text.find("engine/storage/up.cpp:2: engine/storage reaches up to engine/cursor"), std::string::npos)
      << text;
  EXPECT_NE(text.find("engine/sql/qt.cpp:1: the engine never includes Qt"), std::string::npos) << text;
  EXPECT_NE(text.find("engine/extra is not a layer"), std::string::npos) << text;
  EXPECT_NE(text.find("app/form.cpp:2: the program includes only engine/dataset"), std::string::npos) << text;
}

}  // namespace
