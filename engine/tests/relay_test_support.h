// What the relay tests share: a packer of relay messages written here from
// the message layout (independent of the engine's builders and parser), and
// an engine object started on the test modules whose live source records
// what the engine sends (4002) and injects what the server says (4001).
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "engine/brivon_player.h"
#include "engine/module_registry.h"
#include "engine/tests/impl_test_access.h"
#include "engine/tests/recording_events.h"
#include "engine/tests/test_modules.h"
#include "platform/media/capture.h"

namespace relay_test {

using access = impl_test_access;
using bytes = std::vector<std::uint8_t>;

// Type, flag, big-endian body length, body; fields appended in order.
class wire {
 public:
  explicit wire(std::uint8_t type, std::uint8_t flag = 0) : type_(type), flag_(flag) {}
  wire& t(const std::string& text) {
    body_.insert(body_.end(), text.begin(), text.end());
    body_.push_back(0);
    return *this;
  }
  wire& b32(std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) body_.push_back(static_cast<std::uint8_t>(v >> shift));
    return *this;
  }
  wire& l32(std::uint32_t v) {
    for (int shift = 0; shift <= 24; shift += 8) body_.push_back(static_cast<std::uint8_t>(v >> shift));
    return *this;
  }
  wire& b16(std::uint16_t v) {
    body_.push_back(static_cast<std::uint8_t>(v >> 8));
    body_.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  wire& raw(const bytes& b) {
    body_.insert(body_.end(), b.begin(), b.end());
    return *this;
  }
  wire& raw(const std::string& s) { return raw(bytes(s.begin(), s.end())); }
  bytes done() const {
    bytes out{type_, flag_, static_cast<std::uint8_t>(body_.size() >> 8), static_cast<std::uint8_t>(body_.size())};
    out.insert(out.end(), body_.begin(), body_.end());
    return out;
  }
  operator bytes() const { return done(); }

 private:
  std::uint8_t type_, flag_;
  bytes body_;
};

template <typename F>
F module_function(const char* module, const char* name) {
  void* h = ::dlopen(test_module(module).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return nullptr;
  auto fn = reinterpret_cast<F>(::dlsym(h, name));
  ::dlclose(h);  // still loaded by the registry
  return fn;
}

inline void reset_source_records() {
  if (auto fn = module_function<void (*)()>("test_graph_source", "test_reset")) fn();
}

// Every relay message the engine handed to a source so far.
inline std::vector<bytes> sent_messages() {
  std::vector<bytes> out;
  auto fn = module_function<int (*)(int, unsigned char*, int)>("test_graph_source", "test_sent_message");
  if (fn == nullptr) return out;
  for (int n = 0;; ++n) {
    const int size = fn(n, nullptr, 0);
    if (size < 0) break;
    bytes m(static_cast<std::size_t>(size));
    fn(n, m.data(), size);
    out.push_back(std::move(m));
  }
  return out;
}

inline int media_at_receivers() {
  auto fn = module_function<int (*)()>("test_graph_source", "test_media_count");
  return fn != nullptr ? fn() : -1;
}

// The server says something: the live source notifies 4001 with it.
inline bool inject(const bytes& message) {
  auto fn = module_function<bool (*)(int, const unsigned char*, int)>("test_graph_source", "test_inject");
  return fn != nullptr && fn(4001, message.data(), static_cast<int>(message.size()));
}

inline bool inject_code(int code, const bytes& data) {
  auto fn = module_function<bool (*)(int, const unsigned char*, int)>("test_graph_source", "test_inject");
  return fn != nullptr && fn(code, data.data(), static_cast<int>(data.size()));
}

// Waits (bounded) for another thread's work to show; true when it did.
template <typename F>
bool eventually(F&& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

inline HWND fake_window(std::uintptr_t n) { return reinterpret_cast<HWND>(n); }

// An engine object on the test modules: the live source, a receiver source
// under "kvr", pass-through codecs, counting renderers and the relay render
// module stand-in; sending speex from the synthetic tone.
class RelayEngine : public ::testing::Test {
 protected:
  void SetUp() override { SetUpEngine(KVR_MODEL_2); }
  void SetUpEngine(_KVRModel model, const char* kvr_module = nullptr, const char* kvr_config = "a=206;n=-1",
                   const char* live_config = "a=206;n=-1") {
    module_registry::instance().clear();
    module_registry::instance().set_directory({});
    platform::media::enable_synthetic_devices(true);
    player_ = std::make_unique<BrivonPlayer>();
    player_->SetPlayerEvent(&events_);
    player_->SetModel2Event(&events_);
    auto load = [this](const char* name, const std::string& file, const char* config) {
      ASSERT_TRUE(player_->SetModule(name, file.c_str(), "", config)) << name;
    };
    load("rtsp", test_module("test_graph_source"), live_config);
    load("kvr", kvr_module != nullptr ? kvr_module : test_module("test_graph_source"), kvr_config);
    load("Velloc", test_module("test_graph_renderer"), "");
    load("Fennet", test_module("test_graph_renderer"), "");
    load("Trellic", test_module("test_graph_renderer"), "");
    if (kvr_module == nullptr) load("speex_decoder", test_module("test_graph_decoder"), "audio=1");
    load("speex_encoder", test_module("test_graph_decoder"), "audio=1");
    reset_source_records();
    player_->SetDataSourceURI("rtsp://127.0.0.1/live");
    player_->SetVedioWindow(fake_window(0x100), true);
    player_->SetMixerEventCallbackWindow(fake_window(0x200));
    player_->SetKVRmodel(model);
    ASSERT_TRUE(player_->Initialize());
    player_->SetSendMediaCodec("5");
  }
  void TearDown() override {
    player_.reset();
    module_registry::instance().clear();
  }
  void start() {
    ASSERT_TRUE(player_->Start(0));
    events_until_fence();  // what Start raised
    reset_source_records();
  }
  BrivonPlayer::impl& engine() { return *player_->get_impl(); }
  // Reads engine state under its lock.
  template <typename F>
  auto inspect(F&& fn) {
    std::lock_guard<engine_lock> g(access::lock(engine()));
    return fn(engine());
  }
  // Every event that the messages injected so far raise: a keep-alive
  // request after them comes back last, in order, on the event thread.
  std::vector<std::string> events_until_fence() {
    const std::string tag = std::to_string(++fence_);
    const std::string line = "OnKeepAliveReceived(fence," + tag + ")";
    EXPECT_TRUE(inject(wire(1).t("fence").t(tag)));
    for (int round = 0; round < 10; ++round) {
      const auto lines = events_.lines();
      for (std::size_t i = seen_; i < lines.size(); ++i) {
        if (lines[i] != line) continue;
        std::vector<std::string> out(lines.begin() + static_cast<long>(seen_), lines.begin() + static_cast<long>(i));
        seen_ = i + 1;
        return out;
      }
      events_.wait_for(lines.size() + 1, 1);
    }
    ADD_FAILURE() << "fence " << tag << " never came back";
    return {};
  }

  recording_events events_;
  std::unique_ptr<BrivonPlayer> player_;
  int fence_ = 0;
  std::size_t seen_ = 0;
};

}  // namespace relay_test
