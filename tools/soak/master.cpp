// The master server's soak: `openbv --master` with thousands of game servers heartbeating as
// real ones do (every 20 s while registered, every 2 s while not, answering each challenge, a
// registration lapsing after 70 s without a confirmation), each from its own loopback address and
// port within the master's per-address and per-network limits, and browsers walking the whole
// list page by page. Fails on memory or descriptors growing after the warm-up, a fault line, a
// listed server dropped, a list walk after the warm-up that is not exactly the servers that
// registered, or the master ending early.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include <bv_net/master.hpp>
#include <bv_net/transport.hpp>

#include "child.hpp"
#include "monitor.hpp"
#include "soak.hpp"

namespace bv_soak {

namespace {

namespace master = bv_net::master;
using bv_net::addr::SocketAddr;

// Three heartbeats fit into one lapse period. A server confirmed at 100 s beats at about 120, 140
// and 160 s, and only if none of those is confirmed does it count as lapsed after 170 s.
constexpr double kHeartbeatEvery = 20;  // as a registered game server
constexpr double kRetryEvery = 2;       // as one that is not (yet, or no longer) registered
constexpr double kLapse = 70;           // a registration without a confirmation for longer lapses
// One page every 35 ms is at most about 28 requests a second from a browser's address.
constexpr double kPageGap = 0.035;      // a browser's pace: under the master's 40 a second per address
constexpr double kPageWait = 1.0;       // a page not answered within this is asked again

// Port 0 in `at` lets the kernel pick a free one, which local_of then reads back. The socket must
// be non-blocking because the receive loop in run_master reads until nothing is left. Returns -1
// on failure; otherwise the caller owns the descriptor.
int bound_socket(const SocketAddr& at) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(at.port());
  // The octets already stand in network order, so they are copied as they are; only the port needs
  // htons.
  std::memcpy(&sin.sin_addr, at.octets().data(), 4);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&sin), sizeof sin) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

SocketAddr local_of(int fd) {
  sockaddr_in sin{};
  socklen_t len = sizeof sin;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len);
  std::array<std::uint8_t, 4> ip{};
  std::memcpy(ip.data(), &sin.sin_addr, 4);
  return SocketAddr::v4(ip, ntohs(sin.sin_port));
}

// The result of the send is ignored on purpose: a lost datagram is made good by the timers in
// run_master, the next heartbeat for a server and the repeated page request for a browser.
void send_to(int fd, const master::MasterPacket& p, const SocketAddr& to) {
  const auto bytes = p.encode();
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(to.port());
  std::memcpy(&sin.sin_addr, to.octets().data(), 4);
  (void)::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&sin), sizeof sin);
}

// One simulated game server. It beats with cookie 0 until a challenge hands it a cookie, beats
// again with that cookie, and counts as registered once the confirmation comes. All times are
// seconds since the start of the main loop.
struct FakeServer {
  int fd = -1;
  SocketAddr addr;
  // Sent in each heartbeat and compared with the one in each reply; a reply with another nonce
  // changes nothing.
  std::uint64_t nonce = 0;
  std::uint64_t cookie = 0;
  double first_beat = 0;  // when it comes up
  // Empty until the first heartbeat, so that one goes out as soon as first_beat is reached,
  // without waiting for an interval.
  std::optional<double> last_beat;
  double confirmed = 0;  // the last confirmation
  bool registered = false;
};

// One list reader, which asks for a single page at a time. A walk is identified by its nonce, and
// `page` is the one page whose answer is accepted.
struct Browser {
  int fd = -1;
  std::uint64_t nonce = 0;
  bool walking = false;
  int page = 0;
  int pages = 1;
  // Serves as the request timer: a request is due kPageWait after this moment. Setting it into the
  // past therefore schedules a request sooner.
  double asked_at = 0;
  bool waiting = false;  // a page was asked for and has not come
  double next_walk = 0;
  double walk_start = 0;
  // A set, so an address that turns up on two pages, as when the list shifts during a walk, counts
  // once.
  std::unordered_set<SocketAddr> seen;
};

// `complete` and `judged` count only walks begun after the warm-up, while `resends` and `seconds`
// take in all walks. `wrong` keeps the first 20 descriptions.
struct Walks {
  int complete = 0;
  int judged = 0;
  int resends = 0;
  std::vector<double> seconds;
  std::vector<std::string> wrong;
};

}  // namespace

// Returns 2 when the run could not be set up, otherwise the status from report: 0 passed, 1
// failed.
int run_master(const MasterOptions& o) {
  const auto& r = o.run;
  std::filesystem::create_directories(r.out);
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  // Each simulated server and browser holds a socket of its own, so the soft limit is raised to
  // the hard one; 64 more descriptors are reserved for everything else.
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < static_cast<rlim_t>(o.servers + o.browsers + 64)) {
    std::fprintf(stderr, "soak: %d servers need %d descriptors; the limit is %llu\n", o.servers, o.servers + o.browsers + 64,
                 static_cast<unsigned long long>(limit.rlim_cur));
    return 2;
  }

  // A port free on every address, as the master binds it. Another program may take it before
  // the master does (the fake servers of a run beside this one hold ports all over 127/8), so a
  // master that ends before it listens is started again on another.
  constexpr std::string_view kBanner = "master server on UDP";
  std::unique_ptr<Child> child_slot;
  std::unique_ptr<Watched> watch_slot;
  std::uint16_t port = 0;
  std::string banner;
  // Each attempt replaces the child and its watcher and takes a new port. The loop ends at the
  // first banner or after ten attempts, and the check below tells the two apart.
  for (int attempt = 0; attempt < 10 && banner.find(kBanner) == std::string::npos; ++attempt) {
    {
      // The probe lives only in this block, so that it is gone before the master is started on the
      // port it found.
      const auto probe = bv_net::transport::UdpTransport::bind_any(0);
      port = probe ? probe->local_addr().port() : 28100;
    }
    child_slot = std::make_unique<Child>();
    if (!child_slot->start({r.openbv, "--master", "--port", std::to_string(port)})) {
      std::fprintf(stderr, "soak: %s did not start\n", r.openbv.c_str());
      return 2;
    }
    watch_slot = std::make_unique<Watched>("master", child_slot->pid(), child_slot->take_output(), r.out / "master.log");
    banner.clear();
    for (const double until = now_s() + 30; banner.find(kBanner) == std::string::npos && now_s() < until;) {
      // Asked before the drain: whatever the master wrote before it ended is then still read into
      // the banner, and shows in the message if no attempt succeeds.
      const bool ended = child_slot->exited().has_value();
      watch_slot->drain([&](const std::string& line) { banner += line + "\n"; });
      if (ended) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  if (banner.find(kBanner) == std::string::npos) {
    std::fprintf(stderr, "soak: the master did not start:\n%s\n", banner.c_str());
    return 2;
  }
  Child& child = *child_slot;
  Watched& watch = *watch_slot;
  const SocketAddr master_addr = SocketAddr::v4(127, 0, 0, 1, port);

  // 16 servers an address, 4 addresses a /24: the master's limits per address and per network.
  const int ep = ::epoll_create1(EPOLL_CLOEXEC);
  // The fixed seed gives the servers the same nonces on every run.
  std::mt19937_64 rng(7);
  std::vector<FakeServer> servers(static_cast<std::size_t>(o.servers));
  for (int i = 0; i < o.servers; ++i) {
    const int ip = i / 16;
    const int net = ip / 4;
    auto& s = servers[static_cast<std::size_t>(i)];
    s.fd = bound_socket(SocketAddr::v4(127, static_cast<std::uint8_t>(16 + net / 256), static_cast<std::uint8_t>(net % 256),
                                       static_cast<std::uint8_t>(1 + ip % 4), 0));
    if (s.fd < 0) {
      std::fprintf(stderr, "soak: no loopback socket for server %d\n", i);
      return 2;
    }
    s.addr = local_of(s.fd);
    s.nonce = rng();
    // The first heartbeats spread over one interval, as servers come up.
    s.first_beat = kHeartbeatEvery * static_cast<double>(i) / static_cast<double>(o.servers);
    epoll_event ev{};
    ev.events = EPOLLIN;
    // The tag of an event is the index into `servers`, with the upper 32 bits zero; browsers set
    // bit 32, which is how the receive loop tells them apart.
    ev.data.u64 = static_cast<std::uint64_t>(i);
    ::epoll_ctl(ep, EPOLL_CTL_ADD, s.fd, &ev);
  }
  std::unordered_set<SocketAddr> ours;
  for (const auto& s : servers) ours.insert(s.addr);
  std::vector<Browser> browsers(static_cast<std::size_t>(o.browsers));
  for (int b = 0; b < o.browsers; ++b) {
    auto& br = browsers[static_cast<std::size_t>(b)];
    // Browsers sit in 127.15.0.x, apart from the servers, whose second octet starts at 16. Each
    // has its own address, so the pace per address applies to each alone.
    br.fd = bound_socket(SocketAddr::v4(127, 15, 0, static_cast<std::uint8_t>(1 + b), 0));
    if (br.fd < 0) return 2;
    // Walks are staggered over one interval: with four browsers and a walk every 60 s they begin
    // at 0, 15, 30 and 45 s.
    br.next_walk = o.list_every * static_cast<double>(b) / static_cast<double>(o.browsers);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = (1ull << 32) | static_cast<std::uint64_t>(b);
    ::epoll_ctl(ep, EPOLL_CTL_ADD, br.fd, &ev);
  }
  std::printf("soak: master on port %u with %d servers and %d browsers for %.0f s\n", port, o.servers, o.browsers,
              r.seconds);
  std::fflush(stdout);

  std::vector<std::string> failures;
  Walks walks;
  std::size_t challenges = 0;
  std::size_t lapses = 0;
  std::vector<double> loads;
  const double start = now_s();
  double next_sample = 0;
  double next_progress = 60;
  std::array<std::uint8_t, 1500> buf{};
  std::array<epoll_event, 256> events{};
  // Each pass sends what is due, waits briefly for replies, handles them, reads the master's
  // output and takes a sample when one is due. Nothing in it may block for long, since all timers
  // depend on the passes coming round quickly.
  while (now_s() - start < r.seconds) {
    const double t = now_s() - start;
    for (auto& s : servers) {
      if (t < s.first_beat) continue;
      // Checked before the interval below, so a lapsed server changes to the 2 s retry in the same
      // pass and starts over with cookie 0, as a new one would.
      if (s.registered && t - s.confirmed > kLapse) {
        s.registered = false;
        s.cookie = 0;
        ++lapses;
      }
      if (s.last_beat && t - *s.last_beat < (s.registered ? kHeartbeatEvery : kRetryEvery)) continue;
      s.last_beat = t;
      // The value `s.nonce | 1` stays the same across a server's heartbeats and is never zero.
      send_to(s.fd, master::Heartbeat{master::kVersion, s.nonce, s.cookie, s.nonce | 1, false}, master_addr);
    }
    for (auto& br : browsers) {
      if (!br.walking && t >= br.next_walk) {
        // Starts a walk with the socket kept and everything else reset. The new nonce makes late
        // pages of the previous walk be ignored, and asked_at lies one kPageWait back so that page
        // 0 is due at once. The next walk is counted from the scheduled time rather than from now,
        // so delays do not add up.
        br = Browser{br.fd, rng(), true, 0, 1, t - kPageWait, false, br.next_walk + o.list_every, t, {}};
      }
      // Covers the first page, the paced next page and the repeat of an unanswered one. Only the
      // last finds `waiting` set and counts as asked again.
      if (br.walking && t - br.asked_at >= kPageWait) {
        if (br.waiting) ++walks.resends;
        br.waiting = true;
        br.asked_at = t;
        send_to(br.fd, master::ListRequest{master::kVersion, br.nonce, static_cast<std::uint8_t>(br.page)}, master_addr);
      }
    }
    // The 5 ms limit keeps the timers above running when no packet comes. Sockets beyond the 256
    // events of one call stay ready and are reported by a later one.
    const int n = ::epoll_wait(ep, events.data(), static_cast<int>(events.size()), 5);
    for (int e = 0; e < n; ++e) {
      const std::uint64_t tag = events[static_cast<std::size_t>(e)].data.u64;
      const bool is_browser = (tag >> 32) != 0;
      const int fd = is_browser ? browsers[tag & 0xFFFFFFFF].fd : servers[tag].fd;
      for (;;) {
        const ssize_t got = ::recv(fd, buf.data(), buf.size(), 0);
        if (got <= 0) break;
        const auto p = master::MasterPacket::decode(std::span(buf.data(), static_cast<std::size_t>(got)));
        if (!p) continue;
        const double now = now_s() - start;
        if (!is_browser) {
          auto& s = servers[tag];
          // The challenge is answered at once with its cookie, and last_beat moves along so that
          // the retry timer does not send a second heartbeat right after it.
          if (const auto* c = p->get<master::Challenge>(); c && c->nonce == s.nonce) {
            ++challenges;
            s.cookie = c->cookie;
            s.last_beat = now;
            send_to(s.fd, master::Heartbeat{master::kVersion, s.nonce, s.cookie, s.nonce | 1, false}, master_addr);
          } else if (const auto* reg = p->get<master::Registered>(); reg && reg->nonce == s.nonce) {
            s.registered = true;
            s.confirmed = now;
          }
          continue;
        }
        auto& br = browsers[tag & 0xFFFFFFFF];
        const auto* page = p->get<master::ListPage>();
        // Drops pages of an earlier walk and second answers to a page that was asked for twice,
        // which would otherwise move the walk on by one page too many.
        if (!page || !br.walking || page->nonce != br.nonce || page->page != br.page) continue;
        br.waiting = false;
        br.seen.insert(page->addrs.begin(), page->addrs.end());
        // Taken anew from each page, so the walk follows a list that grows or shrinks meanwhile.
        br.pages = page->pages;
        // With a page received at 10 s, asked_at becomes 9.035 s and the next request is due at
        // 10.035 s.
        if (br.page + 1 < br.pages) {
          ++br.page;
          // The next page after a short gap: asked at once when the wait above runs out.
          br.asked_at = now - kPageWait + kPageGap;
          continue;
        }
        br.walking = false;
        walks.seconds.push_back(now - br.walk_start);
        const std::size_t strangers = static_cast<std::size_t>(
            std::count_if(br.seen.begin(), br.seen.end(), [&](const SocketAddr& a) { return !ours.contains(a); }));
        // Judged by its start, since a walk begun in the warm-up may have read early pages before
        // all servers had registered.
        if (br.walk_start >= r.warmup) {
          ++walks.judged;
          // Both conditions are needed: of 1000 servers, 999 found plus one foreign address also
          // make 1000. With no strangers, an equal size means the two sets are the same.
          if (br.seen.size() == servers.size() && strangers == 0) {
            ++walks.complete;
          } else if (walks.wrong.size() < 20) {
            walks.wrong.push_back(fmt::format("a list walk from {:.0f} s held {} addresses ({} not ours) of {}",
                                              br.walk_start, br.seen.size(), strangers, servers.size()));
          }
        }
      }
    }
    // Read on every pass, as a full pipe would block the master in its writes. Fault lines are
    // collected inside the watcher; only the dropped servers are looked for here.
    watch.drain([&](const std::string& line) {
      if (line.find("] dropped ") != std::string::npos) failures.push_back("the master dropped a server: " + line);
    });
    if (t >= next_sample) {
      next_sample = t + r.sample_every;
      loads.push_back(load_average());
      if (!watch.sample(t)) {
        failures.push_back(fmt::format("the master ended at {:.0f} s", t));
        break;
      }
      // Looked at only when a sample is taken, so progress comes with the first sample at or after
      // its time: with samples every 25 s, the first line appears at 75 s.
      if (t >= next_progress) {
        next_progress = t + 60;
        const auto registered = std::count_if(servers.begin(), servers.end(), [](const FakeServer& s) { return s.registered; });
        const auto& last = watch.samples().back();
        std::printf("soak: %.0f s: master %.1f MB, %.1f processor seconds, %d descriptors; %ld registered; %d of %d walks "
                    "complete; %zu failures\n",
                    t, last.rss_mb, last.cpu_s, last.fds, static_cast<long>(registered), walks.complete, walks.judged,
                    failures.size() + walks.wrong.size());
        std::fflush(stdout);
      }
    }
  }
  // Stopped first and drained after, so that the last output reaches the log and a fault line in
  // it still counts in the judgement.
  child.stop();
  watch.drain();

  auto verdict = judge(watch, r.warmup, r.window, r.growth, 2);
  failures.insert(failures.end(), verdict.why.begin(), verdict.why.end());
  failures.insert(failures.end(), walks.wrong.begin(), walks.wrong.end());
  // Without this, a run too short to finish a walk would pass with its list never checked.
  if (walks.judged == 0) failures.push_back("no list walk ended after the warm-up");
  // The state at the end of the run counts: a server that lapsed and did not register again by
  // then fails it, while one that recovered shows only in the lapse count.
  const std::size_t registered = static_cast<std::size_t>(
      std::count_if(servers.begin(), servers.end(), [](const FakeServer& s) { return s.registered; }));
  if (registered != servers.size())
    failures.push_back(fmt::format("{} of {} servers were registered", registered, servers.size()));
  // The pages of a walk are the servers divided by 60, rounded up: 1000 servers give 1059 / 60 =
  // 17. Walk times and repeated pages include the warm-up.
  std::vector<std::string> lines = {
      verdict.summary,
      fmt::format("servers: {} of {} registered, {} challenges answered, {} registrations lapsed", registered,
                  servers.size(), challenges, lapses),
      fmt::format("list walks after the warm-up: {} of {} complete ({} pages each); walk time median {:.1f} s; {} pages "
                  "asked again",
                  walks.complete, walks.judged, (servers.size() + 59) / 60, median(walks.seconds), walks.resends),
      fmt::format("machine load (1-minute average): median {:.1f}, highest {:.1f}", median(loads),
                  loads.empty() ? 0.0 : *std::max_element(loads.begin(), loads.end()))};
  for (const auto& s : servers) ::close(s.fd);
  for (const auto& b : browsers) ::close(b.fd);
  ::close(ep);
  return report(r.out, "master", lines, failures);
}

}  // namespace bv_soak
