// Custom notification sounds: which files are asked for, and the archive
// from the discovery stand-in unpacked into the sound folder; a hostile
// archive writes nothing outside it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/main/custom_sounds.h"
#include "app/records/tests/temp_folder.h"
#include "app/web/http_thread.h"
#include "platform/web/wininet.h"
#include "tests/peers/discovery_stand_in_process.h"

namespace {

namespace fs = std::filesystem;

// The three ids become request types 1 (locked), 2 (unlocked) and 3 (locked by other), as the
// expected pairs below show.
PTTChannelInfo Channel(const char* id, const char* locked, const char* unlocked, const char* other) {
  PTTChannelInfo c;
  c.ID = id;
  c.lockedSoundId = locked;
  c.unlockedSoundId = unlocked;
  c.lockedByOtherSoundId = other;
  return c;
}

// Keeps only type and file id so that lists compare with ==; requests of different channels for
// the same sound therefore look alike.
std::vector<std::pair<int, std::string>> Pairs(const std::vector<CustomSoundRequest>& r) {
  std::vector<std::pair<int, std::string>> out;
  for (const auto& x : r) out.push_back({x.type, x.file_id});
  return out;
}

TEST(CustomSounds, MissingFilesInChannelOrderWithUnsafeNamesSkipped) {
  records_test::TempFolder t;
  const std::string folder = t.path() + "/";
  fs::create_directories(folder + "100");
  // Being there under the right name is enough: these four bytes are no playable WAV, yet sound 7
  // of channel 100 is not asked for.
  std::ofstream(folder + "100/ptt-locked_7.wav") << "RIFF";
  const std::vector<PTTChannelInfo> channels = {
      Channel("100", "7", "8", ""),      // 7 is there
      Channel("200", "", "8", ""),       // only the unlocked sound
      Channel("300", "7", "", "7"),      // the same id again, for another channel
      Channel("..", "1", "", ""),        // refused channel ID
      Channel("400", "../x", "", ""),    // refused sound id
      Channel("500", "", "", ""),
  };
  // Channels 100 and 200 each give {2, "8"}, since equal ids are not merged across channels; 300
  // gives {1, "7"} and {3, "7"}, as the file in folder 100 does not count for it.
  EXPECT_EQ(Pairs(MissingCustomSounds(channels, folder)),
            (std::vector<std::pair<int, std::string>>{{2, "8"}, {2, "8"}, {1, "7"}, {3, "7"}}));
  EXPECT_TRUE(MissingCustomSounds({Channel("500", "", "", "")}, folder).empty());
}

class CustomSoundStandIn : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<peers::DiscoveryStandInProcess>(DISCOVERY_SCRIPT, 120);
    ASSERT_GT(server_->port(), 0);
    platform::web::set_ca_file(server_->ca_file());
  }
  static void TearDownTestSuite() {
    platform::web::set_ca_file("");
    server_.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(worker_.Start());
    SetSharedHttpThread(&worker_);
    server_->Control("clear");
  }
  void TearDown() override {
    // Withdrawn before the worker stops, so that the shared pointer never leads to a stopped or
    // destroyed worker.
    SetSharedHttpThread(nullptr);
    worker_.Stop();
  }
  std::string Api() const { return "https://127.0.0.1:" + std::to_string(server_->port()) + "/api/api.svc"; }
  // Waits (bounded) until the reply was handled: the archive is gone.
  static bool WaitFor(const std::function<bool()>& done) {
    // At most 1500 polls 10 ms apart, about 15 seconds; the condition is evaluated again
    // afterwards, so it must bear repeated calls.
    for (int i = 0; i < 1500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  }

  static inline std::unique_ptr<peers::DiscoveryStandInProcess> server_;
  CHttpThread worker_;
  records_test::TempFolder outer_;
};

TEST_F(CustomSoundStandIn, TheStandInsArchiveLandsInTheChannelFolders) {
  const std::string folder = outer_.path() + "/Custom Sound/";
  const std::string wanted = folder + "100/ptt-locked_7.wav";
  {
    // The reply callback works on a pointer to this object, so the block ends only after the reply
    // was handled.
    CustomSoundDownload download(folder);
    download.Start({Channel("100", "7", "8", "9")}, Api(), "Windows/2.0.12.0");
    download.Join();
    // An unpacked file is awaited first, because a missing archive alone would also be true before
    // the download began.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(folder + "100/ptt-lockedbyother_9.wav"); }));
    ASSERT_TRUE(WaitFor([&] { return !fs::exists(download.archive_path()); }));
  }
  EXPECT_TRUE(fs::is_regular_file(wanted));
  EXPECT_TRUE(fs::is_regular_file(folder + "100/ptt-unlocked_8.wav"));
  // A plain WAV header takes 44 bytes, so a larger file holds sound data too.
  EXPECT_GT(fs::file_size(wanted), 44u);
  EXPECT_TRUE(MissingCustomSounds({Channel("100", "7", "8", "9")}, folder).empty()) << "asked no more";
}

TEST_F(CustomSoundStandIn, AHostileArchiveWritesNothingOutsideTheFolder) {
  server_->Control("fail requestFile hostile-zip");
  // The sound folder lies two levels down, so an entry that climbs out by a level or two still
  // lands where the walk below finds it.
  const std::string folder = outer_.path() + "/sounds/Custom Sound/";
  {
    CustomSoundDownload download(folder);
    download.Start({Channel("100", "7", "", "")}, Api(), "Windows/2.0.12.0");
    download.Join();
    // The ordinary entry must still be unpacked in spite of the hostile ones beside it.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(folder + "100/ptt-locked_7.wav"); }));
    ASSERT_TRUE(WaitFor([&] { return !fs::exists(download.archive_path()); }));
  }
  // Everything under the outer folder is below the sound folder, and the
  // link entry did not become a link.
  for (const auto& e : fs::recursive_directory_iterator(outer_.path())) {
    const std::string p = e.path().string();
    EXPECT_TRUE(p.rfind(outer_.path() + "/sounds", 0) == 0) << p;
    // Tests the entry itself, not what a link points to.
    EXPECT_FALSE(e.is_symlink()) << p;
    EXPECT_EQ(p.find("escaped"), std::string::npos) << p;
  }
  EXPECT_FALSE(fs::exists("/abs/escaped.wav"));
}

// The reply callback itself: an archive left at the path is unpacked only
// with a 200 answer, and is deleted in every case.
TEST(CustomSoundReply, OnlyAWholeAnswerIsUnpackedAndTheArchiveAlwaysGoes) {
  records_test::TempFolder t;
  const std::string folder = t.path() + "/Custom Sound/";
  fs::create_directories(folder);
  CustomSoundDownload download(folder);
  const std::string make = "python3 -c \"import sys; sys.path.insert(0, '" DISCOVERY_DIR "'); from discovery import replies; "
                           "open(sys.argv[1], 'wb').write(replies.sound_zip(['100/ptt-locked_7.wav']))\" '" +
                           download.archive_path() + "'";
  // The archive is a good one, so the 401 alone can be why nothing is unpacked.
  ASSERT_EQ(std::system(make.c_str()), 0);
  CustomSoundDownload::OnReceiveFile(401, "", &download);
  EXPECT_FALSE(fs::exists(download.archive_path()));
  EXPECT_FALSE(fs::exists(folder + "100/ptt-locked_7.wav"));

  // Made anew, since the first call deleted it.
  ASSERT_EQ(std::system(make.c_str()), 0);
  CustomSoundDownload::OnReceiveFile(200, "", &download);
  EXPECT_FALSE(fs::exists(download.archive_path()));
  EXPECT_TRUE(fs::is_regular_file(folder + "100/ptt-locked_7.wav"));
}

}  // namespace
