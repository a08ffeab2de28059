/*
 * Steps the player's own tank ahead of the server with moves that are still unacknowledged, and
 * pulls it back to the server's state when a correction arrives. Predict::sent files each move
 * under its sequence number in two lists: history for replay, new_moves for the next tick.
 * Predict::tick then ages predicted shots, applies a waiting correction, replays what history
 * still holds, steps the new moves and publishes the remaining visual error in offset. Shots
 * recorded during those steps wait in shots until confirm_shot claims them or they grow too old.
 */
#include "bv_netgame/predict.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include "bv_netgame/replicate/moves.hpp"
#include "bv_netgame/snapshot.hpp"

namespace bv_netgame::predict {

namespace {

using bv_game::vehicle::Tank;

float f(std::uint32_t w) { return std::bit_cast<float>(w); }
Vec3 vec(std::span<const std::uint32_t> w, std::size_t at) {
  return {f(w[at]), f(w[at + 1]), f(w[at + 2])};
}

// Word 37 without bit 2, and words 33 and 34 (health and corpse age, which only the server
// decides) left out.
bool same_words(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i == 33 || i == 34) continue;
    // Bit 2 of word 37 is the corpse flag, so values 5 and 1 count as equal here.
    const std::uint32_t mask = i == 37 ? ~4u : ~0u;
    if ((a[i] & mask) != (b[i] & mask)) return false;
  }
  return true;
}

void debug_line(std::uint32_t ack, const std::vector<std::uint32_t>& predicted,
                const std::vector<std::uint32_t>& server, std::size_t replayed) {
  if (std::getenv("BV_NET_DEBUG") == nullptr) return;
  const std::size_t n = std::min(predicted.size(), server.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (i == 33 || i == 34 || predicted[i] == server[i]) continue;
    std::fprintf(stderr, "[predict] ack %u: word %zu: predicted %x server %x; replayed %zu moves\n",
                 ack, i, predicted[i], server[i], replayed);
    return;
  }
}

// Rotation angle in radians of a unit quaternion. q and -q are the same rotation, hence fabs; the
// min keeps rounding just above 1 from making acos return NaN.
float angle_of(Quat q) { return 2.0f * std::acos(std::min(1.0f, std::fabs(q.w))); }

// Steps the own tank with one move at the given clock, among the other tanks as the server
// has them then; the world's clock and replay switch are its own again afterwards.
std::vector<bv_game::world::Event> step_at(bv_game::world::World& world, bv_game::TankId id,
                                           const Move& move, std::int64_t clock, bool replay,
                                           const Lookups& lookups) {
  if (lookups.others_at) lookups.others_at(clock);
  const auto saved_clock = world.clock;
  const bool saved_replay = world.config.replaying;
  world.clock = clock;
  world.config.replaying = replay;
  auto events = world.step_tank(id, move);
  world.clock = saved_clock;
  world.config.replaying = saved_replay;
  return events;
}

}  // namespace

// Sends the move through the wire coding and back, so that prediction steps with the same rounded
// values the server decodes. An aim yaw of 0.5 travels as 5215 and comes back as about 0.49998;
// fields that do not travel come back as 0.
Move wire_move(const Move& move) {
  bv_net::bits::BitWriter w;
  replicate::to_net(move).encode(w);
  const auto bytes = w.finish();
  bv_net::bits::BitReader r(bytes);
  const auto got = snapshot::NetMove::decode(r);
  return got ? replicate::from_net(*got) : Move{};
}

// An image shorter than kOwnerWords leaves the tank untouched. Pad, flag and weapons come through
// refs because their words hold only ids and name hashes, which the caller has to resolve.
void restore_owner(Tank& t, std::span<const std::uint32_t> w, const OwnerRefs& refs) {
  if (w.size() < snapshot::kOwnerWords) return;
  t.position = vec(w, 0);
  t.velocity = vec(w, 3);
  t.prev_velocity = vec(w, 6);
  t.boost_velocity = vec(w, 9);
  t.rotation = bv_assets::math::Mat3::from_cols(vec(w, 12), vec(w, 15), vec(w, 18));
  for (std::size_t k = 0; k < 4; ++k) {
    t.spring_velocities[k] = f(w[21 + k]);
    t.spring_offsets[k] = f(w[25 + k]);
  }
  t.drive_input = {f(w[29]), f(w[30])};
  t.turret_yaw = f(w[31]);
  t.turret_pitch = f(w[32]);
  // The image carries remaining health, so damage is the difference: damage_amount 100 and health
  // 70 give damage 30.
  t.damage = (t.params ? t.params->damage_amount : 0.0f) - f(w[33]);
  t.corpse_age = f(w[34]);
  t.boost_ticks = static_cast<std::int32_t>(w[35]);
  t.unstuck_counter = static_cast<std::int32_t>(w[36]);
  t.ground_contact = (w[37] & 1u) != 0;
  t.settled = (w[37] & 2u) != 0;
  t.corpse = (w[37] & 4u) != 0;
  t.trigger_released = (w[37] & 8u) != 0;
  t.ammo = static_cast<std::int32_t>(w[38]);
  t.burst_left = static_cast<std::int32_t>(w[39]);
  t.shots_fired = static_cast<std::int32_t>(w[40]);
  t.current_pad = refs.pad;
  t.carried_flag = refs.flag;
  // The high word must be widened before the shift, since shifting a 32-bit value by 32 is
  // undefined.
  t.last_fire = static_cast<std::int64_t>(std::uint64_t{w[43]} | (std::uint64_t{w[44]} << 32));
  // An empty weapon ref keeps the tank's present weapon, whereas an empty pad or flag above clears
  // the field.
  if (refs.weapon) t.weapon = *refs.weapon;
  if (refs.prev_weapon) t.prev_weapon = *refs.prev_weapon;
  t.prev_ammo = static_cast<std::int32_t>(w[47]);
  t.dry_fires = static_cast<std::int32_t>(w[48]);
}

void Predict::sent(std::uint32_t seq, const Move& move) {
  const Move m = wire_move(move);
  history.emplace_back(seq, m);
  while (history.size() > kHistoryCap) history.pop_front();
  new_moves.emplace_back(seq, m);
}

void Predict::tick(bv_game::world::World& world, std::optional<Own> given, const Lookups& lookups) {
  // Taken before any early return, so a move is never stepped as new in a later tick; it stays in
  // history for a replay.
  const auto moves = std::exchange(new_moves, {});

  for (auto it = shots.begin(); it != shots.end();) {
    auto& list = it->second;
    for (std::size_t i = 0; i < list.size();) {
      // A shot starts at age 0 and is dropped, with its projectile, once its age exceeds
      // kShotLife. The index stays put after an erase because the next shot moves into that place.
      if (++list[i].age <= kShotLife) {
        ++i;
        continue;
      }
      stats.shots_faded += 1;
      if (auto* p = world.projectile(list[i].projectile)) p->removed = true;
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    }
    it = list.empty() ? shots.erase(it) : std::next(it);
  }

  if (!given) {
    // With own unset no new move is stepped until a correction sets it again.
    own.reset();
    return;
  }
  // Another tank or owner makes the stored states, shots and smoothing error meaningless, as they
  // describe the previous one.
  if (own && *own != *given) {
    own.reset();
    states.clear();
    shots.clear();
    position_error = {};
    rotation_error = Quat::identity();
    offset.reset();
  }

  position_error *= kErrorDecay;
  rotation_error = bv_assets::math::slerp(Quat::identity(), rotation_error, kErrorDecay);

  // The exchange consumes the correction even when it names another owner, in which case it is
  // dropped.
  if (auto c = std::exchange(correction, std::nullopt); c && c->owner == given->first) {
    // Three results: no value leaves the weapon as it is, a default ref means the server has none
    // (word 0), otherwise the hash is looked up.
    const auto resolve = [&](std::size_t at) -> std::optional<ProjectileRef> {
      if (c->words.size() <= at) return std::nullopt;
      if (c->words[at] == 0) return ProjectileRef{};
      return lookups.weapon ? lookups.weapon(c->words[at]) : std::nullopt;
    };
    OwnerRefs refs{std::nullopt, std::nullopt, resolve(45), resolve(46)};
    auto* tank = world.tank(given->second);
    if (tank == nullptr) return;
    const Vec3 noted_position = tank->position;
    const Quat noted_rotation = bv_assets::math::from_mat3(tank->rotation);
    const bool was_on = own.has_value();

    while (!states.empty() && states.front().first < c->ack) states.pop_front();
    // The state stored for the acknowledged move is compared with the server's: with states 5, 6,
    // 7 and ack 6, state 5 is dropped and 6 compared.
    if (!states.empty() && states.front().first == c->ack && was_on) {
      stats.reconciles += 1;
      const auto& predicted = states.front().second;
      if (!same_words(predicted, c->words)) {
        stats.mispredicted += 1;
        debug_line(c->ack, predicted, c->words, history.size());
        if (predicted.size() >= 3 && c->words.size() >= 3) {
          stats.corrections.push_back(
              bv_assets::math::length(vec(predicted, 0) - vec(c->words, 0)));
        }
      }
    }
    // The old states grew from the uncorrected pose; the replay below refills them.
    states.clear();
    while (!history.empty() && history.front().first <= c->ack) history.pop_front();

    if (c->words.size() == snapshot::kOwnerWords) {
      // Ids travel plus one so that 0 can mean none: word 8 is pad 7.
      if (c->words[41] != 0 && lookups.pad) refs.pad = lookups.pad(c->words[41] - 1);
      if (c->words[42] != 0 && lookups.flag) refs.flag = lookups.flag(c->words[42] - 1);
      restore_owner(*tank, c->words, refs);
    }
    replay_clock = c->time;
    own = given;

    if (!tank->corpse) {
      // Moves new this tick are already in history too. They are left out of the replay so that
      // the loop further down steps them once, with replay off and their events passed on.
      std::unordered_set<std::uint32_t> fresh;
      for (const auto& [seq, _] : moves) fresh.insert(seq);
      std::vector<const std::pair<std::uint32_t, Move>*> replay;
      for (const auto& h : history) {
        if (!fresh.contains(h.first)) replay.push_back(&h);
      }
      // Only the newest kMaxReplay moves are replayed; the oldest surplus is skipped.
      const std::size_t skip = replay.size() > kMaxReplay ? replay.size() - kMaxReplay : 0;
      for (std::size_t i = skip; i < replay.size(); ++i) {
        replay_clock += 32;
        (void)step_at(world, given->second, replay[i]->second, replay_clock, true, lookups);
        if (const auto* t = world.tank(given->second)) {
          states.emplace_back(replay[i]->first, snapshot::owner_words(*t));
        }
      }
    }

    tank = world.tank(given->second);
    if (tank == nullptr) return;
    const Vec3 new_position = tank->position;
    const Quat new_rotation = bv_assets::math::from_mat3(tank->rotation);
    const bool far = bv_assets::math::length(noted_position - new_position) > kSnapDistance;
    if (far) stats.snaps += 1;
    // No smoothing after a first correction, for a corpse or over a jump beyond kSnapDistance: the
    // tank appears at its new pose at once.
    if (!was_on || tank->corpse || far) {
      position_error = {};
      rotation_error = Quat::identity();
    } else {
      // Keeps pose plus error unchanged across the correction: a tank moved from 10 to 9.5 gains
      // an error of 0.5, which later ticks decay. The rotation product does the same, as new error
      // times new rotation equals old error times old rotation.
      position_error += noted_position - new_position;
      rotation_error = bv_assets::math::normalize(rotation_error * noted_rotation *
                                                  bv_assets::math::conjugate(new_rotation));
    }
    previous_pose = std::pair{tank->position, tank->rotation};
  }

  if (!own) return;

  const auto id = own->second;
  const auto* tank = world.tank(id);
  if (tank != nullptr && !tank->corpse) {
    for (const auto& [seq, move] : moves) {
      // Projectiles from this index on are taken as made by the coming step.
      const std::size_t before = world.projectiles.size();
      replay_clock += 32;
      auto events = step_at(world, id, move, replay_clock, false, lookups);
      tank = world.tank(id);
      if (tank != nullptr) states.emplace_back(seq, snapshot::owner_words(*tank));
      for (auto& e : events) {
        if (std::holds_alternative<bv_game::world::event::Fired>(e) && tank != nullptr) {
          // Only a living tank is stepped here, so none of these is an ejected brain.
          std::vector<Shot> fired;
          for (std::size_t i = before; i < world.projectiles.size(); ++i) {
            const auto& p = world.projectiles[i];
            if (p.owner != id) continue;
            // The origin lies one 32 ms step ahead: at velocity 100 that is 3.2 units beyond the
            // position.
            fired.push_back(Shot{p.id, p.position + p.velocity * 0.032f, 0});
          }
          stats.shots_predicted += fired.size();
          // Keyed by the tank's shot counter after the step, the number confirm_shot looks up.
          if (!fired.empty()) shots[static_cast<std::uint32_t>(tank->shots_fired)] = std::move(fired);
        }
        world.push_event(std::move(e));
      }
      if (tank == nullptr) break;
    }
  }
  while (states.size() > kHistoryCap) states.pop_front();

  if (bv_assets::math::length(position_error) >= 0.0001f || angle_of(rotation_error) >= 0.0001f) {
    offset = std::pair{position_error, rotation_error};
  } else {
    offset.reset();
  }
}

// Claims the predicted projectile whose origin is nearest to launch, as one shot number can cover
// several. A claimed entry is removed, so each is confirmed at most once; an unknown or faded shot
// gives no value.
std::optional<bv_game::ProjectileId> Predict::confirm_shot(std::uint32_t shot, Vec3 launch) {
  const auto it = shots.find(shot);
  if (it == shots.end() || it->second.empty()) return std::nullopt;
  auto& list = it->second;
  std::size_t best = 0;
  for (std::size_t i = 1; i < list.size(); ++i) {
    if (bv_assets::math::length_squared(list[i].origin - launch) <
        bv_assets::math::length_squared(list[best].origin - launch)) {
      best = i;
    }
  }
  const auto id = list[best].projectile;
  list[best] = list.back();
  list.pop_back();
  if (list.empty()) shots.erase(it);
  stats.shots_confirmed += 1;
  return id;
}

}  // namespace bv_netgame::predict
