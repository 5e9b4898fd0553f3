// The queue behind synchronize: closures handed over by any thread, run in
// the order they came on the UI thread. Portable; the window gives it the
// wake-up (a posted window message).
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace tavir::ui {

class UiQueue {
 public:
  // `wake` asks the UI thread to call runQueued() soon; it is called from
  // any thread, without the queue's lock held, and must not block.
  explicit UiQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

  // Any thread: queues `closure` and returns at once. One wake-up stands
  // for the whole queue until the UI thread takes it.
  void post(std::function<void()> closure);

  // UI thread: runs every closure queued so far, in order. A closure that
  // throws loses its own change only. Does nothing while held.
  void runQueued();

  // UI thread: while the system runs a modal loop of its own (moving,
  // sizing, a menu) closures wait; the last release wakes the UI thread
  // again if any are waiting.
  void hold();
  void release();

 private:
  std::function<void()> wake_;
  int held_ = 0;  // UI thread only
  std::mutex lock_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace tavir::ui
