#include "platform/value.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace vyn {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kFloatInf = std::numeric_limits<float>::infinity();
constexpr float kFloatMax = std::numeric_limits<float>::max();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr double kTwoTo63 = 9223372036854775808.0;

Value i32(int32_t i) { return Value(i); }
Value i64(int64_t i) { return Value(i); }
Value textKeyed() { return Value(ValueMap{{Value("a"), i32(1)}}); }

// Keys in iteration order.
std::vector<Value> keysOf(const ValueMap& m) {
  std::vector<Value> keys;
  for (const ValueMap::Entry& e : m) keys.push_back(e.first);
  return keys;
}

// Catches a constructor that lets a pointer, char or float slip in as another kind.
TEST(ValueTest, TakesOnlyItsOwnKinds) {
  static_assert(!std::is_constructible_v<Value, int*>);
  static_assert(!std::is_constructible_v<Value, char>);
  static_assert(!std::is_constructible_v<Value, float>);
  static_assert(!std::is_convertible_v<bool, Value>);
  static_assert(!std::is_convertible_v<const char*, Value>);
  EXPECT_NE(Value("1").getIf<std::string>(), nullptr);
  EXPECT_NE(Value(true).getIf<bool>(), nullptr);
}

// Catches an equality that merges the two integer widths or a float with an integer.
TEST(ValueTest, ComparesKindFirst) {
  struct Case {
    const char* name;
    Value a;
    Value b;
    bool equal;
  };
  const Case kCases[] = {
      {"int32 and int64 of one number", i32(5), i64(5), false},
      {"int32 and float64 of one number", i32(1), Value(1.0), false},
      {"false and int32 0", Value(false), i32(0), false},
      {"null and empty text", Value(), Value(""), false},
      {"text and byte list", Value("a"), Value(Value::Bytes{'a'}), false},
      {"same int64", i64(5), i64(5), true},
      {"same nested list", Value(ValueList{Value("x"), Value(ValueList{})}),
       Value(ValueList{Value("x"), Value(ValueList{})}), true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a == c.b, c.equal);
  }
}

// Catches an `isNumber` that forgets a width or counts booleans or typed lists.
TEST(ValueTest, KnowsWhatIsANumber) {
  struct Case {
    const char* name;
    Value v;
    bool number;
    bool vendorNumber;
  };
  const Case kCases[] = {
      {"int32", i32(0), true, true},
      {"int64", i64(0), true, true},
      {"float64", Value(0.0), true, true},
      {"true", Value(true), false, true},
      {"null", Value(), false, false},
      {"text", Value("1"), false, false},
      {"int32 list", Value(Value::Int32List{1}), false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.v.isNumber(), c.number);
    EXPECT_EQ(isVendorNumber(c.v), c.vendorNumber);
  }
}

// Catches undefined or wrong float-to-integer conversion at the ends of the int64 range.
TEST(ValueTest, TruncatesToInt64AndSaturates) {
  struct Case {
    const char* name;
    double d;
    int64_t expected;
  };
  const Case kCases[] = {
      {"NaN", kNaN, 0},
      {"+inf", kInf, kMax64},
      {"-inf", -kInf, kMin64},
      {"2^63", kTwoTo63, kMax64},
      {"largest double below 2^63", std::nextafter(kTwoTo63, 0.0), 9223372036854774784},
      {"-2^63", -kTwoTo63, kMin64},
      {"next double below -2^63", std::nextafter(-kTwoTo63, -kInf), kMin64},
      {"smallest double above -2^63", std::nextafter(-kTwoTo63, 0.0), -9223372036854774784},
      {"1e300", 1e300, kMax64},
      {"-1e300", -1e300, kMin64},
      {"1.9", 1.9, 1},
      {"-1.9", -1.9, -1},
      {"-0.5", -0.5, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(truncateToInt64(c.d), c.expected);
  }
}

// Catches undefined double-to-float conversion beyond the float range, or a wrong rounding there.
TEST(ValueTest, NarrowsToFloat32) {
  struct Case {
    const char* name;
    double d;
    float expected;
  };
  const Case kCases[] = {
      {"0.1", 0.1, 0.1f},
      {"largest float", static_cast<double>(kFloatMax), kFloatMax},
      {"just below halfway to 2^128", 0x1.fffffefffffffp127, kFloatMax},
      {"halfway to 2^128", 0x1.ffffffp127, kFloatInf},
      {"minus halfway to 2^128", -0x1.ffffffp127, -kFloatInf},
      {"1e39", 1e39, kFloatInf},
      {"-1e300", -1e300, -kFloatInf},
      {"+inf", kInf, kFloatInf},
      {"below the smallest float", 1e-50, 0.0f},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(narrowToFloat32(c.d), c.expected);
  }
  EXPECT_TRUE(std::isnan(narrowToFloat32(kNaN)));
}

// Catches rounding half to even, toward zero, or an overflowing conversion of a huge float.
TEST(ValueTest, RoundsHalfAwayFromZero) {
  struct Case {
    const char* name;
    float f;
    int64_t expected;
  };
  const Case kCases[] = {
      {"0.5", 0.5f, 1},
      {"-0.5", -0.5f, -1},
      {"2.5", 2.5f, 3},
      {"-2.5", -2.5f, -3},
      {"just below 0.5", 0.49999997f, 0},
      {"2^23 - 0.5", 8388607.5f, 8388608},
      {"2^63", 0x1p63f, kMax64},
      {"-2^63", -0x1p63f, kMin64},
      {"1e30", 1e30f, kMax64},
      {"-inf", -kFloatInf, kMin64},
      {"NaN", std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(roundHalfAwayToInt64(c.f), c.expected);
  }
}

// Catches argument readers that take a boolean as a number or miss one integer width.
TEST(ValueTest, ReadsArgumentNumbers) {
  struct Case {
    const char* name;
    Value v;
    std::optional<int64_t> int64;
    std::optional<float> float32;
    std::optional<uint32_t> low32;
  };
  const Case kCases[] = {
      {"int32", i32(-7), -7, -7.0f, 0xfffffff9u},
      {"int64 beyond 32 bits", i64(0x100000005), 0x100000005, 4294967296.0f, 5u},
      {"int64 rounded as float", i64(16777217), 16777217, 16777216.0f, 16777217u},
      {"float64 truncated", Value(2.9), 2, 2.9f, 2u},
      {"negative float64 truncated", Value(-1.5), -1, -1.5f, 0xffffffffu},
      {"float64 beyond 32 bits", Value(4294967299.0), 4294967299, 4294967296.0f, 3u},
      {"float64 beyond int64", Value(1e300), kMax64, kFloatInf, 0xffffffffu},
      {"true", Value(true), std::nullopt, std::nullopt, std::nullopt},
      {"null", Value(), std::nullopt, std::nullopt, std::nullopt},
      {"text", Value("5"), std::nullopt, std::nullopt, std::nullopt},
      {"int32 list", Value(Value::Int32List{5}), std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readInt64(c.v), c.int64);
    EXPECT_EQ(readFloat32(c.v), c.float32);
    EXPECT_EQ(readLow32(c.v), c.low32);
  }

  const Value nan(kNaN);
  EXPECT_EQ(readInt64(nan), 0);
  EXPECT_EQ(readLow32(nan), 0u);
  ASSERT_TRUE(readFloat32(nan).has_value());
  EXPECT_TRUE(std::isnan(*readFloat32(nan)));
}

// Catches a vendor reader that refuses booleans, or an argument reader that accepts them.
TEST(ValueTest, ReadsBooleansByContext) {
  struct Case {
    const char* name;
    Value v;
    std::optional<bool> argument;
    std::optional<int64_t> vendorInt64;
    std::optional<float> vendorFloat32;
  };
  const Case kCases[] = {
      {"true", Value(true), true, 1, 1.0f},
      {"false", Value(false), false, 0, 0.0f},
      {"int32 1", i32(1), std::nullopt, 1, 1.0f},
      {"int32 0", i32(0), std::nullopt, 0, 0.0f},
      {"float64", Value(2.5), std::nullopt, 2, 2.5f},
      {"int64", i64(3), std::nullopt, 3, 3.0f},
      {"null", Value(), std::nullopt, std::nullopt, std::nullopt},
      {"text", Value("true"), std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readBool(c.v), c.argument);
    EXPECT_EQ(readVendorInt64(c.v), c.vendorInt64);
    EXPECT_EQ(readVendorFloat32(c.v), c.vendorFloat32);
  }
}

// Catches text and map readers that accept another kind, or a map with a non-text key.
TEST(ValueTest, ReadsTextAndTextKeyedMaps) {
  struct Case {
    const char* name;
    Value v;
    bool text;
    bool textKeyedMap;
  };
  const Case kCases[] = {
      {"text", Value("a"), true, false},
      {"empty text", Value(""), true, false},
      {"byte list", Value(Value::Bytes{'a'}), false, false},
      {"null", Value(), false, false},
      {"text-keyed map", textKeyed(), false, true},
      {"empty map", Value(ValueMap{}), false, true},
      {"map with an int32 key", Value(ValueMap{{Value("a"), i32(1)}, {i32(1), i32(2)}}), false,
       false},
      {"map with a null key", Value(ValueMap{{Value(), i32(1)}}), false, false},
      {"list", Value(ValueList{Value("a")}), false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The readers point into the value itself, never at a copy.
    EXPECT_EQ(readText(c.v), c.text ? c.v.getIf<std::string>() : nullptr);
    EXPECT_EQ(readTextKeyedMap(c.v), c.textKeyedMap ? c.v.getIf<ValueMap>() : nullptr);
  }

  Value map = textKeyed();
  EXPECT_EQ(findIn(nullptr, "a"), nullptr);
  EXPECT_EQ(findIn(map.getIf<ValueMap>(), "b"), nullptr);
  ASSERT_NE(findIn(map.getIf<ValueMap>(), "a"), nullptr);
  EXPECT_EQ(*findIn(map.getIf<ValueMap>(), "a"), i32(1));
}

// Catches a map that reorders entries or appends a repeated key.
TEST(ValueMapTest, KeepsFirstSetOrderAndReplacesInPlace) {
  ValueMap m;
  m.set("c", i32(1));
  m.set("a", i32(2));
  m.set(i32(7), i32(3));
  m.set("a", i32(4));
  EXPECT_EQ(keysOf(m), (std::vector<Value>{Value("c"), Value("a"), i32(7)}));
  ASSERT_NE(m.find("a"), nullptr);
  EXPECT_EQ(*m.find("a"), i32(4));

  ValueMap listed{{Value("x"), i32(1)}, {Value("y"), i32(2)}, {Value("x"), i32(3)}};
  EXPECT_EQ(keysOf(listed), (std::vector<Value>{Value("x"), Value("y")}));
  EXPECT_EQ(*listed.find("x"), i32(3));
}

// Catches a lookup that treats keys of different kinds (int32 1, int64 1, "1", true) as one.
TEST(ValueMapTest, KeysOfDifferentKindsAreDifferent) {
  ValueMap m{{i32(1), Value("int32")},
             {i64(1), Value("int64")},
             {Value("1"), Value("text")},
             {Value(true), Value("bool")}};
  EXPECT_EQ(m.size(), 4u);
  EXPECT_FALSE(m.hasTextKeys());
  struct Case {
    const char* name;
    Value key;
    const char* expected;
  };
  const Case kCases[] = {
      {"int32", i32(1), "int32"},
      {"int64", i64(1), "int64"},
      {"text", Value("1"), "text"},
      {"bool", Value(true), "bool"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Value* found = m.find(c.key);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, Value(c.expected));
  }
  ASSERT_NE(m.find("1"), nullptr);
  EXPECT_EQ(*m.find("1"), Value("text"));
  EXPECT_EQ(m.find(Value(1.0)), nullptr);
}

// Catches a map equality that depends on entry order or misses a missing or extra entry.
TEST(ValueMapTest, ComparesByContent) {
  const ValueMap ab{{Value("a"), i32(1)}, {Value("b"), i32(2)}};
  struct Case {
    const char* name;
    ValueMap other;
    bool equal;
  };
  const Case kCases[] = {
      {"same order", {{Value("a"), i32(1)}, {Value("b"), i32(2)}}, true},
      {"other order", {{Value("b"), i32(2)}, {Value("a"), i32(1)}}, true},
      {"other value", {{Value("a"), i32(1)}, {Value("b"), i64(2)}}, false},
      {"missing entry", {{Value("a"), i32(1)}}, false},
      {"extra entry", {{Value("a"), i32(1)}, {Value("b"), i32(2)}, {Value("c"), i32(3)}}, false},
      {"other key", {{Value("a"), i32(1)}, {Value("c"), i32(2)}}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ab == c.other, c.equal);
    EXPECT_EQ(c.other == ab, c.equal);
  }

  // Nested maps compare by content too.
  Value outer1(ValueMap{{Value("m"), Value(ab)}});
  Value outer2(ValueMap{{Value("m"), Value(ValueMap{{Value("b"), i32(2)}, {Value("a"), i32(1)}})}});
  EXPECT_EQ(outer1, outer2);
}

// Catches float equality that is no equivalence (a NaN unequal to itself, so a decoded NaN never
// equals what was sent and NaN keys never meet) or that merges what must stay apart.
TEST(ValueTest, ComparesFloatsAsSameNumberOrSameBits) {
  const double otherNaN = std::bit_cast<double>(std::bit_cast<uint64_t>(kNaN) | 1);
  struct Case {
    const char* name;
    Value a;
    Value b;
    bool equal;
  };
  const Case kCases[] = {
      {"NaN and itself", Value(kNaN), Value(kNaN), true},
      {"NaNs of other payloads", Value(kNaN), Value(otherNaN), false},
      {"NaN and a number", Value(kNaN), Value(0.0), false},
      {"zeros of both signs", Value(0.0), Value(-0.0), true},
      {"float64 lists with NaN", Value(Value::Float64List{1, kNaN}),
       Value(Value::Float64List{1, kNaN}), true},
      {"float32 lists with NaN and zeros",
       Value(Value::Float32List{std::numeric_limits<float>::quiet_NaN(), -0.0f}),
       Value(Value::Float32List{std::numeric_limits<float>::quiet_NaN(), 0.0f}), true},
      {"float lists of other lengths", Value(Value::Float64List{1}),
       Value(Value::Float64List{1, 1}), false},
      {"maps keyed by NaN", Value(ValueMap{{Value(kNaN), i32(1)}}),
       Value(ValueMap{{Value(kNaN), i32(1)}}), true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.b == c.a, c.equal);
  }
  ValueMap m;
  m.set(Value(kNaN), i32(1));
  m.set(Value(otherNaN), i32(2));
  m.set(Value(kNaN), i32(3));
  EXPECT_EQ(m.size(), 2u);
  ASSERT_NE(m.find(Value(kNaN)), nullptr);
  EXPECT_EQ(*m.find(Value(kNaN)), i32(3));
}

// Catches a bulk build that differs from setting entries one by one: a repeated key must keep its
// first place and take its last value, at any size (small maps and large ones are built
// differently), and keys equal under `==` but spelled differently (zeros of both signs, maps in
// another order) must meet, as must NaNs of one bit pattern, while int32 and int64 keys stay apart.
TEST(ValueMapTest, BuildsFromEntriesAsSetDoes) {
  const ValueMap ab{{Value("a"), i32(1)}, {Value("b"), i32(2)}};
  const ValueMap ba{{Value("b"), i32(2)}, {Value("a"), i32(1)}};
  const std::vector<ValueMap::Entry> tricky = {
      {Value(0.0), Value("plus zero")},
      {Value(-0.0), Value("minus zero")},
      {i32(5), Value("int32")},
      {i64(5), Value("int64")},
      {Value(ab), Value("map")},
      {Value(ba), Value("same map")},
      {Value(ValueList{i32(1)}), Value("list")},
      {Value(Value::Float32List{-0.0f}), Value("floats")},
      {Value(Value::Float32List{0.0f}), Value("same floats")},
      {Value(kNaN), Value("NaN")},
      {Value(kNaN), Value("same NaN")},
  };
  for (const size_t filler : {size_t{0}, size_t{40}}) {
    SCOPED_TRACE(filler);
    std::vector<ValueMap::Entry> entries = tricky;
    for (size_t i = 0; i < filler; ++i) {
      entries.emplace_back(Value(std::to_string(i % 25)), i64(static_cast<int64_t>(i)));
    }
    ValueMap expected;
    for (const auto& [key, value] : entries) expected.set(key, value);
    const ValueMap built = ValueMap::fromEntries(entries);
    EXPECT_EQ(keysOf(built), keysOf(expected));
    EXPECT_EQ(built, expected);
    EXPECT_EQ(*built.find(Value(0.0)), Value("minus zero"));
    EXPECT_EQ(*built.find(Value(ab)), Value("same map"));
    EXPECT_EQ(*built.find(Value(kNaN)), Value("same NaN"));
  }
}

// Catches a small text-keyed map built from entries that misses a repeat or invents one: keys of
// one length that differ in their last byte only, lengths 64 apart, empty keys, a key that is a
// prefix of another, repeats far apart, and maps on both sides of the size from which keys go to
// a hashed table; each must build what setting the entries in turn builds.
TEST(ValueMapTest, BuildsSmallTextKeyedMapsAsSetDoes) {
  const std::string x65(65, 'x');
  const std::string x65y = std::string(64, 'x') + "y";
  auto numbered = [](size_t n, std::vector<std::string> more) {
    std::vector<std::string> keys;
    for (size_t i = 0; i < n; ++i) keys.push_back("key" + std::to_string(i));
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
  };
  struct Case {
    const char* name;
    std::vector<std::string> keys;
  };
  const Case kCases[] = {
      {"one length, last byte apart", {"positionMs", "durationMs", "positionMt"}},
      {"one length, repeated", {"positionMs", "durationMs", "positionMs"}},
      {"lengths 64 apart", {"x", x65, "y", x65y}},
      {"lengths 64 apart, repeated", {"x", x65, "y", x65y, x65, "x"}},
      {"empty keys", {"", "a", ""}},
      {"a prefix of another", {"EVT_PLAY_PROGRESS", "EVT_PLAY_PROGRESS_MS"}},
      {"first repeated last", numbered(15, {"key0"})},
      {"sixteen distinct", numbered(16, {})},
      {"sixteen, last repeats one", numbered(15, {"key7"})},
      {"seventeen distinct", numbered(17, {})},
      {"seventeen, last repeats the first", numbered(16, {"key0"})},
      {"every key twice", {"a", "bb", "a", "bb", "a", "bb"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<ValueMap::Entry> entries;
    for (size_t i = 0; i < c.keys.size(); ++i) {
      entries.emplace_back(Value(c.keys[i]), i64(static_cast<int64_t>(i)));
    }
    ValueMap expected;
    for (const auto& [key, value] : entries) expected.set(key, value);
    const ValueMap built = ValueMap::fromEntries(entries);
    EXPECT_EQ(keysOf(built), keysOf(expected));
    EXPECT_EQ(built, expected);
  }
}

// Catches a key table too small for its keys: comparing maps that differ in one key looks a
// missing key up, which in a full table never ends (CTest's time limit then fails the test).
// Sizes on both sides of each table size.
TEST(ValueMapTest, ComparesMapsOfEverySizeThatDifferInOneKey) {
  constexpr size_t kSizes[] = {1, 2, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 256};
  for (size_t n : kSizes) {
    SCOPED_TRACE(n);
    ValueMap a;
    ValueMap b;
    for (size_t i = 0; i < n; ++i) {
      a.set(Value("key" + std::to_string(i)), i64(1));
      b.set(Value(i + 1 == n ? std::string("other") : "key" + std::to_string(i)), i64(1));
    }
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(b == a);
    EXPECT_TRUE(a == a);
  }
}

}  // namespace
}  // namespace vyn
