// The checks of typed fields, kind by kind: what each takes and what it
// refuses (never mended into something else), the rate a settings box
// shows and stores, the client number's digits by the shop's setting, and
// a guarded field refusing a value written through its bound control.

#include <gtest/gtest.h>

#include "app/field_checks.h"
#include "engine/dataset/kdb_table.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_controls2.h"
#include "platform/ui/form.h"
#include "platform/ui/localizer.h"
#include "platform/ui/testing.h"
#include "platform/ui/typed_input.h"
#include "tests/app/support/shop_data.h"

namespace fieldchecks {

// Refusal answers with an empty string when the text fits and with the reason when it does not, so
// one table covers both outcomes. Empty text fits an integer field, blanks around a number are
// allowed, and a decimal comma is taken (12,5) while a thousands comma is not (1,000.00).
TEST(FieldChecks, EachKindTakesWhatFitsAndRefusesTheRest) {
  ui::ScopedHeadless h;
  struct Case {
    app::FieldCheck check;
    const char* typed;
    bool fits;
  } cases[] = {
      {app::IntegerField("N", 0, 99), "42", true},
      {app::IntegerField("N", 0, 99), " 7 ", true},
      {app::IntegerField("N", 0, 99), "", true},
      {app::IntegerField("N", 0, 99), "100", false},
      {app::IntegerField("N", 0, 99), "-1", false},
      {app::IntegerField("N", 0, 99), "4.5", false},
      {app::IntegerField("N", 0, 99), "55ab", false},
      {app::IntegerField("N", 0, 99), "1e2", false},
      {app::MoneyField("M", 0, 1000), "12.50", true},
      {app::MoneyField("M", 0, 1000), "12,5", true},
      {app::MoneyField("M", 0, 1000), "12.505", false},
      {app::MoneyField("M", 0, 1000), "-5", false},
      {app::MoneyField("M", 0, 1000), "$5", false},
      {app::MoneyField("M", 0, 1000), "1,000.00", false},
      {app::PercentField("P", 0, 100), "100", true},
      {app::PercentField("P", 0, 100), "12.5", true},
      {app::PercentField("P", 0, 100), "250", false},
      {app::PercentField("P", 0, 100), "7%", false},
      {app::MonthField("Mes"), "12", true},
      {app::MonthField("Mes"), "0", false},
      {app::MonthField("Mes"), "99", false},
      {app::DayField("Dia"), "31", true},
      {app::DayField("Dia"), "32", false},
      {app::YesNoField("E"), "S", true},
      {app::YesNoField("E"), "n", true},
      {app::YesNoField("E"), "Y", false},
      {app::YesNoField("E"), "X", false},
      {app::ClientNumberField("C", 7), "5551234", true},
      {app::ClientNumberField("C", 7), "7875551234", false},
      {app::ClientNumberField("C", 10), "7875551234", true},
      {app::ClientNumberField("C", 10), "555-1234", false},
  };
  // The language is still the starting one here, so the loop checks only the start of the reason
  // and leaves the wording to the two full sentences after it.
  for (const Case& c : cases) {
    const std::string why = app::Refusal(c.check, c.typed);
    EXPECT_EQ(why.empty(), c.fits) << c.check.caption << " '" << c.typed << "': " << why;
    // The reason names the field, so the operator knows which box to mend.
    if (!c.fits) EXPECT_EQ(why.rfind(c.check.caption + ": ", 0), 0u) << why;
  }
  EXPECT_EQ(app::Refusal(app::PercentField("% Descuento", 0, 100), "250"),
            "% Descuento: \"250\" no cabe aquí: escriba un porcentaje de 0 a 100 (7 es 7 %).");
  // The same function answers in English right after the switch, so the wording is chosen at the
  // time of the refusal and not when the check is made.
  ui::App().localizer().SwitchToExt("ENU");
  EXPECT_EQ(app::Refusal(app::MonthField("Month"), "99"),
            "Month: \"99\" does not fit here: type the month, a whole number from 1 to 12.");
}

TEST(FieldChecks, ClientNumberDigitsFollowTheShopsSetting) {
  // Settings 7 to 10 are the digit count itself, 99 and 98 stand for 7 and 8, and a value outside
  // these, such as 0 or 42, falls back to 7.
  const std::pair<int, int> cases[] = {{7, 7}, {8, 8}, {9, 9}, {10, 10}, {99, 7}, {98, 8}, {0, 7}, {42, 7}};
  for (const auto& [areaCode, digits] : cases) EXPECT_EQ(app::ClientNumberDigits(areaCode), digits) << areaCode;
}

// The round trip goes through the text the operator sees: 0.115 is shown as 11.5, read back as the
// number 11.5 and stored as 0.115 again.
TEST(FieldChecks, TaxRatesShowAsPercentagesAndStoreAsFractions) {
  const struct {
    double stored;
    const char* shown;
  } cases[] = {{0.07, "7"}, {0.115, "11.5"}, {0, "0"}, {0.005, "0.5"}, {1, "100"}};
  for (const auto& c : cases) {
    EXPECT_EQ(app::TaxRateText(c.stored), c.shown);
    // The comparison allows a few units in the last place, because fractions such as 0.07 have no
    // exact binary form.
    EXPECT_DOUBLE_EQ(app::TaxRateStored(app::NumberTyped(c.shown)), c.stored) << c.shown;
  }
}

// A guarded field refuses a value typed into its bound edit: the focus
// stays with the text, the row keeps its value; a fitting value is taken.
TEST(FieldChecks, AGuardedFieldRefusesThroughItsBoundControl) {
  ui::ScopedHeadless h;
  apptest::ShopData data;
  data.With("Birthday", {{{"Num", "5551234"}, {"Num2", "0"}, {"BMonth", "5"}, {"BDay", "12"}}});
  kdb::TKDBTable& t = data.Open("Birthday");
  kdb::TDataSource source;
  // Both edits share this source, so going from one to the other stays on the same row.
  source.SetDataSet(&t);
  ui::Form f("TFieldChecksF", "FieldChecksF");
  ui::DBEdit month(&f, "EdMonth"), day(&f, "EdDay");
  month.SetDataSource(&source);
  month.SetDataField("BMonth");
  day.SetDataSource(&source);
  day.SetDataField("BDay");
  // The guard is set on the table's field and not on the edit, so the control has to pass the
  // refusal on.
  app::GuardField(t, "BMonth", app::MonthField("Cumpleano mm"));
  f.Show();
  month.UserClick();
  ui::UserReplaceText(month, "99");
  try {
    // Leaving the month box is what writes its text to the field, so the refusal comes out of the
    // click on the other box.
    day.UserClick();
    ADD_FAILURE() << "month 99 taken";
  } catch (const ui::InputRefused& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cumpleano mm: \"99\" no cabe aquí", 0), 0u) << e.what();
  }
  EXPECT_TRUE(month.Focused());
  EXPECT_EQ(month.Text(), "99") << "the typed text stays to be mended";
  EXPECT_EQ(t.FieldByName("BMonth").AsInteger(), 5);
  // The mended text goes the same way as the refused one, which shows that a refusal does not
  // leave the box stuck.
  ui::UserReplaceText(month, "11");
  day.UserClick();
  EXPECT_EQ(t.FieldByName("BMonth").AsInteger(), 11);
  // The accepted 11 belongs to an edit the test never posts, so it is dropped before the table
  // closes.
  t.Cancel();
  t.Close();
}

}  // namespace fieldchecks
