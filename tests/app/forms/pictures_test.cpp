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
#include "tests/app/forms/form_pictures.h"
#include "tests/app/support/shop_data.h"

namespace {

namespace fs = std::filesystem;

class FormPictures : public ::testing::Test {
 protected:
  void TearDown() override {
    ui::App().FreeForms();
    for (auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  void Picture(ui::Form& form, const std::string& name, int width, int height) {
    pictures.Picture(form, name, width, height);
  }

  ui::ScopedHeadless h;
  apptest::QtPictures pictures{"kalvo_forms_png_"};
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
