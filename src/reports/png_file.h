// PNG files of what native views show, written with libpng: eight bits a channel, red, green,
// blue and alpha, as the surface holds them.
#ifndef VYN_REPORTS_PNG_FILE_H_
#define VYN_REPORTS_PNG_FILE_H_

#include <string>

#include "platform/native_view.h"

namespace vyn {

// Writes `surface` to `path`, replacing any file there. Returns what went wrong, or an empty
// text; a surface without pixels (a view with an empty frame) cannot be written.
std::string writePng(const Surface& surface, const std::string& path);

}  // namespace vyn

#endif  // VYN_REPORTS_PNG_FILE_H_
