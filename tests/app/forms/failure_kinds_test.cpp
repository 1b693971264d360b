// The three kinds of step whose failure does not stop a form: a logged one
// leaves a line in the program's log, a shown one tells the operator in the
// screen's language what was not done and why, an ignored one says nothing.
// None of them lets the failure through, and none speaks when all is well.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "app/form_helpers.h"
#include "platform/ui/localizer.h"
#include "platform/ui/testing.h"

namespace {

using Texts = std::vector<std::string>;

TEST(FailureKinds, EachKindSaysWhatItsNameSaysAndNothingWhenAllIsWell) {
  struct Case {
    const char* kind;
    bool fails;
    bool english;
    const char* logged;
    Texts shown;
  } cases[] = {
      {"logged", false, false, "", {}},
      {"logged", true, false, "kalvo: form: table 'day' is held.\n", {}},
      {"shown", false, false, "", {}},
      {"shown", true, false, "", {"No se guardo el precio: table 'day' is held."}},
      {"shown", true, true, "", {"The price was not saved: table 'day' is held."}},
      {"ignored", true, false, "", {}},
  };
  for (const Case& c : cases) {
    ui::ScopedHeadless h;
    if (c.english) ui::App().localizer().SwitchToExt(ui::Localizer::kEnglish);
    h.dialogs.AcknowledgeMessages();
    auto step = [&] {
      if (c.fails) throw std::runtime_error("table 'day' is held.");
    };
    bool after = false;
    testing::internal::CaptureStderr();
    const std::string kind = c.kind;
    if (kind == "logged") app::Guarded(step);
    else if (kind == "shown") EXPECT_EQ(app::Shown("No se guardo el precio", "The price was not saved", step), !c.fails);
    else app::Ignored(step);
    after = true;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.logged) << c.kind;
    EXPECT_EQ(h.dialogs.Texts(), c.shown) << c.kind;
    EXPECT_TRUE(after);
  }
}

}  // namespace
