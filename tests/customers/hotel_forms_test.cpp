// The hotel forms on the counter's window over a data folder built from
// the catalogue, driven through their controls: hotel mode set and cleared
// through the window's "Hotel" button, with the month's piece warning; a
// voucher printed twice under one number, then posted, its PDF read back
// with pdftotext; a hotel invoice over a cut-off date with its discount,
// confirmed, its PDF read back; the bill-to change; and a picture of the
// voucher form.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <algorithm>

#include "app/form_registry.h"
#include "app/main_window.h"
#include "customers/hotel_forms.h"
#include "platform/report/render.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/db_controls2.h"
#include "platform/ui/testing.h"
#include "tests/app/forms/form_pictures.h"
#include "tests/app/support/row_holder.h"
#include "tests/app/support/shop_data.h"
#include "tests/payments/support/money_check.h"
#include "tests/customers/customers_support.h"

namespace {

namespace fs = std::filesystem;
using apptest::Rows;
using Fields = std::map<std::string, std::string>;

// Each test calls Open with its own tables, queues handlers with OnModal for the forms it expects,
// and then clicks the control that opens the form. The handler plays the operator while the form
// is up, so the checks inside it see live fields, and those after the click see what was stored. A
// handler has to be queued before the click it serves.
class HotelForms : public ::testing::Test {
 protected:
  // The clock stands at 15 March 2026, so "this month" is fixed for the piece counts: a ticket of
  // 2026-03-02 falls inside it and one of 2026-02-27 outside. A test that needs another day sets
  // h.clock before it calls Open.
  HotelForms() : h(ui::MakeDateTime(2026, 3, 15, 10, 0)) {}
  void SetUp() override {
    customers::RegisterHotelForms();
    rpt::ClearRecordedJobs();
    // mkdtemp replaces the six X's in the buffer it is given, so it must get the string's own
    // data; afterwards dir holds the real folder name.
    dir = (fs::temp_directory_path() / "kalvo-hotel-XXXXXX").string();
    // A fatal failure in SetUp keeps the test body from running, so no test writes into a folder
    // that was not made.
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    // Each report shown is also written as a PDF, to be read back.
    rpt::SetPreviewShow([this](rpt::Report&, std::shared_ptr<const rpt::Document> doc) {
      // The number is the count of PDFs before this one is added, so the first print is print0.pdf
      // and pdfs[i] is the print shown i-th, counting from zero.
      const std::string path = dir + "/print" + std::to_string(pdfs.size()) + ".pdf";
      rpt::WritePdfFile(*doc, path);
      pdfs.push_back(path);
    });
  }
  // The map is taken by value because it is changed here: the system row is replaced, default
  // clients may be added, and tables stored directly are taken out. The tests read pos, so they
  // call this first.
  void Open(std::map<std::string, Rows> rows) {
    rows["system"] = {{{"Name", "Tintoreria Sol"}, {"Add1", "Calle 1"}, {"Inv_Text6", "."}, {"AreaCode", "7"},
                       {"Tax1", "0.07"}, {"Tax2", "0.04"}, {"Inv_Text2", "IVU/Municipal"}}};
    // The defaults are used as a whole or not at all: a test that passes its own "pat" loses 500,
    // 700 and 5551234. Of these, 500 names a price table (H01), 700 is a hotel account without
    // one, and 5551234 has no hotel mark.
    if (!rows.count("pat"))
      rows["pat"] = {{{"Num", "500"}, {"Num2", "0"}, {"FirstName", "HOTEL "}, {"LastNames", "SOL"}, {"PTable", "H01"},
                      {"Statement", "H"}, {"Balance", "0"}, {"Addr1", "Playa 1"}, {"Addr2", "San Juan"}},
                     {{"Num", "700"}, {"Num2", "0"}, {"FirstName", "CASINO"}, {"LastNames", "LUNA"},
                      {"Statement", "H"}},
                     {{"Num", "5551234"}, {"Num2", "0"}, {"FirstName", "ANA"}, {"LastNames", "GARCIA"}}};
    // These five tables are created even when the test gives no rows, so the forms find them empty
    // instead of absent. Their entries are then erased, so that OpenCounter is handed just the
    // remaining tables and none of these a second time.
    for (const char* t : {"HDepartment", "CondNum", "Cond", "voucherlog", "Shift"}) {
      auto it = rows.find(t);
      data.With(t, it == rows.end() ? Rows{} : it->second);
      if (it != rows.end()) rows.erase(it);
    }
    pos = &custtest::OpenCounter(data, rows);
    pos->DataFolder = data.Folder();
  }
  // What outlives a test is put back here. The preview hook captures this fixture and must be gone
  // before the fixture is. The style belongs to the whole application, and hotel mode changes it
  // to "Light", which would otherwise carry over into the next test.
  void TearDown() override {
    ui::App().FreeForms();
    rpt::SetPreviewShow({});
    ui::App().SetStyle(ui::kAquaLightSlate);
    // Problems gathered by the headless harness fail the test even when all its own checks passed.
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
    // With an error code, a folder that cannot be removed does not throw out of TearDown.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::vector<Fields> RowsOf(const std::string& table) { return custtest::RowsOf(data, table); }
  // The -layout option keeps the printed columns side by side on one text line, which the
  // line-by-line checks of the items report rely on; the final "-" sends the text to standard
  // output.
  std::string PdfText(const std::string& path) { return custtest::Shell("pdftotext -layout " + path + " -"); }

  // Declared first, so it is built before the data folder and the other members and destroyed
  // after them.
  ui::ScopedHeadless h;
  apptest::ShopData data;
  // Null until Open has run. The fixture borrows the window and does not delete it through this
  // pointer.
  app::TPosF* pos = nullptr;
  std::string dir;
  std::vector<std::string> pdfs;
};

// A typed department that does not exist is refused and said in the
// screen's language; the tickets are never filed under the list's first
// department instead.
TEST_F(HotelForms, AnUnknownDepartmentIsRefusedWithAMessage) {
  // The departments are 1 and 3, so the 7 typed below has no row, while row 1 is the one a
  // careless lookup would fall back to.
  Open({{"HDepartment", {{{"Num", "1"}, {"Department", "Lobby"}, {"DeptN", "0"}},
                         {{"Num", "3"}, {"Department", "Restaurante"}, {"DeptN", "0"}}}}});
  h.dialogs.AcknowledgeMessages();
  h.driver.OnModal("THotelF", [&](ui::Form& form) {
    auto& f = dynamic_cast<customers::THotelF&>(form);
    f.Type("500\r");
    ui::UserReplaceText(f.wwDBEdit3, "7");
    // Leaving the field is what starts the lookup, so the message, the emptied name, the 0 and the
    // returned focus can all be checked straight after the Tab.
    f.PressKey(ui::vk::Tab);
    EXPECT_EQ(h.dialogs.Texts().back(), "Departamento 7 no existe");
    EXPECT_EQ(f.Edit2.Text(), "") << "not the first department's name";
    EXPECT_EQ(f.wwDBEdit3.Text(), "0");
    EXPECT_TRUE(f.wwDBEdit3.Focused());
    f.BitBtn1.UserClick();
  });
  pos->SpeedButton41.UserClick();
  // OK was pressed with the field reset to 0, so the window ends up with no department: number 0
  // and an empty name.
  EXPECT_EQ(pos->HDepart, 0);
  EXPECT_EQ(pos->HDepartS, "");
}

TEST_F(HotelForms, TheHotelButtonSwitchesHotelModeOnAndOff) {
  // The three history tickets tell the possible counts apart. For department 3 in March just
  // ticket 1 counts, giving 250. Adding department 1 would give 500, and adding February's 900
  // would give 1150. Department 1 also has 250, so the two rounds differ in the limit and not in
  // the count.
  Open({{"HDepartment", {{{"Num", "1"}, {"Department", "Lobby"}, {"DeptN", "0"}},
                         {{"Num", "3"}, {"Department", "Restaurante"}, {"DeptN", "200"}}}},
        {"hist", {{{"Num", "1"}, {"WhoP", "500"}, {"Route", "3"}, {"Toti", "250"}, {"Date", "2026-03-02"}},
                  {{"Num", "2"}, {"WhoP", "500"}, {"Route", "1"}, {"Toti", "250"}, {"Date", "2026-03-02"}},
                  {{"Num", "3"}, {"WhoP", "500"}, {"Route", "3"}, {"Toti", "900"}, {"Date", "2026-02-27"}}}}});
  // Department 3 allows 200 pieces a month and has 250; department 1 has no limit.
  const struct {
    const char* department;
    bool warned;
    const char* name;
  } cases[] = {{"3", true, "Restaurante"}, {"1", false, "Lobby"}};
  for (const auto& c : cases) {
    // The dialog texts pile up over the whole test. Remembering how many there were lets the
    // second round search its own part and not find the first round's warning again.
    const size_t before = h.dialogs.Texts().size();
    // An answer is queued just for the round that expects the warning, so the round without one
    // leaves no spare answer behind.
    if (c.warned) h.dialogs.Answer(ui::mrOk);
    h.driver.OnModal("THotelF", [&](ui::Form& form) {
      auto& f = dynamic_cast<customers::THotelF&>(form);
      EXPECT_TRUE(f.wwDBEdit1.Focused());
      EXPECT_FALSE(f.BitBtn1.Enabled());
      f.Type("500\r");
      // The first name is stored as "HOTEL " with a trailing blank, yet this entry shows
      // "HOTELSOL". The invoice and bill-to forms show the same client as "HOTEL SOL", so the
      // expected texts differ from form to form.
      EXPECT_EQ(f.wwDBEdit2.Text(), "HOTELSOL");
      EXPECT_EQ(f.Edit1.Text(), "H01");
      EXPECT_TRUE(f.wwDBEdit3.Focused());
      ui::UserReplaceText(f.wwDBEdit3, c.department);
      f.PressKey(ui::vk::Tab);
      EXPECT_EQ(f.Edit2.Text(), c.name);
      EXPECT_EQ(f.LabPcsXM.Caption(), "250");
      f.BitBtn1.UserClick();
    });
    pos->SpeedButton41.UserClick();
    EXPECT_EQ(pos->billto, 500) << c.department;
    EXPECT_EQ(pos->HotelPL, "H01");
    EXPECT_EQ(pos->HDepart, std::atoi(c.department));
    EXPECT_EQ(pos->HDepartS, c.name);
    // Two blanks stand between the hotel's name and the department number, both here and in
    // HotelName.
    EXPECT_EQ(pos->Caption(), std::string("Kalvo Hotel HOTELSOL  ") + c.department);
    EXPECT_EQ(pos->HotelName, std::string("HOTELSOL  ") + c.department);
    EXPECT_EQ(ui::App().StyleName(), "Light");
    EXPECT_FALSE(pos->EdPatName.ReadOnly());
    const auto texts = h.dialogs.Texts();
    const bool warned = std::find(texts.begin() + long(before), texts.end(), "# Pcs in Month : 250") != texts.end();
    EXPECT_EQ(warned, c.warned) << c.department;
  }
  // Opened again and closed without a bill-to: back to normal.
  h.driver.OnModal("THotelF", [&](ui::Form& form) {
    auto& f = dynamic_cast<customers::THotelF&>(form);
    // The window was still in hotel mode from the round before, with bill-to 500. Reading 0 while
    // the form is open shows that the reset comes with opening it and not with the closing button
    // below.
    EXPECT_EQ(pos->billto, 0) << "showing the entry switches the mode off";
    f.BitBtn2.UserClick();
  });
  pos->SpeedButton41.UserClick();
  EXPECT_EQ(pos->billto, 0);
  EXPECT_EQ(pos->Caption(), "Kalvo");
  EXPECT_EQ(pos->HotelNameS, "");
  EXPECT_EQ(ui::App().StyleName(), ui::kAquaLightSlate);
  EXPECT_TRUE(pos->EdPatName.ReadOnly());
}

TEST_F(HotelForms, TheDepartmentListNamesTheTicketOnlyWhileItIsWritten) {
  // The list is opened twice, first with no ticket being written and then with a new one in insert
  // state. Both rounds must set the window's department; just the second may touch the ticket's
  // name.
  Open({{"HDepartment", {{{"Num", "1"}, {"Department", "Lobby"}}, {{"Num", "3"}, {"Department", "Restaurante"}}}}});
  kdb::TKDBTable& inv = *pos->wwTBLInv;
  for (const bool writing : {false, true}) {
    // The window opens with a blank ticket already being written, which would spoil the round
    // without one. The state is checked first because there is something to cancel just in insert
    // or edit.
    if (inv.State() == kdb::dsInsert || inv.State() == kdb::dsEdit) inv.Cancel();  // the window's blank ticket
    if (writing) {
      inv.Append();
      inv.FieldByName("PatName").SetAsString("GARCIA, ANA");
    }
    h.driver.OnModal("TDepartF", [](ui::Form& form) {
      auto& f = dynamic_cast<customers::TDepartF&>(form);
      // Cells are given as row and column from zero, so this is the second row, department 3.
      f.wwDBGrid1.UserClickCell(1, 0);
      f.PressKey(ui::vk::Return);
    });
    app::ShowForm("TDepartF", "Departments", {pos, {}});
    EXPECT_EQ(pos->HDepart, 3);
    EXPECT_EQ(pos->LabDep.Caption(), "Restaurante");
    if (writing) {
      // The department takes the place of the name typed before: "GARCIA, ANA" becomes
      // "Restaurante".
      EXPECT_EQ(inv.FieldByName("PatName").AsString(), "Restaurante");
      // The appended ticket is thrown away, so it is not left half written when the window closes.
      inv.Cancel();
    } else {
      EXPECT_NE(inv.State(), kdb::dsInsert);
      EXPECT_NE(inv.State(), kdb::dsEdit) << "a ticket not being written is left alone";
    }
  }
}

// The department list's menu is on its window: "Menu" / "Edit" opens the
// grid for typing and shows "Guarda cambios", which stores the row.
TEST_F(HotelForms, TheDepartmentListsMenuEditsADepartment) {
  Open({{"HDepartment", {{{"Num", "1"}, {"Department", "Lobby"}}, {{"Num", "3"}, {"Department", "Restaurante"}}}}});
  h.driver.OnModal("TDepartF", [](ui::Form& form) {
    auto& f = dynamic_cast<customers::TDepartF&>(form);
    EXPECT_EQ(f.Menu, &f.MainMenu1);
    EXPECT_FALSE(f.BtnSave.Visible());
    // Here Edit1 is a menu entry, unlike the text box of the same name on the hotel entry form, so
    // it is driven with Click.
    f.Edit1.Click();
    ASSERT_TRUE(f.BtnSave.Visible());
    f.wwDBGrid1.UserClickCell(1, 0);
    f.PressKey(ui::vk::Tab);  // to the department's name
    // Column 1 is the department's name. If the Tab had stayed on column 0, the text typed next
    // would go to the department's number.
    EXPECT_EQ(f.wwDBGrid1.SelectedIndex(), 1);
    f.wwDBGrid1.UserEditCell("Cocina");
    f.BtnSave.UserClick();
    f.ModalResult = ui::mrCancel;
  });
  app::ShowForm("TDepartF", "Departments", {pos, {}});
  // The names are read from the table itself after the form has closed, so the check covers what
  // was stored and not what the grid shows. Lobby must come through unchanged.
  kdb::TKDBTable& t = data.Open("HDepartment");
  std::vector<std::string> names;
  for (t.First(); !t.Eof(); t.Next()) names.push_back(t.FieldByName("Department").AsString());
  t.Close();
  EXPECT_EQ(names, (std::vector<std::string>{"Lobby", "Cocina"}));
}

TEST_F(HotelForms, AnUnknownBillToIsEmptiedAndKeepsTheFocus) {
  Open({});
  h.driver.OnModal("THotelF", [&](ui::Form& form) {
    auto& f = dynamic_cast<customers::THotelF&>(form);
    f.Type("999\r");
    EXPECT_EQ(f.wwDBEdit1.Text(), "");
    EXPECT_TRUE(f.wwDBEdit1.Focused());
    f.Type("99999999999\r");  // more than the engine's integer holds
    EXPECT_EQ(f.wwDBEdit1.Text(), "");
    f.BitBtn2.UserClick();
  });
  app::ShowForm("THotelF", "Hotel", {pos, {}});
  EXPECT_EQ(pos->billto, 0);
}

TEST_F(HotelForms, OnlyAManagersOkChangesTheRepeatOperatorOption) {
  Open({});
  // Each case names the operator's rank and, by pointer to member, the button that closes the
  // form. The one case that stores the option comes last on purpose: the setting stays in the
  // system table, and each round begins by expecting the box unticked. Rank 0 with OK and rank 5
  // with the other button both leave the field empty.
  const struct {
    int rank;
    ui::BitBtn customers::THotelF::*button;
    const char* stored;
  } cases[] = {{0, &customers::THotelF::BitBtn1, ""},
               {5, &customers::THotelF::BitBtn2, ""},
               {5, &customers::THotelF::BitBtn1, "R"}};
  for (const auto& c : cases) {
    pos->OperRank = c.rank;
    h.driver.OnModal("THotelF", [&](ui::Form& form) {
      auto& f = dynamic_cast<customers::THotelF&>(form);
      EXPECT_FALSE(f.CheckBox1.Checked());
      f.CheckBox1.UserClick();
      ui::UserReplaceText(f.wwDBEdit3, "0");  // OK is enabled once the department is entered
      (f.*c.button).UserClick();
    });
    app::ShowForm("THotelF", "Hotel", {pos, {}});
    EXPECT_EQ(custtest::RowsOf(data, "system")[0].at("RepeateOperator"), c.stored) << "rank " << c.rank;
  }
}

// Three tickets of hotel 500, department 3, with totals 60, 40 and 25, together 125. Tickets 1001
// and 1002 have a Conv value and count as finished, with taxes of 7 % and 4 % (60 gives 4.2 and
// 2.4). Ticket 1003 has an empty Conv and no tax, so including it by mistake changes the sums.
Rows VoucherTickets() {
  auto ticket = [](const char* num, const char* total, const char* t1, const char* t2, const char* conv) {
    return apptest::Row{{"Num", num}, {"Pat", "5551234"}, {"WhoP", "500"}, {"Route", "3"}, {"Total", total},
                        {"Tax1", t1}, {"Tax2", t2},       {"Toti", "2"},  {"Conv", conv}, {"Date", "2026-03-10"},
                        {"PatName", "Restaurante ANA"}, {"Deposit", "0"}};
  };
  Rows rows = {ticket("1001", "60", "4.2", "2.4", "12"), ticket("1002", "40", "2.8", "1.6", "14"),
               ticket("1003", "25", "0", "0", "")};
  for (auto& [field, value] : rows[0])
    if (field == "Deposit") value = "5";  // the guest paid 5.00 when leaving it
  return rows;
}

TEST_F(HotelForms, AVoucherKeepsItsNumberUntilPostedAndReadsBack) {
  Open({{"HDepartment", {{{"Num", "3"}, {"Department", "Restaurante"}}}},
        {"CondNum", {{{"ConduceNum", "41"}}}},
        {"Shift", {{{"Number", "3"}}}},
        {"day", {{{"Date", "2026-03-15"}, {"Credit", "0"}, {"CliOut", "0"}, {"Cntrout", "0"}}}},
        {"inv", VoucherTickets()},
        // the history copies the counter's save made of the open tickets
        {"hist", {{{"Num", "1001"}, {"WhoP", "500"}, {"Deposit", "5"}},
                  {{"Num", "1002"}, {"WhoP", "500"}},
                  {{"Num", "1003"}, {"WhoP", "500"}}}},
        {"invl",
         {{{"Num", "1001"}, {"Numi", "2"}, {"Desc", "Camisa"}, {"Chrg", "30"}, {"Ext", "60"}, {"Totpc1", "1"}},
          {{"Num", "1002"}, {"Numi", "1"}, {"Desc", "Mantel"}, {"Chrg", "40"}, {"Ext", "40"}, {"Totpc1", "1"}}}}});
  // Taken before the first print, so that every later comparison measures from the untouched
  // books: the two prints that are not posted as well as the posting.
  const moneycheck::MoneyBaseline before = moneycheck::TakeMoneyBaseline(data);
  pos->OperRank = 5;
  auto form = ui::CreateForm<customers::TARhEF>(*pos);
  h.driver.OnModal("TARhEF", [&](ui::Form&) {
    auto& f = *form;
    f.Type("500");
    ui::UserReplaceText(f.Depart, "3");
    ui::UserReplaceText(f.DiscPerc, "10");
    EXPECT_EQ(f.Edit2.Text(), "HOTELSOL");
    EXPECT_EQ(f.Edit3.Text(), "Playa 1");
    EXPECT_EQ(f.Edit5.Text(), "Restaurante");
    // The company is compared as a number and the department as quoted text. The exact wording is
    // checked because this condition decides which tickets are listed, printed and posted.
    EXPECT_EQ(f.Condition(), "WhoP=500 and route='3'");
    f.wwCheckBox1.UserClick();  // only finished: the unfinished 1003 drops out
    EXPECT_EQ(f.Condition(), "WhoP=500 and route='3' and Conv<>''");
    ASSERT_EQ(f.wwDBGrid1.RowCount(), 2);
    EXPECT_EQ(f.wwDBGrid1.CellText(1, 0), "1002");
    // Printed, not posted; printed again: the same number.
    for (int i = 0; i < 2; ++i) {
      // The first answer is to the question about finished tickets, the second to the question
      // about posting. Yes and then No prints the voucher but leaves the tickets open.
      h.dialogs.Answer(ui::mrYes).Answer(ui::mrNo);
      f.Button1.UserClick();
      EXPECT_EQ(f.VoucherNumber, 42);
      // 60 and 40 make 100; less 10 % that is 90. The taxes are worked out on the 90: 6.30 and
      // 3.60, giving 99.90. Less the 5.00 deposit of ticket 1001, 94.90 is due.
      EXPECT_EQ(f.total1.ToString(), "94.9") << "the voucher's total less the deposit";
      moneycheck::ExpectMoneyAddsUp(data, before);
    }
    EXPECT_EQ(RowsOf("CondNum")[0].at("ConduceNum"), "41") << "printing uses no number";
    // The third run answers Yes to posting; the last answer closes the message that the voucher is
    // saved.
    h.dialogs.Answer(ui::mrYes).Answer(ui::mrYes).Answer(ui::mrOk);
    f.Button1.UserClick();
    moneycheck::ExpectMoneyAddsUp(data, before);
    f.BitBtn1.UserClick();
  });
  form->ShowModal();
  const auto texts = h.dialogs.Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Comduce Guardado"), texts.end());
  ASSERT_EQ(pdfs.size(), 4u) << "three prints and the posted copy";
  // The prints are in the order shown: 0 and 1 are the runs answered No, 2 is the print made
  // before posting was confirmed, and 3 is the copy made after it. So "Posted" may appear in the
  // last one but not in 0 or 2.
  const std::string printed = PdfText(pdfs[0]), posted = PdfText(pdfs[3]);
  EXPECT_EQ(PdfText(pdfs[2]).find("Posted"), std::string::npos);
  for (const char* want : {"Voucher", "42", "HOTELSOL", "Restaurante", "Camisa", "$100.00", "$10.00", "$90.00",
                           "IVU", "Municipal", "$6.30", "$3.60", "$99.90", "Deposits", "$5.00", "Total Due",
                           "$94.90", "Driver's signature"})
    EXPECT_NE(printed.find(want), std::string::npos) << want << "\n" << printed;
  EXPECT_EQ(printed.find("Posted"), std::string::npos);
  // The class [^] matches any character including line breaks, which a dot does not, so the search
  // can run from the signature line down to the footer.
  EXPECT_TRUE(std::regex_search(printed, std::regex("Driver's signature[^]*\\d\\d:\\d\\d +Page 1 of 1")))
      << "the page footer: print time, page and count\n" << printed;
  EXPECT_NE(posted.find("Posted"), std::string::npos) << posted;
  EXPECT_NE(posted.find("$94.90"), std::string::npos) << posted;
  EXPECT_EQ(rpt::RecordedJobs().back().Copies, 2);
  // Posted: the finished tickets left the open ones for the history.
  const auto inv = RowsOf("inv");
  ASSERT_EQ(inv.size(), 1u);
  EXPECT_EQ(inv[0].at("Num"), "1003");
  const auto cond = RowsOf("Cond");
  ASSERT_EQ(cond.size(), 1u);
  EXPECT_EQ(cond[0].at("CondNum"), "42");
  // The one amount the voucher shows is what the journal credits, what the
  // company's balance and the day's credit grow by.
  EXPECT_EQ(cond[0].at("Total"), "94.9");
  // The counter moves from 41 to 42 with the posting, although 42 was already printed on the three
  // copies before it.
  EXPECT_EQ(RowsOf("CondNum")[0].at("ConduceNum"), "42");
  const auto trans = RowsOf("trans");
  // The journal gets one row for each posted ticket, and the two credits together must make the
  // voucher's amount.
  ASSERT_EQ(trans.size(), 2u);
  // The credits are added as Currency and not as double, so the sum can be compared as the exact
  // text "94.9" without binary rounding.
  kdb::Currency credited;
  for (const auto& t : trans) {
    credited += kdb::Currency::FromDouble(std::stod(t.at("Credit")));
    EXPECT_EQ(t.at("Shift"), "3");
  }
  EXPECT_EQ(credited.ToString(), "94.9");
  for (const auto& p : RowsOf("pat"))
    if (p.at("Num") == "500") EXPECT_EQ(p.at("Balance"), "94.9");
  const auto day = RowsOf("day");
  ASSERT_EQ(day.size(), 1u);
  EXPECT_EQ(day[0].at("Credit"), "94.9");
  EXPECT_EQ(day[0].at("CliOut"), "2") << "one per ticket";
}

TEST_F(HotelForms, WithoutTheFinishedConditionAVoucherIsNeverPosted) {
  Open({{"CondNum", {{{"ConduceNum", "41"}}}}, {"inv", VoucherTickets()}});
  pos->OperRank = 5;
  auto form = ui::CreateForm<customers::TARhEF>(*pos);
  h.driver.OnModal("TARhEF", [&](ui::Form&) {
    auto& f = *form;
    f.Type("500");
    ui::UserReplaceText(f.Depart, "");
    h.dialogs.Answer(ui::mrNo);  // "Only finished one?": no; no posting question follows
    f.Button1.UserClick();
    EXPECT_TRUE(f.wwDBEdit1.Focused());
    f.BitBtn1.UserClick();
  });
  form->ShowModal();
  EXPECT_EQ(RowsOf("inv").size(), 3u);
  EXPECT_TRUE(RowsOf("Cond").empty());
  ASSERT_EQ(pdfs.size(), 1u);
  // 60, 40 and 25 make 125.00; with the unfinished 1003 left out it would be 100.00.
  EXPECT_NE(PdfText(pdfs[0]).find("$125.00"), std::string::npos) << "all three tickets printed";
}

// "Marcar" marks every listed ticket or none: with any one of them held by
// another workstation, no ticket of the list is marked.
TEST_F(HotelForms, MarkingTheListedTicketsIsWholeOrNothing) {
  Open({{"inv", VoucherTickets()}});
  // This helper stands for the other workstation: told by text commands, it holds one row of a
  // table in the same folder until it is told to release it.
  auto other = apptest::RowHolder(data.Folder());
  auto form = ui::CreateForm<customers::TARhEF>(*pos);
  // Reads the tickets back from the table and keeps those whose Conv is "A", the value that
  // marking writes.
  auto marked = [&] {
    std::vector<std::string> out;
    for (const auto& row : RowsOf("inv"))
      if (row.at("Conv") == "A") out.push_back(row.at("Num"));
    return out;
  };
  h.driver.OnModal("TARhEF", [&](ui::Form&) {
    auto& f = *form;
    f.Type("500");
    ui::UserReplaceText(f.Depart, "3");
    ASSERT_TRUE(f.SpeedButton2.Visible());
    ASSERT_EQ(f.wwDBGrid1.RowCount(), 3);
    // The held ticket is in turn the first, the middle and the last of the list. The later
    // positions matter most: with 1003 held, 1001 and 1002 come before it, and their marks must
    // not remain.
    for (const char* held : {"1001", "1002", "1003"}) {
      SCOPED_TRACE(held);
      ASSERT_EQ(other->Command(std::string("hold inv Num ") + held), "held");
      // ErrorOf gives "no error" when the click goes through, so anything else means that the
      // marking reported its failure.
      EXPECT_NE(kdbtest::ErrorOf([&] { f.SpeedButton2.UserClick(); }), "no error");
      ASSERT_EQ(other->Command("release"), "ok");
      EXPECT_EQ(marked(), std::vector<std::string>{});
      EXPECT_EQ(f.wwDBGrid1.RowCount(), 3) << "the list is shown again";
    }
    // With no row held, the same click marks all three, including the unfinished 1003. The mark
    // replaces the values "12" and "14" that 1001 and 1002 had in Conv.
    f.SpeedButton2.UserClick();
    EXPECT_EQ(marked(), (std::vector<std::string>{"1001", "1002", "1003"}));
    f.BitBtn1.UserClick();
  });
  form->ShowModal();
}

TEST_F(HotelForms, PostingAVoucherNeedsAManager) {
  Open({{"CondNum", {{{"ConduceNum", "41"}}}}, {"inv", VoucherTickets()}});
  pos->OperRank = 3;
  auto form = ui::CreateForm<customers::TARhEF>(*pos);
  h.driver.OnModal("TARhEF", [&](ui::Form&) {
    auto& f = *form;
    f.Type("500");
    f.PressKey(ui::vk::Tab);
    // Rank 3 is one below the level that the refusal names. Both questions are answered Yes, so
    // the refusal can come from nothing but the rank; the last answer closes its message.
    h.dialogs.Answer(ui::mrYes).Answer(ui::mrYes).Answer(ui::mrOk);
    f.Button1.UserClick();
    f.BitBtn1.UserClick();
  });
  form->ShowModal();
  EXPECT_EQ(h.dialogs.Texts().back(), "Solo un operador de nivel 4 o mas puede hacerlo");
  EXPECT_EQ(RowsOf("inv").size(), 3u);
  EXPECT_TRUE(RowsOf("Cond").empty());
  EXPECT_EQ(RowsOf("CondNum")[0].at("ConduceNum"), "41");
}

TEST_F(HotelForms, AHotelInvoiceGathersTheVouchersUpToTheCutOff) {
  // Set before Open, so the window starts on 10 March 2024, after the dates of all the vouchers.
  // What decides between them is then the cut-off date and not today's date.
  h.clock.Set(ui::MakeDateTime(2024, 3, 10, 9, 0));
  // Vouchers 7 and 8 belong to company 500 and lie on either side of the first cut-off. Voucher 9
  // is early enough but belongs to 700, so it must stay out of both lists and keep its empty
  // marks.
  Open({{"Cond", {{{"CondNum", "7"}, {"Company", "500"}, {"Date", "2024-03-01"}, {"Total", "120"}, {"Depart", "3"}},
                  {{"CondNum", "8"}, {"Company", "500"}, {"Date", "2024-03-06"}, {"Total", "80"}, {"Depart", "3"}},
                  {{"CondNum", "9"}, {"Company", "700"}, {"Date", "2024-03-02"}, {"Total", "5"}}}},
        {"ARnum", {{{"Invnum", "40"}}}}});
  pos->OperRank = 5;
  pos->OperatorHolder_ = "MG";
  auto form = ui::CreateForm<customers::TArHinv2Ef>(*pos);
  h.driver.OnModal("TArHinv2Ef", [&](ui::Form&) {
    auto& f = *form;
    EXPECT_TRUE(f.CheckBox1.Checked());
    f.Type("500");
    f.PressKey(ui::vk::Tab);
    EXPECT_EQ(f.Edit1.Text(), "HOTEL SOL");
    EXPECT_EQ(f.Edit5.Text(), "Playa 1");
    f.CutDate.SetFocus();
    f.CutDate.UserSetDateTime(ui::MakeDateTime(2024, 3, 5));
    ui::UserReplaceText(f.DiscPerc, "0");
    // The date is written without leading zeros, as 2024-3-5. The last part leaves out vouchers
    // marked "A", which is the mark that invoicing sets.
    EXPECT_EQ(f.Condition(), "company=500 and Date<='2024-3-5' and filler<>'A'");
    // Up to 5 March there is just voucher 7, of 1 March; voucher 8 is dated the 6th.
    ASSERT_EQ(f.wwDBGrid1.RowCount(), 1);
    EXPECT_EQ(f.wwDBGrid1.CellText(0, 0), "7");
    // The report goes into the test's own folder, which TearDown removes.
    f.ExportFile = dir + "/rep.html";
    f.SpeedButton2.UserClick();
    const std::string html = custtest::ReadFile(f.ExportFile);
    EXPECT_NE(html.find("120.00"), std::string::npos) << html;
    EXPECT_EQ(html.find("80.00"), std::string::npos) << "only the listed vouchers";
    // No discount lines at 0 %; "No" leaves the vouchers as they were.
    h.dialogs.Answer(ui::mrNo);
    f.Button1.UserClick();
    // The number shown is the stored 40 plus one. As this print is answered No, the next one uses
    // 41 again.
    EXPECT_EQ(f.InvoiceNumber, 41);
    EXPECT_EQ(RowsOf("ARnum")[0].at("Invnum"), "40") << "a print answered No uses no number";
    f.CutDate.SetFocus();
    // The cut-off is now voucher 8's own date, which shows that the day itself is included.
    f.CutDate.UserSetDateTime(ui::MakeDateTime(2024, 3, 6));
    // The vouchers make 120 + 80 = 200; 12.5 % of that is 25, leaving 175.
    ui::UserReplaceText(f.DiscPerc, "12.5");
    ASSERT_EQ(f.wwDBGrid1.RowCount(), 2);
    EXPECT_EQ(f.wwDBGrid1.CellText(1, 0), "8");
    h.dialogs.Answer(ui::mrYes);
    f.Button1.UserClick();
    EXPECT_EQ(f.wwDBGrid1.RowCount(), 0) << "the invoiced vouchers drop out";
    // Again, with nothing listed: refused as the AR invoice refuses it.
    h.dialogs.AcknowledgeMessages();
    f.Button1.UserClick();
    EXPECT_EQ(h.dialogs.Texts().back(), "No hay vales en la lista: nada que imprimir ni facturar.");
    f.BitBtn1.UserClick();
  });
  form->ShowModal();
  // The print answered No and the confirmed one. The third press was refused and must not have
  // shown a document.
  ASSERT_EQ(pdfs.size(), 2u);
  const std::string first = PdfText(pdfs[0]), second = PdfText(pdfs[1]);
  EXPECT_NE(first.find("$120.00"), std::string::npos) << first;
  EXPECT_EQ(first.find("Discount"), std::string::npos) << first;
  for (const char* want : {"Invoice", "41", "HOTEL SOL", "Playa 1", "$200.00", "Discount", "$25.00", "$175.00"})
    EXPECT_NE(second.find(want), std::string::npos) << want << "\n" << second;
  // The summary's page number, then the page footer's sum of the page's vouchers.
  EXPECT_TRUE(std::regex_search(second, std::regex("Page 1[^]*[^$]200\\.00"))) << second;
  std::map<std::string, std::string> marks;
  // Both marks are joined into one text: "A|41" is a voucher on invoice 41, and "|" is one not
  // invoiced.
  for (const Fields& c : RowsOf("Cond")) marks[c.at("CondNum")] = c.at("Filler") + "|" + c.at("Filler2");
  EXPECT_EQ(marks["7"], "A|41");
  EXPECT_EQ(marks["8"], "A|41");
  EXPECT_EQ(marks["9"], "|");
  EXPECT_EQ(RowsOf("ARnum")[0].at("Invnum"), "41") << "one number for the one invoice";
  // The invoice is recorded among the issued AR invoices, once (the print
  // answered No recorded nothing).
  const auto issued = RowsOf("Arinv");
  ASSERT_EQ(issued.size(), 1u);
  EXPECT_EQ(issued[0].at("NumFact"), "41");
  EXPECT_EQ(issued[0].at("NumCliente"), "500");
  EXPECT_EQ(issued[0].at("Nombre Cliente"), "HOTEL SOL");
  EXPECT_EQ(issued[0].at("Dir1"), "Playa 1");
  // The recorded total is the sum before the discount, which has a field of its own; 175 is not
  // stored in Total.
  EXPECT_EQ(issued[0].at("Total"), "200");
  EXPECT_EQ(issued[0].at("Discount"), "25");
  EXPECT_EQ(issued[0].at("Operador"), "MG") << "the operator signed in";
}

// A voucher for a company with no ticket listed prints nothing, posts
// nothing and uses no voucher number.
TEST_F(HotelForms, AVoucherWithNoTicketIsRefused) {
  Open({{"CondNum", {{{"ConduceNum", "41"}}}}, {"inv", VoucherTickets()}});
  pos->OperRank = 5;
  auto form = ui::CreateForm<customers::TARhEF>(*pos);
  h.dialogs.AcknowledgeMessages();
  h.driver.OnModal("TARhEF", [&](ui::Form&) {
    auto& f = *form;
    // All the tickets in the table belong to 500, so company 700 lists none.
    f.Type("700");
    ui::UserReplaceText(f.Depart, "");
    h.dialogs.Answer(ui::mrYes);  // "Only finished one?"
    f.Button1.UserClick();
    ASSERT_FALSE(h.dialogs.Texts().empty());
    EXPECT_EQ(h.dialogs.Texts().back(), "No hay ordenes en la lista: nada que imprimir ni guardar.");
    f.BitBtn1.UserClick();
  });
  form->ShowModal();
  EXPECT_TRUE(pdfs.empty());
  EXPECT_TRUE(RowsOf("Cond").empty());
  EXPECT_EQ(RowsOf("CondNum")[0].at("ConduceNum"), "41");
  EXPECT_EQ(RowsOf("inv").size(), 3u);
}

TEST_F(HotelForms, TheBillToChangeMovesTheTickedTickets) {
  // Ticket 1 starts ticked, 2 does not, and 3 is ticked but belongs to company 600. Tickets 1 and
  // 3 would both move if ticks left from earlier work were taken as they stand.
  Open({{"inv", {{{"Num", "1"}, {"WhoP", "500"}, {"Selected", "Yes"}, {"PatName", "A"}},
                 {{"Num", "2"}, {"WhoP", "500"}, {"Selected", "No"}, {"PatName", "B"}},
                 {{"Num", "3"}, {"WhoP", "600"}, {"Selected", "Yes"}, {"PatName", "C"}}}},
        {"hist", {{{"Num", "1"}, {"WhoP", "500"}}, {{"Num", "2"}, {"WhoP", "500"}}}}});
  pos->OperRank = 5;
  auto form = ui::CreateForm<customers::TChangeCompF>(*pos);
  h.driver.OnModal("TChangeCompF", [&](ui::Form&) {
    auto& f = *form;
    f.Type("500");
    // Going on to the second company leaves the first field, which loads the list and clears the
    // old ticks of company 500.
    ui::UserReplaceText(f.wwDBEToComp, "700");
    EXPECT_EQ(f.wwDBECompBT.Text(), "HOTEL SOL");
    ASSERT_EQ(f.wwDBGrid1.RowCount(), 2) << "only company 500's tickets";
    EXPECT_EQ(f.wwDBGrid1.CellText(0, 1), "1");
    EXPECT_EQ(f.wwDBGrid1.CellText(0, 0), "No") << "leaving the company cleared its ticks";
    // A click on column 0 of the second row turns its tick from "No" to "Yes".
    f.wwDBGrid1.UserClickCell(1, 0);
    // First and last name are joined without adding a blank: CASINO and LUNA run together, while
    // "HOTEL " brings its own.
    EXPECT_EQ(f.wwDBECompBTW.Text(), "CASINOLUNA");
    EXPECT_EQ(f.wwDBGrid1.CellText(1, 0), "Yes");
    EXPECT_TRUE(f.Button2.Visible());
    f.Button2.UserClick();
    f.BitBtn1.UserClick();
  });
  form->ShowModal();
  std::map<std::string, std::string> who;
  for (const Fields& r : RowsOf("inv")) who[r.at("Num")] = r.at("WhoP") + "|" + r.at("Selected");
  EXPECT_EQ(who["1"], "500|No");
  EXPECT_EQ(who["2"], "700|Yes");
  EXPECT_EQ(who["3"], "600|Yes") << "another company's mark stays";
  std::map<std::string, std::string> hist;
  for (const Fields& r : RowsOf("hist")) hist[r.at("Num")] = r.at("WhoP");
  // The history copy follows the open ticket to its new company, so both tables name the same
  // payer.
  EXPECT_EQ(hist["2"], "700");
  EXPECT_EQ(hist["1"], "500");
}

// Bill-to companies numbered by their ten-digit telephone: the hotel entry
// keeps the number, counts its month's pieces, and the bill-to change moves
// tickets from one ten-digit company to another.
TEST_F(HotelForms, TenDigitBillToNumbers) {
  // These clients replace the fixture's defaults. Both numbers are above 4,294,967,295, so a
  // 32-bit integer anywhere on the way would change them and the lookups would miss.
  Open({{"pat", {{{"Num", "7875550000"}, {"Num2", "0"}, {"FirstName", "HOTEL "}, {"LastNames", "MAR"},
                  {"PTable", "H02"}, {"Statement", "H"}},
                 {{"Num", "9395550000"}, {"Num2", "0"}, {"FirstName", "HOTEL "}, {"LastNames", "RIO"},
                  {"Statement", "H"}}}},
        {"HDepartment", {{{"Num", "3"}, {"Department", "Restaurante"}, {"DeptN", "0"}}}},
        {"inv", {{{"Num", "1"}, {"WhoP", "7875550000"}, {"Route", "3"}, {"Selected", "No"}, {"PatName", "A"}}}},
        {"hist", {{{"Num", "1"}, {"WhoP", "7875550000"}, {"Route", "3"}, {"Toti", "4"}, {"Date", "2026-03-02"}}}}});
  h.driver.OnModal("THotelF", [&](ui::Form& form) {
    auto& f = dynamic_cast<customers::THotelF&>(form);
    f.Type("7875550000\r");
    EXPECT_EQ(f.wwDBEdit2.Text(), "HOTELMAR");
    ui::UserReplaceText(f.wwDBEdit3, "3");
    f.PressKey(ui::vk::Tab);
    EXPECT_EQ(f.LabPcsXM.Caption(), "4");
    f.BitBtn1.UserClick();
  });
  pos->SpeedButton41.UserClick();
  EXPECT_EQ(pos->billto, 7875550000LL);
  EXPECT_EQ(pos->HotelPL, "H02");
  pos->OperRank = 5;
  auto form = ui::CreateForm<customers::TChangeCompF>(*pos);
  h.driver.OnModal("TChangeCompF", [&](ui::Form&) {
    auto& f = *form;
    f.Type("7875550000");
    ui::UserReplaceText(f.wwDBEToComp, "9395550000");
    EXPECT_EQ(f.wwDBECompBT.Text(), "HOTEL MAR");
    ASSERT_EQ(f.wwDBGrid1.RowCount(), 1);
    f.wwDBGrid1.UserClickCell(0, 0);
    EXPECT_EQ(f.wwDBECompBTW.Text(), "HOTEL RIO");
    f.Button2.UserClick();
    f.BitBtn1.UserClick();
  });
  form->ShowModal();
  EXPECT_EQ(RowsOf("inv").at(0).at("WhoP"), "9395550000");
  EXPECT_EQ(RowsOf("hist").at(0).at("WhoP"), "9395550000");
}

TEST_F(HotelForms, HistoryReportsByDepartmentCompanyAndItem) {
  // Ticket 1 comes to 11.00 with its taxes: 10 + 0.7 + 0.3. Company 900 is not among the clients
  // and checks a report row without a name. Ticket 4 is from January, and its 99 shows at once if
  // the period is ignored.
  Open({{"HDepartment", {{{"Num", "3"}, {"Department", "Restaurante"}}, {{"Num", "4"}, {"Department", "Spa"}}}},
        {"hist", {{{"Num", "1"}, {"WhoP", "500"}, {"Route", "3"}, {"Toti", "2"}, {"Total", "10"}, {"Tax1", "0.7"},
                   {"Tax2", "0.3"}, {"Date", "2026-03-10"}},
                  {{"Num", "2"}, {"WhoP", "500"}, {"Route", "4"}, {"Toti", "3"}, {"Total", "20"}, {"Date", "2026-03-11"}},
                  {{"Num", "3"}, {"WhoP", "900"}, {"Route", "3"}, {"Toti", "1"}, {"Total", "5"}, {"Date", "2026-03-12"}},
                  {{"Num", "4"}, {"WhoP", "500"}, {"Route", "3"}, {"Toti", "9"}, {"Total", "99"}, {"Date", "2026-01-12"}}}},
        {"histl", {{{"Num", "1"}, {"Numi", "2"}, {"Totpc1", "1"}, {"Ext", "10"}, {"MenuNum", "1"}, {"MenuOpt", "2"}}}},
        {"PriceL", {{{"Num", "1"}, {"MenuPosition", "2"}, {"Description", "Camisa alm"}}}}});
  auto form = ui::CreateForm<customers::TARhEF>(*pos);
  std::vector<std::string> texts;
  h.dialogs.AcknowledgeMessages();  // the company's price folder H01 is not there: default prices
  h.driver.OnModal("TARhEF", [&](ui::Form&) {
    auto& f = *form;
    // Each menu entry selects a report, and the same button then runs it. The texts are collected
    // in this order, so texts[0] is by department, texts[1] by company and texts[2] by item.
    for (ui::MenuItem* item : {&f.TotalByDepartments1, &f.TotalByCompany1, &f.ItemsbyCompxDep1}) {
      item->Click();
      EXPECT_TRUE(f.SBRep.Visible());
      f.Fdate.UserSetDateTime(ui::MakeDateTime(2026, 3, 1));
      f.SBRep.UserClick();
      texts.push_back(rpt::RecordedJobs().back().AllText());
    }
    f.BitBtn1.UserClick();
  });
  form->ShowModal();
  ASSERT_EQ(texts.size(), 3u);
  for (const char* want : {"By Department", "Restaurante", "Spa", "11.00", "20.00", "5.00"})
    EXPECT_NE(texts[0].find(want), std::string::npos) << want << "\n" << texts[0];
  EXPECT_EQ(texts[0].find("99.00"), std::string::npos) << "January is outside the period";
  for (const char* want : {"Report By Company", "HOTELSOL", "....", "No tax"})
    EXPECT_NE(texts[1].find(want), std::string::npos) << want << "\n" << texts[1];
  // The code "1-2" is the line's MenuNum and MenuOpt. Together they find the price list row with
  // Num 1 and MenuPosition 2, which supplies the name "Camisa alm".
  for (const char* want : {"Items by Company and Dept", "1-2", "Restaurante", "Camisa alm"})
    EXPECT_NE(texts[2].find(want), std::string::npos) << want << "\n" << texts[2];
  const auto shown = h.dialogs.Texts();
  EXPECT_NE(std::find(shown.begin(), shown.end(), "H01 Not found will use default prices"), shown.end());
}

// The items report over several pages: every department and company
// closes with its own sums, and each page ends with the sums of the rows
// printed on it, read back from the PDF page by page.
TEST_F(HotelForms, ItemsReportSumsEachDepartmentCompanyAndPage) {
  // Two companies with two departments each, in the order the report prints them. Department 9 and
  // company 900 have no row of their own, so the placeholders for missing names are printed too.
  struct Group {
    const char* company;
    const char* dept;
  } groups[] = {{"500", "3"}, {"500", "9"}, {"900", "3"}, {"900", "9"}};
  Rows hist, histl;
  std::vector<std::pair<int, long>> want;  // pieces and cents of each department, in print order
  int ticket = 0;
  for (const Group& g : groups) {
    ++ticket;
    hist.push_back({{"Num", std::to_string(ticket)}, {"WhoP", g.company}, {"Route", g.dept}, {"Date", "2026-03-10"}});
    int pcs = 0;
    long cents = 0;
    for (int k = 1; k <= 35; ++k) {
      const int numi = 1 + k % 3;
      // The ticket number is part of the amount so that the groups differ. All four have 71
      // pieces, but 789.95, 792.40, 794.85 and 797.30 in money, so sums printed under the wrong
      // group are noticed.
      const long ext = 125 * k + 7 * ticket;
      pcs += numi;
      cents += ext;
      // The two decimals are written digit by digit to keep a leading zero: 507 cents must become
      // "5.07", not "5.7".
      histl.push_back({{"Num", std::to_string(ticket)}, {"Numi", std::to_string(numi)}, {"Totpc1", "1"},
                       {"Ext", std::to_string(ext / 100) + "." + std::to_string(ext % 100 / 10) +
                                   std::to_string(ext % 10)},
                       {"MenuNum", std::to_string(k)}, {"MenuOpt", "1"}});
    }
    want.push_back({pcs, cents});
  }
  Open({{"HDepartment", {{{"Num", "3"}, {"Department", "Restaurante"}}}}, {"hist", hist}, {"histl", histl}});
  h.dialogs.AcknowledgeMessages();  // the company's price folder H01 is not there
  auto form = ui::CreateForm<customers::TARhEF>(*pos);
  h.driver.OnModal("TARhEF", [&](ui::Form&) {
    form->ItemsbyCompxDep1.Click();
    form->Fdate.UserSetDateTime(ui::MakeDateTime(2026, 3, 1));
    form->SBRep.UserClick();
    form->BitBtn1.UserClick();
  });
  form->ShowModal();
  ASSERT_EQ(pdfs.size(), 1u);
  const std::string text = PdfText(pdfs[0]);
  std::vector<std::string> pages;
  // pdftotext puts a form feed after each page, so the text is cut there. If the last piece has
  // none, it runs to the end of the text.
  for (size_t at = 0, ff; at < text.size(); at = ff + 1) {
    ff = text.find('\f', at);
    if (ff == std::string::npos) ff = text.size();
    pages.push_back(text.substr(at, ff - at));
  }
  while (!pages.empty() && pages.back().find_first_not_of(" \n") == std::string::npos) pages.pop_back();
  // Three pages at least, so that groups break across pages and a page's sums differ from those of
  // a department.
  ASSERT_GE(pages.size(), 3u) << text;
  // Money is compared in whole cents: "1,582.35" loses its comma and becomes 158235. The part
  // after the point must have two digits, which both patterns below demand.
  auto cents = [](std::string money) {
    money.erase(std::remove(money.begin(), money.end(), ','), money.end());
    const size_t dot = money.find('.');
    return std::stol(money.substr(0, dot)) * 100 + std::stol(money.substr(dot + 1));
  };
  // An item row begins with its menu code, such as "12-1", and ends with its pieces and amount.
  const std::regex row(R"(^\s*\d+-1\s.*\s(\d+)\s+([\d,]+\.\d\d)\s*$)");
  // A sums line holds nothing but pieces and an amount, with or without a dollar sign, so an item
  // row cannot match it.
  const std::regex sums(R"(^\s*(\d+)\s+\$?([\d,]+\.\d\d)\s*$)");
  std::vector<std::pair<int, long>> groupSums;
  int rows = 0;
  for (size_t p = 0; p < pages.size(); ++p) {
    std::istringstream in(pages[p]);
    std::vector<std::pair<int, long>> footers;
    int pagePcs = 0;
    long pageCents = 0;
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (std::regex_match(line, m, row)) {
        ++rows;
        pagePcs += std::stoi(m[1]);
        pageCents += cents(m[2]);
      } else if (std::regex_match(line, m, sums)) {
        footers.push_back({std::stoi(m[1]), cents(m[2])});
      }
    }
    // Must stop the test here: the next lines take the last element, which an empty list does not
    // have.
    ASSERT_FALSE(footers.empty()) << "page " << p + 1 << " has no sums\n" << pages[p];
    // The last sums line on a page is the page's own and must equal the item rows counted on that
    // page.
    EXPECT_EQ(footers.back(), std::make_pair(pagePcs, pageCents)) << "page " << p + 1 << "\n" << pages[p];
    // The remaining sums lines belong to departments and companies. Collected over the pages, they
    // keep their print order for the comparison below.
    groupSums.insert(groupSums.end(), footers.begin(), footers.end() - 1);
  }
  // All 140 item rows were read, so none was lost at a page break, printed twice or missed by the
  // pattern.
  EXPECT_EQ(rows, 4 * 35);
  // Department, department, company; department, department, company.
  const std::vector<std::pair<int, long>> expected = {
      want[0], want[1], {want[0].first + want[1].first, want[0].second + want[1].second},
      want[2], want[3], {want[2].first + want[3].first, want[2].second + want[3].second}};
  // The first company's line, for example, must be its two departments together: 142 pieces and
  // 1,582.35.
  EXPECT_EQ(groupSums, expected);
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(HOTELSOL\s+H01)"))) << "the company and its price table";
  for (const char* shown : {"3 Restaurante", "9 ...d", "MenuCode"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown;
  EXPECT_TRUE(std::regex_search(text, std::regex(R"((^|\n)\s*\.\.\.\s*\n)"))) << "a company that is not a client";
  EXPECT_NE(text.find("From 01/03/2026 00:00 To 15/03/2026 00:00"), std::string::npos) << text.substr(0, 600);
}

// The voucher form as the operator sees it, for a person to look at.
TEST_F(HotelForms, VoucherFormPicture) {
  Open({{"HDepartment", {{{"Num", "3"}, {"Department", "Restaurante"}}}}, {"inv", VoucherTickets()}});
  apptest::QtPictures pictures("kalvo_hotel_");
  auto form = ui::CreateForm<customers::TARhEF>(*pos);
  // Shown without a modal loop, so the test itself types into the form and no handler is queued.
  form->Show();
  form->Type("500");
  ui::UserReplaceText(form->Depart, "3");
  ui::UserReplaceText(form->DiscPerc, "10");
  std::cout << "picture: " << pictures.Picture(*form, "hotel_voucher_form.png", 760, 579) << "\n";  // with its menu bar
  form->Close();
}

}  // namespace
