// Bar codes as vectors: the bars and the human-readable text of a Code 39
// or Code 128 symbol, in the symbol's own units, scaled into an item's
// rectangle when painted.
#pragma once

#include <string>
#include <vector>

#include "platform/report/template.h"

class QPainter;
class QRectF;

namespace rpt {

struct BarcodeShape {
  struct Bar {
    double X, Y, Width, Height;
  };
  struct Text {
    double X, Y, Size;  // baseline centre
    std::string Value;
  };
  double Width = 0, Height = 0;
  std::vector<Bar> Bars;
  std::vector<Text> Texts;
};

// What the symbol encodes: Code 39 data loses its "*" start and stop marks
// (the symbol adds its own); Code 128 data is taken as it stands.
std::string BarcodeData(Symbology code, const std::string& data);
// Encodes through libzint. Throws ReportError naming the data when the
// symbology cannot encode it (or it is empty).
BarcodeShape EncodeBarcode(Symbology code, const std::string& data, bool showText);
// Paints the symbol stretched into `target` (device units).
void PaintBarcode(QPainter& painter, const QRectF& target, const BarcodeShape& shape, const std::string& fontFamily);

}  // namespace rpt
