/*
 * Seals one payload file into a bundle and opens it again. The writer puts an unencrypted JSON
 * header before the sealed records; the reader walks the same layout front to back through the
 * file's own position, so the bundle must stand at its first byte when read_transfer_bundle is
 * called. Both sides derive the same key from the temp key text, while the caller passes in the
 * hash that the header is matched against. What the header says is checked before it is used, and
 * the payload gets its final name only after its last check.
 */
#include "secure_transfer/bundle.hpp"

#include <cstring>

#include "codec/hex.hpp"
#include "crypto/aead.hpp"
#include "crypto/blake3.hpp"
#include "crypto/sha2.hpp"
#include "platform/checkpoints.hpp"
#include "platform/paths.hpp"
#include "platform/random.hpp"
#include "secure_fs/arriving_file.hpp"
#include "secure_fs/output_filename.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_mem/locked_secret.hpp"

namespace zub::secure_transfer {

namespace bundle_detail {

// Appends the lowest byte first: 0x0102 at width 4 gives 02 01 00 00. Bits above the width are
// dropped, so the width must hold the value, and it may not exceed 8.
void put_le(Bytes& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Goes from the last byte down, so 02 01 00 00 gives back 0x0102. The view's size is the width, at
// most 8 for a value to survive whole.
std::uint64_t get_le(ByteView in) {
  std::uint64_t value = 0;
  for (std::size_t i = in.size(); i-- > 0;) value = (value << 8) | in[i];
  return value;
}

// Fills `out` completely or fails; the end of the file before that is an error.
Status read_exact(platform::File& file, MutableByteView out) {
  // A single read may give fewer bytes than asked, hence the loop. An empty `out` succeeds without
  // reading.
  std::size_t done = 0;
  while (done < out.size()) {
    std::size_t n = ZUB_TRY(file.read_some(out.subspan(done)));
    if (n == 0) return fail("unexpected end of file");
    done += n;
  }
  return {};
}

// Reads until `out` is full or the file ends; gives the count read.
Result<std::size_t> read_full(platform::File& file, MutableByteView out) {
  // A count below out.size() means the file has ended; the sealing loop relies on this to know its
  // last chunk.
  std::size_t done = 0;
  while (done < out.size()) {
    std::size_t n = ZUB_TRY(file.read_some(out.subspan(done)));
    if (n == 0) break;
    done += n;
  }
  return done;
}

// The derive-key mode with its own context keeps this key apart from transfer_key_hash, which
// hashes the same text but is written openly in the header.
secure_mem::LockedSecret32 bundle_key(std::string_view temp_key) {
  secure_mem::LockedSecret32 key = secure_mem::locked_secret32_zeroed();
  crypto::blake3_derive_key(kBundleKeyContext, as_bytes(temp_key), key.bytes());
  return key;
}

// "report.pdf" -> "report.part", "notes" -> "notes.part".
fs::path part_name(const fs::path& output) {
  fs::path temp = output;
  temp.replace_extension("part");
  return temp;
}

}  // namespace bundle_detail

std::string transfer_key_hash(std::string_view temp_key) {
  return codec::hex_encode(crypto::blake3_hash(as_bytes(temp_key)));
}

Status write_transfer_bundle(const BundleSource& source, std::string_view temp_key,
                             std::string_view key_hash, const fs::path& bundle_path,
                             secure_fs::UnfinishedFile* placed, const std::optional<secure_fs::WorkEnd>& end) {
  using namespace bundle_detail;
  TransferBundleHeader header;
  header.kind = std::string(kBundleKind);
  header.key_hash = std::string(key_hash);
  header.payload_kind = source.kind;
  header.file_name = source.file_name;
  header.file_size = source.file_size;
  header.file_sha256 = source.file_sha256;
  header.chunk_size = kBundleChunkSize;
  // Rounds up: 1048576 bytes give 1 chunk, 1048577 give 2, and 0 give none.
  header.chunks = (source.file_size + kBundleChunkSize - 1) / kBundleChunkSize;
  header.cipher = std::string(kBundleCipher);
  header.created_at = source.created_at;
  const std::string header_json = json::write_compact(header);

  const secure_mem::LockedSecret32 key = bundle_key(temp_key);
  platform::File in = ZUB_TRY(platform::open_read_nofollow(source.path));
  secure_fs::ArrivingFile out =
      ZUB_TRY(secure_fs::ArrivingFile::start(bundle_path, bundle_path.filename().string() + ".part"));

  Bytes head(kBundleMagic.begin(), kBundleMagic.end());
  // The 8-byte width must match the length field the reader takes.
  put_le(head, header_json.size(), 8);
  head.insert(head.end(), header_json.begin(), header_json.end());
  ZUB_TRY(out.write(head));

  SecretBytes chunk(kBundleChunkSize);
  for (;;) {
    // Filling the chunk across short reads keeps every record but the last at full size, which the
    // header's chunk count assumes.
    const std::size_t n = ZUB_TRY(read_full(in, chunk.span()));
    // Reached when the payload is empty or an exact multiple of the chunk size: 2 MiB gives two
    // full chunks, then 0, and no empty record is written.
    if (n == 0) break;
    std::array<std::uint8_t, 12> nonce{};
    // All chunks share one key, and GCM must not see a nonce twice under the same key, so each
    // record draws a new one.
    ZUB_TRY(platform::random_fill(nonce));
    auto sealed = crypto::aes256gcm_seal(key.view(), nonce, {}, chunk.view().first(n));
    if (!sealed) return fail("failed to encrypt transfer chunk");
    Bytes record(nonce.begin(), nonce.end());
    // With the nonce this makes the 16-byte record head that the reader takes in one piece.
    put_le(record, sealed->size(), 4);
    record.insert(record.end(), sealed->begin(), sealed->end());
    ZUB_TRY(out.write(record));
    if (n < chunk.size()) break;
  }
  // Listed before the commit, so the caller's handle already covers the bundle when it takes its
  // name.
  if (placed) *placed = ZUB_TRY(out.list_as_placed(end));
  platform::checkpoint("bundle-listed");
  ZUB_TRY(out.commit());
  (void)secure_fs::restrict_to_owner(bundle_path);
  return {};
}

Result<bool> begins_as_bundle(platform::File& bundle) {
  std::array<std::uint8_t, kBundleMagic.size()> magic{};
  std::size_t done = 0;
  // Reading at an explicit offset lets the same open file go on to read_transfer_bundle, which
  // needs the magic again.
  while (done < magic.size()) {
    const std::size_t n = ZUB_TRY(bundle.read_at(MutableByteView(magic).subspan(done), done));
    if (n == 0) return false;
    done += n;
  }
  return as_text(magic) == kBundleMagic;
}

Result<BundleOutput> read_transfer_bundle(platform::File& bundle, std::string_view temp_key,
                                          std::string_view key_hash, const fs::path& out_dir) {
  using namespace bundle_detail;
  std::array<std::uint8_t, 7> magic{};
  ZUB_TRY(read_exact(bundle, magic));
  if (as_text(magic) != kBundleMagic) return fail("invalid transfer bundle magic");
  std::array<std::uint8_t, 8> length_bytes{};
  ZUB_TRY(read_exact(bundle, length_bytes));
  const std::uint64_t header_length = get_le(length_bytes);
  // Bounds the length before it sizes the buffer below.
  if (header_length < 1 || header_length > kBundleMaxHeader)
    return fail("invalid transfer bundle header length");
  Bytes header_bytes(header_length);
  ZUB_TRY(read_exact(bundle, header_bytes));
  auto parsed = json::read<TransferBundleHeader>(as_text(header_bytes));
  if (!parsed) return fail_with(std::move(parsed).error(), "invalid transfer bundle header");
  const TransferBundleHeader& header = *parsed;
  if (header.schema != 1 || header.kind != kBundleKind || header.chunk_size != kBundleChunkSize ||
      header.file_size > kBundleMaxFileSize)
    return fail("transfer bundle metadata rejected");
  // Compared before any decryption, so a wrong key gets this message instead of a chunk
  // authentication failure.
  if (header.key_hash != key_hash)
    return fail("the temporary key does not open this bundle: it may be the wrong key (check it "
                "with the sender), or the bundle of another transfer");

  // The name comes from the bundle, so it is checked before it is joined to the output folder.
  const std::string name = ZUB_TRY(secure_fs::check_arriving_name(header.file_name));
  const fs::path output = out_dir / name;
  if (platform::stat_path(output))
    return std::unexpected(secure_fs::output_file_exists(output));

  const secure_mem::LockedSecret32 key = bundle_key(temp_key);
  // The plaintext goes to a temporary file that every way out but the final rename removes: a
  // bundle cut short, a read or write error, an interrupt.
  secure_fs::ArrivingFile out =
      ZUB_TRY(secure_fs::ArrivingFile::start(output, part_name(output).filename().string()));

  crypto::Sha256 digest;
  std::uint64_t total = 0;
  Bytes sealed;
  for (std::uint64_t i = 0; i < header.chunks; ++i) {
    std::array<std::uint8_t, 16> record_head{};
    ZUB_TRY(read_exact(bundle, record_head));
    const std::uint64_t length = get_le(ByteView(record_head).subspan(12, 4));
    // Bounded before the resize. A full chunk with its 16-byte tag takes 1048592 bytes, within the
    // limit of 1048640.
    if (length < 1 || length > kBundleMaxSealed) return fail("invalid transfer chunk length");
    sealed.resize(length);
    ZUB_TRY(read_exact(bundle, sealed));
    auto plain = crypto::aes256gcm_open(key.view(), ByteView(record_head).first(12), {}, sealed);
    if (!plain) return fail("transfer chunk authentication failed");
    total += plain->size();
    // Tested before the write, so the temporary file never grows past the size the header states.
    if (total > header.file_size) return fail("transfer bundle wrote too many bytes");
    digest.update(plain->view());
    ZUB_TRY(out.write(plain->view()));
  }
  // Catches too few bytes: a stated size of 1500000 with a single full chunk ends at 1048576.
  if (total != header.file_size) return fail("transfer bundle size mismatch");
  const std::string sha = codec::hex_encode(digest.finish());
  // Two full chunks swapped would each still authenticate and add up to the right total; only the
  // digest shows the change.
  if (sha != header.file_sha256) return fail("transfer bundle SHA-256 mismatch");
  ZUB_TRY(out.commit());
  return BundleOutput{output, total, sha};
}

}  // namespace zub::secure_transfer
