#pragma once
// The client list `TClientf`: the clients in last-name order, narrowed by
// birthday range or by debt and bill-to, printed as 3-column address
// labels (Letter), continuous one-column labels (107.95 by 304.8 mm), post
// cards (139.7 by 114.3 mm) or a list, exported as "rep.html" (every cell
// escaped), and handed as e-mail or SMS addresses to the mail form.
//
// Typed values enter the filter quoted (quotes doubled), never as filter
// text of their own.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace customers {

// The filter of the two debt boxes ("balance >0.01", "passports >0",
// "passports >0 and balance>0", or none).
std::string DebtFilter(bool withDebt, bool billedToOther);
// The birthday-range filter, the values quoted.
std::string BirthdayRangeFilter(const std::string& from, const std::string& to);
// Addresses the mail form takes: e-mail with "@" at the 3rd character or
// later; SMS also without "NOSMS" from the 2nd character on.
bool ListEmailAddress(const std::string& email);
bool ListSmsAddress(const std::string& sms);

class TClientf : public ui::Form {
 public:
  explicit TClientf(app::TPosF& pos);
  ~TClientf() override;

  void FormShow(ui::Component* Sender);
  void wwDBEdit1KeyPress(ui::Component* Sender, char32_t& Key);
  void wwDBEdit2KeyPress(ui::Component* Sender, char32_t& Key);
  void Button1Click(ui::Component* Sender);
  void CheckBoxClick(ui::Component* Sender);
  void SpeedButton1Click(ui::Component* Sender);  // the filter dialog
  void SpeedButton2Click(ui::Component* Sender);  // 3-column labels
  void SpeedButton3Click(ui::Component* Sender);  // list
  void SpeedButton4Click(ui::Component* Sender);  // post cards
  void SpeedButton5Click(ui::Component* Sender);  // export
  void SpeedButton6Click(ui::Component* Sender);  // Avery 4013
  void SpeedButton7Click(ui::Component* Sender);  // coupon
  void SpeedButton8Click(ui::Component* Sender);  // e-mail
  void SpeedButton9Click(ui::Component* Sender);  // SMS

  // Where "rep.html" goes; the current folder when empty.
  std::string WorkFolder;
  // The printer of the printouts ("" = the default).
  std::string PrinterName;

  kdb::TKDBTable& List() { return *list_; }

  ui::Label Label1{this, "Label1", "Solo con cumpleanos entre"};
  ui::Label Label2{this, "Label2", "Desde"};
  ui::Edit wwDBEdit1{this, "wwDBEdit1"};
  ui::Label Label3{this, "Label3", "Hasta"};
  ui::Edit wwDBEdit2{this, "wwDBEdit2"};
  ui::Button Button1{this, "Button1", "Busca"};
  ui::CheckBox CheckBox1{this, "CheckBox1", "Solo con deuda"};
  ui::CheckBox CheckBox2{this, "CheckBox2", "Solo facturado a otro"};
  ui::Label Label4{this, "Label4", "Bulk mail #"};
  ui::Edit Edit1{this, "Edit1"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::ListBox ListBox1{this, "ListBox1"};
  ui::SpeedButton SpeedButton1{this, "SpeedButton1", "Filtros"};
  ui::SpeedButton SpeedButton2{this, "SpeedButton2", "Labels"};
  ui::SpeedButton SpeedButton3{this, "SpeedButton3", "Clients\r\nList"};
  ui::SpeedButton SpeedButton4{this, "SpeedButton4", "Post Cards"};
  ui::SpeedButton SpeedButton5{this, "SpeedButton5", "Export Data"};
  ui::SpeedButton SpeedButton6{this, "SpeedButton6", "Labels\r\nAvery 4013"};
  ui::SpeedButton SpeedButton7{this, "SpeedButton7", "Cupon"};
  ui::SpeedButton SpeedButton8{this, "SpeedButton8", "Send Email"};
  ui::SpeedButton SpeedButton9{this, "SpeedButton9", "Send SMS"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cerrar"};

 private:
  void Print(const char* layout, const char* name);
  // The client's e-mail row by Num alone (every member shares it).
  std::pair<std::string, std::string> MailOf(std::int64_t num);  // a client number: ten digits
  void OpenMailForm(bool sms);
  app::TPosF& pos_;
  std::unique_ptr<kdb::TKDBTable> list_, mail_;
  std::unique_ptr<kdb::TDataSource> source_;
};

}  // namespace customers
