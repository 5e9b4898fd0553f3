// The folder tavir-manifest lists: which of its files go into the manifest,
// which are left out, and which are refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "arguments.h"

namespace tavir {

// A file to list.
struct Candidate {
  std::string dest;  // "/" separated, below the folder
  std::filesystem::path path;
  uint64_t size = 0;  // as found while scanning; the hashed bytes count
};

struct Listing {
  std::vector<Candidate> files;  // sorted by dest
  int refused = 0;               // files and folders refused
};

// Walks the folder `root` and fills `out` with the files to list. Left out
// are what --exclude matches, the manifest being written (with its
// signature and temporary files), interrupted downloads (*.part), special
// files and symbolic links that lead to a folder, outside `root` or
// nowhere; refused are names the launcher or Windows would mishandle, and
// paths that differ only in letter case. A line goes to `err` for each
// file left out ("skipping", but for the manifest) or refused, and for each
// --exclude that left nothing out. False when the walk stopped: a folder or
// entry could not be read (the message written), or the run was
// interrupted.
bool scanFolder(const std::filesystem::path& root, const Options& options, std::ostream& err,
                Listing* out);

}  // namespace tavir
