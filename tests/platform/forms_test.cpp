// The form toolkit headless: focus order, key and change events, modal
// forms, scripted dialogs, timers on a hand-stepped clock, menus, control
// rules and the language switch, on the sample forms.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/ui/localizer.h"
#include "platform/ui/testing.h"
#include "tests/platform/sample_forms.h"

using namespace std::chrono_literals;
using Log = std::vector<std::string>;

namespace {

// Gives each test a headless application of its own, since gtest builds a new fixture object per
// test, so scripts and answers queued in one test do not reach another.
class FormsTest : public ::testing::Test {
 protected:
  // Runs while h is still alive, as members are destroyed after TearDown. ADD_FAILURE does not
  // stop the loop, so several problems are reported at once. A test that provokes problems on
  // purpose has to clear them before it ends.
  void TearDown() override {
    const auto problems = h.Problems();
    for (auto& p : problems) ADD_FAILURE() << p;
  }
  // Only the events of interest, in order.
  static Log Take(Log& log) {
    // Swapping with an empty vector both returns the events and clears the form's log, so the next
    // check sees just what happened since.
    Log out;
    out.swap(log);
    return out;
  }
  ui::ScopedHeadless h;
};

TEST_F(FormsTest, ShowingEntersTheFirstControlAfterShowAndActivate) {
  auto& f = ui::App().CreateForm<sample::TCounterF>();
  f.OnShow = [&](ui::Component*) { f.log.push_back("show"); };
  f.OnActivate = [&](ui::Component*) { f.log.push_back("activate"); };
  f.Show();
  EXPECT_EQ(Take(f.log), (Log{"show", "activate", "enter EdOper"}));
  EXPECT_EQ(f.ActiveControl(), &f.EdOper);
  EXPECT_TRUE(f.EdOper.Focused());
}

TEST_F(FormsTest, TabMovesFocusThroughContainersFiringExitBeforeEnter) {
  auto& f = ui::App().CreateForm<sample::TCounterF>();
  f.Show();
  Take(f.log);
  f.PressKey(ui::vk::Tab);  // into the panel
  f.PressKey(ui::vk::Tab);  // within the panel
  f.PressKey(ui::vk::Tab);  // out of the panel to the save button
  // A container is entered before the control inside it and left after it. Moving from EdClient to
  // EdPhone stays inside Panel1, so the panel fires nothing at that step.
  EXPECT_EQ(Take(f.log), (Log{"exit EdOper", "enter Panel1", "enter EdClient", "exit EdClient",
                              "enter EdPhone", "exit EdPhone", "exit Panel1"}));
  EXPECT_EQ(f.ActiveControl(), &f.BtnSave);
  f.PressKey(ui::vk::Tab, ui::ssShift);  // back into the panel
  EXPECT_EQ(Take(f.log), (Log{"enter Panel1", "enter EdPhone"}));
}

TEST_F(FormsTest, ClickFocusesTheControlAndNonFocusableControlsKeepTheFocus) {
  auto& f = ui::App().CreateForm<sample::TCounterF>();
  f.Show();
  Take(f.log);
  f.EdClient.UserClick();
  EXPECT_EQ(Take(f.log), (Log{"exit EdOper", "enter Panel1", "enter EdClient"}));
  f.SBRush.UserClick();  // a speed button never takes the focus
  EXPECT_TRUE(f.EdClient.Focused());
  EXPECT_TRUE(f.SBRush.Down());
  EXPECT_FALSE(f.SBNormal.Down()) << "one button of a group is down";
  f.EdOper.Enabled = false;
  f.EdOper.UserClick();  // a disabled control ignores clicks
  EXPECT_TRUE(f.EdClient.Focused());
  EXPECT_THROW(f.EdOper.SetFocus(), ui::UiError);
}

TEST_F(FormsTest, ExitHandlersSeeTheTargetAndCanSendTheFocusBack) {
  auto& f = ui::App().CreateForm<sample::TCounterF>();
  f.Show();
  Take(f.log);
  ui::Control* seenTarget = nullptr;
  ui::Control* seenActive = nullptr;
  // Counts the exits to be sent back. The first exit tests 1 > 0 and refocuses EdOper, leaving 0;
  // the second tests 0 > 0 and lets the focus go.
  int refusals = 1;
  // Replaces the sample form's own handler, so it has to log the exit itself. While it runs,
  // ActiveControl is still the field being left and FocusTarget is the one asked for.
  f.EdOper.OnExit = [&](ui::Component*) {
    f.log.push_back("exit EdOper");
    seenTarget = f.FocusTarget();
    seenActive = f.ActiveControl();
    if (refusals-- > 0) f.EdOper.SetFocus();  // a wrong operator code: back to the field
  };
  f.EdOper.OnEnter = [&](ui::Component*) { f.log.push_back("enter EdOper"); };
  f.EdClient.SetFocus();
  EXPECT_EQ(seenTarget, &f.EdClient);
  EXPECT_EQ(seenActive, &f.EdOper);
  EXPECT_EQ(Take(f.log), (Log{"exit EdOper", "enter EdOper"}));
  EXPECT_TRUE(f.EdOper.Focused());
  f.EdClient.SetFocus();  // now it lets go
  EXPECT_EQ(Take(f.log), (Log{"exit EdOper", "enter Panel1", "enter EdClient"}));
}

TEST_F(FormsTest, TypingFiresKeyDownKeyPressThenChange) {
  auto& f = ui::App().CreateForm<sample::TCounterF>();
  f.Show();
  Take(f.log);
  f.Type("7*");
  // 55 and 42 are the characters 7 and *. The 7 goes through key down, key press and change; the *
  // logs a key press alone and, being cleared there, causes no change.
  EXPECT_EQ(Take(f.log), (Log{"EdOper.KeyDown 55", "EdOper.KeyPress 55", "EdOper.Change=7",
                              "EdOper.KeyPress 42"}));
  EXPECT_EQ(f.EdOper.Text(), "7") << "a key press handler that clears the key swallows it";
  f.PressKey(ui::vk::Back);
  EXPECT_EQ(f.EdOper.Text(), "");
  Take(f.log);
  f.EdOper.Text = "12";  // assigned text fires the change event too
  f.EdOper.Text = "12";  // the same text again changes nothing
  EXPECT_EQ(Take(f.log), (Log{"EdOper.Change=12"}));
  f.Type("\r");  // Enter moves on to the next control
  EXPECT_TRUE(f.EdClient.Focused());
}

TEST_F(FormsTest, KeyPreviewLetsTheFormSeeKeysFirst) {
  auto& f = ui::App().CreateForm<sample::TCounterF>();
  f.KeyPreview = true;
  // The key comes by reference: setting it to 0 ends its way, so x reaches neither the edit's key
  // press nor its text. The edit's key down comes earlier and still sees 88, the code of capital
  // X.
  f.OnKeyPress = [&](ui::Component*, char32_t& k) {
    f.log.push_back("form.KeyPress");
    if (k == 'x') k = 0;
  };
  f.Show();
  Take(f.log);
  f.Type("x5");
  EXPECT_EQ(Take(f.log), (Log{"EdOper.KeyDown 88", "form.KeyPress", "EdOper.KeyDown 53", "form.KeyPress",
                              "EdOper.KeyPress 53", "EdOper.Change=5"}));
}

TEST_F(FormsTest, EditRules) {
  auto& f = ui::App().CreateForm<sample::TCounterF>();
  f.Show();
  f.EdClient.SetFocus();
  f.EdClient.MaxLength = 3;
  f.Type("123");
  EXPECT_EQ(f.EdClient.Text(), "123");
  // One character more is refused and said; what was typed stays.
  h.dialogs.Answer(ui::mrOk);
  f.Type("4");
  EXPECT_EQ(h.dialogs.Texts().back(), "Este campo admite 3 caracteres: el caracter tecleado no se ha tomado.");
  EXPECT_EQ(f.EdClient.Text(), "123");
  f.EdPhone.SetFocus();
  f.Type("787a5551234");
  EXPECT_EQ(f.EdPhone.Text(), "(787)555-1234") << "the mask puts literals in and refuses letters";
  // Entering a field by keyboard selects its text: typing replaces it.
  f.EdClient.SetFocus();
  // MaxLength is still 3 and this text fills it, so the 99 typed later fits just because it
  // replaces the selected text. Without the selection the first 9 would be refused.
  f.EdClient.Text = "old";
  f.SelectNext(false);  // to the operator field
  f.SelectNext();       // back by keyboard
  f.Type("99");
  EXPECT_EQ(f.EdClient.Text(), "99");
  f.EdClient.ReadOnly = true;
  f.Type("1");
  EXPECT_EQ(f.EdClient.Text(), "99");
}

TEST_F(FormsTest, ModalFormReturnsItsModalResult) {
  auto& f = ui::App().CreateForm<sample::TCounterF>();
  f.Show();
  // Scripts for the same form class are queued: the first serves the first showing and the second
  // the next. They must be in place before the clicks, because the dialog opens and closes inside
  // the click.
  h.driver.OnModal("TPassDlgF", [](ui::Form& d) {
    d.Type("secreto");  // the password edit has the focus
    d.PressKey(ui::vk::Return);  // the default button
  });
  h.driver.OnModal("TPassDlgF", [](ui::Form& d) { d.PressKey(ui::vk::Escape); });
  f.BtnSave.UserClick();
  f.BtnSave.Click();
  EXPECT_EQ(f.log.back(), "password dialog 2 ");
  EXPECT_EQ(f.log[f.log.size() - 2], "password dialog 1 secreto");
  EXPECT_EQ(h.driver.ModalLog(), (Log{"TPassDlgF", "TPassDlgF"}));
}

TEST_F(FormsTest, ModalFormMayRefuseToClose) {
  auto dlg = ui::CreateForm<sample::TPassDlgF>();
  int queries = 0;
  // The first query computes 1 > 1 and refuses; from the second on, 2 > 1 and up, closing is
  // allowed as far as this handler goes.
  dlg->OnCloseQuery = [&](ui::Component*, bool& can) { can = ++queries > 1; };
  ui::CloseAction action = ui::CloseAction::caNone;
  dlg->OnClose = [&](ui::Component*, ui::CloseAction& a) { a = action; };
  h.driver.OnModal("TPassDlgF", [&](ui::Form& d) {
    d.ModalResult = ui::mrOk;           // refused by the close query
    // Tries the close at once and returns false when it is refused. The result falls back to
    // mrNone, so it has to be set again before the next try.
    EXPECT_FALSE(d.TryEndModal());
    EXPECT_EQ(d.ModalResult(), ui::mrNone);
    d.ModalResult = ui::mrOk;           // refused by the close action
    EXPECT_FALSE(d.TryEndModal());
    action = ui::CloseAction::caHide;
    // No TryEndModal here: the result left set when the script returns is what closes the dialog,
    // now that both the query and the action agree.
    d.ModalResult = ui::mrOk;
  });
  EXPECT_EQ(dlg->ShowModal(), ui::mrOk);
  EXPECT_FALSE(dlg->Visible());
}

TEST_F(FormsTest, ModalFormClosingItselfOnShowNeedsNoScript) {
  auto dlg = ui::CreateForm<sample::TPassDlgF>();
  // The result is set while the form is being shown, so ShowModal returns without needing a
  // script. The driver still logs the showing, hence the 2 entries at the end.
  dlg->OnShow = [&](ui::Component*) { dlg->ModalResult = ui::mrAbort; };
  EXPECT_EQ(dlg->ShowModal(), ui::mrAbort);
  dlg->OnShow = [&](ui::Component*) { dlg->Close(); };
  EXPECT_EQ(dlg->ShowModal(), ui::mrCancel) << "Close on a modal form cancels it";
  EXPECT_EQ(h.driver.ModalLog().size(), 2u);
}

TEST_F(FormsTest, ModalFormNobodyClosesIsReported) {
  auto dlg = ui::CreateForm<sample::TPassDlgF>();
  // With no script and no result nobody could end the dialog, so ShowModal throws instead of
  // waiting, hides the form and records a problem.
  EXPECT_THROW(dlg->ShowModal(), ui::UiError);
  EXPECT_FALSE(dlg->Visible());
  EXPECT_EQ(h.driver.Problems().size(), 1u);
  h.driver.OnModal("TPassDlgF", [](ui::Form& d) { d.Type("x"); });  // forgets to close it
  EXPECT_THROW(dlg->ShowModal(), ui::UiError);
  EXPECT_EQ(h.driver.Problems().size(), 2u);
  h.driver.ClearProblems();  // the ones expected
}

TEST_F(FormsTest, ScriptedConfirmationAnsweredNoTakesTheOtherBranch) {
  auto& f = ui::App().CreateForm<sample::TCounterF>();
  f.Show();
  f.EdClient.Text = "7875551234";
  h.dialogs.Answer(ui::mrNo).Answer(ui::mrYes);
  f.BtnCancel.Click();
  EXPECT_EQ(f.log.back(), "cancel refused");
  EXPECT_EQ(f.EdClient.Text(), "7875551234");
  f.BtnCancel.Click();
  EXPECT_EQ(f.log.back(), "cancelled");
  EXPECT_EQ(f.EdClient.Text(), "");
  ASSERT_EQ(h.dialogs.Shown().size(), 2u);
  EXPECT_EQ(h.dialogs.Shown()[0].text, "Cancelar la Factura?");
  EXPECT_EQ(h.dialogs.Shown()[0].buttons, ui::mbYesNo);
}

TEST_F(FormsTest, DialogScriptsRefuseWhatTheyDidNotExpect) {
  ui::ScriptedDialogs d;  // a second service, to look at its problems alone
  auto old = ui::App().SetDialogs(std::unique_ptr<ui::Dialogs>(&d));
  EXPECT_THROW(ui::ShowMessage("Hola"), ui::UnexpectedDialog);
  d.Answer(ui::mrYes);
  EXPECT_THROW(ui::InputBox("Cupon", "Numero", "0"), ui::UnexpectedDialog) << "a button is no text";
  d.AnswerText("123");
  EXPECT_THROW(ui::MessageDlg("Salir?", ui::MsgType::Confirmation, ui::mbOKCancel),
               ui::UnexpectedDialog)
      << "Yes is not among the buttons offered";
  d.Cancel();
  EXPECT_EQ(d.Problems().size(), 4u) << "three refusals and one answer left over";
  // Restores the fixture's service. The call hands back the pointer to d, and release lets go of
  // it without deleting, since d is on the stack and is destroyed at the end of the scope.
  ui::App().SetDialogs(std::move(old)).release();
}

TEST_F(FormsTest, DialogAnswersReachTheCaller) {
  h.dialogs.AnswerText("123").Cancel().AnswerFile("/tmp/x.csv").AnswerPrinter("Tags", 2);
  EXPECT_EQ(ui::InputBox("Cupon", "Numero", "0"), "123");
  std::string v = "keep";
  EXPECT_FALSE(ui::InputQuery("Cupon", "Numero", v));
  EXPECT_EQ(v, "keep");
  EXPECT_EQ(ui::SaveFileDialog("Guardar", "CSV|*.csv").value_or(""), "/tmp/x.csv");
  std::string printer = "Recibos";
  int copies = 1;
  EXPECT_TRUE(ui::PrintDialog(printer, copies));
  EXPECT_EQ(printer, "Tags");
  EXPECT_EQ(copies, 2);
  h.dialogs.AcknowledgeMessages();
  ui::ShowMessage("Listo");
  EXPECT_EQ(h.dialogs.Texts().back(), "Listo");
}

TEST_F(FormsTest, TimerFiresOnlyWhenTheClockIsStepped) {
  auto& f = ui::App().CreateForm<sample::TCounterF>();
  f.Show();
  f.Timer1.Enabled = true;
  EXPECT_EQ(f.ticks, 0);
  EXPECT_FALSE(f.Guarda1.Enabled());
  h.clock.Advance(99ms);
  EXPECT_EQ(f.ticks, 0);
  h.clock.Advance(1ms);
  EXPECT_EQ(f.ticks, 1);
  EXPECT_TRUE(f.Guarda1.Enabled());
  // Long enough for ten more firings at the 100 ms interval, had the handler left the timer
  // running.
  h.clock.Advance(1000ms);
  EXPECT_EQ(f.ticks, 1) << "the handler stopped its timer";
  EXPECT_EQ(ui::App().clock().Now(), ui::MakeDateTime(2026, 1, 5, 9, 0, 1) + 100ms);
}

TEST_F(FormsTest, TimersFireInTimeOrderEachInterval) {
  ui::Form f("TF", "F");
  ui::Timer a(&f, "A", 30), b(&f, "B", 50);
  std::string order;
  a.OnTimer = [&](ui::Component*) { order += 'a'; };
  b.OnTimer = [&](ui::Component*) { order += 'b'; };
  // At 150 ms both timers are due and a, started first, fires first, which gives the final ab.
  h.clock.Advance(150ms);  // a: 30 60 90 120 150; b: 50 100 150
  EXPECT_EQ(order, "abaabaab");
  a.Interval = 100;  // counts again from now
  order.clear();
  // The clock stands at 150, so the new interval makes a due at 250. Had it kept its old schedule
  // it would fire at 180, 210 and 240.
  h.clock.Advance(100ms);
  EXPECT_EQ(order, "bba") << "b at 200 and 250; a at 250, after b, as it was started later";
}

TEST_F(FormsTest, MenuItemClickedFromCodeHonoursEnabledAndShortcuts) {
  auto& f = ui::App().CreateForm<sample::TCounterF>();
  f.Show();
  f.Guarda1.Click();  // disabled: nothing
  f.PressKey(ui::vk::F10);
  EXPECT_TRUE(f.log.empty() || f.log.back() != "Guarda1");
  f.Guarda1.Enabled = true;
  f.Guarda1.Click();
  EXPECT_EQ(f.log.back(), "Guarda1");
  f.log.clear();
  f.PressKey(ui::vk::F10);
  EXPECT_EQ(f.log, (Log{"Guarda1"})) << "the shortcut goes to the item, not to the edit";
  f.Facturas1.Enabled = false;
  f.PressKey(ui::vk::F10);
  // The log still ends with the Guarda1 of the previous press, so this holds only if F10 now
  // leaves another entry after it.
  EXPECT_NE(f.log.back(), "Guarda1") << "an item under a disabled menu has no shortcut";
}

TEST_F(FormsTest, CheckAndRadioControlsFireClickWhenTheirStateChanges) {
  ui::Form f("TF", "F");
  ui::GroupBox g(&f, "G");
  ui::RadioButton r1(&g, "R1"), r2(&g, "R2");
  ui::CheckBox c(&f, "C");
  ui::RadioGroup rg(&f, "RG");
  rg.Items = std::vector<std::string>{"Si", "No"};
  std::string clicks;
  r1.OnClick = [&](ui::Component*) { clicks += "1"; };
  r2.OnClick = [&](ui::Component*) { clicks += "2"; };
  c.OnClick = [&](ui::Component*) { clicks += "c"; };
  rg.OnClick = [&](ui::Component*) { clicks += "g"; };
  r1.Checked = true;
  // Both buttons have the same parent, so checking R2 unchecks R1. R1 fires no click for that: the
  // result has a single 1.
  r2.Checked = true;
  EXPECT_FALSE(r1.Checked());
  c.Checked = true;
  c.Checked = true;
  rg.ItemIndex = 1;
  // The index does change, from 1 to -1, yet the single g in the result shows that this fires no
  // click.
  rg.ItemIndex = 5;  // out of range: none
  EXPECT_EQ(rg.ItemIndex(), -1);
  EXPECT_EQ(clicks, "12cg");
}

TEST_F(FormsTest, ComboAndPagesFireChangeOnlyForTheUser) {
  auto& f = ui::App().CreateForm<sample::TCounterF>();
  f.Show();
  int changes = 0;
  f.ComboBox1.OnChange = [&](ui::Component*) { ++changes; };
  f.PageControl1.OnChange = [&](ui::Component*) { ++changes; };
  f.ComboBox1.ItemIndex = 1;
  EXPECT_EQ(f.ComboBox1.Text(), "Planchado");
  f.PageControl1.ActivePage = &f.TabSheet2;
  EXPECT_EQ(changes, 0);
  f.PageControl1.ActivePage = &f.TabSheet1;
  f.PageControl1.UserSelectPage(f.TabSheet2);
  f.ComboBox1.UserSelect(2);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(f.ComboBox1.Text(), "Sastreria");
  EXPECT_TRUE(f.ComboBox1.Focused());
  f.PageControl1.UserSelectPage(f.TabSheet1);  // the focused combo is on the page left
  EXPECT_EQ(f.ActiveControl(), nullptr);
  EXPECT_FALSE(f.ComboBox1.CanFocus());
  f.ComboBox1.DroppedDown = false;
  f.PageControl1.ActivePage = &f.TabSheet2;  // the same by code
  f.ComboBox1.SetFocus();
  f.PageControl1.ActivePage = &f.TabSheet1;
  EXPECT_EQ(f.ActiveControl(), nullptr);
  f.PressKey(ui::vk::Tab);
  EXPECT_EQ(f.ActiveControl(), &f.EdOper) << "Tab from nowhere starts at the first control";
}

TEST_F(FormsTest, CloseHidesAndClosingTheMainFormEndsTheRun) {
  auto& f = ui::App().CreateForm<sample::TCounterF>();
  auto& other = ui::App().CreateForm<sample::TPassDlgF>();
  other.Show();
  other.OnClose = [](ui::Component*, ui::CloseAction& a) { a = ui::CloseAction::caFree; };
  other.Close();
  // The form is gone at the latest once messages are processed. From here on the reference other
  // points at a destroyed form, so the check looks it up by class name.
  ui::App().ProcessMessages();
  EXPECT_EQ(ui::App().FindForm("TPassDlgF"), nullptr) << "caFree releases the form";
  EXPECT_EQ(ui::App().MainForm, &f);
  f.Show();
  f.Salir1.Click();
  EXPECT_FALSE(f.Visible());
}

TEST_F(FormsTest, LanguageSwitchChangesCaptionsOfOpenFormsAndBack) {
  // An entry names a component, a property and its text. The empty name is the form itself, list
  // items are separated by line feeds, and an entry for a component the form does not have is
  // skipped.
  ui::App().localizer().Register(
      "TCounterF", {{"", "Caption", "Counter"},
                    {"LabOper", "Caption", "Operator"},
                    {"BtnSave", "Caption", "Save"},
                    {"Guarda1", "Caption", "Save"},
                    {"ComboBox1", "Items", "Wash\nPress\nTailoring"},
                    {"Missing", "Caption", "ignored"}});
  auto& f = ui::App().CreateForm<sample::TCounterF>();
  // The switch replaces the item texts but keeps the chosen index, so entry 1 reads Planchado,
  // then Press, then Planchado again.
  f.ComboBox1.ItemIndex = 1;
  ui::App().localizer().SwitchToExt("ENU");
  EXPECT_EQ(f.Caption(), "Counter");
  EXPECT_EQ(f.LabOper.Caption(), "Operator");
  EXPECT_EQ(f.Guarda1.Caption(), "Save");
  EXPECT_EQ(f.ComboBox1.Text(), "Press");
  f.BtnSave.Caption = "Guardar ahora";  // the program's own text since the switch
  // A form made while English is active starts in English.
  auto& g = ui::App().CreateForm<sample::TCounterF>();
  EXPECT_EQ(g.LabOper.Caption(), "Operator");
  ui::App().localizer().SwitchToExt("ntv");
  EXPECT_EQ(f.Caption(), "Mostrador");
  EXPECT_EQ(f.LabOper.Caption(), "Operador");
  // g was made in English and had not shown Spanish before, yet it gets its native text back.
  EXPECT_EQ(g.LabOper.Caption(), "Operador");
  EXPECT_EQ(f.ComboBox1.Text(), "Planchado");
  EXPECT_EQ(f.BtnSave.Caption(), "Guardar ahora");
  EXPECT_THROW(ui::App().localizer().SwitchToExt("GR"), ui::UiError);
}

TEST_F(FormsTest, LanguageMenuSwitchesWhenClicked) {
  auto& f = ui::App().CreateForm<sample::TCounterF>();
  ui::App().localizer().Register("TCounterF", {{"LabOper", "Caption", "Operator"}});
  ui::App().localizer().PopulateMenu(f.Espanol1);
  ASSERT_EQ(f.Espanol1.Count(), 2);
  EXPECT_TRUE(f.Espanol1.Item(0)->Checked());
  f.Espanol1.Item(1)->Click();
  EXPECT_EQ(f.LabOper.Caption(), "Operator");
  EXPECT_TRUE(f.Espanol1.Item(1)->Checked());
  EXPECT_FALSE(f.Espanol1.Item(0)->Checked());
  f.Espanol1.Item(0)->Click();
  EXPECT_EQ(f.LabOper.Caption(), "Operador");
}

// The break goes in after the break character, which stays on the first line: with limit 11,
// Camisa de and its blank take 10 columns and seda would end at 14, so seda moves down. A quoted
// stretch is kept whole even when it is longer than the limit, and an existing line break starts
// the count anew.
TEST(WrapText, BreaksAfterTheLastBreakCharacterWithinTheLimit) {
  struct Case {
    const char* text;
    int maxCol;
    const char* want;
  } cases[] = {
      {"Camisa", 11, "Camisa"},                                  // short: untouched
      {"Camisa de seda", 11, "Camisa de \r\nseda"},             // last blank in reach
      {"Pantalon-corto largo", 11, "Pantalon-\r\ncorto largo"},  // hyphens break too
      {"Sobrecamisas largas", 11, "Sobrecamisas \r\nlargas"},   // no break in reach: next one
      {"Abrigodepiel", 11, "Abrigodepiel"},                      // no break at all
      {"Uno dos\r\ntres cuatro", 8, "Uno dos\r\ntres \r\ncuatro"},  // existing breaks count
      {"Tag 'uno dos tres' x", 8, "Tag \r\n'uno dos tres' \r\nx"},  // never inside quotes
      {"Ver el menu. Ayuda", 12, "Ver el menu. \r\nAyuda"},  // a blank just past the limit
  };
  // The third argument lists the break characters: blank, tab, hyphen and full stop. In the last
  // case the full stop is column 12 and the blank column 13, and the break still goes after the
  // blank.
  for (auto& c : cases)
    EXPECT_EQ(ui::WrapText(c.text, "\r\n", " \t-.", c.maxCol), c.want) << c.text;
}

TEST_F(FormsTest, ShortcutTextsRoundTrip) {
  for (const char* t : {"F1", "F10", "Shift+F12", "Ctrl+F12", "Insert", "End", "Ctrl+A"})
    EXPECT_EQ(ui::ShortCutToText(ui::TextToShortCut(t)), t);
  EXPECT_EQ(ui::TextToShortCut("Ins"), (ui::ShortCut{ui::vk::Insert, ui::ssNone}));
  EXPECT_THROW(ui::TextToShortCut("Bogus"), ui::UiError);
}

}  // namespace

namespace {

// Properties read and written as the forms' texts use them.
TEST(Properties, ReadAndWriteLikeValues) {
  // Declared before the form so that it is destroyed after it and after the controls on it.
  ui::ScopedHeadless h;
  ui::Form f("TF", "F");
  ui::Label a(&f, "A", "uno"), b(&f, "B", "dos");
  ui::Edit e(&f, "E");
  int changes = 0;
  e.OnChange = [&](ui::Component*) { ++changes; };
  // Properties join like strings, and the whole right side is built first, so OnChange fires once;
  // the count of 1 is checked further down.
  e.Text = a.Caption + " y " + b.Caption;
  EXPECT_EQ(e.Text(), "uno y dos");
  EXPECT_TRUE(e.Text == "uno y dos");
  EXPECT_TRUE("uno y dos" == e.Text);
  b.Caption = a.Caption;
  EXPECT_TRUE(a.Caption == b.Caption);
  e.Tag = 7;
  EXPECT_TRUE(e.Tag > 3 && e.Tag() + 1 == 8);
  EXPECT_TRUE(e.Visible && !(!e.Enabled));
  EXPECT_EQ(e.Text->size(), 9u);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(f.FindComponent("e"), &e) << "names compare without regard to case";
}

}  // namespace
