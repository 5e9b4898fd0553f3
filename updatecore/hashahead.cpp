/*
 * Workers claim entries in order through next_, no further than window_ past current_, which take
 * advances. Each slot moves Waiting, Hashing, Done, Taken under one mutex and condition variable.
 * On a seek-penalty volume, uncached files queue for the disk one at a time. take waits for a slot
 * in hand and checks its stamp again.
 */
#include "hashahead.h"

#include <system_error>

#include "gamefolder.h"

namespace tavir {

HashAhead::HashAhead(std::vector<std::filesystem::path> paths, unsigned workers, size_t window,
                     bool seekPenalty)
    : paths_(std::move(paths)),
      window_(window),
      readAhead_(workers == 1),
      seekPenalty_(seekPenalty),
      slots_(paths_.size()) {
  for (unsigned i = 0; i < workers; ++i) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // fewer helpers, or none: the pass hashes what is left itself
    }
  }
}

HashAhead::~HashAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void HashAhead::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] {
      // With window_ 4 and current_ 2, workers may claim entries up to 5 and then wait for take to
      // move current_.
      return stopping_ || (next_ < slots_.size() && next_ < current_ + window_);
    });
    if (stopping_) return;
    const size_t i = next_++;
    // Skipped entries still advance next_, so each entry is looked at once.
    if (slots_[i].state != State::Waiting || paths_[i].empty()) continue;
    slots_[i].state = State::Hashing;
    lock.unlock();
    // A file that changes while it is read, or between its reading and its
    // turn, is hashed again at its turn: the stamps tell.
    FileStamp before, after;
    bool stamped = fileStamp(paths_[i], &before);
    std::string digest = digestOf(i);
    bool stable = stamped && fileStamp(paths_[i], &after) && before == after;
    lock.lock();
    slots_[i].digest = std::move(digest);
    slots_[i].stamp = before;
    slots_[i].stable = stable;
    slots_[i].state = State::Done;
    changed_.notify_all();
  }
}

std::string HashAhead::digestOf(size_t i) {
  std::string digest;
  if (!seekPenalty_ || fileCached(paths_[i])) {
    if (!fileDigest(paths_[i], &digest, readAhead_)) digest.clear();
    return digest;
  }
  std::unique_lock lock(mutex_);
  diskQueue_.insert(i);
  // The set keeps the lowest waiting entry first, so the disk serves entries in order, one reader
  // at a time.
  changed_.wait(lock, [&] { return !diskBusy_ && *diskQueue_.begin() == i; });
  diskQueue_.erase(diskQueue_.begin());
  diskBusy_ = true;
  lock.unlock();
  if (!fileDigest(paths_[i], &digest, true)) digest.clear();
  lock.lock();
  diskBusy_ = false;
  changed_.notify_all();
  return digest;
}

bool HashAhead::take(size_t i, std::string* digest) {
  Slot slot;
  {
    std::unique_lock lock(mutex_);
    current_ = i + 1;
    changed_.notify_all();  // the window moves on
    // A Waiting slot was never started. Marking it Taken keeps a later worker from hashing it for
    // nothing.
    changed_.wait(lock, [&] { return slots_[i].state != State::Hashing; });
    if (slots_[i].state != State::Done) {
      slots_[i].state = State::Taken;  // no worker starts it now
      return false;
    }
    slots_[i].state = State::Taken;
    slot = std::move(slots_[i]);
  }
  FileStamp now;
  // The file may have changed between its hashing and its turn, so a differing stamp sends the
  // caller to hash it itself.
  if (!slot.stable || !fileStamp(paths_[i], &now) || !(now == slot.stamp)) return false;
  *digest = std::move(slot.digest);
  return true;
}

}  // namespace tavir
