#include "streaming/base/rtsp_client_records.h"

#include <gtest/gtest.h>

namespace {

TEST(RtspCodecType, NamesIgnoringCase) {
  const struct {
    const char* name;
    int type;
  } kCases[] = {{"MP4V-ES", 3}, {"jpeg", 4}, {"H264", 5},  {"mp4a-latm", 8}, {"MPA", 12}, {"AMR", 13},
                {"speex", 14},  {"PCMU", 15}, {"pcma", 16}, {"H265", 0},      {"", 0},     {nullptr, 0}};
  for (const auto& c : kCases) EXPECT_EQ(c.type, RtspCodecTypeFromName(c.name)) << (c.name ? c.name : "null");
}

}  // namespace
