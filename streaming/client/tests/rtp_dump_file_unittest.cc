#include "streaming/client/rtp_dump_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/core/clock.h"

namespace {

class RtpDumpFileTest : public ::testing::Test {
 protected:
  RtpDumpFileTest() {
    std::snprintf(folder_, sizeof folder_, "/tmp/rtp_dump_XXXXXX");
    if (mkdtemp(folder_) == nullptr) folder_[0] = 0;
    clock_.install();
  }
  ~RtpDumpFileTest() override {
    clock_.uninstall();
    std::string command = "rm -rf '" + std::string(folder_) + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(std::string(folder_) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  char folder_[64];
  platform::TestClock clock_{50000};
};

TEST_F(RtpDumpFileTest, NamesAreMadeSafeForFiles) {
  CRtpDumpFile file;
  file.Enable(folder_, "audio", 1, 0);
  file.SetName("video_rtsp://h:554/a\\b|c?d*e\"f<g>_0");
  EXPECT_STREQ(file.Name(), "video_rtsp___h_554_a_b_c_d_e_f_g__0");
  file.SetName(std::string(100, 'x').c_str());
  EXPECT_EQ(std::string(file.Name()), std::string(64, 'x'));
  EXPECT_TRUE(file.FolderWritable());
}

TEST_F(RtpDumpFileTest, RecordsCarryTheirLength) {
  CRtpDumpFile file;
  file.Enable(folder_, "audio_t_0", 1, 0);
  EXPECT_EQ(file.Size(), 0);
  file.Write(reinterpret_cast<const uint8_t*>("abc"), 3);
  file.Write(reinterpret_cast<const uint8_t*>("de"), 2);
  const uint32_t three = 3, two = 2;
  const std::string expected = std::string(reinterpret_cast<const char*>(&three), 4) + "abc" +
                               std::string(reinterpret_cast<const char*>(&two), 4) + "de";
  EXPECT_EQ(Read("audio_t_0.dat"), expected);
  EXPECT_EQ(file.Size(), 13);

  CRtpDumpFile plain;
  plain.Enable(folder_, "meta_t_0", 0, 0);
  plain.Write(reinterpret_cast<const uint8_t*>("xyz"), 3);
  EXPECT_EQ(Read("meta_t_0.log"), "xyz");
}

TEST_F(RtpDumpFileTest, DurationCountsFromTheFilesCreation) {
  CRtpDumpFile file;
  file.Enable(folder_, "v", 1, 10);
  file.Write(reinterpret_cast<const uint8_t*>("a"), 1);
  clock_.advance(10000);
  file.Write(reinterpret_cast<const uint8_t*>("b"), 1);
  clock_.advance(1000);
  file.Write(reinterpret_cast<const uint8_t*>("c"), 1);  // 11 s: too late
  EXPECT_EQ(file.Size(), 10);
  // A restarted player finds the file already made: nothing more is added.
  CRtpDumpFile again;
  again.Enable(folder_, "v", 1, 10);
  again.Write(reinterpret_cast<const uint8_t*>("d"), 1);
  EXPECT_EQ(again.Size(), 10);
}

TEST_F(RtpDumpFileTest, DisabledOrUnwritable) {
  CRtpDumpFile off;
  off.Write(reinterpret_cast<const uint8_t*>("a"), 1);
  EXPECT_EQ(off.Size(), 0);
  CRtpDumpFile missing;
  missing.Enable("/nonexistent/folder", "a", 1, 0);
  EXPECT_FALSE(missing.FolderWritable());
  missing.Write(reinterpret_cast<const uint8_t*>("a"), 1);
  EXPECT_EQ(missing.Size(), -1);
}

}  // namespace
