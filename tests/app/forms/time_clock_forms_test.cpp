// The time clock driven through its controls,
// headless, on a real data folder: enrolment, sign-in, badges, punches,
// the manager's export read back.

#include <gtest/gtest.h>

#include <QMenuBar>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/form_helpers.h"
#include "app/main_shell.h"
#include "app/main_window.h"
#include "app/operators.h"
#include "app/schema.h"
#include "app/time_clock_form.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/db_controls2.h"
#include "platform/ui/testing.h"
#include "tests/app/forms/form_pictures.h"
#include "tests/app/support/fake_system.h"
#include "tests/app/support/shop_data.h"

namespace {

using apptest::Rows;

// Drives a TTimeAttF owned by the main form through keystrokes, clicks and menu items, then checks
// both what the clock shows and what reached the Employee and Attend tables. SetUp seeds the
// folder, fixes the clock and shows pos before a test creates its own clock form. Typing follows
// the focus, so a sign-in is the number and then the password, each left with Tab. Answers to
// dialogs are queued in h before the action that raises them, and TearDown turns the problems h
// collected into failures.
class ClockForms : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only two of these tables get a row: system, with the shop's name, and Oper, with operator AA
    // of Number 5. The name is wrapped in std::string because comparing two char pointers would
    // compare addresses.
    for (const char* name : {"inv", "invl", "pat", "hist", "histl", "system", "day", "PriceT", "PriceL", "ReportFile",
                             "pcProduc", "LotNum", "RouteDeliv", "Birthday", "trans", "EmailCli", "Oper",
                             "Department", "Loyalty", "countpc", "Attend", "PressPcs"})
      data.With(name, std::string(name) == "system" ? Rows{{{"Name", "Tintoreria"}, {"Inv_Text9", "."}}}
                                                    : std::string(name) == "Oper"
                                                          ? Rows{{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}}}
                                                          : Rows{});
    // The manager is number 99. The other number is ten characters wide, so a badge can carry it
    // and the password in one run of text.
    data.With("Employee", {{{"Employee", "99"}, {"Pass", app::HashOperPassword("jefe")}, {"Name", "Gerente"}},
                           {{"Employee", "0000000012"}, {"Pass", app::HashOperPassword("ABCDEFGHIJ")}, {"Name", "Badge"}}});
    // This day is number 46027 in the punches below, so those rows count as today's for the form.
    h.clock.Set(ui::MakeDateTime(2026, 1, 5, 8, 0));
    pos = &ui::App().CreateForm<app::TPosF>();
    pos->Show();
  }
  void TearDown() override {
    ui::App().FreeForms();
    // Read after the forms are freed, so that trouble reported while they go away also fails the
    // test.
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  std::string PassOf(const std::string& employee) {
    kdb::TKDBTable& e = data.Open("Employee");
    std::string v;
    // A missing employee and an empty password both give "", which the tests use as the sign that
    // no row was stored.
    if (e.Locate("Employee", kdb::TKDBVariant::String(employee), 0)) v = e.FieldByName("Pass").AsString();
    e.Close();
    return v;
  }
  // Types into the focused box and leaves it with Tab.
  void Enter(ui::Form& f, const std::string& text) {
    // The text goes wherever the focus is, so a test that starts another sign-in midway first has
    // to set the focus on EdEmployee.
    f.Type(text);
    f.PressKey(ui::vk::Tab);
  }
  ui::ScopedHeadless h;
  apptest::ShopData data;
  app::TPosF* pos = nullptr;
};

TEST_F(ClockForms, ANewEmployeeEnrolsWithAHashedPasswordAndPunches) {
  auto f = ui::CreateForm<app::TTimeAttF>(*pos);
  f->Show();
  ASSERT_TRUE(f->EdEmployee.Focused());
  // "12" is unknown even though "0000000012" is on file: numbers are matched as text. An unknown
  // number leads to the name and two password boxes, a known one straight to EdPass.
  Enter(*f, "12");
  ASSERT_TRUE(f->EdName.Focused());
  Enter(*f, "Ana");
  ASSERT_TRUE(f->EdPass.Focused());
  Enter(*f, "clave");
  ASSERT_TRUE(f->EdPass2.Focused());
  Enter(*f, "clave");
  // Enrolling ends back at the number box, so the new employee still has to sign in before
  // punching.
  EXPECT_TRUE(f->EdEmployee.Focused());
  const std::string stored = PassOf("12");
  EXPECT_TRUE(app::IsPasswordHash(stored)) << stored;
  // Signing in: a wrong password shows nothing, and the next move clears.
  Enter(*f, "12");
  Enter(*f, "mala");
  EXPECT_FALSE(f->BtnIn.Visible());
  f->PressKey(ui::vk::Tab);
  EXPECT_TRUE(f->EdEmployee.Focused());
  Enter(*f, "12");
  Enter(*f, "clave");
  ASSERT_TRUE(f->BtnIn.Visible());
  EXPECT_FALSE(f->BtnExport.Visible());
  f->BtnIn.UserClick();
  EXPECT_EQ(f->PanelIn.Caption(), "Ana");
  kdb::TKDBTable& a = data.Open("Attend");
  ASSERT_EQ(a.RecordCount(), 1);
  a.First();
  EXPECT_EQ(a.FieldByName("Employee").AsString(), "12");
  EXPECT_EQ(a.FieldByName("InOut").AsString(), "I");
  a.Close();
}

// The clock's menu: nothing but "Cancela" before a password is accepted;
// an employee punches with F1 and F5; only the manager reaches "Cambios",
// "Borrar data antigua", "Limitar a Fechas" and "Reporte".
TEST_F(ClockForms, TheMenuFollowsWhoSignedInAndItsKeysPunch) {
  auto f = ui::CreateForm<app::TTimeAttF>(*pos);
  f->Show();
  struct Case {
    const char* who;
    const char* number;
    const char* pass;
    bool punches, manages;
  };
  // Three sign-ins on one form. Each turn starts by focusing the number box, which drops the
  // previous sign-in, so the manager's rights cannot come from an earlier case. "nobody" types
  // nothing at all.
  for (const Case c : {Case{"nobody", "", "", false, false}, Case{"employee", "0000000012", "ABCDEFGHIJ", true, false},
                       Case{"manager", "99", "jefe", true, true}}) {
    SCOPED_TRACE(c.who);
    f->EdEmployee.SetFocus();
    if (*c.number) {
      Enter(*f, c.number);
      Enter(*f, c.pass);
    }
    EXPECT_TRUE(f->Cancela1.Enabled());
    EXPECT_EQ(f->Entrada1.Enabled(), c.punches);
    EXPECT_EQ(f->Salida1.Enabled(), c.punches);
    for (ui::MenuItem* m : {&f->Cambios1, &f->BorrarData1, &f->LimitarFechas1, &f->Reporte1})
      EXPECT_EQ(m->Enabled(), c.manages) << m->Caption();
  }
  // F1 then F5 by the employee: an "I" and an "O" punch.
  f->EdEmployee.SetFocus();
  Enter(*f, "0000000012");
  Enter(*f, "ABCDEFGHIJ");
  f->PressKey(ui::vk::F1);
  // A punch ends the sign-in and returns to the number box, which is why number and password are
  // typed again before F5.
  EXPECT_TRUE(f->EdEmployee.Focused());
  EXPECT_EQ(f->PanelIn.Caption(), "Badge");
  Enter(*f, "0000000012");
  Enter(*f, "ABCDEFGHIJ");
  // The clock moves on four hours after the second sign-in, so the out punch comes later than the
  // in punch.
  h.clock.Set(ui::MakeDateTime(2026, 1, 5, 12, 0));
  f->PressKey(ui::vk::F5);
  EXPECT_EQ(f->PanelOut.Caption(), "Badge");
  // F1 with nobody signed in punches nothing.
  f->PressKey(ui::vk::F1);
  kdb::TKDBTable& a = data.Open("Attend");
  // The kinds are joined in table order, so one comparison checks order and count: a punch by the
  // last F1 would give "IOI".
  std::string kinds;
  for (a.First(); !a.Eof(); a.Next()) kinds += a.FieldByName("InOut").AsString();
  a.Close();
  EXPECT_EQ(kinds, "IO");
}

TEST_F(ClockForms, TheManagerIsEnrolledOnlyWhileARankFiveOperatorIsSignedIn) {
  // The seeded manager is removed first. With the row there, 99 would be a known number and the
  // enrolment path would not be reached.
  kdb::TKDBTable& e = data.Open("Employee");
  ASSERT_TRUE(e.Locate("Employee", kdb::TKDBVariant::String("99"), 0));
  e.Delete();
  e.Close();
  struct Case {
    int rank;
    bool enrols;
  };
  // No operator, the rank just below the limit, and the limit itself. The enrolling case has to
  // come last, because it writes the row for 99 that the refused cases need to be absent.
  for (const Case c : {Case{0, false}, Case{4, false}, Case{5, true}}) {
    SCOPED_TRACE(c.rank);
    // Holder and rank are set before the clock form is created, since the editor button is checked
    // as soon as the form is shown.
    pos->OperatorHolder_ = c.rank ? "AA" : "";
    pos->OperRank = c.rank;
    auto f = ui::CreateForm<app::TTimeAttF>(*pos);
    f->Show();
    EXPECT_EQ(f->SBCambios.Visible(), c.enrols);  // the employee editor
    // The refusal shows a message as the number box is left, so its answer must be waiting before
    // Enter. The accepted case shows none and queues nothing.
    if (!c.enrols) h.dialogs.Answer(ui::mrOk);
    Enter(*f, "99");
    EXPECT_EQ(f->EdName.Enabled(), c.enrols);
    if (!c.enrols) {
      EXPECT_EQ(h.dialogs.Texts().back(), app::kNoAuthorizationText);
      // Typing on after the refusal must not slip a password in: 99 still has no row afterwards.
      Enter(*f, "nuevo");
      f->PressKey(ui::vk::Tab);
      EXPECT_EQ(PassOf("99"), "");
      EXPECT_FALSE(f->BtnIn.Visible());
      continue;
    }
    Enter(*f, "Gerente");
    Enter(*f, "jefe");
    Enter(*f, "jefe");
    EXPECT_TRUE(app::IsPasswordHash(PassOf("99"))) << PassOf("99");
    // The manager signs in and reaches the manager's functions.
    Enter(*f, "99");
    Enter(*f, "jefe");
    ASSERT_TRUE(f->Manager());
    for (ui::Control* b : std::initializer_list<ui::Control*>{&f->SBReporte, &f->SBLimit, &f->SBPurge, &f->BtnExport})
      EXPECT_TRUE(b->Visible()) << b->Name();
  }
}

TEST_F(ClockForms, TheEmployeeEditorEnrolsTheManagerOnlyForRankFive) {
  kdb::TKDBTable& e = data.Open("Employee");
  ASSERT_TRUE(e.Locate("Employee", kdb::TKDBVariant::String("99"), 0));
  e.Delete();
  e.Close();
  pos->OperatorHolder_ = "AA";
  pos->OperRank = 5;
  auto f = ui::CreateForm<app::TTimeAttF>(*pos);
  f->Show();
  int shown = 0;
  // The handler is registered before the click because the click runs the editor modally. It plays
  // the user inside the dialog and sets ModalResult to end it.
  h.driver.OnModal("TTimeACliF", [&](ui::Form& form) {
    auto& ed = dynamic_cast<app::TTimeACliF&>(form);
    // Counted because the checks tied to a handler would simply not run if the editor did not
    // open.
    ++shown;
    ed.EdNumber.SetFocus();
    ed.Type("99");
    ed.EdName.SetFocus();
    ed.Type("Gerente");
    ed.EdPass.SetFocus();
    ed.Type("jefe");
    ed.BtnNew.UserClick();
    // Leaving with Cancel does not undo the new employee: BtnNew has already stored the row, as
    // the password check after the click shows.
    form.ModalResult = ui::mrCancel;
  });
  f->SBCambios.UserClick();
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(app::IsPasswordHash(PassOf("99")));
  Enter(*f, "99");
  Enter(*f, "jefe");
  EXPECT_TRUE(f->Manager());
  // A name is corrected in the grid; the number is not editable there.
  h.driver.OnModal("TTimeACliF", [&](ui::Form& form) {
    auto& ed = dynamic_cast<app::TTimeACliF&>(form);
    // Column 0 is the number and column 1 the name. Typing "X1" over the number must have no
    // effect, which is checked below by looking for a row of that number.
    ed.wwDBGrid1.UserClickCell(0, 0);
    ed.wwDBGrid1.UserEditCell("X1");
    ed.wwDBGrid1.UserClickCell(0, 1);
    ed.wwDBGrid1.UserEditCell("Ana Perez");
    // The name cell is still being edited when the button is clicked, so closing has to save the
    // pending text.
    ed.BitBtn1.UserClick();  // closed on the typed name
  });
  f->SBCambios.UserClick();
  {
    kdb::TKDBTable& t = data.Open("Employee");
    ASSERT_TRUE(t.Locate("Employee", kdb::TKDBVariant::String("0000000012"), 0));
    EXPECT_EQ(t.FieldByName("Name").AsString(), "Ana Perez");
    EXPECT_FALSE(t.Locate("Employee", kdb::TKDBVariant::String("X1"), 0));
    t.Close();
  }
  // An employee who left is removed, on a yes.
  h.driver.OnModal("TTimeACliF", [&](ui::Form& form) {
    auto& ed = dynamic_cast<app::TTimeACliF&>(form);
    ed.wwDBGrid1.UserClickCell(0, 0);
    ASSERT_EQ(ed.wwDBGrid1.CellText(0, 0), "0000000012");
    // The same button is pressed twice, first with a No that must leave the row, then with a Yes
    // that removes it. Each answer is queued just before its click.
    h.dialogs.Answer(ui::mrNo);
    ed.BtnDelete.UserClick();
    EXPECT_FALSE(PassOf("0000000012").empty());
    h.dialogs.Answer(ui::mrYes);
    ed.BtnDelete.UserClick();
    form.ModalResult = ui::mrCancel;
  });
  f->SBCambios.UserClick();
  EXPECT_EQ(PassOf("0000000012"), "");
}

// A touch-screen clock: the on-screen keys type the number and the
// password, Enter moves on, and the calendar shows today.
TEST_F(ClockForms, TheOnScreenKeysSignTheManagerIn) {
  auto f = ui::CreateForm<app::TTimeAttF>(*pos);
  f->Show();
  // The clock stands at 8:00 but the calendar holds midnight: it carries the day without the time.
  EXPECT_EQ(f->Calendar.DateTime(), ui::MakeDateTime(2026, 1, 5, 0, 0));
  EXPECT_FALSE(f->Calendar.Enabled());
  // The literal goes through a u32string because looping over the array itself would also visit
  // its terminating zero and ask for a key that does not exist.
  for (char32_t k : std::u32string(U"99")) f->Keys.KeyOf(k)->UserClick();
  f->KeyEnter.UserClick();
  EXPECT_EQ(f->EdEmployee.Text(), "99");
  ASSERT_TRUE(f->EdPass.Focused());
  // Capitals open an account whose password was hashed from "jefe", so letter case does not count
  // in passwords.
  for (char32_t k : std::u32string(U"JEFE")) f->Keys.KeyOf(k)->UserClick();
  f->KeyEnter.UserClick();
  EXPECT_TRUE(f->Manager());
}

TEST_F(ClockForms, OldPunchesGoOnTheManagersYesAndTheLastSixtyDaysStay) {
  const double today = app::TodayNumber();
  kdb::TKDBTable& a = data.Open("Attend");
  // One punch on each side of the limit and one on it. Only the one 61 days old may go, so three
  // rows become two and the punch of exactly 60 days stays.
  app::Punch(a, "0000000012", "I", today - 61, 8 / 24.0);
  app::Punch(a, "0000000012", "I", today - 60, 8 / 24.0);
  app::Punch(a, "0000000012", "I", today - 59, 8 / 24.0);
  a.Close();
  // Opens the table afresh on each call, so it counts what is stored and not what the form holds.
  auto count = [&] {
    kdb::TKDBTable& t = data.Open("Attend");
    const int n = t.RecordCount();
    t.Close();
    return n;
  };
  auto f = ui::CreateForm<app::TTimeAttF>(*pos);
  f->Show();
  Enter(*f, "99");
  Enter(*f, "jefe");
  ASSERT_TRUE(f->Manager());
  // The No comes first and must leave all three rows, which shows that nothing is deleted before
  // the question is answered.
  h.dialogs.Answer(ui::mrNo);
  f->SBPurge.UserClick();
  EXPECT_EQ(count(), 3);
  h.dialogs.Answer(ui::mrYes);
  f->SBPurge.UserClick();
  EXPECT_EQ(count(), 2);
}

TEST_F(ClockForms, TheManagersCorrectionIsWrittenToAttendAndAnEmployeesGridIsReadOnly) {
  kdb::TKDBTable& a = data.Open("Attend");
  // Times are fractions of a day: 8 / 24.0 is 8:00 and 16.5 / 24.0 is 16:30.
  app::Punch(a, "0000000012", "I", 46027, 8 / 24.0);
  app::Punch(a, "0000000012", "O", 46027, 16.5 / 24.0);
  a.Close();
  auto timeOfIn = [&] {
    kdb::TKDBTable& t = data.Open("Attend");
    double v = -1;
    for (t.First(); !t.Eof(); t.Next())
      if (t.FieldByName("InOut").AsString() == "I") v = t.FieldByName("TimeP").AsDateTime();
    t.Close();
    // Turned into whole minutes, since fractions of a day do not compare exactly: 7:30 is 0.3125,
    // times 1440 is 450. With no "I" row the result is -1440, which matches no expected time.
    return std::lround(v * 1440);
  };
  auto f = ui::CreateForm<app::TTimeAttF>(*pos);
  f->Show();
  // The employee sees the punches and cannot change them.
  Enter(*f, "0000000012");
  Enter(*f, "ABCDEFGHIJ");
  ASSERT_TRUE(f->BtnIn.Visible());
  ASSERT_EQ(f->wwDBGrid1.RowCount(), 2);
  EXPECT_TRUE(f->wwDBGrid1.ReadOnly());
  f->wwDBGrid1.UserClickCell(0, 2);
  f->wwDBGrid1.UserEditCell("7:30");
  // Moving to the other row is what completes an edit of row 0. The messages are then run before
  // Attend is read, so that a late write would be seen too.
  f->wwDBGrid1.UserClickCell(1, 2);
  ui::App().ProcessMessages();
  EXPECT_EQ(timeOfIn(), 8 * 60);
  // The manager corrects the time in: Attend keeps it, the hours follow.
  f->EdEmployee.SetFocus();
  Enter(*f, "99");
  Enter(*f, "jefe");
  ASSERT_TRUE(f->Manager());
  // The same grid becomes editable once 99 signs in, and the same three steps that changed nothing
  // for the employee now reach the table.
  EXPECT_FALSE(f->wwDBGrid1.ReadOnly());
  f->wwDBGrid1.UserClickCell(0, 2);
  f->wwDBGrid1.UserEditCell("7:30");
  f->wwDBGrid1.UserClickCell(1, 2);
  ui::App().ProcessMessages();
  EXPECT_EQ(timeOfIn(), 7 * 60 + 30);
  EXPECT_EQ(f->wwDBGrid1.CellText(0, 5), "9");  // 7:30 to 16:30
  // A punch another workstation changed meanwhile is not overwritten.
  kdb::TKDBTable& t = data.Open("Attend");
  for (t.First(); !t.Eof(); t.Next())
    if (t.FieldByName("InOut").AsString() == "I") {
      t.Edit();
      t.FieldByName("TimeP").SetAsDateTime(6 / 24.0);
      t.Post();
    }
  t.Close();
  // The refused save raises a message, so its answer is queued first. Attend must stay at 360
  // minutes, not the 465 of the typed 7:45.
  h.dialogs.Answer(ui::mrOk);
  f->wwDBGrid1.UserClickCell(0, 2);
  f->wwDBGrid1.UserEditCell("7:45");
  f->wwDBGrid1.UserClickCell(1, 2);
  ui::App().ProcessMessages();
  EXPECT_EQ(timeOfIn(), 6 * 60);
  EXPECT_EQ(h.dialogs.Texts().back(), app::kPunchChangedText);
}

// A correction of the only punch shown (no other row to move to) is kept
// when the manager leaves the grid: the click on the employee number signs
// the manager out, and the pending row went with it. So is one pending
// when the form closes.
TEST_F(ClockForms, TheManagersCorrectionOfTheLastRowIsKeptWhenTheGridIsLeft) {
  kdb::TKDBTable& a = data.Open("Attend");
  app::Punch(a, "0000000012", "I", 46027, 8 / 24.0);
  a.Close();
  auto timeOfIn = [&] {
    kdb::TKDBTable& t = data.Open("Attend");
    t.First();
    const double v = t.FieldByName("TimeP").AsDateTime();
    t.Close();
    return std::lround(v * 1440);
  };
  auto f = ui::CreateForm<app::TTimeAttF>(*pos);
  f->Show();
  Enter(*f, "99");
  Enter(*f, "jefe");
  ASSERT_TRUE(f->Manager());
  ASSERT_EQ(f->wwDBGrid1.RowCount(), 1);
  f->wwDBGrid1.UserClickCell(0, 2);
  f->wwDBGrid1.UserEditCell("7:30");
  // Return ends the editing of the cell, but with a single row there is no move to another one to
  // save it, so the change is still pending here.
  f->PressKey(ui::vk::Return);
  // This one move both saves and signs out. The row has to be written before the sign-out takes
  // the punches off the grid.
  f->EdEmployee.SetFocus();
  ui::App().ProcessMessages();
  EXPECT_EQ(timeOfIn(), 7 * 60 + 30);
  EXPECT_FALSE(f->Manager()) << "signed out by the move";
  EXPECT_FALSE(f->wwDBGrid1.Visible()) << "no punches shown to nobody";
  Enter(*f, "99");
  Enter(*f, "jefe");
  ASSERT_TRUE(f->Manager());
  f->wwDBGrid1.UserClickCell(0, 2);
  f->wwDBGrid1.UserEditCell("7:15");
  f->PressKey(ui::vk::Return);
  // The second way out: closing with 7:15 pending must write it too, giving 435 minutes.
  f->Close();
  EXPECT_EQ(timeOfIn(), 7 * 60 + 15);
  // No message at all: 7:15 replaces the 7:30 this form saved itself, which must not be taken for
  // another workstation's change.
  EXPECT_TRUE(h.dialogs.Texts().empty());
}

TEST_F(ClockForms, ABadgeSignsInButNeverChangesThePassword) {
  // The whole stored hash is kept for comparison. A badge passes through EdPass2, the box used
  // when enrolling, so a rewritten password is the danger here.
  const std::string before = PassOf("0000000012");
  auto f = ui::CreateForm<app::TTimeAttF>(*pos);
  f->Show();
  // A wrong badge: nothing accepted, nothing stored.
  Enter(*f, "0000000012WRONGWRONG");
  ASSERT_TRUE(f->EdPass2.Focused());
  EXPECT_EQ(f->EdEmployee.Text(), "0000000012");
  // Return leads back to EdPass, and leaving that box with Tab completes the sign-in attempt.
  f->PressKey(ui::vk::Return);
  ASSERT_TRUE(f->EdPass.Focused());
  f->PressKey(ui::vk::Tab);
  EXPECT_FALSE(f->BtnIn.Visible());
  EXPECT_EQ(PassOf("0000000012"), before);
  f->EdEmployee.SetFocus();
  Enter(*f, "0000000012ABCDEFGHIJ");
  f->PressKey(ui::vk::Return);
  f->PressKey(ui::vk::Tab);
  EXPECT_TRUE(f->BtnIn.Visible());
  EXPECT_EQ(PassOf("0000000012"), before);
}

// A machine whose opener records what it is asked to open.
class OpeningSystem : public apptest::FakeSystem {
 public:
  bool Open(const std::string& target) const override {
    opened.push_back(target);
    // Reports success, so the form carries on as if the file had been opened while no program is
    // started.
    return true;
  }
  // Mutable because Open is const and still has to record its target.
  mutable std::vector<std::string> opened;
};

TEST_F(ClockForms, TheManagerSeesEveryPunchAndExportsThem) {
  kdb::TKDBTable& a = data.Open("Attend");
  app::Punch(a, "0000000012", "I", 46027, 8 / 24.0);
  app::Punch(a, "0000000012", "O", 46027, 16.5 / 24.0);
  // 77 has no row in Employee, yet its punches are still listed and exported.
  app::Punch(a, "77", "I", 46027, 9 / 24.0);
  a.Close();
  OpeningSystem sys;
  // Set before the clock form is created, because ExportFolder is already filled in when it is
  // checked, before Show.
  pos->System = &sys;
  auto f = ui::CreateForm<app::TTimeAttF>(*pos);
  // The exports go to the user's data folder, never the program's.
  const std::string folder = sys.CommonAppDataFolder() + "/Kalvo/export";
  EXPECT_EQ(f->ExportFolder, folder);
  f->Show();
  Enter(*f, "99");
  Enter(*f, "jefe");
  ASSERT_TRUE(f->Manager());
  EXPECT_TRUE(f->BtnExport.Visible());
  // The manager's grid holds the punches of both numbers.
  EXPECT_EQ(f->wwDBGrid1.RowCount(), 3);
  // The day and time as the shop writes them: day first.
  EXPECT_EQ(f->wwDBGrid1.CellText(0, 1), "05/01/2026");
  EXPECT_EQ(f->wwDBGrid1.CellText(1, 2), "16:30");
  f->BtnExport.UserClick();
  std::ifstream in(folder + "/PayR.txt");
  std::stringstream s;
  s << in.rdbuf();
  // The hours stand on the in punch of a pair: 8:00 to 16:30 gives 08:30, then 8 and 30. The out
  // punch carries zeros, and so does 77's in punch, which has no out. Dates are year first here,
  // unlike the grid.
  EXPECT_EQ(s.str(),
            "0000000012,2026-01-05,08:00:00.000 AM,I,08:30,8,30\r\n"
            "0000000012,2026-01-05,04:30:00.000 PM,O,00:00,0,0\r\n"
            "77,2026-01-05,09:00:00.000 AM,I,00:00,0,0\r\n");
  // Only the HTML export opens its file; the text one, used until another format is chosen, is
  // just written.
  EXPECT_TRUE(sys.opened.empty());
  // HTML: the grid written and opened.
  ui::UserChooseText(f->RGExport, "HTML");
  f->BtnExport.UserClick();
  ASSERT_EQ(sys.opened, std::vector<std::string>{folder + "/Rep.html"});
  std::ifstream html(folder + "/Rep.html");
  std::stringstream h2;
  h2 << html.rdbuf();
  EXPECT_NE(h2.str().find("0000000012"), std::string::npos);
  // pos outlives sys and is freed in TearDown, so it must not keep a pointer to this local.
  pos->System = nullptr;
}

TEST_F(ClockForms, PictureOfTheManagersView) {
  kdb::TKDBTable& a = data.Open("Attend");
  app::Punch(a, "0000000012", "I", 46027, 8 / 24.0);
  app::Punch(a, "0000000012", "O", 46027, 12.25 / 24.0);
  app::Punch(a, "0000000012", "I", 46027, 13 / 24.0);
  app::Punch(a, "0000000012", "O", 46027, 16.5 / 24.0);
  app::Punch(a, "77", "I", 46027, 9 / 24.0);
  a.Close();
  apptest::QtPictures pictures("kalvo_clock_png_");
  auto f = ui::CreateForm<app::TTimeAttF>(*pos);
  f->Show();
  Enter(*f, "99");
  Enter(*f, "jefe");
  ASSERT_TRUE(f->Manager());
  f->SBLimit.UserClick();
  // The picture holds the menu bar above the form's client area.
  const QMenuBar* bar = ui::qt::WindowOf(*f)->findChild<QMenuBar*>();
  // Stops the test here, as the next statement reads the bar's height through this pointer.
  ASSERT_NE(bar, nullptr) << "the clock's menu";
  const std::string made =
      pictures.Picture(*f, "time_clock_manager.png", f->Width(), f->Height() + bar->sizeHint().height());
  // Kept with the other pictures, in the build folder's pictures/.
  const std::filesystem::path keep =
      std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "pictures";
  std::filesystem::create_directories(keep);
  // Without overwrite_existing, copy_file throws when an earlier run has left a picture there.
  std::filesystem::copy_file(made, keep / "time_clock_manager.png",
                             std::filesystem::copy_options::overwrite_existing);
}

TEST_F(ClockForms, TheManagersReportTotalsEachEmployeesHoursOverTheDates) {
  kdb::TKDBTable& a = data.Open("Attend");
  app::Punch(a, "0000000012", "I", 46027, 8 / 24.0);
  app::Punch(a, "0000000012", "O", 46027, 12.25 / 24.0);  // 4 h 15
  app::Punch(a, "0000000012", "I", 46027, 13 / 24.0);
  app::Punch(a, "0000000012", "O", 46027, 16.5 / 24.0);   // 3 h 30
  app::Punch(a, "0000000012", "I", 46026, 9 / 24.0);
  // These ten hours would raise the total from 7.75 to 17.75, and 7:00 PM occurs in no other
  // punch, so the last check can look for it.
  app::Punch(a, "0000000012", "O", 46026, 19 / 24.0);     // a day before the range
  app::Punch(a, "77", "I", 46027, 9 / 24.0);
  app::Punch(a, "77", "O", 46027, 10.5 / 24.0);           // 1 h 30
  a.Close();
  auto f = ui::CreateForm<app::TTimeAttF>(*pos);
  f->ExportFolder = data.Folder();
  f->Show();
  EXPECT_FALSE(f->SBReporte.Visible());  // only the manager
  // The recorded jobs are kept outside the fixture, so what earlier tests printed is cleared
  // before counting.
  rpt::ClearRecordedJobs();
  // Neither the hidden button nor the disabled menu item may print while nobody is signed in, even
  // when clicked from code.
  f->SBReporte.UserClick();
  f->Reporte1.Click();
  EXPECT_TRUE(rpt::RecordedJobs().empty());
  Enter(*f, "99");
  Enter(*f, "jefe");
  ASSERT_TRUE(f->Manager());
  EXPECT_TRUE(f->SBReporte.Visible());
  f->Reporte1.Click();  // the menu's "Reporte", both dates today
  ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
  EXPECT_EQ(rpt::RecordedJobs()[0].Device, "Screen");
  const std::string text = rpt::RecordedJobs()[0].AllText();
  // Totals are in decimal hours: 4 h 15 plus 3 h 30 is 7.75 for the badge, and 9:00 to 10:30 is
  // 1.5 for 77.
  for (const char* t : {"Control de Tiempo", "Badge", "7.75", "1.5", "8:00 AM", "4:30 PM", "Minutos"})
    EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;
  EXPECT_EQ(text.find("7:00 PM"), std::string::npos) << text;  // outside the dates
}

}  // namespace
