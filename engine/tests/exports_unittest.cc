// Links against libzarn2.so itself, not the engine's static library: a
// facade method the program calls that the shared file does not export
// fails the link of this test. The table calls every one of them on an
// engine object that is initialised but not started, and checks what each
// answers there and that the only events are the errors the application
// is meant to see.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/brivon_player.h"
#include "engine/tests/recording_events.h"

namespace {

using P = BrivonPlayer;

// One row of the table. Each call turns its result into text, so methods that return numbers,
// flags, strings or nothing fit in one vector and are compared in one way.
struct export_case {
  // Only names the row in a failure message. It need not be a method's name, as the second
  // GetSendFps row shows.
  const char* name;
  // Takes the engine by reference because all rows work on the same one. What one row sets, a
  // later row reads back: SetRecvBufferingTime(300) is why GetRecvBufferingTime must answer "300".
  std::function<std::string(P&)> call;
  // An empty string is not the same as null here: it is compared like any other answer, so a row
  // with "" passes only if its call gives empty text.
  const char* answer;  // null: any answer (it depends on the machine)
};

// A std::string must not be built from a null pointer. Mapping null to "(null)" makes a null
// answer show up as a mismatch, and keeps it apart from an empty string, which several rows
// expect.
std::string text(const char* s) { return s != nullptr ? s : "(null)"; }
// Fractions are cut off before they get here, so the GetSendFps row multiplies by ten first: after
// SetSendFps(12.9f) it expects "120", which shows that the engine kept 12.0 and not 12.9.
std::string num(long long v) { return std::to_string(v); }
// The words are what the table's answers are spelled with. A row for a method that returns a flag
// must therefore expect "true" or "false", never "1" or "0".
std::string yes(bool v) { return v ? "true" : "false"; }
// Adapts a call without a result to the signature of export_case::call. Such a row has nothing to
// compare but the empty text, so it checks that the method links and returns; its effect shows
// only in a later getter or in the recorded events.
template <typename F>
std::function<std::string(P&)> none(F f) {
  // The callable is captured by value: the lambda passed in is a temporary of the table's
  // initializer, while the wrapper is called later, from the test's loop.
  return [f](P& p) {
    f(p);
    // Has to stay equal to the "" that the rows built with none() expect.
    return std::string();
  };
}

// A row per method, in the order they are called.
std::vector<export_case> cases(recording_events* events) {
  // Static because the rows run after this function has returned, when an automatic array would be
  // gone; it also lets the lambdas use the array without capturing it. The two device list rows
  // share it, and neither looks at what was written.
  static char buffer[256];
  // The order of the rows is part of the test. Setters come before their getters, and the frame
  // rate is read as 12 before SetDefaultSendingQuality(501) and as 15 after it. The order of the
  // expected errors at the end of the test follows from it too, so a moved or added row can change
  // that list.
  return {
      {"GetVersion", [](P& p) { return text(p.GetVersion()); }, "1.4.40"},
      {"SetPlayerEvent", none([events](P& p) { p.SetPlayerEvent(events); }), ""},
      {"SetModel2Event", none([events](P& p) { p.SetModel2Event(events); }), ""},
      {"SetKVRmodel", none([](P& p) { p.SetKVRmodel(KVR_MODEL_2); }), ""},
      {"GetKVRmodel", [](P& p) { return num(p.GetKVRmodel()); }, "200"},
      {"Initialize", [](P& p) { return yes(p.Initialize()); }, "true"},
      {"SetDeveloperMode", none([](P& p) { p.SetDeveloperMode(1, "dev", 7); }), ""},
      {"SetModule", [](P& p) { return yes(p.SetModule("x", "/nonexistent/x.so", "", "")); }, "false"},
      {"SetDataSourceURI", none([](P& p) { p.SetDataSourceURI(""); }), ""},
      {"SetDataSourceAddress", none([](P& p) { p.SetDataSourceAddress("127.0.0.1"); }), ""},
      {"SetDataSourcePort", none([](P& p) { p.SetDataSourcePort(554); }), ""},
      {"SetRecvBufferingTime", none([](P& p) { p.SetRecvBufferingTime(300); }), ""},
      {"GetRecvBufferingTime", [](P& p) { return num(p.GetRecvBufferingTime()); }, "300"},
      {"SetSokcetSoTimeOut", none([](P& p) { p.SetSokcetSoTimeOut(5000); }), ""},
      {"SetSocketConnectionTimeOut", none([](P& p) { p.SetSocketConnectionTimeOut(1000); }), ""},
      {"SetSocketWriteTimeOut", none([](P& p) { p.SetSocketWriteTimeOut(1000); }), ""},
      {"SetNetworkLatencyAuditDuration", none([](P& p) { p.SetNetworkLatencyAuditDuration(5); }), ""},
      {"SetAuthKey1", none([](P& p) { p.SetAuthKey1("k1"); }), ""},
      {"GetAuthKey1", [](P& p) { return text(p.GetAuthKey1()); }, "k1"},
      {"SetAuthKey2", none([](P& p) { p.SetAuthKey2("k2"); }), ""},
      {"GetAuthKey2", [](P& p) { return text(p.GetAuthKey2()); }, "k2"},
      {"SetEncryptionKey", none([](P& p) { p.SetEncryptionKey("00112233445566778899AABBCCDDEEFF"); }), ""},
      {"SetPlaySyncMode", none([](P& p) { p.SetPlaySyncMode(3); }), ""},
      {"GetPlaySyncMode", [](P& p) { return num(p.GetPlaySyncMode()); }, "3"},
      {"EnableVideo", none([](P& p) { p.EnableVideo(1); }), ""},
      {"EnableAudio", none([](P& p) { p.EnableAudio(1); }), ""},
      {"SetSendMediaCodec", none([](P& p) { p.SetSendMediaCodec("31"); }), ""},
      {"SetSendFps", none([](P& p) { p.SetSendFps(12.9f); }), ""},
      {"GetSendFps", [](P& p) { return num(static_cast<long long>(p.GetSendFps() * 10)); }, "120"},
      {"SetSendAudioSampleRate", none([](P& p) { p.SetSendAudioSampleRate(8000); }), ""},
      {"SetSendAudioChannelCount", none([](P& p) { p.SetSendAudioChannelCount(1); }), ""},
      {"SetSendVideoWidth", none([](P& p) { p.SetSendVideoWidth(320); }), ""},
      {"SetSendVideoHeight", none([](P& p) { p.SetSendVideoHeight(240); }), ""},
      {"SetDefaultSendingQuality", none([](P& p) { p.SetDefaultSendingQuality(501); }), ""},
      {"GetSendFps after the quality", [](P& p) { return num(static_cast<long long>(p.GetSendFps())); }, "15"},
      {"EnableVBR", none([](P& p) { p.EnableVBR(1); }), ""},
      {"EnableVAD", none([](P& p) { p.EnableVAD(1); }), ""},
      {"SetPreviewVideoFlipHorizontally", none([](P& p) { p.SetPreviewVideoFlipHorizontally(true); }), ""},
      {"SetEnableAudioCaptureEvent", none([](P& p) { p.SetEnableAudioCaptureEvent(true); }), ""},
      {"SetEnableVideoCaptureEvent", none([](P& p) { p.SetEnableVideoCaptureEvent(true); }), ""},
      {"SetEnableAudioCaptureEncodedEvent", none([](P& p) { p.SetEnableAudioCaptureEncodedEvent(true); }), ""},
      {"SetEnableVideoCaptureEncodedEvent", none([](P& p) { p.SetEnableVideoCaptureEncodedEvent(true); }), ""},
      // No source URI and no windows: Start fails with its errors.
      {"Start(int)", [](P& p) { return yes(p.Start(0)); }, "false"},
      {"Start(text)", [](P& p) { return yes(p.Start("")); }, "true"},
      {"Pause", [](P& p) { return yes(p.Pause()); }, "false"},
      {"Forward", [](P& p) { return yes(p.Forward(2.0f)); }, "false"},
      {"Rewind", [](P& p) { return yes(p.Rewind(2.0f)); }, "false"},
      {"SeekTo", [](P& p) { return yes(p.SeekTo(10)); }, "false"},
      {"Stop", [](P& p) { return yes(p.Stop(0)); }, "true"},
      {"GetScale", [](P& p) { return num(static_cast<long long>(p.GetScale())); }, "0"},
      {"GetTotalSecond", [](P& p) { return num(p.GetTotalSecond()); }, "0"},
      {"GetPlayTime", [](P& p) { return num(p.GetPlayTime()); }, "0"},
      {"GetEstimatedServerTime", [](P& p) { return text(p.GetEstimatedServerTime()); }, ""},
      {"SetVedioWindow", none([](P& p) { p.SetVedioWindow(nullptr, false); }), ""},
      {"SetModel2VideoWindow", [](P& p) { return yes(p.SetModel2VideoWindow(nullptr)); }, "true"},
      {"SetMixerEventCallbackWindow", none([](P& p) { p.SetMixerEventCallbackWindow(nullptr); }), ""},
      {"SetFullScreen", [](P& p) { return yes(p.SetFullScreen()); }, "false"},
      {"SetEnableVideoReceivedEvent", none([](P& p) { p.SetEnableVideoReceivedEvent(true); }), ""},
      {"SetEnableAudioReceivedEvent", none([](P& p) { p.SetEnableAudioReceivedEvent(true); }), ""},
      {"SetEnableMetaReceivedEvent", none([](P& p) { p.SetEnableMetaReceivedEvent(true); }), ""},
      {"SetEnableVideoDecodedEvent", none([](P& p) { p.SetEnableVideoDecodedEvent(true); }), ""},
      {"SetEnableAudioDecodedEvent", none([](P& p) { p.SetEnableAudioDecodedEvent(true); }), ""},
      {"SetEnableKVR4DecodedEvent", none([](P& p) { p.SetEnableKVR4DecodedEvent(true); }), ""},
      {"GetCameraList", [](P& p) { return num(p.GetCameraList(buffer, sizeof buffer)); }, nullptr},
      {"GetAudioCaptureDeviceList",
       [](P& p) { return num(p.GetAudioCaptureDeviceList(buffer, sizeof buffer)); }, nullptr},
      {"SetCamera", [](P& p) { return num(p.SetCamera("")); }, "0"},
      {"SetAudioCaptureDevice", [](P& p) { return num(p.SetAudioCaptureDevice("")); }, "0"},
      {"GetRecvMediaCodec", [](P& p) { return text(p.GetRecvMediaCodec()); }, "00"},
      {"GetRecvAudioSampleRate", [](P& p) { return num(p.GetRecvAudioSampleRate()); }, "0"},
      {"GetRecvAudioChannelCount", [](P& p) { return num(p.GetRecvAudioChannelCount()); }, "0"},
      {"GetRecvAudioBitPerSample", [](P& p) { return num(p.GetRecvAudioBitPerSample()); }, "0"},
      {"GetRecvVideoSampleRate", [](P& p) { return num(p.GetRecvVideoSampleRate()); }, "0"},
      {"GetRecvVideoCodecConf", [](P& p) { return text(p.GetRecvVideoCodecConf()); }, ""},
      {"GetRecvAudioCodecConf", [](P& p) { return text(p.GetRecvAudioCodecConf()); }, ""},
      {"Statistics", [](P& p) { return num(p.Statistics()); }, "0"},
      {"GetAudioLocalPort", [](P& p) { return num(p.GetAudioLocalPort()); }, "0"},
      {"GetVideoLocalPort", [](P& p) { return num(p.GetVideoLocalPort()); }, "0"},
      {"SetPlayVolume", [](P& p) { return yes(p.SetPlayVolume(40)); }, "true"},
      {"GetPlayVolume", [](P& p) { return num(p.GetPlayVolume()); }, "40"},
      {"SetMute", none([](P& p) { p.SetMute(1); }), ""},
      {"SetMuteModel4", none([](P& p) { p.SetMuteModel4(0); }), ""},
      // No mixer window: each posts E0041.
      {"SetMixerVolume", [](P& p) { return yes(p.SetMixerVolume(50)); }, "false"},
      {"GetMixerVolume", [](P& p) { return num(p.GetMixerVolume()); }, "0"},
      {"SetMicVolume", [](P& p) { return yes(p.SetMicVolume(50)); }, "false"},
      {"GetMicVolume", [](P& p) { return num(p.GetMicVolume()); }, "0"},
      // No live graph: nothing can carry a relay request.
      {"SendMessageA", [](P& p) { return yes(p.SendMessageA("ua", "A", "ub", "B", "hi")); }, "false"},
      {"SendMessageToAll", [](P& p) { return yes(p.SendMessageToAll("ua", "A", "hi")); }, "false"},
      {"SendCustomeMessage",
       [](P& p) {
         // The pointer does not carry a length, so the 2 in the call has to match this array. The
         // array lives until the lambda returns.
         const unsigned char data[2] = {1, 2};
         return yes(p.SendCustomeMessage(200, data, 2));
       },
       "false"},
      {"SendReadyQ", [](P& p) { return yes(p.SendReadyQ(1)); }, "false"},
      {"SendCut", [](P& p) { return yes(p.SendCut()); }, "false"},
      {"RequestChannelLock", [](P& p) { return yes(p.RequestChannelLock("ua", "A", "", "")); }, "false"},
      {"RequestChannelEmergencyLock", [](P& p) { return yes(p.RequestChannelEmergencyLock("ua", "A", "", "")); },
       "false"},
      {"RequestChannelUnlock", [](P& p) { return yes(p.RequestChannelUnlock("ua", "A")); }, "false"},
      {"JoinChannel", [](P& p) { return yes(p.JoinChannel("ua", "A")); }, "false"},
      {"LeaveChannel", [](P& p) { return yes(p.LeaveChannel("ua", "A", 0)); }, "false"},
      {"JoinChannel2", [](P& p) { return yes(p.JoinChannel2("ua", "A", "1.4")); }, "false"},
      {"LeaveChannel2", [](P& p) { return yes(p.LeaveChannel2("ua", "A", 0, "")); }, "false"},
      {"sendKeepAlive", [](P& p) { return yes(p.sendKeepAlive("ua", "A", "", "")); }, "false"},
      {"CreateGroup", [](P& p) { return yes(p.CreateGroup("ua", "A")); }, "false"},
      {"InviteGroup", [](P& p) { return yes(p.InviteGroup("ua", "A", "ub", 1)); }, "false"},
      {"ResponseToInvited", [](P& p) { return yes(p.ResponseToInvited("ua", "A", "ub", 1, 1, "")); }, "false"},
      {"AckGroup", [](P& p) { return yes(p.AckGroup("ua", "A", "ub", 1, "", 1, "")); }, "false"},
      {"ByeGroup", [](P& p) { return yes(p.ByeGroup("ua", "A", 1)); }, "false"},
      {"CancelGroup", [](P& p) { return yes(p.CancelGroup("ua", "A", "ub", 1)); }, "false"},
      {"ResponseToCanceled", [](P& p) { return yes(p.ResponseToCanceled("ua", "A", 1, 1, "")); }, "false"},
      {"RequestLockGroup", [](P& p) { return yes(p.RequestLockGroup("ua", "A", "", "", 1, 0)); }, "false"},
      {"RequestUnlockGroup", [](P& p) { return yes(p.RequestUnlockGroup("ua", "A", 1)); }, "false"},
      {"RequestGroupLockInfo", [](P& p) { return yes(p.RequestGroupLockInfo("ua", "A", 1)); }, "false"},
  };
}

// Runs every row against a single engine, then destroys it and compares the recorded events. A
// row's answer therefore depends on the rows before it as well as on the method it names.
TEST(Exports, EveryFacadeMethodAnswersOnAnEngineThatDoesNotRun) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  // Asked before an engine is created, since it takes no engine object.
  EXPECT_EQ(BrivonPlayerVersion(), 1);
  BrivonPlayerDestroy(nullptr);  // ignored
  // Declared before the engine and still alive after BrivonPlayerDestroy: the table hands its
  // address to the engine, which may report to it until it is destroyed.
  recording_events events;
  BrivonPlayer* player = BrivonPlayerCreate();
  // An assertion that ends the test, because the loop dereferences the pointer.
  ASSERT_NE(player, nullptr);
  // The vector is a temporary, but the range-based loop keeps it alive until its last round, so
  // the reference to each row stays valid.
  for (const export_case& c : cases(&events)) {
    // Made for rows without a fixed answer as well, so those methods are still linked and run.
    const std::string answer = c.call(*player);
    // This has to come before the comparison, since a std::string cannot be compared with a null
    // pointer.
    if (c.answer != nullptr) {
      // An expectation rather than an assertion: after a wrong answer the remaining rows still run
      // and the engine is still destroyed. The row's name is added because the line number is the
      // same for all of them.
      EXPECT_EQ(answer, c.answer) << c.name;
    }
  }
  // Only the errors the application is meant to see, in order: no URI,
  // then (through Start with a text) no URI again, no video window, and no
  // mixer window for each of the four volume methods; the emergency lock,
  // which asks for no running session, builds its description of H.264
  // without a preview window.
  const std::vector<std::string> expected = {
      "OnError(E0010,invalid target url)",       "OnError(E0010,invalid target url)",
      "OnError(E0026,Video handle is invalid)",  "OnError(E0041,Audio handle is invalid)",
      "OnError(E0041,Audio handle is invalid)", "OnError(E0041,Audio handle is invalid)",
      "OnError(E0041,Audio handle is invalid)", "OnError(E0026,Video handle is invalid)"};
  // Gives the eight expected events time to arrive before the engine goes away. The result is not
  // checked here: if some are missing, the comparison below fails and prints the lines that did
  // come.
  events.wait_for(expected.size());
  // Destroyed before the comparison, so an event reported during destruction would count as well.
  BrivonPlayerDestroy(player);
  // Compares the whole list, so an extra event fails the test just as a missing or misplaced one
  // does.
  EXPECT_EQ(events.lines(), expected);
}

}  // namespace
