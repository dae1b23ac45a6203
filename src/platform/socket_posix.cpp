/*
 * Checks that a descriptor is an internet socket on the expected local port, then peeks at it
 * without blocking.
 */
#include "platform/socket.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

namespace zub::platform {

bool socket_has_waiting_input(int fd, int local_port) {
  if (fd < 0) return false;
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
  int port = -1;
  if (address.ss_family == AF_INET)
    port = ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  else if (address.ss_family == AF_INET6)
    port = ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  // Another address family leaves -1 here, which equals no real port.
  if (port != local_port) return false;
  char byte = 0;
  // A closed peer gives 0 and an empty queue -1.
  return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

}  // namespace zub::platform
