/*
 * Builds a two-level certificate chain in memory with OpenSSL and writes three PEM files from it.
 * The authority is made first, because the server certificate takes its issuer name, its key
 * identifier and its signature from it. The authority's private key is never written, so nothing
 * more can be signed by it once the call returns. A failed check throws, and the owning pointers
 * release what was built so far.
 */
#include "support/test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

namespace moskel::testing {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

Key new_key() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

// `issuer` supplies what the authority key identifier copies, and `cert` supplies the key that
// "hash" digests, so the public key must already be set. X509_add_ext stores a copy, hence the
// free afterwards.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(extension != nullptr, "extension");
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

Cert new_certificate(EVP_PKEY* key, const std::string& common_name, long serial) {
  Cert cert(X509_new());
  check(cert != nullptr, "certificate");
  // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Starting an hour in the past tolerates a small clock difference; the end is seven days from
  // now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  // This name belongs to the certificate: it is edited in place and must not be freed.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                             -1, -1, 0);
  return cert;
}

void write_pem(const std::filesystem::path& path, const std::function<int(FILE*)>& write) {
  FILE* file = std::fopen(path.c_str(), "w");
  check(file != nullptr, "open");
  bool ok = write(file) == 1;
  // Closes before checking, so that a failed write does not leak the file handle.
  std::fclose(file);
  check(ok, "write");
}

}  // namespace

TestCertificates make_test_certificates(const std::filesystem::path& folder, const std::vector<std::string>& hosts,
                                        const std::string& authority) {
  std::filesystem::create_directories(folder);
  Key ca_key = new_key();
  Cert ca = new_certificate(ca_key.get(), authority, 1);
  // Issuer equals subject, which makes the authority self-signed.
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // Must precede the server's "keyid:always", which copies this identifier and fails without it.
  add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  // The signature covers the extensions, so signing comes last; X509_sign returns the signature's
  // length, or 0 on failure.
  check(X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0, "sign authority");

  Key server_key = new_key();
  Cert server = new_certificate(server_key.get(), hosts.empty() ? "localhost" : hosts.front(), 2);
  X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
  std::string names;
  // Hosts a.test and b.test give "DNS:a.test,DNS:b.test".
  for (const std::string& host : hosts) names += (names.empty() ? "DNS:" : ",DNS:") + host;
  add_extension(server.get(), ca.get(), NID_subject_alt_name, names);
  add_extension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  add_extension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
  check(X509_sign(server.get(), ca_key.get(), EVP_sha256()) > 0, "sign server");

  TestCertificates files{(folder / "ca.pem").string(), (folder / "server.pem").string(),
                         (folder / "server-key.pem").string()};
  write_pem(files.ca_file, [&](FILE* f) { return PEM_write_X509(f, ca.get()); });
  write_pem(files.cert_file, [&](FILE* f) { return PEM_write_X509(f, server.get()); });
  // No cipher or passphrase is given, so the key is stored unencrypted.
  write_pem(files.key_file, [&](FILE* f) {
    return PEM_write_PrivateKey(f, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  return files;
}

}  // namespace moskel::testing
