#pragma once
// A self-signed certificate made at test time for the HTTPS test servers (P-256, valid for
// localhost, 127.0.0.1, ::1 and 0.0.0.0).

#include <memory>
#include <string>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace zub::test {

class TestCertificate {
 public:
  TestCertificate();
  ~TestCertificate();
  TestCertificate(const TestCertificate&) = delete;
  TestCertificate& operator=(const TestCertificate&) = delete;

  X509* cert() const { return cert_; }
  EVP_PKEY* key() const { return key_; }
  // The certificate in PEM form, to be trusted by a client.
  const std::string& pem() const { return pem_; }

 private:
  X509* cert_ = nullptr;
  EVP_PKEY* key_ = nullptr;
  std::string pem_;
};

}  // namespace zub::test
