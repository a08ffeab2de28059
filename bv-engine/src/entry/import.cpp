// The one-shot import mode: the import job runs on its thread while this thread prints its
// progress every 100 ms; a finished import is logged and checked by booting an engine on it.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "bv_engine/entry/entry.hpp"
#include "bv_engine/desktop/gamedata.hpp"
#include "bv_import/locate.hpp"
#include "bv_import/mapping.hpp"

namespace openbv {
namespace {

namespace gamedata = bv_engine::gamedata;
using bv_import::import::InstallError;

// Writes the log, prints its lines as "import: ..." and gives the headline with the log's
// place, as the setup page shows it.
std::string failed(const std::filesystem::path& logs, const std::filesystem::path& source,
                   const std::filesystem::path& target, const std::string& headline,
                   const std::vector<std::string>& details) {
  std::vector<std::string> lines{headline};
  lines.insert(lines.end(), details.begin(), details.end());
  const std::string text = gamedata::log_text(source, target, false, lines);
  for (const std::string& line : lines) fmt::print(stderr, "import: {}\n", line);
  const auto log = gamedata::write_log(logs, text);
  return log ? fmt::format("{} The full report is in {}.", headline, log->string()) : headline;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

}  // namespace

std::string progress_line(const bv_import::import::Progress& p) {
  const std::size_t total = p.total == 0 ? 1 : p.total;
  return fmt::format("  {:3}%  {}\n", p.done * 100 / total, bv_import::import::phase_label(p.phase));
}

tl::expected<void, std::string> run_import(const Args& args, const std::filesystem::path& target) {
  const std::string& folder = *args.import;
  fmt::print(stderr, "importing {} into {}\n", folder, target.string());
  const std::filesystem::path logs = args.config.data / "logs";
  const auto root = bv_import::locate::find_root(folder);
  if (!root) return tl::unexpected(root.error());
  const auto missing = bv_import::locate::missing_required(*root, bv_import::mapping::Mapping::builtin());
  if (!missing.empty()) {
    std::vector<std::string> details{fmt::format("Missing from the install ({}):", missing.size())};
    for (const std::string& path : missing) details.push_back("  " + path);
    return tl::unexpected(failed(logs, *root, target, bv_import::locate::incomplete(*root, missing), details));
  }

  auto job = gamedata::ImportJob::start(gamedata::options(*root, target));
  std::optional<std::pair<bv_import::import::Phase, std::size_t>> shown;  // phase and 5 % step
  while (!job->finished()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto p = job->progress();
    if (!p) continue;
    const std::pair now{p->phase, p->done * 20 / (p->total == 0 ? 1 : p->total)};
    if (shown == now) continue;
    shown = now;
    std::fputs(progress_line(*p).c_str(), stderr);
  }
  const auto result = job->join();
  if (!result) {
    if (result.error().kind == InstallError::Kind::cancelled) return tl::unexpected(std::string("the import did not run"));
    const auto lines = split_lines(result.error().message);
    std::string headline = lines[0];
    if (lines.size() >= 2) headline += "; " + lines[1];
    if (lines.size() >= 3) headline += fmt::format(" (and {} more problems)", lines.size() - 2);
    std::vector<std::string> details{fmt::format("Problems ({}):", lines.size())};
    for (const std::string& line : lines) details.push_back("  " + line);
    return tl::unexpected(failed(logs, *root, target, fmt::format("The import failed: {}.", headline), details));
  }
  const auto lines = result->lines();
  for (const std::string& line : lines) fmt::print(stderr, "import: {}\n", line);
  gamedata::write_log(logs, gamedata::log_text(*root, target, true, lines));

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
    gamedata::record_source(engine->host, *root);
    engine->shutdown();
  }
  fmt::print(stdout, "{} files written to {}\n", result->imported, target.string());
  std::fflush(stdout);
  return {};
}

}  // namespace openbv
