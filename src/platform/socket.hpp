#pragma once
// A look at a connected TCP socket that a library opened (the HTTP client's idle connections).

namespace zub::platform {

// True when `fd` is a TCP socket whose local port is `local_port` and bytes from its peer wait
// on it to be read; false otherwise (nothing waits, the peer closed, `fd` is something else).
// Takes nothing away from what waits.
bool socket_has_waiting_input(int fd, int local_port);

}  // namespace zub::platform
