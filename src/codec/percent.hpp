#pragma once
// Percent-encoding as the WHATWG URL standard defines it. Each encode set names the bytes that
// are written as "%XX" (upper-case hex); every byte of 0x7F and above is always encoded, so the
// UTF-8 of non-ASCII text becomes one "%XX" per byte.

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace zub::codec {

enum class PercentEncodeSet {
  c0_control,     // C0 controls and every byte above 0x7E
  fragment,       // c0_control + space " < > `
  query,          // c0_control + space " # < >
  special_query,  // query + '
  path,           // query + ? ^ ` { }
  userinfo,       // path + / : ; = @ [ \ ] |
  component,      // userinfo + $ % & + ,
  form_urlencoded,  // component + ! ' ( ) ~ (and space, which the form encoder writes as "+")
  unreserved,     // everything except A-Z a-z 0-9 - . _ ~ (RFC 3986 unreserved characters)
};

bool in_percent_encode_set(unsigned char byte, PercentEncodeSet set);

std::string percent_encode(std::string_view text, PercentEncodeSet set);
// application/x-www-form-urlencoded serialisation of one name or value: space becomes "+".
std::string form_urlencode(std::string_view text);

// Lenient decoding as URL parsers do: "%XX" with two hex digits (either case) becomes that byte,
// any other "%" stays as it is. With `plus_as_space`, "+" becomes a space (form data).
// The result is bytes; check it with is_valid_utf8 where text is expected.
std::string percent_decode(std::string_view text, bool plus_as_space = false);
// Strict decoding: a "%" not followed by two hex digits fails with
// "invalid percent-encoding at position {n}".
Result<std::string> percent_decode_strict(std::string_view text, bool plus_as_space = false);

}  // namespace zub::codec
