// The DirectShow filters around a bridge module's media objects: a renderer
// per stream that hands each sample to a render_object, and a transform
// filter that lets a transform_object decide types, buffers and samples.
#pragma once

#include "platform/media/renderer.h"
#include "platform/media/transform.h"
#include "plugins/interface/media_object.h"

extern const CLSID CLSID_VideoBridgeRender;
extern const CLSID CLSID_AudioBridgeRender;
extern const CLSID CLSID_MetaBridgeRender;
extern const CLSID CLSID_BridgeTransform;

// Stream 0 video, 1 audio, 2 meta data. The media object is borrowed: the
// bridge object that made the filter owns it and outlives its use here,
// because the object leaves the graph (stopping it) before it goes.
class bridge_render_filter : public CBaseRenderer {
 public:
  bridge_render_filter(render_object* media, int stream, HRESULT* phr);

  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT DoRenderSample(IMediaSample* sample) override;
  HRESULT OnStartStreaming() override;
  HRESULT OnStopStreaming() override;
  HRESULT EndOfStream() override;

  int stream() const { return stream_; }

 private:
  render_object* media_;
  int stream_;
};

class bridge_transform_filter : public CTransformFilter {
 public:
  // The zeroed room given to the media object past the input format when it
  // writes the output format.
  static constexpr unsigned kFormatSlack = 1024;

  explicit bridge_transform_filter(transform_object* media);

  HRESULT CheckInputType(const CMediaType* mt) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override { return S_OK; }
  HRESULT EndOfStream() override;

 private:
  transform_object* media_;
};
