/*
 * Checks the JSON text form of `Value` in both directions. Text passes through `parseJson` and
 * then `valueFromJson` to become a value, and returns through `valueToJson` and `dumpJson`; two
 * helpers chain those steps so that tables can compare whole texts. The two reading stages are
 * tested apart: malformed tags must parse as JSON and fail in the conversion, while out-of-range
 * numbers, repeated keys and excess depth must already fail in the parser.
 */
#include "json/json_value.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "support/value_printing.h"

namespace vyn {
namespace {

// Failures are noted with EXPECT because gtest's ASSERT macros return without a value and so
// cannot be used here. Each result is checked before `value()` is read, and a null value stands in
// after a failure so that the remaining table rows still run.
Value fromText(const std::string& text) {
  Decoded<Json> json = parseJson(text);
  EXPECT_TRUE(json.ok()) << text << ": " << json.error();
  if (!json.ok()) return Value();
  Decoded<Value> value = valueFromJson(json.value());
  EXPECT_TRUE(value.ok()) << text << ": " << value.error();
  return value.ok() ? value.value() : Value();
}

// Uses the default, exact style, in which an int64 that would fit in an int32 is tagged:
// `int64_t{5}` prints as `{"$int64":5}`.
std::string toText(const Value& v) { return dumpJson(valueToJson(v)); }

// Catches a kind lost or changed on the way in or out: each text reads as the value and the value
// prints as the same text, so anything printed can be pasted back.
TEST(JsonValueTest, ValuesAndTheirTextMapBothWays) {
  // `text` is both the input and the expected output, so it must be spelled exactly as the printer
  // does it: `1e+300`, without spaces between items.
  struct Case {
    const char* name;
    std::string text;
    Value value;
  };
  // An untagged integer reads as int32 when it fits and as int64 otherwise. So 2147483648 needs no
  // tag, while a 64-bit 5 does, or it would come back as an int32.
  const Case kCases[] = {
      {"null", "null", Value()},
      {"true", "true", Value(true)},
      {"text", "\"中文\"", Value("中文")},
      {"int32 max", "2147483647", Value(int32_t{2147483647})},
      {"int32 min", "-2147483648", Value(std::numeric_limits<int32_t>::min())},
      {"just above int32", "2147483648", Value(int64_t{2147483648})},
      {"just below int32", "-2147483649", Value(int64_t{-2147483649})},
      {"int64 max", "9223372036854775807", Value(std::numeric_limits<int64_t>::max())},
      {"int64 min", "-9223372036854775808", Value(std::numeric_limits<int64_t>::min())},
      {"small int64 is tagged", "{\"$int64\":5}", Value(int64_t{5})},
      {"whole float64 keeps a fraction", "1.0", Value(1.0)},
      {"float64 shortest", "0.1", Value(0.1)},
      {"float64 negative zero", "-0.0", Value(-0.0)},
      {"float64 large", "1e+300", Value(1e300)},
      {"NaN", "{\"$float64\":\"NaN\"}", Value(std::numeric_limits<double>::quiet_NaN())},
      {"Infinity", "{\"$float64\":\"Infinity\"}", Value(std::numeric_limits<double>::infinity())},
      {"-Infinity", "{\"$float64\":\"-Infinity\"}",
       Value(-std::numeric_limits<double>::infinity())},
      {"bytes", "{\"$bytes\":\"ba5eba11\"}", Value(Value::Bytes{0xba, 0x5e, 0xba, 0x11})},
      {"empty bytes", "{\"$bytes\":\"\"}", Value(Value::Bytes{})},
      {"int32 list", "{\"$int32s\":[1,-1]}", Value(Value::Int32List{1, -1})},
      {"int64 list", "{\"$int64s\":[1,9223372036854775807]}",
       Value(Value::Int64List{1, std::numeric_limits<int64_t>::max()})},
      {"float32 list prints each float shortest", "{\"$float32s\":[0.1,1.0,\"NaN\"]}",
       Value(Value::Float32List{0.1f, 1.0f, std::numeric_limits<float>::quiet_NaN()})},
      {"float64 list", "{\"$float64s\":[0.5,\"-Infinity\"]}",
       Value(Value::Float64List{0.5, -std::numeric_limits<double>::infinity()})},
      {"list", "[1,\"a\",null]", Value(ValueList{Value(int32_t{1}), Value("a"), Value()})},
      {"text map keeps its order", "{\"b\":1,\"a\":2}",
       Value(ValueMap{{Value("b"), Value(int32_t{1})}, {Value("a"), Value(int32_t{2})}})},
      {"empty map", "{}", Value(ValueMap{})},
      {"map with non-text keys", "{\"$map\":[[1,\"x\"],[{\"$bytes\":\"00\"},true]]}",
       Value(ValueMap{{Value(int32_t{1}), Value("x")}, {Value(Value::Bytes{0}), Value(true)}})},
      {"one-key map with a $ key is no tag", "{\"$map\":[[\"$int32\",1]]}",
       Value(ValueMap{{Value("$int32"), Value(int32_t{1})}})},
      {"$ keys in a bigger map are plain", "{\"$a\":1,\"b\":2}",
       Value(ValueMap{{Value("$a"), Value(int32_t{1})}, {Value("b"), Value(int32_t{2})}})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Value read = fromText(c.text);
    // NaN equals nothing, itself included; its text says enough.
    if (c.text.find("NaN") == std::string::npos) {
      EXPECT_EQ(read, c.value);
    }
    // Comparing texts also tells -0.0 from 0.0, which are equal as doubles.
    EXPECT_EQ(toText(read), c.text);
    // Printing the table's own value ties the NaN rows to it, since they skip the comparison
    // above.
    EXPECT_EQ(toText(c.value), c.text);
  }
}

// Catches the plain style tagging integers where people read them, or the exact style not.
TEST(JsonValueTest, PlainStylePrintsEveryIntegerBare) {
  // 1500 fits in an int32, so the bare form reads back with the narrower type; only the tagged
  // form keeps the width.
  const Value v(ValueMap{{Value("positionMs"), Value(int64_t{1500})}});
  EXPECT_EQ(dumpJson(valueToJson(v, Int64Style::kPlain)), "{\"positionMs\":1500}");
  EXPECT_EQ(dumpJson(valueToJson(v)), "{\"positionMs\":{\"$int64\":1500}}");
}

// Catches malformed tagged values slipping through as something else.
TEST(JsonValueTest, MalformedTagsAreErrors) {
  struct Case {
    const char* text;
    const char* error;  // a part of the message
  };
  // Item numbers in the messages count from zero, so the text "2" in `[1,"2"]` is item 1. 1e39 is
  // a valid double but exceeds the largest float, about 3.4e38. The last row puts the bad tag
  // inside a list, so the error has to travel out of the nested value.
  const Case kCases[] = {
      {"{\"$int32\":2147483648}", "$int32 needs an integer"},
      {"{\"$int32\":1.5}", "$int32 needs an integer"},
      {"{\"$int64\":\"7\"}", "$int64 needs an integer"},
      {"{\"$float64\":\"nan\"}", "$float64 needs a number"},
      {"{\"$bytes\":\"abc\"}", "even number"},
      {"{\"$bytes\":\"zz\"}", "not a hex digit"},
      {"{\"$bytes\":12}", "$bytes needs a text"},
      {"{\"$map\":{\"a\":1}}", "$map needs a list"},
      {"{\"$map\":[[1]]}", "not a [key, value] pair"},
      {"{\"$map\":[[1,2],[1,3]]}", "repeats a key"},
      {"{\"$int32s\":[1,\"2\"]}", "$int32s item 1"},
      {"{\"$float32s\":[1e39]}", "float32 range"},
      {"{\"$float64s\":[null]}", "$float64s item 0"},
      {"{\"$int64s\":7}", "$int64s needs a list"},
      {"{\"$nope\":1}", "unknown tag $nope"},
      {"[1,{\"$int32\":null}]", "$int32 needs an integer"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    Decoded<Json> json = parseJson(c.text);
    ASSERT_TRUE(json.ok()) << json.error();
    Decoded<Value> value = valueFromJson(json.value());
    ASSERT_FALSE(value.ok());
    EXPECT_NE(value.error().find(c.error), std::string::npos) << value.error();
  }
}

// Catches the JSON reader silently turning out-of-range numbers into floats, keeping only one of
// two equal keys, or recursing without bound.
TEST(JsonValueTest, ReaderRefusesWhatWouldLoseAValue) {
  struct Case {
    std::string text;
    const char* error;
  };
  // The first two integers lie one step outside the int64 range, and 1e400 is past the largest
  // double, about 1.8e308. The nested row closes every bracket, so depth is its only fault.
  const Case kCases[] = {
      {"9223372036854775808", "beyond the 64-bit range"},
      {"-9223372036854775809", "beyond the 64-bit range"},
      {"[123456789012345678901234567890]", "beyond the 64-bit range"},
      {"1e400", "overflow"},
      {"{\"a\":1,\"a\":2}", "appears twice"},
      {std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']'), "nested deeper"},
      {"{\"a\":", "parse error"},
      {"[1] 2", "parse error"},
      {"\"\xff\"", "parse error"},
  };
  for (const Case& c : kCases) {
    // Cut short so that the deeply nested row doesn't flood the trace.
    SCOPED_TRACE(c.text.substr(0, 40));
    Decoded<Json> json = parseJson(c.text);
    ASSERT_FALSE(json.ok());
    EXPECT_NE(json.error().find(c.error), std::string::npos) << json.error();
  }
  // Exactly `kMaxJsonDepth` levels are still accepted; the refusal starts one deeper.
  EXPECT_TRUE(parseJson(std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']')).ok());
}

// Catches output that throws or breaks on text that is not UTF-8 (the wire carries any bytes).
TEST(JsonValueTest, InvalidUtf8TextStillPrints) {
  // The byte 0xff never occurs in UTF-8, and nlohmann's `dump` throws on such text by default.
  // Only the start of the output is checked, which leaves open how the bad byte is shown.
  const std::string printed = toText(Value(std::string("a\xff")));
  EXPECT_EQ(printed.front(), '"');
  EXPECT_EQ(printed.substr(0, 2), "\"a");
}

}  // namespace
}  // namespace vyn
