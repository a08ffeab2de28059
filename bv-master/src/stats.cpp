#include "bv_master/stats.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "bv_base/text.hpp"
#include "bv_base/utf8.hpp"
#include "bv_master/master.hpp"
#include "bv_net/msg.hpp"

namespace bv_master {

namespace {

using Clock = std::chrono::steady_clock;

using bv_base::text::iequals;
using bv_base::text::trim;

// Compares all bytes whatever the first difference, so the time taken says nothing about how
// much of a guessed credential was right.
bool same_bytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string error_body(std::string_view what) { return fmt::format("{{\"error\":{}}}", json_str(what)); }

std::string errno_text(int err) {
  char buf[256];
  return ::strerror_r(err, buf, sizeof buf);
}

bool set_timeout(int fd, int option, std::chrono::milliseconds d) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(d.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((d.count() % 1000) * 1000);
  if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1000;
  return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

}  // namespace

void StatsDocument::replace(std::string next) {
  std::lock_guard lock(mutex);
  text = std::move(next);
}

std::string StatsDocument::copy() {
  std::lock_guard lock(mutex);
  return text;
}

std::string json_str(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '"') {
      out += "\\\"";
    } else if (ch == '\\') {
      out += "\\\\";
    } else if (c < 0x20) {
      out += fmt::format("\\u{:04x}", c);
    } else {
      out.push_back(ch);
    }
  }
  out.push_back('"');
  return out;
}

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16) |
                            (std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8) |
                            std::uint32_t{static_cast<unsigned char>(bytes[i + 2])};
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    std::uint32_t v = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
    if (left == 2) v |= std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += left == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string basic_credential(std::string_view user, std::string_view password) {
  std::string pair;
  pair.reserve(user.size() + 1 + password.size());
  pair.append(user).append(":").append(password);
  return base64(pair);
}

bool authorized(std::string_view request, const std::optional<std::string>& expected) {
  if (!expected) return true;
  bool first = true;
  while (!request.empty()) {
    const std::size_t end = request.find("\r\n");
    const std::string_view line = request.substr(0, end);
    request = end == std::string_view::npos ? std::string_view{} : request.substr(end + 2);
    if (first) {
      first = false;
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (!iequals(trim(line.substr(0, colon)), "authorization")) continue;
    const std::string_view value = trim(line.substr(colon + 1));
    const std::size_t space = value.find(' ');
    if (space == std::string_view::npos) continue;
    if (!iequals(value.substr(0, space), "basic")) continue;
    if (same_bytes(trim(value.substr(space + 1)), *expected)) return true;
  }
  return false;
}

StatsAnswer answer_request(std::string_view request, const std::optional<std::string>& expected,
                           StatsDocument& document) {
  const std::string_view line = request.substr(0, request.find("\r\n"));
  const std::size_t space = line.find(' ');
  const std::string_view method = line.substr(0, space);
  std::string_view target;
  if (space != std::string_view::npos) {
    target = line.substr(space + 1);
    target = target.substr(0, target.find(' '));
  }
  if (method != "GET")
    return {"405 Method Not Allowed", "Allow: GET\r\n", error_body("method not allowed")};
  if (!authorized(request, expected))
    return {"401 Unauthorized", fmt::format("WWW-Authenticate: Basic realm=\"{} master\"\r\n", kProduct),
            error_body("unauthorized")};
  if (target.substr(0, target.find('?')) == "/stats") return {"200 OK", "", document.copy()};
  return {"404 Not Found", "", error_body("not found")};
}

std::string render(const StatsAnswer& a) {
  return fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
      "Cache-Control: no-store\r\nConnection: close\r\n{}\r\n{}",
      a.status, a.body.size(), a.extra_header, a.body);
}

[[nodiscard]] tl::expected<void, std::string> stats_reply(int connection, const std::optional<std::string>& expected,
                                            StatsDocument& document, const StatsLimits& limits) {
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{connection};
  const auto start = Clock::now();
  if (!set_timeout(connection, SO_RCVTIMEO, limits.read_timeout) ||
      !set_timeout(connection, SO_SNDTIMEO, limits.write_timeout))
    return tl::unexpected(errno_text(errno));

  std::string buffer;
  char chunk[2048];
  for (;;) {
    if (buffer.size() >= 4 && buffer.find("\r\n\r\n") != std::string::npos) break;
    if (buffer.size() > limits.max_request || Clock::now() - start > limits.total) return {};
    const ssize_t n = ::recv(connection, chunk, sizeof chunk, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(errno_text(errno));
    }
    if (n == 0) return {};
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  const std::string text = bv_base::utf8::lossy(std::string_view(buffer));
  const std::string reply = render(answer_request(text, expected, document));
  std::string_view rest = reply;
  while (!rest.empty()) {
    const ssize_t n = ::send(connection, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(errno_text(errno));
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void spawn_stats(int listener, const std::optional<std::pair<std::string, std::string>>& credentials,
                 std::shared_ptr<StatsDocument> document, const StatsLimits& limits) {
  auto expected = std::make_shared<const std::optional<std::string>>(
      credentials ? std::optional<std::string>(basic_credential(credentials->first, credentials->second))
                  : std::nullopt);
  auto active = std::make_shared<std::atomic<unsigned>>(0);
  std::thread([listener, expected, document = std::move(document), limits,
               active] {
    for (;;) {
      const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) {
        if (errno == EBADF || errno == EINVAL || errno == ENOTSOCK) return;  // listener gone
        // Out of descriptors and the like: try again a little later instead of spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      if (active->fetch_add(1) >= limits.max_connections) {
        active->fetch_sub(1);
        ::close(connection);
        continue;
      }
      try {
        std::thread([connection, expected, document, limits, active] {
          (void)stats_reply(connection, *expected, *document, limits);
          active->fetch_sub(1);
        }).detach();
      } catch (const std::system_error&) {
        active->fetch_sub(1);
        ::close(connection);
      }
    }
  }).detach();
}

[[nodiscard]] tl::expected<std::vector<std::string>, std::string> start_stats(
    std::uint16_t port, const std::optional<std::pair<std::string, std::string>>& credentials,
    std::shared_ptr<StatsDocument> document) {
  std::vector<std::string> addresses;
  std::optional<std::string> first_error;
  const auto listen_on = [&](int family) -> int {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage ss{};
    socklen_t len = 0;
    if (family == AF_INET6) {
      auto* sa = reinterpret_cast<sockaddr_in6*>(&ss);
      sa->sin6_family = AF_INET6;
      sa->sin6_port = htons(port);
      len = sizeof *sa;
    } else {
      auto* sa = reinterpret_cast<sockaddr_in*>(&ss);
      sa->sin_family = AF_INET;
      sa->sin_port = htons(port);
      len = sizeof *sa;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, 64) != 0) {
      const int err = errno;
      ::close(fd);
      errno = err;
      return -1;
    }
    return fd;
  };
  for (const int family : {AF_INET6, AF_INET}) {
    const int fd = listen_on(family);
    if (fd < 0) {
      if (!first_error) first_error = errno_text(errno);
      continue;
    }
    sockaddr_storage local{};
    socklen_t len = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
    char host[INET6_ADDRSTRLEN] = {};
    if (local.ss_family == AF_INET6) {
      const auto* sa = reinterpret_cast<const sockaddr_in6*>(&local);
      ::inet_ntop(AF_INET6, &sa->sin6_addr, host, sizeof host);
      addresses.push_back(fmt::format("[{}]:{}", host, ntohs(sa->sin6_port)));
    } else {
      const auto* sa = reinterpret_cast<const sockaddr_in*>(&local);
      ::inet_ntop(AF_INET, &sa->sin_addr, host, sizeof host);
      addresses.push_back(fmt::format("{}:{}", host, ntohs(sa->sin_port)));
    }
    spawn_stats(fd, credentials, document);
  }
  if (addresses.empty()) return tl::unexpected(first_error.value_or("no listener"));
  return addresses;
}

}  // namespace bv_master
