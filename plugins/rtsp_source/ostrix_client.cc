/*
 * Forwards typed calls to C functions in the streaming library. The wrappers share one invoker,
 * which library() sets up on the first call, and each passes it the function's name along with the
 * result and argument types. They keep no state of their own, so the order of calls and the
 * lifetime of a handle are up to the caller: create first, destroy last.
 */
#include "plugins/rtsp_source/ostrix_client.h"

#include <string>

#include "common/dll_invoker.h"
#include "platform/core/module.h"

namespace ostrix {

namespace {

// Loaded at first use and kept until the process ends: the player threads
// of clients made through it must never outlive the code they run.
const zelbase::DllInvoker& library() {
  // A local static is initialised once even when several threads arrive together; the others wait
  // until the load is done. The invoker is held by a plain pointer, so no destructor runs for it
  // at exit.
  static zelbase::DllInvoker* invoker = [] {
    // Only the address counts, not the value: it lies inside the module this code is linked into,
    // which is how the plug-in's own path is found instead of the engine's.
    static const int anchor = 0;
    auto* held = new zelbase::DllInvoker();
    const std::string path = platform::folder_of(platform::module_path_of(&anchor)) + "/" + kLibraryFile;
    // A failed load is not tried again, because the initialiser runs only once.
    held->load(path.c_str());
    return held;
  }();
  return *invoker;
}

}  // namespace

handle create(const tRtspClientParam* param) {
  // The function is found by name alone, so the compiler cannot compare these types with the real
  // signature. They have to be kept in step with the library by hand, here and in the other
  // wrappers.
  return library().call<handle, const tRtspClientParam*>("RTSPClient_Create", param);
}

void destroy(handle client) { library().call<void, handle>("RTSPClient_Destroy", client); }

int cmd(handle client, int command, int argument) {
  return library().call<int, handle, int, int>("RTSPClient_Cmd", client, command, argument);
}

int get_sample(handle client, int track, void* buffer, int* length, std::int64_t* media_time, unsigned* rtp_time,
               int* flag) {
  // length works both ways: the fetch code passes in the room in the buffer and reads back the
  // size of the frame.
  return library().call<int, handle, int, void*, int*, std::int64_t*, unsigned*, int*>(
      "RTSPClient_GetSample", client, track, buffer, length, media_time, rtp_time, flag);
}

void set_scale(handle client, float scale) {
  // The function is called as one that returns a handle, and that result is dropped.
  library().call<handle, handle, float>("RTSPClient_SetScale", client, scale);
}

int get_option(handle client, int id) {
  return library().call<int, handle, int>("RTSPClient_GetOption", client, id);
}

const void* get_media_info(handle client, int track) {
  return library().call<const void*, handle, int>("RTSPClient_GetMediaInfo", client, track);
}

int send_message(handle client, int length, const void* data) {
  return library().call<int, handle, int, const void*>("RTSPClient_SendMessage", client, length, data);
}

int get_mix_start_ts(handle client, std::int64_t* time) {
  return library().call<int, handle, std::int64_t*>("RTSPClient_GetMixStartTS", client, time);
}

int get_data_transmission(handle client, std::int64_t* posted, std::int64_t* completed) {
  return library().call<int, handle, std::int64_t*, std::int64_t*>("RTSPClient_GetDataTransmission", client, posted,
                                                                    completed);
}

const char* get_date(handle client) { return library().call<const char*, handle>("RTSPClient_GetDate", client); }

}  // namespace ostrix
