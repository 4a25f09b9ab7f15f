/*
 * Turns request arguments into finished messages by chaining relay_writer calls, so the order of
 * calls in a builder is the order of fields on the wire. Apart from build_custom, the builders
 * check no sizes: the writer remembers a field that did not fit, and finish() then gives nullopt.
 * Byte order is picked per message with b32 or l32, so swapping one for the other changes what the
 * receiver reads without any error here.
 */
#include "common/relay/relay_requests.h"

#include <cmath>

#include "common/relay/relay_writer.h"

namespace relay {

namespace {

// 17, 24 and (with the group's numbers) 145 share this body.
built build_lock_body(std::uint8_t type, text a1, text a2, text sdp, text a3, text a4, std::uint32_t v1,
                      std::uint32_t v2) {
  return relay_writer(type).text(a1).text(a2).text(sdp).text(a3).text(a4).b32(v1).b32(v2).finish();
}

}  // namespace

built build_keep_alive(text a1, text a2, text a3, text a4) {
  // An empty text is still written as its lone zero byte, which keeps later fields in place: "u1",
  // "Kim", "a", "" gives 3 + 4 + 2 + 1 = 10 body bytes.
  return relay_writer(KVR_MSG_KEEP_ALIVE).text(a1).text(a2).text(a3).text(a4).finish();
}

built build_channel_lock(text user_id, text user_name, text sdp, text a3, text a4) {
  // The two numbers still travel, as eight zero bytes, so even five empty texts give a 13-byte
  // body.
  return build_lock_body(KVR_MSG_CHANNEL_LOCK, user_id, user_name, sdp, a3, a4, 0, 0);
}

built build_channel_unlock(text a1, text a2) { return relay_writer(KVR_MSG_CHANNEL_UNLOCK).text(a1).text(a2).finish(); }

built build_channel_emergency_lock(text user_id, text user_name, text sdp, text a3, text a4) {
  return build_lock_body(KVR_MSG_CHANNEL_EMERGENCY_LOCK, user_id, user_name, sdp, a3, a4, 0, 0);
}

built build_message_to_all(text a1, text a2, text a3) {
  return relay_writer(KVR_MSG_MESSAGE_TO_ALL).text(a1).text(a2).z32().text(a3).finish();
}

built build_message(text a1, text a2, text a3, text a4, text a5) {
  // The marker travels little-endian (01 00 00 00), as the server expects.
  return relay_writer(KVR_MSG_MESSAGE).text(a1).text(a2).text(a3).text(a4).l32(1).text(a5).finish();
}

// A negative value keeps its bit pattern through the cast: -1 travels as ff ff ff ff.
built build_ready_q(std::int32_t value, std::uint32_t last_audio_time_stamp) {
  // Little-endian on purpose: the engine's form; Tellan's is big-endian.
  return relay_writer(KVR_MSG_READY_Q).l32(static_cast<std::uint32_t>(value)).l32(last_audio_time_stamp).finish();
}

// Shares its type with build_ready_q but not its byte order: 10 is sent as 00 00 00 0a here and as
// 0a 00 00 00 there, so the two are not interchangeable.
built build_source_ready_q(std::uint32_t period, std::uint32_t rtp_time) {
  // Big-endian on purpose: the live source's form; the engine's is little-endian.
  return relay_writer(KVR_MSG_READY_Q).b32(period).b32(rtp_time).finish();
}

built build_cut() { return relay_writer(KVR_MSG_CUT).finish(); }

built build_lock_info_request() { return relay_writer(KVR_MSG_CHANNEL_LOCK_INFO_REQUEST).finish(); }

built build_join(text user_id, text user_name) {
  return relay_writer(KVR_MSG_JOIN).text(user_id).text(user_name).finish();
}

built build_leave(text user_id, text user_name, std::uint32_t a3) {
  // The number travels little-endian, unlike the group messages' numbers.
  return relay_writer(KVR_MSG_LEAVE).text(user_id).text(user_name).l32(a3).finish();
}

built build_join2(text user_id, text user_name, text a3) {
  return relay_writer(KVR_MSG_JOIN2).text(user_id).text(user_name).text(a3).finish();
}

built build_leave2(text user_id, text user_name, std::uint32_t a3, text a4) {
  // The number travels little-endian, as in 98.
  return relay_writer(KVR_MSG_LEAVE2).text(user_id).text(user_name).l32(a3).text(a4).finish();
}

// Expects the figure already scaled, as quality_value() gives it: 12.345 becomes 1234 and travels
// as 00 00 04 d2.
built build_quality(text user_id, text user_name, std::uint32_t quality_x100) {
  return relay_writer(KVR_MSG_QUALITY).text(user_id).text(user_name).b32(quality_x100).finish();
}

built build_create_group(text a1, text a2) { return relay_writer(KVR_MSG_CREATE_GROUP).text(a1).text(a2).finish(); }

built build_invite_group(text a1, text a2, text a3, std::uint32_t a4) {
  return relay_writer(KVR_MSG_INVITE_GROUP).text(a1).text(a2).text(a3).b32(a4).finish();
}

built build_response_to_invited(text a1, text a2, text a3, std::uint32_t a4, std::uint32_t a5, text a6) {
  return relay_writer(KVR_MSG_RESPONSE_TO_INVITED).text(a1).text(a2).text(a3).b32(a4).b32(a5).text(a6).finish();
}

built build_ack_group(text a1, text a2, text a3, std::uint32_t a4, text a5, std::uint32_t a6, text a7) {
  return relay_writer(KVR_MSG_ACK_GROUP).text(a1).text(a2).text(a3).b32(a4).text(a5).b32(a6).text(a7).finish();
}

built build_bye_group(text a1, text a2, std::uint32_t a3) {
  return relay_writer(KVR_MSG_BYE_GROUP).text(a1).text(a2).b32(a3).finish();
}

built build_cancel_group(text a1, text a2, text a3, std::uint32_t a4) {
  return relay_writer(KVR_MSG_CANCEL_GROUP).text(a1).text(a2).text(a3).b32(a4).finish();
}

built build_response_to_canceled(text a1, text a2, std::uint32_t a3, std::uint32_t a4, text a5) {
  return relay_writer(KVR_MSG_RESPONSE_TO_CANCELED).text(a1).text(a2).b32(a3).b32(a4).text(a5).finish();
}

built build_lock_group(text a1, text a2, text sdp, text a3, text a4, std::uint32_t a5, std::uint32_t a6) {
  return build_lock_body(KVR_MSG_LOCK_GROUP, a1, a2, sdp, a3, a4, a5, a6);
}

built build_unlock_group(text a1, text a2, std::uint32_t a3) {
  return relay_writer(KVR_MSG_UNLOCK_GROUP).text(a1).text(a2).b32(a3).finish();
}

built build_group_lock_info(text a1, text a2, std::uint32_t a3) {
  return relay_writer(KVR_MSG_GROUP_LOCK_INFO).text(a1).text(a2).b32(a3).finish();
}

built build_custom(std::uint8_t type, const std::uint8_t* body, int length) {
  // A null body with length 0 is accepted and gives a bare header. The sign is tested before the
  // cast, which would turn -1 into a huge count.
  if (length < 0 || (body == nullptr && length > 0)) return std::nullopt;
  const std::size_t count = static_cast<std::size_t>(length);
  if (count > kMaxBody) return std::nullopt;
  return relay_writer(type).raw({body, count}).finish();
}

std::uint32_t quality_value(float q) {
  // In double even the largest float stays finite after the multiplication, so isfinite() stops
  // NaN and infinities, and the bound, just under 2^63, stops what the 64-bit cast could not hold.
  const double scaled = static_cast<double>(q) * 100.0;
  // Out-of-range and NaN figures have no defined conversion; they become 0
  // rather than whatever the processor gives.
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18) return 0;
  // The signed step gives negatives a defined result: -1.5 becomes -150, then 4294967146 in 32
  // bits.
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(scaled));
}

}  // namespace relay
