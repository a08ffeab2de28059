// The one-shot import mode: the setup flow runs the import to its end on this thread (progress
// on standard error every 100 ms); a finished import is checked by booting an engine on it.
#include <cstdio>

#include <fmt/format.h>

#include "bv_engine/entry/entry.hpp"
#include "bv_engine/setup/gamedata.hpp"
#include "bv_engine/setup/setup_flow.hpp"
#include "bv_engine/shell/shell.hpp"

namespace openbv {

namespace gamedata = bv_engine::gamedata;

std::string progress_line(const bv_import::import::Progress& p) {
  return bv_engine::gamedata::progress_line(bv_import::import::phase_label(p.phase), p.done, p.total);
}

tl::expected<void, std::string> run_import(const Args& args, const std::filesystem::path& target) {
  const std::string& folder = *args.import;
  fmt::print(stderr, "importing {} into {}\n", folder, target.string());
  gamedata::SetupFlow flow(false, target, std::nullopt, args.config.data / "logs", false);
  const auto report = flow.run_blocking(folder);
  if (!report) return tl::unexpected(report.error());
  // The root found in the folder, which the flow put in its folder field.
  const std::filesystem::path root = std::filesystem::path(flow.state.path.empty() ? folder : flow.state.path);

  // The new tree must boot.
  bv_engine::engine::Config config = args.config;
  config.assets = target;
  config.args.clear();
  config.sound = false;
  config.echo = false;
  config.windowed = true;
  auto engine = bv_engine::engine::Engine::create(config);
  if (!engine) return tl::unexpected(engine.error());
  if (engine->boot()) {
    gamedata::record_source(bv_engine::shell::of(engine->host.shell), engine->host.fs, engine->host.log, root);
    engine->shutdown();
  }
  fmt::print(stdout, "{} files written to {}\n", report->imported, target.string());
  std::fflush(stdout);
  return {};
}

}  // namespace openbv
