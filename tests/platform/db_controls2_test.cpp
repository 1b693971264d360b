// Masked and numeric edits, memos, the memo dialog, radio groups, images and
// navigators bound to real tables of a temporary data folder: what they show
// as the dataset moves and changes, what the user's input writes back, and
// what they refuse.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "engine/dataset/kdb_table.h"
#include "platform/ui/db_controls2.h"
#include "platform/ui/form.h"
#include "platform/ui/testing.h"
#include "tests/engine/dataset/data_module_fixture.h"
#include "tests/support/kdb_test_support.h"

namespace {

using kdb::TKDBTable;

// A picture's first bytes as each format starts (enough to tell its kind
// and size).
std::string PngHeader(int w, int h) {
  // No NUL occurs in the eight signature bytes, so a plain literal will do here. The two pieces
  // below contain NULs and must give their length, or the string would stop at the first one.
  std::string s = "\x89PNG\r\n\x1a\n";
  s += std::string("\0\0\0\x0dIHDR", 8);
  // PNG stores its sizes with the high byte first, width before height: 640 becomes 00 00 02 80.
  // The width fills bytes 16 to 19 and the height bytes 20 to 23.
  for (int v : {w, h})
    for (int shift : {24, 16, 8, 0}) s += char((v >> shift) & 0xFF);
  s += std::string("\x08\x02\0\0\0", 5);
  return s;
}
std::string BmpHeader(int w, int h) {
  // Eighteen bytes come before the sizes, which places the width at offset 18 and the height at
  // 22, both low byte first. A height of -200 goes out as 38 FF FF FF.
  std::string s = "BM" + std::string(16, '\0');
  for (int v : {w, h})
    for (int shift : {0, 8, 16, 24}) s += char((v >> shift) & 0xFF);
  return s + std::string(8, '\0');
}
std::string JpegHeader(int w, int h) {
  // The APP0 length of 4 counts its own two bytes plus the two that follow. A reader has to skip
  // this segment to reach the frame header.
  std::string s("\xFF\xD8\xFF\xE0\x00\x04\x4A\x46", 8);           // SOI, an APP0 segment of 4
  s += std::string("\xFF\xC0\x00\x11\x08", 5);                     // baseline frame header
  // JPEG puts the height before the width, high byte first: 640 by 480 gives 01 E0 02 80. The
  // segment length of 17 leaves ten bytes after these, which the twelve zeros cover.
  s += char(h >> 8), s += char(h & 0xFF), s += char(w >> 8), s += char(w & 0xFF);
  return s + std::string(12, '\0');
}

// The constructor wires the controls to fields through Source while it has no dataset yet. The
// fixture attaches the table afterwards with one SetDataSet call, which reaches all of them
// through that source.
class TBound2F : public ui::Form {
 public:
  TBound2F() : ui::Form("TBound2F", "Bound2F") {
    SetBounds(100, 100, 500, 400);
    for (ui::DataAware* c : std::initializer_list<ui::DataAware*>{&EdTime, &EdAmount, &MemoNote, &MemoNote2,
                                                                   &RgKind, &ImgPhoto})
      c->SetDataSource(&Source);
    EdTime.SetDataField("Hour");
    // A # takes a digit and brackets make a part optional, so the hour and the minutes accept one
    // or two digits. The colon and the space are filled in while typing: "0745a" becomes "07:45
    // A".
    EdTime.Picture = "#[#]:#[#] {AM,PM}";
    EdAmount.SetDataField("Amount");
    EdAmount.Decimals = 2;
    EdAmount.DisplayFormat = "#,##0.00";
    MemoNote.SetDataField("Note");
    // Both memos share Note on purpose. MemoNote2 keeps showing the field's value while MemoNote
    // holds unwritten text, so comparing the two tells when the write happens.
    MemoNote2.SetDataField("Note");
    RgKind.SetDataField("Kind");
    RgKind.Items = {"Particular", "Empresa", "Hotel"};
    // Values runs parallel to Items, so the two lists must keep the same order and length. A
    // stored "E" checks item 1, "Empresa"; a stored "X" is in neither list and gives -1.
    RgKind.Values = {"P", "E", "H"};
    ImgPhoto.SetDataField("Photo");
    Nav.SetDataSource(&Source);
  }
  // Declared ahead of the controls that are given its address, so it is constructed before them
  // and destroyed after them.
  kdb::TDataSource Source{nullptr};
  ui::Edit Other{this, "Other"};
  ui::DBMaskEdit EdTime{this, "EdTime"};
  ui::DBNumericEdit EdAmount{this, "EdAmount"};
  ui::DBMemo MemoNote{this, "MemoNote"};
  ui::DBMemo MemoNote2{this, "MemoNote2"};
  ui::DBRadioGroup RgKind{this, "RgKind", "Tipo"};
  ui::DBImage ImgPhoto{this, "ImgPhoto"};
  ui::DBNavigator Nav{this, "Nav"};
};

class BoundControls2 : public kdb::DataModuleTest {
 protected:
  void SetUp() override {
    MakeDataModule(dir.Path());
    notes = Table("notes");
    notes->FieldDefs().Add("Num", kdb::ftInteger, 0, true);
    notes->FieldDefs().Add("Hour", kdb::ftString, 12);
    notes->FieldDefs().Add("Amount", kdb::ftFloat);
    notes->FieldDefs().Add("Note", kdb::ftMemo);
    notes->FieldDefs().Add("Kind", kdb::ftString, 1);
    notes->FieldDefs().Add("Photo", kdb::ftGraphic);
    // The primary index on Num is what makes a post with a repeated number fail, and the failed
    // post test depends on it.
    notes->IndexDefs().Add("", "Num", kdb::SetOf(kdb::ixPrimary));
    notes->CreateTable();
    notes->Open();
    // The three records differ by design: the first is filled in, the second has no note or photo
    // and a negative amount, and the third has an empty hour, a zero and a kind that no radio item
    // stores.
    Add(1, "9:30 AM", 1234.5, "primera\r\nlinea dos", "E", PngHeader(16, 8));
    Add(2, "12:05 PM", -3, "", "H", "");
    Add(3, "", 0, "tercera", "X", JpegHeader(640, 480));
    // Appending leaves the dataset on record 3, while the tests expect to start on record 1.
    notes->First();
    form = ui::CreateForm<TBound2F>();
    form->Source.SetDataSet(notes);
    form->Show();
    // Other is bound to no field. Starting there means a bound control gains the focus only when a
    // test gives it, and moving back to Other is how the tests leave a control and trigger its
    // write.
    form->Other.SetFocus();
  }
  void TearDown() override {
    // The form goes first because its Source still refers to notes, and the base class may take
    // down the module only after that. Problems gathered by the headless run are turned into test
    // failures in between.
    form.reset();
    for (auto& p : h.Problems()) ADD_FAILURE() << p;
    kdb::DataModuleTest::TearDown();
  }
  TKDBTable* Table(const std::string& name) {
    auto* t = new TKDBTable(module);
    t->SetDatabaseName("vovovovav");
    t->SetTableName(name);
    return t;
  }
  void Add(int num, const std::string& hour, double amount, const std::string& note, const std::string& kind,
           const std::string& photo) {
    notes->Append();
    notes->FieldByName("Num").SetAsInteger(num);
    notes->FieldByName("Hour").SetAsString(hour);
    notes->FieldByName("Amount").SetAsFloat(amount);
    // Empty notes and photos are skipped so that the field stays null, whereas Hour and Kind are
    // assigned even when empty.
    if (!note.empty()) notes->FieldByName("Note").SetAsString(note);
    notes->FieldByName("Kind").SetAsString(kind);
    if (!photo.empty()) notes->FieldByName("Photo").SetAsString(photo);
    notes->Post();
  }
  // What each control shows, in one line.
  std::string Shown() const {
    // The parts are hour, amount, memo, radio index and picture. Record 2 gives "12:05
    // PM|-3.00||2|0x0": a missing picture has an empty format and zero sizes.
    const ui::PictureInfo& p = form->ImgPhoto.Info();
    return form->EdTime.Text() + "|" + form->EdAmount.Text() + "|" + form->MemoNote.Lines.Text() + "|" +
           std::to_string(form->RgKind.ItemIndex()) + "|" + p.Format + std::to_string(p.Width) + "x" +
           std::to_string(p.Height);
  }
  // Reads the dataset's current record, including values not yet posted. Call Reopen first when a
  // check is about what the table stored.
  std::string FieldText(const char* name) const { return notes->FieldByName(name).AsString(); }
  void Reopen() {
    notes->Close();
    notes->Open();
  }

  // Members are destroyed in reverse order, so the temporary folder outlives the headless
  // environment and the form declared after it.
  kdbtest::TempDir dir;
  ui::ScopedHeadless h;
  TKDBTable* notes = nullptr;
  std::unique_ptr<TBound2F> form;
};

TEST(PictureMask, TypingFollowsTheMask) {
  struct Case {
    const char* mask;
    const char* typed;
    const char* text;
    bool complete;
  } cases[] = {
      {"#[#][#]", "1234", "123", true},
      {"#[#][#]", "1a2", "12", true},
      {"#[#]:#[#] {AM,PM}", "123", "12:3", false},      // the colon put in for the user
      {"#[#]:#[#] {AM,PM}", "12:34pm", "12:34 PM", true},  // the space too, and the case of the literal
      {"#[#]:#[#] {AM,PM}", "9:3x", "9:3", false},
      {"&&~", "abC", "ABc", true},
      {"*#", "12x3", "123", true},
      {"*3#-#", "12345", "123-4", true},
      {";#A#", "5", "#A5", true},                          // an escaped mask character is a literal
      {"#[#][#][.][#][#]", "12.345", "12.34", true},
      {"{Si,No}", "no", "No", true},                        // a literal takes the mask's case
      {"[-]#*#", "-1a2", "-12", true},
      {"", "x", "", true},                                  // an empty mask takes nothing
  };
  for (const Case& c : cases) {
    std::string text;
    // Characters go in one at a time and a refused one leaves the text as it was: with #[#][#],
    // typing "1a2" drops the letter and gives "12". With the time mask, the 3 of "123" fits no
    // hour digit, so the colon goes in first and gives "12:3".
    for (char32_t ch : ui::Utf8Decode(c.typed)) ui::PictureType(c.mask, text, ch);
    EXPECT_EQ(text, c.text) << c.mask << " typed " << c.typed;
    EXPECT_EQ(ui::PictureComplete(c.mask, text), c.complete) << c.mask << " " << text;
    // PictureAllows also accepts text that is only a valid beginning, such as "12:3", which
    // PictureComplete rejects because the AM or PM is still to come.
    EXPECT_TRUE(ui::PictureAllows(c.mask, text)) << c.mask << " " << text;
  }
  // Here the whole text is judged at once and nothing is dropped: "1x" has a wrong character and
  // "123" has one digit too many.
  EXPECT_FALSE(ui::PictureAllows("#[#]", "1x"));
  EXPECT_FALSE(ui::PictureAllows("#[#]", "123"));
}

TEST(PictureBytes, TellTheFormatAndSize) {
  struct Case {
    std::string bytes;
    const char* format;
    int w, h;
  } cases[] = {
      {PngHeader(16, 8), "PNG", 16, 8},
      {BmpHeader(300, -200), "BMP", 300, 200},  // a top-down bitmap
      {JpegHeader(640, 480), "JPEG", 640, 480},
      {"not a picture at all, just text", "", 0, 0},
      {PngHeader(16, 8).substr(0, 20), "", 0, 0},  // cut short
      {"", "", 0, 0},
  };
  for (const Case& c : cases) {
    // Unknown or truncated bytes give an empty format and 0x0 instead of an error. The PNG cut at
    // 20 bytes still holds its width but has lost the height, and then neither is reported.
    const ui::PictureInfo info = ui::ReadPictureInfo(c.bytes);
    EXPECT_EQ(info.Format, c.format) << c.format;
    EXPECT_EQ(info.Width, c.w) << c.format;
    EXPECT_EQ(info.Height, c.h) << c.format;
  }
}

TEST_F(BoundControls2, ShowTheCurrentRecordAndFollowEveryMove) {
  // The memo's Lines.Text() ends each line with a break, the last one too, although the stored
  // note ends without one. That is why the field checks lack the final \r\n.
  const std::string first = "9:30 AM|1,234.50|primera\r\nlinea dos\r\n|1|PNG16x8";
  EXPECT_EQ(Shown(), first);
  notes->Next();
  EXPECT_EQ(Shown(), "12:05 PM|-3.00||2|0x0");
  notes->Next();
  EXPECT_EQ(Shown(), "|0.00|tercera\r\n|-1|JPEG640x480") << "a value no item stores checks none";
  notes->First();
  EXPECT_EQ(Shown(), first);
  // Changes made by code show at once; a cancel takes them back.
  notes->Edit();
  // The lower-case "p" still matches the stored value "P", so item 0 is checked.
  notes->FieldByName("Kind").SetAsString("p");
  notes->FieldByName("Note").SetAsString("otra");
  notes->FieldByName("Photo").SetAsString(BmpHeader(2, 3));
  EXPECT_EQ(form->RgKind.ItemIndex(), 0);
  EXPECT_EQ(form->MemoNote2.Lines.Text(), "otra\r\n");
  EXPECT_EQ(form->ImgPhoto.Info().Format, "BMP");
  notes->Cancel();
  EXPECT_EQ(Shown(), first);
  notes->Insert();
  // On a new record the amount is null and shows as blank, unlike record 3, whose real zero shows
  // as "0.00".
  EXPECT_EQ(Shown(), "|||-1|0x0");
  notes->Cancel();
  EXPECT_EQ(Shown(), first);
  // Closed: nothing shows and nothing is taken.
  notes->Close();
  EXPECT_EQ(Shown(), "|||-1|0x0");
  // Typing, replacing the text, picking an item and loading a picture are each tried. Some of
  // these calls return nothing, so the Shown() check after them is what proves that they had no
  // effect.
  form->MemoNote.SetFocus();
  form->Type("zz");
  EXPECT_FALSE(form->MemoNote.UserSetText("x"));
  form->RgKind.UserSelect(2);
  EXPECT_FALSE(form->ImgPhoto.UserLoadPicture(PngHeader(1, 1)));
  EXPECT_EQ(Shown(), "|||-1|0x0");
  notes->Open();
  EXPECT_EQ(Shown(), first);
}

TEST_F(BoundControls2, InputReachesTheTableOnExitOrPost) {
  ui::UserReplaceText(form->EdTime, "0745a");
  EXPECT_EQ(form->EdTime.Text(), "07:45 A");
  EXPECT_EQ(notes->State(), kdb::dsEdit) << "typing puts the dataset into edit";
  EXPECT_EQ(FieldText("Hour"), "9:30 AM") << "not written before the control is left";
  form->Type("m");
  // Moving to this edit is what writes the hour. In the new text the comma turns into the decimal
  // point and the final 5 is dropped as a third decimal, not rounded.
  ui::UserReplaceText(form->EdAmount, "-12,345");
  EXPECT_EQ(FieldText("Hour"), "07:45 AM");
  EXPECT_EQ(form->EdAmount.Text(), "-12.34") << "two decimals; the comma types the point";
  form->MemoNote.SetFocus();
  form->Type("!\rfin");
  EXPECT_EQ(form->MemoNote.Lines.Text(), "primera\r\nlinea dos!\r\nfin\r\n");
  EXPECT_EQ(form->MemoNote2.Lines.Text(), "primera\r\nlinea dos\r\n") << "the other memo waits for the write";
  EXPECT_FALSE(ui::UserChooseText(form->RgKind, "Nada"));
  EXPECT_TRUE(ui::UserChooseText(form->RgKind, "Hotel"));
  EXPECT_EQ(form->MemoNote2.Lines.Text(), "primera\r\nlinea dos!\r\nfin\r\n") << "and follows it";
  EXPECT_TRUE(form->ImgPhoto.UserLoadPicture(JpegHeader(20, 10)));
  // A refused load leaves the earlier picture pending, as the width of 20 read back after the post
  // shows.
  EXPECT_FALSE(form->ImgPhoto.UserLoadPicture("no picture")) << "bytes that are no picture are refused";
  notes->Post();  // the focused image's picture goes in with the post
  Reopen();
  EXPECT_EQ(FieldText("Hour"), "07:45 AM");
  EXPECT_EQ(notes->FieldByName("Amount").AsFloat(), -12.34);
  EXPECT_EQ(FieldText("Note"), "primera\r\nlinea dos!\r\nfin");
  EXPECT_EQ(FieldText("Kind"), "H");
  EXPECT_EQ(ui::ReadPictureInfo(FieldText("Photo")).Width, 20);
  EXPECT_EQ(form->EdAmount.Text(), "-12.34");
  // Delete clears the picture; the field goes null.
  form->ImgPhoto.SetFocus();
  form->PressKey(ui::vk::Delete);
  form->Other.SetFocus();
  notes->Post();
  EXPECT_TRUE(notes->FieldByName("Photo").IsNull());
  // The memo's whole text replaced, as the real widget does it.
  ui::UserReplaceText(form->MemoNote, "uno\ndos");
  form->Other.SetFocus();
  notes->Post();
  EXPECT_EQ(FieldText("Note"), "uno\r\ndos");
}

TEST_F(BoundControls2, CancelledEditShowsTheStoredValuesAgain) {
  // Each step takes the focus from the one before and so writes it to the record, but the "11" in
  // EdTime is still only in the control. The cancel has to undo both kinds of change.
  form->MemoNote.SetFocus();
  form->Type("X");
  form->RgKind.UserSelect(0);
  form->ImgPhoto.UserClearPicture();
  ui::UserReplaceText(form->EdTime, "11");
  // Confirms that the memo's text had reached the record; otherwise the cancel below would have no
  // written note to take back.
  ASSERT_EQ(form->MemoNote2.Lines.Text(), "primera\r\nlinea dosX\r\n");
  notes->Cancel();
  EXPECT_EQ(Shown(), "9:30 AM|1,234.50|primera\r\nlinea dos\r\n|1|PNG16x8");
  form->Other.SetFocus();
  EXPECT_EQ(notes->State(), kdb::dsBrowse) << "leaving writes nothing after the cancel";
  Reopen();
  EXPECT_EQ(FieldText("Note"), "primera\r\nlinea dos");
  EXPECT_EQ(FieldText("Kind"), "E");
  EXPECT_EQ(ui::ReadPictureInfo(FieldText("Photo")).Format, "PNG");
}

TEST_F(BoundControls2, FailedPostKeepsTheTypedTextAndReachesTheErrorEvent) {
  std::string seen;
  notes->OnPostError = [&](kdb::TDataSet&, kdb::EDatabaseError& e, kdb::TDataAction& action) {
    seen = e.what();
    action = kdb::daFail;
  };
  form->Nav.UserPress(ui::nbInsert);
  notes->FieldByName("Num").SetAsInteger(2);  // a key that is taken: the post fails
  form->RgKind.UserSelect(0);
  ui::UserReplaceText(form->MemoNote, "nueva nota");  // still in the memo when the post is pressed
  // The press writes the focused memo into the record before the key is checked, so MemoNote2
  // already shows the new note although the post throws.
  EXPECT_ANY_THROW(form->Nav.UserPress(ui::nbPost));
  EXPECT_FALSE(seen.empty()) << "the key violation reaches OnPostError";
  EXPECT_EQ(notes->State(), kdb::dsInsert);
  EXPECT_TRUE(form->MemoNote.Focused());
  EXPECT_EQ(form->MemoNote.Lines.Text(), "nueva nota\r\n");
  EXPECT_EQ(form->MemoNote2.Lines.Text(), "nueva nota\r\n");
  EXPECT_EQ(form->RgKind.ItemIndex(), 0);
  // The failed post left the dataset inserting with its values intact, so a free key is enough for
  // the second post to store the note and kind entered before.
  notes->FieldByName("Num").SetAsInteger(9);
  form->Nav.UserPress(ui::nbPost);
  EXPECT_EQ(notes->State(), kdb::dsBrowse);
  EXPECT_EQ(FieldText("Note"), "nueva nota");
  EXPECT_EQ(FieldText("Kind"), "P");
}

TEST_F(BoundControls2, RefuseInputWithoutARecordOrWhereTheFieldCannotChange) {
  notes->FieldByName("Kind").SetReadOnly(true);
  EXPECT_FALSE(ui::UserChooseText(form->RgKind, "Particular"));
  EXPECT_EQ(form->RgKind.ItemIndex(), 1) << "a read-only field keeps its item";
  // An assignment by code goes through the field as well, so the index reads 1 again right after
  // it.
  form->RgKind.ItemIndex = 2;
  EXPECT_EQ(form->RgKind.ItemIndex(), 1) << "so does an assignment by code";
  EXPECT_EQ(notes->State(), kdb::dsBrowse);
  form->MemoNote.ReadOnly = true;
  form->MemoNote.SetFocus();
  form->Type("z");
  EXPECT_EQ(notes->State(), kdb::dsBrowse);
  form->ImgPhoto.ReadOnly = true;
  EXPECT_FALSE(form->ImgPhoto.UserClearPicture());
  EXPECT_EQ(form->ImgPhoto.Info().Format, "PNG");
  // An empty table: nothing shows, and input does not insert.
  notes->Close();
  notes->EmptyTable();
  notes->Open();
  EXPECT_EQ(Shown(), "|||-1|0x0");
  // With the flag cleared, the refusal below can only come from the missing record.
  form->MemoNote.ReadOnly = false;
  form->MemoNote.SetFocus();
  form->Type("abc");
  ui::UserReplaceText(form->EdTime, "12");
  EXPECT_EQ(form->MemoNote.Lines.Count(), 0);
  EXPECT_EQ(form->EdTime.Text(), "");
  EXPECT_EQ(notes->State(), kdb::dsBrowse);
}

TEST_F(BoundControls2, NavigatorButtonsFollowTheDatasetAndAct) {
  ui::DBNavigator& nav = form->Nav;
  auto enabled = [&] {
    std::string s;
    // Builds one character per button and relies on the enum running without gaps from nbFirst to
    // nbRefresh, in the order of the legend below.
    for (int b = ui::nbFirst; b <= ui::nbRefresh; ++b) s += nav.ButtonEnabled(ui::NavigateBtn(b)) ? "x" : "-";
    return s;
  };
  //               first, pg-, prior, next, pg+, last, ins, del, edit, post, cancel, refresh
  EXPECT_EQ(enabled(), "---xxxxxx--x") << "on the first record after opening";
  nav.UserPress(ui::nbLast);
  EXPECT_EQ(notes->FieldByName("Num").AsInteger(), 3);
  EXPECT_EQ(enabled(), "xxx---xxx--x");
  nav.UserPress(ui::nbNext);  // disabled: nothing happens
  nav.UserPress(ui::nbPrior);
  EXPECT_EQ(notes->FieldByName("Num").AsInteger(), 2);
  nav.UserPress(ui::nbEdit);
  EXPECT_EQ(notes->State(), kdb::dsEdit);
  // While editing, post and cancel become available and edit and refresh do not. Record 2 has
  // neighbours on both sides, so the moves stay enabled.
  EXPECT_EQ(enabled(), "xxxxxxxx-xx-");
  nav.UserPress(ui::nbCancel);
  EXPECT_EQ(notes->State(), kdb::dsBrowse);
  EXPECT_TRUE(form->Other.Focused()) << "a navigator out of the tab order leaves the focus alone";
  nav.TabStop = true;
  nav.UserPress(ui::nbRefresh);
  EXPECT_TRUE(nav.Focused());
  // A page of two records, and a bookmark to come back to.
  nav.PageSize = 2;
  nav.VisibleButtons = ui::kDefaultNavButtons | ui::NavButton(ui::nbPriorPage) | ui::NavButton(ui::nbNextPage) |
                       ui::NavButton(ui::nbSaveBookmark) | ui::NavButton(ui::nbRestoreBookmark);
  EXPECT_FALSE(nav.ButtonEnabled(ui::nbRestoreBookmark));
  // The mark is taken on record 2. First goes to 1, a page of two goes on to 3, and restoring
  // returns to 2.
  nav.UserPress(ui::nbSaveBookmark);
  nav.UserPress(ui::nbFirst);
  nav.UserPress(ui::nbNextPage);
  EXPECT_EQ(notes->FieldByName("Num").AsInteger(), 3);
  nav.UserPress(ui::nbRestoreBookmark);
  EXPECT_EQ(notes->FieldByName("Num").AsInteger(), 2);
  // Delete asks first; Cancel keeps the record, OK deletes it.
  std::vector<std::string> clicks;
  nav.OnClick = [&](ui::Component*, ui::NavigateBtn b) { clicks.push_back(std::to_string(int(b))); };
  // The answer is queued before the press because the question is asked and answered inside
  // UserPress.
  h.dialogs.Answer(ui::mrCancel);
  nav.UserPress(ui::nbDelete);
  EXPECT_EQ(notes->RecordCount(), 3);
  h.dialogs.Answer(ui::mrOk);
  nav.UserPress(ui::nbDelete);
  EXPECT_EQ(notes->RecordCount(), 2);
  EXPECT_EQ(h.dialogs.Texts(), (std::vector<std::string>{"Borrar el registro?", "Borrar el registro?"}));
  // The 7 is nbDelete's number. It appears twice because the press that was cancelled reports a
  // click too.
  EXPECT_EQ(clicks, (std::vector<std::string>{"7", "7"})) << "OnClick follows each press";
  // A hidden button does nothing; a closed dataset disables every button.
  nav.VisibleButtons = ui::NavButton(ui::nbFirst);
  nav.UserPress(ui::nbFirst);
  nav.UserPress(ui::nbLast);
  EXPECT_EQ(notes->FieldByName("Num").AsInteger(), 1);
  notes->Close();
  EXPECT_EQ(enabled(), "------------");
}

TEST_F(BoundControls2, MemoDialogEditsItsLinesOrItsField) {
  ui::MemoDialog dlg(form.get(), "MemoDialog1");
  dlg.Lines = {"hola"};
  // The handler must be registered before Execute, which does not return until the dialog closes.
  // It finds the form by class name, and the cast inside relies on that name.
  h.driver.OnModal("TMemoDialogForm", [](ui::Form& f) {
    auto& d = static_cast<ui::MemoDialogForm&>(f);
    EXPECT_TRUE(d.Memo1.Focused());
    EXPECT_EQ(d.Width(), 561);
    f.Type("!");
    d.CancelBtn.Click();
  });
  EXPECT_FALSE(dlg.Execute());
  EXPECT_EQ(dlg.Lines.Text(), "hola\r\n") << "cancelled: kept as it was";
  h.driver.OnModal("TMemoDialogForm", [](ui::Form& f) {
    f.Type("!\rmundo");
    static_cast<ui::MemoDialogForm&>(f).OKBtn.Click();
  });
  EXPECT_TRUE(dlg.Execute());
  EXPECT_EQ(dlg.Lines.Text(), "hola!\r\nmundo\r\n");
  // Bound: it starts from the field and OK writes the field.
  dlg.DataSource = &form->Source;
  dlg.DataField = "Note";
  h.driver.OnModal("TMemoDialogForm", [](ui::Form& f) {
    auto& d = static_cast<ui::MemoDialogForm&>(f);
    EXPECT_EQ(d.Memo1.Lines.Text(), "primera\r\nlinea dos\r\n");
    f.Type(".");
    d.OKBtn.Click();
  });
  EXPECT_TRUE(dlg.Execute());
  // OK writes the field but does not post, so the caller still has to post or cancel.
  EXPECT_EQ(notes->State(), kdb::dsEdit);
  EXPECT_EQ(form->MemoNote.Lines.Text(), "primera\r\nlinea dos.\r\n");
  notes->Post();
  EXPECT_EQ(FieldText("Note"), "primera\r\nlinea dos.");
  notes->Close();
  EXPECT_FALSE(dlg.Execute()) << "no record: nothing to edit, no dialog";
}

}  // namespace
