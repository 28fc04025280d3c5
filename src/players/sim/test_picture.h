// The picture a simulated player shows, so that pixels tell what the player is doing: seven
// colour bars over the top three quarters; in a black box at the top left the player's number
// with a mark for its state and, below them, the position in seconds; and along the bottom a
// progress bar that grows with the position.
//
// A plain value, drawn pixel by pixel; nothing here keeps time or knows a player.
#ifndef VYN_PLAYERS_SIM_TEST_PICTURE_H_
#define VYN_PLAYERS_SIM_TEST_PICTURE_H_

#include <array>
#include <cstdint>
#include <vector>

#include "platform/native_view.h"

namespace vyn {

class TestPicture {
 public:
  // The state mark beside the number.
  enum class Mark { kPlaying, kPaused, kWaiting, kEnded, kFailed };

  // The bars, left to right, each a seventh of the width.
  static constexpr std::array<Pixel, 7> kBars = {{{255, 255, 255, 255},
                                                  {255, 255, 0, 255},
                                                  {0, 255, 255, 255},
                                                  {0, 255, 0, 255},
                                                  {255, 0, 255, 255},
                                                  {255, 0, 0, 255},
                                                  {0, 0, 255, 255}}};
  // Where the bars end and the progress strip begins, as a share of the height.
  static constexpr double kStripTop = 0.75;
  // The progress strip: the played share (left of the position) and the rest.
  static constexpr Pixel kPlayed{200, 200, 200, 255};
  static constexpr Pixel kUnplayed{40, 40, 40, 255};
  // The box with the number and the mark, its digits, and the marks' colours.
  static constexpr Pixel kBox{0, 0, 0, 255};
  static constexpr Pixel kDigit{255, 255, 255, 255};
  static Pixel markColor(Mark mark);

  // A picture of a source `width` × `height` pixels (its aspect ratio shapes the glyphs) at
  // `positionMs` of `durationMs`, with `number` in the box (none when 0 or less).
  TestPicture(int32_t width, int32_t height, double positionMs, double durationMs, int64_t number,
              Mark mark);

  // The pixel at (u, v), each from 0 to 1 across the picture from its top left.
  Pixel at(double u, double v) const;

  // Fills `surface` with the picture, placed as `renderMode` says (see picture_placement.h),
  // and `background` around it.
  void drawInto(Surface& surface, Pixel background, int32_t renderMode) const;

 private:
  // A glyph in the box: rows of bits, the highest bit of `columns` on the left.
  struct Glyph {
    const uint8_t* rows = nullptr;
    int columns = 0;
    int left = 0;  // its first column in the box's grid of cells
    Pixel color;
  };

  void addGlyph(std::vector<Glyph>& line, const uint8_t* rows, int columns, Pixel color, int gap);
  // The colour of the box at cell (column, row) of its grid.
  Pixel boxCell(int column, int row) const;

  int32_t width_;
  int32_t height_;
  double progress_;
  // Two lines of glyphs, and the box's size in cells.
  std::array<std::vector<Glyph>, 2> lines_;
  int boxColumns_ = 0;
  int boxRows_ = 0;
};

}  // namespace vyn

#endif  // VYN_PLAYERS_SIM_TEST_PICTURE_H_
