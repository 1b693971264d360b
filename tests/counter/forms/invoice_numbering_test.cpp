// Ticket and client numbers taken through the main window's number buttons
// on a data folder built from the catalogue: the "F5" series with its
// number in hand and its check against every ticket already numbered, the
// "F6" series and its end, client numbers, and a counter row locked by
// another workstation (a real second process).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "app/main_window.h"
#include "app/schema.h"
#include "counter/invoice_numbering.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/testing.h"
#include "tests/app/support/shop_data.h"
#include "tests/counter/forms/controllers.h"
#include "tests/support/kdb_test_support.h"

namespace {

counter::TInvoiceNumbering* NumberingOf(app::TPosF& pos) {
  for (const auto& c : pos.Controllers)
    if (auto* n = dynamic_cast<counter::TInvoiceNumbering*>(c.get())) return n;
  return nullptr;
}

using apptest::Rows;

// The tables the window opens plus the three counters, rows as given.
void MakeFolder(apptest::ShopData& data, std::map<std::string, Rows> rows) {
  if (!rows.count("system")) rows["system"] = {{{"Name", "Tintoreria"}, {"InvoiceLetter", "7"}}};
  if (!rows.count("SysINum")) rows["SysINum"] = {{{"InvNum", "1000"}}};
  if (!rows.count("SysNum")) rows["SysNum"] = {{{"ClientNum", "7000"}}};
  if (!rows.count("InvNumF6")) rows["InvNumF6"] = {{{"Num", "500"}}};
  if (!rows.count("Oper")) rows["Oper"] = {{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}}};
  for (const char* name : {"inv", "invl", "pat", "hist", "histl", "system", "day", "PriceT", "PriceL", "ReportFile",
                           "pcProduc", "LotNum", "RouteDeliv", "Birthday", "trans", "Attend", "EmailCli", "Oper",
                           "Department", "Loyalty", "countpc", "SysINum", "SysNum", "InvNumF6"}) {
    const app::TableSpec& t = app::TableOf(name);
    auto it = rows.find(t.name);
    data.With(t.name, it == rows.end() ? Rows{} : it->second);
  }
}

Rows Tickets(int from, int to) {
  Rows r;
  for (int n = from; n <= to; ++n) r.push_back({{"Num", std::to_string(n)}});
  return r;
}

int Counter(apptest::ShopData& data, const std::string& table, const std::string& field) {
  kdb::TKDBTable& t = data.Open(table);
  t.First();
  const int v = t.FieldByName(field).AsInteger();
  t.Close();
  return v;
}

void Install() { counter::TInvoiceNumbering::Install(); }

class Numbering : public ::testing::Test {
 protected:
  void SetUp() override { Install(); }
  app::TPosF& Open() {
    pos = &ui::App().CreateForm<app::TPosF>();
    pos->Show();
    return *pos;
  }
  std::string Press(ui::SpeedButton& b) {
    b.UserClick();
    return pos->wwDBEInvNum.Text();
  }
  void TearDown() override {
    ui::App().FreeForms();
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  countertest::OwnControllers controllers;
  ui::ScopedHeadless h;
  app::TPosF* pos = nullptr;
};

TEST_F(Numbering, F5PassesOverNumbersOfSavedAndOpenTicketsAndKeepsTheNumberInHand) {
  // 1001, 1002 in the history, 1003 an open ticket, 1005 both.
  apptest::ShopData data;
  Rows hist = Tickets(1001, 1002);
  hist.push_back({{"Num", "1005"}});
  MakeFolder(data, {{"hist", hist}, {"inv", {{{"Num", "1003"}}, {{"Num", "1005"}}}}});
  Open();
  pos->wwDBEInvNum.SetFocus();
  // The first number is held: offered again three more times, then a
  // fresh one is taken (past 1005).
  std::vector<std::string> shown;
  for (int i = 0; i < 6; ++i) shown.push_back(Press(pos->SpeedButton24));
  EXPECT_EQ(shown, (std::vector<std::string>{"1004", "1004", "1004", "1004", "1006", "1006"}));
  EXPECT_EQ(Counter(data, "SysINum", "InvNum"), 1006);
  EXPECT_EQ(pos->NumInvHolder2, 1006);
  EXPECT_TRUE(pos->wwDbdatet.Focused()) << "a number moves on to the due date";
  EXPECT_EQ(Counter(data, "InvNumF6", "Num"), 500);
  EXPECT_EQ(Counter(data, "SysNum", "ClientNum"), 7000);
}

TEST_F(Numbering, TheSystemRowChoosesTheSeries) {
  // Letter, button, number shown, F5 and F6 counters after. The "F6" series
  // passes over a number a ticket already carries (501 is in the history),
  // from either button.
  struct Case {
    std::string letter;
    bool f6Button;
    std::string shown;
    int f5After, f6After;
  } cases[] = {
      {"7", false, "1001", 1001, 500}, {"", false, "1001", 1001, 500}, {"X", false, "1001", 1001, 500},
      {"6", false, "502", 1000, 502},  {"8", false, "502", 1000, 502}, {"7", true, "502", 1000, 502},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("letter '" + c.letter + "' f6 " + std::to_string(c.f6Button));
    apptest::ShopData data;
    MakeFolder(data, {{"system", {{{"InvoiceLetter", c.letter}}}}, {"hist", Tickets(501, 501)}});
    Open();
    EXPECT_EQ(Press(c.f6Button ? pos->SBCreaNF6 : pos->SpeedButton24), c.shown);
    EXPECT_EQ(pos->NumInvHolder, 0 + (c.f5After != 1000 ? c.f5After : 0)) << "only F5 numbers are held";
    ui::App().FreeForms();
    EXPECT_EQ(Counter(data, "SysINum", "InvNum"), c.f5After);
    EXPECT_EQ(Counter(data, "InvNumF6", "Num"), c.f6After);
  }
}

TEST_F(Numbering, ThePadsNumberPassesOverTicketsOnTheF6SeriesAndGivesUpAfterAHundred) {
  {
    apptest::ShopData data;
    MakeFolder(data, {{"system", {{{"InvoiceLetter", "6"}}}}, {"hist", Tickets(501, 502)},
                      {"inv", Tickets(503, 503)}});
    Open();
    auto* numbering = NumberingOf(*pos);
    numbering->Button2Click(nullptr);
    EXPECT_EQ(pos->wwDBEInvNum.Text(), "504");
    ui::App().FreeForms();
  }
  apptest::ShopData data;
  MakeFolder(data, {{"system", {{{"InvoiceLetter", "8"}}}}, {"hist", Tickets(501, 650)}});
  Open();
  h.dialogs.Answer(ui::mrOk);
  NumberingOf(*pos)->Button2Click(nullptr);
  ASSERT_EQ(h.dialogs.Texts().size(), 1u);
  EXPECT_EQ(h.dialogs.Texts()[0], "Revise el numero de factura en la informacion de la compania");
  EXPECT_EQ(pos->wwDBEInvNum.Text(), "601") << "the last of the 101 numbers taken stays in the field";
  ui::App().FreeForms();
  EXPECT_EQ(Counter(data, "InvNumF6", "Num"), 601);
}

TEST_F(Numbering, TheF6SeriesStopsAtItsLastNumber) {
  apptest::ShopData data;
  MakeFolder(data, {{"InvNumF6", {{{"Num", "32766"}}}}});
  Open();
  EXPECT_EQ(Press(pos->SBCreaNF6), "32767");
  pos->wwDBEInvNum.Text = "";
  h.dialogs.Answer(ui::mrOk);
  EXPECT_EQ(Press(pos->SBCreaNF6), "") << "no number past the column's range, none wrapped";
  ASSERT_EQ(h.dialogs.Texts().size(), 1u);
  EXPECT_NE(h.dialogs.Texts()[0].find("32767"), std::string::npos);
  ui::App().FreeForms();
  EXPECT_EQ(Counter(data, "InvNumF6", "Num"), 32767);
}

TEST_F(Numbering, InTheClientFieldF5AndF6HandOutClientNumbers) {
  for (bool f6 : {false, true}) {
    SCOPED_TRACE(f6 ? "F6" : "F5");
    apptest::ShopData data;
    MakeFolder(data, {});
    Open();
    // As the client field's own handlers leave it while it is being filled.
    pos->fromwhereflag = "C";
    pos->wwDBECliNum.Color = ui::clYellow;
    pos->wwDBECliNum.SetFocus();
    (f6 ? pos->SBCreaNF6 : pos->SpeedButton24).UserClick();
    EXPECT_EQ(pos->wwDBECliNum.Text(), "7001");
    EXPECT_EQ(pos->wwDBEInvNum.Text(), "");
    ui::App().FreeForms();
    EXPECT_EQ(Counter(data, "SysNum", "ClientNum"), 7001);
    EXPECT_EQ(Counter(data, "SysINum", "InvNum"), 1000);
    EXPECT_EQ(Counter(data, "InvNumF6", "Num"), 500);
  }
}

// A client number handed out follows the shop's client-number setting as
// a typed one does: past the setting's digits none is handed out, the
// reason names the setting and the counter stays.
TEST_F(Numbering, NoClientNumberIsHandedOutPastTheShopsDigits) {
  struct Case {
    const char* areaCode;
    const char* counter;
    const char* shown;  // "" when refused
  } cases[] = {{"99", "9999999", ""}, {"98", "9999999", "10000000"}, {"99", "9999998", "9999999"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.areaCode) + " " + c.counter);
    apptest::ShopData data;
    MakeFolder(data, {{"system", {{{"Name", "T"}, {"InvoiceLetter", "7"}, {"AreaCode", c.areaCode}}}},
                      {"SysNum", {{{"ClientNum", c.counter}}}}});
    Open();
    h.dialogs.AcknowledgeMessages();
    const std::size_t before = h.dialogs.Texts().size();
    pos->fromwhereflag = "C";
    pos->wwDBECliNum.Color = ui::clYellow;
    pos->wwDBECliNum.SetFocus();
    pos->SpeedButton24.UserClick();
    EXPECT_EQ(pos->wwDBECliNum.Text(), c.shown);
    if (*c.shown == '\0') {
      ASSERT_GT(h.dialogs.Texts().size(), before);
      const std::string said = h.dialogs.Texts().back();
      EXPECT_NE(said.find("tiene 8 dígitos"), std::string::npos) << said;
      EXPECT_NE(said.find("Numeros digitos en #Cliente"), std::string::npos) << said;
    }
    ui::App().FreeForms();
    EXPECT_EQ(std::to_string(Counter(data, "SysNum", "ClientNum")), *c.shown ? c.shown : c.counter);
  }
}

TEST_F(Numbering, TheInvoiceFieldSwallowsEnterAndSlash) {
  apptest::ShopData data;
  MakeFolder(data, {});
  Open();
  pos->wwDBEInvNum.SetFocus();
  pos->Type("12/3");
  EXPECT_EQ(pos->wwDBEInvNum.Text(), "123");
  pos->PressKey(ui::vk::Return);
  EXPECT_FALSE(pos->wwDBEInvNum.Focused()) << "Enter moves on";
}

// ---- other workstations: this test binary run with a role ----

// The operator at a busy counter: "Yes" to every "try again" while the
// other workstation holds the counter row; any other dialog is noted.
class RetryingOperator : public ui::Dialogs {
 public:
  ui::DialogAnswer Show(const ui::DialogRequest& r) override {
    if (r.text.find("currently locked") != std::string::npos) {
      if (++retries == 1 && announce) std::cout << "asked" << std::endl;
      return {ui::mrYes, {}, 1};
    }
    others.push_back(r.text);
    return {ui::mrOk, {}, 1};
  }
  int retries = 0;
  bool announce = false;  // the first question is told at once (a line "asked")
  std::vector<std::string> others;
};

// "take N": N tickets numbered with F5 as a workstation does, each saved
// (the number in hand let go); answers the numbers. "take6 N": N presses of
// the F6 button; answers the numbers handed out. "announce": from now on
// the first "try again" question prints a line "asked" as it is answered.
// "hold": the F5 counter row in edit until "release".
void RunWorkstation(const std::string& folder) {
  ui::ScopedHeadless h;
  apptest::ShopData data(folder);
  counter::TInvoiceNumbering::Install();
  auto& pos = ui::App().CreateForm<app::TPosF>();
  pos.Show();
  auto own = std::make_unique<RetryingOperator>();
  RetryingOperator& operatorAtCounter = *own;
  std::unique_ptr<ui::Dialogs> scripted = ui::App().SetDialogs(std::move(own));
  std::cout << "ready" << std::endl;
  kdb::TKDBTable* held = nullptr;
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream cmd(line);
    std::string verb, answer = "ok";
    cmd >> verb;
    try {
      if (verb == "take") {
        int n = 0;
        cmd >> n;
        for (int i = 0; i < n; ++i) {
          pos.SpeedButton24.UserClick();
          answer += " " + pos.wwDBEInvNum.Text();
          pos.NumInvHolder = pos.NumInvHolderT = 0;  // as a save leaves them
        }
        for (const std::string& t : operatorAtCounter.others) answer = "dialog " + t;
      } else if (verb == "take6") {
        // A press whose request was abandoned with the engine's lock message
        // hands out nothing; any other message is the answer.
        int n = 0;
        cmd >> n;
        for (int i = 0; i < n; ++i) {
          const size_t before = operatorAtCounter.others.size();
          pos.SBCreaNF6.UserClick();
          if (operatorAtCounter.others.size() == before) answer += " " + pos.wwDBEInvNum.Text();
        }
        for (const std::string& t : operatorAtCounter.others)
          if (t.find("lock") == std::string::npos && t.find("changed") == std::string::npos)
            answer = "dialog " + t;
        operatorAtCounter.others.clear();
      } else if (verb == "announce") {
        operatorAtCounter.retries = 0;
        operatorAtCounter.announce = true;
      } else if (verb == "hold") {
        held = &data.Open("SysINum");
        held->First();
        held->Edit();
      } else if (verb == "release") {
        held->Cancel();
        held->Close();
      }
    } catch (const std::exception& e) {
      answer = std::string("error ") + e.what();
    }
    std::cout << answer << std::endl;
  }
  ui::App().FreeForms();
  ui::App().SetDialogs(std::move(scripted));
}

class WorkstationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string folder;
    std::getline(std::cin, folder);
    RunWorkstation(folder);
    std::cout.flush();
    ::_exit(0);
  }
};

struct WorkstationDispatch {
  WorkstationDispatch() {
    if (kdbtest::StartedAs("--numbering-workstation"))
      ::testing::AddGlobalTestEnvironment(new WorkstationEnvironment);
  }
} workstationDispatch;

using kdbtest::WaitReady;

// The numbers of a "take" answer ("ok 1001 1002 ...").
std::vector<int> Numbers(const std::string& answer) { return kdbtest::NumbersOf(answer); }

TEST(NumberingWorkstations, ACounterHeldByAnotherWorkstationAsksToTryAgain) {
  apptest::ShopData data;
  MakeFolder(data, {});
  kdbtest::ScriptedChild other("--numbering-workstation");
  WaitReady(other, data.Folder());
  ASSERT_EQ(other.Command("hold"), "ok");

  ui::ScopedHeadless h;
  countertest::OwnControllers controllers;
  Install();
  auto& pos = ui::App().CreateForm<app::TPosF>();
  pos.Show();
  h.dialogs.Answer(ui::mrNo);
  pos.SpeedButton24.UserClick();
  EXPECT_EQ(pos.wwDBEInvNum.Text(), "") << "No abandons the request";
  ASSERT_EQ(h.dialogs.Texts().size(), 1u);
  EXPECT_NE(h.dialogs.Texts()[0].find("locked"), std::string::npos) << h.dialogs.Texts()[0];

  // Once the other workstation lets go, the counter goes on where it was.
  ASSERT_EQ(other.Command("release"), "ok");
  pos.SpeedButton24.UserClick();
  EXPECT_EQ(pos.wwDBEInvNum.Text(), "1001");
  // A window not told its folder keeps its number in hand beside the
  // tables it numbers, never in a file every folder on the machine shares.
  EXPECT_TRUE(std::filesystem::exists(data.Folder() + "/InvHeld.lck"));
  ui::App().FreeForms();
  for (const auto& p : h.Problems()) ADD_FAILURE() << p;
}

TEST(NumberingWorkstations, TwoWorkstationsTakingNumbersAtOnceNeverShareOne) {
  apptest::ShopData data;
  MakeFolder(data, {{"hist", Tickets(1001, 1040)}, {"inv", Tickets(1100, 1110)}});
  data.Database().Close();
  kdbtest::ScriptedChild one("--numbering-workstation"), two("--numbering-workstation");
  WaitReady(one, data.Folder());
  WaitReady(two, data.Folder());
  constexpr int kEach = 150;
  one.Send("take " + std::to_string(kEach));
  two.Send("take " + std::to_string(kEach));
  std::vector<int> a = Numbers(one.Receive()), b = Numbers(two.Receive());
  ASSERT_EQ(a.size(), std::size_t(kEach));
  ASSERT_EQ(b.size(), std::size_t(kEach));
  std::set<int> all(a.begin(), a.end());
  all.insert(b.begin(), b.end());
  EXPECT_EQ(all.size(), std::size_t(2 * kEach)) << "a number handed out twice";
  for (int n : all) {
    EXPECT_FALSE(n >= 1001 && n <= 1040) << n << " is a saved ticket's";
    EXPECT_FALSE(n >= 1100 && n <= 1110) << n << " is an open ticket's";
  }
  EXPECT_TRUE(std::is_sorted(a.begin(), a.end()) && std::is_sorted(b.begin(), b.end()));
}

TEST(NumberingWorkstations, TwoWorkstationsPressingF6AtOnceNeverShareANumber) {
  // A press that meets the other's lock shows the engine's message and hands
  // out nothing; every number handed out is the counter's, and only once.
  apptest::ShopData data;
  MakeFolder(data, {});
  data.Database().Close();
  kdbtest::ScriptedChild one("--numbering-workstation"), two("--numbering-workstation");
  WaitReady(one, data.Folder());
  WaitReady(two, data.Folder());
  constexpr int kEach = 100;
  one.Send("take6 " + std::to_string(kEach));
  two.Send("take6 " + std::to_string(kEach));
  const std::string answerA = one.Receive(), answerB = two.Receive();
  std::vector<int> a = Numbers(answerA), b = Numbers(answerB);
  EXPECT_FALSE(a.empty()) << answerA;
  EXPECT_FALSE(b.empty()) << answerB;
  EXPECT_TRUE(std::is_sorted(a.begin(), a.end()) && std::is_sorted(b.begin(), b.end()));
  std::set<int> all(a.begin(), a.end());
  all.insert(b.begin(), b.end());
  EXPECT_EQ(all.size(), a.size() + b.size()) << "a number handed out twice";
  const int last = Counter(data, "InvNumF6", "Num");
  EXPECT_EQ(last, 500 + int(all.size())) << "every advance of the counter was handed out";
  if (!all.empty()) {
    EXPECT_EQ(*all.begin(), 501);
    EXPECT_EQ(*all.rbegin(), last);
  }
}

TEST(NumberingWorkstations, AWorkstationWaitsWithTheQuestionWhileAnotherHoldsTheCounter) {
  apptest::ShopData data;
  MakeFolder(data, {});
  data.Database().Close();
  kdbtest::ScriptedChild holder("--numbering-workstation"), taker("--numbering-workstation");
  WaitReady(holder, data.Folder());
  WaitReady(taker, data.Folder());
  ASSERT_EQ(holder.Command("hold"), "ok");
  ASSERT_EQ(taker.Command("announce"), "ok");
  taker.Send("take 1");
  // The taker's operator is asked, answers "try again", and is asked again
  // for as long as the row is held; once it is let go the number comes.
  ASSERT_EQ(taker.Receive(), "asked");
  ASSERT_EQ(holder.Command("release"), "ok");
  EXPECT_EQ(taker.Receive(), "ok 1001");
}

}  // namespace
