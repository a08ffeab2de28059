#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>

#include "bv_base/processors.hpp"
#include "bv_render/textures.hpp"

namespace bv_render::textures {

namespace {

// Workers when the platform cannot tell how many processors there are.
constexpr unsigned kUnknownParallelism = 4;

}  // namespace

unsigned WorkerPlatform::available_parallelism() const { return bv_base::processors::available(); }

std::optional<std::jthread> WorkerPlatform::start(std::function<void()> work) const {
  try {
    return std::jthread(std::move(work));
  } catch (const std::system_error&) {
    return std::nullopt;  // out of threads: the work goes to the workers that did start
  }
}

const WorkerPlatform& platform_workers() {
  static const WorkerPlatform platform;
  return platform;
}

std::size_t worker_count(std::size_t items, unsigned available_parallelism) noexcept {
  const unsigned processors = available_parallelism == 0 ? kUnknownParallelism : available_parallelism;
  return std::min<std::size_t>(items, processors);
}

namespace detail {

void run_indexed(std::size_t n, const std::function<void(std::size_t)>& item, const WorkerPlatform& platform) {
  const std::size_t workers = worker_count(n, platform.available_parallelism());
  if (workers <= 1) {
    for (std::size_t i = 0; i < n; ++i) item(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> broken{false};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  const auto work = [&] {
    while (!broken.load()) {
      const std::size_t i = next.fetch_add(1);
      if (i >= n) return;
      try {
        item(i);
      } catch (...) {
        // The call fails as a whole: stop handing out items, keep the first failure for the
        // caller, and let the other workers finish the item they hold.
        std::lock_guard lock(failure_mutex);
        if (!failure) failure = std::current_exception();
        broken.store(true);
        return;
      }
    }
  };
  {
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (std::size_t w = 0; w < workers; ++w) {
      if (auto thread = platform.start(work)) threads.push_back(std::move(*thread));
    }
    if (threads.empty()) work();
  }  // every started thread is joined here, before the items and slots go away
  if (failure) std::rethrow_exception(failure);
}

}  // namespace detail

}  // namespace bv_render::textures
