/*
 * Runs the text-mode launcher from top to bottom. It checks that the game is present, fetches the
 * manifest, and runs the update pass with ConsoleLines as its observer, which prints one line per
 * entry. It then prints a summary, sets the realm list when the realm is usable, and launches the
 * game. If the manifest cannot be fetched, it skips updating and launches straight away. A missing
 * game, or a game that fails to start, ends in wait() instead. human() formats byte counts, and
 * Progress turns download percentages into dots.
 */
#include "consolelauncher.h"

#include <cctype>
#include <thread>

#include "gamefolder.h"
#include "updateclient.h"
#include "updatepass.h"

namespace tavir {
namespace {

void launch(const ConsoleOptions& options, Terminal& terminal) {
  terminal.print("\nLaunching Tavir WoW...\n");
  clearWDBCache(options.base);
  terminal.print("Cleared stale game cache.\n");
  std::string err;
  // If the start fails, the launcher holds on the prompt so the error stays readable. On success
  // it sleeps for startPause before returning.
  if (!startGame(options.base, &err)) {
    terminal.print("Could not launch Wow.exe: " + err + "\n");
    wait(terminal);
    return;
  }
  std::this_thread::sleep_for(options.startPause);
}

// One line per entry: "[ok]" for a current file, "[dl]" with dots for a
// download, ending in " done" or "  FAILED: " and the reason.
class ConsoleLines : public UpdateObserver {
 public:
  explicit ConsoleLines(Terminal& terminal) : terminal_(terminal) {}

  // A refused entry gets the same "[dl]" prefix as a download, so it reads like a download that
  // failed.
  void refused(size_t, const FileEntry& entry, const std::string& err) override {
    terminal_.print(dlLine(entry));
    terminal_.print("  FAILED: " + err + "\n");
  }
  void current(size_t, const FileEntry& entry) override {
    terminal_.print("  [ok]  " + entry.Name + "\n");
  }
  void downloadStarted(size_t, const FileEntry& entry) override {
    terminal_.print(dlLine(entry));
    // Resets the dot counter so that each file's dots start again from 0%.
    progress_.lastPct = 0;
  }
  void progress(size_t, const FileEntry&, int64_t percent) override { progress_(percent); }
  void downloaded(size_t, const FileEntry&) override { terminal_.print(" done\n"); }
  void failed(size_t, const FileEntry&, const std::string& err) override {
    terminal_.print("  FAILED: " + err + "\n");
  }

 private:
  static std::string dlLine(const FileEntry& entry) {
    return "  [dl]  " + entry.Name + " (" + human(entry.Size) + ") ";
  }

  Terminal& terminal_;
  // Declared after terminal_, so terminal_ is already bound when this member is initialised.
  Progress progress_{terminal_};
};

}  // namespace

std::string human(int64_t b) {
  if (b >= (int64_t{1} << 20)) {
    // Tenths of a MB, the exact quotient rounded half to even.
    constexpr int64_t mask = (int64_t{1} << 20) - 1;
    int64_t scaled = (b & mask) * 10;
    int64_t tenths = (b >> 20) * 10 + (scaled >> 20);
    int64_t rest = scaled & mask;
    // Worked example: b = 1572864 gives b>>20 = 1 and a low part of 524288. Then scaled = 5242880,
    // tenths = 10 + 5 = 15 and rest = 0, so no rounding happens and the result is "1.5 MB".
    if (rest > (mask + 1) / 2 || (rest == (mask + 1) / 2 && (tenths & 1))) ++tenths;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
  }
  if (b < 1024) return std::to_string(b) + " B";
  int64_t kb = b >> 10;
  int64_t rest = b & 1023;
  // Ties go to an even count: 1536 B gives kb = 1 with rest 512, which rounds up to "2 KB", while
  // 2560 B stays at "2 KB".
  if (rest > 512 || (rest == 512 && (kb & 1))) ++kb;
  return std::to_string(kb) + " KB";
}

void Progress::operator()(int64_t pct) {
  // One dot is printed per change of tens digit. Going 0→9 prints nothing and 9→10 prints one dot,
  // while a jump from 10 to 35 also prints only one.
  if (pct / 10 != lastPct / 10) {
    terminal.print(".");
    lastPct = pct;
  }
}

void wait(Terminal& terminal) {
  terminal.print("\nPress Enter to exit...");
  char c = 0;
  // Skips spaces, tabs and the like. It stops at a newline, at any non-space character, or when
  // readChar fails.
  while (terminal.readChar(&c) && c != '\n' && std::isspace(static_cast<unsigned char>(c))) {
  }
}

void runConsoleLauncher(const ConsoleOptions& options, Terminal& terminal) {
  const std::string rule(45, '=');
  terminal.print(rule + "\n");
  terminal.print("        T A V I R   W o W   Launcher\n");
  terminal.print(rule + "\n");
  terminal.print("\n");

  if (!gamePresent(options.base)) {
    terminal.print("ERROR: Wow.exe not found next to the launcher.\n");
    terminal.print("Put Tavir-Launcher.exe inside your WoW client folder (next to Wow.exe).\n");
    wait(terminal);
    return;
  }

  terminal.print("Checking for updates... ");
  Manifest manifest;
  std::string err;
  if (!fetchManifest(options.manifestURL, options.manifestKeys, &manifest, &err)) {
    terminal.print("could not reach update server.\n");
    terminal.print("( " + err + " )\n");
    terminal.print("Launching without updating...\n");
    launch(options, terminal);
    return;
  }
  terminal.print("found " + std::to_string(manifest.Files.size()) + " file(s).\n\n");

  ConsoleLines lines(terminal);
  UpdateCounts counts =
      runUpdatePass(options.base, manifest.Files, lines, options.downloadTimeout);

  terminal.print("\n");
  // The installed count takes precedence, so a run where some files installed and others failed
  // still reports "Updated N file(s)".
  if (counts.installed > 0) {
    terminal.print("Updated " + std::to_string(counts.installed) + " file(s).\n");
  } else if (counts.failed > 0) {
    // Not "up to date": the FAILED lines above say otherwise.
    terminal.print("No file could be updated.\n");
  } else {
    terminal.print("Everything up to date.\n");
  }
  if (realmUsable(manifest.Realm)) {
    setRealmlist(options.base, manifest.Realm);
    terminal.print("Realm set to " + manifest.Realm + "\n");
  }
  launch(options, terminal);
}

}  // namespace tavir
