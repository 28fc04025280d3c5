// How a player's picture lies in a view on the headless screen: centred, and scaled either to
// cover the whole view, cropped (render mode 0, fill), or to fit inside it with the view's
// background left showing beside it (any other mode, fit). Shared by the players that draw into
// native views; plain functions of their arguments.
#ifndef VYN_PLAYERS_PICTURE_PLACEMENT_H_
#define VYN_PLAYERS_PICTURE_PLACEMENT_H_

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace vyn {

inline constexpr int32_t kRenderModeFill = 0;
inline constexpr int32_t kRenderModeFit = 1;

// The picture's rectangle in surface pixels; when filling it reaches past the surface's edges.
struct Placement {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// Nothing when the surface or the picture is empty.
inline std::optional<Placement> placePicture(int32_t surfaceWidth, int32_t surfaceHeight,
                                             int32_t pictureWidth, int32_t pictureHeight,
                                             int32_t renderMode) {
  if (surfaceWidth <= 0 || surfaceHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0) {
    return std::nullopt;
  }
  const double sw = surfaceWidth;
  const double sh = surfaceHeight;
  const double across = sw / pictureWidth;
  const double down = sh / pictureHeight;
  const double scale =
      renderMode == kRenderModeFill ? std::max(across, down) : std::min(across, down);
  const double w = pictureWidth * scale;
  const double h = pictureHeight * scale;
  return Placement{(sw - w) / 2, (sh - h) / 2, w, h};
}

}  // namespace vyn

#endif  // VYN_PLAYERS_PICTURE_PLACEMENT_H_
