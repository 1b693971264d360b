/*
 * Builds the shop's button menu, `TMenuF`, together with the about box and a read-only view of the
 * workstation's settings. The menu's constructor lays out six pages of buttons, and many of those
 * buttons click a menu item or button of the main window `pos_`, so that item's own handler runs.
 * Others open a form by class name through `pos_.Shell`, often after comparing the signed-in rank.
 * Two jobs are done here directly: storing the operator choice in the system table, and
 * recalculating the clients' class letters by a fixed list of SQL statements. `buttons_` collects
 * the buttons as they are made, and both the naming of new ones and the lookup by caption depend
 * on it.
 */
#include "app/menu_panel.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <stdexcept>

#include "app/client_hold.h"
#include "app/main_shell.h"
#include "app/operator_words.h"
#include "app/main_window.h"
#include "app/schema.h"
#include "app/transaction.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

namespace app {

namespace {

inline constexpr const char* kProductAddress = "https://kalvo.example";

// The settings store shown to a manager, read only.
class TVariablesF : public ui::Form {
 public:
  // The store is read only while the form is built: its lines are copied into the memo and no
  // reference is kept, so later changes to the settings do not show in an open view.
  explicit TVariablesF(const TVariablesStore& store) : ui::Form("TVariablesF", "VariablesF") {
    Caption = "Variables";
    SetBounds(200, 100, 520, 460);
    Memo1.SetBounds(8, 8, 504, 400);
    Memo1.ReadOnly = true;
    for (const std::string& line : SettingsStoreLines(store)) Memo1.Lines.Add(line);
    OKBtn.SetBounds(222, 418, 75, 30);
    OKBtn.ModalResult = ui::mrOk;
  }
  ui::Memo Memo1{this, "Memo1"};
  ui::Button OKBtn{this, "OKBtn", "OK"};
};

// Searches the component tree depth first and returns the first speed button on which both name
// and caption match exactly, accelerator marks and line breaks included ("&ZOOM" is not "ZOOM").
// Returns null when there is none, and callers must test for that.
ui::SpeedButton* WindowButton(const ui::Component& parent, const std::string& name, const std::string& caption) {
  for (ui::Component* c : parent.Components()) {
    if (auto* b = dynamic_cast<ui::SpeedButton*>(c); b && b->Name() == name && b->Caption() == caption) return b;
    if (ui::SpeedButton* found = WindowButton(*c, name, caption)) return found;
  }
  return nullptr;
}

// Gives the file's last modification in local time. An empty path or a failed `stat` throws
// instead of returning an empty text. The result is 19 characters long, with the date in the first
// 10, which the about box relies on when it cuts the time off.
std::string FileDateText(const std::string& file) {
  struct stat st {};
  if (file.empty() || ::stat(file.c_str(), &st) != 0) throw std::runtime_error("Cannot read the date of " + file);
  std::tm tm{};
  ::localtime_r(&st.st_mtime, &tm);
  char buf[32];
  // Day first, as the shop reads every date.
  std::strftime(buf, sizeof buf, "%d/%m/%Y %H:%M:%S", &tm);
  return buf;
}

}  // namespace

// Each setting becomes one "name: value" line. The two passwords go through `secret`, which gives
// the same eight asterisks whatever their length but leaves an empty one empty, so the reader can
// still tell whether one is set. A new confidential setting has to go through it too.
std::vector<std::string> SettingsStoreLines(const TVariablesStore& s) {
  const std::string masked = "********";
  auto secret = [&](const std::string& v) { return v.empty() ? std::string() : masked; };
  return {"InvoicePrinter: " + s.InvoicePrinter,
          "TagPrinter: " + s.TagPrinter,
          "TagType: " + s.TagType,
          "PermTagPrinter: " + s.PermTagPrinter,
          "CashDrawerPrinter: " + s.CashDrawerPrinter,
          "ReportPrinter: " + s.ReportPrinter,
          "WSIDLab: " + s.WSIDLab,
          "WSIDLab2: " + s.WSIDLab2,
          "DerovAir: " + s.DerovAir,
          "KalvoIni: " + s.KalvoIni,
          "LabMerchID: " + s.LabMerchID,
          "LabPassw: " + secret(s.LabPassw),
          "LabHttp: " + s.LabHttp,
          "LabIvuProc: " + s.LabIvuProc,
          "LabPrintS: " + s.LabPrintS,
          "eServer: " + s.eServer,
          "eFrom: " + s.eFrom,
          "ePassword: " + secret(s.ePassword),
          "eUserName: " + s.eUserName,
          "LabelDatabase: " + s.LabelDatabase,
          "Label38: " + s.Label38};
}

// A class belongs to one client, the pair (Num, Num2): the members of a
// family share a telephone, and one who is late never marks the others.
// The pair is matched as one text, number "/" second number.
std::vector<std::vector<std::string>> ClientClassStatements() {
  // The slash keeps the pairs apart: client 1 with second number 23 gives "1/23" and client 12
  // with 3 gives "12/3", where plain joining would give "123" for both.
  const std::string client = "cast(num as varchar(20)) + '/' + cast(num2 as varchar(11))";
  const std::string ticket = "cast(pat as varchar(20)) + '/' + cast(pat2 as varchar(11))";
  // The order matters, as each later mark overwrites an earlier one. The averages and classes are
  // emptied, the averages filled from tickets of the last 730 days that have a `datep`, then Y, R
  // and O set. An average of 25 days gets Y and then R, and becomes O if the client also has a row
  // in `inv` whose `ddate` is more than 21 days back. An average of exactly 14 gets no letter, and
  // exactly 21 stays Y. `ClientClassesClick` pairs these six by position with its query
  // components.
  return {
      {"delete from \"memory\\avgP\""},
      {"update pat", "set class=''"},
      {"insert into \"memory\\avgP\"", "select pat, pat2, avg(datep-ddate)  avgt  from hist",
       "where hist.datep is not null", "and hist.date > (current_date- 730)", "group by pat, pat2"},
      {"update pat", "set class='Y'", "where ", client + " in  (select " + ticket + " from \"memory\\avgP\" where avgt >14)"},
      {"update pat", "set class='R'", "where ", client + " in  (select " + ticket + " from \"memory\\avgP\" where avgt >21)"},
      {"update pat", "set class='O'", "where ",
       client + " in  (select " + ticket + " from inv where (current_date- ddate > 21))"},
  };
}

// The button actions keep references to the main window's items and to `pos_`, so the main window
// must outlive this form.
TMenuF::TMenuF(TPosF& pos) : ui::Form("TMenuF", "MenuF"), pos_(pos) {
  Caption = "Menu";
  SetBounds(3, 2, 1010, 700);
  PanelTop.SetBounds(0, 0, 1010, 70);
  PageControl1.SetBounds(0, 72, 1010, 580);
  BitBtnClose.SetBounds(880, 660, 120, 34);
  BitBtnClose.ModalResult = ui::mrOk;
  BitBtnClose.Cancel = true;

  const std::pair<const char*, ui::TabSheet*> tabs[] = {{"Procesos", &Process},
                                                        {"Configuracion \r\ne  Instalacion", &SetUp},
                                                        {"Reportes", &Reports},
                                                        {"Clientes", &Clents},
                                                        {"Facturas", &Invoices},
                                                        {"Graficas", &Graphics}};
  int x = 4;
  for (const auto& [caption, page] : tabs) {
    // The x position also serves as the name's suffix (SBTab4, SBTab170, ...), which keeps the six
    // names distinct.
    auto& b = PanelTop.Add<ui::SpeedButton>("SBTab" + std::to_string(x), caption);
    b.SetBounds(x, 4, 162, 62);
    b.Font.Size = 12;
    b.Font.Bold = true;
    // The page pointer is copied because the handler outlives the local `tabs` array.
    ui::TabSheet* p = page;
    b.OnClick = [this, p](ui::Component*) { PageControl1.ActivePage = p; };
    // The tab buttons go into the list as well, so the names `AddButton` makes from its size start
    // at 6, and `ButtonByCaption` can return a tab.
    buttons_.push_back(&b);
    x += 166;
  }

  auto click = [](ui::MenuItem& item) { return [&item] { item.Click(); }; };
  auto press = [](ui::SpeedButton& b) { return [&b] { b.Click(); }; };
  // A button the counter's controllers put on the main window, found by
  // name and caption when clicked; without them, the form is not here.
  auto pressOnWindow = [this](const std::string& name, const std::string& caption, const std::string& what) {
    // Name, caption and message text are captured by value, since the action runs long after this
    // call has returned. The search is repeated at each click, so a button added to the main
    // window after this form was built is still found.
    return [this, name, caption, what] {
      if (ui::SpeedButton* b = WindowButton(pos_, name, caption))
        b->Click();
      else
        ui::ShowMessage(NotInThisVersionText(what));
    };
  };

  // Set Up
  AddButton(SetUp, "Inf. Compania", 0, 0, click(pos.InfomacionCompania1));
  AddButton(SetUp, "Cambio Menu Precios", 1, 0, [this] {
    pos_.CambioaMenudePreciios1.Click();
    Close();
  });
  AddButton(SetUp, "Operadores ", 2, 0, click(pos.Operadores1));
  AddButton(SetUp, "Download  remote \r\nsupport program", 3, 0, [this] { pos_.Shell->SupportPageClick(nullptr); });
  RGOper.SetBounds(8, 130, 240, 90);
  RGOper.Items.Assign({"Si", "No"});
  RGOper.Font.Size = 14;
  RGOper.OnClick = [this](ui::Component* s) { RGOperClick(s); };
  OperLab.SetBounds(260, 160, 600, 24);
  OperLab.Font.Size = 12;
  // These labels are never meant to be seen here: they only hold texts, two for `ShowOperChoice`
  // and one for the refusal in `RGOperClick`.
  for (ui::Label* l : {&AskLab, &DontaskLab, &operntLab}) l->Visible = false;

  // Process
  int i = 0;
  // Turns the running index into a column and a row, then advances it: with four per row, index 5
  // gives column 1, row 1. The index is shared by reference, so each page sets `i` back before
  // laying out its own buttons.
  auto next = [&i](int perRow = 4) {
    const int n = i++;
    return std::pair<int, int>{n % perRow, n / perRow};
  };
  const std::pair<const char*, std::function<void()>> process[] = {
      {"Informe de Operador", click(pos.DineroenCaja1)},
      {"Reporte Gerente", click(pos.DineroSegunComputadora1)},
      {"Cambia Turno", click(pos.CambiodeTurno1)},
      {"Repara Archivos", click(pos.ReparaArchivos1)},
      {"Transportador", pressOnWindow("SBConv", "Con&veyor", "Transportador")},
      {"Control de Produccion\r\npor Empleados", click(pos.EmployeePcs1)},
      {"Codigo Barrra \r\nPermanente", click(pos.ImprimeCodigoBarrraPermanente1)},
      {"Guardar Data", click(pos.Backups1)},
      {"Rutas",
       [this] {
         pos_.Route.Click();
         // The menu closes only if a route is set once the click has been handled; otherwise it
         // stays open.
         if (!pos_.RouteDef.empty()) Close();
       }},
      {"Pagos Efectivo", click(pos.Cashout1)},
      {"Correo Electronico", click(pos.SendEmailtoClients1)},
      {"Reloj Empleado", press(pos.SpeedButton21)},
      {"Piezas Prometidas\r\npara Hoy", press(pos.SBOverDue)},
      {"Processar Fuera", [this] { pos_.Shell->Open("TSendInvPF", "Processar Fuera"); }},
  };
  for (const auto& [caption, action] : process) {
    auto [c, r] = next();
    AddButton(Process, caption, c, r, action);
  }

  // Reports
  i = 0;
  const std::pair<const char*, std::function<void()>> reports[] = {
      {"Recojidas y\r\nAuditoria", click(pos.ransacciones1)},
      {"Resumen de Dias", click(pos.ResumendeDias1)},
      {"Facturas Activas", click(pos.FacturasActivas1)},
      {"Todas las Facturas", click(pos.FacturasActivaseInactivas1)},
      {"Rebajas\r\nCargos Adicionales\r\nSastreria\r\nResumen por Menu\r\nRepo. Departamento\r\nArticulos por Turno",
       click(pos.ArtxFechaDeptColoresSatreria1)},
      {"Departamento", click(pos.PorDepartamento1)},
      {"Rebajas\r\nCargos Adicionales", click(pos.CargosAdicionalesyRebajas1)},
      {"Total \r\npor Cliente",
       [this, invoices = pressOnWindow("SpeedButton47", "Facturas \r\nCliente", "Facturas Cliente")] {
         // Between tickets the main window waits in the operator field, and
         // leaving that field is a sign-in: left empty it takes the focus
         // back and prepares a fresh ticket, which empties the client number
         // the search hands over. So the operator signed in takes the ticket
         // first, as a click on his button of the operator column does (his
         // own code: no password asked again).
         if (pos_.ActiveControl() == &pos_.wwDBEOperator && !pos_.OperatorHolder_.empty()) {
           pos_.wwDBEOperator.Text = pos_.OperatorHolder_;
           pos_.SelectNext();
         }
         // The client first, then that client's tickets.
         pos_.BuscaClente.Click();
         invoices();
       }},
      {"Codgo Barra\r\npara Transportador", click(pos.CodBarraConv)},
      {"Auditoria", [this] { OpenGated("TAuditF", "Auditoria", 4); }},
      {"SQL Reports", [this] { OpenGated("TSQLF1", "SQL Reports", 4); }},
  };
  for (const auto& [caption, action] : reports) {
    auto [c, r] = next();
    AddButton(Reports, caption, c, r, action);
  }

  // Clients
  i = 0;
  const std::pair<const char*, std::function<void()>> clients[] = {
      {"Buscar\r\nCambiar Data\r\nRep. por Departamento\r\nPaos", click(pos.BuscaClente)},
      {"Clientes con deudas", click(pos.ListadoDeudores1)},
      {"Estados", click(pos.EstadosDeudas1)},
      {"Clientes Perdidos", click(pos.ClientesPerdidos1)},
      {"Enviar Correo Elect. y SMS", click(pos.SendEmailtoClients1)},
      {"Mercadeo", [this] { OpenGated("TClientf", "Mercadeo", 4); }},
      {"Calcular\r\nPromedio \r\ntardanza de \r\nCliente", [this] { ClientClassesClick(nullptr); }},
      {"Cambia Num Cliente", click(pos.CambiaNC)},
      {"Pago a deuda", click(pos.PagoaBalance1)},
  };
  for (const auto& [caption, action] : clients) {
    auto [c, r] = next();
    AddButton(Clents, caption, c, r, action);
  }
  CheckBox1.SetBounds(8, 400, 260, 30);
  CheckBox1.Font.Size = 12;
  donelab.Visible = false;

  // Invoices
  i = 0;
  const std::pair<const char*, std::function<void()>> invoices[] = {
      {"Cambiar Factura",
       [this] {
         Close();
         pos_.Cambia1.Click();
       }},
      {"Detalles\r\nReinstalar\r\nAudittar por Num Fact\r\nRemover Prepago",
       [this] {
         // Below rank 5 nothing opens and no message is shown, but the focus still goes to the
         // operator field.
         if (pos_.Shell->SignedRank() >= 5) pos_.Shell->Open("THistInvF", "Detalles");
         pos_.wwDBEOperator.FocusIfCan();
       }},
      {"Reimprimir Factura.",
       [this] {
         // Reprinting needs a ticket number already in the main window. Without one the menu
         // closes and puts the operator in the number field instead; the prepayment button below
         // follows the same rule.
         if (!pos_.wwDBEInvNum.Text().empty()) {
           pos_.Reimprime1.Click();
           Close();
         } else {
           Close();
           FocusInvoiceNumber();
         }
       }},
      {"Prepagos",
       [this] {
         if (!pos_.wwDBEInvNum.Text().empty()) {
           pos_.PagoAdelantado1.Click();
         } else {
           Close();
           FocusInvoiceNumber();
         }
       }},
      {"Pago a deuda", click(pos.PagoaBalance1)},
  };
  for (const auto& [caption, action] : invoices) {
    auto [c, r] = next();
    AddButton(Invoices, caption, c, r, action);
  }
  const std::string note = "Debe haber entrado\r\nel Numero de Factura\r\nen la pantalla principal\r\nantes de dar click";
  InvoicesNote1.Caption = note + "\r\nEntre el numero \r\ny NO presione Retorno";
  InvoicesNote2.Caption = note;
  InvoicesNote3.Caption = note;
  InvoicesNote1.SetBounds(8, 300, 300, 140);
  InvoicesNote2.SetBounds(330, 300, 300, 100);
  InvoicesNote3.SetBounds(650, 300, 300, 100);

  // Graphics: the zoom, the yearly totals and the report buttons.
  auto& zoom = AddButton(Graphics, "Fecha Prometida\r\npor Dep y Sastrer", 0, 0,
                         pressOnWindow("SpeedButton3", "&ZOOM", "ZOOM"), 8);
  // A double click runs the same action as a single one.
  zoom.OnDblClick = zoom.OnClick;
  AddButton(Graphics, "Total Anual", 1, 0, [this] {
    if (pos_.Shell->SignedRank() < 4) return;
    kdb::TKDBTable& day = *pos_.wwTblDay;
    // Opened afresh, so days written since by another workstation count.
    day.Close();
    day.Open();
    // At least seven day rows are needed: six or fewer give only the "no data" message. The table
    // is left closed on both paths, so whoever uses it next has to open it.
    if (day.RecordCount() > 6) {
      day.Close();
      pos_.Shell->Open("TWeekTotF", "Total Anual");
    } else {
      ui::ShowMessage(kNoDataText);
      day.Close();
    }
  }, 8);
  // `minRank` is the lowest signed-in rank for which `OpenGated` opens the form.
  struct Report {
    const char* caption;
    const char* className;
    int minRank;
  };
  const Report byRow[] = {
      {"Pagos\r\nOperatdor", "TPaymtByOperF", 4},   {"Facturas\r\nOperatdor", "THistByOperF", 4},
      {"Pagos\r\nDescuentos", "TRepDiscByOperF", 4}, {"Facturas\r\n Cambiadas", "TInvChngByOperF", 4},
      {"Piagos\r\nTerminal", "TRepByTermF", 4},      {"Facturas\r\nTerminal", "THistByTermF", 4},
      {"Pagos\r\nPor Hora", "TTransByHourF", 4},     {"Facturas\r\nPor Hora", "THistByHourF", 4},
      {"Pagos\r\nDia de Semana", "TTransByWDF", 4},  {"Facturas\r\nDia de Semana", "THistByWDF", 4},
      {"Pagos\r\nTurno", "TTransByShiftF", 4},       {"Facturas\r\nTurno", "THistByShiftF", 0},
      {"Departamento", "TDepartRepF", 4},
  };
  // Cells 0 and 1 of the first row are already taken by the zoom and the yearly totals. The 13
  // reports fill cells 2 to 14, the last at column 6 of row 1. There is room for one more: a
  // second would land on row 2, where the grid below begins.
  i = 2;
  for (const Report& r : byRow) {
    auto [c, row] = next(8);
    // Copied out of `r` because the handlers run after the local `byRow` array is gone.
    const std::string cls = r.className, caption = r.caption;
    const int rank = r.minRank;
    AddButton(Graphics, caption, c, row, [this, cls, caption, rank] { OpenGated(cls, caption, rank); }, 8);
  }
  const char* measures[] = {"Ventas", "Pagos", "Piezas Facturadas", "Piezas a Cliente", "# Factura", "# Pagos",
                            "Pagos Vs Factu"};
  const char* stems[] = {"TSalesBy", "TDayPBy", "TDayPcBy", "TDayPcOBy", "TDayInvBy", "TDayInvPBy", "TDayIvPBy"};
  const std::pair<const char*, const char*> periods[] = {{"WDF", "Dia de Semana"}, {"WF", "Semana"}, {"MF", "Por Mes"}};
  // Three rows of seven buttons, one row per period. `measures` and `stems` are matched by index,
  // so they must keep the same order and length.
  int row = 2;
  for (const auto& [suffix, period] : periods) {
    for (int m = 0; m < 7; ++m) {
      // The class name is put together from stem and suffix, "TSalesBy" with "WDF" giving
      // "TSalesByWDF". These names must match the form classes exactly, and a text search for the
      // full name will not find this place.
      const std::string cls = std::string(stems[m]) + suffix;
      const std::string caption = std::string(measures[m]) + "\r\n" + period;
      AddButton(Graphics, caption, m, row, [this, cls, caption] { OpenGated(cls, caption, 0); }, 8);
    }
    ++row;
  }

  OnShow = [this](ui::Component* s) { FormShow(s); };
}

// `col` and `row` place the button, while `perRow` only selects the size: 8 gives the small
// buttons, any other value the large ones. The list size in the name keeps names unique, so the
// button must be added to `buttons_` before the next one is made.
ui::SpeedButton& TMenuF::AddButton(ui::Control& page, const std::string& caption, int col, int row,
                                   std::function<void()> action, int perRow) {
  auto& b = page.Add<ui::SpeedButton>("SB" + page.Name() + std::to_string(buttons_.size()), caption);
  const int width = perRow == 8 ? 119 : 240;
  const int height = perRow == 8 ? 76 : 110;
  b.SetBounds(4 + col * (width + 4), 4 + row * (height + 4), width, height);
  // The caption whole on the button: a smaller type for a caption of more
  // lines, or longer lines, than the button holds at its usual size.
  int size = perRow == 8 ? 8 : 13;
  const int fitLines = 4, fitChars = perRow == 8 ? 18 : 22;
  int lines = 0;
  size_t longest = 0;
  // An empty caption still counts as one line, and a line break at the end adds an empty one. The
  // last pass sets `from` past the end, which stops the loop.
  for (size_t from = 0; from <= caption.size(); ++lines) {
    size_t end = caption.find('\n', from);
    if (end == std::string::npos) end = caption.size();
    // The carriage return of each "\r\n" and trailing spaces are cut off, so that they do not
    // count towards the line's length.
    std::string line = caption.substr(from, end - from);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    longest = std::max(longest, line.size());
    from = end + 1;
  }
  // Integer arithmetic, rounding down: a six-line caption on a large button goes from 13 to 13 * 4
  // / 6 = 8.
  if (lines > fitLines) size = std::min(size, size * fitLines / lines);
  // Works on the size already reduced for the number of lines, so a caption that is both too tall
  // and too long shrinks twice. On a large button, a single line of 26 characters gives 13 * 22 /
  // 26 = 11.
  if (int(longest) > fitChars) size = std::min(size, int(size * fitChars / longest));
  b.Font.Size = size;
  b.Font.Bold = true;
  b.OnClick = [action](ui::Component*) { action(); };
  buttons_.push_back(&b);
  return b;
}

// Needs the exact caption, line breaks included, and returns the first match in the order of
// creation, or null. Some captions occur twice: "Departamento" gives the button on the reports
// page, not the one among the graphics.
ui::SpeedButton* TMenuF::ButtonByCaption(const std::string& caption) const {
  for (ui::SpeedButton* b : buttons_)
    if (b->Caption() == caption) return b;
  return nullptr;
}

// A rank below `minRank` makes the click do nothing, without a message.
void TMenuF::OpenGated(const std::string& className, const std::string& caption, int minRank) {
  if (pos_.Shell->SignedRank() >= minRank) pos_.Shell->Open(className, caption);
}

void TMenuF::FocusInvoiceNumber() {
  // If the field cannot take the focus at this moment, it is at least made the main window's
  // active control.
  if (!pos_.wwDBEInvNum.FocusIfCan()) pos_.SetActiveControl(&pos_.wwDBEInvNum);
}

void TMenuF::ShowOperChoice() {
  // Index 1 is "No"; any other index, no selection included, shows the asking text.
  OperLab.Caption = RGOper.ItemIndex() == 1 ? DontaskLab.Caption() : AskLab.Caption();
}

void TMenuF::FormShow(ui::Component*) {
  SetBounds(3, 2, Width(), Height());
  PageControl1.ActivePage = &SetUp;
  // Stays false, which selects "Si", unless the stored value is read and begins with "R".
  bool repeat = false;
  Logged("operator choice", [&] {
    kdb::TKDBTable& sys = *pos_.wwTblSys;
    if (!sys.Active()) sys.Open();
    sys.First();
    // `rfind` with position 0 tests only the start of the text, so "R" and "Repeat" both count and
    // an empty field does not.
    repeat = sys.FieldByName("RepeateOperator").AsString().rfind("R", 0) == 0;
  });
  // Setting `ItemIndex` from code may raise the group's click event. With this flag up
  // `RGOperClick` returns at once; otherwise merely showing the form could write the table or
  // bring up the refusal message.
  settingChoice_ = true;
  RGOper.Enabled = false;
  RGOper.ItemIndex = repeat ? 1 : 0;
  RGOper.Enabled = true;
  settingChoice_ = false;
  ShowOperChoice();
}

void TMenuF::RGOperClick(ui::Component*) {
  if (settingChoice_) return;
  // Changing the choice takes rank 4 or more. The group has already moved to the clicked option by
  // now, so a refusal must also put the selection back.
  if (pos_.Shell->SignedRank() <= 3) {
    ui::ShowMessage(operntLab.Caption());
    // The choice shows the stored value again.
    settingChoice_ = true;
    Logged("operator choice", [&] {
      pos_.wwTblSys->First();
      RGOper.ItemIndex = pos_.wwTblSys->FieldByName("RepeateOperator").AsString().rfind("R", 0) == 0 ? 1 : 0;
    });
    settingChoice_ = false;
    return;
  }
  kdb::TKDBTable& sys = *pos_.wwTblSys;
  if (!sys.Active()) sys.Open();
  // The setting is kept in the table's first row, so the cursor must be there before `Edit`. "No"
  // is stored as "R" and "Si" as an empty text, matching the test in `FormShow`.
  sys.First();
  sys.Edit();
  sys.FieldByName("RepeateOperator").SetAsString(RGOper.ItemIndex() == 1 ? "R" : "");
  sys.Post();
  ShowOperChoice();
}

// With the box ticked the classes are only cleared; otherwise they are cleared and worked out
// anew. The closing message comes after either path, and an exception skips it.
void TMenuF::ClientClassesClick(ui::Component*) {
  kdb::TKDBQuery& q = *pos_.QDelAvgP;
  // Every client's row is written, the one the counter holds on screen too.
  CounterClientHold hold(pos_);
  if (CheckBox1.Checked()) {
    q.Close();
    // Double quotes name a column in our dialect: the empty text is ''.
    q.SetSQL({"update pat set class =''"});
    q.ExecSQL();
  } else {
    // The first statement deletes from this in-memory table, so it has to exist even on the first
    // run.
    if (!pos_.TblAvgP->Exists()) CreateTableFrom(TableOf("AVGP", Store::Memory), *pos_.TblAvgP);
    if (pos_.TblAvgP->Active()) pos_.TblAvgP->Close();
    const auto statements = ClientClassStatements();
    // One component per statement, matched by position: `runners[n]` is not range-checked, so
    // adding a statement means adding a runner. `QDelAvgP` appears twice, first emptying the
    // averages and then, with new SQL, filling them.
    kdb::TKDBQuery* runners[] = {pos_.QDelAvgP, pos_.QDelClass, pos_.QDelAvgP, pos_.QInsAvgP, pos_.QinsAvg2,
                                 pos_.QinsAvg3};
    // The classes are cleared and marked again as one change: a failure
    // part way leaves every client with the class it had.
    InTransaction(*pos_.wwTBLPat->Database(), {"pat"}, [&] {
      for (std::size_t n = 0; n < statements.size(); ++n) {
        kdb::TKDBQuery& r = *runners[n];
        // The component may still hold a result or a prepared form of its earlier SQL, so both are
        // dropped before the new text is set.
        r.Close();
        r.UnPrepare();
        r.SetSQL(statements[n]);
        r.ExecSQL();
        // Index 2 is the insert that fills the averages. `q` is the component that has just run
        // it, and it is released here because the three marking statements use other components.
        if (n == 2) {
          if (!pos_.TblAvgP->Active()) pos_.TblAvgP->Open();
          q.UnPrepare();
        }
      }
    }, true);
    pos_.QinsAvg3->UnPrepare();
  }
  ui::ShowMessage(donelab.Caption());
}

TAboutBoxF::TAboutBoxF(TPosF* pos) : ui::Form("TAboutBoxF", "AboutBox"), pos_(pos) {
  Caption = "About";
  SetBounds(300, 200, 420, 260);
  Panel1.SetBounds(8, 8, 404, 200);
  ProductName.SetBounds(16, 16, 370, 24);
  ProductName.Font.Size = 14;
  ProductName.Font.Bold = true;
  Version.SetBounds(16, 48, 200, 20);
  Copyright.SetBounds(16, 76, 370, 20);
  Label1.SetBounds(16, 110, 370, 40);
  SpeedButton6.Visible = false;
  SpeedButton4.SetBounds(380, 176, 18, 18);
  OKButton.SetBounds(172, 218, 75, 30);
  OKButton.ModalResult = ui::mrOk;
  OKButton.Default = true;
  // Keeps the first 10 characters of the date text, which are day, month and year without the
  // time. It reads `ProgramFile`, so that must be set before the click.
  SpeedButton6.OnClick = [this](ui::Component*) { ProductName.Caption = "Kalvo  " + FileDateText(ProgramFile).substr(0, 10); };
  SpeedButton4.OnClick = [this](ui::Component* s) { SpeedButton4Click(s); };
  OnShow = [this](ui::Component* s) { FormShow(s); };
}

void TAboutBoxF::FormShow(ui::Component*) {
  // A path set before the form is shown is kept; only an empty one is replaced by the running
  // program's. This comes first because both the label and the hidden button's handler read the
  // file's date, which throws if the file cannot be read.
  if (ProgramFile.empty()) ProgramFile = OwnProgramPath();
  Label1.Caption = std::string(kProductAddress) + "  " + FileDateText(ProgramFile);
  // The hidden button is clicked from code so that its handler writes the product name with the
  // date.
  SpeedButton6.Click();
  OKButton.FocusIfCan();
}

// The about box can be made without a main window, so `pos_` is tested before anything is read
// through it, then the store, then the rank. If one of them fails, the click does nothing.
void TAboutBoxF::SpeedButton4Click(ui::Component*) {
  // The store holds the workstation's settings: a manager's view only.
  if (!pos_ || !pos_->VariablesF || pos_->Shell->SignedRank() < 5) return;
  auto view = ui::CreateForm<TVariablesF>(*pos_->VariablesF);
  view->ShowModal();
}

}  // namespace app
