// tavir-manifest --check and --status: what players will get, asked from
// the servers the way the launchers ask them.
#pragma once

#include <ostream>
#include <string>

namespace tavir {

// Fetches the manifest at `manifestURL` with the launcher's own rules (with
// `keys`, PEM public keys, its signature must verify with one of them), then
// every entry's address, a few at a time, and compares what is served with
// the entry's size and SHA-1. One line on `out` for each entry that is
// wrong, then a summary line; the progress line, when `showProgress`, and
// errors go to `err`. Returns 0 when every entry is right, 1 otherwise.
int runCheck(const std::string& manifestURL, const std::string& keys, std::ostream& out,
             std::ostream& err, bool showProgress);

// Asks the realm status endpoint at `statusURL` as the windowed launcher
// does and prints the realm line it would show; when that line is "Realm:
// unreachable", what went wrong goes to `err` and 1 is returned.
int runStatus(const std::string& statusURL, std::ostream& out, std::ostream& err);

}  // namespace tavir
