// Relay messages come from the server: every relay event type must decode
// any message within its bounds or drop it.
#include <cstddef>
#include <cstdint>

#include "engine/app_event_dispatch.h"
#include "engine/brivon_events.h"

namespace {

// One object receives the callbacks of both interfaces, so a record finds a receiver whichever of
// the two its type belongs to. The empty bodies follow no pointer and use no length, which leaves
// the decoding behind dispatch_app_event as the part being exercised. The override on each method
// turns a changed interface signature into a compile error here.
class null_events : public IBrivonPlayerEvent, public IBrivonKVREvent {
 public:
  void OnConnected() override {}
  void OnStarted(unsigned, unsigned, unsigned, VideoInfo*, AudioInfo*) override {}
  void OnReserved2(int) override {}
  void OnReserved3(int) override {}
  void OnPaused() override {}
  void OnStopped() override {}
  void OnCompleted() override {}
  void OnError(const char*, const char*) override {}
  void OnReserved8() override {}
  void OnSought(int, int, int) override {}
  void OnMediaReceived(int, unsigned, unsigned, const unsigned char*, bool) override {}
  void OnMediaDecoded(int, unsigned char, const unsigned char*, int, unsigned, unsigned, bool) override {}
  void OnKVR4Decoded(int, unsigned char, const unsigned char*, int, unsigned, unsigned, bool) override {}
  void OnVideoSizeChanged(VideoInfo*, AudioInfo*, bool) override {}
  void OnReserved14() override {}
  void OnReceptionQuality(float) override {}
  void OnMessageReceived(const char*, const char*, const char*) override {}
  void OnCoustomMessageReceived(unsigned char, unsigned char*, int) override {}
  void OnReserved2() override {}
  void OnChannelLocked(const char*, const char*, const char*, const char*, bool, VideoInfo*, AudioInfo*, bool) override {}
  void OnChannelUnLocked(const char*, const char*, bool) override {}
  void OnChannelJoined(const char*, const char*, int, unsigned) override {}
  void OnChannelLeaved(const char*, const char*, int, unsigned) override {}
  void OnReserved7(int) override {}
  void OnPacketLoss(float) override {}
  void OnReserved9(int, int) override {}
  void OnCaptured(int, unsigned char, const unsigned char*, unsigned, unsigned) override {}
  void OnCaptureEncoded(int, const unsigned char*, unsigned, unsigned) override {}
  void OnKeepAliveReceived(const char*, const char*) override {}
  void OnLeavedByDuplicatedChannelLogin(const char*, const char*) override {}
  void OnCreateGroupResponse(const char*, const char*, unsigned, unsigned, const char*) override {}
  void OnInviteGroupResponse(const char*, const char*, unsigned, unsigned, const char*) override {}
  void OnInvitedGroup(const char*, const char*, const char*, unsigned) override {}
  void OnAckGroup(const char*, const char*, const char*, unsigned, const char*, unsigned, const char*) override {}
  void OnByeGroupResponse(const char*, const char*, unsigned) override {}
  void OnCancelGroupResponse(const char*, const char*, unsigned, unsigned, const char*) override {}
  void OnCanceledGroup(const char*, const char*, const char*, unsigned) override {}
  void OnNotifyGroup(const char*, unsigned, unsigned, const char*) override {}
  void OnLockedGroup(const char*, const char*, const char*, const char*, const char*, unsigned, bool, VideoInfo*,
                     AudioInfo*, bool) override {}
  void OnFailedLockGroup(const char*, const char*, const char*, unsigned) override {}
  void OnUnlockedGroup(const char*, const char*, const char*, unsigned, bool) override {}
  void OnGroupLockInfo(const char*, const char*, const char*, const char*, const char*, unsigned, unsigned) override {}
};

}  // namespace

// Tries the same bytes as the payload of 21 event types in one run, so an input need not encode a
// type and can reach several decoders. No result is checked: a failure shows itself as a crash or
// a sanitizer report, and the return value is 0 for every input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Shared by all runs, which is possible because the handlers store nothing that one input could
  // leave for the next.
  static null_events events;
  app_event event;
  // The payload gets exactly size bytes with no terminator added, and an input of size 0 leaves it
  // empty.
  event.payload.assign(data, data + size);
  // Both ends are included. A relay type numbered outside 22 to 42 is not exercised until these
  // bounds are moved.
  for (int type = 22; type <= 42; ++type) {
    event.type = type;
    dispatch_app_event(event, &events, &events);
  }
  return 0;
}
