// tavir-manifest: writes the update manifest for a folder of client files
// published under a base URL. See tavir-manifest --help.
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "file.h"
#include "manifesttool.h"

#ifdef _WIN32

int wmain(int argc, wchar_t** argv) {
  // The manifest's bytes as they are, without CR before LF; messages in
  // UTF-8 on the console, whose code page is put back at the end.
  _setmode(_fileno(stdout), _O_BINARY);
  UINT codePage = GetConsoleOutputCP();
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> args;
  int status = tavir::kManifestUsage;
  try {
    for (int i = 1; i < argc; ++i) args.push_back(tavir::pathToUtf8(argv[i]));
    status = tavir::runManifestTool(args, std::cout, std::cerr, _isatty(_fileno(stderr)) != 0);
  } catch (const std::exception&) {
    std::cerr << "tavir-manifest: an argument is not valid Unicode\n";
  }
  if (codePage != 0) SetConsoleOutputCP(codePage);
  return status;
}

#else

int main(int argc, char** argv) {
  return tavir::runManifestTool({argv + 1, argv + argc}, std::cout, std::cerr,
                                isatty(STDERR_FILENO) != 0);
}

#endif
