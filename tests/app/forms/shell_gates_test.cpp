// Every item of the main menu, every shell button and every button of the
// menu panel, walked with operators of ranks 0 to 5: which open their form
// (a form not in this version says so), which are refused and with what
// message, and that nothing runs before its gate.

#include <functional>

#include "app/form_registry.h"
#include "app/menu_panel.h"
#include "tests/app/forms/shell_support.h"

namespace {

using namespace shelltest;
using Texts = std::vector<std::string>;

// Table-driven walk of the main window. A case pairs an action on the window with a function that
// maps a rank to the Outcome expected at that rank. A test first builds its ShellFolder, then
// calls Open, which gives it the window pos. The walks then sign in at a rank, click, and compare
// what that click added to the dialog and modal logs, since one window and its logs serve a whole
// test. Expectations name a form by its caption, which is turned here into the text shown when
// that form is not in this version.
std::string Niv(const std::string& caption) { return app::NotInThisVersionText(caption); }

// What a rank sees: the texts shown and the forms shown modally.
struct Outcome {
  // In the order shown. The whole list is compared, so an extra message or a swapped order fails
  // as well as a missing one.
  Texts texts;
  // Names as they stand in the driver's modal log, such as "TAboutBoxF".
  std::vector<std::string> modals;
};

// One row of the walk. The name appears in failure messages together with the rank.
struct Case {
  std::string name;
  std::function<void(app::TPosF&)> act;
  // Depends on the rank alone, so the same row serves all six ranks.
  std::function<Outcome(int rank)> expect;
  // Runs after the sign-in and before the click, to set up answers for dialogs that open during
  // the click. It is empty for most rows, and calling an empty std::function throws, so the walk
  // tests it first.
  std::function<void(ui::ScopedHeadless&, int rank)> prepare = {};
};

// Opens at `minRank` and above (the form is not in this version); below,
// nothing or the given message.
std::function<Outcome(int)> From(int minRank, std::string caption, std::string refusal = {}) {
  // Captures by copy, because the returned function outlives these parameters. The bound is
  // inclusive: From(3, ...) expects no form at rank 2 and the form's text at rank 3.
  return [=](int rank) {
    if (rank >= minRank) return Outcome{{Niv(caption)}, {}};
    // An empty refusal stands for a silent gate: the expected list is then empty, not a list
    // holding one empty text.
    return refusal.empty() ? Outcome{} : Outcome{{refusal}, {}};
  };
}
// The walks start at rank 0, so the refusal branch is not reached.
std::function<Outcome(int)> Always(std::string caption) { return From(0, caption); }
// Expects neither a text nor a modal form at any rank, as for the disabled items.
std::function<Outcome(int)> Nothing() {
  return [](int) { return Outcome{}; };
}
// Takes a pointer to member, so the table can be built without a window; the item is looked up in
// the window handed over at the click.
std::function<void(app::TPosF&)> Item(ui::MenuItem app::TPosF::*item) {
  return [item](app::TPosF& p) { (p.*item).Click(); };
}
// Separate from Item because a pointer to a SpeedButton member is a different type from a pointer
// to a MenuItem member.
std::function<void(app::TPosF&)> Button(ui::SpeedButton app::TPosF::*b) {
  return [b](app::TPosF& p) { (p.*b).Click(); };
}

// The pending-pieces chart asks first, from rank 3.
std::function<Outcome(int)> PendingPieces() {
  // Two texts in order: the question, then the form's text that follows a yes. Rows using this
  // pair it with AnswerYesFrom(3); the two ranks must stay equal, or the question comes up without
  // its prepared answer.
  return [](int rank) {
    return rank >= 3 ? Outcome{{"Calcular Grafica Piezas Entradas?", Niv("Imprimir Piezas Prometida")}, {}}
                     : Outcome{};
  };
}
std::function<void(ui::ScopedHeadless&, int)> AnswerYesFrom(int minRank) {
  return [minRank](ui::ScopedHeadless& h, int rank) {
    // Below minRank no question is expected, so no answer is prepared.
    if (rank >= minRank) h.dialogs.Answer(ui::mrYes);
  };
}

// Captions are matched as the window shows them, odd spellings and the trailing space in "Cambia "
// included. A new menu item or button is not picked up by itself; it needs a row here.
std::vector<Case> MenuCases() {
  using P = app::TPosF;
  // Goes to the rows whose gate explains its refusal. Rows built by From without it expect silence
  // below their rank.
  const std::string noAuth = app::kNoAuthorizationText;
  std::vector<Case> c = {
      {"BuscaClente", Item(&P::BuscaClente), Always("Busca Cliente")},
      {"CambiaNC", Item(&P::CambiaNC), Always("Cambia # Cliente")},
      {"CreaClienteF51 (disabled)", Item(&P::CreaClienteF51), Nothing()},
      {"PagoDeuda1", Item(&P::PagoDeuda1), Always("Pago Deuda")},
      {"RepiteCliente1 (disabled)", Item(&P::RepiteCliente1), Nothing()},
      {"otalesxClientes1", Item(&P::otalesxClientes1), From(3, "Totales x Clientes")},
      {"ClientesPerdidos1", Item(&P::ClientesPerdidos1), Always("Clientes Perdidos")},
      {"CambiaInformacion1", Item(&P::CambiaInformacion1), Always("Cambia Informacion")},
      {"SendEmailtoClients1", Item(&P::SendEmailtoClients1), Always("Send SMS and Email to Clients")},
      {"ForzarVisitaRuta", Item(&P::ForzarVisitaRuta), Always("Forzar Visita Ruta")},
      {"Cancela1", Item(&P::Cancela1), Always("Cancela")},
      {"BorraLinea1", Item(&P::BorraLinea1), Always("Borra Linea")},
      {"CreaFact1 (disabled)", Item(&P::CreaFact1), Nothing()},
      {"CreaOtro1 (disabled)", Item(&P::CreaOtro1), Nothing()},
      {"Reimprime1", Item(&P::Reimprime1), Always("Reimprime")},
      {"Cambia1", Item(&P::Cambia1), Always("Cambia ")},
      {"Guarda1 (disabled)", Item(&P::Guarda1), Nothing()},
      {"PagoAdelantado1", Item(&P::PagoAdelantado1), Always("Pago Adelantado")},
      {"PagoaBalance1", Item(&P::PagoaBalance1), Always("Pago a Balance")},
      {"RecalculaPiezasPrometidas1", Item(&P::RecalculaPiezasPrometidas1), Always("Recalcula Piezas Prometidas")},
      {"CargosAdicionales1", Item(&P::CargosAdicionales1), Always("Cargos Adicionales")},
      {"EntreNumFactura1", Item(&P::EntreNumFactura1), Always("Entre Num Factura")},
      {"ransacciones1", Item(&P::ransacciones1), From(3, "Transacciones")},
      {"ResumendeDias1", Item(&P::ResumendeDias1), From(4, "Resumen de Dias")},
      {"FacturasActivas1", Item(&P::FacturasActivas1), From(3, "Facturas Activas")},
      {"FacturasActivaseInactivas1", Item(&P::FacturasActivaseInactivas1), From(3, "Facturas Activas e Inactivas")},
      {"Conveyor1", Item(&P::Conveyor1), Always("Conveyor")},
      {"CargosAdicionalesyRebajas1", Item(&P::CargosAdicionalesyRebajas1), From(3, "Cargos Adicionales y Rebajas")},
      {"PorDepartamento1", Item(&P::PorDepartamento1), From(4, "Por Departamento")},
      {"ArtxFechaDeptColoresSatreria1", Item(&P::ArtxFechaDeptColoresSatreria1),
       From(3, "Art x Fecha, Dept, Colores, Satreria")},
      {"ImprimirPiezasPrometida1", Item(&P::ImprimirPiezasPrometida1), PendingPieces(), AnswerYesFrom(3)},
      {"otalxPiezasyfechas1", Item(&P::otalxPiezasyfechas1), From(3, "Total Piezas x Cliente x fechas")},
      {"Graficasdedias1", Item(&P::Graficasdedias1), From(4, "Graficas de dias")},
      {"CodBarraConv", Item(&P::CodBarraConv), Always("Codigo de Barra para trasportador")},
      {"ListadoDeudores1", Item(&P::ListadoDeudores1), From(4, "Listado Deudores")},
      {"EstadosDeudas1", Item(&P::EstadosDeudas1), From(3, "Estados Deudas")},
      {"DineroenCaja1", Item(&P::DineroenCaja1), From(1, "Cuadre operador", noAuth)},
      {"DineroSegunComputadora1", Item(&P::DineroSegunComputadora1), From(4, "Reporte Gerente")},
      {"CambiodeTurno1", Item(&P::CambiodeTurno1), From(1, "Cambio de Turno", noAuth)},
      {"PidePassord1", Item(&P::PidePassord1), Nothing()},
      {"ReparaArchivos1", Item(&P::ReparaArchivos1), From(5, "Repara Archivos", noAuth)},
      {"Cotejodeinventario1", Item(&P::Cotejodeinventario1), From(2, "Cotejo de inventario")},
      {"RelojEmpleados1", Item(&P::RelojEmpleados1), Always("Reloj Empleados")},
      {"Route", Item(&P::Route), Always("Route")},
      {"ARHotelbatchentry1", Item(&P::ARHotelbatchentry1), Always("AR Hotel batch entry")},
      {"EmployeePcs1", Item(&P::EmployeePcs1), Always("Piezas X Empleado")},
      {"ImprimeCodigoBarrraPermanente1", Item(&P::ImprimeCodigoBarrraPermanente1),
       From(2, "Imprime Codigo Barrra Permanente")},
      {"Cashout1", Item(&P::Cashout1), Always("Cashout")},
      {"Backups1", Item(&P::Backups1), Always("Backups")},
      {"InfomacionCompania1", Item(&P::InfomacionCompania1),
       [](int rank) { return rank >= 3 ? Outcome{{}, {"TEnterSysTF"}} : Outcome{}; },
       [](ui::ScopedHeadless& h, int rank) {
         // The form opens inside the click, so its handler has to be in place beforehand; setting
         // ModalResult is what ends a modal form. The rank test mirrors the expectation of the
         // same row.
         if (rank >= 3) h.driver.OnModal("TEnterSysTF", [](ui::Form& f) { f.ModalResult = ui::mrOk; });
       }},
      {"CambioaMenudePreciios1", Item(&P::CambioaMenudePreciios1), Always("Cambio a Menu de Precios")},
      {"CopyRight", Item(&P::CopyRight), [](int) { return Outcome{{}, {"TAboutBoxF"}}; },
       [](ui::ScopedHeadless& h, int) {
         // No rank test here, because the about box is expected at all ranks.
         h.driver.OnModal("TAboutBoxF", [](ui::Form& f) { f.ModalResult = ui::mrOk; });
       }},
      {"ConNumeroFactura1", Item(&P::ConNumeroFactura1), Always("Con Numero Factura")},
      {"SinNumeroFactura1", Item(&P::SinNumeroFactura1), Always("Sin Numero Factura")},
      {"Memo1", Item(&P::Memo1), Always("Memo")},
      {"Salirdelprograma1 (No)", Item(&P::Salirdelprograma1),
       [](int) { return Outcome{{app::kExitQuestionText}, {}}; },
       [](ui::ScopedHeadless& h, int) { h.dialogs.Answer(ui::mrNo); }},
      // Buttons of the window.
      {"SBMenu", Button(&P::SBMenu),
       [](int rank) { return rank >= 2 ? Outcome{{}, {"TMenuF"}} : Outcome{{app::kOperatorNeededText}, {}}; },
       [](ui::ScopedHeadless& h, int rank) {
         // Same bound as the expectation: at ranks 0 and 1 the click gives the operator-needed
         // text and no panel opens.
         if (rank >= 2) h.driver.OnModal("TMenuF", [](ui::Form& f) { f.ModalResult = ui::mrOk; });
       }},
      {"SpeedButton21", Button(&P::SpeedButton21), Always("Reloj Empleado")},
      {"SBOverDue", Button(&P::SBOverDue), Always("Faltan por procesar")},
      {"SpeedButton52", Button(&P::SpeedButton52), PendingPieces(), AnswerYesFrom(3)},
      {"SpeedButton8", Button(&P::SpeedButton8), Always("AR")},
      {"SpeedButton9", Button(&P::SpeedButton9), Always("AR Mi")},
      {"SpeedButton10", Button(&P::SpeedButton10), Always("AR Pagos")},
      {"SpeedButton32", Button(&P::SpeedButton32), From(4, "Reportes")},
      {"SpeedButton41", Button(&P::SpeedButton41), Always("Hotel")},
      {"routesb", Button(&P::routesb), Always("Rutas")},
      {"SBExit (No)", Button(&P::SBExit), [](int) { return Outcome{{app::kExitQuestionText}, {}}; },
       [](ui::ScopedHeadless& h, int) { h.dialogs.Answer(ui::mrNo); }},
  };
  return c;
}

class GateWalk : public ShellTest {};

TEST_F(GateWalk, EveryMenuItemAndButtonAtEveryRank) {
  // Seven day rows, so the day chart's own "No data" check passes.
  Rows days;
  // Gives 2026-01-01 to 2026-01-07. The fixed zero before the digit holds for days 1 to 9.
  for (int d = 1; d <= 7; ++d) days.push_back({{"Date", "2026-01-0" + std::to_string(d)}});
  ShellFolder f({{"day", days}});
  Open();
  for (int rank = 0; rank <= 5; ++rank) {
    for (const Case& c : MenuCases()) {
      // Signs in again for each row, so a row starts at the intended rank whatever the previous
      // click did to the operator.
      SignIn(rank);
      if (c.prepare) c.prepare(h, rank);
      // The logs keep growing through the walk, so their lengths are noted just before the click.
      // With 12 texts already logged and one more from the click, the comparison sees just the
      // thirteenth.
      const std::size_t texts = h.dialogs.Texts().size();
      const std::size_t modals = h.driver.ModalLog().size();
      c.act(*pos);
      const Outcome want = c.expect(rank);
      EXPECT_EQ(TextsSince(texts), want.texts) << c.name << " at rank " << rank;
      // Taken after the click, then cut at the earlier length. The cast is there because iterator
      // offsets are signed.
      const auto& log = h.driver.ModalLog();
      EXPECT_EQ(std::vector<std::string>(log.begin() + long(modals), log.end()), want.modals)
          << c.name << " at rank " << rank;
    }
  }
}

TEST_F(GateWalk, RankCountsOnlyWhileSomeoneIsSignedIn) {
  // A rank left behind without an operator (a log-out elsewhere, a label
  // restored) opens nothing.
  ShellFolder f;
  Open();
  // Set directly instead of through SignIn, to get the highest rank of the walk with no operator
  // name behind it.
  pos->OperRank = 5;
  pos->OperatorHolder_.clear();
  // The first of three clicks that would pass their gates at rank 5 with an operator signed in.
  // This one is refused silently, which is why two texts are expected below, not three.
  pos->ResumendeDias1.Click();
  pos->ReparaArchivos1.Click();
  pos->SBMenu.Click();
  EXPECT_EQ(h.dialogs.Texts(), (Texts{app::kNoAuthorizationText, app::kOperatorNeededText}));
}

TEST_F(GateWalk, ShortcutsReachTheirItems) {
  ShellFolder f;
  Open();
  const std::pair<const char*, ui::MenuItem app::TPosF::*> keys[] = {
      {"F1", &app::TPosF::BuscaClente},     {"F9", &app::TPosF::CambiaNC},          {"F3", &app::TPosF::Cancela1},
      {"F4", &app::TPosF::BorraLinea1},     {"F7", &app::TPosF::Reimprime1},        {"F8", &app::TPosF::Cambia1},
      {"F11", &app::TPosF::PagoAdelantado1}, {"Shift+F12", &app::TPosF::RecalculaPiezasPrometidas1},
      {"Ctrl+F12", &app::TPosF::EntreNumFactura1}, {"F2", &app::TPosF::RelojEmpleados1}};
  // Compares addresses, so the key must lead to this very member and not to another item with the
  // same caption.
  for (const auto& [key, item] : keys)
    EXPECT_EQ(pos->MainMenu1.FindShortCut(ui::TextToShortCut(key)), &(pos->*item)) << key;
  // The disabled items give their keys to nobody until enabled.
  for (const char* key : {"F5", "F6", "F10", "Ins"})
    EXPECT_EQ(pos->MainMenu1.FindShortCut(ui::TextToShortCut(key)), nullptr) << key;
  // A key pressed on the window runs the item, gate and all.
  SignIn(1);
  pos->PressKey(ui::vk::F2);
  // Checks the whole log, so this also shows that looking up the shortcuts above ran none of the
  // items.
  EXPECT_EQ(h.dialogs.Texts(), Texts{Niv("Reloj Empleados")});
}

TEST_F(GateWalk, MenusInTheirOrder) {
  ShellFolder f;
  Open();
  std::vector<std::string> menus;
  for (ui::MenuItem* m : pos->MainMenu1.Items()) menus.push_back(m->Caption());
  EXPECT_EQ(menus, (Texts{"Clientes", "Facturas", "Listados", "Procesos", "Inf. Sistema", "Cobrar Fact.", "Salir"}));
  // Adding or removing an entry in one of these menus means changing its count here, along with
  // its row in MenuCases.
  EXPECT_EQ(pos->Procesos1.Count(), 13);
  EXPECT_EQ(pos->Listados1.Count(), 14);
  EXPECT_EQ(pos->ReportedelDia1.Count(), 2);
}

// The menu panel's buttons, walked the same way: each clicks the window's
// item (so the item's gate answers) or opens its report behind its own gate.
TEST_F(GateWalk, EveryMenuPanelButtonAtEveryRank) {
  // No day rows are given here, unlike in the menu walk, so "Total Anual" expects the no-data text
  // from rank 4 up.
  ShellFolder f;
  Open();
  const std::string noAuth = app::kNoAuthorizationText;
  struct PanelCase {
    // The key for finding the button, so line breaks and odd spellings belong to it.
    std::string caption;
    std::function<Outcome(int)> expect;
  };
  // A button's caption may differ from that of the form it leads to: "Rutas" expects "Route", and
  // "Pago a deuda" expects "Pago a Balance".
  std::vector<PanelCase> cases = {
      {"Cambio Menu Precios", Always("Cambio a Menu de Precios")},
      {"Informe de Operador", From(1, "Cuadre operador", noAuth)},
      {"Reporte Gerente", From(4, "Reporte Gerente")},
      {"Cambia Turno", From(1, "Cambio de Turno", noAuth)},
      {"Repara Archivos", From(5, "Repara Archivos", noAuth)},
      {"Transportador", Always("Transportador")},
      {"Control de Produccion\r\npor Empleados", Always("Piezas X Empleado")},
      {"Codigo Barrra \r\nPermanente", From(2, "Imprime Codigo Barrra Permanente")},
      {"Guardar Data", Always("Backups")},
      {"Rutas", Always("Route")},
      {"Pagos Efectivo", Always("Cashout")},
      {"Correo Electronico", Always("Send SMS and Email to Clients")},
      {"Reloj Empleado", Always("Reloj Empleado")},
      {"Piezas Prometidas\r\npara Hoy", Always("Faltan por procesar")},
      {"Processar Fuera", Always("Processar Fuera")},
      {"Recojidas y\r\nAuditoria", From(3, "Transacciones")},
      {"Resumen de Dias", From(4, "Resumen de Dias")},
      {"Facturas Activas", From(3, "Facturas Activas")},
      {"Todas las Facturas", From(3, "Facturas Activas e Inactivas")},
      {"Departamento", From(4, "Por Departamento")},
      {"Rebajas\r\nCargos Adicionales", From(3, "Cargos Adicionales y Rebajas")},
      {"Codgo Barra\r\npara Transportador", Always("Codigo de Barra para trasportador")},
      {"Auditoria", From(4, "Auditoria")},
      {"SQL Reports", From(4, "SQL Reports")},
      {"Clientes con deudas", From(4, "Listado Deudores")},
      {"Estados", From(3, "Estados Deudas")},
      {"Clientes Perdidos", Always("Clientes Perdidos")},
      {"Mercadeo", From(4, "Mercadeo")},
      {"Cambia Num Cliente", Always("Cambia # Cliente")},
      {"Pago a deuda", Always("Pago a Balance")},
      {"Detalles\r\nReinstalar\r\nAudittar por Num Fact\r\nRemover Prepago", From(5, "Detalles")},
      {"Total Anual", [](int rank) { return rank >= 4 ? Outcome{{app::kNoDataText}, {}} : Outcome{}; }},
      {"Pagos\r\nOperatdor", From(4, "Pagos\r\nOperatdor")},
      {"Facturas\r\nTurno", Always("Facturas\r\nTurno")},
      {"Pagos\r\nTurno", From(4, "Pagos\r\nTurno")},
      {"Ventas\r\nDia de Semana", Always("Ventas\r\nDia de Semana")},
      {"Pagos Vs Factu\r\nPor Mes", Always("Pagos Vs Factu\r\nPor Mes")},
  };
  for (int rank = 0; rank <= 5; ++rank) {
    // One panel per rank, created before the sign-in below, so the gates have to go by the rank at
    // the click and not by the one at creation.
    auto panel = ui::CreateForm<app::TMenuF>(*pos);
    panel->Show();
    for (const PanelCase& c : cases) {
      SignIn(rank);
      ui::SpeedButton* b = panel->ButtonByCaption(c.caption);
      // Stops the test instead of just recording a failure, because the pointer is used right
      // after.
      ASSERT_NE(b, nullptr) << c.caption;
      const std::size_t texts = h.dialogs.Texts().size();
      b->Click();
      // Texts alone are compared, as no row of this table expects a modal form.
      EXPECT_EQ(TextsSince(texts), c.expect(rank).texts) << c.caption << " at rank " << rank;
    }
    panel->Hide();
  }
}

}  // namespace
