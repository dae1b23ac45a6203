#pragma once
// How each member kind is written and read. `Codec<T>` has
//   static void write(Writer&, const T&);
//   static bool read(Reader&, T&);   // false after recording the error in the reader
// Built in: std::string, bool, every integer width (range-checked), double, std::optional<T>,
// std::vector<T>, std::map<std::string, T>, nlohmann::json (any value), zub::SecretBytes (a
// string read into a wiping buffer), codec::PeerText (a peer's text, see codec/peer_text.hpp), described records (record.hpp) and unit enumerations (Enum<T>).
//
// A member kept as a custom text (hex, base64, an address...) uses TextCodec:
//   struct HexKey : json::TextCodec<HexKey, Bytes> {
//     static std::string to_text(const Bytes& v) { return codec::hex_encode(v); }
//     static Result<Bytes> from_text(std::string_view t) { return codec::hex_decode(t); }
//   };
//   ... json::field<HexKey>("key_hex", &Rec::key) ...
// A from_text failure reads as the error's text followed by the position after the string.

#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "codec/peer_text.hpp"
#include "core/bytes.hpp"
#include "core/error.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace zub::json {

template <class T>
struct Codec;

// ---- Unit enumerations: written as the variant's name.
//   template <> struct zub::json::Enum<Mode> {
//     static constexpr std::pair<Mode, std::string_view> variants[] = {
//         {Mode::Local, "Local"}, {Mode::Server, "Server"}};
//   };
// An enumeration declared inside another namespace may instead provide, in its namespace,
//   constexpr auto json_enum(zub::json::Tag<Mode>) {
//     return std::to_array<std::pair<Mode, std::string_view>>({{Mode::Local, "Local"}, ...});
//   }
template <class T>
struct Enum {};
template <class T>
struct Tag {};

template <class T>
concept TraitEnum = std::is_enum_v<T> && requires { Enum<T>::variants; };
template <class T>
concept AdlEnum = std::is_enum_v<T> && requires { json_enum(Tag<T>{}); };
template <class T>
concept DescribedEnum = TraitEnum<T> || AdlEnum<T>;

template <DescribedEnum T>
constexpr auto enum_variants() {
  if constexpr (TraitEnum<T>) {
    constexpr std::size_t n = std::size(Enum<T>::variants);
    std::array<std::pair<T, std::string_view>, n> out{};
    for (std::size_t i = 0; i < n; ++i) out[i] = {Enum<T>::variants[i].first, Enum<T>::variants[i].second};
    return out;
  } else {
    return json_enum(Tag<T>{});
  }
}

template <>
struct Codec<std::string> {
  static void write(Writer& w, const std::string& v) { w.string(v); }
  static bool read(Reader& r, std::string& out) { return read_string(r, out); }
};

template <>
struct Codec<bool> {
  static void write(Writer& w, bool v) { w.boolean(v); }
  static bool read(Reader& r, bool& out) { return read_bool(r, out); }
};

template <class T>
constexpr std::string_view integer_kind_name() {
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}

template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>)
struct Codec<T> {
  static void write(Writer& w, T v) {
    if constexpr (std::is_signed_v<T>)
      w.signed_int(v);
    else
      w.unsigned_int(v);
  }
  static bool read(Reader& r, T& out) {
    if constexpr (std::is_signed_v<T>) {
      std::int64_t v = 0;
      if (!read_signed(r, v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                       integer_kind_name<T>()))
        return false;
      out = static_cast<T>(v);
    } else {
      std::uint64_t v = 0;
      if (!read_unsigned(r, v, std::numeric_limits<T>::max(), integer_kind_name<T>())) return false;
      out = static_cast<T>(v);
    }
    return true;
  }
};

template <>
struct Codec<double> {
  static void write(Writer& w, double v) { w.floating(v); }
  static bool read(Reader& r, double& out) { return read_double(r, out); }
};

template <>
struct Codec<nlohmann::json> {
  static void write(Writer& w, const nlohmann::json& v) { w.generic(v); }
  static bool read(Reader& r, nlohmann::json& out) { return read_generic(r, out); }
};

// A peer's text member: read as the JSON string it is, printable only through the peer rule.
template <>
struct Codec<codec::PeerText> {
  static void write(Writer& w, const codec::PeerText& v) { w.string(v.received_bytes()); }
  static bool read(Reader& r, codec::PeerText& out) {
    std::string text;
    if (!read_string(r, text)) return false;
    out = codec::PeerText(std::move(text));
    return true;
  }
};

template <>
struct Codec<SecretBytes> {
  static void write(Writer& w, const SecretBytes& v) { w.string(v.text()); }
  static bool read(Reader& r, SecretBytes& out) { return read_secret(r, out); }
};

// Adapters that put another codec under an optional, a list or a string-keyed map.
template <class C, class V>
struct OptionalCodec {
  using value_type = std::optional<V>;
  static void write(Writer& w, const std::optional<V>& v) {
    if (v)
      C::write(w, *v);
    else
      w.null();
  }
  static bool read(Reader& r, std::optional<V>& out) {
    if (r.peek_ws() == 'n') {
      r.eat();
      if (!r.parse_ident("ull")) return false;
      out.reset();
      return true;
    }
    out.emplace();
    return C::read(r, *out);
  }
};

template <class C, class V>
struct VectorCodec {
  using value_type = std::vector<V>;
  static void write(Writer& w, const std::vector<V>& v) {
    w.begin_array();
    for (const V& e : v) {
      w.element();
      C::write(w, e);
    }
    w.end_array();
  }
  static bool read(Reader& r, std::vector<V>& out) { return read_at_most(r, out, out.max_size()); }
  // The same, refusing an array of more than `limit` elements as soon as the next one begins, so
  // a list a record holds only a few of costs no more than those few to refuse.
  static bool read_at_most(Reader& r, std::vector<V>& out, std::size_t limit) {
    int c = r.peek_ws();
    if (c < 0) return r.peek_syntax(SyntaxError::eof_value);
    if (c != '[') {
      r.peek_invalid_type("a sequence");
      r.fix_position();
      return false;
    }
    if (!r.enter()) return false;
    r.eat();
    out.clear();
    SeqAccess seq(r);
    bool ok = true;
    for (;;) {
      int more = seq.next();
      if (more <= 0) {
        ok = more == 0;
        break;
      }
      if (out.size() >= limit) {
        r.custom("invalid length: more than " + std::to_string(limit) + " elements");
        r.fix_position();
        ok = false;
        break;
      }
      out.emplace_back();
      if (!C::read(r, out.back())) {
        ok = false;
        break;
      }
    }
    r.leave();
    return finish_container(r, ok, false);
  }
};

// A list of at most `Limit` elements (e.g. a proof of a few dozen hashes).
template <class V, std::size_t Limit, class C = Codec<V>>
struct AtMostCodec : VectorCodec<C, V> {
  static bool read(Reader& r, std::vector<V>& out) { return VectorCodec<C, V>::read_at_most(r, out, Limit); }
};

template <class C, class V>
struct MapCodec {
  using value_type = std::map<std::string, V>;
  static void write(Writer& w, const std::map<std::string, V>& v) {
    w.begin_object();
    for (const auto& [k, e] : v) {
      w.key(k);
      C::write(w, e);
    }
    w.end_object();
  }
  static bool read(Reader& r, std::map<std::string, V>& out) {
    int c = r.peek_ws();
    if (c < 0) return r.peek_syntax(SyntaxError::eof_value);
    if (c != '{') {
      r.peek_invalid_type("a map");
      r.fix_position();
      return false;
    }
    if (!r.enter()) return false;
    r.eat();
    out.clear();
    MapAccess map(r);
    std::string key;
    bool ok = true;
    for (;;) {
      int more = map.next_key(key);
      if (more <= 0) {
        ok = more == 0;
        break;
      }
      V value{};
      if (!map.value() || !C::read(r, value)) {
        ok = false;
        break;
      }
      out.insert_or_assign(key, std::move(value));
    }
    r.leave();
    return finish_container(r, ok, true);
  }
};

template <class T>
struct Codec<std::optional<T>> : OptionalCodec<Codec<T>, T> {};
template <class T>
struct Codec<std::vector<T>> : VectorCodec<Codec<T>, T> {};
template <class T>
struct Codec<std::map<std::string, T>> : MapCodec<Codec<T>, T> {};

template <DescribedEnum T>
struct Codec<T> {
  static constexpr auto variants = enum_variants<T>();
  static constexpr std::size_t count = variants.size();
  static constexpr auto names = [] {
    std::array<std::string_view, count> n{};
    for (std::size_t i = 0; i < count; ++i) n[i] = variants[i].second;
    return n;
  }();
  static void write(Writer& w, T v) {
    for (const auto& [value, name] : variants)
      if (value == v) return w.string(name);
    w.null();  // a value outside the declared variants
  }
  static bool read(Reader& r, T& out) {
    std::size_t index = 0;
    if (!read_variant(r, index, names.data(), count)) return false;
    out = variants[index].first;
    return true;
  }
};

// Base for members kept as a custom text; see the top of this file.
template <class Derived, class T>
struct TextCodec {
  using value_type = T;
  static void write(Writer& w, const T& v) { w.string(Derived::to_text(v)); }
  static bool read(Reader& r, T& out) {
    std::string text;
    if (!read_string(r, text)) return false;
    Result<T> value = Derived::from_text(text);
    if (!value) {
      r.custom(value.error().render());
      r.fix_position();
      return false;
    }
    out = std::move(*value);
    return true;
  }
};

// Like TextCodec for values whose text is secret (a key in hex, a phrase): the text is read into
// a wiping buffer and `from_text` gets a view of it.
//   static std::string_view / SecretBytes to_text(const T&);  (anything with a text view)
//   static Result<T> from_text(std::string_view);
template <class Derived, class T>
struct SecretTextCodec {
  using value_type = T;
  static void write(Writer& w, const T& v) {
    const auto text = Derived::to_text(v);
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(text)>, SecretBytes>)
      w.string(text.text());
    else
      w.string(text);
  }
  static bool read(Reader& r, T& out) {
    SecretBytes text;
    if (!read_secret(r, text)) return false;
    Result<T> value = Derived::from_text(text.text());
    if (!value) {
      r.custom(value.error().render());
      r.fix_position();
      return false;
    }
    out = std::move(*value);
    return true;
  }
};

}  // namespace zub::json
