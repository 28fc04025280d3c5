/*
 * Encodes a value by visiting its variant and writing a type byte, then whatever contents that
 * kind has. Lists and maps call back into `writeValue` for their elements, so nested containers
 * recurse through `writeOtherValue`. `boundOf` walks the same shape without writing, to size a
 * buffer beforehand. When a claim finds too little room, `grow` enlarges the buffer and repoints
 * both cursors.
 */
#include "platform/standard_writer.h"

#include <algorithm>
#include <type_traits>
#include <variant>
#include <vector>

namespace vyn {
namespace {

using namespace standard_type;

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
    // Must follow the size, whose one, three or five bytes shift the position. At position 6 with
    // eight-byte elements this writes (8 - 6) % 8 = 2 zeros; at position 8 the outer remainder
    // turns 8 into 0.
    out_.writeBytes(zeros, (sizeof(U) - out_.position() % sizeof(U)) % sizeof(U));
    for (const T& element : list) {
      uint8_t bytes[sizeof(U)];
      StandardWriter::putLittleEndian(bytes, std::bit_cast<U>(element));
      out_.writeBytes(bytes, sizeof(U));
    }
  }

  StandardWriter& out_;
};

}  // namespace

size_t StandardWriter::boundOf(const Value& value) {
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
          // One type byte, up to seven of padding and eight of number; `writeFloat64` claims all
          // 16 even where the padding is shorter.
          return 16;
        } else if constexpr (std::is_same_v<T, std::string>) {
          return kSized + v.size();
        } else if constexpr (std::is_same_v<T, ValueList>) {
          size_t n = kSized;
          for (const Value& element : v) n += boundOf(element);
          return n;
        } else if constexpr (std::is_same_v<T, ValueMap>) {
          size_t n = kSized;
          for (const ValueMap::Entry& e : v) n += boundOf(e.first) + boundOf(e.second);
          return n;
        } else {
          using Element = typename T::value_type;
          // Three int64 elements give 6 + 7 + 24 = 37; for a byte list the padding term is zero.
          return kSized + sizeof(Element) - 1 + v.size() * sizeof(Element);
        }
      },
      value.variant());
}

void StandardWriter::writeOtherValue(const Value& value) {
  std::visit(ValueWriting(*this), value.variant());
}

void StandardWriter::grow(size_t n) {
  // Read before resizing, which may move the storage and leave `at_` dangling. With 64 bytes made,
  // 60 written and 100 asked for, doubling gives only 128, so the sum, 160, wins; after `finish`
  // the size is zero and the sum alone makes room.
  const size_t written = position();
  out_.resize(std::max(out_.size() * 2, written + n));
  at_ = out_.data() + written;
  end_ = out_.data() + out_.size();
}

}  // namespace vyn
