/*
 * Sends and receives UDP datagrams through up to two non-blocking sockets, one IPv4 and one IPv6,
 * where -1 marks a missing one. Addresses pass through to_sockaddr and from_sockaddr at the system
 * boundary, and IPv4-mapped IPv6 senders are turned back to plain IPv4, so callers see one form of
 * an address whichever socket carried it. The batch calls do the same work with fewer system
 * calls, while the Datagram versions fall back to one call per datagram. UdpTransport owns its
 * descriptors: moving hands them over and destruction closes them.
 */
#include "bv_net/transport.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

namespace bv_net::transport {

namespace {

// Receive attempts per socket and call before moving on: errors such as a refused port
// reported for an earlier send are skipped, but a flood of them cannot stall the caller.
constexpr int kRecvAttempts = 64;
// Datagrams per recvmmsg or sendmmsg call.
constexpr std::size_t kBatch = 64;

std::string errno_text(const char* what, int err) {
  return std::string(what) + ": " + std::strerror(err);
}

// Returns the length of the family's own structure, which bind and sendto need instead of the size
// of the whole storage. Zeroing first leaves no stray bytes in padding or in fields that are not
// set. Ports go out in network order: 28000 is 0x6D60 and is stored as the bytes 6D 60.
socklen_t to_sockaddr(const SocketAddr& a, sockaddr_storage& ss) {
  std::memset(&ss, 0, sizeof ss);
  if (a.is_v4()) {
    auto* sin = reinterpret_cast<sockaddr_in*>(&ss);
    sin->sin_family = AF_INET;
    sin->sin_port = htons(a.port());
    std::memcpy(&sin->sin_addr, a.octets().data(), 4);
    return sizeof(sockaddr_in);
  }
  auto* sin6 = reinterpret_cast<sockaddr_in6*>(&ss);
  sin6->sin6_family = AF_INET6;
  sin6->sin6_port = htons(a.port());
  sin6->sin6_flowinfo = htonl(a.flowinfo());
  sin6->sin6_scope_id = a.scope_id();
  std::memcpy(&sin6->sin6_addr, a.octets().data(), 16);
  return sizeof(sockaddr_in6);
}

// The inverse of to_sockaddr. A family other than the two IP ones gives nullopt, which the receive
// paths treat as a datagram to skip.
std::optional<SocketAddr> from_sockaddr(const sockaddr_storage& ss) {
  if (ss.ss_family == AF_INET) {
    const auto* sin = reinterpret_cast<const sockaddr_in*>(&ss);
    std::array<std::uint8_t, 4> ip{};
    std::memcpy(ip.data(), &sin->sin_addr, 4);
    return SocketAddr::v4(ip, ntohs(sin->sin_port));
  }
  if (ss.ss_family == AF_INET6) {
    const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(&ss);
    std::array<std::uint8_t, 16> ip{};
    std::memcpy(ip.data(), &sin6->sin6_addr, 16);
    return SocketAddr::v6(ip, ntohs(sin6->sin6_port), ntohl(sin6->sin6_flowinfo),
                          sin6->sin6_scope_id);
  }
  return std::nullopt;
}

// A bound socket of the address's family, or the error text.
[[nodiscard]] tl::expected<int, std::string> bound_socket(const SocketAddr& a) {
  const int fd = ::socket(a.is_v4() ? AF_INET : AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return tl::unexpected(errno_text("socket", errno));
  sockaddr_storage ss;
  const socklen_t len = to_sockaddr(a, ss);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&ss), len) != 0) {
    // errno is saved first because close may overwrite it.
    const int err = errno;
    ::close(fd);
    return tl::unexpected(errno_text("bind", err));
  }
  return fd;
}

[[nodiscard]] tl::expected<SocketAddr, std::string> local_of(int fd) {
  sockaddr_storage ss;
  socklen_t len = sizeof ss;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
    return tl::unexpected(errno_text("getsockname", errno));
  }
  auto a = from_sockaddr(ss);
  if (!a) return tl::unexpected(std::string("getsockname: unknown address family"));
  return *a;
}

// Reads the current flags before adding O_NONBLOCK, so others already set survive. recv_from
// depends on this: on a blocking socket its recvfrom would wait for traffic instead of reporting
// EAGAIN.
[[nodiscard]] tl::expected<void, std::string> make_non_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    return tl::unexpected(errno_text("fcntl", errno));
  }
  return {};
}

}  // namespace

// The source is left with -1 for both descriptors, so its destructor closes nothing and each
// descriptor has one owner.
UdpTransport::UdpTransport(UdpTransport&& other) noexcept
    : fd4_(std::exchange(other.fd4_, -1)), fd6_(std::exchange(other.fd6_, -1)),
      local_(other.local_) {}

UdpTransport& UdpTransport::operator=(UdpTransport&& other) noexcept {
  // Without this check a self-move would close the sockets it is about to keep.
  if (this != &other) {
    close_all();
    fd4_ = std::exchange(other.fd4_, -1);
    fd6_ = std::exchange(other.fd6_, -1);
    local_ = other.local_;
  }
  return *this;
}

UdpTransport::~UdpTransport() { close_all(); }

void UdpTransport::close_all() {
  if (fd4_ >= 0) ::close(fd4_);
  if (fd6_ >= 0) ::close(fd6_);
  fd4_ = fd6_ = -1;
}

// Binds IPv6 first, then IPv4 on the same port, and succeeds if at least one of the two works.
tl::expected<UdpTransport, std::string> UdpTransport::bind_any(std::uint16_t port) {
  int fd6 = -1;
  std::uint16_t port4 = port;
  if (auto s6 = bound_socket(SocketAddr::v6({}, port))) {
    fd6 = *s6;
    // With port 0 the system picks a port for the IPv6 socket, and IPv4 must ask for that same
    // number. If the system picks 40000, port4 becomes 40000.
    if (auto local = local_of(fd6)) port4 = local->port();
  }
  int fd4 = -1;
  // This can fail when the IPv6 socket is dual-stack and already holds the port for IPv4 too. That
  // is no error: fd4 stays -1 and IPv4 traffic uses the IPv6 socket.
  auto s4 = bound_socket(SocketAddr::v4(0, 0, 0, 0, port4));
  if (s4) {
    fd4 = *s4;
  } else if (fd6 < 0) {
    return tl::unexpected(s4.error());
  }
  // From here `t` owns the descriptors, so the error returns below close them through its
  // destructor.
  UdpTransport t(fd4, fd6, SocketAddr{});
  for (int fd : {fd4, fd6}) {
    if (fd < 0) continue;
    if (auto nb = make_non_blocking(fd); !nb) return tl::unexpected(nb.error());
  }
  auto local = local_of(fd4 >= 0 ? fd4 : fd6);
  if (!local) return tl::unexpected(local.error());
  t.local_ = *local;
  return t;
}

tl::expected<UdpTransport, std::string> UdpTransport::bind(const SocketAddr& address) {
  auto fd = bound_socket(address);
  if (!fd) return tl::unexpected(fd.error());
  // Exactly one descriptor is set, according to the address family. `t` takes it before the steps
  // that can fail, so an early return closes it.
  UdpTransport t(address.is_v4() ? *fd : -1, address.is_v4() ? -1 : *fd, SocketAddr{});
  if (auto nb = make_non_blocking(*fd); !nb) return tl::unexpected(nb.error());
  auto local = local_of(*fd);
  if (!local) return tl::unexpected(local.error());
  t.local_ = *local;
  return t;
}

tl::expected<UdpTransport, std::string> UdpTransport::bind(std::string_view address) {
  auto a = SocketAddr::parse(address);
  if (!a) return tl::unexpected(std::string("could not resolve to any addresses"));
  return bind(*a);
}

// Fills slots from the front and stops at the first empty receive. Only the first `filled` slots
// hold valid results.
std::size_t Datagram::recv_batch(std::span<RecvSlot> slots) {
  std::size_t filled = 0;
  for (; filled < slots.size(); ++filled) {
    auto got = recv_from(slots[filled].buffer);
    if (!got) break;
    slots[filled].got = *got;
  }
  return filled;
}

void Datagram::send_batch(std::span<const Outgoing> datagrams) {
  // Results are ignored so that one failed send does not stop the datagrams after it.
  for (const auto& d : datagrams) (void)send_to(d.bytes, d.to);
}

// Picks the socket for a destination and writes the address to use on it into `dest`. IPv4 prefers
// its own socket; without one the address is rewritten in the ::ffff: mapped form for the IPv6
// socket. The result is -1 when no socket fits, for example an IPv6 destination with only IPv4
// bound.
int UdpTransport::socket_for(const SocketAddr& to, SocketAddr& dest) const {
  dest = to;
  if (to.is_v6()) return fd6_;
  if (fd4_ >= 0) return fd4_;
  dest = to.to_v6_mapped();
  return fd6_;
}

tl::expected<std::size_t, std::string> UdpTransport::send_to(std::span<const std::uint8_t> bytes,
                                                             const SocketAddr& to) {
  SocketAddr dest;
  const int fd = socket_for(to, dest);
  if (fd < 0) return tl::unexpected(std::string("no socket for this address family"));
  sockaddr_storage ss;
  const socklen_t len = to_sockaddr(dest, ss);
  const ssize_t n = ::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&ss), len);
  if (n < 0) return tl::unexpected(errno_text("sendto", errno));
  return static_cast<std::size_t>(n);
}

std::optional<Received> UdpTransport::recv_from(std::span<std::uint8_t> buffer) {
  // The IPv6 socket is tried only when the IPv4 one yields nothing.
  for (int fd : {fd4_, fd6_}) {
    if (fd < 0) continue;
    for (int attempt = 0; attempt < kRecvAttempts; ++attempt) {
      sockaddr_storage ss;
      socklen_t len = sizeof ss;
      const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&ss), &len);
      // Zero is a valid result here: an empty UDP datagram, not a closed connection.
      if (n >= 0) {
        auto from = from_sockaddr(ss);
        if (!from) continue;
        if (auto v4 = from->v4_from_mapped()) from = v4;
        return Received{static_cast<std::size_t>(n), *from};
      }
      // An empty queue ends this socket's turn at once; any other error uses up one attempt and
      // the loop goes on.
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    }
  }
  return std::nullopt;
}

std::size_t UdpTransport::recv_batch(std::span<RecvSlot> slots) {
  // Left uninitialised on purpose of cost: just the first `want` entries are set before each call.
  std::array<mmsghdr, kBatch> msgs;
  std::array<iovec, kBatch> iovs;
  std::array<sockaddr_storage, kBatch> from;
  std::size_t filled = 0;
  for (int fd : {fd4_, fd6_}) {
    if (fd < 0) continue;
    // Only failed calls count as attempts. Successful ones are bounded by the slots left.
    for (int attempt = 0; attempt < kRecvAttempts && filled < slots.size();) {
      const std::size_t want = std::min(kBatch, slots.size() - filled);
      for (std::size_t i = 0; i < want; ++i) {
        const auto buffer = slots[filled + i].buffer;
        iovs[i] = iovec{buffer.data(), buffer.size()};
        msgs[i] = mmsghdr{};
        msgs[i].msg_hdr.msg_name = &from[i];
        // The kernel overwrites this length with the size of the sender's address, so it is set
        // again for each call.
        msgs[i].msg_hdr.msg_namelen = sizeof from[i];
        msgs[i].msg_hdr.msg_iov = &iovs[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
      }
      const int n = ::recvmmsg(fd, msgs.data(), static_cast<unsigned>(want), MSG_DONTWAIT, nullptr);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        ++attempt;  // an error queued by an earlier send: skip it, boundedly
        continue;
      }
      // Slots whose sender cannot be read are filled again by the next datagram.
      std::size_t kept = filled;
      for (int i = 0; i < n; ++i) {
        auto source = from_sockaddr(from[static_cast<std::size_t>(i)]);
        if (!source) continue;
        if (auto v4 = source->v4_from_mapped()) source = v4;
        // Closes the gap a skipped message leaves. With three messages and the second unreadable,
        // the third moves from slot 2 to slot 1 and `filled` grows by 2. The earlier slot's buffer
        // must have room for the moved bytes.
        if (kept != filled + static_cast<std::size_t>(i))
          std::memcpy(slots[kept].buffer.data(), slots[filled + static_cast<std::size_t>(i)].buffer.data(),
                      msgs[static_cast<std::size_t>(i)].msg_len);
        slots[kept].got = Received{msgs[static_cast<std::size_t>(i)].msg_len, *source};
        ++kept;
      }
      filled = kept;
      if (static_cast<std::size_t>(n) < want) break;  // this socket is drained
    }
  }
  return filled;
}

void UdpTransport::send_batch(std::span<const Outgoing> datagrams) {
  std::array<mmsghdr, kBatch> msgs;
  std::array<iovec, kBatch> iovs;
  std::array<sockaddr_storage, kBatch> to;
  while (!datagrams.empty()) {
    // A run of datagrams leaving by the same socket, at most one batch long.
    SocketAddr dest;
    const int fd = socket_for(datagrams[0].to, dest);
    std::size_t count = 0;
    // The first datagram always matches its own socket, so `count` is at least 1 and the outer
    // loop makes progress. A change of socket ends the run and starts the next.
    for (; count < datagrams.size() && count < kBatch; ++count) {
      SocketAddr d;
      if (socket_for(datagrams[count].to, d) != fd) break;
      // iovec has no const form, but sending only reads the bytes.
      iovs[count] = iovec{const_cast<std::uint8_t*>(datagrams[count].bytes.data()), datagrams[count].bytes.size()};
      msgs[count] = mmsghdr{};
      msgs[count].msg_hdr.msg_name = &to[count];
      msgs[count].msg_hdr.msg_namelen = to_sockaddr(d, to[count]);
      msgs[count].msg_hdr.msg_iov = &iovs[count];
      msgs[count].msg_hdr.msg_iovlen = 1;
    }
    std::size_t done = 0;
    // A run with no usable socket skips this loop and is dropped without an error.
    while (fd >= 0 && done < count) {
      const int n = ::sendmmsg(fd, msgs.data() + done, static_cast<unsigned>(count - done), MSG_NOSIGNAL);
      // A datagram the system refuses is lost like any other; the rest still go.
      done += n > 0 ? static_cast<std::size_t>(n) : 1;
    }
    datagrams = datagrams.subspan(count);
  }
}

std::size_t UdpTransport::set_receive_buffer(std::size_t bytes) {
  // The option takes an int, so larger requests are capped instead of wrapping to a negative size.
  const int want = static_cast<int>(std::min<std::size_t>(bytes, std::numeric_limits<int>::max()));
  std::size_t got = 0;
  for (int fd : {fd4_, fd6_}) {
    if (fd < 0) continue;
    // Above the system's limit the size is cut to it without an error; below it is a hint.
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &want, sizeof want);
    int size = 0;
    socklen_t len = sizeof size;
    // The first socket that answers gives the result, and 0 means none did. Linux reports double
    // the size set, so the value can exceed the request.
    if (got == 0 && ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &len) == 0 && size > 0)
      got = static_cast<std::size_t>(size);
  }
  return got;
}

tl::expected<void, std::string> UdpTransport::set_broadcast(bool on) {
  // Broadcast belongs to IPv4, so its socket gets the option. The IPv6 socket is used only when it
  // stands alone and carries mapped IPv4 traffic.
  const int fd = fd4_ >= 0 ? fd4_ : fd6_;
  const int value = on ? 1 : 0;
  if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &value, sizeof value) != 0) {
    return tl::unexpected(errno_text("setsockopt", errno));
  }
  return {};
}

}  // namespace bv_net::transport
