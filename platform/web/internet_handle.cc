/*
 * Maps HINTERNET values to shared objects through one process-wide table behind a single mutex. A
 * handle is a counter value (0x1000, 0x1004, ...), not an address, so a stale or made-up one is
 * simply not found. Lookups hand out a shared reference, which keeps the object alive while
 * another thread closes its handle.
 */
#include "platform/web/internet_handle.h"

#include <cstdint>
#include <unordered_map>

namespace platform::web {
namespace {

struct HandleTable {
  std::mutex mutex;
  std::uintptr_t next = 0x1000;  // handles count up and are never reused
  std::unordered_map<std::uintptr_t, std::shared_ptr<InternetObject>> objects;
};

HandleTable& table() {
  static HandleTable* t = new HandleTable;  // outlives every static user
  return *t;
}

}  // namespace

HINTERNET add_handle(std::shared_ptr<InternetObject> object) {
  HandleTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  const std::uintptr_t id = t.next;
  t.next += 4;
  t.objects.emplace(id, std::move(object));
  return reinterpret_cast<HINTERNET>(id);
}

std::shared_ptr<InternetObject> find_handle(HINTERNET handle) {
  HandleTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

bool close_handle(HINTERNET handle) {
  // Declared outside the locked scope, so that if this is the last reference, the object and
  // perhaps its parents are destroyed after the mutex is released.
  std::shared_ptr<InternetObject> object;
  {
    HandleTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == t.objects.end()) return false;
    object = std::move(it->second);
    t.objects.erase(it);
  }
  object->closed.store(true);
  return true;
}

}  // namespace platform::web
