/*
 * Runs the console menu of a storage server and the screens behind it. storage_menu builds one
 * HTTP client and hands it to the screens with the address, token and key view as a
 * StorageScreenState, which they only read. An upload goes from a path on disk through an optional
 * folder pack, a size check, sealing and a name check to the multipart request, whose reply
 * decides whether the local history gets an entry. A download runs the other way: fetch, open if
 * sealed, unpack if it is a folder archive, otherwise write one file, then log it. Folder packing
 * and unpacking go through replaceable hooks. A failing screen prints its reason and returns to
 * the menu loop.
 */
#include "storage/screens/storage_screens.hpp"

#include <cmath>

#include "app/console.hpp"
#include "app/links.hpp"
#include "app/menu.hpp"
#include "app/prompt.hpp"
#include "app/shell.hpp"
#include "codec/peer_cell.hpp"
#include "codec/text.hpp"
#include "core/utf8.hpp"
#include "platform/files.hpp"
#include "secure_fs/arriving_file.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/output_filename.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_http/client.hpp"
#include "secure_http/status.hpp"
#include "storage/cloud/folder_archive.hpp"
#include "storage/server/cloud_settings.hpp"
#include "storage/server/history.hpp"
#include "storage/server/xenc.hpp"
#include "platform/paths.hpp"

namespace zub::storage {
namespace storage_screens_detail {

using namespace storage_color;

// Bounds how much of a single file is read into memory. It is separate from kStorageBlobLimit,
// which check_downloadable applies to the sealed size afterwards.
constexpr std::uint64_t kUploadReadCap = 268435456;  // 256 MiB


void title(std::string_view text) { app::outf("{}{}{}\n\n", kGreen, text, kReset); }

// A number of gigabytes from the server when it is a sane amount: finite, not negative and below
// a billion (an exabyte); none otherwise.
std::optional<double> sane_gb(double gb) {
  // The finite test must stay beside the comparisons: a NaN compares false with both bounds and
  // would otherwise pass as a sane amount. Exactly 1e9 is refused.
  if (!std::isfinite(gb) || gb < 0 || gb >= 1e9) return std::nullopt;
  return gb;
}

// The first text of each row is the value storage_menu compares with the user's choice, so a row
// added or renumbered here needs the matching branch there. These keys do not depend on the
// language.
std::vector<app::MenuItem> menu_rows(bool en) {
  return {
      {"1", std::string(pick_lang(en, "Quota", "Квота")),
       std::string(pick_lang(en, "storage limits", "лимиты storage"))},
      {"2", std::string(pick_lang(en, "List files", "Список файлов")), "cloud index"},
      {"3", std::string(pick_lang(en, "Upload file/folder", "Загрузить файл/папку")), "encrypt -> upload"},
      {"4", std::string(pick_lang(en, "Download file", "Скачать файл")), "download -> decrypt"},
      {"5", std::string(pick_lang(en, "Delete file", "Удалить файл")), "cloud record"},
      {"6", std::string(pick_lang(en, "History", "История")),
       std::string(pick_lang(en, "local log", "локальный журнал"))},
  };
}

// A prompt whose answer is trimmed; none after a cancel, a failure (printed), an empty answer or
// "esc" when `esc_leaves`.
std::optional<std::string> ask(std::string_view prompt, bool esc_leaves) {
  auto answer = app::prompt_line(prompt);
  if (!answer) {
    // A cancel is the user's own decision and stays silent; other failures are printed, since the
    // caller sees the same empty result for both.
    if (!app::is_cancelled_error(answer.error()))
      app::outf("{}{}{}\n", kRed, app::error_text(answer.error()), kReset);
    return std::nullopt;
  }
  // The trimmed text is copied into its own string because the answer it came from ends with this
  // function.
  std::string text(codec::trim(*answer));
  // With esc_leaves false the word "esc" is an ordinary answer, so a download can be saved under
  // that name.
  if (text.empty() || (esc_leaves && text == "esc")) return std::nullopt;
  return text;
}

// Units are powers of 1024: 1536 bytes give 1.5 KB, and 1572864 bytes give 1.5 MB.
double kb(std::uint64_t bytes) { return static_cast<double>(bytes) / 1024.0; }
double mb(std::uint64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

// The first 19 bytes of an RFC 3339 time; the whole text when it cannot be cut there.
std::string_view date_part(std::string_view at) {
  // This test also guards the read of at[19] below, which needs at least 20 bytes. A 20-byte time
  // ending in "Z" loses just that letter.
  if (at.size() <= 19) return at;
  const auto c = static_cast<unsigned char>(at[19]);
  // Bytes of the form 10xxxxxx continue a UTF-8 character. If the first byte past the cut is one,
  // cutting here would leave half a character, so the text stays whole.
  if ((c & 0xC0) == 0x80) return at;
  return at.substr(0, 19);
}

// Uploads are refused when their sealed blob would be over the download limit: the storage
// server would keep a file that no download can fetch again.
Status check_downloadable(std::uint64_t plain_size) {
  // The sum is the size of the sealed blob, not of the plaintext. A blob of exactly the limit
  // passes, because storage_download_screen reads up to that same limit.
  if (plain_size + kXencOverhead > kStorageBlobLimit)
    return fail("encrypted file of {} bytes is over the {}-byte download limit and could not be "
                "downloaded again",
                plain_size + kXencOverhead, kStorageBlobLimit);
  return {};
}

// The shared last half of file_upload and folder_upload. `plain` is what gets sealed, while
// report_size is the figure for the report and the history; for a folder they differ, as the
// archive is not the same size as its files. Each failure prints its line and returns, so nothing
// is sent unless both the sealing and the name check succeed.
void seal_and_send(const StorageScreenState& state, bool en, ByteView plain,
                   std::string_view upload_name_template, std::string_view local_name,
                   std::string_view unsafe_label, bool folder, std::uint64_t report_size) {
  auto sealed = xenc_seal(state.key, plain);
  if (!sealed) {
    app::outf("{}encryption failed: {}{}\n", kRed, sealed.error().message(), kReset);
    return;
  }
  // The template arrives as a parameter, hence fmt::runtime, and must hold one "{}" for the local
  // name: "{}.xenc" with "notes.txt" gives "notes.txt.xenc". The name is passed as an argument, so
  // braces in it are not read as format fields.
  auto upload_name = secure_fs::check_sent_name(fmt::format(fmt::runtime(upload_name_template), local_name));
  if (!upload_name) return storage_error_line(unsafe_label, upload_name.error());
  if (folder)
    app::outf("{} ({:.1f} MB)...\n", pick_lang(en, "uploading encrypted folder", "загружаем зашифрованную папку"),
              mb(sealed->size()));
  else
    app::outf("{} ({:.1f} KB)...\n", pick_lang(en, "uploading encrypted blob", "загружаем зашифрованный blob"),
              kb(sealed->size()));
  // The request below blocks, so the progress line has to be pushed out first for the user to see
  // it while waiting.
  app::flush_quietly();
  auto reply = storage_server_upload_multipart(state.client, state.url, state.token, *upload_name,
                                               *sealed);
  if (!reply) return storage_error_line(pick_lang(en, "upload error", "ошибка загрузки"), reply.error());
  storage_upload_report(en, *reply, *upload_name, local_name, report_size);
}

void file_upload(const StorageScreenState& state, bool en, const std::filesystem::path& path) {
  // The fallback stands when the path has no last part or that part is not valid UTF-8; the upload
  // is then named "file.xenc". Reading still goes by the real path, so such a file can be
  // uploaded.
  std::string local_name = "file";
  if (path.has_filename()) {
    const std::string last = path.filename().string();
    if (is_valid_utf8(last)) local_name = last;
  }
  auto bytes = secure_fs::read_file_capped(path, kUploadReadCap);
  if (!bytes) return storage_error_line(pick_lang(en, "read error", "ошибка чтения"), bytes.error());
  // Checked before encryption, so an oversized file costs neither the sealing nor the transfer.
  if (auto fits = check_downloadable(bytes->size()); !fits)
    return storage_error_line(pick_lang(en, "upload error", "ошибка загрузки"), fits.error());
  app::outf("{} {} ({:.1f} KB)...\n", pick_lang(en, "encrypting", "шифруем"), app::value_rows(local_name), kb(bytes->size()));
  seal_and_send(state, en, *bytes, "{}.xenc", local_name,
                pick_lang(en, "unsafe filename", "небезопасное имя файла"), false, bytes->size());
}

void folder_upload(const StorageScreenState& state, bool en, const std::filesystem::path& path) {
  // The hook does the reading and encoding. Its later_step flag tells which half failed and so
  // picks the label: false for reading the folder, true for encoding the archive.
  auto packed = storage_folder_hooks().pack(path);
  if (!packed) {
    return storage_error_line(packed.error().later_step ? pick_lang(en, "archive error", "ошибка упаковки")
                                                        : pick_lang(en, "folder error", "ошибка папки"),
                              packed.error().error);
  }
  app::outf("{} {} ({} {}, {:.1f} MB)...\n", pick_lang(en, "packing folder", "упаковываем папку"),
            app::value_rows(packed->name), packed->file_count, pick_lang(en, "files", "файлов"), mb(packed->total_size));
  // The encoded archive is measured here, not total_size, because the archive is what gets sealed
  // and sent.
  if (auto fits = check_downloadable(packed->encoded.size()); !fits)
    return storage_error_line(pick_lang(en, "upload error", "ошибка загрузки"), fits.error());
  seal_and_send(state, en, packed->encoded, "{}.zubfolder.xenc", packed->name,
                pick_lang(en, "unsafe folder name", "небезопасное имя папки"), true, packed->total_size);
}

// The content itself decides how it is saved: the hook is asked first whether it is a folder
// archive, and a plain file is written only when the hook answers that it is not. The history
// entry comes last on both paths, so a failed write leaves no record. `name` must already have
// passed the output filename check, as the caller does.
void save_download(bool en, std::string_view cid, std::string_view name, ByteView content,
                   bool decrypted) {
  auto folder = storage_folder_hooks().save_if_archive(content, name);
  if (!folder) {
    // A failure while writing the folder gets the write error line; a failure while decoding the
    // archive gets the general one.
    if (folder.error().later_step)
      return storage_write_error_line(pick_lang(en, "write error", "ошибка записи"), folder.error().error);
    return storage_error_line(pick_lang(en, "folder error", "ошибка папки"), folder.error().error);
  }
  // Two layers are opened here: the outer one says the hook succeeded, the inner one that the
  // content was an archive.
  if (*folder) {
    const SavedFolder& saved = **folder;
    app::outf("{}{} → {}{}\n", kGreen,
              pick_lang(en, "✓ folder decrypted & saved", "✓ папка расшифрована и сохранена"),
              app::value_rows(saved.folder), kReset);
    app::outf("{}{}: {} · {}: {} bytes{}\n", kGrey, pick_lang(en, "files", "файлов"), saved.file_count,
              pick_lang(en, "size", "размер"), saved.total_size, kReset);
    // The folder path the hook reports is logged, not the requested name, along with the total of
    // the unpacked files and not the archive's size.
    storage_history_append("download", cid, saved.folder, saved.total_size);
    return;
  }
  auto written = secure_fs::write_arriving_file(std::filesystem::path(std::string(name)), content);
  if (!written) return storage_write_error_line(pick_lang(en, "write error", "ошибка записи"), written.error());
  if (decrypted) {
    app::outf("{}{} → {}{}\n", kGreen, pick_lang(en, "✓ decrypted & saved", "✓ расшифровано и сохранено"),
              app::value_rows(name), kReset);
    app::outf("{}{}: {} bytes{}\n", kGrey, pick_lang(en, "size", "размер"), content.size(), kReset);
  } else {
    app::outf("{}{} → {}{}\n", kGreen, pick_lang(en, "saved", "сохранено"), app::value_rows(name), kReset);
  }
  storage_history_append("download", cid, name, content.size());
}

}  // namespace storage_screens_detail


StorageFolderHooks storage_folder_default_hooks() {
  StorageFolderHooks hooks;
  // Reads the folder, then encodes it. The flag in each FolderFailure marks the step for
  // folder_upload's label, so a step added here must set it to match.
  hooks.pack = [](const std::filesystem::path& path) -> std::expected<PackedFolder, FolderFailure> {
    auto archive = folder_archive_from_folder(path);
    if (!archive) return std::unexpected(FolderFailure{false, archive.error()});
    auto encoded = folder_archive_encode(*archive);
    if (!encoded) return std::unexpected(FolderFailure{true, encoded.error()});
    // The encoded bytes can be large, so they are moved into the result.
    return PackedFolder{archive->name, archive->entries.size(), archive->total_size, std::move(*encoded)};
  };
  hooks.save_if_archive = [](ByteView content, std::string_view name)
      -> std::expected<std::optional<SavedFolder>, FolderFailure> {
    auto decoded = folder_archive_decode(content);
    if (!decoded) return std::unexpected(FolderFailure{false, decoded.error()});
    // Decoding that succeeds without an archive is no error: the empty result tells save_download
    // to write the content as a plain file.
    if (!*decoded) return std::nullopt;
    auto extracted = folder_archive_extract_named(**decoded, name);
    if (!extracted) return std::unexpected(FolderFailure{true, extracted.error()});
    return SavedFolder{extracted->file_count, extracted->total_size, extracted->folder.string()};
  };
  return hooks;
}

// One set of hooks serves the whole program, built from the defaults on the first call. The
// reference can be written to, so a hook replaced through it applies to every later upload and
// download.
StorageFolderHooks& storage_folder_hooks() {
  static StorageFolderHooks hooks = storage_folder_default_hooks();
  return hooks;
}

std::string storage_console_text(std::string_view text) { return codec::peer_line(text); }

std::string storage_url_shown(std::string_view url) { return codec::own_line(storage_url_display(url)); }

std::string storage_quota_bar(double percent, std::size_t width) {
  // Rounding down means the last cell fills only at the full share: 99.9 percent of 30 cells is
  // 29.97 and fills 29. Above 100 percent the bar outgrows its width, so 200 percent draws 60
  // cells.
  double cells = std::floor(static_cast<double>(width) * (percent / 100.0));
  // This must come before the cast to an unsigned size, which is undefined for a NaN or for a
  // negative value of -1 or below.
  if (std::isnan(cells) || cells < 0) cells = 0;
  // A percentage out of all proportion (a zero quota) draws a bar of at most this many cells.
  constexpr double kMaxCells = 1000;
  // The cap also catches infinity, which could not be cast either.
  const auto filled = static_cast<std::size_t>(std::min(cells, kMaxCells));
  std::string bar;
  for (std::size_t i = 0; i < filled; ++i) bar += "█";
  // Counting starts at `filled`, so a bar already at or past its width gets no light cells.
  for (std::size_t i = filled; i < width; ++i) bar += "░";
  return bar;
}

void storage_pause() {
  app::outf("\n{}[Enter]{}\n", storage_color::kWhite, storage_color::kReset);
  app::flush_quietly();
  (void)app::wait_enter_or_esc();
}

void storage_error_line(std::string_view label, const Error& error) {
  // The chain is the program's words (with the server's own words marked as such where it quotes
  // them): only those of the server may be cut.
  app::outf("{}{}: {}{}\n", storage_color::kRed, label, app::error_text(error),
            storage_color::kReset);
  // When the request failed in transport, a wrapped hint about the choice of node follows.
  // storage_write_error_line leaves it out, as a local write has nothing to do with the node.
  if (secure_http::is_transport_error(error))
    app::out(app::wrapped(app::node_choice_hint(app::ui_is_english())));
}

void storage_write_error_line(std::string_view label, const Error& error) {
  app::outf("{}{}: {}{}\n", storage_color::kRed, label, app::error_text(error), storage_color::kReset);
}

void storage_quota_screen(const StorageScreenState& state) {
  const bool en = app::ui_is_english();
  app::clear_screen();
  storage_screens_detail::title(pick_lang(en, "ZUB STORAGE — QUOTA", "ZUB ХРАНИЛИЩЕ — КВОТА"));
  auto response = storage_server_send(state.client, "GET", std::string(state.url) + "/quota", state.token);
  if (!response) {
    // The branches run in order: no reply at all, a reply that cannot be read as the expected JSON
    // within kStorageReplyLimit, then the figures. All of them end in the shared pause.
    storage_error_line(pick_lang(en, "connection error", "ошибка соединения"), response.error());
  } else if (auto q = secure_http::read_json_body<QuotaResponse>(*response, kStorageReplyLimit); !q) {
    storage_error_line(pick_lang(en, "parse error", "ошибка разбора"), q.error());
  } else {
    // The server's figures are shown only when they are sane amounts, the share only when both are.
    const auto used = storage_screens_detail::sane_gb(q->used_gb);
    const auto quota = storage_screens_detail::sane_gb(q->quota_gb);
    // The inner "{}" takes the number of decimals from the second argument, so 1.5 with 3 digits
    // prints as "1.500". A figure that failed the sanity test prints as "?".
    const auto shown = [](std::optional<double> gb, int digits) {
      return gb ? fmt::format("{:.{}f}", *gb, digits) : std::string("?");
    };
    // A zero quota is excluded because the share divides by it. Without a share the bar is drawn
    // empty beside "?%". With 2.5 GB used of 10 the share is 25 percent, which fills 7 of the 30
    // cells (7.5 rounded down).
    const bool has_share = used && quota && *quota > 0;
    const double p = has_share ? *used / *quota * 100.0 : 0.0;
    app::outf("{}   : {}{} GB / {} GB{}\n", pick_lang(en, "Used", "Занято"), storage_color::kAmber,
              shown(used, 3), shown(quota, 1), storage_color::kReset);
    app::outf("{} : {}{:.0f} MB{}\n", pick_lang(en, "Free", "Свободно"), storage_color::kGreen,
              static_cast<double>(q->free_bytes) / 1048576.0, storage_color::kReset);
    app::outf("{}  : {}\n", pick_lang(en, "Files", "Файлы"), q->files_count);
    app::outf("\n[{}] {}%\n", storage_quota_bar(p, 30), has_share ? fmt::format("{:.1f}", p) : "?");
  }
  storage_pause();
}

void storage_files_screen(const StorageScreenState& state) {
  const bool en = app::ui_is_english();
  app::clear_screen();
  storage_screens_detail::title(pick_lang(en, "ZUB STORAGE — FILES", "ZUB ХРАНИЛИЩЕ — ФАЙЛЫ"));
  auto response = storage_server_send(state.client, "GET", std::string(state.url) + "/list", state.token);
  if (!response) {
    storage_error_line(pick_lang(en, "connection error", "ошибка соединения"), response.error());
  } else if (auto list = secure_http::read_json_body<ListResponse>(*response, kStorageReplyLimit); !list) {
    storage_error_line(pick_lang(en, "parse error", "ошибка разбора"), list.error());
  } else if (list->files.empty()) {
    app::outf("{}{}{}\n", storage_color::kWhite, pick_lang(en, "no files", "файлов нет"), storage_color::kReset);
  } else {
    std::size_t n = 0;
    for (const auto& f : list->files) {
      // The lead is passed to row_cell for its width and is not printed itself: the number is
      // printed again with colour codes, which take no columns. The counter moves on here, so the
      // print below must stay after this line.
      const std::string lead = fmt::format("{:>3}. ", ++n);
      // The tail is measured with its leading space so the name leaves room for it. The print
      // drops that space with substr(1), because the format string already has one there.
      const std::string tail = fmt::format(" ({:.1f} KB)", storage_screens_detail::kb(f.size_bytes));
      app::outf("{}{:>3}.{} {} {}{}{}\n", storage_color::kGreen, n, storage_color::kReset,
                app::row_cell(lead, f.name, codec::text_columns(tail)), storage_color::kWhite,
                tail.substr(1), storage_color::kReset);
      app::outf("     cid: {}\n", app::row_value("     cid: ", f.cid));
      app::outf("     at : {}\n",
                app::row_cell("     at : ", storage_screens_detail::date_part(f.uploaded_at)));
    }
  }
  storage_pause();
}

void storage_delete_screen(const StorageScreenState& state) {
  const bool en = app::ui_is_english();
  app::clear_screen();
  storage_screens_detail::title(pick_lang(en, "ZUB STORAGE — DELETE", "ZUB ХРАНИЛИЩЕ — УДАЛЕНИЕ"));
  auto cid = storage_screens_detail::ask("file cid > ", true);
  // Leaving the prompt skips the pause, so the menu is back at once.
  if (!cid) return;
  auto url = storage_file_url(state.url, *cid);
  // A cid that cannot be turned into an address sends no request. Its error is wrapped in the same
  // Result type, so the branch for a failed request reports it too.
  auto response = url ? storage_server_send(state.client, "DELETE", *url, state.token)
                      : Result<secure_http::Response>(std::unexpected(url.error()));
  if (!response) {
    storage_error_line(pick_lang(en, "connection error", "ошибка соединения"), response.error());
  } else if (auto reply = secure_http::read_json_body<DeleteResponse>(*response, kStorageReplyLimit);
             !reply) {
    // A readable reply is not yet a success: the `ok` field in it decides between "deleted" and
    // the refusal below.
    storage_error_line(pick_lang(en, "parse error", "ошибка разбора"), reply.error());
  } else if (reply->ok) {
    app::outf("{}{}{}\n", storage_color::kGreen, pick_lang(en, "deleted", "удалено"), storage_color::kReset);
  } else {
    // The server's words go through the console filter before they become an Error, since they end
    // up in the terminal.
    storage_error_line(pick_lang(en, "error", "ошибка"),
                       Error(storage_console_text(reply->error.value_or(""))));
  }
  storage_pause();
}

void storage_upload_screen(const StorageScreenState& state) {
  using namespace storage_screens_detail;
  const bool en = app::ui_is_english();
  app::clear_screen();
  app::outf("{}{}{}\n", storage_color::kGreen, pick_lang(en, "ZUB STORAGE — UPLOAD", "ZUB ХРАНИЛИЩЕ — ЗАГРУЗКА"), storage_color::kReset);
  app::outf("{}{}{}\n\n", storage_color::kGreen,
            pick_lang(en, "🔒 file or folder will be encrypted before upload",
                 "🔒 файл или папка будут зашифрованы перед отправкой"),
            storage_color::kReset);
  // The prompt is read directly and not through ask(), because surrounding quotes have to come off
  // before the tests for an empty answer and for "esc".
  auto answer = app::prompt_line(fmt::format("{} > ", pick_lang(en, "file or folder path", "путь к файлу или папке")));
  if (!answer) {
    if (!app::is_cancelled_error(answer.error()))
      app::outf("{}{}{}\n", storage_color::kRed, app::error_text(answer.error()), storage_color::kReset);
    return;
  }
  // This is a view into the answer, which must therefore outlive it. The loops below drop every
  // quote at both ends, so a quoted path with spaces works; spaces just inside the quotes are
  // kept.
  std::string_view text = codec::trim(*answer);
  while (text.starts_with('"')) text.remove_prefix(1);
  while (text.ends_with('"')) text.remove_suffix(1);
  // Tested after the quotes are gone, so an answer of nothing but quotes also leaves the screen.
  if (text.empty() || text == "esc") return;
  const std::filesystem::path path{platform::typed_path(text)};
  // The type found here picks the route: folders are packed first, regular files are read
  // directly, and other kinds are refused before anything is opened for reading.
  auto info = platform::stat_path(path);
  if (!info) {
    storage_error_line(pick_lang(en, "path not found", "путь не найден"), Error(std::string(text)));
  } else if (info->type == platform::FileType::directory) {
    folder_upload(state, en, path);
  } else if (info->type == platform::FileType::regular) {
    file_upload(state, en, path);
  } else {
    app::outf("{}{}{}\n", storage_color::kRed, pick_lang(en, "not a file or folder", "это не файл и не папка"), storage_color::kReset);
  }
  // The upload functions return after printing their own outcome, so this one pause keeps either a
  // success or a failure on the screen.
  storage_pause();
}

void storage_download_screen(const StorageScreenState& state) {
  using namespace storage_screens_detail;
  const bool en = app::ui_is_english();
  app::clear_screen();
  title(pick_lang(en, "ZUB STORAGE — DOWNLOAD", "ZUB ХРАНИЛИЩЕ — СКАЧИВАНИЕ"));
  auto cid = ask("file cid > ", true);
  if (!cid) return;
  // A plain new name in the current folder: a path or an existing folder is refused below, and a
  // folder upload is restored into a new folder of that name.
  auto save_as = ask(fmt::format("{} > ", pick_lang(en, "save as (new name here, no path; a folder upload becomes a folder of that name)",
                                               "сохранить как (новое имя здесь, без пути; загруженная папка станет папкой с этим именем)")),
                     false);
  if (!save_as) return;
  std::string name = *save_as;
  // The 5 is the length of ".xenc". One suffix is removed, so "notes.txt.xenc" becomes
  // "notes.txt", since the saved content is normally the opened one. An answer of just ".xenc"
  // leaves nothing, and the next line then ends the screen.
  if (name.ends_with(".xenc")) name.resize(name.size() - 5);
  if (name.empty()) return;
  // The name is checked before the request, so a refused one costs no download. From here on the
  // checked result is used, not `name`.
  auto safe = secure_fs::check_output_filename(name);
  if (!safe) {
    storage_error_line(pick_lang(en, "unsafe filename", "небезопасное имя файла"), safe.error());
    return storage_pause();
  }
  auto url = storage_file_url(state.url, *cid);
  auto response = url ? storage_server_send(state.client, "GET", *url, state.token)
                      : Result<secure_http::Response>(std::unexpected(url.error()));
  if (!response) {
    storage_error_line(pick_lang(en, "connection error", "ошибка соединения"), response.error());
    return storage_pause();
  }
  // Any status outside success ends here under the one label; the status text beside it shows the
  // actual cause. Without this test the body of an error reply would be saved as the file.
  if (!response->is_success()) {
    app::outf("{}{} ({}){}\n", storage_color::kRed, pick_lang(en, "not found", "не найдено"),
              secure_http::status_text(response->status()), storage_color::kReset);
    return storage_pause();
  }
  // This is the limit check_downloadable holds uploads to, so a blob that passed there fits here.
  auto body = response->read_body_limited(kStorageBlobLimit);
  if (!body) {
    storage_error_line(pick_lang(en, "read error", "ошибка чтения"), body.error());
    return storage_pause();
  }
  // The content decides, not the name or the cid: a blob that does not look sealed is saved as it
  // came, and the false flag selects the plain "saved" message.
  if (xenc_looks_sealed(*body)) {
    auto plain = xenc_open(state.key, *body);
    // Nothing has been written yet, so a wrong key or a damaged blob leaves no file behind.
    if (!plain) {
      app::outf("{}{}{}\n", storage_color::kRed,
                pick_lang(en, "decryption failed — wrong key or corrupted file",
                     "расшифровка не удалась — неверный ключ или файл повреждён"),
                storage_color::kReset);
      return storage_pause();
    }
    save_download(en, *cid, *safe, *plain, true);
  } else {
    save_download(en, *cid, *safe, *body, false);
  }
  storage_pause();
}

void storage_history_screen() {
  const bool en = app::ui_is_english();
  app::clear_screen();
  app::outf("{}{}{}\n", storage_color::kGreen, pick_lang(en, "ZUB STORAGE — HISTORY", "ZUB ХРАНИЛИЩЕ — ИСТОРИЯ"), storage_color::kReset);
  app::outf("{}{}{}\n\n", storage_color::kGrey,
            pick_lang(en, "(private — stored locally only)", "(приватно — хранится только локально)"), storage_color::kReset);
  const auto entries = storage_history_load();
  if (entries.empty()) app::outf("{}{}{}\n", storage_color::kWhite, pick_lang(en, "no records", "нет записей"), storage_color::kReset);
  std::size_t n = 0;
  for (const auto& e : entries) {
    // Every kind other than "upload" is shown as a download.
    const bool up = e.kind == "upload";
    app::outf("{}{:>3}.{} {}{}{} {}{}{}\n", storage_color::kWhite, ++n, storage_color::kReset, up ? storage_color::kGreen : storage_color::kAmber,
              up ? "↑ upload  " : "↓ download", storage_color::kReset, storage_color::kWhite, app::row_cell(fmt::format("{:>3}. ↑ download ", n), e.name),
              storage_color::kReset);
    app::outf("     {}id     : {}{}\n", storage_color::kGrey, app::row_value("     id     : ", e.id),
              storage_color::kReset);
    app::outf("     {}{} : {:.1f} KB{}\n", storage_color::kGrey, pick_lang(en, "size", "размер"),
              static_cast<double>(e.size) / 1024.0, storage_color::kReset);
    app::outf("     {}{}  : {}{}\n", storage_color::kGrey, pick_lang(en, "time", "время"),
              app::row_cell("     time  : ", e.timestamp), storage_color::kReset);
  }
  app::outf("\n{}[Enter]{}\n", storage_color::kWhite, storage_color::kReset);
  app::flush_quietly();
  (void)app::wait_enter_or_esc();
}

void storage_upload_report(bool en, const UploadResponse& reply, std::string_view uploaded_name,
                           std::string_view source_name, std::uint64_t plain_size) {
  // A refusal returns before the history entry at the end, so only accepted uploads can be logged.
  if (!reply.ok) {
    // The refusal is the server's own text: it ends inside its row.
    const std::string label = std::string(pick_lang(en, "error", "ошибка")) + ": ";
    app::outf("{}{}{}{}\n", storage_color::kRed, label, app::row_cell(label, reply.error.value_or("")),
              storage_color::kReset);
    return;
  }
  const std::string cid = reply.cid.value_or("");
  // A reply without this field counts as a fresh upload: it gets the green line and a history
  // entry.
  const bool dedup = reply.deduplicated.value_or(false);
  if (dedup)
    app::outf("{}{}{}\n", storage_color::kAmber,
              pick_lang(en, "deduplicated — object already exists", "дедупликация — объект уже существует"),
              storage_color::kReset);
  else
    app::outf("{}{}{}\n", storage_color::kGreen, pick_lang(en, "✓ uploaded & encrypted", "✓ загружено и зашифровано"), storage_color::kReset);
  app::outf("{}      : {}\n", pick_lang(en, "name", "имя"), app::value_rows(uploaded_name));
  app::outf("{}     : {} bytes\n", pick_lang(en, "plain", "исходный"), plain_size);
  app::outf("{} : {} bytes\n", pick_lang(en, "encrypted", "зашифрованный"), reply.size.value_or(0));
  app::outf("cid       : {}\n", app::row_value("cid       : ", cid));
  app::outf("\n{}{}{}\n", storage_color::kGrey,
            pick_lang(en, "Node sees only the encrypted blob", "Нода видит только зашифрованный blob"), storage_color::kReset);
  // The history keeps the local name, not the ".xenc" name sent to the server, together with the
  // plaintext size. A deduplicated upload adds no entry.
  if (!dedup) storage_history_append("upload", cid, source_name, plain_size);
}

// The key stays the caller's object, but it is wiped when this returns, so the caller cannot use
// it for a second opening without loading it again.
Status storage_menu(std::string_view url, std::string_view token, secure_mem::LockedSecret32& key) {
  struct KeyWipe {
    secure_mem::LockedSecret32& key;
    // The destructor runs on each return, including the hidden ones inside ZUB_TRY. The guard is
    // declared before the client and the state, so it is destroyed after them and no screen can
    // see a wiped key.
    ~KeyWipe() {
      if (!key.empty()) secure_wipe(key.bytes());
    }
  } wipe{key};
  // Placed after the guard, so that a failure to build the client still wipes the key.
  auto client = ZUB_TRY(
      secure_http::policy_client_builder().timeout(std::chrono::seconds(15)).build());
  // The state owns nothing: it refers to the client and views the address, token and key. All four
  // must stay in place for as long as the loop runs.
  const StorageScreenState state{client, url, token, key.view()};
  for (;;) {
    // Read again on each round, so a changed language shows the next time the menu is drawn.
    const bool en = app::ui_is_english();
    app::clear_screen();
    app::outf("{}{}{}\n", storage_color::kGreen, pick_lang(en, "ZUB — STORAGE", "ZUB — ХРАНИЛИЩЕ"), storage_color::kReset);
    app::outf("{}{}: {}{}\n", storage_color::kWhite, pick_lang(en, "server", "сервер"), codec::own_line(url), storage_color::kReset);
    app::outf("{}{}{}\n", storage_color::kGreen,
              pick_lang(en, "E2E encrypted — node sees only ciphertext",
                   "E2E шифрование — нода видит только ciphertext"),
              storage_color::kReset);
    app::outf("{}{}{}\n", storage_color::kWhite, app::rule_of("-", 40), storage_color::kReset);
    const auto rows = storage_screens_detail::menu_rows(en);
    app::menu_render(rows, app::back_mode(en), false, 0);
    app::outf("{}{}{}\n", storage_color::kWhite, app::rule_of("-", 40), storage_color::kReset);
    // A failure of the menu input is the one error that ends the loop with a failed Status; the
    // screens report their own and return nothing.
    const std::string choice = ZUB_TRY(app::menu_select(rows, "back"));
    // A choice matching neither this line nor a branch below just draws the menu again.
    if (choice == "back" || choice == "esc" || choice == "q") return {};
    if (choice == "1") storage_quota_screen(state);
    else if (choice == "2") storage_files_screen(state);
    else if (choice == "3") storage_upload_screen(state);
    else if (choice == "4") storage_download_screen(state);
    else if (choice == "5") storage_delete_screen(state);
    else if (choice == "6") storage_history_screen();
  }
}

}  // namespace zub::storage
