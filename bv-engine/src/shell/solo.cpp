// Launching games from the menus and the solo campaign's run.
#include <algorithm>

#include <fmt/format.h>

#include <bv_assets/layout.hpp>
#include <bv_base/fatal.hpp>
#include <bv_base/legacy.hpp>

#include "bv_engine/host/canvas.hpp"
#include "bv_engine/shell/shell.hpp"

namespace bv_engine::shell {

namespace {

using bv_shell::solo::SoloRun;

// Guards the server settings: fatal is called as soon as the link no longer has the server in its
// slot. The launch functions check on entry, and launch_local and host_game check again after
// starting the server, because they still have a setting to change then.
void require_server(Shell& shell) {
  if (!shell.link->server_in_slot())
    bv_base::fatal("server state changed while the server runs");
}

// Negative values become 0 instead of wrapping, so -1 gives 0 and not 4294967295.
std::uint32_t unsigned_of(std::int32_t value) {
  return value < 0 ? 0u : static_cast<std::uint32_t>(value);
}

// Caps at INT32_MAX before the cast: 3000000000 becomes 2147483647 rather than a negative number.
std::int32_t signed_of(std::uint32_t value) {
  return static_cast<std::int32_t>(std::min<std::uint32_t>(value, INT32_MAX));
}

void save_progress(Shell& shell, fs::GameFs& files, log::Logger& log) {
  write_printed(shell, files, log, "progress.ron", bv_shell::save::save_progress_text(shell.progress));
}

}  // namespace

// An inactive shell gets no loading screen, but the callers go on with their launch either way.
// The loading details are reset first, so the screen does not start with those of an earlier load.
void show_loading(Shell& shell, canvas::Canvas& screens, std::uint64_t now) {
  if (!shell.active) return;
  shell.loading = LoadingInfo{};
  canvas::set_content_raw(screens, now, canvas::loadingGui);
}

// The counterpart of pull_run, and the field pairs must match there: survival_lost travels as
// bonus_paid and boss_due as bosses. The run's next and played are not copied, since pull_run
// takes them from the link's campaign position.
void push_run(SoloRecord& record, const SoloRun& run) {
  record.solo_score = run.score;
  record.lives = signed_of(run.lives);
  record.bronze = run.bronze;
  record.silver = run.silver;
  record.gold = run.gold;
  record.brains = run.brains;
  record.brains_total = run.brains_total;
  record.bonus_paid = signed_of(run.survival_lost);
  record.bosses = signed_of(run.boss_due);
}

// Clears only what belongs to a single level; the total score, lives and medals carry over.
void prepare_next_level(SoloRecord& record) {
  record.level_score = 0.0;
  record.bonus_paid = 0;
}

// The braces fill LevelScales by position, so the order damage, armor, fire has to follow the
// order of its fields.
LevelScales level_scales(const bv_shell::solo::SpLevel& level) {
  return {bv_base::legacy::atof_f32(level.field("damage_scale")),
          bv_base::legacy::atof_f32(level.field("armor_scale")),
          bv_base::legacy::atof_f32(level.field("fire_scale"))};
}

void launch_local(Shell& shell, canvas::Canvas& screens, std::uint64_t now, std::string_view mission) {
  require_server(shell);
  shell.link->set_campaign(false);
  shell.link->set_target_practice(false);
  // Only this launch clears the rotation; host_game leaves it as it is.
  shell.link->clear_rotation();
  shell.link->set_return_content(canvas::tankSelectionGui);
  show_loading(shell, screens, now);
  shell.link->create_server(mission);
  // The local player can join only once create_server has run, so this order is fixed.
  shell.link->connect_local(shell.prefs.player_name(), shell.prefs.team(),
                            shell.prefs.get("player.tank"));
  require_server(shell);
  shell.link->set_ai_control(false);
}

void host_game(Shell& shell, canvas::Canvas& screens, std::uint64_t now, std::string_view mission) {
  require_server(shell);
  shell.link->set_campaign(false);
  shell.link->set_target_practice(false);
  // The two flags are read before the launch and handed on unchanged to launch_listen.
  const auto [first, second] = shell.link->listen_flags();
  shell.link->set_return_content(canvas::joinGameGui);
  show_loading(shell, screens, now);
  shell.link->launch_listen(mission, first, second);
  require_server(shell);
  shell.link->set_ai_control(false);
}

void start_solo_level(Shell& shell, canvas::Canvas& screens, std::uint64_t now) {
  require_server(shell);
  shell.link->set_campaign(false);
  shell.link->set_return_content(canvas::tankSelectionGui);
  show_loading(shell, screens, now);
  shell.link->launch_campaign();
}

void start_target_practice(Shell& shell, canvas::Canvas& screens, std::uint64_t now) {
  require_server(shell);
  shell.link->set_campaign(false);
  shell.link->set_return_content(canvas::loadPlayerGui);
  show_loading(shell, screens, now);
  shell.link->launch_target_practice();
}

// Needs no server in the slot, unlike the launches above, because it connects to an address. The
// time scale goes back to 1 first, so one left by an earlier game does not carry into this
// session.
void join(Shell& shell, canvas::Canvas& screens, std::uint64_t now, std::string_view address,
          std::string_view password, std::string_view team) {
  shell.link->set_password(password);
  shell.link->set_time_scale(VarValue::Int(1));
  shell.link->set_return_content(canvas::joinGameGui);
  show_loading(shell, screens, now);
  shell.link->connect_to(address, password, shell.prefs.player_name(), team);
}

// Assigns nothing to the shell until both the level table and the new run exist, so a failure
// returns false with the old run, tally and rank still in place.
bool new_run_at(Shell& shell, const fs::GameFs& files, log::Logger& log, std::uint32_t level) {
  auto table = levels(shell, files, log);
  if (!table) return false;
  auto fresh = SoloRun::starting_at(std::move(*table), level);
  if (!fresh) return false;
  shell.run = std::move(fresh);
  shell.tally.reset();
  shell.last_run_rank.reset();
  shell.solo_over = false;
  return true;
}

void continue_solo_run(Shell& shell, canvas::Canvas& screens, std::uint64_t now) {
  if (shell.run) {
    // The bonus is cleared here and, through prepare_next_level, in the player's record as well.
    // Clearing only the run would not last, because pull_run copies bonus_paid back over
    // survival_lost.
    shell.run->survival_lost = 0;
    shell.tally.reset();
    shell.link->with_local_record(prepare_next_level);
  }
  show_lives_hud(shell);
  shell.link->set_return_content(canvas::tankSelectionGui);
  show_loading(shell, screens, now);
  shell.link->next_round();
}

void apply_level_scales(Shell& shell) {
  if (!shell.run) return;
  const std::uint32_t index = shell.run->next;
  // The run counts levels from 1 while the vector counts from 0. With 10 levels, next 10 picks
  // levels[9]; 0 and 11 both leave the scales untouched.
  if (index < 1 || index > shell.run->levels.size()) return;
  shell.link->apply_solo_scales(level_scales(shell.run->levels[index - 1]));
}

void show_lives_hud(Shell& shell) {
  // The "3" stands only while the link reports no local mapping. Once mapped, a missing record or
  // lives value gives an empty text instead.
  std::string text = "3";
  if (shell.link->local_mapped()) {
    const auto record = shell.link->local_record();
    text = record && record->lives ? std::to_string(*record->lives) : std::string();
  }
  shell.link->show_lives(text);
}

// Moves the run on to the next level whose mission file exists and describes it. An empty result
// means there is no run, the restart failed, the levels ran out or none of those tried could be
// found.
std::optional<NextSoloMission> next_sp_mission(Shell& shell, fs::GameFs& files, log::Logger& log,
                                               bool restart) {
  // A restart replaces the run only once played has reached start. With start 5, a run at played 4
  // is kept, while one at played 5 gives way to a new run from level 1.
  if (restart && (!shell.run || shell.run->played >= shell.run->start)) {
    if (!new_run_at(shell, files, log, 1)) return std::nullopt;
  }
  if (!shell.run) return std::nullopt;
  SoloRun& run = *shell.run;
  const auto* level = run.advance_level();
  if (level == nullptr) {
    if (!run.error().empty()) log.warn(fmt::format("solo: {}", run.error()));
    return std::nullopt;
  }
  // Bounds the skipping in case advance_level keeps supplying levels. With 3 levels, the first
  // miss and three more are tolerated as tries, and the fourth miss ends the search.
  std::size_t budget = run.levels.size();
  for (;;) {
    const std::string path = bv_assets::layout::mission(level->mission).value_or(level->mission);
    // A mission without a layout path is skipped even if a file has its bare name; the fallback in
    // path only serves the log line.
    if (bv_assets::layout::mission(level->mission) && files.exists(path)) {
      // The progress file is rewritten only when record_reached returns true.
      if (shell.progress.record_reached(shell.prefs.player_name(), run.played))
        save_progress(shell, files, log);
      return NextSoloMission{path, *level, run.next, run.played};
    }
    log.warn(
        fmt::format("solo: {} is not in the game data; level {} skipped", path, level->number));
    if (budget == 0) {
      log.warn("solo: no level of the campaign is in the game data");
      return std::nullopt;
    }
    --budget;
    level = run.advance_level();
    if (level == nullptr) return std::nullopt;
  }
}

void offer_high_score(Shell& shell, fs::GameFs& files, log::Logger& log, double score) {
  if (shell.players.record_solo_score(score))
    write_printed(shell, files, log, "players.ron", bv_shell::save::save_players_text(shell.players));
}

// Overwrites the run with the player's record and the campaign position. Absent fields become 0,
// and an absent record zeroes all the counters; without a local mapping the run stays as it was.
void pull_run(Shell& shell, SoloRun& run) {
  if (!shell.link->local_mapped()) return;
  const SoloRecord record = shell.link->local_record().value_or(SoloRecord{});
  run.score = record.solo_score.value_or(0.0);
  run.lives = unsigned_of(record.lives.value_or(0));
  run.bronze = record.bronze.value_or(0);
  run.silver = record.silver.value_or(0);
  run.gold = record.gold.value_or(0);
  run.brains = record.brains.value_or(0);
  run.brains_total = record.brains_total.value_or(0);
  run.survival_lost = unsigned_of(record.bonus_paid.value_or(0));
  run.boss_due = unsigned_of(record.bosses.value_or(0));
  if (!shell.link->server_in_slot()) bv_base::fatal("server state read while the server runs");
  const auto [index, advanced] = shell.link->campaign_position();
  // A missing index becomes 0, which apply_level_scales treats as no level.
  run.next = index.value_or(0);
  run.played = advanced.value_or(0);
}

void solo_end_game(Shell& shell, fs::GameFs& files, log::Logger& log, canvas::Canvas& screens, std::uint64_t now) {
  if (!shell.active) return;
  const std::string name = shell.prefs.player_name();
  // Moving from an optional leaves it engaged with a moved-from value, so the reset on the next
  // line is needed to make it truly empty.
  std::optional<SoloRun> run = std::move(shell.run);
  shell.run.reset();
  if (!run) {
    // With neither a run nor a loaded level table there is nothing to score, so no file is written
    // and no screen shown.
    if (!shell.levels) return;
    run.emplace(*shell.levels);
  }
  // Has to come before end_run, so that the ranking uses the final counters.
  pull_run(shell, *run);
  const auto rank = run->end_run(shell.players, shell.hiscores, name);
  const auto entries = shell.hiscores.entries().value_or(std::vector<bv_shell::hiscores::HiScore>{});
  std::optional<bv_shell::hiscores::HiScore> row;
  // The rank is an index from 0: with 10 entries, rank 9 gives the last row and rank 10 gives
  // none.
  if (rank && *rank < entries.size()) row = entries[*rank];
  shell.progress.record_hiscore(row, run->start, entries);
  shell.last_run_rank = rank;
  shell.solo_over = true;
  // The finished run goes back into the shell, where next_sp_mission can still compare its played
  // and start on a restart.
  shell.run = std::move(run);
  write_printed(shell, files, log, "players.ron", bv_shell::save::save_players_text(shell.players));
  write_printed(shell, files, log, "hiscores.ron", bv_shell::save::save_hiscores_text(shell.hiscores));
  save_progress(shell, files, log);
  canvas::set_content_raw(screens, now, canvas::soloGameOverGui);
}

// Drops the run without ranking or saving it, unlike solo_end_game.
void end_solo_game(Shell& shell) {
  shell.run.reset();
  shell.link->set_time_scale(VarValue::Int(1));
  shell.link->disconnect();
}

void answer_message(Shell& shell, audio::Audio& sound, canvas::Canvas& screens, std::uint64_t now, bool yes) {
  if (!shell.message) return;
  // The message is taken out before anything acts on it, so a second answer finds none and a
  // message raised by the calls below is not wiped.
  const ShellMessage message = std::move(*shell.message);
  shell.message.reset();
  // From kind 4 up the answer itself is ignored: both yes and no lead back to a menu.
  if (message.kind >= 4) {
    sound.stop_all();
    if (shell.link->music()) sound.music_stop();
    shell.link->client_disconnected();
    // Read before it is overwritten with 255, which marks that no return screen is set and falls
    // back to joinGameGui.
    const std::uint8_t back = shell.link->return_content();
    shell.link->set_return_content(255);
    if (back == 255) {
      show(shell, screens, now, canvas::joinGameGui, "");
    } else if (screens.content() != back) {
      show(shell, screens, now, back, "");
    }
    shell.link->switch_to_shell_resolution();
    return;
  }
  // Kind 2 follows leave_on_no for either answer. For the others, yes uses the kind itself, so yes
  // to kind 1 disconnects and yes to kind 3 only resets the time scale.
  const std::uint8_t action =
      message.kind == 2 ? message.leave_on_no : (yes ? message.kind : message.leave_on_no);
  if (action == 1) shell.link->disconnect();
  shell.link->set_time_scale(VarValue::Int(1));
}

}  // namespace bv_engine::shell
