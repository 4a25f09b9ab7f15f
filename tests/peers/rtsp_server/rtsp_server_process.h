// RtspServerProcess: the RTSP test server (rtsp_server.py, GStreamer's RTSP
// server) as a child process of a C++ test. The constructor starts it on a
// free port of 127.0.0.1 and reads that port from its first output line
// within a bound; the destructor stops it (SIGTERM, then SIGKILL after a
// bound) and reaps it. The child also stops by itself when this process
// goes away, because its standard input is a pipe held here.
//
//   peers::RtspServerProcess server({"--auth", "digest", "--user", "u", "--password", "p"});
//   ASSERT_TRUE(server.started());
//   client.Open(server.Url("/h264_pcmu", "u:p"));
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace peers {

class RtspServerProcess {
 public:
  static constexpr int kStartTimeoutMs = 15000;
  static constexpr int kStopTimeoutMs = 5000;

  // `args` are passed to the server after "--port 0 --print-port"
  // (see rtsp_server.py --help: --auth, --user, --password, --tls-cert,
  // --tls-key, --width, --height, --fps, --aac-rate, --duration...).
  explicit RtspServerProcess(std::vector<std::string> args = {}, int start_timeout_ms = kStartTimeoutMs);
  ~RtspServerProcess();
  RtspServerProcess(const RtspServerProcess&) = delete;
  RtspServerProcess& operator=(const RtspServerProcess&) = delete;

  // True once the server printed its port; false when it could not be
  // spawned, exited early or printed nothing in time (it is then stopped).
  bool started() const { return port_ > 0; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }

  // "rtsp://[credentials@]127.0.0.1:<port><mount>"; scheme "rtsps" for TLS.
  std::string Url(const std::string& mount, const std::string& credentials = "",
                  const std::string& scheme = "rtsp") const;

  // Stops the server: SIGTERM, then SIGKILL when it has not exited within
  // kStopTimeoutMs. Returns its exit code, 128 + signal when a signal ended
  // it, or -1 when there was no process. Later calls return the same value.
  int Stop();

  // The server script and interpreter this helper runs.
  static std::string ScriptPath();
  static const char* Interpreter() { return "/usr/bin/python3"; }

 private:
  bool Spawn(const std::vector<std::string>& args);
  bool ReadPort(int timeout_ms);

  pid_t pid_ = -1;
  int stdin_fd_ = -1;   // write end of the child's standard input
  int stdout_fd_ = -1;  // read end of the child's standard output
  int port_ = 0;
  int exit_code_ = -1;
};

}  // namespace peers
