/*
 * Runs the end-of-day screen: it shows a day's stored figures, recalculates them from the payment
 * journal, posts them to the day row, and previews, prints or mails the reports. The shown day is
 * kept in dateh; GoToDay sets it, and ShowDayRow, OpenLists, SBcalcDayClick and PostDay work on
 * it, so it has to be set first. SBcalcDayClick changes only the screen, while PostDay writes the
 * row and then sets frozen_, which stops ShowDayRow from refilling the boxes. Two small dialogs
 * hand their choices back through VariablesF: the print size to BitBtn2Click, and the terminal,
 * shift and operator filter to ReportsRun.
 */
#include "payments/end_of_day_form.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <stdlib.h>

#include "app/shifts.h"
#include "app/data_module.h"
#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/print_failures.h"
#include "app/settings.h"
#include "app/shared.h"
#include "app/system_seams.h"
#include "payments/cobro1_form.h"
#include "app/time_clock_form.h"
#include "app/print_failures.h"
#include "platform/devices/device_log.h"
#include "platform/report/export.h"
#include "platform/ui/application.h"
#include "payments/posting.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/localizer.h"

namespace payments {

namespace dayend {

kdb::TKDBDatabase& Database(app::TPosF& pos) { return app::ShopDatabase(pos); }

// Reads one field of the system table's first row as text. The result stays empty when the table
// has no row, so callers treat an empty string as "not set".
std::string SystemText(app::TPosF& pos, const std::string& field) {
  std::string v;
  app::Guarded([&] {
    kdb::TKDBTable& sys = *pos.wwTblSys;
    app::OpenIfClosed(sys);
    sys.First();
    if (!sys.Eof()) v = sys.FieldByName(field).AsString();
  });
  return v;
}

// The terminal number comes from a settings text and has to lie in 1 to 10. Missing settings, text
// that is no number, or a number outside that range fall back to terminal 1: "3" gives 3, while
// "0" and "12" both give 1.
int Workstation(app::TPosF& pos) {
  if (!pos.VariablesF) return 1;
  const auto n = ParseFilterNumber(pos.VariablesF->WSIDLab2);
  return n && *n >= 1 && *n <= 10 ? *n : 1;
}

// The rfind call with position 0 is a prefix test: "Y" and "Yes" count as on, while "y", "N" and
// an empty setting count as off.
bool PerWorkstation(app::TPosF& pos) { return SystemText(pos, "PrintInvOnTop").rfind("Y", 0) == 0; }

double DateNumber(ui::DateTime t) { return app::DayNumberOf(t); }

// Turns a day number into a date, dropping the time of day. Day number 25569 becomes zero days,
// and 25570.75 is floored to 25570 and becomes one day. The floor comes before the cast, so a
// fraction cannot shift the day.
ui::DateTime DateTimeOf(double dateNumber) {
  return ui::DateTime(std::chrono::days(static_cast<int>(std::floor(dateNumber)) - 25569));
}

void OpenDrawer(app::TPosF& pos) { OpenCashDrawer(pos, SystemText(pos, "CashDrawer"), SystemText(pos, "InvoiceForm")); }

// The terminal is read once and used both for the entry and for looking up its shift, so the two
// agree. The shift is the one active at the moment of writing, whatever date the entry carries.
void WriteLog(app::TPosF& pos, const std::string& code, double date) {
  kdb::TKDBDatabase& db = Database(pos);
  const int ws = Workstation(pos);
  AppendLog(db, LogEntry{date, app::NowTimeOfDay(), pos.OperatorHolder_, code, ws,
                         app::WorkstationShift(db, PerWorkstation(pos), ws)});
}

// Gives the folder for the day's files: a "dayend" folder under the session's private directory
// or, without one, under a temporary folder of this process. It throws when neither base can be
// had.
std::string PaperFolder(app::TPosF& pos) {
  namespace fs = std::filesystem;
  std::string base;
  if (pos.DM && pos.DM->KDBSession1) base = pos.DM->KDBSession1->PrivateDir();
  if (base.empty()) {
    // No data module (a form made on its own): a folder of this process
    // only, made private (0700) by mkdtemp and removed at exit.
    static const struct Own {
      std::string path;
      Own() {
        std::string t = (fs::temp_directory_path() / "kalvo-dayend-XXXXXX").string();
        // mkdtemp replaces the six X characters inside t itself, so the path is taken from t after
        // the call. On failure path stays empty, which the check below turns into an exception.
        if (::mkdtemp(t.data())) path = t;
      }
      ~Own() {
        // With the error code overload a file that cannot be removed is not reported as a
        // filesystem exception, which must not leave a destructor.
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
      }
    } own;
    if (own.path.empty()) throw std::runtime_error("no private folder for the day's files");
    base = own.path;
  }
  const fs::path folder = fs::path(base) / "dayend";
  fs::create_directories(folder);
  // Set on each call, because create_directories leaves an existing folder's permissions as they
  // were. The replace option drops group and other rights instead of adding to them.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  return folder.string();
}

// Prints a list on the receipt printer and turns a failure into a log entry and a message. The
// exception stops here, so the caller goes on even when no paper came out.
void PrintPaper(app::TPosF& pos, const ListReport& report, bool storedLayout) {
  const std::string printer = pos.VariablesF ? pos.VariablesF->InvoicePrinter : std::string();
  try {
    kdb::TKDBDatabase& db = Database(pos);
    // Stays null unless a stored layout is asked for. PrintListReport gets a bare pointer, so the
    // table has to live until that call returns.
    std::unique_ptr<kdb::TKDBTable> layouts;
    if (storedLayout) layouts = OpenReportFile(db);
    PrintListReport(db, report, printer, layouts.get());
  } catch (const std::exception& e) {
    devices::LogDeviceError(report.Name + ": " + e.what());
    ui::ShowMessage(app::PrintFailureText("No se imprimio \"" + report.Title + "\"",
                                          "\"" + report.Title + "\" was not printed", "", printer, e));
  }
}

}  // namespace dayend

// Slider positions count from 1, and position 3 is full size: 1 gives 33.3 percent, 3 gives 100
// and 5 gives 166.7. Dividing by 3.0 rather than 3 keeps the fraction.
double PrintSizeOf(int position) { return position / 3.0 * 100.0; }

// Scales the 1800 by 2400 rectangle that stands for 100 percent. A size of 33.33... gives 600 by
// 800 and 166.66... gives 3000 by 4000; rounding keeps a product such as 599.9999 from being cut
// to 599.
PrintRect ScreenPrintRect(double printSize) {
  const double f = printSize / 100.0;
  return PrintRect{int(std::lround(1800 * f)), int(std::lround(2400 * f))};
}

// ---- TPrintSizeF ----

TPrintSizeF::TPrintSizeF(app::TPosF& pos) : ui::Form("TPrintSizeF", "PrintSizeF"), pos_(pos) {
  Caption = "Tamano";
  SetBounds(300, 200, 340, 220);
  Label1.SetBounds(8, 8, 324, 80);
  Label1.WordWrap = true;
  TrackBar1.SetBounds(8, 92, 324, 44);
  TrackBar1.Items = {"1", "2", "3", "4", "5"};
  TrackBar1.Columns = 5;
  // ItemIndex counts from 0, so 2 is the stop labelled "3", which PrintSizeOf turns into 100
  // percent.
  TrackBar1.ItemIndex = 2;
  Edit1.SetBounds(8, 146, 140, 21);
  Edit1.ReadOnly = true;
  Edit1.Text = "100";
  Label2.SetBounds(152, 150, 20, 16);
  OKBtn.SetBounds(130, 180, 75, 25);
  OKBtn.ModalResult = ui::mrOk;
  OnShow = [this](ui::Component* s) { FormShow(s); };
  TrackBar1.OnClick = [this](ui::Component* s) { TrackBar1Change(s); };
}

// Every showing starts again from 100, so a size picked for an earlier print is not carried over.
void TPrintSizeF::FormShow(ui::Component*) {
  // The slider and the size agree on show: both at 100 %.
  TrackBar1.ItemIndex = 2;
  if (pos_.VariablesF) pos_.VariablesF->PrintSize = 100;
  Edit1.Text = "100";
}

// The size goes to the settings at once, not when OK is pressed. OK merely closes the dialog, and
// BitBtn2Click reads the stored size without looking at how the dialog ended.
void TPrintSizeF::TrackBar1Change(ui::Component*) {
  // The index counts from 0 and PrintSizeOf from 1: the last stop has index 4, is passed as 5 and
  // gives 166.7.
  const double size = PrintSizeOf(TrackBar1.ItemIndex() + 1);
  if (pos_.VariablesF) pos_.VariablesF->PrintSize = size;
  // The number in its general form: 33.3333333333333, 100, 166.666666666667.
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", size);
  Edit1.Text = text;
}

// ---- TDayRepfilterF ----

TDayRepfilterF::TDayRepfilterF(app::TPosF& pos) : ui::Form("TDayRepfilterF", "DayRepfilterF"), pos_(pos) {
  Caption = "Filtro";
  SetBounds(300, 200, 260, 150);
  Label1.SetBounds(8, 10, 70, 16);
  Edit1.SetBounds(90, 8, 80, 21);
  Edit1.Hint = "Limitar  transacciones de cobro al terminal. Numero 0 no limita a terminal.";
  UpDown1Up.SetBounds(170, 7, 16, 12);
  UpDown1Down.SetBounds(170, 19, 16, 12);
  Label2.SetBounds(8, 38, 70, 16);
  Edit2.SetBounds(90, 36, 80, 21);
  Edit2.Hint = "Solo las del turno.  Numero 0 da todos los turnos.";
  UpDown2Up.SetBounds(170, 35, 16, 12);
  UpDown2Down.SetBounds(170, 47, 16, 12);
  // The arrows step the number between 0 and 100.
  auto step = [](ui::Edit& box, int delta) {
    const auto n = ParseFilterNumber(box.Text());
    box.Text = std::to_string(std::clamp(n.value_or(0) + delta, 0, 100));
  };
  UpDown1Up.OnClick = [this, step](ui::Component*) { step(Edit1, 1); };
  UpDown1Down.OnClick = [this, step](ui::Component*) { step(Edit1, -1); };
  UpDown2Up.OnClick = [this, step](ui::Component*) { step(Edit2, 1); };
  UpDown2Down.OnClick = [this, step](ui::Component*) { step(Edit2, -1); };
  Label3.SetBounds(8, 66, 70, 16);
  Edit3.SetBounds(90, 64, 80, 21);
  OKBtn.SetBounds(40, 100, 75, 25);
  CancelBtn.SetBounds(130, 100, 75, 25);
  CancelBtn.ModalResult = ui::mrCancel;
  OnShow = [this](ui::Component* s) { FormShow(s); };
  // OKBtn has no ModalResult of its own, unlike CancelBtn, because OKBtnClick must be able to
  // refuse the input and keep the dialog open.
  OKBtn.OnClick = [this](ui::Component* s) { OKBtnClick(s); };
}

// Starts from the filter in the settings, which ReportsRun fills from its own boxes just before it
// opens this dialog. The three labels carry terminal, shift and operator, in that order.
void TDayRepfilterF::FormShow(ui::Component*) {
  if (!pos_.VariablesF) return;
  Edit1.Text = pos_.VariablesF->Label32;
  Edit2.Text = pos_.VariablesF->Label33;
  Edit3.Text = pos_.VariablesF->Label34;
}

// Checks terminal and shift before storing anything, so a bad number leaves the stored filter
// whole. The operator is free text and is not checked.
void TDayRepfilterF::OKBtnClick(ui::Component*) {
  // Only a confirmed filter reaches the settings store; Cancel leaves it.
  if (!ParseFilterNumber(Edit1.Text()) || !ParseFilterNumber(Edit2.Text())) {
    ui::ShowMessage("Terminal y turno son numeros");
    return;
  }
  if (pos_.VariablesF) {
    pos_.VariablesF->Label32 = Edit1.Text();
    pos_.VariablesF->Label33 = Edit2.Text();
    pos_.VariablesF->Label34 = Edit3.Text();
  }
  // Setting the result comes last: ReportsRun takes mrOk as the sign that the labels now hold the
  // confirmed filter.
  ModalResult = ui::mrOk;
}

// ---- TEndOfDF ----

namespace {

// Captions of the figure boxes, one row per panel, with nullptr marking the end of a shorter row.
// The texts double as keys: Box looks them up and kDayFields pairs them with fields, so a caption
// changed here has to change in those places too.
const char* const kPanels[4][7] = {
    {"Cobrado", "Prepagado", "Pago a Bal", "TotPagado", "No Cobrado", nullptr, nullptr},
    {"Desc en Cobro", "Cupones", "Cargos Adi", "Rebaja Precio", "Venta", nullptr, nullptr},
    {"Tarjeta Cr", "ATH", "Efectivo", nullptr, nullptr, nullptr, nullptr},
    {"Piezas entraron", "Piezas entregadas", "Facturas", "Pagos", "Nuevos Clientes", "Fac. Camb", "Fac Reinstalada"}};
// Pairs a box caption with the day row's field. Each caption must also stand in kPanels, since
// ShowDayRow writes straight to the box it finds. "TotPagado" has no field here; SBcalcDayClick
// and PostDay fill that box from the calculated figures.
const std::pair<const char*, const char*> kDayFields[] = {
    {"Cobrado", "TotDollarIn"},   {"Prepagado", "Prepaid"},      {"Pago a Bal", "PayToBal"},
    {"No Cobrado", "Credit"},     {"Desc en Cobro", "Disc"},     {"Cupones", "CupDisc"},
    {"Cargos Adi", "LineUpch"},   {"Rebaja Precio", "LineDownc"}, {"Venta", "TotSale"},
    {"Tarjeta Cr", "CreditCard"}, {"ATH", "ATM"},                {"Efectivo", "Cash"},
    {"Piezas entraron", "ItemQty"}, {"Piezas entregadas", "Cntrout"}, {"Facturas", "Cliin"},
    {"Pagos", "CliOut"},          {"Nuevos Clientes", "NewCli"}, {"Fac. Camb", "ChgInv"},
    {"Fac Reinstalada", "ReinstInv"}};
// The first title is also the language test: PaymentsDetailLayout compares the label with
// "INGRESOS", so the two texts have to stay the same.
const char* const kPanelTitles[4] = {"INGRESOS", "FACTURADO", "PAGOS EN:", "ACTIVIDAD DEL DIA"};

// The four grids of the day's history lines, by the ticket's operator:
// hint, column titles, the summed amount and the lines it sums.
struct LineGrid {
  const char* hint;
  const char* operTitle;
  const char* sumTitle;
  // SQL expression placed inside sum(). It may use the aliases h for hist and l for histl, which
  // OpenLists gives the tables.
  const char* amount;
  // SQL condition added to the join with "and". An "or" inside it needs its own parentheses, as in
  // the last entry, or it would undo the date and join conditions.
  const char* where;
};
// The order must match the lineGrids arrays in the constructor and in OpenLists, which pair
// entries and grids by index. The first two conditions use strict comparisons, so a line whose
// ExtLUpch equals chrg * numi lands in neither. The third leaves out MenuNum 11 and 12, which
// belong to the fourth.
const LineGrid kLineGrids[4] = {
    {"Cargos adicionales", "Oper", "Cargos Adic", "l.chrg * l.numi - l.numi * l.ExtLUpch",
     "l.ExtLUpch > 0 and l.ExtLUpch < l.chrg * l.numi"},
    {"Descuento en precio de articulos. (downcharge)", "Oper", "Rebajas", "l.chrg * l.numi - l.numi * l.ExtLUpch",
     "l.ExtLUpch > 0 and l.ExtLUpch > l.chrg * l.numi"},
    {"Precios alterados sin precio base. Ejemplo Traje de novia.", "oper", "Sin Base", "l.chrg * l.numi",
     "l.ExtLUpch = 0 and l.MenuNum <> 11 and l.MenuNum <> 12"},
    {"Descuentos en Factura", "oper", "Cupones", "l.chrg * l.numi", "(l.MenuNum = 11 or l.MenuNum = 12)"}};

// Builds a query on the same session and database as db and hands it over unopened, so the caller
// can set parameters before Open. The returned pointer owns the query.
std::unique_ptr<kdb::TKDBQuery> Query(kdb::TKDBDatabase& db, const std::vector<std::string>& sql) {
  auto q = std::make_unique<kdb::TKDBQuery>(nullptr);
  q->SetSessionName(db.SessionName());
  q->SetDatabaseName(db.DatabaseName());
  q->SetSQL(sql);
  return q;
}

}  // namespace

// Builds the controls, opens the day cursor and connects the handlers. No day is chosen and no
// figure calculated here; that waits for FormShow.
TEndOfDF::TEndOfDF(app::TPosF& pos, bool limited) : ui::Form("TEndOfDF", "EndOfDF"), pos_(pos), limited_(limited) {
  Caption = "Reporte Gerente";
  SetBounds(20, 20, 1000, 680);
  // The order ties panel p to row p of kPanels and to title p of kPanelTitles.
  ui::Panel* panels[4] = {&Panel1, &Panel2, &Panel3, &Panel4};
  for (int p = 0; p < 4; ++p) {
    panels[p]->SetBounds(8 + p * 245, 8, 238, 190);
    ui::Label& title = panels[p]->Add<ui::Label>("LabTitle" + std::to_string(p + 1), kPanelTitles[p]);
    title.SetBounds(6, 4, 200, 18);
    // Kept because its caption, possibly translated, later tells PaymentsDetailLayout which
    // language is shown.
    if (p == 0) incomeTitle_ = &title;
    // Stops at seven boxes or at the first nullptr, so the third panel gets three boxes and the
    // fourth gets seven.
    for (int i = 0; i < 7 && kPanels[p][i]; ++i) {
      const std::string cap = kPanels[p][i];
      // Numbers the controls by panel and row, counting from 1: the first box of the second panel
      // is "EdC2_1".
      const std::string n = std::to_string(p + 1) + "_" + std::to_string(i + 1);
      panels[p]->Add<ui::Label>("LabC" + n, cap).SetBounds(6, 28 + i * 23, 120, 18);
      ui::Edit& e = panels[p]->Add<ui::Edit>("EdC" + n);
      e.SetBounds(130, 26 + i * 23, 100, 21);
      e.ReadOnly = true;
      // boxes_ keeps a plain pointer next to the caption so that Box can find the control; the
      // panel's Add created it.
      boxes_.emplace_back(cap, &e);
    }
  }
  // The day row's date, then the business date, then the filters.
  wwDBDateTimePicker1.SetBounds(8, 210, 120, 24);
  DateTimePicker1.SetBounds(132, 210, 120, 24);
  Label30.SetBounds(274, 214, 60, 16);
  Edit1.SetBounds(334, 210, 40, 21);
  Edit1.Hint = "Limitar  transacciones de cobro al terminal. Numero 0 no limita a terminal.";
  UpDown1Up.SetBounds(374, 209, 16, 12);
  UpDown1Down.SetBounds(374, 221, 16, 12);
  Label31.SetBounds(394, 214, 40, 16);
  Edit2.SetBounds(434, 210, 40, 21);
  UpDown2Up.SetBounds(474, 209, 16, 12);
  UpDown2Down.SetBounds(474, 221, 16, 12);
  Edit2.Hint = "Solo las del turno.  Numero 0 da todos los turnos.";
  Label35.SetBounds(494, 214, 30, 16);
  Edit4.SetBounds(524, 210, 40, 21);
  Edit3.SetBounds(584, 210, 40, 21);
  Edit3.Hint = "Turno Activo";
  Edit3.ReadOnly = true;
  LabRecalc.SetBounds(716, 288, 276, 16);
  SBPostD.SetBounds(776, 208, 180, 26);
  // Hidden until SBcalcDayClick has run once. ReportsRun reads this visibility as the sign that
  // the day was recalculated and may be posted.
  SBPostD.Visible = false;
  // Each button as wide as its caption needs ("&Imprime Pantalla" and
  // "Modif forma pago" were cut at a common width).
  int x = 8;
  for (const auto& [b, width] : std::initializer_list<std::pair<ui::Control*, int>>{
           {&SBcalcDay, 84}, {&SpeedButton1, 84}, {&SpeedButton5, 100}, {&SpeedButton2, 80}, {&SpeedButton7, 64},
           {&BitBtn2, 140}, {&SpeedButton4, 52}, {&LoadCount, 70}, {&sbModFPago, 130}, {&BitBtn1, 90}}) {
    b->SetBounds(x, 244, width, 28);
    // The next button starts four pixels after this one: SBcalcDay runs from 8 to 92, so
    // SpeedButton1 starts at 96.
    x += width + 4;
  }
  SpeedButton1.Hint = "Restablese Turno a 1";
  BitBtn2.Hint = "Imprime esta pantalla..";
  BitBtn1.ModalResult = ui::mrCancel;
  BitBtn3.SetBounds(8, 282, 110, 28);
  SBshift.SetBounds(122, 282, 94, 28);
  RadioGroup1.SetBounds(230, 278, 260, 36);
  SpeedButton6.SetBounds(500, 282, 94, 28);
  SBnotPickup.SetBounds(598, 282, 110, 28);
  RadioGroup1.Items = {"Transacciones", "NumFactura"};
  RadioGroup1.Columns = 2;
  RadioGroup1.ItemIndex = 0;
  GridPayOper.SetBounds(8, 322, 262, 150);
  GridPayOper.Hint = "Cobros por operador.";
  GridSalesOper.SetBounds(276, 322, 190, 150);
  GridSalesOper.Hint = "Ventas por operador";
  wwDBGrid1.SetBounds(8, 480, 984, 190);
  wwDBGrid1.Hint = "Pagos y transacciones";
  ui::DBGrid* lineGrids[4] = {&GridUpch, &GridDownc, &GridNoBase, &GridCoupons};
  for (int i = 0; i < 4; ++i) {
    lineGrids[i]->SetBounds(472 + i * 130, 322, 126, 150);
    lineGrids[i]->Hint = kLineGrids[i].hint;
    lineGrids[i]->ReadOnly = true;
    lineGrids[i]->AddColumn("oper", kLineGrids[i].operTitle, 34);
    lineGrids[i]->AddColumn("amount", kLineGrids[i].sumTitle, 74).DisplayFormat = "#,##0.00";
  }
  ToolbarButton971.SetBounds(966, 214, 26, 22);

  // Handlers are connected after the controls have their starting values, so none of those
  // assignments can run a handler on a half-built form.
  OnShow = [this](ui::Component* s) { FormShow(s); };
  DateTimePicker1.OnChange = [this](ui::Component* s) { DateTimePicker1Change(s); };
  // Closing the calendar, leaving the box and pressing Return share one handler that moves to the
  // day without recalculating. OnChange is the path that also recalculates.
  DateTimePicker1.OnCloseUp = [this](ui::Component* s) { DateTimePicker1Take(s); };
  DateTimePicker1.OnExit = [this](ui::Component* s) { DateTimePicker1Take(s); };
  DateTimePicker1.OnKeyDown = [this](ui::Component* s, ui::KeyCode& key, ui::ShiftState) {
    if (key != ui::vk::Return) return;
    key = 0;
    DateTimePicker1Take(s);
  };
  wwDBDateTimePicker1.OnCloseUp = [this](ui::Component* s) { wwDBDateTimePicker1CloseUp(s); };
  // The form's own cursor on the day rows shows the row's date; it is only
  // read (an edit would lock the row that every payment of the day adds to).
  wwTblDay = OpenTable(dayend::Database(pos_), "day");
  // The cursor is closed while its mode changes to read-only and opened again before the date box
  // is bound to it.
  wwTblDay->Close();
  wwTblDay->SetReadOnly(true);
  wwTblDay->Open();
  DSDay.SetDataSet(wwTblDay.get());
  wwDBDateTimePicker1.SetDataSource(&DSDay);
  wwDBDateTimePicker1.SetDataField("Date");
  OnClose = [this](ui::Component*, ui::CloseAction&) {
    if (wwTblDay && wwTblDay->Active()) wwTblDay->Cancel();
  };
  // The journal lists are filtered when an arrow is released; typing into
  // the boxes alone filters nothing.
  UpDown1Up.OnClick = [this](ui::Component*) { StepFilter(Edit1, 1); };
  UpDown1Down.OnClick = [this](ui::Component*) { StepFilter(Edit1, -1); };
  UpDown2Up.OnClick = [this](ui::Component*) { StepFilter(Edit2, 1); };
  UpDown2Down.OnClick = [this](ui::Component*) { StepFilter(Edit2, -1); };
  SBPostD.OnClick = [this](ui::Component* s) { SBPostDClick(s); };
  SBcalcDay.OnClick = [this](ui::Component* s) { SBcalcDayClick(s); };
  SpeedButton1.OnClick = [this](ui::Component* s) { SpeedButton1Click(s); };
  SpeedButton5.OnClick = [this](ui::Component* s) { SpeedButton5Click(s); };
  SpeedButton2.OnClick = [this](ui::Component* s) { SpeedButton2Click(s); };
  SpeedButton7.OnClick = [this](ui::Component* s) { SpeedButton7Click(s); };
  BitBtn2.OnClick = [this](ui::Component* s) { BitBtn2Click(s); };
  SpeedButton4.OnClick = [this](ui::Component* s) { SpeedButton4Click(s); };
  LoadCount.OnClick = [this](ui::Component* s) { LoadCountClick(s); };
  sbModFPago.OnClick = [this](ui::Component* s) { sbModFPagoClick(s); };
  ToolbarButton971.OnClick = [this](ui::Component* s) { ToolbarButton971Click(s); };
  BitBtn3.OnClick = [this](ui::Component* s) { BitBtn3Click(s); };
  SBshift.OnClick = [this](ui::Component* s) { SBshiftClick(s); };
  RadioGroup1.OnClick = [this](ui::Component* s) { RadioGroup1Click(s); };
  SpeedButton6.OnClick = [this](ui::Component* s) { SpeedButton6Click(s); };
  SBnotPickup.OnClick = [this](ui::Component* s) { SBnotPickupClick(s); };
}

// Takes the date box and the grids off their sources before the members are destroyed, so that
// none of them still refers to a source or dataset that is already gone.
TEndOfDF::~TEndOfDF() {
  wwDBDateTimePicker1.SetDataSource(nullptr);
  DSDay.SetDataSet(nullptr);
  if (wwTblDay && wwTblDay->Active()) {
    wwTblDay->Cancel();
    wwTblDay->Close();
  }
  for (ui::DBGrid* g : {&GridUpch, &GridDownc, &GridNoBase, &GridCoupons}) g->SetDataSource(nullptr);
  GridPayOper.SetDataSource(nullptr);
  GridSalesOper.SetDataSource(nullptr);
  wwDBGrid1.SetDataSource(nullptr);
}

// Finds a figure box by its caption with a linear search. An unknown caption gives nullptr, and
// callers here use the result unchecked, so the text must match kPanels letter for letter, spaces
// and dots included.
ui::Edit* TEndOfDF::Box(const std::string& caption) {
  for (auto& [c, e] : boxes_)
    if (c == caption) return e;
  return nullptr;
}

// Prepares the form at each showing. The filter boxes go to "0" before the day is loaded, because
// SBcalcDayClick opens the lists and those read the boxes.
void TEndOfDF::FormShow(ui::Component*) {
  kdb::TKDBDatabase& db = dayend::Database(pos_);
  const int ws = dayend::Workstation(pos_);
  Edit3.Text = std::to_string(app::WorkstationShift(db, dayend::PerWorkstation(pos_), ws));
  if (limited_) {
    // A level-3 operator sees the day but never resets the shifts.
    Edit3.Visible = false;
    // Hiding the button is backed by a check of limited_ in SpeedButton1Click and in
    // AskShiftReset.
    SpeedButton1.Visible = false;
  }
  Edit1.Text = "0";
  Edit2.Text = "0";
  // Today's row, or the last row not after today; a day without a row
  // shows empty figures.
  const double today = app::TodayNumber();
  double shown = today;
  if (DayRowOf(db, today).empty()) {
    auto day = OpenTable(db, "day");
    double best = 0;
    // Reads every row and keeps the largest date up to today, so the result does not depend on the
    // table's order. With rows for days 100, 103 and 110 and today at 105, it settles on 103.
    for (day->First(); !day->Eof(); day->Next()) {
      const double d = std::floor(day->FieldByName("Date").AsDateTime());
      if (d <= today && d > best) best = d;
    }
    // best is still 0 when no row qualifies; then today stays the shown day and its figures are
    // empty.
    if (best > 0) shown = best;
  }
  GoToDay(shown);
  SBcalcDayClick(nullptr);
  // The business date's calendar comes up open on the shown day.
  DateTimePicker1.DroppedDown = true;
}

// Moves the form to a day and brings both date boxes into line with it. The journal lists and the
// recalculation are left to SBcalcDayClick, which callers run afterwards when they want them.
void TEndOfDF::GoToDay(double date) {
  date = std::floor(date);
  // Another day: its own row shows (figures kept for the day before would
  // read as this day's). The same day keeps the figures on the screen, the
  // recalculated ones too.
  const bool another = date != dateh;
  // Must come before ShowDayRow below, which returns without doing anything while frozen_ is set.
  if (another) Frozen(false);
  dateh = date;
  // Leaves any pending state and rereads the table, so that Locate can find a row added since the
  // cursor was opened.
  wwTblDay->Cancel();
  wwTblDay->Refresh();
  const ui::DateTime t = dayend::DateTimeOf(dateh);
  // A day without a row keeps the date chosen in both boxes.
  if (!wwTblDay->Locate("Date", kdb::TKDBVariant::DateTime(dateh), 0)) wwDBDateTimePicker1.DateTime = t;
  // Assigned only when different. When the call comes from this picker's own handlers, it already
  // holds the date and is left alone.
  if (DateTimePicker1.DateTime() != t) DateTimePicker1.DateTime = t;
  if (another) ShowDayRow();
}

void TEndOfDF::wwDBDateTimePicker1CloseUp(ui::Component*) {
  // The day's row without a recalculation.
  GoToDay(dayend::DateNumber(wwDBDateTimePicker1.DateTime()));
}

// May run more than once for a single choice, for example on Return and again on leaving the box.
// The repeat is harmless to the figures, because GoToDay keeps them when the day is the same.
void TEndOfDF::DateTimePicker1Take(ui::Component*) { GoToDay(dayend::DateNumber(DateTimePicker1.DateTime())); }

// Runs an action with the drop-down calendar closed; the calendar is not dropped down again
// afterwards. With hideBox the date box itself is hidden too, but only if the calendar was open
// and the box visible, so a box hidden earlier is not made visible by mistake.
void TEndOfDF::WithCalendarClosed(bool hideBox, const std::function<void()>& run) {
  const bool open = DateTimePicker1.DroppedDown();
  if (open) DateTimePicker1.DroppedDown = false;
  const bool hide = hideBox && open && DateTimePicker1.Visible();
  if (hide) DateTimePicker1.Visible = false;
  try {
    run();
  } catch (...) {
    // The box has to return on the failing path as well, so it is restored before the exception
    // goes on to the caller.
    if (hide) DateTimePicker1.Visible = true;
    throw;
  }
  if (hide) DateTimePicker1.Visible = true;
}

void TEndOfDF::DateTimePicker1Change(ui::Component*) {
  // Needed besides the call inside GoToDay, which unfreezes only for a different day. Choosing the
  // posted day again therefore releases its figures too.
  Frozen(false);
  GoToDay(dayend::DateNumber(DateTimePicker1.DateTime()));
  // Reset before the recalculation, since OpenLists takes its terminal and shift limits from these
  // boxes.
  Edit1.Text = "0";
  Edit2.Text = "0";
  SBcalcDayClick(nullptr);
}

// Turns the boxes into a journal filter and reports through ok whether both are numbers. The ok
// pointer is written without a check, so it must not be null.
JournalFilter TEndOfDF::Filter(bool withOper, bool* ok) {
  // The boxes are numbers or nothing: a typed text never reaches a filter.
  const auto ws = ParseFilterNumber(Edit1.Text()), shift = ParseFilterNumber(Edit2.Text());
  *ok = ws && shift;
  JournalFilter f;
  // Both numbers are taken or neither: with "3" as terminal and "x" as shift, the terminal limit
  // is left out as well.
  if (*ok) {
    f.Wsid = *ws;
    f.Shift = *shift;
  }
  if (withOper) f.Oper = Edit4.Text();
  return f;
}

// Steps a number down to 0 at the lowest and has no upper limit, unlike the arrows of
// TDayRepfilterF, which stop at 100. Text that is no number is left as it is for FilterChange to
// report and reset.
void TEndOfDF::StepFilter(ui::Edit& box, int delta) {
  if (const auto n = ParseFilterNumber(box.Text())) box.Text = std::to_string(std::max(0, *n + delta));
  FilterChange(&box);
}

void TEndOfDF::FilterChange(ui::Component*) {
  bool ok = false;
  // Called for its verdict only; OpenLists reads the boxes again, after any bad one has been set
  // to "0" below.
  Filter(false, &ok);
  if (!ok) {
    // The box that is not a number goes back to "every one".
    ui::ShowMessage("Terminal y turno son numeros");
    for (ui::Edit* e : {&Edit1, &Edit2})
      if (!ParseFilterNumber(e->Text())) e->Text = "0";
  }
  OpenLists();
}

// Rebuilds the seven queries behind the grids for the day in dateh. The terminal and shift limits
// apply to the transaction list alone; the totals by operator and the four line grids cover the
// whole day.
void TEndOfDF::OpenLists() {
  kdb::TKDBDatabase& db = dayend::Database(pos_);
  bool ok = false;
  const JournalFilter f = Filter(false, &ok);
  // The grids let go of their sources first, because assigning a new query below destroys the one
  // they were showing.
  GridPayOper.SetDataSource(nullptr);
  GridSalesOper.SetDataSource(nullptr);
  wwDBGrid1.SetDataSource(nullptr);
  // The boxes decide only which conditions the text contains; their values travel as parameters.
  // Terminal 2 with shift 0 gives "date = :d and wsid = :w", since 0 means no limit.
  QTrans = Query(db, {"select InvNum, Pay, Disc, Credit, Oper, Pat, Pat2, Time, Wsid, Shift, Discl, CardType, Type",
                      "from trans where date = :d" + std::string(ok && f.Wsid ? " and wsid = :w" : "") +
                          (ok && f.Shift ? " and shift = :s" : "") +
                          (RadioGroup1.ItemIndex() == 1 ? " order by InvNum" : "")});
  QTrans->ParamByName("d").SetAsDate(dateh);
  // Set under the same test that added the condition, because the query has no parameter of that
  // name otherwise.
  if (ok && f.Wsid) QTrans->ParamByName("w").SetAsInteger(f.Wsid);
  if (ok && f.Shift) QTrans->ParamByName("s").SetAsInteger(f.Shift);
  QPayOper = Query(db, {"select oper, sum(pay) pagos, sum(disc) descuentos, sum(credit) creditos from trans",
                        "where date = :d group by oper order by oper"});
  QPayOper->ParamByName("d").SetAsDate(dateh);
  QSalesOper = Query(db, {"select oper, sum(total) ventas, sum(toti) piezas from hist where date = :d",
                          "group by oper order by oper"});
  QSalesOper->ParamByName("d").SetAsDate(dateh);
  ui::DBGrid* lineGrids[4] = {&GridUpch, &GridDownc, &GridNoBase, &GridCoupons};
  for (int i = 0; i < 4; ++i) {
    lineGrids[i]->SetDataSource(nullptr);
    // The amount and the condition are fixed texts from kLineGrids, so joining them into the
    // statement brings in nothing typed by the operator.
    QLines[i] = Query(db, {std::string("select h.oper, sum(") + kLineGrids[i].amount + ") amount",
                           "from hist h, histl l where l.num = h.num and h.date = :d",
                           std::string("and ") + kLineGrids[i].where, "group by h.oper order by h.oper"});
    QLines[i]->ParamByName("d").SetAsDate(dateh);
  }
  // The opens share one guarded call: a query that fails also keeps the ones after it from being
  // opened.
  app::Guarded([&] {
    QTrans->Open();
    QPayOper->Open();
    QSalesOper->Open();
    for (auto& q : QLines) q->Open();
  });
  for (int i = 0; i < 4; ++i) {
    DSLines[i].SetDataSet(QLines[i].get());
    lineGrids[i]->SetDataSource(&DSLines[i]);
  }
  DSTrans.SetDataSet(QTrans.get());
  DSPayOper.SetDataSet(QPayOper.get());
  DSSalesOper.SetDataSet(QSalesOper.get());
  // The columns are added on the first run only. GridPayOper's column count answers for all three
  // grids filled in this block, so they have to be set up together; without the test each refresh
  // would add the columns again.
  if (GridPayOper.ColumnCount() == 0) {
    for (auto [f2, t] : std::initializer_list<std::pair<const char*, const char*>>{
             {"InvNum", "Num Fact"}, {"Pay", "Pagado"}, {"Disc", "Descu"}, {"Credit", "Credito"}, {"Oper", "Oper"},
             {"Pat", "Cli"}, {"Pat2", "Clie2"}, {"Time", "Hora"}, {"Wsid", "Term"}, {"Shift", "Turno"},
             {"Discl", "Clase Des"}, {"CardType", "Targeta"}, {"Type", "Tipo"}})
    {
      ui::GridColumn& c = wwDBGrid1.AddColumn(f2, t, 70);
      if (std::string(f2) == "Pay" || std::string(f2) == "Disc" || std::string(f2) == "Credit")
        c.DisplayFormat = "#,##0.00";
    }
    GridPayOper.AddColumn("oper", "Oper", 36);
    GridPayOper.AddColumn("pagos", "Pagos", 64).DisplayFormat = "#,##0.00";
    GridPayOper.AddColumn("descuentos", "Descuentos", 74).DisplayFormat = "#,##0.00";
    GridPayOper.AddColumn("creditos", "Creditos", 66).DisplayFormat = "#,##0.00";
    GridSalesOper.AddColumn("oper", "Oper", 36);
    GridSalesOper.AddColumn("ventas", "Ventas", 70).DisplayFormat = "#,##0.00";
    GridSalesOper.AddColumn("piezas", "Piezas", 52);
  }
  wwDBGrid1.SetDataSource(&DSTrans);
  GridPayOper.SetDataSource(&DSPayOper);
  GridSalesOper.SetDataSource(&DSSalesOper);
}

// frozen_ is what ShowDayRow obeys; disabling the boxes makes the state visible. SBcalcDayClick
// still writes its five boxes while frozen, so code that must keep posted figures has to allow for
// that.
void TEndOfDF::Frozen(bool on) {
  frozen_ = on;
  for (auto& [caption, box] : boxes_) box->Enabled = !on;
}

void TEndOfDF::SBPostDClick(ui::Component*) {
  app::Shown("No se posteo el total del dia", "The day's total was not posted", [&] { PostDay(); });
}

// Writes the day row for dateh and shows the result. SBPostDClick wraps it with a failure message,
// while ReportsRun calls it directly, so there an exception ends the run before a report is made.
void TEndOfDF::PostDay() {
  // The figures are recalculated and written in the same transaction, so
  // the row takes the journal as it stands, payments made since the last
  // recalculation included; the screen then shows the row as written.
  const DayFigures f = PostDayFigures(dayend::Database(pos_), dateh);
  // Lifted so that ShowDayRow rereads a row posted a second time; Frozen(true) at the end sets it
  // again.
  frozen_ = false;
  ShowDayRow();
  // Filled by hand because the total has no entry in kDayFields. ShowDayRow has just set the other
  // boxes.
  Box("TotPagado")->Text = AmountText(f.TotPagado);
  // With 500 paid in total, 120 of it prepaid and 80 not collected, the line gives 380 after J-P,
  // 120 after P and 80 after C.
  LabRecalc.Caption = "J-P " + AmountText(f.TotPagado - f.Prepagado) + "  P " + AmountText(f.Prepagado) + "  C " +
                      AmountText(f.NoCobrado);
  // The posted figures stay on the screen until another day is chosen.
  Frozen(true);
}

// Copies the stored row into the boxes by way of kDayFields and does nothing while the figures are
// frozen. It reads the database afresh through DayRowOf, not through the form's own cursor.
void TEndOfDF::ShowDayRow() {
  if (frozen_) return;
  kdb::TKDBDatabase& db = dayend::Database(pos_);
  const auto row = DayRowOf(db, dateh);
  for (const auto& [caption, field] : kDayFields) {
    ui::Edit* e = Box(caption);
    std::string v;
    // A field absent from the row, or a day without a row, leaves the text empty.
    for (const auto& [k, value] : row)
      if (k == field) v = value;
    const app::FieldSpec* spec = app::TableOf("day").Field(field);
    // Money fields show an empty value as a formatted zero, while other fields stay blank. A
    // stored text that is no number makes stod throw, which SBcalcDayClick reports as an error on
    // the day file.
    if (spec && spec->type == kdb::ftCurrency)
      v = AmountText(v.empty() ? Currency() : Currency::FromDouble(std::stod(v)));
    e->Text = v;
  }
}

// Shows the stored row, then the lists, then the recalculated income figures. The row has to come
// first: shown last, it would put the stored values back over the new ones.
void TEndOfDF::SBcalcDayClick(ui::Component*) {
  kdb::TKDBDatabase& db = dayend::Database(pos_);
  try {
    ShowDayRow();
  } catch (const std::exception&) {
    ui::ShowMessage("error on day file");
  }
  OpenLists();
  // Screen figures only: the day row is not written.
  const DayFigures f = RecalculateDay(db, dateh);
  Box("Cobrado")->Text = AmountText(f.Cobrado);
  Box("Prepagado")->Text = AmountText(f.Prepagado);
  Box("Pago a Bal")->Text = AmountText(f.PagoABal);
  Box("TotPagado")->Text = AmountText(f.TotPagado);
  Box("No Cobrado")->Text = AmountText(f.NoCobrado);
  ++cntrx;
  // From here on the day can be posted, by this button or by ReportsRun.
  SBPostD.Visible = true;
  LabRecalc.Caption = "J-P " + AmountText(f.TotPagado - f.Prepagado) + "  P " + AmountText(f.Prepagado) + "  C " +
                      AmountText(f.NoCobrado);
}

void TEndOfDF::SpeedButton1Click(ui::Component*) {
  // Repeats the rule behind the hidden button, and adds that the operator's rank must be at least
  // 4.
  if (limited_ || pos_.OperRank < 4) return;
  kdb::TKDBDatabase& db = dayend::Database(pos_);
  const int ws = dayend::Workstation(pos_);
  ResetShifts(db, dayend::PerWorkstation(pos_), ws, pos_.OperatorHolder_, app::TodayNumber(), app::NowTimeOfDay());
  // Read back from the database rather than assumed, so the box shows what the reset really left.
  Edit3.Text = std::to_string(app::WorkstationShift(db, dayend::PerWorkstation(pos_), ws));
}

// Works on today's date, not on the day shown in the form, and then closes the form with mrOk.
void TEndOfDF::SpeedButton5Click(ui::Component*) {
  RepostSales(dayend::Database(pos_), app::TodayNumber());
  ModalResult = ui::mrOk;
}

// Offers to set the shifts back to 1 after the reports. The question appears only when some shift
// stands above 1 and the operator may reset, so a day worked in a single shift is not interrupted.
void TEndOfDF::AskShiftReset() {
  kdb::TKDBDatabase& db = dayend::Database(pos_);
  int highest = 0;
  {
    // The inner block ends the use of this table before ResetShifts works on the shifts.
    auto shift = OpenTable(db, "Shift");
    for (shift->First(); !shift->Eof(); shift->Next())
      highest = std::max(highest, shift->FieldByName("Number").AsInteger());
  }
  if (highest <= 1 || limited_ || pos_.OperRank < 4) return;
  if (ui::MessageDlg("Poner Turno en 1?", ui::MsgType::Confirmation, ui::mbYesNo) != ui::mrYes) return;
  // Only "Cuadre = 1" marks the change in the journal; this question sets
  // the numbers back and writes no journal row.
  const int ws = dayend::Workstation(pos_);
  ResetShifts(db, dayend::PerWorkstation(pos_), ws, pos_.OperatorHolder_, app::TodayNumber(), app::NowTimeOfDay(),
              false);
  Edit3.Text = "1";
}

// Makes the day's reports, as previews or, in mail mode, as files listed in LastFiles. The order
// matters: the filter is settled, the day posted if it qualifies, the reports made, and only then
// are the figures refreshed and the shift question asked.
void TEndOfDF::ReportsRun(bool mailMode) {
  kdb::TKDBDatabase& db = dayend::Database(pos_);
  DayReportOptions o;
  o.Date = dateh;
  o.PrintDate = app::TodayNumber();
  o.Workstation = dayend::Workstation(pos_);
  // Chosen on the first run and kept in the member, so later runs use the same folder; a folder
  // set beforehand is respected.
  if (ReportFolder.empty()) ReportFolder = dayend::PaperFolder(pos_);
  o.Folder = ReportFolder;
  std::filesystem::create_directories(ReportFolder);
  bool confirmed = true;
  if (!mailMode) {
    if (pos_.VariablesF) {
      // The dialog takes its starting values from these labels, so the form's boxes are copied
      // there first.
      pos_.VariablesF->Label32 = Edit1.Text();
      pos_.VariablesF->Label33 = Edit2.Text();
      pos_.VariablesF->Label34 = Edit4.Text();
    }
    auto dlg = ui::CreateForm<TDayRepfilterF>(pos_);
    // Cancel is Cancel: the filter stays as it was and the filtered
    // reports are not printed.
    confirmed = dlg->ShowModal() == ui::mrOk;
    if (confirmed && pos_.VariablesF) {
      // Read back from the settings, where OKBtnClick stored them after its check. A value that is
      // no number would count as 0, which sets no limit.
      reportFilter_.Wsid = ParseFilterNumber(pos_.VariablesF->Label32).value_or(0);
      reportFilter_.Shift = ParseFilterNumber(pos_.VariablesF->Label33).value_or(0);
      reportFilter_.Oper = pos_.VariablesF->Label34;
    }
  }
  // Every terminal, shift and operator, once recalculated: the day's
  // figures are posted to its row before the day summary prints it.
  if (Edit1.Text() == "0" && Edit2.Text() == "0" && Edit4.Text().empty() && SBPostD.Visible()) PostDay();
  // The member holds the last confirmed filter, so a cancelled dialog or a mail run, which asks
  // nothing, passes on what an earlier run left there.
  o.Filter = reportFilter_;
  o.FilterConfirmed = confirmed;
  o.English = PaymentsDetailLayout() == "ETrans40w";
  o.JournalByInvoice = RadioGroup1.ItemIndex() == 1;
  o.ReceiptPaper = dayend::SystemText(pos_, "InvoiceForm") == "I";
  ui::App().SetScreenCursor(ui::Cursor::HourGlass);
  try {
    // On the screen the reports open in the preview; the day mail writes
    // the same layouts, with the same figures, as the PDFs it attaches.
    if (mailMode) {
      LastFiles = RunDayReports(db, o);
    } else {
      // Emptied so that files from an earlier mail run are not taken for the result of this one.
      LastFiles.clear();
      ShowDayReports(db, o);
    }
  } catch (...) {
    // The hourglass has to go on the failing path too, or it would stay after the error reached
    // the caller.
    ui::App().SetScreenCursor(ui::Cursor::Default);
    throw;
  }
  ui::App().SetScreenCursor(ui::Cursor::Default);
  // The split the reports posted shows; posted figures stay as they were.
  const bool posted = frozen_;
  // Lifted so that SBcalcDayClick can reread the row through ShowDayRow; the freeze is put back
  // right after if the day was posted.
  frozen_ = false;
  SBcalcDayClick(nullptr);
  if (posted) Frozen(true);
  // The payment form change opens only after a confirmed screen run; a mail run goes on without
  // it.
  if (confirmed && !mailMode) sbModFPagoClick(nullptr);
  AskShiftReset();
}

void TEndOfDF::SpeedButton2Click(ui::Component*) { ReportsRun(false); }

// Makes the report files first, then mails them. An exception from ReportsRun leaves this method
// before the mail is built, so no message goes out with a partial set.
void TEndOfDF::SpeedButton7Click(ui::Component*) {
  ReportsRun(true);
  app::MailAccount account;
  if (pos_.DM) {
    account = pos_.DM->IdSMTP1;
  } else {
    // Without a data module the account comes from the first EmailConf row, whose port is kept in
    // the field FillerN. An empty table leaves the account at its defaults.
    app::Guarded([&] {
      auto conf = OpenTable(dayend::Database(pos_), "EmailConf");
      conf->First();
      if (conf->Eof()) return;
      account.Host = conf->FieldByName("Host").AsString();
      account.Port = conf->FieldByName("FillerN").AsInteger();
      account.UserName = conf->FieldByName("UserName").AsString();
      account.Password = conf->FieldByName("Password").AsString();
    });
  }
  DayMail mail;
  mail.Server.Host = account.Host;
  mail.Server.Port = account.Port;
  // Port 465 speaks TLS from the first byte; other ports, such as 587, start in plain text and
  // switch with STARTTLS.
  mail.Server.Mode = account.Port == 465 ? devices::MailServer::ImplicitTls : devices::MailServer::StartTls;
  mail.Server.UserName = account.UserName;
  mail.Server.Password = account.Password;
  mail.Server.VerifyCertificate = account.VerifyServerCertificate;
  mail.Server.CaFile = MailCaFile;
  // The login name doubles as the sender address.
  mail.FromAddress = account.UserName;
  mail.ShopName = dayend::SystemText(pos_, "Name");
  mail.Add1 = dayend::SystemText(pos_, "Add1");
  mail.Recipients = dayend::SystemText(pos_, "Inv_Text8");
  try {
    SendDayMail(mail, dateh, LastFiles);
    // Reached only when SendDayMail returned without an exception.
    ui::ShowMessage("END");
  } catch (const std::exception& e) {
    // The failure is said first, so that "END" never reads as success.
    ui::ShowMessage("Error  Sending Email\n" + std::string(e.what()));
  }
}

void TEndOfDF::BitBtn2Click(ui::Component*) {
  if (pos_.OperRank < 4) return;
  // The paper shows the day's figures on white: the calendar and the
  // buttons of this action go, the window and its panels turn white and
  // lose their borders, until the print is done or given up.
  struct WhitePrint {
    // The changes are made in the constructor and undone in the destructor, so each way out of
    // BitBtn2Click, a declined print dialog included, restores the form.
    TEndOfDF& f;
    ui::Color formColor;
    std::vector<std::pair<ui::Panel*, std::pair<ui::Color, ui::Bevel>>> panels;
    std::vector<ui::DBGrid*> grids;
    std::vector<ui::Control*> hidden;
    explicit WhitePrint(TEndOfDF& form) : f(form), formColor(form.Color()) {
      if (f.DateTimePicker1.DroppedDown()) f.DateTimePicker1.DroppedDown = false;
      for (ui::Control* b : {static_cast<ui::Control*>(&f.BitBtn2), static_cast<ui::Control*>(&f.BitBtn1),
                             static_cast<ui::Control*>(&f.SBPostD)})
        if (b->Visible()) {
          // Only buttons that were visible are recorded. SBPostD may still be hidden before a
          // recalculation, and must not appear because of a print.
          hidden.push_back(b);
          b->Visible = false;
        }
      for (ui::Panel* p : {&f.Panel1, &f.Panel2, &f.Panel3, &f.Panel4}) {
        // Colour and bevel are saved before the next two lines overwrite them.
        panels.push_back({p, {p->Color(), p->BevelOuter()}});
        p->Color = ui::clWhite;
        p->BevelOuter = ui::Bevel::None;
      }
      for (ui::DBGrid* g : {&f.GridPayOper, &f.GridSalesOper, &f.wwDBGrid1, &f.GridUpch, &f.GridDownc, &f.GridNoBase,
                            &f.GridCoupons})
        if (g->Border()) {
          grids.push_back(g);
          g->Border = false;
        }
      f.Color = ui::clWhite;
    }
    ~WhitePrint() {
      f.Color = formColor;
      for (auto& [p, was] : panels) {
        p->Color = was.first;
        p->BevelOuter = was.second;
      }
      for (ui::DBGrid* g : grids) g->Border = true;
      for (ui::Control* b : hidden) b->Visible = true;
      // Printed or not, the focus ends on the close button.
      if (f.BitBtn1.CanFocus()) f.BitBtn1.SetFocus();
    }
  } white(*this);
  std::string printer;
  int copies = 1;
  // With the setting "D" no size is asked for, and the size already in the settings is used below.
  if (dayend::SystemText(pos_, "InvoiceForm") != "D") {
    auto size = ui::CreateForm<TPrintSizeF>(pos_);
    size->ShowModal();
  }
  if (!ui::PrintDialog(printer, copies)) return;
  // Falls back to 100 percent when there are no settings or the stored size is not positive, so
  // the page cannot shrink to its margins.
  const double scale = pos_.VariablesF && pos_.VariablesF->PrintSize > 0 ? pos_.VariablesF->PrintSize : 100;
  const PrintRect r = ScreenPrintRect(scale);
  // 600 device units an inch: the page is the image's rectangle and a
  // quarter inch of margin.
  const double mm = 25.4 / 600.0;
  try {
    // The 12.7 mm are the two quarter-inch margins together. At 100 percent the rectangle of 1800
    // by 2400 units is 76.2 by 101.6 mm, which gives a page of 88.9 by 114.3 mm.
    rpt::PrintFormImage(*this, printer, copies, r.Width * mm + 12.7, r.Height * mm + 12.7);
  } catch (const std::exception& e) {
    // The day's figures stay on the screen; the operator is told the paper
    // did not come, and why.
    ui::ShowMessage(app::PrintFailureText("No se imprimio la pantalla", "The screen was not printed", "", printer, e));
  }
}

// Builds the drawer log as a list report and shows it in the preview. The cells of each row have
// to follow the order of the columns.
void TEndOfDF::SpeedButton4Click(ui::Component*) {
  // The log is the drawer's audit trail: it is printed, never purged here.
  kdb::TKDBDatabase& db = dayend::Database(pos_);
  ListReport r;
  r.Name = "Logs";
  r.Title = "Logs";
  r.Heading = {DateText(app::TodayNumber())};
  r.Columns = {{"Date", 30}, {"Oper", 15}, {"Log", 12}, {"Wsid", 15}, {"Shift", 15}, {"Time", 25}};
  for (const LogEntry& e : LogRows(db)) {
    // The time is a fraction of a day, and 1440 is the number of minutes in one: 0.5 gives 720,
    // shown as 12:00. The remainder catches rounding up to midnight: 0.9999 rounds to 1440 and
    // becomes 00:00 instead of 24:00.
    const int minutes = int(std::lround(e.Time * 1440)) % 1440;
    char t[8];
    std::snprintf(t, sizeof t, "%02d:%02d", minutes / 60, minutes % 60);
    r.Rows.push_back({DateText(e.Date), e.Oper, e.Code, std::to_string(e.Wsid), std::to_string(e.Shift), t});
  }
  // In the preview as it starts by itself, from which it prints.
  WithCalendarClosed(false, [&] {
    app::Shown("No se mostro el registro de la caja", "The drawer's log was not shown",
               [&] { ShowListReport(db, r, nullptr); });
  });
}

void TEndOfDF::LoadCountClick(ui::Component*) { app::ShowForm("TCountM2F", LoadCount.Caption(), {&pos_, {}}); }

void TEndOfDF::sbModFPagoClick(ui::Component*) {
  WithCalendarClosed(false, [&] {
    // The day travels as the text of its whole day number, so the opened form works on the day
    // shown here.
    app::ShowForm("TReclPF", sbModFPago.Caption(), {&pos_, {{"date", std::to_string(int(dateh))}}});
  });
}

// Sums the payments over the whole trans table; neither the shown day nor the filter boxes limit
// it.
void TEndOfDF::ToolbarButton971Click(ui::Component*) {
  kdb::TKDBDatabase& db = dayend::Database(pos_);
  auto q = Query(db, {"select sum(pay) total from trans"});
  q->Open();
  const Currency total = q->FieldByName("total").AsCurrency();
  q->Close();
  ui::ShowMessage(AmountText(total));
}

// Picks the detail layout by the language on the screen. A translated first title, such as
// "INCOME", selects "ETrans40w", and ReportsRun derives its English option from the same answer.
std::string TEndOfDF::PaymentsDetailLayout() const {
  return incomeTitle_->Caption() != "INGRESOS" ? "ETrans40w" : "Trans40w";
}

void TEndOfDF::RadioGroup1Click(ui::Component*) { OpenLists(); }

// Previews the day's journal for operators of rank 4 or higher, with the same terminal and shift
// limits and the same ordering choice as the list on the form.
void TEndOfDF::BitBtn3Click(ui::Component*) {
  if (pos_.OperRank < 4) return;
  kdb::TKDBDatabase& db = dayend::Database(pos_);
  bool ok = false;
  const JournalFilter f = Filter(false, &ok);  // a box that is no number filters nothing
  app::Shown("No se mostro el diario", "The journal was not shown", [&] {
    // Held in a local because ShowListReport gets a bare pointer to the layouts, which has to stay
    // valid until the preview returns.
    const auto reportFile = OpenReportFile(db);
    ShowListReport(db, JournalListReport(db, dateh, f, RadioGroup1.ItemIndex() == 1), reportFile.get());
  });
}

// Takes the terminal from the settings, not from the filter box, so the totals are those of the
// station the operator sits at.
void TEndOfDF::SBshiftClick(ui::Component*) {
  kdb::TKDBDatabase& db = dayend::Database(pos_);
  app::Shown("No se mostraron los totales del turno", "The shift's totals were not shown", [&] {
    ListReport r = DayShiftTotalsReport(db, dateh, dayend::Workstation(pos_));
    // The totals go to the receipt printer from the preview.
    if (pos_.VariablesF) r.Printer = pos_.VariablesF->InvoicePrinter;
    const auto reportFile = OpenReportFile(db);
    ShowListReport(db, r, reportFile.get());
  });
}

// The date box is hidden, not just closed, while the statistics form is open; WithCalendarClosed
// brings it back afterwards.
void TEndOfDF::SpeedButton6Click(ui::Component*) {
  // Opened from the day's close, the statistics start from today.
  WithCalendarClosed(true,
                     [&] { app::ShowForm("TPcsInfoF", SpeedButton6.Caption(), {&pos_, {{"fromEOD", "a"}}}); });
}

void TEndOfDF::SBnotPickupClick(ui::Component*) { app::ShowForm("TAuditInvByCF", SBnotPickup.Caption(), {&pos_, {}}); }

// The names must match the title labels the constructor creates, LabTitle1 to LabTitle4.
// Translating the first one also changes the result of PaymentsDetailLayout, so an English text
// equal to "INGRESOS" would select the Spanish layout.
void RegisterDayEndEnglishTexts() {
  ui::App().localizer().Register("TEndOfDF", {{"LabTitle1", "Caption", "INCOME"},
                                              {"LabTitle2", "Caption", "BILLED"},
                                              {"LabTitle3", "Caption", "PAID IN:"},
                                              {"LabTitle4", "Caption", "DAY'S ACTIVITY"}});
}

}  // namespace payments
