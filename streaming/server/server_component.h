// What the streaming-server object needs of each of its servers, and the
// generic task server: a pool of task-handler threads registered as one
// server kind, the base of the RTSP, HTTP, relay and VOD servers.
#pragma once

#include <memory>
#include <string>

#include "streaming/server/server_config.h"
#include "streaming/task/task_handler_manager.h"

class IServerComponent {
 public:
  virtual ~IServerComponent() = default;
  // 0 when running; otherwise the server's own failure result.
  virtual int StartServer() = 0;
  virtual void StopServer() = 0;
  // The text of the last start failure.
  virtual std::string ModuleStatus() const = 0;
};

// A handler that hands each event to the task its sid names. Servers whose
// sessions are not built yet run on it as it is.
class CServerTaskHandler : public taskhandler::CTaskHandler {
 public:
  explicit CServerTaskHandler(const char* thread_name) { m_pName = thread_name; }
  ~CServerTaskHandler() override { StopAndRelease(); }
  void OnAccept(taskhandler::tEvent*) override {}
  void OnCloseSession(taskhandler::CTask*) override {}
  void OnProcessEvnet(taskhandler::tEvent* ev) override;
  void OnIO(netengine::tagOverlapedCtx*) override {}
  void OnTick() override {}
};

class CTaskServer : public IServerComponent, public taskhandler::CTaskHandlerManager<taskhandler::CTaskHandler> {
 public:
  // Registers as the event target of the kind; a second server of a kind
  // in one process is a fault.
  CTaskServer(int kind, const char* thread_name, ServerPart part);
  ~CTaskServer() override;

  // 1 when no handler can be made (taskthread not above 0).
  int StartServer() override;
  void StopServer() override { DestroyHandlers(); }
  std::string ModuleStatus() const override { return m_status; }

 protected:
  int HandlerThreads() const;
  // One handler thread of this server (the generic one by default).
  virtual std::unique_ptr<taskhandler::CTaskHandler> MakeHandler(int index);

  int m_kind;
  const char* m_threadName;
  ServerPart m_part;
  std::string m_status;
};

// The server of kind 4 (video on demand) is built by the playback half of
// the library when it is linked in; until it registers its factory the
// generic task server stands in and refuses every playback request.
using VodManagerFactory = std::unique_ptr<CTaskServer> (*)();
void SetVodManagerFactory(VodManagerFactory factory);
std::unique_ptr<CTaskServer> MakeVodManager();
