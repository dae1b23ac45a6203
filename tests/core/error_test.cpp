/*
 * Checks how errors gather context on their way up: each layer puts its text in front, and the
 * macros return early from the calling function on failure.
 */
#include "core/error.hpp"

#include <gtest/gtest.h>

namespace zub {
namespace {

Result<int> parse_positive(int v) {
  if (v <= 0) return fail("value {} is not positive", v);
  return v;
}

// On success the macro yields the plain value, so 4 gives 8; with -1 the multiplication is never
// reached.
Result<int> doubled(int v) {
  int x = ZUB_TRY_CTX(parse_positive(v), "read value {}", "x");
  return x * 2;
}

// The int is dropped, but its error carries over into a Status.
Status check(int v) {
  ZUB_TRY(parse_positive(v));
  return {};
}

TEST(Error, ChainRendersOutermostFirst) {
  Error inner("No such file or directory");
  Error outer = inner.context("open /tmp/a").context("load profile");
  EXPECT_EQ(outer.render(), "load profile: open /tmp/a: No such file or directory");
  EXPECT_EQ(outer.message(), "load profile");
  EXPECT_EQ(outer.root().message(), "No such file or directory");
  EXPECT_EQ(Error("cancelled").render(), "cancelled");
}

TEST(Error, TryPropagatesWithContext) {
  EXPECT_EQ(doubled(4).value(), 8);
  auto r = doubled(-1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(), "read value x: value -1 is not positive");
  EXPECT_TRUE(check(1));
  EXPECT_EQ(check(0).error().render(), "value 0 is not positive");
  auto w = with_context(parse_positive(0), "step {}", 2);
  EXPECT_EQ(w.error().render(), "step 2: value 0 is not positive");
}

}  // namespace
}  // namespace zub
