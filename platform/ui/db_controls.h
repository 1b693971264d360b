// Data-aware controls: edits, check boxes, combo boxes, lookup combos and
// date pickers bound to a field of a dataset through a data source.
//
// A bound control shows the field of the current record and follows every
// scroll, edit, insert, cancel, post, refresh and state change of its data
// source. What the user types or picks puts the dataset into edit (through
// the data source's AutoEdit) and is written to the field when the focus
// leaves the control or when the dataset posts. A control whose data source
// has no open dataset, or whose dataset has no record, shows nothing and
// refuses input; so do read-only controls and read-only fields.
//
// A value the field refuses (a text that is no number, say) raises when the
// control is left: the focus stays, with the typed text.
#pragma once

#include <string>
#include <vector>

#include "engine/dataset/kdb_dataset_layer.h"
#include "platform/ui/controls.h"

namespace ui {

// Text of a field's value through a format: numbers with '0' (a digit
// always), '#' (a digit when there is one), ',' (thousands), '.' (decimals),
// optional ";"-sections for negative and zero values, and literal text
// around them (quoted or plain); dates and times with d, dd, m, mm, yy,
// yyyy, h, hh, n, nn, s, ss and literal separators. An empty format gives
// the field's own text.
std::string FormatFieldText(const kdb::TField& field, const std::string& format);

// The text a control shows for a field without a format of its own: a day
// (and a day with its time) day first, "15/12/2026" and "15/12/2026 09:05",
// as the date boxes show and read it; any other value its field's own
// text. What a user types back is read the same way (StoreTyped).
std::string ShownFieldText(const kdb::TField& field);

// The link of a control to one field of a data source.
class FieldDataLink : public kdb::TDataLink {
 public:
  explicit FieldDataLink(Control* control) : control_(control) {}

  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(const std::string& name);
  // The field while the data source's dataset is open (null otherwise, or
  // when the dataset has no field of that name).
  kdb::TField* Field() const { return field_; }
  Control* ControlOf() const { return control_; }

  // The field can take a value from the control now: the link is active
  // and not read-only, the field exists and is not read-only, the dataset
  // can be modified and it has a record (or one is being inserted).
  bool CanModify() const;
  // Puts the dataset into edit when the control may change the field;
  // answers whether it is editing afterwards.
  bool Edit();
  // The control holds a value not yet written to the field.
  bool Modified() const { return modified_; }
  void SetModified() { modified_ = true; }
  // Shows the field's value again, dropping what the control holds.
  void Reset();

  // What the control does on each notification: show the value, write the
  // value, and follow the edit state (read-only look).
  std::function<void()> OnDataChange, OnUpdateData, OnEditingChange, OnActiveChange;

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void LayoutChanged() override;
  void RecordChanged(kdb::TField* field) override;
  void UpdateData() override;

 private:
  void UpdateField();

  Control* control_;                 // the control this link belongs to
  std::string fieldName_;
  kdb::TField* field_ = nullptr;     // owned by the dataset; refreshed on open and layout change
  bool modified_ = false;
};

// What every bound control has: a data source, a field name and a link.
class DataAware {
 public:
  kdb::TDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataSource(kdb::TDataSource* source) { link_.SetDataSource(source); }
  const std::string& DataField() const { return link_.FieldName(); }
  void SetDataField(const std::string& name) { link_.SetFieldName(name); }
  kdb::TField* Field() const { return link_.Field(); }
  FieldDataLink& DataLink() { return link_; }

 protected:
  explicit DataAware(Control* control) : link_(control) {}
  ~DataAware() = default;
  // Called first by the control's destructor: the link tells nothing more.
  void Unbind();
  FieldDataLink link_;
};

// An edit bound to a field. Unfocused it shows the field through
// DisplayFormat; focused and editing, through EditFormat (DisplayFormat when
// empty). MaxLength 0 takes the length of a string field.
class DBEdit : public CustomEdit, public DataAware {
 public:
  DBEdit(Component* parent, std::string name);
  ~DBEdit() override;
  Property<std::string> DisplayFormat;
  Property<std::string> EditFormat;

  void DefaultChar(char32_t ch) override;
  void DefaultKeyDown(KeyCode& key, ShiftState shift) override;  // Escape puts the field's value back
  void FocusGained(bool byKeyboard) override;
  void FocusLeaving() override;
  // A paste or the widget's own editing: the dataset goes into edit first;
  // false (the field shown again) when it cannot or the text is too long.
  bool UserSetText(const std::string& text) override;
  std::size_t TextLimit() const override;

 protected:
  void Changed(Prop id) override;
  void DropTyped() override;

 private:
  void ShowField();
  void WriteField();
  bool loading_ = false;  // Text is being set from the field
  bool leaving_ = false;  // the focus is going: show the display format
};

// A check box bound to a field: checked when the field's text is one of
// ValueChecked's ";"-separated values (without regard to case), or a
// boolean field is true; writes the first value of ValueChecked or
// ValueUnchecked (a boolean field takes true or false).
class DBCheckBox : public CheckBox, public DataAware {
 public:
  DBCheckBox(Component* parent, std::string name, std::string caption = {});
  ~DBCheckBox() override;
  std::string ValueChecked = "True";
  std::string ValueUnchecked = "False";

  void UserClick() override;
  void DefaultChar(char32_t ch) override;
  void FocusLeaving() override;

 private:
  void Toggle();
  void ShowField();
  void WriteField();
  bool loading_ = false;
};

// A combo box bound to a field. With MapList, each item is "shown<TAB>stored":
// the list shows the first part and the field holds the second. Without it
// the field holds the item's text (or, in the drop-down style, what was
// typed).
class DBComboBox : public ComboBox, public DataAware {
 public:
  DBComboBox(Component* parent, std::string name);
  ~DBComboBox() override;
  bool MapList = false;

  void UserSelect(int i) override;
  void DefaultChar(char32_t ch) override;
  void FocusLeaving() override;
  // The stored value of item i (its text without MapList).
  std::string StoredValue(int i) const;

 protected:
  void Changed(Prop id) override;

 private:
  void ShowField();
  void WriteField();
  void FillShownItems();
  std::vector<std::string> shownOnly_;  // what the list shows of each item
  bool loading_ = false;
};

// A combo box bound to a key field, listing the records of a lookup dataset:
// the field holds LookupField of the chosen record, the combo shows its
// first DisplayFields field (";"-separated; LookupField when empty). Typing
// searches the shown field incrementally in the lookup dataset (its first
// record starting with the text typed so far, without regard to case).
class DBLookupCombo : public Control, public DataAware {
 public:
  DBLookupCombo(Component* parent, std::string name);
  ~DBLookupCombo() override;
  Property<std::string> Text;
  kdb::TDataSet* LookupTable() const { return lookupTable_; }
  void SetLookupTable(kdb::TDataSet* table);  // shows the current value through it
  std::string LookupField;
  std::string DisplayFields;
  NotifyEvent OnChange, OnCloseUp;

  bool Focusable() const override { return true; }
  // The user chooses the lookup record whose shown field is `shown`
  // (exactly, without regard to case); false when there is none.
  bool UserChoose(const std::string& shown);
  void DefaultChar(char32_t ch) override;
  void FocusLeaving() override;
  void FocusGained(bool byKeyboard) override;
  // The key value the control holds (Null when none).
  const kdb::TKDBVariant& Value() const { return value_; }

 private:
  std::string ShownField() const;
  void ShowField();
  void WriteField();
  // Takes the lookup table's current record as the choice.
  void TakeLookupRecord();
  kdb::TDataSet* lookupTable_ = nullptr;  // not owned
  kdb::TKDBVariant value_;
  std::string search_;  // typed so far since entering
};

// A date (or date and time) picker bound to a date or date-time field. A
// null field shows the epoch (no date).
class DBDateTimePicker : public DateTimePicker, public DataAware {
 public:
  DBDateTimePicker(Component* parent, std::string name);
  ~DBDateTimePicker() override;

  void UserSetDateTime(ui::DateTime t) override;
  void FocusLeaving() override;

 private:
  void ShowField();
  void WriteField();
};

// Conversions between the toolkit's date-times and a field's (days from
// 1899-12-30, the fraction the time of day).
double ToFieldDateTime(ui::DateTime t);
ui::DateTime FromFieldDateTime(double days);

}  // namespace ui
