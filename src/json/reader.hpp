#pragma once
// The strict streaming JSON reader under every record. It reads straight into the target value
// (no intermediate document), keeps byte positions for the " at line L column C" suffix of every
// error, counts nesting, and skips unrecognised members with an explicit bracket stack.
//
// Record code rarely touches this class directly: `json::read<T>` (record.hpp) drives it through
// the `Codec<T>` of each member. Custom codecs use the typed helpers at the end of this file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::json {

enum class SyntaxError {
  eof_list,
  eof_object,
  eof_string,
  eof_value,
  expected_colon,
  expected_list_comma_or_end,
  expected_object_comma_or_end,
  expected_ident,
  expected_value,
  expected_double_quote,
  invalid_escape,
  invalid_number,
  number_out_of_range,
  invalid_code_point,
  control_character,
  key_must_be_string,
  lone_surrogate,
  trailing_comma,
  trailing_characters,
  unexpected_end_of_hex_escape,
  recursion_limit,
};
std::string_view syntax_error_text(SyntaxError code);

// A number as the tokenizer found it: unsigned when it is a non-negative integer that fits 64 bits,
// signed when it is a negative integer that fits, floating point otherwise (fractions, exponents,
// integers out of range, and -0).
struct Number {
  enum class Kind { unsigned_int, signed_int, floating } kind = Kind::unsigned_int;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

// How a found value is described in "invalid type: {}" / "invalid value: {}".
std::string describe_number(const Number& n);
std::string describe_string(std::string_view text);

class Reader {
 public:
  // Generic values and records may nest this many arrays/objects; one more fails.
  static constexpr int max_depth = 127;

  explicit Reader(std::string_view text) : text_(text) {}
  explicit Reader(ByteView bytes) : text_(as_text(bytes)) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader();

  // Errors without a position (e.g. from visitors) get one at the end of the enclosing value;
  // off in a context where positions mean nothing (reading from an already-built value).
  void set_positions(bool on) { positions_ = on; }
  // Reading a record from an already-built value rather than from text: no positions, and an
  // array longer than its record is "invalid length N, expected fewer elements in array" (with
  // text, the extra element is "trailing characters").
  void set_value_mode() {
    value_mode_ = true;
    positions_ = false;
  }
  bool value_mode() const { return value_mode_; }

  // ---- Error state. Every reading function returns false after recording exactly one error;
  // the first error recorded wins.
  bool failed() const { return has_error_; }
  bool syntax(SyntaxError code);       // at the last consumed byte
  bool peek_syntax(SyntaxError code);  // at the next byte
  bool custom(std::string message);    // positioned later by fix_position()
  bool invalid_type(std::string_view found, std::string_view expected);
  bool invalid_value(std::string_view found, std::string_view expected);
  // Reads the value ahead only to describe it in "invalid type: X, expected {expected}".
  bool peek_invalid_type(std::string_view expected);
  void fix_position();
  Error take_error();

  // ---- Tokens.
  // Skips white space and returns the next byte without consuming it, or -1 at the end.
  int peek_ws();
  int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
  void eat() { ++pos_; }
  std::size_t offset() const { return pos_; }
  bool parse_ident(std::string_view rest);  // after the first letter of true/false/null
  // After the opening quote: decodes into `out` (replaced), checks UTF-8.
  bool parse_string(std::string& out);
  // Same, into a wiping buffer; nothing of the text stays in other memory.
  bool parse_secret_string(SecretBytes& out);
  // At '-' or a digit (not consumed).
  bool parse_number(Number& out);
  bool parse_colon();
  // Skips one complete value of any depth (not counted against the nesting limit).
  bool skip_value();
  // Nesting limit, checked before an opening bracket is consumed.
  bool enter();
  void leave() { ++remaining_depth_; }
  // After the elements / members: the closing bracket, or the matching error.
  bool end_seq();
  bool end_map();
  // After the top-level value: only white space may follow.
  bool end();

 private:
  struct Pending {
    std::string message;
    std::size_t index = 0;
    bool positioned = false;
  };
  bool set_error(std::string message, std::size_t index, bool positioned);
  template <class Sink>
  bool parse_string_into(Sink& sink);
  bool decode_hex4(std::uint16_t& out);
  bool skip_string();
  bool skip_number();

  std::string_view text_;
  std::size_t pos_ = 0;
  int remaining_depth_ = max_depth + 1;
  bool positions_ = true;
  bool value_mode_ = false;
  bool has_error_ = false;
  Pending error_;
  std::string scratch_;
};

// Runs `end_seq`/`end_map` after a visitor even when the visitor failed (so the position of a
// visitor error lies after the closing bracket), keeping the visitor's error.
bool finish_container(Reader& r, bool visited_ok, bool is_map);

// Element-by-element access to an array after its '[' was consumed.
class SeqAccess {
 public:
  explicit SeqAccess(Reader& r) : r_(r) {}
  // 1: an element is ahead (read it with a codec), 0: the array ends, -1: error.
  int next();
  Reader& reader() { return r_; }

 private:
  Reader& r_;
  bool first_ = true;
};

// When `seq.next()` has just announced one element more than a record's `taken` members: skips
// the rest and fails with "invalid length {total}, expected fewer elements in array".
bool refuse_extra_elements(SeqAccess& seq, std::size_t taken);

// Member-by-member access to an object after its '{' was consumed.
class MapAccess {
 public:
  explicit MapAccess(Reader& r) : r_(r) {}
  // 1: `key` holds the next key (then call value() before reading the value), 0: end, -1: error.
  int next_key(std::string& key);
  bool value() { return r_.parse_colon(); }
  Reader& reader() { return r_; }

 private:
  Reader& r_;
  bool first_ = true;
};

// ---- Typed reads with the record conventions' error texts (each positions its own errors).
bool read_string(Reader& r, std::string& out, std::string_view expected = "a string");
bool read_secret(Reader& r, SecretBytes& out);
bool read_bool(Reader& r, bool& out);
// Integers of `bits` width; `expected` names the kind ("u64", "i32", ...).
bool read_unsigned(Reader& r, std::uint64_t& out, std::uint64_t max, std::string_view expected);
bool read_signed(Reader& r, std::int64_t& out, std::int64_t min, std::int64_t max,
                 std::string_view expected);
bool read_double(Reader& r, double& out);
// Any JSON value; objects keep the last of duplicate keys, in sorted key order.
bool read_generic(Reader& r, nlohmann::json& out);
// The same with objects in the order their keys first appear (the last value of a repeated key).
bool read_generic(Reader& r, nlohmann::ordered_json& out);
// A unit enumeration: a string naming a variant (or {"Name": null}). `names` in declaration order;
// on success `index` is the variant's position.
bool read_variant(Reader& r, std::size_t& index, const std::string_view* names, std::size_t count);

// Texts listing expected enumeration variants: "`A`", "`A` or `B`", "one of `A`, `B`, `C`".
std::string one_of(const std::string_view* names, std::size_t count);

}  // namespace zub::json
