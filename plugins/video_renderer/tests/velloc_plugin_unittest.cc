// The Velloc plug-in object in a filter graph, and the module's exports as
// the engine loads them.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/core/module.h"
#include "plugins/interface/codes.h"
#include "plugins/interface/filter_factory.h"
#include "plugins/video_renderer/tests/graph_helpers.h"
#include "plugins/video_renderer/velloc.h"

namespace velloc_test {
namespace {

// Takes the plug-in object through the engine's sequence: open, join_graph, pins and commands,
// prune_graph, leave_graph. The fixture supplies a real filter graph and a recording host, and the
// tests look the renderers up in the graph by name to see what each step added or removed. Its
// object is declared after the host and the graph, so it is destroyed before both. The last two
// tests do without the fixture: one feeds the text renderer directly, the other loads the module
// and goes from its exports to a factory and an object.
class VellocObject : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterGraph,
                               reinterpret_cast<void**>(&graph_)),
              S_OK);
  }
  bool in_graph(const wchar_t* name) {
    // The lookup hands back a counted reference. The smart pointer drops it on return, so asking
    // does not keep a filter alive.
    CComPtr<IBaseFilter> f;
    return SUCCEEDED(graph_->FindFilterByName(name, &f));
  }
  // Opens the object before joining, and checks the result of open here because join_graph then
  // reuses the same structure. The caller gets the result of the join.
  filter_result join(IFilterGraph* graph = nullptr) {
    filter_result r{};
    object_.open(&r, 0, nullptr);
    EXPECT_EQ(r.code, 0);
    object_.join_graph(&r, graph != nullptr ? graph : graph_.get());
    return r;
  }

  recording_host host_;
  CComPtr<IFilterGraph> graph_;
  Velloc object_{&host_};
};

TEST_F(VellocObject, JoinAddsThreeRenderers) {
  const filter_result r = join();
  EXPECT_EQ(r.code, 0);
  EXPECT_STREQ(r.text, "[0] ok");
  EXPECT_TRUE(in_graph(L"video Pendra"));
  EXPECT_TRUE(in_graph(L"Audio Pendra"));
  EXPECT_TRUE(in_graph(L"Meta Pendra"));
  EXPECT_EQ(object_.get_kind(), 3);
  EXPECT_FALSE(object_.can_seek());
}

TEST_F(VellocObject, HandsOutTheInputPinsOfItsKinds) {
  join();
  struct pin_case {
    int kind;
    bool given;
  };
  // Kinds 0, 1 and 4 have an input pin. The others also return code 0 but leave the pointer as it
  // was, so a caller has to set it beforehand and look at it afterwards.
  for (const pin_case c : {pin_case{0, true}, pin_case{1, true}, pin_case{4, true}, pin_case{2, false},
                           pin_case{3, false}, pin_case{5, false}}) {
    // A value that is neither null nor a real pin tells an untouched pointer from one set to null.
    // It is compared, not dereferenced.
    IPin* sentinel = reinterpret_cast<IPin*>(0x1234);
    IPin* pin = sentinel;
    filter_result r{};
    object_.get_pin(&r, c.kind, &pin);
    EXPECT_EQ(r.code, 0) << c.kind;
    if (!c.given) {
      EXPECT_EQ(pin, sentinel) << c.kind;
      continue;
    }
    ASSERT_NE(pin, sentinel) << c.kind;
    PIN_DIRECTION dir{};
    pin->QueryDirection(&dir);
    EXPECT_EQ(dir, PINDIR_INPUT) << c.kind;
    // The pin comes with a reference that belongs to the caller.
    pin->Release();
  }
}

TEST_F(VellocObject, PruneRemovesTheUnconnectedRenderers) {
  join();
  CComPtr<video_source> source = new video_source();
  ASSERT_EQ(graph_->AddFilter(source.get(), L"source"), S_OK);
  IPin* in = nullptr;
  filter_result r{};
  object_.get_pin(&r, PIN_VIDEO_IN, &in);
  ASSERT_NE(in, nullptr);
  // This connection decides what survives: the prune below keeps the video renderer and takes out
  // the two whose pins are still free.
  ASSERT_EQ(graph_->ConnectDirect(source->GetPin(0), in, nullptr), S_OK);
  in->Release();
  object_.prune_graph(graph_.get());
  EXPECT_TRUE(in_graph(L"video Pendra"));
  EXPECT_FALSE(in_graph(L"Audio Pendra"));
  EXPECT_FALSE(in_graph(L"Meta Pendra"));
  ASSERT_NE(object_.video_filter(), nullptr);

  // Leaving takes out the renderer that pruning kept and clears the object's video filter. The
  // size command further down then has no filter to go to and must still return normally.
  object_.leave_graph(&r, graph_.get());
  EXPECT_EQ(r.code, 0);
  EXPECT_FALSE(in_graph(L"video Pendra"));
  EXPECT_EQ(object_.video_filter(), nullptr);
  const std::int32_t size[3] = {640, 480, 90};
  object_.command(EVENT_VIDEO_SIZE, 0, sizeof(size), reinterpret_cast<const unsigned char*>(size));  // ignored
}

TEST_F(VellocObject, PruneWithNothingConnectedRemovesAll) {
  join();
  object_.prune_graph(graph_.get());
  EXPECT_FALSE(in_graph(L"video Pendra"));
  EXPECT_EQ(object_.video_filter(), nullptr);
  const unsigned char on = 1;
  // Pruning alone has already cleared the video filter, so a command has to cope with that before
  // leave_graph is called.
  object_.command(COMMAND_VIDEO_DECODED_EVENT, 0, 1, &on);  // no filter: ignored
}

TEST_F(VellocObject, CommandsReachTheVideoFilter) {
  join();
  video_render_filter* video = object_.video_filter();
  ASSERT_NE(video, nullptr);
  struct size_case {
    unsigned bytes;
    int width, height, rotation;
  };
  const std::int32_t values[3] = {480, 640, 270};
  // The same three values are sent whole and then cut to 8 bytes. The shorter command sets the
  // rotation back to 0 instead of keeping the 270 of the one before.
  for (const size_case c : {size_case{12, 480, 640, 270}, size_case{8, 480, 640, 0}}) {
    object_.command(EVENT_VIDEO_SIZE, 0, c.bytes, reinterpret_cast<const unsigned char*>(values));
    const velloc::video_size_command got = video->video_size();
    EXPECT_EQ(got.width, c.width);
    EXPECT_EQ(got.height, c.height);
    EXPECT_EQ(got.rotation, c.rotation) << c.bytes;
  }

  // The frame-report switch: on with a non-zero byte, off with no data.
  ASSERT_EQ(video->SetMediaType(&static_cast<const CMediaType&>(video_type(MEDIASUBTYPE_RGB32, 2, 2))), S_OK);
  // The loop above left a size of 480 x 640, for which the 16-byte samples would be too short. At
  // 2 x 2 with four bytes to a pixel they fit exactly.
  video->set_video_size(2, 2, 0);
  std::vector<std::uint8_t> px(16, 3);
  const unsigned char on = 1;
  object_.command(COMMAND_VIDEO_DECODED_EVENT, 0, 1, &on);
  test_sample a(px, 0);
  video->render_frame(a.get());
  object_.command(COMMAND_VIDEO_DECODED_EVENT, 0, 0, nullptr);
  test_sample b(px, 40);
  video->render_frame(b.get());
  // Two frames were rendered and one report came, from the frame sent while the switch was on.
  EXPECT_EQ(host_.count(EVENT_VIDEO_DECODED), 1u);
  object_.command(12345, 0, 0, nullptr);  // other codes: ignored
}

TEST_F(VellocObject, AFilterThatCannotJoinIsReported) {
  struct refusal {
    const wchar_t* name;
    const char* text;
  };
  // Each round names one renderer for the wrapping graph to refuse. The error text has its own
  // wording for each, so it shows which one failed.
  for (const refusal c : {refusal{L"video Pendra", "[301] failed to create bridge filter [video render]"},
                          refusal{L"Meta Pendra", "[301] failed to create bridge filter [meta render]"},
                          refusal{L"Audio Pendra", "[301] failed to create bridge filter [audio render]"}}) {
    CComPtr<IFilterGraph> real;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterGraph,
                               reinterpret_cast<void**>(&real)),
              S_OK);
    refusing_graph graph(real.get(), c.name);
    // A new object and graph in each round keep the filters of an earlier failed join out of this
    // one.
    Velloc object(&host_);
    filter_result r{};
    object.open(&r, 0, nullptr);
    object.join_graph(&r, &graph);
    EXPECT_EQ(r.code, 301);
    EXPECT_STREQ(r.text, c.text);
    // Leaving is also called after a join that failed, when some of the renderers may be missing
    // from the graph.
    object.leave_graph(&r, &graph);
  }
}

TEST(VellocMetaFilter, TakesTextOnlyAndCountsNonEmptySamples) {
  HRESULT hr = S_OK;
  CComPtr<meta_render_filter> meta = new meta_render_filter(nullptr, &hr, nullptr, 0, nullptr);
  CMediaType text;
  text.SetType(&MEDIATYPE_Text);
  EXPECT_EQ(meta->CheckMediaType(&text), S_OK);
  const CMediaType video = video_type(MEDIASUBTYPE_RGB32, 8, 8);
  EXPECT_EQ(meta->CheckMediaType(&video), E_NOINTERFACE);
  std::vector<std::uint8_t> empty, line = {'h', 'i'};
  test_sample a(empty, 0), b(line, 0);
  // An empty sample is accepted with S_OK but not counted, so the two samples below give a count
  // of 1.
  EXPECT_EQ(meta->DoRenderSample(a.get()), S_OK);
  EXPECT_EQ(meta->DoRenderSample(b.get()), S_OK);
  EXPECT_EQ(meta->sample_count(), 1u);
}

TEST(VellocModule, ExportsAFactoryOfRendererObjects) {
  HMODULE module = LoadLibraryA("Velloc.dll");
  ASSERT_NE(module, nullptr) << platform::last_module_error();
  auto module_type = reinterpret_cast<get_module_type_fn>(GetProcAddress(module, "get_module_type"));
  auto filter_type = reinterpret_cast<get_filter_type_fn>(GetProcAddress(module, "get_filter_type"));
  auto load = reinterpret_cast<load_fn>(GetProcAddress(module, "load"));
  // The casts say nothing about whether an export was found, so the three pointers are tested
  // before the first call through them.
  ASSERT_TRUE(module_type && filter_type && load);
  EXPECT_EQ(module_type(), 0);
  EXPECT_EQ(filter_type(), 2);
  auto* factory = static_cast<filter_factory*>(load("Velloc", "text"));
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->name(), "Velloc");
  EXPECT_EQ(factory->text(), "text");
  recording_host host;
  filter_object* object = factory->create(&host);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->get_kind(), 3);
  // An object goes back to the factory that created it, and null is accepted there too.
  factory->destroy(object);
  factory->destroy(nullptr);
  // The factory has to go before the module is unloaded, since its code lives in that module.
  delete factory;
  FreeLibrary(module);
}

}  // namespace
}  // namespace velloc_test
