// Per-client snapshot building on the server: existence records on change, the baseline from
// the acknowledged snapshots, tank records ranked by accumulated priority.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "bv_netgame/replicate/server.hpp"

namespace bv_netgame::replicate {

namespace {


const bv_game::world::Tank* live_tank(const bv_game::world::World& world, std::uint32_t id) {
  const auto* t = world.tank(bv_game::TankId{id});
  return t != nullptr && !t->removed ? t : nullptr;
}

std::uint32_t key_of(std::uint32_t id) { return id; }
template <typename V>
std::uint32_t key_of(const std::pair<const std::uint32_t, V>& entry) {
  return entry.first;
}

// The known ids no longer present, in ascending order (removal records go out sorted).
// `present` is sorted.
template <typename Known>
std::vector<std::uint32_t> vanished(const Known& known, const std::vector<std::uint32_t>& present) {
  std::vector<std::uint32_t> gone;
  for (const auto& entry : known) {
    if (!std::binary_search(present.begin(), present.end(), key_of(entry))) gone.push_back(key_of(entry));
  }
  std::sort(gone.begin(), gone.end());
  return gone;
}

// The ids noted as present, sorted for `vanished`.
std::vector<std::uint32_t> sorted(std::vector<std::uint32_t> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Brings `known` to the world's live tanks: a Tank record, in the world's order, for each one it
// lacks or holds with another type, player or team, then a TankGone record for each id no
// longer present, in ascending order.
void sync_tanks(std::unordered_map<std::uint32_t, KnownTank>& known, const bv_game::world::World& world,
                std::vector<rep::Rep>& out) {
  std::vector<std::uint32_t> present;
  present.reserve(world.tanks.size());
  for (const auto& t : world.tanks) {
    if (t.removed) continue;
    const auto id = rep::wire_id(t.id);
    present.push_back(id);
    // Compared in place: a tank known as it is costs no copies of its names.
    const std::string_view def = t.params ? std::string_view(t.params->name) : std::string_view{};
    const auto it = known.find(id);
    if (it != known.end() && it->second.def == def && it->second.player == t.name && it->second.team == t.team) {
      continue;
    }
    KnownTank k{std::string(def), t.name, t.team};
    out.emplace_back(rep::Tank{id, k.def, k.player, k.team});
    known[id] = std::move(k);
  }
  present = sorted(std::move(present));
  for (const auto id : vanished(known, present)) {
    known.erase(id);
    out.emplace_back(rep::TankGone{id});
  }
}

void tank_records(ServerRep& rep, const bv_game::world::World& world, const TickShared& tick,
                  std::vector<rep::Rep>& out) {
  const std::size_t first = out.size();
  if (rep.tanks_synced_with == &tick && rep.tanks_synced_at + 1 == tick.refreshes()) {
    // The client knows the tanks as the last refresh saw them: the tick's changes are its
    // records, the same for every such client, and no tank is compared again.
    for (const auto& record : tick.tank_changes()) {
      if (const auto* t = std::get_if<rep::Tank>(&record)) {
        rep.known_tanks[t->id] = KnownTank{t->def, t->player, t->team};
      } else if (const auto* gone = std::get_if<rep::TankGone>(&record)) {
        rep.known_tanks.erase(gone->id);
      }
      out.push_back(record);
    }
  } else {
    sync_tanks(rep.known_tanks, world, out);
  }
  for (std::size_t i = first; i < out.size(); ++i) {
    if (const auto* gone = std::get_if<rep::TankGone>(&out[i])) rep.priority.erase(gone->id);
  }
  rep.tanks_synced_with = &tick;
  rep.tanks_synced_at = tick.refreshes();
}

void flag_records(ServerRep& rep, const bv_game::world::World& world, std::vector<rep::Rep>& out) {
  std::vector<std::uint32_t> present;
  for (const auto& f : world.flags) {
    const auto id = rep::wire_id(f.id);
    present.push_back(id);
    if (rep.known_flags.insert(id).second) {
      out.emplace_back(rep::Flag{id, f.params ? f.params->name : std::string{}});
    }
  }
  present = sorted(std::move(present));
  for (const auto id : vanished(rep.known_flags, present)) {
    rep.known_flags.erase(id);
    out.emplace_back(rep::FlagGone{id});
  }
}

void pad_records(ServerRep& rep, const bv_game::world::World& world, std::vector<rep::Rep>& out) {
  std::vector<std::uint32_t> present;
  for (const auto& pad : world.triggers) {
    const auto id = rep::wire_id(pad.id);
    present.push_back(id);
    auto info = trigger_info(pad);
    const auto it = rep.known_pads.find(id);
    if (it != rep.known_pads.end() && it->second == info) continue;
    out.emplace_back(
        rep::Pad{id, info.class_name, info.def, info.transform, info.on, info.count});
    rep.known_pads[id] = std::move(info);
  }
  present = sorted(std::move(present));
  for (const auto id : vanished(rep.known_pads, present)) {
    rep.known_pads.erase(id);
    out.emplace_back(rep::PadGone{id});
  }
}

// The priority of `id`, added at 0 when missing. The world's tanks nearly always come in id
// order, so `next` (the entry after the last one returned) is tried before a search.
float& priority_entry(snapshot::IdMap<float>& priority, snapshot::IdMap<float>::iterator& next, std::uint32_t id) {
  if (next == priority.end() || next->first != id) next = priority.emplace(id, 0.0f).first;
  return (next++)->second;
}

snapshot::QFlag quantise_flag(const bv_game::world::Flag& f) {
  snapshot::QFlag q;
  if (f.carrier) {
    // A carried flag's motion does not travel: keep it 0 here too, so the remembered state is
    // the one the client decodes.
    q.carrier = rep::wire_id(*f.carrier);
    return q;
  }
  for (int i = 0; i < 3; ++i) {
    q.position[i] = snapshot::quant_position(f.position[i]);
    q.velocity[i] = snapshot::quant_velocity(f.velocity[i]);
  }
  return q;
}

}  // namespace

TriggerInfo trigger_info(const bv_game::world::Trigger& pad) {
  TriggerInfo info;
  if (const auto* boost = std::get_if<bv_game::pads::Boost>(&pad.kind)) {
    info.class_name = "Boost";
    info.count = static_cast<std::uint8_t>(std::min<std::uint32_t>(boost->state, 255));
  } else if (std::holds_alternative<bv_game::pads::VolcanoState>(pad.kind)) {
    info.class_name = "Volcano";
  } else {
    info.class_name = "PowerUp";
  }
  info.def = pad.power_up().name;
  std::size_t k = 0;
  for (const auto& c : pad.transform.matrix.cols) {
    for (int i = 0; i < 3; ++i) info.transform[k++] = c[i];
  }
  for (int i = 0; i < 3; ++i) info.transform[k++] = pad.transform.translation[i];
  info.on = pad.on;
  return info;
}

void TickShared::refresh(const bv_game::world::World& world) {
  now = world_state(world);
  tank_changes_.clear();
  sync_tanks(tanks_, world, tank_changes_);
  ++refreshes_;
}

snapshot::State world_state(const bv_game::world::World& world) {
  snapshot::State state;
  for (const auto& t : world.tanks) {
    if (!t.removed) state.tanks[rep::wire_id(t.id)] = snapshot::QTank::of(t);
  }
  for (const auto& f : world.flags) state.flags[rep::wire_id(f.id)] = quantise_flag(f);
  return state;
}

Built build(ServerRep& rep, const bv_game::world::World& world,
            std::optional<std::uint32_t> own_tank,
            std::span<const std::pair<std::uint32_t, rep::Rep>> shared, std::uint16_t packet_seq,
            std::span<const std::uint16_t> acked) {
  TickShared tick;
  tick.refresh(world);
  Built built = build(rep, world, tick, own_tank, shared, packet_seq, acked);
  // The table goes with this call: the next build compares the tanks anew.
  rep.tanks_synced_with = nullptr;
  return built;
}

Built build(ServerRep& rep, const bv_game::world::World& world, TickShared& tick,
            std::optional<std::uint32_t> own_tank,
            std::span<const std::pair<std::uint32_t, rep::Rep>> shared, std::uint16_t packet_seq,
            std::span<const std::uint16_t> acked) {
  Built out;
  tank_records(rep, world, tick, out.own);
  flag_records(rep, world, out.own);
  pad_records(rep, world, out.own);

  const auto* own = own_tank ? live_tank(world, *own_tank) : nullptr;
  if (own != nullptr) {
    std::pair<std::uint32_t, std::string> weapon{*own_tank,
                                                 own->weapon ? own->weapon->name : std::string{}};
    if (rep.last_weapon != weapon) {
      out.own.emplace_back(rep::Weapon{weapon.first, weapon.second});
      rep.last_weapon = std::move(weapon);
    }
  }

  for (const auto seq : acked) {
    for (const auto& s : rep.sent) {
      if (s.packet_seq == seq) rep.latest_acked = std::max(rep.latest_acked, s.seq);
    }
  }
  static const snapshot::State kEmpty;
  const snapshot::State* baseline = &kEmpty;
  std::uint32_t baseline_seq = 0;
  if (rep.latest_acked != 0) {
    for (const auto& s : rep.sent) {
      if (s.seq == rep.latest_acked) {
        baseline = &s.state;
        baseline_seq = s.seq;
      }
    }
  }

  snapshot::State& current = tick.now;
  current.owner.reset();
  if (own != nullptr) current.owner = snapshot::Owner{*own_tank, snapshot::owner_words(*own)};

  auto next = rep.priority.begin();
  for (const auto& t : world.tanks) {
    if (t.removed) continue;
    const bool far = own != nullptr &&
                     bv_assets::math::length(t.position - own->position) > kNearDistance;
    priority_entry(rep.priority, next, rep::wire_id(t.id)) += far ? 0.25f : 1.0f;
  }

  // Each tank's key is looked up once, not once per comparison of the sort; the tanks and the
  // priorities are both in id order, so one walk finds them all.
  std::vector<std::pair<float, std::uint32_t>> keyed;
  keyed.reserve(current.tanks.size());
  auto p = rep.priority.begin();
  for (const auto& [id, _] : current.tanks) {
    while (p != rep.priority.end() && p->first < id) ++p;
    float key = 0.0f;
    if (own != nullptr && id == *own_tank) {
      key = std::numeric_limits<float>::max();
    } else if (p != rep.priority.end() && p->first == id) {
      key = p->second;
    }
    keyed.emplace_back(key, id);
  }
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second < b.second;
  });
  std::vector<std::uint32_t> order;
  order.reserve(keyed.size());
  for (const auto& [key, id] : keyed) order.push_back(id);

  snapshot::SnapshotHeader h;
  h.seq = ++rep.snapshot_counter;
  h.baseline = baseline_seq;
  h.tick = snapshot::tick_of(world.clock);
  h.move_ack = rep.last_applied;
  h.input_slack = rep.missed_ticks > 0
                      ? -static_cast<std::int32_t>(std::min<std::uint32_t>(rep.missed_ticks, 128))
                      : static_cast<std::int32_t>(rep.moves.size());
  h.own_tank = own_tank.value_or(0);
  h.rounds = own != nullptr ? std::max(own->ammo, 0) : 0;

  auto encoded = snapshot::encode(h, current, *baseline, order, snapshot::kSnapshotBudget, &tick.records);
  for (const auto id : encoded.sent) rep.priority[id] = 0.0f;
  rep.sent.push_back(Sent{std::move(encoded.state), h.seq, packet_seq});
  while (rep.sent.size() > kSentCap) rep.sent.pop_front();
  rep.bytes_sent += encoded.bytes.size();
  rep.snapshots_sent += 1;

  out.shared.assign(shared.begin(), shared.end());
  out.snapshot = std::move(encoded.bytes);
  return out;
}

}  // namespace bv_netgame::replicate
