// tavir-manifest's work, apart from the few platform calls its main makes:
// from a folder of client files and the address it is published under, the
// update manifest that the launchers read.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tavir {

// Exit statuses of the program.
inline constexpr int kManifestWritten = 0;
inline constexpr int kManifestRefused = 1;  // refused input, or a file not read or written
inline constexpr int kManifestUsage = 2;    // the command line is wrong
inline constexpr int kManifestInterrupted = 130;  // Ctrl-C, as a shell reports SIGINT

// Runs the program on `args` (the arguments after the program's name, in
// UTF-8). The manifest goes to `out` unless an output file is named;
// warnings, errors and, when `showProgress`, a progress line go to `err`.
// Returns the exit status.
int runManifestTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    bool showProgress);

}  // namespace tavir
