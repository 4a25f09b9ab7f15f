// Tellan over the scripted client (libOstrix.so of the tests' folder).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/core/module.h"
#include "plugins/interface/option_block.h"
#include "plugins/rtsp_source/tellan.h"
#include "plugins/rtsp_source/tests/fake_ostrix.h"
#include "plugins/interface/tests/recording_host.h"

// Loads the library from the folder of the module that holds anchor, so the working directory
// doesn't matter. The handle is not released, which keeps the returned control valid. Returns
// null, with a failure recorded, if the library doesn't load.
inline fake_ostrix_control* reset_fake_ostrix() {
  static const int anchor = 0;
  const std::string path = platform::folder_of(platform::module_path_of(&anchor)) + "/libOstrix.so";
  HMODULE module = LoadLibraryA(path.c_str());
  EXPECT_NE(module, nullptr) << platform::last_module_error();
  if (module == nullptr) return nullptr;
  reinterpret_cast<fake_ostrix_reset_fn>(GetProcAddress(module, "fake_ostrix_reset"))();
  return reinterpret_cast<fake_ostrix_control_fn>(GetProcAddress(module, "fake_ostrix_get_control"))();
}

// config takes the text without its terminating zero, and config_length is its only end mark.
// sprop must fit into v->config.
inline void set_h264(tVideoMediaInfo* v, int width, int height, const char* sprop) {
  v->codec_type = 5;
  v->width = width;
  v->height = height;
  v->clock_rate = 90000;
  v->profile_idc = 66;
  v->level_idc = 30;
  v->config_length = static_cast<int>(std::strlen(sprop));
  std::memcpy(v->config, sprop, std::strlen(sprop));
  v->frame_rate = 25;
}

// One byte per sample at 8000 Hz mono, so the tests' 160-byte frames last 20 ms.
inline void set_pcmu(tAudioMediaInfo* a) {
  a->codec_type = 15;
  a->clock_rate = 8000;
  a->channels = 1;
}

// A small baseline SPS and PPS in Base64.
constexpr const char* kSprop = "Z0LAHtkDxWhAAAADAEAAAAwjxYuS,aMuMsg==";

class TellanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ = reset_fake_ostrix();
    // A fatal failure here also skips the test body, so no test runs with a null fake_.
    ASSERT_NE(fake_, nullptr);
    set_h264(&fake_->video, 640, 480, kSprop);
    set_pcmu(&fake_->audio);
    options_.add_text("scu1", "rtsp://127.0.0.1:554/ch1");
  }

  void TearDown() override {
    // Tellan goes before the factory that created it, and both before host_, which Tellan
    // notifies.
    tellan_.reset();
    factory_.reset();
  }

  // Replaces any earlier factory and Tellan. The strings are set before create() so that the new
  // Tellan starts with this agent and model.
  Tellan* make(const std::string& model = "KVR1", const std::string& agent = "ZARN/1.4.40",
               const char* text = "") {
    factory_ = std::make_unique<rtsp_factory>("Tellan.dll", text);
    factory_->set_strings(agent, model);
    tellan_.reset(static_cast<Tellan*>(factory_->create(&host_)));
    return tellan_.get();
  }

  // Makes a new Tellan on each call. Options and scripted answers must be set beforehand, since
  // the open reads them.
  filter_result open(const std::string& model = "KVR1", const std::string& agent = "ZARN/1.4.40") {
    make(model, agent);
    filter_result result{};
    tellan_->open(&result, options_.size(), options_.data());
    return result;
  }

  rtsp_source_filter* filter() { return tellan_->filter(); }

  fake_ostrix_control* fake_ = nullptr;
  recording_host host_;
  option_writer options_;
  std::unique_ptr<rtsp_factory> factory_;
  std::unique_ptr<Tellan> tellan_;
};
