#include "app/icons.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace app {

namespace {

constexpr int kSide = 28;

void Put32(std::string& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(char((v >> shift) & 0xFF));
}

void Chunk(std::string& png, const char* type, const std::string& data) {
  Put32(png, std::uint32_t(data.size()));
  png.append(type, 4);
  png += data;
  const uLong typeCrc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  Put32(png, std::uint32_t(crc32(typeCrc, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()))));
}

// A colour on the hue circle, bright enough to read a black caption beside.
void Hue(double degrees, std::uint8_t rgb[3]) {
  const double h = std::fmod(degrees, 360.0) / 60.0;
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
// The distances are compared squared: the squares of the half-pixel
// offsets are exact, so each test answers as it would on the root.
bool Inside(int kind, int x, int y) {
  const double cx = x - 13.5, cy = y - 13.5;
  const double r2 = cx * cx + cy * cy;
  switch (kind) {
    case 0: return r2 < 11 * 11;
    case 1: return std::fabs(cx) < 10 && std::fabs(cy) < 10;
    case 2: return std::fabs(cx) + std::fabs(cy) < 12;
    case 3: return cy > -10 && cy < 10 && std::fabs(cx) < (cy + 10) * 0.6;
    case 4: return r2 < 12 * 12 && r2 > 6 * 6;
    default: return (std::fabs(cx) < 4 && std::fabs(cy) < 12) || (std::fabs(cy) < 4 && std::fabs(cx) < 12);
  }
}

}  // namespace

// The picture's rows as a zlib stream of stored blocks: every start draws
// the icons again to compare them with the files it holds, and packing them
// cost the start more than all the rest of its drawing; a stored row of 28
// pixels reads as fast as a packed one.
static std::string IconsStoredZlib(const std::string& raw) {
  std::string z("\x78\x01", 2);  // deflate, 32K window, no dictionary
  std::size_t at = 0;
  do {
    const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
    z.push_back(char(at + n == raw.size() ? 1 : 0));  // the last block, stored
    z.push_back(char(n & 0xFF));
    z.push_back(char(n >> 8));
    z.push_back(char(~n & 0xFF));
    z.push_back(char((~n >> 8) & 0xFF));
    z.append(raw, at, n);
    at += n;
  } while (at < raw.size());
  const uLong sum = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(raw.data()), uInt(raw.size()));
  Put32(z, std::uint32_t(sum));
  return z;
}

// Each pixel of a picture: clear, on the shape's rim (a darker edge of one
// pixel) or inside it.
enum : char { kClear, kRim, kFill };
using Shape = std::array<char, std::size_t(kSide) * kSide>;

// The pixels of the shape whose pixel (x, y) is `inside` it.
template <class InShape>
Shape ShapeOf(InShape inside) {
  // Whether each pixel is in the shape, with a border of one pixel round
  // the picture for the rim test of the pixels on its edge.
  constexpr int kGrid = kSide + 2;
  bool in[kGrid][kGrid];
  for (int y = 0; y < kGrid; ++y)
    for (int x = 0; x < kGrid; ++x) in[y][x] = inside(x - 1, y - 1);
  Shape shape{};
  for (int y = 1; y <= kSide; ++y)
    for (int x = 1; x <= kSide; ++x)
      shape[std::size_t((y - 1) * kSide + x - 1)] =
          !in[y][x] ? kClear : !(in[y][x - 1] && in[y][x + 1] && in[y - 1][x] && in[y + 1][x]) ? kRim : kFill;
  return shape;
}

// The PNG of `shape` in colour rgb.
std::string Png(const std::uint8_t rgb[3], const Shape& shape) {
  const char pixels[3][4] = {{0, 0, 0, 0},
                             {char(rgb[0] / 2), char(rgb[1] / 2), char(rgb[2] / 2), char(255)},
                             {char(rgb[0]), char(rgb[1]), char(rgb[2]), char(255)}};
  std::string raw(std::size_t(kSide) * (1 + 4 * kSide), '\0');
  char* out = raw.data();
  const char* pixel = shape.data();
  for (int y = 0; y < kSide; ++y) {
    *out++ = 0;  // no filter
    for (int x = 0; x < kSide; ++x, out += 4) std::memcpy(out, pixels[int(*pixel++)], 4);
  }
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  Put32(ihdr, kSide);
  Put32(ihdr, kSide);
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "IDAT", IconsStoredZlib(raw));
  Chunk(png, "IEND", "");
  return png;
}

std::string PadIconPng(int n) {
  std::uint8_t rgb[3];
  // Six shapes in turn; the icons of one shape spread evenly round the
  // colour circle (26 of them, about 14 degrees apart).
  Hue((n / 6) * (360.0 / 26), rgb);
  // The blank and the six shapes, worked out once for every icon.
  static const std::array<Shape, 7> shapes = [] {
    std::array<Shape, 7> made{};
    made[0] = ShapeOf([](int, int) { return false; });
    for (int kind = 0; kind < 6; ++kind) made[std::size_t(kind + 1)] = ShapeOf([kind](int x, int y) { return Inside(kind, x, y); });
    return made;
  }();
  return Png(rgb, shapes[n > 0 ? std::size_t(n % 6 + 1) : 0]);
}

// Swatch n: eight hues in four shades, then eight greys.
std::string ColourPng(int n) {
  std::uint8_t rgb[3];
  if (n < 32) {
    const double h = (n % 8) * 45.0, shade = 0.45 + 0.15 * (n / 8);
    const double k[3] = {std::fmod(5 + h / 60, 6), std::fmod(3 + h / 60, 6), std::fmod(1 + h / 60, 6)};
    for (int c = 0; c < 3; ++c)
      rgb[c] = std::uint8_t(255 * shade * (1 - std::max(0.0, std::min({k[c], 4 - k[c], 1.0}))) + 0.5);
  } else {
    for (int c = 0; c < 3; ++c) rgb[c] = std::uint8_t((n - 32) * 255 / 7);
  }
  static const Shape square = ShapeOf([](int x, int y) { return x >= 1 && x <= 26 && y >= 1 && y <= 26; });
  return Png(rgb, square);
}

// Files written once into a folder of the machine's temporary place; a file
// is written beside and renamed, so a program starting meanwhile never
// reads half a picture.
std::vector<std::string> Written(const std::string& stem, int count, std::string (*png)(int)) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("kalvo-pad-icons-" + std::to_string(getuid()));
  fs::create_directories(dir);
  std::vector<std::string> out;
  for (int n = 0; n < count; ++n) {
    const fs::path file = dir / (stem + std::to_string(n) + ".png");
    const std::string bytes = png(n);
    // Read whole only when its length is right: a file of another length
    // is another picture.
    std::string held;
    if (std::ifstream in(file, std::ios::binary | std::ios::ate); in && in.tellg() == std::streamoff(bytes.size())) {
      held.resize(bytes.size());
      in.seekg(0);
      if (!in.read(held.data(), std::streamsize(held.size()))) held.clear();
    }
    if (held != bytes) {
      const fs::path part = dir / (stem + std::to_string(n) + "." + std::to_string(getpid()) + ".part");
      std::ofstream(part, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
      fs::rename(part, file);
    }
    out.push_back(file.string());
  }
  return out;
}

const std::vector<std::string>& PadIconFiles() {
  static const std::vector<std::string> files = Written("icon", kPadIconCount, PadIconPng);
  return files;
}

const std::vector<std::string>& ColourFiles() {
  static const std::vector<std::string> files = Written("colour", kColourCount, ColourPng);
  return files;
}

}  // namespace app
