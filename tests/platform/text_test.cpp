#include "platform/text.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vyn {
namespace {

// Texts on both sides of the room kept in place, and one with a zero byte inside.
std::vector<std::string> sampleTexts() {
  std::vector<std::string> texts;
  for (size_t n :
       {size_t{0}, size_t{1}, Text::kInline - 1, Text::kInline, Text::kInline + 1, size_t{300}}) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
    texts.push_back(s);
  }
  texts.push_back(std::string("a\0b", 3));
  return texts;
}

// Catches a copy or move that loses bytes at the edge of the room in place, reads the source's
// room after the source is gone (ASan), or leaves a moved-from text that is not empty.
TEST(TextTest, CopiesAndMovesKeepEveryLength) {
  for (const std::string& s : sampleTexts()) {
    SCOPED_TRACE(s.size());
    const Text original(s);
    EXPECT_EQ(original.view(), s);
    EXPECT_EQ(original.size(), s.size());

    const Text copy(original);
    EXPECT_EQ(copy.view(), s);

    // Moved out of a text whose memory is then freed.
    auto source = std::make_unique<Text>(s);
    Text moved(std::move(*source));
    EXPECT_TRUE(source->empty());
    source.reset();
    EXPECT_EQ(moved.view(), s);

    for (const std::string& other : sampleTexts()) {
      SCOPED_TRACE(other.size());
      Text assigned(other);
      assigned = original;
      EXPECT_EQ(assigned.view(), s);

      auto from = std::make_unique<Text>(s);
      Text moveAssigned(other);
      moveAssigned = std::move(*from);
      from.reset();
      EXPECT_EQ(moveAssigned.view(), s);
    }
  }
}

// Catches a self-assignment that frees or empties the text it is about to read.
TEST(TextTest, SelfAssignmentKeepsTheText) {
  for (const std::string& s : sampleTexts()) {
    SCOPED_TRACE(s.size());
    Text t(s);
    Text& same = t;
    t = same;
    EXPECT_EQ(t.view(), s);
    t = std::move(same);
    EXPECT_EQ(t.view(), s);
  }
}

// Catches a comparison or hash that stops at a zero byte or at the room in place, or that
// disagrees with the text's own bytes.
TEST(TextTest, ComparesAndHashesAsItsBytes) {
  const std::vector<std::string> texts = sampleTexts();
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      SCOPED_TRACE(a.size());
      SCOPED_TRACE(b.size());
      EXPECT_EQ(Text(a) == Text(b), a == b);
      EXPECT_EQ(Text(a) == std::string_view(b), a == b);
    }
    EXPECT_EQ(std::hash<Text>{}(Text(a)), std::hash<std::string_view>{}(a));
  }
  EXPECT_FALSE(Text(std::string("a\0b", 3)) == "a");
  EXPECT_FALSE(Text(std::string(Text::kInline, 'x')) == std::string(Text::kInline + 1, 'x'));
}

}  // namespace
}  // namespace vyn
