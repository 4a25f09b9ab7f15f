/*
 * Turns the names a session uses into module names and ties module names to files. A loader's name
 * is cut from the text itself; renderers and codecs are looked up in two fixed tables, where a
 * codec gives only a stem and the kind completes it. The registry starts with a copy of the
 * directory built at the end.
 */
#include "engine/module_names.h"

#include <utility>

namespace {

struct name_pair {
  const char* given;
  const char* module;
};

constexpr name_pair kRenderers[] = {
    {"window", "Pendra"}, {"Yandor", "Quastor"}, {"kvr", "Trellic"}, {"trace", "Fennet"}};

// Codec name to the stem of its decoder and encoder module names.
constexpr name_pair kCodecs[] = {
    {"mp4v", "mp4v"},  {"mjpeg", "mjpeg"},   {"h264", "h264"},   {"mpa", "mp3"},         {"aac", "aac"},
    {"ac3", "ac3"},    {"amr-nb", "amr"},    {"speex", "speex"}, {"unified", "unified"},
};

}  // namespace

bool module_name_for(std::string_view kind, std::string_view name, std::string& out) {
  if (kind == "loader") {
    out = std::string(name.substr(0, name.find(':')));
    return true;
  }
  if (kind == "render") {
    for (const name_pair& p : kRenderers) {
      if (name == p.given) return (out = p.module), true;
    }
    return false;
  }
  if (kind == "decoder" || kind == "encoder") {
    for (const name_pair& p : kCodecs) {
      // The kind itself is the suffix: "mpa" as "decoder" gives "mp3_decoder". True means only
      // that the codec is in the table: "ac3" as "encoder" gives "ac3_encoder", which the built-in
      // directory does not list.
      if (name == p.given) return (out = std::string(p.module) + "_" + std::string(kind)), true;
    }
    return false;
  }
  return true;
}

const std::vector<module_directory_entry>& default_module_directory() {
  // Built on the first call and then kept, so the returned reference stays good for later callers.
  static const std::vector<module_directory_entry> directory = [] {
    std::vector<module_directory_entry> d = {
        {"rtsp", "Tellan.dll", ""},     {"file", "Glasko.dll", "Brosk.dll"}, {"kvr", "Mirrat.dll", ""},
        {"Pendra", "Pendra.dll", ""},   {"Folvane", "Folvane.dll", ""},      {"Trellic", "Trellic.dll", ""},
        {"Velloc", "Velloc.dll", ""},   {"Fennet", "Fennet.dll", ""},        {"Quastor", "Quastor.dll", ""},
    };
    for (const char* name : {"mp4v_decoder", "h264_decoder", "mjpeg_decoder", "mp4v_encoder", "h264_encoder",
                             "mjpeg_encoder", "aac_decoder", "ac3_decoder", "mp3_decoder", "amr_decoder",
                             "speex_decoder", "unified_decoder", "aac_encoder", "mp3_encoder", "amr_encoder",
                             "speex_encoder"}) {
      d.push_back({name, std::string(name) + ".dll", ""});
    }
    return d;
  }();
  return directory;
}
