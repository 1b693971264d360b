// A data grid over a large table: how long it takes to open over the table
// and to reach its last record, as the ticket and report forms do. Phases
// of one run, each run on a fresh table component over the same file:
//   open        the table opens and a grid showing 25 rows (titles and a
//               footer besides) is bound to it: the first window is read,
//               the footer and drawing events run (the drawing event reads
//               a field of each cell's record, as the forms' do)
//   end         Ctrl+End in the grid: the dataset goes to its last record
//               and the grid reads the last window
//   pages up    20 Page Up keys from there, a window read for each
//   qt open+end the same open and end with the form shown through the Qt
//               bridge on the offscreen platform, then a picture of the
//               window drawn (the table view, the scroll bar over the whole
//               table, the footer)
// The goal is open + end under 100 ms at 100,000 records, for both the
// headless grid and the Qt one. The grid keeps only the rows it shows, so
// the figures should hardly grow with the table.
//
// Usage: grid_scroll [records] [--runs N] [--no-qt]
//   records default 100000; runs default 5. Each figure is the median of
//   the runs, with the spread (slowest - fastest) / median.
//
// Set up:
//   table     Num (integer, primary index), Numi (integer), Desc (string
//             30), Amount (integer); written once through the cursor.
//   sharing   the grid's table is opened shared, as the program opens it
//             (record and table locks taken for real).
//   cache     the engine's default buffer sizes.
//   durability the session forces no buffer flush (nothing is written in
//             the timed phases anyway).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>
#include <unistd.h>

#include <QCoreApplication>
#include <QPixmap>
#include <QWidget>

#include "bench/bench_data_module.h"
#include "bench/bench_stats.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/dataset/kdb_engine_component.h"
#include "engine/dataset/kdb_session_component.h"
#include "engine/dataset/kdb_table.h"
#include "engine/dataset/kdb_text.h"
#include "engine/lib/kdb_numbers.h"
#include "platform/qt/qt_bridge.h"
#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/testing.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRowsShown = 25;
constexpr int kPages = 20;

using bench::Median;
using bench::Spread;

class Stopwatch {
 public:
  double Ms() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

struct DataModule : bench::DataModule {
  using bench::DataModule::DataModule;
  std::unique_ptr<kdb::TKDBTable> Table() {
    auto t = std::make_unique<kdb::TKDBTable>(module.get());
    t->SetDatabaseName("vovovovav");
    t->SetTableName("lines");
    return t;
  }
};

void Build(DataModule& m, std::int64_t records) {
  {
    auto t = m.Table();
    t->FieldDefs().Add("Num", kdb::ftInteger, 0, true);
    t->FieldDefs().Add("Numi", kdb::ftInteger);
    t->FieldDefs().Add("Desc", kdb::ftString, 30);
    t->FieldDefs().Add("Amount", kdb::ftInteger);
    t->IndexDefs().Add("", "Num", kdb::SetOf(kdb::ixPrimary));
    t->CreateTable();
  }
  kdb::TKDBCursor c(*m.db->Handle());
  c.SetTableName("lines");
  c.SetExclusive(true);
  c.OpenCursor();
  std::vector<std::uint8_t> rec(c.RecordSize());
  std::uint8_t bytes[4];
  for (std::int64_t i = 1; i <= records; ++i) {
    c.InitRecord(rec.data());
    kdb::PutLEInt32(bytes, std::int32_t(i));
    c.PutField(1, rec.data(), bytes);
    kdb::PutLEInt32(bytes, std::int32_t(i % 7 + 1));
    c.PutField(2, rec.data(), bytes);
    const std::string desc = kdb::ToEngineText("Camisa línea " + std::to_string(i));
    c.PutField(3, rec.data(), reinterpret_cast<const std::uint8_t*>(desc.c_str()));
    kdb::PutLEInt32(bytes, std::int32_t(i % 1000));
    c.PutField(4, rec.data(), bytes);
    c.AppendRecord(rec.data());
  }
  c.CloseCursor();
}

class TLinesF : public ui::Form {
 public:
  TLinesF() : ui::Form("TLinesF", "LinesF") {
    SetBounds(0, 0, 600, 18 * (kRowsShown + 2) + 20);
    Grid.SetBounds(4, 4, 580, 18 * (kRowsShown + 2));
    Grid.Options = ui::dgEditing | ui::dgTitles | ui::dgTabs | ui::dgShowFooter | ui::dgConfirmDelete;
    Grid.AddColumn("Num", "Num", 70);
    Grid.AddColumn("Numi", "Cnt", 40);
    Grid.AddColumn("Desc", "Desc", 250);
    Grid.AddColumn("Amount", "Precio", 80).DisplayFormat = "#,##0.00";
    Grid.OnUpdateFooter = [this](ui::Component*) { Grid.ColumnByName("Desc")->FooterValue = "footer"; };
    Grid.OnCalcCellColors = [](ui::Component*, kdb::TField* f, bool, ui::CellColors& c) {
      if (f && f->DataSet()->FieldByName("Numi").AsInteger() > 5) c.Background = ui::clMoneyGreen;
    };
  }
  kdb::TDataSource DS{nullptr};
  ui::DBGrid Grid{this, "wwDBGrid1"};
};

struct Figures {
  std::vector<double> open, end, both, pages, qt;
};

// One run headless: open, end, pages. Answers the Num of the last record reached.
int RunHeadless(DataModule& m, Figures& f) {
  ui::ScopedHeadless h;
  auto t = m.Table();
  TLinesF form;
  form.Show();
  Stopwatch open;
  t->Open();
  form.DS.SetDataSet(t.get());
  form.Grid.SetDataSource(&form.DS);
  const double opened = open.Ms();
  form.Grid.SetFocus();
  Stopwatch end;
  form.PressKey(ui::vk::End, ui::ssCtrl);
  const double ended = end.Ms();
  const int last = t->FieldByName("Num").AsInteger();
  Stopwatch pages;
  for (int i = 0; i < kPages; ++i) form.PressKey(ui::vk::Prior);
  f.pages.push_back(pages.Ms());
  f.open.push_back(opened);
  f.end.push_back(ended);
  f.both.push_back(opened + ended);
  if (form.Grid.RowCount() != std::min<int>(kRowsShown, t->RecordCount()))
    throw std::runtime_error("the grid does not show a full window");
  return last;
}

int RunQt(DataModule& m, Figures& f) {
  ui::ScopedHeadless h;
  auto headless = ui::App().SetDriver(ui::qt::MakeDriver());
  int last = 0;
  {
    auto t = m.Table();
    TLinesF form;
    Stopwatch sw;
    t->Open();
    form.DS.SetDataSet(t.get());
    form.Grid.SetDataSource(&form.DS);
    form.Show();
    form.Grid.SetFocus();
    form.PressKey(ui::vk::End, ui::ssCtrl);
    QCoreApplication::processEvents();
    const QPixmap picture = ui::qt::WindowOf(form)->grab();
    f.qt.push_back(sw.Ms());
    if (picture.isNull()) throw std::runtime_error("no picture of the grid");
    last = t->FieldByName("Num").AsInteger();
  }
  QCoreApplication::processEvents();
  ui::App().SetDriver(std::move(headless));
  return last;
}

void Line(const char* what, const std::vector<double>& v) {
  std::printf("%-28s %10.2f ms %5.0f%%\n", what, Median(v), Spread(v));
}

}  // namespace

int main(int argc, char** argv) {
  std::int64_t records = 100000;
  int runs = 5;
  bool qt = true;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--no-qt")) qt = false;
    else records = std::max<std::int64_t>(1, std::atoll(argv[i]));
  }
  if (qt) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const fs::path dir = fs::temp_directory_path() / ("grid_scroll_" + std::to_string(getpid()));
  fs::create_directories(dir);
  int rc = 0;
  try {
    DataModule m(dir);
    Build(m, records);
    if (qt) ui::qt::EnsureApplication();
    Figures f;
    for (int r = 0; r < runs; ++r) {
      if (RunHeadless(m, f) != records) throw std::runtime_error("Ctrl+End did not reach the last record");
      if (qt && RunQt(m, f) != records) throw std::runtime_error("Ctrl+End did not reach the last record (Qt)");
    }
    std::printf("grid over %lld records, %d rows shown, median of %d runs\n", static_cast<long long>(records),
                kRowsShown, runs);
    std::printf("%-28s %13s %6s\n", "phase", "median", "spread");
    Line("open", f.open);
    Line("end (Ctrl+End)", f.end);
    Line("open + end", f.both);
    Line("20 pages up", f.pages);
    if (qt) Line("qt open + end + picture", f.qt);
    const bool met = Median(f.both) < 100 && (!qt || Median(f.qt) < 100);
    std::printf("goal open + end under 100 ms: %s\n", met ? "met" : "NOT met");
    std::printf("set-up: table opened shared, default engine buffers, no forced flush; the drawing event "
                "reads a field per cell; Qt on the offscreen platform%s\n",
                qt ? "" : " (skipped)");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "grid_scroll: %s\n", e.what());
    rc = 1;
  }
  fs::remove_all(dir);
  return rc;
}
