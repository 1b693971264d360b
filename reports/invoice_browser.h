#pragma once
// The invoice browser `TInvvF`: the tickets of a date range, active ("A",
// inv) or all saved ones ("H", hist), narrowed by a row of filter buttons,
// with footer totals for rank 4 and up, printed lists from stored
// templates, an HTML export and the openers of the other report windows.
//
// Every filter built from typed text is safe for the engine's filter
// language: names (operator, route) go in single quotes with their quotes
// doubled, numbers (terminal, shift, amount) must be numbers, so a typed
// text never widens a filter. `frombtn` remembers the last list command so
// that a date change runs it again.

#include <map>
#include <memory>
#include <string>

#include "app/system_seams.h"
#include "engine/dataset/kdb_query.h"
#include "platform/report/report.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "platform/ui/menus.h"
#include "reports/report_db.h"

namespace app {
class TPosF;
}

namespace reports {

// The filter texts of the finished-state choice: no slot, a slot filled, all.
std::string ConvFilterText(int index);
// A date in the filters: year, month and day without leading zeros, quoted
// ('2024-3-5').
std::string FilterDateText(ui::DateTime date);
// A typed number for a filter: digits with at most one point (and, when
// allowed, a sign); throws std::invalid_argument naming the box otherwise.
std::string FilterNumber(const std::string& typed, const std::string& box);

class TInvvF : public ui::Form {
 public:
  // `operRank` is the signed-in operator's; `deftimeo` the usual due time
  // ("hh:nn[:ss]", the system row's DueHour; "" = midnight).
  TInvvF(ReportDb db, app::TPosF* pos, int operRank, const std::string& fromMenu, const std::string& deftimeo);
  ~TInvvF() override;

  std::string fromMenu;  // "A" active, "H" history
  std::string deftimeo;  // the usual due time as "hh:nn:ss"
  int frombtn = 0;       // the last list command, run again after a date change
  // The machine's places and opener (the main window's, else the real one).
  const app::SystemSeams* System = nullptr;

  bool ActiveMode() const { return Label1.Visible(); }
  kdb::TKDBQuery& ModeQuery() { return ActiveMode() ? *KDBQuery1 : *KDBQuery2; }
  kdb::TDataSet* ListShown() const;

  void FormShow(ui::Component*);
  void FormClose(ui::Component*, ui::CloseAction&);
  void BitBtn10Click(ui::Component*);  // all invoices
  void RadioGroup2Click(ui::Component*);
  void RadioGroup3Click(ui::Component*);
  void BitBtn12Click(ui::Component*);  // terminal
  void BitBtn13Click(ui::Component*);  // shift
  void BitBtn5Click(ui::Component*);   // amount
  void BitBtn11Click(ui::Component*);  // altered and reduced
  void BitBtn18Click(ui::Component*);  // operator
  void BitBtn19Click(ui::Component*);  // route
  void BitBtn21Click(ui::Component*);  // fast tickets
  void BitBtn6Click(ui::Component*);   // prepaid
  void BitBtn3Click(ui::Component*);   // not picked up
  void BitBtn9Click(ui::Component*);   // lines with tailoring
  void BitBtn15Click(ui::Component*);  // pieces
  void BitBtn14Click(ui::Component*);  // combined conditions
  void BitBtn8Click(ui::Component*);   // delivered between dates
  void Button2Click(ui::Component*);   // more options
  void BitBtn7Click(ui::Component*);   // by promised date
  void BitBtn2Click(ui::Component*);   // past due
  void BitBtn17Click(ui::Component*);  // special tickets
  void SpeedButton10Click(ui::Component*);
  void PickDueDateCloseUp(ui::Component*);
  void QuickRange(int fromDays, int toDays);
  void wwDBDateTFCloseUp(ui::Component*);
  void wwDBDateTTCloseUp(ui::Component*);
  void DateChange(ui::Component*);
  void SpeedButton1Click(ui::Component*);  // print
  // Prints `rows` through the stored template of that name, to the screen.
  void PrintList(const std::string& templateName, kdb::TDataSet* rows, bool histLabel = false,
                 const std::function<void(rpt::Report&)>& setup = {});
  void PrintListWithLines();
  void SpeedButton8Click(ui::Component*);  // export
  void ReorderedList(kdb::TKDBQuery& q);
  void Button4Click(ui::Component*);
  void wwDBGrid1MouseUp(ui::Component*);
  // The footer totals, for rank 4 and up (while "&Imprime" shows).
  void SumTot();
  void ColorRadioGroup2();
  // Runs the last list command again.
  void Rerun();

  ui::Label Label1{this, "Label1", "Factura Activas"};
  ui::Label Label2{this, "Label2", "Facturas Activas e Inactivas"};
  ui::RadioGroup G1{this, "G1"};
  ui::DateTimePicker wwDBDateTF{this, "wwDBDateTF"};
  ui::DateTimePicker wwDBDateTT{this, "wwDBDateTT"};
  ui::SpeedButton SpeedButton9{this, "SpeedButton9", "Busca"};
  ui::RadioGroup RadioGroup2{this, "RadioGroup2", "Terminada ?"};
  ui::RadioGroup RadioGroup3{this, "RadioGroup3"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::Edit wwDBEdit7{this, "wwDBEdit7"};  // the conveyor column's editor, masked below rank 4
  ui::Edit wwDBEdit1{this, "wwDBEdit1"};  // shift
  ui::Edit wwDBEdit2{this, "wwDBEdit2"};  // terminal
  ui::Edit wwDBEdit3{this, "wwDBEdit3"};  // amount
  ui::Edit wwDBEdit5{this, "wwDBEdit5"};  // operator
  ui::Edit wwDBEdit6{this, "wwDBEdit6"};  // route
  ui::Label Label8{this, "Label8", "Prometida"};
  ui::DateTimePicker PickDueDate{this, "PickDueDate"};
  ui::SpeedButton SpeedButton10{this, "SpeedButton10", "Busca"};
  ui::BitBtn BitBtn10{this, "BitBtn10", "Todas las facturas"};
  ui::BitBtn BitBtn12{this, "BitBtn12", "Solo las del terminal X"};
  ui::BitBtn BitBtn13{this, "BitBtn13", "Solo las de los turnos X"};
  ui::BitBtn BitBtn5{this, "BitBtn5", "Facturas de mas de X $"};
  ui::BitBtn BitBtn11{this, "BitBtn11", "Alteradas y Rebajadas"};
  ui::BitBtn BitBtn18{this, "BitBtn18", "Por Operador"};
  ui::BitBtn BitBtn19{this, "BitBtn19", "Por Ruta"};
  ui::BitBtn BitBtn21{this, "BitBtn21", "Fast Tickets"};
  ui::BitBtn BitBtn6{this, "BitBtn6", "Facturas pre-pagadas"};
  ui::BitBtn BitBtn3{this, "BitBtn3", "Facturas  no buscadas"};
  // Delivered between two dates: disabled whenever the window shows.
  ui::BitBtn BitBtn8{this, "BitBtn8", "Facturas entregadas entre X fecha"};
  ui::BitBtn BitBtn9{this, "BitBtn9", "Ver facturas con sastreria"};
  ui::BitBtn BitBtn15{this, "BitBtn15", "Piezas en facturas"};
  ui::BitBtn BitBtn14{this, "BitBtn14", "Codiciones combinadas"};
  ui::BitBtn BitBtn7{this, "BitBtn7", "Por Fecha Prometida"};
  ui::BitBtn BitBtn2{this, "BitBtn2", "Factura pasada de fecha entrega"};
  ui::BitBtn BitBtn17{this, "BitBtn17", "Facturas Especiales"};
  ui::BitBtn BitBtn16{this, "BitBtn16", "Facturas de un Cliente"};
  ui::BitBtn BitBtn20{this, "BitBtn20", "No recojidas"};
  ui::Button Button1{this, "Button1", "Facturas de mas de 30 dias"};
  ui::Button Button3{this, "Button3", "Mas de 30 menos de 240 dias (8 meses)"};
  ui::Button Button5{this, "Button5", "Mas de 6 meses"};
  ui::Button Button4{this, "Button4", "Reporte por departamentos "};
  ui::Button Button2{this, "Button2", "Mas opciones de  reportes"};
  ui::SpeedButton SpeedButton1{this, "SpeedButton1", "&Imprime"};
  ui::SpeedButton SpeedButton3{this, "SpeedButton3", "&4 Columnas"};
  ui::SpeedButton SpeedButton4{this, "SpeedButton4", "Con&v  y # Cli"};
  ui::SpeedButton SpeedButton5{this, "SpeedButton5", "Conv y # &Fact"};
  ui::SpeedButton SpeedButton14{this, "SpeedButton14", "Apell y # &Fact"};
  ui::SpeedButton SpeedButton6{this, "SpeedButton6", "2 Col Barcode"};
  ui::SpeedButton SpeedButton2{this, "SpeedButton2"};
  ui::SpeedButton SpeedButton7{this, "SpeedButton7"};
  ui::SpeedButton SpeedButton13{this, "SpeedButton13"};
  ui::SpeedButton SpeedButton8{this, "SpeedButton8", "Exportar"};
  ui::MainMenu MainMenu1{this, "MainMenu1"};
  ui::MenuItem ResumenyGraficas1{&MainMenu1, "ResumenyGraficas1", "Resumen y Graficas"};
  ui::MenuItem PorOperador1{&ResumenyGraficas1, "PorOperador1", "Por Operador"};
  ui::MenuItem PorTerminal1{&ResumenyGraficas1, "PorTerminal1", "Por Terminal"};
  ui::MenuItem PorTurno1{&ResumenyGraficas1, "PorTurno1", "Por Turno"};
  ui::MenuItem PorHora1{&ResumenyGraficas1, "PorHora1", "Por Hora"};
  ui::MenuItem PorDiadeSemana1{&ResumenyGraficas1, "PorDiadeSemana1", "Por Dia de Semana"};
  ui::MenuItem Rebajatotales1{&ResumenyGraficas1, "Rebajatotales1", "Rebaja totales"};

  std::unique_ptr<kdb::TKDBQuery> KDBQuery1, KDBQuery2, KDBQuery5, KDBQuery6, KDBQuery9, KDBQuery10, KDBQuery12,
      KDBQuery13;
  std::unique_ptr<kdb::TDataSource> DSQ;

 private:
  std::unique_ptr<kdb::TKDBQuery> Query(const std::string& sql);
  void SetRange(kdb::TKDBQuery& q);
  void ShowList(kdb::TKDBQuery& q);
  void Preamble();
  void ApplyFilter(const std::string& text);
  void AskListFilter(const std::string& defaultField);
  void HideBoxes();
  void DueDateList(bool fromBusca);
  void NumberFilter(ui::Edit& box, const std::string& field, const std::string& name);
  void NameFilter(ui::Edit& box, const std::string& field);
  void OpenSummary(const std::string& className);
  void OpenForm(const std::string& className, const std::string& caption,
                std::map<std::string, std::string> args = {});
  ReportDb db_;
  app::TPosF* pos_;
  int rank_;
  std::unique_ptr<app::RealSystem> ownSystem_;  // when nobody gives one
};

}  // namespace reports
