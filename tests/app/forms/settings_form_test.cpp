// The settings form, opened from the company-information item and driven
// through its controls: every flag toggled and written back, the toggle
// flipping the stored character, changes kept or dropped at closing, the
// counters and flags refused below rank 4, the type lists, the operator
// choice, and the INI file: a fresh installation configured from the form,
// written where the settings store reads it, nothing written by showing.

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/menu_panel.h"
#include "app/scale_settings_forms.h"
#include "app/settings_form.h"
#include "app/shared.h"
#include "platform/cfg/ini_file.h"
#include "platform/ui/db_controls2.h"
#include "tests/app/forms/shell_support.h"

namespace {

using namespace shelltest;
using Texts = std::vector<std::string>;
namespace fs = std::filesystem;

// Read in binary so that the "\r\n" line ends compare byte for byte; a file that cannot be opened
// gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Fixture that opens the settings form the way an operator does, by signing in and clicking the
// menu item. What a test checks after Edit is therefore the state once the form has been closed,
// while checks inside the script see the form still open.
class SettingsForm : public ShellTest {
 protected:
  // Opens the form from the menu at `rank`; `script` works on it and the
  // form is then closed with its close button.
  void Edit(int rank, std::function<void(app::TEnterSysTF&)> script) {
    SignIn(rank);
    // The handler is registered before the menu click, because the form runs modally inside that
    // click. Since the close button is pressed right after the script, a script that changes
    // something must queue its answer to "Save changes?" as one of its last steps.
    h.driver.OnModal("TEnterSysTF", [script](ui::Form& f) {
      auto& form = static_cast<app::TEnterSysTF&>(f);
      script(form);
      form.BtnClose.UserClick();
    });
    pos->InfomacionCompania1.Click();
  }
  static void Page(app::TEnterSysTF& f, ui::TabSheet& page) { f.PageControl1.UserSelectPage(page); }
  // Finds the tab sheet a flag's box sits on, so that the page can be selected before the box is
  // clicked. Page 0 is the first sheet, 1 the second, and any other number the third; an unknown
  // flag throws and does not pick a wrong page.
  static ui::TabSheet& PageOf(app::TEnterSysTF& f, int flag) {
    for (const app::FlagBox& b : app::FlagBoxes())
      if (b.flag == flag) return b.page == 0 ? f.TabSheet1 : b.page == 1 ? f.TabSheet2 : f.TabSheet3;
    throw std::runtime_error("no flag");
  }
};

// Toggles the boxes one after another and compares both strings in full after each step, so a
// toggle that disturbs a neighbouring position is caught at the flag that did it.
TEST_F(SettingsForm, EveryFlagToggledAndWrittenBack) {
  ShellFolder f({{"system", {{{"Inv_Text9", "1"}, {"Inv_Text6", "."}}}}});
  Open();
  // Both strings are expected at full length from the first toggle on, although "1" and "." are
  // stored. Flag 1 is the only one stored as on, and its place is already '.' here, so the
  // comparisons hold only if the list of boxes begins with flag 1.
  std::string expected9(35, '.'), expected6(35, '.');
  Edit(4, [&](app::TEnterSysTF& form) {
    EXPECT_TRUE(form.FlagCheck(1)->Checked()) << "shown from the stored string";
    EXPECT_FALSE(form.FlagCheck(31)->Checked()) << "past the end of the string: off";
    for (const app::FlagBox& b : app::FlagBoxes()) {
      app::TEnterSysTF& fm = form;
      Page(fm, PageOf(fm, b.flag));
      ui::CheckBox& box = *form.FlagCheck(b.flag);
      // The hidden ones are clicked as the code does; the rest as a user.
      if (b.hidden) box.Checked = !box.Checked();
      else box.UserClick();
      // Flags up to 35 sit at position flag - 1 of Inv_Text9, so flag 31 is index 30. The others
      // go into Inv_Text6: 45 at index 4 as '5', and 46 at index 5 as '6'. Flag 1 starts on, so
      // its toggle leaves '.', where the others leave their own character.
      if (b.flag <= 35) expected9[std::size_t(b.flag - 1)] = b.flag == 1 ? '.' : app::FlagChar(b.flag);
      else expected6[std::size_t(b.flag == 45 ? 4 : 5)] = b.flag == 45 ? '5' : '6';
      EXPECT_EQ(form.wwTblsys->FieldByName("Inv_Text9").AsString(), expected9) << "flag " << b.flag;
      EXPECT_EQ(form.wwTblsys->FieldByName("Inv_Text6").AsString(), expected6) << "flag " << b.flag;
    }
    EXPECT_EQ(form.LabFlags6.Caption(), "46 " + expected6);
    // The toggles so far live only in the form's edited row; a separate look at the table must
    // still find the old string.
    EXPECT_EQ(f.Field("system", "Inv_Text9"), "1") << "not posted before the close";
    h.dialogs.Answer(ui::mrYes);  // "Save changes?"
  });
  EXPECT_EQ(f.Field("system", "Inv_Text9"), expected9);
  EXPECT_EQ(f.Field("system", "Inv_Text6"), expected6);
  EXPECT_EQ(h.dialogs.Texts(), Texts{app::kSaveChangesText});
}

// The receipt preview the printing reads from the third address line ("?S"
// past its first character) is a check box beside that line.
TEST_F(SettingsForm, ScreenReceiptBoxSetsAndClearsTheAddressLineMark) {
  ShellFolder f({{"system", {{{"Add3", "Tel 787-555-0101"}}}}});
  Open();
  Edit(4, [&](app::TEnterSysTF& form) {
    EXPECT_FALSE(form.CBScreenReceipt.Checked());
    EXPECT_TRUE(form.CBScreenReceipt.Visible());
    form.CBScreenReceipt.UserClick();
    // The mark is added after a blank, and clearing the box takes away both, so the line returns
    // to exactly what it was before.
    EXPECT_EQ(form.EdAdd3.Text(), "Tel 787-555-0101 ?S") << "the line shows the mark it got";
    h.dialogs.Answer(ui::mrYes);  // "Save changes?"
  });
  EXPECT_EQ(f.Field("system", "Add3"), "Tel 787-555-0101 ?S");
  Edit(4, [&](app::TEnterSysTF& form) {
    EXPECT_TRUE(form.CBScreenReceipt.Checked()) << "shown from the stored line";
    form.CBScreenReceipt.UserClick();
    h.dialogs.Answer(ui::mrYes);
  });
  EXPECT_EQ(f.Field("system", "Add3"), "Tel 787-555-0101");
  // A line typed just before: the mark follows what was typed.
  Edit(4, [&](app::TEnterSysTF& form) {
    ui::UserReplaceText(form.EdAdd3, "Local 5");
    form.CBScreenReceipt.UserClick();
    h.dialogs.Answer(ui::mrYes);
  });
  EXPECT_EQ(f.Field("system", "Add3"), "Local 5 ?S");
  // Below rank 4 the box only shows.
  Edit(3, [&](app::TEnterSysTF& form) { EXPECT_FALSE(form.CBScreenReceipt.Enabled()); });
}

// Works on ToggleFlag alone, with two plain strings and no form, to fix the layout the boxes
// depend on.
TEST_F(SettingsForm, ToggleFlipsTheStoredCharacterAndPadsBothStrings) {
  std::string t9 = "1", t6 = "";
  app::ToggleFlag(t9, t6, 31);
  // Flag 31 lands on index 30: the "1" and 29 dots fill indexes 0 to 29, then come 'y' and four
  // dots, 35 characters in all. The other string is padded as well, though the flag is not in it.
  EXPECT_EQ(t9, "1" + std::string(29, '.') + "y" + "....");
  EXPECT_EQ(t6, std::string(35, '.'));
  app::ToggleFlag(t9, t6, 45);
  EXPECT_EQ(t6.substr(0, 6), "....5.");
  // 46 sets index 5, and the second toggle of 45 clears index 4 again, so "....5." becomes
  // ".....6"; each toggle leaves the other's character alone.
  app::ToggleFlag(t9, t6, 46);
  app::ToggleFlag(t9, t6, 45);
  EXPECT_EQ(t6.substr(0, 6), ".....6");
  app::ToggleFlag(t9, t6, 1);
  EXPECT_EQ(t9[0], '.');
  EXPECT_EQ(t9.size(), 35u);
}

// Flag 2 is on in "123" and gets switched off in the form. After the answer No the stored strings
// are unchanged down to their length: even the padding to 35 characters is not kept.
TEST_F(SettingsForm, AnsweringNoKeepsTheStoredStrings) {
  ShellFolder f({{"system", {{{"Inv_Text9", "123"}, {"Inv_Text6", "."}}}}});
  Open();
  Edit(4, [&](app::TEnterSysTF& form) {
    Page(form, form.TabSheet3);
    form.FlagCheck(2)->UserClick();
    h.dialogs.Answer(ui::mrNo);
  });
  EXPECT_EQ(f.Field("system", "Inv_Text9"), "123");
  EXPECT_EQ(f.Field("system", "Inv_Text6"), ".");
}

// Puts the same typing and clicking through at rank 3 and rank 4, so the rank alone decides
// whether the four tables change.
TEST_F(SettingsForm, CountersTaxesAndFlagsRefusedBelowRankFour) {
  struct Case {
    int rank;
    bool changes;
  } cases[] = {{3, false}, {4, true}};
  for (const Case& c : cases) {
    ShellFolder f({{"system", {{{"Inv_Text9", "."}, {"Inv_Text6", "."}, {"Tax1", "0.07"}}}},
                   {"SysNum", {{{"ClientNum", "100"}}}},
                   {"SysINum", {{{"InvNum", "500"}}}},
                   {"InvNumF6", {{{"Num", "60"}}}}});
    Open();
    Edit(c.rank, [&](app::TEnterSysTF& form) {
      EXPECT_EQ(form.CanEdit(), c.changes);
      ui::UserReplaceText(form.EdClientNum, "999");
      EXPECT_EQ(form.EdTax1.Text(), "7") << "the rate shown as a percentage";
      ui::UserReplaceText(form.EdTax1, "11.5");
      Page(form, form.TabSheet2);
      // The F5 box stands for InvNum in SysINum and the F6 box for Num in InvNumF6, as the checks
      // after closing show.
      ui::UserReplaceText(form.EdInvNumF5, "777");
      ui::UserReplaceText(form.EdInvNumF6, "88");
      Page(form, form.TabSheet3);
      form.FlagCheck(1)->UserClick();
      // Two answers are queued for the two questions at closing; the client and F5 counters raise
      // no question of their own. At rank 3 nothing has changed, so no answer is queued, and one
      // refusal message is expected for the whole visit.
      if (c.changes) h.dialogs.Answer(ui::mrYes).Answer(ui::mrYes);  // system row, F6 counter
      else {
        EXPECT_FALSE(form.FlagCheck(1)->Checked()) << "the box shows the stored flag again";
      }
    });
    EXPECT_EQ(f.Field("SysNum", "ClientNum"), c.changes ? "999" : "100") << c.rank;
    EXPECT_EQ(f.Field("SysINum", "InvNum"), c.changes ? "777" : "500") << c.rank;
    EXPECT_EQ(f.Field("InvNumF6", "Num"), c.changes ? "88" : "60") << c.rank;
    EXPECT_EQ(f.Field("system", "Tax1"), c.changes ? "0.115" : "0.07") << c.rank;
    EXPECT_EQ(f.Field("system", "Inv_Text9"), c.changes ? "1" + std::string(34, '.') : ".") << c.rank;
    if (!c.changes) {
      EXPECT_EQ(h.dialogs.Texts(), Texts{app::kNotAuthorizedText});
    }
    // Frees this round's forms while its data folder still exists; the next round opens its own
    // forms on a new folder.
    ui::App().FreeForms();
  }
}

// A tax rate is a percentage from 0 to 100, shown and typed as one (7 is
// 7 %) and stored as the fraction the save computes with; a rate below 1 %
// is asked about, since it is most often the fraction typed in its place;
// anything else is refused with the reason and the stored rate kept.
TEST_F(SettingsForm, TaxRatesAreTypedAsPercentagesAndChecked) {
  // The rows cover three outcomes: taken silently, asked about, and refused. For 0.07 the answer
  // Yes means 7 % and stores 0.07; for 0.5 the answer No keeps half a percent and stores 0.005. A
  // rate of 0 is below one percent too, yet it is taken without a question.
  struct Case {
    const char* typed;
    int answer;          // to "did you mean ... %?", when asked
    const char* stored;  // Tax1 after the visit
    const char* said;    // the start of what is said, "" for nothing
  } cases[] = {
      {"7", 0, "0.07", ""},
      {"11.5", 0, "0.115", ""},
      {"0", 0, "0", ""},
      {"0.07", ui::mrYes, "0.07", "Impuesto1: 0.07 % es menos de uno por ciento. ¿Quiso decir 7 %?"},
      {"0.5", ui::mrNo, "0.005", "Impuesto1: 0.5 % es menos de uno por ciento. ¿Quiso decir 50 %?"},
      {"700", 0, "0.06", "Impuesto1: \"700\" no cabe aquí: escriba un porcentaje de 0 a 100 (7 es 7 %)."},
      {"-7", 0, "0.06", "Impuesto1: \"-7\" no cabe aquí"},
      {"7%", 0, "0.06", "Impuesto1: \"7%\" no cabe aquí"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ShellFolder f({{"system", {{{"Inv_Text9", "."}, {"Inv_Text6", "."}, {"Tax1", "0.06"}}}}});
    Open();
    h.dialogs.AcknowledgeMessages();
    // The dialog texts pile up over all rows, so the count before the visit marks where this row's
    // own texts begin.
    const std::size_t from = h.dialogs.Texts().size();
    Edit(4, [&](app::TEnterSysTF& form) {
      EXPECT_EQ(form.EdTax1.Text(), "6");
      EXPECT_EQ(form.LabTax1Unit.Caption(), "%");
      form.EdTax1.UserClick();
      ui::UserReplaceText(form.EdTax1, c.typed);
      // Queued before the click on the second tax box, because leaving the first one is what
      // raises the question.
      if (c.answer) h.dialogs.Answer(c.answer);
      form.EdTax2.UserClick();  // the box is left
      // A stored value equal to the starting 0.06 marks the refused rows. Their box holds on to
      // the focus until it gets an acceptable rate; typing the old 6 again lets the form close
      // with nothing to save, so no answer is queued for them.
      if (std::string(c.stored) == "0.06") {
        EXPECT_TRUE(form.EdTax1.Focused()) << "refused: the box keeps the focus";
        ui::UserReplaceText(form.EdTax1, "6");
        form.EdTax2.UserClick();
      } else {
        h.dialogs.Answer(ui::mrYes);  // "Save changes?"
      }
    });
    EXPECT_EQ(f.Field("system", "Tax1"), c.stored);
    const auto said = TextsSince(from);
    if (*c.said) {
      ASSERT_FALSE(said.empty());
      // rfind from position 0 tests for a beginning, so a row may give just the first part of a
      // long message.
      EXPECT_EQ(said.front().rfind(c.said, 0), 0u) << ::testing::PrintToString(said);
    } else {
      EXPECT_EQ(said, Texts{app::kSaveChangesText});
    }
    ui::App().FreeForms();
  }
}

// Each choice is checked for the code it puts in the row and for the controls it shows or hides.
// The code is not simply the first letter of the text: "Tag 4 pcs" is stored as P.
TEST_F(SettingsForm, TypeListsShowTheirDependentControls) {
  ShellFolder f;
  Open();
  Edit(4, [&](app::TEnterSysTF& form) {
    Page(form, form.TabSheet2);
    ASSERT_TRUE(ui::UserChooseText(form.CBInvoiceForm, "L       Lazer "));
    EXPECT_EQ(form.wwTblsys->FieldByName("InvoiceForm").AsString(), "L");
    EXPECT_TRUE(form.EdAddBlankLineTop.Visible());
    EXPECT_TRUE(form.CBInvoicePrinter.Focused());
    ASSERT_TRUE(ui::UserChooseText(form.CBInvoiceForm, "T       Epson Simple Driver"));
    EXPECT_EQ(form.wwTblsys->FieldByName("InvoiceForm").AsString(), "T");
    EXPECT_FALSE(form.EdAddBlankLineTop.Visible());
    // Checked before a drawer type is chosen, since the button stays visible once the drawer codes
    // have brought it up.
    EXPECT_FALSE(form.BtnCodigos.Visible());
    ASSERT_TRUE(ui::UserChooseText(form.CBCashDrawer, "Cash Drawer Using Codes"));
    EXPECT_TRUE(form.BtnCodigos.Visible());
    ASSERT_TRUE(ui::UserChooseText(form.CBCashDrawer, "No Cash Drawer"));
    EXPECT_TRUE(form.BtnCodigos.Visible()) << "stays for the form's life";
    ASSERT_TRUE(ui::UserChooseText(form.CBTagSubrutine, "Tag 4 pcs"));
    EXPECT_EQ(form.wwTblsys->FieldByName("TagSubrutine").AsString(), "P");
    EXPECT_TRUE(form.CBTagPrinter.Focused());
    h.dialogs.Answer(ui::mrYes);
  });
  EXPECT_EQ(f.Field("system", "CashDrawer"), "N");
}

// The buttons of the printing page open their forms on the shop's rows:
// the stocking fee, the scale's prices and the drawer's code are set here.
TEST_F(SettingsForm, TheSubFormsOpenOnTheShopsRowsAndSaveThem) {
  ShellFolder f({{"PriceL", {{{"Num", "12"}, {"MenuPosition", "36"}, {"Description", "Almacen"}, {"Price", "2"}}}}});
  f.data.With("Balance", {{{"Description", "Libra"}}});
  f.data.With("CashDrwCode", {{{"CashdrwName", "Caja"}}});
  Open();
  auto typeInto = [](ui::Form& form, ui::CustomEdit& e, const std::string& text) {
    e.SetFocus();
    e.SelectAll();
    form.Type(text);
  };
  std::vector<std::string> shown;
  // A value typed into one box of the form, then "Guarda".
  auto typeAndSave = [&]<class F>(const char* cls, ui::DBEdit F::*box, std::string text) {
    // The box and the text are captured by value because the handler runs later, when the sub-form
    // opens and this lambda has long returned. The cast throws if a form of another class turns up
    // under that name.
    h.driver.OnModal(cls, [&, box, text](ui::Form& s) {
      auto& form = dynamic_cast<F&>(s);
      shown.push_back(s.ClassName());
      typeInto(form, form.*box, text);
      form.SBGuarda.UserClick();
      s.ModalResult = ui::mrOk;
    });
  };
  typeAndSave("TStockingFeeF", &app::TStockingFeeF::DBEPrice, "3.5\r");
  typeAndSave("TBalanceSetF", &app::TBalanceSetF::DBEAmnt1, "1.25\r");
  h.driver.OnModal("TEnterCDrwCodeF", [&](ui::Form& s) {
    auto& code = dynamic_cast<app::TEnterCDrwCodeF&>(s);
    shown.push_back(s.ClassName());
    // The numbers are character codes: 112 is stored as "p", while 0 is stored as the digit "0".
    const char* numbers[] = {"112", "0", "25", "250"};
    for (int i = 0; i < 4; ++i) typeInto(code, *code.EdNum[std::size_t(i)], numbers[i]);
    code.SBSaveNum.UserClick();
    s.ModalResult = ui::mrOk;
  });
  Edit(5, [&](app::TEnterSysTF& form) {
    Page(form, form.TabSheet2);
    form.BtnAlmacenaje.UserClick();
    form.BtnBalanza.UserClick();
    // The drawer type has to be chosen first, as only that makes the button for the codes visible.
    ASSERT_TRUE(ui::UserChooseText(form.CBCashDrawer, "Cash Drawer Using Codes"));
    form.BtnCodigos.UserClick();
    h.dialogs.Answer(ui::mrNo);  // the drawer type is not kept
  });
  // Shows that each button opened its own form, once and in the order of the clicks.
  EXPECT_EQ(shown, (Texts{"TStockingFeeF", "TBalanceSetF", "TEnterCDrwCodeF"}));
  for (const std::string& t : h.dialogs.Texts()) EXPECT_EQ(t.find("no esta en esta version"), std::string::npos) << t;
  EXPECT_EQ(f.Field("PriceL", "Price"), "3.5");
  EXPECT_EQ(f.Field("Balance", "AmntPerWeight1"), "1.25");
  EXPECT_EQ(f.Field("CashDrwCode", "Str1"), "p");
  EXPECT_EQ(f.Field("CashDrwCode", "Str2"), "0");
  // The drawer type was dropped by the answer No, but the price, scale and code rows above are
  // saved: the sub-forms store their rows independently of the settings form.
  EXPECT_EQ(f.Field("system", "CashDrawer"), "");
}

// The same choice is tried at rank 3, where it is refused at once and the field stays empty, and
// at rank 4, where it is stored as "R" and reaches the main window without a restart.
TEST_F(SettingsForm, OperatorChoiceOnItsPageByRank) {
  ShellFolder f({{"system", {{{"Inv_Text9", "."}, {"RepeateOperator", ""}}}}});
  Open();
  Edit(3, [&](app::TEnterSysTF& form) {
    Page(form, form.TabSheet3);
    form.RGOper.UserSelect(1);
    EXPECT_EQ(h.dialogs.Texts(), Texts{app::kNotAuthorizedText});
  });
  EXPECT_EQ(f.Field("system", "RepeateOperator"), "");
  Edit(4, [&](app::TEnterSysTF& form) {
    Page(form, form.TabSheet3);
    form.RGOper.UserSelect(1);
    EXPECT_EQ(form.OperLab.Caption(), "No Pida Codigo de Operador en cada Transaccion");
    h.dialogs.Answer(ui::mrYes);
  });
  EXPECT_EQ(f.Field("system", "RepeateOperator"), "R");
  EXPECT_TRUE(pos->SBChangeOper.Visible()) << "the window shows its log-out button";
}

TEST_F(SettingsForm, FreshInstallationConfiguredFromTheFormWhereTheStoreReadsIt) {
  ShellFolder f;
  Open();
  // Neither INI file may exist at the start, or the later checks could not tell a file made by the
  // form from one that was already there.
  ASSERT_FALSE(fs::exists(sys.ProgramIni()));
  ASSERT_FALSE(fs::exists(sys.CommonIni()));
  Edit(5, [&](app::TEnterSysTF& form) {
    EXPECT_EQ(form.MemoIni.Text(), "") << "no INI file: an empty text, not an error";
    Page(form, form.TabSheet2);
    ui::UserReplaceText(form.CBInvoicePrinter, "recibos");
    form.CBDrawerPrinter.SetFocus();  // leaving the list writes the typed queue
    // The running store takes the new queue as soon as the list is left, before the form closes.
    EXPECT_EQ(store.InvoicePrinter, "recibos");
    EXPECT_EQ(form.FileName, sys.CommonIni()) << "the INI file is made in the common folder";
    EXPECT_TRUE(fs::exists(sys.CommonIni()));
    ui::UserReplaceText(form.CBDrawerPrinter, "caja");
    form.CBInvoicePrinter.SetFocus();
    EXPECT_EQ(store.CashDrawerPrinter, "caja");
    Page(form, form.TabSheet1);
    form.BtnLang.UserClick();
    ASSERT_TRUE(ui::UserChooseText(form.CBLang, "Griego"));
    EXPECT_EQ(form.FileName, sys.CommonIni());
  });
  // The copies the program reads at its next start.
  EXPECT_EQ(app::SettingsStoreIniPath(sys), sys.CommonIni());
  // A second store loaded from disk stands for the next start; the one in memory would hold the
  // names even if no file had been written.
  app::TVariablesStore next;
  next.FormCreate(sys);
  EXPECT_EQ(next.InvoicePrinter, "recibos");
  EXPECT_EQ(cfg::IniFile(sys.CommonIni()).ReadString("Lang", "Lang", "?"), "GR");
  EXPECT_EQ(cfg::IniFile(app::SystemIniCopyPath(sys)).ReadString("Lang", "Lang", "?"), "GR");
  EXPECT_EQ(pos->ppReport1.PrinterName, "recibos") << "the receipt report takes the list's printer at close";
  EXPECT_EQ(next.CashDrawerPrinter, "caja");
  EXPECT_FALSE(fs::exists(sys.ProgramIni())) << "never beside the program";
}

// The first change made in the form creates the common INI from the contents of the one beside the
// program, then sets the new printer in it. The next start uses the common file, while the old one
// stays the same to the byte.
TEST_F(SettingsForm, AnIniBesideTheProgramIsCarriedIntoTheCommonFolderNotWritten) {
  ShellFolder f;
  const std::string program = "[Printers]\r\nTags=etiquetas\r\n[WSID]\r\nWSId=3\r\n";
  apptest::WriteFile(sys.ProgramIni(), program);
  Open();
  Edit(5, [&](app::TEnterSysTF& form) {
    EXPECT_NE(form.MemoIni.Text().find("WSId=3"), std::string::npos) << "the file in use is shown";
    Page(form, form.TabSheet2);
    ui::UserReplaceText(form.CBInvoicePrinter, "recibos");
    form.CBDrawerPrinter.SetFocus();
  });
  EXPECT_EQ(ReadAll(sys.ProgramIni()), program);
  app::TVariablesStore next;
  next.FormCreate(sys);
  EXPECT_EQ(next.KalvoIni, sys.CommonIni());
  EXPECT_EQ(next.InvoicePrinter, "recibos");
  EXPECT_EQ(next.TagPrinter, "etiquetas") << "what the old file held is kept";
  EXPECT_EQ(next.WSIDLab, "3");
}

TEST_F(SettingsForm, LanguagesStoreTheirCodes) {
  ShellFolder f;
  Open();
  // The rounds share one INI file, so a choice that was not written would show up as the code of
  // the language before it.
  for (const auto& [shown, stored] : app::LanguageItems()) {
    Edit(4, [&](app::TEnterSysTF& form) {
      form.BtnLang.UserClick();
      ASSERT_TRUE(ui::UserChooseText(form.CBLang, shown));
    });
    EXPECT_EQ(cfg::IniFile(sys.CommonIni()).ReadString("Lang", "Lang", "?"), stored) << shown;
  }
}

TEST_F(SettingsForm, ShowingAndClosingWriteNothingToTheIniFiles) {
  ShellFolder f;
  const std::string text = "[Printers]\r\nInvoice=caja1\r\nTags=etiquetas\r\n[WSID]\r\nWSId=2\r\n";
  apptest::WriteFile(sys.CommonIni(), text);
  // The store is given the same names as the file, so the lists show what is stored and leaving
  // them brings no change to write.
  store.InvoicePrinter = "caja1";
  store.TagPrinter = "etiquetas";
  Open();
  Edit(5, [&](app::TEnterSysTF& form) {
    EXPECT_EQ(form.CBInvoicePrinter.Text(), "caja1");
    EXPECT_EQ(form.CBTagPrinter.Text(), "etiquetas");
    EXPECT_NE(form.MemoIni.Text().find("WSId=2"), std::string::npos);
    Page(form, form.TabSheet2);
    // Moving from one list to the other is the same step that writes a typed queue; here the text
    // is unchanged, so nothing may be written.
    form.CBInvoicePrinter.SetFocus();
    form.CBTagPrinter.SetFocus();  // visited, not changed
  });
  // Compared as raw text, so even a rewrite with equal values but another layout would be noticed.
  EXPECT_EQ(ReadAll(sys.CommonIni()), text);
  EXPECT_FALSE(fs::exists(app::SystemIniCopyPath(sys)));
  EXPECT_FALSE(fs::exists(sys.ProgramIni()));
}

TEST_F(SettingsForm, SavedIniTextReachesBothCopiesAndTheTagType) {
  ShellFolder f;
  apptest::WriteFile(sys.ProgramIni(), "[Printers]\r\nTagType=B\r\n");
  Open();
  Edit(4, [&](app::TEnterSysTF& form) {
    form.MemoIni.SetFocus();
    EXPECT_TRUE(form.BtnSaveIniFile.Visible());
    form.MemoIni.SetText("[Printers]\r\nTagType=T\r\n[WSID]\r\nWSId=4\r\n");
    form.BtnSaveIniFile.UserClick();
    EXPECT_EQ(form.LabIniPath.Caption(), "L6 " + sys.CommonIni());
    EXPECT_FALSE(form.BtnSaveIniFile.Visible());
  });
  // The new tag type replaces the B of the old file in the running store too, without waiting for
  // the next start.
  EXPECT_EQ(store.TagType, "T");
  for (const std::string& copy : {sys.CommonIni(), app::SystemIniCopyPath(sys)})
    EXPECT_EQ(cfg::IniFile(copy).ReadString("WSID", "WSId", "?"), "4") << copy;
}

TEST_F(SettingsForm, IniTextThatCannotBeSavedIsToldWithTheFileAndWhy) {
  ShellFolder f;
  Open();
  // A folder where the system copy should be, a file where the common
  // copy's folder should be: neither copy can be made.
  const std::string common = fs::path(sys.CommonIni()).parent_path().string();
  // A folder at the file's own path makes creating the system copy fail, and a plain file at the
  // parent's path keeps the common folder from being made, so each copy fails for its own reason.
  fs::create_directories(app::SystemIniCopyPath(sys));
  apptest::WriteFile(common, "not a folder");
  Edit(4, [&](app::TEnterSysTF& form) {
    form.MemoIni.SetFocus();
    form.MemoIni.SetText("[WSID]\r\nWSId=4\r\n");
    h.dialogs.AcknowledgeMessages();
    form.BtnSaveIniFile.UserClick();
  });
  const std::string system = app::SystemIniCopyPath(sys);
  // The system copy is tried first, and its failure does not stop the attempt at the common one:
  // two messages come, each with its file and its reason.
  EXPECT_EQ(h.dialogs.Texts(),
            (Texts{"No se guardo la configuracion en \"" + system + "\": Cannot create file \"" + system + "\".",
                   "No se guardo la configuracion en \"" + sys.CommonIni() + "\": no se pudo crear la carpeta \"" +
                       common + "\"."}));
  EXPECT_EQ(ReadAll(common), "not a folder");
}

}  // namespace
