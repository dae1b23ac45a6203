#pragma once
// JSON output in the two styles every record uses. Compact: no white space at all. Pretty: one
// member or element per line, two spaces per level, ": " after keys, "{}"/"[]" when empty, and
// nothing after the final bracket. Both produce the same bytes for the same value every time,
// which signed payloads rely on.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bytes.hpp"

namespace zub::json {

enum class Style { compact, pretty };

// How strings are escaped. `records`: the record conventions (below), byte-stable for signed and
// stored documents. `terminal`: for documents printed where a terminal may show them (--json
// output): additionally DEL, the C1 controls U+0080-U+009F (U+009B starts a control sequence on
// some terminals), the line and paragraph separators (U+2028, U+2029) and every format or
// default-ignorable character (core/invisible.hpp: the bidirectional controls and direction
// marks, the zero-width characters, the tag characters, ...) become \u escapes (a surrogate pair
// above U+FFFF), so the text carries no raw control or unseen character and still reads back to
// the same value.
enum class Escape { records, terminal };

class Writer {
 public:
  // `secret`: the output will hold secret text; its buffer is wiped whenever it grows and when
  // the writer is destroyed, so no copy is left behind in freed memory.
  explicit Writer(Style style, bool secret = false, Escape escape = Escape::records)
      : style_(style), secret_(secret), escape_(escape) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer();

  Style style() const { return style_; }

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // Before each member value: separator, line break and indentation (pretty), the key, ':'.
  void key(std::string_view name);
  // Before each array element: separator, line break and indentation (pretty).
  void element();

  void string(std::string_view text);
  // A string value that may be very long and usually needs no escaping (a base64 payload): the
  // writer keeps a reference to `text` instead of copying it, so `text` must stay alive and
  // unchanged until the output has been taken (take() or emit()). A text that needs escaping, and
  // any text given to a secret writer, is written as string() writes it.
  void long_string(std::string_view text);
  void null();
  void boolean(bool value);
  void unsigned_int(std::uint64_t value);
  void signed_int(std::int64_t value);
  // Shortest text that reads back to the same double; non-finite values as null.
  void floating(double value);
  // A generic value, object keys in ascending byte order.
  void generic(const nlohmann::json& value);

  // The text written so far (moves it out; the writer is then empty).
  std::string take();
  // Hands the text written so far to `sink` in order and in pieces, the texts of long_string()
  // passed on as they are, so the whole text never needs to exist in one buffer.
  void emit(const std::function<void(std::string_view)>& sink) const;
  // The length of the text written so far.
  std::size_t size() const;
  // The text written so far in a wiping buffer (the writer's own buffer is wiped).
  SecretBytes take_secret();
  // Without the texts of long_string() (see emit()).
  std::string_view view() const { return out_; }

 private:
  void put(char c);
  void put(std::string_view text);
  void reserve_more(std::size_t n);
  void newline_indent();
  void before_value();

  Style style_;
  bool secret_;
  Escape escape_;
  std::string out_;
  // The texts written by reference, each belonging at `at` bytes into out_.
  struct Borrowed {
    std::size_t at = 0;
    std::string_view text;
  };
  std::vector<Borrowed> borrowed_;
  std::size_t borrowed_size_ = 0;
  // One entry per open object/array: has it got a member/element yet.
  std::vector<bool> open_;
};

// String escaping of the record conventions: \" \\ \b \t \n \f \r, other controls as \u00xx,
// everything else (including '/', DEL and non-ASCII) as UTF-8. Invalid UTF-8 in `text` is written
// as U+FFFD so the output is always valid JSON; under Escape::terminal, which escapes more (see
// Escape), each such byte is the text `\x{ff}`, as the command line shows it.
void append_escaped(std::string& out, std::string_view text, Escape escape = Escape::records);
// The text of a double as records write it (shortest round trip; "1.0", "1e300", "1.5e-7").
std::string format_double(double value);

// A generic value as text in the given style.
std::string write_generic(const nlohmann::json& value, Style style,
                          Escape escape = Escape::records);

// ---- Field writers, for record writers written by hand (the described records in record.hpp
// use the same Writer). Each writes one member: separator, key, value.
void json_entry_str(Writer& w, std::string_view key, std::string_view value);
inline void json_entry_str_ref(Writer& w, std::string_view key, std::string_view value) {
  json_entry_str(w, key, value);
}
void json_entry_opt_str(Writer& w, std::string_view key, const std::optional<std::string>& value);
void json_entry_u64(Writer& w, std::string_view key, std::uint64_t value);
void json_entry_opt_u64(Writer& w, std::string_view key, std::optional<std::uint64_t> value);
void json_entry_u32(Writer& w, std::string_view key, std::uint32_t value);
void json_entry_u8(Writer& w, std::string_view key, std::uint8_t value);
void json_entry_bool(Writer& w, std::string_view key, bool value);
void json_entry_str_list(Writer& w, std::string_view key, const std::vector<std::string>& value);
// The pretty forms are the same calls on a Writer made with Style::pretty.
inline void json_entry_str_pretty(Writer& w, std::string_view k, std::string_view v) { json_entry_str(w, k, v); }
inline void json_entry_opt_str_pretty(Writer& w, std::string_view k, const std::optional<std::string>& v) { json_entry_opt_str(w, k, v); }
inline void json_entry_u64_pretty(Writer& w, std::string_view k, std::uint64_t v) { json_entry_u64(w, k, v); }
inline void json_entry_u32_pretty(Writer& w, std::string_view k, std::uint32_t v) { json_entry_u32(w, k, v); }
inline void json_entry_u8_pretty(Writer& w, std::string_view k, std::uint8_t v) { json_entry_u8(w, k, v); }
inline void json_entry_bool_pretty(Writer& w, std::string_view k, bool v) { json_entry_bool(w, k, v); }
inline void json_entry_str_list_pretty(Writer& w, std::string_view k, const std::vector<std::string>& v) { json_entry_str_list(w, k, v); }

// ---- Generic-value setters: set `key` of the object `object` (made an object when null),
// replacing an existing value; objects keep their keys in ascending byte order.
void json_value_field_u32(nlohmann::json& object, std::string_view key, std::uint32_t value);
void json_value_field_u64(nlohmann::json& object, std::string_view key, std::uint64_t value);
void json_value_field_str(nlohmann::json& object, std::string_view key, std::string_view value);
void json_value_field_bool(nlohmann::json& object, std::string_view key, bool value);

}  // namespace zub::json
