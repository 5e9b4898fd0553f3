/*
 * Dispatches a parsed command line: help and version print and succeed, --check or --status go to
 * the remote queries, and anything else publishes a manifest. Any std::exception escaping those
 * paths is reported on err and turned into the refused status rather than ending the program.
 */
#include "manifesttool.h"

#include <exception>

#include "arguments.h"
#include "check.h"
#include "manifestsign.h"
#include "names.h"
#include "publish.h"
#include "text.h"

namespace tavir {
namespace {

// --check or --status: asks the servers, as a launcher would.
int runRemote(const Options& options, std::ostream& out, std::ostream& err, bool showProgress) {
  // When both --check and --status are given, --check wins.
  const bool check = !options.check.empty();
  const std::string& address = check ? options.check : options.status;
  // The address is checked before any request, so a malformed one goes through usage() with the
  // option it came with.
  if (std::string why = httpAddressProblem(address); !why.empty()) {
    return usage(err, (check ? "--check " : "--status ") + inQuotes(address) + ": " + why);
  }
  if (!check) return runStatus(address, out, err);
  std::string keys, why;
  // The keys file is read and checked before any request, so an unreadable file or one without a
  // public key stops the run with the refused status.
  if (!options.keys.empty() && !readKeysFile(options.keys, &keys, &why)) {
    err << kProgram << ": " << why << "\n";
    return kManifestRefused;
  }
  return runCheck(address, keys, out, err, showProgress);
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool showProgress) {
  Options options;
  std::string why;
  if (!parseArgs(args, &options, &why)) return usage(err, why);
  if (options.help) {
    writeHelp(out);
    return kManifestWritten;
  }
  if (options.version) {
    writeVersion(out);
    return kManifestWritten;
  }
  if (!options.check.empty() || !options.status.empty()) {
    return runRemote(options, out, err, showProgress);
  }
  return runPublish(options, out, err, showProgress);
}

}  // namespace

int runManifestTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    bool showProgress) {
  try {
    return run(args, out, err, showProgress);
  } catch (const std::exception& e) {
    // Out of memory, or a path the platform cannot convert.
    err << kProgram << ": " << e.what() << "\n";
    return kManifestRefused;
  }
}

}  // namespace tavir
