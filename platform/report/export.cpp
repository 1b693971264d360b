/*
 * Takes what a grid or a window shows out of the program, as a file or on paper. Both grid exports
 * collect titles and cell texts through ReadGrid, build the whole output in memory and hand it to
 * WriteWhole, so the target is not touched until the text is complete. PrintFormImage goes another
 * way: it saves the window as a PNG, wraps the bytes in a one-page Document and passes that to
 * PrintDocument.
 */
#include "platform/report/export.h"

#include <QImage>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <unistd.h>

#include "engine/dataset/kdb_dataset_layer.h"
#include "platform/qt/qt_bridge.h"
#include "platform/report/render.h"
#include "platform/report/report.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace rpt {

// Works byte by byte; UTF-8 sequences pass unchanged, since their bytes never equal the ASCII
// characters tested here.
std::string HtmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

// Titles and the text of every cell, record by record, as the grid shows them.
void ReadGrid(ui::DBGrid& grid, std::vector<std::string>& titles, std::vector<std::vector<std::string>>& rows) {
  kdb::TDataSet* ds = grid.DataSet();
  for (int c = 0; c < grid.ColumnCount(); ++c) titles.push_back(grid.TitleText(c));
  // The titles are already read, so a grid without an open dataset exports its headings and no
  // records.
  if (ds == nullptr || !ds->Active()) return;
  ui::DrawingRead quiet;
  // The loop moves the dataset's own cursor. The bookmark is taken before that, and the controls
  // stay disabled until the cursor is back, so they don't follow the walk.
  const kdb::TBookmark keep = ds->GetBookmark();
  ds->DisableControls();
  for (ds->First(); !ds->Eof(); ds->Next()) {
    std::vector<std::string> row;
    // Each cell as the grid shows it: a day day-first, a chosen word of a
    // map list, a password column masked.
    for (int c = 0; c < grid.ColumnCount(); ++c) row.push_back(grid.ShownText(c));
    rows.push_back(std::move(row));
  }
  if (ds->BookmarkValid(keep)) ds->GotoBookmark(keep);
  ds->EnableControls();
}

// Writes beside the target and renames at the end, so a failed write leaves an existing file as it
// was. The partial file is removed before the throw.
void WriteWhole(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".part";
  std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffer, so a full disk shows in the stream state tested below; testing
  // earlier could miss it.
  out.close();
  std::error_code ec;
  if (out) std::filesystem::rename(tmp, path, ec);
  if (!out || ec) {
    std::remove(tmp.c_str());
    throw ReportError("The file \"" + path + "\" cannot be written");
  }
}

std::string CsvCell(const std::string& v, char delimiter) {
  // Cells without a special character go out bare. With a comma as delimiter, a,b becomes "a,b" in
  // quotes, and a"b becomes "a""b".
  if (v.find_first_of(std::string{delimiter, '"', '\n', '\r'}) == std::string::npos) return v;
  std::string q = "\"";
  for (char c : v) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

}  // namespace

void ExportGridHtml(ui::DBGrid& grid, const std::string& path) {
  std::vector<std::string> titles;
  std::vector<std::vector<std::string>> rows;
  ReadGrid(grid, titles, rows);
  std::ostringstream h;
  h << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" << HtmlEscape(grid.Name())
    << "</title></head>\n<body>\n<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\n<tr>";
  for (const std::string& t : titles) h << "<th>" << HtmlEscape(t) << "</th>";
  h << "</tr>\n";
  for (const auto& row : rows) {
    h << "<tr>";
    for (const std::string& v : row) h << "<td>" << HtmlEscape(v) << "</td>";
    h << "</tr>\n";
  }
  h << "</table>\n</body></html>\n";
  WriteWhole(path, h.str());
}

void ExportGridCsv(ui::DBGrid& grid, const std::string& path, char delimiter, bool titles) {
  std::vector<std::string> heads;
  std::vector<std::vector<std::string>> rows;
  ReadGrid(grid, heads, rows);
  std::string out;
  auto line = [&](const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) out += (i ? std::string(1, delimiter) : "") + CsvCell(cells[i], delimiter);
    out += "\r\n";
  };
  if (titles) line(heads);
  for (const auto& r : rows) line(r);
  WriteWhole(path, out);
}

void PrintFormImage(ui::Form& form, const std::string& printer, int copies, double pageWidthMm, double pageHeightMm) {
  // The picture goes through a folder of our own (never a guessable name
  // in the shared temporary folder).
  std::string folder = (std::filesystem::temp_directory_path() / "kalvo-window-XXXXXX").string();
  // mkdtemp replaces the XXXXXX inside the string, so folder holds the real name afterwards.
  if (::mkdtemp(folder.data()) == nullptr) throw ReportError("No temporary folder for the window's picture");
  const std::string png = folder + "/window.png";
  std::ostringstream bytes;
  try {
    ui::qt::SaveFormImage(form, png);
    std::ifstream in(png, std::ios::binary);
    // The picture is read into memory so that the folder can be removed before printing, whether
    // or not saving worked.
    bytes << in.rdbuf();
  } catch (...) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    throw;
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  const QImage img = QImage::fromData(QByteArray::fromStdString(bytes.str()));
  if (img.isNull()) throw ReportError("No picture of the window \"" + form.Name() + "\"");
  const double margin = 6.35;
  Placed p;
  p.Kind = ItemKind::Image;
  p.X = margin;
  p.Y = margin;
  p.Width = pageWidthMm - 2 * margin;
  // On a 215.9 x 279.4 page the width is 203.2, so an 800 x 600 picture gets a height of 152.4. A
  // tall window is capped at 266.7; PaintPage then fits the picture inside the box in proportion.
  p.Height = std::min(pageHeightMm - 2 * margin, p.Width * img.height() / std::max(1, img.width()));
  p.Picture = std::make_shared<const std::string>(bytes.str());
  Document doc;
  doc.TemplateName = "Window: " + form.Name();
  doc.Title = form.Name();
  doc.Width = pageWidthMm;
  doc.Height = pageHeightMm;
  doc.Pages.push_back({{p}});
  PrintDocument(doc, printer, copies);
}

}  // namespace rpt
