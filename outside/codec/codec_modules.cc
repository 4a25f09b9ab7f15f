// The codec modules of the engine's module directory: which libavcodec
// codec each one runs and which types it takes and gives.
#include "outside/codec/amr_decoder_engine.h"
#include "outside/codec/amr_encoder_engine.h"
#include "outside/codec/codec_object.h"
#include "outside/codec/decoder_switch.h"
#include "outside/codec/media_ids.h"
#include "outside/codec/video_engines.h"

namespace outside {

namespace {

// Joins the fixed setup of a table row with the options known only at open. The lambda keeps its
// own copy of the setup and builds a new engine at each call, so one row can serve several plug-in
// objects. Of the options only the voice activity limits reach the engine.
codec_module_setup audio_encoder(const char* module, audio_encoder_setup setup) {
  return {module, codec_role::audio_encoder,
          [setup](const codec_options& o) { return std::make_unique<audio_encoder_engine>(setup, o.vad); }};
}

// The entry list is captured by value and copied again into each engine, so engines share nothing.
// Decoders take no options.
codec_module_setup audio_decoder(const char* module, std::vector<audio_decoder_entry> entries) {
  return {module, codec_role::audio_decoder,
          [entries](const codec_options&) { return std::make_unique<audio_decoder_engine>(entries); }};
}

// Passes the options on whole, unlike audio_encoder: frame rate, bit rate and key interval all
// concern the video engine.
codec_module_setup video_encoder(const char* module, video_encoder_setup setup) {
  return {module, codec_role::video_encoder,
          [setup](const codec_options& o) { return std::make_unique<video_encoder_engine>(setup, o); }};
}

// With several entries one module takes several input subtypes, as h264_decoder does with two that
// lead to the same libavcodec decoder.
codec_module_setup video_decoder(const char* module, std::vector<video_decoder_entry> entries) {
  return {module, codec_role::video_decoder,
          [entries](const codec_options&) { return std::make_unique<video_decoder_engine>(entries); }};
}

// The table is built at the first call and does not change afterwards, so pointers to its rows
// stay valid while the program runs.
const std::vector<codec_module_setup>& modules() {
  // Speex at quality 4 is the narrow-band mode 3 that the session
  // description announces.
  static const std::vector<codec_module_setup> table = {
      audio_encoder("speex_encoder", {"libspeex", kSubtypeSpeex, 0, 0, "cbr_quality=4", true}),
      audio_encoder("aac_encoder", {"aac", kSubtypeLatm, 0x00FF, 64000, nullptr, false}),
      audio_encoder("mp3_encoder", {"libmp3lame", kSubtypeMpa, 0x0055, 32000, nullptr, false}),
      // FFmpeg has no AMR-NB encoder of its own: libopencore-amrnb does it.
      {"amr_encoder", codec_role::audio_encoder,
       [](const codec_options& o) { return std::make_unique<amr_encoder_engine>(o.vad); }},
      audio_decoder("speex_decoder", {{kSubtypeSpeex, "libspeex"}}),
      audio_decoder("aac_decoder", {{kSubtypeLatm, "aac"}, {kSubtypeAac92, "aac"}}),
      audio_decoder("mp3_decoder", {{kSubtypeMpa, "mp3float"}, {kSubtypeMpegAudio, "mp2float"}}),
      // FFmpeg's own AMR-NB decoder refuses comfort-noise frames:
      // libopencore-amrnb's takes every frame type.
      {"amr_decoder", codec_role::audio_decoder,
       [](const codec_options&) { return std::make_unique<amr_decoder_engine>(); }},
      audio_decoder("ac3_decoder", {{kSubtypeAc3, "ac3"}}),
      {"unified_decoder", codec_role::audio_decoder,
       [](const codec_options&) {
         // Filled by push_back because unique_ptr cannot be copied out of an initializer list.
         std::vector<std::unique_ptr<codec_engine>> engines;
         // The order matters: decoder_switch gives a type to the first engine that accepts it, so
         // this one is asked before the libavcodec decoders.
         engines.push_back(std::make_unique<amr_decoder_engine>());
         engines.push_back(std::make_unique<audio_decoder_engine>(std::vector<audio_decoder_entry>{
             {kSubtypePcmu, "pcm_mulaw"}, {kSubtypePcma, "pcm_alaw"}, {kSubtypeAc3, "ac3"}}));
         return std::make_unique<decoder_switch>(std::move(engines));
       }},
      video_encoder("h264_encoder", {"libx264", kSubtypeAvc1}),
      video_encoder("mjpeg_encoder", {"mjpeg", kSubtypeMjpg}),
      video_encoder("mp4v_encoder", {"mpeg4", kSubtypeMp4v}),
      video_decoder("h264_decoder", {{kSubtypeAvc1, "h264"}, {kSubtypeH264, "h264"}}),
      video_decoder("mjpeg_decoder", {{kSubtypeMjpg, "mjpeg"}}),
      video_decoder("mp4v_decoder", {{kSubtypeMp4v, "mpeg4"}}),
  };
  return table;
}

}  // namespace

// The name must match exactly, including case. The result points into the static table, so the
// caller must not free it, and an unknown name gives null.
const codec_module_setup* find_codec_module(const std::string& module) {
  for (const auto& setup : modules())
    if (module == setup.module) return &setup;
  return nullptr;
}

}  // namespace outside
