// Keys and certificates for the TLS tests, made and read by the openssl
// command-line tool, so that our own code is checked against it.
#pragma once

#include <string>

#include "testsupport/tempdir.h"

namespace testsupport {

// Makes <base>.key (a new RSA key, or the existing key file `key` when
// given) and the self-signed certificate <base>.pem for it, valid for a
// day, with `openssl req -x509`.  False when the tool failed.
bool MakeCertificate(const TempDir& dir, const std::string& base, const std::string& key = "");

// The fingerprint of a certificate file's public key as the tool computes
// it (SHA-1 over the DER form of the public key), upper-cased: 20 hex
// pairs joined by ':'.
std::string OpensslFingerprint(const std::string& certPath);

}  // namespace testsupport
