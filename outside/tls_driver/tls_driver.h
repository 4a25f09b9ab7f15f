// Vantrel, our TLS driver module: the module that the RTSP-over-TLS
// configuration text names ("Vantrel.dll;CertHome=Key#CertFile=...") and
// that the outside RTSP library loads by file name. It only makes the
// OpenSSL client context from the settings after the first ";"; the caller
// runs the TLS sessions on it with OpenSSL itself (both link the same
// libssl, so the context crosses the module boundary as it is).
//
// Settings: "#"-separated "Key=Value" pairs, keys compared without regard
// to case, unknown keys ignored:
//   CertHome       folder of the files below; a relative one is taken from
//                  the folder of this module
//   CertFile       client certificate (PEM) sent when the server asks;
//                  none when empty
//   KeyFile        its private key (PEM); CertFile itself when empty
//   PEMPassPhrase  pass phrase of an encrypted key
//   CAFile         certificates (PEM) trusted for the server; the system's
//                  trust store when empty
//   Verify         "0" turns the server certificate check off; it is on
//                  for every other value and by default
//
// OPENSSL_Applink, which the Windows build of OpenSSL asks of the program
// to share its C runtime, has no counterpart here: on Linux OpenSSL and
// every module share one C library.
#pragma once

#include <openssl/ssl.h>

extern "C" {

// A TLS 1.2+ client context made from the settings text, or null with the
// reason (never a secret) written to error (at most error_size bytes,
// NUL-terminated).
using TLS_CreateClientContext_fn = SSL_CTX* (*)(const char* settings, char* error, unsigned error_size);
// Frees a context made by TLS_CreateClientContext (null is ignored).
using TLS_FreeContext_fn = void (*)(SSL_CTX* context);
}
