// The relay handler takes whatever the server sends: any bytes handed to a
// running engine object as a relay notification (4001) are read within
// their bounds or dropped, whatever lock state earlier inputs left.
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "engine/brivon_player.h"
#include "engine/module_registry.h"
#include "engine/tests/impl_test_access.h"
#include "plugins/interface/codes.h"

namespace {

BrivonPlayer* engine() {
  static BrivonPlayer* player = [] {
    // Relay model 100 and no send codec: no graph is built (the media
    // layer's graph objects are not what this target is about), while every
    // lock and message path of the handler is taken.
    module_registry::instance().set_directory({});
    auto* p = new BrivonPlayer;
    p->SetKVRmodel(KVR_MODEL_1);
    p->Initialize();
    p->JoinChannel("u1", "Ann");  // refused (not running), identity kept
    // No application listens, so the event thread would only drop what the
    // handler posts, at moments of its own: its work would land on
    // whichever input runs then and make one run's coverage differ from the
    // next. Posts are refused instead, on the caller's thread.
    impl_test_access::event_thread(*p->get_impl()).stop();
    return p;
  }();
  return player;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using access = impl_test_access;
  BrivonPlayer::impl& impl = *engine()->get_impl();
  {
    std::lock_guard<engine_lock> g(access::lock(impl));
    access::set_running(impl);
    // Now and then an own request is pending, so own grants are reached.
    if (size > 0 && (data[0] & 1) != 0) access::channel_lock(impl).requested = true;
  }
  access::relay_event(impl, EVENT_RELAY_MESSAGE, 0, static_cast<unsigned>(size), data);
  return 0;
}
