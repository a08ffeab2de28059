// An engine host with the shell, a recording audio object and a fake of the rules server,
// client glue and network session, over a small asset tree and data directory of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <bv_base/testing/temp_dir.hpp>

#include "bv_engine/host/canvas.hpp"
#include "bv_engine/host/host.hpp"
#include "bv_engine/shell/shell.hpp"
#include "bv_engine/testing/trace_audio.hpp"
#include "user_files.hpp"

namespace bv_engine::shell_test {

using Trace = std::vector<std::string>;

// The rules server, client glue and network session: state the tests set and read, and a
// trace of every call.
class FakeLink final : public shell::Link {
 public:
  // The trace is held by reference and shared with the other fakes, so it must outlive this
  // object.
  explicit FakeLink(Trace& trace) : trace_(trace) {}

  // The public fields are the answers the fake gives. Reading them through the interface leaves no
  // trace line, so a test sees just the calls that change something.
  bool in_slot = true;
  bool campaign_flag = false;
  std::optional<bool> multiplayer_setting;
  std::pair<bool, bool> listen{true, false};
  std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>> position;
  bool mapped = false;
  bool live = false;
  // Empty until a test sets it, which stands for a local player without a record.
  std::optional<shell::SoloRecord> record;
  std::uint8_t back = 255;
  std::string password;
  std::string time_scale = "1";
  bool music_on = false;

  bool server_in_slot() override { return in_slot; }
  bool campaign() override { return campaign_flag; }
  // Besides tracing, this updates the flag, so later calls to campaign() see the change. The
  // setters for target practice and AI control are traced and otherwise forgotten.
  void set_campaign(bool on) override {
    campaign_flag = on;
    note(fmt::format("campaign {}", on));
  }
  void set_target_practice(bool on) override { note(fmt::format("target_practice {}", on)); }
  void clear_rotation() override { note("clear_rotation"); }
  void set_ai_control(bool on) override { note(fmt::format("ai_control {}", on)); }
  std::pair<bool, bool> listen_flags() override { return listen; }
  std::optional<bool> multiplayer() override { return multiplayer_setting; }
  std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>> campaign_position()
      override {
    return position;
  }
  void create_server(std::string_view m) override { note(fmt::format("create_server {}", m)); }
  void launch_listen(std::string_view m, bool a, bool b) override {
    note(fmt::format("launch_listen {} {} {}", m, a, b));
  }
  void launch_campaign() override { note("launch_campaign"); }
  void launch_target_practice() override { note("launch_target_practice"); }
  void next_round() override { note("next_round"); }
  void apply_solo_scales(const shell::LevelScales& s) override {
    note(fmt::format("apply_solo_scales {} {} {}", s.damage_scale, s.armor_scale, s.fire_scale));
  }
  bool local_mapped() override { return mapped; }
  bool local_live() override { return live; }
  std::optional<shell::SoloRecord> local_record() override { return record; }
  // The change runs at once on the stored record, so a test can read the result from the record
  // field. Without a record it is not called, and neither case is traced.
  void with_local_record(const std::function<void(shell::SoloRecord&)>& change) override {
    if (record) change(*record);
  }
  void connect_local(std::string_view n, std::string_view t, std::string_view k) override {
    note(fmt::format("connect_local {}|{}|{}", n, t, k));
  }
  // Prints the password passed in and the one stored before it, so one line shows both whether
  // they agree and whether the storing came first.
  void connect_to(std::string_view a, std::string_view p, std::string_view n,
                  std::string_view t) override {
    note(fmt::format("connect_to {}|{}|{}|{} (password stored: {})", a, p, n, t, password));
  }
  // Leaves no line of its own; the stored value shows up in the next connect_to line.
  void set_password(std::string_view p) override { password = std::string(p); }
  // The word "text" marks a value held as a string, so a test can tell the string 1 from the
  // number 1. The time_scale field keeps the text form of either.
  void set_time_scale(const shell::VarValue& v) override {
    time_scale = v.as_string();
    note(fmt::format("time_scale {}{}", v.as_str() ? "text " : "", time_scale));
  }
  std::uint8_t return_content() override { return back; }
  // Stored as well as traced, so return_content() gives the new id from then on.
  void set_return_content(std::uint8_t id) override {
    back = id;
    note(fmt::format("return_content {}", id));
  }
  void disconnect() override { note("disconnect"); }
  void show_lives(std::string_view text) override { note(fmt::format("lives '{}'", text)); }
  bool music() override { return music_on; }
  void client_disconnected() override { note("client_disconnected"); }
  void switch_to_shell_resolution() override { note("shell_resolution"); }
  // The preferences are left untouched; just the level is recorded.
  void declare_detail(bv_shell::prefs::Prefs&, std::uint8_t level) override {
    note(fmt::format("detail {}", level));
  }

 private:
  // The prefix tells these lines from those of the canvas effects and the audio, which go into the
  // same trace.
  void note(std::string line) { trace_.push_back("link." + std::move(line)); }
  Trace& trace_;
};

// Records the canvas's effects on the modules around it.
class FakeEffects final : public canvas::Effects {
 public:
  // Shares the trace with the link, so the order of calls across both objects can be compared in
  // one list.
  explicit FakeEffects(Trace& trace) : trace_(trace) {}
  // By default the pointer capture follows the cursor; tests turn it off to see the capture left
  // alone.
  bool follows = true;
  bool solo = false;
  bool capture_follows_cursor() override { return follows; }
  void push_move_map() override { trace_.push_back("push MoveMap"); }
  void pop_move_map() override { trace_.push_back("pop MoveMap"); }
  bool solo_campaign() override { return solo; }
  void play_wake(bool s, std::uint64_t now) override {
    trace_.push_back(fmt::format("play_wake {} {}", s, now));
  }
  void end_game_opened() override { trace_.push_back("end_game_opened"); }

 private:
  Trace& trace_;
};

// Files of the asset tree, relative paths with their text.
using Files = std::vector<std::pair<std::string, std::string>>;

// Owns one complete host with its own temporary folder, so tests do not see each other's files or
// state. The folder is the first member and therefore the last destroyed, after the host that
// works in it.
class Rig {
  bv_base::testing::TempDir tmp_{"shell"};
  std::filesystem::path data_;

 public:
  // By default there are no asset files and the data directory can be written. Assets are put in
  // place before the file system object is built over them.
  explicit Rig(const Files& assets = {}, bool data_writable = true) {
    const auto root = tmp_.path() / "assets";
    // Created even without assets, so that the mission folder is present but empty.
    std::filesystem::create_directories(root / "missions");
    for (const auto& [path, text] : assets) test_files::put(root / path, text);
    // A data directory below a plain file cannot be written.
    if (data_writable) {
      data_ = tmp_.path() / "data";
      std::filesystem::create_directories(data_);
    } else {
      // A plain file in the path makes creating the directory fail for every user. Removed
      // permissions would not stop a privileged account.
      test_files::put(tmp_.path() / "blocker", "x");
      data_ = tmp_.path() / "blocker" / "data";
    }
    auto shell = std::make_unique<shell::Shell>();
    auto fake = std::make_unique<FakeLink>(trace);
    // The plain pointer is taken before ownership moves into the shell; it stays valid for as long
    // as the host keeps that shell.
    link = fake.get();
    shell->link = std::move(fake);
    host::Parts parts;
    parts.shell = std::move(shell);
    // The file system starts without mods, and the audio object writes into the same trace as the
    // fakes. A test that needs mods replaces host->fs afterwards.
    host = std::make_unique<host::EngineHost>(fs::GameFs::with_mods(root, data_, {}),
                                              log::Logger(std::nullopt, false),
                                              std::make_unique<testing::TraceAudio>(trace),
                                              std::move(parts));
    // The effects can be attached only now, because the canvas is part of the host. The local
    // variable hides the member of the same name, hence this-> below.
    auto effects = std::make_unique<FakeEffects>(trace);
    this->effects = effects.get();
    host->canvas.effects = std::move(effects);
  }

  // The host keeps the shell in its own form; shell::of gives back the concrete type the tests
  // work on.
  shell::Shell& shell() { return shell::of(host->shell); }
  const std::filesystem::path& data() const { return data_; }
  const std::filesystem::path& dir() const { return tmp_.path(); }

  // The log lines of one level ("I", "W", "E" prefix and the text).
  std::vector<std::string> log() const {
    std::vector<std::string> out;
    // Lines of every level are returned, in their logged order. The level's number picks its
    // letter, 0 for I, 1 for W and 2 for E, so a warning reads "W shell: no solo levels".
    for (const auto& [level, text] : host->log.lines())
      out.push_back(fmt::format("{} {}", "IWE"[static_cast<int>(level)], text));
    return out;
  }

  // Declared before the host and so destroyed after it: the fakes and the audio object inside the
  // host refer to it until they are gone.
  Trace trace;
  // Both pointers look into objects the host owns. They are for setting and reading the fakes and
  // must not be deleted or used once the host is replaced.
  FakeLink* link = nullptr;
  FakeEffects* effects = nullptr;
  std::unique_ptr<host::EngineHost> host;
};

}  // namespace bv_engine::shell_test
