// Recording fakes of the client glue's ports and an engine host over a temporary asset tree,
// shared by the client glue's tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <bv_base/testing/temp_dir.hpp>
#include <bv_engine/client/glue.hpp>
#include <bv_engine/input/input.hpp>

namespace bv_engine::client::testing {

using Trace = std::vector<std::string>;

// Writes its calls into a trace that it does not own. The host owns this object, so the trace
// lives outside it, where a test can read it directly and where it must outlast the host.
class FakeAudio final : public audio::Audio {
 public:
  explicit FakeAudio(Trace& trace) : trace_(trace) {}
  bool init_driver() override {
    // The attempt is recorded whether or not it succeeds; a test clears driver_ok before the boot
    // to make it fail.
    trace_.push_back("audio.init_driver");
    return driver_ok;
  }
  void shutdown_driver() override { trace_.push_back("audio.shutdown_driver"); }
  // Echoes the query in angle brackets, so a log line such as "<AL_VENDOR>" shows which string was
  // asked for.
  std::string al_string(std::string_view q) override { return fmt::format("<{}>", q); }
  // Each profile played gets the handle 1, while created sources count up from 7, so a test can
  // tell the two kinds of handle apart in later calls.
  std::uint32_t play_profile(std::string_view p, std::optional<audio::Vec3>) override {
    trace_.push_back(fmt::format("audio.play_profile {}", p));
    return 1;
  }
  bool play(std::uint32_t h) override {
    trace_.push_back(fmt::format("audio.play {}", h));
    return true;
  }
  std::uint32_t create_source(std::string_view name, std::optional<std::string_view> file,
                              std::optional<audio::Vec3>) override {
    trace_.push_back(fmt::format("audio.create_source {} {}", name, file.value_or("-")));
    // Returns the current number and then advances it: the first source is 7, the next 8.
    return next_handle++;
  }
  void stop(std::uint32_t h) override { trace_.push_back(fmt::format("audio.stop {}", h)); }
  void stop_all() override { trace_.push_back("audio.stop_all"); }
  void source_f(std::uint32_t h, std::uint8_t p, float v) override {
    trace_.push_back(fmt::format("audio.source_f {} {} {}", h, p, v));
  }
  void source_3f(std::uint32_t, std::uint8_t, audio::Vec3) override {}
  void listener_f(std::uint8_t p, float v) override {
    trace_.push_back(fmt::format("audio.listener_f {} {}", p, v));
  }
  void set_channel_volume(std::uint32_t ch, float v) override {
    trace_.push_back(fmt::format("audio.volume {} {}", ch, v));
  }
  float channel_volume(std::uint32_t) override { return 0.0f; }
  // The length is the same for whatever file is named; a test sets wave_ms when the duration
  // matters.
  std::uint32_t wave_len_ms(std::string_view) override { return wave_ms; }
  void set_listener(audio::Vec3, audio::Vec3, audio::Vec3) override {}
  bool music_set_track(std::string_view n) override {
    trace_.push_back(fmt::format("audio.music_set_track {}", n));
    return true;
  }
  void music_stop() override { trace_.push_back("audio.music_stop"); }
  std::vector<std::string> update() override { return {}; }
  std::string status() override { return {}; }
  std::size_t source_count() override { return 0; }
  void set_object(std::string_view kind, std::string_view name, const audio::Fields&) override {
    trace_.push_back(fmt::format("audio.set_object {} {}", kind, name));
  }
  // Knows a single profile, matched exactly in lower case, and answers with a different spelling.
  // A caller that passed on its own text in place of the answer would be visible in the trace.
  std::optional<std::string> profile_name(std::string_view n) override {
    if (n == "beep") return std::string("Beep");
    return std::nullopt;
  }
  // Works like profile_name for music: "track1" gives "Track1" and other names give nothing, which
  // is the case of a track that does not exist.
  std::optional<std::string> music_name(std::string_view n) override {
    if (n == "track1") return std::string("Track1");
    return std::nullopt;
  }

  std::uint32_t wave_ms = 1000;
  std::uint32_t next_handle = 7;
  bool driver_ok = true;

 private:
  Trace& trace_;
};

// Keeps commands, queued events and other calls in three separate lists. The order within each
// list is kept, but the order between a sent command and a traced call cannot be read back.
struct FakeNet final : Sender {
  void send_cmd(bv_gameplay::msg::ClientCmd cmd) override { sent.push_back(std::move(cmd)); }
  // Stores the event and does not deliver it; a test passes it to connection::callback when the
  // moment has come.
  void queue(ClientCb event) override { queued.push_back(std::move(event)); }
  void delete_conn() override { trace.push_back("net.delete_conn"); }
  // Covers the three cases a caller has to handle: a local connection, a remote one with its port,
  // and a number that is not a connection.
  std::optional<std::string> address(std::uint32_t conn) override {
    if (conn == 1) return std::string("local");
    if (conn == 2) return std::string("10.0.0.2:28000");
    return std::nullopt;
  }
  void connect_to(std::string_view a, std::string_view p) override {
    trace.push_back(fmt::format("net.connect_to {} {}", a, p));
  }
  void use_any_port() override { trace.push_back("net.use_any_port"); }
  bool control_is_corpse() override { return corpse; }

  std::vector<bv_gameplay::msg::ClientCmd> sent;
  std::vector<ClientCb> queued;
  Trace trace;
  bool corpse = false;
};

// Remembers the current screen, so code under test that sets a screen and then asks for it gets a
// consistent answer. Loading titles, phases and progress are kept as last values without a trace
// line, so a test sees the final one and not how often it changed.
struct FakeScreens final : Screens {
  Content content() override { return current; }
  void set_content(Content c) override {
    trace.push_back(fmt::format("set_content {}", static_cast<int>(c)));
    current = c;
  }
  // Changes the screen as set_content does, but is traced under its own name and keeps the text.
  // An empty text leaves a trailing space in the trace line, as in "show 10 ".
  void show(Content c, std::string_view text) override {
    trace.push_back(fmt::format("show {} {}", static_cast<int>(c), text));
    current = c;
    shown = std::string(text);
  }
  // Dialogs are traced and nothing more: pushing or popping one leaves content() unchanged.
  void push_dialog(Content d, std::uint8_t layer) override {
    trace.push_back(fmt::format("push_dialog {} {}", static_cast<int>(d), layer));
  }
  void pop_dialog(Content d) override { trace.push_back(fmt::format("pop_dialog {}", static_cast<int>(d))); }
  bool cursor_on() override { return cursor; }
  bool shell_active() override { return active; }
  void set_pending(std::string text, std::uint8_t kind, bool leave_on_no) override {
    // The text is kept in pending and left out of the trace line, so a test on the wording must
    // read the field.
    pending = std::move(text);
    trace.push_back(fmt::format("pending {} {}", kind, leave_on_no));
  }
  void set_loading_title(std::string t) override { loading_title = std::move(t); }
  void set_loading_phase(std::string t) override { loading_phase = std::move(t); }
  void set_loading_progress(float p) override { progress = p; }
  void quit() override { trace.push_back("quit"); }
  void quit_show() override { trace.push_back("quit_show"); }
  void request_help() override { trace.push_back("request_help"); }
  void request_vote_menu() override { trace.push_back("request_vote_menu"); }
  void set_mode(std::uint32_t w, std::uint32_t h, std::uint32_t d, bool full) override {
    trace.push_back(fmt::format("set_mode {} {} {} {}", w, h, d, full));
  }
  // Hands out the real preference store by reference, so writes by the code under test and by the
  // test meet in the same object.
  bv_shell::prefs::Prefs& prefs() override { return store; }
  void set_pref_val(std::string_view key, bv_shell::vars::VarValue value) override {
    store.set_value(key, std::move(value));
  }
  void record_mp_game(double kills, double deaths) override {
    trace.push_back(fmt::format("record_mp_game {} {}", kills, deaths));
  }

  Content current = Content::joinGameGui;
  bool cursor = false;
  bool active = true;
  std::string shown;
  std::string pending;
  std::string loading_title;
  std::string loading_phase;
  // A value outside the 0 to 1 range of real progress, so a test can tell that no progress was
  // ever set.
  float progress = -1.0f;
  bv_shell::prefs::Prefs store;
  Trace trace;
};

// Answers the questions about the game mode from plain flags and records the two calls that change
// something.
struct FakeRules final : Rules {
  bool solo_campaign() override { return solo; }
  bool target_practice() override { return practice; }
  std::optional<std::uint32_t> destroy_server() override {
    trace.push_back("destroy_server");
    // The timer id is returned but not cleared, so a second call would return the same id again.
    // Cancelling it is left to the caller.
    return round_timer;
  }
  void toggle_player_ai() override { trace.push_back("toggle_player_ai"); }

  bool solo = false;
  bool practice = false;
  std::optional<std::uint32_t> round_timer;
  Trace trace;
};

// Keeps the map names, bindings and held actions as simple lists, without the rules of a real map
// stack.
struct FakeInput final : InputMaps {
  // Adds the name without checking for a duplicate, so a map created twice is listed twice.
  void new_map(std::string_view name) override { maps.emplace_back(name); }
  bool has_map(std::string_view name) override {
    for (const auto& m : maps) {
      if (m == name) return true;
    }
    return false;
  }
  // Leaves a trace line and does not touch maps, so has_map still finds the name afterwards.
  void pop_map(std::string_view name) override { trace.push_back(fmt::format("pop_map {}", name)); }
  // An empty result means success and a text is the error. The key "refused" plays a binding that
  // is turned down and is not added to bound; other keys are accepted even for a map that was
  // never created.
  std::optional<std::string> bind(std::string_view map, const bv_gameplay::client::binds::Binding& b,
                                  bool command, float scale) override {
    if (b.key == "refused") return std::string("refused key");
    bound.push_back(fmt::format("{}: {} {} cmd={} scale={}", map, b.key,
                                static_cast<int>(b.action), command, scale));
    return std::nullopt;
  }
  // The global key is tried before the stack key, and each one counts when its flag is set. A
  // press gives the value 1 and a release 0, so a release also returns an action, unlike an
  // unbound key, which returns none.
  std::vector<Bound> dispatch(const InputEvent& event, bool global, bool stack) override {
    const std::string key = bv_engine::input::code_name(event.device, event.code);
    trace.push_back(fmt::format("dispatch {} {} {} {}", key, event.pressed, global, stack));
    if (global && key == global_key) return {{global_action, event.pressed ? 1.0 : 0.0}};
    if (stack && key == stack_key) return {{stack_action, event.pressed ? 1.0 : 0.0}};
    return {};
  }
  // Hands over the held actions and empties the list in one step, so a second call returns nothing
  // until a test fills it again.
  std::vector<Bound> take_held() override { return std::exchange(held, {}); }

  std::vector<std::string> maps{"GlobalActionMap"};
  std::vector<std::string> bound;
  std::vector<Bound> held;
  std::string global_key = "f1";
  bv_gameplay::client::binds::BindAction global_action = bv_gameplay::client::binds::BindAction::ToggleHelp;
  std::string stack_key = "w";
  bv_gameplay::client::binds::BindAction stack_action = bv_gameplay::client::binds::BindAction::MoveForward;
  Trace trace;
};

// A host over a temporary asset tree (with "data/binds.ron" copied from the program's own
// assets) and a data directory, and a client on recording fakes.
struct Fixture {
  // Members are built in the order they are declared below, not in the order written here. The
  // trace, the directory and the four fakes must therefore stay above the host and client that are
  // built from them.
  Fixture()
      : dir("client_glue"),
        host(make_fs(dir), log::Logger(std::nullopt, false), std::make_unique<FakeAudio>(audio_trace)),
        client(host, Ports{net, screens, rules, input}) {}

  // Static because it runs while the Fixture is still being built. The directories must exist
  // before the copy, and a missing source file makes copy_file throw, which fails the test at
  // setup. The missions directory is left empty.
  static fs::GameFs make_fs(const bv_base::testing::TempDir& d) {
    std::filesystem::create_directories(d / "assets/data");
    std::filesystem::create_directories(d / "assets/missions");
    std::filesystem::create_directories(d / "data");
    std::filesystem::copy_file(std::filesystem::path(BV_SOURCE_DIR) / "assets/data/binds.ron",
                               d / "assets/data/binds.ron");
    return fs::GameFs::with_mods(d / "assets", d / "data", {});
  }

  // The cast is valid because the constructor put a FakeAudio into the host; it would not be if a
  // test replaced host.audio with another type.
  FakeAudio& audio() { return static_cast<FakeAudio&>(*host.audio); }
  // The log's lines, texts only.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> out;
    for (const auto& [level, text] : host.log.lines()) out.push_back(text);
    return out;
  }
  // Compares the whole text of a line, so a part of a message does not match and leading spaces or
  // line breaks must be given too.
  bool logged(std::string_view text) const {
    for (const auto& [level, line] : host.log.lines()) {
      if (line == text) return true;
    }
    return false;
  }

  // Declared first so that it is destroyed last: the FakeAudio inside the host holds a reference
  // to it.
  Trace audio_trace;
  bv_base::testing::TempDir dir;
  FakeNet net;
  FakeScreens screens;
  FakeRules rules;
  FakeInput input;
  host::EngineHost host;
  // Declared last, so it is destroyed before the host and the fakes it works on.
  Client client;
};

}  // namespace bv_engine::client::testing
