// The main window's shell: log-out and asking for the operator, the shift
// change, the heartbeat, the scrolling message, the clean-up of delivered
// tickets behind its gate, the operators' editor behind the signed-in
// manager's password, the settings form's effect on the window, the menu
// panel's gate in strong-password mode, help and a second instance started
// without a shell, and leaving the program.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include <csignal>
#include <iostream>
#include <sstream>

#include <QImage>

#include "app/form_registry.h"
#include "app/icons.h"
#include "app/operators.h"
#include "engine/storage/kdb_file.h"
#include "platform/ui/db_controls2.h"
#include "tests/app/forms/shell_support.h"
#include "tests/payments/support/money_check.h"
#include "tests/support/kdb_test_support.h"

namespace {

using namespace shelltest;
using Texts = std::vector<std::string>;
namespace fs = std::filesystem;

// Each test gets a fresh fixture, so nobody is signed in and pos is null until Open. A test lays
// out its ShellFolder before calling Open, so that the tables exist when the window is shown.
class Shell : public ShellTest {};

TEST_F(Shell, LogOutLeavesNobodySignedInAndCancelsTheTicket) {
  ShellFolder f;
  Open();
  int cancels = 0;
  // The counter takes the place of Button3's own handler, so the test sees the cancel as one click
  // on that button and no ticket code runs.
  pos->Button3.OnClick = [&](ui::Component*) { ++cancels; };
  SignIn(5);
  // The rank is also kept in Label8 and in the store's OperRankLab. Both are filled here so that
  // finding them empty later proves that logging out cleared them.
  pos->Label8.Caption = "5";
  store.OperRankLab = "5";
  pos->SBChangeOper.UserClick();
  EXPECT_EQ(pos->OperRank, 0);
  EXPECT_EQ(pos->OperatorHolder_, "");
  EXPECT_EQ(pos->Label8.Caption(), "");
  EXPECT_EQ(store.OperRankLab, "") << "no rank left to restore";
  EXPECT_FALSE(pos->SBCajaReg.Visible());
  EXPECT_EQ(pos->stopOnOper, "R");
  EXPECT_EQ(cancels, 1);
  // Gated work is refused afterwards.
  pos->ResumendeDias1.Click();
  // The refusal is silent. The list holds the texts of the whole test, so the log-out itself said
  // nothing either.
  EXPECT_TRUE(h.dialogs.Texts().empty());
}

TEST_F(Shell, AskingForTheOperatorClearsTheRankAndFocusesTheOperatorField) {
  ShellFolder f;
  Open();
  for (ui::Component* trigger : {static_cast<ui::Component*>(&pos->PidePassord1), static_cast<ui::Component*>(&pos->TBOperb16)}) {
    // The rank and the focus are set up again in each round. Otherwise the second trigger would
    // pass on what the first one left behind.
    SignIn(4);
    pos->wwDBECliNum.SetFocus();
    if (trigger == &pos->TBOperb16) pos->TBOperb16.UserClick();
    else pos->PidePassord1.Click();
    EXPECT_EQ(pos->OperRank, 0);
    EXPECT_EQ(pos->OperatorHolder_, "");
    EXPECT_TRUE(pos->wwDBEOperator.Focused());
  }
}

TEST_F(Shell, OperatorButtonPutsItsCodeInTheOperatorField) {
  ShellFolder f;
  Open();
  // The caption comes from the single Oper row that ShellFolder supplies when a test gives none,
  // code AA.
  ASSERT_EQ(pos->TBOperb[0]->Caption(), "AA");
  pos->TBOperb[0]->UserClick();
  EXPECT_EQ(pos->wwDBEOperator.Text(), "AA");
  EXPECT_FALSE(pos->wwDBEOperator.Focused()) << "the focus moved on to sign in";
}

TEST_F(Shell, ShiftChangeWritesTheWorkstationsRowAndAJournalRow) {
  // PrintInvOnTop decides which Shift row is written. With "Y" workstation 3 writes row 3, with
  // "N" the same workstation writes row 1.
  struct Case {
    const char* perWorkstation;
    const char* wsid;
    int row;
  } cases[] = {{"Y", "3", 3}, {"N", "3", 1}};
  for (const Case& c : cases) {
    ShellFolder f({{"system", {{{"Inv_Text9", "."}, {"Inv_Text6", "."}, {"PrintInvOnTop", c.perWorkstation}}}}});
    Registered dlg("TShiftDlgF", [](const app::FormContext&) { return ui::CreateForm<StandInShiftDlg>(); });
    store.WSIDLab = c.wsid;
    store.WSIDLab2 = c.wsid;  // 1 to 10: the same number
    Open();
    SignIn(2, "AA");
    // The handler is queued before the click because the dialog runs inside Click, which returns
    // after the dialog has closed.
    h.driver.OnModal("TShiftDlgF", [](ui::Form& d) {
      auto& s = static_cast<StandInShiftDlg&>(d);
      s.MaskEdit1.SetFocus();
      s.Type("4");
      s.OKBtn.UserClick();
    });
    pos->CambiodeTurno1.Click();
    EXPECT_EQ(f.Field("Shift", "Number", c.row), "4") << c.perWorkstation;
    // This looks at a row the case must not touch: row 3 when row 1 was written, otherwise row 1.
    // It still holds the "1" that ShellFolder gives all ten rows.
    EXPECT_EQ(f.Field("Shift", "Number", c.row == 1 ? 3 : 1), "1") << "the other rows keep theirs";
    ASSERT_EQ(f.Count("trans"), 1);
    EXPECT_EQ(f.Field("trans", "InvNum"), "9999999");
    EXPECT_EQ(f.Field("trans", "Type"), "S");
    EXPECT_EQ(f.Field("trans", "Shift"), "4");
    // The journal names the workstation itself, so it says 3 in both cases, even when the shift
    // went to row 1.
    EXPECT_EQ(f.Field("trans", "Wsid"), "3");
    EXPECT_EQ(f.Field("trans", "Oper"), "AA");
    EXPECT_EQ(pos->Label19.Caption(), "t5");

    // "Turno =1" twice: two more rows, shift 1; Cancel: nothing.
    for (int i = 0; i < 2; ++i)
      h.driver.OnModal("TShiftDlgF", [](ui::Form& d) { static_cast<StandInShiftDlg&>(d).Turno1.UserClick(); });
    // Two handlers were queued above, one for each of these two clicks.
    pos->CambiodeTurno1.Click();
    pos->CambiodeTurno1.Click();
    h.driver.OnModal("TShiftDlgF", [](ui::Form& d) { static_cast<StandInShiftDlg&>(d).CancelBtn.UserClick(); });
    pos->CambiodeTurno1.Click();
    // One row from the first change and two from "Turno =1" make three. The cancelled dialog added
    // none.
    ASSERT_EQ(f.Count("trans"), 3);
    EXPECT_EQ(f.Field("trans", "Shift", 3), "1");
    EXPECT_EQ(f.Field("Shift", "Number", c.row), "1");
    // A shift that is no whole number, or none, is refused with the shift
    // field's reason, never read as another number; nothing is written.
    for (const char* typed : {"3x", "0", ""}) {
      // The typed text is captured by value because the handler runs later, inside the click.
      h.driver.OnModal("TShiftDlgF", [typed](ui::Form& d) {
        auto& s = static_cast<StandInShiftDlg&>(d);
        s.MaskEdit1.SetFocus();
        s.MaskEdit1.Text = std::string();
        s.Type(typed);
        s.OKBtn.UserClick();
      });
      pos->CambiodeTurno1.Click();
      // The texts pile up over the whole test, so the last one belongs to this attempt. The rfind
      // call with position 0 asks whether the text begins with "Turno: ".
      const std::string said = h.dialogs.Texts().empty() ? "" : h.dialogs.Texts().back();
      EXPECT_EQ(said.rfind("Turno: ", 0), 0u) << typed << ": " << said;
    }
    EXPECT_EQ(f.Count("trans"), 3);
    EXPECT_EQ(f.Field("Shift", "Number", c.row), "1");
    // The window is freed while its folder still exists, and the next case starts with a new
    // folder and a new window.
    ui::App().FreeForms();
  }
}

// No maker is registered for TShiftDlgF here, so the menu entry finds no dialog to show. The
// refusal must come before anything reaches the journal.
TEST_F(Shell, ShiftChangeWithoutTheDialogSaysSoAndWritesNothing) {
  ShellFolder f;
  Open();
  SignIn(3);
  pos->CambiodeTurno1.Click();
  EXPECT_EQ(h.dialogs.Texts(), Texts{app::NotInThisVersionText("Cambio de Turno")});
  EXPECT_EQ(f.Count("trans"), 0);
}

// ---- a workstation killed during a shift change: this binary run with a role ----

// The child: "FOLDER" first, then "shift K N": the signed-in operator changes
// the shift to N through the dialog, the process dying by SIGKILL right before
// its K-th disk write (0: never); answers "ok WRITES" when it got through.
int gShiftWrites = 0, gShiftKillAt = 0;
// The hook is called before a write takes place, so dying at K leaves K-1 writes done: with K = 3
// two writes were made and the third was not. The count is at least 1 when compared, so a K of 0
// never matches. SIGKILL cannot be caught, so no destructor or flush tidies up after it.
void CountShiftWrite(const std::string&) {
  if (++gShiftWrites == gShiftKillAt) ::kill(::getpid(), SIGKILL);
}

// Works as a small server on standard input and output: it reads the folder, opens a window on it,
// says "ready", then answers each command line with one line until the input ends. It repeats by
// hand what ShellTest's Open and SignIn do, since no fixture exists in this process.
void RunShiftChanger() {
  std::string folder;
  std::getline(std::cin, folder);
  ui::ScopedHeadless h;
  h.dialogs.AcknowledgeMessages();
  // The child works in the folder its parent made, so the parent can read afterwards what the
  // child left on disk.
  apptest::ShopData data(folder);
  apptest::FakeSystem sys;
  app::TVariablesStore store;
  // Workstation 1 goes with row 1 of Shift, the row ExpectShiftAndJournalAgree reads.
  store.WSIDLab = "1";
  Registered dlg("TShiftDlgF", [](const app::FormContext&) { return ui::CreateForm<StandInShiftDlg>(); });
  auto& pos = ui::App().CreateForm<app::TPosF>();
  pos.VariablesF = &store;
  pos.System = &sys;
  pos.DataFolder = sys.root;
  pos.Show();
  pos.OperRank = 2;
  pos.OperatorHolder_ = "AA";
  // std::endl also flushes, which is needed because the parent waits for this line before it sends
  // a command.
  std::cout << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream cmd(line);
    std::string verb, typed;
    // The middle number goes straight into the global the hook compares with. "shift 3 5" means
    // die before the third write while changing to shift 5.
    cmd >> verb >> gShiftKillAt >> typed;
    std::string answer;
    try {
      h.driver.OnModal("TShiftDlgF", [typed](ui::Form& d) {
        auto& s = static_cast<StandInShiftDlg&>(d);
        s.MaskEdit1.SetFocus();
        s.Type(typed);
        s.OKBtn.UserClick();
      });
      // The count starts again and the hook is set just before the click, so the writes made while
      // opening the window are not counted.
      gShiftWrites = 0;
      kdb::SetDiskWriteHook(CountShiftWrite);
      pos.CambiodeTurno1.Click();
      kdb::SetDiskWriteHook(nullptr);
      answer = "ok " + std::to_string(gShiftWrites);
    } catch (const std::exception& e) {
      // The hook is taken off on this path too, or writes outside a shift change would be counted
      // and could still kill the process.
      kdb::SetDiskWriteHook(nullptr);
      answer = std::string("error ") + e.what();
    }
    std::cout << answer << std::endl;
  }
  ui::App().FreeForms();
}

// GoogleTest sets up its environments before the first test. Ending the process inside SetUp means
// that a child started with the role serves its parent and never runs the tests of this binary.
class ShiftChangerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    RunShiftChanger();
    // _exit does not flush the streams, so whatever is still buffered must go out here.
    std::cout.flush();
    ::_exit(0);
  }
};

// The constructor of this global runs during static initialization, so the environment is
// registered before the tests start. GoogleTest takes ownership of the environment and deletes it
// itself.
struct ShiftChangerDispatch {
  ShiftChangerDispatch() {
    if (kdbtest::StartedAs("--shift-changer")) ::testing::AddGlobalTestEnvironment(new ShiftChangerEnvironment);
  }
} shiftChangerDispatch;

// Each journal row of a shift change names the shift it began; the
// workstation's shift row holds the shift the last such row began.
void ExpectShiftAndJournalAgree(ShellFolder& f, int changes) {
  // A failed ASSERT leaves this function but not the caller, so a caller that loops has to ask for
  // failures itself.
  ASSERT_EQ(f.Count("trans"), changes);
  // Before any change the expected shift is "1", the number ShellFolder puts in each Shift row.
  const std::string last = changes == 0 ? "1" : f.Field("trans", "Shift", changes);
  EXPECT_EQ(f.Field("Shift", "Number", 1), last);
  for (int i = 1; i <= changes; ++i) EXPECT_EQ(f.Field("trans", "Type", i), "S");
  moneycheck::ExpectMoneyAddsUp(f.data);
}

// A first, undisturbed change measures how many disk writes a shift change takes. Then a new child
// is killed before write 1, before write 2 and so on up to that number. After each death the
// parent checks that the shift row and the journal moved together or not at all.
TEST(ShiftChangeKilled, AWorkstationDyingMidChangeLeavesTheShiftAndItsJournalRowTogether) {
  ShellFolder f;
  int writes = 0;
  {
    // The inner block ends the child before the parent looks at the tables.
    kdbtest::ScriptedChild w("--shift-changer");
    kdbtest::WaitReady(w, f.data.Folder());
    // K is 0, so this child survives and answers "ok" with its number of writes, the one number
    // expected in the answer.
    const std::vector<int> n = kdbtest::NumbersOf(w.Command("shift 0 2"));
    ASSERT_EQ(n.size(), 1u);
    writes = n[0];
  }
  ExpectShiftAndJournalAgree(f, 1);
  // With a single write there would be no point between two writes at which to die, and the loop
  // would prove nothing.
  ASSERT_GT(writes, 1);
  // The count starts at 1 because the undisturbed run already left one journal row.
  int changes = 1, torn = 0;
  for (int k = 1; k <= writes; ++k) {
    SCOPED_TRACE("killed before write " + std::to_string(k) + " of " + std::to_string(writes));
    {
      kdbtest::ScriptedChild w("--shift-changer");
      kdbtest::WaitReady(w, f.data.Folder());
      // "broken" in place of an answer shows that the child died before it could reply. The shift
      // typed is k + 2, so 3, 4, 5 and so on, different from the first run's 2 and from every
      // earlier round. A shift row that moved without its journal row would therefore show up as a
      // mismatch.
      EXPECT_EQ(w.Command("shift " + std::to_string(k) + " " + std::to_string(k + 2)), "broken");
    }
    const int now = f.Count("trans");
    // A death may leave the change undone or complete. Complete is allowed too, as the kill can
    // fall on a write that comes after the change already counts.
    EXPECT_TRUE(now == changes || now == changes + 1) << now;
    // Adds 1 when the journal did not grow, that is, when this death undid the change. It must be
    // read before changes takes the new count.
    torn += now == changes;
    changes = now;
    ExpectShiftAndJournalAgree(f, changes);
    // Stops at the first bad state, since later rounds would build on tables that already
    // disagree.
    if (testing::Test::HasFailure()) break;
  }
  EXPECT_GT(torn, 0) << "some deaths come before the commit and change nothing";
}

// The four ticks add two amounts in turn. With "No" they add 1, 0.03, 1 and 0.03, giving 1, 1.03,
// 2.03 and 2.06. With "Yes" the larger step is 1000 and the small one stays the same.
TEST_F(Shell, HeartbeatCountsWhatEachTickDid) {
  struct Case {
    const char* hosts;
    std::vector<std::string> beats;
  } cases[] = {{"No", {"1", "1.03", "2.03", "2.06"}}, {"Yes", {"1000", "1000.03", "2000.03", "2000.06"}}};
  for (const Case& c : cases) {
    ShellFolder f({{"system", {{{"Inv_Text9", "."}, {"Inv_Text6", ".....6"}}}}});
    // The ini file is written and named in the store before Open, so the window starts with this
    // case's setting.
    apptest::WriteFile(sys.ProgramIni(), std::string("[MyDirs]\r\nHostsDataFolder=") + c.hosts + "\r\n");
    store.KalvoIni = sys.ProgramIni();
    Open();
    ASSERT_TRUE(pos->Timer2.Enabled());
    std::vector<std::string> beats;
    for (int i = 0; i < 4; ++i) {
      // The headless clock moves only when told to, so two hours of ticks pass at once, with the
      // field read after each half hour.
      h.clock.Advance(std::chrono::minutes(30));
      beats.push_back(pos->Edit2.Text());
    }
    EXPECT_EQ(beats, c.beats) << c.hosts;
    EXPECT_EQ(f.Count("pcProduc"), 2);
    EXPECT_EQ(f.Field("pcProduc", "Desc"), "xx1");
    ui::App().FreeForms();
  }
}

// The second argument keeps ShellFolder from creating pcProduc, so the beat has no table to write
// to. The failure shows as 10000 in a field that is hidden until the reconnect button is pressed.
TEST_F(Shell, HeartbeatWithoutItsTableMarksTheFailure) {
  ShellFolder f({{"system", {{{"Inv_Text9", "."}, {"Inv_Text6", ".....6"}}}}}, {"pcProduc"});
  Open();
  h.clock.Advance(std::chrono::minutes(30));
  EXPECT_EQ(pos->Edit2.Text(), "10000");
  EXPECT_FALSE(pos->Edit2.Visible());
  pos->SBnetReconect.UserClick();
  EXPECT_TRUE(pos->Edit2.Visible());
}

TEST_F(Shell, ScrollingMessageGrowsThenStartsAgainWithTheClientsMessage) {
  ShellFolder f({{"pat", {{{"Num", "5551234"}, {"Message1", "Cliente preferido"}}}}});
  Open();
  // Puts the table on its one client, whose Message1 is the text expected when the scrolling
  // starts again.
  pos->wwTBLPat->First();
  pos->ALScrollingText1.Caption = "0123456789";
  // Each step adds two blanks, so 10 characters grow to 10 + 70 * 2 = 150. The next step starts
  // again with the client's message instead of reaching 152.
  for (int i = 0; i < 70; ++i) h.clock.Advance(std::chrono::milliseconds(200));
  EXPECT_EQ(pos->ALScrollingText1.Caption().size(), 150u);
  h.clock.Advance(std::chrono::milliseconds(200));
  EXPECT_EQ(pos->ALScrollingText1.Caption(), "Cliente preferido  ");
  EXPECT_EQ(app::NextScrollText("abc", ""), " abc ") << "two blanks added, turned right by one";
}

TEST_F(Shell, DeliveredTicketsLeaveOnlyPastTheGateOnTheHostingWorkstation) {
  // Ticket 1 is picked up (in the history with a pick-up date), 2 is not.
  const Rows inv = {{{"Num", "1"}}, {{"Num", "2"}}};
  const Rows hist = {{{"Num", "1"}, {"DateP", "2026-01-04"}}, {{"Num", "2"}}};
  struct Case {
    const char* what;
    const char* hosts;
    int rank;
    std::function<void(app::TPosF&)> act;
    // 2 means that nothing was removed, 1 that the picked-up ticket has left. The cases put ranks
    // just below and at each gate: 0 and 1, 3 and 4, 1 and 2.
    int invLeft;
  } cases[] = {
      {"Cuadre operador, nobody signed in", "Yes", 0, [](app::TPosF& p) { p.DineroenCaja1.Click(); }, 2},
      {"Cuadre operador", "Yes", 1, [](app::TPosF& p) { p.DineroenCaja1.Click(); }, 1},
      {"Cuadre operador, data elsewhere", "No", 1, [](app::TPosF& p) { p.DineroenCaja1.Click(); }, 2},
      {"Reporte Gerente, rank 3", "Yes", 3, [](app::TPosF& p) { p.DineroSegunComputadora1.Click(); }, 2},
      {"Reporte Gerente", "Yes", 4, [](app::TPosF& p) { p.DineroSegunComputadora1.Click(); }, 1},
      {"Cotejo de inventario, rank 1", "Yes", 1, [](app::TPosF& p) { p.Cotejodeinventario1.Click(); }, 2},
      {"Cotejo de inventario", "Yes", 2, [](app::TPosF& p) { p.Cotejodeinventario1.Click(); }, 1},
  };
  for (const Case& c : cases) {
    ShellFolder f({{"inv", inv}, {"hist", hist}});
    apptest::WriteFile(sys.ProgramIni(), std::string("[MyDirs]\r\nHostsDataFolder=") + c.hosts + "\r\n");
    store.KalvoIni = sys.ProgramIni();
    Open();
    SignIn(c.rank);
    pos->wwTBLInv->Cancel();
    pos->wwTBLInv->Close();
    c.act(*pos);
    EXPECT_EQ(f.Count("inv"), c.invLeft) << c.what;
    ui::App().FreeForms();
  }
}

TEST_F(Shell, ManagersReportForRankThreeByTheFirstFlag) {
  // Rank 3 reaches the manager's report only with flag 1 on, and then
  // without the active-shift edit and the "Cuadre = 1" button.
  class StandInEndOfDay : public ui::Form {
   public:
    // The class is local to this test, so the shell cannot know its type and has to reach both
    // controls through the ui::Form it is given.
    StandInEndOfDay() : ui::Form("TEndOfDF", "EndOfDF") {}
    ui::Edit Edit3{this, "Edit3"};
    ui::Button SBCuadre1{this, "SBCuadre1", "Cuadre = 1"};
  };
  Registered reg("TEndOfDF", [](const app::FormContext&) { return ui::CreateForm<StandInEndOfDay>(); });
  for (const char* flags : {"1", "."}) {
    ShellFolder f({{"system", {{{"Inv_Text9", flags}, {"Inv_Text6", "."}}}}});
    Open();
    SignIn(3);
    // Filled while the dialog is open, because the form's controls cannot be relied on once the
    // click has returned.
    std::vector<bool> shown;
    if (std::string(flags) == "1")
      h.driver.OnModal("TEndOfDF", [&](ui::Form& d) {
        auto& e = static_cast<StandInEndOfDay&>(d);
        shown = {e.Edit3.Visible(), e.SBCuadre1.Visible()};
        d.ModalResult = ui::mrOk;
      });
    // The log runs on over both rounds, so the dialogs of this click are counted as a difference.
    const auto before = h.driver.ModalLog().size();
    pos->DineroSegunComputadora1.Click();
    EXPECT_EQ(h.driver.ModalLog().size() - before, std::string(flags) == "1" ? 1u : 0u) << flags;
    if (std::string(flags) == "1") {
      EXPECT_EQ(shown, (std::vector<bool>{false, false}));
    }
    ui::App().FreeForms();
  }
}

TEST_F(Shell, OperatorsEditorOnlyAfterTheSignedInManagersPassword) {
  ShellFolder f({{"Oper", {{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}},
                           {{"Code", "BB"}, {"Password", "Y"}, {"Number", "3"}}}}});
  struct Case {
    const char* who;
    const char* typed;
    bool editor;
    const char* message;
  } cases[] = {{"AA", "WRONG", false, app::kPasswordErrorText},
               {"BB", "Y", false, nullptr},
               {"AA", "X", true, nullptr}};
  Open();
  for (const Case& c : cases) {
    // The ranks match the numbers in the Oper rows. BB therefore gives a correct password and is
    // still turned away, without a message, for a rank of 3.
    SignIn(c.who == std::string("AA") ? 5 : 3, c.who);
    const std::string typed = c.typed;
    // The carriage return is the Enter key that confirms the password.
    h.driver.OnModal("TOperPasswf", [typed](ui::Form& d) { d.Type(typed + "\r"); });
    if (c.editor) h.driver.OnModal("TEnterOpeF", [](ui::Form& d) { d.Close(); });
    // This is a copy, while log below is a reference to the grown list. The old size marks where
    // this round's dialogs begin.
    const auto before = h.driver.ModalLog();
    const std::size_t texts = h.dialogs.Texts().size();
    pos->Operadores1.Click();
    const auto& log = h.driver.ModalLog();
    const bool editorShown = std::find(log.begin() + long(before.size()), log.end(), "TEnterOpeF") != log.end();
    EXPECT_EQ(editorShown, c.editor) << c.who << " " << c.typed;
    EXPECT_EQ(TextsSince(texts), c.message ? Texts{c.message} : Texts{}) << c.who;
    EXPECT_EQ(pos->OperRank, 0) << "the dialog and the editor leave nobody with a rank";
    // BB's case has neither a message nor an editor, and for it the test requires nothing but the
    // rank of 0.
    if (c.message || c.editor) {
      EXPECT_EQ(pos->OperatorHolder_, "") << c.who;
    }
  }
}

TEST_F(Shell, CompanyInformationShowsTheLogOutButtonByTheOperatorChoice) {
  for (const char* repeat : {"R", ""}) {
    ShellFolder f({{"system", {{{"Inv_Text9", "."}, {"Inv_Text6", "."}, {"RepeateOperator", repeat}}}}});
    Open();
    SignIn(2);
    // A value other than 8000 is set first, so that the change made by the click can be seen.
    ui::App().HintPause = 100;
    pos->InfomacionCompania1.Click();
    EXPECT_EQ(ui::App().HintPause, 8000) << "the pause changes even when the gate fails";
    EXPECT_TRUE(pos->Hints1.Checked());
    // Rank 2 was stopped at the gate and rank 3 passes it, so a handler for the settings form is
    // queued for the second click alone.
    SignIn(3);
    h.driver.OnModal("TEnterSysTF", [](ui::Form& d) { d.ModalResult = ui::mrOk; });
    pos->InfomacionCompania1.Click();
    EXPECT_EQ(pos->SBChangeOper.Visible(), std::string(repeat) == "R");
    EXPECT_EQ(pos->ImageChO.Visible(), std::string(repeat) == "R");
    ui::App().FreeForms();
  }
}

// After the settings, the eleventh category button shows the scale's
// picture exactly while it sells by weight (flag 31).
TEST_F(Shell, CompanyInformationGivesTheWeightButtonItsPicture) {
  for (const bool byWeight : {true, false}) {
    std::string t9(35, '.');
    // Flags are counted from 1 and the string from 0, so flag 31 is t9[30]. In the same way
    // TMButtons[10] below is the eleventh button.
    if (byWeight) t9[30] = 'y';
    ShellFolder f({{"system", {{{"Inv_Text9", t9}, {"Inv_Text6", "."}}}}});
    Open();
    SignIn(5);
    h.driver.OnModal("TEnterSysTF", [](ui::Form& d) { d.ModalResult = ui::mrOk; });
    pos->InfomacionCompania1.Click();
    ASSERT_NE(pos->TMButtons[10], nullptr);
    EXPECT_EQ(pos->TMButtons[10]->Glyph(), byWeight ? app::PadIconFiles().at(app::kScaleIcon) : std::string());
    ui::App().FreeForms();
  }
}

// The pads' pictures are files a picture reader opens: each reads as its
// shape in its colour, with a darker rim, on a transparent ground; the blank
// one is blank.
TEST(PadPictures, EachFileReadsAsItsShapeInItsColour) {
  const std::vector<std::string>& files = app::PadIconFiles();
  ASSERT_EQ(files.size(), std::size_t(app::kPadIconCount));
  for (std::size_t n = 0; n < files.size(); ++n) {
    SCOPED_TRACE(files[n]);
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(files[n]), "PNG"));
    ASSERT_EQ(image.size(), QSize(28, 28));
    // The corner lies outside each shape, so it must be fully transparent.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
  }
  QImage blank(QString::fromStdString(files[0]), "PNG");
  for (int y = 0; y < 28; ++y)
    for (int x = 0; x < 28; ++x) ASSERT_EQ(qAlpha(blank.pixel(x, y)), 0) << x << "," << y;
  // Icon 6: the circle in the second colour of the hue circle (14 degrees:
  // full red, a little green), its top row the darker rim.
  const QImage circle(QString::fromStdString(files[6]), "PNG");
  EXPECT_EQ(circle.pixel(13, 13), qRgba(230, 99, 60, 255));
  // The rim is the fill colour halved in whole numbers: 230, 99 and 60 become 115, 49 and 30.
  EXPECT_EQ(circle.pixel(13, 3), qRgba(115, 49, 30, 255));
  EXPECT_EQ(qAlpha(circle.pixel(13, 1)), 0);
  // Icon 10: the ring (shape 4), empty in its middle.
  const QImage ring(QString::fromStdString(files[10]), "PNG");
  EXPECT_EQ(qAlpha(ring.pixel(13, 13)), 0);
  // Nine pixels to the right of the middle, at x = 22, the point lies on the band of the ring and
  // is fully opaque.
  EXPECT_EQ(qAlpha(ring.pixel(13 + 9, 13)), 255);
}

TEST_F(Shell, TheLockKeyIndicatorShowsOnlyWhileTheLockIsOff) {
  ShellFolder f;
  Open();
  // The lock is off in the first round and on in the second, so the second also proves that a
  // message already showing is hidden again.
  for (const bool on : {false, true}) {
    ui::App().NumLock = on;
    pos->SBCaplock.Click();
    EXPECT_EQ(pos->ALScrollingText1.Visible(), !on);
    if (!on) EXPECT_EQ(pos->ALScrollingText1.Caption(), "CapLock Off");
  }
}

TEST_F(Shell, MenuPanelInStrongPasswordModeNeedsAboveFourAndSaysNothing) {
  ShellFolder f;
  Open();
  pos->strongPass = "S";
  SignIn(4);
  pos->SBMenu.UserClick();
  EXPECT_TRUE(h.dialogs.Texts().empty());
  EXPECT_TRUE(h.driver.ModalLog().empty());
  SignIn(5);
  h.driver.OnModal("TMenuF", [](ui::Form& d) { d.ModalResult = ui::mrOk; });
  pos->SBMenu.UserClick();
  // The whole log is compared, so the attempt with rank 4 left no dialog in it.
  EXPECT_EQ(h.driver.ModalLog(), std::vector<std::string>{"TMenuF"});
}

TEST_F(Shell, RepairWithoutAManagerOnlyWhenATableFailedToOpen) {
  ShellFolder f;
  Open();
  SignIn(0);
  // With this mark a rank of 0 gets past the gate. The text expected below is the one for a form
  // that is not there, which shows that the click got as far as looking for the form.
  pos->CanRestore = "a";
  pos->ReparaArchivos1.Click();
  EXPECT_EQ(h.dialogs.Texts(), Texts{app::NotInThisVersionText("Repara Archivos")});
  EXPECT_TRUE(pos->wwTBLInv->Active()) << "nothing closed for a form that is not there";
}

TEST_F(Shell, HelpAndSecondInstanceStartedByAbsolutePathWithArguments) {
  ShellFolder f;
  Open();
  pos->ProgramFolder = "/opt/kalvo";
  std::vector<std::pair<std::string, std::vector<std::string>>> started;
  // Takes the place of the real start, so no program runs. Returning true tells the shell that the
  // start succeeded.
  pos->Shell->Launch = [&](const std::string& program, const std::vector<std::string>& args) {
    started.push_back({program, args});
    return true;
  };
  pos->SBHelp.Click();
  pos->SpeedButton33.UserClick();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0].first, "/usr/bin/xdg-open");
  EXPECT_EQ(started[0].second, std::vector<std::string>{"/opt/kalvo/demos/StartKLV.htm"});
  EXPECT_EQ(started[1].first, app::OwnProgramPath());
  // The path must be absolute because StartProgram refuses a bare program name, as the next test
  // shows.
  EXPECT_EQ(started[1].first.front(), '/');
  EXPECT_EQ(started[1].second, std::vector<std::string>{"YES"});
}

TEST(StartProgram, ArgumentsReachTheProgramAsTheyAreAndNoShellRunsThem) {
  const fs::path dir = fs::temp_directory_path() / ("kalvo-start-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The blank and the semicolon would matter to a shell: it would split the name and run "touch
  // evil" as a second command. Passed as one argument, they are just part of a file name.
  const std::string odd = (dir / "a b; touch evil").string();
  EXPECT_FALSE(app::StartProgram("touch", {odd})) << "a program is named by its absolute path";
  ASSERT_TRUE(app::StartProgram("/usr/bin/touch", {odd}));
  // The file may appear after StartProgram has returned, so the test looks for it up to 200 times,
  // 10 ms apart, about two seconds in all.
  for (int i = 0; i < 200 && !fs::exists(odd); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(odd));
  EXPECT_FALSE(fs::exists(dir / "evil"));
  // A shell would have made the file in the working directory, so that place is checked as well as
  // the test's own folder.
  EXPECT_FALSE(fs::exists("evil"));
  fs::remove_all(dir);
}

TEST_F(Shell, SupportPageOnlyAWebAddressFromTheIniFile) {
  ShellFolder f;
  Open();
  std::vector<std::string> opened;
  pos->Shell->Launch = [&](const std::string&, const std::vector<std::string>& args) {
    opened.push_back(args.at(0));
    return true;
  };
  store.KalvoIni = sys.ProgramIni();
  for (const char* page : {"/usr/bin/xterm", "https://soporte.example/descarga"}) {
    // The file is rewritten between the two clicks with the window still open, so the address has
    // to be read at the click.
    apptest::WriteFile(sys.ProgramIni(), std::string("[Support]\r\nPage=") + page + "\r\n");
    pos->Shell->SupportPageClick(nullptr);
  }
  EXPECT_EQ(opened, std::vector<std::string>{"https://soporte.example/descarga"});
  EXPECT_EQ(h.dialogs.Texts().size(), 1u) << "the local program is refused with a message";
}

TEST_F(Shell, ExitAsksAndClosesTheWindowOnYes) {
  ShellFolder f;
  Open();
  // The answer is prepared first because the question is asked and answered inside the click.
  h.dialogs.Answer(ui::mrYes);
  pos->Salirdelprograma1.Click();
  EXPECT_EQ(h.dialogs.Texts(), Texts{app::kExitQuestionText});
  // The closed window is hidden but still exists, so pos can be read until TearDown frees the
  // forms.
  EXPECT_FALSE(pos->Visible());
}

TEST_F(Shell, KeyboardAndScreenButtons) {
  ShellFolder f;
  Open();
  pos->ToolbarButton971.UserClick();
  EXPECT_TRUE(pos->Keyboard1.Visible());
  EXPECT_EQ(pos->Keyboard1.Top(), 424);
  EXPECT_EQ(pos->Keyboard1.Width(), 797);
  EXPECT_TRUE(pos->wwDBGrid1.HorizontalScrollBar()) << "the line grid's scroll bar comes with the keyboard";
  {
    // Drawn above every control it covers (the pads, the tabs, the client
    // strip), so its keys can be pressed.
    const ui::Component* parent = pos->Keyboard1.Parent();
    const auto& kids = parent->Components();
    // Gives a control's place among its parent's children. Later children are drawn over earlier
    // ones, so the keyboard must come after each visible control it overlaps.
    const auto at = [&](const ui::Component* c) { return std::find(kids.begin(), kids.end(), c) - kids.begin(); };
    const ui::Control& k = pos->Keyboard1;
    for (const ui::Component* c : kids) {
      auto* other = dynamic_cast<const ui::Control*>(c);
      if (!other || other == &k || !other->Visible()) continue;
      // The comparisons are strict, so controls that merely touch do not overlap. One that ends at
      // 424, where the keyboard begins, is left out.
      const bool overlaps = other->Left() < k.Left() + k.Width() && k.Left() < other->Left() + other->Width() &&
                            other->Top() < k.Top() + k.Height() && k.Top() < other->Top() + other->Height();
      if (overlaps) EXPECT_LT(at(other), at(&k)) << other->Name() << " covers the keyboard";
    }
  }
  pos->ToolbarButton971.UserClick();
  EXPECT_FALSE(pos->Keyboard1.Visible());
  EXPECT_FALSE(pos->wwDBGrid1.HorizontalScrollBar()) << "and goes with it";
  // A second round shows that the scroll bar comes back after it has been hidden once.
  pos->ToolbarButton971.UserClick();
  EXPECT_TRUE(pos->wwDBGrid1.HorizontalScrollBar());
  pos->ToolbarButton971.UserClick();
  SignIn(0);
  pos->MoverPantalla1.Click();
  EXPECT_FALSE(pos->MoverPantalla1.Checked()) << "needs an operator";
  SignIn(1);
  pos->MoverPantalla1.Click();
  EXPECT_TRUE(pos->MoverPantalla1.Checked());
  pos->MoverPantalla1.Click();
  EXPECT_FALSE(pos->MoverPantalla1.Checked());
}

}  // namespace

namespace {

using namespace shelltest;

TEST_F(ShellTest, DayChartNeedsMoreThanSixDays) {
  for (int days : {6, 7}) {
    Rows rows;
    // The day is glued on after a fixed 0, which gives valid dates for days 1 to 9.
    for (int d = 1; d <= days; ++d) rows.push_back({{"Date", "2026-01-0" + std::to_string(d)}});
    ShellFolder f({{"day", rows}});
    Open();
    SignIn(4);
    pos->Graficasdedias1.Click();
    // Six days stop at the "no data" text. Seven get past it and reach the text for a chart form
    // that is not there. The last text is read because the list runs on over both rounds.
    EXPECT_EQ(h.dialogs.Texts().back(),
              days == 6 ? std::string(app::kNoDataText) : app::NotInThisVersionText("Graficas de dias"));
    ui::App().FreeForms();
  }
}

TEST_F(ShellTest, DayTotalsCheckComparesTheJournalWithTheDayRow) {
  // The journal's SQL counts today by the engine's date: the window's clock
  // is set to the same day.
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char today[16];
  std::strftime(today, sizeof today, "%Y-%m-%d", &tm);
  // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
  h.clock.Set(ui::MakeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, 12, 0));
  // Today's journal row has 30 paid with 2 + 1 = 3 tax, so 27 without tax, and 20 in cash plus 10
  // by card is 30 again. The day row gives 25 + 3 + 2 = 30, less 3 tax is 27. The row of 2020 with
  // 500 must be left out, or the journal's sums would be far higher.
  ShellFolder f({{"trans", {{{"Date", today}, {"Pay", "30"}, {"Cash", "20"}, {"Card", "10"}, {"Tax1", "2"}, {"Tax2", "1"}},
                            {{"Date", "2020-01-01"}, {"Pay", "500"}}}},
                 {"day", {{{"Date", today}, {"TotDollarIn", "25"}, {"Prepaid", "3"}, {"PayToBal", "2"}, {"Tax1", "2"},
                           {"Tax2", "1"}}}}});
  Open();
  pos->SpeedButton37.UserClick();
  // Stops the test here if there is no message, since the next line reads the first one.
  ASSERT_EQ(h.dialogs.Texts().size(), 1u);
  const std::string m = h.dialogs.Texts()[0];
  for (const char* part : {"PAyT from Trans Tax 30      ", "PAyT from Trans -Tax 27      ",
                           "DAYDollarIn+Pre+bal+tax  from day taxincl  30   ",
                           "DAYDollarIn+PRE+BAL-TAX  from day less day tax **  27   ", "CASHT from trans tax incl 20 ",
                           "CARDT from trans tax incl 10 ", "CARDT+CASHT from trans tax incl ** 30 ",
                           "DAYtotal tax from day tax1+tax2   3   ", "transTaxs tax from trans tax1+tax2   3"})
    EXPECT_NE(m.find(part), std::string::npos) << part << "\n" << m;
}

}  // namespace
