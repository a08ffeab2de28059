// The world step is deterministic: two worlds built and driven alike stay bit-identical, and a
// copy that replays its own tank's moves with step_tank (as a predicting client does) lands
// where the original did.
#include "bv_base/hash.hpp"
#include "bv_game/testing/scenario.hpp"

#include "bv_game/world.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace bv_game {
namespace {

using geom::Mat3;
using geom::Vec3;
using vehicle::Move;
using world::Event;
using world::World;
namespace ev = world::event;
namespace t = testing;

// FNV-1a over the bit patterns of the state.
class Hasher {
 public:
  void add_bytes(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      hash_ = bv_base::hash::fnv1a64_byte(hash_, bytes[i]);
    }
  }
  // Integers, enums and identifiers: types without padding whose bytes are their value.
  template <typename T>
    requires std::has_unique_object_representations_v<T>
  void add(const T& value) {
    add_bytes(&value, sizeof value);
  }
  void add(bool v) { add(static_cast<uint8_t>(v)); }
  void add(float v) { add(std::bit_cast<uint32_t>(v)); }
  void add(Vec3 v) {
    add(v.x);
    add(v.y);
    add(v.z);
  }
  void add(const Mat3& m) {
    for (const Vec3& c : m.cols) add(c);
  }
  void add(const geom::Affine& a) {
    add(a.matrix);
    add(a.translation);
  }
  void add(const std::string& text) {
    add(text.size());
    add_bytes(text.data(), text.size());
  }
  template <typename T, std::size_t N>
  void add(const std::array<T, N>& items) {
    for (const T& item : items) add(item);
  }
  template <typename T>
  void add(const std::optional<T>& v) {
    add(v.has_value());
    if (v) add(*v);
  }
  // A shared definition record: the step never changes one, so its definition name stands
  // for it.
  template <typename T>
  void add(const std::shared_ptr<const T>& record) {
    add(record != nullptr);
    if (!record) return;
    if constexpr (requires { record->name; }) {
      add(record->name);
    } else {
      add(record->base.name);
    }
  }
  uint64_t value() const { return hash_; }

 private:
  uint64_t hash_ = bv_base::hash::kFnv64Offset;
};

// Every record of the state is taken apart with a structured binding that names each of its
// fields. A structured binding must name exactly as many fields as the type has, so adding a
// field to one of these records stops this file from compiling until the field is hashed here
// too; a size check would miss a field that fits into padding, and a list of hashed fields
// kept by hand is what let fields slip through before.

void hash_move(Hasher& h, const Move& move) {
  const auto& [turn, drive, spare_axis, turret_yaw, turret_pitch, spare_word, fire, spare_bytes] = move;
  h.add(turn);
  h.add(drive);
  h.add(spare_axis);
  h.add(turret_yaw);
  h.add(turret_pitch);
  h.add(spare_word);
  h.add(fire);
  h.add(spare_bytes);
}

void hash_bot(Hasher& h, const ai::Bot& bot) {
  const auto& [target_kind, target, params, tactic_until, state_until, next_scan, wobble_yaw, wobble_pitch, home,
               tactic_age, still_steps, los_countdown, backup_steps, hurt_level, revenge_level, stuck_level,
               destination, target_slot, can_fire, stuck, state, tactic] = bot;
  static_cast<void>(target_slot);  // where the last lookup found the target: a hint, not state
  h.add(target_kind);
  h.add(target);
  h.add(params);
  h.add(tactic_until);
  h.add(state_until);
  h.add(next_scan);
  h.add(wobble_yaw);
  h.add(wobble_pitch);
  h.add(home);
  h.add(tactic_age);
  h.add(still_steps);
  h.add(los_countdown);
  h.add(backup_steps);
  h.add(hurt_level);
  h.add(revenge_level);
  h.add(stuck_level);
  h.add(destination);
  h.add(can_fire);
  h.add(stuck);
  h.add(state);
  h.add(tactic);
}

void hash_tank(Hasher& h, const vehicle::Tank& tank) {
  const auto& [id, corpse, removed, replicated, params, position, rotation, velocity, prev_velocity, drive_input,
               turret_yaw, turret_pitch, spring_velocities, spring_offsets, damage, corpse_age, move_input, weapon,
               prev_weapon, last_fire, ammo, prev_ammo, burst_left, shots_fired, dry_fires, boost_velocity,
               boost_ticks, unstuck_counter, team, name, controlling_client, last_attacker, current_pad,
               carried_flag, death_anim, bot, ground_contact, settled, trigger_released, brain_ejected] = tank;
  h.add(id);
  h.add(params);
  h.add(position);
  h.add(rotation);
  h.add(velocity);
  h.add(prev_velocity);
  h.add(drive_input);
  h.add(turret_yaw);
  h.add(turret_pitch);
  h.add(spring_velocities);
  h.add(spring_offsets);
  h.add(damage);
  h.add(corpse_age);
  hash_move(h, move_input);
  h.add(weapon);
  h.add(prev_weapon);
  h.add(last_fire);
  h.add(ammo);
  h.add(prev_ammo);
  h.add(burst_left);
  h.add(shots_fired);
  h.add(dry_fires);
  h.add(boost_velocity);
  h.add(boost_ticks);
  h.add(unstuck_counter);
  h.add(team);
  h.add(name);
  h.add(controlling_client);
  h.add(last_attacker);
  h.add(current_pad);
  h.add(carried_flag);
  h.add(death_anim.has_value());
  if (death_anim) {
    const auto& [index, duration] = *death_anim;
    h.add(index);
    h.add(duration);
  }
  h.add(bot != nullptr);
  if (bot) hash_bot(h, *bot);
  h.add(ground_contact);
  h.add(settled);
  h.add(corpse);
  h.add(trigger_released);
  h.add(brain_ejected);
  h.add(removed);
  h.add(replicated);
}

void hash_projectile(Hasher& h, const ballistics::Projectile& projectile) {
  const auto& [id, params, owner, spawn_time, position, prev_position, velocity, damage_scale, bounces, exploded_at,
               stopped_at, removed] = projectile;
  h.add(id);
  h.add(params);
  h.add(owner);
  h.add(spawn_time);
  h.add(position);
  h.add(prev_position);
  h.add(velocity);
  h.add(damage_scale);
  h.add(bounces);
  h.add(exploded_at);
  h.add(stopped_at);
  h.add(removed);
}

void hash_flag(Hasher& h, const carry::Flag& flag) {
  const auto& [id, params, carrier, goal, last_carrier, position, velocity, rest_counter, pickup_block, resting,
               replicated] = flag;
  h.add(id);
  h.add(params);
  h.add(carrier);
  h.add(goal);
  h.add(last_carrier);
  h.add(position);
  h.add(velocity);
  h.add(rest_counter);
  h.add(pickup_block);
  h.add(resting);
  h.add(replicated);
}

void hash_pad_kind(Hasher& h, const pads::TriggerKind& kind) {
  h.add(kind.index());
  if (const auto* power_up = std::get_if<pads::PowerUp>(&kind)) {
    const auto& [params] = *power_up;
    h.add(params);
  } else if (const auto* boost = std::get_if<pads::Boost>(&kind)) {
    const auto& [state_end, params, state] = *boost;
    h.add(state_end);
    h.add(params);
    h.add(state);
  } else if (const auto* volcano = std::get_if<pads::VolcanoState>(&kind)) {
    const auto& [params, next_eruption, zone_cursor, rocks_left] = *volcano;
    h.add(params);
    h.add(next_eruption);
    h.add(zone_cursor);
    h.add(rocks_left);
  }
}

void hash_trigger(Hasher& h, const pads::Trigger& pad) {
  const auto& [id, name, shape, transform, kind, on, off_until, user_thread] = pad;
  h.add(id);
  h.add(name);
  {
    const auto& [direction, muzzle, poses, box_min, box_max, half_box_min, half_box_max, collision] = shape;
    h.add(direction);
    h.add(muzzle);
    h.add(poses.size());
    for (const auto& [sequence, pose] : poses) {
      h.add(sequence);
      h.add(pose);
    }
    h.add(box_min);
    h.add(box_max);
    h.add(half_box_min);
    h.add(half_box_max);
    h.add(collision != nullptr);  // the pad's collision mesh, fixed when the pad is added
  }
  h.add(transform);
  hash_pad_kind(h, kind);
  h.add(on);
  h.add(off_until);
  h.add(user_thread.has_value());
  if (user_thread) {
    const auto& [sequence, start, thread, value] = *user_thread;
    h.add(sequence);
    h.add(start);
    h.add(thread);
    h.add(value);
  }
}

uint64_t state_hash(const World& w) {
  Hasher h;
  h.add(w.clock);
  h.add(w.rng);
  h.add(w.rng_aux);
  h.add(w.next_id);
  for (const auto& tank : w.tanks) hash_tank(h, tank);
  for (const auto& projectile : w.projectiles) hash_projectile(h, projectile);
  for (const auto& flag : w.flags) hash_flag(h, flag);
  for (const auto& pad : w.triggers) hash_trigger(h, pad);
  h.add(w.lagcomp.history.size());
  h.add(w.lagcomp.shots.size());
  return h.value();
}

// A player's input that changes every few steps, drawn from its own small generator.
class MoveScript {
 public:
  Move next() {
    if (hold_ == 0) {
      hold_ = 5 + static_cast<int>(draw() % 25);
      current_ = Move{};
      current_.turn = static_cast<float>(static_cast<int>(draw() % 3) - 1);
      current_.drive = static_cast<float>(static_cast<int>(draw() % 3) - 1) * 0.9f;
      current_.turret_yaw = (static_cast<float>(draw() % 200) - 100.0f) * 0.001f;
      current_.turret_pitch = (static_cast<float>(draw() % 200) - 100.0f) * 0.0005f;
      current_.fire = draw() % 3 == 0;
    }
    --hold_;
    return current_;
  }

 private:
  uint32_t draw() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  uint32_t state_ = 0x9E3779B9u;
  int hold_ = 0;
  Move current_;
};

constexpr int kBots = 8;

struct Match {
  t::Scenario s = t::scenario();
  MoveScript script;
  int bots_added = 0;

  Match() {
    World& w = s.world;
    w.config.brain_eject = true;
    w.area = world::Area{-120, -120, 240, 240};
    w.spawn_points = {{-60, -60, 5}, {60, -60, 5}, {-60, 60, 5}, {60, 60, 5}, {0, 0, 5}};
    w.set_projectile(s.tank, t::shell());
    w.set_controlling_client(s.tank, 1);
    for (int i = 0; i < kBots; ++i) add_bot();
  }

  void add_bot() {
    World& w = s.world;
    const float angle = 0.785398f * static_cast<float>(bots_added % kBots);
    const Vec3 at{40.0f * std::cos(angle), 40.0f * std::sin(angle), 0.0f};
    const TankId id = w.add_tank_at(t::tank_params(), at, t::facing(-std::cos(angle), -std::sin(angle)));
    w.set_ai(id, t::bot_ai());
    w.set_projectile(id, bots_added % 2 == 0 ? t::shell() : t::bouncer());
    ++bots_added;
  }

  std::vector<Event> tick() {
    World& w = s.world;
    // The rules replace removed bots; the server refreshes the player's latency each step.
    while (static_cast<int>(w.tanks.size()) < kBots + 1) add_bot();
    w.lagcomp.latency.clear();
    w.lagcomp.latency[s.tank] = 2.5f;
    w.set_move(s.tank, script.next());
    return w.tick();
  }
};

TEST(Determinism, TwoWorldsDrivenAlikeStayIdenticalFor10000Steps) {
  Match a;
  Match b;
  std::size_t events_seen = 0;
  std::size_t kills = 0;
  std::size_t shots = 0;
  for (int step = 0; step < 10000; ++step) {
    const auto ea = a.tick();
    const auto eb = b.tick();
    ASSERT_EQ(ea, eb) << "events differ at step " << step;
    ASSERT_EQ(state_hash(a.s.world), state_hash(b.s.world)) << "state differs at step " << step;
    events_seen += ea.size();
    for (const Event& e : ea) {
      kills += std::holds_alternative<ev::Killed>(e) ? 1 : 0;
      shots += std::holds_alternative<ev::Fired>(e) ? 1 : 0;
    }
  }
  // The run did something worth comparing.
  EXPECT_GT(events_seen, 1000u);
  EXPECT_GT(shots, 50u);
  EXPECT_GT(kills, 0u);
}

// Every field of an event, after its case number.
void hash_target(Hasher& h, const world::HitTarget& target) {
  h.add(target.index());
  if (const auto* tank = std::get_if<world::hit::Tank>(&target)) h.add(tank->id);
  if (const auto* object = std::get_if<world::hit::Static>(&target)) h.add(object->index);
}

void hash_event(Hasher& h, const Event& event) {
  h.add(event.index());
  std::visit(
      [&h](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ev::Fired>) {
          const auto& [projectile, shooter, first] = e;
          h.add(projectile);
          h.add(shooter);
          h.add(first);
        } else if constexpr (std::is_same_v<E, ev::DryFired>) {
          h.add(e.tank);
        } else if constexpr (std::is_same_v<E, ev::ProjectileBounced>) {
          const auto& [target, projectile, point, normal] = e;
          hash_target(h, target);
          h.add(projectile);
          h.add(point);
          h.add(normal);
        } else if constexpr (std::is_same_v<E, ev::ProjectileExploded>) {
          const auto& [name, owner, target, projectile, point, normal] = e;
          h.add(name);
          h.add(owner);
          hash_target(h, target);
          h.add(projectile);
          h.add(point);
          h.add(normal);
        } else if constexpr (std::is_same_v<E, ev::ProjectileRemoved>) {
          h.add(e.projectile);
        } else if constexpr (std::is_same_v<E, ev::Damaged>) {
          const auto& [attacker, victim, amount] = e;
          h.add(attacker);
          h.add(victim);
          h.add(amount);
        } else if constexpr (std::is_same_v<E, ev::Killed>) {
          const auto& [attacker, victim] = e;
          h.add(attacker);
          h.add(victim);
        } else if constexpr (std::is_same_v<E, ev::TankRemoved>) {
          h.add(e.tank);
        } else if constexpr (std::is_same_v<E, ev::Collided>) {
          const auto& [tank, target, speed] = e;
          h.add(tank);
          hash_target(h, target);
          h.add(speed);
        } else if constexpr (std::is_same_v<E, ev::FlagDropped>) {
          const auto& [carrier, flag] = e;
          h.add(carrier);
          h.add(flag);
        } else if constexpr (std::is_same_v<E, ev::PowerUpEntered> || std::is_same_v<E, ev::PowerUpLeft>) {
          const auto& [power_up, pad, tank] = e;
          h.add(power_up);
          h.add(pad);
          h.add(tank);
        } else if constexpr (std::is_same_v<E, ev::PowerUpSwitched>) {
          const auto& [pad, on] = e;
          h.add(pad);
          h.add(on);
        } else if constexpr (std::is_same_v<E, ev::PadUsed>) {
          const auto& [pad, tank, impulse] = e;
          h.add(pad);
          h.add(tank);
          h.add(impulse);
        } else if constexpr (std::is_same_v<E, ev::PadStateChanged>) {
          const auto& [state_name, state, pad] = e;
          h.add(state_name);
          h.add(state);
          h.add(pad);
        } else if constexpr (std::is_same_v<E, ev::VolcanoErupted>) {
          const auto& [pad, rocks] = e;
          h.add(pad);
          h.add(rocks);
        } else if constexpr (std::is_same_v<E, ev::UserThreadPlayed>) {
          const auto& [pad, thread, value] = e;
          h.add(pad);
          h.add(thread);
          h.add(value);
        } else if constexpr (std::is_same_v<E, ev::FlagPickedUp>) {
          const auto& [flag, tank] = e;
          h.add(flag);
          h.add(tank);
        } else if constexpr (std::is_same_v<E, ev::FlagOutOfBounds>) {
          h.add(e.flag);
        } else {
          static_assert(std::is_same_v<E, ev::BrainEjected>);
          const auto& [brain_shape, projectile, tank] = e;
          h.add(brain_shape);
          h.add(projectile);
          h.add(tank);
        }
      },
      event);
}

// A crowded match: the player, the pads, the volcano and the ball of the scenario with 127
// bots of three teams among a field of blocks, bots coming back as they are removed. Every
// step's state and events are folded into one hash, so the number below pins the results of
// every part of the step (collisions, separation, bot targets and sight, shots, damage) for
// a crowd large enough that any shortcut in finding nearby tanks and triangles would show.
class Crowd {
 public:
  static constexpr int kTanks = 128;

  Crowd() {
    World& w = s_.world;
    w.config.brain_eject = true;
    w.area = world::Area{-320, -320, 640, 640};
    for (int i = 0; i < 12; ++i) {
      w.spawn_points.push_back(Vec3{-275.0f + 50.0f * static_cast<float>(i), 200.0f - 35.0f * static_cast<float>(i), 5.0f});
    }
    for (int i = 0; i < 16; ++i) {
      const float x = -240.0f + 160.0f * static_cast<float>(i % 4) + 13.0f * static_cast<float>(i / 4);
      const float y = -240.0f + 160.0f * static_cast<float>(i / 4);
      w.add_static(t::box_shape({-6, -6, 0}, {6, 6, 12}), t::at({x, y, 0}));
    }
    w.set_projectile(s_.tank, t::shell());
    w.set_controlling_client(s_.tank, 1);
    while (static_cast<int>(w.tanks.size()) < kTanks) add_bot();
  }

  void tick() {
    World& w = s_.world;
    while (static_cast<int>(w.tanks.size()) < kTanks) add_bot();
    w.lagcomp.latency.clear();
    w.lagcomp.latency[s_.tank] = 2.5f;
    w.set_move(s_.tank, script_.next());
    for (const Event& e : w.tick()) {
      hash_event(hash_, e);
      kills_ += std::holds_alternative<ev::Killed>(e) ? 1 : 0;
      tank_hits_ += std::holds_alternative<ev::Collided>(e) &&
                            std::holds_alternative<world::hit::Tank>(std::get<ev::Collided>(e).target)
                        ? 1
                        : 0;
    }
    hash_.add(state_hash(w));
  }

  uint64_t hash() const { return hash_.value(); }
  std::size_t kills() const { return kills_; }
  std::size_t tank_hits() const { return tank_hits_; }

 private:
  void add_bot() {
    World& w = s_.world;
    // Places on a 16 x 8 grid, 36 units across and 70 along, filled in a scattered order.
    const int slot = (added_ * 37) % 128;
    const Vec3 at{-270.0f + 36.0f * static_cast<float>(slot % 16), -245.0f + 70.0f * static_cast<float>(slot / 16),
                  0.0f};
    const float angle = 0.7f * static_cast<float>(added_);
    const TankId id = w.add_tank_at(t::tank_params(), at, t::facing(std::cos(angle), std::sin(angle)));
    w.set_team(id, added_ % 3);
    w.set_ai(id, t::bot_ai());
    w.set_projectile(id, added_ % 2 == 0 ? t::shell() : t::bouncer());
    ++added_;
  }

  t::Scenario s_ = t::scenario();
  MoveScript script_;
  Hasher hash_;
  int added_ = 0;
  std::size_t kills_ = 0;
  std::size_t tank_hits_ = 0;
};

TEST(Determinism, CrowdOf128TanksOver5000StepsKeepsItsHash) {
  Crowd crowd;
  for (int step = 0; step < 5000; ++step) crowd.tick();
  // The match was a fight in a crowd.
  EXPECT_GT(crowd.kills(), 100u);
  EXPECT_GT(crowd.tank_hits(), 100u);
  // Recorded from the straightforward step that tests every tank and triangle against every
  // other; a faster search for nearby objects must not move a single bit.
  EXPECT_EQ(crowd.hash(), 14463668983570246996u);
}

// The tank-step events of a tick (the ones step_tank also reports).
std::vector<Event> tank_step_events(const std::vector<Event>& events) {
  std::vector<Event> out;
  for (const Event& e : events) {
    if (std::holds_alternative<ev::ProjectileBounced>(e) || std::holds_alternative<ev::ProjectileExploded>(e) ||
        std::holds_alternative<ev::ProjectileRemoved>(e) || std::holds_alternative<ev::Damaged>(e)) {
      continue;
    }
    out.push_back(e);
  }
  return out;
}

TEST(Determinism, CopyReplayingTheTanksMovesWithStepTankMatchesTheOriginal) {
  // The player alone with terrain, the box static, a pad that never switches off and a
  // replicated tank standing in the way: nothing else in the step acts on it.
  World original = t::arena();
  auto pad = std::make_shared<data::PowerUpParams>(*t::power_up());
  pad->min_off_ms = 0;
  pad->max_off_ms = 0;
  original.add_power_up("pad", t::at({20, 0, 0}), t::pad_shape(), pad);
  const TankId other = original.add_tank_at(t::tank_params(), {-20, 20, 0}, Mat3{});
  original.tank(other)->replicated = true;
  const TankId id = original.add_tank_at(t::tank_params(), {0, 0, 0}, Mat3{});
  original.set_projectile(id, t::shell());

  MoveScript script;
  for (int i = 0; i < 300; ++i) {
    original.set_move(id, script.next());
    original.tick();
  }

  World copy = original;
  std::vector<Move> moves;
  for (int i = 0; i < 500; ++i) moves.push_back(script.next());

  std::size_t compared_events = 0;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    original.set_move(id, moves[i]);
    const auto from_tick = tank_step_events(original.tick());
    const auto from_step = copy.step_tank(id, moves[i]);
    copy.clock += 32;
    ASSERT_EQ(from_step, from_tick) << "events differ at move " << i;
    Hasher ha;
    Hasher hb;
    hash_tank(ha, *original.tank(id));
    hash_tank(hb, *copy.tank(id));
    ASSERT_EQ(ha.value(), hb.value()) << "tank differs at move " << i;
    compared_events += from_step.size();
  }
  EXPECT_GT(compared_events, 0u);
}

}  // namespace
}  // namespace bv_game
