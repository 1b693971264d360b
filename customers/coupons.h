#pragma once
// Coupons: the coupon maker `TCuponMakerF` (store header, four text lines,
// a picture, a Code 39 bar code and the expiry date; eight to a Letter
// page, or one on a 76.2 by 88.9 mm card, written also as "Promo.pdf" for
// the mail form), and `TCuponPromoF`, the settings of the coupon the
// counter prints by itself (price table 11, button 36, and the system
// row's comment).

#include <string>

#include "app/main_window.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/form.h"

namespace customers {

// The maker's code for an expiry date: the first five characters of
// `code`, then the year, the month and the day (two digits each).
std::string CouponCode(const std::string& code, int year, int month, int day);

class TCuponMakerF : public ui::Form {
 public:
  explicit TCuponMakerF(app::TPosF& pos);
  void FormShow(ui::Component* Sender);
  void DateCloseUp(ui::Component* Sender);
  void SpeedButton1Click(ui::Component* Sender);
  void SpeedButton2Click(ui::Component* Sender);
  void SpeedButton3Click(ui::Component* Sender);

  // Where "Promo.pdf" is written; the current folder when empty.
  std::string WorkFolder;
  std::string PrinterName;  // "" = the default printer

  ui::Edit Edit1{this, "Edit1"};
  ui::Edit Edit2{this, "Edit2"};
  ui::Edit Edit3{this, "Edit3"};
  ui::Edit Edit4{this, "Edit4"};
  ui::Edit Edit5{this, "Edit5"};
  ui::Edit Edit6{this, "Edit6"};
  ui::Edit Edit7{this, "Edit7"};
  ui::Edit Edit8{this, "Edit8"};
  ui::Edit Edit9{this, "Edit9"};
  ui::Label Label1{this, "Label1", "Mensage de expiracion"};
  ui::DateTimePicker wwDBDateTimePicker1{this, "wwDBDateTimePicker1"};
  ui::Image Image1{this, "Image1"};
  ui::RadioGroup RadioGroup1{this, "RadioGroup1", "Forma de imprimir"};
  ui::SpeedButton SpeedButton1{this, "SpeedButton1", "Carga \r\nGrafica en cupon"};
  ui::SpeedButton SpeedButton2{this, "SpeedButton2", "Imprime"};
  ui::SpeedButton SpeedButton3{this, "SpeedButton3", "Prarametros Promo \r\nAutomatico"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cerrar"};

 private:
  app::TPosF& pos_;
};

class TCuponPromoF : public ui::Form {
 public:
  explicit TCuponPromoF(app::TPosF& pos);
  ~TCuponPromoF() override;
  void FormShow(ui::Component* Sender);
  void FormClose(ui::Component* Sender, ui::CloseAction& Action);
  void Button1Click(ui::Component* Sender);

  ui::Label Label1{this, "Label1", "Descripcion"};
  ui::DBEdit EdDescription{this, "EdDescription"};
  ui::Label LabPecC{this, "LabPecC"};
  ui::Label Label2{this, "Label2", "Descuento"};
  ui::DBEdit EdPrice{this, "EdPrice"};
  ui::Label Label3{this, "Label3", "Dias Expiracion"};
  ui::DBEdit EdPieces{this, "EdPieces"};
  ui::Label Label4{this, "Label4", "Por numero de cobros"};
  ui::DBEdit EdPieces2{this, "EdPieces2"};
  ui::Label Label5{this, "Label5", "Por cantidas acumulada \r\nen cobros"};
  ui::DBEdit EdBasePrice{this, "EdBasePrice"};
  ui::Label Label6{this, "Label6", "En Factura mayor de"};
  ui::DBEdit EdUpchMenu{this, "EdUpchMenu"};
  ui::Label Label7{this, "Label7", "Comentario"};
  ui::DBEdit EdComment{this, "EdComment"};
  ui::Label Label8{this, "Label8", "Para desactivar este cupon\r\nescriba NO en el campo de Coentario"};
  ui::Button Button1{this, "Button1", "Guarda"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cerrar"};

 private:
  app::TPosF& pos_;
  std::unique_ptr<kdb::TKDBTable> line_, sys_;
  std::unique_ptr<kdb::TDataSource> lineSource_, sysSource_;
};

}  // namespace customers
