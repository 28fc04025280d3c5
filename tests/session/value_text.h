// Readable text of codec values for test failure messages: kinds are shown, so an int32 800 and
// an int64 800 read differently. Test-only; any thread.
#ifndef VYN_TESTS_SESSION_VALUE_TEXT_H_
#define VYN_TESTS_SESSION_VALUE_TEXT_H_

#include <sstream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/value.h"

namespace vyn::testing {

// Declared first because the map overload calls it for each key and value, while its definition
// further down calls back into the map overload for nested maps.
std::string describe(const Value& v);

// Entries appear in the map's iteration order, keys with their kind too: key "a" holding an int32
// 1 gives {"a": i32 1}, and an empty map gives {}.
inline std::string describe(const ValueMap& m) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : m) {
    out += first ? "" : ", ";
    first = false;
    out += describe(key) + ": " + describe(value);
  }
  return out + "}";
}

template <typename List>
std::string describeList(const char* kind, const List& list) {
  std::ostringstream out;
  out << kind << "[";
  // The unary plus promotes a byte to int; without it the stream would print 65 as the character
  // A.
  for (size_t i = 0; i < list.size(); ++i) out << (i ? ", " : "") << +list[i];
  out << "]";
  return out.str();
}

inline std::string describe(const Value& v) {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        std::ostringstream out;
        // Seventeen significant digits tell any two different finite doubles apart, so 0.1 reads
        // f64 0.10000000000000001.
        out.precision(17);
        // The tests match the exact alternative held, with no numeric conversion between them.
        if constexpr (std::is_same_v<T, std::monostate>) {
          out << "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          out << (x ? "true" : "false");
        } else if constexpr (std::is_same_v<T, int32_t>) {
          out << "i32 " << x;
        } else if constexpr (std::is_same_v<T, int64_t>) {
          out << "i64 " << x;
        } else if constexpr (std::is_same_v<T, double>) {
          out << "f64 " << x;
        } else if constexpr (std::is_same_v<T, std::string>) {
          out << '"' << x << '"';
        } else if constexpr (std::is_same_v<T, Value::Bytes>) {
          out << describeList("u8", x);
        } else if constexpr (std::is_same_v<T, Value::Int32List>) {
          out << describeList("i32", x);
        } else if constexpr (std::is_same_v<T, Value::Int64List>) {
          out << describeList("i64", x);
        } else if constexpr (std::is_same_v<T, Value::Float32List>) {
          out << describeList("f32", x);
        } else if constexpr (std::is_same_v<T, Value::Float64List>) {
          out << describeList("f64", x);
        } else if constexpr (std::is_same_v<T, ValueList>) {
          out << "[";
          // Each element carries its own kind, so a general list reads [i32 1, i32 2] where a
          // typed one reads i32[1, 2].
          for (size_t i = 0; i < x.size(); ++i) out << (i ? ", " : "") << describe(x[i]);
          out << "]";
        } else {
          // A nested map lands here and overload resolution picks the map version.
          out << describe(x);
        }
        return out.str();
      },
      v.variant());
}

inline std::string describe(const std::vector<ValueMap>& maps) {
  std::string out = "[";
  // One map per line, indented by a space to line up behind the opening bracket.
  for (size_t i = 0; i < maps.size(); ++i) out += (i ? ",\n " : "") + describe(maps[i]);
  return out + "]";
}

}  // namespace vyn::testing

#endif  // VYN_TESTS_SESSION_VALUE_TEXT_H_
