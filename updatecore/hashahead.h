// Digests of the files that later entries of an update pass will test,
// computed ahead on worker threads while the pass is busy with earlier
// entries (downloading, say). The pass still decides each entry in turn;
// this only has its answer ready.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "file.h"

namespace tavir {

class HashAhead {
 public:
  // `paths[i]` is entry i's local file, or empty when it must not be read
  // ahead (it is refused, or the pass itself writes it). `workers` threads
  // hash at most `window` entries beyond the one the pass is at; a lone
  // worker reads each file ahead of its own hashing, several do not. With
  // `seekPenalty` (a spinning disk) only files wholly in the system's cache
  // are hashed side by side; the others take the disk one at a time, in
  // entry order, each read ahead of its hashing.
  HashAhead(std::vector<std::filesystem::path> paths, unsigned workers, size_t window,
            bool seekPenalty = false);
  // Stops the workers once they finish the file in hand.
  ~HashAhead();
  HashAhead(const HashAhead&) = delete;
  HashAhead& operator=(const HashAhead&) = delete;

  // Entry i's digest ("" when the file could not be read whole), waiting
  // while a worker is on it. False when no worker took it, or the file
  // changed since it was read: the caller then hashes it itself. Called
  // for each entry in order, from one thread.
  bool take(size_t i, std::string* digest);

 private:
  enum class State { Waiting, Hashing, Done, Taken };
  struct Slot {
    State state = State::Waiting;
    std::string digest;
    FileStamp stamp;
    bool stable = false;  // the same stamp before and after hashing
  };

  void work();
  // Entry i's digest, "" when its file cannot be read whole.
  std::string digestOf(size_t i);

  std::vector<std::filesystem::path> paths_;
  size_t window_;
  bool readAhead_;
  bool seekPenalty_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  size_t next_ = 0;     // the first entry no worker has looked at
  size_t current_ = 0;  // the entry the pass is at
  bool stopping_ = false;
  bool diskBusy_ = false;
  std::set<size_t> diskQueue_;  // entries waiting for the disk
  std::vector<std::thread> workers_;
};

}  // namespace tavir
