#pragma once
// The program's main block: the language switch, the splash form, the
// style and title, the forms that live for the whole run created in their
// fixed order, and the message loop. Each form's creation stands on its
// own: an error escaping one is shown in the application's error box and
// the next form is still created.
//
// Also the starter data folder: every table of the catalogue, empty, with
// the one-row tables (system row, number series, scale settings) holding
// one row of the catalogue's defaults.

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "app/data_module.h"
#include "app/main_window.h"
#include "app/operators.h"
#include "app/settings.h"
#include "app/system_seams.h"
#include "platform/ui/form.h"
#include "platform/ui/controls.h"

namespace app {

// What the main block is run with.
struct StartupContext {
  const SystemSeams& sys;
  std::vector<std::string> args;  // the command line after the program name
  SqlDatabaseFactory sql;         // how statements reach a database
  std::ostream* out = nullptr;    // where the program says it ends without a main window
};

// One form that lives for the whole run.
struct LongLivedForm {
  int order;              // its place in the creation order (1 = the data module)
  std::string global;     // its global instance ("DM1")
  std::string className;  // its class ("TDM1")
  std::function<void(StartupContext&)> create;
};

// The long-lived forms that exist, in creation order. Each form of the run
// goes into this list at its place when it is written.
const std::vector<LongLivedForm>& LongLivedForms();

// The global instances of the forms above (null until made).
extern TDM1* DM1;
extern TPosF* PosF;  // the main window
extern TOperPasswf* OperPasswf;
extern TVariablesStore* VariablesF;

class TSplashF : public ui::Form {
 public:
  TSplashF();
  ui::Label Label1{this, "Label1", "Kalvo is loading Please   wait"};
};

// Gives the language switch the English texts of the forms (the main
// block does it first).
void RegisterEnglishTexts();

// The exit code of a start that failed.
inline constexpr int kFailedStart = 1;

// Runs the main block with `forms` and answers the program's exit code.
// A data folder that cannot be used (EStartStopped) ends it at once; so does
// the lack of a main window. Either is said on ctx.out and ends with
// kFailedStart.
int MainBlock(StartupContext& ctx, const std::vector<LongLivedForm>& forms = LongLivedForms());
// Frees the data module and the settings store the main block made.
void EndMainBlock();

// Makes the starter data folder in `folder` (made when missing). Refuses,
// with std::runtime_error and nothing written, a folder that already holds
// a table file.
void MakeStarterDataFolder(const std::string& folder);
// The one-row tables the starter folder fills.
const std::vector<std::string>& OneRowTables();

}  // namespace app
