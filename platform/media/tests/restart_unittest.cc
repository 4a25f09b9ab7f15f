// The source stream's restart, driven through the pin's own seeking as a
// plug-in's seek does (not through the graph, which pauses around a seek):
// while the thread delivers, while paused, after the end of the stream, and
// racing other seeks and a stop. Each sample carries its index, so the
// rendered list shows a lost or repeated sample after the seek point.
#include <gtest/gtest.h>

#include <future>

#include "platform/core/clock.h"
#include "platform/media/testing/test_filters.h"

namespace {

using namespace media_test;
using Indices = std::vector<std::uint32_t>;

constexpr auto kBound = std::chrono::seconds(10);

class RestartTest : public ::testing::Test {
 protected:
  void SetUp() override { clock_.install(); }
  void TearDown() override {
    Drop();
    clock_.uninstall();
  }

  // A new graph: source -> renderer; the seeking is the source pin's own.
  void Build(const SourceConfig& config) {
    Drop();
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph_)),
              S_OK);
    graph_.QueryInterface(IID_IMediaControl, &control_);
    graph_.QueryInterface(IID_IMediaEventEx, &events_);
    auto* source = new TestSource(config);
    source_ = hold(source);
    stream_ = source->stream();
    renderer_ = new TestRenderer();
    renderer_filter_ = hold(renderer_);
    ASSERT_EQ(graph_->AddFilter(source_, L"Source"), S_OK);
    ASSERT_EQ(graph_->AddFilter(renderer_filter_, L"Renderer"), S_OK);
    ASSERT_EQ(graph_->Connect(pin_of(source_, PINDIR_OUTPUT), pin_of(renderer_filter_, PINDIR_INPUT)), S_OK);
    ASSERT_EQ(source->stream()->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking_)), S_OK);
  }
  HRESULT SeekTo(long index) {
    LONGLONG pos = index * kTen;
    return seeking_->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  }
  // Moves the clock one sample at a time until n samples were rendered; each
  // step waits until the renderer sits in its timed wait.
  void PlayUntil(std::size_t n) {
    for (std::size_t have = renderer_->rendered().size(); have < n; ++have) {
      ASSERT_TRUE(clock_.wait_for_sleepers(1));
      clock_.advance(10);
      ASSERT_TRUE(renderer_->wait_rendered(have + 1));
    }
  }
  // Stops and lets go of the graph of the case before.
  void Drop() {
    StopWithin();
    seeking_.Release();
    stream_ = nullptr;
    renderer_ = nullptr;
    renderer_filter_.Release();
    source_.Release();
    events_.Release();
    control_.Release();
    graph_.Release();
  }
  void StopWithin() {
    if (!control_) return;
    auto done = std::async(std::launch::async, [this] { return control_->Stop(); });
    ASSERT_EQ(done.wait_for(kBound), std::future_status::ready) << "Stop hung";
    EXPECT_EQ(done.get(), S_OK);
  }
  void WaitPaused() {
    OAFilterState state;
    auto done = std::async(std::launch::async, [&] { return control_->GetState(0x7FFFFFFF, &state); });
    ASSERT_EQ(done.wait_for(kBound), std::future_status::ready) << "pause never completed";
    EXPECT_EQ(done.get(), S_OK);
  }

  platform::TestClock clock_{1000};
  CComPtr<IGraphBuilder> graph_;
  CComPtr<IMediaControl> control_;
  CComPtr<IMediaEventEx> events_;
  CComPtr<IBaseFilter> source_, renderer_filter_;
  TestRenderer* renderer_ = nullptr;
  TestStream* stream_ = nullptr;  // owned by source_
  CComPtr<IMediaSeeking> seeking_;
};

// Running, the thread waits in Deliver with sample 1 (due in 10 ms of a clock
// that does not move); paused, the renderer holds sample 0 unrendered. Either
// way the seek flushes the waiting sample and play goes on from 7.
TEST_F(RestartTest, SeekWhileTheThreadDeliversPlaysOnFromTheSeekPoint) {
  struct Case {
    const char* name;
    bool paused;
    Indices expected;
  };
  const Case cases[] = {
      {"running", false, {0, 7, 8, 9}},
      {"paused", true, {7, 8, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build({.count = -1, .duration = kTen});
    if (c.paused) {
      ASSERT_TRUE(SUCCEEDED(control_->Pause()));
      WaitPaused();
      EXPECT_EQ(renderer_->first_samples(), 1);
    } else {
      ASSERT_EQ(control_->Run(), S_OK);
      ASSERT_TRUE(renderer_->wait_rendered(1));
      ASSERT_TRUE(clock_.wait_for_sleepers(1));
    }
    ASSERT_EQ(SeekTo(7), S_OK);
    if (c.paused) {
      // The flushed sample 0 was never shown; sample 7 is cued instead.
      WaitPaused();
      EXPECT_EQ(renderer_->first_samples(), 2);
      EXPECT_TRUE(renderer_->rendered().empty());
      ASSERT_EQ(control_->Run(), S_OK);
    }
    ASSERT_TRUE(renderer_->wait_last(7));
    PlayUntil(c.expected.size());
    EXPECT_EQ(renderer_->rendered(), c.expected);
  }
}

// The thread has delivered end of stream and waits for a command: a seek
// starts it again, and the stream ends again after its last sample.
TEST_F(RestartTest, SeekAfterTheEndOfTheStreamPlaysFromTheSeekPointToTheEnd) {
  Build({.count = 4, .duration = kTen, .timestamps = false});
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_TRUE(renderer_->wait_rendered(4));
  long code = 0;
  LONG_PTR p1, p2;
  ASSERT_EQ(events_->GetEvent(&code, &p1, &p2, 10000), S_OK);
  ASSERT_EQ(code, EC_COMPLETE);
  ASSERT_EQ(SeekTo(2), S_OK);
  ASSERT_TRUE(renderer_->wait_rendered(6));
  ASSERT_EQ(SeekTo(1), S_OK);
  ASSERT_TRUE(renderer_->wait_rendered(9));
  EXPECT_EQ(renderer_->rendered(), (Indices{0, 1, 2, 3, 2, 3, 1, 2, 3}));
}

// The thread waits inside FillBuffer for data that never comes: the restart
// wakes it through the pin's hook before it waits for the thread, and play
// goes on from the seek point.
TEST_F(RestartTest, SeekWhileFillBufferWaitsWakesItAndPlaysFromTheSeekPoint) {
  Build({.count = -1, .duration = kTen, .block_at = 0});
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_TRUE(stream_->wait_blocked());
  auto seek = std::async(std::launch::async, [this] { return SeekTo(5); });
  if (seek.wait_for(kBound) != std::future_status::ready) {
    stream_->wake();  // lets the seek, and the test, end
    FAIL() << "the seek waited for a FillBuffer nobody woke";
  }
  ASSERT_EQ(seek.get(), S_OK);
  ASSERT_TRUE(renderer_->wait_last(5));
  PlayUntil(3);
  EXPECT_EQ(renderer_->rendered(), (Indices{5, 6, 7}));
}

// Seeks from one or two threads at once, with or without the graph's stop
// coming in between: every call returns, and the stream then plays from the
// position set last, each sample once. Two restarts back to back must not
// wait on each other's start of play.
TEST_F(RestartTest, SeeksRacingEachOtherAndAStopAllReturnAndPlayFromTheLastPosition) {
  struct Case {
    const char* name;
    int seekers;
    bool stop;
  };
  const Case cases[] = {
      {"one_seeker_and_a_stop", 1, true},
      {"two_seekers", 2, false},
      {"two_seekers_and_a_stop", 2, true},
  };
  constexpr int kRounds = 8;
  constexpr int kSeeksEach = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build({.count = -1, .duration = kTen});
    for (int round = 0; round < kRounds; ++round) {
      renderer_->clear();
      ASSERT_EQ(control_->Run(), S_OK);
      ASSERT_TRUE(renderer_->wait_rendered(1));
      // Seeker s goes to 100 s + k; the last position set wins.
      std::vector<std::future<void>> seekers;
      for (int s = 0; s < c.seekers; ++s) {
        seekers.push_back(std::async(std::launch::async, [this, s] {
          for (int k = 0; k < kSeeksEach; ++k) EXPECT_EQ(SeekTo(100 * (s + 1) + k), S_OK);
        }));
      }
      if (c.stop) StopWithin();
      for (auto& f : seekers) ASSERT_EQ(f.wait_for(kBound), std::future_status::ready) << "a seek hung";
      LONGLONG last = 0;
      ASSERT_EQ(seeking_->GetPositions(&last, nullptr), S_OK);
      const auto first = static_cast<std::uint32_t>(last / kTen);
      if (c.stop) {
        renderer_->clear();
        ASSERT_EQ(control_->Run(), S_OK);
      }
      ASSERT_TRUE(renderer_->wait_last(first));
      // Two restarts that both found the last position play its first
      // sample once each (every seek is a flush and a new segment); the
      // stream then goes on from there, each sample once.
      for (int step = 0; step < 4 && renderer_->rendered().back() != first + 2; ++step)
        PlayUntil(renderer_->rendered().size() + 1);
      const Indices all = renderer_->rendered();
      EXPECT_EQ(Indices(all.end() - 3, all.end()), (Indices{first, first + 1, first + 2}));
      StopWithin();
    }
  }
}

}  // namespace
