// Custom messages of PlayerInstance: the client information, function call
// and member-list request it sends, and the member lists it receives.
#include <span>

#include "app/session/member_list.h"
#include "app/session/player_instance.h"
#include "app/session/session_codes.h"
#include "platform/core/codepage.h"

namespace {

// A text that can't be converted passes through unchanged, so callers get a string in every case.
std::string ToAnsi(const std::string& utf8) { return platform::convert(utf8, CP_UTF8, CP_ACP).value_or(utf8); }
std::string ToUtf8(const std::string& ansi) { return platform::convert(ansi, CP_ACP, CP_UTF8).value_or(ansi); }

ChannelUserInfo ToUser(const MemberRecord& m) {
  ChannelUserInfo u;
  u.userId = ToAnsi(m.userId);
  u.userName = ToAnsi(m.userName);
  u.status = static_cast<int>(m.status);
  return u;
}

// The length is tested before the cast, since a negative one would turn into a huge size_t. Null
// data or a length of zero or less gives an empty span.
std::span<const std::uint8_t> Body(const unsigned char* data, int length) {
  if (data == nullptr || length <= 0) return {};
  return {data, static_cast<std::size_t>(length)};
}

}  // namespace

// Texts are converted before the body is built because the limit applies to UTF-8 bytes, which can
// outnumber the ANSI ones. Each text also costs one NUL: a single text of 4095 bytes just fits the
// 4096, one of 4096 is refused. False means no engine, an oversized body or a failed engine call.
bool PlayerInstance::SendCustom(unsigned char type, const std::vector<std::string>& texts) {
  if (engine_ == nullptr) return false;
  std::vector<std::string> utf8;
  for (const auto& t : texts) utf8.push_back(ToUtf8(t));
  auto body = BuildTextsBody(utf8);
  if (!body) {
    SessionTrace("%s custom message %d refused: body over %zu bytes", GetChannelInfo().ID.GetString(), type,
                 kCustomBodyLimit);
    return false;
  }
  return engine_->SendCustomeMessage(type, body->data(), static_cast<int>(body->size()));
}

void PlayerInstance::SendClientInfo() {
  const SessionAccount a = Account();
  SendCustom(KVR_MSG_CLIENT_INFO, {a.userId, a.userName, "Windows/" + a.versionText, " "});
}

// The function string fills both the third and the fourth text.
bool PlayerInstance::CallFunc() {
  const SessionAccount a = Account();
  const std::string function = GetChannelInfo().Function.str();
  return SendCustom(KVR_MSG_FUNCTION_CALL, {a.userId, a.userName, function, function});
}

// Chat goes through the engine's own call instead of SendCustom, so neither the UTF-8 conversion
// nor the body limit here applies to it.
bool PlayerInstance::SendMessageToAll(const CString& userId, const CString& userName, const CString& text) {
  if (engine_ == nullptr || !GetChannelStatus().connected) return false;
  // Chat text never reaches a log line; its length does.
  SessionTrace("%s chat line out (%zu bytes)", GetChannelInfo().ID.GetString(), text.str().size());
  return engine_->SendMessageToAll(userId.GetString(), userName.GetString(), text.GetString());
}

bool PlayerInstance::RequestPlayersInfo2() {
  const std::string user = Account().userId;
  SessionTrace("%s SendCustomeMessage %s", GetChannelInfo().ID.GetString(), user.c_str());
  return SendCustom(KVR_MSG_USER_LIST_REQUEST, {user});
}

// Adds one chunk to members_ and tells whether the list is finished, judged by the header numbers
// rather than the records stored. With a total of 5, offset 0 and count 3 give false, then offset
// 3 and count 2 give true. It locks state_mutex_ itself, so the caller must not hold it.
bool PlayerInstance::ReadMemberChunk(const unsigned char* data, int length, const char* trace_tag) {
  const MemberListChunk chunk = ParseMemberListChunk(Body(data, length));
  std::lock_guard<std::mutex> hold(state_mutex_);
  // Offset 0 starts a new list; later chunks append. An empty body also parses as offset 0.
  if (chunk.offset == 0) members_.clear();
  for (const auto& m : chunk.records) {
    members_.push_back(ToUser(m));
    SessionTrace("%s %s %s %u", trace_tag, members_.back().userId.GetString(), members_.back().userName.GetString(),
                 m.status);
  }
  return chunk.Completes();
}

void PlayerInstance::ReadLegacyList(const unsigned char* data, int length) {
  const LegacyMemberList list = ParseLegacyMemberList(Body(data, length));
  std::lock_guard<std::mutex> hold(state_mutex_);
  members_.clear();
  for (const auto& m : list.records) {
    ChannelUserInfo u = ToUser(m);
    // Legacy records carry no status value, so each member gets 1.
    u.status = 1;
    members_.push_back(u);
    SessionTrace("PTTUserList_3 %s %s %d", u.userId.GetString(), u.userName.GetString(), u.status);
  }
}

void PlayerInstance::OnCoustomMessageReceived(unsigned char type, unsigned char* data, int length) {
  CallbackScope scope(this);
  const ServerVersion v = ParseServerVersion(Account().serverVersion);
  if (type == KVR_MSG_USER_LIST && v.AtLeast15()) {
    int list_count = 0;
    {
      std::lock_guard<std::mutex> hold(state_mutex_);
      // Counts messages, not finished lists. The copy keeps this message's number for the resume
      // check after the lock is released.
      list_count = ++userListCount_;
    }
    const bool completes = ReadMemberChunk(data, length, v.major >= 2 ? "PTTUserList_2" : "PTTUserList_1");
    if (completes) History(ON_COUSTOM_MESSAGE);
    // The first list after a restart names the partner of an interrupted
    // group call: the call resumes.
    bool resume = false;
    {
      std::lock_guard<std::mutex> hold(state_mutex_);
      // The lock is taken anew because ReadMemberChunk needed it in between. Only the flag leaves
      // this block, so posting and history run without the mutex.
      if (status_.busyState == 2 && list_count == 1)
        for (const auto& m : members_)
          if (m.userId == status_.partnerId) {
            resume = true;
            break;
          }
    }
    if (resume) {
      // Loaded once, so the null test and the call use the same pointer.
      if (TileLink* tile = tile_.load()) tile->Post(ON_OPEN_PTT, 0, 0);
      History(ON_GROUP_RECONNECT);
    }
  } else if (type == KVR_MSG_USER_LIST_LEGACY && v.major <= 1 && v.minor <= 4) {
    ReadLegacyList(data, length);
    History(ON_COUSTOM_MESSAGE);
  } else if (type == KVR_MSG_USER_LIST_COUNT) {
    const bool completes = ReadMemberChunk(data, length, "PTTUserList_1");
    {
      std::lock_guard<std::mutex> hold(state_mutex_);
      // Updated after every chunk, so a list arriving as 3 and then 2 members shows 3 before 5;
      // the history entry waits for completion.
      status_.memberCount = static_cast<int>(members_.size());
    }
    if (completes) History(ON_COUSTOM_MESSAGE);
  }
}
