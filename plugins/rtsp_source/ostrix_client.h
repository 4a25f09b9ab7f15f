// The streaming library's RTSP client as Tellan reaches it: the library is
// loaded once per process from the plug-in's own folder, and every call
// looks its function up by name first. A missing library or function is not
// called; its result counts as 0 or null.
#pragma once

#include <cstdint>

#include "streaming/base/rtsp_client_records.h"

namespace ostrix {

using handle = void*;

// The file looked for next to the plug-in.
constexpr const char* kLibraryFile = "libOstrix.so";

handle create(const tRtspClientParam* param);
void destroy(handle client);
int cmd(handle client, int command, int argument);
// 1 a frame was taken, 0 the queue was empty, negative a frame that did not
// fit and was dropped.
int get_sample(handle client, int track, void* buffer, int* length, std::int64_t* media_time, unsigned* rtp_time,
               int* flag);
void set_scale(handle client, float scale);
int get_option(handle client, int id);
const void* get_media_info(handle client, int track);
int send_message(handle client, int length, const void* data);
int get_mix_start_ts(handle client, std::int64_t* time);
int get_data_transmission(handle client, std::int64_t* posted, std::int64_t* completed);
const char* get_date(handle client);

// Client states and the option ids and commands Tellan uses.
enum client_state : int { CLIENT_CLOSED = 0, CLIENT_READY = 4, CLIENT_PLAYING = 5 };
enum option_id : int {
  OPTION_VIDEO_QUEUE_MS = 0,
  OPTION_DURATION_MS = 2,
  OPTION_STATE = 3,
  OPTION_PLAY_START_MS = 5,
  OPTION_LAST_STATUS = 8,
};
enum command_id : int { CMD_PLAY = 0, CMD_PAUSE = 1, CMD_STOP = 2, CMD_FLUSH = 4 };

}  // namespace ostrix
