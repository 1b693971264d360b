#pragma once
// A counter whose history forms are registered, and the history form shown
// on it as the pick-up's drill-down shows it.

#include <functional>
#include <map>
#include <string>

#include "app/form_registry.h"
#include "garments/history_form.h"
#include "tests/payments/support/payment_shop.h"

namespace garmtest {

class HistoryCounter : public paytest::CounterTest {
 protected:
  void SetUp() override {
    static bool once = false;
    if (!once) garments::RegisterHistoryForms();
    once = true;
  }
  // Shows the form on ticket `num` (none: the form as the menu opens it)
  // and runs `script` on it.
  void Show(int num, std::function<void(garments::THistInvF&)> script, std::map<std::string, std::string> args = {}) {
    if (num) args["Num"] = std::to_string(num);
    h.driver.OnModal("THistInvF", [script](ui::Form& f) {
      script(dynamic_cast<garments::THistInvF&>(f));
      f.ModalResult = ui::mrOk;
    });
    app::ShowForm("THistInvF", "Historial de Facturas", app::FormContext{pos, args});
  }
};

}  // namespace garmtest
