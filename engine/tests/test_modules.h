// Paths of the test module files and a look at whether one is still loaded.
#pragma once

#include <dlfcn.h>

#include <string>

inline std::string test_module(const char* name) { return std::string(TEST_MODULE_DIR) + "/" + name + ".so"; }

// True while the process holds the module file (it is not loaded here).
inline bool module_loaded(const char* name) {
  void* h = ::dlopen(test_module(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return false;
  ::dlclose(h);
  return true;
}

// Calls an int() export of a loaded test module; -1 when it is not loaded.
inline int module_counter(const char* name, const char* function) {
  void* h = ::dlopen(test_module(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return -1;
  auto fn = reinterpret_cast<int (*)()>(::dlsym(h, function));
  const int value = fn != nullptr ? fn() : -1;
  ::dlclose(h);
  return value;
}

inline std::string module_text(const char* name, const char* function) {
  void* h = ::dlopen(test_module(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return "";
  auto fn = reinterpret_cast<const char* (*)()>(::dlsym(h, function));
  std::string value = fn != nullptr ? fn() : "";
  ::dlclose(h);
  return value;
}
