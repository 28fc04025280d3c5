#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/standard_message_codec.h"
#include "platform/standard_method_codec.h"

namespace vyn {
namespace {

// "03 78 56 34 12" to bytes; spaces are ignored.
Bytes hex(std::string_view text) {
  Bytes out;
  int high = -1;
  for (char c : text) {
    int nibble = -1;
    if (c >= '0' && c <= '9') nibble = c - '0';
    if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
    if (nibble < 0) continue;
    if (high < 0) {
      high = nibble;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + nibble));
      high = -1;
    }
  }
  return out;
}

Bytes repeat(size_t n, uint8_t b) { return Bytes(n, b); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::string toHex(const Bytes& bytes, size_t from = 0, size_t count = 32) {
  std::string out;
  for (size_t i = from; i < bytes.size() && i < from + count; ++i) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02x ", bytes[i]);
    out += buf;
  }
  if (from + count < bytes.size()) out += "...";
  return out;
}

// Compares byte vectors and, on a mismatch, shows where they first differ.
::testing::AssertionResult sameBytes(const Bytes& actual, const Bytes& expected) {
  size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  if (i == actual.size() && i == expected.size()) return ::testing::AssertionSuccess();
  size_t from = i < 8 ? 0 : i - 8;
  return ::testing::AssertionFailure()
         << "sizes " << actual.size() << " and " << expected.size() << ", first difference at " << i
         << "\n  actual:   [" << from << "] " << toHex(actual, from) << "\n  expected: [" << from
         << "] " << toHex(expected, from);
}

const StandardMessageCodec& messageCodec() { return StandardMessageCodec::sharedInstance(); }
const StandardMethodCodec& methodCodec() { return StandardMethodCodec::sharedInstance(); }

// The one checker: the value encodes to exactly these bytes, and the bytes decode to the value.
void expectCodesAs(const Value& value, const Bytes& bytes) {
  EXPECT_TRUE(sameBytes(messageCodec().encodeMessage(value), bytes));
  Decoded<Value> decoded = messageCodec().decodeMessage(bytes);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_TRUE(decoded.value() == value)
      << "decoded value encodes as " << toHex(messageCodec().encodeMessage(decoded.value()));
}

void expectDecodeError(const Bytes& bytes) {
  Decoded<Value> decoded = messageCodec().decodeMessage(bytes);
  EXPECT_FALSE(decoded.ok()) << "decoded a value from " << toHex(bytes);
  EXPECT_FALSE(decoded.error().empty());
}

Value text(size_t n) { return Value(std::string(n, 'a')); }

Value nulls(size_t n) { return Value(ValueList(n)); }

Value nested(int depth, Value inner) {
  for (int i = 0; i < depth; ++i) inner = Value(ValueList{std::move(inner)});
  return inner;
}

struct ValueCase {
  const char* name;
  Value value;
  Bytes bytes;
};

// Catches a wrong type byte, byte order or payload for any kind of value.
TEST(StandardMessageCodecTest, CodesEveryKindByteForByte) {
  const ValueCase kCases[] = {
      {"null", Value(), hex("00")},
      {"true", Value(true), hex("01")},
      {"false", Value(false), hex("02")},
      {"int32", Value(int32_t{0x12345678}), hex("03 78 56 34 12")},
      {"int32 -1", Value(int32_t{-1}), hex("03 ff ff ff ff")},
      {"int32 min", Value(std::numeric_limits<int32_t>::min()), hex("03 00 00 00 80")},
      {"int64", Value(int64_t{0x1234567890abcdef}), hex("04 ef cd ab 90 78 56 34 12")},
      // The model's width is kept: a small int64 is not shrunk to int32.
      {"small int64", Value(int64_t{5}), hex("04 05 00 00 00 00 00 00 00")},
      {"int64 min", Value(std::numeric_limits<int64_t>::min()), hex("04 00 00 00 00 00 00 00 80")},
      {"float64 1.0", Value(1.0), hex("06 00 00 00 00 00 00 00 00 00 00 00 00 00 f0 3f")},
      {"float64 -inf", Value(-std::numeric_limits<double>::infinity()),
       hex("06 00 00 00 00 00 00 00 00 00 00 00 00 00 f0 ff")},
      {"string", Value("hello world"), hex("07 0b 68 65 6c 6c 6f 20 77 6f 72 6c 64")},
      {"chinese string", Value("中文字幕"), hex("07 0c e4 b8 ad e6 96 87 e5 ad 97 e5 b9 95")},
      {"empty string", Value(""), hex("07 00")},
      {"byte list", Value(Value::Bytes{0xba, 0x5e, 0xba, 0x11}), hex("08 04 ba 5e ba 11")},
      {"int32 list", Value(Value::Int32List{0x12345678, -1, 0}),
       hex("09 03 00 00 78 56 34 12 ff ff ff ff 00 00 00 00")},
      {"int64 list", Value(Value::Int64List{1, -2}),
       hex("0a 02 00 00 00 00 00 00 01 00 00 00 00 00 00 00 fe ff ff ff ff ff ff ff")},
      {"float32 list", Value(Value::Float32List{1.0f, -2.5f}),
       hex("0e 02 00 00 00 00 80 3f 00 00 20 c0")},
      {"float64 list", Value(Value::Float64List{0.5}),
       hex("0b 01 00 00 00 00 00 00 00 00 00 00 00 00 e0 3f")},
      // Empty typed lists still carry their padding.
      {"empty byte list", Value(Value::Bytes{}), hex("08 00")},
      {"empty int32 list", Value(Value::Int32List{}), hex("09 00 00 00")},
      {"empty int64 list", Value(Value::Int64List{}), hex("0a 00 00 00 00 00 00 00")},
      {"empty float32 list", Value(Value::Float32List{}), hex("0e 00 00 00")},
      {"empty float64 list", Value(Value::Float64List{}), hex("0b 00 00 00 00 00 00 00")},
      {"empty list", Value(ValueList{}), hex("0c 00")},
      {"empty map", Value(ValueMap{}), hex("0d 00")},
      {"list padded from message start", Value(ValueList{Value("a"), Value(3.0)}),
       hex("0c 02 07 01 61 06 00 00 00 00 00 00 00 00 08 40")},
      {"map with keys of any kind",
       Value(ValueMap{{Value(int32_t{1}), Value("a")},
                      {Value(), Value(true)},
                      {Value(ValueList{Value(false)}), Value(ValueMap{})}}),
       hex("0d 03 03 01 00 00 00 07 01 61 00 01 0c 01 02 0d 00")},
      {"event map",
       Value(ValueMap{{Value("type"), Value("ready")}, {Value("positionMs"), Value(int64_t{7})}}),
       hex("0d 02 07 04 74 79 70 65 07 05 72 65 61 64 79"
           " 07 0a 70 6f 73 69 74 69 6f 6e 4d 73 04 07 00 00 00 00 00 00 00")},
  };
  for (const ValueCase& c : kCases) {
    SCOPED_TRACE(c.name);
    expectCodesAs(c.value, c.bytes);
  }
}

// Catches a map entry under a text key read other than as the value alone would be: the reader
// makes such entries whole in their place, one kind at a time, and a float's padding still
// counts from the message start (here after a key of odd length).
TEST(StandardMessageCodecTest, ReadsEveryKindUnderATextKey) {
  const ValueCase kCases[] = {
      {"null", Value(ValueMap{{Value("k"), Value()}}), hex("0d 01 07 01 6b 00")},
      {"true", Value(ValueMap{{Value("k"), Value(true)}}), hex("0d 01 07 01 6b 01")},
      {"false", Value(ValueMap{{Value("k"), Value(false)}}), hex("0d 01 07 01 6b 02")},
      {"int32", Value(ValueMap{{Value("k"), Value(int32_t{-2})}}),
       hex("0d 01 07 01 6b 03 fe ff ff ff")},
      {"int64", Value(ValueMap{{Value("k"), Value(int64_t{3})}}),
       hex("0d 01 07 01 6b 04 03 00 00 00 00 00 00 00")},
      {"float64", Value(ValueMap{{Value("k"), Value(0.5)}}),
       hex("0d 01 07 01 6b 06 00 00 00 00 00 00 00 00 e0 3f")},
      {"float64 after an odd key", Value(ValueMap{{Value("kk"), Value(0.5)}}),
       hex("0d 01 07 02 6b 6b 06 00 00 00 00 00 00 00 e0 3f")},
      {"text", Value(ValueMap{{Value("k"), Value("v")}}), hex("0d 01 07 01 6b 07 01 76")},
      {"a list", Value(ValueMap{{Value("k"), Value(ValueList{Value(true)})}}),
       hex("0d 01 07 01 6b 0c 01 01")},
      {"a map", Value(ValueMap{{Value("k"), Value(ValueMap{{Value("j"), Value(false)}})}}),
       hex("0d 01 07 01 6b 0d 01 07 01 6a 02")},
  };
  for (const ValueCase& c : kCases) {
    SCOPED_TRACE(c.name);
    expectCodesAs(c.value, c.bytes);
  }
  // The legacy large integer, a key or a value, is read as text.
  const Decoded<Value> legacy = messageCodec().decodeMessage(hex("0d 01 05 01 6b 05 02 66 66"));
  ASSERT_TRUE(legacy.ok()) << legacy.error();
  EXPECT_EQ(legacy.value(), Value(ValueMap{{Value("k"), Value("ff")}}));
}

// Catches an off-by-one at the one-, three- and five-byte size boundaries.
TEST(StandardMessageCodecTest, CodesSizesAtEveryWidthBoundary) {
  const ValueCase kCases[] = {
      {"string 253", text(253), cat({hex("07 fd"), repeat(253, 'a')})},
      {"string 254", text(254), cat({hex("07 fe fe 00"), repeat(254, 'a')})},
      {"string 255", text(255), cat({hex("07 fe ff 00"), repeat(255, 'a')})},
      {"string 65535", text(65535), cat({hex("07 fe ff ff"), repeat(65535, 'a')})},
      {"string 65536", text(65536), cat({hex("07 ff 00 00 01 00"), repeat(65536, 'a')})},
      {"byte list 254", Value(Value::Bytes(254, 7)), cat({hex("08 fe fe 00"), repeat(254, 7)})},
      {"byte list 65536", Value(Value::Bytes(65536, 7)),
       cat({hex("08 ff 00 00 01 00"), repeat(65536, 7)})},
      // Element counts, not byte counts, for the other kinds.
      {"list 253", nulls(253), cat({hex("0c fd"), repeat(253, 0)})},
      {"list 254", nulls(254), cat({hex("0c fe fe 00"), repeat(254, 0)})},
      {"list 65536", nulls(65536), cat({hex("0c ff 00 00 01 00"), repeat(65536, 0)})},
      {"int32 list 254", Value(Value::Int32List(254, 0)),
       cat({hex("09 fe fe 00"), repeat(254 * 4, 0)})},
      {"int64 list 65535", Value(Value::Int64List(65535, 0)),
       cat({hex("0a fe ff ff 00 00 00 00"), repeat(65535 * 8, 0)})},
      {"float32 list 65536", Value(Value::Float32List(65536, 0.0f)),
       cat({hex("0e ff 00 00 01 00 00 00"), repeat(65536 * 4, 0)})},
      {"float64 list 255", Value(Value::Float64List(255, 0.0)),
       cat({hex("0b fe ff 00 00 00 00 00"), repeat(255 * 8, 0)})},
  };
  for (const ValueCase& c : kCases) {
    SCOPED_TRACE(c.name);
    expectCodesAs(c.value, c.bytes);
  }

  ValueMap big;
  Bytes bigBytes = hex("0d fe fe 00");
  for (int32_t i = 0; i < 254; ++i) {
    big.set(Value(i), Value());
    Bytes entry = {3, static_cast<uint8_t>(i), 0, 0, 0, 0};
    bigBytes.insert(bigBytes.end(), entry.begin(), entry.end());
  }
  SCOPED_TRACE("map 254");
  expectCodesAs(Value(std::move(big)), bigBytes);
}

// Catches padding measured from the value instead of the message start, for every offset mod 8.
TEST(StandardMessageCodecTest, PadsFromTheMessageStartAtEveryOffset) {
  // The float64 or typed list follows a byte list of n bytes inside a two-element list, so its
  // type byte sits at offset 4 + n; `padding` is the number of zero bytes the writer must add.
  struct Case {
    const char* name;
    uint8_t n;
    Value value;
    Bytes header;  // type byte, plus the size for typed lists
    uint8_t padding;
    Bytes payload;
  };
  const Bytes one64 = hex("00 00 00 00 00 00 f0 3f");
  const Bytes one32 = hex("00 00 80 3f");
  const Bytes int1 = hex("01 00 00 00");
  const Bytes long1 = hex("01 00 00 00 00 00 00 00");
  const Case kCases[] = {
      {"float64", 0, Value(1.0), hex("06"), 3, one64},
      {"float64", 1, Value(1.0), hex("06"), 2, one64},
      {"float64", 2, Value(1.0), hex("06"), 1, one64},
      {"float64", 3, Value(1.0), hex("06"), 0, one64},
      {"float64", 4, Value(1.0), hex("06"), 7, one64},
      {"float64", 5, Value(1.0), hex("06"), 6, one64},
      {"float64", 6, Value(1.0), hex("06"), 5, one64},
      {"float64", 7, Value(1.0), hex("06"), 4, one64},
      {"float64 list", 0, Value(Value::Float64List{1.0}), hex("0b 01"), 2, one64},
      {"float64 list", 1, Value(Value::Float64List{1.0}), hex("0b 01"), 1, one64},
      {"float64 list", 2, Value(Value::Float64List{1.0}), hex("0b 01"), 0, one64},
      {"float64 list", 3, Value(Value::Float64List{1.0}), hex("0b 01"), 7, one64},
      {"float64 list", 4, Value(Value::Float64List{1.0}), hex("0b 01"), 6, one64},
      {"float64 list", 5, Value(Value::Float64List{1.0}), hex("0b 01"), 5, one64},
      {"float64 list", 6, Value(Value::Float64List{1.0}), hex("0b 01"), 4, one64},
      {"float64 list", 7, Value(Value::Float64List{1.0}), hex("0b 01"), 3, one64},
      {"int64 list", 3, Value(Value::Int64List{1}), hex("0a 01"), 7, long1},
      {"empty int64 list", 3, Value(Value::Int64List{}), hex("0a 00"), 7, {}},
      {"int32 list", 0, Value(Value::Int32List{1}), hex("09 01"), 2, int1},
      {"int32 list", 1, Value(Value::Int32List{1}), hex("09 01"), 1, int1},
      {"int32 list", 2, Value(Value::Int32List{1}), hex("09 01"), 0, int1},
      {"int32 list", 3, Value(Value::Int32List{1}), hex("09 01"), 3, int1},
      {"float32 list", 4, Value(Value::Float32List{1.0f}), hex("0e 01"), 2, one32},
      {"float32 list", 5, Value(Value::Float32List{1.0f}), hex("0e 01"), 1, one32},
      {"float32 list", 6, Value(Value::Float32List{1.0f}), hex("0e 01"), 0, one32},
      {"float32 list", 7, Value(Value::Float32List{1.0f}), hex("0e 01"), 3, one32},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(c.n) + " bytes");
    Value list(ValueList{Value(Value::Bytes(c.n, 0xab)), c.value});
    expectCodesAs(list, cat({hex("0c 02 08"), Bytes{c.n}, repeat(c.n, 0xab), c.header,
                             repeat(c.padding, 0), c.payload}));
  }

  // After a three-byte size the float64's type byte is at offset 260.
  SCOPED_TRACE("float64 after a 254-byte string");
  expectCodesAs(Value(ValueList{text(254), Value(1.0)}),
                cat({hex("0c 02 07 fe fe 00"), repeat(254, 'a'), hex("06 00 00 00"), one64}));
}

// Catches a reader that refuses what real writers may send, or mishandles repeated map keys.
TEST(StandardMessageCodecTest, DecodesWhatItDoesNotWrite) {
  const ValueCase kCases[] = {
      {"legacy large integer as text", Value("1f"), hex("05 02 31 66")},
      {"one-byte size in the two-byte form", Value("a"), hex("07 fe 01 00 61")},
      {"one-byte size in the four-byte form", Value("a"), hex("07 ff 01 00 00 00 61")},
      {"repeated map key: the last value wins", Value(ValueMap{{Value("a"), Value(int32_t{2})}}),
       hex("0d 02 07 01 61 03 01 00 00 00 07 01 61 03 02 00 00 00")},
  };
  for (const ValueCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Decoded<Value> decoded = messageCodec().decodeMessage(c.bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_TRUE(decoded.value() == c.value);
  }
}

// Catches an off-by-one in the nesting limit, in either direction.
TEST(StandardMessageCodecTest, NestsUpToTheDepthLimit) {
  constexpr int kMax = StandardMessageCodec::kMaxDepth;
  Bytes deepest;
  for (int i = 0; i < kMax; ++i) deepest.insert(deepest.end(), {0x0c, 0x01});
  deepest.insert(deepest.end(), {0x09, 0x00});  // a typed list adds no level
  deepest.insert(deepest.end(), {0x00, 0x00});  // its padding
  ASSERT_EQ(deepest.size() % 4, 0u);
  expectCodesAs(nested(kMax, Value(Value::Int32List{})), deepest);

  Bytes lists;
  for (int i = 0; i <= kMax; ++i) lists.insert(lists.end(), {0x0c, 0x01});
  lists.push_back(0x00);
  SCOPED_TRACE("lists one level too deep");
  expectDecodeError(lists);

  // Maps as values and as keys count as levels too.
  Bytes maps;
  for (int i = 0; i <= kMax; ++i) maps.insert(maps.end(), {0x0d, 0x01, 0x00});
  maps.push_back(0x00);
  SCOPED_TRACE("map values one level too deep");
  expectDecodeError(maps);

  Bytes keys;
  for (int i = 0; i <= kMax; ++i) keys.insert(keys.end(), {0x0d, 0x01});
  keys.push_back(0x00);
  for (int i = 0; i <= kMax; ++i) keys.push_back(0x00);
  SCOPED_TRACE("map keys one level too deep");
  expectDecodeError(keys);
}

// Catches a reader that reads past the end, trusts a size, or stops before the end.
TEST(StandardMessageCodecTest, RefusesHostileBytes) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case kCases[] = {
      {"nothing", {}},
      {"int32 truncated", hex("03 01 02 03")},
      {"int64 truncated", hex("04 01 02 03 04 05 06 07")},
      {"float64 padding truncated", hex("06 00 00")},
      {"float64 truncated", hex("06 00 00 00 00 00 00 00 00 00 00 00 00 00 f0")},
      {"size missing", hex("07")},
      {"two-byte size truncated", hex("07 fe 01")},
      {"four-byte size truncated", hex("07 ff 01 00 00")},
      {"string longer than the input", hex("07 05 61 62")},
      {"string claims 4 GiB", hex("07 ff ff ff ff ff 61")},
      {"legacy large integer truncated", hex("05 03 31")},
      {"byte list longer than the input", hex("08 ff 00 00 01 00 01 02")},
      {"int32 list padding truncated", hex("09 01 00")},
      {"int32 list truncated", hex("09 02 00 00 01 00 00 00 02 00 00")},
      // 0x40000001 * 4 and 0x20000001 * 8 wrap to the few bytes present in 32-bit arithmetic.
      {"int32 list byte count wraps", hex("09 ff 01 00 00 40 00 00 01 00 00 00")},
      {"int64 list byte count wraps", hex("0a ff 01 00 00 20 00 00 01 00 00 00 00 00 00 00")},
      {"float32 list claims 4G elements", hex("0e ff ff ff ff ff 00 00 00 00 00 00")},
      {"float64 list claims 4G elements", hex("0b ff ff ff ff ff 00 00 00 00 00 00 00 00 00 00")},
      {"list shorter than its count", hex("0c 02 00")},
      {"list claims 4G elements", hex("0c ff ff ff ff ff 00")},
      {"map value missing", hex("0d 01 00")},
      {"map shorter than its count", hex("0d 02 00 00 00")},
      {"map claims 4G entries", hex("0d ff ff ff ff ff 00 00")},
      {"unknown type byte", hex("0f")},
      {"extension type byte", hex("80")},
      {"type byte 255", hex("ff")},
      {"unknown type inside a list", hex("0c 01 0f")},
      {"unknown type as a map key", hex("0d 01 0f 00")},
      {"byte after null", hex("00 00")},
      {"byte after a list", hex("0c 01 00 00")},
      {"byte after a float64", hex("06 00 00 00 00 00 00 00 00 00 00 00 00 00 f0 3f 00")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    expectDecodeError(c.bytes);
  }
}

// Map bytes written by hand from `n` raw key encodings (each followed by `value` bytes), so that
// repeated keys reach the decoder as a sender wrote them.
Bytes mapOfRawKeys(const std::vector<Bytes>& keys, const Bytes& value) {
  Bytes out = {0x0d, 0xff};
  for (size_t i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(keys.size() >> (8 * i)));
  for (const Bytes& key : keys) {
    // A float64 key pads from the message start: leave room for the type byte's padding.
    if (!key.empty() && key[0] == 0x06) {
      out.push_back(0x06);
      while (out.size() % 8 != 0) out.push_back(0);
      out.insert(out.end(), key.begin() + 1, key.end());
    } else {
      out.insert(out.end(), key.begin(), key.end());
    }
    out.insert(out.end(), value.begin(), value.end());
  }
  return out;
}

Bytes float64Key(uint64_t bits) {
  Bytes key = {0x06};
  for (size_t i = 0; i < 8; ++i) key.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  return key;
}

// Catches duplicate-key detection whose work grows with the square of the input: equal keys that
// are big maps (compared entry by entry with linear lookups), thousands of NaN keys (all hashing
// alike while none equalled another), keys whose hashes share their low bits, and big maps
// compared with each other. The result must
// still be what setting the entries in turn gives, and the work (values hashed or compared) a
// small multiple of the bytes.
TEST(StandardMessageCodecTest, DecodesCollidingKeysInLinearWork) {
  constexpr int32_t kN = 3000;
  constexpr uint64_t kQuietNaN = 0x7ff8000000000000ULL;
  ValueMap big;
  ValueMap bigReversed;
  for (int32_t i = 0; i < kN; ++i) big.set(Value(i), Value());
  for (int32_t i = kN - 1; i >= 0; --i) bigReversed.set(Value(i), Value());
  const Bytes bigKey = messageCodec().encodeMessage(Value(big));
  const Bytes bigReversedKey = messageCodec().encodeMessage(Value(bigReversed));

  std::vector<Bytes> sameNaNs(kN, float64Key(kQuietNaN));
  std::vector<Bytes> distinctNaNs;
  ValueMap distinctNaNMap;
  for (uint64_t i = 0; i < kN; ++i) {
    distinctNaNs.push_back(float64Key(kQuietNaN | i));
    distinctNaNMap.set(Value(std::bit_cast<double>(kQuietNaN | i)), Value());
  }
  const Bytes nullValue = hex("00");
  // An int32's hash is the number itself: multiples of 2^16 share their low 16 bits of hash, and
  // would all crowd one run of slots in a table placed by those bits alone.
  std::vector<Bytes> crowdedInts;
  ValueMap crowdedIntMap;
  for (int32_t i = 0; i < kN; ++i) {
    const int32_t key = i * 65536;
    crowdedInts.push_back(messageCodec().encodeMessage(Value(key)));
    crowdedIntMap.set(Value(key), Value());
  }

  struct Case {
    const char* name;
    Bytes bytes;
    Value expected;
  };
  const Case kCases[] = {
      {"two equal map keys, entries in other orders",
       cat({hex("0d 02"), bigKey, hex("03 01 00 00 00"), bigReversedKey, hex("03 02 00 00 00")}),
       Value(ValueMap{{Value(big), Value(int32_t{2})}})},
      {"many NaN keys of one bit pattern: one key, last value", mapOfRawKeys(sameNaNs, nullValue),
       Value(ValueMap{{Value(std::bit_cast<double>(kQuietNaN)), Value()}})},
      {"many NaN keys of distinct payloads: all kept", mapOfRawKeys(distinctNaNs, nullValue),
       Value(distinctNaNMap)},
      {"int32 keys whose hashes share their low bits", mapOfRawKeys(crowdedInts, nullValue),
       Value(crowdedIntMap)},
      {"a list of two big maps in other orders", cat({hex("0c 02"), bigKey, bigReversedKey}),
       Value(ValueList{Value(big), Value(big)})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const uint64_t before = valueComparisonWork();
    Decoded<Value> decoded = messageCodec().decodeMessage(c.bytes);
    const uint64_t decodeWork = valueComparisonWork() - before;
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_LE(decodeWork, 8 * c.bytes.size());
    const uint64_t beforeCompare = valueComparisonWork();
    EXPECT_TRUE(decoded.value() == c.expected);
    EXPECT_LE(valueComparisonWork() - beforeCompare, 8 * c.bytes.size());
  }
}

// The method codec's checkers: encode gives exactly the bytes, and the bytes decode back.
void expectCallCodesAs(const MethodCall& call, const Bytes& bytes) {
  EXPECT_TRUE(sameBytes(methodCodec().encodeMethodCall(call), bytes));
  Decoded<MethodCall> decoded = methodCodec().decodeMethodCall(bytes);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded.value().method, call.method);
  EXPECT_TRUE(decoded.value().arguments == call.arguments);
}

void expectResponseCodesAs(const MethodResponse& response, const Bytes& bytes) {
  EXPECT_TRUE(sameBytes(methodCodec().encodeResponse(response), bytes));
  Decoded<MethodResponse> decoded = methodCodec().decodeResponse(bytes);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_TRUE(decoded.value() == response)
      << "decoded reply encodes as " << toHex(methodCodec().encodeResponse(decoded.value()));
}

// Catches a method call written as anything but the name value then the arguments value, with
// padding counted from the start of the whole call.
TEST(StandardMethodCodecTest, CodesMethodCalls) {
  struct Case {
    const char* name;
    MethodCall call;
    Bytes bytes;
  };
  const Case kCases[] = {
      {"no arguments", {"play", Value()}, hex("07 04 70 6c 61 79 00")},
      {"float64 argument padded after the name",
       {"seek", Value(1.5)},
       hex("07 04 73 65 65 6b 06 00 00 00 00 00 00 00 f8 3f")},
      {"event map",
       {"event", Value(ValueMap{{Value("type"), Value("ready")}})},
       hex("07 05 65 76 65 6e 74 0d 01 07 04 74 79 70 65 07 05 72 65 61 64 79")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    expectCallCodesAs(c.call, c.bytes);
  }
}

// Catches wrong envelope bytes, a stack trace written when absent, or a lost not-implemented.
TEST(StandardMethodCodecTest, CodesReplies) {
  struct Case {
    const char* name;
    MethodResponse response;
    Bytes bytes;
  };
  const Case kCases[] = {
      {"success without value", Value(), hex("00 00")},
      {"success with int32", Value(int32_t{7}), hex("00 03 07 00 00 00")},
      {"success float64 padded after the envelope byte", Value(1.0),
       hex("00 06 00 00 00 00 00 00 00 00 00 00 00 00 f0 3f")},
      {"error with message", MethodError{"E", "boom", Value(), std::nullopt},
       hex("01 07 01 45 07 04 62 6f 6f 6d 00")},
      {"error without message, with stack trace",
       MethodError{"E", std::nullopt, Value(int32_t{7}), "st"},
       hex("01 07 01 45 00 03 07 00 00 00 07 02 73 74")},
      {"error details padded after the envelope", MethodError{"E", std::nullopt, Value(1.0), {}},
       hex("01 07 01 45 00 06 00 00 00 00 00 00 00 00 f0 3f")},
      {"not implemented", kMethodNotImplemented, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    expectResponseCodesAs(c.response, c.bytes);
  }

  // Newer writers may send an explicit null stack trace.
  Decoded<MethodResponse> nullTrace = methodCodec().decodeResponse(hex("01 07 01 45 00 00 00"));
  ASSERT_TRUE(nullTrace.ok()) << nullTrace.error();
  EXPECT_TRUE(nullTrace.value() ==
              MethodResponse(MethodError{"E", std::nullopt, Value(), std::nullopt}));
}

// Catches a method codec that accepts a malformed call or reply instead of reporting it.
TEST(StandardMethodCodecTest, RefusesMalformedCallsAndReplies) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case kCalls[] = {
      {"nothing", {}},
      {"method name truncated", hex("07 04 70 6c")},
      {"method name is an int32", hex("03 01 00 00 00 00")},
      {"method name is null", hex("00 00")},
      {"arguments missing", hex("07 04 70 6c 61 79")},
      {"arguments truncated", hex("07 01 61 03 01")},
      {"byte after the arguments", hex("07 04 70 6c 61 79 00 00")},
  };
  for (const Case& c : kCalls) {
    SCOPED_TRACE(c.name);
    Decoded<MethodCall> decoded = methodCodec().decodeMethodCall(c.bytes);
    EXPECT_FALSE(decoded.ok());
    EXPECT_FALSE(decoded.error().empty());
  }

  const Case kReplies[] = {
      {"unknown envelope byte", hex("02 00")},
      {"envelope byte 255", hex("ff")},
      {"success without its value", hex("00")},
      {"success value truncated", hex("00 03 01")},
      {"byte after the success value", hex("00 00 00")},
      {"error without its code", hex("01")},
      {"error code is null", hex("01 00 00 00")},
      {"error message is an int32", hex("01 07 01 45 03 01 00 00 00 00")},
      {"error details missing", hex("01 07 01 45 00")},
      {"stack trace is an int32", hex("01 07 01 45 00 00 03 01 00 00 00")},
      {"stack trace truncated", hex("01 07 01 45 00 00 07 02 73")},
      {"byte after the stack trace", hex("01 07 01 45 00 00 07 01 73 00")},
  };
  for (const Case& c : kReplies) {
    SCOPED_TRACE(c.name);
    Decoded<MethodResponse> decoded = methodCodec().decodeResponse(c.bytes);
    EXPECT_FALSE(decoded.ok());
    EXPECT_FALSE(decoded.error().empty());
  }
}

}  // namespace
}  // namespace vyn
