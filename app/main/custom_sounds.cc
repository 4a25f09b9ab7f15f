/*
 * Turns a channel configuration into sound files on disk: it finds the named sounds that are
 * missing, requests them together and unpacks the reply. Start moves the work to a thread, where
 * Run fills the list behind CustomSoundRequests() before it calls RequestFile. The reply comes
 * later to OnReceiveFile, which finds its object through the user pointer, so the worker has to
 * forget that pointer before the object goes.
 */
#include "app/main/custom_sounds.h"

#include <unistd.h>

#include <cstdio>

#include "app/records/record_db.h"
#include "app/session/notification_sounds.h"
#include "app/web/http_thread.h"
#include "app/web/zip_entry_name.h"
#include "app/web/zip_reader.h"
#include "platform/core/folders.h"
#include "platform/core/thread.h"

std::string DefaultCustomSoundFolder() { return platform::local_app_data_folder() + "/Corvala/Custom Sound/"; }

namespace {

bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

void Refused(const char* what) { std::fprintf(stderr, "custom sounds: %s refused\n", what); }

}  // namespace

std::vector<CustomSoundRequest> MissingCustomSounds(const std::vector<PTTChannelInfo>& channels,
                                                    const std::string& folder) {
  struct Kind {
    int type;
    const char* prefix;
    CString PTTChannelInfo::*id;
  };
  static const Kind kinds[] = {{1, "ptt-locked_", &PTTChannelInfo::lockedSoundId},
                               {2, "ptt-unlocked_", &PTTChannelInfo::unlockedSoundId},
                               {3, "ptt-lockedbyother_", &PTTChannelInfo::lockedByOtherSoundId}};
  std::vector<CustomSoundRequest> missing;
  for (const PTTChannelInfo& channel : channels) {
    for (const Kind& kind : kinds) {
      // An empty id means the channel names no such sound; it is skipped without a log line.
      const std::string id = (channel.*kind.id).str();
      if (id.empty()) continue;
      const std::string file = kind.prefix + id + ".wav";
      // The id is checked as part of the whole file name: "../x" gives "ptt-locked_../x.wav",
      // which is not one path component.
      if (!IsSafePathComponent(channel.ID.str()) || !IsSafePathComponent(file)) {
        Refused("channel or sound name");
        continue;
      }
      // Channel "7" with lockedSoundId "42" looks for "7/ptt-locked_42.wav" below folder and,
      // without it, adds {1, "42"}. An id missing in two channels is added twice.
      if (!FileExists(folder + channel.ID.str() + "/" + file)) missing.push_back({kind.type, id});
    }
  }
  return missing;
}

UnpackResult UnpackCustomSounds(const std::string& archive, const std::string& folder) {
  UnpackResult result;
  ZipReader zip;
  if (zip.Open(archive, folder) != kZipOk) return result;
  ZipEntry count;
  // Index -1 asks for the archive as a whole: count.index is then the number of entries, which
  // bounds the loop.
  if (zip.GetItem(count, -1) != kZipOk) return result;
  for (int i = 0; i < count.index; ++i) {
    ZipEntry entry;
    if (zip.GetItem(entry, i) != kZipOk || entry.symlink || !IsSafeRelativePath(entry.name)) {
      ++result.refused;
      continue;
    }
    if (zip.UnzipItem(entry.name, i) == kZipOk) {
      ++result.extracted;
    } else {
      ++result.refused;
    }
  }
  if (result.refused > 0) Refused("zip entry");
  return result;
}

CustomSoundDownload::CustomSoundDownload(std::string folder) : folder_(std::move(folder)) {}

CustomSoundDownload::~CustomSoundDownload() {
  // Join comes first: until Run has ended it can still hand this to RequestFile, after which
  // Forget would be too early.
  Join();
  // No reply of this run may reach a gone object.
  if (CHttpThread* worker = SharedHttpThread()) worker->Forget(this);
}

void CustomSoundDownload::Join() {
  if (thread_.joinable()) thread_.join();
}

void CustomSoundDownload::Start(std::vector<PTTChannelInfo> channels, std::string server, std::string agent) {
  Join();  // one run at a time: the pending list and the archive are shared
  thread_ = std::thread(&CustomSoundDownload::Run, this, std::move(channels), std::move(server), std::move(agent));
}

void CustomSoundDownload::Run(std::vector<PTTChannelInfo> channels, std::string server, std::string agent) {
  platform::set_thread_name("sound download");
  // Cleared before the early return, so a run that misses nothing leaves no requests of an earlier
  // run behind.
  CustomSoundRequests().Clear();
  const std::vector<CustomSoundRequest> missing = MissingCustomSounds(channels, folder_);
  if (missing.empty()) return;
  for (const CustomSoundRequest& r : missing) CustomSoundRequests().Add(r.type, r.file_id);
  CreateFolder(folder_);
  CHttpThread* worker = SharedHttpThread();
  if (!worker) return;
  worker->SetCallback(kKindFile, &CustomSoundDownload::OnReceiveFile);
  RequestFile(archive_path(), agent, this, server);
}

void CustomSoundDownload::OnReceiveFile(int status, std::string body, void* user) {
  auto* self = static_cast<CustomSoundDownload*>(user);
  if (!self) return;
  const std::string archive = self->archive_path();
  // Only a whole answer is unpacked; an error page is never taken for one.
  if (status == 200) UnpackCustomSounds(archive, self->folder_);
  ::unlink(archive.c_str());
  (void)body;
}
