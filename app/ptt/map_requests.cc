/*
 * Keeps a table from request numbers to the window and message that wait for each, so that a reply
 * on another thread becomes a posted message; it also makes the picture paths. Registering,
 * forgetting and replying share one lock, so once ForgetMapRequest has returned, nothing more is
 * posted for that number.
 */
#include "app/ptt/map_requests.h"

#include <map>
#include <mutex>
#include <utility>

#include "app/records/identifiers.h"
#include "app/records/record_db.h"
#include "platform/core/folders.h"
#include "platform/ui/window.h"

namespace {

std::mutex g_mutex;
// Starts at 1, so no request travels as a null user pointer.
std::uintptr_t g_next = 1;
std::map<std::uintptr_t, std::pair<HWND, UINT>> g_targets;

}  // namespace

std::string NewMapPicturePath() {
  const std::string folder = platform::app_data_folder() + "/Corvala/Temp/";
  if (!CreateFolder(folder)) return {};
  return folder + CreateGuidString().GetString() + ".png";
}

std::uintptr_t RegisterMapRequest(HWND window, UINT message) {
  std::lock_guard<std::mutex> hold(g_mutex);
  const std::uintptr_t id = g_next++;
  g_targets[id] = {window, message};
  return id;
}

void ForgetMapRequest(std::uintptr_t request) {
  std::lock_guard<std::mutex> hold(g_mutex);
  g_targets.erase(request);
}

void PostMapReply(int status, int size, unsigned char*, std::string, void* user) {
  // The worker wrote the file already; the window reads it on its thread.
  if (status != 200 || size <= 0) return;
  const auto id = reinterpret_cast<std::uintptr_t>(user);
  std::lock_guard<std::mutex> hold(g_mutex);
  auto it = g_targets.find(id);
  // A found entry stays after the post; the window removes it through ForgetMapRequest.
  if (it == g_targets.end()) return;
  ::PostMessageA(it->second.first, it->second.second, id, 0);
}
