// Maintenance as a shop meets it, on the program started as `kalvo` starts
// it: the purge reached from "Repara Archivos" (the data module's database
// closed, as the menu item leaves it), a start on a folder with a damaged
// table and its repair from the menu, two restores in one run, the shift
// change of a workstation numbered above ten, and a fresh folder's first
// start on a Wednesday.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/data_module.h"
#include "app/maintenance.h"
#include "app/enter_price.h"
#include "app/form_registry.h"
#include "app/maintenance_forms.h"
#include "platform/cfg/ini_file.h"
#include "platform/ui/db_controls2.h"
#include "tests/app/program/walk_support.h"
#include "tests/app/support/fake_system.h"
#include "tests/app/support/table_values.h"

namespace {

using walk::WalkedProgram;
namespace fs = std::filesystem;

// Rows appended to a table of the folder.
void Append(const std::string& folder, const std::string& table,
            const std::vector<std::vector<std::pair<std::string, std::string>>>& rows) {
  kdb::TKDBTable t(nullptr);
  t.SetDatabaseName(folder);
  t.SetTableName(table);
  t.Open();
  for (const auto& row : rows) {
    t.Append();
    for (const auto& [field, value] : row) t.FieldByName(field).SetAsString(value);
    t.Post();
  }
  t.Close();
}

// One column of a table, in the table's order.
std::vector<std::string> Column(const std::string& folder, const std::string& table, const std::string& field) {
  return apptest::ColumnValuesIn(folder, table, field);
}

// A file of the folder by its name in any case ("Pat.IDX" for "pat.idx").
std::string FileOf(const std::string& folder, const std::string& name) {
  auto lower = [](std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  for (const auto& e : fs::directory_iterator(folder))
    if (lower(e.path().filename().string()) == lower(name)) return e.path().string();
  return (fs::path(folder) / name).string();
}

bool Verifies(const std::string& folder, const std::string& table) {
  kdb::TKDBTable t(nullptr);
  t.SetDatabaseName(folder);
  t.SetTableName(table);
  return t.VerifyTable();
}

void Press(ui::Form& f, const char* name) {
  auto* c = f.Find<ui::Control>(name);
  ASSERT_NE(c, nullptr) << name;
  ASSERT_TRUE(c->Showing()) << name;
  if (auto* b = dynamic_cast<ui::Button*>(c)) b->UserClick();
  if (auto* b = dynamic_cast<ui::SpeedButton*>(c)) b->UserClick();
}

// The program's own INI file with more lines under the data folder's.
void AddToIni(const std::string& folder, const std::string& lines) {
  apptest::WriteFile((fs::path(folder).parent_path() / "program" / "Kalvo.ini").string(),
                     "[MyDirs]\nDataDir=" + folder + "\n" + lines);
}

// "Procesos", "Repara Archivos", "Borra Data", the manager's own password,
// "Historico" ticked, "Borra Inf de las seleccionadas", Si: the history
// before the date goes, with the lines of those tickets, in one run of
// the purge, and the tables trimmed verify clean. The question names only
// what is ticked.
TEST(MaintenanceWalk, ThePurgeRunsFromTheRepairFormTheMenuOpens) {
  WalkedProgram p([](const std::string& folder) {
    Append(folder, "hist", {{{"Num", "10"}, {"Date", "2025-01-10"}, {"Pat", "5551234"}},
                            {{"Num", "11"}, {"Date", "2025-12-20"}, {"Pat", "5551234"}}});
    Append(folder, "histl", {{{"Num", "10"}}, {{"Num", "11"}}});
  });
  ASSERT_TRUE(p.started) << p.out.str();
  ASSERT_TRUE(p.SignIn());
  p.dialogs->typed = "X";  // the manager's own password
  std::string asked;
  std::string done;
  p.driver->scripts["TRepairF"] = [&](ui::Form& f) { Press(f, "BorraData"); };
  p.driver->scripts["TPurgeF"] = [&](ui::Form& f) {
    auto& purge = static_cast<app::TPurgeF&>(f);
    purge.DateTimePicker1.UserSetDateTime(ui::MakeDateTime(2025, 6, 1));
    purge.Items[0]->UserClick();  // "Historico"
    const std::size_t from = p.dialogs->said.size();
    p.dialogs->yesToAll = true;
    purge.BtnPurge.UserClick();
    p.dialogs->yesToAll = false;
    if (p.dialogs->said.size() > from) asked = p.dialogs->said[from];
    done = purge.LabDone.Caption();
  };
  p.Click("menu:Procesos/Repara Archivos", [&] { p.hands.choose(p.pos->ReparaArchivos1); });
  EXPECT_EQ(std::vector<std::string>(p.driver->opened.end() - std::min<long>(2, long(p.driver->opened.size())),
                                     p.driver->opened.end()),
            (std::vector<std::string>{"TRepairF", "TPurgeF"}));
  EXPECT_EQ(done, "FINISHED") << ::testing::PrintToString(p.dialogs->said);
  EXPECT_NE(asked.find("Historico"), std::string::npos) << asked;
  std::string lower = asked;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(lower.find("facturas activas"), std::string::npos) << "only what is ticked: " << asked;
  EXPECT_EQ(Column(p.data, "hist", "Num"), std::vector<std::string>{"11"});
  EXPECT_EQ(Column(p.data, "histl", "Num"), std::vector<std::string>{"11"});
  for (const char* t : {"hist", "histl", "inv"}) EXPECT_TRUE(Verifies(p.data, t)) << t;
  EXPECT_TRUE(p.escaped.empty()) << ::testing::PrintToString(p.escaped);
}

// A start on a folder whose client index was emptied: the main window
// opens, names the table and the repair from the menu once, keeps the
// table closed, and "Repara Archivos" mends it (every table, or the table
// alone) without a terminal, its rows whole.
TEST(MaintenanceWalk, ADamagedTableIsNamedAtStartAndRepairedFromTheMenu) {
  for (const bool alone : {false, true}) {
    SCOPED_TRACE(alone ? "Repara este archivo" : "REPARA TODOS");
    std::string folder;
    {
      WalkedProgram p([&](const std::string& data) {
        Append(data, "pat", {{{"Num", "5551234"}, {"Num2", "0"}, {"LastNames", "GARCIA"}}});
        kdb::FinalizeDefaultComponents();
        std::ofstream(FileOf(data, "pat.idx"), std::ios::binary | std::ios::trunc);
      });
      folder = p.data;
      ASSERT_TRUE(p.started) << p.out.str();
      ASSERT_NE(p.pos, nullptr);
      EXPECT_EQ(p.pos->CanRestore, "a");
      std::size_t naming = 0;
      for (const std::string& s : p.dialogs->said)
        if (s.find("La tabla pat de la carpeta de datos") != std::string::npos) {
          ++naming;
          EXPECT_NE(s.find("Repara Archivos"), std::string::npos) << s;
        }
      EXPECT_EQ(naming, 1u) << ::testing::PrintToString(p.dialogs->said);
      EXPECT_FALSE(p.pos->wwTBLPat->Active()) << "kept closed until repaired";
      EXPECT_FALSE(Verifies(folder, "pat"));

      std::string label;
      p.driver->scripts["TRepairF"] = [&](ui::Form& f) {
        auto& r = static_cast<app::TRepairF&>(f);
        if (alone) {
          ui::UserReplaceText(r.Edit1, "pat");
          r.BtnRepairOne.UserClick();
        } else {
          // It asks first; the walk says yes.
          p.dialogs->yesTo.insert(app::RepairAllQuestion(0, app::TRepairF::TableList().size()));
          r.BtnRepairAll.UserClick();
        }
        label = r.Label1.Caption();
      };
      // Nobody signed in: the mark of the start lets the repair in.
      p.Click("menu:Procesos/Repara Archivos", [&] { p.hands.choose(p.pos->ReparaArchivos1); });
      EXPECT_EQ(label, alone ? "Table was corrupted" : "Procedimento terminado.");
      // The emptied index was set aside, and the repair says so in Spanish.
      const std::string& last = p.dialogs->said.back();
      EXPECT_NE(last.find("La tabla pat fue reparada. Se aparto:"), std::string::npos) << last;
      EXPECT_NE(last.find("guardado como "), std::string::npos) << last;
      EXPECT_TRUE(p.escaped.empty()) << ::testing::PrintToString(p.escaped);
      EXPECT_TRUE(Verifies(folder, "pat"));
      EXPECT_EQ(Column(folder, "pat", "LastNames"), std::vector<std::string>{"GARCIA"});
    }
    kdb::FinalizeDefaultComponents();
  }
}

// The data file of a table as one written before it kept a copy of its
// index definitions: the spare bytes of each field definition zeroed.
void DropDefinitionCopy(const std::string& datFile) {
  std::vector<char> bytes;
  {
    std::ifstream in(datFile, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(bytes.size(), 512u);
  const std::size_t fields = std::size_t(uint8_t(bytes[47])) | std::size_t(uint8_t(bytes[48])) << 8;
  for (std::size_t i = 0; i < fields; ++i)
    std::fill(bytes.begin() + long(512 + i * 768 + 486), bytes.begin() + long(512 + (i + 1) * 768), char(0));
  std::ofstream(datFile, std::ios::binary | std::ios::trunc).write(bytes.data(), long(bytes.size()));
}

// The clients' table lost its index file, and keeps no copy of its index
// definitions (written before the copy existed): the start names it, and
// "Repara Archivos" gives its rows back with the keys the program defines
// for it (the client number unique, the name index), whether by "REPARA
// TODOS" or by "Repara este archivo" with the name typed as the list spells
// it ("pat.dat"). The same table is then damaged and repaired twice more
// in the same form: each repair mends it.
TEST(MaintenanceWalk, ATableWithoutItsIndexFileAndDefinitionsGetsItsRowsAndKeysBack) {
  for (const bool alone : {false, true}) {
    SCOPED_TRACE(alone ? "Repara este archivo" : "REPARA TODOS");
    std::string folder;
    {
      WalkedProgram p([&](const std::string& data) {
        Append(data, "pat", {{{"Num", "5551234"}, {"Num2", "0"}, {"LastNames", "GARCIA"}},
                             {{"Num", "5559876"}, {"Num2", "0"}, {"LastNames", "LOPEZ"}}});
        kdb::FinalizeDefaultComponents();
        DropDefinitionCopy(FileOf(data, "pat.dat"));
        fs::remove(FileOf(data, "pat.idx"));
      });
      folder = p.data;
      ASSERT_TRUE(p.started) << p.out.str();
      ASSERT_NE(p.pos, nullptr);
      EXPECT_FALSE(p.pos->wwTBLPat->Active()) << "kept closed until repaired";
      std::vector<std::string> labels, told;
      p.driver->scripts["TRepairF"] = [&](ui::Form& f) {
        auto& r = static_cast<app::TRepairF&>(f);
        for (int round = 0; round < 3; ++round) {
          // Emptied: an index file that cannot be read, set aside each time.
          if (round > 0) std::ofstream(FileOf(folder, "pat.idx"), std::ios::binary | std::ios::trunc);
          const std::size_t said = p.dialogs->said.size();
          if (alone) {
            ui::UserReplaceText(r.Edit1, round == 1 ? "pat.DAT" : "pat.dat");
            r.BtnRepairOne.UserClick();
          } else {
            // It asks first; the walk says yes.
            p.dialogs->yesTo.insert(app::RepairAllQuestion(0, app::TRepairF::TableList().size()));
            r.BtnRepairAll.UserClick();
          }
          labels.push_back(r.Label1.Caption());
          told.push_back(p.dialogs->said.size() > said ? p.dialogs->said.back() : "");
        }
      };
      p.Click("menu:Procesos/Repara Archivos", [&] { p.hands.choose(p.pos->ReparaArchivos1); });
      ASSERT_EQ(labels.size(), 3u);
      for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("repair " + std::to_string(round + 1));
        EXPECT_EQ(labels[size_t(round)], alone ? "Table was corrupted" : "Procedimento terminado.");
        EXPECT_NE(told[size_t(round)].find("La tabla pat fue reparada."), std::string::npos) << told[size_t(round)];
      }
      EXPECT_NE(told[0].find("sus llaves se definieron de nuevo con las del programa"), std::string::npos) << told[0];
      EXPECT_NE(told[2].find("guardado como "), std::string::npos) << told[2];
      EXPECT_TRUE(p.escaped.empty()) << ::testing::PrintToString(p.escaped);
      EXPECT_TRUE(Verifies(folder, "pat"));
      EXPECT_EQ(Column(folder, "pat", "LastNames"), (std::vector<std::string>{"GARCIA", "LOPEZ"}));
      // The keys are the program's: a second client 5551234 is refused,
      // and the clients read by name.
      EXPECT_ANY_THROW(Append(folder, "pat", {{{"Num", "5551234"}, {"Num2", "0"}, {"LastNames", "OTRO"}}}));
      kdb::TKDBTable byName(nullptr);
      byName.SetDatabaseName(folder);
      byName.SetTableName("pat");
      byName.SetIndexName("LastNK");
      EXPECT_NO_THROW(byName.Open());
      if (byName.Active()) {
        EXPECT_EQ(byName.RecordCount(), 2);
        byName.Close();
      }
    }
    kdb::FinalizeDefaultComponents();
  }
}

// A table whose repair cannot finish says so, and what was set aside.
TEST(MaintenanceWalk, ARepairThatCannotFinishSaysSo) {
  app::RepairOutcome stopped;
  stopped.stopped = "the index file is missing";
  stopped.indexSetAside = "pat.idx.damaged";
  const std::string text = app::RepairOutcomeText("pat", stopped, false);
  EXPECT_NE(text.find("La tabla pat no se pudo reparar"), std::string::npos) << text;
  EXPECT_NE(text.find("guardado como pat.idx.damaged"), std::string::npos) << text;
  EXPECT_EQ(app::RepairOutcomeText("pat", app::RepairOutcome{}, false), "");
  // A stop whose copies could not be put back never says the files are as
  // they were.
  stopped.leftPartRepaired = true;
  const std::string part = app::RepairOutcomeText("pat", stopped, false);
  EXPECT_NE(part.find("quedo reparada solo en parte"), std::string::npos) << part;
  EXPECT_EQ(part.find("quedaron como estaban"), std::string::npos) << part;
  // Lost full-text settings are told, not only logged.
  app::RepairOutcome lost;
  lost.textSettingsLost = true;
  const std::string settings = app::RepairOutcomeText("pat", lost, false);
  EXPECT_NE(settings.find("La tabla pat fue reparada."), std::string::npos) << settings;
  EXPECT_NE(settings.find("busqueda de texto"), std::string::npos) << settings;
}

// Two restores in one run: a full one, then the prices alone; each ends
// with "Terminado" and puts back what the backup holds. A restore that
// fails never says "Terminado".
TEST(MaintenanceWalk, AnyNumberOfRestoresInOneRun) {
  WalkedProgram p([](const std::string& folder) {
    Append(folder, "pat", {{{"Num", "5551234"}, {"Num2", "0"}, {"LastNames", "GARCIA"}}});
    Append(folder, "PriceT", {{{"Num", "1"}, {"Title", "Camisas"}}});
  });
  ASSERT_TRUE(p.started) << p.out.str();
  ASSERT_TRUE(p.SignIn());
  p.dialogs->yesToAll = true;
  std::vector<std::string> ends;
  std::string backupFolder;
  p.driver->scripts["TBackupRestF"] = [&](ui::Form& f) {
    auto& b = static_cast<app::TBackupRestF&>(f);
    b.BtnBackup.UserClick();
    ends.push_back(b.Label1.Caption());
    b.BtnRestore.UserClick();
    b.RGDay.UserSelect(0);  // "Lunes": the walk's today is a Monday
    backupFolder = b.RestoreFolder();
    Append(p.data, "pat", {{{"Num", "5550000"}, {"Num2", "0"}, {"LastNames", "NUEVO"}}});
    b.BtnSelectAll.UserClick();
    b.BtnRestoreMarked.UserClick();
    ends.push_back(b.Label1.Caption());
    Append(p.data, "PriceT", {{{"Num", "3"}, {"Title", "Pantalones"}}});
    b.BtnRestorePrices.UserClick();
    ends.push_back(b.Label1.Caption());
    // The backup's client table damaged: the restore stops before it
    // touches anything, and says it did not finish.
    std::ofstream(FileOf(backupFolder, "pat.idx"), std::ios::binary | std::ios::trunc) << std::string(64, '\xA5');
    b.CBPrices.Checked = false;
    b.BtnSelectAll.UserClick();
    b.BtnRestoreMarked.UserClick();
    ends.push_back(b.Label1.Caption());
  };
  p.Click("menu:Procesos/Backups", [&] { p.hands.choose(p.pos->Backups1); });
  ASSERT_EQ(ends.size(), 4u);
  EXPECT_EQ(ends[0], "Terminado");
  EXPECT_EQ(ends[1], "Terminado") << ::testing::PrintToString(p.dialogs->said);
  EXPECT_EQ(ends[2], "Terminado") << ::testing::PrintToString(p.dialogs->said);
  EXPECT_NE(ends[3], "Terminado");
  EXPECT_EQ(Column(p.data, "pat", "LastNames"), std::vector<std::string>{"GARCIA"});
  EXPECT_EQ(Column(p.data, "PriceT", "Title"), std::vector<std::string>{"Camisas"});
  for (const auto& e : fs::directory_iterator(p.data))
    EXPECT_FALSE(e.is_directory() && e.path().filename().string().rfind("restore-", 0) == 0) << e.path();
}

// Workstation 12 with one shift row per workstation: its row is the
// reduced number's (2); the shift changes there, and the journal keeps 12.
TEST(MaintenanceWalk, AWorkstationAboveTenChangesItsShift) {
  WalkedProgram p([](const std::string& folder) {
    AddToIni(folder, "[WSID]\nWSId=12\n");
    kdb::TKDBTable sys(nullptr);
    sys.SetDatabaseName(folder);
    sys.SetTableName("system");
    sys.Open();
    sys.First();
    sys.Edit();
    sys.FieldByName("PrintInvOnTop").SetAsString("Y");
    sys.Post();
    sys.Close();
  });
  ASSERT_TRUE(p.started) << p.out.str();
  ASSERT_TRUE(p.SignIn());
  p.driver->scripts["TShiftDlgF"] = [&](ui::Form& f) {
    Press(f, "UpDown1Up");
    Press(f, "UpDown1Up");
    Press(f, "OKBtn");
  };
  const std::size_t from = p.dialogs->said.size();
  p.Click("menu:Cambio de Turno", [&] { p.hands.choose(p.pos->CambiodeTurno1); });
  EXPECT_EQ(p.driver->opened.back(), "TShiftDlgF");
  const std::vector<std::string> said(p.dialogs->said.begin() + long(from), p.dialogs->said.end());
  EXPECT_TRUE(said.empty()) << ::testing::PrintToString(said);
  EXPECT_TRUE(p.escaped.empty()) << ::testing::PrintToString(p.escaped);
  const std::vector<std::string> shifts = Column(p.data, "Shift", "Number");
  ASSERT_GE(shifts.size(), 10u);
  EXPECT_EQ(shifts[1], "3") << ::testing::PrintToString(shifts);
  EXPECT_EQ(shifts[0], "1");
  const std::vector<std::string> wsids = Column(p.data, "Trans", "Wsid");
  EXPECT_NE(std::find(wsids.begin(), wsids.end(), "12"), wsids.end()) << "the journal keeps the number as written";
}

// A workstation whose shift row is missing is told so in Spanish, and the
// shift is not written into another row.
TEST(MaintenanceWalk, AMissingShiftRowIsSaidInTheScreensLanguage) {
  const app::EShiftRowMissing e(7);
  EXPECT_NE(std::string(e.what()).find("Falta la fila de turno de la estacion 7"), std::string::npos) << e.what();
}

// A fresh folder started on a Wednesday: the first operator is made
// before anything else is asked; no backup of the empty folder is offered.
TEST(MaintenanceWalk, AFreshFolderOnAWednesdayMakesItsOperatorFirst) {
  // The walked program's folder holds its manager already: its Oper is
  // emptied to stand for a fresh one.
  WalkedProgram p(
      [](const std::string& folder) {
        kdb::TKDBTable oper(nullptr);
        oper.SetDatabaseName(folder);
        oper.SetTableName("Oper");
        oper.EmptyTable();
      },
      nullptr, {}, ui::MakeDateTime(2026, 1, 7, 9, 0));  // a Wednesday
  ASSERT_TRUE(p.started) << p.out.str();
  const std::vector<std::string>& said = p.dialogs->said;
  EXPECT_TRUE(std::none_of(said.begin(), said.end(), [](const std::string& s) { return s == "Make Backup"; }))
      << ::testing::PrintToString(said);
  ASSERT_FALSE(said.empty());
  EXPECT_NE(said.front().find("No hay operadores"), std::string::npos) << ::testing::PrintToString(said);
}

// The counter's reconnect (a double click on its operator button) to a data
// folder that has gone: one box says so, and nothing more is tried on it.
TEST(MaintenanceWalk, AReconnectToAMissingDataFolderSaysItOnce) {
  WalkedProgram p;
  ASSERT_TRUE(p.started) << p.out.str();
  fs::rename(p.data, p.data + "-gone");
  const std::size_t from = p.dialogs->said.size();
  p.Click("reconnect", [&] { p.pos->Button3.OnDblClick(&p.pos->Button3); });
  const std::vector<std::string> said(p.dialogs->said.begin() + long(from), p.dialogs->said.end());
  fs::rename(p.data + "-gone", p.data);
  ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
  EXPECT_NE(said[0].find(p.data), std::string::npos) << said[0];
  EXPECT_TRUE(p.escaped.empty()) << ::testing::PrintToString(p.escaped);
}

// "Carpeta de Backup" on a workstation that has no settings file (its data
// folder is the default one beside the program): the folder chosen is kept
// in a settings file made where the settings form makes it, and used.
TEST(MaintenanceWalk, TheBackupFolderIsChosenWithoutASettingsFile) {
  WalkedProgram p([](const std::string& folder) {
    const fs::path program = fs::path(folder).parent_path() / "program";
    fs::remove(program / "Kalvo.ini");
    fs::create_directory_symlink(folder, program / "derova");
  });
  ASSERT_TRUE(p.started) << p.out.str();
  ASSERT_TRUE(p.SignIn());
  p.dialogs->yesToAll = true;
  p.dialogs->filesFolder = p.sys.root + "/respaldos";
  fs::create_directories(p.dialogs->filesFolder);
  std::string shown;
  p.driver->scripts["TBackupRestF"] = [&](ui::Form& f) {
    Press(f, "BtnBackupDir");
    shown = static_cast<app::TBackupRestF&>(f).LocalRoot();
  };
  const std::size_t from = p.dialogs->said.size();
  p.Click("menu:Procesos/Backups", [&] { p.hands.choose(p.pos->Backups1); });
  for (std::size_t i = from; i < p.dialogs->said.size(); ++i)
    EXPECT_EQ(p.dialogs->said[i].find("No hay archivo de configuracion"), std::string::npos) << p.dialogs->said[i];
  EXPECT_EQ(shown, p.dialogs->filesFolder);
  ASSERT_TRUE(fs::exists(p.sys.CommonIni()));
  EXPECT_EQ(cfg::IniFile(p.sys.CommonIni()).ReadString("MyDirs", "BackupDir", ""), p.dialogs->filesFolder);
}

// "Duplicar Archivo" onto a menu that has a title and no lines asks before
// it replaces the title; No keeps it.
TEST(MaintenanceWalk, DuplicatingOntoAMenuWithOnlyATitleAsksFirst) {
  WalkedProgram p([](const std::string& folder) {
    Append(folder, "PriceT", {{{"Num", "1"}, {"Title", "Camisas"}}, {{"Num", "7"}, {"Title", "Solo titulo"}}});
    Append(folder, "PriceL", {{{"Num", "1"}, {"MenuPosition", "1"}, {"Description", "Camisa"}, {"Price", "3"}}});
  });
  ASSERT_TRUE(p.started) << p.out.str();
  ASSERT_TRUE(p.SignIn());
  p.driver->scripts["TDuplicarf"] = [](ui::Form& d) {
    d.Type("7");
    d.PressKey(ui::vk::Return);
  };
  std::vector<std::string> asked;
  p.driver->scripts["TEnterPriceF"] = [&](ui::Form& f) {
    auto& e = static_cast<app::TEnterPriceF&>(f);
    e.StartOn(1, 1);
    const std::size_t from = p.dialogs->said.size();
    e.Button1.UserClick();
    asked.assign(p.dialogs->said.begin() + long(from), p.dialogs->said.end());
  };
  p.Click("editor", [&] {
    app::RegisterEnterPrice();
    app::ShowForm("TEnterPriceF", "Precios", app::FormContext{p.pos, {}});
  });
  ASSERT_EQ(asked.size(), 1u) << ::testing::PrintToString(asked);
  EXPECT_NE(asked[0].find("El menu 7 ya existe"), std::string::npos) << asked[0];
  EXPECT_EQ(Column(p.data, "PriceT", "Title"), (std::vector<std::string>{"Camisas", "Solo titulo"}));
  EXPECT_TRUE(p.escaped.empty()) << ::testing::PrintToString(p.escaped);
}

}  // namespace
