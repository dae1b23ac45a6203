/*
 * Packs files or one folder into a flat in-memory archive, reads such bytes back, and puts the
 * files on disk. Gathering refuses symlinks, counts sizes before reading, hashes each file and
 * sorts the entries by path, ready for the encoder. In the other direction the view decoder does
 * the checking, and the copying decoder only duplicates what it accepted. Extraction checks all
 * names again before it makes a folder, because a caller can pass it an archive that was never
 * decoded. The encoder, the decoder and the size function repeat the same field widths, so a
 * layout change must touch all three.
 */
#include "storage/cloud/folder_archive.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <string_view>

#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "core/utf8.hpp"
#include "crypto/sha2.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "secure_fs/arriving_file.hpp"
#include "secure_fs/new_folder.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/output_filename.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_fs/shown_path.hpp"

namespace zub::storage {

namespace folder_archive_detail {

std::string sha256_hex_of(ByteView data) { return codec::hex_encode(crypto::sha256(data)); }

// Compares bytes as unsigned, so the order does not depend on whether plain char is signed: the
// UTF-8 lead byte 0xC3 sorts after 'z' (0x7A), where a signed compare would see -61 and put it
// first.
bool byte_less(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
}

void sort_entries(std::vector<FolderArchiveEntry>& entries) {
  std::sort(entries.begin(), entries.end(),
            [](const FolderArchiveEntry& a, const FolderArchiveEntry& b) { return byte_less(a.path, b.path); });
}

// Asks about the path itself, so a symlink is reported as a symlink and the callers can refuse it;
// a lookup that followed links would show them the target's type instead.
Result<platform::FileInfo> lstat_of(const fs::path& path) {
  auto info = platform::lstat_path(path);
  // The system's reason alone ("No such file or directory") does not say which of the paths.
  if (!info) return fail_with(std::move(info).error(), "cannot read {}", secure_fs::quoted_path(path));
  return info;
}

// The relative path of `file` below `root`, each part kept as written on disk: so it must be a
// name the download takes as it comes, or the upload could never be restored.
Result<std::string> relative_archive_path(const fs::path& root, const fs::path& file) {
  // This works on the text of the paths, without looking at the disk. A file outside root yields a
  // part "..", root itself yields ".", and both are refused below.
  const fs::path rel = file.lexically_relative(root);
  std::string joined;
  bool any = false;
  for (const fs::path& part : rel) {
    const std::string text = part.string();
    if (part.has_root_name() || part.has_root_directory() || text.empty() || text == "." ||
        text == "..")
      return fail("unsafe folder path component");
    // The decoder refuses text that is not UTF-8, so such a name has to be stopped here, while the
    // upload is still being built.
    if (!is_valid_utf8(text)) return fail("folder path must be valid utf-8");
    ZUB_TRY(secure_fs::check_arriving_name(text));
    if (any) joined += '/';
    joined += text;
    any = true;
  }
  // lexically_relative gives an empty path when there is no relative form, for example when one
  // path is absolute and the other is not; the loop above then never runs.
  if (!any) return fail("empty relative path");
  return joined;
}

// Shifting writes the low byte first whatever the machine's own byte order: 0x1234 becomes 34 12.
// put_u32 and put_u64 follow the same pattern, and get_le undoes it.
void put_u16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_u32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_u64(Bytes& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Reads from the highest byte down: for the bytes 34 12 and width 2, v is 0x12 and then 0x1234.
// There is no bounds check, so the caller must first prove that at + width lies within bytes.
std::uint64_t get_le(ByteView bytes, std::size_t at, int width) {
  std::uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | bytes[at + static_cast<std::size_t>(i)];
  return v;
}

// `what` says which text it is ("name", "path"): the refusal names it, escaped.
Result<std::string> read_text(ByteView bytes, std::size_t pos, std::uint64_t len, std::string_view what) {
  // Wrapping is tested first, since a wrapped sum would be small and pass the length test that
  // follows.
  if (pos + len < pos) return fail("archive offset overflow");
  if (pos + len > bytes.size()) return fail("truncated folder archive");
  std::string text(reinterpret_cast<const char*>(bytes.data() + pos), static_cast<std::size_t>(len));
  if (auto fault = utf8_fault(text))
    return fail("invalid utf-8 in archive: {} {}: {}", what, secure_fs::shown_name(text), describe_utf8_fault(*fault));
  return text;
}

// The names an archive's entries take, each checked by archive_path_check: every file once, and
// no file where a folder of the same name is needed. Two such entries would otherwise meet only
// when the second is put in place, and the refusal would blame a file that is not there.
class ArchiveNames {
 public:
  // Records the path as a file and its leading parts as folders: "a/b/c" adds the folders "a" and
  // "a/b". Both sets are consulted, so a clash between "a" and "a/b" is found in either order. A
  // refused path may leave some of its folders recorded, so the object is of no use after a
  // refusal; both users stop there.
  Status add(std::string_view path) {
    if (files_.contains(path)) return fail("archive holds the name {} twice", secure_fs::shown_name(path));
    if (folders_.contains(path)) return both(path);
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
      const std::string_view folder = path.substr(0, slash);
      if (files_.contains(folder)) return both(folder);
      folders_.emplace(folder);
    }
    files_.emplace(path);
    return {};
  }

 private:
  static Status both(std::string_view name) {
    return fail("archive holds {} as a file and as a folder", secure_fs::shown_name(name));
  }
  std::set<std::string, std::less<>> files_;
  std::set<std::string, std::less<>> folders_;
};

}  // namespace folder_archive_detail

namespace fad = folder_archive_detail;

// Recurses into each folder as it is met. entries and total are shared by the whole walk, so the
// file and byte limits apply to the tree and not to one folder. On failure entries keeps what was
// gathered so far, and the caller has to discard it.
Status folder_archive_walk(const fs::path& root, const fs::path& folder,
                           std::vector<FolderArchiveEntry>& entries, std::uint64_t& total) {
  if (entries.size() >= kArchiveMaxFiles) return fail("too many files in folder: max {}", kArchiveMaxFiles);
  auto listed = platform::list_dir_names(folder);
  if (!listed) return fail("{}", listed.error().render());
  std::vector<std::string> names = std::move(*listed);
  // This limit counts files and subfolders together within one directory, while kArchiveMaxFiles
  // counts files over the whole tree.
  if (names.size() > kArchiveMaxFolderEntries)
    return fail("too many entries in folder: max {}", kArchiveMaxFolderEntries);
  std::sort(names.begin(), names.end(), fad::byte_less);
  for (const std::string& name : names) {
    const fs::path path = folder / name;
    const platform::FileInfo info = ZUB_TRY(fad::lstat_of(path));
    if (info.type == platform::FileType::symlink)
      return fail("refusing symlink in folder: {}", secure_fs::quoted_path(path));
    if (info.type == platform::FileType::directory) {
      ZUB_TRY(folder_archive_walk(root, path, entries, total));
      continue;
    }
    // Tested again for each file, because the count grows in this loop and in the recursive calls:
    // the 2048th file passes with 2047 held, and the next one is refused.
    if (entries.size() >= kArchiveMaxFiles) return fail("too many files in folder: max {}", kArchiveMaxFiles);
    // The size from lstat_of is counted before the file is read, so the file that crosses the
    // limit is never loaded. The wrap test has to precede the limit test, which a wrapped sum
    // could pass.
    const std::uint64_t new_total = total + info.size;
    if (new_total < total) return fail("folder size overflow");
    if (new_total > kFolderMaxBytes) return fail("folder too large: {} > {} bytes", new_total, kFolderMaxBytes);
    std::string rel = ZUB_TRY(fad::relative_archive_path(root, path));
    Bytes data = ZUB_TRY(secure_fs::read_file_capped(path, kFolderMaxBytes));
    std::string digest = fad::sha256_hex_of(data);
    total = new_total;
    entries.push_back({std::move(rel), std::move(digest), std::move(data)});
  }
  return {};
}

// A folder that holds nothing but empty folders counts as empty, because the walk records files
// alone. It is refused here since the decoder rejects a count of zero.
Result<FolderArchive> folder_archive_from_folder(const fs::path& path) {
  const platform::FileInfo info = ZUB_TRY(fad::lstat_of(path));
  if (info.type == platform::FileType::symlink) return fail("refusing symlink folder: {}", secure_fs::quoted_path(path));
  if (info.type != platform::FileType::directory) return fail("path is not a folder: {}", secure_fs::quoted_path(path));
  std::string name = path.filename().string();
  // The name "zub-folder" stands in for ".", ".." and a name that is not UTF-8, and for "/", whose
  // parent has no last part either.
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) {
    // "dir/" has an empty last part: take the one before it.
    const std::string parent = path.parent_path().filename().string();
    name = (name.empty() && !parent.empty() && parent != "." && parent != ".." && is_valid_utf8(parent))
               ? parent
               : "zub-folder";
  }
  FolderArchive archive;
  archive.name = ZUB_TRY(secure_fs::check_sent_name(name));
  // Passing path as the root too makes the stored paths relative to it, so the folder's own name
  // is kept in archive.name alone.
  ZUB_TRY(folder_archive_walk(path, path, archive.entries, archive.total_size));
  // The walk's order is not yet the order of whole paths. It meets folder "a" before file "a.txt"
  // and so yields "a/x" first, but '.' (0x2E) is below '/' (0x2F), so "a.txt" belongs before
  // "a/x".
  fad::sort_entries(archive.entries);
  if (archive.entries.empty()) return fail("folder is empty");
  return archive;
}

// A single folder takes the folder route; everything else, a single file included, goes through
// the loop, which refuses folders. An empty list of paths skips the loop and ends as "cloud upload
// is empty".
Result<FolderArchive> cloud_upload_gather(const std::vector<fs::path>& paths) {
  if (paths.size() == 1) {
    const platform::FileInfo info = ZUB_TRY(fad::lstat_of(paths[0]));
    if (info.type == platform::FileType::symlink)
      return fail("refusing symlink upload path: {}", secure_fs::quoted_path(paths[0]));
    if (info.type == platform::FileType::directory) return folder_archive_from_folder(paths[0]);
  }
  FolderArchive archive;
  archive.name = "zub-upload";
  std::set<std::string> seen;
  for (const fs::path& path : paths) {
    const platform::FileInfo info = ZUB_TRY(fad::lstat_of(path));
    if (info.type == platform::FileType::symlink) return fail("refusing symlink upload path: {}", secure_fs::quoted_path(path));
    if (info.type == platform::FileType::directory)
      return fail("cloud multi-upload accepts files; use one folder path for directories: {}",
                  secure_fs::quoted_path(path));
    if (archive.entries.size() >= kArchiveMaxFiles) return fail("too many files in upload: max {}", kArchiveMaxFiles);
    const std::uint64_t new_total = archive.total_size + info.size;
    if (new_total < archive.total_size) return fail("cloud upload size overflow");
    if (new_total > kUploadMaxBytes) return fail("cloud upload too large: {} > {}", new_total, kUploadMaxBytes);
    archive.total_size = new_total;
    // The download takes each name back only as its own check takes it.
    std::string name = ZUB_TRY(secure_fs::check_sent_name(path.filename().string()));
    // Only the last part of each path is kept, so "a/x.txt" and "b/x.txt" would both arrive as
    // "x.txt"; the second is refused.
    if (!seen.insert(name).second) return fail("duplicate upload file name: {}", name);
    Bytes data = ZUB_TRY(secure_fs::read_file_capped(path, kUploadMaxBytes));
    std::string digest = fad::sha256_hex_of(data);
    archive.entries.push_back({std::move(name), std::move(digest), std::move(data)});
  }
  if (archive.entries.empty()) return fail("cloud upload is empty");
  fad::sort_entries(archive.entries);
  return archive;
}

std::uint64_t folder_archive_encoded_size(const FolderArchive& archive) {
  // The 14 is magic 8, name length 2 and count 4; the 42 is path length 2, data length 8 and hash
  // 32. An archive named "docs" with one file "a.txt" of 3 bytes needs 14 + 4 + 42 + 5 + 3 = 68.
  std::uint64_t need = 14 + archive.name.size();
  for (const auto& e : archive.entries) need += 42 + e.path.size() + e.data.size();
  return need;
}

namespace folder_archive_detail {

// Appends after whatever out already holds. A failure partway leaves the bytes written so far in
// out, and a consuming run has by then released the files already copied, so neither can be used
// for a second try.
Status encode(FolderArchive& archive, Bytes& out, bool consume) {
  if (archive.name.size() > 0xFFFF) return fail("folder name too long");
  // The size must be taken before the loop, as a consuming run empties the data it is computed
  // from. Reserving once also keeps out from reallocating, and copying itself, while file bytes
  // are added.
  out.reserve(out.size() + folder_archive_encoded_size(archive));
  out.insert(out.end(), kFolderArchiveMagic.begin(), kFolderArchiveMagic.end());
  put_u16(out, static_cast<std::uint16_t>(archive.name.size()));
  out.insert(out.end(), archive.name.begin(), archive.name.end());
  put_u32(out, static_cast<std::uint32_t>(archive.entries.size()));
  for (auto& e : archive.entries) {
    if (e.path.size() > 0xFFFF) return fail("relative path too long: {}", secure_fs::shown_path(e.path));
    // The entry's own digest is written, not one computed anew from the data, so whoever fills an
    // entry must keep the two in step or the decoder will refuse the archive.
    const Bytes digest = ZUB_TRY(codec::hex_decode(e.sha256_hex));
    if (digest.size() != 32) return fail("bad file sha256");
    put_u16(out, static_cast<std::uint16_t>(e.path.size()));
    put_u64(out, e.data.size());
    out.insert(out.end(), digest.begin(), digest.end());
    out.insert(out.end(), e.path.begin(), e.path.end());
    out.insert(out.end(), e.data.begin(), e.data.end());
    // Swapping with a temporary gives the memory back at the end of this statement; clear() would
    // empty the vector but keep its capacity.
    if (consume) Bytes().swap(e.data);
  }
  return {};
}

}  // namespace folder_archive_detail

// The cast relies on encode changing the archive only when consume is true. A write added there
// for the other case would alter a caller's const object.
Status folder_archive_encode_into(const FolderArchive& archive, Bytes& out) {
  return fad::encode(const_cast<FolderArchive&>(archive), out, false);
}

// Moving into a local ties the archive's remaining memory to this call, so the caller's archive is
// used up even when encoding fails.
Status folder_archive_encode_consume(FolderArchive&& archive, Bytes& out) {
  FolderArchive owned = std::move(archive);
  return fad::encode(owned, out, true);
}

Result<Bytes> folder_archive_encode(const FolderArchive& archive) {
  Bytes out;
  ZUB_TRY(folder_archive_encode_into(archive, out));
  return out;
}

// The entries' data point into bytes, so that buffer must outlive the view and stay unchanged.
// Input shorter than 8 bytes or without the magic gives an empty optional; once the magic is seen,
// any fault is an error.
Result<std::optional<FolderArchiveView>> folder_archive_decode_view(ByteView bytes) {
  if (bytes.size() < 8 || as_text(bytes.first(8)) != kFolderArchiveMagic)
    return std::optional<FolderArchiveView>{};
  if (bytes.size() < 10) return fail("truncated folder archive");
  FolderArchiveView archive;
  std::size_t pos = 10;
  const std::uint64_t name_len = fad::get_le(bytes, 8, 2);
  const std::string raw_name = ZUB_TRY(fad::read_text(bytes, pos, name_len, "name"));
  archive.name = ZUB_TRY_CTX(secure_fs::check_arriving_name(raw_name), "unsafe archive name");
  pos += name_len;
  // The subtraction cannot wrap, because read_text has already shown that the name ends within
  // bytes. Comparing what is left avoids adding to pos.
  if (bytes.size() - pos < 4) return fail("truncated folder archive");
  const std::uint64_t count = fad::get_le(bytes, pos, 4);
  pos += 4;
  // The count comes from the input, so it is limited before reserve uses it to size an allocation.
  if (count == 0 || count > kArchiveMaxFiles) return fail("bad folder archive file count");
  archive.entries.reserve(count);
  fad::ArchiveNames names;
  for (std::uint64_t i = 0; i < count; ++i) {
    // Covers the whole fixed part of an entry at once: path length at pos, data length at pos + 2,
    // hash from pos + 10 to pos + 42.
    if (bytes.size() - pos < 42) return fail("truncated folder archive");
    const std::uint64_t path_len = fad::get_le(bytes, pos, 2);
    const std::uint64_t data_len = fad::get_le(bytes, pos + 2, 8);
    const ByteView stored = bytes.subspan(pos + 10, 32);
    pos += 42;
    std::string path = ZUB_TRY(fad::read_text(bytes, pos, path_len, "path"));
    ZUB_TRY(archive_path_check(path));
    ZUB_TRY(names.add(path));
    pos += path_len;
    // data_len can be any 64-bit value, so the sum may wrap: with pos 60 and the largest length,
    // end is 59, which the next line catches before the range is used.
    const std::uint64_t end = pos + data_len;
    if (end < pos) return fail("archive offset overflow");
    if (end > bytes.size()) return fail("truncated folder archive");
    const ByteView data = bytes.subspan(pos, static_cast<std::size_t>(data_len));
    const auto digest = crypto::sha256(data);
    if (!equal_constant_time(digest, stored)) return fail("folder archive file hash mismatch: {}", secure_fs::shown_path(path));
    // Each data_len has been shown to fit within bytes and the total is tested after every file,
    // so this sum cannot wrap before the limit stops it.
    archive.total_size += data_len;
    if (archive.total_size > kFolderMaxBytes) return fail("folder archive too large");
    archive.entries.push_back({std::move(path), codec::hex_encode(digest), data});
    pos = static_cast<std::size_t>(end);
  }
  // Entries must end exactly where the input does, so bytes added after the last file are refused.
  if (pos != bytes.size()) return fail("trailing bytes in folder archive");
  return std::optional<FolderArchiveView>(std::move(archive));
}

// Copies the file bytes out of the view, so the result no longer depends on the input buffer. For
// that time both copies are in memory.
Result<std::optional<FolderArchive>> folder_archive_decode(ByteView bytes) {
  auto view = ZUB_TRY(folder_archive_decode_view(bytes));
  if (!view) return std::optional<FolderArchive>{};
  FolderArchive archive{std::move(view->name), {}, view->total_size};
  archive.entries.reserve(view->entries.size());
  for (auto& e : view->entries)
    archive.entries.push_back({std::move(e.path), std::move(e.sha256_hex), Bytes(e.data.begin(), e.data.end())});
  return std::optional<FolderArchive>(std::move(archive));
}

// The tests on the whole path come first and are strict: ".." is refused anywhere, even inside a
// name such as "a..b", and so is a backslash, which some platforms read as a separator. The loop
// then checks each part between slashes.
Status archive_path_check(std::string_view path) {
  const auto unsafe = [&] { return fail("unsafe archive path: {}", secure_fs::shown_name(path)); };
  if (codec::is_blank(path) || path.starts_with('/') || path.starts_with('\\') ||
      path.find('\\') != std::string_view::npos || path.find("..") != std::string_view::npos ||
      fs::path(std::string(path)).is_absolute())
    return unsafe();
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    const std::string_view part = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
    // Every folder on the way and the file itself are made under these very names.
    if (auto taken = secure_fs::check_arriving_name(part); !taken) {
      // When the path is a single part, the path is left out of the message, as it would only
      // repeat that name.
      if (part.size() == path.size()) return fail_with(std::move(taken).error(), "unsafe archive path");
      return fail_with(std::move(taken).error(), "unsafe archive path {}", secure_fs::shown_name(path));
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return {};
}

// Hashes are not looked at here; comparing them with the bytes is the decoder's work.
Result<ExtractedFolder> folder_archive_extract_view_to(const FolderArchiveView& archive, const fs::path& folder) {
  // Every file arrives under a temporary name and the set is committed together: either the whole
  // upload appears, or nothing does and a retry into the same folder finds it as it was.
  // The folders it makes go again unless the set is placed, also when the run is cut short.
  // Every name is checked before anything is made.
  fad::ArchiveNames names;
  for (const auto& entry : archive.entries) {
    ZUB_TRY(archive_path_check(entry.path));
    ZUB_TRY(names.add(entry.path));
  }
  // Declared before files so that it is destroyed after them: on an early return the arriving
  // files are let go before the folders they were started in.
  secure_fs::NewFolder made;
  ZUB_TRY(made.make(folder));
  std::vector<secure_fs::ArrivingFile> files;
  files.reserve(archive.entries.size());
  for (const auto& entry : archive.entries) {
    fs::path target = folder;
    // Splits the path into its folders and its file name: for "a/b/c.txt", inner becomes "a/b" and
    // target is first folder/"c.txt", then rebuilt below as folder/"a/b/c.txt" once the inner
    // folders are made.
    fs::path inner;
    std::size_t start = 0;
    while (true) {
      const std::size_t slash = entry.path.find('/', start);
      const std::string part = entry.path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      if (slash == std::string::npos) {
        target /= part;
        break;
      }
      inner /= part;
      start = slash + 1;
    }
    if (!inner.empty()) {
      ZUB_TRY(made.make(folder, inner));
      target = folder / inner / target.filename();
    }
    secure_fs::ArrivingFile file = ZUB_TRY(secure_fs::ArrivingFile::start(target));
    ZUB_TRY(file.write(entry.data));
    ZUB_TRY(file.finish_writing());
    files.push_back(std::move(file));
  }
  // Reached only when every file has been written in full. keep() must come after it, since the
  // new folders may stay only if the files were placed.
  ZUB_TRY(secure_fs::commit_all(files));
  made.keep();
  return ExtractedFolder{archive.entries.size(), archive.total_size, folder};
}

// The view borrows the file bytes from archive and copies just the names and hashes, which is
// enough because it is used only during this call.
Result<ExtractedFolder> folder_archive_extract_to(const FolderArchive& archive, const fs::path& folder) {
  FolderArchiveView view{archive.name, {}, archive.total_size};
  view.entries.reserve(archive.entries.size());
  for (const auto& e : archive.entries) view.entries.push_back({e.path, e.sha256_hex, e.data});
  return folder_archive_extract_view_to(view, folder);
}

Result<ExtractedFolder> folder_archive_extract_named(const FolderArchive& archive, std::string_view name) {
  const std::string cleaned = ZUB_TRY(secure_fs::check_output_filename(name));
  return folder_archive_extract_to(archive, fs::path(cleaned));
}

}  // namespace zub::storage
