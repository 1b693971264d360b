#pragma once
// The Qt driver in place of the headless one for the length of a test:
// forms show as windows (offscreen) and get real events; the forms go before
// the driver, and problems the toolkit recorded fail the test.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

#include "platform/qt/qt_bridge.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"

class QtScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_ = ui::App().SetDriver(ui::qt::MakeDriver());
    ui::App().SetStyle(ui::kAquaLightSlate);
  }
  void TearDown() override {
    ui::App().FreeForms();
    QCoreApplication::processEvents();
    ui::App().SetDriver(std::move(headless_));
    for (auto& p : h.Problems()) ADD_FAILURE() << p;
  }

  ui::ScopedHeadless h;
  std::unique_ptr<ui::Driver> headless_;
};
