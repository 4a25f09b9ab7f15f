/*
 * Turns the host's samples into RTP packets for the receivers in m_dst, and the receivers' events
 * into host callbacks. SetSDP prepares the codecs, the cipher and the receivers' SDP, so it comes
 * before the first PushSample. PushSample feeds the packetizer, which hands each finished packet
 * back through OnRtpPacket, where it is copied to a pooled buffer, ciphered if a key is set, and
 * sent. OnEvent handles joins, leaves, RTCP and control requests; m_callbackDepth tells the server
 * when a host callback is still on the stack.
 */
#include "streaming/server/src_session.h"

#include <atomic>
#include <cstring>

#include "common/des.h"
#include "common/encoding.h"
#include "platform/core/clock.h"
#include "streaming/server/log_text.h"
#include "streaming/server/server_events.h"
#include "streaming/server/source_registry.h"
#include "streaming/task/event_data.h"
#include "streaming/task/task_router.h"

namespace {

// The vector shared with the receivers that decipher the payloads.
const std::uint8_t kSourceIv[8] = {0x31, 0x7A, 0x52, 0x0C, 0xE4, 0x19, 0xA6, 0x5D};

// Each session takes a block of 16 values and PushSample adds the low four bits of the track. The
// first session starts at 0x5EC00000 and the second at 0x5EC00010, so their streams do not share
// an SSRC until the counter wraps.
std::atomic<std::uint32_t> g_ssrc{0x5EC00000u};

std::string EscapeField(const std::string& value) {
  std::string out;
  for (char c : value) {
    // '%' has to be escaped as well, or a literal "%3D" in a value could not be told from an
    // escaped '='; it becomes "%253D".
    if (c == '%') out += "%25";
    else if (c == '=') out += "%3D";
    else out += c;
  }
  return out;
}

}  // namespace

std::string RelayCreateText(const std::string& url, const std::string& sdp, const std::string& address, int port,
                            const std::string& user, const std::string& password) {
  return "uri:" + EscapeField(url) + "====sdp:" + EscapeField(sdp) + "====sip:" + EscapeField(address) +
         "====spt:" + std::to_string(port) + "====aid:" + EscapeField(user) + "====apw:" + EscapeField(password);
}

CSrcSession::CSrcSession(const tOpen& open)
    : taskhandler::CTask(taskhandler::kSourceServer), m_open(open), m_ssrcBase(g_ssrc.fetch_add(16)) {
  // A key of 16 hex digits is doubled to 32, so SetSDP decodes the same 8 bytes twice and fills
  // 16. SetSDP reads no more than the first 32 digits.
  if (m_open.key.size() == 16) m_open.key += m_open.key;
}

CSrcSession::~CSrcSession() {
  if (m_liveRegistered) GetLiveMan().RemoveLive(m_open.liveId);
}

void CSrcSession::Notify(int code, void* value) {
  if (!m_open.eventCallback) return;
  // Raised around the call so that CloseSrcSession, when the host calls it from the callback, only
  // marks the session. A delete there would leave the decrement below writing to freed memory.
  ++m_callbackDepth;
  m_open.eventCallback(m_open.userValue, code, value, nullptr);
  --m_callbackDepth;
}

void CSrcSession::Close() {
  // The callbacks go first, so nothing that follows can reach the host through this session.
  m_open.dataCallback = nullptr;
  m_open.eventCallback = nullptr;
  m_dst.CloseAll();
  if (m_liveRegistered) GetLiveMan().RemoveLive(m_open.liveId);
  // Cleared so that the destructor does not remove the name a second time, when another session
  // may have published it.
  m_liveRegistered = false;
}

// Returns 0 for text that does not parse or a codec the packetizer refuses. Both are checked
// before the live name is published or an upload requested, so a refused SDP causes neither.
int CSrcSession::SetSDP(const char* text) {
  if (!text || !m_sdp.Parse(text)) return 0;
  const int video = m_sdp.FindMediaByName("video");
  if (video >= 0 && !m_packetizer.SetVideoCodec(m_sdp.media_[video].encoding_name, m_sdp.media_[video].width,
                                                m_sdp.media_[video].height)) {
    return 0;
  }
  const int audio = m_sdp.FindMediaByName("audio");
  if (audio >= 0 && !m_packetizer.SetAudioCodec(m_sdp.media_[audio].encoding_name)) return 0;
  if (!m_open.key.empty()) {
    m_cipher = true;
    std::uint8_t key[16] = {};
    const std::size_t n = zelbase::hex_decode(m_open.key.substr(0, 32), key, sizeof key);
    m_keyLength = 0;
    while (m_keyLength < static_cast<int>(n) && key[m_keyLength] != 0) ++m_keyLength;
    std::memset(m_key, 0, sizeof m_key);
    std::memcpy(m_key, key, static_cast<std::size_t>(m_keyLength));
    // Must come before MakeSdp below, so that the text given to the relay and the receivers says
    // the stream is secured and carries the vector.
    m_sdp.SetSecured(1, zelbase::hex_encode(kSourceIv, sizeof kSourceIv).c_str());
  }
  const std::string sdp = m_sdp.MakeSdp().GetString();
  // The session must already be in a slot, since its address and sid are what gets published. If
  // another session holds the name, the flag stays false, so closing this one leaves that entry
  // alone, and SetSDP still goes on. A repeated SetSDP keeps the first registration.
  if (!m_open.liveId.empty() && !m_liveRegistered) m_liveRegistered = GetLiveMan().AddLive(m_open.liveId, {GetAddress(), GetSid()}) != 0;
  if (!m_open.uploadUrl.empty()) {
    const std::string create = RelayCreateText(m_open.uploadUrl, sdp, m_open.serverAddress, m_open.serverPort,
                                               m_open.userId, m_open.password);
    taskhandler::PostEvent(GetAddress(), GetSid(), taskhandler::MakeAddress(0, taskhandler::kRtspRelayClientManager),
                           0, taskhandler::evt_Create, 2, taskhandler::DupEventText(create.c_str()),
                           &taskhandler::ReleaseEventData);
  }
  SetTrackClocks(m_tracks, m_sdp);
  m_dst.SetOwner(GetAddress(), GetSid());
  m_dst.SetSdp(sdp);
  return 1;
}

int CSrcSession::PushSample(int track, int payload_type, unsigned timestamp, unsigned reserved, const void* data,
                            int length) {
  (void)reserved;
  // The RTP packets of one sample reach each viewer with one wake-up.
  tWakeBatch batch(m_dst);
  if (length < 0 || (length > 0 && !data)) return 0;
  QWRTSP::tRtpParam p;
  p.ssrc = m_ssrcBase + static_cast<std::uint32_t>(track & 0xF);
  p.payload_type = static_cast<std::uint8_t>(payload_type);
  p.timestamp = timestamp;
  p.data = static_cast<const std::uint8_t*>(data);
  p.length = length;
  // The length is tested before data is read, since an empty sample may come with a null pointer.
  // A single byte with bit 4 set, such as 0x05, also goes to SendPacket whatever the track; 0x03
  // goes to the packetizer of its track.
  if (length == 0 || (length == 1 && (p.data[0] & 4))) return m_packetizer.SendPacket(p);
  if (track == 1) return m_packetizer.PacketizeVideo(p);
  if (track == 0) return m_packetizer.PacketizeAudio(p);
  return 0;
}

int CSrcSession::OnRtpPacket(int kind, const std::uint8_t* packet, int length, std::uintptr_t, int fragment) {
  // Less than the fixed 12-byte RTP header, or more than a pooled buffer holds, is refused before
  // anything is allocated.
  if (length < 12 || length > netengine::kMemObjSize) return 0;
  netengine::tMemObj* p = netengine::MemPool().Alloc();
  std::memcpy(p->data, packet, static_cast<std::size_t>(length));
  p->len = static_cast<std::uint32_t>(length);
  // A negative fragment marks a packet that goes out on track 1 and skips the cipher. Otherwise
  // kind is the track and indexes m_tracks, so it must be 0 to 2.
  const bool own_packet = fragment < 0;
  const int track = own_packet ? 1 : kind;
  // The cipher works in place on the 8 bytes after the header, hence the minimum of 12 + 8 = 20.
  // It changes only the pooled copy, not the packetizer's memory. On failure the packet is dropped
  // and its buffer returned, before it is counted.
  if (!own_packet && m_cipher && length >= 20 &&
      !zelbase::CryptRtpPayload(p->data + 12, 8, m_key, kSourceIv)) {
    netengine::MemPool().Release(p);
    return 0;
  }
  QWRTSP::UpdateRtpRecvStat(m_tracks[track], p->data, length, 0, true);
  m_dst.SendRtpBatch(p, track);
  // Gives up this method's hold on the buffer, so p must not be used after it.
  netengine::MemPool().Release(p);
  return 1;
}

int CSrcSession::SendMessage(int length, const void* data) {
  // The 12-byte head has to fit in the buffer too. A length of 0 is allowed and sends the head
  // alone.
  if (length < 0 || length > netengine::kMemObjSize - 12 || (length > 0 && !data)) return 0;
  netengine::tMemObj* p = netengine::MemPool().Alloc();
  std::memset(p->data, 0, 12);
  // RTP version 2 and packet type 204, with the rest of the head zero. Five bytes of data make a
  // packet of 17. The viewers' packets lose the same 12 bytes in OnEvent before the host sees
  // them.
  p->data[0] = 0x80;
  p->data[1] = 0xCC;
  if (length > 0) std::memcpy(p->data + 12, data, static_cast<std::size_t>(length));
  p->len = static_cast<std::uint32_t>(length + 12);
  m_dst.SendRtcpBatch(p, 0);
  netengine::MemPool().Release(p);
  return 1;
}

void CSrcSession::OnEvent(taskhandler::tEvent* ev) {
  const srvid::tAddress from{ev->src_addr, ev->src_sid};
  switch (ev->code) {
    case taskhandler::evt_SrcJoin:
      if (m_dst.AddDst(from)) {
        // The host gets a pointer to this local, so the value can be read only during the
        // callback.
        int count = m_dst.DstCount();
        Notify(1, &count);
      }
      break;
    case taskhandler::evt_SrcOpened:
      m_relayPartner = from;
      // The relay joins the receivers without a notice to the host, unlike a viewer in
      // evt_SrcJoin.
      m_dst.AddDst(from);
      break;
    case taskhandler::evt_SrcClose:
      if (m_dst.RemoveDst(from)) {
        int count = m_dst.DstCount();
        Notify(1, &count);
      }
      break;
    case taskhandler::evt_SrcClosed:
      Notify(0, nullptr);
      break;
    case srvevt::kViewerRtcp: {
      auto* batch = static_cast<tPacketBatch*>(ev->data);
      // Takes at most three packets whatever the count says, and none when the event has no batch.
      for (int i = 0; batch && i < batch->count && i < 3; ++i) {
        netengine::tMemObj* p = batch->packet[i];
        // Tested again for each packet, because the callback may close the session, which clears
        // the pointer.
        if (m_open.dataCallback && p->len >= 12) {
          ++m_callbackDepth;
          m_open.dataCallback(static_cast<int>(p->len) - 12, p->data + 12, m_open.userValue);
          --m_callbackDepth;
        }
        m_dst.ForwardRtcp(from, p, batch->track[i]);
      }
      break;
    }
    case srvevt::kCtrlPosClock:
      if (m_open.eventCallback && ev->data) {
        // Copied to a member so that the text the host receives does not depend on the event's
        // data; the next range event overwrites it.
        m_range = static_cast<const char*>(ev->data);
        Notify(6, const_cast<char*>(m_range.c_str()));
      }
      break;
    case srvevt::kCtrlScale:
      if (m_open.eventCallback) {
        // A parameter of 150 becomes 1.5. The host gets a pointer to the member.
        m_rate = ev->param / 100.0;
        Notify(4, &m_rate);
      }
      break;
    case srvevt::kPlay: Notify(2, nullptr); break;
    case srvevt::kPause: Notify(3, nullptr); break;
    case srvevt::kLinkRtspStatus: m_rtspStatus = ev->param; break;
    default: break;
  }
}

void CSrcSession::GetInfoXml(CString& text) {
  CString rtp, dsts;
  RtpInfoXml(0, rtp, m_tracks, 0);
  m_dst.DstListXml(dsts);
  // The upload URL is masked before it is escaped, so MaskUrlSecrets sees the URL as it was given.
  text.AppendFormat("<SrcSession sid='%s' dstsid='%s' liveID='%s' uploadurl='%s' >%s<OutSids count='%d'>%s</OutSids></SrcSession>",
                    srvid::SessionIdText(GetAddress(), GetSid()).c_str(), srvid::SessionIdText(m_relayPartner).c_str(),
                    XmlEscape(m_open.liveId).c_str(), XmlEscape(MaskUrlSecrets(m_open.uploadUrl)).c_str(), rtp.GetString(),
                    m_dst.DstCount(), dsts.GetString());
}
