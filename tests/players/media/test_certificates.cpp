#include "players/media/test_certificates.h"

#include <cstdlib>
#include <fstream>

#include "players/media/media_server.h"

namespace vyn::testing {
namespace {

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// An elliptic-curve key and a certificate signing request for `name`.
std::string request(const std::string& base, const std::string& name) {
  return "openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
         base + ".key -out " + base + ".csr -subj /CN=" + name;
}

TestCertificates makeCertificates() {
  TestCertificates made;
  const MediaClips& clips = mediaClips();
  if (!clips.error.empty()) {
    made.error = clips.error;
    return made;
  }
  const std::string dir = clips.dir + "/tls";
  const std::string quiet = " >/dev/null 2>&1";
  made.authority = dir + "/ca.pem";
  made.loopback = {dir + "/loopback.pem", dir + "/loopback.key"};
  made.otherHost = {dir + "/other.pem", dir + "/other.key"};
  made.selfSigned = {dir + "/self.pem", dir + "/self.key"};
  // What a server certificate of the authority says: who it is for, and that it serves TLS.
  auto extensions = [&](const std::string& base, const std::string& names) {
    std::ofstream(base + ".ext") << "subjectAltName=" << names
                                 << "\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n";
  };
  auto sign = [&](const std::string& base) {
    return "openssl x509 -req -days 2 -in " + base + ".csr -CA " + made.authority + " -CAkey " +
           dir + "/ca.key -CAcreateserial -out " + base + ".pem -extfile " + base + ".ext";
  };
  const bool ok =
      run("mkdir -p " + dir) &&
      run("openssl req -x509 -days 2 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
          "-keyout " +
          dir + "/ca.key -out " + made.authority +
          " -subj '/CN=vyn media tests CA' -addext basicConstraints=critical,CA:TRUE "
          "-addext keyUsage=critical,keyCertSign,cRLSign" +
          quiet) &&
      run(request(dir + "/loopback", "127.0.0.1") + quiet) &&
      (extensions(dir + "/loopback", "IP:127.0.0.1"), run(sign(dir + "/loopback") + quiet)) &&
      run(request(dir + "/other", "media.example") + quiet) &&
      (extensions(dir + "/other", "DNS:media.example"), run(sign(dir + "/other") + quiet)) &&
      run("openssl req -x509 -days 2 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
          "-keyout " +
          made.selfSigned.key + " -out " + made.selfSigned.certificate +
          " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1" + quiet);
  if (!ok) made.error = "openssl could not make the test certificates in " + dir;
  return made;
}

}  // namespace

const TestCertificates& testCertificates() {
  static const TestCertificates made = makeCertificates();
  return made;
}

}  // namespace vyn::testing
