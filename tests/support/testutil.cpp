/*
 * Helpers for the tests: a temporary folder with a unique name that is cleared and removed when
 * its object is destroyed, whole-file reads and writes, SHA-1 digests in hexadecimal and, outside
 * Windows, starting a program with its standard streams sent to files and waiting for it to exit.
 * TempDir owns its folder from construction to destruction, and paths inside it are built with
 * operator/. None of the helpers keep state between calls except the counter that keeps folder
 * names apart.
 */
#include "testutil.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

#include "file.h"
#include "sha1.h"

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;
#endif

namespace tavir::test {

// The name joins a random_device draw with a counter shared by every TempDir in the process.
// create_directory returns false when the folder already exists, so the loop keeps picking names
// until this object makes a folder of its own.
TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  for (;;) {
    path_ = fs::temp_directory_path() /
            ("tavir-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
    if (fs::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  // Errors go into `ec` rather than being thrown, so the destructor cannot throw; a folder that
  // still cannot be removed stays on disk.
  std::error_code ec;
  // Anything a test left read-only must not keep the folder alive.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Links are skipped because permissions() follows them and would change the target, which may
    // lie outside this folder.
    if (!it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  // remove_all runs only after every reachable entry has been made owner-readable, owner-writable
  // and owner-searchable, so read-only files and folders left by a test do not stop it.
  fs::remove_all(path_, ec);
}

fs::path TempDir::operator/(std::string_view rel) const { return path_ / pathFromUtf8(rel); }

void writeFile(const fs::path& path, std::string_view data) {
  // create_directories throws if a parent cannot be made, but a failed open or write of the file
  // itself is not reported.
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A file that cannot be opened gives no characters to the stream, so the result is the empty
// string.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string sha1Of(std::string_view data) {
  Sha1 sha;
  sha.update(data.data(), data.size());
  return sha.hexDigest();
}

#ifndef _WIN32
// The arguments are copied because argv needs mutable char pointers. The copies live until
// posix_spawn returns, and argv holds the program, then the arguments, then the null that ends the
// list.
pid_t spawnProgram(const Spawn& spawn) {
  std::string program = spawn.program.string();
  std::vector<std::string> args = spawn.args;
  std::vector<char*> argv{program.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Standard output and standard error share these flags, so `append` applies to both.
  int outFlags = O_WRONLY | O_CREAT | (spawn.append ? O_APPEND : O_TRUNC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, spawn.in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, spawn.out.c_str(), outFlags, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, spawn.err.c_str(), outFlags, 0644);
  if (!spawn.workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, spawn.workDir.c_str());
  pid_t pid = 0;
  // The child receives this process's own environment. posix_spawn returns an error number instead
  // of setting errno, and any nonzero result becomes -1.
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int waitExit(pid_t pid) {
  int status = 0;
  // A failed waitpid and an exit by signal both give -1. Otherwise the result is the 0 to 255 exit
  // status.
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

}  // namespace tavir::test
