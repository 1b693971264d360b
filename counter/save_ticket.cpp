#include "counter/save_ticket.h"

#include "app/field_checks.h"
#include "counter/ticket_panel.h"

#include <chrono>
#include <cstdio>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/operators.h"
#include "app/trim.h"
#include "app/print_failures.h"
#include "app/shared.h"
#include "app/shifts.h"
#include "app/shop_date.h"
#include "counter/counter_log.h"
#include "counter/counter_words.h"
#include "garments/lots.h"
#include "garments/tags.h"
#include "engine/dataset/kdb_query.h"
#include "payments/save_dialog.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/localizer.h"

namespace counter {

namespace {

kdb::TKDBVariant DateKey(double day) { return kdb::TKDBVariant::DateTime(day); }

// Every ticket is promised for a day and a time. One that came to the save
// without passing the due day (a pre-printed number typed before its
// client, a ticket saved from the client field) takes the shop's usual due
// time, the one the due day gives every ticket on its way in; a shop
// without one promises the due-time list's default item (its first, when
// the list has none marked). Never midnight, which is what a missing time
// reads as.
void PromiseUsualDueTime(app::TPosF& pos, kdb::TField& timeout) {
  if (!timeout.IsNull()) return;
  const kdb::TField& dueHour = pos.wwTblSys->FieldByName("DueHour");
  if (!dueHour.IsNull()) {
    timeout.SetAsDateTime(dueHour.AsDateTime());
    return;
  }
  const ui::Strings& items = pos.wwDBComboBox2.Items;
  if (items.Count() == 0) return;
  timeout.SetAsString(items[pos.indexoftime >= 0 && pos.indexoftime < items.Count() ? pos.indexoftime : 0]);
}

double DayNumber(ui::DateTime t) {
  const auto days = std::chrono::floor<std::chrono::days>(t);
  return double(days.time_since_epoch().count()) + 25569.0;
}

void CancelPending(kdb::TKDBTable& t) {
  if (t.Active() && t.State() != kdb::dsBrowse) t.Cancel();
}

// A client number as typed (the telephone with its area code is 64-bit),
// or 0.
std::int64_t ClientNumberOf(const std::string& text) {
  try {
    size_t used = 0;
    const long long v = std::stoll(text, &used);
    return used == text.size() ? v : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

int AsNumber(const std::string& text) {
  try {
    size_t used = 0;
    const int v = std::stoi(text, &used);
    return used == text.size() ? v : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// The automatic discount line a save writes.
bool IsAutoDiscount(const TicketLine& l) { return l.Dist == 99 && l.MenuNum == 11; }

}  // namespace

// A line the save adds (discount, prepayment discount).
struct TSaveTicket::NewLine {
  std::string Desc;
  Currency Chrg;
  int Dist = 0, MenuNum = 0, MenuOpt = 0;
  bool Prepayment = false;
  bool DescOnly = false;  // the lot line: a text, no charge, no pieces
};

// What the save knows of the ticket in hand.
struct TSaveTicket::Ticket {
  int Num = 0;
  bool Recalled = false;   // ChangeInv "A": saved before, saved again
  bool QuickRun = false;   // the quick-ticket button runs the save
  bool Quick = false;      // FastTicket2 set: date, due date and pieces from the quick form
  int Result = payments::kSaveOk;
  // The invoice row as it was before the save, to put back on failure.
  kdb::TDataSetState State = kdb::dsBrowse;
  std::vector<kdb::TKDBVariant> Values;
};

const std::vector<std::string>& TSaveTicket::SavedTables() {
  static const std::vector<std::string> tables = {"inv", "invl", "hist", "histl", "trans", "day", "countpc"};
  return tables;
}

TSaveTicket::TSaveTicket(app::TPosF& pos) : pos_(pos) {
  invl_ = OwnTable(pos, "saveInvl", "invl");
  invl_->SetIndexFieldNames("Num");
  hist_ = OwnTable(pos, "saveHist", "hist");
  histl_ = OwnTable(pos, "saveHistl", "histl");
  histl_->SetIndexName("NumK");
  day_ = OwnTable(pos, "saveDay", "day");
  countpc_ = pos.dmCountpc;
  routeCl_ = OwnTable(pos, "saveRouteCl", "RouteCl");
  routeCl_->SetIndexName("ClientK");
  tag_ = OwnTable(pos, "saveTag", "Tag");
  lotDef_ = OwnTable(pos, "saveLotDef", "LotDef");
  priceDTax_ = OwnTable(pos, "savePriceDTax", "PriceDTax");
  oper_ = OwnTable(pos, "saveOper", "Oper");
  pos.DebugLabel.Visible = false;
  LastClient = &pos.Add<ui::Label>("LastClient");
  LastClient->SetBounds(144, 696, 108, 20);
  auto save = [this](ui::Component* s) { e(s); };
  pos.Button2.OnClick = save;
  pos.Guarda1.OnClick = save;
  payments::RegisterSaveDialogs();
}

TSaveTicket::~TSaveTicket() = default;

void TSaveTicket::Install() {
  app::TPosFBinders().push_back([](app::TPosF& pos) -> std::unique_ptr<app::TPosFController> {
    return std::make_unique<TSaveTicket>(pos);
  });
}

void TSaveTicket::Marker(const char* m) { pos_.Label19.Caption = m; }

double TSaveTicket::Today() const { return app::TodayNumber(); }

int TSaveTicket::Workstation() const {
  if (!pos_.VariablesF) return 1;
  return app::WorkstationNumberOf(pos_.VariablesF->WSIDLab);
}

int TSaveTicket::ShiftNumber() { return app::WorkstationShift(pos_); }

std::vector<TicketLine> TSaveTicket::ReadLines(int num) {
  app::OpenIfClosed(*invl_);
  invl_->SetRange({kdb::TKDBVariant::Integer(num)}, {kdb::TKDBVariant::Integer(num)});
  std::vector<TicketLine> lines;
  for (invl_->First(); !invl_->Eof(); invl_->Next()) {
    TicketLine l;
    l.Numi = invl_->FieldByName("Numi").AsInteger();
    l.Chrg = invl_->FieldByName("Chrg").AsCurrency();
    l.ExtLUpch = invl_->FieldByName("ExtLUpch").AsCurrency();
    l.MenuNum = invl_->FieldByName("MenuNum").AsInteger();
    l.Dist = invl_->FieldByName("Dist").AsInteger();
    l.Totpc1 = invl_->FieldByName("Totpc1").AsInteger();
    l.Totpc2 = invl_->FieldByName("Totpc2").AsInteger();
    l.DifRate = invl_->FieldByName("DifRate").AsFloat();
    l.Taxable = invl_->FieldByName("Taxable").AsBoolean();
    lines.push_back(l);
  }
  invl_->CancelRange();
  return lines;
}

void TSaveTicket::DeleteAutoDiscount(int num) {
  app::OpenIfClosed(*invl_);
  invl_->SetRange({kdb::TKDBVariant::Integer(num)}, {kdb::TKDBVariant::Integer(num)});
  for (invl_->First(); !invl_->Eof();) {
    if (invl_->FieldByName("Dist").AsInteger() == 99 && invl_->FieldByName("MenuNum").AsInteger() == 11)
      invl_->Delete();
    else
      invl_->Next();
  }
  invl_->CancelRange();
}

void TSaveTicket::AppendLine(int num, const NewLine& line) {
  app::OpenIfClosed(*invl_);
  invl_->Append();
  invl_->FieldByName("Num").SetAsInteger(num);
  invl_->FieldByName("Desc").SetAsString(line.Desc);
  if (line.DescOnly) {
    invl_->Post();
    return;
  }
  invl_->FieldByName("Numi").SetAsInteger(1);
  invl_->FieldByName("Chrg").SetAsCurrency(line.Chrg);
  invl_->FieldByName("ExtLUpch").SetAsCurrency(line.Chrg);
  // One unit: the line's total is its charge (the discount lines'
  // included, or the receipt's subtotal would leave them out).
  invl_->FieldByName("Ext").SetAsCurrency(line.Chrg);
  invl_->FieldByName("Dist").SetAsInteger(line.Dist);
  invl_->FieldByName("MenuNum").SetAsInteger(line.MenuNum);
  if (line.Prepayment) {
    invl_->FieldByName("MenuOpt").SetAsInteger(line.MenuOpt);
    invl_->FieldByName("DifRate").SetAsFloat(1);
    invl_->FieldByName("Taxable").SetAsBoolean(false);
    invl_->FieldByName("UpchMenu").SetAsInteger(0);
  }
  invl_->FieldByName("Totpc1").SetAsInteger(0);
  invl_->FieldByName("Totpc2").SetAsInteger(0);
  invl_->Post();
}

void TSaveTicket::ShowChoiceRoute(const payments::SaveChoice& choice) {
  pos_.ROrder.clear();
  pos_.Croute.clear();
  if (!choice.Route) return;
  // The client's own stop, or none: the route table is never read where
  // another client left it.
  TakeClientStop(pos_, *routeCl_);
  kdb::TKDBTable& pat = *pos_.wwTBLPat;
  if (pat.Active() && !pat.IsEmpty()) pos_.CMsg2 = pat.FieldByName("Message2").AsString();
}

void TSaveTicket::CompleteInvoice(Ticket& t, const payments::SaveChoice&) {
  kdb::TKDBTable& inv = *pos_.wwTBLInv;
  kdb::TKDBTable& pat = *pos_.wwTBLPat;
  const bool hasClient = pat.Active() && !pat.IsEmpty();
  if (inv.State() == kdb::dsBrowse) inv.Edit();
  inv.FieldByName("Oper").SetAsString(pos_.OperatorHolder_);
  std::string route = pos_.RuteV;
  if (!pos_.RouteDef.empty()) route = pos_.RuteV = pos_.RouteDef;
  else if (hasClient) route = pat.FieldByName("Rute").AsString();
  if (pos_.HDepart != 0) route = std::to_string(pos_.HDepart);
  inv.FieldByName("Route").SetAsString(route);
  inv.FieldByName("Pat").SetAsLargeInt(ClientNumberOf(pos_.wwDBECliNum.Text()));
  if (hasClient) {
    inv.FieldByName("Pat2").SetAsInteger(pat.FieldByName("Num2").AsInteger());
    inv.FieldByName("WhoP").SetAsLargeInt(pos_.billto >= 2 ? pos_.billto : pat.FieldByName("Passports").AsLargeInt());
    inv.FieldByName("Post").SetAsBoolean(!pat.FieldByName("Statement").AsString().empty());
  }
  inv.FieldByName("Shift").SetAsInteger(ShiftNumber());
  const TicketSums sums = SumLines(ReadLines(t.Num));
  inv.FieldByName("Toti").SetAsInteger(sums.Pieces);
  inv.FieldByName("Toti2").SetAsInteger(sums.Pieces2);
  pos_.POV = std::to_string(sums.PressOnly);
  pos_.POVCNTR = "0";
  if (t.Quick) {
    app::Logged("quick ticket fields", [&] {
      inv.FieldByName("Timeout").SetAsString(pos_.FastTicketTime);
      inv.FieldByName("Conv").SetAsString("FAST");
      inv.FieldByName("Date").SetAsDateTime(Today());
      inv.FieldByName("TimeIn").SetAsDateTime(app::NowTimeOfDay());
      inv.FieldByName("Toti").SetAsInteger(AsNumber(pos_.FastTicket2));
      inv.FieldByName("Ddate").SetAsString(pos_.FastTicketDate);
      if (!inv.FieldByName("Ddate").IsNull())
        pos_.wwDbdatet.DateTime = ui::DateTime(std::chrono::days(
            std::int64_t(inv.FieldByName("Ddate").AsDateTime() - 25569.0)));
    });
  }
  inv.FieldByName("Wsid").SetAsInteger(Workstation());
  Marker("c");
  inv.FieldByName("Ddate").SetAsDateTime(DayNumber(pos_.wwDbdatet.DateTime()));
  PromiseUsualDueTime(pos_, inv.FieldByName("Timeout"));
}

void TSaveTicket::WriteJournalRow(int num) {
  kdb::TKDBTable& trans = *pos_.TblTrans;
  app::OpenIfClosed(trans);
  CancelPending(trans);
  trans.Append();
  trans.FieldByName("InvNum").SetAsInteger(num);
  trans.FieldByName("Pat").SetAsLargeInt(ClientNumberOf(pos_.wwDBECliNum.Text()));
  trans.FieldByName("Date").SetAsDateTime(Today());
  trans.FieldByName("Oper").SetAsString(pos_.OperatorHolder_);
  trans.FieldByName("Time").SetAsDateTime(app::NowTimeOfDay());
  trans.FieldByName("Type").SetAsString("C");
  trans.FieldByName("Route").SetAsString(pos_.wwTBLInv->FieldByName("Route").AsString());
  trans.FieldByName("Shift").SetAsInteger(ShiftNumber());
  trans.FieldByName("Wsid").SetAsInteger(Workstation());
  trans.Post();
}

void TSaveTicket::UpdateDayRows(const Ticket& t, const std::vector<TicketLine>& lines) {
  kdb::TKDBTable& inv = *pos_.wwTBLInv;
  app::OpenIfClosed(*day_);
  day_->Refresh();
  // Puts the day row of `date` in edit state, made when it is the first
  // ticket of that day on any workstation. The record lock is waited for
  // with the engine's lock waits; when they run out the engine's lock error
  // ends the save and the transaction is rolled back.
  auto editDay = [&](double date) {
    if (day_->Locate("Date", {DateKey(date)}, 0)) {
      day_->Edit();
    } else {
      day_->Append();
      day_->FieldByName("Date").SetAsDateTime(date);
    }
  };
  auto add = [&](const char* field, Currency v) {
    kdb::TField& f = day_->FieldByName(field);
    f.SetAsCurrency(f.AsCurrency() + v);
  };
  auto addInt = [&](const char* field, int v) {
    kdb::TField& f = day_->FieldByName(field);
    f.SetAsInteger(f.AsInteger() + v);
  };

  // The ticket's old version, as the last save left it in the history,
  // is what a changed ticket takes back out of its day.
  bool hadOld = false;
  double oldDate = 0;
  Currency oldTotal;
  int oldPieces = 0;
  bool oldQuick = false;
  LineAdjustments oldAdj;
  if (t.Recalled) {
    app::OpenIfClosed(*hist_);
    hist_->Refresh();
    if (hist_->Locate("Num", {kdb::TKDBVariant::Integer(t.Num)}, 0)) {
      hadOld = true;
      oldDate = std::floor(hist_->FieldByName("Date").AsDateTime());
      oldTotal = hist_->FieldByName("Total").AsCurrency();
      oldPieces = hist_->FieldByName("Toti").AsInteger();
      oldQuick = hist_->FieldByName("Conv").AsString() == "FAST";
      std::vector<TicketLine> old;
      app::OpenIfClosed(*histl_);
      histl_->SetRange({kdb::TKDBVariant::Integer(t.Num)}, {kdb::TKDBVariant::Integer(t.Num)});
      for (histl_->First(); !histl_->Eof(); histl_->Next()) {
        TicketLine l;
        l.Numi = histl_->FieldByName("Numi").AsInteger();
        l.Chrg = histl_->FieldByName("Chrg").AsCurrency();
        l.ExtLUpch = histl_->FieldByName("ExtLUpch").AsCurrency();
        l.MenuNum = histl_->FieldByName("MenuNum").AsInteger();
        old.push_back(l);
      }
      histl_->CancelRange();
      oldAdj = AdjustmentsOf(old);
    }
  }

  const double day = t.Recalled && hadOld ? oldDate : Today();
  Marker("cc");
  pos_.DebugLabel.Caption = "aaa";
  editDay(day);
  add("TotSale", inv.FieldByName("Total").AsCurrency());
  if (!t.QuickRun) {
    addInt("ItemQty", inv.FieldByName("Toti").AsInteger());
    addInt("Cliin", 1);
    addInt("Wsid1", 1);
  }
  Marker("ee");
  pos_.DebugLabel.Caption = "ccc";
  const LineAdjustments adj = AdjustmentsOf(lines);
  add("CupDisc", adj.CupDisc);
  add("LineUpch", adj.LineUpch);
  add("LineDownc", adj.LineDownc);
  pos_.DebugLabel.Caption = "En day D antes d A";
  Marker("ff");
  if (hadOld) {
    add("TotSale", -oldTotal);
    if (!oldQuick) {
      addInt("ItemQty", -oldPieces);
      addInt("Cliin", -1);
      addInt("Wsid1", -1);
    }
    add("LineUpch", -oldAdj.LineUpch);
    add("LineDownc", -oldAdj.LineDownc);
    add("CupDisc", -oldAdj.CupDisc);
  }
  Marker("gg");
  day_->Post();
  if (t.Recalled) {
    editDay(Today());
    addInt("ChgInv", 1);
    day_->Post();
  }
  Marker("hh");
}

void TSaveTicket::CopyToHistory(int num) {
  kdb::TKDBTable& inv = *pos_.wwTBLInv;
  auto run = [&](const std::vector<std::string>& sql) {
    kdb::TKDBQuery& q = *pos_.wwKDBQuery2;
    q.Close();
    q.SetSQL(sql);
    q.ParamByName("INVnum").SetAsInteger(num);
    q.ExecSQL();
    q.Close();
  };
  // The old copy of the lines goes first; a failure here fails the save
  // (and rolls it back) rather than letting the copy below collide with it.
  run({"delete from histL", "where Num = :INVnum"});
  run({"insert Into histL ", "select * from InvL", "where Num = :INVnum"});
  Marker("II");
  pos_.DebugLabel.Caption = "des d day Q";
  app::OpenIfClosed(*hist_);
  CancelPending(*hist_);
  hist_->Refresh();
  if (hist_->Locate("Num", {kdb::TKDBVariant::Integer(num)}, 0)) hist_->Edit();
  else hist_->Append();
  // A refund is closed (DateP) only once this save's payment form paid it
  // out (ResetForNextTicket); a mark left by an earlier ticket's payment
  // must not close this one.
  for (int i = 0; i < inv.FieldCount() && i < hist_->FieldCount(); ++i) hist_->Fields()[i]->Assign(*inv.Fields()[i]);
  hist_->Post();
  Marker("jj");
}

void TSaveTicket::UpdatePromisedPieces(int num, double ddate, const std::vector<TicketLine>& lines) {
  kdb::TKDBTable& cp = *countpc_;
  app::OpenIfClosed(cp);
  CancelPending(cp);
  cp.Refresh();
  const double today = Today();
  auto addTo = [&](double date, const std::vector<int>& cols, int sign) {
    // A due date in the past is left alone.
    if (date < today || date == 0) return;
    bool any = false;
    for (int c = 1; c <= 10; ++c) any = any || cols[size_t(c)] != 0;
    if (!any) return;
    if (cp.Locate("DDate", {DateKey(date)}, 0)) {
      cp.Edit();
    } else {
      cp.Append();
      cp.FieldByName("DDate").SetAsDateTime(date);
      for (int c = 1; c <= 10; ++c) cp.FieldByName("Pices" + std::to_string(c)).SetAsInteger(0);
    }
    for (int c = 1; c <= 10; ++c) {
      kdb::TField& f = cp.FieldByName("Pices" + std::to_string(c));
      f.SetAsInteger(f.AsInteger() + sign * cols[size_t(c)]);
    }
    cp.Post();
  };
  // A ticket saved before counted its pieces on its old due date: they are
  // moved, not added a second time.
  app::OpenIfClosed(*hist_);
  if (hist_->Locate("Num", {kdb::TKDBVariant::Integer(num)}, 0)) {
    const double oldDue = std::floor(hist_->FieldByName("Ddate").AsDateTime());
    std::vector<TicketLine> old;
    app::OpenIfClosed(*histl_);
    histl_->SetRange({kdb::TKDBVariant::Integer(num)}, {kdb::TKDBVariant::Integer(num)});
    for (histl_->First(); !histl_->Eof(); histl_->Next()) {
      TicketLine l;
      l.Numi = histl_->FieldByName("Numi").AsInteger();
      l.MenuNum = histl_->FieldByName("MenuNum").AsInteger();
      l.Dist = histl_->FieldByName("Dist").AsInteger();
      l.Totpc1 = histl_->FieldByName("Totpc1").AsInteger();
      l.DifRate = histl_->FieldByName("DifRate").AsFloat();
      old.push_back(l);
    }
    histl_->CancelRange();
    addTo(oldDue, PromisedPiecesOf(old), -1);
  }
  addTo(ddate, PromisedPiecesOf(lines), +1);
  pos_.DebugLabel.Caption = "goodby recalc";
}

bool TSaveTicket::Prepayment(Ticket& t) {
  kdb::TKDBTable& inv = *pos_.wwTBLInv;
  kdb::TKDBTable& sys = *pos_.wwTblSys;
  app::FormContext context;
  context.pos = &pos_;
  // The payment forms work on the ticket InvVar1 names: the one just saved,
  // never the one last typed in the number field (a ticket recalled by
  // "Cambia Fac" or numbered by its button was never typed there).
  pos_.InvVar1 = std::to_string(t.Num);
  if (sys.FieldByName("CashDrKeybOpen").AsString() == "P" && pos_.PrepaidQty >= 1001) {
    app::ShowForm("TChooseF", "Facturas", context);
  } else {
    pos_.fromwhereflag = "SBPagoAd";
    pos_.borraXtotN.clear();
    app::ShowForm("Tcobro1F", "Cobro", context);
  }
  // The deposit is the one the payment form posted, in one transaction
  // with its journal row and the history's copy; cancelled, it is the one
  // the ticket had. It is read back, never written from PrepaidAmnt: that
  // holds whatever the last posting left (another ticket's deposit when
  // this form paid nothing), and a deposit without its journal row is money
  // no one took.
  inv.Refresh();
  if (!inv.Locate("Num", {kdb::TKDBVariant::Integer(t.Num)}, 0)) {
    // Paid in full or voided in the form: the ticket left the open ones
    // there, with its journal row.
    pos_.PrepaidAmnt = 0;
    return false;
  }
  pos_.PrepaidAmnt = inv.FieldByName("Deposit").AsCurrency().ToDouble();
  pos_.LastBalanceP = inv.FieldByName("Deposit").AsString();
  // The history's copy follows the ticket (the posting keeps it so; a
  // copy an older version left behind is mended here).
  app::OpenIfClosed(*hist_);
  hist_->Refresh();
  if (hist_->Locate("Num", {kdb::TKDBVariant::Integer(t.Num)}, 0) &&
      hist_->FieldByName("Deposit").AsCurrency() == inv.FieldByName("Deposit").AsCurrency())
    return true;
  kdb::TKDBDatabase& db = *inv.Database();
  db.StartTransaction({"hist"});
  try {
    if (hist_->Locate("Num", {kdb::TKDBVariant::Integer(t.Num)}, 0)) hist_->Edit();
    else hist_->Append();
    for (int i = 0; i < inv.FieldCount() && i < hist_->FieldCount(); ++i)
      hist_->Fields()[i]->Assign(*inv.Fields()[i]);
    hist_->Post();
    db.Commit();
  } catch (...) {
    CancelPending(*hist_);
    db.Rollback();
    throw;
  }
  return true;
}

void TSaveTicket::ResetForNextTicket(bool paymentShown) {
  kdb::TKDBTable& inv = *pos_.wwTBLInv;
  pos_.ChangeInv.clear();
  pos_.DebugLabel.Caption = "xcxcvvx";
  Marker("kk");
  // A refund paid out in the payment form lives on only in the history.
  if (paymentShown && inv.FieldByName("Total").AsCurrency() < Currency() && pos_.borraXtotN == "F") {
    const int num = inv.FieldByName("Num").AsInteger();
    kdb::TKDBDatabase& db = *inv.Database();
    db.StartTransaction({"inv", "invl", "hist"});
    try {
      app::OpenIfClosed(*hist_);
      hist_->Refresh();
      if (hist_->Locate("Num", {kdb::TKDBVariant::Integer(num)}, 0)) {
        hist_->Edit();
        hist_->FieldByName("DateP").SetAsDateTime(Today());
        hist_->Post();
      }
      app::OpenIfClosed(*invl_);
      invl_->SetRange({kdb::TKDBVariant::Integer(num)}, {kdb::TKDBVariant::Integer(num)});
      while (!invl_->IsEmpty()) {
        invl_->First();
        invl_->Delete();
      }
      invl_->CancelRange();
      inv.Delete();
      db.Commit();
    } catch (...) {
      CancelPending(*hist_);
      db.Rollback();
      throw;
    }
  }
  pos_.wwDBECliNum.Text = "";
  pos_.DebugLabel.Caption = "xcxcx";
  CancelPending(inv);
  inv.Append();
  pos_.NumInvHolder = 0;
  pos_.NumInvHolderT = 0;
  Marker("ll");
  pos_.wwDBEOperator.Enabled = true;
  pos_.wwDBEOperator.SetFocus();
}

bool TSaveTicket::OperatorForSave() {
  if (!app::Trim(pos_.OperatorHolder_).empty()) return true;
  // Signed out while the ticket was in hand ("Pide Codigo Oper" from the
  // lines, where the operator field is shut): the ticket is not saved under
  // nobody, nor dropped. The operator who saves it signs in here, with the
  // same check as at the operator field.
  std::string code;
  bool signedIn = false;
  if (ui::InputQuery(app::InScreenLanguage("Operador", "Operator"),
                     app::InScreenLanguage("Nadie ha entrado. Codigo del operador que guarda la factura:",
                                           "Nobody is signed in. Code of the operator saving the ticket:"),
                     code)) {
    code = app::UpperText(app::Trim(code));
    if (!code.empty()) {
      std::optional<int> rank;
      try {
        app::OpenIfClosed(*oper_);
        oper_->Refresh();
        kdb::TKDBTable& sys = *pos_.wwTblSys;
        const bool noPassword = !sys.Eof() && app::Trim(sys.FieldByName("PasswordOptions").AsString()) == "N";
        if (noPassword) {
          if (oper_->Locate("Code", kdb::TKDBVariant::String(code), 0)) rank = oper_->FieldByName("Number").AsInteger();
        } else {
          // The dialog names the operator from the operator field.
          pos_.wwDBEOperator.Text = code;
          auto dlg = ui::CreateForm<app::TOperPasswf>();
          dlg->SetHost(&pos_);
          dlg->ModalResult = ui::mrNone;
          const int result = dlg->ShowModal();
          const std::string typed = dlg->MaskEdit1.Text();
          dlg.reset();
          if (result == ui::mrOk) rank = app::CheckOperator(*oper_, code, typed);
        }
      } catch (const std::exception& e) {
        LogCounterError(std::string("operator at the save: ") + e.what());
      }
      if (rank) {
        pos_.OperatorHolder_ = code;
        pos_.OperRank = *rank;
        if (pos_.VariablesF) pos_.VariablesF->OperRankLab = std::to_string(*rank);
        pos_.Label8.Caption = std::to_string(*rank);
        pos_.Operadores1.Enabled = *rank >= 5;
        pos_.wwDBEOperator.Text = code;
        signedIn = true;
      } else {
        pos_.OperRank = 0;
        pos_.wwDBEOperator.Text = std::string();
      }
    }
  }
  if (!signedIn)
    ui::ShowMessage(app::InScreenLanguage(
        "La factura no se guardo: no hay operador. Guarde otra vez y entre su codigo y su contrasena.",
        "The ticket was not saved: nobody is signed in. Save again and enter your code and password."));
  return signedIn;
}

void TSaveTicket::BackToTicket() {
  // Back to the lines when the ticket has them open; a ticket saved
  // straight from its number (a client's "99") has never opened its lines:
  // it goes on where it stands, at its due day, its number or the operator.
  for (ui::Control* c : std::initializer_list<ui::Control*>{&pos_.wwDBGrid1, &pos_.wwDbdatet, &pos_.wwDBEInvNum,
                                                            &pos_.wwDBEOperator})
    if (c->CanFocus()) {
      c->SetFocus();
      return;
    }
}

TaxSettings TSaveTicket::TaxSettingsOf() {
  kdb::TKDBTable& sys = *pos_.wwTblSys;
  TaxSettings ts;
  ts.Tax1 = sys.FieldByName("Tax1").AsFloat();
  ts.Tax2 = sys.FieldByName("Tax2").AsFloat();
  ts.Flags = sys.FieldByName("Inv_Text9").AsString();
  ts.FirstTaxOnPieces = sys.FieldByName("Add2").AsString().find(",,") != std::string::npos;
  if (app::FlagOn(ts.Flags, 35)) {
    // The shop's tax categories; a folder without them taxes no category.
    app::Logged("tax categories", [&] {
      kdb::TKDBTable& cats = *priceDTax_;
      app::OpenIfClosed(cats);
      cats.Refresh();
      for (cats.First(); !cats.Eof(); cats.Next())
        ts.Categories[cats.FieldByName("Num").AsInteger()] = {cats.FieldByName("Tax1").AsBoolean(),
                                                             cats.FieldByName("Tax2").AsBoolean()};
    });
  }
  return ts;
}

void TSaveTicket::e(ui::Component*) {
  kdb::TKDBTable& inv = *pos_.wwTBLInv;
  kdb::TKDBTable& sys = *pos_.wwTblSys;
  kdb::TKDBTable& pat = *pos_.wwTBLPat;
  // One save at a time: a second F10, Enter or click that arrives while the
  // save dialog is open or the save is writing and printing (the key was
  // pressed twice, the button clicked twice) belongs to the same save.
  if (saving_ || !inv.Active()) return;
  // A ticket without a number is the blank one waiting at the operator
  // field (a key that arrives right after a save): nothing to save.
  if (inv.FieldByName("Num").IsNull() || inv.FieldByName("Num").AsInteger() <= 0) return;
  // Only the ticket in hand is saved: a new one, a quick one, or one
  // recalled to be changed. A stored ticket the window merely shows (it
  // moved there) is not saved again: its amounts, pieces and client would
  // be counted in the day row a second time.
  if (inv.State() == kdb::dsBrowse && pos_.ChangeInv != "A" && pos_.MRFastTicket.empty() && pos_.FastTicket2.empty()) {
    ui::ShowMessage(app::InScreenLanguage(
        "La factura " + inv.FieldByName("Num").AsString() + " ya esta guardada y no se esta cambiando; no se guarda otra vez.",
        "Ticket " + inv.FieldByName("Num").AsString() + " is already saved and is not being changed; it is not saved again."));
    return;
  }
  saving_ = true;
  struct Running {
    bool& flag;
    ~Running() { flag = false; }
  } running{saving_};
  app::OpenIfClosed(sys);
  sys.First();
  if (!OperatorForSave()) {
    BackToTicket();
    return;
  }
  // The rates are stored as fractions (0.07 is 7 %). One above 1 is no
  // rate a shop charges (a 7 typed for 7 % once charged 700 %): nothing is
  // written, and the operator is told where it is mended.
  for (const char* field : {"Tax1", "Tax2"}) {
    const double rate = sys.Eof() ? 0 : sys.FieldByName(field).AsFloat();
    if (rate >= 0 && rate <= 1) continue;
    const std::string shown = app::TaxRateText(rate);
    ui::ShowMessage(app::InScreenLanguage(
        std::string(field == std::string("Tax1") ? "Impuesto1" : "Impuesto2") + " es " + shown +
            " %, que no es un porcentaje de 0 a 100: la factura no se guardo. Corrijalo en la informacion de la "
            "compania.",
        std::string(field == std::string("Tax1") ? "Impuesto1" : "Impuesto2") + " is " + shown +
            " %, which is no percentage from 0 to 100: the ticket was not saved. Mend it in the company "
            "information."));
    return;
  }
  Ticket t;
  t.Num = inv.FieldByName("Num").AsInteger();
  t.Recalled = pos_.ChangeInv == "A";
  t.QuickRun = !pos_.MRFastTicket.empty();
  t.Quick = !pos_.FastTicket2.empty();

  // The line being typed is part of the ticket.
  try {
    // What was typed in the current cell belongs to that line.
    if (pos_.wwDBGrid1.EditorModified()) pos_.wwDBGrid1.PostEditor();
    kdb::TKDBTable& typed = *pos_.wwTblInvL;
    // The grid keeps a new, empty row open after the pads' last item: that
    // one is no line of the ticket.
    const bool blank = typed.Active() && typed.State() == kdb::dsInsert &&
                       typed.FieldByName("Desc").AsString().empty() && typed.FieldByName("Chrg").IsNull();
    if (blank) typed.Cancel();
    else if (typed.Active() && typed.State() != kdb::dsBrowse) typed.Post();
  } catch (const std::exception& e) {
    // A line the grid refuses stops the save here, before anything is
    // asked: saved without it, the ticket would not be the one the client
    // was told. It stays in the grid to be mended or deleted.
    std::string why = e.what();
    while (!why.empty() && (why.back() == '.' || why.back() == ' ')) why.pop_back();
    ui::ShowMessage(app::InScreenLanguage(
        "La factura no se guardo: " + why + ". Corrija o borre la linea en curso y guarde otra vez.",
        "The ticket was not saved: " + why + ". Mend or delete the line being typed and save again."));
    BackToTicket();
    return;
  }

  // The piece limit counts the lines as they are now, not as the grid's
  // footer last summed them.
  std::vector<TicketLine> lines = ReadLines(t.Num);
  const TicketSums sums = SumLines(lines);
  const int limit = sys.FieldByName("NumTitleLett").AsInteger();
  if (limit >= 1 && sums.Pieces > limit) {
    ui::ShowMessage(TooManyPiecesText(limit));
    return;
  }
  const bool hasClient = pat.Active() && !pat.IsEmpty();
  if (hasClient) pos_.LastClientPhone = pat.FieldByName("Telephone").AsString();
  try {
    // The first category, when the shop has made its menu: a new shop's
    // blank first button has nothing to load and nothing to say.
    app::OpenIfClosed(*pos_.TblpriceT);
    if (pos_.TMButtons[0] &&
        pos_.TblpriceT->Locate("Num", kdb::TKDBVariant::Integer(pos_.TMButtons[0]->Tag()), 0))
      pos_.TMButtons[0]->Click();
  } catch (const std::exception& e) {
    LogCounterError(std::string("first category before the save: ") + e.what());
  }
  pos_.NumCLHolder = pos_.wwDBECliNum.Text();

  // The automatic discount: asked now, written with the rest of the save.
  // It is taken once per ticket, on the ticket without it: a ticket saved
  // again has its discount worked out afresh in place of the first one,
  // never a second discount on the already discounted sum.
  std::vector<NewLine> added;
  Currency undiscounted = sums.Charge;
  bool rediscount = false;
  for (const TicketLine& l : lines)
    if (IsAutoDiscount(l)) undiscounted -= l.Chrg * l.Numi, rediscount = true;
  if (!t.Quick && hasClient) {
    double d = 0;
    try {
      const std::string maxDisc = pos_.VariablesF ? pos_.VariablesF->LabelMaxDisc : std::string();
      const std::string minDisc = pos_.VariablesF ? pos_.VariablesF->LabelMinDisc : std::string();
      d = pat.FieldByName("DiscountPerc").AsFloat();
      const double start = pat.FieldByName("DateStart").IsNull() ? 0 : pat.FieldByName("DateStart").AsDateTime();
      d = ClientDiscountPercent(d, pat.FieldByName("CreditStatus").AsString(), start, start, Today(),
                                maxDisc.empty() ? "0" : maxDisc, minDisc);
    } catch (const std::exception& e) {
      // No discount is taken rather than a wrong one.
      d = 0;
      ui::ShowMessage(std::string("No se pudo calcular el descuento del cliente: ") + e.what());
    }
    // A discount is 0 to 100 %: a stored 250 % would turn a 20.00 ticket
    // into a 50.00 credit. It is said and not taken.
    if (d < 0 || d > 100) {
      ui::ShowMessage(app::InScreenLanguage(
          "El descuento del cliente (" + app::TaxRateText(d / 100) + " %) no es un porcentaje de 0 a 100; no se aplica. "
          "Corrijalo en la informacion del cliente.",
          "The client's discount (" + app::TaxRateText(d / 100) + " %) is not a percentage from 0 to 100; it is not "
          "taken. Mend it in the client's information."));
      d = 0;
    }
    if (d > 1 && rediscount) {
      added.push_back({"Discount", AutoDiscountCharge(d, undiscounted), 99, 11, 0, false});
    } else if (d > 1) {
      rediscount = false;
      payments::TDiscDlgF dlg;
      dlg.DescAutoLab.Visible = true;
      dlg.PrepagoLab.Visible = false;
      if (dlg.ShowModal() == ui::mrOk)
        added.push_back({"Discount", AutoDiscountCharge(d, undiscounted), 99, 11, 0, false});
    } else {
      rediscount = false;
    }
  } else {
    rediscount = false;
  }

  // Typed tags: taken now, written with the rest of the save.
  std::vector<garments::TagRow> typedTags;
  if (sys.FieldByName("TagSubrutine").AsString() == "T") {
    pos_.LabLotinfoS.Caption = "";
    pos_.Label20.Caption = "";
    garments::TEnterTgF tagForm(pos_);
    tagForm.ShowModal();
    typedTags = tagForm.TagRows;
    if (!pos_.Label20.Caption().empty()) {
      pos_.LastLotText = pos_.Label20.Caption();
      NewLine tagLine;
      tagLine.Desc = pos_.LabLotinfoS.Caption().empty() ? pos_.Label20.Caption() : pos_.LabLotinfoS.Caption();
      tagLine.DescOnly = true;
      added.push_back(tagLine);
    }
  }

  // Lots: the lot form proposes the positions; its tags, the lot line and
  // the lot counters are written with the rest of the save.
  std::unique_ptr<garments::TEnterLotF> lotForm;
  const bool lots = sys.FieldByName("TagSubrutine").AsString() == "L";
  const int receiptPort = sys.FieldByName("PrtPortRecipt").AsInteger();
  if (lots) {
    int pieces = sums.Pieces;
    if (inv.State() != kdb::dsBrowse) {
      inv.FieldByName("Toti").SetAsInteger(sums.Pieces);
      inv.FieldByName("Toti2").SetAsInteger(sums.Pieces2);
      if (t.Quick)
        app::Logged("quick ticket pieces",
                    [&] { inv.FieldByName("Toti").SetAsInteger(pieces = AsNumber(pos_.FastTicket2)); });
    }
    pos_.POV = std::to_string(sums.PressOnly);
    pos_.POVCNTR = "0";
    if (receiptPort == 1 || receiptPort == 2) {
      app::Logged("lot counter", [&] {
        app::OpenIfClosed(*pos_.TblLotNum);
        pos_.TblLotNum->First();
      });
    } else if (pieces > 100) {
      ui::ShowMessage("ERROR Lot >100");
      return;
    }
    pos_.LastLotText.clear();
    pos_.Label20.Caption = "";
    // A range left from an earlier ticket must not name this one's lot.
    pos_.LabLotinfoS.Caption = "";
    lotForm = std::make_unique<garments::TEnterLotF>(pos_);
    lotForm->ShowModal();
    pos_.LastLotText = pos_.Label20.Caption();
    NewLine lotLine;
    lotLine.Desc = pos_.LabLotinfoS.Caption().empty() ? pos_.Label20.Caption() : pos_.LabLotinfoS.Caption();
    lotLine.DescOnly = true;
    added.push_back(lotLine);
  }

  Marker("a");
  // The rounding mode of the processor is left as it is: money is rounded
  // by the one rounding rule, never by a changed mode.
  payments::SaveChoice choice;
  choice.Result = payments::kSaveOk;
  if (!t.QuickRun) {
    payments::TSaveInvF dlg(&pos_);
    dlg.LabTotal.Caption = "";
    const TaxSettings ts = TaxSettingsOf();
    if (app::FlagOn(ts.Flags, 35)) {
      // The lines as they will be saved: those in hand and those the save adds.
      std::vector<TicketLine> preview = lines;
      if (rediscount) std::erase_if(preview, IsAutoDiscount);
      for (const NewLine& l : added)
        if (!l.DescOnly) preview.push_back({1, l.Chrg, l.Chrg, l.MenuNum, l.Dist, 0, 0, 1, false});
      char text[32];
      std::snprintf(text, sizeof text, "$%.2f", CategoryTotalPreview(preview, ts).ToDouble());
      dlg.LabTotal.Caption = text;
    }
    // The dialog starts on the panel's route choice; without "Ruta" the
    // choice is not offered.
    dlg.RGRoute.ItemIndex = pos_.CBRoute.Checked() ? 0 : 1;
    dlg.RGRoute.Visible = pos_.CBRoute.Checked();
    const kdb::TDataSetState before = inv.State();
    const int r = dlg.ShowModal();
    choice = dlg.ChoiceOf(r);
    // The dialog answers for the ticket it was opened on: when that ticket
    // is no longer the one in hand (cancelled, replaced, saved meanwhile),
    // the answer saves nothing.
    const bool same = inv.Active() && inv.State() == before && !inv.FieldByName("Num").IsNull() &&
                      inv.FieldByName("Num").AsInteger() == t.Num;
    if (!same && r != payments::kSaveNo) {
      ui::ShowMessage(ui::App().localizer().English()
                          ? "The ticket changed while the save dialog was open; it was not saved."
                          : "La factura cambio mientras se preguntaba; no se guardo.");
      return;
    }
  }
  t.Result = choice.Result;
  if (t.Result != payments::kSaveOk && t.Result != payments::kSaveWithoutTags &&
      t.Result != payments::kSavePrepaid) {
    BackToTicket();
    return;
  }
  ShowChoiceRoute(choice);
  if (pos_.SavePrinting.PrepareReceipt) app::Logged("receipt lines", [&] { pos_.SavePrinting.PrepareReceipt(); });
  pos_.FooterCalcFlag = "1";
  LastClient->Caption = pos_.wwDBECliNum.Text();

  // The ticket in hand as it is, to put back when the save fails.
  t.State = inv.State();
  for (int i = 0; i < inv.FieldCount(); ++i) t.Values.push_back(inv.Fields()[i]->Value());

  kdb::TKDBDatabase& db = *inv.Database();
  Marker("b");
  try {
    std::vector<std::string> tables = SavedTables();
    if (lots) tables.insert(tables.end(), {"Tag", "LotDef", "LotNum"});
    if (!typedTags.empty()) tables.push_back("Tag");
    db.StartTransaction(tables);
  } catch (const std::exception& ex) {
    ui::ShowMessage(std::string("La factura no se guardo: ") + ex.what());
    return;
  }
  try {
    if (rediscount) DeleteAutoDiscount(t.Num);
    for (const NewLine& l : added) AppendLine(t.Num, l);
    if (lotForm) garments::WriteLot(*tag_, *lotDef_, lotForm->TagRows, lotForm->LotDefAdvance, Today());
    if (!typedTags.empty()) garments::WriteLot(*tag_, *lotDef_, typedTags, std::nullopt, Today());
    CompleteInvoice(t, choice);
    if (t.Recalled) {
      Marker("t1");
      if (pos_.FastTicket3.empty()) {
        kdb::TField& color = inv.FieldByName("Color");
        color.SetAsInteger(color.AsInteger() + 1);
        WriteJournalRow(t.Num);
        Marker("t2");
        Marker("t3");
      }
      Marker("d");
    } else if (!t.QuickRun) {
      inv.FieldByName("Date").SetAsDateTime(Today());
      inv.FieldByName("TimeIn").SetAsDateTime(app::NowTimeOfDay());
    }
    Marker("e");
    const int prepPercent = sys.FieldByName("FlSearchHist").AsInteger();
    if (t.Result == payments::kSavePrepaid && inv.FieldByName("Deposit").AsCurrency() == Currency() &&
        prepPercent != 0) {
      // Taken on the total this save gives the ticket, not on the total a
      // first save has not written yet.
      const Currency total = SumLines(ReadLines(t.Num)).Charge;
      NewLine prep{"Prep Discount", PrepaymentDiscountCharge(prepPercent, total), 77, 11, 35, true};
      AppendLine(t.Num, prep);
    }
    lines = ReadLines(t.Num);
    inv.FieldByName("Total").SetAsCurrency(SumLines(lines).Charge);
    Marker("f");
    const TaxSettings ts = TaxSettingsOf();
    InvoiceTaxes previous{inv.FieldByName("Tax1").AsCurrency(), inv.FieldByName("Tax2").AsCurrency(),
                          inv.FieldByName("TailoDollar").AsCurrency()};
    const InvoiceTaxes taxes = TaxesAtSave(lines, ts, choice.NoTax, previous);
    inv.FieldByName("Tax1").SetAsCurrency(taxes.Tax1);
    inv.FieldByName("Tax2").SetAsCurrency(taxes.Tax2);
    inv.FieldByName("TailoDollar").SetAsCurrency(taxes.TailoDollar);
    pos_.POCntr = PressOnlyCounter(lines);
    inv.Post();
    Marker("g");
    pos_.lastinv = std::to_string(t.Num);
    pos_.LastTotal = inv.FieldByName("Total").AsString();
    pos_.LastBalanceP = inv.FieldByName("Deposit").AsString();
    // The message that tells the client when to come reads the shop's day.
    pos_.LastDdate =
        inv.FieldByName("Ddate").IsNull() ? std::string() : app::ShopDateText(inv.FieldByName("Ddate").AsDateTime());
    pos_.Lastpcs = inv.FieldByName("Toti").AsInteger();
    if (lots && (receiptPort == 1 || receiptPort == 2) && pos_.lotpost == "P") {
      kdb::TKDBTable& lotNum = *pos_.TblLotNum;
      app::OpenIfClosed(lotNum);
      lotNum.Refresh();
      lotNum.First();
      if (lotNum.Eof()) lotNum.Append();
      else lotNum.Edit();
      lotNum.FieldByName("Num1").SetAsInteger(pos_.LotNumNum1H);
      lotNum.FieldByName("From1").SetAsInteger(pos_.LotNumFrom1H + 1);
      lotNum.Post();
    }

    UpdateDayRows(t, lines);
    UpdatePromisedPieces(t.Num, std::floor(inv.FieldByName("Ddate").AsDateTime()), lines);
    CopyToHistory(t.Num);
    db.Commit();
    Marker("h");
  } catch (const std::exception& ex) {
    for (kdb::TKDBTable* tb : {invl_, hist_, day_, countpc_, pos_.TblTrans, tag_, lotDef_, pos_.TblLotNum, &inv})
      app::Logged("failed save, pending row", [&] { CancelPending(*tb); });
    app::Logged("failed save, rollback", [&] { db.Rollback(); });
    // The ticket in hand comes back as it was before the save.
    app::Logged("failed save, ticket in hand", [&] {
      inv.Refresh();
      if (t.State == kdb::dsInsert) inv.Append();
      else if (inv.Locate("Num", {kdb::TKDBVariant::Integer(t.Num)}, 0) && t.State == kdb::dsEdit) inv.Edit();
      if (inv.State() != kdb::dsBrowse)
        for (int i = 0; i < inv.FieldCount() && i < int(t.Values.size()); ++i) inv.Fields()[i]->SetValue(t.Values[size_t(i)]);
    });
    ui::ShowMessage(std::string("La factura no se guardo: ") + ex.what());
    return;
  }
  pos_.NumInvHolder = 0;
  // Saved: the header the lines locked opens again for the next ticket
  // (a failed save keeps the ticket's lines open instead).
  pos_.wwDBGrid1.Enabled = false;
  for (ui::Control* c : std::initializer_list<ui::Control*>{&pos_.wwDBEOperator, &pos_.wwDBECliNum,
                                                            &pos_.wwDBEInvNum, &pos_.Button2, &pos_.Button3})
    c->Enabled = true;
  pos_.EntreNumFactura1.Enabled = true;

  // Still open after the payment form (not paid in full or voided there).
  bool open = true;
  try {
    if (t.Result == payments::kSavePrepaid) open = Prepayment(t);
  } catch (const std::exception& ex) {
    ui::ShowMessage(std::string("El deposito no se guardo: ") + ex.what());
  }
  Marker("k");
  // The ticket is saved: printing tells its own failures; anything that
  // still escapes it is told here, once per stage.
  const std::string ticket = std::to_string(t.Num);
  auto printing = [&](const char* headEs, const char* headEn, const std::string& printer,
                      const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& ex) {
      ui::ShowMessage(app::PrintFailureText(headEs, headEn, ticket, printer, ex));
    }
  };
  const app::TVariablesStore* store = pos_.VariablesF;
  if (pos_.SavePrinting.PrintReceipt)
    printing("No se imprimio el recibo", "The receipt was not printed", store ? store->InvoicePrinter : std::string(),
             [&] { pos_.SavePrinting.PrintReceipt(); });
  if (pos_.SavePrinting.PrintTags) {
    const int result = t.Result;
    printing("No se imprimieron las etiquetas", "The tags were not printed", store ? store->TagPrinter : std::string(),
             [&] { pos_.SavePrinting.PrintTags(result); });
  }
  try {
    ResetForNextTicket(t.Result == payments::kSavePrepaid && open);
  } catch (const std::exception& ex) {
    ui::ShowMessage(ex.what());
  }
}

}  // namespace counter
