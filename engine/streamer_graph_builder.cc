/*
 * Builds a DirectShow graph that captures video and audio, encodes them and feeds both into one
 * sink. build loads the sink first, then adds the branches whose encoder is named, and joins the
 * encoders to the sink at the end. The video branch is split by a tee, one output for the preview
 * window and one for the encoder. Device names, picture size, rates and voice limits are read from
 * fields while the graph is built, so they must be set beforehand; only the preview can be moved
 * afterwards. A step that fails returns its result at once and leaves what was already added in
 * place.
 */
#include "engine/streamer_graph_builder.h"

#include <cstdio>

#include "common/format.h"
#include "common/text.h"
#include "engine/capture_devices.h"
#include "engine/graph_builder.h"
#include "platform/media/guids.h"
#include "plugins/interface/codes.h"
#include "plugins/interface/option_block.h"

namespace {

// Shared by add_preview and move_preview so that a moved preview keeps its style; visibility is
// switched on separately with put_Visible.
constexpr long kPreviewStyle = 0x46000000;

// The status in r is dropped, so a null pin is the only sign that the object has none of that
// kind; callers have to test for it.
CComPtr<IPin> object_pin(filter_object* object, int kind) {
  CComPtr<IPin> pin;
  filter_result r{};
  object->get_pin(&r, kind, &pin);
  return pin;
}

}  // namespace

streamer_graph_builder::streamer_graph_builder(owner_callback owner) : graph_builder(std::move(owner)) {}

// Teardown runs in this destructor, while the members of this class still exist and its overrides
// still apply.
streamer_graph_builder::~streamer_graph_builder() { teardown(); }

void streamer_graph_builder::on_event(int code, int param, unsigned size, const unsigned char* data) {
  call_owner(code, param, size, data);
}

// Any encoder other than mjpeg_encoder gets an empty text, which build_video passes on with size
// 0. With 15 fps, a bit rate of 500000 and an interval of 30 the text is
// "fps=15.000000;bitrate=500000;iframe=30".
std::string streamer_graph_builder::video_encoder_text(const std::string& module) const {
  if (module != "mjpeg_encoder") return {};
  return zelbase::format("fps=%f;bitrate=%d;iframe=%d", static_cast<double>(frame_rate_), bit_rate_, key_interval_);
}

// With voice detection off the block is empty, and build_audio then passes a null pointer and size
// 0 to the encoder.
std::vector<std::uint8_t> streamer_graph_builder::audio_encoder_block() const {
  if (!vad_) return {};
  option_writer w;
  w.add_int("lAmp", vad_low_);
  w.add_int("hAmp", vad_high_);
  return {w.bytes().begin(), w.bytes().end()};
}

void streamer_graph_builder::configure_video(IBaseFilter* capture) {
  AM_MEDIA_TYPE* mt = nullptr;
  CComPtr<ICaptureGraphBuilder2> capture_builder;
  CComPtr<IAMStreamConfig> config;
  // Reached only when both exist (checked by the caller).
  CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                   reinterpret_cast<void**>(&capture_builder));
  capture_builder->SetFiltergraph(graph_);
  capture_builder->FindInterface(&PIN_CATEGORY_CAPTURE, nullptr, capture, IID_IAMStreamConfig,
                                 reinterpret_cast<void**>(&config));
  // GetFormat allocates both the media type and its format block, so every path after this line
  // has to reach the two frees at the end.
  if (FAILED(config->GetFormat(&mt)) || mt == nullptr) return;
  // The cast below is valid only for a VIDEOINFOHEADER block of full size; a device with another
  // format type keeps its settings untouched.
  if (mt->majortype == MEDIATYPE_Video && mt->formattype == FORMAT_VideoInfo && mt->pbFormat != nullptr &&
      mt->cbFormat >= sizeof(VIDEOINFOHEADER)) {
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
    vih->bmiHeader.biWidth = width_;
    vih->bmiHeader.biHeight = height_;
    // Rows are padded to a multiple of 4 bytes: 322 pixels at 24 bits are 7728 bits, or 966 bytes,
    // and become 968.
    const long row = ((width_ * vih->bmiHeader.biBitCount + 31) / 32) * 4;
    // A negative height marks a top-down picture, so the size is taken from its absolute value.
    vih->bmiHeader.biSizeImage = static_cast<DWORD>(row * (height_ < 0 ? -height_ : height_));
    // A frame rate of 0 would divide by zero: the device's own rate stays.
    if (frame_rate_ > 0.0f) {
      const REFERENCE_TIME old_time = vih->AvgTimePerFrame;
      // Frame times count units of 100 ns: 15 fps gives 666666.
      const REFERENCE_TIME new_time = static_cast<REFERENCE_TIME>(10000000.0 / frame_rate_);
      vih->AvgTimePerFrame = new_time;
      if (bit_rate_ != 0) {
        vih->dwBitRate = static_cast<DWORD>(bit_rate_);
      } else if (old_time > 0 && new_time / old_time > 0) {
        // Without a configured bit rate the device's own is scaled by the whole-number ratio of
        // frame times. Going from 30 to 15 fps gives 666666 / 333333 = 2 and halves it; from 30 to
        // 20 fps the ratio is 1 and it stays. A faster rate gives 0, which the condition above
        // keeps out of the division.
        vih->dwBitRate = static_cast<DWORD>(vih->dwBitRate / (new_time / old_time));
      }
    } else if (bit_rate_ != 0) {
      vih->dwBitRate = static_cast<DWORD>(bit_rate_);
    }
    // The result is not checked: if the device refuses the format, building goes on with the one
    // it has.
    config->SetFormat(mt);
  }
  if (mt->pbFormat) CoTaskMemFree(mt->pbFormat);
  CoTaskMemFree(mt);
}

filter_result streamer_graph_builder::build_video(const std::string& encoder, HWND preview_window, unsigned size,
                                                  const unsigned char* options, filter_object** loaded) {
  CComPtr<IBaseFilter> capture = find_capture_device(CLSID_VideoInputDeviceCategory, video_device_);
  if (!capture || FAILED(graph_->AddFilter(capture, L"VideoCapture")))
    return make_filter_result(RESULT_ADD_FILTER, "video capture");
  {
    // This block only probes: configure_video makes the same lookups without checking them, so a
    // device lacking IAMStreamConfig has to be turned away here. The pointers are released at the
    // closing brace.
    CComPtr<ICaptureGraphBuilder2> capture_builder;
    CComPtr<IAMStreamConfig> config;
    if (FAILED(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                                reinterpret_cast<void**>(&capture_builder))) ||
        FAILED(capture_builder->SetFiltergraph(graph_)) ||
        FAILED(capture_builder->FindInterface(&PIN_CATEGORY_CAPTURE, nullptr, capture, IID_IAMStreamConfig,
                                              reinterpret_cast<void**>(&config))))
      return make_filter_result(RESULT_NOT_IMPLEMENTED);
  }
  // The format must be set before the capture pin is connected, because connecting settles the
  // media type.
  configure_video(capture);
  HRESULT hr = S_OK;
  CComPtr<IPin> capture_out = nth_pin(capture, PINDIR_OUTPUT, 0, &hr);
  if (!capture_out) return make_filter_result(RESULT_CONNECT_FILTER, ("VideoCapturePin:" + hr_text(hr)).c_str());
  CComPtr<IBaseFilter> tee;
  // An output pin can be connected to one input only, so the tee duplicates the stream for preview
  // and encoder.
  hr = CoCreateInstance(CLSID_InfTee, nullptr, CLSCTX_ALL, IID_IBaseFilter, reinterpret_cast<void**>(&tee));
  if (SUCCEEDED(hr)) hr = graph_->AddFilter(tee, L"I-Pin Tee Filter for Video Capture");
  if (FAILED(hr)) return make_filter_result(RESULT_CONNECT_FILTER, ("InfTee:" + hr_text(hr)).c_str());
  CComPtr<IPin> tee_in = nth_pin(tee, PINDIR_INPUT, 0, &hr);
  if (!tee_in) return make_filter_result(RESULT_CONNECT_FILTER, ("InfTee In Pin:" + hr_text(hr)).c_str());
  hr = graph_->Connect(capture_out, tee_in);
  // An unconnected capture pin would send nothing while reporting success.
  if (FAILED(hr)) return make_filter_result(RESULT_CONNECT_FILTER, ("VideoCapturePin:" + hr_text(hr)).c_str());
  CComPtr<IPin> tee_out0 = nth_pin(tee, PINDIR_OUTPUT, 0, &hr);
  if (!tee_out0) return make_filter_result(RESULT_CONNECT_FILTER, ("InfTee Out Pin:" + hr_text(hr)).c_str());
  filter_result result = add_preview(tee_out0, preview_window, size, options);
  if (result.code != RESULT_OK) return result;
  // The tee offers a further output pin only once its existing ones are connected, so output 1 is
  // asked for after add_preview has used output 0.
  CComPtr<IPin> tee_out1 = nth_pin(tee, PINDIR_OUTPUT, 1, &hr);
  if (!tee_out1) return make_filter_result(RESULT_CONNECT_FILTER, ("InfTee Out Pin:" + hr_text(hr)).c_str());
  const std::string text = video_encoder_text(encoder);
  filter_object* object = nullptr;
  result = load_filter(encoder, static_cast<unsigned>(text.size()),
                       reinterpret_cast<const unsigned char*>(text.data()), &object);
  // Recorded before the result is checked, so an object handed back together with an error is not
  // lost.
  if (object != nullptr) video_chain_.push_back(object);
  if (result.code != RESULT_OK) return result;
  // The encoder has to be in the graph before Connect can use its pins.
  object->join_graph(&result, graph_);
  if (result.code != RESULT_OK) return result;
  if (CComPtr<IPin> in = object_pin(object, PIN_VIDEO_IN)) graph_->Connect(tee_out1, in);
  *loaded = object;
  return make_filter_result(RESULT_OK);
}

filter_result streamer_graph_builder::build_audio(const std::string& encoder, filter_object** loaded) {
  CComPtr<IBaseFilter> capture = find_capture_device(CLSID_AudioInputDeviceCategory, audio_device_);
  if (!capture || FAILED(graph_->AddFilter(capture, L"AudioCapture")))
    return make_filter_result(RESULT_ADD_FILTER, "audio capture");
  CComPtr<IEnumPins> pins;
  capture->EnumPins(&pins);
  IPin* p = nullptr;
  ULONG fetched = 0;
  // Looks for the first output pin that offers IAMStreamConfig and a wave format, and sets the
  // wanted format there; if none does, the device keeps its own.
  while (pins && pins->Next(1, &p, &fetched) == S_OK && fetched == 1) {
    CComPtr<IPin> pin;
    // Attach takes over the reference that Next returned, so each pin is released on every way out
    // of the round, including continue.
    pin.Attach(p);
    PIN_DIRECTION dir;
    CComPtr<IAMStreamConfig> config;
    if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT ||
        FAILED(pin.QueryInterface(IID_IAMStreamConfig, &config)))
      continue;
    int count = 0, caps_size = 0;
    config->GetNumberOfCapabilities(&count, &caps_size);
    // GetStreamCaps writes a structure of the size the driver states into caps, so a size other
    // than that of AUDIO_STREAM_CONFIG_CAPS ends the build.
    if (caps_size != static_cast<int>(sizeof(AUDIO_STREAM_CONFIG_CAPS)))
      return make_filter_result(RESULT_ADD_FILTER, "audio capture");
    AM_MEDIA_TYPE* mt = nullptr;
    AUDIO_STREAM_CONFIG_CAPS caps{};
    // The first capability serves as a template whose wave fields are then overwritten.
    if (FAILED(config->GetStreamCaps(0, &mt, reinterpret_cast<BYTE*>(&caps))) || mt == nullptr) continue;
    bool done = false;
    if (mt->formattype == FORMAT_WaveFormatEx && mt->pbFormat != nullptr && mt->cbFormat >= sizeof(WAVEFORMATEX)) {
      auto* wfx = reinterpret_cast<WAVEFORMATEX*>(mt->pbFormat);
      wfx->nChannels = static_cast<WORD>(channels_);
      wfx->nSamplesPerSec = static_cast<DWORD>(sample_rate_);
      wfx->wBitsPerSample = static_cast<WORD>(bits_);
      // Block size and byte rate must agree with the other fields: 16 bits and 2 channels give 4
      // bytes a block, and at 8000 samples a second 32000 bytes a second.
      wfx->nBlockAlign = static_cast<WORD>((bits_ / 8) * channels_);
      wfx->nAvgBytesPerSec = static_cast<DWORD>(sample_rate_) * wfx->nBlockAlign;
      config->SetFormat(mt);
      done = true;
    }
    if (mt->pbFormat) CoTaskMemFree(mt->pbFormat);
    CoTaskMemFree(mt);
    if (done) break;
  }
  HRESULT hr = S_OK;
  CComPtr<IPin> capture_out = nth_pin(capture, PINDIR_OUTPUT, 0, &hr);
  if (!capture_out) return make_filter_result(RESULT_CONNECT_FILTER, ("AudioCapturePin:" + hr_text(hr)).c_str());
  const std::vector<std::uint8_t> block = audio_encoder_block();
  filter_object* object = nullptr;
  filter_result result =
      load_filter(encoder, static_cast<unsigned>(block.size()), block.empty() ? nullptr : block.data(), &object);
  if (object != nullptr) audio_chain_.push_back(object);
  if (result.code != RESULT_OK) return result;
  object->join_graph(&result, graph_);
  if (result.code != RESULT_OK) return result;
  CComPtr<IPin> in = object_pin(object, PIN_AUDIO_IN);
  // A missing encoder pin is turned into an error code, so it is reported through the same path as
  // a refused connection.
  hr = in ? graph_->Connect(capture_out, in) : VFW_E_NOT_CONNECTED;
  if (FAILED(hr)) return make_filter_result(RESULT_CONNECT_FILTER, ("AudioCapturePin:" + hr_text(hr)).c_str());
  *loaded = object;
  return make_filter_result(RESULT_OK);
}

filter_result streamer_graph_builder::build(const std::string& audio_encoder, const std::string& video_encoder,
                                            const std::string& sink, HWND preview_window, unsigned size,
                                            const unsigned char* options) {
  // One empty encoder name merely leaves out its branch; with both empty there is nothing to send
  // and no graph is created.
  if (audio_encoder.empty() && video_encoder.empty()) return make_filter_result(RESULT_CREATE_INSTANCE);
  filter_result result = create_graph();
  if (result.code != RESULT_OK) return result;
  result = load_renderer(sink, size, options);
  if (result.code != RESULT_OK) return result;
  // The sink must be loaded before the video branch: it is found as the front of renderers_, and
  // the preview renderer is added to the same list later.
  filter_object* sink_object = renderers_.front();
  filter_object* video = nullptr;
  filter_object* audio = nullptr;
  if (!video_encoder.empty()) {
    result = build_video(video_encoder, preview_window, size, options, &video);
    if (result.code != RESULT_OK) return result;
  }
  if (!audio_encoder.empty()) {
    result = build_audio(audio_encoder, &audio);
    if (result.code != RESULT_OK) return result;
  }
  sink_object->join_graph(&result, graph_);
  if (result.code != RESULT_OK) return result;
  // The pointer stays null when the branch was not asked for. The connection waits until here
  // because the sink has only now joined the graph.
  if (video != nullptr) {
    CComPtr<IPin> out = object_pin(video, PIN_VIDEO_OUT), in = object_pin(sink_object, PIN_VIDEO_IN);
    if (out && in) graph_->Connect(out, in);
  }
  if (audio != nullptr) {
    CComPtr<IPin> out = object_pin(audio, PIN_AUDIO_OUT), in = object_pin(sink_object, PIN_AUDIO_IN);
    if (out && in) graph_->Connect(out, in);
  }
  return make_filter_result(RESULT_OK);
}

filter_result streamer_graph_builder::add_preview(IPin* tee_output, HWND window, unsigned size,
                                                  const unsigned char* options) {
  filter_result result = load_renderer("Velloc", size, options);
  if (result.code != RESULT_OK) return result;
  // The renderer just loaded is the last in the list; the front is the sink.
  filter_object* preview = renderers_.back();
  preview->join_graph(&result, graph_);
  if (result.code != RESULT_OK) return result;
  if (CComPtr<IPin> in = object_pin(preview, PIN_VIDEO_IN)) graph_->Connect(tee_output, in);
  CComPtr<IVideoWindow> video;
  // The graph passes IVideoWindow calls on to its video renderer, so the window is set up only
  // after the preview has joined and been connected. Without the interface this step is skipped
  // and the result is still RESULT_OK.
  if (SUCCEEDED(graph_.QueryInterface(IID_IVideoWindow, &video)) && video) {
    const window_ops::rect r = window_ops::client_rect(window);
    video->SetWindowPosition(r.left, r.top, r.right - r.left, r.bottom - r.top);
    video->put_Owner(reinterpret_cast<OAHWND>(window));
    video->put_WindowStyle(kPreviewStyle);
    video->put_Visible(TRUE);
  }
  return make_filter_result(RESULT_OK);
}

void streamer_graph_builder::move_preview(HWND window) {
  CComPtr<IVideoWindow> video;
  // Does nothing while there is no graph, so it may be called before build.
  if (!graph_ || FAILED(graph_.QueryInterface(IID_IVideoWindow, &video)) || !video) return;
  video->put_Owner(reinterpret_cast<OAHWND>(window));
  // The preview is fitted to the new window's client area, with width and height taken as
  // differences of the rectangle's edges.
  const window_ops::rect r = window_ops::client_rect(window);
  video->SetWindowPosition(r.left, r.top, r.right - r.left, r.bottom - r.top);
  video->put_WindowStyle(kPreviewStyle);
  video->put_Visible(TRUE);
}
