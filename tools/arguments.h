// tavir-manifest's command line: the options it takes, their checks, and
// the help, version and usage texts.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavir {

// The program's name, which begins each of its messages.
inline constexpr std::string_view kProgram = "tavir-manifest";

struct Options {
  std::vector<std::string> operands;
  std::string output;
  std::string realm;
  std::vector<std::pair<std::string, std::string>> names;  // PATH, NAME
  std::vector<std::string> excludes;
  bool allowEmpty = false;
  std::string check;    // --check: the manifest address to check
  std::string keys;     // --keys: public keys the signature must verify with
  std::string status;   // --status: the status address to ask
  std::string signKey;  // --sign: the private key to sign with
  bool help = false;
  bool version = false;
};

// Fills `o` from `args` (the arguments after the program's name); false
// with *err set when they are wrong. Without --help or --version the
// operands are checked against the options: FOLDER and BASE-URL to write a
// manifest, none with --check or --status.
bool parseArgs(const std::vector<std::string>& args, Options* o, std::string* err);

// Writes the --help text to `out`.
void writeHelp(std::ostream& out);

// Writes the --version line to `out`.
void writeVersion(std::ostream& out);

// Writes `message` and a pointer to --help to `err`; returns the exit
// status of a wrong command line.
int usage(std::ostream& err, const std::string& message);

}  // namespace tavir
