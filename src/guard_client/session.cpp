/*
 * Keeps the guard's session token in an owner-only file and extends the session from a detached
 * task. save_guard_session writes the file and guard_session_token reads it back, both judging the
 * folders first. The refresh loop waits one period, reads the token anew and posts it, so a
 * session stored in the meantime is used in the next round. Threads share the start flag, which is
 * atomic, and the replaceable wait, which a mutex guards.
 */
#include "guard_client/session.hpp"

#include <atomic>
#include <mutex>

#include "codec/text.hpp"
#include "guard_client/endpoint.hpp"
#include "guard_client/requests.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "platform/background.hpp"
#include "platform/files.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/owner_files.hpp"

namespace zub::guard_client {

namespace guard_session_detail {

// A session file is a few hundred bytes; a larger one is not ours.
constexpr std::uint64_t kSessionFileCap = 64 * 1024;

std::atomic<bool> g_refresh_started{false};
std::mutex g_wait_mutex;
std::function<void()> g_wait_for_tests;

void wait_one_period() {
  std::function<void()> wait;
  {
    // The function is copied under the lock and called after its release; otherwise
    // set_guard_refresh_wait_for_tests would block for as long as the wait lasts.
    std::lock_guard lock(g_wait_mutex);
    wait = g_wait_for_tests;
  }
  if (wait) return wait();
  platform::sleep_for(kRefreshPeriod);
}

[[noreturn]] void refresh_loop() {
  for (;;) {
    wait_one_period();
    (void)guard_session_refresh_once();
  }
}

}  // namespace guard_session_detail

std::filesystem::path guard_session_path() {
  return guard_home_dir() / "guard" / "guard_session.json";
}

Status refuse_shared_session_folder() {
  static constexpr secure_fs::UiText kGuardRole{"guard", "Guard"};
  const std::filesystem::path home = guard_home_dir();
  for (const std::filesystem::path& folder : {home, home / "guard"})
    ZUB_TRY(secure_fs::refuse_shared_folder_in_use({folder, kGuardRole, kCliHomeVar}));
  // In the data folder, the guard's folder is one of the client's own folders there as well.
  return secure_fs::refuse_foreign_folder(home / "guard");
}

Status save_guard_session(std::string_view guard_url, const nlohmann::json& reply) {
  if (!reply.is_object()) return {};
  auto token = reply.find("session_token");
  // Only the type is checked here: a blank string is still written, and guard_session_token later
  // reports it as no token.
  if (token == reply.end() || !token->is_string()) return {};
  std::uint64_t expires_at = 0;
  // A parsed non-negative integer is held as unsigned, but one set in code may be held as signed,
  // hence the second branch. So 1700 is kept in either form, while -5, 1.5 and "1700" leave 0 and
  // the token is still saved.
  if (auto at = reply.find("expires_at"); at != reply.end() && at->is_number_unsigned())
    expires_at = at->get<std::uint64_t>();
  else if (at != reply.end() && at->is_number_integer() && at->get<std::int64_t>() >= 0)
    expires_at = static_cast<std::uint64_t>(at->get<std::int64_t>());

  // The text will contain the token, hence the secret mode and the SecretBytes result.
  json::Writer w(json::Style::pretty, /*secret=*/true);
  w.begin_object();
  w.key("expires_at");
  w.unsigned_int(expires_at);
  w.key("guard_url");
  w.string(guard_url);
  w.key("kind");
  w.string(kSessionKind);
  w.key("schema");
  w.unsigned_int(1);
  w.key("session_token");
  w.string(token->get_ref<const std::string&>());
  w.end_object();
  SecretBytes text = w.take_secret();
  ZUB_TRY(refuse_shared_session_folder());
  return secure_fs::write_atomic_owner_only(guard_session_path(), text.view());
}

Result<std::optional<SecretBytes>> guard_session_token() {
  ZUB_TRY(refuse_shared_session_folder());
  const std::filesystem::path path = guard_session_path();
  auto bytes = secure_fs::read_file_capped(path, guard_session_detail::kSessionFileCap);
  if (!bytes) {
    // A failed read means "no session" only when nothing is found at the path. A file that is
    // there but cannot be read is an error, so session requests stop instead of going out without
    // a token.
    if (!platform::lstat_path(path)) return std::optional<SecretBytes>();
    return fail_with(std::move(bytes).error(), "cannot read {}", path.string());
  }
  SecretBytes content(*bytes);
  secure_wipe(bytes->data(), bytes->size());
  auto value = json::parse(content.text());
  if (!value) return fail_with(std::move(value).error(), "invalid {}", path.string());
  std::optional<SecretBytes> token;
  if (value->is_object()) {
    auto member = value->find("session_token");
    if (member != value->end() && member->is_string()) {
      std::string& text = member->get_ref<std::string&>();
      std::string_view trimmed = codec::trim(text);
      // `trimmed` is a view into `text`, so the token must be built before the wipe overwrites
      // those bytes.
      if (!trimmed.empty()) token.emplace(as_bytes(trimmed));
      secure_wipe(text.data(), text.size());
    }
  }
  return token;
}

Result<nlohmann::json> guard_session_refresh_once() {
  std::optional<SecretBytes> token = ZUB_TRY(guard_session_token());
  // A session request without a token is still sent, but a refresh has nothing to extend and stops
  // here.
  if (!token) return fail("guard_session.json is missing");
  return guard_post_with_token(kRefreshPath, nlohmann::json::object(), token->text());
}

void start_guard_session_refresh() {
  if (!secure_fs::portable_strict_mode()) return;
  // exchange returns the previous value, so of several simultaneous callers only one sees false
  // and goes on. The mode is tested first so that a call outside strict mode does not use up the
  // flag.
  if (guard_session_detail::g_refresh_started.exchange(true)) return;
  // Without a thread there is simply no refresh; the session lasts as the guard granted it.
  (void)platform::spawn_detached(guard_session_detail::refresh_loop);
}

void set_guard_refresh_wait_for_tests(std::function<void()> wait) {
  std::lock_guard lock(guard_session_detail::g_wait_mutex);
  guard_session_detail::g_wait_for_tests = std::move(wait);
}

}  // namespace zub::guard_client
