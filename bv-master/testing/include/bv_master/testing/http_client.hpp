// A plain TCP client for the statistics tests: sends text to 127.0.0.1 and reads until the
// server closes the connection or the time limit passes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace bv_master::testing {

// Connects from the loopback address 127.0.0.`from` (several clients on one machine can come
// from different addresses).
inline int connect_loopback(std::uint16_t port, std::uint8_t from = 1) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  source.sin_addr.s_addr = htonl(INADDR_LOOPBACK - 1 + from);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
    ::close(fd);
    return -1;
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

struct Reply {
  std::string text;
  bool closed = false;  // the server closed the connection within the limit
};

inline Reply read_until_closed(int fd, std::chrono::milliseconds limit) {
  Reply r;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return r;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return r;
    const ssize_t n = ::read(fd, buf, sizeof buf);  // sockets and pipes alike
    if (n <= 0) {
      r.closed = true;
      return r;
    }
    r.text.append(buf, static_cast<std::size_t>(n));
  }
}

inline Reply http_exchange(std::uint16_t port, const std::string& request,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(3000), std::uint8_t from = 1) {
  const int fd = connect_loopback(port, from);
  if (fd < 0) return {};
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  Reply r = read_until_closed(fd, limit);
  ::close(fd);
  return r;
}

// A TCP listener on 127.0.0.1 with a port the system picks.
inline int listen_loopback(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  ::listen(fd, 16);
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  port = ntohs(sa.sin_port);
  return fd;
}

inline std::string body_of(const std::string& reply) {
  const auto at = reply.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : reply.substr(at + 4);
}

}  // namespace bv_master::testing
