// What a client does with each session message from its server: the mod check, the server's
// definitions, the mission, then play (game messages, sounds, pings, scores). Any mismatch ends
// the link with a text the player sees.
//
// The engine side is reached through `ClientLoader`, which the session facade implements over
// the engine (definition loading, the mission, the audio, the player list, the scoreboard).
// Engine thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bv_engine/session/client_link.hpp"
#include "bv_netgame/proto.hpp"

namespace bv_engine::session {

class ClientLoader {
 public:
  virtual ~ClientLoader() = default;
  // The mismatch text when the server's mods differ from the client's; none when they agree.
  virtual std::optional<std::string> check_mods(const std::vector<bv_net::lan::ModRef>& server) = 0;
  // The client's file manifest: whether it holds the file (ASCII case ignored), and adding one.
  virtual bool in_manifest(std::string_view file) = 0;
  virtual void add_to_manifest(std::string_view file) = 0;
  // Loads a server definition set; false when the text names none.
  virtual bool load_server_set(std::string_view file) = 0;
  virtual void declare_mission_defs(std::string_view file) = 0;
  // Rebuilds the game data tables.
  virtual void refresh_defs() = 0;
  virtual std::uint64_t fingerprint() = 0;
  virtual std::uint32_t def_count() = 0;
  // Drops the loaded mission; true when there was one (the scene is then rebuilt).
  virtual bool drop_mission() = 0;
  // Whether the game file system holds the path; paths a server names go nowhere else.
  virtual bool file_exists(std::string_view path) = 0;
  // Records the path as the current mission and runs it.
  virtual void exec_mission(std::string_view path) = 0;
  virtual bool mission_loaded() = 0;
  virtual std::uint64_t mission_hash(std::string_view path) = 0;
  // The number of objects the client replicates for the loaded mission.
  virtual std::uint32_t replica_count() = 0;
  // The client's world lost these entities in a replication reset.
  virtual void remove_entities(const std::vector<bv_netgame::replicate::EntityId>& entities) = 0;
  virtual void game(const bv_gameplay::msg::ServerMsg& msg) = 0;
  // Plays the named sound profile (at a position when given); nothing for an unknown name.
  virtual void sound(std::string_view name, const std::optional<bv_assets::math::Vec3>& pos) = 0;
  virtual void pings(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pings) = 0;
  virtual void scores(const std::vector<std::pair<std::uint32_t, bv_netgame::proto::Kda>>& scores) = 0;
};

// Handles one message that arrived for connection `id`; a message for another id than the
// current link's is dropped. Failures end the link (`client_fail`).
void apply_client_msg(ClientHalf& half, ClientLoader& loader, std::uint32_t id, bv_netgame::proto::Msg msg, Duration now,
                      ClientEffects& out);

// Gives up the link: logs the reason, closes the endpoint with it, drops the client's record
// and queues connection event 2 with the reason, then the deletion of the link's id.
void client_fail(ClientHalf& half, std::string reason, Duration now, ClientEffects& out);

}  // namespace bv_engine::session
