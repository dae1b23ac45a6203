#include "storage/screens/storage_hub.hpp"

#include <charconv>

#include "app/console.hpp"
#include "app/lang.hpp"
#include "app/menu.hpp"
#include "app/prompt.hpp"
#include "app/screen_layout.hpp"
#include "app/shell.hpp"
#include "codec/peer_cell.hpp"
#include "codec/text.hpp"
#include "local_vault/flash_vault.hpp"
#include "local_vault/screens/vault_flash.hpp"
#include "local_vault/screens/vault_menu.hpp"
#include "local_vault/screens/vault_network.hpp"
#include "local_vault/screens/vault_open.hpp"
#include "local_vault/screens/vault_state.hpp"
#include "local_vault/seal.hpp"
#include "platform/files.hpp"
#include "local_vault/screens/vault_paths.hpp"
#include "profile/keys.hpp"
#include "profile/screens/shell_services.hpp"
#include "secure_files/screens/section.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/output_filename.hpp"
#include "secure_http/policy.hpp"
#include "secure_http/status.hpp"
#include "storage/screens/storage_screens.hpp"
#include "storage/server/cloud_settings.hpp"
#include "storage/server/server_client.hpp"
#include "storage/server/xenc.hpp"

namespace zub::storage {
namespace storage_hub_detail {

using namespace hub_color;


// A transfer needs the storage server first: without one it goes no further than saying how to
// choose it.
Status require_cloud_server(bool en, const LoadedCloudSettings& settings) {
  if (cloud_server_chosen(settings)) return {};
  return fail("{}", pick_lang(en,
                              "no cloud server is set: choose one in Cloud settings (5) or with STORAGE_URL",
                              "сервер облака не задан: укажите его в «Настройки облака» (5) или в STORAGE_URL"));
}

// The start of the row that reports a failed upload.
std::string upload_error_label(bool en) {
  return std::string(pick_lang(en, "Upload error", "Ошибка загрузки")) + ": ";
}

void separator() { app::outf("{}{}{}\n", kHubGrey, app::rule_of("-", 40), kHubReset); }

void hub_title(bool en) {
  app::outf("{}{}{}\n", kHubGrey, pick_lang(en, "ZUB — STORAGE HUB", "ZUB — ХРАНИЛИЩЕ"), kHubReset);
}

std::vector<app::MenuItem> hub_rows(bool en) {
  auto row = [en](std::string_view key, std::string_view le, std::string_view lr,
                  std::string_view he, std::string_view hr) {
    return app::MenuItem{std::string(key), std::string(pick_lang(en, le, lr)), std::string(pick_lang(en, he, hr))};
  };
  return {
      row("1", "Local storage", "Локальное хранилище", "vault file, files, cloud", "vault-файл, файлы, облако"),
      row("2", "Upload to cloud", "Загрузить в облако", "local vault → cloud", "local vault → cloud"),
      row("3", "Cloud", "Облако", "manage through ZUB node", "управление через ZUB-ноду"),
      row("4", "Download from cloud", "Скачать из облака", "cloud → local vault", "cloud → local vault"),
      row("5", "Cloud settings", "Настройки облака", "node URL, API key", "нода, API ключ"),
      row("6", "Flash safe", "Flash сейф", "USB container, USB only", "USB-контейнер, только флешка"),
      row("7", "Files", "Файлы", "sign / encrypt / PQ", "подпись / шифрование / PQ"),
  };
}

std::string flash_status(bool en) {
  auto [portable, exists] = storage_hub_services().flash_vault_exists();
  if (!portable) return std::string(pick_lang(en, "unavailable (not USB mode)", "недоступен (не USB режим)"));
  return std::string(exists ? pick_lang(en, "not open", "не открыт") : pick_lang(en, "not created", "не создан"));
}

// Releases the vault session on every way out of a transfer.
struct OpenVault {
  std::optional<local_vault::VaultSession> session;
  ~OpenVault() {
    if (session) local_vault::vault_session_drop(*session);
  }
};

// The vault of the transfer, opened (password and seed words): the connected vault or the one
// opened in this run; with neither, the user names a vault file here and it becomes the vault of
// this run. None when the user goes back at that prompt.
Result<std::optional<local_vault::VaultSession>> open_for_transfer(bool en) {
  if (auto path = storage_hub_services().connected_vault_path())
    return std::optional(ZUB_TRY(storage_hub_services().vault_open(*path)));
  app::clear_screen();
  hub_title(en);
  app::outf("{}{}{}\n", kHubAmber,
            pick_lang(en, "No vault is open in this run: open one for the transfer.",
                      "В этом запуске vault не открыт: откройте его для передачи."),
            kHubReset);
  app::outf("{}{}{}\n", kHubDim, pick_lang(en, "Esc — back", "Esc — назад"), kHubReset);
  separator();
  auto typed = local_vault::vault_prompt_path(pick_lang(en, "Vault file (.bin): ", "Файл vault (.bin): "));
  if (!typed && app::is_cancelled_error(typed.error())) return std::optional<local_vault::VaultSession>();
  const std::filesystem::path path = ZUB_TRY(std::move(typed));
  ZUB_TRY(local_vault::vault_require_bin_path(path));
  local_vault::VaultSession session = ZUB_TRY(storage_hub_services().vault_open(path));
  storage_hub_services().remember_vault(path);
  return std::optional(std::move(session));
}

// A cloud file to pick: the server's name, a peer's words, is a cell cut at the window's edge.
void list_line(bool en, std::size_t n, std::string_view name, std::uint64_t size) {
  const std::string lead = fmt::format("{:>2}. ", n);
  const std::string tail = fmt::format(" ({} {})", size, pick_lang(en, "bytes", "байт"));
  app::outf("{}{:>2}.{} {}{}\n", kHubGreen, n, kHubReset,
            app::row_cell(lead, name, codec::text_columns(tail)), tail);
}

// A vault file to pick: the vault's own name, whole as a value, so that names that differ only in
// their end are told apart; its row kept together.
void vault_file_line(bool en, std::size_t n, std::string_view name, std::uint64_t size) {
  const app::KeptTogether file_row;
  app::outf("{}{:>2}.{} {} ({} {})\n", kHubGreen, n, kHubReset, app::value_rows(name), size,
            pick_lang(en, "bytes", "байт"));
}

Status hub_upload(bool en, const LoadedCloudSettings& settings, secure_mem::Key32View key) {
  ZUB_TRY(require_cloud_server(en, settings));
  OpenVault vault;
  vault.session = ZUB_TRY(open_for_transfer(en));
  if (!vault.session) return {};
  app::clear_screen();
  app::outf("{}ZUB — LOCAL -> CLOUD{}\n", kHubGrey, kHubReset);
  separator();
  std::vector<const local_vault::VaultFileEntry*> candidates;
  for (const auto& entry : vault.session->metadata.files)
    if (!entry.deleted) candidates.push_back(&entry);
  if (candidates.empty()) {
    app::outf("{}{}{}\n", kHubAmber, pick_lang(en, "no files in connected vault", "в подключенном vault нет файлов"), kHubReset);
    local_vault::vault_pause();
    return {};
  }
  for (std::size_t i = 0; i < candidates.size(); ++i)
    vault_file_line(en, i + 1, candidates[i]->name, candidates[i]->original_size);
  const std::string answer = ZUB_TRY(local_vault::vault_prompt_line(pick_lang(en, "Select file number: ", "Номер файла: ")));
  const std::size_t index = ZUB_TRY(hub_file_number(answer, candidates.size(), en, false));
  const local_vault::VaultFileEntry& entry = *candidates[index];
  // The limit is checked on the recorded size, before any of the file is read.
  if (entry.original_size > kStorageBlobLimit - kXencOverhead)
    return fail("encrypted file of {} bytes is over the {}-byte download limit and could not be "
                "downloaded again",
                entry.original_size + kXencOverhead, kStorageBlobLimit);
  const std::string safe = ZUB_TRY(secure_fs::check_sent_name(entry.name + ".xenc"));
  SecretBytes plain = ZUB_TRY(local_vault::vault_read_file_verified(*vault.session, entry));
  Bytes sealed = ZUB_TRY(xenc_seal(key, plain));
  plain.wipe();
  auto client = ZUB_TRY(secure_http::policy_http_client_timeout(std::chrono::seconds(30)));
  UploadResponse reply =
      ZUB_TRY(storage_server_upload_multipart(client, settings.url, settings.api_key, safe, sealed));
  if (!reply.ok)
    // The server's own text, shown as the whole of the failure's row: it ends inside that row.
    return fail("{}", app::row_cell(upload_error_label(en), reply.error.value_or("upload failed")));
  app::outf("{}{}{}\n", kHubGreen, pick_lang(en, "uploaded to cloud", "загружено в cloud"), kHubReset);
  app::outf("{}: {}\n", pick_lang(en, "name", "имя"), app::value_rows(entry.name));
  app::outf("cid : {}\n", app::row_value("cid : ", reply.cid.value_or("")));
  local_vault::vault_pause();
  return {};
}

Status hub_download(bool en, const LoadedCloudSettings& settings, secure_mem::Key32View key) {
  ZUB_TRY(require_cloud_server(en, settings));
  OpenVault vault;
  vault.session = ZUB_TRY(open_for_transfer(en));
  if (!vault.session) return {};
  app::clear_screen();
  app::outf("{}ZUB — CLOUD -> LOCAL{}\n", kHubGrey, kHubReset);
  separator();
  auto list_client = ZUB_TRY(secure_http::policy_client_builder().build());
  auto listed = ZUB_TRY(storage_server_send(list_client, "GET", settings.url + "/list", settings.api_key));
  ListResponse list = ZUB_TRY(secure_http::read_json_body<ListResponse>(listed, kStorageReplyLimit));
  if (list.files.empty()) {
    app::outf("{}{}{}\n", kHubAmber, pick_lang(en, "no cloud files", "cloud файлов нет"), kHubReset);
    local_vault::vault_pause();
    return {};
  }
  for (std::size_t i = 0; i < list.files.size(); ++i)
    list_line(en, i + 1, list.files[i].name, list.files[i].size_bytes);
  const std::string answer = ZUB_TRY(
      local_vault::vault_prompt_line(pick_lang(en, "Select cloud file number: ", "Номер cloud файла: ")));
  const std::size_t index = ZUB_TRY(hub_file_number(answer, list.files.size(), en, true));
  const FileRecord& record = list.files[index];
  // The server's name is stored as it came or not at all ("x.txt\n" is not "x.txt"); one that
  // could never be stored is refused before its file is fetched.
  std::string name = ZUB_TRY(secure_fs::check_arriving_name(record.name));
  auto client = ZUB_TRY(secure_http::policy_http_client_timeout(std::chrono::seconds(30)));
  const std::string url = ZUB_TRY(storage_file_url(settings.url, record.cid));
  auto response = ZUB_TRY(storage_server_send(client, "GET", url, settings.api_key));
  if (!response.is_success())
    return fail("download failed: {}", secure_http::status_text(response.status()));
  Bytes body = ZUB_TRY(response.read_body_limited(kStorageBlobLimit));
  std::optional<SecretBytes> opened;
  if (xenc_looks_sealed(body)) {
    auto plain = xenc_open(key, body);
    if (!plain)
      return fail("{}", pick_lang(en, "decryption failed — wrong key or corrupted file",
                             "расшифровка не удалась — неверный ключ или файл повреждён"));
    if (name.ends_with(".xenc") && name.size() > 5)
      name = ZUB_TRY(secure_fs::check_arriving_name(std::string_view(name).substr(0, name.size() - 5)));
    opened.emplace(std::move(*plain));
  }
  const ByteView content = opened ? opened->view() : ByteView(body);
  // A change of the vault like "Add file": a name already there is asked about, and the anchor
  // follows the container.
  ZUB_TRY(local_vault::vault_store_named(
      *vault.session, name, [&](local_vault::VaultSession& s, std::string_view stored) {
        return local_vault::vault_add_blob(s, stored, content);
      }));
  app::outf("{}{}{}\n", kHubGreen, pick_lang(en, "saved into local vault", "сохранено в local vault"), kHubReset);
  app::outf("{}: {}\n", pick_lang(en, "name", "имя"),
            app::row_cell(std::string(pick_lang(en, "name", "имя")) + ": ", name));
  app::outf("cid : {}\n", app::row_value("cid : ", record.cid));
  vault.session->anchor_status = local_vault::vault_sync_pending_anchor(*vault.session);
  local_vault::vault_pause();
  return {};
}

// A failed transfer: its outermost message under the flow's label, then a pause.
void transfer_failed(bool en, bool upload, const Error& error) {
  app::clear_screen();
  app::outf("{}{}{}{}\n", kHubGrey,
            upload ? upload_error_label(en) : std::string(pick_lang(en, "Download error", "Ошибка скачивания")) + ": ",
            codec::shown_line(error.message()), kHubReset);
  app::pause_enter_continue(en);
}

Status settings_editor(const profile::MainProfile& profile) {
  app::clear_screen();
  LoadedCloudSettings current = ZUB_TRY(cloud_settings_load(profile));
  const bool en = app::ui_is_english();
  app::outf("{}{}{}\n", kHubGrey, pick_lang(en, "ZUB — CLOUD SETTINGS", "ZUB — НАСТРОЙКИ ОБЛАКА"), kHubReset);
  separator();
  app::outf("{}: {}\n", pick_lang(en, "Node", "Нода"), app::value_rows(storage_url_shown(current.url)));
  app::outf("{}: {}\n", pick_lang(en, "API key", "API ключ"),
            current.api_key.empty() ? pick_lang(en, "not set", "не задан") : pick_lang(en, "set (hidden)", "задан (скрыт)"));
  separator();
  app::outf("{}{}{}\n\n", kHubDim,
            pick_lang(en, "Enter — keep current  |  esc — back", "Enter — оставить текущее  |  esc — назад"), kHubReset);
  // A new URL is checked as every request to it will be, before the key is asked: one the
  // network policy refuses is said so and asked again.
  std::string new_url;
  for (;;) {
    auto url = app::prompt_line(pick_lang(en, "Node URL: ", "URL ноды: "));
    if (!url) return {};
    new_url = std::string(codec::trim(*url));
    auto allowed = new_url.empty() ? Status{} : secure_http::check_url_policy(new_url);
    if (allowed) break;
    app::outf("{}✗ {}{}\n", kHubRed, app::error_text(allowed.error()), kHubReset);
  }
  auto token = app::prompt_secret(pick_lang(en, "API key: ", "API ключ: "));
  if (!token) return {};
  const std::string_view new_token = codec::trim(token->text());
  ZUB_TRY(cloud_settings_save(profile, new_url.empty() ? std::string_view(current.url) : std::string_view(new_url),
                              new_token.empty() ? std::string_view(current.api_key) : new_token));
  app::outf("{}{}{}\n", kHubGreen, pick_lang(en, "Settings saved.", "Настройки сохранены."), kHubReset);
  app::pause_enter_continue(en);
  return {};
}

}  // namespace storage_hub_detail


StorageHubServices storage_hub_default_services() {
  StorageHubServices s;
  s.connected_vault_path = [] {
    auto connected = local_vault::connected_vault_path();
    return connected ? connected : local_vault::run_vault_path();
  };
  s.remember_vault = [](const std::filesystem::path& path) { local_vault::run_vault_remember(path); };
  s.vault_status_summary = [] { return local_vault::vault_status_summary(); };
  s.flash_vault_exists = [] {
    return std::pair<bool, bool>(secure_fs::portable_strict_mode(), local_vault::flash_vault_exists());
  };
  s.vault_open = [](const std::filesystem::path& path) -> Result<local_vault::VaultSession> {
    std::string before;
    if (auto file = platform::open_read_nofollow(path))
      if (auto header = local_vault::vault_read_header(*file))
        before = local_vault::vault_header_fingerprint(*header);
    local_vault::VaultSession session = ZUB_TRY(local_vault::vault_open_interactive(path, true));
    // An open that rewrote the header (the legacy upgrade, a recovery with the 24 words) changed
    // the vault: its anchor follows, as after every other change.
    if (local_vault::vault_header_fingerprint(session.header) != before)
      session.anchor_status = local_vault::vault_sync_pending_anchor(session);
    return session;
  };
  s.local_vault_menu = [] { return local_vault::local_vault_menu(); };
  s.flash_safe_screen = [](bool en) { local_vault::flash_safe_screen(en); };
  s.secure_files_menu = [](std::string_view chat_link, const profile::MainProfile& profile) {
    return secure_files::screens::secure_files_menu(chat_link, profile);
  };
  return s;
}

StorageHubServices& storage_hub_services() {
  static StorageHubServices services = storage_hub_default_services();
  return services;
}

Result<std::size_t> hub_file_number(std::string_view answer, std::size_t count, bool en, bool cloud) {
  std::string_view text = codec::trim(answer);
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t n = 0;
  const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (!digits || ec != std::errc() || end != text.data() + text.size())
    return fail("{}", pick_lang(en, "invalid file number", "неверный номер файла"));
  const std::uint64_t index = n == 0 ? 0 : n - 1;
  if (index >= count) {
    if (cloud) return fail("{}", pick_lang(en, "cloud file index out of range", "индекс cloud файла вне диапазона"));
    return fail("{}", pick_lang(en, "file index out of range", "индекс файла вне диапазона"));
  }
  return static_cast<std::size_t>(index);
}

Status storage_hub_menu(std::string_view chat_link, const profile::MainProfile& profile) {
  using namespace storage_hub_detail;
  for (;;) {
    const bool en = app::ui_is_english();
    const LoadedCloudSettings settings = ZUB_TRY(cloud_settings_load(profile));
    const auto rows = hub_rows(en);
    // The whole screen, drawn again at every new window size: the side panel stands only where
    // it has room beside every row of the head, and the menu's lines keep off its columns, so
    // that its redraws leave it whole.
    bool panel_drawn = false;
    auto draw = [&] {
      app::clear_screen();
      const std::string flash = flash_status(en);
      std::vector<std::string> head;
      head.push_back(fmt::format("{}: {}", pick_lang(en, "Local vault", "Локальный vault"),
                                 storage_hub_services().vault_status_summary()));
      head.push_back(fmt::format("{}: {}", pick_lang(en, "Flash safe", "Flash сейф"), flash));
      // No-break blanks before the separator: a narrow window breaks the row after it, so that no
      // row begins with it.
      // The URL is a value the user copies: whole or not at all in a low window's view.
      head.push_back(fmt::format("{}: {}\u00a0\u00a0|  API: {}", pick_lang(en, "Cloud", "Облако"),
                                 app::value_rows(storage_url_shown(settings.url)),
                                 settings.api_key.empty() ? pick_lang(en, "not set", "не задан")
                                                          : pick_lang(en, "set", "задан")));
      bool panel = storage_panel_fits();
      const std::size_t beside = app::window_columns() > kPanelColumns + 1
                                     ? app::window_columns() - kPanelColumns - 1
                                     : 0;
      // Rows of the screen: the title and its rule, the head's lines, the table and its Back row,
      // the rule under it, the input line and the row the menu leaves under it.
      std::size_t screen_rows = 2 + rows.size() + 1 + 3;
      for (std::string_view row : head)
        for (std::size_t at = 0; at <= row.size();) {
          const std::size_t end = std::min(row.find('\n', at), row.size());
          if (codec::text_columns(row.substr(at, end - at)) > beside) panel = false;
          ++screen_rows;
          at = end + 1;
        }
      // The panel is drawn beside a screen that fits the window whole: a screen shown as a view of
      // its rows (a head too tall, counted) is the menu's to lay out, over the whole width.
      if (const auto size = app::term().size(); !size || screen_rows > size->rows) panel = false;
      hub_title(en);
      separator();
      for (const std::string& row : head)
        app::outf("{}{}{}\n", hub_color::kHubGrey, row, hub_color::kHubReset);
      if (panel) app::menu_keep_right_columns(kPanelColumns + 1);
      app::menu_render(rows, app::back_mode(en), false, 0);
      separator();
      if (panel) storage_status_panel(settings.url);
      panel_drawn = panel;
    };
    draw();
    const std::string choice(codec::trim(ZUB_TRY(app::menu_select(rows, "esc", draw))));
    if (choice == "q" || choice == "esc" || choice == "back") return {};
    // The panel stands beside the live menu only: the screen keeps the answered menu without it,
    // laid out at each size as the rows above it are (the vault's password asked under it, say),
    // so the window is drawn again from what the screen keeps, not left with a panel that the next
    // layout of those rows would drop or leave beside rows that moved.
    if (panel_drawn) {
      app::HeadPlace place;
      if (!app::draw_fitted_screen(app::screen_mark(), 0, place)) app::screen_replay(app::screen_mark());
    }
    if (choice == "1") {
      ZUB_TRY(storage_hub_services().local_vault_menu());
    } else if (choice == "2" || choice == "4") {
      const bool upload = choice == "2";
      auto key = ZUB_TRY(profile::profile_local_key(profile, profile::purpose::kStorageEncryption));
      const bool en_now = app::ui_is_english();
      Status done = upload ? hub_upload(en_now, settings, key.view()) : hub_download(en_now, settings, key.view());
      if (!done) transfer_failed(en_now, upload, done.error());
    } else if (choice == "3") {
      auto key = ZUB_TRY(profile::profile_local_key(profile, profile::purpose::kStorageEncryption));
      ZUB_TRY(storage_menu(settings.url, settings.api_key, key));
    } else if (choice == "5") {
      ZUB_TRY(settings_editor(profile));
    } else if (choice == "6") {
      storage_hub_services().flash_safe_screen(en);
    } else if (choice == "7") {
      if (auto files = storage_hub_services().secure_files_menu(chat_link, profile); !files) {
        app::outf("{}{}: {}{}\n", hub_color::kHubGrey, pick_lang(en, "error", "ошибка"), app::error_text(files.error()), hub_color::kHubReset);
        app::pause_enter_continue(en);
      }
    }
  }
}

StoragePanelFacts storage_panel_facts(std::string_view status) {
  StoragePanelFacts facts;
  facts.open = true;
  for (std::string_view closed : {"not opened", "не открыт"})  // the summary in either language
    if (status.starts_with(closed)) facts.open = false;
  facts.vault_line = "--";
  facts.path = "--";
  bool first = true;
  bool path_found = false;
  std::string_view rest = status;
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (first) {
      facts.vault_line = std::string(codec::trim(line));
      first = false;
    }
    const std::size_t colon = line.find(':');
    if (!path_found && colon != std::string_view::npos) {
      std::string label(codec::trim(line.substr(0, colon)));
      for (char& c : label)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      const std::string_view path_words[] = {"path", "путь"};
      if (label == path_words[0] || label == path_words[1]) {
        facts.path = std::string(codec::trim(line.substr(colon + 1)));
        path_found = true;
      }
    }
  }
  return facts;
}

std::string storage_panel_host(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  while (url.starts_with("https://")) url.remove_prefix(8);
  while (url.starts_with("http://")) url.remove_prefix(7);
  return std::string(url);
}

namespace storage_hub_detail {

using namespace hub_color;

void panel_move(platform::Terminal& t, std::size_t col, std::size_t row) {
  (void)t.write(fmt::format("\x1b[{};{}H", row + 1, col + 1));
}

// The columns of a value in the panel: from x + 17 to the box's inner edge, a blank before it.
constexpr std::size_t kPanelValueColumns = 21;

void panel_line(platform::Terminal& t, std::size_t x, std::size_t row, std::string_view label,
                std::string_view value, std::string_view color) {
  panel_move(t, x + 3, row);
  std::string padded(label);
  while (padded.size() < 12) padded += ' ';
  (void)t.write(fmt::format("{}{}{}", hub_color::kHubDim, padded, hub_color::kHubReset));
  panel_move(t, x + 17, row);
  // A value is shown whole or not at all: one wider than its room (a vault's path, the cloud's
  // host) stands whole in the head beside the panel (the panel is drawn only where every row of
  // the head has room beside it), and the panel says so in its place.
  const std::string shown = storage_console_text(value);
  if (codec::text_columns(shown) <= kPanelValueColumns)
    (void)t.write(fmt::format("{}{}{}", color, shown, hub_color::kHubReset));
  else
    (void)t.write(fmt::format("{}{}{}", hub_color::kHubDim,
                              pick_lang(app::ui_is_english(), "(in full at left)", "(полностью слева)"),
                              hub_color::kHubReset));
}

}  // namespace storage_hub_detail

bool storage_panel_fits() {
  auto size = app::term().size();
  return size && size->cols >= 112 && size->rows >= 18;
}

void storage_status_panel(std::string_view url) {
  using namespace storage_hub_detail;
  platform::Terminal& t = app::term();
  if (!storage_panel_fits()) return;
  auto size = t.size();
  auto cursor = t.cursor_position();
  const platform::CursorPos back = cursor ? *cursor : platform::CursorPos{};
  const StoragePanelFacts facts = storage_panel_facts(storage_hub_services().vault_status_summary());
  const std::size_t x = size->cols - kPanelColumns;
  std::string top = "┌ STORAGE ";
  for (int i = 0; i < 31; ++i) top += "─";
  top += "┐";
  const std::string side = "│" + std::string(40, ' ') + "│";
  std::string bottom = "└";
  for (int i = 0; i < 40; ++i) bottom += "─";
  bottom += "┘";
  panel_move(t, x, 1);
  (void)t.write(fmt::format("{}{}{}", hub_color::kHubDim, top, hub_color::kHubReset));
  for (std::size_t row = 2; row <= 14; ++row) {
    panel_move(t, x, row);
    (void)t.write(fmt::format("{}{}{}", hub_color::kHubDim, side, hub_color::kHubReset));
  }
  panel_move(t, x, 15);
  (void)t.write(fmt::format("{}{}{}", hub_color::kHubDim, bottom, hub_color::kHubReset));
  panel_line(t, x, 3, "local vault", facts.open ? "OPEN" : "CLOSED", facts.open ? hub_color::kHubGreen : hub_color::kHubRed);
  panel_line(t, x, 4, "vault", facts.open ? facts.vault_line : "open/create", facts.open ? hub_color::kHubGrey : hub_color::kHubDim);
  panel_line(t, x, 5, "path", facts.path, hub_color::kHubDim);
  panel_line(t, x, 7, "cloud node", storage_panel_host(url), hub_color::kHubGreen);
  panel_line(t, x, 8, "transfer", facts.open ? "ready" : "needs vault", facts.open ? hub_color::kHubGreen : hub_color::kHubAmber);
  panel_line(t, x, 9, "integrity", "local guarded", hub_color::kHubGrey);
  panel_line(t, x, 10, "cloud data", "encrypted", hub_color::kHubGrey);
  panel_move(t, x + 3, 12);
  (void)t.write(fmt::format("{}local vault = long-term private store{}", hub_color::kHubDim, hub_color::kHubReset));
  panel_move(t, x + 3, 13);
  (void)t.write(fmt::format("{}cloud keeps encrypted bundles only{}", hub_color::kHubDim, hub_color::kHubReset));
  panel_move(t, back.col, back.row);
  (void)t.flush();
}

void install_storage_section(app::ShellPlugins& plugins) {
  plugins.storage = [](app::SectionContext& context) -> Status {
    if (!context.main_profile) return fail("no profile is open");
    const profile::MainProfile* record =
        ZUB_TRY(profile::screens::shell_profile_record(*context.main_profile));
    return storage_hub_menu(context.chat_link, *record);
  };
}

}  // namespace zub::storage
