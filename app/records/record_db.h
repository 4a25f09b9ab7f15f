// The program's record database: one process-wide object that owns the
// SQLite file "Corvala.db", the folder in which received talk is filed as
// WAV clips (one folder per UTC day), and one lock around every database
// operation and both row caches.
//
// Tables: ptt (one row per stored clip), Server (the server of the last
// log-in), ConnectChannels (connected channels and their board slots) and
// chat (chat lines and channel event notes). Times are stored as UTC texts
// "YYYY-MM-DD hh:mm:ss"; callers hand in and get back local times.
//
// Failures never leave as exceptions: an operation that fails returns its
// failure value (false, -1 or an empty path) and LastError() tells the
// calling thread what went wrong (a full disk, a damaged file, a database
// locked beyond the busy time-out). LastError() is cleared at the start of
// every operation, so a false with no error means "nothing to do" (a
// missing table, an existing row).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "app/records/channel_records.h"
#include "app/records/login_info.h"
#include "app/records/record_time.h"
#include "app/records/sqlite_layer.h"
#include "platform/core/cstring.h"

// One row of table ptt, fields in column order.
struct PTTRecordInfo {
  int _id = 0;  // assigned by SQLite
  int isSender = 0;
  CString lockedTime;
  CString lockedChannel;  // the channel's URL
  CString lockedName;     // the talker's name
  CString playTime;       // whole seconds, decimal
  CString folderPath;     // the clip's day folder
  CString filePath;       // the clip's full path
  CString serverName;
  CString channelId;
  CString location;
  int fileSize = 0;
  CString savedTime;  // local time the recording started
  CString serverAddress;
  CString serverId;
  int isPlay = 0;     // 1 heard
  int reserved1 = 0;  // 1 while the clip plays
  int reserved2 = 0;
  CString reserved3;
  CString reserved4;
};

// The error of the calling thread's last record-database operation; code 0
// when it succeeded.
struct RecordDBError {
  int code = 0;
  std::string text;
};

// Creates every missing folder of path up to its last '/': a last part
// without a trailing '/' is taken as a file name and not created. False when
// a folder could not be made; nothing after it is tried.
bool CreateFolder(const std::string& path);

class RecordDB {
 public:
  // data_folder holds the database file and, by default, the record folder;
  // empty means <data folder>/Corvala/.
  explicit RecordDB(std::string data_folder = {});
  ~RecordDB();
  RecordDB(const RecordDB&) = delete;
  RecordDB& operator=(const RecordDB&) = delete;

  // Creates the data folder (owner-only) and the file (0600) when missing,
  // opens it, checks it and makes sure table ptt and the day indexes exist.
  // A damaged file (its check fails, or it is no database) is renamed to
  // "Corvala.db.damaged-<UTC time>" untouched and a fresh one is opened in
  // its place; DamagedCopy() then names it.
  bool Open();
  std::string DamagedCopy() const;
  bool Close();

  // The clips go to <path>/Record/.
  void SetRecordFolder(const CString& path);
  CString RecordFolder() const;
  // The day folder of the UTC date of `at`, created, with its trailing '/';
  // empty when it could not be created.
  CString MakeDayFolder(const UtcTime& at = NowUtc());
  // A new clip file name: a GUID text, "_" and the UTC time of `at`, ".wav".
  static CString MakeFileName(const UtcTime& at = NowUtc());

  // --- clips (table ptt) ---
  bool InsertPTT(const PTTRecordInfo& record);
  // Caches the rows of one local day ("YYYY-MM-DD 00:00:00") of the channel
  // on the logged-in server (its IP, and its ID when set) in ascending _id,
  // and returns how many of them are unheard; -1 on failure (cache kept).
  int SelectPTT(const CString& day, const PTTChannelInfo& channel, const LoginInfo& login);
  void GetPTTList(std::vector<PTTRecordInfo>& rows) const;
  bool SetPlayed(int id);
  bool SetReserved1(int id, int value);
  // Marks the rows first..last of one channel heard; other channels' rows
  // in the range keep their state.
  bool SetPlayedRange(int first, int last, const CString& channelId);
  bool DeletePTT(int id);
  bool DeletePTTByFile(const CString& filePath);
  bool DeletePTTByChannel(const CString& channelId);
  // Rows of one clip file; -1 on failure.
  int CountPTTByFile(const CString& filePath);

  // --- server, connected channels, chat ---
  // Replaces table Server by one row of the log-in's server. The password
  // column is written empty: no password is stored here.
  bool ReplaceServers(const LoginInfo& login);
  // True when a row was added; false when the row (discovery server,
  // channel ID, name, URL) existed, or on failure.
  bool AddConnectChannel(const LoginInfo& login, int slot, const PTTChannelInfo& channel);
  bool UpdateConnectChannelBorder(const LoginInfo& login, int slot, const PTTChannelInfo& channel);
  // A channel and the board slot it is filed on.
  struct SlotChannel {
    int slot = -1;
    PTTChannelInfo channel;
  };
  // Files each channel on its slot (added, or its slot updated when its row
  // is there) in one transaction: another reader of the file sees the whole
  // list or none of it, and a failure files nothing.
  bool FileConnectChannels(const LoginInfo& login, const std::vector<SlotChannel>& rows);
  // Deletes every row of the channel's ID under the discovery server.
  bool DeleteConnectChannel(const LoginInfo& login, const PTTChannelInfo& channel);
  bool DropConnectChannels();
  bool InsertChat(const ChatMessageInfo& chat);
  // Caches the chat rows of one local day of the channel under the
  // discovery server (and the server ID when set), in ascending _id.
  bool SelectChat(const CString& day, const PTTChannelInfo& channel, const LoginInfo& login);
  void GetChatList(std::vector<ChatMessageInfo>& rows) const;

  // Holds the database lock (re-entrant) across a select and the copy of
  // its rows, so no other select replaces the cache in between.
  std::unique_lock<std::recursive_mutex> Hold() const { return std::unique_lock<std::recursive_mutex>(mutex_); }

  static RecordDBError LastError();
  // What an error means to a user ("the disk is full", "the record
  // database is damaged", ...); "" for none.
  static std::string ProblemText(const RecordDBError& error);

 private:
  template <class Result, class Body>
  Result Run(Result failure, Body&& body);
  void OpenChecked();
  bool TableExists(const char* name);
  // Runs body between "begin immediate" and "commit"; rolls back and
  // rethrows when it throws.
  template <class Body>
  void InTransaction(Body&& body);
  // Adds the channel's row on slot, making the table when it is missing;
  // a row already there gets the slot when update_existing is set. True
  // when a row was added.
  bool AddOrUpdateConnectChannel(const LoginInfo& login, int slot, const PTTChannelInfo& channel,
                                 bool update_existing);
  void UpdateBorder(const LoginInfo& login, int slot, const PTTChannelInfo& channel);
  void EnsurePtt(bool datetime_form);
  void EnsureTable(const char* name, const char* create_sql, const char* index_sql);

  mutable std::recursive_mutex mutex_;
  CppSQLite3DB db_;
  std::string data_folder_;
  std::string damaged_copy_;
  std::vector<PTTRecordInfo> ptt_cache_;
  std::vector<ChatMessageInfo> chat_cache_;

  mutable std::mutex folder_mutex_;  // the record folder, read by recorders
  std::string record_folder_;
};
