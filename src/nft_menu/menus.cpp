/*
 * Runs the NFT screens of the console: each draws a menu or asks for values, then starts the
 * matching `nft` command through nft_menu_run_command. nft_my_nft_menu is the top and opens the
 * others; the File, Code and Ephemeral menus loop until "0" or "esc". An action returns its
 * failure as a Status and the loop that called it shows it, so the menu stays open, while a
 * failure to read the choice itself ends that menu. The File and Code mints keep a fixed order:
 * judge the drafts folder, ask, prepare the signed mint, show it, write the draft, run the
 * command.
 */
#include "nft_menu/menus.hpp"

#include <array>
#include <filesystem>
#include <functional>
#include <vector>

#include <fmt/format.h>

#include "app/console.hpp"
#include "app/links.hpp"
#include "app/menu.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "app/shell.hpp"
#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "nft_menu/drafts.hpp"
#include "nft_menu/mint_prep.hpp"
#include "nft_menu/screen_kit.hpp"
#include "platform/random.hpp"
#include "profile/main_profile.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"

namespace zub::nft_menu {

namespace nft_menus_detail {

// The signature line's value: English, then Russian.
constexpr std::string_view kSignatureNote[] = {
    "local, seed/private key are never sent",
    "\u043b\u043e\u043a\u0430\u043b\u044c\u043d\u043e, seed/private key \u043d\u0435 "
    "\u043e\u0442\u043f\u0440\u0430\u0432\u043b\u044f\u044e\u0442\u0441\u044f"};

using Action = std::function<Status()>;

// Holds views only. bilingual_rows copies the chosen texts into strings before the initializer
// list goes away, so the items it returns do not depend on the rows.
struct BilingualRow {
  std::string_view key, en_label, en_hint, ru_label, ru_hint;
};

std::vector<app::MenuItem> bilingual_rows(bool english, std::initializer_list<BilingualRow> rows) {
  std::vector<app::MenuItem> items;
  for (const BilingualRow& r : rows)
    items.push_back({std::string(r.key), std::string(english ? r.en_label : r.ru_label),
                     std::string(english ? r.en_hint : r.ru_hint)});
  return items;
}

// Lets " ESC " match "esc". Only ASCII letters are lowered, which is enough for the keys the menus
// compare with.
std::string lowered_answer(const std::string& answer) {
  return codec::to_ascii_lower(codec::trim(answer));
}

// Shows an action's failure (a cancel says nothing) and pauses.
void report_action(const Status& status, bool english) {
  // Success returns without a pause because the actions wait for Enter themselves when they
  // succeed; pausing here as well would ask twice. The test of `status` comes first, as error()
  // may be read only on a failure.
  if (status || app::is_cancelled_error(status.error())) return;
  nft_print_error(status.error());
  nft_press_enter(english);
}

// The frame of the File NFT and Code NFT screens: title, five rows, the chosen action.
Status menu_frame(std::string_view title, const std::function<std::vector<app::MenuItem>(bool)>& rows,
                  const std::array<Action, 5>& actions) {
  // Read once on entry: the language of this menu stays the same until the user leaves it, even if
  // the setting changes meanwhile.
  const bool english = app::ui_is_english();
  for (;;) {
    nft_screen_title(english, title, title);
    const auto items = rows(english);
    app::menu_render(items, app::back_mode(english), false, 0);
    // A failure here, a cancel included, leaves the loop and goes to the caller, unlike a failure
    // of an action, which is shown and followed by a new round.
    const std::string answer = lowered_answer(ZUB_TRY(app::menu_select(items, "esc")));
    if (answer == "0" || answer == "esc") return {};
    // The length is tested first, so an empty answer is never indexed and "12" is not taken for
    // "1". Key "3" gives '3' - '1' = 2, the third action. The upper bound must match the size of
    // `actions`; any other answer just draws the menu again.
    if (answer.size() == 1 && answer[0] >= '1' && answer[0] <= '5') {
      report_action(actions[static_cast<std::size_t>(answer[0] - '1')](), english);
    }
  }
}

std::string royalty_text(std::uint16_t bps) {
  // One basis point is a hundredth of a percent: 250 gives "2.50% (250 bps)". The divisor is a
  // double because whole-number division would make that 2.
  return fmt::format("{:.2f}% ({} bps)", bps / 100.0, bps);
}

void print_draft_line(bool english, const std::filesystem::path& draft) {
  // A path may hold control characters that would act on the terminal, so they are filtered for
  // display; the draft itself was written under the real path.
  nft_print_field(english, "\u041b\u043e\u043a\u0430\u043b\u044c\u043d\u044b\u0439 draft",
                  "Local draft", app::value_rows(codec::filter_control_chars(codec::utf8_lossy(draft.native()))));
}

// Each ZUB_TRY leaves at once, so a cancelled prompt or a failed preparation ends the screen
// before any draft is written or any command run.
Status code_mint(std::string_view node_url, const profile::MainProfile& profile) {
  const bool en = app::ui_is_english();
  // The draft's folder is judged before anything is asked: a refused one is said at once.
  ZUB_TRY(secure_fs::refuse_foreign_folder(nft_drafts_folder()));
  const std::string path =
      ZUB_TRY(nft_prompt_file_path(en ? "SVG path: " : "\u041f\u0443\u0442\u044c \u043a SVG: "));
  const std::string name =
      ZUB_TRY(nft_prompt_default(en ? "NFT name" : "\u0418\u043c\u044f NFT", nft_default_name(path)));
  const std::string desc =
      ZUB_TRY(nft_prompt_optional(en ? "Description" : "\u041e\u043f\u0438\u0441\u0430\u043d\u0438\u0435"));
  std::string seed = ZUB_TRY(nft_prompt_optional(
      en ? "Generation seed (Enter = generate locally)"
         : "Seed \u0433\u0435\u043d\u0435\u0440\u0430\u0446\u0438\u0438 (Enter = "
           "\u0441\u0433\u0435\u043d\u0435\u0440\u0438\u0440\u043e\u0432\u0430\u0442\u044c "
           "\u043b\u043e\u043a\u0430\u043b\u044c\u043d\u043e)"));
  // Only an empty answer draws a seed; a typed one is used as it is.
  if (seed.empty()) {
    std::array<std::uint8_t, 32> random{};
    // Without system randomness the mint stops here; there is no fallback to a weaker source, and
    // the zeroed array is never used as a seed.
    if (auto filled = platform::random_fill(random); !filled) {
      return std::unexpected(app::csprng_unavailable_error(std::move(filled).error()));
    }
    // Hex turns the 32 bytes into 64 plain characters that can be shown, stored in the draft and
    // passed as a command word.
    seed = codec::hex_encode(random);
  }
  const std::uint16_t royalty = ZUB_TRY(nft_royalty_prompt(en));
  // The mint is prepared from these bytes, but the command below is given the path. The file
  // therefore has to stay unchanged until the command has run, or its content no longer fits the
  // prepared hashes and signatures.
  auto source = secure_fs::read_file_capped(std::filesystem::path(path), kFileNftReadLimit);
  if (!source) return fail_with(std::move(source).error(), "cannot read: {}", codec::quoted(path));
  const PreparedNftMint m = ZUB_TRY(prepare_code_nft_mint(profile, *source, seed));

  nft_print_rule();
  nft_print_field(en, "\u0422\u0438\u043f", "Type", "Code NFT");
  nft_print_field(en, "\u041f\u0440\u043e\u0444\u0438\u043b\u044c", "Profile", app::value_rows(m.creator_qip));
  nft_print_field(en, "renderer", "renderer", "zub_svg_sanitizer");
  // The seed may have been typed, so it is filtered for the screen only; the draft and the command
  // get it unfiltered.
  nft_print_field(en, "seed", "seed", app::value_rows(codec::filter_control_chars(seed)));
  nft_print_field(en, "\u0421\u043e\u0437\u0434\u0430\u043d\u043e", "Created", m.created_at);
  nft_print_field(en, "NFT ID", "NFT ID", app::value_rows(m.nft_id));
  nft_print_field(en, "\u0420\u043e\u044f\u043b\u0442\u0438", "Royalty", royalty_text(royalty));
  nft_print_field(en, "\u041f\u043e\u0434\u043f\u0438\u0441\u044c", "Signature", kSignatureNote[en ? 0 : 1]);
  // Written before the command runs, so the prepared ids and signatures are still on disk if the
  // node refuses or cannot be reached. If the draft cannot be written, the mint is not sent at
  // all.
  const auto draft = ZUB_TRY(code_nft_draft_write(node_url, path, name, desc, seed, royalty, m));
  print_draft_line(en, draft);
  // Pushes the summary out so that it stands above whatever the command prints.
  app::flush_quietly();

  // The keys, signatures and creation time come from the one PreparedNftMint, and the seed is the
  // one it was prepared with. Taking any of them afresh here, such as a new time, would send a
  // mint that differs from the one prepared and drafted. The royalty goes in basis points, "250"
  // for 2.5%. The node address is passed beside the words, not among them.
  ZUB_TRY(nft_menu_run_command(
      {"code", "mint", "--file", path, "--name", name, "--qip", m.creator_qip, "--pubkey",
       m.creator_pubkey, "--sig", m.creator_signature, "--dilithium-pubkey",
       m.creator_dilithium_pubkey, "--dilithium-sig", m.creator_dilithium_sig, "--created-at",
       m.created_at, "--seed", seed, "--desc", desc, "--royalty", std::to_string(royalty)},
      node_url));
  // Reached only on success; after a failure the pause comes from report_action.
  nft_press_enter(en);
  return {};
}

// Follows the order of code_mint with three differences: a MIME type is asked instead of a seed,
// the preparation takes the path instead of bytes already read, and it also takes the name.
Status file_mint(std::string_view node_url, const profile::MainProfile& profile) {
  const bool en = app::ui_is_english();
  // The draft's folder is judged before anything is asked: a refused one is said at once.
  ZUB_TRY(secure_fs::refuse_foreign_folder(nft_drafts_folder()));
  const std::string path = ZUB_TRY(
      nft_prompt_file_path(en ? "File path: " : "\u041f\u0443\u0442\u044c \u043a \u0444\u0430\u0439\u043b\u0443: "));
  const std::string name =
      ZUB_TRY(nft_prompt_default(en ? "NFT name" : "\u0418\u043c\u044f NFT", nft_default_name(path)));
  const std::string desc =
      ZUB_TRY(nft_prompt_optional(en ? "Description" : "\u041e\u043f\u0438\u0441\u0430\u043d\u0438\u0435"));
  // The extension only supplies the suggested answer, with image/jpeg when it is not known.
  // Normalizing comes after the prompt, so it covers typed values too, and the draft and the
  // command get the same text.
  const std::string mime = nft_mime_normalize(ZUB_TRY(nft_prompt_default(
      en ? "MIME type" : "MIME \u0442\u0438\u043f", nft_mime_by_extension(path).value_or("image/jpeg"))));
  const std::uint16_t royalty = ZUB_TRY(nft_royalty_prompt(en));
  // The name goes into the preparation, so it must be final by now, and the command below must be
  // given this same name.
  const PreparedNftMint m = ZUB_TRY(prepare_file_nft_mint(profile, path, name));

  nft_print_rule();
  nft_print_field(en, "\u0422\u0438\u043f", "Type", "File NFT");
  nft_print_field(en, "\u041f\u0440\u043e\u0444\u0438\u043b\u044c", "Profile", app::value_rows(m.creator_qip));
  nft_print_field(en, "\u0421\u043e\u0437\u0434\u0430\u043d\u043e", "Created", m.created_at);
  nft_print_field(en, "NFT ID", "NFT ID", app::value_rows(m.nft_id));
  nft_print_field(en, "\u0420\u043e\u044f\u043b\u0442\u0438", "Royalty", royalty_text(royalty));
  nft_print_field(en, "\u041f\u043e\u0434\u043f\u0438\u0441\u044c", "Signature", kSignatureNote[en ? 0 : 1]);
  const auto draft = ZUB_TRY(file_nft_draft_write(node_url, path, name, desc, mime, royalty, m));
  print_draft_line(en, draft);
  app::flush_quietly();

  // A File NFT command starts directly with its verb, "mint", where the Code NFT one has "code" in
  // front.
  ZUB_TRY(nft_menu_run_command(
      {"mint", "--file", path, "--name", name, "--mime", mime, "--qip", m.creator_qip, "--pubkey",
       m.creator_pubkey, "--sig", m.creator_signature, "--dilithium-pubkey",
       m.creator_dilithium_pubkey, "--dilithium-sig", m.creator_dilithium_sig, "--created-at",
       m.created_at, "--desc", desc, "--royalty", std::to_string(royalty)},
      node_url));
  nft_press_enter(en);
  return {};
}

// Asks for an id, runs `words` + id (+ tail), pauses after success.
Status id_action(std::string_view node_url, std::string_view prompt, NftWords words) {
  const bool en = app::ui_is_english();
  // The id goes last: {"code", "show"} and the answer "abc" run `code show abc`. A cancelled
  // prompt returns before anything is run.
  words.push_back(ZUB_TRY(nft_prompt_required(prompt)));
  ZUB_TRY(nft_menu_run_command(std::move(words), node_url));
  nft_press_enter(en);
  return {};
}

Status download_action(std::string_view node_url, std::string_view id_prompt, NftWords words,
                       std::string_view suffix, std::string_view save_en, std::string_view save_ru) {
  const bool en = app::ui_is_english();
  const std::string id = ZUB_TRY(nft_prompt_required(id_prompt));
  // The suggested name is the id plus the suffix: "abc" with ".svg" offers "abc.svg", a relative
  // name and so in the current folder. {"code", "source"} then becomes `code source abc --out
  // abc.svg`.
  const std::string out = ZUB_TRY(nft_prompt_default(en ? save_en : save_ru, id + std::string(suffix)));
  words.push_back(id);
  words.push_back("--out");
  words.push_back(out);
  ZUB_TRY(nft_menu_run_command(std::move(words), node_url));
  nft_press_enter(en);
  return {};
}

// Ephemeral, main and verify menus: draw the title and rows, choose.
Result<std::string> draw_and_choose(bool english, std::string_view title,
                                    const std::vector<app::MenuItem>& items) {
  nft_screen_title(english, title, title);
  app::menu_render(items, app::back_mode(english), false, 0);
  // The answer comes back as typed; callers trim it, and lower it where they compare with "esc".
  return app::menu_select(items, "esc");
}

}  // namespace nft_menus_detail

// Without an owner the list is not narrowed to one address. No pause here: my_nft_screen runs both
// lists on one screen and waits once, and the menu entry does its own waiting.
Status nft_menu_file_list(std::string_view node_url, std::optional<std::string_view> owner) {
  NftWords w{"list", "--limit", "50"};
  if (owner) {
    w.emplace_back("--owner");
    w.emplace_back(*owner);
  }
  return nft_menu_run_command(std::move(w), node_url);
}

Status nft_menu_code_list(std::string_view node_url, std::optional<std::string_view> owner) {
  NftWords w{"code", "list", "--limit", "50"};
  if (owner) {
    w.emplace_back("--owner");
    w.emplace_back(*owner);
  }
  return nft_menu_run_command(std::move(w), node_url);
}

// File NFTs are looked up by asset_id and Code NFTs by nft_id, so the two verify screens differ in
// the prompt as well as in the command.
Status nft_menu_file_verify(std::string_view node_url) {
  return nft_menus_detail::id_action(node_url, "asset_id: ", {"verify"});
}

Status nft_menu_code_verify(std::string_view node_url) {
  return nft_menus_detail::id_action(node_url, "nft_id: ", {"code", "verify"});
}

Status code_nft_menu(std::string_view node_url, const profile::MainProfile& profile) {
  namespace d = nft_menus_detail;
  const bool opened_english = app::ui_is_english();
  // Each row: key, English label and hint, Russian label and hint.
  auto rows = [](bool en) {
    // Rows and actions are tied by position alone: the row with key "3" runs actions[2]. Moving a
    // row means moving its action, in both arrays.
    return d::bilingual_rows(en, {
        {"1", "Mint Code NFT", "SVG/source as NFT", "\u0421\u043e\u0437\u0434\u0430\u0442\u044c Code NFT", "SVG/source \u043a\u0430\u043a NFT"},
        {"2", "Show Code NFT", "record / renderer / owner", "\u041f\u043e\u043a\u0430\u0437\u0430\u0442\u044c Code NFT", "record / renderer / owner"},
        {"3", "Download source", "SVG source", "\u0421\u043a\u0430\u0447\u0430\u0442\u044c source", "\u0438\u0441\u0445\u043e\u0434\u043d\u0438\u043a SVG"},
        {"4", "Verify Code NFT", "source root + signature", "\u041f\u0440\u043e\u0432\u0435\u0440\u0438\u0442\u044c Code NFT", "source root + \u043f\u043e\u0434\u043f\u0438\u0441\u044c"},
        {"5", "List Code NFT", "latest Code NFT", "\u0421\u043f\u0438\u0441\u043e\u043a Code NFT", "\u043f\u043e\u0441\u043b\u0435\u0434\u043d\u0438\u0435 Code NFT"},
    });
  };
  // The actions hold node_url and profile by reference. That holds because menu_frame calls them
  // only while this function is still running; they must not be kept beyond it.
  const std::array<d::Action, 5> actions{
      [&] { return d::code_mint(node_url, profile); },
      [&] { return d::id_action(node_url, "nft_id: ", {"code", "show"}); },
      [&] {
        return d::download_action(node_url, "nft_id: ", {"code", "source"}, ".svg", "Save source to",
                                  "\u041a\u0443\u0434\u0430 \u0441\u043e\u0445\u0440\u0430\u043d\u0438\u0442\u044c source");
      },
      [&] { return nft_menu_code_verify(node_url); },
      [&]() -> Status {
        // The list does not wait for Enter, so the pause is made here, or the next round would
        // draw the menu over the result. The lambda names its return type because `return {}`
        // gives the compiler nothing to deduce it from.
        ZUB_TRY(nft_menu_code_list(node_url, std::nullopt));
        nft_press_enter(opened_english);
        return {};
      }};
  return d::menu_frame("ZUB - Code NFT", rows, actions);
}

Status file_nft_menu(std::string_view node_url, const profile::MainProfile& profile) {
  namespace d = nft_menus_detail;
  const bool opened_english = app::ui_is_english();
  // Each row: key, English label and hint, Russian label and hint.
  auto rows = [](bool en) {
    // Same rule as in code_nft_menu: the key of a row is its action's index plus one, and
    // menu_frame accepts exactly five.
    return d::bilingual_rows(en, {
        {"1", "Mint File NFT", "mint file as NFT", "\u0421\u043e\u0437\u0434\u0430\u0442\u044c File NFT", "mint \u0444\u0430\u0439\u043b\u0430 \u0432 NFT"},
        {"2", "Show File NFT", "manifest / owner / hash", "\u041f\u043e\u043a\u0430\u0437\u0430\u0442\u044c File NFT", "manifest / owner / hash"},
        {"3", "Download File NFT", "restore file", "\u0421\u043a\u0430\u0447\u0430\u0442\u044c File NFT", "\u0432\u043e\u0441\u0441\u0442\u0430\u043d\u043e\u0432\u0438\u0442\u044c \u0444\u0430\u0439\u043b"},
        {"4", "Verify File NFT", "Merkle + signature", "\u041f\u0440\u043e\u0432\u0435\u0440\u0438\u0442\u044c File NFT", "Merkle + \u043f\u043e\u0434\u043f\u0438\u0441\u044c"},
        {"5", "List File NFT", "latest NFTs", "\u0421\u043f\u0438\u0441\u043e\u043a File NFT", "\u043f\u043e\u0441\u043b\u0435\u0434\u043d\u0438\u0435 NFT"},
    });
  };
  const std::array<d::Action, 5> actions{
      [&] { return d::file_mint(node_url, profile); },
      [&] { return d::id_action(node_url, "asset_id: ", {"show"}); },
      [&] {
        // The id says nothing about the type of the content, so the suggested name ends in a
        // neutral ".bin"; the user can type another.
        return d::download_action(node_url, "asset_id: ", {"get"}, ".bin", "Save to",
                                  "\u041a\u0443\u0434\u0430 \u0441\u043e\u0445\u0440\u0430\u043d\u0438\u0442\u044c");
      },
      [&] { return nft_menu_file_verify(node_url); },
      [&]() -> Status {
        ZUB_TRY(nft_menu_file_list(node_url, std::nullopt));
        nft_press_enter(opened_english);
        return {};
      }};
  return d::menu_frame("ZUB - File NFT", rows, actions);
}

// Unlike the File and Code mints, this one prepares no signature and writes no draft: the command
// gets an owner address and whatever control token words the prompt returns. After a failure there
// is nothing local to look back at.
Status ephemeral_nft_mint_screen(std::string_view node_url, const profile::MainProfile& profile) {
  const bool en = app::ui_is_english();
  const std::string path = ZUB_TRY(
      nft_prompt_file_path(en ? "File path: " : "\u041f\u0443\u0442\u044c \u043a \u0444\u0430\u0439\u043b\u0443: "));
  // An unknown extension suggests application/octet-stream here, not the image/jpeg of the File
  // NFT mint.
  const std::string mime = nft_mime_normalize(ZUB_TRY(nft_prompt_default(
      en ? "MIME type" : "MIME \u0442\u0438\u043f",
      nft_mime_by_extension(path).value_or("application/octet-stream"))));
  // The profile's own address is only the suggestion; another owner can be typed.
  const std::string owner = ZUB_TRY(nft_prompt_default("Owner QIP", profile.zub_address));
  // The suggested lifetime is one day: 24 * 60 * 60 = 86400 seconds.
  const std::uint64_t ttl = ZUB_TRY(nft_prompt_number("TTL seconds", 86400));
  const bool burn_on_view = ZUB_TRY(nft_confirm_prompt(
      en ? "Burn after first view"
         : "\u0423\u0434\u0430\u043b\u0438\u0442\u044c \u043f\u043e\u0441\u043b\u0435 "
           "\u043f\u0435\u0440\u0432\u043e\u0433\u043e \u043f\u0440\u043e\u0441\u043c\u043e\u0442\u0440\u0430",
      false));
  // This and the next answer stay text, because empty has a meaning of its own (no limit, no set
  // time) that a number could not carry.
  const std::string max_views = ZUB_TRY(nft_prompt_optional(
      en ? "Max views (Enter = unlimited)"
         : "Max views (Enter = \u0431\u0435\u0437 \u043b\u0438\u043c\u0438\u0442\u0430)"));
  const std::string burn_at = ZUB_TRY(nft_prompt_optional(
      en ? "Burn at unix epoch (Enter = none)"
         : "Burn at unix epoch (Enter = \u043d\u0435 \u0437\u0430\u0434\u0430\u0432\u0430\u0442\u044c)"));
  NftWords w{"ephemeral", "mint", "--file", path, "--mime", mime, "--owner", owner, "--ttl-secs",
             std::to_string(ttl)};
  if (burn_on_view) w.emplace_back("--burn-on-view");
  // An empty answer leaves the option out altogether; passing it with an empty value would give
  // the command a value to parse. With "3" the words `--max-views 3` are added.
  if (!max_views.empty()) {
    w.emplace_back("--max-views");
    w.push_back(max_views);
  }
  if (!burn_at.empty()) {
    w.emplace_back("--burn-at-epoch");
    w.push_back(burn_at);
  }
  // The prompt returns ready command words, not a bare token, so they are appended unchanged; an
  // empty list adds nothing.
  NftWords token = ZUB_TRY(nft_control_token_prompt(en, node_url));
  w.insert(w.end(), token.begin(), token.end());
  ZUB_TRY(nft_menu_run_command(std::move(w), node_url));
  nft_press_enter(en);
  return {};
}

// Asks for no control token, while minting and burning do.
Status ephemeral_nft_get_screen(std::string_view node_url) {
  return nft_menus_detail::download_action(
      node_url, "token_id: ", {"ephemeral", "get"}, ".bin", "Save to",
      "\u041a\u0443\u0434\u0430 \u0441\u043e\u0445\u0440\u0430\u043d\u0438\u0442\u044c");
}

Status ephemeral_nft_burn_screen(std::string_view node_url) {
  const bool en = app::ui_is_english();
  // The id is asked while the list is being built, so it comes before the token prompt and stands
  // third: `ephemeral burn <id>`, then any token words. Cancelling either prompt runs nothing.
  NftWords w{"ephemeral", "burn", ZUB_TRY(nft_prompt_required("token_id: "))};
  NftWords token = ZUB_TRY(nft_control_token_prompt(en, node_url));
  w.insert(w.end(), token.begin(), token.end());
  ZUB_TRY(nft_menu_run_command(std::move(w), node_url));
  nft_press_enter(en);
  return {};
}

Status ephemeral_nft_menu(std::string_view node_url, const profile::MainProfile& profile) {
  namespace d = nft_menus_detail;
  const bool en = app::ui_is_english();
  // Has a loop of its own because menu_frame is fixed to five rows and this menu has three.
  for (;;) {
    const std::vector<app::MenuItem> items{
        {"1", en ? "Mint Ephemeral NFT" : "\u0421\u043e\u0437\u0434\u0430\u0442\u044c Ephemeral NFT",
         "TTL / max views / burn"},
        {"2", en ? "Get file" : "\u041f\u043e\u043b\u0443\u0447\u0438\u0442\u044c \u0444\u0430\u0439\u043b",
         en ? "token_id -> file" : "token_id -> \u0444\u0430\u0439\u043b"},
        {"3", en ? "Burn token" : "\u0421\u0436\u0435\u0447\u044c token", "manual burn"}};
    const std::string a = d::lowered_answer(ZUB_TRY(d::draw_and_choose(en, "ZUB - Ephemeral NFT", items)));
    // Starts as success. An answer that matches no row leaves it so, report_action then stays
    // silent, and the menu is simply drawn again.
    Status status;
    if (a == "0" || a == "esc") return {};
    if (a == "1") status = ephemeral_nft_mint_screen(node_url, profile);
    else if (a == "2") status = ephemeral_nft_get_screen(node_url);
    else if (a == "3") status = ephemeral_nft_burn_screen(node_url);
    d::report_action(status, en);
  }
}

// Asks once and does not loop: after a check, or on any answer other than 1 or 2, control goes
// back to the caller. Failures are returned, and nft_my_nft_menu shows them.
Status nft_verify_menu(std::string_view node_url) {
  const bool en = app::ui_is_english();
  const std::vector<app::MenuItem> items{{"1", "File NFT", "asset_id"}, {"2", "Code NFT", "nft_id"}};
  const std::string raw = ZUB_TRY(nft_menus_detail::draw_and_choose(en, "ZUB - NFT Verify", items));
  // `a` is a view into `raw`, so the answer must stay in a named variable. Only digits are
  // compared, hence no lowering.
  const std::string_view a = codec::trim(raw);
  if (a == "1") return nft_menu_file_verify(node_url);
  if (a == "2") return nft_menu_code_verify(node_url);
  return {};
}

Status my_nft_screen(std::string_view node_url, const profile::MainProfile& profile) {
  const bool en = app::ui_is_english();
  nft_screen_title(en, "ZUB - My NFT", "ZUB - My NFT");
  app::out(fmt::format("{} {}\n",
                       app::paint(app::color::kGold, en ? "Owner:" : "\u0412\u043b\u0430\u0434\u0435\u043b\u0435\u0446:"),
                       app::value_rows(profile.zub_address)));
  nft_print_rule();
  // Said once for the two lists that follow, as both go to the same node.
  app::show_connecting(node_url, en);
  app::out(app::paint(app::color::kGreen, "File NFT") + "\n");
  // If this list fails, the Code NFT list is not asked for: the error goes straight to the caller,
  // which shows it below the part already printed.
  ZUB_TRY(nft_menu_file_list(node_url, profile.zub_address));
  app::out("\n" + app::paint(app::color::kGreen, "Code NFT") + "\n");
  ZUB_TRY(nft_menu_code_list(node_url, profile.zub_address));
  // One pause for both lists, which is why the list functions do not wait themselves.
  nft_press_enter(en);
  return {};
}

Status nft_my_nft_menu(std::string_view node_url, const profile::MainProfile& profile) {
  namespace d = nft_menus_detail;
  // Fixed for as long as this menu is open; the screens opened from it read the setting again on
  // entry.
  const bool en = app::ui_is_english();
  for (;;) {
    const std::vector<app::MenuItem> items{
        {"1", "File NFT", en ? "file, media, chunk/Merkle" : "\u0444\u0430\u0439\u043b, media, chunk/Merkle"},
        {"2", "Code NFT", "SVG/code, deterministic render"},
        {"3", "Ephemeral NFT",
         en ? "temporary NFT, TTL / burn" : "\u0432\u0440\u0435\u043c\u0435\u043d\u043d\u044b\u0439 NFT, TTL / burn"},
        {"4", en ? "Verify NFT" : "\u041f\u0440\u043e\u0432\u0435\u0440\u0438\u0442\u044c NFT",
         en ? "signature, Merkle, source" : "\u043f\u043e\u0434\u043f\u0438\u0441\u044c, Merkle, source"},
        {"5", en ? "My NFT" : "\u041c\u043e\u0438 NFT",
         en ? "File + Code for this profile" : "File + Code \u0442\u0435\u043a\u0443\u0449\u0435\u0433\u043e \u043f\u0440\u043e\u0444\u0438\u043b\u044f"}};
    // A failure or cancel at this choice ends the whole NFT menu. The same inside a submenu ends
    // only that submenu, and its Status arrives below.
    const std::string a = d::lowered_answer(ZUB_TRY(d::draw_and_choose(en, "ZUB - NFT", items)));
    Status status;
    if (a == "0" || a == "esc") return {};
    // Leaving a submenu with "0" or "esc" returns success, so report_action says nothing and this
    // menu is drawn again without an extra Enter.
    if (a == "1") status = file_nft_menu(node_url, profile);
    else if (a == "2") status = code_nft_menu(node_url, profile);
    else if (a == "3") status = ephemeral_nft_menu(node_url, profile);
    else if (a == "4") status = nft_verify_menu(node_url);
    else if (a == "5") status = my_nft_screen(node_url, profile);
    else {
      // Here an unknown answer, an empty one included, is named, where the submenus silently
      // redraw. The pause keeps the message readable before the next round draws the menu.
      app::out(en ? "unknown command\n" : "\u043d\u0435\u0438\u0437\u0432\u0435\u0441\u0442\u043d\u0430\u044f \u043a\u043e\u043c\u0430\u043d\u0434\u0430\n");
      nft_press_enter(en);
      continue;
    }
    // Shows what a submenu or screen returned and keeps the loop going, so a node that cannot be
    // reached does not throw the user out of the NFT menu.
    d::report_action(status, en);
  }
}

}  // namespace zub::nft_menu
