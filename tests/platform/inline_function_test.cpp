#include "platform/inline_function.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

namespace vyn {
namespace {

using Counter = InlineFunction<int(int), 48>;

// A callable that adds its argument to a count of its own and answers the new count. It holds
// `token`, whose use count shows how many copies of it are alive, and `kPadding` more bytes.
template <size_t kPadding>
auto counter(std::shared_ptr<int> token) {
  return [token = std::move(token), count = 0, padding = std::array<char, kPadding>{}](
             int add) mutable { return count += add + padding[0]; };
}

struct Case {
  const char* name;
  std::shared_ptr<int> token;
  Counter counter;
};

// The same callables kept in place and on the heap.
std::array<Case, 2> cases() {
  auto small = std::make_shared<int>();
  auto big = std::make_shared<int>();
  static_assert(Counter::keptInPlace<decltype(counter<8>(small))>);
  static_assert(!Counter::keptInPlace<decltype(counter<64>(big))>);
  return {{{"in place", small, Counter(counter<8>(small))},
           {"on the heap", big, Counter(counter<64>(big))}}};
}

// Catches a call that reaches another callable or loses its state, a copy that shares its state
// with the original (std::function's copies do not), and a move that leaves two holders.
TEST(InlineFunctionTest, CallsCopiesAndMovesWhatItHolds) {
  for (Case& c : cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.counter);
    EXPECT_EQ(c.counter(2), 2);
    EXPECT_EQ(c.counter(3), 5);

    Counter copy = c.counter;
    EXPECT_EQ(c.token.use_count(), 3);
    EXPECT_EQ(copy(1), 6);
    EXPECT_EQ(c.counter(1), 6);

    Counter moved = std::move(copy);
    EXPECT_FALSE(copy);  // NOLINT: a moved-from holder is empty, as std::function's is
    EXPECT_EQ(c.token.use_count(), 3);
    EXPECT_EQ(moved(10), 16);

    Counter assigned;
    EXPECT_FALSE(assigned);
    assigned = moved;
    EXPECT_EQ(assigned(1), 17);
    EXPECT_EQ(moved(1), 17);
    assigned = std::move(moved);
    EXPECT_FALSE(moved);  // NOLINT: as above
    EXPECT_EQ(assigned(1), 18);
    EXPECT_EQ(c.token.use_count(), 3);
  }
}

// Catches a held callable that outlives its holder, or is destroyed twice, on every way out:
// destruction, nullptr, and assignment over it (by copy, by move, and of itself).
TEST(InlineFunctionTest, DestroysWhatItHoldsOnce) {
  for (Case& c : cases()) {
    SCOPED_TRACE(c.name);
    {
      Counter copy = c.counter;
      EXPECT_EQ(c.token.use_count(), 3);
    }
    EXPECT_EQ(c.token.use_count(), 2);

    Counter other = c.counter;
    other = nullptr;
    EXPECT_FALSE(other);
    EXPECT_EQ(c.token.use_count(), 2);

    other = c.counter;
    Counter overwritten = c.counter;
    overwritten = other;
    EXPECT_EQ(c.token.use_count(), 4);
    overwritten = std::move(other);
    EXPECT_EQ(c.token.use_count(), 3);
    Counter& self = overwritten;
    overwritten = self;
    overwritten = std::move(self);
    EXPECT_EQ(c.token.use_count(), 3);
    EXPECT_TRUE(overwritten);

    c.counter = Counter(counter<0>(std::make_shared<int>()));
    overwritten = nullptr;
    EXPECT_EQ(c.token.use_count(), 1);
  }
}

// Catches arguments copied where they are moved (a move-only argument would not compile) or
// moved where they are referred to.
TEST(InlineFunctionTest, PassesArgumentsAsDeclared) {
  InlineFunction<size_t(std::unique_ptr<std::string>), 16> byValue =
      [](std::unique_ptr<std::string> s) { return s->size(); };
  EXPECT_EQ(byValue(std::make_unique<std::string>("four")), 4u);

  std::string kept = "kept";
  InlineFunction<void(std::string&), 16> byReference = [](std::string& s) { s += "!"; };
  byReference(kept);
  EXPECT_EQ(kept, "kept!");
}

}  // namespace
}  // namespace vyn
