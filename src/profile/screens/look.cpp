/*
 * Prints a failure as a block of its own and flushes before pausing, so the message is visible
 * meanwhile.
 */
#include "profile/screens/look.hpp"

#include "app/lang.hpp"
#include "codec/text.hpp"

namespace zub::profile::screens {

void show_failure(bool english, const Error& error) {
  app::out("\n" + std::string(kErrorLabel(english)) + ": " +
           app::error_text(error) + "\n\n");
  app::flush_quietly();
  app::pause_enter_continue(english);
}

}  // namespace zub::profile::screens
