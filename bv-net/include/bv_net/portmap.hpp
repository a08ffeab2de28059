// Router port mapping for a hosted game: NAT-PMP first, then UPnP IGD.
//
// `PortMapper::start` runs one background thread ("bv-portmap") that maps the game's UDP port on
// the router, renews the lease at half its time, retries every 60 s after a failure and removes
// the mapping when the handle is stopped or dropped. The game only reads `status()`; nothing it
// does waits on the router, and a closing game waits for the removal only as long as it chooses.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace bv_net::portmap {

using Duration = std::chrono::nanoseconds;

// An IPv4 address, octets in their usual order (a.b.c.d).
struct Ipv4 {
  std::array<std::uint8_t, 4> octets{};

  static std::optional<Ipv4> parse(std::string_view dotted);  // strict dotted quad
  std::string to_string() const;
  bool is_unspecified() const { return octets == std::array<std::uint8_t, 4>{}; }
  bool is_loopback() const { return octets[0] == 127; }
  // True for addresses that never leave the site: private, link-local, loopback, shared
  // address space (100.64.0.0/10) and 0.0.0.0. Routers live there; SOAP goes nowhere else.
  bool is_local_scope() const;
  bool operator==(const Ipv4&) const = default;
};

// An IPv4 address with a UDP or TCP port.
struct Endpoint {
  Ipv4 ip;
  std::uint16_t port = 0;
  bool operator==(const Endpoint&) const = default;
};

// An operating-system I/O error: its errno value (0 when it has none) and its text.
struct IoError {
  int code = 0;
  std::string text;
  static IoError from_errno(int err);
};

// Error of a port-mapping exchange. `detail` carries the refusal text, the I/O text or the
// whole text of `Other`.
struct PortMapError {
  enum class Kind { NoGateway, Timeout, Refused, Io, Other };
  Kind kind = Kind::Other;
  std::string detail;

  static PortMapError no_gateway() { return {Kind::NoGateway, {}}; }
  static PortMapError timeout() { return {Kind::Timeout, {}}; }
  static PortMapError refused(std::string text) { return {Kind::Refused, std::move(text)}; }
  static PortMapError other(std::string text) { return {Kind::Other, std::move(text)}; }
  // Would-block and timed-out errors become Timeout, every other one Io.
  static PortMapError from_io(const IoError& e);
  static PortMapError from_errno(int err) { return from_io(IoError::from_errno(err)); }

  std::string display() const;
  bool operator==(const PortMapError&) const = default;
};

enum class Method { NatPmp, Upnp };
std::string_view method_name(Method m);  // "NAT-PMP" or "UPnP"

struct PortMapConfig {
  Duration timeout = std::chrono::seconds(2);  // one NAT-PMP request, SSDP window or HTTP request
  Endpoint ssdp_addr{Ipv4{{239, 255, 255, 250}}, 1900};
  std::uint16_t natpmp_port = 5351;
  std::optional<Ipv4> gateway;  // NAT-PMP router; absent: the default gateway
  bool natpmp = true;
  bool upnp = true;
};

// What the game observes.
struct PortMapStatus {
  enum class Kind { Pending, Mapped, Failed };
  Kind kind = Kind::Pending;
  std::uint16_t external_port = 0;   // Mapped
  std::optional<Ipv4> external_ip;   // Mapped: the router's public address when usable
  Method method = Method::NatPmp;    // Mapped
  std::string error;                 // Failed: the error's display text

  static PortMapStatus pending() { return {}; }
  static PortMapStatus mapped(std::uint16_t port, std::optional<Ipv4> ip, Method m) {
    return {Kind::Mapped, port, ip, m, {}};
  }
  static PortMapStatus failed(std::string text) {
    return {Kind::Failed, 0, std::nullopt, Method::NatPmp, std::move(text)};
  }
  bool operator==(const PortMapStatus&) const = default;
};

// An HTTP URL of a UPnP device: host, path and port.
struct Url {
  std::string host;
  std::string path = "/";  // always starts with '/'
  std::uint16_t port = 80;

  // Parses "http://[user@]host[:port][/path]" (scheme in any case, surrounding white space
  // trimmed). Text holding control characters, spaces or bytes of 0x80 and above is refused, so
  // nothing a LAN device sends reaches a request line or header unchanged.
  [[nodiscard]] static tl::expected<Url, PortMapError> parse(std::string_view text);
  bool operator==(const Url&) const = default;
};

// The UPnP control endpoint of a WAN connection service.
struct UpnpTarget {
  Url control;
  std::string service_type;  // as the device description spells it
  Ipv4 local_ip;             // this machine towards the router; the mapping's internal client
};

// One live mapping (the mapper thread's own record).
struct Mapping {
  std::optional<UpnpTarget> upnp;   // present exactly for UPnP
  Duration lease{};                 // zero: the mapping does not expire
  Duration requested{};             // 3600 s for UPnP, 7200 s for NAT-PMP
  std::optional<Endpoint> gateway;  // present exactly for NAT-PMP
  std::uint16_t internal_port = 0;
  std::uint16_t external_port = 0;
  Method method = Method::NatPmp;
  std::optional<Ipv4> external_ip;
};

// The status shared between the mapper thread (writer) and the game (reader).
class StatusCell {
 public:
  PortMapStatus get() const;
  void set(PortMapStatus status);

 private:
  mutable std::mutex mutex_;
  PortMapStatus status_;
};

// Replaces the shared status under its mutex.
void set_status(StatusCell& cell, PortMapStatus status);

// The stop channel: the handle closes it, the thread waits on it.
class StopChannel {
 public:
  void close();
  // Waits at most `limit` (absent: without limit). True when the channel is closed.
  bool wait(std::optional<Duration> limit);
  // The thread's last act, so that a dropping handle can wait for the removal.
  void mark_finished();
  // True when the thread finished within `limit`.
  bool wait_finished(Duration limit);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool closed_ = false;
  bool finished_ = false;
};

// The router operations the mapper loop drives. `NetworkOps` talks to the router; tests
// substitute their own.
class MapperOps {
 public:
  virtual ~MapperOps() = default;
  [[nodiscard]] virtual tl::expected<Mapping, PortMapError> attempt() = 0;
  [[nodiscard]] virtual tl::expected<Mapping, PortMapError> renew(const Mapping& mapping) = 0;
  virtual void unmap(const Mapping& mapping) = 0;
};

// The waiting side of the loop: true when the mapper must stop.
class MapperWaiter {
 public:
  virtual ~MapperWaiter() = default;
  virtual bool wait(std::optional<Duration> limit) = 0;
};

// One mapping attempt: NAT-PMP, then UPnP; the error combines both failures.
[[nodiscard]] tl::expected<Mapping, PortMapError> attempt(std::uint16_t port, const PortMapConfig& config);
// Renews a live mapping with the same router and ports.
[[nodiscard]] tl::expected<Mapping, PortMapError> renew(const Mapping& mapping, const PortMapConfig& config);
// Removes a live mapping; the result is not reported.
void unmap(const Mapping& mapping, const PortMapConfig& config);

class NetworkOps final : public MapperOps {
 public:
  NetworkOps(std::uint16_t port, PortMapConfig config) : port_(port), config_(std::move(config)) {}
  [[nodiscard]] tl::expected<Mapping, PortMapError> attempt() override { return portmap::attempt(port_, config_); }
  [[nodiscard]] tl::expected<Mapping, PortMapError> renew(const Mapping& m) override {
    return portmap::renew(m, config_);
  }
  void unmap(const Mapping& m) override { portmap::unmap(m, config_); }

 private:
  std::uint16_t port_;
  PortMapConfig config_;
};

// The wait after a successful attempt or renewal: absent for a permanent UPnP mapping, 60 s for
// a NAT-PMP lifetime of 0, otherwise half the lease but at least 100 ms.
std::optional<Duration> next_wait(const Mapping& mapping);

// The mapper's loop: attempt or renew, publish the status, wait; when told to stop, remove the
// live mapping and return.
void mapper_loop(MapperOps& ops, MapperWaiter& waiter, StatusCell& status);

// What the handle and its thread share.
struct MapperShared {
  StatusCell status;
  StopChannel stop;
};

// The thread body of "bv-portmap".
void mapper_thread(std::uint16_t port, PortMapConfig config, std::shared_ptr<MapperShared> shared);

// A stopped mapper's removal of its mapping. The removal runs on the mapper's own thread, each
// router request bounded by the configured timeout; this handle only lets a closing game give it
// a short, bounded time.
class MapperRemoval {
 public:
  bool finished() const { return wait(Duration::zero()); }
  // True when the thread ended within `limit`.
  bool wait(Duration limit) const;

 private:
  friend class PortMapper;
  explicit MapperRemoval(std::shared_ptr<MapperShared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<MapperShared> shared_;
};

// The handle the network session keeps while it hosts. Stopping or dropping it closes the stop
// channel and returns at once: nothing waits on the router there. Nobody joins the thread.
class PortMapper {
 public:
  static PortMapper start(std::uint16_t port, PortMapConfig config);
  // The same with other router operations (used by tests).
  static PortMapper start_with(std::unique_ptr<MapperOps> ops);

  PortMapStatus status() const;
  // Tells the thread to remove its mapping and end; the handle is empty afterwards.
  MapperRemoval stop();

  PortMapper(PortMapper&&) noexcept = default;
  PortMapper& operator=(PortMapper&&) noexcept;
  PortMapper(const PortMapper&) = delete;
  PortMapper& operator=(const PortMapper&) = delete;
  ~PortMapper();

 private:
  explicit PortMapper(std::shared_ptr<MapperShared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<MapperShared> shared_;
};

}  // namespace bv_net::portmap
