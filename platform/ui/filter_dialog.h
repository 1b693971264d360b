// One small filter dialog for the browsers: a field, an operator and a
// value make one condition of the engine's filter language, joined to the
// filter already set by "y" (and) or "o" (or), or replacing it.
//
// The typed value never becomes filter text of its own: a text value goes
// in single quotes with its quotes doubled, a number must be a number and a
// date a date, so what is typed can only ever be compared with the field.
// Text is compared whatever its case, and a "%" typed in it stands for any
// run of characters.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/form.h"

namespace kdb {
class TDataSet;
}

namespace ui {

enum class FilterKind { Text, Number, Date };

struct FilterField {
  std::string Name;
  FilterKind Kind = FilterKind::Text;
};

// The fields of a dataset as the dialog offers them (BLOBs left out).
std::vector<FilterField> FilterFieldsOf(kdb::TDataSet& data);

// The operators offered, in the order of the dialog's list; the last,
// "Empieza con", matches the start of a text (a number or date: equal).
const std::vector<std::string>& FilterOperators();

// One condition: `field op value`. Throws UiError naming the field when
// the value is not a number (Number) or a date "d/m/yyyy" (day first) or "yyyy-m-d"
// (Date).
std::string FilterCondition(const FilterField& field, const std::string& op, const std::string& value);

class TFilterDlg : public Form {
 public:
  TFilterDlg(std::vector<FilterField> fields, const std::string& defaultField, std::string current);

  // The filter the dialog made (after OK).
  std::string Result() const { return result_; }

  ComboBox FieldBox{this, "FieldBox"};
  ComboBox OperatorBox{this, "OperatorBox"};
  Edit ValueBox{this, "ValueBox"};
  RadioGroup JoinGroup{this, "JoinGroup", "Con el filtro actual"};
  Button OkButton{this, "OkButton", "&Filtrar"};
  Button CancelButton{this, "CancelButton", "&Cancelar"};

 private:
  void OkClick();
  std::vector<FilterField> fields_;
  std::string current_, result_;
};

// Shows the dialog modally on `data`'s fields, starting on `defaultField`
// and combining with `current`; the new filter text, or nothing when
// cancelled.
std::optional<std::string> AskFilter(kdb::TDataSet& data, const std::string& defaultField,
                                     const std::string& current);

// The locate dialog: a text typed is looked for anywhere in one field's
// text, whatever its case; "Primero" finds the first record holding it,
// "Siguiente" the next one after the current record. The dataset stands on
// the record found; when none holds it, it stays where it was and the
// dialog says so.
bool LocateText(kdb::TDataSet& data, const std::string& field, const std::string& text, bool fromFirst);

class TLocateDlg : public Form {
 public:
  TLocateDlg(kdb::TDataSet& data, const std::string& defaultField);

  ComboBox FieldBox{this, "FieldBox"};
  Edit ValueBox{this, "ValueBox"};
  Button FirstButton{this, "FirstButton", "&Primero"};
  Button NextButton{this, "NextButton", "&Siguiente"};
  Button CloseButton{this, "CloseButton", "&Cerrar"};

 private:
  void Find(bool fromFirst);
  kdb::TDataSet& data_;
};

// Shows the locate dialog modally on `data`, starting on `defaultField`.
void AskLocate(kdb::TDataSet& data, const std::string& defaultField);

}  // namespace ui
