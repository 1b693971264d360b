#pragma once
// The payment-type correction form `TReclPF`: the day rows with their
// totals, and under the day chosen its journal rows with their payment
// type ("FP") and the day's payments summed per type. A manager (level 4
// or more) picks a row and a new type; the correction is booked as two new
// journal rows (payments/recl.h), never as an edit of the old one. The
// list prints with the note that it may leave rows out.

#include <memory>
#include <string>

#include "app/main_window.h"
#include "engine/dataset/kdb_query.h"
#include "payments/recl.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace payments {

class TReclPF : public ui::Form {
 public:
  // date: the day to stand on when it has a row (the caller's business
  // day); otherwise, and with 0, the last day row.
  TReclPF(app::TPosF& pos, double date);
  ~TReclPF() override;

  void FormShow(ui::Component*);
  // The day grid moved to another day: its journal rows and totals.
  void DSDayDataChange();
  void BtnCambiaClick(ui::Component*);
  void BtnPrintClick(ui::Component*);
  void SBsumClick(ui::Component*);  // "Calcula Totales"
  void SBfiltroClick();

  double Date = 0;  // the day shown

  ui::DBGrid wwDBGrid3{this, "wwDBGrid3"};  // the day rows, read only
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};  // the day's journal rows
  ui::DBGrid wwDBGrid2{this, "wwDBGrid2"};  // the day's Pay per payment type
  // The payment-type names of the totals' second type column.
  ui::DBComboBox PayTypeNames{this, "PayTypeNames"};
  ui::Label Label1{this, "Label1", "FP"};
  ui::ComboBox ComboBox1{this, "ComboBox1"};  // "Cash" 0 .. "Debit" 5, "CC" 6
  ui::Button BtnCambia{this, "BtnCambia", "Cambia FP"};
  ui::Button BtnPrint{this, "BtnPrint", "Imprimir"};
  ui::SpeedButton SBsum{this, "SBsum", "Calcula Totales"};
  ui::SpeedButton SBfiltro{this, "SBfiltro", "Filtro"};
  std::string Filter;  // the journal rows' filter ("" = every row of the day)
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cerrar"};

 private:
  void Reload();
  app::TPosF& pos_;
  std::unique_ptr<kdb::TKDBTable> TblD;  // the day rows, read only
  kdb::TDataSource DSDay{nullptr};
  std::unique_ptr<kdb::TKDBQuery> QTrans, QSum;
  kdb::TDataSource DSTrans{nullptr}, DSSum{nullptr};
};

}  // namespace payments
