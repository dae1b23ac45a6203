#include "secure_fs/hex32.hpp"

#include "codec/hex.hpp"
#include "codec/text.hpp"

namespace zub::secure_fs {

Result<SecretBytes> parse_hex32(std::string_view text) {
  std::string_view digits = codec::trim(text);
  while (digits.starts_with("0x")) digits.remove_prefix(2);
  SecretBytes key = ZUB_TRY(codec::hex_decode_secret(digits));
  if (key.size() != 32) return fail("bad file_key length");
  return key;
}

}  // namespace zub::secure_fs
