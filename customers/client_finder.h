#pragma once
// The client finder `TKeybAF`: by last-name start (a range over the names),
// by first-name start within it, or by part of a telephone number (the
// telephone or the first message); the chosen client's numbers go back into
// the main window's number fields. The renumbering form `TChangeCNF`,
// which gives a client a new number in every table at once, and the
// new-client help `TAboutNewClF`.

#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "engine/dataset/kdb_query.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "platform/ui/touch_keys.h"

namespace customers {

class TClientPanel;
// The client panel bound to the window (null when none was bound).
TClientPanel* PanelOf(app::TPosF& pos);

class TKeybAF : public ui::Form {
 public:
  explicit TKeybAF(app::TPosF* pos);
  ~TKeybAF() override;

  void FormShow(ui::Component* Sender);
  void FormClose(ui::Component* Sender, ui::CloseAction& Action);
  void Edit2Change(ui::Component* Sender);
  void MaskEdit1Change(ui::Component* Sender);
  void MaskEdit1KeyPress(ui::Component* Sender, char32_t& Key);
  void Edit3Change(ui::Component* Sender);
  // Hands the current row of the list shown to the main window and closes.
  void ChooseClient();
  // Prints the bag tag of the client of the current row: names, address,
  // number, and the number as a Code 39 bar code.
  void BagTagClick(ui::Component* Sender);

  std::string changev;
  ui::Label Label1{this, "Label1", "Apellido"};
  ui::Edit Edit2{this, "Edit2"};
  ui::Label Label2{this, "Label2", "Nombre"};
  ui::MaskEdit MaskEdit1{this, "MaskEdit1"};
  ui::Label Label3{this, "Label3", "Telefono"};
  ui::Edit Edit3{this, "Edit3"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::Button OKBtn{this, "OKBtn", "OK"};
  ui::Button CancelBtn{this, "CancelBtn", "Cancela"};
  ui::Button BtnBagTag{this, "BtnBagTag", "Print \r\nBag Tag"};
  // The on-screen keys for touch screens: A to Z, "Espa", "Limpia", "<--".
  ui::TouchKeys Letters{this, "Key", {"ABCDEFGHIJKLM", "NOPQRSTUVWXYZ"}, 12, 418, 50, 48, 3};
  std::vector<ui::SpeedButton*> LetterKeys;
  ui::SpeedButton BtnEspa{this, "BtnEspa", "Espa"};
  ui::SpeedButton BtnLimpia{this, "BtnLimpia", "Limpia"};
  ui::SpeedButton BtnBack{this, "BtnBack", "<--"};
  // The client of the row shown: record, invoices, lists, transactions.
  ui::SpeedButton SpeedButton4{this, "SpeedButton4", "Cambio Inf"};
  // The grid's column "Click para cambio".
  static constexpr int kChangeColumn = 4;
  ui::Button BtnFacturas{this, "BtnFacturas", "Facturas del Cliente"};
  ui::Button BtnListado{this, "BtnListado", "Listado Cliente y Deudores"};
  ui::Button BtnTransacciones{this, "BtnTransacciones", "Transacciones del cliente"};
  ui::Button BtnNuevo{this, "BtnNuevo", "Nuevo Cliente"};
  // The last client of the counter, taken again.
  ui::Edit Edit1{this, "Edit1"};
  ui::SpeedButton SpeedButton2{this, "SpeedButton2", "Repite Ultimo Cliente"};
  // One row back and forward, twelve back and forward.
  ui::SpeedButton SpeedButton5{this, "SpeedButton5", "<"};
  ui::SpeedButton SpeedButton1{this, "SpeedButton1", ">"};
  ui::SpeedButton SpeedButton7{this, "SpeedButton7", "<<"};
  ui::SpeedButton SpeedButton6{this, "SpeedButton6", ">>"};
  // The client record of the row shown (rank 3 and up); the list follows
  // the client shown there.
  void SpeedButton4Click(ui::Component* Sender);
  void MoveBy(int rows);
  // A letter goes to the first name while it has the focus, otherwise to
  // the last name.
  void LetterKeyClick(char letter);

  kdb::TKDBTable* TblPatxLast = nullptr;  // the main window's list of clients by name
  std::unique_ptr<kdb::TKDBQuery> QLastNnNum;

 private:
  void ShowList(kdb::TDataSet* list);
  app::TPosF* pos_;
  std::unique_ptr<kdb::TDataSource> tableSource_, querySource_;
};

// The last-name lookup opened by a letter typed in the counter's number
// field: the clients in last-name order, the typed start located as it
// grows; OK or Enter chooses the highlighted client.
//
// Opened by another form through the registry, it also moves the main
// window's client (wwTBLPat) to the client chosen.
class TPatLookDlg : public ui::Form {
 public:
  TPatLookDlg(kdb::TKDBTable& list, const std::string& start, app::TPosF* follow = nullptr);
  ~TPatLookDlg() override;
  ui::Edit EdSearch{this, "EdSearch"};
  ui::DBGrid Grid{this, "Grid"};
  ui::Button OKBtn{this, "OKBtn", "OK"};
  ui::Button CancelBtn{this, "CancelBtn", "Cancel"};

 private:
  kdb::TKDBTable& list_;
  std::unique_ptr<kdb::TDataSource> source_;
};

class TChangeCNF : public ui::Form {
 public:
  explicit TChangeCNF(app::TPosF* pos);
  ~TChangeCNF() override;

  void wwDBEdit1Exit(ui::Component* Sender);
  void OKBtnClick(ui::Component* Sender);

  ui::Label Label1{this, "Label1", "Numero Viejo"};
  ui::Edit wwDBEdit1{this, "wwDBEdit1"};
  ui::Label Label2{this, "Label2", "Numero Nuevo"};
  ui::Edit wwDBEdit2{this, "wwDBEdit2"};
  ui::CheckBox CheckBox1{this, "CheckBox1", "Cambia telefono"};
  ui::Label Label3{this, "Label3", "Change the client's \r\ntelephone #"};
  ui::Edit Edit1{this, "Edit1"};
  ui::Label LabName{this, "LabName"};
  ui::Button BtnBusca{this, "BtnBusca", "Busca Cliente"};
  ui::Button OKBtn{this, "OKBtn", "OK"};
  ui::Button CancelBtn{this, "CancelBtn", "Cancel"};
  // "Busca Cliente": the clients by last names; the one chosen becomes the
  // old number.
  void BuscaClick(ui::Component* Sender);

 private:
  app::TPosF* pos_;
};

// The new-client help `TAboutNewClF` ("About"): how a new client is made,
// and an entry for a number that goes to the main window's number field
// when the help closes.
class TAboutNewClF : public ui::Form {
 public:
  explicit TAboutNewClF(app::TPosF* pos);
  void FormShow(ui::Component* Sender);
  void FormClose(ui::Component* Sender, ui::CloseAction& Action);

  ui::Memo Memo1{this, "Memo1"};
  // Digits or blanks; ten places, since a client number with its area code
  // has ten digits.
  ui::MaskEdit MaskEdit1{this, "MaskEdit1", "9999999999;1;_"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "OK"};

 private:
  app::TPosF* pos_;
};

}  // namespace customers
