// The time clock driven through its controls,
// headless, on a real data folder: enrolment, sign-in, badges, punches,
// the manager's export read back.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/main_window.h"
#include "app/operators.h"
#include "app/schema.h"
#include "app/time_clock_form.h"
#include "platform/ui/application.h"
#include "platform/ui/db_controls2.h"
#include "platform/ui/testing.h"
#include "tests/app/support/shop_data.h"

namespace {

using apptest::Rows;

class ClockForms : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"inv", "invl", "pat", "hist", "histl", "system", "day", "PriceT", "PriceL", "ReportFile",
                             "pcProduc", "LotNum", "RouteDeliv", "Birthday", "trans", "EmailCli", "Oper",
                             "Department", "Loyalty", "countpc", "Attend", "PressPcs"})
      data.With(name, std::string(name) == "system" ? Rows{{{"Name", "Tintoreria"}, {"Inv_Text9", "."}}}
                                                    : std::string(name) == "Oper"
                                                          ? Rows{{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}}}
                                                          : Rows{});
    data.With("Employee", {{{"Employee", "99"}, {"Pass", app::HashOperPassword("jefe")}, {"Name", "Gerente"}},
                           {{"Employee", "0000000012"}, {"Pass", app::HashOperPassword("ABCDEFGHIJ")}, {"Name", "Badge"}}});
    h.clock.Set(ui::MakeDateTime(2026, 1, 5, 8, 0));
    pos = &ui::App().CreateForm<app::TPosF>();
    pos->Show();
  }
  void TearDown() override {
    ui::App().FreeForms();
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  std::string PassOf(const std::string& employee) {
    kdb::TKDBTable& e = data.Open("Employee");
    std::string v;
    if (e.Locate("Employee", kdb::TKDBVariant::String(employee), 0)) v = e.FieldByName("Pass").AsString();
    e.Close();
    return v;
  }
  // Types into the focused box and leaves it with Tab.
  void Enter(ui::Form& f, const std::string& text) {
    f.Type(text);
    f.PressKey(ui::vk::Tab);
  }
  ui::ScopedHeadless h;
  apptest::ShopData data;
  app::TPosF* pos = nullptr;
};

TEST_F(ClockForms, ANewEmployeeEnrolsWithAHashedPasswordAndPunches) {
  auto f = ui::CreateForm<app::TTimeAttF>(*pos);
  f->Show();
  ASSERT_TRUE(f->EdEmployee.Focused());
  Enter(*f, "12");
  ASSERT_TRUE(f->EdName.Focused());
  Enter(*f, "Ana");
  ASSERT_TRUE(f->EdPass.Focused());
  Enter(*f, "clave");
  ASSERT_TRUE(f->EdPass2.Focused());
  Enter(*f, "clave");
  EXPECT_TRUE(f->EdEmployee.Focused());
  const std::string stored = PassOf("12");
  EXPECT_TRUE(app::IsPasswordHash(stored)) << stored;
  // Signing in: a wrong password shows nothing, and the next move clears.
  Enter(*f, "12");
  Enter(*f, "mala");
  EXPECT_FALSE(f->BtnIn.Visible());
  f->PressKey(ui::vk::Tab);
  EXPECT_TRUE(f->EdEmployee.Focused());
  Enter(*f, "12");
  Enter(*f, "clave");
  ASSERT_TRUE(f->BtnIn.Visible());
  EXPECT_FALSE(f->BtnExport.Visible());
  f->BtnIn.UserClick();
  EXPECT_EQ(f->PanelIn.Caption(), "Ana");
  kdb::TKDBTable& a = data.Open("Attend");
  ASSERT_EQ(a.RecordCount(), 1);
  a.First();
  EXPECT_EQ(a.FieldByName("Employee").AsString(), "12");
  EXPECT_EQ(a.FieldByName("InOut").AsString(), "I");
  a.Close();
}

TEST_F(ClockForms, TheManagerNumberIsNotEnrolledAtTheClock) {
  kdb::TKDBTable& e = data.Open("Employee");
  ASSERT_TRUE(e.Locate("Employee", kdb::TKDBVariant::String("99"), 0));
  e.Delete();
  e.Close();
  auto f = ui::CreateForm<app::TTimeAttF>(*pos);
  f->Show();
  Enter(*f, "99");
  EXPECT_FALSE(f->EdName.Enabled());
  Enter(*f, "nuevo");
  f->PressKey(ui::vk::Tab);
  EXPECT_EQ(PassOf("99"), "");
  EXPECT_FALSE(f->BtnIn.Visible());
}

TEST_F(ClockForms, ABadgeSignsInButNeverChangesThePassword) {
  const std::string before = PassOf("0000000012");
  auto f = ui::CreateForm<app::TTimeAttF>(*pos);
  f->Show();
  // A wrong badge: nothing accepted, nothing stored.
  Enter(*f, "0000000012WRONGWRONG");
  ASSERT_TRUE(f->EdPass2.Focused());
  EXPECT_EQ(f->EdEmployee.Text(), "0000000012");
  f->PressKey(ui::vk::Return);
  ASSERT_TRUE(f->EdPass.Focused());
  f->PressKey(ui::vk::Tab);
  EXPECT_FALSE(f->BtnIn.Visible());
  EXPECT_EQ(PassOf("0000000012"), before);
  f->EdEmployee.SetFocus();
  Enter(*f, "0000000012ABCDEFGHIJ");
  f->PressKey(ui::vk::Return);
  f->PressKey(ui::vk::Tab);
  EXPECT_TRUE(f->BtnIn.Visible());
  EXPECT_EQ(PassOf("0000000012"), before);
}

TEST_F(ClockForms, TheManagerSeesEveryPunchAndExportsThem) {
  kdb::TKDBTable& a = data.Open("Attend");
  app::Punch(a, "0000000012", "I", 46027, 8 / 24.0);
  app::Punch(a, "0000000012", "O", 46027, 16.5 / 24.0);
  app::Punch(a, "77", "I", 46027, 9 / 24.0);
  a.Close();
  auto f = ui::CreateForm<app::TTimeAttF>(*pos);
  f->ExportFolder = data.Folder();
  f->Show();
  Enter(*f, "99");
  Enter(*f, "jefe");
  ASSERT_TRUE(f->Manager());
  EXPECT_TRUE(f->BtnExport.Visible());
  EXPECT_EQ(f->wwDBGrid1.RowCount(), 3);
  f->BtnExport.UserClick();
  std::ifstream in(data.Folder() + "/PayR.txt");
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(),
            "0000000012,2026-01-05,08:00:00.000 AM,I,08:30,8,30\r\n"
            "0000000012,2026-01-05,04:30:00.000 PM,O,00:00,0,0\r\n"
            "77,2026-01-05,09:00:00.000 AM,I,00:00,0,0\r\n");
}

TEST_F(ClockForms, TheManagersReportTotalsEachEmployeesHoursOverTheDates) {
  kdb::TKDBTable& a = data.Open("Attend");
  app::Punch(a, "0000000012", "I", 46027, 8 / 24.0);
  app::Punch(a, "0000000012", "O", 46027, 12.25 / 24.0);  // 4 h 15
  app::Punch(a, "0000000012", "I", 46027, 13 / 24.0);
  app::Punch(a, "0000000012", "O", 46027, 16.5 / 24.0);   // 3 h 30
  app::Punch(a, "0000000012", "I", 46026, 9 / 24.0);
  app::Punch(a, "0000000012", "O", 46026, 19 / 24.0);     // a day before the range
  app::Punch(a, "77", "I", 46027, 9 / 24.0);
  app::Punch(a, "77", "O", 46027, 10.5 / 24.0);           // 1 h 30
  a.Close();
  auto f = ui::CreateForm<app::TTimeAttF>(*pos);
  f->ExportFolder = data.Folder();
  f->Show();
  EXPECT_FALSE(f->SBReporte.Visible());  // only the manager
  f->SBReporte.UserClick();
  EXPECT_TRUE(f->LastReport.empty());
  Enter(*f, "99");
  Enter(*f, "jefe");
  ASSERT_TRUE(f->Manager());
  EXPECT_TRUE(f->SBReporte.Visible());
  f->SBReporte.UserClick();  // both dates today
  ASSERT_FALSE(f->LastReport.empty());
  FILE* p = ::popen(("pdftotext -layout '" + f->LastReport + "' -").c_str(), "r");
  std::string text;
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) text += buf;
  if (p) ::pclose(p);
  for (const char* t : {"Control de Tiempo", "Badge", "7.75", "1.5", "8:00 AM", "4:30 PM", "Minutos"})
    EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;
  EXPECT_EQ(text.find("7:00 PM"), std::string::npos) << text;  // outside the dates
}

}  // namespace
