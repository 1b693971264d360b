// The bound controls' widgets on the offscreen platform: each shows its
// field and follows the dataset, what the user does in the widget reaches
// the field through the control, and a refused input shows the field again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QTest>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QToolButton>
#include <filesystem>
#include <set>
#include <unistd.h>

#include "engine/dataset/kdb_table.h"
#include "platform/qt/qt_bridge.h"
#include "platform/ui/db_controls2.h"
#include "platform/ui/testing.h"
#include "tests/engine/dataset/data_module_fixture.h"
#include "tests/support/kdb_test_support.h"

namespace fs = std::filesystem;

namespace {

// Each kind of bound control once, all on one data source, so a single row drives the whole form.
// CbKind and RgKind share the Kind field on purpose: a change made through one has to show in the
// other.
class TAllBoundF : public ui::Form {
 public:
  TAllBoundF() : ui::Form("TAllBoundF", "AllBoundF") {
    SetBounds(100, 100, 520, 330);
    // The controls are bound while Source still has no dataset. The fixture attaches the table
    // once the form exists, so nothing here may read a field.
    for (ui::DataAware* c : std::initializer_list<ui::DataAware*>{&EdName, &EdHour, &EdBalance, &ChkVip, &CbKind,
                                                                   &LcCity, &DtSince, &MemoNote, &RgKind, &ImgPhoto})
      c->SetDataSource(&Source);
    EdName.SetBounds(8, 8, 120, 21);
    EdName.SetDataField("Name");
    EdHour.SetBounds(136, 8, 80, 21);
    EdHour.SetDataField("Hour");
    // The second digit of each half is optional, so both the stored "9:30" and a typed "07:45"
    // fit.
    EdHour.Picture = "#[#]:#[#]";
    EdBalance.SetBounds(224, 8, 80, 21);
    EdBalance.SetDataField("Balance");
    // Two decimals and a thousands separator: 1234.5 shows as 1,234.50 and -3 as -3.00.
    EdBalance.DisplayFormat = "#,##0.00";
    ChkVip.SetBounds(8, 36, 80, 21);
    ChkVip.SetDataField("Vip");
    ChkVip.ValueChecked = "S";
    ChkVip.ValueUnchecked = "N";
    CbKind.SetBounds(96, 36, 120, 21);
    CbKind.SetDataField("Kind");
    CbKind.Style = ui::ComboStyle::DropDownList;
    // Each item is the shown text, a tab, then the stored text: a Kind of "H" shows as Hotel.
    CbKind.MapList = true;
    CbKind.Items = {"Particular\tP", "Empresa\tE", "Hotel\tH"};
    LcCity.SetBounds(224, 36, 120, 21);
    LcCity.SetDataField("CityId");
    // CityId is matched against Id in the lookup table and the City of that row is shown, so 2
    // gives Madrid. The table itself is set by the fixture.
    LcCity.LookupField = "Id";
    LcCity.DisplayFields = "City";
    DtSince.SetBounds(8, 64, 120, 21);
    DtSince.SetDataField("Since");
    MemoNote.SetBounds(136, 64, 208, 60);
    MemoNote.SetDataField("Note");
    RgKind.SetBounds(8, 130, 160, 90);
    RgKind.SetDataField("Kind");
    RgKind.Items = {"Particular", "Empresa", "Hotel"};
    // Paired with Items by position: a Kind of "E" is the second value, so the second button is
    // checked.
    RgKind.Values = {"P", "E", "H"};
    ImgPhoto.SetBounds(360, 8, 100, 100);
    ImgPhoto.SetDataField("Photo");
    Nav.SetBounds(8, 230, 300, 25);
    Nav.SetDataSource(&Source);
  }
  // Declared before the controls, so it is built before them and outlives them when the form is
  // destroyed.
  kdb::TDataSource Source{nullptr};
  ui::DBEdit EdName{this, "EdName"};
  ui::DBMaskEdit EdHour{this, "EdHour"};
  ui::DBNumericEdit EdBalance{this, "EdBalance"};
  ui::DBCheckBox ChkVip{this, "ChkVip", "VIP"};
  ui::DBComboBox CbKind{this, "CbKind"};
  ui::DBLookupCombo LcCity{this, "LcCity"};
  ui::DBDateTimePicker DtSince{this, "DtSince"};
  ui::DBMemo MemoNote{this, "MemoNote"};
  ui::DBRadioGroup RgKind{this, "RgKind", "Tipo"};
  ui::DBImage ImgPhoto{this, "ImgPhoto"};
  ui::DBNavigator Nav{this, "Nav"};
};

// Encodes a one-colour picture in memory. The size is what the tests read back from the image
// widget, so each client gets a different one. The string is built from the byte array's length,
// so zero bytes inside the PNG survive.
std::string PngOf(int w, int h, QColor colour) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(colour);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return bytes.toStdString();
}

// Builds two tables in a temporary folder and shows the form over them through the Qt driver. The
// tests then work on the real widgets and compare them with the dataset behind.
class QtBoundControls : public kdb::DataModuleTest {
 protected:
  void SetUp() override {
    MakeDataModule(dir.Path());
    // The driver that was in place is kept for TearDown to put back. The Qt one has to be set
    // before the form is created and shown, as the tests look for Qt widgets behind its controls.
    headless_ = ui::App().SetDriver(ui::qt::MakeDriver());
    cities = Table("cities");
    cities->FieldDefs().Add("Id", kdb::ftInteger, 0, true);
    cities->FieldDefs().Add("City", kdb::ftString, 20);
    cities->IndexDefs().Add("", "Id", kdb::SetOf(kdb::ixPrimary));
    cities->CreateTable();
    cities->Open();
    // Ids run from 1 but list positions from 0: Malaga is Id 3 and entry 2 of the dropped list.
    for (auto [id, name] : {std::pair{1, "Lima"}, {2, "Madrid"}, {3, "Malaga"}}) {
      cities->Append();
      cities->FieldByName("Id").SetAsInteger(id);
      cities->FieldByName("City").SetAsString(name);
      cities->Post();
    }
    clients = Table("clients");
    clients->FieldDefs().Add("Num", kdb::ftInteger, 0, true);
    clients->FieldDefs().Add("Name", kdb::ftString, 10);
    clients->FieldDefs().Add("Hour", kdb::ftString, 5);
    clients->FieldDefs().Add("Balance", kdb::ftFloat);
    clients->FieldDefs().Add("Vip", kdb::ftString, 1);
    clients->FieldDefs().Add("Kind", kdb::ftString, 1);
    clients->FieldDefs().Add("CityId", kdb::ftInteger);
    clients->FieldDefs().Add("Since", kdb::ftDate);
    clients->FieldDefs().Add("Note", kdb::ftString, 40);
    clients->FieldDefs().Add("Photo", kdb::ftGraphic);
    clients->IndexDefs().Add("", "Num", kdb::SetOf(kdb::ixPrimary));
    clients->CreateTable();
    clients->Open();
    AddClient(1, "Ana", "9:30", 1234.5, "S", "E", 2, "uno\r\ndos", PngOf(16, 8, Qt::red));
    AddClient(2, "Bruno", "", -3, "N", "H", 1, "", PngOf(4, 4, Qt::blue));
    // The appends leave the cursor on Bruno. Going back to the first row makes every test start on
    // Ana.
    clients->First();
    form = ui::CreateForm<TAllBoundF>();
    form->Source.SetDataSet(clients);
    form->LcCity.SetLookupTable(cities);
    form->Show();
  }
  // The order matters: the form goes while its driver and tables still exist, pending Qt events
  // run next, and only then is the earlier driver restored. Each problem the toolkit recorded
  // becomes a test failure.
  void TearDown() override {
    form.reset();
    QCoreApplication::processEvents();
    ui::App().SetDriver(std::move(headless_));
    for (auto& p : h.Problems()) ADD_FAILURE() << p;
    DataModuleTest::TearDown();
  }
  kdb::TKDBTable* Table(const std::string& name) {
    auto* t = new kdb::TKDBTable(module);
    t->SetDatabaseName("vovovovav");
    t->SetTableName(name);
    return t;
  }
  // Posts one complete row. num is also the day of March 2020 put in Since, so it must be a valid
  // day: client 2 gets 02/03/2020. An empty photo leaves the field unset.
  void AddClient(int num, const char* name, const char* hour, double balance, const char* vip, const char* kind,
                 int city, const char* note, const std::string& photo) {
    clients->Append();
    clients->FieldByName("Num").SetAsInteger(num);
    clients->FieldByName("Name").SetAsString(name);
    clients->FieldByName("Hour").SetAsString(hour);
    clients->FieldByName("Balance").SetAsFloat(balance);
    clients->FieldByName("Vip").SetAsString(vip);
    clients->FieldByName("Kind").SetAsString(kind);
    clients->FieldByName("CityId").SetAsInteger(city);
    clients->FieldByName("Since").SetAsDateTime(ui::ToFieldDateTime(ui::MakeDateTime(2020, 3, num)));
    clients->FieldByName("Note").SetAsString(note);
    if (!photo.empty()) clients->FieldByName("Photo").SetAsString(photo);
    clients->Post();
  }
  template <class W>
  W* Widget(ui::Control& c) {
    // Null when the control's widget is not a W. Callers use the result unchecked, so W must match
    // the widget; for the radio group and the navigator they ask for a plain QWidget and search
    // its children.
    return qobject_cast<W*>(ui::qt::WidgetOf(c));
  }
  // What the widgets show, in one line.
  std::string Shown() {
    auto* since = Widget<QDateTimeEdit>(form->DtSince);
    std::string radio = "-";
    const auto buttons = Widget<QWidget>(form->RgKind)->findChildren<QRadioButton*>();
    // The position of the checked button, or "-" when none is checked, as with a closed dataset.
    for (int i = 0; i < int(buttons.size()); ++i)
      if (buttons[i]->isChecked()) radio = std::to_string(i);
    const QPixmap pm = Widget<QLabel>(form->ImgPhoto)->pixmap();
    // Parts in order: name, hour, balance, VIP, kind, city, date, note with line breaks as "/",
    // radio position, picture size.
    return (Widget<QLineEdit>(form->EdName)->text() + "|" + Widget<QLineEdit>(form->EdHour)->text() + "|" +
            Widget<QLineEdit>(form->EdBalance)->text() + "|" +
            (Widget<QCheckBox>(form->ChkVip)->isChecked() ? "x" : "-") + "|" +
            Widget<QComboBox>(form->CbKind)->currentText() + "|" + Widget<QComboBox>(form->LcCity)->currentText() +
            "|" + since->text() + "|" + Widget<QPlainTextEdit>(form->MemoNote)->toPlainText().replace('\n', '/') +
            "|" + QString::fromStdString(radio) + "|" + QString::number(pm.width()) + "x" +
            QString::number(pm.height()))
        .toStdString();
  }
  // Sends the press and its release straight to the widget, and both are handled before it
  // returns. The text goes along with the key code because a hand-made event does not work it out.
  static void Key(QWidget* w, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
  }
  // Finds the button by its object name, "nav" plus the number of the enum value. Null if there is
  // none.
  QToolButton* NavButton(ui::NavigateBtn b) {
    return Widget<QWidget>(form->Nav)->findChild<QToolButton*>(QString("nav%1").arg(int(b)));
  }

  ui::ScopedHeadless h;
  kdbtest::TempDir dir;
  std::unique_ptr<ui::Driver> headless_;
  kdb::TKDBTable* cities = nullptr;
  kdb::TKDBTable* clients = nullptr;
  std::unique_ptr<TAllBoundF> form;
};

TEST_F(QtBoundControls, WidgetsShowTheFieldsAndFollowTheDataset) {
  // Traced from the first row: Kind "E" gives both Empresa and radio 1, CityId 2 gives Madrid, and
  // the 16x8 picture keeps its size.
  const std::string ana = "Ana|9:30|1,234.50|x|Empresa|Madrid|01/03/2020|uno/dos|1|16x8";
  EXPECT_EQ(Shown(), ana);
  ASSERT_NE(NavButton(ui::nbNext), nullptr);
  EXPECT_FALSE(NavButton(ui::nbPrior)->isEnabled());
  EXPECT_TRUE(NavButton(ui::nbNext)->isEnabled());
  EXPECT_FALSE(NavButton(ui::nbPost)->isEnabled());
  EXPECT_TRUE(NavButton(ui::nbPriorPage)->isHidden()) << "not among the visible buttons";
  NavButton(ui::nbNext)->click();
  EXPECT_EQ(Shown(), "Bruno||-3.00|-|Hotel|Lima|02/03/2020||2|4x4");
  EXPECT_TRUE(NavButton(ui::nbPrior)->isEnabled());
  NavButton(ui::nbLast)->click();
  EXPECT_FALSE(NavButton(ui::nbNext)->isEnabled()) << "at the end";
  NavButton(ui::nbFirst)->click();
  EXPECT_EQ(Shown(), ana);
  // Closing empties the widgets but leaves them bound, so opening again fills them with no further
  // set-up.
  clients->Close();
  EXPECT_EQ(Shown(), "|||-||| ||-|0x0") << "closed: nothing shows (the blank date is a space)";
  EXPECT_FALSE(NavButton(ui::nbFirst)->isEnabled());
  clients->Open();
  EXPECT_EQ(Shown(), ana);

  // A picture of the form: not blank.
  const fs::path pics = fs::temp_directory_path() / ("qt_dbctl_png_" + std::to_string(getpid()));
  fs::create_directories(pics);
  const std::string path = (pics / "bound.png").string();
  ui::qt::SaveFormImage(*form, path);
  QImage img(QString::fromStdString(path));
  ASSERT_FALSE(img.isNull());
  // Samples every second pixel each way. A form painted in one flat colour would give a single
  // entry.
  std::set<QRgb> colours;
  for (int y = 0; y < img.height(); y += 2)
    for (int x = 0; x < img.width(); x += 2) colours.insert(img.pixel(x, y));
  EXPECT_GT(colours.size(), 10u) << "not a blank picture";
  fs::remove_all(pics);
}

TEST_F(QtBoundControls, WhatTheUserDoesInTheWidgetsReachesTheFields) {
  // Keys typed in an edit go through the control (its mask, the dataset's edit).
  form->EdHour.SetFocus();
  // With the old "9:30" selected, the first digit replaces it. The mask then puts in the colon, so
  // four keys give five characters.
  form->EdHour.SelectAll();
  for (char ch : std::string("0745")) Key(Widget<QLineEdit>(form->EdHour), Qt::Key_0 + (ch - '0'), QString(ch));
  EXPECT_EQ(Widget<QLineEdit>(form->EdHour)->text(), "07:45");
  EXPECT_EQ(clients->State(), kdb::dsEdit);
  // A paste into the name edit.
  Widget<QLineEdit>(form->EdName)->setText("Anita");
  // setText does not emit textEdited, which Qt keeps for edits by the user, so the signal is
  // raised by hand. The combo's activated below is raised for the same reason.
  emit Widget<QLineEdit>(form->EdName)->textEdited("Anita");
  Widget<QCheckBox>(form->ChkVip)->click();
  emit Widget<QComboBox>(form->CbKind)->activated(2);
  // The lookup list fills when it drops down; typing searches it.
  auto* city = Widget<QComboBox>(form->LcCity);
  city->showPopup();
  EXPECT_EQ(city->count(), 3);
  city->hidePopup();
  form->LcCity.SetFocus();
  Key(city, Qt::Key_L, "l");
  EXPECT_EQ(city->currentText(), "Lima");
  city->showPopup();
  // Entry 2 is Malaga, so the field should end up with Id 3, not the position.
  emit city->activated(2);
  city->hidePopup();
  EXPECT_EQ(city->currentText(), "Malaga");
  // Unlike setText with textEdited, setting the date or the memo's text emits the change signals
  // by itself, so nothing is raised by hand here.
  Widget<QDateTimeEdit>(form->DtSince)->setDateTime(QDateTime(QDate(2024, 12, 31), QTime(0, 0)));
  Widget<QPlainTextEdit>(form->MemoNote)->setPlainText("tres\ncuatro");
  // Kind was just set to "H" through the combo. This sets it to "P", the value that gets posted,
  // and the combo must follow.
  Widget<QWidget>(form->RgKind)->findChildren<QRadioButton*>()[0]->click();
  EXPECT_TRUE(NavButton(ui::nbPost)->isEnabled());
  NavButton(ui::nbPost)->click();
  EXPECT_EQ(clients->State(), kdb::dsBrowse);
  EXPECT_EQ(Widget<QComboBox>(form->CbKind)->currentText(), "Particular") << "the other control on the field";
  // Closing and opening again makes the checks below read what was stored, not what the controls
  // or the edited row still held.
  clients->Close();
  clients->Open();
  EXPECT_EQ(clients->FieldByName("Name").AsString(), "Anita");
  EXPECT_EQ(clients->FieldByName("Hour").AsString(), "07:45");
  EXPECT_EQ(clients->FieldByName("Vip").AsString(), "N");
  EXPECT_EQ(clients->FieldByName("Kind").AsString(), "P");
  EXPECT_EQ(clients->FieldByName("CityId").AsInteger(), 3);
  EXPECT_EQ(ui::FromFieldDateTime(clients->FieldByName("Since").AsDateTime()), ui::MakeDateTime(2024, 12, 31));
  // The memo widget separates lines with "\n", the field with "\r\n", so the break is converted on
  // the way in.
  EXPECT_EQ(clients->FieldByName("Note").AsString(), "tres\r\ncuatro");
}

// A day typed key by key in a bound date box, day first, is the day the
// field keeps (each key is a change of the field, echoed to the box).
TEST_F(QtBoundControls, ADayTypedKeyByKeyInABoundDateBoxIsTheDayKept) {
  // The box gets Qt's focus only in an active window, and the assertion below depends on that.
  QApplication::setActiveWindow(ui::qt::WindowOf(*form));
  form->DtSince.SetFocus();
  auto* since = Widget<QDateTimeEdit>(form->DtSince);
  ASSERT_EQ(QApplication::focusWidget(), since);
  QTest::keyClicks(since, "19/12/2026");
  NavButton(ui::nbPost)->click();
  EXPECT_EQ(since->text(), "19/12/2026");
  clients->Close();
  clients->Open();
  EXPECT_EQ(ui::FromFieldDateTime(clients->FieldByName("Since").AsDateTime()), ui::MakeDateTime(2026, 12, 19));
}

// With automatic editing off and the dataset browsing, no widget may start an edit. Each one has
// already changed on screen by the time the control refuses, so it has to be set back from the
// field.
TEST_F(QtBoundControls, RefusedInputInAWidgetShowsTheFieldAgain) {
  clients->FieldByName("Name").SetReadOnly(true);
  form->Source.SetAutoEdit(false);
  Widget<QLineEdit>(form->EdName)->setText("Otra");
  emit Widget<QLineEdit>(form->EdName)->textEdited("Otra");
  EXPECT_EQ(Widget<QLineEdit>(form->EdName)->text(), "Ana");
  Widget<QPlainTextEdit>(form->MemoNote)->setPlainText("no");
  EXPECT_EQ(Widget<QPlainTextEdit>(form->MemoNote)->toPlainText(), "uno\ndos");
  Widget<QCheckBox>(form->ChkVip)->click();
  EXPECT_TRUE(Widget<QCheckBox>(form->ChkVip)->isChecked());
  Widget<QDateTimeEdit>(form->DtSince)->setDateTime(QDateTime(QDate(2024, 12, 31), QTime(0, 0)));
  EXPECT_EQ(Widget<QDateTimeEdit>(form->DtSince)->date(), QDate(2020, 3, 1));
  Widget<QWidget>(form->RgKind)->findChildren<QRadioButton*>()[2]->click();
  // Button 1 stands for the stored "E". Checking button 2 unchecked it, so the refusal has to
  // check it again.
  EXPECT_TRUE(Widget<QWidget>(form->RgKind)->findChildren<QRadioButton*>()[1]->isChecked());
  // None of the refused inputs may have left the dataset in edit.
  EXPECT_EQ(clients->State(), kdb::dsBrowse);
  EXPECT_FALSE(ui::UserChooseText(form->CbKind, "Hotel"));
  EXPECT_EQ(Widget<QComboBox>(form->CbKind)->currentText(), "Empresa");
  // The same choice that was refused above now goes through, which shows that the setting alone
  // was holding it back.
  form->Source.SetAutoEdit(true);
  EXPECT_TRUE(ui::UserChooseText(form->CbKind, "Hotel")) << "by the shown part of a mapped item";
  EXPECT_EQ(Widget<QComboBox>(form->CbKind)->currentText(), "Hotel");
  EXPECT_FALSE(ui::UserChooseText(form->CbKind, "H")) << "not by the stored part";
}

}  // namespace
