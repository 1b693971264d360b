/*
 * Draws small numbered icons in memory, encodes each as a PNG by hand with zlib, and keeps them as
 * files in a per-user folder under the temp directory. The number alone fixes colour and shape, so
 * the same number gives the same pixels in every run. The file list is built on the first request,
 * which draws each icon and writes those whose file is absent or differs in size; later calls
 * return the same list.
 */
#include "counter/pad_icons.h"

#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>

namespace counter {

namespace {

// Inside's centre (13.5) and extents are written for this side, so changing it means changing them
// too.
constexpr int kSide = 28;

// Most significant byte first, the order PNG requires for its integers.
void Put32(std::string& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(char((v >> shift) & 0xFF));
}

// The length counts the data alone, while the CRC covers the four type letters as well.
void Chunk(std::string& png, const char* type, const std::string& data) {
  Put32(png, std::uint32_t(data.size()));
  std::string body(type, 4);
  body += data;
  png += body;
  Put32(png, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// A colour on the hue circle, bright enough to read a black caption beside.
void Hue(int n, std::uint8_t rgb[3]) {
  // Steps of 137.508 degrees keep neighbouring numbers far apart in hue: n = 1 gives h = 2.2918
  // and x = 0.2918, hence the colour (60, 230, 109).
  const double h = std::fmod(n * 137.508, 360.0) / 60.0;
  const double x = 1 - std::fabs(std::fmod(h, 2.0) - 1);
  double r = 0, g = 0, b = 0;
  switch (int(h)) {
    case 0: r = 1, g = x; break;
    case 1: r = x, g = 1; break;
    case 2: g = 1, b = x; break;
    case 3: g = x, b = 1; break;
    case 4: r = x, b = 1; break;
    default: r = 1, b = x; break;
  }
  rgb[0] = std::uint8_t(60 + 170 * r);
  rgb[1] = std::uint8_t(60 + 170 * g);
  rgb[2] = std::uint8_t(60 + 170 * b);
}

// Whether pixel (x, y) lies inside shape `kind` (circle, square, diamond,
// triangle, ring, cross) drawn in the middle of the icon.
bool Inside(int kind, int x, int y) {
  const double cx = x - 13.5, cy = y - 13.5;
  const double r = std::sqrt(cx * cx + cy * cy);
  switch (kind) {
    case 0: return r < 11;
    case 1: return std::fabs(cx) < 10 && std::fabs(cy) < 10;
    case 2: return std::fabs(cx) + std::fabs(cy) < 12;
    // The apex is at the top, since y grows downwards; the half-width reaches 12 at the base.
    case 3: return cy > -10 && cy < 10 && std::fabs(cx) < (cy + 10) * 0.6;
    case 4: return r < 12 && r > 6;
    default: return (std::fabs(cx) < 4 && std::fabs(cy) < 12) || (std::fabs(cy) < 4 && std::fabs(cx) < 12);
  }
}

}  // namespace

std::string PadIconPng(int n) {
  std::string raw;
  std::uint8_t rgb[3];
  Hue(n, rgb);
  const int kind = n % 6;
  for (int y = 0; y < kSide; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < kSide; ++x) {
      // Number 0 stays wholly transparent, so the circle first appears at 6.
      const bool in = n > 0 && Inside(kind, x, y);
      // A darker rim of one pixel marks the shape's edge.
      const bool rim = in && !(Inside(kind, x - 1, y) && Inside(kind, x + 1, y) && Inside(kind, x, y - 1) &&
                               Inside(kind, x, y + 1));
      for (int c = 0; c < 3; ++c) raw.push_back(char(in ? (rim ? rgb[c] / 2 : rgb[c]) : 0));
      raw.push_back(char(in ? 255 : 0));
    }
  }
  uLongf size = compressBound(uLong(raw.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
           uLong(raw.size()));
  // compress has replaced the capacity in size with the length really used.
  packed.resize(size);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  Put32(ihdr, kSide);
  Put32(ihdr, kSide);
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", "");
  return png;
}

const std::vector<std::string>& PadIconFiles() {
  static const std::vector<std::string> files = [] {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kalvo-pad-icons-" + std::to_string(getuid()));
    fs::create_directories(dir);
    std::vector<std::string> out;
    for (int n = 0; n < kPadIconCount; ++n) {
      const fs::path file = dir / ("icon" + std::to_string(n) + ".png");
      const std::string png = PadIconPng(n);
      std::error_code ec;
      // A failed size query returns the largest value, which matches no picture, so the file is
      // written again.
      if (!fs::exists(file, ec) || fs::file_size(file, ec) != png.size()) {
        // Written beside and renamed, so a program starting meanwhile never
        // reads half a picture.
        const fs::path part = dir / ("icon" + std::to_string(n) + "." + std::to_string(getpid()) + ".part");
        // The temporary stream closes at the end of this statement, so the data is flushed before
        // the rename.
        std::ofstream(part, std::ios::binary).write(png.data(), std::streamsize(png.size()));
        fs::rename(part, file);
      }
      out.push_back(file.string());
    }
    return out;
  }();
  return files;
}

}  // namespace counter
