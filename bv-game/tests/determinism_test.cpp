// The world step is deterministic: two worlds built and driven alike stay bit-identical, and a
// copy that replays its own tank's moves with step_tank (as a predicting client does) lands
// where the original did.
#include "bv_game/testing/scenario.hpp"

#include "bv_game/world.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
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
      hash_ = (hash_ ^ bytes[i]) * 1099511628211ull;
    }
  }
  template <typename T>
  void add(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    add_bytes(&value, sizeof value);
  }
  void add(float v) { add(std::bit_cast<uint32_t>(v)); }
  void add(Vec3 v) {
    add(v.x);
    add(v.y);
    add(v.z);
  }
  void add(const Mat3& m) {
    for (const Vec3& c : m.cols) add(c);
  }
  template <typename T>
  void add(const std::optional<T>& v) {
    add(v.has_value());
    if (v) add(*v);
  }
  uint64_t value() const { return hash_; }

 private:
  uint64_t hash_ = 14695981039346656037ull;
};

void hash_tank(Hasher& h, const vehicle::Tank& tk) {
  h.add(tk.id);
  h.add(tk.position);
  h.add(tk.rotation);
  h.add(tk.velocity);
  h.add(tk.prev_velocity);
  for (float f : tk.drive_input) h.add(f);
  h.add(tk.turret_yaw);
  h.add(tk.turret_pitch);
  for (float f : tk.spring_velocities) h.add(f);
  for (float f : tk.spring_offsets) h.add(f);
  h.add(tk.damage);
  h.add(tk.corpse_age);
  h.add(tk.last_fire);
  h.add(tk.ammo);
  h.add(tk.prev_ammo);
  h.add(tk.burst_left);
  h.add(tk.shots_fired);
  h.add(tk.dry_fires);
  h.add(tk.boost_velocity);
  h.add(tk.boost_ticks);
  h.add(tk.unstuck_counter);
  h.add(tk.last_attacker);
  h.add(tk.current_pad);
  h.add(tk.carried_flag);
  h.add(tk.ground_contact);
  h.add(tk.settled);
  h.add(tk.corpse);
  h.add(tk.trigger_released);
  h.add(tk.brain_ejected);
  h.add(tk.removed);
  if (tk.bot) {
    const ai::Bot& b = *tk.bot;
    h.add(b.target_kind);
    h.add(b.target);
    h.add(b.tactic_until);
    h.add(b.state_until);
    h.add(b.next_scan);
    h.add(b.wobble_yaw);
    h.add(b.wobble_pitch);
    h.add(b.destination);
    h.add(b.hurt_level);
    h.add(b.revenge_level);
    h.add(b.stuck_level);
    h.add(b.state);
    h.add(b.tactic);
    h.add(b.can_fire);
  }
}

uint64_t state_hash(const World& w) {
  Hasher h;
  h.add(w.clock);
  h.add(w.rng);
  h.add(w.rng_aux);
  h.add(w.next_id);
  for (const auto& tk : w.tanks) hash_tank(h, tk);
  for (const auto& p : w.projectiles) {
    h.add(p.id);
    h.add(p.position);
    h.add(p.prev_position);
    h.add(p.velocity);
    h.add(p.bounces);
    h.add(p.exploded_at);
    h.add(p.stopped_at);
    h.add(p.removed);
  }
  for (const auto& f : w.flags) {
    h.add(f.carrier);
    h.add(f.last_carrier);
    h.add(f.position);
    h.add(f.velocity);
    h.add(f.rest_counter);
    h.add(f.pickup_block);
    h.add(f.resting);
  }
  for (const auto& pad : w.triggers) {
    h.add(pad.on);
    h.add(pad.off_until);
    if (const auto* b = std::get_if<pads::Boost>(&pad.kind)) {
      h.add(b->state);
      h.add(b->state_end);
    } else if (const auto* v = std::get_if<pads::VolcanoState>(&pad.kind)) {
      h.add(v->next_eruption);
      h.add(v->zone_cursor);
      h.add(v->rocks_left);
    }
  }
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
