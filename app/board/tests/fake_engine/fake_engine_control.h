// The script interface of the fake engine module, a stand-in for libzarn2.so
// with the same soname and facade whose engine objects answer from a thread
// of their own with scripted events instead of media. Tests reach these
// entry points through the loaded module (GetProcAddress), since they are
// linked against the real library's import.
//
// What an object does by itself:
//   Start            OnStarted, unless the source URI's last path segment
//                    begins with "refuse" (OnError E0032, the login not
//                    accepted) or "quiet"
//                    (nothing).
//   JoinChannel(2)   OnChannelJoined for the joiner, the members added by
//                    kMemberJoined counted.
//   Stop             OnStopped, when the session runs; after kFakeSlowStop
//                    the call itself takes that long first.
//   Lock / unlock    granted to the requester (OnChannelLocked, own) unless
//                    the floor is held by a scripted talker or refusals are
//                    switched on; the holder's unlock is OnChannelUnLocked.
#pragma once

// Scripted events, fired at one object on its own thread.
enum FakeEngineEventKind {
  kFakeTalkBurst = 1,    // a member takes the floor, audio frames, releases
  kFakeFloorTaken = 2,   // a member takes the floor and keeps it
  kFakeFloorFree = 3,    // the member holding the floor releases it
  kFakeMemberJoined = 4,
  kFakeMemberLeft = 5,
  kFakeRelayDrop = 6,    // the relay ends the connection (E0011, stopped)
  kFakeRefuseFloor = 7,  // number 1: every lock is refused; 0: granted again
  kFakeError = 8,        // OnError with id as the code and name as the text
  kFakeSlowStop = 9,     // the next Stop call takes number ms on its caller's thread
};

struct FakeEngineEvent {
  int kind;
  const char* id;    // the member's ID (may be null for kFakeRelayDrop)
  const char* name;  // the member's name
  int number;        // audio frames of a burst; on/off of kFakeRefuseFloor
};

// "FakeEngineFire": fires the event at every live object whose source URI
// ends with "/" + channel; returns how many objects it was fired at.
using FakeEngineFireProc = int (*)(const char* channel, const FakeEngineEvent* event);
// "FakeEngineLive": engine objects made and not yet destroyed.
using FakeEngineLiveProc = int (*)();
// "FakeEngineCalls": how often the facade method of this name ("Start",
// "Stop", "SetMute", "RequestChannelLock", ...) was called on the objects of
// that channel, over the module's life.
using FakeEngineCallsProc = int (*)(const char* channel, const char* method);
// "FakeEngineForgetCalls": starts the record of calls afresh.
using FakeEngineForgetCallsProc = void (*)();
// "FakeEngineInsideStop": Stop calls of the channel's objects in progress
// (only a slow stop is seen there).
using FakeEngineInsideStopProc = int (*)(const char* channel);
// "FakeEngineDestroyedInsideStop": objects destroyed while a Stop call of
// theirs was still in progress, over the module's life: a caller that
// frees an engine object another thread is stopping.
using FakeEngineDestroyedInsideStopProc = int (*)();
// "FakeEngineMute": the mute state last set on the channel's live object
// (-1 when there is none).
using FakeEngineMuteProc = int (*)(const char* channel);
