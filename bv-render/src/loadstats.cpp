/*
 * Times loading steps and prints them as "[load]" lines through a recorder that can be switched
 * off. A Span measures one step: it keeps its label and opening time, and its destructor hands it
 * to Recorder::close. Recorder::start opens a run, and milestones print the time since that start
 * until one marked as last ends it. The run's start time is shared state behind the mutex.
 */
#include "bv_render/loadstats.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "bv_render/textures.hpp"

namespace bv_render::loadstats {

namespace {

// Shortest fixed-point form that reads back as the same double: no exponent, no trailing zeros.
std::string shortest(double value) {
  char buffer[400];  // the longest fixed form of a double is a little over 300 characters
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (error != std::errc()) return fmt::format("{}", value);
  return std::string(buffer, end);
}

constexpr unsigned kMebibyteShift = 20;

}  // namespace

// Only an unset variable or exactly "0" means off; "false" or "00" switches the recorder on.
bool switched_on(const char* value) noexcept { return value != nullptr && std::string_view(value) != "0"; }

double milliseconds(Clock::duration d) noexcept {
  // Whole seconds and the remainder convert to double separately, which keeps the nanoseconds of a
  // long duration: 1.5 s gives (1 + 500000000 / 1e9) * 1000 = 1500.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(d);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(d - seconds);
  return (static_cast<double>(seconds.count()) + static_cast<double>(nanos.count()) / 1e9) * 1000.0;
}

Span::Span(Span&& other) noexcept
    : recorder_(other.recorder_), label_(std::move(other.label_)), opened_(other.opened_) {
  // A moved-from optional still holds a value, so without the reset both spans would report the
  // step.
  other.label_.reset();
}

Span::~Span() {
  if (label_) recorder_->close(*this);
}

void Recorder::close(const Span& span) const {
  line(fmt::format("[load] {}: {:.1f} ms\n", *span.label_, milliseconds(now_() - span.opened_)));
}

void Recorder::start(std::string_view label) {
  if (!on_) return;
  const auto now = now_();
  {
    std::lock_guard lock(mutex_);
    run_start_ = now;
  }
  line(fmt::format("[load] ---- {} ----\n", label));
}

void Recorder::milestone(std::string_view label, bool last) {
  if (!on_) return;
  std::lock_guard lock(mutex_);
  if (!run_start_) return;
  // Written with the mutex still held, so milestones come out in the order of their times.
  line(fmt::format("[load] @{} ms: {}\n", shortest(milliseconds(now_() - *run_start_)), label));
  if (last) run_start_.reset();
}

void Recorder::cache_note(std::string_view lead) const {
  note([&] {
    const auto bytes = textures::cache_bytes();
    return fmt::format("{}: layers {} MB, normal maps {} MB, mips {} MB", lead, bytes.layers >> kMebibyteShift,
                       bytes.normal_maps >> kMebibyteShift, bytes.mips >> kMebibyteShift);
  });
}

Recorder& process() {
  static Recorder recorder(
      switched_on(std::getenv("BV_LOAD_STATS")),
      [](std::string_view text) {
        // One write per line, so that lines of several threads never mix.
        std::fwrite(text.data(), 1, text.size(), stderr);
      },
      [] { return Clock::now(); });
  return recorder;
}

}  // namespace bv_render::loadstats
