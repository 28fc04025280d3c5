/*
 * Turns JSON text into a document, a document into a Value, and a Value back into JSON. Reading
 * takes two steps: parseJson feeds the library's parse events to a builder, which puts each value
 * in its place and stops at the first refusal; valueFromJson then walks the document recursively
 * and hands one-key objects with a $ key to the tag readers. Failure travels up as a false result
 * with a message, and the output value is assigned only on success. Printing runs the second step
 * backwards and, in the exact style, tags whatever would read back as a different type.
 */
#include "json/json_value.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

namespace vyn {
namespace {

// Builds the document from nlohmann's event parser, which hands over each number's text: that is
// how an integer too large for 64 bits is told apart from a float.
// clang-tidy 14 finds a throw inside nlohmann's noexcept destructor, which its own checks rule out.
class DocumentBuilder {  // NOLINT(bugprone-exception-escape)
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool b) { return put(Json(b)); }
  bool number_integer(number_integer_t i) { return put(Json(i)); }
  // The library reports integers without a minus sign here. 9223372036854775807 still passes; one
  // more is refused. Storing the rest as int64 means later reads of the number never have to deal
  // with a wrapped unsigned value.
  bool number_unsigned(number_unsigned_t u) {
    if (u > static_cast<number_unsigned_t>(std::numeric_limits<int64_t>::max())) {
      return fail("the integer " + std::to_string(u) + " is beyond the 64-bit range");
    }
    return put(Json(static_cast<int64_t>(u)));
  }
  bool number_float(number_float_t d, const string_t& text) {
    // An integer too big for the library's 64-bit types arrives as a float, already rounded. Its
    // text gives it away: 18446744073709551616 has no point or exponent and is refused, while 1e3
    // goes on as a float.
    if (text.find_first_of(".eE") == string_t::npos) {
      return fail("the integer " + text + " is beyond the 64-bit range");
    }
    if (!std::isfinite(d)) return fail("the number " + text + " is beyond the float64 range");
    return put(Json(d));
  }
  bool string(string_t& s) { return put(Json(std::move(s))); }
  bool binary(binary_t&) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool key(string_t& k) {
    // The check must come before the key is stored, because put would otherwise overwrite the
    // earlier value in silence. It also needs the text that the next line moves away.
    if (open_.back()->contains(k)) return fail("the key \"" + k + "\" appears twice");
    key_ = std::move(k);
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() {
    open_.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) {
    // Drop the library's "[json.exception.parse_error.101] " prefix.
    std::string what = e.what();
    const size_t end = what.find("] ");
    error_ = end == std::string::npos ? what : what.substr(end + 2);
    return false;
  }

  Json& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
  // Returning false from an event makes the library stop parsing, so the message kept here is that
  // of the first refusal.
  bool fail(std::string error) {
    error_ = std::move(error);
    return false;
  }

  // Pointers along the open path stay valid: only the innermost open container ever grows.
  Json* put(Json j) {
    // With no container open, this value is the whole document. Otherwise it belongs to the
    // innermost open container: appended to a list, or stored under the key that came just before
    // it.
    if (open_.empty()) {
      root_ = std::move(j);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(j));
      return &parent.back();
    }
    Json& slot = parent[key_];
    slot = std::move(j);
    return &slot;
  }
  bool open(Json container) {
    // The limit is checked before the container is stored: 128 may be open at once and the 129th
    // is refused. This also bounds the recursion of toValue over a parsed document.
    if (open_.size() >= static_cast<size_t>(kMaxJsonDepth)) {
      return fail("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    }
    // The container goes into its parent while still empty and is then filled through the pointer.
    // put has to run before the push, since it takes the back of the open path as the parent.
    open_.push_back(put(std::move(container)));
    return true;
  }

  Json root_;
  // The path from the root to the innermost open container, outermost first; empty before the
  // first container opens and after the last one closes.
  std::vector<Json*> open_;
  // One key is enough for all levels: put uses it for a nested container before any key inside
  // that container can replace it.
  std::string key_;
  std::string error_;
};

// The non-finite floats, which JSON numbers cannot hold.
std::optional<double> nonFiniteFromText(const Json& j) {
  if (!j.is_string()) return std::nullopt;
  const std::string& s = j.get_ref<const std::string&>();
  if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (s == "Infinity") return std::numeric_limits<double>::infinity();
  if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
  return std::nullopt;
}

// Only for non-finite input: a finite positive number would come out as "Infinity", so callers
// test first.
Json nonFiniteText(double d) {
  if (std::isnan(d)) return "NaN";
  return d > 0 ? "Infinity" : "-Infinity";
}

// A number (integers included) or one of the non-finite texts.
std::optional<double> float64Of(const Json& j) {
  // Integers count too, so {"$float64": 3} gives the float 3.0, where a bare 3 would give an
  // int32.
  if (j.is_number()) return j.get<double>();
  return nonFiniteFromText(j);
}

std::optional<float> float32Of(const Json& j) {
  std::optional<double> d = float64Of(j);
  if (!d) return std::nullopt;
  // For example, 1e39 is finite as a double but beyond float32, so it is refused, while the text
  // "Infinity" is accepted because its double is already infinite.
  const float f = narrowToFloat32(*d);
  // A finite number that only fits as an infinity would print back as something else.
  if (std::isinf(f) && std::isfinite(*d)) return std::nullopt;
  return f;
}

// The float as its shortest text, read back as a double, so that it prints as the float reads.
double float32ForPrinting(float f) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, f);
  double d = f;
  std::from_chars(buffer, result.ptr, d);
  return d;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The element type T decides which list type the Value holds, and read returns nothing for an
// element that does not fit. One bad element refuses the whole list, and the message counts from
// 0: [1, 2.5] under $int32s fails at item 1.
template <typename T, typename Read>
bool readTypedList(const Json& j, const std::string& tag, const char* what, Read read, Value* out,
                   std::string* error) {
  if (!j.is_array()) {
    *error = tag + " needs a list of " + what;
    return false;
  }
  std::vector<T> items;
  items.reserve(j.size());
  for (size_t i = 0; i < j.size(); ++i) {
    std::optional<T> item = read(j[i]);
    if (!item) {
      *error = tag + " item " + std::to_string(i) + " is not " + what;
      return false;
    }
    items.push_back(*item);
  }
  *out = Value(std::move(items));
  return true;
}

// Declared early because the two call each other: the entries of a $map may hold any value,
// another $map included.
bool toValue(const Json& j, Value* out, std::string* error);

// The value that `read` found under `tag` into `out`; when it found none, what the tag needs.
template <typename T>
bool readTaggedScalar(std::optional<T> read, const std::string& tag, const char* needs, Value* out,
                      std::string* error) {
  if (!read) {
    *error = tag + " needs " + needs;
    return false;
  }
  *out = Value(*read);
  return true;
}

// "$bytes": a text of hex digits, two a byte.
bool readHexBytes(const Json& j, Value* out, std::string* error) {
  if (!j.is_string()) {
    *error = "$bytes needs a text of hex digits";
    return false;
  }
  const std::string& hex = j.get_ref<const std::string&>();
  // The even length is what lets the loop read two characters at a time without running past the
  // end. An empty text gives an empty byte list.
  if (hex.size() % 2 != 0) {
    *error = "$bytes needs an even number of hex digits";
    return false;
  }
  Value::Bytes bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = hexDigit(hex[i]);
    const int low = hexDigit(hex[i + 1]);
    if (high < 0 || low < 0) {
      *error = "$bytes holds a character that is not a hex digit";
      return false;
    }
    // "1f" gives 1 * 16 + 15 = 31. Upper-case digits are read as well, though toHex writes only
    // lower-case ones.
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  *out = Value(std::move(bytes));
  return true;
}

// "$map": a list of [key, value] pairs, each key once.
bool readMapPairs(const Json& j, Value* out, std::string* error) {
  if (!j.is_array()) {
    *error = "$map needs a list of [key, value] pairs";
    return false;
  }
  ValueMap map;
  for (size_t i = 0; i < j.size(); ++i) {
    const Json& pair = j[i];
    if (!pair.is_array() || pair.size() != 2) {
      *error = "$map entry " + std::to_string(i) + " is not a [key, value] pair";
      return false;
    }
    Value key;
    Value value;
    // A failure inside the key or the value keeps the message written there. Both may themselves
    // be tagged.
    if (!toValue(pair[0], &key, error) || !toValue(pair[1], &value, error)) return false;
    // The lookup has to precede the set below, which moves the key away.
    if (map.find(key) != nullptr) {
      *error = "$map entry " + std::to_string(i) + " repeats a key";
      return false;
    }
    map.set(std::move(key), std::move(value));
  }
  *out = Value(std::move(map));
  return true;
}

bool taggedToValue(const std::string& tag, const Json& j, Value* out, std::string* error) {
  if (tag == "$int32") {
    return readTaggedScalar(jsonInt32(j), tag, "an integer from -2147483648 to 2147483647", out,
                            error);
  }
  if (tag == "$int64") return readTaggedScalar(jsonInteger(j), tag, "an integer", out, error);
  if (tag == "$float64") {
    return readTaggedScalar(float64Of(j), tag, "a number, \"NaN\", \"Infinity\" or \"-Infinity\"",
                            out, error);
  }
  if (tag == "$bytes") return readHexBytes(j, out, error);
  if (tag == "$map") return readMapPairs(j, out, error);
  if (tag == "$int32s") {
    return readTypedList<int32_t>(j, tag, "an int32", jsonInt32, out, error);
  }
  if (tag == "$int64s") {
    return readTypedList<int64_t>(j, tag, "an integer", jsonInteger, out, error);
  }
  if (tag == "$float32s") {
    return readTypedList<float>(j, tag, "a number within the float32 range", float32Of, out, error);
  }
  if (tag == "$float64s") {
    return readTypedList<double>(j, tag, "a number", float64Of, out, error);
  }
  *error = "unknown tag " + tag + " (write a map with such a key as {\"$map\": [[key, value]]})";
  return false;
}

// Recurses depth first and gives up at the first item that fails, leaving the output as it was.
bool toValue(const Json& j, Value* out, std::string* error) {
  switch (j.type()) {
    case Json::value_t::null:
      *out = Value();
      return true;
    case Json::value_t::boolean:
      *out = Value(j.get<bool>());
      return true;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: {
      const int64_t i = j.get<int64_t>();
      // The size alone decides the type of a bare integer: 2147483647 becomes an int32 and
      // 2147483648 an int64.
      if (std::optional<int32_t> narrow = jsonInt32(j)) {
        *out = Value(*narrow);
      } else {
        *out = Value(i);
      }
      return true;
    }
    case Json::value_t::number_float:
      *out = Value(j.get<double>());
      return true;
    case Json::value_t::string:
      *out = Value(j.get<std::string>());
      return true;
    case Json::value_t::array: {
      ValueList list;
      list.reserve(j.size());
      for (const Json& item : j) {
        Value v;
        if (!toValue(item, &v, error)) return false;
        list.push_back(std::move(v));
      }
      *out = Value(std::move(list));
      return true;
    }
    case Json::value_t::object: {
      // Only a lone $ key marks a tag; {"$a": 1, "$b": 2} is an ordinary map. The size test also
      // keeps an empty object from having its first entry read.
      if (j.size() == 1 && j.begin().key().starts_with('$')) {
        return taggedToValue(j.begin().key(), j.begin().value(), out, error);
      }
      ValueMap map;
      map.reserve(j.size());
      for (auto it = j.begin(); it != j.end(); ++it) {
        Value v;
        if (!toValue(it.value(), &v, error)) return false;
        map.set(it.key(), std::move(v));
      }
      *out = Value(std::move(map));
      return true;
    }
    // Reached by the library's binary and discarded kinds, which parseJson never puts in a
    // document.
    default:
      *error = "not a value";
      return false;
  }
}

Json tagged(const char* tag, Json inner) {
  Json j = Json::object();
  j[tag] = std::move(inner);
  return j;
}

// For list elements, which need no tag of their own since the list's tag already gives their type.
Json float64Json(double d) { return std::isfinite(d) ? Json(d) : nonFiniteText(d); }

// A plain JSON object would read back as this map only when every key is text and it cannot be
// mistaken for a tagged value.
bool printsAsObject(const ValueMap& map) {
  // Must come first, as the last line dereferences the key as text. A map such as {"$a": 1} fails
  // there and prints as {"$map": [["$a", 1]]}.
  if (!map.hasTextKeys()) return false;
  if (map.size() != 1) return true;
  return !map.begin()->first.getIf<std::string>()->starts_with('$');
}

}  // namespace

std::optional<int64_t> jsonInteger(const Json& j) {
  // The number's kind counts, not its value: 2.0 is a float and yields nothing.
  if (!j.is_number_integer()) return std::nullopt;
  return j.get<int64_t>();
}

std::optional<int32_t> jsonInt32(const Json& j) {
  std::optional<int64_t> i = jsonInteger(j);
  if (!i || *i < std::numeric_limits<int32_t>::min() || *i > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(*i);
}

Decoded<Json> parseJson(std::string_view text) {
  // The library's lexer takes a NUL byte for the end of the text and would quietly drop the rest.
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
    // Columns count from 1, so a NUL right after "{}" is reported at column 3.
    return Decoded<Json>::failure("a NUL byte at column " + std::to_string(nul + 1));
  }
  DocumentBuilder builder;
  // The library also refuses anything but white space after the first complete value, so the text
  // must hold exactly one.
  const bool ok = Json::sax_parse(text.begin(), text.end(), &builder);
  if (!ok) {
    return Decoded<Json>::failure(builder.error().empty() ? "not JSON" : builder.error());
  }
  return std::move(builder.root());
}

Decoded<Value> valueFromJson(const Json& json) {
  Value value;
  std::string error;
  if (!toValue(json, &value, &error)) return Decoded<Value>::failure(std::move(error));
  return value;
}

Json valueToJson(const Value& value, Int64Style style) {
  // One overload for each type a Value can hold; the style is passed down so that nested values
  // print alike.
  struct Visitor {
    Int64Style style;
    Json operator()(std::monostate) const { return Json(nullptr); }
    Json operator()(bool b) const { return Json(b); }
    Json operator()(int32_t i) const { return Json(i); }
    Json operator()(int64_t i) const {
      const bool fits32 =
          i >= std::numeric_limits<int32_t>::min() && i <= std::numeric_limits<int32_t>::max();
      // In the exact style 5 prints as {"$int64": 5}, since a bare 5 would read back as an int32.
      // 5000000000 prints bare in both styles.
      if (fits32 && style == Int64Style::kTagged) return tagged("$int64", Json(i));
      return Json(i);
    }
    Json operator()(double d) const {
      // A finite double needs no tag: the library writes 2 as 2.0, which reads back as a float.
      return std::isfinite(d) ? Json(d) : tagged("$float64", nonFiniteText(d));
    }
    Json operator()(const std::string& s) const { return Json(s); }
    Json operator()(const Value::Bytes& b) const { return tagged("$bytes", toHex(b)); }
    // The typed lists are tagged because a bare JSON list reads back as a general list of values.
    Json operator()(const Value::Int32List& l) const { return tagged("$int32s", Json(l)); }
    Json operator()(const Value::Int64List& l) const { return tagged("$int64s", Json(l)); }
    Json operator()(const Value::Float32List& l) const {
      Json items = Json::array();
      for (float f : l) {
        items.push_back(std::isfinite(f) ? Json(float32ForPrinting(f)) : nonFiniteText(f));
      }
      return tagged("$float32s", std::move(items));
    }
    Json operator()(const Value::Float64List& l) const {
      Json items = Json::array();
      for (double d : l) items.push_back(float64Json(d));
      return tagged("$float64s", std::move(items));
    }
    Json operator()(const ValueList& l) const {
      Json items = Json::array();
      for (const Value& v : l) items.push_back(valueToJson(v, style));
      return items;
    }
    Json operator()(const ValueMap& m) const {
      if (printsAsObject(m)) {
        Json object = Json::object();
        for (const auto& [key, v] : m) object[*key.getIf<std::string>()] = valueToJson(v, style);
        return object;
      }
      Json pairs = Json::array();
      for (const auto& [key, v] : m) {
        // The explicit array call keeps the pair a list. From a plain braced list the library
        // would build an object whenever both parts are two-item lists starting with text.
        pairs.push_back(Json::array({valueToJson(key, style), valueToJson(v, style)}));
      }
      return tagged("$map", std::move(pairs));
    }
  };
  return std::visit(Visitor{style}, value.variant());
}

std::string dumpJson(const Json& json) {
  // An indent of -1 keeps the output on one line, and false leaves non-ASCII characters unescaped.
  // The replace handler matters because the library's default throws on invalid UTF-8.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string plainJson(const Value& value) {
  // Not for reading back: an int64 7 and an int32 7 both print as 7. The other tags still appear.
  return dumpJson(valueToJson(value, Int64Style::kPlain));
}

std::string toHex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    // The high half of the byte goes first, as readHexBytes expects: 31 gives "1f".
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0xf]);
  }
  return hex;
}

}  // namespace vyn
