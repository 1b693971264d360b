// The engine is a stack of folders, each including only folders below it,
// and the program reaches the engine through its components only. The
// program's folders stand as floors too: the form toolkit, the ground floor
// every subsystem stands on, the subsystems in an order without loops, and
// the folder that assembles the program, which nothing includes. This test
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
// The program's floors, bottom to top; all stand above the whole engine and
// may include only its top. A folder includes its own floor's files and the
// floors below; folders that share a floor never include each other.
const std::vector<std::vector<std::string>> kProgramFloors = {
    {"platform"},             // the form toolkit and devices
    {"app"},                  // ground floor: schema, data module, settings, form registry, helpers
    {"payments"},
    {"customers"},
    {"garments"},
    {"counter", "reports"},
    {"shop"},                 // assembles the program: main block, controllers' install list
};

int LayerRank(const std::string& layer) {
  for (size_t i = 0; i < kEngineLayers.size(); ++i)
    if (kEngineLayers[i] == layer) return int(i);
  return -1;
}

int FloorOf(const std::string& folder) {
  for (size_t i = 0; i < kProgramFloors.size(); ++i)
    for (const std::string& f : kProgramFloors[i])
      if (f == folder) return int(i);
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
  for (const auto& floor : kProgramFloors) {
    for (const std::string& folder : floor) {
      const int here = FloorOf(folder);
      for (const fs::path& file : sources(root / folder)) {
        scan(file, [&](const std::string& target, bool angled) -> std::string {
          if (angled) return "";
          const std::string to = target.substr(0, target.find('/'));
          if (to == "engine")
            return target.rfind("engine/dataset/", 0) == 0 ? ""
                                                           : "the program includes only engine/dataset of the engine";
          const int there = FloorOf(to);
          if (there < 0 || to == folder) return "";
          if (there > here) return folder + " reaches up to " + to;
          if (there == here) return folder + " and " + to + " share a floor: neither includes the other";
          return "";
        });
      }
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
  // The program's floors: down is fine, up and sideways are named.
  plant("payments/pay.cpp", "#include \"app/schema.h\"\n#include \"platform/ui/form.h\"\n#include \"counter/drawer.h\"\n");
  plant("app/wiring.cpp", "#include \"app/schema.h\"\n#include \"shop/program.h\"\n");
  plant("counter/c.cpp", "#include \"garments/tags.h\"\n#include \"reports/audit.h\"\n");
  plant("shop/main.cpp", "#include \"counter/pads.h\"\n#include \"reports/audit.h\"\n#include \"app/schema.h\"\n");
  plant("platform/ui/x.cpp", "#include \"app/settings.h\"\n");
  const std::vector<std::string> wrong = WrongIncludes(root);
  EXPECT_EQ(wrong.size(), 8u) << Joined(wrong);
  const std::string text = Joined(wrong);
  EXPECT_NE(text.find("engine/storage/up.cpp:2: engine/storage reaches up to engine/cursor"), std::string::npos)
      << text;
  EXPECT_NE(text.find("engine/sql/qt.cpp:1: the engine never includes Qt"), std::string::npos) << text;
  EXPECT_NE(text.find("engine/extra is not a layer"), std::string::npos) << text;
  EXPECT_NE(text.find("app/form.cpp:2: the program includes only engine/dataset"), std::string::npos) << text;
  for (const char* named : {"payments/pay.cpp:3: payments reaches up to counter", "app/wiring.cpp:2: app reaches up to shop",
                            "counter/c.cpp:2: counter and reports share a floor",
                            "platform/ui/x.cpp:1: platform reaches up to app"})
    EXPECT_NE(text.find(named), std::string::npos) << named << "\n" << text;
}

}  // namespace
