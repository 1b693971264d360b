#pragma once
// The AR payment form `TARPmntF`, which lists a client's issued AR invoices
// (it records no payment), and the AR statement form `TARstatF`: the open
// accounts-receivable lines per client with each invoice's lines, in three
// linked grids, and printed as one statement per client.
//
// The client number filters the invoices only as a parsed whole number.

#include <memory>
#include <string>

#include "app/main_window.h"
#include "engine/dataset/kdb_query.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace customers {

// The filter of a client's AR invoices, or "" when `typed` is not a whole
// number of at most 10 digits.
std::string ArClientFilter(const std::string& typed);

class TARPmntF : public ui::Form {
 public:
  explicit TARPmntF(app::TPosF& pos);
  ~TARPmntF() override;

  void FormShow(ui::Component* Sender);
  void ClienteClick(ui::Component* Sender);
  void EdClienteExit(ui::Component* Sender);

  kdb::TKDBTable& Arinv() { return *arinv_; }

  ui::Label Label1{this, "Label1", "Operador"};
  ui::Edit EdOperador{this, "EdOperador"};
  ui::Button BtnCliente{this, "BtnCliente", "Cliente"};
  ui::Edit EdCliente{this, "EdCliente"};
  ui::Label Label2{this, "Label2", "Total"};
  ui::Edit EdTotal{this, "EdTotal"};
  ui::Label Label3{this, "Label3", "Total Tax1"};
  ui::Edit EdTax1{this, "EdTax1"};
  ui::Label Label4{this, "Label4", "Total Tax2"};
  ui::Edit EdTax2{this, "EdTax2"};
  ui::Label Label5{this, "Label5", "Num. Cheque"};
  ui::Edit EdCheque{this, "EdCheque"};
  ui::Label Label6{this, "Label6", "Cantidad Pag."};
  ui::Edit EdPagada{this, "EdPagada"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cerrar"};

 private:
  app::TPosF& pos_;
  std::unique_ptr<kdb::TKDBTable> arinv_;
  std::unique_ptr<kdb::TDataSource> source_;
};

class TARstatF : public ui::Form {
 public:
  explicit TARstatF(app::TPosF& pos);
  ~TARstatF() override;

  void FormShow(ui::Component* Sender);
  void CreateStatementClick(ui::Component* Sender);
  void RGClientsClick(ui::Component* Sender);

  // The printer of the statements ("" = the default); a PDF file instead
  // when PdfFile is set.
  std::string PrinterName, PdfFile;

  kdb::TKDBQuery& Clients() { return *clients_; }
  kdb::TKDBQuery& Lines() { return *arli_; }
  kdb::TKDBQuery& InvoiceLines() { return *histl_; }

  ui::Label Label1{this, "Label1", "Statment date"};
  ui::DateTimePicker DateStatement{this, "DateStatement"};
  ui::Label Label2{this, "Label2", "Include until"};
  ui::DateTimePicker DateUntil{this, "DateUntil"};
  ui::RadioGroup RGClients{this, "RGClients"};
  ui::Label Label3{this, "Label3", "Client Number"};
  ui::Edit EdClient{this, "EdClient"};
  ui::RadioGroup RGBillTo{this, "RGBillTo", "Client with BILL TO: to setting"};
  ui::CheckBox CBReprint{this, "CBReprint", "Reprint Statement"};
  ui::DBGrid GridClients{this, "GridClients"};
  ui::DBGrid GridArli{this, "GridArli"};
  ui::DBGrid GridLines{this, "GridLines"};
  ui::Button BtnCreate{this, "BtnCreate", "Create Statement"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cerrar"};

 private:
  void Follow();
  void FollowLines();
  app::TPosF& pos_;
  std::unique_ptr<kdb::TKDBQuery> clients_, arli_, histl_;
  std::unique_ptr<kdb::TDataSource> clientsSrc_, arliSrc_, histlSrc_;
};

}  // namespace customers
