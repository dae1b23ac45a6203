#pragma once
// What the release checks say on standard error besides a command's result (the fall-back
// warning, the anti-rollback notice). The program decides where it goes: a run with --json keeps
// standard error for its one document, and the full-screen console shows it once it ended.

#include <string_view>

namespace zub::release {

using NoticeSink = void (*)(std::string_view line);
// nullptr puts back the default: standard error at once.
void set_notice_sink(NoticeSink sink);
// One line (with its line end).
void notice(std::string_view line);

}  // namespace zub::release
