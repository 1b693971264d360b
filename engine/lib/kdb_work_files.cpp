#include "engine/lib/kdb_work_files.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace kdb {

namespace {

constexpr const char* kWorkSuffix = ".new";

// The start time of a process (field 22 of its stat line), empty when it
// is not running.
std::string StartTimeOf(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(in, line)) return {};
  // The command name (field 2) is in parentheses and may hold blanks.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22; ++i)
    if (!(fields >> field)) return {};
  return field;
}

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The owner tag of a work file's name, empty when it is no work file.
std::string TagOf(const std::string& name) {
  const size_t suffix = name.size() - std::string(kWorkSuffix).size();
  if (name.size() <= std::string(kWorkSuffix).size() || name.compare(suffix, std::string::npos, kWorkSuffix) != 0)
    return {};
  const size_t mark = name.rfind(".~", suffix);
  if (mark == std::string::npos) return {};
  return name.substr(mark + 2, suffix - mark - 2);
}

}  // namespace

const std::string& WorkOwnerTag() {
  static const std::string tag = [] {
    const std::string pid = std::to_string(::getpid());
    return pid + "x" + StartTimeOf(pid);
  }();
  return tag;
}

std::string WorkFileName(const std::string& finalName) {
  return finalName + ".~" + WorkOwnerTag() + kWorkSuffix;
}

bool WorkOwnerAlive(const std::string& tag) {
  const size_t x = tag.find('x');
  if (x == std::string::npos) return false;
  const std::string pid = tag.substr(0, x), start = tag.substr(x + 1);
  if (!AllDigits(pid) || !AllDigits(start)) return false;
  return StartTimeOf(pid) == start;
}

void RemoveDeadWorkFiles(const std::string& nativeFolder) {
  DIR* dir = ::opendir(nativeFolder.empty() ? "." : nativeFolder.c_str());
  if (!dir) return;
  std::string folder = nativeFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  while (const dirent* e = ::readdir(dir)) {
    const std::string tag = TagOf(e->d_name);
    if (tag.empty() || WorkOwnerAlive(tag)) continue;
    std::remove((folder + e->d_name).c_str());
  }
  ::closedir(dir);
}

}  // namespace kdb
