// A client's open tickets chosen at the counter (Down on the ticket field)
// and paid together on the selected tickets' form, after the single
// ticket's payment form was opened and closed: the stored rows are the
// clerk's tickets and payments only, each in the name of the operator
// signed in; the counter then takes the client again.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_window.h"
#include "payments/choose_form.h"
#include "payments/cobro1_form.h"
#include "payments/cobro_todas_form.h"
#include "payments/save_dialog.h"
#include "tests/payments/support/money_check.h"
#include "tests/road/counter_window.h"
#include "tests/road/road_support.h"

namespace chosen_tickets {
namespace {

using roadtest::Fields;

class ChosenCounter : public roadtest::CounterWindow {
 public:
  ChosenCounter() : CounterWindow(Rows(), roadtest::CounterTables(), false) {}
  static std::map<std::string, apptest::Rows> Rows() {
    auto rows = roadtest::SmallShop("787");
    roadtest::AddSeries(rows);
    return rows;
  }
  void SignIn() {
    pos->wwDBEOperator.UserClick();
    pos->Type("AA");
    if (pos->OperatorHolder_.empty()) h.driver.OnModal("TOperPasswf", [](ui::Form& d) { d.Type("X\r"); });
    pos->Type("\r");
    h.clock.Advance(std::chrono::milliseconds(200));
  }
  // A saved ticket of one shirt for `client`: its number.
  std::string SavedShirt(const std::string& client) {
    SignIn();
    roadtest::ClientNumberAndDay(*pos, client);
    const std::string num = pos->wwDBEInvNum.Text();
    pos->TMButtons[0]->UserClick();
    MB(1).UserClick();
    h.driver.OnModal("TSaveInvF", [](ui::Form& f) { static_cast<payments::TSaveInvF&>(f).BitBtn1.UserClick(); });
    pos->Button2.UserClick();
    return num;
  }
  // Signed in, the client typed: the focus on the ticket field.
  void Client(const std::string& client) {
    SignIn();
    pos->wwDBECliNum.UserClick();
    pos->Type(client + "\r");
  }
};

TEST(ChosenTickets, PayingTheChosenTicketsAfterTheSingleFormStoresOnlyTheClerksRows) {
  ChosenCounter w;
  const std::string a = w.SavedShirt("5551234");
  const std::string b = w.SavedShirt("5551234");
  ASSERT_EQ(w.RowsOf("inv").size(), 2u) << w.AllMessages();
  // The next day: the chooser marks every ticket but the day's own.
  w.h.clock.Advance(std::chrono::hours(24));

  // The single ticket's payment form, opened by the number and left with Esc.
  w.Client("5551234");
  ASSERT_EQ(w.Focus(), "wwDBEInvNum") << w.AllMessages();
  bool single = false;
  w.h.driver.OnModal("Tcobro1F", [&](ui::Form& f) {
    single = true;
    f.PressKey(ui::vk::Escape);
  });
  w.pos->Type(a);
  w.pos->PressKey(ui::vk::Tab);
  ASSERT_TRUE(single) << w.AllMessages();

  // Then both tickets chosen and paid at the amount the form shows.
  w.Client("5551234");
  ASSERT_EQ(w.Focus(), "wwDBEInvNum") << w.AllMessages();
  bool chosen = false, paid = false;
  std::string shown;
  w.h.driver.OnModal("TChooseF", [&](ui::Form& f) {
    chosen = true;
    w.h.driver.OnModal("TCobroTodasF", [&](ui::Form& g) {
      auto& c = dynamic_cast<payments::TCobroTodasF&>(g);
      shown = c.ENPaid.Text();
      // The window's blank ticket in hand again, the client typed on it, as
      // the single ticket's form leaves it when closed with Esc.
      w.pos->wwTBLInv->Append();
      w.pos->wwTBLInv->FieldByName("Pat").SetAsLargeInt(5551234);
      c.BitBtn1.UserClick();
      paid = !g.Visible() || g.ModalResult() != ui::mrNone;
    });
    dynamic_cast<payments::TChooseF&>(f).Cobra.UserClick();
  });
  w.pos->PressKey(ui::vk::Down);
  ASSERT_TRUE(chosen) << w.AllMessages();
  ASSERT_TRUE(paid) << shown << " " << w.AllMessages();

  // The two tickets paid and delivered; no ticket the clerk did not make.
  auto ticketsStored = [&] {
    std::vector<std::string> nums;
    for (const Fields& t : w.RowsOf("inv")) nums.push_back(t.at("Num") + " " + t.at("Oper"));
    return nums;
  };
  const std::vector<std::string> none;
  EXPECT_EQ(ticketsStored(), none);
  for (const std::string& n : {a, b}) EXPECT_EQ(w.RowsWith("hist", "Num", n).size(), 1u) << n;
  int payments = 0;
  for (const Fields& t : w.RowsOf("trans")) {
    EXPECT_EQ(t.at("Oper"), "AA") << ::testing::PrintToString(t);
    EXPECT_TRUE(t.at("InvNum") == a || t.at("InvNum") == b) << ::testing::PrintToString(t);
    ++payments;
  }
  EXPECT_EQ(payments, 2) << shown << " " << w.AllMessages();
  moneycheck::ExpectMoneyAddsUp(*w.data);

  // The counter takes the client again for a new ticket.
  const std::size_t said = w.Messages().size();
  w.Client("5551234");
  EXPECT_EQ(w.Messages().size(), said) << w.AllMessages();
  EXPECT_EQ(w.Focus(), "wwDBEInvNum") << w.AllMessages();
  w.pos->SpeedButton24.UserClick();
  EXPECT_FALSE(w.pos->wwDBEInvNum.Text().empty()) << w.AllMessages();
  w.pos->PressKey(ui::vk::F3);
  EXPECT_EQ(ticketsStored(), none);
}

// The chosen tickets' form cancelled: nothing paid, nothing stored, and the
// counter takes the client again, a ticket started and dropped. Twice.
TEST(ChosenTickets, CancellingTheChosenTicketsLeavesTheCounterReadyForTheClient) {
  ChosenCounter w;
  const std::string a = w.SavedShirt("5551234");
  const std::string b = w.SavedShirt("5551234");
  ASSERT_EQ(w.RowsOf("inv").size(), 2u) << w.AllMessages();
  w.h.clock.Advance(std::chrono::hours(24));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    w.Client("5551234");
    ASSERT_EQ(w.Focus(), "wwDBEInvNum") << w.AllMessages();
    bool cancelled = false;
    w.h.driver.OnModal("TChooseF", [&](ui::Form& f) {
      w.h.driver.OnModal("TCobroTodasF", [&](ui::Form& g) {
        dynamic_cast<payments::TCobroTodasF&>(g).BitBtn4.UserClick();
        cancelled = true;
      });
      dynamic_cast<payments::TChooseF&>(f).Cobra.UserClick();
    });
    w.pos->PressKey(ui::vk::Down);
    ASSERT_TRUE(cancelled) << w.AllMessages();
    // Back at the operator field: the operator, then the client again.
    const std::size_t said = w.Messages().size();
    w.Client("5551234");
    EXPECT_EQ(w.Messages().size(), said) << w.AllMessages();
    EXPECT_EQ(w.Focus(), "wwDBEInvNum") << w.AllMessages();
    w.pos->SpeedButton24.UserClick();
    EXPECT_FALSE(w.pos->wwDBEInvNum.Text().empty()) << w.AllMessages();
    w.pos->PressKey(ui::vk::F3);
  }
  // The two tickets still open, unpaid; no ticket started on the way.
  EXPECT_EQ(w.RowsOf("inv").size(), 2u);
  for (const std::string& n : {a, b}) EXPECT_EQ(w.RowsWith("inv", "Num", n).size(), 1u) << n;
  EXPECT_TRUE(w.RowsOf("trans").empty());
  for (const auto& p : w.h.Problems()) ADD_FAILURE() << p;
}

}  // namespace
}  // namespace chosen_tickets
