// The walk of sequences: seeded random sequences of what a clerk does,
// through the Qt layer on the offscreen platform, over a shop folder with
// clients, open and delivered tickets, payments, an account and a hotel.
//
// A step on the main window is one of: sign in or out, a client number, a
// ticket number, a key (F3, Esc, F5, F10 and the others of the counter), a
// pad or button of the window, a value typed in the line grid, a menu item,
// a shell button, a new ticket started the clerk's way. Every modal form a
// step opens is walked in its own event loop: values typed into its fields
// (good, bad and edge values: letters, a minus, 0, huge, long, accented),
// its buttons pressed, keys pressed, then closed with Esc, its window's
// close button, or at last by force. Every question is answered Si or No by
// the seed's draw; input boxes get one of the values above.
//
// After every step on the main window the walk checks: the money adds up
// (journal, day rows, balances, tickets and their history copies); every
// open ticket has its history copy and its lines there too; every saved
// ticket has a due day and time; every window lies inside the 1024x768
// screen; no toolkit window of its own and no English text on the Spanish
// screen; no error escaped to the walk; a typed minus never moved money
// without the question; after F3 or Esc the counter starts a new ticket for
// any client. Inside a modal form a real click on the main window (through
// the window system, as the screen delivers it) must not reach it. When the
// program has ended, every table of the folder verifies clean.
//
// The books agreeing with each other is not enough: the walk keeps a model
// of what it did (clerkcheck::Model: the workstation the seed runs as, 1 to
// 20, with its shift row; the operator signed in; each ticket it started
// with the client typed, the due time chosen and the items pressed; the
// amounts typed on the paid-out form) and after every step compares the
// stored rows with it: a saved ticket's client and due time, no line under
// a number that is neither a saved ticket nor the ticket in hand, a new
// ticket's number free of lines, the operator, workstation and shift of
// every row written, every paid-out stored as typed; and each line's total
// against its quantity and charge. A few steps take the paths the outside
// checks took: "Reinicia" with the lines open, "OK y nueva" pressed through
// with Enter, paid-outs with odd amounts, a client's tickets chosen with a
// refund among them and paid at the amount the form shows, in cash or by
// card; a ticket picked up by card (the card steps on the tests' HTTPS
// gateway stub, each approved charge to be found as a stored card
// payment); the history's "Reinstalar" and "Remover Prepago", the money
// given back checked against what the form showed.
//
// Each step is written down as a person would do it ("#12 main: client
// field, typed "5551234" Enter"); a seed that fails prints its seed and its
// steps, and the same seed with the same step count plays them again.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>
#include <utility>

#include "app/menu_panel.h"
#include "app/shared.h"
#include "garments/history_form.h"
#include "payments/posting.h"
#include "platform/cfg/trim.h"
#include "platform/qt/qt_bridge.h"
#include "tests/app/program/clerk_model.h"
#include "tests/app/program/screen_walk.h"
#include "tests/app/program/walk_support.h"
#include "tests/payments/support/gateway_stub.h"
#include "tests/payments/support/money_check.h"
#include "tests/payments/support/payment_shop.h"

namespace seqwalk {

using walk::OneLine;
namespace fs = std::filesystem;

// ---- what the walk finds ----

struct Finding {
  std::string kind;  // "money", "window", "english", "toolkit", "modal", "close", "newticket", "escaped", "due",
                     // "minus", "stuck", "lines", "verify", "engine"
  std::string text;
  int step = 0;
};

// Faults found and not mended yet: a finding that matches one is counted
// against it and does not fail the walk. An entry goes once its fault is
// mended: the same findings then fail.
struct KnownFault {
  const char* id;
  const char* what;
  const char* kind;
  const char* needle;      // a piece of the finding's text ("" any of its kind)
  bool foundHere = false;  // found by this walk and reported (else known before, being mended)
};
inline const std::vector<KnownFault>& KnownFaults() {
  // A fault found and not yet mended goes here with its seeds, and leaves
  // with its mend.
  static const std::vector<KnownFault> known = {
  };
  return known;
}

inline const KnownFault* KnownFor(const Finding& f) {
  for (const KnownFault& k : KnownFaults())
    if (f.kind == k.kind && f.text.find(k.needle) != std::string::npos) return &k;
  return nullptr;
}

// ---- the values a clerk types ----

// Good, bad and edge values; the good ones name the fixture's clients and
// tickets.
inline const std::vector<std::string>& Values() {
  static const std::vector<std::string> v = {
      "5551234", "5559999", "7875551234", "5553333", "5554444", "1001", "1002", "1003", "1004", "990",
      "1",       "2",       "3",          "10",      "3.25",    "20.00", "AA",   "X",    "GARCIA",
      "abc",     "-5",      "-",          "-20.00",  "0",       "00",    "99",   "99999999999999999999",
      "123456789012345678901234567890123456789012345678901234567890", "\xc3\x91" "and\xc3\xba \xc3\xa9\xc3\xa1",
      "1.2.3",   " ",       "12/31/2026", "1e9",     "%'\"",
  };
  return v;
}
// Values for the number fields: a client or a ticket, or a bad one.
inline const std::vector<std::string>& ClientValues() {
  static const std::vector<std::string> v = {"5551234", "5559999", "7875551234", "5553333", "5554444", "5551234",
                                             "0",       "-1",      "abc",        "99999999999", "\xc3\xb1", ""};
  return v;
}
inline const std::vector<std::string>& TicketValues() {
  static const std::vector<std::string> v = {"1001", "1002", "1003", "1004", "990", "99", "0", "-1001", "abc", "1"};
  return v;
}
inline const std::vector<std::string>& GoodClients() {
  static const std::vector<std::string> v = {"5551234", "5559999", "7875551234", "5553333", "5554444"};
  return v;
}

// ---- the shop folder ----

using walk::AppendRows;
using walk::SetOnlyRow;

// Clients (one with a balance, one of ten digits, an account and a hotel
// with its departments), price menus, four open tickets (one with a
// deposit), a delivered one with its payment, and the day rows they made.
inline void FillShop(const std::string& folder) {
  using apptest::Row;
  using apptest::Rows;
  auto client = [](const char* num, const char* last, const char* balance, const char* statement) {
    return Row{{"Num", num},           {"Num2", "0"},          {"LastNames", last},    {"FirstName", "ANA"},
               {"Balance", balance},   {"Statement", statement}, {"DollarToDate", "0"}, {"DollarQuarter", "0"},
               {"ActivityCount", "0"}, {"DiscountPerc", "0"}};
  };
  AppendRows(folder, "pat",
             {client("5551234", "GARCIA", "0", ""), client("5559999", "LOPEZ", "25.00", ""),
              client("7875551234", "NIEVES", "0", ""), client("5553333", "CUENTA", "40.00", "S"),
              client("5554444", "HOTEL SOL", "0", "H")});
  AppendRows(folder, "HDepartment", {{{"Num", "1"}, {"Department", "Cocina"}, {"DeptA", "COC"}, {"DeptN", "50"}},
                                     {{"Num", "2"}, {"Department", "Habitaciones"}, {"DeptA", "HAB"},
                                      {"DeptN", "50"}}});
  auto line = [](const char* num, const char* pos, const char* desc, const char* price, const char* pieces,
                 const char* cls) {
    return Row{{"Num", num},       {"MenuPosition", pos}, {"Description", desc}, {"Price", price},
               {"Pieces", pieces}, {"Pieces2", "0"},      {"Class", cls},        {"DificultyRate", "1"},
               {"BasePrice", price}, {"Taxable", "No"}};
  };
  AppendRows(folder, "PriceT",
             {{{"Num", "1"}, {"Title", "Camisas"}}, {{"Num", "3"}, {"Title", "Pantalones"}},
              {{"Num", "50"}, {"Title", "Almidon"}}});
  AppendRows(folder, "PriceL",
             {line("1", "1", "Camisa", "2.50", "1", "2"), line("1", "2", "Blusa", "4.00", "1", "2"),
              line("1", "3", "Traje 2pz", "9.75", "2", "1"), line("3", "1", "Pantalon", "3.00", "1", "3"),
              line("50", "1", " Sin almidon", "0", "0", "0"), line("50", "2", " Almidon ligero", "0.25", "0", "0")});
  AppendRows(folder, "Department",
             {{{"Num", "1"}, {"Name", "Lavado"}, {"Pieces", "40"}},
              {{"Num", "2"}, {"Name", "Camisas"}, {"Pieces", "40"}}});
  SetOnlyRow(folder, "SysINum", {{"InvNum", "1100"}});

  paytest::Ticket a = paytest::MakeTicket(1001, "20.00", "1.40");
  a.Lines = {paytest::Line{2, "Camisa", "2.50"}, paytest::Line{3, "Blusa", "5.00"}};
  paytest::Ticket b = paytest::MakeTicket(1002, "12.50", "0.88", "5.00");
  b.Pat = 5559999;
  b.PatName = "LOPEZ, ANA";
  b.Lines = {paytest::Line{5, "Camisa", "2.50"}};
  paytest::Ticket c = paytest::MakeTicket(1003, "9.75", "0.68");
  c.Pat = 5553333;
  c.PatName = "CUENTA, ANA";
  c.Lines = {paytest::Line{1, "Traje 2pz", "9.75"}};
  paytest::Ticket d = paytest::MakeTicket(1004, "6.00", "0.42");
  d.Pat = 5554444;
  d.PatName = "HOTEL SOL, ANA";
  d.Route = "1";
  d.Lines = {paytest::Line{2, "Pantalon", "3.00"}};
  paytest::Ticket gone = paytest::MakeTicket(990, "10.00", "0.70");
  gone.Date = "2026-01-02";
  gone.Lines = {paytest::Line{4, "Camisa", "2.50"}};
  Rows inv, invl, hist, histl;
  for (const paytest::Ticket& t : {a, b, c, d}) {
    inv.push_back(paytest::TicketRow(t));
    hist.push_back(paytest::TicketRow(t));
    for (const paytest::Line& l : t.Lines) {
      invl.push_back(paytest::LineRow(t.Num, l));
      histl.push_back(paytest::LineRow(t.Num, l));
    }
  }
  Row delivered = paytest::TicketRow(gone);
  delivered.push_back({"DateP", "2026-01-03"});
  hist.push_back(delivered);
  for (const paytest::Line& l : gone.Lines) histl.push_back(paytest::LineRow(gone.Num, l));
  AppendRows(folder, "inv", inv);
  AppendRows(folder, "invl", invl);
  AppendRows(folder, "hist", hist);
  AppendRows(folder, "histl", histl);
  // The delivered ticket paid in cash, the deposit of 1002.
  AppendRows(folder, "trans",
             {{{"Date", "2026-01-03"}, {"InvNum", "990"}, {"Pay", "10.70"}, {"Cash", "10.70"}, {"Oper", "AA"},
               {"Pat", "5551234"}, {"Tax1", "0.70"}, {"Type", ""}, {"Time", "10:00:00"}},
              {{"Date", "2026-01-02"}, {"InvNum", "1002"}, {"Pay", "5.00"}, {"Cash", "5.00"}, {"Oper", "AA"},
               {"Pat", "5559999"}, {"Type", "PP"}, {"Time", "10:00:00"}}});
  AppendRows(folder, "day",
             {{{"Date", "2026-01-02"}, {"TotSale", "48.25"}, {"Cash", "5.00"}, {"Prepaid", "5.00"}, {"ItemQty", "11"}},
              {{"Date", "2026-01-03"}, {"TotDollarIn", "10.70"}, {"Cash", "10.70"}, {"Tax1", "0.70"}}});
}

// The shop as workstation `ws` sees it: its number in the settings, a
// shift row for each of the ten workstation slots (numbered 2 to 11, so a
// row read for the wrong slot shows), shifts kept per workstation, and the
// shop's own rows stamped as this workstation, its shift and operator AA
// wrote them.
inline void FillShopAt(const std::string& folder, int ws, const cardtest::GatewayStub* gateway = nullptr) {
  FillShop(folder);
  // The card gateway (the "p" kind) on the tests' HTTPS stub: the shop's
  // merchant row and the settings' address. Card dispatch itself stays off
  // but for the walk's card steps (CardDispatch).
  if (gateway) {
    AppendRows(folder, "CCMrchnt", {{{"LoginId", "login1"}, {"Athorization Code", "key1"}}});
    std::ofstream ini(fs::path(folder).parent_path() / "program" / "Kalvo.ini", std::ios::app);
    ini << "[CardGateway]\np=" << gateway->Url() << "\nNamespace=urn:test-gateway\nCaFile=" << gateway->CaFile()
        << "\n";
  }
  // A refund ticket of GARCIA's, open beside 1001: the chooser marks both.
  {
    paytest::Ticket refund = paytest::MakeTicket(1005, "-10.00", "-0.70");
    refund.Lines = {paytest::Line{1, "Camisa", "-10.00"}};
    AppendRows(folder, "inv", {paytest::TicketRow(refund)});
    AppendRows(folder, "hist", {paytest::TicketRow(refund)});
    AppendRows(folder, "invl", {paytest::LineRow(refund.Num, refund.Lines[0])});
    AppendRows(folder, "histl", {paytest::LineRow(refund.Num, refund.Lines[0])});
  }
  {
    std::ofstream ini(fs::path(folder).parent_path() / "program" / "Kalvo.ini", std::ios::app);
    ini << "[WSID]\nWSId=" << ws << "\n";
  }
  SetOnlyRow(folder, "system", {{"PrintInvOnTop", "Y"}});
  int shift = 0;
  {
    kdb::TKDBTable t(nullptr);
    t.SetDatabaseName(folder);
    t.SetTableName("Shift");
    t.Open();
    int last = 0;
    for (t.First(); !t.Eof(); t.Next()) last = std::max(last, t.FieldByName("RecNum").AsInteger());
    while (last < 10) {
      t.Append();
      t.Post();
      last = t.FieldByName("RecNum").AsInteger();
    }
    for (t.First(); !t.Eof(); t.Next()) {
      const int rec = t.FieldByName("RecNum").AsInteger();
      t.Edit();
      t.FieldByName("Number").SetAsInteger(rec + 1);
      t.Post();
      if (rec == clerkcheck::ReducedWorkstation(ws)) shift = rec + 1;
    }
    t.Close();
  }
  for (const char* table : {"inv", "hist", "trans"}) {
    kdb::TKDBTable t(nullptr);
    t.SetDatabaseName(folder);
    t.SetTableName(table);
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
      t.Edit();
      t.FieldByName("Oper").SetAsString("AA");
      t.FieldByName("Wsid").SetAsInteger(ws);
      t.FieldByName("Shift").SetAsInteger(shift);
      t.Post();
    }
    t.Close();
  }
}

// ---- the run's record ----

// Counts the walk's steps, for a watchdog that ends a run that hangs.
inline std::atomic<long>& Progress() {
  static std::atomic<long> n{0};
  return n;
}

// The seed's steps, written down as they happen (to a file too, so a crash
// leaves them behind).
class StepLog {
 public:
  explicit StepLog(std::string file) : file_(std::move(file)) {
    if (!file_.empty()) out_.open(file_, std::ios::trunc);
  }
  void Add(const std::string& line) {
    ++Progress();
    lines.push_back(line);
    if (out_) out_ << line << "\n" << std::flush;
  }
  std::vector<std::string> lines;

 private:
  std::string file_;
  std::ofstream out_;
};

// ---- the walk ----

struct Options {
  std::uint64_t seed = 1;
  int steps = 150;
  std::string logFile;  // the steps as they happen, "" none
  bool trace = false;   // the counter's state after each step, in the steps
  int workstation = 0;  // 1 to 20; 0 drawn from the seed
};

// The workstation a seed runs as, 1 to 20, drawn apart from its steps (so
// a seed's steps stay what they were).
inline int WorkstationOf(std::uint64_t seed) {
  std::mt19937_64 r(seed ^ 0x9e3779b97f4a7c15ULL);
  return 1 + int(r() % 20);
}

struct Figures {
  int steps = 0, formSteps = 0, dialogs = 0, tickets = 0, verified = 0, checks = 0, workstation = 0;
  double checkSecs = 0;  // spent in the checks against the model
  std::set<std::string> forms;
  std::vector<Finding> findings;
};

class SequenceWalk;

// The driver on screen (the Qt driver; the walk acts inside each modal
// form's own loop).
using SequenceDriver = walk::ScreenWalkDriver;

// Whether the SQL console is open: it runs what the manager typed.
inline bool SqlConsoleOpen() {
  for (ui::Form* f : ui::App().Forms())
    if (f->Visible() && f->ClassName() == "TSQLF1") return true;
  return false;
}

// Questions answered by the seed's draw; input boxes get a drawn value.
class DrawnDialogs : public ui::Dialogs {
 public:
  ui::DialogAnswer Show(const ui::DialogRequest& r) override {
    asked.push_back(r);
    fromSqlConsole.push_back(SqlConsoleOpen());
    ui::DialogAnswer a;
    std::string said;
    if (r.kind == ui::DialogKind::Message || r.kind == ui::DialogKind::Question) {
      std::vector<int> offered;
      const std::pair<unsigned, int> buttons[] = {
          {ui::mbYes, ui::mrYes}, {ui::mbNo, ui::mrNo}, {ui::mbOK, ui::mrOk}, {ui::mbCancel, ui::mrCancel}};
      for (const auto& [bit, result] : buttons)
        if (r.buttons & bit) offered.push_back(result);
      if (offered.empty()) offered.push_back(ui::mrOk);
      a.result = offered[draw(offered.size())];
      // The same question asked straight after twice answered No (a form
      // that stays to be mended while the walk closes it): Yes the third
      // time, as a clerk who means to leave gives in.
      repeatsOfNo_ = (r.text == lastText_ && lastResult_ == ui::mrNo) ? repeatsOfNo_ + 1 : 0;
      if (repeatsOfNo_ >= 2 && (r.buttons & ui::mbYes)) a.result = ui::mrYes;
      // Yes to leaving the program would end the walk.
      if (walk::kEndTheRunOnYes.count(r.text) || safe) a.result = (r.buttons & ui::mbNo) ? ui::mrNo : offered.back();
      if (r.kind == ui::DialogKind::Question || offered.size() > 1)
        said = a.result == ui::mrYes ? "Si" : a.result == ui::mrNo ? "No" : a.result == ui::mrOk ? "OK" : "Cancelar";
      else
        said = "OK";
    } else if (r.kind == ui::DialogKind::Input) {
      if (safe || draw(4) == 0) {
        a.result = ui::mrCancel;
        a.value = r.value;
        said = "Cancelar";
      } else {
        a.result = ui::mrOk;
        a.value = Values()[draw(Values().size())];
        said = "typed \"" + a.value + "\" OK";
      }
    } else if (r.kind == ui::DialogKind::Print || r.kind == ui::DialogKind::PrinterSetup) {
      a.result = ui::mrOk;
      a.value = "Walk";
      said = "printer Walk";
    } else {
      // Files and folders: never chosen (the walk writes nowhere else).
      a.result = ui::mrCancel;
      a.value = r.value;
      said = "Cancelar";
    }
    if (note) note("dialog \"" + OneLine(r.text.empty() ? r.caption : r.text) + "\" -> " + said);
    lastText_ = r.text;
    lastResult_ = a.result;
    return a;
  }
  std::vector<ui::DialogRequest> asked;
  std::vector<bool> fromSqlConsole;  // one per question asked
  std::function<std::size_t(std::size_t)> draw;
  std::function<void(const std::string&)> note;
  bool safe = false;  // No, Cancel, OK: while the walk checks something

 private:
  std::string lastText_;
  int lastResult_ = 0, repeatsOfNo_ = 0;
};

// Words of English that the program's Spanish texts never use, and the
// toolkit's and the engine's English messages do. Capitalised keywords and
// the system's own English captions are not messages, so only the dialogs'
// texts and the errors are read with these.
inline bool LooksEnglish(const std::string& text) {
  static const std::set<std::string> words = {
      "the", "is", "not", "cannot", "could", "failed", "invalid", "value", "valid", "field", "record", "key",
      "violation", "must", "with", "from", "this", "that", "was", "found", "error", "exception", "unknown",
      "missing", "file", "table", "index", "locked", "please", "enter", "out", "range", "of", "to", "or", "and",
      "for", "an", "be", "has", "have", "window", "focus", "disabled", "invisible", "dataset", "closed", "open",
      "cannot", "does", "no", "in", "at", "while", "without", "already", "read", "write", "only"};
  std::string w;
  int english = 0;
  for (char c : text + " ") {
    // A byte of a letter beyond ASCII ("Ñandú") is part of its word.
    if (std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80) {
      w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      continue;
    }
    // "Error", "no" and "a" are Spanish too: one English word alone proves
    // nothing, two do ("Cannot focus...", "Field 'X' is...").
    if (!w.empty() && words.count(w) && w != "error" && w != "no" && w != "in") ++english;
    w.clear();
  }
  return english >= 2;
}

// The system's own English texts a message may show, as they are (the day
// totals check names its figures so): the walk of every form's list; an
// entry ending in "..." stands for every text that begins with the rest.
inline bool OwnEnglish(const std::string& text) {
  for (const auto& [own, why] : walk::kEnglishAllowed)
    if (own.ends_with("...") ? text.starts_with(own.substr(0, own.size() - 3)) : text == own) return true;
  return false;
}

class SequenceWalk {
 public:
  explicit SequenceWalk(Options o) : opt_(std::move(o)), rng_(opt_.seed), log_(opt_.logFile) {}

  Figures Run() {
    Figures fig;
    fig_ = &fig;
    auto driver = std::make_unique<SequenceDriver>();
    auto hands = Hands();
    const int ws = opt_.workstation > 0 ? opt_.workstation : WorkstationOf(opt_.seed);
    fig.workstation = ws;
    model_.workstation = ws;
    {
      // One stub serves every seed of the process (it starts in a second or
      // two); each seed counts the requests from where it found them.
      static cardtest::GatewayStub stub;
      gateway_ = &stub;
      gateway_->Reply(200, GatewayAnswer(false));
      const cardtest::GatewayStub* gateway = gateway_;
      p_ = std::make_unique<walk::WalkedProgram>(
          [ws, gateway](const std::string& folder) { FillShopAt(folder, ws, gateway); }, std::move(driver), hands);
      if (!p_->started) {
        Find("escaped", "the program did not start: " + p_->out.str());
        return fig;
      }
      auto dialogs = std::make_unique<DrawnDialogs>();
      dialogs_ = dialogs.get();
      dialogs_->draw = [this](std::size_t n) { return Draw(n); };
      dialogs_->note = [this](const std::string& s) {
        ++fig_->dialogs;
        // A message while the line grid has the focus: the grid refused
        // what was typed there (the known stuck ticket follows such a one).
        if (p_->pos && p_->pos->ActiveControl() && p_->pos->wwDBGrid1.Contains(p_->pos->ActiveControl()) &&
            !dialogs_->safe)
          gridRefused_ = true;
        Note(s);
      };
      old_ = ui::App().SetDialogs(std::move(dialogs));
      p_->driver->scripts["TOperPasswf"] = [this](ui::Form& f) {
        const bool wrong = !dialogs_->safe && Draw(8) == 0;
        Note("TOperPasswf: typed password " + std::string(wrong ? "\"Z\" (wrong)" : "\"X\"") + " Enter");
        p_->hands.type(f, wrong ? "Z\r" : "X\r");
      };
      p_->driver->everyForm = [this](ui::Form& f) { WalkForm(f); };
      InstallClickSpy();
      baseline_ = Baseline(*app::DM1->Database1);
      Note("workstation " + std::to_string(ws) + ", operator " + model_.oper);
      // The shop's own rows are what the walk found, not what it did.
      model_.shifts = {clerkcheck::ShiftNow(*app::DM1->Database1, ws)};
      {
        clerkcheck::Model none = model_;
        none.shifts.clear();
        clerkcheck::StampDisagreements(*app::DM1->Database1, none, seen_);
        clerkcheck::TicketDisagreements(*app::DM1->Database1, none, seen_);
        clerkcheck::AmountDisagreements(*app::DM1->Database1, none, seen_);
        clerkcheck::CardDisagreements(*app::DM1->Database1, none, seen_);
        clerkcheck::GivenBackDisagreements(*app::DM1->Database1, none, seen_);
      }
      SignIn("sign in");
      for (step_ = 1; step_ <= opt_.steps && app::PosF == p_->pos; ++step_) {
        ++fig.steps;
        model_.shifts = {clerkcheck::ShiftNow(*app::DM1->Database1, ws)};
        model_.paidOutShown.clear();
        MainStep();
        CheckAfterStep();
        if (opt_.trace) Trace();
      }
      RemoveClickSpy();
      ui::App().SetDialogs(std::move(old_));
      dialogs_ = nullptr;
      const std::string data = p_->data;
      app::EndMainBlock();
      VerifyTables(data);
      p_.reset();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      for (QWidget* w : QApplication::topLevelWidgets()) delete w;
    }
    return fig;
  }

  const std::vector<std::string>& Steps() const { return log_.lines; }

  // With the trace on, the counter's state after each step, for a person
  // replaying a seed: the focus and the top fields.
  void Trace() {
    app::TPosF& pos = *p_->pos;
    auto state = [](ui::Control& c) {
      return c.Name() + (c.Visible() ? "" : " hidden") + (c.Showing() ? "" : " not showing") +
             (c.EnabledChain() ? "" : " disabled") + " \"" + c.Caption() + "\"";
    };
    Note("trace: focus " + (pos.ActiveControl() ? pos.ActiveControl()->Name() : std::string("none")) + "; " +
         state(pos.wwDBEOperator) + "; " + state(pos.wwDBECliNum) + " text \"" + pos.wwDBECliNum.Text() + "\"; " +
         state(pos.wwDBEInvNum) + " text \"" + pos.wwDBEInvNum.Text() + "\"; rank " +
         std::to_string(pos.Shell->SignedRank()) + "; clients: state " + std::to_string(int(pos.wwTBLPat->State())) +
         (pos.wwTBLPat->Ranged() ? " ranged" : "") + " index \"" + pos.wwTBLPat->IndexName() + "\" rows " +
         std::to_string(pos.wwTBLPat->Active() ? pos.wwTBLPat->RecordCount() : -1) + "; tickets: " +
         (pos.wwTBLInv->Active() ? "state " + std::to_string(int(pos.wwTBLInv->State())) + " num " +
                                       pos.wwTBLInv->FieldByName("Num").AsString()
                                 : std::string("closed")));
  }

 private:
  std::size_t Draw(std::size_t n) { return n == 0 ? 0 : std::size_t(rng_() % n); }
  template <class T>
  const T& Pick(const std::vector<T>& v) { return v[Draw(v.size())]; }

  void Note(const std::string& s) {
    std::string where = "#" + std::to_string(step_);
    for (int at : formPath_) where += "." + std::to_string(at);
    // With WALK_TIMES set, the milliseconds since the walk began, first:
    // where a seed spends its time.
    static const auto t0 = std::chrono::steady_clock::now();
    if (std::getenv("WALK_TIMES"))
      where = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
                                 .count()) +
              " " + where;
    log_.Add(where + " " + s);
  }
  void Find(const std::string& kind, const std::string& text) {
    for (const Finding& f : fig_->findings)
      if (f.kind == kind && f.text == text) return;  // once a seed
    fig_->findings.push_back({kind, text, step_});
    Note("FOUND [" + kind + "] " + text);
  }

  // ---- the hands: Qt's own events on the real widgets ----

  walk::WalkedProgram::Hands Hands() {
    walk::WalkedProgram::Hands h;
    h.press = [this](ui::Control& c) { ClickControl(c); };
    h.choose = [](ui::MenuItem& m) {
      if (QAction* a = ui::qt::ActionOf(m); a && a->isEnabled() && a->isVisible()) a->trigger();
    };
    h.type = [this](ui::Form& f, const std::string& keys) { TypeOn(f, keys); };
    h.page = [this](ui::PageControl& pc, ui::TabSheet& sheet) { ClickTab(pc, sheet); };
    return h;
  }
  static QWidget* FocusOf(ui::Form& f) {
    QWidget* w = QApplication::focusWidget();
    if (!w || w->window() != ui::qt::WindowOf(f)) w = ui::qt::WindowOf(f);
    return w;
  }
  void TypeOn(ui::Form& f, const std::string& keys) {
    SequenceDriver::Activate(f);
    const QString text = QString::fromUtf8(keys.c_str());
    for (QChar ch : text) {
      if (Gone(f)) return;
      QWidget* w = FocusOf(f);
      if (ch == '\r') QTest::keyClick(w, Qt::Key_Return);
      else if (ch.unicode() < 128) QTest::keyClick(w, char(ch.unicode()));
      // A letter beyond ASCII: its key (Latin-1 keys are their capital's
      // code) and its text, as a Spanish keyboard sends them.
      else QTest::sendKeyEvent(QTest::Click, w, Qt::Key(ch.toUpper().unicode()), QString(ch), Qt::NoModifier);
    }
  }
  void Key(ui::Form& f, Qt::Key k) {
    SequenceDriver::Activate(f);
    QTest::keyClick(FocusOf(f), k);
  }
  bool ClickControl(ui::Control& c) {
    QWidget* w = ui::qt::WidgetOf(c);
    if (!w || !w->isVisible()) return false;
    SequenceDriver::Activate(*c.OwnerForm());
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    return true;
  }
  void ClickTab(ui::PageControl& pc, ui::TabSheet& sheet) {
    auto* tabs = qobject_cast<QTabWidget*>(ui::qt::WidgetOf(pc));
    const int i = tabs ? tabs->indexOf(ui::qt::WidgetOf(sheet)) : -1;
    if (i < 0 || !tabs->isVisible() || !tabs->isTabVisible(i)) return;
    SequenceDriver::Activate(*pc.OwnerForm());
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
  }
  static bool Gone(ui::Form& f) { return !f.Visible() || (f.Modal() && f.ModalResult() != ui::mrNone); }

  static std::string Label(ui::Control& c) {
    std::string caption = OneLine(c.Caption());
    return caption.empty() ? c.Name() : c.Name() + " \"" + caption + "\"";
  }

  // ---- the main window's steps ----

  void Guarded(const std::string& what, const std::function<void()>& act) {
    try {
      act();
    } catch (const std::exception& e) {
      Find("escaped", what + ": " + e.what());
      if (LooksEnglish(e.what())) Find("english", std::string("an error in English: ") + e.what());
    }
  }

  // The manager signs in as a clerk does: a click on the operator field
  // (closed while a ticket is in hand: then nobody can sign in), the code.
  bool SignIn(const std::string& why) {
    app::TPosF& pos = *p_->pos;
    if (pos.Shell->SignedRank() == 5) return true;
    if (!pos.wwDBEOperator.CanFocus()) return false;
    Note("main: " + why + ": operator field, typed \"AA\" Enter");
    Guarded("sign in", [&] {
      p_->h.clock.Advance(std::chrono::milliseconds(200));
      TypeInto(pos.wwDBEOperator, "AA", "Enter");
      p_->h.clock.Advance(std::chrono::milliseconds(200));
    });
    return pos.Shell->SignedRank() == 5;
  }

  void TypeInto(ui::Control& field, const std::string& value, const char* end) {
    if (!ClickControl(field)) return;
    if (field.Name() == "EdAmount" && field.OwnerForm() && field.OwnerForm()->ClassName() == "TCashOutF")
      model_.paidOutShown.push_back(value);
    if (ui::Form* f = field.OwnerForm(); field.Focusable() && !field.Focused() && !Gone(*f))
      Note("  (the focus stayed on " + (f->ActiveControl() ? f->ActiveControl()->Name() : std::string("nothing")) +
           ")");
    // The field's text chosen, as a double click does, so the value replaces it.
    if (auto* e = qobject_cast<QLineEdit*>(ui::qt::WidgetOf(field))) e->selectAll();
    TypeOn(*field.OwnerForm(), value + (std::string(end) == "Enter" ? "\r" : ""));
    if (std::string(end) == "Tab" && !Gone(*field.OwnerForm())) Key(*field.OwnerForm(), Qt::Key_Tab);
  }

  // Visible, enabled controls of a form (of `under` when given) of type T.
  template <class T>
  static std::vector<T*> Showing(ui::Component& under) {
    std::vector<T*> out;
    std::function<void(ui::Component&)> walk = [&](ui::Component& c) {
      for (ui::Component* child : c.Components()) {
        if (auto* t = dynamic_cast<T*>(child))
          if (t->Showing() && t->EnabledChain() && ui::qt::WidgetOf(*t) && ui::qt::WidgetOf(*t)->isVisible())
            out.push_back(t);
        walk(*child);
      }
    };
    walk(under);
    return out;
  }

  void MainStep() {
    app::TPosF& pos = *p_->pos;
    struct Choice {
      int weight;
      std::function<void()> act;
    };
    const std::vector<Choice> choices = {
        {4, [&] { SignIn("sign in"); }},
        {2, [&] { SignOut(); }},
        {10, [&] { ClientNumber(); }},
        {6, [&] { TicketNumber(); }},
        {14, [&] { MainKey(); }},
        {20, [&] { MainButton(); }},
        {6, [&] { GridValue(); }},
        {3, [&] { ShellButton(); }},
        {4, [&] { MenuItem(); }},
        {3, [&] { AnyField(pos); }},
        {8, [&] { NewTicket(); }},
        {2, [&] { RestartWithLinesOpen(); }},
        {2, [&] { OkAndNewThroughEnter(); }},
        {2, [&] { PaidOut(); }},
        {2, [&] { ChooseTicketsWithARefund(Draw(2) == 0); }},
        {2, [&] { PickUpByCard(); }},
        {2, [&] { GiveMoneyBack(); }},
        {1, [&] {
           // The clerk away for a while: the window's timers run.
           Note("main: six minutes without a key");
           p_->h.clock.Advance(std::chrono::minutes(6));
         }},
    };
    p_->h.clock.Advance(std::chrono::milliseconds(500));
    int total = 0;
    for (const Choice& c : choices) total += c.weight;
    int at = int(Draw(std::size_t(total)));
    for (const Choice& c : choices) {
      if ((at -= c.weight) >= 0) continue;
      Guarded("step " + std::to_string(step_), c.act);
      break;
    }
    CloseStrayWindows();
  }

  void SignOut() {
    app::TPosF& pos = *p_->pos;
    ui::SpeedButton& b = Draw(2) ? pos.SBChangeOper : pos.TBOperb16;
    Note("main: pressed " + Label(b));
    ClickControl(b);
  }

  void ClientNumber() {
    app::TPosF& pos = *p_->pos;
    SignIn("sign in first");
    const std::string v = Draw(3) ? Pick(GoodClients()) : Pick(ClientValues());
    const char* end = Draw(5) ? "Enter" : "Tab";
    Note("main: client field, typed \"" + v + "\" " + end);
    noteClient_ = v;
    TypeInto(pos.wwDBECliNum, v, end);
  }

  void TicketNumber() {
    app::TPosF& pos = *p_->pos;
    const std::string v = Pick(TicketValues());
    const char* end = Draw(3) ? "Enter" : "Tab";
    Note("main: ticket field, typed \"" + v + "\" " + end);
    lastTicketFieldStep_ = step_;
    lastTicketValue_ = v;
    TypeInto(pos.wwDBEInvNum, v, end);
  }

  void MainKey() {
    app::TPosF& pos = *p_->pos;
    static const std::vector<std::pair<Qt::Key, const char*>> keys = {
        {Qt::Key_F3, "F3"},       {Qt::Key_Escape, "Esc"}, {Qt::Key_F5, "F5"},   {Qt::Key_F10, "F10"},
        {Qt::Key_F3, "F3"},       {Qt::Key_Escape, "Esc"}, {Qt::Key_F10, "F10"}, {Qt::Key_Return, "Enter"},
        {Qt::Key_Tab, "Tab"},     {Qt::Key_F4, "F4"},      {Qt::Key_F6, "F6"},   {Qt::Key_F7, "F7"},
        {Qt::Key_F8, "F8"},       {Qt::Key_F9, "F9"},      {Qt::Key_F11, "F11"}, {Qt::Key_Insert, "Ins"},
        {Qt::Key_Down, "Down"},   {Qt::Key_F1, "F1"}};
    const auto& [k, name] = Pick(keys);
    ui::Control* at = pos.ActiveControl();
    Note(std::string("main: key ") + name + " (focus on " + (at ? at->Name() : std::string("nothing")) + ")");
    const bool cancels = k == Qt::Key_F3 || k == Qt::Key_Escape;
    const std::size_t said = log_.lines.size();
    Key(pos, k);
    if (cancels) AfterCancel(said);
  }

  // The window's buttons and pads, but not the shell's (walked apart) and
  // not the ones that end the program.
  void MainButton() {
    app::TPosF& pos = *p_->pos;
    std::vector<ui::Control*> all;
    for (auto* b : Showing<ui::SpeedButton>(pos))
      if (!pos.PanelShell.Contains(b)) all.push_back(b);
    for (auto* b : Showing<ui::Button>(pos)) all.push_back(b);
    for (auto* b : Showing<ui::CheckBox>(pos)) all.push_back(b);
    if (all.empty()) return;
    ui::Control& b = *Pick(all);
    Note("main: pressed " + Label(b));
    const std::size_t said = log_.lines.size();
    ClickControl(b);
    if (&b == &pos.Button3) AfterCancel(said);
  }

  void GridValue() {
    app::TPosF& pos = *p_->pos;
    if (!pos.wwDBGrid1.Showing() || !pos.wwDBGrid1.EnabledChain()) return;
    const std::string v = Pick(Values());
    Note("main: line grid, typed \"" + v + "\" Enter");
    const std::size_t said = dialogs_->asked.size();
    if (!ClickControl(pos.wwDBGrid1)) return;
    TypeOn(pos, v + "\r");
    // A message while the grid had the value: the grid refused it.
    if (dialogs_->asked.size() > said && !Gone(pos)) gridRefused_ = true;
  }

  void ShellButton() {
    app::TPosF& pos = *p_->pos;
    std::vector<ui::SpeedButton*> all = Showing<ui::SpeedButton>(pos.PanelShell);
    if (all.empty()) return;
    ui::SpeedButton& b = *Pick(all);
    SignIn("sign in first");
    Note("main: shell button " + Label(b));
    ClickControl(b);
  }

  void MenuItem() {
    std::vector<std::pair<std::string, ui::MenuItem*>> items;
    for (auto& item : walk::MenuLeaves(*p_->pos))
      if (!walk::kEndTheRun.count(item.first)) items.push_back(item);
    const auto& [label, item] = Pick(items);
    SignIn("sign in first");
    Note("main: " + label);
    const std::size_t said = log_.lines.size();
    p_->hands.choose(*item);
    if (item == &p_->pos->Cancela1) AfterCancel(said);
  }

  void AnyField(ui::Form& f) {
    std::vector<ui::Control*> fields;
    for (auto* e : Showing<ui::CustomEdit>(f)) fields.push_back(e);
    for (auto* e : Showing<ui::Memo>(f)) fields.push_back(e);
    if (fields.empty()) return;
    ui::Control& c = *Pick(fields);
    const std::string v = Pick(Values());
    const char* end = Draw(2) ? "Enter" : "Tab";
    Note(f.ClassName() + ": field " + Label(c) + ", typed \"" + v + "\" " + end);
    TypeInto(c, v, end);
  }

  // The clerk's way into a ticket: signed in, a client, a number, the due
  // day and time; then lines from the pads. A ticket begun between tickets
  // goes into the model (its number, client and time); its number must be
  // free of lines. Its number, 0 when none was begun.
  int NewTicket() {
    app::TPosF& pos = *p_->pos;
    if (!SignIn("new ticket: sign in")) return 0;
    const std::string client = Pick(GoodClients());
    const bool between = pos.wwDBECliNum.EnabledChain() && pos.wwDBECliNum.CanFocus();
    Note("main: new ticket: client field, typed \"" + client + "\" Enter");
    noteClient_ = client;
    TypeInto(pos.wwDBECliNum, client, "Enter");
    if (Gone(pos)) return 0;
    const bool typed = OneLine(pos.wwDBECliNum.Text()) == client;
    Note("main: new ticket: ticket field, pressed " + Label(pos.SpeedButton24));
    ClickControl(pos.wwDBEInvNum);
    ClickControl(pos.SpeedButton24);
    const int num = std::atoi(pos.wwDBEInvNum.Text().c_str());
    const bool begun = between && typed && num > 0;
    if (begun) {
      if (const auto lines = clerkcheck::LinesUnder(*app::DM1->Database1, num); !lines.empty()) {
        std::string names;
        for (const std::string& l : lines) names += (names.empty() ? "\"" : ", \"") + l + "\"";
        Find("ticket", "the new ticket " + std::to_string(num) + " for client " + client + " already holds " +
                           std::to_string(lines.size()) + " line(s) before any was pressed: " + names);
      }
      clerkcheck::StartedTicket t;
      t.client = std::stoll(client);
      t.how = "new ticket";
      t.step = step_;
      model_.tickets[num] = t;
    }
    if (pos.wwDbdatet.Focused()) {
      Note("main: new ticket: due day, Enter");
      Key(pos, Qt::Key_Return);
    }
    if (pos.wwDBComboBox2.Focused() && pos.wwDBComboBox2.Items.Count() > 2) {
      Note("main: new ticket: due time, the third");
      pos.wwDBComboBox2.UserSelect(2);
      if (begun) model_.tickets[num].dueMinutes = clerkcheck::MinutesOfText(pos.wwDBComboBox2.Text());
    }
    // A ticket begun on the line grid starts clean.
    if (pos.wwDBGrid1.Focused()) gridRefused_ = false;
    ++fig_->tickets;
    return begun ? num : 0;
  }

  // Items pressed on the pads for the ticket in hand: the first menu, then
  // its first items (a shirt, a blouse, a two-piece suit).
  bool PressItems(int num, int count) {
    app::TPosF& pos = *p_->pos;
    if (!pos.wwDBGrid1.Focused() || !pos.TMButtons[0]) return false;
    Note("main: pad " + Label(*pos.TMButtons[0]));
    ClickControl(*pos.TMButtons[0]);
    for (int i = 0; i < count; ++i) {
      auto* b = pos.Find<ui::SpeedButton>("MB" + std::to_string(1 + Draw(3)));
      if (!b || Gone(pos)) return false;
      Note("main: pad " + Label(*b));
      ClickControl(*b);
      if (auto it = model_.tickets.find(num); it != model_.tickets.end()) it->second.pressed.push_back(b->Caption());
    }
    return true;
  }

  // The save dialog, when the next save opens it, answered with `button`.
  void AnswerSaveWith(const std::string& button) {
    p_->driver->scripts["TSaveInvF"] = [this, button](ui::Form& f) {
      if (auto* b = f.Find<ui::Control>(button)) {
        Note("TSaveInvF: pressed " + Label(*b));
        ClickControl(*b);
      }
    };
  }

  // "Reinicia" with a ticket's lines open, then the next client's ticket,
  // as a clerk starts over.
  void RestartWithLinesOpen() {
    app::TPosF& pos = *p_->pos;
    const int num = NewTicket();
    if (num == 0 || !PressItems(num, 1 + int(Draw(2)))) return;
    auto* again = pos.Find<ui::SpeedButton>("SpeedButton11");
    if (!again) return;
    Note("main: pressed " + Label(*again) + " with the lines of ticket " + std::to_string(num) + " open");
    ClickControl(*again);
    if (app::PosF != p_->pos || Gone(pos)) return;
    NewTicket();
  }

  // "OK y nueva" on the save dialog, then the follow-on ticket taken the
  // keyboard's plain way: its number, Enter through the day and the time
  // list (the time handed over stays), an item, OK.
  void OkAndNewThroughEnter() {
    app::TPosF& pos = *p_->pos;
    const int first = NewTicket();
    if (first == 0 || !PressItems(first, 1)) return;
    const clerkcheck::StartedTicket handed = model_.tickets[first];
    AnswerSaveWith("BitBtn5");
    Note("main: pressed " + Label(pos.Button2) + " to save ticket " + std::to_string(first));
    ClickControl(pos.Button2);
    p_->driver->scripts.erase("TSaveInvF");
    if (app::PosF != p_->pos || Gone(pos) || !pos.wwDBEInvNum.CanFocus()) return;
    Note("main: follow-on ticket: ticket field, pressed " + Label(pos.SpeedButton24));
    ClickControl(pos.wwDBEInvNum);
    ClickControl(pos.SpeedButton24);
    const int next = std::atoi(pos.wwDBEInvNum.Text().c_str());
    if (next <= 0 || next == first) {
      Find("ticket", "\"OK y nueva\" after ticket " + std::to_string(first) + ": F5 gave the follow-on ticket " +
                         (next <= 0 ? std::string("no number") : "the same number"));
      return;
    }
    if (const auto lines = clerkcheck::LinesUnder(*app::DM1->Database1, next); !lines.empty())
      Find("ticket", "the follow-on ticket " + std::to_string(next) + " already holds " +
                         std::to_string(lines.size()) + " line(s) before any was pressed");
    clerkcheck::StartedTicket t = handed;
    t.timeFromScreen = false;
    t.how = "OK y nueva after " + std::to_string(first) + ", Enter through";
    t.pressed.clear();
    t.step = step_;
    model_.tickets[next] = t;
    for (int i = 0; i < 3 && !pos.wwDBGrid1.Focused() && !Gone(pos); ++i) {
      ui::Control* at = pos.ActiveControl();
      Note("main: follow-on ticket: Enter (focus on " + (at ? at->Name() : std::string("nothing")) + ")");
      Key(pos, Qt::Key_Return);
    }
    // On to the lines as a clerk does when the keys stop short of them.
    if (!pos.wwDBGrid1.Focused() && pos.wwDBGrid1.EnabledChain()) {
      Note("main: follow-on ticket: clicked the line grid");
      ClickControl(pos.wwDBGrid1);
    }
    if (!PressItems(next, 1)) return;
    AnswerSaveWith("BitBtn1");
    Note("main: pressed " + Label(pos.Button2) + " to save ticket " + std::to_string(next));
    ClickControl(pos.Button2);
    p_->driver->scripts.erase("TSaveInvF");
  }

  // Card dispatch on for the walk's card steps: the "p" gateway (the
  // tests' stub) and flag b, so that a card tender runs the card dialog.
  // Off again after, so that the seeds' other paths stay what they were.
  void CardDispatch(bool on) {
    auto sys = clerkcheck::OpenIn(*app::DM1->Database1, "system");
    if (!sys) return;
    sys->First();
    if (sys->Eof()) return;
    if (on) letterBefore_ = sys->FieldByName("InvoiceLetter").AsString();
    sys->Edit();
    sys->FieldByName("InvoiceLetter").SetAsString(on ? "p" : letterBefore_);
    sys->FieldByName("Inv_Text9").SetAsString(app::WithFlag(sys->FieldByName("Inv_Text9").AsString(), 11, on));
    sys->Post();
  }
  static std::string GatewayAnswer(bool approve) {
    const std::string fs(1, char(28));
    return approve ? "dc_transaction_id=T1" + fs + "dc_approval_code=AP55" + fs + "dc_response_code=00" + fs +
                         "dc_response_message=APPROVAL"
                   : "dc_transaction_id=T2" + fs + "dc_response_code=05" + fs + "dc_response_message=DECLINED";
  }

  // A card step: dispatch on, the gateway approving, the card dialog
  // answered with a swiped card; every request the gateway approved goes
  // into the model as a charge to be found posted (`how` names the path).
  void WithCardGateway(const std::string& how, const std::function<void()>& act) {
    const std::size_t before = gateway_->Requests().size();
    CardDispatch(true);
    gateway_->Reply(200, GatewayAnswer(true));
    p_->driver->scripts["TCC_CpF"] = [this](ui::Form& f) {
      fig_->forms.insert(f.ClassName());
      auto* charge = f.Find<ui::Control>("SpeedButton1");
      auto* amount = f.Find<ui::CustomEdit>("EditAmnt");
      Note("TCC_CpF: amount \"" + (amount ? amount->Text() : std::string("?")) +
           "\", card swiped, pressed the charge button");
      TypeOn(f, "%B4000000000000000006^RIVERA/ANA^2601101000000?;4000000000000000006=2601101000000?\r");
      if (charge && !Gone(f)) ClickControl(*charge);
    };
    Guarded(how, act);
    p_->driver->scripts.erase("TCC_CpF");
    gateway_->Reply(200, GatewayAnswer(false));
    CardDispatch(false);
    const auto requests = gateway_->Requests();
    for (std::size_t i = before; i < requests.size(); ++i) {
      const std::string amount = clerkcheck::RequestedAmount(requests[i].Body);
      Note("  (the gateway approved a charge of \"" + amount + "\")");
      model_.cardCharges.push_back({amount, how, step_});
    }
  }

  // The counter ready for the next client, as a clerk makes it before
  // taking money: a ticket in hand is dropped with "Reinicia", and the
  // manager signs in. False (said in the steps) when it is not ready.
  bool ReadyForTheNextClient(const std::string& what) {
    app::TPosF& pos = *p_->pos;
    auto ready = [&] { return pos.wwDBEInvNum.CanFocus() && pos.wwDBECliNum.CanFocus(); };
    if (!ready())
      if (auto* again = pos.Find<ui::SpeedButton>("SpeedButton11"); again && again->Showing()) {
        Note("main: " + what + ": a ticket in hand, pressed " + Label(*again));
        ClickControl(*again);
      }
    if (SignIn(what + ": sign in") && ready()) return true;
    Note("main: " + what + ": the counter is not ready for the next client (" +
         (pos.Shell->SignedRank() == 5 ? "the top fields stay closed" : "nobody signed in") + ")");
    return false;
  }

  // GARCIA's open tickets, a refund among them, chosen the keyboard's way
  // (the client, Down on the open tickets), all marked, "Cobra", and on
  // the selected tickets' form paid in cash at the amount it shows, or by
  // card ("Visa", the card dialog on the gateway stub) at the amount shown,
  // a little less or a little more: a set of tickets is payable as the
  // form shows it, and no card is charged for an amount the form then
  // refuses.
  void ChooseTicketsWithARefund(bool byCard) {
    app::TPosF& pos = *p_->pos;
    if (!ReadyForTheNextClient("tickets chosen")) return;
    Note("main: tickets chosen: client field, typed \"5551234\" Enter");
    noteClient_ = "5551234";
    TypeInto(pos.wwDBECliNum, "5551234", "Enter");
    if (Gone(pos) || !pos.wwDBGrid3.Visible()) {
      Note("  (the client's open tickets are not shown)");
      return;
    }
    std::string shown, refused;
    int before = 0;
    auto journalRows = [] {
      int n = 0;
      if (auto t = clerkcheck::OpenIn(*app::DM1->Database1, "trans"))
        for (t->First(); !t->Eof(); t->Next()) ++n;
      return n;
    };
    // By card: the amount shown (0), a cent less (1) or five more (2).
    const int change = byCard ? int(Draw(3)) : 0;
    p_->driver->scripts["TChooseF"] = [this](ui::Form& f) {
      fig_->forms.insert(f.ClassName());
      if (auto* b = f.Find<ui::Control>("Cobra")) {
        Note("TChooseF: pressed " + Label(*b));
        ClickControl(*b);
      }
    };
    p_->driver->scripts["TCobroTodasF"] = [&](ui::Form& f) {
      fig_->forms.insert(f.ClassName());
      auto* paid = f.Find<ui::CustomEdit>("ENPaid");
      auto* ok = f.Find<ui::Control>("BitBtn1");
      auto* visa = f.Find<ui::Control>("Image8");
      auto* warning = f.Find<ui::Label>("Label2");
      if (!paid || !ok || (byCard && !visa)) return;
      shown = paid->Text();
      const std::size_t said = dialogs_->asked.size();
      before = journalRows();
      if (!byCard) {
        Note("TCobroTodasF: the amount shown \"" + shown + "\" paid in cash, pressed " + Label(*ok));
        ClickControl(*ok);
      } else {
        if (const auto v = clerkcheck::ScreenAmount(shown); v && change != 0) {
          const std::string typed = clerkcheck::CentsText(*v + (change == 1 ? -1 : 500));
          Note("TCobroTodasF: shown \"" + shown + "\", typed \"" + typed + "\" in the amount paid");
          TypeInto(*paid, typed, "Tab");
        }
        Note("TCobroTodasF: the amount shown \"" + shown + "\", pressed " + Label(*visa) + ", then " + Label(*ok));
        ClickControl(*visa);
        if (!Gone(f)) ClickControl(*ok);
        if (change != 0) return;
      }
      if (journalRows() > before) return;
      for (std::size_t i = said; i < dialogs_->asked.size(); ++i) refused += OneLine(dialogs_->asked[i].text) + " ";
      if (!Gone(f) && warning && warning->Visible()) refused += OneLine(warning->Caption());
      if (refused.empty()) refused = "(nothing said)";
    };
    auto choose = [&] {
      Note("main: tickets chosen: key Down on the open tickets");
      Guarded("tickets chosen", [&] { Key(pos, Qt::Key_Down); });
    };
    if (byCard) WithCardGateway("selected tickets by Visa", choose);
    else choose();
    p_->driver->scripts.erase("TChooseF");
    p_->driver->scripts.erase("TCobroTodasF");
    if (const auto v = clerkcheck::ScreenAmount(shown); v && !refused.empty())
      Find("amount", "the selected tickets' form refused the amount it showed, \"" + shown + "\", " +
                         (byCard ? "by card" : "in cash") + ": " + refused);
  }

  // An open ticket picked up on its own payment form and paid by card
  // ("Visa", the card dialog on the gateway stub) at the amount shown.
  void PickUpByCard() {
    app::TPosF& pos = *p_->pos;
    if (!ReadyForTheNextClient("pick-up by card")) return;
    // An open ticket of a client paying at the counter (not GARCIA's,
    // kept for the set with the refund; not the account's nor the hotel's).
    std::vector<std::string> open;
    if (auto inv = clerkcheck::OpenIn(*app::DM1->Database1, "inv"))
      for (inv->First(); !inv->Eof(); inv->Next()) {
        const std::int64_t client = inv->FieldByName("Pat").AsLargeInt();
        if (client != 5551234 && client != 5553333 && client != 5554444 &&
            inv->FieldByName("Total").AsCurrency().Raw() > 0)
          open.push_back(inv->FieldByName("Num").AsString());
      }
    if (open.empty()) {
      Note("main: pick-up by card: no open ticket to pick up");
      return;
    }
    const std::string ticket = Pick(open);
    bool walked = false;
    p_->driver->scripts["Tcobro1F"] = [this, &walked](ui::Form& f) {
      fig_->forms.insert(f.ClassName());
      auto* paid = f.Find<ui::CustomEdit>("ENpaid");
      auto* visa = f.Find<ui::Control>("Image8");
      auto* ok = f.Find<ui::Control>("BitBtn1");
      if (!paid || !visa || !ok) return;
      walked = true;
      Note("Tcobro1F: the amount shown \"" + paid->Text() + "\", pressed " + Label(*visa) + ", then " + Label(*ok));
      ClickControl(*visa);
      if (!Gone(f)) ClickControl(*ok);
    };
    WithCardGateway("ticket " + ticket + " picked up by Visa", [&] {
      Note("main: pick-up by card: ticket field, typed \"" + ticket + "\" Tab");
      TypeInto(pos.wwDBEInvNum, ticket, "Tab");
    });
    p_->driver->scripts.erase("Tcobro1F");
    if (!walked) Note("  (the ticket's payment form did not open)");
  }

  // The history's money-back buttons, as a manager uses them: the history
  // opened on the delivered ticket 990 (its number typed in the ticket
  // field), then "Reinstalar" on it, or "Remover Prepago" for 1002's
  // deposit (its number typed, its row chosen in the list, the button).
  // The amount the form showed goes into the model, with the answer the
  // draw gave to the question.
  void GiveMoneyBack() {
    app::TPosF& pos = *p_->pos;
    if (!ReadyForTheNextClient("money back")) return;
    const bool prepayment = Draw(2) == 0;
    auto money = [](auto& t, const char* field) {
      const kdb::TField& f = t.FieldByName(field);
      return f.IsNull() ? std::int64_t(0) : f.AsCurrency().Raw() / 100;
    };
    auto agreed = [this](std::size_t from) {
      for (std::size_t i = from; i < log_.lines.size(); ++i)
        if (log_.lines[i].find(" dialog \"") != std::string::npos && log_.lines[i].find("-> Si") != std::string::npos)
          return true;
      return false;
    };
    bool opened = false;
    p_->driver->scripts["TRemovePrepF"] = [&](ui::Form& f) {
      fig_->forms.insert(f.ClassName());
      auto* form = dynamic_cast<garments::TRemovePrepF*>(&f);
      if (!form) return;
      Note("TRemovePrepF: ticket field, typed \"1002\" Enter; clicked the list");
      TypeInto(form->wwDBEdit1, "1002", "Enter");
      if (Gone(f) || !form->QTrans->Active() || form->QTrans->IsEmpty()) {
        Note("  (no prepayment listed for 1002)");
        return;
      }
      ClickControl(form->wwDBGrid1);
      clerkcheck::Model::GivenBack g;
      g.kind = clerkcheck::Model::GivenBack::Prepayment;
      g.ticket = 1002;
      g.cents = money(*form->QTrans, "Pay");
      g.step = step_;
      if (auto inv = clerkcheck::OpenIn(*app::DM1->Database1, "inv");
          inv && inv->Locate("Num", kdb::TKDBVariant::Integer(1002), 0))
        g.depositBefore = money(*inv, "Deposit");
      if (g.cents <= 0 || !form->SpeedButton1.Visible()) return;
      const std::size_t said = log_.lines.size();
      Note("TRemovePrepF: the row shows " + clerkcheck::CentsText(g.cents) + ", pressed " + Label(form->SpeedButton1));
      ClickControl(form->SpeedButton1);
      g.agreed = agreed(said);
      model_.givenBack.push_back(g);
    };
    p_->driver->scripts["THistInvF"] = [&](ui::Form& f) {
      fig_->forms.insert(f.ClassName());
      opened = true;
      auto* button = f.Find<ui::Control>(prepayment ? "SpeedButton7" : "SpeedButton1");
      if (!button || !ui::qt::WidgetOf(*button) || !ui::qt::WidgetOf(*button)->isVisible()) {
        Note(std::string("THistInvF: no ") + (prepayment ? "\"Remover Prepago\"" : "\"Reinstalar\"") + " to press");
        return;
      }
      clerkcheck::Model::GivenBack g;
      g.kind = clerkcheck::Model::GivenBack::Reinstatement;
      g.ticket = 990;
      g.step = step_;
      // What the ticket was paid, as its history row shows it, while it is
      // the shop's delivery paid in full; once reinstated it may come back
      // to the history by other means (voided on its payment form, paid
      // there), which the model does not follow: then only its being open
      // again is checked.
      g.cents = -1;
      if (auto hist = clerkcheck::OpenIn(*app::DM1->Database1, "hist");
          hist && hist->Locate("Num", kdb::TKDBVariant::Integer(990), 0) && !reinstated990_)
        g.cents = money(*hist, "Total") + money(*hist, "Tax1") + money(*hist, "Tax2") - money(*hist, "Deposit");
      reinstated990_ = true;
      Note("THistInvF: pressed " + Label(*button) +
           (prepayment ? std::string()
                       : " on ticket 990, paid " +
                             (g.cents >= 0 ? clerkcheck::CentsText(g.cents) : std::string("an amount not known"))));
      ClickControl(*button);
      // "Reinstalar" asks nothing: pressed, it gives back.
      if (!prepayment) model_.givenBack.push_back(g);
    };
    Note("main: money back: ticket field, typed \"990\" Enter");
    Guarded("money back", [&] { TypeInto(pos.wwDBEInvNum, "990", "Enter"); });
    p_->driver->scripts.erase("THistInvF");
    p_->driver->scripts.erase("TRemovePrepF");
    if (!opened) Note("  (the history did not open on 990)");
  }

  // A paid-out with an amount a clerk may type: a comma, an exponent, a
  // minus, a word, zero, three decimals, or a plain one. A plain amount is
  // stored as typed (the check after the step); any other is refused with
  // a word.
  void PaidOut() {
    app::TPosF& pos = *p_->pos;
    static const std::vector<std::string> amounts = {"12,50", "1e5", "-12.50", "inf", "0", "3.255", "12.50", "7"};
    const std::string amount = Pick(amounts);
    SignIn("sign in first");
    bool walked = false;
    p_->driver->scripts["TCashOutF"] = [this, amount, &walked](ui::Form& f) {
      fig_->forms.insert(f.ClassName());
      auto* description = f.Find<ui::Control>("EdDescription");
      auto* field = f.Find<ui::CustomEdit>("EdAmount");
      auto* kind = f.Find<ui::Control>("EdType");
      auto* save = f.Find<ui::Control>("BitBtn2");
      if (!description || !field || !kind || !save) return;
      walked = true;
      const std::size_t said = dialogs_->asked.size();
      auto rows = [] {
        int n = 0;
        if (auto t = clerkcheck::OpenIn(*app::DM1->Database1, "CashOut"))
          for (t->First(); !t->Eof(); t->Next()) ++n;
        return n;
      };
      const int before = rows();
      Note("TCashOutF: paid-out GASOLINA, amount \"" + amount + "\", code GA, Guarda");
      TypeInto(*description, "GASOLINA", "Tab");
      if (!Gone(f)) TypeInto(*field, amount, "Tab");
      if (!Gone(f)) TypeInto(*kind, "GA", "Tab");
      if (Gone(f)) return;
      model_.paidOutShown.push_back(field->Text());
      ClickControl(*save);
      if (!clerkcheck::ScreenAmount(amount) && rows() == before && dialogs_->asked.size() == said)
        Find("amount", "paid-out amount \"" + amount + "\" neither stored nor refused with a word");
    };
    Note("main: " + OneLine(pos.Cashout1.Caption()) + " (paid-out)");
    Guarded("paid-out", [&] { p_->hands.choose(pos.Cashout1); });
    p_->driver->scripts.erase("TCashOutF");
    if (!walked) Note("  (the paid-out form did not open)");
  }

  // After F3 or Esc on the main window: the counter starts a new ticket
  // for a client drawn from the shop's (asked only when the ticket was
  // left behind: the question answered Si, or no question).
  void AfterCancel(std::size_t linesBefore) {
    app::TPosF& pos = *p_->pos;
    // The ticket was left when the cancel question was answered Si, or,
    // with no question, when the counter is back on its first fields (Esc
    // in a field of the ticket only leaves that field).
    bool left = false, asked = false;
    for (std::size_t i = linesBefore; i < log_.lines.size(); ++i) {
      if (log_.lines[i].find("\"Cancelar la Factura?\" -> Si") != std::string::npos) left = true;
      if (log_.lines[i].find(" dialog \"") != std::string::npos) asked = true;
    }
    if (app::PosF != p_->pos || Gone(pos)) return;
    if (!left && (asked || (pos.ActiveControl() != &pos.wwDBEOperator && pos.ActiveControl() != &pos.wwDBECliNum)))
      return;
    dialogs_->safe = true;
    // The clients this shop's client numbers admit (seven digits: the ten
    // of 7875551234 are refused by the setting, as they should).
    static const std::vector<std::string> admitted = {"5551234", "5559999", "5553333", "5554444"};
    const std::string client = Pick(admitted);
    // A client the walk itself gave a new number ("Cambia # Cliente") is
    // rightly asked about as new: no check then.
    bool stored = true;
    try {
      kdb::TKDBTable t(nullptr);
      t.SetSessionName(pos.wwTBLPat->Database()->SessionName());
      t.SetDatabaseName(pos.wwTBLPat->Database()->DatabaseName());
      t.SetTableName("pat");
      t.Open();
      stored = t.Locate("Num", kdb::TKDBVariant::Int64(std::stoll(client)), 0);
      t.Close();
    } catch (const std::exception&) {
    }
    // A family member's number the walk typed in the second-number field
    // stays there through Esc (only a new ticket clears it): the client
    // typed next is rightly looked up as that member. No check then.
    const auto* second = pos.Find<ui::Edit>("EdPatnum2");
    if (second && !OneLine(second->Text()).empty()) {
      Note("check: no new ticket after the cancel: the second number \"" + second->Text() + "\" is in hand");
      dialogs_->safe = false;
      gridRefused_ = false;
      return;
    }
    if (!stored) {
      Note("check: no new ticket after the cancel: client " + client + " has a new number");
      dialogs_->safe = false;
      gridRefused_ = false;
      return;
    }
    Note("check: a new ticket after the cancel, for client " + client);
    std::string why;
    try {
      // The next ticket starts on the operator's code (with the password
      // when the manager signs in; after "Pide Codigo Oper" the code alone).
      if (pos.Shell->SignedRank() != 5) SignIn("sign in");
      if (pos.wwDBEOperator.Focused()) TypeOn(pos, "AA\r");
      if (pos.wwDBEOperator.Focused()) why = "the operator's code was not taken";
      if (why.empty()) {
        TypeInto(pos.wwDBECliNum, client, "Enter");
        if (OneLine(pos.wwDBECliNum.Text()) != client)
          why = "the client field shows \"" + pos.wwDBECliNum.Text() + "\"";
      }
      if (why.empty()) {
        ClickControl(pos.wwDBEInvNum);
        ClickControl(pos.SpeedButton24);
        if (OneLine(pos.wwDBEInvNum.Text()).empty() || pos.wwDBEInvNum.Text() == "0")
          why = "no ticket number after " + Label(pos.SpeedButton24);
        else if (const int num = std::atoi(pos.wwDBEInvNum.Text().c_str()); num > 0) {
          clerkcheck::StartedTicket t;
          t.client = std::stoll(client);
          t.how = "new ticket after a cancel";
          t.step = step_;
          model_.tickets[num] = t;
        }
        else if (!pos.wwDbdatet.Focused() && !pos.wwDBComboBox2.Focused() && !pos.wwDBGrid1.Focused())
          why = "the ticket number " + pos.wwDBEInvNum.Text() + " did not lead to the due day (focus on " +
                (pos.ActiveControl() ? pos.ActiveControl()->Name() : std::string("nothing")) + ")";
      }
    } catch (const std::exception& e) {
      why = std::string("an error: ") + e.what();
    }
    dialogs_->safe = false;
    if (!why.empty())
      Find("newticket", "after F3/Esc the counter could not start a ticket for " + client + ": " + why +
                            (gridRefused_ ? " (the line grid refused a value before)" : ""));
    gridRefused_ = false;
  }

  // Windows left open after a step that no modal loop runs: closed, as a
  // clerk closes them, after a few steps of their own.
  void CloseStrayWindows() {
    for (ui::Form* f : std::vector<ui::Form*>(ui::App().Forms())) {
      if (f == p_->pos || !f->Visible() || f->Modal()) continue;
      Note(f->ClassName() + ": open beside the counter, walked and closed");
      WalkForm(*f);
      if (f->Visible()) Guarded("closing " + f->ClassName(), [&] { f->Close(); });
    }
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  }

  // ---- a form's steps ----

  void WalkForm(ui::Form& f) {
    fig_->forms.insert(f.ClassName());
    if (f.ClassName() == "TChangeCNF") renumberForm_ = true;
    CheckWindow(f);
    if (p_->driver->scripts.count(f.ClassName())) return;
    // The forms that end the run or restore a folder are not walked.
    static const std::set<std::string> leave = {"TRepairF", "TBackupRestF"};
    const int depth = p_->driver->depth;
    if (dialogs_->safe || leave.count(f.ClassName()) || depth > 3) {
      Note(f.ClassName() + ": opened, closed unwalked");
      CloseForm(f);
      return;
    }
    if (f.Modal() && depth == 1) ProbeModality(f);
    const int n = 1 + int(Draw(8));
    formPath_.push_back(0);
    for (int i = 0; i < n && !Gone(f) && app::PosF == p_->pos; ++i) {
      formPath_.back() = i + 1;
      ++fig_->formSteps;
      Guarded(f.ClassName() + " step", [&] { FormStep(f); });
    }
    formPath_.pop_back();
    if (!Gone(f)) CloseForm(f);
    CheckWindow(f);
  }

  void FormStep(ui::Form& f) {
    // The paid-out form's amount as shown, whenever a step may save it.
    if (f.ClassName() == "TCashOutF")
      if (auto* a = f.Find<ui::CustomEdit>("EdAmount")) model_.paidOutShown.push_back(a->Text());
    const std::size_t kind = Draw(20);
    if (kind < 8) {
      std::vector<ui::Control*> all;
      for (auto* b : Showing<ui::Button>(f)) all.push_back(b);
      for (auto* b : Showing<ui::SpeedButton>(f)) all.push_back(b);
      for (auto* b : Showing<ui::CheckBox>(f)) all.push_back(b);
      for (auto* b : Showing<ui::RadioButton>(f)) all.push_back(b);
      std::vector<ui::Control*> allowed;
      for (ui::Control* c : all) {
        const std::string caption = OneLine(c->Caption());
        if (f.ClassName() == "TMenuF" && walk::kEndTheRun.count("panel:" + caption)) continue;
        allowed.push_back(c);
      }
      if (allowed.empty()) return;
      ui::Control& c = *Pick(allowed);
      Note(f.ClassName() + ": pressed " + Label(c));
      if (f.ClassName() == "TSaveInvF" && c.Name() == "BitBtn5") okAndNew_ = true;
      ClickControl(c);
    } else if (kind < 15) {
      AnyField(f);
    } else if (kind < 18) {
      static const std::vector<std::pair<Qt::Key, const char*>> keys = {
          {Qt::Key_Return, "Enter"}, {Qt::Key_Tab, "Tab"}, {Qt::Key_F3, "F3"},     {Qt::Key_F5, "F5"},
          {Qt::Key_F10, "F10"},      {Qt::Key_Down, "Down"}, {Qt::Key_Escape, "Esc"}};
      const auto& [k, name] = Pick(keys);
      Note(f.ClassName() + ": key " + name);
      Key(f, k);
    } else {
      std::vector<std::pair<ui::PageControl*, ui::TabSheet*>> tabs;
      for (auto* pc : Showing<ui::PageControl>(f))
        for (ui::Component* c : pc->Components())
          if (auto* sheet = dynamic_cast<ui::TabSheet*>(c); sheet && sheet->Visible()) tabs.push_back({pc, sheet});
      if (tabs.empty()) return;
      auto [pc, sheet] = Pick(tabs);
      Note(f.ClassName() + ": tab " + Label(*sheet));
      ClickTab(*pc, *sheet);
    }
  }

  // Esc first; then the window's close button, as the title bar's cross;
  // a form neither closes is a finding (the driver then closes it).
  void CloseForm(ui::Form& f) {
    Note(f.ClassName() + ": key Esc to close");
    Guarded(f.ClassName() + " Esc", [&] { Key(f, Qt::Key_Escape); });
    if (Gone(f)) return;
    QWidget* w = ui::qt::WindowOf(f);
    const bool cross = w->windowFlags().testFlag(Qt::WindowCloseButtonHint) ||
                       !w->windowFlags().testFlag(Qt::CustomizeWindowHint);
    if (cross) {
      Note(f.ClassName() + ": the window's close button");
      Guarded(f.ClassName() + " close", [&] { w->close(); });
      QCoreApplication::processEvents();
      if (Gone(f)) return;
    }
    std::vector<ui::Control*> closers;
    for (auto* b : Showing<ui::Button>(f))
      if (b->Cancel() || b->ModalResult() != ui::mrNone) closers.push_back(b);
    if (!cross && closers.empty())
      Find("close", "\"" + OneLine(f.Caption()) + "\" (" + f.ClassName() +
                        ") has no close button and Esc does not close it");
    // The driver closes it by its result.
  }

  // A real click on the main window while a modal form is open: through
  // the window system, as the screen delivers it; it must never reach the
  // main window's widgets.
  void ProbeModality(ui::Form& f) {
    app::TPosF& pos = *p_->pos;
    QWidget* main = ui::qt::WindowOf(pos);
    QWidget* target = ui::qt::WidgetOf(pos.Label4);
    if (!main || !target || !main->isVisible() || !main->windowHandle() || !ui::qt::WindowOf(f)->isVisible()) return;
    reached_ = false;
    const QPoint at = target->mapTo(main, target->rect().center());
    QTest::mouseClick(main->windowHandle(), Qt::LeftButton, {}, at);
    if (reached_) Find("modal", "a click on the main window reached it while " + f.ClassName() + " was open");
  }

  class ClickSpy : public QObject {
   public:
    explicit ClickSpy(SequenceWalk& w) : w_(w) {}
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::MouseButtonPress)
        if (auto* widget = qobject_cast<QWidget*>(o); widget && w_.p_ && w_.p_->pos) {
          QWidget* main = ui::qt::WindowOf(*w_.p_->pos);
          if (widget->window() == main) w_.reached_ = true;
        }
      return false;
    }

   private:
    SequenceWalk& w_;
  };
  void InstallClickSpy() {
    spy_ = std::make_unique<ClickSpy>(*this);
    qApp->installEventFilter(spy_.get());
  }
  void RemoveClickSpy() {
    qApp->removeEventFilter(spy_.get());
    spy_.reset();
  }

  // ---- the checks ----

  void CheckWindow(ui::Form& f) {
    QWidget* w = ui::qt::WindowOf(f);
    if (!w->isVisible()) return;
    // Where the window is placed (its frame's corner) with the size of its
    // inside: the borders the window system draws are not the program's.
    const QRect g(w->frameGeometry().topLeft(), w->geometry().size());
    if (g.x() + g.width() > 1024)
      Find("window", f.ClassName() + " lies past the right edge of the screen: " + std::to_string(g.x()) + "+" +
                         std::to_string(g.width()));
    else if (g.y() + g.height() > 768 || g.x() < 0 || g.y() < 0)
      Find("window", f.ClassName() + " lies outside the screen: " + std::to_string(g.x()) + "," +
                         std::to_string(g.y()) + " " + std::to_string(g.width()) + "x" + std::to_string(g.height()));
  }

  void CheckAfterStep() {
    if (!p_->pos || app::PosF != p_->pos) return;
    // Windows: the forms' own inside the screen; no toolkit window of its own.
    std::set<QWidget*> forms;
    for (ui::Form* f : ui::App().Forms()) {
      if (QWidget* w = ui::qt::WindowOf(*f)) forms.insert(w);
      if (f->Visible()) CheckWindow(*f);
    }
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && !forms.count(w) && !(w->windowFlags() & Qt::Popup) && w->windowType() != Qt::ToolTip)
        Find("toolkit", std::string("a window of the toolkit: ") + w->metaObject()->className() + " \"" +
                            w->windowTitle().toStdString() + "\"");
    // The dialogs' texts since the last check.
    for (; dialogsRead_ < dialogs_->asked.size(); ++dialogsRead_) {
      const ui::DialogRequest& r = dialogs_->asked[dialogsRead_];
      for (const std::string& t : {r.text, r.caption})
        if (LooksEnglish(t) && !OwnEnglish(t))
          Find("english", "\"" + OneLine(t) + "\"" +
                              (lastTicketFieldStep_ == step_
                                   ? " (after \"" + lastTicketValue_ + "\" in the ticket field)"
                                   : ""));
      // The hand-out question, or the prepayment reversal's own question
      // naming the amount that goes back.
      if (r.text.find("Entregar") != std::string::npos || r.text.find("Remover el prepago") != std::string::npos)
        askedToHandOut_ = true;
      // The engine's own error put before the clerk: something the program
      // should have caught or never caused. The SQL console runs what the
      // manager typed, and the engine's answer to a bad statement is what it
      // is there to show.
      if ((r.text.find("Error del motor de datos") != std::string::npos ||
           r.text.find("KDB Engine Error") != std::string::npos) &&
          !dialogs_->fromSqlConsole[dialogsRead_])
        Find("engine", "\"" + OneLine(r.text) + "\"");
    }
    for (const std::string& e : p_->escaped) Find("escaped", e);
    p_->escaped.clear();
    for (const std::string& s : p_->driver->stuck) Find("stuck", s + " could not be closed");
    p_->driver->stuck.clear();
    CheckData();
  }

  // The money check's starting point, with the deposit each delivered
  // ticket's history copy keeps: a ticket reinstated after the baseline
  // (taken again after a renumbering) comes back open with that deposit and
  // no prepayment row since.
  static moneycheck::MoneyBaseline Baseline(kdb::TKDBDatabase& db) {
    moneycheck::MoneyBaseline b = moneycheck::TakeMoneyBaseline(db);
    if (auto hist = clerkcheck::OpenIn(db, "hist"))
      for (hist->First(); !hist->Eof(); hist->Next()) {
        const kdb::TField& d = hist->FieldByName("Deposit");
        if (!d.IsNull()) b.Deposits.emplace(hist->FieldByName("Num").AsInteger(), d.AsCurrency().Raw());
      }
    return b;
  }

  void CheckData() {
    kdb::TKDBDatabase& db = *app::DM1->Database1;
    // "Cambia # Cliente" moves a client, balance and all, to a new number
    // while the journal rows keep the number they were written under: the
    // clients' balances are checked up to it and taken afresh from it.
    const bool renumbered = std::exchange(renumberForm_, false);
    for (const std::string& d : moneycheck::MoneyDisagreements(db, baseline_))
      if (!renumbered || d.rfind("pat ", 0) != 0) Find("money", d);
    if (renumbered) baseline_ = Baseline(db);
    const auto checkStart = std::chrono::steady_clock::now();
    // Each line's total is its quantity times its charge, each ticket's
    // total its lines'.
    for (const std::string& d : moneycheck::TicketLineDisagreements(db)) Find("ticketlines", d);
    // The stored rows against what the walk did.
    model_.shifts.insert(clerkcheck::ShiftNow(db, model_.workstation));
    model_.inHand.clear();
    if (p_->pos->wwTBLInv->Active())
      if (const int n = p_->pos->wwTBLInv->FieldByName("Num").AsInteger(); n > 0) model_.inHand.insert(n);
    for (const std::string& d : clerkcheck::StampDisagreements(db, model_, seen_)) Find("stamp", d);
    for (const std::string& d : clerkcheck::TicketDisagreements(db, model_, seen_)) Find("ticket", d);
    for (const std::string& d : clerkcheck::AmountDisagreements(db, model_, seen_)) Find("amount", d);
    for (const std::string& d : clerkcheck::CardDisagreements(db, model_, seen_)) Find("card", d);
    for (const std::string& d : clerkcheck::GivenBackDisagreements(db, model_, seen_)) Find("moneyback", d);
    clerkcheck::ForgetDropped(db, model_);
    fig_->checks += 7;
    fig_->checkSecs += std::chrono::duration<double>(std::chrono::steady_clock::now() - checkStart).count();
    // The time list shown while the ticket is in hand is the time chosen.
    for (int n : model_.inHand)
      if (auto it = model_.tickets.find(n); it != model_.tickets.end() && it->second.timeFromScreen)
        if (const int m = clerkcheck::MinutesOfText(p_->pos->wwDBComboBox2.Text()); m >= 0) it->second.dueMinutes = m;
    auto open = [&](const char* name) { return payments::OpenTable(db, name); };
    // Money handed out: a payment whose journal rows come to less than
    // nothing needs the question before it. The rows of one payment (one
    // day, time and client) are taken together: a refund ticket paid in a
    // set with others takes its share off what the others cost, and no
    // money leaves the drawer. A reinstatement's reversal ("R") is the
    // books taking back a delivery, made by the history form's own button
    // for a manager; no money is typed there.
    {
      auto t = open("trans");
      struct Net {
        std::int64_t raw = 0;
        std::string rows, tickets, pays;
      };
      std::map<std::string, Net> payments;
      for (t->First(); !t->Eof(); t->Next()) {
        const int rec = t->FieldByName("RecNum").AsInteger();
        if (rec <= lastRecNum_) continue;
        lastRecNum_ = std::max(lastRecNum_, rec);
        if (cfg::Trim(t->FieldByName("Type").AsString()) == "R") continue;
        Net& n = payments[t->FieldByName("Date").AsString() + " " + t->FieldByName("Time").AsString() + " " +
                          t->FieldByName("Pat").AsString()];
        n.raw += t->FieldByName("Pay").AsCurrency().Raw();
        n.rows += (n.rows.empty() ? "" : ", ") + std::to_string(rec);
        n.tickets += (n.tickets.empty() ? "" : ", ") + t->FieldByName("InvNum").AsString();
        n.pays += (n.pays.empty() ? "" : " + ") + t->FieldByName("Pay").AsString();
      }
      for (const auto& [at, n] : payments)
        if (n.raw < 0 && !askedToHandOut_)
          Find("minus", "journal row(s) " + n.rows + " (ticket " + n.tickets + ") hand out " + n.pays +
                            " without \"Entregar ... al cliente?\"");
      askedToHandOut_ = false;
    }
    // Open tickets: a due day and time, and their lines in the history.
    std::map<int, int> lines, histLines;
    {
      auto t = open("invl");
      for (t->First(); !t->Eof(); t->Next()) ++lines[t->FieldByName("Num").AsInteger()];
      auto h = open("histl");
      for (h->First(); !h->Eof(); h->Next()) ++histLines[h->FieldByName("Num").AsInteger()];
    }
    auto inv = open("inv");
    for (inv->First(); !inv->Eof(); inv->Next()) {
      const int num = inv->FieldByName("Num").AsInteger();
      const bool current = p_->pos->wwTBLInv->Active() && p_->pos->wwTBLInv->FieldByName("Num").AsInteger() == num;
      if (inv->FieldByName("Ddate").IsNull() || OneLine(inv->FieldByName("Timeout").AsString()).empty())
        Find("due", "ticket " + std::to_string(num) + " saved without a due " +
                        (inv->FieldByName("Ddate").IsNull() ? "day" : "time") +
                        (okAndNew_ ? " (after \"OK y nueva\")" : ""));
      if (!current && lines[num] != histLines[num])
        Find("lines", "ticket " + std::to_string(num) + " has " + std::to_string(lines[num]) + " lines, " +
                          std::to_string(histLines[num]) + " in the history");
    }
  }

  // Every table of the folder (the touched ones among them): cheap on a
  // shop this size, and a table the walk damaged without writing to it
  // (an index rebuilt, say) is found too.
  void VerifyTables(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
      if (e.path().extension() == ".dat") names.insert(e.path().stem().string());
    for (const std::string& name : names) {
      kdb::TKDBTable t(nullptr);
      t.SetDatabaseName(folder);
      t.SetTableName(name);
      try {
        ++fig_->verified;
        if (!t.VerifyTable()) Find("verify", name + " does not verify clean");
      } catch (const std::exception& e) {
        Find("verify", name + ": " + e.what());
      }
    }
    kdb::FinalizeDefaultComponents();
  }

  Options opt_;
  std::mt19937_64 rng_;
  StepLog log_;
  Figures* fig_ = nullptr;
  cardtest::GatewayStub* gateway_ = nullptr;  // the card gateway, on loopback
  std::unique_ptr<walk::WalkedProgram> p_;
  DrawnDialogs* dialogs_ = nullptr;
  std::unique_ptr<ui::Dialogs> old_;
  std::unique_ptr<ClickSpy> spy_;
  moneycheck::MoneyBaseline baseline_;
  clerkcheck::Model model_;  // what the walk did
  clerkcheck::Seen seen_;    // the rows already checked against it
  bool renumberForm_ = false;  // the renumbering form showed since the last check
  int step_ = 0, lastRecNum_ = 0, lastTicketFieldStep_ = -1;
  std::size_t dialogsRead_ = 0;
  std::vector<int> formPath_;  // the step inside each form open, outermost first
  bool reinstated990_ = false;  // the shop's delivered ticket reinstated once: its payment is no longer known
  bool reached_ = false, gridRefused_ = false, askedToHandOut_ = false, okAndNew_ = false;
  std::string noteClient_, lastTicketValue_, letterBefore_;
};

}  // namespace seqwalk
