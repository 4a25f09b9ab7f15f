/*
 * Loads a module by file name, resolves its entry points and frees it on destruction; a repeated
 * load keeps the module already held.
 */
#include "common/dll_invoker.h"

namespace zelbase {

DllInvoker::~DllInvoker() {
  if (module_ != nullptr) FreeLibrary(module_);
}

bool DllInvoker::load(const char* file) {
  if (module_ != nullptr) return true;
  if (file == nullptr) return false;
  module_ = LoadLibraryA(file);
  return module_ != nullptr;
}

FARPROC DllInvoker::proc(const char* name) const {
  if (module_ == nullptr || name == nullptr) return nullptr;
  return GetProcAddress(module_, name);
}

}  // namespace zelbase
