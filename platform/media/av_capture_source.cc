/*
 * Turns the pictures of a libavdevice input into DIBs in the caller's memory. Open builds the
 * chain of input, stream, decoder, packet and frame, and undoes it through Close if a step fails.
 * ReadFrame then takes one picture from DecodeOne and passes it to Scale, which also records the
 * source size. Packet, frame and scaler are reused between calls, so Open must have succeeded
 * before ReadFrame can give a picture.
 */
#include "platform/media/av_capture_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <mutex>

namespace platform::media {

namespace {

// Packets read in a row without a picture before the input counts as
// failed (a camera that sends only broken frames).
constexpr int kMaxPacketsPerFrame = 64;

void RegisterDevices() {
  static std::once_flag once;
  std::call_once(once, [] { avdevice_register_all(); });
}

}  // namespace

AvCaptureSource::~AvCaptureSource() { Close(); }

bool AvCaptureSource::Open(const std::string& input_format, const std::string& url, int width, int height,
                           double frame_rate) {
  // A second Open replaces the first input; without this the old contexts would leak when their
  // pointers are overwritten.
  Close();
  RegisterDevices();
  const AVInputFormat* format = av_find_input_format(input_format.c_str());
  if (format == nullptr) return false;
  AVDictionary* options = nullptr;
  if (input_format == "v4l2") {
    // What the sending graph asks for; a camera that cannot give it gives
    // its nearest size, which is scaled.
    char size[32], rate[32];
    std::snprintf(size, sizeof size, "%dx%d", width, height);
    std::snprintf(rate, sizeof rate, "%.3f", frame_rate);
    av_dict_set(&options, "video_size", size, 0);
    av_dict_set(&options, "framerate", rate, 0);
  }
  const int opened = avformat_open_input(&input_, url.c_str(), format, &options);
  // The open call leaves the options it did not use in the dictionary, so it is freed on success
  // and failure alike.
  av_dict_free(&options);
  if (opened < 0) {
    input_ = nullptr;
    return false;
  }
  const AVCodec* codec = nullptr;
  if (avformat_find_stream_info(input_, nullptr) < 0 ||
      (stream_ = av_find_best_stream(input_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0)) < 0 || codec == nullptr) {
    Close();
    return false;
  }
  decoder_ = avcodec_alloc_context3(codec);
  packet_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  if (decoder_ == nullptr || packet_ == nullptr || frame_ == nullptr ||
      avcodec_parameters_to_context(decoder_, input_->streams[stream_]->codecpar) < 0 ||
      avcodec_open2(decoder_, codec, nullptr) < 0) {
    Close();
    return false;
  }
  return true;
}

void AvCaptureSource::Close() {
  // Also cleans up a half-finished Open: the free functions accept null, and every field returns
  // to its initial value.
  sws_freeContext(scaler_);
  scaler_ = nullptr;
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  avcodec_free_context(&decoder_);
  if (input_ != nullptr) avformat_close_input(&input_);
  input_ = nullptr;
  stream_ = -1;
  source_width_ = source_height_ = 0;
}

bool AvCaptureSource::DecodeOne() {
  for (int i = 0; i < kMaxPacketsPerFrame; ++i) {
    // The decoder is asked before more input is read, since one packet may yield several pictures
    // or none yet.
    if (avcodec_receive_frame(decoder_, frame_) == 0) return true;
    if (av_read_frame(input_, packet_) < 0) return false;
    if (packet_->stream_index == stream_) avcodec_send_packet(decoder_, packet_);
    av_packet_unref(packet_);
  }
  return false;
}

bool AvCaptureSource::ReadFrame(int width, int height, int bits, std::uint8_t* out, long size) {
  if (input_ == nullptr || out == nullptr || width <= 0 || height == 0 || (bits != 24 && bits != 32)) return false;
  if (!DecodeOne()) return false;
  const bool ok = Scale(width, height, bits, out, size);
  av_frame_unref(frame_);
  return ok;
}

bool AvCaptureSource::Scale(int width, int height, int bits, std::uint8_t* out, long size) {
  const int rows = height < 0 ? -height : height;
  // Rows are padded to 4 bytes: 5 pixels of 24 bits give (120 + 31) / 32 * 4 = 16 bytes, not 15.
  const long row = ((static_cast<long>(width) * bits + 31) / 32) * 4;
  if (row * rows > size) return false;
  source_width_ = frame_->width;
  source_height_ = frame_->height;
  // DIBs are BGR(A) in memory.
  const AVPixelFormat target = bits == 32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
  // The scaler is kept while sizes and formats stay the same, and replaced when the input changes
  // them.
  scaler_ = sws_getCachedContext(scaler_, frame_->width, frame_->height, static_cast<AVPixelFormat>(frame_->format),
                                 width, rows, target, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (scaler_ == nullptr) return false;
  // A positive height is a bottom-up bitmap: the last row first.
  std::uint8_t* planes[4] = {height > 0 ? out + row * (rows - 1) : out, nullptr, nullptr, nullptr};
  // A negative stride walks upwards: 640x480 at 24 bits starts at byte 1920 * 479 = 919680 and
  // steps by -1920.
  int strides[4] = {height > 0 ? static_cast<int>(-row) : static_cast<int>(row), 0, 0, 0};
  return sws_scale(scaler_, frame_->data, frame_->linesize, 0, frame_->height, planes, strides) == rows;
}

}  // namespace platform::media
