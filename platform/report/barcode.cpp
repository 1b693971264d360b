/*
 * Turns data into bars with libzint and paints them with Qt. EncodeBarcode strips the data through
 * BarcodeData, encodes it and copies the drawing into a BarcodeShape that owns its values.
 * PaintBarcode needs just that shape, so one encoding can be drawn repeatedly and at different
 * sizes.
 */
#include "platform/report/barcode.h"

#include <zint.h>

#include <QFont>
#include <QPainter>
#include <QRectF>
#include <memory>

namespace rpt {

std::string BarcodeData(Symbology code, const std::string& data) {
  if (code != Symbology::Code39) return data;
  std::string d = data;
  // One star at most goes from either end: "*AB*" gives "AB". A lone "*" is empty after this line,
  // hence the second test for empty.
  if (!d.empty() && d.front() == '*') d.erase(0, 1);
  if (!d.empty() && d.back() == '*') d.pop_back();
  return d;
}

BarcodeShape EncodeBarcode(Symbology code, const std::string& data, bool showText) {
  const std::string d = BarcodeData(code, data);
  const char* kind = code == Symbology::Code39 ? "Code 39" : "Code 128";
  if (d.empty()) throw ReportError(std::string(kind) + " bar code with no data");
  // The deleter frees the symbol on the throwing paths too, after errtxt has been copied into the
  // message.
  std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> sym(ZBarcode_Create(), ZBarcode_Delete);
  if (!sym) throw ReportError("no memory for a bar code");
  sym->symbology = code == Symbology::Code39 ? BARCODE_CODE39 : BARCODE_CODE128;
  sym->show_hrt = showText ? 1 : 0;
  sym->height = 40;
  sym->input_mode = code == Symbology::Code128 ? DATA_MODE : UNICODE_MODE;
  int rc = ZBarcode_Encode(sym.get(), reinterpret_cast<const unsigned char*>(d.data()), int(d.size()));
  // Codes below ZINT_ERROR are warnings and still leave a usable symbol.
  if (rc >= ZINT_ERROR)
    throw ReportError(std::string(kind) + " cannot encode \"" + d + "\": " + sym->errtxt);
  rc = ZBarcode_Buffer_Vector(sym.get(), 0);
  if (rc >= ZINT_ERROR || sym->vector == nullptr)
    throw ReportError(std::string(kind) + " cannot draw \"" + d + "\": " + sym->errtxt);
  BarcodeShape s;
  s.Width = sym->vector->width;
  s.Height = sym->vector->height;
  // The list belongs to the symbol and dies with it, so its values are copied.
  for (const zint_vector_rect* r = sym->vector->rectangles; r; r = r->next)
    s.Bars.push_back({r->x, r->y, r->width, r->height});
  for (const zint_vector_string* t = sym->vector->strings; t; t = t->next)
    s.Texts.push_back({t->x, t->y, t->fsize, std::string(reinterpret_cast<const char*>(t->text), size_t(t->length))});
  return s;
}

void PaintBarcode(QPainter& p, const QRectF& target, const BarcodeShape& s, const std::string& fontFamily) {
  if (s.Width <= 0 || s.Height <= 0) return;
  // The axes scale separately: a 100 x 50 symbol in a 200 x 200 target gets kx 2 and ky 4.
  const double kx = target.width() / s.Width, ky = target.height() / s.Height;
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  for (const auto& b : s.Bars)
    p.drawRect(QRectF(target.x() + b.X * kx, target.y() + b.Y * ky, b.Width * kx, b.Height * ky));
  p.setPen(Qt::black);
  for (const auto& t : s.Texts) {
    QFont f(QString::fromStdString(fontFamily));
    // Qt refuses a pixel size of zero, so tiny symbols get 1.
    f.setPixelSize(std::max(1, int(t.Size * ky * 0.9)));
    p.setFont(f);
    const double w = target.width();
    const double baseline = target.y() + t.Y * ky;
    p.drawText(QRectF(target.x(), baseline - t.Size * ky, w, t.Size * ky * 1.2), Qt::AlignHCenter | Qt::AlignTop,
               QString::fromStdString(t.Value));
  }
  p.restore();
}

}  // namespace rpt
