/*
 * Opens a local bundle in a loop: take a key, try to decrypt, then decide from the error's text
 * whether the attempt counts as a wrong key. A one-time bundle ends in the checked deletion,
 * either after a successful opening or when the wrong keys reach its limit. That deletion reads
 * the file again and compares it with the bundle held in memory, first by streaming the expected
 * JSON against the file and, if that differs, by parsing it. Because errors are told apart by
 * wording, the messages of the decrypting code are part of the contract here.
 */
#include "secure_files/one_time.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <span>

#include "codec/text.hpp"
#include "core/bytes.hpp"
#include "platform/files.hpp"
#include "secure_files/gzip.hpp"
#include "secure_files/seal.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_fs/unfinished.hpp"

namespace zub::secure_files {

namespace one_time_detail {

// Trims whitespace first, then strips quote characters at each end whether or not they pair up, so
// a pasted "/tmp/a b.zubf" in quotes loses them. The result is a view into the caller's text.
std::string_view clean_path(std::string_view path) {
  path = codec::trim(path);
  while (!path.empty() && (path.front() == '"' || path.front() == '\'')) path.remove_prefix(1);
  while (!path.empty() && (path.back() == '"' || path.back() == '\'')) path.remove_suffix(1);
  return path;
}

// Lowers ASCII letters only ('A', 65, becomes 97); the bytes of other UTF-8 letters pass through
// unchanged. Whatever is searched for in the result must therefore be written in lower case.
std::string lowered_chain(const Error& error) {
  std::string text = error.render();
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return text;
}

// Not the key's fault: the key file could not be read at all.
bool is_unreadable_key_file(const Error& error) {
  // This is the lower-cased context that pq_key_file_read puts on a failed read. If the two texts
  // drift apart, a mistyped key path starts to count as a wrong key.
  return lowered_chain(error).find("failed to read post-quantum key file") != std::string::npos;
}

// Compares a text arriving in blocks with the expected pieces, in order.
class PieceMatcher {
 public:
  // Keeps only a view of the pieces, so they must outlive the matcher.
  explicit PieceMatcher(std::span<const ByteView> pieces) : pieces_(pieces) {}
  // Block and piece borders need not coincide. With pieces "ab" and "cde", the block "abc"
  // finishes the first piece and leaves offset_ at 1 in the second; the block "de" then finishes
  // that one.
  bool take(ByteView block) {
    while (!block.empty()) {
      // Bytes left over after the last piece are a mismatch, not something to ignore.
      if (piece_ == pieces_.size()) return false;
      const ByteView rest = pieces_[piece_].subspan(offset_);
      const std::size_t n = std::min(rest.size(), block.size());
      if (!std::equal(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n), rest.begin())) return false;
      block = block.subspan(n);
      offset_ += n;
      // An empty piece gives n = 0 and lands here at once, so the loop still moves forward.
      if (offset_ == pieces_[piece_].size()) {
        ++piece_;
        offset_ = 0;
      }
    }
    return true;
  }
  // A prefix of the expected text passes take(), so the caller must ask this as well. Empty pieces
  // at the tail are skipped first, because take() stops as soon as its block is used up.
  bool at_end() {
    while (piece_ < pieces_.size() && pieces_[piece_].size() == offset_) {
      ++piece_;
      offset_ = 0;
    }
    return piece_ == pieces_.size();
  }

 private:
  std::span<const ByteView> pieces_;
  // The piece being matched, and below it how many of its bytes have already matched.
  std::size_t piece_ = 0;
  std::size_t offset_ = 0;
};

// Whether `file` holds exactly the compact JSON that `opened` is written as (bare or compressed),
// checked block by block so no second copy of a large bundle is made.
bool holds_text_of(ByteView file, const SecureFileBundle& opened) {
  bool same = false;
  secure_file_bundle_json_pieces(opened, [&](std::span<const ByteView> pieces) {
    PieceMatcher matcher(pieces);
    // The size is tested first because first() needs that many bytes to exist. Without the magic
    // the whole file is compared as bare JSON.
    if (file.size() < kBundleMagic.size() || as_text(file.first(kBundleMagic.size())) != kBundleMagic) {
      same = matcher.take(file) && matcher.at_end();
      return;
    }
    // Differing content and a broken gzip stream both end as false, which merely sends the caller
    // on to the parsed comparison.
    Status inflated = gzip_decompress_each(file.subspan(kBundleMagic.size()), kBundleReadCap,
                                           [&matcher](ByteView block) -> Status {
                                             if (!matcher.take(block)) return fail("differs");
                                             return {};
                                           });
    same = inflated && matcher.at_end();
  });
  return same;
}

// Whether the bundle file at `path` still holds the bundle that was opened. A file that is not
// byte for byte the bundle's own text is parsed and compared as a bundle.
Result<bool> still_the_opened_bundle(const std::string& path, const SecureFileBundle& opened) {
  Bytes file = ZUB_TRY_CTX(secure_fs::read_file_capped(path, kBundleReadCap), "failed to read secure file bundle: {}",
                           path);
  if (holds_text_of(file, opened)) return true;
  // A file that no longer decodes gives an error instead of false; the deletion stops in both
  // cases.
  SecureFileBundle now = ZUB_TRY(secure_file_bundle_decode(file));
  // Writing both bundles compactly removes differences of layout, so a re-indented copy of the
  // same bundle still counts as unchanged.
  return json::write_compact(now) == json::write_compact(opened);
}

}  // namespace one_time_detail

// Searches the rendered error for known fragments. For example, "post-quantum key does not match
// bundle" contains "post-quantum key" and counts as a wrong key. Rewording an error in the sealing
// code can change what is counted.
bool secure_file_is_wrong_key_error(const Error& error) {
  static constexpr std::array<std::string_view, 11> kMarks = {
      "bad base64url file key",   "bad symmetric file key length", "symmetric decrypt failed",
      "post-quantum decrypt failed", "bad ml-kem secret key",    "bad ml-kem public key",
      "bad post-quantum key file kind", "post-quantum key",      "expected value",
      "post-quantum key file",    "ml-kem"};
  const std::string text = one_time_detail::lowered_chain(error);
  // Has to come before the search: the text of an unreadable key file also contains the mark
  // "post-quantum key file".
  if (one_time_detail::is_unreadable_key_file(error)) return false;
  return std::any_of(kMarks.begin(), kMarks.end(),
                     [&](std::string_view mark) { return text.find(mark) != std::string::npos; });
}

// Returns the cleaned path that was removed. Each check that fails returns before the removal, so
// the file stays where it is.
Result<std::string> secure_file_safe_delete_bundle(std::string_view bundle_path, const SecureFileBundle& opened) {
  const std::string path(one_time_detail::clean_path(bundle_path));
  const bool same = ZUB_TRY_CTX(one_time_detail::still_the_opened_bundle(path, opened),
                                "failed to re-check bundle before delete: {}", path);
  if (!same) return fail("bundle changed after decrypt; refusing to delete: {}", path);
  platform::FileInfo info = ZUB_TRY_CTX(secure_fs::ctx_lstat_path(path), "failed to stat bundle before delete: {}", path);
  if (info.type != platform::FileType::regular) return fail("refusing to delete non-regular bundle file: {}", path);
  ZUB_TRY_CTX(platform::remove_file(path), "failed to delete decrypted bundle: {}", path);
  return path;
}

Result<OpenResult> secure_file_one_time_open(std::string_view bundle_path, const SecureFileBundle& bundle,
                                             const profile::MainProfile* profile, std::string_view output_path,
                                             std::string_view pq_key_path, const OpenConsole& console) {
  const bool one_time = bundle.self_destruct_after_failed_attempts.has_value();
  const std::uint8_t limit = bundle.self_destruct_after_failed_attempts.value_or(0);
  // Refused before any key is asked for, since with a limit of 0 the first wrong key would already
  // delete the bundle.
  if (one_time && limit == 0) return fail("one-time limit must be at least 1");
  const bool post_quantum = std::holds_alternative<PostQuantumMode>(bundle.mode);
  const bool needs_key = post_quantum || std::holds_alternative<SymmetricMode>(bundle.mode);
  std::string given_key_path(codec::trim(pq_key_path));
  // What the opening writes is judged before a key is asked (a wrong one counts): the folder of
  // the file restored and the records of it on its way.
  ZUB_TRY(secure_fs::refuse_foreign_folders(
      {std::filesystem::path(output_path).parent_path(), secure_fs::unfinished_records_dir()}));
  std::uint8_t wrong = 0;
  for (;;) {
    // The typed key lives here for one attempt and is wiped when the attempt ends, whatever way.
    std::string answer;
    // Declared after `answer`, so it is destroyed before it and wipes the text while the string
    // still exists, on `continue` and early returns too.
    struct Wipe {
      std::string& text;
      ~Wipe() { secure_wipe(text.data(), text.size()); }
    } wipe{answer};
    if (post_quantum && !given_key_path.empty()) {
      answer = std::move(given_key_path);
      // Cleared explicitly because a moved-from string has no guaranteed content; being empty
      // sends the next attempt to the prompt.
      given_key_path.clear();
    } else if (needs_key) {
      answer = ZUB_TRY(console.ask_key(post_quantum));
      // An empty answer is no attempt at all.
      if (codec::trim(answer).empty()) continue;
    }
    // The answer is a key file path for a post-quantum bundle and goes in the last argument; for a
    // symmetric bundle it is the key text itself.
    Status opened = post_quantum ? secure_file_decrypt(bundle, profile, output_path, "", answer)
                                 : secure_file_decrypt(bundle, profile, output_path, answer);
    if (opened) {
      if (!one_time) return OpenResult{OpenOutcome::opened, {}};
      // Reached only after a successful decrypt. If the deletion fails, its error becomes the
      // result of the whole call.
      std::string deleted = ZUB_TRY(secure_file_safe_delete_bundle(bundle_path, bundle));
      return OpenResult{OpenOutcome::opened_and_deleted, std::move(deleted)};
    }
    const Error& error = opened.error();
    if (post_quantum && one_time_detail::is_unreadable_key_file(error)) {
      console.say(error.render());
      continue;
    }
    if (!secure_file_is_wrong_key_error(error)) return fail(error);
    // Stops at 255 so that an ordinary bundle, which has no limit, cannot wrap the counter to 0. A
    // one-time limit is at most 255 and can still be reached.
    if (wrong < 255) ++wrong;
    // With a limit of 3, the first two wrong keys show 2 and then 1 attempts left; the third
    // deletes the bundle without asking again.
    if (one_time && wrong >= limit) {
      std::string deleted = ZUB_TRY(secure_file_safe_delete_bundle(bundle_path, bundle));
      return OpenResult{OpenOutcome::deleted_after_wrong_keys, std::move(deleted)};
    }
    console.say(console.english ? "wrong key. Try again." : "ключ неверный. Попробуйте ещё раз.");
    if (one_time)
      console.say(fmt::format("{}: {}", console.english ? "attempts left" : "осталось попыток", limit - wrong));
  }
}

}  // namespace zub::secure_files
