// A stream's end through the engine on the real adapter source and outside
// RTSP library (Glasko over Wembry over libOstrix.so), against a scripted
// RTSP server that sends a second of PCMU with its PLAY answer and then
// closes the connection. Stored content (a range with an end) plays out
// every frame before the session reports its end; a live channel whose
// connection is cut reports the loss at once. Test modules stand in for the
// decoder and the renderer, which counts the samples it plays, each at its
// time.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "engine/brivon_player.h"
#include "engine/tests/ending_events.h"
#include "platform/core/clock.h"
#include "streaming/client/tests/tiny_rtsp_peer.h"

namespace {

using client_test::TinyRtspPeer;

constexpr int kFrames = 50;  // 20 ms each: one second

std::string Sdp(const std::string& range) {
  return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=stored\r\nt=0 0\r\n" + range +
         "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:trackID=0\r\n";
}

// The PCMU packets as the server sends them after its PLAY answer.
std::string Burst() {
  std::string bytes;
  for (int i = 0; i < kFrames; ++i) {
    bytes += TinyRtspPeer::Interleaved(
        0, TinyRtspPeer::Rtp(0, true, static_cast<uint16_t>(1 + i), 1000 + 160u * static_cast<unsigned>(i), 0xAAAA,
                             std::string(160, static_cast<char>(i))));
  }
  return bytes;
}

int Rendered() { return rendered_audio_samples(); }

class StoredStream : public stored_content_test {
 protected:
  // Plays the peer's stream under `model` until the session has started.
  void Play(TinyRtspPeer& peer, _KVRModel model) {
    player_->SetKVRmodel(model);
    ASSERT_TRUE(player_->SetModule("rtsp", "Glasko.dll", "Wembry.dll", ";"));
    const std::string renderer = test_module("test_graph_renderer");
    // The audio renderer plays each sample at its time, as a real one does.
    ASSERT_TRUE(player_->SetModule(model == KVR_MODEL_4 ? "Fennet" : "Velloc", renderer.c_str(), "", "t=1"));
    ASSERT_TRUE(player_->SetModule("unified_decoder", test_module("test_graph_decoder").c_str(), "", "audio=1"));
    reset_test_renderer();
    player_->SetDataSourceURI(peer.Url().c_str());
    player_->SetRecvBufferingTime(200);
    player_->SetSocketConnectionTimeOut(15000);
    player_->SetVedioWindow(reinterpret_cast<HWND>(std::uintptr_t{0x100}), true);
    player_->SetMixerEventCallbackWindow(reinterpret_cast<HWND>(std::uintptr_t{0x200}));
    ASSERT_TRUE(player_->Initialize());
    ASSERT_TRUE(player_->Start(0)) << testing::PrintToString(events_.lines());
    ASSERT_TRUE(wait_line("OnStarted(")) << testing::PrintToString(events_.lines());
  }

  std::uint64_t cut_ms_ = 0;
};

// The server closes right after the last packet of a second of stored
// audio, which it sends with its PLAY answer: every frame reaches the
// renderer, and the end comes after the last one.
TEST_F(StoredStream, EveryFramePlaysBeforeTheEndOfStoredContent) {
  TinyRtspPeer peer(Sdp("a=range:npt=0-1.000\r\n"));
  peer.SetPlayRtpInfo("url=" + peer.Url() + "/trackID=0;seq=1;rtptime=1000");
  peer.SetAfterPlay(Burst());
  peer.SetEndAfterPlay(true);
  ASSERT_NO_FATAL_FAILURE(Play(peer, KVR_MODEL_1));
  ASSERT_TRUE(wait_line("OnCompleted()")) << testing::PrintToString(events_.lines());
  EXPECT_EQ(events_.samples_at_end(), kFrames) << "frames rendered when the end was reported; "
                                               << testing::PrintToString(events_.lines());
  EXPECT_EQ(Rendered(), kFrames);
  for (const auto& l : events_.lines()) EXPECT_EQ(l.find("OnError("), std::string::npos) << l;
  EXPECT_TRUE(player_->Stop(0));
}

// A live channel (no end to its range) whose server goes away: the loss is
// reported at once, not after a receive time-out of seconds. The bound is
// loose for a loaded machine; the report comes within a fraction of it.
TEST_F(StoredStream, ALiveConnectionCutIsReportedPromptly) {
  TinyRtspPeer peer(Sdp("a=range:npt=0-\r\n"));
  peer.SetPlayRtpInfo("url=" + peer.Url() + "/trackID=0;seq=1;rtptime=1000");
  peer.SetAfterPlay(Burst());
  ASSERT_NO_FATAL_FAILURE(Play(peer, KVR_MODEL_4));
  // Mid-stream: once media has reached the renderer.
  const auto until = platform::now_ms() + kBoundMs;
  while (Rendered() <= 0 && platform::now_ms() < until) Sleep(5);
  ASSERT_GT(Rendered(), 0);
  cut_ms_ = platform::now_ms();
  peer.ShutdownWrite();
  ASSERT_TRUE(wait_line("OnError(E0011,")) << testing::PrintToString(events_.lines());
  const std::uint64_t took = events_.ended_ms() - cut_ms_;
  std::printf("the cut was reported %llu ms after it\n", static_cast<unsigned long long>(took));
  EXPECT_LT(took, 2500u);
  player_->Stop(0);
}

}  // namespace
