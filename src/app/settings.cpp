#include "app/console.hpp"
#include "app/lang.hpp"
#include "app/menu.hpp"
#include "app/palette.hpp"
#include "app/screen_layout.hpp"
#include "app/sections.hpp"
#include "app/text.hpp"
#include "codec/text.hpp"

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

// The back hint under a help page, and the page's keys. The page is the screen's rows, laid out by
// the screen's layout at the window's size each time it is drawn: a window too low for all shows
// its title and first rows (a page is read from its start) with the rest counted, and the back
// hint stays in view at its foot. PgDn, Down, Space and Enter show the next rows, PgUp and
// Up the rows before; Enter with no rows left below, and Esc, close the page.
void back_hint_and_wait(bool english) {
  out(std::string(color::kGreen) + "ESC < " + std::string(color::kGold) +
      std::string(settings_texts::kBack(english)) + std::string(color::kReset) + "\n");
  const std::size_t screen_before = screen_mark();
  HeadPlace head{.from_top = true};
  (void)draw_fitted_screen(screen_before, 0, head);
  flush_quietly();
  if (!term().enter_raw()) return;
  for (;;) {
    auto key = term().read_event();
    if (!key || key->key == Key::kEsc) break;
    if (key->key == Key::kEnter && !head.rows_below) break;
    const bool on = key->key == Key::kEnter || key->key == Key::kPageDown || key->key == Key::kDown ||
                    (key->key == Key::kChar && key->types_char() && key->ch == U' ');
    const bool back = key->key == Key::kPageUp || key->key == Key::kUp;
    if (key->key == Key::kResize && !draw_fitted_screen(screen_before, 0, head)) screen_replay(screen_before);
    if ((on || back) && head.windowed) (void)draw_fitted_screen(screen_before, 0, head, on ? 1 : -1);
  }
  terminal_restore_mode();
}

}  // namespace

// The guide is written whole, its paragraphs unbroken, and left to the screen's layout like every
// other screen: the console's writer breaks each paragraph at blanks at the width the screen is
// laid out in (the rows it goes on in indented as it is), nothing of it cut, and a resize lays the
// same text out again at the new width.
void menu_guide_screen(bool english) {
  title(english);
  out("\n");
  blocks(kGuide, english);
  out("\n\n");
  back_hint_and_wait(english);
}

namespace {

void layers_page(bool english) {
  title(english);
  out("\n");
  blocks(kLayers, english);
  out(paint(color::kGrey, settings_texts::kExample(english)) + "\n");
  out("   " + std::string(kLayersExample(english)) + "\n\n");
  out("\n");
  back_hint_and_wait(english);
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
