// Who holds a lock (the channel's or the group call's) and whether this
// client's own request is outstanding.
#pragma once

#include <cstdint>
#include <string>

struct lock_request_record {
  std::string holder_name;
  std::string holder_id;
  std::string holder_sdp;
  std::int32_t value = 0;
  bool held = false;
  bool requested = false;  // this client's own request is outstanding
  bool info_asked = false;

  // Forgets the holder; the requested flag is kept.
  void clear() {
    holder_name.clear();
    holder_id.clear();
    value = 0;
    held = false;
    info_asked = false;
  }
  void reset() {
    clear();
    requested = false;
  }
  bool matches(const std::string& id) const { return held && id == holder_id; }
  // False and nothing changes while a holder is recorded.
  bool take(const std::string& id, const std::string& name, const std::string& sdp, std::int32_t v) {
    if (held) return false;
    holder_id = id;
    holder_name = name;
    holder_sdp = sdp;
    value = v;
    held = true;
    return true;
  }
  std::string session_description() const { return holder_sdp; }
};
