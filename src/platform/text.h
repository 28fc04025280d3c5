// UTF-8 text as a `Value` holds it: an immutable string that keeps up to `kInline` bytes in
// place and longer text in one heap block of its own.
//
// `std::string` keeps only 15 bytes in place, and most of the keys that the vendor player's
// dictionaries bring onto the wire are longer ("EVT_PLAY_PROGRESS_MS"): decoding an event would
// take a heap block per key. With `kInline` at 24, every key the plugin sends fits; a `Text`
// takes 48 bytes, sixteen more than a `std::string`.
//
// A `Text` reads as a `std::string_view`, which it converts to. Plain data: any thread may use
// its own copy.
#ifndef VYN_PLATFORM_TEXT_H_
#define VYN_PLATFORM_TEXT_H_

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace vyn {

// Copies `n` bytes of text; from 8 to 32 bytes with loads and stores of a known size, each within
// the bounds of both sides, instead of a call.
inline void copyText(void* to, const char* from, size_t n) {
  char* out = static_cast<char*>(to);
  if (n >= 8 && n <= 32) {
    uint64_t a, b, c, d;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + (n - 8), 8);
    if (n > 16) {
      std::memcpy(&c, from + 8, 8);
      std::memcpy(&d, from + (n - 16), 8);
      std::memcpy(out + 8, &c, 8);
      std::memcpy(out + (n - 16), &d, 8);
    }
    std::memcpy(out, &a, 8);
    std::memcpy(out + (n - 8), &b, 8);
  } else if (n != 0) {
    std::memcpy(out, from, n);
  }
}

class Text {
 public:
  static constexpr size_t kInline = 24;

  Text() noexcept = default;
  // Implicit, as a `std::string` is made from text.
  Text(std::string_view s) : size_(s.size()) {  // NOLINT
    if (s.size() > kInline) {
      heap_ = std::make_unique_for_overwrite<char[]>(s.size());
      data_ = heap_.get();
    }
    copyText(data_, s.data(), s.size());
  }
  Text(const char* s) : Text(std::string_view(s)) {}         // NOLINT
  Text(const std::string& s) : Text(std::string_view(s)) {}  // NOLINT

  Text(const Text& other) : Text(other.view()) {}
  // Leaves `other` empty.
  Text(Text&& other) noexcept { take(other); }
  Text& operator=(const Text& other) {
    if (this != &other) *this = Text(other);
    return *this;
  }
  Text& operator=(Text&& other) noexcept {
    if (this != &other) take(other);
    return *this;
  }
  ~Text() = default;

  const char* data() const noexcept { return data_; }
  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::string_view view() const noexcept { return {data_, size_}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: reads as a view
  std::string str() const { return std::string(view()); }

  friend bool operator==(const Text& a, const Text& b) noexcept { return a.view() == b.view(); }
  // With anything else that reads as text (a literal, a `std::string`, a view), taken as it is
  // rather than made into a `Text`.
  template <std::convertible_to<std::string_view> S>
  friend bool operator==(const Text& a, const S& b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend std::ostream& operator<<(std::ostream& out, const Text& t);

 private:
  // Text in place is moved as the whole fixed-size array: a few stores, no call.
  void take(Text& other) noexcept {
    heap_ = std::move(other.heap_);
    data_ = heap_ != nullptr ? heap_.get() : inline_;
    size_ = other.size_;
    std::memcpy(inline_, other.inline_, kInline);
    other.data_ = other.inline_;
    other.size_ = 0;
  }

  // Null while the text fits in `inline_`.
  std::unique_ptr<char[]> heap_;
  // The text: in `heap_` or `inline_`, kept apart so that reading it takes one load.
  char* data_ = inline_;
  size_t size_ = 0;
  // Zeroed, so that moving it whole never reads unset bytes.
  char inline_[kInline] = {};
};

}  // namespace vyn

template <>
struct std::hash<vyn::Text> {
  size_t operator()(const vyn::Text& t) const noexcept {
    return std::hash<std::string_view>{}(t.view());
  }
};

#endif  // VYN_PLATFORM_TEXT_H_
