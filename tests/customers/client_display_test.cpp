// What the counter does once a client is found, through the window's
// controls over a data folder built from the catalogue: the e-mail and
// address questions, the route stop, the family grid, the class colour and
// debt, the finder's letter keys and row colours, and the pick-up SMS sent
// to a local SMTP server over TLS that the test starts on loopback.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "app/enter_price.h"
#include "app/main_window.h"
#include "app/schema.h"
#include "app/form_registry.h"
#include "customers/client_finder.h"
#include "customers/inv_by_client_form.h"
#include "customers/register_accounts.h"
#include "customers/client_panel.h"
#include "customers/sms_list_form.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/app/forms/form_pictures.h"
#include "tests/app/support/failing_write.h"
#include "tests/app/support/row_holder.h"
#include "tests/app/support/shop_data.h"
#include "tests/customers/customers_support.h"
#include "tests/support/kdb_test_support.h"
#include "tests/platform/devices/support/script_server.h"

namespace {

namespace fs = std::filesystem;
using apptest::Rows;

Rows DisplayClients() {
  return {{{"Num", "5551234"}, {"LastNames", "GARCIA"}, {"FirstName", "ANA"}, {"Multiple", "True"}, {"Id2", "00901"}},
          {{"Num", "5551234"}, {"Num2", "1"}, {"LastNames", "GARCIA"}, {"FirstName", "LUIS"}, {"Rute", "7"}},
          {{"Num", "5559876"}, {"LastNames", "O'BRIEN"}, {"FirstName", "SEAN"}, {"Class", "R"}, {"Balance", "30.25"},
           {"CredLimit", "100"}},
          {{"Num", "5550001"}, {"LastNames", "GARZA"}, {"FirstName", "JOSE"}, {"Class", "YR"}, {"Balance", "-5"}},
          {{"Num", "5550002"}, {"LastNames", "GASPAR"}, {"FirstName", "PEDRO"}, {"Class", "Y"},
           {"Balance", "0.0005"}}};
}

class Display : public ::testing::Test {
 protected:
  void Open(std::map<std::string, Rows> rows = {}, const std::string& text9 = "123",
            const std::string& text6 = ".") {
    rows["system"] = {{{"Name", "Tintoreria"}, {"Inv_Text9", text9}, {"Inv_Text6", text6}, {"AreaCode", "7"}}};
    rows["Oper"] = {{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}}};
    if (!rows.count("pat")) rows["pat"] = DisplayClients();
    for (const char* name : {"inv", "invl", "pat", "hist", "histl", "system", "day", "PriceT", "PriceL", "ReportFile",
                             "pcProduc", "LotNum", "RouteDeliv", "Birthday", "trans", "Attend", "EmailCli", "Oper",
                             "Department", "Loyalty", "countpc", "Zip", "RouteCl", "EmailConf"}) {
      auto it = rows.find(name);
      data.With(name, it == rows.end() ? Rows{} : it->second);
    }
    customers::BindToCounter();
    pos = &ui::App().CreateForm<app::TPosF>();
    pos->Show();
    panel = customers::PanelOf(*pos);
    ASSERT_NE(panel, nullptr);
  }
  void Find(const std::string& number) {
    pos->wwDBECliNum.UserClick();
    pos->wwDBECliNum.Text = std::string();
    panel->EdPatnum2.Text = std::string();
    pos->Type(number + "\t");
  }
  std::string Cell(const std::string& table, const std::string& num, const std::string& field) {
    kdb::TKDBTable& t = data.Open(table);
    std::string out = "(none)";
    for (t.First(); !t.Eof(); t.Next())
      if (t.FieldByName(table == "RouteCl" ? "ClientNum" : "Num").AsString() == num) {
        out = t.FieldByName(field).AsString();
        break;
      }
    t.Close();
    return out;
  }
  // The clients' average pick-up delays, in the memory table the class
  // button reads.
  void Delays(std::initializer_list<std::pair<int, double>> rows) {
    kdb::TKDBTable& avg = *pos->TblAvgP;
    if (!avg.Exists()) app::CreateTableFrom(app::TableOf("AVGP", app::Store::Memory), avg);
    avg.Open();
    for (auto [pat, days] : rows) {
      avg.Append();
      avg.FieldByName("pat").SetAsInteger(pat);
      avg.FieldByName("avgt").SetAsFloat(days);
      avg.Post();
    }
    avg.Close();
  }
  void TearDown() override {
    ui::App().FreeForms();
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  ui::ScopedHeadless h;
  apptest::ShopData data;
  app::TPosF* pos = nullptr;
  customers::TClientPanel* panel = nullptr;
};

// With the shop's e-mail setting on, a client without an address is asked
// once; an answer without "@" is not kept, so the next visit asks again.
TEST_F(Display, EmailQuestionKeepsOnlyAnAddress) {
  Open({{"EmailCli", {{{"Num", "5550001"}, {"Email", "no tiene"}}}}}, "abcdefghijklmnopqrjzz");
  h.dialogs.AnswerText("sean@example.org");
  Find("5559876");
  h.dialogs.AnswerText("no");
  Find("5550002");
  h.dialogs.AnswerText("jose@example.org");  // a row without an address is completed, not doubled
  Find("5550001");
  Find("5559876");  // known now: nothing asked
  std::vector<std::string> captions;
  for (const auto& d : h.dialogs.Shown()) captions.push_back(d.caption);
  EXPECT_EQ(captions, (std::vector<std::string>{"Enter Client Email", "Enter Client Email", "Enter Client Email"}));
  EXPECT_EQ(Cell("EmailCli", "5559876", "Email"), "sean@example.org");
  EXPECT_EQ(Cell("EmailCli", "5550002", "Email"), "(none)");
  EXPECT_EQ(Cell("EmailCli", "5550001", "Email"), "jose@example.org");
}

// SMS on (the carrier list in the working folder): a client without an SMS
// address gets one through the SMS list, once; a declined client ("@") is
// never asked; a cancelled list is asked again and keeps the telephone.
TEST_F(Display, SmsCarrierAskedOnceThroughTheSmsList) {
  Open({{"pat",
         {{{"Num", "5559876"}, {"LastNames", "O'BRIEN"}, {"FirstName", "SEAN"}, {"Telephone", "787-555-9876"}},
          {{"Num", "5550001"}, {"LastNames", "GARZA"}, {"FirstName", "JOSE"}, {"Telephone", "787-555-0001"}},
          {{"Num", "5550002"}, {"LastNames", "GASPAR"}, {"FirstName", "PEDRO"}, {"Telephone", "555-0002"}}}},
        {"EmailCli", {{{"Num", "5550002"}, {"Flag1", "@"}}}}});
  kdbtest::TempDir work;
  std::ofstream(work.File("SMS.txt")) << "Claro @sms.claro.example\r\nNO\r\n";
  std::ofstream(work.File("areacode.txt")) << "787\r\n";
  panel->WorkFolder = work.Path();
  // The list's hands: a carrier, "Si", "Update Client", then OK or Cancel.
  std::vector<std::string> asked;
  auto answer = [&](bool ok) {
    h.driver.OnModal("TSMSListF", [&asked, ok](ui::Form& f) {
      auto& sms = dynamic_cast<customers::TSMSListF&>(f);
      asked.push_back(sms.Edit1.Text());
      EXPECT_FALSE(sms.SBDesactivaSMS.Visible()) << "switching SMS off is for rank 4 and up";
      sms.ListBox1.UserSelect(0);
      sms.RGYN.UserSelect(0);
      sms.CheckBox1.UserClick();
      if (ok) sms.OKBtn.UserClick();
      else sms.CancelBtn.UserClick();
    });
  };
  answer(true);
  Find("5559876");
  Find("5550002");
  answer(false);
  Find("5550001");
  Find("5559876");
  answer(true);
  Find("5550001");
  EXPECT_EQ(asked, (std::vector<std::string>{"787-555-9876", "787-555-0001", "787-555-0001"}));
  EXPECT_EQ(Cell("EmailCli", "5559876", "Flag1"), "7875559876@sms.claro.example");
  EXPECT_EQ(Cell("EmailCli", "5559876", "Flag2"), "Y");
  EXPECT_EQ(Cell("pat", "5559876", "Telephone"), "7875559876") << "Update Client: the address's number";
  EXPECT_EQ(Cell("EmailCli", "5550002", "Flag1"), "@");
  EXPECT_EQ(Cell("EmailCli", "5550001", "Flag1"), "7875550001@sms.claro.example");
  EXPECT_EQ(Cell("pat", "5550001", "Telephone"), "7875550001");
}

// The SMS answer and the telephone it gives are stored together: with the
// client's mail row held by another workstation, the telephone stays as it
// was, the operator is told, and the client is asked again next time.
TEST_F(Display, SmsAnswerAndTelephoneAreStoredTogetherOrNot) {
  Open({{"pat",
         {{{"Num", "5550001"}, {"LastNames", "GARZA"}, {"FirstName", "JOSE"}, {"Telephone", "787-555-0001"}},
          {{"Num", "5550002"}, {"LastNames", "GASPAR"}, {"FirstName", "PEDRO"}}}},
        {"EmailCli", {{{"Num", "5550001"}, {"Email", "jose@example.org"}}, {{"Num", "5550002"}, {"Flag1", "@"}}}}});
  kdbtest::TempDir work;
  std::ofstream(work.File("sms.txt")) << "Claro @sms.claro.example\r\n";
  std::ofstream(work.File("areacode.txt")) << "787\r\n";
  panel->WorkFolder = work.Path();
  int asked = 0;
  auto answer = [&] {
    h.driver.OnModal("TSMSListF", [&](ui::Form& f) {
      auto& sms = dynamic_cast<customers::TSMSListF&>(f);
      ++asked;
      sms.ListBox1.UserSelect(0);
      sms.RGYN.UserSelect(0);
      sms.CheckBox1.UserClick();
      sms.OKBtn.UserClick();
    });
  };
  answer();
  h.dialogs.AcknowledgeMessages();
  auto other = apptest::RowHolder(data.Folder());
  ASSERT_EQ(other->Command("hold EmailCli Num;Num2 5550001;0"), "held");
  Find("5550001");
  ASSERT_EQ(asked, 1);
  ASSERT_FALSE(h.dialogs.Texts().empty());
  EXPECT_EQ(h.dialogs.Texts().back().rfind("La respuesta SMS no se guardo", 0), 0u) << h.dialogs.Texts().back();
  ASSERT_EQ(other->Command("release"), "ok");
  EXPECT_EQ(Cell("pat", "5550001", "Telephone"), "787-555-0001");
  EXPECT_EQ(Cell("EmailCli", "5550001", "Flag1"), "");
  Find("5550002");  // declined long ago: nothing asked
  answer();
  Find("5550001");
  EXPECT_EQ(asked, 2) << "asked again";
  EXPECT_EQ(Cell("pat", "5550001", "Telephone"), "7875550001");
  EXPECT_EQ(Cell("EmailCli", "5550001", "Flag1"), "7875550001@sms.claro.example");
}

// SMS off (no carrier list): nobody is asked.
TEST_F(Display, NoSmsQuestionWhileSmsIsOff) {
  Open();
  kdbtest::TempDir work;
  std::ofstream(work.File("sms2.txt")) << "Claro @sms.claro.example\r\n";
  panel->WorkFolder = work.Path();
  Find("5559876");
  EXPECT_EQ(Cell("EmailCli", "5559876", "Flag1"), "(none)");
}

// A cancelled SMS list with "Update Client" ticked leaves the telephone.
TEST_F(Display, CancelledSmsListKeepsTheTelephone) {
  Open({{"pat", {{{"Num", "5550001"}, {"LastNames", "GARZA"}, {"FirstName", "JOSE"}, {"Telephone", "787-555-0001"}}}}});
  kdbtest::TempDir work;
  std::ofstream(work.File("sms.txt")) << "NO\r\n";
  std::ofstream(work.File("areacode.txt")) << "787\r\n";
  panel->WorkFolder = work.Path();
  h.driver.OnModal("TSMSListF", [&](ui::Form& f) {
    auto& sms = dynamic_cast<customers::TSMSListF&>(f);
    sms.CheckBox1.UserClick();
    sms.CancelBtn.UserClick();
  });
  Find("5550001");
  EXPECT_EQ(Cell("pat", "5550001", "Telephone"), "787-555-0001");
  EXPECT_EQ(Cell("EmailCli", "5550001", "Flag1"), "");
}

// The class button clears every class and marks "R" the clients whose
// average delay in the memory table exceeds 21 days.
TEST_F(Display, ClassButtonClearsClassesAndMarksTheSlowest) {
  Open();
  Delays({{5559876, 22.0}, {5550002, 21.0}});
  panel->SBAvgPick.UserClick();
  EXPECT_EQ(Cell("pat", "5559876", "Class"), "R");
  EXPECT_EQ(Cell("pat", "5550002", "Class"), "") << "21 days is not above 21";
  EXPECT_EQ(Cell("pat", "5550001", "Class"), "") << "YR cleared";
}

// The classes are cleared and marked again as one change: a disk that
// fails at any write leaves every class as it was, and says why.
TEST_F(Display, ClassButtonChangesAllClassesOrNone) {
  Open();
  Delays({{5550002, 30}});
  h.dialogs.AcknowledgeMessages();
  auto classes = [&] {
    return Cell("pat", "5559876", "Class") + "|" + Cell("pat", "5550002", "Class") + "|" +
           Cell("pat", "5550001", "Class");
  };
  bool done = false;
  int failed = 0;
  for (int k = 1; k <= 40 && !done; ++k) {
    SCOPED_TRACE("write " + std::to_string(k) + " fails");
    const std::size_t said = h.dialogs.Texts().size();
    {
      apptest::FailingWrite disk(k);
      panel->SBAvgPick.UserClick();
    }
    done = h.dialogs.Texts().size() == said;
    failed += !done;
    EXPECT_EQ(classes(), done ? "|R|" : "R|Y|YR");
    if (testing::Test::HasFailure()) break;
  }
  EXPECT_TRUE(done);
  EXPECT_GT(failed, 0);
}

// "Clases" while the counter holds the client on screen (a zip typed, not
// yet saved): every class is written, that client's too, no engine error
// reaches the clerk, and the row is held again with what was typed.
TEST_F(Display, ClassButtonWhileTheClientOnScreenIsHeld) {
  Open();
  Delays({{5559876, 30}});
  Find("5559876");
  kdb::TKDBTable& pat = *pos->wwTBLPat;
  ASSERT_EQ(pat.FieldByName("Num").AsString(), "5559876");
  panel->wwDBEZip.UserClick();
  panel->wwDBEZip.Text = std::string();
  pos->Type("00907");
  ASSERT_EQ(pat.State(), kdb::dsEdit) << "the zip typed holds the row";
  h.dialogs.AcknowledgeMessages();
  const std::size_t said = h.dialogs.Texts().size();
  for (int time = 1; time <= 2; ++time) {
    SCOPED_TRACE(time);
    panel->SBAvgPick.UserClick();
    EXPECT_EQ(h.dialogs.Texts().size(), said) << h.dialogs.Texts().back();
    EXPECT_EQ(Cell("pat", "5559876", "Class"), "R");
    EXPECT_EQ(Cell("pat", "5550001", "Class"), "") << "YR cleared";
    EXPECT_EQ(pat.State(), kdb::dsEdit);
    EXPECT_EQ(pat.FieldByName("Id2").AsString(), "00907");
    EXPECT_EQ(pat.FieldByName("Class").AsString(), "R");
  }
  pat.Post();
  EXPECT_EQ(Cell("pat", "5559876", "Id2") + "|" + Cell("pat", "5559876", "Class"), "00907|R");
}

// With the address setting on, a client without a zip is asked for it; the
// answer is split at "/".
TEST_F(Display, AddressQuestionSplitsZipAndLines) {
  Open({}, "123", "..3");
  h.dialogs.AnswerText("00907/12 Main St/Apt 3");
  Find("5559876");
  h.dialogs.AnswerText("00920");
  Find("5550002");
  Find("5551234");  // has a zip: nothing asked
  pos->PressKey(ui::vk::Return);  // takes the family member highlighted
  EXPECT_EQ(h.dialogs.Shown().size(), 2u);
  EXPECT_EQ(h.dialogs.Shown()[0].caption, "Enter Zip/Addr1/Addr2");
  EXPECT_EQ(h.dialogs.Shown()[0].text, "Zip Code/Addres1/Addres2");
  EXPECT_EQ(Cell("pat", "5559876", "Id2") + "|" + Cell("pat", "5559876", "Addr1") + "|" +
                Cell("pat", "5559876", "Addr2"),
            "00907|12 Main St|Apt 3");
  EXPECT_EQ(Cell("pat", "5550002", "Id2") + "|" + Cell("pat", "5550002", "Addr1"), "00920|");
}

// The route stop of the client shown, and none for a client off the routes.
TEST_F(Display, RouteStopLabel) {
  Open({{"RouteCl",
         {{{"ClientNum", "5559876"}, {"ClientNum2", "0"}, {"Num", "4"}, {"Order", "12"}, {"Monday", "T"}, {"Tuesday", "F"}},
          {{"ClientNum", "5550001"}, {"ClientNum2", "0"}, {"Num", "2"}, {"Order", "3"}, {"Monday", "T"}, {"Wednesday", "T"},
           {"Sunday", "T"}}}}});
  const std::pair<const char*, const char*> cases[] = {
      {"5559876", "R 4  12  Lu ******"}, {"5550001", "R 2  3  Lu *Mi ***Do "}, {"5550002", ""}};
  for (const auto& [number, label] : cases) {
    Find(number);
    EXPECT_EQ(panel->LabRInfo.Visible(), *label != 0) << number;
    if (*label) {
      EXPECT_EQ(panel->LabRInfo.Caption(), label) << number;
    }
  }
}

// A number with family members lists them; the one chosen goes on the
// ticket with its second number and route.
TEST_F(Display, FamilyGridGivesTheTicketTheMemberChosen) {
  Open();
  Find("5551234");
  ASSERT_TRUE(panel->wwDBGridPat2.Visible());
  ASSERT_TRUE(panel->wwDBGridPat2.Focused());
  ASSERT_EQ(panel->wwDBGridPat2.RowCount(), 2);
  EXPECT_EQ(panel->wwDBGridPat2.CellText(1, 1), "LUIS");
  pos->PressKey(ui::vk::Down);
  pos->PressKey(ui::vk::Return);
  EXPECT_FALSE(panel->wwDBGridPat2.Visible());
  EXPECT_TRUE(pos->wwDBEInvNum.Focused());
  EXPECT_EQ(pos->wwTBLInv->FieldByName("PatName").AsString(), "GARCIA, LUIS");
  EXPECT_EQ(pos->wwTBLInv->FieldByName("Pat2").AsInteger(), 1);
  EXPECT_EQ(pos->wwTBLInv->FieldByName("Route").AsString(), "7");
  EXPECT_EQ(panel->EdPatnum2.Text(), "1");
  // A client without family shows no grid.
  Find("5559876");
  EXPECT_FALSE(panel->wwDBGridPat2.Visible());
}

// The ticket's name takes the colour of the client's class (exact codes
// only); the debt label and the credit left follow the balance.
// The client's open tickets: their balance and due day in the grid, and the
// button that puts the next one on the ticket in hand, round again after
// the last.
TEST_F(Display, OpenTicketsGridAndTheNextTicketButton) {
  Open({{"inv",
         {{{"Num", "1001"}, {"Pat", "5559876"}, {"Total", "20"}, {"Deposit", "5"}, {"Tax1", "1.5"},
           {"Ddate", "2026-01-05"}, {"Timeout", "14:05:00"}},
          {{"Num", "1002"}, {"Pat", "5559876"}, {"Total", "10"}, {"Deposit", "15"}, {"Ddate", "2026-01-04"},
           {"Timeout", "09:00:00"}},
          {{"Num", "1003"}, {"Pat", "5550001"}, {"Total", "7"}}}}});
  Find("5550002");
  EXPECT_FALSE(pos->wwDBGrid3.Showing()) << "no open tickets, no grid";
  EXPECT_FALSE(panel->SpeedButton25.Showing());
  Find("5559876");
  ASSERT_TRUE(pos->wwDBGrid3.Showing());
  EXPECT_TRUE(panel->SpeedButton25.Showing());
  EXPECT_TRUE(panel->SpeedButton26.Showing());
  int due = -1, balance = -1;
  for (int c = 0; c < pos->wwDBGrid3.ColumnCount(); ++c) {
    if (pos->wwDBGrid3.TitleText(c) == "Para") due = c;
    if (pos->wwDBGrid3.TitleText(c) == "Balance") balance = c;
  }
  ASSERT_GE(due, 0);
  ASSERT_GE(balance, 0);
  std::map<std::string, std::pair<std::string, std::string>> shown;
  for (int r = 0; r < 2; ++r)
    shown[pos->wwDBGrid3.CellText(r, 0)] = {pos->wwDBGrid3.CellText(r, due), pos->wwDBGrid3.CellText(r, balance)};
  EXPECT_EQ(shown["1001"], std::make_pair(std::string("Lu 5   14:5"), std::string("16.50")));
  EXPECT_EQ(shown["1002"], std::make_pair(std::string("Do 4   9:0"), std::string("0.00")));
  std::vector<std::string> offered;
  for (int i = 0; i < 3; ++i) {
    panel->SpeedButton25.UserClick();
    offered.push_back(pos->wwDBEInvNum.Text());
    EXPECT_EQ(pos->wwTBLInv->FieldByName("Num").AsString(), offered.back());
  }
  EXPECT_EQ(offered[0], offered[2]) << "round to the first after the last";
  EXPECT_NE(offered[0], offered[1]);
  EXPECT_FALSE(pos->Timer1.Enabled());
}

TEST_F(Display, ClassColourDebtAndCreditLeft) {
  Open();
  const struct {
    const char* number;
    ui::Color colour;
    const char* debt;
    const char* credit;
  } cases[] = {{"5559876", ui::clRed, "Deuda. Click aqui para pagos", "$69.75"},
               {"5550001", ui::clWindow, "Credito a favor del cliente", "$5.00"},
               {"5550002", ui::clYellow, "", "$0.00"}};
  for (const auto& c : cases) {
    Find(c.number);
    EXPECT_EQ(pos->EdPatName.Color(), c.colour) << c.number;
    EXPECT_EQ(panel->DeudaScr2.Visible(), *c.debt != 0) << c.number;
    if (*c.debt) {
      EXPECT_EQ(panel->DeudaScr2.Caption(), c.debt) << c.number;
    }
    EXPECT_EQ(panel->EditAvlCredit.Text(), c.credit) << c.number;
  }
  EXPECT_FALSE(panel->DBELastPay.Enabled());
  EXPECT_EQ(panel->DBELastPay.Text(), "");
  Find("5559876");
  EXPECT_EQ(panel->wwDBEdit2.Text(), "100");
}

// The finder's letter keys type into the entry that has the focus; "<--"
// and "Limpia" take back; rows show the client's class.
TEST_F(Display, FinderLetterKeysAndClassColours) {
  Open();
  std::vector<std::string> gar, ga;
  h.driver.OnModal("TKeybAF", [&](ui::Form& f) {
    auto& k = dynamic_cast<customers::TKeybAF&>(f);
    ASSERT_EQ(k.LetterKeys.size(), 26u);
    auto key = [&](char c) { k.LetterKeys[std::size_t(c - 'A')]->UserClick(); };
    auto listed = [&] {
      std::vector<std::string> out;
      for (int r = 0; r < k.wwDBGrid1.RowCount(); ++r) out.push_back(k.wwDBGrid1.CellText(r, 0));
      return out;
    };
    for (char c : std::string("GAR")) key(c);
    EXPECT_EQ(k.Edit2.Text(), "GAR");
    gar = listed();
    k.BtnBack.UserClick();
    EXPECT_EQ(k.Edit2.Text(), "GA");
    ga = listed();
    // GASPAR (class Y) is yellow while another row is current.
    k.wwDBGrid1.UserClickCell(0, 0);
    for (int r = 0; r < k.wwDBGrid1.RowCount(); ++r) {
      const ui::Color want = k.wwDBGrid1.CellText(r, 0) == "GASPAR" ? ui::clYellow : ui::clWindow;
      if (r != k.wwDBGrid1.Row()) {
        EXPECT_EQ(k.wwDBGrid1.CellColorsAt(r, 0).Background, want) << r;
      }
    }
    k.MaskEdit1.UserClick();
    key('P');
    key('E');
    EXPECT_EQ(k.MaskEdit1.Text(), "PE");
    EXPECT_EQ(k.Edit2.Text(), "GA");
    k.BtnLimpia.UserClick();
    EXPECT_EQ(k.MaskEdit1.Text(), "");
    key('P');
    f.PressKey(ui::vk::Return);
  });
  pos->wwDBECliNum.UserClick();
  pos->PressKey(ui::vk::F1);
  EXPECT_EQ(gar, (std::vector<std::string>{"GARCIA", "GARCIA", "GARZA"}));
  EXPECT_EQ(ga, (std::vector<std::string>{"GARCIA", "GARCIA", "GARZA", "GASPAR"}));
  EXPECT_EQ(pos->wwDBECliNum.Text(), "5550002");
}

// A letter typed in the number field looks the client up by last name;
// Home, Up and End go to the ticket number, the second number and the
// operator (who signs in again).
TEST_F(Display, NumberFieldLettersAndKeys) {
  Open();
  const struct {
    const char* typed;
    const char* number;
    const char* ticket;
  } cases[] = {{"garz", "5550001", "GARZA, JOSE"}, {"o'b", "5559876", "O'BRIEN, SEAN"}};
  for (const auto& c : cases) {
    std::string first;
    h.driver.OnModal("TPatLookDlg", [&](ui::Form& f) {
      auto& d = dynamic_cast<customers::TPatLookDlg&>(f);
      first = d.EdSearch.Text();
      f.Type(std::string(c.typed).substr(1));
      f.PressKey(ui::vk::Return);
    });
    pos->wwDBECliNum.UserClick();
    pos->wwDBECliNum.Text = std::string();
    pos->Type(std::string(c.typed).substr(0, 1));
    EXPECT_EQ(first, std::string(1, char(std::toupper(c.typed[0])))) << c.typed;
    EXPECT_EQ(pos->wwDBECliNum.Text(), c.number) << c.typed;
    EXPECT_EQ(pos->wwTBLInv->FieldByName("PatName").AsString(), c.ticket) << c.typed;
  }
  pos->PressKey(ui::vk::Up);
  EXPECT_TRUE(panel->EdPatnum2.Focused());
  pos->wwDBECliNum.UserClick();
  pos->PressKey(ui::vk::Home);
  EXPECT_TRUE(pos->wwDBEInvNum.Focused());
  pos->OperRank = 5;
  pos->wwDBEOperator.Text = std::string("AA");
  pos->wwDBECliNum.UserClick();
  pos->PressKey(ui::vk::End);
  EXPECT_EQ(pos->OperRank, 0);
  EXPECT_EQ(pos->wwDBEOperator.Text(), "");
}

// ---- the pick-up SMS ----

using custtest::kSmtp;
using custtest::ReadFile;

TEST_F(Display, PickupSmsGoesOverTlsToTheClientsAddressOnly) {
  std::string dir = (fs::temp_directory_path() / "kalvo-sms-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  const std::string cert = devtest::MakeCertificate(dir, "IP:127.0.0.1");
  const fs::path out = fs::path(dir) / "out";
  fs::create_directory(out);
  devtest::ScriptServer smtp(kSmtp, {cert, dir + "/cert-key.pem", out.string()});
  Open({{"EmailCli",
         {{{"Num", "5559876"}, {"Flag1", "7875559876@sms.example"}, {"Flag2", "Y"}},
          {{"Num", "5550001"}, {"Flag1", "7875550001@sms.example"}, {"Flag2", "N"}},
          {{"Num", "5550002"}, {"Flag1", "@"}}}},
        {"EmailConf",
         {{{"Host", "127.0.0.1"}, {"FillerN", std::to_string(smtp.Port())}, {"UserName", "tienda@example.com"},
           {"Password", "secret"}}}}});
  panel->MailCaFile = cert;
  pos->lastinv = "10234";
  pos->LastTotal = "25.50";
  pos->LastBalanceP = "10.00";
  pos->LastDdate = "1/7/2026";
  pos->Lastpcs = 3;
  pos->LastConv = "A12";
  auto sent = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(out))
      if (e.path().extension() == ".eml") ++n;
    return n;
  };
  // Declined ("@") and "no SMS" clients get nothing.
  for (const char* number : {"5550001", "5550002"}) {
    Find(number);
    pos->Find<ui::SpeedButton>("BtnSendInvSmS")->Click();
  }
  EXPECT_EQ(sent(), 0);
  Find("5559876");
  pos->Find<ui::SpeedButton>("BtnSendInvSmS")->Click();
  ASSERT_EQ(sent(), 1);
  EXPECT_EQ(ReadFile(out / "msg0.rcpt"), "7875559876@sms.example|tienda@example.com");
  const std::string eml = ReadFile(out / "msg0.eml");
  EXPECT_NE(eml.find("Subject: InvNum 10234"), std::string::npos) << eml;
  EXPECT_NE(eml.find("Total 25.50 plus tax Paid 10.00 Ready by 1/7/2026 Items 3 A12"), std::string::npos) << eml;
  // A server whose certificate is not trusted gets nothing, and the
  // operator is told.
  panel->MailCaFile.clear();
  h.dialogs.AcknowledgeMessages();
  pos->Find<ui::SpeedButton>("BtnSendInvSmS")->Click();
  EXPECT_EQ(sent(), 1);
  ASSERT_FALSE(h.dialogs.Texts().empty());
  EXPECT_FALSE(h.dialogs.Texts().back().empty());
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// A shop that bills companies: a company's second number switches the
// counter's price lines to the company's price table beside the data
// folder, and the price editor opens on it; a company without one keeps the
// data folder's prices.
TEST(CompanyPrices, SecondNumberSwitchesToTheCompanysPriceTable) {
  ui::ScopedHeadless h;
  std::string root = (fs::temp_directory_path() / "kalvo-company-XXXXXX").string();
  ASSERT_NE(::mkdtemp(root.data()), nullptr);
  fs::create_directory(root + "/datos");
  fs::create_directory(root + "/12");
  {
    apptest::ShopData data(root + "/datos");
    const std::map<std::string, Rows> rows = {
        {"system", {{{"Name", "Tintoreria"}, {"Inv_Text9", "abcd5fgh"}, {"Inv_Text6", "."}, {"AreaCode", "7"}}}},
        {"pat", {{{"Num", "12"}, {"LastNames", "HOTEL"}, {"FirstName", "SOL"}, {"Rute", "3"}},
                 {{"Num", "5551234"}, {"Num2", "12"}, {"LastNames", "RIVERA"}, {"FirstName", "ANA"}},
                 {{"Num", "5551234"}, {"Num2", "13"}, {"LastNames", "RIVERA"}, {"FirstName", "LUZ"}}}},
        {"Oper", {{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}}}},
        {"PriceT", {{{"Num", "1"}, {"Title", "Camisas"}}}},
        {"PriceL", {{{"Num", "1"}, {"MenuPosition", "1"}, {"Description", "Camisa"}, {"Price", "3"}}}}};
    for (const char* name : {"inv", "invl", "pat", "hist", "histl", "system", "day", "PriceT", "PriceL",
                             "ReportFile", "pcProduc", "LotNum", "RouteDeliv", "Birthday", "trans", "Attend",
                             "EmailCli", "Oper", "Department", "Loyalty", "countpc", "Zip", "RouteCl"}) {
      auto it = rows.find(name);
      data.With(name, it == rows.end() ? Rows{} : it->second);
    }
    {
      kdb::TKDBTable company(&data.Module());
      company.SetSessionName(data.Database().SessionName());
      company.SetDatabaseName(root + "/12");
      company.SetTableName("PriceL");
      app::CreateTableFrom(app::TableOf("PriceL"), company);
      company.Open();
      apptest::ShopData::Append(company, {{"Num", "1"}, {"MenuPosition", "1"}, {"Description", "Camisa hotel"},
                                          {"Price", "2.5"}});
      company.Close();
    }
    customers::BindToCounter();
    auto& pos = ui::App().CreateForm<app::TPosF>();
    pos.Show();
    auto* panel = customers::PanelOf(pos);
    ASSERT_NE(panel, nullptr);
    auto firstLine = [&] {
      pos.TblPriceL->First();
      return pos.TblPriceL->FieldByName("Description").AsString();
    };
    for (const auto& [second, line] : std::vector<std::pair<std::string, std::string>>{
             {"12", "Camisa hotel"}, {"13", "Camisa"}, {"12", "Camisa hotel"}}) {
      panel->EdPatnum2.UserClick();
      panel->EdPatnum2.Text = second;
      pos.wwDBECliNum.UserClick();
      EXPECT_EQ(firstLine(), line) << second;
    }
    EXPECT_NE(pos.Caption().find("SOLHOTEL"), std::string::npos) << pos.Caption();
    {
      app::TEnterPriceF editor(&pos);
      editor.Show();
      EXPECT_EQ(editor.EdPriceFolder.Text(), "12");
      EXPECT_EQ(editor.LinesFolder(), root + "/12");
      EXPECT_EQ(editor.wwTblPriceL->FieldByName("Description").AsString(), "Camisa hotel");
      editor.Close();
    }
    ui::App().FreeForms();
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  std::error_code ec;
  fs::remove_all(root, ec);
}

// The counter with a family's members listed over the chart and a red
// (slow to pick up) client's name, for a person to look at.
TEST_F(Display, Picture) {
  Open({{"pat", {{{"Num", "5551234"}, {"LastNames", "GARCIA"}, {"FirstName", "ANA"}, {"Multiple", "True"},
                  {"Class", "R"}, {"Balance", "12.5"}, {"Message1", "Cliente de ruta"}},
                 {{"Num", "5551234"}, {"Num2", "1"}, {"LastNames", "GARCIA"}, {"FirstName", "LUIS"}},
                 {{"Num", "5551234"}, {"Num2", "2"}, {"LastNames", "GARCIA"}, {"FirstName", "MARTA"}}}},
        {"RouteCl", {{{"ClientNum", "5551234"}, {"ClientNum2", "0"}, {"Num", "4"}, {"Order", "12"},
                      {"Monday", "T"}, {"Thursday", "T"}}}}});
  apptest::QtPictures pictures("kalvo_client_family_");
  pos->Show();
  Find("5551234");
  std::cout << "picture: " << pictures.Picture(*pos, "counter_family.png", 1024, 759) << "\n";
}

}  // namespace

// ---- the panel's buttons ----

namespace {

// Stands in for the transaction finder of another subsystem: what the
// client panel hands it.
class TransFinderStandIn : public ui::Form {
 public:
  TransFinderStandIn() : ui::Form("TTransFindF", "TransFindF") { CheckBox1.Checked = true; }
  ui::Edit EditCliNUM{this, "EditCliNUM"};
  ui::CheckBox CheckBox1{this, "CheckBox1", "Solo deudas"};
};

TEST_F(Display, FamilyArrowsStepThroughTheMembers) {
  Open();
  Find("5551234");
  ASSERT_TRUE(panel->wwDBGridPat2.Focused());
  EXPECT_TRUE(panel->SpeedButton27.Visible());
  EXPECT_TRUE(panel->SpeedButton28.Visible());
  auto member = [&] { return pos->wwTBLPat->FieldByName("FirstName").AsString(); };
  EXPECT_EQ(member(), "ANA");
  panel->SpeedButton28.UserClick();
  EXPECT_EQ(member(), "LUIS");
  EXPECT_TRUE(panel->wwDBGridPat2.Focused()) << "the arrows take no focus";
  panel->SpeedButton34.UserClick();
  EXPECT_EQ(member(), "ANA");
  panel->SpeedButton35.UserClick();
  pos->PressKey(ui::vk::Return);
  EXPECT_EQ(pos->wwTBLInv->FieldByName("PatName").AsString(), "GARCIA, LUIS");
  EXPECT_FALSE(panel->SpeedButton27.Visible());
  // Without the grid the arrows move nothing.
  const int before = pos->wwTBLPat->FieldByName("Num2").AsInteger();
  panel->SpeedButton27.Click();
  EXPECT_EQ(pos->wwTBLPat->FieldByName("Num2").AsInteger(), before);
}

TEST_F(Display, InvoicesAndPaymentsButtonsFollowRankAndNumber) {
  customers::RegisterAccountForms();
  app::Forms().Register("TTransFindF", [](const app::FormContext&) { return std::make_unique<TransFinderStandIn>(); });
  Open();
  struct Case {
    int rank;
    const char* number;
    const char* message;  // "" none
    bool opens;
  } cases[] = {{2, "5559876", "", false}, {3, "", "Cliente =0", false}, {3, "5559876", "", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rank) + " " + c.number);
    pos->OperRank = c.rank;
    pos->wwDBECliNum.Text = std::string(c.number);
    panel->EdPatnum2.Text = std::string();
    int opened = 0;
    if (c.opens) {
      h.driver.OnModal("TInvByCliF", [&](ui::Form& f) {
        auto& inv = dynamic_cast<customers::TInvByCliF&>(f);
        EXPECT_EQ(inv.Patvar, 5559876);
        EXPECT_EQ(inv.PatVar2, 0);
        EXPECT_TRUE(inv.CheckBox2.Checked());
        ++opened;
        f.Close();
      });
      h.driver.OnModal("TTransFindF", [&](ui::Form& f) {
        auto& t = dynamic_cast<TransFinderStandIn&>(f);
        EXPECT_EQ(t.EditCliNUM.Text(), "5559876");
        EXPECT_TRUE(t.EditCliNUM.Visible());
        EXPECT_FALSE(t.CheckBox1.Checked());
        ++opened;
        f.Close();
      });
    }
    if (*c.message) {
      h.dialogs.Answer(ui::mrOk);
      h.dialogs.Answer(ui::mrOk);
    }
    const std::size_t shown = h.dialogs.Texts().size();
    panel->SpeedButton47.UserClick();
    panel->SpeedButton48.UserClick();
    EXPECT_EQ(opened, c.opens ? 2 : 0);
    if (*c.message) {
      ASSERT_EQ(h.dialogs.Texts().size(), shown + 2);
      EXPECT_EQ(h.dialogs.Texts().back(), c.message);
    } else {
      EXPECT_EQ(h.dialogs.Texts().size(), shown);
    }
  }
  app::Forms().Unregister("TTransFindF");
}

TEST_F(Display, SecondNumberEntryNumLockAndEditColour) {
  Open();
  Find("5559876");
  EXPECT_EQ(panel->DBEdit1.Color(), ui::clAqua) << "the client row is being edited";
  for (bool hints : {false, true}) {
    pos->Hints1.Checked = hints;
    pos->wwDBECliNum.UserClick();
    pos->wwDBECliNum.Text = std::string("5551234");
    pos->PressKey(ui::vk::Up);
    ASSERT_TRUE(panel->EdPatnum2.Focused());
    EXPECT_EQ(panel->EdPatnum2.Text(), "");
    EXPECT_EQ(panel->EdPatnum2.Color(), ui::clYellow);
    EXPECT_EQ(ui::App().HintPause, 12000);
    EXPECT_FALSE(panel->wwDBENombre.Enabled());
    EXPECT_EQ(panel->DBEdit1.Color(), ui::clWhite) << "the client shown, not edited";
    pos->Type("1\t");
    EXPECT_EQ(ui::App().HintPause, hints ? 7000 : 2000);
    EXPECT_EQ(panel->EdPatnum2.Color(), ui::clWindow);
  }
  // The Num Lock key turns the label over.
  pos->wwDBECliNum.UserClick();
  EXPECT_FALSE(panel->NumLockLab.Visible());
  pos->PressKey(ui::vk::NumLock);
  EXPECT_TRUE(panel->NumLockLab.Visible());
  pos->PressKey(ui::vk::NumLock);
  EXPECT_FALSE(panel->NumLockLab.Visible());
}

TEST_F(Display, FinderButtonOpensOnTheTypedNumber) {
  Open();
  pos->wwDBECliNum.UserClick();
  pos->Type("5559876");
  h.driver.OnModal("TKeybAF", [](ui::Form& f) {
    auto& k = dynamic_cast<customers::TKeybAF&>(f);
    EXPECT_EQ(k.TblPatxLast->FieldByName("Num").AsInteger(), 5559876);
    k.OKBtn.UserClick();
  });
  panel->SpeedButton30.UserClick();
  EXPECT_EQ(pos->wwTBLInv->FieldByName("PatName").AsString(), "O'BRIEN, SEAN");
  EXPECT_EQ(panel->EdPatnum2.Text(), "0");
}

TEST_F(Display, ChainArrowOkAndFieldColours) {
  Open();
  pos->wwDBEOperator.Text = std::string("AA");
  EXPECT_TRUE(panel->SpeedButton5.Visible());
  panel->SpeedButton5.UserClick();
  EXPECT_TRUE(pos->wwDBECliNum.Focused());
  EXPECT_FALSE(panel->SpeedButton5.Visible());
  h.dialogs.Answer(ui::mrYes);  // "Cliente no existe desea crearlo?"
  pos->Type("5552468\t");
  ASSERT_TRUE(panel->wwDBENombre.Focused());
  EXPECT_EQ(panel->wwDBENombre.Color(), ui::clYellow);
  EXPECT_TRUE(panel->SpeedButton13.Visible());
  pos->Type("EVA");
  panel->SpeedButton13.UserClick();
  EXPECT_TRUE(panel->wwDBLookupCombo1.Focused());
  EXPECT_EQ(panel->wwDBLookupCombo1.Color(), ui::clYellow);
  EXPECT_EQ(panel->wwDBENombre.Color(), ui::clWindow);
  panel->SpeedButton13.UserClick();
  EXPECT_TRUE(panel->wwDBEdit3.Focused());
  EXPECT_EQ(panel->wwDBLookupCombo1.Color(), ui::clWindow);
  // Up goes back along the chain, Down forward from the last names.
  pos->PressKey(ui::vk::Up);
  EXPECT_TRUE(panel->wwDBLookupCombo1.Focused());
  pos->PressKey(ui::vk::Up);
  EXPECT_TRUE(panel->wwDBENombre.Focused());
  pos->PressKey(ui::vk::Down);
  pos->PressKey(ui::vk::Down);
  EXPECT_TRUE(panel->wwDBEdit3.Focused());
  // The month moves on by itself when a key comes up on two digits.
  panel->wwDBEdit7.SetFocus();
  pos->Type("1");
  EXPECT_TRUE(panel->wwDBEdit7.Focused());
  pos->Type("1");
  EXPECT_TRUE(panel->wwDBedit4.Focused());
  pos->PressKey(ui::vk::Up);
  EXPECT_TRUE(panel->wwDBEdit5.Focused());
  // Two digits put in without a key stay until a key comes up there.
  panel->wwDBEdit7.SetFocus();
  panel->wwDBEdit7.Text = std::string("07");
  EXPECT_TRUE(panel->wwDBEdit7.Focused());
  pos->PressKey(ui::vk::End);
  EXPECT_TRUE(panel->wwDBedit4.Focused());
}

TEST_F(Display, SmsButtonSwitchesSmsBackOn) {
  Open();
  kdbtest::TempDir work;
  panel->WorkFolder = work.Path();
  std::ofstream(work.File("sms2.txt")) << "carrier@example.com\r\n";
  h.dialogs.AcknowledgeMessages();
  panel->SpeedButton51.Click();
  EXPECT_TRUE(std::filesystem::exists(work.File("sms.txt")));
  EXPECT_FALSE(std::filesystem::exists(work.File("sms2.txt")));
  ASSERT_FALSE(h.dialogs.Texts().empty());
  EXPECT_EQ(h.dialogs.Texts().back(), "Clients SMS request information is Active");
}

TEST_F(Display, ExclusiveCheckSaysWhenAnotherHasTheClientsOpen) {
  Open();
  h.dialogs.AcknowledgeMessages();
  panel->SpeedButton7.UserClick();
  EXPECT_TRUE(h.dialogs.Texts().empty()) << "nobody else has them open";
  EXPECT_TRUE(pos->wwTBLPat->Active());
  EXPECT_FALSE(pos->wwTBLPat->Exclusive());
  kdb::TKDBTable& other = data.Open("pat");
  panel->SpeedButton7.UserClick();
  ASSERT_FALSE(h.dialogs.Texts().empty());
  EXPECT_EQ(h.dialogs.Texts().back(), "clientes estaba abierto");
  EXPECT_FALSE(pos->wwTBLPat->Active());
  EXPECT_FALSE(pos->wwTBLPat->Exclusive());
  other.Close();
  // "Clases" next, on the table the check left closed: it is opened again
  // for the classes (it was taken as open: a null database).
  const std::size_t said = h.dialogs.Texts().size();
  panel->SBAvgPick.UserClick();
  EXPECT_EQ(h.dialogs.Texts().size(), said) << h.dialogs.Texts().back();
  EXPECT_TRUE(pos->wwTBLPat->Active());
}

TEST_F(Display, RestartKeepsTheTicketCopyAndTheClientTable) {
  Open();
  Find("5559876");
  h.dialogs.AcknowledgeMessages();
  panel->SpeedButton11.UserClick();
  EXPECT_TRUE(pos->TblinvH->Exists()) << "the ticket copy tag printing uses is made again";
  // The counter goes on: the next client is found as before.
  Find("5551234");
  EXPECT_EQ(pos->wwTBLPat->FieldByName("Num").AsInteger(), 5551234);
}

}  // namespace
