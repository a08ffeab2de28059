// The client half of the game inside the engine: the client glue record (what the connection
// phases, the message application, the bindings and the boot sequence keep between calls), the
// client state the server's messages act on, and the ports to the rest of the engine.
//
// `Client` is the engine host's client side: the tick advances and animates its state, the
// scheduler's lighting event and the engine's shutdown reach it through that interface.
// Engine thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <bv_gameplay/client/state.hpp>
#include <bv_gameplay/client/value.hpp>

#include "bv_engine/client/ports.hpp"
#include "bv_engine/host/host.hpp"

namespace bv_engine::client {

struct ClientGlue {
  using Val = bv_gameplay::client::value::Val;

  std::string password;          // typed for the server being joined; cleared on rejection
  std::string mission_file;      // named by the last phase 3
  std::string phase3_seq;        // echoed in the phase-3 acknowledgement
  std::string connect_address;   // from "-connect"
  std::string start_mission;     // from "-mission"
  std::optional<Val> time_scale;     // game speed factor; unset at start
  std::optional<Val> game_end_base;  // base of the game-end statistics key
  std::optional<Val> fov;            // field of view of the mouse-look bindings
  std::uint32_t objects_expected = 0;
  float objects_received = 0.0f;
  float screenshot_count = 0.0f;
  std::string screenshot_request;  // taken by the screenshot step
  bool lighting = false;
  bool lives_hud = false;
  bool music = false;
  bool capture_follows_cursor = false;
  bool map_list_requested = false;
  std::uint8_t return_content = kNoContent;
  // Uses of the bound actions this game does not have (console, script trace, profiler).
  std::map<std::string, std::uint32_t> unsupported;
};

class Client final : public host::ClientSide {
 public:
  Client(host::EngineHost& host, Ports ports) : host(&host), ports(ports) {}

  void advance(std::uint64_t now) override;
  void animate(std::uint32_t ms) override;
  void lighting_progress() override;
  void disconnect() override;

  host::EngineHost* host;  // the host it works in; the engine re-points it when the host moves
  Ports ports;
  ClientGlue glue;
  bv_gameplay::client::ClientState state;
};

}  // namespace bv_engine::client
