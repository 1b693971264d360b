#pragma once
// The mail form `TSendInv1F`: short messages to clients by e-mail or, in
// SMS mode, to their carrier's mail-to-text address. Four runs: a list of
// addresses handed in or typed, a list of ticket numbers (each ticket's
// client), the tickets ready for pick-up by date, and the clients whose
// birthday falls in a chosen part of the month (their SMS addresses join
// the list).
//
// Every message goes over TLS with the server's certificate checked; a
// run sends each recipient at most once and never tries a message again;
// every message that did not go is listed in the log with its reason and
// told at the end of the run. The mail account is written back only when
// it was changed, and only by an operator of rank 5 or more.

#include <string>
#include <vector>

#include "app/main_window.h"
#include "platform/devices/mail.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls2.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace customers {

inline constexpr int kMailAccountRank = 5;

// The pick-up query, line by line, for e-mail or SMS mode, due or ticket
// dates, conveyor only, and a route (given as the parameter "routev").
std::vector<std::string> PickupQuery(bool sms, bool byDueDate, bool onConveyor, bool withRoute);
// The birthday filter of choice 0 "Hoy" .. 4 "21 a fin de mes" for day d
// and month m ("BDay =5 and BMonth= 5").
std::string BirthdayFilter(int choice, int day, int month);
// An address usable by the ticket-number run: "@" at the 4th character or
// later.
bool TicketRunAddress(const std::string& address);

class TBirthF : public ui::Form {
 public:
  TBirthF();
  ui::RadioGroup RGBirth{this, "RGBirth", "Cumpleano"};
  ui::Button OKBtn{this, "OKBtn", "OK"};
  ui::Button CancelBtn{this, "CancelBtn", "Cancel"};
};

class TSendInv1F : public ui::Form {
 public:
  explicit TSendInv1F(app::TPosF& pos);
  ~TSendInv1F() override;

  void FormShow(ui::Component* Sender);
  void FormClose(ui::Component* Sender, ui::CloseAction& Action);
  void BtnSendAllClick(ui::Component* Sender);
  void SBemailbyNumClick(ui::Component* Sender);
  void Button1Click(ui::Component* Sender);
  void SpeedButton7Click(ui::Component* Sender);
  void BbtnAddToListClick(ui::Component* Sender);
  void BtnRemoveClick(ui::Component* Sender);
  void BtnFindClick(ui::Component* Sender);
  void Button2Click(ui::Component* Sender);
  void Button3Click(ui::Component* Sender);
  void RGDateClick(ui::Component* Sender);
  void CheckBox3Click(ui::Component* Sender);
  void CheckBox4Click(ui::Component* Sender);
  void SBCrearCuponClick(ui::Component* Sender);
  // The stored messages: a click copies the current one into the message.
  void wwDBGrid1Click(ui::Component* Sender);
  // Writes the copy of ticket `invnumVV` as "Invoicef.pdf" in the current
  // folder through the history form; the file's path, or "" when the
  // ticket is not in the history (no stale copy is left behind).
  std::string SpeedButton4Click(ui::Component* Sender);

  std::string flag_UseList;  // "L": the caller handed in a list
  std::string flag_send;     // the last send error of a run
  // Where "Promo.pdf" is looked for; the current folder when empty.
  std::string WorkFolder;
  // Trusted certificates of the mail server (tests); empty: the system's.
  std::string MailCaFile;
  int invnumVV = 0;  // the ticket whose copy is written
  int Sent = 0;    // messages of the last run that went
  int Failed = 0;  // messages of the last run that did not

  ui::ListBox ListAddr{this, "ListAddr"};
  ui::Edit eName{this, "eName"};
  ui::RadioGroup RGSMS{this, "RGSMS"};
  ui::RadioGroup RGDate{this, "RGDate", "Usando  fecha "};
  ui::Label Label1{this, "Label1", "Desde"};
  ui::DateTimePicker wwDBDateTimePicker1{this, "wwDBDateTimePicker1"};
  ui::Label Label2{this, "Label2", "Hasta"};
  ui::DateTimePicker wwDBDateTimePicker2{this, "wwDBDateTimePicker2"};
  ui::Label Label3{this, "Label3", "Solo a Ruta"};
  ui::Edit Edit1{this, "Edit1"};
  ui::CheckBox CheckBox1{this, "CheckBox1", "Solo en transpotador"};
  ui::CheckBox CheckBox2{this, "CheckBox2", "Limitar los envios"};
  ui::CheckBox CheckBox3{this, "CheckBox3", "Enviar Copia Factura"};
  ui::CheckBox CheckBox4{this, "CheckBox4", "Enviar Promo.PDF"};
  ui::CheckBox CheckBox5{this, "CheckBox5", "CheckBox5"};
  ui::Memo reMessageText{this, "reMessageText"};
  ui::Label Label4{this, "Label4", "Asunto"};
  ui::Edit eSubject{this, "eSubject"};
  ui::Label Label5{this, "Label5", "De Emalil"};
  ui::Edit eFrom{this, "eFrom"};
  ui::Label Label6{this, "Label6", "Servidor"};
  ui::Edit eServer{this, "eServer"};
  ui::Edit ePort{this, "ePort"};
  ui::Label Label7{this, "Label7", "Nombre Usuar."};
  ui::Edit eUserName{this, "eUserName"};
  ui::Label Label8{this, "Label8", "Contrasena"};
  ui::Edit ePassword{this, "ePassword"};
  ui::Label Label9{this, "Label9", "De Texto"};
  ui::Edit eFromText{this, "eFromText"};
  ui::ListBox ListLog{this, "ListLog"};
  ui::Button BtnSendAll{this, "BtnSendAll", "Envia a todos en lista"};
  ui::Button Button1{this, "Button1", "Envia correo usando \r\nfact. activas"};
  ui::SpeedButton SpeedButton7{this, "SpeedButton7", "Cumpleano"};
  ui::Button BbtnAddToList{this, "BbtnAddToList", "&Agregar a lista"};
  ui::Button BtnRemove{this, "BtnRemove", "&Remover de lista"};
  ui::Button BtnFind{this, "BtnFind", "&Buscar en lista"};
  ui::Button Button2{this, "Button2", "&Cargar archivo para listado"};
  ui::Button Button3{this, "Button3", "Guarda Listado en Archvo"};
  ui::SpeedButton SBCrearCupon{this, "SBCrearCupon", "Crear Cupon"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cerrar"};
  ui::SpeedButton SpeedButton4{this, "SpeedButton4"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::DBNavigator DBNavigator1{this, "DBNavigator1"};
  ui::Label Label14{this, "Label14", "YES Envia  Del Listado ---\r\nOK   Envia por FECHAS"};

 private:
  // The message confirmation both send buttons start with; false: stop.
  bool Confirmed(const char* warning);
  devices::MailServer Server() const;
  std::vector<std::string> Body() const;
  // Sends one message unless its recipient already had one in this run;
  // a failure is logged and counted, never tried again.
  void Send(const devices::MailMessage& m, const std::string& recipient);
  void StartRun();
  void EndRun();
  kdb::TKDBTable& Table(const std::string& name);
  std::string PromoPdf() const;
  // With "Enviar Copia Factura": the ticket's copy goes with its message.
  void AttachCopy(devices::MailMessage& m, int num);

  app::TPosF& pos_;
  std::vector<std::unique_ptr<kdb::TKDBTable>> tables_;
  std::unique_ptr<kdb::TDataSource> msgSource_;
  std::vector<std::string> sentTo_;
  struct Account {
    std::string server, port, from, user, password;
  } loaded_;
};

}  // namespace customers
