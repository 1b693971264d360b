#pragma once
// The transaction browser `TtransVF`: the payment journal of a date range,
// narrowed by terminal or to the exceptions, with footer totals (rank 4
// and up), the journal list and the tax report (rank 4 and up), a payment
// receipt on the shop's receipt printer, the tax summary by day with the
// taxable sales estimated from the tax collected, the export, and the
// journal summaries.

#include <functional>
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

// The taxable sales behind the tax collected, as the tax summary prints
// them: `Estimate` (ppLabel47) and `Formula` (ppLabel48). With the split
// flag, one estimate per tax under the taxes' names. Empty texts when the
// combined rate is zero (nothing to divide by).
struct TaxEstimate {
  bool Computed = false;
  std::string Estimate, Formula;
};
TaxEstimate EstimateTaxable(double sumTaxes, double sumTax1, double sumTax2, double rate1, double rate2,
                            const std::string& invText2, const std::string& invText9);

class TtransVF : public ui::Form {
 public:
  // `invoicePrinter`: the receipt printer's name from the settings store.
  TtransVF(ReportDb db, std::function<int()> operRank, std::string invoicePrinter);
  ~TtransVF() override;

  void FormShow(ui::Component*);
  void RadioGroup1Click(ui::Component*);
  void wwDBDateTFCloseUp(ui::Component*);
  void wwDBDateTTCloseUp(ui::Component*);
  void SpeedButton2Click(ui::Component*);  // terminal
  void CheckBox1Click(ui::Component*);     // exceptions only
  void BitBtn3Click(ui::Component*);       // all
  void SumTot();
  void SpeedButton1Click(ui::Component*);  // journal list
  void SpeedButton3Click(ui::Component*);  // receipt
  void SpeedButton4Click(ui::Component*);  // tax report
  void SpeedButton6Click(ui::Component*);  // tax summary
  void Button1Click(ui::Component*);       // export
  // The field-filter buttons: the filter dialog on the journal, starting on `field`.
  void FieldFilter(const std::string& field);
  void wwDBGrid1MouseUp(ui::Component*);   // the ticket of the row, from its number's column

  const app::SystemSeams* System = nullptr;
  // The counter, for the ticket history a row opens (none: nothing opens).
  app::TPosF* Pos = nullptr;

  ui::DateTimePicker wwDBDateTF{this, "wwDBDateTF"};
  ui::DateTimePicker wwDBDateTT{this, "wwDBDateTT"};
  ui::RadioGroup RadioGroup1{this, "RadioGroup1"};
  ui::Label Label5{this, "Label5", "Terminal"};
  ui::Edit Edit1{this, "Edit1", "0"};
  ui::SpeedButton SpeedButton2{this, "SpeedButton2", "Solo Terminal"};
  ui::CheckBox CheckBox1{this, "CheckBox1", "&Solo exepciones"};
  ui::BitBtn BitBtn3{this, "BitBtn3", "Todas"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Combina condiciones"};
  ui::BitBtn BitBtn5{this, "BitBtn5", "Busca Trans con # Factura"};
  ui::BitBtn BitBtn6{this, "BitBtn6", "Solo las del cliente #"};
  ui::BitBtn BitBtn7{this, "BitBtn7", "Solo Operador x"};
  ui::BitBtn BitBtn8{this, "BitBtn8", "Por turno"};
  ui::BitBtn BitBtn9{this, "BitBtn9", "Por tipo de transaccion"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::Panel Panel1{this, "Panel1"};
  ui::Label Label1{&Panel1, "Label1", "PP = Pre Pagado"};
  ui::Label Label2{&Panel1, "Label2", "C   = Cambiada"};
  ui::Label Label3{&Panel1, "Label3", "BA  = Pago a Balance"};
  ui::Label Label4{&Panel1, "Label4", "R  = Reinstalada"};
  ui::SpeedButton SpeedButton1{this, "SpeedButton1", "Imprime"};
  ui::SpeedButton SpeedButton3{this, "SpeedButton3", "Impr Recibo"};
  ui::SpeedButton SpeedButton4{this, "SpeedButton4", "Reporte de Tax"};
  ui::SpeedButton SpeedButton6{this, "SpeedButton6", "Resumen Impuestos"};
  ui::Button Button1{this, "Button1", "Exporta Inf. a Rep.Html"};
  ui::BitBtn BitBtn2{this, "BitBtn2", "Resumenes y Graficas "};
  ui::BitBtn BitBtn4{this, "BitBtn4", "Close"};
  ui::MainMenu MainMenu1{this, "MainMenu1"};
  ui::MenuItem Resumenes1{&MainMenu1, "Resumenes1", "Resumenes"};
  ui::MenuItem Operadores1{&Resumenes1, "Operadores1", "Operadores"};
  ui::MenuItem Cobros1{&Operadores1, "Cobros1", "Cobros"};
  ui::MenuItem DescuentosenCobro1{&Operadores1, "DescuentosenCobro1", "Descuentos en Cobro"};
  ui::MenuItem FacturasCambiadas1{&Operadores1, "FacturasCambiadas1", "Facturas Cambiadas"};
  ui::MenuItem Terminales1{&Resumenes1, "Terminales1", "Terminales"};
  ui::MenuItem PorHora1{&Resumenes1, "PorHora1", "Por Hora"};
  ui::MenuItem DiadeSemana1{&Resumenes1, "DiadeSemana1", "Dia de Semana"};
  ui::MenuItem PorTurno1{&Resumenes1, "PorTurno1", "Por Turno"};
  ui::MenuItem PorNumRec1{&Resumenes1, "PorNumRec1", "Por NumRec"};

  std::unique_ptr<kdb::TKDBQuery> QTrans, QTaxSumbyday, QSumTaxes;
  std::unique_ptr<kdb::TDataSource> wwDSTrans;
  // The tax summary's two labels as last printed.
  std::string ppLabel47, ppLabel48;

 private:
  void Reopen();
  void OpenSummary(const std::string& className);
  std::unique_ptr<kdb::TKDBQuery> Query(const std::string& sql);
  void Print(rpt::Report& rep, kdb::TDataSet* rows);
  ReportDb db_;
  std::function<int()> operRank_;
  std::string invoicePrinter_;
  std::unique_ptr<app::RealSystem> ownSystem_;
};

}  // namespace reports
