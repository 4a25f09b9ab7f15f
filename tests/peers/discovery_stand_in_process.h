// The discovery web-service stand-in (tests/peers/discovery.py) as a child
// process: HTTPS on a free port of 127.0.0.1 with a test CA written into a
// temporary folder, which goes away with this object.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/peers/relay_stand_in_process.h"

namespace peers {

class DiscoveryStandInProcess {
 public:
  // extra: more arguments, for example {"--relay-port", "8554"} or
  // {"--fail", "requestChannels=302"}.
  DiscoveryStandInProcess(const char* script, int duration_s, const std::vector<std::string>& extra = {})
      : ca_dir_(MakeFolder()), process_(script, duration_s, WithCaDir(ca_dir_, extra)) {}
  ~DiscoveryStandInProcess() {
    std::error_code ignored;
    if (!ca_dir_.empty()) std::filesystem::remove_all(ca_dir_, ignored);
  }
  DiscoveryStandInProcess(const DiscoveryStandInProcess&) = delete;
  DiscoveryStandInProcess& operator=(const DiscoveryStandInProcess&) = delete;

  int port() const { return process_.port(); }
  std::string ca_file() const { return ca_dir_ + "/ca.pem"; }

 private:
  static std::string MakeFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "discovery-ca-XXXXXX").string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
  }
  static std::vector<std::string> WithCaDir(const std::string& dir, std::vector<std::string> extra) {
    extra.insert(extra.begin(), {"--ca-dir", dir});
    return extra;
  }

  std::string ca_dir_;
  RelayStandInProcess process_;
};

}  // namespace peers
