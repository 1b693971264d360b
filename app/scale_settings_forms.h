#pragma once
// Small settings forms of the devices: the scale and price-by-weight
// settings (one row of Balance), the stocking fee (the reserved price line
// at menu 12, position 36, proposed when the folder lacks it), the shop's own drawer kick code (the first row
// of CashDrwCode), and the inert form TKLVVarF. Each works on the table
// component its caller gives (the data module's).

#include <array>
#include <memory>
#include <vector>
#include <string>

#include "engine/dataset/kdb_table.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/form.h"

namespace app {

class TBalanceSetF : public ui::Form {
 public:
  explicit TBalanceSetF(kdb::TKDBTable& balance);
  ~TBalanceSetF() override;
  void FormShow(ui::Component* Sender);
  void FormKeyPress(ui::Component* Sender, char32_t& Key);
  void SBGuardaClick(ui::Component* Sender);
  // The weight the minimum charge buys and the amount the minimum weight
  // costs, both at the first price; a first price of 0 leaves them.
  void ShowDerived();

  kdb::TKDBTable& Balance;
  // Made before the bound controls, so it outlives them.
  std::unique_ptr<kdb::TDataSource> DSBal;
  ui::Label Label1{this, "Label1", "Descripcion"};
  ui::DBEdit DBEDescription{this, "DBEDescription"};
  ui::Label Label2{this, "Label2", "Cargo por peso "};
  ui::DBEdit DBEAmnt1{this, "DBEAmnt1"};
  ui::Label Label3{this, "Label3", "Precio Alterno1"};
  ui::DBEdit DBEAmnt2{this, "DBEAmnt2"};
  ui::Label Label4{this, "Label4", "Precio Alterno 2"};
  ui::DBEdit DBEAmnt3{this, "DBEAmnt3"};
  ui::Label Label5{this, "Label5", "Cargo Minimo $"};
  ui::DBEdit DBEMinAmount{this, "DBEMinAmount"};
  ui::Label LabMinAmountWeight{this, "LabMinAmountWeight"};
  ui::Label Label6{this, "Label6", "Peso Minimo"};
  ui::DBEdit DBEMinWeight{this, "DBEMinWeight"};
  ui::Label LabMinWeightAmount{this, "LabMinWeightAmount"};
  ui::Label Label7{this, "Label7", "Com"};
  ui::DBComboBox DBCBCom{this, "DBCBCom"};
  ui::Label Label8{this, "Label8", "Boud"};
  ui::DBComboBox DBCBBoud{this, "DBCBBoud"};
  ui::Label Label9{this, "Label9", "Bit"};
  ui::DBComboBox DBCBBit{this, "DBCBBit"};
  ui::Label Label10{this, "Label10", "Toledo defoult   9600 7biit "};
  ui::Label Label11{this, "Label11", "AHOUS defoult   9600 8biit "};
  ui::Label Label12{this, "Label12",
                    "Si el com port se configura como 99 el sistema no intenta leer de la balanza y permite entrar "
                    "el peso manualmente. Si el Com port se configura como 0 el sistema va a buscar el Com port que "
                    "existe en la computadora. Escriba el puerto que la computadora va a indicar y cambielo en esta "
                    "pantalla."};
  ui::Button SBGuarda{this, "SBGuarda", "Guarda"};
};

class TStockingFeeF : public ui::Form {
 public:
  explicit TStockingFeeF(kdb::TKDBTable& priceLines);
  ~TStockingFeeF() override;
  void FormShow(ui::Component* Sender);
  void FormKeyPress(ui::Component* Sender, char32_t& Key);
  void SBGuardaClick(ui::Component* Sender);

  kdb::TKDBTable& PriceL;
  std::unique_ptr<kdb::TDataSource> DSFee;
  ui::Label Label1{this, "Label1", "Texto Cargo "};
  ui::DBEdit DBEDescription{this, "DBEDescription"};
  ui::Label Label2{this, "Label2", "Cantidad"};
  ui::DBEdit DBEPrice{this, "DBEPrice"};
  ui::Label Label3{this, "Label3", "Comenzando\r\nDespues de x dias"};
  ui::DBEdit DBEBasePrice{this, "DBEBasePrice"};
  ui::Button SBGuarda{this, "SBGuarda", "Guarda"};

 private:
  bool newLine_ = false;  // the reserved line is proposed, not yet saved
  // The price lines are the data module's, shared with every form: the
  // fee's checks stand on their fields only while this form is open, and
  // the checks found there before are put back when it goes.
  struct FieldGuard {
    kdb::TField* field = nullptr;
    kdb::TField::TFieldNotifyEvent before;
  };
  std::vector<FieldGuard> guarded_;
};


class TEnterCDrwCodeF : public ui::Form {
 public:
  explicit TEnterCDrwCodeF(kdb::TKDBTable& cashDrwCode);
  ~TEnterCDrwCodeF() override;
  void FormShow(ui::Component* Sender);
  // Shows "27" and the decimal codes of the first characters of Str1..Str4
  // ("00" for an empty field).
  void ShowActiveCode();
  void SBSaveNumClick(ui::Component* Sender);
  void BtnGuardarClick(ui::Component* Sender);

  kdb::TKDBTable& TblCdrwC;
  std::unique_ptr<kdb::TDataSource> DScdrwc;
  ui::Label Label1{this, "Label1", "Active code"};
  ui::Label Label27{this, "Label27", "27"};
  std::array<ui::Edit*, 4> EdActive{};   // EdActive1..4, read-only
  ui::Label Label2{this, "Label2", "CashdrwName"};
  ui::DBEdit DBECashdrwName{this, "DBECashdrwName"};
  std::array<ui::DBEdit*, 7> DBEStr{};    // DBEStr1..7 on Str1..Str7
  ui::Label Label3{this, "Label3", "27"};
  std::array<ui::Edit*, 4> EdNum{};       // EdNum1..4: the code typed as numbers
  ui::SpeedButton SBSaveNum{this, "SBSaveNum", "OK"};
  ui::Label LabFill{this, "LabFill", "Please fill empy space"};
  ui::Memo MemoNote{this, "MemoNote"};
  ui::Button BtnGuardar{this, "BtnGuardar", "Guardar"};
  ui::Button BtnClose{this, "BtnClose", "Close"};
};

// Made at start-up and never shown: a label "Temp" and an empty read-only
// edit.
class TKLVVarF : public ui::Form {
 public:
  TKLVVarF();
  ui::Label Label1{this, "Label1", "Temp"};
  ui::Edit Edit1{this, "Edit1"};
};

}  // namespace app
