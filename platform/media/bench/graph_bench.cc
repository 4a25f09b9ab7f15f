// Throughput of a source -> transform -> renderer graph, and what an idle
// graph costs: memory, and CPU while paused (no thread should poll).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <thread>
#include <vector>

#include "platform/media/testing/test_filters.h"

namespace {

using namespace media_test;

// The renderer is a bare pointer; it stays valid because the graph holds the filter, so it must
// not be used after the graph is released.
struct Graph {
  CComPtr<IGraphBuilder> graph;
  CComPtr<IMediaControl> control;
  CComPtr<IMediaEvent> events;
  TestRenderer* renderer = nullptr;
};

// Makes a connected but stopped graph; without the transform, source and renderer are joined
// directly.
Graph build(long samples, bool transform) {
  Graph g;
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder, reinterpret_cast<void**>(&g.graph));
  g.graph.QueryInterface(IID_IMediaControl, &g.control);
  g.graph.QueryInterface(IID_IMediaEvent, &g.events);
  auto source = hold(new TestSource({.count = samples, .timestamps = false, .buffer_size = 1024, .buffers = 4}));
  g.renderer = new TestRenderer();
  auto renderer = hold(g.renderer);
  g.graph->AddFilter(source, L"Source");
  g.graph->AddFilter(renderer, L"Renderer");
  if (transform) {
    auto xform = hold(new TestTransform());
    g.graph->AddFilter(xform, L"Transform");
    g.graph->Connect(pin_of(source, PINDIR_OUTPUT), pin_of(xform, PINDIR_INPUT));
    g.graph->Connect(pin_of(xform, PINDIR_OUTPUT), pin_of(renderer, PINDIR_INPUT));
  } else {
    g.graph->Connect(pin_of(source, PINDIR_OUTPUT), pin_of(renderer, PINDIR_INPUT));
  }
  return g;
}

void BM_SamplesThroughSourceTransformRenderer(benchmark::State& state) {
  const long samples = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    // Building and stopping happen with the timer paused, so the cost of Run and of the streaming
    // up to the first event is what counts.
    Graph g = build(samples, true);
    state.ResumeTiming();
    g.control->Run();
    long code = 0;
    LONG_PTR p1, p2;
    // Blocks until the graph posts an event, for at most 60000 ms.
    g.events->GetEvent(&code, &p1, &p2, 60000);
    state.PauseTiming();
    g.control->Stop();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * samples);
}
BENCHMARK(BM_SamplesThroughSourceTransformRenderer)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Bytes in allocated heap chunks of the whole process, so only differences between two readings
// mean anything.
std::size_t heap_in_use() { return mallinfo2().uordblks; }

// User plus system time of all threads in the process, in seconds.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// 64 graphs built and paused (streaming threads alive, each renderer holding
// its first sample), as the program keeps them: heap per graph and the CPU
// the whole set uses in one second of real time.
void BM_IdleGraphs(benchmark::State& state) {
  constexpr int kGraphs = 64;
  for (auto _ : state) {
    std::size_t before = heap_in_use();
    std::vector<Graph> graphs;
    for (int i = 0; i < kGraphs; ++i) graphs.push_back(build(-1, true));
    // Read before Pause, so the figure covers graphs that are built and connected but have not
    // started streaming.
    std::size_t built = heap_in_use();
    for (Graph& g : graphs) g.control->Pause();
    // Pause may return before a graph has settled. Waiting for each state, up to 5000 ms, keeps
    // start-up work out of the CPU measurement.
    for (Graph& g : graphs) {
      OAFilterState s;
      g.control->GetState(5000, &s);
    }
    double cpu0 = cpu_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double cpu1 = cpu_seconds();
    state.counters["heap_bytes_per_stopped_graph"] = static_cast<double>(built - before) / kGraphs;
    // Over one second of sleep, 0.003 s of CPU time is reported as 3 ms.
    state.counters["cpu_ms_per_s_64_paused_graphs"] = (cpu1 - cpu0) * 1000.0;
    for (Graph& g : graphs) g.control->Stop();
  }
}
BENCHMARK(BM_IdleGraphs)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
