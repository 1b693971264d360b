// The pieces pressed per employee, driven through the forms' controls on a
// real data folder: entries made with the keypad, the report reachable at
// once, the chart placed by date, the entries' grid and its filter with the
// entry chart, the pie, the chart printed on the printer chosen, the lists
// in the preview (never a file left in the current folder), and a picture
// of the report.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>

#include "app/main_window.h"
#include "app/pieces_by_employee.h"
#include "app/shop_date.h"
#include "app/time_clock.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/db_controls2.h"
#include "platform/ui/filter_dialog.h"
#include "platform/ui/testing.h"
#include "tests/app/forms/form_pictures.h"
#include "tests/app/support/shop_data.h"

namespace {

namespace fs = std::filesystem;
using apptest::Rows;

// Day numbers of 2026-01-01 .. 2026-01-05 (the test's Monday).
constexpr double kJan1 = 46023, kJan3 = 46025, kJan4 = 46026, kJan5 = 46027;

class PiecesForms : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"inv", "invl", "pat", "hist", "histl", "system", "day", "PriceT", "PriceL", "ReportFile",
                             "pcProduc", "LotNum", "RouteDeliv", "Birthday", "trans", "EmailCli", "Oper",
                             "Department", "Loyalty", "countpc", "Attend", "PressPcs"})
      data.With(name, std::string(name) == "system" ? Rows{{{"Name", "Tintoreria"}, {"Inv_Text9", "."}}}
                      : std::string(name) == "Oper"   ? Rows{{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}}}
                                                      : Rows{});
    h.clock.Set(ui::MakeDateTime(2026, 1, 5, 8, 0));
    rpt::ClearRecordedJobs();
    pos = &ui::App().CreateForm<app::TPosF>();
    pos->Show();
  }
  void TearDown() override {
    ui::App().FreeForms();
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  // JO works the 3rd, 4th and 5th; AL only the 1st and the 4th.
  void Week() {
    kdb::TKDBTable& p = data.Open("PressPcs");
    app::SavePressEntry(p, "JO", 40, 1.5, kJan5, 8 / 24.0);  // 60 weighted
    app::SavePressEntry(p, "JO", 10, 1.0, kJan5, 9 / 24.0);
    app::SavePressEntry(p, "JO", 20, 0.5, kJan4, 9 / 24.0);  // 10 weighted
    app::SavePressEntry(p, "JO", 7, 1.0, kJan3, 9 / 24.0);
    app::SavePressEntry(p, "AL", 12, 2.0, kJan4, 10 / 24.0);  // 24 weighted
    app::SavePressEntry(p, "AL", 5, 1.0, kJan1, 10 / 24.0);
    app::SavePressEntry(p, "ZZ", 99, 1.0, 46000, 10 / 24.0);  // outside the week
    p.Close();
  }
  std::set<std::string> FilesHere() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(fs::current_path())) out.insert(e.path().filename().string());
    return out;
  }
  ui::ScopedHeadless h;
  apptest::ShopData data;
  app::TPosF* pos = nullptr;
};

// Entries saved while the form stays open each carry the time they were
// saved at; a time typed into the hour field is kept for the entries after
// it, and leaving that field untouched changes nothing.
TEST_F(PiecesForms, EntriesTypedOnTheKeypadCarryTheirOwnTimesAndTheReportIsThereAtOnce) {
  auto f = ui::CreateForm<app::TPiecesByEmplF>(*pos);
  f->Show();
  EXPECT_TRUE(f->SBReport.Showing()) << "the report needs no other date picked first";
  EXPECT_TRUE(f->DateTimePicker1.DroppedDown()) << "the date's calendar opens with the form";
  f->DateTimePicker1.DroppedDown = false;  // today's date kept
  // 08:00: JO, 40 pieces at 150%.
  f->Type("jo");
  ASSERT_TRUE(f->EdPieces.Focused());
  f->Keypad.KeyOf('4')->UserClick();
  f->Keypad.KeyOf('0')->UserClick();
  EXPECT_EQ(f->EdPieces.Text(), "40");
  ui::UserChooseText(f->RGGrade, "150%");
  f->BtnGuarda.UserClick();
  // 10:30: AL, 12; the hour field clicked and left as it shows.
  h.clock.Advance(std::chrono::minutes(150));
  f->Type("al");
  EXPECT_EQ(f->EdTime.Text(), "10:30");
  f->Keypad.KeyOf('1')->UserClick();
  f->Keypad.KeyOf('2')->UserClick();
  f->EdTime.UserClick();
  f->EdPieces.UserClick();
  f->BtnGuarda.UserClick();
  // 12:31: JO, 5, saved a minute after the field showed 12:30.
  h.clock.Advance(std::chrono::minutes(120));
  f->Type("jo");
  EXPECT_EQ(f->EdTime.Text(), "12:30");
  f->Keypad.KeyOf('5')->UserClick();
  h.clock.Advance(std::chrono::minutes(1));
  f->BtnGuarda.UserClick();
  // 13:00: a sheet of 07:15 typed in: that entry and the next take it.
  h.clock.Advance(std::chrono::minutes(29));
  f->Type("al");
  f->Keypad.KeyOf('3')->UserClick();
  f->EdTime.UserClick();
  f->Type("\b\b\b\b\b07:15");
  ASSERT_EQ(f->EdTime.Text(), "07:15");
  f->EdPieces.UserClick();
  f->BtnGuarda.UserClick();
  h.clock.Advance(std::chrono::minutes(10));
  f->Type("jo");
  EXPECT_EQ(f->EdTime.Text(), "07:15");
  f->Keypad.KeyOf('9')->UserClick();
  f->BtnGuarda.UserClick();

  kdb::TKDBTable& p = data.Open("PressPcs");
  std::vector<std::string> rows;
  for (p.First(); !p.Eof(); p.Next()) {
    const int minute = int(std::lround(p.FieldByName("Time").AsDateTime() * 1440)) % 1440;
    char hhmm[8];
    std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", minute / 60, minute % 60);
    rows.push_back(p.FieldByName("Employee").AsString() + " " + p.FieldByName("Pieces").AsString() + " " +
                   p.FieldByName("Dif").AsString() + " " + hhmm);
  }
  p.Close();
  EXPECT_EQ(rows, (std::vector<std::string>{"JO 40 1.5 08:00", "AL 12 1 10:30", "JO 5 1 12:31", "AL 3 1 07:15",
                                            "JO 9 1 07:15"}));
  h.driver.OnModal("TRepEmplPressF", [](ui::Form& r) { static_cast<app::TRepEmplPressF&>(r).BitBtn1.UserClick(); });
  f->SBReport.UserClick();
}

// An entry is saved only whole: without its employee or its pieces the
// operator hears what is missing; pieces are a whole number, never cut to
// their first digits; an hour that cannot be read is said and the entry
// keeps the one shown. Nothing refused reaches the table.
TEST_F(PiecesForms, AnEntryMissingOrOutOfShapeIsSaidNotSaved) {
  auto f = ui::CreateForm<app::TPiecesByEmplF>(*pos);
  f->Show();
  f->DateTimePicker1.DroppedDown = false;
  h.dialogs.AcknowledgeMessages();
  f->BtnGuarda.UserClick();
  EXPECT_EQ(h.dialogs.Texts().back(), "Escriba el empleado.");
  EXPECT_TRUE(f->EdEmployee.Focused());
  f->Type("jo");
  f->BtnGuarda.UserClick();
  EXPECT_EQ(h.dialogs.Texts().back(), "Piezas: falta; escriba un número entero, de 1 a 99999.");
  EXPECT_TRUE(f->EdPieces.Focused());
  f->Type("1234567890123");
  f->BtnGuarda.UserClick();
  EXPECT_EQ(h.dialogs.Texts().back(),
            "Piezas: \"1234567890123\" no cabe aquí: escriba un número entero, de 1 a 99999.");
  f->EdTime.UserClick();
  f->Type("\b\b\b\b\b25:99");
  f->EdPieces.UserClick();
  EXPECT_EQ(h.dialogs.Texts().back(), "\"25:99\" no es una hora (hh:mm): la entrada queda a las 08:00.");
  EXPECT_EQ(f->EdTime.Text(), "08:00");
  kdb::TKDBTable& p = data.Open("PressPcs");
  EXPECT_EQ(p.RecordCount(), 0) << "nothing refused is stored";
  p.Close();
}

// An entry made at 09:05:50 reads 09:05 everywhere, as a clock reads it:
// in the entry form's hour, in the entries' grid and on the list.
TEST_F(PiecesForms, AnEntrysTimeReadsTheSameMinuteInTheFormTheGridAndTheList) {
  h.clock.Set(ui::MakeDateTime(2026, 1, 5, 9, 5) + std::chrono::seconds(50));
  auto f = ui::CreateForm<app::TPiecesByEmplF>(*pos);
  f->Show();
  f->DateTimePicker1.DroppedDown = false;
  f->Type("jo");
  EXPECT_EQ(f->EdTime.Text(), "09:05");
  f->Keypad.KeyOf('7')->UserClick();
  f->BtnGuarda.UserClick();
  auto r = ui::CreateForm<app::TRepEmplPressF>(*pos);
  r->Show();
  ASSERT_EQ(r->GridEntries.RowCount(), 1);
  EXPECT_EQ(r->GridEntries.CellText(0, 1), "09:05");
  r->SBListEntries.UserClick();
  ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
  const std::string t = rpt::RecordedJobs()[0].AllText();
  EXPECT_NE(t.find("09:05"), std::string::npos) << t;
  EXPECT_EQ(t.find("09:06"), std::string::npos) << t;
}

TEST_F(PiecesForms, TheChartPlacesEachEmployeesPointsByDateAndNamesTheDates) {
  Week();
  kdb::TKDBTable& p = data.Open("PressPcs");
  for (const char* e : {"CC", "DD", "EE"}) app::SavePressEntry(p, e, 1, 1.0, kJan4, 0.4);
  p.Close();
  auto r = ui::CreateForm<app::TRepEmplPressF>(*pos);
  r->Show();
  EXPECT_TRUE(r->DBChart1.DateAxis());
  // The first four employees in employee order.
  EXPECT_EQ(r->EdEmpl1.Text(), "AL");
  EXPECT_EQ(r->EdEmpl2.Text(), "CC");
  EXPECT_EQ(r->EdEmpl3.Text(), "DD");
  EXPECT_EQ(r->EdEmpl4.Text(), "EE");
  // AL's two days stand at their dates, not at the first places of the axis.
  ASSERT_EQ(r->Series1.Points().size(), 2u);
  EXPECT_DOUBLE_EQ(r->Series1.Points()[0].X, kJan1);
  EXPECT_DOUBLE_EQ(r->Series1.Points()[0].Y, 5);
  EXPECT_EQ(r->Series1.Points()[0].Label, app::ShopDateText(kJan1));
  EXPECT_DOUBLE_EQ(r->Series1.Points()[1].X, kJan4);
  EXPECT_DOUBLE_EQ(r->Series1.Points()[1].Y, 12);
  ASSERT_EQ(r->Series2.Points().size(), 1u);
  EXPECT_DOUBLE_EQ(r->Series2.Points()[0].X, kJan4) << "CC's one day is the 4th, as AL's second";
  for (const ui::ChartSeries* s : {&r->Series1, &r->Series2})
    for (const ui::ChartPoint& pt : s->Points()) EXPECT_EQ(pt.Label.find("460"), std::string::npos) << pt.Label;
  // A period with no work leaves nothing of the first one.
  r->Desde.UserSetDateTime(ui::MakeDateTime(2025, 12, 1, 0, 0));
  r->Hasta.UserSetDateTime(ui::MakeDateTime(2025, 12, 2, 0, 0));
  EXPECT_EQ(r->EdEmpl1.Text(), "");
  EXPECT_TRUE(r->Series1.Points().empty());
  EXPECT_TRUE(r->SeriesPie.Points().empty());
}

TEST_F(PiecesForms, TheEntriesGridFiltersAndItsChartFollows) {
  Week();
  auto r = ui::CreateForm<app::TRepEmplPressF>(*pos);
  r->Show();
  EXPECT_EQ(r->GridEntries.RowCount(), 7) << "every entry, in date order";
  EXPECT_EQ(r->GridEntries.CellText(0, 2), "ZZ");
  EXPECT_EQ(r->GridEntries.CellText(0, 0), "09/12/2025") << "day first";
  // Each date's calendar drops down as the date is entered.
  for (ui::DateTimePicker* p : {&r->Desde, &r->Hasta}) {
    p->SetFocus();
    EXPECT_TRUE(p->DroppedDown()) << p->Name();
    p->DroppedDown = false;
  }
  ASSERT_EQ(r->SeriesEntries.Points().size(), 7u);
  EXPECT_DOUBLE_EQ(r->SeriesEntries.Points()[0].X, 46000);
  auto filterOn = [this](const std::string& field, const std::string& value) {
    h.driver.OnModal("TFilterDlg", [field, value](ui::Form& f) {
      auto& d = static_cast<ui::TFilterDlg&>(f);
      d.FieldBox.UserSelect(d.FieldBox.Items.IndexOf(field));
      const auto& ops = ui::FilterOperators();
      for (std::size_t i = 0; i < ops.size(); ++i)
        if (ops[i] == "=") d.OperatorBox.UserSelect(int(i));
      d.ValueBox.SetFocus();
      d.Type(value);
      d.OkButton.UserClick();
    });
  };
  // "Filtro" on the days' grid.
  EXPECT_EQ(r->GridDays.RowCount(), 5);
  filterOn("employee", "JO");
  r->SBFiltro.UserClick();
  EXPECT_EQ(r->GridDays.RowCount(), 3);
  // "Filtros" on the entries' grid.
  filterOn("Employee", "AL");
  r->SBFiltros.UserClick();
  EXPECT_EQ(r->GridEntries.RowCount(), 2);
  ASSERT_EQ(r->SeriesEntries.Points().size(), 2u) << "the entry chart shows the entries the grid shows";
  EXPECT_DOUBLE_EQ(r->SeriesEntries.Points()[0].X, kJan1);
  EXPECT_DOUBLE_EQ(r->SeriesEntries.Points()[1].X, kJan4);
  EXPECT_DOUBLE_EQ(r->SeriesEntries.Points()[1].Y, 12);
}

TEST_F(PiecesForms, ThePieSharesThePeriodsPiecesAndTheChartPrintsAlone) {
  Week();
  auto r = ui::CreateForm<app::TRepEmplPressF>(*pos);
  r->Show();
  EXPECT_FALSE(r->DBChart3.Visible()) << "the pie waits to be asked for";
  r->SBPie.UserClick();
  EXPECT_TRUE(r->DBChart3.Visible());
  EXPECT_FALSE(r->DBChart1.Visible());
  EXPECT_EQ(r->Tot, 94);
  ASSERT_EQ(r->SeriesPie.Points().size(), 2u);
  EXPECT_EQ(r->SeriesPie.Points()[0].Label, "AL");
  EXPECT_DOUBLE_EQ(r->SeriesPie.Points()[0].Y, 17);
  EXPECT_DOUBLE_EQ(r->SeriesPie.Points()[1].Y, 77);
  r->SBPie.UserClick();
  EXPECT_TRUE(r->DBChart1.Visible());

  // Cancelled: nothing printed.
  h.dialogs.Cancel();
  r->SBPrintChart.UserClick();
  EXPECT_TRUE(rpt::RecordedJobs().empty());
  std::vector<std::string> queues;
  rpt::SetPrinterSubmit([&](const std::string& queue, const std::string&, const std::string&, int copies) {
    queues.push_back(queue + " x" + std::to_string(copies));
  });
  h.dialogs.AnswerPrinter("Oficina", 2);
  r->SBPrintChart.UserClick();
  rpt::SetPrinterSubmit({});
  EXPECT_EQ(queues, std::vector<std::string>{"Oficina x2"});
  ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
  EXPECT_EQ(rpt::RecordedJobs()[0].TemplateName, "Window: RepEmplPressF");
  EXPECT_TRUE(r->GridDays.Visible() && r->SBPrintChart.Visible() && r->BitBtn1.Visible())
      << "the window is whole again after the print";
}

TEST_F(PiecesForms, TheListsGoToThePreviewAndLeaveNoFileInTheCurrentFolder) {
  Week();
  const auto before = FilesHere();
  auto r = ui::CreateForm<app::TRepEmplPressF>(*pos);
  r->Show();
  r->SBListEntries.UserClick();
  ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
  EXPECT_EQ(rpt::RecordedJobs()[0].Device, "Screen");
  std::string t = rpt::RecordedJobs()[0].AllText();
  for (const char* s : {"Reporte de piezas por empleado", "Pieces X Dif. rate", "08:00", "1.50", "60.0", "94", "116.0"})
    EXPECT_NE(t.find(s), std::string::npos) << s << "\n" << t;
  EXPECT_EQ(t.find("99"), std::string::npos) << t;
  r->SBListDays.UserClick();
  ASSERT_EQ(rpt::RecordedJobs().size(), 2u);
  t = rpt::RecordedJobs()[1].AllText();
  for (const char* s : {"Piezas por Empleado", "Pcs with Dif Rate", "JO", "AL", "77", "87.0", "29.0"})
    EXPECT_NE(t.find(s), std::string::npos) << s << "\n" << t;
  EXPECT_EQ(FilesHere(), before);
}

TEST_F(PiecesForms, PictureOfTheReport) {
  Week();
  apptest::QtPictures qt("kalvo-pieces-");
  auto r = ui::CreateForm<app::TRepEmplPressF>(*pos);
  r->Show();
  r->SBPie.UserClick();
  qt.Picture(*r, "pieces_report_pie.png", 900, 680);
  r->SBPie.UserClick();
  const std::string path = qt.Picture(*r, "pieces_report.png", 900, 680);
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // Kept under the build folder, where a person looks at it.
    const fs::path keep = exe.parent_path().parent_path() / "pictures";
    fs::create_directories(keep);
    fs::copy_file(path, keep / "pieces_report.png", fs::copy_options::overwrite_existing);
  }
}

}  // namespace
