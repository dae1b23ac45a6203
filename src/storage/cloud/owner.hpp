#pragma once
// The owner of cloud uploads and the owner headers that prove it: with a ZUB Wallet, each
// request's fixed text is signed with both wallet keys (Ed25519 and ML-DSA-65).
//   upload:   "zub-storage-upload-v1:{owner}:{object name}:{content hash}:{size}:{days}:{ts}"
//   download: "zub-storage-download-v1:{owner}:{storage file id}:{ts}"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "storage/cloud/cloud_crypto.hpp"
#include "wallet/signer.hpp"

namespace zub::storage {

inline constexpr std::string_view kAnonymousOwner = "anonymous";
inline constexpr std::string_view kWalletPasswordPrompt = "ZUB Wallet password for storage signature: ";

struct StorageOwner {
  std::string owner;
  std::optional<wallet::ZubSigner> signer;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

Result<std::optional<wallet::ZubSigner>> unlock_storage_signer(const std::optional<std::string>& expected_owner,
                                                               const SecretPrompt& prompt);
Result<StorageOwner> resolve_storage_owner(const std::optional<std::string>& owner_text,
                                           const SecretPrompt& prompt);
std::string cloud_upload_id(ByteView object, ByteView random16);

std::string storage_upload_signing_text(std::string_view owner, std::string_view object_name,
                                        std::string_view content_hash, std::uint64_t size,
                                        std::uint32_t days, std::uint64_t timestamp);
std::string storage_download_signing_text(std::string_view owner, std::string_view file_id,
                                          std::uint64_t timestamp);

// The seven owner headers, appended to `headers`; nothing without a signer.
Status sign_storage_upload_request(HeaderList& headers, std::string_view owner, std::string_view object_name,
                                   std::string_view content_hash, std::uint64_t size, std::uint32_t days,
                                   const std::optional<wallet::ZubSigner>& signer);
Status sign_storage_download_request(HeaderList& headers, std::string_view owner, std::string_view file_id,
                                     const std::optional<wallet::ZubSigner>& signer);

}  // namespace zub::storage
