// Pictures of the program's forms through the Qt bridge on the offscreen
// platform: the password dialog and the operator editor drawn at their
// sizes, not blank. KALVO_KEEP_FORM_PNG=<folder> keeps the pictures.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <unistd.h>

#include "app/operators.h"
#include "platform/qt/qt_bridge.h"
#include "platform/ui/testing.h"
#include "tests/app/support/shop_data.h"

namespace {

namespace fs = std::filesystem;

class FormPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_ = ui::App().SetDriver(ui::qt::MakeDriver());
    ui::App().SetStyle(ui::kAquaLightSlate);
    const char* keep = std::getenv("KALVO_KEEP_FORM_PNG");
    folder_ = keep ? fs::path(keep) : fs::temp_directory_path() / ("kalvo_forms_png_" + std::to_string(getpid()));
    keep_ = keep != nullptr;
    fs::create_directories(folder_);
  }
  void TearDown() override {
    ui::App().FreeForms();
    // A freed form's window goes later; its grid views must not outlive
    // this test (the next style change would ask their freed grids).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ui::App().SetDriver(std::move(headless_));
    if (!keep_) fs::remove_all(folder_);
    for (auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  // Saves the picture and checks its size and that something is drawn.
  void Picture(ui::Form& form, const std::string& name, int width, int height) {
    const std::string path = (folder_ / name).string();
    ui::qt::SaveFormImage(form, path);
    QImage img(QString::fromStdString(path));
    ASSERT_FALSE(img.isNull()) << path;
    EXPECT_EQ(img.width(), width) << name;
    EXPECT_EQ(img.height(), height) << name;
    std::set<QRgb> colours;
    for (int y = 0; y < img.height(); y += 2)
      for (int x = 0; x < img.width(); x += 2) colours.insert(img.pixel(x, y));
    EXPECT_GT(colours.size(), 10u) << name << ": not a blank picture";
  }

  ui::ScopedHeadless h;
  std::unique_ptr<ui::Driver> headless_;
  fs::path folder_;
  bool keep_ = false;
};

TEST_F(FormPictures, PasswordDialogInBothLayouts) {
  app::TOperPasswf dlg;
  dlg.Show();
  Picture(dlg, "oper_password_numpad.png", 472, dlg.Height());
  dlg.SBk.UserClick();
  Picture(dlg, "oper_password_standard.png", 754, dlg.Height());
  dlg.Hide();
}

TEST_F(FormPictures, OperatorEditor) {
  apptest::ShopData data;
  data.With("Oper", {{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}},
                     {{"Code", "BB"}, {"Password", "Y"}, {"Number", "3"}}});
  auto form = ui::CreateForm<app::TEnterOpeF>();
  form->Show();
  Picture(*form, "oper_editor.png", form->Width(), form->Height());
  form->Close();
  form.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
