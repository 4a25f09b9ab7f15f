// What a codec module does with its data, apart from the filter graph: the
// types it takes and gives, and the turning of one input sample into any
// number of output units. The filter (codec_filter) calls it under its
// receive lock only, so an engine needs no lock of its own except for the
// frame rate, which the graph's dispatcher thread may change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/media/media_type.h"

namespace outside {

// One piece of output: the bytes and its stream time (100 ns units).
struct codec_unit {
  std::vector<std::uint8_t> bytes;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  bool sync_point = true;
};

// An input sample as the engine sees it.
struct codec_input {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  bool has_time = false;
};

class codec_engine {
 public:
  virtual ~codec_engine() = default;

  // S_OK when the input type is one this engine takes (its format block is
  // checked for length before anything in it is read).
  virtual HRESULT check_input(const CMediaType& mt) = 0;
  // Called when the input connects with an accepted type: opens the codec,
  // so that the output type (with any codec configuration) is known before
  // the graph runs.
  virtual HRESULT configure(const CMediaType& mt) = 0;
  // The output type at a position; VFW_S_NO_MORE_ITEMS past the last.
  virtual HRESULT output_type(int position, CMediaType* mt) = 0;
  // The largest unit process can give, for the output buffers.
  virtual long max_output_size() const = 0;
  // Forgets buffered data and codec state when streaming starts again.
  virtual void reset() = 0;
  // Turns one input sample into zero or more units (appended to out).
  virtual void process(const codec_input& in, std::vector<codec_unit>& out) = 0;
  // What the codec still holds at end of stream.
  virtual void drain(std::vector<codec_unit>& out) = 0;
  // The frame rate the sending graph asks for while it runs (video encoders).
  virtual void set_frame_rate(float) {}
};

}  // namespace outside
