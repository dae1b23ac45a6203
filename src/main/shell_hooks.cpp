#include "main/shell_hooks.hpp"

#include "app/shell.hpp"

namespace zub::cli {

bool ui_english() { return app::ui_is_english(); }

void error_pause() { app::error_pause_before_exit(); }

Status run_interactive_mode() {
  app::digital_rain();
  return app::interactive_main();
}

}  // namespace zub::cli
