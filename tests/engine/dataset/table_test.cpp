// The table component as the program's forms use it, through the real
// engine, session ("KDBSession1_1", auto-named) and database ("vovovovav")
// components of a data module: binding by name, creation, order, keys,
// ranges, master and detail, locks, facts, and the maintenance calls with
// their failures (another workstation is a real second process).

#include <gtest/gtest.h>

#include "tests/support/kdb_test_support.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/dataset/kdb_engine_component.h"
#include "engine/dataset/kdb_session_component.h"
#include "engine/dataset/kdb_table.h"
#include "tests/engine/dataset/data_module_fixture.h"
#include "engine/lib/kdb_datetime.h"
#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_paths.h"
#include "tests/engine/data/lock_file_child.h"

namespace kdb {
namespace {

using kdbtest::ErrorOf;

// Runs f and turns its outcome into a number: 0 when nothing is thrown, the engine's own code for
// an EKDBEngineError, and -1 for another std::exception, which is also recorded as a test failure.
// The engine handler has to stay first, because handlers are tried in order and the general one
// would hide the code.
int CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EKDBEngineError& e) {
    return e.ErrorCode();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not an engine error: " << e.what();
    return -1;
  }
  return 0;
}

// Gives each test a fresh folder with a data module on it, and builds tables there through
// components. Table only makes a component and touches no file. Orders returns its table open on
// the first record, while Lines returns its table closed, so that a test can link it to a master
// before opening it.
class TableComponent : public DataModuleTest {
 protected:
  void SetUp() override {
    MakeDataModule(dir.Path(), "vovovovav", true, [this] {
      // The low retry count and short wait let a test that expects a refused lock or open get its
      // error soon.
      session->SetLockRetryCount(2);
      session->SetLockWaitTime(5);
    });
  }
  // A table component of the data module on the database alias.
  TKDBTable* Table(const std::string& name) {
    auto* t = new TKDBTable(module);
    t->SetDatabaseName("vovovovav");
    t->SetTableName(name);
    return t;
  }
  // "orders": Num integer (primary), Name string(20) with a case-insensitive
  // index, Amount money, Notes memo; indexes ByName (Name) and NameNum
  // (Name;Num). Filled with the given numbers, named "N<num>".
  TKDBTable* Orders(const std::vector<int>& nums = {1, 2, 3, 4, 5}) {
    TKDBTable* t = Table("orders");
    // The table is created only when its file is not there yet. A second call in the same test
    // would append to the existing rows, and a number already stored would then be refused as a
    // duplicate primary key.
    if (!std::filesystem::exists(dir.File("orders.dat"))) {
      t->FieldDefs().Add("Num", ftInteger, 0, true);
      t->FieldDefs().Add("Name", ftString, 20);
      t->FieldDefs().Add("Amount", ftCurrency);
      t->FieldDefs().Add("Notes", ftMemo);
      // ByName is defined ahead of the primary index on purpose: the creation test checks that
      // CreateTable moves the primary one to the front of the list.
      t->IndexDefs().Add("ByName", "Name", SetOf(ixCaseInsensitive));
      t->IndexDefs().Add("", "Num", SetOf(ixPrimary));
      t->IndexDefs().Add("NameNum", "Name;Num", 0);
      t->CreateTable();
    }
    t->Open();
    // Rows are stored in the order given but read back in key order, so {3, 1, 2} is walked as 1,
    // 2, 3. Number 3 gets the name "N3" and the amount 30; Notes is left unset.
    for (int n : nums) {
      t->Append();
      t->FieldByName("Num").SetAsInteger(n);
      t->FieldByName("Name").SetAsString("N" + std::to_string(n));
      t->FieldByName("Amount").SetAsInteger(n * 10);
      t->Post();
    }
    t->First();
    return t;
  }
  // "lines": OrderNo integer, Item string(10), with index ByOrder.
  TKDBTable* Lines() {
    // Creates the table without checking for an existing one, so it can be called once per test.
    // The chosen index ByOrder is what lets OrderNo be matched with a master's field later.
    TKDBTable* t = Table("lines");
    t->FieldDefs().Add("OrderNo", ftInteger);
    t->FieldDefs().Add("Item", ftString, 10);
    t->IndexDefs().Add("ByOrder", "OrderNo", 0);
    t->CreateTable();
    t->SetIndexName("ByOrder");
    return t;
  }
  // Walks the whole table in its current order and within its current range, and leaves the cursor
  // at the end. A test that needs a certain record afterwards has to move there again.
  static std::vector<int> Nums(TKDBTable& t, const char* field = "Num") {
    std::vector<int> out;
    for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName(field).AsInteger());
    return out;
  }

  kdbtest::DataDir dir;
};

TEST_F(TableComponent, BindsToTheDatabaseComponentByName) {
  TKDBTable* t = Orders({});
  EXPECT_EQ(t->SessionName(), "KDBSession1_1");
  EXPECT_EQ(t->Database(), db);
  EXPECT_EQ(t->DBSession(), session);
  ASSERT_EQ(db->DataSetCount(), 1);
  // The names and the exclusive flag decide what gets opened, so they are refused while the table
  // is active. ErrorOf gives the message of the error, or "no error" when the call succeeds.
  EXPECT_EQ(ErrorOf([&] { t->SetDatabaseName("other"); }), "Cannot perform this operation on an open dataset");
  EXPECT_EQ(ErrorOf([&] { t->SetTableName("x"); }), "Cannot perform this operation on an open dataset");
  EXPECT_EQ(ErrorOf([&] { t->SetExclusive(true); }), "Cannot perform this operation on an open dataset");
  t->Close();
  EXPECT_EQ(t->Database(), nullptr) << "a closed table does not hold its database";
  EXPECT_EQ(db->DataSetCount(), 0);

  // Closing the database closes its datasets.
  t->Open();
  db->Close();
  EXPECT_FALSE(t->Active());
  db->Open();

  // A folder as DatabaseName, or a full path as TableName, goes through a
  // temporary database component of the session.
  TKDBTable direct(nullptr);
  // This component has no data module as its owner, so the session is named explicitly. The full
  // path is then split: the last part stays as TableName, and the folder becomes DatabaseName with
  // backslashes and a closing one.
  direct.SetSessionName("KDBSession1_1");
  direct.SetTableName(dir.Path() + "/ORDERS.DAT");
  EXPECT_EQ(direct.TableName(), "ORDERS.DAT");
  EXPECT_EQ(direct.DatabaseName(), NormalizePathSeparators(dir.Path()) + "\\");
  direct.Open();
  EXPECT_EQ(direct.Database()->Handle(), db->Handle()) << "one database manager per folder";
  EXPECT_TRUE(direct.Database()->Temporary());
  direct.Close();
  // The table is closed again here, so the name is accepted even though no such folder is opened.
  // It shows that forward slashes are turned round when the name is set, not at the next open.
  EXPECT_EQ(ErrorOf([&] { direct.SetDatabaseName("a/b"); }), "no error");
  EXPECT_EQ(direct.DatabaseName(), "a\\b");
}

TEST_F(TableComponent, CreateTableNumbersFieldsAndPutsThePrimaryIndexFirst) {
  TKDBTable* t = Orders({});
  t->Close();
  // Field numbers count from 1 while the list counts from 0, so the definition at index 3, Notes,
  // has number 4.
  EXPECT_EQ(t->FieldDefs().FieldDefs(3)->FieldNo(), 4);
  ASSERT_EQ(t->IndexDefs().Count(), 3);
  EXPECT_TRUE(InSet(t->IndexDefs().IndexDefs(0)->Options(), ixPrimary));
  EXPECT_EQ(t->IndexDefs().IndexDefs(1)->Name(), "ByName");

  // Read back from the table itself.
  TKDBTable* back = Table("orders");
  // The new component has no definitions of its own. What Update finds therefore comes from the
  // stored table, and it is read without opening the component.
  back->IndexDefs().Update();
  ASSERT_EQ(back->IndexDefs().Count(), 3);
  EXPECT_EQ(back->IndexDefs().IndexDefs(0)->Fields(), "Num");
  EXPECT_EQ(back->IndexDefs().IndexDefs(2)->Fields(), "Name;Num");
  back->FieldDefs().Update();
  EXPECT_EQ(back->FieldDefs().Count(), 4);
  EXPECT_TRUE(back->FieldDefs().FieldDefs(0)->Required());
  EXPECT_TRUE(back->Exists());

  // Without a primary definition the engine makes its own.
  TKDBTable* plain = Table("plain");
  EXPECT_FALSE(plain->Exists());
  plain->FieldDefs().Add("A", ftInteger);
  plain->CreateTable();
  plain->Open();
  // The engine's own index counts as one index field, but no field object stands for RecordID.
  // Position 0 therefore fails with the name of that field, while position 1 fails because it lies
  // past the end.
  EXPECT_EQ(plain->IndexFieldCount(), 1);
  EXPECT_EQ(ErrorOf([&] { plain->IndexFields(0); }), "Cannot access index field 'RecordID'");
  EXPECT_EQ(ErrorOf([&] { plain->IndexFields(1); }), "Field index out of range");

  TKDBTable* two = Table("two");
  two->FieldDefs().Add("A", ftInteger);
  two->IndexDefs().Add("P1", "A", SetOf(ixPrimary));
  two->IndexDefs().Add("P2", "A", SetOf(ixPrimary));
  // The second primary index is refused before a table is left behind, as the Exists check after
  // it shows.
  EXPECT_EQ(ErrorOf([&] { two->CreateTable(); }), "Only one primary index allowed per table");
  EXPECT_FALSE(two->Exists());
}

// Each operation of the program's tables with the engine failure it meets.
TEST_F(TableComponent, EngineFailuresOfTheTableOperations) {
  Orders({1, 2})->Close();
  TKDBTable* missing = Table("nothere");
  TKDBTable* again = Table("orders");
  again->FieldDefs().Add("X", ftInteger);
  TKDBTable* orders = Table("Orders.Dat");
  // The cases depend on their order, since the last two share one component: the fourth opens it
  // and leaves it open after its failure, and the fifth needs it open to append. "Orders.Dat" also
  // shows that case and extension do not matter in a table name.
  struct Case {
    const char* what;
    std::function<void()> op;
    int code;
  } cases[] = {
      {"open a missing table", [&] { missing->Open(); }, 11010},
      {"delete a missing table", [&] { missing->DeleteTable(); }, 11010},
      {"create an existing table", [&] { again->CreateTable(); }, 13060},
      {"empty a table held open shared",
       [&] {
         orders->Open();
         orders->EmptyTable();
       },
       10253},
      {"post a duplicate key",
       [&] {
         orders->Append();
         orders->FieldByName("Num").SetAsInteger(2);
         orders->Post();
       },
       9729},
  };
  for (const Case& c : cases) EXPECT_EQ(CodeOf(c.op), c.code) << c.what;
  EXPECT_EQ(orders->State(), dsInsert) << "a refused post keeps the insert";
  // The refused record is still being inserted, so it is dropped before the walk; the rows read
  // next are then just the stored 1 and 2.
  orders->Cancel();
  EXPECT_EQ(Nums(*orders), (std::vector<int>{1, 2}));
  EXPECT_FALSE(missing->Active());
  EXPECT_EQ(missing->Database(), nullptr) << "a failed open lets the database go";
}

TEST_F(TableComponent, ATableHeldExclusivelyByAnotherWorkstationIsRefused) {
  Orders({1})->Close();
  TKDBTable* t = Table("orders");
  {
    // The block bounds the life of the other process. Its exclusive hold goes when the object is
    // destroyed at the closing brace, and only then can the open below succeed.
    kdbtest::WorkstationProcess other;
    ASSERT_EQ(other.Command("open " + dir.Path() + " 0 10 50"), "ok");
    ASSERT_EQ(other.Command("xtable orders"), "ok");
    EXPECT_EQ(CodeOf([&] { t->Open(); }), 11013);
    EXPECT_FALSE(t->Active());
  }  // the other workstation ends
  t->Open();
  EXPECT_EQ(t->RecordCount(), 1);
}

TEST_F(TableComponent, ExclusiveReadOnlyAndFlush) {
  TKDBTable* t = Orders({1, 2});
  t->Close();
  t->SetReadOnly(true);
  t->Open();
  EXPECT_TRUE(t->ReadOnly());
  EXPECT_FALSE(t->CanModify());
  // The refusal comes as an EDatabaseError from the dataset layer, so the test checks the type and
  // not an engine code.
  EXPECT_THROW(t->Edit(), EDatabaseError);
  t->Close();
  t->SetReadOnly(false);
  t->SetExclusive(true);
  t->Open();
  TKDBTable* second = Table("orders");
  EXPECT_EQ(CodeOf([&] { second->Open(); }), 11013) << "an exclusive open keeps other handles out";
  t->Edit();
  t->FieldByName("Name").SetAsString("Flushed");
  t->Post();
  EXPECT_NO_THROW(t->FlushBuffers());
  const TDateTime updated = t->LastUpdated();
  // A TDateTime counts in days, so the limit of 1.0 accepts a stamp up to a day away from now in
  // either direction.
  EXPECT_LT(std::fabs(updated - Now()), 1.0) << updated;
  t->Close();
  EXPECT_DOUBLE_EQ(t->LastUpdated(), updated) << "read from the closed table's header";
  EXPECT_EQ(t->VersionNum(), "4.00");
  EXPECT_EQ(t->IndexPageSize(), 4096);
  // The same component that was refused with 11013 can open now, because the exclusive handle has
  // been closed. It reads the edited name back from the stored table.
  second->Open();
  EXPECT_EQ(second->FieldByName("Name").AsString(), "Flushed");
  EXPECT_NO_THROW(second->FlushBuffers());
}

TEST_F(TableComponent, IndexOrderByNameOrByFields) {
  TKDBTable* t = Orders({3, 1, 2});
  // The table stands on its first record in key order, which is 1 and not the 3 that was appended
  // first. After both edits the names are 1 "b", 2 "N2" and 3 "A", chosen so that the two name
  // indexes sort them differently.
  t->Edit();
  t->FieldByName("Name").SetAsString("b");
  t->Post();  // 1 -> "b"
  t->Last();
  t->Edit();
  t->FieldByName("Name").SetAsString("A");
  t->Post();  // 3 -> "A"
  EXPECT_EQ(Nums(*t), (std::vector<int>{1, 2, 3}));
  t->SetIndexName("ByName");
  EXPECT_EQ(Nums(*t), (std::vector<int>{3, 1, 2})) << "A, b, N2 without regard to case";
  EXPECT_EQ(t->IndexFields(0).FieldName(), "Name");
  t->SetIndexFieldNames("Name;Num");
  EXPECT_EQ(t->IndexName(), "");
  EXPECT_EQ(t->IndexFieldCount(), 2);
  // In NameNum the letters compare by code: A is 65, N is 78 and b is 98, which puts record 1
  // last. ByName ignored case and so had b ahead of N2.
  EXPECT_EQ(Nums(*t), (std::vector<int>{3, 2, 1})) << "case-sensitive: A, N2, b";
  t->SetIndexFieldNames("Num");
  EXPECT_EQ(t->IndexFieldCount(), 1);
  // Fields are accepted only when an index covers them, and none covers Amount, so the call fails
  // at once on the open table.
  EXPECT_EQ(ErrorOf([&] { t->SetIndexFieldNames("Amount"); }), "No index for fields 'Amount'");
  t->SetIndexName("");
  EXPECT_EQ(Nums(*t), (std::vector<int>{1, 2, 3}));
  std::vector<std::string> names;
  t->GetIndexNames(names);
  EXPECT_EQ(names.size(), 3u);

  // Chosen while closed, applied on open.
  t->Close();
  // Both ByName and NameNum begin with Name. The order 3, 1, 2 on opening shows that ByName is
  // taken, since NameNum would give 3, 2, 1.
  t->SetIndexFieldNames("Name");
  t->Open();
  EXPECT_EQ(Nums(*t), (std::vector<int>{3, 1, 2}));
  t->Close();
  // On a closed table the setter does not look for an index. The same wrong fields are therefore
  // reported by Open here, not by the call that sets them.
  t->SetIndexFieldNames("Amount");
  EXPECT_EQ(ErrorOf([&] { t->Open(); }), "No index for fields 'Amount'");
}

TEST_F(TableComponent, KeysFindAndKeepThePositionWhenMissing) {
  TKDBTable* t = Orders({10, 20, 30, 40});
  EXPECT_TRUE(t->FindKey({TKDBVariant::Integer(30)}));
  EXPECT_EQ(t->FieldByName("Num").AsInteger(), 30);
  EXPECT_FALSE(t->FindKey({TKDBVariant::Integer(25)}));
  EXPECT_EQ(t->FieldByName("Num").AsInteger(), 30) << "a missing key leaves the position";
  // FindNearest goes to the first key that is not below the one given, so 25 lands on 30. For 99
  // there is no such key, and the check accepts either the end of the table or the last record.
  t->FindNearest({TKDBVariant::Integer(25)});
  EXPECT_EQ(t->FieldByName("Num").AsInteger(), 30);
  t->FindNearest({TKDBVariant::Integer(99)});
  EXPECT_TRUE(t->Eof() || t->FieldByName("Num").AsInteger() == 40);

  // In this state the field setters fill a search key and leave the record alone, so only fields
  // of the current index can be set.
  t->SetKey();
  EXPECT_EQ(t->State(), dsSetKey);
  EXPECT_EQ(ErrorOf([&] { t->FieldByName("Name").SetAsString("x"); }), "Field 'Name' is not in the current index");
  t->FieldByName("Num").SetAsInteger(20);
  EXPECT_EQ(t->KeyFieldCount(), 1);
  EXPECT_TRUE(t->GotoKey()) << "GotoKey posts the key edit";
  EXPECT_EQ(t->FieldByName("Num").AsInteger(), 20);
  // EditKey opens the key built before for a change, here from 20 to 15. No record has 15, so
  // GotoKey fails, and GotoNearest then uses the same key to reach 20.
  t->EditKey();
  t->FieldByName("Num").SetAsInteger(15);
  t->Post();
  EXPECT_FALSE(t->GotoKey());
  t->GotoNearest();
  EXPECT_EQ(t->FieldByName("Num").AsInteger(), 20);
  EXPECT_EQ(ErrorOf([&] { t->KeyFieldCount(); }), "Dataset is not in edit or insert mode");

  // A partial key over two fields.
  t->SetIndexName("NameNum");
  // One value is given for the two-field index Name;Num. The search then compares Name alone,
  // which is enough to find "N30".
  EXPECT_TRUE(t->FindKey({TKDBVariant::String("N30")}));
  EXPECT_EQ(t->FieldByName("Num").AsInteger(), 30);
}

TEST_F(TableComponent, RangesShowTheirRecordsAndCancelKeepsTheRecord) {
  TKDBTable* t = Orders({1, 2, 3, 4, 5, 6, 7});
  t->SetRange({TKDBVariant::Integer(3)}, {TKDBVariant::Integer(5)});
  EXPECT_TRUE(t->Ranged());
  EXPECT_EQ(t->FieldByName("Num").AsInteger(), 3) << "starts at the first in range";
  EXPECT_EQ(t->RecordCount(), 3);
  EXPECT_EQ(Nums(*t), (std::vector<int>{3, 4, 5}));
  t->First();
  t->Next();  // 4
  // The cursor is on 4 when the range goes. It has to stay on that record while the count grows
  // from 3 back to 7.
  t->CancelRange();
  EXPECT_FALSE(t->Ranged());
  EXPECT_EQ(t->FieldByName("Num").AsInteger(), 4) << "the current record stays";
  EXPECT_EQ(t->RecordCount(), 7);

  // Start and end set through the fields; a cancelled edit of the start
  // restores the previous one.
  t->SetRangeStart();
  t->FieldByName("Num").SetAsInteger(2);
  t->Post();
  t->SetRangeEnd();
  t->FieldByName("Num").SetAsInteger(3);
  t->Post();
  // The start is 2 and the end 3 at this point. Cancelling the edit has to bring back 2: had 6
  // stayed, the range from 6 to 3 would show nothing instead of 2 and 3.
  t->EditRangeStart();
  t->FieldByName("Num").SetAsInteger(6);
  t->Cancel();
  t->ApplyRange();
  EXPECT_EQ(Nums(*t), (std::vector<int>{2, 3}));
  t->EditRangeEnd();
  t->FieldByName("Num").SetAsInteger(4);
  t->Post();
  t->ApplyRange();
  EXPECT_EQ(Nums(*t), (std::vector<int>{2, 3, 4}));
  // A new index order drops the range.
  t->SetIndexName("ByName");
  EXPECT_FALSE(t->Ranged());
  EXPECT_EQ(t->RecordCount(), 7);
}

TEST_F(TableComponent, DetailFollowsItsMaster) {
  TKDBTable* orders = Orders({1, 2, 3});
  TKDBTable* lines = Lines();
  lines->Open();
  // The lines are appended out of order and two belong to order 2, so the checks below show that
  // the details are found through the index and not by where they were stored.
  for (auto [o, item] : std::vector<std::pair<int, const char*>>{{2, "b1"}, {1, "a1"}, {2, "b2"}, {3, "c1"}}) {
    lines->Append();
    lines->FieldByName("OrderNo").SetAsInteger(o);
    lines->FieldByName("Item").SetAsString(item);
    lines->Post();
  }
  lines->Close();
  auto* source = new TDataSource(module);
  source->SetDataSet(orders);
  lines->SetMasterSource(source);
  // MasterFields names the master's field, and its partner is the field of the detail's current
  // index, OrderNo of ByOrder. Each move of the master sets a new range on that index.
  lines->SetMasterFields("Num");
  lines->Open();
  EXPECT_EQ(lines->RecordCount(), 1) << "order 1 has one line";
  EXPECT_EQ(lines->FieldByName("Item").AsString(), "a1");
  orders->Next();  // order 2
  EXPECT_EQ(lines->RecordCount(), 2);
  EXPECT_EQ(lines->FieldByName("Item").AsString(), "b1") << "starts at the first detail";
  lines->Append();
  EXPECT_EQ(lines->FieldByName("OrderNo").AsInteger(), 2) << "a new detail takes the link field";
  lines->FieldByName("Item").SetAsString("b3");
  lines->Post();
  EXPECT_EQ(lines->RecordCount(), 3);
  std::vector<TField*> masters, details;
  lines->GetDetailLinkFields(masters, details);
  ASSERT_EQ(masters.size(), 1u);
  EXPECT_EQ(masters[0]->FieldName(), "Num");
  ASSERT_EQ(details.size(), 1u);
  EXPECT_EQ(details[0]->FieldName(), "OrderNo");
  orders->Last();
  EXPECT_EQ(lines->FieldByName("Item").AsString(), "c1");
  orders->Close();
  EXPECT_FALSE(lines->Ranged()) << "a closed master drops the range";
  // Without a master all lines show again: the four appended at first and "b3", added under order
  // 2.
  EXPECT_EQ(lines->RecordCount(), 5);

  auto* back = new TDataSource(module);
  back->SetDataSet(lines);
  // The lines already follow the orders, so making the orders follow the lines would close a loop.
  // It is refused although the orders table is closed.
  EXPECT_EQ(ErrorOf([&] { orders->SetMasterSource(back); }), "Circular data links are not allowed");
}

TEST_F(TableComponent, RecordLocksOfThisProgramAndGotoCurrent) {
  TKDBTable* a = Orders({1, 2, 3});
  TKDBTable* b = Table("orders.dat");
  b->Open();
  a->Next();  // 2
  EXPECT_FALSE(a->RecordIsLocked());
  // GotoCurrent puts b on the record where a stands, so both look at record 2 before b locks it by
  // starting an edit.
  b->GotoCurrent(*a);
  EXPECT_EQ(b->FieldByName("Num").AsInteger(), 2) << "\"orders\" and \"orders.dat\" are one table";
  b->Edit();
  EXPECT_TRUE(a->RecordIsLocked()) << "another dataset of this session holds it";
  EXPECT_TRUE(b->RecordIsLocked());
  // RecordIsLocked asks about the current record only. On record 1 it answers false although b
  // still holds record 2, so a has to come back to 2 after the cancel to see that the lock is
  // gone.
  a->First();
  EXPECT_FALSE(a->RecordIsLocked());
  b->Cancel();
  a->Next();
  EXPECT_FALSE(a->RecordIsLocked()) << "cancel unlocks";

  TKDBTable* other = Lines();
  other->Open();
  EXPECT_EQ(ErrorOf([&] { a->GotoCurrent(*other); }), "Source and destination tables are incompatible");
}

TEST_F(TableComponent, MaintenanceCalls) {
  TKDBTable* t = Orders({5, 3, 1, 4, 2});
  t->Close();

  // Copy into this database and into another folder by path.
  t->CopyTable("vovovovav", "ordcopy");
  kdbtest::DataDir elsewhere;
  // The false asks for the structure without the rows, which the count of 0 in the other folder
  // confirms.
  t->CopyTable(elsewhere.Path(), "ordcopy", false);
  TKDBTable* copy = Table("ordcopy");
  copy->Open();
  EXPECT_EQ(Nums(*copy), (std::vector<int>{1, 2, 3, 4, 5}));
  copy->Close();
  TKDBTable far(nullptr);
  far.SetSessionName("KDBSession1_1");
  far.SetTableName(elsewhere.Path() + "/ordcopy");
  far.Open();
  EXPECT_EQ(far.RecordCount(), 0) << "copied without data";
  far.Close();

  // Optimise by an index, keeping backups.
  t->OptimizeTable("ByName");
  EXPECT_TRUE(std::filesystem::exists(dir.File("orders.dbk")));
  EXPECT_EQ(CodeOf([&] { t->Open(); }), 0);
  EXPECT_EQ(Nums(*t), (std::vector<int>{1, 2, 3, 4, 5}));

  // Indexes of the open table; deleting the active one gives primary order.
  t->Close();
  // The table has to be reopened exclusively for this part: EmptyTable on a table held open shared
  // fails with code 10253.
  t->SetExclusive(true);
  t->Open();
  t->AddIndex("ByAmountDesc", "Amount", SetOf(ixDescending));
  t->SetIndexName("ByAmountDesc");
  // The amount is ten times the number, so descending amounts list the numbers from 5 down to 1.
  EXPECT_EQ(Nums(*t), (std::vector<int>{5, 4, 3, 2, 1}));
  t->DeleteIndex("ByAmountDesc");
  EXPECT_EQ(t->IndexName(), "");
  EXPECT_EQ(Nums(*t), (std::vector<int>{1, 2, 3, 4, 5}));
  t->EmptyTable();
  EXPECT_EQ(t->RecordCount(), 0);
  EXPECT_TRUE(t->Eof());
  t->Close();
  t->SetExclusive(false);

  // Closed: empty, alter, rename, delete.
  copy->EmptyTable();
  copy->Open();
  EXPECT_EQ(copy->RecordCount(), 0);
  copy->Append();
  copy->FieldByName("Num").SetAsInteger(9);
  copy->Post();
  copy->Close();
  // Update loads the stored definitions first, so the list describes the whole table and Extra
  // comes after the existing fields. AlterTable then keeps Num with its value 9 and leaves Extra
  // null in the old row.
  copy->FieldDefs().Update();
  copy->FieldDefs().Add("Extra", ftInteger);  // a new field after the others
  copy->AlterTable();
  copy->Open();
  EXPECT_EQ(copy->FieldByName("Num").AsInteger(), 9) << "existing data carried over";
  EXPECT_TRUE(copy->FieldByName("Extra").IsNull());
  EXPECT_EQ(ErrorOf([&] { copy->RenameTable("x"); }), "Cannot perform this operation on an open dataset");
  copy->Close();
  copy->RenameTable("renamed.dat");
  // The component follows the rename and drops the extension from its name. The Exists and
  // DeleteTable calls after it therefore act on the renamed table.
  EXPECT_EQ(copy->TableName(), "renamed");
  EXPECT_TRUE(copy->Exists());
  copy->DeleteTable();
  EXPECT_FALSE(copy->Exists());
  EXPECT_FALSE(std::filesystem::exists(dir.File("renamed.dat")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("ordcopy.dat")));

  t->DeleteAllIndexes();
  // Clearing the updated mark makes Update read the indexes from the table again instead of
  // relying on the list it already has.
  t->IndexDefs().SetUpdated(false);
  t->IndexDefs().Update();
  EXPECT_EQ(t->IndexDefs().Count(), 1) << "only the primary index stays";
  EXPECT_EQ(db->DataSetCount(), 0) << "no call keeps the database";
}

// Memo and picture values of many records, written one record after the
// other through one table: each record keeps its own, through edits, a
// cancelled edit, a delete and a re-open.
TEST_F(TableComponent, BlobValuesOfEveryRecordAreKeptApart) {
  TKDBTable* t = Table("notes");
  t->FieldDefs().Add("Num", ftInteger, 0, true);
  t->FieldDefs().Add("Note", ftMemo);
  t->FieldDefs().Add("Pic", ftGraphic);
  t->IndexDefs().Add("", "Num", SetOf(ixPrimary));
  t->CreateTable();
  t->Open();
  std::map<int, std::pair<std::string, std::string>> want;
  for (int n = 1; n <= 5; ++n) {
    t->Append();
    t->FieldByName("Num").SetAsInteger(n);
    if (n != 3) {  // record 3 has none
      // Odd records get a note of 5 characters and even ones a note of 700, so short and long
      // values alternate. Record 2 has 700 times 'c' and a picture of 6 bytes with value 2. A
      // value mixed up with a neighbour's would differ in length as well as content.
      want[n] = {std::string(n % 2 ? 5 : 700, char('a' + n)), std::string(std::size_t(n) * 3, char(n))};
      t->FieldByName("Note").SetAsString(want[n].first);
      t->FieldByName("Pic").SetAsString(want[n].second);
    } else {
      want[n] = {};
    }
    t->Post();
  }
  t->First();
  t->Edit();
  t->FieldByName("Note").SetAsString("changed");
  t->Post();
  want[1].first = "changed";
  t->Next();
  t->Edit();
  t->FieldByName("Note").SetAsString("dropped");
  t->Cancel();
  t->Next();
  ASSERT_EQ(t->FieldByName("Num").AsInteger(), 3);
  t->Delete();
  want.erase(3);
  // The first pass reads through the table as it was written, then closes and reopens it for the
  // second. Comparing whole maps also catches a record too many or one missing.
  for (int pass = 0; pass < 2; ++pass) {
    std::map<int, std::pair<std::string, std::string>> got;
    for (t->First(); !t->Eof(); t->Next())
      got[t->FieldByName("Num").AsInteger()] = {t->FieldByName("Note").AsString(), t->FieldByName("Pic").AsString()};
    EXPECT_EQ(got, want) << (pass == 0 ? "as written" : "after a re-open");
    t->Close();
    t->Open();
  }
}

// The facts of an encrypted table with a full-text index, read while the
// table is closed and while it is open, as the program asks for them.
TEST_F(TableComponent, EncryptionAndFullTextFactsOfATable) {
  session->AddPassword("pässwort");
  std::unique_ptr<TKDBTable> t(Table("secret"));
  t->FieldDefs().Add("Num", ftInteger, 0, true);
  t->FieldDefs().Add("Name", ftString, 20);
  t->FieldDefs().Add("Notes", ftMemo);
  t->IndexDefs().Add("", "Num", SetOf(ixPrimary));
  t->CreateTable(0, 1, 0, true, "pässwort", "kept", 4096, 512, -1, "Name;Notes");
  std::unique_ptr<TKDBTable> plain(Orders({}));
  plain->Close();
  // The closed pass has to come first, because the other one opens the table and leaves it open.
  // The plain table stays closed in both passes and serves as the contrast.
  for (bool open : {false, true}) {
    SCOPED_TRACE(open ? "open" : "closed");
    if (open) t->Open();
    EXPECT_TRUE(t->Encrypted());
    EXPECT_EQ(t->Password(), "pässwort");
    EXPECT_EQ(t->TextIndexFields(), "Name;Notes");
    EXPECT_NE(t->TextIndexSpaceChars().find(' '), std::string::npos);
    const std::vector<std::string>& words = t->TextIndexStopWords();
    // The getter returns a reference, and comparing addresses shows that two calls give the same
    // list and not a new one each time.
    EXPECT_EQ(&words, &t->TextIndexStopWords());  // one list object
    EXPECT_FALSE(plain->Encrypted());
    EXPECT_EQ(plain->Password(), "");
    EXPECT_EQ(plain->TextIndexFields(), "");
  }
}

// Semaphores are numbered 1 to 1024; one held by a table component of
// another session is refused until it is given back.
TEST_F(TableComponent, SemaphoresAreHeldByOneSessionAtATime) {
  std::unique_ptr<TKDBTable> t(Orders({}));
  for (std::int64_t n : {0, -1, 1025}) EXPECT_FALSE(t->LockSemaphore(n)) << n;
  EXPECT_TRUE(t->LockSemaphore(1));
  EXPECT_TRUE(t->LockSemaphore(1024));

  TKDBSession other(nullptr);
  other.SetSessionName("Other");
  // This second session in the same process gets a single retry with a short wait, so the lock it
  // is refused below returns false quickly.
  other.SetLockRetryCount(1);
  other.SetLockWaitTime(1);
  TKDBTable second(nullptr);
  second.SetSessionName("Other");
  second.SetDatabaseName(dir.Path());
  second.SetTableName("orders");
  second.Open();
  EXPECT_FALSE(second.LockSemaphore(1));
  EXPECT_TRUE(second.LockSemaphore(2));
  EXPECT_TRUE(t->UnlockSemaphore(1));
  EXPECT_TRUE(second.LockSemaphore(1));
  EXPECT_TRUE(second.UnlockSemaphore(1));
  EXPECT_FALSE(t->UnlockSemaphore(0));
  second.Close();
  t->Close();
  // On a closed table a valid number raises an error. A false answer is kept for numbers out of
  // range or semaphores held elsewhere.
  EXPECT_THROW(t->LockSemaphore(3), EDatabaseError);
}

// A field definition makes the field a stored form would hold for it, and
// a field or index definition hands itself to the dataset layer's.
TEST_F(TableComponent, FieldDefinitionsMakeTheirFields) {
  // CreateTable is never called here: all the fields below are made from the definitions alone.
  std::unique_ptr<TKDBTable> t(Table("made"));
  TKDBFieldDef* num = t->FieldDefs().Add("Num", ftInteger, 0, true);
  TKDBFieldDef* name = t->FieldDefs().Add("Name", ftString, 12);
  name->SetAttributes(SetOf(faReadonly));
  TKDBFieldDef* odd = t->FieldDefs().Add("Odd", ftCursor);
  struct Case {
    TFieldType type;
    const char* fieldClass;
  };
  const Case classes[] = {{ftInteger, "TIntegerField"}, {ftFixedChar, "TStringField"}, {ftMemo, "TMemoField"},
                          {ftCurrency, "TCurrencyField"}, {ftCursor, ""}, {ftUnknown, ""}};
  // One definition is switched through the types, which shows that its field class follows the
  // current type. Types without a field class give an empty name, not an error.
  TKDBFieldDef* probe = t->FieldDefs().Add("Probe", ftInteger);
  for (const Case& c : classes) {
    probe->SetDataType(c.type);
    EXPECT_EQ(probe->FieldClass(), c.fieldClass) << int(c.type);
  }
  EXPECT_EQ(TKDBFieldDef().FieldClass(), "");  // in no list

  TFieldDefInfo info;
  name->AssignTo(info);
  EXPECT_EQ(info.Name, "Name");
  EXPECT_EQ(info.DataType, ftString);
  EXPECT_EQ(info.Size, 12);
  EXPECT_FALSE(info.Required);
  // The same info object is filled again, so Required turning from false to true shows that it is
  // overwritten by the second definition.
  num->AssignTo(info);
  EXPECT_TRUE(info.Required);

  // An index definition goes to the dataset layer's with its name, fields,
  // descending fields and options.
  TKDBIndexDef* byName =
      t->IndexDefs().Add("ByNameDesc", "Name;Num", SetOf(ixCaseInsensitive) | SetOf(ixDescending), "Name");
  TIndexDefInfo index;
  byName->AssignTo(index);
  EXPECT_EQ(index.Name, "ByNameDesc");
  EXPECT_EQ(index.Fields, "Name;Num");
  EXPECT_EQ(index.DescFields, "Name");
  EXPECT_EQ(index.Options, SetOf(ixCaseInsensitive) | SetOf(ixDescending));

  // A name passed to CreateField replaces the definition's own, while size, type and the read-only
  // attribute still come from the definition. Without a name the field is called as the definition
  // is, so FindField sees "Num" further down.
  TField* f = name->CreateField("Label");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(t->FindField("Label"), f);
  EXPECT_EQ(f->DataType(), ftString);
  EXPECT_EQ(f->Size(), 12);
  EXPECT_TRUE(f->ReadOnly());
  EXPECT_TRUE(num->CreateField()->Required());
  EXPECT_NE(t->FindField("Num"), nullptr);
  const std::string error = ErrorOf([&] { odd->CreateField(); });
  EXPECT_NE(error.find("Field 'Odd' is of an unknown type"), std::string::npos) << error;
  EXPECT_EQ(t->FindField("Odd"), nullptr);
}

// A browsed record's fields are read where they lie, each field knowing its
// place in the record: persistent fields keep their objects when the table
// component is closed and opened on another table, whose records lay the
// same names out otherwise, and read each table's own values; edits,
// inserts and cached updates read what they hold.
TEST_F(TableComponent, PersistentFieldsReadEachTablesLayoutThroughReopensAndEdits) {
  {
    std::unique_ptr<TKDBTable> a(Table("narrow"));
    a->FieldDefs().Add("Num", ftInteger, 0, true);
    a->FieldDefs().Add("Name", ftString, 20);
    a->IndexDefs().Add("", "Num", SetOf(ixPrimary));
    a->CreateTable();
    std::unique_ptr<TKDBTable> b(Table("wide"));
    // Extra comes first and Num last here, so both shared fields lie at other places in the record
    // than in "narrow". The numbers 101 and 102 and the "Wide" names tell which table a value came
    // from.
    b->FieldDefs().Add("Extra", ftString, 30);
    b->FieldDefs().Add("Name", ftString, 20);
    b->FieldDefs().Add("Num", ftInteger, 0, true);
    b->IndexDefs().Add("", "Num", SetOf(ixPrimary));
    b->CreateTable();
    for (TKDBTable* t : {a.get(), b.get()}) {
      t->Open();
      for (int n : {1, 2}) {
        t->Append();
        t->FieldByName("Num").SetAsInteger(n + (t == b.get() ? 100 : 0));
        t->FieldByName("Name").SetAsString((t == b.get() ? "Wide " : "Narrow ") + std::to_string(n));
        if (t == b.get()) t->FieldByName("Extra").SetAsString("extra bytes before the name");
        t->Post();
      }
      t->Close();
    }
  }
  std::unique_ptr<TKDBTable> t(Table("narrow"));
  TField* num = t->AddField("Num", ftInteger);
  TField* name = t->AddField("Name", ftString, 20);
  // Reads through the two field objects kept from before the first open and does not look the
  // fields up by name. A place in the record left over from the other table would show up as wrong
  // values.
  const auto rows = [&] {
    std::vector<std::string> out;
    for (t->First(); !t->Eof(); t->Next()) out.push_back(std::to_string(num->AsInteger()) + " " + name->AsString());
    return out;
  };
  t->Open();
  EXPECT_EQ(rows(), (std::vector<std::string>{"1 Narrow 1", "2 Narrow 2"}));
  t->Close();
  t->SetTableName("wide");
  t->Open();
  EXPECT_EQ(rows(), (std::vector<std::string>{"101 Wide 1", "102 Wide 2"}));

  // An edit reads the value being edited, a cancel the stored one again.
  t->First();
  t->Edit();
  name->SetAsString("Changed");
  EXPECT_EQ(name->AsString(), "Changed");
  t->Cancel();
  EXPECT_EQ(name->AsString(), "Wide 1");
  // An insert starts blank; an empty range shows no record and null values.
  t->Insert();
  EXPECT_TRUE(name->IsNull());
  EXPECT_EQ(num->AsInteger(), 0);
  // The value is read back from the record being inserted. The cancel after it keeps 150 from
  // being stored, so later walks still find two rows.
  num->SetAsInteger(150);
  EXPECT_EQ(num->AsInteger(), 150);
  t->Cancel();
  t->SetRange({TKDBVariant::Integer(500)}, {TKDBVariant::Integer(600)});
  EXPECT_TRUE(t->IsEmpty());
  EXPECT_EQ(name->AsString(), "");
  EXPECT_TRUE(num->IsNull());
  t->CancelRange();
  // Cached updates read the private copy's records, and the table's again
  // after.
  t->BeginCachedUpdates();
  t->First();
  t->Edit();
  name->SetAsString("Cached");
  t->Post();
  EXPECT_EQ(rows(), (std::vector<std::string>{"101 Cached", "102 Wide 2"}));
  // The posted change went to the private copy only, so dropping the cached updates brings back
  // "Wide 1" without another edit.
  t->CancelCachedUpdates();
  EXPECT_EQ(rows(), (std::vector<std::string>{"101 Wide 1", "102 Wide 2"}));
}

}  // namespace
}  // namespace kdb
