#pragma once
// The paid-out form `TCashOutF`: a description, an amount and a code are
// stored as a CashOut row stamped with date, time, workstation, shift and
// the signed-in operator (payments/cash_out.h), and a voucher prints on the
// receipt printer. Managers (above level 3) list the day's paid-outs and
// open the drawer with a log row.

#include <string>

#include "app/main_window.h"
#include "payments/money_cell.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"

namespace payments {

class TCashOutF : public ui::Form {
 public:
  explicit TCashOutF(app::TPosF& pos);

  void FormShow(ui::Component*);
  void DescriptionChange(ui::Component*);
  void BitBtn2Click(ui::Component*);  // "Guarda"
  void SBRepClick(ui::Component*);    // "Report"
  void BitBtn3Click(ui::Component*);  // "Abre Caja"

  // The filter of the last report made without "Solo hoy" (kept for the next).
  std::string ReportFilter;

  ui::Label Label1{this, "Label1", "Descripcion"};
  ui::Edit EdDescription{this, "EdDescription"};
  ui::Label Label2{this, "Label2", "Cantidad"};
  // A paid-out is money out of the drawer: a positive amount, read by the
  // money rule.
  MoneyCell EdAmount{this, "EdAmount", kPaidPicture};
  ui::Label Label3{this, "Label3", "Codigo"};
  ui::Edit EdType{this, "EdType"};
  ui::BitBtn BitBtn2{this, "BitBtn2", "Guarda"};
  ui::SpeedButton SBRep{this, "SBRep", "Report"};
  ui::CheckBox CheckBox1{this, "CheckBox1", "Solo hoy"};
  ui::BitBtn BitBtn3{this, "BitBtn3", "Abre \r\nCaja"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cerrar"};

 private:
  app::TPosF& pos_;
};

}  // namespace payments
