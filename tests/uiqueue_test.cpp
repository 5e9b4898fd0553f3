// The queue behind the window's synchronize: order, wake-ups, holding.
#include "uiqueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace tavir::test {
namespace {

using ui::UiQueue;

// Only the first post of a batch calls the wake function. Posts made while a wake-up is still
// pending do not wake again until runQueued has emptied the queue.
TEST(UiQueue, RunsClosuresInOrderWithOneWakeUpPerBatch) {
  int wakes = 0;
  UiQueue queue([&] { ++wakes; });
  std::string ran;
  queue.post([&] { ran += "a"; });
  queue.post([&] { ran += "b"; });
  EXPECT_EQ(wakes, 1) << "one wake-up stands for the whole queue";
  EXPECT_EQ(ran, "");
  queue.runQueued();
  EXPECT_EQ(ran, "ab");
  // A closure that posts runs in the next batch, after a wake-up of its own.
  queue.post([&] {
    ran += "c";
    queue.post([&] { ran += "e"; });
  });
  queue.post([&] { ran += "d"; });
  EXPECT_EQ(wakes, 2);
  queue.runQueued();
  EXPECT_EQ(ran, "abcd");
  EXPECT_EQ(wakes, 3);
  queue.runQueued();
  EXPECT_EQ(ran, "abcde");
}

// runQueued carries on past a closure that throws, so "c" still runs after the bad_alloc.
TEST(UiQueue, AThrowingClosureLosesOnlyItsOwnChange) {
  UiQueue queue([] {});
  std::string ran;
  queue.post([&] { ran += "a"; });
  queue.post([] { throw std::bad_alloc(); });
  queue.post([&] { ran += "c"; });
  queue.runQueued();
  EXPECT_EQ(ran, "ac");
}

// Holds nest. While any hold is open, runQueued runs nothing, and each release with closures
// waiting calls the wake function: two wake-ups here for two releases.
TEST(UiQueue, HeldClosuresWaitAndTheLastReleaseWakes) {
  int wakes = 0;
  UiQueue queue([&] { ++wakes; });
  std::string ran;
  queue.hold();
  queue.hold();  // a menu inside a move, say
  queue.post([&] { ran += "a"; });
  queue.runQueued();
  EXPECT_EQ(ran, "");
  queue.release();
  EXPECT_EQ(wakes, 1);
  queue.release();
  EXPECT_EQ(wakes, 2) << "leaving the last modal loop wakes the UI thread again";
  queue.runQueued();
  EXPECT_EQ(ran, "a");
  // A release with no matching hold is ignored. The hold and release after it wake nothing because
  // the queue is empty.
  queue.release();  // unbalanced: no effect, no wake-up
  queue.hold();
  queue.release();
  EXPECT_EQ(wakes, 2) << "nothing waiting, nothing to wake for";
}

// Four threads post 2000 closures each while this thread calls runQueued until all 8000 have run.
// Only the order within each thread is checked, since how the threads interleave depends on
// timing.
TEST(UiQueue, PostsFromManyThreadsKeepEachThreadsOrder) {
  std::atomic<int> wakes{0};
  UiQueue queue([&] { ++wakes; });
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) queue.post([&, t, i] { seen[t].push_back(i); });
    });
  }
  // The UI thread takes batches while the others post.
  size_t total = 0;
  while (total < size_t{kThreads} * kEach) {
    queue.runQueued();
    total = 0;
    for (const auto& s : seen) total += s.size();
  }
  for (auto& poster : posters) poster.join();
  for (const auto& s : seen) {
    ASSERT_EQ(s.size(), size_t{kEach});
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(s[i], i);
  }
  // The number of wake-ups depends on how the batches fell, so only its lower bound of one is
  // checked.
  EXPECT_GE(wakes.load(), 1);
}

}  // namespace
}  // namespace tavir::test
