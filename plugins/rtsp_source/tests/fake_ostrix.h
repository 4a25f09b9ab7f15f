// A scripted stand-in for the streaming library's RTSP client, built as a
// libOstrix.so of its own in the tests' folder: the tests set what the
// client reports and read what Tellan asked of it.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "streaming/base/rtsp_client_records.h"

struct fake_frame {
  std::vector<std::uint8_t> bytes;
  std::int64_t media_time = 0;
  unsigned rtp_time = 0;
};

struct fake_ostrix_control {
  std::mutex lock;
  // Scripted answers.
  bool create_ok = true;
  int state = 4;  // option 3
  int status = 200;  // option 8
  int duration_ms = 0;
  int video_queue_ms = -1;
  int play_start_ms = 0;
  tVideoMediaInfo video{};
  tAudioMediaInfo audio{};
  tMetaMediaInfo meta{};
  std::string date = "Sun, 13 Dec 2026 10:00:00 GMT";
  std::deque<fake_frame> queues[3];
  int send_result = 1;
  bool has_mix_start = false;
  std::int64_t mix_start = 0;
  std::int64_t posted = 0;
  std::int64_t completed = 0;
  // What Tellan did.
  int creates = 0;
  int destroys = 0;
  std::vector<std::vector<std::uint8_t>> sent;
  std::vector<std::pair<int, int>> commands;
  std::vector<float> scales;
  tRtspClientParam param{};
  std::string url, address, key, clock_start, product, version, user, password, dump_folder;
  bool dump_folder_null = true;
  std::vector<std::uint8_t> protocol_info;

  void push(int track, std::vector<std::uint8_t> bytes, std::int64_t media_time, unsigned rtp_time) {
    std::lock_guard<std::mutex> g(lock);
    queues[track].push_back({std::move(bytes), media_time, rtp_time});
  }
  // The client's callbacks, as its player thread would call them.
  void fire_state(int code, int error_code, int sys_error) {
    param.state_callback(param.user_data, param.user_value, code, error_code, sys_error);
  }
  void fire_message(const std::vector<std::uint8_t>& message) {
    param.message_callback(param.user_data, param.user_value, static_cast<int>(message.size()), message.data());
  }
};

using fake_ostrix_control_fn = fake_ostrix_control* (*)();
using fake_ostrix_reset_fn = void (*)();
