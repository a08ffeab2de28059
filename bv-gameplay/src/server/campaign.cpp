// The solo campaign on the server: the bot spawner on its five-second tick, bot kills and their
// points, lives and game over; and target practice. The run's own state and choices (its level,
// scales, bot draws and the end of a level) are the SoloRun's.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "bv_base/convert.hpp"
#include "bv_base/legacy.hpp"
#include "bv_base/text.hpp"
#include "bv_gameplay/server/server.hpp"

namespace bv_gameplay::server {

namespace state {

// Returns a copy, so changing the result does not change the run. Without a campaign the default
// values apply.
Campaign Campaign::level(const std::optional<Campaign>& current) {
  return current ? *current : Campaign{};
}

// Damage is passed on as it is, while armor and fire become divisors: 2, 2 and 4 give 2, 0.5 and
// 0.25.
std::array<double, 3> level_multipliers(float damage, float armor, float fire) {
  // A divisor that is not above 0 (also NaN) would give an infinite or NaN scale text.
  const float armor_div = armor > 0.0f ? armor : 1.0f;
  const float fire_div = fire > 0.0f ? fire : 1.0f;
  return {static_cast<double>(damage), static_cast<double>(1.0f / armor_div),
          static_cast<double>(1.0f / fire_div)};
}

// Names and factors belong together by index, and surplus entries of the longer list are ignored.
// A factor of 2 with a multiplier of 0.25 gives the text for 0.5.
SoloScales compute_solo_scales(std::span<const std::string_view> names,
                               std::span<const std::array<float, 3>> factors,
                               const std::array<double, 3>& multipliers) {
  SoloScales out;
  const std::size_t n = std::min(names.size(), factors.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto g = [&](std::size_t k) {
      return bv_base::legacy::format_g(static_cast<double>(factors[i][k]) * multipliers[k]);
    };
    out.entries.push_back({std::string(names[i]), g(0), g(1), g(2)});
  }
  return out;
}

}  // namespace state

namespace {

constexpr std::uint32_t kSoloTickMs = 5000;
// Points from one extra life to the next; free_lives() counts the multiples of this that a score
// has passed.
constexpr std::int32_t kLifeEvery = 10000;
// Most bots a level places at its start: a campaign file from a mod could ask for billions.
constexpr std::int64_t kMaxStartBots = 1024;
// Target practice: a saucer every 10th destroyed target; 5 end the practice 1.5 s later.
constexpr std::int32_t kSaucerEvery = 10;
constexpr std::int32_t kPracticeKills = 5;
constexpr std::uint32_t kPracticeDoneMs = 1500;

constexpr std::string_view kBrainSeparated =
    "Your brain has been separated from your tank, press SPACE.";
constexpr std::string_view kGameOver = "G A M E  O V E R";

// An unset number gives an empty text, which keeps it apart from "0".
std::string optional_text(const std::optional<std::int32_t>& v) {
  return v ? std::to_string(*v) : std::string{};
}

// A tank without an owner (a campaign bot or a practice target) at a green drop point, driven
// by its definition's AI, on the world team `team`; kept until the mission's clean-up.
bool place_ownerless_tank(Server& server, host::Roles<host::World, host::Clock, host::Shell> host,
                          host::TankRef def, std::string_view team) {
  const std::optional<EntityId> tank = host.world.new_tank(def, std::nullopt);
  if (!tank) return false;
  // The empty TankInfo has no client, and that is how solo_tank_destroyed() tells a bot from a
  // player's tank. If the world makes no tank, nothing has been recorded yet.
  server.roster.tanks.insert_or_assign(*tank, TankInfo{});
  server.cleanup_add(*tank);
  host.world.set_transform(*tank, server.spawn_point(host, "Green"));
  const data::TankDef* tank_def = host.shell.data().tanks.get(def);
  host.world.set_ai(*tank, tank_def ? tank_def->ai : std::nullopt);
  host.world.set_team(*tank, team);
  return true;
}

}  // namespace

// Starts the spawner and sets the first tick; from then on solo_tick() schedules its own
// successor.
TimerId Server::start_solo_spawner(host::Clock& clock) {
  solo.start_spawner(rng);
  // A boss destroyed in an earlier level must not end this one.
  if (ClientRecord* rec = roster.record_mut(roster.local_player())) {
    // The counters have to exist before the boss entry is set.
    if (!rec->tier_kills) rec->tier_kills.emplace();
    (*rec->tier_kills)[static_cast<std::size_t>(data::TankTier::Boss)] = 0;
  }
  return timers.schedule(clock, kSoloTickMs, timers::SoloTick{});
}

// The start number may be a fraction and is rounded up: 2.5 is greater than 0, 1 and 2, so three
// bots are placed. Zero, a negative number and NaN place none.
void Server::spawn_solo_start_bots(host::Roles<host::World, host::Clock, host::Shell> host) {
  const float start = solo.level().start_bots;
  for (std::int64_t k = 0; k < kMaxStartBots && start > static_cast<float>(k); ++k) {
    spawn_campaign_bot(host, std::nullopt);
  }
  // The boss comes on top of the start bots and is not subject to their limit.
  if (solo.campaign && solo.campaign->kind == state::LevelKind::Boss) {
    spawn_campaign_bot(host, "BossTank");
  }
}

// Both counters change only once a tank stands in the world, so a failed attempt uses up none of
// the level's bots.
void Server::spawn_campaign_bot(host::Roles<host::World, host::Clock, host::Shell> host,
                                std::optional<std::string_view> name) {
  const std::optional<host::TankRef> def = solo.bot_def(host.shell, rng, name);
  if (!def) return;
  if (!place_ownerless_tank(*this, host, *def, "Red")) return;
  solo.live_bots += 1;
  solo.bots_spawned += 1;
}

void Server::solo_tick(host::Roles<host::World, host::Clock, host::Shell> host) {
  const ClientRecord* rec = roster.record(roster.local_player());
  // Returning without a new timer ends the chain of ticks. An unset or zero number of lives stops
  // the spawner this way.
  if (!rec || !rec->lives || *rec->lives == 0) return;
  if (solo.level_done(host.shell, *rec, host.clock.sim_time())) {
    // The round ends through a timer with no delay instead of inside this tick, and no further
    // tick is scheduled.
    timers.schedule(host.clock, 0, timers::EndRound{});
    return;
  }
  const state::Campaign level = solo.level();
  if (solo.campaign) solo.campaign->max_mission_ticks -= 1;
  // A countdown of 2 lets two ticks pass and the third one tries to place a bot. The next wait is
  // drawn even when the level's limits leave no room for one.
  if (solo.bot_countdown == 0) {
    if (level.max_spawn_bots > solo.bots_spawned && level.max_live_bots > solo.live_bots) {
      spawn_campaign_bot(host, std::nullopt);
    }
    solo.next_bot_tick(rng);
  } else {
    solo.bot_countdown -= 1;
  }
  // The id is stored anew each time, because every tick is a timer of its own.
  solo.timer = timers.schedule(host.clock, kSoloTickMs, timers::SoloTick{});
}

// An owned tank costs its player a life, while an ownerless one is a bot that brings points or is
// replaced.
void Server::solo_tank_destroyed(ServerHost& host, EntityId victim,
                                 std::optional<EntityId> killer) {
  std::optional<data::TankTier> tier;
  if (const auto def = host.tank_def(victim)) {
    if (const data::TankDef* tank_def = host.data().tanks.get(*def)) tier = tank_def->tier;
  }

  const auto info = roster.tanks.find(victim);
  if (info != roster.tanks.end() && info->second.client) {
    const ClientId client = *info->second.client;
    // The owner has left the game: there is no client to address and no score to read, so 0 is
    // offered.
    if (!roster.clients.contains(client)) {
      host.hud(std::nullopt, msg::HudMsg(msg::HudMsg::Kind::Lives, ""));
      center_print_to(host, std::nullopt, kGameOver, '2');
      host.offer_high_score(0);
      return;
    }
    ClientRecord* rec = roster.record_mut(client);
    if (rec) {
      const std::int32_t lives = rec->lives.value_or(0);
      // The smallest value is kept, as subtracting from it would overflow. Unset lives count as 0
      // and become -1, which is treated as game over below.
      rec->lives = lives == std::numeric_limits<std::int32_t>::min() ? lives : lives - 1;
      rec->deaths = bv_base::convert::wrap_add(rec->deaths.value_or(0), 1);
    }
    host.hud(client, msg::HudMsg(msg::HudMsg::Kind::Lives, optional_text(rec ? rec->lives : std::nullopt)));
    // The count is already reduced here: a player destroyed with one life left has 0 and gets the
    // game over text and the score offer.
    if (rec && rec->lives && *rec->lives > 0) {
      center_print_to(host, client, kBrainSeparated, '2');
    } else {
      center_print_to(host, client, kGameOver, '2');
      host.offer_high_score(rec ? rec->solo_score.value_or(0) : 0);
    }
    return;
  }

  solo.live_bots -= 1;
  solo.bots_destroyed += 1;
  std::optional<ClientId> scorer;
  // Points go only to a killer that still exists, has an owner and whose owner has lives left.
  if (killer && host.entity_exists(*killer)) {
    const std::optional<ClientId> owner = roster.tank_client(*killer);
    const ClientRecord* rec = roster.record(owner);
    if (rec && rec->lives && *rec->lives > 0) scorer = owner;
  }
  if (!scorer) {
    // Not the player's kill: the bot is replaced and does not count toward the level's end.
    solo.bots_destroyed -= 1;
    // The replacement raises the live and spawned counts again, so in total a bot not destroyed by
    // the player changes no counter: 5 spawned goes to 4 and back to 5.
    solo.bots_spawned -= 1;
    spawn_campaign_bot(host, "GoldHeavyTank");
    return;
  }

  const state::Campaign level = solo.level();
  // A scorer is set only when its record was found, so the pointer is not null here.
  ClientRecord& rec = *roster.record_mut(scorer);
  float points = 0;
  if (tier) {
    // Indexed by the numeric value of the tier, so this order has to match the enum. Without a
    // known tier the kill is worth 0 points.
    const float by_tier[] = {level.bronze_pts, level.silver_pts, level.gold_pts, level.boss_pts};
    const auto t = static_cast<std::size_t>(*tier);
    points = by_tier[t];
    if (!rec.tier_kills) rec.tier_kills.emplace();
    (*rec.tier_kills)[t] = bv_base::convert::wrap_add((*rec.tier_kills)[t], 1);
  }
  const float now = bv_base::convert::to_f32(host.sim_time());
  // Without an earlier kill the time is measured from 0.
  const double since = static_cast<double>(now) - static_cast<double>(rec.last_kill_at.value_or(0));
  if (static_cast<double>(level.quick_shot_time) > since) {
    rec.quick_shots = bv_base::convert::wrap_add(rec.quick_shots.value_or(0), 1);
    const std::int32_t streak = *rec.quick_shots;
    host.send(*scorer, msg::ServerMsg::BottomPrint{
                           msg::Value::plain(fmt::format(
                               "x{} Quick-shot bonus!",
                               bv_base::legacy::format_g(static_cast<double>(streak) * 5))),
                           "2", "2", false});
    host.hud(scorer, msg::HudMsg(msg::HudMsg::Kind::Sound, "SPQuick"));
    // The factor grows with the streak: a 100 point kill brings 500 as the first quick shot and
    // 1000 as the second, announced as "x5" and "x10".
    points = bv_base::convert::to_f32(static_cast<double>(points) * 5 * streak);
  } else {
    // One slower kill ends the streak, and the next quick one starts again at 1.
    rec.quick_shots = 0;
  }
  const std::int64_t killed_at = host.sim_time();
  // Stored only after the comparison above, which needs the time of the kill before.
  roster.record_mut(scorer)->last_kill_at = killed_at;
  // Read before the new score is set, as free_lives() needs both to see which multiples were
  // passed.
  const double old_score = solo_score(scorer);
  const double new_score = old_score + static_cast<double>(points);
  set_solo_score(host, scorer, new_score);
  free_lives(host, scorer, old_score, new_score);
}

double Server::solo_score(std::optional<ClientId> owner) const {
  const ClientRecord* rec = roster.record(owner);
  return rec ? rec->solo_score.value_or(0) : 0;
}

// The HUD is sent the score even when the owner has no record to store it in.
void Server::set_solo_score(host::Network& net, std::optional<ClientId> owner, double score) {
  if (ClientRecord* rec = roster.record_mut(owner)) rec->solo_score = score;
  net.hud(owner, msg::HudMsg(msg::HudMsg::Kind::Score, records::score_text(score)));
}

// Compares whole multiples, so one large kill can bring several lives: from 9500 to 20500 the
// count goes from 0 to 2 and two lives are added.
void Server::free_lives(host::Network& net, std::optional<ClientId> owner, double old_score,
                        double new_score) {
  const double extra = std::floor(new_score / kLifeEvery) - std::floor(old_score / kLifeEvery);
  // Written as a negation so that NaN, which fails every comparison, also ends here.
  if (!(extra > 0)) return;
  net.hud(owner, msg::HudMsg(msg::HudMsg::Kind::Sound, "SPExtra"));
  ClientRecord* rec = roster.record_mut(owner);
  if (rec) {
    // The sum is made in double, where it can exceed 32 bits, before it is converted back.
    rec->lives = bv_base::convert::sat_cast<std::int32_t>(
        static_cast<double>(rec->lives.value_or(0)) + extra);
  }
  net.hud(owner, msg::HudMsg(msg::HudMsg::Kind::Lives, optional_text(rec ? rec->lives : std::nullopt)));
}

// --- target practice -----------------------------------------------------------------------

void Server::spawn_target(host::Roles<host::World, host::Clock, host::Shell> host,
                          std::optional<host::TankRef> def) {
  // An unknown definition is passed over, so callers can hand in the result of a lookup directly.
  if (def) place_ownerless_tank(*this, host, *def, "Green");
}

// Handles three things in turn: the shooter's score and kill count, the message or the replacement
// for the victim, and the end of the practice.
void Server::target_destroyed(ServerHost& host, EntityId victim, std::optional<EntityId> killer) {
  std::optional<ClientId> victim_player;
  if (roster.tanks.contains(victim) && host.entity_exists(victim)) {
    victim_player = roster.tank_client(victim);
  }

  if (killer && roster.tanks.contains(*killer) && host.entity_exists(*killer)) {
    if (const std::optional<ClientId> shooter = roster.tank_client(*killer)) {
      score_client(host, shooter, 1.0, 1.0);
      ClientRecord* rec = roster.record_mut(shooter);
      if (rec) rec->kills = bv_base::convert::wrap_add(rec->kills.value_or(0), 1);
      // Checked after the kill was added, so the tenth one brings the first saucer. The test for a
      // missing record comes first because the count is read through it.
      if (!rec || *rec->kills % kSaucerEvery == 0) {
        spawn_target(host, host.data().tanks.find("TargetSaucer"));
      }
    }
  }

  if (victim_player) {
    center_print_to(host, victim_player, kBrainSeparated, '1');
  } else if (const auto def = host.tank_def(victim)) {
    const data::TankDef* tank_def = host.data().tanks.get(*def);
    // A target is replaced by one of its own kind. A saucer is not, so it appears only through the
    // kill count.
    if (tank_def && !bv_base::text::iequals(tank_def->name, "TargetSaucer")) spawn_target(host, *def);
  }

  const ClientRecord* player = roster.record(roster.local_player());
  // Tested for equality, so kills past the fifth do not schedule the end again. An unset count
  // compares unequal.
  if (player && player->kills == kPracticeKills) {
    timers.schedule(host, kPracticeDoneMs, timers::PracticeDone{});
  }
}

void Server::target_practice_done(host::Network& net) {
  const msg::HudMsg done(msg::HudMsg::Kind::TargetPracticeDone);
  // With no one in the broadcast list a single message goes out without a client.
  if (roster.broadcast.empty()) return net.hud(std::nullopt, done);
  // The list is copied so that the sends cannot disturb the walk over it.
  const std::vector<ClientId> targets = roster.broadcast;
  for (ClientId id : targets) net.hud(id, done);
}

}  // namespace bv_gameplay::server
