// The native UI toolkit's part that the plugin uses: a plain view with a frame, a background
// colour and the pixels it shows, and colours made of four components or opaque black. Used on
// the host's platform thread only, like everything the toolkit gives.
#ifndef VYN_PLATFORM_NATIVE_VIEW_H_
#define VYN_PLATFORM_NATIVE_VIEW_H_

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vyn {

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Components from 0 to 1.
struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  static Color fromRGBA(double red, double green, double blue, double alpha) {
    return Color{red, green, blue, alpha};
  }
  static Color blackColor() { return Color{0, 0, 0, 1}; }
  friend bool operator==(const Color&, const Color&) = default;
};

// One pixel: eight bits each of red, green, blue and (straight, not premultiplied) alpha.
struct Pixel {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t alpha = 0;
  friend bool operator==(const Pixel&, const Pixel&) = default;

  // The nearest pixel to `color`; components outside 0 to 1 are held at the ends.
  static Pixel of(const Color& color) {
    const auto byte = [](double c) {
      if (!(c > 0)) return uint8_t{0};
      if (c >= 1) return uint8_t{255};
      return static_cast<uint8_t>(std::lround(c * 255));
    };
    return Pixel{byte(color.red), byte(color.green), byte(color.blue), byte(color.alpha)};
  }
};

// A grid of pixels, rows top to bottom, each row `width` pixels of four bytes in the order red,
// green, blue, alpha, with no padding between rows. A plain value.
struct Surface {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bytes;

  Surface() = default;
  // The bytes start at zero, which is `Pixel{}`: only another pixel is filled in.
  Surface(int32_t w, int32_t h, Pixel fillWith = {})
      : width(w > 0 ? w : 0),
        height(h > 0 ? h : 0),
        bytes(static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
    if (fillWith != Pixel{}) fill(fillWith);
  }

  size_t stride() const { return static_cast<size_t>(width) * 4; }
  // REQUIRES: 0 <= x < width and 0 <= y < height.
  Pixel at(int32_t x, int32_t y) const {
    const uint8_t* p = bytes.data() + offset(x, y);
    return Pixel{p[0], p[1], p[2], p[3]};
  }
  void set(int32_t x, int32_t y, Pixel pixel) {
    uint8_t* p = bytes.data() + offset(x, y);
    p[0] = pixel.red;
    p[1] = pixel.green;
    p[2] = pixel.blue;
    p[3] = pixel.alpha;
  }
  void fill(Pixel pixel) { fill(pixel, 0, bytes.size() / 4); }
  // The `count` pixels from the `first` one on, counted row after row.
  // REQUIRES: first + count <= width * height.
  void fill(Pixel pixel, size_t first, size_t count) {
    for (uint8_t *p = bytes.data() + first * 4, *end = p + count * 4; p != end; p += 4) {
      p[0] = pixel.red;
      p[1] = pixel.green;
      p[2] = pixel.blue;
      p[3] = pixel.alpha;
    }
  }
  friend bool operator==(const Surface&, const Surface&) = default;

 private:
  size_t offset(int32_t x, int32_t y) const {
    return static_cast<size_t>(y) * stride() + static_cast<size_t>(x) * 4;
  }
};

// A view with no frame of its own beyond this: one pixel per point, as a headless screen has.
class NativeView {
 public:
  // The largest side a view's surface gets, so that a wild frame cannot take all memory.
  static constexpr int32_t kMaxSurfaceSide = 8192;

  // The surface starts as `Pixel{}`, which is the clear background's pixel: it already shows
  // the background.
  explicit NativeView(Rect frame)
      : frame_(frame), surface_(sideOf(frame.width), sideOf(frame.height)) {}
  NativeView(const NativeView&) = delete;
  NativeView& operator=(const NativeView&) = delete;

  const Rect& frame() const { return frame_; }
  // A new view has no background colour until one is set (`clear`, as the toolkit's default).
  const Color& backgroundColor() const { return backgroundColor_; }
  // Also repaints the surface with it: the colour is set before a player draws.
  void setBackgroundColor(Color color) {
    backgroundColor_ = color;
    showBackground();
  }

  // What the view shows: a surface the size of its frame, holding the background colour until
  // a player set up on the view (TXVodPlayer::setupVideoWidget) draws its picture into it, and
  // again once that player is taken off (`showBackground`).
  const Surface& surface() const { return surface_; }
  Surface& surface() { return surface_; }
  void showBackground() { surface_.fill(Pixel::of(backgroundColor_)); }

 private:
  static int32_t sideOf(double points) {
    if (!(points > 0)) return 0;
    if (points >= kMaxSurfaceSide) return kMaxSurfaceSide;
    return static_cast<int32_t>(std::lround(points));
  }

  Rect frame_;
  Color backgroundColor_{0, 0, 0, 0};
  Surface surface_;
};

}  // namespace vyn

#endif  // VYN_PLATFORM_NATIVE_VIEW_H_
