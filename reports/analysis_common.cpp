/*
 * Prepares queries for the analysis windows, turns a column list into a printable template, and
 * sends a grid to an HTML file. TableTemplate walks the columns once, filling the header, detail
 * and summary bands at the same horizontal positions. TextItem makes the basic item, and changing
 * its Kind afterwards turns it into a field, sum or computed item. Computed items carry only an
 * event name: PreviewReport supplies the print-time handler, while events named by "=" columns
 * need handlers from elsewhere.
 */
#include "reports/analysis_common.h"

#include "platform/report/sysvar.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "app/operator_words.h"
#include "app/system_seams.h"
#include "engine/dataset/kdb_table.h"
#include "platform/report/export.h"
#include "platform/ui/application.h"

namespace reports {

// The query is returned unopened and owned by the caller. With an empty `sql` no statement is set,
// so one must be given before opening.
std::unique_ptr<kdb::TKDBQuery> NewQuery(const ReportDb& db, const std::string& sql) {
  auto q = std::make_unique<kdb::TKDBQuery>();
  q->SetSessionName(db.Session);
  q->SetDatabaseName(db.Database);
  if (!sql.empty()) q->SetSQLText(sql);
  return q;
}

void ReopenWaiting(kdb::TKDBQuery& q, const std::function<void(kdb::TKDBQuery&)>& bind) {
  // The cursor found on entry is restored, not a default one, so a call made during another wait
  // leaves that wait's cursor showing.
  const ui::Cursor was = ui::App().ScreenCursor();
  ui::App().SetScreenCursor(ui::Cursor::SQLWait);
  try {
    q.Close();
    if (bind) bind(q);
    q.Open();
  } catch (...) {
    ui::App().SetScreenCursor(was);
    throw;
  }
  ui::App().SetScreenCursor(was);
}

namespace {

std::unique_ptr<kdb::TKDBTable> DepartmentTable(const ReportDb& db) {
  auto t = std::make_unique<kdb::TKDBTable>(nullptr);
  t->SetSessionName(db.Session);
  t->SetDatabaseName(db.Database);
  t->SetTableName("Department");
  t->Open();
  return t;
}

}  // namespace

// A failed lookup is logged and also gives "", so callers cannot tell it from a missing row.
std::string DepartmentName(const ReportDb& db, int num) {
  try {
    auto t = DepartmentTable(db);
    if (t->Locate("Num", kdb::TKDBVariant::Integer(num), 0)) return t->FieldByName("Name").AsString();
  } catch (const std::exception& e) {
    // The report goes on without the name; the log says why.
    app::LogProgramError("department name", e.what());
  }
  return {};
}

rpt::Item TextItem(const std::string& name, double x, double y, double w, const std::string& caption, double size,
                   bool bold) {
  rpt::Item i;
  i.Kind = rpt::ItemKind::Text;
  i.Name = name;
  i.X = x, i.Y = y, i.Width = w, i.Height = size > 9 ? 7 : 5;
  i.Caption = caption;
  i.TextFont.Size = size;
  i.TextFont.Bold = bold;
  return i;
}

rpt::Template TableTemplate(const TableLayout& layout) {
  rpt::Template t;
  t.Name = layout.Name;
  t.Title = layout.Title;
  if (layout.Landscape) std::swap(t.PageWidth, t.PageHeight);
  t.Cols.Count = layout.ColumnCount;
  t.Cols.Width = layout.ColumnWidth;
  auto band = [](rpt::BandKind kind, const std::string& name, double height) {
    rpt::Band b;
    b.Kind = kind;
    b.Name = name;
    b.Height = height;
    return b;
  };
  // Each note adds 5: with two notes the band is 19 high, and the notes start at 8 and 13.
  rpt::Band title = band(rpt::BandKind::Title, "Title", 9 + 5 * double(layout.Notes.size()));
  title.Items.push_back(TextItem("LabTitle", 0, 0, 190, layout.Title, 12, true));
  for (std::size_t i = 0; i < layout.Notes.size(); ++i)
    title.Items.push_back(TextItem("LabNote" + std::to_string(i + 1), 0, 8 + 5 * double(i), 190, layout.Notes[i], 9));
  rpt::Band header = band(rpt::BandKind::Header, "Header", 6);
  rpt::Band detail = band(rpt::BandKind::Detail, "Detail", layout.LineHeight);
  rpt::Band summary = band(rpt::BandKind::Summary, "Summary", 12);
  summary.Items.push_back(TextItem("LabPrinted", 0, 6, 60, "", 7));
  summary.Items.back().Kind = rpt::ItemKind::Calc;
  summary.Items.back().Event = "ppPrintedAt";
  // Left edge of the current column, moved on by its width plus a gap of 1: after columns of 20
  // and 30, the third starts at 52.
  double x = 0;
  for (const TableColumn& c : layout.Columns) {
    rpt::Item h = TextItem("Head" + c.Field, x, 0, c.Width, c.Heading, 8, true);
    h.Alignment = c.Alignment;
    header.Items.push_back(h);
    // The first character of Field picks the detail item: "=Foo" becomes a computed item with
    // event "Foo". An empty Field prints a heading with nothing beneath it.
    if (!c.Field.empty() && c.Field[0] == '=') {
      rpt::Item f = TextItem("Calc" + c.Field.substr(1), x, 0, c.Width, "", 8);
      f.Kind = rpt::ItemKind::Calc;
      f.Event = c.Field.substr(1);
      f.Alignment = c.Alignment;
      detail.Items.push_back(f);
    } else if (!c.Field.empty() && c.Field[0] != '_') {
      rpt::Item f = TextItem("DB" + c.Field, x, 0, c.Width, "", 8);
      f.Kind = rpt::ItemKind::Field;
      f.Field = c.Field;
      f.Format = c.Format;
      f.Alignment = c.Alignment;
      detail.Items.push_back(f);
    } else if (!c.Field.empty()) {
      // A hand-filled blank: "_" columns print their heading's underline.
      detail.Items.push_back(TextItem("Blank" + c.Field, x, 0, c.Width, c.Field.substr(1), 8));
    }
    if (c.Summed) {
      rpt::Item s = TextItem("Sum" + c.Field, x, 0, c.Width, "", 8, true);
      s.Kind = rpt::ItemKind::Sum;
      s.Field = c.Field;
      s.Format = c.Format;
      s.Alignment = c.Alignment;
      summary.Items.push_back(s);
    }
    x += c.Width + 1;
  }
  for (const rpt::Item& i : layout.Summary) summary.Items.push_back(i);
  // The band's starting height is replaced by the lowest item's bottom edge plus 1. The print time
  // alone ends at 11 and gives 12; a caller's item at 14 with height 5 gives 20.
  double bottom = 0;
  for (const rpt::Item& i : summary.Items) bottom = std::max(bottom, i.Y + i.Height);
  summary.Height = bottom + 1;
  rpt::Band footer = band(rpt::BandKind::Footer, "Footer", 6);
  footer.Items.push_back(TextItem("LabFooter", 0, 0, 80, "", 7));
  footer.Items.back().Kind = rpt::ItemKind::Calc;
  footer.Items.back().Event = "ppPrintedAt";
  // Starting at 110 with width 80, the right-aligned page number ends at 190, level with the
  // title's right edge.
  rpt::Item page = TextItem("LabPage", 110, 0, 80, "", 7);
  page.Kind = rpt::kSysVarItem;
  page.Field = "PageNoDesc";
  page.Format = "Page %d of %d";
  page.Alignment = rpt::Align::Right;
  footer.Items.push_back(page);
  // The bands are copied here, so items must be added to the local bands before this line.
  t.Bands = {title, header, detail, summary, footer};
  return t;
}

rpt::Band FieldGroup(const std::string& name, const std::string& groupField, const std::vector<std::string>& fields,
                     double x, double width) {
  rpt::Band b;
  b.Kind = rpt::BandKind::GroupHeader;
  b.Name = name;
  b.GroupField = groupField;
  b.Height = 6;
  for (const std::string& f : fields) {
    // The group's name is part of the item name, so two groups showing the same field keep
    // distinct items.
    rpt::Item i = TextItem("DB" + name + f, x, 0, width, "", 8, true);
    i.Kind = rpt::ItemKind::Field;
    i.Field = f;
    b.Items.push_back(i);
    x += width + 1;
  }
  return b;
}

void PreviewReport(rpt::Report& rep) {
  // The handler must be registered before Print, since the template's print-time items find it by
  // this name.
  rep.On("ppPrintedAt", [](rpt::EventContext& e) { e.Value = PrintedAt(); });
  rep.DeviceType = rpt::Device::Screen;
  rep.Print();
}

void ExportGridAndOpen(ui::DBGrid& grid, const app::SystemSeams* system) {
  // Declared outside the `if` so that the fallback object lives until Open has been called.
  std::unique_ptr<app::RealSystem> own;
  if (system == nullptr) {
    own = std::make_unique<app::RealSystem>();
    system = own.get();
  }
  const std::string path = system->CurrentFolder() + "/rep.html";
  rpt::ExportGridHtml(grid, path);
  system->Open(path);
}

}  // namespace reports
