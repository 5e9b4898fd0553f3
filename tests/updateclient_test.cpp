// fetchManifest and download against a real server on 127.0.0.1.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <vector>

#include "gamefolder.h"
#include "testkeys.h"
#include "testserver.h"
#include "testutil.h"
#include "updateclient.h"

namespace tavir::test {
namespace {

using namespace std::chrono_literals;

// The body carries text after the JSON object, which fetchManifest accepts. The second path goes
// through two 302 answers before it reaches the body.
TEST(FetchManifest, DecodesTheAnswer) {
  TestServer server;
  server.serve("/manifest.json",
               R"({"realm":"logon.example.net","files":[{"name":"A","dest":"Data/a.mpq",)"
               R"("url":"http://x/a","sha1":"00","size":12}]} trailing text)");
  for (std::string path : {"/manifest.json", "/manifest.json?redirect=2"}) {
    SCOPED_TRACE(path);
    Manifest m;
    std::string err;
    ASSERT_TRUE(fetchManifest(server.url(path), &m, &err)) << err;
    EXPECT_EQ(m.Realm, "logon.example.net");
    ASSERT_EQ(m.Files.size(), 1u);
    EXPECT_EQ(m.Files[0].Dest, "Data/a.mpq");
    EXPECT_EQ(m.Files[0].Size, 12);
  }
}

TEST(FetchManifest, Failures) {
  TestServer server;
  server.serve("/manifest.json", R"({"realm":"r","files":[]})");
  server.serve("/bad.json", R"({"files":[{"size":"12"}]})");
  server.serve("/empty.json", "");
  // An empty `error` means the text comes from the HTTP or JSON layer, so only its presence is
  // checked. The rows cover error statuses, ten redirects, a size given as a string, an empty body
  // and a body cut after 5 bytes.
  struct Row {
    std::string path;
    std::string error;  // exact, where the text is ours
  } rows[] = {
      {"/manifest.json?status=404", "HTTP 404"},
      {"/manifest.json?status=500", "HTTP 500"},
      {"/missing.json", "HTTP 404"},
      {"/manifest.json?redirect=10", ""},
      {"/bad.json", ""},
      {"/empty.json", ""},
      {"/manifest.json?cut=5", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    Manifest m;
    std::string err;
    EXPECT_FALSE(fetchManifest(server.url(row.path), &m, &err));
    EXPECT_FALSE(err.empty());
    if (!row.error.empty()) {
      EXPECT_EQ(err, row.error);
    }
  }
  Manifest m;
  std::string err;
  // The server stalls 3000 ms before the body and the limit is 200 ms, so the fetch must fail on
  // time.
  EXPECT_FALSE(fetchManifest(server.url("/gen/10/1?stall=3000"), &m, &err, 200ms));
  EXPECT_FALSE(err.empty());
}

TEST(FetchManifest, TrickledHeadersEndAtTheTimeLimit) {
  TestServer server;
  const auto limit = 2s;
  Manifest m;
  std::string err;
  // The answer would take over ten minutes: a fetch that does not stop at
  // its limit runs into the test runner's.
  EXPECT_FALSE(fetchManifest(server.trickleUrl("http", "/manifest.json"), &m, &err, limit));
  // The error must name the timeout. A failure for any other reason would not show that the limit
  // ended the fetch.
  EXPECT_NE(err.find("timed out"), std::string::npos) << err;
}

// A build with keys takes a manifest only with a signature by one of them,
// fetched from the manifest's address + ".sig"; a build without keys never
// asks for one.
TEST(FetchManifest, SignedManifests) {
  TestServer server;
  // Both public keys joined in one string, the form the keys argument takes here, so a signature
  // by either key is accepted.
  const std::string both = std::string(keys::kP256APub) + keys::kP256BPub;
  struct Row {
    const char* what;
    std::string manifest;
    const char* signature;  // nullptr: none served
    std::string sigOptions;
    std::string keys;
    std::string error;  // "" when the manifest is taken
  } rows[] = {
      {"signed by key a", keys::kSample, keys::kSampleSigA, "", both, ""},
      {"signed by key b", keys::kSample, keys::kSampleSigB, "", both, ""},
      {"through redirects", keys::kSample, keys::kSampleSigB, "redirect=3", both, ""},
      {"a changed manifest", std::string(keys::kSample) + " ", keys::kSampleSigA, "", both,
       "manifest signature does not verify"},
      {"no signature", keys::kSample, nullptr, "", both, "manifest signature: HTTP 404"},
      {"a server error", keys::kSample, keys::kSampleSigA, "status=500", both,
       "manifest signature: HTTP 500"},
      {"by another key", keys::kSample, keys::kSampleSigB, "", keys::kP256APub,
       "manifest signature does not verify"},
      {"not base64", keys::kSample, "<html>Not Found</html>", "", both,
       "manifest signature is not base64"},
      {"not signed, no keys", keys::kSample, nullptr, "", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    server.serve("/manifest.json", row.manifest);
    // Every row serves both paths again on the same server. Rows without a signature serve an
    // empty body with status 404.
    server.serve("/manifest.json.sig", row.signature ? row.signature : "",
                 row.signature ? row.sigOptions : "status=404");
    // Requests from earlier rows are counted first, so only this row's requests are examined. The
    // first must be the manifest itself.
    size_t before = server.requests().size();
    Manifest m;
    std::string err;
    EXPECT_EQ(fetchManifest(server.url("/manifest.json"), row.keys, &m, &err), row.error.empty());
    EXPECT_EQ(err, row.error);
    EXPECT_EQ(m.Realm, row.error.empty() ? "logon.example.net" : "");
    std::vector<SeenRequest> seen = server.requests();
    ASSERT_GE(seen.size(), before + 1);
    EXPECT_EQ(seen[before].target, "/manifest.json");
    bool askedForSignature = false;
    for (size_t i = before + 1; i < seen.size(); ++i) {
      // The target is matched as a prefix because redirect rows add a query such as "?redirect=3"
      // to the signature request.
      askedForSignature = askedForSignature || seen[i].target.rfind("/manifest.json.sig", 0) == 0;
    }
    // The signature is requested exactly when keys are given. With no keys, an unsigned manifest
    // is taken without asking for one.
    EXPECT_EQ(askedForSignature, !row.keys.empty());
  }
}

// The manifest arrives at once, but its signature stalls 3000 ms. The 500 ms limit covers both
// fetches, so the error names the signature and the realm stays unset.
TEST(FetchManifest, TheSignatureIsWithinTheSameTimeLimit) {
  TestServer server;
  server.serve("/manifest.json", keys::kSample);
  server.serve("/manifest.json.sig", keys::kSampleSigA, "stall=3000");
  Manifest m;
  std::string err;
  EXPECT_FALSE(fetchManifest(server.url("/manifest.json"), keys::kP256APub, &m, &err, 500ms));
  EXPECT_EQ(err.rfind("manifest signature: ", 0), 0u) << err;
  EXPECT_EQ(m.Realm, "");
}

// Each get starts with empty sink values and an empty error, so a test sees only the last call's
// reports. `dest` lies in folders that do not exist yet.
class Download : public ::testing::Test {
 protected:
  // Downloads `path` from the server into dest, recording the sink's values.
  bool get(const std::string& path, int64_t size, const std::string& sha1,
           std::chrono::milliseconds timeout = 10s) {
    sinkValues.clear();
    err.clear();
    return download(server.url(path), dest, size, sha1,
                    [this](int64_t pct) { sinkValues.push_back(pct); }, &err, timeout);
  }
  // The download writes to this sibling first, so any leftover after a call means a failure left
  // its work behind.
  bool partLeft() const { return fs::exists(fs::path(dest.string() + ".part")); }

  TestServer server;
  TempDir dir;
  fs::path dest = dir / "Data/sub/file.mpq";
  std::vector<int64_t> sinkValues;
  std::string err;
};

TEST_F(Download, InstallsAVerifiedFileCreatingItsFolders) {
  std::string data = testData(300'000, 4);
  ASSERT_TRUE(get("/gen/300000/4", 300'000, sha1Of(data))) << err;
  EXPECT_EQ(readFile(dest), data);
  EXPECT_FALSE(partLeft());
  ASSERT_FALSE(sinkValues.empty());
  // The last report must be exactly 100 and the reports may never go down, so each report is the
  // running byte count measured against the stated size.
  EXPECT_EQ(sinkValues.back(), 100);
  EXPECT_TRUE(std::is_sorted(sinkValues.begin(), sinkValues.end()));
}

// Three folders of 100 characters plus their separators and "file.mpq" make a relative path over
// 300 characters. Downloading seed 16 and then seed 17 makes the second call replace an existing
// long-named file.
TEST_F(Download, InstallsAndReplacesBeyondMaxPath) {
  // 3 folders of 100 characters: past the 260 of a plain Windows path.
  const std::string folder(100, 'f');
  std::string dest;
  for (int i = 0; i < 3; ++i) dest += folder + "/";
  dest += "file.mpq";
  fs::path local;
  ASSERT_TRUE(localPath(dir.path(), dest, &local, &err)) << err;
  ASSERT_GT(local.native().size(), 300u);
  for (uint64_t seed : {16, 17}) {
    std::string data = testData(5000, seed);
    std::string url = server.url("/gen/5000/" + std::to_string(seed));
    ASSERT_TRUE(download(url, local, 5000, sha1Of(data), [](int64_t) {}, &err)) << err;
    EXPECT_TRUE(matches(local, sha1Of(data)));
  }
  clearWDBCache(dir.path());  // nothing there; reads the same long names
  fs::path cache;
  ASSERT_TRUE(localPath(dir.path(), "Cache/WDB/" + dest, &cache, &err)) << err;
  ASSERT_TRUE(download(server.url("/gen/10/18"), cache, 10, sha1Of(testData(10, 18)),
                       [](int64_t) {}, &err))
      << err;
  // The file is under Cache/WDB this time, so clearing the cache must remove it and the digest no
  // longer matches.
  clearWDBCache(dir.path());
  EXPECT_FALSE(matches(cache, sha1Of(testData(10, 18))));
}

TEST_F(Download, ReportsEachPieceAsAPercentageOfTheStatedSize) {
  std::string data = testData(200, 5);
  ASSERT_TRUE(get("/gen/200/5?piece=100&gap=200", 200, sha1Of(data))) << err;
  // The server sends 100 bytes, pauses 200 ms and sends 100 more. That gives 100 * 100 / 200 = 50
  // and then 200 * 100 / 200 = 100.
  EXPECT_EQ(sinkValues, (std::vector<int64_t>{50, 100}));

  // More bytes than stated: the percentage goes past 100, unclamped.
  std::string more = testData(150, 6);
  ASSERT_TRUE(get("/gen/150/6", 100, sha1Of(more))) << err;
  // 150 bytes against a stated 100 give 150 * 100 / 100 = 150. The size is used only for the
  // percentage, since the download still succeeds.
  EXPECT_EQ(sinkValues.back(), 150);

  // A size of 0 or less: the sink is never called.
  for (int64_t size : {0, -1}) {
    ASSERT_TRUE(get("/gen/150/6", size, sha1Of(more))) << err;
    EXPECT_TRUE(sinkValues.empty());
  }
}

// The old file is made read-only first, and in the second case dest is an empty folder. Each must
// give way to the verified file.
TEST_F(Download, ReplacesAReadOnlyOldFileOrAnEmptyFolder) {
  std::string data = testData(1000, 8);
  writeFile(dest, "old");
  fs::permissions(dest, fs::perms::owner_read | fs::perms::group_read);
  ASSERT_TRUE(get("/gen/1000/8", 1000, sha1Of(data))) << err;
  EXPECT_EQ(readFile(dest), data);

  fs::remove(dest);
  fs::create_directory(dest);
  ASSERT_TRUE(get("/gen/1000/8", 1000, sha1Of(data))) << err;
  EXPECT_EQ(readFile(dest), data);
}

TEST_F(Download, FailuresLeaveTheOldFileAndNoPart) {
  std::string data = testData(100'000, 9);
  std::string sha1 = sha1Of(data);
  std::string upper = sha1;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // dest is written again before every row, so each failure has to leave "old content" in place
  // and remove its .part. The stalled row uses a 300 ms limit against a 5000 ms stall. The
  // upper-case digest is rejected, so digests are compared exactly in lower case.
  struct Row {
    const char* what;
    std::string path;
    std::string sha1;
    std::string error;  // exact, where the text is ours
    std::chrono::milliseconds timeout = 10s;
  } rows[] = {
      {"not found", "/nothing", sha1, "HTTP 404"},
      {"server error", "/gen/100000/9?status=500", sha1, "HTTP 500"},
      {"body cut short", "/gen/100000/9?cut=50000", sha1, ""},
      {"stalled mid-body", "/gen/100000/9?cut=50000&stall=5000", sha1, "", 300ms},
      {"wrong digest", "/gen/100000/9", sha1Of("something else"), ""},
      {"upper-case digest", "/gen/100000/9", upper, ""},
      {"too many redirects", "/gen/100000/9?redirect=10", sha1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    writeFile(dest, "old content");
    EXPECT_FALSE(get(row.path, 100'000, row.sha1, row.timeout));
    EXPECT_FALSE(err.empty());
    if (!row.error.empty()) {
      EXPECT_EQ(err, row.error);
    }
    EXPECT_EQ(readFile(dest), "old content");
    EXPECT_FALSE(partLeft());
  }
}

TEST_F(Download, OverwritesAStalePartFile) {
  std::string data = testData(5000, 10);
  // A stale .part of 90000 bytes is longer than the new 5000. dest ends up equal to the data
  // alone, so the .part is truncated, not appended to or partly overwritten.
  writeFile(dest.string() + ".part", testData(90'000, 11));
  ASSERT_TRUE(get("/gen/5000/10", 5000, sha1Of(data))) << err;
  EXPECT_EQ(readFile(dest), data);
  EXPECT_FALSE(partLeft());
}

TEST_F(Download, OverwritesAPartLeftReadOnlyHiddenOrSystem) {
  std::string data = testData(5000, 14);
  const fs::path part = dest.string() + ".part";
  writeFile(part, testData(90'000, 15));
  fs::permissions(part, fs::perms::owner_read);  // the read-only attribute on Windows
#ifdef _WIN32
  SetFileAttributesW(part.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                       FILE_ATTRIBUTE_SYSTEM);
#endif
  ASSERT_TRUE(get("/gen/5000/14", 5000, sha1Of(data))) << err;
  EXPECT_EQ(readFile(dest), data);
  EXPECT_FALSE(partLeft());
}

// The download and its check succeed, but moving the file onto a folder that is not empty fails.
// The complete .part stays, and the folder's contents are untouched.
TEST_F(Download, AFailedReplacementKeepsTheCompletePart) {
  // A folder with something in it cannot be replaced by a file.
  std::string data = testData(5000, 12);
  writeFile(dest / "inside", "x");
  EXPECT_FALSE(get("/gen/5000/12", 5000, sha1Of(data)));
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(readFile(dest.string() + ".part"), data);
  EXPECT_EQ(readFile(dest / "inside"), "x");
}

TEST_F(Download, AnUnwritablePartIsAnError) {
  std::string data = testData(10, 13);
  // The .part path is a folder, so the download cannot open its file there and dest is never
  // created.
  fs::create_directories(dest.string() + ".part");
  EXPECT_FALSE(get("/gen/10/13", 10, sha1Of(data)));
  EXPECT_FALSE(err.empty());
  EXPECT_FALSE(fs::exists(dest));
}

}  // namespace
}  // namespace tavir::test
