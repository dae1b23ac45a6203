#include "app/console.hpp"
#include "app/lang.hpp"
#include "app/menu.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "app/sections.hpp"
#include "app/text.hpp"
#include "codec/text.hpp"

namespace zub::app {
namespace {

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

void help_page(bool english, bool guide) {
  title(english);
  out("\n");
  if (guide) {
    blocks(kGuide, english);
    out("\n\n");
  } else {
    blocks(kLayers, english);
    out(paint(color::kGrey, settings_texts::kExample(english)) + "\n");
    out("   " + std::string(kLayersExample(english)) + "\n\n");
    out("\n");
  }
  out(std::string(color::kGreen) + "ESC < " + std::string(color::kGold) +
      std::string(settings_texts::kBack(english)) + std::string(color::kReset) + "\n");
  flush_quietly();
  (void)prompt_line_esc("");
}

}  // namespace

Status settings_help_screen(bool& english) {
  for (;;) {
    title(english);
    out(paint(color::kDim, std::string(settings_texts::kLanguage(english)) + (english ? "EN" : "RU")) + "\n\n");
    std::vector<MenuItem> items = {
        {"1", std::string(settings_texts::kGuideLabel(english)), std::string(settings_texts::kGuideHint(english))},
        {"2", "Storage vs Secure Files", std::string(settings_texts::kLayersHint(english))},
        {"3", std::string(settings_texts::kOtherLanguage(english)), ""},
    };
    menu_render(items, back_mode(english), false, 0);
    out(paint(color::kDim, settings_texts::kNotice(english)) + "\n\n");
    flush_quietly();
    std::string answer = ZUB_TRY(menu_select(items, "esc"));
    std::string_view a = codec::trim(answer);
    if (a == "back" || a == "esc" || a == "q") return {};
    if (a == "1") help_page(english, true);
    if (a == "2") help_page(english, false);
    if (a == "3") {
      ui_lang_store(!english);
      english = !english;
    }
  }
}

}  // namespace zub::app
