// A full import of the synthetic install (every entry of the built-in recipe, 542 files with 119
// normal maps) into a fresh tree, the entries of each pass on all cores. The sounds take the
// built-in mixer, so the figure does not depend on an installed ffmpeg.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <filesystem>
#include <thread>

#include "bv_base/fatal.hpp"
#include "bv_base/testing/temp_dir.hpp"
#include "bv_import/import.hpp"
#include "bv_import/testing/synthetic_install.hpp"

namespace {

// CPU seconds of every thread of the process so far: on a shared machine the wall time says
// little, the work per import does.
double process_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_ImportSyntheticInstall(benchmark::State& state) {
  bv_base::testing::TempDir dir("bench-import");
  bv_import::testing::write_synthetic_install(dir / "Brimvale", bv_import::mapping::Mapping::builtin());
  std::size_t files = 0;
  const double cpu_before = process_cpu_seconds();
  for (auto _ : state) {
    auto options = bv_import::import::Options::make(dir / "Brimvale", dir / "gamedata");
    options.ffmpeg = "bv-bench-no-ffmpeg";
    options.workers = static_cast<std::size_t>(state.range(0));
    const auto report = bv_import::import::install(options);
    if (!report) bv_base::fatal(report.error().message);
    files = report->imported;
  }
  state.counters["files"] = static_cast<double>(files);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(files));  // files
  state.counters["cpu_s_per_import"] = (process_cpu_seconds() - cpu_before) / static_cast<double>(state.iterations());
  state.SetLabel(state.range(0) == 0 ? "all cores" : "workers");
}
BENCHMARK(BM_ImportSyntheticInstall)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
