/*
 * Decodes values by recursive descent: `read` takes a type byte and picks the matching read, and
 * lists and maps call `read` again for their items. All of them share one position, which only
 * moves forward. A failure returns false up through every level and `readValue` turns it into an
 * empty optional, so a half-built value never reaches the caller.
 */
#include "platform/standard_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/standard_types.h"

namespace vyn {

using namespace standard_type;

bool StandardReader::fail(std::string_view reason) {
  // Keeps the first reason. The position is where reading stopped, not where the value began: the
  // bytes 4, 1, 2 give "truncated at byte 1".
  if (error_.empty()) error_ = std::string(reason) + " at byte " + std::to_string(pos_);
  return false;
}

std::optional<Value> StandardReader::readValue() {
  Value value;
  if (!read(value, 0)) return std::nullopt;
  return value;
}

std::optional<Value> StandardReader::readLastValue() {
  std::optional<Value> value = readValue();
  // A failed read skips this, so its own error stands.
  if (value && !atEnd()) {
    fail("trailing bytes");
    return std::nullopt;
  }
  return value;
}

template <typename T, typename ReadElement>
bool StandardReader::readTypedList(Value& out, ReadElement readElement) {
  size_t count = 0;
  // Padding depends on where the size ended, so it is skipped second: an int32 list opening the
  // message has its size at 1 and its elements from 4. An empty list needs its padding too.
  if (!readSize(count) || !readAlignment(sizeof(T))) return false;
  // Division, not count * sizeof(T): the product could wrap around on a 32-bit size_t.
  if (count > remaining() / sizeof(T)) return fail("size beyond input");
  std::vector<T> list(count);
  // The results can be ignored: the check above left `sizeof(T)` bytes for each element.
  for (T& element : list) (this->*readElement)(element);
  out.emplace<std::vector<T>>(std::move(list));
  return true;
}

bool StandardReader::read(Value& out, int depth) {
  uint8_t type = 0;
  if (!readByte(type)) return false;
  switch (type) {
    case kNull:
      // Nothing to store, as `out` must already hold null.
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
    case kLargeInt:
    case kString: {
      std::string_view text;
      if (!readText(text)) return false;
      // Copies the text, which until here is only a view into the input.
      out.emplace<std::string>(text);
      return true;
    }
    case kByteList: {
      size_t size = 0;
      if (!readSize(size)) return false;
      if (size > remaining()) return fail("size beyond input");
      const auto first = bytes_.begin() + static_cast<std::ptrdiff_t>(pos_);
      out.emplace<Value::Bytes>(first, first + static_cast<std::ptrdiff_t>(size));
      pos_ += size;
      return true;
    }
    case kInt32List:
      return readTypedList<int32_t>(out, &StandardReader::readInt32);
    case kInt64List:
      return readTypedList<int64_t>(out, &StandardReader::readInt64);
    case kFloat32List:
      return readTypedList<float>(out, &StandardReader::readFloat32);
    case kFloat64List:
      return readTypedList<double>(out, &StandardReader::readFloat64);
    case kList:
      // The outermost list or map gets depth 1, so 64 levels are read and the 65th is refused
      // before its size is read.
      return readList(out, depth + 1);
    case kMap:
      return readMap(out, depth + 1);
    default:
      return fail("unknown type byte " + std::to_string(type));
  }
}

bool StandardReader::readList(Value& out, int depth) {
  if (depth > kMaxDepth) return fail("nesting deeper than " + std::to_string(kMaxDepth));
  size_t count = 0;
  if (!readSize(count)) return false;
  // Every element takes at least one byte. No room is reserved from the count: each nesting level
  // could claim the whole input again.
  if (count > remaining()) return fail("size beyond input");
  ValueList list;
  for (size_t i = 0; i < count; ++i) {
    // The new element starts as null, as `read` requires. On failure the partial list is dropped
    // and `out` stays null.
    if (!read(list.emplace_back(), depth)) return false;
  }
  out.emplace<ValueList>(std::move(list));
  return true;
}

bool StandardReader::readMap(Value& out, int depth) {
  if (depth > kMaxDepth) return fail("nesting deeper than " + std::to_string(kMaxDepth));
  size_t count = 0;
  if (!readSize(count)) return false;
  // Every entry takes at least two bytes.
  if (count > remaining() / 2) return fail("size beyond input");
  std::vector<ValueMap::Entry> entries;
  // Room for a small map at once, whatever the count claims: a few entries' room for each level
  // of nesting is all that a count can set aside before its bytes are read.
  entries.reserve(std::min<size_t>(count, 16));
  for (size_t i = 0; i < count; ++i) {
    // The reference stays valid during both reads, because nested maps fill vectors of their own.
    // The key comes first in the bytes, so it must be read first.
    ValueMap::Entry& entry = entries.emplace_back();
    if (!read(entry.first, depth) || !read(entry.second, depth)) return false;
  }
  out.emplace<ValueMap>(ValueMap::fromEntries(std::move(entries)));
  return true;
}

}  // namespace vyn
