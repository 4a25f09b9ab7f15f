// Stored clips through the engine on the real adapter source and clip-file
// library (Glasko over Brosk), as the stored-clip player plays them: every
// sample of a clip reaches the renderer, which plays each at its time,
// before the engine reports the clip complete, for a clip shorter than the
// buffering time and for one longer than the library reads ahead; a stop
// mid-clip ends it at once; a missing or damaged file is reported as an
// error.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/brivon_player.h"
#include "engine/tests/ending_events.h"
#include "engine/tests/impl_test_access.h"
#include "outside/brosk/tests/clip_file.h"
#include "platform/core/clock.h"

namespace stored_clip_test {
namespace {

constexpr int kRate = 8000;
constexpr int kFramesPerSample = kRate / 50;  // the library hands on 20 ms at a time

int RenderedBytes() { return rendered_audio_bytes(); }

class StoredClip : public stored_content_test {
 protected:
  // Starts the clip at `path` as the stored-clip player does (relay model
  // 100, the "file" module), with the buffering time given; answers Start's
  // answer.
  void Start(const std::string& path, int buffering_ms, bool* started = nullptr) {
    player_->SetKVRmodel(model_);
    ASSERT_TRUE(player_->SetModule("file", "Glasko.dll", "Brosk.dll", ";"));
    // The audio renderer plays each sample at its time, as a real one does.
    ASSERT_TRUE(player_->SetModule(model_ == KVR_MODEL_4 ? "Fennet" : "Velloc",
                                   test_module("test_graph_renderer").c_str(), "", "t=1"));
    reset_test_renderer();
    player_->SetDataSourceURI(("file://" + path).c_str());
    player_->SetRecvBufferingTime(buffering_ms);
    player_->SetVedioWindow(reinterpret_cast<HWND>(std::uintptr_t{0x100}), true);
    player_->SetMixerEventCallbackWindow(reinterpret_cast<HWND>(std::uintptr_t{0x200}));
    ASSERT_TRUE(player_->Initialize());
    started_ms_ = platform::now_ms();
    const bool ok = player_->Start(0);
    if (started != nullptr) {
      *started = ok;
    } else {
      ASSERT_TRUE(ok);
    }
  }

  // The stopped graph goes after the stop has been reported; nothing it
  // says as it stops may reach the player as a second report (the
  // stored-clip player would take it for the next clip's end). Its
  // teardown is done when Stop returns; the settle lets what it would
  // have posted reach the events.
  void ExpectOneStopReport() {
    Sleep(300);
    EXPECT_EQ(count_lines("OnStopped()"), 1) << testing::PrintToString(events_.lines());
  }

  std::uint64_t started_ms_ = 0;
  _KVRModel model_ = KVR_MODEL_1;  // the stored-clip player's
};

struct ClipCase {
  const char* name;
  int samples;
  int buffering_ms;
};

class StoredClipLength : public StoredClip, public ::testing::WithParamInterface<ClipCase> {};

// Every sample is played before the end is reported, and the end comes
// when the clip has played out, not when the library has read it (which is
// at once for a clip shorter than its read-ahead).
TEST_P(StoredClipLength, EverySamplePlaysBeforeTheClipIsReportedComplete) {
  const ClipCase c = GetParam();
  const std::string path = write_clip(clip_samples(static_cast<std::size_t>(c.samples)), kRate, 1);
  ASSERT_FALSE(path.empty());
  ASSERT_NO_FATAL_FAILURE(Start(path, c.buffering_ms));
  ASSERT_TRUE(wait_line("OnCompleted()")) << testing::PrintToString(events_.lines());
  EXPECT_EQ(events_.bytes_at_end(), c.samples * 2) << "bytes rendered when the end was reported; "
                                                   << testing::PrintToString(events_.lines());
  EXPECT_EQ(events_.samples_at_end(), (c.samples + kFramesPerSample - 1) / kFramesPerSample);
  const auto length_ms = static_cast<std::int64_t>(c.samples) * 1000 / kRate;
  EXPECT_GE(static_cast<std::int64_t>(events_.ended_ms() - started_ms_), length_ms - 100)
      << "the end comes once the clip has played";
  EXPECT_FALSE(has_line("OnError(")) << testing::PrintToString(events_.lines());
  // The stored-clip player stops the engine on the end, as here, and
  // starts the next clip on the stop's report: one stop, one report.
  EXPECT_TRUE(player_->Stop(0));
  ASSERT_TRUE(wait_line("OnStopped()"));
  EXPECT_EQ(RenderedBytes(), c.samples * 2);
  ExpectOneStopReport();
}

INSTANTIATE_TEST_SUITE_P(Clips, StoredClipLength,
                         ::testing::Values(ClipCase{"OneSecondUnderTheBufferingTime", kRate, 2000},
                                           ClipCase{"ShorterThanOneSample", kFramesPerSample / 2, 2000},
                                           ClipCase{"LongerThanTheReadAhead", kRate * 5 + 100, 2000},
                                           ClipCase{"TheStoredClipPlayersBuffering", kRate * 3 / 2, 100}),
                         [](const ::testing::TestParamInfo<ClipCase>& info) { return info.param.name; });

// A stop mid-clip ends it at once: the engine reports it stopped, never
// complete, and the renderer takes nothing more.
TEST_F(StoredClip, AStopMidClipEndsItAtOnce) {
  const int samples = kRate * 5;
  const std::string path = write_clip(clip_samples(samples), kRate, 1);
  ASSERT_NO_FATAL_FAILURE(Start(path, 2000));
  const auto until = platform::now_ms() + kBoundMs;
  while (RenderedBytes() < kRate / 2 && platform::now_ms() < until) Sleep(5);
  ASSERT_GE(RenderedBytes(), kRate / 2) << "half a second played";
  const std::uint64_t asked = platform::now_ms();
  EXPECT_TRUE(player_->Stop(0));
  ASSERT_TRUE(wait_line("OnStopped()"));
  std::printf("stopped %llu ms after the stop was asked\n",
              static_cast<unsigned long long>(platform::now_ms() - asked));
  const int at_stop = RenderedBytes();
  EXPECT_LT(at_stop, samples * 2);
  Sleep(300);
  EXPECT_EQ(RenderedBytes(), at_stop) << "nothing plays after the stop";
  EXPECT_FALSE(has_line("OnCompleted()")) << testing::PrintToString(events_.lines());
  ExpectOneStopReport();
}

// The end lines of the events: completions, errors and stops, in order.
std::vector<std::string> EndLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.rfind("OnCompleted(", 0) == 0 || l.rfind("OnError(", 0) == 0 || l.rfind("OnStopped(", 0) == 0)
      out.push_back(l);
  return out;
}

struct EndCase {
  const char* name;
  _KVRModel model;
  std::vector<std::string> ends;  // of one clip
};

class StoredClipEnd : public StoredClip, public ::testing::WithParamInterface<EndCase> {
 protected:
  // The state the end must leave behind: nothing running, no graph (the
  // renderer's objects gone with it), no lock holder. Read under the
  // object's lock, as its own code reads them.
  void ExpectEnded() {
    BrivonPlayer::impl& e = *player_->get_impl();
    std::lock_guard<engine_lock> g(impl_test_access::lock(e));
    EXPECT_EQ(impl_test_access::running(e), 0);
    const player_Impl* live = impl_test_access::live_session(e);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->running_, 0);
    EXPECT_EQ(live->graph_, nullptr) << "the live graph is torn down";
    const lock_request_record& lock = impl_test_access::channel_lock(e);
    EXPECT_FALSE(lock.held);
    EXPECT_FALSE(lock.requested);
    EXPECT_TRUE(lock.holder_id.empty());
    EXPECT_TRUE(lock.holder_name.empty());
    EXPECT_EQ(lock.value, 0);
    EXPECT_EQ(module_counter("test_graph_renderer", "test_objects_alive"), 0) << "the renderer is released";
  }
  // A channel lock held by a talker, as a grant would record it.
  void HoldTheLock() {
    BrivonPlayer::impl& e = *player_->get_impl();
    std::lock_guard<engine_lock> g(impl_test_access::lock(e));
    lock_request_record& lock = impl_test_access::channel_lock(e);
    lock.take("talker@zarn.local", "talker", "", 7);
    lock.requested = true;
  }
  // Waits (bounded) until `n` stop reports have come.
  bool WaitStops(int n) {
    const auto until = platform::now_ms() + kBoundMs;
    for (;;) {
      const auto seen = events_.lines().size();
      if (count_lines("OnStopped()") >= n) return true;
      if (platform::now_ms() >= until) return false;
      events_.wait_for(seen + 1, 1);
    }
  }
};

// A clip that has played out ends the session by itself, under every
// relay model: the completion once the renderer has played the clip, then
// (except under model 100) the end of the connection, then the stop, each
// once; nothing is left running and the lock record is cleared. The next
// clip then starts without a Stop, as the stored-clip player starts it on
// the stop report, and ends the same way.
TEST_P(StoredClipEnd, AClipsEndStopsTheSessionAndTheNextStartsWithoutAStop) {
  const EndCase c = GetParam();
  model_ = c.model;
  const int samples = kRate / 2;
  const std::string first = write_clip(clip_samples(samples), kRate, 1);
  const std::string second = write_clip(clip_samples(samples), kRate, 1);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  ASSERT_NO_FATAL_FAILURE(Start(first, 100));
  HoldTheLock();
  ASSERT_TRUE(WaitStops(1)) << testing::PrintToString(events_.lines());
  EXPECT_EQ(EndLines(events_.lines()), c.ends) << testing::PrintToString(events_.lines());
  EXPECT_EQ(events_.bytes_at_end(), samples * 2) << "the clip played out before its completion";
  ExpectEnded();

  reset_test_renderer();
  player_->SetDataSourceURI(("file://" + second).c_str());
  ASSERT_TRUE(player_->Start(0)) << testing::PrintToString(events_.lines());
  ASSERT_TRUE(WaitStops(2)) << testing::PrintToString(events_.lines());
  std::vector<std::string> both = c.ends;
  both.insert(both.end(), c.ends.begin(), c.ends.end());
  EXPECT_EQ(EndLines(events_.lines()), both) << testing::PrintToString(events_.lines());
  EXPECT_EQ(events_.bytes_at_end(), samples * 2) << "the second clip played out before its completion";
  ExpectEnded();
  // A Stop after the end (the stored-clip player stops on the completion)
  // finds nothing running and reports nothing: the error of a Start without
  // a URI, posted after whatever that Stop posted, comes with no stop
  // report before it.
  EXPECT_TRUE(player_->Stop(0));
  player_->SetDataSourceURI("");
  EXPECT_FALSE(player_->Start(0));
  ASSERT_TRUE(wait_line("OnError(E0010,")) << testing::PrintToString(events_.lines());
  EXPECT_EQ(count_lines("OnStopped()"), 2) << testing::PrintToString(events_.lines());
}

INSTANTIATE_TEST_SUITE_P(
    Models, StoredClipEnd,
    ::testing::Values(EndCase{"Model100", KVR_MODEL_1, {"OnCompleted()", "OnStopped()"}},
                      EndCase{"Model200", KVR_MODEL_2,
                              {"OnCompleted()", "OnError(E0011,has ended this connection)", "OnStopped()"}},
                      EndCase{"Model400", KVR_MODEL_4,
                              {"OnCompleted()", "OnError(E0011,has ended this connection)", "OnStopped()"}}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// A clip whose file has gone, or whose header is damaged, is reported as an
// error; it neither starts nor completes.
class StoredClipFault : public StoredClip, public ::testing::WithParamInterface<const char*> {};

TEST_P(StoredClipFault, IsReportedAsAnError) {
  std::string path = "/nonexistent/clip.wav";
  if (std::string(GetParam()) == "Damaged") {
    path = write_clip(clip_samples(kRate), kRate, 1);
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fputs("JUNK", f);
    std::fclose(f);
  }
  bool started = true;
  ASSERT_NO_FATAL_FAILURE(Start(path, 2000, &started));
  EXPECT_FALSE(started);
  ASSERT_TRUE(wait_line("OnError(")) << testing::PrintToString(events_.lines());
  EXPECT_FALSE(has_line("OnStarted(")) << testing::PrintToString(events_.lines());
  EXPECT_FALSE(has_line("OnCompleted()")) << testing::PrintToString(events_.lines());
  EXPECT_EQ(RenderedBytes(), 0);
}

INSTANTIATE_TEST_SUITE_P(Clips, StoredClipFault, ::testing::Values("Missing", "Damaged"));

}  // namespace
}  // namespace stored_clip_test
