// Whole graphs on an injected clock: a source through the Infinite Pin Tee
// into two renderers, run, paused, sought, stopped and restarted.
#include <gtest/gtest.h>

#include <future>

#include "platform/core/clock.h"
#include "platform/media/testing/test_filters.h"

namespace {

using namespace media_test;
using Indices = std::vector<std::uint32_t>;


class ScenarioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.install();
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph_)),
              S_OK);
    graph_.QueryInterface(IID_IMediaControl, &control_);
    graph_.QueryInterface(IID_IMediaEventEx, &events_);
    graph_.QueryInterface(IID_IMediaSeeking, &seeking_);
  }
  void TearDown() override {
    StopWithin();
    clock_.uninstall();
  }

  CComPtr<IBaseFilter> Add(IBaseFilter* f, const wchar_t* name) {
    EXPECT_EQ(graph_->AddFilter(f, name), S_OK);
    return f;
  }
  void Connect(IBaseFilter* up, int out, IBaseFilter* down) {
    ASSERT_EQ(graph_->Connect(pin_of(up, PINDIR_OUTPUT, out), pin_of(down, PINDIR_INPUT)), S_OK);
  }
  // source -> tee -> r1, r2
  void BuildTee(const SourceConfig& config) {
    source_ = Add(hold(new TestSource(config)), L"Source");
    CComPtr<IBaseFilter> tee;
    ASSERT_EQ(CoCreateInstance(CLSID_InfTee, nullptr, CLSCTX_ALL, IID_IBaseFilter, reinterpret_cast<void**>(&tee)),
              S_OK);
    tee_ = Add(tee, L"I-Pin Tee Filter");
    r1_ = Add(hold(new TestRenderer()), L"R1");
    r2_ = Add(hold(new TestRenderer()), L"R2");
    Connect(source_, 0, tee_);
    Connect(tee_, 0, r1_);
    Connect(tee_, 1, r2_);
  }
  TestRenderer* R(IBaseFilter* f) { return static_cast<TestRenderer*>(f); }
  // Moves the clock one sample at a time until both renderers hold n samples.
  // Each step waits until both renderers sit in their timed wait, so the
  // step cannot fall between reading the clock and starting to wait, and
  // until both have rendered, so a woken waiter is not counted twice.
  void PlayUntil(std::size_t n) {
    for (;;) {
      std::size_t have = R(r1_)->rendered().size();
      ASSERT_EQ(R(r2_)->rendered().size(), have);
      if (have >= n) return;
      ASSERT_TRUE(clock_.wait_for_sleepers(2));
      clock_.advance(10);
      ASSERT_TRUE(R(r1_)->wait_rendered(have + 1));
      ASSERT_TRUE(R(r2_)->wait_rendered(have + 1));
    }
  }
  long NextEvent(long ms) {
    long code = 0;
    LONG_PTR p1, p2;
    return events_->GetEvent(&code, &p1, &p2, ms) == S_OK ? code : -1;
  }
  // Stop must come back even when streaming threads are blocked.
  void StopWithin() {
    if (!control_) return;
    auto done = std::async(std::launch::async, [this] { return control_->Stop(); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "Stop hung";
    EXPECT_EQ(done.get(), S_OK);
  }
  void WaitPaused() {
    OAFilterState state;
    auto done = std::async(std::launch::async, [&] { return control_->GetState(INFINITE & 0x7FFFFFFF, &state); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "pause never completed";
    EXPECT_EQ(done.get(), S_OK);
  }

  platform::TestClock clock_{1000};
  CComPtr<IGraphBuilder> graph_;
  CComPtr<IMediaControl> control_;
  CComPtr<IMediaEventEx> events_;
  CComPtr<IMediaSeeking> seeking_;
  CComPtr<IBaseFilter> source_, tee_, r1_, r2_;
};

TEST_F(ScenarioTest, TeeIntoTwoRenderersRunsPausesSeeksStopsAndRestarts) {
  BuildTee({.count = 10, .duration = kTen});
  ASSERT_EQ(control_->Run(), S_OK);
  // Sample 0 is due at once; sample 1 waits for the clock.
  ASSERT_TRUE(R(r1_)->wait_rendered(1));
  ASSERT_TRUE(R(r2_)->wait_rendered(1));
  PlayUntil(2);
  EXPECT_EQ(R(r1_)->rendered(), (Indices{0, 1}));

  // Paused, time goes by and nothing more is shown.
  EXPECT_TRUE(SUCCEEDED(control_->Pause()));
  clock_.advance(50);
  EXPECT_EQ(R(r1_)->rendered().size(), 2u);
  EXPECT_EQ(R(r2_)->rendered().size(), 2u);

  // A seek while paused flushes the waiting sample 2 away and cues sample 5.
  LONGLONG pos = 5 * kTen;
  ASSERT_EQ(seeking_->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  WaitPaused();
  EXPECT_EQ(R(r1_)->rendered().size(), 2u);

  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_TRUE(R(r1_)->wait_rendered(3));
  ASSERT_TRUE(R(r2_)->wait_rendered(3));
  PlayUntil(7);
  EXPECT_EQ(R(r1_)->rendered(), (Indices{0, 1, 5, 6, 7, 8, 9}));
  EXPECT_EQ(R(r2_)->rendered(), (Indices{0, 1, 5, 6, 7, 8, 9}));
  EXPECT_EQ(NextEvent(60000), EC_COMPLETE);
  EXPECT_EQ(NextEvent(0), -1);

  // Stop and run again: the stream starts over from the sought position.
  StopWithin();
  R(r1_)->clear();
  R(r2_)->clear();
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_TRUE(R(r1_)->wait_rendered(1));
  ASSERT_TRUE(R(r2_)->wait_rendered(1));
  PlayUntil(5);
  EXPECT_EQ(R(r1_)->rendered(), (Indices{5, 6, 7, 8, 9}));
  EXPECT_EQ(R(r2_)->rendered(), (Indices{5, 6, 7, 8, 9}));
  EXPECT_EQ(NextEvent(60000), EC_COMPLETE);
  EXPECT_EQ(NextEvent(0), -1);
}

TEST_F(ScenarioTest, CompleteComesOnceWhenTheLastRendererEnds) {
  auto short_source = Add(hold(new TestSource({.count = 2, .duration = kTen})), L"Short");
  auto long_source = Add(hold(new TestSource({.count = 5, .duration = kTen})), L"Long");
  r1_ = Add(hold(new TestRenderer()), L"R1");
  r2_ = Add(hold(new TestRenderer()), L"R2");
  Connect(short_source, 0, r1_);
  Connect(long_source, 0, r2_);
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_TRUE(R(r1_)->wait_rendered(1));
  ASSERT_TRUE(clock_.wait_for_sleepers(2));
  clock_.advance(10);
  ASSERT_TRUE(R(r1_)->wait_rendered(2));
  ASSERT_TRUE(R(r2_)->wait_rendered(2));
  // The first renderer has ended; the graph has not.
  EXPECT_EQ(NextEvent(0), -1);
  for (std::size_t have = R(r2_)->rendered().size(); have < 5; ++have) {
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(10);
    ASSERT_TRUE(R(r2_)->wait_rendered(have + 1));
  }
  EXPECT_EQ(NextEvent(60000), EC_COMPLETE);
  EXPECT_EQ(NextEvent(0), -1);
  // Pausing and running again after the end raises nothing new.
  EXPECT_TRUE(SUCCEEDED(control_->Pause()));
  EXPECT_EQ(control_->Run(), S_OK);
  EXPECT_EQ(NextEvent(0), -1);
}

TEST_F(ScenarioTest, PausedGraphHoldsTheFirstSampleUnrendered) {
  BuildTee({.count = 3, .duration = kTen});
  EXPECT_TRUE(SUCCEEDED(control_->Pause()));
  WaitPaused();
  EXPECT_EQ(R(r1_)->first_samples(), 1);
  EXPECT_EQ(R(r2_)->first_samples(), 1);
  EXPECT_TRUE(R(r1_)->rendered().empty());
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_TRUE(R(r1_)->wait_rendered(1));
  ASSERT_TRUE(R(r2_)->wait_rendered(1));
}

TEST_F(ScenarioTest, StopReturnsWhileTheStreamingThreadWaitsInDeliver) {
  // Sample 1 is due in ten minutes of a clock that never moves.
  BuildTee({.count = -1, .duration = 10 * 60 * 10000000LL});
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_TRUE(R(r1_)->wait_rendered(1));
  StopWithin();
  // And the graph runs again after such a stop.
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_TRUE(R(r1_)->wait_rendered(2));
}

TEST_F(ScenarioTest, StopReturnsWhileTheSourceWaitsForAFreeBuffer) {
  // One buffer, held by the paused renderer: the source blocks in GetBuffer.
  source_ = Add(hold(new TestSource({.count = -1, .duration = kTen, .buffers = 1})), L"Source");
  r1_ = Add(hold(new TestRenderer()), L"R1");
  Connect(source_, 0, r1_);
  EXPECT_TRUE(SUCCEEDED(control_->Pause()));
  OAFilterState state;
  auto done = std::async(std::launch::async, [&] { return control_->GetState(0x7FFFFFFF, &state); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  StopWithin();
}

TEST_F(ScenarioTest, FlushDuringASeekWhileRunningDropsOldSamples) {
  BuildTee({.count = 20, .duration = kTen});
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_TRUE(R(r1_)->wait_rendered(1));
  ASSERT_TRUE(R(r2_)->wait_rendered(1));
  LONGLONG pos = 12 * kTen;
  ASSERT_EQ(seeking_->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  ASSERT_TRUE(R(r1_)->wait_rendered(2));
  ASSERT_TRUE(R(r2_)->wait_rendered(2));
  EXPECT_EQ(R(r1_)->rendered(), (Indices{0, 12}));
  EXPECT_EQ(R(r2_)->rendered(), (Indices{0, 12}));
  LONGLONG current = 0;
  EXPECT_EQ(seeking_->GetCurrentPosition(&current), S_OK);
  EXPECT_EQ(current, 12 * kTen);
}

}  // namespace
