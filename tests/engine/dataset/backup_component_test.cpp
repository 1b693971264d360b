// The database component's backup calls: refused on a closed database, and
// the manager's progress and log reach the component's events only while a
// call runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/dataset/kdb_engine_component.h"
#include "engine/dataset/kdb_session_component.h"
#include "tests/engine/dataset/data_module_fixture.h"
#include "engine/lib/kdb_errors.h"
#include "tests/engine/data/lock_file_child.h"

namespace kdb {
namespace {

class BackupComponent : public DataModuleTest {
 protected:
  // Not connected: the calls must refuse a closed database first.
  void Open(const std::string& directory) { MakeDataModule(directory, "shop", false); }
  // The database lives in one folder and the backup file goes to another, so the .kbk file never
  // sits among the table files being backed up.
  kdbtest::DataDir dir;
  kdbtest::DataDir elsewhere;
};

TEST_F(BackupComponent, EventsFollowTheCallAndAClosedDatabaseIsRefused) {
  Open(dir.Path());
  const std::string name = elsewhere.File("shop.kbk");
  try {
    db->Backup(name, "", 0, {"orders"});
    ADD_FAILURE() << "a closed database made a backup";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot perform this operation on a closed database");
  }
  db->Open();
  kdbtest::CreateTestTable(*db->Handle(), "orders");

  std::vector<std::string> backupLog, restoreLog, progress;
  // The handlers stay assigned until the test ends, so the later Restore runs with OnBackupLog
  // still set. That is what lets the log size check after it prove anything.
  db->OnBackupLog = [&](void* sender, const std::string& m) {
    EXPECT_EQ(sender, db);
    backupLog.push_back(m);
  };
  db->OnBackupProgress = [&](void*, const std::string& status, int percent) {
    progress.push_back(status + " " + std::to_string(percent));
  };
  db->OnRestoreLog = [&](void*, const std::string& m) { restoreLog.push_back(m); };
  ASSERT_TRUE(db->Backup(name, "Wochenende für Läden", 6, {"orders"}));
  // Both callbacks on the manager must be empty again once the call returns, even though the
  // component's own events are still assigned.
  EXPECT_FALSE(db->Handle()->OnLog);
  EXPECT_FALSE(db->Handle()->OnSteppedProgress);
  // Two entries at least, so that front and back are different lines. rfind with position 0
  // matches only at the start, which makes it a prefix test.
  ASSERT_GE(backupLog.size(), 2u);
  EXPECT_EQ(backupLog.front().rfind("Backup of database ", 0), 0u);
  EXPECT_EQ(backupLog.back().rfind("Backup of database ", 0), 0u);
  EXPECT_NE(std::find(backupLog.begin(), backupLog.end(), "Backup of table orders completed"),
            backupLog.end());
  // Entries are status, space, percent, so this one is the status "orders (data)" reported at 100.
  EXPECT_NE(std::find(progress.begin(), progress.end(), "orders (data) 100"), progress.end());
  EXPECT_TRUE(restoreLog.empty());

  std::string description;
  double when = 0;
  std::vector<std::string> tables;
  ASSERT_TRUE(db->BackupInfo(name, description, when, tables));
  EXPECT_EQ(description, "Wochenende für Läden");
  EXPECT_EQ(tables, std::vector<std::string>{"orders"});

  // Taken before the restore: an unchanged count shows that restore lines went to OnRestoreLog
  // alone.
  const size_t logged = backupLog.size();
  ASSERT_TRUE(db->Restore(name, {"orders"}));
  EXPECT_EQ(backupLog.size(), logged);
  ASSERT_FALSE(restoreLog.empty());
  EXPECT_EQ(restoreLog.back().rfind("Restore of database ", 0), 0u);
}

}  // namespace
}  // namespace kdb
