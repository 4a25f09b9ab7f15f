// Runs an independent command-line tool over bytes written to a temporary
// file and collects its standard output, so digests and ciphers are checked
// against programs that share no code with ours.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace zelbase::testing {

using bytes = std::vector<std::uint8_t>;

// A temporary file holding the given bytes, removed on destruction.
class temp_file {
 public:
  explicit temp_file(const bytes& content) {
    char name[] = "/tmp/zelbase_tool_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return;
    path_ = name;
    std::size_t done = 0;
    while (done < content.size()) {
      const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    ok_ = done == content.size();
  }
  ~temp_file() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  temp_file(const temp_file&) = delete;
  temp_file& operator=(const temp_file&) = delete;

  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool ok_ = false;
};

// Runs "<command> < input-file" and returns its standard output, or nullopt
// when the command could not run or exited with a failure.
inline std::optional<bytes> run_tool(const std::string& command, const bytes& input) {
  temp_file file(input);
  if (!file.ok()) return std::nullopt;
  const std::string line = command + " < " + file.path() + " 2>/dev/null";
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  bytes out;
  std::uint8_t chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.insert(out.end(), chunk, chunk + n);
  const int status = ::pclose(pipe);
  if (status != 0) return std::nullopt;
  return out;
}

inline std::string as_text(const bytes& b) { return std::string(b.begin(), b.end()); }

// Deterministic filler bytes, different for every seed.
inline bytes sample_bytes(std::size_t length, unsigned seed) {
  std::mt19937 generator(seed);
  bytes out(length);
  for (auto& b : out) b = static_cast<std::uint8_t>(generator());
  return out;
}

}  // namespace zelbase::testing
