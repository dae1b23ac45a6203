/*
 * Runs the flash safe from its screen: the gate yields an open session, the screen holds it while
 * it waits for a key, and the lock ends it. The gate goes by the meta file, opening the vault when
 * it is there and otherwise creating it and then opening it the same way. A new vault is written
 * only after the user agreed, the free space was looked at and the seed was typed back correctly.
 * Failures travel up as results, and the screen shows them.
 */
#include "local_vault/screens/vault_flash.hpp"

#include <cstdio>

#include "app/console.hpp"
#include "app/lang.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "codec/text.hpp"
#include "platform/disk.hpp"
#include "platform/files.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/owner_files.hpp"
#include "local_vault/keys.hpp"

namespace zub::local_vault {

namespace vault_flash_detail {

namespace color = app::color;

Result<SecretBytes> read_seed() {
  // The seed is shown wrapped at its blanks; a copy of its rows is the phrase whole.
  auto typed = app::prompt_secret("Seed: ", app::PastedRows::blanks);
  if (!typed) return fail_with(std::move(typed).error(), "failed to read seed phrase");
  return std::move(*typed);
}

}  // namespace vault_flash_detail

Result<FlashVaultSession> flash_vault_open(const FlashVaultPaths& paths) {
  // Checked before the prompt, so that nobody types a seed for a vault whose meta is already
  // refused.
  const FlashVaultMeta meta = ZUB_TRY(flash_vault_check_meta(paths));
  app::out(app::ui_is_english() ? "ZUB Security: enter 24-word seed to open the flash safe.\n"
                                : "ZUB Security: введите 24 слова seed, чтобы открыть Flash сейф.\n");
  app::flush_quietly();
  const SecretBytes typed = ZUB_TRY(vault_flash_detail::read_seed());
  FlashVaultSession session = ZUB_TRY(flash_vault_open_with_seed(paths, meta, typed.text()));
  app::out("ZUB Security: flash vault opened.\n");
  app::flush_quietly();
  return session;
}

Result<FlashVaultSession> flash_vault_gate() {
  const FlashVaultPaths paths = flash_vault_paths();
  ZUB_TRY(secure_fs::make_own_folder(paths.folder));
  (void)secure_fs::restrict_to_owner(paths.folder);
  // The meta file alone decides whether a vault exists. As lstat does not follow links, even a
  // dangling link at that name leads to opening, never to creating over it.
  if (platform::lstat_path(paths.meta)) return flash_vault_open(paths);
  // Its files are judged before it asks or shows the seed, as its folder is.
  ZUB_TRY(secure_fs::refuse_foreign_folders({}, {paths.container, paths.meta}));

  app::out("ZUB Security: protected folder is not created.\n");
  app::out("Create protected 1 GB flash vault now? [y/N]: ");
  app::flush_quietly();
  const auto answer = app::prompt_line_here();
  // A failed read and a cancelled question both end the gate, but with different messages: only
  // the cancel is reported as the vault being required.
  if (!answer && !app::is_cancelled_error(answer.error())) return fail("failed to read answer");
  if (!answer) return fail("flash vault is required before CLI menu");
  // Blanks and ASCII case do not matter: " YES " becomes "yes". Whatever is not in the list below
  // counts as no, an empty line included, as [y/N] promises.
  const std::string a = codec::to_ascii_lower(codec::trim(*answer));
  if (a != "y" && a != "yes" && a != "д" && a != "да")
    return fail("flash vault is required before CLI menu");
  // Ensured once more, since the question may have stood open for long and the free space is
  // measured on this folder next.
  ZUB_TRY(secure_fs::make_own_folder(paths.folder));
  // Only a known shortage stops the creation; when the free space cannot be measured, it goes on.
  if (auto free = platform::free_space(paths.folder); free && *free < kFlashFreeSpaceNeeded)
    return fail("not enough free space for 1 GB flash vault: available={} required={}", *free,
                kFlashFreeSpaceNeeded);
  auto generated = vault_generate_seed();
  if (!generated)
    return fail("failed to generate 24-word seed: {}", generated.error().message());
  const SecretBytes seed = std::move(*generated);
  // Shown once, and written as it is: the console's writer breaks it at its blanks, so every word
  // is on the screen whole, and no row of it is copied into memory that is never wiped.
  app::out("\nZUB Security seed. Write it down offline. It is shown once:\n\n");
  app::out(seed.text());
  app::out("\n\n");
  app::out("Repeat all 24 words to confirm.\n");
  app::flush_quietly();
  // Typed back before flash_vault_create runs, so a wrong or abandoned confirmation leaves no
  // vault whose seed was not written down.
  const SecretBytes typed = ZUB_TRY(vault_flash_detail::read_seed());
  // Both phrases go through the same parser and its results are compared, not the raw text. The
  // vault is then created from that parsed form.
  const SecretBytes typed_words = ZUB_TRY(parse_seed_24_words(typed.text()));
  const SecretBytes shown_words = ZUB_TRY(parse_seed_24_words(seed.text()));
  if (typed_words.text() != shown_words.text()) return fail("seed confirmation mismatch");
  ZUB_TRY(flash_vault_create(paths, shown_words.text()));
  app::out("ZUB Security: protected vault created.\n");
  app::flush_quietly();
  // Opens from the files just written, which asks for the seed again after the confirmation.
  return flash_vault_open(paths);
}

// Takes the session by value: the caller moves it in and must not use its own copy afterwards.
void flash_vault_lock(FlashVaultSession session) {
  std::fputs("[ZUB Security] flash vault locked\n", stderr);
  std::fflush(stderr);
  session.vault_id.clear();
  session.container.clear();
  session.key.release();
}

void flash_safe_screen(bool english) {
  namespace color = app::color;
  app::clear_screen();
  app::outf("{}{}{}\n{}{}{}\n", color::kGrey, english ? "ZUB — FLASH SAFE" : "ZUB — FLASH СЕЙФ",
            color::kReset, color::kGrey, app::rule_of("-", 40), color::kReset);
  // Tested before the gate, so outside portable mode no folder is made and no seed is asked for.
  if (!secure_fs::portable_strict_mode()) {
    app::outf("{}{}{}\n", color::kGold,
              english ? "Flash safe is only available in portable (USB) mode.\nStart zub_cli from "
                        "the USB drive with ZUB_PORTABLE_STRICT=1 (data folder: data/ beside it)."
                      : "Flash сейф доступен только в portable режиме (USB).\nЗапустите zub_cli с "
                        "флешки с ZUB_PORTABLE_STRICT=1 (папка данных: data/ рядом с ним).",
              color::kReset);
    app::pause_enter_continue(english);
    return;
  }
  // The session lives in this result until it is moved into flash_vault_lock, so a return added
  // between the two would skip the lock and its message.
  auto opened = flash_vault_gate();
  if (!opened) {
    app::outf("{}{}{}\n", color::kRed, app::error_text(opened.error()), color::kReset);
    app::pause_enter_continue(english);
    return;
  }
  app::outf("{}{}{}\n\n", color::kGreen, english ? "Flash safe opened." : "Flash сейф открыт.",
            color::kReset);
  app::outf("{}{}{}\n", color::kGold,
            english ? "Press Enter to lock the safe and return to the menu."
                    : "Нажми Enter чтобы заблокировать сейф и вернуться в меню.",
            color::kReset);
  // Flushed so that the hint is visible before the wait. The result of the wait is dropped: Enter,
  // Esc or an error while reading all go on to the lock.
  app::flush_quietly();
  (void)app::wait_enter_or_esc();
  flash_vault_lock(std::move(*opened));
  app::outf("{}{}{}\n", color::kDim, english ? "Flash safe locked." : "Flash сейф заблокирован.",
            color::kReset);
  app::flush_quietly();
}

}  // namespace zub::local_vault
