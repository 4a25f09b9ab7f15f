// A temporary folder for a test, removed with everything in it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Creates a uniquely named directory and deletes it on destruction, so paths from file() and
// write() are good only while the object lives.
class TempFolder {
 public:
  TempFolder() {
    char tmpl[] = "/tmp/ostrix_server_XXXXXX";
    // mkdtemp fills in the X's inside tmpl itself.
    path_ = mkdtemp(tmpl) ? tmpl : "";
  }
  ~TempFolder() {
    std::error_code ec;
    // With ec, a failed removal does not throw out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::string write(const std::string& name, const std::string& text) const {
    // The temporary stream closes at this statement's end, so the text is flushed before the path
    // is returned.
    std::ofstream(file(name), std::ios::binary) << text;
    return file(name);
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  std::string path_;
};
