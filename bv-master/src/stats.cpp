#include "bv_master/stats.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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

namespace {

constexpr std::size_t kMaxThrottled = 4096;

}  // namespace

std::chrono::milliseconds AuthThrottle::delay(const bv_net::rate_limit::IpKey& peer, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const auto it = failures_.find(peer);
  if (it == failures_.end()) return {};
  if (now - it->second.last >= limits_.failure_memory) {
    failures_.erase(it);
    return {};
  }
  if (it->second.count < limits_.free_failures) return {};
  const unsigned doublings = std::min(it->second.count - limits_.free_failures, 16u);
  return std::min(limits_.failure_delay * (1u << doublings), limits_.max_failure_delay);
}

void AuthThrottle::record(const bv_net::rate_limit::IpKey& peer, bool authorized, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (authorized) {
    failures_.erase(peer);
    return;
  }
  if (failures_.size() >= kMaxThrottled && !failures_.contains(peer)) {
    std::erase_if(failures_, [&](const auto& f) { return now - f.second.last >= limits_.failure_memory; });
    // Still full: forget the address failed longest ago.
    if (failures_.size() >= kMaxThrottled)
      failures_.erase(std::min_element(failures_.begin(), failures_.end(), [](const auto& a, const auto& b) {
        return a.second.last < b.second.last;
      }));
  }
  Failures& f = failures_[peer];
  ++f.count;
  f.last = now;
}

// What the threads of one listener handle share: the stop flag, the descriptor that wakes every
// waiting thread once stop is asked for (it stays readable from then on), what requests need,
// and the connections served per client address.
struct StatsListenerState {
  int wake = -1;
  std::atomic<bool> stopping{false};
  std::optional<std::string> expected;
  std::shared_ptr<StatsDocument> document;
  StatsLimits limits;
  std::unique_ptr<AuthThrottle> throttle;
  std::mutex per_address_mutex;
  bv_net::rate_limit::IpMap<unsigned> per_address;
  ~StatsListenerState() {
    if (wake >= 0) ::close(wake);
  }
};

tl::expected<void, std::string> serve_request(StatsStream& stream, const std::optional<std::string>& expected,
                                              StatsDocument& document, const StatsLimits& limits,
                                              const std::optional<RequestPeer>& peer) {
  std::string buffer;
  char chunk[2048];
  for (;;) {
    if (buffer.size() >= 4 && buffer.find("\r\n\r\n") != std::string::npos) break;
    if (buffer.size() > limits.max_request || stream.elapsed() > limits.total) return {};
    const auto n = stream.read(chunk);
    if (!n) return tl::unexpected(n.error());
    if (*n == 0) return {};
    buffer.append(chunk, std::min(*n, sizeof chunk));
  }
  const std::string text = bv_base::utf8::lossy(std::string_view(buffer));
  const StatsAnswer answer = answer_request(text, expected, document);
  if (peer && expected && answer.status.rfind("405", 0) != 0) {
    const auto now = AuthThrottle::Clock::now();
    const auto wait = peer->throttle.delay(peer->address, now);
    peer->throttle.record(peer->address, answer.status.rfind("401", 0) != 0, now);
    if (wait.count() > 0 && !stream.pause(wait)) return {};
  }
  return stream.write(render(answer));
}

namespace {

// Waits until `fd` is ready for `events`, the stop is asked for, or `limit` passes.
enum class Ready { Yes, Stopped, TimedOut, Failed };
Ready wait_for(int fd, short events, int wake, std::optional<std::chrono::milliseconds> limit) {
  const auto deadline = limit ? std::optional(Clock::now() + *limit) : std::nullopt;
  for (;;) {
    int timeout = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      timeout = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1 << 30));
    }
    pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
    const int rc = ::poll(fds, 2, timeout);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return Ready::Failed;
    }
    if (fds[1].revents != 0) return Ready::Stopped;
    if (rc == 0) return Ready::TimedOut;
    return Ready::Yes;  // the caller's read or write reports errors and hang-ups
  }
}

// One served connection as its thread and the accept loop share it. Until its answer starts, the
// accept loop may shut it down to make room for a client from a new address; the socket is closed
// only by its thread, under the mutex, so the loop never touches a closed descriptor.
struct ServedSocket {
  explicit ServedSocket(int socket) : fd(socket), accepted(Clock::now()) {}
  std::mutex mutex;
  int fd;
  Clock::time_point accepted;
  bool answering = false;  // the answer is being written: it ends on its own
  bool evicted = false;
  std::atomic<bool> done{false};

  // Shuts a connection that still waits for its request; false when it answers or has ended.
  bool evict() {
    std::lock_guard lock(mutex);
    if (answering || evicted || fd < 0) return false;
    evicted = true;
    ::shutdown(fd, SHUT_RDWR);
    return true;
  }
  // True unless the connection was evicted: from now on it is left to finish its answer.
  bool start_answer() {
    std::lock_guard lock(mutex);
    answering = !evicted;
    return answering;
  }
  void close() {
    std::lock_guard lock(mutex);
    ::close(fd);
    fd = -1;
  }
};

// One accepted connection, read and written without blocking past the limits or the stop.
class SocketStream final : public StatsStream {
 public:
  SocketStream(ServedSocket& served, const StatsListenerState& state)
      : fd_(served.fd), served_(served), state_(state), start_(Clock::now()) {}

  tl::expected<std::size_t, std::string> read(std::span<char> buffer) override {
    for (;;) {
      // A read never waits past the time the whole request has to arrive.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(state_.limits.total - elapsed());
      if (left.count() <= 0) return tl::unexpected(errno_text(ETIMEDOUT));
      switch (wait_for(fd_, POLLIN, state_.wake, std::min(state_.limits.read_timeout, left))) {
        case Ready::Yes: break;
        case Ready::Stopped: return tl::unexpected(std::string("stopped"));
        case Ready::TimedOut: return tl::unexpected(errno_text(ETIMEDOUT));
        case Ready::Failed: return tl::unexpected(errno_text(errno));
      }
      const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return tl::unexpected(errno_text(errno));
    }
  }

  tl::expected<void, std::string> write(std::string_view bytes) override {
    if (!served_.start_answer()) return tl::unexpected(std::string("closed for a new client"));
    const auto deadline = std::min(Clock::now() + state_.limits.write_timeout, start_ + state_.limits.deadline);
    while (!bytes.empty()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return tl::unexpected(errno_text(ETIMEDOUT));
      switch (wait_for(fd_, POLLOUT, state_.wake, left)) {
        case Ready::Yes: break;
        case Ready::Stopped: return tl::unexpected(std::string("stopped"));
        case Ready::TimedOut: return tl::unexpected(errno_text(ETIMEDOUT));
        case Ready::Failed: return tl::unexpected(errno_text(errno));
      }
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return tl::unexpected(errno_text(errno));
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  Clock::duration elapsed() const override { return Clock::now() - start_; }

  bool pause(std::chrono::milliseconds wait) override {
    const auto left = std::chrono::floor<std::chrono::milliseconds>(start_ + state_.limits.deadline - Clock::now());
    return wait_for(-1, 0, state_.wake, std::clamp(wait, std::chrono::milliseconds{0}, left)) != Ready::Stopped;
  }

 private:
  int fd_;
  ServedSocket& served_;
  const StatsListenerState& state_;
  Clock::time_point start_;
};

// The client's IP address (IPv4 in its mapped form, so both listeners count it alike).
bv_net::rate_limit::IpKey peer_key(const sockaddr_storage& from) {
  bv_net::rate_limit::IpKey key{};
  if (from.ss_family == AF_INET6) {
    std::memcpy(key.data(), &reinterpret_cast<const sockaddr_in6*>(&from)->sin6_addr, 16);
  } else if (from.ss_family == AF_INET) {
    key[10] = key[11] = 0xFF;
    std::memcpy(key.data() + 12, &reinterpret_cast<const sockaddr_in*>(&from)->sin_addr, 4);
  }
  return key;
}

// Counts a connection of this address; false when it already has its share.
bool state_take_address(StatsListenerState& state, const bv_net::rate_limit::IpKey& address) {
  std::lock_guard lock(state.per_address_mutex);
  unsigned& n = state.per_address[address];
  if (n >= state.limits.max_per_address) return false;
  ++n;
  return true;
}

void state_release_address(StatsListenerState& state, const bv_net::rate_limit::IpKey& address) {
  std::lock_guard lock(state.per_address_mutex);
  if (auto it = state.per_address.find(address); it != state.per_address.end() && --it->second == 0)
    state.per_address.erase(it);
}

struct Served {
  std::thread thread;
  std::shared_ptr<ServedSocket> socket;
};

// Makes room for a new client when every place is taken: the connection that has waited longest
// for its request is shut down. Slow clients that hold their places (a few from each of many
// addresses) so lose them to a client from a new address, whose request comes at once.
bool evict_oldest_waiting(std::vector<Served>& served) {
  std::vector<ServedSocket*> waiting;
  for (auto& s : served)
    if (!s.socket->done.load()) waiting.push_back(s.socket.get());
  std::sort(waiting.begin(), waiting.end(),
            [](const ServedSocket* a, const ServedSocket* b) { return a->accepted < b->accepted; });
  for (ServedSocket* s : waiting)
    if (s->evict()) return true;
  return false;
}

// The connections that still hold a place: neither ended nor shut down to make room.
std::size_t holding(const std::vector<Served>& served) {
  return static_cast<std::size_t>(std::count_if(served.begin(), served.end(), [](const Served& s) {
    std::lock_guard lock(s.socket->mutex);
    return !s.socket->done.load() && !s.socket->evicted;
  }));
}

// The accept loop of one listener: serves up to limits.max_connections connections at once,
// joins each connection thread once it is done, and all of them before it returns.
void accept_loop(int listener, const std::shared_ptr<StatsListenerState>& state) {
  std::vector<Served> served;
  const auto reap = [&served](bool all) {
    std::erase_if(served, [all](Served& s) {
      if (!all && !s.socket->done.load()) return false;
      s.thread.join();
      return true;
    });
  };
  while (!state->stopping.load()) {
    const Ready ready = wait_for(listener, POLLIN, state->wake, std::nullopt);
    if (ready == Ready::Stopped) break;
    reap(false);
    sockaddr_storage from{};
    socklen_t from_len = sizeof from;
    const int connection =
        ::accept4(listener, reinterpret_cast<sockaddr*>(&from), &from_len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection < 0) {
      if (errno == EBADF || errno == EINVAL || errno == ENOTSOCK) break;  // no listener left
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors and the like: try again a little later instead of spinning.
      (void)wait_for(-1, 0, state->wake, std::chrono::milliseconds(10));
      continue;
    }
    const bv_net::rate_limit::IpKey address = peer_key(from);
    // Threads of shut-down connections end at once; the bound on them only guards the count.
    if (served.size() >= 2 * state->limits.max_connections || !state_take_address(*state, address)) {
      ::close(connection);
      continue;
    }
    if (holding(served) >= state->limits.max_connections && !evict_oldest_waiting(served)) {
      ::close(connection);
      state_release_address(*state, address);
      continue;
    }
    auto socket = std::make_shared<ServedSocket>(connection);
    try {
      served.push_back(Served{std::thread([socket, state, address] {
                                SocketStream stream(*socket, *state);
                                (void)serve_request(stream, state->expected, *state->document, state->limits,
                                                    RequestPeer{*state->throttle, address});
                                // The place is given back before the client sees the close, so a
                                // client may connect again as soon as its answer has ended.
                                state_release_address(*state, address);
                                socket->done.store(true);
                                socket->close();
                              }),
                              socket});
    } catch (const std::system_error&) {
      ::close(connection);
      state_release_address(*state, address);
    }
  }
  reap(true);
  ::close(listener);
}

}  // namespace

StatsListener::StatsListener(std::shared_ptr<StatsListenerState> state) : state_(std::move(state)) {}

tl::expected<std::unique_ptr<StatsListener>, std::string> StatsListener::start(
    std::vector<int> listeners, const std::optional<std::pair<std::string, std::string>>& credentials,
    std::shared_ptr<StatsDocument> document, const StatsLimits& limits) {
  auto state = std::make_shared<StatsListenerState>();
  state->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->wake < 0) {
    const std::string error = errno_text(errno);
    for (const int fd : listeners) ::close(fd);
    return tl::unexpected(error);
  }
  if (credentials) state->expected = basic_credential(credentials->first, credentials->second);
  state->document = std::move(document);
  state->limits = limits;
  state->throttle = std::make_unique<AuthThrottle>(limits);
  std::unique_ptr<StatsListener> handle(new StatsListener(state));
  for (std::size_t i = 0; i < listeners.size(); ++i) {
    const int fd = listeners[i];
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    try {
      handle->acceptors_.emplace_back([fd, state] { accept_loop(fd, state); });
    } catch (const std::system_error& e) {
      for (std::size_t j = i; j < listeners.size(); ++j) ::close(listeners[j]);
      return tl::unexpected(fmt::format("cannot start the statistics thread: {}", e.what()));
    }
  }
  return handle;
}

StatsListener::~StatsListener() { stop(); }

void StatsListener::stop() {
  if (!state_) return;
  state_->stopping.store(true);
  const std::uint64_t one = 1;
  while (::write(state_->wake, &one, sizeof one) < 0 && errno == EINTR) {
  }
  for (auto& t : acceptors_) t.join();
  acceptors_.clear();
  state_.reset();
}

tl::expected<StartedStats, std::string> start_stats(
    const std::optional<SocketAddr>& address, std::uint16_t port,
    const std::optional<std::pair<std::string, std::string>>& credentials, std::shared_ptr<StatsDocument> document,
    const StatsLimits& limits) {
  std::vector<std::string> addresses;
  std::vector<int> listeners;
  std::optional<std::string> first_error;
  const auto listen_on = [&](const SocketAddr& at) -> int {
    const int fd = ::socket(at.is_v6() ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage ss{};
    socklen_t len = 0;
    if (at.is_v6()) {
      auto* sa = reinterpret_cast<sockaddr_in6*>(&ss);
      sa->sin6_family = AF_INET6;
      sa->sin6_port = htons(port);
      std::memcpy(&sa->sin6_addr, at.octets().data(), 16);
      len = sizeof *sa;
    } else {
      auto* sa = reinterpret_cast<sockaddr_in*>(&ss);
      sa->sin_family = AF_INET;
      sa->sin_port = htons(port);
      std::memcpy(&sa->sin_addr, at.octets().data(), 4);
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
  // Plain HTTP: only the machine itself, unless the operator names an address (a TLS proxy's).
  std::vector<SocketAddr> wanted;
  if (address) {
    wanted.push_back(*address);
  } else {
    wanted.push_back(SocketAddr::v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0));
    wanted.push_back(SocketAddr::v4(127, 0, 0, 1, 0));
  }
  for (const SocketAddr& at : wanted) {
    const int fd = listen_on(at);
    if (fd < 0) {
      SocketAddr named = at;
      named.set_port(port);
      if (!first_error) first_error = fmt::format("{}: {}", named.to_string(), errno_text(errno));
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
    listeners.push_back(fd);
  }
  if (addresses.empty()) return tl::unexpected(first_error.value_or("no listener"));
  auto listener = StatsListener::start(std::move(listeners), credentials, std::move(document), limits);
  if (!listener) return tl::unexpected(listener.error());
  return StartedStats{std::move(addresses), std::move(*listener)};
}

}  // namespace bv_master
