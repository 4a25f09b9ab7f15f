// The adapter under test over the scripted library, with a recording host.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/core/module.h"
#include "plugins/adapter_source/glasko.h"
#include "plugins/adapter_source/tests/fake_source_library.h"
#include "plugins/interface/tests/recording_host.h"
#include "plugins/interface/option_block.h"

// Fields without a parameter stay zero from the value initialization.
inline stream_format make_track(int kind, int format_id, int sub_id, int rate, int channels, int bits) {
  stream_format f{};
  f.kind = kind;
  f.format_id = format_id;
  f.sub_id = sub_id;
  f.rate = rate;
  f.channels = channels;
  f.bits = bits;
  return f;
}

// SetUp leaves a fresh control with default answers. A test scripts control_ first and then calls
// open(), since the adapter reads the tracks and the connect answer from it.
class GlaskoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HMODULE module = LoadLibraryA(kFakeLibraryFile);
    ASSERT_NE(module, nullptr) << platform::last_module_error();
    // The reset must come before control_ is fetched, because it deletes the old control object.
    reinterpret_cast<fake_library_reset_fn>(GetProcAddress(module, "fake_library_reset"))();
    control_ = reinterpret_cast<fake_library_control* (*)()>(GetProcAddress(module, "fake_library_get_control"))();
    options_.add_int("scpc", 2);
    options_.add_int("scrt", 200);
  }

  // Destroys the adapter while the host, the options and the factory still exist.
  void TearDown() override { glasko_.reset(); }

  // Creates the adapter without opening it; the fixture owns it, and the returned pointer is valid
  // until the next make() or TearDown.
  Glasko* make(const std::string& library = kFakeLibraryFile, const std::string& model = "KVR1") {
    factory_ = std::make_unique<Glasko_factory>(library.c_str(), "cfg");
    factory_->set_strings("ZARN/1.4.40", model);
    glasko_.reset(static_cast<Glasko*>(factory_->create(&host_)));
    return glasko_.get();
  }

  filter_result open(const std::string& library = kFakeLibraryFile, const std::string& model = "KVR1") {
    make(library, model);
    filter_result result{};
    // Options are read at this point, so a test that needs others must replace options_ before
    // calling open().
    glasko_->open(&result, options_.size(), options_.data());
    return result;
  }

  recording_host host_;
  fake_library_control* control_ = nullptr;
  option_writer options_;
  std::unique_ptr<Glasko_factory> factory_;
  std::unique_ptr<Glasko> glasko_;
};
