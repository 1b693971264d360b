#pragma once
// The conveyor form `TConvVF`: the operator scans or types a ticket number,
// then the slot it hangs on, and saves; the slot row and the ticket's Conv
// text are written in one transaction (garments/conveyor.h). Each number is
// announced from recorded wave files, one per character, from the voice
// folder, with a pause after each on the form's timer: the form keeps
// answering while it speaks. A number that is not an open ticket plays
// "nodata.wav", or the system voice says "NO DATA" when that fails.
// Beside the ticket in hand stand its client's open tickets and its lines;
// the slot rows are listed, and "Busca Factura" finds a ticket's slot. A
// touch keypad types numbers, erase and Enter into the focused field.
//
// Opened by class name on the main window; arguments: "OperV" (the
// operator code) or "SinSonido" ("1": no spoken numbers).

#include <functional>
#include <memory>
#include <string>

#include "app/main_window.h"
#include "platform/devices/sound.h"
#include "platform/ui/clock.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "platform/ui/touch_keys.h"

namespace garments {

// The player of the program's sounds ("default" ALSA device unless set).
devices::SoundPlayer& ConveyorPlayer();
void SetConveyorPlayer(std::shared_ptr<devices::SoundPlayer> player);

// Announces a text character by character: the wave file of each
// character, then its pause (PauseAfter) on a timer before the next.
class TAnnouncer {
 public:
  explicit TAnnouncer(ui::Component* owner);
  std::string VoiceFolder;  // ends with '/'
  // Each file as it is handed to the player (tests, logs).
  std::function<void(const std::string& file)> OnPlay;
  void Announce(const std::string& characters);
  // "nodata.wav"; false when it could not be played.
  bool PlayNoData();
  bool Busy() const { return next_ < pending_.size() || timer_.Enabled(); }

 private:
  bool PlayFile(const std::string& file);
  void PlayNext();
  ui::Timer timer_;
  std::string pending_;
  size_t next_ = 0;
};

void RegisterConveyorForms();

// The log of slots whose open ticket was replaced: date, ticket, operator.
// A click on a row shows that ticket in the history form; the log is
// cleared on confirmation, all but its last row.
class TConvOverwF : public ui::Form {
 public:
  explicit TConvOverwF(app::TPosF& pos);
  ~TConvOverwF() override;

  void FormShow(ui::Component* Sender);
  void wwDBGrid1Click(ui::Component* Sender);
  void SBBorrarClick(ui::Component* Sender);
  void SBBuscaClick(ui::Component* Sender);    // the filter dialog, on Date first
  void SBImprimeClick(ui::Component* Sender);  // the log as it is filtered

  kdb::TKDBTable* TblConvOverw;
  kdb::TDataSource* DSConvOverw;
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::SpeedButton SBBorrar{this, "SBBorrar", "Borrar"};
  ui::SpeedButton SBBusca{this, "SBBusca", "Busca por fecha, operador\r\n o numero de factura"};
  ui::SpeedButton SBImprime{this, "SBImprime", "Imprime"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Close"};

 private:
  app::TPosF& pos_;
  std::unique_ptr<kdb::TComponent> parts_;
};

class TConvVF : public ui::Form {
 public:
  explicit TConvVF(app::TPosF& pos);
  ~TConvVF() override;

  void FormShow(ui::Component* Sender);
  void FormCloseQuery(ui::Component* Sender, bool& CanClose);
  void wwDBEdit1Enter(ui::Component* Sender);
  void wwDBEdit1Exit(ui::Component* Sender);
  void wwDBLConvNExit(ui::Component* Sender);
  void SpeedButton12Click(ui::Component* Sender);
  void BitBtn1Click(ui::Component* Sender);
  void BitBtn2Click(ui::Component* Sender);
  void SpeedButton11Click(ui::Component* Sender);
  void SBNodataClick(ui::Component* Sender);
  void RackClick(ui::Component* Sender);
  void CheckBox1Click(ui::Component* Sender);
  void SBBorraClick(ui::Component* Sender);
  void BitBtn4Click(ui::Component* Sender);
  // Tickets already due whose client came to the counter in the last two days.
  void SBAuditClick(ui::Component* Sender);
  // The notice form on the tickets handled here, by text or by e-mail.
  void SendNotices(bool email);
  // The open tickets in slot order: bar codes, three columns, or the list.
  void SBXConvClick(ui::Component* Sender);
  void FormClose(ui::Component* Sender, ui::CloseAction& Action);
  // "Busca Factura": the locate dialog on the slot rows, by ticket first;
  // the slot list stands on the row found.
  void SBBuscaFacClick(ui::Component* Sender);

  std::string OperV, asksendflag;
  // The operator signed in, for the rows a slot writes; false (told) when
  // nobody is.
  bool SignedOperator(std::string& oper);
  int invhldr1 = 0;

  ui::Label Label1{this, "Label1", "Numero Fac"};
  ui::Edit wwDBEdit1{this, "wwDBEdit1"};
  ui::Label Label2{this, "Label2", "Numero Conv"};
  ui::Edit wwDBLConvN{this, "wwDBLConvN"};
  ui::Label LabTicket{this, "LabTicket"};
  ui::Label Label3{this, "Label3", "Conv"};
  ui::Edit DBEdit1{this, "DBEdit1"};
  ui::SpeedButton SBA{this, "SBA", "A"};
  ui::SpeedButton SBB{this, "SBB", "B"};
  ui::SpeedButton SBC{this, "SBC", "C"};
  ui::SpeedButton SBD{this, "SBD", "D"};
  ui::SpeedButton SBE{this, "SBE", "E"};
  ui::SpeedButton SBSinLetra{this, "SBSinLetra", "Sin letra"};
  ui::CheckBox CheckBox1{this, "CheckBox1", "Solo marcar como completada"};
  ui::CheckBox CheckBox2{this, "CheckBox2", "Ignora duplicado"};
  ui::CheckBox CBUltima{this, "CBUltima", "Solo ultimas en voz"};
  ui::CheckBox CBSinSonido{this, "CBSinSonido", "Sin Sonido"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Guarda"};
  ui::BitBtn BitBtn2{this, "BitBtn2", "Cancela"};
  ui::BitBtn BitBtn3{this, "BitBtn3", "Close"};
  ui::BitBtn BitBtn4{this, "BitBtn4", "Revisadas"};
  ui::SpeedButton SpeedButton11{this, "SpeedButton11", ">"};
  ui::SpeedButton SBNodata{this, "SBNodata", "?"};
  ui::SpeedButton SpeedButton12{this, "SpeedButton12", "+"};
  ui::SpeedButton SBBorra{this, "SBBorra", "Borra data \r\nde Conv"};
  ui::ListBox ListBox1{this, "ListBox1"};
  ui::SpeedButton SBEnviaTexto{this, "SBEnviaTexto", "Envia Texto"};
  ui::SpeedButton SBEnviaEmail{this, "SBEnviaEmail", "Envia  Email"};
  ui::SpeedButton SBAudit{this, "SBAudit", "Imprime \r\nAudit Transp"};
  ui::SpeedButton SBXConv{this, "SBXConv", "X Conv Num"};
  ui::CheckBox CB3Columns{this, "CB3Columns", "3 Columns"};
  ui::CheckBox CBBarcodes{this, "CBBarcodes", "Barcodes\r\nConv Order"};

  // The ticket in hand (the form's row of inv, an empty new row while
  // there is none), its client's open tickets and its lines follow it; the
  // slot rows are the slot field's list.
  kdb::TKDBTable *Tblinv, *TblinvByCli, *Tblinvl, *TblConv;
  kdb::TDataSource *DSInv, *DSinvByCli, *DSinvl, *DSConv;
  ui::SpeedButton SBBuscaFac{this, "SBBuscaFac", "Busca Factura"};
  ui::DBGrid wwDBGridConv{this, "wwDBGridConv"};
  ui::DBGrid wwDBGridCli{this, "wwDBGridCli"};
  ui::DBGrid wwDBGridLin{this, "wwDBGridLin"};
  // The touch screen's numbers, erase and Enter: each types into the field
  // that has the focus.
  ui::TouchKeys Keypad{this, "Key", {"1234567890\b\r"}, 16, 440, 50, 48, 3};

  TAnnouncer Announcer{this};

 private:
  kdb::TKDBDatabase& Database();
  char Rack() const;
  void Announce();
  void NoData(bool ticketStep);
  void AddToNotices(int num);
  void ClearForNext();
  // No ticket in hand: the pending rows given up, an empty one started.
  void StartEmpty();
  bool Leaving(std::initializer_list<const ui::Control*> exempt) const;

  app::TPosF& pos_;
  std::unique_ptr<kdb::TComponent> parts_;
  int ticket_ = 0;         // the open ticket found
  bool takeOver_ = false;  // the slot's row belongs to a ticket no longer open
  bool refused_ = false;   // the ticket field was sent back after an unknown number
};

}  // namespace garments
