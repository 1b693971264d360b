// The standard controls the forms are built of. Each keeps the state and
// raises the events of its kind of control; none knows about a screen.
//
// Events fire as the forms expect them:
// - an edit's OnChange fires whenever its text changes, typed or assigned;
// - a check box's and a radio button's OnClick fires when Checked changes,
//   by a click or by assignment; a radio group's when ItemIndex changes;
// - a combo box's OnChange, a list box's OnClick, a page control's OnChange
//   and a date picker's OnChange fire only on what the user does (UserSelect,
//   UserSetDateTime...), not when code assigns the value;
// - a button with a ModalResult sets its form's ModalResult when clicked.
// Data-aware edits, grids and lookups come with the dataset components and
// derive from these (CustomEdit, ComboBox) with a data link of their own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/component.h"

namespace ui {

enum class Alignment { Left, Right, Center };

class Label : public Control {
 public:
  Label(Component* parent, std::string name, std::string caption = {});
  Property<bool> AutoSize;
  Property<bool> WordWrap;
  Property<ui::Alignment> Alignment;
  Property<bool> Transparent;
};

enum class CharCase { Normal, Upper, Lower };

// Single-line text entry: the common part of edits and masked edits.
// Typing goes to the end of the text, or replaces the whole text when it
// was selected on entering the field by keyboard (AutoSelect).
class CustomEdit : public Control {
 public:
  CustomEdit(Component* parent, std::string name);
  Property<std::string> Text;
  Property<bool> ReadOnly;
  Property<int> MaxLength;          // characters; 0 = no limit
  Property<std::string> PasswordChar;  // "" or the one character shown instead
  Property<bool> AutoSelect;
  Property<ui::CharCase> CharCase;
  NotifyEvent OnChange;

  bool Focusable() const override { return true; }
  void SelectAll() { allSelected_ = true; }
  bool AllSelected() const { return allSelected_; }
  void Clear() { Text = std::string(); }
  void DefaultChar(char32_t ch) override;
  void FocusGained(bool byKeyboard) override;
  // The whole text put in by the user at once (a paste, the widget's own
  // editing). A text longer than the edit holds is refused with a message
  // and nothing of it is kept; false when refused.
  virtual bool UserSetText(const std::string& text);
  // Characters the edit holds (0: no limit): MaxLength, or a bound field's width.
  virtual std::size_t TextLimit() const { return MaxLength() > 0 ? std::size_t(MaxLength()) : 0; }

 protected:
  void Changed(Prop id) override;
  // Whether ch may go in at the end of the text; may replace the text to
  // add literals first. Masked edits refine it.
  virtual bool Accept(std::string& text, char32_t& ch) const;
  // Says that a text of `length` characters does not fit and drops what was
  // typed (a bound edit shows its field again).
  void RefuseTooLong(std::size_t length);
  virtual void DropTyped() { Text = std::string(); }

 private:
  bool allSelected_ = false;  // the next typed character replaces the text
};

class Edit : public CustomEdit {
 public:
  Edit(Component* parent, std::string name, std::string text = {});
};

// An edit whose typing follows a mask: 0 digit, 9 digit or space, # digit
// or sign, L letter, l letter or nothing, A/a letter or digit, C/c any
// character, > upper case, < lower case, \ the next character literally;
// any other character of the mask is a literal put in for the user. The
// text holds the literals. Only what precedes the first ';' is the mask.
class MaskEdit : public CustomEdit {
 public:
  MaskEdit(Component* parent, std::string name, std::string mask = {});
  Property<std::string> EditMask;

 protected:
  bool Accept(std::string& text, char32_t& ch) const override;
};

class Memo : public Control {
 public:
  Memo(Component* parent, std::string name);
  Strings Lines;
  Property<bool> ReadOnly;
  Property<int> MaxLength;
  Property<bool> WordWrap;
  NotifyEvent OnChange;

  std::string Text() const { return Lines.Text(); }
  void SetText(const std::string& t) { Lines.SetText(t); }
  void Clear() { Lines.Clear(); }
  bool Focusable() const override { return true; }
  void DefaultChar(char32_t ch) override;

 protected:
  void Changed(Prop id) override;
};

class Button : public Control {
 public:
  Button(Component* parent, std::string name, std::string caption = {});
  Property<int> ModalResult;  // given to the form when clicked
  Property<bool> Default;     // Enter anywhere on the form clicks it
  Property<bool> Cancel;      // Escape anywhere on the form clicks it
  bool Focusable() const override { return true; }
  void Click() override;
  void DefaultChar(char32_t ch) override;  // Space clicks
};

// A button with a picture.
class BitBtn : public Button {
 public:
  BitBtn(Component* parent, std::string name, std::string caption = {});
  Property<std::string> Glyph;  // picture file
};

// A flat button that never takes the focus. With a GroupIndex it stays
// down when clicked and raises the other buttons of its group on the same
// container; AllowAllUp lets a click raise it again.
class SpeedButton : public Control {
 public:
  SpeedButton(Component* parent, std::string name, std::string caption = {});
  Property<std::string> Glyph;
  Property<int> GroupIndex;
  Property<bool> Down;
  Property<bool> AllowAllUp;
  Property<bool> Flat;
  void UserClick() override;

 protected:
  void Changed(Prop id) override;
};

class CheckBox : public Control {
 public:
  CheckBox(Component* parent, std::string name, std::string caption = {});
  Property<bool> Checked;
  bool Focusable() const override { return true; }
  void UserClick() override;
  void DefaultChar(char32_t ch) override;

 protected:
  void Changed(Prop id) override;
};

// Checking one radio button unchecks the others on the same container.
class RadioButton : public Control {
 public:
  RadioButton(Component* parent, std::string name, std::string caption = {});
  Property<bool> Checked;
  bool Focusable() const override { return true; }
  void UserClick() override;

 protected:
  void Changed(Prop id) override;
};

class RadioGroup : public Control {
 public:
  RadioGroup(Component* parent, std::string name, std::string caption = {});
  Strings Items;
  Property<int> ItemIndex;  // -1 = none
  Property<int> Columns;
  bool Focusable() const override { return true; }
  // The user picks item i.
  void UserSelect(int i);

 protected:
  void Changed(Prop id) override;
};

enum class ComboStyle { DropDown, DropDownList };

class ComboBox : public Control {
 public:
  ComboBox(Component* parent, std::string name);
  Property<std::string> Text;
  Strings Items;
  Property<int> ItemIndex;
  Property<ComboStyle> Style;
  Property<bool> DroppedDown;
  NotifyEvent OnChange, OnSelect, OnDropDown, OnCloseUp;
  bool Focusable() const override { return true; }
  // The user picks item i from the list: OnSelect, then OnChange.
  virtual void UserSelect(int i);
  void DefaultChar(char32_t ch) override;  // typing edits the text (drop-down style)
  void DefaultKeyDown(KeyCode& key, ShiftState shift) override;  // F4, Alt+Down

 protected:
  void Changed(Prop id) override;
};

class ListBox : public Control {
 public:
  ListBox(Component* parent, std::string name);
  Strings Items;
  Property<int> ItemIndex;
  bool Focusable() const override { return true; }
  void UserSelect(int i);  // OnClick follows

 protected:
  void Changed(Prop id) override;
};

enum class Bevel { None, Lowered, Raised };

// Containers: controls whose children sit inside them.
class Panel : public Control {
 public:
  Panel(Component* parent, std::string name, std::string caption = {});
  Property<Bevel> BevelOuter;
  Property<ui::Alignment> Alignment;
};

class GroupBox : public Control {
 public:
  GroupBox(Component* parent, std::string name, std::string caption = {});
};

class TabSheet;

// Tab pages. Only the active page's controls are showing.
class PageControl : public Control {
 public:
  PageControl(Component* parent, std::string name);
  Property<TabSheet*> ActivePage;
  using ChangingEvent = std::function<void(Component* Sender, bool& AllowChange)>;
  NotifyEvent OnChange;
  ChangingEvent OnChanging;

  std::vector<TabSheet*> Pages() const;
  int PageCount() const { return int(Pages().size()); }
  int ActivePageIndex() const;
  void SetActivePageIndex(int i);
  // The user clicks a page's tab: OnChanging may refuse, then OnChange.
  void UserSelectPage(TabSheet& page);
  bool Focusable() const override { return true; }

 protected:
  // A page put away takes the focus with it.
  void Changed(Prop id) override;
};

class TabSheet : public Control {
 public:
  TabSheet(PageControl* parent, std::string name, std::string caption = {});
  Property<bool> TabVisible;
  PageControl* Owner() const { return static_cast<PageControl*>(Parent()); }
  int PageIndex() const;
};

class Image : public Control {
 public:
  Image(Component* parent, std::string name);
  Property<std::string> Picture;  // picture file ("" = none)
  Property<bool> Stretch;
  Property<bool> Center;
  Property<bool> Proportional;
};

// A numbered list of pictures (files) that buttons and images take their
// pictures from: `SpeedButton5.Glyph = ImageList3.FileOf(12)`.
class ImageList : public Component {
 public:
  ImageList(Component* parent, std::string name) : Component(parent, std::move(name)) {}
  int Add(std::string file) {
    files_.push_back(std::move(file));
    return Count() - 1;
  }
  int Count() const { return int(files_.size()); }
  // The picture file of image i; "" for an index outside the list (no picture).
  std::string FileOf(int i) const { return i >= 0 && i < Count() ? files_[std::size_t(i)] : std::string(); }
  void Clear() { files_.clear(); }

 private:
  std::vector<std::string> files_;  // picture files, by index
};

enum class ShapeType { Rectangle, Square, RoundRect, RoundSquare, Ellipse, Circle };

class Shape : public Control {
 public:
  Shape(Component* parent, std::string name);
  Property<ShapeType> Kind;
  Property<ui::Color> BrushColor;
  Property<ui::Color> PenColor;
  Property<int> PenWidth;
};

enum class DateTimeKind { Date, Time };

class DateTimePicker : public Control {
 public:
  DateTimePicker(Component* parent, std::string name);
  Property<ui::DateTime> DateTime;
  Property<ui::DateTime> MinDate;  // epoch = no minimum
  Property<ui::DateTime> MaxDate;  // epoch = no maximum
  Property<DateTimeKind> Kind;
  Property<bool> DroppedDown;
  Property<bool> LongDate;  // a date shown with its weekday and month names
  NotifyEvent OnChange, OnDropDown, OnCloseUp;
  bool Focusable() const override { return true; }
  // The user picks a value (kept within the minimum and maximum); OnChange.
  virtual void UserSetDateTime(ui::DateTime t);
  void DefaultKeyDown(KeyCode& key, ShiftState shift) override;  // F4 drops down

 protected:
  void Changed(Prop id) override;

 private:
  ui::DateTime valid_{};  // the last value within the range
};

// A month calendar: the month of its date drawn as a page of days, that
// day marked; a click on a day picks it (UserSetDateTime, OnChange), unless
// the calendar is disabled.
class MonthCalendar : public DateTimePicker {
 public:
  using DateTimePicker::DateTimePicker;
};

class StatusBar;
class StatusPanel {
 public:
  StatusPanel(StatusBar* bar, int width);
  Property<std::string> Text;
  Property<int> Width;
};

class StatusBar : public Control {
 public:
  StatusBar(Component* parent, std::string name);
  Property<std::string> SimpleText;
  Property<bool> SimplePanel;
  StatusPanel& AddPanel(int width);
  StatusPanel& Panel(int i) { return *panels_.at(std::size_t(i)); }
  int PanelCount() const { return int(panels_.size()); }

 private:
  std::vector<std::unique_ptr<StatusPanel>> panels_;  // in display order
};

class ProgressBar : public Control {
 public:
  ProgressBar(Component* parent, std::string name);
  Property<int> Min, Max, Position, Step;
  void StepIt();
  void StepBy(int delta);

 protected:
  void Changed(Prop id) override;
};

}  // namespace ui
