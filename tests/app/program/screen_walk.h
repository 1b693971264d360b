// The program walks' driver on screen, shared by the walk of every opener
// (qt_walk_test.cpp) and the walk of sequences (sequence_walk.h).
#pragma once

#include <QApplication>
#include <QTimer>

#include "platform/qt/qt_bridge.h"
#include "tests/app/program/walk_support.h"

namespace walk {

// The walk's driver on screen: the Qt driver shows the windows and runs
// each modal form's loop; the walk acts from inside that loop, once it runs.
class ScreenWalkDriver : public WalkDriver {
 public:
  ScreenWalkDriver() : screen_(ui::qt::MakeDriver()) {}
  void FormShown(ui::Form& f) override {
    screen_->FormShown(f);
    Activate(f);
  }
  void FormHidden(ui::Form& f) override { screen_->FormHidden(f); }
  void FocusMoved(ui::Form& f, ui::Control* c) override { screen_->FocusMoved(f, c); }
  void ModalResultSet(ui::Form& f) override { screen_->ModalResultSet(f); }
  void ProcessMessages() override { screen_->ProcessMessages(); }
  void Posted() override { screen_->Posted(); }
  void ReleasePending() override { screen_->ReleasePending(); }
  void StyleChanged(const std::string& name) override { screen_->StyleChanged(name); }
  void LanguageChanged(bool english) override { screen_->LanguageChanged(english); }
  void RunWalk(ui::Form& form) override {
    std::exception_ptr failed;
    QObject inThisLoop;  // the walk never runs after its form's loop ended
    QTimer::singleShot(0, &inThisLoop, [&] {
      try {
        Activate(form);
        Walk(form);
      } catch (...) {
        failed = std::current_exception();
      }
    });
    screen_->RunModal(form);
    if (failed) std::rethrow_exception(failed);
  }
  // The form's window is the active one: the keys and the focus go there.
  static void Activate(ui::Form& f) {
    QWidget* w = ui::qt::WindowOf(f);
    if (w->isVisible() && QApplication::activeWindow() != w) QApplication::setActiveWindow(w);
  }

 protected:
  std::unique_ptr<ui::Driver> screen_;
};

}  // namespace walk
