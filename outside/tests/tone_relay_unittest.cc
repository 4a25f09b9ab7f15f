// The sending path without the engine: a synthetic capture device, an
// encoder module and the relay render module in one graph on the platform's
// media layer, with the layer's clock driven by the test. What Trellic
// notifies is read back by an independent reader of relay media messages.
#include <gtest/gtest.h>

#include "outside/codec/media_ids.h"
#include "outside/codec/video_engines.h"
#include "outside/tests/module_loader.h"
#include "outside/tests/relay_readback.h"
#include "plugins/interface/tests/recording_host.h"
#include "platform/core/clock.h"
#include "platform/media/capture.h"
#include "platform/media/renderer.h"
#include "plugins/interface/codes.h"

namespace outside_test {
namespace {

// Next hands out a counted reference. Attach takes it over without adding another, so pins that
// are passed by are released at the end of each round. The result is null if the filter has no
// output pin.
CComPtr<IPin> first_output(IBaseFilter* filter) {
  CComPtr<IEnumPins> pins;
  filter->EnumPins(&pins);
  IPin* pin = nullptr;
  while (pins && pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION dir;
    pin->QueryDirection(&dir);
    CComPtr<IPin> held;
    held.Attach(pin);
    if (dir == PINDIR_OUTPUT) return held;
  }
  return {};
}

// The result code is dropped; a kind the object lacks comes back as a null pin, and the Connect
// that uses it then fails the test.
CComPtr<IPin> pin_of(filter_object* object, int kind) {
  CComPtr<IPin> pin;
  filter_result result{};
  object->get_pin(&result, kind, &pin);
  return pin;
}

// One plug-in object of a module, opened and joined to the graph.
struct joined_object {
  // Joining is tried only after a successful open, and ok reports on both steps together. If the
  // module or its factory is not there, object stays null and ok stays false, so a test must check
  // ok before it uses the object.
  joined_object(const char* file, recording_host* host, IGraphBuilder* graph) : module(file), graph(graph) {
    if (!module.factory()) return;
    object = module.factory()->create(host);
    filter_result result{};
    object->open(&result, 0, nullptr);
    if (result.code == 0) object->join_graph(&result, graph);
    ok = result.code == 0;
  }
  // The order matters: the object leaves the graph first, then goes back to its factory. The
  // module member is destroyed after this body, so the code of the object is still loaded during
  // both calls.
  ~joined_object() {
    if (!object) return;
    filter_result result{};
    object->leave_graph(&result, graph);
    module.factory()->destroy(object);
  }
  loaded_module module;
  // Not counted. The graph belongs to the fixture, whose members outlive the locals of a test
  // body.
  IGraphBuilder* graph;
  filter_object* object = nullptr;
  bool ok = false;
};

// Takes any audio and keeps nothing; draws at once, so no clock wait.
class null_audio_sink : public CBaseRenderer {
 public:
  explicit null_audio_sink(HRESULT* hr)
      : CBaseRenderer(GUID{0x6E756C6C, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}, "null sink", nullptr, hr) {}
  HRESULT CheckMediaType(const CMediaType* mt) override { return mt->majortype == MEDIATYPE_Audio ? S_OK : S_FALSE; }
  HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }
  // S_OK tells the base class to draw right away. With S_FALSE it would wait for the sample's
  // start time on a clock that moves only when the test advances it.
  HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
};

class SendingGraph : public ::testing::Test {
 protected:
  // The clock is installed before any device or graph exists, so that no streaming thread starts
  // out on real time.
  void SetUp() override {
    clock_.install();
    platform::media::enable_synthetic_devices(true);
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void**>(&graph_));
    ASSERT_TRUE(graph_);
  }
  // The switch is not tied to the fixture object and would otherwise stay on for the tests that
  // follow.
  void TearDown() override { platform::media::enable_synthetic_devices(false); }

  // Takes the first listed device of the kind that can really be created. If there is none the
  // result is null and nothing is added to the graph, so callers have to check it.
  CComPtr<IBaseFilter> add_device(REFCLSID category, platform::media::DeviceInfo::Kind kind, LPCWSTR name) {
    CComPtr<IBaseFilter> filter;
    for (const auto& d : platform::media::list_devices(category))
      if (d.kind == kind && SUCCEEDED(platform::media::create_capture_filter(d, &filter))) break;
    if (filter) graph_->AddFilter(filter, name);
    return filter;
  }

  // The synthetic tone as microphone, added to the graph.
  CComPtr<IBaseFilter> tone_capture() {
    return add_device(CLSID_AudioInputDeviceCategory, platform::media::DeviceInfo::Kind::kSyntheticTone,
                      L"AudioCapture");
  }
  // A talk's sending graph: the capture into the encoder into the relay
  // render module.
  void connect_talk(IBaseFilter* capture, const joined_object& encoder, const joined_object& sink) {
    // An ASSERT leaves only this function and not the test that called it, which is why callers
    // wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(capture);
    ASSERT_TRUE(encoder.ok && sink.ok);
    // Connections are made from the source downwards: a transform filter can offer its output type
    // only once its input type is settled.
    ASSERT_EQ(graph_->Connect(first_output(capture), pin_of(encoder.object, PIN_AUDIO_IN)), S_OK);
    ASSERT_EQ(graph_->Connect(pin_of(encoder.object, PIN_AUDIO_OUT), pin_of(sink.object, PIN_AUDIO_IN)), S_OK);
  }

  // Lets the devices produce until the host has seen n notifications of a
  // code; the clock moves 20 ms at a time, only while a thread waits on it.
  bool run_until(int code, std::size_t n) {
    // The limit of 400 steps is 8 seconds of clock time, so a stalled graph ends in a failed test
    // and not in an endless loop.
    for (int step = 0; step < 400 && host_.count(code) < n; ++step) {
      // Advancing before a device thread waits could move time past a sample that has not been
      // scheduled yet, so the step waits for a sleeper first.
      if (!clock_.wait_for_sleepers(1)) return false;
      clock_.advance(20);
      // Gives the other threads a short while to deliver what this step released. The outcome is
      // ignored because a step need not produce a notification; the loop condition counts again.
      // More than n may have arrived by the end, so tests compare with real counts.
      host_.wait_count(code, host_.count(code) + 1, 100);
    }
    return host_.count(code) >= n;
  }

  // Declared first and therefore destroyed last, after the graph and the host that depend on it.
  platform::TestClock clock_;
  recording_host host_;
  CComPtr<IGraphBuilder> graph_;
};

TEST_F(SendingGraph, ToneIsEncodedAndPackedIntoRelayMessagesFrameForFrame) {
  CComPtr<IBaseFilter> capture = tone_capture();
  joined_object encoder("speex_encoder.dll", &host_, graph_);
  joined_object sink("Trellic.dll", &host_, graph_);
  ASSERT_NO_FATAL_FAILURE(connect_talk(capture, encoder, sink));
  EXPECT_EQ(sink.object->get_audio_codec(), 206);
  // The description exists because the audio input is now connected; the video input is not, and
  // its format below must be null.
  const stream_format* audio = sink.object->get_audio_format();
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->kind, 1);
  EXPECT_EQ(audio->format_id, 1015);
  EXPECT_EQ(audio->rate, 8000);
  EXPECT_EQ(audio->channels, 1);
  EXPECT_EQ(sink.object->get_video_format(), nullptr);

  const unsigned char on = 1;
  // Switched on before the graph runs, so the host sees each encoded frame from the first on and
  // the list can be matched one to one with what was sent.
  encoder.object->command(COMMAND_AUDIO_RECEIVED_EVENT, 0, 1, &on);  // encoded frames as 5510
  CComPtr<IMediaControl> control;
  graph_.QueryInterface(IID_IMediaControl, &control);
  ASSERT_EQ(control->Run(), S_OK);
  // Eleven frames: three full messages and two frames a stop must send.
  ASSERT_TRUE(run_until(EVENT_AUDIO_RECEIVED, 11));
  // Stopping has to send the frames that did not fill a message; without that the counts below
  // would differ.
  control->Stop();

  std::vector<host_record> encoded = host_.with_code(EVENT_AUDIO_RECEIVED);
  std::vector<host_record> messages = host_.with_code(COMMAND_SEND_RELAY_MESSAGE);
  std::vector<relay_frame> frames;
  for (const auto& m : messages) ASSERT_TRUE(read_audio_message(m.data, frames));
  // No frame may be lost or doubled between the encoder and the relay messages.
  ASSERT_EQ(frames.size(), encoded.size());
  // Eleven frames at three to a message are three full ones and a rest, so four is the least; the
  // run may have gone a little further.
  EXPECT_GE(messages.size(), 4u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].bytes, encoded[i].data) << "frame " << i;
    if (i > 0) {
      // The time stamps must run on across message borders too. The reader adds 160 inside a
      // message itself, so the real check is on the first frame of each new one.
      EXPECT_EQ(frames[i].time_stamp, frames[i - 1].time_stamp + 160) << "frame " << i;
    }
  }
  EXPECT_EQ(messages[0].data[0], 38);
}

TEST_F(SendingGraph, EndOfStreamSendsHeldFramesAndCompletesTheGraph) {
  CComPtr<IBaseFilter> capture = tone_capture();
  joined_object encoder("speex_encoder.dll", &host_, graph_);
  joined_object sink("Trellic.dll", &host_, graph_);
  ASSERT_NO_FATAL_FAILURE(connect_talk(capture, encoder, sink));
  CComPtr<IPin> sink_in = pin_of(sink.object, PIN_AUDIO_IN);
  const unsigned char on = 1;
  encoder.object->command(COMMAND_AUDIO_RECEIVED_EVENT, 0, 1, &on);
  CComPtr<IMediaControl> control;
  graph_.QueryInterface(IID_IMediaControl, &control);
  CComPtr<IMediaEvent> events;
  graph_.QueryInterface(IID_IMediaEvent, &events);
  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_TRUE(run_until(EVENT_AUDIO_RECEIVED, 2));
  // Taken after the run has come to rest. With 2 frames, both are held and the end of the stream
  // must send one message; with 3, the message has already gone and none may follow.
  std::size_t frames = host_.count(EVENT_AUDIO_RECEIVED);
  std::size_t sent_before = host_.count(COMMAND_SEND_RELAY_MESSAGE);

  // The clock stands still, so no sample is under way: end the stream as
  // the encoder would.
  ASSERT_EQ(sink_in->EndOfStream(), S_OK);
  // Frames that did not fill a message go out now, in one message.
  EXPECT_EQ(host_.count(COMMAND_SEND_RELAY_MESSAGE), sent_before + (frames % 3 ? 1 : 0));
  long code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  bool complete = false;
  // A timeout of 0 empties the queue without waiting. Other events may come first, so the loop
  // looks at them all, and each one's parameters have to be freed.
  while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
    complete |= code == EC_COMPLETE;
    events->FreeEventParams(code, p1, p2);
  }
  EXPECT_TRUE(complete);
  control->Stop();
  std::vector<relay_frame> read;
  for (const auto& m : host_.with_code(COMMAND_SEND_RELAY_MESSAGE)) ASSERT_TRUE(read_audio_message(m.data, read));
  // Counted after the stop, this also shows that stopping does not send the held frames a second
  // time.
  EXPECT_EQ(read.size(), host_.count(EVENT_AUDIO_RECEIVED));
}

// The user lets go mid-message: the end-of-talk command sends the frames
// that did not fill a message at once, in order, while the graph still
// runs; frames encoded after it are not sent (they are not of the talk).
TEST_F(SendingGraph, EndOfTalkSendsHeldFramesAtOnceAndNoLaterOnes) {
  CComPtr<IBaseFilter> capture = tone_capture();
  joined_object encoder("speex_encoder.dll", &host_, graph_);
  joined_object sink("Trellic.dll", &host_, graph_);
  ASSERT_NO_FATAL_FAILURE(connect_talk(capture, encoder, sink));
  const unsigned char on = 1;
  encoder.object->command(COMMAND_AUDIO_RECEIVED_EVENT, 0, 1, &on);
  CComPtr<IMediaControl> control;
  graph_.QueryInterface(IID_IMediaControl, &control);
  ASSERT_EQ(control->Run(), S_OK);
  // Frames up to one that leaves a message part-filled.
  ASSERT_TRUE(run_until(EVENT_AUDIO_RECEIVED, 4));
  // A multiple of three would leave nothing held and the test would prove nothing. With 4 frames,
  // three have been sent and one waits.
  while (host_.count(EVENT_AUDIO_RECEIVED) % 3 == 0)
    ASSERT_TRUE(run_until(EVENT_AUDIO_RECEIVED, host_.count(EVENT_AUDIO_RECEIVED) + 1));
  const std::size_t talk = host_.count(EVENT_AUDIO_RECEIVED);

  sink.object->command(COMMAND_END_TALK, 0, 0, nullptr);
  std::vector<relay_frame> sent;
  for (const auto& m : host_.with_code(COMMAND_SEND_RELAY_MESSAGE)) ASSERT_TRUE(read_audio_message(m.data, sent));
  // No clock step lies between the command and this check, so the held frames must go out within
  // the command itself.
  EXPECT_EQ(sent.size(), talk) << "the talk's last frames were held back";
  const std::vector<host_record> encoded = host_.with_code(EVENT_AUDIO_RECEIVED);
  // Bounded by both sizes, so a wrong count is reported above and does not lead to a read past the
  // end here.
  for (std::size_t i = 0; i < sent.size() && i < encoded.size(); ++i) EXPECT_EQ(sent[i].bytes, encoded[i].data) << i;

  const std::size_t messages = host_.count(COMMAND_SEND_RELAY_MESSAGE);
  // Four more frames are enough to fill a message, and the stop after them would flush a rest, so
  // either way of leaking would change the count.
  ASSERT_TRUE(run_until(EVENT_AUDIO_RECEIVED, talk + 4));
  control->Stop();
  EXPECT_EQ(host_.count(COMMAND_SEND_RELAY_MESSAGE), messages) << "frames after the end of the talk went out";
}

TEST_F(SendingGraph, SwitchesTurnRawEncodedAndDecodedAudioNotificationsOnAndOff) {
  CComPtr<IBaseFilter> capture =
      add_device(CLSID_AudioInputDeviceCategory, platform::media::DeviceInfo::Kind::kSyntheticTone, L"AudioCapture");
  ASSERT_TRUE(capture);
  // The encoder and the decoder both notify under code 5514, one for raw and one for decoded
  // sound. A host of its own keeps the decoder's records apart.
  recording_host decoder_host;
  joined_object encoder("speex_encoder.dll", &host_, graph_);
  joined_object decoder("speex_decoder.dll", &decoder_host, graph_);
  ASSERT_TRUE(encoder.ok && decoder.ok);
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> sink(new null_audio_sink(&hr));
  ASSERT_EQ(graph_->AddFilter(sink, L"sink"), S_OK);
  ASSERT_EQ(graph_->Connect(first_output(capture), pin_of(encoder.object, PIN_AUDIO_IN)), S_OK);
  ASSERT_EQ(graph_->Connect(pin_of(encoder.object, PIN_AUDIO_OUT), pin_of(decoder.object, PIN_AUDIO_IN)), S_OK);
  CComPtr<IEnumPins> pins;
  sink->EnumPins(&pins);
  CComPtr<IPin> sink_in;
  ASSERT_EQ(pins->Next(1, &sink_in, nullptr), S_OK);
  ASSERT_EQ(graph_->Connect(pin_of(decoder.object, PIN_AUDIO_OUT), sink_in), S_OK);

  const unsigned char on = 1, off = 0;
  encoder.object->command(COMMAND_AUDIO_DECODED_EVENT, 0, 1, &on);   // raw capture: 5514
  encoder.object->command(COMMAND_AUDIO_RECEIVED_EVENT, 0, 1, &on);  // encoded: 5510
  decoder.object->command(COMMAND_AUDIO_DECODED_EVENT, 0, 1, &on);   // decoded: 5514
  CComPtr<IMediaControl> control;
  graph_.QueryInterface(IID_IMediaControl, &control);
  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_TRUE(run_until(EVENT_AUDIO_RECEIVED, 5));
  // run_until watches only the encoder's host; the decoder is further down the graph and may still
  // be finishing.
  ASSERT_TRUE(decoder_host.wait_count(EVENT_AUDIO_DECODED, 5));
  std::size_t raw = host_.count(EVENT_AUDIO_DECODED);
  EXPECT_GE(raw, 5u);
  for (const auto& n : host_.with_code(EVENT_AUDIO_DECODED)) EXPECT_EQ(n.data.size(), 320u);  // 20 ms at 8 kHz
  for (const auto& n : decoder_host.with_code(EVENT_AUDIO_DECODED)) EXPECT_EQ(n.data.size(), 320u);
  for (const auto& n : host_.with_code(EVENT_AUDIO_RECEIVED)) EXPECT_EQ(n.data.size(), 20u);
  std::vector<host_record> encoded = host_.with_code(EVENT_AUDIO_RECEIVED);
  // The parameter counts milliseconds, 20 for each frame.
  for (std::size_t i = 1; i < encoded.size(); ++i) EXPECT_EQ(encoded[i].param, encoded[i - 1].param + 20);

  encoder.object->command(COMMAND_AUDIO_DECODED_EVENT, 0, 1, &off);
  encoder.object->command(COMMAND_AUDIO_RECEIVED_EVENT, 0, 0, nullptr);  // no value: off
  decoder.object->command(COMMAND_AUDIO_DECODED_EVENT, 0, 1, &off);
  // Counted after the switches are off, so anything above these numbers came from a switch that
  // had no effect.
  std::size_t encoded_count = host_.count(EVENT_AUDIO_RECEIVED);
  std::size_t decoded_count = decoder_host.count(EVENT_AUDIO_DECODED);
  // Five more frame times pass with the graph still running, which gives notifications the chance
  // to appear if they were still on.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(20);
  }
  control->Stop();
  EXPECT_EQ(host_.count(EVENT_AUDIO_RECEIVED), encoded_count);
  EXPECT_EQ(decoder_host.count(EVENT_AUDIO_DECODED), decoded_count);
  // The raw count was read before the switch went off, so one more block may have come in between;
  // more than one may not.
  EXPECT_LE(host_.count(EVENT_AUDIO_DECODED), raw + 1);
}

TEST_F(SendingGraph, TestPatternIsEncodedAndItsFragmentsDecodeAgain) {
  CComPtr<IBaseFilter> capture = add_device(CLSID_VideoInputDeviceCategory,
                                            platform::media::DeviceInfo::Kind::kSyntheticPattern, L"VideoCapture");
  ASSERT_TRUE(capture);
  joined_object encoder("h264_encoder.dll", &host_, graph_);
  joined_object sink("Trellic.dll", &host_, graph_);
  ASSERT_TRUE(encoder.ok && sink.ok);
  ASSERT_EQ(graph_->Connect(first_output(capture), pin_of(encoder.object, PIN_VIDEO_IN)), S_OK);
  ASSERT_EQ(graph_->Connect(pin_of(encoder.object, PIN_VIDEO_OUT), pin_of(sink.object, PIN_VIDEO_IN)), S_OK);

  // The parameter sets are known once the graph is built, before it runs.
  const stream_format* video = sink.object->get_video_format();
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->format_id, 2006);
  // For video, the channels and bits fields carry the width and height of the picture.
  EXPECT_EQ(video->channels, 640);
  EXPECT_EQ(video->bits, 480);
  auto entries = stream_format_entries(*video);
  // The SPS and the PPS, in that order, as the NAL types 7 and 8 below confirm.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0][0] & 0x1F, 7);
  EXPECT_EQ(entries[1][0] & 0x1F, 8);
  EXPECT_EQ(sink.object->get_video_codec(), 102);

  const unsigned char on = 1;
  encoder.object->command(COMMAND_VIDEO_RECEIVED_EVENT, 0, 1, &on);
  CComPtr<IMediaControl> control;
  graph_.QueryInterface(IID_IMediaControl, &control);
  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_TRUE(run_until(EVENT_VIDEO_RECEIVED, 4));
  control->Stop();

  // Fragments back into frames: a frame ends at the flagged fragment.
  std::vector<relay_frame> frames;
  std::vector<std::uint8_t> building;
  for (const auto& m : host_.with_code(COMMAND_SEND_RELAY_MESSAGE)) {
    ASSERT_EQ(m.data[0], 39);
    std::size_t body = (std::size_t{m.data[2]} << 8) | m.data[3];
    ASSERT_EQ(m.data.size(), 4 + body);
    // The first 8 bytes are the message header and the time stamp that each fragment repeats; only
    // what follows belongs to the frame.
    building.insert(building.end(), m.data.begin() + 8, m.data.end());
    if (m.data[1] != 0) {
      frames.push_back({be32(m.data.data() + 4), building});
      building.clear();
    }
  }
  std::vector<host_record> encoded = host_.with_code(EVENT_VIDEO_RECEIVED);
  ASSERT_EQ(frames.size(), encoded.size());
  // Anything left here would be a frame whose last fragment never came or was not flagged.
  EXPECT_TRUE(building.empty());
  // Equal stamps would make two frames look like pieces of one to a receiver that groups by time.
  for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i].time_stamp, frames[i - 1].time_stamp);

  // What a receiver would decode: the frames through the H.264 decoder.
  outside::video_decoder_engine decoder({{outside::kSubtypeAvc1, "h264"}});
  CMediaType coded;
  CComPtr<IPin> out = pin_of(encoder.object, PIN_VIDEO_OUT);
  AM_MEDIA_TYPE connected{};
  // The call fills in a format block that the caller owns. The assignment below makes a deep copy,
  // so the original can be freed at once.
  ASSERT_EQ(out->ConnectionMediaType(&connected), S_OK);
  coded = connected;
  FreeMediaType(connected);
  ASSERT_EQ(decoder.configure(coded), S_OK);
  std::vector<outside::codec_unit> pictures;
  // The times are all 0, as only the number of pictures is checked.
  for (const auto& f : frames) decoder.process({f.bytes.data(), f.bytes.size(), 0, 0, true}, pictures);
  // The decoder may hold pictures back, so the counts can be compared only after the drain.
  decoder.drain(pictures);
  EXPECT_EQ(pictures.size(), frames.size());
}

}  // namespace
}  // namespace outside_test
