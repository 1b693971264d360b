#pragma once
// The main window's shell: the handlers of its menu and of the buttons that
// open the administrative, report and account forms, each behind its rank
// gate; the log-out, the shift change, the heartbeat and the scrolling
// message; help pages and a second instance of the program.
//
// Gates read the signed-in rank (SignedRank): the window's OperRank while
// an operator is signed in (OperatorHolder not empty), 0 otherwise, never
// a label's caption. A gate is tested before its item touches anything.
// The forms opened come from the registry (app/form_registry.h); one that
// is not in this version says so.
//
// Menu items whose handlers belong to the counter (client search, ticket
// keys, payments...) show the not-in-this-version message until the
// counter's controllers set their OnClick.

#include <functional>
#include <string>
#include <vector>

#include "app/form_registry.h"
#include "platform/ui/controls.h"
#include "platform/ui/menus.h"

namespace kdb {
class TKDBTable;
}

namespace app {

// What cancelling, or starting over, says of a saved ticket open for changes.
inline constexpr const char* kRevisedTicketNoCancel =
    "Factura revisada no se puede cancelar. Altere manualmente las modificaciones y guarde la factura.";

class TPosF;

inline constexpr const char* kNoAuthorizationText = "No tiene autorizacion para esta rutina";
inline constexpr const char* kOperatorNeededText = "Se necesita un operador";
inline constexpr const char* kOperatorNeededTextEn = "Operator needed";
inline constexpr const char* kNoDataText = "No data";
inline constexpr const char* kExitQuestionText = "Desea SALIR DEL PROGRAMA?";
inline constexpr const char* kVersionText = "1.129a";

// Starts a program by its absolute path with an argument list, never
// through a shell, without waiting for it; false when it cannot be started.
bool StartProgram(const std::string& program, const std::vector<std::string>& args);
// The running program's own absolute path ("" when it cannot be read).
std::string OwnProgramPath();

// The scrolling message's next caption: two blanks added and the text
// turned one character to the right; past 150 characters, `message` and two
// blanks start it again.
std::string NextScrollText(const std::string& caption, const std::string& message);

class TMainShell {
 public:
  explicit TMainShell(TPosF& pos);

  // 0 while nobody is signed in, else the window's OperRank.
  int SignedRank() const;
  // This workstation holds the data folder (app/data_folder_host.h); read
  // when the window is shown.
  bool HostsDataFolder = false;

  // Starting programs: the opener of pages and files (an absolute path),
  // and the launcher itself (tests give their own).
  std::string Opener = "/usr/bin/xdg-open";
  std::function<bool(const std::string& program, const std::vector<std::string>& args)> Launch = StartProgram;
  // The help page and the remote-support page; help is the program
  // folder's "demos/StartKLV.htm", support comes from [Support] Page of
  // the INI file. An empty one is not opened.
  std::string HelpPage() const;
  std::string SupportPage() const;

  // ---- handlers, named as the window's items and buttons ----
  void Gated(ui::MenuItem& item, const std::string& className, int minRank);
  void SBChangeOperClick(ui::Component*);  // log-out
  void PidePassord1Click(ui::Component*);
  void TBOperbClick(ui::Component* Sender);
  void CambiodeTurno1Click(ui::Component*);
  void Timer2Timer(ui::Component*);
  void TimerScrolTxtTimer(ui::Component*);
  void Salirdelprograma1Click(ui::Component*);
  void InfomacionCompania1Click(ui::Component*);
  void Operadores1Click(ui::Component*);
  void ReparaArchivos1Click(ui::Component*);
  void Backups1Click(ui::Component*);
  void CopyRightClick(ui::Component*);
  void SBMenuClick(ui::Component*);
  void SBHelpClick(ui::Component*);
  void SpeedButton33Click(ui::Component*);
  void SupportPageClick(ui::Component*);
  void MoverPantalla1Click(ui::Component*);
  void KeyboardClick(ui::Component*);
  void SpeedButton37Click(ui::Component*);
  void PendingPiecesClick(ui::Component*);
  void FacturasActivasClick(bool withInactive);
  void Graficasdedias1Click(ui::Component*);
  void DineroenCaja1Click(ui::Component*);
  void DineroSegunComputadora1Click(ui::Component*);
  void Cotejodeinventario1Click(ui::Component*);
  void RouteClick(ui::Component*);
  void ARHotelbatchentry1Click(ui::Component*);
  void SBOverDueClick(ui::Component*);
  void SendEmailtoClients1Click(ui::Component*);
  void SBnetReconectClick(ui::Component*);
  // Starting over without leaving the program: the database closed and
  // opened, the data module's and the window's start-up run again. A data
  // folder that cannot be used is said once and nothing more is run.
  // Refused, with the word cancelling gives, while a saved ticket is open
  // for changes (see MayStartOver).
  void Reconnect();
  // False, after saying why, while a saved ticket is open for changes: its
  // changed lines are stored as they are typed, and starting over would
  // leave them on the saved ticket without their history copy. The clerk
  // finishes it first, as cancelling it says.
  bool MayStartOver();

  // Shows a form of the registry with the window as context.
  int Open(const std::string& className, const std::string& caption, std::map<std::string, std::string> args = {},
           const std::function<void(ui::Form&)>& setup = {});

 private:
  // Tickets the history already holds as picked up leave `inv`; only on
  // the workstation that hosts the data, and only after the gate passed.
  void CleanDeliveredTickets();
  // The tables of the data module, or the window's own without one.
  kdb::TKDBTable& ShiftTable();
  kdb::TKDBTable& TransTable();
  kdb::TKDBTable& PcProdTable();
  // A table component of the window's own, made on first use.
  kdb::TKDBTable& OwnTable(kdb::TKDBTable*& slot, const char* tableName);
  // The workstation's number: as written, or reduced to its shift row (1 to 10).
  int Workstation(bool shiftRow) const;
  void LocateShift(kdb::TKDBTable& shift, int ws, bool perWorkstation);
  void WriteShiftJournal(int shift, int ws);
  void ClearSignIn();
  std::string DueHourText();

  TPosF& pos_;
  bool docked_ = true;
  kdb::TKDBTable *shift_ = nullptr, *pcprod_ = nullptr;  // own, without a data module
};

}  // namespace app
