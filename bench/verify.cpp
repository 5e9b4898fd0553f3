// bench-verify PATH SHA1: tests the file at PATH against SHA1 the way the
// launchers test each client file (tavir::matches). Exits 0 when it matches,
// 1 when it does not, 2 on a wrong command line. For bench/run.
#include <cstdio>

#include "file.h"
#include "gamefolder.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench-verify PATH SHA1\n");
    return 2;
  }
  return tavir::matches(tavir::pathFromUtf8(argv[1]), argv[2]) ? 0 : 1;
}
