/*
 * Wires the main window's menu items, buttons and timers to their work and carries out the steps
 * that are more than opening a form. Most clicks pass a rank gate fed by SignedRank, then go
 * through Open to ShowForm with the window and named values. The heavier handlers change the shift
 * together with its journal row, write a heartbeat row, check the operator before the operator
 * editor, and close tables before a repair. They share the window's sign-in fields and its tables,
 * and use the data module's tables where that module exists. Reads needed only for the screen are
 * guarded, so a failure there is logged and the handler goes on.
 */
#include "app/main_shell.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "app/data_folder_host.h"
#include "app/form_helpers.h"
#include "app/icons.h"
#include "app/main_window.h"
#include "app/menu_panel.h"
#include "app/field_checks.h"
#include "app/transaction.h"
#include "app/trim.h"
#include "app/operator_words.h"
#include "app/settings_form.h"
#include "app/shared.h"
#include "app/shifts.h"
#include "app/time_clock_form.h"
#include "platform/cfg/ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

// POSIX leaves it to the program to declare this; it passes our own environment on to the started
// program.
extern char** environ;

namespace app {

namespace {

// Fifteen significant digits without trailing zeros, so sums of small steps stay short on screen:
// 1000 + 0.03 shows as 1000.03 and 3.0 as 3.
std::string NumberText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// Takes the accelerator marks out of a menu caption before it is shown in a message or handed to
// ShowForm. Every & goes, so a doubled one leaves nothing either.
std::string Plain(std::string caption) {
  std::string out;
  for (char c : caption)
    if (c != '&') out += c;
  return out;
}

}  // namespace

bool StartProgram(const std::string& program, const std::vector<std::string>& args) {
  // An absolute program and its arguments as they are: no shell reads
  // them, so blanks, quotes or ";" in an argument run nothing else.
  if (program.empty() || program[0] != '/') return false;
  // The argument pointers below point into these strings, so the vector must be complete before
  // they are taken and must live until posix_spawn returns.
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // True means only that the process was started. How it ends is collected by the thread below and
  // told to nobody.
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  // The program runs on its own; a thread collects its end so it leaves no
  // zombie behind.
  std::thread([pid] {
    // A signal can interrupt waitpid, so EINTR waits again; any other failure ends the loop, as
    // there is then nothing to collect.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

// Linux keeps the running program's path behind this link. An unreadable link gives an empty text,
// which the caller must test before starting anything.
std::string OwnProgramPath() {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

// Each call adds two blanks and moves the last one to the front, so the words step one place right
// and the text grows by two: "ABC" becomes " ABC ", then "  ABC  ". Past 150 characters it starts
// again from the message; three characters get there at the 74th call (3 + 148 = 151). An empty
// message leaves two blanks, not an empty text, so the timer keeps turning.
std::string NextScrollText(const std::string& caption, const std::string& message) {
  std::string t = caption + "  ";
  t = t.back() + t.substr(0, t.size() - 1);
  if (t.size() > 150) t = message + "  ";
  return t;
}

// The handlers keep this shell's pointer and the addresses of the window's controls, so both
// objects must stay where they are for as long as an event can still fire.
TMainShell::TMainShell(TPosF& pos) : pos_(pos) {
  // The simple openings: an item, its form, the least rank.
  struct Opening {
    ui::MenuItem* item;
    const char* className;
    // With nobody signed in SignedRank is 0, so a least rank of 0 asks for no sign-in at all.
    int minRank;
  };
  const Opening openings[] = {
      {&pos.otalesxClientes1, "TClientOrdersF", 3},   {&pos.otalxPiezasyfechas1, "TClientOrdersF", 3},
      {&pos.ClientesPerdidos1, "TCliBestF", 0},       {&pos.ransacciones1, "TtransVF", 3},
      {&pos.ResumendeDias1, "TDayVF", 4},             {&pos.Conveyor1, "TConvRF", 0},
      {&pos.CargosAdicionalesyRebajas1, "TUpchDownF", 3}, {&pos.PorDepartamento1, "TDepartRepF", 4},
      {&pos.ArtxFechaDeptColoresSatreria1, "TinvlvF", 3}, {&pos.CodBarraConv, "TPrintBarcodef", 0},
      {&pos.ListadoDeudores1, "TClientf", 4},         {&pos.EstadosDeudas1, "TTraStF", 3},
      {&pos.RelojEmpleados1, "TTimeAttF", 0},         {&pos.EmployeePcs1, "TPiecesByEmplF", 0},
      {&pos.ImprimeCodigoBarrraPermanente1, "TAssingBF", 2}, {&pos.Cashout1, "TCashOutF", 0},
  };
  for (const Opening& o : openings) {
    ui::MenuItem* item = o.item;
    // Copied into the handler by value: the table of openings is a local that is gone when the
    // constructor returns.
    const std::string cls = o.className;
    const int rank = o.minRank;
    item->OnClick = [this, item, cls, rank](ui::Component*) { Gated(*item, cls, rank); };
  }
  // Buttons that open a form without a gate, or with one.
  struct ButtonOpening {
    ui::SpeedButton* button;
    const char* className;
    int minRank;
  };
  const ButtonOpening buttons[] = {
      {&pos.SpeedButton21, "TTimeAttF", 0}, {&pos.SpeedButton8, "TARF", 0},     {&pos.SpeedButton9, "TARmiF", 0},
      {&pos.SpeedButton10, "TARPmntF", 0},  {&pos.SpeedButton32, "TRepBuilderF", 4},
      {&pos.SpeedButton41, "THotelF", 0},   {&pos.routesb, "TARstatF", 0},
  };
  for (const ButtonOpening& b : buttons) {
    ui::SpeedButton* button = b.button;
    const std::string cls = b.className;
    const int rank = b.minRank;
    // A rank that is too low does nothing and says nothing, as in Gated.
    button->OnClick = [this, button, cls, rank](ui::Component*) {
      if (SignedRank() >= rank) Open(cls, button->Caption());
    };
  }

  // The counter's items: theirs to wire; until then they say so.
  for (ui::MenuItem* item :
       {&pos.BuscaClente, &pos.CambiaNC, &pos.CreaClienteF51, &pos.PagoDeuda1, &pos.RepiteCliente1,
        &pos.CambiaInformacion1, &pos.ForzarVisitaRuta, &pos.Cancela1, &pos.BorraLinea1,
        &pos.CreaFact1, &pos.CreaOtro1, &pos.Reimprime1, &pos.Cambia1, &pos.Guarda1, &pos.PagoAdelantado1,
        &pos.PagoaBalance1, &pos.RecalculaPiezasPrometidas1, &pos.CargosAdicionales1, &pos.EntreNumFactura1,
        &pos.CambioaMenudePreciios1, &pos.ConNumeroFactura1, &pos.SinNumeroFactura1, &pos.Memo1})
    item->OnClick = [item](ui::Component*) { ui::ShowMessage(NotInThisVersionText(Plain(item->Caption()))); };
  // Disabled until a client or ticket asks for them.
  for (ui::MenuItem* item : {&pos.CreaClienteF51, &pos.RepiteCliente1, &pos.CreaFact1, &pos.CreaOtro1, &pos.Guarda1})
    item->Enabled = false;

  pos.SendEmailtoClients1.OnClick = [this](ui::Component* s) { SendEmailtoClients1Click(s); };
  pos.FacturasActivas1.OnClick = [this](ui::Component*) { FacturasActivasClick(false); };
  pos.FacturasActivaseInactivas1.OnClick = [this](ui::Component*) { FacturasActivasClick(true); };
  pos.Graficasdedias1.OnClick = [this](ui::Component* s) { Graficasdedias1Click(s); };
  pos.ImprimirPiezasPrometida1.OnClick = [this](ui::Component* s) { PendingPiecesClick(s); };
  pos.SpeedButton52.OnClick = [this](ui::Component* s) { PendingPiecesClick(s); };
  pos.DBChart1.OnClick = [this](ui::Component* s) { PendingPiecesClick(s); };
  pos.DineroenCaja1.OnClick = [this](ui::Component* s) { DineroenCaja1Click(s); };
  pos.DineroSegunComputadora1.OnClick = [this](ui::Component* s) { DineroSegunComputadora1Click(s); };
  pos.Cotejodeinventario1.OnClick = [this](ui::Component* s) { Cotejodeinventario1Click(s); };
  pos.CambiodeTurno1.OnClick = [this](ui::Component* s) { CambiodeTurno1Click(s); };
  pos.PidePassord1.OnClick = [this](ui::Component* s) { PidePassord1Click(s); };
  pos.TBOperb16.OnClick = [this](ui::Component* s) { PidePassord1Click(s); };
  pos.MoverPantalla1.OnClick = [this](ui::Component* s) { MoverPantalla1Click(s); };
  pos.ReparaArchivos1.OnClick = [this](ui::Component* s) { ReparaArchivos1Click(s); };
  pos.Route.OnClick = [this](ui::Component* s) { RouteClick(s); };
  pos.ARHotelbatchentry1.OnClick = [this](ui::Component* s) { ARHotelbatchentry1Click(s); };
  pos.Backups1.OnClick = [this](ui::Component* s) { Backups1Click(s); };
  pos.InfomacionCompania1.OnClick = [this](ui::Component* s) { InfomacionCompania1Click(s); };
  pos.CopyRight.OnClick = [this](ui::Component* s) { CopyRightClick(s); };
  pos.Operadores1.OnClick = [this](ui::Component* s) { Operadores1Click(s); };
  pos.Salirdelprograma1.OnClick = [this](ui::Component* s) { Salirdelprograma1Click(s); };
  pos.SBExit.OnClick = [this](ui::Component* s) { Salirdelprograma1Click(s); };
  pos.SBChangeOper.OnClick = [this](ui::Component* s) { SBChangeOperClick(s); };
  // The timer runs the same handler as the change-operator button, so a tick signs the operator
  // out.
  pos.Timer1.OnTimer = [this](ui::Component* s) { SBChangeOperClick(s); };
  pos.Timer2.OnTimer = [this](ui::Component* s) { Timer2Timer(s); };
  pos.TimerScrolTxt.OnTimer = [this](ui::Component* s) { TimerScrolTxtTimer(s); };
  pos.SBMenu.OnClick = [this](ui::Component* s) { SBMenuClick(s); };
  pos.SBHelp.OnClick = [this](ui::Component* s) { SBHelpClick(s); };
  pos.SpeedButton33.OnClick = [this](ui::Component* s) { SpeedButton33Click(s); };
  pos.SpeedButton37.OnClick = [this](ui::Component* s) { SpeedButton37Click(s); };
  pos.SBOverDue.OnClick = [this](ui::Component* s) { SBOverDueClick(s); };
  pos.SBnetReconect.OnClick = [this](ui::Component* s) { SBnetReconectClick(s); };
  // The lock-key indicator reads the numeric lock, the one key state the
  // toolkit follows; its words are the capitals lock's, as the shop knows them.
  pos.SBCaplock.OnClick = [this](ui::Component*) {
    pos_.ALScrollingText1.Visible = !ui::App().NumLock;
    if (!ui::App().NumLock) pos_.ALScrollingText1.Caption = "CapLock Off";
  };
  for (ui::SpeedButton* b : {&pos.ToolbarButton971, &pos.ToolbarButton972, &pos.SBKBzoom})
    b->OnClick = [this](ui::Component* s) { KeyboardClick(s); };
  for (ui::SpeedButton* b : pos.TBOperb)
    if (b) b->OnClick = [this](ui::Component* s) { TBOperbClick(s); };
}

// The operator's code decides, not the number: a rank left in OperRank counts for nothing once
// OperatorHolder_ is empty. Every gate here should ask this method and not read OperRank.
int TMainShell::SignedRank() const { return pos_.OperatorHolder_.empty() ? 0 : pos_.OperRank; }

std::string TMainShell::HelpPage() const {
  if (pos_.ProgramFolder.empty()) return {};
  return pos_.ProgramFolder + "/demos/StartKLV.htm";
}

std::string TMainShell::SupportPage() const {
  if (!pos_.VariablesF || pos_.VariablesF->KalvoIni.empty()) return {};
  cfg::IniFile ini(pos_.VariablesF->KalvoIni);
  const std::string page = ini.ReadString("Support", "Page", "");
  // Only an address of the web: never a local program or file.
  return page.rfind("https://", 0) == 0 ? page : std::string();
}

// Gives the form's modal result, or kNotInThisVersion when the class has no maker; callers that do
// more work afterwards tell the two apart. For a long-lived class the named values count only at
// the first opening, so what varies between openings belongs in setup.
int TMainShell::Open(const std::string& className, const std::string& caption, std::map<std::string, std::string> args,
                     const std::function<void(ui::Form&)>& setup) {
  FormContext context{&pos_, std::move(args)};
  return ShowForm(className, Plain(caption), context, setup);
}

void TMainShell::Gated(ui::MenuItem& item, const std::string& className, int minRank) {
  if (SignedRank() >= minRank) Open(className, item.Caption());
}

// A failed read is logged and gives an empty text, so the forms that take it as deftimeo still
// open.
std::string TMainShell::DueHourText() {
  std::string text;
  Guarded([&] {
    OpenIfClosed(*pos_.wwTblSys);
    pos_.wwTblSys->First();
    text = pos_.wwTblSys->FieldByName("DueHour").AsString();
  });
  return text;
}

// One form serves both menu items. Below rank 3 nothing happens, rank 3 opens it with BitBtn1
// hidden, and rank 4 and above get it whole. The choices are passed twice, as named values for the
// maker and as visibility set on the controls found by name; a control that is not found is
// skipped.
void TMainShell::FacturasActivasClick(bool withInactive) {
  if (SignedRank() < 3) return;
  const bool printHidden = SignedRank() < 4;
  Open("TInvvF", withInactive ? pos_.FacturasActivaseInactivas1.Caption() : pos_.FacturasActivas1.Caption(),
       {{"fromMenu", withInactive ? "H" : "A"},
        {"deftimeo", DueHourText()},
        {"Label1", withInactive ? "hidden" : "shown"},
        {"Label2", withInactive ? "shown" : "hidden"},
        {"G1", withInactive ? "shown" : "hidden"},
        {"printHidden", printHidden ? "1" : "0"}},
       [printHidden, withInactive](ui::Form& f) {
         if (auto* c = f.Find<ui::Control>("Label1")) c->Visible = !withInactive;
         if (auto* c = f.Find<ui::Control>("Label2")) c->Visible = withInactive;
         if (auto* c = f.Find<ui::Control>("G1")) c->Visible = withInactive;
         if (printHidden)
           if (auto* c = f.Find<ui::Control>("BitBtn1")) c->Visible = false;
       });
}

void TMainShell::Graficasdedias1Click(ui::Component*) {
  if (SignedRank() < 4) return;
  // Opened afresh: the days another workstation's end of day wrote since
  // this one opened the table count too.
  pos_.wwTblDay->Close();
  pos_.wwTblDay->Open();
  // Six rows or fewer show the message and the form is not opened; seven are enough.
  if (pos_.wwTblDay->RecordCount() <= 6) {
    ui::ShowMessage(kNoDataText);
    return;
  }
  pos_.wwTblDay->Close();
  Open("TWeekTotF", pos_.Graficasdedias1.Caption());
}

void TMainShell::PendingPiecesClick(ui::Component*) {
  if (SignedRank() <= 2) return;
  if (ui::MessageDlg(pos_.LabMsgpcs.Caption(), ui::MsgType::Confirmation, ui::mbYesNo) == ui::mrNo) return;
  std::map<std::string, std::string> args;
  // Only rank 3 gets this value: lower ranks have already left, and from 4 up the form is opened
  // without it.
  if (SignedRank() < 4) args["userv"] = "a";
  Open("TPcsInfoF", pos_.ImprimirPiezasPrometida1.Caption(), args);
}

// Does nothing except on the workstation that hosts the data folder. There it deletes the rows of
// inv whose num also stands in hist with datep filled in. An error is not caught here, so it also
// keeps the caller's form from opening. Callers must pass their rank gate first, since the rows
// are gone for good.
void TMainShell::CleanDeliveredTickets() {
  if (!HostsDataFolder) return;
  kdb::TKDBQuery& q = *pos_.QDelinv;
  q.Close();
  q.SetSQL({"delete from  inv where", "num in (select num from hist where datep is not null)"});
  q.ExecSQL();
}

void TMainShell::DineroenCaja1Click(ui::Component*) {
  // The gate first: nothing is deleted for someone who may not go on.
  if (pos_.OperatorHolder_.empty()) {
    ui::ShowMessage(kNoAuthorizationText);
    return;
  }
  CleanDeliveredTickets();
  Open("TCountM2F", pos_.DineroenCaja1.Caption());
}

// Rank 4 and above open the form whole. Rank 3 opens it only when the system row's Inv_Text9 has
// its flag on, and then in the limited form without Edit3 and SBCuadre1. If that row cannot be
// read the flag stays off and rank 3 is refused, so a failure never widens the access.
void TMainShell::DineroSegunComputadora1Click(ui::Component*) {
  const int rank = SignedRank();
  bool rank3 = false;
  if (rank == 3) Guarded([&] {
      OpenIfClosed(*pos_.wwTblSys);
      pos_.wwTblSys->First();
      rank3 = FlagOn(pos_.wwTblSys->FieldByName("Inv_Text9").AsString(), 1);
    });
  if (rank < 4 && !rank3) return;
  CleanDeliveredTickets();
  Open("TEndOfDF", pos_.DineroSegunComputadora1.Caption(), {{"limited", rank3 ? "1" : "0"}}, [rank3](ui::Form& f) {
    if (!rank3) return;
    if (auto* c = f.Find<ui::Control>("Edit3")) c->Visible = false;
    if (auto* c = f.Find<ui::Control>("SBCuadre1")) c->Visible = false;
  });
}

void TMainShell::Cotejodeinventario1Click(ui::Component*) {
  if (SignedRank() < 2) return;
  CleanDeliveredTickets();
  Open("TCrossrefF", pos_.Cotejodeinventario1.Caption());
}

void TMainShell::RouteClick(ui::Component*) {
  pos_.Button3.Click();
  Open("TRouteF", pos_.Route.Caption());
}

// Both texts are emptied before the form opens, so nothing left from an earlier use reaches it.
void TMainShell::ARHotelbatchentry1Click(ui::Component*) {
  pos_.HotelNameS.clear();
  pos_.HDepartS.clear();
  Open("TAR_HotelF", pos_.ARHotelbatchentry1.Caption());
}

void TMainShell::SendEmailtoClients1Click(ui::Component*) {
  // The item's one handler: the menu, both menu-panel mail buttons and the
  // client panel's SMS button (which sets the SMS flag and clicks the item)
  // all come here. Without a client on the counter there is nobody to text.
  if (pos_.wwDBECliNum.Text().empty()) pos_.smsformflag.clear();
  // Taken now, because the opening below needs the answer after the lookup and the flag itself is
  // cleared at the end.
  const bool sms = !pos_.smsformflag.empty();
  std::string address;
  if (sms) Guarded([&] {
      kdb::TKDBTable& mail = *pos_.TblMailEcli;
      kdb::TKDBTable& pat = *pos_.wwTBLPat;
      OpenIfClosed(mail);
      // A half-made edit is dropped before the search, as moving off the row could otherwise try
      // to store it.
      if (mail.State() != kdb::dsBrowse) mail.Cancel();
      // Both numbers must match, since Num and Num2 together make the key. When the client table
      // is closed, empty or without a match, the address stays empty and the form opens all the
      // same.
      if (pat.Active() && !pat.IsEmpty() &&
          mail.Locate("Num;Num2",
                      {kdb::TKDBVariant::Int64(pat.FieldByName("Num").AsLargeInt()),
                       kdb::TKDBVariant::Int64(pat.FieldByName("Num2").AsLargeInt())},
                      0))
        address = mail.FieldByName("Flag1").AsString();
    });
  while (!address.empty() && address.back() == ' ') address.pop_back();
  // The order counts: the address must be in eName before the click on BbtnAddToList, which would
  // otherwise work on an empty box.
  Open("TSendInv1F", pos_.SendEmailtoClients1.Caption(), {}, [sms, address](ui::Form& f) {
    if (!sms) return;
    if (auto* name = f.Find<ui::Edit>("eName")) name->Text = address;
    if (auto* add = f.Find<ui::Button>("BbtnAddToList")) add->Click();
    if (auto* kind = f.Find<ui::RadioGroup>("RGSMS")) kind->ItemIndex = 0;
  });
  // The flag serves one opening; left set, the next plain mail click with a client on the counter
  // would open as SMS too.
  pos_.smsformflag.clear();
}

void TMainShell::SBOverDueClick(ui::Component*) {
  Open("TDueInvF", "Faltan por procesar", {{"deftimeo", DueHourText()}});
}

// With strongPass set to "S" the menu needs rank 5, otherwise rank 2. Only the second case tells
// the operator why nothing opened.
void TMainShell::SBMenuClick(ui::Component*) {
  const int rank = SignedRank();
  const bool strong = pos_.strongPass == "S";
  if (strong ? rank > 4 : rank > 1) {
    Open("TMenuF", pos_.SBMenu.Caption());
    return;
  }
  if (!strong) ui::ShowMessage(InScreenLanguage(kOperatorNeededText, kOperatorNeededTextEn));
}

// Everything that says who is signed in is emptied together, so SignedRank answers 0 from here on.
// The operator box is not touched; callers move the focus to it or clear it as they need.
void TMainShell::ClearSignIn() {
  pos_.OperRank = 0;
  pos_.OperatorHolder_.clear();
  pos_.Label8.Caption = "";
  // The rank is never restored from a label: the store's copy goes too.
  if (pos_.VariablesF) pos_.VariablesF->OperRankLab.clear();
}

void TMainShell::SBChangeOperClick(ui::Component*) {
  ClearSignIn();
  pos_.SBCajaReg.Visible = false;
  // Set before the click, so that Button3's handler already finds it.
  pos_.stopOnOper = "R";
  pos_.Button3.Click();
}

void TMainShell::PidePassord1Click(ui::Component*) {
  ClearSignIn();
  pos_.wwDBEOperator.FocusIfCan();
}

// Enters the operator's code as if it had been typed: focus, text, then on to the next control so
// that the box is left. If the box could not take the focus, SelectNext is held back, as it would
// move on from some other control.
void TMainShell::TBOperbClick(ui::Component* Sender) {
  auto* b = dynamic_cast<ui::SpeedButton*>(Sender);
  if (!b) return;
  pos_.wwDBEOperator.FocusIfCan();
  pos_.wwDBEOperator.Text = b->Caption();
  if (pos_.wwDBEOperator.Focused()) pos_.SelectNext();
}

// Makes the table at its first use and hands back the same one afterwards, still closed until a
// caller opens it. It belongs to parts_, so the loop that closes the tables before a repair finds
// it too.
kdb::TKDBTable& TMainShell::OwnTable(kdb::TKDBTable*& slot, const char* tableName) {
  if (!slot) {
    slot = new kdb::TKDBTable(pos_.parts_.get());
    slot->SetSessionName("KDBSession1_1");
    slot->SetDatabaseName("vovovovav");
    slot->SetTableName(tableName);
  }
  return *slot;
}

// Used through this method and not directly, because the data module may be absent; the shell's
// own table on Shift then stands in. The two methods below choose in the same way.
kdb::TKDBTable& TMainShell::ShiftTable() { return pos_.DM ? *pos_.DM->TblShift : OwnTable(shift_, "Shift"); }

kdb::TKDBTable& TMainShell::TransTable() { return pos_.DM ? *pos_.DM->wwTblTrans : *pos_.TblTrans; }

kdb::TKDBTable& TMainShell::PcProdTable() { return pos_.DM ? *pos_.DM->TblPcProd : OwnTable(pcprod_, "pcProduc"); }

int TMainShell::Workstation(bool shiftRow) const {
  // The journal keeps the number as written; its shift row is found by
  // the shared rule (app/shifts.h).
  const int ws = WorkstationNumberOf(pos_.VariablesF ? pos_.VariablesF->WSIDLab : std::string());
  return shiftRow ? ShiftRowOf(ws) : ws;
}

// The setting is stored in PrintInvOnTop, whatever that name suggests: a text starting with a
// capital Y means yes. An empty table or a failed read means no.
bool ShiftsPerWorkstation(TPosF& pos) {
  std::string v;
  Guarded([&] {
    OpenIfClosed(*pos.wwTblSys);
    pos.wwTblSys->First();
    if (!pos.wwTblSys->Eof()) v = pos.wwTblSys->FieldByName("PrintInvOnTop").AsString();
  });
  return v.rfind("Y", 0) == 0;
}

// The call inside is the overload on the database, not this function again. A failed read is
// logged and gives 0.
int WorkstationShift(TPosF& pos) {
  const int ws = WorkstationNumberOf(pos.VariablesF ? pos.VariablesF->WSIDLab : std::string());
  const bool perWorkstation = ShiftsPerWorkstation(pos);
  int shift = 0;
  Guarded([&] { shift = WorkstationShift(ShopDatabase(pos), perWorkstation, ws); });
  return shift;
}

// Leaves the table on the shift row the caller will read or edit. With shifts per workstation a
// missing row raises, which ends the shift change before anything is written.
void TMainShell::LocateShift(kdb::TKDBTable& shift, int ws, bool perWorkstation) {
  // A missing row is an error, never whatever row happens to be current.
  if (!LocateWorkstationShift(shift, perWorkstation, ws) && perWorkstation) throw EShiftRowMissing(ShiftRowOf(ws));
}

// Meant to run inside the caller's transaction, so that the row stands or falls with the new shift
// number. Label19 shows t4 before the row and t5 after it; a label still at t4 means the row was
// not posted.
void TMainShell::WriteShiftJournal(int shift, int ws) {
  kdb::TKDBTable& trans = TransTable();
  pos_.Label19.Caption = "t4";
  OpenIfClosed(trans);
  // Drops a row someone left half made in the shared table, so that Append starts clean and does
  // not store it first.
  trans.Cancel();
  trans.Append();
  trans.FieldByName("InvNum").SetAsInteger(9999999);
  trans.FieldByName("Date").SetAsDateTime(TodayNumber());
  trans.FieldByName("Oper").SetAsString(pos_.OperatorHolder_);
  trans.FieldByName("Time").SetAsDateTime(NowTimeOfDay());
  trans.FieldByName("Type").SetAsString("S");
  trans.FieldByName("Shift").SetAsInteger(shift);
  trans.FieldByName("Wsid").SetAsInteger(ws);
  trans.Post();
  pos_.Label19.Caption = "t5";
}

// Reads the current shift, lets the dialog choose, then writes the number and its journal row.
// Cancel changes nothing, Yes starts again at shift 1, and any other result takes the number
// typed. The row is located again after the dialog, because the table is shared and may have moved
// while the dialog was open.
void TMainShell::CambiodeTurno1Click(ui::Component*) {
  if (SignedRank() < 1) {
    ui::ShowMessage(kNoAuthorizationText);
    return;
  }
  kdb::TKDBTable& shift = ShiftTable();
  OpenIfClosed(shift);
  shift.Refresh();
  const int ws = Workstation(false);
  const bool perWorkstation = ShiftsPerWorkstation(pos_);
  LocateShift(shift, ws, perWorkstation);
  const int current = shift.FieldByName("Number").AsInteger();
  std::unique_ptr<ui::Form> dlg = Forms().Make("TShiftDlgF", FormContext{&pos_, {{"current", std::to_string(current)}}});
  if (!dlg) {
    ui::ShowMessage(NotInThisVersionText(Plain(pos_.CambiodeTurno1.Caption())));
    return;
  }
  const int r = dlg->ShowModal();
  // The dialog object is still held after it closes, so the typed text can be read from it here;
  // the edit may be null if the form has none.
  auto* edit = dlg->Find<ui::CustomEdit>("MaskEdit1");
  if (r == ui::mrCancel) return;
  int newShift = 1;
  if (r == ui::mrYes) {
    LocateShift(shift, ws, perWorkstation);
    // If the row now holds less than it did when the dialog opened, someone else has already
    // started the count again. With 3 before and 1 now, ranks 1 to 3 stop here and rank 4 goes on.
    if (!(shift.FieldByName("Number").AsInteger() >= current || SignedRank() >= 4)) return;
    if (edit) edit->Text = "1";
  } else {
    shift.Refresh();
    LocateShift(shift, ws, perWorkstation);
    // A shift is a whole number the shift row's small integer holds: "3x"
    // is refused whole, never read as 3.
    const std::string typed = edit ? edit->Text() : std::string();
    const FieldCheck check = IntegerField(InScreenLanguage("Turno", "Shift"), 1, 32767);
    std::string why = Refusal(check, typed);
    // An empty text passes Refusal, so it needs its own test; otherwise NumberTyped would turn it
    // into shift 0.
    if (why.empty() && Trim(typed).empty()) why = Missing(check);
    if (!why.empty()) {
      ui::ShowMessage(why);
      return;
    }
    // The check above has held the number within 1 to 32767, so the conversion to int loses
    // nothing.
    newShift = int(NumberTyped(typed));
  }
  // The shift number and its journal row are one change: a workstation
  // that dies between them must leave neither, or the new shift would run
  // without the row that marks where it began.
  kdb::TKDBTable& trans = TransTable();
  // Opened ahead of the transaction, so that a table that cannot be opened stops the change before
  // the shift row is edited.
  OpenIfClosed(trans);
  try {
    InTransaction(
        *shift.Database(), {shift.TableName(), trans.TableName()},
        [&] {
          shift.Edit();
          shift.FieldByName("Number").SetAsInteger(newShift);
          shift.Post();
          WriteShiftJournal(newShift, Workstation(false));
        },
        true);
  } catch (...) {
    // The rows on screen go back to what the tables hold again.
    Ignored([&] {
      shift.Cancel();
      shift.Refresh();
    });
    // Undone apart from the shift row, so that a failure there does not leave the journal's
    // half-made row behind.
    Ignored([&] { trans.Cancel(); });
    // Raised again so that the failure is not taken for a changed shift.
    throw;
  }
}

// A heartbeat that alternates: one tick opens the table, the next writes a row and closes it
// again. Edit2 shows the progress. From 0 an ordinary workstation shows 1, 1.03, 2.03, 2.06; the
// one that hosts the data shows 1000, 1000.03, 2000.03. A failed row adds 0.01 instead of 0.03,
// and a failed opening adds 10000.
void TMainShell::Timer2Timer(ui::Component*) {
  double n = 0;
  try {
    // An empty or unreadable text makes stod throw, and n stays 0.
    n = std::stod(pos_.Edit2.Text());
  } catch (const std::exception&) {
    // Ignored: a counter that is no number counts again from nothing.
  }
  // The workstation that holds the data marks its beats apart.
  pos_.Edit2.Text = NumberText(n + (HostsDataFolder ? 1000 : 1));
  kdb::TKDBTable& t = PcProdTable();
  if (t.Active()) {
    try {
      t.First();
      t.Last();
      t.Cancel();
      t.Append();
      t.FieldByName("Desc").SetAsString("xx1");
      t.FieldByName("Time").SetAsDateTime(NowTimeOfDay());
      t.FieldByName("Date").SetAsDateTime(TodayNumber());
      t.Post();
      // Closed after each row, so that the next tick has to open the table again and so tests the
      // way to the data folder too.
      t.Close();
      // Replaces the step shown at the start of the tick, as it is added to n and not to what the
      // box now holds.
      pos_.Edit2.Text = NumberText(n + 0.03);
    } catch (const std::exception& e) {
      // The counter shows it; the log keeps why the shared folder failed.
      app::LogProgramError("heartbeat row", e.what());
      // Cancel and Close are guarded apart: the table must be closed even when dropping the row
      // fails, or the next tick would not try a fresh opening.
      Guarded([&] { t.Cancel(); });
      Guarded([&] { t.Close(); });
      pos_.Edit2.Text = NumberText(n + 0.01);
    }
  } else {
    try {
      t.Open();
      t.Last();
    } catch (const std::exception& e) {
      app::LogProgramError("heartbeat open", e.what());
      pos_.Edit2.Text = NumberText(n + 10000);
    }
  }
}

void TMainShell::TimerScrolTxtTimer(ui::Component*) {
  const std::string t = pos_.ALScrollingText1.Caption();
  // An empty caption means there is nothing to scroll; without this test the two added blanks
  // would start the text moving.
  if (t.empty()) return;
  std::string message;
  Guarded([&] {
    // The timer reads the client table only when it is already open and never opens it itself.
    if (pos_.wwTBLPat->Active()) message = pos_.wwTBLPat->FieldByName("Message1").AsString();
  });
  pos_.ALScrollingText1.Caption = NextScrollText(t, message);
}

// Only Yes goes on. Unsaved changes to the client and the ticket are dropped by Cancel, and both
// tables are left on a new row that is not posted here. The two groups are guarded apart, so
// trouble with the client tables does not keep the ticket from being dropped, and neither keeps
// the window from closing.
void TMainShell::Salirdelprograma1Click(ui::Component*) {
  if (ui::MessageDlg(kExitQuestionText, ui::MsgType::Confirmation, ui::mbYesNo) != ui::mrYes) return;
  Guarded([&] {
    OpenIfClosed(*pos_.wwTBLPat);
    OpenIfClosed(*pos_.wwTblPatL);
    pos_.wwTBLPat->Cancel();
    pos_.wwTBLPat->Insert();
  });
  Guarded([&] {
    pos_.wwTblInvL->Cancel();
    pos_.wwTBLInv->Cancel();
    pos_.wwTBLInv->Insert();
  });
  pos_.Close();
}

void TMainShell::InfomacionCompania1Click(ui::Component*) {
  ui::App().HintPause = 8000;
  pos_.Hints1.Checked = true;
  const int rank = SignedRank();
  // The hint settings above apply to whoever clicks. The form needs rank 3, or rank 6 when
  // strongPass is "S".
  if (!(rank > 2 && (pos_.strongPass != "S" || rank > 5))) return;
  int result = ui::mrNone;
  try {
    result = Open("TEnterSysTF", pos_.InfomacionCompania1.Caption());
  } catch (const std::exception& e) {
    // A form that failed is treated like one that is not there: the change-operator button is
    // still set from the stored row, but the area codes and the scale picture are left as they
    // were.
    result = kNotInThisVersion;
    ui::App().HandleException(e);
  }
  auto refresh = [&] {
    Guarded([&] {
      OpenIfClosed(*pos_.wwTblSys);
      pos_.wwTblSys->Refresh();
      pos_.wwTblSys->First();
    });
  };
  // Reads the row again, since the settings form may have changed it.
  refresh();
  bool repeat = false;
  Guarded([&] { repeat = pos_.wwTblSys->FieldByName("RepeateOperator").AsString().rfind("R", 0) == 0; });
  pos_.SBChangeOper.Visible = repeat;
  pos_.ImageChO.Visible = repeat;
  if (result == kNotInThisVersion) return;
  refresh();
  Guarded([&] { pos_.LoadAreaCodes(); });
  // Sale by weight on the eleventh category button shows the scale's picture.
  Guarded([&] {
    const std::string t9 = pos_.wwTblSys->FieldByName("Inv_Text9").AsString();
    // The thirty-first character (index 30) must be a small y, and the length is tested first
    // because a shorter text has no such place. Any other text clears the picture.
    if (ui::SpeedButton* tm11 = pos_.TMButtons[10])
      tm11->Glyph = t9.size() >= 31 && t9[30] == 'y' ? PadIconFiles().at(kScaleIcon) : std::string();
  });
}

// Asks the signed-in operator for their own password and opens the editor only for a manager. A
// wrong password signs the operator out. After the editor the operator buttons are filled again
// and everyone must sign in afresh, so a rank or password changed there cannot run on under the
// old sign-in.
void TMainShell::Operadores1Click(ui::Component*) {
  auto dlg = ui::CreateForm<TOperPasswf>();
  dlg->SetHost(&pos_);
  dlg->ModalResult = ui::mrNo;
  if (dlg->ShowModal() != ui::mrOk) return;
  // Copied before the dialog is freed on the next line.
  const std::string typed = dlg->MaskEdit1.Text();
  dlg.reset();
  if (pos_.OperatorHolder_.empty()) {
    // Nobody signed in: nobody to check.
    ClearSignIn();
    pos_.wwDBEOperator.FocusIfCan();
    return;
  }
  // A table of its own, closed again after the check, so the window's operator table keeps its
  // state and place.
  kdb::TKDBTable oper(nullptr);
  oper.SetSessionName("KDBSession1_1");
  oper.SetDatabaseName("vovovovav");
  oper.SetTableName("Oper");
  oper.Open();
  // The editor can make managers: the signed-in operator proves who they
  // are with their own password, and must be a manager.
  const std::optional<int> rank = CheckOperator(oper, pos_.OperatorHolder_, typed);
  oper.Close();
  if (!rank) {
    // A failed check signs the operator out.
    ClearSignIn();
    ui::ShowMessage(kPasswordErrorText);
    pos_.wwDBEOperator.FocusIfCan();
    return;
  }
  // The password was right but the rank is too low: nothing opens, and the operator stays signed
  // in.
  if (*rank < kManagerRank) return;
  auto editor = ui::CreateForm<TEnterOpeF>();
  editor->ShowModal();
  editor.reset();
  Guarded([&] {
    if (pos_.dmOper->Active()) pos_.dmOper->Close();
    pos_.dmOper->Open();
    int i = 0;
    // Blanked first, so that a button beyond the last operator does not keep an old code. The loop
    // below fills at most fifteen, in the table's order.
    for (auto* b : pos_.TBOperb) b->Caption = "";
    for (pos_.dmOper->First(); !pos_.dmOper->Eof() && i < 15; pos_.dmOper->Next(), ++i)
      pos_.TBOperb[std::size_t(i)]->Caption = pos_.dmOper->FieldByName("Code").AsString();
    pos_.dmOper->Close();
  });
  ClearSignIn();
  pos_.wwDBEOperator.Text = "";
  pos_.wwDBEOperator.FocusIfCan();
}

void TMainShell::ReparaArchivos1Click(ui::Component*) {
  // Repair rewrites every table: a manager's work, or the way out when a
  // table failed to open at start (its repair-only buttons).
  const bool manager = SignedRank() >= 5;
  if (!manager && pos_.CanRestore.empty()) {
    ui::ShowMessage(kNoAuthorizationText);
    return;
  }
  // Tested before anything is closed: without the form, Open only shows its message and the
  // program goes on with its tables open.
  if (!Forms().Has("TRepairF")) {
    Open("TRepairF", pos_.ReparaArchivos1.Caption());
    return;
  }
  // Each table is closed in its own step, so one that fails to close does not leave the rest open.
  for (int i = 0; i < pos_.parts_->ComponentCount(); ++i)
    if (auto* t = dynamic_cast<kdb::TKDBTable*>(pos_.parts_->Components(i))) Ignored([&] { t->Close(); });
  if (pos_.DM) Ignored([&] {
      pos_.DM->TblReports->Close();
      pos_.DM->Database1->Close();
    });
  // A failure is shown and not raised, because the window has to close either way: its tables were
  // closed above and the handlers count on them.
  Shown("No se abrio la reparacion de archivos", "The file repair did not open", [&] {
    Open("TRepairF", pos_.ReparaArchivos1.Caption(), {{"manager", manager ? "1" : "0"}}, [manager](ui::Form& f) {
      if (auto* c = f.Find<ui::Control>("BorraData")) c->Visible = manager;
    });
  });
  pos_.Close();
}

void TMainShell::Backups1Click(ui::Component*) {
  // As with the repair, a form that is not there only gives the message; the database is not
  // closed and the program does not end.
  if (!Forms().Has("TBackupRestF")) {
    Open("TBackupRestF", pos_.Backups1.Caption());
    return;
  }
  if (pos_.DM) {
    pos_.DM->Database1->Close();
    pos_.DM->Database1->Open();
  }
  Open("TBackupRestF", pos_.Backups1.Caption());
  // The program ends after this form whatever its result, so the next start opens the data afresh.
  pos_.Close();
}

void TMainShell::CopyRightClick(ui::Component*) {
  Open("TAboutBoxF", pos_.CopyRight.Caption(), {}, [](ui::Form& f) {
    if (auto* v = f.Find<ui::Label>("Version")) v->Caption = kVersionText;
  });
}

void TMainShell::SBHelpClick(ui::Component*) {
  const std::string page = HelpPage();
  if (!page.empty()) Launch(Opener, {page});
}

void TMainShell::SupportPageClick(ui::Component*) {
  const std::string page = SupportPage();
  if (page.empty()) {
    ui::ShowMessage(InScreenLanguage("No hay pagina de soporte configurada ([Support] Page en Kalvo.ini).",
                                      "No support page is set ([Support] Page in Kalvo.ini)."));
    return;
  }
  Launch(Opener, {page});
}

void TMainShell::SpeedButton33Click(ui::Component*) {
  const std::string self = OwnProgramPath();
  // Starts a second copy of this program with YES as its one argument; without a known path
  // nothing is started.
  if (!self.empty()) Launch(self, {"YES"});
}

void TMainShell::MoverPantalla1Click(ui::Component*) {
  if (SignedRank() < 1) return;
  // Flips between a window held at the top and one free to move. Going back to docked moves it to
  // the top at once, and the menu item is checked while it is free.
  docked_ = !docked_;
  if (docked_) pos_.Top = 0;
  pos_.MoverPantalla1.Checked = !docked_;
}

void TMainShell::KeyboardClick(ui::Component*) {
  // Set at every click, so the keyboard comes back to its own place and size even if something
  // moved it.
  pos_.Keyboard1.SetBounds(0, 424, 797, 288);
  // The line grid's horizontal scroll bar comes and goes with the keyboard:
  // with the keys up the lines are moved across by the bar.
  const bool show = !pos_.Keyboard1.Visible();
  pos_.wwDBGrid1.HorizontalScrollBar = show;
  // Over the pads, the tabs and the client strip it lies on, or its keys
  // stay out of reach under them.
  if (show) pos_.Keyboard1.BringToFront();
  pos_.Keyboard1.Visible = show;
}

void TMainShell::SBnetReconectClick(ui::Component*) { pos_.Edit2.Visible = true; }

bool TMainShell::MayStartOver() {
  // Starting over is refused only when both hold: FastTicket3 is empty and ChangeInv is "A". Any
  // other combination lets the caller go on.
  if (!(pos_.FastTicket3.empty() && pos_.ChangeInv == "A")) return true;
  ui::ShowMessage(kRevisedTicketNoCancel);
  return false;
}

// Brings the window back to life in a fixed order: drop the ticket, reopen the database, rebuild
// the data module, then run the window's own start-up again. The ticket goes first because
// dropping it needs the tables still open.
void TMainShell::Reconnect() {
  if (!MayStartOver()) return;
  // The ticket in hand goes before the tables close under it: its lines,
  // left stored under its number, would come back on the next ticket that
  // number is offered to.
  if (pos_.DropTicketInHand) Guarded(pos_.DropTicketInHand);
  // Without the data module the database is reached through the ticket table; it may be null,
  // which the step below accepts by doing nothing.
  kdb::TKDBDatabase* db = pos_.DM ? pos_.DM->Database1 : pos_.wwTBLInv->Database();
  Guarded([&] {
    if (!db) return;
    db->Close();
    db->Open();
  });
  if (pos_.DM) {
    try {
      pos_.DM->DataModuleCreate();
    } catch (const EStartStopped& e) {
      // A data folder that cannot be used is one cause: said once. The
      // window's start-up would only fail again on every table it opens.
      ui::ShowMessage(e.what());
      return;
    } catch (const std::exception& e) {
      // Other errors are only logged, and the window's start-up is still tried.
      LogProgramError("reconnect", e.what());
    }
  }
  Guarded([&] { pos_.FormCreate(&pos_); });
  // Guarded apart from FormCreate, so it runs even when that one failed.
  Guarded([&] { pos_.FormShow(&pos_); });
}

// Shows today's totals from trans beside those of the day row, so that the two can be compared.
// The query groups by date and so gives one row at most; a day without tickets, or without a day
// row, shows zeros. With 107 paid, 7 of it tax, the figures from trans read 107 and 100.
void TMainShell::SpeedButton37Click(ui::Component*) {
  kdb::TKDBQuery& q = *pos_.DebugSQL;
  q.Close();
  q.SetSQL({"select date,sum(pay) PAYT,sum(cash) CashT,sum(card) CardT, sum(tax1+tax2)  TaxT",
            " from trans where date = current_date", "group By date"});
  q.Open();
  double payt = 0, casht = 0, cardt = 0, taxt = 0;
  if (!q.Eof()) {
    payt = q.FieldByName("PAYT").AsFloat();
    casht = q.FieldByName("CashT").AsFloat();
    cardt = q.FieldByName("CardT").AsFloat();
    taxt = q.FieldByName("TaxT").AsFloat();
  }
  double dayIn = 0, dayTax = 0;
  OpenIfClosed(*pos_.wwTblDay);
  // The query takes the engine's current_date while this takes the application's clock, so the two
  // sides match only when both agree on the day.
  if (pos_.wwTblDay->Locate("Date", kdb::TKDBVariant::DateTime(TodayNumber()), 0)) {
    dayIn = pos_.wwTblDay->FieldByName("TotDollarIn").AsFloat() + pos_.wwTblDay->FieldByName("Prepaid").AsFloat() +
            pos_.wwTblDay->FieldByName("PayToBal").AsFloat();
    dayTax = pos_.wwTblDay->FieldByName("Tax1").AsFloat() + pos_.wwTblDay->FieldByName("Tax2").AsFloat();
  }
  ui::ShowMessage(std::string("PAyT from Trans Tax ") + NumberText(payt) + "      " + "PAyT from Trans -Tax " +
                  NumberText(payt - taxt) + "      " + "DAYDollarIn+Pre+bal+tax  from day taxincl  " +
                  NumberText(dayIn) + "   " + "DAYDollarIn+PRE+BAL-TAX  from day less day tax **  " +
                  NumberText(dayIn - dayTax) + "   " + "CASHT from trans tax incl " + NumberText(casht) + "       " +
                  "CARDT from trans tax incl " + NumberText(cardt) + "        " +
                  "CARDT+CASHT from trans tax incl ** " + NumberText(cardt + casht) + "      " +
                  "DAYtotal tax from day tax1+tax2   " + NumberText(dayTax) + "   " +
                  "transTaxs tax from trans tax1+tax2   " + NumberText(taxt));
  q.Close();
}

// Runs once, from the first call of Forms(), and so must use only the registry it is given. The
// menu's maker dereferences the window pointer, so TMenuF must be opened with a context that has
// one; the other two are passed the pointer as it is.
void RegisterShellForms(FormRegistry& r) {
  r.Register("TMenuF", [](const FormContext& c) -> std::unique_ptr<ui::Form> {
    return ui::CreateForm<TMenuF>(*c.pos);
  });
  r.Register("TAboutBoxF", [](const FormContext& c) -> std::unique_ptr<ui::Form> {
    return ui::CreateForm<TAboutBoxF>(c.pos);
  });
  r.Register("TEnterSysTF", [](const FormContext& c) -> std::unique_ptr<ui::Form> {
    return ui::CreateForm<TEnterSysTF>(c.pos);
  });
}

}  // namespace app
