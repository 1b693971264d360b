// A table lock whose taking fails half-way gives back what it took: a lock
// kept after its error would shut every other workstation out of the table
// until this one closes it.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "engine/data/kdb_errors.h"
#include "engine/data/kdb_lock_file.h"
#include "lock_file_child.h"

namespace {

using kdbtest::EngineCodeOf;

struct LockCase {
  const char* name;
  std::function<void(kdb::TKDBDatabaseManager&, kdb::TKDBTableManager&)> take;
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class LockMeetingAnUnreadableHeader : public ::testing::TestWithParam<LockCase> {};

// Every lock re-reads the data header to see the changes of others; here
// that read fails, as it does on a file cut short.
TEST_P(LockMeetingAnUnreadableHeader, GivesBackWhatItTook) {
  kdbtest::DataDir dir;
  kdbtest::TestEngine e;
  auto* db = e.session->OpenDatabase("shop", dir.Path(), false);
  kdbtest::CreateTestTable(*db, "orders");
  auto* tm = db->OpenTable("orders", "", false, false, false, false, false, true);
  kdbtest::WorkstationProcess other;
  ASSERT_EQ(other.Command("open " + dir.Path() + " 2 10 0"), "ok");
  ASSERT_EQ(other.Command("table orders"), "ok");

  const std::string dataFile = dir.File("orders.dat");
  const auto whole = kdbtest::ReadWholeFile(dataFile);
  std::filesystem::resize_file(dataFile, 100);
  EXPECT_NE(EngineCodeOf([&] { GetParam().take(*db, *tm); }), 0);
  EXPECT_TRUE(tm->TableLocks()->LockStates().Empty());
  EXPECT_FALSE(tm->TableIsLocked());
  EXPECT_FALSE(db->InTransaction());
  kdbtest::WriteWholeFile(dataFile, whole);

  // The other workstation can write to the table and lock all of it.
  EXPECT_EQ(other.Command("writelock orders"), "ok");
  EXPECT_EQ(other.Command("writeunlock orders"), "ok");
  EXPECT_EQ(other.Command("lockrecord orders 1"), "ok");
  EXPECT_EQ(other.Command("unlockrecord orders 1"), "ok");
  // And this one takes the lock now that the file reads again.
  EXPECT_EQ(EngineCodeOf([&] { GetParam().take(*db, *tm); }), 0);
  db->RollbackTransaction();
  db->CloseTable(tm, false, false, false, false);
}

INSTANTIATE_TEST_SUITE_P(
    Locks, LockMeetingAnUnreadableHeader,
    ::testing::Values(LockCase{"Read", [](auto&, auto& tm) { tm.ReadLockTable(); }},
                      LockCase{"Write", [](auto&, auto& tm) { tm.WriteLockTable(); }},
                      LockCase{"Record", [](auto&, auto& tm) { tm.LockRecord(1); }},
                      LockCase{"WholeTable", [](auto&, auto& tm) { tm.LockTable(); }},
                      LockCase{"Transaction",
                               [](auto& db, auto&) { db.StartTransaction(false, {"orders"}); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
