/*
 * Translates the outside library's callbacks into calls on the filter and pushes on the two media
 * queues. Most callbacks first let the filter update its state and wake its waiters, then post a
 * text line for the host. Media takes another path: a frame of a chosen track goes into that
 * track's queue, from which the pin's streaming thread pops it.
 */
#include "plugins/adapter_source/glasko_event.h"

#include "common/format.h"
#include "plugins/adapter_source/glasko_filter.h"
#include "plugins/interface/codes.h"

namespace {

// A missing stamp prints as 0, so ts=0 in a text line can also mean that none was given.
std::uint32_t stamp_of(const std::uint32_t* time_stamp) { return time_stamp != nullptr ? *time_stamp : 0; }

}  // namespace

Glasko_event::Glasko_event(Glasko_filter* filter, media_queue* audio, media_queue* video)
    : filter_(filter), audio_queue_(audio), video_queue_(video) {}

void Glasko_event::set_tracks(int audio, int video) {
  audio_track_ = audio;
  video_track_ = video;
}

void Glasko_event::clear_queues() {
  audio_queue_->clear();
  video_queue_->clear();
}

void Glasko_event::onConnected(ISourceLoader*) {
  filter_->on_connected();
  filter_->post(EVENT_TEXT_INFO, 0, "onConnected");
}

void Glasko_event::onStarted(ISourceLoader*, float applied_seconds, int type, const std::uint32_t* time_stamp) {
  // Cleared before on_started wakes the start procedure, whose buffering wait would otherwise
  // count frames queued before the start.
  clear_queues();
  filter_->on_started();
  filter_->post(EVENT_TEXT_INFO, 0,
                zelbase::format("onStarted:appliedSecond=%f:type=%d:ts=%u", applied_seconds, type, stamp_of(time_stamp)));
}

void Glasko_event::onPosition(ISourceLoader*, std::uint32_t position) { filter_->on_position(position); }

int Glasko_event::onReserved(ISourceLoader*, void*) { return 0; }

void Glasko_event::onMedia(ISourceLoader*, int track, std::uint32_t time_stamp, const unsigned char* data,
                           unsigned size) {
  // The check for a negative index matters: an unchosen track is stored as -1, which an index of
  // -1 would match.
  if (track >= 0 && track == audio_track_.load()) {
    // Only a frame the queue accepted may wake the buffering wait.
    if (audio_queue_->push(time_stamp, data, size)) filter_->on_queued();
  } else if (track >= 0 && track == video_track_.load()) {
    if (video_queue_->push(time_stamp, data, size)) filter_->on_queued();
  }
  // Counts the bytes of every track, queued or not.
  filter_->on_data(size);
}

void Glasko_event::onPaused(ISourceLoader*) {
  filter_->on_paused();
  filter_->post(EVENT_TEXT_INFO, 0, "onPaused");
}

void Glasko_event::onForwarded(ISourceLoader*, float applied_seconds, int type, const std::uint32_t* time_stamp) {
  filter_->on_forwarded();
  filter_->post(EVENT_TEXT_INFO, 0,
                zelbase::format("onForwarded:appliedSecond=%f:type=%d:ts=%u", applied_seconds, type, stamp_of(time_stamp)));
}

void Glasko_event::onRewound(ISourceLoader*, float applied_seconds, int type, const std::uint32_t* time_stamp) {
  filter_->post(EVENT_TEXT_INFO, 0,
                zelbase::format("onRewound:appliedSecond=%f:type=%d:ts=%u", applied_seconds, type, stamp_of(time_stamp)));
}

void Glasko_event::onSought(ISourceLoader*, std::int64_t applied_time, int type, const std::uint32_t* time_stamp) {
  // Old frames go first, as in onStarted; on_sought_time then releases the start procedure, which
  // takes the applied time unchanged as its new start in 100 ns units.
  clear_queues();
  filter_->on_sought_time(applied_time);
  filter_->post(EVENT_TEXT_INFO, 0,
                zelbase::format("onSought:appliedTime=%lld:type=%d:ts=%u", static_cast<long long>(applied_time), type,
                                stamp_of(time_stamp)));
}

void Glasko_event::onSought(ISourceLoader*, float applied_seconds, int type, const std::uint32_t* time_stamp) {
  clear_queues();
  // The start procedure scales this to 100 ns units: 2.5 seconds becomes 25000000.
  filter_->on_sought_seconds(applied_seconds);
  filter_->post(EVENT_TEXT_INFO, 0,
                zelbase::format("onSought:appliedSecond=%f:type=%d:ts=%u", applied_seconds, type, stamp_of(time_stamp)));
}

void Glasko_event::onCompleted(ISourceLoader*) {
  // The queues are kept, since the pins still deliver what is left in them before ending their
  // streams.
  filter_->on_completed();
  filter_->post(EVENT_TEXT_INFO, 0, "onCompleted");
}

void Glasko_event::onStopped(ISourceLoader*) {
  filter_->on_stopped();
  filter_->post(EVENT_TEXT_INFO, 0, "onStopped");
}

void Glasko_event::onDisconnected(ISourceLoader*) {
  filter_->on_disconnected();
  filter_->post(EVENT_TEXT_INFO, 0, "onDisconnected");
}

void Glasko_event::onUserEvent(ISourceLoader*, int type, const unsigned char* data, unsigned length) {
  // The payload travels in this notification; the text after it carries only type and length.
  filter_->on_user_data(data, length);
  filter_->post(EVENT_TEXT_USER, 0, zelbase::format("onUserEvent:type=%d:length=%u", type, length));
}

void Glasko_event::onError(ISourceLoader*, int code) {
  // Ends the source for good: a later Run does not undo it, and a connect still waiting returns
  // this code.
  filter_->on_error(code);
  filter_->post(EVENT_TEXT_INFO, 0, zelbase::format("onError:%d", code));
}
