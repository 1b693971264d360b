/*
 * Draws laid-out pages, measured in millimetres, onto a PDF or an image. Both targets go through
 * PaintPage and differ in the factor k, device units per millimetre, so what the preview shows
 * follows the same drawing code as the PDF. WritePdfFile stores RenderPdf's bytes by way of a
 * temporary file. When the document names an author, RenderPdf passes its result through
 * SetPdfInfo, which appends a new information object to the finished PDF.
 */
#include "platform/report/render.h"

#include <QBuffer>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "platform/qt/qt_bridge.h"
#include "platform/report/barcode.h"

namespace rpt {

namespace {

// Used for the writer's resolution and for the scale k alike; the two must agree or items land in
// the wrong place.
constexpr int kPdfDpi = 600;

int TextFlags(const Placed& p) {
  int f = Qt::AlignTop;
  f |= p.Alignment == Align::Center ? Qt::AlignHCenter : p.Alignment == Align::Right ? Qt::AlignRight : Qt::AlignLeft;
  if (p.WordWrap) f |= Qt::TextWordWrap;
  return f;
}

// Builds a PDF hex string in UTF-16 with the byte order mark FEFF in front: "A" becomes
// <FEFF0041>. Characters beyond 16 bits come out as two surrogate units. Hex also spares escaping
// brackets and backslashes.
QString Utf16Hex(const std::string& text) {
  const std::u16string u = QString::fromStdString(text).toStdU16String();
  QString hex = "<FEFF";
  for (char16_t c : u) hex += QString::asprintf("%04X", unsigned(c));
  return hex + ">";
}

}  // namespace

void PaintPage(QPainter& p, const Page& page, double k) {
  // The key is the address of the shared bytes, so items that share one picture also share its
  // decoding. A picture that fails to decode is stored as a null image and not tried again.
  std::map<const std::string*, QImage> pictures;  // decoded once per page
  for (const Placed& it : page.Items) {
    const QRectF r(it.X * k, it.Y * k, it.Width * k, it.Height * k);
    switch (it.Kind) {
      case ItemKind::Line: {
        // The pen is at least one device unit wide, so thin lines don't vanish at a small zoom.
        p.setPen(QPen(Qt::black, std::max(1.0, it.Pen * k), Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(r.left(), r.top()), QPointF(r.left() + r.width(), r.top() + r.height()));
        break;
      }
      case ItemKind::Shape: {
        p.setPen(QPen(Qt::black, std::max(1.0, it.Pen * k)));
        p.setBrush(it.Fill ? QBrush(Qt::black) : QBrush(Qt::NoBrush));
        if (it.Shape == ShapeKind::Ellipse) p.drawEllipse(r);
        else p.drawRect(r);
        p.setBrush(Qt::NoBrush);
        break;
      }
      case ItemKind::Image: {
        if (!it.Picture) break;
        auto found = pictures.find(it.Picture.get());
        if (found == pictures.end())
          found = pictures
                      .emplace(it.Picture.get(),
                               QImage::fromData(reinterpret_cast<const uchar*>(it.Picture->data()),
                                                int(it.Picture->size())))
                      .first;
        const QImage& img = found->second;
        if (img.isNull()) break;
        // The picture keeps its proportions and sits at the top left: 200 x 100 in a box of 50 x
        // 50 is drawn as 50 x 25.
        QSizeF s = QSizeF(img.size()).scaled(r.size(), Qt::KeepAspectRatio);
        p.drawImage(QRectF(r.topLeft(), s), img);
        break;
      }
      case ItemKind::Barcode: {
        if (it.Bars) PaintBarcode(p, r, *it.Bars, it.TextFont.Family);
        break;
      }
      default: {
        QFont f(QString::fromStdString(it.TextFont.Family));
        // Points are converted by the resolution of the paint device, not by k, so the device's
        // resolution has to match k.
        f.setPointSizeF(std::max(1.0, it.TextFont.Size));
        f.setBold(it.TextFont.Bold);
        f.setItalic(it.TextFont.Italic);
        p.setFont(f);
        p.setPen(Qt::black);
        p.save();
        // Text too long for its box is cut off at the edge, with one unit to spare at the right
        // and bottom. The save and restore around it keep the clip from reaching later items.
        p.setClipRect(r.adjusted(0, 0, 1, 1));
        p.drawText(r, TextFlags(it), QString::fromStdString(it.Text));
        p.restore();
        break;
      }
    }
  }
}

std::string RenderPdf(const Document& doc) {
  ui::qt::EnsureApplication();
  QByteArray bytes;
  {
    // The inner block ends the writer and the buffer before bytes is read, so the PDF is complete
    // by then.
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    QPdfWriter w(&buf);
    w.setResolution(kPdfDpi);
    w.setPageSize(QPageSize(QSizeF(doc.Width, doc.Height), QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
    w.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    w.setTitle(QString::fromStdString(doc.Title));
    w.setCreator("Kalvo");
    QPainter p(&w);
    const double k = kPdfDpi / 25.4;
    for (std::size_t i = 0; i < doc.Pages.size(); ++i) {
      // The writer starts with a page of its own, so a new one is asked for from the second page
      // on.
      if (i) w.newPage();
      PaintPage(p, doc.Pages[i], k);
    }
    p.end();
  }
  std::string pdf = bytes.toStdString();
  return doc.Author.empty() ? pdf : SetPdfInfo(pdf, doc.Title, doc.Author);
}

void WritePdfFile(const Document& doc, const std::string& path) {
  const std::string pdf = RenderPdf(doc);
  const std::string tmp = path + ".part";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(pdf.data(), std::streamsize(pdf.size()));
    out.close();
    if (!out) {
      std::remove(tmp.c_str());
      throw ReportError("The PDF file \"" + path + "\" cannot be written");
    }
  }
  // The rename comes after a checked close, so an existing file is replaced just by a complete
  // one.
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::remove(tmp.c_str());
    throw ReportError("The PDF file \"" + path + "\" cannot be written: " + ec.message());
  }
}

QImage RenderPageImage(const Document& doc, int index, double zoom) {
  ui::qt::EnsureApplication();
  // A null image answers an index outside the document.
  if (index < 0 || index >= int(doc.Pages.size())) return {};
  const double dpi = 96.0 * zoom;
  const double k = dpi / 25.4;
  // Adding 0.5 rounds to the nearest pixel: 215.9 mm at zoom 1 gives 816.
  QImage img(int(doc.Width * k + 0.5), int(doc.Height * k + 0.5), QImage::Format_RGB32);
  // Tells Qt the image's resolution, so that font sizes in points grow with the zoom as the boxes
  // do.
  img.setDotsPerMeterX(int(dpi / 0.0254));
  img.setDotsPerMeterY(int(dpi / 0.0254));
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  PaintPage(p, doc.Pages[size_t(index)], k);
  p.end();
  return img;
}

// Makes an incremental update as the PDF format allows: the existing bytes stay, and a new object,
// cross-reference section and trailer follow. If the trailer can't be read as expected, the PDF
// comes back unchanged.
std::string SetPdfInfo(const std::string& pdf, const std::string& title, const std::string& author) {
  // The last trailer tells the object count, the catalogue and where the
  // last cross-reference section is.
  const std::size_t t = pdf.rfind("trailer");
  const std::size_t sx = pdf.rfind("startxref");
  if (t == std::string::npos || sx == std::string::npos || sx < t) return pdf;
  const std::string trailer = pdf.substr(t, sx - t);
  std::smatch size, root;
  if (!std::regex_search(trailer, size, std::regex(R"(/Size\s+(\d+))")) ||
      !std::regex_search(trailer, root, std::regex(R"(/Root\s+(\d+\s+\d+\s+R))")))
    return pdf;
  // Skips the nine letters of "startxref"; strtol passes over the line break and reads the offset
  // of the old section.
  const long prev = std::strtol(pdf.c_str() + sx + 9, nullptr, 10);
  // /Size is one more than the highest object number, so n is the first free number. With /Size 12
  // the new object is 12 and the new /Size 13.
  const long n = std::stol(size[1]);
  std::string out = pdf;
  if (out.back() != '\n') out += '\n';
  // Cross-references are byte offsets from the start of the file, so this is taken after the line
  // break is added and before the object is.
  const std::size_t objAt = out.size();
  out += std::to_string(n) + " 0 obj\n<<\n/Title " + Utf16Hex(title).toStdString() + "\n/Author " +
         Utf16Hex(author).toStdString() + "\n/Creator (Kalvo)\n/Producer (Kalvo)\n>>\nendobj\n";
  const std::size_t xrefAt = out.size();
  char entry[32];
  // An entry must be exactly 20 bytes: ten digits, a blank, five digits, a blank, "n", and a
  // two-byte line end, here a blank and a newline.
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", objAt);
  out += "xref\n" + std::to_string(n) + " 1\n" + entry;
  // /Prev leads readers to the old section for the objects not listed here, and /Root has to be
  // repeated because the last trailer is read first.
  out += "trailer\n<<\n/Size " + std::to_string(n + 1) + "\n/Root " + root[1].str() + "\n/Info " +
         std::to_string(n) + " 0 R\n/Prev " + std::to_string(prev) + "\n>>\nstartxref\n" + std::to_string(xrefAt) +
         "\n%%EOF\n";
  return out;
}

}  // namespace rpt
