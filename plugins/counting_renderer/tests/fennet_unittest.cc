// Fennet.so through the engine's module registry: the bridge renderer
// object wraps it, and its filters take every type and every sample.
#include <gtest/gtest.h>

#include <vector>

#include "engine/bridge_factory.h"
#include "engine/module_registry.h"
#include "platform/media/allocator.h"
#include "platform/media/dshow.h"
#include "platform/media/guids.h"
#include "platform/media/media_type.h"
#include "platform/media/types.h"
#include "plugins/interface/codes.h"
#include "plugins/interface/tests/recording_host.h"

namespace {

class FennetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The module has to be loaded under its name before create_object can find it by that name.
    ASSERT_TRUE(registry_.load_module("Fennet", "Fennet.dll", "Fennet.dll", "", "ZARN/1.0", "KVR4"));
    object_ = registry_.create_object("Fennet", &host_, "ZARN/1.0", "KVR4");
    ASSERT_NE(object_, nullptr);
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterGraph,
                               reinterpret_cast<void**>(&graph_)),
              S_OK);
  }
  // Also runs when SetUp stopped half way, hence the null checks. The object leaves the graph and
  // is released before the graph goes, and the registry is cleared last because the object's code
  // lives in the loaded module.
  void TearDown() override {
    if (object_ != nullptr) {
      filter_result r{};
      object_->leave_graph(&r, graph_);
      registry_.release_object(object_);
    }
    if (graph_ != nullptr) graph_->Release();
    registry_.clear();
  }
  // An unchecked cast: it holds because the registry wraps a bridge renderer module in this type.
  bridge_render_object* bridge() { return static_cast<bridge_render_object*>(object_); }

  module_registry registry_;
  recording_host host_;
  filter_object* object_ = nullptr;
  IFilterGraph* graph_ = nullptr;
};

// The engine's bridge hands out the video and audio inputs.
TEST_F(FennetTest, JoinsAGraphWithVideoAndAudioInputs) {
  filter_result r{};
  // Opens with no options at all, which the module accepts.
  object_->open(&r, 0, nullptr);
  EXPECT_EQ(r.code, 0);
  object_->join_graph(&r, graph_);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(object_->get_kind(), MODULE_BRIDGE);
  for (int kind : {PIN_VIDEO_IN, PIN_AUDIO_IN}) {
    IPin* pin = nullptr;
    object_->get_pin(&r, kind, &pin);
    ASSERT_NE(pin, nullptr) << kind;
    PIN_DIRECTION dir{};
    pin->QueryDirection(&dir);
    EXPECT_EQ(dir, PINDIR_INPUT);
    // get_pin added a reference for the caller; without this the pin would outlive the test.
    pin->Release();
  }
  EXPECT_EQ(object_->get_counter(), 0u);
}

TEST_F(FennetTest, AcceptsEveryTypeOnEveryStream) {
  filter_result r{};
  object_->open(&r, 0, nullptr);
  object_->join_graph(&r, graph_);
  VIDEOINFOHEADER vih{};
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = 640;
  vih.bmiHeader.biHeight = 480;
  vih.bmiHeader.biBitCount = 32;
  // A made-up id that matches no known media type, used for all three fields in the last row.
  const GUID odd{0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
  struct type_case {
    GUID major, subtype, format;
    bool with_video_info;
  };
  const type_case cases[] = {
      {MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, true},
      {MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, false},
      {MEDIATYPE_Text, GUID_NULL, FORMAT_None, false},
      {odd, odd, odd, false},
  };
  // Covers all three filters of the bridge, not only the two whose pins the test above asks for.
  // Each type is offered to each stream, so video on the audio filter must pass as well.
  for (int stream = 0; stream < 3; ++stream) {
    ASSERT_NE(bridge()->filter(stream), nullptr);
    for (const auto& c : cases) {
      CMediaType mt;
      mt.SetType(&c.major);
      mt.SetSubtype(&c.subtype);
      mt.SetFormatType(&c.format);
      // Only the video row carries a format block; the others are offered without one and must be
      // accepted all the same.
      if (c.with_video_info) mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof(vih));
      EXPECT_EQ(bridge()->filter(stream)->CheckMediaType(&mt), S_OK) << stream;
    }
  }
}

TEST_F(FennetTest, DropsSamplesAndCommandsWithoutEffect) {
  filter_result r{};
  object_->open(&r, 0, nullptr);
  object_->join_graph(&r, graph_);
  std::vector<BYTE> bytes(1000, 0x5A);
  for (int stream = 0; stream < 3; ++stream) {
    // The sample wraps the vector's own memory and has no allocator, so a filter that wrote to its
    // input would change bytes, which is compared at the end.
    CMediaSample sample(nullptr, bytes.data(), static_cast<long>(bytes.size()));
    sample.SetActualDataLength(static_cast<long>(bytes.size()));
    // In units of 100 ns this is a sample of 40 ms.
    REFERENCE_TIME start = 0, stop = 400000;
    sample.SetTime(&start, &stop);
    EXPECT_EQ(bridge()->filter(stream)->DoRenderSample(&sample), S_OK) << stream;
  }
  const unsigned char data[4] = {1, 2, 3, 4};
  // The braces turn the named codes into plain int, since the list needs one element type. Known,
  // zero, negative and very large codes are all sent.
  for (int code : {int{EVENT_VIDEO_SIZE}, int{COMMAND_VIDEO_DECODED_EVENT}, 0, -7, 99999}) object_->command(code, 1, 4, data);
  // Nothing may come back: no notification to the host, and a counter still at 0 after three
  // samples of 1000 bytes.
  EXPECT_TRUE(host_.records().empty());
  EXPECT_EQ(bytes, std::vector<BYTE>(1000, 0x5A));
  EXPECT_EQ(object_->get_counter(), 0u);
}

}  // namespace
