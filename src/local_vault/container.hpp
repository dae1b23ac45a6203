#pragma once
// The ZUBVLT2 container: a 1 MiB header area (fixed fields, attestation block, seed challenge
// table, legacy block, then the metadata and seed ciphertexts and zero padding) followed by the
// blob area. Every format version from 1 on is read; the writer writes the layout the header's
// version calls for (6 for everything signed now).
//
// Versions 1 and 2 have no seed nonce and seed length: their fixed part is 168 bytes, their
// legacy block lies at 168..935 and their metadata ciphertext starts at 936. The prefix length
// below counts them that way, so the reader, the writer and every ciphertext reader agree.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "local_vault/keys.hpp"
#include "local_vault/records.hpp"
#include "platform/files.hpp"

namespace zub::local_vault {

inline constexpr std::uint64_t kHeaderAreaSize = 1048576;
inline constexpr std::uint32_t kCurrentFormatVersion = 6;
inline constexpr std::size_t kAttestationMax = 65536;

struct VaultHeader {
  std::uint32_t format_version = kCurrentFormatVersion;
  Salt salt{};
  Nonce metadata_nonce{};
  std::uint64_t metadata_len = 0;
  Nonce seed_nonce{};
  std::uint64_t seed_len = 0;
  Nonce verifier_nonce{};
  std::array<std::uint8_t, 48> password_verifier{};
  Nonce recovery_nonce{};
  std::array<std::uint8_t, 48> recovery_wrap{};
  std::optional<VaultSelfSeal> self_seal;
  std::optional<VaultNodeReceipt> node_receipt;
  std::vector<SeedChallengeEntry> challenge_table;
  // The prefix length as found in the file (its stored attestation lengths), so that the
  // ciphertexts are found where they are even when the seal would serialise differently now.
  // 0 for a header built in memory: then it is computed.
  std::uint64_t stored_prefix_len = 0;
};

// The prefix length P: the stored one when the header was read, else computed by serialising
// the seal and the receipt.
std::uint64_t vault_header_prefix_len(const VaultHeader& header);
Status vault_header_bounds(const VaultHeader& header);

// The whole 1 MiB header area for this header and these ciphertexts, after the writer's checks
// ("vault attestation JSON is too large", "invalid seed challenge table length", "vault metadata
// exceeds reserved header area"). The header's lengths must equal the ciphertexts' lengths.
// The second value is the prefix length written.
Result<std::pair<SecretBytes, std::uint64_t>> vault_header_area(const VaultHeader& header,
                                                                ByteView metadata_ciphertext,
                                                                ByteView seed_ciphertext);
// The writer's size check alone: whether vault_header_area would take this header with a metadata
// ciphertext of `metadata_len` bytes and its seed ciphertext ("vault metadata exceeds reserved
// header area" when not).
Status vault_header_fits(const VaultHeader& header, std::uint64_t metadata_len);
// Writes the header area at byte 0 (nothing past byte 1048575). No flush.
Status vault_write_header(platform::File& file, const VaultHeader& header,
                          ByteView metadata_ciphertext, ByteView seed_ciphertext);

// Reads and checks the header prefix from byte 0.
Result<VaultHeader> vault_read_header(platform::File& file);
// The entry count of a table at `table_start` by the zero-byte rule: 2024 or 10626.
Result<std::size_t> vault_count_challenge_entries(platform::File& file, std::uint64_t table_start);

// The metadata ciphertext at the prefix end, and the seed ciphertext after it.
Result<Bytes> vault_read_metadata_bytes(platform::File& file, const VaultHeader& header);
Result<Bytes> vault_read_seed_ciphertext(platform::File& file, const VaultHeader& header);
Result<std::pair<Bytes, Bytes>> vault_read_metadata_ciphertext(platform::File& file,
                                                               const VaultHeader& header);

// Reads exactly out.size() bytes at `offset`; a short file is "unexpected end of file".
Status read_exact_at(platform::File& file, MutableByteView out, std::uint64_t offset);

}  // namespace zub::local_vault
