/*
 * Drives the server's timers through a fake host whose clock moves when a test calls advance,
 * which fires what has come due and returns the number of firings. The host keeps ids and due
 * times, while the server keeps what each id stands for and looks it up when the id fires. Effects
 * are read from the host's recorded calls, so tests clear that record after their set-up and
 * before advancing. The last tests check the fake host itself, since the others rely on its order
 * and clock.
 */
#include "bv_gameplay/server/timers.hpp"

#include <gtest/gtest.h>

#include "rules_fixture.hpp"

namespace bv_gameplay::server::test {
namespace {

// Traced in ms: the limit fires at 900000, RoundOver follows at the same moment, and NextRound is
// due 3 s of intermission later, at 903000. Advancing to 899999 first shows that nothing fires a
// millisecond early.
TEST(ServerTimers, TimeLimitSchedulesRoundOverAtOnceThenNextRound) {
  Rules r;
  r.server.setup.intermission = 3;
  const TimerId limit = r.server.timers.schedule(r.host, 900000, timers::TimeLimit{});
  EXPECT_EQ(r.host.advance(r.server, 899999), 0u);
  // The zero-delay RoundOver runs in the same drain as the TimeLimit that scheduled it.
  EXPECT_EQ(r.host.advance(r.server, 1), 2u);
  EXPECT_TRUE(r.server.cycle_pending.value_or(false));
  ASSERT_TRUE(r.server.round_timer);
  // round_timer must now name the NextRound timer, because the limit's id has been used up.
  EXPECT_NE(*r.server.round_timer, limit);
  EXPECT_EQ(r.host.due(*r.server.round_timer), 903000u);
  EXPECT_TRUE(std::holds_alternative<timers::NextRound>(
      r.server.timers.pending().at(*r.server.round_timer)));
}

TEST(ServerTimers, TimeLimitDoesNothingWhenPendingOrWithoutLimit) {
  struct Case {
    float time_limit;
    std::optional<bool> cycle_pending;
    bool schedules;
  };
  // An unset cycle_pending acts like false, and true means a round end is already under way, so a
  // second one must not be scheduled. A limit of 0.9 s counts as no limit, just as 0 does.
  const Case cases[] = {{900, std::nullopt, true}, {900, false, true}, {900, true, false},
                        {0.9f, std::nullopt, false}, {0, std::nullopt, false}};
  for (const auto& c : cases) {
    Rules r;
    r.server.setup.time_limit = c.time_limit;
    r.server.cycle_pending = c.cycle_pending;
    r.server.timers.schedule(r.host, 10, timers::TimeLimit{});
    // Cleared after the TimeLimit is scheduled, so that its own "schedule" call is not counted
    // among the expected two.
    r.host.calls.clear();
    r.host.advance(r.server, 10);
    // RoundOver at delay 0, which fires in the same drain and schedules NextRound.
    EXPECT_EQ(r.host.calls_starting("schedule").size(), c.schedules ? 2u : 0u) << c.time_limit;
    EXPECT_EQ(r.server.round_timer.has_value(), c.schedules) << c.time_limit;
  }
}

TEST(ServerTimers, IntermissionDelay) {
  // Seconds become milliseconds, held to the largest 32-bit value: 3 gives 3000, and the largest
  // input gives 4294967295 instead of wrapping to a short delay.
  EXPECT_EQ(timers::intermission_delay(0), 0u);
  EXPECT_EQ(timers::intermission_delay(3), 3000u);
  // 2^32 - 1 s as a float is 2^32 s: far past the clamp.
  EXPECT_EQ(timers::intermission_delay(4294967295u), 4294967295u);

  Rules r;
  r.server.setup.intermission = 0;
  // Not networked: the next mission's load then schedules nothing of its own.
  r.server.session.networked = false;
  r.server.timers.schedule(r.host, 0, timers::RoundOver{});
  r.host.calls.clear();
  r.host.advance(r.server, 0);
  // The recorded text is the id and then the delay: RoundOver took id 1, so NextRound is id 2 with
  // 0 ms.
  EXPECT_EQ(r.host.calls_starting("schedule"), std::vector<std::string>{"schedule 2 0"});
}

TEST(ServerTimers, CancelledOrUnknownIdsDoNothing) {
  Rules r;
  const ClientId a = r.join();
  r.server.roster.clients.at(a).muted = true;
  const TimerId unmute = r.server.timers.schedule(r.host, 10000, timers::Unmute{a});
  // Cancelling must drop the timer on both sides. The host no longer holds it as pending, and the
  // server has forgotten what the id meant, so firing it by hand below leaves the client muted.
  r.server.timers.cancel_where(r.host, [](const timers::Timer&) { return true; });
  EXPECT_FALSE(r.host.is_pending(unmute));
  r.server.fire(r.host, unmute);  // as if the engine reported it anyway
  r.server.fire(r.host, 12345);
  EXPECT_TRUE(r.server.roster.clients.at(a).muted);
}

// All timers here fire at 1000 ms, but the sound reaches just two of the four clients; for the
// bare client and the bot the timer runs without a play2d call.
TEST(ServerTimers, ClientTimersNeedTheClient) {
  Rules r;
  const ClientId local = r.join(kLocalClient);
  const ClientId quiet = r.join(kQuietClient);
  const ClientId bare = r.join(kBareClient);
  const ClientId bot = r.bot("Robo");
  for (ClientId id : {local, quiet, bare, bot}) {
    r.server.timers.schedule(r.host, 1000, timers::ClientSound{host::SoundRef{7}, id});
  }
  // One flood point against two decay timers: the first takes the count from 1 to 0 and the second
  // must leave it there, not push it to -1.
  r.server.roster.clients.at(local).flood_count = 1;
  r.server.roster.clients.at(quiet).muted = true;
  r.server.timers.schedule(r.host, 1000, timers::FloodDecay{local});
  r.server.timers.schedule(r.host, 1000, timers::FloodDecay{local});  // already at 0 then
  r.server.timers.schedule(r.host, 1000, timers::Unmute{quiet});
  r.host.calls.clear();
  r.host.advance(r.server, 1000);
  EXPECT_EQ(r.host.calls_starting("play2d"),
            (std::vector<std::string>{fmt::format("play2d {} 7", local),
                                      fmt::format("play2d {} 7", quiet)}));
  EXPECT_EQ(r.server.roster.clients.at(local).flood_count, 0);
  EXPECT_FALSE(r.server.roster.clients.at(quiet).muted);
  // Timers that had no effect are forgotten too, otherwise the server's table would grow with
  // them.
  EXPECT_TRUE(r.server.timers.empty());
}

// Removing a client cancels its timers at the host. That is stricter than ignoring them when they
// fire, and the count of 0 firings is what tells the two apart.
TEST(ServerTimers, RespawnAfterRemovalNeverFires) {
  Rules r;
  const ClientId a = r.join();
  const TimerId respawn = r.server.timers.schedule(r.host, 4000, timers::Respawn{a});
  r.server.remove_client(r.host, a);
  EXPECT_FALSE(r.host.is_pending(respawn));
  r.host.calls.clear();
  EXPECT_EQ(r.host.advance(r.server, 10000), 0u);
  EXPECT_TRUE(r.host.calls.empty());
}

TEST(ServerTimers, RestorePickupOnlyForALiveEntity) {
  Rules r;
  const EntityId pad = r.host.add_entity("pad");
  const EntityId gone = r.host.add_entity("gone");
  r.server.timers.schedule(r.host, 5000, timers::RestorePickup{host::PickupRef{3}, pad});
  r.server.timers.schedule(r.host, 5000, timers::RestorePickup{host::PickupRef{3}, gone});
  // Erased after both timers were scheduled, so the check for a live entity has to happen at
  // firing time. Both timers come due, yet just the pad gets its pickup back.
  r.host.entities.erase(gone);
  r.host.advance(r.server, 5000);
  EXPECT_EQ(r.host.calls_starting("set_pickup_def"),
            std::vector<std::string>{fmt::format("set_pickup_def {} 3",
                                                 static_cast<std::uint32_t>(pad))});
}

// Both timers are due at once and fire in id order, so the whole reset is recorded before the
// heartbeat starts. They took ids 1 and 2, which makes the load's second stage id 3.
TEST(ServerTimers, ResetDefaultsAndHeartbeat) {
  Rules r;
  r.server.timers.schedule(r.host, 0, timers::ResetDefaults{});
  r.server.timers.schedule(r.host, 0, timers::StartHeartbeat{});
  r.host.calls.clear();
  r.host.advance(r.server, 0);
  // The reset reloads the current mission, the second stage after the object delay.
  EXPECT_EQ(r.host.calls, (std::vector<std::string>{"echo Resetting server defaults...",
                                                    "mission_group_exists",
                                                    "echo *** LOADING MISSION: ",
                                                    "echo *** Stage 1 load", "load_info ",
                                                    "schedule 3 5000", "start_heartbeat"}));
}

// With the clock at 100, the timers are due at 150, 120 and 120. The earlier due time goes first
// and the lower id breaks the tie, giving sounds 2, 3, 1 although sound 1 was scheduled first.
TEST(FakeHostScheduler, FiresInDueThenIdOrder) {
  Rules r;
  const ClientId a = r.join();
  const ClientId b = r.join();
  const ClientId c = r.join();
  r.host.set_now(100);
  const TimerId late = r.server.timers.schedule(r.host, 50, timers::ClientSound{{1}, a});
  r.server.timers.schedule(r.host, 20, timers::ClientSound{{2}, b});
  r.server.timers.schedule(r.host, 20, timers::ClientSound{{3}, c});
  EXPECT_EQ(r.host.due(late), 150u);
  r.host.calls.clear();
  EXPECT_EQ(r.host.advance(r.server, 30), 2u);
  // The clock ends at the requested time, 130, not at the last firing, 120.
  EXPECT_EQ(r.host.now(), 130u);
  EXPECT_TRUE(r.host.is_pending(late));
  EXPECT_EQ(r.host.advance(r.server, 100), 1u);
  EXPECT_EQ(r.host.now(), 230u);
  EXPECT_EQ(r.host.calls_starting("play2d"),
            (std::vector<std::string>{fmt::format("play2d {} 2", b), fmt::format("play2d {} 3", c),
                                      fmt::format("play2d {} 1", a)}));
}

TEST(FakeHostScheduler, ClockIs64BitAndSimTimeWraps) {
  Rules r;
  // 4320000000 ms, which is past 2^32, so sim_time() shows the remainder 25032704 while due times
  // keep the full value.
  const std::uint64_t fifty_days = 50ull * 24 * 3600 * 1000;
  r.host.set_now(fifty_days);
  EXPECT_EQ(r.host.sim_time(), static_cast<std::uint32_t>(fifty_days));
  // Scheduled directly at the host, so the server has no entry for this id; the firing is still
  // counted by advance.
  const TimerId t = r.host.schedule(1000);
  EXPECT_EQ(r.host.due(t), fifty_days + 1000);
  // Nothing fires early after the 32-bit wrap.
  EXPECT_EQ(r.host.advance(r.server, 999), 0u);
  EXPECT_EQ(r.host.advance(r.server, 1), 1u);
}

// Without a world number the list leaves out world 0, which must be asked for by number. load_info
// matches paths in any case and gives an empty text for an unknown one.
TEST(FakeHostCatalog, MapsByWorldAndLoadInfo) {
  FakeHost host;
  host.catalog = {{"missions/a.ron", 1, "A"}, {"missions/menu.ron", 0, "M"},
                  {"missions/b.ron", 2, "B"}};
  EXPECT_EQ(host.maps(std::nullopt),
            (std::vector<std::string>{"missions/a.ron", "missions/b.ron"}));
  EXPECT_EQ(host.maps(0), std::vector<std::string>{"missions/menu.ron"});
  EXPECT_EQ(host.load_info("Missions/B.ron"), "B");
  EXPECT_EQ(host.load_info("missions/none.ron"), "");
  EXPECT_TRUE(host.is_file("missions/a.ron"));
  EXPECT_FALSE(host.new_flag(host::BallRef{0})) << "no flag while no mission is loaded";
  // Executing a mission is what makes flags available: the same new_flag call fails before this
  // line and succeeds after it.
  host.exec_mission("missions/a.ron");
  EXPECT_TRUE(host.new_flag(host::BallRef{0}));
  host.groups["PlayerDropPoints"] = {{host::GroupMember::Point{"1 2 3 0 0 1 0"}}};
  EXPECT_EQ(host.group("PlayerDropPoints")->size(), 1u);
  // An unknown group gives no value, which callers can tell from a group without members.
  EXPECT_FALSE(host.group("Nothing"));
}

// More zero-delay timers than one drain may fire (each RoundOver adds a NextRound at 0 ms with
// no intermission): the drain stops at the bound and the clock does not pass the timers still
// due.
TEST(FakeHostScheduler, ZeroDelayFloodStopsAtTheBound) {
  Rules r;
  r.server.setup.intermission = 0;
  r.host.set_now(50);
  for (std::size_t i = 0; i < FakeHost::kMaxFiringsPerDrain; ++i) {
    r.server.timers.schedule(r.host, 0, timers::RoundOver{});
  }
  // A full drain would have moved the clock from 50 to 1050. It stays at 50 so that the timers
  // left over are not overdue on the next advance.
  EXPECT_EQ(r.host.advance(r.server, 1000), FakeHost::kMaxFiringsPerDrain);
  EXPECT_EQ(r.host.now(), 50u);
  EXPECT_GT(r.host.pending_count(), 0u);
}

}  // namespace
}  // namespace bv_gameplay::server::test
