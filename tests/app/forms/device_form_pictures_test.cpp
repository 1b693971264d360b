// Pictures of the scale and drawer-code settings forms through the Qt
// bridge on the offscreen platform, drawn at their sizes and not blank.
// KALVO_KEEP_FORM_PNG=<folder> keeps them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <unistd.h>

#include "app/scale_settings_forms.h"
#include "platform/qt/qt_bridge.h"
#include "platform/ui/testing.h"
#include "tests/app/support/shop_data.h"

namespace {

namespace fs = std::filesystem;

// The swap of drivers brackets the whole run: the headless driver is set aside, the forms live and
// die inside the inner block, Qt's delayed deletions are run, and only then is the headless driver
// put back.
TEST(DeviceFormPictures, ScaleAndDrawerCodeSettings) {
  ui::ScopedHeadless h;
  // SetDriver hands back the driver it replaces, and that object must be kept here for the return
  // at the end.
  auto headless = ui::App().SetDriver(ui::qt::MakeDriver());
  ui::App().SetStyle(ui::kAquaLightSlate);
  const char* keep = std::getenv("KALVO_KEEP_FORM_PNG");
  // The process number in the folder name keeps two runs at the same time from writing over each
  // other's pictures.
  fs::path folder = keep ? fs::path(keep) : fs::temp_directory_path() / ("kalvo_dev_png_" + std::to_string(getpid()));
  fs::create_directories(folder);
  {
    apptest::ShopData data;
    data.With("Balance", {{{"Description", "Lavado"}, {"AmntPerWeight1", "2.5"}, {"MinimumAmount", "5"},
                           {"MinimumWeight", "3"}, {"Com", "3"}, {"BoudtRate", "9600"}}});
    data.With("CashDrwCode", {{{"CashdrwName", "Epsn"}, {"Str1", "p"}, {"Str2", "0"}, {"Str4", "2"}}});
    auto bal = ui::CreateForm<app::TBalanceSetF>(data.Table("Balance"));
    auto code = ui::CreateForm<app::TEnterCDrwCodeF>(data.Table("CashDrwCode"));
    bal->Show();
    code->Show();
    struct Shot {
      ui::Form* form;
      const char* name;
    } shots[] = {{bal.get(), "TBalanceSetF.png"}, {code.get(), "TEnterCDrwCodeF.png"}};
    for (const auto& s : shots) {
      const std::string path = (folder / s.name).string();
      ui::qt::SaveFormImage(*s.form, path);
      QImage img(QString::fromStdString(path));
      ASSERT_FALSE(img.isNull()) << path;
      EXPECT_GE(img.width(), s.form->Width()) << s.name;
      std::set<QRgb> colours;
      // Sampling each second pixel both ways reads about a quarter of the picture, enough to count
      // colours.
      for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2) colours.insert(img.pixel(x, y));
      EXPECT_GT(colours.size(), 10u) << s.name << ": not a blank picture";
    }
    bal->Hide();
    code->Hide();
  }
  // Widgets marked for later deletion go now, while the Qt driver that made them is still
  // installed.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ui::App().SetDriver(std::move(headless));
  if (!keep) fs::remove_all(folder);
  for (auto& p : h.Problems()) ADD_FAILURE() << p;
}

}  // namespace
