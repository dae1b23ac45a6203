#include "app/console.hpp"
#include "app/lang.hpp"
#include "app/links.hpp"
#include "app/menu.hpp"
#include "app/node_api.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "app/sections.hpp"
#include "app/text.hpp"
#include "codec/percent.hpp"
#include "codec/text.hpp"
#include "core/truncate.hpp"
#include "json/record.hpp"
#include "secure_http/body.hpp"
#include "secure_http/client.hpp"
#include "secure_http/status.hpp"

namespace zub::app {
namespace {

namespace qip_section_texts {
constexpr Text kSign{"Sign file", "Подписать файл"};
constexpr Text kSignHint{".qip v2 hybrid, local", ".qip v2 hybrid, локально"};
constexpr Text kVerify{"Verify .qip", "Проверить .qip"};
constexpr Text kVerifyHint{"file + signature", "файл + подпись"};
constexpr Text kPublish{"Publish to ZUB", "Опубликовать в ZUB"};
constexpr Text kFind{"Find by hash", "Найти запись по хэшу"};
constexpr Text kUnknown{"Unknown command.", "Неизвестная команда."};
constexpr Text kError{"Error", "Ошибка"};
constexpr Text kNodeApi{"Node API", "API ноды"};
constexpr Text kQipPath{"QIP path: ", "Путь к .qip: "};
}  // namespace qip_section_texts

Result<std::string> prompt_api(bool english, std::string_view default_api) {
  std::string answer = ZUB_TRY(prompt_line(std::string(qip_section_texts::kNodeApi(english)) + " [" +
                                           std::string(default_api) + "]: "));
  std::string_view api = codec::trim(answer);
  return std::string(api.empty() ? default_api : api);
}

std::string text_or_empty(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Status qip_publish_screen(bool english, std::string_view default_api) {
  std::string path_answer = ZUB_TRY(prompt_line(qip_section_texts::kQipPath(english)));
  std::string path(codec::trim(path_answer));
  std::string api = ZUB_TRY(prompt_api(english, default_api));
  auto file = ZUB_TRY(plugins().qip_file_read(path));
  auto reply = ZUB_TRY(qip_records_post(api, file.dump()));
  if (reply.transport_error)
    return fail_with(Error(*reply.transport_error), "failed to publish QIP record");
  if (reply.status < 200 || reply.status > 299)
    return fail("QIP publish rejected: HTTP {} {}", secure_http::status_text(reply.status),
                truncate_chars(reply.text, 1024));
  if (!reply.is_json) {
    auto parsed = json::parse(reply.text);
    if (!parsed) return fail_with(std::move(parsed).error(), "node returned non-json QIP publish response");
  }
  const nlohmann::json& body = reply.body;
  nlohmann::json record = body.is_object() && body.contains("record") ? body["record"] : nlohmann::json();
  auto& ref = file["zub_record"];
  if (!ref.is_object()) ref = nlohmann::ordered_json::object();
  ref["published"] = true;
  ref["record_id"] = text_or_empty(record, "record_id");
  ref["height"] = json_u64_or_zero(record, "height");
  ref["tx_hash"] = text_or_empty(record, "tx_hash");
  bool top_root = body.is_object() && body.contains("qip_root") && body["qip_root"].is_string();
  std::string root = top_root ? body["qip_root"].get<std::string>() : text_or_empty(record, "qip_root");
  ref["qip_root"] = root;
  if (!ref.contains("proof")) ref["proof"] = nlohmann::ordered_json::array();
  ZUB_TRY(plugins().qip_file_write(path, file));
  out("QIP published: " + codec::filter_control_chars(ref["record_id"].get<std::string>()) + "\n");
  out("qip_root: " + codec::filter_control_chars(root) + "\n");
  flush_quietly();
  pause_press_enter();
  return {};
}

Status qip_find_screen(bool english, std::string_view default_api) {
  std::string answer = ZUB_TRY(prompt_line("artifact_hash: "));
  std::string hash(codec::trim(answer));
  std::string api = ZUB_TRY(prompt_api(english, default_api));
  ZUB_TRY(plugins().qip_find_by_hash(api, hash));
  pause_press_enter();
  return {};
}

Status qip_find_by_hash_default(std::string_view api, std::string_view hash) {
  std::string base(api);
  while (!base.empty() && base.back() == '/') base.pop_back();
  auto client = ZUB_TRY(secure_http::policy_http_client());
  auto request = ZUB_TRY(secure_http::policy_get(
      client, base + "/qip/by-hash/" + codec::percent_encode(hash, codec::PercentEncodeSet::component)));
  auto response = std::move(request).send();
  if (!response) return fail_with(response.error(), "failed to query QIP records");
  auto text = secure_http::read_text_body(*response, secure_http::kApiReplyLimit);
  std::string body = text ? *text : std::string();
  if (!response->is_success())
    return fail("QIP find rejected: HTTP {} {}", secure_http::status_text(response->status()),
                truncate_chars(body, 1024));
  auto parsed = json::parse(body);
  if (!parsed) return fail_with(std::move(parsed).error(), "node returned non-json");
  const nlohmann::json& value = *parsed;
  nlohmann::json records = value.is_object() && value.contains("records") && value["records"].is_array()
                               ? value["records"]
                               : nlohmann::json::array();
  if (records.empty()) {
    out("RECORD NOT FOUND\n");
    flush_quietly();
    return {};
  }
  outf("RECORD FOUND: {}\n", records.size());
  for (const auto& r : records) {
    auto field = [&](std::string_view key) -> std::string {
      if (!r.is_object() || !r.contains(key)) return "";
      const auto& v = r[std::string(key)];
      return codec::filter_control_chars(
          truncate_chars(v.is_string() ? v.get<std::string>() : v.dump(), 256));
    };
    outf("- {} | {} | height {} | {}\n", field("record_id"), field("status"), field("height"),
         field("artifact_name"));
  }
  flush_quietly();
  return {};
}

Status qip_section(std::string_view chat_link, MainProfile& main_profile) {
  std::string default_api = chat_base_url(chat_link);
  for (;;) {
    bool english = ui_is_english();
    out("\x1b[2J\x1b[H\n");
    out(paint(color::kGreen, "ZUB — QIP") + "\n");
    out(paint(color::kWhite, heavy_rule()) + "\n");
    std::vector<MenuItem> items = {
        {"1", std::string(qip_section_texts::kSign(english)), std::string(qip_section_texts::kSignHint(english))},
        {"2", std::string(qip_section_texts::kVerify(english)), std::string(qip_section_texts::kVerifyHint(english))},
        {"3", std::string(qip_section_texts::kPublish(english)), "/qip/records"},
        {"4", std::string(qip_section_texts::kFind(english)), "/qip/by-hash"},
    };
    menu_render(items, back_mode(english), false, 0);
    std::string answer = ZUB_TRY(menu_select(items, "esc"));
    std::string_view a = codec::trim(answer);
    if (a == "esc" || a == "q" || a == "quit") return {};
    Status task;
    if (a == "1")
      task = plugins().qip_create_menu(main_profile);
    else if (a == "2")
      task = plugins().qip_verify_menu();
    else if (a == "3")
      task = qip_publish_screen(english, default_api);
    else if (a == "4")
      task = qip_find_screen(english, default_api);
    else {
      out(std::string(qip_section_texts::kUnknown(english)) + "\n");
      flush_quietly();
      pause_press_enter();
      continue;
    }
    if (!task && !is_cancelled_error(task.error())) {
      out(paint(color::kGold, std::string(qip_section_texts::kError(english)) + ": " +
                                  codec::filter_control_chars(task.error().render())) + "\n");
      flush_quietly();
      pause_press_enter();
    }
  }
}

}  // namespace zub::app
