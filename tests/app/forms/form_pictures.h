// Pictures of forms in tests: for its lifetime the Qt bridge drives the
// forms (offscreen) in our style, and the pictures go to a folder of their
// own, kept when KALVO_KEEP_FORM_PNG names one. Make it after the
// ScopedHeadless it works with.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>

#include "platform/qt/qt_bridge.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"

namespace apptest {

class QtPictures {
 public:
  explicit QtPictures(const std::string& stem) {
    headless_ = ui::App().SetDriver(ui::qt::MakeDriver());
    ui::App().SetStyle(ui::kAquaLightSlate);
    const char* keep = std::getenv("KALVO_KEEP_FORM_PNG");
    folder_ = keep ? std::filesystem::path(keep)
                   : std::filesystem::temp_directory_path() / (stem + std::to_string(getpid()));
    keep_ = keep != nullptr;
    std::filesystem::create_directories(folder_);
  }
  ~QtPictures() {
    ui::App().FreeForms();
    // A freed form's window goes later; its grid views must not outlive
    // the test (the next style change would ask their freed grids).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ui::App().SetDriver(std::move(headless_));
    if (!keep_) std::filesystem::remove_all(folder_);
  }
  QtPictures(const QtPictures&) = delete;
  QtPictures& operator=(const QtPictures&) = delete;

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  // Checks a saved picture: its size and that something is drawn.
  static void Check(const std::string& path, int width, int height) {
    QImage img(QString::fromStdString(path));
    ASSERT_FALSE(img.isNull()) << path;
    EXPECT_EQ(img.width(), width) << path;
    EXPECT_EQ(img.height(), height) << path;
    std::set<QRgb> colours;
    for (int y = 0; y < img.height(); y += 2)
      for (int x = 0; x < img.width(); x += 2) colours.insert(img.pixel(x, y));
    EXPECT_GT(colours.size(), 10u) << path << ": not a blank picture";
  }
  // Saves the picture of a form and checks it.
  std::string Picture(ui::Form& form, const std::string& name, int width, int height) const {
    const std::string path = Path(name);
    ui::qt::SaveFormImage(form, path);
    Check(path, width, height);
    return path;
  }

 private:
  std::unique_ptr<ui::Driver> headless_;
  std::filesystem::path folder_;
  bool keep_ = false;
};

}  // namespace apptest
