// The menu panel: the operator choice behind its rank, the client classes
// by pick-up delay computed by SQL over the history, the invoice buttons
// that need a ticket number; and the about box with its guarded view of
// the settings store.

#include <ctime>
#include <regex>

#include "app/menu_panel.h"
#include "tests/app/forms/shell_support.h"
#include "tests/app/support/failing_write.h"

namespace {

using namespace shelltest;
using Texts = std::vector<std::string>;

// A date `days` before today, as the engine's current_date counts.
std::string DaysAgo(int days) {
  std::time_t t = std::time(nullptr) - std::time_t(days) * 86400;
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

class MenuPanel : public ShellTest {
 protected:
  app::TMenuF& Panel() {
    panel = ui::CreateForm<app::TMenuF>(*pos);
    panel->Show();
    return *panel;
  }
  void TearDown() override {
    panel.reset();
    ShellTest::TearDown();
  }
  std::unique_ptr<app::TMenuF> panel;
};

TEST_F(MenuPanel, OperatorChoiceByRank) {
  ShellFolder f({{"system", {{{"Inv_Text9", "."}, {"RepeateOperator", ""}}}}});
  Open();
  Panel();
  EXPECT_EQ(panel->RGOper.ItemIndex(), 0) << "shown from the row, nothing written";
  EXPECT_EQ(panel->OperLab.Caption(), app::kAskOperatorText);
  EXPECT_EQ(panel->PageControl1.ActivePage(), &panel->SetUp);
  SignIn(3);
  panel->RGOper.UserSelect(1);
  EXPECT_EQ(h.dialogs.Texts(), Texts{app::kNotAuthorizedText});
  EXPECT_EQ(f.Field("system", "RepeateOperator"), "");
  EXPECT_EQ(panel->RGOper.ItemIndex(), 0);
  SignIn(4);
  panel->RGOper.UserSelect(1);
  EXPECT_EQ(f.Field("system", "RepeateOperator"), "R");
  EXPECT_EQ(panel->OperLab.Caption(), app::kDontAskOperatorText);
}

TEST_F(MenuPanel, ClientClassesByPickUpDelay) {
  // Client 1 averages 15 days late, 2 averages 22, 3 has an open ticket 22
  // days past due (and a good average), 4 picks up on the due date, 5 was
  // late only on a ticket older than two years. The family of telephone
  // 7875551234: member 0 has a ticket 22 days past due and averages 22
  // days, member 1 picks up on time and member 2 averages 15 days: each
  // keeps a class of its own.
  int num = 0;
  auto late = [&num](const char* pat, int ticketDaysAgo, int dueDaysAgo, int pickedDaysAgo, int pat2 = 0) {
    return apptest::Row{{"Num", std::to_string(++num)}, {"Pat", pat}, {"Pat2", std::to_string(pat2)},
                        {"Date", DaysAgo(ticketDaysAgo)}, {"Ddate", DaysAgo(dueDaysAgo)},
                        {"DateP", DaysAgo(pickedDaysAgo)}};
  };
  const char* family = "7875551234";
  Rows hist = {late("1", 60, 50, 40),  late("1", 60, 50, 30),  // 10 and 20: 15
               late("2", 60, 50, 28),                          // 22
               late("3", 30, 28, 27),                          // 1
               late("4", 30, 28, 28),                          // 0
               late("5", 740, 735, 700),                       // too old
               late(family, 60, 50, 28, 0),                    // 22
               late(family, 60, 50, 50, 1), late(family, 40, 30, 30, 1),  // 0
               late(family, 60, 50, 35, 2)};                   // 15
  Rows pats;
  for (int n = 1; n <= 5; ++n) pats.push_back({{"Num", std::to_string(n)}, {"Class", "Z"}});
  for (int n2 = 0; n2 <= 2; ++n2) pats.push_back({{"Num", family}, {"Num2", std::to_string(n2)}, {"Class", "Z"}});
  ShellFolder f({{"hist", hist},
                 {"pat", pats},
                 {"inv",
                  {{{"Num", "9"}, {"Pat", "3"}, {"Ddate", DaysAgo(22)}},
                   {{"Num", "10"}, {"Pat", family}, {"Pat2", "0"}, {"Ddate", DaysAgo(22)}},
                   {{"Num", "11"}, {"Pat", family}, {"Pat2", "1"}, {"Ddate", DaysAgo(3)}}}}});
  Open();
  Panel();
  panel->ButtonByCaption("Clientes")->UserClick();
  EXPECT_EQ(panel->PageControl1.ActivePage(), &panel->Clents);
  panel->ButtonByCaption("Calcular\r\nPromedio \r\ntardanza de \r\nCliente")->UserClick();
  EXPECT_EQ(h.dialogs.Texts(), Texts{"Done"});
  std::vector<std::string> classes;
  for (int n = 1; n <= 8; ++n) classes.push_back(f.Field("pat", "Class", n));
  EXPECT_EQ(classes, (std::vector<std::string>{"Y", "R", "O", "", "", "O", "", "Y"}));

  // "Clear Client Profile": every class empty.
  panel->CheckBox1.UserClick();
  panel->ButtonByCaption("Calcular\r\nPromedio \r\ntardanza de \r\nCliente")->UserClick();
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(f.Field("pat", "Class", n), "") << n;
}

// The classes are cleared and marked again as one change: a disk that
// fails at any write leaves every client with the class it had, or all
// marked.
TEST_F(MenuPanel, ClientClassesAreRecomputedWholeOrNotAtAll) {
  Rows pats;
  for (int n = 1; n <= 3; ++n) pats.push_back({{"Num", std::to_string(n)}, {"Class", "Z"}});
  ShellFolder f({{"hist", {{{"Num", "1"}, {"Pat", "2"}, {"Date", DaysAgo(60)}, {"Ddate", DaysAgo(50)},
                            {"DateP", DaysAgo(28)}}}},
                 {"pat", pats},
                 {"inv", {{{"Num", "9"}, {"Pat", "3"}, {"Ddate", DaysAgo(22)}}}}});
  Open();
  Panel();
  panel->ButtonByCaption("Clientes")->UserClick();
  auto classes = [&] {
    std::vector<std::string> out;
    for (int n = 1; n <= 3; ++n) out.push_back(f.Field("pat", "Class", n));
    return out;
  };
  bool done = false;
  int failed = 0;
  for (int k = 1; k <= 60 && !done; ++k) {
    SCOPED_TRACE("write " + std::to_string(k) + " fails");
    std::string error;
    {
      apptest::FailingWrite disk(k);
      error = kdbtest::ErrorOf(
          [&] { panel->ButtonByCaption("Calcular\r\nPromedio \r\ntardanza de \r\nCliente")->UserClick(); });
    }
    done = error == "no error";
    failed += !done;
    EXPECT_EQ(classes(), (done ? Texts{"", "R", "O"} : Texts{"Z", "Z", "Z"})) << error;
    if (testing::Test::HasFailure()) break;
  }
  EXPECT_TRUE(done);
  EXPECT_GT(failed, 0);
}

TEST_F(MenuPanel, InvoiceButtonsWithoutATicketNumberCloseAndPointAtTheField) {
  ShellFolder f;
  Open();
  for (const char* caption : {"Reimprimir Factura.", "Prepagos"}) {
    Panel();
    panel->ButtonByCaption("Facturas")->UserClick();
    pos->wwDBECliNum.SetFocus();
    panel->ButtonByCaption(caption)->UserClick();
    EXPECT_FALSE(panel->Visible()) << caption;
    EXPECT_TRUE(pos->wwDBEInvNum.Focused()) << caption;
    EXPECT_TRUE(h.dialogs.Texts().empty()) << "nothing printed or paid";
  }
}

TEST_F(MenuPanel, AboutBoxShowsVersionAndFileDateAndTheStoreOnlyToAManager) {
  ShellFolder f;
  Open();
  store.ePassword = "secreto-smtp";
  store.LabPassw = "secreto-ivu";
  store.eServer = "smtp.example";
  std::string product, version, label;
  std::vector<std::string> lines;
  int views = 0;
  h.driver.OnModal("TAboutBoxF", [&](ui::Form& d) {
    auto& a = static_cast<app::TAboutBoxF&>(d);
    product = a.ProductName.Caption();
    version = a.Version.Caption();
    label = a.Label1.Caption();
    SignIn(4);
    a.SpeedButton4.UserClick();  // nothing below a manager
    SignIn(5);
    h.driver.OnModal("TVariablesF", [&](ui::Form& v) {
      ++views;
      lines = static_cast<ui::Memo*>(v.FindComponent("Memo1"))->Lines();
      v.ModalResult = ui::mrOk;
    });
    a.SpeedButton4.UserClick();
    EXPECT_TRUE(a.OKButton.Focused());
    a.OKButton.UserClick();
  });
  pos->CopyRight.Click();
  EXPECT_EQ(version, "1.129a");
  // The program file's date, day first.
  EXPECT_TRUE(std::regex_match(product, std::regex("Kalvo  [0-3][0-9]/[01][0-9]/20[0-9][0-9]"))) << product;
  EXPECT_EQ(label.rfind("https://", 0), 0u);
  EXPECT_TRUE(std::regex_search(label, std::regex("  [0-3][0-9]/[01][0-9]/20[0-9][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]$")))
      << label;
  EXPECT_EQ(views, 1);
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  EXPECT_NE(all.find("eServer: smtp.example"), std::string::npos);
  EXPECT_EQ(all.find("secreto"), std::string::npos) << "secrets are masked";
  EXPECT_NE(all.find("ePassword: ********"), std::string::npos);
}

}  // namespace
