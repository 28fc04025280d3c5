/*
 * Writes a surface's pixels to a file through libpng's simplified API and reports failure as text.
 */
#include "reports/png_file.h"

#include <png.h>

namespace vyn {

std::string writePng(const Surface& surface, const std::string& path) {
  if (surface.width <= 0 || surface.height <= 0) return "the view has no pixels (an empty frame)";
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(surface.width);
  image.height = static_cast<png_uint_32>(surface.height);
  image.format = PNG_FORMAT_RGBA;
  // libpng counts the stride in components, which are single bytes in this format.
  const auto stride = static_cast<png_int_32>(surface.stride());
  if (png_image_write_to_file(&image, path.c_str(), 0, surface.bytes.data(), stride, nullptr) ==
      0) {
    std::string why = image.message;
    png_image_free(&image);
    // An empty message would read as success, so a fixed text replaces it.
    return why.empty() ? "libpng could not write it" : why;
  }
  return "";
}

}  // namespace vyn
