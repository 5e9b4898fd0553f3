#!/usr/bin/env bash
# Makes the tests' TLS material: a test certificate authority, a server
# certificate for 127.0.0.1 signed by it, and a self-signed one that nothing
# trusts. Only the tests use these; they are committed so that every run sees
# the same files. Valid for 100 years.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
days=36500
openssl req -x509 -newkey rsa:2048 -nodes -days "$days" -subj "/CN=Tavir Test CA" \
  -keyout ca-key.pem -out ca.pem -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign"
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout server-key.pem -out server.csr
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca-key.pem -CAcreateserial -days "$days" \
  -out server.pem -extfile <(printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n')
openssl req -x509 -newkey rsa:2048 -nodes -days "$days" -subj "/CN=127.0.0.1" \
  -keyout untrusted-key.pem -out untrusted.pem \
  -addext "subjectAltName=IP:127.0.0.1,DNS:localhost"
rm -f server.csr ca.srl ca-key.pem
