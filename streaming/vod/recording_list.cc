/*
 * Turns the web service's text into values the VOD code can use: URLs, times, the two XML replies
 * and file paths. Both reply parsers load the XML through one root helper, and the list parser
 * sends each date through the service time reader and then the offset check, so an entry's times
 * are milliseconds from the record start the caller passes. No state is kept between calls, and
 * results go out through pointers that are written only on success.
 */
#include "streaming/vod/recording_list.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <libxml/tree.h>

#include "common/encoding.h"
#include "common/xml_node.h"

namespace QWVODSESION {

std::string FillUrlTemplate(std::string url, const std::string& key, const std::string& value) {
  const std::string mark = "{{" + key + "}}";
  const std::string encoded = zelbase::url_encode(value);
  // The search resumes after the inserted text, so a replacement is never scanned again and the
  // loop ends whatever the value holds.
  for (std::size_t at = url.find(mark); at != std::string::npos; at = url.find(mark, at + encoded.size())) {
    url.replace(at, mark.size(), encoded);
  }
  return url;
}

bool ReadServiceTime(const std::string& text, std::time_t* out) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The widths split the digits: "20240305143000" gives 2024, 3, 5, 14, 30, 0. Text after the
  // sixth number is ignored.
  if (std::sscanf(text.c_str(), "%4d%2d%2d%2d%2d%2d", &year, &month, &day, &hour, &minute, &second) != 6) {
    return false;
  }
  // %d also takes a sign, so "-1" can be read as an hour; hence the checks below zero. Second 60
  // allows for a leap second.
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 ||
      hour < 0 || minute < 0 || second < 0) {
    return false;
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value makes mktime work out for itself whether daylight saving applies on that
  // date.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return false;
  *out = t;
  return true;
}

bool ReadClockTime(const std::string& text, std::time_t* out) {
  if (text.size() < 15 || text[8] != 'T') return false;
  // With only digits let through, sscanf can meet no sign or space, so the range check below needs
  // no test for negative hours, minutes or seconds.
  for (std::size_t i = 0; i < 15; ++i) {
    if (i != 8 && !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  // A clock time is UTC whatever the server's zone: its fields are taken
  // as UTC, not as local time like the service's.
  std::tm tm{};
  // The fields hold plain calendar numbers until the range check has passed; only then are year
  // and month shifted to what tm expects.
  if (std::sscanf(text.c_str(), "%4d%2d%2dT%2d%2d%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                  &tm.tm_sec) != 6) {
    return false;
  }
  if (tm.tm_year < 1970 || tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
      tm.tm_min > 59 || tm.tm_sec > 60) {
    return false;
  }
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  const std::time_t t = timegm(&tm);
  if (t == static_cast<std::time_t>(-1)) return false;
  *out = t;
  return true;
}

std::string FormatServiceTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &tm);
  return text;
}

std::time_t ServiceNow() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  if (tm.tm_year < 0) return 0;
  // On a server at UTC+8, 12:00 UTC becomes the time_t of 12:00 local, which is 04:00 UTC. It
  // compares correctly with ReadServiceTime results, not with time().
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  return t == static_cast<std::time_t>(-1) ? 0 : t;
}

namespace {

std::unique_ptr<zelbase::xml_node> RootOf(const std::string& reply, zelbase::xml_document* doc) {
  if (!zelbase::xml_node::load_xml(*doc, reply) || doc->empty()) return nullptr;
  try {
    return zelbase::xml_node::document_element(*doc);
  } catch (const zelbase::xml_error&) {
    return nullptr;
  }
}

std::string ChildText(const zelbase::xml_node& node, const char* name) {
  std::string text;
  node.get_child_text(name, text);
  return text;
}

// Seconds since the record start as milliseconds, when they fit.
bool ToOffset(std::time_t t, std::time_t record_start, std::uint32_t* ms) {
  if (t < record_start) return false;
  // Widened to 64 bits before multiplying so the product cannot wrap: 4294967 s gives 4294967000
  // and fits, 4294968 s does not.
  const std::uint64_t v = static_cast<std::uint64_t>(t - record_start) * 1000u;
  if (v > 0xFFFFFFFFu) return false;
  *ms = static_cast<std::uint32_t>(v);
  return true;
}

bool IsElement(const zelbase::xml_node& node, const char* name) {
  const _xmlNode* n = node.native();
  return n != nullptr && n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

}  // namespace

bool ParseRecordStart(const std::string& reply, std::string* start_date) {
  zelbase::xml_document doc;
  auto root = RootOf(reply, &doc);
  if (!root) return false;
  std::string text = ChildText(*root, "vodStartDate");
  if (text.empty()) return false;
  *start_date = text;
  return true;
}

bool ParseRecordingList(const std::string& reply, std::time_t record_start, std::vector<tVodFileEntry>* list) {
  zelbase::xml_document doc;
  auto root = RootOf(reply, &doc);
  if (!root) return false;
  auto lists = root->select_single_node("lists");
  if (!lists) return false;
  std::vector<tVodFileEntry> entries;
  for (auto node = lists->select_single_node("list"); node; node = node->next_sibling()) {
    // Siblings can be whitespace text or other elements, so they are skipped rather than ending
    // the walk.
    if (!IsElement(*node, "list")) continue;
    tVodFileEntry e;
    e.path = ChildText(*node, "path") + ChildText(*node, "name");
    std::time_t start = 0, end = 0;
    if (!ReadServiceTime(ChildText(*node, "startDate"), &start) || !ToOffset(start, record_start, &e.start)) continue;
    const std::string end_text = ChildText(*node, "endDate");
    e.live = end_text.empty();
    // Only an empty end date means live; one that is present but unreadable or out of range drops
    // the entry.
    if (!e.live && (!ReadServiceTime(end_text, &end) || !ToOffset(end, record_start, &e.end))) continue;
    e.last = ChildText(*node, "isLast") == "L";
    entries.push_back(std::move(e));
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const tVodFileEntry& a, const tVodFileEntry& b) { return a.start < b.start; });
  *list = std::move(entries);
  return true;
}

bool PathInsideFolder(const std::string& folder, const std::string& path, std::string* resolved) {
  namespace fs = std::filesystem;
  // C file calls stop at a NUL, so a path holding one could name a different file from the one
  // checked here.
  if (folder.empty() || path.empty() || path.find('\0') != std::string::npos) return false;
  // Normalizing works on the text alone, so neither path has to exist.
  const fs::path root = fs::path(folder).lexically_normal();
  fs::path full = fs::path(path);
  if (full.is_relative()) full = root / full;
  full = full.lexically_normal();
  // Inside: the root's parts are a prefix of the path's, and something
  // follows them.
  auto r = root.begin(), f = full.begin();
  // Comparing whole parts keeps "/rec2/a.mp4" out of "/rec", which a plain string prefix would let
  // in.
  for (; r != root.end() && f != full.end(); ++r, ++f) {
    if (r->empty()) break;  // a trailing separator of the root
    if (*r != *f) return false;
  }
  if ((r != root.end() && !r->empty()) || f == full.end()) return false;
  // A relative folder can keep leading ".." parts: with folder ".." and path "../x" the result
  // "../../x" matches the root's part, and the ".." left over is refused here.
  for (; f != full.end(); ++f) {
    if (*f == "..") return false;
  }
  *resolved = full.string();
  return true;
}

}  // namespace QWVODSESION
