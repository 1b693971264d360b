// The table component's verify, repair, delimited-text and stream calls,
// through the engine, session ("KDBSession1_1") and database ("vovovovav")
// components of a data module: each call with its failure, its events
// reaching the component only while it runs, and an open table following
// what the call did.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/dataset/kdb_engine_component.h"
#include "engine/dataset/kdb_repair_log.h"
#include "engine/dataset/kdb_session_component.h"
#include "engine/dataset/kdb_table.h"
#include "tests/engine/dataset/data_module_fixture.h"
#include "engine/lib/kdb_errors.h"
#include "engine/storage/kdb_data_file.h"
#include "tests/support/kdb_test_support.h"

namespace kdb {
namespace {

using kdbtest::ErrorOf;

std::string TextOf(const std::string& path) {
  const std::vector<uint8_t> bytes = kdbtest::ReadWholeFile(path);
  return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::string& path, const std::string& text) {
  kdbtest::WriteWholeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

class TableMaintenance : public DataModuleTest {
 protected:
  void SetUp() override { MakeDataModule(dir.Path()); }
  TKDBTable* Table(const std::string& name) {
    auto* t = new TKDBTable(module);
    t->SetDatabaseName("vovovovav");
    t->SetTableName(name);
    return t;
  }
  // A closed table: Num integer (primary), Name string(20), Amount money,
  // Notes memo; filled with the given numbers named "N<num>".
  TKDBTable* Orders(const std::string& name, const std::vector<int>& nums) {
    TKDBTable* t = Table(name);
    t->FieldDefs().Add("Num", ftInteger, 0, true);
    t->FieldDefs().Add("Name", ftString, 20);
    t->FieldDefs().Add("Amount", ftCurrency);
    t->FieldDefs().Add("Notes", ftMemo);
    t->IndexDefs().Add("", "Num", SetOf(ixPrimary));
    t->CreateTable();
    t->Open();
    for (int n : nums) {
      t->Append();
      t->FieldByName("Num").SetAsInteger(n);
      t->FieldByName("Name").SetAsString("N" + std::to_string(n));
      t->FieldByName("Amount").SetAsInteger(n * 10);
      t->Post();
    }
    t->Close();
    return t;
  }
  // Every row as "Num/Name/Amount", in the table's order.
  static std::vector<std::string> Rows(TKDBTable& t) {
    const bool wasOpen = t.Active();
    if (!wasOpen) t.Open();
    std::vector<std::string> out;
    for (t.First(); !t.Eof(); t.Next())
      out.push_back(t.FieldByName("Num").AsString() + "/" + t.FieldByName("Name").AsString() + "/" +
                    t.FieldByName("Amount").AsString());
    if (!wasOpen) t.Close();
    return out;
  }

  kdbtest::TempDir dir;
};

// ---- verify and repair ----

TEST_F(TableMaintenance, VerifyReportsDamageThatRepairMends) {
  TKDBTable* t = Orders("orders", {1, 2, 3});
  std::vector<std::string> verifyLog, repairLog, steps;
  t->OnVerifyLog = [&](TKDBTable& sender, const std::string& line) {
    EXPECT_EQ(&sender, t);
    verifyLog.push_back(line);
  };
  t->OnRepairLog = [&](TKDBTable&, const std::string& line) { repairLog.push_back(line); };
  t->OnVerifyProgress = [&](TKDBTable&, const std::string& step, std::uint16_t percent) {
    steps.push_back(step + " " + std::to_string(percent));
  };
  EXPECT_TRUE(t->VerifyTable()) << "a sound table";
  EXPECT_FALSE(steps.empty()) << "stepped progress reaches the component";
  EXPECT_TRUE(repairLog.empty()) << "a verification logs to its own event only";
  ASSERT_FALSE(verifyLog.empty());

  // The data header's record count damaged by hand.
  std::vector<uint8_t> dat = kdbtest::ReadWholeFile(dir.File("orders.dat"));
  TKDBDataHeader h;
  h.Decode(dat.data());
  h.RecordCount = 99;
  h.Encode(dat.data());
  kdbtest::WriteWholeFile(dir.File("orders.dat"), dat);

  verifyLog.clear();
  EXPECT_FALSE(t->VerifyTable());
  EXPECT_NE(std::find(verifyLog.begin(), verifyLog.end(), "Invalid total record count of 99"), verifyLog.end());
  EXPECT_TRUE(repairLog.empty());

  verifyLog.clear();
  EXPECT_FALSE(t->RepairTable()) << "damaged, and repaired";
  EXPECT_TRUE(verifyLog.empty()) << "a repair logs to its own event only";
  EXPECT_NE(std::find(repairLog.begin(), repairLog.end(), "Invalid total record count of 99, error fixed"),
            repairLog.end());
  EXPECT_TRUE(t->VerifyTable());
  EXPECT_TRUE(t->RepairTable(true)) << "a sound table, also with every index rebuilt";
  EXPECT_EQ(Rows(*t), (std::vector<std::string>{"1/N1/10", "2/N2/20", "3/N3/30"}));
}

TEST_F(TableMaintenance, VerifyRepairAndUpgradeRefuseAnOpenOrMissingTable) {
  TKDBTable* t = Orders("orders", {1});
  t->Open();
  EXPECT_EQ(ErrorOf([&] { t->VerifyTable(); }), "Cannot perform this operation on an open dataset");
  EXPECT_EQ(ErrorOf([&] { t->RepairTable(); }), "Cannot perform this operation on an open dataset");
  EXPECT_EQ(ErrorOf([&] { t->UpgradeTable(); }), "Cannot perform this operation on an open dataset");
  t->Close();
  TKDBTable* missing = Table("missing");
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { missing->VerifyTable(); }), 11010);
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { missing->RepairTable(); }), 11010);
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { missing->UpgradeTable(); }), 11010);
}

// The older formats themselves are the cursor's tests; here the call and
// its log: a current table is left as it is, and says so.
TEST_F(TableMaintenance, UpgradeOfACurrentTableLeavesItAndLogsWhy) {
  TKDBTable* t = Orders("orders", {1, 2});
  std::vector<std::string> log;
  t->OnUpgradeLog = [&](TKDBTable&, const std::string& line) { log.push_back(line); };
  t->UpgradeTable();
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().find("is already at the highest table version"), std::string::npos) << log.back();
  t->Open();
  EXPECT_EQ(t->RecordCount(), 2);
}

// ---- delimited text ----

TEST_F(TableMaintenance, ExportWritesTheNamedFieldsOfTheRowsShown) {
  TKDBTable* t = Orders("orders", {1, 2, 3});
  const std::string file = dir.File("out.txt");
  EXPECT_EQ(t->ExportTable(file, ',', true, {"Name", "Num"}, "yyyy-mm-dd", "hh:nn", '.'), 3) << "closed";
  EXPECT_EQ(TextOf(file), "Name,Num\r\n\"N1\",1\r\n\"N2\",2\r\n\"N3\",3\r\n");

  // Open and ranged on 2..3, standing on the last row: only the rows shown,
  // and the table still stands where it stood.
  t->Open();
  t->SetRange({TKDBVariant::Integer(2)}, {TKDBVariant::Integer(3)});
  t->Last();
  EXPECT_EQ(t->ExportTable(file, ';', false, {}, "yyyy-mm-dd", "hh:nn", '.'), 2);
  EXPECT_EQ(TextOf(file), "2;\"N2\";20;\r\n3;\"N3\";30;\r\n") << "every field, the memo empty";
  EXPECT_EQ(t->FieldByName("Num").AsInteger(), 3);
  t->Prior();
  EXPECT_EQ(t->FieldByName("Num").AsInteger(), 2);
}

TEST_F(TableMaintenance, ExportOfAFieldTheTableDoesNotStoreFailsWith9985) {
  TKDBTable* t = Orders("orders", {1});
  // Persistent fields with a calculated one the table does not store.
  t->AddField("Num", ftInteger);
  t->AddField("Name", ftString, 20);
  t->AddField("Amount", ftCurrency);
  t->AddField("Notes", ftMemo);
  t->AddField("Twice", ftInteger, 0, fkCalculated);
  struct Case {
    const char* what;
    bool open;
    std::vector<std::string> fields;
    std::string named;
  };
  const std::vector<Case> cases = {
      {"unknown, closed", false, {"Num", "Nope"}, "Nope"},
      {"unknown, open", true, {"Nope", "Num"}, "Nope"},
      {"calculated, open", true, {"Num", "Twice"}, "Twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.open) t->Open();
    const std::string file = dir.File("bad.txt");
    std::filesystem::remove(file);
    std::string message;
    try {
      t->ExportTable(file, ',', true, c.fields, "", "", '.');
      ADD_FAILURE() << "exported";
    } catch (const EKDBEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), 9985);
      message = e.what();
    }
    EXPECT_NE(message.find("'" + c.named + "'"), std::string::npos) << message;
    EXPECT_FALSE(std::filesystem::exists(file)) << "nothing written";
    t->Close();
  }
}

TEST_F(TableMaintenance, ImportReadsCrLfAndLfLines) {
  struct Case {
    const char* what;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"CR LF", "7,\"Ana\",1.5\r\n8,\"Bo\",2\r\n"},
      {"LF", "7,\"Ana\",1.5\n8,\"Bo\",2\n"},
      {"mixed, last line unended", "7,\"Ana\",1.5\n8,\"Bo\",2"},
  };
  TKDBTable* t = Orders("orders", {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText(dir.File("in.txt"), c.text);
    t->EmptyTable();
    EXPECT_EQ(t->ImportTable(dir.File("in.txt"), ',', false, {"Num", "Name", "Amount"}, "", "", '.'), 2);
    EXPECT_EQ(Rows(*t), (std::vector<std::string>{"7/Ana/1.5", "8/Bo/2"}));
  }
}

TEST_F(TableMaintenance, ImportMapsColumnsByListOrHeaderAndShowsTheRowsInAnOpenTable) {
  TKDBTable* t = Orders("orders", {});
  // Into the open, empty table, which then shows a record; a column the
  // table lacks is read and dropped.
  t->Open();
  WriteText(dir.File("list.txt"), "\"x\",2,\"Two\"\r\n\"y\",1,\"N1\"\r\n");
  int importProgress = 0;
  t->OnImportProgress = [&](TKDBTable&, std::uint16_t) { ++importProgress; };
  EXPECT_EQ(t->ImportTable(dir.File("list.txt"), ',', false, {"Nope", "Num", "Name"}, "", "", '.'), 2);
  EXPECT_GT(importProgress, 0);
  EXPECT_FALSE(t->Eof());
  EXPECT_FALSE(t->FieldByName("Num").IsNull());
  // Columns named by the header line, in another order.
  t->Close();
  WriteText(dir.File("head.txt"), "Name;Num\r\n\"Three\";3\r\n");
  EXPECT_EQ(t->ImportTable(dir.File("head.txt"), ';', true, {"Num"}, "", "", '.'), 1);
  t->Open();
  EXPECT_EQ(Rows(*t), (std::vector<std::string>{"1/N1/", "2/Two/", "3/Three/"}));

  // The progress hook was the import's only: a later call on the same
  // cursor does not reach it.
  importProgress = 0;
  t->CopyTable("", "ordcopy");
  EXPECT_EQ(importProgress, 0);

  // A line with too many values fails; the lines before it stay.
  WriteText(dir.File("bad.txt"), "4,\"Four\",1,\"\"\r\n5,\"Five\",1,\"\",9\r\n");
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { t->ImportTable(dir.File("bad.txt"), ',', false, {}, "", "", '.'); }),
            11309);
  EXPECT_EQ(Rows(*t), (std::vector<std::string>{"1/N1/", "2/Two/", "3/Three/", "4/Four/1"}));
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { t->ImportTable(dir.File("none.txt"), ',', false, {}, "", "", '.'); }),
            11010);
}

TEST_F(TableMaintenance, FileAndFieldNamesAreTheProgramsText) {
  TKDBTable* t = Table("años");
  t->FieldDefs().Add("Año", ftInteger);
  t->FieldDefs().Add("Señal", ftString, 10);
  t->CreateTable();
  const std::string in = dir.File("entrada ñ.txt");
  WriteText(in, "1999,\"x\"\r\n");
  EXPECT_EQ(t->ImportTable(in, ',', false, {"Año", "Señal"}, "", "", '.'), 1);
  const std::string out = dir.File("salida ñ.txt");
  EXPECT_EQ(t->ExportTable(out, ',', true, {"Señal", "Año"}, "", "", '.'), 1);
  ASSERT_TRUE(std::filesystem::exists(std::filesystem::u8path(out)));
  const std::string text = TextOf(out);
  EXPECT_EQ(text.substr(text.find("\r\n")), "\r\n\"x\",1999\r\n");
}

// ---- streams ----

TEST_F(TableMaintenance, StreamRoundTripIntoASecondTable) {
  TKDBTable* source = Orders("orders", {1, 2, 3});
  // The second table has the fields in another order: they match by name.
  TKDBTable* target = Table("copy");
  target->FieldDefs().Add("Amount", ftCurrency);
  target->FieldDefs().Add("Name", ftString, 20);
  target->FieldDefs().Add("Num", ftInteger, 0, true);
  target->FieldDefs().Add("Notes", ftMemo);
  target->IndexDefs().Add("", "Num", SetOf(ixPrimary));
  target->CreateTable();

  int saved = 0, loaded = 0;
  source->OnSaveToStreamProgress = [&](TKDBTable&, std::uint16_t p) { saved = std::max<int>(saved, p); };
  target->OnLoadFromStreamProgress = [&](TKDBTable&, std::uint16_t p) { loaded = std::max<int>(loaded, p); };
  std::vector<std::uint8_t> stream(100000, 0xAB);  // whatever was there is replaced
  source->SaveToStream(stream);
  EXPECT_LT(stream.size(), 100000u);
  EXPECT_EQ(saved, 100);
  target->LoadFromStream(stream);
  EXPECT_EQ(loaded, 100);
  EXPECT_EQ(Rows(*target), Rows(*source));

  // Through open tables: the rows shown are saved, the position kept, and
  // the loading table shows what it received.
  source->Open();
  source->SetRange({TKDBVariant::Integer(2)}, {TKDBVariant::Integer(2)});
  source->First();
  source->SaveToStream(stream);
  EXPECT_EQ(source->FieldByName("Num").AsInteger(), 2);
  target->EmptyTable();
  target->Open();
  target->LoadFromStream(stream);
  EXPECT_EQ(Rows(*target), (std::vector<std::string>{"2/N2/20"}));
}

TEST_F(TableMaintenance, DamagedStreamFailsWith11312) {
  TKDBTable* source = Orders("orders", {1, 2});
  std::vector<std::uint8_t> stream;
  source->SaveToStream(stream);
  TKDBTable* target = Orders("copy", {5});
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { target->LoadFromStream(std::vector<std::uint8_t>(10, 0)); }), 11312);
  EXPECT_EQ(Rows(*target), (std::vector<std::string>{"5/N5/50"})) << "too short for a signature: nothing added";
  const std::vector<std::uint8_t> cut(stream.begin(), stream.end() - 3);
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { target->LoadFromStream(cut); }), 11312);
  // A stream field the table lacks.
  TKDBTable* narrow = Table("narrow");
  narrow->FieldDefs().Add("Num", ftInteger);
  narrow->CreateTable();
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { narrow->LoadFromStream(stream); }), 9985);
}

}  // namespace
}  // namespace kdb

// The repair's stop lines as the program and the command-line repair read
// them: a stop whose copies could not be put back is told apart.
TEST(RepairLog, AStopThatLeftTheTablePartRepairedIsToldApart) {
  const struct {
    const char* line;
    bool stopped, partRepaired;
  } cases[] = {
      {"Unexpected error 'disk full' during repair of table pat, repair stopped and table left as it was", true,
       false},
      {"Unexpected error 'disk full' during repair of table pat, repair stopped and table left part-repaired", true,
       true},
      {"Unexpected error 'cut short' during verification of table pat, verification stopped", false, false},
  };
  for (const auto& c : cases) {
    kdb::TKDBRepairSummary log;
    log.Note(c.line);
    EXPECT_EQ(!log.StopLine.empty(), c.stopped) << c.line;
    EXPECT_EQ(log.LeftPartRepaired, c.partRepaired) << c.line;
  }
}
