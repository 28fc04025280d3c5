// Figures for the standard codec: an event message both ways, and maps of growing size, whose
// decoding must stay near-linear however many distinct keys a sender packs in.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "platform/standard_codec.h"
#include "platform/value.h"

namespace vyn {
namespace {

Value eventMessage() {
  return Value(ValueMap{{Value("type"), Value("progress")},
                        {Value("positionMs"), Value(int64_t{12345})},
                        {Value("durationMs"), Value(int64_t{60000})},
                        {Value("bufferedPositionMs"), Value(int64_t{17345})},
                        {Value("buffering"), Value(false)},
                        {Value("playbackSpeed"), Value(1.0)},
                        {Value("EVT_PLAY_PROGRESS"), Value(12.345)}});
}

void BM_EncodeEvent(benchmark::State& state) {
  const MethodCall call{"event", eventMessage()};
  for (auto _ : state) {
    benchmark::DoNotOptimize(StandardMethodCodec::sharedInstance().encodeMethodCall(call));
  }
}
BENCHMARK(BM_EncodeEvent);

void BM_DecodeEvent(benchmark::State& state) {
  const Bytes bytes =
      StandardMethodCodec::sharedInstance().encodeMethodCall({"event", eventMessage()});
  for (auto _ : state) {
    benchmark::DoNotOptimize(StandardMethodCodec::sharedInstance().decodeMethodCall(bytes));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_DecodeEvent);

// A map of `n` distinct int32 keys, each with a null value: six bytes an entry.
void BM_DecodeWideMap(benchmark::State& state) {
  ValueMap map;
  for (int32_t i = 0; i < state.range(0); ++i) map.set(Value(i), Value());
  const Bytes bytes = StandardMessageCodec::sharedInstance().encodeMessage(Value(std::move(map)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(StandardMessageCodec::sharedInstance().decodeMessage(bytes));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DecodeWideMap)->RangeMultiplier(4)->Range(64, 16384)->Complexity();

}  // namespace
}  // namespace vyn
