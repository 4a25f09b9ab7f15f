/*
 * Maps an encoding name to its codec number by a case-insensitive search of a small table; a null
 * name and an unlisted one both give kCodecNone.
 */
#include "streaming/base/rtsp_client_records.h"

#include <strings.h>

int RtspCodecTypeFromName(const char* name) {
  static const struct {
    const char* name;
    int type;
  } kNames[] = {{"MP4V-ES", kCodecMp4vEs}, {"JPEG", kCodecJpeg}, {"H264", kCodecH264},
                {"MP4A-LATM", kCodecMp4aLatm}, {"MPA", kCodecMpa}, {"AMR", kCodecAmr},
                {"SPEEX", kCodecSpeex}, {"PCMU", kCodecPcmu}, {"PCMA", kCodecPcma}};
  if (!name) return kCodecNone;
  for (const auto& n : kNames) {
    if (strcasecmp(n.name, name) == 0) return n.type;
  }
  return kCodecNone;
}
