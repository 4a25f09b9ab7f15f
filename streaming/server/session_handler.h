// What the server's session handlers share (RTSP viewers and publishers,
// HTTP requests, relay clients, VOD playbacks): every task of a handler is a session of one
// class, found by its session id in the handler's task table; a session made
// on another thread reaches its handler with evt_Created, which takes it
// over; completions go to the session that owns them; an event for a session
// that is gone is answered evt_InvalidSession. Everything here runs on the
// handler's own thread.
#pragma once

#include <string>

#include "platform/core/fatal.h"
#include "streaming/server/server_events.h"
#include "streaming/task/event_data.h"
#include "streaming/task/task_handler.h"
#include "streaming/task/task_router.h"

// Session: a taskhandler::CTask, with OnPacket(netengine::tagOverlapedCtx*)
// when it owns a socket.
template <class Session>
class CSessionHandler : public taskhandler::CTaskHandler {
 public:
  // Sessions without a socket of their own (VOD playback) take none.
  void OnIO(netengine::tagOverlapedCtx* ctx) override {
    if constexpr (requires(Session* s) { s->OnPacket(ctx); }) {
      if (Session* session = Find(ctx->owner_sid)) session->OnPacket(ctx);
    }
  }

 protected:
  // The live session a session id names (its generation must match).
  Session* Find(DWORD sid) const {
    taskhandler::CTask* task = GetTask(taskhandler::SlotOf(sid));
    return task && task->GetSid() == sid ? static_cast<Session*>(task) : nullptr;
  }

  // Calls f for every session in the table, in slot order; f may close the
  // session it is given.
  template <class F>
  void ForEachSession(F f) {
    for (int slot = 1; slot <= SlotCount(); ++slot) {
      if (taskhandler::CTask* task = GetTask(slot)) f(static_cast<Session*>(task));
    }
  }

  // For the derived destructor, after StopAndRelease(): sessions still open
  // when the server stops are closed as any other, so they leave their
  // registries and logs too.
  void CloseAll() {
    ForEachSession([this](Session* session) { OnCloseSession(session); });
  }

  // evt_Created: the handler owns the session in the event's data from now
  // on (the event's completion no longer sees it).
  static Session* Created(taskhandler::tEvent* ev) {
    auto* created = static_cast<Session*>(ev->data);
    if (!created) platform::fatal_invariant("session handler: evt_Created without its session");
    ev->data = nullptr;
    return created;
  }

  // evt_Created: the session joins the table and hears the event, or, with
  // no free slot, is closed at once.
  void TakeCreated(taskhandler::tEvent* ev) {
    Session* created = Created(ev);
    if (AddTask(created)) created->OnEvent(ev);
    else OnCloseSession(created);
  }

  // The events every handler takes alike: a session to make (evt_Create,
  // OnAccept), one made on another thread (evt_Created) and one to close
  // (evt_Destroy). False for any other event.
  bool TakeLifeEvent(taskhandler::tEvent* ev) {
    switch (ev->code) {
      case taskhandler::evt_Create:
        OnAccept(ev);
        return true;
      case taskhandler::evt_Created:
        TakeCreated(ev);
        return true;
      case taskhandler::evt_Destroy:
        OnCloseSession(Find(ev->dst_sid));
        return true;
      default:
        return false;
    }
  }

  // An event the handler does not take itself goes to the session it names;
  // with that session gone, its sender hears so (AnswerGone) unless the
  // event is `unanswered`, a code whose sender expects no answer.
  static void ToSession(Session* session, taskhandler::tEvent* ev, int own_kind, int unanswered = -1) {
    if (session) session->OnEvent(ev);
    else if (ev->code != unanswered) AnswerGone(ev, own_kind);
  }

  // Answers a status request addressed to the handler itself with the
  // server's status text.
  static void AnswerStatus(const taskhandler::tEvent* ev, const std::string& xml) {
    taskhandler::PostEvent(ev->dst_addr, ev->dst_sid, ev->src_addr, ev->src_sid, srvevt::kStatus, ev->param,
                           taskhandler::DupEventText(xml.c_str()), &taskhandler::ReleaseEventData);
  }

  // An event for a session that is gone: a session of another server kind
  // hears evt_InvalidSession, so that it drops this one; senders of this
  // kind and senders that are not sessions hear nothing.
  static void AnswerGone(const taskhandler::tEvent* ev, int own_kind) {
    AnswerGone(ev, own_kind, ev->dst_sid, ev->code);
  }
  // The same for the session `sid` that an event addressed to the handler
  // names in its data, as if it had been sent event `code` of its own.
  static void AnswerGone(const taskhandler::tEvent* ev, int own_kind, DWORD sid, int code) {
    if (code == taskhandler::evt_InvalidSession) return;
    const int sender_kind = taskhandler::ServerKindOf(ev->src_addr);
    if (sender_kind == 0 || sender_kind == own_kind) return;
    taskhandler::PostEvent(ev->dst_addr, sid, ev->src_addr, ev->src_sid, taskhandler::evt_InvalidSession, code,
                           nullptr, nullptr);
  }
};
