#include "local_vault/screens/vault_menu.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "app/console.hpp"
#include "app/menu.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "app/screen_layout.hpp"
#include "app/shell.hpp"
#include "evm_wallet/screens/seed_entry.hpp"
#include "codec/text.hpp"
#include "core/columns.hpp"
#include "json/record.hpp"
#include "local_vault/anchor_exchange.hpp"
#include "local_vault/anchor_files.hpp"
#include "local_vault/digests.hpp"
#include "local_vault/journal.hpp"
#include "local_vault/receipt.hpp"
#include "local_vault/registry.hpp"
#include "local_vault/screens/vault_network.hpp"
#include "local_vault/screens/vault_open.hpp"
#include "local_vault/screens/vault_paths.hpp"
#include "local_vault/screens/vault_state.hpp"
#include "local_vault/seal.hpp"
#include "local_vault/screens/vault_screens.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "secure_fs/arriving_file.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_fs/output_filename.hpp"
#include "secure_fs/shown_path.hpp"
#include "secure_fs/unfinished.hpp"

namespace zub::local_vault {

namespace vault_menu_detail {

namespace color = app::color;


std::string_view pick(bool english, std::string_view en, std::string_view ru) {
  return english ? en : ru;
}

void title(std::string_view text) {
  app::outf("{}{}{}\n", color::kGrey, text, color::kReset);
  app::outf("{}{}{}\n", color::kGrey, app::rule_of("-", 40), color::kReset);
}

// The vault menu's title, which its questions stand under too.
std::string_view menu_title(bool en) { return pick(en, "ZUB — LOCAL VAULT", "ZUB — ЛОКАЛЬНЫЙ VAULT"); }

void rule() { app::outf("{}{}{}\n", color::kGrey, app::rule_of("-", 40), color::kReset); }

// A label and its value: the label in `tint` with a colon, the value after a space.
// A value (a path, a name) after its label, broken only at the window's edge and shown whole.
void labelled(std::string_view tint, std::string_view label, std::string_view value) {
  app::outf("{}{}:{} {}\n", tint, label, color::kReset, app::value_rows(value));
}

fs::path connected_vault_file() { return vault_state_dir() / "connected_vault.json"; }

// Decimal unsigned 64-bit integer with an optional leading "+".
std::optional<std::uint64_t> parse_u64(std::string_view text) {
  std::string_view digits = codec::trim(text);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

struct ProtectionView {
  std::string_view name;
  std::string_view tint;
  std::string_view note;
};

ProtectionView protection_of(bool en, const VaultAnchorState& anchor) {
  using Kind = VaultAnchorState::Kind;
  switch (anchor.kind) {
    case Kind::signed_online:
      return {"SIGNED ONLINE", color::kGreen,
              pick(en, "node rollback protection is active", "rollback-защита через ноду активна")};
    case Kind::offline_pending:
      return {"OFFLINE PENDING", color::kGold,
              pick(en, "version is waiting for node sync", "версия ждёт синхронизации с нодой")};
    case Kind::offline_cached:
      return {"OFFLINE CACHED", color::kGold,
              pick(en, "opened using local signed cache", "открыто по локальному signed cache")};
    case Kind::unsigned_local:
      break;
  }
  return {"UNSIGNED LOCAL", color::kRed,
          pick(en, "node anchor is missing; opened by manual trust",
               "node anchor отсутствует; открыто по ручному доверию")};
}

// The vault block at the top of the vault screens.
void info_rows(bool en, const VaultSession& session) {
  app::outf("{}Vault: {}{} ({}){}\n", color::kGrey, color::kGreen, session.metadata.vault_name,
            app::value_rows(session.metadata.vault_id), color::kReset);
  app::outf("{}{}: {}{}\n", color::kGrey, pick(en, "File", "Файл"), app::value_rows(session.path.string()),
            color::kReset);
  app::outf("{}{}: {}{}{}\n", color::kGrey, pick(en, "Status", "Статус"), color::kGreen,
            pick(en, "connected", "подключено"), color::kReset);
  const ProtectionView p = protection_of(en, session.anchor_status);
  app::outf("{}{}: {}{}{}\n", color::kGrey, pick(en, "Protection", "Защита"), p.tint, p.name,
            color::kReset);
  if (session.anchor_status.kind != VaultAnchorState::Kind::unsigned_local) {
    app::outf("{}epoch: {}  sha256: {}...{}\n", color::kGrey, session.anchor_status.epoch,
              std::string_view(session.anchor_status.vault_sha256).substr(0, 12), color::kReset);
  }
  app::outf("{}{} {}\n", p.tint, p.note, color::kReset);
}

std::vector<app::MenuItem> rows(bool en, bool open) {
  if (!open) {
    return {{"1", std::string(pick(en, "Create new Vault", "Создать новый Vault")),
             std::string(pick(en, "create .bin storage", "создать .bin хранилище"))},
            {"2", std::string(pick(en, "Open local Vault", "Открыть локальный Vault")),
             std::string(pick(en, "select existing .bin", "выбрать существующий .bin"))}};
  }
  return {
      {"1", std::string(pick(en, "Information", "Информация")),
       std::string(pick(en, "id, path, protection", "id, путь, защита"))},
      {"2", std::string(pick(en, "File list", "Список файлов")),
       std::string(pick(en, "files inside vault", "файлы внутри vault"))},
      {"3", std::string(pick(en, "Add file", "Добавить файл")),
       std::string(pick(en, "save file to vault", "сохранить файл в vault"))},
      {"4", std::string(pick(en, "Extract file", "Извлечь файл")),
       std::string(pick(en, "save file", "сохранить файл"))},
      {"5", std::string(pick(en, "Delete file", "Удалить файл")),
       std::string(pick(en, "delete file from vault", "удалить файл из vault"))},
      {"6", std::string(pick(en, "Verify vault", "Проверить vault")),
       std::string(pick(en, "integrity and signature", "целостность и подпись"))},
      {"7", std::string(pick(en, "Show seed", "Показать seed")),
       std::string(pick(en, "vault seed", "seed vault"))},
      {"8", std::string(pick(en, "Change password", "Сменить пароль")),
       std::string(pick(en, "new vault password", "новый пароль vault"))},
      {"9", std::string(pick(en, "Compact vault", "Сжать vault")),
       std::string(pick(en, "free space", "освободить место"))},
      {"10", std::string(pick(en, "Disconnect vault", "Отключить vault")),
       std::string(pick(en, "close current vault", "закрыть текущий vault"))},
      {"11", std::string(pick(en, "Sign / sync", "Подписать / синхронизировать")), "node anchor"},
  };
}

bool is_leave_word(std::string_view choice) {
  return choice == "q" || choice == "esc" || choice == "back" || choice == "quit";
}

// "VAULT INFO": one line per item, English labels padded to 14 columns (Russian ones by the
// same count of blanks as their English twin).
void vault_info_screen(const VaultSession& session) {
  const bool en = app::ui_is_english();
  app::clear_screen();
  title("ZUB — VAULT INFO");
  const auto item = [&](std::string_view label_en, std::string_view label_ru,
                        std::string_view value) {
    const std::size_t pad = label_en.size() < 14 ? 14 - label_en.size() : 0;
    app::outf("{}{}: {}\n", pick(en, label_en, label_ru), std::string(pad, ' '), value);
  };
  const VaultHeader& h = session.header;
  const ProtectionView p = protection_of(en, session.anchor_status);
  item("vault name", "имя vault", session.metadata.vault_name);
  item("vault id", "vault id", app::value_rows(session.metadata.vault_id));
  item("vault version", "vault version", fmt::format("{}", h.format_version));
  item("status", "status", p.name);
  item("status note", "status note", p.note);
  if (h.format_version >= 6) {
    item("vault seal", "vault seal", "OK");
    item("node receipt", "node receipt",
         h.node_receipt ? receipt_status_name(vault_verify_node_receipt_sig(h, *h.node_receipt))
                        : std::string_view("UNATTESTED"));
  }
  const std::size_t words = h.challenge_table.size() == kChallengeEntries3 ? 3 : 4;
  item("access", "доступ",
       h.format_version <= 4
           ? std::string(pick(en, "legacy; next open requires upgrade",
                              "legacy; при следующем открытии нужен upgrade"))
           : fmt::format(fmt::runtime(pick(en, "password + {} random seed words",
                                           "пароль + {} случайных seed слова")),
                         words));
  item("path", "путь", app::value_rows(session.path.string()));
  item("capacity bytes", "ёмкость bytes", fmt::format("{}", session.metadata.capacity_bytes));
  item("next offset", "следующий offset", fmt::format("{}", session.metadata.next_offset));
  std::size_t live = 0;
  for (const auto& entry : session.metadata.files) live += entry.deleted ? 0 : 1;
  item("live files", "живые файлы", fmt::format("{}", live));
  vault_pause();
}

// A file's size in the picker, in the words of the extract screen's size row.
std::string size_words(bool en, std::uint64_t bytes) {
  return fmt::format(fmt::runtime(pick(en, "{} bytes", "{} байт")), bytes);
}

// Writes the picker's rows of the live files `live` (indexes into `files`) in a window `columns` wide,
// `selected` highlighted. A list to pick from must tell its files apart, so each name is whole (a
// value, broken only where a row of the window ends), and each file's rows are kept together: a
// view shows a file whole or not at all. Where every name and its size fit one row, the sizes
// stand in one column after the names; else each size is on the next row. A file's rows after
// its first begin under its name, the highlighted one's digest too.
void picker_rows(std::span<const VaultFileEntry> files, std::span<const std::size_t> live,
                 std::size_t selected, std::size_t columns, bool en) {
  const std::size_t digits = std::max<std::size_t>(2, fmt::formatted_size("{}", live.size()));
  const std::size_t lead = 2 + digits + 2;  // "> 12. "
  std::size_t name_width = 0, size_width = 0;
  for (const std::size_t i : live) {
    name_width = std::max(name_width, text_columns(files[i].name));
    size_width = std::max(size_width, text_columns(size_words(en, files[i].original_size)));
  }
  // The window's last column stays free, as on every row the console draws.
  const bool one_row = lead + name_width + 1 + size_width < columns;
  const std::string indent(lead, ' ');
  for (std::size_t n = 0; n < live.size(); ++n) {
    const VaultFileEntry& entry = files[live[n]];
    const bool on = n == selected;
    std::string item = fmt::format("{}{} {:>{}}. {}{}", on ? color::kGreen : color::kGrey, on ? ">" : " ", n + 1,
                                   digits, app::value_rows(entry.name), color::kReset);
    item += one_row ? std::string(name_width - text_columns(entry.name) + 1, ' ') : "\n" + indent;
    item += fmt::format("{}{}{}\n", color::kGrey, size_words(en, entry.original_size), color::kReset);
    {
      // A file is its name and its size, which tell it from the others: kept together. The
      // highlighted file's digest is a detail under them, counted where a low window has no room
      // for it, so that the file itself is in view of a window of six rows.
      const app::KeptTogether file_rows;
      app::out(item);
    }
    if (on)
      app::out(fmt::format("{}{}sha256={}{}\n", indent, color::kDim, std::string_view(entry.sha256).substr(0, 12),
                           color::kReset));
  }
}

}  // namespace vault_menu_detail

Result<std::optional<std::size_t>> vault_file_browser(std::span<const VaultFileEntry> files,
                                                      std::string_view heading) {
  using namespace vault_menu_detail;
  std::vector<std::size_t> live;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (!files[i].deleted) live.push_back(i);
  if (live.empty()) {
    app::clear_screen();
    title(heading);
    app::outf("{}{}{}\n", color::kGold,
              pick(app::ui_is_english(), "no files in vault", "файлов в vault нет"), color::kReset);
    vault_pause();
    return std::optional<std::size_t>();
  }
  auto& term = app::term();
  ZUB_TRY(term.enter_raw());
  std::size_t selected = 0;
  std::string typed;
  std::optional<std::string> message;
  // A list taller than the window is shown from its title as a window of its rows with their
  // counts, the input line under it; PgUp and PgDn move the window.
  app::HeadPlace place{.from_top = true, .follow_last_run = true};
  int scroll = 0;
  for (;;) {
    const bool en = app::ui_is_english();
    app::clear_screen();
    title(heading);
    picker_rows(files, live, selected, app::window_columns(), en);
    // The highlighted file is followed: in view whenever the list is drawn but for a page asked for.
    place.followed_run = selected;
    rule();
    app::outf("{}{}{}\n", color::kDim,
              pick(en, "↑/↓ select file · Enter confirm · number+Enter select by number · Esc back",
                   "↑/↓ выбрать файл · Enter подтвердить · цифра+Enter выбрать по номеру · Esc назад"),
              color::kReset);
    // A refused entry is said above the input line, which keeps what was typed.
    if (message) app::outf("{}{}{}\n", color::kRed, *message, color::kReset);
    app::outf("{}> {}{}", color::kGreen, color::kReset, typed);
    app::flush_quietly();
    // No row is kept under the input line: the list is drawn anew at every key and the screen
    // after it is cleared, so that row goes to the list.
    (void)app::draw_fitted_screen(app::screen_mark(), 0, place, std::exchange(scroll, 0));
    auto event = term.read_event();
    if (!event) {
      (void)term.leave_raw();
      return std::unexpected(std::move(event).error());
    }
    if (!event->is_press()) continue;
    switch (event->key) {
      case platform::Key::kPageUp:
      case platform::Key::kPageDown:
        scroll = place.windowed ? (event->key == platform::Key::kPageDown ? 1 : -1) : 0;
        break;
      case platform::Key::kUp:
        selected = selected == 0 ? live.size() - 1 : selected - 1;
        typed.clear();
        message.reset();
        break;
      case platform::Key::kDown:
        selected = (selected + 1) % live.size();
        typed.clear();
        message.reset();
        break;
      case platform::Key::kBackspace:
        if (!typed.empty()) {
          std::size_t cut = typed.size() - 1;
          while (cut > 0 && (static_cast<unsigned char>(typed[cut]) & 0xC0) == 0x80) --cut;
          typed.erase(cut);
        }
        message.reset();
        break;
      case platform::Key::kChar:
        if (event->types_char()) {
          std::size_t count = 0;
          for (unsigned char c : typed) count += (c & 0xC0) != 0x80;
          if (count <= 95) codec::append_utf8(typed, event->ch);
          message.reset();
        }
        break;
      case platform::Key::kEsc:
        (void)term.leave_raw();
        app::out("\n");
        return std::unexpected(app::cancelled_error());
      case platform::Key::kEnter: {
        // Enter takes a file the user sees: the highlighted one while it is in view, or one named
        // by its number or name while the whole list is. Otherwise the file is highlighted and
        // brought into view, and the next Enter takes it.
        std::size_t chosen = selected;
        if (!codec::trim(typed).empty()) {
          auto found = vault_select_file(files, typed);
          if (!found) {
            message = found.error().message();
            break;
          }
          chosen = static_cast<std::size_t>(std::find(live.begin(), live.end(), *found) - live.begin());
          if (chosen >= live.size()) break;  // always one of the files listed
        }
        if (!place.enter_takes(chosen == selected)) {
          selected = chosen;
          typed.clear();
          break;
        }
        (void)term.leave_raw();
        app::out("\n");
        return std::optional<std::size_t>(live[chosen]);
      }
      default:
        break;
    }
  }
}

namespace vault_menu_detail {

// After a vault was created or connected: the node receipt, a reload of the session from the
// (possibly rewritten) file, then the anchor sync when asked for or when the receipt changed the
// file since `file_sha256` was taken (so the next connect finds the node's anchor current).
bool after_open(VaultSession& session, bool sync, bool strict = true,
                std::string_view file_sha256 = {}) {
  vault_receipt_status_line(vault_request_node_receipt(
      session.path, [&session](const VaultHeader& next, std::string_view sha) {
        return pending_anchor_text(session, next, sha);
      }));
  auto reloaded = vault_unlock(session.path, session.key.view(), strict);
  if (reloaded) {
    vault_session_drop(session);
    session = std::move(*reloaded);
  }
  if (!sync && !file_sha256.empty()) {
    auto now = vault_file_sha256_hex(session.path);
    sync = now && *now != file_sha256;
  }
  if (sync) session.anchor_status = vault_sync_pending_anchor(session);
  return sync;
}

}  // namespace vault_menu_detail

Status connected_vault_save(const fs::path& path, std::string_view vault_id,
                            std::string_view vault_name) {
  const fs::path dir = vault_state_dir();
  ZUB_TRY(secure_fs::make_own_folder(dir));
  ConnectedVaultState state;
  state.path = path.string();
  state.vault_id = std::string(vault_id);
  state.vault_name = std::string(vault_name);
  const std::string text = json::write_pretty(state);
  ZUB_TRY(secure_fs::write_atomic_owner_only(vault_menu_detail::connected_vault_file(),
                                             as_bytes(text)));
  run_vault_remember(path);
  return {};
}

Status connected_vault_clear() {
  const fs::path file = vault_menu_detail::connected_vault_file();
  if (!platform::lstat_path(file)) return {};
  return platform::remove_file(file);
}

fs::path vault_default_file_name(const fs::path& folder, std::string_view name) {
  std::string safe;
  for (std::size_t pos = 0; pos < name.size();) {
    const codec::Utf8Char ch = codec::decode_utf8(name, pos);
    const std::string_view bytes = name.substr(pos, ch.length);
    pos += ch.length;
    const char32_t c = ch.code_point;
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    if (control || codec::is_blank(bytes) ||
        (c < 0x80 && std::string_view("\"*/:<>?\\|").find(static_cast<char>(c)) !=
                         std::string_view::npos)) {
      safe += '_';
    } else {
      safe += bytes;
    }
  }
  std::string_view trimmed = safe;
  while (!trimmed.empty() && trimmed.front() == '_') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == '_') trimmed.remove_suffix(1);
  return folder / fmt::format("{}_vault.bin", trimmed.empty() ? "vault" : trimmed);
}

void vault_pause() {
  app::outf("\n{}[Enter]{}\n", app::color::kGrey, app::color::kReset);
  app::flush_quietly();
  (void)app::wait_enter_or_esc();
}

void vault_print_error(const Error& error) {
  if (error.message() == app::kCancelled) return;
  app::clear_screen();
  // A message, not a value: broken at its blanks.
  app::outf("{}{}:{} {}\n", app::color::kRed,
            vault_menu_detail::pick(app::ui_is_english(), "vault error", "ошибка vault"),
            app::color::kReset, app::error_text(error));
  vault_pause();
}

void vault_print_file_list(std::span<const VaultFileEntry> files) {
  std::size_t n = 0;
  for (const auto& entry : files) {
    if (entry.deleted) continue;
    ++n;
    // A file's rows (its name and its sha256 whole values, broken only where a row of the window
    // ends) are shown together or not at all.
    const app::KeptTogether file_rows;
    app::outf("{}{:>2}.{} {} | {} bytes | sha256={}\n", app::color::kGreen, n, app::color::kReset,
              app::value_rows(entry.name), entry.original_size, app::value_rows(entry.sha256));
  }
  if (n == 0) {
    app::outf("{}{}{}\n", app::color::kGold,
              vault_menu_detail::pick(app::ui_is_english(), "no files in vault",
                                      "файлов в vault нет"),
              app::color::kReset);
  }
  app::flush_quietly();
}

void vault_files_screen(const VaultSession& session) {
  app::clear_screen();
  vault_menu_detail::title("ZUB — VAULT FILES");
  vault_print_file_list(session.metadata.files);
  vault_pause();
}

Status vault_store_named(VaultSession& session, std::string_view name,
                         const std::function<Status(VaultSession&, std::string_view)>& store) {
  using namespace vault_menu_detail;
  const bool en = app::ui_is_english();
  const std::string checked = ZUB_TRY(secure_fs::check_output_filename(name));
  // What the change writes beside the vault is judged before its question.
  ZUB_TRY(secure_fs::refuse_foreign_folders({}, vault_written_files(session.path)));
  std::optional<std::size_t> replaced;
  for (std::size_t i = 0; i < session.metadata.files.size(); ++i)
    if (!session.metadata.files[i].deleted && session.metadata.files[i].name == checked) replaced = i;
  if (replaced) {
    // The vault's own name, whole as a value, under the menu's title (as for a delete).
    const std::string question =
        fmt::format(fmt::runtime(pick(en, "{} is already in the vault. Replace it?",
                                      "{} уже есть в vault. Заменить?")),
                    app::value_rows(checked));
    const bool replace = ZUB_TRY(app::confirm_one_or_two(
        {menu_title(en), question}, pick(en, "Yes, replace the stored file", "Да, заменить файл в vault"),
        pick(en, "No, keep the vault as it is", "Нет, оставить vault как есть")));
    if (!replace) return std::unexpected(app::cancelled_error());
  }
  ZUB_TRY(store(session, checked));
  // The new file is whole in the vault before the old one goes.
  if (replaced) ZUB_TRY(vault_delete_entry(session, *replaced));
  vault_audit_append(session.metadata.vault_id, "FILE_ADDED");
  return {};
}

Status vault_add_file(VaultSession& session) {
  using namespace vault_menu_detail;
  const bool en = app::ui_is_english();
  app::clear_screen();
  title(pick(en, "ZUB — ADD FILE TO VAULT", "ZUB — ДОБАВИТЬ ФАЙЛ В VAULT"));
  info_rows(en, session);
  rule();
  // A path that names no file to store is said under the prompt, which asks again: the screen
  // stays, and Esc goes back.
  fs::path input;
  std::string name;
  for (;;) {
    const std::string answer =
        ZUB_TRY(vault_prompt_line(pick(en, "Input file path: ", "Путь входного файла: ")));
    input = input_path_unquote(answer);
    name = input.filename().string();
    std::string refused;
    if (name.empty()) {
      refused = std::string(pick(en, "failed to determine file name", "не удалось определить имя файла"));
    } else if (auto info = platform::stat_path(input); !info) {
      refused = fmt::format("{}: {}", input.string(), info.error().render());
    } else if (info->type != platform::FileType::regular) {
      refused = fmt::format("{}: {}", input.string(), pick(en, "not a file", "это не файл"));
    }
    if (refused.empty()) break;
    app::outf("{}{}{}\n", color::kRed, codec::shown_line(refused), color::kReset);
    app::outf("{}{}{}\n", color::kDim,
              pick(en, "Type the file path again (Esc: back).", "Введите путь к файлу ещё раз (Esc — назад)."),
              color::kReset);
  }
  ZUB_TRY(vault_store_named(session, name, [&](VaultSession& s, std::string_view stored) {
    return vault_add_file(s, stored, input);
  }));
  labelled(color::kGreen, pick(app::ui_is_english(), "stored", "сохранено"), name);
  app::flush_quietly();
  return {};
}

namespace vault_menu_detail {

// Where the extracted file goes for an answer at the output prompt; `checked` is the stored name
// after the name check.
Result<fs::path> extract_output_path(std::string_view answer, const std::string& checked) {
  const bool en = app::ui_is_english();
  const std::string cleaned = ZUB_TRY(input_path_strict(answer));
  if (cleaned.empty()) return fs::path(checked);
  auto info = platform::stat_path(cleaned);
  if (cleaned.back() == '/' || cleaned.back() == '\\' ||
      (info && info->type == platform::FileType::directory))
    return fs::path(cleaned) / checked;
  const std::string last = fs::path(cleaned).filename().string();
  if (last.empty())
    return fail("{}", pick(en, "output path must be a file path or directory",
                           "путь вывода должен быть путём файла или папкой"));
  auto name = secure_fs::check_output_filename(last);
  if (!name) return fail("{}: {}", name.error().message(), last);
  if (*name != last)
    return fail("{}: {}", pick(en, "the file name would change", "имя файла изменилось бы"), last);
  return fs::path(cleaned);
}

}  // namespace vault_menu_detail

Status vault_extract_file(const VaultSession& session) {
  using namespace vault_menu_detail;
  const bool en = app::ui_is_english();
  const std::string_view screen_title =
      pick(en, "ZUB — EXTRACT FILE FROM VAULT", "ZUB — ИЗВЛЕЧЬ ФАЙЛ ИЗ VAULT");
  const auto chosen = ZUB_TRY(vault_file_browser(session.metadata.files, screen_title));
  if (!chosen) return {};
  const VaultFileEntry& entry = session.metadata.files[*chosen];
  app::clear_screen();
  title(screen_title);
  labelled(color::kGreen, pick(en, "file", "файл"), entry.name);
  app::outf("{}{}{}\n", color::kGrey,
            fmt::format(fmt::runtime(pick(en, "size : {} bytes", "размер : {} байт")), entry.original_size),
            color::kReset);
  app::outf("{}{}{}{}\n", color::kGrey, pick(en, "sha  : ", "хэш    : "), app::value_rows(entry.sha256), color::kReset);
  rule();
  app::outf("{}{}{}\n", color::kDim,
            pick(en, "Press Enter without path to save into the current folder.",
                 "Enter без пути сохранит файл в текущую папку."),
            color::kReset);
  if (entry.deleted) return fail("file index out of range");
  const std::string checked = ZUB_TRY(secure_fs::check_output_filename(entry.name));
  // A path the checks would change (a ".." step, a name the name check cleans or refuses) is
  // refused and asked again: the file never lands anywhere but where the user said.
  fs::path output;
  for (;;) {
    const std::string answer = ZUB_TRY(vault_prompt_line(
        pick(en, "Output path (folder or full file path): ", "Путь вывода (папка или полный путь файла): ")));
    auto target = extract_output_path(answer, checked);
    if (target) {
      output = std::move(*target);
      break;
    }
    app::outf("{}{}{}\n", color::kRed, target.error().message(), color::kReset);
    app::outf("{}{}{}\n", color::kDim,
              pick(en, "Type the folder or the full file path again.",
                   "Введите папку или полный путь файла ещё раз."),
              color::kReset);
  }
  if (platform::lstat_path(output)) {
    return std::unexpected(secure_fs::output_file_exists(output));
  }
  ZUB_TRY(vault_extract_to(session, entry, output));
  labelled(color::kGreen, pick(app::ui_is_english(), "extracted to", "извлечено в"),
           output.string());
  vault_pause();
  return {};
}

Status vault_delete_file(VaultSession& session) {
  using namespace vault_menu_detail;
  const bool en = app::ui_is_english();
  vault_print_file_list(session.metadata.files);
  bool any = false;
  for (const auto& entry : session.metadata.files) any = any || !entry.deleted;
  if (!any) return {};
  const std::string answer = ZUB_TRY(
      vault_prompt_line(pick(en, "File (number / name / sha256): ", "Файл (номер / имя / sha256): ")));
  const std::size_t index = ZUB_TRY(vault_select_file(session.metadata.files, answer));
  const std::string name = session.metadata.files[index].name;
  // The name is the vault's own, whole as a value: names that differ only in their end are told
  // apart. Under the menu's title, so that however many rows it takes it is kept in view with the
  // answers.
  const std::string question =
      fmt::format(fmt::runtime(pick(en, "Delete {}?", "Удалить {}?")), app::value_rows(name));
  ZUB_TRY(secure_fs::refuse_foreign_folders({}, vault_written_files(session.path)));
  const bool confirmed = ZUB_TRY(app::confirm_one_or_two(
      {menu_title(en), question}, pick(en, "Yes, delete", "Да, удалить"), pick(en, "No, keep it", "Нет, оставить")));
  if (!confirmed) return std::unexpected(app::cancelled_error());
  ZUB_TRY(vault_delete_entry(session, index));
  labelled(color::kGold, pick(app::ui_is_english(), "deleted from index", "удалено из индекса"),
           name);
  app::flush_quietly();
  return {};
}

Result<VaultSession> vault_open_with_seed(const fs::path& path, std::string_view seed_text) {
  VaultHeader header;
  {
    auto file = platform::open_read_nofollow(path);
    if (!file) return fail_with(std::move(file).error(), "failed to open {}", secure_fs::quoted_path(path));
    header = ZUB_TRY(vault_read_header(*file));
  }
  const SecretBytes key = ZUB_TRY(vault_unwrap_recovery(header, seed_text));
  if (key.size() != 32) return fail("recovery key length mismatch");
  return vault_unlock(path, Key32(key.data(), 32), true);
}

namespace vault_menu_detail {

// Why a new vault cannot be created at `path`, or none when nothing is there yet.
std::optional<std::string> vault_target_taken(const fs::path& path) {
  const bool en = app::ui_is_english();
  auto info = platform::lstat_path(path);
  if (!info) return std::nullopt;
  bool opens = false;
  if (info->type == platform::FileType::regular) {
    if (auto file = platform::open_read_nofollow(path)) opens = vault_read_header(*file).has_value();
  }
  if (opens)
    return fmt::format("{} {}", app::value_rows(path.string()),
                       pick(en, "already exists and opens as a vault: connect it with \"Open local Vault\" "
                                "or choose another name",
                            "уже существует и открывается как vault: подключите его через \"Открыть "
                            "локальный Vault\" или выберите другое имя"));
  return fmt::format("{} {}", app::value_rows(path.string()),
                     pick(en, "already exists and does not open as a vault (an interrupted creation may "
                              "have left it): remove it or choose another name",
                          "уже существует и не открывается как vault (его могло оставить прерванное "
                          "создание): удалите его или выберите другое имя"));
}

}  // namespace vault_menu_detail

Result<VaultSession> vault_create_screen() {
  using namespace vault_menu_detail;
  const bool en = app::ui_is_english();
  app::clear_screen();
  title(pick(en, "ZUB — CREATE LOCAL VAULT", "ZUB — СОЗДАТЬ LOCAL VAULT"));
  const fs::path state_dir = vault_state_dir();
  app::outf("{}{}{}\n", color::kGrey,
            pick(en, "Enter folder for the local vault file",
                 "Укажите папку для создания локального файла-хранилища"),
            color::kReset);
  labelled(color::kGrey, pick(en, "Example", "Пример"), state_dir.string());
  app::outf("{}ESC < {}{}{}\n", color::kGreen, color::kGold, pick(en, "Back", "Назад"),
            color::kReset);
  rule();
  // What the vault writes into is judged before anything is asked or its seed shown: the folder
  // of the vault's state and the records of its file on its way here, the folder given for its
  // file as soon as it is given, and the file and those beside it as soon as its name is (a
  // refused one is said at once, and another asked for).
  ZUB_TRY(secure_fs::refuse_foreign_folders({state_dir, secure_fs::unfinished_records_dir()}));
  fs::path folder;
  for (;;) {
    folder = ZUB_TRY(vault_prompt_output_path(pick(en, "Vault folder", "Папка vault"), state_dir));
    auto refused = secure_fs::refuse_foreign_folder(folder);
    if (refused) break;
    app::outf("{}{}{}\n", color::kRed, app::error_text(refused.error()), color::kReset);
  }
  // The target is checked before anything else is asked: a name already taken (by a vault, or
  // by what an interrupted creation left) is said at once, and another name asked for.
  std::string name;
  fs::path path;
  for (;;) {
    app::outf("{}{}{}\n", color::kGrey, pick(en, "Vault name or /random", "Имя vault или /random"),
              color::kReset);
    name = ZUB_TRY(vault_prompt_name());
    path = vault_default_file_name(folder, name);
    const std::optional<std::string> taken = vault_target_taken(path);
    if (taken) {
      app::outf("{}{}{}\n", color::kRed, *taken, color::kReset);
      continue;
    }
    auto refused = secure_fs::refuse_foreign_folders({}, vault_written_files(path));
    if (refused) break;
    app::outf("{}{}{}\n", color::kRed, app::error_text(refused.error()), color::kReset);
  }
  labelled(color::kGrey, pick(en, "Vault file", "Файл vault"), path.string());
  vault_disk_probe(path);
  const std::string size_answer =
      ZUB_TRY(vault_prompt_line(pick(en, "Vault size in GB: ", "Размер vault в GB: ")));
  const auto size_gb = parse_u64(size_answer);
  if (!size_gb) return fail("{}", pick(en, "invalid GB size", "неверный размер GB"));
  app::outf("{}{}{}\n", color::kGrey,
            pick(en, "Label (brief contents, Enter to skip):",
                 "Метка (кратко что внутри, Enter — пропустить):"),
            color::kReset);
  app::outf("{}  ⚠ {}{}\n", color::kGold,
            pick(en, "Stored unencrypted. Do not write passwords or file contents.",
                 "Хранится без шифрования. Не пиши: пароли, содержимое файлов."),
            color::kReset);
  const std::string label_answer = ZUB_TRY(vault_prompt_line(pick(en, "Label: ", "Метка: ")));
  const std::string label(codec::trim(label_answer));

  // The node check: when the node cannot be reached the vault is created only on request.
  while (!vault_node_health()) {
    const bool en_now = app::ui_is_english();
    app::clear_screen();
    title(pick(en_now, "ZUB — OFFLINE VAULT CREATE", "ZUB — СОЗДАТЬ VAULT OFFLINE"));
    app::outf("{}{}{}\n", color::kGold,
              pick(en_now, "Internet / ZUB node is unavailable.", "Интернет / ZUB node недоступны."),
              color::kReset);
    app::outf("{}{}{}\n", color::kGrey,
              pick(en_now, "Vault will be created locally: self-signature, SHA256 and pending anchor.",
                   "Vault будет создан локально: self-signature, SHA256 и pending anchor."),
              color::kReset);
    app::outf("{}{}{}\n", color::kRed,
              pick(en_now,
                   "No node anchor until sync. Full rollback protection starts after node signing.",
                   "Не будет node anchor до синхронизации. Полная rollback-защита включится после "
                   "подписи нодой."),
              color::kReset);
    app::outf("{}file: {}{}\n", color::kGrey, app::value_rows(path.string()), color::kReset);
    rule();
    const std::vector<app::MenuItem> offline = {
        {"1", std::string(pick(en_now, "Create offline", "Создать offline")), "OFFLINE PENDING"},
        {"2", std::string(pick(en_now, "Retry node", "Повторить подключение")),
         std::string(pick(en_now, "check node", "проверить ноду"))},
        {"0", std::string(pick(en_now, "Cancel", "Отмена")),
         std::string(pick(en_now, "do not create", "не создавать"))},
    };
    app::menu_render(offline, app::back_mode(en_now), true, 0);
    const std::string choice = ZUB_TRY(app::menu_select(offline, "0"));
    const std::string_view picked = codec::trim(choice);
    if (picked == "1") break;
    if (picked != "2") return std::unexpected(app::cancelled_error());
  }

  const SecretBytes seed = ZUB_TRY(vault_generate_seed());
  app::outf("{}{}{}\n\n", color::kGold,
            pick(en, "VAULT SEED — write it down offline:", "VAULT SEED — запиши offline:"),
            color::kReset);
  app::seed_words_print(seed.text());
  app::out("\n");
  app::flush_quietly();
  // Shown once: the password is asked only with the words in view.
  ZUB_TRY(app::wait_kept_run_in_view());
  const SecretBytes password =
      ZUB_TRY(vault_prompt_password_twice(pick(en, "Vault password: ", "Пароль vault: "), app::ConfirmsHead::yes));
  app::outf("{}{}{}\n", color::kDim,
            pick(en, "creating vault: keys, header, checksum...",
                 "создаю vault: ключи, header, контрольная сумма..."),
            color::kReset);
  app::flush_quietly();
  {
    // While the vault is made the screen stands as its layout shows it (its title in view, what
    // it leaves out counted), not as the row just written scrolled the window.
    app::HeadPlace place;
    (void)app::draw_fitted_screen(app::screen_mark(), 0, place);
  }
  ZUB_TRY(vault_create(path, name, *size_gb, password.text(), seed.text()));
  VaultSession session = ZUB_TRY(vault_open_with_seed(path, seed.text()));
  if (auto saved =
          connected_vault_save(path, session.metadata.vault_id, session.metadata.vault_name);
      !saved) {
    vault_session_drop(session);
    return std::unexpected(std::move(saved).error());
  }
  vault_registry_add(session.metadata.vault_id, session.metadata.vault_name,
                     label.empty() ? std::nullopt : std::optional<std::string_view>(label),
                     "standard", *size_gb, path);
  vault_audit_append(session.metadata.vault_id, "VAULT_CREATED");
  labelled(color::kGreen, pick(en, "vault created", "vault создан"),
           fmt::format("{} ({})", session.metadata.vault_name, session.metadata.vault_id));
  if (!label.empty()) labelled(color::kGrey, pick(en, "label", "метка"), label);
  labelled(color::kGrey, pick(en, "path", "путь"), path.string());
  after_open(session, true);
  vault_pause();
  return session;
}

Result<VaultSession> vault_open_screen() {
  using namespace vault_menu_detail;
  using Kind = VaultAnchorState::Kind;
  const bool en = app::ui_is_english();
  app::clear_screen();
  title(pick(en, "ZUB — CONNECT LOCAL VAULT", "ZUB — ПОДКЛЮЧИТЬ ЛОКАЛЬНЫЙ VAULT"));
  app::outf("{}{}{}\n", color::kGrey,
            pick(en, "Enter path to the .bin storage file", "Укажите путь к файлу хранилища .bin"),
            color::kReset);
  app::outf("{}ESC < {}{}{}\n", color::kGreen, color::kGold, pick(en, "Back", "Назад"),
            color::kReset);
  // The connection is kept in the folder of the vault's state: judged before anything is asked.
  ZUB_TRY(secure_fs::refuse_foreign_folder(vault_state_dir()));
  const fs::path path =
      ZUB_TRY(vault_prompt_path(pick(en, "Storage file: ", "Файл хранилища: ")));
  ZUB_TRY(vault_require_bin_path(path));
  // A change this program did not finish (a killed add) is finished or undone first: what is
  // checked against the anchors is the container as it now is, not a torn moment of it.
  ZUB_TRY(vault_recover_journal(path));
  VaultHeader header;
  {
    auto file = platform::open_read_nofollow(path);
    if (!file) return fail_with(std::move(file).error(), "failed to open {}", secure_fs::quoted_path(path));
    header = ZUB_TRY(vault_read_header(*file));
  }
  // Formats before 6 have no place for a self seal: such a vault opens only on manual trust
  // (and one of format 4 or lower is upgraded once it is open).
  if (!header.self_seal && header.format_version >= 6)
    return fail("vault self signature is missing");
  ZUB_TRY(vault_verify_self_seal(header));
  if (header.node_receipt &&
      vault_verify_node_receipt_sig(header, *header.node_receipt) == VaultReceiptStatus::invalid)
    return fail("vault node receipt is invalid or does not match this vault");
  const std::string sha = ZUB_TRY(vault_file_sha256_hex(path));
  const bool sidecar_ok = vault_verify_sidecar(path).value_or(false);

  VaultAnchorState outcome;
  if (!header.self_seal) {
    ZUB_TRY(vault_unsigned_warning(
        path, header,
        fmt::format(fmt::runtime(pick(en, "vault format {} has no self signature; no node anchor",
                                      "формат vault {} без self-signature; node anchor нет")),
                    header.format_version)));
  } else {
    const VaultNetworkCheck check = ZUB_TRY(vault_network_check(path, header, sha, sidecar_ok));
    if (check.trusted) {
      outcome = *check.trusted;
    } else {
      ZUB_TRY(vault_unsigned_warning(path, header, check.warning));
    }
  }
  const bool strict = outcome.kind != Kind::unsigned_local;
  VaultSession session = ZUB_TRY(vault_open_interactive(path, strict));
  if (auto saved =
          connected_vault_save(path, session.metadata.vault_id, session.metadata.vault_name);
      !saved) {
    vault_session_drop(session);
    return std::unexpected(std::move(saved).error());
  }
  vault_registry_add(session.metadata.vault_id, session.metadata.vault_name, std::nullopt,
                     "standard", session.metadata.capacity_bytes >> 30, path);
  vault_audit_append(session.metadata.vault_id, "VAULT_CONNECTED");
  labelled(color::kGreen, pick(en, "connected vault", "vault подключен"),
           fmt::format("{} ({})", session.metadata.vault_name, session.metadata.vault_id));
  labelled(color::kGrey, pick(en, "file", "файл"), path.string());
  const bool synced = vault_menu_detail::after_open(session, false, strict, sha);
  if (!strict && !synced) {
    if (auto written = vault_write_sha256_sidecar(path); !written) {
      vault_session_drop(session);
      return std::unexpected(std::move(written).error());
    }
  }
  if (!synced) session.anchor_status = outcome;
  vault_pause();
  return session;
}

Status vault_show_seed(const VaultSession& session) {
  using namespace vault_menu_detail;
  const bool en = app::ui_is_english();
  app::clear_screen();
  title("ZUB — VAULT SEED");
  if (!app::seed_display_confirm(en)) return {};
  SecretBytes seed = ZUB_TRY(vault_legacy_seed(session));
  app::seed_words_print(seed.text());
  app::out("\n");
  app::flush_quietly();
  rule();
  app::outf("{}{}{}\n", color::kDim,
            pick(en, "Seed will hide in 10 seconds. Enter — clear now.",
                 "Seed скроется через 10 секунд. Enter — очистить сейчас."),
            color::kReset);
  app::flush_quietly();
  evm_wallet::screens::seed_screen_clear("Seed cleared.");
  return {};
}

Result<VaultSession> vault_rekey_password(VaultSession& session) {
  using namespace vault_menu_detail;
  const bool en = app::ui_is_english();
  app::clear_screen();
  title("ZUB — REKEY VAULT");
  app::outf("{}{}{}\n", color::kGrey,
            pick(en, "Set new local password for this vault",
                 "Задайте новый локальный пароль для этого vault"),
            color::kReset);
  app::outf("{}ESC < {}{}{}\n", color::kGreen, color::kGold, pick(en, "Back", "Назад"),
            color::kReset);
  ZUB_TRY(secure_fs::refuse_foreign_folders({}, vault_written_files(session.path)));
  const SecretBytes password = ZUB_TRY(
      vault_prompt_password_twice(pick(en, "New vault password: ", "Новый пароль vault: ")));
  ZUB_TRY(vault_change_password(session, codec::trim(password.text())));
  app::outf("{}{}{}\n", color::kGreen,
            pick(app::ui_is_english(), "vault password rekeyed", "пароль vault обновлён"),
            color::kReset);
  app::flush_quietly();
  return vault_unlock(session.path, session.key.view(), true);
}

Status vault_tamper_test(const VaultSession& session) {
  using namespace vault_menu_detail;
  const bool en = app::ui_is_english();
  const std::string offset_answer =
      ZUB_TRY(vault_prompt_line(pick(en, "Byte offset to overwrite: ", "Byte offset для перезаписи: ")));
  const auto offset = parse_u64(offset_answer);
  if (!offset) return fail("{}", pick(en, "invalid offset", "неверный offset"));
  const std::string value_answer = ZUB_TRY(vault_prompt_line("Byte value (0..255): "));
  const auto value = parse_u64(value_answer);
  if (!value || *value > 255) return fail("{}", pick(en, "invalid byte value", "неверное byte value"));
  auto file = platform::open_read_write_nofollow(session.path);
  if (!file) return std::unexpected(std::move(file).error());
  const std::uint8_t byte = static_cast<std::uint8_t>(*value);
  ZUB_TRY(file->write_all_at(ByteView(&byte, 1), *offset));
  file->close();
  app::outf("{}{} {}{}\n", color::kRed, pick(en, "vault tampered at offset", "vault изменён на offset"),
            *offset, color::kReset);
  vault_pause();
  return {};
}

Status local_vault_menu() {
  using namespace vault_menu_detail;
  (void)connected_vault_clear();
  std::optional<VaultSession> session;
  auto close = [&session] {
    if (session) vault_session_drop(*session);
    session.reset();
  };
  std::optional<std::string> check_message;
  for (;;) {
    const bool en = app::ui_is_english();
    if (auto closed = vault_session_check(session, false)) check_message = std::move(closed);
    const auto items = rows(en, session.has_value());
    app::clear_screen();
    title(menu_title(en));
    if (!session) {
      app::outf("{}Vault: {}{}{}\n", color::kGrey, color::kGold,
                pick(en, "not connected", "не подключен"), color::kReset);
    } else {
      info_rows(en, *session);
    }
    if (check_message) {
      app::outf("{}{}{}\n", color::kRed, *check_message, color::kReset);
      check_message.reset();
    }
    rule();
    app::menu_render(items, app::back_mode(en), true, 0);
    auto selected = app::menu_select(items, "back");
    if (!selected) {
      close();
      return std::unexpected(std::move(selected).error());
    }
    const std::string choice(codec::trim(*selected));
    if (is_leave_word(choice)) {
      (void)connected_vault_clear();
      close();
      return {};
    }
    Status outcome;
    if (!session) {
      Result<VaultSession> opened = fail("no vault");
      if (choice == "1") {
        opened = vault_create_screen();
      } else if (choice == "2") {
        opened = vault_open_screen();
      } else {
        continue;
      }
      if (opened) {
        session.emplace(std::move(*opened));
      } else {
        outcome = std::unexpected(std::move(opened).error());
      }
    } else {
      if (auto closed = vault_session_check(session, true)) {
        app::clear_screen();
        app::outf("{}{}{}\n", color::kRed, *closed, color::kReset);
        app::outf("{}{}{}\n", color::kGold,
                  pick(app::ui_is_english(),
                       "Current vault was closed. Reopen it after checking the file.",
                       "Текущий vault закрыт. Откройте его заново после проверки файла."),
                  color::kReset);
        vault_pause();
        continue;
      }
      bool sync = false;
      if (choice == "1") {
        vault_info_screen(*session);
      } else if (choice == "2") {
        vault_files_screen(*session);
      } else if (choice == "3") {
        outcome = vault_add_file(*session);
        sync = outcome.has_value();
      } else if (choice == "4") {
        outcome = vault_extract_file(*session);
      } else if (choice == "5") {
        outcome = vault_delete_file(*session);
        sync = outcome.has_value();
      } else if (choice == "6") {
        outcome = vault_verify_screen(*session);
      } else if (choice == "7") {
        outcome = vault_show_seed(*session);
      } else if (choice == "8") {
        auto rekeyed = vault_rekey_password(*session);
        if (rekeyed) {
          rekeyed->anchor_status = vault_sync_pending_anchor(*rekeyed);
          vault_pause();
          close();
          session.emplace(std::move(*rekeyed));
        } else {
          outcome = std::unexpected(std::move(rekeyed).error());
        }
      } else if (choice == "9") {
        outcome = vault_compact_screen(*session);
        sync = outcome.has_value();
      } else if (choice == "10") {
        auto cleared = connected_vault_clear();
        run_vault_forget();
        if (cleared) {
          app::outf("{}{}{}\n", color::kGreen,
                    pick(app::ui_is_english(), "vault disconnected", "vault отключён"),
                    color::kReset);
          vault_pause();
        } else {
          vault_print_error(cleared.error());
        }
        close();
      } else if (choice == "11") {
        sync = true;
      } else if (choice == "tamper-dev") {
        if (platform::env_text("ZUB_CLI_DEV_TAMPER_TEST").value_or("") == "1") {
          outcome = vault_tamper_test(*session);
          if (outcome) {
            (void)connected_vault_clear();
            run_vault_forget();
            close();
          }
        }
      }
      // A change and the sync it starts are one message: one pause after both.
      if (sync) {
        session->anchor_status = vault_sync_pending_anchor(*session);
        vault_pause();
      }
    }
    if (!outcome) vault_print_error(outcome.error());
  }
}

}  // namespace zub::local_vault
