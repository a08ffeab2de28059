// Load statistics: an opt-in timing trace of mission loading on standard error, every line
// starting "[load] ". The environment variable BV_LOAD_STATS switches it on when it is set to
// anything but "0" (set but empty counts as on); it is read once per process. When it is off,
// every call returns after one read of the switch, and the closures that build labels and texts
// are never called.
//
// A load run goes from `start` to the `milestone` marked last; milestones outside a run print
// nothing. Spans and notes print whether or not a run is under way.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace bv_render::loadstats {

using Clock = std::chrono::steady_clock;

// Whether a value of BV_LOAD_STATS (null when unset) turns the statistics on.
bool switched_on(const char* value) noexcept;

class Recorder;

// A timed phase: dropping it prints "[load] {label}: {ms:.1} ms", nothing when the recorder is
// off.
class Span {
 public:
  Span(Span&& other) noexcept;
  Span& operator=(Span&&) = delete;
  Span(const Span&) = delete;
  ~Span();

 private:
  friend class Recorder;
  Span(const Recorder* recorder, std::optional<std::string> label, Clock::time_point opened)
      : recorder_(recorder), label_(std::move(label)), opened_(opened) {}

  const Recorder* recorder_;
  std::optional<std::string> label_;  // none when off
  Clock::time_point opened_;
};

// The statistics of one process, with where its lines go and its clock passed in. The program
// uses `process()`; tests make their own.
class Recorder {
 public:
  using Write = std::function<void(std::string_view line)>;  // one whole line, line feed included
  using Now = std::function<Clock::time_point()>;

  Recorder(bool on, Write write, Now now) : on_(on), write_(std::move(write)), now_(std::move(now)) {}

  bool enabled() const noexcept { return on_; }

  // Begins a load run: "[load] ---- {label} ----".
  void start(std::string_view label);

  // "[load] @{ms} ms: {label}" with the time since the run began, in the shortest decimal form
  // that reads back as the same double (1500, 12.25); `last` ends the run. Nothing outside a run.
  void milestone(std::string_view label, bool last);

  // A span labelled by make_label(), which is called only when on.
  template <typename MakeLabel>
  Span span(MakeLabel&& make_label) const {
    std::optional<std::string> label;
    if (on_) label.emplace(std::forward<MakeLabel>(make_label)());
    return Span(this, std::move(label), now_());
  }

  // "[load] {text}" with the text from make_text(), which is called only when on.
  template <typename MakeText>
  void note(MakeText&& make_text) const {
    if (on_) line("[load] " + std::string(std::forward<MakeText>(make_text)()) + "\n");
  }

  // Notes the texture caches' sizes (textures::cache_bytes, whole MiB): "[load] {lead}: layers
  // {} MB, normal maps {} MB, mips {} MB".
  void cache_note(std::string_view lead) const;

 private:
  friend class Span;
  void line(const std::string& text) const { write_(text); }
  void close(const Span& span) const;

  bool on_;
  Write write_;
  Now now_;
  std::mutex mutex_;
  std::optional<Clock::time_point> run_start_;
};

// Milliseconds of a duration: (whole seconds + nanoseconds / 1e9) x 1000.
double milliseconds(Clock::duration d) noexcept;

// The program's recorder: on by BV_LOAD_STATS, writing to standard error, on the monotonic clock.
Recorder& process();

// The program's recorder's operations.
inline bool enabled() { return process().enabled(); }
inline void start(std::string_view label) { process().start(label); }
inline void milestone(std::string_view label, bool last) { process().milestone(label, last); }
template <typename MakeLabel>
Span span(MakeLabel&& make_label) {
  return process().span(std::forward<MakeLabel>(make_label));
}
template <typename MakeText>
void note(MakeText&& make_text) {
  process().note(std::forward<MakeText>(make_text));
}
inline void cache_note(std::string_view lead) { process().cache_note(lead); }

}  // namespace bv_render::loadstats
