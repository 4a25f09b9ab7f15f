// The reference count and QueryInterface of the layer's small helper
// objects (enumerators, monikers, property bags, endpoints): each implements
// one interface over IUnknown. Made with a count of 0; the creator's first
// AddRef (or QueryInterface) takes the first reference.
#pragma once

#include <atomic>

#include "platform/media/com.h"

namespace platform::media {

template <class Base>
class ComObject : public Base {
 public:
  ULONG AddRef() override { return ++ref_; }
  ULONG Release() override {
    ULONG left = --ref_;
    if (left == 0) delete this;
    return left;
  }
  virtual ~ComObject() = default;

 protected:
  // QueryInterface for IUnknown and the object's own interface.
  HRESULT Answer(REFIID riid, REFIID own, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == own) {
      *ppv = static_cast<Base*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

 private:
  std::atomic<ULONG> ref_{0};
};

// A class-table factory's body: a new T handed out through riid (freed
// again when it does not answer that interface).
template <class T>
HRESULT create_com_object(LPUNKNOWN outer, REFIID riid, void** ppv) {
  if (outer) return CLASS_E_NOAGGREGATION;
  T* object = new T;
  object->AddRef();
  const HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

}  // namespace platform::media
