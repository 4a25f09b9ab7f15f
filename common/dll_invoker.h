// Holder of one module loaded by file name.
#pragma once

#include "platform/core/module.h"

namespace zelbase {

// The module handle is null until load succeeds; the destructor frees the
// module when one is held. Entry points are looked up by name on every use,
// never cached.
class DllInvoker {
 public:
  DllInvoker() = default;
  virtual ~DllInvoker();
  DllInvoker(const DllInvoker&) = delete;
  DllInvoker& operator=(const DllInvoker&) = delete;

  // True at once when a module is held; otherwise LoadLibraryA(file) and
  // true when that gave a handle.
  bool load(const char* file);
  bool loaded() const { return module_ != nullptr; }
  HMODULE handle() const { return module_; }

  // The entry point of that name, null when no module is held or the module
  // has no such export.
  FARPROC proc(const char* name) const;

  // Calls the entry point of that name, converted to R(Args...); a missing
  // entry gives R{} (nothing for void).
  template <typename R, typename... Args>
  R call(const char* name, Args... args) const {
    FARPROC entry = proc(name);
    if (entry == nullptr) return R();
    return reinterpret_cast<R (*)(Args...)>(entry)(args...);
  }

 private:
  HMODULE module_ = nullptr;
};

}  // namespace zelbase
