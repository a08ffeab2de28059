// Shared pieces of the rules-server hosting tests: an engine host over a temporary asset tree
// (optionally holding the program's own definition files), a recording audio object and a
// recording stand-in for the engine's services beyond the host.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <bv_base/testing/temp_dir.hpp>
#include <bv_engine/testing/null_audio.hpp>

#include "bv_engine/host/host.hpp"
#include "bv_engine/server/glue.hpp"

namespace bv_engine::server::testing {

// Keeps each played sound and each declared object in call order instead of producing sound.
class RecordingAudio final : public bv_engine::testing::NullAudio {
 public:
  // The result is always 1, so tests tell sounds apart by their place in `played`, not by the
  // returned number.
  std::uint32_t play_profile(std::string_view profile, std::optional<audio::Vec3> position) override {
    played.emplace_back(std::string(profile), position);
    return 1;
  }
  // The views are copied into strings because the record outlives the call.
  void set_object(std::string_view kind, std::string_view name, const audio::Fields& fields) override {
    objects.emplace_back(std::string(kind), std::string(name), fields);
  }
  // Every sound has the profile of its own name.
  std::optional<std::string> profile_name(std::string_view name) override { return "profile:" + std::string(name); }

  std::vector<std::pair<std::string, std::optional<audio::Vec3>>> played;
  std::vector<std::tuple<std::string, std::string, audio::Fields>> objects;
};

// Works in two halves: tests set the plain values that the queries answer from, and the calls that
// would act on the engine are only recorded. By default there is no local connection, no remote
// one, no mission and no campaign table. The preferences come from the base class.
class FakeOutside final : public Outside {
 public:
  std::optional<std::string> address(ConnId conn) override {
    const auto it = addresses.find(conn);
    if (it == addresses.end()) return std::nullopt;
    return it->second;
  }
  std::optional<ConnId> local_client_end() override { return client_end; }
  std::optional<ConnId> local_server_end() override { return server_end; }
  bool is_remote(ConnId conn) override { return remotes.contains(conn); }
  // The position is not recorded, so tests can check only the connection and the profile of a
  // remote sound.
  void play_sound(ConnId conn, std::string_view profile, std::optional<bv_assets::math::Vec3>) override {
    remote_sounds.emplace_back(conn, std::string(profile));
  }
  void manifest_entry(std::string_view entry) override { manifest.emplace_back(entry); }
  void send(ConnId conn, const bv_gameplay::msg::ServerMsg& message) override { sent.emplace_back(conn, message); }
  // Reports success at once but does not signal completion; a test has to call the glue's
  // defs_done() itself to move the join on.
  bool transmit_defs(ConnId conn, std::string_view sequence) override {
    defs_sent.emplace_back(conn, std::string(sequence));
    return true;
  }
  // Starts nothing, so a test has to call replicas_done() itself.
  void start_replication(ConnId conn, std::string_view mission) override {
    replications.emplace_back(conn, std::string(mission));
  }
  void set_loss_lag(ConnId conn, double loss, double lag) override { loss_lag.emplace_back(conn, loss, lag); }
  std::vector<bv_shell::catalog::MissionInfo> missions() override { return mission_list; }
  // Null means there is no campaign table, which differs from an empty one. The pointer leads into
  // `table` and is good only until that is replaced or reset.
  const std::vector<bv_shell::solo::SpLevel>* campaign_table() override { return table ? &*table : nullptr; }
  bool local_linked() override { return linked; }
  bool any_remote_linked() override { return remote_linked; }
  void set_kda(const std::vector<std::pair<ClientId, rules::combat::Kda>>& entries, bool full) override {
    kda_sets.emplace_back(entries, full);
  }

  std::optional<ConnId> client_end;
  std::optional<ConnId> server_end;
  std::set<ConnId> remotes;
  std::map<ConnId, std::string> addresses;
  std::vector<bv_shell::catalog::MissionInfo> mission_list;
  std::optional<std::vector<bv_shell::solo::SpLevel>> table;
  bool linked = false;
  bool remote_linked = false;

  // The records below are appended in call order and never cleared here. A test interested only in
  // later calls has to clear the list first.
  std::vector<std::pair<ConnId, std::string>> remote_sounds;
  std::vector<std::string> manifest;
  std::vector<std::pair<ConnId, bv_gameplay::msg::ServerMsg>> sent;
  std::vector<std::pair<ConnId, std::string>> defs_sent;
  std::vector<std::pair<ConnId, std::string>> replications;
  std::vector<std::tuple<ConnId, double, double>> loss_lag;
  std::vector<std::pair<std::vector<std::pair<ClientId, rules::combat::Kda>>, bool>> kda_sets;
};

// BV_SOURCE_DIR has to be defined by the build as a string literal holding the source directory.
inline std::filesystem::path own_assets() { return std::filesystem::path(BV_SOURCE_DIR) / "assets"; }

// Creates missing parent directories and replaces an existing file. The stream is a temporary, so
// the file is closed before the function returns and can be read right away.
inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// An engine host over a temporary asset tree with a ServerGlue as its server part.
class Hosted : public ::testing::Test {
 protected:
  // `own_data`: the tree holds a copy of the program's own definition files.
  void make_host(bool own_data) {
    // The missions directory is made in both cases, so an empty tree still has one.
    std::filesystem::create_directories(tmp_ / "assets" / "missions");
    if (own_data)
      std::filesystem::copy(own_assets() / "data", tmp_ / "assets" / "data", std::filesystem::copy_options::recursive);
    auto out = std::make_unique<FakeOutside>();
    // The raw pointer is taken before the move below, which empties the unique_ptr. From then on
    // the glue's side owns the object, and the test only looks at it.
    outside = out.get();
    auto sound = std::make_unique<RecordingAudio>();
    audio = sound.get();
    host::Parts parts;
    parts.server = std::make_unique<ServerGlue>(std::move(out));
    host_.emplace(fs::GameFs::with_mods(tmp_ / "assets", tmp_ / "user", {}), log::Logger(std::nullopt, false),
                  std::move(sound), std::move(parts));
    // The glue is fetched from the host after the host has taken its parts. All three raw pointers
    // depend on host_, so another make_host() call must set them again.
    glue = glue_of(host_->server);
  }
  void SetUp() override { make_host(true); }

  // Rescans the tree after files were written into it.
  void rescan() {
    // Replaces only the file system object; the definitions, tables and log of the host stay as
    // they are.
    host_->fs = fs::GameFs::with_mods(tmp_ / "assets", tmp_ / "user", {});
  }

  host::EngineHost& host() { return *host_; }
  std::filesystem::path root() const { return tmp_ / "assets"; }

  // Runs f(server, bridge) inside a guarded call.
  template <typename F>
  auto call(F&& f) {
    // The result is an optional around what f returns. It is empty when the server is already lent
    // out, and f is then not run.
    return glue->with_server(*host_, std::forward<F>(f));
  }

  // Returns the texts of error lines only, oldest first, as a fresh copy on each call.
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const auto& [level, text] : host_->log.lines())
      if (level == log::Level::Error) out.push_back(text);
    return out;
  }

  // Declared before host_, so it is destroyed after it and the directory outlives the host that
  // uses it.
  bv_base::testing::TempDir tmp_{"hosting"};
  std::optional<host::EngineHost> host_;
  FakeOutside* outside = nullptr;
  RecordingAudio* audio = nullptr;
  ServerGlue* glue = nullptr;
};

}  // namespace bv_engine::server::testing
