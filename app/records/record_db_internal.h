// What the two source files of RecordDB share: the guarded run of one
// operation and the calling thread's last error.
#pragma once

#include <new>

#include "app/records/record_db.h"

namespace record_db_detail {

// The day query of a channel searches these indexes, so its time follows
// the day's rows and not the table's.
inline constexpr char kPttDayIndex[] = "create index if not exists ptt_channel_day on ptt(channelId, savedTime)";
inline constexpr char kChatDayIndex[] = "create index if not exists chat_channel_day on chat(channelId, time)";

RecordDBError& ThreadError();

// A failure the database did not report itself (a time text that names no
// time, a connection that is not open).
inline CppSQLite3Exception LayerError(const std::string& detail) {
  return CppSQLite3Exception(CppSQLite3Exception::kLayerError, detail);
}

}  // namespace record_db_detail

// Runs one operation under the database lock; a failure of the database
// becomes the failure value and the thread's last error.
template <class Result, class Body>
Result RecordDB::Run(Result failure, Body&& body) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  RecordDBError& error = record_db_detail::ThreadError();
  error = RecordDBError{};
  try {
    return body();
  } catch (const CppSQLite3Exception& e) {
    error = RecordDBError{e.Code(), e.Message()};
  } catch (const std::bad_alloc&) {
    error = RecordDBError{7, "SQLITE_NOMEM[7]: out of memory"};
  }
  return failure;
}
