/*
 * Turns a secure file bundle into its stored form and back: a magic prefix followed by
 * gzip-compressed JSON, with plain JSON also accepted on reading. Writing streams the JSON pieces
 * into the compressor behind the magic and stores the result. Reading tells the two forms apart by
 * the magic, inflates under a cap, parses, and validates before a bundle is handed out. Encoding
 * does not validate, so a caller building a bundle has to do that itself. Nothing is decrypted
 * here; the content hash check is for the plaintext a caller has recovered.
 */
#include "secure_files/bundle.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "codec/base58.hpp"
#include "codec/base64.hpp"
#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "crypto/sha2.hpp"
#include "secure_files/gzip.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/arriving_file.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_fs/shown_path.hpp"

namespace zub::json {

using zub::secure_files::BundleMode;
using zub::secure_files::PostQuantumMode;
using zub::secure_files::RecipientMode;
using zub::secure_files::SymmetricMode;

// Writes "type" and the members of the held mode side by side in one flat object. A new mode needs
// a branch here and in mode_from, plus its name in kModeNames; without the branch here, "type"
// would be written with no value.
void Codec<BundleMode>::write(Writer& w, const BundleMode& mode) {
  w.begin_object();
  w.key("type");
  if (std::holds_alternative<SymmetricMode>(mode)) {
    w.string("symmetric");
  } else if (const auto* rec = std::get_if<RecipientMode>(&mode)) {
    w.string("recipient");
    w.key("ephemeral_pub_b58");
    w.string(rec->ephemeral_pub_b58);
    w.key("recipient_zub_hint");
    w.string(rec->recipient_zub_hint);
  } else if (const auto* pq = std::get_if<PostQuantumMode>(&mode)) {
    w.string("post_quantum");
    w.key("kem");
    w.string(pq->kem);
    w.key("kem_ciphertext_b64");
    w.string(pq->kem_ciphertext_b64);
    w.key("key_id");
    w.string(pq->key_id);
  }
  w.end_object();
}

namespace bundle_mode_detail {

// Serves the error text only. mode_from compares against its own literals, so the two have to be
// kept in step.
constexpr std::string_view kModeNames[] = {"symmetric", "recipient", "post_quantum"};

// Returns false in every case, so a caller can report the error and leave in one return statement.
bool mode_error(Reader& r, std::string message) {
  r.custom(std::move(message));
  r.fix_position();
  return false;
}

// The variant named `name` from its members (an object, or the array of the members in order).
bool mode_from(Reader& r, std::string_view name, const nlohmann::json& members, BundleMode& out) {
  // This mode carries no data, so its members are not looked at.
  if (name == "symmetric") {
    out = SymmetricMode{};
    return true;
  }
  if (name == "recipient") {
    // The result is built apart and moved into `out` only on success, so a failed read leaves
    // `out` as it was.
    Result<RecipientMode> v = read_value<RecipientMode>(members);
    if (!v) return mode_error(r, v.error().render());
    out = std::move(*v);
    return true;
  }
  if (name == "post_quantum") {
    Result<PostQuantumMode> v = read_value<PostQuantumMode>(members);
    if (!v) return mode_error(r, v.error().render());
    out = std::move(*v);
    return true;
  }
  return mode_error(r, "unknown variant `" + std::string(name) + "`, expected " +
                           one_of(kModeNames, std::size(kModeNames)));
}

}  // namespace bundle_mode_detail

bool Codec<BundleMode>::read(Reader& r, BundleMode& out) {
  // Read into a generic tree first, because "type" may stand after the members whose meaning it
  // decides.
  nlohmann::json value;
  if (!read_generic(r, value)) return false;
  if (value.is_object()) {
    auto type = value.find("type");
    if (type == value.end()) return bundle_mode_detail::mode_error(r, "missing field `type`");
    if (!type->is_string())
      return bundle_mode_detail::mode_error(r, "invalid type: expected a variant name in `type`");
    std::string name = type->get<std::string>();
    // "type" is taken out of a copy so that the mode's own record sees only its own members.
    nlohmann::json members = value;
    members.erase("type");
    return bundle_mode_detail::mode_from(r, name, members, out);
  }
  if (value.is_array()) {
    if (value.empty() || !value.front().is_string())
      return bundle_mode_detail::mode_error(r, "invalid type: expected a variant name as the first element");
    std::string name = value.front().get<std::string>();
    nlohmann::json members = nlohmann::json::array();
    // Starts at 1 to skip the name: ["recipient", a, b] becomes the name "recipient" and the
    // members [a, b], matched by position.
    for (std::size_t i = 1; i < value.size(); ++i) members.push_back(value[i]);
    return bundle_mode_detail::mode_from(r, name, members, out);
  }
  return bundle_mode_detail::mode_error(r, "invalid type: expected internally tagged enum BundleMode");
}

}  // namespace zub::json

namespace zub::secure_files {

namespace bundle_detail {

bool is_hex64(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    // Either case is accepted; a prefix or blanks are not, since the text must be exactly 64
    // digits, the length of a SHA-256 in hex.
    bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit) return false;
  }
  return true;
}

Status check_hex64(std::string_view text, std::string_view label) {
  if (!is_hex64(text)) return fail("bad {}", label);
  return {};
}

bool starts_with_magic(ByteView file) {
  // The size test has to come first, because first(n) needs a view of at least n bytes.
  return file.size() >= kBundleMagic.size() && as_text(file.first(kBundleMagic.size())) == kBundleMagic;
}

// The highest standard gzip level: writing takes longer for a smaller file, and readers need not
// know which level was used.
constexpr int kBundleGzipLevel = 9;

}  // namespace bundle_detail

// Checks form and limits without any key. Decoded values are thrown away; only their validity and
// length matter here.
Status secure_file_bundle_validate(const SecureFileBundle& bundle) {
  if (bundle.version != 1) return fail("unsupported secure file bundle version: {}", bundle.version);
  // The member being there makes the bundle one-time; a limit of 0 could never be honoured.
  if (bundle.self_destruct_after_failed_attempts == std::uint8_t{0}) return fail("one-time limit must be at least 1");
  // This is the size the bundle states, not one that was measured.
  if (bundle.file_size > kBundleFileSizeLimit)
    return fail("bundle file_size exceeds local limit: {} > {}", bundle.file_size, kBundleFileSizeLimit);
  ZUB_TRY(bundle_detail::check_hex64(bundle.content_hash_hex, "content_hash_hex"));
  ZUB_TRY(codec::base64_decode_exact(bundle.nonce_b64, kBundleNonceSize, {"bad nonce length", "bad nonce base64"}));
  // Only emptiness is tested. The base64 of this potentially large member is not decoded here.
  if (codec::trim(bundle.ciphertext_b64).empty()) return fail("empty ciphertext");
  if (const auto* rec = std::get_if<RecipientMode>(&bundle.mode)) {
    ZUB_TRY(codec::base58_decode_exact(
        rec->ephemeral_pub_b58, 32,
        {"bad ephemeral X25519 public key length", "bad ephemeral X25519 public key base58"}));
  } else if (const auto* pq = std::get_if<PostQuantumMode>(&bundle.mode)) {
    if (pq->kem != "ML-KEM-768") return fail("unsupported post-quantum KEM: {}", pq->kem);
    ZUB_TRY(bundle_detail::check_hex64(pq->key_id, "post-quantum key id"));
    // Decoding and length are separate steps so that bad base64 and a wrong size give different
    // errors.
    Bytes ct = ZUB_TRY_CTX(codec::base64_decode(pq->kem_ciphertext_b64), "bad ML-KEM ciphertext base64");
    if (ct.size() != kMlKem768CiphertextSize)
      return fail("{} length: expected {}, got {}", "ML-KEM ciphertext", kMlKem768CiphertextSize, ct.size());
  }
  return {};
}

namespace bundle_detail {

Result<SecureFileBundle> parse_checked(ByteView text) {
  SecureFileBundle bundle = ZUB_TRY(json::read<SecureFileBundle>(text));
  ZUB_TRY(secure_file_bundle_validate(bundle));
  return bundle;
}

// Where the text of the top-level "ciphertext_b64" member lies in a bundle's JSON: the bytes
// between its quotes, when the document is an object and that member appears once as a string of
// printable ASCII without escapes. Nothing otherwise (the caller then parses as usual).
std::optional<std::pair<std::size_t, std::size_t>> ciphertext_span(std::string_view text) {
  // Walks the top level without building a document. The position found is used to cut the text,
  // so any doubt ends in nullopt and the ordinary parser decides.
  json::Reader r(text);
  if (r.peek_ws() != '{' || !r.enter()) return std::nullopt;
  r.eat();
  json::MapAccess map(r);
  std::string key;
  std::optional<std::pair<std::size_t, std::size_t>> found;
  for (;;) {
    // A negative result is a parse error, 0 is the end of the object, and anything else means that
    // `key` was filled.
    const int next = map.next_key(key);
    if (next < 0) return std::nullopt;
    if (next == 0) break;
    if (!map.value()) return std::nullopt;
    if (key != "ciphertext_b64") {
      // Skips nested values whole, so a "ciphertext_b64" inside another object is not mistaken for
      // the top-level one.
      if (!r.skip_value()) return std::nullopt;
      continue;
    }
    // A repeated member is left to the ordinary parser, which has to decide what a duplicate
    // means.
    if (found || r.peek_ws() != '"') return std::nullopt;
    r.eat();
    const std::size_t start = r.offset();
    std::size_t end = start;
    for (; end < text.size() && text[end] != '"'; ++end) {
      const auto c = static_cast<unsigned char>(text[end]);
      // An escape would make the raw bytes differ from the value they stand for, and then the text
      // could not serve as the member unchanged.
      if (c < 0x20 || c > 0x7E || c == '\\') return std::nullopt;
    }
    if (end == text.size()) return std::nullopt;
    while (r.offset() <= end) r.eat();
    // The span leaves out both quotes: in {"ciphertext_b64":"QUJD"} start is 19 and end is 23.
    found = std::pair{start, end};
  }
  return found;
}

// Parses the JSON text of a bundle it owns. The large ciphertext member is not copied out of the
// text: the rest of the document is parsed on its own, and the text's buffer, cut down to the
// ciphertext, becomes the member. Whenever that shortcut does not apply or the rest does not
// parse, the whole text is parsed as usual, so results and errors are those of parse_checked.
Result<SecureFileBundle> parse_checked_owned(std::string text) {
  const auto span = ciphertext_span(text);
  if (!span) return parse_checked(as_bytes(text));
  const auto [start, end] = *span;
  std::string rest;
  rest.reserve(text.size() - (end - start));
  // The first part ends with the opening quote and the second begins with the closing one, so the
  // member stays in place as "" and the rest is still complete JSON.
  rest.append(text, 0, start);
  rest.append(text, end);
  Result<SecureFileBundle> bundle = json::read<SecureFileBundle>(rest);
  // Errors are taken from a parse of the whole text, because positions in the shortened one would
  // be off. A ciphertext that is not empty here did not come from the emptied span.
  if (!bundle || !bundle->ciphertext_b64.empty()) return parse_checked(as_bytes(text));
  // The tail goes first: erasing the front before it would shift the text and make `end` wrong.
  text.erase(end);
  text.erase(0, start);
  bundle->ciphertext_b64 = std::move(text);
  // Must wait until the ciphertext is back in place, or validation would refuse the bundle as
  // having an empty one.
  ZUB_TRY(secure_file_bundle_validate(*bundle));
  return std::move(*bundle);
}

}  // namespace bundle_detail

Status secure_file_check_content_hash(std::string_view content_hash_hex, ByteView plaintext) {
  if (codec::hex_encode(crypto::sha256(plaintext)) != content_hash_hex)
    return fail("content hash mismatch: file corrupted or tampered");
  return {};
}

void secure_file_bundle_json_pieces(const SecureFileBundle& bundle,
                                    const std::function<void(std::span<const ByteView>)>& use) {
  json::Writer w(json::Style::compact);
  json::Codec<SecureFileBundle>::write(w, bundle);
  std::vector<ByteView> pieces;
  // The pieces are views, not copies. The writer is local to this function, so `use` must be done
  // with them when it returns and must not keep them.
  w.emit([&pieces](std::string_view piece) { pieces.push_back(as_bytes(piece)); });
  use(pieces);
}

Result<Bytes> secure_file_bundle_encode(const SecureFileBundle& bundle) {
  // The output starts out holding the magic, and the compressed stream is put behind it in the
  // same buffer.
  Bytes out(kBundleMagic.begin(), kBundleMagic.end());
  // Set inside the callback, which has already run when the call below returns, so the test after
  // it sees the compressor's result.
  Status packed;
  secure_file_bundle_json_pieces(bundle, [&](std::span<const ByteView> pieces) {
    packed = gzip_compress_pieces(pieces, bundle_detail::kBundleGzipLevel, out);
  });
  if (!packed) return fail(std::move(packed).error());
  return out;
}

Status secure_file_bundle_write(const SecureFileBundle& bundle, const std::filesystem::path& path) {
  // The whole file is built in memory before the disk is touched, so a failed encoding creates
  // neither folder nor file.
  Bytes file = ZUB_TRY(secure_file_bundle_encode(bundle));
  ZUB_TRY_CTX(secure_fs::ensure_parent_dir(path), "failed to write secure file bundle: {}", secure_fs::quoted_path(path));
  ZUB_TRY_CTX(secure_fs::write_arriving_file(path, file), "failed to write secure file bundle: {}",
              path.string());
  return {};
}

Result<SecureFileBundle> secure_file_bundle_decode(ByteView file) {
  if (!bundle_detail::starts_with_magic(file)) return bundle_detail::parse_checked(file);
  // The cap applies to the inflated text, because a small compressed file can expand to a very
  // large one.
  const Bytes text = ZUB_TRY(gzip_decompress_capped(file.subspan(kBundleMagic.size()), kBundleReadCap));
  return bundle_detail::parse_checked(text);
}

Result<SecureFileBundle> secure_file_bundle_read(const std::filesystem::path& path) {
  Bytes file = ZUB_TRY_CTX(secure_fs::read_file_capped(path, kBundleReadCap),
                           "failed to read secure file bundle: {}", path.string());
  if (!bundle_detail::starts_with_magic(file)) return bundle_detail::parse_checked(file);
  // The compressed file is let go before the JSON is parsed, and the JSON text itself becomes the
  // ciphertext member: no more than the file and the text are ever held at once.
  const ByteView packed = ByteView(file).subspan(kBundleMagic.size());
  std::string text;
  // Only saves regrowth: should the stated size be too small, append still enlarges the string.
  text.reserve(gzip_stated_size(packed, kBundleReadCap));
  Status inflated = gzip_decompress_each(packed, kBundleReadCap, [&text](ByteView block) -> Status {
    text.append(as_text(block));
    return {};
  });
  // Swapping with an empty buffer releases the memory, which clear() need not do. `packed` points
  // into that buffer and must not be used from here on.
  Bytes().swap(file);
  if (!inflated) return fail(std::move(inflated).error());
  return bundle_detail::parse_checked_owned(std::move(text));
}

// Judges from the first bytes whether a file may be a bundle. True means "not ruled out"; only a
// full decode proves it.
bool secure_file_bundle_head_fits(ByteView head) {
  if (bundle_detail::starts_with_magic(head)) return true;
  const std::string_view text = as_text(head);
  // A head shorter than the magic fits while it agrees so far, and so does an empty one.
  if (text.size() < kBundleMagic.size() && kBundleMagic.starts_with(text)) return true;
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  // A head of nothing but JSON whitespace is still undecided and fits; otherwise the first other
  // character must open an object.
  return first == std::string_view::npos || text[first] == '{';
}

std::string bundle_file_name_from_path(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    // Both separators split on every platform, so "C:\docs\a.txt" gives "a.txt" on Linux too.
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      std::string_view part = path.substr(start, i - start);
      if (!part.empty() && part != ".") parts.push_back(part);
      start = i + 1;
    }
  }
  // A drive prefix ("C:") names no file.
  if (!parts.empty() && parts.front().size() == 2 && parts.front()[1] == ':' &&
      ((parts.front()[0] >= 'A' && parts.front()[0] <= 'Z') || (parts.front()[0] >= 'a' && parts.front()[0] <= 'z')))
    parts.erase(parts.begin());
  // With no usable last part, as in "", "/", "C:" or "a/..", or when that part is not valid UTF-8,
  // the input comes back whole, separators included.
  if (parts.empty() || parts.back() == ".." || !codec::is_valid_utf8(parts.back())) return std::string(path);
  return std::string(parts.back());
}

}  // namespace zub::secure_files
