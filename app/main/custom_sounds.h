// The channels' custom notification sounds: after each accepted channel
// configuration a thread looks for every sound file the channels name in
// the custom-sound folder ("Custom Sound/<channel ID>/ptt-locked_<id>.wav",
// "ptt-unlocked_", "ptt-lockedbyother_") and asks the discovery service for
// the missing ones with one requestFile request; the reply, a zip archive,
// is unpacked into the folder on the HTTP worker.
//
// Channel IDs and sound ids come from the server: a path is built from
// them only when each is one safe path component; a refused name is
// logged and skipped. Zip entries are extracted only below the folder.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/records/channel_records.h"
#include "app/web/web_api.h"

// <data folder>/Corvala/Custom Sound/
std::string DefaultCustomSoundFolder();

// The sounds of channels that are not in folder (which ends in '/'), in
// channel order and, per channel, locked, unlocked, locked by other.
std::vector<CustomSoundRequest> MissingCustomSounds(const std::vector<PTTChannelInfo>& channels,
                                                    const std::string& folder);

struct UnpackResult {
  int extracted = 0;
  int refused = 0;  // entries that would leave the folder, links, failures
};
// Extracts every entry of the archive below folder; an entry that cannot
// be extracted is skipped and the next one tried.
UnpackResult UnpackCustomSounds(const std::string& archive, const std::string& folder);

// One download run per accepted configuration. Owned by the board (or the
// main window); the thread is joined before the next run and by the
// destructor, and the worker forgets the run's request when it goes.
class CustomSoundDownload {
 public:
  explicit CustomSoundDownload(std::string folder = DefaultCustomSoundFolder());
  ~CustomSoundDownload();
  CustomSoundDownload(const CustomSoundDownload&) = delete;
  CustomSoundDownload& operator=(const CustomSoundDownload&) = delete;

  // Starts the check for channels; server is the web-API address the
  // request goes to (the server's URL, else its IP); agent the user agent.
  void Start(std::vector<PTTChannelInfo> channels, std::string server, std::string agent);
  // Waits for the check thread (not for the reply).
  void Join();
  const std::string& folder() const { return folder_; }
  std::string archive_path() const { return folder_ + "customSound.zip"; }

  // The requestFile reply callback (HTTP worker thread).
  static void OnReceiveFile(int status, std::string body, void* user);

 private:
  void Run(std::vector<PTTChannelInfo> channels, std::string server, std::string agent);

  const std::string folder_;
  std::thread thread_;
};
