// Workstations (real processes on one data folder) paying one client's
// balance at once: through the balance form, both showing the same balance,
// one payment is taken and the other refused; under load, two posters
// paying a unit at a time until nothing is owed take exactly the balance,
// also when one of them is killed mid-way (after a number of payments
// taken from KDB_TEST_SEED, fixed by default).

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "app/form_helpers.h"
#include "counter/counter_payments.h"
#include "payments/cobro_bal_form.h"
#include "payments/posting.h"
#include "tests/payments/support/payment_shop.h"
#include "tests/support/kdb_test_support.h"

namespace {

using kdb::Currency;
using paytest::RowOf;

// Each role must reach the child unchanged: the parent passes it when starting this same program
// again, and Dispatch compares it there to choose what the child becomes.
const char* kRole = "--balances-workstation";
const char* kPosterRole = "--balances-poster";
constexpr int kClient = 5551234;

// The child: a counter on the folder read first. "pay AMOUNT" opens the
// balance form on the client, types the amount, pays cash, answers
// "shown" and waits for a line before pressing "Cobro    F10"; then
// answers "done msg=<last message>".
void RunWorkstation(const std::string& folder) {
  apptest::ShopData data(folder);
  ui::ScopedHeadless h;
  h.dialogs.AcknowledgeMessages();
  app::TPosF& pos = paytest::OpenCounter();
  std::cout << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream cmd(line);
    std::string verb, amount;
    cmd >> verb >> amount;
    // The other workstation may have written since the last command, so the row is read afresh
    // before the form opens on it.
    app::OpenIfClosed(*pos.wwTBLPat);
    pos.wwTBLPat->Refresh();
    pos.wwTBLPat->Locate("Num", kdb::TKDBVariant::Integer(kClient), 0);
    // Set before the click below, which opens the form. The handler captures locals by reference,
    // so it must have run before this pass of the loop ends.
    h.driver.OnModal("TcobroBalf", [&](ui::Form& form) {
      auto& f = dynamic_cast<payments::TcobroBalf&>(form);
      f.PressKey(ui::vk::Tab);
      f.Type(amount);
      f.PressKey(ui::vk::Tab);
      f.wwDBCBPayM.UserSelect(payments::kCash);
      // The flushed answer and the blocking read after it hold the form open, so the parent can
      // bring both workstations to this point before either pays.
      std::cout << "shown " << f.DBEdit2.Text() << std::endl;
      std::string go;
      std::getline(std::cin, go);
      f.BitBtn1.UserClick();
      // A refused payment leaves the result at 0 with the form still open. It has to be closed
      // here, or "done" would never be sent.
      if (f.ModalResult() == 0) f.BitBtn4.UserClick();
    });
    // Texts pile up over the commands. Comparing sizes keeps an earlier command's message from
    // being reported as this one's.
    const size_t before = h.dialogs.Texts().size();
    paytest::ControllerOf<counter::TCounterPayments>(pos)->SBPagoBClick(nullptr);
    const auto texts = h.dialogs.Texts();
    std::string msg = texts.size() > before ? texts.back() : std::string();
    // The parent reads one line per answer, so line breaks inside a message become blanks.
    for (char& c : msg)
      if (c == '\n' || c == '\r') c = ' ';
    std::cout << "done msg=" << msg << std::endl;
  }
  ui::App().FreeForms();
}

// The poster: pays 1.00 at a time on the client's balance until refused.
void RunPoster(const std::string& folder) {
  apptest::ShopData data(folder);
  // The refusal is the one way out of the loop. Any other exception escapes and ends the process
  // abnormally, which the parent sees in the survivor's exit status.
  for (;;) {
    payments::BalancePaymentInput in;
    in.Client = {kClient, 0};
    in.Paid = Currency::FromInt(1);
    in.Oper = "BB";
    in.Today = 46027.0;  // 2026-01-05
    try {
      payments::PostBalancePayment(data.Database(), in);
    } catch (const payments::EBalanceAmount&) {
      break;
    }
  }
}

// The static object below runs this constructor before main. A poster does its work right here and
// exits; a workstation waits for the test environment's set-up, which comes before the first test.
// Both leave through _exit, so a child never runs the tests itself.
struct Dispatch {
  Dispatch() {
    const bool workstation = kdbtest::StartedAs(kRole), poster = kdbtest::StartedAs(kPosterRole);
    if (!workstation && !poster) return;
    if (poster) {
      RunPoster(std::getenv("BALANCES_POSTER_FOLDER"));
      ::_exit(0);
    }
    class Env : public ::testing::Environment {
      void SetUp() override {
        std::string folder;
        std::getline(std::cin, folder);
        RunWorkstation(folder);
        // _exit does not flush C++ streams, so pending answers are pushed out first.
        std::cout.flush();
        ::_exit(0);
      }
    };
    ::testing::AddGlobalTestEnvironment(new Env);
  }
} dispatch;

paytest::Shop Owing(const char* balance) {
  paytest::Shop shop;
  paytest::Client c;
  c.Num = kClient;
  c.Balance = balance;
  shop.clients = {c};
  for (auto& [k, v] : shop.system)
    if (k == "Inv_Text9") v = "......7..................";  // no receipt
  return shop;
}

struct Totals {
  int rows = 0;
  Currency paid;
  Currency balance;
  Currency payToBal;
};

// The deposits come from the first day row, so the payments of a test must fall on one date. With
// no day row the amount stays zero.
Totals TotalsOf(apptest::ShopData& data) {
  Totals t;
  kdb::TKDBTable& trans = data.Open("trans");
  for (trans.First(); !trans.Eof(); trans.Next()) {
    ++t.rows;
    t.paid += trans.FieldByName("Pay").AsCurrency();
  }
  trans.Close();
  kdb::TKDBTable& pat = data.Open("pat");
  pat.Locate("Num", kdb::TKDBVariant::Integer(kClient), 0);
  t.balance = pat.FieldByName("Balance").AsCurrency();
  pat.Close();
  kdb::TKDBTable& day = data.Open("day");
  day.First();
  if (!day.Eof()) t.payToBal = day.FieldByName("PayToBal").AsCurrency();
  day.Close();
  return t;
}

TEST(BalanceWorkstations, TwoPayingTheSameBalanceAtOnceCountTheMoneyOnce) {
  apptest::ShopData data;
  Owing("50").Make(data);
  kdbtest::ScriptedChild a(kRole), b(kRole);
  kdbtest::WaitReady(a, data.Folder());
  kdbtest::WaitReady(b, data.Folder());
  a.Send("pay 50");
  b.Send("pay 50");
  // Both answers are awaited before either "go". Otherwise one could pay first and the other would
  // open on a balance already reduced.
  EXPECT_EQ(a.Receive(), "shown 50.00");
  EXPECT_EQ(b.Receive(), "shown 50.00") << "both see what is owed";
  a.Send("go");
  b.Send("go");
  const std::string ra = a.Receive(), rb = b.Receive();
  const int taken = (ra == "done msg=Presione Enter para continuar") + (rb == "done msg=Presione Enter para continuar");
  EXPECT_EQ(taken, 1) << ra << " | " << rb;
  for (const std::string& r : {ra, rb})
    if (r != "done msg=Presione Enter para continuar") {
      EXPECT_NE(r.find("No se pudo cobrar"), std::string::npos) << r;
    }
  const Totals t = TotalsOf(data);
  EXPECT_EQ(t.rows, 1);
  EXPECT_EQ(t.balance, Currency());
  EXPECT_EQ(t.payToBal, Currency::FromInt(50));
}

// Running the program anew gives the poster its own state instead of a copy of the parent's open
// tables. The folder travels in the environment, set in the child alone; 127 reports a failed
// start.
pid_t StartPoster(const std::string& folder) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("BALANCES_POSTER_FOLDER", folder.c_str(), 1);
    ::execl("/proc/self/exe", "payments_tests", kPosterRole, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

TEST(BalanceWorkstations, UnderLoadAndWithOneKilledTheBalanceIsTakenExactlyOnce) {
  const char* seedText = std::getenv("KDB_TEST_SEED");
  const unsigned seed = seedText ? unsigned(std::strtoul(seedText, nullptr, 10)) : 7u;
  // Gives 10 to 39, and 17 for the default seed 7, well short of the 120 payments needed to clear
  // the balance.
  const int killAfter = 10 + int(seed % 30);
  apptest::ShopData data;
  Owing("120").Make(data);
  const pid_t victim = StartPoster(data.Folder());
  const pid_t survivor = StartPoster(data.Folder());
  ASSERT_GT(victim, 0);
  ASSERT_GT(survivor, 0);
  int rows = 0;
  // The count may already be past killAfter when seen, as the posters keep running. The limit of
  // 5000 polls, at least 10 seconds, stops a stuck poster from hanging the test.
  for (int i = 0; i < 5000 && rows < killAfter; ++i) {
    ::usleep(2000);
    rows = paytest::CountRows(data, "trans");
  }
  ::kill(victim, SIGKILL);
  int status = 0;
  ::waitpid(victim, &status, 0);
  ASSERT_GE(rows, killAfter) << "seed " << seed << ": the posters never got going";
  ::waitpid(survivor, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "seed " << seed;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "seed " << seed;
  const Totals t = TotalsOf(data);
  EXPECT_EQ(t.balance, Currency()) << "seed " << seed;
  // 120 owed at 1.00 a payment makes 120 rows wherever the kill fell. A payment left half written
  // would make rows, balance and deposits disagree.
  EXPECT_EQ(t.rows, 120) << "seed " << seed;
  EXPECT_EQ(t.paid, Currency::FromInt(120)) << "seed " << seed;
  EXPECT_EQ(t.payToBal, Currency::FromInt(120)) << "seed " << seed;
}

}  // namespace
