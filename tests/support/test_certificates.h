// A certificate authority made for one test run and a server certificate it signs for given host
// names, written as PEM files, so that TLS is verified for real against a local test server.
// Any thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace moskel::testing {

struct TestCertificates {
  std::string ca_file;    // the authority's certificate, for the client's CA file
  std::string cert_file;  // the server's certificate
  std::string key_file;   // the server's private key
};

// Makes a fresh authority (EC P-256) named `authority`, and a server certificate for `hosts`, in
// `folder`. Throws std::runtime_error when OpenSSL fails.
TestCertificates make_test_certificates(const std::filesystem::path& folder, const std::vector<std::string>& hosts,
                                        const std::string& authority = "Moskel Test CA");

}  // namespace moskel::testing
