#pragma once
// The statement form `TTraStF`: for a date range, each account client's
// statement from the journal (opening balance, the period's rows and
// totals, the balance at the period's end), shown, printed, or written as
// "stf.pdf" and mailed to the client with the PDF attached.
//
// Mail goes over TLS with the server's certificate checked, from the
// shop's account; every client whose message did not go is listed in the
// log and told at the end of the run, never counted as sent.

#include <string>

#include "app/main_window.h"
#include "customers/accounts.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"

namespace customers {

class TTraStF : public ui::Form {
 public:
  explicit TTraStF(app::TPosF& pos);

  void FormShow(ui::Component* Sender);
  void Button1Click(ui::Component* Sender);
  void SpeedButton2Click(ui::Component* Sender);
  void SpeedButton3Click(ui::Component* Sender);

  // Where "stf.pdf" is written; the current folder when empty.
  std::string WorkFolder;
  // Trusted certificates of the mail server (tests); empty: the system's.
  std::string MailCaFile;
  int Sent = 0;  // messages of the last run that went

  ui::Label Label1{this, "Label1", "Desde"};
  ui::DateTimePicker wwDBDateTimePicker1{this, "wwDBDateTimePicker1"};
  ui::Label Label2{this, "Label2", "Hasta"};
  ui::DateTimePicker wwDBDateTimePicker2{this, "wwDBDateTimePicker2"};
  ui::CheckBox CheckBox1{this, "CheckBox1", "Solo Clientes con balance pendiente"};
  ui::CheckBox CheckBox2{this, "CheckBox2", "Solo Clientes marcados de Cuentas a cobrar"};
  ui::Label Label3{this, "Label3", "Ruta"};
  ui::Edit Edit1{this, "Edit1"};
  ui::Label Label4{this, "Label4", "Solo Numero de cliente"};
  ui::Edit wwDBEdit1{this, "wwDBEdit1"};
  ui::RadioGroup RadioGroup1{this, "RadioGroup1", "Imprimir en"};
  ui::Button Button1{this, "Button1", "Imprimir todos lo estados"};
  ui::SpeedButton SpeedButton2{this, "SpeedButton2", "Cambia \r\nInformacio  Cliente"};
  ui::SpeedButton SpeedButton3{this, "SpeedButton3", "#"};
  ui::ListBox ListLog{this, "ListLog"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cerrar"};

 private:
  enum Output { Printer = 0, Screen = 1, Email = 2 };
  // One client's statement; false when the walk is to end.
  bool Statement(kdb::TKDBTable& pat, int position, const std::string& email);
  app::TPosF& pos_;
  bool showCounter_ = false;
  std::string lastPrinter_;
  bool printerChosen_ = false;
};

}  // namespace customers
