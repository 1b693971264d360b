#pragma once
// The main window's controllers for one test, and only those.
//
// The program installs its controllers once at start (the binders list is
// the process's own), and every window made afterwards gets them all. A
// test binary runs many fixtures in one process, each wanting its own set:
// installing "once per process" made a window's controllers depend on which
// tests ran before (a save test then met the pads another file had bound,
// or two save controllers on one window). Each fixture holds one of these:
// it starts from no controllers, installs its own, and puts the list back
// as it found it when the test ends.

#include <memory>
#include <utility>
#include <vector>

#include "app/enter_price.h"
#include "app/main_window.h"
#include "counter/pads.h"

namespace countertest {

class OwnControllers {
 public:
  OwnControllers() : saved_(std::exchange(app::TPosFBinders(), {})) {}
  ~OwnControllers() { app::TPosFBinders() = std::move(saved_); }
  OwnControllers(const OwnControllers&) = delete;
  OwnControllers& operator=(const OwnControllers&) = delete;

  // The category, item and up-charge pads, with the price-menu editor they
  // open (what the program's start binds to every main window).
  static void AddPads() {
    app::RegisterEnterPrice();
    app::TPosFBinders().push_back(
        [](app::TPosF& w) -> std::unique_ptr<app::TPosFController> { return std::make_unique<counter::TPads>(w); });
  }

 private:
  std::vector<app::TPosFBinder> saved_;
};

}  // namespace countertest
