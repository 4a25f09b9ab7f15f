// The PTT relay server stand-in (tests/peers/ptt_relay.py) as a child
// process on a free port of 127.0.0.1: it stops by itself after a bounded
// duration and is ended (SIGTERM, reaped) with this object.
#pragma once

#include <string>
#include <vector>

class relay_process {
 public:
  // extra: more arguments, for example {"--tls-cert", c, "--tls-key", k}.
  explicit relay_process(const std::vector<std::string>& extra = {}, int duration_s = 60, int start_timeout_ms = 15000);
  ~relay_process();
  relay_process(const relay_process&) = delete;
  relay_process& operator=(const relay_process&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& channel, const std::string& scheme = "rtsp") const;

 private:
  int pid_ = -1;
  int out_fd_ = -1;
  int port_ = 0;
};
