#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/tests/thread_switches.h"
#include "platform/media/testing/sample_pool.h"
#include "plugins/adapter_source/glasko_filter.h"
#include "plugins/adapter_source/glasko_pins.h"
#include "plugins/adapter_source/tests/glasko_fixture.h"
#include "plugins/interface/codes.h"

namespace {

class GlaskoPinTest : public GlaskoTest {
 protected:
  void TearDown() override {
    samples_.reset();
    GlaskoTest::TearDown();
  }

  // One committed buffer of that size.
  CComPtr<IMediaSample> sample(long size) { return samples_.get(size); }

  void push(int track, std::uint32_t stamp, unsigned size = 16) {
    std::vector<unsigned char> data(size, static_cast<unsigned char>(stamp));
    control_->sink->onMedia(control_->object, track, stamp, data.data(), size);
  }

  // Fills one sample from the pin and answers its start time.
  REFERENCE_TIME fill(Glasko_pin* pin, HRESULT expected = S_OK) {
    auto s = sample(static_cast<long>(pin->buffer_size()));
    EXPECT_EQ(pin->FillBuffer(s), expected);
    REFERENCE_TIME start = -1, stop = -1;
    s->GetTime(&start, &stop);
    if (expected == S_OK) {
      EXPECT_EQ(stop, start + 1);
    }
    return start;
  }

  media_testing::sample_pool samples_;
};

TEST_F(GlaskoPinTest, AudioTimesComeFromTheQueue) {
  control_->tracks = {make_track(STREAM_AUDIO, 1000, 0, 8000, 1, 16)};
  ASSERT_EQ(open().code, 0);
  Glasko_pin* pin = glasko_->filter()->audio_pin();
  EXPECT_EQ(pin->buffer_size(), 4u * 1024);
  push(0, 1000);
  push(0, 1800);
  EXPECT_EQ(fill(pin), 0);
  EXPECT_EQ(fill(pin), 1000000);
  EXPECT_EQ(pin->delivered(), 2);
}

TEST_F(GlaskoPinTest, Model4AudioRunsOnItsOwnTimeLine) {
  control_->tracks = {make_track(STREAM_AUDIO, 1000, 0, 8000, 1, 16)};
  ASSERT_EQ(open(kFakeLibraryFile, "KVR4").code, 0);
  Glasko_pin* pin = glasko_->filter()->audio_pin();
  for (std::uint32_t stamp : {500u, 90000u, 7u}) push(0, stamp);
  EXPECT_EQ(fill(pin), 0);
  EXPECT_EQ(fill(pin), 1000000);
  EXPECT_EQ(fill(pin), 2000000);
}

TEST_F(GlaskoPinTest, VideoStampGoingBackIsReportedAndDelivered) {
  control_->tracks = {make_track(STREAM_VIDEO, 2000, 3031, 90000, 32, 16)};
  ASSERT_EQ(open().code, 0);
  Glasko_pin* pin = glasko_->filter()->video_pin();
  EXPECT_EQ(pin->buffer_size(), 32u * 16 * 4);
  push(0, 9000);
  push(0, 0);
  EXPECT_EQ(fill(pin), 0);
  host_.clear();
  EXPECT_EQ(fill(pin), 477218588333);
  const auto warnings = host_.with_code(EVENT_TEXT_WARNING);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].text(), "check timestamp:video:0(cts):9000(pts):477218588333(cns):0(pns)");
  EXPECT_EQ(pin->delivered(), 2);
}

TEST_F(GlaskoPinTest, MediaForATrackWithoutPinIsCountedAndDropped) {
  control_->tracks = {make_track(STREAM_AUDIO, 1000, 0, 8000, 1, 16)};
  ASSERT_EQ(open().code, 0);
  push(1, 0, 100);
  push(-1, 0, 20);
  EXPECT_EQ(glasko_->get_counter(), 120u);
  EXPECT_EQ(glasko_->filter()->audio_pin()->queue()->size(), 0u);
}

TEST_F(GlaskoPinTest, AudioUnitOfZeroOffersNoMediaType) {
  control_->tracks = {make_track(STREAM_AUDIO, 1000, 0, 8000, 1, 16)};
  control_->buffer_unit = 0;
  ASSERT_EQ(open().code, 0);
  CMediaType mt;
  EXPECT_TRUE(FAILED(glasko_->filter()->audio_pin()->GetMediaType(0, &mt)));
}

TEST_F(GlaskoPinTest, OutsideSizesAreBounded) {
  EXPECT_EQ(glasko_audio_buffer_size(kMaxAudioUnit + 1), 0u);
  EXPECT_EQ(glasko_audio_buffer_size(-5), 0u);
  EXPECT_EQ(glasko_video_buffer_size(make_track(2, 2006, 0, 90000, 100000, 100000), 1), 0u);
  EXPECT_EQ(glasko_video_buffer_size(make_track(2, 2006, 0, 90000, 320, -240), 0), 320u * 240 * 2);
}

TEST_F(GlaskoPinTest, StoppedFlagEndsTheAudioStream) {
  control_->tracks = {make_track(STREAM_AUDIO, 1000, 0, 8000, 1, 16)};
  ASSERT_EQ(open().code, 0);
  control_->sink->onDisconnected(control_->object);
  fill(glasko_->filter()->audio_pin(), S_FALSE);
  const auto errors = host_.with_code(EVENT_TEXT_ERROR);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text().rfind("receive timeout audio:", 0), 0u) << errors[0].text();
}

// A disconnection or an error the library reports ends the audio stream at
// once whenever it comes, also before the graph's run (a short stored
// stream is often played, sent and closed by its server while the graph is
// still pausing: the pins start the play there) and while the graph is
// paused. The graph's own stop is undone by its run. No receive time-out
// here: only the report can end the stream; a pin that lost it hands on an
// empty sample after its longest wait instead.
TEST_F(GlaskoPinTest, LibraryEndReportedBeforeTheRunEndsTheStream) {
  struct a_case {
    const char* name;
    std::function<void(Glasko_filter*, fake_library_control*)> until_run;
    HRESULT fill;
  };
  const std::vector<a_case> cases = {
      {"disconnected while pausing",
       [](Glasko_filter* f, fake_library_control* c) {
         f->Pause();
         c->sink->onDisconnected(c->object);
       },
       S_FALSE},
      {"error while pausing",
       [](Glasko_filter* f, fake_library_control* c) {
         f->Pause();
         c->sink->onError(c->object, 77);
       },
       S_FALSE},
      {"disconnected during a pause",
       [](Glasko_filter* f, fake_library_control* c) {
         f->Run(0);
         f->Pause();
         c->sink->onDisconnected(c->object);
       },
       S_FALSE},
      {"graph stopped and run again",
       [](Glasko_filter* f, fake_library_control*) {
         f->Run(0);
         f->Stop();
         f->Pause();
       },
       S_OK},
  };
  control_->tracks = {make_track(STREAM_AUDIO, 1000, 0, 8000, 1, 16)};
  options_ = option_writer();
  options_.add_int("scpc", 2);
  options_.add_int("scrt", 0);
  for (const a_case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(open().code, 0);
    Glasko_filter* filter = glasko_->filter();
    c.until_run(filter, control_);
    ASSERT_EQ(filter->Run(0), S_OK);
    EXPECT_EQ(filter->stopped_flag(), c.fill == S_FALSE);
    auto s = sample(static_cast<long>(filter->audio_pin()->buffer_size()));
    EXPECT_EQ(filter->audio_pin()->FillBuffer(s), c.fill);
    if (c.fill == S_OK) {
      EXPECT_EQ(s->GetActualDataLength(), 0) << "nothing queued: an empty sample";
    }
    filter->Stop();
    glasko_.reset();
  }
}

// Content the library reported complete ends with its last frame: the pin
// hands on what is queued, then ends its stream at once (no receive
// time-out is waited for, and none is reported).
TEST_F(GlaskoPinTest, CompletionEndsTheStreamOnceTheQueueIsEmpty) {
  control_->tracks = {make_track(STREAM_AUDIO, 1000, 0, 8000, 1, 16)};
  ASSERT_EQ(open().code, 0);
  Glasko_pin* pin = glasko_->filter()->audio_pin();
  control_->sink->onStarted(control_->object, 0, 0, nullptr);
  push(0, 0);
  push(0, 160);
  control_->sink->onCompleted(control_->object);
  EXPECT_EQ(fill(pin), 0);
  EXPECT_EQ(fill(pin), 200000);
  fill(pin, S_FALSE);
  EXPECT_TRUE(host_.with_code(EVENT_TEXT_ERROR).empty());
}

// The completion is told before a pin may end its stream: the graph's end,
// which follows the ends of the streams on the graph's bus, then comes after
// it, and the engine reads the end as the end of stored content rather than
// of a connection.
TEST_F(GlaskoPinTest, TheCompletionIsToldBeforeAPinMayEndItsStream) {
  control_->tracks = {make_track(STREAM_AUDIO, 1000, 0, 8000, 1, 16)};
  bool could_end_when_told = true;
  host_.on_notify_ = [this, &could_end_when_told](int code) {
    if (code == EVENT_SOURCE_COMPLETED) could_end_when_told = glasko_->filter()->completed_flag();
  };
  ASSERT_EQ(open().code, 0);
  Glasko_pin* pin = glasko_->filter()->audio_pin();
  control_->sink->onStarted(control_->object, 0, 0, nullptr);
  push(0, 0);
  control_->sink->onCompleted(control_->object);
  ASSERT_EQ(host_.count(EVENT_SOURCE_COMPLETED), 1u);
  EXPECT_FALSE(could_end_when_told) << "a pin could end its stream before the completion was told";
  EXPECT_TRUE(control_->called("pause"));
  EXPECT_EQ(fill(pin), 0);
  fill(pin, S_FALSE);
}

// A thread's scheduler state letter ('S' while it sleeps), from /proc.
char thread_state(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  const std::size_t close = all.rfind(')');
  return close != std::string::npos && close + 2 < all.size() ? all[close + 2] : '?';
}

// The pin's streaming thread sleeps until the library hands a frame on:
// every frame comes out in order with its time, each wakes the thread once,
// and no empty sample goes out while the thread waits (a look every 10 ms
// would send one each time, and switch as often).
TEST_F(GlaskoPinTest, PinSleepsUntilEachFrameAndWakesOncePerFrame) {
  control_->tracks = {make_track(STREAM_AUDIO, 1000, 0, 8000, 1, 16)};
  // No receive time-out: the pin's stream does not end however long the
  // frames take (FillBuffer is called here without a start of play).
  options_ = option_writer();
  options_.add_int("scpc", 2);
  options_.add_int("scrt", 0);
  ASSERT_EQ(open().code, 0);
  Glasko_pin* pin = glasko_->filter()->audio_pin();
  constexpr int kFrames = 6;
  std::atomic<pid_t> tid{0};
  std::atomic<int> got{0};
  std::atomic<int> empty{0};
  std::vector<REFERENCE_TIME> starts;
  std::vector<unsigned char> first_bytes;
  const auto began = std::chrono::steady_clock::now();
  std::thread streaming([&] {
    tid = static_cast<pid_t>(syscall(SYS_gettid));
    while (got.load() < kFrames) {
      auto s = sample(static_cast<long>(pin->buffer_size()));
      if (pin->FillBuffer(s) != S_OK) break;
      if (s->GetActualDataLength() == 0) {
        ++empty;
        continue;
      }
      REFERENCE_TIME start = -1, stop = -1;
      s->GetTime(&start, &stop);
      BYTE* data = nullptr;
      s->GetPointer(&data);
      starts.push_back(start);
      first_bytes.push_back(data[0]);
      ++got;
    }
  });
  while (tid.load() == 0) std::this_thread::yield();
  long long switches = -1;
  for (int i = 0; i < kFrames; ++i) {
    // Once the thread sleeps with every earlier frame taken.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((got.load() < i || thread_state(tid.load()) != 'S') && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (i == 0) switches = voluntary_switches(tid.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    push(0, 1000 + 160 * static_cast<std::uint32_t>(i));
  }
  // (A pin that took no frame ends with a stop.)
  if (got.load() < kFrames) glasko_->filter()->Stop();
  streaming.join();
  const auto elapsed_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
  ASSERT_EQ(got.load(), kFrames);
  for (int i = 0; i < kFrames; ++i) {
    EXPECT_EQ(starts[i], 200000 * i) << i;  // 160 ticks at 8000 Hz: 20 ms
    EXPECT_EQ(first_bytes[i], static_cast<unsigned char>(1000 + 160 * i)) << i;
  }
  // Only a wait that outlives the pin's longest sleep (half a second) ends
  // without a frame.
  EXPECT_LE(empty.load(), elapsed_ms / 500 + 1);
  EXPECT_LE(voluntary_switches(tid.load()) - switches, kFrames + empty.load() + 2);
}

// The start procedure runs on a pin's thread; these run it on a test thread.
class StartProcedureTest : public GlaskoPinTest {
 protected:
  void SetUp() override {
    GlaskoPinTest::SetUp();
    control_->tracks = {make_track(STREAM_AUDIO, 1000, 0, 8000, 1, 16)};
    control_->seek_caps = kSeekBySeconds;
    ASSERT_EQ(open().code, 0);
    filter_ = glasko_->filter();
    clock_.install();
  }
  void TearDown() override {
    clock_.uninstall();
    GlaskoPinTest::TearDown();
  }

  std::future<bool> start(REFERENCE_TIME* position) {
    return std::async(std::launch::async, [this, position] { return filter_->start_procedure(position, 1.0); });
  }

  platform::TestClock clock_;
  Glasko_filter* filter_ = nullptr;
};

TEST_F(StartProcedureTest, StopEndsTheWaitWithoutTheClockMoving) {
  REFERENCE_TIME position = 0;
  auto done = start(&position);
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  filter_->Stop();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(done.get());
  EXPECT_TRUE(control_->called("forward"));
  EXPECT_TRUE(control_->called("play"));
  EXPECT_FALSE(control_->called("seek_seconds")) << "no seek from position 0";
}

TEST_F(StartProcedureTest, DeadlineDetachesTheSink) {
  REFERENCE_TIME position = 0;
  auto done = start(&position);
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(201);
  ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(done.get());
  EXPECT_TRUE(control_->called("set_event(null)"));
}

TEST_F(StartProcedureTest, SoughtPositionAndCompletionEndTheWaits) {
  REFERENCE_TIME position = 25000000;
  auto done = start(&position);
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  EXPECT_TRUE(control_->called("seek_seconds"));
  control_->sink->onSought(control_->object, 3.0f, 0, nullptr);
  // Buffering waits for 2000 ms of frames; a clip that ends sooner completes.
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  control_->sink->onCompleted(control_->object);
  ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(done.get());
  EXPECT_EQ(position, 30000000);
}

TEST_F(StartProcedureTest, FramesEndTheBufferingWaitWithoutTheClockMoving) {
  REFERENCE_TIME position = 0;
  std::atomic<pid_t> tid{0};
  std::atomic<int> result{-1};
  std::thread procedure([&] {
    tid = static_cast<pid_t>(syscall(SYS_gettid));
    result = filter_->start_procedure(&position, 1.0) ? 1 : 0;
  });
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  control_->sink->onStarted(control_->object, 0, 0, nullptr);
  // Frames short of the 2000 ms wanted, then the last one once the
  // procedure sleeps in its buffering wait: only that frame can wake it.
  for (std::uint32_t stamp = 0; stamp < 16000; stamp += 1600) push(0, stamp);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (int i = 0; i < 5000 && thread_state(tid.load()) != 'S'; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(result.load(), -1);
  push(0, 16000);
  for (int i = 0; i < 5000 && result.load() == -1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const bool woken = result.load() != -1;
  if (!woken) filter_->Stop();  // ends a wait nothing woke
  procedure.join();
  EXPECT_TRUE(woken) << "the last frame did not end the buffering wait";
  EXPECT_EQ(result.load(), 1);
  EXPECT_FALSE(control_->called("set_event(null)"));
}

// Content shorter than the buffering time (2000 ms) ends the buffering wait
// once all of it is queued, well before the library reports it complete.
TEST_F(GlaskoPinTest, ContentShorterThanTheBufferingTimeEndsTheWaitOnceQueued) {
  control_->tracks = {make_track(STREAM_AUDIO, 1000, 0, 8000, 1, 16)};
  control_->media_info.assign(kMediaInfoFixedSize, 0);
  const std::uint32_t duration_ms = 100;  // five frames of 20 ms
  std::memcpy(control_->media_info.data() + kMediaInfoDurationOffset, &duration_ms, 4);
  ASSERT_EQ(open().code, 0);
  platform::TestClock clock;
  clock.install();
  REFERENCE_TIME position = 0;
  auto done = std::async(std::launch::async,
                         [&] { return glasko_->filter()->start_procedure(&position, 1.0); });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  control_->sink->onStarted(control_->object, 0, 0, nullptr);
  for (std::uint32_t stamp = 0; stamp < 640; stamp += 160) push(0, stamp);
  EXPECT_EQ(done.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
      << "four of the five frames are not all of it";
  push(0, 640);
  const bool finished = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!finished) glasko_->filter()->Stop();
  EXPECT_TRUE(finished);
  EXPECT_TRUE(done.get());
  EXPECT_FALSE(control_->called("set_event(null)"));
  clock.uninstall();
}

TEST_F(StartProcedureTest, NothingHappensUnlessConnectedOrPaused) {
  control_->sink->onStarted(control_->object, 0, 0, nullptr);
  control_->calls.clear();
  REFERENCE_TIME position = 0;
  EXPECT_FALSE(filter_->start_procedure(&position, 1.0));
  EXPECT_TRUE(control_->calls.empty());
}

}  // namespace
