#include "sim/test_picture.h"

#include <algorithm>
#include <cmath>

#include "host/picture_placement.h"

namespace vyn {
namespace {

// Glyphs on a grid of cells, five rows each; a row's bits read left to right from the highest.
constexpr int kGlyphRows = 5;
constexpr int kDigitColumns = 3;
constexpr int kMarkColumns = 5;
constexpr std::array<std::array<uint8_t, kGlyphRows>, 10> kDigits = {{
    {0b111, 0b101, 0b101, 0b101, 0b111},
    {0b010, 0b110, 0b010, 0b010, 0b111},
    {0b111, 0b001, 0b111, 0b100, 0b111},
    {0b111, 0b001, 0b111, 0b001, 0b111},
    {0b101, 0b101, 0b111, 0b001, 0b001},
    {0b111, 0b100, 0b111, 0b001, 0b111},
    {0b111, 0b100, 0b111, 0b101, 0b111},
    {0b111, 0b001, 0b001, 0b001, 0b001},
    {0b111, 0b101, 0b111, 0b101, 0b111},
    {0b111, 0b101, 0b111, 0b001, 0b111},
}};
// Play triangle, pause bars, waiting dots, stop square, failure cross.
constexpr std::array<std::array<uint8_t, kGlyphRows>, 5> kMarks = {{
    {0b10000, 0b11100, 0b11111, 0b11100, 0b10000},
    {0b11011, 0b11011, 0b11011, 0b11011, 0b11011},
    {0b00000, 0b00000, 0b10101, 0b00000, 0b00000},
    {0b11111, 0b11111, 0b11111, 0b11111, 0b11111},
    {0b10001, 0b01010, 0b00100, 0b01010, 0b10001},
}};

// The box's place and its grid: its top left corner and a cell's side, as shares of the
// picture's height, so that glyphs stay square whatever the aspect ratio.
constexpr double kBoxLeft = 0.04;
constexpr double kBoxTop = 0.06;
constexpr double kCell = 0.03;
// One cell of margin round the glyphs, one between digits, two before the mark.
constexpr int kMargin = 1;

bool bitAt(uint8_t row, int columns, int column) {
  return ((row >> (columns - 1 - column)) & 1u) != 0;
}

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

TestPicture::TestPicture(int32_t width, int32_t height, double progress, int64_t number, Mark mark)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      progress_(std::isnan(progress) ? 0 : std::clamp(progress, 0.0, 1.0)),
      digits_(number > 0 ? std::to_string(number) : ""),
      mark_(mark) {}

bool TestPicture::glyphCell(int column, int row, bool* isMark) const {
  if (row < kMargin || row >= kMargin + kGlyphRows) return false;
  const int glyphRow = row - kMargin;
  int at = kMargin;
  for (char d : digits_) {
    if (column >= at && column < at + kDigitColumns) {
      *isMark = false;
      return bitAt(kDigits[static_cast<size_t>(d - '0')][static_cast<size_t>(glyphRow)],
                   kDigitColumns, column - at);
    }
    at += kDigitColumns + 1;
  }
  if (!digits_.empty()) ++at;
  if (column >= at && column < at + kMarkColumns) {
    *isMark = true;
    return bitAt(kMarks[static_cast<size_t>(mark_)][static_cast<size_t>(glyphRow)], kMarkColumns,
                 column - at);
  }
  return false;
}

Pixel TestPicture::at(double u, double v) const {
  if (v >= kStripTop) return u < progress_ ? kPlayed : kUnplayed;

  // The box, on a grid of cells measured in picture heights.
  const double aspect = static_cast<double>(width_) / height_;
  const double cellX = (u * aspect - kBoxLeft) / kCell;
  const double cellY = (v - kBoxTop) / kCell;
  const int digitCount = static_cast<int>(digits_.size());
  const int columns = kMargin + digitCount * (kDigitColumns + 1) + (digitCount > 0 ? 1 : 0) +
                      kMarkColumns + kMargin;
  const int rows = kMargin + kGlyphRows + kMargin;
  if (cellX >= 0 && cellY >= 0 && cellX < columns && cellY < rows) {
    bool isMark = false;
    if (!glyphCell(static_cast<int>(cellX), static_cast<int>(cellY), &isMark)) return kBox;
    return isMark ? markColor(mark_) : kDigit;
  }

  const auto bar = static_cast<size_t>(std::clamp(u * 7, 0.0, 6.0));
  return kBars[bar];
}

void TestPicture::drawInto(Surface& surface, Pixel background, int32_t renderMode) const {
  const std::optional<Placement> placement =
      placePicture(surface.width, surface.height, width_, height_, renderMode);
  if (!placement) {
    surface.fill(background);
    return;
  }
  paintPicture(surface, background, *placement, [this](double u, double v) { return at(u, v); });
}

}  // namespace vyn
