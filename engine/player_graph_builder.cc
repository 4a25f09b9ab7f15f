/*
 * Assembles a playback graph and controls it through DirectShow interfaces. The source is loaded
 * first because its codecs decide which decoders follow; then comes the renderer, and only then is
 * everything connected. The controls ask the graph for an interface at each call and do nothing,
 * or return a fallback value, when it has none. The window methods share the window, video size
 * and aspect choice that set_video_window stores, so that call comes before toggle_full_screen.
 * Events go to the owner until destruction begins.
 */
#include "engine/player_graph_builder.h"

#include <cmath>
#include <cstdlib>

#include "engine/module_names.h"
#include "platform/media/guids.h"
#include "plugins/interface/module_codec.h"

namespace {

constexpr long kChildClipSiblings = 0x44000000;
// A mask of the bits to keep: it clears 0x00C40000. kEdgeBits below is the opposite, bits to
// remove, and is inverted where it is used.
constexpr long kCaptionThickFrameMask = static_cast<long>(0xFF3BFFFF);
constexpr long kEdgeBits = 0x20301;
constexpr long kTopmost = 0x8;

// A null graph or an unsupported interface gives a null pointer, which callers must test. The
// smart pointer releases the reference when it goes out of scope.
template <class I>
CComPtr<I> graph_interface(IGraphBuilder* graph, REFIID iid) {
  CComPtr<I> out;
  if (graph != nullptr) graph->QueryInterface(iid, reinterpret_cast<void**>(&out));
  return out;
}

RECT to_rect(const window_ops::rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

}  // namespace

player_graph_builder::player_graph_builder(owner_callback owner) : graph_builder(std::move(owner)) {}

player_graph_builder::~player_graph_builder() {
  retiring_.store(true);
  teardown();
}

// Null means that no audio decoder is loaded and the build goes on without one. Codecs not named
// here go to the unified decoder, so an unknown audio codec does not fail at this point, while an
// unknown video codec does.
const char* player_graph_builder::audio_decoder_for(int codec) const {
  switch (codec) {
    case CODEC_NONE:
    case CODEC_210: return nullptr;
    case CODEC_AAC: return "aac_decoder";
    case CODEC_MPA: return "mp3_decoder";
    case CODEC_SPEEX: return "speex_decoder";
    default: return "unified_decoder";
  }
}

filter_result player_graph_builder::build(const std::string& loader, const std::string& renderer, unsigned size,
                                          const unsigned char* options) {
  filter_result result = create_graph();
  if (result.code != RESULT_OK) return result;
  result = load_filter(loader, size, options, &source_);
  // A failure here or below returns at once and leaves the filters loaded so far in the graph;
  // player_Impl::open then stops the graph, and the destructor tears it down.
  if (result.code != RESULT_OK) return result;
  if (const int video = source_->get_video_codec(); video != 0) {
    std::string module;
    if (!module_name_for("decoder", codec_name(video), module))
      return make_filter_result(RESULT_UNSUPPORTED_CODEC, codec_name(video));
    filter_object* decoder = nullptr;
    result = load_filter(module, 0, nullptr, &decoder);
    // Recorded before the result is checked, so a decoder handed back together with an error is
    // still in the chain.
    if (decoder != nullptr) video_chain_.push_back(decoder);
    if (result.code != RESULT_OK) return result;
  }
  if (const char* module = audio_decoder_for(source_->get_audio_codec())) {
    filter_object* decoder = nullptr;
    result = load_filter(module, 0, nullptr, &decoder);
    if (decoder != nullptr) audio_chain_.push_back(decoder);
    if (result.code != RESULT_OK) return result;
  }
  result = load_renderer(renderer, size, options);
  if (result.code != RESULT_OK) return result;
  return connect_graph();
}

RECT player_graph_builder::fit_video(int w, int h, const RECT& client) {
  const int W = client.right - client.left;
  const int H = client.bottom - client.top;
  if (w == 0 || h == 0) return RECT{};
  int width = 0, height = 0;
  // The width the video would have at the client's full height decides which side limits it. For
  // 640 x 480 it is 800 at height 600: a 1000 x 600 client gives 800 x 600 with 100 free on the
  // left and right, while a 400 x 600 client is too narrow and gives 400 x 300 with 150 free above
  // and below.
  const int full_width = window_ops::mul_div(w, H, h);
  if (full_width == -1) return RECT{};
  if (W < full_width) {
    width = W;
    height = window_ops::mul_div(W, h, w);
  } else {
    height = H;
    width = window_ops::mul_div(H, w, h);
  }
  if (width == -1 || height == -1) return RECT{};
  RECT r;
  r.left = client.left + (W - width) / 2;
  r.top = client.top + (H - height) / 2;
  r.right = r.left + width;
  r.bottom = r.top + height;
  return r;
}

void player_graph_builder::set_video_window(HWND window, bool keep_aspect) {
  if (window == nullptr || !graph_) return;
  window_ = window;
  keep_aspect_ = keep_aspect;
  const RECT client = to_rect(window_ops::client_rect(window));
  if (auto video = graph_interface<IVideoWindow>(graph_, IID_IVideoWindow)) {
    const OAHWND owner = reinterpret_cast<OAHWND>(window);
    video->put_Owner(owner);
    video->put_MessageDrain(owner);
    video->put_WindowStyle(kChildClipSiblings);
    video->put_Visible(TRUE);
    video->put_AutoShow(TRUE);
    video->SetWindowForeground(TRUE);
    video->put_BorderColor(0);
    video->put_WindowStyle(0);
    if (auto basic = graph_interface<IBasicVideo2>(graph_, IID_IBasicVideo2)) {
      long w = 0, h = 0;
      // If the size cannot be read, the one from an earlier call stays in use; with none known,
      // fit_video returns an empty rectangle.
      if (SUCCEEDED(basic->GetVideoSize(&w, &h))) {
        video_width_ = static_cast<int>(w);
        video_height_ = static_cast<int>(h);
      }
    }
    // The window has an owner by now, so its position is given in the owner's client coordinates,
    // the same as this rectangle.
    const RECT r = keep_aspect ? fit_video(video_width_, video_height_, client) : client;
    video->SetWindowPosition(r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
  client_ = client;
}

void player_graph_builder::toggle_full_screen(const RECT& monitor) {
  auto video = graph_interface<IVideoWindow>(graph_, IID_IVideoWindow);
  if (!video) return;
  if (!full_screen_) {
    // The place and styles are saved before anything is changed, because leaving full screen
    // restores exactly these.
    saved_rect_ = to_rect(window_ops::client_rect(window_));
    video->get_WindowStyle(&saved_style_);
    video->get_WindowStyleEx(&saved_style_ex_);
    // Without an owner the video window is placed in screen coordinates, which the monitor
    // rectangle uses. The message drain stays on window_, so mouse and keyboard input still
    // arrives there.
    video->put_Owner(0);
    video->put_MessageDrain(reinterpret_cast<OAHWND>(window_));
    video->put_WindowStyle(saved_style_ & kCaptionThickFrameMask);
    video->put_WindowStyleEx((saved_style_ex_ & ~kEdgeBits) | kTopmost);
    video->SetWindowPosition(monitor.left, monitor.top, monitor.right - monitor.left, monitor.bottom - monitor.top);
    full_screen_ = true;
    return;
  }
  const RECT r = keep_aspect_ ? fit_video(video_width_, video_height_, saved_rect_) : saved_rect_;
  video->SetWindowPosition(r.left, r.top, r.right - r.left, r.bottom - r.top);
  video->put_Owner(reinterpret_cast<OAHWND>(window_));
  video->put_WindowStyle(saved_style_);
  video->put_WindowStyleEx(saved_style_ex_);
  full_screen_ = false;
  window_ops::bring_to_front(window_);
}

// The attenuation shrinks by a factor of 1.065 with each level, and the cast cuts towards zero:
// level 1 gives -9389, level 50 gives -429 and level 99 gives -19. The formula would still give
// -18 at 100, so full volume is a case of its own.
long player_graph_builder::level_to_volume(int level) {
  if (level <= 0) return -10000;
  if (level >= 100) return 0;
  return static_cast<long>(-10000.0 * std::pow(1.065, -level));
}

// Tries all levels instead of inverting the formula, so a value from level_to_volume leads back to
// its own level in spite of the cut fractions. On a tie the lower level wins: -21 lies midway
// between level 97 (-22) and level 98 (-20) and gives 97.
int player_graph_builder::volume_to_level(long volume) {
  int best = 0;
  long best_distance = std::labs(volume - level_to_volume(0));
  for (int level = 1; level <= 100; ++level) {
    const long distance = std::labs(volume - level_to_volume(level));
    if (distance < best_distance) {
      best = level;
      best_distance = distance;
    }
  }
  return best;
}

void player_graph_builder::set_volume(int level) {
  auto audio = graph_interface<IBasicAudio>(graph_, IID_IBasicAudio);
  if (audio) audio->put_Volume(level_to_volume(level));
}

int player_graph_builder::get_volume() {
  auto audio = graph_interface<IBasicAudio>(graph_, IID_IBasicAudio);
  long volume = 0;
  // player_Impl::get_play_volume takes -1 as a sign to answer with its own stored level.
  if (!audio || FAILED(audio->get_Volume(&volume))) return -1;
  return volume_to_level(volume);
}

void player_graph_builder::get_positions(std::int64_t* current, std::int64_t* stop) {
  auto seeking = graph_interface<IMediaSeeking>(graph_, IID_IMediaSeeking);
  LONGLONG c = 0, s = 0;
  // On failure the caller's variables are left untouched, so they need a value beforehand. Either
  // pointer may be null.
  if (!seeking || FAILED(seeking->GetPositions(&c, &s))) return;
  if (current != nullptr) *current = c;
  if (stop != nullptr) *stop = s;
}

void player_graph_builder::seek(std::int64_t seconds) {
  auto seeking = graph_interface<IMediaSeeking>(graph_, IID_IMediaSeeking);
  if (!seeking) return;
  seeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME);
  // Media time counts in units of 100 ns, so 90 seconds become 900,000,000. The stop position is
  // left as it is.
  LONGLONG position = seconds * 10000000LL;
  seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

void player_graph_builder::set_rate(double rate) {
  if (auto seeking = graph_interface<IMediaSeeking>(graph_, IID_IMediaSeeking)) seeking->SetRate(rate);
}

double player_graph_builder::get_rate() {
  auto seeking = graph_interface<IMediaSeeking>(graph_, IID_IMediaSeeking);
  double rate = 0;
  // Zero stands for a rate that could not be read.
  if (!seeking || FAILED(seeking->GetRate(&rate))) return 0;
  return rate;
}

void player_graph_builder::on_event(int code, int param, unsigned size, const unsigned char* data) {
  // The flag is atomic because filter threads may still deliver events while the destructor runs
  // on another thread.
  if (retiring_.load()) return graph_builder::on_event(code, param, size, data);
  call_owner(code, param, size, data);
}
