/*
 * Builds the TLS files by writing openssl extension files and running openssl commands through the
 * shell. The paths are fixed first, then the commands fill them in, stopping at the first that
 * fails. The result is kept for the life of the process, a failure included, so callers must check
 * `error` before using a path: the paths are set even when the files were not made.
 */
#include "players/media/test_certificates.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "players/media/media_server.h"

namespace vyn::testing {
namespace {

TestCertificates makeCertificates() {
  TestCertificates made;
  const MediaClips& clips = mediaClips();
  if (!clips.error.empty()) {
    made.error = clips.error;
    return made;
  }
  const std::string dir = clips.dir + "/tls/";
  std::filesystem::create_directories(dir);
  made.authority = dir + "ca.pem";
  made.loopback = {dir + "loopback.pem", dir + "loopback.key"};
  made.otherHost = {dir + "other.pem", dir + "other.key"};
  made.selfSigned = {dir + "self.pem", dir + "self.key"};
  // What a server certificate of the authority says: whom it is for, and that it serves TLS.
  const auto extensions = [&](const std::string& name, const std::string& subjects) {
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before openssl reads it.
    std::ofstream(dir + name + ".ext")
        << "subjectAltName=" << subjects
        << "\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n";
  };
  extensions("loopback", "IP:127.0.0.1");
  extensions("other", "DNS:media.example");
  const std::string newKey = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ";
  const auto request = [&](const std::string& name, const std::string& subject) {
    return "openssl req -new" + newKey + dir + name + ".key -out " + dir + name +
           ".csr -subj /CN=" + subject;
  };
  // The names must match the paths set above: "loopback" reads loopback.csr and loopback.ext and
  // writes loopback.pem, which is `made.loopback.certificate`. The subject names come from the
  // .ext file, as the request carries none.
  const auto sign = [&](const std::string& name) {
    return "openssl x509 -req -days 2 -in " + dir + name + ".csr -CA " + made.authority +
           " -CAkey " + dir + "ca.key -CAcreateserial -out " + dir + name + ".pem -extfile " + dir +
           name + ".ext";
  };
  // Order matters: the authority's key and certificate come before any signing, and each request
  // before its signature.
  const std::string commands[] = {
      "openssl req -x509 -days 2" + newKey + dir + "ca.key -out " + made.authority +
          " -subj '/CN=vyn media tests CA' -addext basicConstraints=critical,CA:TRUE"
          " -addext keyUsage=critical,keyCertSign,cRLSign",
      request("loopback", "127.0.0.1"),
      sign("loopback"),
      request("other", "media.example"),
      sign("other"),
      "openssl req -x509 -days 2" + newKey + made.selfSigned.key + " -out " +
          made.selfSigned.certificate + " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1",
  };
  for (const std::string& command : commands) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
      made.error = "openssl could not make the test certificates: " + command;
      return made;
    }
  }
  return made;
}

}  // namespace

const TestCertificates& testCertificates() {
  static const TestCertificates made = makeCertificates();
  return made;
}

}  // namespace vyn::testing
