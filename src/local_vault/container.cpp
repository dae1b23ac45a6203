/*
 * Lays out and parses the header area at the start of a vault container. The format version
 * decides which blocks exist, and writer, reader and length calculation ask the same predicates,
 * so a layout change must reach all three. After the prefix come the metadata ciphertext and then
 * the seed ciphertext, found through the prefix length and the two lengths in the header. Reading
 * a header records its prefix length, which the ciphertext readers then use as their offset. Sizes
 * are checked against the reserved area before anything is written.
 */
#include "local_vault/container.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "json/record.hpp"

namespace zub::local_vault {

namespace container_detail {

// All eight bytes are written and compared, the closing zero included.
constexpr std::array<std::uint8_t, 8> kMagic = {'Z', 'U', 'B', 'V', 'L', 'T', '2', 0};
constexpr std::uint64_t kLegacyBlock = 768;
// One table entry, nonce plus wrapped key. The writer emits those two members, so their sizes must
// add up to this number or the computed prefix goes wrong.
constexpr std::uint64_t kEntrySize = 60;
// 2024 entries of 60 bytes make 121440; the window after it covers 8602 more entries, 8602 * 60 =
// 516120, up to the end of the larger table.
constexpr std::uint64_t kCountSkip = 121440;    // a 2024-entry table
constexpr std::uint64_t kCountWindow = 516120;  // entries 2025..10626 of a full table

bool has_seed_fields(std::uint32_t version) { return version >= 3; }
bool has_attestation(std::uint32_t version) { return version >= 6; }
bool has_table(std::uint32_t version) { return version >= 5; }
// Versions up to 3 have this block and versions from 5 on have the table, so no version has both
// and version 4 has neither.
bool has_legacy_block(std::uint32_t version) { return version <= 3; }
// The 20 extra bytes are the seed nonce and the 8-byte seed length.
std::uint64_t fixed_len(std::uint32_t version) { return has_seed_fields(version) ? 188 : 168; }

std::string seal_text(const VaultHeader& header) {
  return header.self_seal ? json::write_compact(*header.self_seal) : std::string();
}
std::string receipt_text(const VaultHeader& header) {
  return header.node_receipt ? json::write_compact(*header.node_receipt) : std::string();
}

// Version 2 gives 168 + 768 = 936. Version 6 with a 700-byte seal, no receipt and 2024 entries
// gives 188 + 8 + 700 + 121440 = 122336, where the 8 are the two length words, present even when a
// text is empty.
std::uint64_t computed_prefix_len(const VaultHeader& header, std::size_t seal_len,
                                  std::size_t receipt_len) {
  const std::uint32_t v = header.format_version;
  std::uint64_t p = fixed_len(v);
  if (has_attestation(v)) p += 8 + seal_len + receipt_len;
  if (has_table(v)) p += kEntrySize * header.challenge_table.size();
  if (has_legacy_block(v)) p += kLegacyBlock;
  return p;
}

// Appends to a buffer without checking its bounds; vault_header_area proves that everything fits
// before it creates one. It keeps a reference, so the buffer must outlive it.
class AreaWriter {
 public:
  explicit AreaWriter(SecretBytes& out) : out_(out) {}
  void put(ByteView bytes) {
    if (bytes.empty()) return;  // an empty view may carry a null pointer
    std::memcpy(out_.data() + at_, bytes.data(), bytes.size());
    at_ += bytes.size();
  }
  void u32(std::uint32_t v) {
    std::array<std::uint8_t, 4> b{};
    // Low byte first, whatever the machine's own order: 6 is stored as 06 00 00 00.
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    put(b);
  }
  void u64(std::uint64_t v) {
    std::array<std::uint8_t, 8> b{};
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    put(b);
  }
  void zeros(std::uint64_t n) { at_ += n; }  // the area starts zeroed
  std::uint64_t at() const { return at_; }

 private:
  SecretBytes& out_;
  std::uint64_t at_ = 0;
};

// Reads forward through a borrowed buffer. The position never passes the end, so the subtraction
// in the length checks cannot wrap, and a failed read leaves the position where it was.
class AreaReader {
 public:
  AreaReader(ByteView bytes) : bytes_(bytes) {}
  Status take(MutableByteView out) {
    if (bytes_.size() - at_ < out.size()) return fail("unexpected end of file");
    if (out.empty()) return {};
    std::memcpy(out.data(), bytes_.data() + at_, out.size());
    at_ += out.size();
    return {};
  }
  // Returns a window into the buffer, not a copy, so it is valid only while that buffer lives.
  Result<ByteView> view(std::uint64_t n) {
    if (bytes_.size() - at_ < n) return fail("unexpected end of file");
    ByteView v = bytes_.subspan(at_, n);
    at_ += n;
    return v;
  }
  Result<std::uint32_t> u32() {
    std::array<std::uint8_t, 4> b{};
    ZUB_TRY(take(b));
    std::uint32_t v = 0;
    // Starts from the last byte because the stored order is low byte first.
    for (int i = 3; i >= 0; --i) v = (v << 8) | b[i];
    return v;
  }
  Result<std::uint64_t> u64() {
    std::array<std::uint8_t, 8> b{};
    ZUB_TRY(take(b));
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
    return v;
  }
  std::uint64_t at() const { return at_; }
  ByteView all() const { return bytes_; }

 private:
  ByteView bytes_;
  std::uint64_t at_ = 0;
};

template <class T>
Result<std::optional<T>> read_attestation(AreaReader& in, std::string_view label) {
  const std::uint32_t len = ZUB_TRY(in.u32());
  // Length 0 is how the writer stores an absent record, so it reads as none and not as broken
  // JSON.
  if (len == 0) return std::optional<T>();
  if (len > kAttestationMax) return fail("{} JSON is too large", label);
  const ByteView text = ZUB_TRY(in.view(len));
  auto record = json::read<T>(text);
  if (!record) return fail_with(std::move(record).error(), "failed to decode {} JSON", label);
  return std::optional<T>(std::move(*record));
}

// Picks the table size from the bytes after the smaller table: wrapped keys there contain few
// zeros, while unused header area is zeroed. More than half must be zero for the smaller size; of
// 516120 bytes, 258061 zeros choose it and 258060 do not.
std::size_t count_by_zero_rule(ByteView window) {
  const auto zeros = static_cast<std::uint64_t>(std::count(window.begin(), window.end(), 0));
  return 2 * zeros >= kCountWindow + 1 ? kChallengeEntries3 : kChallengeEntries4;
}

}  // namespace container_detail

std::uint64_t vault_header_prefix_len(const VaultHeader& header) {
  // The length seen in the file wins over a computed one, because encoding the attestation records
  // again need not give text of the stored length. Zero means the header was not read from a file.
  if (header.stored_prefix_len != 0) return header.stored_prefix_len;
  return container_detail::computed_prefix_len(header, container_detail::seal_text(header).size(),
                                               container_detail::receipt_text(header).size());
}

Status vault_header_bounds(const VaultHeader& header) {
  const std::uint64_t p = vault_header_prefix_len(header);
  if (p > kHeaderAreaSize) return fail("vault header prefix exceeds reserved header area");
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // The first test keeps the sum of the two lengths from wrapping, and the second can then use
  // that sum. Without them a huge stored length could wrap to a small total and pass the limit
  // below.
  if (header.metadata_len > kMax - header.seed_len ||
      header.metadata_len + header.seed_len > kMax - p)
    return fail("vault header length overflow");
  if (p + header.metadata_len + header.seed_len > kHeaderAreaSize)
    return fail("vault metadata exceeds reserved header area");
  return {};
}

// Builds the complete area in memory and returns it with the offset at which the metadata
// ciphertext starts. The stored lengths come from the header, not from the views, so the caller
// must set them to the ciphertext sizes first; readers locate both ciphertexts by them.
Result<std::pair<SecretBytes, std::uint64_t>> vault_header_area(const VaultHeader& header,
                                                                ByteView metadata_ciphertext,
                                                                ByteView seed_ciphertext) {
  using namespace container_detail;
  const std::uint32_t v = header.format_version;
  std::string seal;
  std::string receipt;
  if (has_attestation(v)) {
    seal = seal_text(header);
    receipt = receipt_text(header);
    if (seal.size() > kAttestationMax || receipt.size() > kAttestationMax)
      return fail("vault attestation JSON is too large");
  }
  if (has_table(v) && header.challenge_table.size() != kChallengeEntries3 &&
      header.challenge_table.size() != kChallengeEntries4)
    return fail("invalid seed challenge table length");
  // Computed afresh, not taken from stored_prefix_len, since the seal or receipt may have changed
  // since the header was read.
  const std::uint64_t p = computed_prefix_len(header, seal.size(), receipt.size());
  // Each subtraction is reached only after the test before it has shown that it cannot go below
  // zero.
  if (p > kHeaderAreaSize || kHeaderAreaSize - p < metadata_ciphertext.size() ||
      kHeaderAreaSize - p - metadata_ciphertext.size() < seed_ciphertext.size())
    return fail("vault metadata exceeds reserved header area");

  SecretBytes area(kHeaderAreaSize);
  AreaWriter out(area);
  // From here the order of the calls is the file format; vault_read_header takes the fields in the
  // same order.
  out.put(kMagic);
  out.u32(v);
  out.put(header.salt);
  out.put(header.metadata_nonce);
  out.u64(header.metadata_len);
  if (has_seed_fields(v)) {
    out.put(header.seed_nonce);
    out.u64(header.seed_len);
  }
  out.put(header.verifier_nonce);
  out.put(header.password_verifier);
  out.put(header.recovery_nonce);
  out.put(header.recovery_wrap);
  if (has_attestation(v)) {
    out.u32(static_cast<std::uint32_t>(seal.size()));
    out.put(as_bytes(seal));
    out.u32(static_cast<std::uint32_t>(receipt.size()));
    out.put(as_bytes(receipt));
  }
  if (has_table(v)) {
    for (const SeedChallengeEntry& entry : header.challenge_table) {
      out.put(entry.nonce);
      out.put(entry.wrapped_key);
    }
  }
  if (has_legacy_block(v)) out.zeros(kLegacyBlock);
  out.put(metadata_ciphertext);
  out.put(seed_ciphertext);
  return std::pair{std::move(area), p};
}

// Answers in advance whether metadata of a planned length would fit, with the same arithmetic as
// vault_header_area but without ciphertexts; the seed length is the header's own.
Status vault_header_fits(const VaultHeader& header, std::uint64_t metadata_len) {
  using namespace container_detail;
  const bool attested = has_attestation(header.format_version);
  const std::uint64_t p = computed_prefix_len(header, attested ? seal_text(header).size() : 0,
                                              attested ? receipt_text(header).size() : 0);
  if (p > kHeaderAreaSize || kHeaderAreaSize - p < metadata_len ||
      kHeaderAreaSize - p - metadata_len < header.seed_len)
    return fail("vault metadata exceeds reserved header area");
  return {};
}

Status vault_write_header(platform::File& file, const VaultHeader& header,
                          ByteView metadata_ciphertext, ByteView seed_ciphertext) {
  auto area = ZUB_TRY(vault_header_area(header, metadata_ciphertext, seed_ciphertext));
  // Writes the whole area, zero padding included, so remains of longer earlier metadata are
  // overwritten.
  return file.write_all_at(area.first, 0);
}

// A short read becomes an error, so callers do not go on with a partly filled buffer.
Status read_exact_at(platform::File& file, MutableByteView out, std::uint64_t offset) {
  const std::size_t n = ZUB_TRY(file.read_at(out, offset));
  if (n != out.size()) return fail("unexpected end of file");
  return {};
}

// Applies the reader's zero rule directly to a file, given the offset of the table's first entry.
// The file must reach the end of the larger table even if the smaller one is stored.
Result<std::size_t> vault_count_challenge_entries(platform::File& file, std::uint64_t table_start) {
  std::vector<std::uint8_t> window(container_detail::kCountWindow);
  ZUB_TRY(read_exact_at(file, window, table_start + container_detail::kCountSkip));
  return container_detail::count_by_zero_rule(window);
}

Result<VaultHeader> vault_read_header(platform::File& file) {
  using namespace container_detail;
  // Everything the reader looks at lies inside the header area.
  SecretBytes area(kHeaderAreaSize);
  // May return fewer bytes than asked for; the parser then sees just those, and a truncated header
  // fails at the first field that is missing.
  const std::size_t got = ZUB_TRY(file.read_at(area.span(), 0));
  AreaReader in(ByteView(area.data(), got));

  std::array<std::uint8_t, 8> magic{};
  ZUB_TRY(in.take(magic));
  if (magic != kMagic) return fail("invalid vault magic");
  VaultHeader h;
  h.format_version = ZUB_TRY(in.u32());
  const std::uint32_t v = h.format_version;
  ZUB_TRY(in.take(h.salt));
  ZUB_TRY(in.take(h.metadata_nonce));
  h.metadata_len = ZUB_TRY(in.u64());
  if (has_seed_fields(v)) {
    ZUB_TRY(in.take(h.seed_nonce));
    h.seed_len = ZUB_TRY(in.u64());
  }
  ZUB_TRY(in.take(h.verifier_nonce));
  ZUB_TRY(in.take(h.password_verifier));
  ZUB_TRY(in.take(h.recovery_nonce));
  ZUB_TRY(in.take(h.recovery_wrap));
  if (has_attestation(v)) {
    h.self_seal = ZUB_TRY(read_attestation<VaultSelfSeal>(in, "vault self signature"));
    h.node_receipt = ZUB_TRY(read_attestation<VaultNodeReceipt>(in, "vault node receipt"));
  }
  if (has_table(v)) {
    std::size_t count = 0;
    // A seal that states one of the two known sizes decides. Version 5 has no seal, so its size
    // always comes from the zero rule, as it does when the seal gives no count or another number.
    const auto stated = h.self_seal ? h.self_seal->seed_challenge_count : std::nullopt;
    if (has_attestation(v) && stated &&
        (*stated == kChallengeEntries3 || *stated == kChallengeEntries4)) {
      count = static_cast<std::size_t>(*stated);
    } else {
      const std::uint64_t start = in.at();
      // The rule needs all bytes up to start + 637560, the extent of the larger table, whichever
      // size it then finds.
      if (in.all().size() < start + kCountSkip + kCountWindow)
        return fail("unexpected end of file");
      count = count_by_zero_rule(in.all().subspan(start + kCountSkip, kCountWindow));
    }
    h.challenge_table.resize(count);
    for (SeedChallengeEntry& entry : h.challenge_table) {
      ZUB_TRY(in.take(entry.nonce));
      ZUB_TRY(in.take(entry.wrapped_key));
    }
  }
  if (has_legacy_block(v)) ZUB_TRY(in.view(kLegacyBlock));
  // The position after the last block is the real prefix length. It must be set before the bounds
  // check, which would otherwise compute one.
  h.stored_prefix_len = in.at();
  ZUB_TRY(vault_header_bounds(h));
  return h;
}

Result<Bytes> vault_read_metadata_bytes(platform::File& file, const VaultHeader& header) {
  // Limits the allocation below, as the length comes from the header and could be arbitrarily
  // large.
  if (header.metadata_len > kHeaderAreaSize)
    return fail("vault metadata ciphertext exceeds reserved header area");
  Bytes out(header.metadata_len);
  ZUB_TRY(read_exact_at(file, out, vault_header_prefix_len(header)));
  return out;
}

Result<Bytes> vault_read_seed_ciphertext(platform::File& file, const VaultHeader& header) {
  // No seed is a valid state and returns empty without touching the file.
  if (header.seed_len == 0) return Bytes();
  // Also ensures that the offset sum below does not overflow.
  ZUB_TRY(vault_header_bounds(header));
  if (header.seed_len > kHeaderAreaSize)
    return fail("vault seed ciphertext exceeds reserved header area");
  Bytes out(header.seed_len);
  ZUB_TRY(read_exact_at(file, out, vault_header_prefix_len(header) + header.metadata_len));
  return out;
}

// Reads the two in file order; a failure in either one returns an error and no partial pair.
Result<std::pair<Bytes, Bytes>> vault_read_metadata_ciphertext(platform::File& file,
                                                               const VaultHeader& header) {
  Bytes metadata = ZUB_TRY(vault_read_metadata_bytes(file, header));
  Bytes seed = ZUB_TRY(vault_read_seed_ciphertext(file, header));
  return std::pair{std::move(metadata), std::move(seed)};
}

}  // namespace zub::local_vault
