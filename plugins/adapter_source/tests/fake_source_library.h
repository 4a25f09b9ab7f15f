// A scripted outside library for the adapter's tests: records what the
// adapter asks of it and answers as the test sets up. The test reaches the
// same instance through the module's fake_library_control export.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/interface/source_loader.h"

struct fake_library_control {
  // Set up by the test before the adapter opens.
  bool open_result = true;
  enum class on_connect { report_connected, report_error, nothing } connect_action = on_connect::report_connected;
  int connect_error = 0;
  std::vector<stream_format> tracks;
  int seek_caps = 0;
  int buffer_unit = 1024;
  std::vector<unsigned char> media_info;  // empty: no description

  // Recorded.
  std::mutex lock;
  std::vector<std::string> calls;  // operation names in call order
  std::string url, channel, address, access_text, open_text;
  int port = 0;
  int mode = 0;
  std::vector<unsigned char> sent;
  int sent_code = 0;
  ISourceLoaderEvent* sink = nullptr;
  ISourceLoader* object = nullptr;
  bool destroyed = false;

  std::condition_variable recorded;

  void record(const std::string& call) {
    {
      std::lock_guard<std::mutex> g(lock);
      calls.push_back(call);
    }
    recorded.notify_all();
  }
  // Real time, bounded: the calls come from the adapter's threads.
  bool wait_called(const std::string& call, int ms = 5000) {
    std::unique_lock<std::mutex> g(lock);
    return recorded.wait_for(g, std::chrono::milliseconds(ms), [&] {
      for (const auto& c : calls)
        if (c == call) return true;
      return false;
    });
  }
  bool called(const std::string& call) {
    std::lock_guard<std::mutex> g(lock);
    for (const auto& c : calls)
      if (c == call) return true;
    return false;
  }
};

extern "C" {
using fake_library_control_fn = fake_library_control* (*)();
using fake_library_reset_fn = void (*)();
}

constexpr const char* kFakeLibraryFile = "glasko_fake_source.dll";
