// Video frames from a capture input of libavdevice: a V4L2 camera
// ("v4l2", "/dev/videoN"), or a stand-in fed the same way (for example
// "lavfi" with a test-source graph). Frames are decoded whatever the device
// gives (raw formats, MJPEG) and scaled into the bitmap the sending graph
// asked for. Used by one streaming thread at a time; no lock of its own.
#pragma once

#include <cstdint>
#include <string>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace platform::media {

class AvCaptureSource {
 public:
  AvCaptureSource() = default;
  ~AvCaptureSource();
  AvCaptureSource(const AvCaptureSource&) = delete;
  AvCaptureSource& operator=(const AvCaptureSource&) = delete;

  // Opens the input; for a camera the frame size and rate are asked for
  // (the device may give another, which is then scaled).
  bool Open(const std::string& input_format, const std::string& url, int width, int height, double frame_rate);
  void Close();
  bool IsOpen() const { return input_ != nullptr; }

  // Reads the next frame and writes it as a bottom-up (height > 0) or
  // top-down DIB of 24 or 32 bits per pixel; false when the input ended or
  // failed, or the bitmap does not fit `size`.
  bool ReadFrame(int width, int height, int bits, std::uint8_t* out, long size);

  // The size of the frames the input gives (0 before the first frame).
  int SourceWidth() const { return source_width_; }
  int SourceHeight() const { return source_height_; }

 private:
  bool DecodeOne();
  bool Scale(int width, int height, int bits, std::uint8_t* out, long size);

  AVFormatContext* input_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  SwsContext* scaler_ = nullptr;
  int stream_ = -1;
  int source_width_ = 0;
  int source_height_ = 0;
};

}  // namespace platform::media
