// Answers the next filter dialog the way a person fills it: the field
// chosen by name, the operator from the list, the value typed into its box,
// the join with the filter already set ("Reemplazar", "y", "o") and OK.
#pragma once

#include <string>

#include "platform/ui/filter_dialog.h"
#include "platform/ui/testing.h"

namespace reptest {

inline void FillFilter(ui::HeadlessDriver& driver, const std::string& field, const std::string& op,
                       const std::string& value, int join = 0, std::string* offeredField = nullptr) {
  driver.OnModal("TFilterDlg", [=](ui::Form& f) {
    auto& d = static_cast<ui::TFilterDlg&>(f);
    if (offeredField) *offeredField = d.FieldBox.Text();
    d.FieldBox.UserSelect(d.FieldBox.Items.IndexOf(field));
    const auto& ops = ui::FilterOperators();
    for (std::size_t i = 0; i < ops.size(); ++i)
      if (ops[i] == op) d.OperatorBox.UserSelect(int(i));
    d.ValueBox.SetFocus();
    d.Type(value);
    if (d.JoinGroup.Enabled()) d.JoinGroup.UserSelect(join);
    d.OkButton.UserClick();
  });
}

}  // namespace reptest
