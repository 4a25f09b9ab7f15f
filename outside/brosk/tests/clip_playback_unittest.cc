// A recorder clip played through the adapter source plug-in (Glasko.so)
// over the clip-file library (Brosk.so) into a renderer on the platform's
// filter graph, without the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "outside/brosk/tests/clip_file.h"
#include "platform/core/module.h"
#include "platform/media/filter_graph.h"
#include "plugins/interface/tests/recording_host.h"
#include "plugins/interface/tests/recording_renderer.h"
#include "plugins/interface/codes.h"
#include "plugins/interface/filter_factory.h"
#include "plugins/interface/option_block.h"

namespace {

TEST(ClipPlayback, ClipPlaysToCompletionThroughTheAdapter) {
  const auto samples = clip_samples(4000);  // half a second at 8000 Hz
  const std::string path = write_clip(samples, 8000, 1);
  ASSERT_FALSE(path.empty());

  HMODULE glasko = LoadLibraryA("Glasko.dll");
  ASSERT_NE(glasko, nullptr) << platform::last_module_error();
  auto load = reinterpret_cast<load_fn>(GetProcAddress(glasko, "load"));
  ASSERT_NE(load, nullptr);
  auto* factory = static_cast<filter_factory*>(load("Brosk.dll", ""));
  factory->set_strings("ZARN/1.4.40", "KVR1");
  recording_host host;
  // The source is given a pointer to host, which lives on the stack, so the source has to be
  // destroyed before this function returns.
  filter_object* source = factory->create(&host);

  option_writer options;
  options.add_int("scpc", 2);
  options.add_int("scrt", 300);
  options.add_text("scu1", "file://" + path);
  options.add_int("scbt", 2000);
  filter_result result{};
  source->open(&result, options.size(), options.data());
  ASSERT_EQ(result.code, 0) << result.text;
  EXPECT_EQ(source->get_audio_codec(), 0) << "PCM goes to the renderer without a decoder";
  EXPECT_TRUE(source->can_seek());

  CComPtr<IGraphBuilder> graph;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             reinterpret_cast<void**>(&graph)),
            S_OK);
  source->join_graph(&result, graph);
  ASSERT_EQ(result.code, 0);
  CComPtr<IPin> out;
  source->get_pin(&result, PIN_AUDIO_OUT, &out);
  ASSERT_TRUE(out);

  auto* recorder = new recording_renderer(MEDIATYPE_Audio, FORMAT_WaveFormatEx);
  CComPtr<IBaseFilter> renderer;
  // The query takes a reference for renderer to hold. It keeps the object alive while the bare
  // pointer recorder is used for InputPin, bytes and wave_format, which IBaseFilter does not
  // offer.
  recorder->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&renderer));
  ASSERT_EQ(graph->AddFilter(renderer, L"clip recorder"), S_OK);
  ASSERT_EQ(graph->Connect(out, recorder->InputPin()), S_OK);

  CComPtr<IMediaControl> control;
  CComPtr<IMediaEvent> events;
  graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
  // Run may answer S_FALSE while the graph is still changing state, so the check is for success
  // and not for S_OK.
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  EXPECT_TRUE(host.wait_for(EVENT_SOURCE_COMPLETED)) << "the library's completion reaches the engine";
  long code = 0;
  // EC_COMPLETE comes from the graph once its renderer has reached the end of the stream, a signal
  // separate from the host event above. The clip lasts 4000 / 8000 s = 500 ms, well inside the
  // 5000 ms limit.
  EXPECT_EQ(events->WaitForCompletion(5000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  control->Stop();

  const auto* from = reinterpret_cast<const unsigned char*>(samples.data());
  // Comparing the 8000 bytes as a whole catches lost, repeated or reordered data, and header bytes
  // played as sound.
  EXPECT_EQ(recorder->bytes(), std::vector<unsigned char>(from, from + samples.size() * 2));
  const WAVEFORMATEX format = recorder->wave_format();
  EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(format.nSamplesPerSec, 8000u);
  EXPECT_EQ(format.nChannels, 1);
  EXPECT_EQ(format.wBitsPerSample, 16);
  const auto codes = host.codes();
  // A code that never came gives codes.size(), so a missing connected or started event fails the
  // comparisons below. A missing completed event is caught by wait_for above.
  auto position = [&](int c) { return std::find(codes.begin(), codes.end(), c) - codes.begin(); };
  EXPECT_LT(position(EVENT_SOURCE_CONNECTED), position(EVENT_SOURCE_STARTED));
  EXPECT_LT(position(EVENT_SOURCE_STARTED), position(EVENT_SOURCE_COMPLETED));

  // The source leaves the graph first, then the reference to its pin is dropped, and only then
  // does it go back to the factory that made it, which is deleted last.
  source->leave_graph(&result, graph);
  out.Release();
  renderer.Release();
  graph.Release();
  factory->destroy(source);
  delete factory;
}

}  // namespace
