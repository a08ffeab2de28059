/*
 * Ties the client end of a link to the session and the engine. Connecting, polling and delivering
 * a message each collect effects in a local list, which replay then turns into session queue
 * items, forgotten ids and log lines. Messages received during a poll are queued rather than
 * applied; deliver applies one of them through EngineLoader, which gives the message handling its
 * access to definitions, mission and audio. LinkLease marks a stretch of time in which the links
 * are lent out, and takes them back when it is destroyed.
 */
#include "bv_engine/session/client_slot.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include <bv_base/text.hpp>

#include "bv_engine/server/mission_exec.hpp"
#include "bv_engine/files/mods.hpp"
#include "bv_engine/session/client_msgs.hpp"
#include "bv_engine/session/link_lease.hpp"
#include "bv_engine/session/net_stats.hpp"
#include "bv_engine/session/outside.hpp"
#include "bv_engine/server/defs.hpp"

namespace bv_engine::session {

namespace {

// Client message handling's view of the engine: the definition store and game data, the
// session's manifest, the loaded mission and the audio.
class EngineLoader final : public ClientLoader {
 public:
  // Keeps references to the session and the slot, so it must not outlive them. deliver builds one
  // on the stack for a single message.
  EngineLoader(Session& session, host::MissionAccess engine, LinkSlot& slot)
      : session_(session), engine_(engine), slot_(slot) {}

  std::optional<std::string> check_mods(const std::vector<bv_net::lan::ModRef>& server) override {
    return mods::check_server_mods(engine_.fs, server);
  }
  bool in_manifest(std::string_view file) override {
    // Letter case is ignored, so "Maps/A" and "maps/a" count as the same entry.
    return std::any_of(session_.manifest.begin(), session_.manifest.end(),
                       [&](const std::string& entry) { return bv_base::text::iequals(entry, file); });
  }
  void add_to_manifest(std::string_view file) override { session_.manifest_entry(file); }
  bool load_server_set(std::string_view file) override {
    return server::defs::load_server_set(engine_.defs, engine_.audio, engine_.fs.root(), engine_.log, file);
  }
  void declare_mission_defs(std::string_view file) override { (void)mission::declare_mission_defs(engine_, file); }
  // Works on the same engine_.data that fingerprint() and def_count() read, so those two are
  // meaningful for a comparison only after this call.
  void refresh_defs() override { server::defs::refresh(engine_.defs, engine_.weapons, engine_.data, engine_.log); }
  std::uint64_t fingerprint() override { return engine_.data.fingerprint; }
  std::uint32_t def_count() override { return engine_.data.def_count; }
  // The scene is marked dirty only if a mission was really removed. With none loaded nothing
  // changes and the result is false.
  bool drop_mission() override {
    if (!engine_.play.mission) return false;
    engine_.play.mission.reset();
    engine_.scene_dirty = true;
    return true;
  }
  // The game file system refuses paths that leave its roots.
  bool file_exists(std::string_view path) override { return engine_.fs.exists(path); }
  // The path is recorded before the mission runs and stays recorded whatever the outcome. Callers
  // learn whether it worked from mission_loaded().
  void exec_mission(std::string_view path) override {
    slot_.mission = std::string(path);
    (void)mission::exec_mission(engine_, path);
  }
  bool mission_loaded() override { return engine_.play.mission.has_value(); }
  std::uint64_t mission_hash(std::string_view path) override {
    return session::mission_hash(engine_.fs, engine_.play.mission, path);
  }
  std::uint32_t replica_count() override {
    return static_cast<std::uint32_t>(session::replica_count(engine_.play.mission));
  }
  void remove_entities(const std::vector<bv_netgame::replicate::EntityId>& entities) override {
    if (!engine_.play.sim) return;
    for (const auto id : entities) engine_.play.sim->remove_entity(id);
  }
  void game(const bv_gameplay::msg::ServerMsg& msg) override { session_.hooks->to_local_client(msg); }
  void sound(std::string_view name, const std::optional<bv_assets::math::Vec3>& pos) override {
    // A name without a profile plays nothing and raises no error.
    if (auto profile = engine_.audio->profile_name(name)) (void)engine_.audio->play_profile(*profile, pos);
  }
  void pings(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pings) override {
    session_.hooks->local_pings(pings);
  }
  void scores(const std::vector<std::pair<std::uint32_t, bv_netgame::proto::Kda>>& scores) override {
    session_.hooks->local_scores(scores);
  }

 private:
  Session& session_;
  host::MissionAccess engine_;
  LinkSlot& slot_;
};

}  // namespace

std::unique_ptr<LinkSlot> make_client_slot() { return std::make_unique<LinkSlot>(); }

// Handles the effects in list order and moves their texts and messages out. The list is cleared at
// the end because a second pass would find only moved-from contents.
void LinkSlot::replay(Session& session, log::Logger& log, ClientEffects& effects) {
  for (auto& effect : effects) {
    std::visit(
        [&](auto& e) {
          using T = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<T, CallbackEffect>) {
            // Loading progress goes to the client glue whatever became of the link; the
            // link's own events only while its id lives.
            using Kind = client::ClientCb::Kind;
            const Kind kind = e.event.kind;
            const bool progress = kind == Kind::DefsProgress || kind == Kind::ObjectsExpected ||
                                  kind == Kind::ObjectReceived;
            // The kind is narrowed to a byte here and cast back to ClientCb::Kind when the
            // session's hooks get the callback, so the values of the enum have to fit in 8 bits.
            session.queue_item({Queued::Callback{static_cast<std::uint8_t>(kind), std::move(e.event.text), e.event.a,
                                                 e.event.b},
                                progress ? std::nullopt : std::optional<std::uint32_t>(e.id)});
          } else if constexpr (std::is_same_v<T, SessionEffect>) {
            session.queue_item({Queued::FromServer{e.id, std::move(e.msg)}, e.id});
          } else if constexpr (std::is_same_v<T, ForgetEffect>) {
            session.forget(e.id);
          } else if constexpr (std::is_same_v<T, DeleteEffect>) {
            // Goes further than a plain forget: a Delete item is queued as well, after the id has
            // been forgotten.
            session.forget(e.id);
            session.queue_item({Queued::Delete{e.id}, e.id});
          } else {
            // Level 0 is information and any other level a warning, so the level 1 that
            // client_fail uses ends up as a warning.
            if (e.level == 0) log.info(e.text);
            else log.warn(e.text);
          }
        },
        effect);
  }
  effects.clear();
}

bool LinkSlot::connect(Session& session, log::Logger& log, StartTime start, std::uint32_t id,
                       std::string_view address, std::vector<std::string> args, std::string_view password) {
  ClientOptions options;
  // A build id set on the session takes precedence over the packet library's constant.
  options.build_id = session.build_override.value_or(bv_net::packet::kBuildId);
  options.master_server = session.hooks->pref("net.master_server");
  options.resolve = resolve;
  // The callback holds a plain pointer to the session, so it must not be called once the session
  // is gone.
  options.open = [s = &session] { return s->open(0); };
  ClientEffects out;
  const bool sent = half.connect(ConnectRequest{id, std::string(address), std::move(args), std::string(password)},
                                 std::move(options), session.now(start), out);
  // Replayed whatever the value of sent, so the events of a failed attempt still reach the
  // session.
  replay(session, log, out);
  return sent;
}

void LinkSlot::poll(Session& session, log::Logger& log, StartTime start, Duration now) {
  // Set before receive, so that half.sim already has this poll's time while packets are taken in.
  if (half.sim) half.sim->set_now(now);
  ClientEffects out;
  // Besides the fixed time of this poll, receive gets a callable that reads the session's clock
  // afresh each time it is called.
  half.receive(now, [&] { return session.now(start); }, out);
  replay(session, log, out);
  // An empty result leaves the icon as it is. The side is tested as well because its id is needed,
  // and replaying or receiving comes first, so the link may have ended by now.
  if (const auto lagging = half.lag_icon(session.hooks->pref("net.lag_threshold"), now); lagging && half.side) {
    session.hooks->set_lag_icon(half.side->id, *lagging);
  }
}

void LinkSlot::deliver(Session& session, host::MissionAccess engine, StartTime start, std::uint32_t id,
                       bv_netgame::proto::Msg msg) {
  EngineLoader loader(session, engine, *this);
  ClientEffects out;
  // The time is read at delivery rather than taken from the poll that queued the message. The id
  // goes along so that a message from an earlier link is ignored.
  apply_client_msg(half, loader, id, std::move(msg), session.now(start), out);
  replay(session, engine.log, out);
}

void LinkSlot::flush(Session&, Duration now) { half.flush(now); }

void LinkSlot::lend(Session& session, StartTime start) { half.lend(keeper, session.keeper_clock(start)); }

void LinkSlot::reclaim(Session& session, StartTime start) { half.reclaim(keeper, session.now(start)); }

// With a null session the lease does nothing. If the session has no client slot, only the server
// side is lent. The slot found here is remembered, so the destructor reclaims from the very one
// that was lent.
LinkLease::LinkLease(Session* session, StartTime start) : session_(session), start_(start) {
  if (!session_) return;
  slot_ = session_->client_half.part();
  if (slot_) slot_->lend(*session_, start_);
  session_->lend_server(session_->keeper_clock(start_));
}

// Takes back the client slot first and the server second, the same order as lending. The session
// and the slot must both still exist at this point.
LinkLease::~LinkLease() {
  if (!session_) return;
  if (slot_) slot_->reclaim(*session_, start_);
  session_->reclaim_server();
}

void LinkSlot::shutdown(Session&, Duration now) { half.shutdown(now); }

std::optional<std::uint32_t> LinkSlot::link_id() const {
  return half.side ? std::optional<std::uint32_t>(half.side->id) : std::nullopt;
}

std::optional<std::string> LinkSlot::address(std::uint32_t id) const {
  if (!half.side || half.side->id != id) return std::nullopt;
  return server_text(half.side->host);
}

// An id other than the current link's changes nothing and returns false.
bool LinkSlot::remove(Session& session, std::uint32_t id) {
  if (!half.side || half.side->id != id) return false;
  half.side.reset();
  // A handshake still in Idle is not closed, just discarded. The close has to come before the
  // reset below, which destroys the client.
  if (half.client && half.client->state != bv_net::client::HandshakeState::Idle) {
    half.client->close(bv_net::conn::DisconnectReason::local("disconnect"), true, session.last_now);
  }
  half.client.reset();
  session.forget(id);
  return true;
}

void LinkSlot::send_cmd(Session& session, const bv_gameplay::msg::ClientCmd& cmd) {
  (void)half.send(bv_netgame::proto::Msg{bv_netgame::proto::Cmd{cmd}}, session.last_now);
}

// Converts seconds to milliseconds and a fraction to a percentage: a round trip of 0.05 s with a
// loss of 0.25 gives 50 and 25.
std::optional<std::pair<double, double>> LinkSlot::ping_loss(std::uint32_t id, Duration now) {
  if (!half.side || half.side->id != id || !half.client || !half.client->connection) return std::nullopt;
  const auto stats = half.client->connection->stats(now);
  return std::pair{stats.rtt.as_secs_f64() * 1000.0, static_cast<double>(stats.loss) * 100.0};
}

std::optional<EntityId> LinkSlot::control() const { return half.side ? half.side->rep.control : std::nullopt; }

std::vector<std::string> LinkSlot::stats_lines(Duration now) { return client_stats_lines(half, now); }

// ---- the facade's join

bool Session::connect(log::Logger& log, StartTime start, std::string_view address, std::string_view password,
                      std::string_view name, std::string_view team) {
  // The earlier link is deleted before a new id is issued, so the old and the new one never share
  // the client half.
  if (connected) delete_conn(start, *connected);
  const std::uint32_t id = issue_id();
  // The arguments are positional: name, team, tank. An empty name or team falls back to the stored
  // preference, while the tank is read from there in every case.
  std::vector<std::string> args{name.empty() ? hooks->pref("player.name") : std::string(name),
                                team.empty() ? hooks->pref("player.team") : std::string(team),
                                hooks->pref("player.tank")};
  // Set before the attempt, so the effects replayed inside connect already find the new id in
  // place.
  connected = id;
  return client_half->connect(*this, log, start, id, address, std::move(args), password);
}

}  // namespace bv_engine::session
