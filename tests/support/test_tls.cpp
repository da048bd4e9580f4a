// Certificates are EC P-256: generating them takes a few milliseconds, so every test process can
// make its own set instead of sharing files.
#include "tests/support/test_tls.h"

#include <cstdlib>
#include <stdexcept>
#include <stdlib.h>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace kvtest {
namespace {

// Deleters that let unique_ptr free OpenSSL objects on every exit path, including the exceptions
// Check throws.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// Every OpenSSL failure below becomes a std::runtime_error naming the failed step.
void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("certificate generation failed: ") + what);
}

Key NewKey() {
  Key key(EVP_EC_gen("P-256"));
  Check(key != nullptr, "EVP_EC_gen");
  return key;
}

// The context carries both issuer and subject, which the hash and keyid values need; X509_add_ext
// stores its own copy, so the extension is freed here either way, and -1 appends it last.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  Check(ext != nullptr, value);
  const int added = X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  Check(added == 1, "X509_add_ext");
}

// Makes a certificate for `subject_cn` holding `key`, signed by `issuer_key` (self-signed when
// `issuer` is null). `san` is a subjectAltName value for leaves; CAs get none.
Cert MakeCert(const std::string& subject_cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key,
              bool is_ca, const char* san) {
  Cert cert(X509_new());
  Check(cert != nullptr, "X509_new");
  // Version field 2 means X.509 v3, the version that allows extensions.
  Check(X509_set_version(cert.get(), 2) == 1, "version");
  unsigned char serial_bytes[16];
  Check(RAND_bytes(serial_bytes, sizeof serial_bytes) == 1, "serial");
  // Clearing the top bit keeps the random 128-bit serial positive as an ASN.1 INTEGER.
  serial_bytes[0] &= 0x7f;
  BIGNUM* serial = BN_bin2bn(serial_bytes, sizeof serial_bytes, nullptr);
  Check(serial != nullptr && BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get())),
        "serial");
  BN_free(serial);
  // Valid from one hour ago, which tolerates small clock differences, until seven days from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Kestrovane tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(subject_cn.c_str()), -1, -1, 0);
  // A self-signed certificate is its own signer, so its issuer name equals its subject name.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  Check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) == 1, "issuer");
  Check(X509_set_pubkey(cert.get(), key) == 1, "pubkey");
  // The subject key identifier is added first because the authority key identifier is taken from
  // the signer, which for a self-signed CA is this certificate.
  AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  if (is_ca) {
    // CA certificates may sign other certificates; leaves may not, and carry serverAuth plus the
    // subjectAltName that host-name checks match against.
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    AddExtension(cert.get(), signer, NID_subject_alt_name, san);
  }
  // For a self-signed certificate issuer_key is the certificate's own key.
  Check(X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0, "X509_sign");
  return cert;
}

void WriteCert(const std::string& path, X509* cert) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_file(path.c_str(), "w"));
  Check(bio != nullptr && PEM_write_bio_X509(bio.get(), cert) == 1, path.c_str());
}

void WriteKey(const std::string& path, EVP_PKEY* key) {
  // The null cipher and password arguments write the key unencrypted.
  std::unique_ptr<BIO, BioFree> bio(BIO_new_file(path.c_str(), "w"));
  Check(bio != nullptr &&
            PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        path.c_str());
}

// Each leaf gets a new key of its own, written as stem.pem and stem.key in the scratch directory.
CertFiles WriteLeaf(const ScratchDir& dir, const std::string& stem, X509* issuer,
                    EVP_PKEY* issuer_key, const std::string& cn, const char* san) {
  Key key = NewKey();
  Cert cert = MakeCert(cn, key.get(), issuer, issuer_key, false, san);
  CertFiles files{dir.File(stem + ".pem"), dir.File(stem + ".key")};
  WriteCert(files.cert, cert.get());
  WriteKey(files.key, key.get());
  return files;
}

}  // namespace

TestCertificates::TestCertificates() {
  // The CA key exists only inside this constructor: only the CA certificate reaches disk, so no
  // further leaves can be signed once it returns.
  Key ca_key = NewKey();
  Cert ca = MakeCert("Kestrovane test CA", ca_key.get(), nullptr, ca_key.get(), true, nullptr);
  ca_file_ = dir_.File("ca.pem");
  WriteCert(ca_file_, ca.get());
  // Both names let the server certificate match whether a test connects to localhost or to
  // 127.0.0.1.
  const char* local_names = "DNS:localhost,IP:127.0.0.1";
  server_ = WriteLeaf(dir_, "server", ca.get(), ca_key.get(), "localhost", local_names);
  wrong_host_ =
      WriteLeaf(dir_, "wrong-host", ca.get(), ca_key.get(), "wrong.example", "DNS:wrong.example");

  // The second CA is never written out, so nothing in CaFile can complete the untrusted leaf's
  // chain.
  Key other_key = NewKey();
  Cert other =
      MakeCert("Kestrovane untrusted CA", other_key.get(), nullptr, other_key.get(), true, nullptr);
  untrusted_ = WriteLeaf(dir_, "untrusted", other.get(), other_key.get(), "localhost", local_names);
}

TestCertificates::~TestCertificates() = default;

const TestCertificates& TestCertificates::Get() {
  // A function-local static is built once even when first calls race, and its directory lasts
  // until the process exits.
  static const TestCertificates instance;
  return instance;
}

ScopedTrustTestCa::ScopedTrustTestCa() {
  // The previous value is saved only when one was set, so the destructor can tell restoring apart
  // from unsetting.
  if (const char* old = std::getenv("SSL_CERT_FILE")) old_ = old;
  setenv("SSL_CERT_FILE", TestCertificates::Get().CaFile().c_str(), 1);
}

ScopedTrustTestCa::~ScopedTrustTestCa() {
  if (old_) {
    setenv("SSL_CERT_FILE", old_->c_str(), 1);
  } else {
    unsetenv("SSL_CERT_FILE");
  }
}

}  // namespace kvtest
