// The mail form on the counter's window over a data folder built from the
// catalogue, driven through its controls, sending to aiosmtpd on loopback
// over TLS: the list run, the ticket-number run, the pick-up run and the
// birthday list; an unconfirmed message, a refused recipient, a repeated
// line, and the mail account written back only by a manager who changed it.

#include <gtest/gtest.h>

#include <map>

#include "app/main_window.h"
#include "app/settings.h"
#include "customers/client_panel.h"
#include "customers/send_mail_form.h"
#include "garments/history_form.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/app/forms/form_pictures.h"
#include "tests/app/support/shop_data.h"
#include "tests/customers/customers_support.h"
#include "tests/reports/filter_script.h"
#include "tests/platform/devices/support/script_server.h"

namespace {

namespace fs = std::filesystem;
using apptest::Rows;
using custtest::ReadFile;

// One message as the server stored it: rcpt is the raw content of its .rcpt file, with the
// recipients joined by "|", and text is what the unpack script printed for it.
struct Mail {
  std::string rcpt, text;
};

// Each test calls Open() first, since it creates the form. It then passes its clicks to Run() and
// reads the stored messages with Mails() after the form has closed.
class SendMail : public ::testing::Test {
 protected:
  // The session's clock stands at 5 May 2026, 9:00. The birthday test's rows (5 and 6 May) are
  // chosen around this date, so changing it changes who is expected there.
  SendMail() : h(ui::MakeDateTime(2026, 5, 5, 9, 0)) {}
  void SetUp() override {
    // mkdtemp writes the real folder name over the XXXXXX in place, so dir has to be a writable
    // string and is usable as a path only after the call.
    dir = (fs::temp_directory_path() / "kalvo-sendmail-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    // The certificate is issued for the same address that Open() stores as the mail host, because
    // a TLS client compares the two.
    cert = devtest::MakeCertificate(dir, "IP:127.0.0.1");
    out = fs::path(dir) / "out";
    fs::create_directory(out);
    // The server is given the certificate, its key and the folder for received messages, so all of
    // these are prepared before it starts.
    smtp = std::make_unique<devtest::ScriptServer>(custtest::kSmtp,
                                                   std::vector<std::string>{cert, dir + "/cert-key.pem", out.string()});
  }
  // Takes the test's tables by value and adds the shop and the mail account to them. A "system" or
  // "EmailConf" table passed in by a test is overwritten here. The port comes from the running
  // server, so SetUp() must have finished.
  void Open(std::map<std::string, Rows> rows = {}) {
    rows["system"] = {{{"Name", "Tintoreria Sol"}, {"Inv_Text6", "."}, {"AreaCode", "7"}}};
    rows["EmailConf"] = {{{"Host", "127.0.0.1"}, {"FillerN", std::to_string(smtp->Port())},
                          {"UserName", "tienda@example.com"}, {"From", "tienda@example.com"}, {"Password", "secret"}}};
    pos = &custtest::OpenCounter(data, rows);
    form = ui::CreateForm<customers::TSendInv1F>(*pos);
    // The test certificate is its own authority, so the form is pointed at it; its work folder is
    // the temporary one that TearDown() deletes.
    form->MailCaFile = cert;
    form->WorkFolder = dir;
  }
  // Shows the form; `act` runs on it, then it closes (unless it did).
  void Run(const std::function<void()>& act) {
    // The handler is registered before ShowModal(), which does not return until the form closes.
    // That is also why capturing act by reference is sound. A ModalResult of 0 after act means the
    // form is still open, so the close button is pressed for the test.
    h.driver.OnModal("TSendInv1F", [&](ui::Form&) {
      act();
      if (form->ModalResult() == 0) form->BitBtn1.UserClick();
    });
    form->ShowModal();
  }
  // The click matters as much as the text: without it the message stays unconfirmed and both runs
  // refuse to send.
  void Message(const std::vector<std::string>& lines) {
    form->reMessageText.Lines = lines;
    form->reMessageText.UserClick();  // entering it confirms it
  }
  // Reads msg0, msg1 and so on, stopping at the first missing number. All messages are unpacked
  // into the same parts folder, so only the printed text is reliable per message; a test that
  // needs an attachment unpacks it elsewhere.
  std::vector<Mail> Mails() {
    std::vector<Mail> m;
    for (int i = 0; fs::exists(out / ("msg" + std::to_string(i) + ".eml")); ++i) {
      std::ofstream(fs::path(dir) / "unpack.py") << custtest::kUnpack;
      fs::create_directories(fs::path(dir) / "parts");
      m.push_back({ReadFile(out / ("msg" + std::to_string(i) + ".rcpt")),
                   custtest::Shell("python3 " + dir + "/unpack.py " + (out / ("msg" + std::to_string(i) + ".eml")).string() +
                                   " " + dir + "/parts")});
    }
    return m;
  }
  // The form goes before the application's remaining forms, and the server stops before its folder
  // is deleted. Problems the session collected become failures even if the test's own checks
  // passed. Passing ec keeps a failed delete from throwing.
  void TearDown() override {
    form.reset();
    ui::App().FreeForms();
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
    smtp.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Members are destroyed in reverse order, so if SetUp() or a test leaves early the form still
  // goes before the data and the server, and the session goes last.
  ui::ScopedHeadless h;
  std::string dir, cert;
  fs::path out;
  std::unique_ptr<devtest::ScriptServer> smtp;
  apptest::ShopData data;
  app::TPosF* pos = nullptr;
  std::unique_ptr<customers::TSendInv1F> form;
};

// The message box is never clicked here. Each run shows its own wording of the warning, and the
// expected texts follow the order of the two clicks.
TEST_F(SendMail, UnconfirmedMessageBlocksBothRuns) {
  Open();
  h.dialogs.AcknowledgeMessages();
  Run([&] {
    form->eName.Text = std::string("ana@example.org");
    form->BbtnAddToList.UserClick();
    form->BtnSendAll.UserClick();
    form->Button1.UserClick();
    EXPECT_EQ(form->reMessageText.Color(), ui::clRed);
  });
  EXPECT_TRUE(Mails().empty());
  EXPECT_EQ(h.dialogs.Texts(), (std::vector<std::string>{"*********************** Check Message ******************",
                                                         "****************Check Message********************"}));
}

TEST_F(SendMail, ListRunSendsEachAddressOnceAndTellsWhatDidNotGo) {
  Open();
  h.dialogs.AcknowledgeMessages();
  Run([&] {
    form->RGSMS.UserSelect(1);  // e-mail
    form->eSubject.Text = std::string(" Oferta ");
    Message({"Dos por uno", "hasta el lunes"});
    for (const char* a : {"ana@example.org", "Luis <luis@example.org>", "pepe NoSMS@example.org", "ana@example.org",
                          "reject@example.org"}) {
      form->eName.Text = std::string(a);
      form->BbtnAddToList.UserClick();
    }
    form->ListAddr.UserSelect(0);
    form->BtnSendAll.UserClick();
  });
  const std::vector<Mail> m = Mails();
  ASSERT_EQ(m.size(), 2u);
  // The shop's own address is a second recipient of each message, so the client's address is
  // followed by the account's.
  EXPECT_EQ(m[0].rcpt, "ana@example.org|tienda@example.com");
  EXPECT_NE(m[0].text.find("Hello ana@example.org\nDos por uno\nhasta el lunes\n"), std::string::npos) << m[0].text;
  EXPECT_NE(m[0].text.find("SUBJECT=Oferta"), std::string::npos) << m[0].text;
  EXPECT_EQ(m[1].rcpt, "luis@example.org|tienda@example.com");
  // The greeting repeats the whole line as typed, while the envelope above carries just the
  // address from inside the angle brackets.
  EXPECT_NE(m[1].text.find("Hello Luis <luis@example.org>"), std::string::npos) << m[1].text;
  EXPECT_EQ(form->Sent, 2);
  EXPECT_EQ(form->Failed, 1);
  bool told = false;
  // Comparing find() with 0 requires the dialog to start with this text. All dialogs are searched
  // because others may have been shown as well.
  for (const std::string& t : h.dialogs.Texts()) told |= t.find("1 mensajes no se enviaron") == 0;
  EXPECT_TRUE(told);
  for (int i = 0; i < form->ListLog.Items.Count(); ++i)
    EXPECT_EQ(form->ListLog.Items[i].find("secret"), std::string::npos);
}

// Of three ticket numbers only 1001 leads to a message: 1002 is not in the table, and the client
// of 1003 has a bare "@" as address. The mode is left at its default, which uses Flag1 rather than
// Email.
TEST_F(SendMail, TicketNumbersGoToTheirClientsSmsAddresses) {
  Open({{"inv", {{{"Num", "1001"}, {"Pat", "5551234"}, {"PatName", "ANA"}, {"Total", "25"}, {"Tax1", "1.75"}},
                 {{"Num", "1003"}, {"Pat", "5550001"}, {"PatName", "EVA"}, {"Total", "9"}}}},
        {"EmailCli", {{{"Num", "5551234"}, {"Flag1", "7875551234@sms.example"}}, {{"Num", "5550001"}, {"Flag1", "@"}}}}});
  h.dialogs.AcknowledgeMessages();
  Run([&] {
    form->eSubject.Text = std::string("Listo");
    Message({"Gracias"});
    for (const char* n : {"1001", "1002", "1003"}) {
      form->eName.Text = std::string(n);
      form->BbtnAddToList.UserClick();
    }
    form->ListAddr.ItemIndex = 0;
    form->BtnSendAll.UserClick();
  });
  const std::vector<Mail> m = Mails();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].rcpt, "7875551234@sms.example|tienda@example.com");
  // The amount is the total with tax: 25 + 1.75 = 26.75.
  EXPECT_NE(m[0].text.find("Invoice Num 1001   26.75\nGracias"), std::string::npos) << m[0].text;
  EXPECT_NE(m[0].text.find("SUBJECT=Listo Invoice for pickup"), std::string::npos) << m[0].text;
}

// Four tickets with equal dates and totals that differ in slot and route: a normal slot, FAST, no
// slot, and a normal slot on another route. Each pick-up test filters on these differences, so a
// changed row affects several of them.
Rows PickupTickets() {
  auto inv = [](const char* n, const char* pat, const char* name, const char* conv, const char* route) {
    return apptest::Row{{"Num", n},         {"Pat", pat},   {"PatName", name}, {"Conv", conv},
                        {"Ddate", "2026-05-04"}, {"Date", "2026-05-01"}, {"Total", "10"}, {"Route", route}};
  };
  return {inv("2001", "1", "ANA", "A12", "R1"), inv("2002", "2", "LUIS", "FAST", "R1"),
          inv("2003", "3", "EVA", "", "R1"), inv("2004", "4", "JUAN", "B3", "R2")};
}

Rows PickupMail() {
  return {{{"Num", "1"}, {"Email", "ana@example.org"}}, {{"Num", "2"}, {"Email", "luis@example.org"}},
          {{"Num", "3"}, {"Email", "eva@example.org"}}, {{"Num", "4"}, {"Email", "juan@example.org"}}};
}

TEST_F(SendMail, PickupRunMailsTicketsOnTheConveyorOfTheRoute) {
  Open({{"inv", PickupTickets()}, {"EmailCli", PickupMail()}});
  h.dialogs.AcknowledgeMessages();
  Run([&] {
    form->RGSMS.UserSelect(1);
    form->eSubject.Text = std::string("Aviso");
    Message({"Su ropa esta lista"});
    // Clicking the route box first puts the focus there, since Type() names no control. This run
    // narrows by route and leaves the date picker alone, unlike the other pick-up tests.
    form->Edit1.UserClick();
    form->Type("R1");
    form->CheckBox5.UserClick();
    form->Button1.UserClick();
  });
  const std::vector<Mail> m = Mails();
  ASSERT_EQ(m.size(), 1u);  // LUIS is on FAST, EVA has no slot, JUAN another route
  EXPECT_EQ(m[0].rcpt, "ana@example.org|tienda@example.com");
  EXPECT_NE(m[0].text.find("Hello ANA<ana@example.org>\nInvoice Num 2001   10\nSu ropa esta lista"), std::string::npos)
      << m[0].text;
  EXPECT_NE(m[0].text.find("SUBJECT=Aviso Invoice for Pickup"), std::string::npos);
  EXPECT_EQ(form->ListAddr.Items(), std::vector<std::string>{"ANA<ana@example.org>"});
  EXPECT_EQ(h.dialogs.Texts().back(), "END");
}

// CheckBox5 is the switch that really sends; left off, the run still fills the list. EVA appears
// because tickets without a slot are let in, while LUIS stays out because of FAST.
TEST_F(SendMail, PickupRunWithoutTheSwitchSendsNothingButListsTheRecipients) {
  Open({{"inv", PickupTickets()}, {"EmailCli", PickupMail()}});
  h.dialogs.AcknowledgeMessages();
  Run([&] {
    form->RGSMS.UserSelect(1);
    Message({"x"});
    form->wwDBDateTimePicker1.UserSetDateTime(ui::MakeDateTime(2026, 5, 1));
    form->CheckBox1.UserClick();  // also tickets without a slot
    form->Button1.UserClick();
  });
  EXPECT_TRUE(Mails().empty());
  EXPECT_EQ(form->ListAddr.Items(), (std::vector<std::string>{"ANA<ana@example.org>", "EVA<eva@example.org>",
                                                               "JUAN<juan@example.org>"}));
}

TEST_F(SendMail, PickupRunSendsADeliveredTicketsCopyAndNeverAnotherTickets) {
  Open({{"inv", PickupTickets()},
        {"EmailCli", PickupMail()},
        {"hist", {{{"Num", "2001"}, {"Pat", "1"}, {"PatName", "ANA"}, {"Total", "10"}, {"Date", "2026-05-01"}}}},
        {"histl", {{{"Num", "2001"}, {"Numi", "1"}, {"Desc", "Vestido"}, {"Chrg", "10"}}}}});
  // The copy is written where the program runs; a stale one is there.
  const fs::path before = fs::current_path();
  // The working folder belongs to the whole process, so it is put back right after the run, before
  // any assertion can leave the test and before TearDown() deletes the folder.
  fs::current_path(dir);
  // If the run attached whatever file it found, this one would go out with ticket 2004, which has
  // no copy of its own.
  std::ofstream("Invoicef.pdf") << "STALE";
  garments::RegisterHistoryForms();
  h.dialogs.AcknowledgeMessages();
  Run([&] {
    form->RGSMS.UserSelect(1);
    form->eSubject.Text = std::string("Aviso");
    Message({"Lista"});
    form->wwDBDateTimePicker1.UserSetDateTime(ui::MakeDateTime(2026, 5, 1));
    form->CheckBox3.UserClick();
    form->CheckBox5.UserClick();
    form->Button1.UserClick();
  });
  fs::current_path(before);
  const std::vector<Mail> m = Mails();
  ASSERT_EQ(m.size(), 2u);  // 2001 (delivered once, so in the history too) and 2004 (open only)
  for (int i = 0; i < 2; ++i) {
    const std::string raw = ReadFile(out / ("msg" + std::to_string(i) + ".eml"));
    // The check goes by recipient, so it does not depend on which of the two messages arrived
    // first.
    if (m[size_t(i)].rcpt.rfind("ana@", 0) == 0) {
      EXPECT_NE(raw.find("Invoicef.pdf"), std::string::npos);
      fs::create_directories(fs::path(dir) / "copy");
      custtest::Shell("python3 " + dir + "/unpack.py " + (out / ("msg" + std::to_string(i) + ".eml")).string() + " " +
                      dir + "/copy");
      // Finding the ticket number and the garment in the PDF text proves that the stale file was
      // replaced by a copy built from the history tables.
      const std::string text = custtest::Shell("pdftotext " + dir + "/copy/Invoicef.pdf -");
      EXPECT_NE(text.find("2001"), std::string::npos) << text;
      EXPECT_NE(text.find("Vestido"), std::string::npos) << text;
    } else {
      EXPECT_EQ(raw.find("Invoicef.pdf"), std::string::npos) << "an open ticket has no copy";
    }
  }
}

TEST_F(SendMail, StoredMessagesAndLimitingThePickupRun) {
  Open({{"inv", PickupTickets()},
        {"EmailCli", PickupMail()},
        {"EMailMsgs", {{{"MsgName", "oferta"}, {"Message", "Oferta 2x1 en camisas"}}}}});
  h.dialogs.AcknowledgeMessages();
  Run([&] {
    EXPECT_FALSE(form->DBNavigator1.Visible());
    // Choosing a stored message loads its text and confirms it at once, so this test needs no
    // Message() call.
    form->wwDBGrid1.UserClickCell(0, 0);
    EXPECT_TRUE(form->DBNavigator1.Visible());
    EXPECT_EQ(form->reMessageText.Lines(), std::vector<std::string>{"Oferta 2x1 en camisas"});
    EXPECT_EQ(form->reMessageText.Color(), ui::clYellow);  // chosen is confirmed
    form->RGSMS.UserSelect(1);
    form->wwDBDateTimePicker1.UserSetDateTime(ui::MakeDateTime(2026, 5, 1));
    form->CheckBox2.UserClick();
    form->CheckBox5.UserClick();
    // The answer to the filter dialog is prepared before the button that opens it is pressed.
    // Without the limit, 2001 would be mailed along with 2004.
    reptest::FillFilter(h.driver, "num", "=", "2004");
    form->Button1.UserClick();
  });
  const std::vector<Mail> m = Mails();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].rcpt, "juan@example.org|tienda@example.com");
  EXPECT_NE(m[0].text.find("Oferta 2x1 en camisas"), std::string::npos) << m[0].text;
}

// Cancelling the filter dialog stops the run before recipients are gathered: the list stays empty
// too, unlike a run with the sending switch off.
TEST_F(SendMail, ACancelledLimitSendsNothing) {
  Open({{"inv", PickupTickets()}, {"EmailCli", PickupMail()}});
  h.dialogs.AcknowledgeMessages();
  Run([&] {
    form->RGSMS.UserSelect(1);
    Message({"x"});
    form->wwDBDateTimePicker1.UserSetDateTime(ui::MakeDateTime(2026, 5, 1));
    form->CheckBox2.UserClick();
    form->CheckBox5.UserClick();
    h.driver.OnModal("TFilterDlg", [](ui::Form& d) { static_cast<ui::TFilterDlg&>(d).CancelButton.UserClick(); });
    form->Button1.UserClick();
  });
  EXPECT_TRUE(Mails().empty());
  EXPECT_TRUE(form->ListAddr.Items().empty());
}

TEST_F(SendMail, BirthdaysOfTodayJoinTheListInSmsMode) {
  Open({{"Birthday", {{{"Num", "1"}, {"Num2", "0"}, {"BMonth", "5"}, {"BDay", "5"}},
                     {{"Num", "2"}, {"Num2", "0"}, {"BMonth", "5"}, {"BDay", "6"}}}},
        {"EmailCli", {{{"Num", "1"}, {"Flag1", "7871@sms.example"}}, {{"Num", "2"}, {"Flag1", "7872@sms.example"}}}}});
  // The handler must exist before SpeedButton7 opens the dialog. Choice 0 takes the birthdays of
  // the day itself, so client 1 (5 May) is listed and client 2 (6 May) is not.
  h.driver.OnModal("TBirthF", [](ui::Form& f) {
    auto& b = dynamic_cast<customers::TBirthF&>(f);
    b.RGBirth.UserSelect(0);
    b.OKBtn.UserClick();
  });
  Run([&] { form->SpeedButton7.UserClick(); });
  EXPECT_EQ(form->ListAddr.Items(), std::vector<std::string>{"7871@sms.example"});
}

TEST(SendMailTexts, BirthdayFiltersAndPickupQuery) {
  EXPECT_EQ(customers::BirthdayFilter(0, 5, 5), "BDay =5 and BMonth= 5");
  EXPECT_EQ(customers::BirthdayFilter(1, 5, 5), "BMonth= 5");
  // Choice 4 covers the days from 21 to 31 whatever day is passed: the 5 does not appear in the
  // result, and the last argument gives the month.
  EXPECT_EQ(customers::BirthdayFilter(4, 5, 12), "BDay >=21 and BDay <=31 and BMonth= 12");
  const std::vector<std::string> q = customers::PickupQuery(true, true, true, true);
  EXPECT_EQ(q, (std::vector<std::string>{
                   "Select patname,num,conv,email,flag1,date,ddate,total,tax1,tax2,(TOTAL+TAX1+TAX2) as TotalT,Route,Oper",
                   "from inv as i, emailcli as e", "where i.pat=e.num  and i.pat2=e.num2", "and i.conv <>'FAST'",
                   "and i.conv >'   .'", "and pos('@' in e.flag1) >1", "and ddate >= :fdate", "and ddate <= :tdate",
                   "and Route = :routev"}));
}

TEST_F(SendMail, AccountIsWrittenBackOnlyByAManagerWhoChangedIt) {
  Open();
  // Opens, reads and closes the table on each call, so the value is what is stored at that moment.
  auto host = [&] {
    kdb::TKDBTable& t = data.Open("EmailConf");
    t.First();
    const std::string v = t.FieldByName("Host").AsString();
    t.Close();
    return v;
  };
  pos->OperRank = 3;
  Run([&] { form->eServer.Text = std::string("otro.example"); });
  EXPECT_EQ(host(), "127.0.0.1");
  // The first run closed its form, so the second starts with a new one. It gets no certificate or
  // work folder because it sends nothing.
  form = ui::CreateForm<customers::TSendInv1F>(*pos);
  pos->OperRank = 5;
  // The settings store reads the saved account again.
  app::TVariablesStore store;
  // The store is a local object, so the pointer is cleared after the run, before the store goes
  // out of scope.
  pos->VariablesF = &store;
  Run([&] { form->eServer.Text = std::string("otro.example"); });
  pos->VariablesF = nullptr;
  EXPECT_EQ(host(), "otro.example");
  EXPECT_EQ(store.eServer, "otro.example");
  // The user name and the password each stay in their own column.
  EXPECT_EQ(store.ePassword, "secret");
  EXPECT_EQ(store.eUserName, "tienda@example.com");
}

// The mail form as the operator sees it, for a person to look at.
TEST_F(SendMail, Picture) {
  // Nothing is asserted here; the picture's path is printed. Show() returns at once, unlike
  // ShowModal(), so the picture can be taken while the form is open.
  Open();
  apptest::QtPictures pictures("kalvo_send_mail_");
  form->eName.Text = std::string("ana@example.org");
  form->BbtnAddToList.Click();
  form->eSubject.Text = std::string("Oferta");
  form->Show();
  std::cout << "picture: " << pictures.Picture(*form, "send_mail.png", 980, 660) << "\n";
  form->Close();
}

}  // namespace
