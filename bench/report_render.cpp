// A tabular report over a history-sized table: how long the layout, the
// PDF and the first preview page take, and whether paging through the
// preview keeps memory flat. Phases of one run, each on a fresh report:
//   layout        the 10,000 detail rows (and group, page header and footer
//                 bands) laid out into pages
//   pdf           those pages painted into a PDF in memory (text, lines, a
//                 Code 39 bar code per group)
//   layout + pdf  the whole PDF, what a printed report costs
//   first page    layout, then the preview form made and its first page
//                 drawn (headless form; the picture is the page's PNG)
// Goals: layout + pdf under 3 s, first page under 0.3 s.
// Memory: the resident size after the first page and after paging through
// every page of the preview; only the page shown is drawn, so it should not
// grow with the pages seen.
//
// Usage: report_render [rows] [--runs N]
//   rows default 10000; runs default 5. Each figure is the median of the
//   runs, with the spread (slowest - fastest) / median.
//
// Set up:
//   table     hist-like: Num (integer, primary index), Date, Name (string
//             30), Total, Tax1 (currency), Conv (string 10), Route
//             (integer, 100 rows to a route); written once.
//   report    letter page, a title, a page header with a line, a group per
//             route with its sum, six fields per detail row, a summary,
//             a page footer; 45 rows to a page.
//   cache     the engine's default buffer sizes; the table opened shared.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_data_module.h"
#include "bench/bench_stats.h"
#include "platform/qt/qt_bridge.h"
#include "platform/report/preview.h"
#include "platform/report/render.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"

namespace fs = std::filesystem;

namespace {

using bench::Median;
using bench::Spread;
double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}
long RssKb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

const char* kTemplate = R"({"format": 1, "title": "Historia", "author": "Kalvo",
  "page": {"width": 215.9, "height": 279.4, "margins": [10, 10, 10, 10]},
  "bands": [
    {"kind": "title", "height": 12, "items": [{"kind": "text", "w": 150, "h": 10, "text": "Historia de facturas", "font": {"size": 16, "bold": true}}]},
    {"kind": "header", "height": 7, "items": [
      {"kind": "text", "x": 0, "w": 20, "h": 5, "text": "Num"}, {"kind": "text", "x": 22, "w": 25, "h": 5, "text": "Fecha"},
      {"kind": "text", "x": 50, "w": 60, "h": 5, "text": "Cliente"}, {"kind": "text", "x": 112, "w": 25, "h": 5, "text": "Total", "align": "right"},
      {"kind": "text", "x": 140, "w": 20, "h": 5, "text": "Tax", "align": "right"}, {"kind": "text", "x": 165, "w": 25, "h": 5, "text": "Conv"},
      {"kind": "line", "x": 0, "y": 6, "w": 195, "h": 0}]},
    {"kind": "groupHeader", "group": "Route", "height": 14, "items": [
      {"kind": "field", "field": "Route", "w": 30, "h": 5, "font": {"bold": true}},
      {"kind": "barcode", "field": "Route", "x": 40, "w": 40, "h": 12, "symbology": "code39", "showText": false}]},
    {"kind": "detail", "height": 5, "items": [
      {"kind": "field", "field": "Num", "x": 0, "w": 20, "h": 5}, {"kind": "field", "field": "Date", "format": "mm/dd/yyyy", "x": 22, "w": 25, "h": 5},
      {"kind": "field", "field": "Name", "x": 50, "w": 60, "h": 5},
      {"kind": "field", "field": "Total", "format": "#,##0.00", "x": 112, "w": 25, "h": 5, "align": "right"},
      {"kind": "field", "field": "Tax1", "format": "#,##0.00", "x": 140, "w": 20, "h": 5, "align": "right"},
      {"kind": "field", "field": "Conv", "x": 165, "w": 25, "h": 5}]},
    {"kind": "groupFooter", "group": "Route", "height": 6, "items": [
      {"kind": "sum", "field": "Total", "format": "#,##0.00", "x": 112, "w": 25, "h": 5, "align": "right"}]},
    {"kind": "summary", "height": 8, "items": [
      {"kind": "sum", "field": "Total", "format": "#,##0.00", "x": 112, "w": 25, "h": 5, "align": "right", "font": {"bold": true}}]},
    {"kind": "footer", "height": 6, "items": [{"kind": "text", "w": 195, "h": 5, "text": "Kalvo", "align": "center"}]}
  ]})";

}  // namespace

int main(int argc, char** argv) {
  int rows = 10000, runs = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else rows = std::max(1, std::atoi(argv[i]));
  }
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ui::qt::EnsureApplication();
  ui::ScopedHeadless headless;
  const fs::path dir = fs::temp_directory_path() / ("report_render_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  int rc = 0;
  {
    bench::DataModule m(dir);
    kdb::TKDBTable* t = m.NewTable("hist");
    t->FieldDefs().Add("Num", kdb::ftInteger, 0, true);
    t->FieldDefs().Add("Date", kdb::ftDate);
    t->FieldDefs().Add("Name", kdb::ftString, 30);
    t->FieldDefs().Add("Total", kdb::ftCurrency);
    t->FieldDefs().Add("Tax1", kdb::ftCurrency);
    t->FieldDefs().Add("Conv", kdb::ftString, 10);
    t->FieldDefs().Add("Route", kdb::ftInteger);
    t->IndexDefs().Add("", "Num", kdb::SetOf(kdb::ixPrimary));
    t->CreateTable();
    t->Open();
    for (int i = 1; i <= rows; ++i) {
      t->Append();
      t->FieldByName("Num").SetAsInteger(100000 + i);
      t->FieldByName("Date").SetAsDateTime(46000 + i % 365);
      t->FieldByName("Name").SetAsString("Cliente numero " + std::to_string(i % 997));
      t->FieldByName("Total").SetAsFloat(10 + (i % 500) * 0.25);
      t->FieldByName("Tax1").SetAsFloat((10 + (i % 500) * 0.25) * 0.07);
      t->FieldByName("Conv").SetAsString("B" + std::to_string(i % 9999));
      t->FieldByName("Route").SetAsInteger(1 + (i - 1) / 100);
      t->Post();
    }
    const rpt::Template tpl = rpt::ParseTemplate(kTemplate, "Historia");
    std::vector<double> layout, pdf, whole, first;
    std::size_t pages = 0, pdfBytes = 0;
    long rssFirst = 0, rssAll = 0;
    for (int r = 0; r < runs; ++r) {
      {
        rpt::Report rep(tpl);
        rep.SetDataSet(t);
        auto t0 = std::chrono::steady_clock::now();
        rpt::Document doc = rep.Build();
        layout.push_back(Ms(t0));
        auto t1 = std::chrono::steady_clock::now();
        const std::string bytes = rpt::RenderPdf(doc);
        pdf.push_back(Ms(t1));
        whole.push_back(Ms(t0));
        pages = doc.Pages.size();
        pdfBytes = bytes.size();
      }
      {
        rpt::Report rep(tpl);
        rep.SetDataSet(t);
        auto t0 = std::chrono::steady_clock::now();
        auto doc = std::make_shared<const rpt::Document>(rep.Build());
        auto form = ui::CreateForm<rpt::TReportPreviewF>(doc);
        first.push_back(Ms(t0));
        if (r == runs - 1) {
          rssFirst = RssKb();
          for (int p = 1; p < form->PageCount(); ++p) form->SBNext.Click();
          rssAll = RssKb();
        }
      }
    }
    const double goalWhole = 3000, goalFirst = 300;
    std::printf("report over %d rows: %zu pages, PDF %zu bytes, median of %d runs\n", rows, pages, pdfBytes, runs);
    std::printf("%-14s %10s %7s\n", "phase", "median", "spread");
    auto line = [](const char* name, const std::vector<double>& v) {
      std::printf("%-14s %7.2f ms %6.0f%%\n", name, Median(v), Spread(v));
    };
    line("layout", layout);
    line("pdf", pdf);
    line("layout + pdf", whole);
    line("first page", first);
    std::printf("memory: %ld KB resident after the first page, %ld KB after paging through all %zu\n", rssFirst, rssAll,
                pages);
    std::printf("goal layout + pdf under 3 s: %s; first page under 0.3 s: %s\n",
                Median(whole) < goalWhole ? "met" : "NOT met", Median(first) < goalFirst ? "met" : "NOT met");
    std::printf("set-up: table opened shared, default engine buffers, letter pages, headless preview form\n");
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return rc;
}
