/*
 * Runs the secure-files section: a menu loop that sends each choice to a screen for encrypting,
 * decrypting, signing, verifying, or moving bundles to and from a node. A screen asks its
 * questions through the shared prompts, calls the sealing, opening or network code, prints the
 * outcome and pauses. Its failure comes back as a Status to secure_files_menu, which shows it and
 * redraws the menu, while a cancelled prompt returns there silently. The screens share no state of
 * their own; the open profile and the chat link are passed down from the handler that
 * install_secure_files_section registers.
 */
#include "secure_files/screens/section.hpp"

#include <algorithm>
#include <span>

#include <fmt/format.h>

#include "app/console.hpp"
#include "app/lang.hpp"
#include "app/menu.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "codec/text.hpp"
#include "profile/main_profile.hpp"
#include "profile/screens/shell_services.hpp"
#include "qip/screens/qip_screens.hpp"
#include "secure_files/file_signature.hpp"
#include "secure_files/network.hpp"
#include "secure_files/one_time.hpp"
#include "secure_files/screens/prompts.hpp"
#include "secure_files/seal.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/owner_files.hpp"

namespace zub::secure_files::screens {

namespace sf_section_detail {

// A colour stays in force on the terminal until it is reset, so text printed with one of these has
// to be closed with kReset.
constexpr std::string_view kTitleColour = "\x1b[38;2;120;220;140m";
constexpr std::string_view kRuleColour = "\x1b[97m";
constexpr std::string_view kErrorColour = "\x1b[38;5;196m";
constexpr std::string_view kReset = "\x1b[0m";

// Two sequences are needed: the first erases the screen but leaves the cursor where it was, the
// second moves it to the top left corner.
void clear_screen() {
  app::out("\x1b[2J\x1b[H");
  app::flush_quietly();
}

void title_and_rule(std::string_view title) {
  app::out(fmt::format("{}{}{}\n{}{}{}\n", kTitleColour, title, kReset, kRuleColour, app::rule_of("-", 40), kReset));
}

// The keys are matched as text by the chain of comparisons in secure_files_menu, so a row added or
// renumbered here needs the same change there.
std::vector<app::MenuItem> menu_rows(bool en) {
  // The arguments run English label, English hint, Russian label, Russian hint. All four are plain
  // text, so a swapped pair compiles and shows up only on the screen.
  auto row = [&](std::string key, std::string_view e, std::string_view eh, std::string_view r, std::string_view rh) {
    return app::MenuItem{std::move(key), std::string(en ? e : r), std::string(en ? eh : rh)};
  };
  // An item with an empty key and no text stands between the groups of rows.
  const app::MenuItem separator{"", "", ""};
  return {
      row("1", "Post-quantum encryption", "ML-KEM-768 + local PQ key", "Постквантовое шифрование",
          "ML-KEM-768 + локальный PQ-ключ"),
      separator,
      row("2", "Encrypt", "local-key encryption", "Зашифровать", "шифрование локальным ключом"),
      row("3", "Encrypt for user", "recipient public key", "Зашифровать для пользователя", "публичный ключ получателя"),
      row("4", "Decrypt local bundle", "open protected .zubf", "Расшифровать локальный bundle", "открыть защищённый .zubf"),
      row("5", "Download & decrypt", "get bundle and open with my key", "Скачать и расшифровать",
          "получить bundle и открыть своим ключом"),
      separator,
      row("6", "Sign file", "prove author and integrity", "Подписать файл", "доказать автора и целостность"),
      row("7", "Verify signature", "check file against signature", "Проверить подпись", "сверить файл с подписью"),
      row("8", "Create .qip", "local QIP v2 attestation", "Создать .qip", "локальная QIP v2 аттестация"),
      separator,
      row("9", "Upload to ZUB", "send protected bundle to the network", "Загрузить в ZUB",
          "отправить защищённый bundle в сеть"),
      separator,
      row("10", "Show encryption key", "key for incoming files", "Показать ключ шифрования", "ключ для входящих файлов"),
      row("0", "Rotate encryption key", "create a new key", "Обновить ключ шифрования",
          "создать новый ключ для входящих файлов"),
  };
}

// The file to seal, in a buffer that is wiped when it is released.
Result<SecretBytes> read_for_encryption(const std::string& path) {
  // The cap limits how much of a file is taken into memory for sealing; a failed read is reported
  // with the quoted path.
  Bytes read = ZUB_TRY_CTX(secure_fs::read_file_capped(path, kSealInputCap), "failed to read file for encryption: {}",
                           codec::quoted(path));
  // The buffer is moved in rather than copied at this point, so no second plain copy of the file
  // is left behind by this line.
  return SecretBytes(std::move(read));
}

// Signs the bytes already in memory, the same ones the caller then seals. Reading the file again
// could give other bytes if it changed in between, and the signature would not match the bundle's
// content. An empty optional means an unsigned bundle.
Result<std::optional<FileSignature>> maybe_sign(bool sign, const std::string& path, ByteView content,
                                                const profile::MainProfile& profile) {
  if (!sign) return std::optional<FileSignature>();
  FileSignature signature = ZUB_TRY(file_signature_create_for(path, content, profile));
  return std::optional<FileSignature>(std::move(signature));
}

}  // namespace sf_section_detail

// Seals a file under a key that is shown to the user once. Path, signing and one-time mode are
// asked before the file is read, so backing out of those questions costs nothing; the save path is
// asked after sealing, so a file that cannot be sealed is reported before the user has to choose a
// place for it.
Status secure_file_encrypt_symmetric(const profile::MainProfile& profile) {
  namespace d = sf_section_detail;
  const bool en = app::ui_is_english();
  std::string path = ZUB_TRY(prompt_path(en ? "File path: " : "Путь к файлу: "));
  bool sign = ZUB_TRY(prompt_yes_no(en ? "Sign bundle" : "Подписать bundle", true));
  bool one_time = ZUB_TRY(prompt_yes_no(
      en ? "One-time bundle: delete after 3 wrong keys" : "Одноразовый bundle: удалить после 3 неверных ключей", false));
  SecretBytes content = ZUB_TRY(d::read_for_encryption(path));
  auto signature = ZUB_TRY(d::maybe_sign(sign, path, content.view(), profile));
  SymmetricSeal sealed = ZUB_TRY(secure_file_seal_symmetric(content.view(), path, std::move(signature), one_time));
  // The plain content is no longer needed once it is sealed, and the next prompt may wait for the
  // user indefinitely, so it is wiped here and not left until the function ends.
  content.wipe();
  // A bundle that does not pass ends the screen before a path is asked for or anything is written.
  ZUB_TRY(secure_file_check_sealable(sealed.bundle));
  std::string bundle_path = ZUB_TRY(prompt_bundle_save_path(path));
  // The bundle must be written before its key appears: if the write fails, the screen ends here
  // and the user is not handed a key to a bundle that was not saved.
  ZUB_TRY(secure_file_bundle_write(sealed.bundle, bundle_path));
  app::out(fmt::format("{}: {}\n", en ? "bundle written" : "bundle записан", app::value_rows(bundle_path)));
  // The key is written whole from its wiped buffer: no copy of it is made. It stands on rows of
  // its own under its label, one run from a row's start, so that a selection copies it alone and
  // whole at any width.
  {
    // Lives for this block alone, so the label, the key and the line ending fall within its scope
    // and the advice printed below does not.
    const app::KeptTogether shown_once;
    app::out(fmt::format("{}:\n", en ? "Decryption key" : "Ключ расшифровки"));
    app::out_whole(sealed.key_text.text());
    app::out("\n");
  }
  app::out(en ? "This key is shown once. Save it securely now.\n" : "Ключ показан один раз. Надежно сохраните его сейчас.\n");
  app::out(en ? "Without this key this bundle cannot be opened.\n" : "Без этого ключа этот bundle не открыть.\n");
  // Prints nothing unless the one-time mode was chosen.
  secure_file_one_time_notice(one_time, kOneTimeAttempts);
  app::flush_quietly();
  // Shown once: the pause that ends the screen comes only with the key in view, and the bundle
  // is written, so Esc does not pass the key unseen.
  ZUB_TRY(app::wait_kept_run_in_view(app::EscBeforeSeen::ignored));
  // Tells the pause that it follows a value shown once; the other screens here use the default.
  secure_files_press_enter(app::ConfirmsHead::yes);
  return {};
}

// Follows the same order as secure_file_encrypt_symmetric, but seals to a public key the user
// pastes in. No key comes out of it, so there is nothing to show once, and the one-time question
// is not asked.
Status secure_file_encrypt_for_recipient(const profile::MainProfile& profile) {
  namespace d = sf_section_detail;
  const bool en = app::ui_is_english();
  std::string path = ZUB_TRY(prompt_path(en ? "File path: " : "Путь к файлу: "));
  // Taken as text here and handed on unchecked apart from being non-blank; a key that cannot be
  // used comes back as an error from the sealing call.
  std::string key = ZUB_TRY(prompt_nonempty(en ? "Recipient encryption public key: "
                                               : "Публичный ключ шифрования получателя: "));
  bool sign = ZUB_TRY(prompt_yes_no(en ? "Sign bundle" : "Подписать bundle", true));
  SecretBytes content = ZUB_TRY(d::read_for_encryption(path));
  auto signature = ZUB_TRY(d::maybe_sign(sign, path, content.view(), profile));
  SecureFileBundle bundle = ZUB_TRY(secure_file_seal_for_recipient(content.view(), path, key, std::move(signature)));
  // Wiped before the save path is asked, so the plain content is not held while the prompt waits.
  content.wipe();
  ZUB_TRY(secure_file_check_sealable(bundle));
  std::string bundle_path = ZUB_TRY(prompt_bundle_save_path(path));
  ZUB_TRY(secure_file_bundle_write(bundle, bundle_path));
  app::out(fmt::format("{}: {}\n", en ? "bundle written" : "bundle записан", app::value_rows(bundle_path)));
  app::out(en ? "File encrypted for the recipient. No separate key is needed.\n"
              : "Файл зашифрован для получателя. Отдельный ключ не нужен.\n");
  app::flush_quietly();
  secure_files_press_enter();
  return {};
}

// Opens a bundle from disk. The bundle is read first because its mode decides whether a key path
// is asked for, and its file name goes into the suggested restore path. A symmetric key is not
// asked for here but through the console callback, when the opening code wants it.
Status secure_file_decrypt_local_menu(const profile::MainProfile& profile) {
  const bool en = app::ui_is_english();
  print_section_header(en, "Bundle .zubf", "Bundle .zubf");
  std::string bundle_path = ZUB_TRY(prompt_path(en ? "Local protected bundle path: "
                                                       : "Путь к локальному защищённому bundle: "));
  SecureFileBundle bundle = ZUB_TRY(read_given_bundle(bundle_path));
  std::optional<std::string> pq_key = ZUB_TRY(prompt_pq_key_path_if_needed(bundle));
  // The suggestion is a free name beside the bundle; the bundle's own file name is passed a second
  // time for the case where the user types a folder.
  std::string restore = ZUB_TRY(secure_file_restore(secure_file_default_restore_path(bundle_path, bundle.file_name),
                                                    bundle.file_name));
  // The opening code talks to the user through these callbacks, so prompts and printing stay in
  // this layer.
  OpenConsole console;
  console.english = en;
  // The symmetric key is typed hidden; a key file path is an ordinary line.
  console.ask_key = [en](bool post_quantum) -> Result<std::string> {
    // read_path_line lets a blank answer through as an empty path instead of failing the prompt,
    // which leaves the decision to the opening code.
    if (post_quantum) return read_path_line(en ? "Local PQ key path: " : "Путь к локальному PQ-ключу: ");
    SecretBytes key = ZUB_TRY(app::prompt_secret(en ? "Decryption key: " : "Ключ расшифровки: "));
    return std::string(key.text());
  };
  console.say = [](std::string_view line) {
    app::out(std::string(line) + "\n");
    app::flush_quietly();
  };
  // The bundle path goes along with the parsed bundle because opening may end with the file on
  // disk being deleted. The key path is empty for a bundle that is not post-quantum.
  OpenResult result = ZUB_TRY(secure_file_one_time_open(bundle_path, bundle, &profile, restore,
                                                        pq_key.value_or(""), console));
  // After this outcome there is no restored file to speak of, so the result screen, whose
  // signature row checks that file, must not be reached. On the other branch deleted_path may be
  // empty, and the result screen then leaves its row out.
  if (result.outcome == OpenOutcome::deleted_after_wrong_keys) {
    secure_file_one_time_deleted_screen(en, result.deleted_path);
  } else {
    ZUB_TRY(secure_file_result_screen(en, bundle, restore, result.deleted_path));
  }
  app::flush_quietly();
  secure_files_press_enter();
  return {};
}

// Sends an existing bundle file to a node and prints its id and a share link. The file goes
// through read_given_bundle first, so a file of another kind is turned down before the node is
// contacted.
Status secure_file_network_upload_screen(std::string_view chat_link) {
  const bool en = app::ui_is_english();
  std::string bundle_path = ZUB_TRY(prompt_path(en ? "Local protected bundle path: "
                                                       : "Путь к локальному защищённому bundle: "));
  SecureFileBundle bundle = ZUB_TRY(read_given_bundle(bundle_path));
  // The node address is suggested from the chat link and can be overtyped; the same value then
  // serves both the upload and the link, so the link points at the node that took the bundle.
  std::string relay = ZUB_TRY(prompt_with_default("Node URL", secure_files_base_url(chat_link)));
  std::optional<std::string> link_key;
  // Only a symmetric bundle has a key that could travel in a link. A blank answer leaves link_key
  // without a value, which is different from an empty key.
  if (std::holds_alternative<SymmetricMode>(bundle.mode)) {
    const SecretBytes key = ZUB_TRY(app::prompt_secret(
        en ? "Decryption key for link (optional): " : "Ключ расшифровки для ссылки (необязательно): "));
    if (!codec::trim(key.text()).empty()) link_key = std::string(codec::trim(key.text()));
  }
  // The upload comes before the link because the link is built from the id the node returns.
  std::string id = ZUB_TRY(secure_file_network_upload(relay, bundle));
  std::string link = secure_file_share_link(relay, id, link_key);
  // An id of plain form is a value the user copies, whole with the link made of it; any other id
  // is the node's words.
  const bool plain = codec::is_plain_token(id);
  const std::string id_label = fmt::format("{}: ", en ? "uploaded bundle id" : "bundle id загружен");
  app::out(id_label + (plain ? app::row_value(id_label, id) : codec::peer_line(id)) + "\n");
  // The link contains the node's id, so it follows the same flag: a plain id gives rows made for
  // copying, any other goes through peer_line.
  app::out(fmt::format("{}: {}\n", en ? "share link" : "ссылка для передачи",
                       plain ? app::value_rows(codec::filter_control_chars(link)) : codec::peer_line(link)));
  app::flush_quietly();
  secure_files_press_enter();
  return {};
}

// Fetches a bundle by id or link and decrypts it straight from memory. This screen saves no bundle
// file, so it calls secure_file_decrypt directly and has no deleted-bundle outcome to show, unlike
// secure_file_decrypt_local_menu.
Status secure_file_network_download_screen(std::string_view chat_link, const profile::MainProfile& profile) {
  const bool en = app::ui_is_english();
  print_section_header(en, "Bundle из сети", "Network bundle");
  std::string answer = ZUB_TRY(prompt_nonempty(en ? "ZUB bundle id/link: " : "Bundle id/ссылка из ZUB сети: "));
  std::string relay = ZUB_TRY(prompt_with_default("Node URL", secure_files_base_url(chat_link)));
  // Worked out from the whole answer, link or bare id, before any request is made, so text that
  // yields no id ends the screen without contacting the node.
  std::string id = ZUB_TRY(secure_file_network_bundle_id(answer));
  SecureFileBundle bundle = ZUB_TRY(secure_file_network_download(relay, id));
  std::optional<std::string> pq_key = ZUB_TRY(prompt_pq_key_path_if_needed(bundle));
  // There is no bundle on disk to stand beside, so the suggested path is a free name in the
  // current folder.
  std::string restore = ZUB_TRY(secure_file_restore(
      secure_file_free_output_path(".", bundle.file_name).string(), bundle.file_name));
  const auto hash = answer.find('#');
  // Whatever follows the first "#" is the key: "abc#k1" has the mark at 3 and gives "k1". Both
  // "abc" and "abc#" give an empty text, and a symmetric bundle then leads to the prompt below.
  std::string link_key = hash == std::string::npos ? std::string() : answer.substr(hash + 1);
  // A key carried by the link saves the question. Bundles of other modes are not opened with a
  // typed key, so they skip the prompt too.
  if (std::holds_alternative<SymmetricMode>(bundle.mode) && codec::trim(link_key).empty()) {
    SecretBytes typed = ZUB_TRY(app::prompt_secret(en ? "Decryption key: " : "Ключ расшифровки: "));
    link_key = std::string(typed.text());
  }
  ZUB_TRY(secure_file_decrypt(bundle, &profile, restore, link_key, pq_key.value_or("")));
  print_section_header(en, "Результат", "Result");
  print_labelled_path(en ? "Restored file" : "Файл восстановлен", restore, app::color::kGreen);
  // Has to follow the decryption, because the signature is checked against the file at the restore
  // path.
  ZUB_TRY(print_signature_row(bundle, restore));
  secure_files_press_enter();
  return {};
}

// Writes a detached signature next to the file by default: "a.pdf" suggests "a.pdf.zubsig", the
// same name file_verify_menu suggests when checking.
Status file_sign_menu(const profile::MainProfile& profile) {
  const bool en = app::ui_is_english();
  std::string path = ZUB_TRY(prompt_path(en ? "File path: " : "Путь к файлу: "));
  std::string out = ZUB_TRY(prompt_path_with_default(en ? "Signature output" : "Файл подписи", path + ".zubsig"));
  // Signs the file found at the path, unlike the encrypt screens, which sign content they already
  // hold.
  FileSignature signature = ZUB_TRY(file_signature_create(path, profile));
  const std::string text = file_signature_to_pretty_json(signature);
  // A signature file never takes the place of an existing file.
  ZUB_TRY_CTX(secure_fs::write_new_owner_only(out, as_bytes(text)), "failed to write signature file: {}", codec::quoted(out));
  app::out(fmt::format("{}: {}\n", en ? "signature written" : "подпись записана", app::value_rows(out)));
  // Hash and signer are printed from the signature just made, so the user sees what the record
  // itself says.
  app::out(fmt::format("{}: {}\n", en ? "file hash" : "хэш файла", app::value_rows(signature.file_hash_hex)));
  app::out(fmt::format("{}: {}\n", en ? "signer" : "подписант", app::value_rows(signature.signer_zub_address)));
  app::flush_quietly();
  secure_files_press_enter();
  return {};
}

// Needs no open profile, since a signature is checked from the file and the record alone. A bad
// signature is a verdict on the screen and the function still succeeds; errors are for files that
// cannot be read or a record that cannot be parsed.
Status file_verify_menu() {
  const bool en = app::ui_is_english();
  std::string path = ZUB_TRY(prompt_path(en ? "File path: " : "Путь к файлу: "));
  std::string sig_path = ZUB_TRY(prompt_path_with_default(en ? "Signature file" : "Файл подписи", path + ".zubsig"));
  // The read is bounded by the same cap that is named for bundles; signature files have none of
  // their own here.
  std::string text = ZUB_TRY_CTX(secure_fs::read_text_capped(sig_path, kBundleReadCap), "failed to read signature file: {}",
                                 codec::quoted(sig_path));
  FileSignature signature = ZUB_TRY(file_signature_deserialize(text));
  const FileSignatureCheck check = ZUB_TRY(file_signature_check(path, signature));
  // The address is named as the signer only when the signing keys are its keys; otherwise it is
  // what the record claims. The verdict comes last, so nothing in the record can push it away.
  const bool signer_verified = check.valid && check.signer == SignerCheck::verified;
  // Validity is tested first, so a signature that does not hold reads "invalid" whatever the
  // signer check says. The two remaining cases cover a sound signature whose signer is either
  // contradicted or could not be confirmed.
  std::string_view status = !check.valid ? (en ? "invalid" : "неверна")
                            : check.signer == SignerCheck::verified ? (en ? "valid" : "верна")
                            : check.signer == SignerCheck::not_the_signer ? kSignerNotTheKeys(en)
                                                                          : kSignerNotVerified(en);
  app::out(fmt::format("{}: {}\n",
                       signer_verified ? (en ? "signer" : "подписант") : (en ? "claimed signer" : "заявленный подписант"),
                       file_signature_signer_shown(signature, en)));
  app::out(fmt::format("{}: {}\n", en ? "signature" : "подпись", status));
  app::flush_quietly();
  secure_files_press_enter();
  return {};
}

// Shows the key others paste into secure_file_encrypt_for_recipient. It is derived from the
// profile's node_id: decoded to key bytes, then written out in the text form used for encryption
// keys, so a node_id that does not decode gives an error instead of a wrong key.
Status show_encryption_key_screen(const profile::MainProfile& profile) {
  namespace d = sf_section_detail;
  const bool en = app::ui_is_english();
  d::clear_screen();
  SecretBytes key = ZUB_TRY(secure_file_decode_x25519_key(profile.node_id));
  const std::string shown = secure_file_encryption_key_text(key.view());
  d::title_and_rule(en ? "ZUB — ENCRYPTION KEY" : "ZUB — КЛЮЧ ШИФРОВАНИЯ");
  app::out(std::string(en ? "Public key:" : "Публичный ключ:") + "\n" + app::value_rows(shown) + "\n");
  // Each pair holds the English and the Russian line, and an empty pair prints a blank row. The
  // numbered steps quote menu labels, so renaming "Encrypt for user" or "Decrypt local bundle" in
  // menu_rows means changing them here too.
  const std::pair<std::string_view, std::string_view> lines[] = {
      {"", ""},
      {"Purpose:", "Для чего:"},
      {"Send this key to someone so they can encrypt a file only for you.",
       "Отправьте этот ключ человеку, чтобы он зашифровал файл лично для вас."},
      {"", ""},
      {"Security:", "Безопасность:"},
      {"This key is safe to share. It does not open your wallet, seed phrase, profile, or old files.",
       "Этот ключ можно передавать. Он не открывает кошелёк, seed phrase, профиль и старые файлы."},
      {"", ""},
      {"How to receive a file:", "Как принять файл:"},
      {"1. The sender chooses: Encrypt for user.", "1. Человек выбирает: Зашифровать для пользователя."},
      {"2. They paste this key.", "2. Вставляет этот ключ."},
      {"3. They send you the .zubf bundle.", "3. Отправляет вам .zubf bundle."},
      {"4. You choose: Decrypt local bundle.", "4. Вы выбираете: Расшифровать локальный bundle."}};
  for (const auto& [line_en, line_ru] : lines) app::out(std::string(en ? line_en : line_ru) + "\n");
  app::flush_quietly();
  secure_files_press_enter();
  return {};
}

// Prints an explanation and changes no key; that is why it takes no profile and has no failure of
// its own.
Status encryption_key_rotation_note() {
  namespace d = sf_section_detail;
  const bool en = app::ui_is_english();
  d::clear_screen();
  d::title_and_rule(en ? "ZUB — ROTATE ENCRYPTION KEY" : "ZUB — ОБНОВЛЕНИЕ КЛЮЧА ШИФРОВАНИЯ");
  app::out(en ? "The encryption key is currently bound to the main profile.\n"
                "Automatic rotation is disabled so old incoming .zubf files do not become inaccessible.\n\n"
                "Safe rotation requires key history first:\n"
                "- a new public key for new files;\n"
                "- old private keys kept only for decrypting old bundles;\n"
                "- explicit confirmation before changing the key.\n"
              : "Сейчас ключ шифрования привязан к основному профилю.\n"
                "Автоматическая ротация отключена, чтобы не сломать доступ к старым входящим .zubf.\n\n"
                "Правильная ротация будет включена после добавления истории ключей:\n"
                "- новый публичный ключ для новых файлов;\n"
                "- старые приватные ключи только для расшифровки старых bundle;\n"
                "- явное подтверждение перед сменой ключа.\n");
  app::flush_quietly();
  secure_files_press_enter();
  return {};
}

// Repeats until the user leaves. Errors from a screen are shown here and the loop goes on, whereas
// an error from menu_select ends the section and goes to the caller.
Status secure_files_menu(std::string_view chat_link, const profile::MainProfile& profile) {
  namespace d = sf_section_detail;
  for (;;) {
    // Read again on each round, so the rows and title follow the interface language in force at
    // that moment.
    const bool en = app::ui_is_english();
    d::clear_screen();
    std::vector<app::MenuItem> rows = d::menu_rows(en);
    d::title_and_rule(en ? "ZUB Secure Files" : "ZUB — ЗАЩИЩЁННЫЕ ФАЙЛЫ");
    app::menu_render(rows, app::back_mode(en), false, 0);
    std::string answer = ZUB_TRY(app::menu_select(rows, "back"));
    // Trimmed and compared as text, not as a number, so "10" and "1" are distinct and "01" is an
    // unknown command.
    const std::string choice(codec::trim(answer));
    Status done;
    if (choice == "1") done = secure_file_pq_menu(profile);
    else if (choice == "2") done = secure_file_encrypt_symmetric(profile);
    else if (choice == "3") done = secure_file_encrypt_for_recipient(profile);
    else if (choice == "4") done = secure_file_decrypt_local_menu(profile);
    else if (choice == "5") done = secure_file_network_download_screen(chat_link, profile);
    else if (choice == "6") done = file_sign_menu(profile);
    else if (choice == "7") done = file_verify_menu();
    else if (choice == "8") done = qip::screens::qip_create_menu(profile);
    else if (choice == "9") done = secure_file_network_upload_screen(chat_link);
    else if (choice == "10") done = show_encryption_key_screen(profile);
    else if (choice == "0") done = encryption_key_rotation_note();
    else if (choice == "q" || choice == "esc" || choice == "back" || choice == "quit") return {};
    else {
      app::out(en ? "unknown command\n" : "неизвестная команда\n");
      app::flush_quietly();
      // The next round clears the screen, so without this pause the message would vanish before it
      // could be read.
      secure_files_press_enter();
      continue;
    }
    // A cancelled prompt is the user's way back to the menu and gets no message. Any other error
    // is printed and followed by a pause, because the redraw would wipe it out.
    if (!done && !app::is_cancelled_error(done.error())) {
      app::out(fmt::format("{}  {}: {}{}\n", d::kErrorColour, en ? "error" : "ошибка",
                           app::error_text(done.error()), d::kReset));
      app::flush_quietly();
      secure_files_press_enter();
    }
  }
}

// Hooks the section into the shell by storing a handler, which runs when the shell opens the
// section and looks the profile up afresh on each call.
void install_secure_files_section(app::ShellPlugins& plugins) {
  plugins.secure_files = [](app::SectionContext& context) -> Status {
    // The screens take the profile by reference, so its absence has to be caught before the
    // pointers are followed.
    if (!context.main_profile) return fail("no profile is open");
    // The record is borrowed, not owned: it has to stay valid until secure_files_menu returns,
    // since every screen below works on this same reference.
    const profile::MainProfile* record = ZUB_TRY(profile::screens::shell_profile_record(*context.main_profile));
    return secure_files_menu(context.chat_link, *record);
  };
}

}  // namespace zub::secure_files::screens
