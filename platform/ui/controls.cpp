/*
 * Implements the standard controls as state and rules, with no drawing. Assigning a property leads
 * to Changed with that property's Prop id; it may correct the value, raises the control's events
 * and normally ends in Control::Changed. UserClick and UserSelect first check that the control is
 * showing and enabled, then assign the same properties, so user input and code meet in Changed.
 * Corrections made with SetSilently do not run Changed again, while plain assignments inside
 * Changed re-enter it. Several properties can share one Prop id, so a branch on an id answers for
 * all of them.
 */
#include "platform/ui/controls.h"

#include <cctype>
#include <cwctype>

#include "engine/dataset/kdb_text.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/form.h"
#include "platform/ui/typed_input.h"

namespace ui {

Label::Label(Component* parent, std::string name, std::string caption)
    : Control(parent, std::move(name)), AutoSize(this, Prop::Geometry, true),
      WordWrap(this, Prop::Alignment, false), Alignment(this, Prop::Alignment, ui::Alignment::Left),
      Transparent(this, Prop::Color, false) {
  Caption.SetSilently(std::move(caption));
  Width.SetSilently(40);
  Height.SetSilently(13);
}

// --- edits -----------------------------------------------------------------

CustomEdit::CustomEdit(Component* parent, std::string name)
    : Control(parent, std::move(name)), Text(this, Prop::Text), ReadOnly(this, Prop::ReadOnly, false),
      MaxLength(this, Prop::MaxLength, 0), PasswordChar(this, Prop::PasswordChar),
      AutoSelect(this, Prop::Style, true), CharCase(this, Prop::Style, ui::CharCase::Normal) {
  Color.SetSilently(clWindow);
  Width.SetSilently(121);
  Height.SetSilently(21);
}

// The case rule is applied before OnChange, so a handler sees the converted text. With CharCase
// Upper, setting "ab" assigns "AB" and re-enters; the nested call finds nothing left to convert
// and raises the event. CharCase itself reports Prop::Style, so a new rule takes effect the next
// time Text changes.
void CustomEdit::Changed(Prop id) {
  if (id == Prop::Text) {
    // Text set while a case rule is on is changed to that case first.
    if (CharCase() != ui::CharCase::Normal) {
      const std::string t = CharCase() == ui::CharCase::Upper ? kdb::UpperCaseUtf8(Text()) : kdb::LowerCaseUtf8(Text());
      if (t != Text()) {
        Text = t;  // fires once more with the final text
        // The nested call has already raised OnChange and told Control::Changed; going on would
        // report the same edit twice.
        return;
      }
    }
    if (OnChange) OnChange(this);
  }
  Control::Changed(id);
}

// Focus gained by mouse clears the flag, so typing then adds to the end instead of replacing the
// text.
void CustomEdit::FocusGained(bool byKeyboard) {
  allSelected_ = byKeyboard && AutoSelect();
}

// ch is changed in place, and DefaultChar appends the changed character.
bool CustomEdit::Accept(std::string&, char32_t& ch) const {
  if (CharCase() == ui::CharCase::Upper) ch = kdb::UpperCaseChar(ch);
  if (CharCase() == ui::CharCase::Lower) ch = kdb::LowerCaseChar(ch);
  return true;
}

void CustomEdit::DefaultChar(char32_t ch) {
  if (ReadOnly()) return;
  // Works on a copy, so a key refused further down leaves Text and the selection flag as they
  // were. With everything selected the copy starts empty: a full field can still be typed over,
  // and Backspace clears it whole.
  std::string t = allSelected_ ? std::string() : Text();
  if (ch == 8) {
    if (!allSelected_) Utf8PopBack(t);
  } else if (ch < 32) {
    return;  // Enter, Escape and other controls add nothing to a one-line edit
  } else {
    // A key past what the edit holds is refused and said; what was typed
    // stays as it was (a whole text too long, pasted, is refused whole).
    if (const std::size_t limit = TextLimit(); limit > 0 && Utf8Length(t) >= limit) {
      ShowMessage(FullFieldMessage(limit));
      return;
    }
    // A masked edit may already have added literals to t when it refuses the key; they are dropped
    // with the copy.
    if (!Accept(t, ch)) return;
    Utf8Append(t, ch);
  }
  // Cleared before the assignment, so an OnChange handler that calls SelectAll keeps its
  // selection.
  allSelected_ = false;
  Text = t;
}

// The length is passed in because the refused text was never stored in Text and cannot be measured
// here. The text is dropped before the message, so the edit is already reset while the message is
// up.
void CustomEdit::RefuseTooLong(std::size_t length) {
  DropTyped();
  ShowMessage(TooLongMessage(length, TextLimit()));
}

// The limit itself is allowed: with a limit of 10, a text of 10 characters goes in and one of 11
// is refused. A read-only edit also returns false, but without a message.
bool CustomEdit::UserSetText(const std::string& text) {
  if (ReadOnly()) return false;
  if (const std::size_t limit = TextLimit(); limit > 0 && Utf8Length(text) > limit) {
    RefuseTooLong(Utf8Length(text));
    return false;
  }
  allSelected_ = false;
  Text = text;
  return true;
}

Edit::Edit(Component* parent, std::string name, std::string text) : CustomEdit(parent, std::move(name)) {
  Text.SetSilently(std::move(text));
}

MaskEdit::MaskEdit(Component* parent, std::string name, std::string mask)
    : CustomEdit(parent, std::move(name)), EditMask(this, Prop::EditMask, std::move(mask)) {}

namespace {
// One position of a mask: what it accepts, or the literal it stands for.
struct MaskSlot {
  char kind = 0;      // '0','9','#','L','l','A','a','C','c' or 0 for a literal
  char32_t literal = 0;
  int caseRule = 0;   // 1 upper, -1 lower
};

// Turns the mask into one slot per character of the finished text. The case marks take no slot;
// they set the rule for the slots after them, and "<>" ends it. So ">LL<>00" gives four slots: two
// upper-case letters, then two digits with rule 0. Without a ';' the whole string is the mask,
// since substr then gets npos as its length.
std::vector<MaskSlot> ParseMask(const std::string& mask) {
  std::vector<MaskSlot> out;
  const std::u32string m = Utf8Decode(mask.substr(0, mask.find(';')));
  int caseRule = 0;
  for (std::size_t i = 0; i < m.size(); ++i) {
    const char32_t c = m[i];
    if (c == '>') { caseRule = 1; continue; }
    if (c == '<') { caseRule = (i + 1 < m.size() && m[i + 1] == '>') ? (++i, 0) : -1; continue; }
    MaskSlot s;
    s.caseRule = caseRule;
    // The escaped character is consumed here, so it is not read as a kind or a case mark. A
    // backslash at the very end has nothing to escape and becomes a literal itself.
    if (c == '\\' && i + 1 < m.size()) {
      s.literal = m[++i];
    } else if (c < 128 && std::string("09#LlAaCc").find(char(c)) != std::string::npos) {
      // The test for c < 128 comes before the cast to char, so a wide character cannot be cut down
      // to one of the mask letters.
      s.kind = char(c);
    } else {
      s.literal = c;
    }
    out.push_back(s);
  }
  return out;
}

// isalpha is defined only for unsigned char values and EOF, so characters from 128 up go to
// iswalpha. Both depend on the current C locale. L and l share one test, as do A and a.
bool Fits(char kind, char32_t ch) {
  const bool digit = ch >= '0' && ch <= '9';
  const bool letter = ch >= 128 ? std::iswalpha(wint_t(ch)) != 0 : std::isalpha(int(ch)) != 0;
  switch (kind) {
    case '0': return digit;
    case '9': return digit || ch == ' ';
    case '#': return digit || ch == '+' || ch == '-' || ch == ' ';
    case 'L': case 'l': return letter;
    case 'A': case 'a': return letter || digit;
    default: return true;  // 'C', 'c'
  }
}
}  // namespace

// The slot for ch is found by counting the characters of text, which works because the text holds
// its literals too. With mask "00/00" and text "12", typing 3 meets the literal in slot 2, appends
// "/", then fits slot 3 and gives "12/3"; typing "/" gives "12/". Once all slots are filled,
// further characters are refused.
bool MaskEdit::Accept(std::string& text, char32_t& ch) const {
  if (EditMask().empty()) return CustomEdit::Accept(text, ch);
  const auto slots = ParseMask(EditMask());
  std::size_t pos = Utf8Length(text);
  // Literals the user would type over are put in for them.
  while (pos < slots.size() && slots[pos].kind == 0) {
    if (slots[pos].literal == ch) return true;  // typed the literal itself
    Utf8Append(text, slots[pos].literal);
    ++pos;
  }
  if (pos >= slots.size() || !Fits(slots[pos].kind, ch)) return false;
  // CharCase is not looked at here, but CustomEdit::Changed applies it once the text is assigned,
  // so it wins over the mask's case rule.
  if (slots[pos].caseRule > 0) ch = kdb::UpperCaseChar(ch);
  if (slots[pos].caseRule < 0) ch = kdb::LowerCaseChar(ch);
  return true;
}

Memo::Memo(Component* parent, std::string name)
    : Control(parent, std::move(name)), Lines(this, Prop::Lines), ReadOnly(this, Prop::ReadOnly, false),
      MaxLength(this, Prop::MaxLength, 0), WordWrap(this, Prop::Style, true) {
  Color.SetSilently(clWindow);
  Width.SetSilently(185);
  Height.SetSilently(89);
}

void Memo::Changed(Prop id) {
  if (id == Prop::Lines && OnChange) OnChange(this);
  Control::Changed(id);
}

// Edits the last line of a copy and writes the copy back in one assignment, so one key makes one
// change to Lines.
void Memo::DefaultChar(char32_t ch) {
  if (ReadOnly()) return;
  std::vector<std::string> v = Lines();
  // v.back() below needs at least one line.
  if (v.empty()) v.emplace_back();
  if (ch == 13) {
    v.emplace_back();
  } else if (ch == 8) {
    // Backspace on an empty last line removes that line, and typing goes on at the end of the line
    // before. The first line stays even when it is empty.
    if (!v.back().empty()) Utf8PopBack(v.back());
    else if (v.size() > 1) v.pop_back();
  } else if (ch >= 32) {
    if (MaxLength() > 0 && Utf8Length(Lines.Text()) >= std::size_t(MaxLength())) {
      ShowMessage(FullFieldMessage(std::size_t(MaxLength())));
      return;
    }
    Utf8Append(v.back(), ch);
  } else {
    return;
  }
  Lines = v;
}

// --- buttons ---------------------------------------------------------------

Button::Button(Component* parent, std::string name, std::string caption)
    : Control(parent, std::move(name)), ModalResult(this, Prop::ModalResult, mrNone),
      Default(this, Prop::Style, false), Cancel(this, Prop::Style, false) {
  Caption.SetSilently(std::move(caption));
  Width.SetSilently(75);
  Height.SetSilently(25);
}

// The form's ModalResult is set before Control::Click, so a handler run from there finds it set
// and can still change it. A button with mrNone leaves the form's value alone.
void Button::Click() {
  if (ModalResult() != mrNone)
    if (Form* f = OwnerForm()) f->ModalResult = ModalResult();
  Control::Click();
}

void Button::DefaultChar(char32_t ch) {
  if (ch == ' ') Click();
}

BitBtn::BitBtn(Component* parent, std::string name, std::string caption)
    : Button(parent, std::move(name), std::move(caption)), Glyph(this, Prop::Glyph) {}

SpeedButton::SpeedButton(Component* parent, std::string name, std::string caption)
    : Control(parent, std::move(name)), Glyph(this, Prop::Glyph), GroupIndex(this, Prop::GroupIndex, 0),
      Down(this, Prop::Down, false), AllowAllUp(this, Prop::Down, false), Flat(this, Prop::Style, false) {
  Caption.SetSilently(std::move(caption));
  Width.SetSilently(23);
  Height.SetSilently(22);
}

// Raising a neighbour re-enters Changed on that button with Down false, which skips the loop, so
// the calls do not bounce back and forth. Only direct children of the same parent with the same
// GroupIndex are raised. AllowAllUp reports Prop::Down as well, so changing it on a button that is
// down runs the loop again.
void SpeedButton::Changed(Prop id) {
  if (id == Prop::Down && Down() && GroupIndex() > 0 && Parent()) {
    for (Component* c : Parent()->Components())
      if (auto* b = dynamic_cast<SpeedButton*>(c); b && b != this && b->GroupIndex() == GroupIndex())
        b->Down = false;
  }
  if (id == Prop::Down && !Down() && GroupIndex() == 0) Down.SetSilently(false);
  Control::Changed(id);
}

// Down is settled before Click, so a click handler sees the new state. In a group, a click on a
// button already down still ends in Click, even when the button stays down. With GroupIndex 0,
// Down is not touched.
void SpeedButton::UserClick() {
  if (!Showing() || !EnabledChain()) return;
  if (GroupIndex() > 0) {
    if (!Down()) Down = true;
    else if (AllowAllUp()) Down = false;
  }
  Click();
}

CheckBox::CheckBox(Component* parent, std::string name, std::string caption)
    : Control(parent, std::move(name)), Checked(this, Prop::Checked, false) {
  Caption.SetSilently(std::move(caption));
  Width.SetSilently(97);
  Height.SetSilently(17);
}

// Click is raised from here for user and code alike, so UserClick and DefaultChar must not call it
// themselves or the event would fire twice.
void CheckBox::Changed(Prop id) {
  if (id == Prop::Checked) Click();
  Control::Changed(id);
}

void CheckBox::UserClick() {
  if (!Showing() || !EnabledChain()) return;
  // When the focus cannot be taken, the click is given up and Checked stays as it is.
  if (!FocusForClick()) return;
  Checked = !Checked();  // fires OnClick
}

void CheckBox::DefaultChar(char32_t ch) {
  if (ch == ' ') Checked = !Checked();
}

RadioButton::RadioButton(Component* parent, std::string name, std::string caption)
    : Control(parent, std::move(name)), Checked(this, Prop::Checked, false) {
  Caption.SetSilently(std::move(caption));
  Width.SetSilently(113);
  Height.SetSilently(17);
}

// The other buttons are unchecked before Click, so a handler finds this one as the only one
// checked among its siblings. Each of them re-enters Changed with Checked false, which does
// nothing more than tell Control::Changed: a button turned off raises no click.
void RadioButton::Changed(Prop id) {
  if (id == Prop::Checked && Checked()) {
    if (Parent())
      for (Component* c : Parent()->Components())
        if (auto* r = dynamic_cast<RadioButton*>(c); r && r != this) r->Checked = false;
    Click();
  }
  Control::Changed(id);
}

void RadioButton::UserClick() {
  if (!Showing() || !EnabledChain()) return;
  if (!FocusForClick()) return;
  // Checking the button raises Click through Changed. If it is already checked nothing would
  // change, so Click is called directly; either way the user's click raises it once.
  if (!Checked()) Checked = true;
  else Click();
}

RadioGroup::RadioGroup(Component* parent, std::string name, std::string caption)
    : Control(parent, std::move(name)), Items(this, Prop::Items), ItemIndex(this, Prop::ItemIndex, -1),
      Columns(this, Prop::Style, 1) {
  Caption.SetSilently(std::move(caption));
  Width.SetSilently(185);
  Height.SetSilently(105);
}

// An index outside the items becomes -1 and raises no click. If the items shrink from 4 to 2 while
// index 3 is selected, the selection is dropped silently; an index still in range is kept,
// whatever item now stands there.
void RadioGroup::Changed(Prop id) {
  if (id == Prop::ItemIndex) {
    if (ItemIndex() < -1 || ItemIndex() >= Items.Count()) ItemIndex.SetSilently(-1);
    if (ItemIndex() >= 0) Click();
  } else if (id == Prop::Items && ItemIndex() >= Items.Count()) {
    ItemIndex.SetSilently(-1);
  }
  Control::Changed(id);
}

void RadioGroup::UserSelect(int i) {
  if (!Showing() || !EnabledChain() || i < 0 || i >= Items.Count()) return;
  if (!FocusForClick()) return;
  ItemIndex = i;
}

// --- lists -----------------------------------------------------------------

ComboBox::ComboBox(Component* parent, std::string name)
    : Control(parent, std::move(name)), Text(this, Prop::Text), Items(this, Prop::Items),
      ItemIndex(this, Prop::ItemIndex, -1), Style(this, Prop::Style, ComboStyle::DropDown),
      DroppedDown(this, Prop::DroppedDown, false) {
  Color.SetSilently(clWindow);
  Width.SetSilently(145);
  Height.SetSilently(21);
}

// Keeps Text and ItemIndex in step, whichever is set. Each side is updated with SetSilently, since
// a plain assignment would bring the other branch back in. With three items, setting ItemIndex to
// 5 gives -1 and an empty Text.
void ComboBox::Changed(Prop id) {
  if (id == Prop::ItemIndex) {
    if (ItemIndex() < -1 || ItemIndex() >= Items.Count()) ItemIndex.SetSilently(-1);
    const int i = ItemIndex();
    Text.SetSilently(i >= 0 ? Items[i] : std::string());
    PropertyChanged(Prop::Text);  // the view shows it; no change event from code
  } else if (id == Prop::Text) {
    // Text naming an item selects it; any other text selects nothing.
    ItemIndex.SetSilently(Items.IndexOf(Text()));
  } else if (id == Prop::Items) {
    // New items are matched by text, not by position, so the selection follows an item that has
    // moved. A drop-down list may show only one of its items, so a text no longer found is cleared
    // there; the other style keeps it as free text.
    ItemIndex.SetSilently(Items.IndexOf(Text()));
    if (Style() == ComboStyle::DropDownList && ItemIndex() < 0) Text.SetSilently({});
  } else if (id == Prop::DroppedDown) {
    if (DroppedDown() && OnDropDown) OnDropDown(this);
    if (!DroppedDown() && OnCloseUp) OnCloseUp(this);
  }
  Control::Changed(id);
}

// The list is closed before the selection events, so OnCloseUp comes ahead of OnSelect and
// OnChange. By then Text already holds the chosen item, because assigning ItemIndex has updated
// it.
void ComboBox::UserSelect(int i) {
  if (!Showing() || !EnabledChain() || i < 0 || i >= Items.Count()) return;
  if (!FocusForClick()) return;
  ItemIndex = i;
  if (DroppedDown()) DroppedDown = false;
  if (OnSelect) OnSelect(this);
  if (OnChange) OnChange(this);
}

// In the list style the search starts at the top each time, so repeating a letter picks the same
// item again. It compares the first byte without regard to case and leaves out characters from 128
// up; empty items are skipped because they have no first byte.
void ComboBox::DefaultChar(char32_t ch) {
  if (Style() == ComboStyle::DropDownList) {
    // Typing picks the first item starting with that character.
    for (int i = 0; i < Items.Count(); ++i)
      if (!Items[i].empty() && ch < 128 &&
          std::tolower(static_cast<unsigned char>(Items[i][0])) == std::tolower(int(ch))) {
        UserSelect(i);
        return;
      }
    return;
  }
  std::string t = Text();
  if (ch == 8) Utf8PopBack(t);
  else if (ch >= 32) Utf8Append(t, ch);
  else return;
  // Through Changed this also sets ItemIndex: with an item "abc", typing "ab" leaves -1 and the
  // final "c" selects it. OnChange is raised after that, so a handler sees both values matching.
  Text = t;
  if (OnChange) OnChange(this);
}

// A key used here is set to 0, so the caller can tell that it was taken.
void ComboBox::DefaultKeyDown(KeyCode& key, ShiftState shift) {
  if (key == vk::F4 || (key == vk::Down && (shift & ssAlt))) {
    DroppedDown = !DroppedDown();
    key = 0;
  }
}

ListBox::ListBox(Component* parent, std::string name)
    : Control(parent, std::move(name)), Items(this, Prop::Items), ItemIndex(this, Prop::ItemIndex, -1) {
  Color.SetSilently(clWindow);
  Width.SetSilently(121);
  Height.SetSilently(97);
}

// Unlike a radio group, no click is raised here, so an index assigned by code stays quiet. An
// index outside the items becomes -1.
void ListBox::Changed(Prop id) {
  if (id == Prop::ItemIndex && (ItemIndex() < -1 || ItemIndex() >= Items.Count()))
    ItemIndex.SetSilently(-1);
  if (id == Prop::Items && ItemIndex() >= Items.Count()) ItemIndex.SetSilently(-1);
  Control::Changed(id);
}

// Changed does not raise Click for a list box, so it is called here, after the new index is in
// place.
void ListBox::UserSelect(int i) {
  if (!Showing() || !EnabledChain() || i < 0 || i >= Items.Count()) return;
  if (!FocusForClick()) return;
  ItemIndex = i;
  Click();
}

// --- containers --------------------------------------------------------------

Panel::Panel(Component* parent, std::string name, std::string caption)
    : Control(parent, std::move(name)), BevelOuter(this, Prop::Style, Bevel::Raised),
      Alignment(this, Prop::Alignment, ui::Alignment::Center) {
  Caption.SetSilently(std::move(caption));
  Width.SetSilently(185);
  Height.SetSilently(41);
}

GroupBox::GroupBox(Component* parent, std::string name, std::string caption)
    : Control(parent, std::move(name)) {
  Caption.SetSilently(std::move(caption));
  Width.SetSilently(185);
  Height.SetSilently(105);
}

PageControl::PageControl(Component* parent, std::string name)
    : Control(parent, std::move(name)), ActivePage(this, Prop::ActivePage, nullptr) {
  Width.SetSilently(289);
  Height.SetSilently(193);
}

// Built anew on each call from the child components, in their order, so page indexes follow that
// order and count hidden tabs too.
std::vector<TabSheet*> PageControl::Pages() const {
  std::vector<TabSheet*> out;
  for (Component* c : Components())
    if (auto* t = dynamic_cast<TabSheet*>(c)) out.push_back(t);
  return out;
}

int PageControl::ActivePageIndex() const {
  const auto pages = Pages();
  for (std::size_t i = 0; i < pages.size(); ++i)
    if (pages[i] == ActivePage()) return int(i);
  return -1;
}

// An index outside the pages leaves no page active, and ActivePageIndex then returns -1.
void PageControl::SetActivePageIndex(int i) {
  const auto pages = Pages();
  ActivePage = (i >= 0 && i < int(pages.size())) ? pages[std::size_t(i)] : nullptr;
}

// A page of another control, a hidden tab or the page already active is ignored before OnChanging
// is asked. When the handler sets allow to false, ActivePage has not been touched, so there is
// nothing to undo.
void PageControl::UserSelectPage(TabSheet& page) {
  if (!Showing() || !EnabledChain() || page.Owner() != this || !page.TabVisible() ||
      ActivePage() == &page)
    return;
  bool allow = true;
  if (OnChanging) OnChanging(this, allow);
  if (!allow) return;
  ActivePage = &page;
  if (OnChange) OnChange(this);
}

// Runs after ActivePage has its new value, so the focus is dropped from every page but the new
// one. With no active page that means all of them.
void PageControl::Changed(Prop id) {
  if (id == Prop::ActivePage)
    if (Form* f = OwnerForm())
      for (TabSheet* page : Pages())
        if (page != ActivePage()) f->DropFocus(page);
  Control::Changed(id);
}

// The first sheet added becomes the active page; later ones leave it as it is. It is set silently,
// so PageControl::Changed does not run while the sheet is still being constructed.
TabSheet::TabSheet(PageControl* parent, std::string name, std::string caption)
    : Control(parent, std::move(name)), TabVisible(this, Prop::TabVisible, true) {
  Caption.SetSilently(std::move(caption));
  if (parent && !parent->ActivePage()) parent->ActivePage.SetSilently(this);
}

// The sheet must have its PageControl as parent, since Owner() casts Parent() to that type without
// checking it.
int TabSheet::PageIndex() const {
  const auto pages = Owner()->Pages();
  for (std::size_t i = 0; i < pages.size(); ++i)
    if (pages[i] == this) return int(i);
  return -1;
}

// --- pictures --------------------------------------------------------------

Image::Image(Component* parent, std::string name)
    : Control(parent, std::move(name)), Picture(this, Prop::Picture), Stretch(this, Prop::Picture, false),
      Center(this, Prop::Picture, false), Proportional(this, Prop::Picture, false) {
  Width.SetSilently(105);
  Height.SetSilently(105);
}

Shape::Shape(Component* parent, std::string name)
    : Control(parent, std::move(name)), Kind(this, Prop::Shape, ShapeType::Rectangle),
      BrushColor(this, Prop::Shape, clWhite), PenColor(this, Prop::Shape, clBlack),
      PenWidth(this, Prop::Shape, 1) {
  Width.SetSilently(65);
  Height.SetSilently(65);
}

// --- date picker -------------------------------------------------------------

DateTimePicker::DateTimePicker(Component* parent, std::string name)
    : Control(parent, std::move(name)), DateTime(this, Prop::DateTime), MinDate(this, Prop::Range),
      MaxDate(this, Prop::Range), Kind(this, Prop::Style, DateTimeKind::Date),
      DroppedDown(this, Prop::DroppedDown, false), LongDate(this, Prop::Style, false) {
  Color.SetSilently(clWindow);
  Width.SetSilently(186);
  Height.SetSilently(21);
}

// Both bounds are inclusive, and a default-constructed date means that side is open. A refused
// value throws before Control::Changed is reached, so an assignment by code must be ready for
// UiError.
void DateTimePicker::Changed(Prop id) {
  const ui::DateTime none{};
  if (id == Prop::DateTime) {
    // A value outside the range is refused and the old one kept.
    const bool low = MinDate() != none && DateTime() < MinDate();
    const bool high = MaxDate() != none && DateTime() > MaxDate();
    if (low || high) {
      // Restored silently, because a plain assignment would run this check again. valid_ is
      // updated only after a value has passed, so it still holds the previous date here.
      DateTime.SetSilently(valid_);
      throw UiError(std::string(low ? "Date is less than minimum" : "Date exceeds maximum") +
                    " (" + Name() + ")");
    }
    valid_ = DateTime();
  } else if (id == Prop::DroppedDown) {
    if (DroppedDown() && OnDropDown) OnDropDown(this);
    if (!DroppedDown() && OnCloseUp) OnCloseUp(this);
  }
  Control::Changed(id);
}

// The user's choice is moved to the nearest bound first, so it does not run into the exception
// that Changed throws for code. With a maximum of 20 March, picking 25 March gives 20 March; if
// that is already the date, nothing is assigned and OnChange stays quiet.
void DateTimePicker::UserSetDateTime(ui::DateTime t) {
  if (!Showing() || !EnabledChain()) return;
  const ui::DateTime none{};
  if (MinDate() != none && t < MinDate()) t = MinDate();
  if (MaxDate() != none && t > MaxDate()) t = MaxDate();
  if (t == DateTime()) return;
  DateTime = t;
  if (OnChange) OnChange(this);
}

void DateTimePicker::DefaultKeyDown(KeyCode& key, ShiftState shift) {
  if (key == vk::F4 || (key == vk::Down && (shift & ssAlt))) {
    DroppedDown = !DroppedDown();
    key = 0;
  }
}

// --- bars ----------------------------------------------------------------------

StatusPanel::StatusPanel(StatusBar* bar, int width)
    : Text(bar, Prop::Panels), Width(bar, Prop::Panels, width) {}

StatusBar::StatusBar(Component* parent, std::string name)
    : Control(parent, std::move(name)), SimpleText(this, Prop::Panels), SimplePanel(this, Prop::Panels, false) {
  Height.SetSilently(19);
}

// Panels are held by unique_ptr, so the returned reference stays valid when the vector grows. A
// panel's Text and Width are bound to the bar with Prop::Panels, so changing them is reported as a
// change of the bar, just as adding a panel is.
StatusPanel& StatusBar::AddPanel(int width) {
  panels_.push_back(std::make_unique<StatusPanel>(this, width));
  PropertyChanged(Prop::Panels);
  return *panels_.back();
}

ProgressBar::ProgressBar(Component* parent, std::string name)
    : Control(parent, std::move(name)), Min(this, Prop::Range, 0), Max(this, Prop::Range, 100),
      Position(this, Prop::Position, 0), Step(this, Prop::Range, 10) {
  Width.SetSilently(150);
  Height.SetSilently(17);
}

// A change of the range also pulls the position in: at Position 80, setting Max to 50 moves it to
// 50. The correction is a plain assignment and so comes through here again as a change of
// Position.
void ProgressBar::Changed(Prop id) {
  if (id == Prop::Position || id == Prop::Range) {
    if (Position() < Min()) Position = Min();
    else if (Position() > Max()) Position = Max();
  }
  Control::Changed(id);
}

void ProgressBar::StepIt() { StepBy(Step()); }

// Landing exactly on Max stays there; only going past it wraps, carrying the excess over. With
// range 0 to 100, a step of 10 from 95 gives 105 and ends at 5. A negative step below Min, or an
// excess still beyond Max, is held at the bound by Changed.
void ProgressBar::StepBy(int delta) {
  int p = Position() + delta;
  // Stepping past the end starts again from the minimum, as the bar does.
  if (p > Max()) p = Min() + (p - Max());
  Position = p;
}

}  // namespace ui

