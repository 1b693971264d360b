#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "engine/dataset/kdb_engine_component.h"
#include "engine/dataset/kdb_session_component.h"
#include "tests/engine/dataset/data_module_fixture.h"
#include "engine/dataset/kdb_dataset.h"
#include "engine/dataset/kdb_query.h"
#include "engine/dataset/kdb_text.h"
#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_paths.h"
#include "tests/engine/data/lock_file_child.h"

namespace kdb {
namespace {

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EDatabaseError& e) {
    return e.what();
  }
  return "no error";
}

// Every test starts and ends with no engine component in the process.
class Components : public DataModuleTest {
 protected:
  void TearDown() override {
    DataModuleTest::TearDown();
    EXPECT_EQ(EngineInstance(), nullptr);
  }
  // The buffer values come after the engine's Active, as a stored form has them.
  void MakeDataModule(const std::string& directory) {
    DataModuleTest::MakeDataModule(directory, "vovovovav", true, [this] {
      engine->Instance().SetMaxTableDataBufferSize(98304);
      engine->Instance().SetMaxTableIndexBufferSize(196608);
    });
  }
};

TEST_F(Components, EngineSettingsFollowTheirRules) {
  TKDBEngineInstance& e = DefaultEngine()->Instance();
  e.SetMaxTableIndexBufferSize(1000);
  EXPECT_EQ(e.MaxTableIndexBufferSize(), 32768);
  EXPECT_EQ(e.Handle().MaxIndexBufferSize, 32768);
  e.SetMaxTableDataBufferCount(3);
  EXPECT_EQ(e.MaxTableDataBufferCount(), 16);
  e.SetTableDataExtension("dat");
  EXPECT_EQ(e.TableDataExtension(), ".dat");
  e.SetTableIndexExtension(".IDX");
  EXPECT_EQ(e.TableIndexExtension(), ".IDX");
  e.SetTableBlobExtension("");
  EXPECT_EQ(e.TableBlobExtension(), ".");
  e.SetTableFilterIndexThreshhold(101);
  EXPECT_EQ(e.TableFilterIndexThreshhold(), 1);
  e.SetTableMaxReadLockCount(0);
  EXPECT_EQ(e.TableMaxReadLockCount(), 100);

  EXPECT_EQ(ErrorOf([&] { e.IsValidLocale(0); }), "Cannot perform this operation when the engine is not active");
  e.SetActive(true);
  EXPECT_TRUE(e.Handle().Initialized());
  EXPECT_NO_THROW(e.SetLockFileName("kdb.lck"));  // unchanged
  EXPECT_EQ(ErrorOf([&] { e.SetLockFileName("other.lck"); }),
            "Cannot perform this operation when the engine is active");
  EXPECT_EQ(ErrorOf([&] { e.SetMaxTableBlobBufferSize(65536); }),
            "Cannot perform this operation when the engine is active");
  EXPECT_EQ(ErrorOf([&] { e.GetSessionByName("Nope"); }), "Session name 'Nope' is not valid");
  EXPECT_EQ(e.FindSession(""), DefaultSession());
  EXPECT_EQ(e.FindSession("DEFAULT"), DefaultSession());
  EXPECT_EQ(TKDBEngine::QuotedSQLStr("O'Peña"), "'O''Peña'");
  EXPECT_THROW(TKDBEngine::QuotedSQLStr("\xE2\x9C\x93"), EDatabaseError);
}

TEST_F(Components, DataModuleStartsAndReconnects) {
  kdbtest::DataDir dir;
  MakeDataModule(dir.Path());
  EXPECT_TRUE(engine->Active());
  EXPECT_EQ(engine->Instance().MaxTableDataBufferSize(), 98304);  // applied before activation
  EXPECT_EQ(session->SessionName(), "KDBSession1_1");
  EXPECT_EQ(session->Handle()->Name(), "KDBSession1_1_0");
  EXPECT_TRUE(DefaultSession()->Active());  // started first
  EXPECT_EQ(db->SessionName(), "KDBSession1_1");
  ASSERT_TRUE(db->Connected());
  EXPECT_EQ(db->Session(), session);
  EXPECT_EQ(session->FindDatabase("VOVOVOVAV"), db);

  // Start-up closes it, points it at the data folder and connects again.
  db->Close();
  EXPECT_FALSE(db->Connected());
  kdbtest::DataDir other;
  db->SetDirectory(other.Path() + "//");
  EXPECT_EQ(db->Directory().back(), other.Path().back());  // trailing delimiters dropped
  db->Open();
  kdbtest::CreateTestTable(*db->Handle(), "inv");
  std::vector<std::string> names;
  session->GetTableNames("vovovovav", names);
  EXPECT_EQ(names, std::vector<std::string>{"inv"});

  // Two components on one folder share one database manager.
  auto* second = new TKDBDatabase(module);
  second->SetDatabaseName("segunda");
  second->SetDirectory(other.Path());
  second->Open();
  EXPECT_EQ(second->Handle(), db->Handle());
  // A folder name through the session makes a temporary component.
  TKDBDatabase* temp = session->OpenDatabase(other.Path());
  EXPECT_TRUE(temp->Temporary());
  EXPECT_EQ(temp->Handle(), db->Handle());
  session->CloseDatabase(temp);  // kept: KeepConnections
  EXPECT_EQ(session->FindDatabase(other.Path()), temp);
  session->DropConnections();
  EXPECT_EQ(session->FindDatabase(other.Path()), nullptr);

  session->Close();
  EXPECT_FALSE(db->Connected());
  EXPECT_EQ(ErrorOf([&] { TKDBSession extra(module); }), "This auto-session already exists");
}

TEST_F(Components, TransactionsThroughTheDatabaseComponent) {
  kdbtest::DataDir dir;
  MakeDataModule(dir.Path());
  kdbtest::CreateTestTable(*db->Handle(), "inv");
  TKDBTableManager* inv = db->Handle()->OpenTable("inv", "", false, false, false, false, false, true);
  kdbtest::WorkstationProcess other;
  ASSERT_EQ(other.Command("open " + dir.Path() + " 0 10 0"), "ok");
  ASSERT_EQ(other.Command("table inv"), "ok");

  std::vector<std::string> events;
  db->OnStartTransaction = [&](void*) { events.push_back(db->InTransaction() ? "start late" : "start"); };
  db->OnCommit = [&](void*) { events.push_back("commit"); };
  db->OnRollback = [&](void*) { events.push_back("rollback"); };

  db->StartTransaction({"inv"});
  EXPECT_TRUE(db->InTransaction());
  kdbtest::AppendRecord(*inv, 1);
  EXPECT_EQ(other.Command("count inv"), "0");
  db->Rollback();
  EXPECT_EQ(other.Command("count inv"), "0");
  EXPECT_EQ(inv->RecordCount(), 0);

  db->StartTransaction();
  kdbtest::AppendRecord(*inv, 2);
  EXPECT_EQ(other.Command("count inv"), "0");
  EXPECT_EQ(ErrorOf([&] { db->StartTransaction(); }), "Database 'vovovovav' already has an active transaction");
  db->Commit();
  EXPECT_EQ(other.Command("count inv"), "1");
  EXPECT_EQ(events, (std::vector<std::string>{"start", "rollback", "start", "commit"}));

  EXPECT_EQ(ErrorOf([&] { db->Commit(); }), "Database 'vovovovav' has no active transaction");
  EXPECT_EQ(ErrorOf([&] { db->Rollback(); }), "Database 'vovovovav' has no active transaction");
  EXPECT_EQ(events.size(), 4u);  // no event for a refused call
  db->Handle()->CloseTable(inv, false, false, false, false);
  db->Close();
  EXPECT_EQ(ErrorOf([&] { db->StartTransaction(); }), "Cannot perform this operation on a closed database");
}

TEST_F(Components, SessionAndDatabaseErrors) {
  kdbtest::DataDir dir;
  MakeDataModule(dir.Path());
  auto* named = new TKDBSession(nullptr);
  auto* unnamed = new TKDBSession(nullptr);
  auto* nameless = new TKDBDatabase(nullptr);
  auto* lost = new TKDBDatabase(nullptr);
  struct Case {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[&] { unnamed->SetActive(true); }, "Session name is missing"},
      {[&] { named->SetSessionName("kdbsession1_1"); }, "Session name 'kdbsession1_1' already exists"},
      {[&] { session->SetSessionName("x"); }, "Cannot perform this operation on the active auto-session"},
      {[&] { DefaultSession()->SetSessionName("Other"); }, "Cannot perform this operation on an active session"},
      {[&] { named->AddPassword("x"); }, "Cannot perform this operation on an inactive session"},
      {[&] { nameless->Open(); }, "Database name is missing"},
      {[&] { lost->SetDatabaseName("lost"); lost->SetSessionName("Nobody"); lost->Open(); },
       "Session name 'Nobody' is not valid"},
      {[&] { db->SetDirectory("/elsewhere"); }, "Cannot perform this operation on an open database"},
      {[&] { nameless->SetDatabaseName("c:/data/shop"); }, "Database name 'c:\\data\\shop' is not valid"},
      {[&] { nameless->SetSessionName("KDBSession1_1"); nameless->SetDatabaseName("VOVOVOVAV"); },
       "Database name 'VOVOVOVAV' already exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(ErrorOf(c.call), c.message);
  }
  EXPECT_FALSE(unnamed->Active());  // a failed start leaves it stopped
  auto* auto2 = new TKDBSession(nullptr);
  auto2->SetName("Other");
  TComponent holder(nullptr);
  auto* first = new TKDBSession(&holder);
  auto* second = new TKDBSession(&holder);
  (void)first;
  EXPECT_EQ(ErrorOf([&] { second->SetAutoSessionName(true); }),
            "The active auto-session can be the only active session");
  delete nameless;
  delete lost;
}

TEST_F(Components, FreedComponentsLeaveNoDanglingLinks) {
  kdbtest::DataDir dir;
  MakeDataModule(dir.Path());
  TKDBDatabase* temp = session->OpenDatabase(dir.Path());
  ASSERT_TRUE(temp->Connected());
  delete session;  // frees its temporary databases; the module's database forgets it
  session = nullptr;
  EXPECT_EQ(db->Session(), nullptr);
  EXPECT_FALSE(db->Connected());
  // The data module's engine goes; the default engine keeps the instance.
  delete engine;
  ASSERT_NE(EngineInstance(), nullptr);
  EXPECT_EQ(EngineInstance()->GetSessionByName("Default"), DefaultSession());
}

// A data module's engine may outlive the process's default components: they
// are made again on first use, under their usual names.
TEST_F(Components, DefaultComponentsAreMadeAgainAfterTheyWereFinalized) {
  kdbtest::DataDir dir;
  MakeDataModule(dir.Path());
  ASSERT_NE(DefaultSession(), nullptr);
  FinalizeDefaultComponents();
  ASSERT_NE(EngineInstance(), nullptr);  // the module's engine keeps it
  TKDBSession* again = nullptr;
  ASSERT_NO_THROW(again = DefaultSession());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->SessionName(), "Default");
  EXPECT_EQ(EngineInstance()->GetSessionByName("Default"), again);
  again->SetActive(true);
  EXPECT_TRUE(db->Connected());
}

// A session keeps its result and work tables in a folder of the user's own
// (readable by no one else), not in the temporary folder all users share.
TEST_F(Components, ASessionsTablesGoToAFolderOfTheUsersOwn) {
  kdbtest::DataDir dir;
  MakeDataModule(dir.Path());
  const std::string folder = session->PrivateDir();
  ASSERT_FALSE(folder.empty());
  struct stat st {};
  ASSERT_EQ(::lstat(EngineToNativePath(ToEngineText(folder)).c_str(), &st), 0) << folder;
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, ::getuid());
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The engine's announcements reach the engine's events with the program's
// own components: a before-trigger fills in a value that is then written,
// an after-trigger sees the row, a failing trigger stops the change with
// 11314, a refused insert reaches the error event, and transactions and
// statements are told as they end.
TEST_F(Components, EngineEventsHearRecordsTransactionsAndStatements) {
  kdbtest::DataDir dir;
  MakeDataModule(dir.Path());
  TKDBEngineInstance& instance = engine->Instance();
  TKDBQuery q(module);
  q.SetDatabaseName("vovovovav");
  auto run = [&](const std::string& sql) {
    q.Close();
    q.SetSQLText(sql);
    q.ExecSQL();
  };
  run("CREATE TABLE t (id INTEGER, s VARCHAR(10), PRIMARY KEY (id))");

  std::vector<std::string> heard;
  instance.BeforeInsertTrigger = [&](void* sender, TKDBSession* s, TKDBDatabase* d, const std::string& table,
                                     dataset::TKDBRecord& record) {
    EXPECT_EQ(sender, &instance);
    EXPECT_EQ(s, session);
    EXPECT_EQ(d, db);
    if (record.FieldByName("id").AsInteger() == 13) throw std::runtime_error("unlucky");
    if (record.FieldByName("s").IsNull()) record.FieldByName("s").SetAsString("fülled");
    heard.push_back("before " + table);
  };
  instance.AfterInsertTrigger = [&](void*, TKDBSession*, TKDBDatabase*, const std::string& table,
                                    dataset::TKDBRecord& record) {
    heard.push_back("after " + table + " " + record.FieldByName("s").AsString());
  };
  const std::uint8_t answer = kErrorResponseFail;  // the error goes on as it was
  instance.OnInsertError = [&](void*, TKDBSession*, TKDBDatabase*, const std::string&, dataset::TKDBRecord& record,
                               const std::exception&, std::uint8_t& action) {
    heard.push_back("error " + record.FieldByName("id").AsString());
    action = answer;
  };
  instance.StartTransactionTrigger = [&](void*, TKDBSession*, TKDBDatabase* d, const std::vector<std::string>& tables) {
    EXPECT_EQ(d, db);
    heard.push_back("start " + std::to_string(tables.size()));
  };
  instance.CommitTrigger = [&](void*, TKDBSession*, TKDBDatabase*) { heard.push_back("commit"); };
  instance.SQLTrigger = [&](void*, TKDBSession*, TKDBDatabase*, TSQLStatementType type, const std::string& sql,
                            double, std::int32_t rows) {
    if (type == TSQLStatementType::stInsert) heard.push_back("sql " + sql.substr(0, 6) + " " + std::to_string(rows));
  };

  run("INSERT INTO t (id) VALUES (1)");
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { run("INSERT INTO t (id) VALUES (13)"); }), kErrTriggerError);
  db->StartTransaction();
  run("INSERT INTO t (id, s) VALUES (2, 'own')");
  db->Commit();
  heard.push_back("--");
  EXPECT_NE(kdbtest::EngineCodeOf([&] { run("INSERT INTO t (id, s) VALUES (1, 'twice')"); }), 0);
  // The failing trigger's error reaches the error event too, as any failed insert does.
  EXPECT_EQ(heard, (std::vector<std::string>{"before t", "after t fülled", "sql INSERT 1", "error 13", "start 0", "before t",
                                             "after t own", "sql INSERT 1", "commit", "--", "before t", "error 1"}));
  q.Close();
  q.SetSQLText("SELECT id, s FROM t");
  q.Open();
  std::vector<std::string> rows;
  for (q.First(); !q.Eof(); q.Next()) rows.push_back(q.Fields()[0]->AsString() + "|" + q.Fields()[1]->AsString());
  q.Close();
  EXPECT_EQ(rows, (std::vector<std::string>{"1|fülled", "2|own"}));
}

}  // namespace
}  // namespace kdb
