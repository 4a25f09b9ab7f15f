// zarn2's exported interface: the BrivonPlayer facade and three plain
// functions. The application creates one engine object per use, configures
// it, starts and stops it and hears everything through the two callback
// interfaces, always on the engine object's own event thread.
#pragma once

#include "platform/core/export.h"
#include "engine/brivon_events.h"
#include "platform/ui/ui_types.h"

// The values are the model numbers the engine compares and turns into its model strings; a number
// outside these three has no string.
enum _KVRModel : std::int32_t {
  // The only model under which Pause, Forward and SeekTo reach the session. It needs neither of
  // the two receivers.
  KVR_MODEL_1 = 100,
  // Needs the relay-model receiver, which create_receivers makes if it does not exist yet.
  KVR_MODEL_2 = 200,
  // Needs both receivers: the one for model 200 and a second one of its own.
  KVR_MODEL_4 = 400,
};

// The facade holds a single pointer, so the engine's state can change without altering the size of
// the class that applications are built against.
class ZARN_EXPORT BrivonPlayer {
 public:
  // Defined in engine/brivon_player_impl.h. Its destructor is private, so an engine object ends
  // through release and not through a delete elsewhere.
  class impl;

  BrivonPlayer();
  // Facades made by copying or assignment share one engine object, which
  // lives until the last of them is destroyed.
  BrivonPlayer(const BrivonPlayer& other);
  // Gives up this facade's engine object, which is destroyed if no other facade shares it.
  // Assigning a facade to itself is allowed.
  BrivonPlayer& operator=(const BrivonPlayer& other);
  ~BrivonPlayer();

  const char* GetVersion();

  // Set-up.
  void SetKVRmodel(_KVRModel model);
  _KVRModel GetKVRmodel();
  // Callbacks run on the event thread without the engine's lock, so they may call back into this
  // class.
  void SetPlayerEvent(IBrivonPlayerEvent* events);
  void SetModel2Event(IBrivonKVREvent* events);
  // Call this before Start and before the sending settings, which need the session it creates.
  bool Initialize();
  void SetDeveloperMode(int flag, const char* text, int value);
  // False when module_name or module_file is null.
  bool SetModule(const char* module_name, const char* module_file, const char* load_name,
                 const char* configuration);

  // Source settings.
  void SetDataSourceURI(const char* uri);
  void SetDataSourceAddress(const char* address);
  void SetDataSourcePort(int port);
  void SetRecvBufferingTime(int ms);
  int GetRecvBufferingTime();
  void SetSokcetSoTimeOut(int ms);
  void SetSocketConnectionTimeOut(int ms);
  void SetSocketWriteTimeOut(int ms);
  void SetNetworkLatencyAuditDuration(int value);
  void SetAuthKey1(const char* key);
  // Valid until the key is set again or the engine object is destroyed; "" without an engine
  // object.
  const char* GetAuthKey1();
  void SetAuthKey2(const char* key);
  const char* GetAuthKey2();
  void SetEncryptionKey(const char* hex_key);
  void SetPlaySyncMode(int mode);
  int GetPlaySyncMode();
  void EnableVideo(int on);
  void EnableAudio(int on);

  // Sending settings.
  void SetSendMediaCodec(const char* codecs);
  // Whole frames only: the fraction is cut off, not rounded.
  void SetSendFps(float fps);
  float GetSendFps();
  void SetSendAudioSampleRate(int rate);
  void SetSendAudioChannelCount(int channels);
  void SetSendVideoWidth(int width);
  void SetSendVideoHeight(int height);
  // Sets the bit rate and frame rate together, so a later SetSendFps replaces only the frame rate
  // part.
  void SetDefaultSendingQuality(int level);
  void EnableVBR(int on);
  void EnableVAD(int on);
  void SetPreviewVideoFlipHorizontally(bool on);
  void SetEnableAudioCaptureEvent(bool on);
  void SetEnableVideoCaptureEvent(bool on);
  void SetEnableAudioCaptureEncodedEvent(bool on);
  void SetEnableVideoCaptureEncodedEvent(bool on);

  // Playback control.
  bool Start(int position);
  // Start(0) picks the int form, since 0 is an exact match for int; Start(nullptr) picks this one.
  bool Start(const char* text);
  bool Pause();
  bool Forward(float rate);
  bool Rewind(float rate);
  // The smallest position passed on is 1.
  bool SeekTo(int seconds);
  // The argument has no effect.
  bool Stop(int ignored);

  // Positions.
  float GetScale();
  int GetTotalSecond();
  int GetPlayTime();
  const char* GetEstimatedServerTime();

  // Windows.
  void SetVedioWindow(HWND window, bool flag);
  // The result is true in every case, so it cannot be used to detect a failure.
  bool SetModel2VideoWindow(HWND window);
  void SetMixerEventCallbackWindow(HWND window);
  bool SetFullScreen();

  // Event switches.
  void SetEnableVideoReceivedEvent(bool on);
  void SetEnableAudioReceivedEvent(bool on);
  void SetEnableMetaReceivedEvent(bool on);
  void SetEnableVideoDecodedEvent(bool on);
  void SetEnableAudioDecodedEvent(bool on);
  void SetEnableKVR4DecodedEvent(bool on);

  // Devices.
  int GetCameraList(char* buffer, int size);
  // Like GetCameraList, this returns the number of names when the text fits and the needed byte
  // count when the buffer is null or too small. Call it with null first to learn the size, then
  // again with a large enough buffer.
  int GetAudioCaptureDeviceList(char* buffer, int size);
  int SetCamera(const char* friendly_name);
  int SetAudioCaptureDevice(const char* friendly_name);

  // What the live source receives.
  const char* GetRecvMediaCodec();
  // This and the other numeric format getters give 0 while there is no live session.
  int GetRecvAudioSampleRate();
  int GetRecvAudioChannelCount();
  int GetRecvAudioBitPerSample();
  int GetRecvVideoSampleRate();
  const char* GetRecvVideoCodecConf();
  const char* GetRecvAudioCodecConf();
  int Statistics();
  int GetAudioLocalPort();
  int GetVideoLocalPort();

  // Volumes, in percent.
  bool SetPlayVolume(int volume);
  int GetPlayVolume();
  void SetMute(int mute);
  void SetMuteModel4(int mute);
  // False without an engine object; the mixer window has to be set first.
  bool SetMixerVolume(int volume);
  int GetMixerVolume();
  bool SetMicVolume(int volume);
  int GetMicVolume();

  // Relay requests.
  bool SendMessageA(const char* a1, const char* a2, const char* a3, const char* a4, const char* a5);
  bool SendMessageToAll(const char* a1, const char* a2, const char* a3);
  bool SendCustomeMessage(unsigned char type, const unsigned char* data, int length);
  bool SendReadyQ(int value);
  bool SendCut();
  // A lock request is marked as requested in the engine's record while it is sent, and the mark is
  // taken back if nothing went out.
  bool RequestChannelLock(const char* user_id, const char* user_name, const char* a3, const char* a4);
  bool RequestChannelEmergencyLock(const char* user_id, const char* user_name, const char* a3, const char* a4);
  // The engine can hold the release back until the end of the talk has been sent, because the
  // relay would otherwise drop the last frames.
  bool RequestChannelUnlock(const char* a1, const char* a2);
  bool JoinChannel(const char* user_id, const char* user_name);
  bool LeaveChannel(const char* user_id, const char* user_name, unsigned a3);
  bool JoinChannel2(const char* user_id, const char* user_name, const char* a3);
  bool LeaveChannel2(const char* user_id, const char* user_name, unsigned a3, const char* a4);
  bool sendKeepAlive(const char* a1, const char* a2, const char* a3, const char* a4);
  bool CreateGroup(const char* a1, const char* a2);
  bool InviteGroup(const char* a1, const char* a2, const char* a3, unsigned a4);
  bool ResponseToInvited(const char* a1, const char* a2, const char* a3, unsigned a4, unsigned a5, const char* a6);
  bool AckGroup(const char* a1, const char* a2, const char* a3, unsigned a4, const char* a5, unsigned a6,
                const char* a7);
  bool ByeGroup(const char* a1, const char* a2, unsigned a3);
  bool CancelGroup(const char* a1, const char* a2, const char* a3, unsigned a4);
  bool ResponseToCanceled(const char* a1, const char* a2, unsigned a3, unsigned a4, const char* a5);
  bool RequestLockGroup(const char* a1, const char* a2, const char* a3, const char* a4, unsigned a5, unsigned a6);
  bool RequestUnlockGroup(const char* a1, const char* a2, unsigned a3);
  bool RequestGroupLockInfo(const char* a1, const char* a2, unsigned a3);

  // The engine object behind this facade (null when it could not be made).
  impl* get_impl() const { return impl_; }

 private:
  // Written only by the constructors and operator=, without the engine's lock. Do not assign to a
  // facade while another thread is calling it.
  impl* impl_;
};

extern "C" {
// C linkage keeps the three names unmangled, so an application can look them up by name at run
// time.
ZARN_EXPORT BrivonPlayer* BrivonPlayerCreate();
// Use this for objects from BrivonPlayerCreate, so that the library that allocated the memory also
// frees it.
ZARN_EXPORT void BrivonPlayerDestroy(BrivonPlayer* player);
ZARN_EXPORT int BrivonPlayerVersion();
}
