#pragma once
// What the analysis windows share: running a statement under the SQL-wait
// cursor, the ten department columns of their statements, the department
// names, and their printed tables (a title, column headings on every page,
// one line a row, sums at the end and the print time at each page's foot).

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/dataset/kdb_query.h"
#include "platform/report/report.h"
#include "platform/ui/db_grid.h"
#include "reports/analysis_rules.h"
#include "reports/report_db.h"

namespace app {
class SystemSeams;
}

namespace reports {

// A statement on the database of `db`.
std::unique_ptr<kdb::TKDBQuery> NewQuery(const ReportDb& db, const std::string& sql = {});

// Closes `q`, lets `bind` set its parameters, opens it; the screen cursor is
// the SQL-wait one meanwhile and comes back whatever happens.
void ReopenWaiting(kdb::TKDBQuery& q, const std::function<void(kdb::TKDBQuery&)>& bind);

// The name of department `num`, or "" when there is no such row.
std::string DepartmentName(const ReportDb& db, int num);

// A printed table's column: its field ("=name": the named event gives the
// text; "_..": a blank to fill by hand, printed as written), heading, width (mm), number format,
// and whether the summary sums it.
struct TableColumn {
  TableColumn(std::string field, std::string heading, double width, std::string format = {}, bool summed = false,
              rpt::Align alignment = rpt::Align::Left)
      : Field(std::move(field)), Heading(std::move(heading)), Width(width), Format(std::move(format)),
        Summed(summed), Alignment(alignment) {}
  std::string Field, Heading;
  double Width = 20;
  std::string Format;
  bool Summed = false;
  rpt::Align Alignment = rpt::Align::Left;
};
struct TableLayout {
  std::string Name, Title;
  std::vector<std::string> Notes;  // lines under the title
  std::vector<TableColumn> Columns;
  bool Landscape = false;
  int ColumnCount = 1;             // newspaper columns, filled down
  double ColumnWidth = 0;          // mm; 0 = shared
  double LineHeight = 5;
  std::vector<rpt::Item> Summary;  // more items for the summary band
};
rpt::Template TableTemplate(const TableLayout& layout);
// A text item, for the summary and the notes of a layout.
rpt::Item TextItem(const std::string& name, double x, double y, double w, const std::string& caption,
                   double size = 8, bool bold = false);

// A group header on `groupField` showing `fields` in bold, side by side
// from `x` (mm), each `width` wide.
rpt::Band FieldGroup(const std::string& name, const std::string& groupField, const std::vector<std::string>& fields,
                     double x, double width);

// Shows the report in the preview (the window's "print").
void PreviewReport(rpt::Report& rep);

// "Exportar a Html": the grid's rows into rep.html of the working folder,
// HTML-escaped, then the desktop opens it. Without `system`, the machine's own.
void ExportGridAndOpen(ui::DBGrid& grid, const app::SystemSeams* system);

}  // namespace reports
