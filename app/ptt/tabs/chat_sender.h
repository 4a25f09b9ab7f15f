// How the chat tab hands a line to its channel: through the channel's
// engine object (a relay message to all members), only while the channel
// runs. The slot gives the engine object and a test of the channel's state;
// tests give their own sender.
#pragma once

#include <functional>

#include "app/session/player_instance.h"
#include "engine/brivon_player.h"
#include "platform/core/cstring.h"

class ChatSender {
 public:
  virtual ~ChatSender() = default;
  // The channel's session has started and not stopped.
  virtual bool ChannelRunning() = 0;
  // True when the line went out.
  virtual bool SendToAll(const CString& userId, const CString& userName, const CString& text) = 0;
};

class EngineChatSender : public ChatSender {
 public:
  // engine may be null (nothing is ever sent); running tells whether the
  // channel's session runs.
  EngineChatSender(BrivonPlayer* engine, std::function<bool()> running)
      : engine_(engine), running_(std::move(running)) {}
  bool ChannelRunning() override { return engine_ != nullptr && running_ && running_(); }
  bool SendToAll(const CString& userId, const CString& userName, const CString& text) override {
    return engine_ != nullptr && engine_->SendMessageToAll(userId.GetString(), userName.GetString(), text.GetString());
  }

 private:
  BrivonPlayer* engine_;
  std::function<bool()> running_;
};

// The slot's sender: the channel's own session, which refuses while it has
// not started.
class SessionChatSender : public ChatSender {
 public:
  explicit SessionChatSender(PlayerInstance* player) : player_(player) {}
  bool ChannelRunning() override { return player_ != nullptr && player_->GetChannelStatus().connected; }
  bool SendToAll(const CString& userId, const CString& userName, const CString& text) override {
    return player_ != nullptr && player_->SendMessageToAll(userId, userName, text);
  }

 private:
  PlayerInstance* player_;
};
