// The native UI toolkit's part that the plugin uses: a plain view with a frame and a background
// colour, and colours made of four components or opaque black. Used on the host's platform thread.
#ifndef VYN_PLATFORM_NATIVE_VIEW_H_
#define VYN_PLATFORM_NATIVE_VIEW_H_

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

class NativeView {
 public:
  explicit NativeView(Rect frame) : frame_(frame) {}
  NativeView(const NativeView&) = delete;
  NativeView& operator=(const NativeView&) = delete;

  const Rect& frame() const { return frame_; }
  // A new view has no background colour until one is set (`clear`, as the toolkit's default).
  const Color& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(Color color) { backgroundColor_ = color; }

 private:
  Rect frame_;
  Color backgroundColor_{0, 0, 0, 0};
};

}  // namespace vyn

#endif  // VYN_PLATFORM_NATIVE_VIEW_H_
