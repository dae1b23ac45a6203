// Arbitrary bytes into the strict JSON reader: records, a secret-holding record and generic
// values. Whatever is accepted must write back to text that reads to the same bytes again, and
// must be JSON that an independent parser accepts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json.hpp"

namespace {

enum class Mode { Local, Server };

struct Alias {
  std::string alias;
  std::optional<std::string> label;
  std::uint64_t added_at = 0;
  std::int32_t delta = 0;
  std::uint8_t flags = 0;
};

struct Store {
  std::optional<std::string> active;
  std::vector<Alias> servers;
  Mode mode = Mode::Local;
  nlohmann::json extra;
  std::map<std::string, double> weights;
  bool enabled = false;
};

struct Secret {
  zub::SecretBytes key;
  zub::Bytes pub;
  std::optional<std::vector<std::string>> notes;
};

}  // namespace

template <>
struct zub::json::Record<Alias> {
  static constexpr std::string_view name = "Alias";
  static constexpr auto members = std::make_tuple(
      field("alias", &Alias::alias), field("label", &Alias::label),
      field("added_at", &Alias::added_at), field("delta", &Alias::delta).or_default(),
      field("flags", &Alias::flags).or_default());
};
template <>
struct zub::json::Enum<Mode> {
  static constexpr std::pair<Mode, std::string_view> variants[] = {{Mode::Local, "Local"},
                                                                   {Mode::Server, "Server"}};
};
template <>
struct zub::json::Record<Store> {
  static constexpr std::string_view name = "Store";
  static constexpr auto members = std::make_tuple(
      field("active", &Store::active), field("servers", &Store::servers),
      field("mode", &Store::mode), field("extra", &Store::extra),
      field("weights", &Store::weights), field("enabled", &Store::enabled));
};
template <>
struct zub::json::Record<Secret> {
  static constexpr std::string_view name = "Secret";
  static constexpr auto members = std::make_tuple(
      field("key", &Secret::key), field<HexText>("pub", &Secret::pub),
      field("notes", &Secret::notes));
};

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

// A value that was read once must write, read and write again to the same text.
template <class T>
void round_trip(std::string_view text) {
  zub::Result<T> first = zub::json::read<T>(text);
  if (!first) {
    require(!first.error().render().empty());
    return;
  }
  for (zub::json::Style style : {zub::json::Style::compact, zub::json::Style::pretty}) {
    zub::SecretBytes written = zub::json::write_secret(*first, style);
    require(nlohmann::json::accept(written.text()));
    zub::Result<T> second = zub::json::read<T>(written.view());
    require(second.has_value());
    zub::SecretBytes again = zub::json::write_secret(*second, style);
    require(again.text() == written.text());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  round_trip<Store>(text);
  round_trip<Secret>(text);
  round_trip<nlohmann::json>(text);
  round_trip<std::vector<Alias>>(text);

  // What the strict reader accepts is JSON to anyone.
  if (zub::json::parse(text)) require(nlohmann::json::accept(text));
  (void)zub::json::object_keys(text);
  return 0;
}
