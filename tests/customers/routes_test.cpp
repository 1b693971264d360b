// Delivery routes on the counter's window over a data folder built from the
// catalogue, the forms driven through their controls: stops added and
// renumbered (a stop on another route keeps its place), the route sheet of a
// Monday read back from its PDF with its Code 39 codes decoded, the route
// e-mail's ticket list, the route entry mode, the truck scan through its
// states with the truck order after it, and a ticket taken off its route.
// (The sheet's texts and the renumbering without a screen:
// route_rules_test.cpp.)

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "app/main_window.h"
#include "customers/register_accounts.h"
#include "customers/route_form.h"
#include "customers/route_rules.h"
#include "customers/route_scan_form.h"
#include "platform/qt/qt_bridge.h"
#include "platform/ui/application.h"
#include "platform/ui/filter_dialog.h"
#include "platform/ui/testing.h"
#include "tests/app/support/shop_data.h"
#include "tests/customers/customers_support.h"
#include "tests/support/kdb_test_support.h"
#include "tests/support/picture_path.h"

namespace {

using apptest::Row;
using apptest::Rows;
using customers::TRouteF;
using kdb::TKDBVariant;

Row Client(int num, const char* last, const char* first, const char* balance = "0", const char* cred = "0",
           const char* message2 = "") {
  return {{"Num", std::to_string(num)}, {"Num2", "0"},          {"LastNames", last},     {"FirstName", first},
          {"Balance", balance},         {"CredLimit", cred},    {"Message2", message2},  {"Addr1", "Calle 1"},
          {"Telephone", "5550000"},     {"Id1", "Ponce"},       {"Id2", "00731"}};
}

// A stop with its weekday flags "TFFFFFF" (Monday first).
Row Stop(int client, int route, const char* order, const char* days, const char* visit = "") {
  Row r = {{"ClientNum", std::to_string(client)}, {"ClientNum2", "0"}, {"Num", std::to_string(route)},
           {"Order", order}, {"ClientName", "x"}};
  for (int i = 0; i < 7; ++i) r.push_back({customers::kStopWeekdays[std::size_t(i)], days[i] == 'T' ? "T" : "F"});
  if (*visit) r.push_back({"VisitDay", visit});
  return r;
}

Row Ticket(int num, int pat, const char* conv, const char* route) {
  Row r = {{"Num", std::to_string(num)}, {"Pat", std::to_string(pat)}, {"Pat2", "0"},   {"PatName", "x"},
           {"Total", "20"},             {"Tax1", "1"},                {"Tax2", "0.50"}, {"Deposit", "5"},
           {"Toti", "3"},               {"Date", "2024-03-01"},       {"Ddate", "2024-03-02"}};
  if (*conv) r.push_back({"Conv", conv});
  if (*route) r.push_back({"Route", route});
  return r;
}

class Routes : public ::testing::Test {
 protected:
  // Monday 2024-03-04.
  Routes() : h(ui::MakeDateTime(2024, 3, 4, 9, 0)) {}
  void SetUp() override {
    data.With("Route", {{{"Num", "4"}, {"Name", "NORTE"}, {"Description", "desc"}},
                        {{"Num", "5"}, {"Name", "SUR"}, {"Description", "s"}}});
    std::map<std::string, Rows> rows = {
        {"pat", {Client(5551001, "Alvarez", "Ana", "30", "100", "Llamar antes"), Client(5551002, "Baez", "Beto"),
                 Client(5551003, "Cruz", "Carla"), Client(5551004, "Diaz", "Dora"), Client(5551005, "Rivera", "Eva"),
                 Client(5551006, "Soto", "Fabio"), Client(0, "Zapata", "Cero")}},
        {"RouteCl", {Stop(5551001, 4, "1", "TFFFFFF"), Stop(5551002, 4, "2", "FTFFFFF"),
                     Stop(5551003, 4, "2.5", "FFFFFFF", "2024-03-04"), Stop(5551004, 4, "3", "TFFFFFF"),
                     Stop(5551005, 5, "7", "TFFFFFF"), Stop(5551001, 5, "9", "TFFFFFF")}},
        {"inv", {Ticket(1001, 5551001, "", ""), Ticket(1002, 5551001, "12", ""), Ticket(1003, 5551004, "", "4")}},
        {"hist", {Ticket(1003, 5551004, "", "4")}},
        {"EmailCli", {{{"Num", "5551001"}, {"Num2", "0"}, {"Email", "ana@correo.example"}},
                      {{"Num", "5551004"}, {"Num2", "0"}, {"Email", "d@"}}}},
        {"RouteDeliv", {{{"ClientNum", "5551005"}, {"Route", "5"}, {"Checked", "Y"}}}},
        {"system", {{{"Name", "Tintoreria Sol"}, {"RepeateOperator", "R"}}}}};
    pos = &custtest::OpenCounter(data, rows);
    customers::RegisterAccountForms();  // the mail form with the route forms
  }
  void TearDown() override {
    ui::App().FreeForms();
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  // The look-up shown next chooses its row `row`.
  void Choose(int row) {
    h.driver.OnModal("TRouteLookupF", [row](ui::Form& f) {
      auto& look = dynamic_cast<customers::TRouteLookupF&>(f);
      look.wwDBGrid1.UserClickCell(row, 0);
      look.OKBtn.UserClick();
    });
  }
  // Shows the route form on route 4 (the first of the look-up) and runs `act`.
  void OnRoute4(const std::function<void(TRouteF&)>& act) {
    auto form = ui::CreateForm<TRouteF>(*pos);
    form->WorkFolder = folder.Path();
    Choose(0);
    h.driver.OnModal("TRouteF", [&](ui::Form&) {
      act(*form);
      form->BitBtn1.UserClick();
    });
    form->ShowModal();
  }
  double Order(int client, int route) {
    kdb::TKDBTable& t = data.Open("RouteCl");
    EXPECT_TRUE(t.Locate("ClientNum;Num", {TKDBVariant::Integer(client), TKDBVariant::Integer(route)}, 0));
    const double v = t.FieldByName("Order").AsFloat();
    t.Close();
    return v;
  }
  int StopsOf(int client, int route) {
    kdb::TKDBTable& t = data.Open("RouteCl");
    int n = 0;
    for (t.First(); !t.Eof(); t.Next())
      n += t.FieldByName("ClientNum").AsInteger() == client && t.FieldByName("Num").AsInteger() == route;
    t.Close();
    return n;
  }
  std::string Field(const char* table, int num, const char* field) {
    kdb::TKDBTable& t = data.Open(table);
    EXPECT_TRUE(t.Locate("Num", TKDBVariant::Integer(num), 0));
    const std::string v = t.FieldByName(field).AsString();
    t.Close();
    return v;
  }

  ui::ScopedHeadless h;
  kdbtest::TempDir folder;
  apptest::ShopData data;
  app::TPosF* pos = nullptr;
};

TEST_F(Routes, AStopAddedComesFirstAndRenumberingMakesWholeNumbersInOrder) {
  OnRoute4([&](TRouteF& f) {
    EXPECT_EQ(f.wwDBEdit2.Text(), "4");
    EXPECT_EQ(f.wwDBEdit3.Text(), "NORTE");
    EXPECT_EQ(f.wwDBGrid1.RowCount(), 4);
    EXPECT_EQ(f.wwDBGrid1.CellText(2, 1), "x");
    Choose(5);  // Soto, who has no stop
    f.SpeedButton5.UserClick();
    EXPECT_EQ(f.SpeedButton3.Caption(), "<<A\xc3\xb1" "adir Cliente a Ruta");
    f.SpeedButton3.UserClick();
    EXPECT_EQ(f.wwDBGrid1.RowCount(), 5);
    f.SpeedButton15.UserClick();
  });
  EXPECT_EQ(Order(5551006, 4), 1);
  EXPECT_EQ(Order(5551001, 4), 2);
  EXPECT_EQ(Order(5551002, 4), 3);
  EXPECT_EQ(Order(5551003, 4), 4);
  EXPECT_EQ(Order(5551004, 4), 5);
  // The same client on another route, and that route's other stop, keep theirs.
  EXPECT_EQ(Order(5551001, 5), 9);
  EXPECT_EQ(Order(5551005, 5), 7);
  EXPECT_EQ(Field("pat", 5551006, "Rute"), "4");
  kdb::TKDBTable& t = data.Open("RouteCl");
  ASSERT_TRUE(t.Locate("ClientNum;Num", {TKDBVariant::Integer(5551006), TKDBVariant::Integer(4)}, 0));
  EXPECT_EQ(t.FieldByName("ClientName").AsString(), "Soto, Fabio");
  EXPECT_EQ(t.FieldByName("Address1").AsString(), "Calle 1");
  EXPECT_EQ(t.FieldByName("City").AsString(), "Ponce");
  EXPECT_TRUE(t.FieldByName("AutoIncV").IsNull()) << "the stops' own counter column stays blank";
  t.Close();
}

// Another workstation, a process of its own: "FOLDER" first, then "hold N"
// keeps client N's row in edit (its record lock taken) until its input ends.
void RunClientHolder() {
  std::string folder;
  std::getline(std::cin, folder);
  apptest::ShopData data(folder);
  std::cout << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream cmd(line);
    std::string verb;
    std::int64_t num = 0;
    cmd >> verb >> num;
    kdb::TKDBTable& pat = data.Open("pat");
    const bool found = pat.Locate("Num", TKDBVariant::Int64(num), 0);
    if (found) pat.Edit();
    std::cout << (found ? "ok" : "error") << std::endl;
  }
}

class ClientHolderEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    RunClientHolder();
    std::cout.flush();
    ::_exit(0);
  }
};

struct ClientHolderDispatch {
  ClientHolderDispatch() {
    if (kdbtest::StartedAs("--route-client-holder")) ::testing::AddGlobalTestEnvironment(new ClientHolderEnvironment);
  }
} clientHolderDispatch;

// A client whose row another workstation holds is not added: no stop
// without the client's route, and the operator is told.
TEST_F(Routes, AStopAndTheClientsRouteAreAddedTogetherOrNotAtAll) {
  kdbtest::ScriptedChild other("--route-client-holder");
  kdbtest::WaitReady(other, data.Folder());
  ASSERT_EQ(other.Command("hold 5551006"), "ok");
  h.dialogs.AcknowledgeMessages();
  OnRoute4([&](TRouteF& f) {
    Choose(5);  // Soto, who has no stop
    f.SpeedButton5.UserClick();
    f.SpeedButton3.UserClick();
  });
  EXPECT_EQ(StopsOf(5551006, 4), 0);
  EXPECT_EQ(Field("pat", 5551006, "Rute"), "");
  ASSERT_FALSE(h.dialogs.Texts().empty());
  EXPECT_EQ(h.dialogs.Texts().back().rfind("No se agrego el cliente a la ruta: ", 0), 0u) << h.dialogs.Texts().back();
}

TEST_F(Routes, ReAddingAClientRefreshesHisStopAndClientZeroCannotBeAdded) {
  OnRoute4([&](TRouteF& f) {
    Choose(0);  // Alvarez, on the route already
    f.SpeedButton5.UserClick();
    EXPECT_EQ(f.SpeedButton3.Caption(), "<<Editar Clients en Ruta");
    f.SpeedButton3.UserClick();
    Choose(6);  // Zapata, number 0
    f.SpeedButton5.UserClick();
    f.SpeedButton3.UserClick();
  });
  EXPECT_EQ(StopsOf(5551001, 4), 1);
  EXPECT_EQ(Order(5551001, 4), 0);
  EXPECT_EQ(StopsOf(0, 4), 0);
}

TEST_F(Routes, ANewRouteFromItsRecordViewAndClientsWithTicketsOnTheRoute) {
  OnRoute4([&](TRouteF& f) {
    h.driver.OnModal("TRouteRecF", [](ui::Form& form) {
      auto& r = dynamic_cast<customers::TRouteRecF&>(form);
      r.wwDBNavigator1.UserPress(ui::nbInsert);
      r.EdNum.SetFocus();
      r.Type("6");
      r.EdName.SetFocus();
      r.Type("ESTE");
      r.wwDBNavigator1.UserPress(ui::nbPost);
      r.BitBtn1.UserClick();
    });
    f.SpeedButton4.UserClick();
    EXPECT_EQ(f.wwDBEdit2.Text(), "6");
    EXPECT_EQ(f.wwDBEdit3.Text(), "ESTE");
    EXPECT_EQ(f.wwDBGrid1.RowCount(), 0);
    // Only the clients with an open ticket on the route are offered.
    f.wwDBEdit2.Text = std::string("4");
    f.CheckBox2.UserClick();
    h.driver.OnModal("TRouteLookupF", [](ui::Form& form) {
      auto& look = dynamic_cast<customers::TRouteLookupF&>(form);
      EXPECT_EQ(look.wwDBGrid1.RowCount(), 1);
      look.OKBtn.UserClick();
    });
    f.SpeedButton5.UserClick();
    EXPECT_EQ(f.Client().FieldByName("Num").AsInteger(), 5551004);
    EXPECT_EQ(f.SpeedButton3.Caption(), "<<Editar Clients en Ruta");
  });
  EXPECT_EQ(Field("Route", 6, "Name"), "ESTE");
}

TEST_F(Routes, MondaySheetListsTheDaysStopsWithTheirTicketsNotesAndCodes) {
  const std::string pdf = folder.File("sheet.pdf"), all = folder.File("all.pdf");
  OnRoute4([&](TRouteF& f) {
    f.SheetFile = pdf;
    f.BitBtn3.UserClick();
    EXPECT_EQ(f.DOWv, 1);
    f.CheckBoxDW.UserClick();
    f.SheetFile = all;
    f.BitBtn3.UserClick();
  });
  const std::string text = custtest::Shell("pdftotext -layout " + pdf + " -");
  for (const char* s : {"Ruta 4 NORTE 04/03/2024", "Lunes", "desc", "Alvarez, Ana", "Cruz, Carla", "Diaz, Dora",
                        "VISITAR 04/03/2024", "TiendPendie", "TiendaLista", "$70.00", "Llamar antes",
                        "Lu * * * * * *", "Cred.Disp", "Ultimo pg", "$43.00", "$33.00", "Pagina 1 de 1"})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
  EXPECT_EQ(text.find("Baez"), std::string::npos) << "Tuesday's stop is not on Monday's sheet";
  // The route mark of the ticket on the route.
  EXPECT_NE(text.find(" R\n"), std::string::npos) << text;
  custtest::Shell("pdftoppm -png -r 300 " + pdf + " " + folder.File("page"));
  std::string codes;
  for (const auto& e : std::filesystem::directory_iterator(folder.Path()))
    if (e.path().extension() == ".png") codes += custtest::Shell("zbarimg -q " + e.path().string());
  for (const char* c : {"CODE-39:5551001\n", "CODE-39:5551003\n", "CODE-39:5551004\n", "CODE-39:1001\n",
                        "CODE-39:1002\n", "CODE-39:1003\n"})
    EXPECT_NE(codes.find(c), std::string::npos) << c << codes;
  const std::string every = custtest::Shell("pdftotext " + all + " -");
  EXPECT_NE(every.find("Baez, Beto"), std::string::npos) << every;
}

// A client numbered by a ten-digit telephone: his stop, his code and the
// sums of his tickets on the sheet.
TEST_F(Routes, TheSheetSumsATenDigitClientsTickets) {
  auto put = [&](const char* table, const Rows& rows) {
    kdb::TKDBTable& t = data.Open(table);
    for (const auto& r : rows) apptest::ShopData::Append(t, r);
    t.Close();
  };
  Row client = Client(0, "Vega", "Rita");
  client[0].second = "7875551234";
  // A Tuesday stop of a client numbered above the old "every day" mark
  // (2145111111): a number never puts a stop on another day's sheet.
  Row tuesday = Client(0, "Ortiz", "Olga");
  tuesday[0].second = "2146000000";
  put("pat", {client, tuesday});
  Row stop = Stop(0, 4, "4", "TFFFFFF");
  stop[0].second = "7875551234";
  Row tuesdayStop = Stop(0, 4, "5", "FTFFFFF");
  tuesdayStop[0].second = "2146000000";
  put("RouteCl", {stop, tuesdayStop});
  Row a = Ticket(2001, 0, "A-1", ""), b = Ticket(2002, 0, "A-2", "");
  for (Row* r : {&a, &b}) {
    (*r)[1].second = "7875551234";
    (*r)[4].second = "100";
  }
  Row c = Ticket(2003, 0, "A-3", "");
  c[1].second = "2146000000";
  put("inv", {a, b, c});
  const std::string pdf = folder.File("ten.pdf");
  OnRoute4([&](TRouteF& f) {
    f.SheetFile = pdf;
    f.BitBtn3.UserClick();
  });
  const std::string text = custtest::Shell("pdftotext -layout " + pdf + " -");
  // Two tickets of 100 + 1 + 0.50 with 5 paid on each.
  for (const char* s : {"Vega, Rita", "7875551234", "$203.00", "$193.00"})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
  EXPECT_EQ(text.find("Ortiz"), std::string::npos) << "a Tuesday stop on Monday's sheet\n" << text;
  custtest::Shell("pdftoppm -png -r 300 " + pdf + " " + folder.File("ten"));
  std::string codes;
  for (const auto& e : std::filesystem::directory_iterator(folder.Path()))
    if (e.path().extension() == ".png") codes += custtest::Shell("zbarimg -q " + e.path().string());
  EXPECT_NE(codes.find("CODE-39:7875551234\n"), std::string::npos) << codes;
}

TEST_F(Routes, RouteMailListsTicketsOfClientsWithAnAddress) {
  h.driver.OnModal("TChooseDateF", [](ui::Form& f) {
    // The next Monday: the weekday decides, the sheet's date stays the due date.
    dynamic_cast<customers::TChooseDateF&>(f).wwDBMonthCalendar1.UserSetDateTime(ui::MakeDateTime(2024, 3, 11));
  });
  h.driver.OnModal("TSendInv1F", [](ui::Form& f) {
    auto* list = f.Find<ui::ListBox>("ListAddr");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Items.Count(), 2);
    EXPECT_EQ(f.Find<ui::Edit>("Edit1")->Text(), "4");
    EXPECT_EQ(f.Find<ui::DateTimePicker>("wwDBDateTimePicker1")->DateTime(), ui::MakeDateTime(2024, 2, 3));
    f.ModalResult = ui::mrCancel;
  });
  OnRoute4([&](TRouteF& f) { f.SpeedButton9.UserClick(); });
  EXPECT_EQ(custtest::ReadFile(folder.File("Routeemail.eml")), "1001\r\n1002\r\n");
}

// The hour of a time field, 21.5 for 9:30 PM.
double TimeOfDay(const kdb::TField& f) {
  const double days = f.AsDateTime();
  return (days - std::floor(days)) * 24;
}

// The stop list shows the weekday flags as check boxes; the delivery time is
// typed to its picture or picked; the stop navigator moves the inspector,
// and leaving it looks the route up again (a cancelled look-up changes
// nothing).
TEST_F(Routes, StopNavigatorTimesAndWeekdayCheckBoxes) {
  OnRoute4([&](TRouteF& f) {
    ASSERT_EQ(f.wwDBGrid1.RowCount(), 4);
    EXPECT_EQ(f.wwDBGrid1.CellCheckState(0, 5), 1) << "the first stop: Monday";
    EXPECT_EQ(f.wwDBGrid1.CellCheckState(0, 6), 0);
    EXPECT_EQ(f.wwDBGrid1.CellCheckState(1, 6), 1) << "the second stop: Tuesday";
    EXPECT_EQ(f.wwDBGrid1.CellCheckState(2, 5), 0);

    f.wwDBGrid1.UserClickCell(0, 0);
    EXPECT_EQ(f.Stops().FieldByName("ClientNum").AsInteger(), 5551001);
    ui::UserReplaceText(f.StopEdit("DeliveryTime1"), "0930p");
    EXPECT_EQ(f.StopEdit("DeliveryTime1").Text(), "09:30 P") << "typing follows the picture";
    f.Type("x");  // not a letter the picture takes here
    f.Type("m");
    EXPECT_EQ(f.StopEdit("DeliveryTime1").Text(), "09:30 PM");
    f.StopTimePicker(2).SetFocus();
    f.StopTimePicker(2).UserSetDateTime(ui::MakeDateTime(1899, 12, 30, 7, 15));
    EXPECT_NEAR(TimeOfDay(f.Stops().FieldByName("DeliveryTime1")), 21.5, 1e-6) << "the typed time reached the stop";

    f.DBNavigator1.TabStop = true;
    f.DBNavigator1.UserPress(ui::nbPost);
    EXPECT_EQ(f.Stops().State(), kdb::dsBrowse);
    f.DBNavigator1.UserPress(ui::nbNext);
    EXPECT_NE(f.Stops().FieldByName("ClientNum").AsInteger(), 5551001) << "the inspector moved on";
    // Leaving the navigator: the look-up, here cancelled, then route 5 chosen.
    h.driver.OnModal("TRouteLookupF", [](ui::Form& look) { look.ModalResult = ui::mrCancel; });
    f.wwDBGrid1.SetFocus();
    EXPECT_EQ(f.wwDBEdit2.Text(), "4");
    f.DBNavigator1.SetFocus();
    Choose(1);
    f.wwDBGrid1.SetFocus();
    EXPECT_EQ(f.wwDBEdit2.Text(), "5");
    EXPECT_EQ(f.wwDBGrid1.RowCount(), 2);
  });
  kdb::TKDBTable& t = data.Open("RouteCl");
  ASSERT_TRUE(t.Locate("ClientNum;Num", {TKDBVariant::Integer(5551001), TKDBVariant::Integer(4)}, 0));
  EXPECT_NEAR(TimeOfDay(t.FieldByName("DeliveryTime1")), 21.5, 1e-6);
  EXPECT_NEAR(TimeOfDay(t.FieldByName("DeliveryTime2")), 7.25, 1e-6) << "the picked time";
  t.Close();
}

// The filter button narrows the route e-mail's tickets; what is typed is
// compared with the field, never read as filter text.
TEST_F(Routes, TheInvoiceFilterNarrowsTheRouteMail) {
  h.driver.OnModal("TChooseDateF", [](ui::Form& f) {
    dynamic_cast<customers::TChooseDateF&>(f).wwDBMonthCalendar1.UserSetDateTime(ui::MakeDateTime(2024, 3, 11));
  });
  h.driver.OnModal("TSendInv1F", [](ui::Form& f) { f.ModalResult = ui::mrCancel; });
  int asked = 0;
  h.driver.OnModal("TFilterDlg", [&](ui::Form& f) {
    auto& d = static_cast<ui::TFilterDlg&>(f);
    ++asked;
    EXPECT_TRUE(ui::UserChooseText(d.FieldBox, "invnum"));
    d.ValueBox.SetFocus();
    d.Type("1002");
    d.OkButton.UserClick();
  });
  OnRoute4([&](TRouteF& f) {
    f.SpeedButton8.UserClick();
    EXPECT_EQ(f.InvoiceFilter, "invnum = 1002");
    f.SpeedButton9.UserClick();
  });
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(custtest::ReadFile(folder.File("Routeemail.eml")), "1002\r\n");
}

TEST_F(Routes, RouteEntryModeColoursTheWindowAndEndsWhenTheFormOpensAgain) {
  pos->RouteDef = "7";
  h.dialogs.Answer(ui::mrOk);
  OnRoute4([&](TRouteF& f) {
    EXPECT_EQ(pos->RouteDef, "");
    EXPECT_TRUE(f.CheckBox1.Checked());
  });
  EXPECT_EQ(h.dialogs.Texts(), std::vector<std::string>{"Termina Rutina de Ruta"});
  EXPECT_EQ(pos->Caption(), "Kalvo");
  auto form = ui::CreateForm<TRouteF>(*pos);
  Choose(0);
  h.driver.OnModal("TRouteF", [&](ui::Form&) { form->SpeedButton1.UserClick(); });
  form->ShowModal();
  EXPECT_EQ(pos->RouteDef, "4");
  EXPECT_EQ(pos->Caption(), "Kalvo Route 4 NORTE desc");
  EXPECT_EQ(pos->Color(), ui::clGreen);
}

TEST_F(Routes, TruckScanThroughItsStatesThenTheTruckOrder) {
  {
    // A finished ticket of a client marked on route 5 only.
    kdb::TKDBTable& inv = data.Open("inv");
    apptest::ShopData::Append(inv, Ticket(1004, 5551005, "B-3", ""));
    inv.Close();
  }
  h.driver.OnModal("TRouteScanF", [&](ui::Form& form) {
    auto& f = dynamic_cast<customers::TRouteScanF&>(form);
    EXPECT_EQ(f.wwDBEdit1.Text(), "4");
    EXPECT_FALSE(f.CheckBox2.Visible());
    f.Edit1.SetFocus();
    f.Type("5551001\r");
    EXPECT_EQ(f.Label2.Caption(), "Ana Alvarez");
    EXPECT_EQ(f.Edit1.Color(), ui::clMoneyGreen);
    f.Type("5551001\r");
    f.Type("5551004\r");
    f.Type("999\r");
    EXPECT_EQ(f.Edit1.Color(), ui::clRed);
    EXPECT_EQ(f.Label2.Caption(), "");
    EXPECT_EQ(f.wwDBGrid1.RowCount(), 3) << "one row per scan, this route's only";
    f.wwDBEdit2.SetFocus();
    f.Type("5551001\r");
    EXPECT_EQ(f.wwDBGrid1.CellText(0, 0), "Y");
    EXPECT_EQ(f.wwDBGrid1.CellText(1, 0), "") << "only the first row of the client is marked";
    f.Type("5551004\r");
    f.Type("5551004\r");
    EXPECT_EQ(f.wwDBGrid1.CellText(2, 0), "N");
    f.Type("123\r");
    EXPECT_EQ(f.wwDBEdit2.Color(), ui::clRed);
    // "In Truck": the finished tickets of the clients marked on this route
    // go on the truck, their slots kept; typing is no scan.
    f.SpeedButton2.UserClick();
    f.CheckBox2.UserClick();
    EXPECT_EQ(Field("inv", 1002, "Conv"), "Truck 12");
    {
      kdb::TKDBTable& inv = data.Open("inv");  // finished meanwhile
      ASSERT_TRUE(inv.Locate("Num", TKDBVariant::Integer(1001), 0));
      inv.Edit();
      inv.FieldByName("Conv").SetAsString("A-12");
      inv.Post();
      inv.Close();
    }
    f.wwDBEdit2.SetFocus();
    f.Type("5");
    EXPECT_EQ(Field("inv", 1001, "Conv"), "A-12") << "a key typed is no scan";
    f.Type("551004\r");  // unmarked again: N -> Y, and the truck takes the marked clients' tickets
    EXPECT_EQ(Field("inv", 1001, "Conv"), "Truck A-12") << ::testing::PrintToString(h.dialogs.Texts());
    f.Type("5551004\r");  // and back to N
    f.wwDBEdit2.Text = "";
    f.SpeedButton1.UserClick();  // "Complete"
    EXPECT_EQ(f.wwDBGrid1.RowCount(), 2);
    f.Edit1.SetFocus();
    f.Type("?");
    EXPECT_EQ(f.wwDBGrid1.RowCount(), 3) << "every route's rows";
    f.BitBtn1.UserClick();
  });
  OnRoute4([&](TRouteF& f) { f.SpeedButton11.UserClick(); });
  EXPECT_EQ(Field("inv", 1001, "Conv"), "Truck A-12");
  EXPECT_EQ(Field("inv", 1002, "Conv"), "Truck 12") << "flagged once";
  EXPECT_EQ(Field("inv", 1003, "Conv"), "") << "a ticket not finished is not on the truck";
  EXPECT_EQ(Field("inv", 1004, "Conv"), "B-3") << "a client marked on another route keeps his slot";
  kdb::TKDBTable& d = data.Open("RouteDeliv");
  std::vector<std::string> rows;
  for (d.First(); !d.Eof(); d.Next())
    rows.push_back(d.FieldByName("ClientNum").AsString() + "/" + d.FieldByName("Route").AsString() + "/" +
                   d.FieldByName("Checked").AsString() + "/" + d.FieldByName("OrderOnRoute").AsString());
  d.Close();
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"5551001/4//1", "5551004/4/N/2", "5551005/5/Y/"}));
  kdb::TKDBTable& t = data.Open("RouteCl");
  ASSERT_TRUE(t.Locate("ClientNum;Num", {TKDBVariant::Integer(5551004), TKDBVariant::Integer(4)}, 0));
  EXPECT_EQ(t.FieldByName("MapNum").AsFloat(), 2);
  ASSERT_TRUE(t.Locate("ClientNum;Num", {TKDBVariant::Integer(5551002), TKDBVariant::Integer(4)}, 0));
  EXPECT_TRUE(t.FieldByName("MapNum").IsNull());
  t.Close();
}

// A refused scan stays red on show; the next scan starts an empty field, so
// its digits are not glued onto the refused ones (which refused every scan
// after the first wrong one).
TEST_F(Routes, AScanAfterARefusedOneIsReadOnItsOwn) {
  h.driver.OnModal("TRouteScanF", [&](ui::Form& form) {
    auto& f = dynamic_cast<customers::TRouteScanF&>(form);
    struct Case {
      ui::Edit* field;
      const char* refused;
      const char* next;
    } cases[] = {{&f.Edit1, "999", "5551002"}, {&f.wwDBEdit2, "123", "5551002"}};
    for (const Case& c : cases) {
      c.field->SetFocus();
      f.Type(std::string(c.refused) + "\r");
      EXPECT_EQ(c.field->Color(), ui::clRed) << c.refused;
      EXPECT_EQ(c.field->Text(), c.refused) << "the refused number stays on show";
      f.wwDBGrid1.SetFocus();
      c.field->SetFocus();  // back by mouse: nothing selected
      f.Type(std::string(c.next) + "\r");
      EXPECT_EQ(c.field->Color(), ui::clMoneyGreen) << c.next;
      EXPECT_EQ(c.field->Text(), "");
    }
    EXPECT_EQ(f.Label2.Caption(), "Beto Baez");
    EXPECT_EQ(f.wwDBGrid1.RowCount(), 1);
    EXPECT_EQ(f.wwDBGrid1.CellText(0, 0), "Y") << "the second field marked the row the first one scanned";
    f.BitBtn1.UserClick();
  });
  OnRoute4([&](TRouteF& f) { f.SpeedButton11.UserClick(); });
}

TEST_F(Routes, ATicketTakenOffItsRouteLosesItInTheHistoryToo) {
  h.driver.OnModal("TRouteReaF", [&](ui::Form& form) {
    auto& f = dynamic_cast<customers::TRouteReaF&>(form);
    EXPECT_EQ(f.ComboBox1.Items.Count(), 3);
    f.NumFacE.SetFocus();
    f.Type("1003\r");
    EXPECT_TRUE(f.Button1.Visible());
    EXPECT_EQ(f.DBEdit1.Text(), "4");
    EXPECT_EQ(f.ComboBox1.Text(), customers::kOffRoute);
    f.Button1.UserClick();
    EXPECT_FALSE(f.Button1.Visible());
    f.Type("77\r");
    EXPECT_TRUE(f.NumFacE.Focused()) << "not an open ticket";
    f.BitBtn1.UserClick();
  });
  OnRoute4([&](TRouteF& f) { f.SpeedButton12.UserClick(); });
  EXPECT_EQ(Field("inv", 1003, "Route"), "");
  EXPECT_EQ(Field("hist", 1003, "Route"), "");
}

TEST_F(Routes, Picture) {
  const std::string picture = kalvotest::PicturePath("route_form.png");
  OnRoute4([&](TRouteF& f) { ui::qt::SaveFormImage(f, picture); });
  EXPECT_TRUE(std::filesystem::exists(picture));
}

}  // namespace
