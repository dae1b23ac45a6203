#pragma once

#include <string>

namespace zub::test {

// A TCP port the kernel just handed out on the IPv4 address `host` (0 when none could be had).
// The caller's program binds it right after; callers retry on the rare clash.
int free_port(const std::string& host = "127.0.0.1");

}  // namespace zub::test
