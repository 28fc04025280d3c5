/*
 * Streams a text through its view, so no string is built.
 */
#include "platform/text.h"

#include <ostream>

namespace vyn {

std::ostream& operator<<(std::ostream& out, const Text& t) { return out << t.view(); }

}  // namespace vyn
