#include "app/system_seams.h"

#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>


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

bool SeamNameNoCase(const std::string& a, const std::string& b) {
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

// Inside the common folder, beside the INI file start-up reads: the
// settings keep one home, the one the README names, and this second copy
// (which nothing reads at start) stays out of the way of the first.
std::string RealSystem::SystemConfigFolder() const { return CommonAppDataFolder() + "/Kalvo/system"; }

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
    if (SeamNameNoCase(it->path().filename().string(), name)) return it->path().string();
  return std::nullopt;
}

bool IsPrivateFolder(const std::string& folder) { return OwnedAndClosed(folder, true); }
bool IsPrivateFile(const std::string& file) { return OwnedAndClosed(file, false); }

std::string SystemSeams::WorkFolderBase() const {
  auto set = [this](const char* name) -> std::string {
    const auto v = Env(name);
    return v && !v->empty() ? NoTrailingSlash(*v) : std::string();
  };
  if (const std::string runtime = set("XDG_RUNTIME_DIR"); !runtime.empty() && IsPrivateFolder(runtime))
    return runtime + "/kalvo";
  std::string cache = set("XDG_CACHE_HOME");
  if (cache.empty()) {
    const std::string home = set("HOME");
    cache = (home.empty() ? TempFolder() + "/kalvo-" + std::to_string(::geteuid()) : home) + "/.cache";
  }
  return cache + "/kalvo";
}

namespace {

// Makes `folder` (and what is missing above it) and leaves it private:
// created with 0700, and refused when it is a link, someone else's, or
// writable by others.
void MakePrivateFolder(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw std::runtime_error("cannot make the folder " + folder);
  if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) ::chmod(folder.c_str(), 0700);
  if (!IsPrivateFolder(folder)) throw std::runtime_error("the folder " + folder + " is not private to this user");
}

// Takes the lock of a run folder without waiting: the open descriptor, or
// -1 when a run holds it (or the file cannot be opened).
int TryLock(const std::string& file, bool create) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool ProcessAlive(const std::string& digits) {
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  const pid_t pid = static_cast<pid_t>(std::stol(digits));
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// A run folder belongs to no live run when its process is gone, or when its
// lock file exists and is free (the number now belongs to another program).
// The lock file only ever appears already locked (made under another name,
// locked, then renamed), so a run still starting is never taken for dead.
bool StaleRun(const fs::path& folder) {
  const std::string name = folder.filename().string();
  if (!ProcessAlive(name.substr(4))) return true;
  const int fd = TryLock((folder / ".lock").string(), false);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

WorkFolder::WorkFolder(const SystemSeams& sys) {
  const std::string base = sys.WorkFolderBase();
  MakePrivateFolder(base);
  const std::string own = "run-" + std::to_string(::getpid());
  std::error_code ec;
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("run-", 0) != 0 || name == own || !it->is_directory()) continue;
    if (!StaleRun(it->path())) continue;
    std::error_code rec;
    fs::remove_all(it->path(), rec);
    if (!rec) ++staleRemoved_;
  }
  path_ = base + "/" + own;
  fs::remove_all(path_, ec);  // an earlier run with the same number is gone
  MakePrivateFolder(path_);
  const std::string making = path_ + "/.lock-making";
  lockFd_ = TryLock(making, true);
  if (lockFd_ < 0 || ::rename(making.c_str(), (path_ + "/.lock").c_str()) != 0)
    throw std::runtime_error("cannot lock the work folder " + path_);
}

WorkFolder::~WorkFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
  if (lockFd_ >= 0) ::close(lockFd_);
}

std::string DataFolderProblem(const std::string& folder, bool english) {
  const auto InScreenLanguage = [english](const std::string& spanish, const std::string& inEnglish) {
    return english ? inEnglish : spanish;
  };
  std::error_code ec;
  if (!fs::exists(folder, ec))
    return InScreenLanguage("La carpeta de datos " + folder + " no existe.",
                            "The data folder " + folder + " does not exist.");
  if (!fs::is_directory(folder, ec))
    return InScreenLanguage("La carpeta de datos " + folder + " no es una carpeta.",
                            "The data folder " + folder + " is not a folder.");
  // A name of this process; one left by an earlier process of the same
  // number says nothing about the folder now, so the next name is tried.
  std::string probe;
  int fd = -1, err = EEXIST;
  for (int i = 0; i < 16 && fd < 0 && err == EEXIST; ++i) {
    probe = (fs::path(folder) / (".kalvo-write-test-" + std::to_string(::getpid()) + "-" + std::to_string(i))).string();
    fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    err = fd < 0 ? errno : 0;
  }
  if (fd < 0) {
    const std::string why = err == EROFS
                                ? InScreenLanguage("sistema de archivos de solo lectura", "read-only file system")
                                : std::string(std::strerror(err));
    return InScreenLanguage("La carpeta de datos " + folder + " no se puede escribir (" + why +
                                "). No se puede guardar nada alli: de a este usuario permiso para escribir en ella, o "
                                "indique otra carpeta.",
                            "The data folder " + folder + " cannot be written (" + why +
                                "). Nothing can be stored there: give this user write access to it, or name another "
                                "folder.");
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return {};
}

}  // namespace app
