#include "counter/invoice_numbering.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "app/enter_price.h"
#include "app/field_checks.h"
#include "app/operator_words.h"
#include "app/numbering.h"
#include "counter/counter_log.h"
#include "counter/counter_tables.h"
#include "platform/ui/dialogs.h"

namespace counter {

namespace {

void Ready(kdb::TKDBTable& t) {
  if (!t.Active()) t.Open();
  t.Refresh();
}

// A write lock of the byte at `offset` through the open file description,
// so that two windows of one process hold apart as two processes do.
bool LockByte(int fd, int offset, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Edits the first row of a counter table, made when the table is empty.
void EditFirstRow(kdb::TKDBTable& t) {
  t.Cancel();
  t.First();
  if (t.Eof()) t.Append();
  else t.Edit();
}

}  // namespace

// The operator field has the focus while a ticket waits for its operator:
// a number drawn then would be a ticket for nobody, taken before anyone
// signed in for it or gave its client. The menu's "Crea # Cliente" stays
// enabled after a ticket's client field, so its F5 reaches the numbering
// from there too; the shared counters are left alone and the operator
// told what comes first. (The buttons are clicked by the forms that open
// a ticket of their own, the quick ticket's among them.)
static bool NumberAskedBeforeSignIn(app::TPosF& pos) {
  if (!pos.wwDBEOperator.Focused()) return false;
  ui::ShowMessage(app::InScreenLanguage("Entre el operador y el cliente antes de crear la factura.",
                                        "Enter the operator and the client before numbering the ticket."));
  return true;
}

TInvoiceNumbering::TInvoiceNumbering(app::TPosF& pos) : pos_(pos) {
  app::TDM1* dm = pos.DM;
  sysINum_ = dm ? dm->TblSystemINum : DataFolderTable(pos, "TblSystemINum", "SysINum.Dat");
  sysNum_ = dm ? dm->wwTbliCNum : DataFolderTable(pos, "wwTbliCNum", "SysNum.Dat");
  invNumF6_ = dm ? dm->TblInvNumF6 : DataFolderTable(pos, "TblInvNumF6", "InvNumF6");
  if (!dm) sysINum_->OnEditError = &app::TDM1::TblSystemINumEditError;
  // Cursors of their own, so that looking a number up never moves the
  // ticket in hand or the history the window shows.
  histByNum_ = DataFolderTable(pos, "histByNum", "Hist");
  invByNum_ = DataFolderTable(pos, "invByNum", "Inv.dat");
  invlByNum_ = DataFolderTable(pos, "invlByNum", "InvL");

  auto f5 = [this](ui::Component* s) { BtnCreaNClick(s); };
  auto f6 = [this](ui::Component* s) { SBCreaNF6Click(s); };
  auto f5Key = [this](ui::Component* s) {
    if (!NumberAskedBeforeSignIn(pos_)) BtnCreaNClick(s);
  };
  auto f6Key = [this](ui::Component* s) {
    if (!NumberAskedBeforeSignIn(pos_)) SBCreaNF6Click(s);
  };
  pos.SpeedButton24.OnClick = f5;
  pos.CreaFact1.OnClick = f5Key;
  pos.CreaClienteF51.OnClick = f5Key;
  pos.SBCreaNF6.OnClick = f6;
  pos.CreaOtro1.OnClick = f6Key;
  pos.wwDBEInvNum.OnKeyPress = [this](ui::Component* s, char32_t& k) { wwDBEInvNumKeyPress(s, k); };
}

void TInvoiceNumbering::Install() {
  app::TPosFBinders().push_back([](app::TPosF& pos) -> std::unique_ptr<app::TPosFController> {
    return std::make_unique<TInvoiceNumbering>(pos);
  });
}

TInvoiceNumbering::~TInvoiceNumbering() {
  if (holdFile_ >= 0) ::close(holdFile_);
}

bool NewClientBeingTyped(app::TPosF& pos) {
  ui::Control* first = pos.Find<ui::Control>("wwDBENombre");
  return first && first->Enabled() && pos.wwTBLPat->Active() && pos.wwTBLPat->State() == kdb::dsInsert;
}

void BackToNewClient(app::TPosF& pos) {
  ui::ShowMessage(app::InScreenLanguage("Termine de entrar el cliente antes de la factura.",
                                        "Finish entering the client before the ticket number."));
  if (ui::Control* first = pos.Find<ui::Control>("wwDBENombre"); first && first->CanFocus()) first->SetFocus();
}

TInvoiceNumbering* NumberingOf(app::TPosF& pos) {
  for (const auto& c : pos.Controllers)
    if (auto* n = dynamic_cast<TInvoiceNumbering*>(c.get())) return n;
  return nullptr;
}

bool TInvoiceNumbering::Hold(int number) {
  if (number <= 0) return true;
  if (held_ == number) return true;
  if (holdFile_ < 0) {
    // The folder of the counter tables themselves when the window was not
    // told its folder: "/InvHeld.lck" would be shared by every shop on the
    // machine, and one shop's numbers in hand would be passed over by another.
    const std::string path = app::DataFolderPath(&pos_, *histByNum_) + "/InvHeld.lck";
    holdFile_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (holdFile_ < 0) {
      // Without the file the tables alone tell what is taken; the operator
      // hears why numbers may clash.
      ui::ShowMessage("No se pudo abrir " + path + ": " + std::strerror(errno));
      return true;
    }
  }
  if (!LockByte(holdFile_, number, F_WRLCK)) return false;
  if (held_ != 0) LockByte(holdFile_, held_, F_UNLCK);
  held_ = number;
  return true;
}

bool TInvoiceNumbering::HoldForNewTicket(int number) {
  // Lines on a number this counter already held are its own ticket's.
  const bool fresh = held_ != number;
  if (!Hold(number)) return false;
  // Without the hold file no one can tell a dead counter's lines from a
  // live one's: they are left alone.
  if (fresh && held_ == number) DropOrphanLines(number);
  return true;
}

void TInvoiceNumbering::DropOrphanLines(int number) {
  for (kdb::TKDBTable* t : {histByNum_, invByNum_}) {
    Ready(*t);
    if (t->Locate("Num", kdb::TKDBVariant::Integer(number), 0)) return;
  }
  kdb::TKDBTable& lines = *invlByNum_;
  Ready(lines);
  int dropped = 0;
  while (lines.Locate("Num", kdb::TKDBVariant::Integer(number), 0)) {
    lines.Delete();
    ++dropped;
  }
  if (dropped == 0) return;
  lines.FlushBuffers();
  if (pos_.wwTblInvL->Active()) pos_.wwTblInvL->Refresh();
  LogCounterError("ticket " + std::to_string(number) + ": " + std::to_string(dropped) +
                  " line(s) of a ticket never saved were removed");
}

void TInvoiceNumbering::LetGo(int number) {
  if (number == 0 || number != held_ || holdFile_ < 0) return;
  LockByte(holdFile_, held_, F_UNLCK);
  held_ = 0;
}

std::string TInvoiceNumbering::InvoiceLetter() {
  kdb::TKDBTable& sys = *pos_.wwTblSys;
  if (!sys.Active()) sys.Open();
  sys.First();
  return sys.Eof() ? std::string() : sys.FieldByName("InvoiceLetter").AsString();
}

bool TInvoiceNumbering::NumberTaken(int number) {
  for (kdb::TKDBTable* t : {histByNum_, invByNum_, invlByNum_}) {
    Ready(*t);
    if (t->Locate("Num", kdb::TKDBVariant::Integer(number), 0)) return true;
  }
  return !Hold(number);
}

bool TInvoiceNumbering::KeepsItsNumber() {
  // Lines are stored under their ticket's number as they are entered: a
  // new number on that ticket would leave them behind on the old one, and
  // the ticket would be saved without them.
  const kdb::TKDBTable& inv = *pos_.wwTBLInv;
  if (!inv.Active() || inv.FieldByName("Num").IsNull()) return false;
  const int number = inv.FieldByName("Num").AsInteger();
  if (number <= 0) return false;
  // A line being typed in the grid is this ticket's too: it is settled
  // under this number first. Left pending (refused), a new number would
  // carry it along half-typed while the field kept showing the old one.
  if (!SettlePendingLine()) {
    pos_.wwDBEInvNum.Text = std::to_string(number);
    return true;
  }
  try {
    Ready(*invlByNum_);
    if (!invlByNum_->Locate("Num", kdb::TKDBVariant::Integer(number), 0)) return false;
  } catch (const std::exception& e) {
    // Unread, the lines may be there: the number is kept.
    LogCounterError("lines of ticket " + std::to_string(number) + ": " + e.what());
  }
  pos_.wwDBEInvNum.Text = std::to_string(number);
  return true;
}

bool TInvoiceNumbering::SettlePendingLine() {
  kdb::TKDBTable& lines = *pos_.wwTblInvL;
  if (!lines.Active() || (lines.State() != kdb::dsEdit && lines.State() != kdb::dsInsert)) return true;
  try {
    lines.CheckBrowseMode();
  } catch (const kdb::EAbort&) {
    return false;  // already told
  } catch (const std::exception& e) {
    ui::ShowMessage(e.what());
    return false;
  }
  return true;
}

bool TInvoiceNumbering::Saved(int number) {
  for (kdb::TKDBTable* t : {histByNum_, invByNum_}) {
    Ready(*t);
    if (t->Locate("Num", kdb::TKDBVariant::Integer(number), 0)) return true;
  }
  return false;
}

bool TInvoiceNumbering::OfferAgain(int number) {
  // A number saved since (by this counter too) is never offered again.
  if (Saved(number)) return false;
  if (held_ != number && !Hold(number)) return false;
  // The ticket it was drawn for was dropped: lines that ticket left stored
  // under it (a window started over or closed with them open, a counter
  // stopped) are nobody's, and never the next client's.
  DropOrphanLines(number);
  return true;
}

void TInvoiceNumbering::ShowInvoiceNumber(int number) {
  // The field is bound to the ticket's Num: the number becomes the ticket's.
  kdb::TKDBTable& inv = *pos_.wwTBLInv;
  if (inv.Active() && (inv.State() == kdb::dsEdit || inv.State() == kdb::dsInsert))
    inv.FieldByName("Num").SetAsInteger(number);
  pos_.wwDBEInvNum.Text = std::to_string(number);
}

void TInvoiceNumbering::FocusDueDateAfterNumber() {
  ui::Control* focused = pos_.ActiveControl();
  if (focused == &pos_.wwDBEInvNum || focused == &pos_.Button2) pos_.wwDbdatet.FocusIfCan();
}

void TInvoiceNumbering::ClientNumber() {
  // A number handed out is a client number like one typed: one longer than
  // the shop's client-number setting would be refused at its look-up, so it
  // is not handed out, and the counter stays where it is.
  int digits = 7;
  Guarded([&] {
    kdb::TKDBTable& sys = *pos_.wwTblSys;
    if (!sys.Active()) sys.Open();
    sys.First();
    if (!sys.Eof()) digits = app::ClientNumberDigits(sys.FieldByName("AreaCode").AsInteger());
  });
  const std::string coming = std::to_string(std::max<std::int64_t>(app::ClientCounter(*sysNum_) + 1, 10));
  const app::FieldCheck check =
      app::ClientNumberField(app::InScreenLanguage("Numero de cliente", "Client number"), digits);
  if (const std::string why = app::Refusal(check, coming); !why.empty()) {
    ui::ShowMessage(why + app::InScreenLanguage(" El contador \"Num Clente\" de la informacion de la compania llego "
                                                "al final: no se dio ningun numero.",
                                                " The \"Num Clente\" counter of the company information has reached "
                                                "its end: no number was handed out."));
    return;
  }
  // The counter refuses client numbers below 10, so a new folder's first
  // numbers are never handed out.
  const std::int64_t next = app::AdvanceClientCounter(*sysNum_, 10);
  pos_.wwDBECliNum.Text = std::to_string(next);
  pos_.SelectNext();
}

void TInvoiceNumbering::F5Number() {
  Ready(*sysINum_);
  int number = 0;
  // A number already on a ticket (in the history, open, or not yet saved
  // on this or another counter) is passed over: handing it out again would
  // give two tickets one number and fail the ticket's save.
  do {
    EditFirstRow(*sysINum_);
    kdb::TField& num = sysINum_->FieldByName("InvNum");
    number = num.AsInteger() + 1;
    num.SetAsInteger(number);
    sysINum_->Post();
    ShowInvoiceNumber(number);
    pos_.NumInvHolder = number;
    pos_.NumInvHolder2 = number;
  } while (NumberTaken(number));
  sysINum_->FlushBuffers();
  sysINum_->Refresh();
}

bool TInvoiceNumbering::F6Number() {
  try {
    Ready(*invNumF6_);
    const int number = app::AdvanceF6Counter(*invNumF6_);
    invNumF6_->FlushBuffers();
    ShowInvoiceNumber(number);
    invNumF6_->Close();
  } catch (const kdb::EAbort&) {
    return false;
  } catch (const std::exception& e) {
    if (invNumF6_->Active()) invNumF6_->Cancel();
    ui::ShowMessage(e.what());
    return false;
  }
  return true;
}

void TInvoiceNumbering::BtnCreaNClick(ui::Component*) {
  if (!pos_.SplitOper.empty()) {
    pos_.wwDbdatet.Enabled = true;
    pos_.wwDBComboBox2.Enabled = true;
  }
  pos_.Timer1.Enabled = false;
  // Pressed in the family list, the client is chosen: the number asked for
  // is the ticket's (the ticket-number field takes the focus first).
  if (ui::Control* family = pos_.Find<ui::Control>("wwDBGridPat2"); family && family->Focused())
    pos_.wwDBEInvNum.FocusIfCan();
  try {
    if (pos_.fromwhereflag == "C") {
      // The number typed for the client being entered is the client's: it
      // is not replaced by a handed-out one, nor is a ticket numbered for a
      // client not stored yet.
      if (!pos_.wwDBECliNum.Text().empty() && NewClientBeingTyped(pos_)) {
        BackToNewClient(pos_);
        return;
      }
      // A new number only for the empty client field that waits for one.
      if (pos_.wwDBECliNum.Focused()) ClientNumber();
      return;
    }
    if (KeepsItsNumber()) return;
    if (pos_.NumInvHolder != 0 && !OfferAgain(pos_.NumInvHolder)) pos_.NumInvHolder = pos_.NumInvHolderT = 0;
    if (pos_.NumInvHolder != 0) {
      // The number in hand is offered again (a cancelled ticket does not
      // waste it), at most three more times.
      ShowInvoiceNumber(pos_.NumInvHolder);
      if (++pos_.NumInvHolderT >= 3) pos_.NumInvHolder = pos_.NumInvHolderT = 0;
    } else {
      const std::string letter = InvoiceLetter();
      if (letter == "6" || letter == "8") {
        if (FreeF6Number()) FocusDueDateAfterNumber();
        return;
      }
      F5Number();
    }
  } catch (const kdb::EAbort&) {
    // Refused at the lock question, or the error was shown: no number.
    for (kdb::TKDBTable* t : {sysINum_, sysNum_})
      if (t->Active() && t->State() != kdb::dsBrowse) t->Cancel();
    return;
  } catch (const std::exception& e) {
    for (kdb::TKDBTable* t : {sysINum_, sysNum_})
      if (t->Active() && t->State() != kdb::dsBrowse) t->Cancel();
    ui::ShowMessage(e.what());
    return;
  }
  FocusDueDateAfterNumber();
}

void TInvoiceNumbering::SBCreaNF6Click(ui::Component*) {
  // In the client field F6 is F5: a client number.
  if (pos_.wwDBECliNum.Color == ui::clYellow) {
    BtnCreaNClick(nullptr);
    return;
  }
  if (KeepsItsNumber()) return;
  if (FreeF6Number()) FocusDueDateAfterNumber();
}

bool TInvoiceNumbering::FreeF6Number() {
  int attempts = 0;
  if (!F6Number()) return false;
  while (NumberTaken(std::stoi(pos_.wwDBEInvNum.Text()))) {
    if (++attempts > 100) {
      ui::ShowMessage(app::InScreenLanguage("Revise el numero de factura en la informacion de la compania",
                                            "check Inv # on Company Inf. Menu"));
      return false;
    }
    if (!F6Number()) return false;
  }
  return true;
}

void TInvoiceNumbering::Button2Click(ui::Component*) {
  const std::string letter = InvoiceLetter();
  if (letter != "6" && letter != "8") {
    BtnCreaNClick(nullptr);
    return;
  }
  if (KeepsItsNumber()) return;
  if (FreeF6Number()) FocusDueDateAfterNumber();
}

void TInvoiceNumbering::wwDBEInvNumKeyPress(ui::Component*, char32_t& Key) {
  if (Key == '\r') {
    Key = 0;
    // A field painted by a button waiting for a number hands the number to
    // that button: aqua the reprint (F7), silver the advance payment (F11),
    // which opens the payment form on its deposit page.
    const ui::Color waiting = pos_.wwDBEInvNum.Color();
    if (waiting == ui::clAqua) pos_.Reimprime1.Click();
    else if (waiting == ui::clSilver) pos_.PagoAdelantado1.Click();
    else pos_.SelectNext();
  } else if (Key == '/') {
    Key = 0;
  }
}

}  // namespace counter
