/*
 * Compares surfaces pixel by pixel, reporting a mismatch as text, and decodes PNG files into the
 * same surface type through libpng's simplified API.
 */
#include "support/surfaces.h"

#include <png.h>

#include <sstream>

namespace vyn::testing {
namespace {

// `int{}` makes each channel print as a number; a byte sent to the stream directly would come out
// as a character.
std::string describe(Pixel p) {
  std::ostringstream out;
  out << "rgba(" << int{p.red} << ", " << int{p.green} << ", " << int{p.blue} << ", "
      << int{p.alpha} << ")";
  return out.str();
}

}  // namespace

::testing::AssertionResult sameSurface(const Surface& actual, const Surface& expected) {
  // Sizes must match before the loop, which uses one pair of bounds to index both surfaces.
  if (actual.width != expected.width || actual.height != expected.height) {
    return ::testing::AssertionFailure()
           << "size " << actual.width << "x" << actual.height << ", expected " << expected.width
           << "x" << expected.height;
  }
  int differing = 0;
  std::string first;
  for (int32_t y = 0; y < actual.height; ++y) {
    for (int32_t x = 0; x < actual.width; ++x) {
      if (actual.at(x, y) == expected.at(x, y)) continue;
      // Counts every mismatch but describes just the first, in row order from the top.
      if (differing++ == 0) {
        first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                describe(actual.at(x, y)) + ", expected " + describe(expected.at(x, y));
      }
    }
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " pixels differ; the first, " << first;
}

std::optional<Surface> readPng(const std::string& path, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    *error = image.message;
    return std::nullopt;
  }
  // The format is set between the two read calls: the first fills in the size that the surface
  // needs, the second converts to this format.
  image.format = PNG_FORMAT_RGBA;
  Surface surface(static_cast<int32_t>(image.width), static_cast<int32_t>(image.height));
  if (png_image_finish_read(&image, nullptr, surface.bytes.data(),
                            static_cast<png_int_32>(surface.stride()), nullptr) == 0) {
    *error = image.message;
    png_image_free(&image);
    return std::nullopt;
  }
  return surface;
}

}  // namespace vyn::testing
