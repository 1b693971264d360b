// The client list on the counter's window over a data folder built from
// the catalogue, driven through its controls: the debt and birthday
// filters, the label sheets, continuous labels and post cards printed to a
// captured printer queue and read back with pdfinfo and pdftotext (page
// sizes in millimetres), the escaped export, and the addresses handed to
// the mail form.

#include <gtest/gtest.h>

#include "app/form_registry.h"

#include <cstdlib>
#include <map>

#include "app/main_window.h"
#include "customers/client_list_form.h"
#include "customers/client_panel.h"
#include "customers/send_mail_form.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/app/support/shop_data.h"
#include "tests/customers/customers_support.h"
#include "tests/reports/filter_script.h"
#include "tests/support/kdb_test_support.h"

namespace {

namespace fs = std::filesystem;
using apptest::Rows;

// Four rows for the client table, and most expectations below rest on their values. LUIS and EVA
// share number 102 and differ by Num2, so anything keyed on the number alone reaches both. Only
// ANA and LUIS carry a balance, only LUIS has Passports, and EVA has no birthday. SEAN's name and
// address hold a quote, a tag and an ampersand for the quoting and escaping checks.
Rows Clients() {
  return {
      {{"Num", "101"}, {"FirstName", "ANA"}, {"LastNames", "GARCIA"}, {"Addr1", "Calle Luna 5"}, {"Addr2", "Apt 2"},
       {"Id1", "Ponce"}, {"Id2", "00716"}, {"Telephone2", "05/05"}, {"Balance", "12"}},
      {{"Num", "102"}, {"FirstName", "LUIS"}, {"LastNames", "PEREZ"}, {"Addr1", "Calle Sol 9"}, {"Id1", "Caguas"},
       {"Telephone2", "07/12"}, {"Balance", "0.005"}, {"Passports", "7"}},
      {{"Num", "102"}, {"Num2", "1"}, {"FirstName", "EVA"}, {"LastNames", "PEREZ"}, {"Addr1", "Calle Sol 9"}},
      {{"Num", "103"}, {"FirstName", "SEAN"}, {"LastNames", "O'BRIEN <b>"}, {"Addr1", "Main & 2nd"},
       {"Telephone2", "12/01"}},
  };
}

// Gives each test its own data folder, counter window and client list, with the printer replaced
// by a file. A test acts inside Run while the list is open, then reads back what was left in the
// temporary folder.
class ClientList : public ::testing::Test {
 protected:
  void SetUp() override {
    std::map<std::string, Rows> rows = {
        {"pat", Clients()},
        {"system", {{{"Name", "Tintoreria Sol"}, {"Add1", "Calle 1"}, {"Inv_Text6", "."}, {"AreaCode", "7"}}}},
        {"EmailCli", {{{"Num", "101"}, {"Email", "a@b.c"}, {"Flag1", "7871@sms.example"}},
                      {{"Num", "102"}, {"Email", "ab@c.d"}, {"Flag1", "7872NOSMS@x.y"}},
                      {{"Num", "103"}, {"Email", "sean@example.org"}, {"Flag1", "7873@sms.example"}}}}};
    // Borrowed, not owned: the counter stays in place so that a test can create a second list on
    // it after the first one closed.
    pos = &custtest::OpenCounter(data, rows);
    form = ui::CreateForm<customers::TClientf>(*pos);
    form->WorkFolder = folder.Path();
    // Each job overwrites out.pdf, so PageOf and Text see only the last one printed. The hook
    // captures this fixture and must not outlive it, hence the reset in TearDown.
    rpt::SetPrinterSubmit([this](const std::string&, const std::string& pdf, const std::string&, int) {
      std::ofstream(folder.File("out.pdf"), std::ios::binary) << pdf;
    });
  }
  // The list is destroyed before the application's remaining forms are freed, and problems are
  // collected last so that those raised while closing count as failures too.
  void TearDown() override {
    rpt::SetPrinterSubmit({});
    form.reset();
    ui::App().FreeForms();
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  // The handler is set before ShowModal, which does not return until the form closes. The click on
  // BitBtn1 comes after act, so act works on an open list.
  void Run(const std::function<void()>& act) {
    h.driver.OnModal("TClientf", [&](ui::Form&) {
      act();
      form->BitBtn1.UserClick();
    });
    form->ShowModal();
  }
  // Walks the form's own table, so the current filter and order both show in the result. The
  // cursor is left at the end.
  std::vector<std::string> Listed() {
    std::vector<std::string> out;
    kdb::TKDBTable& t = form->List();
    for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName("FirstName").AsString());
    return out;
  }
  // The printed PDF's page size in millimetres and its page count.
  std::tuple<double, double, int> PageOf() {
    const std::string info = custtest::Shell("pdfinfo " + folder.File("out.pdf"));
    double w = 0, hh = 0;
    int pages = 0;
    const size_t at = info.find("Page size:"), p = info.find("Pages:");
    // Tested before the offsets are used, since npos would point outside the text. The three zeros
    // then fail the callers' size checks.
    if (at == std::string::npos || p == std::string::npos) return {0, 0, 0};
    std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &w, &hh);
    std::sscanf(info.c_str() + p, "Pages: %d", &pages);
    // pdfinfo gives points, 72 to the inch: 612 points are 612 * 25.4 / 72 = 215.9 mm, the width
    // of Letter.
    return {w * 25.4 / 72, hh * 25.4 / 72, pages};
  }
  // With -layout, text printed side by side stays on one line, which the three-column test needs;
  // the final dash sends it to standard output.
  std::string Text() { return custtest::Shell("pdftotext -layout " + folder.File("out.pdf") + " -"); }
  ui::ScopedHeadless h;
  kdbtest::TempDir folder;
  apptest::ShopData data;
  app::TPosF* pos = nullptr;
  std::unique_ptr<customers::TClientf> form;
};

// A click on a client in the grid opens the transaction finder on that
// client (a stand-in form of the class here, as the finder lives with the
// reports).
TEST_F(ClientList, AClickOnAClientOpensItsTransactions) {
  struct TransFind : ui::Form {
    TransFind() : ui::Form("TTransFindF", "TransFindF") {}
    ui::Edit EditCliNUM{this, "EditCliNUM"};
  };
  app::Forms().Register("TTransFindF", [](const app::FormContext&) { return std::make_unique<TransFind>(); });
  std::string shown;
  bool visible = false;
  // The values are copied out while the finder is open; setting ModalResult closes it and lets the
  // click return.
  h.driver.OnModal("TTransFindF", [&](ui::Form& f) {
    auto& t = dynamic_cast<TransFind&>(f);
    shown = t.EditCliNUM.Text();
    visible = t.EditCliNUM.Visible();
    f.ModalResult = ui::mrCancel;
  });
  // Rows count from 0 in last-name order: GARCIA, O'BRIEN, PEREZ, PEREZ.
  Run([&] { form->wwDBGrid1.UserClickCell(1, 0); });
  EXPECT_EQ(shown, "103") << "SEAN, the second row";
  EXPECT_TRUE(visible);
}

TEST_F(ClientList, DebtAndBirthdayFiltersNarrowTheList) {
  Run([&] {
    // EVA comes before LUIS because the first name decides between equal last names.
    EXPECT_EQ(Listed(), (std::vector<std::string>{"ANA", "SEAN", "EVA", "LUIS"}));  // last-name order
    form->CheckBox1.UserClick();
    EXPECT_EQ(Listed(), std::vector<std::string>{"ANA"});  // 0.005 is no debt
    // With both boxes on, the debt limit drops to anything above 0, so LUIS's 0.005 now passes,
    // while ANA falls out for having no Passports.
    form->CheckBox2.UserClick();
    EXPECT_EQ(Listed(), std::vector<std::string>{"LUIS"});  // billed to another, any balance above 0
    form->CheckBox1.UserClick();
    EXPECT_EQ(Listed(), std::vector<std::string>{"LUIS"});
    form->CheckBox2.UserClick();
    EXPECT_EQ(Listed().size(), 4u);
    form->wwDBEdit1.UserClick();
    // Enter in the first box moves to the second and copies the date there, so a single day needs
    // typing once.
    form->Type("05/01\r");
    EXPECT_TRUE(form->wwDBEdit2.Focused());
    EXPECT_EQ(form->wwDBEdit2.Text(), "05/01");
    // Birthdays compare as month/day text: 05/05 and 07/12 lie between 05/01 and 07/31, 12/01 does
    // not.
    form->wwDBEdit2.Text = std::string("07/31");
    EXPECT_TRUE(form->Button1.Visible());
    form->Type("\r");
    EXPECT_EQ(Listed(), (std::vector<std::string>{"ANA", "LUIS"}));
    form->wwDBEdit1.Text = std::string("0'");  // a quote typed stays a value ("0'" sorts before "05/05")
    form->Button1.UserClick();
    EXPECT_EQ(Listed(), (std::vector<std::string>{"ANA", "LUIS"}));
    // Taken as one value, this sorts after ANA's 05/05 and before LUIS's 07/12. Were the quote to
    // end the value, the condition would no longer be that plain range.
    form->wwDBEdit1.Text = std::string("06' or ''='");
    form->Button1.UserClick();
    EXPECT_EQ(Listed(), std::vector<std::string>{"LUIS"});
  });
}

TEST_F(ClientList, FiltrosNarrowsByAnyFieldWithTheTypedValueQuoted) {
  Run([&] {
    // The answers are prepared before the click, because the dialog runs modally inside it.
    reptest::FillFilter(h.driver, "Id1", "Empieza con", "Cag");
    form->SpeedButton1.UserClick();
    EXPECT_EQ(Listed(), std::vector<std::string>{"LUIS"});
    // A value that tries to widen the filter is only a value.
    reptest::FillFilter(h.driver, "LastNames", "=", "X' or LastNames <> '");
    form->SpeedButton1.UserClick();
    EXPECT_EQ(Listed(), std::vector<std::string>{});
    // The filter in force matches nobody, so a cancel that cleared it would show up as four
    // clients.
    h.driver.OnModal("TFilterDlg", [](ui::Form& f) { static_cast<ui::TFilterDlg&>(f).CancelButton.UserClick(); });
    form->SpeedButton1.UserClick();  // cancelled: the filter stays
    EXPECT_EQ(Listed(), std::vector<std::string>{});
  });
}

TEST_F(ClientList, ThreeColumnLabelsOnLetter) {
  Run([&] { form->SpeedButton2.UserClick(); });
  const auto [w, hh, pages] = PageOf();
  EXPECT_NEAR(w, 215.9, 0.5);
  EXPECT_NEAR(hh, 279.4, 0.5);
  EXPECT_EQ(pages, 1);
  const std::string text = Text();
  // Three labels side by side in the first row, the fourth below.
  std::istringstream lines(text);
  std::string first;
  // Skips blank lines and form feeds; the empty body is intended, and first is left holding the
  // top row of labels.
  while (std::getline(lines, first) && first.find_first_not_of(" \f") == std::string::npos) {
  }
  EXPECT_NE(first.find("ANA GARCIA"), std::string::npos) << text;
  EXPECT_NE(first.find("SEAN O'BRIEN <b>"), std::string::npos) << text;
  EXPECT_NE(first.find("EVA PEREZ"), std::string::npos) << text;
  EXPECT_LT(first.find("ANA GARCIA"), first.find("SEAN")) << text;
  EXPECT_EQ(first.find("LUIS"), std::string::npos) << text;
  EXPECT_NE(text.find("LUIS PEREZ"), std::string::npos) << text;
  for (const char* s : {"Calle Luna 5", "Apt 2", "Ponce", "00716"}) EXPECT_NE(text.find(s), std::string::npos) << s;
  // The paper asked of the printer is checked apart from the PDF's page, and to a tighter
  // tolerance.
  const auto& job = rpt::RecordedJobs().back();
  EXPECT_NEAR(job.PaperWidth, 215.9, 0.01);
}

TEST_F(ClientList, ContinuousLabelsAndPostCardsOnTheirPaper) {
  Run([&] { form->SpeedButton6.UserClick(); });
  {
    const auto [w, hh, pages] = PageOf();
    // 107.95 by 304.8 mm is 4.25 by 12 inches; the cards below, 139.7 by 114.3 mm, are 5.5 by 4.5
    // inches.
    EXPECT_NEAR(w, 107.95, 0.5);
    EXPECT_NEAR(hh, 304.8, 0.5);
    EXPECT_EQ(pages, 1);
    EXPECT_NE(Text().find("LUIS PEREZ"), std::string::npos);
  }
  // The first list was closed by Run, so the cards get a new one. Its WorkFolder is not set here,
  // but the printer hook still writes into the fixture's folder.
  form = ui::CreateForm<customers::TClientf>(*pos);
  Run([&] {
    form->Edit1.Text = std::string("PERMIT 42");
    form->SpeedButton4.UserClick();
  });
  const auto [w, hh, pages] = PageOf();
  EXPECT_NEAR(w, 139.7, 0.5);
  EXPECT_NEAR(hh, 114.3, 0.5);
  EXPECT_EQ(pages, 4);  // one card per client
  const std::string text = Text();
  for (const char* s : {"Tintoreria Sol", "PERMIT 42", "ANA GARCIA", "Calle Luna 5"})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
}

TEST_F(ClientList, ExportEscapesEveryCell) {
  Run([&] { form->SpeedButton5.UserClick(); });
  const std::string html = custtest::ReadFile(folder.File("rep.html"));
  EXPECT_NE(html.find("O&#39;BRIEN &lt;b&gt;"), std::string::npos) << html;
  EXPECT_NE(html.find("Main &amp; 2nd"), std::string::npos);
  // Searches the whole page, so the export's own markup may not use this tag either.
  EXPECT_EQ(html.find("<b>"), std::string::npos);
}

TEST_F(ClientList, AddressesGoToTheMailForm) {
  std::vector<std::string> handed;
  std::string flag;
  // Shared by both buttons: each run replaces handed, and the click on BitBtn1 closes the mail
  // form so that the list can go on.
  auto take = [&](ui::Form& f) {
    auto& m = dynamic_cast<customers::TSendInv1F&>(f);
    handed = m.ListAddr.Items();
    flag = m.flag_UseList;
    m.BitBtn1.UserClick();
  };
  h.driver.OnModal("TSendInv1F", take);
  Run([&] { form->SpeedButton8.UserClick(); });
  // "a@b.c" has "@" at the 2nd character; LUIS and EVA share 102's row.
  EXPECT_EQ(handed, (std::vector<std::string>{"sean@example.org", "ab@c.d", "ab@c.d"}));
  EXPECT_EQ(flag, "L");
  form = ui::CreateForm<customers::TClientf>(*pos);
  h.driver.OnModal("TSendInv1F", take);
  Run([&] { form->SpeedButton9.UserClick(); });
  // 102 is left out because its Flag1 contains NOSMS; the others follow the list's order.
  EXPECT_EQ(handed, (std::vector<std::string>{"7871@sms.example", "7873@sms.example"}));
}

TEST(ClientListTexts, AddressRulesAndFilters) {
  EXPECT_FALSE(customers::ListEmailAddress("a@b.c"));
  EXPECT_TRUE(customers::ListEmailAddress("ab@c.d"));
  EXPECT_FALSE(customers::ListSmsAddress("78NOSMS@x.y"));
  EXPECT_EQ(customers::DebtFilter(true, true), "passports >0 and balance>0");
  EXPECT_EQ(customers::DebtFilter(false, false), "");
  // The quote inside the value is doubled, so o'k becomes 'o''k' and stays one literal.
  EXPECT_EQ(customers::BirthdayRangeFilter("1/1", "o'k"), "telephone2>='1/1' and telephone2<='o''k'");
}

// A sheet of labels as printed, for a person to look at.
TEST_F(ClientList, LabelSheetPicture) {
  Run([&] { form->SpeedButton2.UserClick(); });
  // With the variable set, the picture goes to that folder and remains there; otherwise it is
  // written to the test's temporary folder.
  const char* keep = std::getenv("KALVO_KEEP_FORM_PNG");
  const std::string stem = (keep ? std::string(keep) : folder.Path()) + "/label_sheet";
  // With -singlefile the name gets no page number, so the file is exactly stem plus .png, as
  // checked next.
  custtest::Shell("pdftoppm -png -r 60 -singlefile " + folder.File("out.pdf") + " " + stem);
  EXPECT_TRUE(fs::exists(stem + ".png"));
  std::cout << "picture: " << stem << ".png\n";
}

}  // namespace
