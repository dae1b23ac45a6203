/*
 * Turns a password and seed words into an unlocked vault session. vault_open_interactive repairs
 * an interrupted change, checks the header, and then asks for the password alone in formats up to
 * 4, or for the password and a few randomly chosen seed words in later ones. A correct answer
 * yields the master key for vault_unlock. Three failures lead to vault_recover_full_seed, which
 * needs all 24 words and sets a new password. Leaving a prompt ends the opening with that prompt's
 * error and does not count as an attempt.
 */
#include "local_vault/screens/vault_open.hpp"

#include <fmt/format.h>

#include "app/console.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "app/shell.hpp"
#include "codec/text.hpp"
#include "local_vault/digests.hpp"
#include "local_vault/journal.hpp"
#include "local_vault/keys.hpp"
#include "local_vault/receipt.hpp"
#include "local_vault/screens/vault_screens.hpp"
#include "local_vault/seal.hpp"
#include "platform/files.hpp"
#include "platform/random.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/shown_path.hpp"
#include "seeds/bip39.hpp"

namespace zub::local_vault {

namespace vault_open_detail {

namespace color = app::color;

std::string_view pick(bool english, std::string_view en, std::string_view ru) {
  return english ? en : ru;
}

void say(std::string_view tint, std::string_view text) {
  app::outf("{}{}{}\n", tint, text, color::kReset);
  app::flush_quietly();
}

// A hidden line; empty lines are asked again.
Result<SecretBytes> hidden_nonempty(std::string_view prompt) {
  // Trimming serves only the emptiness test; the text is returned as typed, so callers trim it
  // themselves before deriving a key.
  for (;;) {
    SecretBytes typed = ZUB_TRY(app::prompt_secret(prompt));
    if (!codec::trim(typed.text()).empty()) return typed;
  }
}

// One requested word: a single BIP-39 word, or the whole phrase (the word at `position` is taken).
Result<std::string> challenge_word(bool en, std::size_t position) {
  // `position` counts from 0 while the label counts from 1, so position 0 is asked for as word 1.
  // An invalid word is asked for again here and does not use up one of the caller's three
  // attempts.
  for (;;) {
    const std::string label = fmt::format("{}{} #{:>2}: {}", color::kGreen, pick(en, "Word", "Слово"),
                                          position + 1, color::kReset);
    const SecretBytes typed = ZUB_TRY(app::prompt_secret(label));
    std::string input = codec::to_ascii_lower(codec::trim(typed.text()));
    if (auto phrase = seeds::parse_bip39_phrase(input)) {
      // The lower-cased copy is an ordinary string, which does not clear its memory when
      // destroyed, so it is wiped by hand on both paths once it has been parsed.
      secure_wipe(input.data(), input.size());
      const seeds::Words words = seeds::bip39_split_words(phrase->text());
      return std::string(words[position]);
    }
    auto word = seeds::bip39_check_one_word(input);
    secure_wipe(input.data(), input.size());
    if (word) return std::move(*word);
    app::outf("{}{} #{}: {}{}\n", color::kRed, pick(en, "Word", "Слово"), position + 1,
              pick(en, "invalid BIP39 word", "неверное BIP39 слово"), color::kReset);
  }
}

// Reports attempt `n` and waits 2n seconds: 2 after the first failure, 4 after the second. The
// third returns at once and prints nothing, because the caller goes straight on to recovery with a
// message of its own.
void failed_attempt(bool en, std::string_view text, int n) {
  if (n >= 3) return;
  app::outf("{}{} ({}/3){}\n", color::kRed, text, n, color::kReset);
  for (int s = 2 * n; s >= 1; --s) {
    app::outf("{}{} {}s...   \r{}", color::kGold, pick(en, "retry in", "повтор через"), s,
              color::kReset);
    app::flush_quietly();
    app::sleep_ms(1000);
  }
  // Spaces cover the countdown text and the carriage return puts the cursor back, so the next
  // prompt starts on a clean line.
  app::out(std::string(20, ' ') + "\r");
  app::flush_quietly();
}

// Display only: it returns nothing, and vault_open_interactive repeats both checks to decide
// whether the opening goes on.
void status_lines(bool en, const VaultHeader& header) {
  if (header.format_version < 6) return;
  if (auto sealed = vault_verify_self_seal(header); !sealed) {
    app::outf("{}{}: {}{}\n", color::kRed, pick(en, "local vault check", "локальная проверка vault"),
              sealed.error().message(), color::kReset);
    return;
  }
  app::outf("{}{}: OK{}\n", color::kGreen, pick(en, "local vault check", "локальная проверка vault"),
            color::kReset);
  // The starting text is for a header with no receipt; it also stays for a status the switch does
  // not name.
  std::string_view tint = color::kGold;
  std::string_view text = pick(en, "network confirmation is missing; access is local-vault only",
                               "подтверждение сети отсутствует; доступ возможен только как локальный vault");
  if (header.node_receipt) {
    switch (vault_verify_node_receipt_sig(header, *header.node_receipt)) {
      case VaultReceiptStatus::verified:
        tint = color::kGreen;
        text = pick(en, "network verification successful", "проверка в сети успешна");
        break;
      case VaultReceiptStatus::issuer_unknown:
        text = pick(en, "network confirmation found, this node still needs trust",
                    "подтверждение сети найдено, требуется доверие к этой ноде");
        break;
      case VaultReceiptStatus::invalid:
        tint = color::kRed;
        text = pick(en, "network confirmation check failed", "подтверждение сети не прошло проверку");
        break;
      default:
        break;
    }
  }
  app::outf("{}{}: {}{}\n", tint, pick(en, "ZUB network check", "проверка ZUB-сети"), text,
            color::kReset);
  app::flush_quietly();
}

}  // namespace vault_open_detail

// Opens the vault without the old password: the 24 words unwrap the master key, and the header is
// then rewritten for a new password. Wrong words fail at the unwrap, before a new password is
// asked for or anything is written.
Result<VaultSession> vault_recover_full_seed(const std::filesystem::path& path,
                                             const VaultHeader& header, std::string_view prompt) {
  using namespace vault_open_detail;
  const bool en = app::ui_is_english();
  app::clear_screen();
  say(color::kGrey, pick(en, "ZUB — VAULT RECOVERY", "ZUB — ВОССТАНОВЛЕНИЕ VAULT"));
  say(color::kGrey, app::rule_of("-", 40));
  app::outf("{}\n", pick(en, "Enter all 24 vault seed words", "Введите все 24 vault seed words"));
  app::outf("{}ESC < {}{}{}\n", color::kGreen, color::kGold, pick(en, "Back", "Назад"),
            color::kReset);
  const SecretBytes phrase = ZUB_TRY(vault_enter_seed_words());
  const SecretBytes master = ZUB_TRY(vault_unwrap_recovery(header, phrase.text()));
  const SecretBytes password = ZUB_TRY(vault_prompt_password_twice(prompt));
  ZUB_TRY(vault_recover_with_seed(path, header, phrase.text(), Key32(master.data(), 32),
                                  password.text()));
  // Unlocks from the path because `header` still describes the container as it was before the
  // recovery. The strict flag is on here, whatever the caller of vault_open_interactive asked for.
  return vault_unlock(path, Key32(master.data(), 32), true);
}

// `strict` governs the sidecar check and is handed to vault_unlock; the seal and receipt checks
// below run either way.
Result<VaultSession> vault_open_interactive(const std::filesystem::path& path, bool strict) {
  using namespace vault_open_detail;
  const bool en = app::ui_is_english();
  // An interrupted change first: the sidecar describes the container it leaves, not a torn one.
  ZUB_TRY(vault_recover_journal(path));
  // What an opening may write beside the vault (its checksum, a recovery's header) is judged
  // before a password is asked.
  ZUB_TRY(secure_fs::refuse_foreign_folders({}, vault_written_files(path)));
  if (strict) ZUB_TRY(vault_verify_sidecar_strict(path));
  // The file handle goes out of scope with this block, before the password prompts and before
  // vault_unlock gets the same path.
  VaultHeader header;
  {
    auto file = platform::open_read_write_nofollow(path);
    if (!file) return fail_with(std::move(file).error(), "failed to open {}", secure_fs::quoted_path(path));
    header = ZUB_TRY(vault_read_header(*file));
  }
  // Printed before the checks that can end the opening, so the user sees which of them failed.
  status_lines(en, header);
  ZUB_TRY(vault_verify_self_seal(header));
  if (header.node_receipt &&
      vault_verify_node_receipt_sig(header, *header.node_receipt) == VaultReceiptStatus::invalid)
    return fail("vault node receipt is invalid or does not match this vault");
  const std::string_view new_prompt = pick(en, "New vault password: ", "Новый пароль vault: ");
  // In these formats the password key alone decrypts the master key, which is kept in
  // password_verifier. A failed decryption is therefore the sign of a wrong password.
  if (header.format_version <= 4) {
    for (int n = 1; n <= 3; ++n) {
      const SecretBytes password =
          ZUB_TRY(hidden_nonempty(pick(en, "Vault password: ", "Пароль vault: ")));
      // A view into `password`, which lives until the end of this attempt and so also covers the
      // upgrade below.
      const std::string_view trimmed = codec::trim(password.text());
      const SecretBytes key = ZUB_TRY(vault_password_kdf(as_bytes(trimmed), header.salt));
      auto master = vault_decrypt_blob(key, header.verifier_nonce, header.password_verifier);
      if (!master) {
        failed_attempt(en, pick(en, "wrong password", "неверный пароль"), n);
        continue;
      }
      // The password was right but the content is not a 32-byte key, so trying again cannot help
      // and the opening ends.
      if (master->size() != 32) return fail("invalid wrapped master key");
      VaultSession session = ZUB_TRY(vault_unlock(path, Key32(master->data(), 32), strict));
      // A vault with seed_len 0 is returned as it is; one that has a seed must pass the upgrade
      // before its session is handed out.
      if (session.header.format_version >= 5 || session.header.seed_len == 0) return session;
      say(color::kGold, pick(en, "legacy vault: one-time full vault seed upgrade is required",
                             "legacy vault: нужен одноразовый upgrade через полный vault seed"));
      // The lambda keeps ZUB_TRY from returning out of the whole function: when the seed prompt is
      // cancelled or the upgrade fails, control comes back here and the open session is dropped
      // first.
      auto upgraded = [&]() -> Status {
        const SecretBytes phrase = ZUB_TRY(vault_enter_seed_words());
        return vault_upgrade_with_seed(session, phrase.text(), trimmed);
      }();
      if (!upgraded) {
        vault_session_drop(session);
        return std::unexpected(std::move(upgraded).error());
      }
      // The old session's key unlocks the upgraded container, so that session is dropped only
      // afterwards.
      VaultSession reopened = ZUB_TRY(vault_unlock(path, session.key.view(), true));
      vault_session_drop(session);
      say(color::kGreen, pick(en, "legacy vault upgraded: password + seed challenge is now required",
                              "legacy vault обновлён: теперь нужен пароль + seed challenge"));
      return reopened;
    }
    vault_audit_append("unknown", "UNLOCK_FAILED:3_wrong_passwords");
    say(color::kGold, pick(en, "3 wrong passwords. Recovery required.",
                           "3 неверных пароля. Нужно восстановление."));
    return vault_recover_full_seed(path, header, new_prompt);
  }
  // The table size tells whether three or four words are asked for. Any other size is refused,
  // since the index drawn below could not be matched to an entry.
  const std::size_t count = header.challenge_table.size();
  if (count != kChallengeEntries3 && count != kChallengeEntries4)
    return fail("invalid seed challenge table");
  const auto combinations = vault_word_combinations(count == kChallengeEntries4 ? 4 : 3);
  // With a separate verifier a wrong password is reported before any words are asked for. Without
  // one, the password and words can only be tested together, and the message after a failure has
  // to name both.
  const bool has_verifier = vault_verifier_has_magic(header.password_verifier);
  for (int n = 1; n <= 3; ++n) {
    const SecretBytes password =
        ZUB_TRY(hidden_nonempty(pick(en, "Vault password: ", "Пароль vault: ")));
    const SecretBytes key =
        ZUB_TRY(vault_password_kdf(as_bytes(codec::trim(password.text())), header.salt));
    if (has_verifier &&
        !vault_password_matches(key, header.salt, header.verifier_nonce, header.password_verifier)) {
      failed_attempt(en, pick(en, "wrong password", "неверный пароль"), n);
      continue;
    }
    std::array<std::uint8_t, 4> draw{};
    ZUB_TRY(platform::random_fill(draw));
    // Joins the bytes with the lowest first: 1, 2, 0, 0 gives 1 + 2 * 256 = 513. Each byte is
    // widened to 32 unsigned bits before the shift, as a plain int could overflow at 24. The
    // remainder keeps the index inside the list, and each attempt draws afresh.
    const std::uint32_t r = std::uint32_t{draw[0]} | std::uint32_t{draw[1]} << 8 |
                            std::uint32_t{draw[2]} << 16 | std::uint32_t{draw[3]} << 24;
    const std::size_t index = r % combinations.size();
    say(color::kGrey, pick(en, "Enter the requested vault seed words", "Введите запрошенные слова vault seed"));
    app::outf("{}ESC < {}{}{}\n", color::kGreen, color::kGold, pick(en, "Back", "Назад"),
              color::kReset);
    std::vector<std::string> words;
    // The words are collected in the order of the combination's positions and go to
    // vault_open_challenge in that order, together with its index.
    for (std::uint8_t position : combinations[index])
      words.push_back(ZUB_TRY(challenge_word(en, position)));
    // The views point into `words`, so the strings may be wiped only after the challenge has been
    // tried.
    std::vector<std::string_view> views(words.begin(), words.end());
    auto master = vault_open_challenge(header, key, index, views);
    for (std::string& w : words) secure_wipe(w.data(), w.size());
    if (master) return vault_unlock(path, Key32(master->data(), 32), strict);
    failed_attempt(en,
                   has_verifier ? pick(en, "wrong seed words", "неверные seed words")
                                : pick(en, "wrong password or seed words", "неверный пароль или seed words"),
                   n);
  }
  // Wrong passwords and wrong words share one counter: two wrong passwords and one wrong set of
  // words also lead here. The audit entry is written before recovery starts, so cancelling the
  // recovery does not prevent it.
  vault_audit_append("unknown", "UNLOCK_FAILED:3_wrong_password_or_seed_challenge");
  say(color::kGold, pick(en, "3 failures. Full 24-word recovery is required.",
                         "3 ошибки. Нужно полное восстановление через 24 слова."));
  return vault_recover_full_seed(path, header, new_prompt);
}

}  // namespace zub::local_vault
