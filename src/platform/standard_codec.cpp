#include "platform/standard_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace vyn {

namespace {

using namespace standard_type;
using standard_envelope::kError;
using standard_envelope::kSuccess;

// At most the bytes `value` encodes to, padding counted at its widest, and at least the room the
// writer claims on the way: each type byte and size counted as the room it claims, so that a
// writer made with this room never grows.
size_t encodedBound(const Value& value) {
  constexpr size_t kSized = StandardWriter::kSizedRoom;
  return std::visit(
      [](const auto& v) -> size_t {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate> || std::is_same_v<T, bool>) {
          return 1;
        } else if constexpr (std::is_same_v<T, int32_t>) {
          return 5;
        } else if constexpr (std::is_same_v<T, int64_t>) {
          return 9;
        } else if constexpr (std::is_same_v<T, double>) {
          return 16;
        } else if constexpr (std::is_same_v<T, std::string>) {
          return kSized + v.size();
        } else if constexpr (std::is_same_v<T, ValueList>) {
          size_t n = kSized;
          for (const Value& element : v) n += encodedBound(element);
          return n;
        } else if constexpr (std::is_same_v<T, ValueMap>) {
          size_t n = kSized;
          for (const ValueMap::Entry& e : v) n += encodedBound(e.first) + encodedBound(e.second);
          return n;
        } else {
          using Element = typename T::value_type;
          return kSized + sizeof(Element) - 1 + v.size() * sizeof(Element);
        }
      },
      value.variant());
}

// The value kinds, written as the codec's type bytes through a `StandardWriter`.
class ValueWriting {
 public:
  explicit ValueWriting(StandardWriter& out) : out_(out) {}

  void operator()(std::monostate) { out_.writeNull(); }
  void operator()(bool b) { out_.writeBool(b); }
  void operator()(int32_t i) { out_.writeInt32(i); }
  void operator()(int64_t i) { out_.writeInt64(i); }
  void operator()(double d) { out_.writeFloat64(d); }
  void operator()(const std::string& s) { out_.writeString(s); }
  void operator()(const Value::Bytes& b) {
    out_.writeSized(kByteList, b.size());
    out_.writeBytes(b.data(), b.size());
  }
  void operator()(const Value::Int32List& l) { typedList<uint32_t>(kInt32List, l); }
  void operator()(const Value::Int64List& l) { typedList<uint64_t>(kInt64List, l); }
  void operator()(const Value::Float32List& l) { typedList<uint32_t>(kFloat32List, l); }
  void operator()(const Value::Float64List& l) { typedList<uint64_t>(kFloat64List, l); }
  void operator()(const ValueList& l) {
    out_.writeSized(kList, l.size());
    for (const Value& v : l) out_.writeValue(v);
  }
  void operator()(const ValueMap& m) {
    out_.writeMapHeader(m.size());
    for (const ValueMap::Entry& e : m) {
      out_.writeValue(e.first);
      out_.writeValue(e.second);
    }
  }

 private:
  // The size, padding to the element size (written for an empty list too), then the elements,
  // each as the unsigned integer of its bits.
  template <typename U, typename T>
  void typedList(uint8_t type, const std::vector<T>& list) {
    static_assert(sizeof(U) == sizeof(T));
    out_.writeSized(type, list.size());
    const uint8_t zeros[sizeof(U)] = {};
    out_.writeBytes(zeros, (sizeof(U) - out_.position() % sizeof(U)) % sizeof(U));
    for (const T& element : list) {
      uint8_t bytes[sizeof(U)];
      StandardWriter::putLittleEndian(bytes, std::bit_cast<U>(element));
      out_.writeBytes(bytes, sizeof(U));
    }
  }

  StandardWriter& out_;
};

// Reads from one whole message. Every read checks the bytes that remain first; on the first
// failure the reader keeps the reason and every later read fails too.
class Reader {
 public:
  explicit Reader(ByteSpan bytes) : bytes_(bytes) {}

  const std::string& error() const { return error_; }
  bool atEnd() const { return pos_ == bytes_.size(); }
  size_t remaining() const { return bytes_.size() - pos_; }

  bool fail(std::string_view reason) {
    if (error_.empty()) error_ = std::string(reason) + " at byte " + std::to_string(pos_);
    return false;
  }

  bool readByte(uint8_t& b) {
    if (remaining() < 1) return fail("truncated");
    b = bytes_[pos_++];
    return true;
  }

  template <typename U>
  bool readUnsigned(U& u) {
    static_assert(std::is_unsigned_v<U>);
    if (remaining() < sizeof(U)) return fail("truncated");
    // Little-endian whatever the machine's byte order; one load where they agree.
    const uint8_t* p = bytes_.data() + pos_;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&u, p, sizeof u);
    } else {
      u = 0;
      for (size_t i = 0; i < sizeof(U); ++i) u |= static_cast<U>(static_cast<U>(p[i]) << (8 * i));
    }
    pos_ += sizeof(U);
    return true;
  }
  bool readInt32(int32_t& i) {
    uint32_t u = 0;
    if (!readUnsigned(u)) return false;
    i = static_cast<int32_t>(u);
    return true;
  }
  bool readInt64(int64_t& i) {
    uint64_t u = 0;
    if (!readUnsigned(u)) return false;
    i = static_cast<int64_t>(u);
    return true;
  }
  bool readFloat32(float& f) {
    uint32_t u = 0;
    if (!readUnsigned(u)) return false;
    f = std::bit_cast<float>(u);
    return true;
  }
  bool readFloat64(double& d) {
    uint64_t u = 0;
    if (!readUnsigned(u)) return false;
    d = std::bit_cast<double>(u);
    return true;
  }

  bool readSize(size_t& size) {
    uint8_t b = 0;
    if (!readByte(b)) return false;
    if (b < 254) {
      size = b;
    } else if (b == 254) {
      uint16_t s = 0;
      if (!readUnsigned(s)) return false;
      size = s;
    } else {
      uint32_t s = 0;
      if (!readUnsigned(s)) return false;
      size = s;
    }
    return true;
  }

  // Skips the writer's padding; its content is not checked, as the host's own readers do not.
  bool readAlignment(size_t alignment) {
    size_t padding = (alignment - pos_ % alignment) % alignment;
    if (remaining() < padding) return fail("truncated padding");
    pos_ += padding;
    return true;
  }

  // Reads `count` raw bytes after checking they are there.
  template <typename Container>
  bool readRaw(size_t count, Container& out) {
    if (count > remaining()) return fail("size beyond input");
    auto first = bytes_.begin() + static_cast<std::ptrdiff_t>(pos_);
    out.assign(first, first + static_cast<std::ptrdiff_t>(count));
    pos_ += count;
    return true;
  }

  // Reads `count` bytes as a view into the input, after checking they are there.
  bool readView(size_t count, std::string_view& out) {
    if (count > remaining()) return fail("size beyond input");
    out = std::string_view(reinterpret_cast<const char*>(bytes_.data()) + pos_, count);
    pos_ += count;
    return true;
  }

  // The size and bytes of a string whose type byte was read.
  bool readText(std::string_view& out) {
    size_t size = 0;
    return readSize(size) && readView(size, out);
  }

  // Whether the next value is text (the legacy large integer is read as text too).
  bool textFollows() const {
    return remaining() >= 1 && (bytes_[pos_] == kString || bytes_[pos_] == kLargeInt);
  }

  template <typename T, typename ReadElement>
  bool readTypedList(std::vector<T>& list, ReadElement readElement) {
    size_t count = 0;
    if (!readSize(count) || !readAlignment(sizeof(T))) return false;
    // Division, not count * sizeof(T): the product could wrap around on a 32-bit size_t.
    if (count > remaining() / sizeof(T)) return fail("size beyond input");
    list.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      T element{};
      (this->*readElement)(element);
      list.push_back(element);
    }
    return true;
  }

  // `depth` counts the lists and maps that enclose the value.
  std::optional<Value> readValue(int depth) {
    Value value;
    if (!read(value, depth)) return std::nullopt;
    return value;
  }

  // Reads a value into `out` (which holds null), in place; false on failure.
  bool read(Value& out, int depth) {
    uint8_t type = 0;
    if (!readByte(type)) return false;
    switch (type) {
      case kNull:
        return true;
      case kTrue:
        out.emplace<bool>(true);
        return true;
      case kFalse:
        out.emplace<bool>(false);
        return true;
      case kInt32: {
        int32_t i = 0;
        if (!readInt32(i)) return false;
        out.emplace<int32_t>(i);
        return true;
      }
      case kInt64: {
        int64_t i = 0;
        if (!readInt64(i)) return false;
        out.emplace<int64_t>(i);
        return true;
      }
      case kFloat64: {
        double d = 0;
        if (!readAlignment(8) || !readFloat64(d)) return false;
        out.emplace<double>(d);
        return true;
      }
      case kLargeInt:  // legacy hex digits, taken as text
      case kString: {
        std::string_view text;
        if (!readText(text)) return false;
        out.emplace<std::string>(text);
        return true;
      }
      case kByteList: {
        size_t size = 0;
        Value::Bytes b;
        if (!readSize(size) || !readRaw(size, b)) return false;
        out.emplace<Value::Bytes>(std::move(b));
        return true;
      }
      case kInt32List:
        return readTypedListInto<Value::Int32List>(out, &Reader::readInt32);
      case kInt64List:
        return readTypedListInto<Value::Int64List>(out, &Reader::readInt64);
      case kFloat32List:
        return readTypedListInto<Value::Float32List>(out, &Reader::readFloat32);
      case kFloat64List:
        return readTypedListInto<Value::Float64List>(out, &Reader::readFloat64);
      case kList:
        return readList(out, depth + 1);
      case kMap:
        return readMap(out, depth + 1);
      default:
        return fail("unknown type byte " + std::to_string(type));
    }
  }

 private:
  template <typename List, typename ReadElement>
  bool readTypedListInto(Value& out, ReadElement readElement) {
    List l;
    if (!readTypedList(l, readElement)) return false;
    out.emplace<List>(std::move(l));
    return true;
  }

  bool readList(Value& out, int depth) {
    if (depth > StandardMessageCodec::kMaxDepth) {
      return fail("nesting deeper than " + std::to_string(StandardMessageCodec::kMaxDepth));
    }
    size_t count = 0;
    if (!readSize(count)) return false;
    // Every element takes at least one byte. No room is reserved from the count: each nesting
    // level could claim the whole input again.
    if (count > remaining()) return fail("size beyond input");
    ValueList list;
    for (size_t i = 0; i < count; ++i) {
      list.emplace_back();
      if (!read(list.back(), depth)) return false;
    }
    out.emplace<ValueList>(std::move(list));
    return true;
  }

  bool readMap(Value& out, int depth) {
    if (depth > StandardMessageCodec::kMaxDepth) {
      return fail("nesting deeper than " + std::to_string(StandardMessageCodec::kMaxDepth));
    }
    size_t count = 0;
    if (!readSize(count)) return false;
    // Every entry takes at least two bytes.
    if (count > remaining() / 2) return fail("size beyond input");
    std::vector<ValueMap::Entry> entries;
    // Room for a small map at once, whatever the count claims: a few entries' room per nesting
    // level is all that the count can make the reader set aside before the bytes are read.
    entries.reserve(std::min<size_t>(count, kEntriesReservedAtOnce));
    for (size_t i = 0; i < count; ++i) {
      // A text key, the usual kind, is made straight from the input in its place.
      if (textFollows()) {
        uint8_t type = 0;
        std::string_view key;
        readByte(type);
        if (!readText(key) || !readEntry(entries, key, depth)) return false;
        continue;
      }
      ValueMap::Entry& entry = entries.emplace_back();
      if (!read(entry.first, depth) || !read(entry.second, depth)) return false;
    }
    out.emplace<ValueMap>(ValueMap::fromEntries(std::move(entries)));
    return true;
  }

  // Reads the value under the text `key` and adds the entry whole: a scalar or text, most of a
  // map's values, is made straight in its place, as `read` would read it; any other kind is read
  // into the null value of a new entry.
  bool readEntry(std::vector<ValueMap::Entry>& entries, std::string_view key, int depth) {
    auto add = [&](auto&&... value) {
      entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                           std::forward_as_tuple(std::forward<decltype(value)>(value)...));
    };
    if (remaining() >= 1) {
      switch (bytes_[pos_]) {
        case kNull:
          ++pos_;
          add();
          return true;
        case kTrue:
        case kFalse:
          add(bytes_[pos_++] == kTrue);
          return true;
        case kInt32: {
          ++pos_;
          int32_t i = 0;
          if (!readInt32(i)) return false;
          add(i);
          return true;
        }
        case kInt64: {
          ++pos_;
          int64_t i = 0;
          if (!readInt64(i)) return false;
          add(i);
          return true;
        }
        case kFloat64: {
          ++pos_;
          double d = 0;
          if (!readAlignment(8) || !readFloat64(d)) return false;
          add(d);
          return true;
        }
        case kLargeInt:  // legacy hex digits, taken as text
        case kString: {
          ++pos_;
          std::string_view text;
          if (!readText(text)) return false;
          add(text);
          return true;
        }
        default:
          break;
      }
    }
    add();
    return read(entries.back().second, depth);
  }

  static constexpr size_t kEntriesReservedAtOnce = 16;

  ByteSpan bytes_;
  size_t pos_ = 0;
  std::string error_;
};

// A value that must be followed by nothing.
std::optional<Value> readLastValue(Reader& reader) {
  std::optional<Value> value = reader.readValue(0);
  if (value && !reader.atEnd()) {
    reader.fail("trailing bytes");
    return std::nullopt;
  }
  return value;
}

}  // namespace

void StandardWriter::writeOtherValue(const Value& value) {
  std::visit(ValueWriting(*this), value.variant());
}

void StandardWriter::grow(size_t n) {
  const size_t written = position();
  out_.resize(std::max(out_.size() * 2, written + n));
  at_ = out_.data() + written;
  end_ = out_.data() + out_.size();
}

const StandardMessageCodec& StandardMessageCodec::sharedInstance() {
  static const StandardMessageCodec instance;
  return instance;
}

Bytes StandardMessageCodec::encodeMessage(const Value& value) const {
  StandardWriter writer(encodedBound(value));
  writer.writeValue(value);
  return writer.finish();
}

Decoded<Value> StandardMessageCodec::decodeMessage(ByteSpan bytes) const {
  Reader reader(bytes);
  std::optional<Value> value = readLastValue(reader);
  if (!value) return Decoded<Value>::failure(reader.error());
  return std::move(*value);
}

const StandardMethodCodec& StandardMethodCodec::sharedInstance() {
  static const StandardMethodCodec instance;
  return instance;
}

Bytes StandardMethodCodec::encodeMethodCall(const MethodCall& call) const {
  StandardWriter writer(StandardWriter::kSizedRoom + call.method.size() +
                        encodedBound(call.arguments));
  writer.writeString(call.method);
  writer.writeValue(call.arguments);
  return writer.finish();
}

Bytes StandardMethodCodec::encodeMethodCall(std::string_view method,
                                            const WrittenArguments& arguments) const {
  StandardWriter writer(8 + method.size() + arguments.expectedBytes());
  writer.writeString(method);
  arguments.writeTo(writer);
  return writer.finish();
}

namespace {

// Reads a method call into `call`; otherwise gives why the bytes are not one.
std::optional<std::string> readMethodCall(Reader& reader, MethodCall& call) {
  if (!reader.textFollows()) {
    if (!reader.readValue(0)) return reader.error();
    return "method name is not text";
  }
  // The name straight from the input, with no value around it.
  uint8_t type = 0;
  std::string_view name;
  reader.readByte(type);
  if (!reader.readText(name)) return reader.error();
  call.method = name;
  if (!reader.read(call.arguments, 0)) return reader.error();
  if (!reader.atEnd()) {
    reader.fail("trailing bytes");
    return reader.error();
  }
  return std::nullopt;
}

}  // namespace

Decoded<MethodCall> StandardMethodCodec::decodeMethodCall(ByteSpan bytes) const {
  Reader reader(bytes);
  // One object returned on every path, so that it is made in the caller's place.
  Decoded<MethodCall> decoded{MethodCall{}};
  if (std::optional<std::string> error = readMethodCall(reader, decoded.value())) {
    decoded = Decoded<MethodCall>::failure(std::move(*error));
  }
  return decoded;
}

Bytes StandardMethodCodec::encodeResponse(const MethodResponse& response) const {
  // Not implemented: no bytes at all.
  if (std::holds_alternative<MethodNotImplemented>(response)) return {};
  // Success with no value, every command's answer.
  if (const Value* result = std::get_if<Value>(&response); result != nullptr && result->isNull()) {
    return Bytes{kSuccess, kNull};
  }
  StandardWriter writer(16);
  if (const Value* result = std::get_if<Value>(&response)) {
    writer.writeByte(kSuccess);
    writer.writeValue(*result);
  } else if (const MethodError* error = std::get_if<MethodError>(&response)) {
    writer.writeByte(kError);
    writer.writeString(error->code);
    if (error->message) {
      writer.writeString(*error->message);
    } else {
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
  Reader reader(bytes);
  uint8_t envelope = 0;
  reader.readByte(envelope);
  if (envelope == kSuccess) {
    std::optional<Value> result = readLastValue(reader);
    if (!result) return Result::failure(reader.error());
    return MethodResponse(std::move(*result));
  }
  if (envelope != kError) {
    return Result::failure("unknown reply envelope " + std::to_string(envelope));
  }

  // Null or text, as the message and the stack trace are.
  auto optionalText = [](const Value& v, std::optional<std::string>& out) {
    if (v.isNull()) return true;
    const std::string* text = v.getIf<std::string>();
    if (text == nullptr) return false;
    out = *text;
    return true;
  };

  MethodError error;
  std::optional<Value> code = reader.readValue(0);
  std::optional<Value> message = code ? reader.readValue(0) : std::nullopt;
  std::optional<Value> details = message ? reader.readValue(0) : std::nullopt;
  if (!details) return Result::failure(reader.error());
  const std::string* codeText = code->getIf<std::string>();
  if (codeText == nullptr) return Result::failure("error code is not text");
  error.code = *codeText;
  if (!optionalText(*message, error.message)) {
    return Result::failure("error message is neither text nor null");
  }
  error.details = std::move(*details);
  if (!reader.atEnd()) {
    std::optional<Value> stackTrace = readLastValue(reader);
    if (!stackTrace) return Result::failure(reader.error());
    if (!optionalText(*stackTrace, error.stackTrace)) {
      return Result::failure("error stack trace is neither text nor null");
    }
  }
  return MethodResponse(std::move(error));
}

}  // namespace vyn
