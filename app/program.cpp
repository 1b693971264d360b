#include "app/program.h"

#include "app/counter_controllers.h"
#include "app/operator_words.h"
#include "engine/dataset/kdb_table.h"
#include "platform/report/preview.h"
#include "platform/ui/dialogs.h"
#include "reports/audit.h"
#include "reports/period_forms.h"

namespace app {

void InstallProgram() {
  InstallCounterControllers();
  reports::RegisterReportForms();
  reports::RegisterAuditForms();
  // Without it a report sent to the screen is laid out and recorded but
  // never shown.
  rpt::InstallPreview();
  // An error no form caught reaches the operator in the screen's words: an
  // engine error leads with what it is, its own text (which names the
  // table and the engine's number for the shop's support) after it.
  ui::App().OnException = [](const std::exception& e) {
    const bool engine = dynamic_cast<const kdb::EKDBEngineError*>(&e) != nullptr;
    ui::ShowMessage(engine ? InScreenLanguage("Error de la base de datos: ", "Database error: ") + e.what() : e.what());
  };
}

}  // namespace app
