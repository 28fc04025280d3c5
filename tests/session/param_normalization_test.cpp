/*
 * Checks, from tables of cases, how a vendor's parameter map becomes the extras of an event,
 * including the millisecond times derived from vendor entries. Each test builds an array of Case
 * rows and hands its range to expectNormalized, which sends every input down two paths:
 * reference::map, which gives a map directly, and EventExtras::normalised, turned back into a map
 * by reference::extrasMap. Both results must match the row's expected map in full, so an extra
 * entry fails as surely as a missing one. Entries are looked up by key, so their order is not
 * checked here.
 */
#include "session/param_normalization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>

#include "session/event_extras.h"
#include "support/reference_event.h"
#include "support/value_printing.h"

namespace vyn {
namespace {

using vyn::describe;

// The value that derived times saturate at. A double cannot hold it exactly: converted, it becomes
// 2^63, one past the int64 range, so a range check made in double has to treat that value as
// already too large.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
// Serves with both signs: as a millisecond source, positive infinity must end at kMax and negative
// infinity at 0.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Fixes the kind as int64 whatever the literal is. A bare 800 is an int, so Value(800) would give
// the int32 kind, while derived times are expected as int64 even when their source is an int32.
Value i64(int64_t v) { return Value(v); }

// One row: an input and the complete map it must give. The expected map repeats the vendor entries
// that survive, next to the derived ones, because the comparison covers the whole result.
struct Case {
  const char* name;
  std::optional<ValueMap> param;  // absent: the vendor passed no dictionary
  // Empty when nothing survives, as for an absent or an empty dictionary. A time key with no
  // usable source is left out here, not listed as 0.
  ValueMap expected;
};

// Equal entries, where a NaN float matches a NaN float (it never equals itself).
bool sameValue(const Value& a, const Value& b) {
  // Both pointers are null-checked before use, since getIf gives null for a value of another kind.
  // A pair that is not two NaN doubles falls through to the ordinary equality, which also handles
  // the infinities, as those do equal themselves.
  const double* x = a.getIf<double>();
  const double* y = b.getIf<double>();
  if (x != nullptr && y != nullptr && std::isnan(*x) && std::isnan(*y)) return true;
  return a == b;
}

// Equal sizes plus every expected key found with an equal value means equal maps, as long as keys
// are unique within a map. The size test is what exposes surplus entries: the loop walks the
// expected map only and would never see them.
bool sameMap(const ValueMap& actual, const ValueMap& expected) {
  bool same = actual.size() == expected.size();
  for (const auto& [key, value] : expected) {
    const Value* got = actual.find(key);
    // The order of the conditions matters: the null check stands before the dereference, so a
    // missing key gives false instead of a crash. Once false, the result stays false for the rest
    // of the loop.
    same = same && got != nullptr && sameValue(*got, value);
  }
  return same;
}

// Takes a pointer range so that tables of different lengths can share it. The checks are EXPECT
// and not ASSERT, so a failing row does not keep later rows from running, and the trace names the
// row that failed.
void expectNormalized(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->name);
    // An absent optional becomes a null pointer, whereas an empty dictionary is passed as a
    // pointer to an empty map. The two are separate inputs, and the tables have a row for each.
    const ValueMap actual = reference::map(c->param ? &*c->param : nullptr);
    // Follows the same rule as sameMap: size first, then each expected entry, with NaN matching
    // NaN.
    bool same = actual.size() == c->expected.size();
    for (const auto& [key, value] : c->expected) {
      const Value* got = actual.find(key);
      same = same && got != nullptr && sameValue(*got, value);
    }
    EXPECT_TRUE(same) << "  actual: " << describe(actual)
                      << "\nexpected: " << describe(c->expected);
    // The description the event path writes from stands for the same map.
    const ValueMap described =
        reference::extrasMap(EventExtras::normalised(c->param ? &*c->param : nullptr));
    // If this fails while the check above passes, the expected map agrees with the reference and
    // the difference lies in the EventExtras description or in its conversion back to a map.
    EXPECT_TRUE(sameMap(described, c->expected)) << "described: " << describe(described);
  }
}

// Catches a vendor value that changes kind on the way (an int32 widened, a float made integer),
// and a nested map, list, typed list, null or non-text key that slips into the extras.
TEST(ParamNormalizationTest, KeepsTextNumbersAndBooleansOnly) {
  // The last two rows show that a dropped entry counts as absent when a time is derived. With a
  // null under "positionMs", or a list under the millisecond key, 0.75 seconds is still used and
  // gives 750. In the row on non-text keys, the integer 5 and the text "5" are different keys, so
  // only the text one stays.
  const Case kCases[] = {
      {"absent", std::nullopt, {}},
      {"empty", ValueMap{}, {}},
      {"scalars keep their kind",
       ValueMap{{Value("T"), Value("text")},
                {Value("I32"), Value(int32_t{7})},
                {Value("I64"), i64(8)},
                {Value("F64"), Value(2.5)},
                {Value("B"), Value(false)},
                {Value("E"), Value("")}},
       ValueMap{{Value("T"), Value("text")},
                {Value("I32"), Value(int32_t{7})},
                {Value("I64"), i64(8)},
                {Value("F64"), Value(2.5)},
                {Value("B"), Value(false)},
                {Value("E"), Value("")}}},
      {"other kinds are dropped",
       ValueMap{{Value("keep"), Value(int32_t{1})},
                {Value("null"), Value()},
                {Value("list"), Value(ValueList{Value(int32_t{1})})},
                {Value("map"), Value(ValueMap{{Value("a"), Value(int32_t{1})}})},
                {Value("bytes"), Value(Value::Bytes{1, 2})},
                {Value("i32s"), Value(Value::Int32List{1})},
                {Value("i64s"), Value(Value::Int64List{1})},
                {Value("f32s"), Value(Value::Float32List{1.0f})},
                {Value("f64s"), Value(Value::Float64List{1.0})}},
       ValueMap{{Value("keep"), Value(int32_t{1})}}},
      {"non-text keys are dropped",
       ValueMap{{Value(int32_t{5}), Value("five")},
                {Value(true), Value("yes")},
                {Value(), Value("null key")},
                {Value(1.5), Value("float key")},
                {Value("5"), Value("text key")}},
       ValueMap{{Value("5"), Value("text key")}}},
      {"a dropped entry does not block a seconds source",
       ValueMap{{Value("positionMs"), Value()}, {Value("EVT_PLAY_PROGRESS"), Value(0.75)}},
       ValueMap{{Value("EVT_PLAY_PROGRESS"), Value(0.75)}, {Value("positionMs"), i64(750)}}},
      {"a millisecond source of a dropped kind is no source",
       ValueMap{{Value("EVT_PLAY_PROGRESS_MS"), Value(ValueList{Value(int32_t{300})})},
                {Value("EVT_PLAY_PROGRESS"), Value(0.75)}},
       ValueMap{{Value("EVT_PLAY_PROGRESS"), Value(0.75)}, {Value("positionMs"), i64(750)}}},
  };
  expectNormalized(std::begin(kCases), std::end(kCases));
}

// Catches a millisecond source rounded instead of truncated, a negative one passed through, an
// int32 stored as int32, a boolean not counted as a number, and an undefined conversion of an
// infinite or huge source.
TEST(ParamNormalizationTest, MillisecondSourcesTruncateAndSaturate) {
  // The source entry stays as the vendor sent it, and only the derived time is converted: 123.9
  // remains 123.9 while "positionMs" becomes 123. Negative values and NaN give 0, and values too
  // large give kMax. Text is not parsed, so "800" leaves "positionMs" out altogether instead of
  // setting it to 0. The NaN row needs sameValue, because its source entry is compared too.
  const Case kCases[] = {
      {"int64", ValueMap{{Value("EVT_PLAY_PROGRESS_MS"), i64(800)}},
       ValueMap{{Value("EVT_PLAY_PROGRESS_MS"), i64(800)}, {Value("positionMs"), i64(800)}}},
      {"int32 stored as int64", ValueMap{{Value("EVT_PLAY_PROGRESS_MS"), Value(int32_t{800})}},
       ValueMap{{Value("EVT_PLAY_PROGRESS_MS"), Value(int32_t{800})},
                {Value("positionMs"), i64(800)}}},
      {"fraction cut off", ValueMap{{Value("EVT_PLAY_PROGRESS_MS"), Value(123.9)}},
       ValueMap{{Value("EVT_PLAY_PROGRESS_MS"), Value(123.9)}, {Value("positionMs"), i64(123)}}},
      {"negative is 0", ValueMap{{Value("EVT_PLAY_PROGRESS_MS"), i64(-40)}},
       ValueMap{{Value("EVT_PLAY_PROGRESS_MS"), i64(-40)}, {Value("positionMs"), i64(0)}}},
      {"small negative fraction is 0", ValueMap{{Value("EVT_PLAY_DURATION_MS"), Value(-0.5)}},
       ValueMap{{Value("EVT_PLAY_DURATION_MS"), Value(-0.5)}, {Value("durationMs"), i64(0)}}},
      {"true is 1", ValueMap{{Value("EVT_PLAY_DURATION_MS"), Value(true)}},
       ValueMap{{Value("EVT_PLAY_DURATION_MS"), Value(true)}, {Value("durationMs"), i64(1)}}},
      {"false is 0", ValueMap{{Value("EVT_PLAYABLE_DURATION_MS"), Value(false)}},
       ValueMap{{Value("EVT_PLAYABLE_DURATION_MS"), Value(false)},
                {Value("bufferedPositionMs"), i64(0)}}},
      {"NaN is 0", ValueMap{{Value("EVT_PLAY_PROGRESS_MS"), Value(std::nan(""))}},
       ValueMap{{Value("EVT_PLAY_PROGRESS_MS"), Value(std::nan(""))},
                {Value("positionMs"), i64(0)}}},
      {"infinity saturates", ValueMap{{Value("EVT_PLAY_PROGRESS_MS"), Value(kInf)}},
       ValueMap{{Value("EVT_PLAY_PROGRESS_MS"), Value(kInf)}, {Value("positionMs"), i64(kMax)}}},
      {"beyond int64 saturates", ValueMap{{Value("EVT_PLAY_PROGRESS_MS"), Value(1e300)}},
       ValueMap{{Value("EVT_PLAY_PROGRESS_MS"), Value(1e300)}, {Value("positionMs"), i64(kMax)}}},
      {"negative infinity is 0", ValueMap{{Value("EVT_PLAY_PROGRESS_MS"), Value(-kInf)}},
       ValueMap{{Value("EVT_PLAY_PROGRESS_MS"), Value(-kInf)}, {Value("positionMs"), i64(0)}}},
      {"int64 maximum", ValueMap{{Value("EVT_PLAY_PROGRESS_MS"), i64(kMax)}},
       ValueMap{{Value("EVT_PLAY_PROGRESS_MS"), i64(kMax)}, {Value("positionMs"), i64(kMax)}}},
      {"text is no source", ValueMap{{Value("EVT_PLAY_PROGRESS_MS"), Value("800")}},
       ValueMap{{Value("EVT_PLAY_PROGRESS_MS"), Value("800")}}},
  };
  expectNormalized(std::begin(kCases), std::end(kCases));
}

// Catches a seconds source converted in double precision or rounded the wrong way, a negative
// one passed through, and a boolean not counted as a number.
TEST(ParamNormalizationTest, SecondsSourcesRoundInSinglePrecision) {
  // Two rows pin the arithmetic. For 0.0015 the float product is exactly 1.5, which rounds up to 2
  // where truncation would give 1. For 1.0005 the nearest float lies slightly below, so the
  // product is about 1000.49994 and rounds to 1000, while exact arithmetic would give 1000.5 and
  // round to 1001. Doing the conversion in double would therefore risk changing the durations
  // reported.
  const Case kCases[] = {
      {"half a second", ValueMap{{Value("EVT_PLAY_PROGRESS"), Value(0.5)}},
       ValueMap{{Value("EVT_PLAY_PROGRESS"), Value(0.5)}, {Value("positionMs"), i64(500)}}},
      {"quarter", ValueMap{{Value("EVT_PLAY_PROGRESS"), Value(0.25)}},
       ValueMap{{Value("EVT_PLAY_PROGRESS"), Value(0.25)}, {Value("positionMs"), i64(250)}}},
      {"negative is 0", ValueMap{{Value("EVT_PLAY_PROGRESS"), Value(-2.0)}},
       ValueMap{{Value("EVT_PLAY_PROGRESS"), Value(-2.0)}, {Value("positionMs"), i64(0)}}},
      {"half rounds away from zero", ValueMap{{Value("EVT_PLAY_PROGRESS"), Value(0.0015)}},
       ValueMap{{Value("EVT_PLAY_PROGRESS"), Value(0.0015)}, {Value("positionMs"), i64(2)}}},
      {"single-precision product", ValueMap{{Value("EVT_PLAY_DURATION"), Value(1.0005)}},
       ValueMap{{Value("EVT_PLAY_DURATION"), Value(1.0005)}, {Value("durationMs"), i64(1000)}}},
      {"integer seconds", ValueMap{{Value("EVT_PLAYABLE_DURATION"), Value(int32_t{3})}},
       ValueMap{{Value("EVT_PLAYABLE_DURATION"), Value(int32_t{3})},
                {Value("bufferedPositionMs"), i64(3000)}}},
      {"true is one second", ValueMap{{Value("EVT_PLAY_DURATION"), Value(true)}},
       ValueMap{{Value("EVT_PLAY_DURATION"), Value(true)}, {Value("durationMs"), i64(1000)}}},
      {"false is 0", ValueMap{{Value("EVT_PLAY_DURATION"), Value(false)}},
       ValueMap{{Value("EVT_PLAY_DURATION"), Value(false)}, {Value("durationMs"), i64(0)}}},
      {"beyond the float range saturates", ValueMap{{Value("EVT_PLAY_DURATION"), Value(1e300)}},
       ValueMap{{Value("EVT_PLAY_DURATION"), Value(1e300)}, {Value("durationMs"), i64(kMax)}}},
      {"infinity saturates", ValueMap{{Value("EVT_PLAY_DURATION"), Value(kInf)}},
       ValueMap{{Value("EVT_PLAY_DURATION"), Value(kInf)}, {Value("durationMs"), i64(kMax)}}},
      {"text is no source", ValueMap{{Value("EVT_PLAY_PROGRESS"), Value("0.5")}},
       ValueMap{{Value("EVT_PLAY_PROGRESS"), Value("0.5")}}},
  };
  expectNormalized(std::begin(kCases), std::end(kCases));
}

// Catches the two sources taken in the wrong order for a key, a vendor entry under the key's own
// name kept or blocking the seconds source (the type and the snapshot are the plugin's), and one
// row's source leaking into another's key.
TEST(ParamNormalizationTest, MillisecondsThenSecondsAndNeverTheVendorsOwnEntry) {
  // The source is chosen by kind before its value is clamped: -1 milliseconds wins over 0.75
  // seconds and then becomes 0, but the text "300" is no number, so the seconds give 750. A vendor
  // entry under "positionMs" is discarded in either case, even a number with no other source
  // beside it.
  const Case kCases[] = {
      {"milliseconds beat seconds",
       ValueMap{{Value("EVT_PLAY_PROGRESS_MS"), i64(300)},
                {Value("EVT_PLAY_PROGRESS"), Value(0.75)}},
       ValueMap{{Value("EVT_PLAY_PROGRESS_MS"), i64(300)},
                {Value("EVT_PLAY_PROGRESS"), Value(0.75)},
                {Value("positionMs"), i64(300)}}},
      {"a negative millisecond source still beats seconds",
       ValueMap{{Value("EVT_PLAY_PROGRESS_MS"), i64(-1)},
                {Value("EVT_PLAY_PROGRESS"), Value(0.75)}},
       ValueMap{{Value("EVT_PLAY_PROGRESS_MS"), i64(-1)},
                {Value("EVT_PLAY_PROGRESS"), Value(0.75)},
                {Value("positionMs"), i64(0)}}},
      {"text milliseconds fall back to seconds",
       ValueMap{{Value("EVT_PLAY_PROGRESS_MS"), Value("300")},
                {Value("EVT_PLAY_PROGRESS"), Value(0.75)}},
       ValueMap{{Value("EVT_PLAY_PROGRESS_MS"), Value("300")},
                {Value("EVT_PLAY_PROGRESS"), Value(0.75)},
                {Value("positionMs"), i64(750)}}},
      {"the vendor's own entry goes, and seconds stand",
       ValueMap{{Value("positionMs"), Value(int32_t{7})},
                {Value("EVT_PLAY_PROGRESS"), Value(0.75)}},
       ValueMap{{Value("EVT_PLAY_PROGRESS"), Value(0.75)}, {Value("positionMs"), i64(750)}}},
      {"the vendor's own text entry goes",
       ValueMap{{Value("durationMs"), Value("long")}, {Value("EVT_PLAY_DURATION"), Value(2.0)}},
       ValueMap{{Value("EVT_PLAY_DURATION"), Value(2.0)}, {Value("durationMs"), i64(2000)}}},
      {"milliseconds, not the vendor's own entry",
       ValueMap{{Value("positionMs"), Value(int32_t{7})},
                {Value("EVT_PLAY_PROGRESS"), Value(0.75)},
                {Value("EVT_PLAY_PROGRESS_MS"), Value(int32_t{5})}},
       ValueMap{{Value("EVT_PLAY_PROGRESS"), Value(0.75)},
                {Value("EVT_PLAY_PROGRESS_MS"), Value(int32_t{5})},
                {Value("positionMs"), i64(5)}}},
      {"the vendor's own entry without a source leaves the key absent",
       ValueMap{{Value("positionMs"), Value(int32_t{-5})},
                {Value("EVT_PLAY_PROGRESS_MS"), Value("5")}},
       ValueMap{{Value("EVT_PLAY_PROGRESS_MS"), Value("5")}}},
      {"the vendor's type, buffering and speed go",
       ValueMap{{Value("type"), Value("warning")},
                {Value("buffering"), Value(true)},
                {Value("playbackSpeed"), Value(2.0)},
                {Value("EVT_MSG"), Value("decode failed")}},
       ValueMap{{Value("EVT_MSG"), Value("decode failed")}}},
      {"each key from its own row",
       ValueMap{{Value("EVT_PLAY_PROGRESS"), Value(1.5)},
                {Value("EVT_PLAY_DURATION_MS"), i64(60000)},
                {Value("EVT_PLAYABLE_DURATION"), Value(4.0)},
                {Value("EVT_PLAYABLE_DURATION_MS"), i64(4200)}},
       ValueMap{{Value("EVT_PLAY_PROGRESS"), Value(1.5)},
                {Value("EVT_PLAY_DURATION_MS"), i64(60000)},
                {Value("EVT_PLAYABLE_DURATION"), Value(4.0)},
                {Value("EVT_PLAYABLE_DURATION_MS"), i64(4200)},
                {Value("positionMs"), i64(1500)},
                {Value("durationMs"), i64(60000)},
                {Value("bufferedPositionMs"), i64(4200)}}},
      {"no source leaves the key absent",
       ValueMap{{Value("EVT_PLAY_PROGRESS_MS_X"), i64(1)},
                {Value("evt_play_progress"), Value(1.0)}},
       ValueMap{{Value("EVT_PLAY_PROGRESS_MS_X"), i64(1)},
                {Value("evt_play_progress"), Value(1.0)}}},
  };
  // Absence is tested through the size comparison. In the last row the keys only resemble the real
  // ones, by a suffix or by lower case, and a "positionMs" derived from either would make three
  // entries against the two expected.
  expectNormalized(std::begin(kCases), std::end(kCases));
}

}  // namespace
}  // namespace vyn
