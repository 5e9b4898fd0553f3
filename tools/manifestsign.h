// tavir-manifest --sign and --keys: the operator's private key, which signs
// the manifest for launchers built with manifest keys, and the public keys
// such a launcher carries.
#pragma once

#include <string>

#include "signature.h"

namespace tavir {

// Reads the PEM file at `path` (UTF-8); refuses anything but an EC P-256
// private key with a message that says why.
bool loadSigningKey(const std::string& path, P256PrivateKey* key, std::string* err);

// Reads the PEM file of public keys at `path` (UTF-8) for --check --keys;
// refuses a file without a P-256 public key, saying why.
bool readKeysFile(const std::string& path, std::string* pem, std::string* err);

}  // namespace tavir
