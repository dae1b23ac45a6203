#pragma once
// Records: a plain struct plus one member description that serves both the writer (members in
// declaration order, optional members written as null) and the strict reader (any member order,
// unknown members skipped, the array form, "missing field", "duplicate field", positions).
//
//   struct ServerAlias {
//     std::string alias;
//     std::optional<std::string> label;
//     std::uint64_t added_at = 0;
//   };
//   template <> struct zub::json::Record<ServerAlias> {
//     static constexpr std::string_view name = "ServerAlias";
//     static constexpr auto members = std::make_tuple(
//         field("alias", &ServerAlias::alias), field("label", &ServerAlias::label),
//         field("added_at", &ServerAlias::added_at));
//   };
//   std::string text = json::write_pretty(alias);
//   Result<ServerAlias> back = json::read<ServerAlias>(text);
//
// A record declared inside another namespace may instead provide, in its own namespace,
//   constexpr auto json_record(zub::json::Tag<ServerAlias>) {
//     return zub::json::describe("ServerAlias", zub::json::field("alias", &ServerAlias::alias), ...);
//   }
//
// Member options:
//   field<C>("k", &R::m)            stores the member with codec C (e.g. a TextCodec); when m is
//                                   std::optional / std::vector of C's value_type, C is applied
//                                   to the elements.
//   field("k", &R::m).or_default()  an absent member (or missing array element) takes its type's
//                                   default, M{}; .or_else([] { return M(...); }) another value.
//   .omit_if_none() / .omit_if_empty()  the writer leaves the member out when it is nullopt /
//                                   empty (for the few records that say so); reading is unchanged.
// std::optional members are optional (absent or null give nullopt); every other member is required.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "json/codec.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace zub::json {

template <class T>
struct Record {};

struct NoDefault {};
struct ValueDefault {};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// Picks the codec of a member of type M when the field names codec C (void: M's own codec).
template <class M, class C>
struct member_codec {
  using type = C;
};
template <class M>
struct member_codec<M, void> {
  using type = Codec<M>;
};
template <class V, class C>
  requires(!std::is_void_v<C> && !std::is_same_v<typename C::value_type, std::optional<V>>)
struct member_codec<std::optional<V>, C> {
  using type = OptionalCodec<typename member_codec<V, C>::type, V>;
};
template <class V, class C>
  requires(!std::is_void_v<C> && !std::is_same_v<typename C::value_type, std::vector<V>>)
struct member_codec<std::vector<V>, C> {
  using type = VectorCodec<typename member_codec<V, C>::type, V>;
};

// When the writer leaves a member out instead of writing it.
enum class Omit { never, if_none, if_empty };

template <class R, class M, class C, class D = NoDefault, Omit O = Omit::never>
struct Field {
  using record_type = R;
  using member_type = M;
  using codec = typename member_codec<M, C>::type;
  std::string_view name;
  M R::*member;
  D fallback{};

  static constexpr bool has_default = !std::is_same_v<D, NoDefault>;
  static constexpr bool optional = is_optional<M>::value;

  constexpr auto or_default() const { return Field<R, M, C, ValueDefault, O>{name, member, {}}; }
  template <class F>
  constexpr auto or_else(F make) const {
    return Field<R, M, C, F, O>{name, member, make};
  }
  // Written only when it holds a value (an optional) / is not empty (a text or list); reading
  // is unchanged.
  constexpr auto omit_if_none() const {
    static_assert(optional, "omit_if_none is for std::optional members");
    return Field<R, M, C, D, Omit::if_none>{name, member, fallback};
  }
  constexpr auto omit_if_empty() const { return Field<R, M, C, D, Omit::if_empty>{name, member, fallback}; }

  M default_value() const {
    if constexpr (std::is_same_v<D, ValueDefault>)
      return M{};
    else
      return fallback();
  }
  static bool omitted(const M& value) {
    if constexpr (O == Omit::if_none)
      return !value.has_value();
    else if constexpr (O == Omit::if_empty)
      return value.empty();
    else
      return false;
  }
};

template <class C = void, class R, class M>
constexpr auto field(std::string_view name, M R::*member) {
  return Field<R, M, C>{name, member};
}

template <class... F>
struct Description {
  std::string_view name;
  std::tuple<F...> members;
};
template <class... F>
constexpr auto describe(std::string_view name, F... fields) {
  return Description<F...>{name, std::tuple<F...>{fields...}};
}

template <class T>
concept TraitRecord = requires {
  Record<T>::name;
  Record<T>::members;
};
template <class T>
concept AdlRecord = requires { json_record(Tag<T>{}); };
template <class T>
concept DescribedRecord = TraitRecord<T> || AdlRecord<T>;

template <DescribedRecord T>
constexpr auto description_of() {
  if constexpr (TraitRecord<T>)
    return Description{std::string_view(Record<T>::name), Record<T>::members};
  else
    return json_record(Tag<T>{});
}

namespace detail {

template <class T>
struct RecordInfo {
  static constexpr auto desc = description_of<T>();
  static constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(desc.members)>>;
  static constexpr auto names = std::apply(
      [](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.name...}; },
      desc.members);
  static std::string expected() { return fmt::format("struct {}", desc.name); }
  static std::string length_expected() {
    return fmt::format("struct {} with {} elements", desc.name, count);
  }
};

template <class T, std::size_t I>
bool read_member(Reader& r, T& out) {
  const auto& f = std::get<I>(RecordInfo<T>::desc.members);
  using F = std::remove_cvref_t<decltype(f)>;
  return F::codec::read(r, out.*(f.member));
}

template <class T, std::size_t... I>
bool read_member_at(Reader& r, T& out, std::size_t index, std::index_sequence<I...>) {
  bool ok = false;
  const bool found = ((index == I && (ok = read_member<T, I>(r, out), true)) || ...);
  return found && ok;
}

// Absent member I after the object's end (or past the end of the array form).
template <class T, std::size_t I>
bool absent_member(Reader& r, T& out, bool array_form, std::size_t found) {
  const auto& f = std::get<I>(RecordInfo<T>::desc.members);
  using F = std::remove_cvref_t<decltype(f)>;
  if constexpr (F::has_default) {
    out.*(f.member) = f.default_value();
    return true;
  } else {
    if (array_form) {
      return r.custom(fmt::format("invalid length {}, expected {}", found,
                                  RecordInfo<T>::length_expected()));
    }
    if constexpr (F::optional) {
      (out.*(f.member)).reset();
      return true;
    } else {
      return r.custom(fmt::format("missing field `{}`", f.name));
    }
  }
}

template <class T, std::size_t... I>
bool visit_map(Reader& r, T& out, std::index_sequence<I...> seq) {
  using Info = RecordInfo<T>;
  std::array<bool, Info::count> seen{};
  MapAccess map(r);
  std::string key;
  for (;;) {
    int more = map.next_key(key);
    if (more < 0) return false;
    if (more == 0) break;
    std::size_t index = Info::count;
    for (std::size_t i = 0; i < Info::count; ++i)
      if (Info::names[i] == key) {
        index = i;
        break;
      }
    if (index == Info::count) {
      if (!map.value() || !r.skip_value()) return false;
      continue;
    }
    if (seen[index]) return r.custom(fmt::format("duplicate field `{}`", Info::names[index]));
    if (!map.value() || !read_member_at(r, out, index, seq)) return false;
    seen[index] = true;
  }
  bool ok = true;
  ((ok = ok && (seen[I] || absent_member<T, I>(r, out, false, 0))), ...);
  return ok;
}

template <class T, std::size_t... I>
bool visit_seq(Reader& r, T& out, std::index_sequence<I...>) {
  SeqAccess seq(r);
  std::size_t found = 0;
  bool ended = false;
  auto one = [&](auto index) -> bool {
    constexpr std::size_t K = decltype(index)::value;
    if (!ended) {
      int more = seq.next();
      if (more < 0) return false;
      if (more > 0) {
        ++found;
        return read_member<T, K>(r, out);
      }
      ended = true;
    }
    return absent_member<T, K>(r, out, true, found);
  };
  (void)one;  // unused for a record without members
  if (!(one(std::integral_constant<std::size_t, I>{}) && ...)) return false;
  if (ended || !r.value_mode()) return true;
  const int more = seq.next();
  if (more <= 0) return more == 0;
  return refuse_extra_elements(seq, found);
}

}  // namespace detail

template <DescribedRecord T>
struct Codec<T> {
  using Info = detail::RecordInfo<T>;
  template <class F, class M>
  static void write_member(Writer& w, const F& f, const M& value) {
    if (F::omitted(value)) return;
    w.key(f.name);
    F::codec::write(w, value);
  }
  static void write(Writer& w, const T& v) {
    w.begin_object();
    std::apply(
        [&](const auto&... f) {
          ((write_member(w, f, v.*(f.member))), ...);
        },
        Info::desc.members);
    w.end_object();
  }
  static bool read(Reader& r, T& out) {
    int c = r.peek_ws();
    if (c < 0) return r.peek_syntax(SyntaxError::eof_value);
    if (c != '[' && c != '{') {
      r.peek_invalid_type(Info::expected());
      r.fix_position();
      return false;
    }
    if (!r.enter()) return false;
    r.eat();
    const auto seq = std::make_index_sequence<Info::count>{};
    bool ok = c == '{' ? detail::visit_map(r, out, seq) : detail::visit_seq(r, out, seq);
    r.leave();
    return finish_container(r, ok, c == '{');
  }
};

// ---- Whole documents.

template <class T>
std::string write_compact(const T& value) {
  Writer w(Style::compact);
  Codec<T>::write(w, value);
  return w.take();
}
template <class T>
std::string write_pretty(const T& value, Escape escape = Escape::records) {
  Writer w(Style::pretty, false, escape);
  Codec<T>::write(w, value);
  return w.take();
}
// For records holding secrets: the text never passes through an unwiped buffer.
template <class T>
SecretBytes write_secret(const T& value, Style style) {
  Writer w(style, true);
  Codec<T>::write(w, value);
  return w.take_secret();
}

namespace detail {
template <class T>
Result<T> read_with(Reader& r) {
  T value{};
  if (!Codec<T>::read(r, value) || !r.end()) return std::unexpected(r.take_error());
  return value;
}
}  // namespace detail

// Reads a whole document (only white space may follow the value). Errors carry the texts of the
// record conventions followed by " at line L column C".
template <class T>
Result<T> read(std::string_view text) {
  Reader r(text);
  return detail::read_with<T>(r);
}
template <class T>
Result<T> read(ByteView bytes) {
  return read<T>(as_text(bytes));
}

// A generic JSON value (duplicate keys: the last one stays). This is the one way JSON text from
// outside (a reply of any peer, a file) becomes a generic value: it keeps the nesting limit, so
// no later copy, comparison or printing of the value can recurse deeper than 127 levels.
// nlohmann's own parse is never used on such text.
inline Result<nlohmann::json> parse(std::string_view text) { return read<nlohmann::json>(text); }
// The same, keeping the members of each object in the order of the text (for files that are
// written back, such as a .qip file).
inline Result<nlohmann::ordered_json> parse_ordered(std::string_view text) {
  Reader r(text);
  nlohmann::ordered_json value;
  if (!read_generic(r, value) || !r.end()) return std::unexpected(r.take_error());
  return value;
}

// A record from an already-parsed generic value. Same rules and texts, but no position suffix
// (there is no text to point into).
template <class T>
Result<T> read_value(const nlohmann::json& value) {
  const std::string text = write_generic(value, Style::compact);
  Reader r(text);
  r.set_value_mode();
  return detail::read_with<T>(r);
}

// A record as a generic value (object keys then in sorted order).
template <class T>
nlohmann::json to_value(const T& value) {
  Result<nlohmann::json> v = parse(write_compact(value));
  return v ? std::move(*v) : nlohmann::json();
}

// The keys of a top-level object, values skipped unread (so secret values are never copied).
// Fails when the text is not one well-formed JSON object.
Result<std::vector<std::string>> object_keys(std::string_view text);

}  // namespace zub::json
