// Two engine objects of one process, as in a channel slot of the program:
// the live one (relay model 400 over the adapter source and the outside
// RTSP library) hears the relay stand-in's scripted talker, and while the
// burst plays on its receiver's audio renderer the stored-clip one plays a
// WAV clip through the adapter source over the clip-file library. SDL's
// dummy driver offers one output device, so both renderers share it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/brivon_player.h"
#include "engine/tests/recording_events.h"
#include "platform/core/clock.h"
#include "tests/peers/relay_stand_in_process.h"

namespace {

constexpr int kBoundMs = 15000;

// A 0.3 s, 8000 Hz mono 16-bit WAV clip.
void write_clip(const std::string& path) {
  const std::uint32_t data = 4800;
  std::vector<std::uint8_t> out;
  auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
  tag("RIFF"), put(36 + data, 4), tag("WAVE"), tag("fmt "), put(16, 4), put(1, 2), put(1, 2), put(8000, 4),
      put(16000, 4), put(2, 2), put(16, 2), tag("data"), put(data, 4);
  for (std::uint32_t i = 0; i < data / 2; ++i) put((i / 9) % 2 == 0 ? 8000u : 0xE0C0u, 2);
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(out.data(), 1, out.size(), f);
  std::fclose(f);
}

int wait_line(recording_events& events, const std::string& prefix, int timeout_ms) {
  const std::uint64_t until = platform::now_ms() + static_cast<std::uint64_t>(timeout_ms);
  for (;;) {
    const auto lines = events.lines();
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i);
    if (platform::now_ms() >= until) return -1;
    events.wait_for(lines.size() + 1, 1);
  }
}

std::unique_ptr<BrivonPlayer> engine(recording_events& events, _KVRModel model) {
  auto player = std::make_unique<BrivonPlayer>();
  player->SetPlayerEvent(&events);
  player->SetModel2Event(&events);
  player->SetVedioWindow(reinterpret_cast<HWND>(std::uintptr_t{0x100}), false);
  player->SetModel2VideoWindow(reinterpret_cast<HWND>(std::uintptr_t{0x100}));
  player->SetMixerEventCallbackWindow(reinterpret_cast<HWND>(std::uintptr_t{0x200}));
  player->SetKVRmodel(model);
  return player;
}

TEST(ClipDuringTalk, AStoredClipPlaysWhileABurstIsHeard) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  ::setenv("ZARN_SYNTHETIC_DEVICES", "1", 1);
  peers::RelayStandInProcess relay(PTT_RELAY_SCRIPT, 60, {"--channel", "ch1", "--talker"}, 15000, true);
  ASSERT_GT(relay.port(), 0);

  recording_events live_events, clip_events;
  auto live = engine(live_events, KVR_MODEL_4);
  ASSERT_TRUE(live->Initialize());
  ASSERT_TRUE(live->SetModule("rtsp", "Glasko.dll", "Wembry.dll", ";"));
  live->SetDataSourceURI(relay.Url("ch1").c_str());
  live->SetEnableAudioDecodedEvent(true);
  ASSERT_TRUE(live->Start(0));
  ASSERT_GE(wait_line(live_events, "OnStarted(", kBoundMs), 0);
  ASSERT_TRUE(live->JoinChannel("me01", "Me"));
  ASSERT_GE(wait_line(live_events, "OnChannelJoined(me01,", kBoundMs), 0);
  // The burst outlasts the clip by far; decoded talk shows that the
  // receiver's graph, audio renderer included, is running.
  ASSERT_EQ(relay.Control("talk 10"), "ok talk");
  ASSERT_GE(wait_line(live_events, "OnMediaDecoded(1,", kBoundMs), 0);

  const std::string clip = ::testing::TempDir() + "clip_during_talk_" + std::to_string(::getpid()) + ".wav";
  ASSERT_NO_FATAL_FAILURE(write_clip(clip));
  auto player = engine(clip_events, KVR_MODEL_1);
  ASSERT_TRUE(player->Initialize());
  ASSERT_TRUE(player->SetModule("file", "Glasko.dll", "Brosk.dll", ";"));
  player->SetDataSourceURI(("file://" + clip).c_str());
  player->Start(0);
  EXPECT_GE(wait_line(clip_events, "OnCompleted(", kBoundMs), 0) << testing::PrintToString(clip_events.lines());
  EXPECT_LT(wait_line(clip_events, "OnError(", 0), 0) << testing::PrintToString(clip_events.lines());
  EXPECT_LT(wait_line(live_events, "OnError(", 0), 0);
  player.reset();
  live.reset();
  std::remove(clip.c_str());
}

}  // namespace
