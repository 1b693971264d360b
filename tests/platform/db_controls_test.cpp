// Bound controls over real tables of a temporary data folder: what they
// show as the dataset moves and changes, what typing and picking write
// back, and what they refuse.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/dataset/kdb_table.h"
#include "engine/dataset/kdb_text.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/typed_input.h"
#include "platform/ui/form.h"
#include "platform/ui/testing.h"
#include "tests/engine/dataset/data_module_fixture.h"
#include "tests/support/kdb_test_support.h"

namespace {

using kdb::TKDBTable;

class TBoundF : public ui::Form {
 public:
  TBoundF() : ui::Form("TBoundF", "BoundF") {
    SetBounds(100, 100, 400, 300);
    for (ui::DataAware* c : std::initializer_list<ui::DataAware*>{&EdName, &EdName2, &EdBalance, &ChkVip, &CbKind,
                                                                   &LcCity, &DtSince})
      c->SetDataSource(&Source);
    EdName.SetDataField("Name");
    EdName2.SetDataField("Name");
    EdBalance.SetDataField("Balance");
    ChkVip.SetDataField("Vip");
    ChkVip.ValueChecked = "S;Y";
    ChkVip.ValueUnchecked = "N";
    CbKind.SetDataField("Kind");
    CbKind.Style = ui::ComboStyle::DropDownList;
    CbKind.MapList = true;
    CbKind.Items = {"Particular\tP", "Empresa\tE", "Hotel\tH"};
    LcCity.SetDataField("CityId");
    LcCity.LookupField = "Id";
    LcCity.DisplayFields = "City";
    DtSince.SetDataField("Since");
  }
  kdb::TDataSource Source{nullptr};
  ui::Edit Other{this, "Other"};
  ui::DBEdit EdName{this, "EdName"};
  ui::DBEdit EdName2{this, "EdName2"};
  ui::DBEdit EdBalance{this, "EdBalance"};
  ui::DBCheckBox ChkVip{this, "ChkVip", "VIP"};
  ui::DBComboBox CbKind{this, "CbKind"};
  ui::DBLookupCombo LcCity{this, "LcCity"};
  ui::DBDateTimePicker DtSince{this, "DtSince"};
};

class BoundControls : public kdb::DataModuleTest {
 protected:
  void SetUp() override {
    MakeDataModule(dir.Path());
    cities = Table("cities");
    cities->FieldDefs().Add("Id", kdb::ftInteger, 0, true);
    cities->FieldDefs().Add("City", kdb::ftString, 20);
    cities->IndexDefs().Add("", "Id", kdb::SetOf(kdb::ixPrimary));
    cities->CreateTable();
    cities->Open();
    for (auto [id, name] : {std::pair{1, "Lima"}, {2, "Madrid"}, {3, "Malaga"}}) {
      cities->Append();
      cities->FieldByName("Id").SetAsInteger(id);
      cities->FieldByName("City").SetAsString(name);
      cities->Post();
    }
    clients = Table("clients");
    clients->FieldDefs().Add("Num", kdb::ftInteger, 0, true);
    clients->FieldDefs().Add("Name", kdb::ftString, 10);
    clients->FieldDefs().Add("Balance", kdb::ftCurrency);
    clients->FieldDefs().Add("Vip", kdb::ftString, 1);
    clients->FieldDefs().Add("Kind", kdb::ftString, 1);
    clients->FieldDefs().Add("CityId", kdb::ftInteger);
    clients->FieldDefs().Add("Since", kdb::ftDate);
    clients->IndexDefs().Add("", "Num", kdb::SetOf(kdb::ixPrimary));
    clients->CreateTable();
    clients->Open();
    AddClient(1, "Ana", 1234.5, "S", "E", 2);
    AddClient(2, "Bruno", -3, "N", "H", 1);
    clients->First();
    form = ui::CreateForm<TBoundF>();
    form->Source.SetDataSet(clients);
    form->LcCity.SetLookupTable(cities);
    form->Show();
    form->Other.SetFocus();
  }
  void TearDown() override {
    form.reset();
    for (auto& p : h.Problems()) ADD_FAILURE() << p;
    kdb::DataModuleTest::TearDown();
  }
  TKDBTable* Table(const std::string& name) {
    auto* t = new TKDBTable(module);
    t->SetDatabaseName("vovovovav");
    t->SetTableName(name);
    return t;
  }
  void AddClient(int num, const std::string& name, double balance, const std::string& vip, const std::string& kind,
                 int city) {
    clients->Append();
    clients->FieldByName("Num").SetAsInteger(num);
    clients->FieldByName("Name").SetAsString(name);
    clients->FieldByName("Balance").SetAsFloat(balance);
    clients->FieldByName("Vip").SetAsString(vip);
    clients->FieldByName("Kind").SetAsString(kind);
    clients->FieldByName("CityId").SetAsInteger(city);
    clients->FieldByName("Since").SetAsDateTime(ui::ToFieldDateTime(ui::MakeDateTime(2020, 3, num)));
    clients->Post();
  }
  // What each control shows, in one line.
  std::string Shown() const {
    return form->EdName.Text() + "|" + form->EdName2.Text() + "|" + form->EdBalance.Text() + "|" +
           (form->ChkVip.Checked() ? "x" : "-") + "|" + form->CbKind.Text() + "|" + form->LcCity.Text() + "|" +
           std::to_string(int(std::chrono::floor<std::chrono::days>(form->DtSince.DateTime()).time_since_epoch().count()));
  }
  std::string FieldText(const char* name) const { return clients->FieldByName(name).AsString(); }
  static int Day(int y, int m, int d) {
    return int(std::chrono::floor<std::chrono::days>(ui::MakeDateTime(y, m, d)).time_since_epoch().count());
  }

  kdbtest::TempDir dir;
  ui::ScopedHeadless h;
  TKDBTable* cities = nullptr;
  TKDBTable* clients = nullptr;
  std::unique_ptr<TBoundF> form;
};

TEST_F(BoundControls, ShowTheCurrentRecordAndFollowEveryMove) {
  form->EdBalance.DisplayFormat = "#,##0.00";
  const std::string ana = "Ana|Ana|1,234.50|x|Empresa|Madrid|" + std::to_string(Day(2020, 3, 1));
  const std::string bruno = "Bruno|Bruno|-3.00|-|Hotel|Lima|" + std::to_string(Day(2020, 3, 2));
  EXPECT_EQ(Shown(), ana);
  clients->Next();
  EXPECT_EQ(Shown(), bruno);
  clients->Prior();
  EXPECT_EQ(Shown(), ana);
  // A change made by code shows at once, and a cancel takes it back.
  clients->Edit();
  clients->FieldByName("Name").SetAsString("Anita");
  clients->FieldByName("Kind").SetAsString("P");
  EXPECT_EQ(form->EdName.Text(), "Anita");
  EXPECT_EQ(form->CbKind.Text(), "Particular");
  clients->Cancel();
  EXPECT_EQ(Shown(), ana);
  // An insert shows a blank record; cancelling it shows the old one again.
  clients->Insert();
  EXPECT_EQ(Shown(), "|||-|||0");
  clients->Cancel();
  EXPECT_EQ(Shown(), ana);
  // A change by another table object on the same file shows after a refresh.
  TKDBTable* other = Table("clients");
  other->Open();
  other->Edit();
  other->FieldByName("Name").SetAsString("Otra");
  other->Post();
  clients->Refresh();
  EXPECT_EQ(form->EdName.Text(), "Otra");
  // Closed: nothing shows and nothing is taken.
  clients->Close();
  EXPECT_EQ(Shown(), "|||-|||0");
  form->EdName.SetFocus();
  form->Type("zz");
  form->ChkVip.UserClick();
  form->CbKind.UserSelect(0);
  EXPECT_FALSE(form->LcCity.UserChoose("Lima"));
  EXPECT_EQ(Shown(), "|||-|||0");
  clients->Open();
  EXPECT_EQ(form->EdName.Text(), "Otra");
}

TEST_F(BoundControls, TypedAndPickedValuesReachTheTableOnExitOrPost) {
  form->EdName.SetFocus();
  form->Type("Bea");  // entered by code, not by keyboard: typing appends
  EXPECT_EQ(clients->State(), kdb::dsEdit) << "typing puts the dataset into edit";
  EXPECT_EQ(FieldText("Name"), "Ana") << "not written before the control is left";
  EXPECT_EQ(form->EdName2.Text(), "Ana");
  form->ChkVip.UserClick();  // leaving the edit writes it
  EXPECT_EQ(FieldText("Name"), "AnaBea");
  EXPECT_EQ(form->EdName2.Text(), "AnaBea") << "the other control on the source follows";
  form->CbKind.UserSelect(2);
  EXPECT_TRUE(form->LcCity.UserChoose("malaga"));
  form->DtSince.UserSetDateTime(ui::MakeDateTime(2024, 12, 31));
  form->EdBalance.SetFocus();
  form->EdBalance.SelectAll();
  form->Type("77.25");
  clients->Post();  // the focused control's pending text goes in with the post
  clients->Close();
  clients->Open();
  EXPECT_EQ(FieldText("Name"), "AnaBea");
  EXPECT_EQ(FieldText("Vip"), "N");
  EXPECT_EQ(FieldText("Kind"), "H");
  EXPECT_EQ(clients->FieldByName("CityId").AsInteger(), 3);
  EXPECT_EQ(clients->FieldByName("Balance").AsFloat(), 77.25);
  EXPECT_EQ(ui::FromFieldDateTime(clients->FieldByName("Since").AsDateTime()), ui::MakeDateTime(2024, 12, 31));
  EXPECT_EQ(form->LcCity.Text(), "Malaga");
}

// A pick whose select event writes the field itself and moves the focus
// on (a value the list does not hold, as a time not in a list of times):
// the post keeps what the event wrote; the box never writes over it what
// it shows by then (nothing). The same a second time, and a plain pick
// still reaches the table.
TEST_F(BoundControls, APickWhoseEventWritesTheFieldLeavesItToThePost) {
  form->CbKind.OnSelect = [this](ui::Component*) {
    clients->FieldByName("Kind").SetAsString("Z");
    form->Other.SetFocus();
  };
  for (int pick : {0, 2}) {
    SCOPED_TRACE(pick);
    form->CbKind.UserSelect(pick);
    EXPECT_EQ(form->CbKind.ItemIndex(), -1) << "Z is no item";
    clients->FieldByName("Name").SetAsString("Otra");  // the record changes on
    clients->Post();
    EXPECT_EQ(FieldText("Kind"), "Z");
  }
  form->CbKind.OnSelect = nullptr;
  form->CbKind.UserSelect(1);
  clients->Post();
  EXPECT_EQ(FieldText("Kind"), "E");
}

TEST_F(BoundControls, CancelledEditShowsTheStoredValuesAgain) {
  form->EdName.SetFocus();
  form->Type("X");
  form->ChkVip.UserClick();
  ASSERT_EQ(form->EdName2.Text(), "AnaX");
  ASSERT_FALSE(form->ChkVip.Checked());
  clients->Cancel();
  EXPECT_EQ(form->EdName.Text(), "Ana");
  EXPECT_EQ(form->EdName2.Text(), "Ana");
  EXPECT_TRUE(form->ChkVip.Checked());
  form->Other.SetFocus();
  EXPECT_EQ(clients->State(), kdb::dsBrowse) << "leaving writes nothing after the cancel";
  clients->Close();
  clients->Open();
  EXPECT_EQ(FieldText("Name"), "Ana");
  EXPECT_EQ(FieldText("Vip"), "S");
  // Escape in an edit puts the field's value back before it is written.
  form->EdName.SetFocus();
  form->Type("Q");
  form->PressKey(ui::vk::Escape);
  EXPECT_EQ(form->EdName.Text(), "Ana");
  form->Other.SetFocus();
  EXPECT_EQ(FieldText("Name"), "Ana");
}

TEST_F(BoundControls, FailedPostKeepsTheTypedTextAndReachesTheErrorEvent) {
  std::string seen;
  clients->OnPostError = [&](kdb::TDataSet&, kdb::EDatabaseError& e, kdb::TDataAction& action) {
    seen = e.what();
    action = kdb::daFail;
  };
  clients->Insert();
  clients->FieldByName("Num").SetAsInteger(1);  // the key of Ana: the post fails
  form->EdName.SetFocus();
  form->Type("Nuevo");
  EXPECT_ANY_THROW(clients->Post());
  EXPECT_FALSE(seen.empty()) << "the key violation reaches OnPostError";
  EXPECT_EQ(clients->State(), kdb::dsInsert);
  EXPECT_EQ(form->EdName.Text(), "Nuevo");
  EXPECT_EQ(form->EdName2.Text(), "Nuevo");
  clients->FieldByName("Num").SetAsInteger(9);
  form->Type("X");
  clients->Post();
  EXPECT_EQ(FieldText("Name"), "NuevoX");
  EXPECT_EQ(form->EdName.Text(), "NuevoX");
}

TEST_F(BoundControls, ValueTheFieldRefusesKeepsTheFocusAndTheText) {
  form->EdBalance.SetFocus();
  form->EdBalance.SelectAll();
  form->Type("12x");
  EXPECT_ANY_THROW(form->Other.SetFocus());
  EXPECT_TRUE(form->EdBalance.Focused());
  EXPECT_EQ(form->EdBalance.Text(), "12x");
  form->PressKey(ui::vk::Back);
  form->Other.SetFocus();
  EXPECT_TRUE(form->Other.Focused());
  EXPECT_EQ(clients->FieldByName("Balance").AsFloat(), 12);
}

TEST_F(BoundControls, RefuseInputWithoutARecordOrWhereTheFieldCannotChange) {
  // Read-only field, read-only control, and a source that does not edit by itself.
  clients->FieldByName("Name").SetReadOnly(true);
  form->EdName.SetFocus();
  form->Type("z");
  EXPECT_EQ(form->EdName.Text(), "Ana");
  EXPECT_EQ(clients->State(), kdb::dsBrowse);
  clients->FieldByName("Name").SetReadOnly(false);
  form->EdName.ReadOnly = true;
  form->Type("z");
  EXPECT_EQ(clients->State(), kdb::dsBrowse);
  form->EdName.ReadOnly = false;
  form->Source.SetAutoEdit(false);
  form->ChkVip.UserClick();
  EXPECT_TRUE(form->ChkVip.Checked());
  form->Source.SetAutoEdit(true);
  // The string field's length bounds what can be typed: one character
  // more is refused and said, and what was typed stays (none of it lost).
  form->EdName.SetFocus();
  form->Type("1234567");
  EXPECT_EQ(form->EdName.Text(), "Ana1234567");
  h.dialogs.Answer(ui::mrOk);
  form->Type("8");
  EXPECT_EQ(h.dialogs.Texts().back(), "Este campo admite 10 caracteres: el caracter tecleado no se ha tomado.");
  EXPECT_EQ(form->EdName.Text(), "Ana1234567");
  form->Other.SetFocus();
  EXPECT_EQ(FieldText("Name"), "Ana1234567");
  // An empty table: nothing shows, and typing does not insert.
  clients->Close();
  clients->EmptyTable();
  clients->Open();
  EXPECT_EQ(Shown(), "|||-|||0");
  form->EdName.SetFocus();
  form->Type("abc");
  EXPECT_EQ(form->EdName.Text(), "");
  EXPECT_EQ(clients->State(), kdb::dsBrowse);
}

// Whatever the user types or pastes into a bound edit, the field keeps a
// value it can hold or nothing: a refusal is said in Spanish, never cut.
TEST_F(BoundControls, TypedAndPastedTextThatDoesNotFitIsRefusedAndSaid) {
  ui::DBEdit& city = form->Add<ui::DBEdit>("EdCity");
  city.SetDataSource(&form->Source);
  city.SetDataField("CityId");
  ui::DBEdit& number = form->Add<ui::DBEdit>("EdNum");
  number.SetDataSource(&form->Source);
  number.SetDataField("Num");
  struct Case {
    const char* what;
    ui::DBEdit* edit;
    bool paste;  // the whole text at once (a paste) rather than key by key
    std::string text;
    std::string message;  // "" when taken
    std::string stored;   // the field's text afterwards
  } cases[] = {
      {"fits", &form->EdName, false, "Bea", "", "Bea"},
      {"a paste of 10,000 characters", &form->EdName, true, std::string(10000, 'x'),
       "El texto tiene 10000 caracteres; este campo admite 10. No se ha guardado nada.", "Bea"},
      {"a paste that fits", &form->EdName, true, "Bernardo", "", "Bernardo"},
      {"letters in a number", &city, false, "12a", "'12a' no es un número entero válido.", "2"},
      {"a ten-digit telephone in a 32-bit number", &number, true, "5551234567",
       "5551234567 está fuera de rango: este campo admite de -2147483648 a 2147483647.", "1"},
      {"letters in money", &form->EdBalance, false, "1x", "'1x' no es un número válido.", "1234.5"},
      {"a whole number that fits", &city, false, "3", "", "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.edit->SetFocus();
    c.edit->SelectAll();
    const std::size_t shown = h.dialogs.Shown().size();
    if (!c.message.empty()) h.dialogs.Answer(ui::mrOk);
    if (c.paste) c.edit->UserSetText(c.text);
    else form->Type(c.text);
    // Leaving the edit writes it; a value the field refuses keeps the focus.
    try {
      form->Other.SetFocus();
    } catch (const ui::InputRefused& e) {
      ui::ShowMessage(e.what());  // what the program's exception handler shows
      EXPECT_TRUE(c.edit->Focused());
      form->PressKey(ui::vk::Escape);  // the field's value back
      form->Other.SetFocus();
    }
    const auto texts = h.dialogs.Texts();
    EXPECT_EQ(texts.size() - shown, c.message.empty() ? 0u : 1u);
    if (!c.message.empty() && texts.size() > shown) {
      EXPECT_EQ(texts.back(), c.message);
    }
    if (clients->State() != kdb::dsBrowse) clients->Post();
    EXPECT_EQ(FieldText(c.edit->DataField().c_str()), c.stored);
  }
}

TEST_F(BoundControls, UpperCaseEditsTakeTheCodePagesLetters) {
  form->EdName.CharCase = ui::CharCase::Upper;
  form->EdName.SetFocus();
  form->EdName.SelectAll();
  form->Type("josé ñü");
  EXPECT_EQ(form->EdName.Text(), "JOSÉ ÑÜ");
  form->EdName.UserSetText("ñandú");
  EXPECT_EQ(form->EdName.Text(), "ÑANDÚ");
  form->Other.SetFocus();
  EXPECT_EQ(FieldText("Name"), "ÑANDÚ");
  // A masked edit's upper-case rule, and characters the code page lacks.
  ui::MaskEdit& mask = form->Add<ui::MaskEdit>("MeCode", ">CCC");
  mask.SetFocus();
  form->Type("çœa");
  EXPECT_EQ(mask.Text(), "ÇŒA");
  EXPECT_EQ(kdb::UpperCaseUtf8("straße ωж ÿ"), "STRAßE ωж Ÿ");
  EXPECT_EQ(kdb::LowerCaseUtf8("ÁÉÍÓÚ ÑÜ"), "áéíóú ñü");
}

TEST_F(BoundControls, LookupComboSearchesAsTheUserTypes) {
  form->LcCity.SetFocus();
  form->Type("ma");
  EXPECT_EQ(form->LcCity.Text(), "Madrid");
  form->Type("l");
  EXPECT_EQ(form->LcCity.Text(), "Malaga");
  form->Type("q");  // leads nowhere: refused
  EXPECT_EQ(form->LcCity.Text(), "Malaga");
  EXPECT_EQ(form->LcCity.Value().ToInt64(), 3);
  form->Other.SetFocus();
  EXPECT_EQ(clients->FieldByName("CityId").AsInteger(), 3);
}

TEST_F(BoundControls, FormatsNumbersAndDates) {
  struct Case {
    const char* format;
    double value;
    const char* text;
  } cases[] = {
      {"#,##0.00", 1234567.891, "1,234,567.89"}, {"0.00", -3, "-3.00"},
      {"#.##", 0.5, ".5"},                       {"0.##", 2, "2"},
      {"$ #,##0.00", 1000, "$ 1,000.00"},        {"0;(0);'cero'", -5, "(5)"},
      {"0;(0);'cero'", 0, "cero"},               {"000", 7, "007"},
  };
  clients->Edit();
  kdb::TField& balance = clients->FieldByName("Balance");
  for (const Case& c : cases) {
    balance.SetAsFloat(c.value);
    EXPECT_EQ(ui::FormatFieldText(balance, c.format), c.text) << c.format << " " << c.value;
  }
  kdb::TField& since = clients->FieldByName("Since");
  since.SetAsDateTime(ui::ToFieldDateTime(ui::MakeDateTime(2026, 2, 7)));
  EXPECT_EQ(ui::FormatFieldText(since, "dd/mm/yyyy hh:nn"), "07/02/2026 00:00");
  EXPECT_EQ(ui::FormatFieldText(since, "d-m-yy"), "7-2-26");
  since.Clear();
  EXPECT_EQ(ui::FormatFieldText(since, "dd/mm/yyyy"), "");
  clients->Cancel();
  // Focused and editing, the edit shows the edit format; left, the display format.
  form->EdBalance.DisplayFormat = "#,##0.00";
  form->EdBalance.EditFormat = "0.##";
  EXPECT_EQ(form->EdBalance.Text(), "1,234.50");
  form->EdBalance.SetFocus();
  EXPECT_EQ(form->EdBalance.Text(), "1234.5");
  form->Other.SetFocus();
  EXPECT_EQ(form->EdBalance.Text(), "1,234.50");
}

}  // namespace
