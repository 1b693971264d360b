// The record of a change of a table's files is finished only once its
// maker is gone, wherever the maker runs: a maker on another workstation is
// known by the lock it holds on the record, not by its process ID.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/data/kdb_swap_record.h"
#include "engine/storage/kdb_file_registry.h"
#include "tests/support/kdb_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace kdb;

// A rename recorded by a process that is gone from this machine while the
// record stays locked (a child that exits, its grandchild holding the
// record open, as a maker on another workstation would): nothing finishes
// it until the lock goes.
TEST(SwapRecord, ARecordItsMakerStillHoldsIsLeftAloneWhateverItsProcessID) {
  kdbtest::TempDir dir;
  const std::string own = dir.File("t.dat"), moved = dir.File("u.dat");
  std::ofstream(own) << "rows";
  TKDBFileRegistry registry;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto* record = new TKDBSwapRecord(registry, own);  // kept open: never destroyed here
    record->WriteMove({{own, moved, "", true}}, moved, false);
    const pid_t holder = ::fork();
    if (holder == 0) {
      ::pause();
      ::_exit(0);
    }
    (void)!::write(ready[1], &holder, sizeof holder);
    ::_exit(0);
  }
  pid_t holder = 0;
  ASSERT_EQ(::read(ready[0], &holder, sizeof holder), ssize_t(sizeof holder));
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);

  EXPECT_FALSE(FinishDeadSwap(registry, own));
  EXPECT_FALSE(FinishDeadSwap(registry, moved));
  FinishDeadSwaps(registry, dir.Path());
  EXPECT_TRUE(fs::exists(own));
  EXPECT_FALSE(fs::exists(moved));

  ::kill(holder, SIGKILL);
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
