/*
 * Runs the counter screen where finished tickets are given conveyor slots, and a second screen
 * that lists, prints and clears the log of replaced slots. A ticket number is checked when its
 * field loses focus; the slot field is then normalised the same way, and BitBtn1 or SpeedButton12
 * saves through AssignSlot. ticket_ holds the ticket found, with 0 for none, and gates both saves;
 * ClearForNext resets the screen after a save or a mark. TAnnouncer speaks the entered text one
 * recording at a time on a timer. lastSaved and ticketEnteredLast outlive the form, so a reopened
 * screen continues from the last ticket.
 */
#include "garments/conveyor_form.h"

#include <filesystem>

#include "app/shop_date.h"
#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/trim.h"
#include "customers/send_mail_form.h"
#include "garments/conveyor.h"
#include "garments/form_bits.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

namespace garments {

namespace {

// A function-local static is built on first use, so the player does not depend on the order in
// which source files initialise their globals.
std::shared_ptr<devices::SoundPlayer>& PlayerSlot() {
  static std::shared_ptr<devices::SoundPlayer> player;
  return player;
}

// Values that live as long as the program, across openings of the form.
int lastSaved = 0;          // the ticket saved last (its slots are joined)
// Tells Announce which field to speak: the ticket after its field is left, the slot after the slot
// field is left or checked.
bool ticketEnteredLast = true;

// The raw string is closed around the date format macro and reopened, and the compiler joins the
// neighbouring literals into one template. The macro must therefore expand to a string literal.
// The field names are columns of ConvOverw, which SBImprimeClick attaches as the data set.
const char* const kReplacedSlotsList = R"({
  "format": 1, "title": "Facturas sustituidas en el transportador",
  "bands": [
    {"kind": "title", "name": "Title", "height": 10, "items": [
      {"kind": "text", "name": "ppTitle", "x": 0, "y": 0, "w": 180, "h": 8,
       "text": "Facturas sustituidas en el transportador", "font": {"size": 12, "bold": true}}
    ]},
    {"kind": "header", "name": "Header", "height": 6, "items": [
      {"kind": "text", "name": "TDate", "x": 0, "y": 0, "w": 40, "h": 5, "text": "Fecha", "font": {"bold": true}},
      {"kind": "text", "name": "TInvNum", "x": 42, "y": 0, "w": 24, "h": 5, "text": "Factura", "font": {"bold": true}},
      {"kind": "text", "name": "TOper", "x": 68, "y": 0, "w": 20, "h": 5, "text": "Operador", "font": {"bold": true}}
    ]},
    {"kind": "detail", "name": "Detail", "height": 5, "items": [
      {"kind": "field", "name": "ppDate", "field": "Date", "format": ")" KALVO_SHOP_DATE_FORMAT R"( hh:nn", "x": 0, "y": 0, "w": 40, "h": 5},
      {"kind": "field", "name": "ppInvNum", "field": "InvNum", "x": 42, "y": 0, "w": 24, "h": 5},
      {"kind": "field", "name": "ppOper", "field": "Oper", "x": 68, "y": 0, "w": 20, "h": 5}
    ]}
  ]
})";

// Each "field" entry must match a column selected by the query in SBAuditClick; renaming one side
// alone breaks the binding.
const char* const kAuditList = R"({
  "format": 1, "title": "Facturas NO recojidas por cliente",
  "bands": [
    {"kind": "title", "name": "Title", "height": 10, "items": [
      {"kind": "text", "name": "ppTitle", "x": 0, "y": 0, "w": 180, "h": 8, "text": "Facturas NO recojidas por cliente",
       "font": {"size": 12, "bold": true}}
    ]},
    {"kind": "header", "name": "Header", "height": 6, "items": [
      {"kind": "text", "name": "TNum", "x": 0, "y": 0, "w": 20, "h": 5, "text": "Factura", "font": {"bold": true}},
      {"kind": "text", "name": "TDdate", "x": 22, "y": 0, "w": 22, "h": 5, "text": "Prometida", "font": {"bold": true}},
      {"kind": "text", "name": "TDate", "x": 46, "y": 0, "w": 22, "h": 5, "text": "Visita", "font": {"bold": true}},
      {"kind": "text", "name": "TTime", "x": 70, "y": 0, "w": 16, "h": 5, "text": "Hora", "font": {"bold": true}},
      {"kind": "text", "name": "TPat", "x": 88, "y": 0, "w": 22, "h": 5, "text": "Cliente", "font": {"bold": true}},
      {"kind": "text", "name": "TWsid", "x": 112, "y": 0, "w": 12, "h": 5, "text": "Wsid", "font": {"bold": true}},
      {"kind": "text", "name": "TShift", "x": 126, "y": 0, "w": 12, "h": 5, "text": "Turno", "font": {"bold": true}},
      {"kind": "text", "name": "TOper", "x": 140, "y": 0, "w": 14, "h": 5, "text": "Oper", "font": {"bold": true}}
    ]},
    {"kind": "detail", "name": "Detail", "height": 5, "items": [
      {"kind": "field", "name": "ppNum", "field": "num", "x": 0, "y": 0, "w": 20, "h": 5},
      {"kind": "field", "name": "ppDdate", "field": "ddate", "format": ")" KALVO_SHOP_DATE_FORMAT R"(", "x": 22, "y": 0, "w": 22, "h": 5},
      {"kind": "field", "name": "ppDate", "field": "date", "format": ")" KALVO_SHOP_DATE_FORMAT R"(", "x": 46, "y": 0, "w": 22, "h": 5},
      {"kind": "field", "name": "ppTime", "field": "time", "format": "hh:nn", "x": 70, "y": 0, "w": 16, "h": 5},
      {"kind": "field", "name": "ppPat", "field": "pat", "x": 88, "y": 0, "w": 22, "h": 5},
      {"kind": "field", "name": "ppWsid", "field": "wsid", "x": 112, "y": 0, "w": 12, "h": 5},
      {"kind": "field", "name": "ppShift", "field": "shift", "x": 126, "y": 0, "w": 12, "h": 5},
      {"kind": "field", "name": "ppOper", "field": "oper", "x": 140, "y": 0, "w": 14, "h": 5}
    ]}
  ]
})";

// The default layout of SBXConvClick, with headings and the client's name. The three slot-order
// layouts share one query, so a field added to one of them must also be in that select.
const char* const kSlotOrderList = R"({
  "format": 1, "title": "Reporte Facturas  por orden de Transportador",
  "bands": [
    {"kind": "title", "name": "Title", "height": 10, "items": [
      {"kind": "text", "name": "ppTitle", "x": 0, "y": 0, "w": 180, "h": 8,
       "text": "Reporte Facturas  por orden de Transportador", "font": {"size": 12, "bold": true}}
    ]},
    {"kind": "header", "name": "Header", "height": 6, "items": [
      {"kind": "text", "name": "TConv", "x": 0, "y": 0, "w": 30, "h": 5, "text": "Conv", "font": {"bold": true}},
      {"kind": "text", "name": "TPat", "x": 32, "y": 0, "w": 24, "h": 5, "text": "Cliente", "font": {"bold": true}},
      {"kind": "text", "name": "TNum", "x": 58, "y": 0, "w": 20, "h": 5, "text": "Factura", "font": {"bold": true}},
      {"kind": "text", "name": "TName", "x": 80, "y": 0, "w": 60, "h": 5, "text": "Nombre", "font": {"bold": true}}
    ]},
    {"kind": "detail", "name": "Detail", "height": 5, "items": [
      {"kind": "field", "name": "ppConv", "field": "Conv", "x": 0, "y": 0, "w": 30, "h": 5},
      {"kind": "field", "name": "ppPat", "field": "Pat", "x": 32, "y": 0, "w": 24, "h": 5},
      {"kind": "field", "name": "ppNum", "field": "num", "x": 58, "y": 0, "w": 20, "h": 5},
      {"kind": "field", "name": "ppName", "field": "Patname", "x": 80, "y": 0, "w": 60, "h": 5}
    ]}
  ]
})";

// Fills three columns from top to bottom, so slot order reads down the page. Its items end at x 60
// to fit the narrow column, which is why the name and the headings are left out.
const char* const kSlotOrderColumns = R"({
  "format": 1, "title": "Reporte Facturas  por orden de Transportador",
  "columns": {"count": 3, "gap": 4, "order": "down"},
  "bands": [
    {"kind": "detail", "name": "Detail", "height": 5, "items": [
      {"kind": "field", "name": "ppConv", "field": "Conv", "x": 0, "y": 0, "w": 24, "h": 5},
      {"kind": "field", "name": "ppNum", "field": "num", "x": 25, "y": 0, "w": 18, "h": 5},
      {"kind": "field", "name": "ppPat", "field": "Pat", "x": 44, "y": 0, "w": 16, "h": 5}
    ]}
  ]
})";

// Runs across the three columns rather than down. The bar code carries the ticket number, with the
// Conv text printed beneath it.
const char* const kSlotOrderBarcodes = R"({
  "format": 1, "title": "Reporte Facturas  por orden de Transportador",
  "columns": {"count": 3, "gap": 4, "order": "across"},
  "bands": [
    {"kind": "detail", "name": "Detail", "height": 30, "items": [
      {"kind": "barcode", "name": "ppBarNum", "field": "num", "x": 2, "y": 0, "w": 58, "h": 18,
       "symbology": "code39", "showText": true},
      {"kind": "field", "name": "ppConv", "field": "Conv", "x": 2, "y": 20, "w": 58, "h": 5}
    ]}
  ]
})";

// Follows the holder's name and ticket number in the question SpeedButton12Click puts.
const char* kReplaceText =
    "Factura EN INVENTARIO ocupando ese numero de transportador. Desea sustituir la FACTURA ANTTERIOR por la que "
    "esta entrando ahora?";

}  // namespace

// Creates the player on first use, and again after SetConveyorPlayer was given null. The reference
// is good until the player is replaced, so callers fetch it each time rather than keep it.
devices::SoundPlayer& ConveyorPlayer() {
  if (!PlayerSlot()) PlayerSlot() = std::make_shared<devices::SoundPlayer>();
  return *PlayerSlot();
}

void SetConveyorPlayer(std::shared_ptr<devices::SoundPlayer> player) { PlayerSlot() = std::move(player); }

// ---------------------------------------------------------------- announcer

TAnnouncer::TAnnouncer(ui::Component* owner) : timer_(owner, "TimerVoice", 600, false) {
  timer_.OnTimer = [this](ui::Component*) { PlayNext(); };
}

bool TAnnouncer::PlayFile(const std::string& file) {
  // The hook hears of the file before it is played, so it is called even when playing then fails.
  if (OnPlay) OnPlay(file);
  return ConveyorPlayer().Play(file);
}

// Starting over drops whatever was left of the previous announcement, so two numbers never
// interleave. Empty text plays nothing.
void TAnnouncer::Announce(const std::string& characters) {
  timer_.Enabled = false;
  pending_ = characters;
  next_ = 0;
  PlayNext();
}

void TAnnouncer::PlayNext() {
  // Switched off first, so one tick plays one character. For "10" it plays 1.wav, waits 600, plays
  // 0.wav, waits 700, and the last tick finds nothing left and leaves the timer off.
  timer_.Enabled = false;
  if (next_ >= pending_.size()) return;
  const char c = pending_[next_++];
  // A character without its recording ends the announcement.
  if (!PlayFile(VoiceFolder + std::string(1, c) + ".wav")) {
    next_ = pending_.size();
    return;
  }
  timer_.Interval = PauseAfter(c);
  timer_.Enabled = true;
}

bool TAnnouncer::PlayNoData() {
  timer_.Enabled = false;
  // Marks the pending characters as done, so a half-spoken number does not carry on after the
  // notice.
  next_ = pending_.size();
  return PlayFile(VoiceFolder + "nodata.wav");
}

// ---------------------------------------------------------------- form

TConvVF::TConvVF(app::TPosF& pos) : ui::Form("TConvVF", "ConvVF"), pos_(pos) {
  Caption = "Conveyor";
  // Inside the counter's 1024 by 768 screen: the finder and its grids on
  // the right, the two list options under the list box.
  SetBounds(0, 40, 1020, 520);
  Label1.SetBounds(16, 16, 120, 20);
  wwDBEdit1.SetBounds(16, 40, 200, 40);
  wwDBEdit1.Font.Size = 20;
  wwDBEdit1.CharCase = ui::CharCase::Upper;
  Label2.SetBounds(236, 16, 120, 20);
  wwDBLConvN.SetBounds(236, 40, 160, 40);
  wwDBLConvN.Font.Size = 20;
  wwDBLConvN.CharCase = ui::CharCase::Upper;
  SpeedButton12.SetBounds(400, 40, 28, 40);
  LabTicket.SetBounds(16, 88, 400, 20);
  Label3.SetBounds(16, 116, 40, 20);
  DBEdit1.SetBounds(60, 112, 336, 26);
  DBEdit1.Enabled = false;
  int x = 16;
  // One group index makes the six buttons exclusive. SBSinLetra is the choice without a letter,
  // and Rack answers 0 for it.
  for (ui::SpeedButton* b : {&SBA, &SBB, &SBC, &SBD, &SBE, &SBSinLetra}) {
    b->SetBounds(x, 150, b == &SBSinLetra ? 80 : 40, 36);
    b->GroupIndex = 1;
    b->OnClick = [this](ui::Component* s) { RackClick(s); };
    x += b == &SBSinLetra ? 84 : 44;
  }
  CheckBox1.SetBounds(16, 196, 260, 24);
  CheckBox2.SetBounds(16, 222, 200, 24);
  CheckBox2.Checked = true;
  CBUltima.SetBounds(16, 248, 200, 24);
  CBSinSonido.SetBounds(16, 274, 200, 24);
  BitBtn1.SetBounds(16, 320, 120, 50);
  BitBtn2.SetBounds(146, 320, 120, 50);
  BitBtn3.SetBounds(276, 320, 120, 50);
  // Setting a modal result makes this button close the form without a click handler of its own.
  BitBtn3.ModalResult = ui::mrOk;
  BitBtn4.SetBounds(16, 380, 120, 40);
  BitBtn4.OnClick = [this](ui::Component* s) { BitBtn4Click(s); };
  SpeedButton11.SetBounds(440, 40, 28, 28);
  SBNodata.SetBounds(472, 40, 28, 28);
  SBBorra.SetBounds(440, 150, 120, 40);
  SBBorra.Hint = "Borra data del archivo Conv\r\nque ya no esta en inventario\r\nactivo";
  SBBorra.ShowHint = true;
  ListBox1.SetBounds(440, 200, 180, 170);
  SBEnviaTexto.SetBounds(290, 200, 140, 30);
  SBEnviaEmail.SetBounds(290, 236, 140, 30);
  SBAudit.SetBounds(290, 272, 140, 40);
  SBXConv.SetBounds(440, 96, 120, 40);
  CB3Columns.SetBounds(440, 374, 180, 20);
  CBBarcodes.SetBounds(440, 396, 180, 34);
  SBXConv.OnClick = [this](ui::Component* s) { SBXConvClick(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  SBEnviaTexto.OnClick = [this](ui::Component*) { SendNotices(false); };
  SBEnviaEmail.OnClick = [this](ui::Component*) { SendNotices(true); };
  SBAudit.OnClick = [this](ui::Component* s) { SBAuditClick(s); };

  // Owns the tables and data sources created below, which are held elsewhere as plain pointers and
  // go when parts_ goes.
  parts_ = std::make_unique<kdb::TComponent>(nullptr);
  Tblinv = NewDataTable(parts_.get(), "Tblinv", "inv");
  DSInv = NewDataSource(parts_.get(), Tblinv);
  // A detail of Tblinv through the client fields, so finding a ticket also fills the grid with
  // that client's other open tickets.
  TblinvByCli = NewDetailTable(parts_.get(), "TblinvByCli", "inv", "Patk", DSInv, "Pat;Pat2");
  DSinvByCli = NewDataSource(parts_.get(), TblinvByCli);
  // Follows the same master by ticket number and feeds the grid of lines.
  Tblinvl = NewDetailTable(parts_.get(), "Tblinvl", "invl", "Num", DSInv, "Num");
  DSinvl = NewDataSource(parts_.get(), Tblinvl);
  TblConv = NewDataTable(parts_.get(), "TblConv", "Conv");
  DSConv = NewDataSource(parts_.get(), TblConv);

  SBBuscaFac.SetBounds(630, 16, 130, 36);
  SBBuscaFac.OnClick = [this](ui::Component* s) { SBBuscaFacClick(s); };
  struct Col {
    const char* field;
    const char* title;
    int width;
  };
  // The three grids differ in source, position and columns only; all are read-only, so rows cannot
  // be edited past the form's own steps.
  auto grid = [](ui::DBGrid& g, kdb::TDataSource* ds, int top, int height, std::initializer_list<Col> cols) {
    g.SetBounds(630, top, 380, height);
    g.Options = ui::dgTitles | ui::dgRowSelect;
    g.ReadOnly = true;
    for (const Col& c : cols) g.AddColumn(c.field, c.title, c.width);
    g.SetDataSource(ds);
  };
  grid(wwDBGridConv, DSConv, 60, 130, {{"Num", "Conv", 90}, {"InvNum", "Factura", 100}, {"Date", "Fecha", 100}});
  grid(wwDBGridCli, DSinvByCli, 200, 120,
       {{"Num", "Factura", 80}, {"Date", "Fecha", 80}, {"Ddate", "Prometida", 80}, {"Conv", "Conv", 120}});
  grid(wwDBGridLin, DSinvl, 330, 100, {{"Numi", "Cant", 50}, {"Desc", "Descripcion", 220}, {"Chrg", "Precio", 80}});
  Keypad.KeyOf('\b')->Caption = "<-";
  ui::SpeedButton& enter = *Keypad.KeyOf('\r');
  enter.Caption = "Enter";
  enter.Width = 76;

  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnCloseQuery = [this](ui::Component* s, bool& ok) { FormCloseQuery(s, ok); };
  wwDBEdit1.OnEnter = [this](ui::Component* s) { wwDBEdit1Enter(s); };
  wwDBEdit1.OnExit = [this](ui::Component* s) { wwDBEdit1Exit(s); };
  wwDBLConvN.OnExit = [this](ui::Component* s) { wwDBLConvNExit(s); };
  // Enter is swallowed and turned into a move to the next control. That move fires the field's
  // OnExit, where the lookup or normalising happens, so Enter and Tab take the same path.
  for (ui::Edit* e : {&wwDBEdit1, &wwDBLConvN})
    e->OnKeyPress = [this](ui::Component*, char32_t& k) {
      if (k != '\r') return;
      k = 0;
      SelectNext();
    };
  // Home in the slot field abandons the ticket and goes back to type another one.
  wwDBLConvN.OnKeyDown = [this](ui::Component*, ui::KeyCode& k, ui::ShiftState) {
    if (k != ui::vk::Home) return;
    wwDBEdit1.Text = "";
    wwDBEdit1.SetFocus();
  };
  SpeedButton12.OnClick = [this](ui::Component* s) { SpeedButton12Click(s); };
  BitBtn1.OnClick = [this](ui::Component* s) { BitBtn1Click(s); };
  BitBtn2.OnClick = [this](ui::Component* s) { BitBtn2Click(s); };
  SpeedButton11.OnClick = [this](ui::Component* s) { SpeedButton11Click(s); };
  SBNodata.OnClick = [this](ui::Component* s) { SBNodataClick(s); };
  CheckBox1.OnClick = [this](ui::Component* s) { CheckBox1Click(s); };
  SBBorra.OnClick = [this](ui::Component* s) { SBBorraClick(s); };
}

TConvVF::~TConvVF() {
  // The grids let go of the tables before the tables go.
  for (ui::DBGrid* g : {&wwDBGridConv, &wwDBGridCli, &wwDBGridLin}) g->SetDataSource(nullptr);
  // Details close before their master Tblinv, and each close is guarded on its own so that one
  // failure does not keep the others open.
  for (kdb::TKDBTable* t : {Tblinvl, TblinvByCli, TblConv, Tblinv}) app::Guarded([&] { t->Close(); });
}

kdb::TKDBDatabase& TConvVF::Database() {
  // Opens the counter's ticket table before asking it for its database, so that callers can rely
  // on the returned reference.
  app::OpenIfClosed(*pos_.wwTBLInv);
  return *pos_.wwTBLInv->Database();
}

char TConvVF::Rack() const {
  // The letter is the first character of the pressed button's caption. Changing a caption to start
  // with something outside 'A' to 'E' would make SlotText and MarkCompleted ignore the rack.
  for (const ui::SpeedButton* b : {&SBA, &SBB, &SBC, &SBD, &SBE})
    if (b->Down()) return b->Caption()[0];
  return 0;
}

// Answers whether a field's exit should be acted on. Focus going to an exempt control, such as
// cancel or close, returns false, so the half-typed entry is neither looked up nor announced.
bool TConvVF::Leaving(std::initializer_list<const ui::Control*> exempt) const {
  for (const ui::Control* c : exempt)
    if (FocusTarget() == c) return false;
  return true;
}

void TConvVF::FormShow(ui::Component*) {
  // Checked before the form's tables are opened. With the old layout the form closes at once,
  // since AssignSlot writes Time and Oper fields that such a table lacks.
  if (CarryOverOldSlots(Database())) {
    // The new rows with their own index, onto the slot table's files (never
    // onto the vouchers' Cond.idx, nor the new rows with the old index).
    ui::ShowMessage("Please copy Conv2.dat and Conv2.idx to Conv.dat and Conv.idx");
    ModalResult = ui::mrCancel;
    return;
  }
  asksendflag.clear();
  CBUltima.Checked = true;
  // The shop's own recordings when installed with the program, else the
  // working folder's "voice".
  const std::string own = pos_.ProgramFolder.empty() ? std::string() : pos_.ProgramFolder + "/VoiceL/";
  if (Announcer.VoiceFolder.empty())
    Announcer.VoiceFolder = !own.empty() && std::filesystem::is_directory(own) ? own : "voice/";
  SBSinLetra.Down = true;
  // Leaves the long hint of SBBorra on screen for longer; FormClose sets the value to 3000.
  ui::App().HintPause = 9000;
  ListBox1.Items.Clear();
  ListBox1.Visible = false;
  // A folder without one of them still takes slots and marks.
  for (kdb::TKDBTable* t : {Tblinv, TblinvByCli, Tblinvl, TblConv}) app::Guarded([&] { app::OpenIfClosed(*t); });
  StartEmpty();
  wwDBEdit1.SetFocus();
}

void TConvVF::StartEmpty() {
  // Puts the form in its "no ticket" state. Cancel drops an unfinished row, Refresh picks up
  // changes made by others, and Append leaves an unsaved blank row current so that the detail
  // grids show nothing. That row must be cancelled before a search or closing, as wwDBEdit1Exit
  // and FormClose do.
  ticket_ = 0;
  app::OpenIfClosed(*Tblinv);
  Tblinv->Cancel();
  Tblinv->Refresh();
  Tblinv->Append();
}

void TConvVF::SBBuscaFacClick(ui::Component*) {
  app::Guarded([&] { app::OpenIfClosed(*TblConv); });
  // The guarded open may fail, for instance with no slot table present; the button then does
  // nothing.
  if (!TblConv->Active()) return;
  TblConv->Refresh();
  ui::AskLocate(*TblConv, "InvNum");
}

void TConvVF::FormCloseQuery(ui::Component*, bool& CanClose) {
  // Asked when a save has set the flag to "A". Yes keeps the form open so the notices can be sent
  // with its buttons; SendNotices clears the flag, and the next close no longer asks.
  if (asksendflag == "A" && ui::MessageDlg("Enviar Correo Elect. o Texto?", ui::MsgType::Confirmation, ui::mbYesNo) ==
                                ui::mrYes)
    CanClose = false;
}

void TConvVF::wwDBEdit1Enter(ui::Component*) {
  // Sent back after an unknown number, the field stays marked.
  if (refused_) {
    refused_ = false;
    return;
  }
  BitBtn1.Enabled = true;
  wwDBEdit1.Color = ui::clWindow;
}

void TConvVF::Announce() {
  // Mutes the announcements made while entering; SBNodataClick does not go through here and still
  // plays.
  if (CBSinSonido.Checked()) return;
  const std::string text = ticketEnteredLast ? wwDBEdit1.Text() : wwDBLConvN.Text();
  // An empty ticket field is answered with the no-data recording, while an empty slot passes on as
  // empty text and stays silent.
  if (ticketEnteredLast && text.empty()) {
    NoData(false);
    return;
  }
  Announcer.Announce(SpokenCharacters(text, CBUltima.Checked()));
}

void TConvVF::NoData(bool ticketStep) {
  // Speech is the fallback for the ticket step when the recording could not be played. Called with
  // false, a failed recording is simply silent.
  if (Announcer.PlayNoData() || !ticketStep) return;
  devices::Speak(ConveyorPlayer(), wwDBEdit1.Text().empty() ? "NO DATA" : "ERROR");
}

void TConvVF::AddToNotices(int num) {
  // Compares with the previous ticket only, which covers one ticket saved into several slots in a
  // row. Tickets 5, 5, 7 list 5 and 7, but 5, 7, 5 list 5 twice.
  if (num == invhldr1) return;
  invhldr1 = num;
  ListBox1.Items.Add(std::to_string(num));
}

// Looks the typed ticket up and chooses between refusing it, marking it completed, or moving on to
// the slot. StartEmpty runs before the text is checked, so leaving an empty field also forgets the
// previous ticket.
void TConvVF::wwDBEdit1Exit(ui::Component*) {
  if (!Leaving({&CheckBox1, &BitBtn2, &BitBtn3, &BitBtn4})) return;
  ticketEnteredLast = true;
  const std::string text = wwDBEdit1.Text();
  StartEmpty();
  if (text.empty()) return;
  kdb::TKDBDatabase& db = Database();
  // Text that does not start with a number gives 0, which the test below refuses along with
  // negative numbers.
  const int num = std::atoi(text.c_str());
  std::string conv, name;
  // Drops the blank row StartEmpty has just appended, so the search runs on a table that is only
  // browsing. When nothing is found, the Append below puts the blank row back.
  Tblinv->Cancel();
  if (num > 0 && Tblinv->Locate("Num", kdb::TKDBVariant::Integer(num), 0)) {
    ticket_ = num;
    conv = Tblinv->FieldByName("Conv").AsString();
    name = Tblinv->FieldByName("PatName").AsString();
  } else {
    Tblinv->Append();
  }
  if (ticket_ == 0) {
    BitBtn1.Enabled = false;
    wwDBEdit1.Color = ui::clRed;
    wwDBEdit1.Text = "";
    // Set before SetFocus, because moving the focus calls wwDBEdit1Enter, which reads it.
    refused_ = true;
    wwDBEdit1.SetFocus();
    if (!CBSinSonido.Checked()) NoData(true);
    return;
  }
  // In marking mode no slot is asked for. MarkCompleted writes to the ticket directly and the form
  // is ready for the next number.
  if (CheckBox1.Checked()) {
    MarkCompleted(db, ticket_, Rack());
    AddToNotices(ticket_);
    ClearForNext();
    return;
  }
  LabTicket.Caption = name + "  " + std::to_string(ticket_);
  DBEdit1.Text = conv;
  // Focus moves before speaking, so the operator can type the slot while the number is still being
  // announced by the timer.
  wwDBLConvN.SetFocus();
  Announce();
}

void TConvVF::wwDBLConvNExit(ui::Component*) {
  if (!Leaving({&wwDBEdit1, &BitBtn2, &BitBtn3, &BitBtn4})) return;
  ticketEnteredLast = false;
  if (wwDBLConvN.Text().empty()) return;
  // The field then shows the padded text with its rack letter, the same form that is saved and
  // spoken.
  wwDBLConvN.Text = SlotText(wwDBLConvN.Text(), Rack());
  takeOver_ = false;
  Announce();
}

bool TConvVF::SignedOperator(std::string& oper) {
  // The slot rows name the operator signed in at the counter, whatever
  // the form was opened with or the counter's operator box shows; with
  // nobody signed in nothing is written.
  oper = app::Trim(pos_.OperatorHolder_);
  if (!oper.empty()) return true;
  ui::ShowMessage(app::InScreenLanguage("Se necesita un operador: nadie ha entrado. No se guardo el espacio.",
                                        "Operator needed: nobody is signed in. The slot was not saved."));
  return false;
}

// Checks who hangs in the typed slot. It either just announces the slot or, when another open
// ticket holds it and CheckBox2 is off, asks and saves the replacement at once.
void TConvVF::SpeedButton12Click(ui::Component*) {
  if (wwDBLConvN.Text().empty() || ticket_ == 0) return;
  const std::string slot = SlotText(wwDBLConvN.Text(), Rack());
  wwDBLConvN.Text = slot;
  ticketEnteredLast = false;
  const SlotHolder h = HolderOf(Database(), slot);
  // True for a leftover row, whose ticket is no longer in inv. Leaving the slot field or clearing
  // the form resets it.
  takeOver_ = h.Taken && !h.Open;
  // Each of these means there is nothing to ask: the slot is free, the operator has CheckBox2 on,
  // the holder is no longer open, or the holder is this same ticket.
  if (!h.Taken || CheckBox2.Checked() || !h.Open || h.InvNum == ticket_) {
    Announce();
    return;
  }
  const std::string question = h.PatName + "  " + std::to_string(h.InvNum) + "  " + kReplaceText;
  if (ui::MessageDlg(question, ui::MsgType::Confirmation, ui::mbYesNo) != ui::mrYes) {
    // After a "no" the ticket stays chosen and focus returns to the slot field for another slot.
    wwDBEdit1.Text = std::to_string(ticket_);
    wwDBLConvN.SetFocus();
    return;
  }
  SlotAssignment a;
  if (!SignedOperator(a.Oper)) return;
  a.InvNum = ticket_;
  a.Slot = slot;
  // A ticket saved twice running is hanging in several slots, so the new one is joined to those it
  // holds. After another ticket has been saved in between, the new slot replaces the old text.
  a.JoinWithHeld = ticket_ == lastSaved;
  a.TakeOver = true;
  a.Today = app::TodayNumber();
  a.TimeOfDay = app::NowTimeOfDay();
  a.LogReplaced = true;
  // Whole days plus the fraction of a day make one date and time: 45000 and 0.5 give noon of day
  // 45000.
  a.Now = a.Today + a.TimeOfDay;
  AssignSlot(Database(), a);
  // Has to come before ClearForNext, which sets ticket_ back to 0.
  lastSaved = ticket_;
  ClearForNext();
}

void TConvVF::BitBtn1Click(ui::Component*) {
  if (wwDBLConvN.Text().empty() || wwDBEdit1.Text().empty() || ticket_ == 0) return;
  const std::string flags = SystemField(pos_, "Inv_Text9");
  // The length test protects the look at the nineteenth character. The file is searched for in the
  // working folder; either condition alone makes the form ask about notices on closing.
  if ((flags.size() >= 19 && flags[18] == 'j') || std::filesystem::exists("sms.txt")) asksendflag = "A";
  if (!CheckBox1.Checked()) AddToNotices(ticket_);
  SlotAssignment a;
  if (!SignedOperator(a.Oper)) return;
  a.InvNum = ticket_;
  // Normalised again because a rack button may have been pressed after the field was left, and
  // RackClick does not touch the text. With the rack unchanged the result is the same.
  a.Slot = SlotText(wwDBLConvN.Text(), Rack());
  a.JoinWithHeld = ticket_ == lastSaved;
  a.TakeOver = takeOver_;
  a.Today = app::TodayNumber();
  a.TimeOfDay = app::NowTimeOfDay();
  const SlotResult r = AssignSlot(Database(), a);
  // The ticket can have left inv since it was looked up. Nothing was written then, and the entries
  // stay on screen under the message.
  if (!r.TicketFound) {
    LabTicket.Caption = "Error On ConvNum";
    return;
  }
  lastSaved = ticket_;
  ClearForNext();
}

void TConvVF::ClearForNext() {
  // Shared ending of a save and of a mark. The slot field's exit exempts wwDBEdit1, so moving the
  // focus there at the end does not process the cleared fields again.
  StartEmpty();
  if (TblConv->Active()) TblConv->Refresh();
  takeOver_ = false;
  wwDBLConvN.Text = "";
  wwDBEdit1.Text = "";
  DBEdit1.Text = "";
  LabTicket.Caption = "";
  wwDBEdit1.SetFocus();
}

// Both fields exempt this button in their exit handlers, so pressing it does not first look up or
// announce what was typed.
void TConvVF::BitBtn2Click(ui::Component*) {
  wwDBLConvN.Text = "";
  StartEmpty();
  wwDBEdit1.SetFocus();
}

void TConvVF::SpeedButton11Click(ui::Component*) { Announce(); }

void TConvVF::SBNodataClick(ui::Component*) { Announcer.PlayNoData(); }

void TConvVF::RackClick(ui::Component* Sender) {
  // The caption follows what MarkCompleted will do: without a letter it appends the completed
  // mark, with one it puts the rack letter in place of the Conv text.
  CheckBox1.Caption = Sender == &SBSinLetra ? "Solo marcar como completada" : "Localizado";
}

void TConvVF::CheckBox1Click(ui::Component*) {
  // The list of tickets for notices is shown while marking; in slot mode it is still filled, but
  // hidden until SendNotices shows it for e-mail.
  ListBox1.Visible = CheckBox1.Checked();
  wwDBEdit1.SetFocus();
}

void TConvVF::SBBorraClick(ui::Component*) {
  // Deleting shared rows is a manager's, and asked first.
  if (pos_.OperRank < 4) return;
  if (ui::MessageDlg(SBBorra.Hint(), ui::MsgType::Confirmation, ui::mbYesNo) != ui::mrYes) return;
  PurgeOldSlots(Database(), app::TodayNumber());
}

// Lists open tickets due by today whose client was looked up recently, by matching the look-up log
// convvw to inv on both client fields. Grouping by ticket number keeps a client's repeated
// look-ups from repeating the ticket.
void TConvVF::SBAuditClick(ui::Component*) {
  kdb::TKDBQuery q(nullptr);
  q.SetSessionName(Database().SessionName());
  q.SetDatabaseName(Database().DatabaseName());
  q.SetSQL({"select distinct i.num, i.ddate, c.date ,c.pat , c.pat2,c.wsid ,c.shift, c.time , c.oper "
            "from convvw as c, inv as i where",
            "c.pat=i.pat and", "c.pat2=i.pat2 and", "i.ddate <= :today and", "c.date >=:fdate ",
            "group by i.num", "order by i.num"});
  // Today as the counter's clock has it, as every other date of the form.
  q.ParamByName("today").SetAsDate(app::TodayNumber());
  // The window covers today and the two days before: with today 45000, look-ups from 44998 on
  // count.
  q.ParamByName("fdate").SetAsDate(app::TodayNumber() - 2);
  q.Open();
  // Declared after the query it reads from, so it is destroyed first and never holds a data set
  // that is gone.
  rpt::Report rep(rpt::ParseTemplate(kAuditList, "ConvAudit"));
  rep.SetDataSet(&q);
  rep.DeviceType = rpt::Device::Screen;
  rep.Print();
}

void TConvVF::SBXConvClick(ui::Component*) {
  kdb::TKDBQuery q(nullptr);
  q.SetSessionName(Database().SessionName());
  q.SetDatabaseName(Database().DatabaseName());
  // Conv is sorted as text. The zeros SlotText adds are what make that agree with number order:
  // "00090" comes before "00100", where "90" would come after "100".
  q.SetSQL({"select num,Pat,pat2,Patname,Conv,route", "from inv ", "order by conv, num"});
  q.Open();
  // The bar code choice wins when both boxes are ticked.
  const char* layout = CBBarcodes.Checked() ? kSlotOrderBarcodes : CB3Columns.Checked() ? kSlotOrderColumns : kSlotOrderList;
  rpt::Report rep(rpt::ParseTemplate(layout, "ConvOrder"));
  rep.SetDataSet(&q);
  rep.DeviceType = rpt::Device::Screen;
  rep.Print();
}

// The look-up log keeps only clients with an open ticket.
void TConvVF::FormClose(ui::Component*, ui::CloseAction&) {
  ui::App().HintPause = 3000;
  // Discards the blank row StartEmpty keeps pending, so closing does not leave an empty ticket
  // behind. It is guarded apart from the clean-up below, so a failure in one does not stop the
  // other.
  app::Guarded([&] { Tblinv->Cancel(); });
  app::Guarded([&] {
    kdb::TKDBQuery del(nullptr);
    del.SetSessionName(Database().SessionName());
    del.SetDatabaseName(Database().DatabaseName());
    // Matches on pat alone, so one open ticket keeps all look-ups logged under that pat.
    del.SetSQL({"delete from convvw ", "where pat not in (select pat from inv)"});
    del.ExecSQL();
  });
}

// Hands the collected ticket numbers to the sending form and waits until it closes. The flag is
// cleared afterwards whatever was done there, so closing this form does not ask again.
void TConvVF::SendNotices(bool email) {
  if (email) ListBox1.Visible = true;
  customers::TSendInv1F notices(pos_);
  notices.RGSMS.ItemIndex = email ? 1 : 0;
  notices.ListAddr.Items = ListBox1.Items();
  notices.flag_UseList = "L";
  notices.ShowModal();
  asksendflag.clear();
}

// Opened by the name given in RegisterConveyorForms, which must have run before.
void TConvVF::BitBtn4Click(ui::Component*) { app::ShowForm("TConvOverwF", "ConvOverwF", app::FormContext{&pos_, {}}); }

// ---------------------------------------------------------------- TConvOverwF

TConvOverwF::TConvOverwF(app::TPosF& pos) : ui::Form("TConvOverwF", "ConvOverwF"), pos_(pos) {
  Caption = "Transportador: facturas sustituidas";
  SetBounds(160, 100, 460, 420);
  // Owner of the table and its data source, which are held as plain pointers.
  parts_ = std::make_unique<kdb::TComponent>(nullptr);
  TblConvOverw = NewDataTable(parts_.get(), "TblConvOverw", "ConvOverw");
  DSConvOverw = new kdb::TDataSource(parts_.get());
  DSConvOverw->SetDataSet(TblConvOverw);
  wwDBGrid1.SetBounds(8, 8, 440, 300);
  wwDBGrid1.Options = ui::dgTitles | ui::dgRowSelect;
  wwDBGrid1.AddColumn("Date", "Fecha", 160);
  wwDBGrid1.AddColumn("InvNum", "Factura", 100);
  wwDBGrid1.AddColumn("Oper", "Operador", 80);
  wwDBGrid1.SetDataSource(DSConvOverw);
  // The search button's two lines whole; the others keep room for theirs.
  SBBorrar.SetBounds(8, 320, 80, 40);
  SBBusca.SetBounds(92, 320, 164, 40);
  SBImprime.SetBounds(260, 320, 80, 40);
  BitBtn1.SetBounds(344, 320, 100, 40);
  BitBtn1.ModalResult = ui::mrOk;
  OnShow = [this](ui::Component* s) { FormShow(s); };
  wwDBGrid1.OnClick = [this](ui::Component* s) { wwDBGrid1Click(s); };
  SBBorrar.OnClick = [this](ui::Component* s) { SBBorrarClick(s); };
  SBBusca.OnClick = [this](ui::Component* s) { SBBuscaClick(s); };
  SBImprime.OnClick = [this](ui::Component* s) { SBImprimeClick(s); };
}

TConvOverwF::~TConvOverwF() = default;

void TConvOverwF::SBBuscaClick(ui::Component*) {
  // The advice comes before the date question because it concerns the two dates about to be
  // entered.
  ui::ShowMessage("Advertencia \r\nLa fecha de comiezo debe ser diferente a la de terminar.");
  app::OpenIfClosed(*TblConvOverw);
  AskFilterOn(*TblConvOverw, "Date");
}

void TConvOverwF::SBImprimeClick(ui::Component*) {
  app::OpenIfClosed(*TblConvOverw);
  rpt::Report rep(rpt::ParseTemplate(kReplacedSlotsList, "ConvOverw"));
  // Prints from the table object the grid is showing, not from a fresh one.
  rep.SetDataSet(TblConvOverw);
  rep.DeviceType = rpt::Device::Screen;
  rep.Print();
}

void TConvOverwF::FormShow(ui::Component*) {
  // Opened on showing rather than in the constructor, so building the form does not need the log
  // table.
  app::OpenIfClosed(*TblConvOverw);
  TblConvOverw->First();
}

void TConvOverwF::wwDBGrid1Click(ui::Component*) {
  // Without a row there is no ticket number to pass on. The number handed to the history form is
  // the ticket that took the slot, as AssignSlot logged it.
  if (!TblConvOverw->Active() || TblConvOverw->IsEmpty()) return;
  app::ShowForm("THistInvF", "Historial de Facturas",
                app::FormContext{&pos_, {{"Num", TblConvOverw->FieldByName("InvNum").AsString()}}});
}

void TConvOverwF::SBBorrarClick(ui::Component*) {
  if (ui::MessageDlg("Desea Borrar la data?\r\nPara efecto de auditoria no se borra ultima suplantada.",
                     ui::MsgType::Confirmation, ui::mbYesNo) != ui::mrYes)
    return;
  ClearReplacedSlotLog(*TblConvOverw->Database());
  // ClearReplacedSlotLog deletes through a table of its own, so this one must be refreshed before
  // the grid shows the single row left.
  TblConvOverw->Refresh();
  TblConvOverw->First();
}

// Ties the names used with ShowForm to the code that builds each form. It has to run before the
// first ShowForm of either name, and the context's pos must be set because both constructors take
// it by reference.
void RegisterConveyorForms() {
  app::Forms().Register("TConvVF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    auto f = std::make_unique<TConvVF>(*c.pos);
    if (auto it = c.args.find("OperV"); it != c.args.end()) f->OperV = it->second;
    // Sound is switched off by exactly "1" and switched on by other values; without the argument
    // the box keeps its initial state.
    if (auto it = c.args.find("SinSonido"); it != c.args.end()) f->CBSinSonido.Checked = it->second == "1";
    return f;
  });
  app::Forms().Register("TConvOverwF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TConvOverwF>(*c.pos);
  });
}

}  // namespace garments
