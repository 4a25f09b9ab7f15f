// The adapter's event sink: the outside library reports states and delivers
// media through it, on the library's own threads.
#pragma once

#include <atomic>

#include "plugins/adapter_source/media_queue.h"
#include "plugins/interface/source_loader.h"

class Glasko_filter;

// Owned by the filter, which creates it only after the library's open succeeded and destroys it
// after detaching it with set_event(nullptr), so no callback can reach a deleted sink.
class Glasko_event final : public ISourceLoaderEvent {
 public:
  Glasko_event(Glasko_filter* filter, media_queue* audio, media_queue* video);
  virtual ~Glasko_event() = default;

  // The chosen tracks' indexes (-1 for none) once open has picked them.
  void set_tracks(int audio, int video);

  void onConnected(ISourceLoader* source) override;
  void onStarted(ISourceLoader* source, float applied_seconds, int type, const std::uint32_t* time_stamp) override;
  void onPosition(ISourceLoader* source, std::uint32_t position) override;
  int onReserved(ISourceLoader* source, void* unused) override;
  // Until set_tracks has run, both indexes are -1 and media is counted but not queued.
  void onMedia(ISourceLoader* source, int track, std::uint32_t time_stamp, const unsigned char* data,
               unsigned size) override;
  void onPaused(ISourceLoader* source) override;
  void onForwarded(ISourceLoader* source, float applied_seconds, int type, const std::uint32_t* time_stamp) override;
  void onRewound(ISourceLoader* source, float applied_seconds, int type, const std::uint32_t* time_stamp) override;
  void onSought(ISourceLoader* source, std::int64_t applied_time, int type, const std::uint32_t* time_stamp) override;
  void onSought(ISourceLoader* source, float applied_seconds, int type, const std::uint32_t* time_stamp) override;
  void onCompleted(ISourceLoader* source) override;
  void onStopped(ISourceLoader* source) override;
  void onDisconnected(ISourceLoader* source) override;
  void onUserEvent(ISourceLoader* source, int type, const unsigned char* data, unsigned length) override;
  void onError(ISourceLoader* source, int code) override;

 private:
  // Empties both queues, so that audio and video restart together after a start or seek.
  void clear_queues();

  // Not owned: the filter holds this sink, and both queues are its members, so all three outlive
  // it.
  Glasko_filter* filter_;
  media_queue* audio_queue_;
  media_queue* video_queue_;
  // Atomic because the opening thread sets the indexes after the connection is up, when onMedia
  // may already be running on a library thread.
  std::atomic<int> audio_track_{-1};
  std::atomic<int> video_track_{-1};
};
