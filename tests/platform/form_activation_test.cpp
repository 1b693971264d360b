// Activation between forms: the form left gets OnDeactivate, and a form
// gets OnActivate again when the modal (or other) form it showed closes, so
// that it can put its focus back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/testing.h"

namespace {

using Log = std::vector<std::string>;

class TLogF : public ui::Form {
 public:
  TLogF(const std::string& cls, Log& log) : ui::Form(cls, cls.substr(1)), log_(log) {
    OnShow = [this](ui::Component*) { log_.push_back(Name() + ".show"); };
    OnHide = [this](ui::Component*) { log_.push_back(Name() + ".hide"); };
    OnActivate = [this](ui::Component*) { log_.push_back(Name() + ".activate"); };
    OnDeactivate = [this](ui::Component*) { log_.push_back(Name() + ".deactivate"); };
    Edit2.OnEnter = [this](ui::Component*) { log_.push_back(Name() + ".enter Edit2"); };
  }
  ui::Edit Edit1{this, "Edit1"};
  ui::Edit Edit2{this, "Edit2"};

 private:
  Log& log_;
};

class FormActivation : public ::testing::Test {
 protected:
  void TearDown() override {
    for (auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  Log Take() {
    Log out;
    out.swap(log);
    return out;
  }
  ui::ScopedHeadless h;
  Log log;
};

TEST_F(FormActivation, ClosingAModalFormActivatesItsCallerAgain) {
  auto& counter = ui::App().CreateForm<TLogF>("TCounter", log);
  // What the counter does: on each activation, the focus goes to Edit2.
  counter.OnActivate = [&](ui::Component*) {
    log.push_back("Counter.activate");
    if (counter.Visible() && counter.ActiveControl() != nullptr) counter.Edit2.SetFocus();
  };
  counter.Show();
  counter.Edit1.SetFocus();
  Take();
  auto dlg = ui::CreateForm<TLogF>("TDialog", log);
  h.driver.OnModal("TDialog", [](ui::Form& f) { f.ModalResult = ui::mrOk; });
  EXPECT_EQ(dlg->ShowModal(), ui::mrOk);
  EXPECT_EQ(Take(), (Log{"Dialog.show", "Counter.deactivate", "Dialog.activate", "Dialog.hide",
                         "Dialog.deactivate", "Counter.activate", "Counter.enter Edit2"}));
  EXPECT_TRUE(counter.Edit2.Focused());
  // Each showing does it again.
  h.driver.OnModal("TDialog", [](ui::Form& f) { f.Close(); });
  counter.Edit1.SetFocus();
  dlg->ShowModal();
  EXPECT_EQ(Take(), (Log{"Dialog.show", "Counter.deactivate", "Dialog.activate", "Dialog.hide",
                         "Dialog.deactivate", "Counter.activate", "Counter.enter Edit2"}));
}

TEST_F(FormActivation, ModelessFormsHandActivationBackAndGoneFormsAreSkipped) {
  auto& main = ui::App().CreateForm<TLogF>("TMain", log);
  main.Show();
  auto other = ui::CreateForm<TLogF>("TOther", log);
  other->Show();
  Take();
  other->Hide();
  EXPECT_EQ(Take(), (Log{"Other.hide", "Other.deactivate", "Main.activate"}));
  EXPECT_TRUE(main.Edit1.Focused()) << "the focus stays where it was";
  other->Show();
  Take();
  main.Show();  // brought to the front: the other form is left
  EXPECT_EQ(Take(), (Log{"Other.deactivate", "Main.activate"}));
  other->Hide();
  EXPECT_EQ(Take(), (Log{"Other.hide"})) << "an inactive form hidden hands nothing back";
  // A form shown over one that is then freed: hiding it activates nothing.
  auto third = ui::CreateForm<TLogF>("TThird", log);
  third->Show();
  auto fourth = ui::CreateForm<TLogF>("TFourth", log);
  fourth->Show();
  third.reset();
  Take();
  fourth->Hide();
  EXPECT_EQ(Take(), (Log{"Fourth.hide", "Fourth.deactivate"}));
}

}  // namespace
