#include "app/system_seams.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace app {

namespace fs = std::filesystem;

namespace {

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::string(v) : fallback;
}

std::string Home() { return EnvOr("HOME", fs::temp_directory_path().string()); }

std::string NoTrailingSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool OwnedAndClosed(const std::string& path, bool folder) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return false;
  if (st.st_uid != ::geteuid()) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::string RealSystem::ProgramFolder() const {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return CurrentFolder();
  return NoTrailingSlash(exe.parent_path().string());
}

std::string RealSystem::CommonAppDataFolder() const {
  return NoTrailingSlash(EnvOr("XDG_DATA_HOME", Home() + "/.local/share"));
}

std::string RealSystem::TempFolder() const { return NoTrailingSlash(EnvOr("TMPDIR", "/tmp")); }

std::string RealSystem::SystemConfigFolder() const {
  return NoTrailingSlash(EnvOr("XDG_CONFIG_HOME", Home() + "/.config")) + "/Kalvo";
}

std::string RealSystem::CurrentFolder() const {
  std::error_code ec;
  const fs::path p = fs::current_path(ec);
  return ec ? std::string(".") : NoTrailingSlash(p.string());
}

std::optional<std::string> RealSystem::Env(const std::string& name) const {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

bool RealSystem::Open(const std::string& target) const {
  // The target is one argument of the opener: no shell ever sees it, so a
  // name with blanks, quotes or ";" opens that name and runs nothing else.
  std::string program = opener_;
  std::string arg = target;
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<std::string> CashDrawerEnv(const SystemSeams& sys) {
  if (auto v = sys.Env("cashdrw")) return v;
  return sys.Env("CASHDRW");
}

std::optional<std::string> FindFileNoCase(const std::string& folder, const std::string& name) {
  std::error_code ec;
  const fs::path exact = fs::path(folder) / name;
  if (fs::exists(exact, ec)) return exact.string();
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (SameNoCase(it->path().filename().string(), name)) return it->path().string();
  return std::nullopt;
}

bool IsPrivateFolder(const std::string& folder) { return OwnedAndClosed(folder, true); }
bool IsPrivateFile(const std::string& file) { return OwnedAndClosed(file, false); }

}  // namespace app
