/*
 * post appends to the queue under the mutex from any thread, runQueued takes the whole queue at
 * once on the UI thread, and hold and release count nested modal loops.
 */
#include "uiqueue.h"

#include <exception>

namespace tavir::ui {

void UiQueue::post(std::function<void()> closure) {
  bool wake;
  {
    std::lock_guard lock(lock_);
    // Wakes the UI thread only when the queue was empty.
    wake = queue_.empty();
    queue_.push_back(std::move(closure));
  }
  if (wake) wake_();
}

void UiQueue::runQueued() {
  if (held_ > 0) return;
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(lock_);
    // Swapped out so the lock is not held while closures run.
    batch.swap(queue_);
  }
  for (auto& closure : batch) {
    try {
      closure();
    } catch (const std::exception&) {
      // Out of memory, say: that one change is lost, the others still made.
    }
  }
}

void UiQueue::hold() { ++held_; }

void UiQueue::release() {
  if (held_ == 0 || --held_ > 0) return;
  bool waiting;
  {
    std::lock_guard lock(lock_);
    waiting = !queue_.empty();
  }
  if (waiting) wake_();
}

}  // namespace tavir::ui
