// The two callback interfaces that the application implements, and the media
// descriptions handed with them. Part of zarn2's binary interface: the order
// of the operations is the order of the virtual tables, and the records keep
// their field order and widths.
#pragma once

#include <cstddef>
#include <cstdint>

// The application reads this record by offset, so fields may not be added, reordered or widened.
struct VideoInfo {
  std::int32_t codec;  // 0 none, 1 JPEG, 2 MPEG-4 video, 3 H.264
  std::int32_t width;
  std::int32_t height;
  std::int32_t clock_rate;
  unsigned char configuration[2048];  // 16-bit count, then length-prefixed entries
  std::int32_t configuration_length;
  std::int32_t rotation;  // 0, 90, 180 or 270
};
// Four 4-byte fields put configuration at 16, its 2048 bytes put the length at 2064 and rotation
// at 2068, and the total is 2072. A change that shifts a field breaks the build instead of the
// application.
static_assert(sizeof(VideoInfo) == 2072);
static_assert(offsetof(VideoInfo, configuration) == 16);
static_assert(offsetof(VideoInfo, configuration_length) == 2064);
static_assert(offsetof(VideoInfo, rotation) == 2068);

// Has the same offsets as VideoInfo up to configuration_length but no rotation, hence 2068 bytes.
struct AudioInfo {
  std::int32_t codec;  // 0 none, 1 AAC, 2 MPEG audio, 3 AMR, 4 (1014), 5 Speex, 6 (1007)
  std::int32_t channels;
  std::int32_t sample_rate;
  std::int32_t bits_per_sample;
  unsigned char configuration[2048];
  std::int32_t configuration_length;
};
static_assert(sizeof(AudioInfo) == 2068);
static_assert(offsetof(AudioInfo, configuration) == 16);
static_assert(offsetof(AudioInfo, configuration_length) == 2064);

// Every operation runs on the engine object's event thread.
class IBrivonPlayerEvent {
 public:
  // The first slot of the table. There is no virtual destructor, so objects must not be deleted
  // through this interface, and adding one would shift the slots.
  virtual void OnConnected() = 0;
  // The dispatcher passes 0 for the three unnamed numbers, and either pointer may be null.
  virtual void OnStarted(unsigned, unsigned, unsigned, VideoInfo* video, AudioInfo* audio) = 0;
  virtual void OnReserved2(int) = 0;
  virtual void OnReserved3(int) = 0;
  virtual void OnPaused() = 0;
  virtual void OnStopped() = 0;
  virtual void OnCompleted() = 0;
  // Both texts live in the event record, so an implementation that needs them after returning must
  // copy them.
  virtual void OnError(const char* code, const char* text) = 0;
  // The dispatcher never calls this, but it holds slot 8, counted from 0; without it OnSought and
  // everything after it would move.
  virtual void OnReserved8() = 0;
  virtual void OnSought(int, int, int) = 0;
  // data is null when size is 0. Mind the order: time comes before size here and after it in the
  // decoded callbacks.
  virtual void OnMediaReceived(int kind, unsigned time, unsigned size, const unsigned char* data, bool live) = 0;
  // The dispatcher passes format 25 for kind 2 and 0 for other kinds; the unnamed number is 0.
  virtual void OnMediaDecoded(int kind, unsigned char format, const unsigned char* data, int, unsigned size,
                              unsigned time, bool live) = 0;
  // Arrives with format 0 and live false whatever the kind, since the dispatcher drops other
  // selectors.
  virtual void OnKVR4Decoded(int kind, unsigned char format, const unsigned char* data, int, unsigned size,
                             unsigned time, bool live) = 0;
  virtual void OnVideoSizeChanged(VideoInfo* video, AudioInfo* audio, bool live) = 0;
  virtual void OnReserved14() = 0;
  virtual void OnReceptionQuality(float percent) = 0;
};

// Every text argument is in the ANSI code page.
class IBrivonKVREvent {
 public:
  virtual void OnMessageReceived(const char*, const char*, const char*) = 0;
  // Types 192 to 207 do not arrive here. The data is not const in the signature but still belongs
  // to the event record.
  virtual void OnCoustomMessageReceived(unsigned char type, unsigned char* data, int length) = 0;
  virtual void OnReserved2() = 0;
  // The texts are id, name and the two that follow the SDP in the message; the SDP itself is not
  // handed over.
  virtual void OnChannelLocked(const char*, const char*, const char*, const char*, bool, VideoInfo*, AudioInfo*,
                               bool) = 0;
  virtual void OnChannelUnLocked(const char*, const char*, bool) = 0;
  virtual void OnChannelJoined(const char*, const char*, int, unsigned) = 0;
  virtual void OnChannelLeaved(const char*, const char*, int, unsigned) = 0;
  virtual void OnReserved7(int) = 0;
  virtual void OnPacketLoss(float percent) = 0;
  virtual void OnReserved9(int, int) = 0;
  virtual void OnCaptured(int kind, unsigned char format, const unsigned char* data, unsigned size,
                          unsigned time) = 0;
  virtual void OnCaptureEncoded(int kind, const unsigned char* data, unsigned size, unsigned time) = 0;
  virtual void OnKeepAliveReceived(const char*, const char*) = 0;
  virtual void OnLeavedByDuplicatedChannelLogin(const char*, const char*) = 0;
  virtual void OnCreateGroupResponse(const char*, const char*, unsigned, unsigned, const char*) = 0;
  virtual void OnInviteGroupResponse(const char*, const char*, unsigned, unsigned, const char*) = 0;
  virtual void OnInvitedGroup(const char*, const char*, const char*, unsigned) = 0;
  // Texts and numbers alternate from the fourth argument on, so two swapped arguments of one type
  // would still compile.
  virtual void OnAckGroup(const char*, const char*, const char*, unsigned, const char*, unsigned, const char*) = 0;
  virtual void OnByeGroupResponse(const char*, const char*, unsigned) = 0;
  virtual void OnCancelGroupResponse(const char*, const char*, unsigned, unsigned, const char*) = 0;
  virtual void OnCanceledGroup(const char*, const char*, const char*, unsigned) = 0;
  virtual void OnNotifyGroup(const char*, unsigned, unsigned, const char*) = 0;
  virtual void OnLockedGroup(const char*, const char*, const char*, const char*, const char*, unsigned, bool,
                             VideoInfo*, AudioInfo*, bool) = 0;
  // No event type leads the dispatcher to this operation; it keeps the slot between OnLockedGroup
  // and OnUnlockedGroup.
  virtual void OnFailedLockGroup(const char*, const char*, const char*, unsigned) = 0;
  virtual void OnUnlockedGroup(const char*, const char*, const char*, unsigned, bool) = 0;
  virtual void OnGroupLockInfo(const char*, const char*, const char*, const char*, const char*, unsigned,
                               unsigned) = 0;
};
