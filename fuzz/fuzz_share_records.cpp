// The readers of what a subspace node sends about a share, on arbitrary text: the subspace
// manifest with its transport manifest, the key package, the wrapped file key (with a fixed
// receiver secret), and the storage reference of a chunk. Whatever reads must write back to the
// same record, and nothing may crash on hostile input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/share/chunks.hpp"
#include "commands/share/key_wrap.hpp"
#include "commands/share/subspace.hpp"

using namespace zub;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto reply = json::read<share::ManifestResponse>(text)) {
    if (reply->manifest.is_object() && reply->manifest.contains("transport_manifest")) {
      if (auto m = share::local_share_manifest_from_value(reply->manifest["transport_manifest"])) {
        auto back = share::local_share_manifest_from_value(share::local_share_manifest_to_value(*m));
        if (!back || json::write_compact(*back) != json::write_compact(*m)) std::abort();
        (void)share::share_restore_size(*m);
        for (const auto& chunk : m->chunks) {
          auto hash = share::chunk_hash_from_storage_ref(chunk.storage_ref, chunk.chunk_hash_blake3);
          if (hash && hash->size() != 64) std::abort();
        }
      }
    }
  }
  if (auto package = json::read<share::KeyPackage>(text)) {
    auto back = json::read<share::KeyPackage>(json::write_compact(*package));
    if (!back || json::write_compact(*back) != json::write_compact(*package)) std::abort();
  }
  Bytes secret(32, 0x42);
  auto key = share::share_unwrap_file_key(text, secret);
  if (key && key->size() != 32) std::abort();
  auto ttl = share::parse_share_ttl(text);
  if (ttl && (*ttl < 3600 || *ttl > 604800)) std::abort();
  return 0;
}
