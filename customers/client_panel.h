#pragma once
// The client panel of the main window: the client number, the second
// number and the client's fields, with the handlers that find, show and
// create a client at the counter. The panel is one controller bound to the
// window when it is made; its handlers live in two files that share the
// state below: client_at_counter.cpp (the number field and its lookup) and
// client_fields.cpp (the client's fields and the new-client chain).

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "app/main_window.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_edit.h"
#include "platform/ui/form.h"

namespace customers {

// Binds the client panel to every main window made from now on (once).
void BindToCounter();

// The question at the end of the new-client chain: "&SI" (mrYes), "&NO"
// (mrNo), "&Mas Informacion" (mrRetry).
class TNewClientCF : public ui::Form {
 public:
  TNewClientCF();
  ui::Label Label1{this, "Label1", "Desea guardar la infomacion del cliente?"};
  ui::Button BtnSi{this, "BtnSi", "&SI"};
  ui::Button BtnNo{this, "BtnNo", "&NO"};
  ui::Button BtnMas{this, "BtnMas", "&Mas Informacion"};
};

class TClientPanel : public app::TPosFController {
 public:
  explicit TClientPanel(app::TPosF& pos);
  ~TClientPanel() override;

  app::TPosF& pos;

  // ---- state shared by the panel's handlers ----
  std::string Only7;          // the number as typed, kept on every change
  std::string Areacode3;      // the area code split off the typed number
  std::string newclientflag;  // "a" while a new client is being typed
  std::string areaprefix;     // the telephone's prefix of a new client
  std::string NumberMask;     // the number field's mask by the shop's number format
  int AreaCode = 0;           // the system row's AreaCode, read on entering the number field
  // The route and stop of the client shown are the window's own: the save
  // and the receipt read them there.
  std::string &RuteV = pos.RuteV, &ROrder = pos.ROrder, &Croute = pos.Croute, &CMsg2 = pos.CMsg2;

  // ---- controls ----
  ui::Panel PanelCli{&pos, "PanelCli"};
  ui::Label LabNum2{&PanelCli, "LabNum2", "Num2"};
  ui::Edit EdPatnum2{&PanelCli, "EdPatnum2"};
  ui::Label LabNombre{&PanelCli, "LabNombre", "Nombre"};
  ui::DBEdit wwDBENombre{&PanelCli, "wwDBENombre"};
  ui::Label LabApellidos{&PanelCli, "LabApellidos", "Apellidos"};
  // Typing searches the clients by last name (the list ordered by last
  // names); a new client's last names are typed into it as well.
  ui::DBLookupEdit wwDBLookupCombo1{&PanelCli, "wwDBLookupCombo1"};
  ui::Label LabMensaje{&PanelCli, "LabMensaje", "Mensaje"};
  ui::DBEdit wwDBEdit3{&PanelCli, "wwDBEdit3"};
  ui::Label LabTel{&PanelCli, "LabTel", "Telefono"};
  ui::DBEdit wwDBEdit5{&PanelCli, "wwDBEdit5"};
  ui::Label LabCumple{&PanelCli, "LabCumple", "Cumpleano mm/dd"};
  ui::DBEdit wwDBEdit7{&PanelCli, "wwDBEdit7"};
  ui::DBEdit wwDBedit4{&PanelCli, "wwDBedit4"};
  ui::Label LabRInfo{&pos, "LabRInfo"};  // the route stop, in the bottom strip
  ui::Button BuscaCliBtn{&PanelCli, "BuscaCliBtn", "Busca Cliente"};
  ui::Button EnterCliBtn{&PanelCli, "EnterCliBtn", "&Cambio Inf. Cliente"};
  ui::Button RepiteBtn{&PanelCli, "RepiteBtn", "Repite Ultimo \r\nCliente    Ins"};

  // ---- the number field (client_at_counter.cpp) ----
  void wwDBECliNumEnter(ui::Component* Sender);
  void wwDBECliNumChange(ui::Component* Sender);
  void wwDBECliNumKeyPress(ui::Component* Sender, char32_t& Key);
  void wwDBECliNumKeyDown(ui::Component* Sender, ui::KeyCode& Key, ui::ShiftState Shift);
  // A letter typed in the number field: the client by last name.
  void LastNameLookup(char letter);
  // Ctrl+P: the price table of the ticket in hand.
  void ChangePriceTable();
  void wwDBECliNumExit(ui::Component* Sender);
  void BuscaCliBtnClick(ui::Component* Sender);
  void RepiteBtnClick(ui::Component* Sender);
  void CambiaNCClick(ui::Component* Sender);
  void CambiaInformacion1Click(ui::Component* Sender);
  // Leaving the second number: a company's own price table under the
  // bill-to condition.
  void EdPatnum2Exit(ui::Component* Sender);
  // The shop bills companies (setting), or the client shown is a hotel, or
  // a hotel order is being taken.
  bool BillTo();

  // ---- the client's fields (client_fields.cpp) ----
  void EnableClientFields(bool on);
  void StartNewClient();
  void ShowClient();
  void wwDBEdit5Enter(ui::Component* Sender);
  void AreaComboEnter(ui::Component* Sender);
  void AreaComboExit(ui::Component* Sender);
  void wwDBedit4Exit(ui::Component* Sender);
  // A birthday's month (1-12) or day (1-31) typed out of range is said,
  // cleared and typed again; false when it was refused.
  bool BirthdayPartFits(ui::DBEdit& edit, const char* field, int last, const char* what);
  void SaveNewClient(bool moreInformation);
  // Leaving the last names: a new client's go on to the message; otherwise
  // the client the list stands on is looked up by its number.
  void wwDBLookupCombo1Exit(ui::Component* Sender);
  // Going through the fields again after the client was saved: the client
  // row goes back to the one the last-names list stands on.
  void ClientReset();
  // Leaving a field of the chain outside a new client: the client reset
  // and the focus on `next`, unless the focus goes to the first name or
  // one of `stays`.
  void ResetAfterField(std::initializer_list<ui::Control*> stays, ui::Control& next);
  // The help text shown for what is being typed (a missing row is ignored).
  void ShowHelp(int row);
  // A click on the second number enables it.
  void EdPatnum2MouseDown(ui::Component* Sender);
  // Shown while the first name is typed: where the client's details begin.
  ui::Panel Panel12{&pos, "Panel12", "Entre Informacion de Cliente  >>"};
  ui::Label ALScrollingText3{&pos, "ALScrollingText3", "<<<<"};

  // ---- what follows a client found, and the pick-up SMS (client_display.cpp) ----
  // Ticked: the client wants starch ("T"), not ticked "F"; before the
  // starch preference in the chain.
  ui::DBCheckBox DBCheckBox1{&PanelCli, "DBCheckBox1"};
  // The client's starch preference: shown by name, stored as a code.
  ui::DBComboBox StarchCombo{&PanelCli, "StarchCombo"};
  // The zip and address lines, typed as "zip/address 1/address 2".
  ui::DBEdit wwDBEZip{&PanelCli, "wwDBEZip"};
  // The members of a family (the rows of one number), over the chart.
  ui::DBGrid wwDBGridPat2{&pos, "wwDBGridPat2"};
  // Clicked by the save after a ticket is printed: the pick-up SMS.
  ui::SpeedButton BtnSendInvSmS{&PanelCli, "BtnSendInvSmS"};
  // Trusted CA certificates (PEM) for the mail server; empty: the system's.
  std::string MailCaFile;
  // The working folder holding the SMS lists; the current folder when empty.
  std::string WorkFolder;
  void wwDBEZipExit(ui::Component* Sender);
  // After a known client is shown: the e-mail and address questions, the
  // family grid, the route stop.
  void ClientPrompts();
  void EmailPrompt();
  // SMS on: the client's carrier, asked once through the SMS list.
  void SmsPrompt();
  void AddressPrompt();
  void FamilyMembers(std::int64_t number);
  void ShowRoute();
  void HideRoute();
  void wwDBGridPat2Exit(ui::Component* Sender);
  // On every change of the client row: the class colour of the ticket's
  // name, the debt label and the available credit.
  void wwDSPatDataChange();
  void BtnSendInvSmSClick(ui::Component* Sender);
  ui::Label DeudaScr2{&pos, "DeudaScr2"};  // debt or credit, in the bottom strip
  ui::Edit EditAvlCredit{&PanelCli, "EditAvlCredit"};
  // The date of the client's last payment and the credit limit, along the
  // top of the promised-pieces panel.
  ui::Label LabLastPay{&pos.PanelChart, "LabLastPay", "Ultimo Pago"};
  ui::DBEdit DBELastPay{&pos.PanelChart, "DBELastPay"};
  ui::Label LabCredLim{&pos.PanelChart, "LabCredLim", "Limite Cred"};
  ui::DBEdit wwDBEdit2{&pos.PanelChart, "wwDBEdit2"};
  // Recomputes the clients' classes, on the promised-pieces panel.
  ui::SpeedButton SBAvgPick{&pos.PanelChart, "SBAvgPick", "Clases"};
  void SBAvgPickClick(ui::Component* Sender);
  // Entering the number field: the promised pieces in front unless one
  // operator stays signed in.
  void ShowPanelsForNumber();

  // ---- the client's open tickets (client_display.cpp) ----
  // On the open-tickets grid's foot, shown with it: the next open ticket
  // onto the ticket in hand, and the choice among them.
  ui::SpeedButton SpeedButton25{&pos.wwDBGrid3, "SpeedButton25", "Seleccione proxima \r\nen listado    Ins"};
  ui::SpeedButton SpeedButton26{&pos.wwDBGrid3, "SpeedButton26", "Seleccione del listado   F4"};
  void wwTblInvbyCLCalcFields(kdb::TDataSet& DataSet);
  void SpeedButton25Click(ui::Component* Sender);
  void SpeedButton26Click(ui::Component* Sender);

  // ---- the panel's buttons (client_fields.cpp) ----
  // The chain's "next" arrow, shown while a client field has the focus.
  ui::SpeedButton SpeedButton13{&pos, "SpeedButton13", ">>"};
  // Back to the number; hidden by the fields' exits and by itself.
  ui::SpeedButton SpeedButton5{&pos, "SpeedButton5", "OK"};
  // The left strip: the finder on the typed number, the client's invoices
  // and payments, the SMS switch, the family arrows and the table checks.
  ui::SpeedButton SpeedButton30{&pos, "SpeedButton30", "Busca Cliente"};
  ui::SpeedButton SpeedButton47{&pos, "SpeedButton47", "Facturas \r\nCliente"};
  ui::SpeedButton SpeedButton48{&pos, "SpeedButton48", "Pagos \r\nCliente"};
  ui::SpeedButton SpeedButton51{&pos, "SpeedButton51", "SMS"};
  ui::SpeedButton SpeedButton34{&pos, "SpeedButton34", "Familia ^"};
  ui::SpeedButton SpeedButton35{&pos, "SpeedButton35", "Familia v"};
  ui::SpeedButton SpeedButton7{&pos, "SpeedButton7", "Cl. Excl."};
  ui::SpeedButton SpeedButton11{&pos, "SpeedButton11", "Reinicia"};
  // Beside the family grid: its previous and next member.
  ui::SpeedButton SpeedButton27{&pos, "SpeedButton27", "^"};
  ui::SpeedButton SpeedButton28{&pos, "SpeedButton28", "v"};
  // Shown while the keyboard's Num Lock is off.
  ui::Label NumLockLab{&pos, "NumLockLab", "NumLock Off"};
  // The client number, hidden: aqua while the client row is being edited.
  ui::DBEdit DBEdit1{&PanelCli, "DBEdit1"};
  // Hidden: takes the background picture off the ticket's lines.
  ui::SpeedButton SpeedButton16{&pos, "SpeedButton16"};
  void SpeedButton16Click(ui::Component* Sender);
  void SpeedButton13Click(ui::Component* Sender);
  void SpeedButton5Click(ui::Component* Sender);
  void SpeedButton47Click(ui::Component* Sender);
  void SpeedButton48Click(ui::Component* Sender);
  // Rank above 2 and a number typed (else " =0" after the number's label).
  bool ClientButtonAllowed(std::string& number);
  // SMS switched back on, or the window's "Send SMS and Email to Clients"
  // (the shell's one handler) clicked with the window's SMS flag set, so the
  // mail form starts in SMS mode with the client's SMS address in its list.
  void SpeedButton51Click(ui::Component* Sender);
  void FamilyStep(bool forward);
  void SpeedButton7Click(ui::Component* Sender);
  void SpeedButton11Click(ui::Component* Sender);
  // The chain's fields: yellow while entered, the window colour after.
  void ChainFieldEnter(ui::Control& field);
  void ChainFieldExit(ui::Control& field);
  void BindButtons();

  // ---- the number field (client_at_counter.cpp) ----
  void SBBuscaCLClick(ui::Component* Sender);
  void EdPatnum2Enter(ui::Component* Sender);
  void ShowNumLock();
  void wwDSPatStateChange();

 private:
  void LayoutDisplay();
  void Layout();
  void BindFields();
  void KnownClient(std::int64_t number);
  void NewClientAsked();
  // The ticket in hand loses the client it held (second number, name, and
  // with `number` the number): a number typed over it that is refused or
  // names no client must not leave the old client's name on its ticket.
  void ForgetTicketClient(bool number);
  void ReturnToNumber();
  std::unique_ptr<kdb::TDataSource> birthdaySource_;
};

}  // namespace customers
