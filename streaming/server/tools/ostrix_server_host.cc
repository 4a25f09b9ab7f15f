// A small host program for tests and benchmarks: starts the streaming
// server of libOstrix through its exports with a configuration folder and
// ports from the command line, prints the ports it serves on, and stops the
// server on SIGINT or SIGTERM.
//
//   ostrix_server_host --config-dir DIR [--rtsp-port N|auto] [--http-port N|auto]
//                      [--rtp-port N] [--mask M] [--product P] [--version V]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "streaming/server/server_api.h"

namespace {

// A port that is free now on this machine (for "auto").
int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  socklen_t n = sizeof a;
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    if (s >= 0) close(s);
    return 0;
  }
  close(s);
  return ntohs(a.sin_port);
}

int PortArg(const char* text) {
  if (std::strcmp(text, "auto") == 0) return FreePort();
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  return end && *end == 0 && v >= 0 && v <= 65535 ? static_cast<int>(v) : -1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: ostrix_server_host --config-dir DIR [--rtsp-port N|auto] [--http-port N|auto] "
               "[--rtp-port N] [--mask M] [--product P] [--version V]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string config;
  tServerStartParam param{};
  param.product = "ostrix_server_host";
  param.version = "1.0";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const char* value = argv[i + 1];
    if (key == "--config-dir") config = std::string(value) + "/config.ini";
    else if (key == "--rtsp-port") param.rtspPort = PortArg(value);
    else if (key == "--http-port") param.httpPort = PortArg(value);
    else if (key == "--rtp-port") param.rtpPort = PortArg(value);
    else if (key == "--mask") param.serverMask = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 0));
    else if (key == "--product") param.product = value;
    else if (key == "--version") param.version = value;
    else return Usage();
  }
  if (argc % 2 == 0 || config.empty() || param.rtspPort < 0 || param.httpPort < 0 || param.rtpPort < 0) {
    return Usage();
  }
  param.configPath = config.c_str();

  // Signals are taken by sigwait below, not by handlers.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  if (!streamserver_Start(&param)) {
    std::fprintf(stderr, "start failed: %d %s\n", streamserver_GetLastError(), streamserver_GetLastErrorMsg());
    return 1;
  }
  std::printf("started rtsp=%d http=%d\n", param.rtspPort, param.httpPort);
  std::fflush(stdout);
  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  streamserver_Stop();
  std::printf("stopped\n");
  return 0;
}
