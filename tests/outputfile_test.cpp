// The operator tool's output file on each platform: a temporary file of its
// own beside the target, made up front, and put in place whole or not at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "file.h"
#include "outputfile.h"
#include "testutil.h"

namespace tavir::test {
namespace {

std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    names.push_back(pathToUtf8(e.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(OutputFile, EachRunHasATemporaryFileOfItsOwnAndTheLastRenameWins) {
  TempDir dir;
  const std::string target = pathToUtf8(dir / "manifest.json");
  writeFile(dir / "manifest.json", "old");
  std::string err;
  OutputFile first;
  OutputFile second;
  ASSERT_TRUE(first.open(target, &err)) << err;
  ASSERT_TRUE(second.open(target, &err)) << err;
  std::vector<std::string> names = namesIn(dir.path());
  ASSERT_EQ(names.size(), 3u);
  for (size_t k = 1; k < 3; ++k) {
    EXPECT_TRUE(OutputFile::isTemporary(names[k], "manifest.json")) << names[k];
  }
  EXPECT_NE(names[1], names[2]);

  ASSERT_TRUE(second.commit("second", &err)) << err;
  ASSERT_TRUE(first.commit("first", &err)) << err;
  EXPECT_EQ(readFile(dir / "manifest.json"), "first");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"manifest.json"});
#ifndef _WIN32
  EXPECT_EQ(fs::status(dir / "manifest.json").permissions(), fs::perms(0644));
#endif
}

TEST(OutputFile, AnUncommittedRunLeavesNothingBehind) {
  TempDir dir;
  writeFile(dir / "manifest.json", "old");
  {
    OutputFile output;
    std::string err;
    ASSERT_TRUE(output.open(pathToUtf8(dir / "manifest.json"), &err)) << err;
  }
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"manifest.json"});
  EXPECT_EQ(readFile(dir / "manifest.json"), "old");
}

TEST(OutputFile, RefusesWhatCannotBeWritten) {
  TempDir dir;
  writeFile(dir / "file", "x");
  fs::create_directories(dir / "folder");
  struct Case {
    fs::path output;
    std::string error;
  } cases[] = {
      {dir / "missing/manifest.json",
       "the output folder \"" + pathToUtf8(dir / "missing") + "\" does not exist"},
      {dir / "file/manifest.json",
       "the output folder \"" + pathToUtf8(dir / "file") + "\" is not a folder"},
      {dir / "folder", "\"" + pathToUtf8(dir / "folder") + "\": not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    OutputFile output;
    std::string err;
    EXPECT_FALSE(output.open(pathToUtf8(c.output), &err));
    EXPECT_EQ(err, c.error);
  }
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"file", "folder"}));
}

TEST(OutputFile, KnowsTheTemporaryFilesOfItsTarget) {
  struct Row {
    const char* name;
    bool temporary;
  } rows[] = {
      {"manifest.json.tmp.0badf00d", true}, {"manifest.json.tmp", true},
      {"manifest.json", false},             {"manifest.json.bak", false},
      {"manifest.jsonx.tmp", false},        {"other.json.tmp.1", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(OutputFile::isTemporary(row.name, "manifest.json"), row.temporary) << row.name;
  }
}

}  // namespace
}  // namespace tavir::test
