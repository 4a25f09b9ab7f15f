// Certificates made at test time: self-signed, for 127.0.0.1 and
// localhost, written as PEM files into a fresh temporary folder.
#pragma once

#include <string>

struct test_certificate {
  std::string folder;
  std::string cert_path;
  std::string key_path;
};

// A fresh folder under the temporary folder; empty on failure.
std::string make_test_folder();

// Removes a folder made by make_test_folder with everything in it.
void remove_test_folder(const std::string& folder);

// Writes "<name>.crt" and "<name>.key" into folder; the key is encrypted
// with pass_phrase when it is not empty. Empty paths on failure.
test_certificate make_test_certificate(const std::string& folder, const std::string& name,
                                       const std::string& pass_phrase = "");
