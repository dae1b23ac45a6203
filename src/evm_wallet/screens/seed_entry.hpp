#pragma once
// Seed phrase screens: the numbered word grid, the reveal screen that clears itself, the paste
// screen and the raw-mode reader of 24 words.

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::evm_wallet::screens {

struct SeedIncomplete {};
struct SeedRejected {};  // "invalid seed phrase"
using SeedParse = std::variant<SeedIncomplete, SecretBytes, SeedRejected>;

// Fewer than 24 words: incomplete; else the normalised phrase, or rejected.
SeedParse seed_phrase_parse_24(std::string_view text);

// Waits 10 s from when the words (the screen's last run kept together) are in view, at their
// window's notice until then (Enter or Esc end it, once the words stood in view app::kTimeToSee),
// clears the screen, prints the message in grey.
void seed_screen_clear(std::string_view message);
// "ZUB — RECOVERY SEED BIP": the phrase after the warning is confirmed, then cleared.
void bip_wallet_seed_screen(std::string_view phrase, bool english);
Status seed_paste_screen(bool english, std::string_view title, bool show_rejected,
                         bool show_accepted);
// The normalised phrase; "cancelled" (Esc or a quit word) or "invalid seed phrase".
// `draw_prompt` draws the screen that asks (seed_paste_screen); it runs once raw mode and paste
// mode are on, so that nothing sent after the prompt appeared is lost.
Result<SecretBytes> seed_phrase_entry(const std::function<Status()>& draw_prompt);

}  // namespace zub::evm_wallet::screens
