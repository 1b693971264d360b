// What the report family does with grids and windows: the grid's export to
// an HTML page or delimited text, and printing the picture of a window.
#pragma once

#include <string>

namespace ui {
class DBGrid;
class Form;
}  // namespace ui

namespace rpt {

// Text made safe inside HTML: & < > " ' become entities.
std::string HtmlEscape(const std::string& text);
// The grid's columns (titles) and every record of its dataset (each cell
// as the grid shows it) as an HTML table in `path` ("rep.html"). The
// dataset's record is kept. Throws ReportError naming the file.
void ExportGridHtml(ui::DBGrid& grid, const std::string& path);
// The same as delimited text: a cell holding the delimiter, a quote or a
// line break is quoted, its quotes doubled; a title line when asked.
void ExportGridCsv(ui::DBGrid& grid, const std::string& path, char delimiter = ',', bool titles = true);

// Prints the window's picture on a page of `pageWidthMm` x `pageHeightMm`,
// scaled to the printable width and kept in proportion, through the
// printer connection (an empty name: the default printer). Recorded as a
// job of template "Window: <form name>".
void PrintFormImage(ui::Form& form, const std::string& printer, int copies = 1, double pageWidthMm = 215.9,
                    double pageHeightMm = 279.4);

}  // namespace rpt
