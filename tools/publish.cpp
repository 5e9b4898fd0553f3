#include "publish.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "file.h"
#include "gamefolder.h"
#include "interrupt.h"
#include "manifestsign.h"
#include "manifesttool.h"
#include "names.h"
#include "outputfile.h"
#include "progress.h"
#include "scan.h"
#include "text.h"

namespace tavir {
namespace {

// The run was stopped by Ctrl-C; the temporary file goes with the
// OutputFile on the way out.
int interruptedRun(std::ostream& err) {
  err << kProgram << ": interrupted; no manifest written\n";
  return kManifestInterrupted;
}

// The key and the file its signature goes to, with --sign.
struct Signing {
  P256PrivateKey key;
  OutputFile file;
};

int writeManifest(const std::string& text, OutputFile* output, std::ostream& out,
                  std::ostream& err) {
  if (output == nullptr) {
    out << text << std::flush;
    if (!out) {
      err << kProgram << ": cannot write to standard output\n";
      return kManifestRefused;
    }
    return kManifestWritten;
  }
  std::string why;
  if (!output->commit(text, &why)) {
    err << kProgram << ": " << why << "\n";
    return kManifestRefused;
  }
  return kManifestWritten;
}

// Signs the manifest (before anything is written, so that a key that cannot
// sign leaves the last manifest in place), writes it, then its signature.
int writeSigned(const std::string& text, OutputFile* output, Signing* signing, std::ostream& out,
                std::ostream& err) {
  std::string signature, why;
  if (signing && !signManifest(text, signing->key, &signature, &why)) {
    err << kProgram << ": " << why << "\n";
    return kManifestRefused;
  }
  int status = writeManifest(text, output, out, err);
  if (status != kManifestWritten || !signing) return status;
  if (!signing->file.commit(signature, &why)) {
    err << kProgram << ": " << why << "\n";
    return kManifestRefused;
  }
  return status;
}

// Reports a realm or shown name the launcher would mishandle; false if any.
bool textsUsable(const Options& options, std::ostream& err) {
  bool usable = true;
  if (std::string why = textProblem(options.realm); !why.empty()) {
    err << kProgram << ": refusing the realm " << inQuotes(options.realm) << ": " << why << "\n";
    usable = false;
  }
  for (const auto& [path, name] : options.names) {
    if (std::string why = textProblem(name); !why.empty()) {
      err << kProgram << ": refusing the name " << inQuotes(name) << " for " << inQuotes(path) << ": "
          << why << "\n";
      usable = false;
    }
  }
  return usable;
}

bool folderUsable(const std::string& folderArg, std::ostream& err) {
  std::error_code ec;
  fs::file_status st = fs::status(pathFromUtf8(folderArg), ec);
  if (fs::is_directory(st)) return true;
  err << kProgram << ": " << inQuotes(folderArg)
      << (fs::exists(st) ? ": not a folder\n" : ": no such folder\n");
  return false;
}

// The shown names by path; false with *err set when one names no listed file.
bool namesByPath(const Options& options, const std::vector<Candidate>& files,
                 std::map<std::string, std::string>* names, std::string* err) {
  for (const auto& [path, name] : options.names) {
    bool listed = std::any_of(files.begin(), files.end(),
                              [&](const Candidate& c) { return c.dest == path; });
    if (!listed) {
      *err = "--name " + inQuotes(path) + ": no such file is listed";
      return false;
    }
    (*names)[path] = name;
  }
  return true;
}

// Hashes every file into the manifest's list of entries, counting on the
// progress line; false with *err set when a file cannot be read or the run
// is interrupted.
bool listEntries(const std::vector<Candidate>& files,
                 const std::map<std::string, std::string>& names, const std::string& baseUrl,
                 ProgressLine& progress, nlohmann::ordered_json* list, std::string* err) {
  const DigestObserver onBlock = [&progress](size_t bytes) {
    if (interrupted()) return false;
    progress.add(bytes, 0);
    return true;
  };
  for (const Candidate& c : files) {
    FileDigest digest;
    if (!fileDigest(c.path, true, onBlock, &digest, err)) return false;
    progress.add(0, 1);
    auto named = names.find(c.dest);
    nlohmann::ordered_json entry;
    entry["name"] = named != names.end() ? named->second : c.dest.substr(c.dest.rfind('/') + 1);
    entry["dest"] = c.dest;
    entry["url"] = baseUrl + "/" + encodePath(c.dest);
    entry["sha1"] = digest.hex;
    entry["size"] = digest.size;
    list->push_back(std::move(entry));
  }
  return true;
}

// listEntries with the progress line shown while it hashes; the exit status.
int hashEntries(const std::vector<Candidate>& files,
                const std::map<std::string, std::string>& names, const std::string& baseUrl,
                std::ostream& err, bool showProgress, nlohmann::ordered_json* list) {
  uint64_t totalBytes = 0;
  for (const Candidate& c : files) totalBytes += c.size;
  ProgressLine progress(err, showProgress, "hashed", files.size(), totalBytes);
  std::string why;
  bool listed = listEntries(files, names, baseUrl, progress, list, &why);
  progress.clear();
  if (!listed && interrupted()) return interruptedRun(err);
  if (!listed) {
    err << kProgram << ": " << why << "\n";
    return kManifestRefused;
  }
  return kManifestWritten;
}

// The files to list, once the folder, the realm and the shown names pass;
// the exit status, kManifestWritten when they do.
int listFolder(const Options& options, std::ostream& err, Listing* listing,
               std::map<std::string, std::string>* names) {
  bool usable = textsUsable(options, err);
  const std::string& folderArg = options.operands[0];
  if (!folderUsable(folderArg, err)) return kManifestRefused;
  if (!scanFolder(pathFromUtf8(folderArg), options, err, listing)) {
    return interrupted() ? interruptedRun(err) : kManifestRefused;
  }
  if (!usable || listing->refused > 0) {
    err << kProgram << ": no manifest written\n";
    return kManifestRefused;
  }
  std::string why;
  if (!namesByPath(options, listing->files, names, &why)) return usage(err, why);
  if (listing->files.empty() && !options.allowEmpty) {
    err << kProgram << ": no files to list in " << inQuotes(folderArg)
        << "; no manifest written (--allow-empty writes one that lists none)\n";
    return kManifestRefused;
  }
  return kManifestWritten;
}

// Writes the manifest for the folder; `output` is null for standard output,
// `signing` without --sign.
int publish(const Options& options, std::string baseUrl, OutputFile* output, Signing* signing,
            std::ostream& out, std::ostream& err, bool showProgress) {
  while (!baseUrl.empty() && baseUrl.back() == '/') baseUrl.pop_back();
  Listing listing;
  std::map<std::string, std::string> names;
  if (int status = listFolder(options, err, &listing, &names); status != kManifestWritten) {
    return status;
  }
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  if (int status = hashEntries(listing.files, names, baseUrl, err, showProgress, &list);
      status != kManifestWritten) {
    return status;
  }
  nlohmann::ordered_json manifest;
  manifest["realm"] = options.realm;
  manifest["files"] = std::move(list);
  return writeSigned(manifest.dump(2) + "\n", output, signing, out, err);
}

}  // namespace

int runPublish(const Options& options, std::ostream& out, std::ostream& err, bool showProgress) {
  const std::string& baseUrl = options.operands[1];
  if (std::string why = baseUrlProblem(baseUrl); !why.empty()) {
    return usage(err, "BASE-URL " + inQuotes(baseUrl) + ": " + why);
  }
  if (options.output.empty()) {
    return publish(options, baseUrl, nullptr, nullptr, out, err, showProgress);
  }
  // The output's folder is checked, and this run's temporary file made,
  // before anything is read: a mistyped -o must not cost a whole run.
  catchInterrupts();
  OutputFile output;
  Signing signing;
  const bool sign = !options.signKey.empty();
  std::string why;
  if (!output.open(options.output, &why) ||
      (sign && (!loadSigningKey(options.signKey, &signing.key, &why) ||
                !signing.file.open(options.output + ".sig", &why)))) {
    err << kProgram << ": " << why << "\n";
    return kManifestRefused;
  }
  return publish(options, baseUrl, &output, sign ? &signing : nullptr, out, err, showProgress);
}

}  // namespace tavir
