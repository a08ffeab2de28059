// A once-cell: a value computed at most once by whichever caller asks first, shared by every
// thread. The process-wide caches of scene building keep one per entry, so their map locks are
// held only to find an entry, never while a value is computed.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace bv_render::sync {

template <typename T>
class OnceCell {
 public:
  OnceCell() = default;
  OnceCell(const OnceCell&) = delete;
  OnceCell& operator=(const OnceCell&) = delete;

  // The value, made by `make()` when the cell is empty. One caller computes at a time; callers
  // that arrive meanwhile wait and then see its value. When `make` throws, the cell stays empty,
  // the exception reaches that caller, and the next waiting (or later) caller computes anew.
  // The returned reference lives as long as the cell.
  template <typename F>
  const T& get_or_init(F&& make) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !computing_; });
    if (value_) return *value_;
    computing_ = true;
    lock.unlock();
    std::optional<T> made;
    try {
      made.emplace(std::forward<F>(make)());
    } catch (...) {
      lock.lock();
      computing_ = false;
      changed_.notify_all();
      throw;
    }
    lock.lock();
    value_ = std::move(made);
    computing_ = false;
    changed_.notify_all();
    return *value_;
  }

  // The value when it has been computed, else null; never waits for a computation.
  const T* get() const {
    std::lock_guard lock(mutex_);
    return value_ ? &*value_ : nullptr;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool computing_ = false;
  std::optional<T> value_;
};

}  // namespace bv_render::sync
