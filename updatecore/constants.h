// The launchers' fixed time limits and pauses, all in one place.
#pragma once

#include <chrono>
#include <cstddef>

namespace tavir {

using std::chrono::milliseconds;

inline constexpr milliseconds kManifestTimeout{15'000};
inline constexpr milliseconds kDownloadTimeout{30 * 60'000};
inline constexpr milliseconds kStatusTimeout{8'000};
inline constexpr milliseconds kStatusPollInterval{60'000};
inline constexpr milliseconds kConsoleStartPause{1'500};
inline constexpr milliseconds kWindowStartPause{800};

// Requests in all, the first one included, that one GET may take through
// redirects.
inline constexpr int kMaxRequests = 10;

// Largest body piece handed to a body handler.
inline constexpr size_t kMaxPiece = 32'768;

// Largest manifest body taken in: it is held in memory whole, and a real one
// is far smaller (100,000 entries come to some 20 MB).
inline constexpr size_t kMaxManifestSize = size_t{64} << 20;
// Largest manifest signature body taken in: a P-256 signature in base64 is
// under 100 bytes, and a little room is left for white space around it.
inline constexpr size_t kMaxSignatureSize = 4096;
// Most entries a manifest may list. An entry takes some 140 bytes of memory
// even when written as "{}", so this bounds what a manifest can cost.
inline constexpr size_t kMaxManifestFiles = 1'000'000;

}  // namespace tavir
