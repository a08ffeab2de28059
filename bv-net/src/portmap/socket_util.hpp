// Blocking IPv4 socket helpers of the port-mapping code (private to it).
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "bv_net/portmap.hpp"

namespace bv_net::portmap::detail {

// Owns one file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

inline sockaddr_in to_sockaddr(Endpoint e) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(e.port);
  std::memcpy(&sa.sin_addr, e.ip.octets.data(), 4);
  return sa;
}

inline Endpoint from_sockaddr(const sockaddr_in& sa) {
  Endpoint e;
  std::memcpy(e.ip.octets.data(), &sa.sin_addr, 4);
  e.port = ntohs(sa.sin_port);
  return e;
}

// A socket time-out of at least 1 ms (a zero time-out would mean "wait forever").
inline int set_timeout(int fd, int option, Duration d) {
  if (d < std::chrono::milliseconds(1)) d = std::chrono::milliseconds(1);
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(us / 1000000);
  tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
  return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// A UDP socket bound to 0.0.0.0 on any port.
[[nodiscard]] inline tl::expected<Fd, IoError> udp_any() {
  Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return tl::unexpected(IoError::from_errno(errno));
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0)
    return tl::unexpected(IoError::from_errno(errno));
  return fd;
}

using Clock = std::chrono::steady_clock;

}  // namespace bv_net::portmap::detail
