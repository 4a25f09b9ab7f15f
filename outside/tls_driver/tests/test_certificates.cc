/*
 * Makes throwaway TLS credentials on disk: a P-256 key is generated, a certificate is built around
 * it and signed with that same key, and both are written as PEM. Failures pass upward as false,
 * null or a result with empty strings. Callers make the folder first, then certificates in it, and
 * remove it last.
 */
#include "outside/tls_driver/tests/test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

template <class T, void (*Free)(T*)>
struct deleter {
  void operator()(T* p) const { Free(p); }
};
using key_ptr = std::unique_ptr<EVP_PKEY, deleter<EVP_PKEY, EVP_PKEY_free>>;
using cert_ptr = std::unique_ptr<X509, deleter<X509, X509_free>>;

bool add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) return false;
  const bool ok = X509_add_ext(cert, extension, -1) == 1;
  // X509_add_ext stores a copy, so this one is freed whether or not adding worked.
  X509_EXTENSION_free(extension);
  return ok;
}

cert_ptr self_signed(EVP_PKEY* key, const std::string& name) {
  cert_ptr cert(X509_new());
  // The field counts from zero: 2 means X.509 v3, which extensions need.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(std::hash<std::string>()(name) & 0x7FFFFFFF));
  // Starts an hour in the past so the certificate is valid at once; it ends 24 hours from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* subject = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name.c_str()), -1,
                             -1, 0);
  X509_set_issuer_name(cert.get(), subject);
  // Extensions go in before signing because the signature covers them.
  if (!add_extension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") ||
      !add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      X509_sign(cert.get(), key, EVP_sha256()) == 0)
    return nullptr;
  return cert;
}

bool write_pem(const std::string& path, auto&& write) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  const bool ok = write(file) == 1;
  // fclose comes first so the file is closed even after a failed write; its own failure counts
  // too, as buffered data may be lost there.
  return std::fclose(file) == 0 && ok;
}

}  // namespace

std::string make_test_folder() {
  std::string pattern = "/tmp/zarn_tls_XXXXXX";
  return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

void remove_test_folder(const std::string& folder) {
  // Does nothing for the empty string of a failed make_test_folder or for a path without the test
  // prefix.
  if (folder.rfind("/tmp/zarn_tls_", 0) != 0) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

test_certificate make_test_certificate(const std::string& folder, const std::string& name,
                                       const std::string& pass_phrase) {
  key_ptr key(EVP_EC_gen("P-256"));
  if (!key) return {};
  cert_ptr cert = self_signed(key.get(), name);
  if (!cert) return {};
  test_certificate out{folder, folder + "/" + name + ".crt", folder + "/" + name + ".key"};
  const bool cert_ok = write_pem(out.cert_path, [&](FILE* f) { return PEM_write_X509(f, cert.get()); });
  const bool key_ok = write_pem(out.key_path, [&](FILE* f) {
    if (pass_phrase.empty()) return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    // With no callback, OpenSSL takes the last argument as a NUL-terminated pass phrase.
    return PEM_write_PKCS8PrivateKey(f, key.get(), EVP_aes_256_cbc(), nullptr, 0, nullptr,
                                     const_cast<char*>(pass_phrase.c_str()));
  });
  if (!cert_ok || !key_ok) return {};
  return out;
}
