// The backend's profiles, tanks and garage preview, solo status, high scores and round results,
// and the engine borrows every operation takes.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include <bv_base/convert.hpp>
#include <bv_base/fatal.hpp>
#include <bv_base/legacy.hpp>
#include <bv_base/text.hpp>
#include <bv_gameplay/server/state.hpp>
#include <bv_menu/art.hpp>
#include <bv_menu/context_port.hpp>
#include <bv_shell/catalog.hpp>
#include <bv_shell/save.hpp>

#include "bv_engine/client/engine_ports.hpp"
#include "bv_engine/menu/backend.hpp"
#include "bv_engine/menu/bridge.hpp"
#include "bv_engine/session/sender.hpp"
#include "bv_engine/session/session.hpp"
#include "bv_engine/server/glue.hpp"
#include "bv_engine/shell/shell.hpp"
#include "menu/common.hpp"

namespace bv_engine::menu {

using bv_base::convert::sat_cast;
namespace catalog = bv_shell::catalog;
namespace solo = bv_shell::solo;

// --- borrows ---------------------------------------------------------------------------------

Backend::Borrow::Borrow(Backend& backend, bool exclusive) : backend_(backend), exclusive_(exclusive) {
  // One counter holds the whole state: 0 is free, a positive number counts the shared borrows and
  // -1 is one exclusive borrow. Shared borrows may nest, but an exclusive one needs the counter at
  // 0. A conflict ends the program instead of waiting, so a method must close its borrow before
  // calling another that needs a conflicting one.
  std::int32_t& n = backend_.borrows_;
  if (exclusive ? n != 0 : n < 0) bv_base::fatal("menu backend: the engine is already borrowed");
  n = exclusive ? -1 : n + 1;
}

Backend::Borrow::~Borrow() {
  std::int32_t& n = backend_.borrows_;
  // The constructor's check guarantees that an exclusive borrow was alone, so it can go straight
  // back to 0; a shared one only takes itself off the count.
  n = exclusive_ ? 0 : n - 1;
}

host::EngineHost& Backend::Borrow::host() const { return backend_.host_; }

// --- profiles --------------------------------------------------------------------------------

std::string player_error(bv_shell::players::PlayerError error) { return bv_shell::players::message(error); }

std::vector<mb::PlayerInfo> Backend::players() {
  // The list is built once and kept until players_changed() drops it. Code that alters the
  // profiles must go through that method, or the menu keeps showing the old list.
  if (!player_cache_) {
    const Borrow b = shared();
    const auto& list = shell::of(b.host().shell).players;
    std::vector<mb::PlayerInfo> out;
    for (std::size_t i = 0; i < list.count() && i < bv_shell::players::kMaxPlayers; ++i) {
      auto [name, ratio, games, best] = list.stats(i);
      out.push_back({std::move(name), std::move(ratio), std::move(games), std::move(best)});
    }
    player_cache_ = std::move(out);
  }
  return *player_cache_;
}

std::optional<std::size_t> Backend::player_index(std::string_view name) {
  const auto list = players();
  // The match is exact, including case, whereas create_player compares without case. The list is a
  // copy, so the position is valid only until the profiles change.
  const auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.name == name; });
  if (it == list.end()) return std::nullopt;
  return static_cast<std::size_t>(it - list.begin());
}

std::optional<std::string> Backend::current_player() {
  std::string name;
  {
    const Borrow b = shared();
    name = shell::of(b.host().shell).prefs.get("player.name");
  }
  // The stored name counts only while a profile of that name exists, so one left over from a
  // deleted profile gives no current player.
  if (bv_base::text::trim(name).empty() || !player_index(name)) return std::nullopt;
  return name;
}

void Backend::players_changed() {
  {
    // Callers must have closed their own borrow by now. The order inside matters: the profiles are
    // made ready for saving, then the selected name is read, the file written and the name put
    // into the preferences.
    const Borrow b = exclusive();
    shell::Shell& sh = shell::of(b.host().shell);
    sh.players.prepare_save();
    const std::string selected = sh.players.name(sh.players.last_selection());
    shell::write_printed(sh, b.host().fs, b.host().log, "players.ron", bv_shell::save::save_players_text(sh.players));
    // With no selection the old name stays in the preferences; current_player() still checks it
    // against the list.
    if (!selected.empty()) sh.prefs.set("player.name", selected);
  }
  player_cache_.reset();
}

void Backend::player_chosen() {
  const Borrow b = exclusive();
  shell::Shell& sh = shell::of(b.host().shell);
  // A newly chosen player starts without a team from the previous one.
  sh.prefs.set("player.team", "");
  // The screen changes only while the shell is active.
  if (sh.active) canvas::set_content_raw(b.host().canvas, b.host().sched.now, canvas::tankSelectionGui);
}

tl::expected<void, std::string> Backend::select_player(std::string_view name) {
  const auto index = player_index(name);
  if (!index) return tl::unexpected(fmt::format("No player named \"{}\"", name));
  {
    const Borrow b = exclusive();
    shell::Shell& sh = shell::of(b.host().shell);
    // An early return leaves the file, the cache and the list of actions untouched, since all of
    // those are updated only after success.
    if (auto done = sh.players.select(*index, sh.prefs); !done) return tl::unexpected(player_error(done.error()));
  }
  // The block above has to end first: players_changed() and player_chosen() each take an exclusive
  // borrow, and a second one on top would be fatal.
  players_changed();
  player_chosen();
  data_.actions.push_back(fmt::format("select {}", name));
  return {};
}

tl::expected<void, std::string> Backend::create_player(std::string_view name) {
  // Trimming comes before all checks, so " Ann " is tested and created as "Ann".
  const std::string trimmed(bv_base::text::trim(name));
  if (trimmed.empty()) return tl::unexpected(player_error(bv_shell::players::PlayerError::empty_name));
  const auto list = players();
  if (list.size() >= bv_shell::players::kMaxPlayers) {
    return tl::unexpected(player_error(bv_shell::players::PlayerError::too_many));
  }
  // Case is ignored, so "ann" is refused while "Ann" exists.
  if (std::any_of(list.begin(), list.end(), [&](const auto& p) { return bv_base::text::iequals(p.name, trimmed); })) {
    return tl::unexpected(fmt::format("A player named \"{}\" already exists.", trimmed));
  }
  {
    const Borrow b = exclusive();
    shell::Shell& sh = shell::of(b.host().shell);
    if (auto made = sh.players.create(trimmed, sh.prefs); !made) return tl::unexpected(player_error(made.error()));
  }
  players_changed();
  player_chosen();
  // Set only for a new profile; wants_tutorial_prompt() hands it out once.
  data_.tutorial_prompt = true;
  data_.actions.push_back(fmt::format("create {}", trimmed));
  return {};
}

tl::expected<void, std::string> Backend::delete_player(std::string_view name) {
  const auto index = player_index(name);
  if (!index) return tl::unexpected(fmt::format("No player named \"{}\"", name));
  {
    const Borrow b = exclusive();
    shell::Shell& sh = shell::of(b.host().shell);
    if (auto gone = sh.players.remove(*index, sh.prefs); !gone) return tl::unexpected(player_error(gone.error()));
    // Progress is kept by name, so it has to go with the profile; a later player of the same name
    // would otherwise inherit it. It has its own file, which is written here, while
    // players_changed() takes care of the profiles.
    sh.progress.forget(name);
    shell::write_printed(sh, b.host().fs, b.host().log, "progress.ron",
                         bv_shell::save::save_progress_text(sh.progress));
  }
  players_changed();
  data_.actions.push_back(fmt::format("delete {}", name));
  return {};
}

// Reading clears the flag, so a second call returns false until another profile is created.
bool Backend::wants_tutorial_prompt() { return std::exchange(data_.tutorial_prompt, false); }

bool Backend::tutorial_available() {
  // Looked up once and then remembered, for a negative answer too.
  if (!data_.tutorial) {
    const Borrow b = shared();
    data_.tutorial = bv_menu::art::tutorial_available(b.host().fs.root());
  }
  return *data_.tutorial;
}

// --- tanks -----------------------------------------------------------------------------------

namespace {

// The figures of a tank choice when its definition does not override them.
struct TankFigures {
  float max_speed, accel_rate, turn_rate, damage_amount, armor_scale;
};
// Rows are matched by index to catalog::kTankChoices, so both lists must keep the same order and
// this one must not be the shorter.
constexpr std::array<TankFigures, 4> kTankFigures{{
    {15.9f, 14.0f, 61.0f, 11.8f, 1.0f},
    {11.9f, 12.0f, 68.0f, 14.0f, 1.0f},
    {9.1f, 8.5f, 82.0f, 21.0f, 1.0f},
    {16.0f, 15.0f, 61.0f, 10.0f, 1.8f},
}};

constexpr std::string_view kLockText = "Score more than 500,000 points in a solo campaign to unlock.";

bool baby_boss(const shell::Shell& sh) { return catalog::baby_boss_available(sh.players, sh.prefs); }

}  // namespace

std::vector<mb::TankInfo> Backend::tanks() {
  const Borrow b = exclusive();
  const bool unlocked = baby_boss(shell::of(b.host().shell));
  std::vector<mb::TankInfo> out;
  for (std::size_t i = 0; i < catalog::kTankChoices.size(); ++i) {
    const auto& choice = catalog::kTankChoices[i];
    TankFigures f = kTankFigures[i];
    if (const auto def = b.host().defs.get(choice.definition)) {
      // Replaces a figure only when the definition has text for it. A missing or blank entry keeps
      // the table's value, where atof would otherwise turn blank text into 0.
      const auto take = [&def](std::string_view key, float& value) {
        const auto text = def->get(key);
        if (text && !bv_base::text::trim(*text).empty()) value = bv_base::convert::to_f32(bv_base::legacy::atof(*text));
      };
      take("max_speed", f.max_speed);
      take("accel_rate", f.accel_rate);
      take("turn_rate", f.turn_rate);
      take("damage_amount", f.damage_amount);
      take("armor_scale", f.armor_scale);
    }
    // NaN needs its own test because clamp would let it through.
    const auto bar = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); };
    mb::TankInfo info;
    info.name = std::string(choice.label);
    // The divisors 16, 15, 82 and 21 are the highest values in the columns of kTankFigures, so the
    // best tank fills each bar. Damage is divided by the armor scale first: the fourth tank gets
    // 10 / 1.8 / 21, about 0.26. The floor of 0.01 prevents a division by zero.
    info.bars = {bar(f.max_speed / 16.0f), bar(f.accel_rate / 15.0f), bar(f.turn_rate / 82.0f),
                 bar(f.damage_amount / std::max(f.armor_scale, 0.01f) / 21.0f)};
    // Only the last of the four choices can be locked, and it still appears in the list together
    // with the reason.
    info.locked = i == 3 && !unlocked;
    if (info.locked) info.lock_reason = std::string(kLockText);
    out.push_back(std::move(info));
  }
  return out;
}

std::size_t Backend::selected_tank() {
  const Borrow b = exclusive();
  const auto index = static_cast<std::size_t>(shell::of(b.host().shell).prefs.values().chosen_tank);
  // Values 0 to 2 are taken as they are. A negative value wraps to a huge one in the cast and is
  // handled like 3 and above: the fourth tank if it is unlocked, otherwise tank 1.
  if (index < 3) return index;
  return baby_boss(shell::of(b.host().shell)) ? 3 : 1;
}

void Backend::select_tank(std::size_t index) {
  {
    const Borrow b = exclusive();
    // A locked or unknown tank is ignored without a message, and no action is recorded.
    if (index > 3 || (index == 3 && !baby_boss(shell::of(b.host().shell)))) return;
    shell::of(b.host().shell).prefs.set("player.tank", std::to_string(index));
  }
  data_.actions.push_back(fmt::format("tank {}", index));
}

std::optional<bv_gui::TextureId> Backend::tank_preview(std::size_t index, std::array<std::uint32_t, 2> size) {
  if (index > 3) return std::nullopt;
  const Borrow b = shared();
  const auto& choice = catalog::kTankChoices[index];
  const std::filesystem::path dir = b.host().fs.root() / "models" / "tanks";
  // The request is stored on each valid call, even if a picture is ready, so it follows the
  // current tank and size. The caller gets nothing until the stored preview belongs to this index,
  // which keeps another tank's picture from showing up.
  data_.preview_request = PreviewRequest{dir / std::string(choice.shape), dir / std::string(choice.brain_jar), index, size};
  if (data_.preview_tank == index && data_.preview) return *data_.preview;
  return std::nullopt;
}

// --- solo campaign ---------------------------------------------------------------------------

namespace {

std::int64_t score_of(double value) { return sat_cast<std::int64_t>(value); }

// The level at `position`, following its loop target once; none outside the list.
const solo::SpLevel* level_at(const std::vector<solo::SpLevel>& levels, std::uint64_t position) {
  if (position >= levels.size()) return nullptr;
  const solo::SpLevel& level = levels[position];
  if (level.goto_level == 0) return &level;
  // The target counts from 1, with 0 meaning none, so goto_level 5 leads to index 4.
  const std::uint64_t target = std::uint64_t{level.goto_level} - 1;
  return target < levels.size() ? &levels[target] : nullptr;
}

}  // namespace

bool can_continue(const shell::Shell& shell, const session::Session* session, const game::Play& play,
                  const server::ServerGlue* glue) {
  // All of these must hold: a stored run, both ends of a session, a running simulation, a living
  // link from the server end to a tank, and a present server set up for the solo campaign. The
  // order also guards the pointers that later lines use.
  if (!shell.run) return false;
  if (!session || !session->client_end || !session->server_end || !play.sim) return false;
  const auto control = session->control_objects.find(*session->server_end);
  if (control == session->control_objects.end() || !play.sim->entities.tank(control->second)) return false;
  return glue && glue->server_present() && glue->server_for_read().setup.is_solo_campaign();
}

mb::SoloTally solo_tally(const solo::Tally& tally) {
  mb::SoloTally out;
  // The Solo screen shows this score until the first step, whose running score grows from it.
  out.start_score = score_of(tally.score_before);
  out.start_lives = static_cast<std::int32_t>(std::min<std::uint32_t>(tally.lives_before, std::numeric_limits<std::int32_t>::max()));
  const auto store = [&](const solo::Counted& c) {
    // An icon number beyond the array is skipped, so a tally with an unknown icon can't write
    // outside it.
    if (c.icon < out.unit_points.size()) out.unit_points[c.icon] = score_of(c.unit);
  };
  // Each row holds one of several types. A CountedOf row is stored like a plain count and also
  // gives the total of brains; types not named here are passed over.
  for (const solo::TallyRow& row : tally.rows) {
    if (const auto* c = std::get_if<solo::Counted>(&row)) {
      store(*c);
    } else if (const auto* o = std::get_if<solo::CountedOf>(&row)) {
      store(o->counted);
      out.brains_total = o->of;
    } else if (const auto* s = std::get_if<solo::SurvivalBonus>(&row)) {
      out.survival_bonus = score_of(s->value);
    } else if (const auto* k = std::get_if<solo::BossBonus>(&row)) {
      out.boss_bonus = score_of(k->value);
    } else if (const auto* d = std::get_if<solo::CompletionBonus>(&row)) {
      out.completion_bonus = score_of(d->value);
    }
  }
  for (const solo::TallyStep& step : tally.steps) {
    out.steps.push_back(mb::tally_step(step.score, step.pause_ms, step.lives, step.kind, step.row));
  }
  return out;
}

mb::SoloStatus Backend::solo_status() {
  if (solo_cache_) return *solo_cache_;
  bool running = false;
  {
    // This shared borrow must end before the exclusive one below begins, so only the plain answer
    // is carried across.
    const Borrow b = shared();
    host::EngineHost& host = b.host();
    running = can_continue(shell::of(host.shell), session::session_of(host.net), host.play,
                           server::glue_of(host.server));
  }
  mb::SoloStatus status;
  {
    const Borrow b = exclusive();
    host::EngineHost& host = b.host();
    shell::Shell& sh = shell::of(host.shell);
    const auto table = shell::levels(sh, host.fs, host.log);
    const solo::SpLevel* current = nullptr;
    double score = 0.0;
    std::uint64_t number = 1;
    std::int64_t lives = 3;
    if (running && sh.run) {
      const solo::SoloRun& run = *sh.run;
      // A running game shows the level the run will play next; without one, the first level of the
      // table stands in. Both go through level_at, so a loop entry shows its target.
      current = level_at(run.levels, run.next);
      number = std::uint64_t{run.played} + 1;
      lives = run.lives;
      // Before the first level has been played the score shown is 0, whatever the run already
      // holds.
      score = run.played > 0 ? run.score : 0.0;
      if (sh.tally) status.tally = solo_tally(*sh.tally);
    } else if (table) {
      current = level_at(*table, 0);
    }
    const std::uint32_t highest = sh.progress.highest(sh.prefs.get("player.name"));
    if (table) {
      // The highest level is held between 20 and 99 for building the list: 7 asks with 20 and 120
      // with 99. The unlocked flag below uses the unclamped number, so levels past 7 are listed
      // but locked.
      for (const solo::CampaignLevel& level : solo::campaign_levels(*table, std::clamp<std::uint32_t>(highest, 20, 99))) {
        mb::SoloLevel row;
        row.mission = level.mission;
        row.title = shell::mission_name(sh, host.fs, host.log, level.mission);
        row.level_type = level.level_type;
        row.briefing = level.mission_briefing;
        row.number = level.level;
        row.repeat = level.repeat;
        row.unlocked = highest >= level.level;
        status.levels.push_back(std::move(row));
      }
    }
    if (current) {
      status.mission = current->mission;
      status.title =
          current->mission.empty() ? std::string() : shell::mission_name(sh, host.fs, host.log, current->mission);
      status.briefing = current->mission_briefing;
    }
    status.score = score_of(score);
    status.level = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(number, 1, std::numeric_limits<std::uint32_t>::max()));
    status.lives = static_cast<std::int32_t>(std::clamp<std::int64_t>(lives, 0, std::numeric_limits<std::int32_t>::max()));
    status.running = running;
  }
  solo_cache_ = status;
  return status;
}

std::vector<mb::HighScore> Backend::high_scores() {
  const Borrow b = exclusive();
  shell::Shell& sh = shell::of(b.host().shell);
  // Asked before entries_or_defaults(), so that it tells whether a list existed beforehand. If
  // not, the defaults are written to the file straight away.
  const bool stored = sh.hiscores.entries().has_value();
  const auto rows = sh.hiscores.entries_or_defaults();
  if (!stored)
    shell::write_printed(sh, b.host().fs, b.host().log, "hiscores.ron", bv_shell::save::save_hiscores_text(sh.hiscores));
  const auto starts = sh.progress.hiscore_starts(rows);
  std::vector<mb::HighScore> out;
  // Both lists are read by the same index, so the loop stops at the shorter one.
  for (std::size_t i = 0; i < rows.size() && i < starts.size(); ++i) {
    // The stored score is unsigned; capping it first keeps a huge value from turning negative in
    // the signed field.
    const auto score = std::min<std::uint64_t>(rows[i].score, std::numeric_limits<std::int64_t>::max());
    out.push_back({rows[i].name, starts[i], static_cast<std::int64_t>(score), rows[i].level});
  }
  return out;
}

std::optional<std::size_t> Backend::last_run_rank() {
  const Borrow b = shared();
  return shell::of(b.host().shell).last_run_rank;
}

// --- round results ---------------------------------------------------------------------------

mb::ResultRow result_row(std::string_view text, std::string_view me) {
  // Splits at each tab and keeps empty fields, so later columns don't shift. Even an empty text
  // yields one field, which is why fields[0] can be read below without a check.
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t tab = text.find('\t', start);
    fields.push_back(text.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  mb::ResultRow row;
  std::string name;
  if (fields.size() > 1) {
    for (const char c : fields[1]) {
      // Drops control bytes from the name. The unsigned cast keeps UTF-8 bytes, which may be
      // negative as char.
      if (static_cast<unsigned char>(c) >= 32) name.push_back(c);
    }
  }
  row.name = std::string(bv_base::text::trim(name));
  // The tags are cut from a view used only for the comparison, so "Bob [Admin]" is recognised as
  // Bob while the row still shows the tag. The view points into row.name, which must not change
  // until the comparison is done.
  std::string_view bare = row.name;
  for (const std::string_view tag : {" [Admin]", " [Super]"}) {
    if (bare.ends_with(tag)) bare.remove_suffix(tag.size());
  }
  row.is_self = !me.empty() && me == bv_base::text::trim(bare);
  const std::string team = bv_base::text::ascii_lower(fields[0]);
  // Numbers for the sides: 2 for blue, 1 for green and -1 for neither. Blue is tested first and
  // would win if both words occurred.
  row.team = team.find("blue") != std::string::npos ? 2 : team.find("green") != std::string::npos ? 1 : -1;
  if (fields.size() >= 3) row.score = sat_cast<std::int64_t>(bv_base::legacy::atof(fields[2]));
  // Kills, deaths and assists are read only from rows of at least seven fields; shorter rows keep
  // the defaults.
  if (fields.size() >= 7) {
    const auto count = [](std::string_view f) { return sat_cast<std::uint32_t>(bv_base::legacy::atof(f)); };
    row.kills = count(fields[3]);
    row.deaths = count(fields[4]);
    row.assists = count(fields[5]);
  }
  return row;
}

std::optional<mb::RoundResults> Backend::round_results() {
  if (!data_.results_time) return std::nullopt;
  const Borrow b = exclusive();
  host::EngineHost& host = b.host();
  const std::string me = shell::of(host.shell).prefs.get("player.name");
  mb::RoundResults out;
  auto* c = client::client_of(host);
  bool kda = false;
  if (c) {
    for (const auto& row : c->state.end_game.players) {
      out.rows.push_back(result_row(row.text, me));
      // Six tabs make seven fields, the same limit result_row uses. One such row is enough to show
      // the columns for the whole table.
      kda = kda || std::count(row.text.begin(), row.text.end(), '\t') >= 6;
    }
    // The stable sort keeps players with equal scores in the order they were received.
    std::stable_sort(out.rows.begin(), out.rows.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
    for (const auto& row : c->state.end_game.teams) out.teams.push_back(result_row(row.text, me));
    const std::string stem = std::filesystem::path(c->glue.mission_file).stem().string();
    if (!stem.empty()) out.subtitle = shell::mission_name(shell::of(host.shell), host.fs, host.log, stem);
    const float progress = bv_base::legacy::atof_f32(c->state.loading_progress);
    // Zero progress leaves the field unset, so the screen can tell "not loading" from a load under
    // way.
    if (progress > 0.0f) out.loading = progress;
  }
  out.kda = kda;
  // A remote game runs on its server's clock and mode: the in-process server idles meanwhile,
  // and its setup belongs to the last local game.
  std::uint32_t wait_s = bv_gameplay::server::state::GameSetup{}.intermission;
  if (remote_client(session::session_of(host.net))) {
    // The joined game's mode text decides this, ignoring case, since the local setup says nothing
    // about a remote game.
    out.goals = bv_base::text::ascii_lower(data_.joined_mode).find("scrum") != std::string::npos;
  } else {
    auto* glue = server::glue_of(host.server);
    if (!glue || !glue->server_present()) bv_base::fatal(server::kReadWhileRunning);
    const auto& rules = glue->server_for_read();
    wait_s = rules.setup.intermission;
    out.goals = rules.setup.scrum;
  }
  const std::uint32_t now = static_cast<std::uint32_t>(host.sched.now);
  // If the clock reads earlier than the stored time, the difference counts as 0; the unsigned
  // subtraction would otherwise wrap to a huge wait.
  const std::uint32_t since = now >= *data_.results_time ? now - *data_.results_time : 0;
  // The wait is in seconds and the elapsed time in milliseconds: a wait of 10 with 2500 gone
  // leaves 7.5. It stops at 0 once the time is over.
  out.next_map_in = std::max(0.0f, static_cast<float>(wait_s) - static_cast<float>(since) / 1000.0f);
  return out;
}

}  // namespace bv_engine::menu
