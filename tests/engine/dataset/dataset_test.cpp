// Datasets on real tables used the way the program's forms use them:
// navigate, fields by name, edit, insert, append, post, cancel, delete,
// locate, find with a filter handler, calculated and lookup fields, master
// and detail, copy on append, record locks between sessions, notifications
// to data links, and the dataset layer's error texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset_test_util.h"
#include "engine/dataset/kdb_text.h"
#include "engine/lib/kdb_errors.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_data_types.h"

using namespace kdb;
using kdbtest::DataFolder;
using kdbtest::TableDataSet;
using kdbtest::DsField;
using kdbtest::DsIndex;

namespace {

// Drives TableDataSet objects over tables in a folder that each test makes for itself, then
// compares what the dataset shows with fixed expectations. Fill puts rows in through the ordinary
// append and post path, Nums reads the visible order back, and MessageOf and CodeOf turn a thrown
// error into a value that can be compared. The folder is declared before the datasets and cursors
// that use its database, so C++ destroys those first; keep that order. The closing test skips the
// table dataset once its row is written and binds a record straight to an engine buffer.
struct OrderRow {
  int num;
  const char* name;
  double amount;
};

// The values are chosen for the tests below: "Smith" and "smithers" share a beginning but differ
// in case, "Zoë" needs a non-ASCII character, and just 1, 2 and 5 have an amount of at least 10.
// Changing a row shifts expectations in several tests.
const std::vector<OrderRow> kOrders = {
    {1, "Smith", 10.5}, {2, "Jones", 20}, {3, "smithers", 7.25}, {4, "Brown", 0}, {5, "Zoë", 99.99}};

// Needs an open dataset and leaves it browsing on the last row added. Fields other than Num, Name
// and Amount are not set, so they stay null in these records.
void Fill(TableDataSet& t, const std::vector<OrderRow>& rows = kOrders) {
  for (const auto& r : rows) {
    t.Append();
    t.FieldByName("Num").SetAsInteger(r.num);
    t.FieldByName("Name").SetAsString(r.name);
    t.FieldByName("Amount").SetAsFloat(r.amount);
    t.Post();
  }
}

// Reads in the current order and through whatever filter is active, so one call checks both. It
// moves the dataset: afterwards it stands at Eof with the last visible record current, and callers
// that need another position must move again.
std::vector<int> Nums(TableDataSet& t) {
  std::vector<int> out;
  for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName("Num").AsInteger());
  return out;
}

// The text is copied into the returned string while the exception still exists. When nothing is
// thrown, the marker text makes the comparison fail readably rather than match an empty message.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

// Catches engine errors and nothing else; another exception type escapes and fails the test. 0
// stands for "nothing thrown", which is how the unknown filter field test uses it.
std::uint16_t CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EKDBEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

TEST(DataSetNavigation, WalksForwardAndBackAndStopsAtBothEnds) {
  DataFolder d;
  TableDataSet t(*d.db, "orders");
  t.Open();
  // An empty dataset is at both ends at once, so a loop on Eof or on Bof ends without reading a
  // field.
  EXPECT_TRUE(t.Bof() && t.Eof() && t.IsEmpty());
  EXPECT_EQ(t.RecordCount(), 0);
  Fill(t);
  EXPECT_EQ(Nums(t), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(t.FieldByName("Num").AsInteger(), 5) << "at the end the last record stays current";
  // Last makes record 5 current without setting Bof. Bof turns true when Prior finds nothing
  // before record 1, so record 1 is still collected before the loop stops.
  t.Last();
  std::vector<int> back;
  for (; !t.Bof(); t.Prior()) back.push_back(t.FieldByName("Num").AsInteger());
  EXPECT_EQ(back, (std::vector<int>{5, 4, 3, 2, 1}));
  t.First();
  // MoveBy returns the distance really covered. From record 1 a move of 3 lands on record 4; from
  // there a move of 10 finds just record 5, returns 1 and sets Eof.
  EXPECT_EQ(t.MoveBy(3), 3);
  EXPECT_EQ(t.FieldByName("Num").AsInteger(), 4);
  EXPECT_EQ(t.RecNo(), 4);
  EXPECT_EQ(t.MoveBy(10), 1);
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(t.RecordCount(), 5);

  // Text leaves and enters as UTF-8 and round-trips through the code page.
  t.Last();
  EXPECT_EQ(t.FieldByName("Name").AsString(), "Zoë");
  t.Edit();
  // A character the code page cannot hold is refused with an exception and not replaced by another
  // one. The dataset is still in edit state after the throw, hence the Cancel.
  EXPECT_THROW(t.FieldByName("Name").SetAsString("漢"), EKDBTextError);
  t.Cancel();

  // A bookmark brings the record back after moving away.
  t.First();
  t.Next();
  const TBookmark bm = t.GetBookmark();
  t.Last();
  t.GotoBookmark(bm);
  EXPECT_EQ(t.FieldByName("Num").AsInteger(), 2);
  // Empty bookmarks are valid arguments: two of them are equal, and an empty one sorts after a
  // real one whichever side it is on.
  EXPECT_EQ(t.CompareBookmarks({}, {}), 0);
  EXPECT_EQ(t.CompareBookmarks(bm, {}), -1);
  EXPECT_EQ(t.CompareBookmarks({}, bm), 1);
}

TEST(DataSetNavigation, SettingTheCurrentRecNoDoesNotScroll) {
  DataFolder d;
  TableDataSet t(*d.db, "orders");
  t.Open();
  Fill(t);
  int scrolls = 0;
  // One handler serves both events, so a single real move counts 2.
  t.BeforeScroll = t.AfterScroll = [&](TDataSet&) { ++scrolls; };
  t.First();
  t.Next();
  // First and Next have already raised scroll events; the count restarts here with record 2
  // current, so that SetRecNo(2) asks for the record already shown.
  scrolls = 0;
  t.SetRecNo(2);
  EXPECT_EQ(scrolls, 0);
  t.SetRecNo(4);
  EXPECT_EQ(scrolls, 2);
  EXPECT_EQ(t.FieldByName("Num").AsInteger(), 4);
}

TEST(DataSetChanges, FieldsKeepTheirValuesThroughPostAndReopen) {
  DataFolder d;
  {
    // The inner scope destroys this dataset before the second one opens, so the later checks read
    // values from the table and not from this dataset's record buffer.
    TableDataSet t(*d.db, "orders");
    t.Open();
    t.Insert();
    t.FieldByName("Num").SetAsInteger(7);
    t.FieldByName("Name").SetAsString("Pérez");
    t.FieldByName("Amount").SetAsCurrency(Currency::FromRaw(123456));  // 12.3456
    t.FieldByName("Day").SetAsDateTime(45000);
    t.FieldByName("Paid").SetAsBoolean(true);
    t.FieldByName("Notes").SetAsString("línea uno\nlínea dos");
    t.Post();
    EXPECT_EQ(t.State(), dsBrowse);
    EXPECT_EQ(t.FieldByName("Num").AsInteger(), 7) << "the posted record is current";
    EXPECT_EQ(t.RecordHash().size(), 32u);
  }
  TableDataSet t(*d.db, "orders");
  t.Open();
  ASSERT_EQ(t.RecordCount(), 1);
  EXPECT_EQ(t.FieldByName("Name").AsString(), "Pérez");
  EXPECT_EQ(t.FieldByName("Amount").AsCurrency(), Currency::FromRaw(123456));
  EXPECT_EQ(t.FieldByName("Amount").AsString(), "12.3456");
  EXPECT_DOUBLE_EQ(t.FieldByName("Day").AsDateTime(), 45000);
  EXPECT_TRUE(t.FieldByName("Paid").AsBoolean());
  EXPECT_EQ(t.FieldByName("Notes").AsString(), "línea uno\nlínea dos");
  EXPECT_TRUE(t.FindField("Nope") == nullptr);
  // Values as variants and through parameters.
  TKDBParams params;
  // The parameters are created without a type and take type and value from the field of the same
  // name. Having two of them for a table with more fields shows that the parameter list decides
  // what is copied.
  params.CreateParam(ftUnknown, "Name");
  params.CreateParam(ftUnknown, "Amount");
  AssignParamsFromFields(params, t);
  EXPECT_EQ(params.ParamByName("Name").AsString(), "Pérez");
  EXPECT_DOUBLE_EQ(params.ParamByName("Amount").AsCurrency(), 12.3456);
  t.Edit();
  params.ParamByName("Name").SetAsString("Ruiz");
  AssignFieldFromParam(t.FieldByName("Name"), params.ParamByName("Name"));
  t.FieldByName("Day").Clear();
  // While the edit is open, OldValue still gives the value from before it: the field already holds
  // "Ruiz" and OldValue answers "Pérez".
  EXPECT_EQ(t.FieldByName("Name").OldValue().ToString(), "Pérez");
  t.Post();
  EXPECT_EQ(t.FieldByName("Name").Value().ToString(), "Ruiz");
  EXPECT_TRUE(t.FieldByName("Day").IsNull());
  EXPECT_TRUE(t.FieldByName("Day").Value().IsNull());
}

// AsInteger reads a value of 32 bits or fewer where it lies: it must give
// what AsLargeInt gives for every such type, at both ends of its range, and
// 0 for null.
TEST(DataSetFields, AsIntegerOfSmallTypesMatchesAsLargeInt) {
  DataFolder d;
  {
    std::vector<TKDBFieldDefinition> f = {DsField("Num", kdbInteger), DsField("Small", kdbSmallInt),
                                          DsField("Wd", kdbWord),     DsField("Day", kdbDate),
                                          DsField("At", kdbTime),     DsField("Paid", kdbBoolean)};
    // Gives the definitions their places within the record, so it has to run before CreateTable is
    // handed the list.
    LayOutFieldDefinitions(f);
    auto defs = DefaultIndexDefinitions();
    // CreateTable hands back the table opened. It is closed again here, and the dataset further
    // down opens it by name.
    auto* tm = d.db->CreateTable("small", 0, 1, 0, false, "", "", 4096, 512, -1, f, 0, defs, false, false, false);
    d.db->CloseTable(tm, true, false, false, false);
  }
  // Dates and times as the layer takes them: days from 1899-12-30, the
  // time of day as the fraction.
  struct Row {
    std::int64_t num, small, wd, paid;
    double day, at;
  };
  // The first two rows hold the ends of the ranges: the 32-bit and 16-bit limits, 65535 and 0 for
  // the word, day 1 (1899-12-31) and day 2958465 (9999-12-31), midnight and 86399/86400, which is
  // 23:59:59. The third has -1 in both signed fields, where a missing sign extension would show as
  // a large positive number.
  const std::vector<Row> rows = {{INT32_MIN, -32768, 65535, 1, 1, 0},
                                 {INT32_MAX, 32767, 0, 0, 2958465, 86399.0 / 86400},
                                 {-1, -1, 1, 1, 45000, 0.5}};
  const char* names[] = {"Num", "Small", "Wd", "Day", "At", "Paid"};
  TableDataSet t(*d.db, "small");
  t.Open();
  for (const Row& r : rows) {
    t.Append();
    t.FieldByName("Num").SetAsLargeInt(r.num);
    t.FieldByName("Small").SetAsLargeInt(r.small);
    t.FieldByName("Wd").SetAsLargeInt(r.wd);
    t.FieldByName("Paid").SetAsLargeInt(r.paid);
    t.FieldByName("Day").SetAsDateTime(r.day);
    t.FieldByName("At").SetAsDateTime(r.at);
    t.Post();
  }
  t.Append();  // every field null
  t.Post();
  int row = 0;
  for (t.First(); !t.Eof(); t.Next(), ++row) {
    for (const char* name : names) {
      TField& field = t.FieldByName(name);
      // Adds the field and row to a failure message, since the same expectation runs for six
      // fields in four records.
      SCOPED_TRACE(std::string(name) + ", row " + std::to_string(row));
      // The narrower result is widened before comparing, so a value that AsInteger cut or gave the
      // wrong sign differs from AsLargeInt.
      EXPECT_EQ(std::int64_t(field.AsInteger()), field.AsLargeInt());
      // Rows 0 to 2 come from the list, so index 3 is the record posted with nothing set.
      if (row == int(rows.size())) EXPECT_EQ(field.AsInteger(), 0);
    }
    if (row < int(rows.size())) {
      EXPECT_EQ(t.FieldByName("Num").AsInteger(), rows[size_t(row)].num);
      EXPECT_EQ(t.FieldByName("Small").AsInteger(), rows[size_t(row)].small);
      EXPECT_EQ(t.FieldByName("Wd").AsInteger(), rows[size_t(row)].wd);
      EXPECT_EQ(t.FieldByName("Paid").AsInteger(), rows[size_t(row)].paid);
    }
  }
  // Three listed rows plus the null one make 4. Without this check a scan that ended early would
  // pass, having compared too little.
  EXPECT_EQ(row, int(rows.size()) + 1);
}

// A scan through the table component reads its records in windows past the
// cache, each record checked against its stored digest: a record damaged
// in the file stops the scan with 8962 at itself, every record before it
// handed out sound and in order.
TEST(DataSetNavigation, AScanStopsAtARecordDamagedInTheFile) {
  constexpr int kLines = 2000;
  constexpr int kDamaged = 1500;
  DataFolder d;
  {
    TableDataSet t(*d.db, "lines", "ByOrder");
    t.Open();
    // OrderNo and Qty both equal the record's position. Order by the index is therefore also the
    // order in the file, and the quantity read later tells which record the scan has reached.
    for (int i = 1; i <= kLines; ++i) {
      t.Append();
      t.FieldByName("OrderNo").SetAsInteger(i);
      t.FieldByName("Item").SetAsString("artículo " + std::to_string(i));
      t.FieldByName("Qty").SetAsInteger(i);
      t.Post();
    }
  }
  // The session closes the table (its writes on disk) before the damage.
  d.session.reset();
  {
    // One bit of the quantity (the third field) of record kDamaged.
    const std::string path = d.dir.Path() + "/lines.dat";
    std::vector<uint8_t> bytes = kdbtest::ReadWholeFile(path);
    TKDBDataHeader h;
    h.Decode(bytes.data());
    TKDBFieldDefinition qty;
    // Field definitions follow the header one after another, so the third starts two definition
    // sizes in. Decoding it gives the offset of the quantity within a record.
    qty.Decode(bytes.data() + kDataHeaderSize + 2 * kFieldDefinitionSize);
    // Records start after the header and the field definitions and have a fixed length. Record
    // 1500 therefore begins 1499 record lengths in, and the field's offset leads to the quantity.
    // Flipping a bit with XOR changes the byte whatever it held, where writing a fixed value might
    // not.
    bytes[kDataHeaderSize + size_t(h.FieldCount) * kFieldDefinitionSize + size_t(kDamaged - 1) * h.RecordLength +
          qty.Offset + 2] ^= 0x40;
    kdbtest::WriteWholeFile(path, bytes);
  }
  // The earlier database pointer belonged to the session that was just reset, so both are replaced
  // before a dataset uses them.
  d.session = d.NewSession();
  d.db = d.session->OpenDatabase("shop", d.dir.Path(), false);
  TableDataSet t(*d.db, "lines", "ByOrder");
  t.Open();
  TField& qty = t.FieldByName("Qty");
  int sound = 0;
  // The window lives inside the lambda, so the engine error unwinds it before the code is
  // compared. The counter lives outside and keeps the number of records read up to the failure.
  const int code = kdbtest::EngineCodeOf([&] {
    TDataSetReadWindow window(t);
    for (t.First(); !t.Eof(); t.Next()) {
      // A failed ASSERT returns from the lambda and not from the test; the two checks after it
      // still run.
      ASSERT_EQ(qty.AsInteger(), sound + 1);
      ++sound;
    }
  });
  EXPECT_EQ(code, kErrRecordsCorrupt);
  // Reading fails on arrival at record 1500, before the counter is raised for it, so 1499 is the
  // exact count.
  EXPECT_EQ(sound, kDamaged - 1);
}

// A form's OnValidate judges the value being assigned: it sees the new
// value (and null for a clear), and refusing it keeps the old one.
TEST(DataSetChanges, OnValidateSeesTheIncomingValue) {
  DataFolder d;
  TableDataSet t(*d.db, "orders");
  t.Open();
  Fill(t, {{1, "Smith", 10}});
  std::vector<std::string> seen;
  std::vector<bool> nulls;
  TField& name = t.FieldByName("Name");
  TField& amount = t.FieldByName("Amount");
  // During the call the field answers with the value being assigned. Throwing from here stops the
  // assignment, so "bad" is logged but not kept.
  name.OnValidate = [&](TField& f) {
    seen.push_back(f.AsString());
    nulls.push_back(f.IsNull());
    if (f.AsString() == "bad") throw EDatabaseError("refused");
  };
  // Reads the incoming value both as text and as a number: 42 must appear as "42/42", so neither
  // conversion may come from the stored 10.
  amount.OnValidate = [&](TField& f) { seen.push_back(f.AsString() + "/" + std::to_string(f.AsInteger())); };
  t.Edit();
  name.SetAsString("Pérez");
  amount.SetAsFloat(42);
  EXPECT_THROW(name.SetAsString("bad"), EDatabaseError);
  EXPECT_EQ(name.AsString(), "Pérez") << "a refused value is not stored";
  name.Clear();
  t.Post();
  // Compared after Post, so the list also shows that posting does not validate the fields a second
  // time. The null list has three entries because just the Name handler adds to it.
  EXPECT_EQ(seen, (std::vector<std::string>{"Pérez", "42/42", "bad", ""}));
  EXPECT_EQ(nulls, (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(name.IsNull());
  EXPECT_EQ(amount.AsInteger(), 42);
}

TEST(DataSetChanges, CancelRestoresAndDeleteMovesOn) {
  DataFolder d;
  TableDataSet t(*d.db, "orders");
  t.Open();
  Fill(t);
  t.First();
  t.Next();
  t.Edit();
  t.FieldByName("Name").SetAsString("Changed");
  EXPECT_TRUE(t.Modified());
  t.Cancel();
  EXPECT_EQ(t.FieldByName("Name").AsString(), "Jones");
  t.Insert();
  t.FieldByName("Num").SetAsInteger(99);
  t.Cancel();
  EXPECT_EQ(t.FieldByName("Num").AsInteger(), 2) << "cancelling an insert shows the record it started on";
  EXPECT_EQ(t.RecordCount(), 5);
  // The record after the deleted one becomes current: deleting 2 shows 3.
  t.Delete();
  EXPECT_EQ(t.FieldByName("Num").AsInteger(), 3);
  EXPECT_EQ(Nums(t), (std::vector<int>{1, 3, 4, 5}));
  // Moving away from a modified record posts it; an unmodified edit is cancelled.
  t.First();
  t.Edit();
  t.FieldByName("Amount").SetAsFloat(1.25);
  t.Next();
  t.First();
  EXPECT_DOUBLE_EQ(t.FieldByName("Amount").AsFloat(), 1.25);
  // Edit on an empty dataset starts an insert; Append posts a pending one first.
  TableDataSet lines(*d.db, "lines");
  lines.Open();
  lines.Edit();
  EXPECT_EQ(lines.State(), dsInsert);
  lines.FieldByName("OrderNo").SetAsInteger(1);
  // The pending insert with OrderNo 1 is posted by this call before the new record starts. That is
  // why one explicit Post ends with two records.
  lines.Append();
  lines.FieldByName("OrderNo").SetAsInteger(2);
  lines.Post();
  EXPECT_EQ(lines.RecordCount(), 2);
}

TEST(DataSetChanges, CopyOnAppendStartsFromTheCurrentRecord) {
  DataFolder d;
  TableDataSet t(*d.db, "orders");
  t.Open();
  Fill(t);
  t.First();
  t.Next();  // Jones
  t.SetCopyOnAppend(true);
  std::string seenInNewRecord;
  // Recording the name inside the event shows that the copy is made before OnNewRecord runs, so a
  // handler can read or override the copied values.
  t.OnNewRecord = [&](TDataSet& ds) { seenInNewRecord = ds.FieldByName("Name").AsString(); };
  t.Append();
  EXPECT_EQ(seenInNewRecord, "Jones");
  EXPECT_DOUBLE_EQ(t.FieldByName("Amount").AsFloat(), 20);
  // The copy brought Num 2 along, and a second record with that key would be refused, so the
  // number must change before the post.
  t.FieldByName("Num").SetAsInteger(6);
  t.Post();
  t.SetCopyOnAppend(false);
  t.Append();
  EXPECT_TRUE(t.FieldByName("Name").IsNull());
  t.Cancel();
  EXPECT_EQ(t.RecordCount(), 6);
}

TEST(DataSetChanges, EventsRunInOrder) {
  DataFolder d;
  TableDataSet t(*d.db, "orders");
  std::vector<std::string> log;
  // Builds a handler for one event name. The log is captured by reference and the name as a
  // pointer, which is fine for the string literals passed here but would dangle with a temporary
  // string.
  auto note = [&](const char* what) { return [&log, what](TDataSet&) { log.push_back(what); }; };
  t.BeforeOpen = note("BeforeOpen");
  t.AfterOpen = note("AfterOpen");
  t.BeforeInsert = note("BeforeInsert");
  t.OnNewRecord = note("OnNewRecord");
  t.AfterInsert = note("AfterInsert");
  t.BeforePost = note("BeforePost");
  t.AfterPost = note("AfterPost");
  t.BeforeEdit = note("BeforeEdit");
  t.AfterEdit = note("AfterEdit");
  t.BeforeCancel = note("BeforeCancel");
  t.AfterCancel = note("AfterCancel");
  t.BeforeDelete = note("BeforeDelete");
  t.AfterDelete = note("AfterDelete");
  t.BeforeClose = note("BeforeClose");
  t.AfterClose = note("AfterClose");
  t.Open();
  t.Insert();
  t.FieldByName("Num").SetAsInteger(1);
  t.Post();
  t.Edit();
  t.Cancel();
  t.Delete();
  t.Close();
  // The whole list is compared, so an extra or missing event fails as well as a wrong order.
  // Cancel raises its pair of events although nothing was changed in that edit, and OnNewRecord
  // falls between BeforeInsert and AfterInsert.
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeOpen", "AfterOpen", "BeforeInsert", "OnNewRecord", "AfterInsert",
                                           "BeforePost", "AfterPost", "BeforeEdit", "AfterEdit", "BeforeCancel",
                                           "AfterCancel", "BeforeDelete", "AfterDelete", "BeforeClose",
                                           "AfterClose"}));
}

TEST(DataSetChanges, DuplicateKeyReachesThePostErrorEventAndKeepsTheInsert) {
  DataFolder d;
  TableDataSet t(*d.db, "orders", "ByNum");
  t.Open();
  Fill(t);
  int asked = 0;
  // Num 3 already belongs to "smithers". The handler writes 42 into the record still being
  // inserted, and daRetry runs the post again, which succeeds; the handler is therefore asked
  // once. The cast to a reference throws if the error is not an engine error.
  t.OnPostError = [&](TDataSet& ds, EDatabaseError& e, TDataAction& action) {
    ++asked;
    EXPECT_EQ(dynamic_cast<EKDBEngineError&>(e).ErrorCode(), kErrKeyViolation);
    // The handler corrects the record and asks for the post again.
    ds.FieldByName("Num").SetAsInteger(42);
    action = daRetry;
  };
  t.Append();
  t.FieldByName("Num").SetAsInteger(3);
  t.Post();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(t.FieldByName("Num").AsInteger(), 42);
  // With no handler set, the same collision leaves Post as an exception.
  t.OnPostError = nullptr;
  t.Append();
  t.FieldByName("Num").SetAsInteger(3);
  EXPECT_EQ(CodeOf([&] { t.Post(); }), kErrKeyViolation);
  EXPECT_EQ(t.State(), dsInsert) << "a failed post keeps the user's values";
  // The refused insert is still pending and has to be dropped by hand. Five filled rows plus the
  // one saved as 42 make 6.
  t.Cancel();
  EXPECT_EQ(t.RecordCount(), 6);
}

TEST(DataSetLocks, EditRetriesAfterAnotherSessionReleasesItsLock) {
  DataFolder d;
  // Record locks are held against other sessions, so the second user needs a session and a
  // database of its own on the same folder.
  auto other = d.NewSession();
  auto* otherDb = other->OpenDatabase("shop", d.dir.Path(), false);
  TableDataSet mine(*d.db, "orders");
  TableDataSet theirs(*otherDb, "orders");
  mine.Open();
  Fill(mine);
  theirs.Open();
  theirs.Edit();  // their lock on record 1
  mine.First();

  // Without a handler the lock error passes and the record stays browsed.
  EXPECT_EQ(CodeOf([&] { mine.Edit(); }), kErrRecordLocked);
  EXPECT_EQ(mine.State(), dsBrowse);
  EXPECT_EQ(mine.FieldByName("Name").AsString(), "Smith") << "a refused lock leaves the shown record alone";

  int asked = 0;
  // The other lock is released inside the handler, before it answers daRetry, so the second
  // attempt gets the lock. An answer of daRetry with the lock still held would lead back into this
  // handler.
  mine.OnEditError = [&](TDataSet&, EDatabaseError& e, TDataAction& action) {
    ++asked;
    EXPECT_EQ(dynamic_cast<EKDBEngineError&>(e).ErrorCode(), kErrRecordLocked);
    theirs.Cancel();  // the other workstation lets go
    action = daRetry;
  };
  mine.Edit();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(mine.State(), dsEdit);
  mine.FieldByName("Amount").SetAsFloat(5);
  mine.Post();

  // Their stale copy cannot be edited: the record changed since they read it.
  theirs.First();
  mine.Edit();
  mine.FieldByName("Name").SetAsString("Smyth");
  mine.Post();
  EXPECT_EQ(CodeOf([&] { theirs.Edit(); }), kErrRecordChanged);
  EXPECT_EQ(theirs.State(), dsBrowse);
  EXPECT_EQ(theirs.FieldByName("Num").AsInteger(), 1) << "the refused edit leaves the shown record alone";
  // The refused edit did not fetch the new contents; Refresh does, and after it the same record
  // can be edited.
  theirs.Refresh();
  EXPECT_EQ(theirs.FieldByName("Name").AsString(), "Smyth");
  // An edit-error handler that answers abort ends the edit quietly.
  theirs.Edit();
  // daAbort replaces the lock error with EAbort, so the caller sees neither the engine's code nor
  // its text, and the dataset stays in browse state.
  mine.OnEditError = [](TDataSet&, EDatabaseError&, TDataAction& action) { action = daAbort; };
  EXPECT_THROW(mine.Edit(), EAbort);
  EXPECT_EQ(mine.State(), dsBrowse);
  theirs.Cancel();
  // The dataset gives up its table before the database under it is closed, and the second session
  // goes last, at the end of the test.
  theirs.Close();
  other->CloseDatabase(otherDb);
}

// A fixed-length text field (CHARACTER(n)) locates by its first
// characters as a variable one does: through an index that leads with it
// (case-blind, as a client list by last names is) and through none.
TEST(DataSetLocate, PartlyOnFixedLengthText) {
  DataFolder d;
  {
    std::vector<kdb::TKDBFieldDefinition> f = {DsField("Num", 6), DsField("Last", 1, kdb::kdbSubFixedChar, 20),
                                               DsField("First", 1, kdb::kdbSubFixedChar, 10)};
    kdb::LayOutFieldDefinitions(f);
    auto defs = kdb::DefaultIndexDefinitions();
    // Num and Last each lead an index, while First leads none and has to be found by reading
    // records. The index on Last ignores case, so it cannot settle a search in which case counts.
    DsIndex(defs[1], "ByNum", f, 1, true);
    DsIndex(defs[2], "ByLast", f, 2, false, true);
    auto* tm = d.db->CreateTable("clients", 0, 1, 0, false, "", "", 4096, 512, -1, f, 2, defs, false, false, false);
    d.db->CloseTable(tm, true, false, false, false);
  }
  TableDataSet t(*d.db, "clients");
  t.Open();
  // Stops the test if the column does not arrive as fixed-length text, because the cases below
  // would then prove nothing about that type.
  ASSERT_EQ(t.FieldByName("Last").DataType(), ftFixedChar);
  const std::pair<int, const char*> rows[] = {{1, "GARCIA"}, {2, "O'BRIEN"}, {3, "GARZA"}, {4, "MUÑOZ"}, {5, "Rivera"}};
  for (const auto& [num, last] : rows) {
    t.Append();
    t.FieldByName("Num").SetAsInteger(num);
    t.FieldByName("Last").SetAsString(last);
    t.FieldByName("First").SetAsString("ANA");
    t.Post();
  }
  // The values separate neighbours: "GARZ" must pass over GARCIA and stop at GARZA, and "RIV" must
  // fail without the case option although "Rivera" matches it when case is ignored. With
  // "Num;Last" the number must match exactly, and just the last field may match by its beginning.
  struct Case {
    const char* fields;
    const char* value;
    TLocateOptions options;
    int expect;  // Num found, 0 for none
  } cases[] = {
      {"Last", "GARCIA", 0, 1},
      {"Last", "GARZ", loPartialKey, 3},                        // by the case-blind index
      {"Last", "o'b", loPartialKey | loCaseInsensitive, 2},
      {"Last", "MUÑ", loPartialKey | loCaseInsensitive, 4},
      {"Last", "Riv", loPartialKey, 5},                         // case counts: no index
      {"Last", "RIV", loPartialKey, 0},
      {"Last", "GAS", loPartialKey | loCaseInsensitive, 0},
      {"Num;Last", "GAR", loPartialKey, 3},                     // the last of several fields
      {"First", "AN", loPartialKey, 1},
  };
  for (const auto& c : cases) {
    t.First();
    std::vector<TKDBVariant> values;
    if (std::string(c.fields) == "Num;Last") values.push_back(TKDBVariant::Integer(3));
    values.push_back(TKDBVariant::String(c.value));
    EXPECT_EQ(t.Locate(c.fields, values, c.options), c.expect != 0) << c.fields << " " << c.value;
    // The search starts on record 1, so a miss must still show Num 1. The return value checked
    // above tells a miss from a hit on that record.
    EXPECT_EQ(t.FieldByName("Num").AsInteger(), c.expect ? c.expect : 1) << c.fields << " " << c.value;
  }
}

TEST(DataSetLocate, MatchesExactlyPartlyAndWithoutCase) {
  DataFolder d;
  TableDataSet t(*d.db, "orders");
  t.Open();
  Fill(t);
  // "Smi" with case finds Smith, whereas "SMITHE" without case is one letter too long for Smith
  // and must reach "smithers". A miss is checked against record 2, where the search began.
  struct Case {
    const char* value;
    TLocateOptions options;
    int expect;  // Num found, 0 for none
  } cases[] = {
      {"Jones", 0, 2},
      {"jones", 0, 0},
      {"jones", loCaseInsensitive, 2},
      {"Smi", 0, 0},
      {"Smi", loPartialKey, 1},
      {"SMITHE", loPartialKey | loCaseInsensitive, 3},
      {"Zoë", 0, 5},
      {"Nobody", loPartialKey | loCaseInsensitive, 0},
  };
  for (const auto& c : cases) {
    t.First();
    t.Next();  // start on Jones, so "not found" must leave it there
    const bool found = t.Locate("Name", TKDBVariant::String(c.value), c.options);
    EXPECT_EQ(found, c.expect != 0) << c.value;
    EXPECT_EQ(t.FieldByName("Num").AsInteger(), c.expect ? c.expect : 2) << c.value;
  }
  // Several fields; an index that leads with the field (ByName) or none.
  EXPECT_TRUE(t.Locate("Num;Name", {TKDBVariant::Integer(4), TKDBVariant::String("Brown")}, 0));
  // Both values exist, but on different records: Brown is 4 and Jones is 2. Matching the fields
  // separately would wrongly succeed.
  EXPECT_FALSE(t.Locate("Num;Name", {TKDBVariant::Integer(4), TKDBVariant::String("Jones")}, 0));
  t.UseIndex("ByName");
  EXPECT_TRUE(t.Locate("Name", TKDBVariant::String("brown"), loCaseInsensitive));
  EXPECT_EQ(t.FieldByName("Num").AsInteger(), 4);

  // Lookup answers a value without moving.
  t.First();
  const int before = t.FieldByName("Num").AsInteger();
  EXPECT_EQ(t.Lookup("Num", TKDBVariant::Integer(5), "Name").ToString(), "Zoë");
  EXPECT_TRUE(t.Lookup("Num", TKDBVariant::Integer(77), "Name").IsNull());
  EXPECT_EQ(t.FieldByName("Num").AsInteger(), before);
  t.Next();
  EXPECT_NE(t.FieldByName("Num").AsInteger(), before) << "the dataset walks on from where it was";
}

TEST(DataSetFilters, FilterRecordHandlerFiltersAndFindsAndSurvivesAnException) {
  DataFolder d;
  TableDataSet t(*d.db, "orders");
  t.Open();
  Fill(t);
  bool throwOnce = false;
  // Accepts amounts of 10 or more, that is records 1, 2 and 5. When armed, it fails once at record
  // 4 and disarms itself before throwing, so later reads of that record get an answer.
  t.SetOnFilterRecord([&](TDataSet& ds, bool& accept) {
    if (throwOnce && ds.FieldByName("Num").AsInteger() == 4) {
      throwOnce = false;
      throw EDatabaseError("handler failed");
    }
    accept = ds.FieldByName("Amount").AsFloat() >= 10;
  });
  // Not filtered: FindFirst/FindNext still use the handler, only for the call.
  EXPECT_TRUE(t.FindFirst());
  EXPECT_EQ(t.FieldByName("Num").AsInteger(), 1);
  EXPECT_TRUE(t.FindNext());
  EXPECT_EQ(t.FieldByName("Num").AsInteger(), 2);
  EXPECT_TRUE(t.FindNext());
  EXPECT_EQ(t.FieldByName("Num").AsInteger(), 5);
  EXPECT_FALSE(t.FindNext());
  EXPECT_EQ(t.FieldByName("Num").AsInteger(), 5) << "no match leaves the position";
  EXPECT_TRUE(t.FindPrior());
  EXPECT_EQ(t.FieldByName("Num").AsInteger(), 2);
  EXPECT_TRUE(t.FindLast());
  EXPECT_EQ(t.FieldByName("Num").AsInteger(), 5);
  EXPECT_EQ(t.RecordCount(), 5) << "the find filtered only for its call";

  t.SetFiltered(true);
  EXPECT_EQ(Nums(t), (std::vector<int>{1, 2, 5}));
  EXPECT_EQ(t.RecordCount(), 3);
  // A change that no longer passes drops out of the view.
  t.First();
  t.Edit();
  t.FieldByName("Amount").SetAsFloat(1);
  t.Post();
  EXPECT_EQ(t.RecordCount(), 2);
  // An exception in the handler goes to the application's handler and does
  // not escape; filtering goes on (the cursor asks a callback filter again
  // at every read, so the failed answer does not stick).
  int reported = 0;
  auto saved = ApplicationExceptionHandler();
  // The handler is global to the process and this one refers to a local counter, so the saved one
  // is put back before the test goes on.
  ApplicationExceptionHandler() = [&](const std::exception&) { ++reported; };
  throwOnce = true;
  // Setting the same handler again makes the dataset apply its filter anew. That reaches record 4
  // while the flag is armed.
  t.SetOnFilterRecord(t.OnFilterRecord());
  ApplicationExceptionHandler() = saved;
  EXPECT_EQ(reported, 1);
  EXPECT_EQ(Nums(t), (std::vector<int>{2, 5})) << "the filter still answers for every record";
  t.SetFiltered(false);
  EXPECT_EQ(t.RecordCount(), 5);

}

// A filter text runs in the engine; an unknown field in it is refused and
// leaves the dataset unfiltered.
TEST(DataSetFilters, FilterTextsSelectAndFind) {
  DataFolder d;
  TableDataSet t(*d.db, "orders");
  t.Open();
  Fill(t);
  t.SetFilter("Amount >= 10");
  EXPECT_EQ(t.RecordCount(), 5) << "setting Filter while not filtered builds nothing";
  t.SetFiltered(true);
  EXPECT_EQ(Nums(t), (std::vector<int>{1, 2, 5}));
  EXPECT_EQ(t.RecordCount(), 3);
  t.SetFiltered(false);
  // Amounts below 10 belong to records 3 and 4 (7.25 and 0), so there is a second match for
  // FindNext to reach.
  t.SetFilter("Amount < 10");
  EXPECT_TRUE(t.FindFirst());
  const int first = t.FieldByName("Num").AsInteger();
  EXPECT_TRUE(t.FindNext());
  EXPECT_NE(t.FieldByName("Num").AsInteger(), first);
  EXPECT_EQ(t.RecordCount(), 5) << "the find filtered only for its call";
  // The bad text is accepted while the dataset is unfiltered. The error comes when filtering is
  // switched on, and that switch must then read as off again.
  t.SetFilter("Nope = 1");
  EXPECT_NE(CodeOf([&] { t.SetFiltered(true); }), 0);
  EXPECT_FALSE(t.Filtered());
  EXPECT_EQ(t.RecordCount(), 5);
}

TEST(DataSetFields, CalculatedAndLookupFields) {
  DataFolder d;
  TableDataSet orders(*d.db, "orders");
  orders.Open();
  Fill(orders);
  TableDataSet lines(*d.db, "lines");
  // Fields are added before Open, and the table's own columns must be named too, because the
  // calculated and lookup fields have no column behind them.
  lines.AddField("OrderNo", ftInteger);
  lines.AddField("Item", ftString, 20);
  lines.AddField("Qty", ftInteger);
  TField* twice = lines.AddField("Twice", ftInteger, 0, fkCalculated);
  TField* customer = lines.AddField("Customer", ftString, 20, fkLookup);
  // The line's OrderNo is looked up in the Num field of orders, and the Name found there is the
  // value: OrderNo 2 gives "Jones". The orders dataset has to be open and must outlive the lines.
  customer->SetLookupDataSet(&orders);
  customer->KeyFields = "OrderNo";
  customer->LookupKeyFields = "Num";
  customer->LookupResultField = "Name";
  int calcs = 0;
  // Runs while the dataset calculates, when the calculated field can be written and the table's
  // own fields cannot. Qty 3 gives Twice 6.
  lines.OnCalcFields = [&](TDataSet& ds) {
    ++calcs;
    ds.FieldByName("Twice").SetAsInteger(ds.FieldByName("Qty").AsInteger() * 2);
    EXPECT_THROW(ds.FieldByName("Qty").SetAsInteger(1), EDatabaseError) << "data fields are read-only here";
  };
  lines.Open();
  lines.Append();
  lines.FieldByName("OrderNo").SetAsInteger(2);
  lines.FieldByName("Qty").SetAsInteger(3);
  EXPECT_EQ(twice->AsInteger(), 6) << "recalculated as the record is edited";
  EXPECT_EQ(customer->AsString(), "Jones");
  lines.Post();
  lines.Append();
  lines.FieldByName("OrderNo").SetAsInteger(5);
  lines.FieldByName("Qty").SetAsInteger(4);
  lines.Post();
  lines.First();
  EXPECT_EQ(twice->AsInteger(), 6);
  EXPECT_EQ(customer->AsString(), "Jones");
  lines.Next();
  EXPECT_EQ(twice->AsInteger(), 8);
  EXPECT_EQ(customer->AsString(), "Zoë");
  // Shows that the handler ran, and with it the read-only check inside it.
  EXPECT_GT(calcs, 0);
  EXPECT_EQ(lines.Lookup("OrderNo", TKDBVariant::Integer(5), "Twice").ToInt64(), 8)
      << "a lookup computes the calculated fields of the record it found";
}

TEST(DataSetMasterDetail, DetailFollowsTheMaster) {
  DataFolder d;
  TableDataSet orders(*d.db, "orders");
  orders.Open();
  Fill(orders);
  {
    TableDataSet lines(*d.db, "lines");
    lines.Open();
    // Order 1 gets one line, 2 gets two and 5 gets three, while 3 and 4 get none. The line count
    // alone then tells which master record the detail follows.
    for (int order : {1, 2, 2, 5, 5, 5}) {
      lines.Append();
      lines.FieldByName("OrderNo").SetAsInteger(order);
      lines.FieldByName("Qty").SetAsInteger(order * 10);
      lines.Post();
    }
  }
  TDataSource source;
  source.SetDataSet(&orders);
  TableDataSet lines(*d.db, "lines", "ByOrder");
  // The detail is opened on the index over OrderNo, and the master's Num sets the range on it.
  // Without an index that starts with the linked field there would be nothing to set the range on.
  lines.SetMaster(&source, "Num");
  lines.OpenDetail();
  orders.First();
  EXPECT_EQ(lines.RecordCount(), 1);
  orders.Next();
  EXPECT_EQ(lines.RecordCount(), 2);
  EXPECT_EQ(lines.FieldByName("OrderNo").AsInteger(), 2);
  // A locate on the master moves it like any other navigation, so the detail changes its range
  // here too.
  orders.Locate("Num", TKDBVariant::Integer(5), 0);
  EXPECT_EQ(lines.RecordCount(), 3);
  EXPECT_TRUE(lines.Locate("Qty", TKDBVariant::Integer(50), 0));
  orders.Locate("Num", TKDBVariant::Integer(4), 0);
  EXPECT_EQ(lines.RecordCount(), 0);
  EXPECT_TRUE(lines.IsEmpty());
  EXPECT_FALSE(lines.Locate("Qty", TKDBVariant::Integer(50), 0)) << "a detail searches within its master's rows";
  // A link back to the detail would go round in circles.
  TDataSource detailSource;
  detailSource.SetDataSet(&lines);
  // The lines already follow orders through the first source, so making orders follow the lines
  // would close a loop. It is refused when the link is set, before either dataset moves.
  EXPECT_EQ(MessageOf([&] { orders.SetMaster(&detailSource, "Num"); }), "Circular data links are not allowed");
  source.SetDataSet(nullptr);
  EXPECT_EQ(lines.RecordCount(), 6) << "without a master the range goes";
}

TEST(DataSetNotifications, LinksHearEveryChangeAndNothingWhileDisabled) {
  DataFolder d;
  TableDataSet t(*d.db, "orders");
  TDataSource source;
  source.SetDataSet(&t);
  std::vector<std::string> heard;
  TFunctionDataLink link;
  link.OnActiveChanged = [&] { heard.push_back(link.Active() ? "active" : "inactive"); };
  link.OnDataSetChanged = [&] { heard.push_back("changed"); };
  link.OnDataSetScrolled = [&](int n) { heard.push_back("scrolled " + std::to_string(n)); };
  link.OnRecordChanged = [&](TField* f) { heard.push_back(std::string("record ") + (f ? f->FieldName() : "*")); };
  link.OnEditingChanged = [&] { heard.push_back(link.Editing() ? "editing" : "not editing"); };
  int stateChanges = 0;
  source.OnStateChange = [&](TDataSource&) { ++stateChanges; };
  // The link is attached before the dataset opens, so it also hears the opening and the filling.
  // Both logs are cleared before the part that is compared.
  link.SetDataSource(&source);
  t.Open();
  Fill(t, {{1, "A", 1}, {2, "B", 2}});
  t.First();
  heard.clear();
  stateChanges = 0;
  t.Next();
  t.Edit();
  t.FieldByName("Name").SetAsString("Bee");
  t.Post();
  // Next gives "scrolled 1", Edit gives "editing" and "record *", the assignment gives "record
  // Name", and Post gives "not editing" and "changed". A null field, logged as "*", means the
  // whole record.
  EXPECT_EQ(heard, (std::vector<std::string>{"scrolled 1", "editing", "record *", "record Name", "not editing",
                                             "changed"}));
  // Browse to edit and edit to browse make two; the scroll does not change the state.
  EXPECT_EQ(stateChanges, 2);
  heard.clear();
  // Moves, an edit and a post while disabled send nothing, and EnableControls makes up for them
  // with a single "changed". Each disable needs its enable, or the links stay silent.
  t.DisableControls();
  t.First();
  t.Edit();
  t.FieldByName("Name").SetAsString("Ay");
  t.Post();
  t.Last();
  EXPECT_TRUE(heard.empty());
  t.EnableControls();
  EXPECT_EQ(heard, (std::vector<std::string>{"changed"}));
  heard.clear();
  t.Close();
  EXPECT_EQ(heard, (std::vector<std::string>{"inactive"}));
}

TEST(DataSetErrors, TextsOfTheDatasetLayer) {
  DataFolder d;
  TableDataSet t(*d.db, "orders");
  t.SetName("Orders");
  EXPECT_EQ(MessageOf([&] { t.RecordCount(); }), "Orders: Cannot perform this operation on a closed dataset");
  // Makes the test dataset fail to supply a cursor. Open must then report it and leave the dataset
  // inactive, so that the same object can be opened normally afterwards.
  t.failCursor = true;
  EXPECT_EQ(MessageOf([&] { t.Open(); }), "Orders: Error creating table handle");
  EXPECT_FALSE(t.Active());
  t.failCursor = false;
  t.Open();
  EXPECT_EQ(MessageOf([&] { t.Delete(); }), "Orders: Cannot perform this operation on an empty dataset");
  Fill(t);
  t.First();
  // The cases run in this order on one dataset and depend on the state the previous one left. The
  // append case ends with its refused insert still pending, which is why the next two begin with
  // Cancel.
  struct Case {
    std::function<void()> action;
    std::string message;
  } cases[] = {
      {[&] { t.FieldByName("Nope"); }, "Orders: Field 'Nope' not found"},
      {[&] { t.FieldByName("Name").SetAsString("x"); }, "Orders: Dataset is not in edit or insert mode"},
      {[&] { t.Locate("", TKDBVariant::String("x"), 0); }, "Orders: No fields specified for locate"},
      {[&] { t.Locate(std::string(128, ';') + "Name;Name", TKDBVariant::String("x"), 0); }, "(see below)"},
      {[&] { t.Locate("Notes", TKDBVariant::String("x"), 0); },
       "Orders: Blob field 'Notes' not allowed in locate or lookup"},
      {[&] {
         t.Append();
         t.Post();
       },
       "Orders: Field 'Num' must have a value"},
      {[&] {
         t.Cancel();
         t.Edit();
         t.FieldByName("Name").SetNewValue(TKDBVariant::String("y"));
         // The old value is for reading: writing to it is refused even during an edit in which the
         // field's new value was accepted.
         t.SetStateFieldValue(dsOldValue, t.FieldByName("Name"), TKDBVariant::String("z"));
       },
       "Orders: Field 'Name' cannot be modified"},
      {[&] {
         t.Cancel();
         t.FieldByName("Amount").SetReadOnly(true);
         t.Edit();
         t.FieldByName("Amount").SetAsFloat(1);
       },
       "Orders: Field 'Amount' cannot be modified"},
  };
  // 129 names: every one of them a field, so only the count can fail.
  std::string many = "Name";
  for (int i = 0; i < 128; ++i) many += ";Num";
  // Replaces the fourth entry of the table by position, so a case inserted before it must move
  // this index. The long name list is captured by copy, the dataset by reference.
  cases[3].action = [&, many] { t.Locate(many, TKDBVariant::String("x"), 0); };
  cases[3].message = "Orders: Too many fields for locate";
  for (auto& c : cases) EXPECT_EQ(MessageOf(c.action), c.message);
  // The last case leaves the dataset in edit state with Amount read-only; both are undone before
  // the key test.
  t.Cancel();
  t.FieldByName("Amount").SetReadOnly(false);

  // In dsSetKey only fields of the active index can be written.
  t.UseIndex("ByNum");
  // Puts the dataset in the state for entering key values. The active index holds Num and not
  // Name, so one assignment is refused and the other accepted, and Cancel leads back to browsing.
  t.EditKeyOnly();
  EXPECT_EQ(MessageOf([&] { t.FieldByName("Name").SetAsString("x"); }),
            "Orders: Field 'Name' is not in the current index");
  t.FieldByName("Num").SetAsInteger(3);
  t.Cancel();
  EXPECT_EQ(t.State(), dsBrowse);
}

TEST(RecordDataSet, OneRecordOverAnEngineBuffer) {
  DataFolder d;
  {
    TableDataSet t(*d.db, "orders");
    t.Open();
    Fill(t, {{1, "Smith", 10.5}});
  }
  TKDBCursor c(*d.db);
  c.SetTableName("orders");
  c.OpenCursor();
  // The record works on these two buffers and not on copies, so they are sized by the cursor and
  // declared before the record that is bound to them.
  std::vector<std::uint8_t> rec(c.RecordSize()), old(c.RecordSize());
  ASSERT_EQ(c.GetNextRecord(rec.data()), 0);
  // Keeps the values from before the edit; OldValue must still answer "Smith" after the current
  // buffer has changed.
  old = rec;
  dataset::TKDBRecord r;
  dataset::TKDBRecord::BindRecord(r, &c, 1, rec.data(), old.data(), true);
  // The address is kept to show at the end that binding again reuses the same field objects, so
  // pointers held by callers stay valid.
  TField* name = &r.FieldByName("Name");
  EXPECT_EQ(r.DataSet().RecordCount(), 1);
  EXPECT_EQ(r.GetFieldValue("Name").ToString(), "Smith");
  name->SetAsString("ignored");  // not in an edit state: nothing happens
  EXPECT_EQ(name->AsString(), "Smith");
  dataset::TKDBRecord::BeginRecordEdit(r);
  r.SetFieldValue("Name", TKDBVariant::String("Smythe"));
  EXPECT_TRUE(r.Modified());
  EXPECT_EQ(name->OldValue().ToString(), "Smith");
  dataset::TKDBRecord::EndRecordEdit(r);
  EXPECT_FALSE(dataset::TKDBRecord::RecordIsEditing(r));
  bool isBlank = true;
  char text[32] = {};
  // Reads the second field, Name, through the cursor and past the dataset layer, to show what the
  // buffer itself now holds.
  c.GetPhysicalField(2, rec.data(), reinterpret_cast<std::uint8_t*>(text), isBlank);
  EXPECT_STREQ(text, "Smythe") << "the value went into the engine's buffer";
  EXPECT_EQ(r.RecordHash().size(), 32u);
  TKDBRecordDataSet& ds = r.DataSet();
  ds.Next();
  EXPECT_TRUE(ds.Eof());
  // After Next has run off the end, Prior steps back onto the single record. It does not try to
  // pass the beginning, so Bof stays false.
  ds.Prior();
  EXPECT_FALSE(ds.Bof());
  EXPECT_EQ(ds.FieldByName("Num").AsInteger(), 1);
  dataset::TKDBRecord::BindRecord(r, &c, 1, rec.data(), old.data(), true);
  EXPECT_EQ(&r.FieldByName("Name"), name) << "binding again refreshes; the fields stay";
}

}  // namespace
