/*
 * Binds edits, check boxes, combo boxes, lookup combos and date pickers to one field of a
 * dataset's current record, and turns field values into text. Data comes in through FieldDataLink,
 * whose OnDataChange makes the control's ShowField load the field. User input goes the other way:
 * the control first asks link_.Edit(), changes its own value, then calls SetModified. On leaving
 * the control, or when the dataset asks for pending data, UpdateData runs WriteField if that mark
 * is set. The mark is the state both directions share, so Edit has to come before the change and
 * SetModified after Edit.
 */
#include "platform/ui/db_controls.h"
#include "platform/ui/typed_input.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/ui/form.h"

namespace ui {

namespace {

// Compares byte by byte without regard to case. The casts to unsigned char are needed because
// tolower is undefined for a negative char, which bytes of UTF-8 text can be.
bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Splits at separators outside quotes and leaves the quotes in the pieces, since FormatNumber
// still has to tell literals from digits. There is always at least one piece, even for an empty
// string, so callers may take [0] unchecked. An unclosed quote runs to the end of the text.
std::vector<std::string> SplitOn(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  char quote = 0;
  for (char c : s) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == sep) {
      out.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  out.push_back(cur);
  return out;
}

// Types that FormatFieldText formats with a number pattern through AsFloat; for a type missing
// here a number format has no effect.
bool IsNumeric(kdb::TFieldType t) {
  switch (t) {
    case kdb::ftSmallint: case kdb::ftInteger: case kdb::ftWord: case kdb::ftFloat: case kdb::ftCurrency:
    case kdb::ftBCD: case kdb::ftAutoInc: case kdb::ftLargeint:
      return true;
    default:
      return false;
  }
}

// Formats by up to three sections, "positive;negative;zero"; a missing or empty section falls back
// to the first. With "#,##0.00", 1234.5 becomes "1,234.50"; with "0.##", 1.5 becomes "1.5" and 2
// becomes "2".
std::string FormatNumber(const std::string& format, double v) {
  const auto sections = SplitOn(format, ';');
  std::string sec = sections[0];
  bool sign = v < 0;
  // The negative section brings its own sign as literal text, so the automatic minus is switched
  // off: "0.00;(0.00)" shows -5 as "(5.00)".
  if (v < 0 && sections.size() > 1 && !sections[1].empty()) {
    sec = sections[1];
    sign = false;
  } else if (v == 0 && sections.size() > 2 && !sections[2].empty()) {
    sec = sections[2];
  }
  // Literal text before and after the digits; the digit pattern between.
  std::string prefix, suffix, pattern;
  // Moves only forward. Once literal text has followed the digits, later pattern characters count
  // as plain suffix text, so a section has just one run of digits.
  int where = 0;  // 0 prefix, 1 pattern, 2 suffix
  char quote = 0;
  for (char c : sec) {
    if (quote) {
      if (c == quote) quote = 0;
      else (where == 0 ? prefix : suffix) += c;
      continue;
    }
    if (c == '"' || c == '\'') {
      // A quote ends the digit pattern even when nothing stands between the quotes.
      if (where == 1) where = 2;
      quote = c;
      continue;
    }
    const bool digitPart = c == '0' || c == '#' || c == '.' || c == ',';
    if (digitPart && where < 2) {
      where = 1;
      pattern += c;
    } else {
      if (where == 1) where = 2;
      (where == 0 ? prefix : suffix) += c;
    }
  }
  const auto dot = pattern.find('.');
  const std::string intPat = pattern.substr(0, dot);
  const std::string decPat = dot == std::string::npos ? std::string() : pattern.substr(dot + 1);
  // '0' and '#' both allow a decimal place, but only '0' forces it: the value is rounded to maxDec
  // places and trailing zeros are then dropped down to minDec.
  const int maxDec = int(std::count(decPat.begin(), decPat.end(), '0') + std::count(decPat.begin(), decPat.end(), '#'));
  const int minDec = int(std::count(decPat.begin(), decPat.end(), '0'));
  const int minInt = int(std::count(intPat.begin(), intPat.end(), '0'));
  const bool thousands = intPat.find(',') != std::string::npos;

  char buf[64];
  // The absolute value is printed because the sign is decided separately at the end.
  std::snprintf(buf, sizeof buf, "%.*f", maxDec, std::fabs(v));
  std::string digits = buf;
  std::string ip = digits.substr(0, digits.find('.'));
  std::string dp = maxDec > 0 ? digits.substr(digits.find('.') + 1) : std::string();
  while (int(dp.size()) > minDec && !dp.empty() && dp.back() == '0') dp.pop_back();
  // Without a '0' before the point a lone zero is left out: "#.00" shows 0.5 as ".50". This also
  // lets a zero section of plain words, such as "none", show the words alone.
  if (ip == "0" && minInt == 0) ip.clear();
  while (int(ip.size()) < minInt) ip.insert(ip.begin(), '0');
  if (thousands)
    for (int i = int(ip.size()) - 3; i > 0; i -= 3) ip.insert(size_t(i), ",");
  std::string out = ip;
  if (!dp.empty()) out += "." + dp;
  // No minus for a value that rounds to zero: with two decimals the threshold is 0.005, so -0.004
  // shows "0.00" and not "-0.00". The minus goes before the digits but after any prefix text.
  if (sign && std::fabs(v) >= 0.5 * std::pow(10.0, -maxDec)) out.insert(out.begin(), '-');
  return prefix + out + suffix;
}

// Formats a day number by runs of y, m, d, h, n and s in either case. 'm' is always the month and
// 'n' the minutes. One letter gives the bare number and two or more pad it to two digits, so 8
// o'clock is "8:00:00" under "h:nn:ss" and "08:00" under "hh:nn".
std::string FormatDate(const std::string& format, double days) {
  using namespace std::chrono;
  const auto t = FromFieldDateTime(days);
  // Floor, not truncation, keeps the time of day from going negative for dates before 1970.
  const auto dp = floor<std::chrono::days>(t);
  const year_month_day ymd{dp};
  const hh_mm_ss<milliseconds> hms{t - dp};
  const int y = int(ymd.year()), mo = int(unsigned(ymd.month())), d = int(unsigned(ymd.day()));
  const int h = int(hms.hours().count()), mi = int(hms.minutes().count()), s = int(hms.seconds().count());
  auto two = [](int n) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d", n);
    return std::string(b);
  };
  std::string out;
  for (size_t i = 0; i < format.size();) {
    const char c = char(std::tolower(static_cast<unsigned char>(format[i])));
    size_t run = 1;
    while (i + run < format.size() && std::tolower(static_cast<unsigned char>(format[i + run])) == c) ++run;
    if (format[i] == '"' || format[i] == '\'') {
      // Quoted text is copied without its quotes; if the closing quote is absent, the rest of the
      // format is literal.
      const size_t end = format.find(format[i], i + 1);
      out += format.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
      i = end == std::string::npos ? format.size() : end + 1;
      continue;
    }
    // Stays -1 when the switch has already written its output, as for years and literal
    // characters; zero cannot serve because it is a real hour, minute or second.
    int value = -1;
    switch (c) {
      // Three or more letters give the full year, fewer the last two digits.
      case 'y': out += run >= 3 ? std::to_string(y) : two(y % 100); break;
      case 'm': value = mo; break;
      case 'd': value = d; break;
      case 'h': value = h; break;
      case 'n': value = mi; break;
      case 's': value = s; break;
      default: out.append(format, i, run); break;
    }
    if (value >= 0) out += run >= 2 ? two(value) : std::to_string(value);
    i += run;
  }
  return out;
}

}  // namespace

// Field dates are days since 1899-12-30 with the time as a fraction; 25569 is 1970-01-01 on that
// scale and a day has 86400000 ms. Noon on 1970-01-01 is therefore 25569.5.
double ToFieldDateTime(ui::DateTime t) {
  return 25569.0 + double(t.time_since_epoch().count()) / 86400000.0;
}

ui::DateTime FromFieldDateTime(double days) {
  // Rounded to the nearest millisecond: a time such as 8:00 is a third of a day, which a double
  // holds inexactly, and truncating could give 7:59:59.999.
  return ui::DateTime(std::chrono::milliseconds(std::llround((days - 25569.0) * 86400000.0)));
}

// Null gives empty text whatever the format. A format applies to number and date types only; other
// types keep their own text.
std::string FormatFieldText(const kdb::TField& field, const std::string& format) {
  if (field.IsNull()) return {};
  if (format.empty()) return field.AsString();
  const kdb::TFieldType t = field.DataType();
  if (IsNumeric(t)) return FormatNumber(format, field.AsFloat());
  if (t == kdb::ftDate || t == kdb::ftTime || t == kdb::ftDateTime) return FormatDate(format, field.AsDateTime());
  return field.AsString();
}

// The text used when a control has no format of its own: dates and date-times get fixed day-first
// formats, other types AsString.
std::string ShownFieldText(const kdb::TField& field) {
  switch (field.DataType()) {
    case kdb::ftDate: return FormatFieldText(field, "dd/mm/yyyy");
    case kdb::ftDateTime: return FormatFieldText(field, "dd/mm/yyyy hh:nn");
    default: return FormatFieldText(field, {});
  }
}

// --- the field link ---------------------------------------------------------

void FieldDataLink::SetFieldName(const std::string& name) {
  if (name == fieldName_) return;
  fieldName_ = name;
  UpdateField();
}

// Looks the field up again whenever the name, the active state or the layout changes, so that
// field_ does not keep pointing into an earlier layout. It is null while the link is inactive or
// has no name. A pending change is dropped, and the control reloads.
void FieldDataLink::UpdateField() {
  field_ = Active() && DataSet() != nullptr && !fieldName_.empty() ? DataSet()->FindField(fieldName_) : nullptr;
  modified_ = false;
  if (OnDataChange) OnDataChange();
}

// A calculated field is refused unless it is also a lookup field. An empty dataset is refused as
// having no record to change, except during an insert, when the new record is there to be filled.
bool FieldDataLink::CanModify() const {
  kdb::TDataSet* ds = DataSet();
  if (!Active() || ReadOnly() || field_ == nullptr || ds == nullptr) return false;
  if (field_->ReadOnly() || (field_->Calculated() && !field_->Lookup())) return false;
  if (!ds->CanModify()) return false;
  return ds->State() == kdb::dsInsert || !ds->IsEmpty();
}

bool FieldDataLink::Edit() {
  if (!CanModify()) return false;
  return kdb::TDataLink::Edit();
}

// The mark is cleared before the callback, because DBEdit::ShowField leaves the text alone while
// the link is modified.
void FieldDataLink::Reset() {
  modified_ = false;
  if (OnDataChange) OnDataChange();
}

void FieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange();
}

void FieldDataLink::EditingChanged() {
  if (OnEditingChange) OnEditingChange();
}

void FieldDataLink::LayoutChanged() { UpdateField(); }

void FieldDataLink::RecordChanged(kdb::TField* field) {
  // A null field stands for the whole record; a change to some other field must not discard what
  // is pending here.
  if (field != nullptr && field != field_) return;
  modified_ = false;
  if (OnDataChange) OnDataChange();
}

void FieldDataLink::UpdateData() {
  if (!modified_) return;
  // The callback runs only with a field present, so the WriteField methods use Field() without
  // checking it.
  if (field_ != nullptr && OnUpdateData) OnUpdateData();  // a refused value leaves it modified
  modified_ = false;
}

// Called by the controls' destructors. The callbacks capture the control, so they are removed
// before the source is detached; otherwise a notification caused by detaching could call ShowField
// on a control being destroyed.
void DataAware::Unbind() {
  link_.OnDataChange = nullptr;
  link_.OnUpdateData = nullptr;
  link_.OnEditingChange = nullptr;
  link_.OnActiveChange = nullptr;
  link_.SetDataSource(nullptr);
}

namespace {
// The dataset has a record the control can show.
bool HasRecord(const FieldDataLink& link) {
  // True also guarantees that Field() is not null, which the ShowField methods rely on. A record
  // being inserted counts even when the dataset is otherwise empty.
  kdb::TDataSet* ds = link.DataSet();
  return link.Field() != nullptr && ds != nullptr && (ds->State() == kdb::dsInsert || !ds->IsEmpty());
}
}  // namespace

// --- edit -----------------------------------------------------------------------

DBEdit::DBEdit(Component* parent, std::string name)
    : CustomEdit(parent, std::move(name)), DataAware(this), DisplayFormat(this, Prop::EditMask),
      EditFormat(this, Prop::EditMask) {
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnEditingChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] { WriteField(); };
}

DBEdit::~DBEdit() { Unbind(); }

// Loads the field's text. EditFormat applies only while the edit has the focus and the field can
// be changed: with "#,##0.00" for display and "0.00" for editing, 1234.5 reads "1,234.50" and
// turns into "1234.50" on entry.
void DBEdit::ShowField() {
  if (link_.Modified()) return;  // what the user typed stays until written or reset
  std::string text;
  if (HasRecord(link_)) {
    const bool editing = Focused() && !leaving_ && link_.CanModify();
    const std::string& fmt = editing && !EditFormat().empty() ? EditFormat() : DisplayFormat();
    text = fmt.empty() ? ShownFieldText(*Field()) : FormatFieldText(*Field(), fmt);
  }
  // Tells Changed that this text comes from the field, so that loading it is not marked as a
  // modification.
  loading_ = true;
  Text = text;
  loading_ = false;
}

void DBEdit::Changed(Prop id) {
  // Text assigned by code is marked for writing too, but only if the dataset is already being
  // edited; the assignment does not start an edit.
  if (id == Prop::Text && !loading_ && link_.Editing()) link_.SetModified();
  CustomEdit::Changed(id);
  if (id == Prop::EditMask) ShowField();  // a format changed
}

// An explicit MaxLength wins over the limit taken from the field; without either the result is 0.
std::size_t DBEdit::TextLimit() const {
  if (MaxLength() > 0) return std::size_t(MaxLength());
  const kdb::TField* f = Field();
  return f != nullptr ? FieldTextLimit(*f) : 0;
}

void DBEdit::DropTyped() {
  link_.Reset();
  SelectAll();
}

bool DBEdit::UserSetText(const std::string& text) {
  // Edit comes before the text changes: the change of state can trigger ShowField, which at this
  // point is not held back by the mark and would put the stored text over the new one.
  if (ReadOnly() || !link_.Edit()) return false;
  if (!CustomEdit::UserSetText(text)) return false;
  link_.SetModified();
  return true;
}

void DBEdit::DefaultChar(char32_t ch) {
  // Control characters other than backspace (8) do not alter the text, so they pass on without
  // starting an edit.
  if (ch < 32 && ch != 8) {
    CustomEdit::DefaultChar(ch);
    return;
  }
  if (ReadOnly() || !link_.Edit()) return;  // closed, empty or read-only: the key is refused
  CustomEdit::DefaultChar(ch);
}

void DBEdit::DefaultKeyDown(KeyCode& key, ShiftState shift) {
  // Escape is used up only when there is typed text to take back; otherwise the key is left as it
  // came.
  if (key == vk::Escape && shift == ssNone && link_.Modified()) {
    link_.Reset();
    SelectAll();
    key = 0;
  }
}

void DBEdit::FocusGained(bool byKeyboard) {
  CustomEdit::FocusGained(byKeyboard);
  // Loaded again on entry so that EditFormat can replace DisplayFormat.
  ShowField();
}

void DBEdit::FocusLeaving() {
  link_.UpdateRecord();  // a refused value raises here and the focus stays
  // The edit can still report itself focused here; the flag makes ShowField return to
  // DisplayFormat all the same.
  leaving_ = true;
  ShowField();
  leaving_ = false;
}

void DBEdit::WriteField() {
  StoreTyped(*Field(), Text());  // refused, the typed text stays to be mended
}

// --- check box --------------------------------------------------------------------

DBCheckBox::DBCheckBox(Component* parent, std::string name, std::string caption)
    : CheckBox(parent, std::move(name), std::move(caption)), DataAware(this) {
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] { WriteField(); };
}

DBCheckBox::~DBCheckBox() { Unbind(); }

// A field that is not boolean is checked when its text matches one entry of ValueChecked, ignoring
// case: with "Y;S", both "s" and "Y" check the box. Null, no record and unlisted values show
// unchecked.
void DBCheckBox::ShowField() {
  bool checked = false;
  if (HasRecord(link_) && !Field()->IsNull()) {
    if (Field()->DataType() == kdb::ftBoolean) {
      checked = Field()->AsBoolean();
    } else {
      const std::string v = Field()->AsString();
      for (const std::string& c : SplitOn(ValueChecked, ';')) checked = checked || SameText(c, v);
    }
  }
  loading_ = true;
  Checked = checked;
  loading_ = false;
}

void DBCheckBox::Toggle() {
  // Edit goes first because it can reload the box from the field; the toggle then starts from the
  // current value. If it is refused, the box stays as it was.
  if (!link_.Edit()) return;
  Checked = !Checked();
  link_.SetModified();
}

void DBCheckBox::UserClick() {
  if (!Showing() || !EnabledChain()) return;
  if (!FocusForClick()) return;
  Toggle();
}

void DBCheckBox::DefaultChar(char32_t ch) {
  if (ch == ' ') Toggle();
}

void DBCheckBox::FocusLeaving() { link_.UpdateRecord(); }

void DBCheckBox::WriteField() {
  kdb::TField* f = Field();
  if (f->DataType() == kdb::ftBoolean) {
    f->SetAsBoolean(Checked());
    return;
  }
  // Several values may be read as checked, but only the first of the list is written: "Y;S" stores
  // "Y". An empty first entry stores null.
  const std::string v = SplitOn(Checked() ? ValueChecked : ValueUnchecked, ';')[0];
  if (v.empty()) f->Clear();
  else f->SetAsString(v);
}

// --- combo box --------------------------------------------------------------------

DBComboBox::DBComboBox(Component* parent, std::string name) : ComboBox(parent, std::move(name)), DataAware(this) {
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] { WriteField(); };
}

DBComboBox::~DBComboBox() { Unbind(); }

// With MapList an item holds the shown text, a tab and the stored value: "Open\tO" shows "Open"
// and stores "O". An item without a tab serves as both.
std::string DBComboBox::StoredValue(int i) const {
  const std::string& item = Items[i];
  if (!MapList) return item;
  const auto tab = item.find('\t');
  return tab == std::string::npos ? item : item.substr(tab + 1);
}

// Keeps shownOnly_ parallel to Items, so one ItemIndex is valid in both lists.
void DBComboBox::FillShownItems() {
  shownOnly_.clear();
  for (const std::string& item : Items()) shownOnly_.push_back(item.substr(0, item.find('\t')));
}

// With MapList, index and text are matched on the shown parts here, and Control::Changed is called
// directly instead of ComboBox::Changed. SetSilently keeps these mutual corrections from setting
// each other off.
void DBComboBox::Changed(Prop id) {
  if (!MapList || (id != Prop::ItemIndex && id != Prop::Text && id != Prop::Items)) {
    ComboBox::Changed(id);
    return;
  }
  // The list shows the first part of each item; the text is that part.
  FillShownItems();
  auto indexOfShown = [this](const std::string& t) {
    const auto it = std::find(shownOnly_.begin(), shownOnly_.end(), t);
    return it == shownOnly_.end() ? -1 : int(it - shownOnly_.begin());
  };
  if (id == Prop::ItemIndex) {
    if (ItemIndex() < -1 || ItemIndex() >= Items.Count()) ItemIndex.SetSilently(-1);
    const int i = ItemIndex();
    Text.SetSilently(i >= 0 ? shownOnly_[size_t(i)] : std::string());
    Control::Changed(id);
    PropertyChanged(Prop::Text);
    return;
  }
  // Text or items changed: the index follows the text, by exact match, and is -1 if no shown part
  // equals it. A drop-down list cannot hold free text, so it is emptied when its item has gone.
  ItemIndex.SetSilently(indexOfShown(Text()));
  if (id == Prop::Items && Style() == ComboStyle::DropDownList && ItemIndex() < 0) Text.SetSilently({});
  Control::Changed(id);
}

// Finds the item by stored value, not shown text, ignoring case; the first match wins. A value
// outside the list appears as text only in the DropDown style, while other styles show nothing.
void DBComboBox::ShowField() {
  loading_ = true;
  int found = -1;
  std::string value;
  if (HasRecord(link_)) {
    value = Field()->AsString();
    for (int i = 0; i < Items.Count() && found < 0; ++i)
      if (SameText(StoredValue(i), value)) found = i;
    // A time field reads "08:00"; a list of times offers them as the long
    // time format writes them ("8:00:00"), and names the same time.
    if (found < 0 && Field()->DataType() == kdb::ftTime && !Field()->IsNull()) {
      const std::string longTime = FormatDate("h:nn:ss", Field()->AsDateTime());
      for (int i = 0; i < Items.Count() && found < 0; ++i)
        if (SameText(StoredValue(i), longTime)) found = i;
    }
  }
  ItemIndex = found;
  if (found < 0) {
    Text = Style() == ComboStyle::DropDown ? value : std::string();
    if (found < 0 && ItemIndex() >= 0) ItemIndex = -1;  // a text that names an item is not its value
  }
  loading_ = false;
}

void DBComboBox::UserSelect(int i) {
  if (!Showing() || !EnabledChain() || i < 0 || i >= Items.Count()) return;
  if (!FocusForClick()) return;
  if (!link_.Edit()) return;
  // Marked before the select events run: a handler that writes the field
  // itself, or moves the focus on, has the last word. Marked after, the
  // mark outlived them and the next post wrote what the box shows by then
  // (nothing, for a value not in the list) over the field.
  link_.SetModified();
  ComboBox::UserSelect(i);
}

void DBComboBox::DefaultChar(char32_t ch) {
  if (Style() == ComboStyle::DropDownList) {
    ComboBox::DefaultChar(ch);  // picks through UserSelect
    return;
  }
  if ((ch >= 32 || ch == 8) && !link_.Edit()) return;
  // Taken after Edit, which can reload the text, so the comparison sees only what this key did. A
  // key that changes nothing leaves the field unmarked.
  const std::string before = Text();
  ComboBox::DefaultChar(ch);
  if (Text() != before) link_.SetModified();
}

void DBComboBox::FocusLeaving() { link_.UpdateRecord(); }

// A chosen item takes precedence and stores its mapped value; typed text is stored as it stands
// only when no item is selected, and empty text becomes null.
void DBComboBox::WriteField() {
  kdb::TField* f = Field();
  const int i = ItemIndex();
  if (i >= 0) f->SetAsString(StoredValue(i));
  else if (Text().empty()) f->Clear();
  else f->SetAsString(Text());
}

// --- lookup combo -----------------------------------------------------------------

DBLookupCombo::DBLookupCombo(Component* parent, std::string name)
    : Control(parent, std::move(name)), DataAware(this), Text(this, Prop::Text) {
  Color.SetSilently(clWindow);
  Width.SetSilently(145);
  Height.SetSilently(21);
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] { WriteField(); };
}

DBLookupCombo::~DBLookupCombo() { Unbind(); }

void DBLookupCombo::SetLookupTable(kdb::TDataSet* table) {
  lookupTable_ = table;
  ShowField();
}

// Only the first of the DisplayFields is shown and searched; with none given, the key field itself
// is.
std::string DBLookupCombo::ShownField() const {
  const std::string first = SplitOn(DisplayFields, ';')[0];
  return first.empty() ? LookupField : first;
}

// value_ holds the key that belongs to the field, and Text is only its translation through the
// lookup table. A key with no match there shows empty text but remains in value_.
void DBLookupCombo::ShowField() {
  value_ = HasRecord(link_) ? Field()->Value() : kdb::TKDBVariant::Null();
  std::string shown;
  if (!value_.IsEmptyOrNull() && lookupTable_ != nullptr && lookupTable_->Active()) {
    const kdb::TKDBVariant v = lookupTable_->Lookup(LookupField, value_, ShownField());
    if (!v.IsEmptyOrNull()) shown = v.ToString();
  }
  Text = shown;
}

// The lookup table must already stand on the chosen record, so both callers run Locate first. The
// link is marked before OnChange runs, so the handler already finds the choice pending.
void DBLookupCombo::TakeLookupRecord() {
  value_ = lookupTable_->FieldByName(LookupField).Value();
  Text = lookupTable_->FieldByName(ShownField()).AsString();
  link_.SetModified();
  if (OnChange) OnChange(this);
}

bool DBLookupCombo::UserChoose(const std::string& shown) {
  if (!Showing() || !EnabledChain() || lookupTable_ == nullptr || !lookupTable_->Active()) return false;
  if (!FocusForClick()) return false;
  // Edit precedes the search because it can trigger ShowField, which would replace value_ and Text
  // with the stored ones.
  if (!link_.Edit()) return false;
  if (!lookupTable_->Locate(ShownField(), kdb::TKDBVariant::String(shown), kdb::loCaseInsensitive)) return false;
  TakeLookupRecord();
  if (OnCloseUp) OnCloseUp(this);
  return true;
}

void DBLookupCombo::FocusGained(bool) { search_.clear(); }

void DBLookupCombo::DefaultChar(char32_t ch) {
  if ((ch < 32 && ch != 8) || lookupTable_ == nullptr || !lookupTable_->Active()) return;
  if (!link_.Edit()) return;
  // The key is tried on a copy. After "an", an "x" that matches no "anx..." leaves the search at
  // "an" and the choice untouched. Backspace shortens the search only; it does not select another
  // record.
  std::string s = search_;
  if (ch == 8) {
    Utf8PopBack(s);
    search_ = s;
    return;
  }
  Utf8Append(s, ch);
  // A character that leads nowhere is refused; the search stays as it was.
  if (!lookupTable_->Locate(ShownField(), kdb::TKDBVariant::String(s), kdb::loCaseInsensitive | kdb::loPartialKey))
    return;
  search_ = s;
  TakeLookupRecord();
}

void DBLookupCombo::FocusLeaving() { link_.UpdateRecord(); }

// Stores the key, not the shown text.
void DBLookupCombo::WriteField() {
  if (value_.IsEmptyOrNull()) Field()->Clear();
  else Field()->SetValue(value_);
}

// --- date picker -------------------------------------------------------------------

DBDateTimePicker::DBDateTimePicker(Component* parent, std::string name)
    : DateTimePicker(parent, std::move(name)), DataAware(this) {
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] { WriteField(); };
}

DBDateTimePicker::~DBDateTimePicker() { Unbind(); }

// A null field or a missing record sets the picker to the default DateTime{}, the same value that
// WriteField turns back into null.
void DBDateTimePicker::ShowField() {
  const bool has = HasRecord(link_) && !Field()->IsNull();
  const ui::DateTime t = has ? FromFieldDateTime(Field()->AsDateTime()) : ui::DateTime{};
  try {
    DateTime = t;
  } catch (const UiError&) {
    // A stored value outside the picker's range: the picker keeps its own.
  }
}

void DBDateTimePicker::UserSetDateTime(ui::DateTime t) {
  if (!Showing() || !EnabledChain()) return;
  if (!link_.Edit()) return;
  const ui::DateTime before = DateTime();
  DateTimePicker::UserSetDateTime(t);
  // Marked only if the picker really took a different value; the earlier value is read after Edit,
  // which may have reloaded it.
  if (DateTime() != before) link_.SetModified();
}

void DBDateTimePicker::FocusLeaving() { link_.UpdateRecord(); }

void DBDateTimePicker::WriteField() {
  if (DateTime() == ui::DateTime{}) Field()->Clear();
  else Field()->SetAsDateTime(ToFieldDateTime(DateTime()));
}

}  // namespace ui
