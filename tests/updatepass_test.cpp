// The update pass: what it reports, in which order, and what it installs,
// while later entries' files are hashed ahead on other threads.
#include "updatepass.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "file.h"
#include "hashahead.h"
#include "testserver.h"
#include "testutil.h"

namespace tavir::test {
namespace {

using namespace std::chrono_literals;
using Events = std::vector<std::string>;

// Notes each report as "current 3", "dl 2", "done 2", "failed 2", "refused 1";
// progress is left out. `onCurrent` runs inside the report of a current entry.
class Recorder : public UpdateObserver {
 public:
  void refused(size_t i, const FileEntry&, const std::string&) override { note("refused", i); }
  void current(size_t i, const FileEntry&) override {
    note("current", i);
    if (onCurrent) onCurrent(i);
  }
  void downloadStarted(size_t i, const FileEntry&) override { note("dl", i); }
  void progress(size_t, const FileEntry&, int64_t) override {}
  void downloaded(size_t i, const FileEntry&) override { note("done", i); }
  void failed(size_t i, const FileEntry&, const std::string&) override { note("failed", i); }

  Events events;
  std::function<void(size_t)> onCurrent;

 private:
  void note(const char* what, size_t i) { events.push_back(what + (" " + std::to_string(i))); }
};

class UpdatePass : public ::testing::Test {
 protected:
  // An entry for `dest` whose content is testData(size, seed).
  FileEntry entry(const std::string& dest, size_t size, uint64_t seed) {
    std::string path = "/gen/" + std::to_string(size) + "/" + std::to_string(seed);
    return {dest, dest, server.url(path), sha1Of(testData(size, seed)), static_cast<int64_t>(size)};
  }
  UpdateCounts run(const std::vector<FileEntry>& files) {
    return runUpdatePass(client.path(), files, recorder, 10s);
  }

  TestServer server;
  TempDir client;
  Recorder recorder;
};

TEST_F(UpdatePass, ReportsEveryEntryInManifestOrder) {
  // Many current files around one of each other kind, so that the workers
  // run well ahead of the pass.
  std::vector<FileEntry> files;
  Events want;
  for (uint64_t i = 0; i < 40; ++i) {
    std::string dest = "Data/f" + std::to_string(i) + ".mpq";
    files.push_back(entry(dest, 3000 + i * 1000, 100 + i));
    if (i == 7) {
      files.back().Dest = "../outside";
      want.push_back("refused 7");
    } else if (i == 9) {
      files.back().URL = server.url("/nothing?status=404");
      want.insert(want.end(), {"dl 9", "failed 9"});
    } else if (i == 11) {
      want.insert(want.end(), {"dl 11", "done 11"});  // missing
    } else {
      writeFile(client / dest, testData(3000 + i * 1000, 100 + i));
      want.push_back("current " + std::to_string(i));
    }
  }
  UpdateCounts counts = run(files);
  EXPECT_EQ(recorder.events, want);
  EXPECT_EQ(counts.current, 37);
  EXPECT_EQ(counts.installed, 1);
  EXPECT_EQ(counts.failed, 2);
}

TEST_F(UpdatePass, AnEntrySeesItsFileAsTheEntriesBeforeLeftIt) {
  // Three entries for one file, in three spellings: the first installs new
  // content, the second finds that content current, the third puts the
  // old content back.
  writeFile(client / "Data/x.mpq", testData(5000, 1));
  std::vector<FileEntry> files = {entry("Data/x.mpq", 6000, 2), entry("Data/./x.mpq", 6000, 2),
                                  entry("Data//y/../x.mpq", 5000, 1)};
  run(files);
  EXPECT_EQ(recorder.events, (Events{"dl 0", "done 0", "current 1", "dl 2", "done 2"}));
  EXPECT_EQ(readFile(client / "Data/x.mpq"), testData(5000, 1));
}

TEST_F(UpdatePass, AFileChangedAfterItWasReadAheadIsReadAgain) {
  std::vector<FileEntry> files;
  for (uint64_t i = 0; i < 6; ++i) {
    std::string dest = "Data/f" + std::to_string(i) + ".mpq";
    files.push_back(entry(dest, 4000, 10 + i));
    writeFile(client / dest, testData(4000, 10 + i));
  }
  // By the time the first entry is reported the rest have been read ahead;
  // then one of them changes under the pass.
  recorder.onCurrent = [&](size_t i) {
    if (i != 0) return;
    std::this_thread::sleep_for(300ms);
    writeFile(client / "Data/f4.mpq", "changed since");
  };
  run(files);
  EXPECT_EQ(recorder.events, (Events{"current 0", "current 1", "current 2", "current 3", "dl 4",
                                     "done 4", "current 5"}));
  EXPECT_EQ(readFile(client / "Data/f4.mpq"), testData(4000, 14));
}

TEST_F(UpdatePass, NothingToDoForAnEmptyList) {
  UpdateCounts counts = run({});
  EXPECT_TRUE(recorder.events.empty());
  EXPECT_EQ(counts.current + counts.installed + counts.failed, 0);
}

// Whatever the disk and the number of workers, a digest handed over is the
// file's; with a seek penalty, files the system has not cached wait for the
// disk in entry order (on Windows, which cannot tell, that is every file).
TEST(HashAhead, EveryDigestIsTheFilesWhateverTheDisk) {
  TempDir dir;
  std::vector<std::filesystem::path> paths;
  for (uint64_t i = 0; i < 12; ++i) {
    paths.push_back(dir / ("f" + std::to_string(i)));
    if (i % 5 != 3) writeFile(paths.back(), testData(3'000'000 + i, i));
  }
  paths[6].clear();  // never read ahead
  for (bool seekPenalty : {false, true}) {
    for (unsigned workers : {1u, 3u}) {
      SCOPED_TRACE(testing::Message() << "seek penalty " << seekPenalty << ", " << workers);
      HashAhead ahead(paths, workers, workers * 4, seekPenalty);
      for (size_t i = 0; i < paths.size(); ++i) {
        std::string digest;
        if (!ahead.take(i, &digest)) continue;  // the caller would hash it itself
        EXPECT_NE(i, 6u);
        EXPECT_EQ(digest, i % 5 == 3 ? "" : sha1Of(testData(3'000'000 + i, i)));
      }
    }
  }
}

#ifndef _WIN32
TEST(FileCached, AFileJustWrittenIsInTheCache) {
  TempDir dir;
  writeFile(dir / "empty", "");
  writeFile(dir / "data", testData(1'000'000, 3));
  EXPECT_TRUE(fileCached(dir / "empty"));
  EXPECT_TRUE(fileCached(dir / "data"));
  EXPECT_FALSE(fileCached(dir / "missing"));
  EXPECT_FALSE(fileCached(dir.path()));  // a folder is no file
}
#endif

}  // namespace
}  // namespace tavir::test
