#include "platform/standard_codec.h"

#include <bit>
#include <limits>
#include <type_traits>

namespace vyn {

namespace {

enum TypeByte : uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kLargeInt = 5,
  kFloat64 = 6,
  kString = 7,
  kByteList = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
  kFloat32List = 14,
};

constexpr uint8_t kEnvelopeSuccess = 0;
constexpr uint8_t kEnvelopeError = 1;

// Appends to one buffer for a whole message, so that padding counts from the message's first byte.
class Writer {
 public:
  explicit Writer(Bytes& out) : out_(out) {}

  void writeByte(uint8_t b) { out_.push_back(b); }

  // Little-endian whatever the machine's byte order.
  template <typename U>
  void writeUnsigned(U u) {
    static_assert(std::is_unsigned_v<U>);
    for (size_t i = 0; i < sizeof(U); ++i) out_.push_back(static_cast<uint8_t>(u >> (8 * i)));
  }
  void writeInt32(int32_t i) { writeUnsigned(static_cast<uint32_t>(i)); }
  void writeInt64(int64_t i) { writeUnsigned(static_cast<uint64_t>(i)); }
  void writeFloat32(float f) { writeUnsigned(std::bit_cast<uint32_t>(f)); }
  void writeFloat64(double d) { writeUnsigned(std::bit_cast<uint64_t>(d)); }

  void writeSize(size_t size) {
    if (size < 254) {
      writeByte(static_cast<uint8_t>(size));
    } else if (size <= 0xffff) {
      writeByte(254);
      writeUnsigned(static_cast<uint16_t>(size));
    } else {
      writeByte(255);
      writeUnsigned(static_cast<uint32_t>(size));
    }
  }

  void writeAlignment(size_t alignment) {
    while (out_.size() % alignment != 0) out_.push_back(0);
  }

  template <typename T, typename WriteElement>
  void writeTypedList(uint8_t type, const std::vector<T>& list, WriteElement writeElement) {
    writeByte(type);
    writeSize(list.size());
    writeAlignment(sizeof(T));
    for (const T& element : list) (this->*writeElement)(element);
  }

  void writeValue(const Value& value) {
    std::visit([this](const auto& v) { write(v); }, value.variant());
  }

 private:
  void write(std::monostate) { writeByte(kNull); }
  void write(bool b) { writeByte(b ? kTrue : kFalse); }
  void write(int32_t i) {
    writeByte(kInt32);
    writeInt32(i);
  }
  void write(int64_t i) {
    writeByte(kInt64);
    writeInt64(i);
  }
  void write(double d) {
    writeByte(kFloat64);
    writeAlignment(8);
    writeFloat64(d);
  }
  void write(const std::string& s) {
    writeByte(kString);
    writeSize(s.size());
    out_.insert(out_.end(), s.begin(), s.end());
  }
  void write(const Value::Bytes& b) {
    writeByte(kByteList);
    writeSize(b.size());
    out_.insert(out_.end(), b.begin(), b.end());
  }
  void write(const Value::Int32List& l) { writeTypedList(kInt32List, l, &Writer::writeInt32); }
  void write(const Value::Int64List& l) { writeTypedList(kInt64List, l, &Writer::writeInt64); }
  void write(const Value::Float32List& l) {
    writeTypedList(kFloat32List, l, &Writer::writeFloat32);
  }
  void write(const Value::Float64List& l) {
    writeTypedList(kFloat64List, l, &Writer::writeFloat64);
  }
  void write(const ValueList& l) {
    writeByte(kList);
    writeSize(l.size());
    for (const Value& v : l) writeValue(v);
  }
  void write(const ValueMap& m) {
    writeByte(kMap);
    writeSize(m.size());
    for (const ValueMap::Entry& e : m) {
      writeValue(e.first);
      writeValue(e.second);
    }
  }

  Bytes& out_;
};

// Reads from one whole message. Every read checks the bytes that remain first; on the first
// failure the reader keeps the reason and every later read fails too.
class Reader {
 public:
  explicit Reader(ByteSpan bytes) : bytes_(bytes) {}

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  bool atEnd() const { return pos_ == bytes_.size(); }
  size_t remaining() const { return bytes_.size() - pos_; }

  bool fail(std::string reason) {
    if (error_.empty()) error_ = std::move(reason) + " at byte " + std::to_string(pos_);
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
    u = 0;
    for (size_t i = 0; i < sizeof(U); ++i)
      u |= static_cast<U>(static_cast<U>(bytes_[pos_++]) << (8 * i));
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
    uint8_t type = 0;
    if (!readByte(type)) return std::nullopt;
    switch (type) {
      case kNull:
        return Value();
      case kTrue:
        return Value(true);
      case kFalse:
        return Value(false);
      case kInt32: {
        int32_t i = 0;
        if (!readInt32(i)) return std::nullopt;
        return Value(i);
      }
      case kInt64: {
        int64_t i = 0;
        if (!readInt64(i)) return std::nullopt;
        return Value(i);
      }
      case kFloat64: {
        double d = 0;
        if (!readAlignment(8) || !readFloat64(d)) return std::nullopt;
        return Value(d);
      }
      case kLargeInt:  // legacy hex digits, taken as text
      case kString: {
        size_t size = 0;
        std::string s;
        if (!readSize(size) || !readRaw(size, s)) return std::nullopt;
        return Value(std::move(s));
      }
      case kByteList: {
        size_t size = 0;
        Value::Bytes b;
        if (!readSize(size) || !readRaw(size, b)) return std::nullopt;
        return Value(std::move(b));
      }
      case kInt32List: {
        Value::Int32List l;
        if (!readTypedList(l, &Reader::readInt32)) return std::nullopt;
        return Value(std::move(l));
      }
      case kInt64List: {
        Value::Int64List l;
        if (!readTypedList(l, &Reader::readInt64)) return std::nullopt;
        return Value(std::move(l));
      }
      case kFloat32List: {
        Value::Float32List l;
        if (!readTypedList(l, &Reader::readFloat32)) return std::nullopt;
        return Value(std::move(l));
      }
      case kFloat64List: {
        Value::Float64List l;
        if (!readTypedList(l, &Reader::readFloat64)) return std::nullopt;
        return Value(std::move(l));
      }
      case kList:
        return readList(depth + 1);
      case kMap:
        return readMap(depth + 1);
      default:
        fail("unknown type byte " + std::to_string(type));
        return std::nullopt;
    }
  }

 private:
  std::optional<Value> readList(int depth) {
    if (depth > StandardMessageCodec::kMaxDepth) {
      fail("nesting deeper than " + std::to_string(StandardMessageCodec::kMaxDepth));
      return std::nullopt;
    }
    size_t count = 0;
    if (!readSize(count)) return std::nullopt;
    // Every element takes at least one byte. No room is reserved from the count: each nesting
    // level could claim the whole input again.
    if (count > remaining()) {
      fail("size beyond input");
      return std::nullopt;
    }
    ValueList list;
    for (size_t i = 0; i < count; ++i) {
      std::optional<Value> element = readValue(depth);
      if (!element) return std::nullopt;
      list.push_back(std::move(*element));
    }
    return Value(std::move(list));
  }

  std::optional<Value> readMap(int depth) {
    if (depth > StandardMessageCodec::kMaxDepth) {
      fail("nesting deeper than " + std::to_string(StandardMessageCodec::kMaxDepth));
      return std::nullopt;
    }
    size_t count = 0;
    if (!readSize(count)) return std::nullopt;
    // Every entry takes at least two bytes.
    if (count > remaining() / 2) {
      fail("size beyond input");
      return std::nullopt;
    }
    std::vector<ValueMap::Entry> entries;
    for (size_t i = 0; i < count; ++i) {
      std::optional<Value> key = readValue(depth);
      if (!key) return std::nullopt;
      std::optional<Value> value = readValue(depth);
      if (!value) return std::nullopt;
      entries.emplace_back(std::move(*key), std::move(*value));
    }
    return Value(ValueMap::fromEntries(std::move(entries)));
  }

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

const StandardMessageCodec& StandardMessageCodec::sharedInstance() {
  static const StandardMessageCodec instance;
  return instance;
}

Bytes StandardMessageCodec::encodeMessage(const Value& value) const {
  Bytes out;
  Writer(out).writeValue(value);
  return out;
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
  Bytes out;
  Writer writer(out);
  writer.writeValue(Value(call.method));
  writer.writeValue(call.arguments);
  return out;
}

Decoded<MethodCall> StandardMethodCodec::decodeMethodCall(ByteSpan bytes) const {
  Reader reader(bytes);
  std::optional<Value> method = reader.readValue(0);
  if (!method) return Decoded<MethodCall>::failure(reader.error());
  std::string* name = method->getIf<std::string>();
  if (name == nullptr) return Decoded<MethodCall>::failure("method name is not text");
  std::optional<Value> arguments = readLastValue(reader);
  if (!arguments) return Decoded<MethodCall>::failure(reader.error());
  return MethodCall{std::move(*name), std::move(*arguments)};
}

Bytes StandardMethodCodec::encodeResponse(const MethodResponse& response) const {
  Bytes out;
  Writer writer(out);
  if (const Value* result = std::get_if<Value>(&response)) {
    writer.writeByte(kEnvelopeSuccess);
    writer.writeValue(*result);
  } else if (const MethodError* error = std::get_if<MethodError>(&response)) {
    writer.writeByte(kEnvelopeError);
    writer.writeValue(Value(error->code));
    writer.writeValue(error->message ? Value(*error->message) : Value());
    writer.writeValue(error->details);
    if (error->stackTrace) writer.writeValue(Value(*error->stackTrace));
  }
  // Not implemented: no bytes at all.
  return out;
}

Decoded<MethodResponse> StandardMethodCodec::decodeResponse(ByteSpan bytes) const {
  using Result = Decoded<MethodResponse>;
  if (bytes.empty()) return MethodResponse(kMethodNotImplemented);
  Reader reader(bytes);
  uint8_t envelope = 0;
  reader.readByte(envelope);
  if (envelope == kEnvelopeSuccess) {
    std::optional<Value> result = readLastValue(reader);
    if (!result) return Result::failure(reader.error());
    return MethodResponse(std::move(*result));
  }
  if (envelope != kEnvelopeError) {
    return Result::failure("unknown reply envelope " + std::to_string(envelope));
  }

  // Null or text, as the message and the stack trace are.
  auto optionalText = [](Value& v, std::optional<std::string>& out) {
    if (v.isNull()) return true;
    std::string* text = v.getIf<std::string>();
    if (text == nullptr) return false;
    out = std::move(*text);
    return true;
  };

  MethodError error;
  std::optional<Value> code = reader.readValue(0);
  std::optional<Value> message = code ? reader.readValue(0) : std::nullopt;
  std::optional<Value> details = message ? reader.readValue(0) : std::nullopt;
  if (!details) return Result::failure(reader.error());
  std::string* codeText = code->getIf<std::string>();
  if (codeText == nullptr) return Result::failure("error code is not text");
  error.code = std::move(*codeText);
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
