// The source server (kind 5): the host's push and pull source sessions
// behind the rtpSender_ exports live in its 500 slots and run on its one
// event thread. Every export takes the server's lock.
#pragma once

#include <cstdint>

#include "platform/core/sync.h"
#include "streaming/server/server_api.h"
#include "streaming/server/server_component.h"
#include "streaming/task/task_table.h"

// The host's callbacks and its user value (pointer-sized, handed back as
// it was given).
using SrcUserValue = SrcSessionUserValue;
using SrcDataCallback = SrcSessionDataCallback;
using SrcEventCallback = SrcSessionEventCallback;

class CSrcServer : public IServerComponent,
                   public taskhandler::CEventHandler,
                   public taskhandler::CBaseTaskMan {
 public:
  CSrcServer();
  ~CSrcServer() override;

  // Resets the slots and starts the event thread.
  int StartServer() override;
  void StopServer() override;
  std::string ModuleStatus() const override { return ""; }

  int SelectHandler() override { return 0; }
  void OnProcessEvnet(taskhandler::tEvent* ev) override;
  void OnTick() override {}

  // The session operations of the exports: an id names a slot of this
  // server; an id that names no open session gives the failure result.
  int OpenPullSession(const char* live_id, const char* key, const char* user, const char* password,
                      SrcDataCallback data_cb, SrcEventCallback event_cb, SrcUserValue user_value);
  int OpenPushSession(const char* url, const char* address, int port, const char* key, const char* user,
                      const char* password, SrcDataCallback data_cb, SrcEventCallback event_cb,
                      SrcUserValue user_value);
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

 private:
  taskhandler::CTask* FindSession(int id);

  CRITICAL_SECTION m_cs;
  bool m_started = false;
  std::int64_t m_firstCounter = 0;
  std::int64_t m_secondCounter = 0;
};
