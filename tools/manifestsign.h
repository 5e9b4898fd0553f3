// tavir-manifest --sign: the operator's private key, and the signature
// written beside the manifest for launchers built with manifest keys.
#pragma once

#include <string>

#include "signature.h"

namespace tavir {

// Reads the PEM file at `path` (UTF-8); refuses anything but an EC P-256
// private key with a message that says why.
bool loadSigningKey(const std::string& path, P256PrivateKey* key, std::string* err);

// Writes `signature` (signManifest's text) to `output` + ".sig", by way of a
// temporary file renamed once complete, as the manifest itself is written.
bool writeSignature(const std::string& signature, const std::string& output, std::string* err);

}  // namespace tavir
