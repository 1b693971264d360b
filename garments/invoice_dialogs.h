#pragma once
// Two small forms of the counter and the history.
//
// `TChangeInvF`, the invoice-number dialog: asks for a ticket number and
// tells whose ticket it is and whether it is open, in use at another
// workstation, or delivered. The caller chooses the mode by the caption
// ("Reinstala Factura #" looks into the history too; any other caption
// accepts only open tickets and shows their balance), shows it modally and
// reads `EditN1` and the modal result back (AskInvoiceNumber).
//
// `TTransFindF`, the transaction finder: the journal rows of one ticket
// between two dates, or of one client (client mode: the caller makes
// `EditCliNUM` visible and fills it before showing); the list prints to
// the screen.

#include <memory>
#include <string>

#include "app/main_window.h"
#include "engine/dataset/kdb_query.h"
#include "platform/report/template.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls2.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace garments {

inline constexpr const char* kReinstateCaption = "Reinstala Factura #";
inline constexpr const char* kChangeCaption = "Cambia Factura";
inline constexpr const char* kInUseText =
    "Factura esta siendo usada por otro terminal. Favor de trabajar en otra factura.";

class TChangeInvF : public ui::Form {
 public:
  explicit TChangeInvF(app::TPosF& pos);
  ~TChangeInvF() override;

  void FormShow(ui::Component* Sender);
  void FormClose(ui::Component* Sender, ui::CloseAction& Action);
  void EditN1Enter(ui::Component* Sender);
  void EditN1Exit(ui::Component* Sender);
  void EditN1KeyPress(ui::Component* Sender, char32_t& Key);
  void EditN1KeyDown(ui::Component* Sender, ui::KeyCode& Key, ui::ShiftState Shift);
  void Label3Click(ui::Component* Sender);

  kdb::TKDBTable* wwTblinv;
  kdb::TKDBTable* wwTblHist;

  ui::Edit EditN1{this, "EditN1"};
  ui::Label Label1{this, "Label1"};
  ui::Label Label2{this, "Label2"};
  ui::Label Label3{this, "Label3", "Insert Repite ultima factura"};
  ui::SpeedButton SpeedButton1{this, "SpeedButton1", "OK"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "OK"};
  ui::BitBtn BitBtn2{this, "BitBtn2", "Cancel"};

 private:
  void NotFound();
  // Open and free: true; in use at another workstation: the message, false.
  bool FreeToTake();

  app::TPosF& pos_;
  std::unique_ptr<kdb::TComponent> parts_;
};

// Shows the dialog with `caption`; the modal result and the number typed.
struct InvoiceNumberAnswer {
  int ModalResult = 0;
  std::string Number;
};
InvoiceNumberAnswer AskInvoiceNumber(app::TPosF& pos, const std::string& caption);

// The finder's list as the program ships it ("TransList").
rpt::Template TransListTemplate();

class TTransFindF : public ui::Form {
 public:
  explicit TTransFindF(app::TPosF& pos);
  ~TTransFindF() override;

  void FormShow(ui::Component* Sender);
  void FormClose(ui::Component* Sender, ui::CloseAction& Action);
  void Button1Click(ui::Component* Sender);
  void SbClientClick(ui::Component* Sender);
  void SbClientSearchClick(ui::Component* Sender);
  void SpeedButton2Click(ui::Component* Sender);
  void SpeedButton1Click(ui::Component* Sender);

  kdb::TKDBQuery* KDBQuery1;  // ticket mode
  kdb::TKDBQuery* KDBQuery2;  // client mode
  kdb::TDataSource* DataSource1;
  // The pick-up photo of the selected row's ticket, shown once asked for
  // and then following the selected row; never written here.
  kdb::TKDBTable* TblPickupPh;
  kdb::TDataSource* DSPickupPh;

  ui::Label Label1{this, "Label1", "Num Fact"};
  ui::Edit EditINVNUM{this, "EditINVNUM"};
  ui::Label Label5{this, "Label5", "Cliente"};
  ui::Edit EditCliNUM{this, "EditCliNUM"};
  ui::Label Label2{this, "Label2", "Desde"};
  ui::DateTimePicker FromDate{this, "FromDate"};
  ui::Label Label3{this, "Label3", "Hasta"};
  ui::DateTimePicker ToDate{this, "ToDate"};
  ui::Button Button1{this, "Button1", "Busca"};
  ui::CheckBox CheckBox1{this, "CheckBox1", "Ver solo deudas y pagos a deudas"};
  ui::Label Label4{this, "Label4",
                   "De primera instancia solo  busca hasta 30 dias despues de la fecha prometida o hasta la fecha "
                   "de entrega de la orden. Puede ampliar la busqueda a fechas mas recientes."};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::SpeedButton SbClient{this, "SbClient"};
  ui::SpeedButton SbClientSearch{this, "SbClientSearch"};
  ui::SpeedButton SpeedButton2{this, "SpeedButton2", "Imprime"};
  ui::SpeedButton SpeedButton3{this, "SpeedButton3", "Imprime"};
  ui::SpeedButton SpeedButton1{this, "SpeedButton1", "&Ver Foto"};
  ui::DBImage DBImage1{this, "DBImage1"};

 private:
  void RunTicketQuery();
  void FollowPhoto();
  double EngineDate(const ui::DateTimePicker& p) const;
  void SetPicker(ui::DateTimePicker& p, double engineDate);

  app::TPosF& pos_;
  std::unique_ptr<kdb::TComponent> parts_;
  bool clientMode_ = false;
  bool follow_ = false;  // a search ran: date changes rerun it
};

void RegisterInvoiceDialogs();

}  // namespace garments
