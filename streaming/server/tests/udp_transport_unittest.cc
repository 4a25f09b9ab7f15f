#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "streaming/server/udp_transport.h"

namespace {

// The runs one segmented UDP send carries: equal lengths, a shorter last
// one closing the run, within the segment and byte limits; every datagram
// once, in order.
TEST(SegmentRunsTest, CutsDatagramsIntoRunsOfEqualLength) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> lengths;
    int max_segments;
    std::size_t max_bytes;
    std::vector<std::vector<int>> runs;  // first, count, size
  };
  const Case cases[] = {
      {"none", {}, 64, 60000, {}},
      {"one", {500}, 64, 60000, {{0, 1, 500}}},
      {"a frame: equal packets and a short last", {1400, 1400, 1400, 300}, 64, 60000, {{0, 4, 1400}}},
      {"a longer one starts a run", {300, 1400, 1400}, 64, 60000, {{0, 1, 300}, {1, 2, 1400}}},
      {"a short one ends its run", {1400, 900, 1400, 1400}, 64, 60000, {{0, 2, 1400}, {2, 2, 1400}}},
      {"audio of varying lengths", {200, 210, 190}, 64, 60000, {{0, 1, 200}, {1, 2, 210}}},
      {"segment limit", {100, 100, 100, 100, 100}, 2, 60000, {{0, 2, 100}, {2, 2, 100}, {4, 1, 100}}},
      {"byte limit", {1000, 1000, 1000}, 64, 2500, {{0, 2, 1000}, {2, 1, 1000}}},
      {"one per send when segmenting is off", {100, 100}, 1, 60000, {{0, 1, 100}, {1, 1, 100}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<tSegmentRun> runs(c.lengths.size() + 1);
    const int n = SplitSegmentRuns(c.lengths.data(), static_cast<int>(c.lengths.size()), c.max_segments, c.max_bytes,
                                   runs.data());
    std::vector<std::vector<int>> got;
    for (int i = 0; i < n; ++i) got.push_back({runs[i].first, runs[i].count, runs[i].size});
    EXPECT_EQ(c.runs, got);
  }
}

}  // namespace
