/*
 * Turns the model back into description text and hands parts of it to other users. MakeSdp writes
 * from the fields alone, while SetSecured also keeps the stored source text in step. FillRtpInfo
 * copies controls, clock rates and the range into the record of a PLAY exchange.
 */
#include "streaming/rtsp/sdp.h"

namespace QWRTSP {
namespace {

// Zero, negative values and NaN all fail the comparison and give the fallback; 30.5 gives
// "30.500000".
CString PositiveOr(double value, const char* fallback) {
  CString text;
  if (value > 0) text.Format("%f", value);
  else text = fallback;
  return text;
}

}  // namespace

CString GetCipherName(int cipher) {
  if (cipher == 0) return "none";
  if (cipher == 1) return "3des";
  return CString();
}

// Writes session lines first and then each medium, the order Parse depends on.
CString CSDP::MakeSdp() const {
  CString t;
  t.Format("v=0\r\no=JX 1 1 IN IP4 %s\r\ns=%s\r\n", origin_address_.GetString(), session_name_.GetString());
  t.AppendFormat("c=IN IP4 %s\r\n", connection_address_.IsEmpty() ? "0.0.0.0" : connection_address_.GetString());
  t.AppendFormat("t=%s %s\r\n", PositiveOr(time_start_, "0").GetString(), PositiveOr(time_stop_, "0").GetString());
  t.AppendFormat("a=X-VXD: %d\r\n", x_vxd_);
  if (clock_range_ != 0) {
    t.AppendFormat("a=range:clock=%s-%s\r\n", clock_start_.GetString(), clock_end_.GetString());
  } else if (npt_end_ != 0) {
    t.AppendFormat("a=range:npt=%s-%s\r\n", PositiveOr(npt_start_, "0").GetString(),
                   PositiveOr(npt_end_, "86400.00000").GetString());
  }
  t += "a=control:*\r\n";
  if (cipher_ != 0 && !iv_.IsEmpty())
    t.AppendFormat("a=secured:%s iv=%s\r\n", GetCipherName(cipher_).GetString(), iv_.GetString());
  for (int i = 0; i <= last_media_ && i < kMaxMedia; ++i) {
    const tMediaDesc& m = media_[i];
    // The port is written as 0 whatever was parsed.
    t.AppendFormat("m=%s %d RTP/AVP %d\r\n", m.name.GetString(), 0, m.payload_type);
    if (!m.rtpmap.IsEmpty()) t.AppendFormat("a=rtpmap:%s\r\n", m.rtpmap.GetString());
    t.AppendFormat("a=control:%s\r\n", m.control.GetString());
    if (!m.fmtp.IsEmpty()) t.AppendFormat("a=fmtp:%s\r\n", m.fmtp.GetString());
    if (m.width != 0 && m.height != 0) t.AppendFormat("a=framesize:%d %d-%d\r\n", m.payload_type, m.width, m.height);
    if (m.frame_rate != 0) t.AppendFormat("a=framerate:%.1f\r\n", static_cast<double>(m.frame_rate));
    if (m.ptime > 0) t.AppendFormat("a=ptime:%d\r\n", m.ptime);
    t.AppendFormat("b=AS:%d\r\n", m.bandwidth);
    if (m.rotation != 0) t.AppendFormat("a=rotated:%d\r\n", m.rotation);
  }
  return t;
}

void CSDP::SetSecured(int cipher, const CString& iv) {
  // This test must come before cipher_ is assigned: once a cipher is set, further calls add no
  // second line.
  if (!sdp_text_.IsEmpty() && cipher_ == 0)
    sdp_text_.AppendFormat("a=secured:%s iv=%s\r\n", GetCipherName(cipher).GetString(), iv.GetString());
  cipher_ = cipher;
  iv_ = iv;
}

// Slots are fixed by name, so a description with video alone fills slot 1 and adds 1 to
// entry_count. The count is added to, not reset, and is no bound for the slot index.
void CSDP::FillRtpInfo(tPlayInfo& info) const {
  static const char* const kNames[tPlayInfo::kSlots] = {"audio", "video", "metadata"};
  for (int slot = 0; slot < tPlayInfo::kSlots; ++slot) {
    const int i = FindMediaByName(kNames[slot]);
    if (i < 0) continue;
    tRtpInfoEntry& e = info.entries[slot];
    e.url = media_[i].control;
    e.clock_rate = media_[i].clock_rate;
    e.flags |= kRtpInfoUrl | kRtpInfoClockRate;
    ++info.entry_count;
  }
  info.npt_start = npt_start_;
  info.npt_end = npt_end_;
  info.clock_start = clock_start_;
  info.clock_end = clock_end_;
}

}  // namespace QWRTSP
