#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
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

// One call's items, taken by index by the calling thread and the helpers that join it.
struct Job {
  Job(std::size_t count, const std::function<void(std::size_t)>& f) : n(count), item(f) {}

  // Takes and runs items until none is left or one has failed.
  void work() {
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
  }

  const std::size_t n;
  const std::function<void(std::size_t)>& item;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> broken{false};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  // Under the pool's lock: helpers the call still takes, and helpers inside it now.
  std::size_t wanted = 0;
  std::size_t inside = 0;
};

}  // namespace

// Helper threads waiting for calls. A call is queued for as many helpers as it wants; each idle
// helper joins the oldest queued call. The calling thread works on its own call at once and, when
// it runs out of items, takes the call off the queue and waits only for the helpers inside it,
// each of which is running an item: so a call made inside an item, or while every helper is busy
// with other calls, always finishes.
class WorkerPlatform::Pool {
 public:
  Pool() = default;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    wake_.notify_all();
    threads_.clear();  // joins
  }

  void run(std::size_t n, const std::function<void(std::size_t)>& item, std::size_t helpers,
           const WorkerPlatform& platform) {
    Job job(n, item);
    bool queued = false;
    {
      std::lock_guard lock(mutex_);
      grow(helpers, platform);
      job.wanted = std::min(helpers, threads_.size());
      queued = job.wanted > 0;
      if (queued) queue_.push_back(&job);
    }
    // Helpers count `wanted` down under the lock as soon as it is released: it is not read here.
    if (queued) wake_.notify_all();
    job.work();
    {
      std::unique_lock lock(mutex_);
      if (const auto queued = std::find(queue_.begin(), queue_.end(), &job); queued != queue_.end()) queue_.erase(queued);
      left_.wait(lock, [&] { return job.inside == 0; });
    }  // no helper touches the job from here on
    if (job.failure) std::rethrow_exception(job.failure);
  }

 private:
  // Starts helpers until there are `count`; one the platform cannot start is asked for again by
  // a later call.
  void grow(std::size_t count, const WorkerPlatform& platform) {
    for (std::size_t missing = count > threads_.size() ? count - threads_.size() : 0; missing > 0; --missing) {
      if (auto thread = platform.start([this] { serve(); })) threads_.push_back(std::move(*thread));
    }
  }

  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return closing_ || !queue_.empty(); });
      if (closing_) return;
      Job& job = *queue_.front();
      ++job.inside;
      if (--job.wanted == 0) queue_.pop_front();
      lock.unlock();
      job.work();
      lock.lock();
      if (--job.inside == 0) left_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;  // helpers: a call is queued, or the pool closes
  std::condition_variable left_;  // callers: a helper left a call
  std::deque<Job*> queue_;
  bool closing_ = false;
  std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

WorkerPlatform::WorkerPlatform() : pool_(std::make_unique<Pool>()) {}

// The helpers stop here; they touch nothing of a derived platform, which is already gone.
WorkerPlatform::~WorkerPlatform() = default;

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
  platform.pool().run(n, item, workers - 1, platform);
}

}  // namespace detail

}  // namespace bv_render::textures
