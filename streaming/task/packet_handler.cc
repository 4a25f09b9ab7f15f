/*
 * Turns each socket completion into an event sent from the context's owner to itself, with the
 * context as its data.
 */
#include "streaming/task/packet_handler.h"

#include "platform/core/fatal.h"
#include "streaming/task/task_router.h"

CPacketHandler::CPacketHandler() { m_pName = "NetManager"; }

CPacketHandler::~CPacketHandler() { StopAndDrain(); }

void CPacketHandler::OnPacket(netengine::tagOverlapedCtx* ctx) {
  if (!ctx) platform::fatal_invariant("CPacketHandler::OnPacket: null context");
  // The event takes over the context: a refused post releases the event, which gives the context
  // back, so the result is not looked at.
  taskhandler::PostEvent(ctx->owner_addr, ctx->owner_sid, ctx->owner_addr, ctx->owner_sid,
                         taskhandler::evt_IoCompletion, 0, ctx, &taskhandler::ReleaseIoEventData);
}

namespace taskhandler {

void ReleaseIoEventData(tEvent* ev) {
  if (ev->code == evt_IoCompletion && ev->data) {
    netengine::OLMan().Release(static_cast<netengine::tagOverlapedCtx*>(ev->data));
    ev->data = nullptr;
  }
}

}  // namespace taskhandler
