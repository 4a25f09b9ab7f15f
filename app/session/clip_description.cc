/*
 * Converts a clip description to "key=value" lines and back. Values are escaped on writing so that
 * each stays on one line; reading splits the lines first, then at the first "=", and unescapes
 * last. The lines are gathered in a map before the struct is filled, so their order is free,
 * unknown keys are ignored and a repeated key keeps its last value. The format numbers are
 * required, while a missing row text reads as empty.
 */
#include "app/session/clip_description.h"

#include <charconv>
#include <map>

namespace {

// The backslash is escaped too, or a value holding a backslash followed by n would come back as a
// line end. "=" needs no escape, since the reader splits at the first one and no key contains it.
std::string Escape(std::string_view v) {
  std::string out;
  for (char c : v) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::string Unescape(std::string_view v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    // A backslash that ends the value has no partner and is kept as it stands.
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    const char n = v[++i];
    // A character other than n or r stands for itself, which turns a doubled backslash back into
    // one.
    out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
  }
  return out;
}

template <typename T>
bool Number(const std::map<std::string, std::string>& m, const char* key, T* out) {
  auto it = m.find(key);
  if (it == m.end()) return false;
  const char* b = it->second.data();
  const char* e = b + it->second.size();
  auto [p, ec] = std::from_chars(b, e, *out);
  // The whole value must be a number that fits T: "16x" stops at the x, and an empty or too large
  // value sets ec. *out may already be changed when this returns false.
  return ec == std::errc() && p == e;
}

CString Text(const std::map<std::string, std::string>& m, const char* key) {
  auto it = m.find(key);
  return it == m.end() ? CString() : CString(it->second);
}

}  // namespace

std::string WriteClipDescription(const ClipDescription& d) {
  const PcmFormat& f = d.format;
  const PTTRecordInfo& r = d.row;
  std::string out;
  auto line = [&out](const char* key, std::string_view value) {
    out += key;
    out += '=';
    out += Escape(value);
    out += '\n';
  };
  line("formatTag", std::to_string(f.formatTag));
  line("channels", std::to_string(f.channels));
  line("sampleRate", std::to_string(f.sampleRate));
  line("byteRate", std::to_string(f.byteRate));
  line("blockAlign", std::to_string(f.blockAlign));
  line("bitsPerSample", std::to_string(f.bitsPerSample));
  line("lockedTime", r.lockedTime.str());
  line("lockedChannel", r.lockedChannel.str());
  line("lockedName", r.lockedName.str());
  line("channelId", r.channelId.str());
  line("location", r.location.str());
  line("savedTime", r.savedTime.str());
  line("serverName", r.serverName.str());
  line("serverAddress", r.serverAddress.str());
  line("serverId", r.serverId.str());
  // Set once the clip's place is chosen, before it is moved there.
  if (!r.filePath.IsEmpty()) {
    line("folderPath", r.folderPath.str());
    line("filePath", r.filePath.str());
  }
  return out;
}

std::optional<ClipDescription> ReadClipDescription(std::string_view text) {
  if (text.size() > kClipDescriptionLimit) return std::nullopt;
  std::map<std::string, std::string> m;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // With no line end left, end is npos and substr takes the rest, so a last line without one is
    // still read.
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty()) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    m[std::string(line.substr(0, eq))] = Unescape(line.substr(eq + 1));
  }
  ClipDescription d;
  PcmFormat& f = d.format;
  // Usable() stands last because || runs left to right: it sees the format after all six numbers
  // are in.
  if (!Number(m, "formatTag", &f.formatTag) || !Number(m, "channels", &f.channels) ||
      !Number(m, "sampleRate", &f.sampleRate) || !Number(m, "byteRate", &f.byteRate) ||
      !Number(m, "blockAlign", &f.blockAlign) || !Number(m, "bitsPerSample", &f.bitsPerSample) || !f.Usable())
    return std::nullopt;
  PTTRecordInfo& r = d.row;
  r.lockedTime = Text(m, "lockedTime");
  r.lockedChannel = Text(m, "lockedChannel");
  r.lockedName = Text(m, "lockedName");
  r.channelId = Text(m, "channelId");
  r.location = Text(m, "location");
  r.savedTime = Text(m, "savedTime");
  r.serverName = Text(m, "serverName");
  r.serverAddress = Text(m, "serverAddress");
  r.serverId = Text(m, "serverId");
  // Both stay empty when the clip had no chosen place yet, which is how a caller can tell the two
  // stages apart.
  r.folderPath = Text(m, "folderPath");
  r.filePath = Text(m, "filePath");
  return d;
}
