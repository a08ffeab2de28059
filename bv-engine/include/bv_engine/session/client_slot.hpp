// The session's client half over the client link: joining a server, the per-tick receive step
// with its effects replayed on the facade in the order they happened (connection events and
// session messages queued for delivery, ids forgotten or deleted, log lines), the lag icon, the
// client's part of the send step, the statistics lines (printed by the session) and the end of
// the link.
//
// Client message handling reaches the engine (definitions, the mission, the audio, the client
// glue through the session's host) when a queued session message is delivered.
//
// Engine thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bv_engine/session/address.hpp"
#include "bv_engine/session/client_link.hpp"
#include "bv_engine/session/session.hpp"

namespace bv_engine::session {

class LinkSlot final : public ClientSlot {
 public:
  void poll(Session& session, log::Logger& log, StartTime start, Duration now) override;
  void flush(Session& session, Duration now) override;
  void shutdown(Session& session, Duration now) override;
  std::optional<std::uint32_t> link_id() const override;
  // `server_text` of the server for the own link's id.
  std::optional<std::string> address(std::uint32_t id) const override;
  // Ends the own link with "disconnect" and forgets its id.
  bool remove(Session& session, std::uint32_t id) override;
  bool connect(Session& session, log::Logger& log, StartTime start, std::uint32_t id, std::string_view address,
               std::vector<std::string> args, std::string_view password) override;
  void deliver(Session& session, host::MissionAccess engine, StartTime start, std::uint32_t id,
               bv_netgame::proto::Msg msg) override;
  void send_cmd(Session& session, const bv_gameplay::msg::ClientCmd& cmd) override;
  std::optional<std::pair<double, double>> ping_loss(std::uint32_t id, Duration now) override;
  std::optional<EntityId> control() const override;
  std::vector<std::string> stats_lines(Duration now) override;
  bv_netgame::replicate::ClientRep* client_rep() override { return half.side ? &half.side->rep : nullptr; }
  std::optional<std::string> take_password_request() override { return std::exchange(half.password_request, std::nullopt); }
  // The link lent to `keeper` while the engine thread is busy elsewhere, and taken back.
  void lend(Session& session, StartTime start);
  void reclaim(Session& session, StartTime start);

  ClientHalf half;
  // Keeps the link answering while it is lent (declared after `half`: it ends first).
  LinkKeeper keeper;
  // The server's mission the client last ran.
  std::string mission;
  // Host-name lookups; called on the lookup thread only.
  Resolver resolve = system_resolve;

 private:
  void replay(Session& session, log::Logger& log, ClientEffects& effects);
};

}  // namespace bv_engine::session
