// Every row the counter writes names the operator signed in: a ticket in
// hand when "Pide Codigo Oper" signs the operator out is saved only once
// somebody signs in at the save, under that operator; the follow-on ticket
// of "OK  y nueva" and a new number typed over the ticket in hand keep the
// operator signed in, never what the operator box happens to show.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "app/main_window.h"
#include "counter/pads.h"
#include "counter/quick_ticket.h"
#include "payments/save_dialog.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/app/support/shop_data.h"
#include "tests/payments/support/money_check.h"
#include "tests/road/counter_window.h"
#include "tests/road/road_support.h"

namespace operator_stamp {
namespace {

using apptest::Row;
using Tables = std::map<std::string, apptest::Rows>;

Tables StampShopRows() {
  Tables rows;
  rows["system"] = {{{"Name", "Tintoreria Sol"}, {"InvoiceLetter", "7"}, {"CashDrawer", "N"}, {"InvoiceForm", "T"},
                     {"TagSubrutine", "P"}, {"Tax1", "0.07"}, {"Tax2", "0"}, {"DueDays", "1"},
                     {"DueHour", "17:00:00"}, {"Inv_Text9", "."}, {"Inv_Text6", "."}}};
  rows["Oper"] = {{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}},
                  {{"Code", "BB"}, {"Password", "Y"}, {"Number", "3"}}};
  rows["PriceT"] = {{{"Num", "1"}, {"Title", "Camisas"}}};
  rows["PriceL"] = {roadtest::PriceLine("1", "1", "Camisa", "2.50")};
  rows["pat"] = {{{"Num", "5551234"}, {"Num2", "0"}, {"LastNames", "GARCIA"}, {"FirstName", "ANA"},
                  {"Balance", "0"}, {"DollarToDate", "0"}, {"DollarQuarter", "0"}, {"ActivityCount", "0"},
                  {"DiscountPerc", "0"}, {"StarchCode", ""}}};
  roadtest::AddSeries(rows);
  return rows;
}

class StampCounter : public roadtest::CounterWindow {
 public:
  StampCounter() : CounterWindow(StampShopRows(), roadtest::CounterTables(), false) {}

  void SignIn(const std::string& code = "AA", const std::string& password = "X") {
    pos->wwDBEOperator.UserClick();
    pos->Type(code);
    if (pos->OperatorHolder_ != code)
      h.driver.OnModal("TOperPasswf", [password](ui::Form& d) { d.Type(password + "\r"); });
    pos->Type("\r");
    h.clock.Advance(std::chrono::milliseconds(200));
  }
  // Signed in, the client, an F5 number, its day and time, one shirt: the
  // ticket in hand's number.
  std::string ShirtInHand() {
    SignIn();
    roadtest::ClientNumberAndDay(*pos, "5551234");
    const std::string num = pos->wwDBEInvNum.Text();
    pos->TMButtons[0]->UserClick();
    pads->Categories.MB[0]->UserClick();
    return num;
  }
  void AnswerSave(ui::BitBtn payments::TSaveInvF::*button) {
    h.driver.OnModal("TSaveInvF", [button](ui::Form& f) { (static_cast<payments::TSaveInvF&>(f).*button).UserClick(); });
  }
  std::string Stamp(const std::string& table, const std::string& key, const std::string& num) {
    const auto rows = RowsWith(table, key, num);
    return rows.empty() ? std::string("<no row>") : rows.front().at("Oper");
  }
};

bool SaidNobody(const std::vector<std::string>& texts) {
  for (const std::string& t : texts)
    if (t.find("no hay operador") != std::string::npos) return true;
  return false;
}

// "Pide Codigo Oper" while the lines are open: the operator is signed out
// and the ticket stays in hand. Its save asks who saves it; nobody, an
// unknown code or a wrong password saves nothing and says so; the ticket
// is then saved under the operator who signed in at the save.
TEST(OperatorStamp, ATicketInHandAfterPideCodigoOperIsSavedOnlyUnderTheOperatorWhoSignsIn) {
  struct Case {
    const char* what;
    const char* code;      // typed at the question; nullptr: the question cancelled
    const char* password;  // typed in the password dialog
    const char* stamped;   // the operator saved, or "" when not saved
  };
  const Case cases[] = {
      {"the question cancelled", nullptr, "", ""},
      {"an unknown code", "ZZ", "X", ""},
      {"a wrong password", "BB", "X", ""},
      {"another operator", "BB", "Y", "BB"},
      {"the same operator again", "AA", "X", "AA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StampCounter w;
    const std::string num = w.ShirtInHand();
    ASSERT_EQ(w.Focus(), "wwDBGrid1") << w.AllMessages();
    w.pos->TBOperb16.UserClick();
    ASSERT_TRUE(w.pos->OperatorHolder_.empty());
    ASSERT_EQ(w.pos->OperRank, 0);

    if (c.code) {
      w.h.dialogs.AnswerText(c.code);
      w.h.driver.OnModal("TOperPasswf", [c](ui::Form& d) { d.Type(std::string(c.password) + "\r"); });
    } else {
      w.h.dialogs.Cancel();
    }
    // The save dialog, when it comes (refused, it comes at the save after).
    w.AnswerSave(&payments::TSaveInvF::BitBtn1);
    const std::size_t before = w.Messages().size();
    w.pos->Button2.UserClick();
    if (!*c.stamped) {
      EXPECT_EQ(w.Stamp("inv", "Num", num), "<no row>") << "nothing saved under nobody";
      EXPECT_TRUE(w.RowsWith("hist", "Num", num).empty());
      const std::vector<std::string> said = w.Messages();
      EXPECT_TRUE(SaidNobody({said.begin() + long(before), said.end()})) << w.AllMessages();
      EXPECT_TRUE(w.pos->OperatorHolder_.empty());
      EXPECT_EQ(w.pos->OperRank, 0);
      EXPECT_EQ(w.pos->wwTBLInv->FieldByName("Num").AsString(), num) << "the ticket stays in hand";
      // Saved again, the operator signs in: the ticket is saved whole.
      w.h.dialogs.AnswerText("AA");
      w.h.driver.OnModal("TOperPasswf", [](ui::Form& d) { d.Type("X\r"); });
      w.pos->Button2.UserClick();
    }
    const std::string who = *c.stamped ? c.stamped : "AA";
    EXPECT_EQ(w.Stamp("inv", "Num", num), who) << w.AllMessages();
    EXPECT_EQ(w.Stamp("hist", "Num", num), who);
    EXPECT_EQ(w.RowsWith("invl", "Num", num).size(), 1u) << "its line saved with it";
    EXPECT_EQ(w.pos->OperatorHolder_, who);
    EXPECT_EQ(w.pos->OperRank, who == "AA" ? 5 : 3);
    moneycheck::ExpectMoneyAddsUp(*w.data);
    for (const auto& p : w.h.Problems()) ADD_FAILURE() << p;
  }
}

// A quick ticket BB wrote, completed by AA: the operator box shows the
// ticket's operator (it is bound to the ticket), AA is signed in. "OK  y
// nueva" hands the follow-on ticket to AA, never to the box's BB (signed in
// so without BB's password, with AA's rank); both tickets are saved as AA.
TEST(OperatorStamp, TheFollowOnTicketOfAQuickTicketCompletedByAnotherOperatorStaysWithTheOperatorSignedIn) {
  StampCounter w;
  w.SignIn("BB", "Y");
  w.pos->wwDBECliNum.SetFocus();
  w.pos->Type("5551234\r");
  w.h.driver.OnModal("TFastTF", [](ui::Form& form) {
    auto& q = static_cast<counter::TFastTF&>(form);
    q.TouchKeyboard1.KeyOf("2")->UserClick();
    q.CalendarView1.Days[12]->UserClick();
    q.wwDBComboBox1.UserSelect(3);
    q.BitBtn1.UserClick();
  });
  w.pos->SpeedButton40.UserClick();
  const auto quick = w.RowsOf("inv");
  ASSERT_EQ(quick.size(), 1u) << w.AllMessages();
  const std::string num = quick[0].at("Num");
  ASSERT_EQ(quick[0].at("Oper"), "BB");

  w.SignIn("AA", "X");
  ASSERT_EQ(w.pos->OperatorHolder_, "AA");
  w.pos->wwDBECliNum.SetFocus();
  w.pos->Type("5551234\r");
  ASSERT_EQ(w.Focus(), "wwDBEInvNum") << w.AllMessages();
  w.pos->Type(num + "\t");
  ASSERT_EQ(w.Focus(), "wwDbdatet") << w.AllMessages();
  w.pos->Type("\r");
  w.pos->TMButtons[0]->UserClick();
  w.pads->Categories.MB[0]->UserClick();
  w.AnswerSave(&payments::TSaveInvF::BitBtn5);
  w.pos->Button2.UserClick();
  EXPECT_EQ(w.Stamp("inv", "Num", num), "AA") << w.AllMessages();
  EXPECT_EQ(w.pos->OperatorHolder_, "AA") << "the follow-on ticket's operator";
  EXPECT_EQ(w.pos->OperRank, 5);

  // The follow-on ticket: its number, its line, saved.
  if (!w.pos->wwDBEInvNum.Focused()) w.pos->wwDBEInvNum.UserClick();
  w.pos->SpeedButton24.UserClick();
  const std::string next = w.pos->wwDBEInvNum.Text();
  ASSERT_NE(next, num);
  if (!w.pos->wwDBGrid1.Focused()) {
    w.pos->Type("\r");
    if (w.pos->wwDBComboBox2.Focused()) w.pos->Type("\r");
  }
  if (!w.pos->wwDBGrid1.Focused()) w.pos->wwDBGrid1.UserClick();
  w.pos->TMButtons[0]->UserClick();
  w.pads->Categories.MB[0]->UserClick();
  w.AnswerSave(&payments::TSaveInvF::BitBtn1);
  w.pos->Button2.UserClick();
  EXPECT_EQ(w.Stamp("inv", "Num", next), "AA") << w.AllMessages();
  EXPECT_EQ(w.Stamp("hist", "Num", next), "AA");
  for (const auto& p : w.h.Problems()) ADD_FAILURE() << p;
}

}  // namespace
}  // namespace operator_stamp
