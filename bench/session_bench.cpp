// A dedicated server's network session under load, measured on the send path of a real server:
// 16 player endpoints connected over loopback and in the game, each driving a tank of its own
// with a move sent every tick as a client sends it, beside 16 bot tanks, all driving and
// shooting on a hilly field. One iteration is one simulated second at the engine's rate of
// 31.25 ticks (32 ms each; 125 ticks every four iterations): receive, the remote moves applied,
// world step, capture and send. Reported: the server's share of one core per simulated second
// (goal: under 1%), the bytes sent to each client per second, the snapshot part of them, the
// average snapshot, how many ticks back its baseline lies, and the per-client snapshot budget
// (760 bytes a tick) for comparison. The clients' own work is not counted.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <bv_net/auth.hpp>
#include <bv_net/client.hpp>
#include <bv_net/packet.hpp>
#include <bv_net/transport.hpp>

#include "bv_engine/host/host.hpp"
#include "bv_engine/session/session.hpp"
#include "bv_engine/session/session_step.hpp"
#include "bv_game/testing/scenario.hpp"
#include "bv_gameplay/entity.hpp"
#include "bv_netgame/replicate/client.hpp"
#include "bv_netgame/snapshot.hpp"

namespace {

namespace ng = bv_engine::session;
namespace packet = bv_net::packet;
using bv_net::addr::SocketAddr;
using bv_net::time::Duration;

constexpr int kClients = 16;
constexpr int kBots = 16;
constexpr std::int64_t kTicksPerFourSeconds = 125;

class QuietAudio final : public bv_engine::audio::Audio {
 public:
  bool init_driver() override { return false; }
  void shutdown_driver() override {}
  std::string al_string(std::string_view) override { return {}; }
  std::uint32_t play_profile(std::string_view, std::optional<bv_engine::audio::Vec3>) override { return 0; }
  bool play(std::uint32_t) override { return false; }
  std::uint32_t create_source(std::string_view, std::optional<std::string_view>,
                              std::optional<bv_engine::audio::Vec3>) override { return 0; }
  void stop(std::uint32_t) override {}
  void stop_all() override {}
  void source_f(std::uint32_t, std::uint8_t, float) override {}
  void source_3f(std::uint32_t, std::uint8_t, bv_engine::audio::Vec3) override {}
  void listener_f(std::uint8_t, float) override {}
  void set_channel_volume(std::uint32_t, float) override {}
  float channel_volume(std::uint32_t) override { return 0.0f; }
  std::uint32_t wave_len_ms(std::string_view) override { return 0; }
  void set_listener(bv_engine::audio::Vec3, bv_engine::audio::Vec3, bv_engine::audio::Vec3) override {}
  bool music_set_track(std::string_view) override { return false; }
  void music_stop() override {}
  std::vector<std::string> update() override { return {}; }
  std::string status() override { return {}; }
  std::size_t source_count() override { return 0; }
  void set_object(std::string_view, std::string_view, const bv_engine::audio::Fields&) override {}
  std::optional<std::string> profile_name(std::string_view) override { return std::nullopt; }
  std::optional<std::string> music_name(std::string_view) override { return std::nullopt; }
};

std::unique_ptr<bv_net::transport::Datagram> loopback_socket(std::uint16_t port) {
  auto udp = bv_net::transport::UdpTransport::bind(SocketAddr::v4(127, 0, 0, 1, port));
  if (!udp) return nullptr;
  return std::make_unique<bv_net::transport::UdpTransport>(std::move(*udp));
}

bv_game::terrain::HeightField hills() {
  constexpr std::int64_t kSide = 128;
  std::vector<float> heights(static_cast<std::size_t>(kSide * kSide));
  for (std::int64_t r = 0; r < kSide; ++r)
    for (std::int64_t c = 0; c < kSide; ++c)
      heights[static_cast<std::size_t>(c + r * kSide)] =
          6.0f * std::sin(static_cast<float>(c) * 0.11f) * std::cos(static_cast<float>(r) * 0.07f) + 10.0f;
  return bv_game::terrain::HeightField(std::move(heights), kSide, 8.0f);
}

// A player's endpoint: handshake, then it reports its mission loaded, acknowledges what arrives
// and, once the server has given it a tank, sends a move every tick: full throttle, a turn that
// changes side every two seconds, a shot every half second.
struct Player {
  explicit Player(SocketAddr server) : cl(loopback_socket(0), {}) {
    cl.server = server;
    cl.payload = bv_netgame::proto::ConnectArgs{{"Player", "1", "LightTank"}}.encode();
    cl.state = bv_net::client::HandshakeState::Requesting;
    cl.send_handshake(Duration{});
  }
  void step(Duration now) {
    std::array<std::uint8_t, packet::kMaxDatagram + 1> buf{};
    while (auto r = cl.transport->recv_from(buf)) {
      auto p = packet::Packet::decode(std::span(buf.data(), r->size));
      if (!p) continue;
      if (const auto* ch = p->get<packet::Challenge>()) {
        cl.cookie = ch->cookie;
        cl.state = bv_net::client::HandshakeState::Responding;
        cl.send_handshake(now);
      } else if (const auto* acc = p->get<packet::Accept>()) {
        if (!cl.connection) {
          cl.connection.emplace(*cl.server, acc->token, bv_net::conn::ConnConfig{}, now, Duration::from_millis(1));
          (void)cl.connection->send(bv_net::conn::Lane::ReliableOrdered,
                                    bv_netgame::proto::Msg{bv_netgame::proto::MissionLoaded{}}.encode(), now);
        }
      } else if (const auto* d = p->get<packet::Data>()) {
        auto body = packet::DataBody::decode(d->body);
        if (body && cl.connection) (void)cl.connection->on_packet(d->header, &*body, r->size, now);
      }
    }
    // Handshakes beyond the server's per-address and per-second limits are asked again.
    if (!cl.connection && now.saturating_sub(cl.last_handshake_send) >= cl.config.resend_interval)
      cl.send_handshake(now);
    if (cl.connection) {
      while (cl.connection->pop_message()) {
      }
      if (driving) send_move();
      cl.connection->flush(now, *cl.transport);
    }
  }
  void send_move() {
    ++ticks;
    bv_netgame::snapshot::NetMove move;
    move.x = (ticks / 62) % 2 == 0 ? 1.0f : -1.0f;
    move.y = 1.0f;
    move.triggers[0] = ticks % 16 == 0;
    (void)input.sender.push(move);
    auto& conn = *cl.connection;
    if (auto bytes = bv_netgame::replicate::input_message(input, true, conn.next_seq()))
      (void)conn.send(bv_net::conn::Lane::Unreliable, *bytes, Duration{});
    bv_netgame::replicate::moves_acknowledged(input, conn.take_acked());
  }
  bv_net::client::Client cl;
  bv_netgame::replicate::InputState input;
  bool driving = false;
  std::uint32_t ticks = 0;
};

class Server {
 public:
  Server() {
    dir_ = std::filesystem::temp_directory_path() / ("openbv_session_bench_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir_ / "assets" / "missions");
    std::filesystem::create_directories(dir_ / "user");
    auto s = std::make_unique<ng::Session>();
    s->socket_factory = [](std::uint16_t port)
        -> tl::expected<std::unique_ptr<bv_net::transport::Datagram>, std::string> {
      auto sock = loopback_socket(port);
      if (!sock) return tl::unexpected(std::string("no loopback socket"));
      return sock;
    };
    s->clock_override = Duration{};
    s->ports[1] = 0;
    session_ = s.get();
    bv_engine::host::Parts parts;
    parts.net = std::move(s);
    host_.emplace(bv_engine::fs::GameFs::with_mods(dir_ / "assets", dir_ / "user", {}),
                  bv_engine::log::Logger(std::nullopt, false), std::make_unique<QuietAudio>(), std::move(parts));
    session_->allow_connections(host_->fs, host_->log, true);

    bv_engine::game::MissionLoad empty;
    auto sim = bv_engine::game::GameSim::build(dir_ / "assets", dir_ / "assets" / "missions", empty, {}, 1);
    if (sim) host_->play.sim.emplace(std::move(*sim));
    auto& world = host_->play.sim->world;
    world = bv_game::world::World(hills());
    namespace t = bv_game::testing;
    for (int i = 0; i < kBots; ++i) {
      const bv_game::geom::Vec3 at{60.0f * static_cast<float>(i % 4) - 90.0f, 100.0f * static_cast<float>(i / 4) - 150.0f, 0.0f};
      const auto id = world.add_tank_at(t::tank_params(), at, t::facing(0, 1));
      world.set_tank_transform(id, at, std::nullopt);
      world.set_ai(id, t::bot_ai());
      world.set_projectile(id, t::shell());
    }
    for (int i = 0; i < kClients; ++i) players_.push_back(std::make_unique<Player>(*session_->server_addr()));
    for (int i = 0; i < 400 && in_game() < kClients; ++i) tick(nullptr);
    // Every player drives a tank of its own, as in a game: its snapshots carry the exact image
    // of that tank beside the other 31.
    int n = 0;
    for (const auto& [id, remote] : session_->remotes) {
      const bv_game::geom::Vec3 at{60.0f * static_cast<float>(n % 4) - 60.0f, 100.0f * static_cast<float>(n / 4) - 100.0f, 0.0f};
      ++n;
      const auto tank = world.add_tank_at(t::tank_params(), at, t::facing(0, 1));
      world.set_tank_transform(tank, at, std::nullopt);
      world.set_projectile(tank, t::shell());
      world.set_controlling_client(tank, 1);
      const auto entity = host_->play.sim->entities.insert(bv_gameplay::entity::EntityKind{tank}, "Player", "LightTank");
      session_->set_control(id, entity);
    }
    for (auto& p : players_) p->driving = true;
  }
  ~Server() {
    host_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::size_t remotes() const { return session_->remotes.size(); }
  int in_game() const {
    int n = 0;
    for (const auto& [id, r] : session_->remotes) n += r.in_game ? 1 : 0;
    return n;
  }

  // One tick; the server's part is added to `server_time`.
  void tick(double* server_time) {
    now_ = now_ + Duration::from_millis(32);
    session_->clock_override = now_;
    const auto start = std::chrono::steady_clock::now();
    session_->poll(host_->log, host_->start);
    session_->deliver(*host_);
    auto& sim = *host_->play.sim;
    hooks_.apply_remote_moves(host_->net, sim);
    const auto events = sim.world.tick();
    hooks_.capture(host_->net, sim, events);
    session_->flush(host_->play, host_->start);
    const auto end = std::chrono::steady_clock::now();
    if (server_time) *server_time += std::chrono::duration<double>(end - start).count();
    for (const auto& [id, r] : session_->remotes) baseline_ticks_ += r.rep.snapshot_counter - r.rep.latest_acked;
    for (auto& p : players_) p->step(now_);
  }

  // Over all snapshots sent so far: the snapshots between each one and its baseline.
  std::uint64_t baseline_ticks() const { return baseline_ticks_; }

  // Snapshot bytes alone, as the snapshot builder counts them, and the snapshots sent.
  std::uint64_t snapshot_bytes() const {
    std::uint64_t total = 0;
    for (const auto& [id, r] : session_->remotes) total += r.rep.bytes_sent;
    return total;
  }
  std::uint64_t snapshots() const {
    std::uint64_t total = 0;
    for (const auto& [id, r] : session_->remotes) total += r.rep.snapshots_sent;
    return total;
  }

  std::uint64_t bytes_sent() {
    std::uint64_t total = 0;
    for (const auto& [id, r] : session_->remotes)
      if (r.link)
        if (auto* c = session_->server->connection(*r.link)) total += c->stats(now_).bytes_sent;
    return total;
  }

 private:
  std::filesystem::path dir_;
  ng::Session* session_ = nullptr;
  std::optional<bv_engine::host::EngineHost> host_;
  std::vector<std::unique_ptr<Player>> players_;
  ng::SessionStepHooks hooks_;
  Duration now_;
  std::uint64_t baseline_ticks_ = 0;
};

void BM_DedicatedSessionSecond(benchmark::State& state) {
  Server server;
  if (server.in_game() != kClients) {
    state.SkipWithError(("the clients did not join: " + std::to_string(server.remotes()) + " admitted, " + std::to_string(server.in_game()) + " in the game").c_str());
    return;
  }
  const std::uint64_t bytes_before = server.bytes_sent();
  const std::uint64_t snapshot_bytes_before = server.snapshot_bytes();
  const std::uint64_t snapshots_before = server.snapshots();
  const std::uint64_t baseline_ticks_before = server.baseline_ticks();
  double seconds = 0;
  double total = 0;
  std::int64_t ticks = 0;
  std::int64_t second = 0;
  for (auto _ : state) {
    double server_time = 0;
    // 31.25 ticks a second: 31, 31, 31 and 32 in turn.
    const std::int64_t count = kTicksPerFourSeconds * (second + 1) / 4 - kTicksPerFourSeconds * second / 4;
    ++second;
    for (std::int64_t t = 0; t < count; ++t) server.tick(&server_time);
    state.SetIterationTime(server_time);
    total += server_time;
    seconds += static_cast<double>(count) * 0.032;
    ticks += count;
  }
  const double bytes = static_cast<double>(server.bytes_sent() - bytes_before);
  const double snapshot_bytes = static_cast<double>(server.snapshot_bytes() - snapshot_bytes_before);
  const double snapshots = static_cast<double>(server.snapshots() - snapshots_before);
  state.counters["bytes_per_client_per_s"] = bytes / seconds / kClients;
  state.counters["snapshot_bytes_per_client_per_s"] = snapshot_bytes / seconds / kClients;
  state.counters["snapshot_avg_bytes"] = snapshots > 0 ? snapshot_bytes / snapshots : 0.0;
  state.counters["baseline_age_ticks"] =
      snapshots > 0 ? static_cast<double>(server.baseline_ticks() - baseline_ticks_before) / snapshots : 0.0;
  state.counters["budget_bytes_per_client_per_s"] = static_cast<double>(bv_netgame::snapshot::kSnapshotBudget) / 0.032;
  state.counters["core_share_pct"] = 100.0 * total / seconds;
  state.SetItemsProcessed(ticks);  // server ticks
  state.SetBytesProcessed(static_cast<int64_t>(bytes));  // bytes sent
}
BENCHMARK(BM_DedicatedSessionSecond)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
