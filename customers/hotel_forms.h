#pragma once
// Hotel and company accounts on the counter: the hotel/AR menu `TAR_HotelF`,
// the hotel order entry `THotelF` (which puts the main window into hotel
// mode), the hotel-client list `TFindHotelF`, the department list
// `TDepartF`, the voucher form `TARhEF`, the hotel invoice `TArHinv2Ef` and
// the bill-to change `TChangeCompF`.
//
// Posting a voucher, confirming a hotel invoice and changing a bill-to
// move money or tickets: they need an operator of rank 4 or more and run
// as engine transactions (customers/hotel_accounts.h).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/operator_words.h"
#include "customers/hotel_accounts.h"
#include "engine/dataset/kdb_query.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "platform/ui/menus.h"

namespace customers {

// Rank needed to post vouchers, confirm hotel invoices and move tickets
// between companies, and to change the shop-wide "repeat operator" option.
inline constexpr int kHotelPostingRank = 4;

// The main window's hotel mode: with a bill-to client the caption says
// "Kalvo Hotel <name>  <department>", the style is "Light" and the ticket's
// name is writable; without one the window is back to normal ("Kalvo",
// "Aqua Light Slate", the name read-only) and the hotel fields are empty.
void SetHotelMode(app::TPosF& pos, std::int64_t billTo, const std::string& name, const std::string& price,
                  int department, const std::string& departmentName);

class TFindHotelF : public ui::Form {
 public:
  explicit TFindHotelF(app::TPosF& pos);
  void FormShow(ui::Component* Sender);
  void Choose();
  std::int64_t TblPatNum = 0;
  std::string TblPatFirstName;

  ui::Label Label1{this, "Label1", "Only clients with statemets as Hotel,       Doble  Click to select"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::Edit Edit1{this, "Edit1"};  // hidden: the choice

 private:
  app::TPosF& pos_;
  std::unique_ptr<kdb::TKDBQuery> query_;
  std::unique_ptr<kdb::TDataSource> source_;
};

class TDepartF : public ui::Form {
 public:
  explicit TDepartF(app::TPosF& pos);
  void FormShow(ui::Component* Sender);
  void FormClose(ui::Component* Sender, ui::CloseAction& Action);
  // Looks a department up by number without showing the list: the first
  // department when there is no such number (false), nothing when the
  // table is empty (false, Num 0).
  bool FindByNumber(int num);
  kdb::TKDBTable& Table() { return *table_; }

  int TblHDeptNum = 0;
  std::string TblHDeptDepartment;
  int TblHDeptDeptN = 0;

  ui::MainMenu MainMenu1{this, "MainMenu1"};
  ui::MenuItem Menu1{&MainMenu1, "Menu1", "Menu"};
  ui::MenuItem Edit1{&Menu1, "Edit1", "Edit"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::Button BtnSave{this, "BtnSave", "Guarda cambios"};

 private:
  void Current();
  app::TPosF& pos_;
  std::unique_ptr<kdb::TKDBTable> table_;
  std::unique_ptr<kdb::TDataSource> source_;
};

class THotelF : public ui::Form {
 public:
  explicit THotelF(app::TPosF& pos);
  void FormShow(ui::Component* Sender);
  void FormClose(ui::Component* Sender, ui::CloseAction& Action);
  void wwDBEdit1Exit(ui::Component* Sender);
  void wwDBEdit3Exit(ui::Component* Sender);
  void SBsearchHClick(ui::Component* Sender);
  void SpeedButton1Click(ui::Component* Sender);
  void SBPcsXMClick(ui::Component* Sender);

  int DeptN = 0;  // the chosen department's monthly piece limit

  ui::Label Label1{this, "Label1", "Bill To:"};
  ui::Edit wwDBEdit1{this, "wwDBEdit1"};
  ui::SpeedButton SBsearchH{this, "SBsearchH", "Search"};
  ui::Edit wwDBEdit2{this, "wwDBEdit2"};
  ui::Label Label2{this, "Label2", "PriceTable"};
  ui::Edit Edit1{this, "Edit1"};
  ui::Label Label3{this, "Label3", "Department"};
  ui::Edit wwDBEdit3{this, "wwDBEdit3"};
  ui::SpeedButton SpeedButton1{this, "SpeedButton1", "Department\nSearch"};
  ui::Edit Edit2{this, "Edit2"};
  ui::Label LabPcsXM{this, "LabPcsXM"};
  ui::SpeedButton SBPcsXM{this, "SBPcsXM", app::InScreenLanguage("Pzs x Mes", "Pcs x Month")};
  ui::Label Label4{this, "Label4", "Warning. This number is also used as a route identifier\nAvoid route and department duplication"};
  ui::CheckBox CheckBox1{this, "CheckBox1", "Repeate Operator"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "OK"};
  ui::BitBtn BitBtn2{this, "BitBtn2", "Close"};

 private:
  app::TPosF& pos_;
  std::string priceTable_;
};

class TAR_HotelF : public ui::Form {
 public:
  explicit TAR_HotelF(app::TPosF& pos);
  ui::Button BtnVouchers{this, "BtnVouchers", "Conduces\nFacturas"};
  ui::Button BtnHotel{this, "BtnHotel", "Entrada Ordenes \nde Hotel Y\n Cuentas a Cobrar"};
  ui::Button BtnChange{this, "BtnChange", "Cambia Compania\n y Voids"};

 private:
  app::TPosF& pos_;
};

class TARhEF : public ui::Form {
 public:
  explicit TARhEF(app::TPosF& pos);
  ~TARhEF() override;
  void FormShow(ui::Component* Sender);
  void FormClose(ui::Component* Sender, ui::CloseAction& Action);
  void wwDBEdit1Enter(ui::Component* Sender);
  void wwDBEdit1Exit(ui::Component* Sender);
  void DepartEnter(ui::Component* Sender);
  void DepartExit(ui::Component* Sender);
  void wwCheckBox1Click(ui::Component* Sender);
  void CheckBox1Click(ui::Component* Sender);
  void SpeedButton2Click(ui::Component* Sender);
  void Button1Click(ui::Component* Sender);
  void SBRepClick(ui::Component* Sender);

  // The voucher as last printed: its number and sums.
  int VoucherNumber = 0;
  VoucherSums Sums;
  kdb::Currency total1;
  std::string byCompany;
  std::string Condition() const { return condition_; }

  ui::Label Label1{this, "Label1", "Bill To"};
  ui::Edit wwDBEdit1{this, "wwDBEdit1"};
  ui::SpeedButton SpeedButton4{this, "SpeedButton4", "Search"};
  ui::Label Label2{this, "Label2", "Department"};
  ui::Edit Depart{this, "Depart"};
  ui::SpeedButton SpeedButton3{this, "SpeedButton3", "Search"};
  ui::Edit Edit5{this, "Edit5"};
  ui::Label Label3{this, "Label3", "Bill to Info."};
  ui::Edit Edit2{this, "Edit2"};
  ui::Edit Edit3{this, "Edit3"};
  ui::Edit Edit4{this, "Edit4"};
  ui::Label Label4{this, "Label4", "Discount %"};
  ui::Edit DiscPerc{this, "DiscPerc"};
  ui::Label Label5{this, "Label5", "Assign Depart."};
  ui::Edit AsigDep{this, "AsigDep"};
  ui::CheckBox NoTaxCheckBox{this, "NoTaxCheckBox", "NoTax"};
  ui::CheckBox wwCheckBox1{this, "wwCheckBox1", "Only Finished"};
  ui::CheckBox CheckBox1{this, "CheckBox1", "Orderby Invoice Number"};
  ui::SpeedButton SpeedButton2{this, "SpeedButton2", "Check all invoice as finished"};
  ui::SpeedButton SpeedButton1{this, "SpeedButton1", "?"};
  ui::Edit Edit1{this, "Edit1"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::Button Button1{this, "Button1", "Print Voucher"};
  ui::DateTimePicker Fdate{this, "Fdate"};
  ui::DateTimePicker TDate{this, "TDate"};
  ui::SpeedButton SBRep{this, "SBRep", "Run Report"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Close"};
  ui::MainMenu MainMenu1{this, "MainMenu1"};
  ui::MenuItem Invoices1{&MainMenu1, "Invoices1", "Invoices"};
  ui::MenuItem PrintlistofVouchers1{&Invoices1, "PrintlistofVouchers1", "Print list of Vouchers"};
  ui::MenuItem TotalByDepartments1{&Invoices1, "TotalByDepartments1", "Total By Departments"};
  ui::MenuItem TotalByCompany1{&Invoices1, "TotalByCompany1", "Total By Company"};
  ui::MenuItem ItemsbyCompxDep1{&Invoices1, "ItemsbyCompxDep1", "Items by Comp x Dep "};

 private:
  void ApplyCondition(const std::string& c);
  void DepartmentCondition();
  void BuildRows();
  void PrintVoucher(bool posted);
  std::vector<int> ListedTickets();
  void ChooseReport(const std::string& kind);
  void ItemsReport();  // "Items by Comp x Dep "
  app::TPosF& pos_;
  std::unique_ptr<kdb::TKDBTable> inv_;
  std::unique_ptr<kdb::TDataSource> source_;
  std::unique_ptr<kdb::TKDBTable> rows_;  // the voucher's rows, in memory
  kdb::Currency subTotal_, deposits_;
  std::string condition_;
};

class TArHinv2Ef : public ui::Form {
 public:
  explicit TArHinv2Ef(app::TPosF& pos);
  ~TArHinv2Ef() override;
  void FormShow(ui::Component* Sender);
  void FormClose(ui::Component* Sender, ui::CloseAction& Action);
  void wwDBEdit1Exit(ui::Component* Sender);
  void DepartExit(ui::Component* Sender);
  void CutDateExit(ui::Component* Sender);
  void Button1Click(ui::Component* Sender);
  void SpeedButton2Click(ui::Component* Sender);

  int InvoiceNumber = 0;  // taken at the first print, kept for reprints
  std::string Condition() const { return condition_; }
  // Where "Export" writes its list ("rep.html" in the working folder).
  std::string ExportFile = "rep.html";

  ui::Label Label1{this, "Label1", "Bill To:"};
  ui::Edit wwDBEdit1{this, "wwDBEdit1"};
  ui::SpeedButton SpeedButton3{this, "SpeedButton3", "Search"};
  ui::Label Label2{this, "Label2", "Department"};
  ui::Edit Depart{this, "Depart"};
  ui::SpeedButton SpeedButton4{this, "SpeedButton4", "Search"};
  ui::Label Label3{this, "Label3", "Bill to Info:"};
  ui::Edit Edit1{this, "Edit1"};
  ui::Edit Edit5{this, "Edit5"};
  ui::Edit Edit6{this, "Edit6"};
  ui::Label Label4{this, "Label4", "Percent"};
  ui::Edit DiscPerc{this, "DiscPerc"};
  ui::Label Label5{this, "Label5", "Date"};
  ui::DateTimePicker wwDBDateTimePicker2{this, "wwDBDateTimePicker2"};
  ui::Label Label6{this, "Label6", "Include until"};
  ui::DateTimePicker CutDate{this, "CutDate"};
  ui::CheckBox CheckBox1{this, "CheckBox1", "Only not invoiced"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::SpeedButton SpeedButton1{this, "SpeedButton1", "E"};
  ui::SpeedButton SpeedButton2{this, "SpeedButton2", "Export"};
  ui::Button Button1{this, "Button1", "Print Invoice"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Close"};

 private:
  void Rebuild(bool withDate);
  app::TPosF& pos_;
  std::unique_ptr<kdb::TKDBTable> cond_;
  std::unique_ptr<kdb::TDataSource> source_;
  std::string condition_;
};

class TChangeCompF : public ui::Form {
 public:
  explicit TChangeCompF(app::TPosF& pos);
  ~TChangeCompF() override;
  void FormShow(ui::Component* Sender);
  void wwDBEFromCompExit(ui::Component* Sender);
  void wwDBEDepExit(ui::Component* Sender);
  void wwDBEToCompExit(ui::Component* Sender);
  void Button2Click(ui::Component* Sender);

  ui::GroupBox GroupBox1{this, "GroupBox1", "From Company"};
  ui::Label Label1{&GroupBox1, "Label1", "Bill To:"};
  ui::Edit wwDBEFromComp{&GroupBox1, "wwDBEFromComp"};
  ui::Edit wwDBECompBT{&GroupBox1, "wwDBECompBT"};
  ui::Label Label2{&GroupBox1, "Label2", "Department"};
  ui::Edit wwDBEDep{&GroupBox1, "wwDBEDep"};
  ui::GroupBox GroupBox2{this, "GroupBox2", "Change to this company"};
  ui::Label Label3{&GroupBox2, "Label3", "New Bill To"};
  ui::Edit wwDBEToComp{&GroupBox2, "wwDBEToComp"};
  ui::Edit wwDBECompBTW{&GroupBox2, "wwDBECompBTW"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::DBCheckBox SelectedCheck{this, "SelectedCheck"};
  ui::Button Button2{this, "Button2", "Change to New Bill to"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Close"};

 private:
  void List(const std::string& filter);
  app::TPosF& pos_;
  std::unique_ptr<kdb::TKDBTable> inv_;
  std::unique_ptr<kdb::TDataSource> source_;
};

// Registers these forms by class name.
void RegisterHotelForms();

}  // namespace customers
