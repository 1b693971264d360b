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
//
// Pick-up and the counter payments (counter/pickup.h,
// counter/counter_payments.h) wire wwDBEInvNum.OnEnter, OnExit and
// OnKeyDown, the menu items EntreNumFactura1, ConNumeroFactura1,
// PagoAdelantado1 (F11), Cambia1 (F8), PagoDeuda1 and PagoaBalance1, and
// put their buttons on the action panel Panel9. The client's panel
// (customers/client_panel.h) adds the client menu's "Tarjeta en Archivo",
// the card on file (customers/card_on_file.h).
//
// The menu and the shell's buttons are handled by the shell
// (app/main_shell.h), made with the window. The counter's menu items
// (client search, the ticket keys F3 to F11, payments, the price menus)
// say that their form is not in this version until the counter's
// controllers set their OnClick.

#include <array>
#include <functional>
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

class TMainShell;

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

class TPosF;

// A subsystem's handlers of the window's controls, made when the window is
// made and living as long as it (the client panel, the ticket pads...).
class TPosFController {
 public:
  virtual ~TPosFController() = default;
};
using TPosFBinder = std::function<std::unique_ptr<TPosFController>(TPosF&)>;
// The binders every new window runs, in order; a subsystem adds its own once.
std::vector<TPosFBinder>& TPosFBinders();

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
  // The departments' pieces a day (totalpcp, totalpcp1..10) and the capacity
  // grid's row captions, read from Department: when the window shows and
  // again after the price editor, which makes and renames departments.
  void LoadDepartmentCapacity();
  // Sizes a category button's font so its caption fits the button (at
  // start and whenever the price editor renames a menu).
  static void FitCaption(ui::SpeedButton& b);
  void Hints1Click(ui::Component* Sender);
  // The chart reads the promised pieces again, as the counter's recount
  // left them in countpc.
  void ShowPromisedPieces();
  // The inventory grid shows the open tickets of the client only while the
  // ticket in hand has one; between tickets it is empty.
  void FollowChosenClient();
  // The area-code list from "areacode.txt" (the data folder's "derova/"
  // beside the program first); a read error escapes.
  void LoadAreaCodes();

  // TOperPasswf::Host
  std::string OperatorFieldText() override { return wwDBEOperator.Text(); }
  std::string OperatorHolder() override { return OperatorHolder_; }
  int DayRowCount() override;
  void ClearOperRank() override { OperRank = 0; }

  // ---- set by start-up ----
  TVariablesStore* VariablesF = nullptr;  // the settings store
  const SystemSeams* System = nullptr;    // the machine's places (the real one when not set)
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
  // Queries, by the names the counter, save, pick-up and class handlers use;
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
  // "A" while the client panel's SMS button clicks "Send SMS and Email to
  // Clients": the mail form then opens in SMS mode on the client's address.
  std::string smsformflag;
  int HDepart = 0;
  std::int64_t billto = 0;  // a client number: ten digits with the area code
  std::string AvalCredit, NoRoute, VoidF, lotpost, fromPT, splitcli, Splitcli2, SplitTime, SplitDate, SplitOper,
      SplitOper2, CCApproveV, showconv, FastTicket, MRFastTicket, printYN, printsolo1, InvVar1, FromColorSB,
      frombitbtn1, altpress, keybflag, justone, justone2, justonenopay, CcTrNum, pagoFlag, keybnflag, invldesHold,
      prepaidCheck, POV, POVCNTR, shiftkeyV, pcprodflag, FastTicket2, FastTicket3, FastTicketDate, FastTicketTime,
      CuponTriger, CuponTriger2, CuponTriger3, NAlmV, LAlmV, XAlmV, frombalbtn, borraXtotN, altmsgV;
  double invtotH = 0, invupchtH = 0, invdownchtH = 0, invcuptH = 0, upgdollar = 0, TotaliHolder = 0,
         totali2Holder = 0, lastamntxqty = 0, invlchrgHold = 0, totalchrg = 0, totupch = 0, PrepaidAmnt = 0,
         creditvar = 0, LAmnt = 0, xAmnt = 0;
  int lastmenu = 0, LastUpchMenu = 0, PrepaidQty = 0, upchmenu = 0, LotNumNum1H = 0, LotNumFrom1H = 0, Lastpcs = 0;
  // The last saved ticket's Conv, for the pick-up SMS (the rest of the
  // last saved ticket is kept with the save's fields below).
  std::string LastConv;
  // Unit variables shared by the window's handlers.
  std::string FooterCalcFlag, ReceiptKind;
  // The department piece grid (7 columns, 13 rows), Cells[col][row].
  std::array<std::array<std::string, 13>, 7> StringGrid1{};
  ReportSettings ppReport1, ppReport2, ppReport3, ppReportCdrw;
  int indexoftime = -1;

  // ---- the main menu (its handlers are the shell's, app/main_shell.h) ----
  ui::MainMenu MainMenu1{this, "MainMenu1"};
  ui::MenuItem Clientes1{&MainMenu1, "Clientes1", "Clientes"};
  ui::MenuItem BuscaClente{&Clientes1, "BuscaClente", "Busca Cliente", "F1"};
  ui::MenuItem CambiaNC{&Clientes1, "CambiaNC", "Cambia # Cliente", "F9"};
  ui::MenuItem CreaClienteF51{&Clientes1, "CreaClienteF51", "Crea # Cliente ", "F5"};
  ui::MenuItem PagoDeuda1{&Clientes1, "PagoDeuda1", "Pago &Deuda"};
  ui::MenuItem RepiteCliente1{&Clientes1, "RepiteCliente1", "Repite # Cliente", "Ins"};
  ui::MenuItem otalesxClientes1{&Clientes1, "otalesxClientes1", "Totales x Clientes"};
  ui::MenuItem ClientesPerdidos1{&Clientes1, "ClientesPerdidos1", "Clientes Perdidos"};
  ui::MenuItem CambiaInformacion1{&Clientes1, "CambiaInformacion1", "Cambia Informacion"};
  ui::MenuItem SendEmailtoClients1{&Clientes1, "SendEmailtoClients1", "Send SMS and Email to Clients"};
  ui::MenuItem ForzarVisitaRuta{&Clientes1, "ForzarVisitaRuta", "Forzar Visita Ruta"};
  ui::MenuItem Facturas1{&MainMenu1, "Facturas1", "Facturas"};
  ui::MenuItem Cancela1{&Facturas1, "Cancela1", "Cancela", "F3"};
  ui::MenuItem BorraLinea1{&Facturas1, "BorraLinea1", "Borra Linea", "F4"};
  ui::MenuItem CreaFact1{&Facturas1, "CreaFact1", "Crea # Fact", "F5"};
  ui::MenuItem CreaOtro1{&Facturas1, "CreaOtro1", "Crea Otro #", "F6"};
  ui::MenuItem Reimprime1{&Facturas1, "Reimprime1", "Reimprime", "F7"};
  ui::MenuItem Cambia1{&Facturas1, "Cambia1", "Cambia ", "F8"};
  ui::MenuItem Guarda1{&Facturas1, "Guarda1", "Guarda", "F10"};
  ui::MenuItem PagoAdelantado1{&Facturas1, "PagoAdelantado1", "Pago Adelantado", "F11"};
  ui::MenuItem PagoaBalance1{&Facturas1, "PagoaBalance1", "Pago a Balance"};
  ui::MenuItem RecalculaPiezasPrometidas1{&Facturas1, "RecalculaPiezasPrometidas1", "Recalcula Piezas Prometidas",
                                          "Shift+F12"};
  ui::MenuItem CargosAdicionales1{&Facturas1, "CargosAdicionales1", "Cargos Adicionales"};
  ui::MenuItem EntreNumFactura1{&Facturas1, "EntreNumFactura1", "Entre Num Factura", "Ctrl+F12"};
  ui::MenuItem Listados1{&MainMenu1, "Listados1", "Listados"};
  ui::MenuItem ransacciones1{&Listados1, "ransacciones1", "Transacciones"};
  ui::MenuItem ResumendeDias1{&Listados1, "ResumendeDias1", "Resumen de Dias"};
  ui::MenuItem FacturasActivas1{&Listados1, "FacturasActivas1", "Facturas Activas"};
  ui::MenuItem FacturasActivaseInactivas1{&Listados1, "FacturasActivaseInactivas1", "Facturas Activas e Inactivas"};
  ui::MenuItem Conveyor1{&Listados1, "Conveyor1", "Conveyor"};
  ui::MenuItem CargosAdicionalesyRebajas1{&Listados1, "CargosAdicionalesyRebajas1", "Cargos Adicionales y Rebajas"};
  ui::MenuItem PorDepartamento1{&Listados1, "PorDepartamento1", "Por Departamento"};
  ui::MenuItem ArtxFechaDeptColoresSatreria1{&Listados1, "ArtxFechaDeptColoresSatreria1",
                                             "Art x Fecha, Dept, Colores, Satreria"};
  ui::MenuItem ImprimirPiezasPrometida1{&Listados1, "ImprimirPiezasPrometida1", "Imprimir Piezas Prometida"};
  ui::MenuItem otalxPiezasyfechas1{&Listados1, "otalxPiezasyfechas1", "Total Piezas x Cliente x fechas"};
  ui::MenuItem Graficasdedias1{&Listados1, "Graficasdedias1", "Graficas de dias"};
  ui::MenuItem CodBarraConv{&Listados1, "CodBarraConv", "Codigo de Barra para trasportador"};
  ui::MenuItem ListadoDeudores1{&Listados1, "ListadoDeudores1", "Listado Deudores"};
  ui::MenuItem EstadosDeudas1{&Listados1, "EstadosDeudas1", "Estados Deudas"};
  ui::MenuItem Procesos1{&MainMenu1, "Procesos1", "Procesos"};
  ui::MenuItem ReportedelDia1{&Procesos1, "ReportedelDia1", "Reporte del Dia"};
  ui::MenuItem DineroenCaja1{&ReportedelDia1, "DineroenCaja1", "Cuadre operador"};
  ui::MenuItem DineroSegunComputadora1{&ReportedelDia1, "DineroSegunComputadora1", "Reporte Gerente"};
  ui::MenuItem CambiodeTurno1{&Procesos1, "CambiodeTurno1", "Cambio de Turno"};
  ui::MenuItem PidePassord1{&Procesos1, "PidePassord1", "Pide Passord       End"};
  ui::MenuItem MoverPantalla1{&Procesos1, "MoverPantalla1", "Mover Pantalla"};
  ui::MenuItem ReparaArchivos1{&Procesos1, "ReparaArchivos1", "Repara Archivos"};
  ui::MenuItem Cotejodeinventario1{&Procesos1, "Cotejodeinventario1", "Cotejo de inventario"};
  ui::MenuItem RelojEmpleados1{&Procesos1, "RelojEmpleados1", "Reloj Empleados", "F2"};
  ui::MenuItem Route{&Procesos1, "Route", "Route"};
  ui::MenuItem ARHotelbatchentry1{&Procesos1, "ARHotelbatchentry1", "AR Hotel batch entry"};
  ui::MenuItem EmployeePcs1{&Procesos1, "EmployeePcs1", "Piezas X Empleado"};
  ui::MenuItem ImprimeCodigoBarrraPermanente1{&Procesos1, "ImprimeCodigoBarrraPermanente1",
                                              "Imprime Codigo Barrra Permanente"};
  ui::MenuItem Cashout1{&Procesos1, "Cashout1", "Cashout"};
  ui::MenuItem Backups1{&Procesos1, "Backups1", "Backups"};
  ui::MenuItem InfSistema1{&MainMenu1, "InfSistema1", "Inf. Sistema"};
  ui::MenuItem InfomacionCompania1{&InfSistema1, "InfomacionCompania1", "Infomacion Compania"};
  ui::MenuItem CambioaMenudePreciios1{&InfSistema1, "CambioaMenudePreciios1", "Cambio a Menu de Precios"};
  ui::MenuItem CopyRight{&InfSistema1, "CopyRight", "Copy Right Notice"};
  ui::MenuItem Operadores1{&InfSistema1, "Operadores1", "Operadores"};
  ui::MenuItem Espanol1{&InfSistema1, "Espanol1", "Lenguaje"};
  ui::MenuItem Hints1{&InfSistema1, "Hints1", "Mas tiempo en Hints"};
  ui::MenuItem CobrarFact1{&MainMenu1, "CobrarFact1", "Cobrar Fact."};
  ui::MenuItem ConNumeroFactura1{&CobrarFact1, "ConNumeroFactura1", "Con Numero Factura"};
  ui::MenuItem SinNumeroFactura1{&CobrarFact1, "SinNumeroFactura1", "Sin Numero Factura"};
  ui::MenuItem Memo1{&CobrarFact1, "Memo1", "&Memo"};
  ui::MenuItem Salir1{&MainMenu1, "Salir1", "Salir"};
  ui::MenuItem Salirdelprograma1{&Salir1, "Salirdelprograma1", "Salir del programa"};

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
  // Controls placed in the operator buttons' column: they show only while
  // the column is hidden, so no operator's button is ever covered.
  std::vector<ui::Control*> OperatorColumnGuests;
  void ShowOperatorColumn(bool show);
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
  // The ticket-number buttons: an "F5" number (or a client number from the
  // client field) and an "F6" number.
  ui::SpeedButton SpeedButton24{&PanelButtons, "SpeedButton24", "Crea Factura     F5"};
  ui::SpeedButton SBCreaNF6{&PanelButtons, "SBCreaNF6", "&Otro "};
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

  // ---- the shell's buttons and indicators (handlers: app/main_shell.h) ----
  ui::Panel PanelShell{this, "PanelShell"};
  ui::SpeedButton SBChangeOper{&PanelShell, "SBChangeOper", "Cambia\r\nOper."};
  ui::SpeedButton TBOperb16{&PanelShell, "TBOperb16", "Pide\r\nCodigo\r\nOper"};
  ui::SpeedButton SBMenu{&PanelShell, "SBMenu", "System Menu"};
  ui::SpeedButton SpeedButton21{&PanelShell, "SpeedButton21", "Reloj Empleado"};
  ui::SpeedButton SpeedButton33{&PanelShell, "SpeedButton33", "Abre \r\nNuevo \r\nKalvo"};
  ui::SpeedButton SBOverDue{&PanelShell, "SBOverDue", "Faltan"};
  ui::SpeedButton SpeedButton52{&PanelShell, "SpeedButton52", "Piezas"};
  ui::SpeedButton SpeedButton8{&PanelShell, "SpeedButton8", "AR"};
  ui::SpeedButton SpeedButton9{&PanelShell, "SpeedButton9", "AR Mi"};
  ui::SpeedButton SpeedButton10{&PanelShell, "SpeedButton10", "AR Pagos"};
  ui::SpeedButton SpeedButton32{&PanelShell, "SpeedButton32", "Reportes"};
  ui::SpeedButton SpeedButton37{&PanelShell, "SpeedButton37", "Totales"};
  ui::SpeedButton SpeedButton41{&PanelShell, "SpeedButton41", "Hotel"};
  ui::SpeedButton routesb{&PanelShell, "routesb", "Rutas"};
  ui::SpeedButton SBnetReconect{&PanelShell, "SBnetReconect", "Red"};
  ui::SpeedButton ToolbarButton971{&PanelShell, "ToolbarButton971", "Teclado"};
  ui::SpeedButton SBHelp{&PanelShell, "SBHelp", "&Help"};
  ui::SpeedButton SBExit{&PanelShell, "SBExit", "&Salir"};
  ui::Image ImageChO{&PanelShell, "ImageChO"};
  ui::SpeedButton ToolbarButton972{this, "ToolbarButton972", "Teclado"};
  ui::SpeedButton SBKBzoom{this, "SBKBzoom", "Teclado"};
  ui::SpeedButton SBCaplock{this, "SBCaplock"};
  ui::SpeedButton SBCajaReg{this, "SBCajaReg", "Caja"};
  // The scrolling message and the signed-in rank as text.
  ui::Label ALScrollingText1{this, "ALScrollingText1"};
  ui::Label Label8{this, "Label8"};
  ui::Label LabMsgpcs{this, "LabMsgpcs", "Calcular Grafica Piezas Entradas?"};
  TTouchKeyboard Keyboard1{this, "Keyboard1"};
  // The shell: menus, gates, log-out, shift change, timers.
  std::unique_ptr<TMainShell> Shell;
  // Set at log-out so that the next ticket stops on the operator field.
  std::string stopOnOper;

  // The save's stages that other subsystems own, set by their controllers
  // at binding; an unset stage does nothing. PrepareReceipt runs before the
  // invoice row is completed (promotion and long-description counts);
  // PrintReceipt and PrintTags run after the save's commit, so a dead
  // printer never leaves a half-saved ticket. saveResult is the save
  // dialog's modal result (5: "OK sin Tags").
  struct SavePrintingStages {
    std::function<void()> PrepareReceipt;
    std::function<void()> PrintReceipt;
    std::function<void(int saveResult)> PrintTags;
  } SavePrinting;
  // Drops the ticket in hand that was never saved, with the lines already
  // stored under its number, before the window lets go of it otherwise
  // than through a new ticket (a start-over, the window closing); set by
  // the counter's ticket entry at binding, nothing when unset.
  std::function<void()> DropTicketInHand;

  // What the save (counter/save_ticket.h) keeps of the ticket it saved, for
  // the receipt, the reprint and the next screen, and its second marker.
  ui::Label DebugLabel{this, "DebugLabel"};
  std::string RuteV, ROrder, Croute, CMsg2, lastinv, LastTotal, LastBalanceP, LastDdate, LastClientPhone;
  int POCntr = 0;
  // The lot or tag summary the lot and tag forms hand back (garments/lots.h),
  // and the summary of the last save.
  ui::Label Label20{this, "Label20"};
  ui::Label LabLotinfoS{this, "LabLotinfoS"};
  std::string LastLotText;
  // The action panel, shown while the invoice-number field has the focus
  // (counter/counter_payments.h adds its buttons), with the ticket's route
  // or store choice on it (counter/ticket_panel.h); and the quick ticket
  // (counter/quick_ticket.h).
  ui::Panel Panel9{this, "Panel9"};
  ui::Panel PanRouteStore{&Panel9, "PanRouteStore"};
  ui::SpeedButton SBRoute{&PanRouteStore, "SBRoute", "Ruta"};
  ui::CheckBox CBRoute{&PanRouteStore, "CBRoute"};
  ui::SpeedButton SBStore{&PanRouteStore, "SBStore", "Tienda"};
  ui::CheckBox CBStore{&PanRouteStore, "CBStore"};
  ui::SpeedButton SpeedButton40{this, "SpeedButton40", "Factura\r\nRapida"};
  // The department an account ticket is charged to, by name: set when the
  // department list closes (customers/hotel_forms.h), emptied for each new
  // ticket.
  ui::Label LabDep{&PanelTop, "LabDep"};

  std::string currSing;
  // Pick-up (counter/pickup.h): the due time and date of a reopened quick
  // ticket, and the price table the operator typed in the invoice field.
  double timeholder1 = 0, ddateholder1 = 0;
  std::string PriceTable;
  // The payment form's "Cambia Factura": the change of client runs once
  // the form has closed.
  bool changeAfterPayment = false;
  // The subsystems' controllers bound at creation (TPosFBinders()).
  std::vector<std::unique_ptr<TPosFController>> Controllers;


 private:
  kdb::TKDBQuery* NewQuery(const std::string& name);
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
