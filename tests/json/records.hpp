/*
 * Describes plain structs and enums to the JSON library so that tests can read and write them
 * directly. A Record specialization pairs each JSON key with a pointer to member, and an Enum
 * specialization pairs each value with its JSON text. The defaulted equality operators then let a
 * test compare a whole record after a round trip. A specialization must be visible before its type
 * is first used with the library, which is why types and descriptions share one header.
 */
#pragma once
// Records shared by the JSON tests: the server alias file and a few member kinds around it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/json.hpp"

namespace zub::json::test {

struct ServerAlias {
  std::string alias;
  std::string url;
  // An empty optional is written as null, not left out, so the key still appears in the text.
  std::optional<std::string> token_fingerprint;
  std::optional<std::string> label;
  std::uint64_t added_at = 0;
  bool operator==(const ServerAlias&) const = default;
};

struct ServerAliasStore {
  std::optional<std::string> active_alias;
  std::vector<ServerAlias> servers;
  bool operator==(const ServerAliasStore&) const = default;
};

enum class Mode { Local, Server };
enum class Tier { Bronze, Silver, Gold };

// One member per number width, so the limits can be reached: u8 ends at 255, i8 runs from -128 to
// 127.
struct Widths {
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  std::int8_t i8 = 0;
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  double f64 = 0;
  bool operator==(const Widths&) const = default;
};

struct Mixed {
  Mode mode = Mode::Local;
  std::optional<Tier> tier;
  nlohmann::json extra;
  std::map<std::string, std::uint32_t> counts;
  std::vector<std::vector<std::string>> grid;
  // A default-built Mixed holds 0 and is written with 0; the 3 comes in only on reading, through
  // the or_else callable in its Record.
  std::uint32_t retries = 0;                 // defaults to 3 when absent
  std::string region;                        // defaults to "" when absent
  bool operator==(const Mixed&) const = default;
};

}  // namespace zub::json::test

template <>
struct zub::json::Record<zub::json::test::ServerAlias> {
  using T = zub::json::test::ServerAlias;
  static constexpr std::string_view name = "ServerAlias";
  // The tuple order is the key order in the written text, so moving an entry changes the bytes
  // that the writer tests compare.
  static constexpr auto members = std::make_tuple(
      field("alias", &T::alias), field("url", &T::url),
      field("token_fingerprint", &T::token_fingerprint), field("label", &T::label),
      field("added_at", &T::added_at));
};

template <>
struct zub::json::Record<zub::json::test::ServerAliasStore> {
  using T = zub::json::test::ServerAliasStore;
  static constexpr std::string_view name = "ServerAliasStore";
  static constexpr auto members =
      std::make_tuple(field("active_alias", &T::active_alias), field("servers", &T::servers));
};

template <>
struct zub::json::Enum<zub::json::test::Mode> {
  using M = zub::json::test::Mode;
  static constexpr std::pair<M, std::string_view> variants[] = {{M::Local, "Local"},
                                                                {M::Server, "Server"}};
};

template <>
struct zub::json::Enum<zub::json::test::Tier> {
  using M = zub::json::test::Tier;
  static constexpr std::pair<M, std::string_view> variants[] = {
      {M::Bronze, "Bronze"}, {M::Silver, "Silver"}, {M::Gold, "Gold"}};
};

template <>
struct zub::json::Record<zub::json::test::Widths> {
  using T = zub::json::test::Widths;
  static constexpr std::string_view name = "Widths";
  static constexpr auto members = std::make_tuple(
      field("u8", &T::u8), field("u16", &T::u16), field("u32", &T::u32), field("u64", &T::u64),
      field("i8", &T::i8), field("i32", &T::i32), field("i64", &T::i64), field("f64", &T::f64));
};

template <>
struct zub::json::Record<zub::json::test::Mixed> {
  using T = zub::json::test::Mixed;
  static constexpr std::string_view name = "Mixed";
  static constexpr auto members = std::make_tuple(
      field("mode", &T::mode), field("tier", &T::tier), field("extra", &T::extra),
      field("counts", &T::counts), field("grid", &T::grid),
      field("retries", &T::retries).or_else([] { return std::uint32_t{3}; }),
      field("region", &T::region).or_default());
};
