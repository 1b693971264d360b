/*
 * Packs 32-bit pixels into a 24-bit bitmap, wraps that bitmap as a BMP file, and works out the
 * size a picture takes on paper. DibAsBmpFile expects the output of BitmapAsDib. Both write their
 * headers byte by byte, so the result does not depend on the machine's byte order.
 */
#include "reports/window_image.h"

#include <algorithm>
#include <stdexcept>

namespace reports {

namespace {

// Low byte first: 40 is stored as 40, 0, 0, 0. The buffer must already reach `at + 4`.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = std::uint8_t(v);
  b[at + 1] = std::uint8_t(v >> 8);
}

}  // namespace

// Information header, little-endian:
//   0 size (40)   4 width   8 height (positive: rows bottom-up)   12 planes (1)
//   14 bit count (24)   16 compression (0)   20 image size   24/28 resolution (0)
//   32 colours used (0)   36 colours important (0)
std::vector<std::uint8_t> BitmapAsDib(int width, int height, const std::vector<std::uint32_t>& pixels) {
  // Sizes of zero or less are refused before the casts, where a negative number would turn into a
  // huge one.
  if (width <= 0 || height <= 0 || pixels.size() != std::size_t(width) * std::size_t(height))
    throw std::invalid_argument("The window's picture has no pixels");
  // A width of 5 needs 15 bytes and gets 16; the spare byte keeps the zero the vector was filled
  // with.
  const int stride = DibStride(width);
  const std::size_t imageSize = std::size_t(stride) * std::size_t(height);
  std::vector<std::uint8_t> b(kDibHeaderSize + imageSize, 0);
  Put32(b, 0, kDibHeaderSize);
  Put32(b, 4, std::uint32_t(width));
  Put32(b, 8, std::uint32_t(height));
  Put16(b, 12, 1);
  Put16(b, 14, 24);
  Put32(b, 20, std::uint32_t(imageSize));
  for (int y = 0; y < height; ++y) {
    // The top row goes last: with a height of 3, row 0 is written to slot 2.
    std::uint8_t* row = b.data() + kDibHeaderSize + std::size_t(height - 1 - y) * std::size_t(stride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
      row[3 * x] = std::uint8_t(p);            // blue
      row[3 * x + 1] = std::uint8_t(p >> 8);   // green
      row[3 * x + 2] = std::uint8_t(p >> 16);  // red
    }
  }
  return b;
}

std::vector<std::uint8_t> DibAsBmpFile(const std::vector<std::uint8_t>& dib) {
  // Sized once and copied into: growing a 14-byte vector by insert trips
  // the compiler's bounds check on its inlined move.
  std::vector<std::uint8_t> b(14 + dib.size(), 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, std::uint32_t(14 + dib.size()));
  // Pixels start at byte 54, as 24-bit rows need no colour table.
  Put32(b, 10, 14 + kDibHeaderSize);
  std::copy(dib.begin(), dib.end(), b.begin() + 14);
  return b;
}

// The pixel counts are fixed, so the window's proportions are not kept. At 300 dpi, 900 x 1200
// pixels cover 76.2 x 101.6 mm.
PictureSize StretchedPictureSize(bool larger, int dpi) {
  PictureSize s;
  s.PrinterWidth = larger ? 1800 : 900;
  s.PrinterHeight = larger ? 2400 : 1200;
  s.WidthMm = s.PrinterWidth * 25.4 / dpi;
  s.HeightMm = s.PrinterHeight * 25.4 / dpi;
  return s;
}

PictureSize ScreenScaledPictureSize(int windowWidth, int windowHeight, int dpi) {
  PictureSize s;
  // Whole-number division drops the fraction: 1001 pixels at 300 dpi give 3128. The millimetres do
  // not depend on `dpi`.
  s.PrinterWidth = windowWidth * dpi / 96;
  s.PrinterHeight = windowHeight * dpi / 96;
  s.WidthMm = windowWidth * 25.4 / 96;
  s.HeightMm = windowHeight * 25.4 / 96;
  return s;
}

}  // namespace reports
