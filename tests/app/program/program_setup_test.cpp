// What the program sets up before its main block, run headless.

#include <gtest/gtest.h>

#include "shop/program.h"
#include "platform/report/report.h"
#include "platform/report/template.h"
#include "platform/ui/form.h"
#include "platform/ui/testing.h"

namespace {

// A report sent to the screen opens its preview; without the program's
// set-up it was laid out and recorded, and nobody saw it.
TEST(ProgramSetup, AReportSentToTheScreenOpensItsPreview) {
  ui::ScopedHeadless h;
  app::InstallProgram();
  rpt::Report r(rpt::ParseTemplate(R"({"format": 1, "title": "Lista", "page": {"width": 100, "height": 80, "margins": [5, 5, 5, 5]},
      "bands": [{"kind": "title", "height": 10, "items": [{"kind": "text", "text": "Hola", "w": 50, "h": 6}]}]})",
                                   "Lista"));
  r.DeviceType = rpt::Device::Screen;
  int shown = 0;
  h.driver.OnModal("TReportPreviewF", [&](ui::Form& f) {
    ++shown;
    f.ModalResult = ui::mrCancel;
  });
  r.Print();
  EXPECT_EQ(shown, 1);
  for (const auto& p : h.Problems()) ADD_FAILURE() << p;
}

}  // namespace
