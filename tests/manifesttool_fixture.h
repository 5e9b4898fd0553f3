// Runs tavir-manifest, the real program, for the tests of the operator's
// tool.
#pragma once

#ifndef _WIN32
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manifest.h"
#include "testutil.h"

namespace tavir::test {

inline const std::string kEmptySha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

class ManifestTool : public ::testing::Test {
 protected:
  // Runs the program with `args`; "@" stands for the published folder.
  ToolRun run(std::vector<std::string> args) {
    for (std::string& a : args) {
      if (a == "@") a = folder.string();
    }
    pid_t pid = spawnProgram(
        {TAVIR_TEST_MANIFEST_TOOL, args, "/dev/null", scratch / "out", scratch / "err"});
    EXPECT_GT(pid, 0);
    ToolRun r;
    r.status = waitExit(pid);
    r.out = readFile(scratch / "out");
    r.err = readFile(scratch / "err");
    return r;
  }

  // Each entry as one line, for readable differences.
  static std::vector<std::string> entries(const std::string& body) {
    Manifest m;
    std::string err;
    EXPECT_TRUE(decodeManifest(body, &m, &err)) << err;
    std::vector<std::string> lines;
    for (const FileEntry& e : m.Files) {
      lines.push_back(e.Name + " | " + e.Dest + " | " + e.URL + " | " + e.SHA1 + " | " +
                      std::to_string(e.Size));
    }
    return lines;
  }

  static std::vector<std::string> dests(const std::string& body) {
    Manifest m;
    std::string err;
    EXPECT_TRUE(decodeManifest(body, &m, &err)) << err;
    std::vector<std::string> out;
    for (const FileEntry& e : m.Files) out.push_back(e.Dest);
    return out;
  }

  TempDir tree;
  TempDir scratch;
  fs::path folder = tree / "files";
};

}  // namespace tavir::test

#endif  // _WIN32
