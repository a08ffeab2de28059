#include "bv_render/gputime.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <epoxy/gl.h>
#include <fmt/format.h>

#include "context.hpp"

namespace bv_render::gputime {

bool timing_wanted(const char* value) noexcept {
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

gpu::Features wanted_features() {
  if (!timing_wanted(std::getenv(std::string(kTimingVariable).c_str()))) return {};
  return gpu::Features(gpu::Feature::timestamp_query) |
         gpu::Feature::timestamp_query_inside_encoders;
}

void Totals::credit(std::string_view label, double ms) {
  for (Entry& e : entries_) {
    if (e.label == label) {
      e.sum_ms += ms;
      e.max_ms = std::max(e.max_ms, ms);
      return;
    }
  }
  entries_.push_back(Entry{std::string(label), ms, ms});
}

std::optional<std::string> Totals::add_frame(std::span<const std::string> labels,
                                             std::span<const std::uint64_t> ticks,
                                             float period_ns) {
  const std::size_t n = std::min(labels.size(), ticks.size());
  if (n == 0) return std::nullopt;
  const auto duration = [&](std::size_t from, std::size_t to) {
    const std::uint64_t d = ticks[to] >= ticks[from] ? ticks[to] - ticks[from] : 0;
    return static_cast<double>(d) * static_cast<double>(period_ns) / 1'000'000.0;
  };
  for (std::size_t i = 1; i < n; ++i) credit(labels[i], duration(i - 1, i));
  credit("total", duration(0, n - 1));
  if (++frames_ < kFramesPerReport) return std::nullopt;
  return report();
}

std::optional<std::string> Totals::report() {
  if (frames_ == 0) return std::nullopt;
  std::string line = fmt::format("[gpu] {} views, avg ms: ", frames_);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    line += fmt::format("{}{} {:.2f} (max {:.2f})", i == 0 ? "" : ", ", e.label,
                        e.sum_ms / frames_, e.max_ms);
  }
  line += '\n';
  entries_.clear();
  frames_ = 0;
  return line;
}

GpuTimer::GpuTimer(std::unique_ptr<TimestampQueries> queries, Sink sink)
    : queries_(std::move(queries)), sink_(std::move(sink)), slots_(kSlots) {
  if (!sink_) sink_ = [](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
  };
}

void GpuTimer::begin() {
  for (std::uint32_t i = 0; i < kSlots; ++i) {
    Slot& slot = slots_[i];
    if (!slot.pending || !queries_->ready(i)) continue;
    const auto n = static_cast<std::uint32_t>(slot.labels.size());
    const std::vector<std::uint64_t> ticks = queries_->read(i, n);
    slot.pending = false;
    const std::vector<std::string> labels = std::exchange(slot.labels, {});
    if (auto report = totals_.add_frame(labels, ticks, queries_->period())) sink_(*report);
  }
  labels_.reset();
  count_ = 0;
  for (std::uint32_t i = 0; i < kSlots; ++i) {
    if (slots_[i].pending) continue;
    current_ = i;
    labels_ = std::vector<std::string>{"start"};
    queries_->write_timestamp(0);
    count_ = 1;
    return;
  }
}

void GpuTimer::mark(std::string_view label) {
  if (!labels_ || count_ >= kMaxTimestamps) return;
  queries_->write_timestamp(count_);
  labels_->emplace_back(label);
  ++count_;
}

void GpuTimer::end() {
  if (!labels_) return;
  if (count_ > 1) {
    queries_->resolve_into(current_, count_);
    slots_[current_].labels = std::move(*labels_);
    slots_[current_].pending = true;
    labels_ = std::vector<std::string>{};  // empty: `submitted` maps the slot
  } else {
    labels_.reset();
  }
  count_ = 0;
}

void GpuTimer::flush() {
  if (auto line = totals_.report()) sink_(*line);
}

void GpuTimer::submitted() {
  if (labels_ && labels_->empty()) {
    queries_->request_map(current_, static_cast<std::uint32_t>(slots_[current_].labels.size()));
  }
  labels_.reset();
}

namespace {

// Timestamp queries of GL: a timestamp is written when the GPU reaches it. The frame's queries
// are handed to the slot as they are (no copy of their results, which a software rasteriser
// makes by waiting for the frame), a fence after them tells when they have all been reached,
// and only then are their results read, without waiting.
// The frame's start (timestamp 0) is the GPU's clock read as the frame begins, not a query: a
// query written before the frame's first pass lands on the target drawn last, where a software
// rasteriser runs a batch of its own over every tile of it just to write the stamp.
class GlTimestampQueries final : public TimestampQueries {
 public:
  explicit GlTimestampQueries(std::shared_ptr<gpu::Context> ctx) : ctx_(std::move(ctx)) {
    ctx_->make_current();
    glCreateQueries(GL_TIMESTAMP, kMaxTimestamps, writing_);
    for (auto& slot : slots_) glCreateQueries(GL_TIMESTAMP, kMaxTimestamps, slot);
  }

  ~GlTimestampQueries() override {
    if (!ctx_->make_current()) return;
    for (GLsync& s : fences_) {
      if (s) glDeleteSync(s);
    }
    glDeleteQueries(kMaxTimestamps, writing_);
    for (auto& slot : slots_) glDeleteQueries(kMaxTimestamps, slot);
  }

  GlTimestampQueries(const GlTimestampQueries&) = delete;
  GlTimestampQueries& operator=(const GlTimestampQueries&) = delete;

  float period() const override { return 1.0f; }  // GL timestamps count nanoseconds

  void write_timestamp(std::uint32_t index) override {
    ctx_->make_current();
    if (index == 0) {
      GLint64 now = 0;
      glGetInteger64v(GL_TIMESTAMP, &now);
      start_ = static_cast<std::uint64_t>(now);
      return;
    }
    glQueryCounter(writing_[index], GL_TIMESTAMP);
  }

  void resolve_into(std::uint32_t slot, std::uint32_t) override {
    // The slot takes the queries just written; its own, already read, are written next.
    std::swap(writing_, slots_[slot]);
    starts_[slot] = start_;
  }

  void request_map(std::uint32_t slot, std::uint32_t) override {
    ctx_->make_current();
    if (fences_[slot]) glDeleteSync(fences_[slot]);
    fences_[slot] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
  }

  bool ready(std::uint32_t slot) override {
    if (!fences_[slot]) return false;
    ctx_->make_current();
    const GLenum r = glClientWaitSync(fences_[slot], 0, 0);
    return r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED;
  }

  std::vector<std::uint64_t> read(std::uint32_t slot, std::uint32_t count) override {
    ctx_->make_current();
    std::vector<std::uint64_t> out(std::min(count, kMaxTimestamps), 0);
    glDeleteSync(std::exchange(fences_[slot], nullptr));
    if (!out.empty()) out[0] = starts_[slot];
    for (std::uint32_t i = 1; i < out.size(); ++i) {
      GLuint64 t = 0;
      glGetQueryObjectui64v(slots_[slot][i], GL_QUERY_RESULT, &t);
      out[i] = t;
    }
    return out;
  }

 private:
  std::shared_ptr<gpu::Context> ctx_;
  GLuint writing_[kMaxTimestamps] = {};
  GLuint slots_[kSlots][kMaxTimestamps] = {};
  GLsync fences_[kSlots] = {};
  std::uint64_t start_ = 0;             // of the frame being written
  std::uint64_t starts_[kSlots] = {};  // of each slot's frame
};

}  // namespace

std::optional<GpuTimer> GpuTimer::create(gpu::Device& device) {
  if (!timing_wanted(std::getenv(std::string(kTimingVariable).c_str()))) return std::nullopt;
  if (!device.features().contains(gpu::Feature::timestamp_query) ||
      !device.features().contains(gpu::Feature::timestamp_query_inside_encoders)) {
    return std::nullopt;
  }
  return GpuTimer(std::make_unique<GlTimestampQueries>(device.context()));
}

}  // namespace bv_render::gputime
