#include "updateclient.h"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "file.h"
#include "http.h"
#include "sha1.h"
#include "signature.h"

namespace tavir {
namespace {

std::string httpStatusError(int status) { return "HTTP " + std::to_string(status); }

// Takes a whole body into memory, up to `limit` bytes.
class BodyCollector : public HttpReceiver {
 public:
  BodyCollector(size_t limit, std::string tooLarge)
      : limit_(limit), tooLarge_(std::move(tooLarge)) {}

  bool onStatus(int status) override {
    if (status == 200) return true;
    error = httpStatusError(status);
    return false;
  }
  bool onPiece(const char* data, size_t size) override {
    if (size > limit_ - body.size()) {
      error = tooLarge_;
      return false;
    }
    body.append(data, size);
    return true;
  }

  std::string body;
  std::string error;

 private:
  size_t limit_;
  std::string tooLarge_;
};

// GETs `url` whole into `body`.
bool getBody(const std::string& url, std::chrono::milliseconds timeout, BodyCollector& body,
             std::string* err) {
  switch (httpGet(url, timeout, body, err)) {
    case HttpResult::Failed: return false;
    case HttpResult::Stopped: *err = body.error; return false;
    case HttpResult::Ok: break;
  }
  return true;
}

// Writes the body into the .part file as it arrives, hashing and counting
// each piece on the way. Writes go out in large blocks.
class PartWriter : public HttpReceiver {
 public:
  PartWriter(fs::path part, int64_t total, const ProgressSink& sink)
      : part_(std::move(part)), total_(total), sink_(sink) {}

  bool onStatus(int status) override {
    if (status != 200) {
      error = httpStatusError(status);
      return false;
    }
    // A .part left by an earlier run may carry a read-only, hidden or
    // system attribute (or mode) that refuses the truncation: it goes, and
    // a new one is made.
    if (!File::create(part_, 0666, &file_, &error)) {
      std::string ignored;
      if (!removeFile(part_, &ignored) || !File::create(part_, 0666, &file_, &error)) return false;
    }
    created_ = true;
    buffer_.reserve(kBlock);
    return true;
  }

  bool onPiece(const char* data, size_t size) override {
    done_ += static_cast<int64_t>(size);
    if (total_ > 0) sink_(done_ * 100 / total_);
    sha_.update(data, size);
    buffer_.insert(buffer_.end(), data, data + size);
    return buffer_.size() < kBlock || flush();
  }

  // Writes what is still buffered and closes the file; a failure to close is
  // of no consequence, since the digest is taken from the bytes received.
  bool finish() {
    bool ok = flush();
    std::string ignored;
    file_.close(&ignored);
    return ok;
  }

  // Closes and removes a .part file that will not be used.
  void discard() {
    if (!created_) return;
    std::string ignored;
    file_.close(&ignored);
    removeFile(part_, &ignored);
  }

  std::string digest() { return sha_.hexDigest(); }

  std::string error;

 private:
  static constexpr size_t kBlock = 1 << 20;

  bool flush() {
    bool ok = buffer_.empty() || file_.writeAll(buffer_.data(), buffer_.size(), &error);
    buffer_.clear();
    return ok;
  }

  fs::path part_;
  File file_;
  Sha1 sha_;
  int64_t total_;
  int64_t done_ = 0;
  bool created_ = false;
  const ProgressSink& sink_;
  std::vector<char> buffer_;
};

}  // namespace

bool fetchManifest(const std::string& url, Manifest* out, std::string* err,
                   std::chrono::milliseconds timeout) {
  return fetchManifest(url, {}, out, err, timeout);
}

bool fetchManifest(const std::string& url, std::string_view keys, Manifest* out,
                   std::string* err, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  BodyCollector body(kMaxManifestSize, "manifest too large");
  if (!getBody(url, timeout, body, err)) return false;
  if (!keys.empty()) {
    // What the manifest's fetch left of the limit, and at least a moment, so
    // that a limit used up shows as the HTTP layer's own time-out.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    BodyCollector signature(kMaxSignatureSize, "manifest signature too large");
    if (!getBody(url + ".sig", std::max(left, std::chrono::milliseconds{1}), signature, err)) {
      *err = "manifest signature: " + *err;
      return false;
    }
    if (!verifyManifestSignature(body.body, signature.body, keys, err)) return false;
  }
  return decodeManifest(body.body, out, err);
}

bool download(const std::string& url, const fs::path& dest, int64_t size, const std::string& sha1,
              const ProgressSink& sink, std::string* err, std::chrono::milliseconds timeout) {
  std::string ignored;
  createFolders(dest.parent_path(), &ignored);

  fs::path part = dest;
  part += ".part";
  PartWriter writer(part, size, sink);
  HttpResult result = httpGet(url, timeout, writer, err);
  if (result == HttpResult::Stopped) *err = writer.error;
  if (result == HttpResult::Ok && !writer.finish()) {
    *err = writer.error;
    result = HttpResult::Failed;
  }
  if (result != HttpResult::Ok) {
    writer.discard();
    return false;
  }

  std::string got = writer.digest();
  if (got != sha1) {
    removeFile(part, &ignored);
    *err = "SHA-1 of the download is " + got + ", not " + sha1;
    return false;
  }

  // The new file replaces the old one in one step, so a failure here leaves
  // the old file in place. Only an empty folder standing at dest must go
  // first, since a file cannot replace a folder.
  if (replaceFile(part, dest, err)) return true;
  if (removeEmptyFolder(dest)) return replaceFile(part, dest, err);
  return false;
}

}  // namespace tavir
