// Vantrel's exports: the client context of RTSP over TLS, made from the
// settings text (tls_driver.h). Certificate checks stay on unless the
// settings turn them off; the pass phrase is used for the key and kept
// nowhere else.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/core/export.h"
#include "outside/tls_driver/tls_driver.h"
#include "outside/tls_driver/tls_settings.h"
#include "platform/core/module.h"

namespace {

// Writes what and OpenSSL's newest queued error, if there is one, cut to size. The queue belongs
// to the thread and is cleared after the read so that old entries cannot turn up in a later
// message.
void put_error(char* error, unsigned size, const std::string& what) {
  if (error == nullptr || size == 0) return;
  std::string text = what;
  const unsigned long code = ERR_peek_last_error();
  if (code != 0) {
    char reason[256];
    ERR_error_string_n(code, reason, sizeof reason);
    text += ": ";
    text += reason;
  }
  ERR_clear_error();
  std::snprintf(error, size, "%s", text.c_str());
}

// Called by OpenSSL when it needs the phrase to decrypt the key. The result is a byte count, so
// the buffer gets no closing NUL; 0 means no phrase.
int pass_phrase_callback(char* buffer, int size, int, void* user) {
  const auto* phrase = static_cast<const std::string*>(user);
  if (phrase == nullptr || size <= 0) return 0;
  const int n = static_cast<int>(std::min<std::size_t>(phrase->size(), static_cast<std::size_t>(size)));
  std::memcpy(buffer, phrase->data(), static_cast<std::size_t>(n));
  return n;
}

// The address of a function in this module leads to the module's own path rather than the
// program's.
std::string own_folder() { return platform::folder_of(platform::module_path_of(reinterpret_cast<const void*>(&own_folder))); }

// The client certificate and key; true when none is named.
bool load_identity(SSL_CTX* context, const tls_settings& settings, const std::string& home, char* error,
                   unsigned size) {
  if (settings.cert_file.empty()) return true;
  const std::string cert = resolve_tls_path(home, settings.cert_file);
  const std::string key = resolve_tls_path(home, settings.key_file.empty() ? settings.cert_file : settings.key_file);
  // The certificate goes in before the key so that the key can be checked against it.
  if (SSL_CTX_use_certificate_chain_file(context, cert.c_str()) != 1) {
    put_error(error, size, "cannot use the client certificate " + cert);
    return false;
  }
  // The phrase is reachable by OpenSSL only while the key is read.
  SSL_CTX_set_default_passwd_cb(context, pass_phrase_callback);
  SSL_CTX_set_default_passwd_cb_userdata(context, const_cast<std::string*>(&settings.pass_phrase));
  const bool key_ok = SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM) == 1 &&
                      SSL_CTX_check_private_key(context) == 1;
  // The user data points into the caller's local settings, which end before the context does, so
  // it must not stay set.
  SSL_CTX_set_default_passwd_cb_userdata(context, nullptr);
  SSL_CTX_set_default_passwd_cb(context, nullptr);
  if (!key_ok) put_error(error, size, "cannot use the private key " + key);
  return key_ok;
}

bool load_trust(SSL_CTX* context, const tls_settings& settings, const std::string& home, char* error,
                unsigned size) {
  // CAFile is not looked at in this case, so a missing file is no error while checking is off.
  if (!settings.verify) {
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    return true;
  }
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  if (settings.ca_file.empty()) {
    if (SSL_CTX_set_default_verify_paths(context) == 1) return true;
    put_error(error, size, "cannot load the system trust store");
    return false;
  }
  // A named CA file takes the place of the system store; the two are not combined.
  const std::string ca = resolve_tls_path(home, settings.ca_file);
  if (SSL_CTX_load_verify_locations(context, ca.c_str(), nullptr) == 1) return true;
  put_error(error, size, "cannot load the CA file " + ca);
  return false;
}

}  // namespace

extern "C" {

ZARN_EXPORT SSL_CTX* TLS_CreateClientContext(const char* settings_text, char* error, unsigned error_size) {
  if (error != nullptr && error_size > 0) error[0] = '\0';
  const tls_settings settings = parse_tls_settings(settings_text != nullptr ? settings_text : "");
  // CertHome=Key gives the folder Key beside this module. With no CertHome, home is empty and
  // relative file names stay as they are, so they are opened from the working directory.
  const std::string home = resolve_tls_path(own_folder(), settings.cert_home);
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (context == nullptr) {
    put_error(error, error_size, "cannot make a TLS context");
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  // Trust is loaded first, so its error is the one reported when both would fail. On failure the
  // context is freed here; on success the caller owns it.
  if (!load_trust(context, settings, home, error, error_size) ||
      !load_identity(context, settings, home, error, error_size)) {
    SSL_CTX_free(context);
    return nullptr;
  }
  return context;
}

// Drops one reference; an SSL made from the context holds its own.
ZARN_EXPORT void TLS_FreeContext(SSL_CTX* context) { SSL_CTX_free(context); }

}  // extern "C"
