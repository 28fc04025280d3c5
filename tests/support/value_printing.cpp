/*
 * Prints values, maps and player operations through one JSON form, so that every overload of
 * `describe` and `PrintTo` shows a value alike.
 */
#include "support/value_printing.h"

#include <nlohmann/json.hpp>

#include "json/json_value.h"

namespace vyn {

// The program's exact JSON form: kinds stay apart ({"$int64": 800} is not 800).
std::string describe(const Value& v) { return dumpJson(valueToJson(v)); }

std::string describe(const ValueMap& m) { return describe(Value(m)); }

std::string describe(const std::vector<ValueMap>& maps) {
  std::string out = "[";
  // Each map after the first starts a new line, indented to sit under the first; no maps give
  // "[]".
  for (size_t i = 0; i < maps.size(); ++i) out += (i ? ",\n " : "") + describe(maps[i]);
  return out + "]";
}

void PrintTo(const Value& v, std::ostream* os) { *os << describe(v); }

void PrintTo(const ValueMap& m, std::ostream* os) { *os << describe(m); }

void PrintTo(const PlayerOp& op, std::ostream* os) {
  *os << op.name << "(";
  for (size_t i = 0; i < op.args.size(); ++i) *os << (i ? ", " : "") << describe(op.args[i]);
  if (op.config) *os << (op.args.empty() ? "" : ", ") << "<config>";
  // Tells a view that was set and has since died from one never set: with no ordering either way
  // against an empty `weak_ptr`, there was none, and nothing is printed.
  if (!op.view.expired() || op.view.owner_before(std::weak_ptr<NativeView>{}) ||
      std::weak_ptr<NativeView>{}.owner_before(op.view)) {
    *os << " view@" << op.view.lock().get();
  }
  *os << ")";
}

}  // namespace vyn
