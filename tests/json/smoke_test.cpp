/*
 * Describes a small record and checks one compact write and one read of it.
 */
#include <gtest/gtest.h>
#include "json/json.hpp"
struct Item { std::string name; std::uint64_t size = 0; std::optional<std::string> note; };
template <> struct zub::json::Record<Item> {
  static constexpr std::string_view name = "Item";
  static constexpr auto members = std::make_tuple(field("name", &Item::name), field("size", &Item::size), field("note", &Item::note));
};
TEST(Smoke, RoundTrip) {
  Item i{"a", 5, std::nullopt};
  EXPECT_EQ(zub::json::write_compact(i), R"({"name":"a","size":5,"note":null})");
  // The keys come in another order than the members and note is absent; the read must accept both.
  auto r = zub::json::read<Item>(R"({"size":5,"name":"a"})");
  ASSERT_TRUE(r) << r.error().render();
}
