// Loads a module file the way the engine does (by "X.dll" name, through the
// platform's loader) and makes plug-in objects from its factory.
#pragma once

#include <string>

#include "platform/core/module.h"
#include "plugins/interface/filter_factory.h"

namespace outside_test {

class loaded_module {
 public:
  explicit loaded_module(const std::string& file) : handle_(LoadLibraryA(file.c_str())) {
    if (!handle_) return;
    auto load = reinterpret_cast<load_fn>(GetProcAddress(handle_, "load"));
    if (load) factory_ = static_cast<filter_factory*>(load(file.c_str(), ""));
  }
  ~loaded_module() {
    delete factory_;
    if (handle_) FreeLibrary(handle_);
  }
  loaded_module(const loaded_module&) = delete;
  loaded_module& operator=(const loaded_module&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  filter_factory* factory() const { return factory_; }
  int export_value(const char* name) const {
    auto fn = reinterpret_cast<get_module_type_fn>(GetProcAddress(handle_, name));
    return fn ? fn() : -1;
  }

 private:
  HMODULE handle_;
  filter_factory* factory_ = nullptr;
};

}  // namespace outside_test
