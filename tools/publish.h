// Writing the manifest: from the folder of client files and the address it
// is published under, the manifest (and with --sign its signature) on
// standard output or in the --output file.
#pragma once

#include <ostream>

#include "arguments.h"

namespace tavir {

// Writes the manifest for the folder options.operands[0], published at the
// address options.operands[1]. With --output the output file (and with
// --sign the key and the signature's file) is made ready before anything is
// read, and Ctrl-C is caught from then on. Messages and, when
// `showProgress`, the hashing's progress line go to `err`. Returns the exit
// status.
int runPublish(const Options& options, std::ostream& out, std::ostream& err, bool showProgress);

}  // namespace tavir
