// The streaming server started for a test suite through its exports: the
// servers of a mask with a configuration file, on an RTSP port (and an
// HTTP port) free a moment before. Another process may take such a port
// between the look and the start, so a start that fails is tried again
// on new ports a few times.
#pragma once

#include <cstdint>
#include <string>

#include "streaming/server/server_api.h"
#include "streaming/server/tests/free_port.h"

// Starts the servers of `mask` with `config`; the RTSP port in *rtsp_port
// and, when http_port is given, the HTTP port in *http_port. True when the
// start succeeded (streamserver_GetLastErrorMsg() tells why not).
inline bool StartTestServer(std::uint32_t mask, const std::string& config, int* rtsp_port,
                            int* http_port = nullptr) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    *rtsp_port = FreePort();
    if (http_port != nullptr) *http_port = FreePort();
    const tServerStartParam p{mask, 0, *rtsp_port, 0, http_port != nullptr ? *http_port : 0, config.c_str(), "Test",
                              "1.0"};
    if (streamserver_Start(&p) == 1) return true;
    streamserver_Stop();
  }
  return false;
}
