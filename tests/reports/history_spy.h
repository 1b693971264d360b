// Stands in for the invoice history form while a report test runs: records
// the ticket number each opening gets and closes at once, so a test sees
// which ticket a click on a report row opens. The counter window it is
// opened for is only made: never created or shown, so it opens no table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/form_registry.h"
#include "app/main_window.h"

namespace reptest {

class HistorySpy {
 public:
  HistorySpy() : counter(std::make_unique<app::TPosF>()), pos(counter.get()) {
    app::Forms().Register("THistInvF", [this](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
      auto it = c.args.find("Num");
      opened.push_back(c.pos == pos && it != c.args.end() ? it->second : "?");
      auto f = std::make_unique<ui::Form>("THistInvF", "HistInvF");
      f->OnShow = [p = f.get()](ui::Component*) { p->ModalResult = ui::mrOk; };
      return f;
    });
  }
  ~HistorySpy() { app::Forms().Unregister("THistInvF"); }
  HistorySpy(const HistorySpy&) = delete;
  HistorySpy& operator=(const HistorySpy&) = delete;

  std::unique_ptr<app::TPosF> counter;
  app::TPosF* pos;
  std::vector<std::string> opened;  // the ticket numbers, "?" for another counter or none
};

}  // namespace reptest
