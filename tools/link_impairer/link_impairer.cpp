// A UDP relay on the loopback that makes a bad link between game clients and one game server:
//
//   link_impairer --server 127.0.0.1:PORT [--listen PORT] [--delay MS] [--jitter MS]
//                 [--loss PERCENT] [--burst START:LENGTH:PERCENT]... [--seed N]
//                 [--duration S] [--report-every S] [--window N]
//
// Clients send to the listening port; each client gets its own socket towards the server, so
// the server sees one peer per client. Every datagram, both ways, is dropped with the loss
// probability (the burst's while a burst runs, START and LENGTH in seconds from the start), else
// held for the delay plus a jitter drawn evenly from -jitter..+jitter; datagrams one way never
// overtake each other. The draws come from a generator per direction seeded from --seed, so a
// run with the same datagrams makes the same choices. It talks only to loopback addresses and
// stops by itself after --duration seconds (or on SIGINT or SIGTERM), printing what it applied
// each way: datagrams, drops, the share dropped, the drops that carried reliable game messages,
// the delay it added and the drops among the newest --window datagrams (2048 by default, as many
// as a game end's loss figure averages each way, so that figure can be compared with it when
// the loss changed during the run).
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bv_net/addr.hpp"
#include "bv_net/lan_browser.hpp"
#include "bv_net/packet.hpp"
#include "bv_net/rng.hpp"
#include "bv_net/transport.hpp"

namespace {

using bv_net::addr::SocketAddr;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

constexpr std::size_t kMaxClients = 8;
constexpr double kMaxDurationS = 3600.0;
constexpr double kMaxDelayMs = 10000.0;
constexpr auto kClientIdle = std::chrono::seconds(30);
constexpr double kMaxWindow = 1 << 20;

struct Burst {
  double start_s = 0;
  double length_s = 0;
  double loss = 0;
};

struct Options {
  std::uint16_t listen_port = 0;
  std::optional<SocketAddr> server;
  double delay_ms = 0;
  double jitter_ms = 0;
  double loss = 0;
  std::vector<Burst> bursts;
  std::uint64_t seed = 1;
  double duration_s = 600;
  double report_every_s = 0;
  std::size_t window = 2048;
};

std::optional<double> number(std::string_view text) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Finite and at most 2^53, so every value converts to a whole number or a duration.
  if (ec != std::errc() || end != text.data() + text.size() || !(v >= 0) || !(v <= 0x1.0p53)) return std::nullopt;
  return v;
}

std::optional<Burst> burst(std::string_view text) {
  Burst b;
  double* parts[] = {&b.start_s, &b.length_s, &b.loss};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto colon = i < 2 ? text.find(':') : text.size();
    if (colon == std::string_view::npos) return std::nullopt;
    const auto v = number(text.substr(0, colon));
    if (!v) return std::nullopt;
    *parts[i] = *v;
    text.remove_prefix(std::min(colon + 1, text.size()));
  }
  if (b.loss > 100) return std::nullopt;
  b.loss /= 100;
  return b;
}

// The options, or the reason they are refused.
std::optional<Options> parse(int argc, char** argv, std::string& error) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) {
      error = fmt::format("{} needs a value", arg);
      return std::nullopt;
    }
    const std::string_view value = argv[++i];
    const auto v = number(value);
    if (arg == "--server") {
      o.server = SocketAddr::parse(value);
      if (!o.server || !bv_net::lan::is_loopback(*o.server)) {
        error = fmt::format("--server {}: a loopback address and port (127.x.x.x:PORT or [::1]:PORT)", value);
        return std::nullopt;
      }
    } else if (arg == "--burst") {
      const auto b = burst(value);
      if (!b) {
        error = fmt::format("--burst {}: START:LENGTH:PERCENT", value);
        return std::nullopt;
      }
      o.bursts.push_back(*b);
    } else if (!v) {
      error = fmt::format("{} {}: not a number of 0 or more", arg, value);
      return std::nullopt;
    } else if (arg == "--listen" && *v <= 65535) {
      o.listen_port = static_cast<std::uint16_t>(*v);
    } else if (arg == "--delay" && *v <= kMaxDelayMs) {
      o.delay_ms = *v;
    } else if (arg == "--jitter" && *v <= kMaxDelayMs) {
      o.jitter_ms = *v;
    } else if (arg == "--loss" && *v <= 100) {
      o.loss = *v / 100;
    } else if (arg == "--seed") {
      o.seed = static_cast<std::uint64_t>(*v);
    } else if (arg == "--duration" && *v > 0 && *v <= kMaxDurationS) {
      o.duration_s = *v;
    } else if (arg == "--report-every" && *v <= kMaxDurationS) {
      o.report_every_s = *v;
    } else if (arg == "--window" && *v >= 1 && *v <= kMaxWindow) {
      o.window = static_cast<std::size_t>(*v);
    } else {
      error = fmt::format("{} {}: unknown option or value out of range", arg, value);
      return std::nullopt;
    }
  }
  if (!o.server) {
    error = "--server is required";
    return std::nullopt;
  }
  if (o.jitter_ms > o.delay_ms) {
    error = "--jitter may not exceed --delay";
    return std::nullopt;
  }
  return o;
}

// The reliable entries (ordered chunks and unordered messages) a game datagram carries.
std::size_t reliable_entries(const Bytes& datagram) {
  const auto p = bv_net::packet::Packet::decode(datagram);
  if (!p) return 0;
  const auto* data = p->get<bv_net::packet::Data>();
  if (!data) return 0;
  const auto body = bv_net::packet::DataBody::decode(data->body);
  return body ? body->ordered.size() + body->unordered.size() : 0;
}

// One direction of the link: its generator, the time its last datagram is due and what it did.
struct Way {
  const char* name;
  std::uint64_t rng;
  std::size_t window = 1;
  Clock::time_point last_due{};
  std::uint64_t datagrams = 0;
  std::uint64_t dropped = 0;
  std::uint64_t dropped_reliable = 0;  // drops that carried reliable entries
  std::uint64_t reliable_entries = 0;  // the entries those drops carried
  double delay_sum_ms = 0;
  double delay_min_ms = 1e9;
  double delay_max_ms = 0;
  std::deque<bool> newest{};  // the outcomes of the newest `window` datagrams, true = dropped
  std::uint64_t newest_dropped = 0;

  void count(bool drop) {
    ++datagrams;
    if (drop) ++dropped;
    newest.push_back(drop);
    if (drop) ++newest_dropped;
    if (newest.size() > window) {
      if (newest.front()) --newest_dropped;
      newest.pop_front();
    }
  }

  double draw() { return static_cast<double>(bv_net::rng::splitmix64_next(rng) >> 11) * 0x1.0p-53; }

  std::string report() const {
    const std::uint64_t passed = datagrams - dropped;
    return fmt::format("{} {} datagrams, {} dropped ({:.2f} %, {} with reliable data, {} entries), delay {:.1f} ms "
                       "({:.1f}..{:.1f}), newest {} datagrams: {} dropped",
                       name, datagrams, dropped, datagrams ? 100.0 * double(dropped) / double(datagrams) : 0.0,
                       dropped_reliable, reliable_entries, passed ? delay_sum_ms / double(passed) : 0.0,
                       passed ? delay_min_ms : 0.0, delay_max_ms, newest.size(), newest_dropped);
  }
};

struct Due {
  Clock::time_point at;
  std::uint64_t order;
  std::size_t client;  // index into the clients
  bool to_server;
  Bytes bytes;
  bool operator>(const Due& o) const { return at != o.at ? at > o.at : order > o.order; }
};

struct Client {
  SocketAddr address;  // where its datagrams come from on the listening socket
  std::unique_ptr<bv_net::transport::UdpTransport> upstream;  // its socket towards the server
  Clock::time_point last_seen;
};

class Relay {
 public:
  Relay(Options options, bv_net::transport::UdpTransport listener)
      : o_(std::move(options)), listener_(std::move(listener)), start_(Clock::now()) {
    ways_[0] = Way{"to-server", o_.seed * 2 + 1, o_.window};
    ways_[1] = Way{"to-client", o_.seed * 2 + 2, o_.window};
  }

  int run() {
    const auto end = start_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o_.duration_s));
    auto next_report = o_.report_every_s > 0 ? start_ + every() : Clock::time_point::max();
    while (!g_stop && Clock::now() < end) {
      const bool busy = receive();
      send_due();
      if (Clock::now() >= next_report) {
        print_report("report");
        next_report += every();
      }
      if (!busy) std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    print_report("done");
    return 0;
  }

 private:
  Clock::duration every() const {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o_.report_every_s));
  }

  double loss_now(Clock::time_point now) const {
    const double t = std::chrono::duration<double>(now - start_).count();
    for (const auto& b : o_.bursts)
      if (t >= b.start_s && t < b.start_s + b.length_s) return b.loss;
    return o_.loss;
  }

  // Drops the datagram or queues it for its due time; true when one was taken.
  void take(std::size_t client, bool to_server, Bytes bytes) {
    Way& way = ways_[to_server ? 0 : 1];
    const auto now = Clock::now();
    const bool drop = way.draw() < loss_now(now);
    way.count(drop);
    if (drop) {
      if (const std::size_t n = reliable_entries(bytes); n > 0) {
        ++way.dropped_reliable;
        way.reliable_entries += n;
      }
      return;
    }
    const double jitter = o_.jitter_ms > 0 ? o_.jitter_ms * (2.0 * way.draw() - 1.0) : 0.0;
    auto at = now + std::chrono::duration_cast<Clock::duration>(
                        std::chrono::duration<double, std::milli>(std::max(0.0, o_.delay_ms + jitter)));
    at = std::max(at, way.last_due);  // never overtakes the one before
    way.last_due = at;
    const double held = std::chrono::duration<double, std::milli>(at - now).count();
    way.delay_sum_ms += held;
    way.delay_min_ms = std::min(way.delay_min_ms, held);
    way.delay_max_ms = std::max(way.delay_max_ms, held);
    queue_.push(Due{at, order_++, client, to_server, std::move(bytes)});
  }

  std::optional<std::size_t> client_for(const SocketAddr& from) {
    const auto now = Clock::now();
    for (std::size_t i = 0; i < clients_.size(); ++i) {
      if (clients_[i].address == from) {
        clients_[i].last_seen = now;
        return i;
      }
    }
    // A slot of a client gone quiet is reused; beyond the limit new clients are ignored.
    std::size_t slot = clients_.size();
    for (std::size_t i = 0; i < clients_.size(); ++i)
      if (now - clients_[i].last_seen > kClientIdle) slot = i;
    if (slot == clients_.size() && clients_.size() >= kMaxClients) return std::nullopt;
    auto upstream = bv_net::transport::UdpTransport::bind(
        o_.server->is_v4() ? SocketAddr::v4(127, 0, 0, 1, 0) : SocketAddr::v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0));
    if (!upstream) {
      fmt::print(stderr, "link_impairer: no socket towards the server: {}\n", upstream.error());
      return std::nullopt;
    }
    Client c{from, std::make_unique<bv_net::transport::UdpTransport>(std::move(*upstream)), now};
    if (slot == clients_.size()) clients_.push_back(std::move(c));
    else clients_[slot] = std::move(c);
    fmt::print("link_impairer: client {} through {}\n", from.to_string(),
               clients_[slot].upstream->local_addr().to_string());
    std::fflush(stdout);
    return slot;
  }

  bool receive() {
    bool any = false;
    std::array<std::uint8_t, bv_net::packet::kMaxDatagram + 1> buf{};
    for (int n = 0; n < 256; ++n) {
      const auto r = listener_.recv_from(buf);
      if (!r) break;
      any = true;
      if (!bv_net::lan::is_loopback(r->from)) continue;
      if (const auto c = client_for(r->from)) take(*c, true, Bytes(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(r->size)));
    }
    for (std::size_t i = 0; i < clients_.size(); ++i) {
      for (int n = 0; n < 256; ++n) {
        const auto r = clients_[i].upstream->recv_from(buf);
        if (!r) break;
        any = true;
        if (r->from != *o_.server) continue;
        take(i, false, Bytes(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(r->size)));
      }
    }
    return any;
  }

  void send_due() {
    const auto now = Clock::now();
    while (!queue_.empty() && queue_.top().at <= now) {
      const Due& d = queue_.top();
      if (d.client < clients_.size()) {
        Client& c = clients_[d.client];
        if (d.to_server) (void)c.upstream->send_to(d.bytes, *o_.server);
        else (void)listener_.send_to(d.bytes, c.address);
      }
      queue_.pop();
    }
  }

  void print_report(std::string_view what) {
    const double t = std::chrono::duration<double>(Clock::now() - start_).count();
    fmt::print("link_impairer {} at {:.1f} s: {}; {}\n", what, t, ways_[0].report(), ways_[1].report());
    std::fflush(stdout);
  }

  Options o_;
  bv_net::transport::UdpTransport listener_;
  Clock::time_point start_;
  std::array<Way, 2> ways_{};
  std::vector<Client> clients_;
  std::priority_queue<Due, std::vector<Due>, std::greater<>> queue_;
  std::uint64_t order_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const auto options = parse(argc, argv, error);
  if (!options) {
    fmt::print(stderr, "link_impairer: {}\n", error);
    return 2;
  }
  auto listener = bv_net::transport::UdpTransport::bind(
      options->server->is_v4() ? SocketAddr::v4(127, 0, 0, 1, options->listen_port)
                               : SocketAddr::v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, options->listen_port));
  if (!listener) {
    fmt::print(stderr, "link_impairer: cannot listen on port {}: {}\n", options->listen_port, listener.error());
    return 1;
  }
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  fmt::print("link_impairer listening on {} for {}: delay {} ms, jitter +-{} ms, loss {} %", listener->local_addr().to_string(),
             options->server->to_string(), options->delay_ms, options->jitter_ms, options->loss * 100);
  for (const auto& b : options->bursts)
    fmt::print(", burst {} % from {} s for {} s", b.loss * 100, b.start_s, b.length_s);
  fmt::print(", seed {}, both ways, for {} s, window {}\n", options->seed, options->duration_s, options->window);
  std::fflush(stdout);
  return Relay(*options, std::move(*listener)).run();
}
