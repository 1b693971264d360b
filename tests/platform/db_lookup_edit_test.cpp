// The lookup edit's drop-down list over a real table: it opens on the
// record the typing found, shows a list's length of rows, scrolls as the
// highlight moves past either end, takes a row by Enter or a click, puts
// the table back on Escape; on screen the list is a table under the edit
// that a click picks from.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTableWidget>

#include "platform/qt/qt_bridge.h"
#include "platform/ui/db_lookup_edit.h"
#include "platform/ui/testing.h"
#include "tests/platform/qt_form_fixture.h"

namespace {

class TLookupF : public ui::Form {
 public:
  TLookupF() : ui::Form("TLookupF", "LookupF") {
    SetBounds(100, 100, 360, 260);
    EdCity.SetBounds(8, 8, 160, 21);
    EdCity.SetDataSource(&Source);
    EdCity.SetDataField("City");
    EdCity.LookupField = "City";
    EdCity.DisplayFields = "City;Id";
    EdCity.DropDownCount = 5;
    EdCity.OrderedByLookupField = true;
    EdNote.SetBounds(8, 40, 160, 21);
  }
  kdb::TDataSource Source{nullptr};
  ui::DBLookupEdit EdCity{this, "EdCity"};
  ui::Edit EdNote{this, "EdNote"};
};

class LookupList : public QtFormTest<TLookupF> {
 protected:
  void SetUp() override {
    QtFormTest::SetUp();
    cities = Table("cities");
    cities->FieldDefs().Add("Id", kdb::ftInteger, 0, true);
    cities->FieldDefs().Add("City", kdb::ftString, 20);
    cities->IndexDefs().Add("", "Id", kdb::SetOf(kdb::ixPrimary));
    cities->IndexDefs().Add("ByCity", "City", kdb::SetOf(kdb::ixCaseInsensitive));
    cities->CreateTable();
    cities->Open();
    const char* names[] = {"Avila", "Badajoz", "Burgos", "Cadiz", "Caceres", "Cordoba", "Cuenca", "Girona",
                           "Granada", "Huelva", "Jaen", "Leon", "Lugo", "Madrid", "Malaga", "Murcia"};
    int id = 1;
    for (const char* n : names) {
      cities->Append();
      cities->FieldByName("Id").SetAsInteger(id++);
      cities->FieldByName("City").SetAsString(n);
      cities->Post();
    }
    cities->Close();
    cities->SetIndexName("ByCity");
    cities->Open();
    trips = Table("trips");
    trips->FieldDefs().Add("Num", kdb::ftInteger, 0, true);
    trips->FieldDefs().Add("City", kdb::ftString, 20);
    trips->IndexDefs().Add("", "Num", kdb::SetOf(kdb::ixPrimary));
    trips->CreateTable();
    trips->Open();
    trips->Append();
    trips->FieldByName("Num").SetAsInteger(1);
    trips->Post();
    form = std::make_unique<TLookupF>();
    form->Source.SetDataSet(trips);
    form->EdCity.LookupTable = cities;
  }
  std::string Highlighted() {
    const auto& e = form->EdCity;
    return e.ListIndex() < 0 ? std::string() : e.ListRows()[std::size_t(e.ListIndex())][0];
  }
  std::vector<std::string> Shown() {
    std::vector<std::string> out;
    for (const auto& r : form->EdCity.ListRows()) out.push_back(r[0]);
    return out;
  }
  kdb::TKDBTable* cities = nullptr;
  kdb::TKDBTable* trips = nullptr;
};

TEST_F(LookupList, OpensOnTheRecordFoundMovesScrollsAndTakesARow) {
  form->Show();
  form->EdCity.SetFocus();
  form->Type("gr");
  form->PressKey(ui::vk::F4);
  ASSERT_TRUE(form->EdCity.DroppedDown());
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Granada", "Huelva", "Jaen", "Leon", "Lugo"}));
  EXPECT_EQ(form->EdCity.ListRows()[0], (std::vector<std::string>{"Granada", "9"}));
  EXPECT_EQ(Highlighted(), "Granada");
  // Up past the top scrolls back one row; Down past the bottom forward.
  form->PressKey(ui::vk::Up);
  EXPECT_EQ(Shown().front(), "Girona");
  for (int i = 0; i < 5; ++i) form->PressKey(ui::vk::Down);
  EXPECT_EQ(Highlighted(), "Lugo");
  form->PressKey(ui::vk::Down);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Huelva", "Jaen", "Leon", "Lugo", "Madrid"}));
  EXPECT_EQ(cities->FieldByName("City").AsString(), "Madrid");
  // Near the end the list starts earlier, so it stays full.
  form->PressKey(ui::vk::Next);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Leon", "Lugo", "Madrid", "Malaga", "Murcia"}));
  EXPECT_EQ(Highlighted(), "Murcia");
  // Typing goes on searching in the open list.
  form->Type("a");  // "gra": Granada
  EXPECT_EQ(Highlighted(), "Granada");
  form->PressKey(ui::vk::Return);
  EXPECT_FALSE(form->EdCity.DroppedDown());
  EXPECT_TRUE(form->EdCity.Focused());
  EXPECT_EQ(form->EdCity.Text(), "Granada");
  EXPECT_TRUE(form->EdCity.Matched());
  form->EdNote.SetFocus();
  EXPECT_EQ(trips->FieldByName("City").AsString(), "Granada");
  // Escape closes it and the table goes back; leaving closes it as it stands.
  form->EdCity.SetFocus();
  form->PressKey(ui::vk::Down, ui::ssAlt);
  form->PressKey(ui::vk::Down);
  form->PressKey(ui::vk::Escape);
  EXPECT_FALSE(form->EdCity.DroppedDown());
  EXPECT_EQ(cities->FieldByName("City").AsString(), "Granada");
  form->EdCity.UserDropDown();
  form->PressKey(ui::vk::Down);
  form->PressKey(ui::vk::Tab);
  EXPECT_FALSE(form->EdCity.DroppedDown());
  EXPECT_TRUE(form->EdNote.Focused());
  EXPECT_EQ(cities->FieldByName("City").AsString(), "Huelva");
  EXPECT_EQ(form->EdCity.Text(), "Granada") << "only a row taken is written";
  // Closed, the arrows are the form's again.
  form->EdCity.SetFocus();
  form->PressKey(ui::vk::Down);
  EXPECT_FALSE(form->EdCity.DroppedDown());
}

TEST_F(LookupList, OnScreenTheListLiesUnderTheEditAndAClickPicks) {
  form->Show();
  form->EdCity.SetFocus();
  form->EdCity.UserDropDown();
  QCoreApplication::processEvents();
  auto* edit = qobject_cast<QLineEdit*>(ui::qt::WidgetOf(form->EdCity));
  ASSERT_NE(edit, nullptr);
  auto* list = edit->window()->findChild<QTableWidget*>("droplist");
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->isVisible());
  EXPECT_EQ(list->rowCount(), 5);
  EXPECT_EQ(list->item(0, 0)->text(), "Avila");
  EXPECT_EQ(list->item(0, 1)->text(), "1");
  EXPECT_EQ(list->geometry().top(), edit->mapTo(list->parentWidget(), QPoint(0, edit->height())).y());
  // The picture of the form shows the list over what lies below the edit.
  const std::string open = dir.Path() + "/open.png", closed = dir.Path() + "/closed.png";
  ui::qt::SaveFormImage(*form, open);
  form->PressKey(ui::vk::Escape);
  QCoreApplication::processEvents();
  EXPECT_FALSE(list->isVisible());
  ui::qt::SaveFormImage(*form, closed);
  const QRect area = list->geometry();
  EXPECT_NE(QImage(QString::fromStdString(open)).copy(area), QImage(QString::fromStdString(closed)).copy(area));
  form->EdCity.UserDropDown();
  QCoreApplication::processEvents();
  ASSERT_TRUE(list->isVisible());
  emit list->cellClicked(2, 0);
  QCoreApplication::processEvents();
  EXPECT_FALSE(form->EdCity.DroppedDown());
  EXPECT_FALSE(list->isVisible());
  EXPECT_EQ(form->EdCity.Text(), "Burgos");
  EXPECT_EQ(edit->text(), "Burgos");
}

}  // namespace
