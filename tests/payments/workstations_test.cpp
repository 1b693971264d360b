// Two workstations (real processes on one data folder) delivering the same
// ticket: the one that claimed it takes the money, the other is told the
// ticket is in use (or, once it is gone, finds it delivered); the money is
// counted once.

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "payments/cobro1_form.h"
#include "tests/payments/support/payment_shop.h"
#include "tests/support/kdb_test_support.h"

namespace {

using paytest::RowOf;

const char* kWorkstationRole = "--payments-workstation";
const std::string kLocked = "Factura esta siendo usada por otro terminal. Favor de trabajar en otra factura.";

// The child: a counter on the folder read first. Commands:
//   "pickup N"      types N, pays in full at once
//   "pickup N hold" types N, answers "shown" when the payment form is up,
//                   waits for "pay" on its input, then pays
// Each answers "done shown=<0|1> msg=<last message>".
void RunWorkstation(const std::string& folder) {
  apptest::ShopData data(folder);
  ui::ScopedHeadless h;
  h.dialogs.AcknowledgeMessages();
  app::TPosF& pos = paytest::OpenCounter();
  std::cout << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream cmd(line);
    std::string verb, mode;
    int num = 0;
    cmd >> verb >> num >> mode;
    bool shown = false;
    try {
      h.driver.OnModal("Tcobro1F", [&](ui::Form& form) {
        shown = true;
        if (mode == "hold") {
          std::cout << "shown" << std::endl;
          std::string go;
          std::getline(std::cin, go);
        }
        dynamic_cast<payments::Tcobro1F&>(form).BitBtn1.UserClick();
      });
      const size_t before = h.dialogs.Texts().size();
      paytest::TypeTicketNumber(pos, num);
      const auto texts = h.dialogs.Texts();
      std::string msg = texts.size() > before ? texts.back() : std::string();
      for (char& c : msg)
        if (c == '\n' || c == '\r') c = ' ';
      std::cout << "done shown=" << shown << " msg=" << msg << std::endl;
    } catch (const std::exception& e) {
      std::cout << "error " << e.what() << std::endl;
    }
    pos.wwDBEOperator.SetFocus();
  }
  ui::App().FreeForms();
}

struct WorkstationsDispatch {
  WorkstationsDispatch() {
    if (kdbtest::StartedAs(kWorkstationRole)) {
      class Env : public ::testing::Environment {
        void SetUp() override {
          std::string folder;
          std::getline(std::cin, folder);
          RunWorkstation(folder);
          std::cout.flush();
          ::_exit(0);
        }
      };
      ::testing::AddGlobalTestEnvironment(new Env);
    }
  }
} workstationsDispatch;

using kdbtest::WaitReady;

std::string DayTakings(apptest::ShopData& data) {
  kdb::TKDBTable& d = data.Open("day");
  d.First();
  const std::string v = d.Eof() ? "" : d.FieldByName("TotDollarIn").AsString();
  d.Close();
  return v;
}

TEST(TwoWorkstations, TheOneHoldingTheTicketIsPaidTheOtherIsToldItIsInUse) {
  apptest::ShopData data;
  paytest::OpenTickets(2001, 2001).Make(data);
  kdbtest::ScriptedChild a(kWorkstationRole), b(kWorkstationRole);
  WaitReady(a, data.Folder());
  WaitReady(b, data.Folder());
  a.Send("pickup 2001 hold");
  ASSERT_EQ(a.Receive(), "shown");
  EXPECT_EQ(b.Command("pickup 2001"), "done shown=0 msg=" + kLocked);
  // An unknown number never reaches for a ticket held elsewhere.
  EXPECT_EQ(b.Command("pickup 9999"), "done shown=0 msg=");
  a.Send("pay");
  EXPECT_EQ(a.Receive(), "done shown=1 msg=Presione Enter para continuar");
  // Once delivered, the other workstation finds it in the history.
  const std::string later = b.Command("pickup 2001");
  EXPECT_EQ(later.rfind("done shown=0 msg=", 0), 0u) << later;
  EXPECT_EQ(later.find(kLocked), std::string::npos) << later;
  EXPECT_EQ(paytest::CountRows(data, "trans"), 1);
  EXPECT_EQ(DayTakings(data), "10.7");
  EXPECT_TRUE(RowOf(data, "inv", "Num", 2001, {"Num"}).empty());
}

TEST(TwoWorkstations, DeliveringAtOnceCountsTheMoneyOnce) {
  apptest::ShopData data;
  const int first = 3001, last = 3008;
  paytest::OpenTickets(first, last).Make(data);
  kdbtest::ScriptedChild a(kWorkstationRole), b(kWorkstationRole);
  WaitReady(a, data.Folder());
  WaitReady(b, data.Folder());
  int paid = 0;
  for (int n = first; n <= last; ++n) {
    a.Send("pickup " + std::to_string(n));
    b.Send("pickup " + std::to_string(n));
    const std::string ra = a.Receive(), rb = b.Receive();
    const int shown = (ra.rfind("done shown=1", 0) == 0) + (rb.rfind("done shown=1", 0) == 0);
    // One claims the ticket and pays; the other finds it in use or gone.
    EXPECT_EQ(shown, 1) << ra << " | " << rb;
    for (const std::string& r : {ra, rb}) EXPECT_EQ(r.rfind("done", 0), 0u) << r;
    ++paid;
  }
  EXPECT_EQ(paytest::CountRows(data, "trans"), paid);
  EXPECT_EQ(paytest::CountRows(data, "inv"), 0);
  EXPECT_EQ(DayTakings(data), std::to_string(paid * 107 / 10) + "." + std::to_string(paid * 107 % 10));
}

}  // namespace
