// A video render filter on its own, fed samples by hand: media types of a
// given size, samples over a byte buffer, and the host that records the
// frame reports.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/media/allocator.h"
#include "platform/media/guids.h"
#include "platform/media/media_type.h"
#include "platform/media/types.h"
#include "plugins/interface/tests/recording_host.h"
#include "plugins/video_renderer/video_render_filter.h"

namespace velloc_test {

// The format block is copied from a local header, so SetFormat must come before it goes out of
// scope. Width and height pass through unchanged, which lets a test give a negative height.
inline CMediaType video_type(const GUID& subtype, std::int32_t width, std::int32_t height) {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Video);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER vih{};
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = width;
  vih.bmiHeader.biHeight = height;
  vih.bmiHeader.biPlanes = 1;
  // I420 averages 12 bits a pixel: 8 for luma and 2 for each of the two quarter-size chroma
  // planes.
  vih.bmiHeader.biBitCount = subtype == MEDIASUBTYPE_I420 ? 12 : 32;
  mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof(vih));
  return mt;
}

// A sample over the caller's bytes, never handed back to an allocator.
class test_sample {
 public:
  // The sample points into the vector instead of copying it, so the vector must outlive the sample
  // and must not be resized.
  test_sample(std::vector<std::uint8_t>& bytes, long long start_ms, bool timed = true)
      : sample_(nullptr, bytes.data(), static_cast<long>(bytes.size())) {
    sample_.SetActualDataLength(static_cast<long>(bytes.size()));
    if (timed) {
      // Times are in 100-ns units: a start of 40 ms becomes 400000, and the stop is 40 ms later at
      // 800000.
      REFERENCE_TIME start = start_ms * 10000, stop = start + 400000;
      sample_.SetTime(&start, &stop);
    }
  }
  IMediaSample* get() { return &sample_; }

 private:
  CMediaSample sample_;
};

class FilterFixture : public ::testing::Test {
 protected:
  static video_renderer_settings gdi_settings() {
    video_renderer_settings s;
    s.backend = velloc::backend_kind::gdi;
    return s;
  }

  void make(video_renderer_settings settings = gdi_settings(), const std::vector<std::uint8_t>& options = {}) {
    HRESULT hr = S_OK;
    // Empty options are passed as a null pointer with size 0.
    filter_ = new video_render_filter(nullptr, &hr, options.empty() ? nullptr : options.data(),
                                      static_cast<unsigned>(options.size()), &host_, settings);
    ASSERT_EQ(hr, S_OK);
  }
  // Checks the type before setting it, and a refusal is returned without touching the filter's
  // current type.
  HRESULT connect(const GUID& subtype, std::int32_t width, std::int32_t height) {
    const CMediaType mt = video_type(subtype, width, height);
    const HRESULT check = filter_->CheckMediaType(&mt);
    return FAILED(check) ? check : filter_->SetMediaType(&mt);
  }
  // Taking the bytes by value gives the sample a buffer of its own that lasts until render_frame
  // returns.
  HRESULT frame(std::vector<std::uint8_t> bytes, long long start_ms = 0, bool timed = true) {
    test_sample s(bytes, start_ms, timed);
    return filter_->render_frame(s.get());
  }
  std::vector<host_record> reports() const { return host_.with_code(5515); }

  // Declared before filter_, so it is destroyed after it and the filter's host pointer stays valid
  // while the filter is released.
  recording_host host_;
  CComPtr<video_render_filter> filter_;
};

}  // namespace velloc_test
