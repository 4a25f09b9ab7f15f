// Whatever a server may answer to the load client's viewer: the input is
// cut into chunks at the bytes that follow each '\n' so that replies,
// descriptions and frames meet the viewer in every phase.
#include <cstddef>
#include <cstdint>

#include "streaming/server/bench/load_viewer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rtspload::LoadViewer viewer("rtsp://127.0.0.1:554/live");
  viewer.Start(0);
  std::int64_t now = 0;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= size; ++i) {
    if (i < size && data[i] != '\n') continue;
    const std::size_t end = i < size ? i + 1 : size;
    if (end > from && !viewer.Receive(data + from, static_cast<int>(end - from), now += 1000)) break;
    viewer.TakeOutput();
    viewer.Tick(now);
    from = end;
  }
  viewer.window_spread_us();
  viewer.window_lost();
  viewer.StartWindow(now);
  return 0;
}
