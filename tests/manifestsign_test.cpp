// tavir-manifest --sign, run as the real program: the signature it writes
// beside the manifest is one that openssl verifies, and the keys it refuses.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <string>
#include <vector>

#include "signature.h"
#include "testkeys.h"
#include "testutil.h"
#include "url.h"

namespace tavir::test {
namespace {

class ManifestSign : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(folder / "Data/a.MPQ", "abc");
    writeFile(keyDir / "a.pem", keys::kP256A);
    writeFile(keyDir / "a.pkcs8.pem", keys::kP256APkcs8);
    writeFile(keyDir / "a.pub.pem", keys::kP256APub);
  }

  // Runs `program` with `args`; its exit status, with its standard error in
  // `err`.
  int run(const fs::path& program, const std::vector<std::string>& args) {
    pid_t pid = spawnProgram({program, args, "/dev/null", scratch / "out", scratch / "err"});
    EXPECT_GT(pid, 0);
    int status = waitExit(pid);
    err = readFile(scratch / "err");
    return status;
  }

  int sign(const std::string& key, const fs::path& output) {
    return run(TAVIR_TEST_MANIFEST_TOOL,
               {"--sign", key, "-o", output.string(), folder.path().string(),
                "http://updates.example.net:8090/files"});
  }

  TempDir folder;
  TempDir keyDir;
  TempDir scratch;
  std::string err;
};

TEST_F(ManifestSign, OpensslVerifiesTheSignature) {
  for (const char* key : {"a.pem", "a.pkcs8.pem"}) {
    SCOPED_TRACE(key);
    const fs::path manifest = scratch / "manifest.json";
    ASSERT_EQ(sign((keyDir / key).string(), manifest), 0) << err;
    std::string text = readFile(scratch / "manifest.json.sig");
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << "one line, as base64 -w0 gives";
    EXPECT_FALSE(fs::exists(scratch / "manifest.json.sig.tmp"));

    std::string der;
    ASSERT_TRUE(decodeBase64(text, &der)) << text;
    writeFile(scratch / "sig.der", der);
    EXPECT_EQ(
        run("/usr/bin/openssl", {"dgst", "-sha256", "-verify", (keyDir / "a.pub.pem").string(),
                                 "-signature", (scratch / "sig.der").string(), manifest.string()}),
        0)
        << err;
    EXPECT_TRUE(verifyManifestSignature(readFile(manifest), text, keys::kP256APub, &err)) << err;
  }
}

TEST_F(ManifestSign, TheSignatureIsNotListedInTheFolder) {
  // Published from inside the folder, twice: the second manifest lists the
  // client file and neither the manifest nor its signature.
  const fs::path manifest = folder / "manifest.json";
  ASSERT_EQ(sign((keyDir / "a.pem").string(), manifest), 0) << err;
  ASSERT_EQ(sign((keyDir / "a.pem").string(), manifest), 0) << err;
  std::string body = readFile(manifest);
  EXPECT_NE(body.find("Data/a.MPQ"), std::string::npos);
  EXPECT_EQ(body.find("manifest.json"), std::string::npos) << body;
}

TEST_F(ManifestSign, RefusedKeysWriteNothing) {
  writeFile(keyDir / "p384.pem", keys::kP384);
  writeFile(keyDir / "rsa.pem", keys::kRsa);
  writeFile(keyDir / "encrypted.pem", keys::kP256AEncrypted);
  struct Row {
    std::string key;
    std::string message;
  } rows[] = {
      {"p384.pem", "not an EC P-256 private key: its curve is not P-256"},
      {"rsa.pem", "not an EC P-256 private key: it is an RSA key"},
      {"encrypted.pem", "not an EC P-256 private key: it is encrypted"},
      {"a.pub.pem", "not an EC P-256 private key: no \"EC PRIVATE KEY\" or \"PRIVATE KEY\" block"},
      {"missing.pem", "No such file or directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(sign((keyDir / row.key).string(), scratch / "manifest.json"), 1);
    EXPECT_NE(err.find(row.message), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(scratch / "manifest.json"));
    EXPECT_FALSE(fs::exists(scratch / "manifest.json.sig"));
  }
  EXPECT_EQ(run(TAVIR_TEST_MANIFEST_TOOL,
                {"--sign", (keyDir / "a.pem").string(), folder.path().string(), "http://x/files"}),
            2);
  EXPECT_NE(err.find("--sign needs --output FILE"), std::string::npos) << err;
}

}  // namespace
}  // namespace tavir::test
#endif  // _WIN32
