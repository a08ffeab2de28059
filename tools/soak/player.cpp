// One soak player: a client engine as the program builds it (no window, no sound) joins the
// dedicated server with "-connect", drives, turns, aims, fires and respawns through the bound
// actions a player's keys fire, leaves after a random stay and joins again, until its time is up
// or its standard input closes. It reports on standard output, one line each:
//   joined SECONDS PORT in the game (the server gave it its tank) that long after the connect,
//                       from the local UDP port PORT (the server's log names it)
//   leaving PORT        about to leave by itself, on schedule or because the run ends: the
//                       server's drop of the link from PORT is expected
//   left                has left
//   ended TEXT          the link ended while it meant to stay
//   join-timeout        not in the game 60 s after the connect
//   client-error TEXT   an error line of its own log
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include <fmt/format.h>

#include <bv_engine/testing/quiet_engine.hpp>
#include <bv_net/client.hpp>

#include "bv_engine/client/engine_ports.hpp"
#include "bv_engine/client/game.hpp"
#include "bv_engine/engine/engine.hpp"
#include "bv_engine/session/client_slot.hpp"
#include "bv_engine/session/session.hpp"
#include "child.hpp"
#include "soak.hpp"

namespace bv_soak {

namespace {

using bv_gameplay::client::binds::BindAction;
constexpr double kTick = 0.032;
constexpr double kJoinLimit = 60;
constexpr double kHandshakeSettle = 5;
// The client logs the start of its lighting step at error level; it is progress, not a fault.
constexpr std::string_view kErrorLevelProgress[] = {"Lighting mission...."};

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// True once standard input has closed (the orchestrator is gone or ends the run).
bool input_closed() {
  pollfd p{0, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char c;
  return ::read(0, &c, 1) <= 0;
}

class Session {
 public:
  Session(const PlayerOptions& o, std::mt19937& rng) : o_(o) {
    auto made = bv_engine::testing::quiet_engine(o.data, o.assets);
    if (!made) {
      say("client-error " + made.error());
      return;
    }
    engine_.emplace(std::move(*made));
    engine_->args = {"-connect", fmt::format("127.0.0.1:{}", o.port)};
    if (!engine_->boot()) {
      say("client-error the client engine did not boot");
      engine_.reset();
      return;
    }
    std::uniform_real_distribution<double> stay(o.stay_min, o.stay_max);
    start_ = now_s();
    leave_at_ = start_ + stay(rng);
  }

  // Runs the session to its end; false when the run is over.
  bool run(double run_end) {
    if (!engine_) return now_s() < run_end;
    double next = now_s();
    while (now_s() < std::min(leave_at_, run_end)) {
      if (input_closed()) {
        leave();
        return false;
      }
      if (now_s() >= next) {
        engine_->tick();
        next = std::max(next + kTick, now_s() - 0.1);
        ++ticks_;
        read_log();
        if (ended_) {
          finish();
          return true;
        }
        if (joined_) drive();
        if (!joined_ && now_s() - start_ > kJoinLimit) {
          say("join-timeout");
          finish();
          return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, next - now_s())));
    }
    leave();
    return now_s() < run_end;
  }

 private:
  void read_log() {
    const auto& lines = engine_->host.log.lines();
    for (; seen_ < lines.size(); ++seen_) {
      const auto& [level, text] = lines[seen_];
      if (!joined_ && text == "*** Initial Control Object") {
        joined_ = true;
        say(fmt::format("joined {:.2f} {}", now_s() - start_, local_port()));
      }
      if (text.rfind("Connection ended", 0) == 0) {
        say("ended " + text);
        ended_ = true;
      }
      if (level == bv_engine::log::Level::Error &&
          std::find(std::begin(kErrorLevelProgress), std::end(kErrorLevelProgress), text) ==
              std::end(kErrorLevelProgress))
        say("client-error " + text);
    }
  }

  // Full throttle, the hull turning one way and then the other every two seconds, the turret
  // swinging, a shot every half second and a new tank asked for every three seconds (the key
  // does nothing while the tank lives).
  void drive() {
    auto* client = bv_engine::client::client_of(engine_->host);
    if (!client) return;
    const auto act = [&](BindAction a, double v) { bv_engine::client::game::bind_action(*client, a, v); };
    const std::uint64_t k = ticks_;
    if (k % 62 == 0) {
      const bool right = (k / 62) % 2 == 0;
      act(BindAction::MoveForward, 1);
      act(BindAction::MoveRight, right ? 1 : 0);
      act(BindAction::MoveLeft, right ? 0 : 1);
      act(BindAction::TurnRight, right ? 1 : 0);
      act(BindAction::TurnLeft, right ? 0 : 1);
    }
    if (k % 16 == 0 || k % 16 == 1) act(BindAction::Fire, k % 16 == 0 ? 1 : 0);  // press, release
    if (k % 94 == 0) act(BindAction::Spawn, 1);
  }

  // The local port of the link to the server; 0 when there is none.
  std::uint16_t local_port() {
    auto* session = bv_engine::session::session_of(engine_->host.net);
    auto* slot = session ? session->client_half.part() : nullptr;
    if (!slot || !slot->half.client || !slot->half.client->transport) return 0;
    return slot->half.client->transport->local_addr().port();
  }

  // True while the link to the server is in its handshake.
  bool in_handshake() {
    auto* session = bv_engine::session::session_of(engine_->host.net);
    auto* slot = session ? session->client_half.part() : nullptr;
    if (!slot || !slot->half.client) return false;
    const auto state = slot->half.client->state;
    return state == bv_net::client::HandshakeState::Requesting || state == bv_net::client::HandshakeState::Responding;
  }

  // A link in its handshake has no connection to say goodbye on, and the server may have
  // accepted it already: it would hold the link until it times out. The handshake is given a
  // few seconds to end either way first.
  void settle_handshake() {
    for (const double until = now_s() + kHandshakeSettle; engine_ && in_handshake() && now_s() < until;) {
      engine_->tick();
      std::this_thread::sleep_for(std::chrono::duration<double>(kTick));
    }
  }

  // Leaves by itself: announced first, so the server's drop of this link is known to be asked for.
  void leave() {
    settle_handshake();
    const std::uint16_t port = engine_ ? local_port() : 0;
    if (port != 0) say(fmt::format("leaving {}", port));
    finish();
    if (port != 0) say("left");
  }

  void finish() {
    if (!engine_) return;
    engine_->shutdown();
    engine_.reset();
  }

  const PlayerOptions& o_;
  std::optional<bv_engine::engine::Engine> engine_;
  double start_ = 0;
  double leave_at_ = 0;
  std::uint64_t ticks_ = 0;
  std::size_t seen_ = 0;
  bool joined_ = false;
  bool ended_ = false;
};

}  // namespace

int run_player(const PlayerOptions& o) {
  std::mt19937 rng(o.seed);
  const double end = now_s() + o.seconds;
  std::uniform_real_distribution<double> pause(1.0, 3.0);
  for (;;) {
    Session session(o, rng);
    if (!session.run(end)) break;
    std::this_thread::sleep_for(std::chrono::duration<double>(pause(rng)));
    if (now_s() >= end || input_closed()) break;
  }
  return 0;
}

}  // namespace bv_soak
