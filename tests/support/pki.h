// Certificates made at test time: a CA and a server certificate signed by it
// for localhost, 127.0.0.1 and ::1. No key is ever committed.
#pragma once

#include <string>

namespace tallowin::testing {

struct Pki {
  std::string dir;               // folder holding the files below
  std::string ca_cert_path;      // PEM of the CA certificate (a CA bundle)
  std::string server_cert_path;  // PEM of the server certificate
  std::string server_key_path;   // PEM of the server's private key
  std::string ca_pem, server_cert_pem, server_key_pem;
};

// Makes a fresh CA and server certificate in dir (created if missing).
Pki MakePki(const std::string& dir, const std::string& ca_name = "tallowin test CA");

// One trusted PKI per test process, in a temporary folder.
const Pki& TestPki();
// A second PKI that TestPki's bundle does not trust.
const Pki& UntrustedPki();

// A fresh temporary folder (mkdtemp under TMPDIR or /tmp); removed at exit.
std::string MakeTempDir(const std::string& prefix = "tallowin-test");

}  // namespace tallowin::testing
