#pragma once
// The drawer count form `TCountM2F`: the operator counts bills and coins
// by denomination, the cheque and card vouchers (CountCC) and the
// withdrawals, and prints the count ("Trans. y Contado") against what the
// journal says for the chosen operator, shift, terminal and route. Each
// count print is logged ("S"); the drawer button logs "D" and opens the
// drawer. The options dialog `TConfirmF` picks the scopes before a print;
// its Cancel prints and logs nothing. The figures are payments/count.h's.

#include <array>
#include <memory>
#include <string>

#include "app/main_window.h"
#include "app/operators.h"
#include "engine/dataset/kdb_query.h"
#include "payments/count.h"
#include "payments/end_of_day_reports.h"
#include "payments/money_cell.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace payments {

class TConfirmF : public ui::Form {
 public:
  TConfirmF();
  ui::RadioGroup RGOper{this, "RGOper", "Operadores"};
  ui::RadioGroup RGShift{this, "RGShift", "Turnos"};
  ui::RadioGroup RGTerm{this, "RGTerm", "Terminal"};
  ui::Button OKBtn{this, "OKBtn", "OK"};
  ui::Button CancelBtn{this, "CancelBtn", "Cancel"};
};

class TCountM2F : public ui::Form {
 public:
  explicit TCountM2F(app::TPosF& pos);
  ~TCountM2F() override;

  void FormShow(ui::Component*);
  void CountExit(ui::Component*);
  void wwDBGrid2DblClick(ui::Component*);
  void SpeedButton3Click(ui::Component*);  // "Trans. y Contado"
  void SBOpendrwClick(ui::Component*);
  void SpeedButton1Click(ui::Component*);  // "Borra data"
  void SBPrintTransClick(ui::Component*);  // "Detalle Trans"
  void SpeedButton5Click(ui::Component*);  // "Retiros"
  void SpeedButton2Click(ui::Component*);  // "Contado Solo"
  void SpeedButton7Click(ui::Component*);  // "Teclado"
  void SpeedButton6Click(ui::Component*);  // shows the paper-height box
  void SBQtransClick(ui::Component*);      // reopens the journal query

  CountReportFigures LastFigures;
  int TimesPrinted = 0;
  std::vector<ReducedInvoice> Reduced;  // of the last count print
  int ConveyorLookups = 0;              // of the last count print

  std::array<ui::Label*, 13> CountLabels{};
  std::array<ui::Edit*, 13> CountBoxes{};   // counts
  std::array<ui::Edit*, 13> AmountBoxes{};  // amounts, read only
  ui::Label Label14{this, "Label14", "Bal Inicial"};
  // Amounts typed over: what is typed replaces the amount selected on
  // entering the cell, on screen as headless.
  MoneyCell wwDBEdit14{this, "wwDBEdit14"};
  ui::Label Label17{this, "Label17", "Retiro"};
  MoneyCell wwDBEdit17{this, "wwDBEdit17"};
  ui::Label Label18{this, "Label18", "Los retiros son sumados\nal efectivo en el reporte\nimpreso"};
  ui::Label Label15{this, "Label15", "Total"};
  ui::Edit wwDBEdit15{this, "wwDBEdit15"};
  ui::Label Label16{this, "Label16", "Neto"};
  ui::Edit wwDBEdit16{this, "wwDBEdit16"};
  ui::Edit Edit1{this, "Edit1"};  // coins
  ui::Edit Edit2{this, "Edit2"};  // bills
  ui::Edit Edit3{this, "Edit3"};  // all cash
  ui::Label Label10{this, "Label10", "Operador"};
  ui::Label Label11{this, "Label11"};
  ui::Label Label12{this, "Label12", "DobleClick add line"};
  ui::DBGrid wwDBGrid2{this, "wwDBGrid2"};
  ui::Label LabVouchers{this, "LabVouchers"};
  // The counted vouchers summed per payment type; the amount's footer is
  // the sum of them all.
  ui::DBGrid wwDBGrid3{this, "wwDBGrid3"};
  ui::RadioGroup RadioGroup2{this, "RadioGroup2", "Limitar a:"};
  ui::RadioGroup RGShift{this, "RGShift", "Limitar a:"};
  ui::RadioGroup RadioGroup3{this, "RadioGroup3", "Solo este terminal"};
  ui::Label Label19{this, "Label19", "Tienda-Ruta"};
  ui::ComboBox ComboBox1{this, "ComboBox1"};
  ui::CheckBox CheckBox1{this, "CheckBox1", "Reporte a 3 pulgadas"};
  ui::CheckBox CBSoloT{this, "CBSoloT", "Solo Tarjetas"};
  ui::DateTimePicker wwdate{this, "wwdate"};
  ui::SpeedButton SpeedButton3{this, "SpeedButton3", "Trans. y Contado"};
  ui::SpeedButton SBOpendrw{this, "SBOpendrw", "Open\nCash Drawer"};
  ui::SpeedButton SpeedButton1{this, "SpeedButton1", "Borra data"};
  ui::SpeedButton SBPrintTrans{this, "SBPrintTrans", "Detalle Trans"};
  ui::SpeedButton SpeedButton5{this, "SpeedButton5", "Retiros"};
  ui::SpeedButton SpeedButton2{this, "SpeedButton2", "Contado Solo"};
  ui::SpeedButton SpeedButton7{this, "SpeedButton7", "Teclado"};
  ui::SpeedButton SpeedButton6{this, "SpeedButton6"};
  ui::Edit Edit4{this, "Edit4"};  // the paper height of the operator print, inches
  ui::SpeedButton SBQtrans{this, "SBQtrans"};
  app::TTouchKeyboard Keyboard1{this, "Keyboard1"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cerrar"};
  // The journal rows of the current choices (with PayPlusTax).
  std::unique_ptr<kdb::TKDBQuery> QTrans;
  int SpeedButton6Clicks = 0;

 private:
  void Recompute();
  void ShowVoucherSums();  // the counted vouchers: all of them, and the cheques
  CountScope Scope(bool operatorPrint, int shiftNow);
  void Output(const ListReport& r);
  ListReport CountReport(const CountTotals& k, const CountReportFigures& f, const std::string& shiftText,
                         const std::string& wsText, bool operatorPrint, int reduced, int lookups);

  app::TPosF& pos_;
  std::unique_ptr<kdb::TKDBTable> CountCC;
  kdb::TDataSource DSCountCC{nullptr};
  std::unique_ptr<kdb::TKDBTable> TypeSums;  // in memory, this form's own
  kdb::TDataSource DSTypeSums{nullptr};
  std::string vouchersTotal_;
  int shiftNow_ = 0;
};

}  // namespace payments
