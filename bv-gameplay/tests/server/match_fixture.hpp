// A rules server with a mission catalog, the tank table and the local and remote joins the
// engine's connection glue would make, for the match flow, join, vote and launch tests.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "bv_base/text.hpp"
#include "rules_fixture.hpp"

namespace bv_gameplay::server::test {

template <class T>
data::Ref<T> add_def(data::Table<T>& table, std::string name) {
  const auto pos = static_cast<std::uint16_t>(table.defs.size());
  table.by_name[bv_base::text::ascii_lower(name)] = pos;
  T def{};
  def.name = std::move(name);
  table.defs.push_back(std::move(def));
  return data::Ref<T>{pos};
}

struct Match : Rules {
  Match() {
    host.catalog = {{"missions/bv1_1.ron", 1, "Green Hills"},
                    {"missions/bv1_10.ron", 1, "Green Valley"},
                    {"missions/bv2_3.ron", 2, "Blue Lake"},
                    {"missions/bv4_2.ron", 4, "Moon Base"}};
    for (const char* name : {"LightTank", "MediumTank", "HeavyTank"}) {
      add_def(host.game_data.tanks, name);
    }
    set(host::SettingId::MaxPlayers, "8");
    set(host::SettingId::DisplayOnMaster, "never");
  }

  // A networked game on a mission, as a listen launch makes it, with no rotation preference.
  void serve(std::string_view mission = "missions/bv1_1.ron", bool teams = false) {
    server.launch_listen(host, mission, false, teams);
  }

  // A player connected the way the engine's glue connects one.
  ClientId connect(std::uint8_t kind, std::string_view name, std::string_view team = "",
                   std::string_view tank = "1") {
    const ClientId id = server.add_client(host, kind);
    host.addresses[id] = kind == kLocalClient ? "local" : fmt::format("10.0.0.{}", id % 250);
    server.connected(host, id, name, team, tank);
    return id;
  }

  // The whole load handshake of a client for the current mission.
  void handshake(ClientId id) {
    const std::string seq = std::to_string(server.session.mission_seq);
    server.client_cmd(host, id, msg::ClientCmd::PhaseAck{1, seq});
    server.defs_done(host, id, seq);
    server.client_cmd(host, id, msg::ClientCmd::PhaseAck{2, seq});
    server.objects_received(host, id);
    server.client_cmd(host, id, msg::ClientCmd::PhaseAck{3, seq});
  }

  // A player in the running round.
  ClientId player(std::string_view name, std::uint8_t kind = kRemoteClient) {
    const ClientId id = connect(kind, name);
    handshake(id);
    return id;
  }

  void note(std::string line) { host.calls.push_back("## " + std::move(line)); }
};

// Compares a transcript with its golden file under tests/server/golden. With BV_UPDATE_GOLDEN
// set, the file is written instead.
inline void expect_golden(std::string_view name, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  const std::string path =
      std::string(BV_SOURCE_DIR) + "/bv-gameplay/tests/server/golden/" + std::string(name);
  if (std::getenv("BV_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "missing golden file " << path;
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(text, golden.str()) << "the transcript of " << name
                                << " changed: what clients and the engine see changed";
}

}  // namespace bv_gameplay::server::test
