// Tellan: the RTSP source plug-in over the streaming library's RTSP client.
// One object per graph puts the "RTSP Loader" filter into it and carries
// relay messages both ways over the RTSP connection.
#pragma once

#include <string>

#include "platform/media/dshow.h"
#include "plugins/interface/filter_factory.h"
#include "plugins/rtsp_source/rtsp_source_filter.h"

class rtsp_factory final : public filter_factory {
 public:
  rtsp_factory(const char* name, const char* text) : filter_factory(name, text) {}
  filter_object* create(event_object* host) override;
};

class Tellan final : public filter_object {
 public:
  // user_agent and model are the factory's, which outlives its objects.
  Tellan(event_object* host, const std::string& text, const std::string& user_agent, const std::string& model);
  ~Tellan() override;

  void open(filter_result* out, unsigned size, const unsigned char* options) override;
  void join_graph(filter_result* out, IFilterGraph* graph) override;
  void leave_graph(filter_result* out, IFilterGraph* graph) override;
  void get_pin(filter_result* out, int kind, IPin** pin) override;
  int get_kind() override { return 0; }
  bool can_seek() override { return true; }
  int get_video_codec() override;
  int get_audio_codec() override;
  const stream_format* get_video_format() override { return &video_format_; }
  const stream_format* get_audio_format() override { return &audio_format_; }
  void command(int code, int param, unsigned size, const unsigned char* data) override;
  std::uint64_t get_counter() override;
  virtual int get_meta_codec();
  virtual const stream_format* get_meta_format() { return &meta_format_; }

  int buffering_time() const { return rbuftime_; }
  rtsp_source_filter* filter() const { return filter_; }
  // The result of the last command 4002: non-zero when the message went out.
  int last_send_result() const { return last_send_; }

 private:
  void build_formats();
  void notify(int code, int param = 0);

  const std::string& user_agent_;
  const std::string& model_;
  bool joined_ = false;
  rtsp_source_filter* filter_ = nullptr;
  CComPtr<IBaseFilter> filter_ref_;
  CComPtr<IPin> video_pin_;
  CComPtr<IPin> audio_pin_;
  CComPtr<IPin> meta_pin_;
  stream_format video_format_{};
  stream_format audio_format_{};
  stream_format meta_format_{};
  int rbuftime_ = 2000;
  int last_send_ = 0;
};

// The stream_format blocks of the client's media-info blocks (the video one
// after the filter's size defaults).
stream_format rtsp_video_format(const tVideoMediaInfo& info);
stream_format rtsp_audio_format(const tAudioMediaInfo& info);
stream_format rtsp_meta_format(const tMetaMediaInfo& info);
int rtsp_video_codec(int codec_type);
int rtsp_audio_codec(int codec_type);
