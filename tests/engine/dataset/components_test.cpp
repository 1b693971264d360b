#include <gtest/gtest.h>

#include "tests/support/kdb_test_support.h"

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

using kdbtest::ErrorOf;

// Runs one statement on a query that is closed first.
void RunStatement(TKDBQuery& q, const std::string& sql) {
  q.Close();
  q.SetSQLText(sql);
  q.ExecSQL();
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

// A dataset whose event reaches for the database while the database goes
// away (a grid's footer summing the lines of a table being closed) is
// refused, so no dataset is left holding the freed component; the forms'
// datasets outlive a data module freed first.
TEST_F(Components, ADatabaseGoingAwayIsNotOpenedAgainByItsDatasetsEvents) {
  kdbtest::DataDir dir;
  MakeDataModule(dir.Path());
  kdbtest::CreateTestTable(*db->Handle(), "inv");
  auto onDatabase = [&](TKDBQuery& q, const std::string& sql) {
    q.SetSessionName(session->SessionName());
    q.SetDatabaseName("vovovovav");
    q.SetSQLText(sql);
  };
  TKDBQuery lines(nullptr), sums(nullptr);
  onDatabase(lines, "select * from inv");
  onDatabase(sums, "select count(*) from inv");
  std::string refused = "not asked";
  lines.AfterClose = [&](TDataSet&) { refused = ErrorOf([&] { sums.Open(); }); };
  lines.Open();
  delete module;
  module = nullptr;
  EXPECT_FALSE(lines.Active());
  EXPECT_FALSE(sums.Active());
  EXPECT_EQ(sums.Database(), nullptr);
  EXPECT_EQ(refused, "Cannot perform this operation on a closed database");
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
  auto run = [&](const std::string& sql) { RunStatement(q, sql); };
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

namespace kdb {
namespace {

// Update and delete triggers see the memo the record had before the change,
// also after the change wrote the new value or freed the old chain.
TEST_F(Components, ChangeTriggersReadTheMemoTheRecordHadBefore) {
  kdbtest::DataDir dir;
  MakeDataModule(dir.Path());
  TKDBEngineInstance& instance = engine->Instance();
  TKDBQuery q(module);
  q.SetDatabaseName("vovovovav");
  auto run = [&](const std::string& sql) { RunStatement(q, sql); };
  run("CREATE TABLE t (id INTEGER, m MEMO, PRIMARY KEY (id))");
  const std::string longText(3000, 'x');  // several blocks
  run("INSERT INTO t (id, m) VALUES (1, 'first words " + longText + "')");
  run("INSERT INTO t (id, m) VALUES (2, 'second words')");

  std::vector<std::string> heard;
  auto oldMemo = [](dataset::TKDBRecord& record) {
    const TKDBVariant v = record.FieldByName("m").OldValue();
    return v.IsEmptyOrNull() ? std::string("<none>") : v.ToString().substr(0, 11);
  };
  instance.BeforeUpdateTrigger = [&](void*, TKDBSession*, TKDBDatabase*, const std::string&,
                                     dataset::TKDBRecord& record) { heard.push_back("bu " + oldMemo(record)); };
  instance.AfterUpdateTrigger = [&](void*, TKDBSession*, TKDBDatabase*, const std::string&,
                                    dataset::TKDBRecord& record) {
    heard.push_back("au " + oldMemo(record) + " -> " + record.FieldByName("m").AsString());
  };
  instance.AfterDeleteTrigger = [&](void*, TKDBSession*, TKDBDatabase*, const std::string&,
                                    dataset::TKDBRecord& record) { heard.push_back("ad " + oldMemo(record)); };
  run("UPDATE t SET m = 'changed' WHERE id = 1");
  run("DELETE FROM t WHERE id = 2");
  EXPECT_EQ(heard, (std::vector<std::string>{"bu first words", "au first words -> changed", "ad second word"}));

  // The copies go with the change: the table stays sound and the new values hold.
  instance.AfterUpdateTrigger = nullptr;
  instance.AfterDeleteTrigger = nullptr;
  instance.BeforeUpdateTrigger = nullptr;
  q.Close();
  q.SetSQLText("SELECT id, m FROM t");
  q.Open();
  ASSERT_EQ(q.RecordCount(), 1);
  EXPECT_EQ(q.Fields()[1]->AsString(), "changed");
  q.Close();
  run("VERIFY TABLE t");
}

// The nine data hooks as engine events: assigning one routes the engine's
// work through it, clearing it gives the built-in behaviour back.
TEST_F(Components, DataHookEventsReachTheEngineAndLeaveWhenCleared) {
  kdbtest::DataDir dir;
  MakeDataModule(dir.Path());
  TKDBEngineInstance& instance = engine->Instance();
  TKDBEngineManager& manager = instance.Handle();
  int calls = 0;
  void* seen = nullptr;
  instance.SetOnCompress([&](void* sender, const std::uint8_t* in, std::uint32_t n, std::uint8_t,
                             std::vector<std::uint8_t>& out) {
    seen = sender;
    ++calls;
    out.assign(in, in + n);
    std::reverse(out.begin(), out.end());
  });
  instance.SetOnDecompress([&](void*, const std::uint8_t* in, std::uint32_t n, std::vector<std::uint8_t>& out) {
    ++calls;
    out.assign(in, in + n);
    std::reverse(out.begin(), out.end());
  });
  const std::string text = "abcdef";
  std::vector<std::uint8_t> packed = manager.Compress(text.data(), std::uint32_t(text.size()), 6);
  EXPECT_EQ(std::string(packed.begin(), packed.end()), "fedcba");
  std::vector<std::uint8_t> back = manager.Decompress(packed.data(), std::uint32_t(packed.size()));
  EXPECT_EQ(std::string(back.begin(), back.end()), text);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(seen, &instance);
  instance.SetOnCompress(nullptr);
  instance.SetOnDecompress(nullptr);
  packed = manager.Compress(text.data(), std::uint32_t(text.size()), 6);
  EXPECT_NE(std::string(packed.begin(), packed.end()), "fedcba");  // zlib again
  back = manager.Decompress(packed.data(), std::uint32_t(packed.size()));
  EXPECT_EQ(std::string(back.begin(), back.end()), text);
  EXPECT_EQ(calls, 2);

  // The cipher: a block event that only counts still gets every block.
  int blocks = 0;
  instance.SetOnCryptoInit([&](void*, const void*, std::int32_t keyLen, TKDBCryptoData& out) {
    out.assign(std::size_t(keyLen), 7);
  });
  instance.SetOnEncryptBlock([&](void*, void* data, std::uint8_t* block) {
    ++blocks;
    for (int i = 0; i < 8; ++i) block[i] ^= static_cast<std::uint8_t*>(data)[0];
  });
  instance.SetOnDecryptBlock([&](void*, void* data, std::uint8_t* block) {
    ++blocks;
    for (int i = 0; i < 8; ++i) block[i] ^= static_cast<std::uint8_t*>(data)[0];
  });
  bool reset = false;
  instance.SetOnCryptoReset([&](void*, void*) { reset = true; });
  TKDBCryptoData state = manager.CryptoInit("0123456789abcdef", 16);
  ASSERT_EQ(state.size(), 16u);
  std::string secret = "sixteen bytes!!!";
  manager.Encrypt(state.data(), secret.data(), secret.size());
  EXPECT_EQ(secret[0], 's' ^ 7);
  manager.Decrypt(state.data(), secret.data(), secret.size());
  EXPECT_EQ(secret, "sixteen bytes!!!");
  EXPECT_EQ(blocks, 4);
  EXPECT_TRUE(reset);
  instance.SetOnEncryptBlock(nullptr);
  instance.SetOnDecryptBlock(nullptr);
  instance.SetOnCryptoInit(nullptr);
  instance.SetOnCryptoReset(nullptr);
  EXPECT_EQ(manager.CryptoInit("0123456789abcdef", 16).size(), 4184u);  // the built-in key schedule

  // Text-index filters speak UTF-8 to the program and engine text to the engine.
  instance.SetOnTextIndexFilter([](void*, const std::string& table, const std::string&, std::string& textToIndex) {
    textToIndex = table + " " + textToIndex + " café";
  });
  instance.SetOnTextIndexTokenFilter([](void*, const std::string&, const std::string&, const std::string& token,
                                        bool& include) { include = token != "skip"; });
  TKDBStringList words, stopWords;
  std::string spaceChars, includeChars;
  TKDBEngineInstance::GetDefaultTextIndexParams(stopWords, spaceChars, includeChars);
  const std::string toIndex = ToEngineText("déjà");
  EXPECT_EQ(FromEngineText(manager.TextIndexFilter("notes", "m", toIndex.data(), toIndex.size())), "notes déjà café");
  instance.BuildWordList("notes", "m", "skip keep", words, spaceChars, includeChars, false, false);
  ASSERT_EQ(words.Count(), 1u);
  EXPECT_EQ(words.Strings(0), "keep");
  instance.SetOnTextIndexFilter(nullptr);
  instance.SetOnTextIndexTokenFilter(nullptr);
  EXPECT_EQ(manager.TextIndexFilter("notes", "m", toIndex.data(), toIndex.size()), toIndex);
  instance.BuildWordList("notes", "m", "skip keep", words, spaceChars, includeChars, false, false);
  EXPECT_EQ(words.Count(), 2u);
}

// A custom SQL function declared on the engine is answered by the engine's
// event, with its arguments as named parameters.
TEST_F(Components, CustomFunctionEventAnswersSQLCalls) {
  kdbtest::DataDir dir;
  TKDBEngineInstance& instance = DefaultEngine()->Instance();
  instance.Functions().CreateFunction(ftInteger, "Twice").Params().CreateFunctionParam(ftInteger);
  std::vector<std::string> names;
  instance.SetOnCustomFunction([&](void* sender, const std::string& name, TKDBParams& params, TKDBVariant& result) {
    EXPECT_EQ(sender, &instance);
    names.push_back(name);
    if (params[0].IsNull()) return;  // NULL in, NULL out
    result = TKDBVariant::Integer(params[0].AsInteger() * 2);
  });
  MakeDataModule(dir.Path());
  TKDBQuery q(module);
  q.SetDatabaseName("vovovovav");
  q.SetSQLText("CREATE TABLE t (id INTEGER)");
  q.ExecSQL();
  q.SetSQLText("INSERT INTO t VALUES (21); INSERT INTO t VALUES (NULL)");
  q.ExecSQL();
  q.SetSQLText("SELECT id, Twice(id) AS w FROM t ORDER BY id");
  q.Open();
  std::vector<std::string> rows;
  for (q.First(); !q.Eof(); q.Next()) rows.push_back(q.Fields()[1]->IsNull() ? "NULL" : q.Fields()[1]->AsString());
  q.Close();
  EXPECT_EQ(rows, (std::vector<std::string>{"NULL", "42"}));
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(CompareNamesNoCase(names[0], "Twice"), 0);
}

// A database component left in the default session while its session name
// names another session is moved there when a dataset of that session asks
// for it, instead of the dataset getting a stranger without a folder.
TEST_F(Components, ADatasetFindsItsDatabaseLeftInTheDefaultSession) {
  kdbtest::DataDir dir;
  TKDBDatabase* stray = new TKDBDatabase(nullptr);
  stray->SetDatabaseName("shop");
  stray->SetDirectory(dir.Path());
  stray->Open();  // no session name: the default session
  ASSERT_EQ(stray->Session(), DefaultSession());
  stray->Execute("CREATE TABLE t (id INTEGER); INSERT INTO t VALUES (5)");
  stray->Close();
  TKDBSession* other = new TKDBSession(nullptr);
  other->SetSessionName("Second");
  other->SetActive(true);
  stray->SetSessionName("Second");
  ASSERT_EQ(stray->Session(), DefaultSession());  // still listed there

  TKDBQuery q(nullptr);
  q.SetSessionName("Second");
  q.SetDatabaseName("shop");
  q.SetSQLText("SELECT id FROM t");
  q.Open();
  EXPECT_EQ(q.Fields()[0]->AsInteger(), 5);
  EXPECT_EQ(stray->Session(), other);
  EXPECT_TRUE(stray->Connected());
  EXPECT_EQ(DefaultSession()->FindDatabase("shop"), nullptr);
  q.Close();
  delete stray;
  delete other;
}

}  // namespace
}  // namespace kdb
