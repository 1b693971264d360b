// The record of a change of a table's files is finished only once its
// maker is gone, wherever the maker runs: a maker on another workstation is
// known by the lock it holds on the record, not by its process ID.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iterator>
#include <string>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/data/kdb_swap_record.h"
#include "engine/storage/kdb_file_registry.h"
#include "tests/support/kdb_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace kdb;

// This binary again: records a rename of <dir>/t.dat to u.dat, leaves a
// process of its own holding the record open, prints that process's ID and
// ends.  A process of its own: a fork of the test would take the test's
// owner tag along.
struct HolderDispatch {
  HolderDispatch() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), {});
    const std::string flag("--kdb-swap-holder\0", 18);
    const auto at = all.find(flag);
    if (at == std::string::npos) return;
    const std::string dir = all.substr(at + flag.size()).c_str();
    TKDBFileRegistry registry;
    auto* record = new TKDBSwapRecord(registry, dir + "/t.dat");  // kept open: never destroyed
    record->WriteMove({{dir + "/t.dat", dir + "/u.dat", "", true}}, dir + "/u.dat", false);
    const pid_t holder = ::fork();
    if (holder == 0) {
      ::pause();
      ::_exit(0);
    }
    std::printf("%d\n", int(holder));
    std::fflush(stdout);
    ::_exit(0);
  }
} holderDispatch;

// A rename recorded by a process that is gone while the record stays
// locked (its child holds the record open, as a maker on another
// workstation would, whose process ID means nothing here): nothing
// finishes it until the lock goes.
TEST(SwapRecord, ARecordItsMakerStillHoldsIsLeftAloneWhateverItsProcessID) {
  kdbtest::TempDir dir;
  const std::string own = dir.File("t.dat"), moved = dir.File("u.dat");
  std::ofstream(own) << "rows";
  TKDBFileRegistry registry;
  const std::string command = fs::read_symlink("/proc/self/exe").string() + " --kdb-swap-holder '" + dir.Path() + "'";
  FILE* out = ::popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  int holder = 0;
  const int got = std::fscanf(out, "%d", &holder);
  ::pclose(out);
  ASSERT_EQ(got, 1);
  ASSERT_GT(holder, 0);

  EXPECT_FALSE(FinishDeadSwap(registry, own));
  EXPECT_FALSE(FinishDeadSwap(registry, moved));
  FinishDeadSwaps(registry, dir.Path());
  EXPECT_TRUE(fs::exists(own));
  EXPECT_FALSE(fs::exists(moved));

  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);  // when this process is the one that reaps it
  bool finished = false;
  for (int i = 0; i < 500 && !finished; ++i) {
    finished = FinishDeadSwap(registry, moved);
    if (!finished) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(finished);
  EXPECT_FALSE(fs::exists(own));
  EXPECT_TRUE(fs::exists(moved));
  for (const auto& e : fs::directory_iterator(dir.Path()))
    EXPECT_EQ(e.path().filename().string().find(".swp"), std::string::npos) << e.path();
}

}  // namespace
