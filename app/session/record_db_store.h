// The session's clip and connected-channel stores over the program's record
// database. Failures are logged with the database's error and the session
// goes on: a clip that cannot be filed keeps its file, a missing
// connected-channel row only costs the board its memory of the slot.
#pragma once

#include <functional>

#include "app/records/login_info.h"
#include "app/records/record_db.h"
#include "app/session/session_links.h"
#include "app/session/wave_recorder.h"

class RecordDbStore : public ClipStore, public ConnectedChannelStore {
 public:
  // login gives a copy of the current login record for the connected
  // channels' rows.
  RecordDbStore(RecordDB& db, std::function<LoginInfo()> login);

  // ClipStore
  std::string RecordFolder() override;
  std::string MakeDayFolder(const UtcTime& at) override;
  std::string MakeFileName(const UtcTime& at) override;
  bool InsertClip(const PTTRecordInfo& clip, std::string* why) override;
  std::optional<bool> ClipListed(const std::string& file_path) override;

  // ConnectedChannelStore
  bool AddConnectChannel(int slot, const PTTChannelInfo& channel) override;
  void UpdateConnectChannelBorder(int slot, const PTTChannelInfo& channel) override;
  void DeleteConnectChannel(const PTTChannelInfo& channel) override;

 private:
  RecordDB& db_;
  const std::function<LoginInfo()> login_;
};
