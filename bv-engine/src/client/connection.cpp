/*
 * Turns connection events and the server's mission-start messages into client state,
 * loading-screen updates and replies. callback dispatches the network events, while the three
 * phase functions follow the mission start: phases 1 and 2 are acknowledged at once, phase 3 only
 * after its queued LightingDone event comes back through callback. The phases share the glue's
 * sequence text and lighting flag, so phase 3 must store them before that event is handled.
 * disconnect undoes all this and returns the player to a menu screen.
 */
#include "bv_engine/client/connection.hpp"

#include "bv_engine/client/hud.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include <bv_base/legacy.hpp>
#include <bv_base/text.hpp>
#include <bv_gameplay/client/text.hpp>

namespace bv_engine::client::connection {

namespace {

using bv_gameplay::client::text::clean;
using bv_gameplay::client::value::fs;
using bv_gameplay::msg::ClientCmd;

log::Logger& logger(Client& c) { return c.host->log; }

void error_screen(Client& c, std::string_view message) {
  c.ports.screens.show(Content::connErrorGui, message);
}

void acknowledge(Client& c, std::uint8_t phase, std::string_view seq) {
  c.ports.net.send_cmd(ClientCmd::PhaseAck{phase, std::string(seq)});
}

// A fraction as a progress text. Nothing is known about a total of 0, so it shows no
// progress rather than an infinite one.
void progress_of(Client& c, double done, double total) {
  if (total == 0.0) return;
  set_loading_progress(c, fs(done / total));
}

// Ends phase 3: fills the bar, clears the lighting flag so that update_lighting_progress stops
// rescheduling itself, and sends the acknowledgement with the sequence text that
// mission_start_phase3 kept.
void lighting_done(Client& c) {
  logger(c).info("Mission lighting done");
  c.ports.screens.set_loading_progress(1.0f);
  c.state.loading_progress = std::string(1, '1');
  c.glue.lighting = false;
  acknowledge(c, 3, c.glue.phase3_seq);
}

}  // namespace

void callback(Client& c, const ClientCb& event) {
  using Kind = ClientCb::Kind;
  switch (event.kind) {
    case Kind::Accepted:
      c.state.lag_icon = false;
      c.state.solo.brains_visible = false;
      break;
    case Kind::ControlObject:
      initial_control_set(c);
      break;
    case Kind::Dropped:
      error_screen(c, fmt::format("The server has dropped the connection: {}", event.text));
      break;
    case Kind::TimedOut:
      error_screen(c, "The server connection has timed out.");
      break;
    case Kind::Failed:
      // The headline is the text already held in the client state; the event adds only the detail
      // in brackets.
      error_screen(c, fmt::format("{} ({})", c.state.connection_error, event.text));
      break;
    case Kind::Rejected:
      on_connect_request_rejected(c, event.text);
      break;
    case Kind::ConnectTimedOut:
      error_screen(c, "Your connection to the server timed out.");
      break;
    case Kind::DefsProgress:
      // Definition progress is drawn only while the loading screen is up, so a late or early event
      // does not change the progress kept for another screen.
      if (c.ports.screens.content() == Content::loadingGui) {
        progress_of(c, static_cast<double>(event.a), static_cast<double>(event.b));
      }
      break;
    case Kind::ObjectsExpected:
      // A new expected total restarts the count, so the fraction never mixes objects of two
      // missions.
      c.glue.objects_expected = event.a;
      c.glue.objects_received = 0.0f;
      break;
    case Kind::ObjectReceived:
      c.glue.objects_received += 1.0f;
      // With 50 of 200 objects received the fraction is 0.25; an expected total of 0 leaves the
      // bar as it was.
      progress_of(c, static_cast<double>(c.glue.objects_received),
                  static_cast<double>(c.glue.objects_expected));
      break;
    case Kind::LightingDone:
      lighting_done(c);
      break;
  }
}

void set_lag_icon(Client& c, std::uint32_t conn, bool on) {
  const std::optional<std::string> address = c.ports.net.address(conn);
  // An unknown connection or the local one is ignored, which also means a call with on set to
  // false does not clear the icon for them.
  if (!address || *address == "local") return;
  c.state.lag_icon = on;
}

// The one-character progress texts are built, not assigned from literals: g++ 12 at -O3 warns
// falsely on that assignment.
void loading_phase(Client& c, std::string_view text) {
  c.ports.screens.set_loading_progress(0.0f);
  c.state.loading_progress = std::string(1, '0');
  c.ports.screens.set_loading_phase(std::string(text));
}

// Takes the progress as text because the state keeps it in that form. Only the number for the bar
// is clamped to 0..1: the text "1.25" draws a full bar but is stored unchanged.
void set_loading_progress(Client& c, std::string_view text) {
  const double value = bv_base::legacy::atof(text);
  // A NaN text shows no progress.
  const double clamped = value >= 0.0 ? std::min(value, 1.0) : 0.0;
  c.ports.screens.set_loading_progress(static_cast<float>(clamped));
  c.state.loading_progress = std::string(text);
}

void initial_control_set(Client& c) {
  logger(c).info("*** Initial Control Object");
  // Content is set only when it differs, so a control object arriving during play does not set the
  // play screen again.
  if (c.ports.screens.content() != Content::PlayGui) c.ports.screens.set_content(Content::PlayGui);
  if (c.ports.rules.target_practice()) {
    if (c.ports.screens.shell_active()) {
      c.ports.screens.set_pending(std::string(kTargetPracticeWelcome), 2, false);
    }
    // The near-zero time scale is set for target practice even when no shell is active to show the
    // welcome message.
    c.glue.time_scale = ClientGlue::Val::Float(0.00001f);
  }
}

// Each phase resets the bar through loading_phase and answers with the sequence text the server
// sent. Here the acknowledgement goes last, after the chat is closed and the music track is
// chosen.
void mission_start_phase1(Client& c, std::string_view seq, std::string_view mission,
                          std::string_view music) {
  // The mission name comes from the server: no control characters reach the log.
  logger(c).info(fmt::format("*** New Mission: {}", clean(mission)));
  logger(c).info("*** Phase 1: Download Definitions & Targets");
  hud::close_chat(c);
  loading_phase(c, "Loading defs...");
  if (c.glue.music) {
    const std::optional<std::string> name = c.host->audio->music_name(music);
    // When the audio side knows no name for the given music, the server's text is used as the
    // track itself.
    c.host->audio->music_set_track(name ? std::string_view(*name) : music);
  }
  acknowledge(c, 1, seq);
}

void mission_start_phase2(Client& c, std::string_view seq) {
  logger(c).info("*** Phase 2: Download Mission Objects");
  loading_phase(c, "Loading objects...");
  acknowledge(c, 2, seq);
}

void mission_start_phase3(Client& c, std::string_view seq, std::string_view mission_file) {
  logger(c).info("*** Phase 3: Mission Lighting");
  // Kept because the phase 3 acknowledgement is sent later, from lighting_done, which no longer
  // has the message's arguments.
  c.glue.phase3_seq = std::string(seq);
  c.glue.mission_file = std::string(mission_file);
  // Completion comes back as an event through callback instead of a direct call, so the
  // acknowledgement is not sent from inside this function.
  c.ports.net.queue(ClientCb{ClientCb::Kind::LightingDone, 0, 0, {}});
  logger(c).error("Lighting mission....");
  c.host->sched.schedule(sched::Event::LightingProgress, 1);
  loading_phase(c, "Lighting mission...");
  c.glue.lighting = true;
}

// Runs from the LightingProgress event that phase 3 schedules and books itself again while the
// lighting flag is set. Clearing the flag is what ends the chain; an event already booked then
// runs once more and stops.
void update_lighting_progress(Client& c) {
  c.ports.screens.set_loading_progress(1.0f);
  c.state.loading_progress = std::string(1, '1');
  if (c.glue.lighting) c.host->sched.schedule(sched::Event::LightingProgress, 1);
}

void on_connect_request_rejected(Client& c, std::string_view code) {
  // Only the letters a to z are raised, so codes match in either case without depending on the
  // locale. The fallback message below quotes the code as it was received.
  const std::string upper = [&] {
    std::string s(code);
    for (char& ch : s) {
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    return s;
  }();
  std::string message;
  if (upper == "CHR_PASSWORD") {
    // A stored password means one was tried and refused. It is cleared, so a further rejection
    // without a new entry asks for a password instead of calling it incorrect.
    if (!c.glue.password.empty()) {
      message = "That password is incorrect.";
      c.glue.password.clear();
    } else {
      message = "That server requires a password.";
    }
  } else if (upper == "CHR_PROTOCOL" || upper == "CR_INVALID_PROTOCOL_VERSION") {
    message = "Incompatible protocol version: Your game version is not compatible with this server.";
  } else if (upper == "CHR_CLASSCRC") {
    message = "Incompatible game classes: Your game version is not compatible with this server.";
  } else if (upper == "CR_SERVERFULL") {
    message = "This server is full.";
  } else if (upper == "CR_YOUAREBANNED") {
    message = "You are not allowed to play on this server.";
  } else if (upper == "CR_INVALID_CONNECT_PACKET") {
    message = "Internal Error: badly formed network packet";
  } else if (upper == "CHR_INVALID_CHALLENGE_PACKET") {
    message = "Internal Error: Invalid server response packet";
  } else {
    message = fmt::format("Connection error.  Please try another server.  Error code: ({})", code);
  }
  error_screen(c, message);
}

// Leaves the game in a fixed order: the connection goes first, then sound, client state, the
// screen, the resolution, and last the server, if this process runs one.
void disconnect(Client& c) {
  c.ports.net.delete_conn();
  c.host->audio->stop_all();
  if (c.glue.music) c.host->audio->music_stop();
  c.state.disconnected();
  // Reading the return screen also resets it, so it applies to one disconnect only; the next one
  // goes to the join screen unless a new value is stored.
  const std::uint8_t stored = std::exchange(c.glue.return_content, kNoContent);
  c.glue.map_list_requested = false;
  if (stored == kNoContent) {
    // No stored screen means the join screen. A stored one is shown only if it is not already up.
    c.ports.screens.show(Content::joinGameGui, "");
  } else if (static_cast<Content>(stored) != c.ports.screens.content()) {
    c.ports.screens.show(static_cast<Content>(stored), "");
  }
  switch_to_shell_resolution(c);
  // The rules forget their round timer and hand back its id; the scheduler's event for it has to
  // be cancelled here, or it would still fire after the server is gone.
  if (const std::optional<std::uint32_t> timer = c.ports.rules.destroy_server()) {
    c.host->sched.cancel(*timer);
  }
}

void switch_to_shell_resolution(Client& c) {
  const bv_shell::prefs::Prefs& prefs = c.ports.screens.prefs();
  // The two texts are compared as they stand: a game at the menus' own size switches nothing.
  if (bv_base::text::iequals(prefs.get("video.sim_resolution"), prefs.get("video.shell_resolution"))) return;
  const bv_shell::prefs::VideoMode& mode = prefs.values().shell_mode;
  c.ports.screens.set_mode(static_cast<std::uint32_t>(mode.width), static_cast<std::uint32_t>(mode.height), mode.depth,
                           prefs.values().full_screen);
}

}  // namespace bv_engine::client::connection
