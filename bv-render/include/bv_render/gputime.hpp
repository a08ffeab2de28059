// GPU timing of a rendered view's pass groups, switched on by BV_GPU_TIMING.
//
// Each timed frame takes up to 16 timestamps ("start", then one per mark) into one of four
// read-back slots; a later frame reads the slot once the GPU has filled it and credits each
// interval to the label that ends it. Every 300 measured frames one "[gpu] " line with the
// averages and maximums goes to the sink (standard error by default).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bv_render/gpu.hpp"

namespace bv_render::gputime {

inline constexpr std::string_view kTimingVariable = "BV_GPU_TIMING";
inline constexpr std::uint32_t kMaxTimestamps = 16;
inline constexpr std::uint32_t kSlots = 4;
inline constexpr std::uint32_t kFramesPerReport = 300;

// Whether a value of BV_GPU_TIMING switches timing on: set, non-empty and not "0".
bool timing_wanted(const char* value) noexcept;
// The timing features when the variable switches timing on, else none.
gpu::Features wanted_features();

// Sums and maximums per label between two reports.
class Totals {
 public:
  // Credits one read-back frame: interval i (timestamp i-1 to i) to labels[i], and the whole
  // frame to "total". Returns the report line when this was the 300th frame, and restarts.
  std::optional<std::string> add_frame(std::span<const std::string> labels,
                                       std::span<const std::uint64_t> ticks, float period_ns);
  // The report line of the frames credited since the last one (none without any), and restarts.
  std::optional<std::string> report();

 private:
  struct Entry {
    std::string label;
    double sum_ms = 0;
    double max_ms = 0;
  };
  void credit(std::string_view label, double ms);
  std::vector<Entry> entries_;
  std::uint32_t frames_ = 0;
};

// The GPU side of the timer: 16 timestamp queries written a frame and four read-back slots. The
// GL implementation is made by `GpuTimer::create`; tests give fake timestamps.
class TimestampQueries {
 public:
  virtual ~TimestampQueries() = default;
  // Nanoseconds per tick.
  virtual float period() const = 0;
  // Timestamp `index` of the frame: 0, its start, is the GPU's clock now; the others are written
  // when the GPU reaches them.
  virtual void write_timestamp(std::uint32_t index) = 0;
  // Hands queries 0..count-1, as written, to the slot, without waiting for their results.
  virtual void resolve_into(std::uint32_t slot, std::uint32_t count) = 0;
  // Asks for the slot's first count x 8 bytes to become readable.
  virtual void request_map(std::uint32_t slot, std::uint32_t count) = 0;
  // Whether the requested mapping has completed (it never does when it failed).
  virtual bool ready(std::uint32_t slot) = 0;
  // The slot's first `count` timestamps; unmaps the slot.
  virtual std::vector<std::uint64_t> read(std::uint32_t slot, std::uint32_t count) = 0;
};

class GpuTimer {
 public:
  using Sink = std::function<void(std::string_view line)>;

  // A timer on the device when BV_GPU_TIMING switches timing on and the device was opened with
  // both timing features; none otherwise.
  static std::optional<GpuTimer> create(gpu::Device& device);

  explicit GpuTimer(std::unique_ptr<TimestampQueries> queries, Sink sink = {});

  // When the frame's work starts: reads finished slots, then starts timing this frame in a
  // free slot (untimed when every slot is still in flight).
  void begin();
  // Timestamps the point between two pass groups; the 17th and later marks of a frame are
  // ignored.
  void mark(std::string_view label);
  // Before the frame's work is handed over: stores the frame's timestamps in its slot.
  void end();
  // After the frame's work has been handed over: asks for the slot's read-back.
  void submitted();
  // Sends the report of the frames read since the last one to the sink now.
  void flush();

 private:
  struct Slot {
    std::vector<std::string> labels;
    bool pending = false;
  };
  std::unique_ptr<TimestampQueries> queries_;
  Sink sink_;
  std::vector<Slot> slots_;
  Totals totals_;
  std::uint32_t current_ = 0;
  std::optional<std::vector<std::string>> labels_;
  std::uint32_t count_ = 0;
};

}  // namespace bv_render::gputime
