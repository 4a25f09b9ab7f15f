#include "engine/brivon_player_impl.h"

#include <utility>

#include "engine/kvr_player_impl.h"
#include "engine/module_registry.h"
#include "engine/player_impl.h"
#include "engine/streamer_impl.h"
#include "platform/core/module.h"

namespace {

// Any address inside this library: the module folder is the folder of the
// file that holds the engine.
const int kEngineAnchor = 0;

std::string engine_folder() { return platform::folder_of(platform::module_path_of(&kEngineAnchor)); }

}  // namespace

const char* model_string_of(int model) {
  switch (model) {
    case KVR_MODEL_1: return "KVR1";
    case KVR_MODEL_2: return "KVR2";
    case KVR_MODEL_4: return "KVR4";
    default: return nullptr;
  }
}

BrivonPlayer::impl::impl() : event_thread_(std::make_unique<EventThread>()) {
  event_thread_->start();
  module_registry::instance().attach_engine(engine_folder(), kUserAgent, "KVR1");
}

BrivonPlayer::impl::~impl() {
  // Delivery stops first, without the lock: a callback in progress may still
  // call into this object and must be able to finish. After this no callback
  // can meet the object.
  event_thread_->stop();
  {
    std::lock_guard<engine_lock> g(lock_);
    // Each pointer is cleared under the lock; the objects go when the lock
    // is released, so a dispatcher of theirs that waits for the lock in the
    // relay handler finds nothing to act on and lets its graph be joined.
    running_ = 0;
    retire_sessions();
  }
  event_thread_.reset();
  module_registry::instance().detach_engine();
}

void BrivonPlayer::impl::retire_sessions() {
  retire_session(streamer_);
  retire_session(player_);
  retire_session(kvr_player_);
  retire_session(kvr4_player_);
}

void BrivonPlayer::impl::create_receivers(int model) {
  auto owner = [this](int code, int param, unsigned size, const unsigned char* data) {
    on_event(code, param, size, data);
  };
  auto retire = [this](std::shared_ptr<void> graph) { lock_.retire(std::move(graph)); };
  if ((model == KVR_MODEL_2 || model == KVR_MODEL_4) && kvr_player_ == nullptr) {
    kvr_player_ = std::make_unique<kvr_player_Impl>(event_thread_.get(), owner, retire);
    kvr_player_->enabled_ = true;
  }
  if (model == KVR_MODEL_4 && kvr4_player_ == nullptr) {
    kvr4_player_ = std::make_unique<kvr4_player_Impl>(event_thread_.get(), owner, retire);
    kvr4_player_->enabled_ = true;
  }
}

bool BrivonPlayer::impl::live_running() const { return player_ != nullptr && player_->running_; }

bool BrivonPlayer::impl::send_request(const std::optional<relay::message_bytes>& message) {
  if (!message || player_ == nullptr) return false;
  return player_->send_relay_message(static_cast<unsigned>(message->size()), message->data());
}

void BrivonPlayer::impl::add_ref() { refs_.fetch_add(1); }

void BrivonPlayer::impl::release(impl* object) {
  if (object == nullptr || object->refs_.fetch_sub(1) != 1) return;
  if (object->event_thread_->on_thread() && object->event_thread_->defer([object] { delete object; })) return;
  delete object;
}

void BrivonPlayer::impl::post_error(const char* code, const char* text) {
  if (event_thread_) event_thread_->post_error(code, text);
}

std::uint32_t BrivonPlayer::impl::last_audio_time() const {
  return player_ != nullptr ? player_->last_audio_time_.load() : 0;
}
