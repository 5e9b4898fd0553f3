// tavir-manifest, the operator's tool, run as the real program: the manifest
// it writes for a folder, read back with the launcher's own decoder, what it
// leaves out, and what it refuses.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "manifest.h"
#include "manifesttool_fixture.h"
#include "testserver.h"
#include "testutil.h"

namespace tavir::test {
namespace {

TEST_F(ManifestTool, ListsEveryFileInPathOrderWithAddressesAndDigests) {
  const std::string patch = testData(300'000, 7);
  writeFile(folder / "Data/patch-2.MPQ", patch);
  writeFile(folder / "Data/enUS/patch-enUS-2.MPQ", "enUS");
  // "-" sorts before "/", and upper case before lower case.
  writeFile(folder / "Data-readme.txt", "read me\n");
  writeFile(folder / "empty.txt", "");
  writeFile(folder / "Interface/AddOns/Tavir Map/Kärtchen ファイル (1)+#%.lua", "map");

  ToolRun r = run({"--realm", "logon.example.net", "@", "http://cdn.example.net/tavir/files/"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string base = "http://cdn.example.net/tavir/files/";
  EXPECT_EQ(entries(r.out),
            (std::vector<std::string>{
                "Data-readme.txt | Data-readme.txt | " + base + "Data-readme.txt | " +
                    sha1Of("read me\n") + " | 8",
                "patch-enUS-2.MPQ | Data/enUS/patch-enUS-2.MPQ | " + base +
                    "Data/enUS/patch-enUS-2.MPQ | " + sha1Of("enUS") + " | 4",
                "patch-2.MPQ | Data/patch-2.MPQ | " + base + "Data/patch-2.MPQ | " +
                    sha1Of(patch) + " | 300000",
                "Kärtchen ファイル (1)+#%.lua | Interface/AddOns/Tavir Map/Kärtchen ファイル (1)+#%.lua | " +
                    base +
                    "Interface/AddOns/Tavir%20Map/"
                    "K%C3%A4rtchen%20%E3%83%95%E3%82%A1%E3%82%A4%E3%83%AB%20%281%29%2B%23%25.lua | " +
                    sha1Of("map") + " | 3",
                "empty.txt | empty.txt | " + base + "empty.txt | " + kEmptySha1 + " | 0",
            }));
  Manifest m;
  std::string err;
  ASSERT_TRUE(decodeManifest(r.out, &m, &err));
  EXPECT_EQ(m.Realm, "logon.example.net");
}

TEST_F(ManifestTool, WritesTheDocumentToTheLetter) {
  writeFile(folder / "Data/patch-A.MPQ", "A");
  // No realm; a base without a trailing slash; a shown name of its own.
  ToolRun r = run({"--name", "Data/patch-A.MPQ=Tavir patch A", "@", "https://cdn.example.net:8443"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n"
            "  \"realm\": \"\",\n"
            "  \"files\": [\n"
            "    {\n"
            "      \"name\": \"Tavir patch A\",\n"
            "      \"dest\": \"Data/patch-A.MPQ\",\n"
            "      \"url\": \"https://cdn.example.net:8443/Data/patch-A.MPQ\",\n"
            "      \"sha1\": \"6dcd4ce23d88e2ee9568ba546c007c63d9131c1b\",\n"
            "      \"size\": 1\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

TEST_F(ManifestTool, LeavesOutWhatTheLauncherMustNotGet) {
  writeFile(folder / "Data/patch.MPQ", "patch");
  writeFile(folder / "Data/patch-2.MPQ.part", "half a download");
  writeFile(tree / "secret.txt", "not published");
  fs::create_symlink("../secret.txt", folder / "outside.txt");
  fs::create_symlink("Data/patch.MPQ", folder / "inside.MPQ");
  fs::create_symlink("Data", folder / "DataLink");
  fs::create_symlink("missing.MPQ", folder / "broken.MPQ");
  ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0644), 0);

  ToolRun r = run({"@", "http://cdn.example.net/"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dests(r.out), (std::vector<std::string>{"Data/patch.MPQ", "inside.MPQ"}));
  EXPECT_EQ(r.err,
            "tavir-manifest: skipping \"Data/patch-2.MPQ.part\": a leftover of an interrupted download\n"
            "tavir-manifest: skipping \"DataLink\": a symbolic link to a folder, not followed\n"
            "tavir-manifest: skipping \"broken.MPQ\": a symbolic link that leads nowhere\n"
            "tavir-manifest: skipping \"outside.txt\": a symbolic link that leads outside the folder\n"
            "tavir-manifest: skipping \"pipe\": not a regular file\n");
}

TEST_F(ManifestTool, ExcludesByNameAtAnyDepthOrByWholePath) {
  for (const char* rel : {"Data/patch.MPQ", "Data/notes.log", "notes.log", "Cache/WDB/x.wdb",
                          "Data/Cache/y", "Data/old/a.MPQ", "Data/old/deep/b.MPQ",
                          "Interface/a.bak", "Interface/x/y/b.bak", "Interface/keep.lua"}) {
    writeFile(folder / rel, rel);
  }
  ToolRun r = run({"--exclude", "*.log", "--exclude=Cache", "--exclude", "Data/old/*",
               "--exclude", "Interface/**.bak", "@", "http://cdn.example.net/"});
  ASSERT_EQ(r.status, 0) << r.err;
  // "Data/old/*" takes the folder's direct entries, and with them all below.
  EXPECT_EQ(dests(r.out), (std::vector<std::string>{"Data/patch.MPQ", "Interface/keep.lua"}));
}

TEST_F(ManifestTool, RefusesWhatTheLauncherWouldRefuseOrMishandle) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // below the folder
    std::vector<std::string> args;
    int status;
    std::vector<std::string> messages;  // each a whole line of standard error
  };
  const std::string base = "http://cdn.example.net/";
  const Case cases[] = {
      {"realm with a line break", {"Data/a.MPQ"}, {"--realm", "logon\nset realmlist x", "@", base},
       1, {"refusing the realm \"logon\\nset realmlist x\": it holds a line break"}},
      {"names with line breaks and control characters, every one reported",
       {"Data/patch\n2.MPQ", "Data/tab\t.MPQ", "Data\x01/a.MPQ", "Data/ok.MPQ"}, {"@", base}, 1,
       {"refusing \"Data/patch\\n2.MPQ\": it holds a line break",
        "refusing \"Data/tab\\t.MPQ\": it holds a control character",
        "refusing \"Data\\u0001\": it holds a control character"}},
      {"name not in UTF-8", {"Data/caf\xE9.MPQ"}, {"@", base}, 1,
       {"refusing \"Data/caf\\xE9.MPQ\": it is not valid UTF-8"}},
      {"backslashes, which Windows reads as separators", {"..\\..\\evil.exe"}, {"@", base}, 1,
       {"refusing \"..\\..\\evil.exe\": it holds one of \\ : * ? \" < > |, which Windows does not "
        "allow in a name"}},
      {"a trailing dot", {"Data./a.MPQ"}, {"@", base}, 1,
       {"refusing \"Data.\": it ends with a dot or a space, which Windows drops"}},
      {"a device name", {"Data/aux.txt"}, {"@", base}, 1,
       {"refusing \"Data/aux.txt\": it is a device name on Windows"}},
      {"paths one file on Windows", {"Data/Patch.MPQ", "data/patch.mpq"}, {"@", base}, 1,
       {"refusing \"data/patch.mpq\": it differs from \"Data/Patch.MPQ\" only in letter case, and "
        "Windows keeps both in one file"}},
      {"a file where a folder is", {"data", "Data/a.MPQ"}, {"@", base}, 1,
       {"refusing \"data\": Windows cannot keep it beside the folder \"Data\""}},
      {"letter case beyond ASCII, as NTFS compares names",
       {"Data/Über Patch.MPQ", "Data/über patch.MPQ", "Σ.bin", "σ.bin", "ς.bin", "Ärger",
        "ärger/a.MPQ"},
       {"@", base}, 1,
       {"refusing \"Data/über patch.MPQ\": it differs from \"Data/Über Patch.MPQ\" only in letter "
        "case, and Windows keeps both in one file",
        "refusing \"σ.bin\": it differs from \"Σ.bin\" only in letter case, and Windows keeps "
        "both in one file",
        "refusing \"ς.bin\": it differs from \"Σ.bin\" only in letter case, and Windows keeps "
        "both in one file",
        "refusing \"Ärger\": Windows cannot keep it beside the folder \"ärger\""}},
      {"a folder whose upper case is shorter", {"SUB", "ſub/a.MPQ"}, {"@", base}, 1,
       {"refusing \"SUB\": Windows cannot keep it beside the folder \"ſub\""}},
      {"shown name with a line break", {"Data/a.MPQ"}, {"--name", "Data/a.MPQ=A\nB", "@", base}, 1,
       {"refusing the name \"A\\nB\" for \"Data/a.MPQ\": it holds a line break"}},
      {"missing folder", {}, {"nowhere", base}, 1, {"\"nowhere\": no such folder"}},

      {"no operands", {}, {}, 2, {"missing FOLDER and BASE-URL"}},
      {"unknown option", {}, {"--realms=x", "@", base}, 2, {"unknown option \"--realms\""}},
      {"option without its value", {}, {"@", base, "--realm"}, 2,
       {"option \"--realm\" needs a value"}},
      {"base URL not http", {}, {"@", "ftp://cdn.example.net/"}, 2,
       {"BASE-URL \"ftp://cdn.example.net/\": it is not an http:// or https:// address"}},
      {"base URL with a query", {}, {"@", "http://cdn.example.net/get?f="}, 2,
       {"BASE-URL \"http://cdn.example.net/get?f=\": a query or fragment (\"?\" or \"#\") cannot "
        "be followed by file paths"}},
      {"base URL with a space", {}, {"@", "http://cdn.example.net/my files"}, 2,
       {"BASE-URL \"http://cdn.example.net/my files\": it holds \" \", which a URL must "
        "percent-encode (or a byte that is not ASCII)"}},
      {"--name for no listed file", {"Data/a.MPQ"}, {"--name", "Data/b.MPQ=B", "@", base}, 2,
       {"--name \"Data/b.MPQ\": no such file is listed"}},
      {"--name without a path", {}, {"--name", "=B", "@", base}, 2,
       {"--name takes PATH=NAME, not \"=B\""}},
      {"a flag given a value", {}, {"--allow-empty=yes", "@", base}, 2,
       {"option \"--allow-empty\" takes no value"}},
      {"--check with operands", {}, {"--check", "http://127.0.0.1/manifest.json", "files"}, 2,
       {"unexpected argument \"files\""}},
      {"--check of an address without a scheme", {}, {"--check", "127.0.0.1:8090/manifest.json"},
       2, {"--check \"127.0.0.1:8090/manifest.json\": it is not an http:// or https:// address"}},
      {"--status with another option", {}, {"--status", "https://x.example/", "-o", "m.json"}, 2,
       {"--status takes no other option"}},
      {"--check and --status at once", {}, {"--check=http://a/", "--status=http://b/"}, 2,
       {"--check and --status cannot be given together"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const std::string& f : c.files) writeFile(folder / f, "x");
    ToolRun r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "") << "no manifest, not even a part of one";
    for (const std::string& m : c.messages) {
      EXPECT_NE(r.err.find("tavir-manifest: " + m + "\n"), std::string::npos) << r.err;
    }
    if (c.status == 2) {
      EXPECT_NE(r.err.find("Try 'tavir-manifest --help'"), std::string::npos) << r.err;
    }
  }
}

// The names in `dir` that are temporary files of runs writing `name`.
std::vector<std::string> temporaryFiles(const fs::path& dir, const std::string& name) {
  std::vector<std::string> found;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    if (n.rfind(name + ".tmp", 0) == 0) found.push_back(n);
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST_F(ManifestTool, OutputFileIsWholeOrUntouched) {
  writeFile(folder / "Data/patch.MPQ", testData(50'000, 3));
  writeFile(folder / "Wow.exe", "game");
  ToolRun toStdout = run({"--realm", "logon.example.net", "@", "http://cdn.example.net/"});
  ASSERT_EQ(toStdout.status, 0) << toStdout.err;

  // Written into the published folder, where it must not list itself, nor
  // temporary files that killed runs left.
  const fs::path manifest = folder / "manifest.json";
  const std::vector<std::string> args = {"--realm", "logon.example.net", "-o",
                                         manifest.string(), "@", "http://cdn.example.net/"};
  writeFile(folder / "manifest.json.tmp", "{\"realm\": \"half");
  writeFile(folder / "manifest.json.tmp.0badf00d", "{\"realm\": \"half");
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    ToolRun r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(manifest), toStdout.out);
    EXPECT_EQ(temporaryFiles(folder, "manifest.json"),
              (std::vector<std::string>{"manifest.json.tmp", "manifest.json.tmp.0badf00d"}));
  }

  // A refused run leaves the last manifest as it was, and nothing else.
  writeFile(folder / "Data/bad\n.MPQ", "x");
  EXPECT_EQ(run(args).status, 1);
  EXPECT_EQ(readFile(manifest), toStdout.out);
  EXPECT_EQ(temporaryFiles(folder, "manifest.json").size(), 2u);
  fs::remove(folder / "Data/bad\n.MPQ");

  // Nor is anything but a file replaced: think of -o /dev/null.
  const fs::path pipe = tree / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  ToolRun r = run({"-o", pipe.string(), "@", "http://cdn.example.net/"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tavir-manifest: \"" + pipe.string() + "\": not a regular file\n");
  EXPECT_TRUE(fs::is_fifo(pipe));
}

TEST_F(ManifestTool, ChecksTheOutputFolderBeforeAnything) {
  // A name the tool would refuse, so that a scan would show in the messages.
  writeFile(folder / "Data/aux.txt", "x");
  struct Case {
    fs::path output;
    std::string message;
  } cases[] = {
      {tree / "missing/manifest.json",
       "the output folder \"" + (tree / "missing").string() + "\" does not exist"},
      {folder / "Data/aux.txt/manifest.json",
       "the output folder \"" + (folder / "Data/aux.txt").string() + "\" is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    ToolRun r = run({"-o", c.output.string(), "@", "http://cdn.example.net/"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tavir-manifest: " + c.message + "\n");
  }
  EXPECT_FALSE(fs::exists(tree / "missing"));
}

// Sets the process's umask for the programs it starts, and puts it back.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }

 private:
  mode_t old_;
};

TEST_F(ManifestTool, ManifestIsReadableByAllWhateverTheUmask) {
  writeFile(folder / "Data/patch.MPQ", "patch");
  ScopedUmask strict(077);
  const fs::path fresh = tree / "fresh.json";
  const fs::path replaced = tree / "replaced.json";
  writeFile(replaced, "old");
  fs::permissions(replaced, fs::perms(0600));
  for (const fs::path& output : {fresh, replaced}) {
    SCOPED_TRACE(output);
    ToolRun r = run({"-o", output.string(), "@", "http://cdn.example.net/"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fs::status(output).permissions(), fs::perms(0644));
  }
}

TEST_F(ManifestTool, RunsAtOnceNeverDisturbEachOther) {
  for (int k = 0; k < 20; ++k) writeFile(folder / ("Data/patch-" + std::to_string(k)), "patch");
  const fs::path out = tree / "out";
  fs::create_directories(out);
  const std::string manifest = (out / "manifest.json").string();
  std::vector<std::string> realms;
  for (int pair = 0; pair < 10; ++pair) {
    SCOPED_TRACE(pair);
    pid_t pids[2];
    for (int k = 0; k < 2; ++k) {
      std::string realm = "realm-" + std::to_string(k);
      fs::path log = scratch / ("err-" + std::to_string(k));
      pids[k] = spawnProgram({TAVIR_TEST_MANIFEST_TOOL,
                              {"--realm", realm, "-o", manifest, folder.string(), "http://cdn/"},
                              "/dev/null", "/dev/null", log});
    }
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(waitExit(pids[k]), 0) << readFile(scratch / ("err-" + std::to_string(k)));
    }
    Manifest m;
    std::string err;
    ASSERT_TRUE(decodeManifest(readFile(manifest), &m, &err)) << err;
    EXPECT_TRUE(m.Realm == "realm-0" || m.Realm == "realm-1") << m.Realm;
    EXPECT_EQ(m.Files.size(), 20u);
    EXPECT_EQ(temporaryFiles(out, "manifest.json"), std::vector<std::string>{});
  }
}

TEST_F(ManifestTool, InterruptedRunTakesItsTemporaryFileAway) {
  // Large enough to be hashed long after the interrupt; sparse, so cheap.
  writeFile(folder / "Data/huge.MPQ", "");
  fs::resize_file(folder / "Data/huge.MPQ", uint64_t{64} << 30);
  const fs::path out = tree / "out";
  writeFile(out / "manifest.json", "the last manifest");
  pid_t pid = spawnProgram({TAVIR_TEST_MANIFEST_TOOL,
                            {"-o", (out / "manifest.json").string(), folder.string(), "http://cdn/"},
                            "/dev/null", "/dev/null", scratch / "err"});
  ASSERT_GT(pid, 0);
  // The temporary file is made before the folder is read, once Ctrl-C is
  // taken care of.
  for (int wait = 0; wait < 3000 && temporaryFiles(out, "manifest.json").empty(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(temporaryFiles(out, "manifest.json").size(), 1u);
  kill(pid, SIGINT);
  EXPECT_EQ(waitExit(pid), 130);
  EXPECT_EQ(readFile(scratch / "err"), "tavir-manifest: interrupted; no manifest written\n");
  EXPECT_EQ(temporaryFiles(out, "manifest.json"), std::vector<std::string>{});
  EXPECT_EQ(readFile(out / "manifest.json"), "the last manifest");
}

TEST_F(ManifestTool, ExcludesAFolderWrittenWithItsSlash) {
  for (const char* rel : {"Data/enUS/a.MPQ", "Data/enUS/sub/b.MPQ", "Data/enGB/c.MPQ",
                          "Cache/WDB/x.wdb", "Interface/Cache/y", "notes"}) {
    writeFile(folder / rel, rel);
  }
  // "notes/" names a folder, so the file stays; "*.log" matches nothing.
  ToolRun r = run({"--exclude", "Data/enUS/", "--exclude", "Cache/", "--exclude", "notes/",
                   "--exclude", "*.log", "@", "http://cdn.example.net/"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dests(r.out), (std::vector<std::string>{"Data/enGB/c.MPQ", "notes"}));
  EXPECT_EQ(r.err,
            "tavir-manifest: warning: --exclude \"notes/\" left nothing out\n"
            "tavir-manifest: warning: --exclude \"*.log\" left nothing out\n");
}

TEST_F(ManifestTool, RefusesAnEmptyTreeUnlessAllowed) {
  writeFile(folder / "Data/notes.txt", "notes");
  const std::string refusal = "tavir-manifest: no files to list in \"" + folder.string() +
                              "\"; no manifest written (--allow-empty writes one that lists none)\n";
  ToolRun r = run({"--exclude", "*.txt", "@", "http://cdn.example.net/"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, refusal);

  fs::remove_all(folder / "Data");
  EXPECT_EQ(run({"@", "http://cdn.example.net/"}).err, refusal);
  r = run({"--allow-empty", "@", "http://cdn.example.net/"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dests(r.out), std::vector<std::string>{});
}

}  // namespace
}  // namespace tavir::test

#endif  // _WIN32
