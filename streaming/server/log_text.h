// Log forms of texts from outside: fields that cannot break a line or a
// column, and URLs without their secrets.
#pragma once

#include <netinet/in.h>

#include <string>

// The address's dotted form ("10.0.0.7"), for logs and access lines.
std::string Dotted(const sockaddr_in& a);

// "-" for an empty text; otherwise blanks become '+', and control
// characters, '%' and (with commas) ',' are written as "%XX" -- except that
// the access log's own rule writes ',' as '~' (tilde_commas).
std::string LogField(const std::string& text, bool tilde_commas);
// The URL with the user information of "scheme://user:pass@" masked and
// the values of query keys that carry tokens or passwords (otp, srcotp,
// token, password, passwd, pwd) replaced by "***".
std::string MaskUrlSecrets(const std::string& url);
