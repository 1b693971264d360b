// The walk of sequences (sequence_walk.h) over a few fixed seeds, and the
// faults it found, each as a plain test.
//
// The seeds and the steps come from the environment, with fixed defaults:
//   WALK_SEED=17            one seed only (to replay a failing one)
//   WALK_FIRST_SEED=1       the first of WALK_SEEDS seeds (default 3)
//   WALK_STEPS=120          steps on the main window per seed
//   WALK_REPORT=<file>      a line per seed appended: its figures and findings
//   WALK_LOG_DIR=<folder>   each seed's steps written there as they happen
//   WALK_HANG_SECONDS=120   a seed making no step that long is ended
//   WALK_TRACE=1            the counter's state after each step, in the steps
//   WALK_TIMES=1            each step's line begins with the milliseconds since the start
// scripts/walk.sh runs many seeds for a time, two processes at most.

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <iomanip>
#include <cstring>

#include "payments/card_dialog.h"
#include "payments/card_gateway.h"
#include "tests/app/program/sequence_walk.h"

namespace {

using namespace seqwalk;

long EnvNumber(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}
std::string EnvText(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// What a crash or a hang prints: the seed and where its steps are.
char crashNote[1024] = "walk: no seed running\n";

void OnFatalSignal(int sig) {
  ssize_t ignored = ::write(2, crashNote, std::strlen(crashNote));
  (void)ignored;
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Ends the process when the walk makes no step for a while: a form that
// waits for a hand that never comes.
void StartWatchdog(long seconds) {
  static bool started = false;
  if (started || seconds <= 0) return;
  started = true;
  std::thread([seconds] {
    long last = -1, still = 0;
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const long now = Progress().load();
      still = now == last ? still + 1 : 0;
      last = now;
      if (still >= seconds) {
        const char hang[] = "walk: HANG, no step for the watchdog's time\n";
        ssize_t ignored = ::write(2, hang, sizeof hang - 1);
        ignored = ::write(2, crashNote, std::strlen(crashNote));
        (void)ignored;
        ::_exit(3);
      }
    }
  }).detach();
}

std::string Replay(std::uint64_t seed, int steps) {
  return "WALK_SEED=" + std::to_string(seed) + " WALK_STEPS=" + std::to_string(steps) +
         " QT_QPA_PLATFORM=offscreen build/tests/program_sequence_walk_tests --gtest_filter=SequenceWalk.Seeds";
}

TEST(SequenceWalk, Seeds) {
  std::vector<std::uint64_t> seeds;
  if (const long one = EnvNumber("WALK_SEED", -1); one >= 0) {
    seeds.push_back(std::uint64_t(one));
  } else {
    const long first = EnvNumber("WALK_FIRST_SEED", 1), count = EnvNumber("WALK_SEEDS", 3);
    for (long s = first; s < first + count; ++s) seeds.push_back(std::uint64_t(s));
  }
  const int steps = int(EnvNumber("WALK_STEPS", 120));
  const std::string logDir = EnvText("WALK_LOG_DIR");
  const std::string report = EnvText("WALK_REPORT");
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) std::signal(sig, OnFatalSignal);
  StartWatchdog(EnvNumber("WALK_HANG_SECONDS", 120));

  for (std::uint64_t seed : seeds) {
    Options o;
    o.seed = seed;
    o.steps = steps;
    o.trace = EnvNumber("WALK_TRACE", 0) != 0;
    if (!logDir.empty()) o.logFile = logDir + "/seed-" + std::to_string(seed) + ".steps";
    std::snprintf(crashNote, sizeof crashNote, "walk: seed %llu ended the process; its steps: %s\nreplay: %s\n",
                  static_cast<unsigned long long>(seed), o.logFile.empty() ? "(set WALK_LOG_DIR)" : o.logFile.c_str(),
                  Replay(seed, steps).c_str());
    SequenceWalk w(o);
    const auto start = std::chrono::steady_clock::now();
    const Figures f = w.Run();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int known = 0, fresh = 0;
    std::ostringstream line;
    line << "seed " << seed << " steps " << f.steps << " form-steps " << f.formSteps << " dialogs " << f.dialogs
         << " tickets " << f.tickets << " forms " << f.forms.size() << " tables-verified " << f.verified
         << " workstation " << f.workstation << " checks " << f.checks << " secs " << int(secs)
         << " check-secs " << std::fixed << std::setprecision(1) << f.checkSecs;
    for (const Finding& x : f.findings) {
      const KnownFault* k = KnownFor(x);
      (k ? known : fresh)++;
      line << " | " << (k ? std::string(k->foundHere ? "FOUND " : "KNOWN ") + k->id : std::string("NEW")) << " ["
           << x.kind << "] #" << x.step
           << " " << x.text;
    }
    line << " | forms:";
    for (const std::string& name : f.forms) line << " " << name;
    std::cout << line.str() << "\n";
    if (!report.empty()) std::ofstream(report, std::ios::app) << line.str() << "\n";
    if (fresh == 0) continue;
    std::ostringstream steps;
    int upTo = 0;
    for (const Finding& x : f.findings)
      if (!KnownFor(x)) upTo = std::max(upTo, x.step);
    for (const std::string& s : w.Steps()) {
      const int at = std::atoi(s.c_str() + 1);
      if (at > upTo) break;
      steps << "  " << s << "\n";
    }
    ADD_FAILURE() << "seed " << seed << ": " << fresh << " new finding(s), " << known
                  << " known; replay with: " << Replay(seed, upTo) << "\nthe steps:\n"
                  << steps.str();
  }
  std::snprintf(crashNote, sizeof crashNote, "walk: no seed running\n");
}
}  // namespace

namespace {

// ---- The checks against the clerk's model, each handed a wrong state ----

bool ClerkFindingMentions(const std::vector<std::string>& found, const std::string& part) {
  for (const std::string& f : found)
    if (f.find(part) != std::string::npos) return true;
  return false;
}

// Workstation 15, signed in as AA, on shift 6 (its slot 5's row): each case
// gives the rows a step left and what the walk did, and the words the
// checks must say ("" nothing).
TEST(ClerkChecks, EachReportsTheFaultHandedToIt) {
  using apptest::Rows;
  auto ticket = [](const char* num, const char* client, const char* shift, const char* oper = "AA",
                   const char* timeout = "10:00:00") {
    return apptest::Row{{"Num", num},     {"Pat", client},   {"Pat2", "0"},       {"Total", "2.50"},
                        {"Oper", oper},   {"Wsid", "15"},    {"Shift", shift},    {"Date", "2026-01-05"},
                        {"Ddate", "2026-01-06"}, {"Timeout", timeout}};
  };
  auto line = [](const char* num, const char* desc) {
    return apptest::Row{{"Num", num}, {"Desc", desc}, {"Numi", "1"}, {"Chrg", "2.50"}, {"Ext", "2.50"}};
  };
  auto payment = [](const char* oper, const char* wsid, const char* type = "PP") {
    return apptest::Row{{"Date", "2026-01-05"}, {"InvNum", "1101"}, {"Pay", "5"}, {"Cash", "5"}, {"Oper", oper},
                        {"Pat", "5551234"},    {"Wsid", wsid},      {"Shift", "6"}, {"Type", type}};
  };
  auto paidOut = [](const char* amount, const char* wsid = "5") {
    return apptest::Row{{"Date", "2026-01-05"}, {"Wsid", wsid}, {"Shift", "6"}, {"Oper", "AA"},
                        {"Description", "GASOLINA"}, {"Amount", amount}, {"Type", "GA"}};
  };
  struct Case {
    const char* name;
    Rows inv, invl, trans, cashOut, arinv;
    std::vector<std::string> shown;  // the paid-out amounts the form showed
    std::set<int> inHand;
    const char* expected;
  } cases[] = {
      {"a saved ticket as the clerk made it", {ticket("1101", "5551234", "6")}, {line("1101", "Camisa")}, {}, {}, {},
       {}, {}, ""},
      {"a line under no ticket", {}, {line("1100", "Camisa")}, {}, {}, {}, {}, {}, "neither a saved ticket"},
      {"a line under no number at all", {}, {line("0", "Rojo")}, {}, {}, {}, {}, {}, "under no ticket number"},
      {"the ticket in hand's lines wait", {}, {line("1101", "Camisa")}, {}, {}, {}, {}, {1101}, ""},
      {"a ticket of the wrong client", {ticket("1101", "5559999", "6")}, {}, {}, {}, {}, {}, {},
       "saved for client 5559999, typed 5551234"},
      {"a due time other than chosen", {ticket("1101", "5551234", "6", "AA", "17:00:00")}, {}, {}, {}, {}, {}, {},
       "saved due at 17:00, chosen 10:00"},
      {"a ticket on shift 0", {ticket("1101", "5551234", "0")}, {}, {}, {}, {}, {}, {}, "inv Num 1101: shift 0"},
      {"a ticket with no operator", {ticket("1101", "5551234", "6", "")}, {}, {}, {}, {}, {}, {},
       "inv Num 1101: operator missing"},
      {"a journal row of the reduced workstation", {}, {}, {payment("AA", "5")}, {}, {}, {}, {}, "workstation 5"},
      {"a journal row with no operator", {}, {}, {payment("", "15")}, {}, {}, {}, {}, "operator missing"},
      {"a voucher's charge by the company", {}, {}, {payment("**", "15", "A")}, {}, {}, {}, {}, ""},
      {"an issued account invoice with no operator", {}, {}, {}, {}, {{{"NumFact", "44"}, {"Total", "10"}}}, {}, {},
       "Arinv NumFact 44: operator missing"},
      {"a paid-out as typed", {}, {}, {}, {paidOut("12.50")}, {}, {"12.50"}, {}, ""},
      {"a paid-out stored other than typed", {}, {}, {}, {paidOut("1250")}, {}, {"12,50"}, {}, "stored as 1250.00"},
      {"a paid-out nobody typed", {}, {}, {}, {paidOut("3")}, {}, {}, {}, "no amount typed"},
      {"a paid-out of the unreduced workstation", {}, {}, {}, {paidOut("7", "15")}, {}, {"7"}, {}, "workstation 15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    apptest::ShopData data;
    data.With("inv", c.inv).With("invl", c.invl).With("trans", c.trans).With("CashOut", c.cashOut)
        .With("Arinv", c.arinv);
    clerkcheck::Model m;
    m.workstation = 15;
    m.shifts = {6};
    m.inHand = c.inHand;
    m.paidOutShown = c.shown;
    clerkcheck::StartedTicket t;
    t.client = 5551234;
    t.dueMinutes = 600;
    t.how = "new ticket";
    m.tickets[1101] = t;
    clerkcheck::Seen seen;
    const std::vector<std::string> found = clerkcheck::ClerkDisagreements(data.Database(), m, seen);
    if (*c.expected)
      EXPECT_TRUE(ClerkFindingMentions(found, c.expected)) << ::testing::PrintToString(found);
    else
      EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
    // A row checked once is not reported again at the next step.
    EXPECT_TRUE(clerkcheck::StampDisagreements(data.Database(), m, seen).empty());
  }
}

// Each card charge the gateway approved is one payment's card rows of the
// same amount (a set's rows taken together); a charge the books do not
// hold, or one for no plain amount, is reported.
TEST(ClerkChecks, EachCardChargeIsAStoredCardPayment) {
  auto row = [](const char* ticket, const char* time, const char* card, const char* client = "5551234") {
    return apptest::Row{{"Date", "2026-01-05"}, {"Time", time}, {"InvNum", ticket}, {"Pat", client},
                        {"Pay", card},          {"Card", card}, {"CardType", "4"}, {"Oper", "AA"}};
  };
  struct Case {
    const char* name;
    apptest::Rows trans;
    std::vector<std::string> charged;
    const char* expected;
  } cases[] = {
      {"a pick-up charged and posted", {row("1001", "10:00:00", "21.40")}, {"21.40"}, ""},
      {"a set with a refund, its rows together", {row("1001", "10:00:00", "21.40"), row("1005", "10:00:00", "-10.70")},
       {"10.70"}, ""},
      {"a charge the posting then refused", {}, {"10.70"}, "no card posting of that amount stored, no card row written"},
      {"a charge of another amount than posted", {row("1001", "10:00:00", "21.40")}, {"26.40"},
       "card rows written: 21.40"},
      {"two charges, one posted", {row("1001", "10:00:00", "21.40")}, {"21.40", "21.40"}, "\"21.40\" at the gateway"},
      {"a set's rows of two clients are two payments",
       {row("1001", "10:00:00", "21.40"), row("1005", "10:00:00", "-10.70", "5559999")}, {"10.70"},
       "no card posting of that amount"},
      {"a charge of a negative amount", {}, {"-10.70"}, "no amount a card is charged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    apptest::ShopData data;
    data.With("trans", c.trans);
    clerkcheck::Model m;
    for (const std::string& a : c.charged) m.cardCharges.push_back({a, "selected tickets by Visa", 7});
    clerkcheck::Seen seen;
    const std::vector<std::string> found = clerkcheck::CardDisagreements(data.Database(), m, seen);
    if (*c.expected)
      EXPECT_TRUE(ClerkFindingMentions(found, c.expected)) << ::testing::PrintToString(found);
    else
      EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
    // The step's charges are spent, and its rows seen: the next step starts clean.
    EXPECT_TRUE(m.cardCharges.empty());
    EXPECT_TRUE(clerkcheck::CardDisagreements(data.Database(), m, seen).empty());
  }
  EXPECT_EQ(clerkcheck::RequestedAmount("dc_track=x&dc_transaction_amount=10.70&dc_version=1.2"), "10.70");
  EXPECT_EQ(clerkcheck::RequestedAmount("xdc_transaction_amount=1&dc_transaction_amount=%2D5"), "-5");
  EXPECT_EQ(clerkcheck::RequestedAmount("dc_version=1.2"), "");
}

// Money given back on the history's buttons: the journal, the ticket's
// deposit and its being open again against the amount the form showed and
// the answer given.
TEST(ClerkChecks, MoneyGivenBackIsWhatTheFormShowed) {
  using GivenBack = clerkcheck::Model::GivenBack;
  auto row = [](const char* ticket, const char* type, const char* pay) {
    return apptest::Row{{"Date", "2026-01-05"}, {"InvNum", ticket}, {"Pat", "5559999"}, {"Type", type},
                        {"Pay", pay},           {"Cash", pay},      {"Oper", "AA"}};
  };
  auto open = [](const char* num, const char* deposit) {
    return apptest::Row{{"Num", num}, {"Pat", "5559999"}, {"Total", "12.50"}, {"Deposit", deposit}};
  };
  const GivenBack prepayment{GivenBack::Prepayment, 1002, 500, 500, true, 4};
  const GivenBack refused{GivenBack::Prepayment, 1002, 500, 500, false, 4};
  const GivenBack reinstated{GivenBack::Reinstatement, 990, 1070, 0, true, 4};
  struct Case {
    const char* name;
    apptest::Rows trans, inv;
    GivenBack given;
    const char* expected;
  } cases[] = {
      {"a prepayment removed as shown", {row("1002", "PP", "-5.00")}, {open("1002", "0")}, prepayment, ""},
      {"a prepayment removed for another amount", {row("1002", "PP", "-50.00")}, {open("1002", "0")}, prepayment,
       "the journal gives back 50.00"},
      {"a prepayment removed with no row", {}, {open("1002", "0")}, prepayment, "gives back 0.00 (no row)"},
      {"a deposit left on the ticket", {row("1002", "PP", "-5.00")}, {open("1002", "5.00")}, prepayment,
       "deposit went from 5.00 to 5.00"},
      {"a removal answered No writes nothing", {}, {open("1002", "5.00")}, refused, ""},
      {"a removal answered No and written", {row("1002", "PP", "-5.00")}, {open("1002", "0")}, refused,
       "answered No, yet -5.00 written back"},
      {"a ticket reinstated as paid", {row("990", "R", "-10.70")}, {open("990", "0")}, reinstated, ""},
      {"a reinstatement giving back the tax only", {row("990", "R", "-0.70")}, {open("990", "0")}, reinstated,
       "the journal gives back 0.70"},
      {"a reinstated ticket not open", {row("990", "R", "-10.70")}, {}, reinstated, "not open again"},
      {"a reinstatement of an amount not known, open again", {}, {open("990", "0")},
       GivenBack{GivenBack::Reinstatement, 990, -1, 0, true, 4}, ""},
      {"a reinstatement of an amount not known, not open", {}, {},
       GivenBack{GivenBack::Reinstatement, 990, -1, 0, true, 4}, "an amount not known on ticket 990"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    apptest::ShopData data;
    data.With("trans", c.trans).With("inv", c.inv);
    clerkcheck::Model m;
    m.givenBack = {c.given};
    clerkcheck::Seen seen;
    const std::vector<std::string> found = clerkcheck::GivenBackDisagreements(data.Database(), m, seen);
    if (*c.expected)
      EXPECT_TRUE(ClerkFindingMentions(found, c.expected)) << ::testing::PrintToString(found);
    else
      EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
    EXPECT_TRUE(m.givenBack.empty());
  }
}

// The shift a workstation is on: its slot's row when shifts are kept per
// workstation (11 to 20 share the rows of 1 to 10), else the first row.
TEST(ClerkChecks, TheShiftOfAWorkstationIsItsSlotsRow) {
  struct Case {
    const char* perWorkstation;
    int workstation, shift;
  } cases[] = {{"Y", 5, 6}, {"Y", 15, 6}, {"Y", 20, 1}, {"Y", 10, 11}, {"N", 15, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.perWorkstation) + " " + std::to_string(c.workstation));
    apptest::ShopData data;
    apptest::Rows shifts;
    for (int r = 1; r <= 10; ++r) shifts.push_back({{"Number", std::to_string(r + 1)}});
    shifts[0] = {{"Number", c.workstation == 20 ? "1" : "2"}};
    data.With("Shift", shifts).With("system", {{{"PrintInvOnTop", c.perWorkstation}}});
    EXPECT_EQ(clerkcheck::ShiftNow(data.Database(), c.workstation), c.shift);
  }
}

// An amount as the screen reads it.
TEST(ClerkChecks, TheScreenReadsPlainAmountsOnly) {
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"12.50", 1250}, {"12.5", 1250}, {"7", 700}, {".5", 50}, {"0.01", 1}, {"12,50", -1}, {"1e5", -1},
      {"-12.50", -1},  {"inf", -1},    {"0", -1},  {"3.255", -1}, {"", -1}, {".", -1}, {"1.2.3", -1},
      {"99999999999999999999", -1}};
  for (const auto& [typed, cents] : cases) {
    const auto v = clerkcheck::ScreenAmount(typed);
    EXPECT_EQ(v ? *v : -1, cents) << "\"" << typed << "\"";
  }
}

}  // namespace

namespace {

// ---- Faults the walk found, each as a plain test ----

// A ticket in hand, as the walk starts one: the manager signed in, client
// 5551234, a number from "Crea Factura F5", the proposed due day and the
// third due time; the line grid has the focus and the top fields are
// closed until the ticket is saved or cancelled.
void StartATicket(walk::WalkedProgram& p) {
  app::TPosF& pos = *p.pos;
  ASSERT_TRUE(p.SignIn());
  pos.wwDBECliNum.UserClick();
  pos.Type("5551234\r");
  pos.wwDBEInvNum.UserClick();
  pos.SpeedButton24.UserClick();
  ASSERT_TRUE(pos.wwDbdatet.Focused());
  pos.Type("\r");
  pos.wwDBComboBox2.UserSelect(2);
  ASSERT_TRUE(pos.wwDBGrid1.Focused());
  ASSERT_FALSE(pos.wwDBECliNum.EnabledChain()) << "the client field is closed during the ticket";
}

// While a ticket is in hand, "Repite # Cliente" (Ins), the client panel's
// "Busca Cliente" and its "OK" moved the focus to the closed client field
// without asking whether it could take it: the platform's error ("Cannot
// focus a disabled or invisible window (wwDBECliNum)", in English) reached
// the screen. Seeds 2 and 3 of the walk met it (seed 2 step 55, seed 3
// step 84).
TEST(SequenceWalkFaults, ClientKeysDuringATicketRaiseNoError) {
  walk::WalkedProgram p(FillShop);
  ASSERT_TRUE(p.started) << p.out.str();
  StartATicket(p);
  app::TPosF& pos = *p.pos;
  auto* search = pos.Find<ui::SpeedButton>("SpeedButton30");
  ASSERT_NE(search, nullptr);
  p.Click("menu:Clientes/Repite # Cliente", [&] { pos.RepiteCliente1.Click(); });
  p.Click("client panel: Busca Cliente", [&] { search->UserClick(); });
  auto* ok = pos.Find<ui::SpeedButton>("SpeedButton5");
  ASSERT_NE(ok, nullptr);
  ASSERT_TRUE(ok->Showing());
  p.Click("client panel: OK", [&] { ok->UserClick(); });
  p.Click("menu:Clientes/Crea # Cliente", [&] { pos.CreaClienteF51.Click(); });
  EXPECT_TRUE(p.escaped.empty()) << ::testing::PrintToString(p.escaped);
  EXPECT_TRUE(pos.wwDBGrid1.Focused()) << "the ticket goes on where it was";
}

// A ticket in hand closes the top fields; handlers run then (a form closed,
// a menu, a key, also after "Reinicia" and a new number)
// sent the focus back to one of them unasked, and the platform's English
// "Cannot focus a disabled or invisible window (...)" reached the clerk.
// The focus now stays where it was. Each path is walked on a fresh counter,
// in the state the walk met it in (seeds 203, 205, 206, 207, 209, 214, 216
// of a 150-step run).
TEST(SequenceWalkFaults, PathsBackToTheTopFieldsLeaveATicketInHandAlone) {
  struct Path {
    std::string name;
    bool restarted;  // "Reinicia" pressed, then "Crea Factura F5": a fresh ticket's number
    std::function<void(walk::WalkedProgram&)> walk;
  };
  auto press = [](ui::Form& f, const char* name) {
    auto* b = f.Find<ui::Control>(name);
    ASSERT_NE(b, nullptr) << f.ClassName() << " " << name;
    b->UserClick();
  };
  auto escape = [](ui::Form& f) { f.PressKey(ui::vk::Escape); };
  auto conveyor = [=](bool recount) {
    return [=](walk::WalkedProgram& p) {
      p.driver->scripts["TConvVF"] = escape;
      if (recount) p.dialogs->yesToAll = true;
      auto* sb = p.pos->Find<ui::SpeedButton>("SBConv");
      ASSERT_NE(sb, nullptr);
      sb->UserClick();
    };
  };
  auto onName = [](walk::WalkedProgram& p, ui::KeyCode key) {
    p.pos->EdPatName.UserClick();
    p.pos->PressKey(key);
  };
  const std::vector<Path> paths = {
      {"Conveyor closed, Recalcula answered Si", false, conveyor(true)},
      {"Conveyor closed, Recalcula answered No", false, conveyor(false)},
      {"menu Facturas/Pago Adelantado", true, [](walk::WalkedProgram& p) { p.pos->PagoAdelantado1.Click(); }},
      {"F11 on the client's name", true, [=](walk::WalkedProgram& p) { onName(p, ui::vk::F11); }},
      {"F8, the ticket-change form closed with Esc", true,
       [=](walk::WalkedProgram& p) {
         p.driver->scripts["TChangeInvFF"] = escape;
         onName(p, ui::vk::F8);
       }},
      {"Busca Cliente, then Nuevo Cliente and its OK", false,
       [=](walk::WalkedProgram& p) {
         p.driver->scripts["TKeybAF"] = [=](ui::Form& f) { press(f, "BtnNuevo"); };
         p.driver->scripts["TAboutNewClF"] = [=](ui::Form& f) { press(f, "BitBtn1"); };
         auto* b = p.pos->Find<ui::Control>("BuscaCliBtn");
         ASSERT_NE(b, nullptr);
         b->UserClick();
       }},
      {"Cobrar Fact./Sin Numero Factura, its OK", false,
       [=](walk::WalkedProgram& p) {
         p.driver->scripts["TAboutPickup2F"] = [=](ui::Form& f) { press(f, "BitBtn1"); };
         p.pos->SinNumeroFactura1.Click();
       }},
  };
  for (const Path& path : paths) {
    SCOPED_TRACE(path.name);
    walk::WalkedProgram p(FillShop);
    ASSERT_TRUE(p.started) << p.out.str();
    StartATicket(p);
    app::TPosF& pos = *p.pos;
    if (path.restarted) {
      auto* restart = pos.Find<ui::SpeedButton>("SpeedButton11");
      ASSERT_NE(restart, nullptr);
      restart->UserClick();
      p.h.clock.Advance(std::chrono::seconds(2));
      pos.SpeedButton24.UserClick();
    }
    const std::size_t from = p.dialogs->said.size();
    p.Click(path.name, [&] { path.walk(p); });
    EXPECT_TRUE(p.escaped.empty()) << ::testing::PrintToString(p.escaped);
    for (std::size_t i = from; i < p.dialogs->said.size(); ++i)
      EXPECT_EQ(p.dialogs->said[i].find("Cannot focus"), std::string::npos) << p.dialogs->said[i];
    // "Reinicia" drops the ticket in hand for a fresh one, whose header is
    // open; otherwise the lines keep the top fields closed.
    EXPECT_EQ(pos.wwDBEInvNum.CanFocus(), path.restarted) << "the top fields as the ticket in hand has them";
  }
  // Between tickets the fields are open: the same OK moves the focus there.
  walk::WalkedProgram p(FillShop);
  ASSERT_TRUE(p.started) << p.out.str();
  ASSERT_TRUE(p.SignIn());
  p.pos->wwDBEInvNum.UserClick();
  ASSERT_TRUE(p.pos->wwDBEInvNum.Focused());
  p.driver->scripts["TAboutPickup2F"] = [=](ui::Form& f) { press(f, "BitBtn1"); };
  p.Click("Cobrar Fact./Sin Numero Factura", [&] { p.pos->SinNumeroFactura1.Click(); });
  EXPECT_TRUE(p.escaped.empty()) << ::testing::PrintToString(p.escaped);
  EXPECT_TRUE(p.pos->wwDBECliNum.Focused());
}

// F5 drawn in the ticket field while the due day is closed (after F7,
// "Recalcula" and an item button before any ticket) sent the focus to the
// closed due day: the English "Cannot focus ... (wwDbdatet)" reached the
// clerk (seed 6185 step 8 of a 150-step run). The focus stays.
TEST(SequenceWalkFaults, F5WithTheDueDayClosedRaisesNoError) {
  walk::WalkedProgram p(FillShop);
  ASSERT_TRUE(p.started) << p.out.str();
  ASSERT_TRUE(p.SignIn());
  app::TPosF& pos = *p.pos;
  pos.wwDBECliNum.UserClick();
  pos.Type("5551234\t");
  const std::size_t from = p.dialogs->said.size();
  p.Click("F7", [&] { pos.PressKey(ui::vk::F7); });
  for (const char* name : {"SpeedButton1", "MB14"}) {
    auto* b = pos.Find<ui::Control>(name);
    ASSERT_NE(b, nullptr) << name;
    p.Click(name, [&] { b->UserClick(); });
  }
  ASSERT_FALSE(pos.wwDbdatet.CanFocus()) << "the state the walk met: the due day closed";
  pos.wwDBEInvNum.UserClick();
  p.Click("F5", [&] { pos.PressKey(ui::vk::F5); });
  EXPECT_TRUE(p.escaped.empty()) << ::testing::PrintToString(p.escaped);
  for (std::size_t i = from; i < p.dialogs->said.size(); ++i)
    EXPECT_EQ(p.dialogs->said[i].find("Cannot focus"), std::string::npos) << p.dialogs->said[i];
}

// The hotel form's department box: a number no department has was said in
// English ("Department 33 not found"); the walk met it on seeds 18, 24 and
// 33 of its first long run (steps 184, 160, 160).
TEST(SequenceWalkFaults, AnUnknownDepartmentIsSaidInSpanish) {
  walk::WalkedProgram p(FillShop);
  ASSERT_TRUE(p.started) << p.out.str();
  ASSERT_TRUE(p.SignIn());
  bool typed = false;
  p.driver->scripts["THotelF"] = [&](ui::Form& f) {
    auto* department = f.Find<ui::Control>("wwDBEdit3");
    ASSERT_NE(department, nullptr);
    ASSERT_TRUE(department->CanFocus());
    department->UserClick();
    f.Type("33");
    f.PressKey(ui::vk::Tab);
    typed = true;
  };
  p.Click("shell:Hotel", [&] { p.pos->SpeedButton41.Click(); });
  ASSERT_TRUE(typed) << ::testing::PrintToString(p.driver->opened);
  ASSERT_FALSE(p.dialogs->said.empty()) << "the number is refused with a message";
  for (const std::string& said : p.dialogs->said) EXPECT_FALSE(LooksEnglish(said)) << said;
  EXPECT_TRUE(p.escaped.empty()) << ::testing::PrintToString(p.escaped);
}

// The card form's "Test" with no gateway configured said so in English
// ("Error: the card gateway is not configured."); a gateway that cannot be
// reached said the connection's own English words. Both are said in the
// screen's language; the connection's words go to the log.
TEST(SequenceWalkFaults, TheCardFormsTestIsSaidInSpanish) {
  walk::WalkedProgram p(FillShop);
  ASSERT_TRUE(p.started) << p.out.str();
  ASSERT_TRUE(p.SignIn());
  bool tested = false;
  p.driver->scripts["TCC_CpF"] = [&](ui::Form& f) {
    auto& card = dynamic_cast<payments::TCC_CpF&>(f);
    card.SpeedButton6.UserClick();
    tested = true;
  };
  const std::size_t from = p.dialogs->said.size();
  p.Click("card form", [&] {
    payments::CardDialogIn in;
    in.CC_Comp = "a";
    in.EditAmnt = "21.4";
    in.InvoiceNoV = "1001";
    in.OperV = "AA";
    in.patnum = 5551234;
    in.PayWV = "CREDIT";
    payments::RunCardDialog(*p.pos, in);
  });
  ASSERT_TRUE(tested) << ::testing::PrintToString(p.driver->opened);
  ASSERT_GT(p.dialogs->said.size(), from) << "the test says the gateway is not configured";
  for (std::size_t i = from; i < p.dialogs->said.size(); ++i)
    EXPECT_FALSE(LooksEnglish(p.dialogs->said[i])) << p.dialogs->said[i];
  const std::string unreachable =
      payments::CardReasonOnScreen("Error: certificate verify failed: unable to get local issuer certificate");
  EXPECT_FALSE(LooksEnglish(unreachable)) << unreachable;
  EXPECT_EQ(unreachable.rfind("Error: ", 0), 0u) << unreachable;
  EXPECT_TRUE(p.escaped.empty()) << ::testing::PrintToString(p.escaped);
}

// A number in the client field that the clerk chose whole on screen
// (Ctrl+A) is typed over. It was typed after: the screen put the field's
// text back whenever it drew the window, which dropped the choice, and the
// counter's own edit typed at the end of its text whatever the screen
// showed chosen. The walk met it on seed 7014 (step 29): "11" left in the
// field by a new client, then 5553333 typed over it became 115553333.
TEST(SequenceWalkFaults, AClientNumberChosenOnScreenIsTypedOver) {
  walk::WalkedProgram p(FillShop, std::make_unique<SequenceDriver>());
  ASSERT_TRUE(p.started) << p.out.str();
  ASSERT_TRUE(p.SignIn());
  app::TPosF& pos = *p.pos;
  auto* field = qobject_cast<QLineEdit*>(ui::qt::WidgetOf(pos.wwDBECliNum));
  ASSERT_NE(field, nullptr);
  QWidget* window = ui::qt::WindowOf(pos);
  QApplication::setActiveWindow(window);
  QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
  ASSERT_TRUE(pos.wwDBECliNum.Focused());
  QTest::keyClicks(field, "11");
  ASSERT_EQ(pos.wwDBECliNum.Text(), "11");
  for (int time = 0; time < 2; ++time) {
    SCOPED_TRACE(time);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(field->selectedText(), field->text());
    ui::qt::WindowOf(pos);  // the window drawn again while the text is chosen
    QTest::keyClicks(field, "5553333");
    EXPECT_EQ(pos.wwDBECliNum.Text(), "5553333");
    EXPECT_EQ(field->text().toStdString(), "5553333");
  }
  EXPECT_TRUE(p.escaped.empty()) << ::testing::PrintToString(p.escaped);
}

}  // namespace

// The automatic coupon's "Guarda" from the client list's coupon maker, after
// a save its number field refused: the next save waited ten seconds and
// failed on the table "system" as if another workstation held it, with one
// program running. The walk met it on seed 7212, step 7.
TEST(SequenceWalkFaults, TheAutomaticCouponSavesAfterARefusedNumber) {
  walk::WalkedProgram p(FillShop);
  ASSERT_TRUE(p.started) << p.out.str();
  ASSERT_TRUE(p.SignIn());
  std::vector<std::string> errors;
  bool promo = false;
  auto press = [&](ui::Form& f, const char* name) {
    auto* b = f.Find<ui::Control>(name);
    ASSERT_NE(b, nullptr) << f.ClassName() << " " << name;
    try {
      b->UserClick();
    } catch (const std::exception& e) {
      errors.push_back(e.what());
    }
  };
  auto type = [&](ui::Form& f, const char* name, const std::string& keys) {
    auto* e = f.Find<ui::Control>(name);
    ASSERT_NE(e, nullptr) << name;
    try {
      e->UserClick();
      if (auto* edit = dynamic_cast<ui::DBEdit*>(e)) edit->SelectAll();
      f.Type(keys);
    } catch (const std::exception& ex) {
      errors.push_back(ex.what());
    }
  };
  p.driver->scripts["TClientf"] = [&](ui::Form& f) { press(f, "SpeedButton7"); };
  p.driver->scripts["TCuponMakerF"] = [&](ui::Form& f) { press(f, "SpeedButton3"); };
  p.driver->scripts["TCuponPromoF"] = [&](ui::Form& f) {
    promo = true;
    press(f, "Button1");
    type(f, "EdPieces", "1e9\t");
    // On screen the button is pressed though the field refused to be left:
    // the save runs with the refused number in it.
    try {
      f.Find<ui::Button>("Button1")->Click();
    } catch (const std::exception& e) {
      errors.push_back(e.what());
    }
    type(f, "EdDescription", "1002\r");
    const std::size_t before = errors.size();
    press(f, "Button1");
    EXPECT_EQ(errors.size(), before) << ::testing::PrintToString(errors);
  };
  p.Click("menu:Listados/Listado Deudores", [&] { p.pos->ListadoDeudores1.Click(); });
  ASSERT_TRUE(promo) << ::testing::PrintToString(p.driver->opened);
  for (const std::string& said : p.dialogs->said) EXPECT_EQ(said.find("10227"), std::string::npos) << said;
  EXPECT_TRUE(p.escaped.empty()) << ::testing::PrintToString(p.escaped);
  auto line = payments::OpenTable(*app::DM1->Database1, "PriceL");
  ASSERT_TRUE(line->Locate("Num;MenuPosition", {kdb::TKDBVariant::Integer(11), kdb::TKDBVariant::Integer(36)}, 0));
  EXPECT_EQ(line->FieldByName("Description").AsString(), "1002");
}
