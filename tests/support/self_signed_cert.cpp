/*
 * Makes a throw-away P-256 key and a self-signed certificate with OpenSSL, then writes both as PEM
 * files into a fresh temporary directory. Every OpenSSL object and the FILE handle sits in a
 * unique_ptr with a matching deleter, so each exit path frees them. Each failing step throws
 * std::runtime_error through require. The constructor removes its directory when it fails, and the
 * destructor removes it otherwise.
 */
#include "support/self_signed_cert.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

namespace vok::test {

namespace {

// The OpenSSL free function is a template argument, so one deleter template serves keys,
// certificates and extensions alike.
template <auto fn>
struct Free {
  template <class T>
  void operator()(T* p) const { fn(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free<EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Free<X509_free>>;
using Ext = std::unique_ptr<X509_EXTENSION, Free<X509_EXTENSION_free>>;
struct Close {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, Close>;

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("self-signed certificate: ") + what);
}

void addExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate acts as both issuer and subject of the extension context, which is what a
  // self-signed certificate's extension values need.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  Ext ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  require(ext && X509_add_ext(cert, ext.get(), -1) == 1, "extension");
}

void writeFile(const std::string& path, const std::function<int(FILE*)>& write) {
  File f(std::fopen(path.c_str(), "w"));
  require(f != nullptr, "cannot create file");
  // OpenSSL's PEM writers report success as 1, hence the exact comparison.
  require(write(f.get()) == 1, "cannot write file");
}

}  // namespace

SelfSignedCert::SelfSignedCert() {
  // mkdtemp overwrites the trailing XXXXXX in place, so it needs a writable buffer rather than a
  // temporary.
  std::string templ = (std::filesystem::temp_directory_path() / "vok-cert-XXXXXX").string();
  require(mkdtemp(templ.data()) != nullptr, "mkdtemp");
  dir_ = templ;
  certFile_ = dir_ + "/cert.pem";
  keyFile_ = dir_ + "/key.pem";
  try {
    Key key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key");
    Cert cert(X509_new());
    require(cert != nullptr, "certificate");
    // The value 2 means X.509 version 3, the version that can carry the extensions added below.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // The certificate is valid from an hour in the past to seven days ahead, so small clock
    // differences do not make it not-yet-valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    // CA:TRUE lets the certificate serve as its own trust anchor when passed to the client as the
    // CA file.
    addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    require(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");

    writeFile(keyFile_, [&](FILE* f) {
      return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    writeFile(certFile_, [&](FILE* f) { return PEM_write_X509(f, cert.get()); });
  } catch (...) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    throw;
  }
}

SelfSignedCert::~SelfSignedCert() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

}  // namespace vok::test
