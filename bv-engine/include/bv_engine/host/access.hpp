// Narrow views of the engine host: each holds references to the few host parts one kind of work
// acts on, so a function that takes one says what it touches. Each is made from the host
// (implicitly: callers pass the host they hold) or from a wider view, which is also the
// narrower one (a view of the rules gives the view of missions its loading takes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bv_engine/host/host.hpp"

namespace bv_engine::host {

// Declaring definitions: the files the sets and missions are read from, the log for their
// errors, the store of declared definitions, the weapon table and the typed game data built
// from both, the audio that learns declared sounds (none without one), and the rules server's
// slot, whose manifest lists each file loaded.
struct DefsAccess {
  DefsAccess(EngineHost& host)  // NOLINT(google-explicit-constructor): callers pass the host they hold
      : fs(host.fs),
        log(host.log),
        defs(host.defs),
        weapons(host.weapons),
        data(host.data),
        server(host.server),
        audio(host.audio.get()) {}

  fs::GameFs& fs;
  log::Logger& log;
  bv_assets::data::defs::DefSet& defs;
  std::vector<bv_gameplay::data::WeaponEntry>& weapons;
  bv_gameplay::data::GameData& data;
  ServerPart& server;
  audio::Audio* audio;
};

// Loading missions: the definitions a mission declares, the live game whose mission it becomes,
// the stamp each loaded mission takes and the flag that has the scene rebuilt.
struct MissionAccess : DefsAccess {
  MissionAccess(EngineHost& host)  // NOLINT(google-explicit-constructor): callers pass the host they hold
      : DefsAccess(host), play(host.play), mission_counter(host.mission_counter), scene_dirty(host.scene_dirty) {}

  game::Play& play;
  std::uint32_t& mission_counter;
  bool& scene_dirty;
};

// What the rules server acts on through its bridge: missions and their definitions, the live
// game, the scheduler (its clock and timers), the random state the server is seeded from and
// put back into, and the platform and release answers.
struct RulesAccess : MissionAccess {
  RulesAccess(EngineHost& host)  // NOLINT(google-explicit-constructor): callers pass the host they hold
      : MissionAccess(host), sched(host.sched), rng(host.rng), platform(host.platform), release(host.release) {}

  sched::Scheduler& sched;
  std::uint32_t& rng;
  const std::string& platform;
  bool release;
};

}  // namespace bv_engine::host
