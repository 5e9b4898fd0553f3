// Ctrl-C while tavir-manifest writes its manifest: the run notices, stops,
// and removes its temporary file on its way out, rather than dying with the
// file left behind.
#pragma once

namespace tavir {

// From now on Ctrl-C (and, on POSIX, SIGTERM and SIGHUP) only sets the flag
// that interrupted() reads.
void catchInterrupts();

bool interrupted();

}  // namespace tavir
