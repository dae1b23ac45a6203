/*
 * Shared building blocks of the NFT screens: running a command, drawing titles and fields, and
 * asking questions. Prompts read a line, trim it and pass it to a parser that returns no value for
 * bad input; most then explain and ask again, while a failed read ends the loop and goes back to
 * the caller as an error. The parsers do no input or output, so they can be used apart from the
 * prompts. Texts come in Russian and English, chosen by a flag from the caller or by the interface
 * language.
 */
#include "nft_menu/screen_kit.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include "app/console.hpp"
#include "app/lang.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "codec/peer_cell.hpp"
#include "codec/text.hpp"
#include "nft_cli/commands.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace zub::nft_menu {

namespace nft_screen_kit_detail {

constexpr std::size_t kRuleChars = 84;
// Counted in screen columns and including the colon.
constexpr std::size_t kLabelWidth = 24;

// As wide as the window allows, now or after a resize: a rule that wraps draws a second line
// under the title.
std::string rule() { return app::rule_of("\u2500", kRuleChars); }

void red_line(std::string_view text) {
  app::out(app::paint(app::color::kRed, text));
  app::out("\n");
  app::flush_quietly();
}

// ASCII and Cyrillic capitals lowered (what the yes/no words need).
std::string lower_words(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto ch = codec::decode_utf8(text, i);
    char32_t c = ch.code_point;
    // Both alphabets keep small letters 0x20 above the capitals, so U+0414 becomes U+0434. The
    // letter U+0401 lies outside the main Cyrillic range and needs its own mapping.
    if (c >= U'A' && c <= U'Z') c += 0x20;
    else if (c >= 0x0410 && c <= 0x042F) c += 0x20;
    else if (c == 0x0401) c = 0x0451;
    codec::append_utf8(out, c);
    // A decoded length of zero still moves on by one byte; otherwise the loop would never end.
    i += ch.length == 0 ? 1 : ch.length;
  }
  return out;
}

// A variable that is unset, blank or not valid UTF-8 counts as no token, so the user is still
// asked for one.
bool token_in_env(const char* name) {
  auto v = platform::env_text(name);
  return v && codec::is_valid_utf8(*v) && !codec::trim(*v).empty();
}

}  // namespace nft_screen_kit_detail

// The words are taken by value, so adding the node option does not change the caller's list.
Status nft_menu_run_command(NftWords words, std::string_view node_url) {
  words.emplace_back("--api");
  words.emplace_back(node_url);
  // Both text callbacks write to the console through the same call, which keeps their output in
  // order. The window width is read anew for each command, so a resize between commands is
  // respected.
  const nft_cli::NftOutput output{[](std::string_view t) { app::out(t); },
                                  [](std::string_view t) { app::out(t); }, app::window_columns(),
                                  [](std::string_view t) { return app::value_rows(t); }};
  // The node comes from the console's settings, not from a choice the user made for this run:
  // the command sends a control token to it only when it is on this machine.
  Status status = nft_cli::nft_command(words, false, output, nft_cli::ApiSource::console);
  // Flushed before returning whether or not the command failed, so its output is pushed out before
  // the caller prints an error or a prompt.
  app::flush_quietly();
  return status;
}

void nft_print_rule() {
  app::out(app::paint(app::color::kGrey, nft_screen_kit_detail::rule()));
  app::out("\n");
}

void nft_screen_title(bool english, std::string_view ru, std::string_view en) {
  // Clears the screen and moves the cursor to the top left corner.
  app::out("\x1b[2J\x1b[H");
  app::flush_quietly();
  app::out(app::paint(app::color::kGrey, english ? en : ru));
  app::out("\n");
  nft_print_rule();
  app::flush_quietly();
}

void nft_print_field(bool english, std::string_view ru, std::string_view en,
                     std::string_view value) {
  std::string label = std::string(english ? en : ru) + ":";
  // Measured in columns, not bytes, because a Cyrillic letter takes two bytes in UTF-8 and would
  // throw off the alignment. "Name:" has 5 columns and gets 19 spaces; a label of 24 or more gets
  // none and is parted from its value only by the single space below.
  const std::size_t chars = codec::text_columns(label);
  if (chars < nft_screen_kit_detail::kLabelWidth) {
    label.append(nft_screen_kit_detail::kLabelWidth - chars, ' ');
  }
  app::out(app::paint(app::color::kGreen, label));
  app::out(" ");
  app::out(value);
  app::out("\n");
}

void nft_press_enter(bool english) { app::pause_enter_continue(english); }

void nft_print_error(const Error& error) {
  // The message may carry an excerpt of the node's reply: no control characters reach the screen.
  app::out(fmt::format("{}error:{} {}\n", app::color::kRed, app::color::kReset,
                       app::error_text(error)));
  app::flush_quietly();
}

Result<std::string> nft_prompt_required(std::string_view prompt) {
  for (;;) {
    const std::string line = ZUB_TRY(app::prompt_line(prompt));
    const std::string_view t = codec::trim(line);
    // The trimmed view points into the line, which dies with this pass of the loop, so a copy is
    // returned.
    if (!t.empty()) return std::string(t);
  }
}

// An empty result means the user skipped the question; it is not asked again.
Result<std::string> nft_prompt_optional(std::string_view label) {
  const std::string line = ZUB_TRY(app::prompt_line(fmt::format("{}: ", label)));
  return std::string(codec::trim(line));
}

Result<std::string> nft_prompt_default(std::string_view label, std::string_view default_text) {
  const std::string line = ZUB_TRY(app::prompt_line(fmt::format("{} [{}]: ", label, app::value_rows(default_text))));
  const std::string_view t = codec::trim(line);
  // The default is returned exactly as passed in, not in the form prepared for display in the
  // brackets.
  return t.empty() ? std::string(default_text) : std::string(t);
}

// Accepts decimal digits with at most one leading plus: "+7" gives 7, while "-7", "++7", "7a" and
// an empty text give no value.
std::optional<std::uint64_t> nft_parse_number(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty() || t.front() < '0' || t.front() > '9') return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // A number above 64 bits, such as 18446744073709551616, sets the error code. The end check
  // refuses trailing characters, which from_chars would otherwise leave unread.
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

Result<std::uint64_t> nft_prompt_number(std::string_view label, std::uint64_t default_value) {
  for (;;) {
    const std::string line =
        ZUB_TRY(app::prompt_line(fmt::format("{} [{}]: ", label, default_value)));
    const std::string_view t = codec::trim(line);
    if (t.empty()) return default_value;
    if (auto v = nft_parse_number(t)) return *v;
    nft_screen_kit_detail::red_line("invalid number");
  }
}

// Three outcomes: yes, no, or no value for a word that is not known. An empty answer takes the
// default, so only unknown words make the prompt repeat.
std::optional<bool> nft_parse_yes_no(std::string_view text, bool default_yes) {
  const std::string a = nft_screen_kit_detail::lower_words(codec::trim(text));
  if (a.empty()) return default_yes;
  if (a == "y" || a == "yes" || a == "\u0434" || a == "\u0434\u0430") return true;
  if (a == "n" || a == "no" || a == "\u043d" || a == "\u043d\u0435\u0442") return false;
  return std::nullopt;
}

Result<bool> nft_confirm_prompt(std::string_view question, bool default_yes) {
  for (;;) {
    const std::string line = ZUB_TRY(
        app::prompt_line(fmt::format("{} ({}): ", question, default_yes ? "Y/n" : "y/N")));
    if (auto v = nft_parse_yes_no(line, default_yes)) return *v;
    nft_screen_kit_detail::red_line(app::ui_is_english()
                                        ? "use y/n"
                                        : "use y/n \u0438\u043b\u0438 \u0434\u0430/\u043d\u0435\u0442");
  }
}

Result<std::string> nft_prompt_file_path(std::string_view prompt) {
  for (;;) {
    std::string path = ZUB_TRY(nft_prompt_required(prompt));
    // Removes one matching pair of quotes, as left by pasting a quoted path: "my cat.svg" in
    // quotes becomes my cat.svg. The size check keeps a lone quote from counting as both ends of a
    // pair.
    if (path.size() >= 2 && (path.front() == '"' || path.front() == '\'') &&
        path.back() == path.front()) {
      path = path.substr(1, path.size() - 2);
    }
    path = platform::typed_path(path);
    auto info = platform::stat_path(std::filesystem::path(path));
    // Only a regular file ends the loop. A directory gets the same message as a missing path.
    if (info && info->type == platform::FileType::regular) return path;
    app::out(fmt::format("{}file not found:{} {}\n", app::color::kRed, app::color::kReset,
                         app::value_rows(codec::filter_control_chars(path))));
    app::flush_quietly();
  }
}

// Turns a percent into hundredths of a percent, with a comma or a point as the decimal mark: "2,5"
// gives 250 and "10" gives 1000.
std::optional<std::uint16_t> nft_parse_royalty_percent(std::string_view text) {
  std::string t(text);
  for (char& c : t) {
    if (c == ',') c = '.';
  }
  std::string_view v = t;
  // from_chars does not take a leading plus, so one is removed here and a second is refused.
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty() || v.front() == '+') return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  // from_chars also reads "nan" and "inf". NaN fails every comparison and would pass the range
  // test, so it is checked by name; infinity is caught by the upper bound. The range is tested
  // before rounding, so 10.001 is refused.
  if (std::isnan(value) || value < 0.0 || value > 10.0) return std::nullopt;
  // Rounding is needed because 0.29 * 100 comes out just below 29 in binary, and a plain cast
  // would give 28.
  return static_cast<std::uint16_t>(std::round(value * 100.0));
}

Result<std::uint16_t> nft_royalty_prompt(bool english) {
  for (;;) {
    const std::string answer = ZUB_TRY(nft_prompt_default(
        english ? "Creator royalty % 0..10"
                : "\u0420\u043e\u044f\u043b\u0442\u0438 \u0430\u0432\u0442\u043e\u0440\u0430 % 0..10",
        "0"));
    // Pressing Enter returns the default "0", which passes through the same parser and gives 0.
    if (auto bps = nft_parse_royalty_percent(answer)) return *bps;
    nft_screen_kit_detail::red_line(
        english ? "Enter a percent from 0 to 10. Example: 1 = 1%, 5 = 5%."
                : "\u0412\u0432\u0435\u0434\u0438\u0442\u0435 \u043f\u0440\u043e\u0446\u0435\u043d\u0442 "
                  "\u043e\u0442 0 \u0434\u043e 10. \u041d\u0430\u043f\u0440\u0438\u043c\u0435\u0440: 1 = "
                  "1%, 5 = 5%.");
  }
}

// Returns the option words to add to a command, or an empty list when there is nothing to add. An
// empty list is not an error: it covers a node elsewhere, a token found in the environment and a
// blank answer.
Result<NftWords> nft_control_token_prompt(bool english, std::string_view node_url) {
  // The command would withhold a token from a node elsewhere: say so rather than ask for one.
  if (!nft_cli::nft_is_local_node(node_url)) {
    const std::string shown = codec::filter_control_chars(node_url);
    app::out(app::wrapped(app::paint(
        app::color::kGold,
        fmt::format(fmt::runtime(english
                                     ? "The control token is sent only to a node on this "
                                       "computer; {0} is not one, so none is sent. To use that "
                                       "node, run the nft ephemeral command with --api {0}."
                                     : "Control token отправляется только на узел этого "
                                       "компьютера; {0} — не такой узел, поэтому токен не "
                                       "отправляется. Чтобы использовать этот узел, запустите "
                                       "команду nft ephemeral с --api {0}."),
                    shown))));
    app::flush_quietly();
    return NftWords{};
  }
  // With usable text in either variable the question is skipped, and the token is not put into the
  // command words.
  if (nft_screen_kit_detail::token_in_env("ZUB_CONTROL_TOKEN") ||
      nft_screen_kit_detail::token_in_env("ZUB_ADMIN_TOKEN")) {
    return NftWords{};
  }
  app::out(app::paint(
      app::color::kGold,
      english ? "Ephemeral NFT mint/burn requires a control token. Do not send it to chat or URLs."
              : "\u0414\u043b\u044f mint/burn Ephemeral NFT \u043d\u0443\u0436\u0435\u043d control "
                "token. \u041e\u043d \u043d\u0435 \u043e\u0442\u043f\u0440\u0430\u0432\u043b\u044f"
                "\u0435\u0442\u0441\u044f \u0432 \u0447\u0430\u0442 \u0438\u043b\u0438 URL."));
  app::out("\n");
  app::flush_quietly();
  const SecretBytes typed = ZUB_TRY(app::prompt_secret("Control token: "));
  // The view points into the typed secret, which must therefore live until the words are built.
  const std::string_view token = codec::trim(as_text(typed));
  // A blank answer leaves the option out altogether instead of passing it with an empty value.
  if (token.empty()) return NftWords{};
  return NftWords{"--control-token", std::string(token)};
}

std::optional<std::string> nft_mime_by_extension(std::string_view path) {
  const std::filesystem::path p{std::string(path)};
  std::string ext = p.extension().string();
  // The extension still has its dot here, so a size below 2 means there is none or only a dot.
  // Only the last part counts, in any case: "a.b.JPG" is looked up as "jpg".
  if (ext.size() < 2 || !codec::is_valid_utf8(ext)) return std::nullopt;
  ext = codec::to_ascii_lower(std::string_view(ext).substr(1));
  static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
      {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"},     {"png", "image/png"},
      {"gif", "image/gif"},   {"webp", "image/webp"},     {"svg", "image/svg+xml"},
      {"mp3", "audio/mpeg"},  {"ogg", "audio/ogg"},       {"mp4", "video/mp4"},
      {"pdf", "application/pdf"}};
  for (const auto& [e, mime] : kTable) {
    if (ext == e) return std::string(mime);
  }
  return std::nullopt;
}

// Accepts a full type or a bare extension: "PNG" becomes "image/png", and "image/png" stays as it
// is. An unknown word such as "webm" comes back in lower case, and an empty answer stays empty.
std::string nft_mime_normalize(std::string_view answer) {
  const std::string a = codec::to_ascii_lower(codec::trim(answer));
  if (a.empty()) return a;
  // Handled here because the extension table has no entry for txt.
  if (a == "txt") return "text/plain";
  // A slash marks a full type. An answer with a dot is kept too, since the lookup would otherwise
  // see only what follows its last dot.
  if (a.find('/') == std::string::npos && a.find('.') == std::string::npos) {
    if (auto mime = nft_mime_by_extension("x." + a)) return *mime;
  }
  return a;
}

std::string nft_default_name(std::string_view path) {
  const std::filesystem::path p{std::string(path)};
  // A path that ends in a separator has no file name and gets the fixed name.
  if (!p.has_filename()) return "zub-nft";
  // Only the last extension is dropped: "art/cat.v2.png" gives "cat.v2".
  const std::string stem = p.stem().string();
  if (!codec::is_valid_utf8(stem) || codec::trim(stem).empty()) return "zub-nft";
  return stem;
}

}  // namespace zub::nft_menu
