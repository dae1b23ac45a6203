/*
 * Builds a self-signed P-256 certificate in memory with OpenSSL and keeps the certificate, its key
 * and the PEM text for the object's lifetime.
 */
#include "support/tls_cert.hpp"

#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace zub::test {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// The certificate is passed as both issuer and subject of the context, since it signs itself.
// X509_add_ext stores a copy, so the extension made here is freed.
void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

}  // namespace

TestCertificate::TestCertificate() {
  key_ = EVP_EC_gen("P-256");
  check(key_ != nullptr, "key");
  cert_ = X509_new();
  check(cert_ != nullptr, "cert");
  // X.509 versions count from zero: 2 means version 3, which extensions need.
  X509_set_version(cert_, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
  // Valid from an hour ago, which tolerates small clock differences, until a day from now.
  X509_gmtime_adj(X509_getm_notBefore(cert_), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert_), 86400);
  X509_set_pubkey(cert_, key_);
  X509_NAME* name = X509_get_subject_name(cert_);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("zub test server"), -1, -1, 0);
  X509_set_issuer_name(cert_, name);
  add_extension(cert_, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert_, NID_subject_alt_name,
                "DNS:localhost,IP:127.0.0.1,IP:::1,IP:0.0.0.0");
  // Signing comes last because the signature covers the names, dates, key and extensions set
  // above.
  check(X509_sign(cert_, key_, EVP_sha256()) > 0, "sign");

  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert_);
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, so the text is copied before BIO_free.
  long size = BIO_get_mem_data(bio, &data);
  pem_.assign(data, static_cast<std::size_t>(size));
  BIO_free(bio);
}

TestCertificate::~TestCertificate() {
  X509_free(cert_);
  EVP_PKEY_free(key_);
}

}  // namespace zub::test
