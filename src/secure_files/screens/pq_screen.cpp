/*
 * Runs the terminal menu for post-quantum bundles, where a file can be encrypted, decrypted or
 * have its key checked. Each action gathers its answers through prompts, hands them to the sealing
 * or opening code, prints the outcome and waits for Enter. A cancel or an error travels back as a
 * Status to the menu loop, which stays silent on a cancel, prints other errors and draws the menu
 * again. The loop ends on a back command or when reading the choice fails.
 */
#include <fmt/format.h>

#include "app/console.hpp"
#include "app/lang.hpp"
#include "app/menu.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "codec/text.hpp"
#include "platform/files.hpp"
#include "profile/main_profile.hpp"
#include "secure_files/file_signature.hpp"
#include "secure_files/one_time.hpp"
#include "secure_files/post_quantum.hpp"
#include "secure_files/screens/prompts.hpp"
#include "secure_files/screens/section.hpp"
#include "secure_files/seal.hpp"
#include "secure_fs/capped_read.hpp"
#include "platform/paths.hpp"

namespace zub::secure_files::screens {

namespace sf_pq_detail {

// Ends the colour set before it; text printed without it would keep the previous colour.
constexpr std::string_view kReset = "\x1b[0m";

void notice(std::string_view colour, std::string_view text) {
  app::out(fmt::format("{}  ! {}{}\n", colour, text, kReset));
}

std::string separator() { return fmt::format("{}{}{}\n", app::color::kWhite, app::rule_of("-", 40), kReset); }

// Returns a view into `text`, so the string behind it must stay alive while the result is used.
// Quotes need not pair up.
std::string_view strip_quotes(std::string_view text) {
  text = codec::trim(text);
  while (!text.empty() && (text.front() == '"' || text.front() == '\'')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '"' || text.back() == '\'')) text.remove_suffix(1);
  return text;
}

// Asks for a bundle and refuses other modes here, before the user is asked for a key that could
// not fit.
Result<SecureFileBundle> read_pq_bundle(bool en) {
  print_section_header(en, "Post-quantum bundle", "Post-quantum bundle");
  std::string path = ZUB_TRY(prompt_path(en ? "Post-quantum .zubf bundle path: " : "Путь к post-quantum bundle .zubf: "));
  SecureFileBundle bundle = ZUB_TRY(read_given_bundle(path));
  ZUB_TRY(secure_file_bundle_validate(bundle));
  if (!std::holds_alternative<PostQuantumMode>(bundle.mode)) return fail("bundle is not post-quantum encrypted");
  return bundle;
}

// Asks every question before the source is read, so a cancel at any prompt leaves nothing written.
// The content is then read once, signed if wanted, sealed in memory, and written as bundle and key
// file together.
Status pq_encrypt(const profile::MainProfile& profile) {
  const bool en = app::ui_is_english();
  print_section_header(en, "Файл", "File");
  std::string source = ZUB_TRY(prompt_path(en ? "File path: " : "Путь к файлу: "));
  print_section_header(en, "Параметры", "Options");
  bool sign = ZUB_TRY(prompt_yes_no(en ? "Sign bundle" : "Подписать bundle", true));
  // The 3 in this question is literal text, while the closing notice prints kOneTimeAttempts; a
  // change of the constant has to be carried over here by hand.
  bool one_time = ZUB_TRY(prompt_yes_no(
      en ? "One-time bundle: delete after 3 wrong keys" : "Одноразовый bundle: удалить после 3 неверных ключей", false));
  print_section_header(en, "Bundle .zubf", "Bundle .zubf");
  std::string bundle_path = ZUB_TRY(prompt_bundle_save_path(source));
  print_section_header(en, "Локальный PQ-ключ", "Local PQ key");
  // Appended to the whole source path, so the key lands beside the source: /docs/report.pdf gives
  // /docs/report.pdf.zubpqkey.
  const std::string default_key = source + ".zubpqkey";
  app::out(en ? "Local PQ key save path (Enter = path below, Esc = back)\n"
              : "Куда сохранить локальный PQ-ключ (Enter = путь ниже, Esc = назад)\n");
  app::out(fmt::format("{}: {}\n", en ? "Default" : "По умолчанию", app::value_rows(default_key)));
  std::string answer = ZUB_TRY(read_trimmed_line("> "));
  // Points into `answer`, which therefore has to stay in scope and unchanged below.
  std::string_view typed = strip_quotes(answer);
  // Pressing Enter leaves `typed` empty and keeps this default.
  std::string key_path = default_key;
  if (!typed.empty()) {
    const std::filesystem::path p{platform::typed_path(typed)};
    // Fails for a path that does not exist yet, which is normal here; the test below looks at the
    // type only when there is one.
    auto info = platform::stat_path(p);
    // Decides whether the answer names a folder or the key file itself. For the source
    // /docs/report.pdf, the answer /keys/new has no extension and becomes
    // /keys/new/report.pdf.zubpqkey even if that folder does not exist, while /keys/my.key is
    // taken as the file unless it is an existing directory.
    const bool folder = typed.back() == '/' || typed.back() == '\\' ||
                        (info && info->type == platform::FileType::directory) || p.extension().empty() ||
                        !codec::is_valid_utf8(p.extension().string());
    key_path = folder ? (p / pq_key_default_file_name(source)).string() : p.string();
    // The default was already shown above the prompt, so only a different path is repeated.
    if (key_path != default_key) app::out(fmt::format("{}: {}\n", en ? "Key will save" : "Ключ будет сохранён", app::value_rows(key_path)));
  }
  app::flush_quietly();
  // Uses the same cap as secure_file_seal_pq, so an oversized file is stopped at the read.
  Bytes read = ZUB_TRY_CTX(secure_fs::read_file_capped(source, kSealInputCap), "failed to read file for encryption: {}",
                           codec::quoted(source));
  SecretBytes content(std::move(read));
  std::optional<FileSignature> signature;
  // The signature is given the bytes already in memory, the same ones that are sealed next, not a
  // second read of the file.
  if (sign) signature = ZUB_TRY(file_signature_create_for(source, content.view(), profile));
  PostQuantumSeal sealed = ZUB_TRY(secure_file_seal_pq(content.view(), source, std::move(signature), one_time));
  // The plaintext is no longer needed once sealed and is wiped before the files are written.
  content.wipe();
  // The summary below is printed only if both files were written.
  ZUB_TRY(secure_file_write_pq(sealed, bundle_path, key_path));

  app::out("\n");
  app::out(fmt::format("{}ZUB — PQ BUNDLE{}\n", app::color::kGreen, kReset));
  app::out(separator());
  print_labelled_row(en ? "Bundle file" : "Bundle файл", bundle_path, app::color::kGreen);
  print_labelled_row(en ? "Local PQ key" : "Локальный PQ-ключ", key_path, app::color::kGreen);
  print_labelled_row("KEM", "ML-KEM-768", app::color::kGold);
  // Asks `sign` because `signature` was moved into the seal and no longer tells.
  print_labelled_row(en ? "Signature" : "Подпись", sign ? (en ? "yes" : "да") : (en ? "no" : "нет"), app::color::kGold);
  print_labelled_row(en ? "One-time mode" : "Одноразовый режим",
                     one_time ? (en ? "enabled" : "включён") : (en ? "disabled" : "выключен"), app::color::kGold);
  app::out(separator());
  notice(app::color::kGold, en ? "The PQ key is stored. Without it the post-quantum bundle cannot be opened."
                               : "PQ-ключ сохранён. Без него post-quantum bundle не открыть.");
  notice(app::color::kRed, en ? "Do not send the PQ key to the ZUB node, bundle, chat, or URL."
                              : "Не отправляйте PQ-ключ в ZUB node, bundle, чат или URL.");
  // The format string is picked by language at run time, so it needs fmt::runtime in place of the
  // compile-time check.
  if (one_time)
    notice(app::color::kGold,
           fmt::format(fmt::runtime(en ? "After {} wrong attempts, the local bundle will be deleted."
                                       : "После {} неверных попыток локальный bundle будет удалён."),
                       kOneTimeAttempts));
  app::out(separator());
  app::flush_quietly();
  secure_files_press_enter();
  return {};
}

// Reads the bundle once and uses that copy for the mode check, the prompts and the opening; a
// one-time deletion compares the file with this same copy.
Status pq_decrypt(const profile::MainProfile& profile) {
  const bool en = app::ui_is_english();
  print_section_header(en, "Post-quantum bundle", "Post-quantum bundle");
  std::string path = ZUB_TRY(prompt_path(en ? "Post-quantum .zubf bundle path: " : "Путь к post-quantum bundle .zubf: "));
  SecureFileBundle bundle = ZUB_TRY(read_given_bundle(path));
  ZUB_TRY(secure_file_bundle_validate(bundle));
  if (!std::holds_alternative<PostQuantumMode>(bundle.mode)) return fail("bundle is not post-quantum encrypted");
  // May hold no path. The opening loop then receives an empty string and asks through the console
  // itself.
  std::optional<std::string> key = ZUB_TRY(prompt_pq_key_path_if_needed(bundle));
  std::string restore = ZUB_TRY(secure_file_restore(secure_file_default_restore_path(path, bundle.file_name),
                                                    bundle.file_name));
  OpenConsole console;
  console.english = en;
  // The flag is ignored because the mode was checked above, so the question is always about a key
  // file. `en` is captured by value to keep one language through all attempts.
  console.ask_key = [en](bool) { return read_path_line(en ? "Local PQ key path: " : "Путь к локальному PQ-ключу: "); };
  console.say = [](std::string_view line) {
    app::out(std::string(line) + "\n");
    // Flushed so that the message is on screen before the next key prompt.
    app::flush_quietly();
  };
  // Takes the path as well as the parsed bundle, since a one-time bundle is deleted by that path.
  OpenResult result = ZUB_TRY(secure_file_one_time_open(path, bundle, &profile, restore, key.value_or(""), console));
  // After the last wrong key nothing was restored, so a separate screen is shown. In the other
  // branch deleted_path is empty for an ordinary bundle, which stays on disk.
  if (result.outcome == OpenOutcome::deleted_after_wrong_keys)
    secure_file_one_time_deleted_screen(en, result.deleted_path);
  else
    ZUB_TRY(secure_file_result_screen(en, bundle, restore, result.deleted_path));
  secure_files_press_enter();
  return {};
}

// Proves the match by a full decryption in memory, hash check included, and writes no file. It
// runs outside the opening loop, so an error simply ends the action and the bundle file stays.
Status pq_verify() {
  const bool en = app::ui_is_english();
  SecureFileBundle bundle = ZUB_TRY(read_pq_bundle(en));
  std::string key_path = ZUB_TRY(prompt_path(en ? "Local PQ key path: " : "Путь к локальному PQ-ключу: "));
  PostQuantumKeyFile key = ZUB_TRY(pq_key_file_read(key_path));
  SecretBytes plaintext = ZUB_TRY(secure_file_decrypt_pq(bundle, key));
  plaintext.wipe();
  app::out(fmt::format("{}{}{}\n", app::color::kGreen,
                       en ? "PQ key matches this bundle." : "PQ-ключ подходит к этому bundle.", kReset));
  app::flush_quietly();
  secure_files_press_enter();
  return {};
}

}  // namespace sf_pq_detail

// Takes the last path component, so /docs/report.pdf gives report.pdf.zubpqkey. The whole path
// serves instead when that component is empty or not valid UTF-8.
std::string pq_key_default_file_name(std::string_view path) {
  std::string name = std::filesystem::path(std::string(path)).filename().string();
  if (name.empty() || !codec::is_valid_utf8(name)) name = std::string(path);
  return name + ".zubpqkey";
}

Status secure_file_pq_menu(const profile::MainProfile& profile) {
  namespace d = sf_pq_detail;
  for (;;) {
    // Read again on each pass, so the menu follows a change of the interface language.
    const bool en = app::ui_is_english();
    // Clears the terminal and moves the cursor to the top left, which is why messages below wait
    // for Enter before the next pass.
    app::out("\x1b[2J\x1b[H");
    app::out(fmt::format("{}{}{}\n", app::color::kGreen, en ? "ZUB — POST-QUANTUM ENCRYPTION" : "ZUB — ПОСТКВАНТОВОЕ ШИФРОВАНИЕ",
                         d::kReset));
    app::out(d::separator());
    const std::vector<app::MenuItem> rows = {
        {"1", en ? "Encrypt file" : "Зашифровать файл", en ? "create .zubf + local .zubpqkey" : "создать .zubf + локальный .zubpqkey"},
        {"2", en ? "Decrypt file" : "Расшифровать файл", en ? "open .zubf with PQ key" : "открыть .zubf через PQ-ключ"},
        {"3", en ? "Verify PQ key" : "Проверить PQ-ключ", en ? "check key against bundle" : "сверить ключ с bundle"},
    };
    app::menu_render(rows, app::back_mode(en), false, 0);
    // A failure here, unlike one inside an action, leaves the menu and goes to the caller.
    std::string answer = ZUB_TRY(app::menu_select(rows, "back"));
    const std::string choice(codec::trim(answer));
    Status done;
    if (choice == "1") done = d::pq_encrypt(profile);
    else if (choice == "2") done = d::pq_decrypt(profile);
    else if (choice == "3") done = d::pq_verify();
    else if (choice == "back" || choice == "quit" || choice == "esc" || choice == "q") return {};
    else {
      app::out(en ? "unknown command\n" : "неизвестная команда\n");
      app::flush_quietly();
      secure_files_press_enter();
      continue;
    }
    // A cancel inside an action returns to the menu without a message. Successful actions have
    // already waited for Enter themselves, so only errors pause here.
    if (!done && !app::is_cancelled_error(done.error())) {
      app::out(fmt::format("{}  {}: {}{}\n", app::color::kRed, en ? "error" : "ошибка",
                           app::error_text(done.error()), d::kReset));
      app::flush_quietly();
      secure_files_press_enter();
    }
  }
}

}  // namespace zub::secure_files::screens
