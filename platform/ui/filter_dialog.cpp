/*
 * Builds filter conditions from a chosen field, operator and typed value, and searches a dataset
 * record by record for a text. AskFilter turns the dataset's fields into name-and-kind pairs,
 * hands them to a modal form and returns the text that form left in result_ when it closed with
 * mrOk. The kind decides how FilterCondition checks and writes the value; a rejected value comes
 * back as a UiError, which the form shows while staying open. The locate form keeps a reference to
 * the dataset and moves it through LocateText, so the dataset must outlive the form.
 */
#include "platform/ui/filter_dialog.h"

#include <cctype>
#include <cstdio>

#include "engine/dataset/kdb_dataset.h"
#include "platform/cfg/trim.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/types.h"

namespace ui {

namespace {

// Both the entry shown in the list and the key FilterCondition compares with, so the two cannot
// drift apart.
const char kStartsWith[] = "Empieza con";

// Doubles each quote inside, so the literal ends only at the closing one: O'Brien becomes
// 'O''Brien'.
std::string Quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) {
    if (c == '\'') q += '\'';
    q += c;
  }
  return q + "'";
}

// Takes an optional sign, digits and at most one point, with at least one digit: "-1.5" and ".5"
// pass, while "", "-", "1,5" and "1e3" do not. FilterCondition relies on this because it writes
// the number unquoted.
bool IsNumber(const std::string& s) {
  std::size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
  bool digit = false, point = false;
  for (; i < s.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(s[i]))) digit = true;
    else if (s[i] == '.' && !point) point = true;
    else return false;
  }
  return digit;
}

// "d/m/yyyy" (day first, as the program writes its dates) or "yyyy-m-d" as
// 'yyyy-m-d', the filters' date form; empty when the text is no date.
std::string DateValue(const std::string& s) {
  int a = 0, b = 0, c = 0;
  char s1 = 0, s2 = 0;
  int used = 0;
  // %n must report the whole length, so "5/3/2024x" fails: five items are read, but used is 8 of
  // 9. Comparing s1 with s2 refuses mixed separators such as "5/3-2024".
  if (std::sscanf(s.c_str(), "%d%c%d%c%d%n", &a, &s1, &b, &s2, &c, &used) != 5 || used != int(s.size()) || s1 != s2)
    return {};
  int y = 0, m = 0, d = 0;
  if (s1 == '/') y = c, m = b, d = a;
  else if (s1 == '-') y = a, m = b, d = c;
  else return {};
  // Also stops a day-first date typed with dashes: "5-3-2024" reads as year 5, month 3, day 2024.
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return {};
  return "'" + std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d) + "'";
}

bool FilterSameName(const std::string& a, const std::string& b) {
  // Equal lengths are settled first, so the loop can index b with a's positions.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

std::vector<FilterField> FilterFieldsOf(kdb::TDataSet& data) {
  std::vector<FilterField> fields;
  kdb::TFields& all = data.Fields();
  for (int i = 0; i < all.Count(); ++i) {
    const kdb::TField* f = all[i];
    FilterField ff{f->FieldName(), FilterKind::Text};
    switch (f->DataType()) {
      case kdb::ftSmallint: case kdb::ftInteger: case kdb::ftWord: case kdb::ftFloat: case kdb::ftCurrency:
      case kdb::ftBCD: case kdb::ftAutoInc: case kdb::ftLargeint:
        ff.Kind = FilterKind::Number;
        break;
      case kdb::ftDate: case kdb::ftDateTime:
        ff.Kind = FilterKind::Date;
        break;
      case kdb::ftBlob: case kdb::ftMemo: case kdb::ftGraphic: case kdb::ftFmtMemo: case kdb::ftBytes:
      case kdb::ftVarBytes: case kdb::ftTypedBinary:
        // Goes on to the next field without adding an entry. Types not listed in this switch reach
        // the default and are offered as Text.
        continue;
      default:
        break;
    }
    fields.push_back(std::move(ff));
  }
  return fields;
}

const std::vector<std::string>& FilterOperators() {
  // The order matters: TFilterDlg uses a list position as an index into this vector and takes the
  // last entry as "starts with".
  static const std::vector<std::string> ops = {"=", "<>", ">", ">=", "<", "<=", kStartsWith};
  return ops;
}

std::string FilterCondition(const FilterField& field, const std::string& op, const std::string& value) {
  const auto& ops = FilterOperators();
  bool known = false;
  for (const auto& o : ops) known = known || o == op;
  // An operator can be copied into the condition as it stands, so one outside the list is refused
  // first.
  if (!known) throw UiError("Operador desconocido: " + op);
  const bool startsWith = op == kStartsWith;
  // Spaces at the ends count in a text, but not in a number or date.
  const std::string v = field.Kind == FilterKind::Text ? value : cfg::TrimSpace(value);
  switch (field.Kind) {
    case FilterKind::Text: {
      // Text matches whatever its case: both sides upper-cased. A "%" the
      // user types stands for any run of characters, so "=" and "<>" with
      // one, and "starts with" always, become a LIKE whose other pattern
      // characters are escaped to stand for themselves.
      const bool wild = startsWith || ((op == "=" || op == "<>") && v.find('%') != std::string::npos);
      if (!wild) return "UPPER(" + field.Name + ") " + op + " UPPER(" + Quoted(v) + ")";
      std::string pattern;
      for (char c : v) {
        // The backslash is escaped as well because it is the ESCAPE character. "Starts with" and
        // a_1 on a field Name give UPPER(Name) LIKE UPPER('a\_1%') ESCAPE '\'.
        if (c == '_' || c == '\\') pattern += '\\';
        pattern += c;
      }
      if (startsWith) pattern += '%';
      return "UPPER(" + field.Name + ")" + (op == "<>" ? " NOT LIKE " : " LIKE ") + "UPPER(" + Quoted(pattern) +
             ") ESCAPE '\\'";
    }
    case FilterKind::Number:
      if (!IsNumber(v)) throw UiError("'" + value + "' no es un numero valido para " + field.Name);
      return field.Name + " " + (startsWith ? "=" : op) + " " + v;
    case FilterKind::Date: {
      const std::string literal = DateValue(v);
      if (literal.empty()) throw UiError("'" + value + "' no es una fecha valida para " + field.Name);
      return field.Name + " " + (startsWith ? "=" : op) + " " + literal;
    }
  }
  return {};
}

TFilterDlg::TFilterDlg(std::vector<FilterField> fields, const std::string& defaultField, std::string current)
    : Form("TFilterDlg", "FilterDlg"), fields_(std::move(fields)), current_(std::move(current)) {
  Caption = "Filtro";
  SetBounds(200, 160, 420, 210);
  FieldBox.SetBounds(12, 16, 150, 24);
  FieldBox.Style = ComboStyle::DropDownList;
  OperatorBox.SetBounds(170, 16, 100, 24);
  OperatorBox.Style = ComboStyle::DropDownList;
  ValueBox.SetBounds(278, 16, 130, 24);
  JoinGroup.SetBounds(12, 52, 396, 56);
  JoinGroup.Columns = 3;
  JoinGroup.Items = std::vector<std::string>{"Reemplazar", "y", "o"};
  JoinGroup.ItemIndex = 0;
  // With no current filter there is nothing to join; OkClick then ignores this group too.
  JoinGroup.Enabled = !current_.empty();
  OkButton.SetBounds(230, 130, 84, 28);
  OkButton.Default = true;
  CancelButton.SetBounds(324, 130, 84, 28);
  CancelButton.Cancel = true;
  CancelButton.ModalResult = mrCancel;
  int chosen = 0;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    FieldBox.Items.Add(fields_[i].Name);
    // A default name that matches no field leaves the first one chosen.
    if (FilterSameName(fields_[i].Name, defaultField)) chosen = int(i);
  }
  if (!fields_.empty()) FieldBox.ItemIndex = chosen;
  for (const auto& op : FilterOperators()) OperatorBox.Items.Add(op);
  // Text fields start on "starts with", the browsers' usual search.
  OperatorBox.ItemIndex = !fields_.empty() && fields_[std::size_t(chosen)].Kind == FilterKind::Text
                              ? int(FilterOperators().size()) - 1
                              : 0;
  // Unlike Cancel, this button is given no ModalResult: OkClick sets the form's own, and only once
  // a condition has been made.
  OkButton.OnClick = [this](Component*) { OkClick(); };
  OnShow = [this](Component*) { ValueBox.SetFocus(); };
}

void TFilterDlg::OkClick() {
  const int f = FieldBox.ItemIndex(), o = OperatorBox.ItemIndex();
  // Without a valid choice in both lists there is nothing to index, and the dialog simply stays
  // open.
  if (f < 0 || f >= int(fields_.size()) || o < 0) return;
  std::string condition;
  try {
    condition = FilterCondition(fields_[std::size_t(f)], FilterOperators()[std::size_t(o)], ValueBox.Text());
  } catch (const UiError& e) {
    // ModalResult is left alone here, so the dialog stays open for the value to be corrected.
    ShowMessage(e.what());
    ValueBox.SetFocus();
    return;
  }
  const int join = current_.empty() ? 0 : JoinGroup.ItemIndex();
  // The parentheses keep each side whole: "A = 1 or B = 2" joined by "y" to "C = 3" gives "(A = 1
  // or B = 2) and (C = 3)". Without them "and" would bind to B = 2 first.
  if (join == 1) result_ = "(" + current_ + ") and (" + condition + ")";
  else if (join == 2) result_ = "(" + current_ + ") or (" + condition + ")";
  else result_ = condition;
  // Comes last because the assignment signals the driver at once, and result_ must be complete by
  // then.
  ModalResult = mrOk;
}

std::optional<std::string> AskFilter(kdb::TDataSet& data, const std::string& defaultField,
                                     const std::string& current) {
  TFilterDlg dlg(FilterFieldsOf(data), defaultField, current);
  if (dlg.ShowModal() != mrOk) return std::nullopt;
  return dlg.Result();
}

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Scans forward comparing upper-cased copies and does not wrap round at the end. An empty text
// would match the first record examined, so TLocateDlg::Find turns it away beforehand.
bool LocateText(kdb::TDataSet& data, const std::string& field, const std::string& text, bool fromFirst) {
  if (!data.Active() || data.IsEmpty()) return false;
  const std::string wanted = Upper(text);
  const kdb::TBookmark was = data.GetBookmark();
  bool found = false;
  // Keeps linked controls from following the scan through each record. Both the normal way out and
  // the rethrow call EnableControls to balance it.
  data.DisableControls();
  try {
    if (fromFirst) data.First();
    else data.Next();
    kdb::TField& f = data.FieldByName(field);
    for (; !data.Eof(); data.Next()) {
      if (Upper(f.AsString()).find(wanted) != std::string::npos) {
        found = true;
        break;
      }
    }
    if (!found) data.GotoBookmark(was);
  } catch (...) {
    data.EnableControls();
    throw;
  }
  data.EnableControls();
  return found;
}

TLocateDlg::TLocateDlg(kdb::TDataSet& data, const std::string& defaultField)
    : Form("TLocateDlg", "LocateDlg"), data_(data) {
  Caption = "Buscar";
  SetBounds(220, 180, 380, 150);
  FieldBox.SetBounds(12, 16, 150, 24);
  FieldBox.Style = ComboStyle::DropDownList;
  ValueBox.SetBounds(170, 16, 198, 24);
  FirstButton.SetBounds(96, 100, 84, 28);
  FirstButton.Default = true;
  NextButton.SetBounds(190, 100, 84, 28);
  CloseButton.SetBounds(284, 100, 84, 28);
  CloseButton.Cancel = true;
  CloseButton.ModalResult = mrCancel;
  int chosen = 0;
  for (const FilterField& f : FilterFieldsOf(data)) {
    // The count before Add is the index this name is about to get.
    if (FilterSameName(f.Name, defaultField)) chosen = FieldBox.Items.Count();
    FieldBox.Items.Add(f.Name);
  }
  if (FieldBox.Items.Count() > 0) FieldBox.ItemIndex = chosen;
  // Neither search button is given a ModalResult, so the dialog stays open between searches.
  FirstButton.OnClick = [this](Component*) { Find(true); };
  NextButton.OnClick = [this](Component*) { Find(false); };
  OnShow = [this](Component*) { ValueBox.SetFocus(); };
}

void TLocateDlg::Find(bool fromFirst) {
  if (FieldBox.ItemIndex() < 0 || ValueBox.Text().empty()) return;
  if (!LocateText(data_, FieldBox.Text(), ValueBox.Text(), fromFirst))
    ShowMessage("'" + ValueBox.Text() + "' no se encontro");
  ValueBox.SetFocus();
}

void AskLocate(kdb::TDataSet& data, const std::string& defaultField) {
  TLocateDlg dlg(data, defaultField);
  dlg.ShowModal();
}

}  // namespace ui
