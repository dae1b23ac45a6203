#include "secure_transfer/commands.hpp"

#include <limits>

#include <nlohmann/json.hpp>

#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "core/utf8.hpp"
#include "crypto/sha2.hpp"
#include "json/writer.hpp"
#include "platform/checkpoints.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "platform/paths.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/output_filename.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_fs/shown_path.hpp"
#include "secure_fs/ui_lang.hpp"
#include "secure_fs/what_stands.hpp"
#include "secure_transfer/bridge.hpp"
#include "secure_transfer/left_offers.hpp"

namespace zub::secure_transfer {

namespace transfer_commands_detail {

// Printed where a terminal shows it: a name or path holding a control or a line separator is
// escaped, not written raw.
std::string document(const nlohmann::json& value) {
  return json::write_generic(value, json::Style::pretty, json::Escape::terminal) + "\n";
}

Result<std::string> sha256_file_hex(const fs::path& path) {
  platform::File in = ZUB_TRY(platform::open_read_nofollow(path));
  crypto::Sha256 digest;
  Bytes buffer(65536);
  for (;;) {
    const std::size_t n = ZUB_TRY(in.read_some(buffer));
    if (n == 0) break;
    digest.update(ByteView(buffer).first(n));
  }
  return codec::hex_encode(digest.finish());
}

// A file this run could not read, named, with what lets it through when the system refused this
// user.
Error unreadable(std::string_view what, const fs::path& path, const Error& cause) {
  std::string text = fmt::format("cannot read {} {}: {}", what, secure_fs::quoted_path(path), cause.render());
  if (cause.root().message() == platform::os_error_text(EACCES))
    text += " (this user may not read it: give it read permission, or use a copy this user can read)";
  return Error(std::move(text));
}

// An offer's files until its key is out. The offer is begun first, under a temporary name beside
// where it goes (".{hash}.json.part"), and the bundle under its name is listed as part of the work
// the offer's name ends (secure_fs::WorkEnd): until the offer is kept, a failure, an interrupt, or
// after a kill the next start takes both back, since nobody could open the bundle nor cancel the
// offer without the key. Before the key is written the offer is kept (UnfinishedFile::keep) and
// takes its name: from then on neither an interrupt nor the next start takes anything back, and a
// start after a kill names the offer (name_left_transfer_offers). A failure to write the key takes
// both back at once, the offer first, which leaves the bundle's record taking it back.
class OfferFiles {
 public:
  OfferFiles(fs::path bundle_path, fs::path offer_path)
      : bundle_path_(std::move(bundle_path)),
        offer_path_(std::move(offer_path)),
        offer_temp_(offer_path_.parent_path() / ("." + offer_path_.filename().string() + ".part")) {}

  secure_fs::UnfinishedFile bundle;

  // Begins the offer's file, empty, listed from before it is made. Errors: "create {}".
  Status begin() {
    Result<platform::File> created = secure_fs::create_recorded(offer_temp_, offer_);
    if (!created) return std::unexpected(std::move(created).error());
    file_ = std::move(*created);
    const std::string shown = platform::path_text(offer_temp_);
    const platform::FileInfo info = ZUB_TRY_CTX(file_.info(), "create {}", shown);
    if (offer_.listed()) ZUB_TRY_CTX(offer_.identify(info), "create {}", shown);
    end_ = secure_fs::WorkEnd{offer_path_, info};
    return {};
  }
  // The step that keeps the bundle: the offer under its name.
  const std::optional<secure_fs::WorkEnd>& end() const { return end_; }

  // Writes the offer into the file begun, flushed to the disk. "write {}".
  Status write(ByteView bytes) {
    Status saved = file_.write_all(bytes);
    if (saved) saved = file_.sync();
    file_.close();
    return with_context(std::move(saved), "write {}", secure_fs::shown_path(offer_path_));
  }

  // Keeps the offer, then gives it its name: the key may be written from here on. Errors: keep's
  // ("keep {}"), "save {}" around the rename's, and "the disk did not confirm the offer {}" around
  // the folder's flush.
  Status keep_and_name() {
    ZUB_TRY_CTX(offer_.keep(offer_path_, left_offer_note(), std::string(kLeftOfferLabel)), "keep {}",
                secure_fs::shown_path(offer_path_));
    platform::checkpoint("offer-kept");
    Status synced;
    ZUB_TRY(secure_fs::finish_together({}, [&]() -> Status {
      ZUB_TRY_CTX(platform::rename_no_replace(offer_temp_, offer_path_), "save {}",
                  secure_fs::shown_path(offer_path_));
      named_ = true;
      synced = platform::sync_dir(offer_path_.parent_path());
      return {};
    }));
    // Not "saved": an offer the disk did not confirm is taken back before its key is shown.
    static constexpr secure_fs::UiText kOfferUnconfirmed{"the disk did not confirm the offer {}",
                                                         "диск не подтвердил запись предложения {}"};
    if (!synced)
      return fail_with(std::move(synced).error(), fmt::runtime(kOfferUnconfirmed.now()),
                       secure_fs::quoted_path(offer_path_));
    return {};
  }

  // The key is out: the offer and its bundle stay for good. The bundle's record goes first: one
  // left by a kill names a step that is done, and the offer's, still kept, names the offer.
  void given() {
    bundle.forget();
    platform::checkpoint("transfer-bundle-given");
    offer_.forget();
  }

  // Whether the bundle was under its name when the run failed.
  bool bundle_placed() const {
    auto there = platform::lstat_if_present(bundle_path_);
    return bundle.listed() && there && *there;
  }

  // Removes what is still this run's, the offer first: its name is what keeps the bundle.
  Status take_back() {
    file_.close();
    Status removed;
    const auto remove = [&](const fs::path& path) -> Status {
      if (auto there = platform::lstat_if_present(path); there && !*there) return {};
      return platform::remove_file(path);
    };
    if (offer_.listed()) removed = offer_.settle([&] { return remove(named_ ? offer_path_ : offer_temp_); });
    if (bundle.listed()) {
      Status gone = bundle.settle([&] { return remove(bundle_path_); });
      if (removed) removed = std::move(gone);
    }
    return removed;
  }

  const fs::path& bundle_path() const { return bundle_path_; }
  const fs::path& offer_path() const { return offer_path_; }

 private:
  fs::path bundle_path_;
  fs::path offer_path_;
  fs::path offer_temp_;
  secure_fs::UnfinishedFile offer_;
  platform::File file_;
  std::optional<secure_fs::WorkEnd> end_;
  bool named_ = false;
};

// What a failed offer says of what it placed: `taken_back` once it is gone again, else that it
// stays, with how to remove it.
Error offer_failed(Error cause, const Status& removed, std::string_view taken_back, const OfferFiles& files) {
  static constexpr secure_fs::UiText kStays{
      "its key could not be shown, and the offer cannot be taken back ({}): remove {} and {}",
      "ключ не удалось показать, а предложение не удаётся отозвать ({}): удалите {} и {}"};
  if (removed) return taken_back.empty() ? cause : std::move(cause).context(std::string(taken_back));
  return std::move(cause).context(fmt::format(fmt::runtime(kStays.now()), removed.error().render(),
                                              secure_fs::quoted_path(files.bundle_path()),
                                              secure_fs::quoted_path(files.offer_path())));
}

// The key of an offer did not get out: nobody can open its bundle nor cancel it (that takes the
// key), so the offer goes. One that cannot go is named, with how to remove it.
Error take_back_offer(Error cause, OfferFiles& files) {
  static constexpr secure_fs::UiText kTakenBack{"its key could not be shown, so the offer is taken back",
                                                "ключ не удалось показать, поэтому предложение отозвано"};
  const Status removed = files.take_back();
  return offer_failed(std::move(cause), removed, kTakenBack.now(), files);
}

}  // namespace transfer_commands_detail

Result<ReceiveOptions> parse_receive_options(const std::vector<std::string>& words) {
  ReceiveOptions options{secure_fs::data_dir() / "received", std::nullopt};
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--out") {
      if (i + 1 >= words.size()) return fail("--out requires a directory");
      options.out_dir = platform::typed_path(words[++i]);
    } else if (words[i] == "--bundle") {
      if (i + 1 >= words.size()) return fail("--bundle requires a file");
      options.bundle = platform::typed_path(words[++i]);
    } else {
      return fail("usage: zub_cli transfer receive <temp_key> [--bundle <file.zubtx>] [--out <dir>]");
    }
  }
  return options;
}

Result<fs::path> resolve_payload_path(std::string_view name, std::string_view text) {
  if (text.empty()) return fail("{}: {}", name, kEmptyPath.now());
  if (text.find('\0') != std::string_view::npos) return fail("invalid payload path");
  // The path as typed, quoted: a control in it is shown escaped, a blank where it stands.
  const std::string shown = codec::quoted(text);
  const fs::path path{platform::typed_path(text)};
  const platform::FileInfo info = ZUB_TRY_CTX(platform::lstat_path(path), "{} {}", name, shown);
  if (info.type == platform::FileType::symlink) return fail("refusing symlink payload: {}", shown);
  return ZUB_TRY_CTX(platform::canonical_path(path), "canonicalize {}", shown);
}

Result<fs::path> resolve_output_dir(const fs::path& dir, secure_fs::NewFolder& made) {
  ZUB_TRY(made.make(dir));
  const platform::FileInfo info = ZUB_TRY(platform::lstat_path(dir));
  if (info.type != platform::FileType::directory) return fail("output path must be a real directory");
  return ZUB_TRY_CTX(platform::canonical_path(dir), "canonicalize {}", secure_fs::quoted_path(dir));
}

Status transfer_send_bundle(std::string_view payload, TransferPayloadKind kind, bool json,
                            const std::function<Status(std::string_view)>& hand_out) {
  const std::string_view given_as = kind == TransferPayloadKind::file ? "file" : "container";
  const fs::path path = ZUB_TRY(resolve_payload_path(given_as, payload));
  const platform::FileInfo info = ZUB_TRY(platform::stat_path(path));
  if (info.type != platform::FileType::regular)
    return fail("payload must be a regular file; pack folders before sending");
  if (info.size < kPayloadMinBytes || info.size > kPayloadMaxBytes)
    return fail("{} {} ({} bytes): payload size must be between 1 KB and 2 GB", given_as,
                codec::quoted(payload), info.size);
  // The name travels in the bundle, and the receiver takes it only as its own check takes it.
  const std::string name = ZUB_TRY(secure_fs::check_sent_name(path.filename().native()));
  auto hashed = transfer_commands_detail::sha256_file_hex(path);
  if (!hashed) return fail(transfer_commands_detail::unreadable("the file", path, hashed.error()));
  const std::string sha = std::move(*hashed);

  const std::string temp_key = ZUB_TRY(new_transfer_token());
  const std::string key_hash = transfer_key_hash(temp_key);
  const std::uint64_t created_at = platform::unix_now_secs();
  const fs::path outbox = bridge_outbox_dir();
  ZUB_TRY(secure_fs::make_own_folder(outbox));
  const fs::path bundle_path = outbox / (key_hash + ".zubtx");
  const fs::path offer_path = outbox / (key_hash + ".json");
  // Nothing of the offer stays unless it is kept before its key is shown: a failure of any step
  // before takes back what the steps before placed.
  transfer_commands_detail::OfferFiles placed(bundle_path, offer_path);
  const auto taken_back = [&](Error cause) -> Error {
    static constexpr secure_fs::UiText kTakenBack{"the offer is taken back", "предложение отозвано"};
    const bool was_placed = placed.bundle_placed();
    const Status removed = placed.take_back();
    return transfer_commands_detail::offer_failed(std::move(cause), removed,
                                                  was_placed ? kTakenBack.now() : std::string_view(), placed);
  };
  if (Status begun = placed.begin(); !begun) return std::unexpected(taken_back(std::move(begun).error()));
  if (Status written = write_transfer_bundle(BundleSource{path, kind, name, info.size, sha, created_at}, temp_key,
                                             key_hash, bundle_path, &placed.bundle, placed.end());
      !written)
    return std::unexpected(taken_back(std::move(written).error()));

  TransferOffer offer;
  offer.key_hash = key_hash;
  offer.payload_kind = kind;
  offer.file_name = name;
  offer.file_size = info.size;
  offer.file_sha256 = sha;
  offer.source_path = platform::path_text(path);
  offer.bundle_path = platform::path_text(bundle_path);
  offer.expires_at = created_at + 86400;
  offer.created_at = created_at;
  if (Status written = placed.write(as_bytes(transfer_offer_serialize(offer))); !written)
    return std::unexpected(taken_back(std::move(written).error()));
  platform::checkpoint("offer-written");
  if (Status kept = placed.keep_and_name(); !kept) return std::unexpected(taken_back(std::move(kept).error()));
  platform::checkpoint("offer-placed");

  std::string text;
  if (json)
    text = transfer_commands_detail::document({{"schema", 1},
                                               {"kind", "zub_transfer_offer_created"},
                                               {"ok", true},
                                               {"temp_key", temp_key},
                                               {"offer_path", platform::path_text(offer_path)},
                                               {"bundle_path", offer.bundle_path},
                                               {"file_size", info.size},
                                               {"file_sha256", sha},
                                               {"expires_at", offer.expires_at}});
  else
    text = fmt::format(
        "Transfer ready.\nTemp key: {}\nPath:     {}\nBundle:   {}\nSize:     {} bytes\n"
        "Share this key with your contact.\n",
        temp_key, codec::filter_control_chars(offer.source_path),
        codec::filter_control_chars(offer.bundle_path), info.size);
  // The key is given once its line got out whole, so that line goes out first, on its own: a
  // failure before takes the offer back, one after keeps it, named with how to withdraw it.
  const std::size_t key_line_end = text.find('\n', text.find(temp_key));
  const std::string_view with_key = std::string_view(text).substr(0, key_line_end + 1);
  if (Status given = hand_out(with_key); !given)
    return std::unexpected(transfer_commands_detail::take_back_offer(std::move(given).error(), placed));
  platform::checkpoint("transfer-key-shown");
  placed.given();
  platform::checkpoint("transfer-offer-kept");
  static constexpr secure_fs::UiText kOfferGiven{
      "the transfer offer {} stays, with its bundle {}, since its temp key was written out whole: "
      "'zub_cli transfer list' lists it, and 'zub_cli transfer cancel <temp_key>' withdraws it",
      "предложение передачи {} остаётся вместе с пакетом {}, так как его временный ключ выведен целиком: "
      "'zub_cli transfer list' показывает его, а 'zub_cli transfer cancel <temp_key>' отзывает его"};
  const std::string stands = fmt::format(fmt::runtime(kOfferGiven.now()), secure_fs::quoted_path(offer_path),
                                         secure_fs::quoted_path(bundle_path));
  secure_fs::say_what_stands(stands);
  if (Status rest = hand_out(std::string_view(text).substr(with_key.size())); !rest)
    return std::unexpected(secure_fs::lost_with_what_stands(std::move(rest).error(), stands));
  return {};
}

Result<std::string> transfer_receive_bundle(std::string_view temp_key, std::string_view bundle,
                                            const fs::path& out_dir, bool json) {
  ZUB_TRY(validate_transfer_token(temp_key));
  const fs::path bundle_path = ZUB_TRY(resolve_payload_path("--bundle", bundle));
  // A folder opens for reading too: only its first read would fail, with no name.
  if (auto info = platform::stat_path(bundle_path); info && info->type == platform::FileType::directory)
    return fail("--bundle {}: is a folder; name the .zubtx bundle file you were given", codec::quoted(bundle));
  auto opened = platform::open_read_nofollow(bundle_path);
  if (!opened)
    return fail(transfer_commands_detail::unreadable("the bundle", bundle_path, opened.error()));
  platform::File file = std::move(*opened);
  // Another file given for the bundle is named as that, before a folder is made for its output.
  const bool bundle_like =
      ZUB_TRY_CTX(begins_as_bundle(file), "read --bundle {}", codec::quoted(bundle));
  if (!bundle_like)
    return fail("--bundle {}: is not a transfer bundle; name the .zubtx bundle file you were given",
                codec::quoted(bundle));
  secure_fs::NewFolder made;
  const fs::path out = ZUB_TRY(resolve_output_dir(out_dir, made));
  const std::string key_hash = transfer_key_hash(temp_key);
  const BundleOutput result = ZUB_TRY(read_transfer_bundle(file, temp_key, key_hash, out));
  made.keep();
  secure_fs::say_file_saved(secure_fs::quoted_path(result.path), result.file_size);
  if (json)
    return transfer_commands_detail::document({{"schema", 1},
                                               {"kind", "zub_transfer_bundle_decrypted"},
                                               {"ok", true},
                                               {"out_path", platform::path_text(result.path)},
                                               {"file_size", result.file_size},
                                               {"file_sha256", result.file_sha256}});
  return fmt::format("Transfer complete.\nSaved to: {}\n", secure_fs::quoted_path(result.path));
}

Result<std::string> transfer_queue_receive_request(std::string_view temp_key, const fs::path& out_dir,
                                                   bool json) {
  ZUB_TRY(validate_transfer_token(temp_key));
  secure_fs::NewFolder made;
  const fs::path out = ZUB_TRY(resolve_output_dir(out_dir, made));
  const fs::path inbox = bridge_inbox_dir();
  ZUB_TRY(secure_fs::make_own_folder(inbox));
  TransferReceiveRequest request;
  request.token_hash = transfer_key_hash(temp_key);
  request.out_dir = platform::path_text(out);
  request.created_at = platform::unix_now_secs();
  const fs::path request_path = inbox / (request.token_hash + ".json");
  ZUB_TRY(secure_fs::write_atomic_owner_only(request_path, as_bytes(json::write_pretty(request))));
  // The queued request names the folder: it stays for the bundle to come.
  made.keep();
  static constexpr secure_fs::UiText kQueued{
      "a receive request for {} is queued in {}; nothing is fetched automatically: get the .zubtx bundle from "
      "the sender, then run 'zub_cli transfer receive <temp_key> --bundle <file.zubtx> --out <folder>'",
      "запрос на получение в {} поставлен в очередь в {}; ничего не загружается автоматически: получите "
      "пакет .zubtx у отправителя и выполните 'zub_cli transfer receive <temp_key> --bundle <file.zubtx> --out "
      "<папка>'"};
  secure_fs::say_what_stands(fmt::format(fmt::runtime(kQueued.now()), secure_fs::quoted_path(out),
                                         secure_fs::quoted_path(request_path)));
  if (json)
    return transfer_commands_detail::document({{"schema", 1},
                                               {"kind", "zub_transfer_receive_queued"},
                                               {"ok", true},
                                               {"request_path", platform::path_text(request_path)},
                                               {"out_dir", request.out_dir}});
  // Nothing reads the inbox afterwards: the user has to fetch the bundle and open it. The folder
  // is quoted whole, so a control in its name shows escaped and none of it is lost.
  const std::string shown_out = codec::quoted(request.out_dir, std::numeric_limits<std::size_t>::max());
  return fmt::format(
      "Receive request queued.\nOutput: {}\n"
      "Nothing is fetched automatically. Get the .zubtx bundle from the sender, then run: "
      "zub_cli transfer receive <temp_key> --bundle <file.zubtx> --out {}\n",
      shown_out, shown_out);
}

}  // namespace zub::secure_transfer
