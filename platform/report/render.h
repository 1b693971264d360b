// Painting a laid-out document with Qt: to PDF and to page pictures.
#pragma once

#include <string>

#include <QImage>

#include "platform/report/report.h"

class QPainter;

namespace rpt {

// Paints one page; `dotsPerMm` is the device's resolution.
void PaintPage(QPainter& painter, const Page& page, double dotsPerMm);
// The PDF of the whole document (page size in mm, title and author set).
std::string RenderPdf(const Document& doc);
// Writes the PDF through a temporary file beside `path`, so a failed write
// leaves no half file. Throws ReportError naming the path.
void WritePdfFile(const Document& doc, const std::string& path);
// A picture of page `index` (0-based); zoom 1 is 96 dots per inch.
QImage RenderPageImage(const Document& doc, int index, double zoom);
// Adds or replaces the author and title of a PDF's information dictionary
// by an incremental update (the PDF stays as it was written, with a new
// cross-reference section after it).
std::string SetPdfInfo(const std::string& pdf, const std::string& title, const std::string& author);

}  // namespace rpt
