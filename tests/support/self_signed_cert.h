#pragma once
// A throw-away key and self-signed certificate for 127.0.0.1 and localhost, in a
// temporary directory that goes away with the object. The certificate is its own CA:
// hand certFile() to the client as the CA file.

#include <string>

namespace vok::test {

class SelfSignedCert {
 public:
  SelfSignedCert();  // throws std::runtime_error when OpenSSL cannot make one
  ~SelfSignedCert();
  SelfSignedCert(const SelfSignedCert&) = delete;
  SelfSignedCert& operator=(const SelfSignedCert&) = delete;

  const std::string& certFile() const { return certFile_; }
  const std::string& keyFile() const { return keyFile_; }

 private:
  std::string dir_;
  std::string certFile_;
  std::string keyFile_;
};

}  // namespace vok::test
