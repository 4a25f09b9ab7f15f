// The client-to-server relay messages, one builder per request of the
// engine. Texts are the caller's ANSI texts; the builders convert them to
// UTF-8. Every builder returns the exact bytes to hand to the live source,
// or nullopt when the body would pass the 4096 bytes a message may carry.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/relay/relay_message.h"

namespace relay {

using text = std::string_view;
using built = std::optional<message_bytes>;

built build_keep_alive(text a1, text a2, text a3, text a4);                           // 2
built build_channel_lock(text user_id, text user_name, text sdp, text a3, text a4);  // 17
built build_channel_unlock(text a1, text a2);                                         // 22
built build_channel_emergency_lock(text user_id, text user_name, text sdp, text a3, text a4);  // 24
built build_message_to_all(text a1, text a2, text a3);                                // 33
built build_message(text a1, text a2, text a3, text a4, text a5);                     // 34
// 49 as the engine's request sends it: both numbers little-endian, as
// the relay server reads them from the engine.
built build_ready_q(std::int32_t value, std::uint32_t last_audio_time_stamp);
// 49 as Tellan sends it when it runs the ready-Q exchange itself: both
// numbers big-endian, as the server reads them from the live source.
built build_source_ready_q(std::uint32_t period, std::uint32_t rtp_time);
built build_cut();                                                                    // 53
built build_lock_info_request();                                                      // 65
built build_join(text user_id, text user_name);                                       // 97
built build_leave(text user_id, text user_name, std::uint32_t a3);                    // 98
built build_join2(text user_id, text user_name, text a3);                             // 103
built build_leave2(text user_id, text user_name, std::uint32_t a3, text a4);          // 104
// 117; the texts here are the engine's own identity, kept as the caller
// gave them (ANSI) like every other text.
built build_quality(text user_id, text user_name, std::uint32_t quality_x100);
built build_create_group(text a1, text a2);                                           // 129
built build_invite_group(text a1, text a2, text a3, std::uint32_t a4);                // 131
built build_response_to_invited(text a1, text a2, text a3, std::uint32_t a4, std::uint32_t a5, text a6);  // 134
built build_ack_group(text a1, text a2, text a3, std::uint32_t a4, text a5, std::uint32_t a6, text a7);  // 135
built build_bye_group(text a1, text a2, std::uint32_t a3);                            // 136
built build_cancel_group(text a1, text a2, text a3, std::uint32_t a4);                // 138
built build_response_to_canceled(text a1, text a2, std::uint32_t a3, std::uint32_t a4, text a5);  // 141
built build_lock_group(text a1, text a2, text sdp, text a3, text a4, std::uint32_t a5, std::uint32_t a6);  // 145
built build_unlock_group(text a1, text a2, std::uint32_t a3);                         // 148
built build_group_lock_info(text a1, text a2, std::uint32_t a3);                      // 150

// Any type with the caller's body unchanged; nullopt for a negative length,
// a null body with a length, or a body over 4096 bytes.
built build_custom(std::uint8_t type, const std::uint8_t* body, int length);

// The reception figure a live source reports (a percentage) as the number
// 117 carries: q x 100 truncated toward zero to 64 bits, then its low 32.
std::uint32_t quality_value(float q);

}  // namespace relay
