// A workstation killed while it posts payments: every ticket is afterwards
// either still open and unpaid, or delivered with its journal row, its
// history date and its lines gone; the day's takings match the journal.
// The kill comes after a number of postings taken from KDB_TEST_SEED
// (fixed by default).

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "payments/posting.h"
#include "tests/payments/support/payment_shop.h"
#include "tests/support/kdb_test_support.h"

namespace {

const char* kKilledPostingRole = "--payments-poster";
constexpr int kFirst = 4001, kLast = 4400;

double Today() { return 46027.0; }  // 2026-01-05

// The child: pays every ticket in turn until it is killed.
struct Poster {
  Poster() {
    if (!kdbtest::StartedAs(kKilledPostingRole)) return;
    apptest::ShopData data(std::getenv("PAYMENTS_POSTER_FOLDER"));
    for (int n = kFirst; n <= kLast; ++n) {
      payments::PaymentInput in;
      in.InvNum = n;
      in.Paid = in.Balance = kdb::Currency::FromRaw(107000);
      in.Oper = "AA";
      in.Client = {5551234, 0};
      in.Today = Today();
      payments::PostFullPayment(data.Database(), in);
    }
    ::_exit(0);
  }
} poster;

int CountTrans(apptest::ShopData& data) { return paytest::CountRows(data, "trans"); }

TEST(KilledPosting, EveryTicketIsEitherOpenOrWhollyDelivered) {
  const char* seedText = std::getenv("KDB_TEST_SEED");
  const unsigned seed = seedText ? unsigned(std::strtoul(seedText, nullptr, 10)) : 7u;
  const int killAfter = 20 + int(seed % 60);
  apptest::ShopData data;
  paytest::Shop shop = paytest::OpenTickets(kFirst, kLast);
  shop.Make(data);

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("PAYMENTS_POSTER_FOLDER", data.Folder().c_str(), 1);
    ::execl("/proc/self/exe", "payments_tests", kKilledPostingRole, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int posted = 0;
  for (int i = 0; i < 3000 && posted < killAfter; ++i) {
    ::usleep(2000);
    posted = CountTrans(data);
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_GE(posted, killAfter) << "seed " << seed << ": the poster never got going";

  // Whoever opens the tables next undoes a torn write first.
  int delivered = 0;
  kdb::TKDBTable& inv = data.Open("inv");
  kdb::TKDBTable& trans = data.Open("trans");
  kdb::TKDBTable& hist = data.Open("hist");
  kdb::TKDBTable& invl = data.Open("invl");
  invl.SetIndexFieldNames("Num");
  for (int n = kFirst; n <= kLast; ++n) {
    const auto key = kdb::TKDBVariant::Integer(n);
    const bool open = inv.Locate("Num", key, 0);
    const bool paid = trans.Locate("InvNum", key, 0);
    ASSERT_TRUE(hist.Locate("Num", key, 0));
    const bool dated = !hist.FieldByName("DateP").IsNull();
    const bool lines = invl.Locate("Num", key, 0);
    EXPECT_NE(open, paid) << "ticket " << n << " seed " << seed;
    EXPECT_EQ(paid, dated) << "ticket " << n << " seed " << seed;
    EXPECT_EQ(open, lines) << "ticket " << n << " seed " << seed;
    delivered += paid;
  }
  EXPECT_EQ(delivered, trans.RecordCount());
  kdb::TKDBTable& day = data.Open("day");
  day.First();
  EXPECT_EQ(day.FieldByName("TotDollarIn").AsCurrency(), kdb::Currency::FromRaw(107000) * delivered)
      << "seed " << seed;
  EXPECT_EQ(day.FieldByName("CliOut").AsInteger(), delivered);
}

}  // namespace
