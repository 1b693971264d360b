// Invoices by client on the counter's window over a data folder built from
// the catalogue: the range by the client's number of tickets, the history
// or the open tickets, the pie by department, the summary mailed as a PDF
// to a local SMTP server over TLS (attachment byte for byte), and the run
// over every account client.

#include <gtest/gtest.h>

#include <map>

#include "app/form_registry.h"
#include "app/main_window.h"
#include "customers/client_panel.h"
#include "customers/inv_by_client_form.h"
#include "customers/register_accounts.h"
#include "garments/history_form.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/app/support/shop_data.h"
#include "tests/customers/customers_support.h"
#include "tests/platform/devices/support/script_server.h"
#include "tests/support/kdb_test_support.h"

namespace {

namespace fs = std::filesystem;
using apptest::Rows;

// Drives the client invoice window without a screen, in a session set to 10 March 2026, and checks
// what it lists, prints and mails. Each fixture test gives its table rows to Open, which builds
// the counter and then the form on it for client 100, and passes its clicks to Run, which plays
// them while the form is shown modally and then closes it. Dialog answers and handlers for further
// windows have to be in place before the click that needs them, because that click waits for them.
// Print output is read back from the report module's recorded jobs, which Open empties.
Rows History() {
  // Tax1 is 1 on each ticket, so the summary of 701 and 702 comes to 20 + 1 + 30 + 1 = 52, the
  // $52.00 the mail test looks for.
  auto t = [](const char* n, const char* pat, const char* date, const char* total) {
    return apptest::Row{{"Num", n}, {"Pat", pat}, {"PatName", "ANA GARCIA"}, {"Date", date}, {"Total", total},
                        {"Tax1", "1"}, {"Toti", "3"}};
  };
  // Only 701 and 702 belong in client 100's list: 703 is another client's, and 704 lies more than
  // two years back, outside even a range of 365 days.
  return {t("701", "100", "2026-01-10", "20"), t("702", "100", "2026-03-02", "30"), t("703", "200", "2026-02-01", "9"),
          t("704", "100", "2024-01-01", "99")};
}

class InvByClient : public ::testing::Test {
 protected:
  // The range counts back from this date, so moving it changes which tickets of History are
  // listed; 701 is 59 days old here.
  InvByClient() : h(ui::MakeDateTime(2026, 3, 10, 9, 0)) {}
  void Open(std::map<std::string, Rows> rows) {
    // Overwrites any "system" rows a test passes in; rows is taken by value, so the caller's map
    // is untouched.
    rows["system"] = {{{"Name", "Tintoreria Sol"}, {"Inv_Text6", "."}, {"Inv_Text1", "Gracias"}}};
    pos = &custtest::OpenCounter(data, rows);
    form = ui::CreateForm<customers::TInvByCliF>(*pos);
    form->WorkFolder = folder.Path();
    form->Patvar = 100;
    // A submit function that does nothing keeps the tests away from a real printer. It is set
    // outside the fixture object, so TearDown has to take it back.
    rpt::SetPrinterSubmit([](const std::string&, const std::string&, const std::string&, int) {});
    // Jobs left by an earlier test would upset the checks on the number of jobs and on the last
    // one.
    rpt::ClearRecordedJobs();
  }
  void TearDown() override {
    rpt::SetPrinterSubmit({});
    // The form was built on the counter window, so it goes first, before the application's forms
    // are freed.
    form.reset();
    ui::App().FreeForms();
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  // The closing click follows act in the handler, so a failed ASSERT inside act, which only leaves
  // that lambda, still lets the window close.
  void Run(const std::function<void()>& act) {
    h.driver.OnModal("TInvByCliF", [&](ui::Form&) {
      act();
      form->BitBtn1.UserClick();
    });
    form->ShowModal();
  }
  // Numbers come in the list's current order, so tests can check sorting too. The walk leaves the
  // cursor at the end of the list.
  std::vector<std::string> Listed() {
    std::vector<std::string> out;
    auto& q = form->List();
    for (q.First(); !q.Eof(); q.Next()) out.push_back(q.FieldByName("Num").AsString());
    return out;
  }
  // Declared first, so the headless session exists before the other members are built and is
  // destroyed after them.
  ui::ScopedHeadless h;
  kdbtest::TempDir folder;
  apptest::ShopData data;
  app::TPosF* pos = nullptr;
  std::unique_ptr<customers::TInvByCliF> form;
};

TEST(InvByClientRange, ManyTicketsShortenTheRange) {
  EXPECT_EQ(customers::DaysBackFor(250), 365);
  EXPECT_EQ(customers::DaysBackFor(400), 90);
  EXPECT_EQ(customers::DaysBackFor(700), 30);
}

TEST_F(InvByClient, HistoryOrOpenTicketsAndThePieByDepartment) {
  Open({{"hist", History()},
        {"histl", {{{"Num", "701"}, {"Dist", "1"}, {"Ext", "12"}}, {{"Num", "701"}, {"Dist", "2"}, {"Ext", "8"}},
                   {{"Num", "702"}, {"Dist", "1"}, {"Ext", "30"}}, {{"Num", "702"}, {"Dist", "9"}, {"Ext", "5"}}}},
        {"Department", {{{"Num", "1"}, {"Name", "Lavado"}}, {{"Num", "2"}, {"Name", "Planchado"}}}},
        {"inv", {{{"Num", "801"}, {"Pat", "100"}, {"Date", "2026-03-09"}, {"Total", "5"}}}}});
  Run([&] {
    EXPECT_EQ(Listed(), (std::vector<std::string>{"701", "702"}));
    std::vector<std::pair<std::string, double>> pie;
    for (const auto& p : form->Series1.Points()) pie.push_back({p.Label, p.Y});
    // Only lines of the listed tickets count: Lavado is 12 from 701 plus 30 from 702. Department 9
    // has no row in Department, so its slice is labelled with the number.
    EXPECT_EQ(pie, (std::vector<std::pair<std::string, double>>{{"Lavado", 42}, {"Planchado", 8}, {"9", 5}}));
    form->CheckBox2.UserClick();
    EXPECT_EQ(Listed(), (std::vector<std::string>{"702", "701"}));
    // Switches the source from the history to the open tickets in inv, where client 100 has only
    // 801.
    form->CheckBox1.UserClick();
    EXPECT_EQ(Listed(), std::vector<std::string>{"801"});
    form->BtnZoom.UserClick();
    EXPECT_EQ(form->DBChart2.Top(), 104);
    EXPECT_EQ(form->DBChart2.Width(), 600);
  });
}

// A client whose number is a telephone with its area code (ten digits,
// past 32 bits), handed over by the openers as text: the window lists that
// client's tickets and no one else's.
TEST_F(InvByClient, ATenDigitClientsTicketsAreListed) {
  auto t = [](const char* n, const char* pat, const char* date) {
    return apptest::Row{{"Num", n}, {"Pat", pat}, {"Date", date}, {"Total", "10"}};
  };
  // 7875551234 cut to 32 bits is -714383358 (7875551234 - 2 x 4294967296).
  Open({{"hist", {t("901", "7875551234", "2026-03-01"), t("902", "-714383358", "2026-03-02"),
                  t("903", "7875551234", "2026-03-03")}}});
  // Drops the form made by Open, so that the one under test comes from the registry with its
  // client number as text.
  form.reset();
  customers::RegisterAccountForms();
  auto made = app::Forms().Make("TInvByCliF", app::FormContext{pos, {{"Patvar", "7875551234"}, {"PatVar2", "0"}}});
  // A form of another type would cast to null, and the ASSERT below stops the test before it is
  // used.
  form.reset(dynamic_cast<customers::TInvByCliF*>(made.release()));
  ASSERT_NE(form, nullptr);
  form->WorkFolder = folder.Path();
  EXPECT_EQ(form->Patvar, 7875551234LL);
  Run([&] { EXPECT_EQ(Listed(), (std::vector<std::string>{"901", "903"})); });
}

TEST_F(InvByClient, SummaryGoesByMailAsAPdf) {
  const std::string cert = devtest::MakeCertificate(folder.Path(), "IP:127.0.0.1");
  fs::create_directory(folder.File("out"));
  // The server starts before Open because its port goes into the EmailConf row. The out folder
  // must exist by then to receive the message.
  devtest::ScriptServer smtp(custtest::kSmtp, {cert, folder.Path() + "/cert-key.pem", folder.File("out")});
  Open({{"hist", History()},
        {"EmailCli", {{{"Num", "100"}, {"Email", " ana@example.org "}}}},
        {"EmailConf", {{{"Host", "127.0.0.1"}, {"FillerN", std::to_string(smtp.Port())},
                        {"UserName", "tienda@example.com"}, {"Password", "secret"}}}}});
  // The certificate was made for this test, so no system authority vouches for it; without this
  // setting the TLS check would refuse the server.
  form->MailCaFile = cert;
  Run([&] { form->BtnEmail.UserClick(); });
  ASSERT_TRUE(fs::exists(folder.File("out/msg0.eml")));
  // The spaces around the stored address are gone, and the shop's own address is a second
  // recipient.
  EXPECT_EQ(custtest::ReadFile(folder.File("out/msg0.rcpt")), "ana@example.org|tienda@example.com");
  // The temporary stream is closed at the end of this statement, so the script is complete on disk
  // before python3 reads it.
  std::ofstream(folder.File("unpack.py")) << custtest::kUnpack;
  fs::create_directory(folder.File("parts"));
  const std::string text =
      custtest::Shell("python3 " + folder.File("unpack.py") + " " + folder.File("out/msg0.eml") + " " + folder.File("parts"));
  EXPECT_NE(text.find("SUBJECT=CleanersInfo"), std::string::npos) << text;
  EXPECT_EQ(custtest::ReadFile(folder.File("parts/InvByCli.pdf")), custtest::ReadFile(folder.File("InvByCli.pdf")));
  const std::string pdf = custtest::Shell("pdftotext -layout " + folder.File("InvByCli.pdf") + " -");
  for (const char* s : {"Resumen de Ordenes", "701", "702", "January 10, 2026", "$52.00"})
    EXPECT_NE(pdf.find(s), std::string::npos) << s << "\n" << pdf;
  EXPECT_TRUE(rpt::RecordedJobs().empty() || rpt::RecordedJobs().back().Device == "File") << "nothing printed";
}

TEST_F(InvByClient, ClientWithoutMailIsTold) {
  Open({{"hist", History()}});
  h.dialogs.AcknowledgeMessages();
  Run([&] { form->BtnEmail.UserClick(); });
  EXPECT_EQ(h.dialogs.Texts(), std::vector<std::string>{"No Email"});
}

TEST_F(InvByClient, AllAccountClientsAskTheTitleOnceAndSkipClientsWithoutTickets) {
  Open({{"hist", History()},
        {"pat", {{{"Num", "100"}, {"Statement", "S"}, {"Addr1", "Calle Luna 5"}},
                 {{"Num", "200"}, {"Statement", "N"}},
                 {{"Num", "300"}, {"Statement", "S"}}}}});
  // One answer is queued for the whole run, although two account clients are gone through.
  h.dialogs.AnswerText("Estado de marzo");
  Run([&] { form->BtnAll.UserClick(); });
  const auto& jobs = rpt::RecordedJobs();
  ASSERT_EQ(jobs.size(), 1u);  // 300 has no tickets, 200 is no account client
  EXPECT_NE(jobs[0].AllText().find("Estado de marzo"), std::string::npos);
  EXPECT_NE(jobs[0].AllText().find("Calle Luna 5"), std::string::npos);
}

TEST_F(InvByClient, JournalAndLinesSummariesAndTheTicketsHistory) {
  auto pay = [](const char* inv, const char* date, const char* amount) {
    return apptest::Row{{"InvNum", inv}, {"Pat", "100"}, {"Date", date}, {"Pay", amount}, {"CardType", "7"}, {"Time", "10:15:00"}};
  };
  Open({{"hist", History()},
        {"histl", {{{"Num", "701"}, {"Numi", "2"}, {"Desc", "Camisa"}, {"Ext", "10"}, {"Chrg", "5"}},
                   {{"Num", "702"}, {"Numi", "1"}, {"Desc", "Saco"}, {"Ext", "30"}, {"Chrg", "30"}}}},
        // Paid on the day, 15 days after the range (in), and 36 days after it (out).
        {"trans", {pay("701", "2026-01-10", "21.25"), pay("702", "2026-03-25", "31.75"),
                   pay("702", "2026-04-15", "4.44")}}});
  garments::RegisterHistoryForms();
  std::string opened;
  // Clicking a ticket in the grid opens this window inside the modal run; it notes the ticket
  // shown and closes at once, or the click would never return.
  h.driver.OnModal("THistInvF", [&](ui::Form& f) {
    auto& hist = static_cast<garments::THistInvF&>(f);
    opened = hist.wwDBLookupCombo5.Text() + "/" + hist.wwTblHist->FieldByName("Num").AsString();
    f.ModalResult = ui::mrClose;
  });
  Run([&] {
    EXPECT_TRUE(form->SpeedButton1.Caption().empty());
    form->SpeedButton1.UserClick();
    ASSERT_FALSE(rpt::RecordedJobs().empty());
    const std::string journal = rpt::RecordedJobs().back().AllText();
    // 21.25 + 31.75 = 53.00; with the late payment of 4.44 the total would be 57.44.
    for (const char* t : {"21.25", "31.75", "$53.00"}) EXPECT_NE(journal.find(t), std::string::npos) << t << journal;
    EXPECT_EQ(journal.find("4.44"), std::string::npos) << journal;
    form->SpeedButton2.UserClick();
    const std::string lines = rpt::RecordedJobs().back().AllText();
    // The $40.00 is the sum of Ext, 10 + 30; Chrg would give 35.
    for (const char* t : {"Camisa", "Saco", "Chrg", "$40.00"}) EXPECT_NE(lines.find(t), std::string::npos) << t << lines;
    form->wwDBGrid1.UserClickCell(1, 0);
  });
  // Rows count from 0, so row 1 is 702. Had the history window not opened, the text would still be
  // empty and fail here.
  EXPECT_EQ(opened, "702/702");
}

}  // namespace
