// tavir-launcher: brings the game client folder it sits in up to date with
// the update server, points the client at the realm and starts the game.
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
  tavir::runConsoleLauncher({tavir::kManifestURL, tavir::launcherFolder()}, terminal);
  return 0;
}
