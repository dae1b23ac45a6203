// The cloud storage inputs that come from the network or from other people: folder archives
// (decrypted downloads), wrapped master keys and the node's reply records. Checks: no crash; a
// decoded archive encodes back to the same bytes and every path passes the path rules; the two
// decoders agree; a wrapped key that reads writes back and reads again to the same record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "storage/cloud/cloud_crypto.hpp"
#include "storage/cloud/folder_archive.hpp"
#include "storage/cloud/node_api.hpp"

namespace {

void check_archive(zub::ByteView input) {
  auto view = zub::storage::folder_archive_decode_view(input);
  auto copy = zub::storage::folder_archive_decode(input);
  if (view.has_value() != copy.has_value()) std::abort();
  if (!copy || !*copy) return;
  for (const auto& e : (*copy)->entries)
    if (!zub::storage::archive_path_check(e.path)) std::abort();
  auto again = zub::storage::folder_archive_encode(**copy);
  if (!again) std::abort();
  // Names are stored as the cleaned name, so only archives whose name was already clean re-encode
  // byte for byte.
  const std::size_t name_len = std::size_t(input[8]) | std::size_t(input[9]) << 8;
  if (std::string_view(reinterpret_cast<const char*>(input.data()) + 10, name_len) == (*copy)->name &&
      zub::Bytes(input.begin(), input.end()) != *again)
    std::abort();
}

void check_wrapped_key(std::string_view text) {
  auto key = zub::storage::wrapped_master_key_deserialize(text);
  if (!key) return;
  auto back = zub::storage::wrapped_master_key_deserialize(zub::storage::wrapped_master_key_serialize(*key));
  if (!back || back->scheme != key->scheme || back->nonce_b64 != key->nonce_b64 ||
      back->kem_ciphertext_b64 != key->kem_ciphertext_b64 || back->ephemeral_public_hex != key->ephemeral_public_hex)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const zub::ByteView input(data, size);
  check_archive(input);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_wrapped_key(text);
  (void)zub::json::read<zub::storage::CloudUploadsResp>(text);
  (void)zub::json::read<zub::storage::CloudUploadManifestResp>(text);
  return 0;
}
