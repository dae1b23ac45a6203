/*
 * Asks for a vault's secrets and reports on its disk and its compaction. The password and seed
 * prompts hand typed text on as SecretBytes and repeat until the entry passes their checks; an
 * error from a prompt ends them through ZUB_TRY. The seed entry rewrites the row of each answered
 * prompt with a mark, so its printing depends on the cursor standing just below that row. The disk
 * probe only prints, while the compaction screen passes a failure up to its caller.
 */
#include "local_vault/screens/vault_screens.hpp"

#include <cmath>
#include <utility>

#include "app/console.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "app/shell.hpp"
#include "codec/text.hpp"
#include "platform/disk.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "seeds/bip39.hpp"
#include "local_vault/screens/vault_menu.hpp"

namespace zub::local_vault {

namespace vault_screens_detail {

namespace color = app::color;

std::string_view pick(bool english, std::string_view en, std::string_view ru) {
  return english ? en : ru;
}

void red_line(std::string_view text) {
  app::outf("{}{}{}\n", color::kRed, text, color::kReset);
  app::flush_quietly();
}

// The hidden prompt: Enter on a blank line asks again (confirming nothing more: what it confirmed
// was seen).
Result<SecretBytes> prompt_hidden(std::string_view prompt, app::ConfirmsHead confirms = app::ConfirmsHead::no) {
  for (;;) {
    // `confirms` goes with the first question alone; a blank answer lowers it below before the
    // prompt is repeated.
    SecretBytes typed = ZUB_TRY(app::prompt_secret(prompt, app::PastedRows::answer, confirms));
    if (!codec::is_blank(typed.text())) return typed;
    confirms = app::ConfirmsHead::no;
  }
}

// The label opens in green and does not reset the colour, so callers must append kReset. The red
// lines cut the leading kGreen off by its length and put their own colour there. The number is
// padded to two columns to keep rows 9 and 10 aligned.
std::string word_label(bool english, std::size_t n) {
  return fmt::format("{}{} #{:>2}: ", color::kGreen, pick(english, "Word", "Слово"), n);
}

// Cursor one row up, then that whole row erased: the next text replaces the prompt just answered.
constexpr std::string_view kUpClear = "\x1b[1A\x1b[2K";

}  // namespace vault_screens_detail

Result<SecretBytes> vault_prompt_password_twice(std::string_view prompt, app::ConfirmsHead confirms) {
  using namespace vault_screens_detail;
  for (;;) {
    // std::exchange hands `confirms` over once and leaves `no` behind, so a round repeated after a
    // short or mismatched password confirms nothing.
    SecretBytes first = ZUB_TRY(prompt_hidden(prompt, std::exchange(confirms, app::ConfirmsHead::no)));
    const std::string_view first_trimmed = codec::trim(first.text());
    // Characters are counted, not bytes: eight Cyrillic letters take 16 bytes in UTF-8 and are
    // still too short.
    if (codec::utf8_char_count(first_trimmed) < 10) {
      const bool en = app::ui_is_english();
      red_line(fmt::format("{} 10{}", pick(en, "minimum", "минимум"),
                           pick(en, " characters", " символов")));
      continue;
    }
    const bool en = app::ui_is_english();
    SecretBytes second =
        ZUB_TRY(prompt_hidden(pick(en, "Repeat vault password: ", "Повторите пароль vault: ")));
    // Blanks at the ends don't count in the comparison, but the first entry is returned with its
    // own. If a blank leads only the first of two otherwise equal entries, they match and the
    // result keeps that blank.
    if (codec::trim(second.text()) == first_trimmed) return first;
    red_line(pick(app::ui_is_english(), "passwords do not match", "пароли не совпадают"));
  }
}

// Collects words until there are 24. A rejected answer adds nothing, so the same word number is
// asked for again.
Result<SecretBytes> vault_enter_seed_words() {
  using namespace vault_screens_detail;
  seeds::Words collected(24);
  while (collected.size() < 24) {
    const bool en = app::ui_is_english();
    const std::size_t n = collected.size() + 1;
    const SecretBytes typed =
        ZUB_TRY(app::prompt_secret(word_label(en, n) + std::string(color::kReset)));
    std::string input = codec::to_ascii_lower(codec::trim(typed.text()));
    // The whole phrase is tried only while nothing is collected. If it does not parse, the text
    // goes on to the word check, which may still accept one or several words.
    if (collected.empty()) {
      if (auto phrase = seeds::parse_bip39_phrase(input)) {
        secure_wipe(input.data(), input.size());
        app::outf("{}{}✓ seed phrase{}\n", kUpClear, word_label(en, n), color::kReset);
        app::flush_quietly();
        return std::move(*phrase);
      }
    }
    auto words = seeds::bip39_check_word(input);
    // `input` is an ordinary string holding the lowered secret, so it is wiped as soon as the word
    // check is done, before either outcome is handled.
    secure_wipe(input.data(), input.size());
    if (!words) {
      app::outf("{}{}{}✗ {}{}\n", kUpClear, color::kRed,
                word_label(en, n).substr(color::kGreen.size()), pick(en, "invalid", "неверно"),
                color::kReset);
      app::flush_quietly();
      continue;
    }
    // An answer that would overshoot is refused whole: with 22 words held, three more make 25,
    // none is added and word 23 is asked again.
    if (collected.size() + words->size() > 24) {
      app::outf("{}{}{}✗ {}{}\n", kUpClear, color::kRed,
                word_label(en, n).substr(color::kGreen.size()),
                pick(en, "too many words", "слишком много слов"), color::kReset);
      app::flush_quietly();
      continue;
    }
    // Only the first word replaces the prompt's row; the others get new rows. Three words typed at
    // prompt 5 show as rows 5, 6 and 7.
    bool first_of_line = true;
    for (const std::string& word : *words) {
      collected.add(word);
      app::outf("{}{}✓{}\n", first_of_line ? kUpClear : std::string_view(),
                word_label(en, collected.size()), color::kReset);
      first_of_line = false;
    }
    app::flush_quietly();
  }
  const SecretBytes joined = collected.joined();
  // The words passed one by one, but the phrase as a whole is judged here. A failure is returned
  // to the caller, and the entry does not start over.
  return seeds::parse_bip39_phrase(joined.text());
}

void vault_disk_probe(const std::filesystem::path& container) {
  using namespace vault_screens_detail;
  const bool en = app::ui_is_english();
  std::filesystem::path root = container.parent_path();
  // An empty path has neither folder nor name and is probed as ".". A bare file name leaves `root`
  // empty, which is read as "." further down.
  if (root.empty() && !container.has_filename()) root = ".";
  // A folder not made yet (the suggested one, on a first vault) is made by the creation, on the
  // volume of its nearest folder that exists: that folder is the one asked about.
  const auto missing = [](const std::filesystem::path& folder) {
    // Only a clear "not there" counts as missing. A failed lookup stops the climb, so that the
    // free space query is made on that folder and can give the reason.
    auto found = platform::lstat_if_present(folder);
    return found && !*found;
  };
  while (root.has_relative_path() && missing(root)) root = root.parent_path();
  // The climb ends at the filesystem root, or at an empty path once a relative one is used up; the
  // latter means the current folder.
  auto free_bytes = platform::free_space(root.empty() ? std::filesystem::path(".") : root);
  if (!free_bytes) {
    // Why: the system's reason, and the folder it could not be asked about (often one not made
    // yet), whole.
    const std::string label =
        fmt::format("{}: ", pick(en, "disk probe unavailable", "проверка диска недоступна"));
    app::out(app::paint(color::kGold, label + app::error_text(free_bytes.error())) + "\n");
    const std::string asked = codec::filter_control_chars(
        platform::path_text(root.empty() ? std::filesystem::path(".") : root));
    const std::string folder_label = "probe_root    = ";
    app::out(app::paint(color::kGold, folder_label + app::value_rows(asked)) + "\n");
  } else {
    // The units are binary, 1024^3 and 1024^2 bytes: 5368709120 bytes print as 5.00 and 5120.
    const double bytes = static_cast<double>(*free_bytes);
    app::outf("{}{}:{}\n", color::kGrey, pick(en, "disk probe", "проверка диска"), color::kReset);
    app::outf("{}```zub{}\n", color::kGreen, color::kReset);
    app::outf("vault_path    = \"{}\"\n", app::value_rows(container.string()));
    app::outf("probe_root    = \"{}\"\n", app::value_rows(root.string()));
    app::outf("free_space_gb = {:.2f}\n", bytes / 1073741824.0);
    app::outf("free_space_mb = {:.0f}\n", std::round(bytes / 1048576.0));
    app::outf("{}```{}\n", color::kGreen, color::kReset);
  }
  app::outf("{}ESC < {}{}{}\n", color::kGreen, color::kGold, pick(en, "Back", "Назад"),
            color::kReset);
  app::flush_quietly();
}

Status vault_compact_screen(VaultSession& session) {
  using namespace vault_screens_detail;
  const bool en = app::ui_is_english();
  app::clear_screen();
  app::outf("{}ZUB — VACUUM VAULT{}\n", color::kGrey, color::kReset);
  app::outf("{}{}{}\n", color::kGrey, app::rule_of("-", 40), color::kReset);
  app::outf("{}{}{}\n", color::kGrey,
            pick(en, "Compacting vault and wiping deleted blobs...",
                 "Уплотняем vault и очищаем удалённые blobs..."),
            color::kReset);
  // Flushed before the work starts, or the notice could stay buffered while the compaction runs.
  app::flush_quietly();
  // A failure leaves here, so the line about completion is printed only after success.
  ZUB_TRY(vault_compact(session));
  app::outf("{}{}{}\n", color::kGreen,
            pick(app::ui_is_english(), "vault vacuum complete", "vacuum vault завершён"),
            color::kReset);
  app::flush_quietly();
  return {};
}

}  // namespace zub::local_vault
