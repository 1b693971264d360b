// A machine of folders under one temporary root, for tests of what the
// program takes from its surroundings (program, common, temporary, current
// and configuration folders; environment variables).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/system_seams.h"

namespace apptest {

// Makes the missing parent folders first, since CommonIni() lies in a "Kalvo" folder that
// FakeSystem does not create. An existing file is replaced, and binary mode keeps line ends as
// given.
inline void WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class FakeSystem : public app::SystemSeams {
 public:
  FakeSystem() {
    // mkdtemp writes the unique name over the X's in place, so the pattern is a mutable string and
    // root is taken from it afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "kalvo-sys-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    root = pattern;
    for (const char* d : {"program", "common", "tmp", "cwd", "config"})
      std::filesystem::create_directories(root + "/" + d);
    ::chmod((root + "/tmp").c_str(), 0700);
  }
  ~FakeSystem() override {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  // A copy would share root, and the first one destroyed would remove the folder under the other.
  FakeSystem(const FakeSystem&) = delete;
  FakeSystem& operator=(const FakeSystem&) = delete;

  std::string ProgramFolder() const override { return root + "/program"; }
  std::string CommonAppDataFolder() const override { return root + "/common"; }
  std::string TempFolder() const override { return root + "/tmp"; }
  std::string SystemConfigFolder() const override { return root + "/config"; }
  std::string CurrentFolder() const override { return root + "/cwd"; }
  // Looks only in env, not in the process environment. A name mapped to "" gives an empty string,
  // while an absent name gives nullopt.
  std::optional<std::string> Env(const std::string& name) const override {
    auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  bool Open(const std::string&) const override { return false; }

  std::string ProgramIni() const { return ProgramFolder() + "/Kalvo.ini"; }
  std::string TempIni() const { return TempFolder() + "/Kalvo.ini"; }
  std::string CommonIni() const { return CommonAppDataFolder() + "/Kalvo/Kalvo.ini"; }

  std::string root;
  std::map<std::string, std::string> env;
};

}  // namespace apptest
