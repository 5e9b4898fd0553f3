#!/usr/bin/env bash
# Makes the tests' manifest-signing keys: two P-256 key pairs (a and b, as an
# operator would keep an old and a new key), key a again in PKCS#8 form, and
# keys the tool must refuse (P-384, RSA, an encrypted P-256 key). Only the
# tests use these; they are committed so that every run sees the same files.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
for k in a b; do
  openssl ecparam -name prime256v1 -genkey -noout -out "p256-$k.pem"
  openssl ec -in "p256-$k.pem" -pubout -out "p256-$k.pub.pem"
done
openssl pkcs8 -topk8 -nocrypt -in p256-a.pem -out p256-a.pkcs8.pem
openssl pkcs8 -topk8 -v2 aes-256-cbc -passout pass:test -in p256-a.pem -out p256-a.encrypted.pem
openssl ecparam -name secp384r1 -genkey -noout -out p384.pem
openssl ec -in p384.pem -pubout -out p384.pub.pem
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.pem 2>/dev/null
openssl pkey -in rsa.pem -pubout -out rsa.pub.pem
# The keys a signed test build of the launcher carries: both, as in a key
# change.
cat p256-a.pub.pem p256-b.pub.pem >launcher-keys.pem
# A manifest signed by each key with openssl alone, as an operator would.
printf '{"realm":"logon.example.net","files":[]}\n' >sample.json
for k in a b; do
  openssl dgst -sha256 -sign "p256-$k.pem" sample.json | base64 -w0 >"sample.json.sig-$k"
done
