#include "streaming/server/brivon_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/core/fatal.h"
#include "streaming/server/channel_config.h"
#include "streaming/server/status_registry.h"
#include "streaming/task/task_router.h"

namespace {

constexpr int kPollStepMs = 100;      // how long one Run waits for the host
constexpr int kMessageTimeoutMs = 5000;  // a started message must finish within this

}  // namespace

BrivonSession::BrivonSession() {
  InitializeCriticalSection(&m_csSend);
  m_pName = "BrivonSession";
}

BrivonSession::~BrivonSession() {
  Stop();
  if (m_socket >= 0) close(m_socket);
  DeleteCriticalSection(&m_csSend);
}

bool BrivonSession::Send(const std::uint8_t* bytes, std::size_t length) {
  QWTHREAD::CZRDAutoLock lock(&m_csSend);
  if (m_socket < 0) return false;
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = send(m_socket, bytes + done, length - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      m_nLastError = errno;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// TCP may deliver a message in pieces: read until it is whole, within a
// bounded time, so a silent host cannot hold the thread.
bool BrivonSession::ReadExactly(std::uint8_t* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    pollfd p{m_socket, POLLIN, 0};
    const int ready = poll(&p, 1, kMessageTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t got = recv(m_socket, out + done, n - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

std::size_t BrivonSession::Receive(std::vector<std::uint8_t>* buffer) {
  buffer->assign(brivon::kHeadSize, 0);
  if (m_socket < 0 || !ReadExactly(buffer->data(), brivon::kHeadSize)) return 0;
  brivon::tMessageHead head;
  if (!brivon::ParseHead(buffer->data(), buffer->size(), &head)) return 0;
  buffer->resize(brivon::kHeadSize + head.length);
  if (head.length && !ReadExactly(buffer->data() + brivon::kHeadSize, head.length)) return 0;
  return buffer->size();
}

int BrivonSession::Run() {
  pollfd p{m_socket, POLLIN, 0};
  const int ready = poll(&p, 1, kPollStepMs);
  if (ready == 0 || (ready < 0 && errno == EINTR)) return 1;
  std::vector<std::uint8_t> message;
  brivon::tMessageHead head;
  const bool ok = ready > 0 && Receive(&message) != 0 && brivon::ParseHead(message.data(), message.size(), &head);
  if (!ok || (head.type == brivon::kEndOrAnswer && head.flag == 1)) {
    // The service reads only the code; it closes the link on its thread.
    taskhandler::PostEvent(taskhandler::kManagementService, 0, taskhandler::kManagementService, 0,
                           taskhandler::evt_Destroy, 0, nullptr, nullptr);
    return 0;
  }
  if (head.type == brivon::kLoadChannels) {
    const std::string name(message.begin() + brivon::kHeadSize, message.end());
    const bool loaded = GetChannelConfig().Load(name);
    const auto answer = brivon::BuildMessage(brivon::kEndOrAnswer, loaded ? 0 : 1, nullptr, 0);
    Send(answer.data(), answer.size());
  }
  return 1;
}

BrivonService::BrivonService() : taskhandler::CEventHandler("BrivonService") {
  InitializeCriticalSection(&m_cs);
  SetTickPeriod(10000);
  if (!taskhandler::RegisterServer(taskhandler::kManagementService, this)) {
    platform::fatal_invariant("BrivonService: a second management service");
  }
}

BrivonService::~BrivonService() {
  Stop();
  taskhandler::UnregisterServer(taskhandler::kManagementService, this);
  StopAndRelease();
  DeleteCriticalSection(&m_cs);
}

bool BrivonService::Connect(const char* host, int port) {
  if (m_session.m_socket >= 0 || !host) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  if (port <= 0 || port > 65535 || inet_pton(AF_INET, host, &to.sin_addr) != 1) return false;
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(s);
    return false;
  }
  {
    QWTHREAD::CZRDAutoLock lock(&m_session.m_csSend);
    m_session.m_socket = s;
  }
  __atomic_store_n(&m_session.m_bConnected, 1, __ATOMIC_RELEASE);
  GetStatusRegistry().SetReporting(true);
  if (!IsRunning() && !Start(-1)) return false;
  return m_session.Start(-1) != 0;
}

void BrivonService::CloseLink() {
  QWTHREAD::CZRDAutoLock lock(&m_session.m_csSend);
  if (m_session.m_socket < 0) return;
  if (m_session.IsConnected()) {
    const auto bye = brivon::BuildMessage(brivon::kStopping, 0, nullptr, 0);
    send(m_session.m_socket, bye.data(), bye.size(), MSG_NOSIGNAL);
  }
  __atomic_store_n(&m_session.m_bConnected, 0, __ATOMIC_RELEASE);
  GetStatusRegistry().SetReporting(false);
  // The session thread may sit in poll or recv: shutdown wakes it; the
  // descriptor is closed only once that thread has ended.
  shutdown(m_session.m_socket, SHUT_RDWR);
}

void BrivonService::Stop() {
  CloseLink();
  m_session.Stop();
  // The handler's own Stop wakes its thread, which otherwise sleeps out the
  // rest of a heartbeat period (ten seconds) before it sees the stop.
  taskhandler::CEventHandler::Stop();
  QWTHREAD::CZRDAutoLock lock(&m_session.m_csSend);
  if (m_session.m_socket >= 0) close(m_session.m_socket);
  m_session.m_socket = -1;
}

void BrivonService::OnProcessEvnet(taskhandler::tEvent* ev) {
  QWTHREAD::CZRDAutoLock lock(&m_cs);
  if (ev->code == taskhandler::evt_Destroy) CloseLink();
}

void BrivonService::OnTick() {
  if (!m_session.IsConnected()) return;
  // The body holds at most 8192 bytes: the rest waits for the next beat.
  const std::vector<std::uint8_t> report = GetStatusRegistry().BuildReport(brivon::kMaxBody);
  const auto message = brivon::BuildMessage(brivon::kHeartbeat, 0, report.data(), report.size());
  if (!m_session.Send(message.data(), message.size())) {
    std::printf(">>> Failed to HeartBit: %d[%d]\r\n", static_cast<int>(report.size()), m_session.LastError());
  }
}
