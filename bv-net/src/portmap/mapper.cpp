/*
 * Keeps a router port mapping alive from a background thread until it is told to stop. The thread
 * tries NAT-PMP and then UPnP, publishes the outcome in a shared status cell, sleeps for about
 * half the lease and renews. Stopping closes a channel that wakes the thread, which removes a live
 * mapping and then marks itself finished. The owner and the detached thread share this state
 * through a shared_ptr, so neither has to outlive the other.
 */
#include <pthread.h>

#include <cstring>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "bv_net/portmap.hpp"
#include "bv_net/portmap_http.hpp"
#include "bv_net/portmap_natpmp.hpp"
#include "bv_net/portmap_upnp.hpp"

namespace bv_net::portmap {

using std::chrono::seconds;

// Needs exactly four parts of one to three decimal digits. The last part takes all the remaining
// text, so in "1.2.3.4.5" it becomes "4.5" and fails on the dot. Leading zeros are read as
// decimal: "010" is 10.
std::optional<Ipv4> Ipv4::parse(std::string_view text) {
  Ipv4 ip;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t dot = i < 3 ? text.find('.') : text.size();
    if (dot == std::string_view::npos || dot == 0 || dot > 3) return std::nullopt;
    const std::string_view part = text.substr(0, dot);
    unsigned value = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return std::nullopt;
    ip.octets[i] = static_cast<std::uint8_t>(value);
    text = i < 3 ? text.substr(dot + 1) : std::string_view{};
  }
  return ip;
}

std::string Ipv4::to_string() const {
  return fmt::format("{}.{}.{}.{}", octets[0], octets[1], octets[2], octets[3]);
}

// Covers private, loopback, link-local, carrier-shared and unspecified addresses. The masks test
// ranges of the second octet: 172.20.x.x matches because 20 & 0xF0 is 16 (range 16 to 31), and
// 100.100.x.x because 100 & 0xC0 is 64 (range 64 to 127).
bool Ipv4::is_local_scope() const {
  const auto a = octets[0];
  const auto b = octets[1];
  return a == 10 || a == 127 || (a == 172 && (b & 0xF0) == 16) || (a == 192 && b == 168) ||
         (a == 169 && b == 254) || (a == 100 && (b & 0xC0) == 64) || is_unspecified();
}

IoError IoError::from_errno(int err) {
  char buf[256];
  // GNU strerror_r returns the text (which may or may not be the buffer).
  const char* text = ::strerror_r(err, buf, sizeof buf);
  return IoError{err, text};
}

PortMapError PortMapError::from_io(const IoError& e) {
  // A socket whose SO_RCVTIMEO or SO_SNDTIMEO runs out reports EAGAIN, so that code counts as a
  // timeout here.
  if (e.code == EAGAIN || e.code == EWOULDBLOCK || e.code == ETIMEDOUT) return timeout();
  return {Kind::Io, e.text};
}

std::string PortMapError::display() const {
  switch (kind) {
    case Kind::NoGateway: return "no default gateway found";
    case Kind::Timeout: return "no answer from the router (timed out)";
    case Kind::Refused: return fmt::format("refused by the router: {}", detail);
    case Kind::Io: return fmt::format("network error: {}", detail);
    case Kind::Other: return detail;
  }
  return detail;
}

std::string_view method_name(Method m) { return m == Method::NatPmp ? "NAT-PMP" : "UPnP"; }

PortMapStatus StatusCell::get() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void StatusCell::set(PortMapStatus status) {
  std::lock_guard lock(mutex_);
  status_ = std::move(status);
}

void set_status(StatusCell& cell, PortMapStatus status) { cell.set(std::move(status)); }

// Closing is permanent, as nothing here resets closed_. All waiters are notified because wait()
// and wait_finished() share one condition variable.
void StopChannel::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  cv_.notify_all();
}

// Returns true once the channel is closed and false when the limit runs out first. Without a limit
// it blocks until close(); a zero limit merely checks the flag.
bool StopChannel::wait(std::optional<Duration> limit) {
  std::unique_lock lock(mutex_);
  if (limit)
    cv_.wait_for(lock, *limit, [this] { return closed_; });
  else
    cv_.wait(lock, [this] { return closed_; });
  return closed_;
}

void StopChannel::mark_finished() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  cv_.notify_all();
}

bool StopChannel::wait_finished(Duration limit) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, limit, [this] { return finished_; });
}

namespace {

constexpr std::uint32_t kNatPmpLifetime = 7200;
constexpr std::uint64_t kUpnpLease = 3600;

// Negative durations become 0, since the cast would otherwise turn them into huge values.
std::uint64_t whole_seconds(Duration d) {
  const auto s = std::chrono::duration_cast<seconds>(d).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

[[nodiscard]] tl::expected<Mapping, PortMapError> natpmp_attempt(std::uint16_t port, const PortMapConfig& config) {
  const auto gateway = config.gateway ? config.gateway : default_gateway();
  if (!gateway) return tl::unexpected(PortMapError::no_gateway());
  const Endpoint router{*gateway, config.natpmp_port};
  // Asked before mapping, so a router that does not answer NAT-PMP ends the attempt here.
  const auto external = natpmp_external_ip(router, config.timeout);
  if (!external) return tl::unexpected(external.error());
  const auto granted = natpmp_map(router, port, port, kNatPmpLifetime, config.timeout);
  if (!granted) return tl::unexpected(granted.error());
  Mapping m;
  m.method = Method::NatPmp;
  m.gateway = router;
  m.requested = seconds(kNatPmpLifetime);
  m.lease = seconds(granted->lifetime);
  m.internal_port = port;
  // The router may grant a different external port from the one requested, so its answer is what
  // gets stored.
  m.external_port = granted->external_port;
  if (!external->is_unspecified()) m.external_ip = *external;
  return m;
}

[[nodiscard]] tl::expected<Mapping, PortMapError> upnp_attempt(std::uint16_t port, const PortMapConfig& config) {
  auto target = ssdp_discover(config.ssdp_addr, config.timeout);
  if (!target) return tl::unexpected(target.error());
  const auto address = resolve_ipv4(target->control);
  if (!address) return tl::unexpected(address.error());
  // Finds this machine's own address on the route to the router. It has to be in target before
  // upnp_add uses it.
  const auto local = local_ipv4_towards(*address);
  if (!local) return tl::unexpected(PortMapError::from_io(local.error()));
  target->local_ip = *local;
  const auto lease = upnp_add(*target, port, port, kUpnpLease, config.timeout);
  if (!lease) return tl::unexpected(lease.error());
  Mapping m;
  m.method = Method::Upnp;
  m.requested = seconds(kUpnpLease);
  m.lease = *lease;
  m.internal_port = port;
  m.external_port = port;
  // A failed address query is tolerated: the mapping already exists and is reported without an
  // external address.
  if (const auto ip = upnp_external_ip(*target, config.timeout); ip) m.external_ip = *ip;
  m.upnp = std::move(*target);
  return m;
}

}  // namespace

// NAT-PMP goes first, and UPnP is tried only if that fails or is disabled. A single error is
// returned unchanged; two are joined into one text such as "NAT-PMP: ...; UPnP: ...".
[[nodiscard]] tl::expected<Mapping, PortMapError> attempt(std::uint16_t port, const PortMapConfig& config) {
  std::vector<std::pair<Method, PortMapError>> errors;
  if (config.natpmp) {
    auto m = natpmp_attempt(port, config);
    if (m) return m;
    errors.emplace_back(Method::NatPmp, m.error());
  }
  if (config.upnp) {
    auto m = upnp_attempt(port, config);
    if (m) return m;
    errors.emplace_back(Method::Upnp, m.error());
  }
  if (errors.empty()) return tl::unexpected(PortMapError::other("port mapping: no method enabled"));
  if (errors.size() == 1) return tl::unexpected(errors.front().second);
  return tl::unexpected(PortMapError::other(fmt::format(
      "{}: {}; {}: {}", method_name(errors[0].first), errors[0].second.display(),
      method_name(errors[1].first), errors[1].second.display())));
}

// Works on a copy, so the caller's mapping stays as it was on failure. If the external address
// cannot be fetched, the previous one is kept.
[[nodiscard]] tl::expected<Mapping, PortMapError> renew(const Mapping& mapping, const PortMapConfig& config) {
  Mapping m = mapping;
  if (m.upnp) {
    const auto lease = upnp_add(*m.upnp, m.internal_port, m.external_port,
                                whole_seconds(m.requested), config.timeout);
    if (!lease) return tl::unexpected(lease.error());
    m.lease = *lease;
    if (const auto ip = upnp_external_ip(*m.upnp, config.timeout); ip && *ip) m.external_ip = *ip;
    return m;
  }
  if (m.gateway) {
    const std::uint64_t want = whole_seconds(m.requested);
    // At least 1, because a NAT-PMP lifetime of 0 asks for deletion, as unmap() does.
    const auto lifetime = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(want, 1, UINT32_MAX));
    const auto granted = natpmp_map(*m.gateway, m.internal_port, m.external_port, lifetime,
                                    config.timeout);
    if (!granted) return tl::unexpected(granted.error());
    m.lease = seconds(granted->lifetime);
    m.external_port = granted->external_port;
    if (const auto ip = natpmp_external_ip(*m.gateway, config.timeout)) m.external_ip = *ip;
    return m;
  }
  return tl::unexpected(PortMapError::no_gateway());
}

// Best effort: results are discarded. NAT-PMP has no separate delete call, so a request with
// external port 0 and lifetime 0 does the job.
void unmap(const Mapping& mapping, const PortMapConfig& config) {
  if (mapping.upnp) {
    (void)upnp_delete(*mapping.upnp, mapping.external_port, config.timeout);
  } else if (mapping.gateway) {
    (void)natpmp_map(*mapping.gateway, mapping.internal_port, 0, 0, config.timeout);
  }
}

// Renews at half the lease, so 3600 s gives 1800 s. The 100 ms floor keeps a tiny lease from
// causing a busy loop. A zero UPnP lease does not expire, so nullopt makes the loop sleep until it
// is stopped.
std::optional<Duration> next_wait(const Mapping& mapping) {
  if (mapping.lease == Duration::zero()) {
    if (mapping.method == Method::Upnp) return std::nullopt;
    return seconds(60);
  }
  return std::max<Duration>(mapping.lease / 2, std::chrono::milliseconds(100));
}

// The first wait is zero, so work starts at once unless a stop came earlier. A failed renewal
// drops the mapping, and 60 s later the loop makes a fresh attempt.
void mapper_loop(MapperOps& ops, MapperWaiter& waiter, StatusCell& status) {
  std::optional<Mapping> live;
  std::optional<Duration> wait = Duration::zero();
  while (!waiter.wait(wait)) {
    auto result = live ? ops.renew(*live) : ops.attempt();
    if (!result) {
      status.set(PortMapStatus::failed(result.error().display()));
      live.reset();
      wait = seconds(60);
      continue;
    }
    // Published before the move below, which empties result.
    status.set(PortMapStatus::mapped(result->external_port, result->external_ip, result->method));
    live = std::move(*result);
    wait = next_wait(*live);
  }
  if (live) ops.unmap(*live);
}

namespace {

class ChannelWaiter final : public MapperWaiter {
 public:
  explicit ChannelWaiter(StopChannel& channel) : channel_(channel) {}
  bool wait(std::optional<Duration> limit) override { return channel_.wait(limit); }

 private:
  StopChannel& channel_;
};

void run_thread(std::unique_ptr<MapperOps> ops, std::shared_ptr<MapperShared> shared) {
  ::pthread_setname_np(::pthread_self(), "bv-portmap");
  ChannelWaiter waiter(shared->stop);
  mapper_loop(*ops, waiter, shared->status);
  // Comes after mapper_loop has tried to remove the mapping, so a true wait_finished() means that
  // step is over.
  shared->stop.mark_finished();
}

}  // namespace

// Runs the loop on the calling thread, which it also renames, and returns only after shared->stop
// is closed.
void mapper_thread(std::uint16_t port, PortMapConfig config, std::shared_ptr<MapperShared> shared) {
  run_thread(std::make_unique<NetworkOps>(port, std::move(config)), std::move(shared));
}

PortMapper PortMapper::start(std::uint16_t port, PortMapConfig config) {
  return start_with(std::make_unique<NetworkOps>(port, std::move(config)));
}

PortMapper PortMapper::start_with(std::unique_ptr<MapperOps> ops) {
  auto shared = std::make_shared<MapperShared>();
  try {
    std::thread(run_thread, std::move(ops), shared).detach();
  } catch (const std::system_error& e) {
    // If no thread could be created, finished is set here, or a later MapperRemoval::wait would
    // sit out its full limit.
    shared->status.set(PortMapStatus::failed(fmt::format("cannot start thread: {}", e.what())));
    shared->stop.mark_finished();
  }
  return PortMapper(std::move(shared));
}

// Must not be called after stop() or on a moved-from object, as shared_ is then null.
PortMapStatus PortMapper::status() const { return shared_->status.get(); }

bool MapperRemoval::wait(Duration limit) const { return !shared_ || shared_->stop.wait_finished(limit); }

// Signals the thread without waiting for it; the returned object allows waiting. shared_ is null
// afterwards, so a second call does nothing and its removal counts as finished.
MapperRemoval PortMapper::stop() {
  if (shared_) shared_->stop.close();
  return MapperRemoval(std::move(shared_));
}

// Stops the mapper held so far before taking over the other one. Without the self check, assigning
// an object to itself would stop it.
PortMapper& PortMapper::operator=(PortMapper&& other) noexcept {
  if (this != &other) {
    (void)stop();
    shared_ = std::move(other.shared_);
  }
  return *this;
}

PortMapper::~PortMapper() { (void)stop(); }

}  // namespace bv_net::portmap
