// CPU per 1280 x 720 frame from an I420 sample to pixels in a window, under
// the X display: Velloc's render filter (a child window of an owner window,
// Direct2D or GDI back-end, presented by the window layer's SDL display)
// against a minimal reference loop (sws_scale into an SDL streaming
// texture, presented). The same two frames alternate in both. Each mode
// runs in its own process, as SDL wants its video on one thread:
//   velloc_frame_bench velloc [d2d|gdi] [FRAMES]
//   velloc_frame_bench reference [FRAMES]
// Prints the process CPU time (every thread) per frame. Each frame is on the
// screen before the next one is rendered, as in the reference loop: the
// display would otherwise show only the newest of frames that come faster
// than it draws them, and the figure would count frames never drawn.
#include <SDL2/SDL.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "platform/ui/display.h"
#include "plugins/video_renderer/tests/filter_fixture.h"
#include "plugins/video_renderer/tests/owner_window.h"
#include "plugins/video_renderer/tests/video_frames.h"

namespace {

constexpr int kW = 1280, kH = 720;

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::vector<std::vector<std::uint8_t>> frames() {
  return {velloc_test::i420_frame(kW, kH, [](int x, int y) { return ((x / 40 + y / 40) & 1) ? 0xFF8000u : 0x0040FFu; }),
          velloc_test::i420_frame(kW, kH, [](int x, int y) { return ((x / 40 + y / 40) & 1) ? 0x0040FFu : 0xFF8000u; })};
}

void print(const char* what, int count, double cpu) {
  std::printf("%-28s %d frames  %.3f ms CPU per frame\n", what, count, cpu * 1000.0 / count);
}

int run_velloc(const char* backend, int count) {
  ::setenv("VELLOC_BACKEND", backend, 1);
  velloc_test::owner_window owner(kW, kH);
  HRESULT hr = S_OK;
  CComPtr<video_render_filter> filter = new video_render_filter(nullptr, &hr, nullptr, 0, nullptr);
  filter->put_Owner(reinterpret_cast<OAHWND>(owner.handle()));
  filter->SetWindowPosition(0, 0, kW, kH);
  const CMediaType mt = velloc_test::video_type(MEDIASUBTYPE_I420, kW, kH);
  if (filter->SetMediaType(&mt) != S_OK) return std::fprintf(stderr, "no I420 connection\n"), 1;
  auto f = frames();
  // Warm-up: the window and the back-end's target exist before timing.
  for (int i = 0; i < 10; ++i) {
    velloc_test::test_sample s(f[i & 1], 0, false);
    filter->render_frame(s.get());
    owner.pump_until([] { return true; }, 0);
    platform::ui::display_flush();
  }
  owner.native_window();  // everything so far on the screen
  const double start = cpu_seconds();
  for (int i = 0; i < count; ++i) {
    velloc_test::test_sample s(f[i & 1], 0, false);
    filter->render_frame(s.get());
    owner.pump_until([] { return true; }, 0);
    platform::ui::display_flush();
  }
  owner.native_window();
  print((std::string("velloc ") + backend).c_str(), count, cpu_seconds() - start);
  filter->OnStopStreaming();
  return 0;
}

int run_reference(int count) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return std::fprintf(stderr, "%s\n", SDL_GetError()), 1;
  SDL_Window* window = SDL_CreateWindow("reference", 40, 40, kW, kH, 0);
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
  SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kW, kH);
  SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_YUV420P, kW, kH, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr,
                                   nullptr);
  if (window == nullptr || renderer == nullptr || texture == nullptr || sws == nullptr)
    return std::fprintf(stderr, "no SDL window or scaler\n"), 1;
  auto f = frames();
  auto one = [&](const std::vector<std::uint8_t>& frame) {
    const std::uint8_t* planes[4] = {frame.data(), frame.data() + kW * kH, frame.data() + kW * kH * 5 / 4, nullptr};
    const int strides[4] = {kW, kW / 2, kW / 2, 0};
    void* pixels = nullptr;
    int pitch = 0;
    SDL_LockTexture(texture, nullptr, &pixels, &pitch);
    std::uint8_t* out[4] = {static_cast<std::uint8_t*>(pixels), nullptr, nullptr, nullptr};
    const int out_strides[4] = {pitch, 0, 0, 0};
    sws_scale(sws, planes, strides, 0, kH, out, out_strides);
    SDL_UnlockTexture(texture);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
  };
  for (int i = 0; i < 10; ++i) one(f[i & 1]);
  const double start = cpu_seconds();
  for (int i = 0; i < count; ++i) one(f[i & 1]);
  print("reference sws+SDL texture", count, cpu_seconds() - start);
  sws_freeContext(sws);
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "velloc";
  if (mode == "reference") return run_reference(argc > 2 ? std::atoi(argv[2]) : 300);
  return run_velloc(argc > 2 ? argv[2] : "d2d", argc > 3 ? std::atoi(argv[3]) : 300);
}
