// Graphs built from the test modules: missing modules, direct and tee
// connections for zero, one and two renderers, bridge filters in a running
// graph, the playback builder's decoder choice, volume, rate and position.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/bridge_factory.h"
#include "engine/module_registry.h"
#include "engine/player_graph_builder.h"
#include "engine/tests/test_modules.h"
#include "plugins/interface/codes.h"

namespace {

// What a graph's owner heard, with a bounded wait for a code.
class owner_log {
 public:
  // The returned function holds a pointer to this log, so the log must outlive the graph that
  // calls it. Only the code is kept. The lock is needed because a notification can come from
  // another thread than the one that waits.
  graph_builder::owner_callback callback() {
    return [this](int code, int, unsigned, const unsigned char*) {
      std::lock_guard<std::mutex> g(lock_);
      codes_.push_back(code);
      changed_.notify_all();
    };
  }
  // Returns at once if the code was already heard, and false when the time runs out. Codes are
  // never removed, so this cannot wait for a second occurrence of the same code.
  bool wait_for(int code, int seconds = 10) {
    std::unique_lock<std::mutex> l(lock_);
    return changed_.wait_for(l, std::chrono::seconds(seconds), [&] { return count_locked(code) > 0; });
  }
  int count(int code) {
    std::lock_guard<std::mutex> g(lock_);
    return count_locked(code);
  }

 private:
  // The caller must hold the lock. It is separate from count() because the predicate in wait_for()
  // runs with the lock held, and std::mutex cannot be locked twice by one thread.
  int count_locked(int code) const {
    int n = 0;
    for (int c : codes_) n += c == code;
    return n;
  }
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<int> codes_;
};

// A graph of one source and any number of renderers, joined and connected
// by the base builder.
class test_graph : public graph_builder {
 public:
  using graph_builder::graph_builder;
  // Stops at the first step that fails and returns its result. Renderers alternate between two
  // module names, so two renderers give test_render and test_render_b; with zero, connect_graph()
  // sees the source alone.
  filter_result build(int renderers) {
    filter_result r = create_graph();
    if (r.code != 0) return r;
    r = load_filter("test_src", 0, nullptr, &source_);
    if (r.code != 0) return r;
    for (int i = 0; i < renderers; ++i) {
      r = load_renderer(i % 2 == 0 ? "test_render" : "test_render_b", 0, nullptr);
      if (r.code != 0) return r;
    }
    return connect_graph();
  }
  // Hands each notification on to the owner's callback, which is how the codes get into owner_log.
  void on_event(int code, int param, unsigned size, const unsigned char* data) override {
    call_owner(code, param, size, data);
  }
};

int counter(const char* module, const char* fn) { return module_counter(module, fn); }

// Zeroes the counters a test library keeps. RTLD_NOLOAD yields a handle only if the library is
// already in the process, so this never loads one; without a handle there is nothing to reset. The
// handle still adds a reference, which dlclose gives back.
void reset(const char* module) {
  void* h = ::dlopen(test_module(module).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return;
  if (auto fn = reinterpret_cast<void (*)()>(::dlsym(h, "test_reset"))) fn();
  ::dlclose(h);
}

// Counts the tees by filter name, which shows from outside whether connect_graph() put one between
// a source pin and the renderers.
int tee_count(IGraphBuilder* graph) {
  CComPtr<IEnumFilters> filters;
  graph->EnumFilters(&filters);
  int n = 0;
  IBaseFilter* f = nullptr;
  ULONG fetched = 0;
  // Asks for one filter at a time; at the end of the list Next no longer answers S_OK and the loop
  // ends.
  while (filters->Next(1, &f, &fetched) == S_OK && fetched == 1) {
    FILTER_INFO info{};
    f->QueryFilterInfo(&info);
    // The graph manager makes a second name unique by adding a number.
    if (std::wstring(info.achName).starts_with(L"I-Pin Tee Filter")) ++n;
    // QueryFilterInfo adds a reference to the graph it reports, and Next adds one to the filter.
    // Both have to be released in every round, or the graph and its filters would outlive the
    // test.
    if (info.pGraph) info.pGraph->Release();
    f->Release();
  }
  return n;
}

// The module registry is one instance for the whole process, so it is emptied before and after
// each test. The log is a member and the graphs are locals of the test bodies, so a graph is gone
// before the log its callback points to.
class GraphTest : public ::testing::Test {
 protected:
  // A failed assertion in here returns from this helper only; the calling test is marked as failed
  // but goes on.
  void load(const std::string& name, const char* file, const std::string& config) {
    ASSERT_TRUE(module_registry::instance().load_module(name, "", test_module(file), config, "ZARN/1.4.40", "KVR1"));
  }
  void SetUp() override {
    module_registry::instance().clear();
    load("test_render", "test_graph_renderer", "");
    load("test_render_b", "test_graph_renderer", "b=1");
    load("Velloc", "test_graph_renderer", "");
    // Done after the loads, because reset() finds only libraries that are in the process. The
    // bridge library is not loaded here, so its reset matters only if an earlier test left it
    // there.
    reset("test_graph_renderer");
    reset("test_bridge_renderer");
  }
  void TearDown() override { module_registry::instance().clear(); }
  owner_log log_;
};

TEST_F(GraphTest, MissingModuleGives200WithTheNameAndALine) {
  test_graph graph(log_.callback());
  ASSERT_EQ(graph.create_graph().code, 0);
  // A value that is not null and is never dereferenced: the check at the end can then tell that
  // load_filter() itself wrote null on failure.
  filter_object* object = reinterpret_cast<filter_object*>(1);
  testing::internal::CaptureStdout();
  const filter_result r = graph.load_filter("no_such_module", 0, nullptr, &object);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.code, 200);
  EXPECT_STREQ(r.text, "[200] failed to create filter object [no_such_module]");
  EXPECT_EQ(out, "[load-filter] failed to create: no_such_module\n");
  EXPECT_EQ(object, nullptr);
}

// The rows used below: without a renderer video and audio each end in a tee, with one renderer
// they connect directly, and with two each needs a tee again. The meta stream gets none in any of
// them.
struct tee_case {
  int renderers;
  int tees;          // one per stream that does not go straight to a renderer
  int video_each;    // samples rendered per renderer
};

class TeeTest : public GraphTest, public ::testing::WithParamInterface<tee_case> {};

TEST_P(TeeTest, ConnectsEveryRendererAndRuns) {
  const tee_case c = GetParam();
  load("test_src", "test_graph_source", "v=102;a=206;m=1;n=20");
  test_graph graph(log_.callback());
  ASSERT_EQ(graph.build(c.renderers).code, 0);
  EXPECT_EQ(tee_count(graph.graph()), c.tees);
  ASSERT_EQ(graph.run().code, 0);
  // Completion is awaited only if something renders the streams; with no renderer the test goes
  // straight on to stop().
  if (c.renderers > 0) {
    ASSERT_TRUE(log_.wait_for(EVENT_GRAPH_COMPLETE));
    // Both renderer names come from one library and share its counters, so the totals add up: 20
    // samples to each of two renderers give 40.
    EXPECT_EQ(counter("test_graph_renderer", "test_rendered_video"), 20 * c.renderers);
    EXPECT_EQ(counter("test_graph_renderer", "test_rendered_audio"), 20 * c.renderers);
  }
  EXPECT_EQ(graph.stop().code, 0);
  EXPECT_EQ(graph.get_state(), 1);
  graph.teardown();
  // Checked after teardown(), which has to give every module object back to the registry.
  EXPECT_EQ(module_registry::instance().object_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Renderers, TeeTest,
                         ::testing::Values(tee_case{0, 2, 0}, tee_case{1, 0, 20}, tee_case{2, 2, 20}));

TEST_F(GraphTest, MetaGoesToEachRendererInTurnWithoutATee) {
  load("test_src", "test_graph_source", "m=1;n=5");
  test_graph graph(log_.callback());
  ASSERT_EQ(graph.build(2).code, 0);
  EXPECT_EQ(tee_count(graph.graph()), 0);
  ASSERT_EQ(graph.run().code, 0);
  ASSERT_TRUE(log_.wait_for(EVENT_GRAPH_COMPLETE));
  // Two renderers share this counter. Five samples counted as five mean that each was rendered
  // once; a tee would have made it ten.
  EXPECT_EQ(counter("test_graph_renderer", "test_rendered_meta"), 5);
}

TEST_F(GraphTest, RunTwiceStartsOnceAndStopTwiceStopsOnce) {
  // With n=-1 the source does not end its stream, so the states below change only through the
  // calls made here.
  load("test_src", "test_graph_source", "v=102;n=-1");
  test_graph graph(log_.callback());
  ASSERT_EQ(graph.build(1).code, 0);
  ASSERT_EQ(graph.run().code, 0);
  EXPECT_EQ(graph.run().code, 0);
  // The states as these tests see them: 0 before a graph exists, 1 stopped, 2 paused, 3 running.
  EXPECT_EQ(graph.get_state(), 3);
  EXPECT_EQ(graph.pause().code, 0);
  EXPECT_EQ(graph.get_state(), 2);
  EXPECT_EQ(graph.resume().code, 0);
  EXPECT_EQ(graph.get_state(), 3);
  EXPECT_EQ(graph.stop().code, 0);
  EXPECT_EQ(graph.stop().code, 0);
  EXPECT_EQ(graph.get_state(), 1);
  // Stopping a graph must not be reported to the owner as a stream that reached its end.
  EXPECT_EQ(log_.count(EVENT_GRAPH_COMPLETE), 0);
}

// A notification a filter gives while the graph stops (a talk's last frame
// handed on as the talk is released) reaches the owner, rather than staying
// on a bus that was stopped before the filters.
TEST_F(GraphTest, ANotificationGivenWhileTheGraphStopsReachesTheOwner) {
  load("test_src", "test_graph_source", "m=1;n=-1");
  // Loaded again under the fixture's name with another configuration; this has to come before
  // build(), which creates the renderer from it.
  load("test_render", "test_graph_renderer", "s=1");
  test_graph graph(log_.callback());
  ASSERT_EQ(graph.build(1).code, 0);
  ASSERT_EQ(graph.run().code, 0);
  EXPECT_EQ(graph.stop().code, 0);
  // Read without a wait, so the notification must have been delivered by the time stop() returned.
  EXPECT_EQ(log_.count(EVENT_AUDIO_RECEIVED), 1);
  graph.teardown();
}

// A switch given between the build and the run (an encoder's report of
// every frame it gives) is held by every object before the run starts the
// streams, so the first sample is handled with it: the bus's dispatcher
// only starts after the streams do.
TEST_F(GraphTest, ACommandGivenBeforeTheRunIsHeldByEveryObjectBeforeTheStreamsStart) {
  load("test_src", "test_graph_source", "a=206;n=-1");
  test_graph graph(log_.callback());
  ASSERT_EQ(graph.build(1).code, 0);
  // Comes after build(), once the library is loaded, so that the count of 1 below covers only the
  // command posted here.
  reset("test_graph_source");
  const std::uint8_t on = 1;
  graph.post_command(COMMAND_AUDIO_RECEIVED_EVENT, 0, 1, &on);
  // No wait is needed: before the run the command reaches the objects inside post_command()
  // itself.
  EXPECT_EQ(counter("test_graph_source", "test_commands"), 1);
  EXPECT_EQ(counter("test_graph_renderer", "test_commands"), 1);
  ASSERT_EQ(graph.run().code, 0);
  // Once it runs, a command goes through the bus, in order with the
  // notifications, and reaches every object all the same.
  graph.post_command(COMMAND_AUDIO_RECEIVED_EVENT, 0, 1, &on);
  // Now the command arrives asynchronously, so the count is polled, 500 times 10 ms or about five
  // seconds at most.
  for (int i = 0; i < 500 && counter("test_graph_renderer", "test_commands") < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(counter("test_graph_source", "test_commands"), 2);
  EXPECT_EQ(counter("test_graph_renderer", "test_commands"), 2);
  graph.teardown();
}

TEST_F(GraphTest, TeardownOfAGraphNeverCreatedDestroysNothing) {
  test_graph graph(log_.callback());
  EXPECT_EQ(graph.teardown().code, 0);
  EXPECT_EQ(graph.get_state(), 0);
}

// The result is 0 without a key and 8 with one. The 8 comes back even for a buffer of 4 bytes,
// which is too short for a block and keeps its first byte, so the result does not tell whether
// anything was decrypted.
TEST_F(GraphTest, FrameKeyDecryptsEightBytesOrNothing) {
  test_graph graph(log_.callback());
  unsigned char data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(graph.decrypt_frame_header(data, 16), 0);
  ASSERT_TRUE(graph.set_frame_key("00112233445566778899AABBCCDDEEFF"));
  unsigned char short_data[4] = {1, 2, 3, 4};
  EXPECT_EQ(graph.decrypt_frame_header(short_data, 4), 8);
  EXPECT_EQ(short_data[0], 1);
  EXPECT_EQ(graph.decrypt_frame_header(data, 16), 8);
  EXPECT_EQ(data[8], 9);  // only the first block
  // All 34 characters are hex digits, so it is the length that is refused. The refusal also drops
  // the earlier key, as the next call answers 0 again.
  EXPECT_FALSE(graph.set_frame_key(std::string(34, 'A')));
  EXPECT_EQ(graph.decrypt_frame_header(data, 16), 0);
}

// Zero stands for text that does not parse: a date of seven digits, a time without seconds, or
// letters among the digits. A fraction after the seconds is accepted and ignored.
TEST_F(GraphTest, RangeTimesParseOnlyTheirShape) {
  EXPECT_EQ(graph_builder::parse_range_time(""), 0);
  EXPECT_EQ(graph_builder::parse_range_time("2024010T101010"), 0);
  EXPECT_EQ(graph_builder::parse_range_time("20240101T1010"), 0);
  EXPECT_EQ(graph_builder::parse_range_time("20240101TAB1010"), 0);
  EXPECT_NE(graph_builder::parse_range_time("20240101T101010"), 0);
  EXPECT_EQ(graph_builder::parse_range_time("20240101T101010.250"), graph_builder::parse_range_time("20240101T101010"));
}

// Bridge modules inside a running graph.
TEST_F(GraphTest, BridgeRendererRendersAndEndsTheStreamOnceWhenItRefuses) {
  load("test_src", "test_graph_source", "v=102;n=20");
  ASSERT_TRUE(module_registry::instance().load_module("test_render", "", test_module("test_bridge_renderer"),
                                                      "fail=5", "ZARN/1.4.40", "KVR1"));
  test_graph graph(log_.callback());
  ASSERT_EQ(graph.build(1).code, 0);
  ASSERT_EQ(graph.run().code, 0);
  ASSERT_TRUE(log_.wait_for(EVENT_GRAPH_COMPLETE));
  // The source offers 20 samples, but with fail=5 only five are rendered. The graph still
  // completes, and the module is stopped once.
  EXPECT_EQ(counter("test_bridge_renderer", "test_rendered"), 5);
  EXPECT_EQ(counter("test_bridge_renderer", "test_stops"), 1);
  EXPECT_EQ(counter("test_bridge_renderer", "test_starts"), 3);  // one per stream filter
  EXPECT_GE(counter("test_bridge_renderer", "test_types"), 1);
}

TEST_F(GraphTest, BridgeRendererLeavesMetaPinAlone) {
  ASSERT_TRUE(module_registry::instance().load_module("bridge", "", test_module("test_bridge_renderer"), "",
                                                      "ZARN/1.4.40", "KVR1"));
  test_graph graph(log_.callback());
  ASSERT_EQ(graph.create_graph().code, 0);
  filter_object* object = nullptr;
  ASSERT_EQ(graph.load_filter("bridge", 0, nullptr, &object).code, 0);
  filter_result r{};
  // load_filter() only creates the object; its filters are in the graph after join_graph(), which
  // the search by name below relies on.
  object->join_graph(&r, graph.graph());
  ASSERT_EQ(r.code, 0);
  // A marker that is never dereferenced. Finding it unchanged shows that get_pin() wrote nothing
  // for the meta pin, although the meta filter itself is in the graph.
  IPin* pin = reinterpret_cast<IPin*>(0x1234);
  object->get_pin(&r, PIN_META_IN, &pin);
  EXPECT_EQ(pin, reinterpret_cast<IPin*>(0x1234));
  CComPtr<IBaseFilter> meta;
  EXPECT_EQ(graph.graph()->FindFilterByName(L"meta_bridge", &meta), S_OK);
  IPin* video = nullptr;
  object->get_pin(&r, PIN_VIDEO_IN, &video);
  ASSERT_NE(video, nullptr);
  video->Release();
  // Undoes the setup in reverse: the filters leave the graph before the object goes back to the
  // registry.
  object->leave_graph(&r, graph.graph());
  module_registry::instance().release_object(object);
}

TEST_F(GraphTest, BridgeTransformDropsWhatItAnswersZeroForAndGoesOn) {
  load("test_src", "test_graph_source", "v=102;n=20");
  // Registered under the name the playback builder asks for when the source has v=102, so the
  // bridge module takes the decoder's place.
  ASSERT_TRUE(module_registry::instance().load_module("h264_decoder", "", test_module("test_bridge_transform"), "",
                                                      "ZARN/1.4.40", "KVR1"));
  player_graph_builder graph(log_.callback());
  ASSERT_EQ(graph.build("test_src", "Velloc", 0, nullptr).code, 0);
  ASSERT_EQ(graph.run().code, 0);
  ASSERT_TRUE(log_.wait_for(EVENT_GRAPH_COMPLETE));
  // Of 20 samples half are dropped and half arrive, so a dropped sample does not end the stream;
  // the end itself is passed on once.
  EXPECT_EQ(counter("test_graph_renderer", "test_rendered_video"), 10);
  EXPECT_EQ(counter("test_bridge_transform", "test_dropped"), 10);
  EXPECT_EQ(counter("test_bridge_transform", "test_ends"), 1);
}

// The playback builder's choice of decoders.
struct decoder_case {
  const char* config;
  int code;
  const char* missing;  // the module name in the result text, or ""
  // The number of decoders loaded for each stream. After a failure they count what was loaded
  // before it.
  std::size_t video_chain, audio_chain;
};

class DecoderChoiceTest : public GraphTest, public ::testing::WithParamInterface<decoder_case> {};

TEST_P(DecoderChoiceTest, LoadsTheDecodersTheSourceAsksFor) {
  const decoder_case c = GetParam();
  load("test_src", "test_graph_source", c.config);
  load("h264_decoder", "test_graph_decoder", "");
  load("speex_decoder", "test_graph_decoder", "audio=1");
  player_graph_builder graph(log_.callback());
  // Keeps the line that a failed load prints out of the test's output.
  testing::internal::CaptureStdout();
  const filter_result r = graph.build("test_src", "Velloc", 0, nullptr);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.code, c.code) << r.text;
  if (*c.missing) {
    // The brackets make the whole name match, as in "[200] failed to create filter object
    // [mp4v_decoder]".
    EXPECT_NE(std::string(r.text).find(std::string("[") + c.missing + "]"), std::string::npos) << r.text;
  }
  EXPECT_EQ(graph.video_chain().size(), c.video_chain);
  EXPECT_EQ(graph.audio_chain().size(), c.audio_chain);
}

// For v=102;a=204 the video decoder is loaded before the audio one is found missing, hence 200
// with chains of 1 and 0. An audio type of 210 needs no decoder and still succeeds. An unknown
// video type gives 400, not the 200 of a missing module.
INSTANTIATE_TEST_SUITE_P(
    Codecs, DecoderChoiceTest,
    ::testing::Values(decoder_case{"v=102;a=206", 0, "", 1, 1}, decoder_case{"v=102;a=204", 200, "unified_decoder", 1, 0},
                      decoder_case{"v=102;a=210", 0, "", 1, 0}, decoder_case{"a=206", 0, "", 0, 1},
                      decoder_case{"v=100", 200, "mp4v_decoder", 0, 0}, decoder_case{"v=999", 400, "", 0, 0}));

// Volume levels: the formula's values and what reads back.
TEST(PlayerVolume, LevelsMapToHundredthsOfADecibel) {
  // The scale runs from -10000 for silence to 0 for full volume and is not linear: level 50 is
  // -429, or 4.29 dB below full.
  const std::pair<int, long> table[] = {{0, -10000}, {1, -9389}, {10, -5327}, {25, -2071}, {50, -429},
                                        {75, -88},   {90, -34},   {99, -19},    {100, 0}};
  for (auto [level, volume] : table) EXPECT_EQ(player_graph_builder::level_to_volume(level), volume) << level;
}

TEST_F(GraphTest, VolumeReadsBackWhatWasSetAndClamps) {
  load("test_src", "test_graph_source", "a=206;n=-1");
  load("speex_decoder", "test_graph_decoder", "audio=1");
  player_graph_builder graph(log_.callback());
  EXPECT_EQ(graph.get_volume(), -1);
  ASSERT_EQ(graph.build("test_src", "Velloc", 0, nullptr).code, 0);
  const std::pair<int, int> table[] = {{0, 0}, {1, 1}, {50, 50}, {99, 99}, {100, 100}, {-5, 0}, {101, 100}, {1000, 100}};
  for (auto [set, expected] : table) {
    graph.set_volume(set);
    EXPECT_EQ(graph.get_volume(), expected) << set;
  }
  // Every level has to survive the way to a volume and back. The top is the tight part: levels 90
  // and 99 are only 15 units apart, at -34 and -19, so rounding could easily merge neighbours.
  for (int level = 0; level <= 100; ++level) {
    graph.set_volume(level);
    ASSERT_EQ(graph.get_volume(), level);
  }
}

TEST_F(GraphTest, RateAndPositionGoThroughTheGraph) {
  load("test_src", "test_graph_source", "v=102;n=-1");
  load("h264_decoder", "test_graph_decoder", "");
  player_graph_builder graph(log_.callback());
  EXPECT_EQ(graph.get_rate(), 0.0);
  ASSERT_EQ(graph.build("test_src", "Velloc", 0, nullptr).code, 0);
  ASSERT_EQ(graph.run().code, 0);
  ASSERT_EQ(graph.pause().code, 0);
  graph.set_rate(2.0);
  EXPECT_EQ(graph.get_rate(), 2.0);
  graph.seek(3);
  std::int64_t current = -1, stop = -1;
  graph.get_positions(&current, &stop);
  // seek() takes seconds and positions are in units of 100 ns, so 3 seconds are 3 * 10,000,000 =
  // 30,000,000.
  EXPECT_GE(current, 30000000);
  EXPECT_GT(stop, current);
}

TEST(PlayerWindow, KeepAspectFitsAndCentres) {
  // The height is the limit: 500 * 640 / 480 = 666.7, rounded to a width of 667. The 333 left over
  // are split, which puts the left edge at 166. A video without a size must give an empty
  // rectangle instead of a division by zero.
  const RECT r = player_graph_builder::fit_video(640, 480, RECT{0, 0, 1000, 500});
  EXPECT_EQ(r.left, 166);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right - r.left, 667);
  EXPECT_EQ(r.bottom - r.top, 500);
  const RECT empty = player_graph_builder::fit_video(0, 0, RECT{0, 0, 1000, 500});
  EXPECT_EQ(empty.right - empty.left, 0);
}

}  // namespace

namespace {

// Reading also empties the record: each text expected below holds only the calls made since the
// previous read.
std::string window_calls() { return module_text("test_graph_renderer", "test_window_calls"); }

TEST_F(GraphTest, VideoWindowIsPlacedAndGoesFullScreenAndBack) {
  load("test_src", "test_graph_source", "v=102;n=-1");
  load("h264_decoder", "test_graph_decoder", "");
  load("Velloc", "test_graph_renderer", "w=1");
  player_graph_builder graph(log_.callback());
  // 0x100 is the 256 that appears as the owner in the recorded calls.
  const HWND window = reinterpret_cast<HWND>(0x100);
  graph.set_video_window(window, true);  // no graph yet: nothing at all
  ASSERT_EQ(graph.build("test_src", "Velloc", 0, nullptr).code, 0);
  // Throws away what was recorded during the build.
  window_calls();
  graph.set_video_window(window, true);
  // A window the layer does not know has an empty client area, so the
  // fitted rectangle is empty too.
  EXPECT_EQ(window_calls(),
            "put_Owner(256) put_MessageDrain(256) put_WindowStyle(1140850688) put_Visible(1) put_AutoShow(1) "
            "SetWindowForeground(1) put_BorderColor(0) put_WindowStyle(0) SetWindowPosition(0,0,0,0)");
  // Going full screen detaches the video from its owner and uses the given rectangle; the same
  // call made again restores the owner and the fitted position.
  graph.toggle_full_screen(RECT{0, 0, 1920, 1080});
  EXPECT_TRUE(graph.full_screen());
  EXPECT_EQ(window_calls(),
            "put_Owner(0) put_MessageDrain(256) put_WindowStyle(369819648) put_WindowStyleEx(8) "
            "SetWindowPosition(0,0,1920,1080)");
  graph.toggle_full_screen(RECT{0, 0, 1920, 1080});
  EXPECT_FALSE(graph.full_screen());
  EXPECT_EQ(window_calls(),
            "SetWindowPosition(0,0,0,0) put_Owner(256) put_WindowStyle(382664704) put_WindowStyleEx(768)");
}

}  // namespace
