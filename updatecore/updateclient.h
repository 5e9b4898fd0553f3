// The two conversations with the update server: the manifest, and the
// download of one listed file into its place.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "constants.h"
#include "manifest.h"

namespace tavir {

// Receives the percentage of a download so far, after every body piece.
using ProgressSink = std::function<void(int64_t percent)>;

// GETs the manifest at `url` and decodes it. Any answer but 200 fails with
// "HTTP <code>".
bool fetchManifest(const std::string& url, Manifest* out, std::string* err,
                   std::chrono::milliseconds timeout = kManifestTimeout);

// The same for a build that carries manifest keys (PEM "PUBLIC KEY" blocks):
// unless `keys` is empty, the signature at `url` + ".sig" is fetched after
// the manifest, within the same time limit, and the manifest is decoded only
// when one of the keys verifies it. With empty `keys` no signature is asked
// for.
bool fetchManifest(const std::string& url, std::string_view keys, Manifest* out,
                   std::string* err, std::chrono::milliseconds timeout = kManifestTimeout);

// Downloads `url` into `dest` + ".part", checks its SHA-1 against `sha1`, and
// only then puts it in the place of `dest`. `size` drives the percentages
// passed to `sink`; it is never compared with what arrives.
bool download(const std::string& url, const std::filesystem::path& dest, int64_t size,
              const std::string& sha1, const ProgressSink& sink, std::string* err,
              std::chrono::milliseconds timeout = kDownloadTimeout);

}  // namespace tavir
