/*
 * Parses the factory text and the option block of open, and maps hosts and RTSP status codes to
 * settings and texts. The functions keep no state between calls. read_tellan_options writes over
 * the defaults already in the caller's structure, so a tag that is absent leaves its field alone,
 * and of a repeated tag the later valid entry wins.
 */
#include "plugins/rtsp_source/tellan_options.h"

#include <cstdlib>
#include <cstring>

#include "common/text.h"
#include "plugins/interface/option_block.h"

int tellan_buffering_time(std::string_view factory_text) {
  int value = 2000;
  for (const std::string& item : zelbase::split(factory_text, ";")) {
    const auto colon = item.find(':');
    // The name must match in full, without spaces around it. The loop goes on after a match, so
    // the last "rbuftime" item decides.
    if (colon == std::string::npos || item.compare(0, colon, "rbuftime") != 0) continue;
    // Leading digits only, 0 when there are none.
    value = 0;
    for (std::size_t i = colon + 1; i < item.size() && item[i] >= '0' && item[i] <= '9'; ++i) {
      // The check before each step also keeps the int from overflowing: from at most 100000000 the
      // next value is at most 1000000009. "999999999999" stops at 999999999.
      if (value > 100000000) break;  // a longer number is no buffering time
      value = value * 10 + (item[i] - '0');
    }
  }
  return value;
}

int tellan_default_receive_timeout(std::string_view model) { return model == "KVR4" ? 60000 : 5000; }

bool tellan_catch_up_enabled(std::string_view user_agent) {
  // A case-sensitive search anywhere in the user agent, so a version after the name does not
  // matter.
  for (std::string_view identity : {"Plexaton", "QPL", "WZD"})
    if (user_agent.find(identity) != std::string_view::npos) return false;
  return true;
}

namespace {

std::string text_of(const option_entry& e) {
  return std::string(reinterpret_cast<const char*>(e.value.data()), e.value.size());
}

bool int_of(const option_entry& e, std::int32_t* value) {
  if (e.value.size() != 4) return false;
  // The bytes are taken in native order; memcpy avoids an unaligned read.
  std::memcpy(value, e.value.data(), 4);
  return true;
}

}  // namespace

bool read_tellan_options(const std::uint8_t* block, std::size_t size, tellan_open_options* out) {
  const auto entries = parse_option_block(block, size);
  // A false result can come after some entries were already stored, for example at a "scds" of the
  // wrong size, so the caller must not use *out then.
  if (!entries) return false;
  bool has_url = false;
  bool has_address = false;
  for (const option_entry& e : *entries) {
    std::int32_t v = 0;
    if (e.is("scu1")) {
      out->url = text_of(e);
      has_url = true;
      // Only the choice of socket is undone; protocol information read earlier stays in *out.
      out->take_over_socket = false;
    } else if (e.is("sccs")) {
      out->clock_start = text_of(e);
    } else if (e.is("sca1")) {
      out->address = text_of(e);
      has_address = true;
    } else if (e.is("scp1")) {
      if (int_of(e, &v)) out->port = v;
    } else if (e.is("scds")) {
      if (e.value.size() != kProtocolInfoSize) return false;
      std::memcpy(out->protocol_info.data(), e.value.data(), kProtocolInfoSize);
      out->has_protocol_info = true;
      out->take_over_socket = true;
    } else if (e.is("scck")) {
      out->key = text_of(e);
    } else if (e.is("sck1")) {
      out->user = text_of(e);
    } else if (e.is("sck2")) {
      out->password = text_of(e);
    } else if (e.is("scbt")) {
      if (int_of(e, &v)) out->buffering_ms = v == 0 ? 1 : v;
    } else if (e.is("scrt")) {
      if (int_of(e, &v)) out->receive_timeout_ms = v;
    } else if (e.is("scev")) {
      if (int_of(e, &v)) out->video_enabled = v;
    } else if (e.is("scea")) {
      if (int_of(e, &v)) out->audio_enabled = v;
    } else if (e.is("scdm")) {
      out->dump_folder = text_of(e);
      out->has_dump_folder = true;
    } else if (e.is("scdt")) {
      if (int_of(e, &v)) out->dump_seconds = v;
    } else if (e.is("scct")) {
      if (int_of(e, &v)) {
        out->retry = true;
        // Zero selects the 3000 ms default. A negative value wraps to a very long time: -1 becomes
        // 4294967295. An entry that is not 4 bytes long does not switch retry on either.
        out->connect_timeout_ms = v == 0 ? 3000u : static_cast<std::uint32_t>(v);
      }
    }
  }
  // Presence counts, not content: an empty "scu1" is enough to pass.
  return has_url || has_address || out->has_protocol_info;
}

const char* rtsp_status_text(int status) {
  struct entry {
    int code;
    const char* text;
  };
  // 0 and 1 are no RTSP status codes but stand for failures without an answer from the server. The
  // texts are literals, so the returned pointer stays valid for good.
  static constexpr entry kTexts[] = {
      {0, "Check the server's IP and port"},
      {1, "No response from the server"},
      {100, "Continue"},
      {200, "OK"},
      {201, "Created"},
      {250, "Low on Storage Space"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Moved Temporarily"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {400, "Input the channel"},
      {401, "ID Password Authentication. check ID or password"},
      {402, "Payment Required"},
      {403, "Forbidden access is denied"},
      {404, "The channel is not exist, check the channel name"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Time-out"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Request Entity Too Large"},
      {414, "Unsupported Media Type"},
      {415, "Method Not Allowed"},
      {451, "Parameter Not Understood"},
      {452, "Conference Not Found"},
      {453, "Not Enough Bandwidth"},
      {454, "Session Not Found"},
      {455, "Method Not Valid in This State"},
      {456, "Header Field Not Valid for Resource"},
      {457, "Invalid Range"},
      {458, "Parameter Is Read-Only"},
      {459, "Aggregate operation not allowed"},
      {460, "Only aggregate operation allowed"},
      {461, "Unsupported transport"},
      {462, "Destination unreachable"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Time-out"},
      {505, "RTSP Version not supported"},
      {551, "Option not supported"},
  };
  for (const entry& e : kTexts)
    if (e.code == status) return e.text;
  return "Undefine Error";
}
