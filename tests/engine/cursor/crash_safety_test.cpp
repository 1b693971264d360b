// A process killed inside a change leaves nothing torn: a workstation runs
// a post, an append, a delete or a commit and is killed (SIGKILL) right
// before one of its writes, each write in turn; then another process opens
// the table (or reads it through a cursor it had open all along) and finds
// every record whole, every index holding exactly one key per live record,
// every BLOB chain sound, and the change either whole or absent, also a
// transfer inside a transaction and a commit over two tables.

#include <gtest/gtest.h>
#include <signal.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <set>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cursor_test_util.h"
#include "engine/lib/kdb_errors.h"
#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/storage/kdb_file.h"
#include "engine/cursor/kdb_record_buffer.h"
#include "engine/lib/kdb_scope_exit.h"
#include "tests/support/kdb_table_check.h"

using namespace kdb;
namespace fs = std::filesystem;

namespace {

constexpr uint16_t kName = 1, kAmount = 2, kNote = 3;
constexpr int kAccounts = 12;

// "accounts": Name (unique index ByName), Amount (index ByAmount), Note (a
// BLOB whose bytes follow from name and amount, so that a record with a
// note of another change is seen at once); "ledger": Name (unique), Amount.
std::vector<TKDBFieldDefinition> AccountFields() {
  std::vector<TKDBFieldDefinition> defs = {kdbtest::NamedField("Name", kdbString, 0, 16),
                                           kdbtest::NamedField("Amount", kdbInteger),
                                           kdbtest::NamedField("Note", kdbBlob)};
  LayOutFieldDefinitions(defs);
  return defs;
}

std::vector<uint8_t> NoteFor(const std::string& name, int32_t amount, size_t length) {
  const std::string unit = name + ":" + std::to_string(amount) + ";";
  std::vector<uint8_t> note(length);
  for (size_t i = 0; i < length; ++i) note[i] = uint8_t(unit[i % unit.size()]);
  return note;
}

size_t NoteLength(int i) { return size_t(200 + 100 * i); }  // 300 .. 1,400 bytes
std::string AccountName(int i) { return (i < 10 ? "acct0" : "acct") + std::to_string(i); }

std::vector<uint8_t> Record(TKDBCursor& c, const uint8_t* from, const std::string& name,
                            int32_t amount) {
  std::vector<uint8_t> rec(size_t(c.RecordSize()));
  if (from)
    std::memcpy(rec.data(), from, rec.size());
  else
    c.InitRecord(rec.data());
  char text[17] = {};
  std::strncpy(text, name.c_str(), 16);
  c.PutField(kName, rec.data(), reinterpret_cast<const uint8_t*>(text));
  uint8_t value[4];
  PutLEInt32(value, amount);
  c.PutField(kAmount, rec.data(), value);
  return rec;
}

void WriteNote(TKDBCursor& c, std::vector<uint8_t>& rec, const std::vector<uint8_t>& note) {
  c.Blobs().OpenBlob(kNote, rec.data(), kdbBlobReadWrite, false, false);
  c.Blobs().PutBlob(kNote, rec.data(), 0, note.data(), int32_t(note.size()), false);
  c.Blobs().TruncateBlob(kNote, rec.data(), int32_t(note.size()), false);
}

// The caller's open of the note ends as a dataset ends it, also when the
// change fails; a failed post is cancelled.
void AppendAccount(TKDBCursor& c, const std::string& name, int32_t amount, size_t noteLength) {
  auto rec = Record(c, nullptr, name, amount);
  WriteNote(c, rec, NoteFor(name, amount, noteLength));
  try {
    c.AppendRecord(rec.data());
  } catch (...) {
    c.Blobs().FreeBlob(kNote, rec.data(), false, false);
    throw;
  }
  c.Blobs().FreeBlob(kNote, rec.data(), false, false);
}

void ModifyAccount(TKDBCursor& c, int32_t n, const std::string& name, int32_t amount,
                   size_t noteLength, bool loaded = false) {
  if (!loaded) c.LoadRecordForEdit(n, true);
  auto rec = Record(c, c.CurrentRecordBuffer(), name, amount);
  WriteNote(c, rec, NoteFor(name, amount, noteLength));
  try {
    c.ModifyRecord(rec.data());
  } catch (...) {
    c.Blobs().FreeBlob(kNote, rec.data(), false, false);
    c.CancelRecord();
    throw;
  }
  c.Blobs().FreeBlob(kNote, rec.data(), false, false);
}

void AppendEntry(TKDBCursor& c, const std::string& name, int32_t amount) {
  auto rec = Record(c, nullptr, name, amount);
  c.AppendRecord(rec.data());
}

// An engine (or another session of one: an engine's files are the
// process's), a session and a database on the folder.
struct Workstation {
  std::unique_ptr<TKDBEngineManager> ownEngine;
  std::unique_ptr<TKDBSessionManager> session;
  TKDBDatabaseManager* db = nullptr;
  explicit Workstation(const std::string& folder, TKDBEngineManager* engine = nullptr) {
    if (!engine) {
      ownEngine = std::make_unique<TKDBEngineManager>();
      ownEngine->Initialize("kdb.lck");
      engine = ownEngine.get();
    }
    session = std::make_unique<TKDBSessionManager>(*engine);
    session->SetLockRetries(2);
    session->SetLockWait(10);
    db = session->OpenDatabase("shop", folder, false);
  }
  ~Workstation() { session.reset(); }
  std::unique_ptr<TKDBCursor> Open(const std::string& table) {
    auto c = std::make_unique<TKDBCursor>(*db);
    c->SetTableName(table);
    c->OpenCursor();
    return c;
  }
};

// name -> amount and note length (-1: the note does not belong to the record).
using Table = std::map<std::string, std::pair<int32_t, int32_t>>;

struct Change {
  const char* op;
  Table accounts;  // after the change
  Table ledger;
};

Table Pristine() {
  Table t;
  for (int i = 1; i <= kAccounts; ++i) t[AccountName(i)] = {100, int32_t(NoteLength(i))};
  return t;
}

// The changes a workstation makes, with what the tables hold after each.
std::vector<Change> Changes() {
  std::vector<Change> changes;
  Table post = Pristine();
  post.erase("acct03");
  post["acct03b"] = {150, 1450};  // both keys move, the note grows by a block
  changes.push_back({"post", post, {}});
  Table append = Pristine();
  append["acct13"] = {70, 1000};  // a new slot and a new chain at the end of the BLOB file
  changes.push_back({"append", append, {}});
  Table del = Pristine();
  del.erase("acct05");
  changes.push_back({"delete", del, {}});
  Table transfer = Pristine();
  transfer["acct01"].first = 60;
  transfer["acct02"].first = 140;
  changes.push_back({"commit", transfer, {}});
  Table debit = Pristine();
  debit["acct01"].first = 60;
  changes.push_back({"commit2", debit, {{"move01", {40, 0}}}});
  // A table opened exclusively keeps its changes in the caches and writes
  // them in one flush when it closes.
  Table exclusive = Pristine();
  for (int i = 13; i <= 15; ++i) exclusive[AccountName(i)] = {100, int32_t(NoteLength(i))};
  changes.push_back({"exclusive", exclusive, {}});
  // The same with caches of two buffers: the change's pages reach the files
  // in many flushes while the table is held, edits, appends and a delete.
  Table evicting = Pristine();
  for (int i : {2, 4, 6}) evicting[AccountName(i)] = {100 + i, int32_t(NoteLength(i) + 700)};
  for (int i = 13; i <= 14; ++i) evicting[AccountName(i)] = {100, int32_t(NoteLength(i))};
  evicting.erase(AccountName(8));
  changes.push_back({"evicting", evicting, {}});
  // EMPTY TABLE, held exclusively until the close writes it out.
  changes.push_back({"empty", {}, {}});
  // ALTER TABLE (a field added, no backup kept) and OPTIMIZE (the old
  // files kept as the backup): a work table rebuilt, then swapped in.
  changes.push_back({"alter", Pristine(), {}});
  changes.push_back({"optimize", Pristine(), {}});
  // A repair that rebuilds every index of the sound table.
  changes.push_back({"repair", Pristine(), {}});
  // A restore of the accounts from a backup taken when acct01 held 77.
  Table restored = Pristine();
  restored["acct01"].first = 77;
  changes.push_back({"restore", restored, {}});
  // CREATE INDEX: a third index built in place, the index file copied
  // aside meanwhile.
  changes.push_back({"index", Pristine(), {}});
  return changes;
}

void CreatePress(TKDBDatabaseManager& db);
TKDBIndexDefinitions AccountIndexes();

// The writer's folder, as it was given on its command line.
std::string gWriterFolder;

// The accounts' index file made unreadable: its version byte turned.
void DamageAccountsIndex(const std::string& folder) {
  const std::string idx = (fs::path(folder) / "accounts.idx").string();
  auto bytes = kdbtest::ReadWholeFile(idx);
  if (bytes.size() < kIndexFileHeaderSize) throw std::runtime_error("no index file " + idx);
  bytes[8] = 0;
  kdbtest::WriteWholeFile(idx, bytes);
}

void RunChange(Workstation& w, std::unique_ptr<TKDBCursor>& accountsCursor,
               std::unique_ptr<TKDBCursor>& ledgerCursor, const std::string& op) {
  TKDBCursor& accounts = *accountsCursor;
  TKDBCursor& ledger = *ledgerCursor;
  if (op == "post") {
    ModifyAccount(accounts, 3, "acct03b", 150, 1450);
  } else if (op == "append") {
    AppendAccount(accounts, "acct13", 70, 1000);
  } else if (op == "delete") {
    accounts.LoadRecordForEdit(5, false);
    std::vector<uint8_t> rec(accounts.CurrentRecordBuffer(),
                             accounts.CurrentRecordBuffer() + accounts.RecordSize());
    accounts.DeleteRecord(rec.data());
  } else if (op == "commit") {
    w.db->StartTransaction(false, {"accounts"});
    ModifyAccount(accounts, 1, "acct01", 60, NoteLength(1));
    ModifyAccount(accounts, 2, "acct02", 140, NoteLength(2));
    w.db->CommitTransaction(false, true);
  } else if (op == "commit2") {
    w.db->StartTransaction(false, {"accounts", "ledger"});
    ModifyAccount(accounts, 1, "acct01", 60, NoteLength(1));
    AppendEntry(ledger, "move01", 40);
    w.db->CommitTransaction(false, true);
  } else if (op == "exclusive") {
    accountsCursor.reset();
    ledgerCursor.reset();
    auto c = std::make_unique<TKDBCursor>(*w.db);
    c->SetTableName("accounts");
    c->SetExclusive(true);
    c->OpenCursor();
    for (int i = 13; i <= 15; ++i) AppendAccount(*c, AccountName(i), 100, NoteLength(i));
    c->CloseCursor();
  } else if (op == "create") {
    CreatePress(*w.db);
  } else if (op == "restore") {
    accountsCursor.reset();
    ledgerCursor.reset();
    if (!w.db->Restore(w.db->Directory() + "accounts.bak", {"accounts"}))
      throw std::runtime_error("the restore failed");
  } else if (op == "index") {
    accountsCursor.reset();
    ledgerCursor.reset();
    TKDBCursor c(*w.db);
    c.SetTableName("accounts");
    c.SetExclusive(true);
    c.OpenCursor();
    TKDBIndexDefinition d = AccountIndexes()[2];
    d.IndexName = "ByAmountName";
    d.KeyFieldCount = 2;
    d.KeyFields[0] = kAmount;
    d.KeyFields[1] = kName;
    c.AddSecondaryIndex(d, false, false, false);
    c.CloseCursor();
  } else if (op == "rename" || op == "drop") {
    accountsCursor.reset();
    ledgerCursor.reset();
    TKDBCursor c(*w.db);
    c.SetTableName("accounts");
    if (op == "rename")
      c.RenameTable("accounts2");
    else
      c.DeleteTable();
  } else if (op == "repairdamaged") {
    // The index file damaged past reading (its version byte), then repaired.
    accountsCursor.reset();
    ledgerCursor.reset();
    DamageAccountsIndex(gWriterFolder);
    TKDBCursor c(*w.db);
    c.SetTableName("accounts");
    c.SetExclusive(true);
    c.RepairTable(false, false, false, false, false, false);
  } else if (op == "alter" || op == "optimize" || op == "repair") {
    accountsCursor.reset();
    ledgerCursor.reset();
    TKDBCursor c(*w.db);
    c.SetTableName("accounts");
    c.SetExclusive(true);
    if (op == "optimize") {
      c.OptimizeTable("", false, false);
      return;
    }
    if (op == "repair") {
      c.RepairTable(false, false, false, false, true, false);
      return;
    }
    TKDBCursor::TKDBFieldDefinitionList fields;
    uint8_t indexes = 0;
    TKDBCursor::TKDBIndexDefinitionSlots defs;
    c.OpenCursor();
    c.GetTableDefinitions(fields, indexes, defs);
    c.CloseCursor();
    fields.push_back(kdbtest::NamedField("Extra", kdbInteger));
    fields.back().FieldNum = 4;
    c.AlterTable(0, 1, 0, false, "", "", 4096, 512, -1, nullptr, {}, {}, true, false, false, fields,
                 indexes, defs);
  } else if (op == "evicting" || op == "empty") {
    accountsCursor.reset();
    ledgerCursor.reset();
    TKDBEngineManager& em = w.session->EngineManager();
    const auto saved = std::array{em.MaxDataBufferCount, em.MaxIndexBufferCount, em.MaxBlobBufferCount};
    em.MaxDataBufferCount = em.MaxIndexBufferCount = em.MaxBlobBufferCount = 2;
    kdb::TKDBScopeExit restore([&] {
      em.MaxDataBufferCount = saved[0];
      em.MaxIndexBufferCount = saved[1];
      em.MaxBlobBufferCount = saved[2];
    });
    auto c = std::make_unique<TKDBCursor>(*w.db);
    c->SetTableName("accounts");
    c->SetExclusive(true);
    c->OpenCursor();
    if (op == "empty") {
      c->EmptyTable();
    } else {
      for (int i : {2, 4, 6})
        ModifyAccount(*c, i, AccountName(i), 100 + i, NoteLength(i) + 700);
      for (int i = 13; i <= 14; ++i) AppendAccount(*c, AccountName(i), 100, NoteLength(i));
      c->LoadRecordForEdit(8, false);
      std::vector<uint8_t> rec(c->CurrentRecordBuffer(), c->CurrentRecordBuffer() + c->RecordSize());
      c->DeleteRecord(rec.data());
    }
    c->CloseCursor();
  }
}

bool OpensExclusively(const std::string& op) {
  return op == "exclusive" || op == "evicting" || op == "empty" || op == "alter" ||
         op == "optimize" || op == "restore" || op == "repair" || op == "index";
}

// Moves `amount` from record `from` to record `to` in one transaction, the
// notes following the amounts; a lock that cannot be had rolls it back.
bool Transfer(Workstation& w, TKDBCursor& c, int32_t from, int32_t to, int32_t amount) {
  w.db->StartTransaction(false, {"accounts"});
  try {
    for (const auto& [n, delta] : {std::pair{from, -amount}, std::pair{to, amount}}) {
      c.LoadRecordForEdit(n, true);
      uint8_t value[4] = {};
      char name[17] = {};
      bool blank = false;
      c.GetField(kName, c.CurrentRecordBuffer(), reinterpret_cast<uint8_t*>(name), blank);
      c.GetField(kAmount, c.CurrentRecordBuffer(), value, blank);
      ModifyAccount(c, n, name, GetLEInt32(value) + delta, NoteLength(n), true);
    }
    w.db->CommitTransaction(false, true);
    return true;
  } catch (const std::exception&) {
    w.db->RollbackTransaction();
    return false;
  }
}

// The indexes of the accounts: ByName (unique), then ByAmount.
TKDBIndexDefinitions AccountIndexes() {
  auto defs = DefaultIndexDefinitions();
  const auto fields = AccountFields();
  defs[1].IndexName = "ByName";
  defs[1].KeyUnique = true;
  defs[1].KeyFieldCount = 1;
  defs[1].KeyFields[0] = kName;
  defs[1].KeySize = uint16_t(GetFieldKeySize(fields[0]) + 1);
  defs[2].IndexName = "ByAmount";
  defs[2].KeyFieldCount = 1;
  defs[2].KeyFields[0] = kAmount;
  defs[2].KeySize = uint16_t(GetFieldKeySize(fields[1]) + 1 + kRecordIDSuffixSize);
  return defs;
}

// A new table "press" like the accounts (a BLOB field, a unique index).
void CreatePress(TKDBDatabaseManager& db) {
  db.CloseTable(db.CreateTable("press", 0, 1, 0, false, "", "", 4096, 512, -1, AccountFields(), 1,
                               AccountIndexes(), false, false, false),
                true, false, false, false);
}

// ---- the workstation that gets killed --------------------------------------------

int gWrites = 0;
int gKillAt = 0;

void CountWrite(const std::string&) {
  if (++gWrites == gKillAt) ::kill(::getpid(), SIGKILL);
}

// This binary again, on the folder's tables.  Commands, one per line:
//   arm <k>    count writes from now; die right before the k-th (0: never)
//   <change>   one of the changes above; answers "ok <writes>" or "fail <code>"
void RunWriter(const std::string& folder) {
  gWriterFolder = folder;
  Workstation w(folder);
  auto accounts = w.Open("accounts");
  auto ledger = w.Open("ledger");
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream cmd(line);
    std::string verb;
    cmd >> verb;
    if (verb == "arm") {
      cmd >> gKillAt;
      gWrites = 0;
      SetDiskWriteHook(CountWrite);
      std::cout << "ok" << std::endl;
      continue;
    }
    if (verb == "transfers") {  // transfers <ms> <seed>: moves amounts for that long
      int ms = 0;
      unsigned seed = 0;
      cmd >> ms >> seed;
      std::mt19937 random(seed);
      int done = 0;
      // At least three transfers made, however slow the machine: on a
      // loaded one (a sanitizer build, twice as many tests as cores) a
      // writer's transactions can give way for most of the time given,
      // and a count of transfers that depends on the clock alone says
      // nothing of the engine. Bounded, so a writer that never gets a turn
      // still answers.
      const auto start = std::chrono::steady_clock::now();
      const auto end = start + std::chrono::milliseconds(ms);
      const auto limit = start + std::chrono::seconds(60);
      while (std::chrono::steady_clock::now() < end ||
             (done < 3 && std::chrono::steady_clock::now() < limit)) {
        const int32_t from = int32_t(random() % kAccounts) + 1;
        const int32_t to = int32_t(from % kAccounts) + 1;
        if (Transfer(w, *accounts, from, to, int32_t(random() % 7) + 1)) ++done;
      }
      std::cout << "ok " << done << std::endl;
      continue;
    }
    const int code = kdbtest::EngineCodeOf([&] { RunChange(w, accounts, ledger, verb); });
    std::cout << (code ? "fail " + std::to_string(code) : "ok " + std::to_string(gWrites))
              << std::endl;
  }
  ledger.reset();
  accounts.reset();
}

struct WriterDispatch {
  WriterDispatch() {
    kdbtest::RunRoleIfStartedAs("--kdb-crash-writer", RunWriter);
  }
} writerDispatch;

// ---- the other workstation -------------------------------------------------------

// Every live record under one table read lock: its name, its amount and,
// when notes are read, whether its note belongs to it (its length, or -1).
void WalkAccounts(TKDBCursor& c, bool notes,
                  const std::function<void(const std::string&, int32_t, int32_t)>& visit) {
  c.TryReadLockTable();
  kdb::TKDBScopeExit unlock([&] { c.ReadUnlockTable(); });
  std::vector<uint8_t> rec(size_t(c.RecordSize()));
  for (int32_t n = 1; n <= c.PhysicalRecordsUsed(); ++n) {
    if (!c.ReadRecord(n, false, true, rec.data()) || GetRecordStatus(rec.data()) != kdbRecordLive)
      continue;
    char name[17] = {};
    uint8_t value[4] = {};
    bool blank = false;
    c.GetField(kName, rec.data(), reinterpret_cast<uint8_t*>(name), blank);
    c.GetField(kAmount, rec.data(), value, blank);
    const int32_t amount = GetLEInt32(value);
    int32_t noteLength = 0;
    if (notes) {
      const int32_t size = c.Blobs().OpenBlob(kNote, rec.data(), kdbBlobRead, false, false);
      std::vector<uint8_t> note(static_cast<size_t>(size));
      c.Blobs().GetBlob(kNote, rec.data(), 0, note.data(), size, false);
      c.Blobs().FreeBlob(kNote, rec.data(), false, false);
      noteLength = note == NoteFor(name, amount, note.size()) ? size : -1;
    }
    visit(name, amount, noteLength);
  }
}

// The table as a cursor reads it, after the whole-table check; what is
// wrong goes to `problems`.
Table Contents(TKDBCursor& c, bool notes, std::string& problems) {
  Table t;
  try {
    const kdbtest::TTableCheck check = kdbtest::CheckTable(c);
    if (!check.Whole()) problems += c.TableName() + ": " + check.Report() + "\n";
    WalkAccounts(c, notes, [&](const std::string& name, int32_t amount, int32_t noteLength) {
      t[name] = {amount, noteLength};
    });
  } catch (const std::exception& e) {
    problems += c.TableName() + ": " + e.what() + "\n";
  }
  return t;
}

// How many writes (renames and removals included) a change makes when it
// is left to finish, on a fresh copy of the pristine folder.
int WritesOf(const std::string& folder, const std::string& op) {
  // A first run in a copy of the folder: the first result table made in a
  // new temporary folder (a fresh machine's, or a test run's own) also
  // writes that folder's lock file, a write no later run makes.
  {
    kdbtest::TempDir scratch;
    for (const auto& e : fs::directory_iterator(folder))
      fs::copy_file(e.path(), fs::path(scratch.Path()) / e.path().filename());
    kdbtest::ScriptedChild first("--kdb-crash-writer", scratch.Path());
    EXPECT_EQ(first.Command("arm 0"), "ok");
    first.Command(op);
  }
  kdbtest::ScriptedChild writer("--kdb-crash-writer", folder);
  EXPECT_EQ(writer.Command("arm 0"), "ok");
  const std::string reply = writer.Command(op);
  EXPECT_EQ(reply.rfind("ok ", 0), 0u) << reply;
  return reply.rfind("ok ", 0) == 0 ? std::stoi(reply.substr(3)) : 0;
}

std::string Describe(const Table& t) {
  std::ostringstream out;
  for (const auto& [name, v] : t) out << name << "=" << v.first << "/" << v.second << " ";
  return out.str();
}

std::vector<std::string> JournalsIn(const std::string& folder) {
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".jnl") left.push_back(e.path().filename().string());
  return left;
}

// ---- a workstation whose user may only read the data folder ----------------------

// This binary again, as a reader on the folder.  Commands, one per line:
//   as <uid>          runs on as that user (and its group) from now on
//   open              opens the folder: "ok <1 when read-only, else 0>"
//   hold | release    takes the accounts' read lock and keeps it, gives it back
//   sums <ms> <notes> sums the amounts pass after pass for that long, each pass
//                     under one read lock: "ok <passes> <sum>x<count> ..."
//   contents          the accounts as read: "ok <name>=<amount>/<note> ..." or
//                     "fail <code> <message>"
int32_t SumPass(TKDBCursor& c, bool notes, bool& notesMatch);

void RunReader(const std::string& folder) {
  std::unique_ptr<Workstation> w;
  std::unique_ptr<TKDBCursor> accounts;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream cmd(line);
    std::string verb;
    cmd >> verb;
    std::string answer = "ok";
    try {
      if (verb == "as") {
        unsigned id = 0;
        cmd >> id;
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid_t(id)) != 0 || ::setuid(uid_t(id)) != 0)
          answer = std::string("error ") + std::strerror(errno);
      } else if (verb == "open") {
        w = std::make_unique<Workstation>(folder);
        answer += w->db->ReadOnly() ? " 1" : " 0";
      } else if (verb == "hold") {
        if (!accounts) accounts = w->Open("accounts");
        accounts->TryReadLockTable();
      } else if (verb == "release") {
        accounts->ReadUnlockTable();
      } else if (verb == "sums") {
        int ms = 0, notes = 0;
        cmd >> ms >> notes;
        if (!accounts) accounts = w->Open("accounts");
        std::map<int32_t, int> sums;
        bool notesMatch = true;
        int passes = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
          ++sums[SumPass(*accounts, notes != 0, notesMatch)];
          ++passes;
        }
        answer += " " + std::to_string(passes);
        for (const auto& [sum, count] : sums) answer += " " + std::to_string(sum) + "x" + std::to_string(count);
        if (!notesMatch) answer += " notes-torn";
      } else if (verb == "contents") {
        std::string problems;
        accounts.reset();
        auto c = w->Open("accounts");
        const Table t = Contents(*c, true, problems);
        answer = problems.empty() ? "ok " + Describe(t) : "problems " + problems;
      }
    } catch (const kdb::EKDBEngineError& e) {
      answer = "fail " + std::to_string(e.ErrorCode()) + " " + e.what();
    } catch (const std::exception& e) {
      answer = std::string("error ") + e.what();
    }
    for (char& ch : answer)
      if (ch == '\n') ch = ' ';
    std::cout << answer << std::endl;
  }
  accounts.reset();
  w.reset();
}

struct ReaderDispatch {
  ReaderDispatch() {
    kdbtest::RunRoleIfStartedAs("--kdb-crash-reader", RunReader);
  }
} readerDispatch;

class CrashSafety : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    FPristine = std::make_unique<kdbtest::TempDir>();
    Workstation w(FPristine->Path());
    const auto defs = AccountIndexes();
    const auto fields = AccountFields();
    w.db->CloseTable(w.db->CreateTable("accounts", 0, 1, 0, false, "", "", 4096, 512, -1, fields, 2,
                                       defs, false, false, false),
                     true, false, false, false);
    auto ledgerDefs = DefaultIndexDefinitions();
    std::vector<TKDBFieldDefinition> ledgerFields(fields.begin(), fields.begin() + 2);
    ledgerDefs[1] = defs[1];
    w.db->CloseTable(w.db->CreateTable("ledger", 0, 1, 0, false, "", "", 4096, 512, -1,
                                       ledgerFields, 1, ledgerDefs, false, false, false),
                     true, false, false, false);
    auto accounts = w.Open("accounts");
    for (int i = 1; i <= kAccounts; ++i) AppendAccount(*accounts, AccountName(i), 100, NoteLength(i));
    // The backup the restore brings back: acct01 then held 77.
    ModifyAccount(*accounts, 1, AccountName(1), 77, NoteLength(1));
    accounts.reset();
    ASSERT_TRUE(w.db->Backup(w.db->Directory() + "accounts.bak", "", 0, {"accounts"}));
    accounts = w.Open("accounts");
    ModifyAccount(*accounts, 1, AccountName(1), 100, NoteLength(1));
  }
  static void TearDownTestSuite() { FPristine.reset(); }

  // A copy of the pristine folder to run one change in.
  static void Restore(const std::string& folder) {
    for (const auto& e : fs::directory_iterator(folder)) fs::remove(e.path());
    for (const auto& e : fs::directory_iterator(FPristine->Path()))
      fs::copy_file(e.path(), fs::path(folder) / e.path().filename());
  }

  static std::unique_ptr<kdbtest::TempDir> FPristine;
};

std::unique_ptr<kdbtest::TempDir> CrashSafety::FPristine;

TEST_P(CrashSafety, KilledBeforeEachWriteTheChangeIsWholeOrAbsent) {
  const Change change = Changes()[size_t(GetParam())];
  const Table before = Pristine();
  kdbtest::TempDir dir;

  Restore(dir.Path());
  const int writes = WritesOf(dir.Path(), change.op);
  ASSERT_GT(writes, 2) << change.op;

  for (int k = 1; k <= writes + 1; ++k) {
    SCOPED_TRACE(std::string(change.op) + ", killed before write " + std::to_string(k) + " of " +
                 std::to_string(writes));
    Restore(dir.Path());
    // Every other round a workstation keeps the table open through the
    // kill and reads on: its next read lock must put the table right (not
    // beside an exclusive open, which keeps everyone else out).
    std::unique_ptr<Workstation> watcher;
    std::unique_ptr<TKDBCursor> watched;
    std::string problems;
    if (k % 2 == 0 && !OpensExclusively(change.op)) {
      watcher = std::make_unique<Workstation>(dir.Path());
      watched = watcher->Open("accounts");
      EXPECT_EQ(Contents(*watched, true, problems), before);
    }
    {
      kdbtest::ScriptedChild writer("--kdb-crash-writer", dir.Path());
      ASSERT_EQ(writer.Command("arm " + std::to_string(k)), "ok");
      const std::string reply = writer.Command(change.op);
      if (k <= writes)
        EXPECT_EQ(reply, "broken");
      else
        EXPECT_EQ(reply, "ok " + std::to_string(writes));
    }
    Table seen;
    if (watched) {
      seen = Contents(*watched, true, problems);
      EXPECT_TRUE(seen == before || seen == change.accounts) << Describe(seen);
    }
    Workstation reader(dir.Path());
    Table now, entries;
    const int code = kdbtest::EngineCodeOf([&] {
      auto accounts = reader.Open("accounts");
      auto ledger = reader.Open("ledger");
      now = Contents(*accounts, true, problems);
      entries = Contents(*ledger, false, problems);
    });
    EXPECT_EQ(code, 0) << "the tables do not open";
    EXPECT_EQ(problems, "");
    const bool absent = now == before && entries.empty();
    const bool whole = now == change.accounts && entries == change.ledger;
    EXPECT_TRUE(absent || whole) << Describe(now) << "| " << Describe(entries);
    if (!seen.empty()) {
      EXPECT_EQ(seen, now);
    }
    if (k > writes) {
      EXPECT_TRUE(whole);
    }
    EXPECT_TRUE(JournalsIn(dir.Path()).empty());
    // Nothing the dead process set aside or half made stays in the folder.
    for (const auto& e : fs::directory_iterator(dir.Path())) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name.rfind("accounts.", 0) == 0 || name.rfind("ledger.", 0) == 0 || name == "kdb.lck")
          << name;
      EXPECT_EQ(name.find(".swp"), std::string::npos) << name;
      EXPECT_EQ(name.find(".~"), std::string::npos) << name;
      // An index built in place keeps no copy of the index file, whole or cut.
      if (std::string(change.op) == "index") {
        EXPECT_EQ(name.find(".ibk"), std::string::npos) << name;
      }
    }
    // The engine's own verification agrees.
    if (OpensExclusively(change.op)) {
      TKDBCursor verify(*reader.db);
      verify.SetTableName("accounts");
      verify.SetExclusive(true);
      EXPECT_TRUE(verify.RepairTable(true, false, false, false, false, false));
    }
  }
}

// A write that fails in the middle of a change (a full disk) leaves the
// tables as they were, also those the change had written already, and the
// change can be made again: a failed commit keeps its transaction open
// with every change still waiting to be written.
void FailWrite(const std::string& fileName) {
  if (++gWrites == gKillAt) RaiseStorageError(kErrWriteError, fileName);
}

class FailingWrite : public CrashSafety {};

TEST_P(FailingWrite, AWriteFailingInTheMiddleLeavesTheTablesAsTheyWere) {
  const Change change = Changes()[size_t(GetParam())];
  const bool commit = std::string(change.op).rfind("commit", 0) == 0;
  kdbtest::TempDir dir;
  int writes = 0;
  {
    Restore(dir.Path());
    Workstation w(dir.Path());
    auto accounts = w.Open("accounts");
    auto ledger = w.Open("ledger");
    gWrites = 0;
    gKillAt = 0;
    SetDiskWriteHook(CountWrite);
    RunChange(w, accounts, ledger, change.op);
    SetDiskWriteHook(nullptr);
    writes = gWrites;
  }
  for (int k = 1; k <= writes; ++k) {
    SCOPED_TRACE(std::string(change.op) + ", write " + std::to_string(k) + " of " +
                 std::to_string(writes) + " fails");
    Restore(dir.Path());
    Workstation w(dir.Path());
    auto accounts = w.Open("accounts");
    auto ledger = w.Open("ledger");
    gWrites = 0;
    gKillAt = k;
    SetDiskWriteHook(FailWrite);
    const int code = kdbtest::EngineCodeOf([&] { RunChange(w, accounts, ledger, change.op); });
    SetDiskWriteHook(nullptr);
    EXPECT_EQ(code, kErrWriteError);
    EXPECT_EQ(w.db->InTransaction(), commit);
    std::string problems;
    {
      Workstation other(dir.Path(), w.ownEngine.get());
      auto a = other.Open("accounts");
      auto l = other.Open("ledger");
      EXPECT_EQ(Contents(*a, true, problems), Pristine());
      EXPECT_TRUE(Contents(*l, false, problems).empty());
    }
    EXPECT_TRUE(JournalsIn(dir.Path()).empty());
    // Once more, the disk writing again.
    if (commit)
      w.db->CommitTransaction(false, true);
    else
      RunChange(w, accounts, ledger, change.op);
    EXPECT_EQ(Contents(*accounts, true, problems), change.accounts);
    EXPECT_EQ(Contents(*ledger, false, problems), change.ledger);
    EXPECT_EQ(problems, "");
  }
}

// A transaction rolled back, on its own or after its commit failed at any
// of its writes, leaves the writer's cursors counting what the tables hold:
// the count taken after its appends used to stay one too high until the
// cursor next read the table.
TEST_F(CrashSafety, ARollbackLeavesTheWritersRecordCountsTrue) {
  kdbtest::TempDir dir;
  Restore(dir.Path());
  Workstation w(dir.Path());
  auto accounts = w.Open("accounts");
  auto ledger = w.Open("ledger");
  const auto change = [&](int k) {
    w.db->StartTransaction(false, {"accounts", "ledger"});
    AppendAccount(*accounts, "acctx" + std::to_string(k), 5, 300);
    AppendEntry(*ledger, "movex" + std::to_string(k), 40);
    EXPECT_EQ(accounts->RecordCount(), kAccounts + 1);
    EXPECT_EQ(ledger->RecordCount(), 1);
  };
  // How many writes the commit makes, from a copy of the folder.
  int writes = 0;
  {
    kdbtest::TempDir scratch;
    Restore(scratch.Path());
    Workstation counting(scratch.Path());
    auto a = counting.Open("accounts");
    auto l = counting.Open("ledger");
    counting.db->StartTransaction(false, {"accounts", "ledger"});
    AppendAccount(*a, "acctx", 5, 300);
    AppendEntry(*l, "movex", 40);
    gWrites = 0;
    gKillAt = 0;
    SetDiskWriteHook(CountWrite);
    counting.db->CommitTransaction(false, true);
    SetDiskWriteHook(nullptr);
    writes = gWrites;
  }
  ASSERT_GT(writes, 2);
  for (int k = 0; k <= writes; ++k) {
    SCOPED_TRACE(k == 0 ? std::string("rolled back") : "commit failed at write " + std::to_string(k));
    change(k);
    if (k > 0) {
      gWrites = 0;
      gKillAt = k;
      SetDiskWriteHook(FailWrite);
      const int code = kdbtest::EngineCodeOf([&] { w.db->CommitTransaction(false, true); });
      SetDiskWriteHook(nullptr);
      EXPECT_EQ(code, kErrWriteError);
    }
    w.db->RollbackTransaction();
    EXPECT_EQ(accounts->RecordCount(), kAccounts);
    EXPECT_EQ(ledger->RecordCount(), 0);
    EXPECT_EQ(accounts->TotalRecordCount(), kAccounts);
  }
}

// ---- readers beside writers ---------------------------------------------------

// One pass over the accounts under one table read lock: the sum of the
// amounts, and whether every note read matched its record.
int32_t SumPass(TKDBCursor& c, bool notes, bool& notesMatch) {
  int32_t sum = 0;
  WalkAccounts(c, notes, [&](const std::string&, int32_t amount, int32_t noteLength) {
    sum += amount;
    if (noteLength < 0) notesMatch = false;
  });
  return sum;
}

// A lock file nobody may write makes every session opened after it
// read-only (the workstations already open keep writing).
void MakeLockFileReadOnly(const std::string& folder, bool readOnly) {
  ASSERT_EQ(::chmod((folder + "/kdb.lck").c_str(), readOnly ? 0444 : 0644), 0);
}

class Readers : public CrashSafety {};

// Sums taken under one read lock never see a transfer half made, while two
// workstations keep moving amounts: also when every record's note is read
// on the way, and also in a read-only session.
TEST_F(Readers, TotalsStayWholeWhileTransfersRun) {
  const struct {
    const char* name;
    bool notes, readOnly;
  } cases[] = {{"amounts", false, false}, {"amounts and notes", true, false},
               {"read-only, amounts and notes", true, true}};
  for (const auto& rc : cases) {
    SCOPED_TRACE(rc.name);
    kdbtest::TempDir dir;
    Restore(dir.Path());
    kdbtest::ScriptedChild a("--kdb-crash-writer", dir.Path()), b("--kdb-crash-writer", dir.Path());
    ASSERT_EQ(a.Command("arm 0"), "ok");
    ASSERT_EQ(b.Command("arm 0"), "ok");
    if (rc.readOnly) MakeLockFileReadOnly(dir.Path(), true);
    Workstation reader(dir.Path());
    ASSERT_EQ(reader.db->ReadOnly(), rc.readOnly);
    auto c = reader.Open("accounts");
    a.Send("transfers 1500 1");
    b.Send("transfers 1500 2");
    std::map<int32_t, int> sums;
    bool notesMatch = true;
    int passes = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < end) {
      ++sums[SumPass(*c, rc.notes, notesMatch)];
      ++passes;
    }
    const std::string doneA = a.Receive(), doneB = b.Receive();
    ASSERT_EQ(doneA.rfind("ok ", 0), 0u) << doneA;
    ASSERT_EQ(doneB.rfind("ok ", 0), 0u) << doneB;
    // Transfers did run, and the reader read on while they did (a few
    // are enough to be caught half made; a slow build runs fewer).
    EXPECT_GT(std::stoi(doneA.substr(3)) + std::stoi(doneB.substr(3)), 4);
    EXPECT_GT(passes, 4);
    std::string seen;
    for (const auto& [sum, count] : sums) seen += std::to_string(sum) + " x" + std::to_string(count) + " ";
    EXPECT_EQ(sums.size(), 1u) << seen;
    EXPECT_EQ(sums.begin()->first, 100 * kAccounts) << seen;
    EXPECT_TRUE(notesMatch);
    if (rc.readOnly) MakeLockFileReadOnly(dir.Path(), false);
  }
}

// A read-only session cannot undo what a writer killed inside a commit
// left: it refuses the table with an error naming it, or (when the writer
// died before writing the table) reads it as it was; never half changed.
// Once a workstation that may write has opened it, it reads whole again.
TEST_F(Readers, ReadOnlySessionNeverShowsAKilledCommitHalfMade) {
  const Change change = Changes()[3];  // "commit": a transfer in a transaction
  ASSERT_STREQ(change.op, "commit");
  kdbtest::TempDir dir;
  Restore(dir.Path());
  const int writes = WritesOf(dir.Path(), change.op);
  ASSERT_GT(writes, 2);
  int refused = 0;
  for (int k = 1; k <= writes; ++k) {
    SCOPED_TRACE("killed before write " + std::to_string(k) + " of " + std::to_string(writes));
    Restore(dir.Path());
    {
      kdbtest::ScriptedChild writer("--kdb-crash-writer", dir.Path());
      ASSERT_EQ(writer.Command("arm " + std::to_string(k)), "ok");
      EXPECT_EQ(writer.Command(change.op), "broken");
    }
    std::string problems;
    bool first = true;
    for (const bool readOnly : {true, false, true}) {
      MakeLockFileReadOnly(dir.Path(), readOnly);
      Workstation reader(dir.Path());
      ASSERT_EQ(reader.db->ReadOnly(), readOnly);
      Table now;
      std::string message;
      const int code = kdbtest::EngineCodeOf([&] {
        try {
          auto accounts = reader.Open("accounts");
          now = Contents(*accounts, true, problems);
        } catch (const std::exception& e) {
          message = e.what();
          throw;
        }
      });
      if (std::exchange(first, false) && code == kErrAccessDenied) {
        EXPECT_NE(message.find("accounts"), std::string::npos) << message;
        ++refused;
        continue;
      }
      EXPECT_EQ(code, 0) << message;
      EXPECT_TRUE(now == Pristine() || now == change.accounts) << Describe(now);
    }
    EXPECT_EQ(problems, "");
    EXPECT_TRUE(JournalsIn(dir.Path()).empty());
  }
  EXPECT_GT(refused, 0);
}

// A workstation whose user may only read the data folder, its lock file
// among it, locks like every other: its read lock keeps writers out, its
// sums never see a transfer half made, and what a writer killed inside a
// commit left it refuses (naming the table) rather than show half made.
TEST_F(Readers, AUserWithReadRightsOnlyLocksLikeTheOthers) {
  if (::geteuid() != 0) GTEST_SKIP() << "starting a process as another user needs root";
  constexpr unsigned kNobody = 65534;
  kdbtest::TempDir dir;
  const auto restore = [&] {
    Restore(dir.Path());
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    for (const auto& e : fs::directory_iterator(dir.Path())) ASSERT_EQ(::chmod(e.path().c_str(), 0644), 0);
  };
  const auto startReader = [&] {
    auto r = std::make_unique<kdbtest::ScriptedChild>("--kdb-crash-reader", dir.Path());
    EXPECT_EQ(r->Command("as " + std::to_string(kNobody)), "ok");
    EXPECT_EQ(r->Command("open"), "ok 1");  // it may not write: read-only
    return r;
  };
  restore();
  {
    SCOPED_TRACE("a writer waits for its read lock");
    auto reader = startReader();
    Workstation writer(dir.Path());
    writer.ownEngine->WriteLockTimeout = 0;
    auto accounts = writer.Open("accounts");
    TKDBTableManager& tm = *accounts->TableManager();
    ASSERT_EQ(reader->Command("hold"), "ok");
    EXPECT_EQ(kdbtest::EngineCodeOf([&] { tm.WriteLockTable(); }), kErrTableWriteLock);
    ASSERT_EQ(reader->Command("release"), "ok");
    EXPECT_EQ(kdbtest::EngineCodeOf([&] { tm.WriteLockTable(); }), 0);
    tm.WriteUnlockTable();
  }
  {
    SCOPED_TRACE("sums while two workstations move amounts");
    kdbtest::ScriptedChild a("--kdb-crash-writer", dir.Path()), b("--kdb-crash-writer", dir.Path());
    ASSERT_EQ(a.Command("arm 0"), "ok");
    ASSERT_EQ(b.Command("arm 0"), "ok");
    auto reader = startReader();
    a.Send("transfers 1500 1");
    b.Send("transfers 1500 2");
    const std::string sums = reader->Command("sums 1500 1");
    const std::string doneA = a.Receive(), doneB = b.Receive();
    ASSERT_EQ(doneA.rfind("ok ", 0), 0u) << doneA;
    ASSERT_EQ(doneB.rfind("ok ", 0), 0u) << doneB;
    EXPECT_GT(std::stoi(doneA.substr(3)) + std::stoi(doneB.substr(3)), 4);
    ASSERT_EQ(sums.rfind("ok ", 0), 0u) << sums;
    std::istringstream in(sums.substr(3));
    int passes = 0;
    std::string seen, more;
    in >> passes >> seen;
    EXPECT_GT(passes, 4);
    EXPECT_EQ(seen, std::to_string(100 * kAccounts) + "x" + std::to_string(passes)) << sums;
    EXPECT_FALSE(in >> more) << sums;
  }
  {
    SCOPED_TRACE("a writer killed inside a commit");
    const Change change = Changes()[3];
    ASSERT_STREQ(change.op, "commit");
    const int writes = WritesOf(dir.Path(), change.op);
    ASSERT_GT(writes, 2);
    int refused = 0;
    for (int k = 1; k <= writes; ++k) {
      SCOPED_TRACE("killed before write " + std::to_string(k) + " of " + std::to_string(writes));
      restore();
      {
        kdbtest::ScriptedChild writer("--kdb-crash-writer", dir.Path());
        ASSERT_EQ(writer.Command("arm " + std::to_string(k)), "ok");
        EXPECT_EQ(writer.Command(change.op), "broken");
      }
      const std::string seen = startReader()->Command("contents");
      if (seen.rfind("fail 11013 ", 0) == 0) {
        EXPECT_NE(seen.find("accounts"), std::string::npos) << seen;
        ++refused;
        continue;
      }
      EXPECT_TRUE(seen == "ok " + Describe(Pristine()) || seen == "ok " + Describe(change.accounts)) << seen;
    }
    EXPECT_GT(refused, 0);
  }
}

// ---- tables made and replaced ----------------------------------------------------

std::vector<std::string> FilesIn(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) == 0 || name.find(".~") != std::string::npos) found.push_back(name);
  }
  std::sort(found.begin(), found.end());
  return found;
}

class Definitions : public CrashSafety {};

// CREATE killed before each of its writes and renames: the table is either
// not there (and can be created) or whole and empty; the work files the
// dead process left go at the next start of the engine in the folder.
TEST_F(Definitions, CreateKilledAtEachStepLeavesNoHalfMadeTable) {
  kdbtest::TempDir dir;
  Restore(dir.Path());
  const int writes = WritesOf(dir.Path(), "create");
  ASSERT_GT(writes, 3);
  int absent = 0, made = 0;
  for (int k = 1; k <= writes + 1; ++k) {
    SCOPED_TRACE("killed before write " + std::to_string(k) + " of " + std::to_string(writes));
    Restore(dir.Path());
    {
      kdbtest::ScriptedChild writer("--kdb-crash-writer", dir.Path());
      ASSERT_EQ(writer.Command("arm " + std::to_string(k)), "ok");
      EXPECT_EQ(writer.Command("create"), k <= writes ? "broken" : "ok " + std::to_string(writes));
    }
    Workstation next(dir.Path());
    const std::vector<std::string> left = FilesIn(dir.Path(), "press");
    for (const std::string& name : left) EXPECT_EQ(name.find(".~"), std::string::npos) << name;
    if (next.db->TableExists("press", false, false)) {
      ++made;
      EXPECT_EQ(left, (std::vector<std::string>{"press.blb", "press.dat", "press.idx"}));
      auto c = next.Open("press");
      EXPECT_EQ(c->PhysicalRecordsUsed(), 0);
      EXPECT_TRUE(kdbtest::CheckTable(*c).Whole()) << kdbtest::CheckTable(*c).Report();
      c.reset();
      TKDBCursor verify(*next.db);
      verify.SetTableName("press");
      verify.SetExclusive(true);
      EXPECT_TRUE(verify.RepairTable(true, false, false, false, false, false));
    } else {
      ++absent;
      // Made again from nothing, by a workstation that lives.
      EXPECT_EQ(kdbtest::EngineCodeOf([&] { CreatePress(*next.db); }), 0);
      auto c = next.Open("press");
      AppendAccount(*c, "acct01", 5, 400);
      EXPECT_TRUE(kdbtest::CheckTable(*c).Whole()) << kdbtest::CheckTable(*c).Report();
    }
    EXPECT_TRUE(JournalsIn(dir.Path()).empty());
  }
  EXPECT_GT(absent, 0);
  EXPECT_GT(made, 0);
}

// What a killed change of a table's files may not leave in the folder: its
// record, a work file, a file set aside.
void ExpectNoLeftovers(const std::string& folder) {
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    EXPECT_EQ(name.find(".swp"), std::string::npos) << name;
    EXPECT_EQ(name.find(".~"), std::string::npos) << name;
    EXPECT_EQ(name.find(".del"), std::string::npos) << name;
  }
  EXPECT_TRUE(JournalsIn(folder).empty());
}

// The table's own files under a name (its backup left out).
std::vector<std::string> TableFilesIn(const std::string& folder, const std::string& table) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    // Work files, and a record with nothing left to do, go at the next
    // start in the folder, like those of CREATE.
    if (name.rfind(table + ".", 0) == 0 && name != table + ".bak" && name.find(".~") == std::string::npos &&
        name.find(".swp") == std::string::npos)
      found.push_back(name);
  }
  std::sort(found.begin(), found.end());
  return found;
}

const std::vector<std::string>& WholeSet(bool renamed) {
  static const std::vector<std::string> before{"accounts.blb", "accounts.dat", "accounts.idx"};
  static const std::vector<std::string> after{"accounts2.blb", "accounts2.dat", "accounts2.idx"};
  return renamed ? after : before;
}

// RENAME killed before each of its writes and renames: a workstation that
// had the folder open all along opens the table by either name (the old
// one in odd rounds, the new one in even ones) and finds it whole under
// exactly one of them, with no file of the other name and nothing the dead
// process set aside; a workstation that opens the folder afterwards agrees.
TEST_F(Definitions, RenameKilledAtEachStepLeavesTheTableWholeUnderOneName) {
  kdbtest::TempDir dir;
  Restore(dir.Path());
  const int writes = WritesOf(dir.Path(), "rename");
  ASSERT_GE(writes, 3);
  int kept = 0, renamed = 0;
  for (int k = 1; k <= writes + 1; ++k) {
    SCOPED_TRACE("killed before write " + std::to_string(k) + " of " + std::to_string(writes));
    Restore(dir.Path());
    Workstation early(dir.Path());
    {
      kdbtest::ScriptedChild writer("--kdb-crash-writer", dir.Path());
      ASSERT_EQ(writer.Command("arm " + std::to_string(k)), "ok");
      EXPECT_EQ(writer.Command("rename"), k <= writes ? "broken" : "ok " + std::to_string(writes));
    }
    const std::string asked = k % 2 ? "accounts" : "accounts2";
    std::string problems;
    Table seen;
    const int code = kdbtest::EngineCodeOf([&] { seen = Contents(*early.Open(asked), true, problems); });
    EXPECT_TRUE(code == 0 || code == 11010) << code;
    if (code == 0) {
      EXPECT_EQ(seen, Pristine());
    }
    EXPECT_EQ(problems, "");
    const bool isRenamed = !fs::exists(dir.Path() + "/accounts.dat");
    (isRenamed ? renamed : kept)++;
    EXPECT_EQ(TableFilesIn(dir.Path(), isRenamed ? "accounts2" : "accounts"), WholeSet(isRenamed));
    EXPECT_TRUE(TableFilesIn(dir.Path(), isRenamed ? "accounts" : "accounts2").empty());
    EXPECT_EQ(code == 0, (asked == "accounts2") == isRenamed);
    Workstation late(dir.Path());
    ExpectNoLeftovers(dir.Path());
    seen = Contents(*late.Open(isRenamed ? "accounts2" : "accounts"), true, problems);
    EXPECT_EQ(seen, Pristine());
    EXPECT_EQ(problems, "");
    EXPECT_FALSE(late.db->TableExists(isRenamed ? "accounts" : "accounts2", false, false));
  }
  EXPECT_GT(kept, 0);
  EXPECT_GT(renamed, 0);
}

// RENAME onto a name whose backups a table dropped long ago left behind:
// killed before each of its writes, a rename that did not happen leaves
// those files as they were (none is removed before the rename is written
// down), and one that finishes takes them away.
TEST_F(Definitions, ARenameKilledBeforeItIsWrittenDownRemovesNothing) {
  kdbtest::TempDir dir;
  const std::vector<uint8_t> stale{'s', 't', 'a', 'l', 'e'};
  const auto restoreWithStale = [&] {
    Restore(dir.Path());
    for (const char* name : {"accounts2.dbk", "accounts2.ibk"}) kdbtest::WriteWholeFile(dir.File(name), stale);
  };
  restoreWithStale();
  const int writes = WritesOf(dir.Path(), "rename");
  ASSERT_GE(writes, 3);
  int kept = 0, renamed = 0;
  for (int k = 1; k <= writes + 1; ++k) {
    SCOPED_TRACE("killed before write " + std::to_string(k) + " of " + std::to_string(writes));
    restoreWithStale();
    {
      kdbtest::ScriptedChild writer("--kdb-crash-writer", dir.Path());
      ASSERT_EQ(writer.Command("arm " + std::to_string(k)), "ok");
      EXPECT_EQ(writer.Command("rename"), k <= writes ? "broken" : "ok " + std::to_string(writes));
    }
    Workstation late(dir.Path());  // finishes what the dead process wrote down
    const bool isRenamed = !fs::exists(dir.Path() + "/accounts.dat");
    (isRenamed ? renamed : kept)++;
    for (const char* name : {"accounts2.dbk", "accounts2.ibk"}) {
      if (!isRenamed)
        EXPECT_EQ(kdbtest::ReadWholeFile(dir.File(name)), stale) << name;
      else if (k > writes)
        EXPECT_FALSE(fs::exists(dir.File(name))) << name;
    }
  }
  EXPECT_GT(kept, 0);
  EXPECT_GT(renamed, 0);
}

// DROP killed before each of its writes and removals: the next open of the
// table finds it whole or finishes the drop, and no file of it (set aside
// or not) stays in the folder.
TEST_F(Definitions, DropKilledAtEachStepLeavesTheTableWholeOrGone) {
  kdbtest::TempDir dir;
  Restore(dir.Path());
  const int writes = WritesOf(dir.Path(), "drop");
  ASSERT_GE(writes, 4);
  int kept = 0, gone = 0;
  for (int k = 1; k <= writes + 1; ++k) {
    SCOPED_TRACE("killed before write " + std::to_string(k) + " of " + std::to_string(writes));
    Restore(dir.Path());
    Workstation early(dir.Path());
    {
      kdbtest::ScriptedChild writer("--kdb-crash-writer", dir.Path());
      ASSERT_EQ(writer.Command("arm " + std::to_string(k)), "ok");
      EXPECT_EQ(writer.Command("drop"), k <= writes ? "broken" : "ok " + std::to_string(writes));
    }
    std::string problems;
    Table seen;
    const int code = kdbtest::EngineCodeOf([&] { seen = Contents(*early.Open("accounts"), true, problems); });
    EXPECT_EQ(problems, "");
    if (code == 0) {
      ++kept;
      EXPECT_EQ(seen, Pristine());
      EXPECT_EQ(TableFilesIn(dir.Path(), "accounts"), WholeSet(false));
    } else {
      ++gone;
      EXPECT_EQ(code, 11010);
      EXPECT_TRUE(TableFilesIn(dir.Path(), "accounts").empty());
      // The name is free again.
      EXPECT_EQ(kdbtest::EngineCodeOf([&] {
                  early.db->CloseTable(early.db->CreateTable("accounts", 0, 1, 0, false, "", "", 4096, 512, -1,
                                                             AccountFields(), 1, AccountIndexes(), false,
                                                             false, false),
                                       true, false, false, false);
                }),
                0);
    }
    Workstation late(dir.Path());
    ExpectNoLeftovers(dir.Path());
  }
  EXPECT_GT(kept, 0);
  EXPECT_GT(gone, 0);
}

// A repair of an unreadable index file killed before each of its writes
// and renames: the next repair mends the table whatever the dead one left
// (its copies put back, the damaged file set aside or not), and so does a
// third one after the index is damaged again.
TEST_F(Definitions, ARepairKilledAtEachStepLeavesTheTableRepairable) {
  kdbtest::TempDir dir;
  Restore(dir.Path());
  const int writes = WritesOf(dir.Path(), "repairdamaged");
  ASSERT_GE(writes, 4);
  auto repairWhole = [&](const std::string& when) {
    SCOPED_TRACE(when);
    Workstation w(dir.Path());
    TKDBCursor repair(*w.db);
    repair.SetTableName("accounts");
    repair.SetExclusive(true);
    std::string log;
    repair.OnLog = [&](const std::string& line) { log += line + "\n"; };
    repair.RepairTable(false, false, false, false, false, false);
    EXPECT_EQ(log.find("stopped"), std::string::npos) << log;
    std::string problems;
    const int code = kdbtest::EngineCodeOf([&] { EXPECT_EQ(Contents(*w.Open("accounts"), true, problems), Pristine()); });
    EXPECT_EQ(code, 0) << log;
    EXPECT_EQ(problems, "");
  };
  for (int k = 1; k <= writes + 1; ++k) {
    SCOPED_TRACE("killed before write " + std::to_string(k) + " of " + std::to_string(writes));
    Restore(dir.Path());
    {
      kdbtest::ScriptedChild writer("--kdb-crash-writer", dir.Path());
      ASSERT_EQ(writer.Command("arm " + std::to_string(k)), "ok");
      EXPECT_EQ(writer.Command("repairdamaged"), k <= writes ? "broken" : "ok " + std::to_string(writes));
    }
    repairWhole("the repair after the kill");
    DamageAccountsIndex(dir.Path());
    repairWhole("a repair of the index damaged again");
    ExpectNoLeftovers(dir.Path());
  }
}

// ---- one folder, two paths ---------------------------------------------------------

// Each workstation may reach the data folder by a path of its own (its own
// mount point of a network share, a link), and a folder may be moved after
// a crash: the commit over two tables is killed before each of its writes
// through one path and recovered through another, the first path gone by
// then, and is still whole or absent.
enum class OtherPath { Link, BindMount, Moved };

struct TwoPaths {
  std::string killedThrough, recoveredThrough;
  std::function<void()> dropFirst;  // the killed process's path goes
};

class FolderByTwoPaths : public CrashSafety {
 protected:
  // The folder "real" under base, and the path the writer takes; false
  // when this machine cannot make it (a bind mount needs the right to).
  static bool Make(OtherPath kind, const std::string& base, TwoPaths& p) {
    const std::string real = base + "/real";
    fs::create_directories(real);
    switch (kind) {
      case OtherPath::Link:
        fs::create_directory_symlink(real, base + "/link");
        p = {base + "/link", real, [base] { fs::remove(base + "/link"); }};
        return true;
      case OtherPath::BindMount: {
        const std::string mnt = base + "/mnt";
        fs::create_directories(mnt);
        const std::string mount = "mount --bind '" + real + "' '" + mnt + "' 2>/dev/null";
        if (std::system(mount.c_str()) != 0) return false;
        p = {mnt, real, [mnt] {
               const std::string umount = "umount '" + mnt + "'";
               EXPECT_EQ(std::system(umount.c_str()), 0);
             }};
        return true;
      }
      case OtherPath::Moved:
        p = {real, base + "/moved", [base, real] { fs::rename(real, base + "/moved"); }};
        return true;
    }
    return false;
  }
};

TEST_P(FolderByTwoPaths, ACommitKilledThroughOnePathIsUndoneThroughAnother) {
  const OtherPath kind = OtherPath(GetParam());
  const Change change = Changes()[4];  // commit2: the accounts and the ledger
  ASSERT_STREQ(change.op, "commit2");
  kdbtest::TempDir counting;
  Restore(counting.Path());
  const int writes = WritesOf(counting.Path(), change.op);
  ASSERT_GT(writes, 2);
  for (int k = 1; k <= writes + 1; ++k) {
    SCOPED_TRACE("killed before write " + std::to_string(k) + " of " + std::to_string(writes));
    kdbtest::TempDir base;
    TwoPaths paths;
    if (!Make(kind, base.Path(), paths)) GTEST_SKIP() << "no bind mount on this machine";
    // A round that stops early leaves no mount behind (one already gone
    // only fails to go again).
    struct Unmount {
      std::string at;
      ~Unmount() {
        if (!at.empty()) (void)!std::system(("umount '" + at + "' 2>/dev/null").c_str());
      }
    } unmount{kind == OtherPath::BindMount ? paths.killedThrough : std::string()};
    Restore(paths.killedThrough);
    {
      kdbtest::ScriptedChild writer("--kdb-crash-writer", paths.killedThrough);
      ASSERT_EQ(writer.Command("arm " + std::to_string(k)), "ok");
      const std::string reply = writer.Command(change.op);
      EXPECT_EQ(reply, k <= writes ? std::string("broken") : "ok " + std::to_string(writes));
    }
    paths.dropFirst();
    std::string problems;
    Table now, entries;
    {
      Workstation reader(paths.recoveredThrough);
      const int code = kdbtest::EngineCodeOf([&] {
        auto accounts = reader.Open("accounts");
        auto ledger = reader.Open("ledger");
        now = Contents(*accounts, true, problems);
        entries = Contents(*ledger, false, problems);
      });
      EXPECT_EQ(code, 0) << "the tables do not open";
    }
    EXPECT_EQ(problems, "");
    const bool absent = now == Pristine() && entries.empty();
    const bool whole = now == change.accounts && entries == change.ledger;
    EXPECT_TRUE(absent || whole) << Describe(now) << "| " << Describe(entries);
    if (k > writes) {
      EXPECT_TRUE(whole);
    }
    EXPECT_TRUE(JournalsIn(paths.recoveredThrough).empty());
  }
}

// The same for a swap of the table's files (ALTER) and a RENAME: what the
// dead workstation wrote down names the files relative to the folder, and
// the next one to open the folder by its own path finishes it there.
TEST_P(FolderByTwoPaths, ASwapOrRenameKilledThroughOnePathIsFinishedThroughAnother) {
  const OtherPath kind = OtherPath(GetParam());
  for (const std::string op : {"alter", "rename"}) {
    kdbtest::TempDir counting;
    Restore(counting.Path());
    const int writes = WritesOf(counting.Path(), op);
    ASSERT_GT(writes, 2) << op;
    for (int k = 1; k <= writes + 1; ++k) {
      SCOPED_TRACE(op + ", killed before write " + std::to_string(k) + " of " + std::to_string(writes));
      kdbtest::TempDir base;
      TwoPaths paths;
      if (!Make(kind, base.Path(), paths)) GTEST_SKIP() << "no bind mount on this machine";
      struct Unmount {
        std::string at;
        ~Unmount() {
          if (!at.empty()) (void)!std::system(("umount '" + at + "' 2>/dev/null").c_str());
        }
      } unmount{kind == OtherPath::BindMount ? paths.killedThrough : std::string()};
      Restore(paths.killedThrough);
      {
        kdbtest::ScriptedChild writer("--kdb-crash-writer", paths.killedThrough);
        ASSERT_EQ(writer.Command("arm " + std::to_string(k)), "ok");
        EXPECT_EQ(writer.Command(op), k <= writes ? std::string("broken") : "ok " + std::to_string(writes));
      }
      paths.dropFirst();
      std::string problems;
      Table now;
      {
        Workstation reader(paths.recoveredThrough);
        const bool renamed = !reader.db->TableExists("accounts", false, false);
        if (op == "alter") {
          EXPECT_FALSE(renamed);
        } else {
          EXPECT_EQ(renamed, reader.db->TableExists("accounts2", false, false));
        }
        const int code = kdbtest::EngineCodeOf(
            [&] { now = Contents(*reader.Open(renamed ? "accounts2" : "accounts"), true, problems); });
        EXPECT_EQ(code, 0) << "the table does not open";
      }
      EXPECT_EQ(problems, "");
      EXPECT_EQ(now, Pristine()) << Describe(now);
      ExpectNoLeftovers(paths.recoveredThrough);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, FolderByTwoPaths, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 0   ? "Link"
                                              : info.param == 1 ? "BindMount"
                                                                : "Moved");
                         });

std::string ChangeName(const ::testing::TestParamInfo<int>& info) {
  return Changes()[size_t(info.param)].op;
}

INSTANTIATE_TEST_SUITE_P(Changes, CrashSafety, ::testing::Range(0, int(Changes().size())),
                         ChangeName);
// The exclusive close is left out: a close whose flush fails is not a
// change to make again.
INSTANTIATE_TEST_SUITE_P(Changes, FailingWrite, ::testing::Range(0, 5), ChangeName);

}  // namespace
