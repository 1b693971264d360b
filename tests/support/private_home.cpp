// Every test program runs with a home and XDG folders of its own: before
// anything else of the program runs (the earliest static initialiser), HOME
// and the XDG folders are pointed at a new private folder under the
// temporary folder, which goes when the program ends. So a test that
// reaches the settings file, the work folder or anything the program keeps
// under the user's home writes there, never into the real ones, whether
// it is run by ctest, a script or by hand.
//
// A child process started by a test (the same program run again in a role,
// or the program under test) inherits the folders and keeps them.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr const char* kMarker = "KALVO_TEST_PRIVATE_HOME";

class TestPrivateHome {
 public:
  TestPrivateHome() {
    const char* marker = std::getenv(kMarker);
    const char* home = std::getenv("HOME");
    if (marker != nullptr && home != nullptr && std::string(marker) == home) return;  // a test's child
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kalvo-test-home.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("kalvo tests: no private home folder");
      std::_Exit(2);
    }
    folder_ = pattern;
    owner_ = ::getpid();
    const std::pair<const char*, const char*> places[] = {
        {"HOME", "/home"},          {"XDG_DATA_HOME", "/share"},   {"XDG_CONFIG_HOME", "/config"},
        {"XDG_CACHE_HOME", "/cache"}, {"XDG_STATE_HOME", "/state"}, {"XDG_RUNTIME_DIR", "/runtime"}};
    for (const auto& [name, sub] : places) {
      // The real places stay known, for the test that checks none is used.
      if (const char* real = std::getenv(name)) ::setenv((std::string("KALVO_TEST_REAL_") + name).c_str(), real, 1);
      const std::string path = folder_ + sub;
      ::mkdir(path.c_str(), 0700);
      ::setenv(name, path.c_str(), 1);
    }
    ::setenv(kMarker, (folder_ + "/home").c_str(), 1);
  }
  ~TestPrivateHome() {
    if (folder_.empty() || ::getpid() != owner_) return;
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

 private:
  std::string folder_;
  pid_t owner_ = 0;
};

// Before the other static initialisers of the program: some start child
// processes or read the environment.
__attribute__((init_priority(101))) TestPrivateHome testPrivateHome;

}  // namespace
