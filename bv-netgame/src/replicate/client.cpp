// The client's half of replication: snapshots taken as baselines and per-object histories, the
// delay estimate and render clock, interpolated states applied to the client's world, move
// pacing and the prediction step.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "bv_netgame/replicate/client.hpp"

namespace bv_netgame::replicate {

namespace {

using bv_assets::math::Quat;
using bv_assets::math::Vec3;
namespace sn = snapshot;

// How far past a tank's newest state (ticks) the prediction foresees it pushing the own tank.
constexpr double kPushHorizon = 4.0;

// The point at which the discrete fields switch from the earlier to the later state.
constexpr double kMidpoint = 0.4999999850988388;

Vec3 position_of(const std::array<std::int32_t, 3>& q) {
  return {sn::position_value(q[0]), sn::position_value(q[1]), sn::position_value(q[2])};
}
Vec3 velocity_of(const std::array<std::int32_t, 3>& q) {
  return {sn::velocity_value(q[0]), sn::velocity_value(q[1]), sn::velocity_value(q[2])};
}

Sampled whole(const sn::QTank& q) {
  return Sampled{position_of(q.position),
                 bv_assets::math::normalize(sn::rotation_value(q.rotation)),
                 velocity_of(q.velocity),
                 sn::turret_value(q.turret & 0xFFFFu),
                 sn::turret_value(q.turret >> 16),
                 q};
}

template <typename T>
void trim(std::deque<std::pair<std::uint32_t, T>>& h, double before) {
  while (h.size() > 2 && static_cast<double>(h[1].first) < before) h.pop_front();
}

template <typename T>
void append_state(std::deque<std::pair<std::uint32_t, T>>& h, std::uint32_t tick, const T& s) {
  if (h.empty() || h.back().first < tick) h.emplace_back(tick, s);
}

void estimate_delay(ClientRep& c) {
  const double low = *std::min_element(c.offsets.begin(), c.offsets.end());
  std::vector<double> spread;
  spread.reserve(c.offsets.size());
  for (const double o : c.offsets) spread.push_back(o - low);
  std::sort(spread.begin(), spread.end());
  const std::size_t n = spread.size();
  const double at = spread[std::min(n - 1, n * 95 / 100)];
  c.delay = std::clamp(1.5 * at + 2.0, kMinDelay, kMaxDelay);
}

}  // namespace

void ClientRep::receive_snapshot(std::span<const std::uint8_t> bytes) {
  bv_net::bits::BitReader r(bytes);
  const auto header = sn::read_header(r);
  if (!header) {
    rejected += 1;
    return;
  }
  if (header->seq <= max_seq && snapshots.contains(header->seq)) return;
  static const sn::State kEmpty;
  const sn::State* base = &kEmpty;
  if (header->baseline != 0) {
    const auto it = snapshots.find(header->baseline);
    if (it == snapshots.end()) {
      rejected += 1;
      return;
    }
    base = &it->second;
  }
  auto decoded = sn::decode_body(r, *base);
  if (!decoded) {
    rejected += 1;
    return;
  }
  const sn::SnapshotHeader& h = *header;
  const sn::State& state = *decoded;
  accepted += 1;
  const std::uint32_t sent_newest = sender.next_seq > 0 ? sender.next_seq - 1 : 0;
  sender.acked_seq = std::max(sender.acked_seq, std::min(sent_newest, h.move_ack));

  if (h.tick > server_tick || !clock_started) {
    offsets.push_back(static_cast<double>(ticks) - static_cast<double>(h.tick));
    while (offsets.size() > kOffsetSamples) offsets.pop_front();
    estimate_delay(*this);
    server_tick = h.tick;
    own_tank = h.own_tank;
    own_rounds = static_cast<std::uint32_t>(std::max(h.rounds, 0));
    if (state.owner) {
      predict.correction = predict::Correction{
          state.owner->words, h.move_ack, state.owner->id,
          static_cast<std::int64_t>(h.tick) * 32 - 32};
      const auto value = static_cast<double>(h.input_slack);
      // A negative report counts the steps in a row that found no move; a stall or a death
      // without moves counts as the deepest queue kept, so that it is forgotten within seconds.
      predict.held_run = std::min(std::max({-value, predict.held_run - kHeldRunDecay, 0.0}), kMaxQueueTarget);
      predict.slack = 0.9 * predict.slack + 0.1 * value;
      auto& samples = predict.stats.slack_samples;
      if (samples.size() >= kSlackSamplesCap) samples.erase(samples.begin(), samples.begin() + kSlackSamplesCap / 2);
      samples.push_back(h.input_slack);
    }
  }
  for (const auto& [id, q] : state.tanks) append_state(tank_history[id], h.tick, q);
  for (const auto& [id, q] : state.flags) append_state(flag_history[id], h.tick, q);

  max_seq = std::max(max_seq, h.seq);
  snapshots[h.seq] = std::move(*decoded);
  snapshot_order.push_back(h.seq);
  while (snapshot_order.size() > kKeptSnapshots) {
    snapshots.erase(snapshot_order.front());
    snapshot_order.pop_front();
  }
}

void ClientRep::push(std::uint32_t tick, rep::Rep record) {
  if (const auto* p = std::get_if<rep::Projectile>(&record)) {
    if (p->shot != 0 && predict.own && p->shooter == predict.own->first) {
      if (const auto local = predict.confirm_shot(p->shot, p->position)) {
        projectiles[p->id] = *local;
        return;
      }
    }
  }
  rep_arrivals += 1;
  pending.emplace_back(tick, rep_arrivals, std::move(record));
}

void ClientRep::world_rebuilt() {
  tanks.clear();
  flags.clear();
  pad_entities.clear();
  pads.clear();
  control.reset();
}

namespace {

// `sample`, extrapolating at most `max_ahead` ticks past the newest state.
std::optional<Sampled> sample_within(const TankHistory& h, double t, double max_ahead) {
  if (h.empty()) return std::nullopt;
  if (t <= static_cast<double>(h.front().first)) return whole(h.front().second);
  if (t >= static_cast<double>(h.back().first)) {
    Sampled s = whole(h.back().second);
    if ((h.back().second.flags & sn::kFlagCorpse) == 0) {
      const double ahead = std::min(t - static_cast<double>(h.back().first), max_ahead);
      s.position += s.velocity * static_cast<float>(ahead * 0.032);
    }
    return s;
  }
  std::size_t b = 1;
  while (static_cast<double>(h[b].first) <= t) ++b;
  const auto& [ta, qa] = h[b - 1];
  const auto& [tb, qb] = h[b];
  const double fd = (t - static_cast<double>(ta)) / static_cast<double>(tb - ta);
  const auto fr = static_cast<float>(fd);
  const Sampled a = whole(qa);
  const Sampled c = whole(qb);
  return Sampled{bv_assets::math::lerp(a.position, c.position, fr),
                 bv_assets::math::slerp(a.rotation, c.rotation, fr),
                 bv_assets::math::lerp(a.velocity, c.velocity, fr),
                 a.turret_yaw + (c.turret_yaw - a.turret_yaw) * fr,
                 a.turret_pitch + (c.turret_pitch - a.turret_pitch) * fr,
                 fd < kMidpoint ? qa : qb};
}

// A tank carried on from `newest` to where it stands now is drawn back along that way to the
// last place short of `own` (found to 1/256 of the way): on the server a tank that
// drives into another stops at the contact, and a guess carried on through the own tank would
// block or push it where the server's tank met nothing. A tank that already touched the own
// tank at its newest state keeps the guess. Says whether the guess met the own tank, and sets
// `reached` to the share of the way at which a tank met on the way stops.
enum class Meets { no, on_the_way, already };
Meets stop_short_of(const bv_game::vehicle::Tank& own, bv_game::vehicle::Tank& other, Vec3 newest, float& reached) {
  if (!own.params || !other.params) return Meets::no;
  const auto& own_shape = own.params->geometry;
  const auto& other_shape = other.params->geometry;
  const Vec3 own_centre = own_shape.box_centre(own.rotation, own.position);
  const float reach = own_shape.flat_radius() + other_shape.flat_radius();
  const Vec3 way = other.position - newest;
  const auto meets = [&](float f) {
    return bv_assets::math::length(other_shape.box_centre(other.rotation, newest + way * f) - own_centre) < reach;
  };
  if (!meets(1.0f)) return Meets::no;
  if (meets(0.0f)) return Meets::already;
  float free = 0.0f;
  float blocked = 1.0f;
  for (int k = 0; k < 8; ++k) {
    const float mid = 0.5f * (free + blocked);
    (meets(mid) ? blocked : free) = mid;
  }
  other.position = newest + way * free;
  reached = free;
  return Meets::on_the_way;
}

// On the server a tank that drives into the own tank stops at the contact and hands it the
// impulse of the collision rule; the prediction gives the own tank that push as the carried-on
// place first meets it.
void push_own(bv_game::vehicle::Tank& own, const bv_game::vehicle::Tank& other) {
  const Vec3 d = other.params->geometry.box_centre(other.rotation, other.position) -
                 own.params->geometry.box_centre(own.rotation, own.position);
  const float len = bv_assets::math::length(d);
  if (!(len > 1e-6f)) return;
  const Vec3 n = d * (1.0f / len);
  const float closing = bv_assets::math::dot(other.velocity - own.velocity, n);
  if (!(closing < 0.0f)) return;
  own.velocity += n * (closing * (1.0f + other.params->bounce_tank) / 2.0f);
}

// Every replicated tank but the one the prediction steps, set to its sampled state at `t`; with
// `own`, those carried on past their newest state stop short of it.
void pose_tanks(ClientRep& c, bv_game::world::World& world, double t, double max_ahead,
                bv_game::vehicle::Tank* own = nullptr, std::unordered_set<std::uint32_t>* meeting = nullptr) {
  for (const auto& [server_id, local] : c.tanks) {
    if (c.predict.own && c.predict.own->first == server_id) continue;
    const auto h = c.tank_history.find(server_id);
    if (h == c.tank_history.end()) continue;
    const auto s = sample_within(h->second, t, max_ahead);
    auto* tank = world.tank(local.second);
    if (!s || tank == nullptr) continue;
    s->nearest.apply(*tank, s->position, s->rotation, s->velocity, s->turret_yaw, s->turret_pitch);
    if (server_id == c.own_tank) tank->ammo = static_cast<std::int32_t>(c.own_rounds);
    if (own != nullptr && own != tank && t > static_cast<double>(h->second.back().first)) {
      float reached = 0.0f;
      const Meets m = stop_short_of(*own, *tank, position_of(h->second.back().second.position), reached);
      // Only a contact a few ticks past the newest state is foreseen with a push: further on a
      // tank may well have turned or braked, and a push it never gave throws the tank as far.
      const double ahead = std::min(t - static_cast<double>(h->second.back().first), max_ahead) * reached;
      if (meeting != nullptr && m != Meets::no) {
        if (m == Meets::on_the_way && ahead <= kPushHorizon && !c.meeting_own.contains(server_id)) push_own(*own, *tank);
        meeting->insert(server_id);
      }
    }
  }
}

}  // namespace

std::optional<Sampled> sample(const TankHistory& h, double t) { return sample_within(h, t, kMaxExtrapolation); }

bool advance_clock(ClientRep& c) {
  c.ticks += 1;
  if (c.server_tick == 0) return c.clock_started;
  const double target = static_cast<double>(c.server_tick) - c.delay;
  if (!c.clock_started) {
    c.render_time = target;
    c.clock_started = true;
    return true;
  }
  const double error = target - (c.render_time + 1.0);
  if (std::fabs(error) > 10.0) {
    c.render_time = target;
  } else {
    c.render_time += 1.0 + std::clamp(0.1 * error, -0.05, 0.05);
  }
  return true;
}

void apply_states(ClientRep& c, bv_game::world::World& world) {
  if (c.ticks % 64 == 0) {
    std::unordered_set<std::uint32_t> live;
    for (const auto& p : world.projectiles) {
      if (!p.removed) live.insert(static_cast<std::uint32_t>(p.id));
    }
    std::erase_if(c.projectiles,
                  [&](const auto& e) { return !live.contains(static_cast<std::uint32_t>(e.second)); });
    if (c.exploded_projectiles.size() > kExplodedTrim) c.exploded_projectiles.clear();
  }
  const double trim_time = c.render_time - 1.0;

  for (const auto& [server_id, _] : c.tanks) {
    const auto h = c.tank_history.find(server_id);
    if (h != c.tank_history.end()) trim(h->second, trim_time);
  }
  pose_tanks(c, world, c.render_time, kMaxExtrapolation);

  for (const auto& [server_id, local] : c.flags) {
    const auto h = c.flag_history.find(server_id);
    if (h == c.flag_history.end() || h->second.empty()) continue;
    auto& hist = h->second;
    trim(hist, trim_time);
    const double t = c.render_time;
    sn::QFlag near;
    Vec3 position;
    if (t <= static_cast<double>(hist.front().first)) {
      near = hist.front().second;
      position = position_of(near.position);
    } else if (t >= static_cast<double>(hist.back().first)) {
      near = hist.back().second;
      const double ahead = std::min(t - static_cast<double>(hist.back().first), kMaxExtrapolation);
      position = position_of(near.position) +
                 velocity_of(near.velocity) * static_cast<float>(ahead * 0.032);
    } else {
      std::size_t b = 1;
      while (static_cast<double>(hist[b].first) <= t) ++b;
      const auto& [ta, qa] = hist[b - 1];
      const auto& [tb, qb] = hist[b];
      const double f = (t - static_cast<double>(ta)) / static_cast<double>(tb - ta);
      near = f < kMidpoint ? qa : qb;
      position = bv_assets::math::lerp(position_of(qa.position), position_of(qb.position),
                                       static_cast<float>(f));
    }
    std::optional<bv_game::TankId> carrier;
    if (near.carrier != 0) {
      if (const auto it = c.tanks.find(near.carrier); it != c.tanks.end()) carrier = it->second.second;
    }
    auto* flag = world.flag(local.second);
    if (flag == nullptr) continue;
    flag->carrier = carrier;
    if (!carrier) {
      flag->position = position;
      flag->velocity = velocity_of(near.velocity);
    }
  }

  std::unordered_map<std::uint32_t, bv_game::FlagId> carried;
  for (const auto& f : world.flags) {
    if (f.carrier) carried[static_cast<std::uint32_t>(*f.carrier)] = f.id;
  }
  for (const auto& [_, local] : c.tanks) {
    auto* tank = world.tank(local.second);
    if (tank == nullptr) continue;
    const auto it = carried.find(static_cast<std::uint32_t>(local.second));
    tank->carried_flag = it != carried.end() ? std::optional{it->second} : std::nullopt;
  }
}

void push_move(ClientRep& c, const Move& move) {
  // A server step that finds no move queued holds the last one, and the tank drives a step
  // further there than the client predicted, news a round trip late. Moves that arrive in
  // bursts (a client whose frames run several ticks at once, late datagrams) run the queue dry
  // between them: it is kept deeper by as many moves as the steps lately found missing.
  const double base = c.delay > 3.0 ? 2.0 : 1.0;
  const double target = std::min(base + c.predict.held_run, kMaxQueueTarget);
  const double adjust = std::clamp((target - c.predict.slack) * 0.02, -0.05, 0.05);
  const double value = c.predict.move_budget + 1.0 + adjust;
  const double n = std::max(std::floor(value), 0.0);
  c.predict.move_budget = value - n;
  if (n < 1.0) {
    c.press_pending = c.press_pending || move.fire;
    return;
  }
  Move sent = move;
  sent.fire = move.fire || c.press_pending;
  c.press_pending = false;
  for (int i = 0; i < static_cast<int>(n); ++i) {
    const auto seq = c.sender.push(to_net(sent));
    c.predict.sent(seq, sent);
  }
}

void predict(ClientRep& c, bv_game::world::World& world,
             const std::function<std::optional<predict::ProjectileRef>(std::string_view)>& weapons) {
  std::optional<predict::Own> own;
  if (const auto it = c.tanks.find(c.own_tank); c.own_tank != 0 && it != c.tanks.end()) {
    own = predict::Own{c.own_tank, it->second.second};
  }
  predict::Lookups lookups;
  lookups.pad = [&](std::uint32_t id) -> std::optional<bv_game::TriggerId> {
    const auto it = c.pads.find(id);
    return it != c.pads.end() ? std::optional{it->second} : std::nullopt;
  };
  lookups.flag = [&](std::uint32_t id) -> std::optional<bv_game::FlagId> {
    const auto it = c.flags.find(id);
    return it != c.flags.end() ? std::optional{it->second.second} : std::nullopt;
  };
  lookups.weapon = [&](std::uint32_t key) -> std::optional<predict::ProjectileRef> {
    const auto it = c.def_names.find(key);
    if (it == c.def_names.end() || !weapons) return std::nullopt;
    return weapons(it->second);
  };
  // The own tank meets the other tanks where the server has them when it takes each move: at
  // the newest state the client holds, carried on by its velocity to the step's clock (but not
  // into the own tank), not at the render time that trails it. They go back to their
  // render-time state for drawing.
  lookups.others_at = [&](std::int64_t clock) {
    auto* me = c.predict.own ? world.tank(c.predict.own->second) : nullptr;
    // A replay starts again from the server's image, in which earlier pushes are included.
    if (clock <= c.meeting_clock) c.meeting_own.clear();
    std::unordered_set<std::uint32_t> meeting;
    pose_tanks(c, world, static_cast<double>(clock) / 32.0, kStepExtrapolation, me, &meeting);
    c.meeting_own = std::move(meeting);
    c.meeting_clock = clock;
  };
  c.predict.tick(world, own, lookups);
  pose_tanks(c, world, c.render_time, kMaxExtrapolation);

  if (!own) return;
  const auto h = c.tank_history.find(own->first);
  if (h == c.tank_history.end() || h->second.empty()) return;
  auto* tank = world.tank(own->second);
  if (tank == nullptr || !tank->corpse) return;
  if (const auto s = sample(h->second, c.render_time)) {
    tank->brain_ejected = (s->nearest.flags & sn::kFlagBrainEjected) != 0;
    tank->corpse_age = static_cast<float>(s->nearest.corpse_time) / 32.0f;
  }
}

std::vector<EntityId> reset_client(ClientRep& c) {
  std::vector<EntityId> gone;
  for (const auto& [_, e] : c.tanks) gone.push_back(e.first);
  for (const auto& [_, e] : c.flags) gone.push_back(e.first);
  for (const auto& [_, e] : c.pad_entities) gone.push_back(e);
  ClientRep fresh;
  fresh.sender = std::move(c.sender);
  fresh.predict.stats = std::move(c.predict.stats);
  c = std::move(fresh);
  return gone;
}

}  // namespace bv_netgame::replicate
