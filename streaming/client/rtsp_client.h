// The client side of RTSP 1.0: OPTIONS, DESCRIBE (or ANNOUNCE), one SETUP
// per track and PLAY, Basic and Digest answers to challenges, keep-alive by
// GET_PARAMETER, and the interleaved frames that follow. It owns no socket:
// the owner feeds it the connection's bytes and sends the request texts it
// hands back, all on the owner's one thread.
#pragma once

#include <cstdint>
#include <map>

#include "platform/core/cstring.h"
#include "streaming/base/qwlog.h"
#include "streaming/net/overlapped_ctx.h"
#include "streaming/rtsp/rtsp_assembler.h"
#include "streaming/rtsp/rtsp_auth.h"
#include "streaming/rtsp/rtsp_builder.h"
#include "streaming/rtsp/rtsp_parser.h"
#include "streaming/rtsp/sdp.h"

// Error codes handed to SetErrorCode. Refused requests report the RTSP
// status itself (401 for credentials the server does not take, or the
// status of a refused DESCRIBE, SETUP or PLAY), which cannot collide with
// these.
enum tRtspClientError : int32_t {
  kErrSendIncomplete = 100,
  kErrReceiveNoBytes = 101,
  kErrReceiveWithBytes = 102,
  kErrUnknownCompletion = 103,
  kErrNotRtsp = 121,
  kErrAssembler = 122,
  // A request (other than the keep-alive) got no complete answer within
  // the receive time-out: no reply at all, or a reply cut short.
  kErrNoAnswer = 123,
};

// The owner's side. Every call comes from the thread that feeds the engine.
class CRTSPClientCallback {
 public:
  virtual ~CRTSPClientCallback() = default;
  virtual void SetErrorCode(int /*code*/) {}
  virtual void SetSysError(int /*error*/) {}
  virtual void SetRtspStatus(int /*status*/) {}
  // Non-zero when the request text was handed to the connection.
  virtual int Send(const CString& request, int context_value, int& pending) = 0;
  virtual CQWLog* GetLog() = 0;
  virtual void OnInterleaved(int channel, const uint8_t* data, int length) = 0;
  // Returns the tracks to set up: bit 0 audio, bit 1 video, bit 2 metadata.
  virtual int OnRtspDescribe() = 0;
  virtual void OnRtspAuthBasic(const CString& realm) = 0;
  virtual void OnRtspAuthDigest(const CString& realm, const CString& nonce) = 0;
  virtual void OnRtspSetup() = 0;
  virtual void OnRtspSetupComplete() = 0;
  virtual void OnRtspPlay(const CString& clock_start, const CString& clock_end, double scale) = 0;
  virtual void OnRtspPlay(double npt_start, double npt_end, double scale) = 0;
  virtual void OnRtspPause() = 0;
  virtual void OnRtspTeardown() = 0;
};

class CRTSPClient : public QWRTSP::CRTSPAssember {
 public:
  static constexpr int kKeepAliveMs = 30000;
  // Context tag of request sends, so their completions count down the
  // pending sends.
  static constexpr DWORD kRequestSendTag = 2;

  explicit CRTSPClient(CRTSPClientCallback* owner);
  ~CRTSPClient() override = default;

  int StartSession(const CString& url, QWRTSP::tCastType cast);
  int StartAnnounceSession(const CString& url, const CString& sdp, QWRTSP::tCastType cast);
  int Play(double npt_start, double npt_end, double scale);
  int PlayClock(const CString& clock_range, double scale);
  int PauseOrResume(bool resume);
  int Teardown();
  int ResendWithBasic(const CString& user, const CString& password);
  int ResendWithDigest(const CString& uri, const CString& user, const CString& password, const CString& realm,
                       const CString& nonce);
  // One finished operation of the connection; 0 ends the connection.
  int OnIOEvent(const netengine::tagOverlapedCtx* ctx);
  // Received bytes of the connection (OnIOEvent's receive path).
  int OnReceived(const uint8_t* data, int length);
  // The owner's once-per-second work: keep-alive goes out on time even
  // while no frame arrives.
  void OnTimer(uint64_t now_ms);
  int SendRequest(const CString& text);

  // Read by the owner.
  QWRTSP::CRtspResHeadParser& Parser() { return parser_; }
  QWRTSP::CSDP& Sdp() { return sdp_; }
  QWRTSP::CRtspReq& Builder() { return req_; }
  int SetupCounter() const { return setup_counter_; }
  int IsLive() const { return live_; }
  int KeepAlive() const { return keep_alive_; }
  bool InterleavedAllowed() const { return interleaved_allowed_ != 0; }
  int PendingSends() const { return pending_sends_; }
  int64_t BytesSent() const { return bytes_sent_; }
  int64_t BytesReceived() const { return bytes_received_; }
  int OutstandingRequests() const { return static_cast<int>(outstanding_.size()); }
  // True when a request other than the keep-alive was sent at least
  // limit_ms before now and has no complete answer yet.
  bool AnswerOverdue(uint64_t now_ms, uint64_t limit_ms) const;
  // When OnTimer next has a keep-alive to send (layer clock, ms); 0 when
  // the session is not kept alive.
  uint64_t NextKeepAlive() const {
    return keep_alive_ && interleaved_allowed_ ? next_keep_alive_ : 0;
  }

 protected:
  bool OnRcvRtspHeader(const CString& head, int& content_length) override;
  bool OnRcvRtspcontent(const uint8_t* body, int length) override;
  bool OnRcvInterleaved(int channel, const uint8_t* payload, int length) override;

 private:
  // What a request was, so that its answer (matched by CSeq) is handled as
  // its own and it can be sent again with credentials.
  struct tPending {
    CString method;
    CString control;       // SETUP
    int first = 0, second = 0, counter = 0;
    bool clock = false;    // PLAY with a clock range
    double npt_start = 0, npt_end = 0, scale = 0;
    CString clock_range;
    uint64_t sent_ms = 0;  // layer clock when it went out
  };

  bool OnProcessRTSP();
  bool OnOptionsAnswer(int status);
  bool OnDescribeAnswer(int status);
  bool OnAnnounceAnswer(int status);
  bool OnSetupAnswer(int status);
  bool OnPlayAnswer(int status);
  int OnAuthChallenge();
  bool Refuse(int status, const char* method);
  int SendFirstSetup(bool use_mask);
  int SendNextSetup();
  int SendSetup(const CString& control, int first, int second, int counter);
  int SendAgain(const tPending& request);
  int Send(const CString& text, const tPending& request);
  int ResendPending();
  void Log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

  CRTSPClientCallback* owner_;
  QWRTSP::CRtspResHeadParser parser_;
  CString body_;
  QWRTSP::CRtspReq req_;
  QWRTSP::CSDP sdp_;
  QWRTSP::tCastType cast_ = QWRTSP::RTPonRTSP;
  int setup_counter_ = 0;
  int live_ = 0;
  int live_played_ = 0;
  CString setup_control_;
  int pending_sends_ = 0;
  int64_t bytes_transferred_ = 0;
  int64_t bytes_received_ = 0;
  int64_t bytes_sent_ = 0;
  int interleaved_allowed_ = 0;
  int announce_ = 0;
  int auth_tried_ = 0;
  int keep_alive_ = 0;
  uint64_t next_keep_alive_ = 0;
  int track_mask_ = 7;
  double npt_start_ = 0, npt_end_ = 0, scale_ = 1.0;
  CString clock_range_;
  // The full Digest challenge of the last 401 (opaque, qop, algorithm),
  // used when the owner answers it.
  QWRTSP::tDigestChallenge digest_challenge_;
  // Requests sent and not yet answered, by CSeq: an answer is matched to
  // its own request, also while a keep-alive is in flight.
  std::map<int32_t, tPending> outstanding_;
  // The request whose answer is being handled, and the last one sent.
  tPending current_;
  tPending current_sent_;
  bool in_response_ = false;
  // Set while a response is handled when the failure has a more precise
  // code than the assembler's (an RTSP status).
  bool error_set_ = false;
};
