#include "app/console.hpp"
#include "app/lang.hpp"
#include "app/menu.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "app/sections.hpp"
#include "app/text.hpp"
#include "codec/peer_cell.hpp"
#include "codec/text.hpp"
#include "core/columns.hpp"

namespace zub::app {
namespace {

using platform::Key;

namespace settings_texts {
constexpr Text kTitle{"ZUB — Settings & Help", "ZUB — Настройки и помощь"};
constexpr Text kLanguage{"Language: ", "Язык: "};
constexpr Text kNotice{"Seed phrase is not translated: BIP39 words always stay English.",
                       "Seed phrase не переводится: BIP39 слова всегда English."};
constexpr Text kExample{"Example:", "Пример:"};
constexpr Text kGuideLabel{"Menu guide", "Инструкция по меню"};
constexpr Text kGuideHint{"CLI sections", "разделы CLI"};
constexpr Text kLayersHint{"layer difference", "разница слоев"};
constexpr Text kOtherLanguage{"Russian (RU)", "English"};
constexpr Text kBack{"Back", "Назад"};
constexpr Text kPage{"page", "стр."};
constexpr Text kPageKeys{"Enter / PgDn next · PgUp previous", "Enter / PgDn дальше · PgUp назад"};
constexpr Text kLastPageKeys{"Enter close · PgUp previous", "Enter закрыть · PgUp назад"};
}  // namespace settings_texts

// Each guide block with its English and Russian lines side by side.
struct Block {
  Text heading;
  std::vector<Text> lines;
};

const std::vector<Block> kGuide = {
    {{"1. My profile", "1. Мой профиль"},
     {{"1.1 Shows address, creation date, profile token and agent link.",
       "1.1 Показывает адрес, дату, токен профиля и ссылку агента."},
      {"1.2 The profile key (zubprf…) stays hidden until you ask to show it.",
       "1.2 Ключ профиля (zubprf…) скрыт, пока вы не попросите его показать."}}},
    {{"2. Wallet", "2. Кошелёк"},
     {{"2.1 Addresses, balances and wallet seed.", "2.1 Адреса, балансы и seed кошелька."},
      // Creation saves the wallet at once and asks for no words back: the guide says so.
      {"2.2 A new wallet is saved at once; its seed words (zubwlt1 key for ZUB Wallet) are shown "
       "on request: write them down before leaving the screen.",
       "2.2 Новый кошелёк сохраняется сразу; seed слова (ключ zubwlt1 для ZUB Wallet) показываются "
       "по запросу: запишите их до выхода с экрана."}}},
    {{"3. Sessions & Chat", "3. Сессии и чат"},
     {{"3.1 Temporary session with peer code.", "3.1 Временная сессия с кодом участника."},
      {"3.2 Chat and encrypted file transfer up to 50 MB.", "3.2 Чат и зашифрованная передача файлов до 50 MB."},
      {"3.3 Session lives until CLI exit or explicit close.",
       "3.3 Сессия живет до закрытия CLI или команды закрытия."}}},
    {{"4. Storage", "4. Storage"},
     {{"4.1 Data storage: local vault, cloud storage, upload/download.",
       "4.1 Хранение данных: local vault, cloud storage, upload/download."},
      {"4.2 This is the file placement layer.", "4.2 Это слой размещения файлов."}}},
    {{"5. Files: sign & encrypt", "5. Файлы: подпись и шифрование"},
     {{"5.1 Sign, encrypt and verify files.", "5.1 Подписать файл, зашифровать, проверить подпись."},
      {"5.2 This is a cryptographic wrapper around a file.", "5.2 Это крипто-обертка вокруг файла."}}},
    {{"6. NFT", "6. NFT"},
     {{"6.1 File NFT, Code NFT, Ephemeral NFT.", "6.1 File NFT, Code NFT, Ephemeral NFT."},
      {"6.2 Mint, manifest, verify, download/render.", "6.2 Mint, manifest, verify, download/render."}}},
    {{"7. Mining", "7. Майнинг"},
     {{"7.1 Guard link, miner start/stop.", "7.1 Связка с Guard, запуск/остановка майнера."},
      {"7.2 Miner status, rewards and subnet dashboard.", "7.2 Статус майнера, награды и subnet dashboard."}}},
    {{"8. My node", "8. Моя нода"},
     {{"8.1 Node connection and status checks.", "8.1 Подключение и проверка статуса ноды."},
      {"8.2 Admin actions live in a separate section.", "8.2 Admin-действия вынесены в отдельный раздел."}}},
    {{"9. Settings & Help", "9. Настройки и помощь"},
     {{"9.1 Guides and EN/RU language switch.", "9.1 Инструкции и переключение языка EN/RU."}}},
    {{"z. Notes", "z. Notes"},
     {{"z.1 Local CLI notes.", "z.1 Локальные заметки в CLI."},
      {"z.2 Quick records without a separate service.", "z.2 Быстрые записи без отдельного сервиса."}}},
    {{"x. QIP", "x. QIP"},
     {{"x.1 Sign a file's QIP attestation: who made it, signed with your profile key.",
       "x.1 Подписать QIP-аттестацию файла: кто его создал, подписью ключа профиля."},
      {"x.2 Verify an attestation and publish it to the network.",
       "x.2 Проверить аттестацию и опубликовать её в сети."}}},
};

const std::vector<Block> kLayers = {
    {{"4. Storage", "4. Storage"},
     {{"1. Where the file lives: local vault / cloud storage / ZUB node.",
       "1. Где файл лежит: local vault / cloud storage / ZUB node."},
      {"2. Actions: create vault, connect vault, upload/download.",
       "2. Операции: создать vault, подключить vault, upload/download."},
      {"3. This is the storage infrastructure layer.", "3. Это инфраструктура хранения."}}},
    {{"5. Secure Files", "5. Secure Files"},
     {{"1. What happens to the file before storage/transfer.",
       "1. Что происходит с файлом перед хранением/передачей."},
      {"2. Actions: sign, encrypt for me, encrypt for user, verify.",
       "2. Операции: sign, encrypt for me, encrypt for user, verify."},
      {"3. This is the security/crypto layer.", "3. Это security/crypto слой."}}},
};

constexpr Text kLayersExample{"Secure Files encrypts the file -> Storage stores the encrypted bundle.",
                              "Secure Files шифрует файл -> Storage хранит encrypted bundle."};

void title(bool english) {
  clear_screen();
  out(paint(color::kGrey, settings_texts::kTitle(english)) + "\n");
  out(paint(color::kGrey, heavy_rule()) + "\n");
}

void blocks(const std::vector<Block>& list, bool english) {
  for (const auto& block : list) {
    out(paint(color::kGreen, block.heading(english)) + "\n");
    for (const Text& line : block.lines) out("   " + std::string(line(english)) + "\n");
    out("\n");
  }
}

// One line of the paged guide, already cut to the window's width.
struct GuideLine {
  std::string text;
  bool heading = false;
};

// `text` broken at blanks into lines of at most `width` characters after `indent`; a word longer
// than a line is cut.
void wrap_into(std::vector<GuideLine>& lines, std::string_view text, std::size_t indent,
               std::size_t width) {
  const std::size_t room = width > indent + 10 ? width - indent : 10;
  std::string line;
  std::size_t used = 0;
  auto flush_line = [&] {
    lines.push_back({std::string(indent, ' ') + line, false});
    line.clear();
    used = 0;
  };
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    std::string word = codec::utf8_first_chars(text.substr(at, end - at), room);
    const std::size_t n = codec::text_columns(word);
    if (used > 0 && used + 1 + n > room) flush_line();
    if (used > 0) {
      line += ' ';
      ++used;
    }
    line += word;
    used += n;
    at = end + 1;
  }
  if (used > 0) flush_line();
}

std::vector<GuideLine> guide_lines(bool english, std::size_t width) {
  std::vector<GuideLine> lines;
  for (const auto& block : kGuide) {
    lines.push_back({codec::utf8_first_chars(block.heading(english), width), true});
    for (const Text& line : block.lines) wrap_into(lines, line(english), 3, width);
    lines.push_back({});
  }
  while (!lines.empty() && lines.back().text.empty()) lines.pop_back();
  return lines;
}

}  // namespace

void menu_guide_screen(bool english) {
  // The title (two lines), a blank line, the page, a blank line and the footer line.
  constexpr std::size_t kFrameLines = 5;
  std::size_t first = 0;
  for (;;) {
    platform::TermSize size{80, 24};
    if (auto known = term().size()) size = *known;
    const std::size_t page = size.rows > kFrameLines + 1 ? size.rows - kFrameLines : 1;
    const std::vector<GuideLine> lines = guide_lines(english, size.cols);
    const std::size_t pages = std::max<std::size_t>(1, (lines.size() + page - 1) / page);
    first = std::min(first, (pages - 1) * page) / page * page;
    title(english);
    out("\n");
    for (std::size_t i = first; i < std::min(lines.size(), first + page); ++i)
      out((lines[i].heading ? paint(color::kGreen, lines[i].text) : lines[i].text) + "\n");
    for (std::size_t i = std::min(lines.size(), first + page); i < first + page; ++i) out("\n");
    out("\n");
    // The footer stays on the last line: the keys are named only where the line holds them.
    const std::string back = "ESC < " + std::string(settings_texts::kBack(english));
    std::string where = fmt::format("  {} {}/{}", settings_texts::kPage(english), first / page + 1, pages);
    // On the last page Enter closes the guide: there is no next page to name.
    const bool last_page = first + page >= lines.size();
    const std::string keys = fmt::format(
        " · {}", last_page ? settings_texts::kLastPageKeys(english) : settings_texts::kPageKeys(english));
    if (pages > 1 && codec::text_columns(back + where + keys) < size.cols) where += keys;
    out(std::string(color::kGreen) + "ESC < " + std::string(color::kGold) +
        std::string(settings_texts::kBack(english)) + std::string(color::kReset) +
        paint(color::kDim, where));
    flush_quietly();
    if (!term().enter_raw()) return;
    auto key = term().read_event();
    terminal_restore_mode();
    if (!key) return;
    switch (key->key) {
      case Key::kEsc:
        return;
      case Key::kEnter:
        if (first + page >= lines.size()) return;
        first += page;
        break;
      case Key::kPageDown:
      case Key::kDown:
        if (first + page < lines.size()) first += page;
        break;
      case Key::kPageUp:
      case Key::kUp:
        first = first >= page ? first - page : 0;
        break;
      case Key::kChar:
        if (key->types_char() && key->ch == U' ' && first + page < lines.size()) first += page;
        break;
      default:
        break;
    }
  }
}

namespace {

void layers_page(bool english) {
  title(english);
  out("\n");
  blocks(kLayers, english);
  out(paint(color::kGrey, settings_texts::kExample(english)) + "\n");
  out("   " + std::string(kLayersExample(english)) + "\n\n");
  out("\n");
  out(std::string(color::kGreen) + "ESC < " + std::string(color::kGold) +
      std::string(settings_texts::kBack(english)) + std::string(color::kReset) + "\n");
  flush_quietly();
  (void)prompt_line_esc("");
}

}  // namespace

Status settings_help_screen(bool& english) {
  for (;;) {
    std::vector<MenuItem> items = {
        {"1", std::string(settings_texts::kGuideLabel(english)), std::string(settings_texts::kGuideHint(english))},
        {"2", "Storage vs Secure Files", std::string(settings_texts::kLayersHint(english))},
        {"3", std::string(settings_texts::kOtherLanguage(english)), ""},
    };
    // The notice and its empty line stand under the table whatever the window: the menu keeps
    // room for them under its input line, and a window too low for all shows what the layout keeps
    // in view and counts the rest. A resize draws the screen anew.
    const auto draw = [&] {
      title(english);
      out(paint(color::kDim, std::string(settings_texts::kLanguage(english)) + (english ? "EN" : "RU")) + "\n\n");
      menu_rows_under(paint(color::kDim, settings_texts::kNotice(english)) + "\n\n");
      menu_render(items, back_mode(english), false, 0);
      flush_quietly();
    };
    draw();
    std::string answer = ZUB_TRY(menu_select(items, "esc", draw));
    std::string_view a = codec::trim(answer);
    if (a == "back" || a == "esc" || a == "q") return {};
    if (a == "1") menu_guide_screen(english);
    if (a == "2") layers_page(english);
    if (a == "3") {
      ui_lang_store(!english);
      english = !english;
    }
  }
}

}  // namespace zub::app
