// Certificates for the media tests' loopback TLS servers, made with openssl once per test process
// in the clips' temporary directory: a certificate authority of the tests' own, and server
// certificates for 127.0.0.1 signed by it, for another host signed by it, and signed by
// themselves.
#ifndef VYN_TESTS_PLAYERS_MEDIA_TEST_CERTIFICATES_H_
#define VYN_TESTS_PLAYERS_MEDIA_TEST_CERTIFICATES_H_

#include <string>

namespace vyn::testing {

// A server's certificate and private key, as PEM files.
struct ServerIdentity {
  std::string certificate;
  std::string key;
};

struct TestCertificates {
  std::string authority;      // the tests' certificate authority, as a PEM file
  ServerIdentity loopback;    // for 127.0.0.1, signed by the authority
  ServerIdentity otherHost;   // for media.example only, signed by the authority
  ServerIdentity selfSigned;  // for 127.0.0.1, signed by itself
  std::string error;          // why they could not be made; empty when they were
};
const TestCertificates& testCertificates();

}  // namespace vyn::testing

#endif  // VYN_TESTS_PLAYERS_MEDIA_TEST_CERTIFICATES_H_
