/*
 * Turns one value into a whole message and back, encoding through a fresh writer and decoding
 * through a reader that has to end exactly at the last byte.
 */
#include "platform/standard_message_codec.h"

#include <optional>
#include <utility>

#include "platform/standard_writer.h"

namespace vyn {

const StandardMessageCodec& StandardMessageCodec::sharedInstance() {
  static const StandardMessageCodec instance;
  return instance;
}

Bytes StandardMessageCodec::encodeMessage(const Value& value) const {
  StandardWriter writer(StandardWriter::boundOf(value));
  writer.writeValue(value);
  return writer.finish();
}

Decoded<Value> StandardMessageCodec::decodeMessage(ByteSpan bytes) const {
  StandardReader reader(bytes);
  // Two encoded nulls in a row fail here with "trailing bytes at byte 1".
  std::optional<Value> value = reader.readLastValue();
  if (!value) return Decoded<Value>::failure(reader.error());
  return std::move(*value);
}

}  // namespace vyn
