// More data-aware controls: picture-masked and numeric edits, memos and the
// memo dialog, radio groups, images and navigators.
//
// They follow their data source as the controls of db_controls.h do: each
// shows the current record's field and follows every scroll, edit, insert,
// cancel, post, refresh and state change; what the user types or picks puts
// the dataset into edit and reaches the field when the control is left or
// the dataset posts; without an open dataset or a record they show nothing
// and refuse input.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/db_controls.h"
#include "platform/ui/form.h"

namespace ui {

// ---- picture masks --------------------------------------------------------
//
// A picture mask describes what may be typed, character by character:
//   #  a digit            ?  a letter          &  a letter, made upper case
//   ~  a letter, made lower case               @  any character
//   !  any character, made upper case          ;x the character x itself
//   [...] optional        {a,b,...} one of the alternatives
//   *n item: n times the item                  *item: any number of times
// Any other character is a literal the user may type or have put in.
// "#[#][#]" is one to three digits; "#[#]:#[#] {AM,PM}" a time of day.

// What typing ch at the end of text gives under the mask: the literals the
// mask forces are put in first, and the character takes the case its place
// asks for. False (text unchanged) when the mask does not allow it.
bool PictureType(const std::string& mask, std::string& text, char32_t ch);
// The text could still become a whole match by typing more.
bool PictureAllows(const std::string& mask, const std::string& text);
// The text matches the whole mask.
bool PictureComplete(const std::string& mask, const std::string& text);

// An edit bound to a field whose typing follows a picture mask (Picture;
// empty: any text).
class DBMaskEdit : public DBEdit {
 public:
  DBMaskEdit(Component* parent, std::string name);
  Property<std::string> Picture;

 protected:
  bool Accept(std::string& text, char32_t& ch) const override;
};

// An edit bound to a numeric field: digits, one decimal point (at most
// Decimals digits after it; -1 = any) and a leading minus when negative
// numbers are allowed. Unfocused it shows DisplayFormat, editing EditFormat.
class DBNumericEdit : public DBEdit {
 public:
  DBNumericEdit(Component* parent, std::string name);
  int Decimals = -1;
  bool AllowNegative = true;

 protected:
  bool Accept(std::string& text, char32_t& ch) const override;
};

// ---- memo -----------------------------------------------------------------

// A memo bound to a text field (a memo field or a string): its lines are
// the field's text split at line ends; it writes the lines joined by CR LF.
class DBMemo : public Memo, public DataAware {
 public:
  DBMemo(Component* parent, std::string name);
  ~DBMemo() override;

  void DefaultChar(char32_t ch) override;
  void FocusLeaving() override;
  // The user replaces the whole text (the real widget's own editing, a
  // paste); false, with the field's text kept, when the memo refuses input.
  bool UserSetText(const std::string& text);

 protected:
  void Changed(Prop id) override;

 private:
  void ShowField();
  void WriteField();
  bool loading_ = false;
};

// A dialog with one memo, OK and Cancel. Unbound it edits Lines; bound to a
// field (SetDataSource, SetDataField) it starts from the field's text and
// OK writes the text to the field, putting the dataset into edit.
class MemoDialog : public Component {
 public:
  MemoDialog(Component* parent, std::string name);
  Strings Lines;
  std::string Caption;
  int Width = 561, Height = 396;
  kdb::TDataSource* DataSource = nullptr;
  std::string DataField;
  // Shows the dialog modally; true when closed with OK.
  bool Execute();
};

// The form MemoDialog shows (class "TMemoDialogForm"): a test's modal
// script types into Memo and presses OKBtn or CancelBtn.
class MemoDialogForm : public Form {
 public:
  MemoDialogForm();
  Memo Memo1{this, "Memo1"};
  Button OKBtn{this, "OKBtn", "OK"};
  Button CancelBtn{this, "CancelBtn", "Cancel"};
};

// ---- radio group ----------------------------------------------------------

// A radio group bound to a field: item i stores Values[i] (its caption when
// Values has no line i); the item whose value the field holds (without
// regard to case) is checked, none when no item has it. Picking an item,
// by the user or by code, puts the dataset into edit; a group that cannot
// edit keeps its item.
class DBRadioGroup : public RadioGroup, public DataAware {
 public:
  DBRadioGroup(Component* parent, std::string name, std::string caption = {});
  ~DBRadioGroup() override;
  Strings Values;

  void FocusLeaving() override;
  // The value item i stores.
  std::string StoredValue(int i) const;

 protected:
  void Changed(Prop id) override;

 private:
  void ShowField();
  void WriteField();
  bool loading_ = false;
};

// ---- image ----------------------------------------------------------------

// What a picture's bytes hold: its format ("PNG", "JPEG", "BMP"; "" when
// not a picture of these) and its size in pixels.
struct PictureInfo {
  std::string Format;
  int Width = 0, Height = 0;
};
PictureInfo ReadPictureInfo(const std::string& bytes);

// An image bound to a BLOB field holding a picture (PNG, JPEG or BMP bytes).
// Data that is no such picture shows nothing. The user may load a picture
// or clear it (Delete); either puts the dataset into edit.
class DBImage : public Control, public DataAware {
 public:
  DBImage(Component* parent, std::string name);
  ~DBImage() override;
  Property<bool> Stretch;
  Property<bool> Center;
  Property<bool> Proportional;
  Property<bool> ReadOnly;

  bool Focusable() const override { return true; }
  // The picture shown: its bytes ("" = none) and what they hold.
  const std::string& PictureData() const { return data_; }
  const PictureInfo& Info() const { return info_; }
  // The user puts in a picture (false, nothing changed, when the bytes are
  // no picture or the image refuses input) or clears it.
  bool UserLoadPicture(const std::string& bytes);
  bool UserClearPicture();
  void DefaultKeyDown(KeyCode& key, ShiftState shift) override;
  void FocusLeaving() override;

 private:
  void ShowField();
  void WriteField();
  void SetPicture(std::string bytes);
  bool Take(std::string bytes);
  std::string data_;
  PictureInfo info_;
};

// ---- navigator ------------------------------------------------------------

enum NavigateBtn : int {
  nbFirst, nbPriorPage, nbPrior, nbNext, nbNextPage, nbLast, nbInsert, nbDelete, nbEdit, nbPost,
  nbCancel, nbRefresh, nbSaveBookmark, nbRestoreBookmark, nbCount
};
using NavigateButtons = unsigned;  // a set: bit (1 << button)
inline constexpr NavigateButtons NavButton(NavigateBtn b) { return 1u << unsigned(b); }
// First, prior, next, last, insert, delete, edit, post, cancel, refresh.
inline constexpr NavigateButtons kDefaultNavButtons =
    NavButton(nbFirst) | NavButton(nbPrior) | NavButton(nbNext) | NavButton(nbLast) | NavButton(nbInsert) |
    NavButton(nbDelete) | NavButton(nbEdit) | NavButton(nbPost) | NavButton(nbCancel) | NavButton(nbRefresh);

// A bar of buttons that moves and edits a data source's dataset. A button
// is enabled when its action makes sense now (first and prior not at the
// start, post and cancel only while editing...); pressing a disabled or
// hidden button does nothing. Delete asks "Delete record?" first when
// ConfirmDelete is on. The page buttons move PageSize records; the bookmark
// buttons remember the current record and go back to it.
class DBNavigator : public Control {
 public:
  using ClickEvent = std::function<void(Component* Sender, NavigateBtn Button)>;
  DBNavigator(Component* parent, std::string name);
  ~DBNavigator() override;

  kdb::TDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataSource(kdb::TDataSource* source);
  Property<NavigateButtons> VisibleButtons;
  bool ConfirmDelete = true;
  int PageSize = 10;
  // Before the action (throwing stops it), and after it.
  ClickEvent BeforeAction, OnClick;

  bool Focusable() const override { return true; }
  bool ButtonVisible(NavigateBtn b) const { return (VisibleButtons() & NavButton(b)) != 0; }
  bool ButtonEnabled(NavigateBtn b) const;
  // The action of a button, as pressing it does (code calls this too).
  void BtnClick(NavigateBtn b);
  // What a mouse press on a button does: the focus comes here when the
  // navigator is a tab stop (it is not unless told), then the button's
  // action when it is visible and enabled.
  void UserPress(NavigateBtn b);

 private:
  void StateChanged();
  kdb::TFunctionDataLink link_;
  kdb::TBookmark bookmark_;
};

// ---- the user's hands in tests ------------------------------------------------

// The user moves to a bound edit, memo or combo box and types text over
// what it holds (the whole text selected first), as on the keyboard.
void UserReplaceText(Control& control, const std::string& text);
// The user picks, by what it shows, an item of a combo box (the shown part
// of a MapList item), a radio group or a lookup combo; false when there is
// no such item (nothing changes).
bool UserChooseText(Control& control, const std::string& shown);

}  // namespace ui
