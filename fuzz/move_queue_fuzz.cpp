// The server's handling of a client's input: input messages (without their kind byte) received
// into the remote's move queue, and the steps that take one move each from it, as a hostile or
// stalling client drives them.
//
// Input: records of a head byte and, for a message, a length byte and the message's bytes.
//  head bits 0-1: 0 or 3 an input message, 1 a step (the move taken, then the world steps),
//                 2 the world steps alone (the client's lag grows)
//  bit 2: the remote has loaded the mission (moves are taken only then)
//  bit 3: the rules made the remote's tank its control object (else it has none)
//  bit 4: lag compensation is on
//
// Checked: the queue never holds more than 8 moves, in ascending sequence order, and a message
// only ever appends moves newer than every move accepted before; a step while loading changes
// nothing; a step in the game takes the oldest move and acknowledges its sequence, or repeats
// the last move and counts a missed tick; the lag estimate stays within 0..64 ticks and the
// world's latency of the tank within 0..18.75.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "bv_game/data.hpp"
#include "bv_game/terrain.hpp"
#include "bv_game/world.hpp"
#include "bv_gameplay/entity.hpp"
#include "bv_netgame/replicate/server.hpp"

namespace {

namespace rep = bv_netgame::replicate;

void check_queue(const rep::ServerRep& r, std::optional<std::uint32_t> newest_before,
                 const std::deque<std::pair<std::uint32_t, rep::Move>>& before) {
  if (r.moves.size() > rep::kMoveQueueCap) __builtin_trap();
  for (std::size_t i = 1; i < r.moves.size(); ++i) {
    if (r.moves[i].first <= r.moves[i - 1].first) __builtin_trap();
  }
  // What was not queued before is new: newer than every move accepted before.
  for (const auto& entry : r.moves) {
    const bool old = std::any_of(before.begin(), before.end(), [&](const auto& b) { return b.first == entry.first; });
    if (!old && newest_before && entry.first <= *newest_before) __builtin_trap();
  }
}

void check_lag(const rep::ServerRep& r, const bv_game::world::World& w, bv_game::TankId tank) {
  if (r.lag && !(*r.lag >= 0.0f && *r.lag <= rep::kMaxLagSample)) __builtin_trap();
  if (const auto it = w.lagcomp.latency.find(tank); it != w.lagcomp.latency.end()) {
    if (!(it->second >= 0.0f && it->second <= rep::kMaxWorldLag)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bv_game::world::World world(bv_game::terrain::HeightField(std::vector<float>(64, 0.0f), 8, 8.0f));
  const auto tank = world.add_tank_at(std::make_shared<const bv_game::data::TankParams>(), {8.0f, 8.0f, 0.0f},
                                      bv_game::geom::Mat3::identity());
  auto entities = bv_gameplay::entity::EntityTable::starting_at(1);
  const auto entity = entities.insert(bv_gameplay::entity::EntityKind{tank}, "player", "tank");

  rep::ServerRep r;
  std::optional<std::uint32_t> newest;  // the newest sequence ever queued
  std::size_t pos = 0;
  while (pos < size) {
    const std::uint8_t head = data[pos++];
    const bool in_game = (head & 4) != 0;
    switch (head & 3) {
      case 0:
      case 3: {
        if (pos >= size) return 0;
        const std::size_t len = std::min<std::size_t>(data[pos], size - pos - 1);
        ++pos;
        const auto before = r.moves;
        const auto view = r.view;
        r.receive_input(std::span(data + pos, len));
        pos += len;
        check_queue(r, newest, before);
        if (r.moves == before && r.view != view) __builtin_trap();  // no new move, no new report
        if (!r.moves.empty()) newest = std::max(newest.value_or(0), r.moves.back().first);
        break;
      }
      case 1: {
        const auto before = r;
        std::unordered_map<std::uint32_t, bv_gameplay::entity::EntityId> control;
        if (head & 8) control.emplace(1, entity);
        const rep::RemoteMoves remote{1, &r, in_game};
        rep::apply_remote_moves(std::span(&remote, 1), control, entities, world, (head & 16) != 0);
        if (!in_game) {
          if (r.moves != before.moves || r.lag != before.lag || r.missed_ticks != before.missed_ticks) __builtin_trap();
        } else if (!before.moves.empty()) {
          if (r.moves.size() + 1 != before.moves.size() || r.last_applied != before.moves.front().first ||
              !(r.last_move == before.moves.front().second) || r.missed_ticks != 0)
            __builtin_trap();
        } else if (r.missed_ticks != before.missed_ticks + 1 || !(r.last_move == before.last_move)) {
          __builtin_trap();
        }
        check_lag(r, world, tank);
        (void)world.tick();
        break;
      }
      case 2:
        (void)world.tick();
        break;
    }
  }
  return 0;
}
