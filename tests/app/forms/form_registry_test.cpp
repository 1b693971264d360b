// Opening forms by class name: a class marked long-lived is made once per
// main window and shown again with what the operator left on it, until the
// application's forms are freed or the kept form is let go; other classes
// are made afresh at each opening.

#include <gtest/gtest.h>

#include "app/form_registry.h"
#include "app/kept_forms.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/testing.h"

namespace {

class TProbeF : public ui::Form {
 public:
  explicit TProbeF(const std::string& cls) : ui::Form(cls, cls) {}
  ui::CheckBox Choice{this, "Choice", "Choice"};
  ui::Edit Range{this, "Range"};
};

TEST(FormOpening, ALongLivedFormKeepsItsChoicesUntilTheFormsAreFreed) {
  ui::ScopedHeadless h;
  int made = 0;
  for (const char* cls : {"TKeptProbeF", "TFreshProbeF"})
    app::Forms().Register(cls, [&made, cls](const app::FormContext&) -> std::unique_ptr<ui::Form> {
      ++made;
      return std::make_unique<TProbeF>(cls);
    });
  app::MarkLongLived("TKeptProbeF");
  EXPECT_TRUE(app::IsLongLived("TKeptProbeF"));
  EXPECT_FALSE(app::IsLongLived("TFreshProbeF"));

  // Each opening: what the form shows, then the operator's choices.
  std::vector<std::pair<bool, std::string>> seen;
  auto open = [&](const char* cls, bool choose) {
    h.driver.OnModal(cls, [&, choose](ui::Form& form) {
      auto& f = dynamic_cast<TProbeF&>(form);
      seen.emplace_back(f.Choice.Checked(), f.Range.Text());
      if (choose) {
        f.Choice.UserClick();
        f.Range.SetFocus();
        f.Type("1001");
      }
      form.ModalResult = ui::mrOk;
    });
    int setups = 0;
    EXPECT_EQ(app::ShowForm(cls, "Probe", app::FormContext{}, [&](ui::Form&) { ++setups; }), ui::mrOk);
    EXPECT_EQ(setups, 1) << "the opener's setup runs at every opening";
  };

  open("TKeptProbeF", true);
  open("TKeptProbeF", false);
  EXPECT_EQ(made, 1);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], std::make_pair(true, std::string("1001"))) << "the second opening shows the choices";

  // Not marked: a new form each time, the choices gone.
  open("TFreshProbeF", true);
  open("TFreshProbeF", false);
  EXPECT_EQ(made, 3);
  EXPECT_EQ(seen[3], std::make_pair(false, std::string()));

  // Freeing the application's forms (the end of a run) takes the kept one
  // with them; the next opening starts afresh, and so after letting it go.
  ui::App().FreeForms();
  open("TKeptProbeF", true);
  EXPECT_EQ(made, 4);
  EXPECT_EQ(seen[4], std::make_pair(false, std::string()));
  app::ForgetKept("TKeptProbeF");
  open("TKeptProbeF", false);
  EXPECT_EQ(made, 5);
  EXPECT_EQ(seen[5], std::make_pair(false, std::string()));
  ui::App().ProcessMessages();  // the one let go is freed
  open("TKeptProbeF", false);
  EXPECT_EQ(made, 5) << "the form made after letting go is the one kept";
  ui::App().FreeForms();
  for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  app::Forms().Unregister("TKeptProbeF");
  app::Forms().Unregister("TFreshProbeF");
}

}  // namespace
