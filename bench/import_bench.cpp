// A full import of the synthetic install (every entry of the built-in recipe, 542 files with 119
// normal maps) into a fresh tree, its 21 mission pictures drawn by the engine's renderer (under
// Mesa's software OpenGL here), the entries of each pass on all cores or on one. The sounds take
// the built-in mixer, so the figure does not depend on an installed ffmpeg.
//
// Besides the time of a whole import it counts, in seconds per import, the wall time spent in
// each phase: the time from one progress record to the next goes to the phase of the first, so
// the phases add up to the import (the install step's renames go to "finishing").
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <utility>

#include "bv_base/fatal.hpp"
#include "bv_base/testing/temp_dir.hpp"
#include "bv_engine/setup/gamedata.hpp"
#include "bv_import/import.hpp"
#include "bv_import/testing/synthetic_install.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using bv_import::import::Phase;

// CPU seconds of every thread of the process so far: on a shared machine the wall time says
// little, the work per import does.
double process_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Wall seconds per phase, from the progress records of imports.
class PhaseClock {
 public:
  void record(Phase phase) {
    const auto now = Clock::now();
    if (last_) seconds_[static_cast<std::size_t>(last_->first)] += std::chrono::duration<double>(now - last_->second).count();
    last_ = std::pair(phase, now);
  }
  void end() {
    record(Phase::finishing);
    last_.reset();
  }
  double operator[](Phase phase) const { return seconds_[static_cast<std::size_t>(phase)]; }

 private:
  std::array<double, 10> seconds_{};
  std::optional<std::pair<Phase, Clock::time_point>> last_;
};

void BM_ImportSyntheticInstall(benchmark::State& state) {
  bv_base::testing::TempDir dir("bench-import");
  bv_import::testing::write_synthetic_install(dir / "Brimvale", bv_import::mapping::Mapping::builtin());
  std::size_t files = 0;
  std::size_t warnings = 0;
  PhaseClock phases;
  const double cpu_before = process_cpu_seconds();
  for (auto _ : state) {
    auto options = bv_engine::gamedata::options(dir / "Brimvale", dir / "gamedata", true);
    options.ffmpeg = "bv-bench-no-ffmpeg";
    options.workers = static_cast<std::size_t>(state.range(0));
    options.progress = [&phases](const bv_import::import::Progress& p) { phases.record(p.phase); };
    phases.record(Phase::preparing);
    const auto report = bv_import::import::install(options);
    phases.end();
    if (!report) bv_base::fatal(report.error().message);
    files = report->imported;
    warnings = report->warnings.size();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["files"] = static_cast<double>(files);
  // Four warnings are the sounds the built-in mixer made (ffmpeg is left out); any more name a failure.
  state.counters["warnings"] = static_cast<double>(warnings);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(files));  // files
  state.counters["cpu_s_per_import"] = (process_cpu_seconds() - cpu_before) / n;
  const std::pair<const char*, Phase> shown[] = {
      {"s_own_files", Phase::own_files}, {"s_models", Phase::models},         {"s_textures", Phase::textures},
      {"s_sounds", Phase::sounds},       {"s_maps", Phase::maps},             {"s_effects", Phase::effects},
      {"s_normal_maps", Phase::normal_maps}, {"s_pictures", Phase::pictures}, {"s_finishing", Phase::finishing}};
  for (const auto& [name, phase] : shown) state.counters[name] = phases[phase] / n;
  state.SetLabel(state.range(0) == 0 ? "all cores" : "workers");
}
BENCHMARK(BM_ImportSyntheticInstall)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
