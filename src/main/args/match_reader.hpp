#pragma once
// Typed reading of one level's parser matches into a record. The parser has already checked
// presence and type; these checks only catch a grammar and a reader that disagree.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "main/args/arg_parser.hpp"
#include "main/args/area_args.hpp"

namespace zub::cli {

class MatchReader {
 public:
  explicit MatchReader(const args::Matches& matches) : m_(matches) {}

  Result<std::string> text(std::string_view id) const {
    if (const std::string* v = m_.value(id)) return *v;
    return missing(id);
  }
  std::optional<std::string> opt_text(std::string_view id) const {
    if (const std::string* v = m_.value(id)) return *v;
    return std::nullopt;
  }
  Result<std::uint64_t> u64(std::string_view id) const {
    std::string v = ZUB_TRY(text(id));
    return args::parse_u64(v);
  }
  Result<std::optional<std::uint64_t>> opt_u64(std::string_view id) const {
    if (!m_.has(id)) return std::optional<std::uint64_t>();
    return u64(id);
  }
  Result<std::optional<std::int64_t>> opt_i64(std::string_view id) const {
    if (!m_.has(id)) return std::optional<std::int64_t>();
    return args::parse_i64(*m_.value(id));
  }
  Result<std::uint32_t> u32(std::string_view id) const {
    std::string v = ZUB_TRY(text(id));
    return args::parse_u32(v);
  }
  bool flag(std::string_view id) const { return m_.flags.contains(id); }

  // The matched sub-word, or none; `sub()` is valid when it is set.
  std::optional<std::string_view> sub_word() const {
    if (!m_.sub) return std::nullopt;
    return std::string_view(m_.sub_name);
  }
  MatchReader sub() const { return MatchReader(*m_.sub); }

  static std::unexpected<Error> missing(std::string_view id) {
    return fail("the following required argument was not provided: {}", id);
  }
  static std::unexpected<Error> unknown_sub(std::string_view word) {
    return fail("the subcommand '{}' wasn't recognized", word);
  }

 private:
  const args::Matches& m_;
};

// The optional word `status`.
Result<AreaArgs> read_area_args(const MatchReader& reader);

}  // namespace zub::cli
