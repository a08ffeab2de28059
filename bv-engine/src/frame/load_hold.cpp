/*
 * Pauses the calling thread at a named point for as long as the file given by BV_LOAD_HOLD has a
 * line with that point's name. The file is read afresh on each poll, so a script ends the hold by
 * removing the line or the file. A console stop request or the time limit ends it too.
 */
#include "bv_engine/frame/load_hold.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <fmt/format.h>

#include <bv_base/text.hpp>

#include "bv_engine/console/stop.hpp"

namespace bv_engine::frame::load_hold {
namespace {

constexpr auto kPollEvery = std::chrono::milliseconds(20);
// A script that died without releasing the hold does not leave the program waiting for ever.
constexpr auto kLongestHold = std::chrono::minutes(10);

bool file_lists(const char* path, Point point) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return lists(text, point);
}

}  // namespace

std::string_view name(Point point) noexcept { return point == Point::Load ? "load" : "scene"; }

// Whole trimmed lines are compared, so "load" matches " load " but not "loading". A last line
// without a newline still counts, and empty text lists nothing.
bool lists(std::string_view text, Point point) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    if (bv_base::text::trim(text.substr(0, end)) == name(point)) return true;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return false;
}

void wait(log::Logger& log, Point point) {
  const char* path = std::getenv("BV_LOAD_HOLD");
  if (!path || !*path || !file_lists(path, point)) return;
  log.info(fmt::format("Load hold: {}", name(point)));
  const auto until = std::chrono::steady_clock::now() + kLongestHold;
  while (file_lists(path, point) && !console::stop_requested() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(kPollEvery);
}

}  // namespace bv_engine::frame::load_hold
