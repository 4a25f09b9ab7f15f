// Soak of the process-wide registries: 50000 sessions come and go through
// the status registry, the live and URL registries and a destination
// list, with and without a management host reading reports. Prints the
// heap in use when idle, with every session alive, and after they ended:
// the last figure should be back at the idle one. A benchmark, not a test.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "streaming/server/dst_list.h"
#include "streaming/server/source_registry.h"
#include "streaming/server/status_registry.h"
#include "streaming/task/task_router.h"

namespace {

constexpr int kSessions = 50000;

std::size_t HeapInUse() {
  malloc_trim(0);
  return mallinfo2().uordblks;
}

srvid::tAddress Id(int n) {
  // Sessions spread over 8 handlers and 500 slots, as the RTSP server makes them.
  return srvid::tAddress{taskhandler::MakeAddress(n % 8, taskhandler::kRtspServer),
                         taskhandler::MakeSid(1 + n / 4000, 1 + n % 500)};
}

std::string Host(int n) { return "10.0." + std::to_string(n % 250) + "." + std::to_string(n % 97); }
std::string Channel(int n) { return "ch" + std::to_string(n % 300); }

// Opens sessions [from, to): traffic, a live name for every tenth, a relay
// URL for every twentieth, and every one a viewer of its channel's source.
void Open(int from, int to, std::vector<tDstList>& lists) {
  for (int n = from; n < to; ++n) {
    const auto id = Id(n);
    const auto key = CStatusRegistry::Key(id.address, id.sid);
    for (int beat = 1; beat <= 3; ++beat) GetStatusRegistry().Update(Host(n), Channel(n), key, beat * 1000u, beat * 10u);
    if (n % 10 == 0) GetLiveMan().AddLive("live" + std::to_string(n), id);
    if (n % 20 == 0) GetUrlMan().AddUrl("rtsp://src/" + std::to_string(n), id);
    lists[static_cast<std::size_t>(n % 300)].AddDst(id);
  }
}

void Close(int from, int to, std::vector<tDstList>& lists) {
  for (int n = from; n < to; ++n) {
    const auto id = Id(n);
    GetStatusRegistry().MarkRemoved(Host(n), Channel(n), CStatusRegistry::Key(id.address, id.sid), 4000, 40);
    if (n % 10 == 0) GetLiveMan().RemoveLive("live" + std::to_string(n));
    if (n % 20 == 0) GetUrlMan().RemoveUrl("rtsp://src/" + std::to_string(n));
    lists[static_cast<std::size_t>(n % 300)].RemoveDst(id);
  }
}

void Round(const char* name, bool reporting) {
  GetStatusRegistry().SetReporting(reporting);
  // One source per channel; the owners' kind has no target, so posts are
  // refused and released at once.
  std::vector<tDstList> lists(300);
  for (auto& list : lists) list.SetOwner(taskhandler::MakeAddress(0, 90), taskhandler::MakeSid(1, 1));
  Open(0, 1000, lists);  // warm-up: one-time allocations of the containers
  Close(0, 1000, lists);
  if (reporting) GetStatusRegistry().BuildReport();
  const std::size_t idle = HeapInUse();
  const auto t0 = std::chrono::steady_clock::now();
  Open(0, kSessions, lists);
  const std::size_t peak = HeapInUse();
  Close(0, kSessions, lists);
  std::size_t reports = 0;
  if (reporting) reports = GetStatusRegistry().BuildReport().size();
  const auto t1 = std::chrono::steady_clock::now();
  const std::size_t after = HeapInUse();
  std::printf("%-22s sessions=%d idle=%zu B peak=%zu B after=%zu B (after-idle=%lld B) records=%zu "
              "last report=%zu B time=%.0f ms\n",
              name, kSessions, idle, peak, after, static_cast<long long>(after) - static_cast<long long>(idle),
              GetStatusRegistry().RecordCount(), reports,
              std::chrono::duration<double, std::milli>(t1 - t0).count());
}

}  // namespace

int main() {
  Round("no management host", false);
  Round("management host", true);
  return 0;
}
