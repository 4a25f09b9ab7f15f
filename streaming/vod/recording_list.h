// The recording-list web service's texts: the request URLs made from the
// configured templates, its times, and the two replies (the record start
// and the list of recording files). Pure text work; the requests
// themselves are in list_service.h.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace QWVODSESION {

// One recording file of a list reply; times in ms since the record start.
struct tVodFileEntry {
  std::string path;  // the reply's path followed by its name
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // 0 for a live file
  bool live = false;      // no end date: the file is still growing
  bool last = false;      // isLast is exactly "L"
  bool valid = true;
  std::uint32_t reserved = 0;
};

// The template with every "{{key}}" replaced by the URL-encoded value, so a
// value from a request can add no parameter or path to the URL.
std::string FillUrlTemplate(std::string url, const std::string& key, const std::string& value);

// "YYYYMMDDhhmmss" as local time; false when the text does not hold six
// numbers of those widths or names no valid local time.
bool ReadServiceTime(const std::string& text, std::time_t* out);
// The start of an RTSP clock range ("YYYYMMDDThhmmss[.f]Z"): a UTC time,
// read as such whatever the server's time zone.
bool ReadClockTime(const std::string& text, std::time_t* out);
// Local time as "YYYYMMDDhhmmss".
std::string FormatServiceTime(std::time_t t);
// The calendar fields of the UTC clock read as local time, the way the
// service writes its times; 0 before 1900.
std::time_t ServiceNow();

// The text of the root element's child "vodStartDate"; false when the
// reply is not XML or the child is missing or empty.
bool ParseRecordStart(const std::string& reply, std::string* start_date);

// The "list" children of the root's "lists" element, sorted by start (equal
// starts keep their order). False, and the list untouched, when the reply
// is not XML or has no "lists". Dates before the record start, or more than
// 49 days after it, do not fit the millisecond times and drop the entry.
bool ParseRecordingList(const std::string& reply, std::time_t record_start, std::vector<tVodFileEntry>* list);

// The path of a listed file below the recording folder: a relative path is
// taken from the folder; the result, with "." and ".." resolved, must lie
// inside it. False for anything else.
bool PathInsideFolder(const std::string& folder, const std::string& path, std::string* resolved);

}  // namespace QWVODSESION
