#pragma once
// The payment-type correction form `TReclPF`: the journal rows of a day
// with their payment type ("FP") and the day's totals per type. A manager
// (level 4 or more) picks a row and a new type; the correction is booked
// as two new journal rows (payments/recl.h), never as an edit of the old
// one. The list prints with the note that it may leave rows out.

#include <memory>
#include <string>

#include "app/main_window.h"
#include "engine/dataset/kdb_query.h"
#include "payments/recl.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace payments {

class TReclPF : public ui::Form {
 public:
  TReclPF(app::TPosF& pos, double date);
  ~TReclPF() override;

  void FormShow(ui::Component*);
  void DateTimePicker1Change(ui::Component*);
  void BtnCambiaClick(ui::Component*);
  void BtnPrintClick(ui::Component*);
  void SBfiltroClick();

  double Date = 0;

  ui::DateTimePicker DateTimePicker1{this, "DateTimePicker1"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::Label Label1{this, "Label1", "FP"};
  ui::ComboBox ComboBox1{this, "ComboBox1"};  // "Cash" 0 .. "Debit" 5, "CC" 6
  ui::Button BtnCambia{this, "BtnCambia", "Cambia FP"};
  ui::Memo MemoTotals{this, "MemoTotals"};
  ui::Button BtnPrint{this, "BtnPrint", "Imprimir"};
  ui::SpeedButton SBsum{this, "SBsum", "Calcula Totales"};
  ui::SpeedButton SBfiltro{this, "SBfiltro", "Filtro"};
  std::string Filter;  // the journal rows' filter ("" = every row of the day)
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cerrar"};

 private:
  void Reload();
  app::TPosF& pos_;
  std::unique_ptr<kdb::TKDBQuery> QTrans;
  kdb::TDataSource DSTrans{nullptr};
};

}  // namespace payments
