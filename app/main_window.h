#pragma once
// The main window `TPosF`: the counter screen and the data hub of the
// program. Besides its controls it owns the working tables of the ticket
// being entered and the public fields through which the other forms hand
// values to it. This file gives the window as a container: its tables, its
// timers and fields, what it does when it is created, shown and closed, and
// the controls laid out for a 1024x768 touch screen.
//
// The counter's handlers that creation and showing run belong to the
// counter's own code, which wires them to these components:
//   FillUpch.OnClick             fills the up-charge pad
//   ToolbarButton9730.OnClick    "Mas colores y patrones" (the colour pad)
//   SBLoadWarning.OnClick        loads the warning document and starch texts
//   SBSetCuponTriger.OnClick     loads the automatic-coupon trigger
//   SBLCharge.OnClick            the daily stocking-fee charge on the day row
//   SpeedButton1.OnClick         "&Recalcula": recounts the promised pieces
// Until they are wired, clicking them does nothing.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/data_module.h"
#include "app/operators.h"
#include "app/settings.h"
#include "engine/dataset/kdb_query.h"
#include "engine/dataset/kdb_table.h"
#include "platform/ui/clock.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_chart.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "platform/ui/menus.h"

namespace app {

// The receipt template the printer type asks for.
struct ReceiptChoice {
  std::string TemplateName;  // "" keeps the design template
  bool TreatAsT = false;     // "A": handled as "T", ReceiptKind "A"
  double PaperHeight = 0;    // inches; 0 keeps the template's
  double LeftMargin = -1;    // -1 keeps the template's
  std::string Picture;       // picture loaded into the report's image
};
// invoiceForm: the system row's InvoiceForm; english: the ticket-number
// label reads "Invoi..." (the English interface).
ReceiptChoice ChooseReceiptTemplate(const std::string& invoiceForm, const std::string& add3,
                                    const std::string& invText1, int addBlankLineTop, bool english);

// A time of day in the system's long time format ("8:00:00", 24 hours).
std::string LongTimeText(int hour, int minute, int second);
// The due times offered for a ticket, as the list shows them.
std::vector<std::string> DueTimeItems();

inline constexpr const char* kDefaultFlags = "abcdefghijklmnopqrstxyzzzzzzz";

// The report component's settings the window chooses (templates are loaded
// by the report work).
struct ReportSettings {
  std::string TemplateName = "88IIIA";
  std::string PrinterName;
  double PaperHeight = 0;
  double LeftMargin = -1;
  std::string Picture;
};

class TPosF : public ui::Form, public TOperPasswf::Host {
 public:
  // dm: the data module, made and created before the window; its shared
  // tables and its database are the window's. Without one (the window on its
  // own, in tests) the window reads the shared tables it needs through table
  // components of its own on the same database.
  explicit TPosF(TDM1* dm = nullptr);
  ~TPosF() override;

  void FormCreate(ui::Component* Sender);
  void FormShow(ui::Component* Sender);
  void FormClose(ui::Component* Sender, ui::CloseAction& Action);
  void Hints1Click(ui::Component* Sender);
  // The chart reads the promised pieces again, as the counter's recount
  // left them in countpc.
  void ShowPromisedPieces();
  // The inventory grid shows the open tickets of the client only while the
  // ticket in hand has one; between tickets it is empty.
  void FollowChosenClient();

  // TOperPasswf::Host
  std::string OperatorFieldText() override { return wwDBEOperator.Text(); }
  std::string OperatorHolder() override { return OperatorHolder_; }
  int DayRowCount() override;
  void ClearOperRank() override { OperRank = 0; }

  // ---- set by start-up ----
  TVariablesStore* VariablesF = nullptr;  // the settings store
  std::string DataFolder;                 // the data folder connected
  std::string ProgramFolder;              // the program's folder
  // The data folder is the default one on this machine's own disk (the
  // backup reminder is for it only).
  bool LocalDefaultFolder = false;

  // ---- datasets ----
  std::unique_ptr<kdb::TComponent> parts_;  // owns every dataset and data source
  kdb::TKDBTable *wwTBLInv, *wwTblInvL, *wwtblinvlm, *TblinvH, *wwTBLPat, *wwTblPatL, *TblPatxLast, *wwTblInvbyCL,
      *wwTblHist, *wwTblHistL, *wwTblSys, *TblSysRB, *TblMemSys, *wwTblDay, *wwTblinvRB, *wwTblinvlRB, *wwTblinvl2,
      *wwTblCargA, *TblpriceT, *TblPriceL, *TblReports, *TblPcProduc, *TblLotNum, *TblRD, *TblBirthday, *TblTrans,
      *TblDebug, *TblMailEcli, *TblAvgP;
  // Queries, by the names the counter, save, pick-up and class Parts use;
  // each sets its statement where it runs it. wwQuery3 (the colour list,
  // price menu 51) is opened at showing.
  kdb::TKDBQuery *wwQuery1, *QPricet, *wwQuery1a, *wwQuery1a3, *wwQuery3, *wwSumQuery, *wwSumQuery1, *QPromo,
      *QSumTax1, *SumQueryPO, *Q_T1_T2, *Qinvlsize, *SumTotbyCL, *wwKDBQuery1, *KDBQuery1, *wwKDBQuery2,
      *QdelInvlnull, *QDelconvvw, *QDelinv, *QDelAvgP, *QInsAvgP, *QinsAvg2, *QinsAvg3, *QDelClass, *DebugSQL;
  kdb::TDataSource *wwDSInv, *wwDataSource2, *wwDSInvL, *DSinvh, *wwDSPat, *DSDay, *DSPriceT, *DSPriceL;
  // The data module, when the window was given one.
  TDM1* DM = nullptr;
  // The shared tables the window reads while showing (Oper, Department,
  // Loyalty, countpc): the data module's, or the window's own without one.
  kdb::TKDBTable *dmOper, *dmDepartment, *dmLoyalty, *dmCountpc;
  // Every table of the data folder that creation opens, in creation order.
  std::vector<kdb::TKDBTable*> WorkingTables() const { return working_; }

  // ---- timers ----
  ui::Timer Timer1{this, "Timer1", 350000, false};
  ui::Timer Timer2{this, "Timer2", 1800000, false};
  ui::Timer TimerScrolTxt{this, "TimerScrolTxt", 200, true};
  ui::Timer TimerEnterOper{this, "TimerEnterOper", 100, true};
  ui::Timer TimerDateDTDropdw{this, "TimerDateDTDropdw", 100, false};

  // ---- public fields ----
  int OperRank = 0;
  std::string OperatorHolder_;  // OperatorHolder: the signed-in operator's code
  std::string strongPass, CanRestore, fromCobro1, fromwhereflag, fromwhereflag2;
  int NumInvHolder = 0, NumInvHolder2 = 0, NumInvHolderT = 0;
  std::string invhldpp, INVPATHOLDER;
  double totPrepV = 0;
  int totalpcp = 0;
  std::array<int, 11> totalpcpN{};  // totalpcp1..totalpcp10 at 1..10
  std::string HotelPL, HDepartS, HotelName, HotelNameS, RouteDef, ChangeInv, NumCLHolder;
  int HDepart = 0, billto = 0;
  std::string AvalCredit, NoRoute, VoidF, lotpost, fromPT, splitcli, Splitcli2, SplitTime, SplitDate, SplitOper,
      SplitOper2, CCApproveV, showconv, FastTicket, MRFastTicket, printYN, printsolo1, InvVar1, FromColorSB,
      frombitbtn1, altpress, keybflag, justone, justone2, justonenopay, CcTrNum, pagoFlag, keybnflag, invldesHold,
      prepaidCheck, POV, POVCNTR, shiftkeyV, pcprodflag, FastTicket2, FastTicket3, FastTicketDate, FastTicketTime,
      CuponTriger, CuponTriger2, CuponTriger3, NAlmV, LAlmV, XAlmV, frombalbtn, borraXtotN, altmsgV;
  double invtotH = 0, invupchtH = 0, invdownchtH = 0, invcuptH = 0, upgdollar = 0, TotaliHolder = 0,
         totali2Holder = 0, lastamntxqty = 0, invlchrgHold = 0, totalchrg = 0, totupch = 0, PrepaidAmnt = 0,
         creditvar = 0, LAmnt = 0, xAmnt = 0;
  int lastmenu = 0, LastUpchMenu = 0, PrepaidQty = 0, upchmenu = 0, LotNumNum1H = 0, LotNumFrom1H = 0, Lastpcs = 0;
  // Unit variables shared by the window's handlers.
  std::string FooterCalcFlag, ReceiptKind;
  // The department piece grid (7 columns, 13 rows), Cells[col][row].
  std::array<std::array<std::string, 13>, 7> StringGrid1{};
  ReportSettings ppReport1, ppReportCdrw;
  int indexoftime = -1;

  // ---- menu (the items creation and showing use) ----
  ui::MainMenu MainMenu1{this, "MainMenu1"};
  ui::MenuItem Procesos1{&MainMenu1, "Procesos1", "Procesos"};
  ui::MenuItem Backups1{&Procesos1, "Backups1", "Backups"};
  ui::MenuItem Hints1{&Procesos1, "Hints1", "Mas tiempo en Hints"};
  ui::MenuItem Espanol1{&MainMenu1, "Espanol1", "Lenguaje"};

  // ---- controls ----
  ui::Panel PanelTop{this, "PanelTop"};
  ui::Label Label2{&PanelTop, "Label2", "Operador"};
  ui::DBEdit wwDBEOperator{&PanelTop, "wwDBEOperator"};
  ui::Label Label4{&PanelTop, "Label4", "Cliente"};
  ui::DBEdit wwDBECliNum{&PanelTop, "wwDBECliNum"};
  ui::DBEdit EdPatName{&PanelTop, "EdPatName"};
  ui::Label Label3{&PanelTop, "Label3", "Factura"};
  ui::DBEdit wwDBEInvNum{&PanelTop, "wwDBEInvNum"};
  ui::Label Label5{&PanelTop, "Label5", "Fecha Entrega"};
  ui::DateTimePicker wwDbdatet{&PanelTop, "wwDbdatet"};
  ui::DBComboBox wwDBComboBox2{&PanelTop, "wwDBComboBox2"};
  ui::Panel PanelOper{this, "PanelOper"};
  std::array<ui::SpeedButton*, 15> TBOperb{};  // TBOperb1..TBOperb15 at 0..14
  ui::Panel PanelCat{this, "PanelCat"};
  std::array<ui::SpeedButton*, 11> TMButtons{};  // TM1..TM9, TM0, TM11
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::DBGrid wwDBGrid3{this, "wwDBGrid3"};
  ui::Panel PanelChart{this, "PanelChart"};
  ui::Label Label26{&PanelChart, "Label26", "Piezas Pendientes"};
  // The promised pieces by due date: the pieces of all departments (red)
  // and the pieces counted (lime), labelled with the date's short text.
  ui::DBChart DBChart1{&PanelChart, "DBChart1"};
  ui::ChartSeries Series1{&DBChart1, "Series1"};
  ui::ChartSeries Series2{&DBChart1, "Series2"};
  ui::Panel PanelButtons{this, "PanelButtons"};
  ui::Button Button2{&PanelButtons, "Button2", "&Guardar F10"};
  ui::Button Button3{&PanelButtons, "Button3", "Cancela F3"};
  ui::SpeedButton SpeedButton1{&PanelButtons, "SpeedButton1", "&Recalcula"};
  ui::Panel Panel6{this, "Panel6"};
  ui::ComboBox AreaCombo{&Panel6, "AreaCombo"};
  ui::SpeedButton Clr1{&Panel6, "Clr1"};
  ui::SpeedButton ToolbarButton9730{&Panel6, "ToolbarButton9730", "Mas colores y patrones"};
  ui::SpeedButton SBShowConv{this, "SBShowConv", "Conv"};
  ui::Image ImageShowConv{this, "ImageShowConv"};
  ui::Label Label18{this, "Label18"};
  ui::Label Label19{this, "Label19"};
  ui::Edit Edit2{this, "Edit2"};
  // Hidden buttons other handlers click.
  ui::SpeedButton SBLoadWarning{this, "SBLoadWarning"};
  ui::SpeedButton SBSetCuponTriger{this, "SBSetCuponTriger"};
  ui::SpeedButton FillUpch{this, "FillUpch"};
  ui::SpeedButton SBLCharge{this, "SBLCharge"};

  std::string currSing;

 private:
  kdb::TKDBQuery* NewQuery(const std::string& name);
  // Sizes a category button's font so its caption fits the button.
  static void FitCaption(ui::SpeedButton& b);
  kdb::TKDBTable* NewTable(const std::string& name, const std::string& table, bool memory = false,
                           bool working = true);
  void ProbeEmailWidths();
  void ChooseReceipt();
  void StrongPasswordLatch();
  void StockingFeeDay();

  std::vector<kdb::TKDBTable*> working_;
  kdb::TDataSource* invByClientSource_ = nullptr;  // behind wwDBGrid3 while a client is chosen
  std::string Exitshowf;
};

}  // namespace app
