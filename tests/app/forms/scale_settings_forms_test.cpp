// The scale, stocking-fee and drawer-code settings forms on a real data
// folder, driven through their controls; the drawer code typed as numbers
// is then sent as a kick to a printer on loopback.

#include "app/scale_settings_forms.h"

#include <gtest/gtest.h>

#include "app/raw_printing.h"
#include "platform/devices/spooler.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "platform/ui/typed_input.h"
#include "tests/app/support/fake_system.h"
#include "tests/app/support/shop_data.h"
#include "tests/platform/devices/support/private_cupsd.h"

namespace {

void TypeInto(ui::Form& f, ui::Control& c, const std::string& text) {
  c.SetFocus();
  if (auto* e = dynamic_cast<ui::CustomEdit*>(&c)) e->SelectAll();
  f.Type(text);
}

TEST(BalanceSetForm, DerivedFiguresFollowTheRowAndGuardaSavesIt) {
  ui::ScopedHeadless h;
  apptest::ShopData data;
  data.With("Balance", {{{"Description", "Lavado"}, {"AmntPerWeight1", "2.5"}, {"MinimumAmount", "5"},
                         {"MinimumWeight", "3"}, {"Com", "3"}}});
  auto& bal = data.Table("Balance");
  auto f = ui::CreateForm<app::TBalanceSetF>(bal);
  f->Show();
  EXPECT_EQ(f->LabMinAmountWeight.Caption(), "2.00");
  EXPECT_EQ(f->LabMinWeightAmount.Caption(), "$7.50");
  EXPECT_EQ(bal.State(), kdb::dsEdit);
  // Enter moves on; the new minimum weight is priced at once.
  TypeInto(*f, f->DBEMinWeight, "4\r");
  EXPECT_TRUE(f->DBCBCom.Focused());
  EXPECT_EQ(f->LabMinWeightAmount.Caption(), "$10.00");
  // A first price of 0 leaves both figures as they were.
  TypeInto(*f, f->DBEAmnt1, "0\t");
  EXPECT_EQ(f->LabMinAmountWeight.Caption(), "2.00");
  EXPECT_EQ(f->LabMinWeightAmount.Caption(), "$10.00");
  TypeInto(*f, f->DBEAmnt1, "2\t");
  f->SBGuarda.UserClick();
  bal.Close();
  bal.Open();
  EXPECT_DOUBLE_EQ(bal.FieldByName("MinimumWeight").AsFloat(), 4);
  EXPECT_DOUBLE_EQ(bal.FieldByName("AmntPerWeight1").AsFloat(), 2);
  EXPECT_EQ(bal.FieldByName("Description").AsString(), "Lavado");
  EXPECT_TRUE(h.Problems().empty());
}

// The scale and drawer-code forms work on rows every workstation shares:
// closing saves what was typed and lets the row go (never left in edit,
// holding its lock); a price or port that does not fit is refused with the
// field's reason and never stored.
TEST(SettingsSubForms, ClosingSavesTheTypedRowAndLetsItGo) {
  ui::ScopedHeadless h;
  apptest::ShopData data;
  data.With("Balance", {{{"Description", "Lavado"}, {"AmntPerWeight1", "2.5"}, {"Com", "3"}}});
  data.With("CashDrwCode", {{{"CashdrwName", "Epsn"}, {"Str1", "p"}}});
  auto& bal = data.Table("Balance");
  auto& codes = data.Table("CashDrwCode");
  {
    auto f = ui::CreateForm<app::TBalanceSetF>(bal);
    h.driver.OnModal("TBalanceSetF", [&](ui::Form& form) {
      auto& b = static_cast<app::TBalanceSetF&>(form);
      for (const char* bad : {"-1", "2.555", "abc"}) {
        TypeInto(b, b.DBEAmnt2, bad);
        EXPECT_THROW(b.DBEMinAmount.SetFocus(), ui::InputRefused) << bad;
        EXPECT_TRUE(b.DBEAmnt2.Focused()) << bad;
      }
      TypeInto(b, b.DBEAmnt2, "1.75\t");
      b.Close();
    });
    f->ShowModal();
  }
  EXPECT_EQ(bal.State(), kdb::dsBrowse) << "the row let go at closing";
  bal.Close();
  bal.Open();
  EXPECT_DOUBLE_EQ(bal.FieldByName("AmntPerWeight2").AsFloat(), 1.75);
  auto f = ui::CreateForm<app::TEnterCDrwCodeF>(codes);
  h.driver.OnModal("TEnterCDrwCodeF", [&](ui::Form& form) {
    auto& d = static_cast<app::TEnterCDrwCodeF&>(form);
    TypeInto(d, d.DBECashdrwName, "Star");
    d.Close();
  });
  f->ShowModal();
  EXPECT_EQ(codes.State(), kdb::dsBrowse);
  codes.Close();
  codes.Open();
  EXPECT_EQ(codes.FieldByName("CashdrwName").AsString(), "Star");
  EXPECT_TRUE(h.Problems().empty());
}

// The speed is taken as typed, those of the list the classic table lacks
// too; stop bits a serial line cannot have are refused with the field's
// reason, the second time too, and never stored.
TEST(BalanceSetForm, TheSpeedIsTakenAsTypedAndOnlyStopBitsALineHas) {
  ui::ScopedHeadless h;
  apptest::ShopData data;
  data.With("Balance", {{{"Description", "Lavado"}, {"AmntPerWeight1", "2.5"}, {"Com", "3"}}});
  auto& bal = data.Table("Balance");
  auto f = ui::CreateForm<app::TBalanceSetF>(bal);
  f->Show();
  EXPECT_EQ(f->DBCBBit.Items.Count(), 2);
  for (int i = 0; i < f->DBCBBit.Items.Count(); ++i) EXPECT_NE(f->DBCBBit.Items[i], "0");
  // A combo's text typed over: what it holds rubbed out first.
  auto typeOver = [&](ui::Control& c, const std::string& text) {
    c.SetFocus();
    for (int i = 0; i < 8; ++i) f->PressKey(ui::vk::Back);
    f->Type(text);
  };
  typeOver(f->DBCBBoud, "1299\r");
  for (const char* bad : {"0", "0", "3"}) {
    typeOver(f->DBCBBit, bad);
    EXPECT_THROW(f->DBEDescription.SetFocus(), ui::InputRefused) << bad;
    EXPECT_TRUE(f->DBCBBit.Focused()) << bad;
  }
  typeOver(f->DBCBBit, "2\t");
  EXPECT_EQ(bal.FieldByName("BoudtRate").AsInteger(), 1299);
  typeOver(f->DBCBBoud, "56000\t");
  f->SBGuarda.UserClick();
  bal.Close();
  bal.Open();
  EXPECT_EQ(bal.FieldByName("BoudtRate").AsInteger(), 56000);
  EXPECT_EQ(bal.FieldByName("StopBit").AsInteger(), 2);
  EXPECT_TRUE(h.Problems().empty());
}

TEST(StockingFeeForm, EditsTheReservedPriceLineOrNothing) {
  ui::ScopedHeadless h;
  apptest::ShopData data;
  data.With("PriceL", {{{"Num", "12"}, {"MenuPosition", "35"}, {"Description", "Otro"}, {"Price", "1"}},
                       {{"Num", "12"}, {"MenuPosition", "36"}, {"Description", "Almacen"}, {"Price", "2"},
                        {"BasePrice", "30"}}});
  auto& lines = data.Table("PriceL");
  {
    auto f = ui::CreateForm<app::TStockingFeeF>(lines);
    f->Show();
    EXPECT_EQ(f->DBEDescription.Text(), "Almacen");
    TypeInto(*f, f->DBEPrice, "3.5\r");
    TypeInto(*f, f->DBEBasePrice, "45\r");
    f->SBGuarda.UserClick();
  }
  lines.Close();
  lines.Open();
  ASSERT_TRUE(lines.Locate("Num;MenuPosition", {kdb::TKDBVariant::Integer(12), kdb::TKDBVariant::Integer(36)}, {}));
  EXPECT_DOUBLE_EQ(lines.FieldByName("Price").AsFloat(), 3.5);
  EXPECT_DOUBLE_EQ(lines.FieldByName("BasePrice").AsFloat(), 45);
  ASSERT_TRUE(lines.Locate("Num;MenuPosition", {kdb::TKDBVariant::Integer(12), kdb::TKDBVariant::Integer(35)}, {}));
  EXPECT_DOUBLE_EQ(lines.FieldByName("Price").AsFloat(), 1);
  // Without the line the form proposes it: saved only with an amount, and
  // dropped when the form closes unsaved; other lines stay as they were.
  lines.First();
  lines.Delete();
  lines.First();
  lines.Delete();
  auto& other = data.Open("PriceL");
  apptest::ShopData::Append(other, {{"Num", "1"}, {"MenuPosition", "1"}, {"Description", "Camisa"}, {"Price", "2"}});
  auto feeLine = [&] {
    return other.Locate("Num;MenuPosition", {kdb::TKDBVariant::Integer(12), kdb::TKDBVariant::Integer(36)}, {});
  };
  {
    auto f = ui::CreateForm<app::TStockingFeeF>(other);
    f->Show();
    EXPECT_TRUE(f->DBEPrice.Enabled());
    h.dialogs.Answer(ui::mrOk);
    f->SBGuarda.UserClick();
    EXPECT_EQ(h.dialogs.Texts().back(),
              "Cantidad: falta; escriba una cantidad de 0 a 9999.99, con dos decimales a lo más (12.50).");
  }
  EXPECT_FALSE(feeLine()) << "an unsaved proposal is dropped";
  EXPECT_EQ(other.RecordCount(), 1);
  {
    auto f = ui::CreateForm<app::TStockingFeeF>(other);
    f->Show();
    TypeInto(*f, f->DBEPrice, "1.5\r");
    TypeInto(*f, f->DBEBasePrice, "30\r");
    f->SBGuarda.UserClick();
  }
  ASSERT_TRUE(feeLine());
  EXPECT_DOUBLE_EQ(other.FieldByName("Price").AsFloat(), 1.5);
  EXPECT_DOUBLE_EQ(other.FieldByName("BasePrice").AsFloat(), 30);
  EXPECT_EQ(other.FieldByName("Description").AsString(), "Almacenaje");
  ASSERT_TRUE(other.Locate("Num;MenuPosition", {kdb::TKDBVariant::Integer(1), kdb::TKDBVariant::Integer(1)}, {}));
  EXPECT_EQ(other.FieldByName("Description").AsString(), "Camisa");
  EXPECT_DOUBLE_EQ(other.FieldByName("Price").AsFloat(), 2);
  EXPECT_TRUE(h.Problems().empty());
}

// The fee is an amount and its start a whole number of days, checked as
// every form checks those kinds: a refused value is said and never stored.
// The checks go with the form: the price lines it shares keep their own
// rules (a discount line's negative price) once it is closed.
TEST(StockingFeeForm, RefusesWhatIsNoAmountOrNoNumberOfDays) {
  ui::ScopedHeadless h;
  apptest::ShopData data;
  data.With("PriceL", {{{"Num", "12"}, {"MenuPosition", "36"}, {"Description", "Almacen"}, {"Price", "2"},
                        {"BasePrice", "30"}},
                       {{"Num", "11"}, {"MenuPosition", "1"}, {"Description", "Rebaja"}, {"Price", "1"}}});
  auto& lines = data.Table("PriceL");
  h.dialogs.AcknowledgeMessages();
  {
    auto f = ui::CreateForm<app::TStockingFeeF>(lines);
    f->Show();
    struct Case {
      ui::DBEdit* edit;
      const char* typed;
      const char* said;
    } cases[] = {{&f->DBEPrice, "-2", "Cantidad: \"-2\" no cabe aquí"},
                 {&f->DBEPrice, "2.505", "Cantidad: \"2.505\" no cabe aquí"},
                 {&f->DBEBasePrice, "30.5", "Comenzando despues de x dias: \"30.5\" no cabe aquí"},
                 {&f->DBEBasePrice, "-1", "Comenzando despues de x dias: \"-1\" no cabe aquí"}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.typed);
      const std::size_t before = h.dialogs.Texts().size();
      try {
        TypeInto(*f, *c.edit, std::string(c.typed) + "\r");
      } catch (const std::exception& e) {
        ui::ShowMessage(e.what());  // what the program's exception handler shows
      }
      ASSERT_GT(h.dialogs.Texts().size(), before);
      EXPECT_EQ(h.dialogs.Texts().back().rfind(c.said, 0), 0u) << h.dialogs.Texts().back();
      c.edit->Text = std::string();
    }
    f->DBEPrice.SetFocus();
  }
  if (lines.State() != kdb::dsBrowse) lines.Cancel();
  lines.Close();
  lines.Open();
  ASSERT_TRUE(lines.Locate("Num;MenuPosition", {kdb::TKDBVariant::Integer(12), kdb::TKDBVariant::Integer(36)}, {}));
  EXPECT_EQ(lines.FieldByName("Price").AsString(), "2") << "nothing refused was stored";
  EXPECT_EQ(lines.FieldByName("BasePrice").AsString(), "30");
  {
    auto f = ui::CreateForm<app::TStockingFeeF>(lines);
    f->Show();
  }
  ASSERT_TRUE(lines.Locate("Num;MenuPosition", {kdb::TKDBVariant::Integer(11), kdb::TKDBVariant::Integer(1)}, {}));
  lines.Edit();
  EXPECT_NO_THROW(lines.FieldByName("Price").SetAsFloat(-1)) << "a discount line's price is not the fee's";
  lines.Post();
  EXPECT_TRUE(h.Problems().empty());
}

TEST(DrawerCodeForm, NumbersBecomeTheKickTheDrawerGets) {
  ui::ScopedHeadless h;
  apptest::ShopData data;
  data.With("CashDrwCode", {{{"CashdrwName", "Epsn"}, {"Str1", "p"}, {"Str2", "0"}, {"Str3", ""}, {"Str4", "2"}}});
  auto& codes = data.Table("CashDrwCode");
  auto f = ui::CreateForm<app::TEnterCDrwCodeF>(codes);
  f->Show();
  auto active = [&] {
    std::string s;
    for (auto* e : f->EdActive) s += (s.empty() ? "" : " ") + e->Text();
    return s;
  };
  EXPECT_EQ(active(), "112 48 00 50");
  // A box left empty: the note shows and nothing is saved.
  TypeInto(*f, *f->EdNum[0], "112");
  TypeInto(*f, *f->EdNum[1], "0");
  TypeInto(*f, *f->EdNum[2], "25");
  f->SBSaveNum.UserClick();
  EXPECT_TRUE(f->LabFill.Visible());
  EXPECT_EQ(active(), "112 48 00 50");
  // A number past one byte is refused with a message.
  TypeInto(*f, *f->EdNum[3], "300");
  h.dialogs.Answer(ui::mrOk);
  f->SBSaveNum.UserClick();
  EXPECT_EQ(h.dialogs.Shown().size(), 1u);
  EXPECT_EQ(active(), "112 48 00 50");
  TypeInto(*f, *f->EdNum[3], "250");
  f->SBSaveNum.UserClick();
  EXPECT_FALSE(f->LabFill.Visible());
  EXPECT_EQ(active(), "112 48 25 250");
  EXPECT_TRUE(h.Problems().empty());

  // The saved code is what the drawer receives.
  devtest::PrivateCupsd cupsd;
  devtest::RawPrinterListener drawer;
  ASSERT_TRUE(cupsd.AddRawQueue("Caja", drawer.Port()));
  devices::SetSpooler(std::make_unique<devices::CupsSpooler>(cupsd.Socket()));
  apptest::FakeSystem sys;
  app::PopCashDrawer("Caja", app::DrawerSource{sys, "2", &codes});
  devices::SetSpooler(nullptr);
  auto jobs = drawer.WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0], std::string("\x1b\x70\x30\x19\xfa", 5));
}

TEST(KLVVarForm, IsInert) {
  ui::ScopedHeadless h;
  auto f = ui::CreateForm<app::TKLVVarF>();
  EXPECT_EQ(f->Label1.Caption(), "Temp");
  EXPECT_TRUE(f->Edit1.ReadOnly());
  EXPECT_EQ(f->Edit1.Text(), "");
}

}  // namespace
