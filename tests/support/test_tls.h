// Certificates made afresh for one test process with OpenSSL: a CA that the tests trust (through
// SSL_CERT_FILE), server certificates it signs, and one signed by a CA that nothing trusts.
// Immutable after construction; safe to read from several threads.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tests/support/scratch_dir.h"

namespace kvtest {

// One certificate with its key, as PEM files.
struct CertFiles {
  std::string cert;  // the leaf certificate
  std::string key;   // its private key (unencrypted)
};

class TestCertificates {
 public:
  // Generates every file into a private directory; throws std::runtime_error on failure.
  TestCertificates();
  ~TestCertificates();

  // PEM file of the trusted CA: the whole trust store the tests hand to SSL_CERT_FILE.
  const std::string& CaFile() const { return ca_file_; }
  // Signed by the trusted CA for "localhost" and 127.0.0.1: verification succeeds.
  const CertFiles& Server() const { return server_; }
  // Signed by the trusted CA, but only for "wrong.example": host-name verification fails.
  const CertFiles& WrongHost() const { return wrong_host_; }
  // For "localhost" and 127.0.0.1, signed by a CA outside the trust store: verification fails.
  const CertFiles& Untrusted() const { return untrusted_; }

  // The one instance of this process, made on first use.
  static const TestCertificates& Get();

 private:
  ScratchDir dir_;
  std::string ca_file_;
  CertFiles server_;
  CertFiles wrong_host_;
  CertFiles untrusted_;
};

// Points SSL_CERT_FILE at the test CA for the object's lifetime and puts back the old value after.
// Changes the process environment: make it before any thread that reads it starts.
class ScopedTrustTestCa {
 public:
  ScopedTrustTestCa();
  ~ScopedTrustTestCa();
  ScopedTrustTestCa(const ScopedTrustTestCa&) = delete;
  ScopedTrustTestCa& operator=(const ScopedTrustTestCa&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace kvtest
