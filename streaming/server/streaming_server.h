// The process-wide streaming-server object behind the exports: it owns the
// management service and the five servers, and runs the start and stop
// sequences.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "streaming/server/brivon_service.h"
#include "streaming/server/http_server.h"
#include "streaming/server/listening_server.h"
#include "streaming/server/rtsp_server.h"
#include "streaming/server/server_api.h"
#include "streaming/server/src_server.h"

class CStreamingServer {
 public:
  CStreamingServer();
  ~CStreamingServer();
  CStreamingServer(const CStreamingServer&) = delete;
  CStreamingServer& operator=(const CStreamingServer&) = delete;

  // 1 when every requested server runs (also when already started). A
  // failure sets the last error, stops what this call started and returns 0.
  int StartServer(const tServerStartParam& param);
  void StopServer();
  bool IsStarted() const { return m_started; }

  int LastError() const { return m_lastErrorCode; }
  const char* LastErrorMsg() const { return m_lastError.c_str(); }

  CRtspServer& Rtsp() { return *m_rtsp; }
  CHttpServer& Http() { return *m_http; }
  CSrcServer& Src() { return *m_src; }
  BrivonService& Management() { return *m_service; }

 private:
  void Fail(int code, const std::string& text);

  // Construction order; destroyed in reverse.
  std::unique_ptr<BrivonService> m_service;
  std::unique_ptr<CRtspServer> m_rtsp;
  std::unique_ptr<CTaskServer> m_relay;  // CRtspClientMan
  std::unique_ptr<CTaskServer> m_vod;
  std::unique_ptr<CHttpServer> m_http;
  std::unique_ptr<CSrcServer> m_src;
  std::string m_lastError;
  int m_lastErrorCode = 0;
  bool m_started = false;
};

// Built on first use, destroyed when the library unloads.
CStreamingServer& GetStreamingServer();
