#include "secure_http/refusal.hpp"

#include <fmt/format.h>

#include "json/peer.hpp"
#include "json/record.hpp"
#include "secure_fs/ui_lang.hpp"

namespace zub::secure_http {

namespace {

constexpr secure_fs::UiText kRefused{"{} was refused: {}", "{}: отказано: {}"};
constexpr secure_fs::UiText kRefusedSilently{"{} was refused, with no reason given",
                                             "{}: отказано, причина не названа"};

}  // namespace

bool says_no(const nlohmann::json& reply) {
  if (!reply.is_object()) return false;
  const auto ok = reply.find("ok");
  return ok != reply.end() && ok->is_boolean() && !ok->get<bool>();
}

Status refused_if_no(bool ok, const std::optional<codec::PeerText>& reason, std::string_view what) {
  if (ok) return {};
  if (!reason || reason->line().empty()) return fail("{}", fmt::format(fmt::runtime(kRefusedSilently.now()), what));
  return fail("{}", fmt::format(fmt::runtime(kRefused.now()), what, reason->line()));
}

Status refused_if_no(const nlohmann::json& reply, std::string_view what) {
  if (!says_no(reply)) return {};
  std::optional<codec::PeerText> reason;
  for (const char* member : {"error", "message"})
    if (auto at = reply.find(member); !reason && at != reply.end() && !at->is_null()) reason = json::peer_value(*at);
  return refused_if_no(false, reason, what);
}

Result<nlohmann::json> unless_refused(Result<nlohmann::json> reply, std::string_view what) {
  if (reply) ZUB_TRY(refused_if_no(*reply, what));
  return reply;
}

Status body_refused_if_no(std::string_view body, std::string_view what, bool* said_no) {
  auto value = json::parse(body);
  const bool no = value && says_no(*value);
  if (said_no) *said_no = no;
  return no ? refused_if_no(*value, what) : Status{};
}

}  // namespace zub::secure_http
