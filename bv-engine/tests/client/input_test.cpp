/*
 * Checks the order in which input finds its receiver: a key is offered to the global bindings
 * first, then to an open chat line, and only then to the stack of maps. The fake input records
 * each offer, so the number of "dispatch" entries shows how far an event got. The last test covers
 * letting go of everything that is held.
 */
#include "bv_engine/client/input.hpp"

#include <gtest/gtest.h>

#include "fakes.hpp"

namespace bv_engine::client {
namespace {

using bv_gameplay::client::binds::BindAction;
using bv_gameplay::msg::ClientCmd;
using testing::Fixture;

// The chat line is open and would take the key, but F1 has a global binding, so the search ends
// after one dispatch.
TEST(EngineInput, GlobalBindingNeverReachesChatOrStack) {
  Fixture f;
  f.screens.current = Content::joinGameGui;
  f.client.state.chat_open = true;
  input::key(f.client, SDL_SCANCODE_F1, true, std::nullopt);
  EXPECT_EQ(f.input.trace, (std::vector<std::string>{"dispatch f1 true true false"}));
  EXPECT_EQ(f.screens.trace, (std::vector<std::string>{"request_help"}));
  EXPECT_EQ(f.client.state.chat_line, "");
}

TEST(EngineInput, OpenChatLineTakesUnboundKeys) {
  Fixture f;
  f.client.state.chat_open = true;
  input::key(f.client, SDL_SCANCODE_W, true, "w");
  EXPECT_EQ(f.client.state.chat_line, "w");
  // There is no second dispatch: the chat line took the key, so the stack never saw it and the
  // player does not walk while typing.
  EXPECT_EQ(f.input.trace, (std::vector<std::string>{"dispatch w true true false"}));
  EXPECT_EQ(f.host.play.moves.move_forward, 0.0f);
  // The finished line is sent as chat and the dialog closes.
  input::key(f.client, SDL_SCANCODE_RETURN, true, std::nullopt);
  EXPECT_EQ(f.net.sent, (std::vector<ClientCmd>{ClientCmd::MessageSent{"w"}}));
  EXPECT_FALSE(f.client.state.chat_open);
}

TEST(EngineInput, ClosedChatPassesKeysToTheStack) {
  Fixture f;
  input::key(f.client, SDL_SCANCODE_W, true, "w");
  // The last two flags swap between the entries: the first offer covers the global map alone, the
  // second the stack alone.
  EXPECT_EQ(f.input.trace, (std::vector<std::string>{"dispatch w true true false",
                                                     "dispatch w true false true"}));
  EXPECT_EQ(f.host.play.moves.move_forward, 1.0f);
}

TEST(EngineInput, MouseIgnoredWhileTheCursorShows) {
  Fixture f;
  f.screens.cursor = true;
  input::mouse_button(f.client, 0, true);
  input::mouse_wheel(f.client, 1.0f);
  EXPECT_TRUE(f.input.trace.empty());
  f.screens.cursor = false;
  input::mouse_button(f.client, 2, true);
  input::mouse_wheel(f.client, -1.0f);
  // Mouse input is offered to both in a single dispatch, unlike keys. The events sent while the
  // cursor showed left no entry.
  EXPECT_EQ(f.input.trace, (std::vector<std::string>{"dispatch button2 true true true",
                                                     "dispatch zaxis false true true"}));
}

// Releasing Fire also raises the trigger count, here from 0 to 1. The second `release_input` must
// find nothing held, or the count would reach 2 and register a trigger change that did not happen.
TEST(EngineInput, ReleaseRunsEachHeldReleaseOnce) {
  Fixture f;
  input::key(f.client, SDL_SCANCODE_LALT, true, std::nullopt);
  f.input.held = {{BindAction::MoveForward, 0}, {BindAction::Fire, 0}};
  f.host.play.moves.set_axis(bv_gameplay::client::binds::Axis::Forward, 1);
  input::release_input(f.client);
  EXPECT_EQ(f.host.play.moves.move_forward, 0.0f);
  EXPECT_EQ(f.host.play.moves.trigger_counts[0], 1u);
  input::release_input(f.client);
  EXPECT_EQ(f.host.play.moves.trigger_counts[0], 1u);
}

}  // namespace
}  // namespace bv_engine::client
