// Runs the interactive mode as the dispatcher does (alternate screen, splash, interactive_main,
// restore), with a stand-in profile that opens with the password "pw", for terminal tests.

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/interactive.hpp"
#include "app/lang.hpp"
#include "app/plugins.hpp"
#include "app/prompt.hpp"
#include "app/shell.hpp"
#include "platform/terminal.hpp"

namespace {

class HostProfile final : public zub::app::MainProfile {
 public:
  std::string node_id() const override { return "node-e2e-0001"; }
  std::optional<zub::app::ProfileDeviceBinding> device_binding() const override { return {}; }
};

// Ends with _Exit, which runs no destructors or atexit handlers, so the terminal has to be
// restored here first. The status is 130 (128 + 2, as for SIGINT) for SIGTERM and SIGHUP too.
extern "C" void on_signal(int) {
  zub::platform::terminal_restore_emergency();
  std::_Exit(130);
}

}  // namespace

int main(int argc, char** argv) {
  // Installed before the frame can switch screens, so a signal during the session still goes
  // through the restore.
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  std::signal(SIGHUP, on_signal);
  auto& p = zub::app::plugins();
  p.integrity_task = [] { return zub::Status{}; };
  p.profile.profile_exists = [] { return true; };
  p.profile.profile_load = [](std::string_view password) -> zub::Result<zub::app::MainProfilePtr> {
    if (password != "pw") return zub::fail("wrong password");
    return std::make_unique<HostProfile>();
  };
  // The typed key is compared with nothing: whatever the prompt returns opens the same HostProfile
  // as the password.
  p.profile.profile_restore_screen = []() -> zub::Result<zub::app::MainProfilePtr> {
    auto key = ZUB_TRY(zub::app::prompt_secret("Profile key (zubprf…): "));
    return std::make_unique<HostProfile>();
  };
  std::vector<std::string> words(argv + 1, argv + argc);
  zub::app::InteractiveFrame frame{[] {
                                     if (!zub::platform::terminal_enter_alt_screen()) std::_Exit(1);
                                   },
                                   [] { zub::app::digital_rain(); }};
  auto status = zub::app::interactive_main_with(words, frame);
  // Restored before the error is printed, so that the message lands on the normal screen and does
  // not vanish with the alternate one.
  zub::platform::terminal_restore_emergency();
  // A cancelled session prints nothing and exits with 0, like a normal end.
  if (!status && !zub::app::is_cancelled_error(status.error())) {
    std::fprintf(stderr, "zub_cli error: %s\n", status.error().render().c_str());
    return 1;
  }
  return 0;
}
