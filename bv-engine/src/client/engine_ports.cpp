/*
 * Implements the client's ports on top of the engine host, so that client code can drive screens,
 * rules, input maps and canvas effects without knowing the engine's parts. Each call looks up the
 * host, shell, server or client part it needs at that moment and falls back to doing nothing or to
 * a neutral result when the part is absent. Plain screen changes go straight to the canvas, while
 * messages, loading texts and settings go through the shell. The server rules are reached through
 * the server glue.
 */
#include "bv_engine/client/engine_ports.hpp"

#include <algorithm>
#include <limits>

#include <bv_shell/save.hpp>

#include "bv_engine/client/recv.hpp"
#include "bv_engine/server/glue.hpp"
#include "bv_engine/shell/shell.hpp"
#include "bv_engine/host/video.hpp"

namespace bv_engine::client {

namespace {

constexpr std::string_view kMoveMap = "MoveMap";

// Saturates instead of wrapping: 1280 stays 1280, but 4294967295 becomes 2147483647, where a plain
// cast would give -1.
std::int32_t as_i32(std::uint32_t value) {
  return static_cast<std::int32_t>(std::min<std::uint32_t>(value, std::numeric_limits<std::int32_t>::max()));
}

shell::Shell* shell_of(host::EngineHost* host) {
  return host ? host->shell.part() : nullptr;
}

server::ServerGlue* glue_of(const links::HostPtr& ref) {
  return ref->host ? server::glue_of(ref->host->server) : nullptr;
}

}  // namespace

// Also refreshes the client's pointer back to its host, which the client functions dereference for
// logging, audio and scheduling. Take the client through here before calling code that needs that
// pointer.
Client* client_of(host::EngineHost& host) {
  auto* c = host.client.part();
  if (c) c->host = &host;
  return c;
}

// Feeds a message made in this process into the same handler as received ones, marked as local so
// that the handler can tell them apart.
void local_hud(host::ClientPart& client, const bv_gameplay::msg::HudMsg& message) {
  if (auto* c = client.part()) recv::hud(*c, message, recv::Origin::local);
}

// Copies the server's score rows into the client's own row type, since the two sides have separate
// structures. The full flag is passed on unchanged, and the order of the entries is kept.
void set_kda(host::ClientPart& client,
             const std::vector<std::pair<std::uint32_t, bv_gameplay::server::combat::Kda>>& entries, bool full) {
  auto* c = client.part();
  if (!c) return;
  std::vector<std::pair<std::uint32_t, bv_gameplay::client::players::Kda>> rows;
  rows.reserve(entries.size());
  for (const auto& [id, kda] : entries)
    rows.emplace_back(id, bv_gameplay::client::players::Kda{kda.kills, kda.deaths, kda.assists});
  c->state.players.set_kda(rows, full);
}

// --- screens ----------------------------------------------------------------------------

host::EngineHost* EngineScreens::shell_host() const { return shell_of(host()) ? host() : nullptr; }

// A missing host and a canvas without content both give kNoContent, so callers can compare the
// result without a separate check.
Content EngineScreens::content() {
  if (!host()) return static_cast<Content>(kNoContent);
  return static_cast<Content>(host()->canvas.content().value_or(kNoContent));
}

void EngineScreens::set_content(Content content) {
  if (host()) canvas::set_content(host()->canvas, host()->sched.now, static_cast<std::uint8_t>(content));
}

// Unlike set_content, this goes through the shell, which also takes the text; without a shell
// nothing is shown.
void EngineScreens::show(Content content, std::string_view text) {
  if (auto* h = shell_host())
    shell::show(shell::of(h->shell), h->canvas, h->sched.now, static_cast<std::uint8_t>(content), text);
}

void EngineScreens::push_dialog(Content dialog, std::uint8_t layer) {
  if (host()) canvas::push_dialog(host()->canvas, host()->sched.now, static_cast<std::uint8_t>(dialog), layer);
}

void EngineScreens::pop_dialog(Content dialog) {
  if (host()) canvas::pop_dialog(host()->canvas, host()->sched.now, static_cast<std::uint8_t>(dialog));
}

bool EngineScreens::cursor_on() { return host() && host()->canvas.cursor_on; }

bool EngineScreens::shell_active() {
  const auto* s = shell_of(host());
  return s && s->active;
}

void EngineScreens::set_pending(std::string text, std::uint8_t kind, bool leave_on_no) {
  // Assigning replaces a message that is still pending, so the last caller wins.
  if (auto* s = shell_of(host())) s->message = shell::ShellMessage{std::move(text), kind, leave_on_no ? std::uint8_t{1} : std::uint8_t{0}};
}

void EngineScreens::set_loading_title(std::string text) {
  if (auto* s = shell_of(host())) s->loading.title = std::move(text);
}

void EngineScreens::set_loading_phase(std::string text) {
  if (auto* s = shell_of(host())) s->loading.text = std::move(text);
}

void EngineScreens::set_loading_progress(float progress) {
  if (auto* s = shell_of(host())) s->loading.progress = progress;
}

void EngineScreens::quit() {
  // With a shell, the shell decides how the quit flag is handled; without one, the flag is set
  // directly so that the engine can still be stopped.
  if (auto* s = shell_of(host())) {
    shell::quit(*s, host()->quit);
  } else if (host()) {
    host()->quit = true;
  }
}

void EngineScreens::quit_show() {
  if (auto* s = shell_of(host())) shell::quit_show(*s, host()->canvas);
}

void EngineScreens::request_help() {
  if (auto* s = shell_of(host())) s->open_help = true;
}

void EngineScreens::request_vote_menu() {
  if (auto* s = shell_of(host())) s->open_vote = true;
}

void EngineScreens::set_mode(std::uint32_t width, std::uint32_t height, std::uint32_t depth, bool full_screen) {
  // Needs the shell because the mode change also works on the shell's preferences; without one the
  // video mode stays as it is.
  if (auto* s = shell_of(host()))
    video::set_mode(host()->video, s->prefs, as_i32(width), as_i32(height), as_i32(depth), full_screen ? 1 : 0);
}

// Falls back to this object's own preferences when there is no shell, so the reference is valid in
// both cases. set_pref_val picks its store by the same test, so a value written is found by the
// next read as long as the shell does not come or go in between.
bv_shell::prefs::Prefs& EngineScreens::prefs() {
  if (auto* s = shell_of(host())) return s->prefs;
  return own_prefs_;
}

void EngineScreens::set_pref_val(std::string_view key, bv_shell::vars::VarValue value) {
  if (auto* s = shell_of(host())) {
    shell::set_pref_val(*s, key, std::move(value));
  } else {
    own_prefs_.set_value(key, std::move(value));
  }
}

void EngineScreens::record_mp_game(double kills, double deaths) {
  auto* h = shell_host();
  if (!h) return;
  auto& s = shell::of(h->shell);
  // The record in memory is updated first, because the text written to players.ron is made from
  // it.
  s.players.record_mp_game(kills, deaths);
  shell::write_printed(s, h->fs, h->log, "players.ron", bv_shell::save::save_players_text(s.players));
}

// --- rules ------------------------------------------------------------------------------

bool EngineRules::solo_campaign() {
  const auto* g = glue_of(ref_);
  return g && g->server_for_read().setup.is_solo_campaign();
}

bool EngineRules::target_practice() {
  const auto* g = glue_of(ref_);
  return g && g->server_for_read().setup.is_target_practice();
}

// Shuts the server down and clears the round state that would otherwise carry over into the next
// server. The result is the id of the pending round timer, or empty if there was none or no server
// exists.
std::optional<std::uint32_t> EngineRules::destroy_server() {
  auto* g = glue_of(ref_);
  if (!g) return std::nullopt;
  g->with_server(*ref_->host, [](server::rules::Server& s, server::Bridge& b) { s.destroy_server(b); });
  auto& s = g->server_for_change();
  // The timer is taken only after the rules' own shutdown has run, and the exchange leaves the
  // field empty so that the same id is not handed out twice.
  const auto timer = std::exchange(s.round_timer, std::nullopt);
  // The scheduler event is cancelled by the caller; the rules forget the timer with it.
  if (timer) s.timers.take(*timer);
  s.round_running = false;
  s.cycle_pending = false;
  return timer;
}

void EngineRules::toggle_player_ai() {
  if (auto* g = glue_of(ref_)) {
    auto& setup = g->server_for_change().setup;
    setup.player_ai = !setup.player_ai;
  }
}

// --- input maps -------------------------------------------------------------------------

void EngineInputMaps::new_map(std::string_view name) {
  if (ref_->host) ref_->host->input.new_map(name);
}

bool EngineInputMaps::has_map(std::string_view name) { return ref_->host && ref_->host->input.has_map(name); }

void EngineInputMaps::pop_map(std::string_view name) {
  if (ref_->host) ref_->host->input.pop_map(name);
}

// Returns an error text when the binding fails. An empty result means success, but also the case
// without a host, where nothing was bound.
std::optional<std::string> EngineInputMaps::bind(std::string_view map,
                                                 const bv_gameplay::client::binds::Binding& binding,
                                                 bool command, float scale) {
  if (!ref_->host) return std::nullopt;
  // A command binding ignores inversion and scale: they are forced to false and 1, whatever the
  // caller passed.
  const input::Action action{command, binding.action, command ? false : binding.invert, command ? 1.0f : scale};
  auto bound = ref_->host->input.bind(map, binding.device, binding.key, action);
  if (!bound) return std::move(bound.error());
  return std::nullopt;
}

std::vector<Bound> EngineInputMaps::dispatch(const InputEvent& event, bool global, bool stack) {
  if (!ref_->host) return {};
  return ref_->host->input.dispatch(global, stack, event);
}

// Releases the held inputs and returns their bound actions, so that the caller can run them.
std::vector<Bound> EngineInputMaps::take_held() {
  if (!ref_->host) return {};
  return ref_->host->input.release_all();
}

// --- canvas effects ---------------------------------------------------------------------

bool Wiring::capture_follows_cursor() {
  auto* c = ref_->host ? client_of(*ref_->host) : nullptr;
  return c && c->glue.capture_follows_cursor;
}

void Wiring::push_move_map() {
  if (ref_->host) ref_->host->input.push_map(kMoveMap);
}

void Wiring::pop_move_map() {
  if (ref_->host) ref_->host->input.pop_map(kMoveMap);
}

void Wiring::play_wake(bool solo, std::uint64_t now) {
  if (auto* c = ref_->host ? client_of(*ref_->host) : nullptr) c->state.play_wake(solo, now);
}

// Resets the progress text to "0" when the end-of-game screen opens, so the next load does not
// start from the last one's value.
void Wiring::end_game_opened() {
  if (auto* c = ref_->host ? client_of(*ref_->host) : nullptr) c->state.loading_progress.assign(1, '0');
}

}  // namespace bv_engine::client
