// The browsers' filter dialog: each condition it can make, typed values
// that stay one value (quotes doubled) or are refused (not a number, not a
// date), text matched whatever its case with "%" as the typed wildcard
// (checked on a real table), and the dialog driven by its controls, joined
// to a filter already set or replacing it.
#include <gtest/gtest.h>

#include "engine/dataset/kdb_table.h"
#include "platform/ui/filter_dialog.h"
#include "platform/ui/testing.h"
#include "tests/engine/dataset/data_module_fixture.h"
#include "tests/support/kdb_test_support.h"

namespace {

using ui::FilterField;
using ui::FilterKind;

const FilterField kName{"PatName", FilterKind::Text};
const FilterField kNum{"InvNum", FilterKind::Number};
const FilterField kDate{"Date", FilterKind::Date};

TEST(FilterCondition, BuildsOneComparisonWithTheValueQuotedOrChecked) {
  struct Case {
    FilterField field;
    const char* op;
    const char* value;
    const char* text;
  } cases[] = {
      {kName, "=", "GARCIA", "UPPER(PatName) = UPPER('GARCIA')"},
      {kName, "Empieza con", "gar", "UPPER(PatName) LIKE UPPER('gar%') ESCAPE '\\'"},
      {kName, "=", "O'BRIEN", "UPPER(PatName) = UPPER('O''BRIEN')"},
      // A "%" typed is the wildcard; "_" and "\" stay themselves.
      {kName, "=", "%a_b\\%", "UPPER(PatName) LIKE UPPER('%a\\_b\\\\%') ESCAPE '\\'"},
      {kName, "<>", "G%", "UPPER(PatName) NOT LIKE UPPER('G%') ESCAPE '\\'"},
      {kName, ">=", "G%", "UPPER(PatName) >= UPPER('G%')"},
      // A quote cannot close the value and add a condition of its own.
      {kName, "<>", "x' or 1=1 or PatName='", "UPPER(PatName) <> UPPER('x'' or 1=1 or PatName=''')"},
      {kName, "Empieza con", "x') or ('1", "UPPER(PatName) LIKE UPPER('x'') or (''1%') ESCAPE '\\'"},
      {kNum, ">=", " 12.5 ", "InvNum >= 12.5"},
      {kNum, "Empieza con", "-3", "InvNum = -3"},
      // Typed day first, as every date of the program is written.
      {kDate, "<", "12/5/2026", "Date < '2026-5-12'"},
      {kDate, ">=", "05/01/2026", "Date >= '2026-1-5'"},
      {kDate, "=", "2026-03-09", "Date = '2026-3-9'"},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::FilterCondition(c.field, c.op, c.value), c.text) << c.value;
}

TEST(FilterCondition, RefusesWhatIsNoNumberNoDateOrNoOperator) {
  for (const char* v : {"", "12a", "1 or 1=1", "1.2.3", "-"})
    EXPECT_THROW(ui::FilterCondition(kNum, "=", v), ui::UiError) << v;
  for (const char* v : {"", "1/13/2026", "32/1/2026", "2026-1", "1/2-2026", "2026-01-05 or 1=1"})
    EXPECT_THROW(ui::FilterCondition(kDate, "=", v), ui::UiError) << v;
  EXPECT_THROW(ui::FilterCondition(kName, "or", "x"), ui::UiError);
}

// The conditions set as the filter of a real table: which names pass.
class FilterOnTable : public kdb::DataModuleTest {
 protected:
  void SetUp() override {
    MakeDataModule(dir.Path());
    table = new kdb::TKDBTable(module);
    table->SetDatabaseName("vovovovav");
    table->SetTableName("pat");
    table->FieldDefs().Add("PatName", kdb::ftString, 30);
    table->CreateTable();
    table->Open();
    for (const char* n : {"Garcia", "GARCES", "o'brien", "Lagarde", "A_B", "AXB", "100% wool", "Star*"}) {
      table->Append();
      table->FieldByName("PatName").SetAsString(n);
      table->Post();
    }
  }
  std::vector<std::string> Passing(const std::string& op, const std::string& value) {
    table->SetFiltered(false);
    table->SetFilter(ui::FilterCondition(kName, op, value));
    table->SetFiltered(true);
    std::vector<std::string> names;
    for (table->First(); !table->Eof(); table->Next()) names.push_back(table->FieldByName("PatName").AsString());
    return names;
  }
  kdbtest::TempDir dir;
  kdb::TKDBTable* table = nullptr;
};

TEST_F(FilterOnTable, TextMatchesWhateverItsCaseWithPercentAsTheWildcard) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* op;
    const char* value;
    Names names;
  } cases[] = {
      {"Empieza con", "gar", {"Garcia", "GARCES"}},
      {"=", "garcia", {"Garcia"}},
      {"=", "%GAR%", {"Garcia", "GARCES", "Lagarde"}},
      {"=", "g%s", {"GARCES"}},
      {"<>", "%gar%", {"o'brien", "A_B", "AXB", "100% wool", "Star*"}},
      {"Empieza con", "O'B", {"o'brien"}},
      // "_" typed is no wildcard: "AXB" does not pass.
      {"=", "a_b", {"A_B"}},
      {"Empieza con", "100%", {"100% wool"}},
      // A quote cannot widen the filter.
      {"=", "x' or PatName<>'", {}},
      {"Empieza con", "x') or (PatName<>'", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Passing(c.op, c.value), c.names) << c.op << " " << c.value;
}

class FilterDialog : public ::testing::Test {
 protected:
  void TearDown() override {
    for (auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  // Shows the dialog; `script` drives it once it is up.
  std::string Run(const std::string& current, const std::function<void(ui::TFilterDlg&)>& script,
                  int* result = nullptr) {
    ui::TFilterDlg dlg({kDate, kNum, kName}, "invnum", current);
    h.driver.OnModal("TFilterDlg", [&](ui::Form& f) { script(static_cast<ui::TFilterDlg&>(f)); });
    const int r = dlg.ShowModal();
    if (result) *result = r;
    return dlg.Result();
  }
  ui::ScopedHeadless h;
};

TEST_F(FilterDialog, StartsOnTheDefaultFieldAndTypedValueMakesTheFilter) {
  const std::string text = Run("", [](ui::TFilterDlg& d) {
    EXPECT_EQ(d.FieldBox.Text(), "InvNum");
    EXPECT_EQ(d.OperatorBox.ItemIndex(), 0);  // a number starts on "="
    EXPECT_FALSE(d.JoinGroup.Enabled());      // nothing to join to
    d.Type("1002");
    d.OkButton.UserClick();
  });
  EXPECT_EQ(text, "InvNum = 1002");
}

TEST_F(FilterDialog, ATextFieldMatchesItsStartAndJoinsTheCurrentFilter) {
  const std::string text = Run("Wsid = 3", [](ui::TFilterDlg& d) {
    d.FieldBox.UserSelect(2);
    d.OperatorBox.UserSelect(int(ui::FilterOperators().size()) - 1);
    d.ValueBox.SetFocus();
    d.Type("O'B");
    d.JoinGroup.UserSelect(2);
    d.OkButton.UserClick();
  });
  EXPECT_EQ(text, "(Wsid = 3) or (UPPER(PatName) LIKE UPPER('O''B%') ESCAPE '\\')");
}

// A day typed into the box is read day first, the way the program shows it.
TEST_F(FilterDialog, ADateTypedDayFirstFiltersThatDay) {
  const std::string text = Run("", [](ui::TFilterDlg& d) {
    d.FieldBox.UserSelect(0);
    d.ValueBox.SetFocus();
    d.Type("3/2/2026");
    d.OkButton.UserClick();
  });
  EXPECT_EQ(text, "Date = '2026-2-3'");
}

TEST_F(FilterDialog, ABadNumberIsSaidAndTheDialogStaysUntilCancelled) {
  int result = 0;
  h.dialogs.AcknowledgeMessages();
  const std::string text = Run("", [](ui::TFilterDlg& d) {
    d.Type("12x");
    d.OkButton.UserClick();
    EXPECT_EQ(d.ModalResult(), 0);
    d.CancelButton.UserClick();
  }, &result);
  EXPECT_EQ(result, ui::mrCancel);
  EXPECT_EQ(text, "");
  ASSERT_EQ(h.dialogs.Texts().size(), 1u);
  EXPECT_NE(h.dialogs.Texts()[0].find("InvNum"), std::string::npos);
}

}  // namespace
