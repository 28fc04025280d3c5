// The event message's writer against the plain reference (build the map, encode it): arbitrary
// vendor dictionaries of up to 300 entries, with the snapshot's, the derivation's and the own
// keys anywhere among them and values of every kind, filtered as a vendor dictionary or taken
// whole as a caller's map, with any own entries set over them, must give the reference's bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "check.h"
#include "session/event_extras.h"
#include "session/event_message.h"
#include "session/snapshot_keys.h"
#include "support/reference_event.h"

namespace {

using namespace vyn;

constexpr std::string_view kVendorKeys[] = {
    "EVT_PLAY_PROGRESS_MS", "EVT_PLAY_DURATION_MS", "EVT_PLAYABLE_DURATION_MS",
    "EVT_PLAY_PROGRESS",    "EVT_PLAY_DURATION",    "EVT_PLAYABLE_DURATION",
    "EVT_MSG",              "EVT_PARAM1",           "EVT_PARAM2",
};

// Half of the six cases pick a name from a key table, so names the event treats specially turn up
// far more often than random text would. The range's upper end is inclusive, hence the size minus
// one.
Value keyFrom(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0:
      return Value(kSnapshotKeys[in.ConsumeIntegralInRange<size_t>(0, std::size(kSnapshotKeys) - 1)]);
    case 1:
      return Value(kVendorKeys[in.ConsumeIntegralInRange<size_t>(0, std::size(kVendorKeys) - 1)]);
    case 2:
      return Value(kOwnKeyNames[in.ConsumeIntegralInRange<size_t>(0, kOwnKeyCount - 1)]);
    case 3:
      return Value(in.ConsumeIntegral<int32_t>());
    case 4:
      return Value(in.ConsumeRandomLengthString(24));
    default:
      // Gives one of 65,536 distinct filler names, such as "K7" for 7.
      return Value("K" + std::to_string(in.ConsumeIntegral<uint16_t>()));
  }
}

Value valueFrom(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return Value(in.ConsumeIntegral<int32_t>());
    case 1:
      return Value(in.ConsumeIntegral<int64_t>());
    case 2:
      return Value(in.ConsumeFloatingPoint<double>());
    case 3:
      return Value(in.ConsumeBool());
    case 4:
      return Value(in.ConsumeRandomLengthString(16));
    case 5:
      return Value();
    case 6:
      return Value(ValueList{Value(in.ConsumeBool())});
    default:
      // Eighths are exact in binary and run from -625 to 625: 12 gives 1.5, and 16 gives 2, a
      // double with a whole value.
      return Value(static_cast<double>(in.ConsumeIntegralInRange<int32_t>(-5000, 5000)) / 8);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const bool vendorDictionary = in.ConsumeBool();
  const size_t entries = in.ConsumeIntegralInRange<size_t>(0, 300);
  ValueMap base;
  // The count is only an upper limit, as the loop also ends once the input is used up.
  for (size_t i = 0; i < entries && in.remaining_bytes() > 0; ++i) {
    // The key is drawn in its own statement because the order in which call arguments are
    // evaluated is unspecified, and the same input must build the same map everywhere.
    Value key = keyFrom(in);
    base.set(std::move(key), valueFrom(in));
  }
  EventExtras extras = vendorDictionary ? EventExtras::normalised(&base) : EventExtras::of(base);
  for (size_t i = 0; i < kOwnKeyCount; ++i) {
    // One draw for each own key allows any subset of them. Spent input draws false, which leaves
    // the remaining keys out.
    if (!in.ConsumeBool()) continue;
    Value value = valueFrom(in);
    // A drawn null becomes true, so an own entry is never set to null here.
    if (value.isNull()) value = Value(true);
    extras.set(static_cast<OwnKey>(i), std::move(value));
  }
  // Braced initialisers are evaluated left to right, so these four draws keep a fixed order.
  const Snapshot snapshot{in.ConsumeIntegral<int64_t>(), in.ConsumeIntegral<int64_t>(),
                          in.ConsumeIntegral<int64_t>(), in.ConsumeFloatingPoint<float>()};
  const std::string type = in.ConsumeRandomLengthString(12);

  const Bytes written = StandardMethodCodec::sharedInstance().encodeMethodCall(
      "event", EventMessage(type, snapshot, extras));
  const Bytes expected = reference::messageBytes(type, snapshot, reference::extrasMap(extras));
  // Comparing bytes also catches entries written in another order, which comparing decoded maps
  // could miss.
  fuzz::check(written == expected,
              "the written event differs from the reference's (" + std::to_string(base.size()) +
                  " base entries, " + (vendorDictionary ? "filtered" : "whole") + ")");
  return 0;
}
