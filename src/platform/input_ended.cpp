/*
 * Builds the error for closed console input and recognises it by its message text, at any depth of
 * the cause chain.
 */
#include "platform/terminal.hpp"

namespace zub::platform {
namespace {
constexpr std::string_view kInputEnded = "console input closed";
}  // namespace

Error input_ended_error() { return Error(std::string(kInputEnded)); }

bool is_input_ended(const Error& error) {
  for (const Error* e = &error; e != nullptr; e = e->cause())
    if (e->message() == kInputEnded) return true;
  return false;
}

}  // namespace zub::platform
