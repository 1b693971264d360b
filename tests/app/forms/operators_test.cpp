// Operators: the rank and password rules, passwords kept as salted hashes
// (an old clear password replaced at sign-in), the widening of the old
// password column, the first operator of a data folder without any, the
// operator editor keeping the last rank-5 operator, and the password dialog's
// keyboard layouts, caption, note and keys.

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "app/operators.h"
#include "app/schema.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/app/support/quick_hashes.h"
#include "tests/app/support/shop_data.h"

namespace {

namespace fs = std::filesystem;
using app::ConfirmProblem;

// Every byte of the table's files in the folder (data, indexes, journal).
std::string FilesOf(const std::string& folder, const std::string& table) {
  // Gives back one string of raw bytes. Directory order is unspecified, so it is fit for searching
  // a text, not for comparing whole contents.
  std::string all;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::string name = e.path().filename().string();
    // The dot belongs to the prefix and both sides are upper-cased: for "Oper", a file "oper.x"
    // counts and "Operators.x" does not. rfind with position 0 tests only the start of the name.
    if (app::UpperText(name).rfind(app::UpperText(table) + ".", 0) != 0) continue;
    std::ifstream in(e.path(), std::ios::binary);
    all.append(std::istreambuf_iterator<char>(in), {});
  }
  return all;
}

// The rows fix the order of the checks as well as their results: the rank is judged first, then
// the length a high rank needs, then whether both texts agree. "12" comes with a long, matching
// password, so nothing but the rank can refuse it. At rank 6, seven characters fail and eight
// pass; at rank 5 a single one is enough.
TEST(OperatorRules, ConfirmationAsATable) {
  struct Case {
    const char* rank;
    const char* password;
    const char* confirm;
    ConfirmProblem expected;
  } cases[] = {
      {"", "ABC", "ABC", ConfirmProblem::RankMissing},      // empty rank: checked, never converted
      {" ", "ABC", "ABC", ConfirmProblem::RankMissing},
      {"X", "ABC", "ABC", ConfirmProblem::RankMissing},
      {"12", "ABCDEFGHI", "ABCDEFGHI", ConfirmProblem::RankMissing},  // one digit, never more
      {"-1", "ABC", "ABC", ConfirmProblem::RankMissing},
      {"6", "1234567", "1234567", ConfirmProblem::ShortPassword},
      {"6", "1234567", "other", ConfirmProblem::ShortPassword},  // length comes before the match
      {"6", "12345678", "12345678", ConfirmProblem::None},
      {"9", "123456789", "123456789", ConfirmProblem::None},
      {"5", "A", "A", ConfirmProblem::None},  // rank 5 and below: any length
      {"1", "A", "A", ConfirmProblem::None},
      {"5", "AB", "AC", ConfirmProblem::Mismatch},
      {"6", "ABCDEFGH", "ABCDEFGX", ConfirmProblem::Mismatch},
      {"3", "", "", ConfirmProblem::EmptyPassword},
  };
  for (const Case& c : cases)
    EXPECT_EQ(app::CheckConfirmation(c.rank, c.password, c.confirm), c.expected)
        << "rank '" << c.rank << "' password '" << c.password << "' confirm '" << c.confirm << "'";
}

TEST(OperatorPasswords, HashedSaltedAndComparedUpperCased) {
  // At the program's own cost: Argon2id, 64 MiB, two passes.
  ASSERT_EQ(app::CurrentPasswordHashCost(), app::PasswordHashCost::Full);
  // The two spellings differ only in case. Each hash is later matched with another spelling, so
  // the test fails if upper-casing is missing either when hashing or when comparing.
  const std::string h1 = app::HashOperPassword("secret");
  const std::string h2 = app::HashOperPassword("SECRET");
  EXPECT_TRUE(app::IsPasswordHash(h1));
  // The prefix carries the cost inside the hash itself: m counts KiB, so 65536 is 64 MiB, t=2 is
  // the passes and p=1 the lanes.
  EXPECT_EQ(h1.rfind("$argon2id$v=19$m=65536,t=2,p=1$", 0), 0u) << h1;
  EXPECT_NE(h1, h2) << "salted: the same password never hashes alike";
  EXPECT_EQ(h1.find("SECRET"), std::string::npos);
  // A hash longer than the column would be cut when stored and could not match again.
  EXPECT_LE(int(h1.size()), app::kOperPasswordWidth);
  EXPECT_EQ(app::MatchOperPassword(h1, "Secret"), app::PasswordMatch::Hash);
  EXPECT_EQ(app::MatchOperPassword(h2, "secret"), app::PasswordMatch::Hash);
  // Only case is forgiven: a trailing space is part of the password and is not trimmed.
  EXPECT_EQ(app::MatchOperPassword(h1, "secret "), app::PasswordMatch::No);
  // A stored text that is not a hash is compared as a clear password. Clear, distinct from Hash,
  // tells the caller that the row still holds the old form.
  EXPECT_EQ(app::MatchOperPassword("SECRET", "secret"), app::PasswordMatch::Clear);
  // The whole text must agree; a leading part of the stored password is not enough.
  EXPECT_EQ(app::MatchOperPassword("SECRET", "secre"), app::PasswordMatch::No);
  EXPECT_EQ(app::TableOf("Oper").Field("Password")->size, app::kOperPasswordWidth)
      << "a new data folder has room for the hash";
  {
    // The quick hashes of the tests that check something else are checked
    // the same way, and the full cost comes back after them.
    apptest::QuickPasswordHashes quick;
    const std::string q = app::HashOperPassword("secret");
    EXPECT_TRUE(app::IsPasswordHash(q));
    EXPECT_EQ(app::MatchOperPassword(q, "SECRET"), app::PasswordMatch::Hash);
    EXPECT_EQ(app::MatchOperPassword(q, "secret "), app::PasswordMatch::No);
  }
  // Checked outside the block above, because the quick cost lasts as long as the object named
  // quick lives.
  EXPECT_EQ(app::CurrentPasswordHashCost(), app::PasswordHashCost::Full);
}

// Follows one clear password through failed sign-ins, the first good one and later ones, then
// looks in the table's files for what is left of it. MA never signs in and serves as the control.
TEST(OperatorPasswords, ClearPasswordReplacedByItsHashAtSignIn) {
  apptest::ShopData data;
  data.With("Oper", {{{"Code", "JR"}, {"Password", "TOPSECRET"}, {"Number", "5"}},
                     {{"Code", "MA"}, {"Password", "OTHERONE"}, {"Number", "2"}}});
  {
    kdb::TKDBTable& oper = data.Open("Oper");
    EXPECT_EQ(app::CheckOperator(oper, "jr", "wrong"), std::nullopt);
    EXPECT_EQ(app::CheckOperator(oper, "ZZ", "topsecret"), std::nullopt) << "unknown code";
    // Reads the row the cursor stands on, so this also needs the failed lookup of ZZ to leave the
    // cursor on JR.
    EXPECT_EQ(oper.FieldByName("Password").AsString(), "TOPSECRET") << "a failed sign-in changes nothing";
    // A good sign-in returns the operator's rank, here JR's Number of 5; a refused one returns
    // nullopt.
    EXPECT_EQ(app::CheckOperator(oper, "jr", "topsecret"), 5);
    // Goes back to JR explicitly, so the check of the stored hash does not depend on where the
    // sign-in left the cursor.
    ASSERT_TRUE(oper.Locate("Code", kdb::TKDBVariant::String("JR"), 0));
    EXPECT_TRUE(app::IsPasswordHash(oper.FieldByName("Password").AsString()));
    EXPECT_EQ(app::CheckOperator(oper, "JR", "TopSecret"), 5) << "the hash is accepted from then on";
    EXPECT_EQ(app::CheckOperator(oper, "JR", "TOPSECRET1"), std::nullopt);
    oper.Close();
  }
  // Table and database are both closed before the files are read, so the search sees what stays on
  // disk and not a state still in use.
  data.Database().Close();
  const std::string files = FilesOf(data.Folder(), "Oper");
  EXPECT_EQ(files.find("TOPSECRET"), std::string::npos) << "the clear text is gone from the files";
  // Finding this one also proves the search itself: clear text is readable in these files, so the
  // absence of TOPSECRET means something.
  EXPECT_NE(files.find("OTHERONE"), std::string::npos) << "an operator not signed in keeps his until then";
}

// Builds the table by hand with the old 9-character password column, since the test data's usual
// table already has the wide one.
TEST(OperatorPasswords, OldNarrowColumnWidenedRowsKept) {
  apptest::ShopData data;
  kdb::TKDBTable& old = data.Table("Oper");
  old.FieldDefs().Add("Code", kdb::ftString, 2);
  old.FieldDefs().Add("Password", kdb::ftString, 9);
  old.FieldDefs().Add("Number", kdb::ftInteger);
  old.IndexDefs().Add("Code", "Code", 0);
  old.CreateTable();
  old.Open();
  apptest::ShopData::Append(old, {{"Code", "JR"}, {"Password", "123"}, {"Number", "5"}});
  // Before the widening a clear password is accepted but kept: a hash cut
  // to 9 characters would lock the operator out.
  EXPECT_EQ(app::CheckOperator(old, "JR", "123"), 5);
  // Still clear after a good sign-in: in a narrow column, the replacement by a hash has to wait
  // for the widening.
  EXPECT_EQ(old.FieldByName("Password").AsString(), "123");
  old.Close();

  // The table is closed around the widening and opened again after it. The result says whether
  // anything was changed, so a second call on the widened table returns false.
  EXPECT_TRUE(app::WidenOperPassword(old));
  EXPECT_FALSE(app::WidenOperPassword(old)) << "once";
  old.Open();
  EXPECT_EQ(old.FieldByName("Password").Size(), app::kOperPasswordWidth);
  EXPECT_EQ(old.RecordCount(), 1);
  // The first sign-in after the widening still matches the clear "123" and replaces it; the one
  // after the next check matches the hash.
  EXPECT_EQ(app::CheckOperator(old, "JR", "123"), 5);
  EXPECT_TRUE(app::IsPasswordHash(old.FieldByName("Password").AsString()));
  EXPECT_EQ(app::CheckOperator(old, "JR", "123"), 5);
  old.Close();
}

TEST(OperatorPasswords, FirstStartWithoutOperatorsAsksForARankFiveOperator) {
  ui::ScopedHeadless h;
  apptest::ShopData data;
  data.With("Oper");
  kdb::TKDBTable& oper = data.Open("Oper");

  // Backing out of the first question gives false and leaves the table empty, so the caller can
  // tell that there is still no operator.
  h.dialogs.Cancel();
  EXPECT_FALSE(app::EnsureFirstOperator(oper));
  EXPECT_EQ(oper.RecordCount(), 0);

  // Answers are used in the order they are queued: code, password, confirmation. The mrOk after
  // them closes the message about the difference, and then the questions start again from the
  // code.
  h.dialogs.AnswerText("jr").AnswerText("abc").AnswerText("abd");  // confirmation differs: asked again
  h.dialogs.Answer(ui::mrOk);
  // "abc" and "ABC" agree because passwords are compared upper-cased; the code "jr" is stored as
  // "JR".
  h.dialogs.AnswerText("jr").AnswerText("abc").AnswerText("ABC");
  EXPECT_TRUE(app::EnsureFirstOperator(oper));
  ASSERT_EQ(oper.RecordCount(), 1);
  oper.First();
  EXPECT_EQ(oper.FieldByName("Code").AsString(), "JR");
  EXPECT_EQ(oper.FieldByName("Number").AsInteger(), 5);
  EXPECT_EQ(app::MatchOperPassword(oper.FieldByName("Password").AsString(), "abc"), app::PasswordMatch::Hash);
  // No answers are queued for this call: with one operator in the table it must return true
  // without opening a dialog.
  EXPECT_TRUE(app::EnsureFirstOperator(oper)) << "asks nothing once an operator exists";
  for (const auto& p : h.Problems()) ADD_FAILURE() << p;
}

TEST(OperatorPasswords, FirstOperatorCodeCountsLettersOfTheShopsAlphabet) {
  ui::ScopedHeadless h;
  apptest::ShopData data;
  data.With("Oper");
  kdb::TKDBTable& oper = data.Open("Oper");
  // Three letters, then a letter the tables cannot keep: each refused with
  // its reason; then two accented letters, taken.
  h.dialogs.AnswerText("ÑAB").Answer(ui::mrOk);
  h.dialogs.AnswerText("ŁA").Answer(ui::mrOk);
  // In UTF-8 this code is four bytes but two letters, so a limit counted in bytes would refuse it.
  // A refused code is asked for again before any password, which is why the two refusals above
  // queue only a code and an OK.
  h.dialogs.AnswerText("ÑÁ").AnswerText("abc").AnswerText("abc");
  ASSERT_TRUE(app::EnsureFirstOperator(oper));
  // Holds the questions as well as the messages, so the two reasons are searched for anywhere in
  // the list.
  const std::vector<std::string> texts = h.dialogs.Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "El codigo del operador tiene una o dos letras"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "El codigo del operador solo admite letras del alfabeto de la tienda"),
            texts.end());
  ASSERT_EQ(oper.RecordCount(), 1);
  oper.First();
  EXPECT_EQ(oper.FieldByName("Code").AsString(), "ÑÁ");
  for (const auto& p : h.Problems()) ADD_FAILURE() << p;

  struct Case {
    const char* text;
    // nullopt means the text has a letter the tables cannot keep, which is different from 0, the
    // length of an empty text. "€" is three bytes in UTF-8 and counts as 1.
    std::optional<std::size_t> length;
  };
  for (const Case& c : {Case{"AB", 2}, Case{"ÑÁ", 2}, Case{"€", 1}, Case{"", 0}, Case{"Ł", std::nullopt}})
    EXPECT_EQ(app::CodePageLength(c.text), c.length) << c.text;
}

// ---------------------------------------------------------------------------
// The operator editor

class OperatorEditor : public ::testing::Test {
 protected:
  // AA is the only rank-5 operator, which the last-manager test relies on; BB keeps a clear
  // password, so a test can see whether the editor has touched it. The rows must exist before the
  // form is created and shown.
  void SetUp() override {
    data.With("Oper", {{{"Code", "AA"}, {"Password", app::HashOperPassword("boss")}, {"Number", "5"}},
                       {{"Code", "BB"}, {"Password", "CLERK"}, {"Number", "3"}}});
    form = ui::CreateForm<app::TEnterOpeF>();
    form->Show();
  }
  void TearDown() override {
    // The form goes first, so that problems raised while it is being destroyed are still reported.
    form.reset();
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  // The stored rank of a code; -1 when the code has no row.
  int RankOf(const std::string& code) {
    // Opens the table, reads and closes it again on each call, so the answer is what the table
    // holds and not what the form is showing.
    kdb::TKDBTable& t = data.Open("Oper");
    const int r = t.Locate("Code", kdb::TKDBVariant::String(code), 0) ? t.FieldByName("Number").AsInteger() : -1;
    t.Close();
    return r;
  }
  std::string PasswordOf(const std::string& code) {
    kdb::TKDBTable& t = data.Open("Oper");
    // A missing code and an empty password both give "", so use RankOf to tell whether the row
    // exists.
    const std::string p = t.Locate("Code", kdb::TKDBVariant::String(code), 0) ? t.FieldByName("Password").AsString() : "";
    t.Close();
    return p;
  }
  // Code, rank, password and confirmation typed, each followed by Enter.
  void Enter(const std::string& code, const std::string& rank, const std::string& pw, const std::string& again) {
    form->Type(code + "\r" + rank + "\r" + pw + "\r" + again + "\r");
  }

  // Members are destroyed in reverse order: the form, then the data folder, then the headless
  // session. Keep the form last, since it works on the other two.
  ui::ScopedHeadless h;
  apptest::ShopData data;
  std::unique_ptr<app::TEnterOpeF> form;
};

TEST_F(OperatorEditor, NewOperatorSavedWithHashedPasswordAndRank) {
  Enter("cd", "2", "pass", "pass");
  // The save button appears only once the confirmation is accepted; until then there is nothing to
  // click, and the tests use its visibility as the sign of success.
  EXPECT_TRUE(form->Button1.Visible());
  EXPECT_TRUE(form->Label5.Visible());
  EXPECT_TRUE(form->Button1.Focused());
  form->Button1.UserClick();
  EXPECT_EQ(RankOf("CD"), 2);
  EXPECT_EQ(app::MatchOperPassword(PasswordOf("CD"), "PASS"), app::PasswordMatch::Hash);
  // After saving, the form is empty with the cursor in the code, ready for the next operator.
  EXPECT_EQ(form->Edit1.Text(), "");
  EXPECT_TRUE(form->Edit1.Focused());
  EXPECT_TRUE(h.dialogs.Texts().empty()) << "a rank-5 operator remains: no warning";
}

TEST_F(OperatorEditor, HighRankNeedsMoreThanSevenCharacters) {
  h.dialogs.Answer(ui::mrOk).Answer(ui::mrOk);  // the high-rank warning, then the short password
  Enter("ZZ", "6", "1234567", "1234567");
  EXPECT_EQ(h.dialogs.Texts(), (std::vector<std::string>{app::kHighRankWarning, app::kShortPasswordText}));
  EXPECT_TRUE(form->wwDBEdit1.Focused());
  EXPECT_FALSE(form->Button1.Visible());

  // Emptied first, so that the new password is not typed onto the refused one.
  form->wwDBEdit1.Text = "";
  h.dialogs.Answer(ui::mrOk);  // the warning again on the way through the rank
  form->wwDBEdit3.SetFocus();
  form->Type("6\r12345678\r12345678\r");
  ASSERT_TRUE(form->Button1.Visible());
  form->Button1.UserClick();
  EXPECT_EQ(RankOf("ZZ"), 6);
}

// The rank is one digit (the edit takes one character), checked as every
// whole-number field is: an empty rank is asked for, a letter refused,
// never read as a rank; nothing is written.
TEST_F(OperatorEditor, ARankThatIsNoDigitIsRefusedNotConverted) {
  // The common end of both messages; the cases differ in what is said before it.
  const std::string wanted = "escriba un número entero, de 0 a 9.";
  struct Case {
    const char* typed;
    std::string said;
  } cases[] = {{"", "Autorizacion: falta; " + wanted},
               {"x", "Autorizacion: \"X\" no cabe aquí: " + wanted}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The old form is destroyed before the next is created, so each case starts on a fresh editor
    // with nothing left over from the case before.
    form.reset();
    form = ui::CreateForm<app::TEnterOpeF>();
    form->Show();
    h.dialogs.AcknowledgeMessages();
    // The list of texts keeps growing from case to case, so each case counts from here: the whole
    // typed sequence must bring exactly one message.
    const std::size_t before = h.dialogs.Texts().size();
    Enter("CD", c.typed, "AB", "AB");
    ASSERT_EQ(h.dialogs.Texts().size(), before + 1) << ::testing::PrintToString(h.dialogs.Texts());
    EXPECT_EQ(h.dialogs.Texts().back(), c.said);
    EXPECT_TRUE(form->wwDBEdit3.Focused());
    EXPECT_FALSE(form->Button1.Visible());
    EXPECT_EQ(RankOf("CD"), -1) << "nothing written";
  }
}

TEST_F(OperatorEditor, MismatchedConfirmationWritesNothing) {
  h.dialogs.Answer(ui::mrOk);
  Enter("BB", "4", "NEWPASS", "NEWPAS");
  EXPECT_EQ(h.dialogs.Texts(), (std::vector<std::string>{app::kPasswordErrorText}));
  EXPECT_TRUE(form->wwDBEdit1.Focused());
  EXPECT_EQ(RankOf("BB"), 3);
  // Neither the rank nor the password of the row may change, although a valid new rank was typed
  // before the confirmation failed.
  EXPECT_EQ(PasswordOf("BB"), "CLERK");
}

TEST_F(OperatorEditor, LastRankFiveOperatorIsNeitherDeletedNorDowngraded) {
  h.dialogs.Answer(ui::mrOk);
  form->Type("AA\r");
  // Typing an existing code loads its row, so the rank shown is the stored one.
  EXPECT_EQ(form->wwDBEdit3.Text(), "5");
  form->SpeedButton1.UserClick();
  EXPECT_EQ(RankOf("AA"), 5) << "not deleted";

  h.dialogs.Answer(ui::mrOk);
  form->Edit1.SetFocus();
  Enter("AA", "3", "X", "X");
  // The confirmation itself is accepted; the downgrade is refused only when the save button is
  // clicked.
  ASSERT_TRUE(form->Button1.Visible());
  form->Button1.UserClick();
  EXPECT_EQ(RankOf("AA"), 5) << "not downgraded";
  // One message for the deletion and one for the downgrade, with the same text.
  EXPECT_EQ(h.dialogs.Texts(), (std::vector<std::string>{app::kNeedManagerText, app::kNeedManagerText}));

  // With a second rank-5 operator the first may go, wherever it sorts.
  form->Edit1.SetFocus();
  // ZZ sorts after AA, so the search for another rank-5 operator has to look beyond the rows
  // before the one being deleted.
  Enter("ZZ", "5", "Y", "Y");
  form->Button1.UserClick();
  form->Edit1.SetFocus();
  form->Type("AA\r");
  form->SpeedButton1.UserClick();
  EXPECT_EQ(RankOf("AA"), -1);
  EXPECT_EQ(h.dialogs.Texts().size(), 2u) << "no warning: ZZ remains";

  // Downgrading a lower operator needs nothing.
  form->Edit1.SetFocus();
  // BB goes from 3 to 1. The rule concerns rank 5 only, and ZZ still holds it.
  Enter("BB", "1", "Q", "Q");
  form->Button1.UserClick();
  EXPECT_EQ(RankOf("BB"), 1);
}

TEST_F(OperatorEditor, CancelLeavesTheRowAndANewCodeIsNeverWrittenHalfMade) {
  form->Type("NN\r");  // a new code: a row pending, no password yet
  form->SpeedButton2.UserClick();
  EXPECT_EQ(form->Edit1.Text(), "");
  form->Type("BB\r4\r");  // another code: the pending new row is dropped, not posted
  form->SpeedButton2.UserClick();
  // Closing the form must not post the row left pending either, so the table is looked at only
  // after it.
  form->Close();
  EXPECT_EQ(RankOf("NN"), -1);
  EXPECT_EQ(RankOf("BB"), 3) << "Cancel does not touch the table";
}

TEST_F(OperatorEditor, ClickOnTheListEditsThatOperator) {
  // Rows count from 0, so row 1 is the second operator; the record label checked below counts from
  // 1 and shows "2".
  form->wwDBGrid1.UserClickCell(1, 0);  // BB
  EXPECT_EQ(form->Edit1.Text(), "BB");
  EXPECT_TRUE(form->wwDBEdit3.Focused());
  EXPECT_EQ(form->wwDBEdit3.Text(), "3");
  EXPECT_EQ(form->LabOperRN.Caption(), "2");
}

TEST(OperatorEditorClose, RowWithEmptyCodeRemoved) {
  ui::ScopedHeadless h;
  apptest::ShopData data;
  data.With("Oper", {{{"Code", ""}, {"Password", "X"}, {"Number", "1"}},
                     {{"Code", "AA"}, {"Password", "Y"}, {"Number", "5"}}});
  auto form = ui::CreateForm<app::TEnterOpeF>();
  form->Show();
  // The row with the empty code is removed by opening and closing the editor, with no key pressed;
  // the operator with a code stays.
  form->Close();
  kdb::TKDBTable& t = data.Open("Oper");
  EXPECT_EQ(t.RecordCount(), 1);
  EXPECT_EQ(t.FieldByName("Code").AsString(), "AA");
}

// ---------------------------------------------------------------------------
// The password dialog

struct FakeMainWindow : app::TOperPasswf::Host {
  std::string field, holder;
  // Well above the 39 and 40 rows where the dialog's note changes, so the note stays hidden unless
  // a test lowers this.
  int dayRows = 100;
  // Starts at a rank other than 0, so that the clearing can be seen.
  int OperRank = 4;
  std::string OperatorFieldText() override { return field; }
  std::string OperatorHolder() override { return holder; }
  int DayRowCount() override { return dayRows; }
  void ClearOperRank() override { OperRank = 0; }
};

class PasswordDialog : public ::testing::Test {
 protected:
  void SetUp() override { dlg.SetHost(&pos); }
  void TearDown() override {
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  ui::ScopedHeadless h;
  FakeMainWindow pos;
  // Declared after the host it is given, and therefore destroyed before it.
  app::TOperPasswf dlg;
};

TEST_F(PasswordDialog, KeyboardLayoutsAndSizes) {
  dlg.Show();
  EXPECT_EQ(dlg.Keyboard1.Layout(), "NumPad");
  EXPECT_EQ(dlg.Keyboard1.Width(), 385);
  EXPECT_EQ(dlg.Keyboard1.Height(), 310);
  EXPECT_EQ(dlg.SBk.Caption(), "Standard");
  EXPECT_EQ(dlg.Width(), 472);
  EXPECT_FALSE(dlg.OKBtn.Visible());
  EXPECT_TRUE(dlg.MaskEdit1.Focused());
  ASSERT_NE(dlg.Keyboard1.KeyOf("7"), nullptr);
  EXPECT_EQ(dlg.Keyboard1.KeyOf("Q"), nullptr) << "no letters on the number pad";

  struct Step {
    const char* layout;
    int width, height, top;
    const char* button;
    int dialogWidth;
  } steps[] = {{"Standard", 705, 297, 99, "Num", 754}, {"NumPad", 385, 297, 99, "Alpha", 472},
               {"Standard", 705, 297, 99, "Num", 754}};
  for (const Step& s : steps) {
    // Each click switches to the other layout. From the first click on, the caption names the
    // layout the next click brings: "Num" while the letters show, "Alpha" on the number pad.
    dlg.SBk.UserClick();
    EXPECT_EQ(dlg.Keyboard1.Layout(), s.layout);
    EXPECT_EQ(dlg.Keyboard1.Width(), s.width) << s.layout;
    EXPECT_EQ(dlg.Keyboard1.Height(), s.height) << s.layout;
    EXPECT_EQ(dlg.Keyboard1.Top(), s.top) << s.layout;
    EXPECT_EQ(dlg.SBk.Caption(), s.button);
    EXPECT_EQ(dlg.Width(), s.dialogWidth);
    EXPECT_FALSE(dlg.OKBtn.Visible());
    // Every key shown lies inside the keyboard.
    for (ui::SpeedButton* k : dlg.Keyboard1.Keys()) {
      if (!k->Visible()) continue;
      // The right and the bottom edge are measured against the keyboard's expected size, so a key
      // cut off by a wrong scale fails here.
      EXPECT_LE(k->Left() + k->Width(), s.width) << k->Caption();
      EXPECT_LE(k->Top() + k->Height(), s.height) << k->Caption();
    }
  }
  EXPECT_NE(dlg.Keyboard1.KeyOf("Q"), nullptr);

  // Hidden while the standard layout is on, so the number pad seen next must come from the showing
  // itself.
  dlg.Hide();
  dlg.Show();
  EXPECT_EQ(dlg.Keyboard1.Layout(), "NumPad") << "every showing starts on the number pad";
  EXPECT_EQ(dlg.Width(), 472);
}

TEST_F(PasswordDialog, EnterClosesWithOkLettersUpperCased) {
  // The handler has to be registered before ShowModal, which returns only when the dialog closes;
  // it plays the operator meanwhile.
  h.driver.OnModal("TOperPasswf", [](ui::Form& f) {
    f.Type("ab1");
    f.PressKey(ui::vk::Return);
  });
  EXPECT_EQ(dlg.ShowModal(), ui::mrOk);
  EXPECT_EQ(dlg.MaskEdit1.Text(), "AB1");

  // The on-screen keys type into the edit, Enter among them.
  h.driver.OnModal("TOperPasswf", [](ui::Form& f) {
    auto& d = static_cast<app::TOperPasswf&>(f);
    // The dialog opens on the number pad, which has no letters, so the layout is switched before X
    // and Q can be pressed.
    d.SBk.UserClick();
    // Traced: X is typed, "<-" removes it, Q and 7 give "Q7", and Enter closes the dialog with OK.
    // The "AB1" of the showing before must not reappear.
    for (const char* k : {"X", "<-", "Q", "7", "Enter"}) d.Keyboard1.KeyOf(k)->UserClick();
  });
  EXPECT_EQ(dlg.ShowModal(), ui::mrOk);
  EXPECT_EQ(dlg.MaskEdit1.Text(), "Q7") << "emptied on showing, back space, letters upper-cased";

  h.driver.OnModal("TOperPasswf", [](ui::Form& f) {
    f.Type("9");
    static_cast<app::TOperPasswf&>(f).CancelBtn.UserClick();
  });
  EXPECT_EQ(dlg.ShowModal(), ui::mrCancel);
}

TEST_F(PasswordDialog, CaptionNoteAndRankCleared) {
  // The caption takes the operator field's text first, the holder when that is empty, and stays
  // empty when both are: "JR" wins over "AB".
  struct Case {
    const char* field;
    const char* holder;
    const char* caption;
  } cases[] = {{"JR", "AB", "Entre Contrasena de operador : JR"},
               {"", "AB", "Entre Contrasena de operador : AB"},
               {"", "", ""}};
  for (const Case& c : cases) {
    pos.field = c.field;
    pos.holder = c.holder;
    // Set again for each case, so the 0 found below comes from this showing and not from an
    // earlier one.
    pos.OperRank = 5;
    dlg.Show();
    EXPECT_EQ(dlg.Caption(), c.caption);
    EXPECT_EQ(pos.OperRank, 0) << "nobody is signed in while the dialog shows";
    dlg.Hide();
  }

  pos.dayRows = 39;  // a new installation
  dlg.Show();
  EXPECT_TRUE(dlg.Memo1.Visible());
  EXPECT_EQ(dlg.Memo1.Text().find_first_of("0123456789"), std::string::npos) << "no password shown";
  dlg.Hide();
  // The limit lies between the two values: 39 day rows still show the note, 40 hide it.
  pos.dayRows = 40;
  dlg.Show();
  EXPECT_FALSE(dlg.Memo1.Visible());
}

}  // namespace
