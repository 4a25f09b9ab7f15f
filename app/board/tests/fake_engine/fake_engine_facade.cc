// The BrivonPlayer facade of the fake engine module: every method of the
// real library's facade, so the program's calls resolve here when this
// library is loaded in its place. Each call is noted; the ones a channel
// session depends on (start, stop, join, floor, mute, volume) go to the
// fake engine object, the others answer as an idle engine would.
#include "app/board/tests/fake_engine/fake_engine.h"

#include <string>

namespace {

// Building a std::string from a null pointer is undefined, so null becomes the empty string before
// it reaches the engine object.
std::string Text(const char* s) { return s != nullptr ? s : ""; }

}  // namespace

// The new engine object starts with a facade count of one and its event thread already running.
BrivonPlayer::BrivonPlayer() : impl_(new impl()) {}

// A copy shares the engine object instead of duplicating it, so both facades see the same source
// URI, event handlers, mute and volume.
BrivonPlayer::BrivonPlayer(const BrivonPlayer& other) : impl_(other.impl_) { ++impl_->facades; }

BrivonPlayer& BrivonPlayer::operator=(const BrivonPlayer& other) {
  // Covers self-assignment and two facades that already share an object; the counts are then right
  // as they stand.
  if (impl_ == other.impl_) return *this;
  ++other.impl_->facades;
  // Frees the old object when this was its last facade. With A and B each on an object of their
  // own, A = B raises B's count to 2 and drops A's to 0, which deletes A's object.
  if (--impl_->facades == 0) delete impl_;
  impl_ = other.impl_;
  return *this;
}

BrivonPlayer::~BrivonPlayer() {
  // The last facade deletes the object and so waits for its event thread to end. It must not go
  // away inside an event callback, which runs on that very thread.
  if (--impl_->facades == 0) delete impl_;
}

const char* BrivonPlayer::GetVersion() {
  impl_->Note("GetVersion");
  return "fake";
}

void BrivonPlayer::SetKVRmodel(_KVRModel) {
  impl_->Note("SetKVRmodel");
}

// Answers the same model whatever SetKVRmodel was given, since that value is not kept.
_KVRModel BrivonPlayer::GetKVRmodel() {
  impl_->Note("GetKVRmodel");
  return KVR_MODEL_4;
}

void BrivonPlayer::SetPlayerEvent(IBrivonPlayerEvent* events) {
  impl_->Note("SetPlayerEvent");
  // Tasks load the pointer when they run, so a new handler also receives the answers to calls
  // queued earlier. Null silences the events, and a start that runs meanwhile leaves the session
  // unstarted.
  impl_->SetEvents(events);
}

void BrivonPlayer::SetModel2Event(IBrivonKVREvent* events) {
  impl_->Note("SetModel2Event");
  // Floor and member answers go through this second handler. While it is null, lock and join
  // requests are dropped, though the session itself can still start and stop.
  impl_->SetRelayEvents(events);
}

bool BrivonPlayer::Initialize() {
  impl_->Note("Initialize");
  return true;
}

void BrivonPlayer::SetDeveloperMode(int, const char*, int) {
  impl_->Note("SetDeveloperMode");
}

bool BrivonPlayer::SetModule(const char*, const char*, const char*, const char*) {
  impl_->Note("SetModule");
  return true;
}

void BrivonPlayer::SetDataSourceURI(const char* uri) {
  // Counted before the URI changes, so the call is entered under the previous channel; the first
  // one on a new object falls under the empty name.
  impl_->Note("SetDataSourceURI");
  impl_->SetUri(uri);
}

// The address and the port do not affect the channel name, which comes from the source URI alone.
void BrivonPlayer::SetDataSourceAddress(const char*) {
  impl_->Note("SetDataSourceAddress");
}

void BrivonPlayer::SetDataSourcePort(int) {
  impl_->Note("SetDataSourcePort");
}

void BrivonPlayer::SetRecvBufferingTime(int) {
  impl_->Note("SetRecvBufferingTime");
}

// Does not return what SetRecvBufferingTime was given; the same holds for the other getters here
// that answer a constant.
int BrivonPlayer::GetRecvBufferingTime() {
  impl_->Note("GetRecvBufferingTime");
  return 0;
}

void BrivonPlayer::SetSokcetSoTimeOut(int) {
  impl_->Note("SetSokcetSoTimeOut");
}

void BrivonPlayer::SetSocketConnectionTimeOut(int) {
  impl_->Note("SetSocketConnectionTimeOut");
}

void BrivonPlayer::SetSocketWriteTimeOut(int) {
  impl_->Note("SetSocketWriteTimeOut");
}

void BrivonPlayer::SetNetworkLatencyAuditDuration(int) {
  impl_->Note("SetNetworkLatencyAuditDuration");
}

void BrivonPlayer::SetAuthKey1(const char*) {
  impl_->Note("SetAuthKey1");
}

const char* BrivonPlayer::GetAuthKey1() {
  impl_->Note("GetAuthKey1");
  // A string literal: the pointer stays valid after the facade is gone, and the caller must not
  // free it.
  return "";
}

void BrivonPlayer::SetAuthKey2(const char*) {
  impl_->Note("SetAuthKey2");
}

const char* BrivonPlayer::GetAuthKey2() {
  impl_->Note("GetAuthKey2");
  return "";
}

void BrivonPlayer::SetEncryptionKey(const char*) {
  impl_->Note("SetEncryptionKey");
}

void BrivonPlayer::SetPlaySyncMode(int) {
  impl_->Note("SetPlaySyncMode");
}

int BrivonPlayer::GetPlaySyncMode() {
  impl_->Note("GetPlaySyncMode");
  return 0;
}

void BrivonPlayer::EnableVideo(int) {
  impl_->Note("EnableVideo");
}

void BrivonPlayer::EnableAudio(int) {
  impl_->Note("EnableAudio");
}

void BrivonPlayer::SetSendMediaCodec(const char*) {
  impl_->Note("SetSendMediaCodec");
}

void BrivonPlayer::SetSendFps(float) {
  impl_->Note("SetSendFps");
}

float BrivonPlayer::GetSendFps() {
  impl_->Note("GetSendFps");
  return 0;
}

void BrivonPlayer::SetSendAudioSampleRate(int) {
  impl_->Note("SetSendAudioSampleRate");
}

void BrivonPlayer::SetSendAudioChannelCount(int) {
  impl_->Note("SetSendAudioChannelCount");
}

void BrivonPlayer::SetSendVideoWidth(int) {
  impl_->Note("SetSendVideoWidth");
}

void BrivonPlayer::SetSendVideoHeight(int) {
  impl_->Note("SetSendVideoHeight");
}

void BrivonPlayer::SetDefaultSendingQuality(int) {
  impl_->Note("SetDefaultSendingQuality");
}

void BrivonPlayer::EnableVBR(int) {
  impl_->Note("EnableVBR");
}

void BrivonPlayer::EnableVAD(int) {
  impl_->Note("EnableVAD");
}

void BrivonPlayer::SetPreviewVideoFlipHorizontally(bool) {
  impl_->Note("SetPreviewVideoFlipHorizontally");
}

void BrivonPlayer::SetEnableAudioCaptureEvent(bool) {
  impl_->Note("SetEnableAudioCaptureEvent");
}

void BrivonPlayer::SetEnableVideoCaptureEvent(bool) {
  impl_->Note("SetEnableVideoCaptureEvent");
}

void BrivonPlayer::SetEnableAudioCaptureEncodedEvent(bool) {
  impl_->Note("SetEnableAudioCaptureEncodedEvent");
}

void BrivonPlayer::SetEnableVideoCaptureEncodedEvent(bool) {
  impl_->Note("SetEnableVideoCaptureEncodedEvent");
}

// True means that the start was queued. The outcome comes later as OnStarted or OnError, or not at
// all for a channel beginning with "quiet". Both overloads are counted under the same name.
bool BrivonPlayer::Start(int) {
  impl_->Note("Start");
  impl_->Start();
  return true;
}

// The argument is ignored and does not replace the URI that was set before.
bool BrivonPlayer::Start(const char*) {
  impl_->Note("Start");
  impl_->Start();
  return true;
}

// The playback controls report success but neither change the session nor raise an event.
bool BrivonPlayer::Pause() {
  impl_->Note("Pause");
  return true;
}

bool BrivonPlayer::Forward(float) {
  impl_->Note("Forward");
  return true;
}

bool BrivonPlayer::Rewind(float) {
  impl_->Note("Rewind");
  return true;
}

bool BrivonPlayer::SeekTo(int) {
  impl_->Note("SeekTo");
  return true;
}

// Blocks the caller only when a slow stop has been armed; otherwise it queues the stop and
// returns. True is returned in either case, so the result does not show whether a session was
// running.
bool BrivonPlayer::Stop(int) {
  impl_->Note("Stop");
  // A caller that destroyed this object during a slow stop is caught (the
  // registry counts it); the rest of the call then touches nothing.
  impl* object = impl_;
  // Uses the local pointer because the facade that holds impl_ may have been destroyed together
  // with the object during the wait.
  if (!impl::StopWait(object)) return true;
  // Queued after the wait, so with a delay of 300 ms OnStopped cannot come until those 300 ms have
  // passed.
  object->Stop();
  return true;
}

float BrivonPlayer::GetScale() {
  impl_->Note("GetScale");
  return 0;
}

int BrivonPlayer::GetTotalSecond() {
  impl_->Note("GetTotalSecond");
  return 0;
}

int BrivonPlayer::GetPlayTime() {
  impl_->Note("GetPlayTime");
  return 0;
}

const char* BrivonPlayer::GetEstimatedServerTime() {
  impl_->Note("GetEstimatedServerTime");
  return "";
}

void BrivonPlayer::SetVedioWindow(HWND, bool) {
  impl_->Note("SetVedioWindow");
}

bool BrivonPlayer::SetModel2VideoWindow(HWND) {
  impl_->Note("SetModel2VideoWindow");
  return true;
}

void BrivonPlayer::SetMixerEventCallbackWindow(HWND) {
  impl_->Note("SetMixerEventCallbackWindow");
}

bool BrivonPlayer::SetFullScreen() {
  impl_->Note("SetFullScreen");
  return true;
}

void BrivonPlayer::SetEnableVideoReceivedEvent(bool) {
  impl_->Note("SetEnableVideoReceivedEvent");
}

void BrivonPlayer::SetEnableAudioReceivedEvent(bool) {
  impl_->Note("SetEnableAudioReceivedEvent");
}

void BrivonPlayer::SetEnableMetaReceivedEvent(bool) {
  impl_->Note("SetEnableMetaReceivedEvent");
}

void BrivonPlayer::SetEnableVideoDecodedEvent(bool) {
  impl_->Note("SetEnableVideoDecodedEvent");
}

void BrivonPlayer::SetEnableAudioDecodedEvent(bool) {
  impl_->Note("SetEnableAudioDecodedEvent");
}

void BrivonPlayer::SetEnableKVR4DecodedEvent(bool) {
  impl_->Note("SetEnableKVR4DecodedEvent");
}

// The buffer is left unwritten, so a caller has to go by the count of 0 and not read it. The audio
// device list below works the same way.
int BrivonPlayer::GetCameraList(char*, int) {
  impl_->Note("GetCameraList");
  return 0;
}

int BrivonPlayer::GetAudioCaptureDeviceList(char*, int) {
  impl_->Note("GetAudioCaptureDeviceList");
  return 0;
}

int BrivonPlayer::SetCamera(const char*) {
  impl_->Note("SetCamera");
  return 0;
}

int BrivonPlayer::SetAudioCaptureDevice(const char*) {
  impl_->Note("SetAudioCaptureDevice");
  return 0;
}

const char* BrivonPlayer::GetRecvMediaCodec() {
  impl_->Note("GetRecvMediaCodec");
  return "";
}

// Stays 0 even while a session runs, although OnStarted reports 8000 Hz; the format is to be taken
// from the event.
int BrivonPlayer::GetRecvAudioSampleRate() {
  impl_->Note("GetRecvAudioSampleRate");
  return 0;
}

int BrivonPlayer::GetRecvAudioChannelCount() {
  impl_->Note("GetRecvAudioChannelCount");
  return 0;
}

int BrivonPlayer::GetRecvAudioBitPerSample() {
  impl_->Note("GetRecvAudioBitPerSample");
  return 0;
}

int BrivonPlayer::GetRecvVideoSampleRate() {
  impl_->Note("GetRecvVideoSampleRate");
  return 0;
}

const char* BrivonPlayer::GetRecvVideoCodecConf() {
  impl_->Note("GetRecvVideoCodecConf");
  return "";
}

const char* BrivonPlayer::GetRecvAudioCodecConf() {
  impl_->Note("GetRecvAudioCodecConf");
  return "";
}

int BrivonPlayer::Statistics() {
  impl_->Note("Statistics");
  return 0;
}

int BrivonPlayer::GetAudioLocalPort() {
  impl_->Note("GetAudioLocalPort");
  return 0;
}

int BrivonPlayer::GetVideoLocalPort() {
  impl_->Note("GetVideoLocalPort");
  return 0;
}

bool BrivonPlayer::SetPlayVolume(int volume) {
  impl_->Note("SetPlayVolume");
  // Stored as given, with no range check: 250 is read back as 250. A new object starts at 100, and
  // copies of a facade share the value.
  impl_->volume.store(volume);
  return true;
}

int BrivonPlayer::GetPlayVolume() {
  impl_->Note("GetPlayVolume");
  return impl_->volume.load();
}

void BrivonPlayer::SetMute(int mute) {
  impl_->Note("SetMute");
  // The value that FakeEngineMute reports for the channel; 0 until the first call.
  impl_->mute.store(mute);
}

// Counted only. It leaves the state set by SetMute alone, so a test sees this call in the call
// record and not through FakeEngineMute.
void BrivonPlayer::SetMuteModel4(int) {
  impl_->Note("SetMuteModel4");
}

// The level is dropped: after setting 70, GetMixerVolume still answers 0. The microphone volume
// below behaves alike, unlike the play volume.
bool BrivonPlayer::SetMixerVolume(int) {
  impl_->Note("SetMixerVolume");
  return true;
}

int BrivonPlayer::GetMixerVolume() {
  impl_->Note("GetMixerVolume");
  return 0;
}

bool BrivonPlayer::SetMicVolume(int) {
  impl_->Note("SetMicVolume");
  return true;
}

int BrivonPlayer::GetMicVolume() {
  impl_->Note("GetMicVolume");
  return 0;
}

// The message calls report success without passing anything on, so no other object on the channel
// receives an event from them.
bool BrivonPlayer::SendMessageA(const char*, const char*, const char*, const char*, const char*) {
  impl_->Note("SendMessageA");
  return true;
}

bool BrivonPlayer::SendMessageToAll(const char*, const char*, const char*) {
  impl_->Note("SendMessageToAll");
  return true;
}

bool BrivonPlayer::SendCustomeMessage(unsigned char, const unsigned char*, int) {
  impl_->Note("SendCustomeMessage");
  return true;
}

bool BrivonPlayer::SendReadyQ(int) {
  impl_->Note("SendReadyQ");
  return true;
}

bool BrivonPlayer::SendCut() {
  impl_->Note("SendCut");
  return true;
}

// True says that the request was queued, not that the floor was granted. The decision comes
// through OnChannelLocked, and there is none when no session runs or no relay handler is set.
bool BrivonPlayer::RequestChannelLock(const char* user_id, const char* user_name, const char*, const char*) {
  impl_->Note("RequestChannelLock");
  impl_->Lock(Text(user_id), Text(user_name));
  return true;
}

bool BrivonPlayer::RequestChannelEmergencyLock(const char* user_id, const char* user_name, const char*, const char*) {
  impl_->Note("RequestChannelEmergencyLock");
  // Takes the same path as an ordinary request and has no priority: while "A" holds the floor, "B"
  // is refused here too. Only the name in the call record differs.
  impl_->Lock(Text(user_id), Text(user_name));
  return true;
}

bool BrivonPlayer::RequestChannelUnlock(const char* a1, const char* a2) {
  impl_->Note("RequestChannelUnlock");
  // Frees the floor only if the ID is that of the present holder; the name is merely passed on to
  // the event.
  impl_->Unlock(Text(a1), Text(a2));
  return true;
}

bool BrivonPlayer::JoinChannel(const char* user_id, const char* user_name) {
  impl_->Note("JoinChannel");
  // May directly follow Start, because the start task is ahead in the queue and has set the
  // session running by then. A join whose task finds no running session is lost and is not
  // repeated after a later start.
  impl_->Join(Text(user_id), Text(user_name));
  return true;
}

bool BrivonPlayer::LeaveChannel(const char* user_id, const char*, unsigned) {
  impl_->Note("LeaveChannel");
  // Only the ID decides who is removed, and no leave event follows. An ID that is not on the list
  // changes nothing.
  impl_->Leave(Text(user_id));
  return true;
}

// Same effect as JoinChannel, with a separate entry in the call record so that a test can tell
// which of the two was used.
bool BrivonPlayer::JoinChannel2(const char* user_id, const char* user_name, const char*) {
  impl_->Note("JoinChannel2");
  impl_->Join(Text(user_id), Text(user_name));
  return true;
}

bool BrivonPlayer::LeaveChannel2(const char* user_id, const char*, unsigned, const char*) {
  impl_->Note("LeaveChannel2");
  impl_->Leave(Text(user_id));
  return true;
}

// No timer depends on this call, so a session does not end for want of it.
bool BrivonPlayer::sendKeepAlive(const char*, const char*, const char*, const char*) {
  impl_->Note("sendKeepAlive");
  return true;
}

// The group calls from here on are only counted and answered with true; no invitation, reply or
// group event is produced.
bool BrivonPlayer::CreateGroup(const char*, const char*) {
  impl_->Note("CreateGroup");
  return true;
}

bool BrivonPlayer::InviteGroup(const char*, const char*, const char*, unsigned) {
  impl_->Note("InviteGroup");
  return true;
}

bool BrivonPlayer::ResponseToInvited(const char*, const char*, const char*, unsigned, unsigned, const char*) {
  impl_->Note("ResponseToInvited");
  return true;
}

bool BrivonPlayer::AckGroup(const char*, const char*, const char*, unsigned, const char*, unsigned, const char*) {
  impl_->Note("AckGroup");
  return true;
}

bool BrivonPlayer::ByeGroup(const char*, const char*, unsigned) {
  impl_->Note("ByeGroup");
  return true;
}

bool BrivonPlayer::CancelGroup(const char*, const char*, const char*, unsigned) {
  impl_->Note("CancelGroup");
  return true;
}

bool BrivonPlayer::ResponseToCanceled(const char*, const char*, unsigned, unsigned, const char*) {
  impl_->Note("ResponseToCanceled");
  return true;
}

// Leaves the channel's floor as it is, so a lock taken here does not stop a later
// RequestChannelLock from being granted.
bool BrivonPlayer::RequestLockGroup(const char*, const char*, const char*, const char*, unsigned, unsigned) {
  impl_->Note("RequestLockGroup");
  return true;
}

bool BrivonPlayer::RequestUnlockGroup(const char*, const char*, unsigned) {
  impl_->Note("RequestUnlockGroup");
  return true;
}

// True comes without any lock information following through an event.
bool BrivonPlayer::RequestGroupLockInfo(const char*, const char*, unsigned) {
  impl_->Note("RequestGroupLockInfo");
  return true;
}

extern "C" {

// The caller owns the result and hands it back to BrivonPlayerDestroy, so that it is freed by the
// module that allocated it.
ZARN_EXPORT BrivonPlayer* BrivonPlayerCreate() { return new BrivonPlayer(); }

// Null is accepted, as delete ignores it. The engine object ends here only if no copy of this
// facade still shares it.
ZARN_EXPORT void BrivonPlayerDestroy(BrivonPlayer* player) { delete player; }

ZARN_EXPORT int BrivonPlayerVersion() { return 0; }

}  // extern "C"
