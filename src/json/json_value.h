// The JSON form of the values that cross the host's channels, both ways: scenarios are written in
// it, and transcripts and reports print values in it. With it, the JSON reader for scenario lines.
//
// Plain JSON covers null, booleans, text, lists and maps with text keys. An integer that fits 32
// bits is an int32, a larger one an int64; a number with a fraction or an exponent is a float64.
// Everything else is a tagged value, a one-key object whose key starts with `$`:
//   {"$int32": n}  {"$int64": n}  {"$float64": x}   x may also be "NaN", "Infinity", "-Infinity"
//   {"$bytes": "hex"}  {"$map": [[key, value], ...]}  (keys of any kind)
//   {"$int32s": [...]}  {"$int64s": [...]}  {"$float32s": [...]}  {"$float64s": [...]}
// Float list elements may be "NaN", "Infinity" or "-Infinity" too. Printing gives back the same
// value when read: an int64 that fits 32 bits prints tagged, a float64 always carries a fraction
// or an exponent, and a one-key map whose key starts with `$` prints as a `$map`.
//
// Only nlohmann's declarations come with this header: a file that works with a `Json` itself
// (builds, reads or prints one) includes <nlohmann/json.hpp>.
#ifndef VYN_JSON_JSON_VALUE_H_
#define VYN_JSON_JSON_VALUE_H_

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/decoded.h"
#include "platform/value.h"

namespace vyn {

// Objects keep the order of their keys, so output reads in the order it was built.
using Json = nlohmann::ordered_json;

// Lists and objects nested deeper than this are refused, so no input can exhaust the stack.
inline constexpr int kMaxJsonDepth = 128;

// Parses one JSON text. Refuses what would silently lose a value: an integer outside the signed
// 64-bit range, a number beyond the float64 range, and a key that appears twice in one object.
Decoded<Json> parseJson(std::string_view text);

// A JSON integer (the reader keeps every integer within int64), and one within int32; missing
// for anything else.
std::optional<int64_t> jsonInteger(const Json& j);
std::optional<int32_t> jsonInt32(const Json& j);

// The value a JSON text stands for; the error says what is malformed.
Decoded<Value> valueFromJson(const Json& json);

enum class Int64Style {
  kTagged,  // exact: an int64 that fits 32 bits prints as {"$int64": n}
  kPlain,   // for people: every integer prints bare
};
Json valueToJson(const Value& value, Int64Style style = Int64Style::kTagged);

// Compact JSON text; text that is not valid UTF-8 is printed with replacement characters.
std::string dumpJson(const Json& json);

// A value as compact JSON for people to read, with every integer bare.
std::string plainJson(const Value& value);

// Lower-case hex digits, two per byte, no separators.
std::string toHex(std::span<const uint8_t> bytes);

}  // namespace vyn

#endif  // VYN_JSON_JSON_VALUE_H_
