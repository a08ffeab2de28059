// The network operations of the rules-server glue's `Outside`, served by the session: remote
// connections go to the session's senders, the in-process link is served through the facade's
// queue. The preferences and client-state operations stay those of the base class; an engine
// that has them derives from this class and overrides them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bv_engine/host/host.hpp"
#include "bv_engine/session/session.hpp"
#include "bv_engine/server/glue.hpp"

namespace bv_engine::session {

// The number of objects of the loaded mission whose class is replicated (ASCII case ignored).
std::size_t replica_count(const std::optional<game::MissionLoad>& mission);

class NetOutside : public server::Outside {
 public:
  // The host parts the operations act on.
  struct HostParts {
    fs::GameFs& fs;
    log::Logger& log;
    const bv_assets::data::defs::DefSet& defs;  // counted for the in-process link's progress
    const game::Play& play;                     // the loaded mission, replicated
    const host::StartTime& start;
    const bool& quit;  // the engine is quitting: players dropped without a reason hear why
  };

  // The parts and the session must outlive this object.
  NetOutside(HostParts host, Session& session) : host_(host), session_(session) {}

  // The rules know the local player by the facade's server end: that is the glue's client end.
  std::optional<server::ConnId> local_client_end() override { return session_.server_end; }
  std::optional<server::ConnId> local_server_end() override { return session_.client_end; }
  bool is_remote(server::ConnId id) override { return session_.is_remote(id); }
  std::optional<std::string> address(server::ConnId id) override { return session_.address(id); }
  void send(server::ConnId id, const bv_gameplay::msg::ServerMsg& msg) override;
  void play_sound(server::ConnId id, std::string_view profile, std::optional<bv_assets::math::Vec3> pos) override;
  bool transmit_defs(server::ConnId id, std::string_view sequence) override;
  void start_replication(server::ConnId id, std::string_view mission) override;
  void reset_replication(server::ConnId id) override;
  void set_control(server::ConnId id, EntityId entity) override {
    session_.set_control(id, entity);
    // The in-process player's tank comes after its replicas went out: it hears of it now.
    if (!session_.is_remote(id)) session_.send_control(id);
  }
  bool remove_remote(server::ConnId id, std::string_view reason) override;
  void delete_conn(server::ConnId id) override { session_.delete_conn(host_.start, id); }
  void ban(std::string_view guid, std::string_view address, std::uint64_t until) override;
  void allow_connections(bool on) override;
  void set_heartbeat(bool on) override { session_.heartbeat = on; }
  void set_port_override(std::uint16_t port) override { session_.ports[1] = port; }
  void manifest_entry(std::string_view path) override { session_.manifest_entry(path); }
  void set_loss_lag(server::ConnId id, double loss, double lag_ms) override;
  void set_server_loss_lag(double loss, double lag_ms) override { session_.set_server_loss_lag(loss, lag_ms); }
  bool local_linked() override { return session_.client_end && session_.server_end; }
  bool any_remote_linked() override;

 private:
  HostParts host_;
  Session& session_;
};

}  // namespace bv_engine::session
