// Figures for the standard codec: an event message both ways, and maps of growing size, whose
// decoding must stay near-linear however many distinct keys a sender packs in, and whatever
// colliding keys it packs in: each hostile shape below should cost about what a plain list of the
// same number of bytes does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>

#include "platform/standard_message_codec.h"
#include "platform/standard_method_codec.h"
#include "platform/value.h"
#include "session/event_types.h"

namespace vyn {
namespace {

Value eventMessage() {
  return Value(ValueMap{{Value("type"), Value(event_type::kProgress.name())},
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

// The yardstick: a list of `n` int32 values, five bytes each, about the size of the shapes below.
void BM_DecodePlainList(benchmark::State& state) {
  ValueList list;
  for (int32_t i = 0; i < state.range(0); ++i) list.push_back(Value(i));
  const Bytes bytes = StandardMessageCodec::sharedInstance().encodeMessage(Value(std::move(list)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(StandardMessageCodec::sharedInstance().decodeMessage(bytes));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DecodePlainList)->RangeMultiplier(4)->Range(1024, 65536)->Complexity();

// Two equal keys that are each a map of `n / 2` entries: the duplicate check compares them whole.
void BM_DecodeEqualMapKeys(benchmark::State& state) {
  ValueMap key;
  for (int32_t i = 0; i < state.range(0) / 2; ++i) key.set(Value(i), Value());
  ValueMap reversed;
  for (auto it = key.end(); it != key.begin();) {
    --it;
    reversed.set(it->first, it->second);
  }
  // Written by hand: a ValueMap would keep only one of the two keys.
  Bytes bytes = {13, 2};
  for (const ValueMap* k : {&key, &reversed}) {
    const Bytes part = StandardMessageCodec::sharedInstance().encodeMessage(Value(*k));
    bytes.insert(bytes.end(), part.begin(), part.end());
    bytes.push_back(0);  // null value
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(StandardMessageCodec::sharedInstance().decodeMessage(bytes));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DecodeEqualMapKeys)->RangeMultiplier(4)->Range(1024, 65536)->Complexity();

// A map of `n` float64 NaN keys; `range(1)` 0 gives them all the same bits, 1 a payload each.
void BM_DecodeNaNKeys(benchmark::State& state) {
  const int64_t n = state.range(0);
  Bytes bytes = {13, 255};
  for (size_t i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(uint64_t(n) >> (8 * i)));
  const uint64_t quietNaN = 0x7ff8000000000000ULL;
  for (int64_t i = 0; i < n; ++i) {
    bytes.push_back(6);
    while (bytes.size() % 8 != 0) bytes.push_back(0);
    const uint64_t bits = state.range(1) == 0 ? quietNaN : quietNaN | uint64_t(i);
    for (size_t b = 0; b < 8; ++b) bytes.push_back(static_cast<uint8_t>(bits >> (8 * b)));
    bytes.push_back(0);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(StandardMessageCodec::sharedInstance().decodeMessage(bytes));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DecodeNaNKeys)
    ->ArgsProduct({benchmark::CreateRange(1024, 65536, 4), {0, 1}})
    ->Complexity();

// The hostile shapes at the sizes they were first seen (19 s, 17 s and over 150 s each when map
// keys were compared quadratically), and plain lists of about their bytes.
BENCHMARK(BM_DecodeEqualMapKeys)->Name("BM_Hostile_EqualMapKeys_600KB")->Arg(100000);
BENCHMARK(BM_DecodePlainList)->Name("BM_Hostile_PlainList_600KB")->Arg(120000);
BENCHMARK(BM_DecodeNaNKeys)->Name("BM_Hostile_NaNKeys_640KB")->Args({40000, 0});
BENCHMARK(BM_DecodeNaNKeys)->Name("BM_Hostile_NaNKeys_3MB")->Args({200000, 0});
BENCHMARK(BM_DecodePlainList)->Name("BM_Hostile_PlainList_3MB")->Arg(640000);

}  // namespace
}  // namespace vyn
