// The codec numbering of the plug-in interface; module names are built from
// the names.
#pragma once

enum module_codec_id : int {
  CODEC_NONE = 0,
  CODEC_MP4V = 100,
  CODEC_MJPEG = 101,
  CODEC_H264 = 102,
  CODEC_MPA = 200,
  CODEC_AAC = 201,
  CODEC_AACP = 202,
  CODEC_AC3 = 203,
  CODEC_AMR_NB = 204,
  CODEC_AMR_WB = 205,
  CODEC_SPEEX = 206,
  CODEC_207 = 207,
  CODEC_208 = 208,
  CODEC_209 = 209,
  CODEC_210 = 210,
  CODEC_META = 211,
};

// "h264", "aac"...; empty for ids without a name and for unknown ids.
const char* codec_name(int id);
