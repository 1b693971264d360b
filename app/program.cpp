#include "app/program.h"

#include "app/counter_controllers.h"
#include "app/data_module.h"
#include "app/startup.h"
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
  // An error no form caught reaches the operator in the screen's words.
  ui::App().OnException = [](const std::exception& e) { ui::ShowMessage(DM1 != nullptr ? OperatorErrorText(e, DM1->DataDir, DM1->RunDir) : OperatorErrorText(e)); };
}

}  // namespace app
