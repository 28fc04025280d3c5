// A value's encoding, counted by the test program's own `operator new` (support/counting_new.h):
// the room made at once for the bytes is enough, whatever value ends the encoding, so the bytes
// take one allocation.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/method_call.h"
#include "platform/standard_message_codec.h"
#include "platform/standard_method_codec.h"
#include "platform/value.h"
#include "support/counting_new.h"

namespace vyn {
namespace {

// Catches a bound on the bytes that counts less than the writer claims on the way (a text's or
// a map's size at its width instead of the widest), so that the buffer grows once at the end.
TEST(EncodeAllocationTest, AnEncodingTakesOneAllocation) {
  ValueMap endsInText;
  endsInText.set("a", Value(int32_t{1}));
  endsInText.set("b", Value("text"));
  ValueList endsInEmptyMap;
  endsInEmptyMap.emplace_back(Value(1.5));
  endsInEmptyMap.emplace_back(Value(ValueMap()));
  struct Case {
    const char* name;
    Value value;
  };
  const Case kCases[] = {
      {"null", Value()},
      {"short text", Value("abc")},
      {"empty text", Value("")},
      {"text of a three-byte size", Value(std::string(300, 'x'))},
      {"map ending in text", Value(endsInText)},
      {"empty map", Value(ValueMap())},
      {"empty list", Value(ValueList())},
      {"list ending in an empty map", Value(endsInEmptyMap)},
      {"bytes", Value(Value::Bytes{1, 2, 3})},
      {"empty typed list", Value(Value::Int64List{})},
      {"typed list", Value(Value::Float64List{1.0, 2.0})},
  };
  const StandardMessageCodec& codec = StandardMessageCodec::sharedInstance();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const uint64_t before = allocationsSoFar();
    const Bytes bytes = codec.encodeMessage(c.value);
    EXPECT_EQ(allocationsSoFar() - before, 1u);
    EXPECT_FALSE(bytes.empty());
  }
}

// Catches a call whose name is given less room than writing it claims.
TEST(EncodeAllocationTest, ACallTakesOneAllocation) {
  const MethodCall calls[] = {{"play", Value()}, {"seekTo", Value("name")}};
  for (const MethodCall& call : calls) {
    SCOPED_TRACE(call.method);
    const uint64_t before = allocationsSoFar();
    const Bytes bytes = StandardMethodCodec::sharedInstance().encodeMethodCall(call);
    EXPECT_EQ(allocationsSoFar() - before, 1u);
    EXPECT_FALSE(bytes.empty());
  }
}

}  // namespace
}  // namespace vyn
