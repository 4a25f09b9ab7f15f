// A scripted RTSP server for one connection on 127.0.0.1, port 0: answers
// OPTIONS, DESCRIBE, SETUP, PLAY and the rest with fixed texts, records the
// requests and the interleaved frames the client sends, and lets the test
// push any bytes to the client. Plain blocking sockets, bounded waits.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "streaming/rtsp/rtsp_head.h"

namespace client_test {

class TinyRtspPeer {
 public:
  // Returns the answer to a request (method, CSeq, request text); an empty
  // answer sends nothing.
  using Answer = std::function<std::string(const std::string& method, int cseq, const std::string& request)>;

  explicit TinyRtspPeer(std::string sdp) : sdp_(std::move(sdp)) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_fd_, 1) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TinyRtspPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    CloseConnection();
    if (listen_fd_ >= 0) close(listen_fd_);
  }

  int port() const { return port_; }
  std::string Url() const { return "rtsp://127.0.0.1:" + std::to_string(port_) + "/live"; }
  void SetAnswer(Answer answer) {
    std::lock_guard<std::mutex> g(mu_);
    answer_ = std::move(answer);
  }
  // Bytes for the client, sent after the PLAY answer in the same write.
  // The RTP-Info of the PLAY answer (by default one entry for each of
  // trackID=0 and trackID=1).
  void SetPlayRtpInfo(std::string rtp_info) {
    std::lock_guard<std::mutex> g(mu_);
    rtp_info_ = std::move(rtp_info);
  }
  // After the PLAY answer (and what follows it) the stream towards the
  // client ends, as a server's does after the last packet of stored content.
  void SetEndAfterPlay(bool end) { end_after_play_ = end; }
  void SetAfterPlay(std::string bytes) {
    std::lock_guard<std::mutex> g(mu_);
    after_play_ = std::move(bytes);
  }

  bool SendToClient(const std::string& bytes) {
    std::lock_guard<std::mutex> g(send_mu_);
    if (conn_fd_ < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = send(conn_fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Ends the stream towards the client after what was sent (its reading
  // side stays open, so nothing the client still sends is refused).
  void ShutdownWrite() {
    std::lock_guard<std::mutex> g(send_mu_);
    if (conn_fd_ >= 0) shutdown(conn_fd_, SHUT_WR);
  }
  // The connection ended (the client's end or a reset) and was closed;
  // and whether the client ended it with a reset rather than in order.
  bool Ended() const { return ended_; }
  bool EndedByReset() const { return reset_; }
  // While held the peer reads nothing of what the client sends, as a
  // server that is busy elsewhere; its kernel still takes it in.
  void HoldReading(bool hold) { hold_reading_ = hold; }
  void CloseConnection() {
    std::lock_guard<std::mutex> g(send_mu_);
    if (conn_fd_ >= 0) shutdown(conn_fd_, SHUT_RDWR);
  }

  template <typename Pred>
  bool WaitFor(Pred pred, int timeout_ms) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] { return pred(); });
  }
  bool WaitRequests(std::size_t n, int timeout_ms) {
    return WaitFor([&] { return requests_.size() >= n; }, timeout_ms);
  }
  bool WaitFrames(std::size_t n, int timeout_ms) { return WaitFor([&] { return frames_.size() >= n; }, timeout_ms); }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> g(mu_);
    return requests_;
  }
  std::vector<std::pair<int, std::string>> Frames() {
    std::lock_guard<std::mutex> g(mu_);
    return frames_;
  }

  static std::string Be16(unsigned v) { return {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)}; }
  static std::string Be32(uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }
  static std::string Rtp(int pt, bool marker, uint16_t seq, uint32_t ts, uint32_t ssrc, const std::string& payload) {
    std::string p = {static_cast<char>(0x80), static_cast<char>((marker ? 0x80 : 0) | pt)};
    return p + Be16(seq) + Be32(ts) + Be32(ssrc) + payload;
  }
  static std::string Interleaved(int channel, const std::string& payload) {
    std::string frame = {'$', static_cast<char>(channel), static_cast<char>((payload.size() >> 8) & 0xFF),
                         static_cast<char>(payload.size() & 0xFF)};
    return frame + payload;
  }

 private:
  std::string DefaultAnswer(const std::string& method, int cseq) {
    std::string head = "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(cseq) + "\r\nDate: Thu, 01 Jan 2026 00:00:00 GMT\r\n";
    if (method == "OPTIONS") return head + "Public: OPTIONS, DESCRIBE, SETUP, PLAY, PAUSE, TEARDOWN\r\n\r\n";
    if (method == "DESCRIBE") {
      return head + "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp_.size()) + "\r\n\r\n" +
             sdp_;
    }
    if (method == "SETUP") {
      const int n = setups_++;
      return head + "Session: 5150;timeout=60\r\nTransport: RTP/AVP/TCP;unicast;interleaved=" +
             std::to_string(2 * n) + "-" + std::to_string(2 * n + 1) + ";ssrc=" + (n == 0 ? "0000AAAA" : "0000BBBB") +
             "\r\n\r\n";
    }
    if (method == "PLAY") {
      const std::string rtp_info = !rtp_info_.empty() ? rtp_info_
                                                      : "url=" + Url() + "/trackID=0;seq=1;rtptime=1000,url=" + Url() +
                                                            "/trackID=1;seq=7;rtptime=9000";
      return head + "Session: 5150\r\nRange: npt=0.000-\r\nRTP-Info: " + rtp_info + "\r\n\r\n" + after_play_;
    }
    return head + "Session: 5150\r\n\r\n";
  }

  void Handle(const std::string& request, const QWRTSP::tRtspHead& head) {
    const std::string method(head.start[0]);
    const int cseq = std::atoi(std::string(head.Field("CSeq")).c_str());
    std::string reply;
    {
      std::lock_guard<std::mutex> g(mu_);
      requests_.push_back(request);
      reply = answer_ ? answer_(method, cseq, request) : std::string();
      if (reply.empty() && !answer_) reply = DefaultAnswer(method, cseq);
      cv_.notify_all();
    }
    if (!reply.empty()) SendToClient(reply);
    if (method == "PLAY" && end_after_play_) ShutdownWrite();
  }

  // Cuts what the client sent into requests and interleaved frames.
  void Consume(std::string& in) {
    for (;;) {
      if (!in.empty() && in[0] == '$') {
        if (in.size() < 4) return;
        const std::size_t length = (static_cast<uint8_t>(in[2]) << 8) | static_cast<uint8_t>(in[3]);
        if (in.size() < 4 + length) return;
        std::lock_guard<std::mutex> g(mu_);
        frames_.emplace_back(static_cast<uint8_t>(in[1]), in.substr(4, length));
        in.erase(0, 4 + length);
        cv_.notify_all();
        continue;
      }
      QWRTSP::tRtspHead head;
      if (QWRTSP::ParseRtspHead(std::string_view(in).substr(0, QWRTSP::kMaxHeadText), &head) ==
          QWRTSP::kHeadIncomplete) {
        return;
      }
      const std::string request = in.substr(0, static_cast<std::size_t>(head.length));
      Handle(request, head);
      in.erase(0, request.size());
    }
  }

  void Serve() {
    pollfd p{listen_fd_, POLLIN, 0};
    while (!stop_ && poll(&p, 1, 20) == 0) {
    }
    if (stop_) return;
    {
      std::lock_guard<std::mutex> g(send_mu_);
      conn_fd_ = accept(listen_fd_, nullptr, nullptr);
    }
    std::string in;
    char buffer[4096];
    pollfd c{conn_fd_, POLLIN, 0};
    while (!stop_) {
      if (hold_reading_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      if (poll(&c, 1, 20) <= 0 || hold_reading_) continue;
      const ssize_t n = recv(conn_fd_, buffer, sizeof buffer, 0);
      if (n < 0 && errno == ECONNRESET) reset_ = true;
      if (n <= 0) break;
      in.append(buffer, static_cast<std::size_t>(n));
      Consume(in);
    }
    std::lock_guard<std::mutex> g(send_mu_);
    close(conn_fd_);
    conn_fd_ = -1;
    ended_ = true;
  }

  std::string sdp_;
  std::string rtp_info_;
  int listen_fd_ = -1;
  int conn_fd_ = -1;
  int port_ = 0;
  int setups_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> end_after_play_{false};
  std::atomic<bool> hold_reading_{false};
  std::atomic<bool> reset_{false};
  std::atomic<bool> ended_{false};
  std::thread thread_;
  std::mutex mu_, send_mu_;
  std::condition_variable cv_;
  Answer answer_;
  std::string after_play_;
  std::vector<std::string> requests_;
  std::vector<std::pair<int, std::string>> frames_;
};

}  // namespace client_test
