#include "players/sim/test_picture.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "players/picture_placement.h"

namespace vyn {
namespace {

// Glyphs on a grid of cells, five rows each; a row's bits read left to right from the highest.
constexpr int kGlyphRows = 5;
constexpr uint8_t kDigits[10][kGlyphRows] = {
    {0b111, 0b101, 0b101, 0b101, 0b111}, {0b010, 0b110, 0b010, 0b010, 0b111},
    {0b111, 0b001, 0b111, 0b100, 0b111}, {0b111, 0b001, 0b111, 0b001, 0b111},
    {0b101, 0b101, 0b111, 0b001, 0b001}, {0b111, 0b100, 0b111, 0b001, 0b111},
    {0b111, 0b100, 0b111, 0b101, 0b111}, {0b111, 0b001, 0b001, 0b001, 0b001},
    {0b111, 0b101, 0b111, 0b101, 0b111}, {0b111, 0b101, 0b111, 0b001, 0b111},
};
constexpr uint8_t kPoint[kGlyphRows] = {0b0, 0b0, 0b0, 0b0, 0b1};
constexpr uint8_t kSeconds[kGlyphRows] = {0b011, 0b100, 0b010, 0b001, 0b110};
// Five columns each (the triangle keeps to the first three): play triangle, pause bars, waiting
// dots, stop square, failure cross, in the order of TestPicture::Mark.
constexpr uint8_t kMarks[5][kGlyphRows] = {
    {0b10000, 0b11000, 0b11100, 0b11000, 0b10000}, {0b11011, 0b11011, 0b11011, 0b11011, 0b11011},
    {0b00000, 0b00000, 0b10101, 0b00000, 0b00000}, {0b11111, 0b11111, 0b11111, 0b11111, 0b11111},
    {0b10001, 0b01010, 0b00100, 0b01010, 0b10001},
};

// The box's top left corner and a cell's side, as shares of the picture's height, so that
// glyphs stay square whatever the aspect ratio; a cell of margin round and between the lines.
constexpr double kBoxLeft = 0.04;
constexpr double kBoxTop = 0.06;
constexpr double kCell = 0.03;
constexpr int kMargin = 1;

}  // namespace

Pixel TestPicture::markColor(Mark mark) {
  switch (mark) {
    case Mark::kPlaying:
      return Pixel{0, 200, 0, 255};
    case Mark::kPaused:
      return Pixel{230, 200, 0, 255};
    case Mark::kWaiting:
      return Pixel{255, 140, 0, 255};
    case Mark::kEnded:
      return Pixel{160, 160, 160, 255};
    case Mark::kFailed:
      return Pixel{230, 0, 0, 255};
  }
  return kDigit;
}

TestPicture::TestPicture(int32_t width, int32_t height, double positionMs, double durationMs,
                         int64_t number, Mark mark)
    : width_(std::max(width, 1)), height_(std::max(height, 1)) {
  const double position = std::isfinite(positionMs) ? std::max(positionMs, 0.0) : 0.0;
  progress_ = durationMs > 0 ? std::min(position / durationMs, 1.0) : 0.0;

  std::vector<Glyph>& first = lines_[0];
  if (number > 0) {
    for (char d : std::to_string(number)) addGlyph(first, kDigits[d - '0'], 3, kDigit, 1);
  }
  addGlyph(first, kMarks[static_cast<int>(mark)], 5, markColor(mark), first.empty() ? 0 : 2);

  // The position in seconds, to the tenth below.
  std::vector<Glyph>& second = lines_[1];
  const auto tenths = static_cast<int64_t>(std::min(position / 100, 1e15));
  for (char d : std::to_string(tenths / 10)) addGlyph(second, kDigits[d - '0'], 3, kDigit, 1);
  addGlyph(second, kPoint, 1, kDigit, 1);
  addGlyph(second, kDigits[tenths % 10], 3, kDigit, 1);
  addGlyph(second, kSeconds, 3, kDigit, 1);

  for (const std::vector<Glyph>& line : lines_) {
    boxColumns_ = std::max(boxColumns_, line.back().left + line.back().columns + kMargin);
  }
  boxRows_ = kMargin + 2 * (kGlyphRows + kMargin);
}

void TestPicture::addGlyph(std::vector<Glyph>& line, const uint8_t* rows, int columns, Pixel color,
                           int gap) {
  const int left = line.empty() ? kMargin : line.back().left + line.back().columns + gap;
  line.push_back(Glyph{rows, columns, left, color});
}

Pixel TestPicture::boxCell(int column, int row) const {
  const int inLine = (row - kMargin) % (kGlyphRows + kMargin);
  if (row < kMargin || inLine >= kGlyphRows) return kBox;
  for (const Glyph& g : lines_[static_cast<size_t>((row - kMargin) / (kGlyphRows + kMargin))]) {
    if (column < g.left || column >= g.left + g.columns) continue;
    const bool on = ((g.rows[inLine] >> (g.columns - 1 - (column - g.left))) & 1u) != 0;
    return on ? g.color : kBox;
  }
  return kBox;
}

Pixel TestPicture::at(double u, double v) const {
  if (v >= kStripTop) return u < progress_ ? kPlayed : kUnplayed;
  const double cellX = (u * width_ / height_ - kBoxLeft) / kCell;
  const double cellY = (v - kBoxTop) / kCell;
  if (cellX >= 0 && cellY >= 0 && cellX < boxColumns_ && cellY < boxRows_) {
    return boxCell(static_cast<int>(cellX), static_cast<int>(cellY));
  }
  return kBars[static_cast<size_t>(std::clamp(u * 7, 0.0, 6.0))];
}

void TestPicture::drawInto(Surface& surface, Pixel background, int32_t renderMode) const {
  const std::optional<Placement> placement =
      placePicture(surface.width, surface.height, width_, height_, renderMode);
  if (!placement) {
    surface.fill(background);
    return;
  }
  // Rows in one band of the picture (the progress strip, one row of the box's cells, the bars
  // beside no box, or outside the picture) are alike: the band's first row is painted and the
  // others are copies of it, which keeps a long run's frames cheap.
  constexpr int kOutside = -3;
  constexpr int kStrip = -2;
  constexpr int kBarsOnly = -1;
  const auto bandOf = [this](double v) {
    if (v < 0 || v >= 1) return kOutside;
    if (v >= kStripTop) return kStrip;
    const double cellY = (v - kBoxTop) / kCell;
    return cellY >= 0 && cellY < boxRows_ ? static_cast<int>(cellY) : kBarsOnly;
  };
  const size_t stride = surface.stride();
  int lastBand = kOutside - 1;
  size_t lastRow = 0;
  for (int32_t y = 0; y < surface.height; ++y) {
    const double v = (y + 0.5 - placement->y) / placement->height;
    const int band = bandOf(v);
    const size_t row = static_cast<size_t>(y) * stride;
    if (band == lastBand) {
      std::copy_n(surface.bytes.begin() + static_cast<std::ptrdiff_t>(lastRow), stride,
                  surface.bytes.begin() + static_cast<std::ptrdiff_t>(row));
      continue;
    }
    for (int32_t x = 0; x < surface.width; ++x) {
      const double u = (x + 0.5 - placement->x) / placement->width;
      surface.set(x, y, band != kOutside && u >= 0 && u < 1 ? at(u, v) : background);
    }
    lastBand = band;
    lastRow = row;
  }
}

}  // namespace vyn
