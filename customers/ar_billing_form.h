#pragma once
// Accounts-receivable billing: the AR client and department picker `TARF`,
// and the AR invoice form `TARmiF`, which gathers a client's open tickets
// (listed in ArInvNum) into one AR invoice with its own number, prints it,
// and then bills the marked tickets.
//
// The invoice prints the number its posting will take; billing takes it
// under ARnum's record lock in the same engine transaction that posts the
// invoice, so two workstations never issue one number twice and a posting
// that fails uses none (when another workstation took the printed number
// meanwhile, nothing is posted and the invoice is printed again). Billing
// moves the billed tickets to the history (they leave the open tickets,
// never the shop's records), charges what they owe, taxes included, less
// the discount, to the client's balance through the journal and the day,
// and needs an operator of rank 4 or more, asked to confirm first.

#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace customers {

// Rank needed to bill tickets (they leave the open tickets).
inline constexpr int kArBillingRank = 4;

class TARF : public ui::Form {
 public:
  explicit TARF(app::TPosF& pos);
  void FormShow(ui::Component* Sender);
  void EdClientExit(ui::Component* Sender);
  void BuscaClick(ui::Component* Sender);
  void FormClose(ui::Component* Sender, ui::CloseAction& Action);

  // What the picker hands on when it closes: the department code (when one
  // is chosen) and the client number text.
  std::string Statement, ClientAr;

  ui::Label Label1{this, "Label1", "Cliente"};
  ui::Edit EdClient{this, "EdClient"};
  ui::Label LabName{this, "LabName"};
  ui::Button BtnBusca{this, "BtnBusca", "Busca Cliente"};
  ui::Label Label2{this, "Label2", "Departamento"};
  ui::ComboBox CBDepart{this, "CBDepart"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "OK"};

 private:
  app::TPosF& pos_;
};

// The department codes of the picker, in its order ("U", "S", "G"...).
const std::vector<std::pair<std::string, std::string>>& ArDepartments();

class TARmiF : public ui::Form {
 public:
  explicit TARmiF(app::TPosF& pos);
  ~TARmiF() override;

  void FormShow(ui::Component* Sender);
  void FormClose(ui::Component* Sender, ui::CloseAction& Action);
  // Leaving the client number: the client's open AR tickets, all summed.
  void EdNumClienteExit(ui::Component* Sender);
  void EdFechaHastaExit(ui::Component* Sender);
  void EdDeptEnter(ui::Component* Sender);
  void EdDeptExit(ui::Component* Sender);
  void EdPorcDescExit(ui::Component* Sender);
  // A click on a row toggles its mark and sums the marked rows.
  void wwDBGrid2Click(ui::Component* Sender);
  void SelectAllClick(ui::Component* Sender);
  void ImprimeClick(ui::Component* Sender);
  void GuardarClick(ui::Component* Sender);

  kdb::Currency totalVar;
  kdb::Currency discountVar;
  int NumFact = 0;  // the number printed on the invoice, taken when it is posted

  ui::Label Label1{this, "Label1", "Operador"};
  ui::Edit EdOperador{this, "EdOperador"};
  ui::Label Label2{this, "Label2", "Fecha Factura"};
  ui::DateTimePicker EdFechaFactura{this, "EdFechaFactura"};
  ui::Label Label3{this, "Label3", "Cliente a Facturar"};
  ui::Edit EdNumCliente{this, "EdNumCliente"};
  ui::Label Label4{this, "Label4", "Facturar Hasta"};
  ui::DateTimePicker EdFechaHasta{this, "EdFechaHasta"};
  ui::Label Label5{this, "Label5", "Departamento"};
  ui::Edit EdDept{this, "EdDept"};
  ui::Label Label6{this, "Label6", "Atencion a:"};
  ui::Edit EdAtencionA{this, "EdAtencionA"};
  ui::Label Label7{this, "Label7", "Titulo"};
  ui::Edit EdTitulo{this, "EdTitulo"};
  ui::Label Label8{this, "Label8", "Comentario Fecha"};
  ui::Edit EdComentFecha{this, "EdComentFecha"};
  ui::Label Label9{this, "Label9", "% Descuento"};
  ui::Edit EdPorcDesc{this, "EdPorcDesc"};
  ui::Edit EdNombre{this, "EdNombre"};
  ui::Edit EdDir1{this, "EdDir1"};
  ui::Edit EdDir2{this, "EdDir2"};
  ui::Edit EdDir3{this, "EdDir3"};
  ui::Edit EdDir4{this, "EdDir4"};
  ui::DBGrid wwDBGrid2{this, "wwDBGrid2"};
  ui::Label LabTotal{this, "LabTotal"};
  ui::Label LabDiscount{this, "LabDiscount"};
  ui::Label LabNet{this, "LabNet"};
  ui::RadioGroup RGHeader{this, "RGHeader", "Imprimir Encabezado Factura"};
  ui::Button BtnSelectAll{this, "BtnSelectAll", "Selecciona Todas"};
  ui::Button BtnImprime{this, "BtnImprime", "Imprime"};
  ui::Button BtnGuardar{this, "BtnGuardar", "Guardar factura y borrar ordenes"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cerrar"};

 private:
  // Sums gTotal over the rows shown (all, or only those marked "Yes").
  void Sum(bool markedOnly);
  void ShowDiscount();
  void LoadClient();
  void ForgetPrinted();
  app::TPosF& pos_;
  std::vector<int> printed_;  // the tickets the invoice in hand lists: what "Guardar" bills
  std::unique_ptr<kdb::TKDBTable> mem_;
  std::unique_ptr<kdb::TDataSource> source_;
  std::string dateFilter_, deptFilter_;
};

}  // namespace customers
