/*
 * Maps a codec id to its name through a switch; ids such as 207 to 211 fall to the default, an
 * empty string and not null.
 */
#include "plugins/interface/module_codec.h"

const char* codec_name(int id) {
  switch (id) {
    case CODEC_NONE: return "none";
    case CODEC_MP4V: return "mp4v";
    case CODEC_MJPEG: return "mjpeg";
    case CODEC_H264: return "h264";
    case CODEC_MPA: return "mpa";
    case CODEC_AAC: return "aac";
    case CODEC_AACP: return "aacp";
    case CODEC_AC3: return "ac3";
    case CODEC_AMR_NB: return "amr-nb";
    case CODEC_AMR_WB: return "amr-wb";
    case CODEC_SPEEX: return "speex";
    default: return "";
  }
}
