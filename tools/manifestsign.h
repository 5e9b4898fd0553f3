// tavir-manifest --sign: the operator's private key, which signs the
// manifest for launchers built with manifest keys.
#pragma once

#include <string>

#include "signature.h"

namespace tavir {

// Reads the PEM file at `path` (UTF-8); refuses anything but an EC P-256
// private key with a message that says why.
bool loadSigningKey(const std::string& path, P256PrivateKey* key, std::string* err);

}  // namespace tavir
