#pragma once
// The counter holds the client on screen for an edit while a ticket is
// taken (so no other workstation changes it meanwhile). A form that writes
// that client's row itself lets the hold go for its write and has it taken
// again afterwards, with what the clerk had typed in the client's fields.

#include <vector>

#include "app/form_helpers.h"
#include "app/main_window.h"
#include "engine/dataset/kdb_table.h"

namespace app {

class CounterClientHold {
 public:
  // Lets the counter's hold on its client row go (nothing when it holds
  // none). A typed value a field refuses is raised here, before anything
  // is let go.
  explicit CounterClientHold(TPosF& pos) : pat_(*pos.wwTBLPat) {
    held_ = pat_.Active() && pat_.State() == kdb::dsEdit;
    if (!held_) return;
    pat_.UpdateRecord();  // what is typed in the client's fields and not yet written to the row
    for (int i = 0; i < pat_.FieldCount(); ++i) {
      kdb::TField* f = pat_.Fields().Fields(i);
      if (f->FieldKind() == kdb::fkData && !(f->Value() == f->OldValue())) typed_.push_back({f, f->Value()});
    }
    pat_.Cancel();
  }
  // Takes the hold again, on the row as it is stored now, with what was typed.
  ~CounterClientHold() {
    Guarded([&] {
      if (!pat_.Active()) return;
      pat_.Refresh();
      if (!held_) return;
      pat_.Edit();
      for (const Typed& t : typed_) t.field->SetValue(t.value);
    });
  }
  CounterClientHold(const CounterClientHold&) = delete;
  CounterClientHold& operator=(const CounterClientHold&) = delete;

 private:
  struct Typed {
    kdb::TField* field;
    kdb::TKDBVariant value;
  };
  kdb::TKDBTable& pat_;
  bool held_ = false;
  std::vector<Typed> typed_;
};

}  // namespace app
