// A bare RTSP peer for the server's tests: it writes request text and
// interleaved frames on one TCP connection and reads back replies (their
// heads through the protocol code's head reader) and frames in the order
// they come, with a bounded wait for each.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "streaming/rtsp/rtsp_head.h"

class RtspPeer {
 public:
  struct Reply {
    int status = 0;
    std::string head;
    std::string body;
  };
  struct Frame {
    int channel = -1;
    std::string data;
  };

  // receive_buffer: a small value makes a slow reader.
  explicit RtspPeer(int port, int receive_buffer = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (receive_buffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RtspPeer() { close(fd_); }
  bool connected() const { return connected_; }
  int Fd() const { return fd_; }

  void Write(const std::string& bytes) { send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void Request(const std::string& method, const std::string& url, const std::string& extra = "",
               const std::string& body = "") {
    std::string text = method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq_) + "\r\n" + extra;
    if (!session_.empty()) text += "Session: " + session_ + "\r\n";
    if (!body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    Write(text + "\r\n" + body);
  }
  void SendFrame(int channel, const std::string& data) {
    std::string f = "$";
    f += static_cast<char>(channel);
    f += static_cast<char>(data.size() >> 8);
    f += static_cast<char>(data.size() & 0xFF);
    Write(f + data);
  }

  // The next reply; frames that come first are kept for NextFrame.
  Reply NextReply() {
    Reply r;
    buffer_.erase(0, pos_);
    pos_ = 0;
    for (;;) {
      if (!buffer_.empty() && buffer_[0] == '$') {
        Frame f;
        if (!TakeFrame(&f)) return r;
        frames_.push_back(f);
        buffer_.erase(0, pos_);
        pos_ = 0;
        continue;
      }
      QWRTSP::tRtspHead head;
      const std::string_view text = std::string_view(buffer_).substr(0, QWRTSP::kMaxHeadText);
      const QWRTSP::tParseResult result = QWRTSP::ParseRtspHead(text, &head);
      if (result == QWRTSP::kHeadIncomplete && text.size() < buffer_.size()) return r;
      if (result == QWRTSP::kHeadIncomplete) {
        if (!Fill()) return r;
        continue;
      }
      const std::size_t end = static_cast<std::size_t>(head.length);
      if (head.start[0] == "RTSP/1.0") r.status = std::atoi(std::string(head.start[1]).c_str());
      const std::size_t n = result == QWRTSP::kHeadWithBody ? static_cast<std::size_t>(head.content_length) : 0;
      bool has_session = false;
      const std::string session(head.Field("Session", &has_session));
      r.head = buffer_.substr(0, end);
      while (buffer_.size() < end + n) {
        if (!Fill()) return Reply{};
      }
      r.body = buffer_.substr(end, n);
      buffer_.erase(0, end + n);
      if (has_session) session_ = session;
      return r;
    }
  }
  // The next interleaved frame (channel -1 when none came in time).
  Frame NextFrame() {
    Frame f;
    if (!frames_.empty()) {
      f = frames_.front();
      frames_.erase(frames_.begin());
      return f;
    }
    TakeFrame(&f);
    return f;
  }
  // True when the server closed the connection (after what it sent)
  // before `ms` passed without a byte from it.
  bool Closed(int ms = 5000) {
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, ms) != 1) return false;
      char b[4096];
      const ssize_t n = recv(fd_, b, sizeof b, 0);
      if (n <= 0) return n == 0 || n < 0;
    }
  }
  // True when bytes are waiting (or came within ms).
  bool Readable(int ms) {
    if (buffer_.size() > pos_ || !frames_.empty()) return true;
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
  }
  // Forgets the frames that came before the last reply.
  void DropQueuedFrames() { frames_.clear(); }
  std::string Session() const { return session_; }
  void ForgetSession() { session_.clear(); }

 private:
  bool Fill() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) return false;
    char b[16384];
    const ssize_t n = recv(fd_, b, sizeof b, 0);
    if (n <= 0) return false;
    buffer_.append(b, static_cast<std::size_t>(n));
    return true;
  }
  bool TakeFrame(Frame* f) {
    while (buffer_.size() - pos_ < 4) {
      if (!Fill()) return false;
    }
    if (buffer_[pos_] != '$') return false;
    const std::size_t n =
        (static_cast<std::uint8_t>(buffer_[pos_ + 2]) << 8) | static_cast<std::uint8_t>(buffer_[pos_ + 3]);
    while (buffer_.size() - pos_ < 4 + n) {
      if (!Fill()) return false;
    }
    f->channel = static_cast<std::uint8_t>(buffer_[pos_ + 1]);
    f->data = buffer_.substr(pos_ + 4, n);
    pos_ += 4 + n;
    // Consumed bytes are dropped in large steps, not per frame.
    if (pos_ > 65536) {
      buffer_.erase(0, pos_);
      pos_ = 0;
    }
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  int cseq_ = 0;
  std::string session_;
  std::string buffer_;
  std::size_t pos_ = 0;  // start of the unread bytes in buffer_ (frames only)
  std::vector<Frame> frames_;
};
