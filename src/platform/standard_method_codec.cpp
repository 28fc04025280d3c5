/*
 * Turns method calls and replies into bytes and back, running one StandardWriter or StandardReader
 * over each message. Values carry no field names, so decoding must read them in the order they
 * were written. A failed read is reported in the reader's own words; a value of the wrong kind
 * gets a text made here.
 */
#include "platform/standard_method_codec.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "platform/standard_reader.h"
#include "platform/standard_types.h"
#include "platform/standard_writer.h"

namespace vyn {
namespace {

using standard_envelope::kError;
using standard_envelope::kSuccess;

// Null or text, as an error's message and stack trace are; false for any other kind.
bool readOptionalText(const Value& v, std::optional<std::string>& out) {
  // Null leaves `out` unset, which keeps a missing text apart from an empty one.
  if (v.isNull()) return true;
  const std::string* text = readText(v);
  if (text == nullptr) return false;
  out = *text;
  return true;
}

}  // namespace

const StandardMethodCodec& StandardMethodCodec::sharedInstance() {
  static const StandardMethodCodec instance;
  return instance;
}

Bytes StandardMethodCodec::encodeMethodCall(const MethodCall& call) const {
  // Room for the whole call, so the buffer never grows: a 5-byte name claims 6 + 5 = 11 bytes
  // though it fills only 7.
  StandardWriter writer(StandardWriter::kSizedRoom + call.method.size() +
                        StandardWriter::boundOf(call.arguments));
  writer.writeString(call.method);
  writer.writeValue(call.arguments);
  return writer.finish();
}

Bytes StandardMethodCodec::encodeMethodCall(std::string_view method,
                                            const WrittenArguments& arguments) const {
  StandardWriter writer(StandardWriter::kSizedRoom + method.size() + arguments.expectedBytes());
  writer.writeString(method);
  arguments.writeTo(writer);
  return writer.finish();
}

Decoded<MethodCall> StandardMethodCodec::decodeMethodCall(ByteSpan bytes) const {
  StandardReader reader(bytes);
  std::optional<Value> method = reader.readValue();
  if (!method) return Decoded<MethodCall>::failure(reader.error());
  std::string* name = method->getIf<std::string>();
  if (name == nullptr) return Decoded<MethodCall>::failure("method name is not text");
  std::optional<Value> arguments = reader.readLastValue();
  if (!arguments) return Decoded<MethodCall>::failure(reader.error());
  return MethodCall{std::move(*name), std::move(*arguments)};
}

Bytes StandardMethodCodec::encodeResponse(const MethodResponse& response) const {
  // Not implemented: no bytes at all.
  if (std::holds_alternative<MethodNotImplemented>(response)) return {};
  StandardWriter writer(16);
  if (const Value* result = std::get_if<Value>(&response)) {
    // The envelope byte takes position 0 and padding counts from it: a double's type byte lands at
    // 1 and its bits at 8, after 6 bytes of padding.
    writer.writeByte(kSuccess);
    writer.writeValue(*result);
  } else if (const MethodError* error = std::get_if<MethodError>(&response)) {
    writer.writeByte(kError);
    writer.writeString(error->code);
    if (error->message) {
      writer.writeString(*error->message);
    } else {
      // Null holds the message's place, since `decodeResponse` takes the next value as the
      // details. The stack trace comes last, so it can simply be left out.
      writer.writeNull();
    }
    writer.writeValue(error->details);
    if (error->stackTrace) writer.writeString(*error->stackTrace);
  }
  return writer.finish();
}

Decoded<MethodResponse> StandardMethodCodec::decodeResponse(ByteSpan bytes) const {
  using Result = Decoded<MethodResponse>;
  if (bytes.empty()) return MethodResponse(kMethodNotImplemented);
  StandardReader reader(bytes);
  uint8_t envelope = 0;
  // The result needs no check because `bytes` is not empty here; on empty input `envelope` would
  // stay 0, which equals `kSuccess`.
  reader.readByte(envelope);
  if (envelope == kSuccess) {
    std::optional<Value> result = reader.readLastValue();
    if (!result) return Result::failure(reader.error());
    return MethodResponse(std::move(*result));
  }
  if (envelope != kError) {
    return Result::failure("unknown reply envelope " + std::to_string(envelope));
  }
  MethodError error;
  std::optional<Value> code = reader.readValue();
  // Each read runs only if the one before it succeeded, so testing `details` covers all three.
  std::optional<Value> message = code ? reader.readValue() : std::nullopt;
  std::optional<Value> details = message ? reader.readValue() : std::nullopt;
  if (!details) return Result::failure(reader.error());
  const std::string* codeText = readText(*code);
  if (codeText == nullptr) return Result::failure("error code is not text");
  error.code = *codeText;
  if (!readOptionalText(*message, error.message)) {
    return Result::failure("error message is neither text nor null");
  }
  error.details = std::move(*details);
  // Bytes left after the details must be one stack trace value that ends the message; a null one
  // counts as absent.
  if (!reader.atEnd()) {
    std::optional<Value> stackTrace = reader.readLastValue();
    if (!stackTrace) return Result::failure(reader.error());
    if (!readOptionalText(*stackTrace, error.stackTrace)) {
      return Result::failure("error stack trace is neither text nor null");
    }
  }
  return MethodResponse(std::move(error));
}

}  // namespace vyn
