#pragma once
// Ready-made codecs for byte strings kept as texts in records:
//   field<json::HexText>("pubkey_hex", &R::pubkey)          Bytes as lower-case hex
//   field<json::HexSecret>("secret_hex", &R::secret)        SecretBytes as hex (wiped buffers)
//   field<json::Base64Text>("ciphertext_b64", &R::ct)       Bytes as standard base64
//   field<json::Base64UrlText>("nonce_b64", &R::nonce)      Bytes as unpadded base64url
//   field<json::Base64Secret>(...) / field<json::Base64UrlSecret>(...)
//   field<json::LongText>("ciphertext_b64", &R::text)  a std::string written by reference
// A text that does not decode fails with the decoder's message and the position after the string.

#include <string>
#include <string_view>

#include "codec/base64.hpp"
#include "codec/hex.hpp"
#include "core/bytes.hpp"
#include "core/error.hpp"
#include "json/codec.hpp"

namespace zub::json {

struct HexText : TextCodec<HexText, Bytes> {
  static std::string to_text(const Bytes& v) { return codec::hex_encode(v); }
  static Result<Bytes> from_text(std::string_view t) { return codec::hex_decode(t); }
};

struct Base64Text : TextCodec<Base64Text, Bytes> {
  static std::string to_text(const Bytes& v) { return codec::base64_encode(v); }
  static Result<Bytes> from_text(std::string_view t) { return codec::base64_decode(t); }
};

struct Base64UrlText : TextCodec<Base64UrlText, Bytes> {
  static std::string to_text(const Bytes& v) { return codec::base64url_encode(v); }
  static Result<Bytes> from_text(std::string_view t) { return codec::base64url_decode(t); }
};

// A text member that may run to many megabytes (a base64 payload): written by reference
// (Writer::long_string), so writing the record makes no second copy of it.
struct LongText {
  using value_type = std::string;
  static void write(Writer& w, const std::string& v) { w.long_string(v); }
  static bool read(Reader& r, std::string& out) { return read_string(r, out); }
};

struct HexSecret : SecretTextCodec<HexSecret, SecretBytes> {
  static SecretBytes to_text(const SecretBytes& v) {
    static constexpr char digits[] = "0123456789abcdef";
    SecretBytes out(v.size() * 2);
    for (std::size_t i = 0; i < v.size(); ++i) {
      out[2 * i] = static_cast<std::uint8_t>(digits[v[i] >> 4]);
      out[2 * i + 1] = static_cast<std::uint8_t>(digits[v[i] & 0xF]);
    }
    return out;
  }
  static Result<SecretBytes> from_text(std::string_view t) { return codec::hex_decode_secret(t); }
};

struct Base64Secret : SecretTextCodec<Base64Secret, SecretBytes> {
  static SecretBytes to_text(const SecretBytes& v) { return codec::base64_encode_secret(v); }
  static Result<SecretBytes> from_text(std::string_view t) { return codec::base64_decode_secret(t); }
};

struct Base64UrlSecret : SecretTextCodec<Base64UrlSecret, SecretBytes> {
  static SecretBytes to_text(const SecretBytes& v) { return codec::base64url_encode_secret(v); }
  static Result<SecretBytes> from_text(std::string_view t) {
    return codec::base64url_decode_secret(t);
  }
};

}  // namespace zub::json
