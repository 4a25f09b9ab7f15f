// The management link: BrivonService (server kind 6) sends a heartbeat
// with the status report every 10 s over one TCP connection to a
// management host, and its BrivonSession thread reads the host's
// messages (load a channel configuration file, end the link). The server's
// start does not connect it; Connect does, for a host program that has a
// management host to talk to.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/sync.h"
#include "streaming/base/qwthread.h"
#include "streaming/server/brivon_message.h"
#include "streaming/task/task_handler.h"

class BrivonSession : public QWTHREAD::CQWThread {
 public:
  BrivonSession();
  ~BrivonSession() override;

  // True when the socket is open and every byte went out.
  bool Send(const std::uint8_t* bytes, std::size_t length);
  // One whole message into buffer (head and body); its length, 0 on a
  // short read, an error, a closed link or a body above 8192 bytes.
  std::size_t Receive(std::vector<std::uint8_t>* buffer);
  int Run() override;

  bool IsConnected() const { return __atomic_load_n(&m_bConnected, __ATOMIC_ACQUIRE) != 0; }
  int LastError() const { return m_nLastError; }

 private:
  friend class BrivonService;
  bool ReadExactly(std::uint8_t* out, std::size_t n);

  int m_socket = -1;  // owned; closed by BrivonService::CloseLink
  volatile LONG m_bConnected = 0;
  CRITICAL_SECTION m_csSend;  // the service's heartbeat and this thread both send
  int m_nLastError = 0;
};

class BrivonService : public taskhandler::CEventHandler {
 public:
  // Registers as server kind 6; a second one in the process is a fault.
  BrivonService();
  ~BrivonService() override;

  // Connects to the management host (dotted IPv4) and starts both threads.
  bool Connect(const char* host, int port);
  // Sends "the server stops" when connected, closes the link and ends both
  // threads. Safe when nothing was ever started.
  void Stop();

  int SelectHandler() override { return 0; }
  void OnProcessEvnet(taskhandler::tEvent* ev) override;
  void OnTick() override;

 private:
  // Tells the host the server stops (when connected) and closes the socket,
  // without joining any thread (event 10 arrives on the service's own).
  void CloseLink();

  CRITICAL_SECTION m_cs;
  BrivonSession m_session;
};
