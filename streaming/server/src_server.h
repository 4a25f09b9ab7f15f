// The source server (kind 5): the host's push and pull source sessions
// behind the rtpSender_ exports live in its task slots and take their
// receivers' events on its one event thread. Every export and every event
// takes the server's (re-entrant) lock, so a host callback may call the
// exports again.
#pragma once

#include <cstdint>

#include "platform/core/sync.h"
#include "streaming/server/server_api.h"
#include "streaming/server/server_component.h"
#include "streaming/server/src_session.h"
#include "streaming/task/task_table.h"

class CSrcServer : public IServerComponent,
                   public taskhandler::CEventHandler,
                   public taskhandler::CBaseTaskMan {
 public:
  CSrcServer();
  ~CSrcServer() override;

  // Marks every slot free (generation 1) and starts the event thread.
  int StartServer() override;
  void StopServer() override;
  std::string ModuleStatus() const override { return ""; }

  int SelectHandler() override { return 0; }
  void OnProcessEvnet(taskhandler::tEvent* ev) override;
  void OnTick() override {}

  // The exports' work. An id is (slot number << 16) | generation.
  int OpenSession(const CSrcSession::tOpen& open);
  void CloseSrcSession(int id);
  int SetSDP(int id, const char* sdp);
  int PushSample(int id, int track, int payload_type, unsigned timestamp, unsigned reserved, const void* data,
                 int length);
  int SendMessage(int id, int length, const void* data);
  int SetNPTRange(int id, double seconds);
  int SetClockRange(int id, std::int64_t start, std::int64_t end);
  int SetRate(int id, double rate);
  int GetDataTransmission(std::int64_t* first, std::int64_t* second);
  int GetRtspStatus(int id, int* status);
  int SessionCount() const { return m_count; }

 private:
  CSrcSession* FindById(int id);
  CSrcSession* FindBySid(DWORD sid);
  std::string InfoXml();

  mutable CRITICAL_SECTION m_cs;
  bool m_started = false;
  bool m_everStarted = false;  // opens wait for the first start only
  int m_count = 0;
  std::int64_t m_firstCounter = 0;
  std::int64_t m_secondCounter = 0;
  std::string m_infoCache;
  DWORD m_infoTick = 0;
};
