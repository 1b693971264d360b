#pragma once
// Garment identification by bar code.
//
// `TPrintBarcodef` prints sheets of labels for the conveyor's slots: four
// across in Code 128, or three larger ones across in Code 39.
//
// `TAssingBF` splits a ticket into one pcProduc row per garment, takes each
// garment's permanent code (scanned or typed into the pieces grid) and
// prints its permanent tag (Code 128 of the code, the client's number and
// name) on the permanent-tag printer, or on the screen with "Print Preview".
// A piece without a code of its own gets the next generated one: the
// shop's counter plus 900000.

#include <memory>
#include <optional>
#include <string>

#include "app/main_window.h"
#include "engine/dataset/kdb_query.h"
#include "platform/report/template.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace garments {

// The slot labels' layout ("SlotLabels").
rpt::Template SlotLabelTemplate(bool bigger);
// The permanent tag's layout ("PermTag").
rpt::Template PermanentTagTemplate();

void RegisterBarcodeForms();

// `TDMA`: the tables of the permanent-code tool. The open tickets, their
// lines and pieces as details of the ticket, the pieces on their own, and
// the clients. Every pieces table names the piece's client from pat
// (`CLName`, `CLLname`, and `FullName`: first name, a blank, last names)
// and carries its code as text (`AlfaNum`), which the permanent tag prints.
class TDMA {
 public:
  TDMA();
  ~TDMA();
  // Opens every table, the clients first (the pieces look them up).
  void Open();
  // The client look-ups and the calculated fields on a pieces table (closed).
  void AddPieceFields(kdb::TKDBTable& pieces);

  kdb::TKDBTable *TblInv, *Tblinvl, *TblPcProd, *Tblpcprodxn, *TblPat;
  kdb::TDataSource* DSInv;

 private:
  std::unique_ptr<kdb::TComponent> owner_;
};

// The main window's one TDMA, made at its first use and kept until the
// window goes: the forms that use it find its tables as they were left.
TDMA& DataModuleA(app::TPosF& pos);

class TPrintBarcodef : public ui::Form {
 public:
  explicit TPrintBarcodef(app::TPosF& pos);
  ~TPrintBarcodef() override;

  void FormShow(ui::Component* Sender);
  void FormClose(ui::Component* Sender, ui::CloseAction& Action);
  void Button1Click(ui::Component* Sender);

  kdb::TKDBTable* BarAlfa;

  ui::Label Label1{this, "Label1", "Imprime  desde el numero"};
  ui::MaskEdit MaskEdit1{this, "MaskEdit1"};
  ui::Label Label2{this, "Label2", "Hasta el numero"};
  ui::MaskEdit MaskEdit2{this, "MaskEdit2"};
  ui::CheckBox CheckBox1{this, "CheckBox1", "Multiples de 10"};
  ui::CheckBox CheckBox2{this, "CheckBox2", "Mas Grandes"};
  ui::Button Button1{this, "Button1", "Imprime "};
  // Three small buttons that try the conveyor's sounds from the working
  // folder: "1.wav", "2a.wav", and "3.wav" followed by the other two.
  ui::SpeedButton SBWav1{this, "SBWav1"};
  ui::SpeedButton SBWav2{this, "SBWav2"};
  ui::SpeedButton SBWav3{this, "SBWav3"};

 private:
  app::TPosF& pos_;
  std::unique_ptr<kdb::TComponent> parts_;
};

class TAssingBF : public ui::Form {
 public:
  explicit TAssingBF(app::TPosF& pos);
  ~TAssingBF() override;

  void FormShow(ui::Component* Sender);
  void EditInvKeyPress(ui::Component* Sender, char32_t& Key);
  void PrintTagClick(ui::Component* Sender);
  void SBGenerateClick(ui::Component* Sender);
  void EdCounterKeyPress(ui::Component* Sender, char32_t& Key);
  // A printer chosen: kept in the settings and the INI file for next time.
  void CBPrinterSelect(ui::Component* Sender);

  TDMA& DMA;                  // the window's, DataModuleA
  kdb::TKDBTable* TblPcProd;  // the pieces on their own (DMA.Tblpcprodxn)
  kdb::TDataSource* DSPcProd;

  ui::Label Label1{this, "Label1", "Invoice Number"};
  ui::Edit EditInv{this, "EditInv"};
  ui::Label LabName{this, "LabName"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::Label LabScan{this, "LabScan",
                    "Scan the barcode to assing a barcode number to the piece. The scanned barcode  must be bigger than "
                    "10,000 and have a # at the beginning of the number."};
  ui::CheckBox CheckBox1{this, "CheckBox1", "Print Preview"};
  ui::Button PrintTag{this, "PrintTag", "Print tag for \r\nselected item"};
  ui::Button SBGenerate{this, "SBGenerate", "Generate barcode number"};
  ui::Button BtnEditar{this, "BtnEditar", "Editar Archivo"};
  ui::ComboBox CBPrinter{this, "CBPrinter"};  // the permanent-tag printer
  // The shop's counter of generated codes: Enter stores the number typed.
  ui::Label LabCounter{this, "LabCounter", "Contador"};
  ui::Edit EdCounter{this, "EdCounter"};

 private:
  void ShowPieces(int invNum);
  // Stores the counter (`next`, or the stored one plus 1 when none) with
  // the current piece: its code when `code` is set, and its pressing price
  // taken from the regular one when it has none.
  void StoreCounter(std::optional<int> next, bool code);
  void ShowCounter();
  app::TPosF& pos_;
  std::unique_ptr<kdb::TComponent> parts_;
};

// `TEditBarcPcF`: the pieces' prices changed in bulk (garments/conveyor.h).
class TEditBarcPcF : public ui::Form {
 public:
  explicit TEditBarcPcF(app::TPosF& pos);
  ~TEditBarcPcF() override;

  void FormShow(ui::Component* Sender);
  void EjecutaClick(ui::Component* Sender);
  void SBBorrarClick(ui::Component* Sender);

  kdb::TKDBTable* TblPcProd;
  kdb::TDataSource* DSPcProd;
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::Label Label1{this, "Label1", "Cantidad"};
  ui::Edit EditCant{this, "EditCant"};
  ui::RadioGroup RGModifica{this, "RGModifica", "Modifica"};
  ui::RadioGroup RGPrecio{this, "RGPrecio"};
  ui::Button BtnEjecuta{this, "BtnEjecuta", "Ejecuta"};
  // The filter dialog: "Ejecuta" changes only the pieces it lets through.
  ui::Button BtnBuscar{this, "BtnBuscar", "Buscar"};
  ui::SpeedButton SBShowBorrar{this, "SBShowBorrar"};
  ui::SpeedButton SBBorrar{this, "SBBorrar", "Borrar"};

 private:
  app::TPosF& pos_;
  std::unique_ptr<kdb::TComponent> parts_;
};

// `TCrossrefF`: a count of the tickets on the floor, scanned into BarInv,
// against the open tickets: those missing from the count ("Faltan") and
// those counted but not open ("Sobra"); or, for the tickets scanned as paid
// today, those still open.
class TCrossrefF : public ui::Form {
 public:
  explicit TCrossrefF(app::TPosF& pos);
  ~TCrossrefF() override;

  void FormShow(ui::Component* Sender);
  void EditNumChange(ui::Component* Sender);
  void EditNumKeyPress(ui::Component* Sender, char32_t& Key);
  void CalculaClick(ui::Component* Sender);
  void BorrarClick(ui::Component* Sender);
  void RadioGroup1Click(ui::Component* Sender);

  kdb::TKDBTable* TblBarInv;
  kdb::TKDBQuery* QFaltan;
  kdb::TKDBQuery* QSobra;
  kdb::TDataSource* DSFaltan;
  kdb::TDataSource* DSSobra;

  ui::Label Label1{this, "Label1", "Automatic enter \r\nwhen  x characters"};
  ui::MaskEdit EditX{this, "EditX", "0"};
  ui::Label Label2{this, "Label2", "Numero Factura"};
  ui::Edit EditNum{this, "EditNum"};
  ui::RadioGroup RadioGroup1{this, "RadioGroup1"};
  ui::CheckBox CheckBox1{this, "CheckBox1", "Omite las prometidas para hoy o futuras"};
  ui::Button BtnCalcula{this, "BtnCalcula", "Calcula"};
  ui::Label LabFaltan{this, "LabFaltan", "Faltan"};
  ui::DBGrid GridFaltan{this, "GridFaltan"};
  ui::Label LabSobra{this, "LabSobra", "Sobra"};
  ui::DBGrid GridSobra{this, "GridSobra"};
  ui::Button BtnBorrar{this, "BtnBorrar", "BORRAR DATA"};
  ui::Button BtnRepFaltan{this, "BtnRepFaltan", "Reporte Faltan"};
  ui::Button BtnRepSobra{this, "BtnRepSobra", "Reporte Sobra"};

 private:
  void EnterNumber();
  void PrintList(kdb::TKDBQuery& list, const std::string& title);
  bool Counting() const { return RadioGroup1.ItemIndex() != 1; }
  bool calculating_ = false;  // the lists are being run: no row was chosen
  app::TPosF& pos_;
  std::unique_ptr<kdb::TComponent> parts_;
};

}  // namespace garments
