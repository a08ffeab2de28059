// The client glue's way to the network session: commands to the server (in-process or over the
// own link), connection events queued for delivery, joining and leaving a server. It finds the
// host through a `links::HostPtr`, so it stays valid when the engine moves, and the session as
// the host's net part; without a session every operation does nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bv_engine/client/ports.hpp"
#include "bv_engine/host/host_ref.hpp"
#include "bv_engine/session/session.hpp"

namespace bv_engine::session {

class SessionSender final : public client::Sender {
 public:
  explicit SessionSender(links::HostPtr ref) : ref_(std::move(ref)) {}

  // To the in-process rules server while both ends of the local link exist, else to the remote
  // server over the own link.
  void send_cmd(bv_gameplay::msg::ClientCmd cmd) override;
  void queue(client::ClientCb event) override;
  // Deletes the engine's current connection.
  void delete_conn() override;
  std::optional<std::string> address(std::uint32_t conn) override;
  // Joins a remote server as `player` with the team preference and no password.
  void connect_to(std::string_view address, std::string_view player) override;
  void use_any_port() override;
  bool control_is_corpse() override;

  // The entity the local player controls: the in-process link's control object, else the own
  // link's; none when the game's entity table no longer has it as a tank.
  std::optional<EntityId> control_object();

 private:
  host::EngineHost* host() const { return ref_ ? ref_->host : nullptr; }
  Session* session() const;

  links::HostPtr ref_;
};

}  // namespace bv_engine::session
