#pragma once
// A form of the test's own, shown through the Qt bridge (offscreen) over the
// data module's tables in a temporary folder. The form goes before the
// driver and the data module; problems the toolkit recorded fail the test.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <string>

#include "engine/dataset/kdb_table.h"
#include "platform/qt/qt_bridge.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/engine/dataset/data_module_fixture.h"
#include "tests/support/kdb_test_support.h"

template <class FormT>
class QtFormTest : public kdb::DataModuleTest {
 protected:
  void SetUp() override {
    MakeDataModule(dir.Path());
    headless_ = ui::App().SetDriver(ui::qt::MakeDriver());
    ui::App().SetStyle(ui::kAquaLightSlate);
  }
  void TearDown() override {
    form.reset();
    QCoreApplication::processEvents();
    ui::App().SetDriver(std::move(headless_));
    for (auto& p : h.Problems()) ADD_FAILURE() << p;
    DataModuleTest::TearDown();
  }
  // A table component of the data module's database (not yet open).
  kdb::TKDBTable* Table(const std::string& name) {
    auto* t = new kdb::TKDBTable(module);
    t->SetDatabaseName("vovovovav");
    t->SetTableName(name);
    return t;
  }

  ui::ScopedHeadless h;
  kdbtest::TempDir dir;
  std::unique_ptr<ui::Driver> headless_;
  std::unique_ptr<FormT> form;
};
