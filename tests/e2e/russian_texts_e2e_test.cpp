// Russian mode speaks Russian on the screens that used to keep English words: the storage hub's
// title, the profile data labels, the vault's words for a node it cannot reach, the extract
// screen's title and its size and hash rows, and the release check's warning written once the
// console ended.

#include "e2e/pane.hpp"
#include "support/fake_zub_node.hpp"
#include "support/files.hpp"
#include "support/ports.hpp"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

void expect_on_screen(const Pane& pane, const std::string& russian, const std::string& english) {
  ASSERT_TRUE(pane.wait_for(russian)) << pane.screen();
  EXPECT_EQ(pane.screen().find(english), std::string::npos) << pane.screen();
}

TEST(RussianTextsE2E, StorageProfileAndVaultScreensAreRussian) {
  REQUIRE_TMUX();
  FakeZubNode node;
  const ClosedPort closed;
  Pane pane;
  TempDir work;
  const fs::path vaults = work.path() / "vaults";
  fs::create_directories(vaults);
  const fs::path input = work.path() / "report.txt";
  { std::ofstream(input) << "quarterly numbers\n"; }
  const fs::path err = fs::path(pane.temp()) / "err.txt";
  // Russian from the start, so that what the run says while the console starts is Russian too.
  std::ofstream(pane.data() / "ui_lang.txt") << "ru";
  pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1") + " 2>" + shell_quote(err.string()),
             "ZUB_NODE_URL=" + shell_quote(closed.url()) + " ");
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Локальный профиль не найден", "1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Создайте пароль профиля:", "profile-password"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Повторите пароль профиля:", "profile-password"));
  ASSERT_TRUE(pane.waits_for_key_at("Показать ключ")) << pane.screen();
  pane.keys("Escape");

  // My profile → Profile data.
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "выбери раздел:", "1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Данные профиля", "3"));
  ASSERT_NO_FATAL_FAILURE(expect_on_screen(pane, "ZUB — ДАННЫЕ ПРОФИЛЯ", "Node ID"));
  const std::string data = pane.screen();
  for (const std::string label : {"ID ноды:", "Агент:", "Токен:", "Отпечаток:"})
    EXPECT_NE(data.find(label), std::string::npos) << label << "\n" << data;
  for (const std::string label : {"Agent:", "Token:", "Fingerprint:"})
    EXPECT_EQ(data.find(label), std::string::npos) << label << "\n" << data;
  // The data screen's pause takes its key once what it shows was in view: Enter goes back to the
  // profile menu, Escape from there to the main menu.
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_TRUE(pane.waits_for_key_at("Данные профиля")) << pane.screen();
  pane.keys("Escape");

  // Storage: the hub, then a new vault made while the node can't be reached.
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "выбери раздел:", "4"));
  ASSERT_NO_FATAL_FAILURE(expect_on_screen(pane, "ZUB — ХРАНИЛИЩЕ", "STORAGE HUB"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Локальное хранилище", "1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Открыть локальный Vault", "1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Папка vault [", vaults.string()));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Имя vault (/random): ", "ru"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Размер vault в GB: ", "1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Метка: ", ""));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Создать offline", "1"));
  ASSERT_NO_FATAL_FAILURE(confirm_prompt(pane, "Пароль vault: ", "vault-password-1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Повторите пароль vault: ", "vault-password-1"));
  ASSERT_TRUE(pane.wait_for("vault создан")) << pane.screen();
  // (Each a row's part: the window breaks the lines.)
  ASSERT_NO_FATAL_FAILURE(expect_on_screen(pane, "anchor-эндпоинтом vault на", "failed to contact"));
  ASSERT_NO_FATAL_FAILURE(expect_on_screen(pane, "receipt-эндпоинтом ZUB-ноды", "failed to contact"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "[Enter]", ""));

  // A file in, then the extract screen.
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Отключить vault", "3"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Путь входного файла: ", input.string()));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "[Enter]", ""));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Отключить vault", "4"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "↑/↓ выбрать файл", "1"));
  ASSERT_NO_FATAL_FAILURE(expect_on_screen(pane, "размер : 18 байт", "EXTRACT FILE"));
  const std::string extract = pane.screen();
  EXPECT_NE(extract.find("ZUB — ИЗВЛЕЧЬ ФАЙЛ ИЗ VAULT"), std::string::npos) << extract;
  EXPECT_NE(extract.find("хэш    : "), std::string::npos) << extract;
  EXPECT_EQ(extract.find("size :"), std::string::npos) << extract;
  EXPECT_EQ(extract.find("sha  :"), std::string::npos) << extract;

  pane.terminate_program();
  ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  // What the release check said while the console ran comes now, in Russian too.
  std::ifstream in(err);
  const std::string said((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(said.find("warning: release history unavailable"), std::string::npos) << said;
  EXPECT_NE(said.find("предупреждение: история релизов недоступна"), std::string::npos) << said;
}

}  // namespace
}  // namespace zub::test
