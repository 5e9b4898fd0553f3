// tavir-launcher: brings the game client folder it sits in up to date with
// the update server, points the client at the realm and starts the game.
#include <exception>
#include <string>

#include "buildconfig.h"
#include "console.h"
#include "consolelauncher.h"
#include "gamefolder.h"

namespace {

class ConsoleTerminal : public tavir::Terminal {
 public:
  void print(std::string_view text) override { tavir::consoleWrite(text); }
  bool readChar(char* c) override { return tavir::consoleReadChar(c); }
};

}  // namespace

int main() {
  tavir::consoleInit();
  ConsoleTerminal terminal;
  try {
    tavir::ConsoleOptions options{tavir::kManifestURL, tavir::launcherFolder()};
    options.manifestKeys = tavir::kManifestKeys;
    tavir::runConsoleLauncher(options, terminal);
  } catch (const std::exception& e) {
    // Out of memory, say: the player gets a message, not a crash report.
    terminal.print(std::string("\nERROR: ") + e.what() + "\n");
  }
  return 0;
}
