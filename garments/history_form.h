#pragma once
// The invoice history, `THistInvF`: the delivered tickets with their lines,
// searched by number, client or date in; "Reinstalar" brings the current
// ticket back as an open ticket with its payment reversed (garments/
// history.h, one transaction), "Reinstala Sin Postear" brings it back
// without touching the money, and the number-entry mode reinstates a typed
// number at once. The copy prints the ticket through the reports layer (on
// the screen, or to "Invoicef.pdf" once the hidden PDF button prepared it).
//
// Opened by class name on the main window; the argument "Num" makes it a
// drill-down on that one ticket.

#include <memory>
#include <string>

#include "app/main_window.h"
#include "engine/dataset/kdb_query.h"
#include "garments/history.h"
#include "platform/report/template.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "platform/ui/menus.h"

namespace garments {

// The copy's layout as the program ships it ("HistCopy").
rpt::Template HistoryCopyTemplate();

// The copy's figures, as it prints them.
// Line amount and balance: 2 decimals, at most 10 significant digits.
std::string CopyAmountText(kdb::Currency value);
// The due date's weekday abbreviation and day of the month ("Lu 5").
std::string CopyDueDayText(double date);
// The paper's height in inches for a copy of `lines` lines.
double CopyPaperInches(int lines);

void RegisterHistoryForms();

class THistInvF : public ui::Form {
 public:
  THistInvF(app::TPosF& pos, std::string drillDownNum = {});
  ~THistInvF() override;

  void FormShow(ui::Component* Sender);
  void FormClose(ui::Component* Sender, ui::CloseAction& Action);
  void wwDSHistDataChange();
  void SpeedButton1Click(ui::Component* Sender);
  void SpeedButton10Click(ui::Component* Sender);
  void ReinstalaSinPostear1Click(ui::Component* Sender);
  void Reinstalaalentrarnumero1Click(ui::Component* Sender);
  void Edit1KeyPress(ui::Component* Sender, char32_t& Key);
  void SpeedButton5Click(ui::Component* Sender);
  void wwDBLookupCombo5KeyPress(ui::Component* Sender, char32_t& Key);
  void SpeedButton4Click(ui::Component* Sender);
  void SpeedButton6Click(ui::Component* Sender);
  void Button1Click(ui::Component* Sender);
  void SpeedButton3Click(ui::Component* Sender);
  void SpeedButton8Click(ui::Component* Sender);
  // The payment receipt of the ticket's paid day on the invoice printer.
  void SpeedButton2Click(ui::Component* Sender);
  void SBPDFClick(ui::Component* Sender);
  void CancelaVoucher1Click(ui::Component* Sender);
  void SpeedButton7Click(ui::Component* Sender);
  void SpeedButton9Click(ui::Component* Sender);

  // ---- state ----
  std::string notfromqurn, stopdoble;
  int wsidvar3 = 1;

  // ---- data ----
  kdb::TKDBTable* wwTblHist;
  kdb::TDataSource* wwDSHist;
  kdb::TKDBQuery* QHinvl;
  kdb::TDataSource* wwDSHistL;

  ui::MainMenu MainMenu1{this, "MainMenu1"};
  ui::MenuItem Opciones1{&MainMenu1, "Opciones1", "Opciones"};
  ui::MenuItem ReinstalaSinPostear1{&Opciones1, "ReinstalaSinPostear1", "Reinstala Sin Postear"};
  ui::MenuItem Reinstalaalentrarnumero1{&Opciones1, "Reinstalaalentrarnumero1", "Reinstala al entrar numero"};
  ui::MenuItem CancelaVoucher1{&Opciones1, "CancelaVoucher1", "Cancela Voucher"};

  ui::Label Label1{this, "Label1", "Factura #"};
  ui::Edit wwDBLookupCombo5{this, "wwDBLookupCombo5"};
  ui::Label Label2{this, "Label2", "Cliente"};
  ui::Edit wwDBLookupCombo4{this, "wwDBLookupCombo4"};
  ui::Label Label3{this, "Label3", "Fecha"};
  ui::Edit wwDBLookupCombo6{this, "wwDBLookupCombo6"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};

  ui::Label Label4{this, "Label4", "Num"};
  ui::DBEdit wwDBEdit1{this, "wwDBEdit1"};
  ui::Label Label5{this, "Label5", "Nombre"};
  ui::DBEdit wwDBEdit2{this, "wwDBEdit2"};
  ui::Label Label6{this, "Label6", "Entrada"};
  ui::DBEdit wwDBEdit3{this, "wwDBEdit3"};
  ui::Label Label7{this, "Label7", "Prometida"};
  ui::DBEdit wwDBEdit4{this, "wwDBEdit4"};
  ui::Label Label8{this, "Label8", "Entregada"};
  ui::DBEdit wwDBEdit5{this, "wwDBEdit5"};
  ui::Label Label9{this, "Label9", "Total"};
  ui::DBEdit wwDBEdit6{this, "wwDBEdit6"};
  ui::Label Label10{this, "Label10", "Piezas"};
  ui::DBEdit wwDBEdit7{this, "wwDBEdit7"};
  ui::Label Label11{this, "Label11", "Conveyor"};
  ui::DBEdit wwDBEditConv{this, "wwDBEditConv"};
  // A ticket charged to an account when it left the counter says so.
  ui::Label LabBilled{this, "LabBilled", ""};
  ui::DBGrid wwDBGrid2{this, "wwDBGrid2"};

  ui::SpeedButton SpeedButton1{this, "SpeedButton1", "Reinstalar"};
  ui::SpeedButton SpeedButton10{this, "SpeedButton10", "."};
  ui::Edit Edit1{this, "Edit1"};
  ui::SpeedButton SpeedButton5{this, "SpeedButton5"};
  ui::SpeedButton SpeedButton4{this, "SpeedButton4"};
  ui::SpeedButton SpeedButton6{this, "SpeedButton6", "X"};
  ui::SpeedButton SpeedButton3{this, "SpeedButton3", "Ver # Conveyor"};
  ui::SpeedButton SpeedButton8{this, "SpeedButton8", "Copia"};
  ui::SpeedButton SBPDF{this, "SBPDF"};
  ui::SpeedButton SpeedButton2{this, "SpeedButton2", "$"};
  ui::Button Button1{this, "Button1", "Transacciones de Factura"};
  ui::SpeedButton SpeedButton7{this, "SpeedButton7", "Remover Prepago"};
  ui::Label Label12{this, "Label12", "Voucher"};
  ui::Edit Edit2{this, "Edit2"};
  ui::SpeedButton SpeedButton9{this, "SpeedButton9", "Void Voucher"};
  // Closes the window; Escape too (on a screen without a window frame the
  // window has no other way out).
  ui::BitBtn BitBtnClose{this, "BitBtnClose", "Cerrar"};

 private:
  kdb::TKDBDatabase& Database();
  void Reopen(int num);
  void Search(ui::Edit& e, const char* field);
  int WorkstationNumber() const;
  ReinstateInput ReinstatingInput(int num) const;
  std::string SystemText(const char* field);

  app::TPosF& pos_;
  std::string drillDown_;
  std::unique_ptr<kdb::TComponent> parts_;
  bool toPdf_ = false;  // the copy goes to "Invoicef.pdf"
};

// The prepayment reversal: the prepayments of an open ticket since its date
// in, and a negative copy of the one chosen (garments/history.h).
class TRemovePrepF : public ui::Form {
 public:
  explicit TRemovePrepF(app::TPosF& pos);
  ~TRemovePrepF() override;

  void FormShow(ui::Component* Sender);
  void BitBtn1Click(ui::Component* Sender);
  void SpeedButton1Click(ui::Component* Sender);

  kdb::TKDBQuery* QTrans;
  kdb::TDataSource* DSTrans;
  kdb::TKDBTable* Tblinv;
  ui::Label Label1{this, "Label1", "Num Factura"};
  ui::Edit wwDBEdit1{this, "wwDBEdit1"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Busca"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::SpeedButton SpeedButton1{this, "SpeedButton1", "Remover Prepago"};
  ui::Label Label2{this, "Label2", "Esta rutina no borra transacciones solo agrega una contra transaccion"};

 private:
  app::TPosF& pos_;
  std::unique_ptr<kdb::TComponent> parts_;
};

}  // namespace garments
