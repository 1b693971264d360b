#pragma once
// A window's picture as a device-independent bitmap, the form in which the
// report windows hand it to the printer: a 40-byte information header, then
// the rows bottom-up, three bytes a pixel (blue, green, red), each row
// padded to a multiple of four bytes. The padding is kept in the image
// size as well: a size of width x 3 x height would leave the buffer short
// for every width whose row is not a multiple of four bytes, and the copy
// would run past its end.
//
// No Qt here.

#include <cstdint>
#include <string>
#include <vector>

namespace reports {

inline constexpr int kDibHeaderSize = 40;

// Bytes of one 24-bit row, padded to four.
inline int DibStride(int width) { return (width * 3 + 3) / 4 * 4; }

// `pixels` holds width x height values 0xAARRGGBB, top row first.
std::vector<std::uint8_t> BitmapAsDib(int width, int height, const std::vector<std::uint32_t>& pixels);
// The same bitmap as a BMP file (a 14-byte file header before the DIB).
std::vector<std::uint8_t> DibAsBmpFile(const std::vector<std::uint8_t>& dib);

// Where the picture goes on the page: from the top left corner, in
// millimetres, for a printer of `dpi` dots per inch.
struct PictureSize {
  double WidthMm = 0, HeightMm = 0;
  int PrinterWidth = 0, PrinterHeight = 0;  // printer pixels
};
// 900 x 1200 printer pixels, or 1800 x 2400 when printed larger.
PictureSize StretchedPictureSize(bool larger, int dpi);
// The window at its size on screen (96 pixels an inch) on the printer.
PictureSize ScreenScaledPictureSize(int windowWidth, int windowHeight, int dpi);

// The resolution the window pictures are laid out for.
inline constexpr int kPrinterDpi = 300;

}  // namespace reports
