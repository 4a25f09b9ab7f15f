// What Tellan reads from its factory text and from the option block of
// open, kept apart from the connection so both can be checked alone.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// "rbuftime:<ms>" among ";"-separated items; 2000 without it.
int tellan_buffering_time(std::string_view factory_text);

// The receive time-out before the block is read: 60000 ms under exactly
// "KVR4", 5000 ms otherwise.
int tellan_default_receive_timeout(std::string_view model);
// The video catch-up is off for hosts whose user agent names one of the
// identities that pace their own video.
bool tellan_catch_up_enabled(std::string_view user_agent);

constexpr std::size_t kProtocolInfoSize = 372;

struct tellan_open_options {
  std::string url;          // "scu1"
  std::string clock_start;  // "sccs"
  std::string address;      // "sca1"
  int port = 0;             // "scp1"
  bool has_protocol_info = false;
  std::array<std::uint8_t, kProtocolInfoSize> protocol_info{};  // "scds"
  bool take_over_socket = false;  // "scds" came after the last "scu1"
  std::string key;                // "scck": a cipher key, never logged
  std::string user;               // "sck1"
  std::string password;           // "sck2": never logged
  int buffering_ms = 2000;        // "scbt" (0 becomes 1)
  int receive_timeout_ms = 5000;  // "scrt"
  int video_enabled = 1;          // "scev"
  int audio_enabled = 1;          // "scea"
  bool has_dump_folder = false;
  std::string dump_folder;  // "scdm"
  int dump_seconds = 0;     // "scdt"
  bool retry = false;       // "scct" given
  std::uint32_t connect_timeout_ms = 3000;
};

// Reads the block over the defaults in *out. False (E_INVALIDARG for the
// caller) for a malformed block, a "scds" value that is not exactly one
// protocol-information block, or a block that names no URL, address or
// protocol-information block. Numeric values must be 4 bytes; others are
// left out.
bool read_tellan_options(const std::uint8_t* block, std::size_t size, tellan_open_options* out);

// The user text of an RTSP status for the failure detail of open.
const char* rtsp_status_text(int status);
