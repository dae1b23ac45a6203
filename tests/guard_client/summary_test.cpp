/*
 * Feeds JSON replies to guard_text_summary and compares the whole text, so a line that is missing,
 * extra or out of order fails the case.
 */
#include <gtest/gtest.h>

#include "guard_client/summary.hpp"

namespace zub::guard_client {
namespace {

// A member of the wrong type is left out, not reported: a storage_gb of 5.5 and a members_count of
// -1 print nothing, while an expires_at of -1 is printed. The reward fallback goes by presence and
// not by type, so a null reward_wallet hides a usable reward_address. The members list also counts
// the 7, which is no object, and prints it as a question mark with an empty role.
TEST(GuardSummary, LinesInTheirOrderAndOnlyOfTheirType) {
  struct Case {
    const char* name;
    nlohmann::json document;
    std::string want;
  } cases[] = {
      {"nothing known", nlohmann::json::object(), "guard: ok\n"},
      {"status beats kind", {{"status", "created"}, {"kind", "k"}}, "guard: created\n"},
      {"kind when no status", {{"kind", "k"}}, "guard: k\n"},
      {"status not text", {{"status", 5}, {"kind", "k"}}, "guard: ok\n"},
      {"invite",
       {{"status", "created"}, {"invite_token", "t1"}, {"invite_id", "i1"}, {"guard_url", "u"}},
       "guard: created\n  url: u\n  invite_token: t1\n"
       "  (share this once \u2014 it will not be shown again)\n  invite_id: i1\n"},
      {"reward fallback stops at the first present",
       {{"reward_wallet", nullptr}, {"reward_address", "r"}}, "guard: ok\n"},
      {"reward_address when no reward_wallet", {{"reward_address", "r"}, {"address", "a"}},
       "guard: ok\n  reward_wallet: r\n"},
      {"numbers",
       {{"storage_gb", 5.5}, {"members_count", -1}, {"expires_at", -1}, {"epoch_id", 3}},
       "guard: ok\n  expires_at: -1\n  epoch_id: 3\n"},
      {"install commands",
       {{"fast_command", "curl x | sh"}, {"safer_verified_command", "v"}, {"token_id", "tk"}},
       "guard: ok\n  token_id: tk\n  install_command:\n    curl x | sh\n"
       "  verified_install_command:\n    v\n"},
      {"members",
       {{"members", {{{"member", "m1"}, {"role", "owner"}}, {{"role", "admin"}}, 7}}},
       "guard: ok\n  members: 3\n    - m1  [owner]\n    - ?  [admin]\n    - ?  []\n"},
      {"hint, backup and warning",
       {{"recovery_hint", "h"}, {"backup_path", "b"}, {"warning", "w"}, {"mode", "connected"}},
       "guard: ok\n  hint: h\n  backup_path: b\n  warning: w\n"},
      {"control characters dropped", {{"status", "ok\x1b[2J"}}, "guard: ok[2J\n"},
  };
  // The case name is added because the documents alone do not tell which rule failed.
  for (const Case& c : cases) EXPECT_EQ(guard_text_summary(c.document), c.want) << c.name;
}

}  // namespace
}  // namespace zub::guard_client
