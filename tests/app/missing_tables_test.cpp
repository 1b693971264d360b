// An older data folder gains the catalogue's newer tables, empty; the tables
// it holds keep their rows, and a second run finds nothing to make.

#include "app/missing_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/app/support/shop_data.h"

namespace {

TEST(MissingTables, OnlyTheTablesTheFolderLacksAreMadeAndOnlyOnce) {
  apptest::ShopData data;
  data.With("Clasif", {{{"Clasif1", "Camisas"}}});
  data.With("TraSt");
  kdb::TKDBTable& probe = data.Table("Clasif");
  const std::string session = probe.SessionName(), database = probe.DatabaseName();

  const std::vector<std::string> made = app::CreateMissingDataTables(session, database);
  std::vector<std::string> expected;
  for (const app::TableSpec& spec : app::Catalogue())
    if (spec.store == app::Store::Data && spec.name != "Clasif" && spec.name != "TraSt") expected.push_back(spec.name);
  EXPECT_EQ(made, expected);
  kdb::TKDBTable& log = data.Open("CCLog");
  EXPECT_EQ(log.FieldCount(), int(app::TableOf("CCLog").fields.size()));
  EXPECT_EQ(log.RecordCount(), 0);
  log.Close();
  kdb::TKDBTable& clasif = data.Open("Clasif");
  EXPECT_EQ(clasif.RecordCount(), 1);
  EXPECT_EQ(clasif.FieldByName("Clasif1").AsString(), "Camisas");
  clasif.Close();

  EXPECT_TRUE(app::CreateMissingDataTables(session, database).empty());
}

// A table that cannot be made stops nothing: it is named with its reason
// and the others are still made.
TEST(MissingTables, ATableThatCannotBeMadeIsNamedAndTheRestAreMade) {
  apptest::ShopData data;
  data.With("Clasif", {{{"Clasif1", "Camisas"}}});
  kdb::TKDBTable& probe = data.Table("Clasif");
  const std::string session = probe.SessionName(), database = probe.DatabaseName();
  // A folder standing where the table's index file must go.
  std::filesystem::create_directory(std::filesystem::path(data.Folder()) / "CCLog.idx");
  std::vector<std::string> failed;
  const std::vector<std::string> made = app::CreateMissingDataTables(session, database, &failed);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].rfind("CCLog: ", 0), 0u) << failed[0];
  EXPECT_EQ(std::count(made.begin(), made.end(), "CCLog"), 0);
  EXPECT_EQ(std::count(made.begin(), made.end(), "TraSt"), 1);
}

// A one-row settings table made here, or found empty, gets its row of
// defaults once; a table that holds its row keeps it as it is.
TEST(MissingTables, OneRowSettingsTablesGetTheirRowOnce) {
  apptest::ShopData data;
  data.With("SysNum");  // empty
  data.With("SysINum", {{{"InvNum", "500"}}});
  kdb::TKDBTable& probe = data.Table("SysNum");
  const std::string session = probe.SessionName(), database = probe.DatabaseName();
  app::CreateMissingDataTables(session, database);
  for (const std::string& name : app::OneRowSettingsTables()) {
    kdb::TKDBTable& t = data.Open(name);
    EXPECT_EQ(t.RecordCount(), 1) << name;
    t.Close();
  }
  kdb::TKDBTable& inum = data.Open("SysINum");
  EXPECT_EQ(inum.FieldByName("InvNum").AsInteger(), 500);
  inum.Close();
  EXPECT_TRUE(app::FillEmptyOneRowTables(session, database).empty());
  app::CreateMissingDataTables(session, database);
  kdb::TKDBTable& num = data.Open("SysNum");
  EXPECT_EQ(num.RecordCount(), 1);
  num.Close();
}

// A new folder's counters start at 0 and its system row names the 80 mm
// receipt; an empty system table of an older layout (fields the catalogue
// has since gained are missing) still gets its row.
TEST(MissingTables, TheDefaultRowsHoldTheFirstDaysValuesWhateverTheLayout) {
  apptest::ShopData data;
  data.With("SysNum");
  kdb::TKDBTable& old = data.Table("system");
  old.FieldDefs().Add("Name", kdb::ftString, 30);
  old.FieldDefs().Add("InvoiceForm", kdb::ftString, 2);
  old.CreateTable();
  const std::string session = old.SessionName(), database = old.DatabaseName();
  std::vector<std::string> failed;
  const std::vector<std::string> filled = app::FillEmptyOneRowTables(session, database, &failed);
  EXPECT_TRUE(failed.empty()) << ::testing::PrintToString(failed);
  EXPECT_EQ(filled, (std::vector<std::string>{"system", "SysNum"}));
  kdb::TKDBTable& sys = data.Open("system");
  EXPECT_EQ(sys.RecordCount(), 1);
  EXPECT_EQ(sys.FieldByName("InvoiceForm").AsString(), "T");
  sys.Close();
  kdb::TKDBTable& num = data.Open("SysNum");
  EXPECT_EQ(num.FieldByName("ClientNum").AsString(), "0");
  EXPECT_EQ(num.FieldByName("InvNum").AsString(), "0");
  num.Close();
}

}  // namespace
