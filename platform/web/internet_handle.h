// The objects behind HINTERNET handles and the process-wide handle table.
//
// Ownership: the table holds one reference per open handle, each child one
// of its parent, and a call in progress one of the object it works on; an
// object dies when the last of these goes. Closing a handle drops the
// table's reference and marks the object closed, which cancels a transfer
// running on it or on any of its children.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/web/header_block.h"
#include "platform/web/wininet.h"

namespace platform::web {

enum class HandleKind { kSession, kConnection, kRequest };

// Time-outs in milliseconds; children start with their parent's values.
struct Timeouts {
  DWORD connect_ms = 60000;
  DWORD send_ms = 30000;
  DWORD receive_ms = 30000;
};

struct InternetObject {
  explicit InternetObject(HandleKind k, std::shared_ptr<InternetObject> p = nullptr)
      : kind(k), parent(std::move(p)) {
    if (parent) timeouts = parent->timeouts;
  }

  // True when this handle or one of its parents has been closed.
  bool cancelled() const {
    for (const InternetObject* o = this; o; o = o->parent.get()) {
      if (o->closed.load()) return true;
    }
    return false;
  }

  const HandleKind kind;
  const std::shared_ptr<InternetObject> parent;
  std::atomic<bool> closed{false};
  Timeouts timeouts;

  // Connection: where to; request: what.
  std::string host;
  INTERNET_PORT port = 0;
  DWORD flags = 0;
  std::string verb;
  std::string object_name;
  std::string user;
  std::string password;

  // The answer of the last send, guarded by `mutex` (a request is used by
  // one thread at a time, but a close may come from another).
  std::mutex mutex;
  bool answered = false;
  long status = 0;
  RawHeaderBlock headers;
  std::vector<char> body;
  std::size_t read_pos = 0;
};

HINTERNET add_handle(std::shared_ptr<InternetObject> object);
std::shared_ptr<InternetObject> find_handle(HINTERNET handle);
// Removes the handle from the table and marks its object closed.
bool close_handle(HINTERNET handle);

}  // namespace platform::web
