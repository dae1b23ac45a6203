#pragma once
// The subnet commands' results on the fake terminal, in order with the questions written there.

#include "platform/terminal.hpp"
#include "subnet_cli/subnet_command.hpp"

namespace zub::subnet_cli::test_output {

inline Status write_on_console(std::string_view text) {
  ZUB_TRY(platform::console().write(text));
  return platform::console().flush();
}

inline const SubnetOutput& on_console() {
  static const SubnetOutput output{[](std::string_view text) { (void)write_on_console(text); },
                                   write_on_console};
  return output;
}

}  // namespace zub::subnet_cli::test_output
