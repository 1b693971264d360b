#pragma once
// `TSendInvPF` ("Envio a preparar"): open tickets marked, one scan at a
// time, for one of five outside destinations, and the send-out manifest of
// a destination with its signature lines.

#include <memory>
#include <optional>
#include <string>

#include "app/main_window.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"

namespace garments {

// The filter of the manifest of destination 1..5, or 6 for the tickets
// without one, within the range from..to when `from` is not empty. Nothing
// when `from` or `to` is given and is no whole number: the range is reset
// instead of printing.
std::optional<std::string> ManifestFilter(int destination, const std::string& from, const std::string& to);

// The range filter of "Limitar a numero de facturas" (empty ends: 0 and
// 99999999); a bound that is no whole number counts as empty.
std::string RangeFilter(const std::string& from, const std::string& to);

class TSendInvPF : public ui::Form {
 public:
  explicit TSendInvPF(app::TPosF& pos);
  ~TSendInvPF() override;

  void FormShow(ui::Component* Sender);
  void EditLeerKeyPress(ui::Component* Sender, char32_t& Key);
  void ApplyRange(ui::Component* Sender);  // leaving a bound, or the box
  void BtnFiltroClick(ui::Component* Sender);
  void BtnImprimeClick(ui::Component* Sender);

  // The destination chosen: 1..5, 6 for "Sin asignar".
  int Destination() const;

  kdb::TKDBTable* TblInv;

  ui::Label Label1{this, "Label1", "Leer Factura"};
  ui::Edit EditLeer{this, "EditLeer"};
  ui::GroupBox GroupBox1{this, "GroupBox1", "Enviar A"};
  ui::SpeedButton SB1{&GroupBox1, "SB1", "1"};
  ui::SpeedButton SB2{&GroupBox1, "SB2", "2"};
  ui::SpeedButton SB3{&GroupBox1, "SB3", "3"};
  ui::SpeedButton SB4{&GroupBox1, "SB4", "4"};
  ui::SpeedButton SB5{&GroupBox1, "SB5", "5"};
  ui::SpeedButton SB6{&GroupBox1, "SB6", "Sin\r\nasignar"};
  ui::Label Label2{this, "Label2", "Desde"};
  ui::Edit EdDesde{this, "EdDesde"};
  ui::Label Label3{this, "Label3", "Hasta"};
  ui::Edit EdHasta{this, "EdHasta"};
  ui::CheckBox CBLimitar{this, "CBLimitar", "Limitar a numero de facturas"};
  ui::Button BtnFiltro{this, "BtnFiltro", "Filtro"};
  ui::SpeedButton SBVerFiltro{this, "SBVerFiltro", "?"};
  ui::CheckBox CBNoTotal{this, "CBNoTotal", "No Total"};
  ui::CheckBox CBNoTax{this, "CBNoTax", "NoTax"};
  // The manifest with each ticket number also printed as a Code 39 bar code.
  ui::CheckBox CBBarcode{this, "CBBarcode", "Barcode"};
  ui::Button BtnImprime{this, "BtnImprime", "Imprime"};
  ui::Button BtnClose{this, "BtnClose", "Close"};

 private:
  ui::SpeedButton* Button(int destination);
  app::TPosF& pos_;
  std::unique_ptr<kdb::TComponent> parts_;
};

void RegisterSendOutForm();

// The form keeps its choices from one opening to the next for the whole
// run; this starts them afresh (a new run's defaults).
void ForgetSendOutChoices();

}  // namespace garments
