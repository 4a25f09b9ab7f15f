/*
 * Runs the source adapter against a fake library. Each test scripts control_ (tracks, connect
 * behaviour, media description) and options_ first, because open() consumes them, then looks at
 * three places: the calls control_ recorded, the notifications host_ kept, and the state of
 * glasko_ and its filter. Library events are played by calling the sink the adapter registered.
 * Two tests go further and put the filter into a real filter graph.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "platform/core/clock.h"
#include "platform/media/filter_graph.h"
#include "plugins/adapter_source/glasko_filter.h"
#include "plugins/adapter_source/glasko_pins.h"
#include "plugins/adapter_source/tests/glasko_fixture.h"
#include "plugins/interface/tests/recording_renderer.h"
#include "plugins/interface/codes.h"
#include "plugins/interface/module_codec.h"

namespace {

TEST_F(GlaskoTest, OpenHandsTheOptionsAndTextsToTheLibrary) {
  // Starts from a fresh writer, so the strings compared below depend on the options listed here
  // and not on ones the fixture set.
  options_ = option_writer();
  options_.add_int("scpc", 2);
  options_.add_int("scrt", 0);
  options_.add_text("scu1", "rtsp://127.0.0.1/live");
  options_.add_int("scbt", 0);
  options_.add_text("sca1", "127.0.0.1");
  options_.add_int("scp1", 8554);
  options_.add_text("sck1", "key-one");
  options_.add_text("sck2", "key-two");
  options_.add_text("chid", "channel-7");
  control_->tracks = {make_track(STREAM_AUDIO, 1000, 0, 8000, 1, 16)};
  const filter_result result = open();
  EXPECT_EQ(result.code, 0);
  EXPECT_STREQ(result.text, "[0] ok");
  EXPECT_EQ(control_->url, "rtsp://127.0.0.1/live");
  EXPECT_EQ(control_->address, "127.0.0.1");
  EXPECT_EQ(control_->port, 8554);
  EXPECT_EQ(control_->channel, "channel-7");
  // The fields are joined with '#'. The two keys keep their option order, and the last field comes
  // from the fixture, not from an option set here.
  EXPECT_EQ(control_->access_text, "2#2#key-one#key-two#ZARN/1.4.40(KVR1)");
  EXPECT_EQ(control_->open_text, "70000;cfg") << "a receive time-out of 0 is carried as 70000";
  EXPECT_EQ(control_->mode, 1);
  // The whole list is compared, so an added, missing or moved call fails. The address settings
  // must precede open, and set_event must precede connect because the outcome of connecting is
  // reported through the sink.
  const std::vector<std::string> expected = {"set_url",   "set_address", "set_port", "set_channel",
                                             "open",      "set_event",   "set_mode", "connect"};
  EXPECT_EQ(control_->calls, expected);
}

TEST_F(GlaskoTest, OpenFailuresGiveTheirCodes) {
  // One way for open to fail: the file to load, what the fake's open returns, what it does on
  // connect and with which error, and the code the caller must get. The first two rows never reach
  // the fake, so its settings have no influence there. Library error 1 is translated to 202, while
  // 1234 passes through unchanged.
  struct Case {
    const char* name;
    std::string library;
    bool open_result;
    fake_library_control::on_connect action;
    int error;
    int expected;
  } cases[] = {
      {"missing file", "no_such_library.dll", true, fake_library_control::on_connect::report_connected, 0, 9100},
      {"no create export", "Glasko.dll", true, fake_library_control::on_connect::report_connected, 0, 9100},
      {"open refused", kFakeLibraryFile, false, fake_library_control::on_connect::report_connected, 0, 1001},
      {"library error 1", kFakeLibraryFile, true, fake_library_control::on_connect::report_error, 1, 202},
      {"library error", kFakeLibraryFile, true, fake_library_control::on_connect::report_error, 1234, 1234},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The control object is shared by all rows, so what the previous row recorded has to be wiped
    // before the next open.
    control_->calls.clear();
    control_->destroyed = false;
    control_->open_result = c.open_result;
    control_->connect_action = c.action;
    control_->connect_error = c.error;
    const filter_result result = open(c.library);
    EXPECT_EQ(result.code, c.expected);
    EXPECT_EQ(glasko_->filter(), nullptr);
    // Checked while the adapter still exists, which proves that the failed open itself destroyed
    // the library object and did not leave that to the adapter's destructor. The first two rows
    // have no fake object to destroy.
    if (c.library == kFakeLibraryFile) {
      EXPECT_TRUE(control_->destroyed) << "a failed open closes the library";
    }
    // Ends this adapter inside its own row, so none of its teardown calls land in the next row's
    // records.
    glasko_.reset();
  }
}

TEST_F(GlaskoTest, ConnectionTimeOutOnTheLayerClock) {
  platform::TestClock clock;
  // Installed before the adapter is made, so the 500 ms limit runs on test time and the test needs
  // no real waiting.
  clock.install();
  options_.add_int("scct", 500);
  control_->connect_action = fake_library_control::on_connect::nothing;
  make();
  filter_result result{};
  // open blocks until the library answers or the limit passes, so it runs on its own thread while
  // this one moves the clock.
  std::thread opener([&] { glasko_->open(&result, options_.size(), options_.data()); });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  // At 499 of 500 ms the opener must still be asleep, which the second wait_for_sleepers confirms.
  // Advancing by 2 more gives 501, just past the limit, and lets open return.
  clock.advance(499);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(2);
  opener.join();
  EXPECT_EQ(result.code, 1001);
  // After giving up, the adapter detaches its sink so that a late answer from the library has
  // nowhere to go.
  EXPECT_TRUE(control_->called("set_event(null)"));
}

TEST_F(GlaskoTest, AudioOnlyTrackList) {
  // The audio track sits at index 1 behind an empty entry, so an adapter that assumed index 0
  // would fail. Format 1007 with sub id 1002 has to give CODEC_208.
  control_->tracks = {make_track(STREAM_NONE, 0, 0, 0, 0, 0), make_track(STREAM_AUDIO, 1007, 1002, 8000, 1, 16)};
  ASSERT_EQ(open().code, 0);
  EXPECT_EQ(glasko_->get_audio_codec(), CODEC_208);
  EXPECT_EQ(glasko_->get_video_codec(), 0);
  EXPECT_EQ(glasko_->get_video_format(), nullptr);
  // Compares addresses, not contents: the adapter hands out the library's own track entry. The
  // tracks vector must therefore stay untouched while that pointer is in use.
  EXPECT_EQ(glasko_->get_audio_format(), &control_->tracks[1]);
  EXPECT_EQ(glasko_->filter()->audio_track(), 1);
  EXPECT_EQ(glasko_->filter()->video_pin(), nullptr);

  CComPtr<IGraphBuilder> graph;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             reinterpret_cast<void**>(&graph)),
            S_OK);
  filter_result result{};
  glasko_->join_graph(&result, graph);
  EXPECT_EQ(result.code, 0);
  IPin* pin = nullptr;
  // With no video track the pin pointer has to stay null, and the same variable is then reused for
  // the audio request.
  glasko_->get_pin(&result, PIN_VIDEO_OUT, &pin);
  EXPECT_EQ(pin, nullptr);
  glasko_->get_pin(&result, PIN_AUDIO_OUT, &pin);
  ASSERT_NE(pin, nullptr);
  // get_pin hands over a reference, which the caller has to release.
  pin->Release();
  glasko_->leave_graph(&result, graph);
}

TEST_F(GlaskoTest, JoinWithoutFilterIs202) {
  // Only make() runs, without open, so there is no filter that could join.
  make();
  filter_result result{};
  glasko_->join_graph(&result, nullptr);
  EXPECT_EQ(result.code, 202);
}

TEST(GlaskoCodecs, FormatIdsToCodecIds) {
  // A row pairs a format id and sub id with the codec id expected, where 0 means no codec. The sub
  // id decides for 1007: 1001 gives 209, 1002 gives 208 and 1003 gives 0. Different formats may
  // share a codec, as 1017 and 1018 do with 201.
  struct Case {
    int format_id, sub_id, codec;
  } audio[] = {{1001, 0, 210},  {1007, 1001, 209}, {1007, 1002, 208}, {1007, 1003, 0}, {1015, 0, 206},
               {1017, 0, 201},  {1018, 0, 201},    {1019, 0, 203},    {1020, 0, 204},  {1023, 0, 200},
               {1000, 0, 0}},
    video[] = {{2001, 0, 101}, {2004, 0, 100}, {2006, 0, 102}, {2000, 3031, 0}};
  for (const auto& c : audio)
    EXPECT_EQ(glasko_audio_codec_of(make_track(1, c.format_id, c.sub_id, 0, 0, 0)), c.codec) << c.format_id;
  for (const auto& c : video)
    EXPECT_EQ(glasko_video_codec_of(make_track(2, c.format_id, c.sub_id, 0, 0, 0)), c.codec) << c.format_id;
}

TEST_F(GlaskoTest, RelayMessagesTravelBothWays) {
  control_->tracks = {make_track(STREAM_AUDIO, 1000, 0, 8000, 1, 16)};
  ASSERT_EQ(open().code, 0);
  const unsigned char join[] = {17, 0, 0, 4, 'a', 0, 'b', 0};
  glasko_->command(COMMAND_SEND_RELAY_MESSAGE, 0, sizeof join, join);
  glasko_->command(COMMAND_ENABLE_AUDIO, 0, sizeof join, join);  // ignored
  // Both commands carry the same bytes, so it is the code that shows the second one was not
  // forwarded.
  EXPECT_EQ(control_->sent_code, COMMAND_SEND_RELAY_MESSAGE);
  EXPECT_EQ(control_->sent, std::vector<unsigned char>(join, join + sizeof join));

  // Drops the notifications from opening, so the two records below stem from the answer alone.
  host_.clear();
  const unsigned char answer[] = {18, 0, 0, 2, 'x', 0};
  control_->sink->onUserEvent(control_->object, 3, answer, sizeof answer);
  const auto records = host_.records();
  ASSERT_EQ(records.size(), 2u);
  // One user event gives two records in a fixed order: first the raw bytes, unchanged, then a text
  // line with the type and the length, here 3 and 6.
  EXPECT_EQ(records[0].code, EVENT_RELAY_MESSAGE);
  EXPECT_EQ(records[0].data, std::vector<unsigned char>(answer, answer + sizeof answer));
  EXPECT_EQ(records[1].code, EVENT_TEXT_USER);
  EXPECT_EQ(records[1].text(), "onUserEvent:type=3:length=6");
}

TEST_F(GlaskoTest, LibraryStatesBecomeNotifications) {
  control_->tracks = {make_track(STREAM_AUDIO, 1000, 0, 8000, 1, 16)};
  ASSERT_EQ(open().code, 0);
  ISourceLoaderEvent* sink = control_->sink;
  ISourceLoader* lib = control_->object;
  Glasko_filter* filter = glasko_->filter();
  const std::uint32_t stamp = 42;
  // One library event, the filter state expected after it, the notification codes in order, and
  // the param of the first of them.
  struct Step {
    std::function<void()> call;
    int state;
    std::vector<int> codes;
    int param;
  };
  const unsigned char media[10] = {};
  // The steps build on each other and can't be reordered. Position 5 is announced once and its
  // repeat is silent, as is a position after the stop. Rewinding and completion leave the state as
  // it was. Seeking to 12.7 s reports 12, and the 64-bit time 0x100000005 reports 5, its low 32
  // bits.
  std::vector<Step> steps = {
      {[&] { sink->onStarted(lib, 1.5f, 0, &stamp); }, GLASKO_STARTED, {EVENT_SOURCE_STARTED, EVENT_TEXT_INFO}, 0},
      {[&] { sink->onPosition(lib, 5); }, GLASKO_STARTED, {EVENT_SOURCE_POSITION}, 0},
      {[&] { sink->onPosition(lib, 5); }, GLASKO_STARTED, {}, 0},
      {[&] { sink->onMedia(lib, 0, 0, media, 10); }, GLASKO_STARTED, {}, 0},
      {[&] { sink->onPaused(lib); }, GLASKO_PAUSED, {EVENT_SOURCE_PAUSED, EVENT_TEXT_INFO}, 0},
      {[&] { sink->onForwarded(lib, 0, 0, &stamp); }, GLASKO_FORWARDED, {EVENT_SOURCE_FORWARDED, EVENT_TEXT_INFO}, 0},
      {[&] { sink->onRewound(lib, 0, 0, &stamp); }, GLASKO_FORWARDED, {EVENT_TEXT_INFO}, 0},
      {[&] { sink->onSought(lib, 12.7f, 0, &stamp); }, GLASKO_SOUGHT_SECONDS, {EVENT_SOURCE_SOUGHT, EVENT_TEXT_INFO}, 12},
      {[&] { sink->onSought(lib, std::int64_t{0x100000005}, 0, &stamp); }, GLASKO_SOUGHT_TIME,
       {EVENT_SOURCE_SOUGHT, EVENT_TEXT_INFO}, 5},
      {[&] { sink->onCompleted(lib); }, GLASKO_SOUGHT_TIME, {EVENT_SOURCE_COMPLETED, EVENT_TEXT_INFO}, 0},
      {[&] { sink->onStopped(lib); }, GLASKO_STOPPED, {EVENT_SOURCE_STOPPED, EVENT_TEXT_INFO}, 0},
      {[&] { sink->onPosition(lib, 9); }, GLASKO_STOPPED, {}, 0},
      {[&] { sink->onDisconnected(lib); }, GLASKO_STOPPED, {EVENT_SOURCE_DISCONNECTED, EVENT_TEXT_INFO}, 0},
      {[&] { sink->onError(lib, 77); }, GLASKO_FAILED, {EVENT_SOURCE_ERROR, EVENT_TEXT_INFO}, 77},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    host_.clear();
    steps[i].call();
    EXPECT_EQ(filter->state(), steps[i].state);
    EXPECT_EQ(host_.codes(), steps[i].codes);
    if (!steps[i].codes.empty()) {
      EXPECT_EQ(host_.records()[0].param, steps[i].param);
    }
  }
  EXPECT_TRUE(control_->called("pause")) << "completion pauses the library";
  // The counter counts media bytes: the single onMedia step delivered 10.
  EXPECT_EQ(glasko_->get_counter(), 10u);
  EXPECT_TRUE(filter->stopped_flag());
  EXPECT_EQ(filter->error_code(), 77);
}

TEST_F(GlaskoTest, TextNotificationsCarryTheSystemTexts) {
  control_->tracks = {make_track(STREAM_AUDIO, 1000, 0, 8000, 1, 16)};
  ASSERT_EQ(open().code, 0);
  const std::uint32_t stamp = 9;
  host_.clear();
  // The explicit 64-bit argument selects the time form of onSought, not the float form for
  // seconds. The negative value must keep its sign in the text, and the stamp is printed by value,
  // not as a pointer.
  control_->sink->onSought(control_->object, std::int64_t{-3}, 2, &stamp);
  control_->sink->onError(control_->object, 1110);
  const auto texts = host_.with_code(EVENT_TEXT_INFO);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text(), "onSought:appliedTime=-3:type=2:ts=9");
  EXPECT_EQ(texts[1].text(), "onError:1110");
}

TEST_F(GlaskoTest, ClosingAfterError1002SkipsStop) {
  control_->tracks = {make_track(STREAM_AUDIO, 1000, 0, 8000, 1, 16)};
  ASSERT_EQ(open().code, 0);
  // After this error the teardown must leave out "stop" but still detach, disconnect, close and
  // destroy.
  control_->sink->onError(control_->object, 1002);
  control_->calls.clear();
  glasko_.reset();
  const std::vector<std::string> expected = {"set_event(null)", "disconnect", "close", "L_DestroyInstance"};
  EXPECT_EQ(control_->calls, expected);
}

TEST_F(GlaskoTest, ClosingStopsTheLibraryFirst) {
  control_->tracks = {make_track(STREAM_AUDIO, 1000, 0, 8000, 1, 16)};
  ASSERT_EQ(open().code, 0);
  // Forgets the calls made by open, so the list below is the teardown alone. The sink is detached
  // first, which keeps events caused by stopping from reaching an adapter that is going away.
  control_->calls.clear();
  glasko_.reset();
  const std::vector<std::string> expected = {"set_event(null)", "stop", "disconnect", "close", "L_DestroyInstance"};
  EXPECT_EQ(control_->calls, expected);
}

TEST_F(GlaskoTest, MediaDescriptionSetsTheStopPosition) {
  control_->tracks = {make_track(STREAM_AUDIO, 1000, 0, 8000, 1, 16)};
  // The zero fill leaves the extra size at 0, so the description is complete with its fixed part.
  control_->media_info.assign(kMediaInfoFixedSize, 0);
  const std::uint32_t duration_ms = 2500;
  std::memcpy(control_->media_info.data() + kMediaInfoDurationOffset, &duration_ms, 4);
  ASSERT_EQ(open().code, 0);
  CComPtr<IMediaSeeking> seeking;
  ASSERT_EQ(glasko_->filter()->audio_pin()->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)), S_OK);
  LONGLONG stop = 0;
  seeking->GetStopPosition(&stop);
  // Positions are in units of 100 ns: 2500 ms times 10000 is 25000000.
  EXPECT_EQ(stop, 25000000);
}

TEST_F(GlaskoTest, OversizedMediaDescriptionIsNotCopied) {
  control_->tracks = {make_track(STREAM_AUDIO, 1000, 0, 8000, 1, 16)};
  control_->media_info.assign(kMediaInfoFixedSize, 0);
  // The extra size claims about 2 GB after a buffer that ends with the fixed part. The description
  // is then ignored as a whole, including its valid duration of 2500 ms.
  const std::uint32_t duration_ms = 2500, extra = 0x7FFFFFFF;
  std::memcpy(control_->media_info.data() + kMediaInfoDurationOffset, &duration_ms, 4);
  std::memcpy(control_->media_info.data() + kMediaInfoExtraSizeOffset, &extra, 4);
  ASSERT_EQ(open().code, 0);
  CComPtr<IMediaSeeking> seeking;
  ASSERT_EQ(glasko_->filter()->audio_pin()->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)), S_OK);
  LONGLONG stop = 0;
  seeking->GetStopPosition(&stop);
  EXPECT_EQ(stop, 0x7FFFFFFFFFFFFFFFLL) << "left at its default";
}

// The start procedure waits for a library that never starts; the graph's
// Pause and Stop still come back, long before its 60 s deadline.
TEST_F(GlaskoTest, PauseAndStopReturnWhileTheStartWaits) {
  options_.add_int("scrt", 60000);
  control_->tracks = {make_track(STREAM_AUDIO, 1000, 0, 8000, 1, 16)};
  ASSERT_EQ(open().code, 0);
  CComPtr<IGraphBuilder> graph;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             reinterpret_cast<void**>(&graph)),
            S_OK);
  filter_result result{};
  glasko_->join_graph(&result, graph);
  CComPtr<IPin> out;
  glasko_->get_pin(&result, PIN_AUDIO_OUT, &out);
  auto* renderer = new recording_renderer(MEDIATYPE_Audio, FORMAT_WaveFormatEx);
  CComPtr<IBaseFilter> renderer_filter;
  // Takes the reference that keeps the renderer alive; the raw pointer is only used for its input
  // pin.
  renderer->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&renderer_filter));
  ASSERT_EQ(graph->AddFilter(renderer_filter, L"renderer"), S_OK);
  ASSERT_EQ(graph->Connect(out, renderer->InputPin()), S_OK);
  CComPtr<IMediaControl> control;
  graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));

  ASSERT_TRUE(SUCCEEDED(control->Run()));
  // Waits until the start procedure has reached the library. A Pause sent earlier might not meet a
  // waiting start at all.
  ASSERT_TRUE(control_->wait_called("play"));
  // Runs on another thread so that a Pause stuck behind the start shows up as a missed 5 s limit.
  // That limit is well below the 60 s deadline, so waiting the start out can't pass.
  auto paused = std::async(std::launch::async, [&] { return control->Pause(); });
  ASSERT_EQ(paused.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(control_->called("pause"));
  auto stopped = std::async(std::launch::async, [&] { return control->Stop(); });
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(control_->called("stop"));

  glasko_->leave_graph(&result, graph);
}

}  // namespace
