/*
 * Issues throwaway TLS certificates for the tests and hands out temporary folders that are deleted
 * when the process ends. MakePki makes a CA that signs itself, lets it sign a server certificate,
 * turns both and the server key into PEM text and writes them to the given folder. The CA must
 * come first, since the server certificate takes its issuer name, key identifier and signature
 * from it. Folders made by MakeTempDir go on one list behind a mutex, which a static object's
 * destructor walks at exit.
 */
#include "tests/support/pki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace tallowin::testing {
namespace {

struct Cleanup {
  std::mutex mu;
  std::vector<std::string> dirs;
  ~Cleanup() {
    if (std::getenv("TALLOWIN_KEEP_TEST_DIRS") != nullptr) return;
    // The error_code form keeps remove_all from throwing, which would end the process if it
    // happened in a destructor.
    std::error_code ec;
    for (const auto& d : dirs) std::filesystem::remove_all(d, ec);
  }
};
Cleanup& Dirs() {
  static Cleanup c;
  return c;
}

EVP_PKEY* NewKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) throw std::runtime_error("EC key generation failed");
  return key;
}

// The context carries issuer and subject because "hash" is computed from the subject's public key
// and "keyid" is copied from the issuer's key identifier. The public key must therefore be set
// before this is called. X509_add_ext stores a copy, so the extension is freed here.
void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) throw std::runtime_error("bad certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* NewCert(EVP_PKEY* key, const std::string& cn, X509* issuer, EVP_PKEY* issuer_key, bool ca) {
  X509* cert = X509_new();
  // Versions count from 0, so 2 means X.509 v3, the first that allows extensions.
  X509_set_version(cert, 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // With its top bit cleared the 16-byte number stays positive and needs no extra leading byte.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
  // Starting an hour in the past tolerates small clock differences.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509* iss = issuer != nullptr ? issuer : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(iss));
  if (ca) {
    AddExt(cert, iss, NID_basic_constraints, "critical,CA:TRUE");
    AddExt(cert, iss, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExt(cert, iss, NID_subject_key_identifier, "hash");
  } else {
    AddExt(cert, iss, NID_basic_constraints, "critical,CA:FALSE");
    AddExt(cert, iss, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    AddExt(cert, iss, NID_ext_key_usage, "serverAuth,clientAuth");
    AddExt(cert, iss, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
    // This works only because the CA branch gave the issuer a subject key identifier.
    AddExt(cert, iss, NID_authority_key_identifier, "keyid");
  }
  // Signing comes last, since the signature covers all fields set above; without an issuer key the
  // certificate signs itself.
  if (X509_sign(cert, issuer_key != nullptr ? issuer_key : key, EVP_sha256()) == 0) {
    throw std::runtime_error("certificate signing failed");
  }
  return cert;
}

std::string CertPem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  // The data pointer belongs to the BIO, so the text is copied before BIO_free.
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

std::string KeyPem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  // No cipher is given, so the key is written unencrypted and loads without a passphrase.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

void WriteFile(const std::string& path, const std::string& content, mode_t mode) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  ::chmod(path.c_str(), mode);
}

}  // namespace

std::string MakeTempDir(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
  std::string templ = base + "/" + prefix + "-XXXXXX";
  // mkdtemp replaces the X's in place, so templ holds the real name afterwards.
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  std::lock_guard<std::mutex> lock(Dirs().mu);
  Dirs().dirs.push_back(templ);
  return templ;
}

Pki MakePki(const std::string& dir, const std::string& ca_name) {
  std::filesystem::create_directories(dir);
  EVP_PKEY* ca_key = NewKey();
  X509* ca = NewCert(ca_key, ca_name, nullptr, nullptr, true);
  EVP_PKEY* key = NewKey();
  X509* cert = NewCert(key, "localhost", ca, ca_key, false);
  Pki p;
  p.dir = dir;
  p.ca_pem = CertPem(ca);
  p.server_cert_pem = CertPem(cert);
  p.server_key_pem = KeyPem(key);
  p.ca_cert_path = dir + "/ca.pem";
  p.server_cert_path = dir + "/server.pem";
  p.server_key_path = dir + "/server.key";
  WriteFile(p.ca_cert_path, p.ca_pem, 0644);
  WriteFile(p.server_cert_path, p.server_cert_pem, 0644);
  WriteFile(p.server_key_path, p.server_key_pem, 0600);
  X509_free(cert);
  X509_free(ca);
  EVP_PKEY_free(key);
  EVP_PKEY_free(ca_key);
  return p;
}

const Pki& TestPki() {
  // A function-local static is built once, on the first call, even when threads race.
  static const Pki pki = MakePki(MakeTempDir("tallowin-pki"));
  return pki;
}

const Pki& UntrustedPki() {
  static const Pki pki = MakePki(MakeTempDir("tallowin-pki-untrusted"), "untrusted test CA");
  return pki;
}

}  // namespace tallowin::testing
