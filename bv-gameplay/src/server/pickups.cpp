// What a power-up pad gives a tank that drives into it, and the resets of the ball.

#include <algorithm>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "bv_gameplay/server/respawn.hpp"
#include "bv_gameplay/server/server.hpp"

namespace bv_gameplay::server {

namespace {

constexpr std::uint32_t kSoundDelayMs = 1000;    // a pick-up's sound follows it by a second
constexpr std::uint32_t kPadSwapDelayMs = 5000;  // a pad turns into another after five seconds
// Handed to hurt() with its sign turned, so the heal runs through the damage path as negative
// damage.
constexpr float kPadHeal = 100.0f;

// The pick-up logic of one entered pad; holds what every kind needs.
struct Pickup {
  Server& server;
  ServerHost& host;
  EntityId pad;
  EntityId tank;
  std::optional<ClientId> owner;

  // The sound is played for the owner only, a second later, when it is a connected player.
  void announce(host::SoundRef sound) {
    if (!owner) return;
    // The owner was still in clients when pickup_entered built this object; at() would throw if a
    // later step had removed it.
    const std::uint8_t kind = server.roster.clients.at(*owner).kind;
    if (kind > kQuietClient) return;
    server.timers.schedule(host, kSoundDelayMs, timers::ClientSound{sound, *owner});
  }
  void announce(std::string_view sound_name) {
    if (const auto sound = host.data().sounds.find(sound_name)) announce(*sound);
  }
  // An unknown pick-up name schedules nothing, and the pad then keeps its present kind.
  void swap_pad_later(std::string_view pickup_name) {
    if (const auto def = host.data().pickups.find(pickup_name)) {
      server.timers.schedule(host, kPadSwapDelayMs, timers::RestorePickup{*def, pad});
    }
  }
  void pad_sound(std::string_view sound_name) {
    if (const auto sound = host.data().sounds.find(sound_name)) {
      server.server_play_3d(host, *sound, host.transform(pad));
    }
  }

  // A uniform draw over the weapon roll, whose slots repeat each weapon by its weight.
  void random_weapon(bool heal_swap) {
    // Copied rather than referenced, because the weapon pointer below is still used after
    // set_projectile, and a host call may bring in new game data.
    const std::vector<data::Weapon> weapons = host.data().weapons;
    const std::size_t n = weapons.size();
    // The bound is the highest index that may be drawn: 3 slots give 2, so i is 0, 1 or 2. An
    // empty roll passes -1, and the test i < n then refuses whatever is drawn, so the tank keeps
    // its projectile.
    const std::int32_t bound =
        n == 0 ? -1
               : static_cast<std::int32_t>(
                     std::min<std::size_t>(n - 1, std::numeric_limits<std::int32_t>::max()));
    const std::uint32_t i = server.rng.get_random_max(bound);
    const data::Weapon* weapon = i < n ? &weapons[i] : nullptr;
    if (weapon) host.set_projectile(tank, weapon->projectile);
    if (heal_swap) {
      // The bound counts as a possible result, so 0, 1 and 2 are three of eleven values. The draw
      // comes before the campaign test, so a solo campaign uses up a random number here too,
      // though its pad never swaps.
      const std::uint32_t r = server.rng.get_random_max(10);
      if (r <= 2 && !server.setup.is_solo_campaign()) swap_pad_later("Heal");
    }
    if (weapon && weapon->sound) announce(*weapon->sound);
  }

  // Puts the tank back on the default projectile of its own definition, which undoes an earlier
  // weapon pick-up. The pad's sound_off is played at once at the pad, while the reload sound
  // reaches only the owner, a second later.
  void ammo() {
    host.play_user_thread(pad, 1, 1, 1.0f);
    if (const auto pad_def = host.pickup_def(pad)) {
      const data::PickupDef* def = host.data().pickups.get(*pad_def);
      if (def && def->sound_off) server.server_play_3d(host, *def->sound_off, host.transform(pad));
    }
    if (const auto tank_def = host.tank_def(tank)) {
      const data::TankDef* def = host.data().tanks.get(*tank_def);
      if (def && def->default_projectile) host.set_projectile(tank, *def->default_projectile);
    }
    announce("ActivateReload");
  }

  void goal() {
    // The ball counts as carried while it is mounted on the tank; without one, driving into the
    // goal does nothing.
    const std::optional<EntityId> ball = host.flag_of(tank);
    if (!ball) return;
    if (server.setup.scrum) {
      // Played before the reset, because reset_ball moves the entity named "Goal" and the sound
      // takes its place from the pad. The reset also unmounts the ball, so the same carry cannot
      // score again.
      pad_sound("PupOffSound");
      server.reset_ball(host, *ball);
      const ClientRecord* rec = server.roster.record(owner);
      const std::string name = rec && rec->name ? *rec->name : std::string{};
      std::string message;
      if (server.setup.teams) {
        const TeamSide side = owner ? server.roster.clients.at(*owner).team : kNoTeam;
        message =
            fmt::format("{} scored a goal for the {} team!", name, server.roster.team_short(side));
      } else {
        message = fmt::format("{} scored a goal!", name);
      }
      server.bottom_print_all(host, message, "4", "2");
      server.score_client(host, owner, 1.0, 1.0);
      return;
    }
    // Outside a ball game only a practice ball scores, and only for show.
    const std::optional<host::BallRef> ball_ref = host.ball_def(*ball);
    const data::BallDef* ball_def = ball_ref ? host.data().balls.get(*ball_ref) : nullptr;
    if (!ball_def || !ball_def->practice) return;
    pad_sound("PupOffSound");
    // The practice ball goes back to its own start; no goal is moved and no score is given.
    server.reset_practice_ball(host, *ball);
    server.center_print(host, owner, msg::Value::plain("Practice goal!"), "2", "1");
  }

  void brain() {
    if (!server.setup.is_solo_campaign()) return;
    const std::optional<ClientId> player = server.roster.local_player();
    // Only the local player's own tank collects brains, and only while it still exists.
    if (!player || server.roster.clients.at(*player).tank != tank || !host.entity_exists(tank)) {
      return;
    }
    // Read before the new score is stored, since free_lives is given the score on both sides of
    // the change.
    const double old_score = server.solo_score(owner);
    const double new_score =
        old_score + static_cast<double>(server.solo.level().brain_pts);
    server.set_solo_score(host, owner, new_score);
    std::string count;
    if (ClientRecord* rec = server.roster.record_mut(player)) {
      // An unset count is taken as 0, so the first brain shows as "1". SoloRun::level_done
      // compares this count with the size of BrainGroup.
      rec->brains = rec->brains.value_or(0) + 1;
      count = std::to_string(*rec->brains);
    }
    host.hud(owner, msg::HudMsg(msg::HudMsg::Kind::BrainsCount, count));
    const std::int64_t now = host.sim_time();
    // A brain counts as a kill for the grace time in level_done: one taken at 5000 ms keeps the
    // collected brains from ending the level until after 6000 ms.
    if (ClientRecord* rec = server.roster.record_mut(player)) rec->last_kill_at = now;
    server.free_lives(host, owner, old_score, new_score);
  }
};

}  // namespace

// Looks up what the pad gives and hands over to the Pickup helper, which carries the server, the
// host and both entities for one call. A tank without a known client still gets the effect, but
// announce stays silent for it.
void Server::pickup_entered(ServerHost& host, host::PickupRef pickup, EntityId pad,
                            EntityId tank) {
  const data::PickupDef* found = host.data().pickups.get(pickup);
  if (!found) return;  // a reference of an older game data
  // A copy, because the host calls below may replace the game data that found points into.
  const data::PickupDef def = *found;
  Pickup p{*this, host, pad, tank, roster.tank_client(tank)};
  switch (def.kind) {
    case data::PickupKind::Weapon: p.random_weapon(true); break;
    case data::PickupKind::TestRandom: p.random_weapon(false); break;
    case data::PickupKind::Health:
      host.hurt(tank, -kPadHeal);
      // The healed pad becomes "TestPowerup" after the delay, and a Weapon pad may become "Heal"
      // in its turn. TestHeal gives the same heal but leaves its pad alone.
      p.swap_pad_later("TestPowerup");
      p.announce("ActivateHeal");
      break;
    case data::PickupKind::TestHeal:
      host.hurt(tank, -kPadHeal);
      p.announce("ActivateHeal");
      break;
    case data::PickupKind::Ammo: p.ammo(); break;
    case data::PickupKind::Goal: p.goal(); break;
    case data::PickupKind::Brain: p.brain(); break;
    case data::PickupKind::TestCartridge:
      if (def.test_projectile) host.set_projectile(tank, *def.test_projectile);
      if (def.test_sound) p.announce(*def.test_sound);
      break;
    case data::PickupKind::Other: break;
  }
}

void Server::reset_ball(host::Roles<host::World, host::Clock, host::Shell> host, EntityId ball) {
  // The ball is taken off its carrier first, so that the new transform is given to a free ball.
  host.world.clear_mount(ball);
  const std::string point = spawn_point(host, "");
  // vector_add keeps just the first three words, so any rotation in the point is dropped: "5 6 7 1
  // 0 0 0" becomes "5 6 17".
  host.world.set_transform(ball, respawn::vector_add(point, "0 0 10"));
  if (const auto goal = place_goal(host)) host.world.set_goal(ball, *goal);
}

void Server::ball_out_of_bounds(host::Roles<host::World, host::Clock, host::Shell> host,
                                EntityId ball) {
  const std::optional<host::BallRef> ref = host.world.ball_def(ball);
  // A ball without a known definition is treated as an ordinary one and goes to a spawn point.
  const data::BallDef* def = ref ? host.shell.data().balls.get(*ref) : nullptr;
  if (def && def->practice) {
    reset_practice_ball(host, ball);
  } else {
    reset_ball(host, ball);
  }
}

// Gives a start only when the game data knows PracticeBallData and the first member of the
// PracticeBall group is a single point; a nested group in that place does not count.
std::optional<std::string> Server::practice_ball_start(host::Shell& shell) {
  if (!shell.data().balls.find("PracticeBallData")) return std::nullopt;
  const auto members = shell.group("PracticeBall");
  if (!members || members->empty()) return std::nullopt;
  if (const auto* point = std::get_if<host::GroupMember::Point>(&members->front().body)) {
    return point->transform;
  }
  return std::nullopt;
}

void Server::reset_practice_ball(host::Roles<host::World, host::Shell> host, EntityId ball) {
  host.world.clear_mount(ball);
  // Without a start the ball is still unmounted above, but stays where it is.
  if (const auto start = practice_ball_start(host.shell)) host.world.set_transform(ball, *start);
}

}  // namespace bv_gameplay::server
