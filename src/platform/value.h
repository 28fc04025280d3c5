// The values that cross the host's channels: everything the standard message codec carries.
//
// A `Value` is null, a boolean, a 32- or 64-bit integer, a 64-bit float, UTF-8 text, one of the
// typed lists (bytes, int32, int64, float32, float64), a list of values, or a map whose keys are
// values of any kind. Values are plain data: copy them, compare them, pass them between threads.
//
// How the plugin reads a value is decided once, here, by the reading helpers at the bottom:
// - In command and creation arguments a boolean is not a number and a number is not a boolean
//   (`readInt64`, `readFloat32`, `readLow32`, `readBool`).
// - In the vendor player's dictionaries a boolean counts as the number 0 or 1
//   (`readVendorInt64`, `readVendorFloat32`).
// - A float converted to an integer is truncated toward zero and saturates at the ends of the
//   integer range; NaN gives 0 (`truncateToInt64`).
// Every helper answers "missing" (an empty optional or a null pointer) for a value of another kind.
#ifndef VYN_PLATFORM_VALUE_H_
#define VYN_PLATFORM_VALUE_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vyn {

class Value;

using ValueList = std::vector<Value>;

// A map of values keyed by values of any kind. Entries keep the order in which they were first
// set; setting a key that is already there replaces its value in place. Two maps are equal when
// they hold the same entries, in whatever order (the wire gives maps no order); comparing them
// takes time linear in their size.
class ValueMap {
 public:
  using Entry = std::pair<Value, Value>;
  using const_iterator = std::vector<Entry>::const_iterator;

  ValueMap();
  ValueMap(std::initializer_list<Entry> entries);
  ValueMap(const ValueMap&);
  ValueMap(ValueMap&&) noexcept;
  ValueMap& operator=(const ValueMap&);
  ValueMap& operator=(ValueMap&&) noexcept;
  ~ValueMap();

  // Returns the value under `key`, or nullptr. Looks entries up one by one: fine for the few
  // entries of an argument map; bulk work goes through `fromEntries` and `==`, which hash.
  const Value* find(const Value& key) const;
  const Value* find(std::string_view key) const;
  bool contains(std::string_view key) const;

  void set(Value key, Value value);
  // The map that `set` would build from `entries` in turn (a repeated key keeps its first place
  // and takes its last value), in time linear in their number rather than quadratic: a decoder
  // fills maps from bytes that anyone may have sent.
  static ValueMap fromEntries(std::vector<Entry> entries);
  void set(std::string_view key, Value value);

  // True iff every key is text.
  bool hasTextKeys() const;

  // Defined below `Value`, which an entry needs complete.
  size_t size() const;
  bool empty() const;
  const_iterator begin() const;
  const_iterator end() const;
  void reserve(size_t n);

  friend bool operator==(const ValueMap& a, const ValueMap& b);

 private:
  std::vector<Entry> entries_;
};

class Value {
 public:
  using Bytes = std::vector<uint8_t>;
  using Int32List = std::vector<int32_t>;
  using Int64List = std::vector<int64_t>;
  using Float32List = std::vector<float>;
  using Float64List = std::vector<double>;
  using Variant = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, Bytes,
                               Int32List, Int64List, Float32List, Float64List, ValueList, ValueMap>;

  // Null.
  Value() = default;
  // Each constructor takes exactly its own kind, so a pointer never turns into a boolean and an
  // int64 never narrows to an int32 by accident.
  explicit Value(bool b) : v_(b) {}
  explicit Value(int32_t i) : v_(i) {}
  explicit Value(int64_t i) : v_(i) {}
  explicit Value(double d) : v_(d) {}
  explicit Value(std::string s) : v_(std::move(s)) {}
  explicit Value(std::string_view s) : v_(std::in_place_type<std::string>, s) {}
  explicit Value(const char* s) : v_(std::in_place_type<std::string>, s) {}
  explicit Value(Bytes b) : v_(std::move(b)) {}
  explicit Value(Int32List l) : v_(std::move(l)) {}
  explicit Value(Int64List l) : v_(std::move(l)) {}
  explicit Value(Float32List l) : v_(std::move(l)) {}
  explicit Value(Float64List l) : v_(std::move(l)) {}
  explicit Value(ValueList l) : v_(std::move(l)) {}
  explicit Value(ValueMap m) : v_(std::move(m)) {}
  template <typename T>
  explicit Value(T) = delete;  // no conversions from other types (char, float, pointers, ...)

  bool isNull() const { return std::holds_alternative<std::monostate>(v_); }
  // True for int32 and int64 (the wire's two widths of one integer kind) and float64.
  bool isNumber() const {
    return std::holds_alternative<int32_t>(v_) || std::holds_alternative<int64_t>(v_) ||
           std::holds_alternative<double>(v_);
  }
  // Typed access: a pointer to the held value, or nullptr when the value is of another kind.
  template <typename T>
  const T* getIf() const {
    return std::get_if<T>(&v_);
  }
  template <typename T>
  T* getIf() {
    return std::get_if<T>(&v_);
  }

  const Variant& variant() const { return v_; }

  // Replaces the value with a `T` made of `args`, in place (for a reader that fills values as it
  // goes, without a temporary to move from).
  template <typename T, typename... Args>
  T& emplace(Args&&... args) {
    return v_.template emplace<T>(std::forward<Args>(args)...);
  }

  // Kinds compare by kind first: int32 5 and int64 5 are different values. Floats (alone and in
  // float lists) are the same when they are equal numbers or have the same bits: zeros of both
  // signs are one value, and a NaN equals a NaN of the same bits (though no other number), so
  // that equality is an equivalence and a decoded NaN equals itself. As map keys this makes
  // repeated NaNs of one bit pattern one key, whose last value wins like any repeated key's.
  friend bool operator==(const Value& a, const Value& b);

 private:
  Variant v_;
};

inline bool ValueMap::contains(std::string_view key) const { return find(key) != nullptr; }
inline size_t ValueMap::size() const { return entries_.size(); }
inline bool ValueMap::empty() const { return entries_.empty(); }
inline ValueMap::const_iterator ValueMap::begin() const { return entries_.begin(); }
inline ValueMap::const_iterator ValueMap::end() const { return entries_.end(); }
inline void ValueMap::reserve(size_t n) { entries_.reserve(n); }

// How much comparing and hashing of values this thread has done so far: one for each value
// visited and each slot a key lookup looked at, plus the length of each text and typed list. Tests
// and fuzzing read it to check that the work of decoding stays in proportion to the input;
// counting is a plain thread-local add.
uint64_t valueComparisonWork();

// Truncates toward zero into int64; NaN gives 0, values beyond the range saturate.
int64_t truncateToInt64(double d);
// Rounds a double to the nearest float, giving an infinity beyond the float range.
float narrowToFloat32(double d);
// Rounds to the nearest integer, halves away from zero, and saturates into int64; NaN gives 0.
int64_t roundHalfAwayToInt64(float f);

// Reading rules for command and creation arguments.
// A number (int32, int64, float64) as int64, a float64 truncated toward zero.
std::optional<int64_t> readInt64(const Value& v);
// A number as a 32-bit float.
std::optional<float> readFloat32(const Value& v);
// The low 32 bits of a number's integer value.
std::optional<uint32_t> readLow32(const Value& v);
// A boolean.
std::optional<bool> readBool(const Value& v);
// Text.
inline const std::string* readText(const Value& v) { return v.getIf<std::string>(); }
// A map whose keys are all text, or nullptr (also for null and every other kind).
const ValueMap* readTextKeyedMap(const Value& v);

// Reading rules for the vendor player's dictionaries: as above, and a boolean counts as 0 or 1.
std::optional<int64_t> readVendorInt64(const Value& v);
std::optional<float> readVendorFloat32(const Value& v);
// True for numbers and booleans.
inline bool isVendorNumber(const Value& v) { return v.isNumber() || v.getIf<bool>() != nullptr; }

// Looks `key` up in an optional map; nullptr when the map or the key is missing.
const Value* findIn(const ValueMap* map, std::string_view key);

// The entry under `key` of an optional map, read with `read` (one of the readers above): missing
// when the map or the key is, or when `read` finds another kind.
template <typename Read>
auto readIn(const ValueMap* map, std::string_view key, Read read) {
  const Value* entry = findIn(map, key);
  return entry != nullptr ? read(*entry) : decltype(read(*entry)){};
}

}  // namespace vyn

#endif  // VYN_PLATFORM_VALUE_H_
