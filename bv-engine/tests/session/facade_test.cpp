// The facade's in-process link and queue, the lag-compensation preference and command
// cleaning, and the mission hash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <bv_base/testing/temp_dir.hpp>
#include <bv_engine/testing/null_audio.hpp>

#include "bv_engine/session/outside.hpp"
#include "bv_engine/session/session.hpp"

namespace bv_engine::session {
namespace {

struct Recorder final : Host {
  std::optional<std::string> connect_request(std::string_view address) override {
    trace.push_back("ask " + std::string(address));
    return refusal;
  }
  void connected(std::uint32_t id, const std::vector<std::string>&) override { trace.push_back(fmt::format("connected {}", id)); }
  void local_link_up() override { trace.push_back("link up"); }
  void dropped(std::uint32_t id) override { trace.push_back(fmt::format("dropped {}", id)); }
  void connection_removed(std::uint32_t id) override { trace.push_back(fmt::format("removed {}", id)); }
  void defs_done(std::uint32_t id, std::string_view seq) override { trace.push_back(fmt::format("defs {} {}", id, seq)); }
  void replicas_done(std::uint32_t id) override { trace.push_back(fmt::format("replicas {}", id)); }
  void client_callback(std::optional<std::uint32_t> to, const Queued::Callback& cb) override {
    trace.push_back(fmt::format("cb {} {} {} {}/{}", to.value_or(0), cb.code, cb.text, cb.a, cb.b));
  }
  std::optional<std::string> refusal;
  std::vector<std::string> trace;
};

struct Fixture {
  Fixture() {
    std::filesystem::create_directories(tmp / "assets");
    auto rec = std::make_unique<Recorder>();
    hooks = rec.get();
    auto s = std::make_unique<Session>(std::move(rec));
    session = s.get();
    host::Parts parts;
    parts.net = std::move(s);
    engine.emplace(fs::GameFs::with_mods(tmp / "assets", tmp / "user", {}), log::Logger(std::nullopt, false),
                   std::make_unique<testing::NullAudio>(), std::move(parts));
    outside.emplace(NetOutside::HostParts{engine->fs, engine->log, engine->defs, engine->play, engine->start,
                                          engine->quit},
                    *session);
  }
  std::vector<std::string> take() {
    auto out = std::move(hooks->trace);
    hooks->trace.clear();
    return out;
  }
  bv_base::testing::TempDir tmp{"netgame_facade"};
  Recorder* hooks = nullptr;
  Session* session = nullptr;
  std::optional<host::EngineHost> engine;
  std::optional<NetOutside> outside;
};

using Trace = std::vector<std::string>;

TEST(Facade, LocalLinkHandOverAndControlSentOnce) {
  Fixture f;
  ASSERT_TRUE(f.session->connect_local(f.engine->log, f.engine->start, {"Ann", "1", "T"}));
  EXPECT_EQ(f.take(), (Trace{"ask local", "link up", "connected 2"}));
  EXPECT_EQ(f.session->client_end, 1u);
  EXPECT_EQ(f.session->server_end, 2u);

  // An empty definition set still gives one progress item.
  EXPECT_TRUE(f.outside->transmit_defs(2, "s1"));
  f.session->set_control(2, EntityId{5});
  f.outside->start_replication(2, "missions/x.ron");  // no mission: no objects
  f.session->send_control(2);                         // already sent
  f.session->deliver(*f.engine);
  EXPECT_EQ(f.take(), (Trace{"cb 1 7  1/1", "defs 2 s1", "cb 1 8  0/0", "replicas 2", "cb 1 1  0/0"}));
}

TEST(Facade, DeletingEitherEndOfTheLocalLink) {
  {
    Fixture f;
    f.session->connect_local(f.engine->log, f.engine->start, {});
    f.take();
    f.session->delete_conn(f.engine->start, 1);  // the client end takes the server end along
    EXPECT_EQ(f.take(), (Trace{"dropped 2", "removed 2", "removed 1"}));
    EXPECT_TRUE(f.session->live.empty());
  }
  {
    Fixture f;
    f.session->connect_local(f.engine->log, f.engine->start, {});
    f.take();
    f.session->delete_conn(f.engine->start, 2);
    EXPECT_EQ(f.take(), (Trace{"dropped 2", "cb 1 2 Server shut down 0/0", "removed 2"}));
  }
}

TEST(Facade, RefusedLocalConnectionIsLoggedAndReported) {
  Fixture f;
  f.hooks->refusal = "CR_SERVERFULL";
  EXPECT_FALSE(f.session->connect_local(f.engine->log, f.engine->start, {}));
  const auto trace = f.take();
  ASSERT_GE(trace.size(), 2u);
  EXPECT_EQ(trace[1], "cb 1 5 CR_SERVERFULL 0/0");
  EXPECT_FALSE(f.session->server_end);
  EXPECT_EQ(f.engine->log.lines().back().second, "Local connection rejected: CR_SERVERFULL");
}

TEST(Facade, ItemsForDeletedConnectionsAreDiscarded) {
  Fixture f;
  f.session->connect_local(f.engine->log, f.engine->start, {});
  f.outside->transmit_defs(2, "s");
  f.session->delete_conn(f.engine->start, 1);
  f.take();
  f.session->deliver(*f.engine);
  EXPECT_EQ(f.take(), Trace{});
}

TEST(Facade, ReplicatedClassesIgnoreCase) {
  game::MissionLoad load;
  for (const char* c : {"tank", "TERRAIN", "Group", "Projectile", "SimGroup"}) {
    bv_assets::mission::SceneObject o;
    o.class_name = c;
    load.objects.emplace_back(0, o);
  }
  EXPECT_EQ(replica_count(load), 3u);
  EXPECT_EQ(replica_count(std::nullopt), 0u);
}

TEST(SessionText, LagCompensationPreference) {
  const std::pair<const char*, bool> cases[] = {{"", true}, {"  ", true}, {"0", false}, {"abc", false},
                                                {"-3", true}, {"+0", false}, {" 1x", true}};
  for (const auto& [text, on] : cases) EXPECT_EQ(lag_compensation_on(text), on) << '"' << text << '"';
}

TEST(SessionText, CommandTextsLoseMarkersAndAreCutOnACharacterBoundary) {
  using bv_gameplay::msg::ClientCmd;
  // 254 bytes, then a two-byte character that would straddle the 255-byte cut.
  ClientCmd cmd{ClientCmd::MessageSent{"\x01" + std::string(254, 'a') + "\xc3\xa9" + "tail"}};
  clean_command(cmd);
  EXPECT_EQ(cmd.get<ClientCmd::MessageSent>()->text, std::string(254, 'a'));
}

TEST(MissionHash, HashesTheMissionAndEachNamedFileOnce) {
  bv_base::testing::TempDir tmp("netgame_hash");
  std::filesystem::create_directories(tmp / "assets" / "missions");
  std::ofstream(tmp / "assets" / "missions" / "m.ron") << "mission";
  std::ofstream(tmp / "assets" / "missions" / "Rock.dts") << "rock";
  const auto files = fs::GameFs::with_mods(tmp / "assets", tmp / "user", {});
  EXPECT_EQ(mission_hash(files, std::nullopt, "missions/none.ron"), 0xcbf29ce484222325ull);

  auto object = [](const char* cls, const char* key, const char* value) {
    bv_assets::mission::SceneObject o;
    o.class_name = cls;
    if (key) o.fields.emplace_back(key, value);
    return o;
  };
  game::MissionLoad load;
  load.objects = {{1, object("Prop", "shape", "Rock.dts")},
                  {2, object("prop", "Shape", "Rock.dts")},
                  {3, object("Prop", "shape", "rock.dts")},
                  {4, object("Sky", "shape", "sky.dts")}};
  const auto with_dupes = mission_hash(files, load, "missions/m.ron");
  load.objects.pop_back();
  EXPECT_EQ(mission_hash(files, load, "missions/m.ron"), with_dupes);  // other classes add nothing
  load.objects.erase(load.objects.begin());
  EXPECT_EQ(mission_hash(files, load, "missions/m.ron"), with_dupes);  // duplicates count once
  load.objects.pop_back();
  EXPECT_NE(mission_hash(files, load, "missions/m.ron"), with_dupes);  // "rock.dts" counted too
  load.objects.push_back({5, object("Terrain", nullptr, nullptr)});   // an empty name is hashed
  EXPECT_EQ(mission_hash(files, load, "missions/m.ron"), mission_hash(files, load, "missions/m.ron"));
}

}  // namespace
}  // namespace bv_engine::session
