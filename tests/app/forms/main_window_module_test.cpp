// The main window on the data module, as start-up makes them: a starter
// data folder, the module created on it, then the window. The window makes
// the module's in-memory tables, reports a missing help table, reconnects
// the database, reads the shared tables through the module, and closes the
// database when it closes. The shell works on the module's shared tables.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <optional>

#include "app/data_module.h"
#include "app/main_window.h"
#include "app/numbering.h"
#include "app/schema_scripts.h"
#include "app/settings_form.h"
#include "shop/startup.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/app/forms/shell_support.h"
#include "tests/app/support/shop_data.h"
#include "tests/support/kdb_test_support.h"

namespace {

namespace fs = std::filesystem;

// A machine of folders under one temporary root; the data folder is given
// by KALVO_DATA.
class Machine : public app::SystemSeams {
 public:
  Machine() {
    std::string pattern = (fs::temp_directory_path() / "kalvo-pos-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    root = pattern;
    for (const char* d : {"program", "common", "tmp", "cwd", "config"}) fs::create_directories(root + "/" + d);
    ::chmod((root + "/tmp").c_str(), 0700);
    data = root + "/data";
  }
  ~Machine() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::string ProgramFolder() const override { return root + "/program"; }
  std::string CommonAppDataFolder() const override { return root + "/common"; }
  std::string TempFolder() const override { return root + "/tmp"; }
  std::string SystemConfigFolder() const override { return root + "/config"; }
  std::string CurrentFolder() const override { return root + "/cwd"; }
  std::optional<std::string> Env(const std::string& name) const override {
    if (name == "KALVO_DATA") return data;
    return std::nullopt;
  }
  bool Open(const std::string&) const override { return false; }

  std::string root, data;
};

class WindowOnModule : public ::testing::Test {
 protected:
  void SetUp() override {
    app::MakeStarterDataFolder(sys.data);
    kdb::FinalizeDefaultComponents();
    h = std::make_unique<ui::ScopedHeadless>(ui::MakeDateTime(2026, 1, 5, 9, 0));
    dm = std::make_unique<app::TDM1>(sys, std::vector<std::string>{}, app::QuerySqlDatabase);
    dm->DataModuleCreate();
    // Left by another test of this process, or by the module: the window
    // must make them itself.
    for (kdb::TKDBTable* t : {dm->TblInvlMem2, dm->TblAltMsg}) {
      t->Close();
      if (t->Exists()) t->DeleteTable();
    }
  }
  void TearDown() override {
    ui::App().FreeForms();
    for (const auto& p : h->Problems()) ADD_FAILURE() << p;
    dm.reset();
    kdb::FinalizeDefaultComponents();
    h.reset();
  }
  app::TPosF& Window() {
    pos = &ui::App().CreateForm<app::TPosF>(dm.get());
    return *pos;
  }

  Machine sys;
  std::unique_ptr<ui::ScopedHeadless> h;
  std::unique_ptr<app::TDM1> dm;
  app::TPosF* pos = nullptr;
};

TEST_F(WindowOnModule, CreationMakesTheMemoryTablesAndReconnects) {
  ASSERT_TRUE(dm->wwTblTrans->Active()) << "opened by the module's creation";
  Window();
  EXPECT_TRUE(dm->TblInvlMem2->Exists()) << "the ticket-summary copy";
  EXPECT_FALSE(dm->wwTblTrans->Active()) << "the database was closed and opened again";
  EXPECT_FALSE(dm->TblOper->Active());
  EXPECT_TRUE(dm->Database1->Connected());
  EXPECT_EQ(pos->CanRestore, "") << "every table of the starter folder opens";
  EXPECT_TRUE(h->dialogs.Texts().empty());
}

TEST_F(WindowOnModule, MissingHelpTableReportedAndCreationGoesOn) {
  dm->Database1->Close();
  for (const char* ext : {".dat", ".DAT", ".idx", ".IDX", ".blb", ".BLB"}) fs::remove(sys.data + "/Help" + ext);
  dm->Database1->Open();
  h->dialogs.Answer(ui::mrOk);
  Window();
  ASSERT_EQ(h->dialogs.Texts().size(), 1u);
  EXPECT_EQ(h->dialogs.Texts()[0].rfind("Error Opening Help Files. Check if upgrade was installed in the correct folder.", 0),
            0u);
  EXPECT_TRUE(pos->wwTBLInv->Active()) << "the working tables still open";
}

TEST_F(WindowOnModule, ShowingReadsTheSharedTablesAndClosingClosesTheDatabase) {
  {
    kdb::TKDBTable count(nullptr);
    count.SetSessionName(dm->KDBSession1->SessionName());
    count.SetDatabaseName(app::kDataDatabase);
    count.SetTableName("countpc");
    count.Open();
    count.Append();
    count.FieldByName("DDate").SetAsString("2026-01-06");
    count.FieldByName("DateAlfa1").SetAsString("Ma.06");
    count.FieldByName("Totalpc").SetAsInteger(7);
    count.FieldByName("Pices2").SetAsInteger(11);
    count.Post();
    count.Close();
  }
  // The starter folder has no operator: the first start asks for one.
  h->dialogs.AnswerText("jr").AnswerText("clave").AnswerText("clave");
  app::TPosF& w = Window();
  w.Show();
  EXPECT_EQ(w.dmOper, dm->TblOper);
  EXPECT_EQ(w.TBOperb[0]->Caption(), "JR");
  EXPECT_TRUE(dm->TblAltMsg->Exists());
  EXPECT_TRUE(dm->TblAltMsg->Active());
  EXPECT_EQ(w.dmCountpc, dm->wwTblCntpc);
  ASSERT_EQ(w.Series1.Count(), 1);
  EXPECT_EQ(w.Series1.Point(0).Y, 11) << "the module's calculated total";
  EXPECT_EQ(w.Series2.Point(0).Y, 7);
  EXPECT_EQ(w.Series2.Point(0).Label, "Ma.06");
  EXPECT_EQ(w.totalpcp, 1000) << "the starter folder's department total";
  w.Close();
  EXPECT_FALSE(dm->Database1->Connected());
}

}  // namespace

namespace {

TEST_F(WindowOnModule, ShellWorksOnTheModulesSharedTables) {
  h->dialogs.AnswerText("jr").AnswerText("clave").AnswerText("clave");
  app::TPosF& w = Window();
  app::TVariablesStore store;
  store.WSIDLab = "2";
  w.VariablesF = &store;
  w.Show();
  w.OperRank = 4;
  w.OperatorHolder_ = "JR";
  // The shift change edits the module's Shift and journal.
  shelltest::Registered dlg("TShiftDlgF", [](const app::FormContext&) {
    return ui::CreateForm<shelltest::StandInShiftDlg>();
  });
  h->driver.OnModal("TShiftDlgF", [](ui::Form& d) {
    auto& s = static_cast<shelltest::StandInShiftDlg&>(d);
    s.MaskEdit1.SetFocus();
    s.Type("7");
    s.OKBtn.UserClick();
  });
  w.CambiodeTurno1.Click();
  dm->TblShift->Refresh();
  dm->LocateShiftRow(1);
  EXPECT_EQ(dm->TblShift->FieldByName("Number").AsInteger(), 7) << "one row for every workstation";
  dm->wwTblTrans->Refresh();
  dm->wwTblTrans->Last();
  EXPECT_EQ(dm->wwTblTrans->FieldByName("Type").AsString(), "S");
  EXPECT_EQ(dm->wwTblTrans->FieldByName("Wsid").AsInteger(), 2);

  // The settings form writes a client counter typed there through the
  // module's table when it closes, and leaves the row neither in edit nor
  // locked.
  h->driver.OnModal("TEnterSysTF", [](ui::Form& f) {
    auto& form = static_cast<app::TEnterSysTF&>(f);
    EXPECT_EQ(form.wwTbliCNum, form.pos()->DM->wwTbliCNum);
    ui::UserReplaceText(form.EdClientNum, "4321");
    form.BtnClose.UserClick();
  });
  w.InfomacionCompania1.Click();
  EXPECT_EQ(dm->wwTbliCNum->State(), kdb::dsBrowse);
  EXPECT_EQ(app::ClientCounter(*dm->wwTbliCNum), 4321);
}

// ---- another workstation numbering clients: this binary run with a role ----

// Commands on the data folder given first: "number" (a client number drawn
// as the counter draws it; "ok N"), "read" (the counter as stored).
void RunClientNumberer(const std::string& folder) {
  apptest::ShopData data(folder);
  kdb::TKDBTable& sysNum = data.Open("SysNum");
  std::cout << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    std::string answer;
    try {
      if (line == "number") answer = "ok " + std::to_string(app::AdvanceClientCounter(sysNum, 10));
      else if (line == "read") answer = "ok " + std::to_string(app::ClientCounter(sysNum));
      else answer = "unknown";
    } catch (const std::exception& e) {
      answer = std::string("error ") + e.what();
    }
    std::cout << answer << std::endl;
  }
}

struct ClientNumbererDispatch {
  ClientNumbererDispatch() {
    if (!kdbtest::StartedAs("--client-numberer")) return;
    struct Role : ::testing::Environment {
      void SetUp() override {
        std::string folder;
        std::getline(std::cin, folder);
        RunClientNumberer(folder);
        std::cout.flush();
        ::_exit(0);
      }
    };
    ::testing::AddGlobalTestEnvironment(new Role);
  }
} clientNumbererDispatch;

// While the settings form is open another workstation numbers clients as
// it always does; after it closes too, and the counter typed in the form
// is on disk at once (not lost when this program ends before it numbers a
// client itself). A visit without a change writes nothing.
TEST_F(WindowOnModule, TheSettingsNeverHoldTheClientCounterFromAnotherWorkstation) {
  h->dialogs.AnswerText("jr").AnswerText("clave").AnswerText("clave");
  app::TPosF& w = Window();
  app::TVariablesStore store;
  w.VariablesF = &store;
  w.Show();
  w.OperRank = 5;
  w.OperatorHolder_ = "JR";
  kdbtest::ScriptedChild other("--client-numberer");
  kdbtest::WaitReady(other, sys.data);
  ASSERT_EQ(other.Command("number"), "ok 10") << "a new folder's first client number";

  struct Visit {
    const char* typed;         // into the counter box, "" for nothing
    const char* shown;         // the box on opening
    const char* whileOpen;     // the other workstation numbering meanwhile
    const char* storedAfter;   // read by the other workstation after closing
  } visits[] = {
      {"", "10", "ok 11", "ok 11"},
      {"4321", "11", "ok 12", "ok 4321"},
      {"", "4321", "ok 4322", "ok 4322"},
  };
  for (const Visit& v : visits) {
    SCOPED_TRACE(v.typed);
    h->driver.OnModal("TEnterSysTF", [&](ui::Form& f) {
      auto& form = static_cast<app::TEnterSysTF&>(f);
      EXPECT_EQ(form.EdClientNum.Text(), v.shown);
      EXPECT_EQ(other.Command("number"), v.whileOpen) << "the row is not held while the form is open";
      if (*v.typed) ui::UserReplaceText(form.EdClientNum, v.typed);
      form.BtnClose.UserClick();
    });
    w.InfomacionCompania1.Click();
    EXPECT_EQ(dm->wwTbliCNum->State(), kdb::dsBrowse);
    EXPECT_EQ(other.Command("read"), v.storedAfter) << "on disk once the form is closed";
  }
  EXPECT_EQ(other.Command("number"), "ok 4323") << "after the form, numbering goes on from the stored counter";
}

}  // namespace

namespace {

// A new shop's first look at the settings: the counters stand at 0 (the
// first client and the first ticket of either series are number 1) and the
// client number has seven digits; a counter table lost from the folder is
// made again with the same row at the next start.
TEST_F(WindowOnModule, SettingsOfANewFolderShowTheFirstDaysCounters) {
  dm.reset();
  kdb::FinalizeDefaultComponents();
  for (const char* ext : {".dat", ".idx", ".blb"}) fs::remove(sys.data + "/SysINum" + ext);
  dm = std::make_unique<app::TDM1>(sys, std::vector<std::string>{}, app::QuerySqlDatabase);
  dm->DataModuleCreate();
  h->dialogs.AnswerText("jr").AnswerText("clave").AnswerText("clave");
  app::TPosF& w = Window();
  app::TVariablesStore store;
  w.VariablesF = &store;
  w.Show();
  w.OperRank = 5;
  w.OperatorHolder_ = "JR";
  bool shown = false;
  h->driver.OnModal("TEnterSysTF", [&shown](ui::Form& f) {
    auto& form = static_cast<app::TEnterSysTF&>(f);
    EXPECT_EQ(form.EdClientNum.Text(), "0");
    EXPECT_EQ(form.CBAreaCode.Text(), "7 Digitos");
    EXPECT_EQ(form.CBPrintInvOnTop.Text(), "Turnos en todos los terminales");
    form.PageControl1.UserSelectPage(form.TabSheet2);
    EXPECT_EQ(form.EdInvNumF5.Text(), "0") << "the table made again at start";
    EXPECT_EQ(form.EdInvNumF6.Text(), "0");
    shown = true;
    form.BtnClose.UserClick();
  });
  w.InfomacionCompania1.Click();
  EXPECT_TRUE(shown);
}

}  // namespace
