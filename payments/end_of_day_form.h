#pragma once
// The end-of-day form `TEndOfDF`: the manager's view of one business day
// (the day row, the figures recalculated from the journal, the journal and
// the per-operator sums) and the closing actions: the day reports and the
// day mail, the shift reset, the screen print and the log. Also the report
// filter dialog `TDayRepfilterF` and the print-size form `TPrintSizeF`.
//
// The figures and the writes are payments/end_of_day.h's, each write one
// engine transaction; printing and mail run after them.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/main_window.h"
#include "engine/dataset/kdb_query.h"
#include "payments/end_of_day.h"
#include "payments/end_of_day_reports.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace payments {

// The window's shared values the day-end forms read.
namespace dayend {
kdb::TKDBDatabase& Database(app::TPosF& pos);
std::string SystemText(app::TPosF& pos, const std::string& field);
int Workstation(app::TPosF& pos);                 // 1..10
bool PerWorkstation(app::TPosF& pos);             // PrintInvOnTop "Y"
double DateNumber(ui::DateTime t);                // the engine's date number of a day
ui::DateTime DateTimeOf(double dateNumber);
// Opens the drawer by the system row's code; its errors are logged and
// swallowed (the log row is written before).
void OpenDrawer(app::TPosF& pos);
// A log row of `code` for the signed-in operator, now, on this workstation.
void WriteLog(app::TPosF& pos, const std::string& code, double date);
// Where the day's files (the mail's PDF reports) are written: a folder in
// this run's private work folder, so that two programs never share one and
// no other user reads it.
std::string PaperFolder(app::TPosF& pos);
// Prints a day-end paper on the shop's printer (the settings' invoice
// printer; "" = the default queue); a failure is told to the operator.
void PrintPaper(app::TPosF& pos, const ListReport& report, bool storedLayout = true);
}  // namespace dayend

// The print scale: slider positions 1 to 5 give 33.3 %, 66.7 %, 100 %,
// 133.3 % and 166.7 %. The screen's image is drawn 1800 x 2400 device units
// (600 per inch) times the scale, unrounded, so every setting draws.
double PrintSizeOf(int position);
struct PrintRect {
  int Width = 0, Height = 0;
};
PrintRect ScreenPrintRect(double printSize);

class TPrintSizeF : public ui::Form {
 public:
  explicit TPrintSizeF(app::TPosF& pos);
  void FormShow(ui::Component*);
  void TrackBar1Change(ui::Component*);

  ui::Label Label1{this, "Label1",
                   "Debido a diferencias en impresoras  en ocasiones este reporte se imprime en diferentes "
                   "tamanos. Dependiendo de su impresora puede cambiar el tamano de la impresion de ser necesario. "
                   "Si no tiene problema con la imprecion no cambie el tamano."};
  ui::RadioGroup TrackBar1{this, "TrackBar1", ""};  // positions 1..5
  ui::Edit Edit1{this, "Edit1"};                     // the size, in percent
  ui::Label Label2{this, "Label2", "%"};
  ui::Button OKBtn{this, "OKBtn", "OK"};

 private:
  app::TPosF& pos_;
};

class TDayRepfilterF : public ui::Form {
 public:
  explicit TDayRepfilterF(app::TPosF& pos);
  void FormShow(ui::Component*);
  void OKBtnClick(ui::Component*);

  ui::Label Label1{this, "Label1", "Terminal"};
  ui::Edit Edit1{this, "Edit1"};  // terminal
  ui::SpeedButton UpDown1Up{this, "UpDown1Up", "+"};
  ui::SpeedButton UpDown1Down{this, "UpDown1Down", "-"};
  ui::Label Label2{this, "Label2", "Cuadre"};
  ui::Edit Edit2{this, "Edit2"};  // shift
  ui::SpeedButton UpDown2Up{this, "UpDown2Up", "+"};
  ui::SpeedButton UpDown2Down{this, "UpDown2Down", "-"};
  ui::Label Label3{this, "Label3", "Oper."};
  ui::Edit Edit3{this, "Edit3"};  // operator
  ui::Button OKBtn{this, "OKBtn", "OK"};
  ui::Button CancelBtn{this, "CancelBtn", "Cancel"};

 private:
  app::TPosF& pos_;
};

class TEndOfDF : public ui::Form {
 public:
  // limited: a level-3 operator let in by the system's flag (no shift
  // reset, no active-shift box).
  TEndOfDF(app::TPosF& pos, bool limited);
  ~TEndOfDF() override;

  void FormShow(ui::Component*);
  void DateTimePicker1Change(ui::Component*);
  void wwDBDateTimePicker1CloseUp(ui::Component*);
  // Closing the business date's calendar, Enter and leaving the box.
  void DateTimePicker1Take(ui::Component*);
  void FilterChange(ui::Component*);
  void SBPostDClick(ui::Component*);  // "Postea a Total del dia": the day row takes the recalculated figures
  void SBcalcDayClick(ui::Component*);
  void SpeedButton1Click(ui::Component*);  // "Cuadre = 1"
  void SpeedButton2Click(ui::Component*);  // "Reportes"
  void SpeedButton5Click(ui::Component*);  // re-post the sales of 30 days
  void SpeedButton7Click(ui::Component*);  // the day mail
  void BitBtn2Click(ui::Component*);       // screen print
  void SpeedButton4Click(ui::Component*);  // log
  void LoadCountClick(ui::Component*);
  void sbModFPagoClick(ui::Component*);
  void ToolbarButton971Click(ui::Component*);  // the sum of Pay over the whole journal
  void BitBtn3Click(ui::Component*);           // the journal list
  void SBshiftClick(ui::Component*);           // the shift totals
  void RadioGroup1Click(ui::Component*);       // the journal's order
  void SpeedButton6Click(ui::Component*);      // the piece statistics
  void SBnotPickupClick(ui::Component*);       // the tickets not picked up

  // The payments detail's layout: "ETrans40w" once the panel title
  // "INGRESOS" shows in English, else "Trans40w".
  std::string PaymentsDetailLayout() const;

  // Where the day's PDF files go (the program's working folder).
  std::string ReportFolder;  // the mail's files: dayend::PaperFolder unless set
  // The mail server's CA file (tests; empty: the system's store).
  std::string MailCaFile;
  // The files the last "Reportes" wrote.
  std::vector<std::string> LastFiles;
  double dateh = 0;  // the business date
  int cntrx = 0;     // recalculations

  ui::Panel Panel1{this, "Panel1"};  // INGRESOS
  ui::Panel Panel2{this, "Panel2"};  // FACTURADO
  ui::Panel Panel3{this, "Panel3"};  // PAGOS EN:
  ui::Panel Panel4{this, "Panel4"};  // ACTIVIDAD DEL DIA
  // The day row's own date: picking a date there moves to that day's row
  // without recalculating. The row is never written through it.
  class DayDateBox : public ui::DBDateTimePicker {
   public:
    using ui::DBDateTimePicker::DBDateTimePicker;
    void UserSetDateTime(ui::DateTime t) override { ui::DateTimePicker::UserSetDateTime(t); }
  };
  DayDateBox wwDBDateTimePicker1{this, "wwDBDateTimePicker1"};
  // The business date: a change recalculates the day.
  ui::DateTimePicker DateTimePicker1{this, "DateTimePicker1"};
  ui::Label Label30{this, "Label30", "Terninal"};
  ui::Edit Edit1{this, "Edit1"};
  ui::SpeedButton UpDown1Up{this, "UpDown1Up", "+"};
  ui::SpeedButton UpDown1Down{this, "UpDown1Down", "-"};
  ui::Label Label31{this, "Label31", "Cuadre"};
  ui::Edit Edit2{this, "Edit2"};
  ui::SpeedButton UpDown2Up{this, "UpDown2Up", "+"};
  ui::SpeedButton UpDown2Down{this, "UpDown2Down", "-"};
  ui::Label Label35{this, "Label35", "Oper"};
  ui::Edit Edit4{this, "Edit4"};
  ui::Edit Edit3{this, "Edit3"};
  ui::Label LabRecalc{this, "LabRecalc"};
  ui::SpeedButton SBcalcDay{this, "SBcalcDay", "Recalcular"};
  ui::SpeedButton SBPostD{this, "SBPostD", "Postea a Total del dia"};
  ui::SpeedButton SpeedButton1{this, "SpeedButton1", "Cuadre = 1"};
  ui::SpeedButton SpeedButton5{this, "SpeedButton5", "Venta 30 dias"};
  ui::SpeedButton SpeedButton2{this, "SpeedButton2", "Reportes"};
  ui::SpeedButton SpeedButton7{this, "SpeedButton7", "Email"};
  ui::BitBtn BitBtn2{this, "BitBtn2", "&Imprime Pantalla"};
  ui::SpeedButton SpeedButton4{this, "SpeedButton4", "Log"};
  ui::SpeedButton LoadCount{this, "LoadCount", "Cuadre"};
  ui::SpeedButton sbModFPago{this, "sbModFPago", "Modif forma pago"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cerrar"};
  ui::DBGrid GridPayOper{this, "GridPayOper"};
  ui::DBGrid GridSalesOper{this, "GridSalesOper"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};  // the journal
  // Per operator, from the day's history lines: up-charges, down-charges,
  // prices without a base price, and coupons.
  ui::DBGrid GridUpch{this, "GridUpch"};
  ui::DBGrid GridDownc{this, "GridDownc"};
  ui::DBGrid GridNoBase{this, "GridNoBase"};
  ui::DBGrid GridCoupons{this, "GridCoupons"};
  ui::SpeedButton ToolbarButton971{this, "ToolbarButton971"};
  ui::BitBtn BitBtn3{this, "BitBtn3", "I&mprime Cobros"};
  ui::SpeedButton SBshift{this, "SBshift", "Turnos"};
  ui::RadioGroup RadioGroup1{this, "RadioGroup1", "Trans. por orden "};  // as stored / by invoice number
  ui::SpeedButton SpeedButton6{this, "SpeedButton6", "Promedios"};
  ui::SpeedButton SBnotPickup{this, "SBnotPickup", "Inv not Picked"};

  // The value box of a day-row caption ("Cobrado", "Efectivo" ...).
  ui::Edit* Box(const std::string& caption);

 private:
  void ShowDayRow();
  // The business date becomes `date` and the day table moves to its row
  // (any pending change of the row cancelled first).
  void GoToDay(double date);
  // Runs a modal form with the business date's calendar closed; `hideBox`
  // hides the box meanwhile when its calendar was open.
  void WithCalendarClosed(bool hideBox, const std::function<void()>& run);
  void StepFilter(ui::Edit& box, int delta);
  void Frozen(bool on);
  // "Postea a Total del dia": writes the day's recalculated figures to its
  // row and keeps them on the screen; throws what the posting threw.
  void PostDay();
  bool frozen_ = false;  // the recalculated figures stay on the screen
  void OpenLists();
  JournalFilter Filter(bool withOper, bool* ok);
  void ReportsRun(bool mailMode);
  void AskShiftReset();

  app::TPosF& pos_;
  bool limited_ = false;
  JournalFilter reportFilter_;  // the report filter (empty on a new form)
  std::unique_ptr<kdb::TKDBTable> wwTblDay;  // the form's own cursor on `day`, read only
  kdb::TDataSource DSDay{nullptr};
  std::unique_ptr<kdb::TKDBQuery> QTrans, QPayOper, QSalesOper;
  kdb::TDataSource DSTrans{nullptr}, DSPayOper{nullptr}, DSSalesOper{nullptr};
  std::unique_ptr<kdb::TKDBQuery> QLines[4];
  kdb::TDataSource DSLines[4] = {kdb::TDataSource{nullptr}, kdb::TDataSource{nullptr}, kdb::TDataSource{nullptr},
                                 kdb::TDataSource{nullptr}};
  std::vector<std::pair<std::string, ui::Edit*>> boxes_;  // caption, value box
  ui::Label* incomeTitle_ = nullptr;                       // "INGRESOS"
};

// The English texts of the end-of-day form: its panel titles.
void RegisterDayEndEnglishTexts();

}  // namespace payments
