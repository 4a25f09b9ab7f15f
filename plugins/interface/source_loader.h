// The interface between the adapter source and the outside libraries it
// loads by file name (the streaming library and the clip-file library): the
// library object's operations, the callback interface the adapter gives it,
// the two exports and the media description block. The outside libraries
// are built against this header; the slot order is the interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugins/interface/stream_format.h"

class ISourceLoader;

// What the library reports, on its own threads. Every operation first takes
// the library object that reports.
class ISourceLoaderEvent {
 public:
  virtual void onConnected(ISourceLoader* source) = 0;
  virtual void onStarted(ISourceLoader* source, float applied_seconds, int type, const std::uint32_t* time_stamp) = 0;
  virtual void onPosition(ISourceLoader* source, std::uint32_t position) = 0;
  virtual int onReserved(ISourceLoader* source, void* unused) = 0;
  virtual void onMedia(ISourceLoader* source, int track, std::uint32_t time_stamp, const unsigned char* data,
                       unsigned size) = 0;
  virtual void onPaused(ISourceLoader* source) = 0;
  virtual void onForwarded(ISourceLoader* source, float applied_seconds, int type, const std::uint32_t* time_stamp) = 0;
  virtual void onRewound(ISourceLoader* source, float applied_seconds, int type, const std::uint32_t* time_stamp) = 0;
  virtual void onSought(ISourceLoader* source, std::int64_t applied_time, int type, const std::uint32_t* time_stamp) = 0;
  virtual void onSought(ISourceLoader* source, float applied_seconds, int type, const std::uint32_t* time_stamp) = 0;
  virtual void onCompleted(ISourceLoader* source) = 0;
  virtual void onStopped(ISourceLoader* source) = 0;
  virtual void onDisconnected(ISourceLoader* source) = 0;
  virtual void onUserEvent(ISourceLoader* source, int type, const unsigned char* data, unsigned length) = 0;
  virtual void onError(ISourceLoader* source, int code) = 0;

 protected:
  ~ISourceLoaderEvent() = default;
};

// Seeking capabilities answered by get_seek_caps.
constexpr int kSeekBySeconds = 2;
constexpr int kSeekByTime = 4;

// The library object, made by L_CreateInstance and freed by
// L_DestroyInstance. Operations that start work (connect, play, pause,
// forward, rewind, seek_*, stop) return at once and report through the
// event sink; set_event(nullptr) returns only when no callback is running,
// so the caller may free its sink right after.
class ISourceLoader {
 public:
  virtual void set_mode(int mode) = 0;
  virtual void set_channel(const char* channel) = 0;
  virtual void set_url(const char* url) = 0;
  virtual void set_address(const char* address) = 0;
  virtual void set_port(int port) = 0;
  virtual void set_event(ISourceLoaderEvent* sink) = 0;
  virtual bool open(const char* access_text, const char* open_text) = 0;
  virtual int get_seek_caps() = 0;
  virtual int get_track_count() = 0;
  // The media description block (see below), or null.
  virtual const unsigned char* get_media_info() = 0;
  // The track's block, valid while the object lives; null for a bad index.
  virtual const stream_format* get_track(int index) = 0;
  virtual int get_buffer_unit() = 0;
  virtual void connect() = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void forward(float rate) = 0;
  virtual void rewind(float rate) = 0;
  virtual void seek_time(std::int64_t time) = 0;
  virtual void seek_seconds(float seconds) = 0;
  virtual void stop(int mode) = 0;
  virtual void disconnect() = 0;
  virtual void send(int code, const unsigned char* data, unsigned size) = 0;
  virtual void close() = 0;

 protected:
  ~ISourceLoader() = default;
};

extern "C" {
using L_CreateInstance_fn = ISourceLoader* (*)();
using L_DestroyInstance_fn = void (*)(ISourceLoader* object);
}

// The media description block: a fixed part of 1480 bytes followed by extra
// bytes whose count is the 32-bit field at byte 448; the 32-bit field at
// byte 432 is the duration in milliseconds.
constexpr std::size_t kMediaInfoFixedSize = 1480;
constexpr std::size_t kMediaInfoDurationOffset = 432;
constexpr std::size_t kMediaInfoExtraSizeOffset = 448;
// The adapter refuses a description whose extra part claims more than this.
constexpr std::uint32_t kMediaInfoMaxExtra = 64 * 1024;
