// What the tests that start `openbv` as a child process share: a free loopback port and the
// settings that keep a test process off routers and master servers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <bv_net/transport.hpp>
#include <bv_shell/prefs.hpp>
#include <bv_shell/settings.hpp>

namespace bv_engine::testing {

// A UDP port on 127.0.0.1 that was free a moment ago; 0 when none could be bound.
inline std::uint16_t free_udp_port() {
  auto probe = bv_net::transport::UdpTransport::bind("127.0.0.1:0");
  return probe ? probe->local_addr().port() : 0;
}

// Writes `data`/settings.ron: no router port mapping, master servers only on loopback, and a
// dedicated server listed on them only when `listed`; `mods` are the enabled mods.
inline void write_local_only_settings(const std::filesystem::path& data, bool listed = false,
                                      std::vector<std::string> mods = {}) {
  std::filesystem::create_directories(data);
  bv_shell::prefs::Prefs prefs;
  prefs.set("net.port_mapping", "0");
  prefs.set("server.display_on_master", listed ? "Always" : "Never");
  prefs.set("net.master_server", "127.0.0.1:9");
  prefs.set("player.name", "Tester");
  auto settings = prefs.settings();
  if (!mods.empty()) settings.mods.enabled = std::move(mods);
  ASSERT_TRUE(bv_shell::settings::write_file(data / "settings.ron", settings));
}

}  // namespace bv_engine::testing
