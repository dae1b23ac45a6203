#include "secure_transfer/bundle.hpp"

#include <cstring>

#include "codec/hex.hpp"
#include "crypto/aead.hpp"
#include "crypto/blake3.hpp"
#include "crypto/sha2.hpp"
#include "platform/paths.hpp"
#include "platform/random.hpp"
#include "secure_fs/output_filename.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_mem/locked_secret.hpp"

namespace zub::secure_transfer {

namespace bundle_detail {

void put_le(Bytes& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t get_le(ByteView in) {
  std::uint64_t value = 0;
  for (std::size_t i = in.size(); i-- > 0;) value = (value << 8) | in[i];
  return value;
}

// Fills `out` completely or fails; the end of the file before that is an error.
Status read_exact(platform::File& file, MutableByteView out) {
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
  std::size_t done = 0;
  while (done < out.size()) {
    std::size_t n = ZUB_TRY(file.read_some(out.subspan(done)));
    if (n == 0) break;
    done += n;
  }
  return done;
}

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

// The reader's temporary file is always a new one: a file already under the usual name (an
// earlier failed run, or someone else's) is neither truncated nor later deleted; another name
// beside it is taken instead.
Result<std::pair<fs::path, platform::File>> create_reader_temp(const fs::path& output) {
  fs::path temp = part_name(output);
  auto created = platform::create_new_owner_only(temp);
  for (int attempt = 0; !created && attempt < 8; ++attempt) {
    std::array<std::uint8_t, 6> salt{};
    ZUB_TRY(platform::random_fill(salt));
    temp = output;
    temp.replace_extension(codec::hex_encode(salt) + ".part");
    created = platform::create_new_owner_only(temp);
  }
  if (!created) return std::unexpected(std::move(created).error());
  return std::make_pair(std::move(temp), std::move(*created));
}

}  // namespace bundle_detail

std::string transfer_key_hash(std::string_view temp_key) {
  return codec::hex_encode(crypto::blake3_hash(as_bytes(temp_key)));
}

Status write_transfer_bundle(const BundleSource& source, std::string_view temp_key,
                             std::string_view key_hash, const fs::path& bundle_path) {
  using namespace bundle_detail;
  TransferBundleHeader header;
  header.kind = std::string(kBundleKind);
  header.key_hash = std::string(key_hash);
  header.payload_kind = source.kind;
  header.file_name = source.file_name;
  header.file_size = source.file_size;
  header.file_sha256 = source.file_sha256;
  header.chunk_size = kBundleChunkSize;
  header.chunks = (source.file_size + kBundleChunkSize - 1) / kBundleChunkSize;
  header.cipher = std::string(kBundleCipher);
  header.created_at = source.created_at;
  const std::string header_json = json::write_compact(header);

  const secure_mem::LockedSecret32 key = bundle_key(temp_key);
  fs::path temp = bundle_path;
  temp += ".part";

  platform::File in = ZUB_TRY(platform::open_read_nofollow(source.path));
  (void)platform::remove_file(temp);  // a leftover of an earlier failed run in our own outbox
  platform::File out = ZUB_TRY(platform::create_new_owner_only(temp));

  Bytes head(kBundleMagic.begin(), kBundleMagic.end());
  put_le(head, header_json.size(), 8);
  head.insert(head.end(), header_json.begin(), header_json.end());
  ZUB_TRY(out.write_all(head));

  SecretBytes chunk(kBundleChunkSize);
  for (;;) {
    const std::size_t n = ZUB_TRY(read_full(in, chunk.span()));
    if (n == 0) break;
    std::array<std::uint8_t, 12> nonce{};
    ZUB_TRY(platform::random_fill(nonce));
    auto sealed = crypto::aes256gcm_seal(key.view(), nonce, {}, chunk.view().first(n));
    if (!sealed) return fail("failed to encrypt transfer chunk");
    Bytes record(nonce.begin(), nonce.end());
    put_le(record, sealed->size(), 4);
    record.insert(record.end(), sealed->begin(), sealed->end());
    ZUB_TRY(out.write_all(record));
    if (n < chunk.size()) break;
  }
  (void)out.sync();
  out.close();
  ZUB_TRY(platform::rename_replace(temp, bundle_path));
  (void)secure_fs::restrict_to_owner(bundle_path);
  return {};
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
  if (header_length < 1 || header_length > kBundleMaxHeader)
    return fail("invalid transfer bundle header length");
  Bytes header_bytes(header_length);
  ZUB_TRY(read_exact(bundle, header_bytes));
  auto parsed = json::read<TransferBundleHeader>(as_text(header_bytes));
  if (!parsed) return fail_with(std::move(parsed).error(), "invalid transfer bundle header");
  const TransferBundleHeader& header = *parsed;
  if (header.schema != 1 || header.kind != kBundleKind || header.key_hash != key_hash ||
      header.chunk_size != kBundleChunkSize || header.file_size > kBundleMaxFileSize)
    return fail("transfer bundle metadata rejected");

  const std::string name = ZUB_TRY(secure_fs::check_output_filename(header.file_name));
  const fs::path output = out_dir / name;
  if (platform::stat_path(output))
    return fail("output file already exists: {}", platform::path_text(output));

  const secure_mem::LockedSecret32 key = bundle_key(temp_key);
  auto [temp, out] = ZUB_TRY(create_reader_temp(output));
  const auto drop = [&temp, &out](Error error) -> Result<BundleOutput> {
    out.close();
    (void)platform::remove_file(temp);
    return std::unexpected(std::move(error));
  };

  crypto::Sha256 digest;
  std::uint64_t total = 0;
  Bytes sealed;
  for (std::uint64_t i = 0; i < header.chunks; ++i) {
    std::array<std::uint8_t, 16> record_head{};
    ZUB_TRY(read_exact(bundle, record_head));
    const std::uint64_t length = get_le(ByteView(record_head).subspan(12, 4));
    if (length < 1 || length > kBundleMaxSealed) return drop(Error("invalid transfer chunk length"));
    sealed.resize(length);
    ZUB_TRY(read_exact(bundle, sealed));
    auto plain = crypto::aes256gcm_open(key.view(), ByteView(record_head).first(12), {}, sealed);
    if (!plain) return drop(Error("transfer chunk authentication failed"));
    total += plain->size();
    if (total > header.file_size) return drop(Error("transfer bundle wrote too many bytes"));
    digest.update(plain->view());
    ZUB_TRY(out.write_all(plain->view()));
  }
  (void)out.sync();
  out.close();
  if (total != header.file_size) return drop(Error("transfer bundle size mismatch"));
  const std::string sha = codec::hex_encode(digest.finish());
  if (sha != header.file_sha256) return drop(Error("transfer bundle SHA-256 mismatch"));
  if (auto renamed = platform::rename_no_replace(temp, output); !renamed) {
    (void)platform::remove_file(temp);
    if (platform::lstat_path(output))
      return fail("output file already exists: {}", platform::path_text(output));
    return std::unexpected(std::move(renamed).error());
  }
  return BundleOutput{output, total, sha};
}

}  // namespace zub::secure_transfer
