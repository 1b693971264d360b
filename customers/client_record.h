#pragma once
// The client record `TEnterClF`: one client row of pat with its e-mail and
// SMS row (EmailCli) and birthday row (Birthday), which are posted with the
// client; a number typed shows that client or starts a new one; a client
// without last names is never stored. The stored card token is reached by
// its button only (its own form comes later). And the zip-code form `TZipF`.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "engine/dataset/kdb_table.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_controls2.h"
#include "platform/ui/menus.h"
#include "platform/ui/touch_keys.h"
#include "platform/ui/form.h"

namespace customers {

// Rank needed to delete a client.
inline constexpr int kClientDeleteRank = 4;

class TEnterClF : public ui::Form {
 public:
  // pos: the main window, whose database the form's tables use. Num and
  // Num2 (when given) are the client shown; otherwise a new blank client.
  explicit TEnterClF(app::TPosF* pos, std::int64_t Num = 0, int Num2 = 0, bool located = false);
  ~TEnterClF() override;

  void FormShow(ui::Component* Sender);
  void FormClose(ui::Component* Sender, ui::CloseAction& Action);
  void EditNumExit(ui::Component* Sender);
  void EditNum2Exit(ui::Component* Sender);
  void GuardarClick(ui::Component* Sender);
  void CreditCardClick(ui::Component* Sender);
  void ZipCodesClick(ui::Component* Sender);

  std::unique_ptr<kdb::TComponent> parts_;  // owns the tables and sources below
  kdb::TKDBTable *TblPat, *TblMailEcli, *TblBirthD;
  kdb::TDataSource *DSPat, *DSMail, *DSBirth;

  ui::Label LNum{this, "LNum", "Num"};
  ui::DBEdit EditNum{this, "EditNum"};
  ui::Label LNum2{this, "LNum2", "Num2"};
  ui::DBEdit EditNum2{this, "EditNum2"};
  ui::Label LApellidos{this, "LApellidos", "Apellidos"};
  ui::DBEdit EditLast{this, "EditLast"};
  ui::Label LNombre{this, "LNombre", "Nombre"};
  ui::DBEdit EditFirst{this, "EditFirst"};
  ui::Label LTelefono{this, "LTelefono", "Telefono"};
  ui::DBEdit EditTel{this, "EditTel"};
  ui::Label LCumple{this, "LCumple", "Cumpleano mm/dd"};
  ui::DBEdit EditBMonth{this, "EditBMonth"};
  ui::DBEdit EditBDay{this, "EditBDay"};
  ui::Label LDir1{this, "LDir1", "Direccion1"};
  ui::DBEdit EditAddr1{this, "EditAddr1"};
  ui::Label LDir2{this, "LDir2", "Direccion2"};
  ui::DBEdit EditAddr2{this, "EditAddr2"};
  ui::Label LZip{this, "LZip", "Zip Code"};
  ui::DBEdit EditZip{this, "EditZip"};
  ui::Label LEmail{this, "LEmail", "Email"};
  ui::DBEdit EditEmail{this, "EditEmail"};
  ui::Label LSms{this, "LSms", "SMS"};
  ui::DBEdit EditSms{this, "EditSms"};
  ui::Label LEnvia{this, "LEnvia", "EnviaFac"};
  // Whether the client's tickets are sent: the choice "Si" (S) or "No" (N).
  ui::DBComboBox CBEnvia{this, "CBEnvia"};
  ui::Label LPrecio{this, "LPrecio", "TPrecio"};
  ui::DBEdit EditPTable{this, "EditPTable"};
  ui::Label LDir3{this, "LDir3", "Direccion3"};
  ui::DBEdit EditId1{this, "EditId1"};
  // The account: statement or hotel client, bill-to, taxes, discount, credit.
  ui::Label LCredito{this, "LCredito", "Credito"};
  ui::DBComboBox CBStatement{this, "CBStatement"};
  ui::Label LFacturaA{this, "LFacturaA", "Factura A:"};
  ui::DBEdit EditPassports{this, "EditPassports"};
  ui::DBCheckBox CheckNonTaxable{this, "CheckNonTaxable", "Sin Impuesto"};
  ui::Label LDescuento{this, "LDescuento", "% Descuento"};
  ui::DBEdit EditDiscountPerc{this, "EditDiscountPerc"};
  ui::Label LLimite{this, "LLimite", "Limite Credito"};
  ui::DBEdit EditCredLimit{this, "EditCredLimit"};
  ui::Label LClase{this, "LClase", "Clase"};
  ui::DBEdit EditClass{this, "EditClass"};
  ui::Label LRuta{this, "LRuta", "Ruta"};
  ui::DBEdit EditRute{this, "EditRute"};
  ui::Label LCaja{this, "LCaja", "Caja"};
  ui::DBEdit EditBox{this, "EditBox"};
  ui::Label LMsg1{this, "LMsg1", "Mensage 1"};
  ui::DBEdit EditMessage1{this, "EditMessage1"};
  ui::Label LMsg2{this, "LMsg2", "Mensage2"};
  ui::DBEdit EditMessage2{this, "EditMessage2"};
  ui::DBCheckBox CheckMultiple{this, "CheckMultiple", "Multiple"};
  ui::Label LAlmidon{this, "LAlmidon", "Almidon"};
  ui::DBComboBox CBStarch{this, "CBStarch"};
  ui::DBCheckBox CheckToken{this, "CheckToken", "Token on FIle"};
  // What the client bought and owes: shown, never typed.
  ui::Label LComprado{this, "LComprado", "Comprado"};
  ui::DBEdit EditDollarToDate{this, "EditDollarToDate"};
  ui::Label LComenzo{this, "LComenzo", "Comenzo"};
  ui::DBEdit EditDateStart{this, "EditDateStart"};
  ui::Label LUltima{this, "LUltima", "Ultima Trans"};
  ui::DBEdit EditLastTrans{this, "EditLastTrans"};
  ui::Label LVeces{this, "LVeces", "Veces "};
  ui::DBEdit EditActivity{this, "EditActivity"};
  ui::Label LCanceladas{this, "LCanceladas", "Canceladas"};
  ui::DBEdit EditVoidActivity{this, "EditVoidActivity"};
  ui::Label LCantCancel{this, "LCantCancel", "Cant.Cancel."};
  ui::DBEdit EditVoidAmount{this, "EditVoidAmount"};
  ui::Label LCupones{this, "LCupones", "Cupones"};
  ui::DBEdit EditCuponAmount{this, "EditCuponAmount"};
  ui::Label LDescuentos{this, "LDescuentos", "Descuentos"};
  ui::DBEdit EditDiscountAmount{this, "EditDiscountAmount"};
  ui::Label LAdeudado{this, "LAdeudado", "Adeudado"};
  ui::DBEdit EditBalance{this, "EditBalance"};

  ui::Button BtnGuardar{this, "BtnGuardar", "Guardar F10"};
  ui::Button BtnZip{this, "BtnZip", "Zip Codes"};
  ui::Button BtnCard{this, "BtnCard", "Credit Card Info"};
  // Closing never moves the focus, so a value a field refuses is met by the
  // closing itself, which asks whether to mend it or leave without it.
  ui::SpeedButton BtnClose{this, "BtnClose", "&Close"};
  ui::Button BtnBusca{this, "BtnBusca", "Busca Cliente"};
  ui::Button BtnReportes{this, "BtnReportes", "Reportes"};
  ui::Button BtnFacturas{this, "BtnFacturas", "Facturas Del Cliente"};
  ui::Button BtnTrans{this, "BtnTrans", "Transacciones"};
  ui::DBNavigator NavPrior{this, "NavPrior"};
  ui::DBNavigator NavNext{this, "NavNext"};
  ui::DBNavigator NavInsert{this, "NavInsert"};
  // The navigator's delete and save: the record's own "Borra" and
  // "Guardar" (the delete gate and question, the detail rows stored with
  // the client, the last names required), drawn as the navigator's buttons.
  ui::SpeedButton NavBorrar{this, "NavBorrar", "\u2212"};
  ui::SpeedButton NavGuardar{this, "NavGuardar", "\u2713"};
  ui::DBNavigator NavCancel{this, "NavCancel"};

  // The on-screen keyboard of touch-screen counters: a key types into the
  // field that has the focus.
  // Under the buttons, its last row still on the counter's 1024x768 screen.
  ui::TouchKeys Keys{this, "Key", {"1234567890-", "QWERTYUIOP@", "ASDFGHJKL./", "ZXCVBNM ,_"}, 12, 580, 44, 34, 3};

  // Menu "Opciones".
  ui::MainMenu MainMenu1{this, "MainMenu1"};
  ui::MenuItem Opciones1{&MainMenu1, "Opciones1", "Opciones"};
  ui::MenuItem Guardar1{&Opciones1, "Guardar1", "Guardar", "F10"};
  ui::MenuItem BuscaCliente1{&Opciones1, "BuscaCliente1", "Busca Cliente", "F2"};
  ui::MenuItem Cancela1{&Opciones1, "Cancela1", "Cancela", "F3"};
  ui::MenuItem Borra1{&Opciones1, "Borra1", "Borra", "F4"};
  ui::MenuItem Proximo1{&Opciones1, "Proximo1", "Proximo", "F8"};
  ui::MenuItem Anterior1{&Opciones1, "Anterior1", "Anterior", "F7"};

  void BuscaClick(ui::Component* Sender);
  void CancelaClick(ui::Component* Sender);
  // "Borra": only a manager, asked first, and never a client with open tickets.
  void BorraClick(ui::Component* Sender);
  void Step(bool forward);

 private:
  // After a family member's row is stored: the head of the family (the
  // first row of the number) is marked Multiple when the form closes, so
  // the counter shows the family.
  void MarkFamilyHeads();
  std::vector<std::int64_t> families_;
  // The detail rows follow the client row shown: found or a blank one.
  void FollowDetails();
  // Whether anything besides the client's number was typed and not saved.
  bool ChangesBesidesTheNumber();
  // Before the client row is stored: last names required; the detail rows
  // take the client's numbers and are stored with it.
  bool PostClient();
  // The last save was refused for a value the operator can mend in place
  // (the price table): closing then keeps the form open for it.
  bool refusedToMend_ = false;
  // The checks of the record's number and choice fields, put on the tables
  // each time they are opened.
  void GuardFields();
  // Writes what the controls still hold; a value a field refuses is said
  // and the operator chooses: mend it (false) or drop this client's
  // changes (true, the rows cancelled).
  bool TakeTyped();
  app::TPosF* pos_;
  std::int64_t startNum_;
  int startNum2_;
  bool located_;
};

class TZipF : public ui::Form {
 public:
  explicit TZipF(app::TPosF* pos);
  ~TZipF() override;
  std::string zipvar;
  std::unique_ptr<kdb::TComponent> parts_;
  kdb::TKDBTable* TblZip;
  kdb::TDataSource* DSZip;
  ui::Label L1{this, "L1", "Zip Code"};
  ui::DBEdit EditZip{this, "EditZip"};
  ui::Label L2{this, "L2", "City"};
  ui::DBEdit EditCity{this, "EditCity"};
  ui::Label L3{this, "L3", "State"};
  ui::DBEdit EditState{this, "EditState"};
  ui::Label L4{this, "L4", "State Initials"};
  ui::DBEdit EditInit{this, "EditInit"};
  ui::Button BtnSave{this, "BtnSave", "Save"};
  ui::Button BtnClose{this, "BtnClose", "Close"};
};

}  // namespace customers
