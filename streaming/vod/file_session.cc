/*
 * Holds the state changes and helpers that file sessions of different kinds share. RequestOpen
 * only records the wish; a later OpenOnTick does the work and ends in VOD_Opened or VOD_Close. The
 * state changes take lock_.
 */
#include "streaming/vod/file_session.h"

#include <random>

const char* CFileSession::GetStateName(int state) {
  static const char* const kNames[] = {"VOD_Init",    "VOD_Open",   "VOD_Created", "VOD_Opening",
                                       "VOD_Opened",  "VOD_Play",   "VOD_Close"};
  return state >= 0 && state <= VOD_Close ? kNames[state] : "null";
}

int CFileSession::RequestOpen(const std::string& name) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  state_ = VOD_Open;
  name_ = name;
  return 1;
}

bool CFileSession::OpenOnTick() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (state_ != VOD_Open) return false;
  if (OpenFile(-1) != 0) {
    state_ = VOD_Close;
  } else {
    BuildSdp(0, 0, false);
    state_ = VOD_Opened;
  }
  // Called with lock_ held; the mutex is recursive, so the callback may call back into this
  // session on the same thread.
  if (callback_ != nullptr) callback_->OnFileEvent(state_, 0, 1);
  return true;
}

int CFileSession::Pause() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (state_ != VOD_Play) return 0;
  state_ = VOD_Opened;
  return 1;
}

int CFileSession::Stop() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // An open in progress is not interrupted: the caller gets 0 and the state stays.
  if (state_ == VOD_Opening) return 0;
  state_ = VOD_Close;
  return 1;
}

int CFileSession::IsReady() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return state_ == VOD_Opening ? 0 : 1;
}

// A track with SSRC 0 counts as done, yet one track must really have ended, so a session that
// sends nothing is not at its end.
int CFileSession::IsEnd() {
  bool any_ended = audio_.ended || video_.ended;
  bool audio_done = audio_.ssrc == 0 || audio_.ended;
  bool video_done = video_.ssrc == 0 || video_.ended;
  return any_ended && audio_done && video_done ? 1 : 0;
}

std::uint32_t CFileSession::RandomSsrc() {
  // One generator per thread, so no lock is needed.
  static thread_local std::mt19937 random{std::random_device{}()};
  std::uint32_t ssrc = 0;
  while (ssrc == 0) ssrc = static_cast<std::uint32_t>(random());
  return ssrc;
}

void CFileSession::FillRtpInfo(const tFileTrack& t, const char* url, QWRTSP::tRtpInfoEntry* e) {
  e->flags = 0xF;
  e->url = url;
  // The track holds the last number used; RTP-Info names the first packet
  // the viewer gets, the next one.
  e->seq = (t.sequence + 1) & 0xFFFF;
  e->ssrc = t.ssrc;
  e->rtptime = t.rtp_time;
}
