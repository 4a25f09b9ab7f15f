// What the observing renderer module (modules/observing_renderer_module.cc)
// saw, read through the copy the engine loaded.
#pragma once

#include <dlfcn.h>

#include <string>
#include <tuple>
#include <vector>

namespace observer {

// One switch command that reached a renderer: graph kind (0 live, 1 a
// relay-model receiver), code, the byte value.
using switch_seen = std::tuple<int, int, int>;

template <typename F>
F function(const std::string& file, const char* name) {
  void* h = ::dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return nullptr;
  auto fn = reinterpret_cast<F>(::dlsym(h, name));
  ::dlclose(h);  // still held by the engine's module registry
  return fn;
}

inline std::vector<switch_seen> switches(const std::string& file) {
  std::vector<switch_seen> out;
  auto fn = function<bool (*)(int, int*, int*, int*)>(file, "observer_switch");
  int receiver = 0, code = 0, value = 0;
  for (int n = 0; fn != nullptr && fn(n, &receiver, &code, &value); ++n) out.emplace_back(receiver, code, value);
  return out;
}

// The records of one kind of graph, in arrival order.
inline std::vector<switch_seen> switches_of(const std::string& file, int receiver) {
  std::vector<switch_seen> out;
  for (const auto& s : switches(file))
    if (std::get<0>(s) == receiver) out.push_back(s);
  return out;
}

inline int counter(const std::string& file, const char* name) {
  auto fn = function<int (*)()>(file, name);
  return fn != nullptr ? fn() : -1;
}

inline void reset(const std::string& file) {
  if (auto fn = function<void (*)()>(file, "observer_reset")) fn();
}

}  // namespace observer
