/*
 * Drives a filter graph through its COM interfaces, using small test sources, renderers and a
 * transform. The fixture creates a graph and asks it for its control and event interfaces; a test
 * then adds filters, joins an output pin to an input pin and, where streaming matters, runs the
 * graph. Results come back as return codes, queued events and the renderer's list of samples.
 * Connections are made upstream first and while the graph is stopped, since the graph refuses them
 * otherwise. Samples arrive on another thread, so a test waits for an event or a sample count
 * before it reads the list.
 */
#include <gtest/gtest.h>

#include "platform/media/filter_graph.h"
#include "platform/media/inftee.h"
#include "platform/media/testing/test_filters.h"

namespace {

using namespace media_test;

// The three members are interfaces of one graph object. gtest builds a new fixture for each test,
// so filter names and queued events do not carry over.
class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph_)),
              S_OK);
    graph_.QueryInterface(IID_IMediaControl, &control_);
    graph_.QueryInterface(IID_IMediaEventEx, &events_);
  }
  // The test body's own filter pointers are gone by now, so streaming is stopped before the
  // graph's references go too. control_ is null when SetUp failed to create the graph.
  void TearDown() override {
    if (control_) control_->Stop();
  }
  CComPtr<IBaseFilter> AddSource(const SourceConfig& config = {}, const wchar_t* name = L"Source") {
    auto f = hold(new TestSource(config));
    EXPECT_EQ(graph_->AddFilter(f, name), S_OK);
    return f;
  }
  // Accepts success codes other than S_OK, because a name already in use still adds the filter,
  // under a changed name.
  CComPtr<IBaseFilter> AddRenderer(const wchar_t* name, const GUID& accepted = MEDIATYPE_Test) {
    auto f = hold(new TestRenderer(accepted));
    EXPECT_TRUE(SUCCEEDED(graph_->AddFilter(f, name)));
    return f;
  }
  // The cast is unchecked: pass only filters that came from AddRenderer.
  static TestRenderer* renderer(IBaseFilter* f) { return static_cast<TestRenderer*>(f); }
  // Events until the queue stays empty for a short real time.
  std::vector<long> DrainEvents(long wait_ms = 200) {
    std::vector<long> codes;
    long code;
    LONG_PTR p1, p2;
    while (events_->GetEvent(&code, &p1, &p2, wait_ms) == S_OK) codes.push_back(code);
    return codes;
  }

  CComPtr<IGraphBuilder> graph_;
  CComPtr<IMediaControl> control_;
  CComPtr<IMediaEventEx> events_;
};

TEST_F(GraphTest, ConnectionErrorsAreReportedNotHidden) {
  auto source = AddSource();
  auto r1 = AddRenderer(L"R1");
  auto wrong = AddRenderer(L"Video only", MEDIATYPE_Video);
  auto outside = hold(new TestRenderer());  // never added
  CComPtr<IPin> out = pin_of(source, PINDIR_OUTPUT), in1 = pin_of(r1, PINDIR_INPUT);

  EXPECT_EQ(graph_->Connect(in1, out), VFW_E_INVALID_DIRECTION);
  EXPECT_EQ(graph_->Connect(out, pin_of(outside, PINDIR_INPUT)), VFW_E_NOT_IN_GRAPH);
  // Only failure is asked for here, not a particular code. The failed attempt must also leave the
  // output free, or the next connection could not succeed.
  EXPECT_FALSE(SUCCEEDED(graph_->Connect(out, pin_of(wrong, PINDIR_INPUT))));
  EXPECT_EQ(graph_->Connect(out, in1), S_OK);
  EXPECT_EQ(graph_->Connect(out, in1), VFW_E_ALREADY_CONNECTED);
  auto r2 = AddRenderer(L"R2");
  EXPECT_EQ(graph_->Connect(out, pin_of(r2, PINDIR_INPUT)), VFW_E_ALREADY_CONNECTED);
  EXPECT_EQ(graph_->Connect(nullptr, in1), E_POINTER);

  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(in1->ConnectionMediaType(&mt), S_OK);
  EXPECT_TRUE(mt.majortype == MEDIATYPE_Test);
  // ConnectionMediaType fills in a copy whose format block belongs to the caller.
  FreeMediaType(mt);
  EXPECT_EQ(pin_of(r2, PINDIR_INPUT)->ConnectionMediaType(&mt), VFW_E_NOT_CONNECTED);
}

TEST_F(GraphTest, ConnectingOrDisconnectingWhileRunningIsRefused) {
  auto source = AddSource({.count = -1});
  auto r1 = AddRenderer(L"R1");
  auto r2 = AddRenderer(L"R2");
  CComPtr<IPin> out = pin_of(source, PINDIR_OUTPUT);
  ASSERT_EQ(graph_->Connect(out, pin_of(r1, PINDIR_INPUT)), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  // The output is already connected, so this code also shows that the running state is checked
  // before the pins are: stopped, the same call would give VFW_E_ALREADY_CONNECTED.
  EXPECT_EQ(graph_->Connect(pin_of(source, PINDIR_OUTPUT), pin_of(r2, PINDIR_INPUT)), VFW_E_NOT_STOPPED);
  EXPECT_EQ(graph_->Disconnect(out), VFW_E_NOT_STOPPED);
  EXPECT_EQ(control_->Stop(), S_OK);
  EXPECT_EQ(graph_->Disconnect(out), S_OK);
  EXPECT_EQ(graph_->Disconnect(out), S_FALSE);
}

TEST_F(GraphTest, FiltersAreNamedUniquelyFoundAndRemoved) {
  auto a = AddRenderer(L"Renderer");
  auto b = hold(new TestRenderer());
  EXPECT_EQ(graph_->AddFilter(b, L"Renderer"), VFW_S_DUPLICATE_NAME);
  // The name is new, so the refusal is about the filter, which is already in the graph.
  EXPECT_EQ(graph_->AddFilter(b, L"Again"), E_INVALIDARG);
  FILTER_INFO info{};
  ASSERT_EQ(b->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(std::wstring(info.achName), L"Renderer 0001");
  EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(graph_.get()));
  // QueryFilterInfo hands out the graph pointer with a reference of its own.
  info.pGraph->Release();

  CComPtr<IBaseFilter> found;
  EXPECT_EQ(graph_->FindFilterByName(L"Renderer 0001", &found), S_OK);
  EXPECT_EQ(found.get(), b.get());
  CComPtr<IEnumFilters> all;
  ASSERT_EQ(graph_->EnumFilters(&all), S_OK);
  IBaseFilter* list[3] = {};
  ULONG n = 0;
  // Asking for three when two exist gives S_FALSE, yet the two returned pointers are valid and
  // carry references that the loop below releases.
  EXPECT_EQ(all->Next(3, list, &n), S_FALSE);
  EXPECT_EQ(n, 2u);
  for (ULONG i = 0; i < n; ++i) list[i]->Release();

  EXPECT_EQ(graph_->RemoveFilter(a), S_OK);
  EXPECT_EQ(graph_->RemoveFilter(a), VFW_E_NOT_FOUND);
  CComPtr<IBaseFilter> gone;
  // "Renderer 0001" is still in the graph, so the lookup must compare whole names and not
  // prefixes.
  EXPECT_EQ(graph_->FindFilterByName(L"Renderer", &gone), VFW_E_NOT_FOUND);
}

TEST_F(GraphTest, RemovingAConnectedFilterDisconnectsBothEnds) {
  auto source = AddSource();
  auto r = AddRenderer(L"R");
  CComPtr<IPin> out = pin_of(source, PINDIR_OUTPUT);
  ASSERT_EQ(graph_->Connect(out, pin_of(r, PINDIR_INPUT)), S_OK);
  EXPECT_EQ(graph_->RemoveFilter(r), S_OK);
  CComPtr<IPin> peer;
  // The source stays in the graph, so its pin must have let go of the removed renderer.
  EXPECT_EQ(out->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
}

TEST_F(GraphTest, InfiniteTeeAlwaysOffersOneFreeOutput) {
  CComPtr<IBaseFilter> tee;
  ASSERT_EQ(CoCreateInstance(CLSID_InfTee, nullptr, CLSCTX_ALL, IID_IBaseFilter, reinterpret_cast<void**>(&tee)), S_OK);
  ASSERT_EQ(graph_->AddFilter(tee, L"I-Pin Tee Filter"), S_OK);
  auto source = AddSource();
  EXPECT_FALSE(pin_of(tee, PINDIR_OUTPUT, 1));
  // An output cannot connect before the input has a type.
  auto r0 = AddRenderer(L"R0");
  EXPECT_FALSE(SUCCEEDED(graph_->Connect(pin_of(tee, PINDIR_OUTPUT, 0), pin_of(r0, PINDIR_INPUT))));
  ASSERT_EQ(graph_->Connect(pin_of(source, PINDIR_OUTPUT), pin_of(tee, PINDIR_INPUT)), S_OK);
  // Connecting output i makes output i + 1 appear and no more: after i = 0 the tee has outputs 0
  // and 1, after i = 2 it has 0 to 3 with only 3 free. The first round reuses r0, which the
  // refused attempt above left unconnected.
  for (int i = 0; i < 3; ++i) {
    auto r = i == 0 ? r0 : AddRenderer(i == 1 ? L"R1" : L"R2");
    CComPtr<IPin> out = pin_of(tee, PINDIR_OUTPUT, i);
    ASSERT_TRUE(out) << i;
    ASSERT_EQ(graph_->Connect(out, pin_of(r, PINDIR_INPUT)), S_OK) << i;
    EXPECT_TRUE(pin_of(tee, PINDIR_OUTPUT, i + 1)) << "free output after " << i;
    EXPECT_FALSE(pin_of(tee, PINDIR_OUTPUT, i + 2));
  }
}

TEST_F(GraphTest, AudioAndVideoInterfacesGoToTheFilterThatOffersThem) {
  AddRenderer(L"R");
  const IID* routed[] = {&IID_IBasicAudio, &IID_IBasicVideo, &IID_IBasicVideo2, &IID_IVideoWindow};
  for (const IID* iid : routed) {
    // Starts non-null, so the check shows that the graph clears the pointer when no filter offers
    // the interface.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(graph_->QueryInterface(*iid, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
  }
  CComPtr<IMediaSeeking> seeking;
  EXPECT_EQ(graph_.QueryInterface(IID_IMediaSeeking, &seeking), S_OK);
  CComPtr<IMediaFilter> filter;
  EXPECT_EQ(graph_.QueryInterface(IID_IMediaFilter, &filter), S_OK);
}

TEST_F(GraphTest, StatesFollowTheCallsAndTheEventHandleSignalsEvents) {
  auto source = AddSource({.count = 3, .timestamps = false});
  auto r = AddRenderer(L"R");
  ASSERT_EQ(graph_->Connect(pin_of(source, PINDIR_OUTPUT), pin_of(r, PINDIR_INPUT)), S_OK);
  OAFilterState state = -1;
  EXPECT_EQ(control_->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
  // Pause may return before the first sample has reached the renderer, with a success code other
  // than S_OK. The GetState call below therefore waits up to five seconds for the change to
  // finish.
  EXPECT_TRUE(SUCCEEDED(control_->Pause()));
  EXPECT_EQ(control_->GetState(5000, &state), S_OK);
  EXPECT_EQ(state, State_Paused);
  OAEVENT handle = 0;
  ASSERT_EQ(events_->GetEventHandle(&handle), S_OK);
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 0), WAIT_TIMEOUT);
  EXPECT_EQ(control_->Run(), S_OK);
  EXPECT_EQ(control_->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Running);
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 5000), WAIT_OBJECT_0);
  long code;
  LONG_PTR p1, p2;
  EXPECT_EQ(events_->GetEvent(&code, &p1, &p2, 0), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  // The handle follows the queue: waiting on it removes nothing, and it goes back to unsignalled
  // once GetEvent has taken the last event. A further GetEvent with no wait then gives E_ABORT.
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 0), WAIT_TIMEOUT);
  EXPECT_EQ(events_->GetEvent(&code, &p1, &p2, 0), E_ABORT);
  EXPECT_EQ(control_->Stop(), S_OK);
  EXPECT_EQ(control_->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
}

TEST_F(GraphTest, AFailingSourceRaisesErrorAbort) {
  auto source = AddSource({.count = 3, .timestamps = false, .fail_at = E_UNEXPECTED});
  auto r = AddRenderer(L"R");
  ASSERT_EQ(graph_->Connect(pin_of(source, PINDIR_OUTPUT), pin_of(r, PINDIR_INPUT)), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  // The source ends the stream downstream, then reports the error.
  long code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  ASSERT_EQ(events_->GetEvent(&code, &p1, &p2, 5000), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  ASSERT_EQ(events_->GetEvent(&code, &p1, &p2, 5000), S_OK);
  EXPECT_EQ(code, EC_ERRORABORT);
  EXPECT_EQ(p1, E_UNEXPECTED);
  EXPECT_TRUE(DrainEvents().empty());
  // The source was set up for three samples, but the failure cut the stream short after two.
  EXPECT_EQ(renderer(r)->rendered().size(), 2u);
}

TEST_F(GraphTest, TransformSitsBetweenSourceAndRenderer) {
  auto source = AddSource({.count = 4, .timestamps = false});
  auto xform = hold(new TestTransform());
  ASSERT_EQ(graph_->AddFilter(xform, L"Transform"), S_OK);
  auto r = AddRenderer(L"R");
  // The output cannot connect before the input.
  EXPECT_FALSE(SUCCEEDED(graph_->Connect(pin_of(xform, PINDIR_OUTPUT), pin_of(r, PINDIR_INPUT))));
  ASSERT_EQ(graph_->Connect(pin_of(source, PINDIR_OUTPUT), pin_of(xform, PINDIR_INPUT)), S_OK);
  ASSERT_EQ(graph_->Connect(pin_of(xform, PINDIR_OUTPUT), pin_of(r, PINDIR_INPUT)), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_TRUE(renderer(r)->wait_rendered(4));
  // The source numbers its samples 0 to 3 and the transform adds one to each, so this list shows
  // that the data really passed through it.
  EXPECT_EQ(renderer(r)->rendered(), (std::vector<std::uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(DrainEvents(), std::vector<long>{EC_COMPLETE});
  // Seeking reaches the source through the transform's output pin.
  CComPtr<IMediaSeeking> seeking;
  ASSERT_EQ(graph_.QueryInterface(IID_IMediaSeeking, &seeking), S_OK);
  LONGLONG duration = 0;
  EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
  // Four samples of 100000 units of 100 ns, or 10 ms each, make 40 ms.
  EXPECT_EQ(duration, 4 * 100000);
}

}  // namespace
