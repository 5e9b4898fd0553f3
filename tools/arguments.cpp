/*
 * Turns tavir-manifest's argument list into an Options value and holds its help, version and usage
 * texts. parseArgs reads the arguments once, left to right: operands are collected, flags go
 * through takeFlag, and valued options are split by splitOption, screened by takesValue and stored
 * by setOption, which passes --name values to addName. Only after every argument is read does
 * checkOperands judge how the options combine and how many operands there are; --help and
 * --version skip that judgement. Each failure leaves a message in *err, which the caller can hand
 * to usage().
 */
#include "arguments.h"

#include <algorithm>

#include "manifesttool.h"
#include "text.h"

namespace tavir {
namespace {

// Written verbatim by writeHelp; the options and exit statuses it lists are to match what
// takesValue, setOption and checkOperands accept.
constexpr std::string_view kHelp =
    R"(Usage: tavir-manifest [OPTION]... FOLDER BASE-URL
  or:  tavir-manifest --check MANIFEST-URL [--keys KEYS]
  or:  tavir-manifest --status STATUS-URL

Write the update manifest for the client files in FOLDER, which a web server
publishes at BASE-URL. Each file below FOLDER is listed with its path in the
game client folder (its path below FOLDER), the address it is downloaded from
(BASE-URL, "/" and that path, each part percent-encoded), its SHA-1 digest and
its size, sorted by path. Nothing is written when a path, name or realm would
be refused or mishandled by the launcher: a path that is not UTF-8, holds a
control character, or names a file Windows cannot store (characters such as
\ : * ?, a trailing dot or space, a device name such as CON or AUX, two paths
that differ only in letter case, as Windows compares letters in any
alphabet), nor when no file at all is listed. Interrupted downloads (*.part),
special files, and symbolic links that lead to a folder, outside FOLDER or
nowhere are left out with a warning; a link to a file inside FOLDER is listed
like a file.

Options:
  -o, --output=FILE     write the manifest to FILE instead of standard output:
                        into a temporary file of this run's own beside FILE
                        (FILE.tmp.*), made before any other work and renamed
                        over FILE once complete, readable by all (mode 0644).
                        FILE is never listed, even when it lies in FOLDER
      --realm=ADDRESS   the realm address the launcher writes into the
                        client's realmlist.wtf; without it the realm is empty
                        and the launcher leaves the realm list alone
      --name=PATH=NAME  show NAME to players instead of the file name for the
                        file at PATH (below FOLDER, "/" separated); repeatable
      --sign=KEY        sign the manifest with the EC P-256 private key in the
                        PEM file KEY, for launchers built with manifest keys;
                        the signature goes to FILE.sig (needs --output)
      --exclude=GLOB    leave out the files and folders GLOB matches;
                        repeatable. A GLOB without "/" is matched against
                        each name at any depth, one with "/" against the
                        whole path below FOLDER; one ending in "/" matches
                        only folders, and so all below them. "*" and "?"
                        match within one name, "**" across folders. A GLOB
                        that leaves nothing out is warned of
      --allow-empty     write the manifest even when it lists no file
      --check=MANIFEST-URL
                        fetch the published manifest as the launcher does,
                        then every file it lists, a few at a time, and
                        compare each with its size and SHA-1; print a line
                        for each wrong entry and a summary
      --keys=KEYS       with --check: the manifest's signature (MANIFEST-URL
                        followed by .sig) must verify with one of the public
                        keys in the PEM file KEYS, as in a launcher built
                        with them
      --status=STATUS-URL
                        ask the realm status endpoint as the windowed
                        launcher does, and print the realm line it would show
  -h, --help            show this help and exit
      --version         show the version and exit

Example:
  tavir-manifest --realm logon.example.net -o /srv/tavir/www/manifest.json \
      /srv/tavir/www/files http://updates.example.net:8090/files
  tavir-manifest --check http://updates.example.net:8090/manifest.json

Exit status:
  0  the manifest was written; --check: every entry is right; --status: the
     endpoint gave a status
  1  the manifest was refused, or a file could not be read or written;
     --check: an entry is wrong or the manifest cannot be read; --status:
     the realm shows as unreachable
  2  the command line is wrong
  130  interrupted (Ctrl-C); no manifest written
)";

// Takes an option without a value; false when `arg` is none.
bool takeFlag(const std::string& arg, Options* o) {
  // Only exact spellings match here; takeOption retries with the text before "=" to catch a forms
  // such as "--help=x".
  if (arg == "-h" || arg == "--help") {
    o->help = true;
  } else if (arg == "--version") {
    o->version = true;
  } else if (arg == "--allow-empty") {
    o->allowEmpty = true;
  } else {
    return false;
  }
  return true;
}

// Whether the operands fit the options: FOLDER and BASE-URL to write a
// manifest, none for --check and --status, which stand alone.
bool checkOperands(const Options& o, std::string* err) {
  // The order of these tests decides which error is reported: "--check U --realm R x" reports the
  // stray option, not the extra operand.
  const bool mode = !o.check.empty() || !o.status.empty();
  const size_t wanted = mode ? 0 : 2;
  if (!o.check.empty() && !o.status.empty()) {
    *err = "--check and --status cannot be given together";
  } else if (mode && (!o.output.empty() || !o.realm.empty() || !o.names.empty() ||
                      !o.excludes.empty() || o.allowEmpty || !o.signKey.empty())) {
    *err = std::string(o.check.empty() ? "--status" : "--check") + " takes no other option" +
           (o.check.empty() ? "" : " but --keys");
  } else if (!o.keys.empty() && o.check.empty()) {
    *err = "--keys goes with --check";
  } else if (!o.signKey.empty() && o.output.empty()) {
    *err = "--sign needs --output FILE: the signature is written to FILE.sig";
  } else if (o.operands.size() < wanted) {
    *err = o.operands.empty() ? "missing FOLDER and BASE-URL" : "missing BASE-URL";
  } else if (o.operands.size() > wanted) {
    *err = "unexpected argument " + inQuotes(o.operands[wanted]);
  } else {
    return true;
  }
  return false;
}

// Adds a --name PATH=NAME; false with *err set when it is malformed.
bool addName(const std::string& arg, Options* o, std::string* err) {
  size_t eq = arg.find('=');
  // Splits at the first "=", so a path cannot contain "=" but a name can: "a/b=x=y" gives path
  // "a/b" and name "x=y". An empty path or name is refused.
  if (eq == std::string::npos || eq == 0 || eq + 1 == arg.size()) {
    *err = "--name takes PATH=NAME, not " + inQuotes(arg);
    return false;
  }
  std::string path = arg.substr(0, eq);
  // Backslashes become "/" so "Data\x" and "Data/x" count as one path in the duplicate test; that
  // test compares exact text, so paths differing only in case both pass.
  std::replace(path.begin(), path.end(), '\\', '/');
  for (const auto& [seen, ignored] : o->names) {
    if (seen == path) {
      *err = "--name names " + inQuotes(path) + " twice";
      return false;
    }
  }
  o->names.emplace_back(path, arg.substr(eq + 1));
  return true;
}

// An option with a value, as written: --opt=VALUE, --opt VALUE, -oVALUE or
// -o VALUE. Without `hasValue` the value is the next argument.
struct OptionArg {
  std::string key;
  std::string value;
  bool hasValue = false;
};

// Traces: "--output=m" gives key "--output" and value "m"; "--output" alone has no value; "-om"
// gives "-o" and "m"; "-o" alone has no value. "-hv" gives key "-h" with value "v", which
// takesValue then reports as an unknown option.
OptionArg splitOption(const std::string& arg) {
  OptionArg opt{arg, "", false};
  if (arg.substr(0, 2) == "--") {
    if (size_t eq = arg.find('='); eq != std::string::npos) {
      opt = {arg.substr(0, eq), arg.substr(eq + 1), true};
    }
  } else if (arg.size() > 2) {
    opt = {arg.substr(0, 2), arg.substr(2), true};
  }
  return opt;
}

// Whether `key` is an option that takes a value.
bool takesValue(const std::string& key) {
  // Every key setOption handles has to appear here; one left out is reported as unknown before
  // setOption sees it.
  return key == "-o" || key == "--output" || key == "--realm" || key == "--name" ||
         key == "--exclude" || key == "--check" || key == "--status" || key == "--sign" ||
         key == "--keys";
}

// Stores the value of the option `key`; false with *err set when it is
// refused. Only --realm may be empty.
bool setOption(const std::string& key, const std::string& value, Options* o, std::string* err) {
  // Tested before the empty-value test, so "--realm=" stores an empty realm. A repeated option
  // overwrites the earlier value, while --exclude and --name accumulate.
  if (key == "--realm") {
    o->realm = value;
  } else if (value.empty()) {
    *err = "option " + inQuotes(key) + " needs a value";
    return false;
  } else if (key == "-o" || key == "--output") {
    o->output = value;
  } else if (key == "--check") {
    o->check = value;
  } else if (key == "--keys") {
    o->keys = value;
  } else if (key == "--status") {
    o->status = value;
  } else if (key == "--exclude") {
    o->excludes.push_back(value);
  } else if (key == "--sign") {
    o->signKey = value;
  } else {
    // Only --name reaches this branch, given the keys takesValue admits.
    return addName(value, o, err);
  }
  return true;
}

// Takes the option `args[*i]`, and its value from the next argument where it
// has none of its own; false with *err set when it is wrong.
bool takeOption(const std::vector<std::string>& args, size_t* i, Options* o, std::string* err) {
  const std::string& arg = args[*i];
  if (takeFlag(arg, o)) return true;
  // With no "=" the substring is the whole argument, already tried as a flag above, so this
  // matters only for text like "--version=1", which gets "takes no value" rather than "unknown
  // option".
  if (arg.rfind("--", 0) == 0 && takeFlag(arg.substr(0, arg.find('=')), o)) {
    *err = "option " + inQuotes(arg.substr(0, arg.find('='))) + " takes no value";
    return false;
  }
  OptionArg opt = splitOption(arg);
  if (!takesValue(opt.key)) {
    *err = "unknown option " + inQuotes(opt.key);
    return false;
  }
  if (!opt.hasValue) {
    if (*i + 1 == args.size()) {
      *err = "option " + inQuotes(opt.key) + " needs a value";
      return false;
    }
    // Advances the caller's index so the value is not read again as an operand; the value may
    // itself start with "-", so "--realm -x" stores "-x".
    opt.value = args[++*i];
  }
  return setOption(opt.key, opt.value, o, err);
}

}  // namespace

bool parseArgs(const std::vector<std::string>& args, Options* o, std::string* err) {
  bool optionsEnd = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Arguments shorter than two characters, "-" and "" included, are operands, as is everything
    // after "--".
    if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
      o->operands.push_back(arg);
    } else if (arg == "--") {
      optionsEnd = true;
    } else if (!takeOption(args, &i, o, err)) {
      return false;
    }
  }
  // With --help or --version the operand and combination checks are skipped, so "--help --check U
  // x" succeeds; an unknown option met during the loop still fails first.
  return o->help || o->version || checkOperands(*o, err);
}

void writeHelp(std::ostream& out) { out << kHelp << std::flush; }

void writeVersion(std::ostream& out) {
  out << kProgram << " " << TAVIR_VERSION << "\n" << std::flush;
}

int usage(std::ostream& err, const std::string& message) {
  err << kProgram << ": " << message << "\n"
      << "Try '" << kProgram << " --help' for more information.\n";
  // The caller exits with this status, the one the help text gives for a wrong command line.
  return kManifestUsage;
}

}  // namespace tavir
